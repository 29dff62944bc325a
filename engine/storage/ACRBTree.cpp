// B+-tree keys, key paths, node views and the node operations: search, insert with splits up
// to the root, delete with merges and separator repair, first and last positions, freeing a
// tree and the integrity check. The index object (ACRBTreeIndex.cpp) drives them from the
// root; every page is taken through the index and given back on every path.
#include "ACRBTree.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Collation.h"
#include "SysUtils.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODPage.h"
#include "VODTypeConvert.h"

namespace {

constexpr std::uint32_t LocaleUserDefault = 0x400;

// Copies the bytes instead of dereferencing a cast pointer: every value in a key follows a
// one-byte null flag, so it may lie at an address not aligned for T.
template <class T>
T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Compares instead of subtracting, since a difference of two extreme integers would overflow. The
// result is exactly -1, 0 or 1, so callers can negate it.
template <class T>
std::int32_t Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// One key part's value comparison: fixed-width integers directly, everything else through
// the engine's value comparison (same order: nulls first, texts in the fixed collation).
std::int32_t ComparePart(const TACRKeyPart& part, const std::uint8_t* a, const std::uint8_t* b) {
    // The first byte of a part is its null flag, nonzero for null. Two nulls compare equal and a
    // null comes before every value; the value bytes of a null part are never looked at.
    const bool aNull = a[0] != 0, bNull = b[0] != 0;
    if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
    const std::uint8_t* x = a + 1;
    const std::uint8_t* y = b + 1;
    switch (part.FieldType) {
        case bftSignedInt8: return Order(Load<std::int8_t>(x), Load<std::int8_t>(y));
        case bftSignedInt16: return Order(Load<std::int16_t>(x), Load<std::int16_t>(y));
        case bftSignedInt32:
        case bftDate:
        case bftTime: return Order(Load<std::int32_t>(x), Load<std::int32_t>(y));
        case bftSignedInt64: return Order(Load<std::int64_t>(x), Load<std::int64_t>(y));
        case bftUnsignedInt8: return Order(Load<std::uint8_t>(x), Load<std::uint8_t>(y));
        case bftUnsignedInt16: return Order(Load<std::uint16_t>(x), Load<std::uint16_t>(y));
        case bftUnsignedInt32: return Order(Load<std::uint32_t>(x), Load<std::uint32_t>(y));
        case bftChar:
        case bftVarchar: {
            // Single-byte texts end at their zero byte, never past the part.
            const auto size = static_cast<std::size_t>(part.PartSize - 1);
            const auto* s = reinterpret_cast<const char*>(x);
            const auto* t = reinterpret_cast<const char*>(y);
            const int c = os::CompareText(std::string_view(s, strnlen(s, size)), std::string_view(t, strnlen(t, size)),
                                          part.CaseInsensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default: {
            // PartSize counts the null flag too, so the value itself is one byte shorter.
            const std::int32_t size = part.PartSize - 1;
            return CompareValueBuffersForOrder(x, y, part.FieldType, part.FieldType, false, false, -1,
                                               part.CaseInsensitive, LocaleUserDefault, size, size);
        }
    }
}

}  // namespace

// Code picks only the message text and is raised unchanged. An EntryNo of -1 is passed when the
// page as a whole is at fault and not one entry.
void RaiseBTreeIntegrityError(std::int32_t Code, std::int32_t PageNo, std::int32_t EntryNo) {
    const char* text = Code == 20032   ? ErrorAIndexIntegrityViolatedCircular
                       : Code == 20033 || Code == 20034 ? ErrorAIndexIntegrityViolatedInvlaid
                                                        : ErrorAIndexIntegrityViolated;
    throw EACRException(Code, text, {PageNo, EntryNo});
}

// ---- TACRBTreeKeyRef ------------------------------------------------------------------

void TACRBTreeKeyRef::Assign(const TACRIndexDef& IndexDef, TACRIndexContext* Context) {
    // Lays the key out as consecutive parts, each a null flag followed by the field's value.
    // Fields of 4 and 10 bytes give parts of 5 and 11 bytes at offsets 0 and 5, and a KeySize of
    // 16.
    SetPartCount(IndexDef.GetColumnCount());
    // All parts take part in comparisons at first; a smaller CompareCount makes CompareKeys match
    // on the leading parts only.
    CompareCount = GetPartCount();
    KeySize = 0;
    if (!Context) throw EACRException(20044, ErrorLPointerIsNil);
    TACRFieldDefs* fields = Context->GetTableFieldDefs();
    if (!fields) throw EACRException(20045, ErrorLPointerIsNil);
    std::int32_t offset = 0;
    for (std::int32_t i = 0; i < GetPartCount(); ++i) {
        const TACRIndexColumn& column = IndexDef.GetIndexColumn(i);
        const std::int32_t fieldNo = fields->GetDefNumberByName(column.FieldName);
        if (fieldNo < 0) throw EACRException(20043, ErrorACannotFindIndexField, {column.FieldName});
        const TACRFieldDef* field = fields->GetDef(fieldNo);
        TACRKeyPart& part = Parts[static_cast<std::size_t>(i)];
        part.KeyOffset = offset;
        part.FieldOffset = field->MemoryOffset;
        part.FieldNo = fieldNo;
        part.PartSize = field->MemorySize + 1;
        part.FieldType = field->BaseFieldType;
        part.Descending = column.Descending;
        part.CaseInsensitive = column.CaseInsensitive;
        KeySize += part.PartSize;
        offset += part.PartSize;
    }
}

TACRBTreeKeyBuffer::~TACRBTreeKeyBuffer() {
    // A key that does not sit in the inline buffer came from the key reference's allocator and
    // must go back there, so keyRef_ has to outlive this object.
    if (key_ != inline_) {
        keyRef_.FreeAndNilKeyBuffer(key_);
        return;
    }
    // A plain memset on an object about to die could be dropped by the optimiser, leaving key
    // bytes in memory; explicit_bzero is not.
    if (VOD_ENCRYPTED_DB_USED) explicit_bzero(inline_, inlineUsed_);
}

std::uint8_t* TACRBTreeKeyRef::AllocKeyBuffer() const {
    // A key without parts has size 0; it still gets one byte.
    return static_cast<std::uint8_t*>(MemoryManager.AllocMem(std::max<std::int32_t>(KeySize, 1)));
}

void TACRBTreeKeyRef::FreeAndNilKeyBuffer(std::uint8_t*& Buffer) const {
    if (Buffer) MemoryManager.FreeAndNilMem(Buffer);
}

// Builds a key in the layout Assign computed; Key must have room for KeySize bytes. For a null
// field only the flag is written and the value bytes keep what the buffer held, so keys must be
// compared with CompareKeys and not bytewise.
void TACRBTreeKeyRef::MakeKeyFromRecordBuffer(const std::uint8_t* RecordBuffer, std::uint8_t* Key) const {
    for (const TACRKeyPart& part : Parts) {
        if (CheckNullFlag(part.FieldNo, RecordBuffer)) {
            Key[part.KeyOffset] = 1;
        } else {
            Key[part.KeyOffset] = 0;
            std::memcpy(Key + part.KeyOffset + 1, RecordBuffer + part.FieldOffset,
                        static_cast<std::size_t>(part.PartSize - 1));
        }
    }
}

// The first unequal part decides. A descending part has its whole result negated, null handling
// included, so nulls come last in such a part. With a CompareCount of 0 any two keys are equal.
std::int32_t TACRBTreeKeyRef::CompareKeys(const std::uint8_t* Key1, const std::uint8_t* Key2) const {
    const std::int32_t count = std::min<std::int32_t>(CompareCount, GetPartCount());
    for (std::int32_t i = 0; i < count; ++i) {
        const TACRKeyPart& part = Parts[static_cast<std::size_t>(i)];
        std::int32_t c = ComparePart(part, Key1 + part.KeyOffset, Key2 + part.KeyOffset);
        if (c != 0) return part.Descending ? -c : c;
    }
    return 0;
}

// Tells only whether two references are the same bytes; it gives no order between them.
bool TACRBTreeKeyRef::CompareReferences(const std::uint8_t* Ref1, const std::uint8_t* Ref2, std::int32_t Size) {
    return std::memcmp(Ref1, Ref2, static_cast<std::size_t>(Size)) == 0;
}

// ---- TACRKeyPath ----------------------------------------------------------------------

void TACRKeyPath::AddItem(std::int32_t PageNo, std::int32_t EntryNo, std::int32_t EntryCount) {
    if (Level < 0 || Level >= BTreeMaxLevels)
        throw EACRException(11660, ErrorLErrorInIndexSystemAdding, {Level, PageNo, EntryNo, EntryCount});
    // Level is the slot written and moves on together with ItemCount, so a path is filled from the
    // root downwards.
    Items[Level] = {PageNo, EntryNo, EntryCount};
    ++Level;
    ++ItemCount;
}

bool TACRKeyPath::PageExists(std::int32_t PageNo) const {
    for (std::int32_t i = 0; i < ItemCount; ++i)
        if (Items[i].PageNo == PageNo) return true;
    return false;
}

// Orders two positions of one tree without reading any key. The highest level with different
// entries decides: root entry 2, leaf entry 5 comes before root entry 3, leaf entry 0. As long as
// the entries agree both paths must name the same pages, so a differing page number there is an
// error.
std::int32_t TACRKeyPath::Compare(const TACRKeyPath& Other) const {
    if (ItemCount != Other.ItemCount) throw EACRException(20051, ErrorAInvalidIndexKeyPath);
    for (std::int32_t i = 0; i < ItemCount; ++i) {
        if (Items[i].PageNo != Other.Items[i].PageNo) throw EACRException(20052, ErrorAInvalidIndexKeyPath);
        if (Items[i].EntryNo != Other.Items[i].EntryNo) return Items[i].EntryNo < Other.Items[i].EntryNo ? -1 : 1;
    }
    return 0;
}

// Estimates the position as a fraction from 0 to 1, taking every subtree to be as full as the one
// on the path. Entry 1 of 4 in the root and entry 5 of 10 in the leaf give s = 5 + 1 * 10 = 15 and
// w = 40, so 0.375. An empty path gives 0.
double TACRKeyPath::GetApproxRecNoInPercents() const {
    std::int64_t w = 1, s = 0;
    for (std::int32_t i = ItemCount - 1; i >= 0; --i) {
        s += static_cast<std::int64_t>(Items[i].EntryNo) * w;
        // A node without entries counts as one, which keeps the divisor from becoming 0.
        w *= std::max<std::int32_t>(Items[i].EntryCount, 1);
    }
    return static_cast<double>(s) / static_cast<double>(w);
}

void TACRKeyPath::Assign(const TACRKeyPath& Source) {
    ItemCount = Source.ItemCount;
    Level = Source.Level;
    // The clamp keeps the copy inside the fixed array whatever ItemCount holds.
    std::copy(Source.Items, Source.Items + std::clamp(Source.ItemCount, 0, BTreeMaxLevels), Items);
}

// ---- TACRBTreePage --------------------------------------------------------------------

TACRBTreePage::TACRBTreePage(TACRBTreeIndex* Index, TACRPage* Page)
    : KeyRef(&Index->KeyRef),
      Index(Index),
      Page(Page) {}

TACRBTreePage::~TACRBTreePage() = default;

std::int32_t TACRBTreePage::GetPageNo() const { return Page->PageNo; }
std::int32_t TACRBTreePage::GetPageSize() const { return Page->GetPageSize(); }
std::uint8_t* TACRBTreePage::GetPageBuffer() const { return Page->PageBuffer; }

void TACRBTreePage::SetIsDirty() {
    if (!Page->GetIsDirty()) Page->SetIsDirty(true);
}

void TACRBTreePage::EnlargePageBuffer(std::int32_t NewSize) { Page->EnlargePageBuffer(NewSize); }

std::int32_t TACRBTreePage::Int32(std::int32_t At) const { return Load<std::int32_t>(GetPageBuffer() + At); }

void TACRBTreePage::SetInt32(std::int32_t At, std::int32_t Value) {
    SetIsDirty();
    std::memcpy(GetPageBuffer() + At, &Value, 4);
}

std::int32_t TACRBTreePage::UInt16(std::int32_t At) const { return Load<std::uint16_t>(GetPageBuffer() + At); }

// Only the low 16 bits are stored, so 65536 would be written as 0; callers must keep Value within
// 0 to 65535.
void TACRBTreePage::SetUInt16(std::int32_t At, std::int32_t Value) {
    SetIsDirty();
    const auto v = static_cast<std::uint16_t>(Value);
    std::memcpy(GetPageBuffer() + At, &v, 2);
}

// In an inner node the reference of an entry is the 4-byte number of its child page.
std::int32_t TACRBTreePage::GetChildPageNo(std::int32_t i) const { return Load<std::int32_t>(GetPReference(i)); }

// Replaces the key alone; the entry's reference, and so its child or record, stays.
void TACRBTreePage::UpdateKey(std::int32_t i, const std::uint8_t* Key) {
    SetIsDirty();
    std::memmove(GetPKey(i), Key, static_cast<std::size_t>(GetKeyPrefixSize()));
}

// Gives an unlinked, empty node that is neither root nor leaf; -1 stands for no neighbour.
void TACRBTreePage::Init() {
    SetIsDirty();
    SetIsRoot(false);
    SetIsLeaf(false);
    SetLeftPageNo(-1);
    SetRightPageNo(-1);
    SetHasKeys(false);
    SetHasSuffixes(false);
    SetKeyPrefixSize(0);
    SetEntryCount(0);
    SetPagePrefixSize(0);
}

void TACRBTreePage::InitAsRoot() {
    // The size must fit an unsigned 16-bit number, and this is checked before the page is touched.
    if (KeyRef->KeySize < 0 || KeyRef->KeySize >= 65536) throw vcl::ERangeError("Range check error");
    Init();
    SetIsRoot(true);
    // A new tree is a single page, root and leaf at once; RootSplit later takes the leaf flag
    // away.
    SetIsLeaf(true);
    SetHasKeys(true);
    SetKeyPrefixSize(KeyRef->KeySize);
}

// Makes this page a node like Source holding Count of its entries from First on. The header comes
// along whole, with the root flag and both neighbour links, so the caller must set those
// afterwards; the leaf flag and key size are meant to carry over.
void TACRBTreePage::CopyFrom(const TACRBTreePage& Source, std::int32_t First, std::int32_t Count) {
    SetIsDirty();
    // The header has to be copied first, because the entry positions used below are worked out
    // from it.
    std::memmove(GetPageBuffer(), Source.GetPageBuffer(), static_cast<std::size_t>(Source.GetEntriesOffset()));
    const std::int32_t size = Source.GetEntrySize();
    std::memmove(GetPKey(0), Source.GetPKey(First), static_cast<std::size_t>(Count * size));
    SetEntryCount(Count);
}

// The caller must have made sure of the room, and both nodes must have entries of the same size.
// The count is raised last, since until then it marks where the new entries go.
void TACRBTreePage::AppendFrom(const TACRBTreePage& Source, std::int32_t First, std::int32_t Count) {
    SetIsDirty();
    std::memmove(GetPKey(GetEntryCount()), Source.GetPKey(First), static_cast<std::size_t>(Count * GetEntrySize()));
    SetEntryCount(GetEntryCount() + Count);
}

void TACRBTreePage::InsertFrom(const TACRBTreePage& Source, std::int32_t First, std::int32_t Count) {
    SetIsDirty();
    const std::int32_t size = GetEntrySize();
    // The present entries move up first to open a gap of Count entries at the front. The ranges
    // may overlap, hence memmove.
    std::memmove(GetPKey(Count), GetPKey(0), static_cast<std::size_t>(GetEntryCount() * size));
    std::memmove(GetPKey(0), Source.GetPKey(First), static_cast<std::size_t>(Count * size));
    SetEntryCount(GetEntryCount() + Count);
}

// Checks what can be judged from this page alone: flags, key size, entry count and links. It reads
// neither neighbours nor children.
void TACRBTreePage::CheckNode() const {
    const std::int32_t pageNo = GetPageNo();
    const std::uint8_t* b = GetPageBuffer();
    const bool sound = b && b[0] <= 1 && b[1] <= 1 && GetHasSuffixes() == false && GetPagePrefixSize() == 0 &&
                       GetKeyPrefixSize() == KeyRef->KeySize && GetIsRoot() == (pageNo == Index->GetRootPageNo());
    if (!sound) RaiseBTreeIntegrityError(20028, pageNo, -1);
    // The product is taken in 64 bits, so that a damaged count cannot overflow and appear to fit.
    if (static_cast<std::int64_t>(GetEntryCount()) * GetEntrySize() + BTreeNodeHeaderSize > GetPageSize())
        RaiseBTreeIntegrityError(20028, pageNo, GetEntryCount());
    const std::int32_t left = GetLeftPageNo(), right = GetRightPageNo();
    // A link is -1 or the number of another page, the root has no neighbours, and left and right
    // may not be the same page. Code 20033 reports the left link, 20034 the right one.
    if (left < -1 || left == pageNo || (GetIsRoot() && left != -1)) RaiseBTreeIntegrityError(20033, pageNo, -1);
    if (right < -1 || right == pageNo || (GetIsRoot() && right != -1) || (right != -1 && right == left))
        RaiseBTreeIntegrityError(20034, pageNo, -1);
}

void TACRBTreePage::InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                                    std::int32_t Reference) {
    // A leaf has no child pages to refer to, so arriving here with one means the path points to
    // the wrong level.
    if (GetIsLeaf()) throw EACRException(20020, ErrorAInternalIndexError);
    NodeController.InsertNodeEntry(SessionID, Key, Path, Reference);
}

void TACRBTreePage::DeleteNodeEntry(std::int32_t SessionID, TACRKeyPath& Path, bool MergedWithLeft) {
    if (GetIsLeaf()) throw EACRException(20024, ErrorAInternalIndexError);
    NodeController.DeleteNodeEntry(SessionID, Path, MergedWithLeft);
}

// ---- TACRBTreePageHolder ----------------------------------------------------------------

TACRBTreePageHolder::~TACRBTreePageHolder() {
    if (!page_) return;
    // An exception leaving a destructor would end the process, so it stops here. Operations
    // therefore call Release themselves when they succeed, which lets an error in giving the page
    // back reach the caller.
    try {
        Release();
    } catch (...) {
        // Only failure paths get here: the operation's own error is the one that matters.
    }
}

TACRBTreePageHolder& TACRBTreePageHolder::operator=(TACRBTreePageHolder&& Other) noexcept {
    if (this != &Other) {
        // The page held so far moves into a temporary, whose destructor gives it back at the end
        // of this block and swallows any error, as noexcept demands.
        TACRBTreePageHolder old(std::move(*this));
        page_ = Other.page_;
        Other.page_ = nullptr;
    }
    return *this;
}

void TACRBTreePageHolder::Release() {
    TACRBTreePage* page = page_;
    // Cleared before the call, so that a failing PutIndexPage does not make the destructor give
    // the same page back twice.
    page_ = nullptr;
    if (page) page->Index->PutIndexPage(page);
}

// ---- TACRBTreePageController: entries, search, split and merge ------------------------------

const TACRBTreeKeyRef& TACRBTreePageController::GetKeyRef() const { return *Page->KeyRef; }

// The sign is that of Key relative to the entry: negative when Key comes first.
std::int32_t TACRBTreePageController::CompareKeys(const std::uint8_t* Key, std::int32_t EntryNo) const {
    return Page->KeyRef->CompareKeys(Key, Page->GetPKey(EntryNo));
}

bool TACRBTreePageController::CompareReferences(const std::uint8_t* Reference, std::int32_t EntryNo) const {
    return TACRBTreeKeyRef::CompareReferences(Reference, Page->GetPReference(EntryNo), Page->GetReferenceSize());
}

// Binary search over the entries from Low to the last. On a match it returns an equal entry with
// kppOnKey; otherwise the place where Key would be inserted, with kppBeforeKey. That place equals
// the entry count when Key is greater than every entry.
std::int32_t TACRBTreePageController::GetKeyPosition(const std::uint8_t* Key, std::int32_t Low,
                                                     TACRKeyPathPosition& Position,
                                                     TACRKeySearchType SearchType) const {
    const std::int32_t count = Page->GetEntryCount();
    if (count == 0) {
        Position = kppEOF;
        return 0;
    }
    // The entries' place and size are read from the node header once for the whole search.
    const std::uint8_t* entries = Page->GetPKey(0);
    const std::ptrdiff_t size = Page->GetEntrySize();
    const TACRBTreeKeyRef& keyRef = *Page->KeyRef;
    // A key of one integer column (the common primary key) is compared right here: the null
    // flag, then the value, as ComparePart does.
    const bool oneInteger = keyRef.GetPartCount() == 1 && keyRef.CompareCount >= 1 &&
                            (keyRef.Parts[0].FieldType == bftSignedInt32 || keyRef.Parts[0].FieldType == bftSignedInt64);
    const bool wide = oneInteger && keyRef.Parts[0].FieldType == bftSignedInt64;
    const bool descending = oneInteger && keyRef.Parts[0].Descending;
    const bool keyNull = Key[0] != 0;
    // A 32-bit value is widened to 64 bits, which keeps its order and lets one comparison serve
    // both widths.
    const std::int64_t keyValue = !oneInteger || keyNull ? 0 : wide ? Load<std::int64_t>(Key + 1) : Load<std::int32_t>(Key + 1);
    const auto compare = [&](std::int32_t i) -> std::int32_t {
        const std::uint8_t* other = entries + i * size;
        // A CompareCount of 0 comes this way as well, where every entry counts as equal.
        if (!oneInteger) return keyRef.CompareKeys(Key, other);
        const bool otherNull = other[0] != 0;
        std::int32_t c;
        if (keyNull || otherNull) {
            c = keyNull == otherNull ? 0 : (keyNull ? -1 : 1);
        } else {
            const std::int64_t value = wide ? Load<std::int64_t>(other + 1) : Load<std::int32_t>(other + 1);
            c = Order(keyValue, value);
        }
        return descending ? -c : c;
    };
    // Only entries from Low on take part: the key of an inner node's entry 0 never decides.
    std::int32_t lo = Low, hi = count - 1;
    while (lo <= hi) {
        const std::int32_t mid = (lo + hi) / 2;
        const std::int32_t c = compare(mid);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            Position = kppOnKey;
            // With equal keys mid may be any one of them. For 3, 5, 5, 5, 9 and key 5 the search
            // hits entry 2; kstFirst steps back to 1, kstLast forward to 3. The walk is linear in
            // the number of duplicates and stays within Low and the last entry.
            std::int32_t result = mid;
            if (SearchType == kstFirst)
                while (result > Low && compare(result - 1) == 0) --result;
            else if (SearchType == kstLast)
                while (result < count - 1 && compare(result + 1) == 0) ++result;
            return result;
        }
    }
    Position = kppBeforeKey;
    // For 3, 5, 9 and key 7 the search tries entry 1, then entry 2, and ends with lo = 2, the
    // first entry greater than the key.
    return lo;
}

