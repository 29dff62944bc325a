// The aircraft editor, its performance grid and the balance envelope editor, and the
// aircraft and flight-plan pickers, scripted on a copy of the region's user database with
// the real data module (whose post-error handlers ask before a stored aircraft is replaced).
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <gtest/gtest.h>

#include <map>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "EditAcft.h"
#include "Envelope.h"
#include "EventRules.h"
#include "FindAcft.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "RouteExpansion.h"
#include "WAndBForm.h"
#include "FuelPlan.h"
#include "WeightCalcForm.h"
#include "ScriptedServices.h"

namespace {

const char* const Columns[11] = {"FL", "CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"};

struct TAircraftFixture {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;

    TAircraftFixture() {
        main.FormCreate();
        module->SetAircraftOverwriteDeclined = [this](bool declined) { main.AircraftOverwriteDeclined = declined; };
    }

    // The main window shows the stored aircraft `name`, as selecting it does.
    void Select(const std::string& name) {
        ASSERT_TRUE(module->Aircraft->FindKey({vcl::Variant(name)})) << name;
        main.CurrentAircraft->LoadFromDatabase(name, *module->Aircraft, *module->AircraftData, *module->AcftEnvelope,
                                               *module->AcftStations);
        main.AircraftSelected = true;
    }

    // The stored performance rows of one aircraft, FL to the ten values.
    std::map<int, std::vector<std::string>> Rows(const std::string& name) {
        std::map<int, std::vector<std::string>> rows;
        TACRTable& data = *module->AircraftData;
        data.SetFiltered(false);
        data.SetFilter("Name = " + SqlQuoted(name));
        data.SetFiltered(true);
        for (data.First(); !data.Eof(); data.Next()) {
            std::vector<std::string>& values = rows[data.FieldByName("FL")->AsInteger()];
            for (int c = 1; c < 11; ++c) values.push_back(data.FieldByName(Columns[c])->AsString());
        }
        data.SetFiltered(false);
        return rows;
    }
    int RowCount(TACRTable& table) {
        int count = 0;
        table.SetFiltered(false);
        for (table.First(); !table.Eof(); table.Next()) ++count;
        return count;
    }
};

// A performance value that tells its row and column apart.
std::string Value(int row, int col) { return std::to_string(row * 100 + col); }

TEST(AircraftEditor, MakesAnAircraftWithAPerformanceTableThatLoadsBack) {
    TAircraftFixture f;
    f.Select("GENERIC-SEP");
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareNew();
    editor.FormShow();
    EXPECT_FALSE(editor.Balance->isEnabled());
    // A new aircraft starts as a copy of the shown one, its name included.
    EXPECT_EQ(ui::Text(editor.Name), "GENERIC-SEP");
    EXPECT_EQ(ui::Text(editor.Bow), "760");
    EXPECT_EQ(ui::Text(editor.Name).size(), 11u);
    EXPECT_EQ(editor.Name->maxLength(), 11);

    ui::SetText(editor.Name, "SE-XYZ");
    ui::SetText(editor.Make, "Test");
    ui::SetText(editor.Bow, "600");
    ui::SetText(editor.Mfl, "150");
    editor.UsePerformanceTbl->setChecked(true);
    editor.MflExit();
    ASSERT_EQ(editor.PerfTable->RowCount(), 17);
    for (int c = 0; c < 11; ++c) EXPECT_EQ(editor.PerfTable->Cell(c, 0), Columns[c]);
    EXPECT_EQ(editor.PerfTable->Cell(0, 16), "150");
    // The number of new rows is about the grid, not the table: the shown aircraft keeps its rows.
    const auto before = f.Rows("GENERIC-SEP");
    for (int r = 1; r < 17; ++r)
        for (int c = 1; c < 11; ++c) editor.PerfTable->SetCell(c, r, Value(r, c));
    editor.BitBtn2Click();
    EXPECT_EQ(editor.result(), ui::mrOk);
    EXPECT_EQ(f.Rows("GENERIC-SEP"), before);

    const auto rows = f.Rows("SE-XYZ");
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows.begin()->first, 0);
    EXPECT_EQ(rows.rbegin()->first, 150);

