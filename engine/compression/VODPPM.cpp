#include "VODPPM.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "SysUtils.h"

namespace {

// Range coder: the interval is renormalised a byte at a time once its top byte is settled
// (kTop), or forced down to the next kBot boundary when it grows too narrow, so no carry
// ever propagates into bytes already written.
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBot = 1u << 15;

// Adaptive counters of the binary contexts: probabilities in kBinScale units.
constexpr int kIntBits = 7;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = kIntBits + kPeriodBits;
constexpr int kInterval = 1 << kIntBits;
constexpr int kBinScale = 1 << kTotBits;
constexpr int kMaxFreq = 124;

// Sub-allocator: the heap is cut into 12-byte units, handed out in 38 size classes of 1 to
// 128 units; the lowest eighth of the heap holds the text of the symbols seen so far.
constexpr std::uint32_t kUnitSize = 12;
constexpr int kIndexes = 38;
constexpr std::uint16_t kFreeStamp = 0xFFFF;

constexpr int kSeeRows = 43;
constexpr int kSeeColumns = 8;
constexpr int kBinColumns = 16;
constexpr int kMaxSuccessorChain = 64;
constexpr std::uint32_t kVariantG = 6;

constexpr std::uint32_t kStateSize = 6;

// The output would pass the caller's buffer.
struct OutputFull {};
// The model broke one of its own invariants; the call fails rather than read astray.
struct ModelFault {};

struct TState {
    std::uint8_t Symbol;
    std::uint8_t Freq;
    std::uint32_t Successor;
};

// Secondary escape estimation: a running sum with an adaptive averaging period.
struct TSEE2Context {
    std::uint16_t Summ;
    std::uint8_t Shift;
    std::uint8_t Count;

    void Init(int initVal) {
        Shift = kPeriodBits - 4;
        Summ = static_cast<std::uint16_t>(initVal << Shift);
        Count = 4;
    }
    unsigned Mean() {
        unsigned value = Summ >> Shift;
        Summ = static_cast<std::uint16_t>(Summ - value);
        return value + (value == 0);
    }
    void Update() {
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = static_cast<std::uint16_t>(Summ + Summ);
            Count = static_cast<std::uint8_t>(3 << Shift++);
        }
    }
};

struct TTables {
    std::array<std::uint8_t, kIndexes> Indx2Units{};
    std::array<std::uint8_t, 128> Units2Indx{};
    std::array<std::uint8_t, 256> NS2Indx{};
    std::array<std::uint8_t, 256> NS2BSIndx{};
    std::array<std::uint8_t, 256> HB2Flag{};

    TTables() {
        int i = 0, k = 1;
        for (; i < 4; ++i, k += 1) Indx2Units[i] = static_cast<std::uint8_t>(k);
        for (k += 1; i < 8; ++i, k += 2) Indx2Units[i] = static_cast<std::uint8_t>(k);
        for (k += 1; i < 12; ++i, k += 3) Indx2Units[i] = static_cast<std::uint8_t>(k);
        for (k += 1; i < kIndexes; ++i, k += 4) Indx2Units[i] = static_cast<std::uint8_t>(k);
        for (int units = 1, index = 0; units <= 128; ++units) {
            if (Indx2Units[index] < units) ++index;
            Units2Indx[units - 1] = static_cast<std::uint8_t>(index);
        }
        // Escape rows by the number of symbols still unmasked: the first five alone, then
        // groups that widen by one every third group (43 rows in all).
        int row = 0;
        for (; row < 5; ++row) NS2Indx[row] = static_cast<std::uint8_t>(row);
        for (int n = row, left = 1, step = 1, groups = 0; n < 256; ++n) {
            NS2Indx[n] = static_cast<std::uint8_t>(row);
            if (--left == 0) {
                if (++groups % 3 == 0) ++step;
                left = step;
                ++row;
            }
        }
        NS2BSIndx[0] = 0;
        NS2BSIndx[1] = 2;
        for (int n = 2; n < 11; ++n) NS2BSIndx[n] = 4;
        for (int n = 11; n < 256; ++n) NS2BSIndx[n] = 6;
        for (int n = 0x40; n < 256; ++n) HB2Flag[n] = 8;
    }
};

const TTables& Tables() {
    static const TTables tables;
    return tables;
}

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// The one model of the process. Every pointer of the model is a 32-bit offset into Heap;
// offset 0 is null (it is the first text byte, never a context or a state). Contexts are
// one unit: NumStats u16, then SummFreq u16 and Stats u32, or, for a context of one symbol,
// that symbol's state in their place; then Suffix u32. States are 6 bytes: Symbol, Freq,
// Successor u32. A successor at or below Text points into the text (a context not built
// yet); above it, to a context.
class TPPMModel {
public:
    std::int32_t Compress(const std::uint8_t* in, std::int32_t inSize, std::uint8_t* out, std::int32_t outCapacity,
                          int order, int memoryMB);
    std::int32_t Decompress(const std::uint8_t* in, std::int32_t inSize, std::uint8_t* out, std::int32_t outCapacity);
    // Decodes into a heap block (malloc) that grows with the output up to outLimit bytes and
    // is handed to out however the call ends, also when it raises.
    std::int32_t DecompressGrowing(const std::uint8_t* in, std::int32_t inSize, std::int32_t outLimit,
                                   std::uint8_t*& out);

private:
    // -- heap access: unaligned, in the machine's byte order (the heap never leaves the process) --
    std::uint8_t Byte(std::uint32_t at) const { return Heap[at]; }
    void SetByte(std::uint32_t at, std::uint8_t v) { Heap[at] = v; }
    std::uint16_t Word(std::uint32_t at) const {
        std::uint16_t v;
        std::memcpy(&v, Heap.get() + at, 2);
        return v;
    }
    void SetWord(std::uint32_t at, unsigned v) {
        std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(Heap.get() + at, &w, 2);
    }
    std::uint32_t Long(std::uint32_t at) const {
        std::uint32_t v;
        std::memcpy(&v, Heap.get() + at, 4);
        return v;
    }
    void SetLong(std::uint32_t at, std::uint32_t v) { std::memcpy(Heap.get() + at, &v, 4); }

