// The leaf and inner-node operations of the B+-tree: searches that descend from a node,
// inserts that split upwards, deletes that merge upwards with the separator repair, freeing
// and checking a subtree. Inner nodes search from entry 1: the key of entry 0 never decides.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ACRBTree.h"
#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Counts the levels of a descent that carries no key path (first and last keys), so that a
// child link pointing back up ends in an error instead of endless recursion.
class DescentGuard {
public:
    // The count lives in the index and is shared by nested descents. It is taken back before the
    // error is raised, because the destructor does not run for an object whose constructor throws.
    explicit DescentGuard(TACRBTreePage& page) : depth_(page.Index->DescentDepth) {
        if (++depth_ > BTreeMaxLevels) {
            --depth_;
            RaiseBTreeIntegrityError(20032, page.GetPageNo(), 0);
        }
    }
    // Runs on return and on an exception alike, so a failed descent leaves the shared count as it
    // found it. A copied guard would lower it twice, hence the deleted copies.
    ~DescentGuard() { --depth_; }
    DescentGuard(const DescentGuard&) = delete;
    DescentGuard& operator=(const DescentGuard&) = delete;

private:
    std::int32_t& depth_;
};

// What a whole-tree check carries from node to node.
struct CheckState {
    // Stays -1 until the walk reaches its first leaf; that leaf's depth then binds the others.
    std::int32_t LeafDepth = -1;
    std::int64_t Visits = 0;
    // Upper bound for Visits, which also ends a walk through damaged links that never repeats a
    // page on one path.
    std::int64_t VisitLimit = 0;
    // Per depth: the last page seen and the right link it announced.
    std::vector<std::int32_t> LastPage;
    // Has the same size and index as LastPage; -1 means that the last page seen announced no right
    // neighbour.
    std::vector<std::int32_t> ExpectedNext;
};

// The smallest and largest key of a subtree, when it holds any.
struct SubtreeBounds {
    // Min and Max have contents only when this is true.
    bool NonEmpty = false;
    std::vector<std::uint8_t> Min, Max;
};

