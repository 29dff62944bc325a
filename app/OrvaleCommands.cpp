// The main window's commands: one table of every command (where it appears, its caption,
// its shortcut and its handler) that builds the menus, the tool bar, the pop-up menus and the
// labels' clicks; the edit commands of the fields' pop-ups; the help requests and the
// window's help rule; and the settings, flight-computer and support commands.
//
// A shortcut belongs to one action only: Qt fires neither of two actions that share a key,
// so the table gives each key once.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <filesystem>

#include "AboutForm.h"
#include "Cp1252Text.h"
#include "FormSupport.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "QtServices.h"

namespace {

using Row = TMainForm::TCommandRow;

// The help contexts of the window's controls.
const std::pair<const char*, int> kHelpContexts[] = {
    {"From", 1},    {"Route", 2},    {"To", 3},      {"FL", 4},       {"FL1", 4},       {"FL2", 4},
    {"AppFL", 5},   {"AppFL1", 5},   {"AppFL2", 5},  {"AppTime", 6},  {"AppTime1", 6},  {"AppTime2", 6},
    {"Alt1", 7},    {"Alt2", 8},     {"Load", 9},    {"Fuel", 10},    {"UseWind", 11},  {"WD", 12},
    {"WV", 13},     {"XAlt1", 14},   {"XAlt2", 14},  {"XAlt3", 14},   {"XAlt4", 14},    {"XAlt5", 14},
    {"UseXDrate", 15}};

// The contexts whose pop-up becomes a whole help topic.
const int kTopicContexts[] = {500,  510,  520,  530,  540,  1000, 1011, 1020,  2000, 3000,
                              4000, 5000, 6000, 7020, 7030, 8000, 9000, 10000, 11000};

// Which pop-up menu each field carries.
const std::pair<const char*, const char*> kFieldPopups[] = {
    {"From", "PopupNavMenu"},   {"Route", "PopupNavMenu"},  {"To", "PopupNavMenu"},     {"Alt1", "PopupNavMenu"},
    {"Alt2", "PopupNavMenu"},   {"XAlt1", "PopupNavMenu"},  {"XAlt2", "PopupNavMenu"},  {"XAlt3", "PopupNavMenu"},
    {"XAlt4", "PopupNavMenu"},  {"XAlt5", "PopupNavMenu"},  {"FL", "PopupMenu1"},       {"FL1", "PopupMenu1"},
    {"FL2", "PopupMenu1"},      {"AppFL", "PopupMenu1"},    {"AppFL1", "PopupMenu1"},   {"AppFL2", "PopupMenu1"},
    {"AppTime", "PopupMenu1"},  {"AppTime1", "PopupMenu1"}, {"AppTime2", "PopupMenu1"}, {"Load", "LoadMenu"},
    {"Fuel", "FuelMenu"},       {"WD", "WindsMenu"},        {"WV", "WindsMenu"},        {"UseWind", "WhatsThisMenu"},
    {"FormCaption", "FormMenu"}, {"FormLabel", "FormMenu"},
    {"FuelCaption", "FuelMenu"}, {"FuelUnit", "FuelMenu"}, {"AircraftCaption", "AircraftMenu"},
    {"AircraftName", "AircraftMenu"}, {"AircraftMake", "AircraftMenu"}, {"AircraftRemark", "AircraftMenu"}};

// The edit items of the two field menus, which PopupNavMenuPopup and PopupMenu1Popup enable.
const char* const kPasteItems[] = {"Paste1", "Paste2"};
// The items ending in 1 are rows of PopupNavMenu and those ending in 2 rows of PopupMenu1. A name
// listed in these arrays needs a row in CommandTable, because EditCommandsEnabled uses the action
// it gets from Command without testing it.
const char* const kSelectAllItems[] = {"SelectAll1", "SelectAll2"};
// These act on selected text, so they need more than a filled field: with "ESSA" in the field and
// nothing marked, Select All is enabled while all six of these are disabled.
const char* const kSelectionItems[] = {"Cut1", "Copy1", "Delete1", "Cut2", "Copy2", "Delete2"};

// A label's clicks run a command.
class LabelClicks : public QObject {
public:
    // The window is passed twice in BuildCommands: as the object the handlers are called on, and
    // as the Qt parent that deletes this filter. The filter therefore does not outlive the window
    // it refers to.
    LabelClicks(TMainForm& window, QObject* parent) : QObject(parent), window_(window) {}
    // Registers one handler per widget and kind of click; a second call for the same widget and
    // kind replaces the first. The handler is a member function of the main window, kept as a
    // pointer and called on `window_` when the click arrives.
    void Add(QWidget* label, bool doubleClick, void (TMainForm::*handler)()) {
        (doubleClick ? doubles_ : singles_)[label] = handler;
        // Only real labels get the hand. The Load and Fuel fields are registered here too, for
        // their double clicks, and keep the text cursor of an edit field.
        if (qobject_cast<QLabel*>(label)) label->setCursor(Qt::PointingHandCursor);
        // Without the filter the widget would handle its mouse events itself and eventFilter would
        // not see them, since a plain QLabel has no clicked signal to connect to.
        label->installEventFilter(this);
    }

protected:
    // Sees the events of each registered widget before the widget does. A release is looked up
    // among the single-click handlers and a double click among the double-click handlers, so a
    // double click on Fuel finds its handler while a plain release there finds none and goes on to
    // the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool single = event->type() == QEvent::MouseButtonRelease;
        const bool twice = event->type() == QEvent::MouseButtonDblClick;
        if (single || twice) {
            auto& handlers = single ? singles_ : doubles_;
            const auto found = handlers.find(watched);
            if (found != handlers.end()) {
                // The handler is copied into the lambda, so the call does not depend on the map
                // entry. RunReported stands between the command and Qt because an exception must
                // not travel out through Qt's event delivery.
                forms::RunReported([this, handler = found->second] { (window_.*handler)(); });
                // True ends the delivery: the widget does not get the event as well. For the Load
                // and Fuel fields this means a double click runs the command instead of marking
                // the word under the mouse.
                return true;
            }
        }
        // Everything without a handler, paint and key events included, has to reach the widget
        // unchanged, so the result of the base class, which filters nothing out, is returned.
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm& window_;
    // Keyed by QObject because that is what eventFilter is given. The widgets are compared by
    // address only and are not owned here.
    std::map<QObject*, void (TMainForm::*)()> singles_, doubles_;
};

}  // namespace

