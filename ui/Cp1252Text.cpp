// Conversions between Windows-1252 bytes and widget text through the platform's table.
#include "Cp1252Text.h"

#include "Collation.h"

namespace ui {

// Each byte becomes exactly one UTF-16 unit, so positions in the bytes and in the widget text
// match. The cast to unsigned char keeps bytes from 0x80 up from reaching the table as negative
// numbers.
QString ToQString(const std::string& cp1252) {
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (char c : cp1252) out.append(QChar(os::Cp1252ToUnicode(static_cast<unsigned char>(c))));
    return out;
}

std::string FromQString(const QString& text, bool* lossless) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    bool all = true;
    for (QChar ch : text) {
        const int byte = os::UnicodeToCp1252(ch.unicode());
        if (byte < 0) {
            all = false;
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    if (lossless != nullptr) *lossless = all;
    return out;
}

bool HasCp1252Form(const QString& text) {
    for (QChar ch : text) {
        if (os::UnicodeToCp1252(ch.unicode()) < 0) return false;
    }
    return true;
}

QString UpperCp1252(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const int byte = os::UnicodeToCp1252(ch.unicode());
        // The case table works on bytes, so each character goes to its byte, is upper-cased and
        // comes back. One without a byte form stays as it is.
        if (byte >= 0) ch = QChar(os::Cp1252ToUnicode(static_cast<unsigned char>(os::UpperChar(static_cast<char>(byte)))));
    }
    return out;
}

Cp1252Validator::Cp1252Validator(bool upperCase, QObject* parent) : QValidator(parent), upperCase_(upperCase) {}

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
    // Invalid makes the edit refuse the whole change, so a paste with one unsupported character
    // inserts nothing. The cursor position needs no correction below because upper-casing keeps
    // the length.
    if (!HasCp1252Form(input)) return Invalid;
    if (upperCase_) input = UpperCp1252(input);
    return Acceptable;
}

}  // namespace ui