// Checks a node before its children and returns the subtree's key bounds, which the parent
// compares with its separators. The path holds the ancestors of the node in hand and serves to
// detect cycles. The parent page and entry only say where a broken link is reported; the root
// comes with entry -1.
SubtreeBounds CheckSubtree(std::int32_t SessionID, TACRBTreePage& page, TACRKeyPath& path, std::int32_t depth,
                           CheckState& state, std::int32_t parentPageNo, std::int32_t parentEntryNo) {
    const std::int32_t pageNo = page.GetPageNo();
    if (++state.Visits > state.VisitLimit) RaiseBTreeIntegrityError(20032, pageNo, parentEntryNo);
    // A level reached for the first time starts with -1, so its leftmost page must have no left
    // neighbour.
    if (static_cast<std::int32_t>(state.LastPage.size()) <= depth) {
        state.LastPage.resize(static_cast<std::size_t>(depth) + 1, -1);
        state.ExpectedNext.resize(static_cast<std::size_t>(depth) + 1, -1);
    }
    // The level's links must follow the order of the walk, across parents too.
    const auto d = static_cast<std::size_t>(depth);
    // If a level was walked as page 5 and then page 9, page 9 must name 5 on its left, and the
    // next test requires that 5 named 9 on its right.
    if (page.GetLeftPageNo() != state.LastPage[d]) RaiseBTreeIntegrityError(20033, parentPageNo, parentEntryNo);
    if (state.LastPage[d] != -1 && state.ExpectedNext[d] != pageNo) RaiseBTreeIntegrityError(20034, parentPageNo, parentEntryNo);
    state.LastPage[d] = pageNo;
    state.ExpectedNext[d] = page.GetRightPageNo();

    const TACRBTreeKeyRef& keyRef = *page.KeyRef;
    const std::int32_t count = page.GetEntryCount();
    const auto keySize = static_cast<std::size_t>(keyRef.KeySize);
    SubtreeBounds bounds;
    if (page.GetIsLeaf()) {
        if (state.LeafDepth == -1) state.LeafDepth = depth;
        if (state.LeafDepth != depth) RaiseBTreeIntegrityError(20028, pageNo, -1);
        // An empty leaf passes only as the root or when it has no neighbours on its level.
        if (count == 0 && !page.GetIsRoot() && (page.GetLeftPageNo() != -1 || page.GetRightPageNo() != -1))
            RaiseBTreeIntegrityError(20028, pageNo, 0);
        // Only a descending pair fails, so equal keys may stand side by side.
        for (std::int32_t i = 0; i + 1 < count; ++i)
            if (keyRef.CompareKeys(page.GetPKey(i), page.GetPKey(i + 1)) > 0) RaiseBTreeIntegrityError(20028, pageNo, i);
        if (count > 0) {
            bounds.NonEmpty = true;
            // The bounds are copies, since the caller releases this page before it compares them
            // with its separators.
            bounds.Min.assign(page.GetPKey(0), page.GetPKey(0) + keySize);
            bounds.Max.assign(page.GetPKey(count - 1), page.GetPKey(count - 1) + keySize);
        }
        return bounds;
    }
    if (count == 0) RaiseBTreeIntegrityError(20028, pageNo, 0);
    // Once a leaf has fixed the depth, an inner node at that depth or deeper is an error, found
    // before its children are loaded.
    if (state.LeafDepth != -1 && depth >= state.LeafDepth) RaiseBTreeIntegrityError(20028, pageNo, -1);
    std::vector<std::uint8_t> previousMax;
    bool previousNonEmpty = false;
    for (std::int32_t i = 0; i < count; ++i) {
        // This node's own item is removed after each child, so finding its number here means that
        // an ancestor has the same number: a child link leads back up.
        if (path.PageExists(pageNo)) RaiseBTreeIntegrityError(20032, pageNo, i);
        path.AddItem(pageNo, i, count);
        TACRBTreePageHolder child = page.Index->GetIndexPage(SessionID, page.GetChildPageNo(i));
        // Compares the child's links with the neighbouring entries of this node. The per-level
        // test in the recursive call covers neighbours under different parents, which this one
        // cannot see.
        if (i > 0 && child->GetLeftPageNo() != page.GetChildPageNo(i - 1)) RaiseBTreeIntegrityError(20033, pageNo, i);
        if (i < count - 1 && child->GetRightPageNo() != page.GetChildPageNo(i + 1)) RaiseBTreeIntegrityError(20034, pageNo, i);
        SubtreeBounds below = CheckSubtree(SessionID, *child, path, depth + 1, state, pageNo, i);
        child.Release();
        path.DeleteLastItem();
        // A separator may equal the largest key on its left and the smallest on its right, so
        // duplicates can span children. With separator 20, a left subtree ending in 20 passes and
        // one ending in 21 raises 20030. Entry 0 is left out because its key bounds nothing.
        if (i > 0) {
            const std::uint8_t* separator = page.GetPKey(i);
            if (i + 1 < count && keyRef.CompareKeys(separator, page.GetPKey(i + 1)) > 0) RaiseBTreeIntegrityError(20029, pageNo, i);
            if (previousNonEmpty && keyRef.CompareKeys(previousMax.data(), separator) > 0)
                RaiseBTreeIntegrityError(20030, pageNo, i);
            if (below.NonEmpty && keyRef.CompareKeys(below.Min.data(), separator) < 0) RaiseBTreeIntegrityError(20031, pageNo, i);
        }
        // An empty subtree changes no bounds, so the next separator is still compared with the
        // last non-empty subtree before it.
        if (below.NonEmpty) {
            if (!bounds.NonEmpty) bounds.Min = below.Min;
            bounds.NonEmpty = true;
            bounds.Max = below.Max;
            previousMax = below.Max;
            previousNonEmpty = true;
        }
    }
    return bounds;
}

// Runs the walk with fresh state from depth 0. A path that already contained an inner root's page
// number would be taken for a cycle.
void CheckTree(std::int32_t SessionID, TACRBTreePage& root, TACRKeyPath& path) {
    CheckState state;
    // At least one visit is allowed, so that the root itself can be checked.
    state.VisitLimit = std::max<std::int64_t>(root.Index->GetWalkLimit(), 1);
    CheckSubtree(SessionID, root, path, 0, state, root.GetPageNo(), -1);
    // After the walk, the last page of each level must have no right neighbour; a link that is
    // left over points to a page the parents never reached.
    for (std::size_t d = 0; d < state.ExpectedNext.size(); ++d)
        if (state.ExpectedNext[d] != -1) RaiseBTreeIntegrityError(20034, state.LastPage[d], -1);
}

