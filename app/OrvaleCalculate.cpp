// The Calculate command of the main window: the route normalised and resolved, the flight
// computed over the route and the alternates, the computed levels, times, fuel and load
// written back into the fields, and the result tables stored step by step with the step
// shown in the caption. Also the Cleanup command and the wind check box.
//
// Every early stop (a bad aircraft, a point not found, a failed computation, an error that
// passes on) ends the command cleanly: `Calculating` is cleared and the weather counts as
// done again, so the caption does not stay on "Calculating........" and closing does not
// ask about a weather fetch that never started.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <cmath>

#include "Classes.h"
#include "Collation.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "BalanceFigures.h"
#include "FindNav.h"
#include "ResultTables.h"
#include "ResultWriters.h"
#include "WAndBForm.h"
#include "Weather.h"
#include "WindsForm.h"
#include "NavLogCleanUp.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "RouteResolution.h"
#include "SysUtils.h"

namespace {

// The window's caption as route resolution uses it for its progress texts.
class TCaption : public WindowCaption {
public:
    explicit TCaption(TMainForm& form) : form_(form) {}
    std::string GetCaption() const override { return form_.Caption(); }
    void SetCaption(const std::string& caption) override {
        form_.SetCaption(caption);
        form_.repaint();
    }

private:
    TMainForm& form_;
};

// The weight-and-balance form's figures as the writers read them; without the form, the
// figures of an unloaded aircraft.
class TBalanceFigures : public IBalanceFigures {
public:
    TBalanceFigures(const TBalanceCalc* form, const TAircraft& aircraft) : form_(form), aircraft_(aircraft) {}
    std::string ZFWCGCaption() const override { return form_ ? form_->ZFWCGCaption() : "0"; }
    std::string TOWCGCaption() const override { return form_ ? form_->TOWCGCaption() : "0"; }
    double LDWCGValue() const override { return form_ ? form_->LDWCGValue() : 0; }
    int LoadListRowCount() const override {
        return form_ ? form_->LoadListRowCount() : std::max(1, aircraft_.NrStations);
    }
    int EnvelopePointCount() const override {
        return form_ ? form_->EnvelopePointCount() : aircraft_.NrEnvelopePoints;
    }

private:
    const TBalanceCalc* form_;
    const TAircraft& aircraft_;
};

// The result tables are written in one transaction of the user database: one commit instead
// of a journal sync per table, and a failure part-way rolls back, so the tables keep the last
// calculation's results whole rather than half of each. Those are not the results of the
// fields any more, so the plan counts as not calculated then.
class TResultTransaction {
public:
    TResultTransaction(TDataModule1& Module, bool& Calculated) : module_(Module), calculated_(Calculated) {
        Module.OrvaleDatabase->StartTransaction();
    }
    ~TResultTransaction() {
        if (!open_) return;
        calculated_ = false;
        // An error passes on: the tables are left as the last commit wrote them.
        try {
            for (TACRTable* table : ResultTables()) {
                if (table->State() == vcl::dsEdit || table->State() == vcl::dsInsert) table->Cancel();
                table->Close();
                table->Exclusive = false;
            }
        } catch (...) {
        }
        try {
            module_.OrvaleDatabase->Rollback();
        } catch (...) {
        }
    }
    void Commit() {
        open_ = false;
        module_.OrvaleDatabase->Commit();
    }
    TResultTransaction(const TResultTransaction&) = delete;
    TResultTransaction& operator=(const TResultTransaction&) = delete;

private:
    std::vector<TACRTable*> ResultTables() const {
        TDataModule1& m = module_;
        return {m.FlightPlan.get(), m.Fuel.get(),    m.Weights.get(),         m.MainAlt.get(),
                m.XtraAlt.get(),    m.Miscellaneous.get(), m.SelAcftStations.get(), m.SelAcftEnvelope.get(),
                m.WindCorr.get(),   m.AtsTable.get()};
    }
    TDataModule1& module_;
    bool& calculated_;
    bool open_ = true;
};

// A field's decimal number; 0 for an empty field. Anything else that is no number raises
// the parser's EConvertError.
double FieldNumber(const QLineEdit* field) {
    const std::string text = ui::Text(field);
    return text.empty() ? 0 : static_cast<double>(vcl::StrToFloat(text));
}

int FieldInteger(const QLineEdit* field) {
    const std::string text = ui::Text(field);
    return text.empty() ? 0 : vcl::StrToInt(text);
}

// A whole number of the field, 0 when it holds none.
int WholeOrZero(const QLineEdit* field) {
    int value = 0;
    return vcl::TryStrToInt(ui::Text(field), value) ? value : 0;
}

// A computed figure as the fields show it: cut toward zero.
std::string Whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

}  // namespace

