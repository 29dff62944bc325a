// The navigator and the field-bound controls over the framework's test dataset.
#include "DBControls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../vcl/TestDataSet.h"
#include "Cp1252Text.h"
#include "ScriptedServices.h"

namespace {

using ui::TNavigateBtn;

// Each character goes out as its own key press with key code 0, so a control can act only on the
// event's text. sendEvent delivers at once, with no need for focus or a shown window, so the
// control has handled the whole text on return. Where the control has a selection, the first
// character replaces it.
void Type(QWidget* control, const QString& text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(control, &press);
    }
}

// For keys that act by their code, such as Return; the event carries no text.
void Key(QWidget* control, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
}

// Most controls here are never shown and so cannot lose real focus. Sending the event directly
// runs their exit handling, which is where an edit hands its text to the field.
void LeaveFocus(QWidget* control) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(control, &out);
}

// Airports: a code, a name, a number, a Boolean, a "T"/"F" text and a remark memo.
class Airports : public testing::Test {
protected:
    // The definitions must stand before Open, and each record lists its values in their order.
    // Remark gets no value, so the memo starts empty. The source is connected last, after First,
    // so every test begins on ESSA.
    void SetUp() override {
        dataSet.FieldDefs().Add("Code", vcl::ftString, 4);
        dataSet.FieldDefs().Add("Name", vcl::ftString, 30);
        dataSet.FieldDefs().Add("Elev", vcl::ftInteger);
        dataSet.FieldDefs().Add("Towered", vcl::ftBoolean);
        dataSet.FieldDefs().Add("Customs", vcl::ftString, 1);
        dataSet.FieldDefs().Add("Country", vcl::ftString, 2);
        dataSet.FieldDefs().Add("Remark", vcl::ftMemo);
        dataSet.Open();
        dataSet.AppendRecord({"ESSA", "Stockholm Arlanda", 137, true, "T", "ES"});
        dataSet.AppendRecord({"ESGG", "G\xF6teborg Landvetter", 506, false, "F", "ES"});
        // "XX" is a code that the lookup test's country list does not hold, so this record shows
        // what the combo does with an unknown key.
        dataSet.AppendRecord({"ESMS", "Malm\xF6", 236, true, "F", "XX"});
        dataSet.First();
        source.SetDataSet(&dataSet);
    }

    // Reads give the value of the record the dataset stands on at that moment, so the same call
    // answers differently after a move.
    vcl::TField* Field(const char* name) { return dataSet.FieldByName(name); }

    // Members are destroyed in reverse order: the source goes before the dataset it points to, and
    // the message service outlives both.
    scripted::TScriptedServices services;
    testds::TTestDataSet dataSet;
    vcl::TDataSource source{nullptr};
};

// Runs the buttons over three records: ESSA, ESGG, ESMS. Every click is handled before click()
// returns, so the field and the enabled states can be checked on the next line.
TEST_F(Airports, NavigatorMovesDeletesAfterAskingAndRefreshes) {
    ui::TDBNavigator navigator;
    navigator.SetDataSource(&source);
    // Hints are matched to buttons by position: the second one lands on nbPrior. The list may be
    // shorter than the row of buttons.
    navigator.SetHints({"First Navpoint", "Previous Navpoint"});
    EXPECT_EQ(navigator.Button(TNavigateBtn::nbPrior)->toolTip(), "Previous Navpoint");
    // SetUp left the dataset on its first record, so the two backward buttons are off and Next is
    // on.
    EXPECT_FALSE(navigator.Button(TNavigateBtn::nbFirst)->isEnabled());
    EXPECT_FALSE(navigator.Button(TNavigateBtn::nbPrior)->isEnabled());
    EXPECT_TRUE(navigator.Button(TNavigateBtn::nbNext)->isEnabled());

    navigator.Button(TNavigateBtn::nbLast)->click();
    EXPECT_EQ(Field("Code")->AsString(), "ESMS");
    EXPECT_FALSE(navigator.Button(TNavigateBtn::nbNext)->isEnabled());
    EXPECT_TRUE(navigator.Button(TNavigateBtn::nbFirst)->isEnabled());
    navigator.Button(TNavigateBtn::nbPrior)->click();
    EXPECT_EQ(Field("Code")->AsString(), "ESGG");

    // The answer has to be scripted before the click, because the question is asked inside it.
    // Cancel must leave all three records.
    services.Messages.Expect("Confirm", "Delete record?", ui::MessageAnswer::Cancel);
    navigator.Button(TNavigateBtn::nbDelete)->click();
    EXPECT_EQ(dataSet.RecordCount(), 3);
    // This time Ok removes ESGG, on which Prior had stopped, and leaves ESSA and ESMS.
    services.Messages.Expect("Confirm", "Delete record?", ui::MessageAnswer::Ok);
    navigator.Button(TNavigateBtn::nbDelete)->click();
    EXPECT_EQ(dataSet.RecordCount(), 2);
    // Calls keeps the messages shown so far, so two entries mean that each click on Delete asked
    // exactly once; entry 1 is the second question.
    ASSERT_EQ(services.Messages.Calls.size(), 2u);
    EXPECT_EQ(services.Messages.Calls[1].Buttons, ui::MessageButtons::OkCancel);

    navigator.Button(TNavigateBtn::nbFirst)->click();
    EXPECT_EQ(Field("Code")->AsString(), "ESSA");
    navigator.Button(TNavigateBtn::nbRefresh)->click();
    EXPECT_EQ(Field("Code")->AsString(), "ESSA");

    dataSet.ReadOnlyData = true;
    // The button is checked only after a move, when the navigator has had a dataset event on which
    // to work out its states again.
    navigator.Button(TNavigateBtn::nbNext)->click();
    EXPECT_FALSE(navigator.Button(TNavigateBtn::nbDelete)->isEnabled());
}

