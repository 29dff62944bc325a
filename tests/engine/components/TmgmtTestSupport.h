// Helpers of the table management and repair tests: where a page of a disk database lies in
// its file (asked of the storage layer while the database is open), and damage done to the
// file on purpose while no session has it open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "VODDiskEngine.h"
#include "VODDiskEngineDatabase.h"
#include "VODLocalEngine.h"
#include "VODPage.h"

namespace tmgmttest {

// The file position and size of page PageNo of the disk database Session is bound to.
struct PagePlace {
    std::int64_t Offset = -1;
    std::int32_t Size = 0;
};

inline PagePlace PlaceOfPage(TACRLocalSession& Session, std::int32_t PageNo) {
    auto* disk = dynamic_cast<TACRDiskDatabaseData*>(Session.DatabaseData);
    if (!disk || !disk->GetDiskPageManager()) return {};
    TACRDiskPageManager& pages = *disk->GetDiskPageManager();
    return {pages.GetPageOffset(PageNo), pages.DBHeader.PageSize};
}

// Overwrites the page with a byte pattern that is no valid page of any kind (header
// included). The file must not be open in any session. True when every byte was written.
inline bool WriteGarbage(const std::string& Path, const PagePlace& Place) {
    if (Place.Offset < 0 || Place.Size <= 0) return false;
    std::vector<std::uint8_t> garbage(static_cast<std::size_t>(Place.Size));
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 31));
    const int fd = ::open(Path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const ssize_t written = ::pwrite(fd, garbage.data(), garbage.size(), Place.Offset);
    ::close(fd);
    return written == static_cast<ssize_t>(garbage.size());
}

// The layout of a disk database file, taken while it is open: where page 0 lies, the page
// size and the page count.
struct FileLayout {
    std::int64_t FirstPageOffset = -1;
    std::int32_t PageSize = 0;
    std::int32_t PageCount = 0;
};

inline FileLayout LayoutOf(TACRLocalSession& Session) {
    auto* disk = dynamic_cast<TACRDiskDatabaseData*>(Session.DatabaseData);
    if (!disk || !disk->GetDiskPageManager()) return {};
    TACRDiskPageManager& pages = *disk->GetDiskPageManager();
    return {pages.GetPageOffset(0), pages.DBHeader.PageSize, pages.DBHeader.PageCount};
}

// The numbers of the pages of a closed database file whose header names the page type and
// the owner given.
inline std::vector<std::int32_t> PagesOfKind(const std::string& Path, const FileLayout& Layout,
                                             std::uint16_t PageType, std::int32_t OwnerID) {
    std::vector<std::int32_t> found;
    const int fd = ::open(Path.c_str(), O_RDONLY);
    if (fd < 0) return found;
    for (std::int32_t p = 0; p < Layout.PageCount; ++p) {
        TACRDiskPageHeader header{};
        const std::int64_t at = Layout.FirstPageOffset + std::int64_t{p} * Layout.PageSize;
        if (::pread(fd, &header, sizeof header, at) != static_cast<ssize_t>(sizeof header)) break;
        if (header.PageType == PageType && header.OwnerID == OwnerID) found.push_back(p);
    }
    ::close(fd);
    return found;
}

inline PagePlace PlaceOf(const FileLayout& Layout, std::int32_t PageNo) {
    return {Layout.FirstPageOffset + std::int64_t{PageNo} * Layout.PageSize, Layout.PageSize};
}

// The record page of every record of an open cursor's table, in reading order.
inline std::vector<std::int32_t> RecordPages(TACRLocalCursor& Cursor) {
    std::vector<std::int32_t> pages;
    localtest::RecordBuffer buffer(Cursor);
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) pages.push_back(Cursor.CurrentRecordId.PageNo);
    return pages;
}

// Overwrites with garbage the second distinct page that holds records of TableName in the
// session's database at Path, so that the records before and after it survive. The file must
// be closed before it is written: CloseDatabase does that. Answers how many records lived on
// the damaged page; a table on fewer than three record pages fails the test and answers 0.
template <class CloseDatabase>
std::size_t DamageSecondRecordPage(TACRLocalSession& Session, const std::string& Path, const std::string& TableName,
                                   CloseDatabase&& closeDatabase) {
    std::vector<std::int32_t> pages;
    {
        auto cursor = localtest::NewCursor(Session, TableName);
        localtest::TableShape none;
        cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
        pages = RecordPages(*cursor);
    }
    std::vector<std::int32_t> distinct;
    for (std::int32_t p : pages)
        if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
    EXPECT_GE(distinct.size(), 3u);
    if (distinct.size() < 3) return 0;
    const PagePlace place = PlaceOfPage(Session, distinct[1]);
    closeDatabase();
    EXPECT_TRUE(WriteGarbage(Path, place));
    return static_cast<std::size_t>(std::count(pages.begin(), pages.end(), distinct[1]));
}

// The page holding the stored value of BLOB field FieldNo of the cursor's current record
// (the record buffer keeps the value's record ID in the field's place).
inline std::int32_t BLOBValuePage(TACRLocalCursor& Cursor, std::int32_t FieldNo) {
    const TACRFieldDef* def = Cursor.FieldDefs.GetDef(FieldNo);
    std::int32_t pageNo = -1;
    std::memcpy(&pageNo, Cursor.CurrentRecordBuffer + def->MemoryOffset, 4);
    return pageNo;
}

// The table names of a session's database, sorted.
inline std::set<std::string> TableNames(TACRLocalSession& Session) {
    vcl::TStringList list;
    Session.GetTablesList(list);
    std::set<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.insert(list.Get(i));
    return names;
}

}  // namespace tmgmttest
