// The B+-tree index: the engine's only index kind. Its nodes are pages of the owning table's
// page manager, without page header; its keys are built from record buffers, one part per
// index column (a null byte, then the field's in-memory value), and compare part by part
// with nulls first, descending columns negated and texts in the engine's fixed collation.
//
// Node on a page (little-endian, from byte 0): IsRoot(1) IsLeaf(1) LeftPageNo(4)
// RightPageNo(4) HasKeys(1) HasSuffixes(1) KeyPrefixSize(2) EntryCount(2) PagePrefixSize(2),
// then EntryCount entries of KeySize key bytes and a reference: the 6-byte record ID on a
// leaf, the int32 child page number on an inner node. Pages of one level are linked both
// ways across parents; leaf order is key order.
//
// Invariants kept by every change and verified by CheckIntegrity:
// - the root page never moves; the tree never loses a level;
// - keys on a leaf are in order; for every inner entry i >= 1 the keys below child i - 1 are
//   at most its key and the keys below child i at least its key (the key of entry 0 is never
//   used for searching);
// - all leaves lie at the same depth and each level's links agree with the parents' order;
// - no node but the root is empty, unless it is the only node of its level (a tree whose
//   entries were all deleted below a root with a single child);
// - an entry fits at least three times on a page (refused when the index is opened).
// Every node read from a page is checked before use (entry count against the page, key size,
// flags, links), and every walk along the level links is bounded by the page count, so a
// damaged tree raises the integrity errors 20028-20034 rather than crash or loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "VODBaseEngineIndex.h"
#include "VODCriticalSection.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"
#include "VODTypes.h"

class TACRPage;
class TACRBTreeIndex;
class TACRBTreePage;

// Bytes of the node header; the entries follow.
inline constexpr std::int32_t BTreeNodeHeaderSize = 18;
// Levels a key path can hold.
inline constexpr std::int32_t BTreeMaxLevels = 32;
// Fewest entries a page must hold for an index to be opened.
inline constexpr std::int32_t BTreeMinEntriesPerPage = 3;

// One index column in the key.
struct TACRKeyPart {
    std::int32_t KeyOffset = 0;    // of the part's null flag in the key
    std::int32_t FieldOffset = 0;  // of the field's value in the record buffer
    std::int32_t FieldNo = 0;      // selects the field's bit in the record's null bitmap
    std::int32_t PartSize = 0;     // in-memory data size + 1
    TACRBaseFieldType FieldType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// The key description of one open index.
class TACRBTreeKeyRef : public vcl::TObject {
public:
    std::int32_t GetPartCount() const { return static_cast<std::int32_t>(Parts.size()); }
    void SetPartCount(std::int32_t Count) { Parts.resize(static_cast<std::size_t>(Count)); }

    // Builds the parts from the definition's columns and the table's field definitions.
    // No context: 20044; no field definitions: 20045; a column naming no field: 20043.
    void Assign(const TACRIndexDef& IndexDef, TACRIndexContext* Context);
    // A zero-filled key buffer from the engine allocator, and its release.
    std::uint8_t* AllocKeyBuffer() const;
    void FreeAndNilKeyBuffer(std::uint8_t*& Buffer) const;
    // Writes the key of RecordBuffer into Key (KeySize bytes).
    void MakeKeyFromRecordBuffer(const std::uint8_t* RecordBuffer, std::uint8_t* Key) const;
    // Negative, 0 or positive over the first CompareCount parts.
    std::int32_t CompareKeys(const std::uint8_t* Key1, const std::uint8_t* Key2) const;
    // Byte-wise equality of Size bytes.
    static bool CompareReferences(const std::uint8_t* Ref1, const std::uint8_t* Ref2, std::int32_t Size);

