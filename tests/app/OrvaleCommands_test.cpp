// The main window's command table and what it builds: the menu rows as designed, one action
// per key, the field menus' edit items, the help rule and its requests, and the commands of
// the menu bar itself.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "AppTestSupport.h"
#include "Orvale.h"
#include "ScriptedServices.h"

namespace {

namespace fs = std::filesystem;
using Help = scripted::TScriptedHelp;

// Checks the main window's command table against literal expectations, then drives the actions
// built from it. Lookups by row name need no window; the other tests build a fixture with a
// database folder, scripted services over that folder, and the form. A test first queues the
// dialog or message it expects on the services, then triggers a command or calls its handler, and
// finally compares what the services recorded or what the widgets show. The members stand in
// dependency order: the services take the folder's path, and the form is destroyed before both.
struct TCommandFixture {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    TMainForm main;

    TCommandFixture() {
        main.FormCreate();
        // Runs after FormCreate, so the form is created while the folder has no help pages yet.
        // Without copy options fs::copy takes the files directly inside the directory and leaves
        // out subdirectories. The pages land in the test's own folder, so a test can delete one
        // without touching the source tree.
        fs::copy(std::string(TEST_SOURCE_DIR) + "/../../app/help", folder.File("help"));
    }
};

// Searches the table from the top and returns the first row with this name, or nullptr when there
// is none. The pointer leads into the table itself, so it relies on CommandTable handing out rows
// that outlive the call.
const TMainForm::TCommandRow* RowOf(const std::string& name) {
    for (const TMainForm::TCommandRow& row : TMainForm::CommandTable())
        if (name == row.Name) return &row;
    return nullptr;
}

// Looks each expected row up by name, so neither the table's order nor rows missing from this list
// are checked here. The list goes beyond one menu: it also holds pop-up items, tool buttons and
// the clickable labels.
TEST(Commands, TheFlightplanMenuRowsAreTheDesignsForTheCommandsBuiltSoFar) {
    struct Expected {
        const char* name;
        const char* caption;
        const char* shortcut;
        void (TMainForm::*handler)();
    };
    // Captions are compared character by character, so the ampersands, the dots and the blank at
    // the end of "Export to KML file " all count. An empty shortcut means the row has no key.
    // Several names may share a handler: SelectNavpoint1, SelectNavpoint2 and SelectNavpointBtn
    // all run SelectNavpoint1Click.
    const Expected rows[] = {
        {"New1", "&New", "Shift+F5", &TMainForm::New1Click},
        {"Open1", "&Open", "Shift+F2", &TMainForm::OpenFlightPlanBtnClick},
        {"Save1", "&Save", "Shift+F3", &TMainForm::SaveFlightPlanBtnClick},
        {"Saveas1", "Save &as...", "", &TMainForm::Saveas1Click},
        {"ClearFuelLoad1", "Clear Fuel && &Load", "F5", &TMainForm::ClearFuelLoad1Click},
        {"Calculate1", "&Calculate", "F10", &TMainForm::CalculateBtnClick},
        {"CleanUp1", "Clean&up", "Shift+F10", &TMainForm::CleanUpBtnClick},
        {"RepareDatabases1", "R&epare Databases", "", &TMainForm::RepareDatabases1Click},
        {"CompactDatabases1", "&Compact Databases", "", &TMainForm::CompactDatabases1Click},
        {"Backup1", "&Backup Databases", "", &TMainForm::Backup1Click},
        {"Restore1", "&Restore Databases", "", &TMainForm::Restore1Click},
        {"CompleteBackup1", "C&omplete Backup", "", &TMainForm::CompleteBackup1Click},
        {"ToKMLfile3D1", "Export to KML file ", "F11", &TMainForm::ToKMLfile3D1Click},
        {"ExporttoKMLfileflightonly1", "Export to KML file (flight only)", "",
         &TMainForm::ExporttoKMLfileflightonly1Click},
        {"ShowinGoogleEarth1", "Show in Google Earth", "F12", &TMainForm::ShowinGoogleEarth1Click},
        {"ShowinGoogleEarthflightonly1", "Show in Google Earth (flight only)", "",
         &TMainForm::ShowinGoogleEarthflightonly1Click},
        {"CheckforUpdate1", "Check for &Update", "", &TMainForm::CheckforUpdate1Click},
        {"RunUpdater1", "&Run Updater", "", &TMainForm::RunUpdater1Click},
        {"MultiWind", "Set &Multiple Winds", "", &TMainForm::MultiWindClick},
        {"SelectForm1", "Selec&t Form", "Ctrl+Shift+F2", &TMainForm::SelectForm1Click},
        {"EditForms1", "&Edit Form", "Ctrl+Shift+F3", &TMainForm::EditForms1Click},
        {"PrintPreview1", "P&rint Preview", "Shift+F4", &TMainForm::PreviewBtnClick},
        {"SelectWeatherForm1", "Select Weather For&m", "Ctrl+Shift+F5", &TMainForm::SelectWeatherForm1Click},
        {"EditWeatherForrm1", "Edit Weat&her Form", "Ctrl+Shift+F6", &TMainForm::EditWeatherForrm1Click},
        {"WeatherPreview1", "&Weather Preview", "Ctrl+Shift+F4", &TMainForm::WeatherBtnClick},
        {"Print1", "&Print", "F4", &TMainForm::PrintnowBtnClick},
        {"ATSdata1", "ATS Flightplan", "Ctrl+Shift+F7", &TMainForm::ATCBtnClick},
        {"Exit1", "E&xit", "", &TMainForm::Exit1Click},
        {"Contents1", "&Contents", "", &TMainForm::Contents1Click},
        {"SupportontheNet1", "&Support on the Internet", "", &TMainForm::SupportontheNet1Click},
        {"Properties1", "&Properties", "", &TMainForm::Properties1Click},
        {"Quorvik1", "Quorvik", "F6", &TMainForm::Quorvik1Click},
        {"SelectNavpoint1", "&Select", "F2", &TMainForm::SelectNavpoint1Click},
        {"MakeNavpoint1", "&Make", "F3", &TMainForm::MakeNavpoint1Click},
        {"SelectNavpoint2", "&Select Navpoint", "", &TMainForm::SelectNavpoint1Click},
        {"MakeNavpoint2", "&Make Navpoint", "", &TMainForm::MakeNavpoint1Click},
        {"About1", "&About", "", &TMainForm::About1Click},
        {"SelectNavpointBtn", "Find Navpoint", "", &TMainForm::SelectNavpoint1Click},
        {"MakeNavpointBtn", "Make Navpoint", "", &TMainForm::MakeNavpoint1Click},
        {"AboutBtn", "Show information about ORVALE", "", &TMainForm::About1Click},
        {"Label1", "Label1", "", &TMainForm::Label1Click},
        {"Label2", "Label2", "", &TMainForm::Label2Click},
        {"Label3", "Label3", "", &TMainForm::Label3Click},
        {"Label10", "Label10", "", &TMainForm::Label10Click},
        {"Label11", "Label11", "", &TMainForm::Label11Click},
        {"Label21", "Label21", "", &TMainForm::Label21Click},
        {"Label22", "Label22", "", &TMainForm::Label22Click},
        {"Label23", "Label23", "", &TMainForm::Label23Click},
        {"Label24", "Label24", "", &TMainForm::Label24Click},
        {"Label25", "Label25", "", &TMainForm::Label25Click},
    };
    for (const Expected& e : rows) {
        const TMainForm::TCommandRow* row = RowOf(e.name);
        // Has to be an ASSERT, because the lines below dereference the row.
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_STREQ(row->Caption, e.caption) << e.name;
        EXPECT_STREQ(row->Shortcut, e.shortcut) << e.name;
        // Member function pointers have no readable form to print, so the comparison sits inside
        // EXPECT_TRUE and the row's name identifies a failure.
        EXPECT_TRUE(row->Handler == e.handler) << e.name;
    }
    // The tool bar runs the menu items' handlers.
    for (const auto& [button, item] : {std::pair{"NewBtn", "New1"}, std::pair{"OpenFlightPlanBtn", "Open1"},
                                       std::pair{"SaveFlightPlanBtn", "Save1"}, std::pair{"CalculateBtn", "Calculate1"},
                                       std::pair{"CleanUpBtn", "CleanUp1"}, std::pair{"PreviewBtn", "PrintPreview1"}, std::pair{"WeatherBtn", "WeatherPreview1"},
                                       std::pair{"PrintnowBtn", "Print1"}, std::pair{"ATCBtn", "ATSdata1"},
                                       std::pair{"HelpBtn", "Contents1"}})
        EXPECT_TRUE(RowOf(button)->Handler == RowOf(item)->Handler ||
                    (std::string(button) == "HelpBtn" && RowOf(button)->Handler == &TMainForm::HelpBtnClick))
            << button;
}

// Qt treats a key held by two enabled actions in the same context as ambiguous and triggers
// neither, so a duplicate would silently disable both commands.
TEST(Commands, EveryKeyBelongsToOneActionAndCtrlShiftF2SelectsTheTemplate) {
    TCommandFixture f;
    std::map<QKeySequence, std::vector<std::string>> owners;
    // findChildren searches the whole object tree below the form, so actions owned by its menus
    // count as well. Actions without a key are skipped, otherwise they would all gather under the
    // empty sequence and look like duplicates.
    for (QAction* action : f.main.findChildren<QAction*>())
        if (!action->shortcut().isEmpty()) owners[action->shortcut()].push_back(action->objectName().toStdString());
    for (const auto& [key, names] : owners) EXPECT_EQ(names.size(), 1u) << key.toString().toStdString();
    // Asserted before the lookup below, since operator[] on a map would add an empty entry for a
    // key that is absent.
    ASSERT_EQ(owners.count(QKeySequence("Ctrl+Shift+F2")), 1u);
    EXPECT_EQ(owners[QKeySequence("Ctrl+Shift+F2")], std::vector<std::string>{"SelectForm1"});

    // A nullopt answer stands for a cancelled dialog, so the command only has to get as far as
    // asking under this title and no form file is needed.
    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", std::nullopt);
    f.main.Command("SelectForm1")->trigger();
}

// Compares the built menus and pop-ups with literal lists, and the tool bar through its table
// rows. Adding, moving or renaming a menu entry therefore means changing the lists here too.
TEST(Commands, TheMenusAreBuiltFromTheTableInItsOrder) {
    TCommandFixture f;
    std::vector<std::string> menus;
    QMenu* flightplan = nullptr;
    for (QAction* action : f.main.menuBar()->actions()) {
        menus.push_back(action->text().toStdString());
        // A top-level entry can be a plain action, for which menu() is null, so the pointer is
        // tested before the entry is taken as the Flightplan menu.
        if (action->menu() && action->text() == "&Flightplan") flightplan = action->menu();
    }
    EXPECT_EQ(menus, (std::vector<std::string>{"&Flightplan", "&Navpoint", "&Aircraft", "Quorvik", "&Properties",
                                               "Maintenance", "Google Earth", "&Help"}));
    ASSERT_NE(flightplan, nullptr);
    std::vector<std::string> items;
    // actions() returns separators too, so one added to this menu would appear in the list and
    // break the exact comparison below.
    for (QAction* action : flightplan->actions()) items.push_back(action->objectName().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"New1", "Open1", "Save1", "Saveas1", "ClearFuelLoad1", "Calculate1",
                                               "CleanUp1", "SelectForm1", "EditForms1", "PrintPreview1", "SelectWeatherForm1",
                                               "EditWeatherForrm1", "WeatherPreview1", "Print1", "ATSdata1", "Exit1"}));
    // The tool bar keeps the designed order, left to right, of the buttons built so far.
    const std::vector<std::string> designed = {
        "New Flight Plan", "Open Flight Plan", "Save Flight Plan", "Select Aircraft", "Edit Aircraft Data",
        "Fuel up the aircraft", "Load the aircraft", "Find Navpoint", "Make Navpoint", "Calculate Flight Plan",
        "Cleanup Flightplan Data", "View Fuel Plan", "View Weight Calculation", "View Flightplan Data",
        "Preview Flightplan", "Preview Weather", "Print Flightplan", "Edit ATS flightplan", "Quorvik",
        "Show information about ORVALE", "Help"};
    // The expected list is the designed order cut down to the captions that exist. If only "Help"
    // and "New Flight Plan" were built, in that order, expected would be "New Flight Plan", "Help"
    // and the test would fail. A caption that is not in the design fails as well, because it never
    // reaches expected.
    std::vector<std::string> built, expected;
    for (const TMainForm::TCommandRow& row : TMainForm::CommandTable())
        if (std::string(row.Place) == "ToolBar") built.push_back(row.Caption);
    for (const std::string& hint : designed)
        if (std::find(built.begin(), built.end(), hint) != built.end()) expected.push_back(hint);
    EXPECT_EQ(built, expected);
    // The order check above passes when a button is missing, since its caption then drops out of
    // both lists. These three are therefore required by name.
    for (const char* hint : {"Find Navpoint", "Make Navpoint", "Show information about ORVALE"})
        EXPECT_NE(std::find(built.begin(), built.end(), hint), built.end()) << hint;
    // The navigation-point pop-up in its designed order.
    std::vector<std::string> navItems;
    for (QAction* action : f.main.PopupMenu("PopupNavMenu")->actions()) navItems.push_back(action->text().toStdString());
    EXPECT_EQ(navItems, (std::vector<std::string>{"&What's This?", "&Select Navpoint", "&Make Navpoint", "C&ut",
                                                  "&Copy", "&Paste", "&Delete", "Select &All"}));
    // The form menu hangs on the label "Form".
    ASSERT_NE(f.main.PopupMenu("FormMenu"), nullptr);
    EXPECT_EQ(f.main.PopupMenu("FormMenu")->actions().size(), 5);
}