// The order of the rows is the order on screen: a menu appears at the place of its first row, and
// its items follow in row order. Quorvik and Properties stand between Aircraft and Maintenance on
// the menu bar for that reason. Place decides how a row is used: an empty one is an item on the
// menu bar itself, and the label places make no action at all.
const std::vector<TMainForm::TCommandRow>& TMainForm::CommandTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers may hold pointers to the rows' handlers.
    static const std::vector<Row> rows = {
        // Flightplan menu
        {"&Flightplan", "New1", "&New", "Shift+F5", &TMainForm::New1Click},
        {"&Flightplan", "Open1", "&Open", "Shift+F2", &TMainForm::OpenFlightPlanBtnClick},
        {"&Flightplan", "Save1", "&Save", "Shift+F3", &TMainForm::SaveFlightPlanBtnClick},
        {"&Flightplan", "Saveas1", "Save &as...", "", &TMainForm::Saveas1Click},
        {"&Flightplan", "ClearFuelLoad1", "Clear Fuel && &Load", "F5", &TMainForm::ClearFuelLoad1Click},
        {"&Flightplan", "Calculate1", "&Calculate", "F10", &TMainForm::CalculateBtnClick},
        {"&Flightplan", "CleanUp1", "Clean&up", "Shift+F10", &TMainForm::CleanUpBtnClick},
        {"&Flightplan", "SelectForm1", "Selec&t Form", "Ctrl+Shift+F2", &TMainForm::SelectForm1Click},
        {"&Flightplan", "EditForms1", "&Edit Form", "Ctrl+Shift+F3", &TMainForm::EditForms1Click},
        {"&Flightplan", "PrintPreview1", "P&rint Preview", "Shift+F4", &TMainForm::PreviewBtnClick},
        {"&Flightplan", "SelectWeatherForm1", "Select Weather For&m", "Ctrl+Shift+F5", &TMainForm::SelectWeatherForm1Click},
        {"&Flightplan", "EditWeatherForrm1", "Edit Weat&her Form", "Ctrl+Shift+F6", &TMainForm::EditWeatherForrm1Click},
        {"&Flightplan", "WeatherPreview1", "&Weather Preview", "Ctrl+Shift+F4", &TMainForm::WeatherBtnClick},
        {"&Flightplan", "Print1", "&Print", "F4", &TMainForm::PrintnowBtnClick},
        {"&Flightplan", "ATSdata1", "ATS Flightplan", "Ctrl+Shift+F7", &TMainForm::ATCBtnClick},
        {"&Flightplan", "Exit1", "E&xit", "", &TMainForm::Exit1Click},
        // Navpoint menu
        {"&Navpoint", "SelectNavpoint1", "&Select", "F2", &TMainForm::SelectNavpoint1Click},
        {"&Navpoint", "MakeNavpoint1", "&Make", "F3", &TMainForm::MakeNavpoint1Click},
        // Aircraft menu ("&Load" shares Ctrl+Shift+F2 with "Selec&t Form", which has the key)
        {"&Aircraft", "SelectAircraft1", "Sele&ct", "Ctrl+F2", &TMainForm::SelectAircraftBtnClick},
        {"&Aircraft", "Edit1", "&Edit", "", &TMainForm::EditAircraftBtnClick},
        {"&Aircraft", "Saveas2", "&Save as...", "", &TMainForm::Saveas2Click},
        {"&Aircraft", "Export1", "E&xport to ACFT file", "", &TMainForm::Export1Click},
        {"&Aircraft", "Recreateindex2", "Recreate in&dex", "", &TMainForm::Recreateindex2Click},
        {"&Aircraft", "New2", "&Make", "Ctrl+F3", &TMainForm::New2Click},
        {"&Aircraft", "FromACFTfile1", "&Import from ACFT file", "", &TMainForm::FromACFTfile1Click},
        {"&Aircraft", "LoadAircraft1", "&Load", "", &TMainForm::LoadTheAircraftClick},
        {"&Aircraft", "ViewFuelPlan1", "View &Fuel Plan", "F8", &TMainForm::ViewFuelPlan1Click},
        {"&Aircraft", "ViewWeightCalculation1", "View &Weight Calculation", "F7", &TMainForm::ViewWeightCalculation1Click},
        // Items on the menu bar itself
        {"", "Quorvik1", "Quorvik", "F6", &TMainForm::Quorvik1Click},
        {"", "Properties1", "&Properties", "", &TMainForm::Properties1Click},
        // Maintenance menu
        {"Maintenance", "RepareDatabases1", "R&epare Databases", "", &TMainForm::RepareDatabases1Click},
        {"Maintenance", "CompactDatabases1", "&Compact Databases", "", &TMainForm::CompactDatabases1Click},
        {"Maintenance", "Backup1", "&Backup Databases", "", &TMainForm::Backup1Click},
        {"Maintenance", "Restore1", "&Restore Databases", "", &TMainForm::Restore1Click},
        {"Maintenance", "CompleteBackup1", "C&omplete Backup", "", &TMainForm::CompleteBackup1Click},
        // Google Earth menu
        {"Google Earth", "ToKMLfile3D1", "Export to KML file ", "F11", &TMainForm::ToKMLfile3D1Click},
        {"Google Earth", "ExporttoKMLfileflightonly1", "Export to KML file (flight only)", "",
         &TMainForm::ExporttoKMLfileflightonly1Click},
        {"Google Earth", "ShowinGoogleEarth1", "Show in Google Earth", "F12", &TMainForm::ShowinGoogleEarth1Click},
        {"Google Earth", "ShowinGoogleEarthflightonly1", "Show in Google Earth (flight only)", "",
         &TMainForm::ShowinGoogleEarthflightonly1Click},
        // Help menu
        {"&Help", "Contents1", "&Contents", "", &TMainForm::Contents1Click},
        {"&Help", "CheckforUpdate1", "Check for &Update", "", &TMainForm::CheckforUpdate1Click},
        {"&Help", "RunUpdater1", "&Run Updater", "", &TMainForm::RunUpdater1Click},
        {"&Help", "SupportontheNet1", "&Support on the Internet", "", &TMainForm::SupportontheNet1Click},
        {"&Help", "About1", "&About", "", &TMainForm::About1Click},
        // Tool bar, by hint
        {"ToolBar", "NewBtn", "New Flight Plan", "", &TMainForm::New1Click},
        {"ToolBar", "OpenFlightPlanBtn", "Open Flight Plan", "", &TMainForm::OpenFlightPlanBtnClick},
        {"ToolBar", "SaveFlightPlanBtn", "Save Flight Plan", "", &TMainForm::SaveFlightPlanBtnClick},
        {"ToolBar", "SelectAircraftBtn", "Select Aircraft", "", &TMainForm::SelectAircraftBtnClick},
        {"ToolBar", "EditAircraftBtn", "Edit Aircraft Data", "", &TMainForm::EditAircraftBtnClick},
        {"ToolBar", "FuelUpAcftBtn", "Fuel up the aircraft", "", &TMainForm::FuelConvert1Click},
        {"ToolBar", "LoadAcftBtn", "Load the aircraft", "", &TMainForm::LoadTheAircraftClick},
        {"ToolBar", "SelectNavpointBtn", "Find Navpoint", "", &TMainForm::SelectNavpoint1Click},
        {"ToolBar", "MakeNavpointBtn", "Make Navpoint", "", &TMainForm::MakeNavpoint1Click},
        {"ToolBar", "CalculateBtn", "Calculate Flight Plan", "", &TMainForm::CalculateBtnClick},
        {"ToolBar", "CleanUpBtn", "Cleanup Flightplan Data", "", &TMainForm::CleanUpBtnClick},
        {"ToolBar", "ViewFuelPlan2", "View Fuel Plan", "", &TMainForm::ViewFuelPlan1Click},
        {"ToolBar", "ViewWeightCalculation2", "View Weight Calculation", "", &TMainForm::ViewWeightCalculation1Click},
        {"ToolBar", "PreviewBtn", "Preview Flightplan", "", &TMainForm::PreviewBtnClick},
        {"ToolBar", "WeatherBtn", "Preview Weather", "", &TMainForm::WeatherBtnClick},
        {"ToolBar", "PrintnowBtn", "Print Flightplan", "", &TMainForm::PrintnowBtnClick},
        {"ToolBar", "ATCBtn", "Edit ATS flightplan", "", &TMainForm::ATCBtnClick},
        {"ToolBar", "QuorvikBtn", "Quorvik", "", &TMainForm::Quorvik1Click},
        {"ToolBar", "AboutBtn", "Show information about ORVALE", "", &TMainForm::About1Click},
        {"ToolBar", "HelpBtn", "Help", "", &TMainForm::HelpBtnClick},
        // Navigation-point menu
        {"PopupNavMenu", "WhatsThis1", "&What's This?", "", &TMainForm::WhatsThis1Click},
        {"PopupNavMenu", "SelectNavpoint2", "&Select Navpoint", "", &TMainForm::SelectNavpoint1Click},
        {"PopupNavMenu", "MakeNavpoint2", "&Make Navpoint", "", &TMainForm::MakeNavpoint1Click},
        {"PopupNavMenu", "Cut1", "C&ut", "", &TMainForm::Cut1Click},
        {"PopupNavMenu", "Copy1", "&Copy", "", &TMainForm::Copy1Click},
        {"PopupNavMenu", "Paste1", "&Paste", "", &TMainForm::Paste1Click},
        {"PopupNavMenu", "Delete1", "&Delete", "", &TMainForm::Delete1Click},
        {"PopupNavMenu", "SelectAll1", "Select &All", "", &TMainForm::SelectAll1Click},
        // Number menu
        {"PopupMenu1", "WhatsThis2", "&What's This?", "", &TMainForm::WhatsThis1Click},
        {"PopupMenu1", "Cut2", "C&ut", "", &TMainForm::Cut1Click},
        {"PopupMenu1", "Copy2", "&Copy", "", &TMainForm::Copy1Click},
        {"PopupMenu1", "Paste2", "&Paste", "", &TMainForm::Paste1Click},
        {"PopupMenu1", "Delete2", "&Delete", "", &TMainForm::Delete1Click},
        {"PopupMenu1", "SelectAll2", "Select &All", "", &TMainForm::SelectAll1Click},
        // Load, winds, what's-this and fuel menus
        {"LoadMenu", "WhatsThis3", "&What's This?", "", &TMainForm::WhatsThis1Click},
        {"LoadMenu", "LoadtheAircraft1", "&Load the Aircraft", "", &TMainForm::LoadTheAircraftClick},
        {"LoadMenu", "Clear2", "Clear", "", &TMainForm::Clear2Click},
        {"WindsMenu", "WhatsThis4", "&What's This?", "", &TMainForm::WhatsThis1Click},
        {"WindsMenu", "MultiWind", "Set &Multiple Winds", "", &TMainForm::MultiWindClick},
        {"WhatsThisMenu", "WhatsThis5", "&What's This?", "", &TMainForm::WhatsThis1Click},
        {"FuelMenu", "WhatsThis6", "&What's This?", "", &TMainForm::WhatsThis1Click},
        {"FuelMenu", "None1", "Weight &Unit", "", &TMainForm::None1Click},
        {"FuelMenu", "Liter1", "&Liter", "", &TMainForm::Liter1Click},
        {"FuelMenu", "USGallon1", "&US Gallon", "", &TMainForm::USGallon1Click},
        {"FuelMenu", "ImpGallon1", "&Imp Gallon", "", &TMainForm::ImpGallon1Click},
        {"FuelMenu", "SetasDefault1", "&Set As Default", "", &TMainForm::SetasDefault1Click},
        {"FuelMenu", "FuelConvert1", "&Fuel Convert", "", &TMainForm::FuelConvert1Click},
        {"FuelMenu", "Clear1", "&Clear", "", &TMainForm::Clear1Click},
        // Aircraft menu on the aircraft labels
        {"AircraftMenu", "SelectAircraft2", "&Select Aircraft", "", &TMainForm::SelectAircraftBtnClick},
        {"AircraftMenu", "EditAircraft1", "&Edit Aircraft", "", &TMainForm::EditAircraftBtnClick},
        // Form menu
        {"FormMenu", "SelectForm2", "&Select Form", "", &TMainForm::SelectForm1Click},
        {"FormMenu", "EditForm2", "&Edit Form", "", &TMainForm::EditForms1Click},
        {"FormMenu", "NewForm1", "&New Form", "", &TMainForm::NewForm1Click},
        {"FormMenu", "SelectWeatherForm2", "Select &Weather Form", "", &TMainForm::SelectWeatherForm1Click},
        {"FormMenu", "EditWeatherForm2", "Edit We&ather Forrm", "", &TMainForm::EditWeatherForrm1Click},
        // Labels
        {"Label", "FormCaption", "FormCaption", "", &TMainForm::SelectForm1Click},
        {"LabelDblClick", "FormLabel", "FormLabel", "", &TMainForm::SelectForm1Click},
        {"Label", "IFR_VFR", "IFR_VFR", "", &TMainForm::IFR_VFRClick},
        {"Label", "AircraftCaption", "AircraftCaption", "", &TMainForm::SelectAircraftBtnClick},
        {"LabelDblClick", "AircraftName", "AircraftName", "", &TMainForm::SelectAircraftBtnClick},
        {"Label", "LoadCaption", "LoadCaption", "", &TMainForm::LoadTheAircraftClick},
        {"Label", "LoadUnit", "LoadUnit", "", &TMainForm::LoadTheAircraftClick},
        {"LabelDblClick", "Load", "Load", "", &TMainForm::LoadTheAircraftClick},
        {"Label", "FuelCaption", "FuelCaption", "", &TMainForm::FuelConvert1Click},
        {"Label", "FuelUnit", "FuelUnit", "", &TMainForm::FuelConvert1Click},
        {"LabelDblClick", "Fuel", "Fuel", "", &TMainForm::FuelConvert1Click},
        // The field labels select a navigation point for their field
        {"Label", "Label1", "Label1", "", &TMainForm::Label1Click},
        {"Label", "Label2", "Label2", "", &TMainForm::Label2Click},
        {"Label", "Label3", "Label3", "", &TMainForm::Label3Click},
        {"Label", "Label10", "Label10", "", &TMainForm::Label10Click},
        {"Label", "Label11", "Label11", "", &TMainForm::Label11Click},
        {"Label", "Label21", "Label21", "", &TMainForm::Label21Click},
        {"Label", "Label22", "Label22", "", &TMainForm::Label22Click},
        {"Label", "Label23", "Label23", "", &TMainForm::Label23Click},
        {"Label", "Label24", "Label24", "", &TMainForm::Label24Click},
        {"Label", "Label25", "Label25", "", &TMainForm::Label25Click},
    };
    return rows;
}

