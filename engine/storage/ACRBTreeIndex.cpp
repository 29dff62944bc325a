// The B+-tree index object: pages through the table's page manager, positions and steps in
// key order, the per-session key-path cache, record numbers, DISTINCT, range scans and range
// estimates, and keeping the tree in step with record inserts, updates and deletes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ACRBTree.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODPage.h"
#include "VODSession.h"

namespace {

// Sets the key description's CompareCount for one search and restores it afterwards.
class CompareCountScope {
public:
    // Sets how many leading key parts CompareKeys looks at. A count of zero or less means all of
    // them, and a larger count is cut to the number of parts: with 3 parts, 2 stays 2, while 0 and
    // 5 both become 3.
    CompareCountScope(TACRBTreeKeyRef& keyRef, std::int32_t count) : keyRef_(keyRef), saved_(keyRef.CompareCount) {
        keyRef_.CompareCount = count > 0 ? std::min(count, keyRef.GetPartCount()) : keyRef.GetPartCount();
    }
    // Runs on an exception too, so a failed search cannot leave a shortened CompareCount behind in
    // the shared key description. Nested scopes unwind in reverse order, and each puts back the
    // value it found.
    ~CompareCountScope() { keyRef_.CompareCount = saved_; }
    // A copy would write the saved count back a second time, possibly in the middle of a later
    // search.
    CompareCountScope(const CompareCountScope&) = delete;
    CompareCountScope& operator=(const CompareCountScope&) = delete;

private:
    TACRBTreeKeyRef& keyRef_;
    std::int32_t saved_;
};

// Turns a cursor without a session into a defined error instead of a null dereference. Every
// insert, update and delete by cursor gets its session number here.
std::int32_t SessionOf(const TACRCursor& Cursor) {
    if (!Cursor.Session) throw EACRException(20042, ErrorLNilPointerOccured);
    return Cursor.Session->SessionId;
}

TACRRecordID ReadRecordID(const std::uint8_t* p) {
    TACRRecordID id;
    // Copied byte by byte because an entry may stand at any offset within its page, so the pointer
    // need not be aligned for the record ID type.
    std::memcpy(&id, p, sizeof id);
    return id;
}

}  // namespace

// ---- TACRIndex ------------------------------------------------------------------------------

void TACRIndex::CreateIndex(TACRCursor&, TACRIndexDef& NewIndexDef) {
    // The index owns its own definition. The new object is filled before it replaces the old one,
    // so an Assign that throws leaves the previous definition in place.
    auto copy = std::make_unique<TACRIndexDef>();
    copy->Assign(NewIndexDef);
    IndexDef = std::move(copy);
}

void TACRIndex::OpenIndex(const TACRIndexDef& NewIndexDef) {
    auto copy = std::make_unique<TACRIndexDef>();
    copy->Assign(NewIndexDef);
    IndexDef = std::move(copy);
}

// ---- TACRKeyPathCache -----------------------------------------------------------------------

TACRKeyPathCache::Entry& TACRKeyPathCache::Claim(std::int32_t SessionID, const TACRRecordID& RecordID, bool Reset) {
    // Each session has at most one entry, found by a linear search. The kept path survives only if
    // the caller goes on from the same record without a reset. The entry's RecordID is not changed
    // here: the caller stores the new one once its step has finished.
    for (auto& entry : entries_) {
        if (entry->SessionID != SessionID) continue;
        if (Reset || std::memcmp(&entry->RecordID, &RecordID, sizeof RecordID) != 0) entry->Path.Clear();
        return *entry;
    }
    // Entries are allocated one by one, so a reference returned earlier stays valid when the
    // vector grows for another session.
    auto entry = std::make_unique<Entry>();
    entry->SessionID = SessionID;
    entry->RecordID = RecordID;
    entries_.push_back(std::move(entry));
    return *entries_.back();
}

// A session's position counts as held only if its path is not empty: an entry whose path was
// cleared still carries the ID of its earlier record.
bool TACRKeyPathCache::Holds(std::int32_t SessionID, const TACRRecordID& RecordID) const {
    for (const auto& entry : entries_)
        if (entry->SessionID == SessionID)
            return entry->Path.ItemCount > 0 && std::memcmp(&entry->RecordID, &RecordID, sizeof RecordID) == 0;
    return false;
}

void TACRKeyPathCache::Clear(std::int32_t SessionID) {
    // Session -1 stands for all sessions and is what a change to the tree uses, since it makes
    // everyone's paths stale.
    if (SessionID == -1) {
        entries_.clear();
        return;
    }
    // Destroys the session's entry, so a reference obtained from Claim must not be used after this
    // call.
    std::erase_if(entries_, [SessionID](const std::unique_ptr<Entry>& e) { return e->SessionID == SessionID; });
}

// ---- Pages ----------------------------------------------------------------------------------

TACRBTreeIndex::TACRBTreeIndex(TACRIndexContext* Context)
    : TACRIndex(Context),
      syncRequired_([Context](std::uint32_t state) { return Context->IsSynchronizationRequired(state); }) {}

TACRBTreeIndex::~TACRBTreeIndex() = default;

// Adds a page through the manager and returns it held in a view. The node is not set up yet; the
// caller does that, as CreateRoot does with InitAsRoot.
TACRBTreePageHolder TACRBTreeIndex::AddIndexPage(std::int32_t SessionID) {
    TACRPageManager& manager = IndexManager->GetIndexPageManager();
    TACRPage* page = manager.AddPage(SessionID);
    try {
        return TACRBTreePageHolder(NewView(page));
    } catch (...) {
        // Without a view no holder exists yet, so the page has to be handed back here before the
        // error goes on.
        manager.PutPage(page);
        throw;
    }
}

TACRBTreePageHolder TACRBTreeIndex::GetIndexPage(std::int32_t SessionID, std::int32_t PageNo) {
    // Rejects -1, the value for "no page", before it can reach the page manager.
    if (PageNo < 0) RaiseBTreeIntegrityError(20028, PageNo, -1);
    TACRPageManager& manager = IndexManager->GetIndexPageManager();
    TACRPage* page = manager.GetPage(SessionID, PageNo, syncRequired_);
    TACRBTreePage* view = nullptr;
    try {
        view = NewView(page);
    } catch (...) {
        // NewView may have to allocate. If that fails, the page taken above has no owner and must
        // be put back by hand.
        manager.PutPage(page);
        throw;
    }
    // From here on the holder owns the view and its page, which is why the checks below stand
    // outside the try block.
    TACRBTreePageHolder holder(view);
    // The header must fit into the page before CheckNode may read it.
    if (page->GetPageSize() < BTreeNodeHeaderSize) RaiseBTreeIntegrityError(20028, PageNo, -1);
    view->CheckNode();
    return holder;
}

TACRBTreePage* TACRBTreeIndex::NewView(TACRPage* Page) {
    // Takes a view from the spare list when there is one. Its link to this index still holds, so
    // just the page has to be set.
    if (spareViews_.empty()) return new TACRBTreePage(this, Page);
    TACRBTreePage* view = spareViews_.back().release();
    spareViews_.pop_back();
    view->Page = Page;
    return view;
}