// Removes the children before the page itself, because their numbers are read from its entries.
// The depth limit ends the recursion if a child link leads back up.
void FreeSubtree(std::int32_t SessionID, TACRBTreePage& page, std::int32_t depth) {
    if (depth >= BTreeMaxLevels) RaiseBTreeIntegrityError(20032, page.GetPageNo(), -1);
    if (!page.GetIsLeaf()) {
        for (std::int32_t i = 0; i < page.GetEntryCount(); ++i) {
            TACRBTreePageHolder child = page.Index->GetIndexPage(SessionID, page.GetChildPageNo(i));
            FreeSubtree(SessionID, *child, depth + 1);
            child.Release();
        }
    }
    page.Index->RemoveIndexPage(SessionID, page.GetPageNo());
}

}  // namespace

// ---- Leaves ---------------------------------------------------------------------------------

void TACRBTreeLeafController::InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                                              const std::uint8_t* Reference) {
    TACRKeyPathPosition position;
    // Any place among equal keys keeps the leaf sorted, so the order of duplicates is not defined.
    const std::int32_t at = GetKeyPosition(Key, 0, position, kstAny);
    InsertEntry(Key, Reference, at);
    // The entry goes in first and the split follows, with the path leading to the parents.
    if (IsOverflow()) Split(SessionID, Path);
}

// Returns false with page and path unchanged when the pair is not here; inner nodes rely on this
// to go on to the next child.
bool TACRBTreeLeafController::DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TACRKeyPath& Path) {
    std::int32_t at = 0;
    if (!FindEntryOnPage(Key, Reference, at)) return false;
    DeleteEntry(at);
    // The merge comes last, and nothing is read from the page after it.
    if (CanUnderflow()) TryMerge(SessionID, Path);
    return true;
}

void TACRBTreeLeafController::FreeAllPages(std::int32_t SessionID) { FreeSubtree(SessionID, *Page, 0); }

void TACRBTreeLeafController::CheckIntegrity(std::int32_t SessionID, TACRKeyPath& Path) {
    CheckTree(SessionID, *Page, Path);
}

// Without a key the whole page is scanned for the reference. With a key the scan starts at its
// first duplicate and ends where the key changes: in 10, 20, 20, 30 a search for 20 tests entries
// 1 and 2. At is written only on success.
bool TACRBTreeLeafController::FindEntryOnPage(const std::uint8_t* Key, const std::uint8_t* Reference,
                                              std::int32_t& At) const {
    const std::int32_t count = Page->GetEntryCount();
    if (!Key) {
        for (std::int32_t i = 0; i < count; ++i)
            if (CompareReferences(Reference, i)) {
                At = i;
                return true;
            }
        return false;
    }
    TACRKeyPathPosition position;
    std::int32_t i = GetKeyPosition(Key, 0, position, kstFirst);
    if (position != kppOnKey) return false;
    for (; i < count && CompareKeys(Key, i) == 0; ++i)
        if (CompareReferences(Reference, i)) {
            At = i;
            return true;
        }
    return false;
}

// Adds its path item only on success. A calling inner node removes just its own item after a
// failure, so a leftover item here would shift the path.
bool TACRBTreeLeafController::FindEntry(std::int32_t, const std::uint8_t* Key, const std::uint8_t* Reference,
                                        TACRKeyPath& Path) {
    std::int32_t at = 0;
    if (!FindEntryOnPage(Key, Reference, at)) return false;
    Path.AddItem(Page->GetPageNo(), at, Page->GetEntryCount());
    return true;
}

bool TACRBTreeLeafController::GetFirstPosition(std::int32_t, TACRKeyPath& Path) {
    if (Page->GetEntryCount() == 0) return false;
    Path.AddItem(Page->GetPageNo(), 0, Page->GetEntryCount());
    return true;
}

bool TACRBTreeLeafController::GetLastPosition(std::int32_t, TACRKeyPath& Path) {
    const std::int32_t count = Page->GetEntryCount();
    if (count == 0) return false;
    Path.AddItem(Page->GetPageNo(), count - 1, count);
    return true;
}

bool TACRBTreeLeafController::FindByCondition(std::int32_t, bool FindFirst, const std::uint8_t* Key,
                                              TACRSearchCondition Condition, TACRKeyPath& Path) {
    return FindFirst ? FindFirstByCondition(Key, Condition, Path) : FindLastByCondition(Key, Condition, Path);
}