// Walks the table once to create the actions and sort them into bars and menus, then attaches the
// pop-ups to the fields. The widgets must exist and carry their object names before this runs,
// because labels and fields are found by name and a missing one is passed over silently. It is
// meant to run once: a second run would connect the handlers again, and each command would then
// run twice.
void TMainForm::BuildCommands() {
    auto* toolBar = addToolBar("ToolBar1");
    toolBar->setObjectName("ToolBar1");
    toolBar->setMovable(false);
    // Needed only while the rows are sorted, as the menu bar owns these menus. The pop-ups go into
    // the member `popups_` instead, because PopupMenu looks them up later.
    std::map<std::string, QMenu*> menus;
    auto* clicks = new LabelClicks(*this, this);
    for (const Row& row : CommandTable()) {
        const std::string place = row.Place;
        if (place == "Label" || place == "LabelDblClick") {
            // In a label row the caption is not a text to show but the object name of the widget.
            // "Load" and "Fuel" are edit fields, which is why the search is for a QWidget and not
            // for a QLabel.
            if (auto* label = findChild<QWidget*>(row.Caption)) clicks->Add(label, place == "LabelDblClick", row.Handler);
            continue;
        }
        // Row names have to be unique among the rows that make actions. A repeated name would
        // reuse the action found here, overwrite its text and connect a second handler, so that
        // one trigger would run both. That is why the same command carries a different name in
        // each place, such as New1 in the menu and NewBtn on the tool bar.
        QAction* action = Command(row.Name);
        if (!action) {
            action = new QAction(this);
            action->setObjectName(row.Name);
            commands_[row.Name] = action;
        }
        action->setText(ui::ToQString(row.Caption));
        // An empty string means the row has no key. Rows that repeat a command elsewhere leave it
        // empty: New1 holds Shift+F5, and NewBtn, with the same handler, has none.
        if (*row.Shortcut) action->setShortcut(QKeySequence(row.Shortcut));
        // An error the command does not catch is shown as the application shows it.
        connect(action, &QAction::triggered, this,
                [this, handler = row.Handler] { forms::RunReported([this, handler] { (this->*handler)(); }); });
        if (place == "ToolBar") {
            // For the tool bar the caption column holds the hint, so the same text serves as the
            // action's text and as its tool tip.
            action->setToolTip(ui::ToQString(row.Caption));
            toolBar->addAction(action);
        } else if (place.empty()) {
            // The action goes straight onto the bar, without a menu under it, so a click on it
            // runs the command at once.
            menuBar()->addAction(action);
        } else if (place.rfind("&", 0) == 0 || place == "Maintenance" || place == "Google Earth") {
            // Reached by a place that starts with an ampersand or is one of the two names tested
            // above. A new menu for the bar with a plain name must be added to that test, or its
            // rows would end up in a pop-up that nothing opens.
            QMenu*& menu = menus[place];
            // The lookup above creates an empty entry for a new place, and since `menu` is a
            // reference, the assignment fills that entry. The next row of the same place then
            // finds the menu and only adds to it.
            if (!menu) menu = menuBar()->addMenu(ui::ToQString(place));
            menu->addAction(action);
        } else {
            // The remaining places are pop-ups, and Place is the very name that the field list and
            // PopupMenu use to find them. The two spellings must agree, or the field gets no
            // pop-up.
            QMenu*& menu = popups_[place];
            if (!menu) {
                menu = new QMenu(this);
                menu->setObjectName(ui::ToQString(place));
            }
            menu->addAction(action);
        }
        // Shortcuts of items that live only in pop-ups work in the whole window too.
        addAction(action);
    }
    // The fields open their pop-ups, the two field menus first deciding their edit items.
    for (const auto& [field, menuName] : kFieldPopups) {
        auto* widget = findChild<QWidget*>(field);
        QMenu* menu = PopupMenu(menuName);
        // A field that is not on the window, or a menu that got no row, leaves only this pair
        // without a pop-up; the loop goes on with the others.
        if (!widget || !menu) continue;
        // With the default policy an edit field would show Qt's own edit menu and the signal
        // connected below would not be emitted.
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        const std::string name = menuName;
        connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, menu, name](const QPoint& at) {
            // The edit commands and What's This act on the window's focus widget, not on the
            // widget that was clicked. Without this step a right click on To while From has the
            // focus would cut from or explain From.
            widget->setFocus();
            // Has to happen before the menu is shown, because exec returns only after the menu has
            // closed, too late to change its items. The other pop-ups have no edit items and need
            // no preparation.
            if (name == "PopupNavMenu") PopupNavMenuPopup();
            if (name == "PopupMenu1") PopupMenu1Popup();
            menu->exec(widget->mapToGlobal(at));
        });
    }
}

