// The Calculate command on the region's databases: the route normalised, the flight
// computed from the fields, the results written back, the caption's steps, the early stops
// and the Cleanup command.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <gtest/gtest.h>

#include <memory>

#include "AppTestSupport.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "FindNav.h"
#include "OR8Properties.h"
#include "StringGrid.h"
#include "WAndBForm.h"
#include "WindsForm.h"
#include "Orvale.h"
#include "ScriptedServices.h"
#include "SysUtils.h"

namespace {

// The planner as the program makes it, on a copy of the region's databases, with the first
// sample aircraft shown.
struct TPlanner {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    TMainForm form;
    std::unique_ptr<TDataModule1> module;
    std::unique_ptr<TPropertiesForm> properties;
    std::unique_ptr<TFindNavForm> finder;
    std::unique_ptr<TBalanceCalc> balance;
    std::unique_ptr<TWindsForm1> winds;
    std::vector<std::string> captions;

    explicit TPlanner(const char* aircraft = "GENERIC-SEP") {
        form.FormCreate();
        module = TDataModule1::Create(folder.Folder());
        properties = std::make_unique<TPropertiesForm>(&form, module.get(), &form);
        form.PropertiesForm = properties.get();
        properties->LoadSettings();
        // Levels that do not fit are adjusted: the plans here give no level of their own.
        properties->AutoFL->setChecked(true);
        finder = std::make_unique<TFindNavForm>(&form, form);
        form.FindNavForm = finder.get();
        balance = std::make_unique<TBalanceCalc>(&form, form);
        winds = std::make_unique<TWindsForm1>(&form, form);
        form.BalanceCalc = balance.get();
        form.WindsForm = winds.get();
        form.CurrentAircraft->WindsAloft = winds.get();
        // No weather fetch: the tests of the fetch serve their own answers.
        form.WeatherDontFetch = true;
        EXPECT_TRUE(module->Aircraft->Locate("Name", vcl::Variant(aircraft), {}));
        form.ShowAircraft();
        form.UpdateCommandState();
        QObject::connect(&form, &QWidget::windowTitleChanged,
                         [this](const QString& title) { captions.push_back(ui::FromQString(title)); });
    }
    ~TPlanner() {
        form.BalanceCalc = nullptr;
        form.WindsForm = nullptr;
        winds.reset();
        balance.reset();
        form.FindNavForm = nullptr;
        finder.reset();
        form.PropertiesForm = nullptr;
        properties.reset();
        module.reset();
    }
    void Plan(const std::string& from, const std::string& route, const std::string& to) {
        ui::SetText(form.From, from);
        ui::SetText(form.Route, route);
        ui::SetText(form.To, to);
    }
    int Rows(TACRTable& table) {
        if (!table.Active()) table.Open();
        table.Refresh();
        return table.RecordCount();
    }
};

bool IsWholeNumber(const std::string& text) {
    int value = 0;
    return vcl::TryStrToInt(text, value);
}

TEST(Calculate, RouteExitNormalisesTheRouteText) {
    scripted::TScriptedServices services;
    TMainForm form;
    form.FormCreate();
    struct Case {
        const char* typed;
        const char* route;
        int lastIndex;
    };
    const Case cases[] = {{"teb,  #un872 ,svd", "TEB #UN872 SVD", 2},
                          {"  teb\tsvd\r\n", "TEB SVD", 1},
                          {"", "", -1},
                          {"teb,,svd", "TEB  SVD", 2},
                          {"\"a b\" c", "\"A B\" C", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui::SetText(form.Route, c.typed);
        form.RouteExit();
        EXPECT_EQ(ui::Text(form.Route), c.route);
        EXPECT_EQ(form.RouteState.LastRoutePointIndex, c.lastIndex);
    }
    EXPECT_EQ(RouteTokens("TEB #UN872  SVD").size(), 3u);
}

TEST(Calculate, ScriptedSessionFillsTheFieldsAndKeepsThePlansState) {
    TPlanner p;
    p.Plan("essa", "teb,  #un872 ,svd", "ekch");
    ASSERT_TRUE(p.form.PlanChanged);
    p.finder->TrackBar1->setValue(0);
    ASSERT_TRUE(p.form.Command("CalculateBtn")->isEnabled());
    p.captions.clear();
    p.form.CalculateBtnClick();

    EXPECT_EQ(ui::Text(p.form.Route), "TEB #UN872 SVD");
    EXPECT_TRUE(p.form.Calculated);
    EXPECT_FALSE(p.form.Calculating);
    EXPECT_TRUE(p.form.PlanChanged);
    EXPECT_TRUE(p.form.RouteState.RouteResolved);
    EXPECT_EQ(p.finder->TrackBar1->value(), 6);
    for (QLineEdit* field : {p.form.FL, p.form.AppFL, p.form.AppTime, p.form.Fuel, p.form.Load}) {
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_TRUE(IsWholeNumber(ui::Text(field))) << ui::Text(field);
    }
    EXPECT_GT(vcl::StrToInt(ui::Text(p.form.Fuel)), 0);
    // Every result table was written.
    for (TACRTable* table : {p.module->FlightPlan.get(), p.module->Fuel.get(), p.module->Weights.get(),
                             p.module->XtraAlt.get(), p.module->Miscellaneous.get(), p.module->SelAcftStations.get(),
                             p.module->WindCorr.get(), p.module->AtsTable.get()}) {
        SCOPED_TRACE(table->GetTableName());
        EXPECT_GT(p.Rows(*table), 0);
    }
    // The weights of the calculation stay on the aircraft: no load or fuel given, so both
    // are the maximum take-off weight.
    EXPECT_EQ(p.form.CurrentAircraft->GetTakeoffWeight(), p.form.CurrentAircraft->GetMaxTOW());
    EXPECT_EQ(p.form.CurrentAircraft->GetCurrentWeight(), p.form.CurrentAircraft->GetMaxTOW());
    std::vector<std::string> steps;
    for (const std::string& caption : p.captions)
        if (caption.rfind("Storing", 0) == 0 && (steps.empty() || steps.back() != caption)) steps.push_back(caption);
    const std::vector<std::string> expected = {
        "Storing extra alternates...", "Storing fuel data...",         "Storing weight data...",
        "Storing miscellaneous data...", "Storing balance data...",    "Storing alternates data...",
        "Storing wind data...",        "Storing MOCA data...",         "Storing MORA data..."};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(p.form.windowTitle().toStdString(), std::string(TMainForm::CaptionPrefix) + "*");
    EXPECT_FALSE(p.form.Command("CalculateBtn")->isEnabled());
    EXPECT_TRUE(p.form.Command("CleanUpBtn")->isEnabled());

    // An unchanged plan stays unchanged through the write-back; Load makes it uncalculated
    // only. Points given load and fuel fly at BOW + load + fuel.
    p.form.PlanChanged = false;
    ui::SetText(p.form.Load, "80");
    ui::SetText(p.form.Fuel, "140");
    EXPECT_FALSE(p.form.Calculated);
    EXPECT_FALSE(p.form.PlanChanged);
    p.form.CalculateBtnClick();
    EXPECT_TRUE(p.form.Calculated);
    EXPECT_FALSE(p.form.PlanChanged);
    EXPECT_EQ(p.form.windowTitle().toStdString(), std::string(TMainForm::CaptionPrefix));
    EXPECT_EQ(p.form.CurrentAircraft->GetTakeoffWeight(), p.form.CurrentAircraft->GetBOW() + 220);

    // Cleanup folds the computed rows and disables itself until the next calculation.
    p.form.CalculateBtnClick();
    const int rows = p.form.RouteState.NavLogRowCount;
    p.form.CleanUpBtnClick();
    EXPECT_LT(p.form.RouteState.NavLogRowCount, rows);
    EXPECT_TRUE(p.form.RouteState.NavLogCleanedUp);
    EXPECT_FALSE(p.form.Command("CleanUpBtn")->isEnabled());
    EXPECT_FALSE(p.form.Command("CleanUp1")->isEnabled());
}

TEST(Calculate, WindCorrIsEmptiedUnlessTheWindIsExactlyZero) {
    TPlanner p;
    p.Plan("ESSA", "TEB #UN872 SVD", "EKCH");
    struct Case {
        const char* wd;
        const char* wv;
        bool written;
    };
    const Case cases[] = {{"0", "0", true}, {"00", "0", false}, {"270", "15", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wd) + "/" + c.wv);
        ui::SetText(p.form.WD, c.wd);
        ui::SetText(p.form.WV, c.wv);
        p.form.ClearFuelLoad1Click();
        p.captions.clear();
        p.form.CalculateBtnClick();
        ASSERT_TRUE(p.form.Calculated);
        const bool wrote = std::find(p.captions.begin(), p.captions.end(), "Storing wind data...") != p.captions.end();
        EXPECT_EQ(wrote, c.written);
        if (!c.written) EXPECT_EQ(p.Rows(*p.module->WindCorr), 0);
    }
}

// Every row of a table as text, for comparing a table's content before and after.
std::vector<std::string> Dump(TACRTable& table) {
    if (!table.Active()) table.Open();
    table.Refresh();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) row += table.Fields().Fields(i)->AsString() + "|";
        rows.push_back(row);
    }
    table.Close();
    return rows;
}