// Finds the lowest entry that meets the condition. The cases below use the leaf 10, 20, 20, 30 as
// their example. Without a key, or with scNone, entry 0 qualifies.
bool TACRBTreeLeafController::FindFirstByCondition(const std::uint8_t* Key, TACRSearchCondition Condition,
                                                   TACRKeyPath& Path) {
    const std::int32_t count = Page->GetEntryCount();
    if (count == 0) return false;
    TACRKeyPathPosition position = kppUnknown;
    std::int32_t found = -1;
    if (!Key || Condition == scNone) {
        found = 0;
    } else {
        switch (Condition) {
            case scEqual: {
                const std::int32_t p = GetKeyPosition(Key, 0, position, kstFirst);
                if (position == kppOnKey) found = p;
                break;
            }
            // The page is sorted, so if anything lies below the key, entry 0 does. For 20 the
            // first match is 1 and q is 0, a hit; for 10, q is -1 and nothing is found.
            case scLower: {
                const std::int32_t q = GetKeyPosition(Key, 0, position, kstFirst) - 1;
                if (q >= 0) found = 0;
                break;
            }
            // Starts from the last duplicate and steps past it: for 20, p goes from 2 to 3, the
            // entry 30. For 30 it reaches 4, the count, and there is no hit.
            case scGreater: {
                std::int32_t p = GetKeyPosition(Key, 0, position, kstLast);
                if (position == kppOnKey) ++p;
                if (p < count) found = p;
                break;
            }
            // Off the key, the position is that of the next larger entry, so one step back gives
            // the last smaller one. For 15 that is 0, a hit; for 5 it is -1, a miss.
            case scLowerEqual: {
                std::int32_t q = GetKeyPosition(Key, 0, position, kstFirst);
                if (position == kppBeforeKey) --q;
                if (q >= 0) found = 0;
                break;
            }
            case scGreaterEqual: {
                const std::int32_t p = GetKeyPosition(Key, 0, position, kstFirst);
                if (p < count) found = p;
                break;
            }
            default: found = 0;
        }
    }
    if (found < 0) return false;
    Path.AddItem(Page->GetPageNo(), found, count);
    return true;
}

// Mirror image of FindFirstByCondition: finds the highest entry that meets the condition. For the
// two "greater" conditions this is the page's last entry whenever one qualifies at all.
bool TACRBTreeLeafController::FindLastByCondition(const std::uint8_t* Key, TACRSearchCondition Condition,
                                                  TACRKeyPath& Path) {
    const std::int32_t count = Page->GetEntryCount();
    if (count == 0) return false;
    TACRKeyPathPosition position = kppUnknown;
    std::int32_t found = -1;
    if (!Key || Condition == scNone) {
        found = count - 1;
    } else {
        switch (Condition) {
            case scEqual: {
                const std::int32_t p = GetKeyPosition(Key, 0, position, kstLast);
                if (position == kppOnKey) found = p;
                break;
            }
            // Must start from the first duplicate: in 10, 20, 20, 30 the last entry below 20 is 0,
            // while stepping back from the second 20 would land on the other one.
            case scLower: {
                const std::int32_t q = GetKeyPosition(Key, 0, position, kstFirst) - 1;
                if (q >= 0) found = q;
                break;
            }
            case scGreater: {
                std::int32_t p = GetKeyPosition(Key, 0, position, kstLast);
                if (position == kppOnKey) ++p;
                if (p < count) found = count - 1;
                break;
            }
            // Takes the last duplicate when the key is present, entry 2 for 20 in the same leaf.
            // For 25 the position is 3, before 30, and one step back also gives 2.
            case scLowerEqual: {
                std::int32_t q = GetKeyPosition(Key, 0, position, kstLast);
                if (position == kppBeforeKey) --q;
                if (q >= 0) found = q;
                break;
            }
            // Any duplicate will do here, as p only shows whether a qualifying entry exists.
            case scGreaterEqual: {
                const std::int32_t p = GetKeyPosition(Key, 0, position, kstAny);
                if (p < count) found = count - 1;
                break;
            }
            default: found = count - 1;
        }
    }
    if (found < 0) return false;
    Path.AddItem(Page->GetPageNo(), found, count);
    return true;
}

