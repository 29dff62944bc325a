// The main window's aircraft commands on a copy of the region's databases: selecting,
// editing, making and saving an aircraft under another name, the ".acft" export and import,
// rebuilding the aircraft tables' indexes, loading and fuelling, the fuel-unit menu with the
// settings dialog's radio buttons, the commands' rows, and the wait for the weather fetch.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolBar>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "EditAcft.h"
#include "Envelope.h"
#include "EventRules.h"
#include "FindAcft.h"
#include "FuelPlan.h"
#include "FuelUpForm1.h"
#include "LoadAcft.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "ScriptedServices.h"
#include "SysUtils.h"
#include "WAndBForm.h"
#include "WeightCalcForm.h"

namespace {

namespace fs = std::filesystem;

// Both the export and the import test compare the recorded file requests with this string, so the
// two dialogs must offer the same filter text.
const char kAcftFilter[] = "Aircraft Export file (*.acft)|*.acft";

// The program's windows over a copy of the databases, made as the program makes them.
struct TAircraftWindow {
    // Declaration order matters from here on. Members are built top to bottom and destroyed in
    // reverse, so the folder exists before the services and the module that take its path, and it
    // goes last, after the forms and the module.
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;
    // The settings form takes the raw pointer of the module and references to the main window, so
    // both have to be declared above it. The unique_ptr keeps ownership.
    TPropertiesForm settings{&main, module.get(), &main};
    TWeightForm weights{&main, main};
    TFuelPlanForm fuelPlan{&main, main};
    TBalanceCalc balance{&main, main};

    // Connects the windows once all members exist. The two lambdas capture `this`, which stays
    // valid because the unique_ptr member and the declared destructor leave the struct neither
    // copyable nor movable.
    TAircraftWindow() {
        main.FormCreate();
        module->SetAircraftOverwriteDeclined = [this](bool declined) { main.AircraftOverwriteDeclined = declined; };
        main.PropertiesForm = &settings;
        settings.RunFuelUnitCommand = [this](const std::string& command) { main.FuelUnitCommand(command); };
        main.ConnectResultForms(weights, fuelPlan);
        main.BalanceCalc = &balance;
    }
    // The balance form is declared after the main window and so is destroyed before it. This body
    // runs before any member goes, so the main window never holds a pointer to a destroyed form.
    ~TAircraftWindow() { main.BalanceCalc = nullptr; }

    // Picks `name` in the aircraft picker (OK) as the user does, or cancels it.
    void ExpectPick(const std::string& name, int result = ui::mrOk) {
        // Only queues the script; the command that opens the picker has to be run afterwards by
        // the caller. The handler captures the name by value because it runs after this function
        // has returned.
        services.Modal.Expect("FindAcftForm",
                              [this, name](QDialog& form) {
                                  auto& picker = static_cast<TFindAcftForm&>(form);
                                  ui::SetText(picker.Search, name);
                                  // Reads the module's own Aircraft table, not the picker, which
                                  // shows that typing in the search box moved the shared table to
                                  // the row. A failed ASSERT here leaves only the handler, not the
                                  // test.
                                  ASSERT_EQ(Shown(), name);
                              },
                              result);
    }
    // The pick is queued before the click because the dialog is opened and answered inside the
    // click.
    void Select(const std::string& name) {
        ExpectPick(name);
        main.SelectAircraftBtnClick();
    }
    // The name of the current Aircrafts row.
    std::string Shown() { return vcl::TrimRight(module->Aircraft->FieldByName("Name")->AsString()); }
    // Writes the default straight into the first Properties row, past the menu command, so a test
    // can set a stored unit without changing the one in use. An empty string stands for the weight
    // unit.
    void StoreVolumeUnit(const std::string& unit) {
        module->Properties->First();
        module->Properties->Edit();
        module->Properties->FieldByName("Fuelvolume")->SetAsString(unit);
        module->Properties->Post();
    }
    std::string StoredVolumeUnit() {
        module->Properties->First();
        return module->Properties->FieldByName("Fuelvolume")->AsString();
    }
    // How many rows of `table` belong to `name`.
    int Rows(TACRTable& table, const std::string& name) {
        // Switches the filter off so that rows of other aircraft than the current one are counted
        // too. The filter stays off and the cursor is left at the end of the table, so a caller
        // that needs a row must find it again.
        int count = 0;
        table.SetFiltered(false);
        for (table.First(); !table.Eof(); table.Next())
            if (vcl::TrimRight(table.FieldByName("Name")->AsString()) == name) ++count;
        return count;
    }
    // Moves the shared Aircraft table to its end. A test that counts in the middle of its steps
    // has to go back to its aircraft with FindKey before it runs the next command.
    int AircraftCount() {
        int count = 0;
        for (module->Aircraft->First(); !module->Aircraft->Eof(); module->Aircraft->Next()) ++count;
        return count;
    }
    // Which fuel-unit items are checked, in menu order.
    std::string CheckedItems() {
        // Joins the names with a blank, so two items checked at once give for example "None1
        // Liter1". Comparing with a single name therefore also proves that no other item is
        // checked.
        std::string checked;
        for (const char* item : {"None1", "Liter1", "USGallon1", "ImpGallon1"})
            if (main.Command(item)->isChecked()) checked += std::string(checked.empty() ? "" : " ") + item;
        return checked;
    }
    std::string CheckedRadio() {
        // The names are joined without a separator. Two checked buttons would read
        // "LiterUSGallon", which equals no single name, so a comparison still shows that exactly
        // one is checked.
        std::string checked;
        for (QRadioButton* button : {settings.Weight, settings.Liter, settings.USGallon, settings.IMPGallon})
            if (button->isChecked()) checked += button->objectName().toStdString();
        return checked;
    }
};

// ---- fuel units ----

TEST(FuelUnits, ACommandOnTheCheckedUnitChangesNothingAnotherSwitchesEveryMirror) {
    // One unit as each mirror shows it: the menu item, the object name of the radio button, the
    // text beside the fuel field and the index in the fuel plan's unit list. An empty label means
    // that the text is hidden.
    struct Case {
        const char *item, *radio, *label;
        int unitIndex;
    };
    // None1 stands last because a newly selected aircraft starts on the weight unit here. In this
    // order the first trigger of every case is a real switch; with None1 first, that case would
    // change nothing and its Calculated check would fail.
    const Case cases[] = {{"Liter1", "Liter", "Liter", 2},
                          {"USGallon1", "USGallon", "US Gallon", 3},
                          {"ImpGallon1", "IMPGallon", "Imp Gallon", 4},
                          {"None1", "Weight", "", 0}};
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The menu item as the user triggers it: Qt toggles its check mark first.
        w.main.Calculated = true;
        // A real switch has to move the menu, the radio buttons, the unit list and the label
        // together, and clear Calculated, which was set just before so that the change can be
        // seen.
        w.main.Command(c.item)->trigger();
        EXPECT_EQ(w.CheckedItems(), c.item);
        EXPECT_EQ(w.CheckedRadio(), c.radio);
        EXPECT_EQ(w.fuelPlan.UnitList->currentIndex(), c.unitIndex);
        EXPECT_EQ(w.main.FieldText("VolumeUnit"), c.label);
        EXPECT_EQ(w.main.VolumeUnitText->isHidden(), std::string(c.label).empty());
        EXPECT_FALSE(w.main.Calculated);
        // Again, from the menu and from the settings dialog's radio button: nothing changes.
        w.main.Calculated = true;
        w.main.Command(c.item)->trigger();
        // The item was already checked, so a plain toggle by Qt would have cleared its mark. An
        // empty result here would mean that the command returned early without setting the mark
        // again.
        EXPECT_EQ(w.CheckedItems(), c.item);
        // Clicking a radio button that is already checked still emits its clicked signal, so this
        // does reach the command, which must then leave Calculated set.
        w.settings.findChild<QRadioButton*>(c.radio)->click();
        EXPECT_TRUE(w.main.Calculated) << "the unit already chosen changes not even the calculated state";
        EXPECT_EQ(w.fuelPlan.UnitList->currentIndex(), c.unitIndex);
    }
    // The weight unit follows the aircraft's fuel unit: Lbs gives the unit list's "Lbs".
    w.main.Liter1Click();
    // Liter was chosen first because the loop ended on None1. Without that switch None1Click would
    // find its unit already chosen and do nothing, and the list would not take up the new weight
    // unit.
    w.main.CurrentAircraft->SetFuelUnit("Lbs");
    w.main.None1Click();
    EXPECT_EQ(w.fuelPlan.UnitList->currentText().toStdString(), "Lbs");
}

