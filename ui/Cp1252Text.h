// The widget edge of the programs' text: inside, single-byte text is Windows-1252 bytes in
// std::string; Qt widgets hold UTF-16. Every crossing goes through the one fixed table of
// the platform layer, never through the process locale or Qt's codecs, so what a widget
// shows is exactly what the database stores.
#pragma once

#include <QString>
#include <QValidator>
#include <string>

namespace ui {

// The widget form of Windows-1252 bytes.
QString ToQString(const std::string& cp1252);
// The Windows-1252 bytes of widget text. A character Windows-1252 cannot hold becomes "?",
// and `lossless` (when given) tells whether every character had a form.
std::string FromQString(const QString& text, bool* lossless = nullptr);
// Whether every character of `text` has a Windows-1252 form.
bool HasCp1252Form(const QString& text);
// Upper case through the project's case table (the length never changes).
QString UpperCp1252(const QString& text);

// Input rule of the programs' edits: only characters with a Windows-1252 form, and with
// `upperCase` every letter upper-cased through the case table as it is typed or pasted.
class Cp1252Validator : public QValidator {
    Q_OBJECT
public:
    explicit Cp1252Validator(bool upperCase, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    bool upperCase_;
};

}  // namespace ui