// True also when the new entry would fill the page to the last byte.
bool TACRBTreePageController::CanAddEntry() const {
    return (Page->GetEntryCount() + 1) * Page->GetEntrySize() + Page->GetPagePrefixSize() + BTreeNodeHeaderSize <=
           Page->GetPageSize();
}

bool TACRBTreePageController::IsOverflow() const {
    return Page->GetEntryCount() * Page->GetEntrySize() + Page->GetPagePrefixSize() + BTreeNodeHeaderSize >
           Page->GetPageSize();
}

bool TACRBTreePageController::CanUnderflow() const {
    // The root has no neighbour to merge with and may hold any number of entries.
    if (Page->GetIsRoot()) return false;
    // Underfull means less than half of the space for entries is used: with 1000 bytes of it and
    // 20-byte entries, 24 entries are too few and 25 are enough.
    return Page->GetEntryCount() * Page->GetEntrySize() <
           (Page->GetPageSize() - Page->GetPagePrefixSize() - BTreeNodeHeaderSize) / 2;
}

bool TACRBTreePageController::CanMergeWithPage(const TACRBTreePage& Other) const {
    if (Page->GetEntryCount() == 0) return true;
    // The neighbour's page size counts because the entries are gathered there. The comparison is
    // strict, so two nodes that would fill the page exactly stay apart.
    return (Page->GetEntryCount() + Other.GetEntryCount()) * Page->GetEntrySize() + Page->GetEntriesOffset() <
           Other.GetPageSize();
}

