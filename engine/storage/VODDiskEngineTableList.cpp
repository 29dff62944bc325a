// The table list file: entries in memory, reread when the table-list change counter moves,
// written back whole. See VODDiskEngineTableList.h.
#include "VODDiskEngineTableList.h"

#include <algorithm>
#include <cstring>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"

namespace {

// Keeps the database's table list as an array of fixed-size items, with a parallel array of name
// CRCs that speeds up lookups. Public lookups and changes first call Load, which rereads the file
// only if the change counter moved, then find the item through IndexOf. Changes are made in
// memory, written by Save and undone in memory if Save throws. Items and NameCRCs must stay the
// same length and order, so each insertion, removal or rename touches both.
constexpr std::int32_t kSystemSession = -2;

// Table names compare without regard to case, so "Orders" and "ORDERS" are the same table.
bool SameName(const std::string& A, const std::string& B) { return os::UpperCase(A) == os::UpperCase(B); }

// The caller passes the error code, so the same length rule can be reported differently for
// creating and renaming. Length is counted in bytes.
void CheckTableName(const std::string& Name, std::int32_t NativeCode) {
    if (Name.empty() || Name.size() > static_cast<std::size_t>(VODMaxTableNameLength))
        throw EACRException(NativeCode, ErrorRInvalidTableNameLength, {static_cast<long long>(Name.size())});
}

}  // namespace

// Uses the stored length, not a terminator, so a name may fill the whole field.
std::string GetTableListItemName(const TACRTableListItem& Item) { return std::string(Item.Name, Item.NameLength); }

void SetTableListItemName(TACRTableListItem& Item, const std::string& Name, std::int32_t NativeCode) {
    CheckTableName(Name, NativeCode);
    // Clears the field first so that a shorter name leaves no bytes of a longer one in the item,
    // which is saved whole.
    std::memset(Item.Name, 0, sizeof Item.Name);
    std::memcpy(Item.Name, Name.data(), Name.size());
    Item.NameLength = static_cast<std::uint8_t>(Name.size());
}

TACRTableListItem MakeTableListItem(const std::string& Name, std::int32_t TableID) {
    TACRTableListItem item{};
    SetTableListItemName(item, Name, 40004);
    item.TableID = TableID;
    // -1 marks each of the four files as having no first page yet.
    item.MetadataFilePageNo = item.MostUpdatedFilePageNo = item.PFSMapFilePageNo = item.LocksFilePageNo = -1;
    return item;
}

TACRTableListFile::TACRTableListFile(TACRPageManager* PageManager)
    : PageManager(PageManager), File(std::make_unique<TACRInternalDBFile>(PageManager, PageTypeIDTableList)) {}

std::int32_t TACRTableListFile::CreateFile() {
    File->CreateFile(kSystemSession, VODTableListOwnerID);
    return File->GetFirstPageNo();
}

void TACRTableListFile::OpenFile(std::int32_t FirstPageNo) {
    File->OpenFile(FirstPageNo, false);
    // Forces the next Load to read the file even if the change counter has not moved since the
    // previous one.
    FirstLoad = true;
}

void TACRTableListFile::Load() {
    // The counter is read before the file, so a change landing during the read still differs from
    // LastState and triggers another reread.
    const std::uint32_t state = PageManager->GetState();
    if (!FirstLoad && !PageManager->IsStateChanged(LastState, state, dbstTableList)) return;

    File->ReadFile(kSystemSession);
    const std::int32_t size = File->GetDataSize();
    if (size % VODTableListItemSize != 0)
        throw EACRException(40002, ErrorRInvalidStructureOfTableListFile, {size, VODTableListItemSize});
    std::vector<TACRTableListItem> items(static_cast<std::size_t>(size / VODTableListItemSize));
    if (size > 0) std::memcpy(items.data(), File->GetData(), static_cast<std::size_t>(size));
    std::vector<std::uint32_t> crcs;
    crcs.reserve(items.size());
    for (const auto& item : items) crcs.push_back(GetTableNameCRC(GetTableListItemName(item), true));

    // Committed only after reading and checking succeed; on an exception the old list, LastState
    // and FirstLoad stand, so the next call tries again.
    Items = std::move(items);
    NameCRCs = std::move(crcs);
    LastState = state;
    FirstLoad = false;
}

void TACRTableListFile::Save() {
    if (Items.empty()) {
        File->EmptyFile(kSystemSession);
    } else {
        File->ResizeFileData(static_cast<std::int32_t>(Items.size()) * VODTableListItemSize);
        // Copies items as raw bytes, so sizeof(TACRTableListItem) has to equal
        // VODTableListItemSize, by which the buffer was sized.
        std::memcpy(File->GetData(), Items.data(), Items.size() * sizeof(TACRTableListItem));
        File->WriteFile(kSystemSession);
    }
    // Signalled after the write, so that a reader who sees the counter move finds the new list. If
    // writing throws, the counter is not moved from here.
    PageManager->UpdateState(dbstTableList);
}