    ASSERT_TRUE(f.module->Aircraft->FindKey({vcl::Variant("SE-XYZ")}));
    TAircraft loaded;
    loaded.LoadFromDatabase("SE-XYZ", *f.module->Aircraft, *f.module->AircraftData, *f.module->AcftEnvelope,
                            *f.module->AcftStations);
    EXPECT_EQ(loaded.GetName(), "SE-XYZ");
    EXPECT_EQ(loaded.GetMake(), "Test");
    EXPECT_EQ(loaded.GetBOW(), 600);
    EXPECT_EQ(loaded.GetMaxFL(), 150);
    EXPECT_TRUE(loaded.PerfTable);
    for (int r = 1; r < 17; ++r)
        for (int v = 0; v < 10; ++v) EXPECT_EQ(loaded.PerfRows[r - 1].Value(v), std::stoi(Value(r, v + 1))) << r << " " << v;
}

TEST(AircraftEditor, LoweringMaxFLAsksAndDeletesOnlyOnYes) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TAircraftFixture f;
        f.Select("GENERIC-MEP");  // Max FL 200
        TEditAircraftForm editor(&f.main, f.main);
        editor.PrepareEdit();
        editor.FormShow();
        EXPECT_TRUE(editor.Name->isReadOnly());
        EXPECT_TRUE(editor.Balance->isEnabled());
        ASSERT_EQ(editor.PerfTable->RowCount(), 22);
        ui::SetText(editor.Mfl, "150");
        f.services.Messages.Expect("Max FL Change!",
                                   "You have changed Max FL from FL200 to FL150.\nThe data from FL160 to FL200 will be "
                                   "lost.\nDo you really want to do that?",
                                   yes ? ui::MessageAnswer::Yes : ui::MessageAnswer::No);
        editor.MflExit();
        ASSERT_EQ(f.services.Messages.Calls.size(), 1u);
        EXPECT_EQ(f.services.Messages.Calls[0].DefaultAnswer, ui::MessageAnswer::No);
        const auto rows = f.Rows("GENERIC-MEP");
        EXPECT_EQ(rows.rbegin()->first, yes ? 150 : 200);
        EXPECT_EQ(rows.size(), yes ? 16u : 21u);
        EXPECT_EQ(ui::Text(editor.Mfl), yes ? "150" : "200");
        EXPECT_EQ(editor.PerfTable->RowCount(), yes ? 17 : 22);
        // The other aircraft keep their rows.
        EXPECT_EQ(f.Rows("GENERIC-SEP").size(), 15u);
    }
}

TEST(AircraftEditor, MaxFLIsKeptBetween0And590AndRaisingItAddsRows) {
    TAircraftFixture f;
    f.Select("GENERIC-SEP");  // Max FL 140
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareEdit();
    editor.FormShow();
    ui::SetText(editor.Mfl, "165");
    editor.MflExit();
    // 165 keeps the rows up to FL 170, the next multiple of 10 below 175.
    EXPECT_EQ(f.Rows("GENERIC-SEP").rbegin()->first, 170);
    EXPECT_EQ(editor.PerfTable->RowCount(), 18);
    ui::SetText(editor.Mfl, "900");
    editor.MflExit();
    EXPECT_EQ(ui::Text(editor.Mfl), "590");
    EXPECT_EQ(editor.PerfTable->RowCount(), 61);
    f.services.Messages.Expect("Max FL Change!",
                               "You have changed Max FL from FL590 to FL0.\nThe data from FL10 to FL590 will be "
                               "lost.\nDo you really want to do that?",
                               ui::MessageAnswer::No);
    ui::SetText(editor.Mfl, "-20");
    editor.MflExit();
    EXPECT_EQ(ui::Text(editor.Mfl), "590");
}

