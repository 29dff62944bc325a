// The main window's side of what the navigation-point finder asks of it: the progress
// window of a slow step, the name of the focused field, and text put in at the Route
// field's caret.
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "EventRules.h"
#include "Orvale.h"
#include "Prepare.h"
#include "ScriptedServices.h"

namespace {

TEST(MainWindowFinder, ProgressFocusAndRouteInsertion) {
    scripted::TScriptedServices services;
    TMainForm form;
    form.FormCreate();
    {
        const auto progress = form.ShowProgress("Filtering the database");
        ASSERT_NE(PrepareForm, nullptr);
        EXPECT_EQ(PrepareForm->Label1->text().toStdString(), "Filtering the database");
    }
    EXPECT_EQ(PrepareForm, nullptr);

    form.show();
    for (QLineEdit* field : {form.From, form.Route, form.XAlt5}) {
        field->setFocus();
        EXPECT_EQ(form.ActiveControlName(), field->objectName().toStdString());
    }
    form.Load->setFocus();
    EXPECT_EQ(form.ActiveControlName(), "");

    ui::SetText(form.Route, "ESSA EKCH");
    form.Route->setSelection(4, 1);
    form.InsertRouteText(" TEB+ES ");
    EXPECT_EQ(ui::Text(form.Route), "ESSA TEB+ES EKCH");
    form.InsertRouteText(" SVD+ES ");
    EXPECT_EQ(ui::Text(form.Route), "ESSA TEB+ES  SVD+ES EKCH");
    form.hide();
}

}  // namespace