void TACRBTreeIndex::PutIndexPage(TACRBTreePage* Page) {
    // Takes ownership of the view at once. At the end it is either moved to the spare list or,
    // with 64 spares already there, deleted when this function returns.
    std::unique_ptr<TACRBTreePage> view(Page);
    TACRPage* page = Page->Page;
    // A spare view must not keep pointing to a page it no longer holds, so the pointer is saved
    // above and cleared before the view is stored.
    Page->Page = nullptr;
    // Views are kept for the next page: taking a page is the read path's commonest step.
    if (spareViews_.size() < 64) spareViews_.push_back(std::move(view));
    IndexManager->GetIndexPageManager().PutPage(page);
}

// Notes the page number and does nothing else. The page goes back to the manager in
// ReleaseRemovedPages, which runs once the root has been released and the tree operation is over.
void TACRBTreeIndex::RemoveIndexPage(std::int32_t, std::int32_t PageNo) { removedPages_.push_back(PageNo); }

void TACRBTreeIndex::ReleaseRemovedPages(std::int32_t SessionID) {
    std::vector<std::int32_t> pages;
    // The member list is emptied before the first removal, so no page number can be handed to the
    // manager twice, even if a removal throws.
    pages.swap(removedPages_);
    for (std::int32_t pageNo : pages) IndexManager->GetIndexPageManager().RemovePage(SessionID, pageNo);
}

// A chain of different pages cannot be longer than the number of pages in the file. A leaf walk
// that takes more steps than this must be going round in a loop, and the walkers raise an
// integrity error instead of running forever.
std::int64_t TACRBTreeIndex::GetWalkLimit() const {
    return std::max<std::int64_t>(IndexManager->GetIndexPageManager().GetPageCount(), 1);
}

// Needs IndexDef, so it must run after the base class has stored the definition and before any key
// is built or compared.
void TACRBTreeIndex::PrepareKeyRef() {
    KeyRef.Assign(*IndexDef, IndexManager);
    KeyRef.ReferenceSize = sizeof(TACRRecordID);
    // A node must hold at least three entries, or splits could leave a page without one.
    const std::int32_t pageSize = IndexManager->GetIndexPageManager().GetPageSize();
    // For example, 3000 usable bytes, a minimum of 3 entries and a reference of 10 bytes would
    // allow keys up to 3000 / 3 - 10 = 990 bytes. The error reports 991 in that case, the first
    // size refused.
    const std::int32_t largest = (pageSize - BTreeNodeHeaderSize) / BTreeMinEntriesPerPage - KeyRef.ReferenceSize;
    if (KeyRef.KeySize > largest)
        throw EACRException(20026, ErrorLErrorSettingKeyInvalid, {KeyRef.KeySize, largest + 1});
}

// The new root's number goes into this index's own definition. CreateIndex copies it to the
// caller's definition separately. The page is returned still held.
TACRBTreePageHolder TACRBTreeIndex::CreateRoot(std::int32_t SessionID) {
    TACRBTreePageHolder root = AddIndexPage(SessionID);
    root->InitAsRoot();
    IndexDef->RootPageNo = root->GetPageNo();
    return root;
}

// ---- Positions ------------------------------------------------------------------------------

bool TACRBTreeIndex::GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path) {
    // A root number of -1 means that no tree exists. The path is then left as it was, not cleared.
    if (GetRootPageNo() == -1) return false;
    Path.Clear();
    TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
    const bool found = root->GetFirstPosition(SessionID, Path);
    root.Release();
    return found;
}

bool TACRBTreeIndex::GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path) {
    if (GetRootPageNo() == -1) return false;
    Path.Clear();
    TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
    const bool found = root->GetLastPosition(SessionID, Path);
    root.Release();
    return found;
}

TACRBTreePageHolder TACRBTreeIndex::GetNeighbour(std::int32_t SessionID, const TACRBTreePage& Page, bool Right,
                                                 std::int32_t NoLinkError) {
    // Callers ask for a neighbour just where one must exist, so a missing link is an error,
    // reported under the number they pass in.
    const std::int32_t link = Right ? Page.GetRightPageNo() : Page.GetLeftPageNo();
    if (link == -1) throw EACRException(NoLinkError, ErrorAIndexErrorInvalidPageNumber);
    TACRBTreePageHolder neighbour = GetIndexPage(SessionID, link);
    // The link must be mutual and stay on one kind of node: if page 5 names page 8 on its right,
    // page 8 must name page 5 on its left, and both must be leaves or both inner nodes. Following
    // a one-sided link would skip or repeat entries.
    const std::int32_t back = Right ? neighbour->GetLeftPageNo() : neighbour->GetRightPageNo();
    if (back != Page.GetPageNo() || neighbour->GetIsLeaf() != Page.GetIsLeaf())
        RaiseBTreeIntegrityError(Right ? 20034 : 20033, Page.GetPageNo(), -1);
    return neighbour;
}

bool TACRBTreeIndex::GetNextPosition(std::int32_t SessionID, TACRKeyPath& Path) {
    if (Path.ItemCount <= 0) throw EACRException(20069, ErrorAIndexErrorInvalidPosition);
    // Looks from the leaf upwards for the deepest level that still has an entry to the right. With
    // the root at entry 0 of 2 and the leaf at entry 4 of 5, the leaf is exhausted, so the root
    // moves to entry 1 and the leaf level goes to entry 0 of its right neighbour.
    std::int32_t level = Path.ItemCount - 1;
    while (level >= 0 && Path.Items[level].EntryNo >= Path.Items[level].EntryCount - 1) --level;
    // All levels stand on their last entry, so this is the end of the index. The path has not been
    // touched and still names the last entry.
    if (level < 0) return false;
    // Relies on the entry counts kept in the path. They are true just as long as the tree is
    // unchanged, which is why inserts and deletes drop the cached paths.
    ++Path.Items[level].EntryNo;
    for (std::int32_t l = level + 1; l < Path.ItemCount; ++l) {
        // Each level below was on the last child of its old parent, so its right neighbour is the
        // first child of the new one. The old page number is read from the path before the slot is
        // overwritten.
        TACRBTreePageHolder page = GetIndexPage(SessionID, Path.Items[l].PageNo);
        TACRBTreePageHolder next = GetNeighbour(SessionID, *page, true, 20070);
        Path.Items[l] = {next->GetPageNo(), 0, next->GetEntryCount()};
        next.Release();
        page.Release();
    }
    return true;
}

bool TACRBTreeIndex::GetPriorPosition(std::int32_t SessionID, TACRKeyPath& Path) {
    if (Path.ItemCount <= 0) throw EACRException(20069, ErrorAIndexErrorInvalidPosition);
    // Mirror of GetNextPosition: the deepest level with an entry to its left steps back, and the
    // levels under it go to the last entry of their left neighbours.
    std::int32_t level = Path.ItemCount - 1;
    while (level >= 0 && Path.Items[level].EntryNo <= 0) --level;
    if (level < 0) return false;
    --Path.Items[level].EntryNo;
    for (std::int32_t l = level + 1; l < Path.ItemCount; ++l) {
        TACRBTreePageHolder page = GetIndexPage(SessionID, Path.Items[l].PageNo);
        TACRBTreePageHolder previous = GetNeighbour(SessionID, *page, false, 20071);
        const std::int32_t count = previous->GetEntryCount();
        // The count is stored along with the last entry's number, so that a later forward step
        // knows this node is exhausted.
        Path.Items[l] = {previous->GetPageNo(), count - 1, count};
        previous.Release();
        page.Release();
    }
    return true;
}