std::vector<std::string> RouteTokens(const std::string& Text) {
    vcl::TStringList list;
    list.SetCommaText(Text);
    std::vector<std::string> tokens;
    for (int i = 0; i < list.Count(); ++i) tokens.push_back(list[i]);
    return tokens;
}

void TMainForm::RouteExit() {
    vcl::TStringList list;
    list.SetCommaText(os::UpperCase(ui::Text(Route)));
    RouteState.LastRoutePointIndex = list.Count() - 1;
    std::string text = list.CommaText();
    for (char& c : text)
        if (c == ',') c = ' ';
    ui::SetText(Route, text);
    UpdateCommandState();
}

void TMainForm::ResolveRoute() {
    TDataModule1& module = *DataModule1;
    // Codes are stored in upper case; an airport typed as "essa" is ESSA.
    auto code = [](const QLineEdit* field) { return os::UpperCase(ui::Text(field)); };
    TRouteFields fields;
    fields.From = code(From);
    fields.Route = ui::Text(Route);
    fields.To = code(To);
    fields.Alt1 = code(Alt1);
    fields.Alt2 = code(Alt2);
    const QLineEdit* extras[] = {XAlt1, XAlt2, XAlt3, XAlt4, XAlt5};
    for (int i = 0; i < 5; ++i) fields.XAlt[i] = code(extras[i]);
    const std::pair<std::string*, const QLineEdit*> numbers[] = {
        {&fields.FL, FL},         {&fields.FL1, FL1},       {&fields.FL2, FL2},         {&fields.AppFL, AppFL},
        {&fields.AppFL1, AppFL1}, {&fields.AppFL2, AppFL2}, {&fields.AppTime, AppTime}, {&fields.AppTime1, AppTime1},
        {&fields.AppTime2, AppTime2}, {&fields.WD, WD},     {&fields.WV, WV},           {&fields.Fuel, Fuel},
        {&fields.Load, Load}};
    for (const auto& [value, field] : numbers) *value = ui::Text(field);
    TPlannerSettings settings;
    if (PropertiesForm != nullptr) {
        settings.HoldTime = ui::Text(PropertiesForm->HoldTime);
        settings.RR = ui::Text(PropertiesForm->RR);
        settings.AppHeight = ui::Text(PropertiesForm->AppHeight);
        settings.AppTime = ui::Text(PropertiesForm->AppTime);
        settings.DMSrb = PropertiesForm->DMSrb->isChecked();
        settings.JetA1Density = PropertiesForm->JetA1Density;
        settings.AvgasDensity = PropertiesForm->AvgasDensity;
    }
    TCaption caption(*this);
    TRouteQueries data{*module.NavQuery, *module.AirwayQuery, *module.Country};
    ::ResolveRoute(RouteState, fields, settings, *CurrentAircraft->Dialogs, caption, *module.Nav, data);
}

void TMainForm::CalculateBtnClick() {
    // The weather fetch of the last calculation still waits for its answers.
    if (WeatherFetching) return;
    DepartureWeatherDone = DestinationWeatherDone = Alternate1WeatherDone = Alternate2WeatherDone =
        ExtraAltWeatherDone = false;
    Calculating = true;
    try {
        if (!CalculateFlight()) {
            Calculating = false;
            DepartureWeatherDone = DestinationWeatherDone = Alternate1WeatherDone = Alternate2WeatherDone =
                ExtraAltWeatherDone = true;
        }
    } catch (...) {
        Calculating = false;
        DepartureWeatherDone = DestinationWeatherDone = Alternate1WeatherDone = Alternate2WeatherDone =
            ExtraAltWeatherDone = true;
        UpdateCommandState();
        throw;
    }
    UpdateCommandState();
}

