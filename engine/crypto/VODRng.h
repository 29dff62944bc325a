// The engine's pseudo-random generators. `TRandom` draws its bytes from the protection
// base's RndXORBuffer stream; `TRandom_LFSR` is a byte-oriented linear feedback shift
// register of 32 to 2032 bits. Both are protections, so a generator can also XOR data with
// its output (coding twice from the same seed restores the data). A generator's state can
// be saved as Base64 text, checked by a CRC-16 and optionally coded by a chained
// protection, and restored into another generator of the same class.
//
// The output is a function of the seed bytes, the base seed, the tap pattern and the bytes
// already taken; seeding from the clock makes it unpredictable. These generators are not a
// source of key material: keys come from the operating system.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "VODDecUtil.h"

namespace vcl {
class TStream;
}

VCL_DECLARE_EXCEPTION(ERandom, vcl::Exception)

extern const char* const sInvalidRandomStream;  // "Invalid Random Data detected."
extern const char* const sRandomDataProtected;  // "Random Data are protected."

// The base seed of every generator of the process.
extern const std::uint32_t DefaultSeed;

class TRandom : public TProtection {
public:
    static const TClassInfo Class;
    const TClassInfo* ClassType() const override { return &Class; }

    // Chains `AProtection`, sets the size and, for a size above 0, seeds the generator:
    // from the clock when `Randomize` is set, else from the bytes of `Password`.
    TRandom(const std::string& Password, int SizeInBits, bool Randomize, TProtection* AProtection);
    // Wipes the state (a seeding from the base seed alone) and the password.
    ~TRandom() override;

    // The base class is always 32 bits, whatever is asked.
    virtual void SetSize(int SizeInBits);
    int Size() const { return size_; }
    int Count() const { return count_; }

    // Seeds from `Bytes` when `Length` > 0, from the clock when `Length` < 0, otherwise from
    // the base seed alone.
    virtual void Seed(const void* Bytes, int Length);
    // Fills `Length` bytes with random bytes; nothing for a length below 1.
    virtual void Buffer(void* Dest, int Length);
    // 0..Range for a positive range, -Range..Range for a negative one, the raw 32-bit value
    // for 0.
    virtual std::int32_t Int(std::int32_t Range);

    // The state as MIME Base64 text, and back. SetState raises ERandom with
    // sInvalidRandomStream for text that is not a state of this class (damaged, wrong
    // check word or flag) and sRandomDataProtected for a coded state when no protection is
    // chained; a refused state changes nothing.
    virtual std::string GetState();
    virtual void SetState(const std::string& Value);

    // The stream form: short class name, four hexadecimal digits of the text length, CR LF
    // and the state text broken every 64 characters. LoadFromStream of another class's
    // text aborts silently (EAbort) and changes nothing; a stream that ends early (an empty
    // one too) raises ERandom with sInvalidRandomStream and changes nothing.
    virtual void SaveToStream(vcl::TStream& Stream);
    virtual void LoadFromStream(vcl::TStream& Stream);
    void SaveToFile(const std::string& FileName);
    void LoadFromFile(const std::string& FileName);

    // The generator as a protection: re-seeds around each run (from the clock for paWipe,
    // from the password otherwise) and XORs data with its output.
    void CodeInit(TPAction Action) override;
    void CodeDone(TPAction Action) override;
    void CodeBuf(void* Buffer, int Size, TPAction Action) override;

protected:
    struct NoInit {};
    // For descendants, which run Init themselves so that its virtual calls reach them.
    TRandom(NoInit, const std::string& Password, TProtection* AProtection);
    void Init(int SizeInBits, bool Randomize);

    // The class-specific fields of the state text, between the size and the check word.
    virtual std::string StateFields() const;
    // Reads StateFields' bytes back; false when they are not a consistent state.
    virtual bool ApplyStateFields(const std::string& Fields);
    virtual std::size_t StateFieldsSize() const { return 12; }
    // Applies the chained protection's scramble to `Length` bytes, when one is chained.
    void Scramble(void* Bytes, int Length);
    void ReseedForRun(TPAction Action);

    std::uint32_t state_ = 0;
    std::string password_;
    std::int32_t count_ = 0;
    std::int32_t size_ = -1;
    std::uint32_t baseSeed_ = 0;
};

class TRandom_LFSR : public TRandom {
public:
    static const TClassInfo Class;
    const TClassInfo* ClassType() const override { return &Class; }

    TRandom_LFSR(const std::string& Password, int SizeInBits, bool Randomize, TProtection* AProtection);
    ~TRandom_LFSR() override;

    // Picks the largest table size not above `SizeInBits` (below 1: 128 bits; below 32: the
    // 128-bit row), builds the step table and seeds from the base seed.
    void SetSize(int SizeInBits) override;
    void Seed(const void* Bytes, int Length) override;
    // Takes `Length` steps, storing the outputs from the last byte of `Dest` to the first.
    void Buffer(void* Dest, int Length) override;

    int Position() const { return position_; }
    int LastIndex() const { return lastIndex_; }

protected:
    std::string StateFields() const override;
    bool ApplyStateFields(const std::string& Fields) override;
    std::size_t StateFieldsSize() const override { return 256 + 16; }

private:
    std::int32_t position_ = 0;
    std::int32_t lastIndex_ = 0;
    std::array<std::uint16_t, 256> table_{};
    std::array<std::uint8_t, 256> register_{};
};

// The register sizes of the LFSR, in bits, in table order.
extern const std::array<std::int32_t, 34> LFSRSizes;

// The process-wide 128-bit generator, created on first use, seeded only by the base seed
// until someone seeds it. Shared without a lock.
TRandom_LFSR& RND();
