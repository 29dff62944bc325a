// The main window's navigation-point commands: Select Navpoint shows the finder, which puts
// the chosen point into the field that has the focus; Make Navpoint opens the point editor on
// a new row of Nav2000; a click on a field's label gives that field the focus and opens the
// finder filtered for it (airports for the airport fields, every other type for Route).
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "DataBases.h"
#include "EditNav.h"
#include "FindNav.h"
#include "Orvale.h"
#include "Prepare.h"
#include "Services.h"

namespace {

// The finder's type filter for a field's label: 0 airports only, 4 every type but airports.
constexpr int kAirports = 0;
constexpr int kAllButAirports = 4;

}  // namespace

void TMainForm::SelectNavpoint1Click() {
    // The progress window of a label's filtering goes before the finder comes up.
    if (PrepareForm != nullptr) {
        try {
            PrepareForm->hide();
        } catch (...) {
        }
    }
    if (FindNavForm != nullptr) ui::Modal().ShowModal(*FindNavForm);
}

void TMainForm::MakeNavpoint1Click() {
    if (DataModule1 == nullptr) return;
    TEditNavForm editor(this, *this);
    DataModule1->Nav->Insert();
    editor.setWindowTitle("Make Navpoint");
    ui::Modal().ShowModal(editor);
    // Closed without OK or Cancel (Escape, the title bar): the new row is not left pending.
    if (DataModule1->Nav->State() == vcl::dsInsert) DataModule1->Nav->Cancel();
}

void TMainForm::SelectNavpointFor(QLineEdit* Field, int Filter) {
    if (focusWidget() != Field) Field->setFocus();
    TPrepareForm progress(this);
    progress.Label1->setText("Filtering the database");
    progress.show();
    progress.Bevel1->show();
    progress.repaint();
    if (FindNavForm != nullptr) FindNavForm->TrackBar1->setValue(Filter);
    // The finder's own filtering shows a progress window of its own, which takes the place
    // of this one as `PrepareForm` and gives it up when done; this one goes away here.
    progress.hide();
    SelectNavpoint1Click();
}

void TMainForm::Label1Click() { SelectNavpointFor(From, kAirports); }
void TMainForm::Label2Click() { SelectNavpointFor(Route, kAllButAirports); }
void TMainForm::Label3Click() { SelectNavpointFor(To, kAirports); }
void TMainForm::Label10Click() { SelectNavpointFor(Alt1, kAirports); }
void TMainForm::Label11Click() { SelectNavpointFor(Alt2, kAirports); }
void TMainForm::Label21Click() { SelectNavpointFor(XAlt1, kAirports); }
void TMainForm::Label22Click() { SelectNavpointFor(XAlt2, kAirports); }
void TMainForm::Label23Click() { SelectNavpointFor(XAlt3, kAirports); }
void TMainForm::Label24Click() { SelectNavpointFor(XAlt4, kAirports); }
void TMainForm::Label25Click() { SelectNavpointFor(XAlt5, kAirports); }