// Puts an entry at position At, from 0 to the entry count, without checking the key order; the
// caller finds the place. A null Key writes a zero key, as entry 0 of an inner node has.
void TACRBTreePageController::InsertEntry(const std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t At) {
    Page->SetIsDirty();
    const std::int32_t size = Page->GetEntrySize();
    // A full node still takes the entry, in a buffer grown by one entry. This comes before any
    // entry pointer is taken, so none can refer to a buffer that was replaced.
    if (!CanAddEntry()) Page->EnlargePageBuffer(Page->GetPageSize() + size);
    const std::int32_t count = Page->GetEntryCount();
    // Keys added in ascending order go after the last entry: nothing to move.
    if (At < count)
        std::memmove(Page->GetPKey(At + 1), Page->GetPKey(At), static_cast<std::size_t>((count - At) * size));
    std::uint8_t* key = Page->GetPKey(At);
    const std::int32_t keySize = Page->GetKeyPrefixSize();
    if (Key)
        std::memcpy(key, Key, static_cast<std::size_t>(keySize));
    else
        std::memset(key, 0, static_cast<std::size_t>(keySize));
    std::memcpy(key + keySize, Reference, static_cast<std::size_t>(Page->GetReferenceSize()));
    Page->SetEntryCount(count + 1);
}

