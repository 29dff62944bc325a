// The protection base, the text formats, the checksums and the small helpers of the cipher
// library. Stream and file coding of a protection live in VODDecUtilStreams.cpp.
#include "VODDecUtil.h"

#include <string.h>

#include <array>
#include <chrono>
#include <string_view>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "VODChecksum.h"
#include "VODDecUtilRun.h"

// ---- Class references ----------------------------------------------------------------

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
    if (!other) return false;
    // The walk starts at the class itself, so a class counts as inheriting from itself. A null
    // parent ends the chain.
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (c == other) return true;
    return false;
}

std::string GetShortClassName(const std::string& className) {
    // Cuts at the first underscore only: "TStringFormat_MIME64" gives "MIME64", and "A_B_C" would
    // give "B_C". A name without one comes back whole.
    const std::size_t underscore = className.find('_');
    return underscore == std::string::npos ? className : className.substr(underscore + 1);
}

std::string GetShortClassName(const TClassInfo* cls) {
    return cls ? GetShortClassName(std::string(cls->ClassName())) : std::string();
}

// ---- Protection ----------------------------------------------------------------------

constinit const TClassInfo TProtection::Class{"TProtection", nullptr};

TProtection::TProtection(TProtection* AProtection) { SetProtection(AProtection); }

// Gives back the reference SetProtection took. If it was the last one, the chained object is
// deleted and releases its own successor in the same way.
TProtection::~TProtection() {
    TProtection* chained = protection_;
    protection_ = nullptr;
    if (chained) chained->Release();
}

int TProtection::AddRef() { return ++refCount_; }

int TProtection::Release() {
    // The count is kept in a local because the member no longer exists after the delete. An object
    // whose count can reach zero here must have been created with new.
    const int count = --refCount_;
    if (count == 0) delete this;
    return count;
}

// Replaces the next protection in the chain and takes a reference to it. The check for a cycle
// runs before anything changes, so a refused value leaves the old link in place. Because each link
// is checked this way, existing chains are free of cycles and the walk ends.
void TProtection::SetProtection(TProtection* Value) {
    if (Value == protection_) return;
    for (TProtection* p = Value; p; p = p->protection_)
        if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
    TProtection* old = protection_;
    protection_ = Value;
    // The new reference is taken before the old one is dropped. With A linked to B and B to C,
    // setting A's protection to C could otherwise delete B, and with it C, before A holds C.
    if (Value) Value->AddRef();
    if (old) old->Release();
}

// The complement of the name's CRC-16 started from IdentityBase. It depends on the class name
// alone, so renaming a class changes its identity. A null class gives the complement of
// IdentityBase, as an empty name leaves the checksum at its start.
std::uint16_t TProtection::Identity(const TClassInfo* cls) {
    const std::string name = cls ? cls->ClassName() : "";
    return static_cast<std::uint16_t>(~CRC16(IdentityBase, name.data(), static_cast<int>(name.size())));
}

// The base class does no coding of its own: this and the next two methods pass the call along the
// chain, and at its end nothing happens.
void TProtection::CodeInit(TPAction Action) {
    if (protection_) protection_->CodeInit(Action);
}

void TProtection::CodeDone(TPAction Action) {
    if (protection_) protection_->CodeDone(Action);
}

void TProtection::CodeBuf(void* Buffer, int Size, TPAction Action) {
    if (protection_) protection_->CodeBuf(Buffer, Size, Action);
}

// The text format always lies on the outside: decoding first turns the text into bytes and then
// codes them, any other action codes the bytes first and formats the outcome. Errors of the format
// functions pass through to the caller.
std::string TProtection::CodeAnsiString(const std::string& Source, TPAction Action, int Format) {
    if (Source.empty()) return std::string();
    std::string data = Action == paDecode ? FormatToStr(Source, Format) : Source;
    // The same run as CodeStream over a memory stream coded in place.
    const int total = static_cast<int>(data.size());
    // Separate positions let reading and writing advance independently over the same string.
    int readAt = 0;
    int writeAt = 0;
    VODDecUtilRun::CodePieces(
        *this, total, Action,
        [&](void* buffer, int count) {
            std::memcpy(buffer, data.data() + readAt, static_cast<std::size_t>(count));
            readAt += count;
            return count;
        },
        [&](const void* buffer, int count) {
            std::memcpy(data.data() + writeAt, buffer, static_cast<std::size_t>(count));
            writeAt += count;
        });
    if (Action == paDecode) return data;
    std::string result = StrToFormat(data, Format);
    // The formatted result is a separate string, so the working bytes are wiped before their
    // memory is freed.
    explicit_bzero(data.data(), data.size());
    return result;
}