bool TACRBTreeIndex::GetPosition(std::int32_t SessionID, bool First, bool Forward, TACRKeyPath& Path) {
    // A backward pass begins at the last entry, so "first" here depends on the direction.
    if (First) return Forward ? GetFirstPosition(SessionID, Path) : GetLastPosition(SessionID, Path);
    return Forward ? GetNextPosition(SessionID, Path) : GetPriorPosition(SessionID, Path);
}

TACRBTreePageHolder TACRBTreeIndex::GetLeafOfPath(std::int32_t SessionID, const TACRKeyPath& Path) {
    // The depth is checked before it is used as an index into the fixed array of path items.
    if (Path.ItemCount <= 0 || Path.ItemCount > BTreeMaxLevels)
        throw EACRException(20068, ErrorAIndexErrorInvalidPosition);
    const TACRKeyPathItem& item = Path.Items[Path.ItemCount - 1];
    TACRBTreePageHolder leaf = GetIndexPage(SessionID, item.PageNo);
    // A path may be older than the page it names, so the page must still be a leaf and still have
    // the entry. The leaf is returned held, and the caller can read the entry straight away.
    if (!leaf->GetIsLeaf() || item.EntryNo < 0 || item.EntryNo >= leaf->GetEntryCount())
        throw EACRException(20068, ErrorAIndexErrorInvalidPosition);
    return leaf;
}

TACRRecordID TACRBTreeIndex::GetRecordID(std::int32_t SessionID, const TACRKeyPath& Path) {
    TACRBTreePageHolder leaf = GetLeafOfPath(SessionID, Path);
    // The reference points into the page, so the ID is copied out before the leaf is released.
    const TACRRecordID id = ReadRecordID(leaf->GetPReference(Path.Items[Path.ItemCount - 1].EntryNo));
    leaf.Release();
    return id;
}

TACRRecordID TACRBTreeIndex::GetStepRecordID(std::int32_t SessionID, const TACRKeyPath& Path) {
    // Gets the record ID for a navigation step from a copy of the whole leaf's references.
    // Stepping through a leaf of 100 entries takes the page once rather than 100 times, as long as
    // nothing is written in between.
    if (Path.ItemCount <= 0 || Path.ItemCount > BTreeMaxLevels)
        throw EACRException(20068, ErrorAIndexErrorInvalidPosition);
    const TACRKeyPathItem& item = Path.Items[Path.ItemCount - 1];
    TACRPageManager& manager = IndexManager->GetIndexPageManager();
    // Taken before the leaf is: whatever is written after it makes the copy stale.
    const std::uint64_t stamp = manager.GetChangeStamp();
    TLeafReferences& copy = leafReferences_;
    // One copy serves all sessions, so it must match the page, the session and the change stamp. A
    // write anywhere that moves the stamp forces a fresh read.
    if (copy.PageNo != item.PageNo || copy.SessionID != SessionID || copy.Stamp != stamp) {
        // Marked invalid while it is being refilled: if reading the leaf throws, a half-filled
        // copy cannot be taken for a good one. The page number is set again last.
        copy.PageNo = -1;
        TACRBTreePageHolder leaf = GetLeafOfPath(SessionID, Path);
        const std::int32_t count = leaf->GetEntryCount();
        copy.References.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            copy.References[static_cast<std::size_t>(i)] = ReadRecordID(leaf->GetPReference(i));
        leaf.Release();
        copy.SessionID = SessionID;
        copy.Stamp = stamp;
        copy.PageNo = item.PageNo;
    }
    // GetLeafOfPath checks the entry number only on a refill, so the check is repeated here for
    // steps served from the copy.
    if (item.EntryNo < 0 || static_cast<std::size_t>(item.EntryNo) >= copy.References.size())
        throw EACRException(20068, ErrorAIndexErrorInvalidPosition);
    return copy.References[static_cast<std::size_t>(item.EntryNo)];
}

void TACRBTreeIndex::HintRecordAhead(const TACRKeyPath& Path, bool Forward) {
    // Must follow GetStepRecordID for the same path, because it uses the leaf copy without
    // checking which page it came from.
    const std::int32_t entry = Path.Items[Path.ItemCount - 1].EntryNo;
    const auto count = static_cast<std::int32_t>(leafReferences_.References.size());
    if (entry < 0 || entry >= count) return;
    // Entries left on this leaf in the direction of travel. At entry 3 of 10, a forward step hints
    // 6 records starting at entry 4, a backward step 3 records starting at entry 2 and going down.
    // At the leaf's edge there is nothing to hint.
    const std::int32_t ahead = Forward ? count - 1 - entry : entry;
    if (ahead > 0)
        IndexManager->PrefetchRecordsAhead(leafReferences_.References.data() + entry + (Forward ? 1 : -1), ahead,
                                           Forward ? 1 : -1);
}

void TACRBTreeIndex::CheckIntegrity(std::int32_t SessionID) {
    // An index without a tree has nothing to check and passes.
    if (GetRootPageNo() == -1) return;
    TACRKeyPath path;
    TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
    root->CheckIntegrity(SessionID, path);
    root.Release();
}

std::int64_t TACRBTreeIndex::GetEntryCount(std::int32_t SessionID) {
    TACRKeyPath path;
    // Finds the leftmost leaf and adds up the leaves along their right links, so the cost grows
    // with the number of leaves. Nothing is filtered here: entries of hidden records count too.
    if (!GetFirstPosition(SessionID, path)) return 0;
    TACRBTreePageHolder leaf = GetIndexPage(SessionID, path.Items[path.ItemCount - 1].PageNo);
    std::int64_t total = leaf->GetEntryCount();
    for (std::int64_t steps = 0; leaf->GetRightPageNo() != -1; ++steps) {
        if (steps > GetWalkLimit()) RaiseBTreeIntegrityError(20034, leaf->GetPageNo(), -1);
        TACRBTreePageHolder next = GetNeighbour(SessionID, *leaf, true, 20070);
        total += next->GetEntryCount();
        // The old leaf stays held until its neighbour has been fetched, since GetNeighbour reads
        // the link and the page number from it.
        leaf = std::move(next);
    }
    leaf.Release();
    return total;
}

// ---- Index life -----------------------------------------------------------------------------

void TACRBTreeIndex::ClearIndexCache(std::int32_t SessionID) {
    KeyPathCache.Clear(SessionID);
    // The leaf copy is shared, so it is dropped whichever session is being cleared. The checked
    // insert place goes only when all sessions are cleared.
    leafReferences_.PageNo = -1;
    if (SessionID == -1) insertPlace_.Valid = false;
}