void TACRBTreePageController::DeleteEntry(std::int32_t At) {
    const std::int32_t count = Page->GetEntryCount();
    if (count < 1) throw EACRException(20025, ErrorAIndexErrorPageIsEmpty);
    Page->SetIsDirty();
    const std::int32_t size = Page->GetEntrySize();
    // Closes the gap by moving the later entries down; for the last entry this moves nothing. At
    // must name an existing entry.
    std::memmove(Page->GetPKey(At), Page->GetPKey(At + 1), static_cast<std::size_t>((count - At - 1) * size));
    Page->SetEntryCount(count - 1);
}

// Splitting the root adds a level to the tree; splitting any other node adds an entry to its
// parent.
void TACRBTreePageController::Split(std::int32_t SessionID, TACRKeyPath& Path) {
    if (Page->GetIsRoot())
        RootSplit(SessionID, Path);
    else
        NonRootSplit(SessionID, Path);
}

// Moves all entries into two new pages and makes the root their parent. With 7 entries the left
// page gets 3 and the right 4. The path is not adjusted, although the entries now lie one level
// deeper.
void TACRBTreePageController::RootSplit(std::int32_t SessionID, TACRKeyPath&) {
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t n = count / 2;
    TACRBTreePageHolder left = Page->Index->AddIndexPage(SessionID);
    TACRBTreePageHolder right = Page->Index->AddIndexPage(SessionID);
    left->CopyFrom(*Page, 0, n);
    right->CopyFrom(*Page, n, count - n);
    // CopyFrom brought the root flag along, and only the page with the root's number may carry it.
    left->SetIsRoot(false);
    right->SetIsRoot(false);
    left->SetLeftPageNo(-1);
    left->SetRightPageNo(right->GetPageNo());
    right->SetLeftPageNo(left->GetPageNo());
    right->SetRightPageNo(-1);
    // The root keeps its number and becomes an inner node over the two halves; the key of
    // entry 0 is zero and never used.
    Page->SetIsLeaf(false);
    Page->SetEntryCount(0);
    Page->SetKeyPrefixSize(Page->KeyRef->KeySize);
    const std::int32_t leftNo = left->GetPageNo(), rightNo = right->GetPageNo();
    std::uint8_t ref[4];
    std::memcpy(ref, &leftNo, 4);
    InsertEntry(nullptr, ref, 0);
    std::memcpy(ref, &rightNo, 4);
    // The right page's first key becomes the separator between the two halves.
    InsertEntry(right->GetPKey(0), ref, 1);
    left.Release();
    right.Release();
}