// The hook throws from inside the delete. The navigator has to catch the error and show its text,
// since an exception leaving BtnClick would fail the test, and the record must still be there.
TEST_F(Airports, AFailedDeleteIsReported) {
    ui::TDBNavigator navigator;
    navigator.SetDataSource(&source);
    dataSet.OnInternalDelete = [] { vcl::DatabaseError("Record is locked"); };
    services.Messages.Expect("Confirm", "Delete record?", ui::MessageAnswer::Ok);
    services.Messages.Expect("Error", "Record is locked");
    navigator.BtnClick(TNavigateBtn::nbDelete);
    EXPECT_EQ(dataSet.RecordCount(), 3);
}

// Follows a value both ways: a move of the record fills the edit, typing puts the dataset into
// dsEdit, Post fetches the text from the control and Cancel puts the stored text back.
TEST_F(Airports, EditShowsTheFieldTypingEditsPostStoresCancelRestores) {
    ui::TDBEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField("Name");
    // The edit holds Unicode while fields hold Windows-1252 bytes, so the text is converted back
    // before it is compared with a byte literal such as "G\xF6teborg".
    EXPECT_EQ(ui::FromQString(edit.text()), "Stockholm Arlanda");
    dataSet.Next();
    EXPECT_EQ(ui::FromQString(edit.text()), "G\xF6teborg Landvetter");  // follows the record

    // With everything selected, typing replaces the old name; otherwise the letters would be
    // inserted into it.
    edit.selectAll();
    Type(&edit, "Landvetter");
    EXPECT_EQ(dataSet.State(), vcl::dsEdit);
    dataSet.Post();  // asks the link for the control's value
    EXPECT_EQ(Field("Name")->AsString(), "Landvetter");

    Type(&edit, " X");
    dataSet.Cancel();
    EXPECT_EQ(ui::FromQString(edit.text()), "Landvetter");
    EXPECT_EQ(Field("Name")->AsString(), "Landvetter");

    // A string field's size limits the edit unless the form sets its own limit.
    ui::TDBEdit code;
    code.SetDataSource(&source);
    code.SetDataField("Code");
    EXPECT_EQ(code.maxLength(), 4);
    code.SetMaxChars(3);
    EXPECT_EQ(code.maxLength(), 3);
}