TEST(AircraftEditor, TheGridToolsWorkOnTheActiveColumn) {
    TAircraftFixture f;
    f.Select("GENERIC-JET");  // Max FL 410
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareEdit();
    editor.FormShow();
    TStringGrid& grid = *editor.PerfTable;
    const int tas = 4;

    // 100, _, _, 160 and an empty row at the top and at the bottom of the column.
    for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(tas, r, "");
    grid.SetCell(tas, 2, "100");
    grid.SetCell(tas, 5, "160");
    grid.SetCurrent(tas, 1);
    editor.InterpolateClick();
    EXPECT_EQ(grid.Cell(tas, 1), "0");
    EXPECT_EQ(grid.Cell(tas, 3), "120");
    EXPECT_EQ(grid.Cell(tas, 4), "140");
    EXPECT_EQ(grid.Cell(tas, 6), "0");

    editor.PerformancePopup();
    EXPECT_EQ(editor.Interpolate->text().toStdString(), "Interpolate the TAS column");
    EXPECT_TRUE(editor.Convert->isVisible());
    EXPECT_EQ(editor.Convert->text().toStdString(), "Convert CAS->TAS for the TAS column");
    grid.SetCurrent(2, 1);
    editor.PerformancePopup();
    EXPECT_EQ(editor.Interpolate->text().toStdString(), "Interpolate the CFF column");

    // Mach 0.78 at FL 300 in the ISA: 460 kt, the textbook figure.
    for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(tas, r, "");
    grid.SetCell(tas, 31, "978");
    grid.SetCurrent(tas, 31);
    editor.ConvertClick();
    EXPECT_EQ(grid.Cell(tas, 31), "460");
    EXPECT_EQ(grid.Cell(tas, 30), "0");

    // Copy and fill carries the last positive value down over blanks and zeros.
    for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(tas, r, "");
    grid.SetCell(tas, 1, "150");
    grid.SetCell(tas, 3, "0");
    grid.SetCell(tas, 4, "170");
    editor.CopyandFillIn1Click();
    EXPECT_EQ(grid.Cell(tas, 2), "150");
    EXPECT_EQ(grid.Cell(tas, 3), "150");
    EXPECT_EQ(grid.Cell(tas, 4), "170");
    EXPECT_EQ(grid.Cell(tas, 42), "170");

    // Copy down from a middle row leaves the rows above it.
    grid.SetCell(tas, 10, "333");
    grid.SetCurrent(tas, 10);
    editor.Copydown1Click();
    EXPECT_EQ(grid.Cell(tas, 9), "170");
    EXPECT_EQ(grid.Cell(tas, 42), "333");

    // A Max FL or a cell that is no whole number stops a tool before anything changes.
    grid.SetCell(tas, 20, "x");
    EXPECT_THROW(editor.InterpolateClick(), vcl::EConvertError);
    EXPECT_EQ(grid.Cell(tas, 42), "333");
    ui::SetText(editor.Mfl, "high");
    EXPECT_THROW(editor.Copydown1Click(), vcl::EConvertError);
}

TEST(AircraftEditor, PerformanceChartShowsTheActiveColumn) {
    TAircraftFixture f;
    f.Select("GENERIC-JET");
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareEdit();
    editor.show();
    editor.PerfTable->SetCurrent(4, 11);
    editor.ViewChartCB->setChecked(true);
    EXPECT_EQ(editor.height(), 761);
    EXPECT_EQ(editor.LineData->count(), 42);
    ASSERT_EQ(editor.PointData->count(), 1);
    EXPECT_EQ(editor.PointData->at(0).x(), 10);
    EXPECT_EQ(editor.PointData->at(0).y(), std::stoi(editor.PerfTable->Cell(4, 11)));
    apptest::SavePicture(editor, "aircraft-editor-chart");
    editor.ViewChartCB->setChecked(false);
    EXPECT_EQ(editor.height(), 396);
    apptest::SavePicture(editor, "aircraft-editor");
}

TEST(AircraftEditor, ADeclinedOverwriteWritesNothingAndKeepsTheDialogOpen) {
    TAircraftFixture f;
    f.Select("GENERIC-SEP");
    const auto before = f.Rows("GENERIC-SEP");
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareNew();
    editor.FormShow();
    ui::SetText(editor.Bow, "1");
    for (int r = 1; r < editor.PerfTable->RowCount(); ++r) editor.PerfTable->SetCell(1, r, "1");
    f.services.Messages.Expect("Ooops!", "GENERIC-SEP already exist!\nOverwrite?", ui::MessageAnswer::No);
    editor.BitBtn2Click();
    EXPECT_NE(editor.result(), ui::mrOk);
    EXPECT_EQ(f.Rows("GENERIC-SEP"), before);
    ASSERT_TRUE(f.module->Aircraft->FindKey({vcl::Variant("GENERIC-SEP")}));
    EXPECT_EQ(f.module->Aircraft->FieldByName("BOW")->AsInteger(), 760);
}