    std::int32_t KeySize = 0;
    std::int16_t ReferenceSize = 6;
    std::int32_t CompareCount = 0;
    std::vector<TACRKeyPart> Parts;
};

// A zero-filled key buffer of one index, freed on every path. A short key lives in the
// object itself (every record change and search makes one or two); like a freed block of
// the engine allocator, its bytes are wiped when it ends.
class TACRBTreeKeyBuffer {
public:
    explicit TACRBTreeKeyBuffer(const TACRBTreeKeyRef& KeyRef) : keyRef_(KeyRef) {
        if (KeyRef.KeySize <= kInlineSize) {
            key_ = inline_;
            inlineUsed_ = static_cast<std::size_t>(std::max<std::int32_t>(KeyRef.KeySize, 0));
            std::memset(inline_, 0, inlineUsed_);
        } else {
            key_ = KeyRef.AllocKeyBuffer();
        }
    }
    ~TACRBTreeKeyBuffer();
    TACRBTreeKeyBuffer(const TACRBTreeKeyBuffer&) = delete;
    TACRBTreeKeyBuffer& operator=(const TACRBTreeKeyBuffer&) = delete;
    std::uint8_t* get() const { return key_; }

private:
    static constexpr std::int32_t kInlineSize = 64;
    const TACRBTreeKeyRef& keyRef_;
    std::uint8_t* key_;
    // The bytes of inline_ the key takes: only they are zeroed and wiped.
    std::size_t inlineUsed_ = 0;
    std::uint8_t inline_[kInlineSize];
};

// Raises the index-integrity error Code for node PageNo at EntryNo (-1: the node itself),
// with the text that goes with the code (a loop, a bad neighbour link, or any other damage).
[[noreturn]] void RaiseBTreeIntegrityError(std::int32_t Code, std::int32_t PageNo, std::int32_t EntryNo);

// Where a key falls on a page.
enum TACRKeyPathPosition : std::uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };
// Which of a run of equal keys a search reports.
enum TACRKeySearchType : std::uint8_t { kstFirst, kstLast, kstAny };

struct TACRKeyPathItem {
    std::int32_t PageNo;
    std::int32_t EntryNo;
    std::int32_t EntryCount;
};

// A position in the tree: the pages passed from the root (item 0) down, the entry taken on
// each and that page's entry count when it was passed; the last item is the leaf position.
class TACRKeyPath : public vcl::TObject {
public:
    void Clear() { ItemCount = 0; Level = 0; }
    // Fills item Level and moves past it; beyond 32 levels raises 11660.
    void AddItem(std::int32_t PageNo, std::int32_t EntryNo, std::int32_t EntryCount);
    void DeleteLastItem() { --Level; --ItemCount; }
    void IncLevel() { ++Level; }
    void DecLevel() { --Level; }
    std::int32_t GetCurrentPageNo() const { return Items[Level].PageNo; }
    void SetCurrentPageNo(std::int32_t PageNo) { Items[Level].PageNo = PageNo; }
    bool PageExists(std::int32_t PageNo) const;
    // Order of two positions: paths of different length 20051, through different pages
    // 20052; else the first level whose entry differs decides.
    std::int32_t Compare(const TACRKeyPath& Other) const;
    // The position's fraction of the way through the tree, in [0, 1).
    double GetApproxRecNoInPercents() const;
    void Assign(const TACRKeyPath& Source);

    TACRKeyPathItem Items[BTreeMaxLevels]{};
    std::int32_t ItemCount = 0;
    std::int32_t Level = 0;
};

// The operations of one node; Page hands each call to its leaf or its inner-node controller.
class TACRBTreePageController : public vcl::TObject {
public:
    explicit TACRBTreePageController(TACRBTreePage* Page) : Page(Page) {}

