// The fixture flight of the result-table tests: ESSA to EKCH over UN872 (TEB #UN872 SVD)
// with the alternates ESMS and EKRN and the extra alternates EKBI and EKAH, flown by the
// region's sample aircraft GENERIC-SEP, resolved and calculated on a private copy of the
// data tool's region build the way the Calculate command does it; and a fake main window
// whose tables are the copy's result tables.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Aircraft.h"
#include "BalanceFigures.h"
#include "FakeMainWindow.h"
#include "RegionDatabases.h"
#include "ResultWriters.h"
#include "RouteResolution.h"
#include "ScriptedServices.h"
#include "SysUtils.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace resulttest {

// Sets the class library's decimal separator for its lifetime.
class TDecimalSeparator {
public:
    // Takes the old separator in the initializer, before the body overwrites it. Guards may be
    // nested as long as the inner one ends first, since each puts back what it found.
    explicit TDecimalSeparator(char separator) : saved_(vcl::FormatSettings().DecimalSeparator) {
        vcl::FormatSettings().DecimalSeparator = separator;
    }
    // Runs on every way out of the scope, also when an ASSERT returns early, so the next test
    // starts with the old separator.
    ~TDecimalSeparator() { vcl::FormatSettings().DecimalSeparator = saved_; }
    // A copy would put the saved separator back a second time at the end of its own life, perhaps
    // in the middle of another guard's scope.
    TDecimalSeparator(const TDecimalSeparator&) = delete;
    TDecimalSeparator& operator=(const TDecimalSeparator&) = delete;

private:
    char saved_;
};

// A number as a table hands it back, with either decimal separator.
inline double Number(std::string text) {
    // std::stod reads a point under the C locale, so "41,2" and "41.2" both give 41.2. Empty text
    // makes it throw, and a text with grouping such as "1.234,5" is read only up to the second
    // point, as 1.234.
    for (char& c : text)
        if (c == ',') c = '.';
    return std::stod(text);
}

// The balance form's figures as a test sets them.
struct TFakeBalance : IBalanceFigures {
    // The three centres of gravity differ, so a writer that mixes them up shows in a comparison.
    std::string ZFWCG = "41.20", TOWCG = "42.35";
    double LDWCG = 41.875;
    // Both counts stay 0 until TFixtureFlight::LoadAircraft takes them from the loaded aircraft.
    int Rows = 0, Points = 0;
    std::string ZFWCGCaption() const override { return ZFWCG; }
    std::string TOWCGCaption() const override { return TOWCG; }
    double LDWCGValue() const override { return LDWCG; }
    int LoadListRowCount() const override { return Rows; }
    int EnvelopePointCount() const override { return Points; }
};

// Keeps only the caption set last; each SetCaption overwrites the one before.
class TCaptionLog : public WindowCaption {
public:
    std::string GetCaption() const override { return caption_; }
    void SetCaption(const std::string& caption) override { caption_ = caption; }

private:
    std::string caption_ = "ORVALE";
};

// Makes a question fail the test but still gives the default answer, so that route resolution runs
// to its end and later checks can report too.
class TNoQuestions : public UserDialog {
public:
    DialogAnswer Ask(const DialogRequest& request) override {
        ADD_FAILURE() << "unexpected question " << request.Caption << ": " << request.Text;
        return request.DefaultAnswer;
    }
};

// The order of the members matters: the folder comes first because the services and the three
// databases are built from it, and it is destroyed after them. The window only points at the
// aircraft and the tables, so a copied fixture would still refer to the first one's.
struct TFixtureFlight {
    regiontest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    regiontest::TRegionDatabase user{folder, "orvale.adb", "FORMSORVALE"};
    // Calculate gives its two queries the database name FORMSNAVDATA, so the name here and the one
    // there must stay the same.
    regiontest::TRegionDatabase navdata{folder, "navdata.adb", "FORMSNAVDATA"};
    regiontest::TRegionDatabase country{folder, "country.adb", "FORMSCOUNTRY"};
    fake::TMainWindow window;
    TAircraft aircraft;
    TFakeBalance balance;
    TPlannerSettings settings;