bool TMainForm::CalculateFlight() {
    TDataModule1& module = *DataModule1;
    if (module.Nav->GetIndexName() == "Name") module.Nav->SetIndexName("Code");
    if (FindNavForm != nullptr) FindNavForm->TrackBar1->setValue(6);
    RouteState.NavLogCleanedUp = false;

    TAircraft& aircraft = *CurrentAircraft;
    if (!aircraft.Validate()) {
        ui::ShowError("Error", aircraft.Message);
        return false;
    }
    aircraft.PrepareClimbDescentTables();
    aircraft.UseXDrate = UseXDrate != nullptr && UseXDrate->isChecked();

    RouteExit();
    const bool planChanged = PlanChanged;
    ResolveRoute();
    if (!RouteState.RouteResolved) return false;

    TFlightInput& input = RouteState.FlightInput;
    const bool windsShown = !UseWind->isHidden();
    const bool multipleWinds = UseWindText->text() == "Use Multiple Winds";
    input.MultipleWinds = windsShown && multipleWinds && UseWind->isChecked();
    input.WindsAloftMode = windsShown && !multipleWinds && UseWind->isChecked();
    input.Fuel = FieldNumber(Fuel);
    input.Load = FieldNumber(Load);

    aircraft.SetTakeoffWeight(aircraft.GetMaxTOW());
    aircraft.SetCurrentWeight(aircraft.GetMaxTOW());
    aircraft.AutoFL = 1;
    aircraft.RRonTripOnly = PropertiesForm != nullptr && PropertiesForm->RRonTripOnly->isChecked();

    TResultTransaction transaction(module, Calculated);
    SetCaption("Storing extra alternates...");
    WriteXtraAltTable(*this);
    SetCaption("");

    const int load = WholeOrZero(Load);
    const int fuel = WholeOrZero(Fuel);
    const int weight = load < 1 || fuel < 1 ? aircraft.GetMaxTOW() : aircraft.GetBOW() + load + fuel;
    aircraft.SetTakeoffWeight(weight);
    aircraft.SetCurrentWeight(weight);
    aircraft.AutoFL = PropertiesForm != nullptr && PropertiesForm->AutoFL->isChecked();

    TNavLogLayout layout;
    layout.DepartureIndex = RouteState.DepartureIndex;
    layout.DestinationIndex = RouteState.DestinationIndex;
    layout.Alternate1Index = RouteState.Alternate1Index;
    layout.Alternate2Index = RouteState.Alternate2Index;
    layout.LastTripRow = RouteState.LastTripRow;
    layout.LastAlt1Row = RouteState.LastAlt1Row;
    layout.LastAlt2Row = RouteState.LastAlt2Row;
    layout.RouteResolved = RouteState.RouteResolved;
    layout.AircraftLoaded = AircraftSelected;
    layout.Alternate1Given = !ui::Text(Alt1).empty();
    layout.Alternate2Given = !ui::Text(Alt2).empty();
    layout.Calculated = Calculated;
    layout.CleanedUp = RouteState.NavLogCleanedUp;

    input.FL = FieldInteger(FL);
    input.WD = FieldNumber(WD);
    input.WV = FieldNumber(WV);
    input.AppFL = FieldNumber(AppFL);
    input.AppFL1 = FieldNumber(AppFL1);
    input.AppFL2 = FieldNumber(AppFL2);

    if (!aircraft.CalculateFlightPlan(layout, input, RouteState.NavLogRows, RouteState.NavLogRowCount,
                                      RouteState.Navpoints, RouteState.LastRoutePointIndex)) {
        // The extra alternates stored so far stay, as after any failed computation.
        transaction.Commit();
        ui::ShowError("Error!", aircraft.Message);
        return false;
    }
    RouteState.DepartureIndex = layout.DepartureIndex;
    RouteState.DestinationIndex = layout.DestinationIndex;
    RouteState.Alternate1Index = layout.Alternate1Index;
    RouteState.Alternate2Index = layout.Alternate2Index;
    RouteState.LastTripRow = layout.LastTripRow;
    RouteState.LastAlt1Row = layout.LastAlt1Row;
    RouteState.LastAlt2Row = layout.LastAlt2Row;
    Calculated = layout.Calculated;
    RouteState.NavLogCleanedUp = layout.CleanedUp;
    TFlightPlanData& destination = RouteState.NavLogRows.at(RouteState.LastTripRow);
    destination.TT = destination.TH = destination.MT = destination.MH = 0;
    WriteFlightPlanTable(*this);
    WriteMainAltTable(*this);

    // The write-back fires the fields' change events; the plan stays as changed as it was.
    const bool windsSet = RouteState.PointWindsSet;
    const std::pair<QLineEdit*, double> results[] = {
        {FL, input.FL},           {FL1, input.FL1},         {FL2, input.FL2},       {AppFL, input.AppFL},
        {AppFL1, input.AppFL1},   {AppFL2, input.AppFL2},   {AppTime, input.AppTime}, {AppTime1, input.AppTime1},
        {AppTime2, input.AppTime2}, {Fuel, input.Fuel},     {Load, input.Load}};
    for (const auto& [field, value] : results) ui::SetText(field, Whole(value));
    RouteState.PointWindsSet = windsSet;
    PlanChanged = planChanged;
    Calculated = true;

    const TBalanceFigures balance(BalanceCalc, aircraft);
    SetCaption("Storing fuel data...");
    WriteFuelTable(*this);
    if (BalanceCalc != nullptr) BalanceCalc->Calculate();
    SetCaption("Storing weight data...");
    WriteWeightsTable(*this, balance);
    SetCaption("Storing miscellaneous data...");
    WriteMiscellaneousTable(*this);
    SetCaption("Storing balance data...");
    WriteSelAcftTables(*this, balance);
    SetCaption("Storing alternates data...");
    WriteAtsTable(*this);
    if (!UseWind->isChecked() && ui::Text(WD) == "0" && ui::Text(WV) == "0") {
        SetCaption("Storing wind data...");
        WriteWindCorrTable(*this);
    } else {
        OpenEmptied(*module.WindCorr);
        CloseWritten(*module.WindCorr);
    }
    if (BalanceCalc != nullptr) {
        BalanceCalc->Calculate();
        BalanceCalc->repaint();
    }
    SetCaption("Storing MOCA data...");
    CalculateMOCA(*this);
    SetCaption("Storing MORA data...");
    CalculateMORA(*this);
    transaction.Commit();
    Calculating = false;
    UpdateCommandState();
    if (!WeatherDontFetch) {
        WriteWeatherTables(*this);
        UpdateCommandState();
    }
    return true;
}