// Gives null for a name that has no menu. The search uses find because indexing the map would
// insert an empty entry for an unknown name and is not possible in a const method.
QMenu* TMainForm::PopupMenu(const std::string& Name) const {
    const auto found = popups_.find(Name);
    return found == popups_.end() ? nullptr : found->second;
}

// ---- the edit commands ----

namespace {

// Asks the window, not the application, for the focus: the window remembers its focus child even
// while a pop-up menu is open. The result is null when that child is no edit field, such as the
// UseWind check box, or when there is none, so callers have to test it.
QLineEdit* ActiveEdit(QWidget& window) { return qobject_cast<QLineEdit*>(window.focusWidget()); }

}  // namespace

// Sets the items of both field menus together from the focused field and the clipboard. The states
// are a snapshot taken as a menu opens and are not updated when the selection or the clipboard
// changes later, which is why the edit handlers test for a field and a selection again themselves.
// BuildCommands must have run before.
void TMainForm::EditCommandsEnabled() {
    QLineEdit* edit = ActiveEdit(*this);
    const bool hasText = edit && !edit->text().isEmpty();
    const bool selection = edit && edit->hasSelectedText();
    const bool clipboard = ui::Clipboard().HasText();
    // Paste depends on the clipboard alone; whether an edit field has the focus is decided in
    // Paste1Click, which does nothing without one.
    for (const char* name : kPasteItems) Command(name)->setEnabled(clipboard);
    for (const char* name : kSelectAllItems) Command(name)->setEnabled(hasText);
    for (const char* name : kSelectionItems) Command(name)->setEnabled(selection);
}

