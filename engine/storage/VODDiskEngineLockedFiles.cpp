// Locked internal files: fixed-size internal files read and written as regions straight in
// the database file, outside the page cache, whose bytes serve as lock marks.
//
// File byte p lies on chain page (p + 12) div PageDataSize at data offset
// (p + 12) mod PageDataSize. A region is encrypted as one buffer, then cut into page pieces;
// it must be read back with the same position and count. The chain is checked when the file
// is opened (type, owner, links inside the file, a length the chain can hold), and every
// region and byte is checked against the file's size before the file is touched.
#include <cstring>
#include <limits>

#include "VODConst.h"
#include "VODDiskEngine.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"

namespace {

// Distance from a page's start to its data area; the regions and lock bytes below add it, while a
// region given to the page manager at offset -kPageHeader starts on the header itself.
constexpr std::int32_t kPageHeader = VODDiskPageHeaderSize;
constexpr std::uint32_t kOpenLockTimeOut = 600000;  // ten minutes

}  // namespace

TACRInternalLockedDBFile::TACRInternalLockedDBFile(TACRDiskPageManager* APageManager, std::uint16_t APageType)
    : PageManager(APageManager), PageType(APageType) {}

// The result is an index into PageNumbers, not a page number of the database. With 1000 data bytes
// per page, position 987 gives 999 div 1000 = 0 and position 988 gives 1, because the file's
// 12-byte head takes up the start of the first page's data.
std::int32_t TACRInternalLockedDBFile::GetPageNo(std::int64_t Position) const {
    return static_cast<std::int32_t>((Position + VODInternalFileHeadSize) / PageManager->GetPageDataSize());
}

std::uint16_t TACRInternalLockedDBFile::GetPageOffset(std::int64_t Position) const {
    return static_cast<std::uint16_t>((Position + VODInternalFileHeadSize) % PageManager->GetPageDataSize());
}

// FirstPageNo == -1 is the mark of a file that is not open; OperationName only fills the message.
void TACRInternalLockedDBFile::CheckFileOpened(const char* OperationName) const {
    if (FirstPageNo == -1) throw EACRException(10642, ErrorRCannotPerformThisOperation, {OperationName});
}

void TACRInternalLockedDBFile::CreateFile(std::int32_t Size, std::int32_t Owner) {
    // The upper bound keeps Size plus the head within 32 bits, so chain indexes computed from
    // valid positions fit their type.
    if (Size < 1 || Size > std::numeric_limits<std::int32_t>::max() - VODInternalFileHeadSize)
        throw EACRException(10645, ErrorRErrorInvalidFileSize, {Size});
    const std::int32_t dataSize = PageManager->GetPageDataSize();
    // Rounds up to whole pages, in 64 bits so that the sum cannot overflow. With 1000 data bytes
    // per page, a Size of 988 needs (988 + 12 + 999) div 1000 = 1 page and 989 needs 2.
    const std::int32_t count = static_cast<std::int32_t>((std::int64_t{Size} + VODInternalFileHeadSize + dataSize - 1) / dataSize);
    PageNumbers.SetSize(count);
    const std::int32_t pageSize = PageManager->GetPageSize();
    std::vector<std::uint8_t> page(static_cast<std::size_t>(pageSize));
    std::int32_t pageNo = PageManager->DirectAddPage();
    for (std::int32_t i = 0; i < count; ++i) {
        // The following page is allocated before the present one is written, because its number
        // goes into this page's header as the link; the last page gets -1, which OpenFile requires
        // exactly there.
        const std::int32_t next = i + 1 < count ? PageManager->DirectAddPage() : -1;
        if (PageManager->IsEncrypted) VODGenerateRandomBuffer(page.data(), pageSize);
        TACRDiskPageHeader header{};
        std::memcpy(header.Signature, VODPageSignature, 4);
        header.PageType = PageType;
        header.OwnerID = Owner;
        header.NextPageNo = next;
        std::memcpy(page.data(), &header, sizeof header);
        TACRDatabaseFileLock lock(*PageManager);
        // Region offsets count from the data area, so the negative offset addresses the header and
        // leaves the data bytes alone.
        PageManager->WritePageRegion(page.data(), pageNo, -kPageHeader, kPageHeader);
        if (i == 0) {
            // The head is the signature in bytes 0 to 3, the file size in bytes 4 to 7 and four
            // zero bytes. Only the first chain page carries it, which is why every position is
            // shifted by its length.
            std::uint8_t head[VODInternalFileHeadSize] = {};
            std::memcpy(head, VODInternalFileSignature, 4);
            std::memcpy(head + 4, &Size, 4);
            PageManager->WritePageRegion(head, pageNo, 0, VODInternalFileHeadSize);
            FirstPageNo = pageNo;
        }
        PageNumbers[i] = pageNo;
        pageNo = next;
    }
    FileSize = Size;
}