TEST(FuelUnits, TheSettingsDialogsRadioButtonsRunTheCommands) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    // The click travels through the RunFuelUnitCommand callback set by the fixture to the main
    // window's FuelUnitCommand, and the result is read from the main window's menu and label
    // rather than from the dialog.
    w.settings.USGallon->click();
    EXPECT_EQ(w.CheckedItems(), "USGallon1");
    EXPECT_EQ(w.main.FieldText("VolumeUnit"), "US Gallon");
    w.settings.Weight->click();
    EXPECT_EQ(w.CheckedItems(), "None1");
    EXPECT_EQ(w.main.FieldText("VolumeUnit"), "");
}

// The weight unit is the special case. The unit list shows a real text for it, such as "Lbs" for
// an aircraft fuelled in pounds, but that depends on the aircraft, so an empty string is stored in
// its place.
TEST(FuelUnits, SetAsDefaultStoresTheUnitListsTextOrEmptyForTheWeightUnit) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    w.main.ImpGallon1Click();
    w.main.SetasDefault1Click();
    EXPECT_EQ(w.StoredVolumeUnit(), "Imp Gallon");
    w.main.None1Click();
    w.main.SetasDefault1Click();
    EXPECT_EQ(w.StoredVolumeUnit(), "");
}

TEST(FuelUnits, ANewAircraftResetsTheUnitToWeightThenToTheStoredDefault) {
    struct Case {
        const char *stored, *checked;
        int unitIndex;
    };
    // Each case gets its own window and so a new copy of the databases, which keeps a default
    // stored by one case from reaching the next.
    for (const Case& c : {Case{"", "None1", 0}, Case{"Imp Gallon", "ImpGallon1", 4}, Case{"Liter", "Liter1", 2}}) {
        SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
        TAircraftWindow w;
        w.Select("GENERIC-SEP");
        // Starts from Liter so that the reset shows in the first two cases: with nothing stored
        // the unit must fall back to None1, and with "Imp Gallon" stored it must become ImpGallon1
        // instead of staying on Liter1.
        w.main.Liter1Click();
        w.StoreVolumeUnit(c.stored);
        // Set after the unit change, which clears it, so that the false expected below can only
        // come from selecting the other aircraft.
        w.main.Calculated = true;
        w.Select("GENERIC-MEP");
        EXPECT_EQ(w.CheckedItems(), c.checked);
        EXPECT_EQ(w.fuelPlan.UnitList->currentIndex(), c.unitIndex);
        EXPECT_FALSE(w.main.Calculated);
    }
}

// ---- select, edit, make, save as ----