void TMainForm::PopupNavMenuPopup() { EditCommandsEnabled(); }

void TMainForm::PopupMenu1Popup() { EditCommandsEnabled(); }

void TMainForm::Cut1Click() {
    if (QLineEdit* edit = ActiveEdit(*this); edit && edit->hasSelectedText()) {
        // The text must reach the clipboard before the deletion, since deleting also ends the
        // selection it is read from.
        ui::Clipboard().SetText(ui::FromQString(edit->selectedText()));
        edit->del();
    }
}

// Copying without a selection leaves the clipboard as it is, so an earlier copy is not replaced by
// an empty text.
void TMainForm::Copy1Click() {
    if (QLineEdit* edit = ActiveEdit(*this); edit && edit->hasSelectedText())
        ui::Clipboard().SetText(ui::FromQString(edit->selectedText()));
}

void TMainForm::Paste1Click() {
    // QLineEdit's insert replaces a selection if there is one and otherwise writes at the cursor.
    // It also applies the field's validator and maximum length, which setting the text as a whole
    // would handle differently.
    if (QLineEdit* edit = ActiveEdit(*this)) edit->insert(ui::ToQString(ui::Clipboard().Text()));
}

void TMainForm::Delete1Click() {
    // The test for a selection matters here: without one, del removes the character to the right
    // of the cursor, so the command would eat into the field.
    if (QLineEdit* edit = ActiveEdit(*this); edit && edit->hasSelectedText()) edit->del();
}

