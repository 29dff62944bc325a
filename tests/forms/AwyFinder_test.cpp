// The airway finder's window over the data tool's region build (read-only) and a faked main
// window: typing "TEB " lists the airways through TEB, taking UN872 writes "#UN872 " and
// lists its points around TEB, taking SVD writes "SVD " and lists the airways leaving SVD;
// Enter takes like a double click, Tab hands the focus to To and closes.
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <gtest/gtest.h>

#include <memory>

#include "AwyFinder.h"
#include "AwyFinderLists.h"
#include "FakeMainWindow.h"
#include "ScriptedServices.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"

namespace {

using Strings = std::vector<std::string>;

// The texts come back in list order, so a comparison with an expected vector checks the order of
// the rows as well as their content.
Strings Items(const QListWidget* list) {
    Strings items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
    return items;
}

// Reads the selection and not Qt's current item, because a list can keep a current item after its
// selection is cleared; no selection gives an empty string.
std::string Current(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

// A failed ASSERT returns from this helper alone: the calling test is marked failed but carries on
// with its next line.
void Select(QListWidget* list, const std::string& text) {
    const QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text << " is not in " << list->objectName().toStdString();
    list->setCurrentItem(found.front());
}

// sendEvent delivers straight to the target and returns after the handlers have run, so the caller
// can check the outcome on the next line.
void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Leaves a picture of the window for a person to look at, once the lists have laid out
// their items.
void SavePicture(QWidget& window, const std::string& name) {
    QApplication::processEvents();
    window.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/" + name + ".png"));
}

// The form is declared last because it holds on to main: members are destroyed in reverse order,
// so it goes before the window, the query and the database. The destructor body runs earlier
// still, while all of them exist.
class AwyFinder : public ::testing::Test {
protected:
    AwyFinder() {
        // GoogleTest builds a new fixture for each test, so the counter gives every one its own
        // database name: AWYFINDERTEST1, then AWYFINDERTEST2.
        static int serial = 0;
        database->SetDatabaseName("AWYFINDERTEST" + std::to_string(++serial));
        database->SetDatabaseFileName(std::string(TEST_BINARY_DIR) + "/tools-region/navdata.adb");
        // Test programs run side by side and read the same built file.
        database->Exclusive = false;
        database->ReadOnly = true;
        database->Open();
        // The query is tied to its database by name, so it has to take the numbered name set
        // above.
        query->SetDatabaseName(database->GetDatabaseName());
        main.Queries["AirwayQuery"] = query.get();
        main.Fields = {{"Route", ""}, {"To", "EKCH"}};
        // The first test's expected position comes from these pairs: the field's x of 420 and the
        // window's y of 40.
        main.WindowPosition = {100, 40};
        main.FieldPositions["Route"] = {420, 230};
    }
    ~AwyFinder() override {
        // The query reads through the database, so it is closed first.
        query->Close();
        database->Close();
    }

    // The form reads Route when it is shown, so hiding it first turns each call into a fresh
    // showing, even if the finder is already open.
    void Type(const std::string& route) {
        main.SetFieldText("Route", route);
        form.hide();
        form.show();
    }

    scripted::TScriptedServices services;
    std::unique_ptr<TACRDatabase> database = std::make_unique<TACRDatabase>(nullptr);
    std::unique_ptr<TACRQuery> query = std::make_unique<TACRQuery>(nullptr);
    fake::TMainWindow main;
    TAwyFinderForm form{main};
};

TEST_F(AwyFinder, ABlankAfterAPointListsItsAirwaysBesideTheRouteField) {
    // Leading blanks and lower case go in; the field must come back trimmed and upper-cased, with
    // the closing blank kept.
    Type("  teb ");
    EXPECT_EQ(main.Fields["Route"], "TEB ");
    EXPECT_EQ(form.PointCode(), "TEB");
    const Strings airways = Items(form.ListBox2);
    EXPECT_EQ(airways, AirwaysThroughPoint(*query, "TEB"));
    // The expected list comes from the same query, so two empty lists would match; this known
    // airway rules that out.
    EXPECT_NE(std::find(airways.begin(), airways.end(), "UN872"), airways.end());
    EXPECT_TRUE(form.ListBox2->isVisible());
    EXPECT_FALSE(form.ListBox1->isVisible());
    EXPECT_EQ(form.focusWidget(), form.ListBox2);
    EXPECT_EQ(form.pos(), QPoint(420 - 85, 40 + 65));
    EXPECT_EQ(form.size(), QSize(85, 333));
    EXPECT_EQ(form.windowTitle().toStdString(), "AwyFinder");
    SavePicture(form, "AwyFinder");
}

TEST_F(AwyFinder, TakingAnAirwayThenAPointWritesThemAndOffersTheAirwaysLeavingThePoint) {
    Type("TEB ");
    Select(form.ListBox2, "UN872");
    form.ListBox2DblClick();
    EXPECT_EQ(main.Fields["Route"], "TEB #UN872 ");
    EXPECT_EQ(form.AirwayName(), "UN872");
    // An airway can fall into several chains of points; the list is expected to show the longest
    // one that contains TEB.
    const TAirwayChain chain = LongestChainThrough(SelectAirway(*query, "UN872"), "TEB");
    EXPECT_EQ(Items(form.ListBox1), chain.Points);
    EXPECT_EQ(Current(form.ListBox1), "TEB");
    EXPECT_TRUE(form.ListBox1->isVisible());
    EXPECT_FALSE(form.ListBox2->isVisible());
    EXPECT_EQ(form.focusWidget(), form.ListBox1);
    SavePicture(form, "AwyFinderPoints");

    Select(form.ListBox1, "SVD");
    form.ListBox1DblClick();
    EXPECT_EQ(main.Fields["Route"], "TEB #UN872 SVD ");
    EXPECT_EQ(form.PointCode(), "SVD");
    EXPECT_EQ(main.ActiveControl, "Route");
    const Strings leaving = Items(form.ListBox2);
    EXPECT_EQ(leaving, AirwaysFromPoint(*query, "SVD"));
    // Stops here on an empty list, since front() on an empty vector is undefined.
    ASSERT_FALSE(leaving.empty());
    EXPECT_EQ(Current(form.ListBox2), leaving.front());
    EXPECT_TRUE(form.ListBox2->isVisible());
    EXPECT_FALSE(form.ListBox1->isVisible());
}

TEST_F(AwyFinder, TheWritesGoToTheCaret) {
    Type("TEB ");
    Select(form.ListBox2, "UN872");
    // The user put the caret back after "TEB" while the finder was open.
    main.RouteCaret = 3;
    form.ListBox2DblClick();
    // Caret 3 lies between "TEB" and its blank, so "#UN872 " goes in there and the old blank ends
    // up behind it: two blanks at the end.
    EXPECT_EQ(main.Fields["Route"], "TEB#UN872  ");
}

TEST_F(AwyFinder, AnAirwayAsLastWordLeavesTheListsAlone) {
    Type("TEB ");
    const Strings before = Items(form.ListBox2);
    // The word is still upper-cased in the field, but as an airway it starts no new point lookup,
    // so the point stays TEB and does not become ESSA.
    Type("ESSA #un872 ");
    EXPECT_EQ(main.Fields["Route"], "ESSA #UN872 ");
    EXPECT_EQ(Items(form.ListBox2), before);
    EXPECT_EQ(form.PointCode(), "TEB");
}

TEST_F(AwyFinder, NothingSelectedTakesNothing) {
    Type("TEB ");
    // clearSelection leaves Qt's current item in place, so the test also shows that taking goes by
    // the selection.
    form.ListBox2->clearSelection();
    form.ListBox2DblClick();
    EXPECT_EQ(main.Fields["Route"], "TEB ");
    EXPECT_FALSE(form.ListBox1->isVisible());
    form.ListBox1->clearSelection();
    form.ListBox1DblClick();
    EXPECT_EQ(main.Fields["Route"], "TEB ");
    EXPECT_EQ(form.PointCode(), "TEB");
}

TEST_F(AwyFinder, EnterTakesTheActiveListsSelectionAndTabClosesOnTo) {
    Type("TEB ");
    Select(form.ListBox2, "UN872");
    // Return is the key of the main keyboard and Enter, used below, that of the keypad; Qt reports
    // them as different codes, so both are tried.
    Key(form.ListBox2, Qt::Key_Return);
    EXPECT_EQ(main.Fields["Route"], "TEB #UN872 ");
    ASSERT_EQ(form.focusWidget(), form.ListBox1);
    Select(form.ListBox1, "SVD");
    Key(form.ListBox1, Qt::Key_Enter);
    EXPECT_EQ(main.Fields["Route"], "TEB #UN872 SVD ");
    EXPECT_TRUE(form.isVisible());

    Key(form.ListBox2, Qt::Key_Tab);
    EXPECT_EQ(main.ActiveControl, "To");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(main.Fields["Route"], "TEB #UN872 SVD ");
}

TEST_F(AwyFinder, QuotesInTheRouteReachTheQueryAsText) {
    // In SQL a quote ends a string literal and two hyphens start a comment. Compared as plain
    // text, the word matches no point and the list stays empty.
    Type("TEB'--- ");
    EXPECT_TRUE(Items(form.ListBox2).empty());
}

}  // namespace