TEST(AircraftCommands, SelectShowsTheAircraftAndLoadsItsBalanceCancelChangesNothing) {
    TAircraftWindow w;
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "No Aircraft selected !");
    EXPECT_FALSE(w.main.Command("EditAircraftBtn")->isEnabled());
    // The script types the name even when the answer is cancel, so the table does move to
    // GENERIC-MEP. Cancelling is therefore judged by AircraftSelected and not by the table's
    // current row.
    w.ExpectPick("GENERIC-MEP", ui::mrCancel);
    w.main.SelectAircraftBtnClick();
    EXPECT_FALSE(w.main.AircraftSelected);

    // Checked beforehand so that the unchecked state expected after the selection proves a reset
    // and not just the initial state.
    w.main.UseXDrate->setChecked(true);
    w.Select("GENERIC-MEP");
    EXPECT_TRUE(w.main.AircraftSelected);
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "GENERIC-MEP");
    EXPECT_EQ(w.main.AircraftName->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(w.main.AircraftMake->text().toStdString(), "Generic Twin piston");
    EXPECT_EQ(w.main.CurrentAircraft->GetName(), "GENERIC-MEP");
    EXPECT_FALSE(w.main.UseXDrate->isChecked());
    EXPECT_EQ(w.main.FuelUnit->text().toStdString(), "Kg");
    EXPECT_EQ(w.main.LoadUnit->text().toStdString(), "Kg");
    EXPECT_TRUE(w.main.Command("EditAircraftBtn")->isEnabled());
    // The weight-and-balance form holds the four stations of the twin.
    EXPECT_EQ(w.balance.LoadList->RowCount(), 4);
}

TEST(AircraftCommands, AnAircraftDeletedInThePickerTakesItsRowsAlong) {
    TAircraftWindow w;
    // The handler deletes one aircraft and then picks another in the same visit to the picker. The
    // confirmation is queued right before the delete button, because the message is asked for
    // inside BtnClick.
    w.services.Modal.Expect("FindAcftForm",
                            [&w](QDialog& form) {
                                auto& picker = static_cast<TFindAcftForm&>(form);
                                ui::SetText(picker.Search, "GENERIC-JET");
                                w.services.Messages.Expect("Confirm", "Delete record?", ui::MessageAnswer::Ok);
                                picker.DBNavigator1->BtnClick(ui::TNavigateBtn::nbDelete);
                                ui::SetText(picker.Search, "GENERIC-MEP");
                            },
                            ui::mrOk);
    w.main.SelectAircraftBtnClick();
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "GENERIC-MEP");
    EXPECT_FALSE(w.module->Aircraft->FindKey({vcl::Variant("GENERIC-JET")}));
    // The three detail tables are linked to an aircraft by its name, so deleting only the
    // Aircrafts row would leave rows that a later aircraft of that name would take over. The count
    // runs unfiltered and sees all of them.
    for (TACRTable* table : {w.module->AircraftData.get(), w.module->AcftStations.get(), w.module->AcftEnvelope.get()})
        EXPECT_EQ(w.Rows(*table, "GENERIC-JET"), 0) << table->GetTableName();
    // The counterpart of the loop above: the twin still has its four stations, so the delete
    // removed rows by name and did not empty the table.
    EXPECT_EQ(w.Rows(*w.module->AcftStations, "GENERIC-MEP"), 4);
}

TEST(AircraftCommands, AnAircraftThatFailsItsCheckIsShownWithItsError) {
    TAircraftWindow w;
    TACRTable& aircrafts = *w.module->Aircraft;
    ASSERT_TRUE(aircrafts.FindKey({vcl::Variant("GENERIC-JET")}));
    // The illegal weight is posted directly to the table, so it is first met when the aircraft is
    // loaded and not in the editor.
    aircrafts.Edit();
    aircrafts.FieldByName("BOW")->SetAsInteger(0);
    aircrafts.Post();
    w.ExpectPick("GENERIC-JET");
    w.services.Messages.Expect("Error", "Basic Operating Weight has an illegal value!");
    w.main.SelectAircraftBtnClick();
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "GENERIC-JET");
    // A failed check does not undo the selection. The user keeps the aircraft on screen and can
    // open the editor to correct it.
    EXPECT_TRUE(w.main.AircraftSelected);
}