void TMainForm::UseWindClick() {
    Calculated = false;
    UpdateCommandState();
}

void TMainForm::MultiWindClick() {
    if (FindNavForm != nullptr) {
        FindNavForm->TrackBar1->setValue(6);
        FindNavForm->TrackBar1Change();
    }
    if (!RouteGiven) {
        ui::ShowError("Sorry!", "You must enter or select a route\nbefore you can set Multiple Winds:");
        return;
    }
    RouteExit();
    if (!RouteState.PointWindsSet) {
        ResolveRoute();
        // Resolution has said which point it did not find; there are no points to give winds.
        if (!RouteState.RouteResolved) return;
    }
    int rows = RouteState.LastRoutePointIndex + 4;
    if (ui::Text(Alt1).size() > 1) rows += 1;
    if (ui::Text(Alt2).size() > 1) rows = RouteState.LastRoutePointIndex + 6;
    const int levels = AircraftSelected && CurrentAircraft ? CurrentAircraft->GetMaxFL() / 10 + 2 : 60;
    if (WindsForm == nullptr) return;
    WindsForm->FillGrids(RouteState.Navpoints, rows, levels);
    ui::Modal().ShowModal(*WindsForm);
    UpdateCommandState();
}

void TMainForm::CleanUpBtnClick() {
    TNavLogState log{RouteState.NavLogRows,  RouteState.NavLogRowCount, RouteState.LastTripRow,
                     RouteState.LastAlt1Row, RouteState.LastAlt2Row,    RouteState.NavLogCleanedUp};
    CleanUpNavLog(log);
    RouteState.NavLogRowCount = log.NavLogRowCount;
    RouteState.LastTripRow = log.LastTripRow;
    RouteState.LastAlt1Row = log.LastAlt1Row;
    RouteState.LastAlt2Row = log.LastAlt2Row;
    RouteState.NavLogCleanedUp = log.NavLogCleanedUp;
    WriteFlightPlanTable(*this);
    CalculateMOCA(*this);
    CalculateMORA(*this);
    UpdateCommandState();
}