// Runs a complete pass over one buffer, in place. CodeInit stands outside the try, so CodeDone is
// called only after a CodeInit that succeeded, but then both on success and on failure, where the
// exception continues to the caller.
int TProtection::CodeBuffer(void* Buffer, int Size, TPAction Action) {
    CodeInit(Action);
    try {
        CodeBuf(Buffer, Size, Action);
    } catch (...) {
        CodeDone(Action);
        throw;
    }
    CodeDone(Action);
    return Size;
}

bool IsObject(const TProtection* Reference, const TClassInfo* Class) {
    return Reference && Reference->ClassType()->InheritsFrom(Class);
}

// ---- Text formats --------------------------------------------------------------------

namespace {

// The length a `Value`/`Len` pair stands for: `Len` < 0 is up to the first zero byte.
int EffectiveLength(const void* Value, int Len) {
    if (!Value) return 0;
    // A negative length requires a zero-terminated buffer, and bytes after the first zero are
    // ignored.
    if (Len < 0) return static_cast<int>(std::strlen(static_cast<const char*>(Value)));
    return Len;
}

const std::uint8_t* Bytes(const void* Value) { return static_cast<const std::uint8_t*>(Value); }

// Index of `c` among the first `digits` characters of `table`, or -1.
int DigitValue(const std::string& table, int digits, std::uint8_t c) {
    const void* hit = std::memchr(table.data(), c, static_cast<std::size_t>(digits));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - table.data()) : -1;
}

// Searches the whole table, so digits and separators both pass. Empty input passes as well.
bool AllInTable(const std::string& table, const std::uint8_t* p, int len) {
    for (int i = 0; i < len; ++i)
        if (!std::memchr(table.data(), p[i], table.size())) return false;
    return true;
}

// Upper-case of an ASCII letter (the formats compare their digits without regard to case).
std::uint8_t AsciiUpper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

// The character tables: the digits in the order of their values, then the further
// characters that text of the format may contain. Constant data, so that formats work
// already while other units start up.
constexpr std::string_view kHexTable = "0123456789ABCDEF" "X$" " abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
constexpr std::string_view kHexLTable = "0123456789abcdef" "X$" " ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";
constexpr std::string_view kMime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/" "=" " $()[]{},;:-_\\*\"'\t\n\r";
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_" " \t\n\r";
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz" " \"()[]'\t\n\r";
// The position of a character is its value, so a character lost or doubled while editing would
// shift the digits after it. The size check catches such a slip at compile time.
static_assert(kHexTable.size() == 48 && kHexLTable.size() == 48 && kMime64Table.size() == 85 &&
              kUUTable.size() == 68 && kXXTable.size() == 74);

// The longest line of UU and XX text, in bytes.
constexpr int kUULineBytes = 45;

// The one reading of UU and XX text, shared by the check and the decoder so that they never
// disagree. Every character must be in the table. Where a line count is due the character
// must be a digit of value 0..45 (a separator there is an error); a line of count n then
// takes the next (4n + 2) / 3 digits, the fewest that hold its 8n bits, skipping separators,
// and its bytes are those bits from the left (the few bits left over are dropped). So the
// zero-valued filler digits that complete a short last group read as lines of count 0,
// and a text that ends inside a line is an error. Appends the bytes to Out when given;
// false for text that is not valid.
bool ReadUULines(const std::string& table, const std::uint8_t* p, int len, std::string* Out) {
    if (!AllInTable(table, p, len)) return false;
    int i = 0;
    while (i < len) {
        const int count = DigitValue(table, 64, p[i++]);
        if (count < 0 || count > kUULineBytes) return false;
        // Counts of 1, 2 and 3 bytes need 2, 3 and 4 digits, and a full line of 45 bytes needs 60.
        int digits = (4 * count + 2) / 3;
        std::uint32_t bits = 0;
        int held = 0;
        int produced = 0;
        while (digits > 0) {
            if (i >= len) return false;
            const int v = DigitValue(table, 64, p[i++]);
            // A separator inside a line uses up input but not one of the expected digits.
            if (v < 0) continue;
            --digits;
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            held += 6;
            if (held >= 8 && produced < count) {
                held -= 8;
                if (Out) *Out += static_cast<char>((bits >> held) & 0xFF);
                ++produced;
            }
            // Drops the bits already written out. Over a group of four digits the number held goes
            // 6, 4, 2, 0, so the accumulator stays small however long the line is.
            bits &= (1u << held) - 1;
        }
    }
    return true;
}

}  // namespace