// Each group of items follows its own condition: Paste needs text on the clipboard, Select All
// needs text in the field, and Cut, Copy and Delete need a selection.
TEST(Commands, TheFieldMenusEnableTheirEditItemsByClipboardTextAndSelection) {
    struct Case {
        const char* what;
        std::string clipboard, text;
        bool select;
        bool paste, selectAll, cutCopyDelete;
    };
    const Case cases[] = {
        {"empty field, empty clipboard", "", "", false, false, false, false},
        {"clipboard text", "EKCH", "", false, true, false, false},
        {"text without selection", "", "ESSA", false, false, true, false},
        {"selected text", "", "ESSA", true, false, true, true},
    };
    for (const Case& c : cases) {
        // A new window for each case, so no text, selection or enabled state carries over from the
        // case before.
        TCommandFixture f;
        f.services.Clipboard.Content = c.clipboard;
        f.main.From->setText(QString::fromStdString(c.text));
        if (c.select) f.main.From->selectAll();
        f.main.From->setFocus();
        // focusWidget names the last child that was given the focus even when the window is not
        // active, so the check does not depend on a window manager.
        ASSERT_EQ(f.main.focusWidget(), f.main.From);
        // Called directly in place of opening the menu. It comes after the clipboard, text,
        // selection and focus are set, because the enabled states read below are the ones it
        // leaves.
        f.main.PopupNavMenuPopup();
        EXPECT_EQ(f.main.Command("Paste1")->isEnabled(), c.paste) << c.what;
        EXPECT_EQ(f.main.Command("SelectAll1")->isEnabled(), c.selectAll) << c.what;
        for (const char* name : {"Cut1", "Copy1", "Delete1"})
            EXPECT_EQ(f.main.Command(name)->isEnabled(), c.cutCopyDelete) << c.what << " " << name;
    }
}