void TMainForm::SelectAll1Click() {
    if (QLineEdit* edit = ActiveEdit(*this)) edit->selectAll();
}

// ---- help ----

int TMainForm::HelpContextOf(const std::string& Name) {
    // The names are compared exactly, upper and lower case included. Several fields may share a
    // context: FL, FL1 and FL2 all give 4. Since 0 stands for no help, no control may be given 0
    // as its context.
    for (const auto& [name, context] : kHelpContexts)
        if (Name == name) return context;
    return 0;
}

// Decides how a help request is shown without showing it. The return value tells the caller
// whether to carry out the original command itself. A pop-up request for 7020 gives Topic and
// false, one for 2 gives Popup and false, while 7010 and requests other than pop-ups give None and
// hand CallHelp back unchanged.
bool TMainForm::OrvaleWinHelp(THelpCommand Command, int Data, bool CallHelp, THelpAction& Action) {
    // Set before the first return, because HelpRequest passes in a variable without a value and
    // reads it whatever the result.
    Action = THelpAction::None;
    if (Command != THelpCommand::ContextPopup || Data == 7010) return CallHelp;
    for (const int topic : kTopicContexts)
        if (Data == topic) {
            Action = THelpAction::Topic;
            return false;
        }
    Action = THelpAction::Popup;
    return false;
}