    TFixtureFlight() {
        // Maps the name under which the window knows a table to the table's name in the user
        // database. They differ for the two SelAcft tables, AtsTable and Aircraft.
        const std::map<std::string, std::string> tables = {
            {"FlightPlan", "FlightPlan"},       {"Fuel", "Fuel"},
            {"XtraAlt", "XtraAlt"},             {"Weights", "Weights"},
            {"MainAlt", "MainAlt"},             {"WindCorr", "WindCorr"},
            {"Miscellaneous", "Miscellaneous"}, {"SelAcftStations", "SelAircraftStations"},
            {"SelAcftEnvelope", "SelAircraftEnvelope"}, {"AtsTable", "Ats"},
            {"Weather", "Weather"},             {"WeatherXAlt", "WeatherXAlt"},
            {"Aircraft", "Aircrafts"}};
        for (const auto& [component, table] : tables) window.Tables[component] = &user.Table(table);
        window.Tables["AirwayTable"] = &navdata.Table("Awy2000");
        window.Tables["Gridmora"] = &country.Table("GRIDMORA");
        window.Aircraft = &aircraft;
        // Fuel and Load start empty, which lets Calculate fill them from its result. A test that
        // wants other input changes the fields before it calls Calculate.
        window.Fields = {{"From", "ESSA"},   {"To", "EKCH"},    {"Route", "TEB #UN872 SVD"},
                         {"Alt1", "ESMS"},   {"Alt2", "EKRN"},  {"XAlt1", "EKBI"},
                         {"XAlt2", "EKAH"},  {"XAlt3", ""},     {"XAlt4", ""},
                         {"XAlt5", ""},      {"FL", "60"},      {"FL1", "40"},
                         {"FL2", "40"},      {"AppFL", "30"},   {"AppFL1", "30"},
                         {"AppFL2", "30"},   {"AppTime", ""},   {"AppTime1", ""},
                         {"AppTime2", ""},   {"WD", "0"},       {"WV", "0"},
                         {"Fuel", ""},       {"Load", ""},      {"VolumeUnit", ""},
                         {"PlanName", "Sample"}, {"UseWindText", "Use Multiple Winds"}};
        window.Flags = {{"UseWind", false}};
        window.SettingTexts = {{"AppTime", "10"}, {"HoldTime", "30"}, {"Wind1", "10"}, {"Wind2", "20"}, {"Wind3", "30"}};
        window.SettingChecks = {{"DCT", false}, {"DCT1", false}};
        window.SettingNumbers = {{"JetA1Density", 0.80}, {"AvgasDensity", 0.71}};
        // HoldTime and AppTime repeat the window's setting texts. Route resolution gets them from
        // here and other code may read them from the window, so change both together.
        settings.HoldTime = "30";
        settings.RR = "5";
        settings.AppHeight = "1500";
        settings.AppTime = "10";
        // Needs the window's tables from above. It is a method of its own because an ASSERT
        // contains a return that a constructor does not allow; after a failure there, the
        // constructor still finishes.
        LoadAircraft();
    }

    void LoadAircraft() {
        TACRTable& aircrafts = *window.Tables["Aircraft"];
        TACRTable& acftdata = user.Table("Acftdata");
        TACRTable& envelope = user.Table("AircraftEnvelope");
        TACRTable& stations = user.Table("AircraftStations");
        for (TACRTable* t : {&aircrafts, &acftdata, &envelope, &stations}) t->Open();
        // Puts the table on the aircraft's record before the table is handed to the loader.
        ASSERT_TRUE(aircrafts.Locate("Name", vcl::Variant("GENERIC-SEP"), {}));
        ASSERT_TRUE(aircraft.LoadFromDatabase("GENERIC-SEP", aircrafts, acftdata, envelope, stations))
            << aircraft.Message;
        // Closes the three detail tables, while the Aircraft table stays open on the record found
        // above.
        for (TACRTable* t : {&acftdata, &envelope, &stations}) t->Close();
        // An aircraft without stations still counts one row, as the balance dialog's load list
        // keeps one row when there are no stations.
        balance.Rows = aircraft.NrStations > 0 ? aircraft.NrStations : 1;
        balance.Points = aircraft.NrEnvelopePoints;
    }

