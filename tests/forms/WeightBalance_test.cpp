// The weight-and-balance dialog over a fake main window: the load notation, the weights
// and centres of gravity under both decimal separators, the limit messages, the hand-over
// to the main window, the envelope line and the chart picture.
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Aircraft.h"
#include "EventRules.h"
#include "FakeMainWindow.h"
#include "ScriptedServices.h"
#include "WAndBForm.h"

namespace {

// Restores the separator at the end of its scope, so each turn of a loop over separators starts
// from the same state.
class TDecimalSeparator {
public:
    explicit TDecimalSeparator(char separator) : saved_(vcl::FormatSettings().DecimalSeparator) {
        vcl::FormatSettings().DecimalSeparator = separator;
    }
    ~TDecimalSeparator() { vcl::FormatSettings().DecimalSeparator = saved_; }

private:
    char saved_;
};

struct TBalanceFixture {
    // The closing slash is needed, as file names are appended directly. It stands before the
    // services, which are built from it.
    std::string folder = std::string(TEST_BINARY_DIR) + "/wandb-work/";
    scripted::TScriptedServices services{folder};
    fake::TMainWindow main;
    TAircraft aircraft;

    // BOW 600 at 1.00, two stations at 0.90 and 1.80, fuel at 1.20, all in Kg.
    TBalanceFixture() {
        // Does nothing if the folder is already there, so each test can build the fixture again.
        std::filesystem::create_directories(folder);
        main.Aircraft = &aircraft;
        // The weight of one person of each kind, as text; ParseLoadText converts it when the
        // letter is used.
        main.SettingTexts = {{"Man", "86"}, {"Woman", "68"}, {"Child", "35"}, {"Infant", "10"}};
        main.Fields = {{"Fuel", "0"}, {"Load", "0"}};
        aircraft.SetWeightUnit("Kg");
        aircraft.SetFuelUnit("Kg");
        aircraft.SetBOW(600);
        aircraft.SetMaxZFW(1000);
        aircraft.SetMaxTOW(1100);
        aircraft.SetMaxFuel(200);
        aircraft.BasicCG = 1.00;
        aircraft.FuelArm = 1.20;
        aircraft.NrStations = 2;
        aircraft.Stations[0] = {0.90, 200, 0, "Front"};
        aircraft.Stations[1] = {1.80, 50, 0, "Baggage"};
        aircraft.NrEnvelopePoints = 4;
        // Each point is a weight and then a centre of gravity; the chart turns them round, with
        // the centre of gravity across and the weight upwards.
        aircraft.Envelope[0] = {600, 0.9};
        aircraft.Envelope[1] = {1100, 0.95};
        aircraft.Envelope[2] = {1100, 1.2};
        aircraft.Envelope[3] = {600, 1.2};
    }
};

TEST(WeightBalance, ParseLoadTextReadsTheLoadNotation) {
    TBalanceFixture f;
    // A letter multiplies the numbers after it and a number without a letter counts as kilograms:
    // "80M1" is 80 + 86 and "M2F12" is 172 + 816 = 988. A letter without a number adds nothing, so
    // "2M" is 2.
    const std::pair<const char*, double> cases[] = {
        {"85", 85},      {"M2", 172},      {"80M1", 166},  {"M12", 1032}, {"M2F12", 988}, {"2M", 2},
        {"M2x3", 430},   {"M1 2", 1032},   {"m2F1", 240},  {"C2I1", 80},  {"", 0},        {"M", 0},
        {"-5", 5},       {"1.5", 15},      {"F1:2", 204},
    };
    // Some characters end a number and others vanish. In "M2x3" the x ends the 2 but M still
    // holds, giving 2 x 86 + 3 x 86 = 430; the colon in "F1:2" works alike. The blank in "M1 2"
    // and the point in "1.5" drop out, giving 12 men and 15, and the minus of "-5" is ignored.
    for (const auto& [text, weight] : cases) EXPECT_DOUBLE_EQ(ParseLoadText(text, f.main), weight) << text;
    f.main.SettingTexts["Man"] = "heavy";
    EXPECT_THROW(ParseLoadText("M1", f.main), vcl::EConvertError);
    // Only the setting of a letter that occurs is converted, so the unreadable weight for a man
    // does not matter here.
    EXPECT_DOUBLE_EQ(ParseLoadText("F1", f.main), 68);
}

TEST(WeightBalance, WeightsAndCentresOfGravityUnderBothSeparators) {
    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        // Set before the form exists, so that every text it writes has this separator.
        TDecimalSeparator decimal(separator);
        TBalanceFixture f;
        f.main.Fields["Fuel"] = "100";
        TBalanceCalc form(nullptr, f.main);
        form.LoadAircraft();
        EXPECT_EQ(form.LoadList->RowCount(), 2);
        // The column comes first and the row second: column 1 holds the loads, one row for each
        // station.
        EXPECT_EQ(form.LoadList->Cell(1, 0), "0");
        form.LoadList->SetCell(1, 0, "M2");
        form.LoadList->SetCell(1, 1, "30");
        form.Calculate();
        // ZFW 802 with a moment of 600 + 172 x 0.9 + 30 x 1.8 = 808.8; TOW 902 with 928.8.
        EXPECT_DOUBLE_EQ(form.LoadValue, 202);
        EXPECT_DOUBLE_EQ(form.ZFWValue, 802);
        EXPECT_DOUBLE_EQ(form.TOWValue, 902);
        // The moments are sums of products such as 172 x 0.9, which a double does not hold
        // exactly, hence a tolerance.
        EXPECT_NEAR(form.ZFWCGValue, 808.8 / 802, 1e-12);
        EXPECT_NEAR(form.TOWCGValue, 928.8 / 902, 1e-12);
        // The captions have two decimals: 808.8 / 802 = 1.0085 gives 1.01 and 928.8 / 902 = 1.0297
        // gives 1.03.
        const std::string one = separator == '.' ? "1.01" : "1,01", three = separator == '.' ? "1.03" : "1,03";
        EXPECT_EQ(form.ZFWCG->text().toStdString(), one);
        EXPECT_EQ(form.TOWCG->text().toStdString(), three);
        EXPECT_EQ(form.ZFWCGCaption(), one);
        EXPECT_EQ(form.TOWCGCaption(), three);
        EXPECT_EQ(form.TotalLoad->text().toStdString(), "202 Kg");
        // No trip fuel is set, so the landing weight equals the take-off weight.
        EXPECT_EQ(form.LDWLabel->text().toStdString(), "902");
        // Calculate writes the loads back into the aircraft's own stations, not just into the
        // form.
        EXPECT_DOUBLE_EQ(f.aircraft.Stations[0].Weight, 172);
        EXPECT_DOUBLE_EQ(f.aircraft.Stations[1].Weight, 30);
        EXPECT_EQ(form.LoadListRowCount(), 2);
        EXPECT_EQ(form.EnvelopePointCount(), 4);
        // LoadAircraft has already calculated once, so a count of 1 shows that a new calculation
        // replaces the point and does not add another.
        ASSERT_EQ(form.TOWSeries->count(), 1);
        EXPECT_EQ(form.TOWSeries->at(0), QPointF(928.8 / 902, 902));
        // The form is never shown, so isVisible would be false in any case; isHidden tells whether
        // the label itself was hidden.
        EXPECT_TRUE(form.Error->isHidden());
    }
}

