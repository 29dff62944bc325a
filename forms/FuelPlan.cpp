// The fuel plan view; see FuelPlan.h.
#include "FuelPlan.h"

#include <QGridLayout>

#include <cmath>
#include <cstdio>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "Fpldata.h"
#include "MainWindow.h"
#include "RouteState.h"
#include "SysUtils.h"

namespace {

// Divides pounds to give kilograms: 220.462 lbs are 100 kg.
constexpr double PoundsPerKg = 2.20462;

// Cuts toward zero and does not round, so 10.7 shows as "10"; callers that want rounding apply
// Rounded first.
std::string Whole(double value) { return vcl::IntToStr(static_cast<long long>(std::trunc(value))); }
double Rounded(double value) { return std::trunc(value + 0.5); }

// Hours and minutes as "%2d:%02d" ("%d" pads with blanks, the minutes with zeros).
std::string Clock(int hours, int minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%2d:%02d", hours, minutes);
    return text;
}

// Decimal hours as a clock time, a negative time with its sign in front; a time that is
// no finite number of hours reads "0:00".
std::string Clock(double hours) {
    // Rules out infinities, NaN and huge values before HoursOf and MinutesOf turn the time into
    // integers.
    if (!std::isfinite(hours) || std::fabs(hours) > 1e6) return Clock(0, 0);
    // Both parts come from the positive amount, so the sign stands once in front and survives an
    // hour of 0: -0.5 reads "-0:30".
    if (hours < 0) {
        char text[32];
        std::snprintf(text, sizeof text, "-%d:%02d", HoursOf(-hours), MinutesOf(-hours));
        return text;
    }
    return Clock(HoursOf(hours), MinutesOf(hours));
}

}  // namespace

// Builds the controls and the grid but fills in no figures; these come from FormActivate.
TFuelPlanForm::TFuelPlanForm(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("FuelPlanForm");
    setWindowTitle("Fuel Plan");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    const auto label = [this](const char* name, bool right = true) {
        auto* control = new QLabel(this);
        control->setObjectName(name);
        if (right) control->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return control;
    };
    Unit = label("Unit");
    HOLDw = label("HOLDw"), HOLDt = label("HOLDt"), ALT1w = label("ALT1w"), ALT1t = label("ALT1t");
    ALT2w = label("ALT2w"), ALT2t = label("ALT2t"), TFw = label("TFw"), TFt = label("TFt");
    RRw = label("RRw"), RRt = label("RRt"), MINFUELw = label("MINFUELw"), MINFUELt = label("MINFUELt");
    XTRAw = label("XTRAw"), XTRAt = label("XTRAt"), FUELTOw = label("FUELTOw"), FUELTOt = label("FUELTOt");
    RRL = label("RRL", false);
    // Set once here; FormActivate and ClearValues leave this text as it is.
    RRL->setText("5%");
    Alt1 = label("Alt1", false), Alt1Dist = label("Alt1Dist", false), Alt2 = label("Alt2", false);
    Alt2Dist = label("Alt2Dist", false), Dest = label("Dest", false), DestDist = label("DestDist", false);
    UnitList = new QComboBox(this);
    UnitList->setObjectName("UnitList");
    // UnitListChange compares the selected text with these exact strings, so a changed spelling
    // here has to be changed there as well.
    UnitList->addItems({"Kg", "Lbs", "Liter", "US Gallon", "Imp Gallon"});
    ui::SetHint(UnitList, "Select Unit for the Fuel Figures");
    // Connected after the items are added, because filling an empty combo box selects its first
    // item and would already run the handler.
    ui::OnChange(UnitList, [this] { UnitListChange(); });
    Close = new QPushButton("Close", this);
    Close->setObjectName("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::close);

    // Created without a parent, since LayOutAboveCloseButton adds it to the dialog's own layout,
    // which then takes it over.
    auto* grid = new QGridLayout();
    grid->addWidget(UnitList, 0, 0);
    grid->addWidget(Unit, 0, 1);
    grid->addWidget(new QLabel("Time", this), 0, 2, Qt::AlignRight);
    // One entry per grid row below the heading. A null name or distance leaves that column of the
    // row empty.
    const struct {
        const char* caption;
        QLabel *weight, *time, *name, *distance;
    } rows[] = {{"Holding Fuel", HOLDw, HOLDt, nullptr, nullptr}, {"Alternate #1", ALT1w, ALT1t, Alt1, Alt1Dist},
                {"Alternate #2", ALT2w, ALT2t, Alt2, Alt2Dist},   {"Trip Fuel", TFw, TFt, Dest, DestDist},
                {"Route Reserve", RRw, RRt, RRL, nullptr},        {"Min. for T/O", MINFUELw, MINFUELt, nullptr, nullptr},
                {"Extra Fuel", XTRAw, XTRAt, nullptr, nullptr},   {"Fuel for T/O", FUELTOw, FUELTOt, nullptr, nullptr}};
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(r.caption, this), row, 0);
        grid->addWidget(r.weight, row, 1);
        grid->addWidget(r.time, row, 2);
        if (r.name) grid->addWidget(r.name, row, 3);
        if (r.distance) grid->addWidget(r.distance, row, 4);
        ++row;
    }
    forms::LayOutAboveCloseButton(this, grid, Close);
    resize(253, 274);
}