TEST(AircraftCommands, EditShowsTheStoredAircraftWheneverTheEditorSavedIt) {
    struct Case {
        const char* what;
        bool save;
        int answer;
        const char* make;
    };
    // The second case decides the rule: what counts is whether the editor stored something, not
    // how it was closed. The make label joins the make with the text for the type, so changing the
    // make alone gives "Edited Twin piston".
    const Case cases[] = {{"saved, OK", true, ui::mrOk, "Edited Twin piston"},
                          {"saved, then cancelled", true, ui::mrCancel, "Edited Twin piston"},
                          {"cancelled", false, ui::mrCancel, "Generic Twin piston"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAircraftWindow w;
        w.Select("GENERIC-MEP");
        w.main.Calculated = true;
        w.services.Modal.Expect("EditAircraftForm",
                                [&c](QDialog& form) {
                                    auto& editor = static_cast<TEditAircraftForm&>(form);
                                    editor.FormShow();
                                    // The name is the key that the detail rows share, so the
                                    // editor does not let it be changed for an aircraft that
                                    // already exists.
                                    EXPECT_TRUE(editor.Name->isReadOnly());
                                    ui::SetText(editor.Make, "Edited");
                                    if (c.save) ASSERT_TRUE(editor.SaveAircraftData());
                                },
                                c.answer);
        w.main.EditAircraftBtnClick();
        EXPECT_EQ(w.main.AircraftMake->text().toStdString(), c.make);
        // The aircraft holds only the make, which is the expected label up to its first blank:
        // "Edited Twin piston" has it at position 6 and gives "Edited", "Generic Twin piston" at 7
        // and gives "Generic".
        EXPECT_EQ(w.main.CurrentAircraft->GetMake(), std::string(c.make).substr(0, std::string(c.make).find(' ')));
        // A stored edit makes earlier results out of date, so Calculated is cleared. A cancelled
        // edit without a save leaves it set.
        EXPECT_EQ(w.main.Calculated, !c.save);
    }
}

TEST(AircraftCommands, EditShowsTheStationsTheBalanceEditorStoredThoughTheEditorWasCancelled) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    // Two dialogs are nested: the balance editor opens from inside the aircraft editor. The inner
    // one is queued by the outer handler just before the click that opens it. The inner one ends
    // with OK and the outer with cancel, so the stations are stored while the editor itself saves
    // nothing.
    w.services.Modal.Expect("EditAircraftForm",
                            [&w](QDialog& form) {
                                auto& editor = static_cast<TEditAircraftForm&>(form);
                                editor.FormShow();
                                w.services.Modal.Expect("BalanceEnvelope",
                                                        [](QDialog& dialog) {
                                                            auto& envelope = static_cast<TBalanceEnvelope&>(dialog);
                                                            envelope.FormShow();
                                                            // Row 1 of the arms list is the first station, which
                                                            // the aircraft keeps at index 0 and the load list
                                                            // shows in row 0. The same name is looked for in
                                                            // both places below.
                                                            envelope.ArmsList->SetCell(0, 1, "Pilot");
                                                            envelope.OKBtnClick();
                                                        },
                                                        ui::mrOk);
                                editor.BalanceClick();
                            },
                            ui::mrCancel);
    w.main.EditAircraftBtnClick();
    EXPECT_EQ(w.main.CurrentAircraft->Stations[0].Name, "Pilot");
    EXPECT_EQ(w.balance.LoadList->Cell(0, 0), "Pilot");
}

TEST(AircraftCommands, ThePickersEditorStoringTheShownAircraftShowsItAgainAfterCancel) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    // The edit happens in the editor opened from the picker, and the picker is then cancelled. The
    // shown aircraft must still be read again, since its stored row has changed although no new
    // one was picked.
    w.services.Modal.Expect("FindAcftForm",
                            [&w](QDialog& form) {
                                auto& picker = static_cast<TFindAcftForm&>(form);
                                w.services.Modal.Expect("EditAircraftForm",
                                                        [](QDialog& dialog) {
                                                            auto& editor = static_cast<TEditAircraftForm&>(dialog);
                                                            editor.FormShow();
                                                            ui::SetText(editor.Remark, "Edited in the picker");
                                                            ASSERT_TRUE(editor.SaveAircraftData());
                                                        },
                                                        ui::mrOk);
                                picker.EditAircraft1Click();
                                // Moves the table away from the shown aircraft before the cancel.
                                // The main window must then return to GENERIC-SEP by its name and
                                // cannot rely on the row the picker left current.
                                ui::SetText(picker.Search, "GENERIC-J");
                            },
                            ui::mrCancel);
    w.main.SelectAircraftBtnClick();
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "GENERIC-SEP");
    EXPECT_EQ(w.main.AircraftRemark->text().toStdString(), "Edited in the picker");
    EXPECT_EQ(w.main.CurrentAircraft->GetRemark(), "Edited in the picker");
}

TEST(AircraftCommands, MakeStoresANewAircraftAndKeepsTheShownOne) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    // Checks the new-aircraft mode before FormShow, so it must be set when the form is made. Only
    // a name is typed, which shows that the other fields of a new aircraft already hold values the
    // editor accepts.
    w.services.Modal.Expect("EditAircraftForm",
                            [](QDialog& form) {
                                auto& editor = static_cast<TEditAircraftForm&>(form);
                                EXPECT_TRUE(editor.IsNewAircraft());
                                editor.FormShow();
                                ui::SetText(editor.Name, "SE-NEW");
                                ASSERT_TRUE(editor.SaveAircraftData());
                            },
                            ui::mrOk);
    w.main.New2Click();
    EXPECT_TRUE(w.module->Aircraft->FindKey({vcl::Variant("SE-NEW")}));
    // FindKey above has just moved the table to SE-NEW, but the labels and the current aircraft
    // stay with the one selected before. Making an aircraft does not select it.
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "GENERIC-SEP");
    EXPECT_EQ(w.main.CurrentAircraft->GetName(), "GENERIC-SEP");
}

TEST(AircraftCommands, SaveAsStoresTheAircraftWithItsStationsUnderTheTypedName) {
    TAircraftWindow w;
    w.Select("GENERIC-MEP");
    // The picker form serves here as a name prompt: it has another title and a visible label, the
    // navigator is hidden so that no record can be deleted, and the search box starts empty.
    w.services.Modal.Expect("FindAcftForm",
                            [](QDialog& form) {
                                auto& prompt = static_cast<TFindAcftForm&>(form);
                                EXPECT_EQ(prompt.windowTitle().toStdString(), "Aircraft Name");
                                EXPECT_FALSE(prompt.Label1->isHidden());
                                EXPECT_TRUE(prompt.DBNavigator1->isHidden());
                                EXPECT_EQ(ui::Text(prompt.Search), "");
                                ui::SetText(prompt.Search, "TWIN-2");
                            },
                            ui::mrOk);
    w.main.Saveas2Click();
    // A full copy means rows in all four tables: one aircraft, four stations, four envelope points
    // and 21 performance rows. A copy missing one of the detail tables would fail on its own
    // count.
    EXPECT_TRUE(w.module->Aircraft->FindKey({vcl::Variant("TWIN-2")}));
    EXPECT_EQ(w.Rows(*w.module->AcftStations, "TWIN-2"), 4);
    EXPECT_EQ(w.Rows(*w.module->AcftEnvelope, "TWIN-2"), 4);
    EXPECT_EQ(w.Rows(*w.module->AircraftData, "TWIN-2"), 21);
}

