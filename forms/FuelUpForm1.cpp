// The fuel conversion dialog; see FuelUpForm1.h.
#include "FuelUpForm1.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "Services.h"
#include "SysUtils.h"

namespace {

// The order is a contract: the index is the track bar position, the place in the unit arrays of
// eventFilter and the position handed to UnitClick. The texts count too, because VolumeLabel shows
// them and VolumeChange passes that label's text to ConvertFuel as the unit name.
const char* const UnitCaptions[5] = {"Kg", "Lbs", "Liter", "US Gallon", "Imp Gallon"};

}  // namespace

// Only the two densities are filled in. They are read anew at each call, so a changed setting
// takes effect at the next conversion.
TPlannerSettings FuelSettings(const IMainWindow& main) {
    TPlannerSettings settings;
    settings.JetA1Density = main.SettingNumber("JetA1Density");
    settings.AvgasDensity = main.SettingNumber("AvgasDensity");
    return settings;
}

// Builds the controls without touching the aircraft, so the dialog can be created before one is
// selected. The unit texts stay empty until FormShow fills them.
TFuelUpForm::TFuelUpForm(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("FuelUpForm");
    setWindowTitle("Fuel Convert");
    Volume = new QLineEdit(this);
    Volume->setObjectName("Volume");
    ui::RestrictToCp1252(Volume);
    ui::SetHint(Volume, "Enter the value and it will be converted instantly.");
    const auto label = [this](const char* name, const char* caption, bool bold = false) {
        auto* control = new QLabel(caption, this);
        control->setObjectName(name);
        if (bold) {
            QFont font = control->font();
            font.setBold(true);
            control->setFont(font);
        }
        return control;
    };
    VolumeLabel = label("VolumeLabel", "");
    Weight = label("Weight", "0", true);
    WeightLabel = label("WeightLabel", "", true);
    Label1 = label("Label1", "");
    TrackBar1 = new QSlider(Qt::Vertical, this);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setRange(0, 4);
    // A vertical slider has its minimum at the bottom. Inverting it puts position 0, Kg, at the
    // top, level with the first label of the column beside it.
    TrackBar1->setInvertedAppearance(true);
    ui::SetHint(TrackBar1, "Select the unit to convert from.");
    Kg = label("Kg", UnitCaptions[0]);
    Lbs = label("Lbs", UnitCaptions[1]);
    Lit = label("Lit", UnitCaptions[2]);
    USG = label("USG", UnitCaptions[3]);
    ImpG = label("ImpG", UnitCaptions[4]);
    for (QLabel* unit : {Kg, Lbs, Lit, USG, ImpG}) {
        unit->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal, so mouse releases on the unit labels are caught in
        // eventFilter.
        unit->installEventFilter(this);
    }
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    // VolumeChange throws on text that is no number, which half-typed input such as a lone minus
    // sign can be. Qt does not support exceptions leaving a signal handler, hence the RunReported
    // wrapper.
    ui::OnChange(Volume, [this] { forms::RunReported([this] { VolumeChange(); }); });
    ui::OnChange(TrackBar1, [this] { forms::RunReported([this] { TrackBar1Change(); }); });

    auto* units = new QVBoxLayout();
    for (QLabel* unit : {Kg, Lbs, Lit, USG, ImpG}) units->addWidget(unit);
    auto* amounts = new QGridLayout();
    amounts->addWidget(Volume, 0, 0), amounts->addWidget(VolumeLabel, 0, 1);
    amounts->addWidget(Weight, 1, 0, Qt::AlignRight), amounts->addWidget(WeightLabel, 1, 1);
    amounts->addWidget(Label1, 2, 0, 1, 2);
    auto* top = new QHBoxLayout();
    top->addWidget(TrackBar1);
    top->addLayout(units);
    top->addLayout(amounts, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(278, 155);
}

TPlannerSettings TFuelUpForm::Settings() const { return FuelSettings(main_); }

void TFuelUpForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::RunReported([this] { FormShow(); });
}

// Finds the label by comparing pointers and consumes the release; everything else goes on to
// QDialog.
bool TFuelUpForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const QLabel* units[5] = {Kg, Lbs, Lit, USG, ImpG};
        for (int position = 0; position < 5; ++position)
            if (watched == units[position]) {
                forms::RunReported([&] { UnitClick(position); });
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

// Needs a selected aircraft, since the pointer is dereferenced unchecked. The steps are ordered so
// that both unit labels are set before the closing VolumeChange reads them.
void TFuelUpForm::FormShow() {
    forms::TakeOwnerColor(this);
    const TAircraft& aircraft = *main_.SelectedAircraft();
    // One litre expressed in kilograms is the density in kg per litre, which the title shows.
    const double density = ConvertFuel(aircraft.GetFuelType(), "Liter", "Kg", 1, Settings());
    const std::string planUnit = FuelPlanUnitList ? ui::FromQString(FuelPlanUnitList->currentText()) : std::string();
    VolumeLabel->setText(ui::ToQString(planUnit.empty() ? aircraft.GetFuelUnit() : planUnit));
    Label1->setText(ui::ToQString("Max " + vcl::IntToStr(aircraft.GetMaxFuel()) + " " + aircraft.GetFuelUnit()));
    for (int position = 0; position < 5; ++position)
        if (VolumeLabel->text() == UnitCaptions[position]) {
            // Without the blocker, moving the slider would run TrackBar1Change and convert while
            // WeightLabel still holds the unit from before this showing.
            const QSignalBlocker quiet(TrackBar1);
            TrackBar1->setValue(position);
        }
    WeightLabel->setText(ui::ToQString(aircraft.GetFuelUnit()));
    setWindowTitle(ui::ToQString("Fuel Convert - " + aircraft.GetFuelType() + " (" + vcl::FloatToStr(density) + " Kg/L)"));
    VolumeChange();
}

// The text is parsed before any control is touched, so a conversion error leaves result, colour
// and font unchanged.
void TFuelUpForm::VolumeChange() {
    const std::string text = ui::Text(Volume);
    // An emptied field counts as 0 and never reaches the parser, so clearing it is no error.
    const double amount = text.empty() ? 0 : static_cast<double>(vcl::StrToFloat(text, vcl::FormatSettings()));
    const TAircraft& aircraft = *main_.SelectedAircraft();
    const double result = ConvertFuel(aircraft.GetFuelType(), ui::FromQString(VolumeLabel->text()),
                                      ui::FromQString(WeightLabel->text()), amount, Settings());
    // Rounds halves up: 1234.5 becomes 1235 and 1234.4 becomes 1234. Zero, negative and NaN
    // results show "0".
    Weight->setText(result > 0 ? QString::number(static_cast<long long>(std::trunc(result + 0.5))) : QString("0"));
    // Compares the unrounded result, so with a maximum of 1000 a result of 1000.3 is marked
    // although it shows as 1000. Colour and bold are set in both cases, which clears the mark once
    // the amount drops.
    const bool over = aircraft.GetMaxFuel() < result;
    QPalette colours = Weight->palette();
    colours.setColor(QPalette::WindowText, over ? Qt::red : Qt::black);
    Weight->setPalette(colours);
    QFont font = Label1->font();
    font.setBold(over);
    Label1->setFont(font);
}

void TFuelUpForm::TrackBar1Change() {
    VolumeLabel->setText(UnitCaptions[TrackBar1->value()]);
    VolumeChange();
}

// The direct call covers a click on the position the slider already holds, where setValue changes
// nothing and so signals nothing.
void TFuelUpForm::UnitClick(int position) {
    TrackBar1->setValue(position);
    TrackBar1Change();
}
