// The message window and the progress window: their sizes, texts, the message's swap and
// the link, and the progress bars' forward-only rule.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "MsgWnd.h"
#include "Prepare.h"
#include "ScriptedServices.h"

namespace {

// Drives the message and progress windows directly, without the main window, and reads sizes,
// texts and visibility back from their widgets. The link test counts the openings that scripted
// services record. The progress tests lean on the global PrepareForm, which a form takes over when
// it is built and hands on when it is destroyed. They therefore start from a null pointer and must
// leave no form alive.
TEST(MessageWindow, ShowsTheMessageIndentedAndSwapsBackOnClose) {
    scripted::TScriptedServices services;
    TMessageWindow window;
    EXPECT_EQ(window.windowTitle(), "Message");
    EXPECT_EQ(window.size(), QSize(502, 63));
    ASSERT_NE(window.Button2, nullptr);
    EXPECT_EQ(window.Button2->text(), "OK");
    EXPECT_EQ(window.Button1->text(), "Close");

    window.Label1->setText("One line");
    window.show();
    const int oneLine = window.height();
    EXPECT_TRUE(window.Label3->isVisible());
    EXPECT_FALSE(window.Label1->isVisible());
    EXPECT_EQ(window.Label3->text(), "One line");
    // Label3 starts 4 pixels further right and is 4 narrower, so both labels end at the same right
    // edge.
    EXPECT_EQ(window.Label3->x(), window.Label1->x() + 4);
    EXPECT_EQ(window.Label3->width(), window.Label1->width() - 4);
    EXPECT_EQ(window.Button1->x(), window.width() - window.Button1->width() - 10);
    apptest::SavePicture(window, "MessageWindow");

    window.Button1->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_FALSE(window.Label3->isVisible());
    // isHidden reads the label's own flag. With the window closed, isVisible would be false even
    // if the swap back had failed.
    EXPECT_FALSE(window.Label1->isHidden());

    window.Label1->setText("First line\nSecond line\nThird line\nFourth line");
    window.show();
    EXPECT_GT(window.height(), oneLine) << "a longer message makes the window taller";
    window.close();
}

TEST(MessageWindow, OpensOnlyWebLinksAndStaysOpen) {
    struct Case {
        const char* link;
        bool opened;
    };
    const Case cases[] = {{"https://example.org/news", true}, {"HTTP://example.org/", true},
                          {"", false}, {"file:///etc/passwd", false}, {"/bin/sh", false},
                          {"javascript:alert(1)", false}, {"http://", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        scripted::TScriptedServices services;
        TMessageWindow window;
        window.Label2->setText(c.link);
        window.show();
        window.Label2Click();
        window.Button2->click();
        // Two openings per web link: one from Label2Click and one from the OK button. New services
        // in each round start the count at zero.
        EXPECT_EQ(services.Opened.size(), c.opened ? 2u : 0u);
        EXPECT_TRUE(window.isVisible()) << "the link and OK leave the window open";
        window.close();
    }
}

TEST(MessageWindow, UpdaterVariantHasNoOkButton) {
    TMessageWindow window(nullptr, false);
    EXPECT_EQ(window.Button2, nullptr);
}

TEST(PrepareForm, TextsBarsAndTheOneInstance) {
    EXPECT_EQ(PrepareForm, nullptr);
    {
        TPrepareForm form;
        EXPECT_EQ(PrepareForm, &form);
        EXPECT_EQ(form.size(), QSize(272, 64));
        EXPECT_EQ(form.Label1->text(), "Preparing the database!");
        EXPECT_TRUE(form.Label1->font().bold());
        EXPECT_EQ(form.Label2->text(), "Please wait...");
        EXPECT_TRUE(form.ProgressBar1->isHidden());
        EXPECT_TRUE(form.ProgressBar2->isHidden());
        EXPECT_EQ(form.ProgressBar1->maximum(), 100);
        form.ProgressBar1->show();
        form.ProgressBar2->show();
        form.show();
        form.ProgressBar1->setValue(40);
        apptest::SavePicture(form, "PrepareForm");
    }
    EXPECT_EQ(PrepareForm, nullptr) << "no progress window between commands";
}

TEST(PrepareForm, AnInnerWindowGivesTheOuterOneBack) {
    {
        TPrepareForm outer;
        {
            TPrepareForm inner;
            EXPECT_EQ(PrepareForm, &inner);
        }
        EXPECT_EQ(PrepareForm, &outer) << "the outer command's bars are still reached";
        // Closed out of order: the inner window must not give back a window that is gone.
        auto* first = new TPrepareForm;
        auto* second = new TPrepareForm;
        delete first;
        EXPECT_EQ(PrepareForm, second);
        delete second;
        EXPECT_EQ(PrepareForm, &outer);
    }
    EXPECT_EQ(PrepareForm, nullptr);
}

TEST(ProgressBars, MoveOnlyForwardAndZeroResets) {
    struct Step {
        double value;
        int shown;
    };
    // Values are cut to whole numbers and a lower one is dropped: 37.9 after 40 stays at 40. Zero
    // is the exception, so the bar falls from 100 to 0 and can climb again to 3.
    const Step steps[] = {{12.7, 12}, {40, 40}, {37.9, 40}, {40.2, 40}, {100, 100}, {0, 0}, {0.5, 0}, {3, 3}};
    QProgressBar bar;
    bar.setRange(0, 100);
    // A new QProgressBar reports -1 until a value is set, so the steps need this known start.
    bar.setValue(0);
    for (const Step& step : steps) {
        MoveProgressBar(&bar, step.value);
        EXPECT_EQ(bar.value(), step.shown) << "after " << step.value;
    }
}

TEST(ProgressBars, ModuleHandlersMoveTheShownWindowsBarsOnly) {
    TDataModule1 module("/nonexistent-folder/");
    module.NavDatabaseProgress(50);  // no progress window: nothing to do, nothing fails
    TPrepareForm form;
    module.NavDatabaseProgress(30);
    module.NavDatabaseTableProgress(70);
    EXPECT_EQ(form.ProgressBar1->value(), 30);
    EXPECT_EQ(form.ProgressBar2->value(), 70);
    // 20 is below the 70 already shown, so the handler follows the same forward-only rule.
    module.NavDatabaseTableProgress(20);
    EXPECT_EQ(form.ProgressBar2->value(), 70);
}

}  // namespace