// First makes sure the help page exists, then lets OrvaleWinHelp choose. Either the action it
// names is carried out or the switch below runs, not both. What's This on Alt2 arrives as 8,
// becomes Popup and ends at the callHelp test; a Context request for 500 passes through unchanged
// and is opened as a topic by the switch.
void TMainForm::HelpRequest(THelpCommand Command, int Data) {
    // The contents page is looked up as page 0 whatever number came with the request; the other
    // commands use their context number as the page.
    const int page = Command == THelpCommand::Contents ? 0 : Data;
    const std::string path = ui::HelpPage(ui::Services().ProgramFolder, page);
    // The overload with an error code does not throw, so a folder that cannot be read counts as a
    // missing page and ends in the message below.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        ui::ShowError("Error!", path + " not found!");
        return;
    }
    THelpAction action;
    const bool callHelp = OrvaleWinHelp(Command, Data, true, action);
    if (action == THelpAction::Topic) ui::Help().Topic(Data);
    if (action == THelpAction::Popup) ui::Help().Popup(Data);
    if (!callHelp) return;
    switch (Command) {
        case THelpCommand::Contents: ui::Help().Contents(); break;
        case THelpCommand::Context: ui::Help().Topic(Data); break;
        case THelpCommand::ContextPopup: ui::Help().Popup(Data); break;
    }
}