// Neither Cut1Click nor Paste1Click is told which field to work on, so Route gets the focus before
// they run.
TEST(Commands, CutAndPasteMoveTheSelectionThroughTheClipboard) {
    TCommandFixture f;
    f.main.Route->setText("ESSA NOSLI");
    f.main.Route->setFocus();
    // Start 5, length 5: "ESSA " fills positions 0 to 4 and "NOSLI" 5 to 9. The blank before it is
    // not selected and stays in the field after the cut.
    f.main.Route->setSelection(5, 5);
    f.main.Cut1Click();
    EXPECT_EQ(f.services.Clipboard.Content, "NOSLI");
    EXPECT_EQ(f.main.Route->text().toStdString(), "ESSA ");
    // Pasting twice shows that a paste leaves the clipboard as it was and puts the cursor behind
    // the inserted text: "ESSA " grows to "ESSA NOSLI" and then to "ESSA NOSLINOSLI".
    f.main.Paste1Click();
    f.main.Paste1Click();
    EXPECT_EQ(f.main.Route->text().toStdString(), "ESSA NOSLINOSLI");
}

// The function gives two answers: its return value says whether the help call goes on, and the
// action says what to show instead. Where the call goes on the action is None; where it is held
// back the action is Popup or Topic.
TEST(Commands, WinHelpShowsTopicsPassesContext7010AndShowsOtherPopupsItself) {
    using C = TMainForm::THelpCommand;
    using A = TMainForm::THelpAction;
    struct Case {
        C command;
        int data;
        bool callHelp;
        A action;
    };
    std::vector<Case> cases = {{C::Contents, 0, true, A::None}, {C::Context, 1000, true, A::None},
                               {C::ContextPopup, 7010, true, A::None}, {C::ContextPopup, 10, false, A::Popup},
                               {C::ContextPopup, 11400, false, A::Popup}, {C::ContextPopup, 7011, false, A::Popup}};
    // Pop-up requests for these numbers become full topics instead. The cases above pin the
    // neighbours: 7010 passes through, while 7011 is an ordinary pop-up.
    for (int topic : {500, 510, 520, 530, 540, 1000, 1011, 1020, 2000, 3000, 4000, 5000, 6000, 7020, 7030, 8000, 9000,
                      10000, 11000})
        cases.push_back({C::ContextPopup, topic, false, A::Topic});
    for (const Case& c : cases) {
        // Starts as Topic, so a None or Popup result proves that the function wrote the value
        // itself.
        TMainForm::THelpAction action = A::Topic;
        EXPECT_EQ(TMainForm::OrvaleWinHelp(c.command, c.data, true, action), c.callHelp) << c.data;
        EXPECT_EQ(action, c.action) << c.data;
    }
}

