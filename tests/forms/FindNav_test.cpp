// The navigation-point finder on a copy of the region's navigation database: the type and
// country filters against the counts the data tool's reference script expects, searching,
// the sort toggle, the keys, and the chosen point handed to the main window's fields.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "DBControls.h"
#include "EventRules.h"
#include "DBGrid.h"
#include "EditNav.h"
#include "FindNav.h"
#include "NavTables.h"
#include "RelativeNav.h"
#include "ScriptedServices.h"

namespace {

// Nav2000 rows by type and by country as the reference script of the data tool lists them.
struct ExpectedNav {
    std::map<std::string, int> ByType, ByCountry, AirportsByCountry;
    int All = 0;
    // Splits each NAV line at the bars. Cell 0 is the marker itself, so the country is cell 2 and
    // the type cell 8; at() throws on a line that is too short. If the file can't be opened the
    // loop never runs, and the tests' own at() lookups then throw on the empty maps.
    ExpectedNav() {
        std::ifstream in(std::string(TEST_BINARY_DIR) + "/tools-region/expected.txt", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // rfind with position 0 can match at the start of the line alone, so this is a prefix
            // test.
            if (line.rfind("NAV|", 0) != 0) continue;
            std::vector<std::string> cells;
            std::stringstream parts(line);
            for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(cell);
            ++All;
            ++ByType[cells.at(8)];
            ++ByCountry[cells.at(2)];
            if (cells.at(8) == "0") ++AirportsByCountry[cells.at(2)];
        }
    }
};

// A key pressed on `target`, as the window system delivers it.
void Press(QWidget* target, int key, const QString& text = QString()) {
    // A line edit inserts the event's text, not its key code, so letters must be passed with their
    // text, while keys such as PageDown go without.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

std::string Caption(int count) { return "Find Navpoint - " + std::to_string(count) + " records available"; }

// The finder works on data.Main, so data is declared before it and outlives it.
struct FinderFixture {
    navtest::TNavTables data;
    scripted::TScriptedServices services;
    TFindNavForm finder{nullptr, data.Main};
};

TEST(FindNav, FilterTexts) {
    EXPECT_EQ(CountryFilterText("ES", "", ""), "Country = 'ES'");
    // The second argument lists countries to take in as well; the blank after the comma is
    // dropped.
    EXPECT_EQ(CountryFilterText("YB", "YM, YC", ""), "Country = 'YB' or Country = 'YM' or Country = 'YC'");
    // The third argument lists countries to leave out, joined with "and" so that all the
    // exclusions hold at once. The empty entry between the two commas adds no condition.
    EXPECT_EQ(CountryFilterText("E*", "", "EK,,ES"), "Country = 'E*' and Country <> 'EK' and Country <> 'ES'");
    // A quote inside the value is doubled, as SQL requires, so O' becomes 'O'''.
    EXPECT_EQ(CountryFilterText("O'", "", ""), "Country = 'O'''");
    const std::string es = "Country = 'ES'";
    struct Case {
        int position;
        bool ticked;
        std::string country, filter;
    };
    // Positions 0 to 3 ask for that type, 4 for everything but type 0, 5 for points without a
    // type, and 6 sets no type condition. The parentheses appear when both conditions are present;
    // they keep the "or" parts from mixing with the "and".
    const Case cases[] = {{0, false, es, "Type = 0"},
                          {0, true, es, "(Type = 0) and (Country = 'ES')"},
                          {4, false, "", "Type <> 0"},
                          {5, true, es, "(Type = '' or Type IS NULL) and (Country = 'ES')"},
                          {6, true, es, es},
                          {6, false, es, ""},
                          // Ticked before any country was chosen: no country condition at all.
                          {1, true, "", "Type = 1"},
                          {6, true, "", ""}};
    for (const Case& c : cases) EXPECT_EQ(NavFilterText(c.position, c.ticked, c.country), c.filter) << c.position;
}

TEST(FindNav, TrackBarFiltersByTypeAndCountsInTheCaption) {
    const ExpectedNav expected;
    FinderFixture f;
    // One point of the user's own (no type, as the relative-point dialog stores it) for position 5.
    f.data.Nav->Insert();
    f.data.Nav->FieldByName("Code")->SetAsString("MYOWN");
    f.data.Nav->FieldByName("Country")->SetAsString("ES");
    f.data.Nav->Post();
    const std::map<std::string, int>& t = expected.ByType;
    // Indexed by track bar position. The user's own point has no type, yet it counts at position 4
    // as well as at 5 and 6. With 100 rows in the script, 30 of them of type 0, positions 4, 5 and
    // 6 would give 71, 1 and 101.
    const int counts[] = {t.at("0"), t.at("1"), t.at("2"), t.at("3"), expected.All - t.at("0") + 1, 1, expected.All + 1};
    // Start away from 6 so that every position changes the track bar.
    f.finder.TrackBar1->setValue(0);
    for (int position = 6; position >= 0; --position) {
        SCOPED_TRACE(position);
        // Emptied before each move so that front() below is the first text of this step and not of
        // an earlier one.
        f.data.Main.ProgressTexts.clear();
        f.finder.TrackBar1->setValue(position);
        // Runs the handler a second time at position 0: applying the same filter again must leave
        // the count and the caption as they were.
        if (position == 0) f.finder.TrackBar1Change();
        EXPECT_EQ(f.data.Nav->RecordCount(), counts[position]);
        EXPECT_EQ(f.finder.windowTitle().toStdString(), Caption(counts[position]));
        ASSERT_FALSE(f.data.Main.ProgressTexts.empty());
        EXPECT_EQ(f.data.Main.ProgressTexts.front(), "Filtering the database");
        EXPECT_EQ(f.data.Main.ProgressShown, 0);
    }
}

TEST(FindNav, CountryChoiceWithIncludeNarrowsTheList) {
    const ExpectedNav expected;
    FinderFixture f;
    // Sweden takes Denmark's points in as well.
    ASSERT_TRUE(f.data.Country->Locate("COUNTRY", vcl::Variant("ES"), {}));
    // INCLUDE is what feeds the second argument of the country filter, so the row has to be posted
    // before the country is chosen.
    f.data.Country->Edit();
    f.data.Country->FieldByName("INCLUDE")->SetAsString("EK");
    f.data.Country->Post();
    // Ticking the box before a country is chosen leaves the whole table.
    f.finder.CountryCB->setChecked(true);
    EXPECT_EQ(f.data.Nav->RecordCount(), expected.All);
    f.finder.CountryLCB->SetKeyValue(vcl::Variant("ES"));
    // Setting the key does not stand for the user's choice by itself; the close-up handler is
    // called here as the drop-down would call it.
    f.finder.CountryLCBCloseUp();
    EXPECT_EQ(f.finder.CountryFilter(), "Country = 'ES' or Country = 'EK'");
    EXPECT_EQ(ui::Text(f.finder.Country), "ES");
    // A row has one country, so the two counts can be added without counting a row twice.
    EXPECT_EQ(f.data.Nav->RecordCount(), expected.ByCountry.at("ES") + expected.ByCountry.at("EK"));
    f.finder.TrackBar1->setValue(0);
    EXPECT_EQ(f.data.Nav->RecordCount(), expected.AirportsByCountry.at("ES") + expected.AirportsByCountry.at("EK"));
    // Unticking drops the country condition but keeps the type: position 0 still applies, now for
    // all countries.
    f.finder.CountryCB->setChecked(false);
    EXPECT_EQ(f.data.Nav->RecordCount(), expected.ByType.at("0"));
    // The last country stays chosen for the next showing.
    f.finder.CountryLCB->SetKeyValue(vcl::Variant());
    f.finder.FormShow();
    EXPECT_EQ(f.finder.CountryLCB->KeyValue().AsString(), "ES");
}

TEST(FindNav, SearchFindsTheNearestCodeOrName) {
    FinderFixture f;
    f.finder.FormShow();
    EXPECT_EQ(f.finder.Button1->text().toStdString(), "Sort By Name");
    ui::SetText(f.finder.Search, "SV");
    EXPECT_EQ(f.data.Nav->FieldByName("Code")->AsString(), "SVD");
    const std::string before = f.data.Nav->FieldByName("Code")->AsString();
    // An empty search text must leave the table on its row instead of jumping to the first one.
    ui::SetText(f.finder.Search, "");
    EXPECT_EQ(f.data.Nav->FieldByName("Code")->AsString(), before);

    // The button names the order that the next click will give, so its caption is the opposite of
    // the index in use.
    f.finder.Button1Click();
    EXPECT_EQ(f.data.Nav->GetIndexName(), "Name");
    EXPECT_EQ(f.finder.Button1->text().toStdString(), "Sort By Code");
    EXPECT_EQ(f.data.Main.ProgressTexts.back(), "Changing the index!");
    // Names compare without regard to case: the NDB "Bromma" comes before the airport "BROMMA".
    ui::SetText(f.finder.Search, "BROMM");
    EXPECT_EQ(f.data.Nav->FieldByName("Code")->AsString(), "OU");
    // Cancel puts the index back to "Code".
    f.finder.CancelButtonClick();
    EXPECT_EQ(f.finder.result(), ui::mrCancel);
    EXPECT_EQ(f.data.Nav->GetIndexName(), "Code");
    EXPECT_EQ(f.data.Main.ProgressTexts.back(), "Resetting the Index!");
}

TEST(FindNav, OkHandsThePointToTheActiveField) {
    FinderFixture f;
    // The fields are not reset between the cases. The last case, with no active control, therefore
    // expects Route to read just as the first case left it.
    f.data.Main.Fields = {{"Route", "ESSA  EKCH"}, {"From", ""}, {"XAlt3", "OLD"}};
    struct Case {
        const char* control;
        const char* field;
        const char* text;
    };
    // Route receives the code with its country, TEB+ES, while the other fields receive the bare
    // code and lose their old text, as XAlt3 does with "OLD".
    const Case cases[] = {{"Route", "Route", "ESSA TEB+ES  EKCH"},
                          {"From", "From", "TEB"},
                          {"XAlt3", "XAlt3", "TEB"},
                          {"", "Route", "ESSA TEB+ES  EKCH"}};
    // Caret 4 stands right behind "ESSA", before the two blanks, so the point lands between
    // departure and destination.
    f.data.Main.RouteCaret = 4;
    f.data.Main.RouteSelection = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        f.data.Main.ActiveControl = c.control;
        ui::SetText(f.finder.Search, "TEB");
        f.finder.Button1Click();  // sorted by name: OK puts "Code" back
        f.finder.OKButtonClick();
        EXPECT_EQ(f.finder.result(), ui::mrOk);
        EXPECT_EQ(f.data.Main.Fields.at(c.field), c.text);
        EXPECT_EQ(ui::Text(f.finder.Search), "TEB");
        EXPECT_EQ(f.data.Nav->GetIndexName(), "Code");
    }
    // The clipboard is left alone.
    EXPECT_EQ(f.services.Clipboard.Content, "");
}

TEST(FindNav, KeysMoveTheTableAndTypingStartsASearch) {
    FinderFixture f;
    f.finder.show();
    f.data.Nav->First();
    const std::string first = f.data.Nav->FieldByName("Code")->AsString();
    f.finder.DBGrid1->View()->setFocus();
    Press(f.finder.DBGrid1->View(), Qt::Key_PageDown);
    // Eleven rows back from where PageDown stopped has to reach the starting row again.
    f.data.Nav->MoveBy(-11);
    EXPECT_EQ(f.data.Nav->FieldByName("Code")->AsString(), first);
    Press(f.finder.DBGrid1->View(), Qt::Key_End);
    EXPECT_TRUE(f.data.Nav->Eof());
    Press(f.finder.DBGrid1->View(), Qt::Key_T, "T");
    EXPECT_EQ(ui::Text(f.finder.Search), "T");
    // The cursor must stand behind the first letter, or the letters typed next would land in front
    // of it and not spell TEB.
    EXPECT_EQ(f.finder.Search->cursorPosition(), 1);
    EXPECT_EQ(f.data.Nav->FieldByName("Code")->AsString().substr(0, 1), "T");
    // In Search the keys type as usual.
    Press(f.finder.Search, Qt::Key_E, "E");
    Press(f.finder.Search, Qt::Key_B, "B");
    EXPECT_EQ(ui::Text(f.finder.Search), "TEB");
    EXPECT_EQ(f.data.Nav->FieldByName("Code")->AsString(), "TEB");
    f.finder.hide();
}

TEST(FindNav, PopupOpensTheEditorAndTheRelativePointOnTheRow) {
    FinderFixture f;
    ui::SetText(f.finder.Search, "TEB");
    // The expectation is set before the click because the click runs the dialog modally: the
    // checks run while it is open, and mrCancel then ends it. The cast relies on the form name
    // given here matching the class.
    f.services.Modal.Expect("EditNavForm", [](QDialog& form) {
        auto& editor = static_cast<TEditNavForm&>(form);
        EXPECT_EQ(editor.windowTitle().toStdString(), "Edit Navpoint");
        EXPECT_EQ(ui::Text(editor.DBEdit1), "TEB");
    }, ui::mrCancel);
    f.finder.EditNavpoint1Click();
    f.services.Modal.Expect("RelativeNavForm", [](QDialog& form) {
        auto& relative = static_cast<TRelativeNavForm&>(form);
        EXPECT_EQ(relative.Code->text().toStdString(), "TEB");
        EXPECT_EQ(relative.Name->text().toStdString(), "Tebby");
        EXPECT_EQ(relative.SourcePoint.GetLatitudeText(), "N593154");
        // Variation is negative to the east, so this is 4.2 degrees east.
        EXPECT_DOUBLE_EQ(relative.SourcePoint.GetVariation(), -4.2);
        EXPECT_EQ(relative.SourceCountry, "ES");
    }, ui::mrCancel);
    f.finder.CreateRelativeNavpoint1Click();
}

// Writes the three windows as pictures for a person to look at; apart from the last line nothing
// is checked, so a changed layout does not fail the test.
TEST(FindNav, Picture) {
    FinderFixture f;
    f.finder.show();
    // Position 4 hides the airports; TEB is not one, so the search below still finds it.
    f.finder.TrackBar1->setValue(4);
    ui::SetText(f.finder.Search, "TEB");
    f.finder.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/FindNav.png"));
    // Both dialogs have the finder as parent but live on the stack. Declared after the fixture,
    // they are destroyed before it and take themselves off the parent, so Qt does not delete them
    // a second time.
    TEditNavForm editor(&f.finder, f.data.Main);
    editor.show();
    // Called directly, so the picture does not depend on the window system activating the dialog.
    editor.FormActivate();
    editor.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/EditNav.png"));
    TRelativeNavForm relative(&f.finder, f.data.Main);
    relative.show();
    relative.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/RelativeNav.png"));
    EXPECT_FALSE(f.finder.grab().isNull());
}

}  // namespace