// Checks two orders: the capitals appear while typing, also for a letter outside ASCII, and the
// text reaches the field before OnExit runs.
TEST_F(Airports, UpperCaseEditTypesCapitalsAndItsExitHandlerSeesTheStoredValue) {
    ui::TDBEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField("Name");
    edit.SetUpperCase(true);
    std::string seen;
    // Reads the field and not the edit, so it would see the old name if the handler ran before the
    // value was stored.
    edit.OnExit = [&] { seen = Field("Name")->AsString(); };
    edit.selectAll();
    Type(&edit, QString::fromUtf8("örebro"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("ÖREBRO"));
    LeaveFocus(&edit);
    // \xD6 is the Windows-1252 byte of Ö. The escape ends there because R is not a hexadecimal
    // digit.
    EXPECT_EQ(seen, "\xD6REBRO");
}

// Two separate conditions stop typing: data that cannot be changed, and a source that may not
// start an edit by itself. In both cases the text must stay as the field has it.
TEST_F(Airports, EditRefusesTypingWhenTheDataCannotChange) {
    ui::TDBEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField("Code");
    dataSet.ReadOnlyData = true;
    Type(&edit, "X");
    EXPECT_EQ(edit.text(), "ESSA");
    EXPECT_EQ(dataSet.State(), vcl::dsBrowse);
    // The data becomes writable again on the next line, so AutoEdit alone accounts for the second
    // refusal.
    source.AutoEdit = false;
    dataSet.ReadOnlyData = false;
    Type(&edit, "X");
    EXPECT_EQ(edit.text(), "ESSA");
}

// The edit takes any text while typing; the conversion to an integer happens on leaving. A failure
// there becomes a message and the field keeps 137, after which a valid number is still accepted.
TEST_F(Airports, AFieldErrorWhenLeavingTheEditGoesToTheMessageService) {
    ui::TDBEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField("Elev");
    edit.selectAll();
    Type(&edit, "high");
    services.Messages.Expect("Error", "'high' is not a valid integer value for field 'Elev'");
    LeaveFocus(&edit);
    EXPECT_EQ(Field("Elev")->AsInteger(), 137);
    edit.selectAll();
    Type(&edit, "140");
    LeaveFocus(&edit);
    EXPECT_EQ(Field("Elev")->AsInteger(), 140);
}

// Qt separates lines with a single \n, the field with \r\n. The text is converted when Post
// fetches it and again when the record is shown.
TEST_F(Airports, MemoEditsTheTextWithCrLfLines) {
    ui::TDBMemo memo;
    memo.SetDataSource(&source);
    memo.SetDataField("Remark");
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    Type(&memo, "Slot");
    Key(&memo, Qt::Key_Return);
    Type(&memo, "PPR");
    EXPECT_EQ(dataSet.State(), vcl::dsEdit);
    dataSet.Post();
    EXPECT_EQ(Field("Remark")->AsString(), "Slot\r\nPPR");
    // Leaving the record and coming back makes the memo load the stored text, so the last check
    // covers the way from \r\n to \n.
    dataSet.Next();
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    dataSet.Prior();
    EXPECT_EQ(memo.toPlainText(), "Slot\nPPR");
}

TEST_F(Airports, CheckBoxReadsAndWritesBooleanAndTFTextFields) {
    struct Bound {
        const char* field;
        bool first;   // the first record's value
        std::string storedAfterClick;
    };
    // Both fields are true on the first record and false on the second, so one sequence of steps
    // fits both. Only the stored text differs: a Boolean field reads "False", the text field holds
    // "F".
    const Bound cases[] = {{"Towered", true, "False"}, {"Customs", true, "F"}};
    for (const Bound& c : cases) {
        ui::TDBCheckBox box;
        box.SetDataSource(&source);
        box.SetDataField(c.field);
        dataSet.First();
        EXPECT_EQ(box.isChecked(), c.first) << c.field;
        dataSet.Next();
        EXPECT_FALSE(box.isChecked()) << c.field;
        dataSet.Prior();
        // A click writes the field at once, without waiting for Post or for the focus to leave.
        box.click();
        EXPECT_FALSE(box.isChecked()) << c.field;
        EXPECT_EQ(dataSet.State(), vcl::dsEdit) << c.field;
        EXPECT_EQ(Field(c.field)->AsString(), c.storedAfterClick) << c.field;
        // Brings back the stored value and ends the edit, so the next case starts from unchanged
        // data.
        dataSet.Cancel();
        EXPECT_TRUE(box.isChecked()) << c.field;
    }
    ui::TDBCheckBox box;
    box.SetDataSource(&source);
    box.SetDataField("Towered");
    dataSet.ReadOnlyData = true;
    box.click();
    EXPECT_TRUE(box.isChecked());
}

// Two datasets are involved: the list, whose cursor follows the chosen key, and the airports,
// whose Country field holds that key.
TEST_F(Airports, LookupComboShowsTheListWritesTheKeyAndFiresItsEvents) {
    // The list: countries by code.
    testds::TTestDataSet countries;
    countries.FieldDefs().Add("Code", vcl::ftString, 2);
    countries.FieldDefs().Add("Country", vcl::ftString, 20);
    countries.Open();
    countries.AppendRecord({"ES", "Sweden"});
    countries.AppendRecord({"EK", "Denmark"});
    countries.AppendRecord({"EN", "Norway"});
    countries.Next();
    countries.Next();  // stands on Norway
    vcl::TDataSource countrySource(nullptr);
    countrySource.SetDataSet(&countries);

    ui::TDBLookupComboBox combo;
    int clicks = 0, closeUps = 0;
    combo.OnClick = [&] { ++clicks; };
    combo.OnCloseUp = [&] { ++closeUps; };
    combo.SetListSource(&countrySource);
    combo.SetKeyField("Code");
    combo.SetListField("Country");
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), "Denmark");
    EXPECT_EQ(countries.FieldByName("Country")->AsString(), "Norway");  // the list's cursor stays

    // Setting the key from code moves the list's cursor to Denmark but does not count as a click.
    combo.SetKeyValue(vcl::Variant("EK"));
    EXPECT_EQ(combo.Text(), "Denmark");
    EXPECT_EQ(countries.FieldByName("Country")->AsString(), "Denmark");
    EXPECT_EQ(clicks, 0);

    // Bound to a data field: the key follows the record, and a pick writes it.
    combo.SetDataSource(&source);
    combo.SetDataField("Country");
    EXPECT_EQ(combo.Text(), "Sweden");
    dataSet.Last();
    EXPECT_EQ(combo.currentIndex(), -1);  // "XX" is in no list
    dataSet.First();
    // Qt sends this signal when the user picks an entry; sending it by hand stands for a pick
    // without opening the list. Entry 2 is Norway, so the key EN goes into the field.
    emit combo.activated(2);
    EXPECT_EQ(countries.FieldByName("Country")->AsString(), "Norway");  // the list stands on the pick
    EXPECT_EQ(dataSet.State(), vcl::dsEdit);
    EXPECT_EQ(Field("Country")->AsString(), "EN");
    EXPECT_EQ(combo.Text(), "Norway");
    EXPECT_EQ(clicks, 1);
    dataSet.Cancel();
    EXPECT_EQ(combo.Text(), "Sweden");
    dataSet.ReadOnlyData = true;
    // The pick of Denmark is refused as a whole: field and text stay on Sweden and OnClick does
    // not run, so clicks remains 1.
    emit combo.activated(1);
    EXPECT_EQ(Field("Country")->AsString(), "ES");
    EXPECT_EQ(combo.Text(), "Sweden");
    EXPECT_EQ(clicks, 1);
    // Qt closes the list through this virtual method, which is where OnCloseUp is fired.
    combo.hidePopup();
    EXPECT_EQ(closeUps, 1);

    // A change of the list shows at once.
    countries.AppendRecord({"EF", "Finland"});
    EXPECT_EQ(combo.count(), 4);
}