// One constant object per format stands for its class, so a format can be recognized by address,
// as Name does below. constinit has them ready before any dynamic initialization runs.
constinit const TStringFormat TStringFormat::Class{};
constinit const TStringFormat_HEX TStringFormat_HEX::Class{};
constinit const TStringFormat_HEXL TStringFormat_HEXL::Class{};
constinit const TStringFormat_MIME64 TStringFormat_MIME64::Class{};
constinit const TStringFormat_UU TStringFormat_UU::Class{};
constinit const TStringFormat_XX TStringFormat_XX::Class{};

std::string TStringFormat::ToStr(const void* Value, int Len) const {
    const int len = EffectiveLength(Value, Len);
    return len > 0 ? std::string(static_cast<const char*>(Value), static_cast<std::size_t>(len)) : std::string();
}

std::string TStringFormat::StrTo(const void* Value, int Len) const { return TStringFormat::ToStr(Value, Len); }
// A format class without a name of its own is known by its short class name.
std::string TStringFormat::Name() const {
    return this == &TStringFormat::Class ? "copy Input to Output" : GetShortClassName(this);
}
int TStringFormat::Format() const { return fmtCOPY; }
bool TStringFormat::IsValid(const void*, int, bool) const { return true; }

// Reads pairs of hex digits, high nibble first, and skips every other character. A last digit
// without a partner is dropped. It does not reject anything itself; FormatToStr calls IsValid
// first.
std::string TStringFormat_HEX::ToStr(const void* Value, int Len) const {
    const int len = EffectiveLength(Value, Len);
    const std::string table = CharTable();
    std::string result;
    bool prefixSeen = false;
    int pending = -1;  // the high nibble waiting for its partner
    for (int i = 0; i < len; ++i) {
        const std::uint8_t c = AsciiUpper(Bytes(Value)[i]);
        if (c == 'X' || c == '$') {
            // The first 'X' or '$' marks a prefix and throws away what came before it. In "0x41"
            // the leading 0 is waiting as a nibble, is discarded at the x, and 4 and 1 then give
            // the byte 0x41. Later marks are merely skipped.
            if (!prefixSeen) {
                prefixSeen = true;
                result.clear();
                pending = -1;
            }
            continue;
        }
        int nibble = -1;
        // Both sides are upper-cased, so this search works with the upper and the lower case table
        // and accepts either case in the text.
        for (int d = 0; d < 16; ++d)
            if (AsciiUpper(static_cast<std::uint8_t>(table[static_cast<std::size_t>(d)])) == c) nibble = d;
        if (nibble < 0) continue;
        if (pending < 0) {
            pending = nibble;
        } else {
            result += static_cast<char>((pending << 4) | nibble);
            pending = -1;
        }
    }
    return result;
}

std::string TStringFormat_HEX::StrTo(const void* Value, int Len) const {
    const int len = EffectiveLength(Value, Len);
    const std::string table = CharTable();
    std::string result;
    // Each byte becomes exactly two digits, so the string does not have to grow.
    result.reserve(static_cast<std::size_t>(len) * 2);
    for (int i = 0; i < len; ++i) {
        result += table[Bytes(Value)[i] >> 4];
        result += table[Bytes(Value)[i] & 0x0F];
    }
    return result;
}

std::string TStringFormat_HEX::Name() const { return "Hexadecimal"; }
int TStringFormat_HEX::Format() const { return fmtHEX; }

bool TStringFormat_HEX::IsValid(const void* Value, int Len, bool IsText) const {
    // Any bytes can be written as hex, so only text about to be read is checked.
    if (!IsText) return true;
    return AllInTable(CharTable(), Bytes(Value), EffectiveLength(Value, Len));
}

std::string TStringFormat_HEX::CharTable() const { return std::string(kHexTable); }

std::string TStringFormat_HEXL::Name() const { return "Hexadecimal lowercase"; }
int TStringFormat_HEXL::Format() const { return fmtHEXL; }
// Decides the case of the digits StrTo writes. The upper-case A to F stand among the further
// characters so that the check accepts them too.
std::string TStringFormat_HEXL::CharTable() const { return std::string(kHexLTable); }