// Moves the upper half to a new right neighbour and enters that page in the parent. With 9 entries
// this page keeps 0 to 3 and the new one gets 4 to 8. The parent is reached through Path, which
// must therefore stand at this page's level.
void TACRBTreePageController::NonRootSplit(std::int32_t SessionID, TACRKeyPath& Path) {
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t n = count / 2;
    TACRBTreePageHolder added = Page->Index->AddIndexPage(SessionID);
    added->CopyFrom(*Page, n, count - n);
    added->SetIsRoot(false);
    added->SetRightPageNo(Page->GetRightPageNo());
    added->SetLeftPageNo(Page->GetPageNo());
    const std::int32_t addedNo = added->GetPageNo();
    // The old right neighbour must point back to the new page. Its number is read from this page's
    // link, so this has to happen before the link is overwritten below.
    if (Page->GetRightPageNo() != -1) {
        TACRBTreePageHolder next = Page->Index->GetIndexPage(SessionID, Page->GetRightPageNo());
        next->SetLeftPageNo(addedNo);
        next.Release();
    }
    Page->SetEntryCount(n);
    Page->SetRightPageNo(addedNo);
    // The separator needs a buffer of its own, because the new page is given back before the
    // parent takes the key.
    std::uint8_t* separator = Page->KeyRef->AllocKeyBuffer();
    std::memcpy(separator, added->GetPKey(0), static_cast<std::size_t>(Page->KeyRef->KeySize));
    try {
        added.Release();
        // The path stands on the parent while the entry is inserted there and returns to this
        // level afterwards; if the insertion raises, it is not moved back here.
        Path.DecLevel();
        TACRBTreePageHolder parent = Page->Index->GetIndexPage(SessionID, Path.GetCurrentPageNo());
        parent->InsertNodeEntry(SessionID, separator, Path, addedNo);
        parent.Release();
        Path.IncLevel();
    } catch (...) {
        Page->KeyRef->FreeAndNilKeyBuffer(separator);
        throw;
    }
    Page->KeyRef->FreeAndNilKeyBuffer(separator);
}