bool TACRInternalLockedDBFile::OpenFile(std::int32_t AFirstPageNo) {
    Locked = false;
    // Has to be set before the lock attempt: LockFile works on this page and refuses to run while
    // the field is -1.
    FirstPageNo = AFirstPageNo;
    if (AFirstPageNo <= VODSystemDirectoryPageNo)
        throw EACRException(10697, ErrorRErrorCannotOpenInternal, {static_cast<int>(PageType), AFirstPageNo});
    // Holds a shared lock while the chain is walked. A time-out is reported as false, not as an
    // exception.
    if (!TryToLockFile(kOpenLockTimeOut, 0)) return false;
    try {
        const std::int32_t limit = PageManager->GetPageCount();
        const std::int32_t dataSize = PageManager->GetPageDataSize();
        std::int32_t pageNo = AFirstPageNo;
        std::int32_t count = 0;
        std::int32_t owner = 0;
        // Declared inside the try block, so it is released before the handler or the code after
        // the block gives back the file's own lock.
        TACRDatabaseFileLock lock(*PageManager);
        for (std::int32_t index = 0;; ++index) {
            // Applies to the first page as well as to each link followed, and comes before the
            // page is read.
            if (pageNo < VODSystemDirectoryPageNo || pageNo >= limit)
                PageManager->RaiseDamaged(VODDamagedLockedFile, "locked internal file link outside the file", pageNo);
            TACRDiskPageHeader header;
            PageManager->ReadPageRegion(&header, pageNo, -kPageHeader, kPageHeader);
            if (std::memcmp(header.Signature, VODPageSignature, 4) != 0)
                PageManager->RaiseDamaged(VODDamagedLockedFile, "locked internal file page without page header", pageNo);
            if (header.PageType != PageType)
                throw EACRException(10643, ErrorRErrorInvalidPageTypeInstead,
                                    {static_cast<int>(header.PageType), static_cast<int>(PageType), pageNo});
            if (index == 0) {
                std::uint8_t head[VODInternalFileHeadSize];
                PageManager->ReadPageRegion(head, pageNo, 0, VODInternalFileHeadSize);
                if (std::memcmp(head, VODInternalFileSignature, 4) != 0)
                    throw EACRException(10644, ErrorLInvalidSignatureShould,
                                        {std::string(reinterpret_cast<char*>(head), 4), std::string("ACSF")});
                std::int32_t size;
                std::memcpy(&size, head + 4, 4);
                if (size <= 0) throw EACRException(10645, ErrorRErrorInvalidFileSize, {size});
                const std::int64_t pages = (std::int64_t{size} + VODInternalFileHeadSize + dataSize - 1) / dataSize;
                // Tested before SetSize, so a nonsensical size in the head cannot ask for a page
                // list longer than the database itself.
                if (pages > limit)
                    PageManager->RaiseDamaged(VODDamagedLockedFile,
                                              "locked internal file size " + std::to_string(size) + " beyond the file",
                                              pageNo);
                FileSize = size;
                count = static_cast<std::int32_t>(pages);
                // The caller states no owner; the first page's owner becomes the one that all
                // later pages of the chain must share.
                owner = header.OwnerID;
                PageNumbers.SetSize(count);
            } else if (header.OwnerID != owner) {
                PageManager->RaiseDamaged(VODDamagedLockedFile,
                                          "locked internal file page of owner " + std::to_string(header.OwnerID), pageNo);
            }
            PageNumbers[index] = pageNo;
            const bool lastNeeded = index + 1 == count;
            // The link must be -1 on the last page the size calls for and on no earlier one. With
            // count 3, indexes 0 and 1 need a link and index 2 must have none. This also ends the
            // walk on a chain that loops back, since index 2 either breaks or raises.
            if (lastNeeded != (header.NextPageNo == -1))
                PageManager->RaiseDamaged(VODDamagedLockedFile, "locked internal file chain does not fit its size",
                                          pageNo);
            if (lastNeeded) break;
            pageNo = header.NextPageNo;
        }
    } catch (...) {
        // Must run before FirstPageNo is reset, because UnlockFile needs the page number and
        // raises on -1. The resets after it make the object count as not opened again.
        TryToUnlockFile(kOpenLockTimeOut, 0);
        FirstPageNo = -1;
        PageNumbers.SetSize(0);
        FileSize = 0;
        throw;
    }
    TryToUnlockFile(kOpenLockTimeOut, 0);
    return true;
}