    virtual void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                                 const std::uint8_t* Reference) = 0;
    virtual bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                                 TACRKeyPath& Path) = 0;
    virtual void FreeAllPages(std::int32_t SessionID) = 0;
    virtual void CheckIntegrity(std::int32_t SessionID, TACRKeyPath& Path) = 0;
    virtual bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                           TACRKeyPath& Path) = 0;
    virtual bool GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path) = 0;
    virtual bool GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path) = 0;
    virtual bool FindByCondition(std::int32_t SessionID, bool FindFirst, const std::uint8_t* Key,
                                 TACRSearchCondition Condition, TACRKeyPath& Path) = 0;
    virtual bool GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) = 0;
    virtual bool GetLastKey(std::int32_t SessionID, std::uint8_t* Key) = 0;

    const TACRBTreeKeyRef& GetKeyRef() const;
    // CompareKeys(Key, key of entry EntryNo).
    std::int32_t CompareKeys(const std::uint8_t* Key, std::int32_t EntryNo) const;
    bool CompareReferences(const std::uint8_t* Reference, std::int32_t EntryNo) const;
    // Binary search from entry Low: the entry holding Key (Position kppOnKey; the first or
    // last of a run for kstFirst / kstLast) or the first entry with a greater key
    // (kppBeforeKey; EntryCount when none); kppEOF and 0 on an empty page.
    std::int32_t GetKeyPosition(const std::uint8_t* Key, std::int32_t Low, TACRKeyPathPosition& Position,
                                TACRKeySearchType SearchType) const;
    bool CanAddEntry() const;
    bool IsOverflow() const;
    bool CanUnderflow() const;
    // Whether this page's entries fit into Other beside its own (strictly less than a page);
    // an empty page always "fits", so it can always be taken out of its level.
    bool CanMergeWithPage(const TACRBTreePage& Other) const;
    // Inserts an entry at At (a null Key leaves a zero key), enlarging the page buffer by one
    // entry when the page is full; the caller splits it.
    void InsertEntry(const std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t At);
    // Removes entry At; an empty page raises 20025.
    void DeleteEntry(std::int32_t At);

    void Split(std::int32_t SessionID, TACRKeyPath& Path);
    void RootSplit(std::int32_t SessionID, TACRKeyPath& Path);
    void NonRootSplit(std::int32_t SessionID, TACRKeyPath& Path);
    // Merges an under-filled page into its left, else its right neighbour; true when this
    // page was merged (and released).
    bool TryMerge(std::int32_t SessionID, TACRKeyPath& Path);
    bool TryMergeWithPage(std::int32_t SessionID, std::int32_t NeighbourPageNo, bool IsLeft, TACRKeyPath& Path);
    void MergeWithLeftPage(std::int32_t SessionID, TACRBTreePage& Left, TACRKeyPath& Path);
    void MergeWithRightPage(std::int32_t SessionID, TACRBTreePage& Right, TACRKeyPath& Path);

    TACRBTreePage* Page;
};

class TACRBTreeLeafController : public TACRBTreePageController {
public:
    using TACRBTreePageController::TACRBTreePageController;

    void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                         const std::uint8_t* Reference) override;
    bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                         TACRKeyPath& Path) override;
    void FreeAllPages(std::int32_t SessionID) override;
    void CheckIntegrity(std::int32_t SessionID, TACRKeyPath& Path) override;
    bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                   TACRKeyPath& Path) override;
    bool GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path) override;
    bool GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path) override;
    bool FindByCondition(std::int32_t SessionID, bool FindFirst, const std::uint8_t* Key,
                         TACRSearchCondition Condition, TACRKeyPath& Path) override;
    bool GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) override;
    bool GetLastKey(std::int32_t SessionID, std::uint8_t* Key) override;

    // The entry holding Key (null: any key) and Reference.
    bool FindEntryOnPage(const std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t& At) const;
    bool FindFirstByCondition(const std::uint8_t* Key, TACRSearchCondition Condition, TACRKeyPath& Path);
    bool FindLastByCondition(const std::uint8_t* Key, TACRSearchCondition Condition, TACRKeyPath& Path);
};

class TACRBTreeNodeController : public TACRBTreePageController {
public:
    using TACRBTreePageController::TACRBTreePageController;

