// The load dialog, the fuel conversion dialog and the winds form over a fake main window:
// totals and unit conversions of the load, fuel amounts in five units, and the winds grids'
// tools and hand-over.
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "Aircraft.h"
#include "EventRules.h"
#include "FakeMainWindow.h"
#include "FuelUpForm1.h"
#include "LoadAcft.h"
#include "ScriptedServices.h"
#include "WindsForm.h"

namespace {

// Drives three dialogs headlessly by calling their event handlers directly and reading back the
// labels, grids and main-window fields they change. Each fixture owns a fake main window that the
// dialogs read settings from and write results to, and the load and fuel fixtures also hang an
// aircraft on it. A test prepares the window first, then builds the form, runs its activate or
// show handler, types into it and presses OK or another button. The winds fixture holds its form
// as a member and works on two grids, one of route points and one of flight levels. Three tests
// also save a picture of their dialog beside the test program.
struct TLoadFixture {
    scripted::TScriptedServices services;
    fake::TMainWindow main;
    TAircraft aircraft;
    TLoadFixture() {
        main.Aircraft = &aircraft;
        main.SettingTexts = {{"Man", "86"}, {"Woman", "68"}, {"Child", "35"},
                             {"Infant", "10"}, {"Baggage", "11"}, {"UnitCB", "Kg"}};
        main.Fields["Load"] = "0";
        aircraft.SetWeightUnit("Kg");
    }
};

// The form is activated before anything is typed, because that is when it takes in the standard
// weights and the unit.
TEST(LoadAircraft, TotalsTheCountsAtTheStandardWeights) {
    TLoadFixture f;
    TLoadAircraftForm form(nullptr, f.main);
    form.FormActivate();
    ui::SetText(form.Man, "2");
    ui::SetText(form.Woman, "1");
    ui::SetText(form.Baggage, "2");
    // 2 men at 86, 1 woman at 68 and 2 bags at 11 give 172 + 68 + 22 = 262.
    EXPECT_EQ(form.TotalLoad->text().toStdString(), "262");
    form.grab().save(QString(TEST_BINARY_DIR "/load-dialog.png"));
    // Baggage as a weight: 86 x 2 + 68 + 30.
    form.StdBagClick();
    EXPECT_EQ(form.StdBag->text().toStdString(), "Kg");
    EXPECT_TRUE(form.BaggageWeight->isHidden());
    EXPECT_EQ(form.StdBag->toolTip().toStdString(), "Click to enable standard weight");
    ui::SetText(form.Baggage, "30");
    EXPECT_EQ(form.TotalLoad->text().toStdString(), "270");
    // Switching back keeps the typed 30 but reads it as pieces again: 172 + 68 + 30 x 11 = 570.
    form.StdBagClick();
    EXPECT_EQ(form.StdBag->text().toStdString(), "X");
    EXPECT_EQ(form.TotalLoad->text().toStdString(), "570") << "30 pieces of 11";
}

TEST(LoadAircraft, CountsThatAreNoWholeNumberCountNothing) {
    // A leading number counts, so "3 men" is 3 x 86 = 258, and a minus sign is kept. 99999999999
    // does not fit a 32-bit integer and counts as 0, while 2147483647 is the largest that does.
    const std::pair<const char*, const char*> cases[] = {
        {"3 men", "258"}, {"x", "0"}, {"", "0"}, {"-1", "-86"}, {"99999999999", "0"}, {"2147483647", "184683593642"}};
    TLoadFixture f;
    TLoadAircraftForm form(nullptr, f.main);
    form.FormActivate();
    for (const auto& [typed, total] : cases) {
        ui::SetText(form.Man, typed);
        EXPECT_EQ(form.TotalLoad->text().toStdString(), total) << typed;
    }
    // Totals too large for a whole number stay exact products, never wrap.
    f.main.SettingTexts["Man"] = "2147483647";
    // Activating again makes the open form pick up the changed standard weight. The expected
    // square is odd and needs 62 bits, so a total carried in a double would lose its last digits.
    form.FormActivate();
    ui::SetText(form.Man, "2147483647");
    EXPECT_EQ(form.TotalLoad->text().toStdString(), "4611686014132420609");
}

TEST(LoadAircraft, OKWritesTheTotalInTheAircraftsWeightUnit) {
    struct Case {
        const char* settingsUnit;
        const char* aircraftUnit;
        const char* men;
        const char* load;
    };
    // 262 Kg is 577.6 Lbs; 578 Lbs is 262.2 Kg (1 Kg = 2.2046 Lbs).
    const Case cases[] = {{"Kg", "Kg", "3", "258"}, {"Kg", "Lbs", "3", "569"}, {"Lbs", "Kg", "3", "117"}};
    // Three men weigh 258 in the settings' unit. Kg into Lbs gives 258 x 2.2046 = 568.8, stored as
    // 569; Lbs into Kg gives 258 / 2.2046 = 117.03, stored as 117.
    for (const Case& c : cases) {
        TLoadFixture f;
        f.main.SettingTexts["UnitCB"] = c.settingsUnit;
        f.aircraft.SetWeightUnit(c.aircraftUnit);
        TLoadAircraftForm form(nullptr, f.main);
        form.FormActivate();
        ui::SetText(form.Man, c.men);
        form.BitBtn2Click();
        EXPECT_EQ(form.result(), ui::mrOk);
        EXPECT_EQ(f.main.Fields["Load"], c.load) << c.settingsUnit << " into " << c.aircraftUnit;
    }
    // One form is used twice here with the units swapped in between, so a unit remembered from the
    // first activation would show up as a wrong second result.
    TLoadFixture f;
    f.aircraft.SetWeightUnit("Lbs");
    TLoadAircraftForm form(nullptr, f.main);
    form.FormActivate();
    ui::SetText(form.Man, "2"), ui::SetText(form.Woman, "1"), ui::SetText(form.Baggage, "2");
    form.BitBtn2Click();
    EXPECT_EQ(f.main.Fields["Load"], "578");
    f.aircraft.SetWeightUnit("Kg");
    f.main.SettingTexts["UnitCB"] = "Lbs";
    f.main.SettingTexts["Man"] = "578";
    form.FormActivate();
    // Woman and baggage are emptied so that the single man of 578 Lbs is the whole load.
    ui::SetText(form.Man, "1"), ui::SetText(form.Woman, ""), ui::SetText(form.Baggage, "");
    form.BitBtn2Click();
    EXPECT_EQ(f.main.Fields["Load"], "262");
}

// ---- fuel conversion ----

struct TFuelFixture {
    scripted::TScriptedServices services;
    fake::TMainWindow main;
    TAircraft aircraft;
    TFuelFixture(const char* fuelUnit, int maxFuel) {
        main.Aircraft = &aircraft;
        // Densities are in Kg per litre. The aircraft is set to Jet-A1 below, so 0.80 is the one
        // that counts: 100 litres become 80 Kg, where the Avgas figure would give 71.
        main.SettingNumbers = {{"JetA1Density", 0.80}, {"AvgasDensity", 0.71}};
        aircraft.SetFuelType("Jet-A1");
        aircraft.SetFuelUnit(fuelUnit);
        aircraft.SetMaxFuel(maxFuel);
    }
};

// Picks the unit first and types the amount after it, then returns the weight shown. The position
// is an index into the order Kg, Lbs, Liter, US Gallon, Imp Gallon.
std::string Converted(TFuelUpForm& form, int position, const char* amount) {
    form.UnitClick(position);
    ui::SetText(form.Volume, amount);
    return form.Weight->text().toStdString();
}

TEST(FuelUp, ConvertsFromEachUnitIntoTheAircraftsFuelUnit) {
    TFuelFixture f("Kg", 2000);
    TFuelUpForm form(nullptr, f.main);
    form.FormShow();
    EXPECT_EQ(form.windowTitle().toStdString(), "Fuel Convert - Jet-A1 (0.8 Kg/L)");
    // No plan unit list is attached in this test, and the form opens on Kg.
    EXPECT_EQ(form.VolumeLabel->text().toStdString(), "Kg");
    EXPECT_EQ(form.Label1->text().toStdString(), "Max 2000 Kg");
    form.grab().save(QString(TEST_BINARY_DIR "/fuel-converter.png"));
    // 100 US gallons of 3.7853 litres at 0.80 kg/l: 302.824 kg.
    const std::tuple<int, const char*, const char*> cases[] = {
        {2, "100", "80"}, {3, "100", "303"}, {4, "100", "364"}, {1, "100", "45"}, {0, "100", "100"},
        {2, "", "0"},     {2, "-5", "0"},    {2, "12.6", "10"}};
    // Results are rounded to whole units: 100 Lbs is 45.36 Kg and shows 45, and 12.6 litres is
    // 10.08 Kg and shows 10. Empty and negative amounts give 0.
    for (const auto& [position, amount, weight] : cases)
        EXPECT_EQ(Converted(form, position, amount), weight) << position << " " << amount;
}

TEST(FuelUp, IntoPoundsAndTheMaximumMark) {
    TFuelFixture f("Lbs", 220);
    QComboBox planUnits;
    planUnits.addItems({"Kg", "Lbs", "Liter", "US Gallon", "Imp Gallon"});
    planUnits.setCurrentIndex(2);
    TFuelUpForm form(nullptr, f.main);
    // The list has to be attached before FormShow, which takes the starting unit from it: index 2
    // puts both the label and the track bar on Liter.
    form.FuelPlanUnitList = &planUnits;
    form.FormShow();
    EXPECT_EQ(form.VolumeLabel->text().toStdString(), "Liter");
    EXPECT_EQ(form.TrackBar1->value(), 2);
    EXPECT_EQ(Converted(form, 0, "100"), "220");
    // The mark is judged on the unrounded weight. Both amounts below display as 220 with a maximum
    // of 220, yet just the second one is over it.
    const auto red = [&] { return form.Weight->palette().color(QPalette::WindowText) == Qt::red; };
    // 99.79 kg is 219.999 lbs: under the maximum; 100 kg is 220.46 lbs: over it.
    EXPECT_EQ(Converted(form, 0, "99.79"), "220");
    EXPECT_FALSE(red());
    EXPECT_FALSE(form.Label1->font().bold());
    ui::SetText(form.Volume, "100");
    EXPECT_TRUE(red());
    EXPECT_TRUE(form.Label1->font().bold());
    // Emptying the amount must also take the mark away, not just reset the figure.
    ui::SetText(form.Volume, "");
    EXPECT_EQ(form.Weight->text().toStdString(), "0");
    EXPECT_FALSE(red());
    // A text that is no number is reported and keeps the last result.
    f.services.Messages.Expect("Error", "'1o0' is not a valid floating point value");
    Converted(form, 0, "1o0");
    EXPECT_EQ(form.Weight->text().toStdString(), "0");
}

// ---- winds ----

struct TWindsFixture {
    scripted::TScriptedServices services;
    fake::TMainWindow main;
    TWindsForm1 form{nullptr, main};

