// The table list: the catalogue of a disk database, one 544-byte entry per table with its
// name, its table ID and the first pages of its four per-table internal files, stored as an
// internal file (page type 7, owner -4) whose first page the system directory keeps.
//
// TACRTableListFile keeps the entries in memory and reads the file again only when the page
// manager's table-list change counter has moved since its last read (or on its first use),
// so sessions see each other's creates, renames and deletes. All its I/O runs in the system
// session (-2); the database object brackets every call with its table-list lock.
//
// Invariants: the file's length is a multiple of 544; entries stand in creation order;
// no two entries carry the same name (compared upper-cased) or the same table ID; every name
// has 1 to 255 bytes. A table is found by the CRC of its upper-cased name and then confirmed
// by its name, so two names with equal CRCs are two tables. A new table's ID is one more
// than the highest ID in the list, never the ID of a live table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODDiskEngine.h"

#pragma pack(push, 1)

// One table list entry, as stored (little-endian) and as kept in memory.
struct TACRTableListItem {
    std::uint8_t NameLength;  // the name: length byte and up to 255 bytes
    char Name[255];
    std::int32_t TableID;  // owner code of the table's pages
    std::int32_t MetadataFilePageNo;
    std::int32_t MostUpdatedFilePageNo;
    std::int32_t PFSMapFilePageNo;
    std::int32_t LocksFilePageNo;
    std::uint8_t Reserved[268];  // zero in entries this engine creates; kept as read otherwise
};
static_assert(sizeof(TACRTableListItem) == 544, "table list entries are 544 bytes");

#pragma pack(pop)

inline constexpr std::int32_t VODTableListItemSize = 544;
inline constexpr std::int32_t VODMaxTableNameLength = 255;

// A table name of 0 or more than 255 bytes: refused before anything is written.
inline constexpr char ErrorRInvalidTableNameLength[] =
    "Invalid table name - length = %d, a table name has 1 to 255 characters";
// Renaming a table to the name of another table.
inline constexpr std::int32_t VODTableListRenameToExisting = 40006;

// The entry's name as text.
std::string GetTableListItemName(const TACRTableListItem& Item);
// Stores Name into the entry; an empty name or one longer than 255 bytes raises NativeCode
// with ErrorRInvalidTableNameLength and leaves the entry as it was.
void SetTableListItemName(TACRTableListItem& Item, const std::string& Name, std::int32_t NativeCode);
// A zeroed entry with the name and table ID; the file pages are -1 (40004 for a bad name).
TACRTableListItem MakeTableListItem(const std::string& Name, std::int32_t TableID);

class TACRTableListFile {
public:
    // Closed list over the page manager (not owned); the first Load will read.
    explicit TACRTableListFile(TACRPageManager* PageManager);

    // Creates the empty list file in session -2; returns its first page.
    std::int32_t CreateFile();
    // Opens the list file at FirstPageNo (no cache; nothing is read yet).
    void OpenFile(std::int32_t FirstPageNo);

    // Brings the entries up to date: reads the file on the first call and whenever the
    // table-list change counter moved. A length that is no multiple of 544 raises 40002; a
    // failed read leaves the entries as they were.
    void Load();
    // Writes the entries (an empty list as an empty file) and advances the table-list change
    // counter, so other sessions read the list again.
    void Save();

    // Position of the entry of Name, -1 when none or Name is empty. Does not load.
    std::int32_t IndexOf(const std::string& Name) const;
    bool IsTableExist(const std::string& Name);
    // Appends a copy of Item and saves. A name already present raises 30394; a name of the
    // wrong length 40004. The entry keeps Item's table ID unless that is below 1 or already
    // used by another table, in which case it gets GetNextTableID. Returns the stored ID.
    std::int32_t CreateTable(const TACRTableListItem& Item);
    // Removes the entry (the later ones move up) and saves; a missing table raises 40003.
    void DeleteTable(const std::string& Name);
    // Gives the entry of OldName the name NewName and saves; other fields stay. A missing
    // table raises 40003, a bad new name 40005, the name of another table 40006.
    void RenameTable(const std::string& OldName, const std::string& NewName);
    // Appends every table name, in list order.
    void GetTablesList(vcl::TStrings& Strings);
    // One more than the highest table ID in the list (1 when empty).
    std::int32_t GetNextTableID();
    // The entry of Name; a missing table raises 40003.
    TACRTableListItem GetTableItem(const std::string& Name);
    // Copies the entry of Name into Item when there is one.
    bool GetTableItemIfExists(const std::string& Name, TACRTableListItem& Item);

    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    TACRInternalDBFile& GetFile() { return *File; }

private:
    TACRPageManager* PageManager;
    std::unique_ptr<TACRInternalDBFile> File;
    std::vector<TACRTableListItem> Items;
    std::vector<std::uint32_t> NameCRCs;  // GetTableNameCRC(name, true) per entry
    std::uint32_t LastState = 0;
    bool FirstLoad = true;
};