    void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                         const std::uint8_t* Reference) override;
    bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                         TACRKeyPath& Path) override;
    void FreeAllPages(std::int32_t SessionID) override;
    void CheckIntegrity(std::int32_t SessionID, TACRKeyPath& Path) override;
    bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                   TACRKeyPath& Path) override;
    bool GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path) override;
    bool GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path) override;
    bool FindByCondition(std::int32_t SessionID, bool FindFirst, const std::uint8_t* Key,
                         TACRSearchCondition Condition, TACRKeyPath& Path) override;
    bool GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) override;
    bool GetLastKey(std::int32_t SessionID, std::uint8_t* Key) override;

    // The children that may hold keys meeting Condition (all for a null Key).
    void GetChildPagesToCheck(const std::uint8_t* Key, TACRSearchCondition Condition, std::int32_t& First,
                              std::int32_t& Last) const;
    // Inserts the separator Key for child page Reference behind the path's entry at Level.
    void InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                         std::int32_t Reference);
    // Removes the path's entry at Level after its child merged into a neighbour, repairing
    // the separators above so that they still bound their subtrees.
    void DeleteNodeEntry(std::int32_t SessionID, TACRKeyPath& Path, bool MergedWithLeft);
};

// A view of one index node over a page taken from the page manager.
class TACRBTreePage : public vcl::TObject {
public:
    TACRBTreePage(TACRBTreeIndex* Index, TACRPage* Page);
    ~TACRBTreePage() override;
    TACRBTreePage(const TACRBTreePage&) = delete;
    TACRBTreePage& operator=(const TACRBTreePage&) = delete;

    bool GetIsRoot() const { return Byte(0) != 0; }
    void SetIsRoot(bool Value) { SetByte(0, Value); }
    bool GetIsLeaf() const { return Byte(1) != 0; }
    void SetIsLeaf(bool Value) { SetByte(1, Value); }
    std::int32_t GetLeftPageNo() const { return Int32(2); }
    void SetLeftPageNo(std::int32_t Value) { SetInt32(2, Value); }
    std::int32_t GetRightPageNo() const { return Int32(6); }
    void SetRightPageNo(std::int32_t Value) { SetInt32(6, Value); }
    bool GetHasKeys() const { return Byte(10) != 0; }
    void SetHasKeys(bool Value) { SetByte(10, Value); }
    bool GetHasSuffixes() const { return Byte(11) != 0; }
    void SetHasSuffixes(bool Value) { SetByte(11, Value); }
    std::int32_t GetKeyPrefixSize() const { return UInt16(12); }
    void SetKeyPrefixSize(std::int32_t Value) { SetUInt16(12, Value); }
    std::int32_t GetEntryCount() const { return UInt16(14); }
    void SetEntryCount(std::int32_t Value) { SetUInt16(14, Value); }
    std::int32_t GetPagePrefixSize() const { return UInt16(16); }
    void SetPagePrefixSize(std::int32_t Value) { SetUInt16(16, Value); }

    std::int32_t GetPageNo() const;
    std::int32_t GetPageSize() const;
    std::uint8_t* GetPageBuffer() const;
    void SetIsDirty();
    void EnlargePageBuffer(std::int32_t NewSize);

    std::int32_t GetReferenceSize() const { return GetIsLeaf() ? KeyRef->ReferenceSize : 4; }
    static constexpr std::int32_t GetSuffixPtrSize() { return 6; }
    std::int32_t GetEntrySize() const {
        return GetKeyPrefixSize() + GetReferenceSize() + (GetHasSuffixes() ? GetSuffixPtrSize() : 0);
    }
    std::int32_t GetEntriesOffset() const { return BTreeNodeHeaderSize + GetPagePrefixSize(); }
    std::uint8_t* GetPKey(std::int32_t i) const { return GetPageBuffer() + GetEntriesOffset() + i * GetEntrySize(); }
    std::uint8_t* GetPReference(std::int32_t i) const { return GetPKey(i) + GetKeyPrefixSize(); }
    // The child page number of inner entry i.
    std::int32_t GetChildPageNo(std::int32_t i) const;
    void UpdateKey(std::int32_t i, const std::uint8_t* Key);

    void Init();
    // An empty root leaf; a key of 65536 bytes or more raises the range error.
    void InitAsRoot();
    void CopyFrom(const TACRBTreePage& Source, std::int32_t First, std::int32_t Count);
    void AppendFrom(const TACRBTreePage& Source, std::int32_t First, std::int32_t Count);
    void InsertFrom(const TACRBTreePage& Source, std::int32_t First, std::int32_t Count);

