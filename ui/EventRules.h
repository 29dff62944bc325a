// When the forms' event handlers run. The forms were designed on a class library whose
// events fire at set moments; each function here connects a handler to the Qt signal that
// fires at that moment, and no sooner or more often:
//
//   edit or memo OnChange   the text changed, by the user or by the program; setting the
//                           same text again fires nothing
//   check box OnClick       Checked changed, by the user or the program
//   radio button OnClick    the button became checked (not the sibling it unchecked)
//   combo box OnChange      the user picked an item; setting ItemIndex fires nothing
//   track bar OnChange      Position changed, by the user or the program
//
// The handler lives as long as the control (it is a connection owned by the control).
// The other helpers carry the programs' Windows-1252 text into and out of controls.
#pragma once

#include <functional>
#include <string>

class QAbstractSlider;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QWidget;

namespace ui {

using THandler = std::function<void()>;

void OnChange(QLineEdit* edit, THandler handler);
void OnChange(QPlainTextEdit* memo, THandler handler);
void OnClick(QCheckBox* box, THandler handler);
void OnClick(QRadioButton* button, THandler handler);
void OnChange(QComboBox* combo, THandler handler);
void OnChange(QAbstractSlider* trackBar, THandler handler);

// Text of an edit or memo as Windows-1252 bytes, and setting it.
std::string Text(const QLineEdit* edit);
void SetText(QLineEdit* edit, const std::string& text);
std::string Text(const QPlainTextEdit* memo);
void SetText(QPlainTextEdit* memo, const std::string& text);

// Lets an edit take only characters with a Windows-1252 form; with `upperCase` letters are
// upper-cased through the project's case table as they come in.
void RestrictToCp1252(QLineEdit* edit, bool upperCase = false);

// A hint "short|long": the short part is the tool tip, the long part the status text (a
// hint without "|" is both).
void SetHint(QWidget* control, const std::string& hint);

}  // namespace ui