// Collects the digits first, then decodes them in groups of four to three bytes and finally cuts
// what the padding stands for. Gathering them beforehand lets line breaks and other separators
// fall anywhere, even inside a group.
std::string TStringFormat_MIME64::ToStr(const void* Value, int Len) const {
    const int len = EffectiveLength(Value, Len);
    const std::string table = CharTable();
    std::string digits;  // the digits and "=" of the text, every other character skipped
    int padCount = 0;
    for (int i = 0; i < len; ++i) {
        const std::uint8_t c = Bytes(Value)[i];
        if (c == '=') {
            digits += '=';
            ++padCount;
        } else if (DigitValue(table, 64, c) >= 0) {
            digits += static_cast<char>(c);
        }
    }
    // Missing padding is supplied: "QQ" is read as "QQ==". Its digits 16, 16, 0, 0 form 0x410000,
    // the bytes 0x41, 0, 0, and the two pads remove the last two, leaving the letter A.
    while (digits.size() % 4 != 0) {
        digits += '=';
        ++padCount;
    }
    std::string result;
    for (std::size_t g = 0; g < digits.size(); g += 4) {
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t c = static_cast<std::uint8_t>(digits[g + k]);
            const int v = c == '=' ? 0 : DigitValue(table, 64, c);
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
        }
        // The cast keeps the low 8 bits, so the higher bits need no mask.
        result += static_cast<char>(bits >> 16);
        result += static_cast<char>(bits >> 8);
        result += static_cast<char>(bits);
    }
    // One byte less for every "="; more "=" than bytes leaves nothing.
    const std::size_t cut = std::min(result.size(), static_cast<std::size_t>(padCount));
    result.resize(result.size() - cut);
    return result;
}

// Writes four characters for every three bytes or part of them, without line breaks. The single
// byte 0x41 becomes 0x410000, whose first two digits are 16 and 16, and the absent bytes are
// marked by padding: "QQ==".
std::string TStringFormat_MIME64::StrTo(const void* Value, int Len) const {
    const int len = EffectiveLength(Value, Len);
    const std::string table = CharTable();
    const std::uint8_t* p = Bytes(Value);
    std::string result;
    result.reserve(static_cast<std::size_t>((len + 2) / 3) * 4);
    for (int i = 0; i < len; i += 3) {
        const int n = std::min(3, len - i);
        std::uint32_t bits = static_cast<std::uint32_t>(p[i]) << 16;
        if (n > 1) bits |= static_cast<std::uint32_t>(p[i + 1]) << 8;
        if (n > 2) bits |= p[i + 2];
        result += table[(bits >> 18) & 63];
        result += table[(bits >> 12) & 63];
        result += n > 1 ? table[(bits >> 6) & 63] : '=';
        result += n > 2 ? table[bits & 63] : '=';
    }
    return result;
}

std::string TStringFormat_MIME64::Name() const { return "MIME Base 64"; }
int TStringFormat_MIME64::Format() const { return fmtMIME64; }
std::string TStringFormat_MIME64::CharTable() const { return std::string(kMime64Table); }

// The reader may have appended some bytes before it meets an error. They stay in the local string,
// and the caller gets the exception instead of a partial result.
std::string TStringFormat_UU::ToStr(const void* Value, int Len) const {
    std::string result;
    if (!ReadUULines(CharTable(), Bytes(Value), EffectiveLength(Value, Len), &result))
        throw EStringFormat(vcl::Format("Input is not an valid %s Format.", {Name()}));
    return result;
}

std::string TStringFormat_UU::StrTo(const void* Value, int Len) const {
    const int len = EffectiveLength(Value, Len);
    const std::string table = CharTable();
    const std::uint8_t* p = Bytes(Value);
    std::string result;
    // Each line starts with the digit for its byte count, which for a full line of 45 is 'M' in
    // the UU table. No line break is written after it; the count alone tells the reader where the
    // line ends.
    for (int line = 0; line < len; line += kUULineBytes) {
        const int n = std::min(kUULineBytes, len - line);
        result += table[static_cast<std::size_t>(n)];
        for (int i = 0; i < n; i += 3) {
            std::uint32_t bits = static_cast<std::uint32_t>(p[line + i]) << 16;
            if (i + 1 < n) bits |= static_cast<std::uint32_t>(p[line + i + 1]) << 8;
            if (i + 2 < n) bits |= p[line + i + 2];
            // Always writes four digits, even for a short last group. The single byte 0x41 gives
            // "!00``": count 1, digits 16 and 16, and two fillers of value 0.
            for (int shift = 18; shift >= 0; shift -= 6) result += table[(bits >> shift) & 63];
        }
    }
    return result;
}

std::string TStringFormat_UU::Name() const { return "UU Coding"; }
int TStringFormat_UU::Format() const { return fmtUU; }

bool TStringFormat_UU::IsValid(const void* Value, int Len, bool IsText) const {
    if (!IsText) return true;
    // Runs the decoder's own reader without an output string, so text that passes here also
    // decodes.
    return ReadUULines(CharTable(), Bytes(Value), EffectiveLength(Value, Len), nullptr);
}

std::string TStringFormat_UU::CharTable() const { return std::string(kUUTable); }