// All controls of a small form on one data source show the same record and move with it.
TEST_F(Airports, AFormsControlsShowOneRecordAndMoveTogether) {
    // The form owns the controls created below and deletes them at the end of the test, while the
    // fixture's source and dataset still exist.
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* navigator = new ui::TDBNavigator(&form);
    auto* code = new ui::TDBEdit(&form);
    auto* name = new ui::TDBEdit(&form);
    auto* towered = new ui::TDBCheckBox(&form);
    auto* remark = new ui::TDBMemo(&form);
    towered->setText("Towered");
    // The list's type is spelled out because the pointers have different types, from which none
    // could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{navigator, code, name, towered, remark}) layout->addWidget(control);
    navigator->SetDataSource(&source);
    code->SetDataSource(&source);
    code->SetDataField("Code");
    name->SetDataSource(&source);
    name->SetDataField("Name");
    towered->SetDataSource(&source);
    towered->SetDataField("Towered");
    remark->SetDataSource(&source);
    remark->SetDataField("Remark");
    form.resize(320, 260);
    form.show();
    // Lets the window be shown and laid out before the controls are used and drawn.
    QApplication::processEvents();

    navigator->BtnClick(TNavigateBtn::nbNext);
    EXPECT_EQ(code->text(), "ESGG");
    EXPECT_EQ(name->text(), QString::fromUtf8("Göteborg Landvetter"));
    EXPECT_FALSE(towered->isChecked());
    navigator->BtnClick(TNavigateBtn::nbLast);
    EXPECT_EQ(code->text(), "ESMS");
    EXPECT_TRUE(towered->isChecked());
    EXPECT_FALSE(navigator->Button(TNavigateBtn::nbLast)->isEnabled());
    // A picture to look at; the result of save is not checked, so a failed write does not fail the
    // test.
    form.grab().save(QStringLiteral(TEST_BINARY_DIR "/DBControls_form.png"));
}

}  // namespace