TEST(AircraftEditor, AnUnreadableNumberStopsTheSaveBeforeAnyWrite) {
    TAircraftFixture f;
    f.Select("GENERIC-SEP");
    const auto before = f.Rows("GENERIC-SEP");
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareEdit();
    editor.FormShow();
    ui::SetText(editor.Make, "Changed");
    editor.PerfTable->SetCell(3, 2, "fast");
    f.services.Messages.Expect("Orvale 4.1 for Windows", "'fast' is not a valid integer value");
    EXPECT_FALSE(editor.SaveAircraftData());
    ASSERT_TRUE(f.module->Aircraft->FindKey({vcl::Variant("GENERIC-SEP")}));
    EXPECT_EQ(vcl::TrimRight(f.module->Aircraft->FieldByName("Make")->AsString()), "Generic");
    EXPECT_EQ(f.Rows("GENERIC-SEP"), before);
}

TEST(AircraftEditor, AnApostropheInTheNameTouchesOnlyThatAircraftsRows) {
    TAircraftFixture f;
    f.Select("GENERIC-SEP");
    TEditAircraftForm maker(&f.main, f.main);
    maker.PrepareNew();
    maker.FormShow();
    ui::SetText(maker.Name, "O'NEIL");
    ui::SetText(maker.Mfl, "50");
    maker.MflExit();
    for (int r = 1; r < maker.PerfTable->RowCount(); ++r) maker.PerfTable->SetCell(1, r, "90");
    maker.BitBtn2Click();
    ASSERT_EQ(maker.result(), ui::mrOk);
    EXPECT_EQ(f.Rows("O'NEIL").size(), 6u);
    EXPECT_EQ(f.Rows("GENERIC-SEP").size(), 15u);

    f.Select("O'NEIL");
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareEdit();
    editor.FormShow();
    EXPECT_EQ(editor.PerfTable->Cell(1, 6), "90");
    ui::SetText(editor.Mfl, "30");
    f.services.Messages.Expect("Max FL Change!",
                               "You have changed Max FL from FL50 to FL30.\nThe data from FL40 to FL50 will be "
                               "lost.\nDo you really want to do that?",
                               ui::MessageAnswer::Yes);
    editor.MflExit();
    editor.BitBtn2Click();
    EXPECT_EQ(editor.result(), ui::mrOk);
    EXPECT_EQ(f.Rows("O'NEIL").size(), 4u);
    EXPECT_EQ(f.Rows("GENERIC-SEP").size(), 15u);
    EXPECT_EQ(f.Rows("GENERIC-MEP").size(), 21u);
}

TEST(AircraftEditor, CancelWritesNothing) {
    TAircraftFixture f;
    f.Select("GENERIC-SEP");
    TEditAircraftForm editor(&f.main, f.main);
    editor.PrepareEdit();
    editor.FormShow();
    ui::SetText(editor.Make, "Changed");
    editor.BitBtn1Click();
    EXPECT_EQ(editor.result(), ui::mrCancel);
    ASSERT_TRUE(f.module->Aircraft->FindKey({vcl::Variant("GENERIC-SEP")}));
    EXPECT_EQ(vcl::TrimRight(f.module->Aircraft->FieldByName("Make")->AsString()), "Generic");
}

// ---- the balance envelope editor ----

struct TEnvelopeFixture : TAircraftFixture {
    // Opens the envelope editor from the aircraft editor as the Balance button does, runs
    // `step` on it and answers as the step leaves it.
    void Balance(const std::string& name, const std::function<void(TBalanceEnvelope&)>& step, int result = ui::mrOk) {
        Select(name);
        TEditAircraftForm editor(&main, main);
        editor.PrepareEdit();
        editor.FormShow();
        services.Modal.Expect(
            "BalanceEnvelope",
            [&](QDialog& form) {
                auto& envelope = static_cast<TBalanceEnvelope&>(form);
                envelope.FormShow();
                step(envelope);
            },
            result);
        editor.BalanceClick();
    }
};

