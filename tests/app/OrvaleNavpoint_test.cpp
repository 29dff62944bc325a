// The main window's navigation-point commands on the region's databases: the field labels
// open the finder filtered for their field, the finder's choice lands in that field, Select
// Navpoint keeps the last filter, Make Navpoint opens the editor on a new row, and About
// shows the about box.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <gtest/gtest.h>

#include <memory>

#include "AboutForm.h"
#include "AppTestSupport.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "EditNav.h"
#include "EventRules.h"
#include "FindNav.h"
#include "Orvale.h"
#include "Prepare.h"
#include "ScriptedServices.h"

namespace {

// Drives the navigation-point commands with a real data module and finder, while the scripted
// modal service stands in for the user. A test queues a callback for the dialog it expects, then
// clicks a label or triggers a command; the callback runs while the dialog is up, reads its state
// and may make a choice. The results are checked after the command returns. The module is created
// before the finder, and the form reaches the finder through its FindNavForm pointer.
struct TNavpointFixture {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    TMainForm form;
    std::unique_ptr<TDataModule1> module;
    std::unique_ptr<TFindNavForm> finder;

    TNavpointFixture() {
        form.FormCreate();
        module = TDataModule1::Create(folder.Folder());
        finder = std::make_unique<TFindNavForm>(&form, form);
        form.FindNavForm = finder.get();
        // The labels hand the focus to their fields, which needs a shown window.
        form.show();
    }
    // The form's pointer is cleared before the finder goes, so it never dangles. The finder is
    // destroyed ahead of the module and ahead of the form that was given as its parent.
    ~TNavpointFixture() {
        form.hide();
        form.FindNavForm = nullptr;
        finder.reset();
        module.reset();
    }
    void Click(const char* label) {
        auto* widget = form.findChild<QLabel*>(label);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(widget, nullptr) << label;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }
};

TEST(Navpoint, EachFieldLabelOpensTheFinderFilteredForItsFieldAndTheChoiceLandsThere) {
    TNavpointFixture f;
    struct Case {
        const char* label;
        const char* caption;
        QLineEdit* field;
        int filter;
    };
    const Case cases[] = {
        {"Label1", "From", f.form.From, 0},     {"Label2", "Route", f.form.Route, 4}, {"Label3", "To", f.form.To, 0},
        {"Label10", "Alt 1", f.form.Alt1, 0},   {"Label11", "Alt 2", f.form.Alt2, 0}, {"Label21", "#1", f.form.XAlt1, 0},
        {"Label22", "#2", f.form.XAlt2, 0},     {"Label23", "#3", f.form.XAlt3, 0},   {"Label24", "#4", f.form.XAlt4, 0},
        {"Label25", "#5", f.form.XAlt5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(f.form.findChild<QLabel*>(c.label)->text().toStdString(), c.caption);
        // Stays at -1 if the callback never runs, which matches neither 0 nor 4.
        int filter = -1;
        bool focused = false, progressHidden = false;
        f.services.Modal.Expect("FindNavForm", [&](QDialog& shown) {
            auto& finder = static_cast<TFindNavForm&>(shown);
            filter = finder.TrackBar1->value();
            focused = f.form.focusWidget() == c.field;
            // The filtering's progress window made way for the finder.
            progressHidden = true;
            // Holds when no progress window exists as well as when each one found is hidden.
            for (TPrepareForm* progress : f.form.findChildren<TPrepareForm*>())
                progressHidden = progressHidden && !progress->isVisible();
            ui::SetText(finder.Search, c.filter == 0 ? "EKCH" : "TEB");
            finder.OKButtonClick();
        }, ui::mrOk);
        // Emptied first, so the text found afterwards can only come from the finder.
        c.field->clear();
        f.Click(c.label);
        EXPECT_EQ(filter, c.filter);
        EXPECT_TRUE(focused);
        EXPECT_TRUE(progressHidden);
        EXPECT_EQ(PrepareForm, nullptr);
        // The airport fields take the bare name, "EKCH". Route gets " TEB+ES ", with a blank on
        // both sides that keeps it apart from neighbouring points.
        EXPECT_EQ(ui::Text(c.field), c.filter == 0 ? "EKCH" : " TEB+ES ");
    }
    // Select Navpoint from the menu keeps the finder's last filter.
    f.finder->TrackBar1->setValue(4);
    int filter = -1;
    f.services.Modal.Expect("FindNavForm", [&](QDialog&) { filter = f.finder->TrackBar1->value(); }, ui::mrCancel);
    f.form.Command("SelectNavpoint1")->trigger();
    EXPECT_EQ(filter, 4);
}

// The state is read inside the callback because the inserted row exists only while the editor is
// open. After the cancel the table must be browsing again with its old row count.
TEST(Navpoint, MakeNavpointOpensTheEditorOnANewRowAndLeavesNoneBehindOnCancel) {
    TNavpointFixture f;
    const int rows = f.module->Nav->RecordCount();
    std::string caption;
    vcl::TDataSetState state = vcl::dsInactive;
    f.services.Modal.Expect("EditNavForm", [&](QDialog& shown) {
        caption = shown.windowTitle().toStdString();
        state = f.module->Nav->State();
    }, ui::mrCancel);
    f.form.Command("MakeNavpoint1")->trigger();
    EXPECT_EQ(caption, "Make Navpoint");
    EXPECT_EQ(state, vcl::dsInsert);
    EXPECT_EQ(f.module->Nav->State(), vcl::dsBrowse);
    EXPECT_EQ(f.module->Nav->RecordCount(), rows);
}

TEST(Navpoint, AboutShowsTheAboutBox) {
    TNavpointFixture f;
    // The box lives on this test's stack, so the form's pointer is cleared again before it goes
    // out of scope.
    TAboutBox about(&f.form);
    f.form.AboutBox = &about;
    f.services.Modal.Expect("AboutBox", nullptr, ui::mrOk);
    f.form.Command("AboutBtn")->trigger();
    f.form.AboutBox = nullptr;
}

}  // namespace