void TACRBTreeIndex::CreateIndex(TACRCursor& Cursor, TACRIndexDef& NewIndexDef) {
    insertPlace_.Valid = false;
    // The remembered right end of the tree carries this counter, so raising it is enough to make
    // that stale.
    ++treeChanges_;
    TACRIndex::CreateIndex(Cursor, NewIndexDef);
    PrepareKeyRef();
    const std::int32_t sessionID = SessionOf(Cursor);
    TACRBTreePageHolder root = CreateRoot(sessionID);
    // The base class stored a copy of the definition, so the root number has to be written back
    // for the caller by hand.
    NewIndexDef.RootPageNo = root->GetPageNo();
    root.Release();

    // The index is filled through a cursor of its own, which reads every record of the table and
    // inserts an entry for each.
    std::unique_ptr<TACRCursor> reader = IndexManager->OpenTableCursor(Cursor);
    std::uint8_t* buffer = reader->AllocateRecordBuffer();
    // Frees the record buffer also when an insert throws. It is declared after the reader and
    // therefore destroyed before it, while the cursor it calls still exists.
    struct BufferGuard {
        TACRCursor& cursor;
        std::uint8_t*& buffer;
        ~BufferGuard() { cursor.FreeRecordBuffer(buffer); }
    } guard{*reader, buffer};
    reader->CurrentRecordBuffer = buffer;
    while (reader->GetRecordBuffer(grmNext) == grrOK) InsertRecord(*reader);
}

void TACRBTreeIndex::DropIndex(std::int32_t SessionID) {
    if (GetRootPageNo() == -1) return;
    ClearIndexCache(-1);
    ++treeChanges_;
    // Starts from an empty list, so that what is released below are the pages of this tree and no
    // leftovers.
    removedPages_.clear();
    TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
    root->FreeAllPages(SessionID);
    // The root must be let go before the collected pages are given back to the manager, as the
    // root itself may be among them.
    root.Release();
    ReleaseRemovedPages(SessionID);
}

void TACRBTreeIndex::OpenIndex(const TACRIndexDef& NewIndexDef) {
    TACRIndex::OpenIndex(NewIndexDef);
    PrepareKeyRef();
    // Page numbers and keys remembered under an earlier definition say nothing about the tree
    // opened now.
    leafReferences_.PageNo = -1;
    insertPlace_.Valid = false;
    ++treeChanges_;
}

// ---- Navigation -----------------------------------------------------------------------------

void TACRBTreeIndex::GetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& Info) {
    // Reading the current record involves no movement, so it is not a request the index can
    // answer.
    if (Info.GetRecordMode == grmCurrent) throw EACRException(20053, ErrorAInvalidGetRecordModeFor);
    if (GetRootPageNo() == -1) {
        Info.GetRecordResult = grrEOF;
        return;
    }
    // The step moves the session's kept path in place; whatever does not end on a record
    // read (no position, no neighbour, an error) puts the path back as it was claimed, so
    // the session's position is that of its last finished step.
    TACRKeyPathCache::Entry& entry = KeyPathCache.Claim(SessionID, Info.RecordID, Info.FromFirst || Info.FromLast);
    TACRKeyPath& path = entry.Path;
    // The count is limited to the size of the array before anything is copied into it.
    const std::int32_t keptCount = std::clamp(path.ItemCount, 0, BTreeMaxLevels), keptLevel = path.Level;
    TACRKeyPathItem kept[BTreeMaxLevels];
    std::copy(path.Items, path.Items + keptCount, kept);
    const auto restore = [&] {
        std::copy(kept, kept + keptCount, path.Items);
        path.ItemCount = keptCount;
        path.Level = keptLevel;
    };
    // found tells whether there is a position to start from, moved whether the step reached an
    // entry. Found without moved means the step ran off one end of the index.
    bool found = false, moved = false;
    try {
        if (Info.FromFirst) {
            found = moved = GetFirstPosition(SessionID, path);
        } else if (Info.FromLast) {
            found = moved = GetLastPosition(SessionID, path);
        } else {
            // With no kept path, the current record is located by its key and ID, which costs a
            // descent from the root. A kept path saves that.
            found = path.ItemCount > 0 || GetIndexPosition(SessionID, Info.RecordID, Info.RecordBuffer, &path);
            if (found)
                moved = Info.GetRecordMode == grmNext ? GetNextPosition(SessionID, path) : GetPriorPosition(SessionID, path);
        }
    } catch (...) {
        restore();
        throw;
    }
    // Also undoes a lookup made just above: if the path was empty when claimed, it is empty again
    // after a step that ran off the end.
    if (!moved) restore();
    if (!found) {
        Info.GetRecordResult = grrError;
    } else if (moved) {
        Info.GetRecordResult = grrOK;
        Info.FromFirst = Info.FromLast = false;
        const TACRGetRecordMode mode = Info.GetRecordMode;
        try {
            // This call loads the leaf copy that the hint on the next line reads, so the order of
            // the two matters.
            Info.RecordID = GetStepRecordID(SessionID, path);
            HintRecordAhead(path, mode == grmNext);
            // The record is now known by its ID, so it is read as the current one. The caller's
            // mode is put back afterwards, on success and on failure alike.
            Info.GetRecordMode = grmCurrent;
            IndexManager->ReadRecord(Info);
        } catch (...) {
            Info.GetRecordMode = mode;
            restore();
            throw;
        }
        Info.GetRecordMode = mode;
        // Ties the moved path to the record just read. Without this the next Claim would see a
        // different record and throw the path away.
        entry.RecordID = Info.RecordID;
    } else if (Info.GetRecordMode == grmNext) {
        Info.GetRecordResult = grrEOF;
        // Past the last record: if the flag is still set at the next call, that call starts again
        // from the last entry. The BOF branch does the same with the first entry.
        Info.FromLast = true;
        Info.FromFirst = false;
    } else {
        Info.GetRecordResult = grrBOF;
        Info.FromFirst = true;
        Info.FromLast = false;
    }
}

bool TACRBTreeIndex::IsPositionCached(std::int32_t SessionID, const TACRRecordID& RecordID) const {
    return KeyPathCache.Holds(SessionID, RecordID);
}

// The caller owns the result but sees a plain void pointer, so it has to be given back through
// FreeIndexPosition, which knows the type to delete.
void* TACRBTreeIndex::CreateIndexPosition() { return new TACRKeyPath(); }

void TACRBTreeIndex::FreeIndexPosition(void*& Position) {
    delete static_cast<TACRKeyPath*>(Position);
    // Clearing the caller's pointer makes a second call harmless, since deleting a null pointer
    // does nothing.
    Position = nullptr;
}

bool TACRBTreeIndex::GetIndexPosition(std::int32_t SessionID, const TACRRecordID& RecordID,
                                      const std::uint8_t* RecordBuffer, void* Position) {
    // Missing input counts as "not found" rather than an error, and the path is left alone in that
    // case.
    if (GetRootPageNo() == -1 || !Position || !RecordBuffer) return false;
    auto& path = *static_cast<TACRKeyPath*>(Position);
    path.Clear();
    TACRBTreeKeyBuffer key(KeyRef);
    // The entry is searched by key and record ID together, which tells records with equal keys
    // apart. The buffer must therefore hold the values the record was indexed with.
    KeyRef.MakeKeyFromRecordBuffer(RecordBuffer, key.get());
    std::uint8_t reference[sizeof(TACRRecordID)];
    std::memcpy(reference, &RecordID, sizeof reference);
    TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
    const bool found = root->FindEntry(SessionID, key.get(), reference, path);
    root.Release();
    return found;
}

std::int32_t TACRBTreeIndex::CompareRecordPositionsInIndex(void* Position1, void* Position2) {
    // Each argument has its own error number, so a report shows which of the two was null.
    if (!Position1) throw EACRException(10384, ErrorLNilPointerOccured);
    if (!Position2) throw EACRException(10385, ErrorLNilPointerOccured);
    return static_cast<TACRKeyPath*>(Position1)->Compare(*static_cast<TACRKeyPath*>(Position2));
}