std::string TStringFormat_XX::Name() const { return "XX Coding"; }
int TStringFormat_XX::Format() const { return fmtXX; }
// In this table value 0 is '+' and value 45 is 'h', so a full line opens with 'h' and the fillers
// are plus signs.
std::string TStringFormat_XX::CharTable() const { return std::string(kXXTable); }

namespace {

// A local static is built at first use, so a unit can register formats from its own start-up code
// whatever the order of initialization. The list can change afterwards without a lock, so
// registration must not run alongside lookups on other threads.
std::vector<TStringFormatClass>& FormatList() {
    static std::vector<TStringFormatClass> list{&TStringFormat::Class,        &TStringFormat_HEX::Class,
                                                &TStringFormat_HEXL::Class,   &TStringFormat_MIME64::Class,
                                                &TStringFormat_UU::Class,     &TStringFormat_XX::Class};
    return list;
}

// Holds a real format number, not fmtDEFAULT, which StringFormat replaces by this value;
// SetDefaultStringFormat keeps it so.
int defaultStringFormat = fmtMIME64;

// The class for `Format`, or EStringFormat with the number.
TStringFormatClass RequireFormat(int Format) {
    TStringFormatClass cls = StringFormat(Format);
    if (!cls) throw EStringFormat(vcl::Format("String Format \"%d\" not exists.", {Format}));
    return cls;
}

}  // namespace

// Resolves fmtDEFAULT once, then searches by number. A number nobody registered gives null;
// RequireFormat is the variant that throws.
TStringFormatClass StringFormat(int Format) {
    if (Format == fmtDEFAULT) Format = defaultStringFormat;
    for (TStringFormatClass cls : FormatList())
        if (cls->Format() == Format) return cls;
    return nullptr;
}

int DefaultStringFormat() { return defaultStringFormat; }

void SetDefaultStringFormat(int Format) {
    // fmtDEFAULT and unregistered numbers both fall back to MIME64. Storing fmtDEFAULT would send
    // lookups after a number that RegisterStringFormats refuses to enter.
    defaultStringFormat = (Format != fmtDEFAULT && StringFormat(Format)) ? Format : fmtMIME64;
}

// Encodes bytes as text. fmtNONE and empty input give an empty string before the format is looked
// up, so an unknown number raises an error only when there are bytes to convert.
std::string StrToFormat(const void* Value, int Len, int Format) {
    if (!Value || Format == fmtNONE) return std::string();
    const int len = EffectiveLength(Value, Len);
    if (len == 0) return std::string();
    TStringFormatClass cls = RequireFormat(Format);
    if (!cls->IsValid(Value, len, false))
        throw EStringFormat(vcl::Format("Input can not be convert to %s Format.", {cls->Name()}));
    return cls->StrTo(Value, len);
}

std::string StrToFormat(const std::string& Value, int Format) {
    return StrToFormat(Value.data(), static_cast<int>(Value.size()), Format);
}

// The reverse of StrToFormat with the same early exits. Here the input is checked as text, so a
// character foreign to the format raises EStringFormat instead of being skipped by the decoder.
std::string FormatToStr(const void* Value, int Len, int Format) {
    if (!Value || Format == fmtNONE) return std::string();
    const int len = EffectiveLength(Value, Len);
    if (len == 0) return std::string();
    TStringFormatClass cls = RequireFormat(Format);
    if (!cls->IsValid(Value, len, true))
        throw EStringFormat(vcl::Format("Input is not an valid %s Format.", {cls->Name()}));
    return cls->ToStr(Value, len);
}

std::string FormatToStr(const std::string& Value, int Format) {
    return FormatToStr(Value.data(), static_cast<int>(Value.size()), Format);
}

// Converts by way of the raw bytes: decode from one format, then encode in the other.
std::string ConvertFormat(const void* Value, int Len, int FromFormat, int ToFormat) {
    if (FromFormat == fmtNONE || ToFormat == fmtNONE) return std::string();
    // Equal numbers copy the input unchecked and unchanged. Only the numbers are compared, so
    // fmtDEFAULT against the format it currently stands for still decodes and encodes.
    if (FromFormat == ToFormat) {
        const int len = EffectiveLength(Value, Len);
        return len > 0 ? std::string(static_cast<const char*>(Value), static_cast<std::size_t>(len)) : std::string();
    }
    return StrToFormat(FormatToStr(Value, Len, FromFormat), ToFormat);
}

std::string ConvertFormat(const std::string& Value, int FromFormat, int ToFormat) {
    return ConvertFormat(Value.data(), static_cast<int>(Value.size()), FromFormat, ToFormat);
}

