// The splash and the initial settings; see Splash.h.
#include "Splash.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <filesystem>

#include "AboutForm.h"
#include "AppWindow.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "Services.h"

// Builds the two start dialogs and carries out their buttons. Both constructors only create
// widgets and tie clicks to the Click methods; the contents that depend on the program's state
// arrive in FormShow, which neither constructor calls. The splash works on the globals MainForm
// and DataModule1 and passes its outcome on through the dialog result and the main window's state.
// The initial settings keep the choice in their own widgets until OK copies it into the properties
// dialog and runs that dialog's own OK handler.
TSplashScreen::TSplashScreen(QWidget* Owner) : QDialog(Owner) {
    setObjectName("SplashScreen");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(547, 382);
    auto* layout = new QVBoxLayout(this);
    Image1 = new QLabel("ORVALE 4 PRO", this);
    Image1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events go through eventFilter, which calls
    // Image1Click.
    Image1->installEventFilter(this);
    Label2 = new QLabel("Version", this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet("color: green; font-weight: bold");
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* expiry = new QHBoxLayout;
    Label1 = new QLabel("Navdata expires:", this);
    NavDate = new QLabel(this);
    NavDate->setStyleSheet("font-weight: bold");
    expiry->addWidget(Label1);
    expiry->addWidget(NavDate);
    expiry->addStretch();
    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton("Accept!", this);
    Button1->setDefault(true);
    Button2 = new QPushButton("Decline", this);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addWidget(Image1);
    layout->addWidget(Label2);
    layout->addWidget(RichEdit1);
    layout->addLayout(expiry);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// The order matters: an unreadable licence throws before anything else is filled in, and without a
// main window the method ends after the colour, leaving NavDate blank and the database untouched.
void TSplashScreen::FormShow() {
    const std::string license = ui::Services().ProgramFolder + "License.txt";
    QFile file(ui::ToQString(license));
    if (!file.open(QIODevice::ReadOnly)) throw vcl::EFOpenError("Cannot open file \"" + license + "\".");
    RichEdit1->setPlainText(QString::fromUtf8(file.readAll()));
    if (MainForm && MainForm->AboutBox)
        Label2->setText(ui::ToQString("ORVALE 4 PRO Version " + VersionLine(MainForm->AboutBox->ExeVersion1)));
    TakeMainWindowColor(this);
    if (!MainForm) return;
    // GetNavdataDate runs outside the try below, so a date it cannot convert leaves FormShow
    // before the version code is stored or an update is looked for.
    ShowNavdataExpiry(Label1, NavDate, MainForm->GetNavdataDate(), ui::Clock().NowLocal());
    // A failure to store the version code costs only a message; the two update steps after the
    // handler still run.
    try {
        vcl::TDataSet& row = *DataModule1->Properties;
        row.First();
        row.Edit();
        row.FieldByName("ExtendedVersion")->SetAsString(MainForm->GetVersionCode());
        row.Post();
    } catch (const std::exception&) {
        // When the failure came after Edit, for example in Post, Cancel drops the half-changed
        // row, so the shared dataset does not stay in edit mode.
        if (DataModule1->Properties->State() == vcl::dsEdit) DataModule1->Properties->Cancel();
        ui::ShowMessage("Failed to write Extended Version info to database!");
    }
    MainForm->CheckUpdaterUpgrade();
    MainForm->CheckforUpdate1Click();
}

void TSplashScreen::Button1Click() {
    if (MainForm) MainForm->setVisible(true);
    accept();
}

void TSplashScreen::Button2Click() {
    if (MainForm) MainForm->close();
    reject();
}

void TSplashScreen::Image1Click() { ui::Shell().Open(kMakersSite); }

// Acts on the release of any mouse button over the picture. The event is not consumed: the base
// class still decides what is returned.
bool TSplashScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) Image1Click();
    return QDialog::eventFilter(watched, event);
}

// Settings is kept as a reference, so the properties dialog must outlive this window. The radio
// buttons share one parent, so Qt switches one off when the other is checked.
TInitialSettings::TInitialSettings(QWidget* Owner, TPropertiesForm& Settings) : QDialog(Owner), settings_(Settings) {
    setObjectName("InitialSettings");
    setWindowTitle("Initial settings");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel("Will you be using ORVALE 4 PRO mainly for VFR or IFR flight planning?", this);
    question->setStyleSheet("color: green; font-weight: bold");
    auto* explanation = new QLabel(
        "This will set some default values that you can change in the Properties dialog later. This is just to make "
        "it easier for you to get started.",
        this);
    explanation->setWordWrap(true);
    VFRRB = new QRadioButton("VFR", this);
    VFRRB->setChecked(true);
    IFRRB = new QRadioButton("IFR", this);
    IFRRB->setToolTip("All settings can easily be changed later in the Properties dialog.");
    auto* select = new QLabel("Select a default aircraft", this);
    select->setStyleSheet("color: green; font-weight: bold");
    Aircraft = new QPushButton(this);
    Aircraft->setToolTip("Click this button to select an Aircraft");
    auto* note = new QLabel(
        "The included aircraft carry generic data. Adapt them to your own aircraft before you plan real flights.", this);
    note->setWordWrap(true);
    BitBtn1 = new QPushButton("OK", this);
    for (QWidget* widget : std::initializer_list<QWidget*>{question, explanation, VFRRB, IFRRB, select, Aircraft, note,
                                                           BitBtn1})
        layout->addWidget(widget);
    connect(Aircraft, &QPushButton::clicked, this, [this] { AircraftClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

// The exists call with an error code reports a missing or unreachable guide as false instead of
// throwing, so the window comes up without it.
void TInitialSettings::FormShow() {
    TakeMainWindowColor(this);
    Aircraft->setText(ui::ToQString(ui::Text(settings_.Aircraft)));
    const std::string guide = ui::Services().ProgramFolder + "GettingStarted.pdf";
    std::error_code error;
    if (std::filesystem::exists(guide, error)) ui::Shell().Open(guide);
}

// A pick changes only the button's text, and a cancelled one leaves it alone. BitBtn1Click reads
// the name back from that text, so it must stay the bare aircraft name.
void TInitialSettings::AircraftClick() {
    if (!MainForm) return;
    if (const std::optional<std::string> name = MainForm->PickAircraft(this)) Aircraft->setText(ui::ToQString(*name));
}

// For IFR this sets HoldTime "45", RR "5", RRonTripOnly on and VFRCB off; for VFR it sets "45",
// "0", off and on. OKBtnClick must come last of the settings calls because it takes over what the
// widgets hold at that moment.
void TInitialSettings::BitBtn1Click() {
    const bool ifr = IFRRB->isChecked();
    settings_.VFRCB->setChecked(!ifr);
    ui::SetText(settings_.HoldTime, "45");
    ui::SetText(settings_.RR, ifr ? "5" : "0");
    settings_.RRonTripOnly->setChecked(ifr);
    ui::SetText(settings_.Aircraft, ui::FromQString(Aircraft->text()));
    settings_.OKBtnClick();
    accept();
}
