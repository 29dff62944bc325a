// The airway finder from the main window: a blank typed into the route field opens it only
// in IFR with a route, and its picks land at the route field's caret without passing
// through the clipboard.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "AwyFinder.h"
#include "DataBases.h"
#include "EventRules.h"
#include "Orvale.h"
#include "ScriptedServices.h"

namespace {

// Members are built in declaration order: the folder comes first because the services and the data
// module both take its path, and the module exists before the window. FormCreate runs in the
// constructor body, once all of them stand. Destruction runs the other way, so the window goes
// before the module and the folder goes last.
struct TAirwayFixture {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;

    TAirwayFixture() { main.FormCreate(); }

    // Types the text's characters into the route field, each pressed and released.
    void Type(const std::string& text) {
        for (char c : text) {
            // Qt's key codes for letters are those of the capitals, so 't' is sent as key 0x54
            // while the event's text stays "t".
            const int key = c == ' ' ? Qt::Key_Space : QChar(c).toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c)));
            // sendEvent delivers at once and takes no ownership, so the events can live on the
            // stack and their handlers have run when Type returns.
            QApplication::sendEvent(main.Route, &press);
            QApplication::sendEvent(main.Route, &release);
        }
    }
};

TEST(MainFormAirwayFinder, ABlankInTheRouteOpensTheFinderOnlyInIfrWithACode) {
    struct Case {
        const char* what;
        const char* mode;
        const char* before;
        const char* typed;
        bool opens;
    } cases[] = {
        {"IFR, a code and a blank", "IFR", "", "teb ", true},
        {"VFR", "VFR", "", "teb ", false},
        {"IFR, only blanks", "IFR", "", "  ", false},
        {"IFR, a code without a blank", "IFR", "", "teb", false},
        {"IFR, a blank after an airway", "IFR", "TEB #UN872", " ", true},
    };
    for (const Case& c : cases) {
        // A new window for each case, so a finder opened by one row cannot still be visible in the
        // next.
        TAirwayFixture f;
        f.main.IFR_VFR->setText(c.mode);
        // Set directly, without key events: only the characters in `typed` reach the key handling.
        ui::SetText(f.main.Route, c.before);
        f.Type(c.typed);
        EXPECT_EQ(f.main.AwyFinderForm->isVisible(), c.opens) << c.what;
    }
}

TEST(MainFormAirwayFinder, PicksLandAtTheRouteCaretAndTheClipboardKeepsItsText) {
    TAirwayFixture f;
    f.services.Clipboard.Content = "the user's own text";
    f.Type("teb ");
    TAwyFinderForm& finder = *f.main.AwyFinderForm;
    ASSERT_TRUE(finder.isVisible());
    EXPECT_EQ(ui::Text(f.main.Route), "TEB ");
    const QPoint route = f.main.Route->mapToGlobal(QPoint(0, 0));
    // Both positions are in screen coordinates; the finder's right edge meets the route field's
    // left edge.
    EXPECT_EQ(finder.x(), route.x() - finder.width());

    // value(0) yields null when the list lacks the name, so a missing airway shows up as a failed
    // text check below.
    finder.ListBox2->setCurrentItem(finder.ListBox2->findItems("UN872", Qt::MatchExactly).value(0));
    finder.ListBox2DblClick();
    EXPECT_EQ(ui::Text(f.main.Route), "TEB #UN872 ");
    // The user selects "TEB" again; the point taken replaces it.
    f.main.Route->setSelection(0, 3);
    finder.ListBox1->setCurrentItem(finder.ListBox1->findItems("SVD", Qt::MatchExactly).value(0));
    finder.ListBox1DblClick();
    // "SVD " replaces only the three selected letters, and the blank that followed "TEB" stays:
    // hence two blanks, with the caret at 4 between them.
    EXPECT_EQ(ui::Text(f.main.Route), "SVD  #UN872 ");
    EXPECT_EQ(f.main.Route->cursorPosition(), 4);
    EXPECT_EQ(f.services.Clipboard.Content, "the user's own text");
}

TEST(MainFormAirwayFinder, TabInTheFinderGivesToTheFocus) {
    TAirwayFixture f;
    f.main.show();
    f.Type("teb ");
    TAwyFinderForm& finder = *f.main.AwyFinderForm;
    ASSERT_TRUE(finder.isVisible());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(finder.ListBox2, &press);
    QApplication::sendEvent(finder.ListBox2, &release);
    EXPECT_FALSE(finder.isVisible());
    // focusWidget gives the window's own focus child, which does not depend on the window being
    // active on the desktop.
    EXPECT_EQ(f.main.focusWidget(), f.main.To);
}

}  // namespace