TEST(WeightBalance, LandingCGTakesTheTripFuelOffAtTheFuelArm) {
    TBalanceFixture f;
    f.main.Fields["Fuel"] = "100";
    f.aircraft.TripFuel = 60;
    TBalanceCalc form(nullptr, f.main);
    // Calculates by itself; the checks below follow without a call of Calculate.
    form.LoadAircraft();
    // TOW 700 with 600 + 120 = 720; less 60 at 1.20 leaves 640 with 648.
    EXPECT_NEAR(form.LDWCGValue(), 648.0 / 640, 1e-12);
    EXPECT_EQ(form.TripFuelLabel->text().toStdString(), "60");
    EXPECT_EQ(form.LDWLabel->text().toStdString(), "640");
}

TEST(WeightBalance, WithoutStationsZFWIsTheBOWAtTheBasicCG) {
    TBalanceFixture f;
    f.aircraft.NrStations = 0;
    TBalanceCalc form(nullptr, f.main);
    form.LoadAircraft();
    // The list keeps one row even with no stations.
    EXPECT_EQ(form.LoadList->RowCount(), 1);
    EXPECT_DOUBLE_EQ(form.ZFWValue, 600);
    EXPECT_DOUBLE_EQ(form.ZFWCGValue, 1.00);
    // Nothing weighs anything: the CG is 0, not a division by zero.
    f.aircraft.SetBOW(0);
    // BOW, loads and fuel are all 0 now, so every centre of gravity would be divided by a weight
    // of 0.
    form.Calculate();
    EXPECT_EQ(form.ZFWCGValue, 0);
    EXPECT_EQ(form.TOWCGValue, 0);
    EXPECT_EQ(form.LDWCGValue(), 0);
}

TEST(WeightBalance, FuelInPoundsAddsItsWeightInKilograms) {
    TBalanceFixture f;
    f.aircraft.SetFuelUnit("Lbs");
    f.main.Fields["Fuel"] = "100";
    TBalanceCalc form(nullptr, f.main);
    form.LoadAircraft();
    // 45.36 kg are rounded to whole kilograms before they are added to the zero fuel weight.
    EXPECT_DOUBLE_EQ(form.TOWValue - form.ZFWValue, 45) << "100 x 0.45359249794, rounded";
    // The fuel check compares the amount in its own unit: 150 lbs is within 200.
    ui::SetText(form.Fuel, "150");
    EXPECT_TRUE(form.Error->isHidden());
}