// ---- export and import ----

TEST(AircraftCommands, ExportThenImportStoresTheSameAircraftUnderANewName) {
    TAircraftWindow w;
    w.Select("GENERIC-MEP");
    // The export goes into the fixture's own folder, next to the copied databases, so the test
    // writes nothing outside it.
    const std::string file = w.folder.File("twin.acft");
    w.services.Dialogs.ExpectSave("Select destination path", file);
    w.main.Export1Click();
    ASSERT_EQ(w.services.Dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(w.services.Dialogs.FileRequests[0].DefaultExt, "acft");
    EXPECT_EQ(w.services.Dialogs.FileRequests[0].Filter, kAcftFilter);
    ASSERT_TRUE(fs::exists(file));

    // A file that cannot be written is reported with the reason.
    const std::string unwritable = w.folder.File("no-such-folder/twin.acft");
    w.services.Dialogs.ExpectSave("Select destination path", unwritable);
    // A copy of the aircraft is exported to the same path first, to learn the error text instead
    // of writing it out here. Using a copy leaves the Message of the shown aircraft untouched
    // until the command runs.
    TAircraft probe = *w.main.CurrentAircraft;
    ASSERT_FALSE(probe.ExportToFile(unwritable));
    w.services.Messages.Expect("Error", probe.Message);
    w.main.Export1Click();

    // Moves to another aircraft and another unit before the import, so that both the new name on
    // screen and the reset to None1 are visible changes.
    w.Select("GENERIC-SEP");
    w.main.Liter1Click();
    w.services.Dialogs.ExpectOpen("Select file to import", file);
    w.services.Modal.Expect("FindAcftForm",
                            [](QDialog& form) {
                                auto& prompt = static_cast<TFindAcftForm&>(form);
                                // The imported aircraft's name is offered.
                                EXPECT_EQ(ui::Text(prompt.Search), "GENERIC-MEP");
                                ui::SetText(prompt.Search, "TWIN-IMP");
                            },
                            ui::mrOk);
    w.main.FromACFTfile1Click();
    // The requests are recorded in order: 0 is the first export, 1 the one that could not be
    // written, 2 this import.
    EXPECT_EQ(w.services.Dialogs.FileRequests[2].Filter, kAcftFilter);
    EXPECT_EQ(w.main.AircraftName->text().toStdString(), "TWIN-IMP");
    EXPECT_EQ(w.CheckedItems(), "None1") << "an imported aircraft resets the unit as a selected one";
    EXPECT_FALSE(w.main.Calculated);

    TAircraft original, imported;
    TDataModule1& m = *w.module;
    // Each load is preceded by a FindKey that puts the Aircraft table on the row wanted. The two
    // aircraft are read from the database, so the comparison covers export, import and storing
    // together.
    ASSERT_TRUE(m.Aircraft->FindKey({vcl::Variant("GENERIC-MEP")}));
    ASSERT_TRUE(original.LoadFromDatabase("GENERIC-MEP", *m.Aircraft, *m.AircraftData, *m.AcftEnvelope, *m.AcftStations));
    ASSERT_TRUE(m.Aircraft->FindKey({vcl::Variant("TWIN-IMP")}));
    ASSERT_TRUE(imported.LoadFromDatabase("TWIN-IMP", *m.Aircraft, *m.AircraftData, *m.AcftEnvelope, *m.AcftStations));
    EXPECT_EQ(imported.GetBOW(), original.GetBOW());
    EXPECT_EQ(imported.GetMaxFL(), original.GetMaxFL());
    EXPECT_EQ(imported.NrStations, original.NrStations);
    EXPECT_EQ(imported.NrEnvelopePoints, original.NrEnvelopePoints);
    for (int i = 0; i < original.NrStations; ++i) EXPECT_EQ(imported.Stations[i].Name, original.Stations[i].Name);
    // LastPerfRow is the index of the last row and not a count, hence the `<=`. Stopping one
    // earlier would leave the last performance row uncompared.
    for (int r = 0; r <= original.LastPerfRow(); ++r)
        for (int v = 0; v < TPerfRow::ValueCount; ++v)
            EXPECT_EQ(imported.PerfRows[r].Value(v), original.PerfRows[r].Value(v)) << r << " " << v;
}

TEST(AircraftCommands, AnImportNotStoredLeavesTheDatabaseAndShowsTheAircraftBefore) {
    struct Case {
        const char* what;
        // The name written into the file. "SE-IMPORTED-TWIN" has 16 characters, and for it the
        // prompt must start empty instead of offering a cut-off name.
        std::string fileName;  // a name longer than the tables hold is not offered
        int answer;
        std::string offered;
    };
    const Case cases[] = {{"prompt cancelled", "SE-IMP", ui::mrCancel, "SE-IMP"},
                          {"long name, prompt cancelled", "SE-IMPORTED-TWIN", ui::mrCancel, ""},
                          {"long name, no new one typed", "SE-IMPORTED-TWIN", ui::mrOk, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAircraftWindow w;
        w.Select("GENERIC-MEP");
        const std::string file = w.folder.File("import.acft");
        // The file is made from a renamed copy, so its name exists in no table and the aircraft in
        // the window keeps its own.
        TAircraft exported = *w.main.CurrentAircraft;
        exported.SetName(c.fileName);
        ASSERT_TRUE(exported.ExportToFile(file));
        w.Select("GENERIC-SEP");
        const int before = w.AircraftCount();
        // Counting left the table at its end, so it is put back on the shown aircraft before the
        // import starts.
        ASSERT_TRUE(w.module->Aircraft->FindKey({vcl::Variant("GENERIC-SEP")}));

        w.services.Dialogs.ExpectOpen("Select file to import", file);
        w.services.Modal.Expect("FindAcftForm",
                                [&c](QDialog& form) {
                                    auto& prompt = static_cast<TFindAcftForm&>(form);
                                    EXPECT_EQ(ui::Text(prompt.Search), c.offered);
                                    // Typing moves the table, as the picker does.
                                    ui::SetText(prompt.Search, "GENERIC-J");
                                    // Ends with an empty box while the table has already moved to
                                    // another aircraft. In the last case OK is pressed on this
                                    // empty name, which must store nothing, and in every case
                                    // GENERIC-SEP must come back.
                                    ui::SetText(prompt.Search, "");
                                },
                                c.answer);
        w.main.FromACFTfile1Click();
        EXPECT_EQ(w.AircraftCount(), before);
        EXPECT_EQ(w.main.AircraftName->text().toStdString(), "GENERIC-SEP");
        EXPECT_EQ(w.main.CurrentAircraft->GetName(), "GENERIC-SEP");
    }
}

TEST(AircraftCommands, ABadImportFileShowsItsErrorAndKeepsTheAircraft) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    const std::string file = w.folder.File("bad.acft");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the import below reads it.
    std::ofstream(file, std::ios::binary) << "GENERIC\r\nnot an aircraft\r\n";
    TAircraft probe;
    // The probe reads the same file to obtain the error text, so the test checks that the command
    // shows the aircraft's own message without repeating its wording.
    ASSERT_FALSE(probe.ImportFromFile(file));
    ASSERT_FALSE(probe.Message.empty());
    w.services.Dialogs.ExpectOpen("Select file to import", file);
    w.services.Messages.Expect("Orvale 4.1 for Windows", probe.Message);
    w.main.FromACFTfile1Click();
    EXPECT_EQ(w.main.CurrentAircraft->GetName(), "GENERIC-SEP");
    // The weight is checked as well as the name, because an import that failed halfway could have
    // left the name intact and overwritten other values.
    EXPECT_EQ(w.main.CurrentAircraft->GetBOW(), 760);

    // No file chosen: nothing happens.
    w.services.Dialogs.ExpectOpen("Select file to import", std::nullopt);
    w.main.FromACFTfile1Click();
}

// ---- indexes ----

TEST(AircraftCommands, RecreateIndexLeavesEachTableOpenOrClosedAsItWas) {
    // Rebuilding needs the tables for itself for a while, so the test runs once with all of them
    // open and once with all closed, and expects each to return to that state with Exclusive off.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        TAircraftWindow w;
        TDataModule1& m = *w.module;
        TACRTable* tables[] = {m.Aircraft.get(), m.AircraftData.get(), m.AcftStations.get(), m.AcftEnvelope.get()};
        if (!open)
            for (TACRTable* table : tables) table->Close();
        w.services.Messages.Expect("Complete!", "The Aircraft files indexes are reconstructed.");
        w.main.Recreateindex2Click();
        for (TACRTable* table : tables) {
            EXPECT_EQ(table->Active(), open) << table->GetTableName();
            EXPECT_FALSE(table->Exclusive);
            // Opens the tables that were closed, since the key searches below need them open. It
            // comes after the Active check, which it would otherwise spoil.
            table->Open();
        }
        // The keys still find the rows.
        m.AircraftData->SetIndexName("Name");
        // This index takes two values, the aircraft's name and a number, so finding the row shows
        // that the rebuilt index covers both parts of the key.
        EXPECT_TRUE(m.AircraftData->FindKey({vcl::Variant("GENERIC-SEP"), vcl::Variant(100)}));
        EXPECT_TRUE(m.Aircraft->FindKey({vcl::Variant("GENERIC-JET")}));
    }
}