// ---- Record numbers and DISTINCT ------------------------------------------------------------

std::int64_t TACRBTreeIndex::GetRecNoByRecordID(std::int32_t SessionID, const TACRRecordID& RecordID,
                                                const std::uint8_t* RecordBuffer, TACRVisibleRecords* Bitmap) {
    // Record numbers start at 1, and -1 means the record has no entry here. The number is the
    // count of entries up to and including the record, gathered by walking from its leaf to the
    // leftmost one.
    TACRKeyPath path;
    if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &path)) return -1;
    const bool filtered = Bitmap && Bitmap->IsActive();
    auto countEntries = [&](const TACRBTreePage& leaf, std::int32_t last) {
        // Without a filter no entry has to be read: a record at entry 2 counts 3, and two leaves
        // on its left with 8 and 10 entries make it number 21.
        if (!filtered) return static_cast<std::int64_t>(last + 1);
        std::int64_t n = 0;
        for (std::int32_t i = 0; i <= last; ++i)
            if (Bitmap->IsRecordVisible(ReadRecordID(leaf.GetPReference(i)))) ++n;
        return n;
    };
    TACRBTreePageHolder leaf = GetLeafOfPath(SessionID, path);
    std::int64_t number = countEntries(*leaf, path.Items[path.ItemCount - 1].EntryNo);
    for (std::int64_t steps = 0; leaf->GetLeftPageNo() != -1; ++steps) {
        if (steps > GetWalkLimit()) RaiseBTreeIntegrityError(20033, leaf->GetPageNo(), -1);
        TACRBTreePageHolder previous = GetNeighbour(SessionID, *leaf, false, 20071);
        // Leaves to the left count in full. An empty one passes -1 as its last entry and adds 0.
        number += countEntries(*previous, previous->GetEntryCount() - 1);
        leaf = std::move(previous);
    }
    leaf.Release();
    return number;
}

TACRRecordID TACRBTreeIndex::GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo,
                                                TACRVisibleRecords* Bitmap) {
    TACRKeyPath path;
    // The reverse of GetRecNoByRecordID: walks the leaves from the left until the wanted number
    // falls within one. Here an empty index is an error, not a "not found" result.
    if (!GetFirstPosition(SessionID, path)) throw EACRException(20074, ErrorACannotRetreiveRecordFrom);
    const bool filtered = Bitmap && Bitmap->IsActive();
    TACRBTreePageHolder leaf = GetIndexPage(SessionID, path.Items[path.ItemCount - 1].PageNo);
    std::int64_t counted = 0;
    for (std::int64_t steps = 0;; ++steps) {
        if (steps > GetWalkLimit()) RaiseBTreeIntegrityError(20034, leaf->GetPageNo(), -1);
        const std::int32_t count = leaf->GetEntryCount();
        if (!filtered) {
            // With 18 entries counted so far and 12 on this leaf, number 21 lies here, at entry 21
            // - 18 - 1 = 2. A number of zero or less never matches and ends in the error at the
            // bottom.
            if (RecNo > counted && RecNo <= counted + count) {
                const TACRRecordID id = ReadRecordID(leaf->GetPReference(static_cast<std::int32_t>(RecNo - counted - 1)));
                leaf.Release();
                return id;
            }
            counted += count;
        } else {
            for (std::int32_t i = 0; i < count; ++i) {
                const TACRRecordID id = ReadRecordID(leaf->GetPReference(i));
                // The counter moves for visible records alone, because the second half of the
                // condition is not evaluated for hidden ones.
                if (Bitmap->IsRecordVisible(id) && ++counted == RecNo) {
                    leaf.Release();
                    return id;
                }
            }
        }
        if (leaf->GetRightPageNo() == -1) break;
        leaf = GetNeighbour(SessionID, *leaf, true, 20070);
    }
    leaf.Release();
    // Reached when the leaves run out first, so with an active bitmap the limit is the number of
    // visible records.
    throw EACRException(20075, ErrorACannotSetRecNoGreaterThan);
}

void TACRBTreeIndex::ApplyDistinctToRecordBitmap(std::int32_t SessionID, TACRVisibleRecords* Bitmap) {
    if (!Bitmap) throw EACRException(20076, ErrorLPointerIsNil);
    TACRKeyPath path;
    if (!GetFirstPosition(SessionID, path)) return;
    // Two records are duplicates only if all key parts are equal.
    CompareCountScope all(KeyRef, 0);
    TACRBTreeKeyBuffer previous(KeyRef);
    bool havePrevious = false;
    TACRBTreePageHolder leaf = GetIndexPage(SessionID, path.Items[path.ItemCount - 1].PageNo);
    for (std::int64_t steps = 0;; ++steps) {
        if (steps > GetWalkLimit()) RaiseBTreeIntegrityError(20034, leaf->GetPageNo(), -1);
        for (std::int32_t i = 0; i < leaf->GetEntryCount(); ++i) {
            const TACRRecordID id = ReadRecordID(leaf->GetPReference(i));
            // A record that is already hidden must not become the one the others are compared
            // with, or its visible duplicates would all vanish. If the first of three equal
            // records is hidden, the second stays and the third is hidden.
            if (!Bitmap->IsRecordVisible(id)) continue;
            // Equal keys stand next to each other in key order, so comparing with the last key
            // kept is enough to find all duplicates.
            if (havePrevious && KeyRef.CompareKeys(previous.get(), leaf->GetPKey(i)) == 0) {
                Bitmap->HideRecord(id);
            } else {
                // The key is copied because its page may be released before the next comparison.
                // That is what lets a run of equal keys continue across a leaf boundary.
                std::memcpy(previous.get(), leaf->GetPKey(i), static_cast<std::size_t>(KeyRef.KeySize));
                havePrevious = true;
            }
        }
        if (leaf->GetRightPageNo() == -1) break;
        leaf = GetNeighbour(SessionID, *leaf, true, 20070);
    }
    leaf.Release();
}

// ---- Range scans and estimates --------------------------------------------------------------

void* TACRBTreeIndex::CreateSearchInfo() { return new TACRBTreeSearchInfo(); }

// The search info carries the position, the end of the range and the progress from one FindRecord
// call to the next, so it may be freed only when the scan is over.
void TACRBTreeIndex::FreeSearchInfo(void* SearchInfo) { delete static_cast<TACRBTreeSearchInfo*>(SearchInfo); }

bool TACRBTreeIndex::FindByScanCondition(std::int32_t SessionID, bool FindFirst,
                                         const TACRScanSearchCondition& Condition, TACRKeyPath& Path) {
    if (GetRootPageNo() == -1 || !Condition.KeyBuffer) return false;
    // Limits the search to the leading columns the condition names: one field on a three-column
    // index matches every entry with that first column. The scope has to last until the search is
    // done.
    CompareCountScope scope(KeyRef, Condition.KeyFieldCount);
    TACRBTreeKeyBuffer key(KeyRef);
    KeyRef.MakeKeyFromRecordBuffer(static_cast<const std::uint8_t*>(Condition.KeyBuffer), key.get());
    Path.Clear();
    TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
    // FindFirst chooses which end of the matching entries the path is set to, the first or the
    // last.
    const bool found = root->FindByCondition(SessionID, FindFirst, key.get(), Condition.Condition, Path);
    root.Release();
    return found;
}