// Tries the left neighbour, then the right. False leaves the node as it is, underfull if need be.
// After true the entries live in the neighbour and this page has been removed, so the caller must
// not go on using it.
bool TACRBTreePageController::TryMerge(std::int32_t SessionID, TACRKeyPath& Path) {
    if (Page->GetIsRoot()) return false;
    if (Page->GetLeftPageNo() != -1 && TryMergeWithPage(SessionID, Page->GetLeftPageNo(), true, Path)) return true;
    if (Page->GetRightPageNo() != -1 && TryMergeWithPage(SessionID, Page->GetRightPageNo(), false, Path)) return true;
    return false;
}

bool TACRBTreePageController::TryMergeWithPage(std::int32_t SessionID, std::int32_t NeighbourPageNo, bool IsLeft,
                                               TACRKeyPath& Path) {
    TACRBTreePageHolder neighbour = Page->Index->GetIndexPage(SessionID, NeighbourPageNo);
    // Neighbours lie on the same level, so both are leaves or neither is; anything else means the
    // link is damaged.
    if (neighbour->GetIsLeaf() != Page->GetIsLeaf())
        RaiseBTreeIntegrityError(IsLeft ? 20033 : 20034, Page->GetPageNo(), -1);
    if (!CanMergeWithPage(*neighbour)) {
        neighbour.Release();
        return false;
    }
    if (IsLeft)
        MergeWithLeftPage(SessionID, *neighbour, Path);
    else
        MergeWithRightPage(SessionID, *neighbour, Path);
    // The page goes last, once its entries, its neighbours' links and its entry in the parent have
    // been dealt with.
    Page->Index->RemoveIndexPage(SessionID, Page->GetPageNo());
    neighbour.Release();
    return true;
}