// ---- load and fuel ----

TEST(AircraftCommands, LoadOpensTheBalanceFormWithStationsElseTheLoadDialog) {
    TAircraftWindow w;
    w.services.Messages.Expect("Sorry!", "You must select an Aircraft\nbefore you can load it.");
    w.main.LoadTheAircraftClick();

    w.Select("GENERIC-SEP");
    // No handler is given, so the script does nothing in the dialog and only supplies the answer.
    // The form's name is what tells which of the two loading dialogs was chosen.
    w.services.Modal.Expect("BalanceCalc", nullptr, ui::mrCancel);
    w.main.LoadTheAircraftClick();
    EXPECT_EQ(w.balance.FuelPlanUnitList, w.fuelPlan.UnitList);

    // An aircraft without stations.
    TACRTable& stations = *w.module->AcftStations;
    stations.SetFiltered(false);
    // Delete puts the table on the following row by itself, so Next is called only when the row is
    // kept. Calling it after a delete as well would skip every second station of the twin.
    for (stations.First(); !stations.Eof();)
        if (vcl::TrimRight(stations.FieldByName("Name")->AsString()) == "GENERIC-MEP")
            stations.Delete();
        else
            stations.Next();
    // Selecting reads the stations again after the deletion. The zero asserted next is the
    // condition that sends the load command to the simple dialog.
    w.Select("GENERIC-MEP");
    ASSERT_EQ(w.main.CurrentAircraft->NrStations, 0);
    w.services.Modal.Expect("LoadAircraftForm", nullptr, ui::mrCancel);
    w.main.LoadTheAircraftClick();
    // The load dialog lives on with the window.
    TLoadAircraftForm* dialog = w.main.LoadAircraftForm;
    w.services.Modal.Expect("LoadAircraftForm", nullptr, ui::mrCancel);
    w.main.LoadTheAircraftClick();
    // The same pointer after a second load shows that the dialog is kept and reused, so anything
    // entered in it is not lost with a new form.
    EXPECT_EQ(w.main.LoadAircraftForm, dialog);
}