TEST(BalanceEnvelope, StoresStationsAndPointsAndShowsThemBackSortedByArm) {
    TEnvelopeFixture f;
    f.Balance("GENERIC-SEP", [](TBalanceEnvelope& envelope) {
        EXPECT_EQ(envelope.ArmsList->RowCount(), 4);
        EXPECT_EQ(envelope.PointsList->RowCount(), 5);
        EXPECT_EQ(envelope.BOW->text().toStdString(), "760 Kg");
        EXPECT_EQ(envelope.ArmsList->Cell(0, 1), "Front");
        // A new station at the front and a fifth point closing the outline.
        ui::SetText(envelope.NrSections, "4");
        envelope.ArmsList->SetCell(0, 4, "Nose");
        envelope.ArmsList->SetCell(1, 4, "0.5");
        envelope.ArmsList->SetCell(2, 4, "20");
        ui::SetText(envelope.NrPoints, "5");
        envelope.PointsList->SetCell(0, 5, "760");
        envelope.PointsList->SetCell(1, 5, "0.89");
        envelope.OKBtnClick();
        EXPECT_EQ(envelope.result(), ui::mrOk);
    });
    f.Balance("GENERIC-SEP", [](TBalanceEnvelope& envelope) {
        EXPECT_EQ(envelope.ArmsList->RowCount(), 5);
        EXPECT_EQ(envelope.PointsList->RowCount(), 6);
        EXPECT_EQ(envelope.ArmsList->Cell(0, 1), "Nose");
        EXPECT_EQ(envelope.ArmsList->Cell(0, 2), "Front");
        EXPECT_EQ(envelope.PointsList->Cell(1, 5), "0.89");
        apptest::SavePicture(envelope, "balance-envelope");
    }, ui::mrCancel);
    // Only this aircraft's rows changed.
    EXPECT_EQ(f.RowCount(*f.module->AcftStations), 12);
    EXPECT_EQ(f.RowCount(*f.module->AcftEnvelope), 13);
}

TEST(BalanceEnvelope, CountsAreKeptBetween1And25) {
    TEnvelopeFixture f;
    f.Balance("GENERIC-SEP", [](TBalanceEnvelope& envelope) {
        const std::pair<const char*, const char*> cases[] = {{"0", "1"}, {"-3", "1"}, {"40", "25"}, {"7", "7"}};
        for (const auto& [typed, kept] : cases) {
            ui::SetText(envelope.NrSections, typed);
            EXPECT_EQ(ui::Text(envelope.NrSections), kept) << typed;
            EXPECT_EQ(envelope.ArmsList->RowCount(), std::stoi(kept) + 1) << typed;
        }
        ui::SetText(envelope.NrPoints, "30");
        EXPECT_EQ(ui::Text(envelope.NrPoints), "25");
        ui::SetText(envelope.NrPoints, "many");
        EXPECT_EQ(envelope.PointsList->RowCount(), 6);
        envelope.BitBtn1Click();
    }, ui::mrCancel);
}

TEST(BalanceEnvelope, EqualArmsAreRefusedAsNumbersBeforeAnythingIsDeleted) {
    TEnvelopeFixture f;
    f.Balance("GENERIC-SEP", [&](TBalanceEnvelope& envelope) {
        envelope.ArmsList->SetCell(1, 1, "1.5");
        envelope.ArmsList->SetCell(1, 2, "1.50");
        f.services.Messages.Expect("Error",
                                   "Station #2 is not uniq!\n It has the same Arm as station #1.\n You need to correct "
                                   "that before you continue!");
        envelope.OKBtnClick();
        EXPECT_NE(envelope.result(), ui::mrOk);
        // A point that is no number is found before the stored rows go.
        envelope.ArmsList->SetCell(1, 2, "1.85");
        envelope.PointsList->SetCell(0, 2, "heavy");
        f.services.Messages.Expect("Orvale 4.1 for Windows", "'heavy' is not a valid floating point value");
        envelope.OKBtnClick();
        EXPECT_NE(envelope.result(), ui::mrOk);
    }, ui::mrCancel);
    EXPECT_EQ(f.RowCount(*f.module->AcftStations), 11);
    EXPECT_EQ(f.RowCount(*f.module->AcftEnvelope), 12);
}

TEST(BalanceEnvelope, CancelDropsTheRemarksEdit) {
    TEnvelopeFixture f;
    f.Balance("GENERIC-SEP", [](TBalanceEnvelope& envelope) {
        EXPECT_EQ(ui::Text(envelope.DBMemo1), "Sample values, not for flight planning");
        envelope.DBMemo1->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(envelope.DBMemo1, &key);
        envelope.BitBtn1Click();
    }, ui::mrCancel);
    ASSERT_TRUE(f.module->Aircraft->FindKey({vcl::Variant("GENERIC-SEP")}));
    EXPECT_EQ(f.module->Aircraft->FieldByName("W&BRemark")->AsString(), "Sample values, not for flight planning");
}

