// The flight-plan document's change tracking: which edits make the plan changed, which
// only uncalculated, the Route compared with its text on entry, and the Fuel field's colour.
#include <QCheckBox>
#include <QLineEdit>
#include <QPalette>
#include <gtest/gtest.h>

#include "EventRules.h"
#include "Orvale.h"
#include "ScriptedServices.h"

namespace {

// Checks which edits mark the plan as changed, which only make its calculation stale, and when the
// Fuel text turns red. Each test builds the form and edits fields through ui::SetText or the
// widget itself. Reset puts the three flags into a known state before an observed edit, so that
// one edit's effect is not taken for the next one's.
struct TForm {
    scripted::TScriptedServices services;
    TMainForm form;
    TForm() {
        form.FormCreate();
        Reset();
    }
    void Reset() {
        form.PlanChanged = false;
        form.Calculated = true;
        form.RouteState.PointWindsSet = true;
    }
};

TEST(Document, StoredFieldsChangeThePlanAndLoadFieldsOnlyItsCalculation) {
    TForm f;
    for (QLineEdit* field : {f.form.From, f.form.To, f.form.Alt1, f.form.FL2, f.form.AppTime1, f.form.XAlt5}) {
        SCOPED_TRACE(field->objectName().toStdString());
        f.Reset();
        ui::SetText(field, "12");
        EXPECT_TRUE(f.form.PlanChanged);
        EXPECT_FALSE(f.form.Calculated);
        EXPECT_FALSE(f.form.RouteState.PointWindsSet);
    }
    // These fields only feed the calculation: Calculated falls, while PlanChanged and
    // PointWindsSet keep the values from Reset.
    for (QLineEdit* field : {f.form.Load, f.form.Fuel, f.form.WD, f.form.WV}) {
        SCOPED_TRACE(field->objectName().toStdString());
        f.Reset();
        ui::SetText(field, "7");
        EXPECT_FALSE(f.form.PlanChanged);
        EXPECT_FALSE(f.form.Calculated);
        EXPECT_TRUE(f.form.RouteState.PointWindsSet);
    }
    f.Reset();
    // Inverts whatever state the box has, since a check box signals only a real change.
    f.form.UseWind->setChecked(!f.form.UseWind->isChecked());
    EXPECT_FALSE(f.form.Calculated);
    EXPECT_FALSE(f.form.PlanChanged);
}

TEST(Document, RouteTypedBackToItsTextOnEntryLeavesThePlan) {
    TForm f;
    ui::SetText(f.form.Route, "TEB SVD");
    f.Reset();
    // Fixes "TEB SVD" as the text that later edits are compared with.
    f.form.RouteEnter();
    ui::SetText(f.form.Route, "TEB SV");
    EXPECT_TRUE(f.form.PlanChanged);
    f.Reset();
    ui::SetText(f.form.Route, "TEB SVD");
    EXPECT_FALSE(f.form.PlanChanged);
    EXPECT_TRUE(f.form.Calculated);
}

TEST(Document, FuelAboveTheMaximumIsRed) {
    TForm f;
    f.form.CurrentAircraft->SetMaxFuel(144);
    struct Case {
        const char* fuel;
        bool red;
    };
    // The limit itself is allowed: 144 stays plain and 145 turns red. Both 145.5 and an empty
    // field stay plain.
    const Case cases[] = {{"144", false}, {"145", true}, {"145.5", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuel);
        // Gives each case the same harmless starting value, so red left by the case before cannot
        // count.
        ui::SetText(f.form.Fuel, "1");
        ui::SetText(f.form.Fuel, c.fuel);
        EXPECT_EQ(f.form.Fuel->palette().color(QPalette::Text) == QColor(Qt::red), c.red);
    }
    f.form.ClearFuelLoad1Click();
    EXPECT_EQ(ui::Text(f.form.Fuel), "");
    EXPECT_EQ(ui::Text(f.form.Load), "");
}

}  // namespace