TEST(AircraftCommands, FuelUpPutsTheConvertedWeightIntoFuelOnOK) {
    TAircraftWindow w;
    w.services.Messages.Expect("Sorry!", "You must select an Aircraft before\nyou can use the fuel converter.");
    w.main.FuelConvert1Click();

    w.Select("GENERIC-SEP");
    // Cancel comes first, while the fuel field still holds its initial "0". With OK first the
    // field would already read "71", and a cancel that wrongly wrote the value could not be told
    // apart.
    for (const int answer : {ui::mrCancel, ui::mrOk}) {
        w.services.Modal.Expect("FuelUpForm",
                                [](QDialog& form) {
                                    auto& fuelUp = static_cast<TFuelUpForm&>(form);
                                    fuelUp.FormShow();
                                    fuelUp.UnitClick(2);  // litres
                                    ui::SetText(fuelUp.Volume, "100");
                                    fuelUp.VolumeChange();
                                },
                                answer);
        w.main.FuelConvert1Click();
        // 100 l of 100LL at 0.71 kg/l.
        EXPECT_EQ(ui::Text(w.main.Fuel), answer == ui::mrOk ? "71" : "0");
    }
}

// ---- the weather fetch ----

TEST(AircraftCommands, WhileTheWeatherFetchWaitsTheAircraftCommandsDoNothing) {
    TAircraftWindow w;
    w.Select("GENERIC-SEP");
    w.main.SetWeatherBusy(true);
    for (const char* name : {"SelectAircraftBtn", "EditAircraftBtn", "New2", "Saveas2", "Export1", "FromACFTfile1",
                             "Recreateindex2", "LoadAcftBtn", "FuelUpAcftBtn", "Liter1", "SetasDefault1"})
        EXPECT_FALSE(w.main.Command(name)->isEnabled()) << name;
    // Run anyway (a label's click), they ask nothing and change nothing.
    w.main.SelectAircraftBtnClick();
    // The handlers are called directly, which bypasses the disabled actions, so each must check
    // the busy state itself. No dialog or message is queued for these calls.
    w.main.EditAircraftBtnClick();
    w.main.New2Click();
    w.main.FromACFTfile1Click();
    w.main.Recreateindex2Click();
    w.main.LoadTheAircraftClick();
    w.main.Liter1Click();
    // Liter1Click ran while the fetch was waiting, and the unit is still the one that selecting
    // the aircraft had set.
    EXPECT_EQ(w.CheckedItems(), "None1");
    w.main.SetWeatherBusy(false);
    EXPECT_TRUE(w.main.Command("SelectAircraftBtn")->isEnabled());
    EXPECT_TRUE(w.main.Command("Liter1")->isEnabled());
}

// ---- the commands' rows ----

const TMainForm::TCommandRow* RowOf(const std::string& name) {
    // The left side is a std::string, so the names are compared as text and not as pointers. The
    // result points into the command table, which therefore has to outlive the call; an unknown
    // name gives null.
    for (const TMainForm::TCommandRow& row : TMainForm::CommandTable())
        if (name == row.Name) return &row;
    return nullptr;
}

