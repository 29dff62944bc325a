// The about window; see AboutForm.h.
#include "AboutForm.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppWindow.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "DateTimeText.h"
#include "Orvale.h"
#include "Services.h"

// Builds the about window and works out when the navigation data lapse. The constructor lays out
// the labels with their fixed texts; everything that can change is filled in by FormShow, which
// showEvent runs for every show event, so a window kept and shown again gets the current date and
// colour. The expiry functions take their dates as arguments and read neither the clock nor the
// main window.
vcl::TDateTime NavdataExpiry(vcl::TDateTime NavDate) { return NavDate + 28; }

// Both dates lose their time of day first. Data of day 45000 are still current at any hour of day
// 45028 and expired from the start of day 45029.
bool NavdataExpired(vcl::TDateTime NavDate, vcl::TDateTime Today) {
    return static_cast<long long>(NavDate) + 28 < static_cast<long long>(Today);
}

void ShowNavdataExpiry(QLabel* Label1, QLabel* NavDate, vcl::TDateTime DataDate, vcl::TDateTime Today) {
    const QString hint = ui::ToQString("Navdata last updated: " + vcl::DateToStr(DataDate, vcl::FormatSettings()));
    Label1->setToolTip(hint);
    NavDate->setToolTip(hint);
    NavDate->setText(ui::ToQString(vcl::DateToStr(NavdataExpiry(DataDate), vcl::FormatSettings())));
    const bool expired = NavdataExpired(DataDate, Today);
    Label1->setText(expired ? "Navdata expired:" : "Navdata expires:");
    NavDate->setStyleSheet(expired ? "color: red; font-weight: bold" : "font-weight: bold");
}

std::string VersionLine(const TExeVersion& Version) {
    // The major part brings its own point ("4."), so none is added after it.
    return Version.GetMajorVersion() + Version.GetMinorVersion() + "." + Version.GetRelease() + "." +
           Version.GetBuild();
}

TAboutBox::TAboutBox(QWidget* Owner, const TVersionTable* Table) : QDialog(Owner) {
    // Without a table, ExeVersion1 stays default-constructed and reads the program's own version
    // table.
    if (Table) ExeVersion1 = TExeVersion(*Table);
    setObjectName("AboutBox");
    auto* layout = new QVBoxLayout(this);
    ProgramIcon = new QLabel("ORVALE 4 PRO", this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProductName = new QLabel("ORVALE 4 PRO flight planner", this);
    Version = new QLabel(this);
    // The minimum altitudes of the sample data are made up where no public source exists.
    Comments = new QLabel(
        "Navigation data from public sources. MOCA and MORA values are synthetic and not for navigation.", this);
    Comments->setWordWrap(true);
    Label1 = new QLabel("Navdata expires:", this);
    NavDate = new QLabel(this);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    for (QWidget* widget : std::initializer_list<QWidget*>{ProgramIcon, ProductName, Version, Comments, Label1,
                                                           NavDate, OKButton})
        layout->addWidget(widget);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::FormShow() {
    const std::string version = VersionLine(ExeVersion1);
    Version->setText(ui::ToQString("Version " + version));
    ProgramIcon->setToolTip(ui::ToQString("Version " + version));
    setWindowTitle(ui::ToQString("About ORVALE Version " + version));
    // With no main window there is no data date, so the expiry labels keep the texts they had.
    if (MainForm) ShowNavdataExpiry(Label1, NavDate, MainForm->GetNavdataDate(), ui::Clock().NowLocal());
    TakeMainWindowColor(this);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}