// Gives back the pages listed in PageNumbers, as CreateFile or OpenFile filled it; the chain on
// disk is not walked again.
void TACRInternalLockedDBFile::DeleteFile() {
    CheckFileOpened("DeleteFile");
    for (std::int32_t i = 0; i < PageNumbers.ItemCount(); ++i) PageManager->RemovePage(VODSystemSessionID, PageNumbers[i]);
}

// The three codes tell the caller which test failed. With 1000 data bytes per page and a FileSize
// of 1500 (two pages), reading 101 bytes from 1400 ends on the second page but at 1501, so
// SizeCode is raised. An empty region still needs a Position on a chain page.
void TACRInternalLockedDBFile::CheckRegion(std::int64_t Position, std::int64_t Count, std::int32_t FirstCode,
                                           std::int32_t LastCode, std::int32_t SizeCode) const {
    const std::int32_t pages = PageNumbers.ItemCount();
    const auto fail = [&](std::int32_t code) {
        throw EACRException(code, ErrorRCannotReadFromFilePosition, {Position, Count, pages, FileSize});
    };
    if (Position < 0 || Count < 0) fail(FirstCode);
    if (GetPageNo(Position) >= pages) fail(FirstCode);
    // The last byte of the region decides its last page (a region may end on a page's end).
    if (Count > 0 && GetPageNo(Position + Count - 1) >= pages) fail(LastCode);
    if (Position + Count > FileSize) fail(SizeCode);
}

// Calls Body once per page touched, with the absolute offset in the database file, the piece's
// length and the bytes already handled. With 1000 data bytes per page, Position 900 and Count 1200
// start at data offset 912 and end at offset 111 of the third page, giving pieces of 88, 1000 and
// 112 bytes with done at 0, 88 and 1088.
template <class Piece>
void TACRInternalLockedDBFile::ForEachPiece(std::int64_t Position, std::int64_t Count, Piece&& Body) {
    // An empty region has no last byte, so Body is not called with a zero length.
    if (Count <= 0) return;
    const std::int32_t dataSize = PageManager->GetPageDataSize();
    const std::int32_t first = GetPageNo(Position);
    const std::int32_t last = GetPageNo(Position + Count - 1);
    std::int64_t done = 0;
    for (std::int32_t index = first; index <= last; ++index) {
        // Looked up for each piece, since neighbours in the chain need not be neighbours in the
        // database file.
        std::int64_t offset = PageManager->GetPageOffset(PageNumbers[index]) + kPageHeader;
        std::int64_t length = dataSize;
        if (index == first) {
            offset += GetPageOffset(Position);
            length -= GetPageOffset(Position);
        }
        // On a region within one page both cuts apply: Position 100 and Count 50 give 1000 - 112 =
        // 888, then 888 - (1000 - 162) = 50.
        if (index == last) length -= dataSize - (GetPageOffset(Position + Count - 1) + 1);
        Body(offset, length, done);
        done += length;
    }
}

void TACRInternalLockedDBFile::DirectReadBuffer(void* Buffer, std::int32_t Count, std::int64_t Position) {
    CheckFileOpened("DirectReadBuffer");
    CheckRegion(Position, Count, 10647, 10648, 10649);
    auto* bytes = static_cast<std::uint8_t*>(Buffer);
    {
        TACRDatabaseFileLock lock(*PageManager);
        ForEachPiece(Position, Count, [&](std::int64_t offset, std::int64_t length, std::int64_t done) {
            PageManager->DatabaseFile.ReadBuffer(bytes + done, offset, length, 10650);
        });
    }
    // Runs once the pieces are joined in the caller's buffer, and after the database-file lock is
    // released, as it touches memory only.
    if (PageManager->IsEncrypted) VODDecryptBuffer(PageManager->CryptoInfo, Buffer, Count);
}

void TACRInternalLockedDBFile::DirectWriteBuffer(const void* Buffer, std::int32_t Count, std::int64_t Position) {
    CheckFileOpened("DirectWriteBuffer");
    CheckRegion(Position, Count, 10651, 10652, 10653);
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    std::vector<std::uint8_t> copy;
    if (PageManager->IsEncrypted && Count > 0) {
        // The caller's buffer is const and must stay readable, so encryption works on a copy; an
        // unencrypted database is written straight from the caller's memory.
        copy.assign(bytes, bytes + Count);
        VODEncryptBuffer(PageManager->CryptoInfo, copy.data(), Count);
        bytes = copy.data();
    }
    TACRDatabaseFileLock lock(*PageManager);
    ForEachPiece(Position, Count, [&](std::int64_t offset, std::int64_t length, std::int64_t done) {
        PageManager->DatabaseFile.WriteBuffer(bytes + done, offset, length, 10654);
    });
}

