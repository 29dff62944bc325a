// When the forms' handlers fire, and the Windows-1252 text of controls.
#include "EventRules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "Cp1252Text.h"

namespace {

// One row: a control made and connected, then the program (or the user) acting on it, and
// how often the handler must have fired.
struct EventCase {
    const char* name;
    std::function<void(QWidget& form, int& fired)> run;
    int expected;
};

void Press(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

template <class Control>
Control* Make(QWidget& form, int& fired) {
    auto* control = new Control(&form);
    if constexpr (std::is_same_v<Control, QCheckBox> || std::is_same_v<Control, QRadioButton>)
        ui::OnClick(control, [&fired] { ++fired; });
    else
        ui::OnChange(control, [&fired] { ++fired; });
    return control;
}

QComboBox* MakeCombo(QWidget& form, int& fired) {
    auto* combo = Make<QComboBox>(form, fired);
    combo->addItems({"Kg", "Lbs", "Liter"});
    return combo;
}

const EventCase kEventCases[] = {
    {"edit: new text fires once", [](QWidget& f, int& n) { Make<QLineEdit>(f, n)->setText("ESSA"); }, 1},
    {"edit: the same text fires nothing",
     [](QWidget& f, int& n) {
         auto* edit = new QLineEdit("ESSA", &f);
         ui::OnChange(edit, [&n] { ++n; });
         edit->setText("ESSA");
     },
     0},
    {"edit: each typed key fires", [](QWidget& f, int& n) {
         auto* edit = Make<QLineEdit>(f, n);
         Press(edit, Qt::Key_A, "a");
         Press(edit, Qt::Key_B, "b");
     }, 2},
    {"memo: new text fires once", [](QWidget& f, int& n) { ui::SetText(Make<QPlainTextEdit>(f, n), "DCT\r\nSTO"); }, 1},
    {"memo: the same text fires nothing",
     [](QWidget& f, int& n) {
         auto* memo = new QPlainTextEdit("DCT", &f);
         ui::OnChange(memo, [&n] { ++n; });
         memo->setPlainText("DCT");
     },
     0},
    {"check box: every change fires", [](QWidget& f, int& n) {
         auto* box = Make<QCheckBox>(f, n);
         box->setChecked(true);
         box->setChecked(true);
         box->setChecked(false);
     }, 2},
    {"radio button: fires when it becomes checked, not for the sibling it unchecks",
     [](QWidget& f, int& n) {
         auto* dms = Make<QRadioButton>(f, n);
         int other = 0;
         auto* dmd = new QRadioButton(&f);
         ui::OnClick(dmd, [&other] { ++other; });
         dmd->setChecked(true);  // fires the sibling's handler, not ours
         dms->setChecked(true);  // ours fires; dmd is unchecked silently
         n += other == 1 ? 0 : 100;
     },
     1},
    {"combo box: setting the item index fires nothing",
     [](QWidget& f, int& n) { MakeCombo(f, n)->setCurrentIndex(2); }, 0},
    {"combo box: the user's pick fires", [](QWidget& f, int& n) { Press(MakeCombo(f, n), Qt::Key_Down); }, 1},
    {"track bar: setting the position fires, the same position nothing", [](QWidget& f, int& n) {
         auto* bar = Make<QSlider>(f, n);
         bar->setRange(0, 10);
         bar->setValue(4);
         bar->setValue(4);
     }, 1},
};

TEST(EventRules, HandlersFireWhenTheClassLibrarysEventsWould) {
    for (const EventCase& c : kEventCases) {
        QWidget form;
        int fired = 0;
        c.run(form, fired);
        EXPECT_EQ(fired, c.expected) << c.name;
    }
}

TEST(ControlText, CrossesAsWindows1252BytesAndMemoLinesEndInCrLf) {
    QLineEdit edit;
    ui::SetText(&edit, "Malm\xF6 \x80 5\xB0");
    EXPECT_EQ(edit.text(), QString::fromUtf8("Malmö € 5°"));
    EXPECT_EQ(ui::Text(&edit), "Malm\xF6 \x80 5\xB0");

    QPlainTextEdit memo;
    ui::SetText(&memo, "ESSA DCT\r\nEKCH");
    EXPECT_EQ(memo.toPlainText(), "ESSA DCT\nEKCH");
    EXPECT_EQ(ui::Text(&memo), "ESSA DCT\r\nEKCH");
}

TEST(ControlText, EditsTakeOnlyWindows1252CharactersAndUpperCaseThroughTheCaseTable) {
    struct Typed {
        bool upperCase;
        QString keys;
        QString shown;
    };
    const Typed cases[] = {
        {false, QString::fromUtf8("aé€Жb"), QString::fromUtf8("aé€b")},  // Cyrillic has no form
        {true, QString::fromUtf8("straße"), QString::fromUtf8("STRAßE")},  // ß has no upper case form
        {true, QString::fromUtf8("ÿœé"), QString::fromUtf8("ŸŒÉ")},
    };
    for (const Typed& t : cases) {
        QLineEdit edit;
        ui::RestrictToCp1252(&edit, t.upperCase);
        for (QChar ch : t.keys) Press(&edit, 0, QString(ch));
        EXPECT_EQ(edit.text(), t.shown) << t.keys.toStdString();
    }
}

TEST(ControlText, HintsGiveToolTipAndStatusText) {
    QLineEdit edit;
    ui::SetHint(&edit, "Departure|The ICAO code of the departure airport");
    EXPECT_EQ(edit.toolTip(), "Departure");
    EXPECT_EQ(edit.statusTip(), "The ICAO code of the departure airport");
    ui::SetHint(&edit, "Route");
    EXPECT_EQ(edit.toolTip(), "Route");
    EXPECT_EQ(edit.statusTip(), "Route");
}

}  // namespace