// Takes the colour again at each showing, so a changed main window colour is picked up. It does
// not refresh the figures.
void TFuelPlanForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
    UnitList->setFocus();
}

// Copies the results of the last calculation into the form's fields, sets the times, names and
// distances, and lets UnitListChange write the weights. An aircraft must be selected, and
// NavLogRows must still hold the main flight for the distances.
void TFuelPlanForm::FormActivate() {
    const TAircraft& aircraft = *main_.SelectedAircraft();
    FuelUnitIsKg = aircraft.GetFuelUnit() == "Kg";
    HoldingKg = aircraft.HoldFuel, Alt1Kg = aircraft.Alt1Fuel, Alt2Kg = aircraft.Alt2Fuel;
    TripKg = aircraft.TripFuel, ReserveKg = aircraft.RouteReserveFuel, MinimumKg = aircraft.TotalFuel;
    long double fuel = 0;
    // A fuel field that is empty or no number counts as 0, which makes the extra fuel the negative
    // of the minimum.
    if (!vcl::TryStrToFloat(main_.FieldText("Fuel"), fuel, vcl::FormatSettings())) fuel = 0;
    TakeOffKg = static_cast<double>(fuel);
    // Despite the field names, both figures are still in the aircraft's own unit here. ExtraFuel
    // keeps that unit because it is divided by the holding flow below; ExtraKg is the copy that
    // gets converted.
    ExtraFuel = TakeOffKg - MinimumKg;
    ExtraKg = ExtraFuel;
    if (!FuelUnitIsKg) {
        for (double* figure : {&HoldingKg, &Alt1Kg, &Alt2Kg, &TripKg, &ReserveKg, &TakeOffKg, &ExtraKg})
            *figure /= PoundsPerKg;
        // The minimum is added up from the converted parts and is not itself converted, so it
        // agrees with the five figures above it.
        MinimumKg = HoldingKg + Alt1Kg + Alt2Kg + TripKg + ReserveKg;
    }

    HOLDt->setText(ui::ToQString(Clock(aircraft.HoldHours, aircraft.HoldMinutes)));
    ALT1t->setText(ui::ToQString(Clock(aircraft.Alt1Hours, aircraft.Alt1Minutes)));
    ALT2t->setText(ui::ToQString(Clock(aircraft.Alt2Hours, aircraft.Alt2Minutes)));
    TFt->setText(ui::ToQString(Clock(aircraft.TripHours, aircraft.TripMinutes)));
    MINFUELt->setText(ui::ToQString(Clock(aircraft.TotalHours, aircraft.TotalMinutes)));
    // The extra fuel lasts as long as it holds at the holding flow; no flow, no time.
    const double extraHours = aircraft.GetHold() > 0 ? ExtraFuel / aircraft.GetHold() : 0;
    XTRAt->setText(ui::ToQString(Clock(extraHours)));
    // Minimum time plus extra time: with 30 extra at a holding flow of 60, half an hour is added
    // to a total of 2:30, giving " 3:00".
    FUELTOt->setText(ui::ToQString(Clock(extraHours + aircraft.TotalHours + aircraft.TotalMinutes / 60.0)));

    const std::string alt1 = main_.FieldText("Alt1"), alt2 = main_.FieldText("Alt2");
    // The name label opens the bracket and the distance label beside it closes it, so the pair
    // reads "(ESSA" and "80 NM)". Both stay blank when the field is empty.
    Alt1->setText(ui::ToQString(alt1.empty() ? "" : "(" + alt1));
    Alt2->setText(ui::ToQString(alt2.empty() ? "" : "(" + alt2));
    Dest->setText(ui::ToQString("(" + main_.FieldText("To")));
    const TRouteState& route = main_.CurrentRouteState();
    // NMa runs on through the whole log, so a leg's length is a difference of two rows: totals of
    // 300, 380 and 420 give a trip of 300, then 80 and 40. A row outside the log counts as 0.
    const auto distance = [&](int row) {
        return row >= 0 && row < static_cast<int>(route.NavLogRows.size()) ? std::trunc(route.NavLogRows[row].NMa) : 0.0;
    };
    const double trip = distance(route.LastTripRow), first = distance(route.LastAlt1Row),
                 second = distance(route.LastAlt2Row);
    DestDist->setText(ui::ToQString(Whole(trip) + " NM)"));
    Alt1Dist->setText(alt1.empty() ? QString() : ui::ToQString(Whole(first - trip) + " NM)"));
    Alt2Dist->setText(alt2.empty() ? QString() : ui::ToQString(Whole(second - first) + " NM)"));
    // Has to come last, as it shows the weights from the fields filled above in the unit already
    // selected.
    UnitListChange();
}