void TACRBTreePageController::MergeWithLeftPage(std::int32_t SessionID, TACRBTreePage& Left, TACRKeyPath& Path) {
    // The right neighbour's back link is made to skip this page.
    if (Page->GetRightPageNo() != -1) {
        TACRBTreePageHolder next = Page->Index->GetIndexPage(SessionID, Page->GetRightPageNo());
        next->SetLeftPageNo(Page->GetLeftPageNo());
        next.Release();
    }
    Path.DecLevel();
    TACRBTreePageHolder parent = Page->Index->GetIndexPage(SessionID, Path.GetCurrentPageNo());
    // Entry 0 of an inner node becomes an ordinary entry of Left: it needs a real separator.
    if (!Page->GetIsLeaf() && Page->GetEntryCount() > 0) {
        std::uint8_t* key = Page->KeyRef->AllocKeyBuffer();
        try {
            // The key is read from below this node and must be in place before AppendFrom copies
            // the entry. When no first key is found, the stored one stays.
            if (GetFirstKey(SessionID, key)) Page->UpdateKey(0, key);
        } catch (...) {
            Page->KeyRef->FreeAndNilKeyBuffer(key);
            throw;
        }
        Page->KeyRef->FreeAndNilKeyBuffer(key);
    }
    Left.AppendFrom(*Page, 0, Page->GetEntryCount());
    Left.SetRightPageNo(Page->GetRightPageNo());
    // Path already stands on the parent, and true tells it that the entries went to the left. The
    // level is not raised again in this method.
    parent->DeleteNodeEntry(SessionID, Path, true);
    parent.Release();
}

