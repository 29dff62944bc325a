// The floor of the engine's cipher library.
//
// `TProtection` is the common base of every hash, MAC, cipher and random generator: an
// object that codes a buffer, a stream, a file or a byte string with one of five actions
// and hands each piece on to a further protection chained behind it. Chained protections
// are reference counted: chaining adds one reference, unchaining drops it, and a chained
// protection destroys itself when its count reaches zero. A new protection starts with no
// reference held; the creator of the head of a chain deletes it directly. A chain never
// contains a cycle.
//
// The binary-to-text formats (copy, hexadecimal upper and lower case, MIME Base64, UU and
// XX) are class objects known by a format number; `StrToFormat`, `FormatToStr` and
// `ConvertFormat` go through the process-wide list of registered formats.
//
// `CRC16` and `CRC32` are the engine's table-driven checksums: the caller gives the start
// value and nothing is inverted. The rest are small helpers of the cipher library: bit
// rotation, byte and bit reversal, buffer XOR and compare, a time seed and a pseudo-random
// buffer mixer, the progress event and line-break and block framing of texts.
//
// Byte strings are std::string holding raw bytes; sizes are signed 32-bit counts.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "SysUtils.h"

namespace vcl {
class TStream;
class TStrings;
}  // namespace vcl

// ---- Class references ----------------------------------------------------------------

// What the class library keeps for a class: its name and its parent. The name is part of
// behaviour (registries look classes up by it, identities are computed from it), so every
// class keeps its design name here. Objects of this type are constant-initialised and live
// for the whole run; a pointer to one is a class reference.
class TClassInfo {
public:
    constexpr TClassInfo(const char* name, const TClassInfo* parent) : name_(name), parent_(parent) {}

    const char* ClassName() const { return name_; }
    const TClassInfo* ClassParent() const { return parent_; }
    // True when this class is `other` or one of its descendants; false for no class.
    bool InheritsFrom(const TClassInfo* other) const;

private:
    const char* name_;
    const TClassInfo* parent_;
};

// The class name without everything up to and including its first underscore
// ("TStringFormat_HEX" gives "HEX"); a name without underscore comes back whole; empty for
// no class.
std::string GetShortClassName(const TClassInfo* cls);
std::string GetShortClassName(const std::string& className);

// ---- Exceptions ----------------------------------------------------------------------

// A chain that would contain a cycle.
VCL_DECLARE_EXCEPTION(EProtection, vcl::Exception)
// An unregistered format number, binary a format cannot write, or text that is not valid.
VCL_DECLARE_EXCEPTION(EStringFormat, vcl::Exception)

// ---- Actions -------------------------------------------------------------------------

enum TPAction : std::uint8_t {
    paEncode = 0,    // transform data forward (encrypt)
    paDecode = 1,    // undo paEncode
    paScramble = 2,  // overwrite data with a one-way function of it
    paCalc = 3,      // only read the data (hashing); nothing is written
    paWipe = 4,      // overwrite data irrecoverably
};

// A set of actions, one bit per action (one byte).
class TPActions {
public:
    constexpr TPActions() = default;
    constexpr TPActions(std::initializer_list<TPAction> actions) {
        for (TPAction a : actions) bits_ |= static_cast<std::uint8_t>(1u << a);
    }
    static constexpr TPActions All() { return TPActions{paEncode, paDecode, paScramble, paCalc, paWipe}; }

    constexpr bool Contains(TPAction a) const { return (bits_ >> a) & 1u; }
    void Include(TPAction a) { bits_ |= static_cast<std::uint8_t>(1u << a); }
    void Exclude(TPAction a) { bits_ &= static_cast<std::uint8_t>(~(1u << a)); }
    constexpr std::uint8_t Bits() const { return bits_; }
    constexpr bool operator==(const TPActions&) const = default;

private:
    std::uint8_t bits_ = 0;
};

// ---- Protection ----------------------------------------------------------------------

class TProtection {
public:
    static const TClassInfo Class;

    // Chains `AProtection` (may be none) and allows all five actions. The new object holds
    // no reference to itself.
    explicit TProtection(TProtection* AProtection = nullptr);
    // Drops the reference to the chained protection, which dies when that was its last one.
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // The class of this object; every descendant gives its own.
    virtual const TClassInfo* ClassType() const { return &Class; }
    const char* ClassName() const { return ClassType()->ClassName(); }

