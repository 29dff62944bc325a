#include "VODRng.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string.h>

#include "Streams.h"

const char* const sInvalidRandomStream = "Invalid Random Data detected.";
const char* const sRandomDataProtected = "Random Data are protected.";

// Any fixed value serves: nothing stored depends on it.
const std::uint32_t DefaultSeed = 0x5D2E91B7u;

const TClassInfo TRandom::Class("TRandom", &TProtection::Class);
const TClassInfo TRandom_LFSR::Class("TRandom_LFSR", &TRandom::Class);

const std::array<std::int32_t, 34> LFSRSizes = {32,  40,  48,  56,  64,  72,  80,  96,  120, 128, 144, 152,
                                                 160, 176, 200, 216, 304, 320, 336, 352, 400, 408, 440, 480,
                                                 488, 504, 536, 672, 712, 728, 824, 1128, 1232, 2032};

namespace {

constexpr int kRow128 = 9;
constexpr int kPiece = 4096;
constexpr std::uint16_t kFlagPlain = 0x0100;
constexpr std::uint16_t kFlagProtected = 0x0101;

// One feedback tap byte per size row.
constexpr std::array<std::uint8_t, 34> kTaps = {0x8E, 0x95, 0xB4, 0xE1, 0x1D, 0x63, 0xA9, 0x4B, 0xD2,
                                                0x87, 0x2D, 0x71, 0xC6, 0x5B, 0x39, 0xF0, 0x0F, 0x9C,
                                                0x36, 0xE8, 0x47, 0x1B, 0xAD, 0x72, 0xD8, 0x55, 0x8B,
                                                0xC3, 0x2E, 0x69, 0xB1, 0x17, 0x9E, 0xE5};

std::uint8_t ReverseBits(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
    return r;
}

template <class T>
void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // little-endian machine: stored order
    out.append(bytes, sizeof(T));
}

template <class T>
T Get(const std::string& in, std::size_t offset) {
    T value;
    std::memcpy(&value, in.data() + offset, sizeof(T));
    return value;
}

// "Random" for TRandom, "LFSR" for TRandom_LFSR.
std::string StreamName(const TClassInfo* cls) {
    std::string name = cls->ClassName();
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    const std::size_t underscore = name.find('_');
    if (underscore != std::string::npos) name.erase(0, underscore + 1);
    return name;
}