// Key must have room for KeySize bytes; it stays untouched when the leaf is empty.
bool TACRBTreeLeafController::GetFirstKey(std::int32_t, std::uint8_t* Key) {
    if (Page->GetEntryCount() == 0) return false;
    std::memcpy(Key, Page->GetPKey(0), static_cast<std::size_t>(Page->KeyRef->KeySize));
    return true;
}

bool TACRBTreeLeafController::GetLastKey(std::int32_t, std::uint8_t* Key) {
    const std::int32_t count = Page->GetEntryCount();
    if (count == 0) return false;
    std::memcpy(Key, Page->GetPKey(count - 1), static_cast<std::size_t>(Page->KeyRef->KeySize));
    return true;
}

// ---- Inner nodes ----------------------------------------------------------------------------

void TACRBTreeNodeController::GetChildPagesToCheck(const std::uint8_t* Key, TACRSearchCondition Condition,
                                                   std::int32_t& First, std::int32_t& Last) const {
    // Yields the inclusive range of children that can hold a match. Since a separator may equal
    // keys on both sides, equality often widens the range by one child. The cases below use four
    // children with separators 20, 20 and 40 at entries 1 to 3.
    const std::int32_t count = Page->GetEntryCount();
    First = 0;
    Last = count - 1;
    if (!Key || Condition == scNone) return;
    TACRKeyPathPosition position;
    switch (Condition) {
        // For 20 the first match is 1, but child 0 may end in 20, so the range is 0 to 2. For 30
        // the search stops before entry 3, and only child 2 can hold it.
        case scEqual: {
            const std::int32_t p = GetKeyPosition(Key, 1, position, kstFirst);
            if (position == kppOnKey) {
                First = std::max(p - 1, 0);
                Last = GetKeyPosition(Key, 1, position, kstLast);
            } else {
                First = Last = p - 1;
            }
            break;
        }
        // Everything from the first separator not below the key onwards is too large: for 20, Last
        // is 0.
        case scLower: Last = GetKeyPosition(Key, 1, position, kstFirst) - 1; break;
        // For 20 the last equal separator is 2, and children 0 and 1 hold at most 20, so First is
        // 2. For 30 it is 3 - 1, also 2.
        case scGreater: {
            const std::int32_t p = GetKeyPosition(Key, 1, position, kstLast);
            First = position == kppBeforeKey ? p - 1 : p;
            break;
        }
        // Child 2 starts at 20 or above and may contain 20, so an equal separator keeps its own
        // child in the range.
        case scLowerEqual: {
            const std::int32_t p = GetKeyPosition(Key, 1, position, kstLast);
            Last = position == kppBeforeKey ? p - 1 : p;
            break;
        }
        // Steps one child to the left even on an equal separator, since child 0 may end in 20.
        case scGreaterEqual: First = GetKeyPosition(Key, 1, position, kstFirst) - 1; break;
        default: break;
    }
    // The inner max keeps the upper limit of clamp at 0 or more; clamp requires that it is not
    // below the lower limit.
    First = std::clamp(First, 0, std::max(count - 1, 0));
    Last = std::clamp(Last, 0, std::max(count - 1, 0));
}

void TACRBTreeNodeController::InsertLeafEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                                              const std::uint8_t* Reference) {
    TACRKeyPathPosition position;
    std::int32_t p = GetKeyPosition(Key, 1, position, kstAny);
    // Off a separator, the child belongs to the entry before the position: with separators 20 and
    // 40 at entries 1 and 2, key 30 gives 2 and goes to child 1. On an equal separator the child
    // to its right is taken.
    if (position == kppBeforeKey) --p;
    p = std::clamp(p, 0, Page->GetEntryCount() - 1);
    // The item is added before the descent, so that a split below can find this node and the entry
    // of the child that was split.
    Path.AddItem(Page->GetPageNo(), p, Page->GetEntryCount());
    TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(p));
    child->InsertLeafEntry(SessionID, Key, Path, Reference);
    child.Release();
}

// Tries each child that may hold the key until one deletes the pair, as duplicates can span
// several children. Without a key, all children are tried in turn.
bool TACRBTreeNodeController::DeleteLeafEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                              const std::uint8_t* Reference, TACRKeyPath& Path) {
    std::int32_t first = 0, last = 0;
    GetChildPagesToCheck(Key, scEqual, first, last);
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t pageNo = Page->GetPageNo();
    for (std::int32_t i = first; i <= last; ++i) {
        Path.AddItem(pageNo, i, count);
        TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(i));
        const bool found = child->DeleteLeafEntry(SessionID, Key, Reference, Path);
        child.Release();
        // A merge below may have changed or released this node: nothing more is read from it.
        if (found) return true;
        // The failed child has left the path as it got it, so the last item is this node's own.
        Path.DeleteLastItem();
    }
    return false;
}