// Answers without throwing. An unknown format is invalid even for empty input, while a known one
// accepts empty input without asking the class.
bool IsValidFormat(const void* Value, int Len, int Format) {
    const int len = EffectiveLength(Value, Len);
    TStringFormatClass cls = StringFormat(Format);
    if (!cls) return false;
    return len == 0 || cls->IsValid(Value, len, true);
}

// Asks the opposite question to IsValidFormat: whether the bytes can be encoded in the format, not
// whether they are text of it.
bool IsValidAnsiString(const void* Value, int Len, int Format) {
    const int len = EffectiveLength(Value, Len);
    TStringFormatClass cls = StringFormat(Format);
    if (!cls) return false;
    return len == 0 || cls->IsValid(Value, len, false);
}

// A class whose number is already present takes over that entry and its place in the list, so the
// latest registration wins and repeating one adds no duplicate. Null pointers and classes claiming
// fmtDEFAULT are skipped.
void RegisterStringFormats(std::initializer_list<TStringFormatClass> Classes) {
    std::vector<TStringFormatClass>& list = FormatList();
    for (TStringFormatClass cls : Classes) {
        if (!cls || cls->Format() == fmtDEFAULT) continue;
        bool replaced = false;
        for (TStringFormatClass& entry : list)
            if (entry->Format() == cls->Format()) {
                entry = cls;
                replaced = true;
                break;
            }
        if (!replaced) list.push_back(cls);
    }
}

std::vector<std::pair<std::string, TStringFormatClass>> GetStringFormats() {
    std::vector<std::pair<std::string, TStringFormatClass>> names;
    for (TStringFormatClass cls : FormatList()) names.emplace_back(cls->Name(), cls);
    return names;
}

// ---- Texts ---------------------------------------------------------------------------

std::string InsertCR(const std::string& Value, int BlockSize) {
    // Text that fits in one block, or a block size below 1, is returned without any break.
    if (BlockSize <= 0 || static_cast<std::size_t>(BlockSize) >= Value.size()) return Value;
    std::string result;
    const std::size_t block = static_cast<std::size_t>(BlockSize);
    for (std::size_t i = 0; i < Value.size(); i += block) {
        result += Value.substr(i, block);
        // A break follows each full block, the last one included. With a size of 2, "ABCDEF" gets
        // three breaks, while "ABCDE" gets two and ends in a bare "E".
        if (i + block <= Value.size()) result += "\r\n";
    }
    return result;
}

// Removes every CR and LF, also those the text had before InsertCR, so the two are inverse only
// for text without line breaks of its own.
std::string DeleteCR(const std::string& Value) {
    std::string result;
    for (char c : Value)
        if (c != '\r' && c != '\n') result += c;
    return result;
}

std::string InsertBlocks(const std::string& Value, const std::string& BlockStart, const std::string& BlockEnd,
                         int BlockSize) {
    if (BlockSize <= 0 || static_cast<std::size_t>(BlockSize) >= Value.size()) return Value;
    std::string result;
    const std::size_t block = static_cast<std::size_t>(BlockSize);
    // The last piece is framed even when it is short: "ABCDE" with "<", ">" and 2 gives
    // "<AB><CD><E>".
    for (std::size_t i = 0; i < Value.size(); i += block) result += BlockStart + Value.substr(i, block) + BlockEnd;
    return result;
}

// Keeps what stands between the markers and drops the rest. "x<AB>y<C" gives "ABC": x and y lie
// outside a frame, and the second frame, which has no end, runs to the end of the text. With an
// empty start marker a frame begins right after the previous end marker.
std::string RemoveBlocks(const std::string& Value, const std::string& BlockStart, const std::string& BlockEnd) {
    std::string result;
    std::size_t pos = 0;
    while (pos < Value.size()) {
        if (!BlockStart.empty()) {
            const std::size_t start = Value.find(BlockStart, pos);
            if (start == std::string::npos) break;
            pos = start + BlockStart.size();
            if (pos >= Value.size()) break;
        }
        // An empty end marker frames nothing: the rest of the text counts.
        const std::size_t end = BlockEnd.empty() ? std::string::npos : Value.find(BlockEnd, pos);
        if (end == std::string::npos) {
            result += Value.substr(pos);
            break;
        }
        result += Value.substr(pos, end - pos);
        pos = end + BlockEnd.size();
    }
    return result;
}

// ---- Checksums -----------------------------------------------------------------------

