// The result views over a fake main window: the weight summary and its deciding limit,
// the fuel plan in five units, and the navigation-log grid.
#include <QLabel>
#include <gtest/gtest.h>

#include "Aircraft.h"
#include "FakeMainWindow.h"
#include "FuelPlan.h"
#include "ScriptedServices.h"
#include "ViewFPD.h"
#include "WeightCalcForm.h"
#include "WeightLimits.h"

namespace {

// Changes a setting shared by the whole test program, so it must be put back before another test
// formats a number.
class TDecimalSeparator {
public:
    explicit TDecimalSeparator(char separator) : saved_(vcl::FormatSettings().DecimalSeparator) {
        vcl::FormatSettings().DecimalSeparator = separator;
    }
    ~TDecimalSeparator() { vcl::FormatSettings().DecimalSeparator = saved_; }

private:
    char saved_;
};

// Gives the label's text as UTF-8, so that it compares with plain string literals.
std::string Text(const QLabel* label) { return label->text().toStdString(); }

// The margins are given in the order zero fuel, take-off, landing, and on a tie the earlier one is
// named: 100, 40, 40 gives the take-off weight and 40, 100, 40 the zero fuel weight. A negative
// margin is simply the smallest, as -30 against 20 and 100.
TEST(WeightLimits, TheSmallestMarginDecidesATieTheFirstInOrder) {
    struct Case {
        double zfw, tow, ldw;
        double underload;
        const char* limitedBy;
    };
    const Case cases[] = {
        {100, 50, 100, 50, "Take Off Weight"},  {10, 50, 100, 10, "Zero Fuel Weight"},
        {100, 50, 20, 20, "Landing Weight"},    {100, -30, 20, -30, "Take Off Weight"},
        {50, 50, 100, 50, "Zero Fuel Weight"},  {100, 40, 40, 40, "Take Off Weight"},
        {40, 100, 40, 40, "Zero Fuel Weight"},  {7, 7, 7, 7, "Zero Fuel Weight"},
    };
    for (const Case& c : cases) {
        const TLimitingWeight limit = LimitingWeight(c.zfw, c.tow, c.ldw);
        // An exact comparison is enough, since the margin is one of the three numbers passed in
        // and these are whole.
        EXPECT_EQ(limit.Margin, c.underload) << c.zfw << " " << c.tow << " " << c.ldw;
        EXPECT_EQ(limit.LimitedBy, c.limitedBy) << c.zfw << " " << c.tow << " " << c.ldw;
    }
}

// An aircraft in Kg with Jet-A1, no fuel on board and no alternates; each test changes what it
// needs. The main window points at the aircraft beside it, so the fixture must not be copied.
struct TViewFixture {
    scripted::TScriptedServices services;
    fake::TMainWindow main;
    TAircraft aircraft;
    TViewFixture() {
        main.Aircraft = &aircraft;
        // Densities in kg per litre; the volumes of the fuel plan are worked out from the Jet-A1
        // one.
        main.SettingNumbers = {{"JetA1Density", 0.80}, {"AvgasDensity", 0.71}};
        main.Fields = {{"Fuel", "0"}, {"Alt1", ""}, {"Alt2", ""}, {"To", "EKCH"}};
        aircraft.SetWeightUnit("Kg");
        aircraft.SetFuelUnit("Kg");
        aircraft.SetFuelType("Jet-A1");
    }
};

TEST(WeightForm, ShowsTheWeightsAgainstTheLimits) {
    TViewFixture f;
    f.aircraft.SetBOW(700);
    f.aircraft.SetMaxZFW(1000);
    f.aircraft.SetMaxTOW(1150);
    f.aircraft.SetMaxLDGW(1100);
    f.aircraft.SetMaxFuel(300);
    // A reference, so a later change to the inputs reaches the form with the next FormActivate.
    TFlightInput& inputs = f.main.Route.FlightInput;
    // The weights have fractions to show that the form cuts them off: a load of 200.7 appears as
    // 200, and the landing margin 1100 - 1000.2 = 99.8 as 99, not 100.
    inputs.Load = 200.7;
    inputs.ZFW = 900.7;
    inputs.Fuel = 200;
    inputs.TOW = 1100.7;
    inputs.LDGW = 1000.2;
    inputs.LoadMargin = 50;
    TWeightForm form(nullptr, f.main);
    form.FormActivate();
    EXPECT_EQ(Text(form.Unit), "Kg");
    EXPECT_EQ(Text(form.LOBW), "200");
    EXPECT_EQ(Text(form.FFTO), "200");
    // The fuel used on the trip is the take-off weight less the landing weight: 1100.7 - 1000.2 =
    // 100.5, shown as 100.
    EXPECT_EQ(Text(form.TF), "100");
    // The closing bracket is part of the label's text.
    EXPECT_EQ(Text(form.MZFW), "1000)");
    EXPECT_EQ(Text(form.DZFW), "99");
    EXPECT_EQ(Text(form.DFFTO), "100");
    EXPECT_EQ(Text(form.DTOW), "49");
    EXPECT_EQ(Text(form.DLDGW), "99");
    // The smallest of the margins 99.3, 49.3 and 99.8, cut to 49. It is not the LoadMargin of 50
    // set above.
    EXPECT_EQ(Text(form.UL), "49");
    EXPECT_EQ(Text(form.LimitFactor), "Take Off Weight");
    // No check depends on the picture. TEST_BINARY_DIR has to be a string literal, as it is joined
    // to the file name by the compiler.
    form.grab().save(QString(TEST_BINARY_DIR "/weight-summary.png"));
    // An exceeded limit shows its minus sign and names itself.
    inputs.LDGW = 1120;
    // The landing margin is now 1100 - 1120 = -20, below the 49.3 left for take-off, so the
    // deciding limit changes.
    form.FormActivate();
    EXPECT_EQ(Text(form.DLDGW), "-20");
    EXPECT_EQ(Text(form.LimitFactor), "Landing Weight");
    form.ClearValues();
    for (const QLabel* label : {form.Unit, form.BOW, form.DTOW, form.UL, form.LimitFactor, form.MLDGW})
        EXPECT_TRUE(label->text().isEmpty());
}

// The five parts 30, 50, 0, 100 and 20 kg and a take-off fuel of 250 kg.
void SetParts(TAircraft& aircraft, double scale) {
    // The total equals the sum of the parts, 30 + 50 + 0 + 100 + 20 = 200, times the scale. The
    // take-off fuel is not set here; the form takes it from the main window's Fuel field, which
    // each test fills.
    aircraft.HoldFuel = 30 * scale, aircraft.Alt1Fuel = 50 * scale, aircraft.Alt2Fuel = 0;
    aircraft.TripFuel = 100 * scale, aircraft.RouteReserveFuel = 20 * scale;
    aircraft.TotalFuel = 200 * scale;
}

TEST(FuelPlan, ShowsThePartsInEachUnit) {
    struct Case {
        const char* unit;
        std::vector<std::string> parts;
        const char *minimum, *extra, *takeOff;
    };
    // Jet-A1 at 0.80 kg/l: 30 kg is 37.5 l, 9.9 US gal (37.5 / 3.7853) and 8.2 imp gal.
    const Case cases[] = {
        {"Kg", {"30", "50", "0", "100", "20"}, "200", "50", "250"},
        {"Liter", {"38", "63", "0", "125", "25"}, "251", "63", "314"},
        {"Lbs", {"66", "110", "0", "220", "44"}, "441", "110", "551"},
        {"US Gallon", {"9.9", "16.5", "0.0", "33.0", "6.6"}, "66", "16.5", "82.5"},
        {"Imp Gallon", {"8.2", "13.7", "0.0", "27.5", "5.5"}, "54.9", "13.7", "68.6"},
    };
    // In litres and gallons the minimum is the sum of the rounded parts: 38 + 63 + 0 + 125 + 25 =
    // 251 litres, though 200 kg at 0.80 are 250. In pounds the parts add up to 440, but the
    // minimum is 200 x 2.20462 = 440.9, shown as 441. Halves go up, as 62.5 to 63.
    for (const Case& c : cases) {
        // A new fixture and form for each case, so no unit chosen earlier has an influence.
        TViewFixture f;
        SetParts(f.aircraft, 1);
        // 50 kg above the minimum of 200, which is the extra fuel in the cases.
        f.main.Fields["Fuel"] = "250";
        TFuelPlanForm form(nullptr, f.main);
        form.FormActivate();
        form.UnitList->setCurrentText(c.unit);
        // Called directly after the choice, so the check does not depend on a signal of the list.
        form.UnitListChange();
        EXPECT_EQ(Text(form.Unit), c.unit);
        const std::vector<std::string> parts = {Text(form.HOLDw), Text(form.ALT1w), Text(form.ALT2w), Text(form.TFw),
                                                Text(form.RRw)};
        EXPECT_EQ(parts, c.parts) << c.unit;
        EXPECT_EQ(Text(form.MINFUELw), c.minimum) << c.unit;
        EXPECT_EQ(Text(form.XTRAw), c.extra) << c.unit;
        EXPECT_EQ(Text(form.FUELTOw), c.takeOff) << c.unit;
    }
}

TEST(FuelPlan, PoundsBecomeKilogramsAndGallonsTakeTheLocalesSeparator) {
    // Must be in force before the form writes its first number.
    TDecimalSeparator decimal(',');
    TViewFixture f;
    f.aircraft.SetFuelUnit("Lbs");
    SetParts(f.aircraft, 2.20462);
    // Replaces the 440.924 that SetParts leaves by the same 441 as in the Fuel field, so there is
    // no extra fuel.
    f.aircraft.TotalFuel = 441;
    f.main.Fields["Fuel"] = "441";
    TFuelPlanForm form(nullptr, f.main);
    form.FormActivate();
    EXPECT_FALSE(form.FuelUnitIsKg);
    form.UnitList->setCurrentText("Kg");
    form.UnitListChange();
    // 441 lbs are about 200.03 kg, and the holding part of 66.14 lbs is 30 kg again.
    EXPECT_EQ(Text(form.MINFUELw), "200");
    EXPECT_EQ(Text(form.HOLDw), "30");
    form.UnitList->setCurrentText("US Gallon");
    form.UnitListChange();
    EXPECT_EQ(Text(form.HOLDw), "9,9");
    // The rounded parts 9.9 + 16.5 + 0 + 33.0 + 6.6 make exactly 66, and the sum is written
    // without a decimal, so no separator appears.
    EXPECT_EQ(Text(form.MINFUELw), "66");
    EXPECT_EQ(Text(form.ALT1w), "16,5");
}

TEST(FuelPlan, TimesNamesAndDistances) {
    TViewFixture f;
    SetParts(f.aircraft, 1);
    f.aircraft.SetHold(30);
    f.aircraft.HoldHours = 0, f.aircraft.HoldMinutes = 45;
    f.aircraft.TripHours = 1, f.aircraft.TripMinutes = 5;
    f.aircraft.TotalHours = 2, f.aircraft.TotalMinutes = 10;
    f.main.Fields["Fuel"] = "215";
    f.main.Fields["Alt1"] = "ESMS";
    // Eight rows, so that the indexes 4 and 7 used below exist.
    f.main.Route.NavLogRows.resize(8);
    f.main.Route.NavLogRows[4].NMa = 330.7;
    f.main.Route.NavLogRows[7].NMa = 371.2;
    f.main.Route.LastTripRow = 4;
    f.main.Route.LastAlt1Row = 7;
    TFuelPlanForm form(nullptr, f.main);
    form.FormActivate();
    // The leading blank holds the place of the sign; a negative time has a minus there.
    EXPECT_EQ(Text(form.HOLDt), " 0:45");
    EXPECT_EQ(Text(form.TFt), " 1:05");
    EXPECT_EQ(Text(form.MINFUELt), " 2:10");
    // 15 extra kg at 30 kg/h hold 30 minutes.
    EXPECT_EQ(Text(form.XTRAt), " 0:30");
    // The minimum time of 2:10 plus the 0:30 of the extra fuel.
    EXPECT_EQ(Text(form.FUELTOt), " 2:40");
    EXPECT_EQ(Text(form.Dest), "(EKCH");
    EXPECT_EQ(Text(form.DestDist), "330 NM)");
    EXPECT_EQ(Text(form.Alt1), "(ESMS");
    // The distance beyond the destination, taken from the accumulated miles of the two last rows.
    // The expected 41 is 371 - 330; the difference 371.2 - 330.7 = 40.5, cut to whole miles, would
    // be 40.
    EXPECT_EQ(Text(form.Alt1Dist), "41 NM)");
    // Without a second alternate the name and distance are empty, with no stray bracket, while its
    // fuel still shows as 0.
    EXPECT_EQ(Text(form.Alt2), "");
    EXPECT_EQ(Text(form.Alt2Dist), "");
    EXPECT_EQ(Text(form.ALT2w), "0");
    form.grab().save(QString(TEST_BINARY_DIR "/fuel-plan.png"));
    // Below the minimum the extra fuel and its time are negative; without a holding flow
    // there is no time at all.
    f.main.Fields["Fuel"] = "185";
    form.FormActivate();
    EXPECT_EQ(Text(form.XTRAw), "-15");
    // 15 kg short at 30 kg/h. The sign has to be written apart from the hours, since an hour part
    // of 0 cannot carry it.
    EXPECT_EQ(Text(form.XTRAt), "-0:30");
    f.aircraft.SetHold(0);
    form.FormActivate();
    EXPECT_EQ(Text(form.XTRAt), " 0:00");
    // With no time for the extra fuel, the take-off time is just the minimum time.
    EXPECT_EQ(Text(form.FUELTOt), " 2:10");
    form.ClearValues();
    EXPECT_TRUE(form.MINFUELw->text().isEmpty() && form.FUELTOt->text().isEmpty() && form.Unit->text().isEmpty());
}

TEST(ViewFPD, ShowsTheNavigationLogRows) {
    TViewFixture f;
    TViewFPDForm form(nullptr, f.main);
    form.FormActivate();
    // With no rows calculated, only the heading row is there.
    EXPECT_EQ(form.FPDGrid->RowCount(), 1);
    // Cell takes the column first and the row second; row 0 holds the headings.
    EXPECT_EQ(form.FPDGrid->Cell(0, 0), "Code");
    EXPECT_EQ(form.FPDGrid->Cell(14, 0), "TIMEi");
    EXPECT_EQ(form.FPDGrid->columnWidth(1), 144);
    TFlightPlanData row;
    row.Code = "TEB";
    row.Name = "TEB 112.50";
    row.NMi = 12.9;
    row.NMa = 112.99;
    row.Var = -3.7;
    row.LegHours = 1, row.LegMinutes = 5;
    row.AccHours = 12, row.AccMinutes = 0;
    row.Alt = 3500;
    // Three rows exist but the count says two, so the grid has the heading and two rows, and the
    // third entry is not shown. The TEB entry at index 1 therefore appears in grid row 2.
    f.main.Route.NavLogRows = {TFlightPlanData(), row, TFlightPlanData()};
    f.main.Route.NavLogRowCount = 2;
    form.FormActivate();
    ASSERT_EQ(form.FPDGrid->RowCount(), 3);
    EXPECT_EQ(form.FPDGrid->Cell(0, 2), "TEB");
    EXPECT_EQ(form.FPDGrid->Cell(1, 2), "TEB 112.50");
    EXPECT_EQ(form.FPDGrid->Cell(4, 2), "12");
    EXPECT_EQ(form.FPDGrid->Cell(5, 2), "112");
    // Fractions are cut towards zero: -3.7 gives -3, where rounding down or to the nearest would
    // give -4.
    EXPECT_EQ(form.FPDGrid->Cell(10, 2), "-3");
    // Minutes have two digits, and there is no leading blank as in the fuel plan.
    EXPECT_EQ(form.FPDGrid->Cell(14, 2), "1:05");
    EXPECT_EQ(form.FPDGrid->Cell(15, 2), "12:00");
    EXPECT_EQ(form.FPDGrid->Cell(19, 2), "3500");
    form.grab().save(QString(TEST_BINARY_DIR "/navigation-log.png"));
    form.HelpClick();
    // The scripted services record the help request, so the test can read the context number from
    // the call.
    ASSERT_EQ(f.services.Help.Calls.size(), 1u);
    EXPECT_EQ(f.services.Help.Calls[0].context, 7030);
}

}  // namespace