    // Raises 20028 / 20032-20034 unless the header read from the page can be trusted: key
    // size, flags, entry count within the page, links that are -1 or another page.
    void CheckNode() const;

    TACRBTreePageController& Controller() const {
        return GetIsLeaf() ? static_cast<TACRBTreePageController&>(LeafController) : NodeController;
    }
    void InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                         const std::uint8_t* Reference) {
        Controller().InsertLeafEntry(SessionID, Key, Path, Reference);
    }
    bool DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                         TACRKeyPath& Path) {
        return Controller().DeleteLeafEntry(SessionID, Key, Reference, Path);
    }
    bool FindEntry(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference,
                   TACRKeyPath& Path) {
        return Controller().FindEntry(SessionID, Key, Reference, Path);
    }
    bool GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path) {
        return Controller().GetFirstPosition(SessionID, Path);
    }
    bool GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path) {
        return Controller().GetLastPosition(SessionID, Path);
    }
    bool FindByCondition(std::int32_t SessionID, bool FindFirst, const std::uint8_t* Key,
                         TACRSearchCondition Condition, TACRKeyPath& Path) {
        return GetEntryCount() > 0 && Controller().FindByCondition(SessionID, FindFirst, Key, Condition, Path);
    }
    void FreeAllPages(std::int32_t SessionID) { Controller().FreeAllPages(SessionID); }
    void CheckIntegrity(std::int32_t SessionID, TACRKeyPath& Path) { Controller().CheckIntegrity(SessionID, Path); }
    bool GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) { return Controller().GetFirstKey(SessionID, Key); }
    bool GetLastKey(std::int32_t SessionID, std::uint8_t* Key) { return Controller().GetLastKey(SessionID, Key); }
    // Inner nodes only; on a leaf 20020 / 20024.
    void InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path, std::int32_t Reference);
    void DeleteNodeEntry(std::int32_t SessionID, TACRKeyPath& Path, bool MergedWithLeft);

    mutable TACRBTreeLeafController LeafController{this};
    mutable TACRBTreeNodeController NodeController{this};
    const TACRBTreeKeyRef* KeyRef;
    TACRBTreeIndex* Index;
    TACRPage* Page;

private:
    std::uint8_t Byte(std::int32_t At) const { return GetPageBuffer()[At]; }
    void SetByte(std::int32_t At, bool Value) {
        SetIsDirty();
        GetPageBuffer()[At] = Value ? 1 : 0;
    }
    std::int32_t Int32(std::int32_t At) const;
    void SetInt32(std::int32_t At, std::int32_t Value);
    std::int32_t UInt16(std::int32_t At) const;
    void SetUInt16(std::int32_t At, std::int32_t Value);
};

// A node taken from the index, given back when the holder ends. Release gives it back at a
// chosen moment and reports a failure of the page manager; the destructor (failure paths)
// gives it back silently.
class TACRBTreePageHolder {
public:
    TACRBTreePageHolder() = default;
    explicit TACRBTreePageHolder(TACRBTreePage* Page) : page_(Page) {}
    ~TACRBTreePageHolder();
    TACRBTreePageHolder(TACRBTreePageHolder&& Other) noexcept : page_(Other.page_) { Other.page_ = nullptr; }
    TACRBTreePageHolder& operator=(TACRBTreePageHolder&& Other) noexcept;

    TACRBTreePage* get() const { return page_; }
    TACRBTreePage* operator->() const { return page_; }
    TACRBTreePage& operator*() const { return *page_; }
    explicit operator bool() const { return page_ != nullptr; }
    void Release();

private:
    TACRBTreePage* page_ = nullptr;
};

// The last navigation position of each session: the record it ended on and its path.
class TACRKeyPathCache : public vcl::TObject {
public:
    struct Entry {
        std::int32_t SessionID;
        TACRRecordID RecordID;
        TACRKeyPath Path;
    };
    // The session's entry (made when it had none), for a step to move its path in place:
    // the path is emptied when Reset or when it belonged to another record. The entry stays
    // where it is until Clear forgets it.
    Entry& Claim(std::int32_t SessionID, const TACRRecordID& RecordID, bool Reset);
    // Forgets the session's entries; -1 all of them.
    void Clear(std::int32_t SessionID);
    // Whether the session's entry holds a path that ended on RecordID.
    bool Holds(std::int32_t SessionID, const TACRRecordID& RecordID) const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(entries_.size()); }