TEST(Calculate, TheResultTablesAreCommittedTogetherAndAFailureKeepsTheLastResultsWhole) {
    TPlanner p;
    TDataModule1& m = *p.module;
    const std::vector<TACRTable*> tables = {m.FlightPlan.get(), m.Fuel.get(), m.Weights.get(), m.MainAlt.get(),
                                            m.XtraAlt.get(), m.Miscellaneous.get(), m.SelAcftStations.get(),
                                            m.WindCorr.get()};
    p.Plan("ESSA", "TEB #UN872 SVD", "EKCH");
    ui::SetText(p.form.XAlt1, "ESMS");
    p.form.CalculateBtnClick();
    ASSERT_TRUE(p.form.Calculated);
    EXPECT_FALSE(m.OrvaleDatabase->GetInTransaction());
    std::vector<std::vector<std::string>> before;
    for (TACRTable* table : tables) before.push_back(Dump(*table));
    ASSERT_FALSE(before[0].empty());

    // Another plan whose writing breaks off at the ATS record, after the navigation log,
    // fuel, weights and the other tables before it were written.
    TACRTable ats(nullptr);
    ats.SetDatabaseName(m.AtsTable->GetDatabaseName());
    ats.SetTableName("Ats");
    ats.DeleteTable();
    p.Plan("ESSA", "TEB SVD", "EKCH");
    ui::SetText(p.form.XAlt1, "ESGG");
    ui::SetText(p.form.Load, "80");
    ui::SetText(p.form.Fuel, "140");
    p.captions.clear();
    EXPECT_ANY_THROW(p.form.CalculateBtnClick());
    EXPECT_NE(std::find(p.captions.begin(), p.captions.end(), "Storing alternates data..."), p.captions.end());
    EXPECT_FALSE(m.OrvaleDatabase->GetInTransaction());
    EXPECT_FALSE(p.form.Calculated);
    EXPECT_FALSE(p.form.Calculating);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i]->GetTableName());
        EXPECT_EQ(Dump(*tables[i]), before[i]);
    }
    // No table is left held for its writer.
    for (TACRTable* table : tables) EXPECT_FALSE(table->Exclusive) << table->GetTableName();
}