void TMainForm::Contents1Click() { HelpRequest(THelpCommand::Contents, 0); }

void TMainForm::HelpBtnClick() { Contents1Click(); }

// Works from the object name of the focus widget, which the pop-up handler has just set to the
// field that was right-clicked. With F1 it is the field the user is in. A widget outside the help
// table gives 0 and the command does nothing, without a message.
void TMainForm::WhatsThis1Click() {
    QWidget* active = focusWidget();
    const int context = active ? HelpContextOf(active->objectName().toStdString()) : 0;
    if (context) HelpRequest(THelpCommand::ContextPopup, context);
}

// F1 is handled here and not as a shortcut; the command table gives that key to no action, which
// would otherwise take it before the window saw it.
void TMainForm::FormKeyUp(int Key) {
    if (Key == Qt::Key_F1) WhatsThis1Click();
}

// The window gets the releases its focused child does not accept. The event is passed on to the
// base class even after F1, so Qt's normal handling still takes place.
void TMainForm::keyReleaseEvent(QKeyEvent* event) {
    FormKeyUp(event->key());
    QMainWindow::keyReleaseEvent(event);
}

// ---- other commands ----

void TMainForm::IFR_VFRClick() { IFR_VFR->setText(IFR_VFR->text() == "IFR" ? "VFR" : "IFR"); }

// The command state is refreshed after the dialog has closed, as the settings may have changed in
// it, and also when there is no form to show.
void TMainForm::Properties1Click() {
    if (PropertiesForm) ui::Modal().ShowModal(*PropertiesForm);
    UpdateCommandState();
}

void TMainForm::Quorvik1Click() {
    // The program's name is joined on directly, so ProgramFolder has to end with a path separator.
    const std::string folder = ui::Services().ProgramFolder;
    std::error_code error;
    // The flight computer is the program "Quorvik" beside this one.
    if (!std::filesystem::is_regular_file(folder + "Quorvik", error)) {
        ui::ShowError("Error!", folder + "Quorvik not found!");
        return;
    }
    ui::Programs().Start(folder + "Quorvik.exe");
}

// Without the form the command does nothing. It changes nothing in the plan, so unlike
// Properties1Click it does not refresh the command state.
void TMainForm::About1Click() {
    if (AboutBox) ui::Modal().ShowModal(*AboutBox);
}

void TMainForm::SupportontheNet1Click() { ui::Shell().Open("https://orvale.example/dovavevireruz.htm"); }