    // Add or drop one reference and return the new count. Dropping the last reference
    // deletes the object (and the caller must not touch it again).
    int AddRef();
    int Release();
    int RefCount() const { return refCount_; }

    // The chained protection, or none.
    TProtection* GetProtection() const { return protection_; }
    // Chains `Value` (may be none). Setting the protection already chained does nothing; a
    // value whose chain reaches this object raises EProtection and leaves the old chain.
    void SetProtection(TProtection* Value);

    // A 16-bit identity of a class: the complement of CRC16 started at `IdentityBase` over
    // the bytes of the class name.
    static std::uint16_t Identity(const TClassInfo* cls);
    std::uint16_t Identity() const { return Identity(ClassType()); }

    // Hooks of descendants around one run: CodeInit before the first piece, CodeBuf for each
    // piece in order (coded in place), CodeDone after the last. Here they only pass the call
    // on to the chained protection.
    virtual void CodeInit(TPAction Action);
    virtual void CodeDone(TPAction Action);
    virtual void CodeBuf(void* Buffer, int Size, TPAction Action);

    // Codes `DataSize` bytes of `Source` into `Dest` (none: `Source` itself, in place) from
    // their current positions; `DataSize` < 0 codes the whole source from position 0.
    // paCalc only reads. Stream errors pass to the caller after CodeDone has run; a source
    // that ends early ends the run without an error.
    virtual void CodeStream(vcl::TStream* Source, vcl::TStream* Dest, int DataSize, TPAction Action);
    // Codes the file `Source` into the file `Dest` (created, an existing one replaced), or
    // in place when the names are the same file or `Dest` is blank (and the action is not
    // paCalc). Open, read and write errors pass to the caller; files are closed all the same.
    virtual void CodeFile(const std::string& Source, const std::string& Dest, TPAction Action);
    // Codes a byte string: for paDecode the input is text in `Format`, for every other
    // action the output is. Errors of the text formats (EStringFormat) pass to the caller.
    virtual std::string CodeAnsiString(const std::string& Source, TPAction Action, int Format);
    // One whole run over one buffer, in place; returns `Size`. CodeDone runs also when
    // CodeBuf raises.
    virtual int CodeBuffer(void* Buffer, int Size, TPAction Action);

    // The actions this object carries out itself; all five after construction.
    TPActions Actions = TPActions::All();

private:
    TProtection* protection_ = nullptr;
    int refCount_ = 0;
};

// Whether `Reference` is set and is an object of `Class` or of a descendant.
bool IsObject(const TProtection* Reference, const TClassInfo* Class);

// ---- Text formats --------------------------------------------------------------------

// Format numbers of the registered formats.
constexpr int fmtNONE = 0;
constexpr int fmtCOPY = 1;
constexpr int fmtHEX = 16;
constexpr int fmtHEXL = 1016;
constexpr int fmtMIME64 = 4196;
constexpr int fmtUU = 21845;
constexpr int fmtXX = 22616;
// Stands for the default format number.
constexpr int fmtDEFAULT = -1;

// A binary-to-text format. Formats are class objects: each kind has exactly one constant
// instance (its `Class`), and a pointer to it is the format class reference. Every
// operation is a class-level one. `Value`/`Len` pairs: `Len` < 0 means up to the first
// zero byte; no value or length 0 gives an empty result.
class TStringFormat : public TClassInfo {
public:
    static const TStringFormat Class;

    // Text in this format to binary.
    virtual std::string ToStr(const void* Value, int Len) const;
    // Binary to text in this format.
    virtual std::string StrTo(const void* Value, int Len) const;
    virtual std::string Name() const;
    virtual int Format() const;
    // `IsText` true: whether `Value` is text this format can read; false: whether the
    // binary `Value` can be written in it.
    virtual bool IsValid(const void* Value, int Len, bool IsText) const;

protected:
    constexpr TStringFormat(const char* name, const TClassInfo* parent) : TClassInfo(name, parent) {}
    constexpr TStringFormat() : TClassInfo("TStringFormat", nullptr) {}
};
using TStringFormatClass = const TStringFormat*;

class TStringFormat_HEX : public TStringFormat {
public:
    static const TStringFormat_HEX Class;