TEST(AircraftCommands, TheRowsAreTheDesigns) {
    struct Expected {
        const char *place, *name, *caption, *shortcut;
        void (TMainForm::*handler)();
    };
    // One command can stand in several places under different names: selecting is in the menu, on
    // the tool bar and in a popup menu, each with its own row and caption but the same handler.
    const Expected rows[] = {
        {"&Aircraft", "SelectAircraft1", "Sele&ct", "Ctrl+F2", &TMainForm::SelectAircraftBtnClick},
        {"&Aircraft", "Edit1", "&Edit", "", &TMainForm::EditAircraftBtnClick},
        {"&Aircraft", "Saveas2", "&Save as...", "", &TMainForm::Saveas2Click},
        {"&Aircraft", "Export1", "E&xport to ACFT file", "", &TMainForm::Export1Click},
        {"&Aircraft", "Recreateindex2", "Recreate in&dex", "", &TMainForm::Recreateindex2Click},
        {"&Aircraft", "New2", "&Make", "Ctrl+F3", &TMainForm::New2Click},
        {"&Aircraft", "FromACFTfile1", "&Import from ACFT file", "", &TMainForm::FromACFTfile1Click},
        {"&Aircraft", "LoadAircraft1", "&Load", "", &TMainForm::LoadTheAircraftClick},
        {"&Aircraft", "ViewFuelPlan1", "View &Fuel Plan", "F8", &TMainForm::ViewFuelPlan1Click},
        {"&Aircraft", "ViewWeightCalculation1", "View &Weight Calculation", "F7",
         &TMainForm::ViewWeightCalculation1Click},
        {"ToolBar", "SelectAircraftBtn", "Select Aircraft", "", &TMainForm::SelectAircraftBtnClick},
        {"ToolBar", "EditAircraftBtn", "Edit Aircraft Data", "", &TMainForm::EditAircraftBtnClick},
        {"ToolBar", "FuelUpAcftBtn", "Fuel up the aircraft", "", &TMainForm::FuelConvert1Click},
        {"ToolBar", "LoadAcftBtn", "Load the aircraft", "", &TMainForm::LoadTheAircraftClick},
        {"LoadMenu", "LoadtheAircraft1", "&Load the Aircraft", "", &TMainForm::LoadTheAircraftClick},
        {"AircraftMenu", "SelectAircraft2", "&Select Aircraft", "", &TMainForm::SelectAircraftBtnClick},
        {"AircraftMenu", "EditAircraft1", "&Edit Aircraft", "", &TMainForm::EditAircraftBtnClick},
        {"FuelMenu", "None1", "Weight &Unit", "", &TMainForm::None1Click},
        {"FuelMenu", "Liter1", "&Liter", "", &TMainForm::Liter1Click},
        {"FuelMenu", "USGallon1", "&US Gallon", "", &TMainForm::USGallon1Click},
        {"FuelMenu", "ImpGallon1", "&Imp Gallon", "", &TMainForm::ImpGallon1Click},
        {"FuelMenu", "SetasDefault1", "&Set As Default", "", &TMainForm::SetasDefault1Click},
        {"FuelMenu", "FuelConvert1", "&Fuel Convert", "", &TMainForm::FuelConvert1Click},
    };
    for (const Expected& e : rows) {
        const TMainForm::TCommandRow* row = RowOf(e.name);
        // Stops the test at a missing row, because the checks after it read through the pointer.
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_STREQ(row->Place, e.place) << e.name;
        EXPECT_STREQ(row->Caption, e.caption) << e.name;
        EXPECT_STREQ(row->Shortcut, e.shortcut) << e.name;
        EXPECT_TRUE(row->Handler == e.handler) << e.name;
    }

    // The rows checked so far say nothing about order. This part builds the window and reads the
    // real menu and tool bar, where the items must appear in the order listed.
    TAircraftWindow w;
    QMenu* aircraft = nullptr;
    // The top menu is found by its caption, which keeps the `&` of the keyboard mnemonic in the
    // action's text.
    for (QAction* action : w.main.menuBar()->actions())
        if (action->text() == "&Aircraft") aircraft = action->menu();
    ASSERT_NE(aircraft, nullptr);
    std::vector<std::string> items;
    for (QAction* action : aircraft->actions()) items.push_back(action->objectName().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"SelectAircraft1", "Edit1", "Saveas2", "Export1", "Recreateindex2",
                                               "New2", "FromACFTfile1", "LoadAircraft1", "ViewFuelPlan1",
                                               "ViewWeightCalculation1"}));
    // The tool buttons after "Save Flight Plan", in the design's order.
    auto* toolBar = w.main.findChild<QToolBar*>("ToolBar1");
    ASSERT_NE(toolBar, nullptr);
    std::vector<std::string> buttons;
    for (QAction* action : toolBar->actions()) buttons.push_back(action->objectName().toStdString());
    const auto save = std::find(buttons.begin(), buttons.end(), "SaveFlightPlanBtn");
    ASSERT_NE(save, buttons.end());
    // The range is half open: from the button after Save up to but not including the fifth, which
    // gives exactly the four aircraft buttons.
    EXPECT_EQ(std::vector<std::string>(save + 1, save + 5),
              (std::vector<std::string>{"SelectAircraftBtn", "EditAircraftBtn", "FuelUpAcftBtn", "LoadAcftBtn"}));
    EXPECT_EQ(w.main.PopupMenu("AircraftMenu")->actions().size(), 2);
}

TEST(AircraftCommands, TheLabelsClicksRunTheirCommands) {
    TAircraftWindow w;
    // Sends the event straight to the label at a point just inside its corner. sendEvent returns
    // only after the event is handled, so the event may live on the stack, and whatever the click
    // opens must be queued beforehand.
    auto click = [](QWidget* widget, QEvent::Type type) {
        QMouseEvent event(type, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    // Both picks are cancelled on purpose. With no aircraft selected, the load and fuel labels
    // further down answer with their "Sorry!" messages, which shows which command each label runs.
    w.ExpectPick("GENERIC-SEP", ui::mrCancel);
    click(w.main.AircraftCaption, QEvent::MouseButtonRelease);
    w.ExpectPick("GENERIC-SEP", ui::mrCancel);
    click(w.main.AircraftName, QEvent::MouseButtonDblClick);
    w.services.Messages.Expect("Sorry!", "You must select an Aircraft\nbefore you can load it.");
    click(w.main.Load, QEvent::MouseButtonDblClick);
    w.services.Messages.Expect("Sorry!", "You must select an Aircraft before\nyou can use the fuel converter.");
    click(w.main.findChild<QLabel*>("FuelCaption"), QEvent::MouseButtonRelease);
    // Only the two pickers were shown, so the load and fuel clicks stopped at their messages and
    // opened no dialog.
    EXPECT_EQ(w.services.Modal.Shown, (std::vector<std::string>{"FindAcftForm", "FindAcftForm"}));
}

// One trigger runs its command once: a second run would prompt a second time.
TEST(AircraftCommands, ACommandRunsOncePerTrigger) {
    TAircraftWindow w;
    // Both fields are filled in before the check that Save1 is enabled, so that the trigger below
    // is not made on a disabled command.
    ui::SetText(w.main.From, "ESSA");
    ui::SetText(w.main.To, "EKCH");
    ASSERT_TRUE(w.main.Command("Save1")->isEnabled());
    w.services.Modal.Expect("FindRouteForm", nullptr, ui::mrCancel);
    w.main.Command("Save1")->trigger();
    w.ExpectPick("GENERIC-SEP", ui::mrCancel);
    w.main.Command("SelectAircraftBtn")->trigger();
}

// Asserts nothing about the look; it only saves a picture to be viewed. The twin and the US gallon
// unit are chosen so that the aircraft labels and the volume-unit text are visible, and the fixed
// size keeps pictures of different runs comparable.
TEST(AircraftCommands, PictureOfTheWindowWithAnAircraftAndAVolumeUnit) {
    TAircraftWindow w;
    w.Select("GENERIC-MEP");
    w.main.USGallon1Click();
    w.main.resize(640, 470);
    apptest::SavePicture(w.main, "main-window-aircraft");
}

}  // namespace