// Does not call Load itself; the caller does so first, and the index holds only until the list is
// next reloaded or changed.
std::int32_t TACRTableListFile::IndexOf(const std::string& Name) const {
    if (Name.empty()) return -1;
    const std::uint32_t crc = GetTableNameCRC(Name, true);
    // The CRC rejects most non-matches cheaply; the name comparison is still needed because
    // different names can share a CRC.
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (NameCRCs[i] == crc && SameName(GetTableListItemName(Items[i]), Name)) return static_cast<std::int32_t>(i);
    return -1;
}

bool TACRTableListFile::IsTableExist(const std::string& Name) {
    Load();
    return IndexOf(Name) >= 0;
}

std::int32_t TACRTableListFile::CreateTable(const TACRTableListItem& Item) {
    const std::string name = GetTableListItemName(Item);
    CheckTableName(name, 40004);
    Load();
    if (IndexOf(name) >= 0) throw EACRException(30394, ErrorGCannotCreateTableTable, {name});
    TACRTableListItem item = Item;
    const bool idUsed = std::any_of(Items.begin(), Items.end(),
                                    [&](const TACRTableListItem& other) { return other.TableID == Item.TableID; });
    // A requested ID is kept if positive and free. With IDs 1, 2 and 5 in use, asking for 3 keeps
    // 3, while asking for 2 or 0 gives 6.
    if (item.TableID < 1 || idUsed) item.TableID = GetNextTableID();
    Items.push_back(item);
    NameCRCs.push_back(GetTableNameCRC(name, true));
    try {
        Save();
    } catch (...) {
        Items.pop_back();
        NameCRCs.pop_back();
        throw;
    }
    return item.TableID;
}

void TACRTableListFile::DeleteTable(const std::string& Name) {
    Load();
    const std::int32_t i = IndexOf(Name);
    if (i < 0) throw EACRException(40003, ErrorRTableIsNotFound, {Name});
    // Copied before erasing, so that both arrays can be restored at the same position if Save
    // fails.
    const TACRTableListItem removed = Items[static_cast<std::size_t>(i)];
    const std::uint32_t removedCrc = NameCRCs[static_cast<std::size_t>(i)];
    Items.erase(Items.begin() + i);
    NameCRCs.erase(NameCRCs.begin() + i);
    try {
        Save();
    } catch (...) {
        Items.insert(Items.begin() + i, removed);
        NameCRCs.insert(NameCRCs.begin() + i, removedCrc);
        throw;
    }
}

void TACRTableListFile::RenameTable(const std::string& OldName, const std::string& NewName) {
    CheckTableName(NewName, 40005);
    Load();
    const std::int32_t i = IndexOf(OldName);
    if (i < 0) throw EACRException(40003, ErrorRTableIsNotFound, {OldName});
    const std::int32_t other = IndexOf(NewName);
    // Finding the table itself is allowed, so a rename that changes only case, such as "orders" to
    // "Orders", goes through.
    if (other >= 0 && other != i)
        throw EACRException(VODTableListRenameToExisting, ErrorLCannotRenameTableToTable, {OldName, NewName});
    // The reference stays valid through Save, which reads Items but does not resize it.
    TACRTableListItem& item = Items[static_cast<std::size_t>(i)];
    const TACRTableListItem old = item;
    const std::uint32_t oldCrc = NameCRCs[static_cast<std::size_t>(i)];
    SetTableListItemName(item, NewName, 40005);
    NameCRCs[static_cast<std::size_t>(i)] = GetTableNameCRC(NewName, true);
    try {
        Save();
    } catch (...) {
        item = old;
        NameCRCs[static_cast<std::size_t>(i)] = oldCrc;
        throw;
    }
}

// Appends in list order without clearing what Strings already holds.
void TACRTableListFile::GetTablesList(vcl::TStrings& Strings) {
    Load();
    for (const auto& item : Items) Strings.Add(GetTableListItemName(item));
}

std::int32_t TACRTableListFile::GetNextTableID() {
    Load();
    std::int32_t highest = 0;
    // Takes one above the highest ID and does not fill gaps: 1, 2 and 5 give 6, and an empty list
    // gives 1. The limit check below keeps the addition from overflowing.
    for (const auto& item : Items) highest = std::max(highest, item.TableID);
    if (highest == INT32_MAX) throw EACRException(40007, ErrorLInvalidItemNumberItemNo, {highest, Count()});
    return highest + 1;
}

TACRTableListItem TACRTableListFile::GetTableItem(const std::string& Name) {
    Load();
    const std::int32_t i = IndexOf(Name);
    if (i < 0) throw EACRException(40003, ErrorRTableIsNotFound, {Name});
    // Returns a copy, so changing it does not alter the list.
    return Items[static_cast<std::size_t>(i)];
}

bool TACRTableListFile::GetTableItemIfExists(const std::string& Name, TACRTableListItem& Item) {
    Load();
    const std::int32_t i = IndexOf(Name);
    // Item is left untouched when the table is absent.
    if (i < 0) return false;
    Item = Items[static_cast<std::size_t>(i)];
    return true;
}