bool TACRInternalLockedDBFile::LockFile(bool AExclusive) {
    CheckFileOpened("LockFile");
    // Locks byte 0 of the first page, which lies in the page header. Marks set by LockByte start
    // at kPageHeader or beyond, so the file lock and the byte marks cannot collide.
    const bool result = PageManager->LockPageByte(FirstPageNo, 0, AExclusive);
    // Records an exclusive lock only; after a shared request it is false even when the lock was
    // granted.
    Locked = AExclusive && result;
    return result;
}

bool TACRInternalLockedDBFile::UnlockFile(bool AExclusive) {
    CheckFileOpened("UnlockFile");
    const bool result = PageManager->UnlockPageByte(FirstPageNo, 0, AExclusive);
    if (AExclusive) Locked = false;
    return result;
}

bool TACRInternalLockedDBFile::IsFileLocked() {
    CheckFileOpened("IsFileLocked");
    // Asks about the byte that LockFile uses instead of reading Locked, which reflects only this
    // object's own calls.
    return PageManager->IsPageByteLocked(FirstPageNo, 0);
}

// Repeats the shared lock until it is granted or more than TimeOut has passed. The clock is read
// after an attempt, so even a TimeOut of 0 tries at least once.
bool TACRInternalLockedDBFile::TryToLockFile(std::uint32_t TimeOut, std::uint32_t Delay) {
    const std::uint32_t start = aaGetTickCount();
    for (std::int32_t attempt = 0;; ++attempt) {
        if (LockFile(false)) return true;
        if (VODGetTickCountDiff(aaGetTickCount(), start) > TimeOut) return false;
        VODLockWaitSleep(Delay, attempt);
    }
}

// The counterpart of TryToLockFile, for the shared lock only, with the same timing.
bool TACRInternalLockedDBFile::TryToUnlockFile(std::uint32_t TimeOut, std::uint32_t Delay) {
    const std::uint32_t start = aaGetTickCount();
    for (std::int32_t attempt = 0;; ++attempt) {
        if (UnlockFile(false)) return true;
        if (VODGetTickCountDiff(aaGetTickCount(), start) > TimeOut) return false;
        VODLockWaitSleep(Delay, attempt);
    }
}

void TACRInternalLockedDBFile::ByteLocation(std::int64_t Position, std::int32_t Code, std::int32_t& PageNo,
                                            std::int32_t& ByteOffset) {
    // The size test is needed besides the page test: the last page usually has room behind the
    // file's end, and those bytes are not lockable positions.
    if (Position < 0 || GetPageNo(Position) >= PageNumbers.ItemCount() || Position >= FileSize)
        throw EACRException(Code, ErrorRCannotAccessByteInTheFile, {Position, 1, PageNumbers.ItemCount(), FileSize});
    PageNo = PageNumbers[GetPageNo(Position)];
    // Counted from the page's start, header included, as the page manager's byte locks expect;
    // file byte 0 gives kPageHeader + 12 on the first page.
    ByteOffset = kPageHeader + GetPageOffset(Position);
}

// Makes a single exclusive attempt and returns its result without waiting; the byte's content is
// neither read nor changed.
bool TACRInternalLockedDBFile::LockByte(std::int64_t Position) {
    CheckFileOpened("LockByte");
    std::int32_t pageNo, offset;
    ByteLocation(Position, 10655, pageNo, offset);
    return PageManager->LockPageByte(pageNo, offset, true);
}

bool TACRInternalLockedDBFile::UnlockByte(std::int64_t Position) {
    CheckFileOpened("UnlockByte");
    std::int32_t pageNo, offset;
    ByteLocation(Position, 10656, pageNo, offset);
    return PageManager->UnlockPageByte(pageNo, offset, true);
}

bool TACRInternalLockedDBFile::IsByteLocked(std::int64_t Position) {
    CheckFileOpened("IsByteLocked");
    std::int32_t pageNo, offset;
    ByteLocation(Position, 10657, pageNo, offset);
    return PageManager->IsPageByteLocked(pageNo, offset);
}

bool TACRInternalLockedDBFile::IsRegionLocked(std::int64_t Position, std::int32_t Count) {
    CheckFileOpened("IsRegionLocked");
    // CheckRegion would accept a Count of 0, and the answer would then be false without anything
    // having been asked.
    if (Count < 1) throw EACRException(10729, ErrorLInvalidItemCountItemCount, {Count});
    CheckRegion(Position, Count, 10658, 10659, 10660);
    bool locked = false;
    ForEachPiece(Position, Count, [&](std::int64_t offset, std::int64_t length, std::int64_t) {
        // Once one piece is found locked, the remaining pieces are not queried; a lock on any byte
        // of the region is enough for true.
        if (!locked) locked = PageManager->DatabaseFile.IsRegionLocked(offset, length);
    });
    return locked;
}