bool TACRBTreeIndex::GetCurrentPosition(std::int32_t SessionID, bool First, bool Forward,
                                        const TACRScanSearchCondition* Condition, const std::uint8_t* RecordBuffer,
                                        const TACRRecordID& RecordID, TACRBTreeSearchInfo& SearchInfo) {
    // Sets the place a scan starts from. For a first call that is the first match itself.
    // Otherwise it is the entry before the wanted one in scan direction, because FindRecord then
    // takes one step.
    TACRKeyPath& position = *SearchInfo.Position;
    if (!Condition) {
        if (First) return Forward ? GetFirstPosition(SessionID, position) : GetLastPosition(SessionID, position);
        return GetIndexPosition(SessionID, RecordID, RecordBuffer, &position);
    }
    // The direction is passed as FindFirst, so a backward scan begins at the last matching entry.
    if (!FindByScanCondition(SessionID, Forward, *Condition, position)) return false;
    if (First) return true;
    TACRKeyPath current;
    if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &current)) return false;
    // If a forward range starts at the tenth entry and the current record is the fourth, the
    // position goes to the ninth and the following step lands on the tenth. That step back cannot
    // run off the tree, since the current record lies on that side.
    const std::int32_t order = current.Compare(position);
    if (Forward ? order < 0 : order > 0) {
        // The current record lies before the range: stand one entry before its first match.
        if (!(Forward ? GetPriorPosition(SessionID, position) : GetNextPosition(SessionID, position))) return false;
    } else {
        // The current record is inside the range or beyond it, so the scan goes on from there. If
        // it is beyond, FindRecord's comparison with the end position stops it.
        position.Assign(current);
    }
    return true;
}

bool TACRBTreeIndex::GetEndPosition(std::int32_t SessionID, bool Forward, const TACRScanSearchCondition* StartCondition,
                                    const TACRScanSearchCondition* EndCondition, TACRBTreeSearchInfo& SearchInfo) {
    // Without a start condition the scan has no end position and runs to the edge of the index. An
    // end condition alone is not looked at.
    if (!StartCondition) return true;
    SearchInfo.EndPosition = std::make_unique<TACRKeyPath>();
    // A single condition bounds both ends. For a forward scan over keys equal to 5, the start is
    // the first such entry and the end the last one, hence the reversed direction in the search
    // below.
    const TACRScanSearchCondition& bound = EndCondition ? *EndCondition : *StartCondition;
    return FindByScanCondition(SessionID, !Forward, bound, *SearchInfo.EndPosition);
}

bool TACRBTreeIndex::FindRecord(std::int32_t SessionID, bool First, bool Forward,
                                const TACRScanSearchCondition* StartCondition,
                                const TACRScanSearchCondition* EndCondition, const std::uint8_t* RecordBuffer,
                                TACRRecordID& RecordID, void* SearchInfo) {
    if (!SearchInfo) throw EACRException(20077, ErrorLPointerIsNil);
    auto& info = *static_cast<TACRBTreeSearchInfo*>(SearchInfo);
    // A search info serves one scan: asking for the first record again needs a new one.
    if (First && info.Started) throw EACRException(20078, ErrorAIndexErrorInvalidParams);
    bool found = true;
    // The starting position and the end of the range are worked out before the first record is
    // found. Later calls go on from the position kept in the search info.
    if (First || !info.Started) {
        found = GetCurrentPosition(SessionID, First, Forward, StartCondition, RecordBuffer, RecordID, info);
        if (found && !info.Started && !GetEndPosition(SessionID, Forward, StartCondition, EndCondition, info))
            found = false;
    }
    // A first call already stands on its record. Every other call moves one entry on.
    if (found && !First) found = GetPosition(SessionID, false, Forward, *info.Position);
    if (found && info.EndPosition) {
        // The end position itself belongs to the range, so equality still counts as found.
        const std::int32_t order = info.Position->Compare(*info.EndPosition);
        found = Forward ? order <= 0 : order >= 0;
    }
    // On failure RecordID keeps the caller's value and an unstarted search stays unstarted, so the
    // next call works out its positions anew.
    if (found) {
        RecordID = GetRecordID(SessionID, *info.Position);
        if (!info.Started) {
            info.Direction = Forward;
            info.Started = true;
        }
    }
    return found;
}

std::int32_t TACRBTreeIndex::CompareRecordBuffersByIndex(const std::uint8_t* Buffer1, const std::uint8_t* Buffer2,
                                                         std::int32_t ColumnCount) {
    TACRBTreeKeyBuffer key1(KeyRef), key2(KeyRef);
    KeyRef.MakeKeyFromRecordBuffer(Buffer1, key1.get());
    KeyRef.MakeKeyFromRecordBuffer(Buffer2, key2.get());
    // Both keys are built in full, and only the comparison is cut to the given number of columns.
    // A count of 0 compares them all, as CanUpdateRecord does.
    CompareCountScope scope(KeyRef, ColumnCount);
    return KeyRef.CompareKeys(key1.get(), key2.get());
}

std::int32_t TACRBTreeIndex::CompareConditions(const TACRScanSearchCondition& Condition1,
                                               const TACRScanSearchCondition&) {
    // The second condition plays no part. A "greater" condition is a lower bound and sorts first,
    // a "lower" one is an upper bound and sorts last, and anything else gives 0.
    switch (Condition1.Condition) {
        case scGreater:
        case scGreaterEqual: return -1;
        case scLower:
        case scLowerEqual: return 1;
        default: return 0;
    }
}

std::int64_t TACRBTreeIndex::GetApproxRangeRecordCount(std::int32_t SessionID, std::int64_t RecordCount,
                                                       const TACRScanSearchCondition& Condition1,
                                                       const TACRScanSearchCondition& Condition2) {
    if (GetRootPageNo() == -1) return 0;
    // A result of 0 falls on the other side: with a condition that is neither "greater" nor
    // "lower" in first place, the second one is used as the lower bound.
    const bool firstIsLower = CompareConditions(Condition1, Condition2) < 0;
    const TACRScanSearchCondition& lower = firstIsLower ? Condition1 : Condition2;
    TACRScanSearchCondition upper;
    // Works on a copy, because the column count is changed below and the caller's condition must
    // stay as it is.
    upper.Assign(firstIsLower ? Condition2 : Condition1);
    // Both searches compare as many columns as the lower bound names.
    upper.KeyFieldCount = lower.KeyFieldCount;
    TACRKeyPath path;
    if (!FindByScanCondition(SessionID, true, lower, path)) return 0;
    // The place of an entry is used as a fraction of the whole index. A range from 0.20 to 0.35
    // over 1000 records gives 150. If both searches land on the same entry the difference is 0,
    // and so is the estimate.
    const double start = path.GetApproxRecNoInPercents();
    if (!FindByScanCondition(SessionID, false, upper, path)) return 0;
    const double end = path.GetApproxRecNoInPercents();
    const double estimate = std::nearbyint((end - start) * static_cast<double>(RecordCount));
    // Written as a negation so that a NaN, for which every comparison is false, also ends up as 0
    // together with negative results.
    if (!(estimate > 0)) return 0;
    // Converting a double beyond the 64-bit range is undefined, so the value is capped before the
    // cast and then limited to the number of records.
    return std::min<std::int64_t>(static_cast<std::int64_t>(std::min(estimate, 9.2e18)), RecordCount);
}