// The mirror image of MergeWithLeftPage: this page's entries go in front of those of Right, and
// the left neighbour is linked to Right.
void TACRBTreePageController::MergeWithRightPage(std::int32_t SessionID, TACRBTreePage& Right, TACRKeyPath& Path) {
    if (Page->GetLeftPageNo() != -1) {
        TACRBTreePageHolder previous = Page->Index->GetIndexPage(SessionID, Page->GetLeftPageNo());
        previous->SetRightPageNo(Page->GetRightPageNo());
        previous.Release();
    }
    Path.DecLevel();
    TACRBTreePageHolder parent = Page->Index->GetIndexPage(SessionID, Path.GetCurrentPageNo());
    std::uint8_t* key = Page->KeyRef->AllocKeyBuffer();
    try {
        // Once other entries stand before it, entry 0 of an inner Right is an ordinary entry and
        // its key counts. It must get its real key before InsertFrom shifts it; this page's entry
        // 0 takes over the first place, where the key is not used.
        if (!Right.GetIsLeaf() && Right.GetEntryCount() > 0 && Right.GetFirstKey(SessionID, key))
            Right.UpdateKey(0, key);
        Right.InsertFrom(*Page, 0, Page->GetEntryCount());
        Right.SetLeftPageNo(Page->GetLeftPageNo());
        parent->DeleteNodeEntry(SessionID, Path, false);
        parent.Release();
    } catch (...) {
        Page->KeyRef->FreeAndNilKeyBuffer(key);
        throw;
    }
    Page->KeyRef->FreeAndNilKeyBuffer(key);
}