    // Resolves the fields' route, writes the extra alternates and calculates the flight, as
    // the Calculate command does; the destination row's courses are cleared afterwards.
    void Calculate() {
        TRouteFields fields;
        // Reads with at(), so a field missing from the map throws instead of passing as an empty
        // text.
        auto f = [this](const char* name) { return window.Fields.at(name); };
        fields.From = f("From");
        fields.Route = f("Route");
        fields.To = f("To");
        fields.Alt1 = f("Alt1");
        fields.Alt2 = f("Alt2");
        // Index 0 to 4 takes XAlt1 to XAlt5. The joined name is a temporary that lives until the
        // call has returned, so its c_str() is still valid inside f.
        for (int n = 0; n < 5; ++n) fields.XAlt[static_cast<std::size_t>(n)] = f(("XAlt" + std::to_string(n + 1)).c_str());
        fields.FL = f("FL");
        fields.FL1 = f("FL1");
        fields.FL2 = f("FL2");
        fields.AppFL = f("AppFL");
        fields.AppFL1 = f("AppFL1");
        fields.AppFL2 = f("AppFL2");
        fields.WD = f("WD");
        fields.WV = f("WV");
        fields.Fuel = f("Fuel");
        fields.Load = f("Load");
        TACRTable& nav = navdata.Table("Nav2000");
        nav.Open();
        TACRTable& countries = country.Table("CountryCodeName");
        countries.Open();
        TACRQuery navQuery(nullptr), airwayQuery(nullptr);
        navQuery.SetDatabaseName("FORMSNAVDATA");
        airwayQuery.SetDatabaseName("FORMSNAVDATA");
        TRouteQueries data{navQuery, airwayQuery, countries};
        TNoQuestions questions;
        TCaptionLog caption;
        // A reference to the window's own route: what is resolved and calculated below is what the
        // table writers find in the window.
        TRouteState& state = window.Route;
        ResolveRoute(state, fields, settings, questions, caption, nav, data);
        // Nothing below makes sense without a resolved route. The ASSERT leaves only this method,
        // so the calling test goes on unless it checks for a fatal failure itself.
        ASSERT_TRUE(state.RouteResolved);
        nav.Close();
        countries.Close();

        // The sample aircraft cannot climb to its maximum level on the short leg to EKAH.
        services.Messages.Expect("Ooops!", "Too high FL to EKAH!\nEKCH --> EKAH");
        // Has to follow ResolveRoute, whose result it finds in the window, and the expected
        // message has to be announced before it.
        WriteXtraAltTable(window);

        // Carries the route's indexes into the calculation. The last rows of the trip and of both
        // alternates are not set here; they are read from it after the call.
        TNavLogLayout layout;
        layout.DepartureIndex = state.DepartureIndex;
        layout.DestinationIndex = state.DestinationIndex;
        layout.Alternate1Index = state.Alternate1Index;
        layout.Alternate2Index = state.Alternate2Index;
        layout.RouteResolved = 1;
        layout.AircraftLoaded = 1;
        layout.Alternate1Given = !fields.Alt1.empty();
        layout.Alternate2Given = !fields.Alt2.empty();
        // The six levels are converted from text, so each of these fields must hold a number, even
        // for an alternate that is left empty.
        state.FlightInput.FL = vcl::StrToFloat(fields.FL);
        state.FlightInput.AppFL = vcl::StrToFloat(fields.AppFL);
        state.FlightInput.FL1 = vcl::StrToFloat(fields.FL1);
        state.FlightInput.AppFL1 = vcl::StrToFloat(fields.AppFL1);
        state.FlightInput.FL2 = vcl::StrToFloat(fields.FL2);
        state.FlightInput.AppFL2 = vcl::StrToFloat(fields.AppFL2);
        // Works on a copy of the row count, which goes back into the state only when the
        // calculation has succeeded.
        int rowCount = state.NavLogRowCount;
        ASSERT_TRUE(aircraft.CalculateFlightPlan(layout, state.FlightInput, state.NavLogRows, rowCount,
                                                 state.Navpoints, state.LastRoutePointIndex))
            << aircraft.Message;
        state.NavLogRowCount = rowCount;
        state.LastTripRow = layout.LastTripRow;
        state.LastAlt1Row = layout.LastAlt1Row;
        state.LastAlt2Row = layout.LastAlt2Row;
        // LastTripRow is known only after the calculation, so the courses cannot be cleared
        // earlier. The reference changes the row in the window's route itself.
        TFlightPlanData& destination = state.NavLogRows[static_cast<std::size_t>(state.LastTripRow)];
        destination.TT = destination.TH = destination.MH = destination.MT = 0;
        // Fills only empty fields, so an amount set by the test stays. After a first Calculate the
        // fields are no longer empty, and a second one takes the texts as given input. The text
        // has the decimal separator in force at this moment.
        if (window.Fields["Fuel"].empty()) window.Fields["Fuel"] = vcl::FloatToStr(state.FlightInput.Fuel);
        if (window.Fields["Load"].empty()) window.Fields["Load"] = vcl::FloatToStr(state.FlightInput.Load);
    }

    // The records of a table, each as column name to text (an empty column as the empty
    // text), in the table's order.
    std::vector<std::map<std::string, std::string>> Rows(const std::string& component) {
        // An unknown component name throws here instead of giving an empty list.
        TACRTable& table = *window.Tables.at(component);
        table.Open();
        std::vector<std::map<std::string, std::string>> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::map<std::string, std::string> row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                vcl::TField* field = table.Fields().Fields(i);
                // Each record is sorted by column name, not by the order of the fields, so tests
                // look columns up by name.
                row[field->FieldName()] = field->AsString();
            }
            rows.push_back(row);
        }
        // Leaves the table closed even if it was open before the call, and so without its
        // position.
        table.Close();
        return rows;
    }
};

}  // namespace resulttest
