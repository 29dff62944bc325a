// Stored flight plans on the region's user database: Save, Save as, Open and Open reversed
// through RouteFile, the overwrite question, New's save question and the 20-character key.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>

#include "AppTestSupport.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "FindAcft.h"
#include "Orvale.h"
#include "ScriptedServices.h"
#include "SysUtils.h"

namespace {

// Saves and opens flight plans through the form and checks both the fields and the stored row. The
// route picker and the name prompt are the same dialog, so ExpectPick and ExpectPrompt queue
// different callbacks for it; the yes or no questions are queued separately on the message
// service. Expectations are set before the command that raises the dialog. Tests read results back
// through the module's Route table, which the form also uses, so they position it with Locate
// before reading a field.
struct TPlans {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    TMainForm form;
    std::unique_ptr<TDataModule1> module;
    TPlans() {
        form.FormCreate();
        module = TDataModule1::Create(folder.Folder());
        // As after the start, which runs New: nothing to save yet.
        form.Command("SaveFlightPlanBtn")->setEnabled(false);
        form.Command("Save1")->setEnabled(false);
    }
    ~TPlans() { module.reset(); }
    TACRTable& Route() { return *module->Route; }
    // Picks the stored plan `name` in the picker, reversed or not.
    void ExpectPick(const std::string& name, bool reversed) {
        // Chooses the plan by moving the Route table to its row instead of typing in the picker.
        // The name and flag are captured by value, because the callback runs after this method has
        // returned.
        services.Modal.Expect("FindRouteForm", [this, name, reversed](QDialog& dialog) {
            auto& picker = static_cast<TFindRouteForm&>(dialog);
            EXPECT_TRUE(Route().Locate("Name", vcl::Variant(name), {}));
            picker.Reverse->setChecked(reversed);
        }, ui::mrOk);
    }
    void ExpectPrompt(const std::string& offered, const std::string& typed, int result = ui::mrOk) {
        services.Modal.Expect("FindRouteForm", [offered, typed](QDialog& dialog) {
            auto& prompt = static_cast<TFindRouteForm&>(dialog);
            EXPECT_EQ(prompt.windowTitle().toStdString(), "Route Name");
            // isVisibleTo asks whether the box would show along with its dialog, so the answer
            // does not depend on the dialog being on screen.
            EXPECT_FALSE(prompt.Reverse->isVisibleTo(&prompt));
            EXPECT_EQ(ui::Text(prompt.Search), offered);
            ui::SetText(prompt.Search, typed);
        }, result);
    }
    std::string Text(QLineEdit* field) { return ui::Text(field); }
};

// The first opening gives the values to compare with, the second turns the same stored plan round.
TEST(PlanFile, OpenReversedSwapsTheEndsAndDropsTheAlternates) {
    TPlans p;
    p.ExpectPick("ESSA-EKCH", false);
    p.form.OpenFlightPlanBtnClick();
    EXPECT_EQ(p.form.PlanName, "ESSA-EKCH");
    EXPECT_EQ(p.Text(p.form.From), "ESSA");
    EXPECT_EQ(p.Text(p.form.Route), "TEB #UN872 SVD");
    EXPECT_EQ(p.Text(p.form.To), "EKCH");
    EXPECT_EQ(p.Text(p.form.FL), "200");
    EXPECT_EQ(p.Text(p.form.Alt1), "ESMS");
    EXPECT_EQ(p.Text(p.form.FL1), "60");
    // The index counts from 0 and the airway counts as an entry: TEB is 0, #UN872 is 1 and SVD is
    // 2.
    EXPECT_EQ(p.form.RouteState.LastRoutePointIndex, 2);
    EXPECT_FALSE(p.form.PlanChanged);
    EXPECT_FALSE(p.form.PlanReversed);

    p.ExpectPick("ESSA-EKCH", true);
    p.form.OpenFlightPlanBtnClick();
    EXPECT_EQ(p.form.PlanName, "ESSA-EKCH - reversed");
    EXPECT_TRUE(p.form.PlanReversed);
    EXPECT_EQ(p.Text(p.form.From), "EKCH");
    EXPECT_EQ(p.Text(p.form.To), "ESSA");
    // The entries are put in reverse order but each stays whole, so the airway still stands
    // between its two points.
    EXPECT_EQ(p.Text(p.form.Route), "SVD #UN872 TEB");
    EXPECT_EQ(p.Text(p.form.Alt1), "");
    EXPECT_EQ(p.Text(p.form.Alt2), "");
    // The alternates' names become empty while their levels and times become "0", which is also
    // what the save below stores in Alt1FL.
    for (QLineEdit* field : {p.form.FL1, p.form.AppFL1, p.form.AppTime1, p.form.FL2, p.form.AppFL2, p.form.AppTime2})
        EXPECT_EQ(p.Text(field), "0");
    EXPECT_EQ(p.Text(p.form.FL), "200");
    EXPECT_FALSE(p.form.PlanChanged);
    EXPECT_FALSE(p.form.Calculated);
    EXPECT_EQ(p.form.windowTitle().toStdString(), "ORVALE 4.1 for Windows - ESSA-EKCH - reversed");

    // Saving a reversed plan asks for a name, offering the stored name with " - reversed".
    p.ExpectPrompt("ESSA-EKCH - reversed", "EKCH-ESSA");
    p.form.SaveFlightPlanBtnClick();
    EXPECT_EQ(p.form.PlanName, "EKCH-ESSA");
    ASSERT_TRUE(p.Route().Locate("Name", vcl::Variant("EKCH-ESSA"), {}));
    EXPECT_EQ(vcl::TrimRight(p.Route().FieldByName("Route")->AsString()), "SVD #UN872 TEB");
    EXPECT_EQ(vcl::Trim(p.Route().FieldByName("Dep")->AsString()), "EKCH");
    EXPECT_EQ(p.Route().FieldByName("Alt1FL")->AsInteger(), 0);
}

TEST(PlanFile, SaveRoundTripsAndAnEmptyRouteStoresMinusOne) {
    TPlans p;
    p.services.Messages.Expect("Oops!", "The current flightplan is changed!\nDo you want to save it?",
                               ui::MessageAnswer::No);
    ui::SetText(p.form.From, "ESSA");
    ui::SetText(p.form.To, "ESGG");
    // Called by hand after the edits, so that the commands' state matches the changed plan before
    // New runs.
    p.form.UpdateCommandState();
    p.form.New1Click();
    EXPECT_EQ(p.Text(p.form.From), "");
    EXPECT_EQ(p.Text(p.form.WD), "0");
    ui::SetText(p.form.From, "ESSA");
    ui::SetText(p.form.To, "ESGG");
    ui::SetText(p.form.FL, "90");
    ui::SetText(p.form.XAlt2, "ESOW");
    // The offered name is made from the two ends, From "ESSA" and To "ESGG".
    p.ExpectPrompt("ESSA-ESGG", "ESSA-ESGG");
    p.form.Saveas1Click();
    EXPECT_EQ(p.form.PlanName, "ESSA-ESGG");
    EXPECT_FALSE(p.form.PlanChanged);
    ASSERT_TRUE(p.Route().Locate("Name", vcl::Variant("ESSA-ESGG"), {}));
    // The stored number is the index of the last entry, so a route with no entries gives -1 and
    // one with a single entry would give 0.
    EXPECT_EQ(vcl::Trim(p.Route().FieldByName("Nrpts")->AsString()), "-1");

    // Saved again under its own name: no question.
    ui::SetText(p.form.FL, "110");
    p.form.SaveFlightPlanBtnClick();
    p.ExpectPick("ESSA-ESGG", false);
    ui::SetText(p.form.Route, "TEB");  // changed, but Open is told not to save
    p.form.UpdateCommandState();
    p.services.Messages.Expect("Oops!", "The current flightplan is changed!\nDo you want to save it?",
                               ui::MessageAnswer::No);
    p.form.OpenFlightPlanBtnClick();
    EXPECT_EQ(p.Text(p.form.Route), "");
    // The 110 comes from the second save, which shows that the existing row was updated.
    EXPECT_EQ(p.Text(p.form.FL), "110");
    EXPECT_EQ(p.Text(p.form.XAlt2), "ESOW");
    EXPECT_EQ(p.form.RouteState.LastRoutePointIndex, -1);
}

// The plan already has another name and another level, so a wrongly accepted overwrite would show
// in PlanName or in the stored FL, which must still be 200 and not 330.
TEST(PlanFile, DecliningTheOverwriteKeepsTheNameAndTheTable) {
    TPlans p;
    ui::SetText(p.form.From, "ESSA");
    ui::SetText(p.form.To, "EKCH");
    ui::SetText(p.form.FL, "330");
    p.form.PlanName = "Mine";
    p.ExpectPrompt("ESSA-EKCH", "ESSA-EKCH");
    p.services.Messages.Expect("Ooops!", "ESSA-EKCH already exists!\nOverwrite?", ui::MessageAnswer::No);
    p.form.Saveas1Click();
    EXPECT_EQ(p.form.PlanName, "Mine");
    // No is also the default answer, so simply confirming the question does not overwrite a plan.
    EXPECT_EQ(p.services.Messages.Calls.back().DefaultAnswer, ui::MessageAnswer::No);
    ASSERT_TRUE(p.Route().Locate("Name", vcl::Variant("ESSA-EKCH"), {}));
    EXPECT_EQ(p.Route().FieldByName("FL")->AsInteger(), 200);

    // A number that does not convert stops the Save and leaves no row pending.
    ui::SetText(p.form.FL, "33O");
    p.ExpectPrompt("ESSA-EKCH", "Broken");
    EXPECT_THROW(p.form.Saveas1Click(), vcl::EConvertError);
    // The exception leaves the table browsing, not in the middle of an insert, and the new name is
    // not found in it.
    EXPECT_EQ(p.Route().State(), vcl::dsBrowse);
    EXPECT_FALSE(p.Route().Locate("Name", vcl::Variant("Broken"), {}));
}

}  // namespace