// ---- Keeping the tree in step with the records ----------------------------------------------

bool TACRBTreeIndex::NeighbourHoldsKey(std::int32_t SessionID, const TACRBTreePage& Leaf, bool Right,
                                       const std::uint8_t* Key) {
    // Keeps the page that from points to while the walk goes on. The starting leaf belongs to the
    // caller and is not released here.
    TACRBTreePageHolder current;
    const TACRBTreePage* from = &Leaf;
    for (std::int64_t steps = 0;; ++steps) {
        if ((Right ? from->GetRightPageNo() : from->GetLeftPageNo()) == -1) return false;
        if (steps > GetWalkLimit()) RaiseBTreeIntegrityError(Right ? 20034 : 20033, from->GetPageNo(), -1);
        TACRBTreePageHolder next = GetNeighbour(SessionID, *from, Right, Right ? 20070 : 20071);
        const std::int32_t count = next->GetEntryCount();
        // The entry nearest to the starting leaf decides: the first one of a right neighbour, the
        // last one of a left neighbour. Empty leaves are passed over.
        if (count > 0) {
            const bool equal = KeyRef.CompareKeys(Key, next->GetPKey(Right ? 0 : count - 1)) == 0;
            // Released only after the comparison, since the neighbour's key is read directly from
            // its page.
            next.Release();
            current.Release();
            return equal;
        }
        current.Release();
        current = std::move(next);
        // The page from used to name has just been released, so it must point to the new one
        // before the loop reads its link.
        from = current.get();
    }
}

bool TACRBTreeIndex::FindInsertPlace(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                                     std::int32_t& LeafPageNo, std::int32_t& At) {
    // Finds the leaf and entry number where the key would go, and tells whether an equal key is
    // already there. The path receives the inner nodes only; the leaf comes back separately in
    // LeafPageNo and At.
    Path.Clear();
    TACRBTreePageHolder page = GetIndexPage(SessionID, GetRootPageNo());
    while (!page->GetIsLeaf()) {
        // The child an insert takes (TACRBTreeNodeController::InsertLeafEntry): the last one
        // whose separator is not above the key. A path of more levels than a tree can have
        // (a loop in a damaged file) ends in AddItem's error.
        const std::int32_t count = page->GetEntryCount();
        if (count == 0) RaiseBTreeIntegrityError(20028, page->GetPageNo(), 0);
        TACRKeyPathPosition position;
        std::int32_t p = page->NodeController.GetKeyPosition(Key, 1, position, kstAny);
        // With separators 10, 20 and 30 and key 25, the search stops before 30 at position 2, so
        // the child of entry 1 is taken. A key below 10 would give -1, which the clamp turns into
        // 0.
        if (position == kppBeforeKey) --p;
        p = std::clamp(p, 0, count - 1);
        Path.AddItem(page->GetPageNo(), p, count);
        // The child is fetched before the parent is released, because its page number is read from
        // the parent.
        TACRBTreePageHolder child = GetIndexPage(SessionID, page->GetChildPageNo(p));
        page.Release();
        page = std::move(child);
    }
    TACRKeyPathPosition position;
    At = page->LeafController.GetKeyPosition(Key, 0, position, kstAny);
    LeafPageNo = page->GetPageNo();
    // Every key left of this leaf is at most Key and every key right of it at least Key
    // (the separators passed bound them so): an equal key can only stand on this leaf, or
    // next to the place across a leaf boundary.
    bool found = position == kppOnKey;
    // On an empty leaf this test and the next both apply, so both sides are looked at.
    if (!found && At == 0) found = NeighbourHoldsKey(SessionID, *page, false, Key);
    if (!found && At == page->GetEntryCount()) found = NeighbourHoldsKey(SessionID, *page, true, Key);
    page.Release();
    return found;
}

bool TACRBTreeIndex::IsAboveRightEnd(std::int32_t SessionID, std::uint64_t Token, std::uint64_t CancelStamp,
                                     const std::uint8_t* Key) const {
    // True if the key is greater than the last key of the tree, as remembered by the latest insert
    // into the rightmost leaf. Such a key can have no duplicate and belongs at the very end, so no
    // descent is needed. The session, root, lock token, cancel stamp and change counter must all
    // still match.
    const TRightEnd& end = rightEnd_;
    return end.Valid && end.Under.Holds(SessionID, GetRootPageNo(), Token, CancelStamp) &&
           end.Changes == treeChanges_ && end.LastKey.size() == static_cast<std::size_t>(KeyRef.KeySize) &&
           KeyRef.CompareKeys(Key, end.LastKey.data()) > 0;
}

bool TACRBTreeIndex::CanInsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer) {
    insertPlace_.Valid = false;
    // Without a uniqueness rule nothing can be refused. No place is remembered then, so the insert
    // that follows goes down from the root.
    if (GetRootPageNo() == -1 || !(IndexDef->Unique || IndexDef->Primary)) return true;
    CompareCountScope all(KeyRef, 0);
    TACRBTreeKeyBuffer key(KeyRef);
    KeyRef.MakeKeyFromRecordBuffer(RecordBuffer, key.get());
    // Taken before the search: while it stands, what the search saw is what the insert finds.
    const std::uint64_t token = IndexManager->GetWriteLockToken(SessionID);
    const std::uint64_t cancels = IndexManager->GetIndexPageManager().GetCancelStamp();
    TInsertPlace& place = insertPlace_;
    // Tried first because it spares keys that arrive in rising order the whole search.
    place.AtEnd = IsAboveRightEnd(SessionID, token, cancels, key.get());
    if (place.AtEnd) {
        place.LeafPageNo = rightEnd_.LeafPageNo;
    } else if (FindInsertPlace(SessionID, key.get(), place.Path, place.LeafPageNo, place.At)) {
        // A duplicate leaves the place invalid, so an insert made in spite of the refusal cannot
        // use it.
        return false;
    }
    // With a token of 0 the check still gives its answer, but its place is not kept and the insert
    // searches again.
    if (token != 0) {
        place.Under = {SessionID, GetRootPageNo(), token, cancels};
        // The key is kept so the insert can recognise it: a place found for one key must not be
        // used for another.
        place.Key.assign(key.get(), key.get() + KeyRef.KeySize);
        place.Valid = true;
    }
    return true;
}