TEST(Calculate, MultipleWindsSizesTheGridsByRouteAlternatesAndCeiling) {
    TPlanner p;
    p.services.Messages.Expect("Sorry!", "You must enter or select a route\nbefore you can set Multiple Winds:");
    p.form.MultiWindClick();
    p.Plan("ESSA", "TEB #UN872 SVD", "EKCH");
    p.form.UpdateCommandState();
    struct Case {
        const char* alt1;
        const char* alt2;
        int extra;  // grid rows beyond the last route point's index
    };
    const Case cases[] = {{"", "", 4}, {"ESMS", "", 5}, {"ESMS", "ESGG", 6}, {"", "ESGG", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alt1) + "/" + c.alt2);
        ui::SetText(p.form.Alt1, c.alt1);
        ui::SetText(p.form.Alt2, c.alt2);
        int rows = 0, levels = 0;
        p.services.Modal.Expect("WindsForm1", [&](QDialog& form) {
            auto& winds = static_cast<TWindsForm1&>(form);
            rows = winds.MultiWinds->RowCount();
            levels = winds.WindsAloft->RowCount();
        }, ui::mrCancel);
        p.form.MultiWindClick();
        // The grid has a heading row and one row per point but the last of the count.
        EXPECT_EQ(rows, p.form.RouteState.LastRoutePointIndex + c.extra - 1);
        // Maximum FL 140: 140 / 10 + 2 rows of levels.
        EXPECT_EQ(levels, 16);
    }
}

TEST(Calculate, EarlyStopsEndCleanly) {
    TPlanner p;
    auto expectClean = [&p] {
        EXPECT_FALSE(p.form.Calculating);
        EXPECT_FALSE(p.form.Calculated);
        EXPECT_TRUE(p.form.DepartureWeatherDone && p.form.DestinationWeatherDone && p.form.Alternate1WeatherDone &&
                    p.form.Alternate2WeatherDone && p.form.ExtraAltWeatherDone);
        EXPECT_EQ(p.form.windowTitle().toStdString().find("Calculating"), std::string::npos);
    };
    // An unknown point.
    p.Plan("ESSA", "TEB NOWHERE SVD", "EKCH");
    p.services.Messages.Expect("Not found!", "NOWHERE");
    p.services.Messages.Expect("Error!", "NOWHERE not found!");
    p.form.CalculateBtnClick();
    expectClean();
    // A failed computation: a level the aircraft cannot reach, without automatic levels.
    p.Plan("ESSA", "TEB #UN872 SVD", "EKCH");
    p.properties->AutoFL->setChecked(false);
    ui::SetText(p.form.FL, "900");
    p.services.Messages.Expect("Error!", "FL 140 is the highest FL for this Aircraft!");
    p.form.CalculateBtnClick();
    expectClean();
    // A field that is no number: the parser's error passes on, the state is clean.
    ui::SetText(p.form.FL, "9O");
    EXPECT_THROW(p.form.CalculateBtnClick(), vcl::EConvertError);
    expectClean();
    // A bad aircraft.
    ui::SetText(p.form.FL, "");
    p.form.CurrentAircraft->SetBOW(0);
    p.services.Messages.Expect("Error", "Basic Operating Weight has an illegal value!");
    p.form.CalculateBtnClick();
    expectClean();
}

}  // namespace
