// The flight-plan document of the main window: which edits make the plan changed or
// uncalculated, New, and the clearing of Load and Fuel.
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>

#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "Orvale.h"
#include "SysUtils.h"

namespace {

// The Route field's enter and exit events, which a line edit has no signals for.
class TRouteFocusEvents : public QObject {
public:
    explicit TRouteFocusEvents(TMainForm& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) forms::RunReported([this] { form_.RouteEnter(); });
        if (event->type() == QEvent::FocusOut) forms::RunReported([this] { form_.RouteExit(); });
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm& form_;
};

}  // namespace

void TMainForm::ConnectPlanCommands() {
    CreateAircraftControls();
    for (QLineEdit* field : {From, To, Alt1, Alt2, FL, FL1, FL2, AppFL, AppFL1, AppFL2, AppTime, AppTime1, AppTime2,
                             XAlt1, XAlt2, XAlt3, XAlt4, XAlt5})
        ui::OnChange(field, [this] { Change(); });
    ui::OnChange(Route, [this] { RouteChange(); });
    Route->installEventFilter(new TRouteFocusEvents(*this));
    for (QLineEdit* field : {Load, Fuel, WD, WV}) ui::OnChange(field, [this] { LoadChange(); });
    ui::OnClick(UseWind, [this] { UseWindClick(); });
}

void TMainForm::Change() {
    PlanChanged = true;
    Calculated = false;
    RouteState.PointWindsSet = false;
    UpdateCommandState();
}

void TMainForm::RouteEnter() { RouteTextOnEnter = ui::Text(Route); }

void TMainForm::RouteChange() {
    // Typing the text back to what it was on entry leaves the plan as it was.
    if (ui::Text(Route) == RouteTextOnEnter) return;
    Change();
}

void TMainForm::LoadChange() {
    int fuel = 0;
    if (!vcl::TryStrToInt(ui::Text(Fuel), fuel)) fuel = 0;
    const bool overMaximum = CurrentAircraft != nullptr && fuel > CurrentAircraft->GetMaxFuel();
    QPalette palette = Fuel->palette();
    palette.setColor(QPalette::Text, overMaximum ? Qt::red : Qt::black);
    Fuel->setPalette(palette);
    Calculated = false;
    UpdateCommandState();
}

void TMainForm::ClearFuelLoad1Click() {
    ui::SetText(Load, "");
    ui::SetText(Fuel, "");
}

void TMainForm::Clear1Click() { ui::SetText(Fuel, ""); }

void TMainForm::Clear2Click() { ui::SetText(Load, ""); }