namespace {

// Computes at compile time what eight single-bit steps do to each byte value, so a checksum can
// advance a whole byte per lookup. Bits leave at the low end, hence the right shifts. Entry 128
// shows it: seven shifts bring its bit down to 1, and the eighth step yields the polynomial
// itself.
template <typename T>
constexpr std::array<T, 256> ReflectedTable(T polynomial) {
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T c = static_cast<T>(i);
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<T>((c >> 1) ^ polynomial) : static_cast<T>(c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCRC16Table = ReflectedTable<std::uint16_t>(0xA001);
// Read only by the start-up check; CRC32 below gets its result from VODCRC32.
constexpr std::array<std::uint32_t, 256> kCRC32Table = ReflectedTable<std::uint32_t>(0xEDB88320u);

}  // namespace

// No inversion is applied at either end, so the result of one call can be the start of the next:
// coding two parts in turn equals one call over both. A null pointer or a size below 1 returns the
// start value.
std::uint16_t CRC16(std::uint16_t CRC, const void* Data, int Size) {
    if (!Data || Size <= 0) return CRC;
    const std::uint8_t* p = Bytes(Data);
    for (int i = 0; i < Size; ++i) CRC = static_cast<std::uint16_t>((CRC >> 8) ^ kCRC16Table[(CRC ^ p[i]) & 0xFF]);
    return CRC;
}

std::uint32_t CRC32(std::uint32_t CRC, const void* Data, int Size) {
    if (!Data || Size <= 0) return CRC;
    // The size is known to be positive here, so the cast to an unsigned type cannot turn it into a
    // huge length.
    return VODCRC32(CRC, Data, static_cast<std::size_t>(Size));
}

// ---- Seeds and mixing ----------------------------------------------------------------

std::uint32_t RndXORBuffer(std::uint32_t Seed, void* Buffer, int Size) {
    if (!Buffer || Size <= 0) return Seed;
    std::uint8_t* p = static_cast<std::uint8_t*>(Buffer);
    // Each byte is mixed into the seed before the step modulo 2^32, so an output byte depends on
    // all input up to it. From seed 0, two zero bytes give seeds 1 and 134775814 (0x08088406),
    // hence outputs 0 and 8. The top byte is taken because the low bits of such a generator repeat
    // after short periods. The returned seed continues the sequence over a further buffer.
    for (int i = 0; i < Size; ++i) {
        Seed ^= p[i];
        Seed = Seed * 134775813u + 1u;
        p[i] = static_cast<std::uint8_t>(Seed >> 24);
    }
    return Seed;
}

std::uint32_t RndTimeSeed() {
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    // The remainder stays below 86400000 and so fits 32 bits. Both halves of the counter are mixed
    // in, so its high part counts as well.
    const std::uint64_t msOfDay = static_cast<std::uint64_t>(duration_cast<milliseconds>(now).count()) % 86400000u;
    const std::uint64_t counter = static_cast<std::uint64_t>(PerfCounter());
    return static_cast<std::uint32_t>(msOfDay) ^ static_cast<std::uint32_t>(counter) ^
           static_cast<std::uint32_t>(counter >> 32);
}

// ---- Buffer and bit helpers ----------------------------------------------------------

void XORBuffers(const void* Input1, const void* Input2, int Size, void* Dest) {
    const std::uint8_t* a = Bytes(Input1);
    const std::uint8_t* b = Bytes(Input2);
    std::uint8_t* d = static_cast<std::uint8_t*>(Dest);
    // Going from the last byte down lets Dest be one of the inputs, or overlap an input from a
    // higher address, without overwriting bytes still to be read.
    for (int i = Size - 1; i >= 0; --i) d[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

// The sign gives the order at the first differing byte, compared unsigned: 0x80 against 0x7F gives
// 1. Equal buffers and sizes below 1 give 0.
int MemCompare(const void* P1, const void* P2, int Size) {
    const std::uint8_t* a = Bytes(P1);
    const std::uint8_t* b = Bytes(P2);
    for (int i = 0; i < Size; ++i)
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    return 0;
}

std::uint32_t ROL(std::uint32_t Value, int Shift) {
    // The count is taken modulo 32, so 33 rotates by 1 and -1 by 31. Zero is handled apart, since
    // the other half would then shift by 32, which is undefined in C++.
    const unsigned s = static_cast<unsigned>(Shift) & 31u;
    return s ? (Value << s) | (Value >> (32 - s)) : Value;
}

std::uint32_t ROR(std::uint32_t Value, int Shift) {
    const unsigned s = static_cast<unsigned>(Shift) & 31u;
    return s ? (Value >> s) | (Value << (32 - s)) : Value;
}

// In these four the rotation comes first and the sum or difference wraps modulo 2^32.
std::uint32_t ROLADD(std::uint32_t Value, std::uint32_t Add, int Shift) { return ROL(Value, Shift) + Add; }
std::uint32_t RORADD(std::uint32_t Value, std::uint32_t Add, int Shift) { return ROR(Value, Shift) + Add; }
std::uint32_t ROLSUB(std::uint32_t Value, std::uint32_t Sub, int Shift) { return ROL(Value, Shift) - Sub; }
std::uint32_t RORSUB(std::uint32_t Value, std::uint32_t Sub, int Shift) { return ROR(Value, Shift) - Sub; }

// Reverses the bytes, not the bits: 0x11223344 becomes 0x44332211. SwapBits is the one that
// mirrors single bits.
std::uint32_t SwapInteger(std::uint32_t Value) { return __builtin_bswap32(Value); }

// Count is in 32-bit words, not bytes. memcpy allows addresses without alignment, and as each word
// is loaded before it is stored, Source and Dest may be the same buffer.
void SwapIntegerBuffer(const void* Source, void* Dest, int Count) {
    const std::uint8_t* s = Bytes(Source);
    std::uint8_t* d = static_cast<std::uint8_t*>(Dest);
    for (int i = Count - 1; i >= 0; --i) {
        std::uint32_t w;
        std::memcpy(&w, s + 4 * i, 4);
        w = SwapInteger(w);
        std::memcpy(d + 4 * i, &w, 4);
    }
}

std::uint32_t SwapBits(std::uint32_t Value) {
    std::uint32_t result = 0;
    // Bit i moves to bit 31 - i, so 1 becomes 0x80000000.
    for (int i = 0; i < 32; ++i) result |= ((Value >> i) & 1u) << (31 - i);
    return result;
}

// Zero is tested first here and in MSBit because the builtins are undefined for it; -1 means that
// no bit is set.
int LSBit(std::uint32_t Value) { return Value ? __builtin_ctz(Value) : -1; }
// Counts leading zeros from the top: 0x10 has 27 of them, and 31 - 27 = 4.
int MSBit(std::uint32_t Value) { return Value ? 31 - __builtin_clz(Value) : -1; }
// Value & (Value - 1) clears the lowest set bit, so zero means there was only one. 8 gives 3; 1
// gives 0, the same result as zero or a value with several bits.
int OneBit(std::uint32_t Value) { return (Value && (Value & (Value - 1)) == 0) ? LSBit(Value) : 0; }

namespace {

// The processor family: on the processors this builds for, the alignment-check and
// identification flags can always be toggled, so the family field of leaf 1 decides.
int DetectCPUType() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The call fails when the processor does not offer leaf 1, and 4 is then returned, as on other
    // architectures. Only bits 8 to 11 are read, so the result is at most 15.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return static_cast<int>((eax >> 8) & 0x0F);
    return 4;
#else
    return 4;
#endif
}

}  // namespace

int CPUType() {
    // Detected at the first call and kept, since the identification instruction is slow compared
    // with a read.
    static const int type = DetectCPUType();
    return type;
}

// Nanoseconds of the steady clock, which setting the system time does not move. A double holds
// whole numbers exactly up to 2^53, about 104 days of nanoseconds; beyond that the last digits are
// rounded.
double PerfCounter() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Must match the unit of PerfCounter: a difference of 2500000 divided by this is 0.0025 seconds.
double PerfFreq() { return 1e9; }

// ---- Process-wide state --------------------------------------------------------------

TProgressEvent Progress;

// With no handler assigned the report is dropped. The handler runs on the calling thread, inside
// the operation that reports.
void DoProgress(TProtection* Sender, int Current, int Maximal) {
    if (Progress) Progress(Sender, Current, Maximal);
}

namespace {

// The shared test buffer: the first 32 bytes of the fraction of pi.
constexpr std::uint8_t kTestVector[32] = {0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A,
                                          0x2E, 0x03, 0x70, 0x73, 0x44, 0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F,
                                          0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89};

// The start-up self-check: CRC32 over the CRC-32 table (words least significant byte
// first), continued over the test buffer, from 0xFFFFFFFF.
bool RunInitTest() {
    std::uint8_t tableBytes[256 * 4];
    std::memcpy(tableBytes, kCRC32Table.data(), sizeof tableBytes);
    // The inner result is the outer start value, so this equals one run over 1024 + 32 = 1056
    // bytes. It exercises both the generated table and VODCRC32, and a change to either alters the
    // sum.
    const std::uint32_t crc = CRC32(CRC32(0xFFFFFFFFu, tableBytes, sizeof tableBytes), kTestVector, 32);
    return crc == 0x09396B9Eu;
}

}  // namespace

// Set during the dynamic initialization of this unit, so start-up code of another unit that runs
// earlier still reads false. A failed check throws nothing and shows only in this flag.
bool InitTestIsOk = RunInitTest();

// Points to 32 constant bytes that live as long as the program; the caller neither frees nor
// changes them.
const std::uint8_t* GetTestVector() { return kTestVector; }