std::uint16_t CheckWord(const std::string& bytes) {
    return static_cast<std::uint16_t>(~CRC16(0xFFFF, bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace

// ---- TRandom ---------------------------------------------------------------------------

TRandom::TRandom(const std::string& Password, int SizeInBits, bool Randomize, TProtection* AProtection)
    : TRandom(NoInit{}, Password, AProtection) {
    Init(SizeInBits, Randomize);
}

TRandom::TRandom(NoInit, const std::string& Password, TProtection* AProtection)
    : TProtection(AProtection), password_(Password), baseSeed_(DefaultSeed) {}

void TRandom::Init(int SizeInBits, bool Randomize) {
    SetSize(SizeInBits);
    if (SizeInBits > 0) {
        if (Randomize)
            Seed(nullptr, -1);
        else
            Seed(password_.data(), static_cast<int>(password_.size()));
    }
}

TRandom::~TRandom() {
    TRandom::Seed(nullptr, 0);
    explicit_bzero(&state_, sizeof state_);
    if (!password_.empty()) explicit_bzero(password_.data(), password_.size());
}

void TRandom::SetSize(int) { size_ = 32; }

void TRandom::Scramble(void* Bytes, int Length) {
    if (TProtection* p = GetProtection()) p->CodeBuffer(Bytes, Length, paScramble);
}

void TRandom::Seed(const void* Bytes, int Length) {
    if (Length > 0 && Bytes) {
        std::uint8_t s[4] = {0, 0, 0, 0};
        const std::uint8_t* in = static_cast<const std::uint8_t*>(Bytes);
        for (int i = 0; i < Length; ++i) s[i % 4] = static_cast<std::uint8_t>(s[i % 4] + in[i]);
        state_ = static_cast<std::uint32_t>(s[0]) | (static_cast<std::uint32_t>(s[1]) << 8) |
                 (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
    } else if (Length < 0) {
        state_ = RndTimeSeed() + static_cast<std::uint32_t>(count_) + 1u;
    } else {
        state_ = baseSeed_;
    }
    Scramble(&state_, 4);
}

void TRandom::Buffer(void* Dest, int Length) {
    if (Length < 1 || !Dest) return;
    std::memset(Dest, 0, static_cast<std::size_t>(Length));
    state_ = RndXORBuffer(state_, Dest, Length);
    count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count_) + static_cast<std::uint32_t>(Length));
    Scramble(Dest, Length);
}

std::int32_t TRandom::Int(std::int32_t Range) {
    std::int32_t raw;
    Buffer(&raw, 4);
    if (Range == 0 || raw == 0) return raw;
    std::int64_t v = raw;
    std::int64_t r = Range;
    if (r >= 0) {
        if (v < 0) v = -v;
    } else {
        r = -r;
    }
    return static_cast<std::int32_t>(v % (r + 1));
}

std::string TRandom::StateFields() const {
    std::string out;
    Put<std::uint32_t>(out, baseSeed_);
    Put<std::int32_t>(out, count_);
    Put<std::uint32_t>(out, state_);
    return out;
}

bool TRandom::ApplyStateFields(const std::string& Fields) {
    baseSeed_ = Get<std::uint32_t>(Fields, 0);
    count_ = Get<std::int32_t>(Fields, 4);
    state_ = Get<std::uint32_t>(Fields, 8);
    return true;
}

std::string TRandom::GetState() {
    std::uint16_t salt = 0;
    RndXORBuffer(RndTimeSeed(), &salt, 2);
    std::string bytes;
    Put<std::uint16_t>(bytes, salt);
    Put<std::int32_t>(bytes, size_);
    bytes += StateFields();
    Put<std::uint16_t>(bytes, CheckWord(bytes));
    std::uint16_t flag = kFlagPlain;
    if (TProtection* p = GetProtection()) {
        p->CodeBuffer(bytes.data(), static_cast<int>(bytes.size()), paEncode);
        flag = kFlagProtected;
    }
    Put<std::uint16_t>(bytes, flag);
    return StrToFormat(bytes, fmtMIME64);
}

void TRandom::SetState(const std::string& Value) {
    std::string bytes;
    try {
        bytes = FormatToStr(Value, fmtMIME64);
    } catch (const EStringFormat&) {
        throw ERandom(sInvalidRandomStream);
    }
    // salt, size, the class's fields, check word, flag word
    const std::size_t expected = 2 + 4 + StateFieldsSize() + 2 + 2;
    if (bytes.size() != expected) throw ERandom(sInvalidRandomStream);
    const std::uint16_t flag = Get<std::uint16_t>(bytes, expected - 2);
    if (flag < 0x0100 || flag > 0x01FF) throw ERandom(sInvalidRandomStream);
    std::string body = bytes.substr(0, expected - 2);
    if (flag & 1) {
        TProtection* p = GetProtection();
        if (!p) throw ERandom(sRandomDataProtected);
        p->CodeBuffer(body.data(), static_cast<int>(body.size()), paDecode);
    }
    const std::string checked = body.substr(0, body.size() - 2);
    if (Get<std::uint16_t>(body, body.size() - 2) != CheckWord(checked)) throw ERandom(sInvalidRandomStream);

    // Apply to a copy of the fields first, so that a refused state changes nothing.
    const std::int32_t size = Get<std::int32_t>(checked, 2);
    const std::string fields = checked.substr(6);
    const std::int32_t oldSize = size_;
    const std::string oldFields = StateFields();
    SetSize(size);
    if (size_ != size || !ApplyStateFields(fields)) {
        SetSize(oldSize);
        ApplyStateFields(oldFields);
        throw ERandom(sInvalidRandomStream);
    }
}

void TRandom::SaveToStream(vcl::TStream& Stream) {
    const std::string text = InsertCR(GetState(), 64);
    const std::string head = StreamName(ClassType()) + vcl::IntToHex(static_cast<std::int64_t>(text.size()), 4) + "\r\n";
    Stream.WriteBuffer(head.data(), static_cast<std::int32_t>(head.size()));
    Stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

void TRandom::LoadFromStream(vcl::TStream& Stream) {
    const std::string name = StreamName(ClassType());
    std::string read(name.size(), '\0');
    const std::int32_t got = std::max(Stream.Read(read.data(), static_cast<std::int32_t>(read.size())), 0);
    // Another generator's text is left alone silently; the start of this one's, cut short,
    // is damaged data like any other.
    if (name.compare(0, static_cast<std::size_t>(got), read, 0, static_cast<std::size_t>(got)) != 0) vcl::Abort();
    if (got != static_cast<std::int32_t>(name.size())) throw ERandom(sInvalidRandomStream);
    // A stream cut short is this generator's error, not the stream's.
    auto readExactly = [&Stream](void* buffer, std::int32_t count) {
        if (Stream.Read(buffer, count) != count) throw ERandom(sInvalidRandomStream);
    };
    char head[6];
    readExactly(head, 6);
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        char c = head[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else throw ERandom(sInvalidRandomStream);
        length = length * 16 + digit;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0) readExactly(text.data(), length);
    SetState(DeleteCR(text));
}

void TRandom::SaveToFile(const std::string& FileName) {
    vcl::TFileStream file(FileName, vcl::fmCreate);
    SaveToStream(file);
}

void TRandom::LoadFromFile(const std::string& FileName) {
    vcl::TFileStream file(FileName, vcl::fmOpenRead | vcl::fmShareDenyNone);
    LoadFromStream(file);
}

void TRandom::ReseedForRun(TPAction Action) {
    if (Action == paWipe)
        Seed(nullptr, -1);
    else
        Seed(password_.data(), static_cast<int>(password_.size()));
}

void TRandom::CodeInit(TPAction Action) {
    ReseedForRun(Action);
    TProtection::CodeInit(Action);
}

void TRandom::CodeDone(TPAction Action) {
    TProtection::CodeDone(Action);
    ReseedForRun(Action);
}

void TRandom::CodeBuf(void* Data, int Size, TPAction Action) {
    if (Action != paDecode) TProtection::CodeBuf(Data, Size, Action);
    if (Actions.Contains(Action) && Data && Size > 0) {
        std::uint8_t piece[kPiece];
        std::uint8_t* p = static_cast<std::uint8_t*>(Data);
        for (int done = 0; done < Size;) {
            const int n = Size - done < kPiece ? Size - done : kPiece;
            Buffer(piece, n);
            if (Action != paCalc) XORBuffers(p + done, piece, n, p + done);
            done += n;
        }
        explicit_bzero(piece, sizeof piece);
    }
    if (Action == paDecode) TProtection::CodeBuf(Data, Size, Action);
}

// ---- TRandom_LFSR ----------------------------------------------------------------------

TRandom_LFSR::TRandom_LFSR(const std::string& Password, int SizeInBits, bool Randomize, TProtection* AProtection)
    : TRandom(NoInit{}, Password, AProtection) {
    Init(SizeInBits, Randomize);
}

TRandom_LFSR::~TRandom_LFSR() {
    TRandom_LFSR::Seed(nullptr, 0);
    explicit_bzero(register_.data(), register_.size());
}

void TRandom_LFSR::SetSize(int SizeInBits) {
    if (SizeInBits < 1) SizeInBits = 128;
    if (SizeInBits == size_) return;
    int row = kRow128;
    for (int i = static_cast<int>(LFSRSizes.size()) - 1; i >= 0; --i) {
        if (LFSRSizes[static_cast<std::size_t>(i)] <= SizeInBits) {
            row = i;
            break;
        }
    }
    size_ = LFSRSizes[static_cast<std::size_t>(row)];
    lastIndex_ = size_ / 8 - 1;
    const std::uint16_t r = ReverseBits(kTaps[static_cast<std::size_t>(row)]);
    for (int i = 0; i < 256; ++i) {
        std::uint16_t e = 0;
        for (int bit = 7; bit >= 0; --bit) {
            e = static_cast<std::uint16_t>(e << 1);
            if ((i >> bit) & 1) e ^= r;
        }
        table_[static_cast<std::size_t>(i)] = e;
    }
    Seed(nullptr, 0);
}

void TRandom_LFSR::Seed(const void* Bytes, int Length) {
    position_ = 0;
    const int L = lastIndex_ + 1;
    if (Length > 0 && Bytes) {
        register_.fill(0);
        const std::uint8_t* in = static_cast<const std::uint8_t*>(Bytes);
        for (int i = 0; i < Length; ++i) {
            std::uint8_t& b = register_[static_cast<std::size_t>(i % L)];
            b = static_cast<std::uint8_t>(b + in[i]);
        }
    } else if (Length < 0) {
        RndXORBuffer(RndTimeSeed() + static_cast<std::uint32_t>(count_) + 1u, register_.data(),
                     static_cast<int>(register_.size()));
    } else {
        register_.fill(0);
    }
    RndXORBuffer(baseSeed_, register_.data(), static_cast<int>(register_.size()));
    Scramble(register_.data(), static_cast<int>(register_.size()));
}

void TRandom_LFSR::Buffer(void* Dest, int Length) {
    if (Length < 1 || !Dest) return;
    const int L = lastIndex_ + 1;
    std::uint8_t* out = static_cast<std::uint8_t*>(Dest);
    int p = position_;
    for (int i = Length - 1; i >= 0; --i) {
        const std::uint8_t byte = register_[static_cast<std::size_t>(p)];
        out[i] = byte;
        const std::uint16_t t = table_[byte];
        register_[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(t & 0xFF);
        const int prev = (p + L - 1) % L;
        register_[static_cast<std::size_t>(prev)] ^= static_cast<std::uint8_t>(t >> 8);
        p = (p + 1) % L;
    }
    position_ = p;
    Scramble(Dest, Length);
    count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count_) + static_cast<std::uint32_t>(Length));
}

std::string TRandom_LFSR::StateFields() const {
    std::string out(reinterpret_cast<const char*>(register_.data()), register_.size());
    Put<std::uint32_t>(out, baseSeed_);
    Put<std::int32_t>(out, count_);
    Put<std::int32_t>(out, position_);
    Put<std::int32_t>(out, lastIndex_);
    return out;
}

bool TRandom_LFSR::ApplyStateFields(const std::string& Fields) {
    const std::int32_t position = Get<std::int32_t>(Fields, 256 + 8);
    const std::int32_t lastIndex = Get<std::int32_t>(Fields, 256 + 12);
    // A state whose position or length disagree with its size would step outside the
    // register: refuse it.
    if (lastIndex != size_ / 8 - 1 || position < 0 || position > lastIndex) return false;
    std::memcpy(register_.data(), Fields.data(), register_.size());
    baseSeed_ = Get<std::uint32_t>(Fields, 256);
    count_ = Get<std::int32_t>(Fields, 256 + 4);
    position_ = position;
    lastIndex_ = lastIndex;
    return true;
}

TRandom_LFSR& RND() {
    // One reference is kept for the whole run; the holder releases it when the program ends.
    struct Holder {
        TRandom_LFSR* generator;
        Holder() : generator(new TRandom_LFSR("", 0, false, nullptr)) { generator->AddRef(); }
        ~Holder() { generator->Release(); }
    };
    static Holder holder;
    return *holder.generator;
}