TEST(BalanceEnvelope, AnEmptyPointCellLeavesTheOutlineBlank) {
    TEnvelopeFixture f;
    f.Balance("GENERIC-SEP", [](TBalanceEnvelope& envelope) {
        ASSERT_TRUE(envelope.EnvelopePoints().has_value());
        EXPECT_EQ(envelope.EnvelopePoints()->size(), 4u);
        ui::SetText(envelope.NrPoints, "5");
        EXPECT_FALSE(envelope.EnvelopePoints().has_value());
    }, ui::mrCancel);
}

// ---- pickers ----

TEST(FindAircraft, SearchPositionsOnTheNearestNameAndKeysKeepTheFocusInSearch) {
    TAircraftFixture f;
    QPalette colour = f.main.palette();
    colour.setColor(QPalette::Window, QColor(0x9F, 0xDE, 0x96));
    f.main.setPalette(colour);
    TFindAcftForm picker(&f.main, f.main);
    picker.show();
    EXPECT_EQ(picker.palette().color(QPalette::Window), QColor(0x9F, 0xDE, 0x96)) << "the main window's colour";
    QApplication::setActiveWindow(&picker);
    const std::pair<const char*, const char*> cases[] = {
        {"GENERIC-MEP", "GENERIC-MEP"}, {"GENERIC-A", "GENERIC-JET"}, {"GENERIC-N", "GENERIC-SEP"}, {"", "GENERIC-JET"}};
    for (const auto& [typed, found] : cases) {
        ui::SetText(picker.Search, typed);
        EXPECT_EQ(vcl::TrimRight(f.module->Aircraft->FieldByName("Name")->AsString()), found) << typed;
    }
    picker.Search->setFocus();
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_Down, "GENERIC-MEP"}, {Qt::Key_End, "GENERIC-SEP"}, {Qt::Key_Up, "GENERIC-MEP"},
        {Qt::Key_Home, "GENERIC-JET"}, {Qt::Key_PageDown, "GENERIC-SEP"}, {Qt::Key_PageUp, "GENERIC-JET"}};
    for (const auto& [key, found] : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(picker.DBGrid1->View(), &press);
        EXPECT_EQ(vcl::TrimRight(f.module->Aircraft->FieldByName("Name")->AsString()), found) << key;
        EXPECT_TRUE(picker.Search->hasFocus()) << key;
    }
    apptest::SavePicture(picker, "find-aircraft");
}

TEST(FindAircraft, TheNamePromptReturnsTheTypedNameOfAtMost11Characters) {
    TAircraftFixture f;
    TFindAcftForm prompt(&f.main, f.main);
    prompt.ShowAsNamePrompt("Aircraft Name");
    EXPECT_TRUE(prompt.DBNavigator1->isHidden());
    EXPECT_FALSE(prompt.Label1->isHidden());
    EXPECT_EQ(prompt.windowTitle().toStdString(), "Aircraft Name");
    prompt.Search->insert("GENERIC-NEW-LONG");
    prompt.BitBtn1->click();
    EXPECT_EQ(prompt.result(), ui::mrOk);
    EXPECT_EQ(ui::Text(prompt.Search), "GENERIC-NEW");
}

TEST(FindAircraft, TheSettingsDialogsAircraftFieldTakesThePickedName) {
    TAircraftFixture f;
    TPropertiesForm properties(&f.main, f.module.get(), &f.main);
    properties.PickAircraft = [&] { return f.main.PickAircraft(&properties); };
    ui::SetText(properties.Aircraft, "GENERIC-SEP");
    const auto pick = [](const char* typed) {
        return [typed](QDialog& form) {
            auto& picker = static_cast<TFindAcftForm&>(form);
            ui::SetText(picker.Search, typed);
            picker.BitBtn1->click();
        };
    };
    f.services.Modal.Expect("FindAcftForm", pick("GENERIC-M"), ui::mrOk);
    properties.AircraftDblClick();
    EXPECT_EQ(ui::Text(properties.Aircraft), "GENERIC-MEP");
    f.services.Modal.Expect("FindAcftForm", pick("GENERIC-J"), ui::mrCancel);
    properties.AircraftDblClick();
    EXPECT_EQ(ui::Text(properties.Aircraft), "GENERIC-MEP");
}