private:
    std::vector<std::unique_ptr<Entry>> entries_;
};

// The state of one FindRecord scan.
struct TACRBTreeSearchInfo {
    bool Direction = false;
    bool Started = false;
    std::unique_ptr<TACRKeyPath> EndPosition;
    std::unique_ptr<TACRKeyPath> Position = std::make_unique<TACRKeyPath>();
};

class TACRBTreeIndex : public TACRIndex {
public:
    explicit TACRBTreeIndex(TACRIndexContext* Context);
    ~TACRBTreeIndex() override;

    // ---- Pages ----
    TACRBTreePageHolder AddIndexPage(std::int32_t SessionID);
    // Takes a node and checks its header (CheckNode) before anybody reads it.
    TACRBTreePageHolder GetIndexPage(std::int32_t SessionID, std::int32_t PageNo);
    void PutIndexPage(TACRBTreePage* Page);
    // Releases a page of the tree. The page manager is told once the operation has given
    // back every view of it (ReleaseRemovedPages), so no view outlives the release.
    void RemoveIndexPage(std::int32_t SessionID, std::int32_t PageNo);
    void ReleaseRemovedPages(std::int32_t SessionID);
    void Lock(bool) {}
    void Unlock() {}
    std::int32_t GetRootPageNo() const { return IndexDef ? IndexDef->RootPageNo : -1; }
    // The most pages a level walk may visit: the page manager's page count.
    std::int64_t GetWalkLimit() const;

    // ---- Positions ----
    bool GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path);
    bool GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path);
    bool GetNextPosition(std::int32_t SessionID, TACRKeyPath& Path);
    bool GetPriorPosition(std::int32_t SessionID, TACRKeyPath& Path);
    bool GetPosition(std::int32_t SessionID, bool First, bool Forward, TACRKeyPath& Path);
    // The record ID at the path's leaf entry; an empty or stale path raises 20068.
    TACRRecordID GetRecordID(std::int32_t SessionID, const TACRKeyPath& Path);
    // The same for a step of a walk: from the leaf's references copied at an earlier step
    // while nothing was written since, else from the leaf (copying its references).
    TACRRecordID GetStepRecordID(std::int32_t SessionID, const TACRKeyPath& Path);
    // After GetStepRecordID of Path: hints the record manager at the records a walk in that
    // direction reaches next on the same leaf. A walk in key order meets its records on pages
    // in no particular order; the hint lets their bytes travel to the processor while the
    // steps before them run.
    void HintRecordAhead(const TACRKeyPath& Path, bool Forward);
    // Walks the whole tree and raises the integrity error of the first fault found.
    void CheckIntegrity(std::int32_t SessionID);
    // The number of entries, walking the leaves.
    std::int64_t GetEntryCount(std::int32_t SessionID);

    // ---- TACRIndex ----
    void ClearIndexCache(std::int32_t SessionID) override;
    void CreateIndex(TACRCursor& Cursor, TACRIndexDef& NewIndexDef) override;
    void DropIndex(std::int32_t SessionID) override;
    void OpenIndex(const TACRIndexDef& NewIndexDef) override;
    void GetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& Info) override;
    bool IsPositionCached(std::int32_t SessionID, const TACRRecordID& RecordID) const override;
    void* CreateIndexPosition() override;
    void FreeIndexPosition(void*& Position) override;
    bool GetIndexPosition(std::int32_t SessionID, const TACRRecordID& RecordID, const std::uint8_t* RecordBuffer,
                          void* Position) override;
    std::int32_t CompareRecordPositionsInIndex(void* Position1, void* Position2) override;
    std::int64_t GetRecNoByRecordID(std::int32_t SessionID, const TACRRecordID& RecordID,
                                    const std::uint8_t* RecordBuffer, TACRVisibleRecords* Bitmap) override;
    TACRRecordID GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo, TACRVisibleRecords* Bitmap) override;
    void ApplyDistinctToRecordBitmap(std::int32_t SessionID, TACRVisibleRecords* Bitmap) override;
    void* CreateSearchInfo() override;
    void FreeSearchInfo(void* SearchInfo) override;
    bool FindRecord(std::int32_t SessionID, bool First, bool Forward, const TACRScanSearchCondition* StartCondition,
                    const TACRScanSearchCondition* EndCondition, const std::uint8_t* RecordBuffer,
                    TACRRecordID& RecordID, void* SearchInfo) override;
    std::int32_t CompareRecordBuffersByIndex(const std::uint8_t* Buffer1, const std::uint8_t* Buffer2,
                                             std::int32_t ColumnCount) override;
    std::int32_t CompareConditions(const TACRScanSearchCondition& Condition1,
                                   const TACRScanSearchCondition& Condition2) override;
    std::int64_t GetApproxRangeRecordCount(std::int32_t SessionID, std::int64_t RecordCount,
                                           const TACRScanSearchCondition& Condition1,
                                           const TACRScanSearchCondition& Condition2) override;
    bool CanInsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer) override;
    bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                         const std::uint8_t* NewRecordBuffer) override;
    void InsertRecord(TACRCursor& Cursor) override;
    void DeleteRecord(TACRCursor& Cursor) override;
    void UpdateRecord(TACRCursor& Cursor, const std::uint8_t* OldRecordBuffer) override;

    // Adds / removes one entry through the root (the root is made when the index has none).
    void InsertEntry(std::int32_t SessionID, const std::uint8_t* Key, const TACRRecordID& RecordID);
    bool DeleteEntry(std::int32_t SessionID, const std::uint8_t* Key, const TACRRecordID& RecordID);

    TACRBTreeKeyRef KeyRef;
    TACRReadWriteThreadSyncBySingleCriticalSection SyncObject;
    TACRKeyPathCache KeyPathCache;
    // Levels of the first-key or last-key descent under way (bounded by BTreeMaxLevels).
    std::int32_t DescentDepth = 0;