    // -- contexts and states --
    unsigned NumStats(std::uint32_t c) const { return Word(c); }
    void SetNumStats(std::uint32_t c, unsigned v) { SetWord(c, v); }
    unsigned SummFreq(std::uint32_t c) const { return Word(c + 2); }
    void SetSummFreq(std::uint32_t c, unsigned v) { SetWord(c + 2, v); }
    std::uint32_t Stats(std::uint32_t c) const { return Long(c + 4); }
    void SetStats(std::uint32_t c, std::uint32_t v) { SetLong(c + 4, v); }
    std::uint32_t Suffix(std::uint32_t c) const { return Long(c + 8); }
    void SetSuffix(std::uint32_t c, std::uint32_t v) { SetLong(c + 8, v); }
    static std::uint32_t OneState(std::uint32_t c) { return c + 2; }

    std::uint8_t Symbol(std::uint32_t s) const { return Byte(s); }
    unsigned Freq(std::uint32_t s) const { return Byte(s + 1); }
    void SetFreq(std::uint32_t s, unsigned v) { SetByte(s + 1, static_cast<std::uint8_t>(v)); }
    std::uint32_t Successor(std::uint32_t s) const { return Long(s + 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t v) { SetLong(s + 2, v); }
    TState LoadState(std::uint32_t s) const { return {Byte(s), Byte(s + 1), Long(s + 2)}; }
    void StoreState(std::uint32_t s, const TState& v) {
        SetByte(s, v.Symbol);
        SetByte(s + 1, v.Freq);
        SetLong(s + 2, v.Successor);
    }
    void SwapStates(std::uint32_t a, std::uint32_t b) {
        TState t = LoadState(a);
        StoreState(a, LoadState(b));
        StoreState(b, t);
    }
    // The state of Symbol in context c, which must hold it.
    std::uint32_t FindState(std::uint32_t c, int symbol) const;

    // -- sub-allocator --
    void AllocateHeap(int memoryMB);
    void InitSubAllocator();
    void InsertNode(std::uint32_t p, int indx);
    std::uint32_t RemoveNode(int indx);
    void SplitBlock(std::uint32_t p, int oldIndx, int newIndx);
    void GlueFreeBlocks();
    std::uint32_t AllocUnitsRare(int indx);
    std::uint32_t AllocUnits(unsigned nu);
    std::uint32_t AllocContext();
    std::uint32_t ExpandUnits(std::uint32_t oldPtr, unsigned oldNU);
    std::uint32_t ShrinkUnits(std::uint32_t oldPtr, unsigned oldNU, unsigned newNU);

    // -- model --
    void StartModel(int maxOrder);
    void RestartModel();
    void ClearMask();
    void Rescale(std::uint32_t c);
    void Update1(std::uint32_t c, std::uint32_t p);
    void Update2(std::uint32_t c, std::uint32_t p);
    TSEE2Context& MakeEscFreq2(std::uint32_t c, unsigned diff);
    std::uint16_t& BinCounter(std::uint32_t c);
    std::uint32_t CreateSuccessors(bool skip, std::uint32_t p1);
    void UpdateModel();
    void NextContext();

    void EncodeBinSymbol(std::uint32_t c, int symbol);
    void EncodeSymbol1(std::uint32_t c, int symbol);
    void EncodeSymbol2(std::uint32_t c, int symbol);
    void DecodeBinSymbol(std::uint32_t c);
    void DecodeSymbol1(std::uint32_t c);
    void DecodeSymbol2(std::uint32_t c);
    void MaskAll(std::uint32_t c);

    // -- range coder --
    void PutByte(std::uint32_t b);
    std::uint32_t GetByte();
    void InitEncoder();
    void EncodeRange();
    void EncodeShift(int shift);
    void EncoderNormalize();
    void FlushEncoder();
    void InitDecoder();
    std::uint32_t CurrentCount();
    std::uint32_t CurrentShiftCount(int shift);
    void RemoveRange();
    void DecoderNormalize();
    void CheckRange() const;

    // Releases the heap however a call ends.
    struct HeapRelease {
        TPPMModel& model;
        ~HeapRelease() { model.Heap.reset(); }
    };

    std::unique_ptr<std::uint8_t[], FreeDeleter> Heap;
    std::uint32_t HeapSize = 0;
    std::uint32_t Text = 0, UnitsStart = 0, LoUnit = 0, HiUnit = 0;
    int GlueCount = 0;
    std::array<std::uint32_t, kIndexes> FreeList{};

    std::uint32_t MinContext = 0, MaxContext = 0, FoundState = 0;
    unsigned NumMasked = 0, InitEsc = 0, PrevSuccess = 0;
    int OrderFall = 0, MaxOrder = 0;
    std::uint8_t EscCount = 0;
    std::array<std::uint8_t, 256> CharMask{};
    TSEE2Context SEE2Cont[kSeeRows][kSeeColumns]{};
    TSEE2Context DummySEE2Cont{};
    std::uint16_t BinSumm[128][kBinColumns]{};

    std::uint32_t Low = 0, Code = 0, Range = 0;
    std::uint32_t LowCount = 0, HighCount = 0, Scale = 0;
    const std::uint8_t* In = nullptr;
    std::uint32_t InSize = 0, InPos = 0;
    std::uint8_t* Out = nullptr;
    std::uint32_t OutCapacity = 0, OutPos = 0;
    // When set, Out is a heap block that GrowOutput enlarges up to OutLimit bytes.
    bool OutGrows = false;
    std::uint32_t OutLimit = 0;
    void GrowOutput();
    std::int32_t Decode(const std::uint8_t* in, std::int32_t inSize);
};

// ---------------------------------------------------------------------------------------
// Sub-allocator. A free block holds the link to the next free block of its size class at
// byte 4; while the blocks are glued it also starts with the stamp 0xFFFF and its size in
// units. No block in use can start with 0xFFFF (a context starts with its symbol count, a
// state array with a symbol and a count below 255).

void TPPMModel::AllocateHeap(int memoryMB) {
    HeapSize = static_cast<std::uint32_t>(memoryMB) << 20;
    Heap.reset();
    // One spare unit past the end stays zero: it stops the gluing of free blocks there.
    Heap.reset(static_cast<std::uint8_t*>(std::calloc(HeapSize + kUnitSize, 1)));
    if (!Heap) throw vcl::EOutOfMemory("Out of memory");
}

void TPPMModel::InitSubAllocator() {
    FreeList.fill(0);
    HiUnit = HeapSize;
    std::uint32_t diff = kUnitSize * (HeapSize / 8 / kUnitSize * 7);
    LoUnit = UnitsStart = HiUnit - diff;
    Text = 0;
    GlueCount = 0;
}

void TPPMModel::InsertNode(std::uint32_t p, int indx) {
    SetLong(p + 4, FreeList[indx]);
    FreeList[indx] = p;
}

std::uint32_t TPPMModel::RemoveNode(int indx) {
    std::uint32_t p = FreeList[indx];
    FreeList[indx] = Long(p + 4);
    return p;
}

// Returns the tail of a block of class oldIndx, beyond its first Indx2Units[newIndx] units,
// to the free lists.
void TPPMModel::SplitBlock(std::uint32_t p, int oldIndx, int newIndx) {
    const TTables& t = Tables();
    unsigned diff = t.Indx2Units[oldIndx] - t.Indx2Units[newIndx];
    p += t.Indx2Units[newIndx] * kUnitSize;
    int i = t.Units2Indx[diff - 1];
    if (t.Indx2Units[i] != diff) {
        unsigned k = t.Indx2Units[--i];
        InsertNode(p, i);
        p += k * kUnitSize;
        diff -= k;
    }
    InsertNode(p, t.Units2Indx[diff - 1]);
}

// Merges free blocks that lie next to each other and files the results by size again.
void TPPMModel::GlueFreeBlocks() {
    const TTables& t = Tables();
    if (LoUnit != HiUnit) SetWord(LoUnit, 0);
    std::vector<std::uint32_t> blocks;
    for (int i = 0; i < kIndexes; ++i)
        while (FreeList[i]) {
            std::uint32_t p = RemoveNode(i);
            SetWord(p, kFreeStamp);
            SetWord(p + 2, t.Indx2Units[i]);
            blocks.push_back(p);
        }
    for (std::uint32_t p : blocks) {
        if (Word(p) != kFreeStamp) continue;  // already merged into the block before it
        for (;;) {
            std::uint32_t next = p + Word(p + 2) * kUnitSize;
            if (Word(next) != kFreeStamp || Word(p + 2) + Word(next + 2) >= 0x10000) break;
            SetWord(p + 2, Word(p + 2) + Word(next + 2));
            SetWord(next, 0);
        }
    }
    for (std::uint32_t p : blocks) {
        if (Word(p) != kFreeStamp) continue;
        unsigned size = Word(p + 2);
        for (; size > 128; size -= 128, p += 128 * kUnitSize) InsertNode(p, kIndexes - 1);
        int i = t.Units2Indx[size - 1];
        if (t.Indx2Units[i] != size) {
            unsigned k = size - t.Indx2Units[--i];
            InsertNode(p + (size - k) * kUnitSize, static_cast<int>(k - 1));
        }
        InsertNode(p, i);
    }
}

std::uint32_t TPPMModel::AllocUnitsRare(int indx) {
    const TTables& t = Tables();
    if (GlueCount == 0) {
        GlueCount = 255;
        GlueFreeBlocks();
        if (FreeList[indx]) return RemoveNode(indx);
    }
    int i = indx;
    do {
        if (++i == kIndexes) {
            --GlueCount;
            std::uint32_t bytes = t.Indx2Units[indx] * kUnitSize;
            if (UnitsStart - Text > bytes) return UnitsStart -= bytes;
            return 0;
        }
    } while (!FreeList[i]);
    std::uint32_t p = RemoveNode(i);
    SplitBlock(p, i, indx);
    return p;
}

std::uint32_t TPPMModel::AllocUnits(unsigned nu) {
    const TTables& t = Tables();
    if (nu == 0 || nu > 128) throw ModelFault();
    int indx = t.Units2Indx[nu - 1];
    if (FreeList[indx]) return RemoveNode(indx);
    std::uint32_t bytes = t.Indx2Units[indx] * kUnitSize;
    if (HiUnit - LoUnit >= bytes) {
        std::uint32_t p = LoUnit;
        LoUnit += bytes;
        return p;
    }
    return AllocUnitsRare(indx);
}

std::uint32_t TPPMModel::AllocContext() {
    if (HiUnit != LoUnit) return HiUnit -= kUnitSize;
    if (FreeList[0]) return RemoveNode(0);
    return AllocUnitsRare(0);
}

std::uint32_t TPPMModel::ExpandUnits(std::uint32_t oldPtr, unsigned oldNU) {
    const TTables& t = Tables();
    if (oldNU == 0 || oldNU >= 128) throw ModelFault();
    int i0 = t.Units2Indx[oldNU - 1], i1 = t.Units2Indx[oldNU];
    if (i0 == i1) return oldPtr;
    std::uint32_t p = AllocUnits(oldNU + 1);
    if (p) {
        std::memmove(Heap.get() + p, Heap.get() + oldPtr, oldNU * kUnitSize);
        InsertNode(oldPtr, i0);
    }
    return p;
}

std::uint32_t TPPMModel::ShrinkUnits(std::uint32_t oldPtr, unsigned oldNU, unsigned newNU) {
    const TTables& t = Tables();
    int i0 = t.Units2Indx[oldNU - 1], i1 = t.Units2Indx[newNU - 1];
    if (i0 == i1) return oldPtr;
    if (FreeList[i1]) {
        std::uint32_t p = RemoveNode(i1);
        std::memmove(Heap.get() + p, Heap.get() + oldPtr, newNU * kUnitSize);
        InsertNode(oldPtr, i0);
        return p;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
}

// ---------------------------------------------------------------------------------------
// Model.

std::uint32_t TPPMModel::FindState(std::uint32_t c, int symbol) const {
    if (NumStats(c) == 1) {
        if (Symbol(OneState(c)) != symbol) throw ModelFault();
        return OneState(c);
    }
    std::uint32_t p = Stats(c);
    for (unsigned n = NumStats(c); n > 0; --n, p += kStateSize)
        if (Symbol(p) == symbol) return p;
    throw ModelFault();
}

void TPPMModel::ClearMask() {
    EscCount = 1;
    CharMask.fill(0);
}

void TPPMModel::StartModel(int maxOrder) {
    EscCount = 1;
    MaxOrder = maxOrder;
    RestartModel();
    DummySEE2Cont.Summ = 0;
    DummySEE2Cont.Shift = kPeriodBits;
    DummySEE2Cont.Count = 0;
}

// A fresh model: the root context holds all 256 symbols once; counters start from their
// initial estimates.
void TPPMModel::RestartModel() {
    static constexpr std::uint16_t InitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
    CharMask.fill(0);
    InitSubAllocator();
    MinContext = MaxContext = AllocContext();
    SetSuffix(MinContext, 0);
    OrderFall = MaxOrder;
    SetNumStats(MinContext, 256);
    SetSummFreq(MinContext, 257);
    std::uint32_t stats = AllocUnits(256 / 2);
    SetStats(MinContext, stats);
    FoundState = stats;
    for (unsigned i = 0; i < 256; ++i)
        StoreState(stats + i * kStateSize, {static_cast<std::uint8_t>(i), 1, 0});
    PrevSuccess = 0;
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < kBinColumns; m += 8)
                BinSumm[i][k + m] = static_cast<std::uint16_t>(kBinScale - InitBinEsc[k] / (i + 2));
    for (int i = 0; i < kSeeRows; ++i)
        for (int k = 0; k < kSeeColumns; ++k) SEE2Cont[i][k].Init(4 * i + 10);
}

// Halves the counts of context c once one passes kMaxFreq, keeping the states sorted by
// count; states that drop to 0 leave the context (never those of the root, so every symbol
// can always be coded there).
void TPPMModel::Rescale(std::uint32_t c) {
    unsigned oldNS = NumStats(c);
    std::uint32_t stats = Stats(c);
    for (std::uint32_t p = FoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
    SetFreq(stats, Freq(stats) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    int escFreq = static_cast<int>(SummFreq(c)) - static_cast<int>(Freq(stats));
    unsigned adder = (OrderFall != 0 || Suffix(c) == 0) ? 1 : 0;
    SetFreq(stats, (Freq(stats) + adder) >> 1);
    unsigned summ = Freq(stats);
    std::uint32_t p = stats;
    for (unsigned i = oldNS - 1; i > 0; --i) {
        p += kStateSize;
        escFreq -= static_cast<int>(Freq(p));
        SetFreq(p, (Freq(p) + adder) >> 1);
        summ += Freq(p);
        if (Freq(p) > Freq(p - kStateSize)) {
            TState moved = LoadState(p);
            std::uint32_t p1 = p;
            do {
                StoreState(p1, LoadState(p1 - kStateSize));
                p1 -= kStateSize;
            } while (p1 != stats && moved.Freq > Freq(p1 - kStateSize));
            StoreState(p1, moved);
        }
    }
    if (Freq(p) == 0) {
        unsigned removed = 0;
        do {
            ++removed;
            p -= kStateSize;
        } while (Freq(p) == 0);
        escFreq += static_cast<int>(removed);
        SetNumStats(c, oldNS - removed);
        if (oldNS - removed == 1) {
            TState only = LoadState(stats);
            do {
                only.Freq = static_cast<std::uint8_t>(only.Freq - (only.Freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            InsertNode(stats, Tables().Units2Indx[((oldNS + 1) >> 1) - 1]);
            StoreState(OneState(c), only);
            FoundState = OneState(c);
            return;
        }
    }
    if (escFreq < 0) throw ModelFault();
    escFreq -= escFreq >> 1;
    SetSummFreq(c, summ + static_cast<unsigned>(escFreq));
    unsigned n0 = (oldNS + 1) >> 1, n1 = (NumStats(c) + 1) >> 1;
    if (n0 != n1) SetStats(c, ShrinkUnits(stats, n0, n1));
    FoundState = Stats(c);
}

// The symbol at p (not the first of c's states) was coded in c's first pass.
void TPPMModel::Update1(std::uint32_t c, std::uint32_t p) {
    FoundState = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    if (Freq(p) > Freq(p - kStateSize)) {
        SwapStates(p, p - kStateSize);
        FoundState = p - kStateSize;
        if (Freq(FoundState) > kMaxFreq) Rescale(c);
    }
}

// The symbol at p was coded in c after an escape from a longer context.
void TPPMModel::Update2(std::uint32_t c, std::uint32_t p) {
    FoundState = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    if (Freq(p) > kMaxFreq) Rescale(c);
    ++EscCount;
}

// The escape estimate of c with diff symbols still unmasked, from the SEE context that its
// size, the suffix's size, its total and the masked count select. Sets Scale.
TSEE2Context& TPPMModel::MakeEscFreq2(std::uint32_t c, unsigned diff) {
    unsigned ns = NumStats(c);
    if (ns == 256) {
        Scale = 1;
        return DummySEE2Cont;
    }
    unsigned column = (diff < NumStats(Suffix(c)) - ns) + 2 * (SummFreq(c) < 11 * ns) + 4 * (NumMasked > diff);
    TSEE2Context& see = SEE2Cont[Tables().NS2Indx[diff - 1]][column];
    Scale = see.Mean();
    return see;
}

std::uint16_t& TPPMModel::BinCounter(std::uint32_t c) {
    const TTables& t = Tables();
    std::uint32_t rs = OneState(c);
    unsigned row = Freq(rs) - 1;
    if (row > 127) throw ModelFault();
    return BinSumm[row][PrevSuccess + t.NS2BSIndx[NumStats(Suffix(c)) - 1] + t.HB2Flag[Symbol(rs)]];
}

// Builds the contexts that follow FoundState along the suffix chain up to the first one that
// already exists, each new one holding the symbol that followed it in the text. p1, when
// given, is FoundState's symbol in MinContext's suffix. Returns the deepest new context, or
// 0 when the heap is full.
std::uint32_t TPPMModel::CreateSuccessors(bool skip, std::uint32_t p1) {
    std::uint32_t pc = MinContext;
    std::uint32_t upBranch = Successor(FoundState);
    std::uint8_t fsSymbol = Symbol(FoundState);
    std::array<std::uint32_t, kMaxSuccessorChain> chain{};
    std::size_t depth = 0;
    auto push = [&](std::uint32_t s) {
        if (depth == chain.size()) throw ModelFault();
        chain[depth++] = s;
    };
    bool walk = true;
    if (skip && !Suffix(pc)) throw ModelFault();
    if (!skip) {
        push(FoundState);
        if (!Suffix(pc)) walk = false;
    }
    if (walk) {
        std::uint32_t p = 0;
        bool first = true;
        do {
            pc = Suffix(pc);
            if (first && p1) {
                p = p1;
            } else {
                p = FindState(pc, fsSymbol);
            }
            first = false;
            if (Successor(p) != upBranch) {
                pc = Successor(p);
                break;
            }
            push(p);
        } while (Suffix(pc));
    }
    if (depth == 0) return pc;
    if (upBranch == 0 || upBranch >= UnitsStart) throw ModelFault();
    TState up{Byte(upBranch), 0, upBranch + 1};
    if (NumStats(pc) != 1) {
        std::uint32_t p = FindState(pc, up.Symbol);
        unsigned cf = Freq(p) - 1;
        unsigned s0 = SummFreq(pc) - NumStats(pc) - cf;
        if (s0 == 0 || s0 > 0xFFFF) throw ModelFault();
        up.Freq = static_cast<std::uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
        up.Freq = static_cast<std::uint8_t>(Freq(OneState(pc)));
    }
    do {
        std::uint32_t child = AllocContext();
        if (!child) return 0;
        SetNumStats(child, 1);
        StoreState(OneState(child), up);
        SetSuffix(child, pc);
        SetSuccessor(chain[--depth], child);
        pc = child;
    } while (depth > 0);
    return pc;
}

// After a symbol was coded: raises its count in the suffix context, adds it to every context
// from MaxContext down to the one that held it, and moves to the context that follows it.
// A full heap restarts the model.
void TPPMModel::UpdateModel() {
    TState fs = LoadState(FoundState);
    std::uint32_t p = 0;
    std::uint32_t pc = Suffix(MinContext);
    if (fs.Freq < kMaxFreq / 4 && pc) {
        if (NumStats(pc) != 1) {
            p = FindState(pc, fs.Symbol);
            if (p != Stats(pc) && Freq(p) >= Freq(p - kStateSize)) {
                SwapStates(p, p - kStateSize);
                p -= kStateSize;
            }
            if (Freq(p) < kMaxFreq - 9) {
                SetFreq(p, Freq(p) + 2);
                SetSummFreq(pc, SummFreq(pc) + 2);
            }
        } else {
            p = OneState(pc);
            SetFreq(p, Freq(p) + (Freq(p) < 32));
        }
    }
    if (OrderFall == 0) {
        std::uint32_t next = CreateSuccessors(true, p);
        SetSuccessor(FoundState, next);
        MinContext = MaxContext = next;
        if (!next) {
            RestartModel();
            EscCount = 0;
        }
        return;
    }
    SetByte(Text++, fs.Symbol);
    std::uint32_t successor = Text;
    if (Text >= UnitsStart) {
        RestartModel();
        EscCount = 0;
        return;
    }
    if (fs.Successor) {
        if (fs.Successor <= Text) {
            fs.Successor = CreateSuccessors(false, p);
            if (!fs.Successor) {
                RestartModel();
                EscCount = 0;
                return;
            }
        }
        if (--OrderFall == 0) {
            successor = fs.Successor;
            Text -= (MaxContext != MinContext);
        }
    } else {
        SetSuccessor(FoundState, successor);
        fs.Successor = MinContext;
    }
    unsigned ns = NumStats(MinContext);
    unsigned s0 = SummFreq(MinContext) - ns - (fs.Freq - 1u);
    for (pc = MaxContext; pc != MinContext; pc = Suffix(pc)) {
        unsigned ns1 = NumStats(pc);
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                std::uint32_t stats = ExpandUnits(Stats(pc), ns1 >> 1);
                if (!stats) {
                    RestartModel();
                    EscCount = 0;
                    return;
                }
                SetStats(pc, stats);
            }
            SetSummFreq(pc, SummFreq(pc) + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (SummFreq(pc) <= 8 * ns1)));
        } else {
            std::uint32_t stats = AllocUnits(1);
            if (!stats) {
                RestartModel();
                EscCount = 0;
                return;
            }
            TState only = LoadState(OneState(pc));
            only.Freq = static_cast<std::uint8_t>(only.Freq < kMaxFreq / 4 - 1 ? only.Freq * 2 : kMaxFreq - 4);
            StoreState(stats, only);
            SetStats(pc, stats);
            SetSummFreq(pc, only.Freq + InitEsc + (ns > 3));
        }
        unsigned cf = 2 * fs.Freq * (SummFreq(pc) + 6);
        unsigned sf = s0 + SummFreq(pc);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            SetSummFreq(pc, SummFreq(pc) + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            SetSummFreq(pc, SummFreq(pc) + cf);
        }
        StoreState(Stats(pc) + ns1 * kStateSize, {fs.Symbol, static_cast<std::uint8_t>(cf), successor});
        SetNumStats(pc, ns1 + 1);
    }
    MaxContext = MinContext = fs.Successor;
}

// Moves on after a coded symbol: straight to its successor when that context exists and
// the model is at its full order, else through UpdateModel.
void TPPMModel::NextContext() {
    if (OrderFall == 0 && Successor(FoundState) > Text) {
        MinContext = MaxContext = Successor(FoundState);
    } else {
        UpdateModel();
        if (EscCount == 0) ClearMask();
    }
}

void TPPMModel::MaskAll(std::uint32_t c) {
    std::uint32_t p = Stats(c);
    for (unsigned n = NumStats(c); n > 0; --n, p += kStateSize) CharMask[Symbol(p)] = EscCount;
    NumMasked = NumStats(c);
    FoundState = 0;
}

void TPPMModel::EncodeBinSymbol(std::uint32_t c, int symbol) {
    std::uint32_t rs = OneState(c);
    std::uint16_t& bs = BinCounter(c);
    if (Symbol(rs) == symbol) {
        FoundState = rs;
        SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
        LowCount = 0;
        HighCount = bs;
        bs = static_cast<std::uint16_t>(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        PrevSuccess = 1;
    } else {
        LowCount = bs;
        bs = static_cast<std::uint16_t>(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        HighCount = kBinScale;
        static constexpr std::uint8_t ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
        InitEsc = ExpEscape[bs >> 10];
        NumMasked = 1;
        CharMask[Symbol(rs)] = EscCount;
        PrevSuccess = 0;
        FoundState = 0;
    }
}

void TPPMModel::DecodeBinSymbol(std::uint32_t c) {
    std::uint32_t rs = OneState(c);
    std::uint16_t& bs = BinCounter(c);
    if (CurrentShiftCount(kTotBits) < bs) {
        FoundState = rs;
        SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
        LowCount = 0;
        HighCount = bs;
        bs = static_cast<std::uint16_t>(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        PrevSuccess = 1;
    } else {
        LowCount = bs;
        bs = static_cast<std::uint16_t>(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        HighCount = kBinScale;
        static constexpr std::uint8_t ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
        InitEsc = ExpEscape[bs >> 10];
        NumMasked = 1;
        CharMask[Symbol(rs)] = EscCount;
        PrevSuccess = 0;
        FoundState = 0;
    }
}

void TPPMModel::EncodeSymbol1(std::uint32_t c, int symbol) {
    std::uint32_t p = Stats(c);
    Scale = SummFreq(c);
    unsigned lo = Freq(p);
    if (Symbol(p) == symbol) {
        HighCount = lo;
        PrevSuccess = 2 * lo > Scale;
        FoundState = p;
        SetFreq(p, lo + 4);
        SetSummFreq(c, SummFreq(c) + 4);
        if (lo + 4 > kMaxFreq) Rescale(c);
        LowCount = 0;
        return;
    }
    PrevSuccess = 0;
    for (unsigned i = NumStats(c) - 1; i > 0; --i) {
        p += kStateSize;
        if (Symbol(p) == symbol) {
            LowCount = lo;
            HighCount = lo + Freq(p);
            Update1(c, p);
            return;
        }
        lo += Freq(p);
    }
    LowCount = lo;
    HighCount = Scale;
    MaskAll(c);
}

void TPPMModel::DecodeSymbol1(std::uint32_t c) {
    std::uint32_t p = Stats(c);
    Scale = SummFreq(c);
    std::uint32_t count = CurrentCount();
    unsigned hi = Freq(p);
    if (count < hi) {
        HighCount = hi;
        PrevSuccess = 2 * hi > Scale;
        FoundState = p;
        SetFreq(p, hi + 4);
        SetSummFreq(c, SummFreq(c) + 4);
        if (hi + 4 > kMaxFreq) Rescale(c);
        LowCount = 0;
        return;
    }
    PrevSuccess = 0;
    for (unsigned i = NumStats(c) - 1; i > 0; --i) {
        p += kStateSize;
        hi += Freq(p);
        if (hi > count) {
            HighCount = hi;
            LowCount = hi - Freq(p);
            Update1(c, p);
            return;
        }
    }
    LowCount = hi;
    HighCount = Scale;
    MaskAll(c);
}

void TPPMModel::EncodeSymbol2(std::uint32_t c, int symbol) {
    unsigned diff = NumStats(c) - NumMasked;
    TSEE2Context& see = MakeEscFreq2(c, diff);
    std::uint32_t end = Stats(c) + NumStats(c) * kStateSize;
    std::uint32_t p = Stats(c);
    std::uint32_t found = 0;
    unsigned total = 0;
    for (unsigned left = diff; left > 0; --left, p += kStateSize) {
        while (p < end && CharMask[Symbol(p)] == EscCount) p += kStateSize;
        if (p >= end) throw ModelFault();
        if (Symbol(p) == symbol) {
            LowCount = total;
            HighCount = total + Freq(p);
            found = p;
        }
        total += Freq(p);
    }
    if (total >= kBot) throw ModelFault();
    Scale = std::min<std::uint32_t>(Scale, kBot - total) + total;
    if (found) {
        see.Update();
        Update2(c, found);
        return;
    }
    LowCount = total;
    HighCount = Scale;
    see.Summ = static_cast<std::uint16_t>(see.Summ + Scale);
    MaskAll(c);
}

void TPPMModel::DecodeSymbol2(std::uint32_t c) {
    unsigned diff = NumStats(c) - NumMasked;
    TSEE2Context& see = MakeEscFreq2(c, diff);
    std::uint32_t end = Stats(c) + NumStats(c) * kStateSize;
    std::array<std::uint32_t, 256> candidates;
    std::uint32_t p = Stats(c);
    unsigned total = 0;
    for (unsigned n = 0; n < diff; ++n, p += kStateSize) {
        while (p < end && CharMask[Symbol(p)] == EscCount) p += kStateSize;
        if (p >= end) throw ModelFault();
        total += Freq(p);
        candidates[n] = p;
    }
    if (total >= kBot) throw ModelFault();
    Scale = std::min<std::uint32_t>(Scale, kBot - total) + total;
    std::uint32_t count = CurrentCount();
    if (count < total) {
        unsigned hi = 0;
        std::size_t n = 0;
        while ((hi += Freq(candidates[n])) <= count) ++n;
        HighCount = hi;
        LowCount = hi - Freq(candidates[n]);
        see.Update();
        Update2(c, candidates[n]);
        return;
    }
    LowCount = total;
    HighCount = Scale;
    see.Summ = static_cast<std::uint16_t>(see.Summ + Scale);
    MaskAll(c);
}

// ---------------------------------------------------------------------------------------
// Range coder.

void TPPMModel::PutByte(std::uint32_t b) {
    if (OutPos >= OutCapacity) GrowOutput();
    Out[OutPos++] = static_cast<std::uint8_t>(b);
}

// Doubles a growing output block (from 64 KB) without passing its limit; a fixed buffer, or
// one at its limit, ends the call.
void TPPMModel::GrowOutput() {
    if (!OutGrows || OutCapacity >= OutLimit) throw OutputFull();
    const auto next = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(OutLimit, std::max<std::uint64_t>(std::uint64_t{1} << 16, 2ull * OutCapacity)));
    void* grown = std::realloc(Out, next);
    if (!grown) throw vcl::EOutOfMemory("Out of memory");
    Out = static_cast<std::uint8_t*>(grown);
    OutCapacity = next;
}

std::uint32_t TPPMModel::GetByte() {
    // Past the end the byte is -1: or-ed into the code register it sets every bit.
    return InPos < InSize ? In[InPos++] : 0xFFFFFFFFu;
}

void TPPMModel::CheckRange() const {
    if (Scale == 0 || Scale > kBot || LowCount >= HighCount || HighCount > Scale) throw ModelFault();
}

void TPPMModel::InitEncoder() {
    Low = 0;
    Range = 0xFFFFFFFFu;
}

void TPPMModel::EncodeRange() {
    CheckRange();
    Low += LowCount * (Range /= Scale);
    Range *= HighCount - LowCount;
}

void TPPMModel::EncodeShift(int shift) {
    Low += LowCount * (Range >>= shift);
    Range *= HighCount - LowCount;
}

void TPPMModel::EncoderNormalize() {
    for (;;) {
        if ((Low ^ (Low + Range)) >= kTop) {
            if (Range >= kBot) break;
            Range = (0u - Low) & (kBot - 1);
        }
        PutByte(Low >> 24);
        Low <<= 8;
        Range <<= 8;
    }
}

void TPPMModel::FlushEncoder() {
    for (int i = 0; i < 4; ++i) {
        PutByte(Low >> 24);
        Low <<= 8;
    }
}

void TPPMModel::InitDecoder() {
    Low = Code = 0;
    Range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) Code = (Code << 8) | GetByte();
}

std::uint32_t TPPMModel::CurrentCount() {
    if (Scale == 0 || Scale > kBot) throw ModelFault();
    return (Code - Low) / (Range /= Scale);
}

std::uint32_t TPPMModel::CurrentShiftCount(int shift) { return (Code - Low) / (Range >>= shift); }

void TPPMModel::RemoveRange() {
    if (LowCount >= HighCount) throw ModelFault();
    Low += Range * LowCount;
    Range *= HighCount - LowCount;
}

void TPPMModel::DecoderNormalize() {
    for (;;) {
        if ((Low ^ (Low + Range)) >= kTop) {
            if (Range >= kBot) break;
            Range = (0u - Low) & (kBot - 1);
        }
        Code = (Code << 8) | GetByte();
        Low <<= 8;
        Range <<= 8;
    }
}

// ---------------------------------------------------------------------------------------
// Whole buffers.

std::int32_t TPPMModel::Compress(const std::uint8_t* in, std::int32_t inSize, std::uint8_t* out,
                                 std::int32_t outCapacity, int order, int memoryMB) {
    In = in;
    InSize = static_cast<std::uint32_t>(inSize);
    Out = out;
    OutCapacity = static_cast<std::uint32_t>(outCapacity);
    OutGrows = false;
    OutPos = 0;
    std::uint32_t word = PPMHeaderWord(order, memoryMB);
    for (int i = 0; i < 4; ++i) PutByte(word >> (8 * i));
    HeapRelease release{*this};
    AllocateHeap(memoryMB);
    StartModel(order);
    InitEncoder();
    for (std::uint32_t pos = 0;; ++pos) {
        // Past the input the symbol is -1, which no context holds: the escapes through every
        // context down past the root mark the end of data.
        int c = pos < InSize ? In[pos] : -1;
        if (NumStats(MinContext) != 1) {
            EncodeSymbol1(MinContext, c);
            EncodeRange();
        } else {
            EncodeBinSymbol(MinContext, c);
            EncodeShift(kTotBits);
        }
        while (!FoundState) {
            EncoderNormalize();
            do {
                ++OrderFall;
                MinContext = Suffix(MinContext);
                if (!MinContext) {
                    if (c >= 0) throw ModelFault();
                    FlushEncoder();
                    return static_cast<std::int32_t>(OutPos);
                }
            } while (NumStats(MinContext) == NumMasked);
            EncodeSymbol2(MinContext, c);
            EncodeRange();
        }
        NextContext();
        EncoderNormalize();
    }
}

std::int32_t TPPMModel::Decompress(const std::uint8_t* in, std::int32_t inSize, std::uint8_t* out,
                                   std::int32_t outCapacity) {
    Out = out;
    OutCapacity = static_cast<std::uint32_t>(outCapacity);
    OutGrows = false;
    return Decode(in, inSize);
}

std::int32_t TPPMModel::DecompressGrowing(const std::uint8_t* in, std::int32_t inSize, std::int32_t outLimit,
                                          std::uint8_t*& out) {
    Out = nullptr;
    OutCapacity = 0;
    OutGrows = true;
    OutLimit = static_cast<std::uint32_t>(std::max(outLimit, 0));
    struct Handover {
        TPPMModel& model;
        std::uint8_t*& out;
        ~Handover() {
            out = model.Out;
            model.Out = nullptr;
            model.OutGrows = false;
        }
    } handover{*this, out};
    return Decode(in, inSize);
}

std::int32_t TPPMModel::Decode(const std::uint8_t* in, std::int32_t inSize) {
    std::uint32_t word = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
    if ((word >> 12) != kVariantG) return 0;
    int order = static_cast<int>(word & 0x0F) + 1;
    int memoryMB = static_cast<int>((word >> 4) & 0xFF) + 1;
    In = in + 4;
    InSize = static_cast<std::uint32_t>(inSize) - 4;
    InPos = 0;
    OutPos = 0;
    HeapRelease release{*this};
    AllocateHeap(memoryMB);
    StartModel(order);
    InitDecoder();
    for (;;) {
        if (NumStats(MinContext) != 1) {
            DecodeSymbol1(MinContext);
        } else {
            DecodeBinSymbol(MinContext);
        }
        RemoveRange();
        while (!FoundState) {
            DecoderNormalize();
            do {
                ++OrderFall;
                MinContext = Suffix(MinContext);
                if (!MinContext) return static_cast<std::int32_t>(OutPos);
            } while (NumStats(MinContext) == NumMasked);
            DecodeSymbol2(MinContext);
            RemoveRange();
        }
        PutByte(Symbol(FoundState));
        NextContext();
        DecoderNormalize();
    }
}

// The process-wide model and the lock that keeps it to one call at a time.
std::mutex ModelLock;
TPPMModel Model;

}  // namespace

std::uint32_t PPMHeaderWord(int Order, int MemoryMB) {
    return static_cast<std::uint32_t>(Order - 1) | (static_cast<std::uint32_t>(MemoryMB - 1) << 4) | (kVariantG << 12);
}

std::int32_t PPMCompressBuffer(const void* InBuf, std::int32_t InSize, void* OutBuf, std::int32_t OutCapacity,
                               int Order, int MemoryMB) {
    if (!OutBuf || InSize < 0 || (InSize > 0 && !InBuf) || OutCapacity < 0) return 0;
    if (Order < 1 || Order > 16 || MemoryMB < 1 || MemoryMB > 256) return 0;
    std::lock_guard<std::mutex> lock(ModelLock);
    try {
        return Model.Compress(static_cast<const std::uint8_t*>(InBuf), InSize, static_cast<std::uint8_t*>(OutBuf),
                              OutCapacity, Order, MemoryMB);
    } catch (const OutputFull&) {
    } catch (const ModelFault&) {
    }
    return 0;
}

std::int32_t PPMDecompressBuffer(const void* InBuf, std::int32_t InSize, void* OutBuf, std::int32_t OutCapacity) {
    if (!InBuf || InSize < 4 || OutCapacity < 0 || (OutCapacity > 0 && !OutBuf)) return 0;
    std::lock_guard<std::mutex> lock(ModelLock);
    try {
        return Model.Decompress(static_cast<const std::uint8_t*>(InBuf), InSize, static_cast<std::uint8_t*>(OutBuf),
                                OutCapacity);
    } catch (const OutputFull&) {
    } catch (const ModelFault&) {
    }
    return 0;
}

std::int32_t PPMDecompressToHeap(const void* InBuf, std::int32_t InSize, std::int32_t OutLimit, void*& OutBuf) {
    OutBuf = nullptr;
    if (!InBuf || InSize < 4 || OutLimit < 0) return 0;
    std::lock_guard<std::mutex> lock(ModelLock);
    std::uint8_t* out = nullptr;
    std::int32_t produced = 0;
    try {
        produced = Model.DecompressGrowing(static_cast<const std::uint8_t*>(InBuf), InSize, OutLimit, out);
    } catch (const OutputFull&) {
    } catch (const ModelFault&) {
    } catch (...) {
        std::free(out);
        throw;
    }
    if (produced <= 0) {
        std::free(out);
        return 0;
    }
    OutBuf = out;
    return produced;
}