TEST(WeightBalance, TheLastFailingLimitIsShown) {
    struct Case {
        const char* load;
        const char* fuel;
        const char* error;
    };
    // M5 is 430 kg, so ZFW is 1030, over 1000. With 90 of fuel TOW is 1120, over 1100, and its
    // message replaces the one for ZFW. In the last case ZFW is 772 and TOW 1022, both within
    // limits, so only the fuel fails.
    const Case cases[] = {
        {"M2", "100", ""},
        {"M5", "0", "Over Max ZFW! Max ZFW is 1000"},
        {"M5", "90", "Over Max TOW! Max TOW is 1100"},
        {"M2", "250", "Too much fuel! Max fuel is 200"},
    };
    for (const Case& c : cases) {
        TBalanceFixture f;
        f.main.Fields["Fuel"] = c.fuel;
        TBalanceCalc form(nullptr, f.main);
        form.LoadAircraft();
        form.LoadList->SetCell(1, 0, c.load);
        form.Calculate();
        EXPECT_EQ(form.Error->isHidden(), std::string(c.error).empty()) << c.load << " " << c.fuel;
        // A hidden label is not compared, since its text does not matter then.
        if (!form.Error->isHidden()) {
            EXPECT_EQ(form.Error->text().toStdString(), c.error);
        }
    }
}

TEST(WeightBalance, TypingTooMuchFuelMarksItRed) {
    TBalanceFixture f;
    TBalanceCalc form(nullptr, f.main);
    form.LoadAircraft();
    // Exactly the maximum is still allowed; 201 is the first whole amount over it.
    ui::SetText(form.Fuel, "200");
    EXPECT_EQ(form.Fuel->palette().color(QPalette::Text), Qt::black);
    EXPECT_TRUE(form.Error->isHidden());
    ui::SetText(form.Fuel, "201");
    EXPECT_EQ(form.Fuel->palette().color(QPalette::Text), Qt::red);
    // Typing has its own wording, different from the message Calculate shows, so both texts are
    // checked.
    EXPECT_EQ(form.Error->text().toStdString(), "To much Fuel! Max Fuel is 200");
    // The weights follow the typed amount even above the limit: 600 + 201.
    EXPECT_DOUBLE_EQ(form.TOWValue, 801);
}

TEST(WeightBalance, OKCopiesFuelAndLoadCancelNothing) {
    TBalanceFixture f;
    TBalanceCalc form(nullptr, f.main);
    form.LoadAircraft();
    form.LoadList->SetCell(1, 0, "M1");
    ui::SetText(form.Fuel, "55");
    // After Cancel the main window keeps its old fuel, although the form already holds 55.
    form.BitBtn2->click();
    EXPECT_EQ(f.main.Fields["Fuel"], "0");
    form.OkClick();
    EXPECT_EQ(form.result(), ui::mrOk);
    EXPECT_EQ(f.main.Fields["Fuel"], "55");
    // The test does not call Calculate after filling the cell, so the 86 kg of M1 must be worked
    // out while the fuel is typed or in OkClick.
    EXPECT_EQ(f.main.Fields["Load"], "86");
}

TEST(WeightBalance, TheLimitsLineJoinsTheEnvelopePointsInOrder) {
    TBalanceFixture f;
    TBalanceCalc form(nullptr, f.main);
    form.LoadAircraft();
    // Open: four points, the last not the first.
    ASSERT_EQ(form.LimitsSeries->count(), 4);
    EXPECT_EQ(form.LimitsSeries->at(0), QPointF(0.9, 600));
    EXPECT_EQ(form.LimitsSeries->at(3), QPointF(1.2, 600));
    // A fifth point equal to the first closes the outline. The form does not close it by itself,
    // as the four points above show.
    f.aircraft.NrEnvelopePoints = 5;
    f.aircraft.Envelope[4] = f.aircraft.Envelope[0];
    form.LoadAircraft();
    // Five and not nine: loading again replaces the old line.
    ASSERT_EQ(form.LimitsSeries->count(), 5);
    EXPECT_EQ(form.LimitsSeries->at(4), form.LimitsSeries->at(0));
    // Load texts stay for the next aircraft.
    form.LoadList->SetCell(1, 1, "F1");
    form.LoadAircraft();
    EXPECT_EQ(form.LoadList->Cell(1, 1), "F1");
}

TEST(WeightBalance, AChartClickWritesThePictureInTheProgramFolder) {
    TBalanceFixture f;
    const std::string picture = f.folder + "wbenv.svg";
    // Takes away a picture left by an earlier run, so that the one found below was written by the
    // click. A missing file is no error.
    std::filesystem::remove(picture);
    TBalanceCalc form(nullptr, f.main);
    form.LoadAircraft();
    form.resize(531, 297);
    // The second click has to overwrite the file of the first.
    for (int click = 0; click < 2; ++click) {
        form.Chart1Click();
        std::ifstream file(picture);
        // The extra brackets keep this line from being read as the declaration of a function.
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("<svg"), std::string::npos);
        // The closing tag shows that the picture was finished by the time Chart1Click returned.
        EXPECT_NE(text.find("</svg>"), std::string::npos);
    }
    // The file stream ended with its turn of the loop, so nothing here still holds the picture
    // open. The next fixture creates the folder again.
    std::filesystem::remove_all(f.folder);
}

}  // namespace
