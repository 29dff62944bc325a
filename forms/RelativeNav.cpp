// The relative navigation point; see RelativeNav.h.
#include "RelativeNav.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

// An angle brought into the range above 0 and up to 360.
double CourseInRange(double degrees) {
    while (degrees <= 0) degrees += 360;
    while (degrees > 360) degrees -= 360;
    // North comes out as 360, never as 0. An input of -10 gives 350 and 725 gives 5.
    return degrees;
}

}  // namespace

// Only builds and connects the controls. The caller must set SourcePoint and SourceCountry before
// Create or Save is used, because the proposal is computed from them.
TRelativeNavForm::TRelativeNavForm(QWidget* Owner, IMainWindow& Main) : QDialog(Owner), main_(Main) {
    setObjectName("RelativeNavForm");
    setWindowTitle("Relative Navpoint");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    QFont bold = font();
    bold.setBold(true);
    Code = new QLabel(this);
    Code->setObjectName("Code");
    Name = new QLabel(this);
    Name->setObjectName("Name");
    for (QLabel* label : {Code, Name}) label->setFont(bold);

    auto* grid = new QGridLayout;
    int row = 0;
    // The control is passed by reference so that the lambda can set the form's member. The shared
    // row counter makes the order of the calls below the order on screen.
    auto edit = [&](QLineEdit*& control, const char* name, const char* caption, bool upper, const char* hint) {
        control = new QLineEdit(this);
        control->setObjectName(name);
        ui::RestrictToCp1252(control, upper);
        if (hint) ui::SetHint(control, hint);
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    edit(Radial, "Radial", "Radial", false, "Enter radial from navpoint");
    edit(Distance, "Distance", "Distance", false, "Enter distance from navpoint");
    edit(NewCountry, "NewCountry", "Country", false, nullptr);
    edit(NewCode, "NewCode", "Code", true, "Change the code as desired");
    edit(NewName, "NewName", "Name", true, "Change the name as desired");
    edit(NewVariation, "NewVariation", "Variation", true, "Magnetic variation of new navpoint");
    edit(NewElevation, "NewElevation", "Elevation", true, "Elevation of new navpoint");
    edit(NewLat, "NewLat", "Latitude", true, nullptr);
    edit(NewLon, "NewLon", "Longitude", true, nullptr);
    // The position can only come from the computed point, so it is shown but not typed. The other
    // proposed values remain open to editing.
    NewLat->setReadOnly(true);
    NewLon->setReadOnly(true);

    BitBtn1 = new QPushButton("Create", this);
    // Enter pressed in an entry field proposes the point instead of saving it.
    BitBtn1->setDefault(true);
    ui::SetHint(BitBtn1, "Click here to create the new navpoint");
    BitBtn2 = new QPushButton("Save", this);
    ui::SetHint(BitBtn2, "Click here to save the newly created navpoint");
    BitBtn3 = new QPushButton("Cancel", this);
    BitBtn4 = new QPushButton("Help", this);
    // Create parses typed numbers and Save also writes to the table, so both can throw and run
    // inside RunReported.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { forms::RunReported([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { forms::RunReported([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    auto* source = new QHBoxLayout;
    source->addWidget(Code);
    source->addWidget(Name);
    source->addStretch();
    layout->addLayout(source);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

// Clearing the flag at each showing makes Save compute a fresh proposal until Create has run in
// this showing.
void TRelativeNavForm::FormShow() {
    created_ = false;
    forms::TakeOwnerColor(this);
}

void TRelativeNavForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Each run overwrites the code, name, variation and country, including changes the user made to
// them. The elevation is not part of the proposal and stays as typed.
void TRelativeNavForm::BitBtn1Click() {
    // Both numbers are parsed before any field is written. With a variation of 5, radial 90 gives
    // a true course of 85, and radial 3 gives -2, which is brought to 358.
    const double radial = static_cast<double>(vcl::StrToFloat(ui::Text(Radial)));
    const double distance = static_cast<double>(vcl::StrToFloat(ui::Text(Distance)));
    // The radial is magnetic; the course flown is true (variation west positive).
    const double trueCourse = CourseInRange(radial - SourcePoint.GetVariation());
    const Navpoint point = Navpoint::MakeRelative(SourcePoint, trueCourse, distance);
    ui::SetText(NewCode, point.GetCode());
    ui::SetText(NewName, point.GetName());
    ui::SetText(NewLat, point.GetLatitudeText());
    ui::SetText(NewLon, point.GetLongitudeText());
    ui::SetText(NewVariation, point.GetVariationText());
    ui::SetText(NewCountry, SourceCountry);
    // Set last, so a run that throws does not count as a proposal.
    created_ = true;
}

void TRelativeNavForm::BitBtn2Click() {
    // An existing proposal is not recomputed, which keeps the user's edits to it. When it has to
    // be made first, a parse error leaves before Insert and no row is begun.
    if (!created_) BitBtn1Click();
    TACRTable& nav = main_.Table("Nav");
    nav.Insert();
    try {
        const std::pair<const char*, QLineEdit*> fields[] = {
            {"Country", NewCountry}, {"Code", NewCode},         {"Name", NewName},          {"Latitude", NewLat},
            {"Longitude", NewLon},   {"Variation", NewVariation}, {"Elevation", NewElevation}};
        // Stores the texts as they now stand in the entries, not the values of the computed point.
        for (const auto& [field, edit] : fields) nav.FieldByName(field)->SetAsString(ui::Text(edit));
        nav.Post();
    } catch (...) {
        // Cancel is called only while the table is still out of browse state, that is, while the
        // row is pending. Rethrowing skips done, so the dialog stays open with the entries intact.
        if (nav.State() != vcl::dsBrowse) nav.Cancel();
        throw;
    }
    done(ui::mrOk);
}

void TRelativeNavForm::BitBtn4Click() { ui::Help().Topic(9000); }