    std::string ToStr(const void* Value, int Len) const override;
    std::string StrTo(const void* Value, int Len) const override;
    std::string Name() const override;
    int Format() const override;
    bool IsValid(const void* Value, int Len, bool IsText) const override;
    // The format's digits in the order of their values, then the further characters its
    // text may contain.
    virtual std::string CharTable() const;

protected:
    constexpr TStringFormat_HEX(const char* name, const TClassInfo* parent) : TStringFormat(name, parent) {}
    constexpr TStringFormat_HEX() : TStringFormat("TStringFormat_HEX", &TStringFormat::Class) {}
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    static const TStringFormat_HEXL Class;

    std::string Name() const override;
    int Format() const override;
    std::string CharTable() const override;

protected:
    constexpr TStringFormat_HEXL() : TStringFormat_HEX("TStringFormat_HEXL", &TStringFormat_HEX::Class) {}
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    static const TStringFormat_MIME64 Class;

    std::string ToStr(const void* Value, int Len) const override;
    std::string StrTo(const void* Value, int Len) const override;
    std::string Name() const override;
    int Format() const override;
    std::string CharTable() const override;

protected:
    constexpr TStringFormat_MIME64() : TStringFormat_HEX("TStringFormat_MIME64", &TStringFormat_HEX::Class) {}
};

// UU (and XX, the same with another table): lines of up to 45 bytes, each a count digit and
// four digits per three bytes, back to back. Reading and the validity check follow one rule:
// a line of n bytes takes the next (4n + 2) / 3 digits, separators skipped, so the zero
// filler digits of a short last group read as empty lines; a count above 45, a separator
// where a count is due, or a text that ends inside a line makes the text invalid, and ToStr
// raises EStringFormat for exactly the texts IsValid refuses.
class TStringFormat_UU : public TStringFormat {
public:
    static const TStringFormat_UU Class;

    std::string ToStr(const void* Value, int Len) const override;
    std::string StrTo(const void* Value, int Len) const override;
    std::string Name() const override;
    int Format() const override;
    bool IsValid(const void* Value, int Len, bool IsText) const override;
    virtual std::string CharTable() const;

protected:
    constexpr TStringFormat_UU(const char* name, const TClassInfo* parent) : TStringFormat(name, parent) {}
    constexpr TStringFormat_UU() : TStringFormat("TStringFormat_UU", &TStringFormat::Class) {}
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    static const TStringFormat_XX Class;

    std::string Name() const override;
    int Format() const override;
    std::string CharTable() const override;

protected:
    constexpr TStringFormat_XX() : TStringFormat_UU("TStringFormat_XX", &TStringFormat_UU::Class) {}
};

// The registered format with number `Format` (-1: the default number), or none.
TStringFormatClass StringFormat(int Format);
// The default format number (4196 at start); setting -1 or an unregistered number sets 4196.
int DefaultStringFormat();
void SetDefaultStringFormat(int Format);

// The first `Len` bytes of binary `Value` as text in `Format` (-1: the default; 0: empty
// result). Raises EStringFormat for an unregistered number or binary the format cannot
// write.
std::string StrToFormat(const void* Value, int Len, int Format);
std::string StrToFormat(const std::string& Value, int Format);
// Text in `Format` back to binary. Raises EStringFormat for an unregistered number or text
// that is not valid in the format.
std::string FormatToStr(const void* Value, int Len, int Format);
std::string FormatToStr(const std::string& Value, int Format);
// Text in one format as text in another (empty when either number is 0; a copy when both
// are equal).
std::string ConvertFormat(const void* Value, int Len, int FromFormat, int ToFormat);
std::string ConvertFormat(const std::string& Value, int FromFormat, int ToFormat);
// Whether `Value` is acceptable text of `Format` / whether binary `Value` can be written in
// it. True for no or an empty value, false for an unregistered format; never raise.
bool IsValidFormat(const void* Value, int Len, int Format);
bool IsValidAnsiString(const void* Value, int Len, int Format);

// Registers format classes: each set class whose number is not -1 takes the place of the
// registered class with the same number, or is appended.
void RegisterStringFormats(std::initializer_list<TStringFormatClass> Classes);
// The name of every registered format with its class, in registration order.
std::vector<std::pair<std::string, TStringFormatClass>> GetStringFormats();

// ---- Texts ---------------------------------------------------------------------------