private:
    // Builds KeyRef (reference size 6) and refuses an entry that does not fit three times.
    void PrepareKeyRef();
    TACRBTreePageHolder CreateRoot(std::int32_t SessionID);
    // A view over Page, from the spare views when there is one.
    TACRBTreePage* NewView(TACRPage* Page);
    std::vector<std::int32_t> removedPages_;
    std::vector<std::unique_ptr<TACRBTreePage>> spareViews_;
    // The record references of the leaf a walk read last, for one session, as they stood at
    // the index store's change stamp: a walk takes hundreds of steps through one leaf, and
    // while the stamp stands the leaf still holds them. Used under the table object's
    // exclusion, like KeyPathCache; forgotten with it.
    struct TLeafReferences {
        std::int32_t SessionID = 0;
        std::int32_t PageNo = -1;
        std::uint64_t Stamp = 0;
        std::vector<TACRRecordID> References;
    };
    TLeafReferences leafReferences_;
    // The table's page synchronisation test, handed to every page read.
    std::function<bool(std::uint32_t)> syncRequired_;
    // Where the last unique-key check found the place of its key, for the insert of that key
    // that follows the check: the leaf, the entry the key goes before and the path down to
    // the leaf. Kept only while the session held a lock that keeps every other writer off
    // the table, and used only while that lock (by its token), the tree (no change through
    // this object since: every change forgets the place), the session's page view (no
    // change set thrown away) and the root are as they were. Used under the table object's
    // exclusion, like KeyPathCache.
    // What a kept place or end holds under: the session, the root, the session's write-lock
    // token and its page view's cancel stamp when it was found.
    struct TKeptUnder {
        std::int32_t SessionID = -1;
        std::int32_t RootPageNo = -1;
        std::uint64_t LockToken = 0;
        std::uint64_t CancelStamp = 0;
        bool Holds(std::int32_t Session, std::int32_t Root, std::uint64_t Token, std::uint64_t Cancels) const {
            return Token != 0 && Root != -1 && SessionID == Session && RootPageNo == Root && LockToken == Token &&
                   CancelStamp == Cancels;
        }
    };
    struct TInsertPlace {
        bool Valid = false;
        TKeptUnder Under;
        std::int32_t LeafPageNo = -1;
        std::int32_t At = 0;
        // After the last entry of the rightmost leaf, found from the right end (below)
        // without a descent: the insert takes the leaf's count for At and the right end's path.
        bool AtEnd = false;
        TACRKeyPath Path;
        std::vector<std::uint8_t> Key;
    };
    TInsertPlace insertPlace_;
    // The right end of the tree as this object's last insert left it: the rightmost leaf, its
    // last key and the path down to it. A key above that key equals no key in the tree and
    // goes after it, so its unique-key check needs no descent (keys added in ascending order:
    // the common bulk load). Kept, across rows, under the rules of TInsertPlace (session,
    // lock token, page view, root) and while treeChanges_ still shows the insert that
    // recorded it: an insert that ends without a split changes no inner node, so the path
    // stays true; any other change forgets it.
    struct TRightEnd {
        bool Valid = false;
        TKeptUnder Under;
        std::uint64_t Changes = 0;
        std::int32_t LeafPageNo = -1;
        std::vector<std::uint8_t> LastKey;
        TACRKeyPath Path;
    };
    TRightEnd rightEnd_;
    // Moves on at the start of every change of the tree through this object (insert, delete,
    // build, drop) and when a definition is opened.
    std::uint64_t treeChanges_ = 0;
    // Whether Key lies above the kept right end, which still holds for this session under
    // Token and CancelStamp.
    bool IsAboveRightEnd(std::int32_t SessionID, std::uint64_t Token, std::uint64_t CancelStamp,
                         const std::uint8_t* Key) const;
    // Descends from the root the way an insert of Key does, to the leaf and entry where Key
    // would go (Path: the inner levels passed, standing at the leaf's level). True when an
    // entry with an equal key is already in the tree: on that leaf, or, when the place is at
    // either end of it, at the near end of the next non-empty leaf that way. Leaves hold
    // the keys in order across the whole level, so an equal key can be nowhere else.
    bool FindInsertPlace(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path, std::int32_t& LeafPageNo,
                         std::int32_t& At);
    // Whether the nearest non-empty leaf beside Leaf (to the right, or the left) holds an
    // entry with Key at its near end.
    bool NeighbourHoldsKey(std::int32_t SessionID, const TACRBTreePage& Leaf, bool Right, const std::uint8_t* Key);
    // Inserts the entry at the place the check of the same key found, when that place may
    // still be trusted (see TInsertPlace); false, with nothing changed, when it may not.
    // The place is used at most once.
    bool InsertAtCheckedPlace(std::int32_t SessionID, const std::uint8_t* Key, const std::uint8_t* Reference);
    bool GetCurrentPosition(std::int32_t SessionID, bool First, bool Forward, const TACRScanSearchCondition* Condition,
                            const std::uint8_t* RecordBuffer, const TACRRecordID& RecordID,
                            TACRBTreeSearchInfo& SearchInfo);
    bool GetEndPosition(std::int32_t SessionID, bool Forward, const TACRScanSearchCondition* StartCondition,
                        const TACRScanSearchCondition* EndCondition, TACRBTreeSearchInfo& SearchInfo);
    // FindByCondition from the root with the condition's key and column count.
    bool FindByScanCondition(std::int32_t SessionID, bool FindFirst, const TACRScanSearchCondition& Condition,
                             TACRKeyPath& Path);
    // Takes the leaf at the path's end (checked to be a leaf).
    TACRBTreePageHolder GetLeafOfPath(std::int32_t SessionID, const TACRKeyPath& Path);
    // The neighbour of Page on its level, checked to link back and to be a node of the same
    // kind; -1 link raises NoLinkError.
    TACRBTreePageHolder GetNeighbour(std::int32_t SessionID, const TACRBTreePage& Page, bool Right,
                                     std::int32_t NoLinkError);
};
