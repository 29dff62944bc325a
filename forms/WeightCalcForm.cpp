// The weight summary view; see WeightCalcForm.h.
#include "WeightCalcForm.h"

#include <QGridLayout>

#include <cmath>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "RouteState.h"
#include "SysUtils.h"
#include "WeightLimits.h"

namespace {

// The whole part of a value, fraction cut off.
QString Whole(double value) { return QString::number(static_cast<long long>(std::trunc(value))); }

}  // namespace

// The labels, the button and the captions are created with the dialog as parent, so Qt deletes
// them with it.
TWeightForm::TWeightForm(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("WeightForm");
    setWindowTitle("Weight Calculation");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Makes one right-aligned value label, showing "0" until `FormActivate` fills it or
    // `ClearValues` empties it. The object name matches the member's name.
    const auto value = [this](const char* name) {
        auto* label = new QLabel("0", this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    Unit = value("Unit");
    BOW = value("BOW"), LOBW = value("LOBW"), ZFW = value("ZFW"), MZFW = value("MZFW"), DZFW = value("DZFW");
    FFTO = value("FFTO"), MFFTO = value("MFFTO"), DFFTO = value("DFFTO"), TOW = value("TOW"), MTOW = value("MTOW");
    DTOW = value("DTOW"), TF = value("TF"), LDGW = value("LDGW"), MLDGW = value("MLDGW"), DLDGW = value("DLDGW");
    UL = value("UL"), LimitFactor = value("LimitFactor");
    Close = new QPushButton("Close", this);
    Close->setObjectName("Close");
    // Closing only hides the dialog, as delete-on-close is not set; the labels keep their texts
    // and can be filled again.
    connect(Close, &QPushButton::clicked, this, &QDialog::close);

    auto* grid = new QGridLayout();
    grid->addWidget(Unit, 0, 1);
    grid->addWidget(new QLabel("Max", this), 0, 3);
    grid->addWidget(new QLabel("Diff", this), 0, 4);
    // A row with a null `max` has no limit to show. `max` and `diff` must be given together,
    // because the loop tests only `max` before it adds both.
    const struct {
        const char* caption;
        QLabel *value, *max, *diff;
    } rows[] = {{"Basic Operating Weight", BOW, nullptr, nullptr}, {"Load on Board", LOBW, nullptr, nullptr},
                {"Zero Fuel Weight", ZFW, MZFW, DZFW},            {"Fuel for Take Off", FFTO, MFFTO, DFFTO},
                {"Take Off Weight", TOW, MTOW, DTOW},             {"Trip Fuel", TF, nullptr, nullptr},
                {"Landing Weight", LDGW, MLDGW, DLDGW},           {"Underload --------->", UL, nullptr, nullptr},
                {"Limited by", LimitFactor, nullptr, nullptr}};
    // Grid row 0 holds the unit and the two headings, so the first caption goes to row 1 and "Zero
    // Fuel Weight", the third, to row 3.
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(r.caption, this), row, 0);
        grid->addWidget(r.value, row, 1);
        if (r.max) {
            grid->addWidget(new QLabel("(", this), row, 2);
            grid->addWidget(r.max, row, 3);
            grid->addWidget(r.diff, row, 4);
        }
        ++row;
    }
    forms::LayOutAboveCloseButton(this, grid, Close);
    resize(369, 274);
}

void TWeightForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
}

// The selected aircraft is dereferenced without a test, so one must be selected before this is
// called. Values are cut to whole numbers, not rounded.
void TWeightForm::FormActivate() {
    const TAircraft& aircraft = *main_.SelectedAircraft();
    const TFlightInput& inputs = main_.CurrentRouteState().FlightInput;
    Unit->setText(ui::ToQString(aircraft.GetWeightUnit()));
    BOW->setText(Whole(aircraft.GetBOW()));
    LOBW->setText(Whole(inputs.Load));
    ZFW->setText(Whole(inputs.ZFW));
    FFTO->setText(Whole(aircraft.ToWeightUnit(inputs.Fuel)));
    TOW->setText(Whole(inputs.TOW));
    LDGW->setText(Whole(inputs.LDGW));
    // Both weights are cut before subtracting so that the trip fuel agrees with the two figures on
    // view: 70000.2 and 65000.9 show as 70000 and 65000, and the trip fuel as 5000, where the
    // plain difference would show 4999.
    TF->setText(Whole(std::trunc(inputs.TOW) - std::trunc(inputs.LDGW)));
    UL->setText(Whole(inputs.LoadMargin));
    // Closes the bracket that the constructor put in the column to the left.
    MZFW->setText(Whole(aircraft.GetMaxZFW()) + ")");
    MFFTO->setText(Whole(aircraft.GetMaxFuel()) + ")");
    MTOW->setText(Whole(aircraft.GetMaxTOW()) + ")");
    MLDGW->setText(Whole(aircraft.GetMaxLDGW()) + ")");
    // The margins are cut before they are compared, so limits that differ by a fraction can tie:
    // 300.2 and 300.7 both count as 300, and `LimitingWeight` then names the earlier one. A
    // negative margin means the maximum is exceeded.
    const double zfwMargin = std::trunc(aircraft.GetMaxZFW() - inputs.ZFW);
    const double towMargin = std::trunc(aircraft.GetMaxTOW() - inputs.TOW);
    const double ldwMargin = std::trunc(aircraft.GetMaxLDGW() - inputs.LDGW);
    DZFW->setText(Whole(zfwMargin));
    DFFTO->setText(Whole(aircraft.GetMaxFuel() - inputs.Fuel));
    DTOW->setText(Whole(towMargin));
    DLDGW->setText(Whole(ldwMargin));
    // The smallest margin becomes the underload, so one exceeded limit makes it negative however
    // much room the others leave.
    const TLimitingWeight limit = LimitingWeight(zfwMargin, towMargin, ldwMargin);
    UL->setText(Whole(limit.Margin));
    LimitFactor->setText(ui::ToQString(limit.LimitedBy));
}

// Empties the texts instead of writing "0", which could pass for a result. A value label added to
// the form must be added to this list too; captions and opening brackets stay.
void TWeightForm::ClearValues() {
    for (QLabel* label : {Unit, BOW, LOBW, ZFW, MZFW, DZFW, FFTO, MFFTO, DFFTO, TOW, MTOW, DTOW, TF, LDGW, MLDGW, DLDGW,
                          UL, LimitFactor})
        label->clear();
}