void TACRBTreeNodeController::FreeAllPages(std::int32_t SessionID) { FreeSubtree(SessionID, *Page, 0); }

void TACRBTreeNodeController::CheckIntegrity(std::int32_t SessionID, TACRKeyPath& Path) {
    CheckTree(SessionID, *Page, Path);
}

// On success the path holds one item per level from this node down to the leaf entry; on failure
// it is as it was before the call.
bool TACRBTreeNodeController::FindEntry(std::int32_t SessionID, const std::uint8_t* Key,
                                        const std::uint8_t* Reference, TACRKeyPath& Path) {
    std::int32_t first = 0, last = 0;
    GetChildPagesToCheck(Key, scEqual, first, last);
    const std::int32_t count = Page->GetEntryCount();
    for (std::int32_t i = first; i <= last; ++i) {
        Path.AddItem(Page->GetPageNo(), i, count);
        TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(i));
        const bool found = child->FindEntry(SessionID, Key, Reference, Path);
        child.Release();
        if (found) return true;
        Path.DeleteLastItem();
    }
    return false;
}

// Follows only child 0 and tries no sibling. Unlike in FindEntry, the items added on the way stay
// in the path when the leaf turns out to be empty.
bool TACRBTreeNodeController::GetFirstPosition(std::int32_t SessionID, TACRKeyPath& Path) {
    Path.AddItem(Page->GetPageNo(), 0, Page->GetEntryCount());
    TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(0));
    const bool found = child->GetFirstPosition(SessionID, Path);
    child.Release();
    return found;
}

bool TACRBTreeNodeController::GetLastPosition(std::int32_t SessionID, TACRKeyPath& Path) {
    const std::int32_t count = Page->GetEntryCount();
    Path.AddItem(Page->GetPageNo(), count - 1, count);
    TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(count - 1));
    const bool found = child->GetLastPosition(SessionID, Path);
    child.Release();
    return found;
}

// Walks the candidate children from the left for the first match and from the right for the last,
// so the first hit is the answer. A candidate may still hold no match: for an equal key, the child
// left of the separator often ends below it.
bool TACRBTreeNodeController::FindByCondition(std::int32_t SessionID, bool FindFirst, const std::uint8_t* Key,
                                              TACRSearchCondition Condition, TACRKeyPath& Path) {
    std::int32_t first = 0, last = 0;
    GetChildPagesToCheck(Key, Condition, first, last);
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t step = FindFirst ? 1 : -1;
    // One step beyond the range in the walking direction; with children 0 to 2, the backward walk
    // ends at -1.
    const std::int32_t end = FindFirst ? last + 1 : first - 1;
    for (std::int32_t i = FindFirst ? first : last; i != end; i += step) {
        Path.AddItem(Page->GetPageNo(), i, count);
        TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(i));
        const bool found = child->FindByCondition(SessionID, FindFirst, Key, Condition, Path);
        child.Release();
        if (found) return true;
        Path.DeleteLastItem();
    }
    return false;
}

// Reads the key from the leftmost leaf, because the key stored in entry 0 of an inner node is not
// kept as a bound. The guard counts one level per nested call.
bool TACRBTreeNodeController::GetFirstKey(std::int32_t SessionID, std::uint8_t* Key) {
    DescentGuard guard(*Page);
    TACRBTreePageHolder child = Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(0));
    const bool found = child->GetFirstKey(SessionID, Key);
    child.Release();
    return found;
}

bool TACRBTreeNodeController::GetLastKey(std::int32_t SessionID, std::uint8_t* Key) {
    DescentGuard guard(*Page);
    TACRBTreePageHolder child =
        Page->Index->GetIndexPage(SessionID, Page->GetChildPageNo(Page->GetEntryCount() - 1));
    const bool found = child->GetLastKey(SessionID, Key);
    child.Release();
    return found;
}