TEST(FindRoute, DoubleClickReturnsTheClickedName) {
    TAircraftFixture f;
    TFindRouteForm picker(&f.main, f.main);
    picker.ShowAsNamePrompt("Route Name");
    EXPECT_TRUE(picker.Reverse->isHidden());
    ui::SetText(picker.Search, "ES");
    picker.DBGrid1DblClick();
    EXPECT_EQ(picker.result(), ui::mrOk);
    EXPECT_EQ(ui::Text(picker.Search), "ESSA-EKCH");
}

}  // namespace

namespace {

// What the load dialog and the winds form reach of the real window: the settings' weight
// unit list and the wind-mode caption.
TEST(AircraftForms, TheWindowGivesTheUnitListAndTheWindModeCaption) {
    TAircraftFixture f;
    TPropertiesForm properties(&f.main, f.module.get(), &f.main);
    f.main.PropertiesForm = &properties;
    properties.UnitCB->setCurrentIndex(properties.UnitCB->findText("Lbs"));
    IMainWindow& window = f.main;
    EXPECT_EQ(window.SettingText("UnitCB"), "Lbs");
    window.SetFieldText("UseWindText", "Use Winds Aloft");
    EXPECT_EQ(f.main.UseWindText->text().toStdString(), "Use Winds Aloft");
    EXPECT_EQ(window.FieldText("UseWindText"), "Use Winds Aloft");
    EXPECT_THROW(window.SetFieldText("IFR_VFR", "VFR"), std::invalid_argument);
}

}  // namespace

namespace {

// Whether a point lies inside the polygon the outline's points make (closed back to the first).
bool Inside(const QList<QPointF>& outline, const QPointF& point) {
    bool inside = false;
    for (qsizetype i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const QPointF& a = outline[i];
        const QPointF& b = outline[j];
        if ((a.y() > point.y()) != (b.y() > point.y()) &&
            point.x() < (b.x() - a.x()) * (point.y() - a.y()) / (b.y() - a.y()) + a.x())
            inside = !inside;
    }
    return inside;
}

TEST(WeightAndBalance, AFixtureAircraftsPointsLieInsideItsEnvelope) {
    TAircraftFixture f;
    TPropertiesForm properties(&f.main, f.module.get(), &f.main);
    f.main.PropertiesForm = &properties;
    properties.LoadSettings();
    f.Select("GENERIC-SEP");
    ui::SetText(f.main.Fuel, "100");
    TBalanceCalc form(&f.main, f.main);
    form.LoadAircraft();
    ASSERT_EQ(form.LoadListRowCount(), 3);
    EXPECT_EQ(form.LoadList->Cell(0, 0), "Front");
    form.LoadList->SetCell(1, 0, "M1");
    form.LoadList->SetCell(1, 2, "20");
    form.Calculate();
    // BOW 760 at 1.00, a man of 86 at 0.94, 20 at 2.41, 100 of fuel at 1.22.
    EXPECT_DOUBLE_EQ(form.ZFWValue, 866);
    EXPECT_EQ(form.ZFWCG->text().toStdString(), "1.03") << "889.04 / 866";
    EXPECT_DOUBLE_EQ(form.TOWValue, 966);
    EXPECT_EQ(form.TOWCG->text().toStdString(), "1.05") << "1011.04 / 966";
    const QList<QPointF> outline = form.LimitsSeries->points();
    ASSERT_EQ(outline.size(), 4);
    EXPECT_TRUE(Inside(outline, form.ZFWSeries->at(0)));
    EXPECT_TRUE(Inside(outline, form.TOWSeries->at(0)));
    form.show();
    form.resize(640, 360);
    apptest::SavePicture(form, "weight-and-balance");
}

}  // namespace

namespace {

TEST(AircraftForms, UpdateCommandStateEmptiesTheResultViewsWhileNothingIsCalculated) {
    TAircraftFixture f;
    TWeightForm weights(&f.main, f.main);
    TFuelPlanForm fuelPlan(&f.main, f.main);
    f.main.ConnectResultForms(weights, fuelPlan);
    f.main.Calculated = true;
    f.main.UpdateCommandState();
    EXPECT_EQ(weights.BOW->text().toStdString(), "0");
    f.main.Calculated = false;
    f.main.UpdateCommandState();
    EXPECT_TRUE(weights.BOW->text().isEmpty());
    EXPECT_TRUE(weights.LimitFactor->text().isEmpty());
    EXPECT_TRUE(fuelPlan.MINFUELw->text().isEmpty());
}

}  // namespace
