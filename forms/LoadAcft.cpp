// The load dialog; see LoadAcft.h.
#include "LoadAcft.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "Services.h"
#include "SysUtils.h"

// Reads an optional sign and the digits after it, and ignores the rest: "86 kg" gives 86, "-5"
// gives -5 and "12.7" gives 12. A leading space stops the scan at once and gives 0. Half-typed
// entries therefore count as 0 instead of raising an error.
int LeadingWholeNumber(const std::string& text) {
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    int value = 0;
    // When end equals digits no digit was found, which includes a lone sign.
    if (end == digits || !vcl::TryStrToInt(text.substr(0, end), value)) return 0;
    return value;
}

namespace {

// A whole number as decimal text, exact within the 64-bit range.
std::string WholeText(long double value) {
    // The limit lies just below 2^63, about 9.223e18, because casting a larger value to a 64-bit
    // integer is undefined. Larger totals are formatted as floating point.
    if (std::fabs(value) < 9.2e18L) return vcl::IntToStr(static_cast<std::int64_t>(value));
    return vcl::Format("%.0f", {value});
}

// Each hint tells what the next click will do, so StandardHint belongs to the state in which the
// standard weight is in force.
const char* const StandardHint = "Click to disable standard weight";
const char* const WeightHint = "Click to enable standard weight";

QLabel* NewLabel(QWidget* parent, const char* name, const char* caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

// The weights and unit given here are only initial captions; FormActivate replaces them from the
// settings at each showing.
TLoadAircraftForm::TLoadAircraftForm(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("LoadAircraftForm");
    setWindowTitle("Load the Aircraft");
    const auto count = [this](const char* name, const char* hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        ui::RestrictToCp1252(edit);
        ui::SetHint(edit, hint);
        // All five entries share one handler that recomputes the whole total. It reads every entry
        // and weight label, so no entry's text may be changed in this constructor before all of
        // them exist.
        ui::OnChange(edit, [this] { ManChange(); });
        return edit;
    };
    Man = count("Man", "Standard weight of male passengers");
    Woman = count("Woman", "Standard weight of female passengers");
    Children = count("Children", "Standard weight of children");
    Infants = count("Infants", "Standard weight of infants");
    Baggage = count("Baggage", "Standard weight of baggage. Click the X to disable standard weight");
    ManWeight = NewLabel(this, "ManWeight", "86");
    WomanWeight = NewLabel(this, "WomanWeight", "68");
    ChildWeight = NewLabel(this, "ChildWeight", "35");
    InfantWeight = NewLabel(this, "InfantWeight", "10");
    BaggageWeight = NewLabel(this, "BaggageWeight", "11");
    // This caption is also the state of the baggage mode: "X" means the entry is multiplied by the
    // standard weight, and any other text means the entry is itself a weight.
    StdBag = NewLabel(this, "StdBag", "X");
    Label5 = NewLabel(this, "Label5", "Baggage");
    Unit = NewLabel(this, "Unit", "Kg");
    TotalLoad = NewLabel(this, "TotalLoad", "0");
    QFont bold = TotalLoad->font();
    bold.setBold(true);
    TotalLoad->setFont(bold);
    ui::SetHint(TotalLoad, "Total weight of all of the above");
    // The three labels of the baggage row act as one switch, which eventFilter passes to
    // StdBagClick.
    for (QLabel* toggle : {Label5, StdBag, BaggageWeight}) {
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->installEventFilter(this);
        ui::SetHint(toggle, StandardHint);
    }
    BitBtn2 = new QPushButton("OK", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn1 = new QPushButton("Cancel", this);
    BitBtn1->setObjectName("BitBtn1");
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });

    auto* grid = new QGridLayout();
    const struct {
        const char* caption;
        QLineEdit* edit;
        QLabel* x;
        QLabel* weight;
    } rows[] = {{"Male", Man, NewLabel(this, "Label6", "X"), ManWeight},
                {"Female", Woman, NewLabel(this, "Label7", "X"), WomanWeight},
                {"Children", Children, NewLabel(this, "Label8", "X"), ChildWeight},
                {"Infants", Infants, NewLabel(this, "Label9", "X"), InfantWeight},
                {nullptr, Baggage, StdBag, BaggageWeight}};
    int row = 0;
    for (const auto& r : rows) {
        // The baggage row has no caption of its own because Label5, a click target, takes that
        // place.
        grid->addWidget(r.caption ? new QLabel(r.caption, this) : Label5, row, 0);
        grid->addWidget(r.edit, row, 1);
        grid->addWidget(r.x, row, 2);
        grid->addWidget(r.weight, row, 3);
        ++row;
    }
    grid->addWidget(Unit, 0, 4);
    // After the loop row is one past the last entry, so the total lands below the baggage.
    grid->addWidget(new QLabel("TOTAL", this), row, 0);
    grid->addWidget(TotalLoad, row, 3);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void TLoadAircraftForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
    FormActivate();
}

bool TLoadAircraftForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && (watched == Label5 || watched == StdBag || watched == BaggageWeight)) {
        StdBagClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Label changes do not trigger the entries' handler, so the total has to be recomputed here once
// the new weights are in place.
void TLoadAircraftForm::FormActivate() {
    const std::pair<QLabel*, const char*> weights[] = {{ManWeight, "Man"},       {WomanWeight, "Woman"},
                                                       {ChildWeight, "Child"},   {InfantWeight, "Infant"},
                                                       {BaggageWeight, "Baggage"}, {Unit, "UnitCB"}};
    for (const auto& [label, setting] : weights) label->setText(ui::ToQString(main_.SettingText(setting)));
    ManChange();
}

// With 2 men at 86, 1 woman at 68 and 1 child at 35 the sum is 275. A baggage entry of 3 adds 33
// at a standard weight of 11, giving 308, but adds just 3 when it is a weight, giving 278. The sum
// is kept in total_ so that BitBtn2Click converts the number and not its text.
void TLoadAircraftForm::ManChange() {
    const auto number = [](const QLineEdit* edit) { return static_cast<long double>(LeadingWholeNumber(ui::Text(edit))); };
    const auto weight = [](const QLabel* label) {
        return static_cast<long double>(LeadingWholeNumber(ui::FromQString(label->text())));
    };
    // In extended precision: the products of two whole numbers cannot overflow.
    total_ = number(Man) * weight(ManWeight) + number(Woman) * weight(WomanWeight) +
             number(Children) * weight(ChildWeight) + number(Infants) * weight(InfantWeight);
    total_ += StdBag->text() == "X" ? number(Baggage) * weight(BaggageWeight) : number(Baggage);
    TotalLoad->setText(ui::ToQString(WholeText(total_)));
}

// Here standard is the mode being switched to, not the present one. In weight mode StdBag shows
// the unit in place of the "X", and the standard weight is hidden because it plays no part.
void TLoadAircraftForm::StdBagClick() {
    const bool standard = StdBag->text() != "X";
    StdBag->setText(standard ? "X" : Unit->text());
    BaggageWeight->setVisible(standard);
    for (QLabel* toggle : {StdBag, BaggageWeight, Label5}) ui::SetHint(toggle, standard ? StandardHint : WeightHint);
    // The entry stays but its meaning changes: at a standard weight of 11, an entry of 30 goes
    // from 330 to 30.
    ManChange();
}

// With equal units the displayed total is written unchanged. Otherwise the dialog's own unit
// selects the factor, and the aircraft's unit is taken to be the other of the two.
void TLoadAircraftForm::BitBtn2Click() {
    const TAircraft* aircraft = main_.SelectedAircraft();
    const std::string loadUnit = aircraft ? aircraft->GetWeightUnit() : std::string();
    const std::string unit = ui::FromQString(Unit->text());
    if (aircraft == nullptr) {
        // Nothing to convert into: the dialog is shown only for a selected aircraft.
    } else if (loadUnit == unit) {
        main_.SetFieldText("Load", ui::FromQString(TotalLoad->text()));
    } else if (unit == "Kg") {
        // Adding 0.5 and cutting rounds to the nearest whole: 308 Kg gives 679.02 and is written
        // as 679.
        main_.SetFieldText("Load", WholeText(std::trunc(total_ * 2.2046L + 0.5L)));
    } else if (unit == "Lbs") {
        // The factor is the reciprocal of 2.2046, so both directions agree: 200 Lbs gives 90.72
        // and is written as 91.
        main_.SetFieldText("Load", WholeText(std::trunc(total_ * 0.4535970244035199L + 0.5L)));
    }
    done(ui::mrOk);
}
