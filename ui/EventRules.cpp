// The connections of the event rules (see the header's table).
#include "EventRules.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "Cp1252Text.h"

namespace ui {

void OnChange(QLineEdit* edit, THandler handler) {
    // QLineEdit signals textChanged only when the text differs.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [handler = std::move(handler)] { handler(); });
}

void OnChange(QPlainTextEdit* memo, THandler handler) {
    // A plain-text edit signals on every setPlainText, changed or not: compare with the text
    // the last signal saw.
    auto last = std::make_shared<QString>(memo->toPlainText());
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, last, handler = std::move(handler)] {
        QString now = memo->toPlainText();
        if (now == *last) return;
        *last = std::move(now);
        handler();
    });
}

void OnClick(QCheckBox* box, THandler handler) {
    QObject::connect(box, &QCheckBox::toggled, box, [handler = std::move(handler)](bool) { handler(); });
}

void OnClick(QRadioButton* button, THandler handler) {
    QObject::connect(button, &QRadioButton::toggled, button, [handler = std::move(handler)](bool checked) {
        if (checked) handler();
    });
}

void OnChange(QComboBox* combo, THandler handler) {
    QObject::connect(combo, &QComboBox::activated, combo, [handler = std::move(handler)](int) { handler(); });
}

void OnChange(QAbstractSlider* trackBar, THandler handler) {
    QObject::connect(trackBar, &QAbstractSlider::valueChanged, trackBar, [handler = std::move(handler)](int) { handler(); });
}

std::string Text(const QLineEdit* edit) { return FromQString(edit->text()); }

void SetText(QLineEdit* edit, const std::string& text) { edit->setText(ToQString(text)); }

std::string Text(const QPlainTextEdit* memo) {
    // The class library's memo lines end in CR LF.
    return FromQString(memo->toPlainText().replace('\n', "\r\n"));
}

void SetText(QPlainTextEdit* memo, const std::string& text) {
    QString value = ToQString(text);
    value.replace("\r\n", "\n");
    if (memo->toPlainText() != value) memo->setPlainText(value);
}

void RestrictToCp1252(QLineEdit* edit, bool upperCase) { edit->setValidator(new Cp1252Validator(upperCase, edit)); }

void SetHint(QWidget* control, const std::string& hint) {
    const QString text = ToQString(hint);
    const qsizetype bar = text.indexOf('|');
    control->setToolTip(bar < 0 ? text : text.left(bar));
    control->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

}  // namespace ui