    // Fills a column from row 1 down and empties the rows beyond the given cells, so nothing from
    // an earlier fill can act as the end of a gap.
    void Column(TStringGrid& grid, int col, const std::vector<const char*>& cells) {
        for (int row = 1; row < grid.RowCount(); ++row)
            grid.SetCell(col, row, row - 1 < static_cast<int>(cells.size()) ? cells[row - 1] : "");
    }
    std::vector<std::string> Column(const TStringGrid& grid, int col, int rows) {
        std::vector<std::string> cells;
        for (int row = 1; row <= rows; ++row) cells.push_back(grid.Cell(col, row));
        return cells;
    }
};

TEST(WindsForm, InterpolateFillsTheGapsBetweenTwoValues) {
    struct Case {
        int col;
        std::vector<const char*> cells;
        std::vector<std::string> filled;
    };
    // A value is spread evenly over the rows of a gap: 270 to 300 over three steps adds 10 a row.
    // A "0" counts as a gap just like an empty cell, north is written 360, and computed directions
    // carry no leading zero.
    const Case cases[] = {
        {1, {"270", "", "0", "300"}, {"270", "280", "290", "300"}},
        // Directions go the shorter way round, through north.
        {1, {"350", "", "010"}, {"350", "360", "010"}},
        {1, {"340", "", "", "", "020"}, {"340", "350", "360", "10", "020"}},
        {1, {"020", "", "340"}, {"020", "360", "340"}},
        {2, {"10", "", "", "40", "50"}, {"10", "20", "30", "40", "50"}},
        // No gap: nothing changes; a gap with nothing below it stays.
        {2, {"10", "12", "14"}, {"10", "12", "14"}},
        {2, {"10", "", "20", ""}, {"10", "15", "20", ""}},
    };
    for (const Case& c : cases) {
        TWindsFixture f;
        // The handler works on the grid of the open page, so the page has to be chosen first.
        f.form.Winds->setCurrentWidget(f.form.WindsAloftTab);
        f.Column(*f.form.WindsAloft, c.col, c.cells);
        // The current cell gives both the column to fill and the row to start from.
        f.form.WindsAloft->SetCurrent(c.col, 1);
        f.form.InterpolateClick();
        EXPECT_EQ(f.Column(*f.form.WindsAloft, c.col, static_cast<int>(c.filled.size())), c.filled) << c.cells[0];
    }
}

TEST(WindsForm, InterpolateStopsAtAnUnreadableStart) {
    TWindsFixture f;
    f.form.Winds->setCurrentWidget(f.form.WindsAloftTab);
    f.Column(*f.form.WindsAloft, 1, {"", "", "300"});
    // Row 2 is empty, so there is no value to start from; the call throws before it writes
    // anything.
    f.form.WindsAloft->SetCurrent(1, 2);
    EXPECT_THROW(f.form.InterpolateClick(), vcl::EConvertError);
    EXPECT_EQ(f.Column(*f.form.WindsAloft, 1, 3), (std::vector<std::string>{"", "", "300"}));
    // Rows filled before a cell that is no number stay filled.
    f.Column(*f.form.WindsAloft, 2, {"10", "", "30", "x", "", "50"});
    f.form.WindsAloft->SetCurrent(2, 1);
    // The run goes on past the first gap: it writes 20 between 10 and 30, then fails on the "x" in
    // row 4. Nothing is rolled back.
    EXPECT_THROW(f.form.InterpolateClick(), vcl::EConvertError);
    EXPECT_EQ(f.form.WindsAloft->Cell(2, 2), "20");
}

TEST(WindsForm, PopupAndCopyWorkOnTheOpenPagesColumn) {
    TWindsFixture f;
    // The two grids stand on different columns, so the menu texts reveal which page's grid was
    // asked.
    f.form.WindsAloft->SetCurrent(2, 3);
    f.form.MultiWinds->SetCurrent(1, 1);
    f.form.PopupWindsFormMenuPopup();
    EXPECT_EQ(f.form.Copy->text().toStdString(), "Copy the value down the WD column");
    EXPECT_EQ(f.form.Interpolate->text().toStdString(), "Interpolate the WD column");
    EXPECT_TRUE(f.form.Copy->isVisible() && f.form.Interpolate->isVisible());
    f.form.Winds->setCurrentWidget(f.form.WindsAloftTab);
    f.form.PopupWindsFormMenuPopup();
    EXPECT_EQ(f.form.Copy->text().toStdString(), "Copy the value down the WV column");
    // In column 0 there is nothing to copy or interpolate, so both menu entries disappear.
    f.form.WindsAloft->SetCurrent(0, 3);
    f.form.PopupWindsFormMenuPopup();
    EXPECT_FALSE(f.form.Copy->isVisible() || f.form.Interpolate->isVisible());

    f.Column(*f.form.WindsAloft, 2, {"5", "10", "15", "20"});
    f.form.WindsAloft->SetCurrent(2, 2);
    // The copy starts at the current row and runs to the bottom of the grid; row 1 above it keeps
    // its 5.
    f.form.CopyClick();
    EXPECT_EQ(f.form.WindsAloft->Cell(2, 1), "5");
    EXPECT_EQ(f.form.WindsAloft->Cell(2, 2), "10");
    EXPECT_EQ(f.form.WindsAloft->Cell(2, 60), "10");
}

TEST(WindsForm, OKHandsThePointWindsAndTheModeToTheMainWindow) {
    TWindsFixture f;
    std::vector<Navpoint>& points = f.main.Route.Navpoints;
    points.resize(5);
    points[1].SetCode("TEB");
    points[1].SetWindDirectionText("200");
    // The 4 counts departure to destination and leaves out the alternate. Departure and
    // destination get no row either, so the grid has its heading row and two points.
    points[2].SetCode("SVD");
    // Departure, two route points, destination and one alternate.
    f.form.FillGrids(points, 4, 16);
    EXPECT_EQ(f.form.MultiWinds->RowCount(), 3);
    EXPECT_EQ(f.form.MultiWinds->Cell(0, 1), "TEB");
    EXPECT_EQ(f.form.MultiWinds->Cell(1, 1), "200");
    EXPECT_EQ(f.form.MultiWinds->Cell(2, 1), "0");
    f.form.grab().save(QString(TEST_BINARY_DIR "/winds-form.png"));
    EXPECT_EQ(f.form.RowCount(), 16);
    f.form.MultiWinds->SetCell(1, 2, "250");
    f.form.MultiWinds->SetCell(2, 2, "35");
    f.form.WindsAloft->SetCell(1, 4, "310");
    f.form.WindsAloft->SetCell(2, 4, "25");
    // The page open when OK is pressed decides the wind mode, but the point winds are handed over
    // all the same.
    f.form.Winds->setCurrentWidget(f.form.WindsAloftTab);
    f.form.OKBtnClick();
    EXPECT_EQ(f.form.result(), ui::mrOk);
    EXPECT_EQ(f.main.Fields["UseWindText"], "Use Winds Aloft");
    EXPECT_TRUE(f.main.Route.PointWindsSet);
    EXPECT_EQ(points[2].GetWindDirectionText(), "250");
    EXPECT_EQ(points[2].GetWindSpeedText(), "35");
    // A row nobody edited goes back with the direction it was filled with.
    EXPECT_EQ(points[1].GetWindDirectionText(), "200");
    // The band of 3,000 to 3,999 ft is row 4, FL 30; rows beyond the visible ones read empty.
    EXPECT_EQ(f.form.Cell(0, 3500 / 1000 + 1), "30");
    EXPECT_EQ(f.form.Cell(1, 4), "310");
    EXPECT_EQ(f.form.Cell(1, 40), "");
    // Filling again with 61 rows makes the higher levels readable: row 60 is (60 - 1) x 10 = 590.
    f.form.FillGrids(points, 4, 61);
    EXPECT_EQ(f.form.Cell(0, 60), "590");
}

}  // namespace