// Rewrites the weights from the stored kilograms, so switching units back and forth adds no
// rounding errors. The times do not depend on the unit and are left alone.
void TFuelPlanForm::UnitListChange() {
    const std::string unit = ui::FromQString(UnitList->currentText());
    const TAircraft* aircraft = main_.SelectedAircraft();
    // Fuel types other than "Jet-A1" use the avgas density, and so does the case of no selected
    // aircraft.
    const double density = main_.SettingNumber(aircraft && aircraft->GetFuelType() == "Jet-A1" ? "JetA1Density" : "AvgasDensity");
    QLabel* const parts[5] = {HOLDw, ALT1w, ALT2w, TFw, RRw};
    const double kilograms[5] = {HoldingKg, Alt1Kg, Alt2Kg, TripKg, ReserveKg};
    const auto show = [](QLabel* label, const std::string& text) { label->setText(ui::ToQString(text)); };
    if (unit == "Kg") {
        // Each figure is cut separately and the minimum is not the sum of the shown parts: five
        // parts of 10.7 show as 10 each, their total of 53.5 as 53.
        for (int i = 0; i < 5; ++i) show(parts[i], Whole(kilograms[i]));
        show(MINFUELw, Whole(MinimumKg));
        show(XTRAw, Whole(ExtraKg));
        show(FUELTOw, Whole(TakeOffKg));
    } else if (unit == "Lbs" || unit == "Liter") {
        // k is the kilograms in one shown unit, so dividing by it converts: 100 kg give 220.462
        // lbs, or 125 litres at a density of 0.8.
        const double k = unit == "Lbs" ? 1 / PoundsPerKg : density;
        double sum = 0, shownSum = 0;
        for (int i = 0; i < 5; ++i) {
            show(parts[i], Whole(Rounded(kilograms[i] / k)));
            sum += kilograms[i];
            shownSum += Rounded(kilograms[i] / k);
        }
        // Pounds total the kilograms before rounding; litres total the rounded parts.
        const double minimum = unit == "Lbs" ? Rounded(sum / k) : shownSum;
        const double extra = Rounded(ExtraKg / k);
        show(MINFUELw, Whole(minimum));
        show(XTRAw, Whole(extra));
        // Added from the two figures just shown, not converted from TakeOffKg, so that the column
        // adds up.
        show(FUELTOw, Whole(minimum + extra));
    } else if (unit == "US Gallon" || unit == "Imp Gallon") {
        // Kilograms per gallon: a density of 0.8 gives 3.02824 for the US gallon, and 100 kg show
        // as 33.0.
        const double k = density * (unit == "US Gallon" ? 3.7853 : 4.54597113);
        double shownSum = 0;
        const auto oneDecimal = [](double value) { return vcl::Format("%.01f", {value}); };
        for (int i = 0; i < 5; ++i) {
            const std::string text = oneDecimal(kilograms[i] / k);
            show(parts[i], text);
            // Reads the shown text back so that the total adds the rounded tenths. This needs the
            // text to use the decimal separator of these settings.
            shownSum += static_cast<double>(vcl::StrToFloat(text, vcl::FormatSettings()));
        }
        const std::string extra = oneDecimal(ExtraKg / k);
        show(MINFUELw, vcl::FloatToStr(shownSum));
        show(XTRAw, extra);
        show(FUELTOw, vcl::FloatToStr(shownSum + static_cast<double>(vcl::StrToFloat(extra, vcl::FormatSettings()))));
    } else {
        // An unknown or empty selection leaves the figures and the unit label as they were.
        return;
    }
    Unit->setText(ui::ToQString(unit));
}

// Blanks the labels but keeps the stored figures, so a later UnitListChange shows the weights
// again, while the times come back with FormActivate. Names and distances stay.
void TFuelPlanForm::ClearValues() {
    for (QLabel* label : {Unit, HOLDw, HOLDt, ALT1w, ALT1t, ALT2w, ALT2t, TFw, TFt, RRw, RRt, MINFUELw, MINFUELt, XTRAw,
                          XTRAt, FUELTOw, FUELTOt})
        label->clear();
}