// Adds a child directly to the right of the one the path went through. Path.Level must select this
// node's item in the path.
void TACRBTreeNodeController::InsertNodeEntry(std::int32_t SessionID, const std::uint8_t* Key, TACRKeyPath& Path,
                                              std::int32_t Reference) {
    if (Path.Level < 0 || Path.Level >= Path.ItemCount) RaiseBTreeIntegrityError(20028, Page->GetPageNo(), -1);
    const std::int32_t count = Page->GetEntryCount();
    // The place comes from the path and not from a key search, which could pick the wrong one of
    // several equal separators. With path entry 1 of 4 the new entry becomes 2; an empty node
    // takes it at 0.
    const std::int32_t at = count > 0 ? std::clamp(Path.Items[Path.Level].EntryNo + 1, 0, count) : 0;
    std::uint8_t reference[4];
    std::memcpy(reference, &Reference, 4);
    InsertEntry(Key, reference, at);
    // A split here needs the path in turn, so an insert can travel up level by level.
    if (IsOverflow()) Split(SessionID, Path);
}

// Removes the entry of a child whose contents have moved to a neighbour. The separators are
// repaired first, because the repair reads keys and positions that DeleteEntry would shift.
void TACRBTreeNodeController::DeleteNodeEntry(std::int32_t SessionID, TACRKeyPath& Path, bool MergedWithLeft) {
    if (Path.Level < 0 || Path.Level >= Path.ItemCount) RaiseBTreeIntegrityError(20028, Page->GetPageNo(), -1);
    const std::int32_t count = Page->GetEntryCount();
    const std::int32_t e = Path.Items[Path.Level].EntryNo;
    if (e < 0 || e >= count) RaiseBTreeIntegrityError(20028, Page->GetPageNo(), e);
    // Separator repair: every separator must still bound the subtrees on both sides once the
    // merged child's entries live under its neighbour.
    if (MergedWithLeft) {
        // The child went into the last page of the subtree before this node's: the nearest
        // ancestor separator to the left of this node must now lie above the moved keys, and
        // key 1 of this node does (it stays a lower bound of what remains here). A node that
        // loses its only entry is taken out of its level itself, and its parent repairs.
        if (e == 0 && count >= 2) {
            for (std::int32_t l = Path.Level - 1; l >= 0; --l) {
                const TACRKeyPathItem& item = Path.Items[l];
                // At entry 0 this subtree is the leftmost one of the ancestor, so the boundary to
                // the left lies higher up.
                if (item.EntryNo <= 0) continue;
                TACRBTreePageHolder ancestor = Page->Index->GetIndexPage(SessionID, item.PageNo);
                if (item.EntryNo < ancestor->GetEntryCount()) ancestor->UpdateKey(item.EntryNo, Page->GetPKey(1));
                ancestor.Release();
                // Only the nearest such separator divides the two neighbouring subtrees; those
                // further up stay as they are.
                break;
            }
        }
    } else if (e < count - 1) {
        // The right sibling takes this entry's place and its lower bound.
        if (e > 0) Page->UpdateKey(e + 1, Page->GetPKey(e));
    } else {
        // The child went into the first page of the next subtree: the separator in front of
        // that subtree must not exceed the smallest moved key, which is now its first key.
        for (std::int32_t l = Path.Level - 1; l >= 0; --l) {
            const TACRKeyPathItem& item = Path.Items[l];
            TACRBTreePageHolder ancestor = Page->Index->GetIndexPage(SessionID, item.PageNo);
            // Without an entry further right, this ancestor ends at the same edge as this node,
            // and the climb goes on. If no ancestor has one, no separator is changed.
            if (item.EntryNo + 1 < ancestor->GetEntryCount()) {
                TACRBTreeKeyBuffer key(*Page->KeyRef);
                TACRBTreePageHolder next = Page->Index->GetIndexPage(SessionID, ancestor->GetChildPageNo(item.EntryNo + 1));
                // Needs the moved entries to be in the neighbour already, since the new separator
                // is read from its leftmost leaf. If that leaf is empty, the old separator stays.
                const bool found = next->GetFirstKey(SessionID, key.get());
                next.Release();
                if (found) ancestor->UpdateKey(item.EntryNo + 1, key.get());
                ancestor.Release();
                break;
            }
            ancestor.Release();
        }
    }
    DeleteEntry(e);
    // The merge may pass the underflow on to the parent through the same path. It has to come
    // last, as this page may not outlive it.
    if (CanUnderflow()) TryMerge(SessionID, Path);
}