bool TACRBTreeIndex::InsertAtCheckedPlace(std::int32_t SessionID, const std::uint8_t* Key,
                                          const std::uint8_t* Reference) {
    TInsertPlace& place = insertPlace_;
    if (!place.Valid) return false;
    // A place is good for one attempt. It is cleared before any test, so neither a mismatch nor an
    // exception can leave it for a later insert.
    place.Valid = false;
    // The size is compared first, so that memcmp never reads past the shorter key.
    if (place.Key.size() != static_cast<std::size_t>(KeyRef.KeySize) ||
        std::memcmp(place.Key.data(), Key, place.Key.size()) != 0 ||
        !place.Under.Holds(SessionID, GetRootPageNo(), IndexManager->GetWriteLockToken(SessionID),
                           IndexManager->GetIndexPageManager().GetCancelStamp()))
        return false;
    TACRBTreePageHolder leaf = GetIndexPage(SessionID, place.LeafPageNo);
    TACRBTreeLeafController& entries = leaf->LeafController;
    const std::int32_t count = leaf->GetEntryCount();
    // At the right end the position is the leaf's present entry count, read now rather than at the
    // time of the check.
    const std::int32_t at = place.AtEnd ? count : place.At;
    // The leaf still takes the key there in order; anything else sends the insert down
    // from the root. A place at the right end must still be above the last key of the
    // rightmost leaf.
    const bool inOrder =
        place.AtEnd ? count > 0 && leaf->GetRightPageNo() == -1 && entries.CompareKeys(Key, count - 1) > 0
                    : at >= 0 && at <= count && (at == 0 || entries.CompareKeys(Key, at - 1) >= 0) &&
                          (at == count || entries.CompareKeys(Key, at) <= 0);
    if (!leaf->GetIsLeaf() || !inOrder) {
        leaf.Release();
        return false;
    }
    // The path down to the leaf, for a split: the check's own, or the one the right end kept
    // (the inner nodes have not changed since it was walked).
    TACRKeyPath& path = place.AtEnd ? rightEnd_.Path : place.Path;
    entries.InsertEntry(Key, Reference, at);
    if (entries.IsOverflow()) {
        // A split changes the leaves, so the right end is not recorded. The old record carries an
        // earlier change count and will be refused by IsAboveRightEnd.
        entries.Split(SessionID, path);
    } else if (leaf->GetRightPageNo() == -1) {
        // The leaf is still the rightmost one: the next check of a greater key needs no descent.
        TRightEnd& end = rightEnd_;
        // For an insert at the end the path in rightEnd_ is the one just used, so it is already
        // right.
        if (!place.AtEnd) end.Path.Assign(place.Path);
        end.Under = place.Under;
        // InsertEntry raised the counter before calling, so this value stands until the next
        // change to the tree.
        end.Changes = treeChanges_;
        end.LeafPageNo = leaf->GetPageNo();
        end.LastKey.resize(static_cast<std::size_t>(KeyRef.KeySize));
        // count was read before the insert, so it is now the number of the last entry: a leaf that
        // had 7 entries, 0 to 6, has its new last key at 7.
        std::memcpy(end.LastKey.data(), leaf->GetPKey(count), end.LastKey.size());
        end.Valid = true;
    }
    leaf.Release();
    return true;
}

bool TACRBTreeIndex::CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                                     const std::uint8_t* NewRecordBuffer) {
    // A record whose key stays the same would be found as its own duplicate, so only a changed key
    // is checked.
    if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, 0) != 0)
        return CanInsertRecord(SessionID, NewRecordBuffer);
    return true;
}

void TACRBTreeIndex::InsertEntry(std::int32_t SessionID, const std::uint8_t* Key, const TACRRecordID& RecordID) {
    std::uint8_t reference[sizeof(TACRRecordID)];
    std::memcpy(reference, &RecordID, sizeof reference);
    // A changed tree makes every cached position stale (the checked place included, which
    // is therefore taken first).
    leafReferences_.PageNo = -1;
    // Done before the insert, so no session keeps an old path even if the insert fails halfway.
    KeyPathCache.Clear(-1);
    ++treeChanges_;
    if (InsertAtCheckedPlace(SessionID, Key, reference)) return;
    ClearIndexCache(-1);
    // The first entry of an index without a tree creates the root. Otherwise the insert starts
    // from the existing one with an empty path.
    TACRBTreePageHolder root = GetRootPageNo() == -1 ? CreateRoot(SessionID) : GetIndexPage(SessionID, GetRootPageNo());
    TACRKeyPath path;
    root->InsertLeafEntry(SessionID, Key, path, reference);
    root.Release();
}

bool TACRBTreeIndex::DeleteEntry(std::int32_t SessionID, const std::uint8_t* Key, const TACRRecordID& RecordID) {
    // Without a tree there is no entry, and the callers turn this result into an error.
    if (GetRootPageNo() == -1) return false;
    // Also drops the checked insert place, since a delete may move entries or remove the leaf it
    // names.
    ClearIndexCache(-1);
    ++treeChanges_;
    // Clears the list first, so that only pages taken out by this delete are released at the end.
    removedPages_.clear();
    std::uint8_t reference[sizeof(TACRRecordID)];
    std::memcpy(reference, &RecordID, sizeof reference);
    TACRKeyPath path;
    bool found = false;
    try {
        TACRBTreePageHolder root = GetIndexPage(SessionID, GetRootPageNo());
        found = root->DeleteLeafEntry(SessionID, Key, reference, path);
        // Let go before ReleaseRemovedPages runs, so the root is not held while pages are given
        // back.
        root.Release();
    } catch (...) {
        // Pages already taken out of the tree stay released, also when a later step failed.
        ReleaseRemovedPages(SessionID);
        throw;
    }
    ReleaseRemovedPages(SessionID);
    return found;
}

void TACRBTreeIndex::InsertRecord(TACRCursor& Cursor) {
    TACRBTreeKeyBuffer key(KeyRef);
    // The key comes from the cursor's current buffer and the reference from its current record ID,
    // so both must describe the same record when this is called.
    KeyRef.MakeKeyFromRecordBuffer(Cursor.CurrentRecordBuffer, key.get());
    InsertEntry(SessionOf(Cursor), key.get(), Cursor.CurrentRecordId);
}

void TACRBTreeIndex::DeleteRecord(TACRCursor& Cursor) {
    TACRBTreeKeyBuffer key(KeyRef);
    // The buffer must still hold the values the entry was made from. With other values the key is
    // different, the entry is not found and the error below is raised.
    KeyRef.MakeKeyFromRecordBuffer(Cursor.CurrentRecordBuffer, key.get());
    if (!DeleteEntry(SessionOf(Cursor), key.get(), Cursor.CurrentRecordId))
        throw EACRException(20027, ErrorAIndexErrorCannotDelete);
}

void TACRBTreeIndex::UpdateRecord(TACRCursor& Cursor, const std::uint8_t* OldRecordBuffer) {
    TACRBTreeKeyBuffer oldKey(KeyRef), newKey(KeyRef);
    KeyRef.MakeKeyFromRecordBuffer(OldRecordBuffer, oldKey.get());
    KeyRef.MakeKeyFromRecordBuffer(Cursor.CurrentRecordBuffer, newKey.get());
    {
        // All key parts are compared, so a change in any indexed column counts. If none has
        // changed, the entry can stay, since the record ID is the same as well.
        CompareCountScope all(KeyRef, 0);
        if (KeyRef.CompareKeys(oldKey.get(), newKey.get()) == 0) return;
    }
    const std::int32_t sessionID = SessionOf(Cursor);
    // The old entry goes first. The delete also clears the place remembered by CanUpdateRecord, so
    // the insert after it always goes down from the root.
    if (!DeleteEntry(sessionID, oldKey.get(), Cursor.CurrentRecordId))
        throw EACRException(20027, ErrorAIndexErrorCannotDelete);
    InsertEntry(sessionID, newKey.get(), Cursor.CurrentRecordId);
}