// Both ways of asking end in a pop-up request, the menu item with 10 for Fuel and the F1 key with
// 4 for FL1. The focus is moved between them because the F1 request depends on the active control.
TEST(Commands, WhatsThisOnFuelShowsContext10AndF1AsksForTheActiveControl) {
    TCommandFixture f;
    f.main.Fuel->setFocus();
    f.main.Command("WhatsThis6")->trigger();
    f.main.FL1->setFocus();
    f.main.FormKeyUp(Qt::Key_F1);
    // Calls keeps the requests in the order they were made, so this also shows that each of the
    // two steps made exactly one.
    EXPECT_EQ(f.services.Help.Calls, (std::vector<Help::Call>{{Help::Kind::Popup, 10}, {Help::Kind::Popup, 4}}));
    f.main.Contents1Click();
    EXPECT_EQ(f.services.Help.Calls.back(), (Help::Call{Help::Kind::Contents, 0}));
}

// A missing file has to give one message and start nothing. The message is queued before the
// command runs, and the expected text contains the full path inside the test's folder.
TEST(Commands, AMissingHelpPageOrFlightComputerIsReported) {
    TCommandFixture f;
    fs::remove(f.folder.File("help/10.html"));
    f.main.Fuel->setFocus();
    f.services.Messages.Expect("Error!", f.folder.File("help/10.html") + " not found!");
    f.main.WhatsThis1Click();
    EXPECT_TRUE(f.services.Help.Calls.empty());

    f.services.Messages.Expect("Error!", f.folder.File("Quorvik") + " not found!");
    f.main.Quorvik1Click();
    EXPECT_TRUE(f.services.Started.empty());
    {
        // The temporary stream is closed at the end of this statement, so the script is completely
        // written before the command looks for it.
        std::ofstream(f.folder.File("Quorvik")) << "#!/bin/sh\n";
    }
    // A file made through a stream gets no execute permission, so the owner is given it here.
    fs::permissions(f.folder.File("Quorvik"), fs::perms::owner_all);
    f.main.Command("Quorvik1")->trigger();
    // The same command that reported an error above now starts one program, the only change being
    // that the file exists.
    ASSERT_EQ(f.services.Started.size(), 1u);
}

TEST(Commands, ClickingTheIfrLabelTogglesTheRoutesMode) {
    TCommandFixture f;
    ASSERT_EQ(f.main.IFR_VFR->text(), "IFR");
    for (const char* expected : {"VFR", "IFR"}) {
        // Only a release is sent, without a press before it, so the toggle has to hang on the
        // release. The point lies just inside the label, and no button is given as still held.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the new text can be read at once. The
        // second round starts from "VFR" and has to lead back to "IFR".
        QApplication::sendEvent(f.main.IFR_VFR, &release);
        EXPECT_EQ(f.main.IFR_VFR->text().toStdString(), expected);
    }
}

}  // namespace
