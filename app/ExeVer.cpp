// The version component; see ExeVer.h.
#include "ExeVer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExeVersionTable.h"

// Looks up version texts by field name and cuts them into parts. This function is the one reader
// of the table: it copies a field into a caller's buffer and can also pack its numbers into 32
// bits. TExeVersion::Field wraps it and trims the text, and GetMajorVersion and Piece split the
// file version at its points. A missing field shows up as length 0 or an empty string, not as an
// error.
std::int32_t GetFileVersionField(const TVersionTable& Table, const std::string& Field, char* Buffer,
                                 std::int32_t Size, std::uint32_t* Packed) {
    if (Packed) *Packed = 0;
    const std::string* text = nullptr;
    for (const auto& [name, value] : Table)
        if (name == Field) {
            text = &value;
            break;
        }
    if (!text) return 0;
    if (Buffer && Size > 0) {
        // One byte is kept for the terminator. "4.1.0" in a buffer of 4 becomes "4.1", while the
        // return value is still the full length 5.
        const std::size_t n = std::min<std::size_t>(text->size(), static_cast<std::size_t>(Size - 1));
        std::memcpy(Buffer, text->data(), n);
        Buffer[n] = '\0';
        Buffer[Size - 1] = '\0';
    }
    if (Packed) {
        std::uint32_t result = 0;
        int pieces = 0;
        std::size_t start = 0;
        while (pieces < 4 && start <= text->size()) {
            std::size_t end = text->find_first_of(".,", start);
            if (end == std::string::npos) end = text->size();
            const std::string piece = text->substr(start, end - start);
            int value = 0;
            // "%i" as the C library reads it: decimal, 0x hexadecimal or leading-zero octal,
            // leading blanks skipped.
            if (std::sscanf(piece.c_str(), "%i", &value) != 1) break;
            result = (result << 8) | (static_cast<std::uint32_t>(value) & 0xFFu);
            ++pieces;
            if (end == text->size()) break;
            start = end + 1;
        }
        // Missing pieces are zero bytes at the low end.
        for (int i = pieces; i < 4; ++i) result <<= 8;
        *Packed = result;
    }
    return static_cast<std::int32_t>(text->size());
}

TExeVersion::TExeVersion() : table_(&ProgramVersionTable()) {}

std::string TExeVersion::Field(const std::string& Name) const {
    char buffer[260];
    if (GetFileVersionField(*table_, Name, buffer, sizeof buffer, nullptr) == 0) return "";
    std::string text = buffer;
    // Control characters count as blank along with the space.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string TExeVersion::GetMajorVersion() const {
    const std::string version = GetFileVersion();
    const std::size_t point = version.find('.');
    return point == std::string::npos ? "" : version.substr(0, point + 1);
}

std::string TExeVersion::Piece(std::size_t Index) const {
    const std::string version = GetFileVersion();
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t end = version.find('.', start);
        if (end == std::string::npos) end = version.size();
        // Empty pieces are dropped and do not count in `Index`: "4..1" has "4" at 0 and "1" at 1.
        if (end > start) pieces.push_back(version.substr(start, end - start));
        start = end + 1;
    }
    return Index < pieces.size() ? pieces[Index] : "";
}