// CR LF after each full block of `BlockSize` characters (also after the last one when the
// length is a multiple); unchanged when `BlockSize` <= 0 or >= the length.
std::string InsertCR(const std::string& Value, int BlockSize);
// `Value` without any carriage return or line feed.
std::string DeleteCR(const std::string& Value);
// Each piece of `BlockSize` characters, and a shorter rest, framed by `BlockStart` and
// `BlockEnd`; unchanged when `BlockSize` <= 0 or >= the length.
std::string InsertBlocks(const std::string& Value, const std::string& BlockStart, const std::string& BlockEnd,
                         int BlockSize);
// The concatenation of the texts between each `BlockStart` and the next `BlockEnd`.
std::string RemoveBlocks(const std::string& Value, const std::string& BlockStart, const std::string& BlockEnd);

// ---- Checksums -----------------------------------------------------------------------

// CRC-16 with the reflected polynomial 0xA001, from the caller's start value, no
// inversion; started at 0 it is CRC-16/ARC. No data or `Size` <= 0 returns `CRC`.
std::uint16_t CRC16(std::uint16_t CRC, const void* Data, int Size);
// CRC-32 with the reflected polynomial 0xEDB88320, from the caller's start value, no
// inversion: the standard CRC-32 of data is ~CRC32(0xFFFFFFFF, data). No data or
// `Size` <= 0 returns `CRC`.
std::uint32_t CRC32(std::uint32_t CRC, const void* Data, int Size);

// ---- Seeds and mixing ----------------------------------------------------------------

// Mixes `Buffer` in place with a linear congruential stream seeded by `Seed` and returns
// the final seed; no buffer or `Size` <= 0 returns `Seed` unchanged.
std::uint32_t RndXORBuffer(std::uint32_t Seed, void* Buffer, int Size);
// Milliseconds since midnight (UTC) XORed with both halves of the performance counter.
std::uint32_t RndTimeSeed();

// ---- Buffer and bit helpers ----------------------------------------------------------

// Dest[i] := Input1[i] XOR Input2[i] for the first `Size` bytes; `Dest` may be either input.
void XORBuffers(const void* Input1, const void* Input2, int Size, void* Dest);
// 0 when the `Size` bytes are equal (also for `Size` <= 0), else the unsigned difference of
// the first differing bytes, `P1` minus `P2`.
int MemCompare(const void* P1, const void* P2, int Size);

// 32-bit rotations by `Shift` modulo 32, and their add/subtract forms (modulo 2^32).
std::uint32_t ROL(std::uint32_t Value, int Shift);
std::uint32_t ROR(std::uint32_t Value, int Shift);
std::uint32_t ROLADD(std::uint32_t Value, std::uint32_t Add, int Shift);
std::uint32_t RORADD(std::uint32_t Value, std::uint32_t Add, int Shift);
std::uint32_t ROLSUB(std::uint32_t Value, std::uint32_t Sub, int Shift);
std::uint32_t RORSUB(std::uint32_t Value, std::uint32_t Sub, int Shift);

// The 32-bit value with its four bytes reversed.
std::uint32_t SwapInteger(std::uint32_t Value);
// SwapInteger over `Count` 32-bit words from `Source` into `Dest` (which may be `Source`);
// the buffers need no alignment.
void SwapIntegerBuffer(const void* Source, void* Dest, int Count);
// The 32 bits in reverse order.
std::uint32_t SwapBits(std::uint32_t Value);

// Index of the lowest / highest set bit of a non-zero value (-1 for zero); OneBit: the index
// of the only set bit when exactly one is set, else 0.
int LSBit(std::uint32_t Value);
int MSBit(std::uint32_t Value);
int OneBit(std::uint32_t Value);

// The processor family found at start (3, 4, or the family field of identification leaf 1).
int CPUType();

// The high-resolution counter and its frequency (counts per second).
double PerfCounter();
double PerfFreq();

// ---- Process-wide state --------------------------------------------------------------

// The progress event: `Sender` is the working object, `Current` and `Maximal` the position
// and the total (0, 0 when a run ends). Unset at start.
using TProgressEvent = std::function<void(TProtection* Sender, int Current, int Maximal)>;
extern TProgressEvent Progress;
// Calls `Progress` when it is set.
void DoProgress(TProtection* Sender, int Current, int Maximal);

// The 16-bit start value of class identities.
constexpr std::uint16_t IdentityBase = 0x1234;

// The outcome of the start-up self-check of the CRC-32 table; the self-tests of the hash
// and cipher classes report failure while it is false.
extern bool InitTestIsOk;

// The shared 32-byte test buffer over which the self-tests compute their expected values.
const std::uint8_t* GetTestVector();
