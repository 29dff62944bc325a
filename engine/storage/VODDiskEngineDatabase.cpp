// The disk database object: open and close for sessions, create, probes, the table list
// under its lock, and the table locks. See VODDiskEngineDatabase.h.
#include "VODDiskEngineDatabase.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODConstraints.h"
#include "VODDiskEngineTable.h"
#include "VODDiskEngineTableFiles.h"
#include "VODExcept.h"
#include "VODStreams.h"

namespace {

// Session number passed to the page manager for work that belongs to no connected session, such as
// the pages written by CreateDatabase.
constexpr std::int32_t kSystemSession = -2;
constexpr std::int32_t kMaxConnectedSessions = 1000000;

// A page size or extent size that the stored header cannot hold.
constexpr char ErrorRInvalidDatabaseLayout[] = "Invalid database layout - PageSize = %d, ExtentPageCount = %d";
constexpr std::int32_t VODInvalidDatabaseLayout = 11998;
// A file that MakeExeDatabase cannot read or write.
constexpr char ErrorRCannotCopyFile[] = "Cannot copy file '%s'";
constexpr std::int32_t VODCannotCopyFile = 11999;

// Appends the whole of Source to Out; a file that cannot be read raises VODCannotCopyFile.
void AppendFile(std::ofstream& Out, const std::string& Source) {
    // Binary mode on both streams keeps the bytes unchanged. An empty Source also ends in the
    // exception, since inserting an empty stream buffer sets failbit on Out.
    std::ifstream in(Source, std::ios::binary);
    if (!in) throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {Source});
    Out << in.rdbuf();
    if (!Out) throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {Source});
}

// The highest object ID of a definition list, or 0.
std::int32_t HighestObjectId(const TACRMetaObjectDefs& Defs) {
    // Starting at 0 gives an empty list a defined answer. IDs 4, 9 and 7 give 9.
    std::int32_t highest = 0;
    for (std::int32_t i = 0; i < Defs.GetCount(); ++i) highest = std::max(highest, Defs.GetDef(i)->ObjectId);
    return highest;
}

// Reads the object IDs one table stores: its fields and constraints (metadata file), its
// sequences and indexes (most-updated file), in the order the table object writes them.
// Highest grows with each list read, so the IDs read before a damaged part still count.
void ReadStoredObjectIds(TACRDiskPageManager& Pages, const TACRTableListItem& Item, std::int32_t& Highest) {
    // Fields and constraints sit one after the other in this stream. Each load goes on where the
    // one before stopped, so the order of the loads must match the order of writing.
    TACRMemoryStream metadata;
    TACRTableMetadataFile(&Pages).ReadFile(kSystemSession, Item.MetadataFilePageNo, metadata);
    TACRFieldDefs fields;
    fields.FormatVersion = Pages.DBHeader.Version;
    fields.LoadFromStream(metadata);
    // Recorded before the constraints are loaded. If that load raises, the caller still has the
    // highest field ID through the reference parameter.
    Highest = std::max(Highest, HighestObjectId(fields));
    TACRConstraintDefs constraints;
    constraints.LoadFromStream(metadata);
    Highest = std::max(Highest, HighestObjectId(constraints));

    TACRTableMostUpdatedFile mostUpdated(&Pages, nullptr);
    mostUpdated.OpenFile(Item.MostUpdatedFilePageNo, false);
    mostUpdated.ReadFile(kSystemSession);
    TACRInternalDBFile& file = mostUpdated.GetFile();
    TACRMemoryStream state;
    if (file.GetDataSize() > 0) state.WriteBuffer(file.GetData(), file.GetDataSize());
    // Writing leaves the position at the end of the data, so it goes back to the start before the
    // count is read.
    state.SetPosition(0);
    std::int32_t count = 0;
    LoadDataFromStream(&count, 4, state, 10218);
    // Bounds the count before the loop creates objects from it. A sequence takes at least one
    // byte, so a count of 500 with 40 bytes left must be damage and raises 10218 at once.
    if (count < 0 || count > VODStreamBytesLeft(state))
        throw EACRException(10218, ErrorLInvalidCountMaxCount, {count, VODStreamBytesLeft(state)});
    TACRSequenceDefs sequences;
    for (std::int32_t i = 0; i < count; ++i) {
        sequences.AddCreated()->LoadFromStream(state);
        // Updated per sequence, so damage in the third one still leaves the IDs of the first two
        // counted.
        Highest = std::max(Highest, sequences.GetDef(i)->ObjectId);
    }
    TACRIndexDefs indexes;
    indexes.LoadFromStream(state);
    Highest = std::max(Highest, HighestObjectId(indexes));
}

}  // namespace

// ---- Active sessions file ----------------------------------------------------------------

TACRActiveSessionsFile::TACRActiveSessionsFile(TACRDiskPageManager* PageManager, const TACRLockParams& LockParams)
    : PageManager(PageManager), LockParams(LockParams) {}

// Works on a local file object and leaves File unset. OpenFile has to be called with the returned
// page before Connect can lend out slots.
std::int32_t TACRActiveSessionsFile::CreateFile(std::int32_t MaxSessionCount) {
    TACRInternalLockedDBFile file(PageManager, PageTypeIDActiveSessionList);
    file.CreateFile(MaxSessionCount, VODActiveSessionsOwnerID);
    return file.GetFirstPageNo();
}

// File stays set only after a successful open. After a refusal GetSize gives 0 again.
bool TACRActiveSessionsFile::OpenFile(std::int32_t FirstPageNo) {
    File = std::make_unique<TACRInternalLockedDBFile>(PageManager, PageTypeIDActiveSessionList);
    if (File->OpenFile(FirstPageNo)) return true;
    File.reset();
    return false;
}

void TACRActiveSessionsFile::CloseFile() { File.reset(); }

// Tries the slots in rising order and keeps the first byte lock it gets. With three slots and 0
// and 1 refused it returns 2; with all three refused it raises. When no file is open the size is
// 0, so the loop never touches File.
std::int32_t TACRActiveSessionsFile::Connect() {
    for (std::int32_t slot = 0; slot < GetSize(); ++slot)
        if (File->LockByte(slot)) return slot;
    throw EACRException(10842, ErrorLCannotConnectSessionMaximum, {GetSize()});
}

void TACRActiveSessionsFile::Disconnect(std::int32_t Slot) {
    if (!File || !File->UnlockByte(Slot)) throw EACRException(20095, ErrorACannotDisconnectSession);
}

// One byte stands for one slot, so the file size is also the session limit that OpenDatabase
// stores in MaxSessionCount.
std::int32_t TACRActiveSessionsFile::GetSize() const { return File ? static_cast<std::int32_t>(File->GetFileSize()) : 0; }

// ---- Life cycle --------------------------------------------------------------------------

TACRDiskDatabaseData::~TACRDiskDatabaseData() {
    // Closing comes before the wipe. FreeOpenObjects is noexcept and accepts members that are
    // already null, so this also works for an object that was never opened.
    FreeOpenObjects();
    VODWipeCryptoInfo(CryptoInfo);
}

// This is a check and closes nothing. The caller has to disconnect the sessions or call
// CloseDatabase first.
void TACRDiskDatabaseData::Release() {
    if (IsOpened()) throw EACRException(10499, ErrorRErrorDatabaseFileIsNot);
}

// OpenDatabase and CreateDatabase call this before they build a page manager, because the manager
// is constructed from LockParams and receives a copy of CryptoInfo.
void TACRDiskDatabaseData::TakeSessionSettings(TACRDatabaseSession& Session) {
    LockParams = Session.Database.LockParams;
    DatabaseFileName = Session.Database.DatabaseFileName;
    DatabaseFileNameW = Session.Database.DatabaseFileNameW;
    VODAssignCryptoInfo(CryptoInfo, Session.CryptoParams);
}

// Serves the destructor, a failed open, a failed first connect and a failed close. Each member may
// therefore be missing, and the guarded steps are separate so that an exception in one does not
// stop the later ones.
void TACRDiskDatabaseData::FreeOpenObjects() noexcept {
    try {
        if (TableLocksManager) TableLocksManager->Release();
    } catch (...) {
        // Closing goes on; CloseDatabase reports the locks left behind.
    }
    // The objects go in the reverse order of their creation in OpenDatabase. The files and the
    // directory were built on the page manager's pointer, so they must be gone before the manager
    // is.
    TableLocksManager.reset();
    ActiveSessionsFile.reset();
    TableListFile.reset();
    SystemDirectory.reset();
    if (OwnedPageManager) {
        try {
            // This path gives up pending system-session changes instead of applying them, as it
            // may be clearing away a half-finished open.
            OwnedPageManager->CancelChanges(kSystemSession);
            OwnedPageManager->CloseDatabase();
        } catch (...) {
        }
        try {
            OwnedPageManager.reset();
        } catch (...) {
        }
    }
    // DiskPageManager is a plain copy of the owned pointer. Without this line IsOpened would still
    // answer true and the pointer would dangle.
    DiskPageManager = nullptr;
    PageManager = nullptr;
}

void TACRDiskDatabaseData::OpenDatabase(TACRDatabaseSession& Session) {
    TakeSessionSettings(Session);
    if (DiskPageManager) throw EACRException(10498, ErrorLErrorDatabaseFileIsInUse, {DatabaseFileName});
    try {
        OwnedPageManager = std::make_unique<TACRDiskPageManager>(LockParams);
        // Crypto parameters travel both ways. The session's go into the manager before the file is
        // opened, and the manager's come back afterwards, so this object ends up with the values
        // in use for the file.
        VODAssignCryptoInfo(OwnedPageManager->CryptoInfo, CryptoInfo);
        // The open takes a variable, and its value afterwards goes back to the session, so the
        // session sees the mode the open ended with.
        bool readOnly = Session.Database.ReadOnly;
        OwnedPageManager->OpenDatabase(DatabaseFileName, DatabaseFileNameW, readOnly, Session.Database.Exclusive,
                                       false);
        Session.Database.ReadOnly = readOnly;
        // From here IsOpened is true although later steps can still fail. The handler below resets
        // both pointers in that case.
        DiskPageManager = OwnedPageManager.get();
        PageManager = DiskPageManager;
        VODAssignCryptoInfo(CryptoInfo, DiskPageManager->CryptoInfo);
        // A database without encryption gets one fixed mode, whatever mode the session asked for.
        if (CryptoInfo.CryptoAlgorithm == craNone) CryptoInfo.CryptoMode = acmCTS;

        SystemDirectory = std::make_unique<TACRSystemDirectory>(DiskPageManager);
        // The directory has to be loaded first, because it supplies the first page numbers used to
        // open the sessions file and the table list.
        SystemDirectory->LoadDirectory();
        ActiveSessionsFile = std::make_unique<TACRActiveSessionsFile>(DiskPageManager, LockParams);
        if (!ActiveSessionsFile->OpenFile(SystemDirectory->GetFileFirstPageNo(dbftActiveSessionsList)))
            throw EACRException(10497, ErrorLErrorDatabaseFileIsInUse, {DatabaseFileName});
        TableListFile = std::make_unique<TACRTableListFile>(DiskPageManager);
        TableListFile->OpenFile(SystemDirectory->GetFileFirstPageNo(dbftTablesList));
        TableLocksManager = std::make_unique<TACRTableLocksManager>(DatabaseFileName, LockParams.RetryCount,
                                                                    LockParams.Delay, DiskPageManager->GetExclusive());
        // Needs the page manager and the open table list, so it comes last. It stands inside the
        // try so that a refused table-list lock also undoes the open.
        ReserveStoredObjectIds();
    } catch (...) {
        FreeOpenObjects();
        throw;
    }
    // The limits now come from the file itself and replace anything the object held before.
    // ConnectSession passes them on to each session.
    MaxSessionCount = ActiveSessionsFile->GetSize();
    PageSize = DiskPageManager->DBHeader.PageSize;
    ExtentPageCount = DiskPageManager->DBHeader.ExtentPageCount;
    RandomSearchRetryCount = Session.Database.RandomSearchRetryCount;
}

// Keeps the first failure, carries on closing and raises it at the end, so the caller gets the
// exception with the object already closed.
void TACRDiskDatabaseData::CloseDatabase() {
    std::exception_ptr failure;
    try {
        if (TableLocksManager) TableLocksManager->Release();
    } catch (...) {
        failure = std::current_exception();
    }
    TableLocksManager.reset();
    ActiveSessionsFile.reset();
    TableListFile.reset();
    SystemDirectory.reset();
    if (OwnedPageManager) {
        try {
            // If the close or the destruction raises, FreeOpenObjects cancels the changes and
            // tries again quietly. An earlier failure from the lock manager keeps precedence over
            // this one.
            OwnedPageManager->CloseDatabase();
            OwnedPageManager.reset();
        } catch (...) {
            if (!failure) failure = std::current_exception();
            FreeOpenObjects();
        }
    }
    DiskPageManager = nullptr;
    PageManager = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void TACRDiskDatabaseData::ConnectSession(TACRDatabaseSession& Session) {
    // Remembers whether this call opened the database. If a later session fails to connect, the
    // database must stay open for those already connected.
    bool openedHere = false;
    if (!DiskPageManager) {
        OpenDatabase(Session);
        openedHere = true;
    }
    try {
        const std::int32_t id = GetNewSessionID();
        Session.SessionId = id;
        // The session receives the stored layout of the file, which may differ from the values it
        // was set up with.
        Session.Database.MaxSessionCount = MaxSessionCount;
        Session.Database.PageSize = PageSize;
        Session.Database.ExtentPageCount = ExtentPageCount;
        VODAssignCryptoInfo(Session.CryptoParams, CryptoInfo);
        // Tested before the base class connects the session, so 999999 connected sessions still
        // allow one more and 1000000 do not.
        if (GetSessionsCount() >= kMaxConnectedSessions)
            throw EACRException(10843, ErrorLCannotConnectSessionMaximum, {kMaxConnectedSessions});
        // The ID has its own limit, apart from the count: 1000000 passes and 1000001 raises 11334.
        if (id > kMaxConnectedSessions)
            throw EACRException(11334, ErrorLCannotConnectSessionMaximum, {kMaxConnectedSessions});
        TACRDatabaseData::ConnectSession(Session);
    } catch (...) {
        if (openedHere) FreeOpenObjects();
        throw;
    }
}

void TACRDiskDatabaseData::DisconnectSession(TACRDatabaseSession& Session) {
    // The base class disconnects first, so that the count on the next line no longer includes this
    // session. The last one to leave then closes the file.
    TACRDatabaseData::DisconnectSession(Session);
    if (GetSessionsCount() == 0 && IsOpened()) CloseDatabase();
}

bool TACRDiskDatabaseData::FreeIfNoSessionsConnected() {
    if (GetSessionsCount() != 0) return false;
    // The object must come from new, and the caller must not touch it again after a result of
    // true. The destructor closes whatever is still open.
    delete this;
    return true;
}

// ---- Creating a database -----------------------------------------------------------------

void TACRDiskDatabaseData::CreateDatabase(TACRDatabaseSession& Session) {
    if (DiskPageManager) throw EACRException(10498, ErrorLErrorDatabaseFileIsInUse, {DatabaseFileName});
    TakeSessionSettings(Session);
    MaxSessionCount = Session.Database.MaxSessionCount;
    PageSize = Session.Database.PageSize;
    ExtentPageCount = Session.Database.ExtentPageCount;
    RandomSearchRetryCount = Session.Database.RandomSearchRetryCount;
    // Both values are passed on as 16-bit numbers. 65535 still fits, while 65536 would turn into 0
    // in the casts below, so the check has to come before them.
    if (PageSize < 1 || PageSize > 0xFFFF || ExtentPageCount < 1 || ExtentPageCount > 0xFFFF)
        throw EACRException(VODInvalidDatabaseLayout, ErrorRInvalidDatabaseLayout, {PageSize, ExtentPageCount});

    // The manager stays local and DiskPageManager is not set, which is why IsOpened remains false
    // during and after the creation.
    auto manager = std::make_unique<TACRDiskPageManager>(LockParams);
    VODAssignCryptoInfo(manager->CryptoInfo, CryptoInfo);
    try {
        manager->CreateAndOpenDatabase(DatabaseFileName, DatabaseFileNameW, static_cast<std::uint16_t>(PageSize),
                                       static_cast<std::uint16_t>(ExtentPageCount));
        TACRSystemDirectory directory(manager.get());
        TACRActiveSessionsFile sessions(manager.get(), LockParams);
        TACRTableListFile tables(manager.get());
        directory.CreateDirectory();
        // Creating the internal file returns its first page, and the directory entry records it.
        // OpenDatabase later finds the file through this entry.
        directory.CreateFile(dbftActiveSessionsList, sessions.CreateFile(MaxSessionCount));
        directory.CreateFile(dbftTablesList, tables.CreateFile());
        // The directory is saved after both entries are in it. Then the system session's changes
        // are applied, flushed and the file closed, in that order.
        directory.SaveDirectory();
        manager->ApplyChanges(kSystemSession);
        manager->FlushFileBuffers();
        manager->CloseDatabase();
    } catch (...) {
        try {
            // The cleanup has its own try, so a second failure here cannot replace the exception
            // that is passed on below.
            manager->CancelChanges(kSystemSession);
            manager->CloseDatabase();
        } catch (...) {
        }
        throw;
    }
}

TACRDatabaseTable* TACRDiskDatabaseData::CreateTableData(TACRCursor& Cursor) {
    auto* table = new TACRDiskTableData(this);
    // The name is set before the table joins the list, so the list does not receive a nameless
    // table.
    table->SetTableName(Cursor.TableName);
    AddTableData(table);
    return table;
}

// ---- The table list under its lock ---------------------------------------------------------

template <class Body>
auto TACRDiskDatabaseData::WithTableListLock(std::int32_t LockCode, std::int32_t UnlockCode, Body&& Body_)
    -> decltype(Body_()) {
    // A closed database has no manager, so the lock counts as refused and LockCode is raised
    // before Body runs. Bodies can therefore use TableListFile without a null check.
    TACRDiskPageManager* manager = DiskPageManager;
    const bool locked =
        manager && TryUsingTimeOutWithExclusive([manager](bool Exclusive) { return manager->InternalLockTableList(Exclusive); },
                                                LockParams, false);
    if (!locked) throw EACRException(LockCode, ErrorLErrorLockingTablesInDatabase, {DatabaseFileName});
    auto unlock = [&] { return manager->InternalUnlockTableList(false); };
    // A void Body has no result to hold across the unlock, so the two kinds need separate
    // branches.
    if constexpr (std::is_void_v<decltype(Body_())>) {
        try {
            Body_();
        } catch (...) {
            // The answer of the unlock is ignored here, so that Body's own exception reaches the
            // caller and not UnlockCode.
            unlock();
            throw;
        }
        if (!unlock()) throw EACRException(UnlockCode, ErrorLErrorUnlockingTablesIn, {DatabaseFileName});
    } else {
        // The result is held until the lock is released, so its type needs a default constructor.
        // If the unlock is refused, the result is dropped and UnlockCode raised.
        decltype(Body_()) result;
        try {
            result = Body_();
        } catch (...) {
            unlock();
            throw;
        }
        if (!unlock()) throw EACRException(UnlockCode, ErrorLErrorUnlockingTablesIn, {DatabaseFileName});
        return result;
    }
}

void TACRDiskDatabaseData::ReserveStoredObjectIds() {
    WithTableListLock(10612, 10613, [&] {
        vcl::TStringList names;
        TableListFile->GetTablesList(names);
        for (std::int32_t i = 0; i < names.Count(); ++i) {
            TACRTableListItem item{};
            if (!TableListFile->GetTableItemIfExists(names[i], item)) continue;
            // Starts again for each table and is declared outside the try, so it survives an
            // exception. If fields reach 12, constraints 15 and the sequences are damaged, 15 is
            // reserved.
            std::int32_t highest = 0;
            try {
                ReadStoredObjectIds(*DiskPageManager, item, highest);
            } catch (const vcl::Exception&) {
                // A damaged table: the IDs read so far count; opening it reports the damage.
            }
            ReserveObjectIds(highest);
        }
    });
}

void TACRDiskDatabaseData::GetTablesList(vcl::TStrings& Strings) {
    WithTableListLock(10612, 10613, [&] { TableListFile->GetTablesList(Strings); });
}

bool TACRDiskDatabaseData::TableExists(const std::string& TableName) {
    return WithTableListLock(10614, 10615, [&] { return TableListFile->IsTableExist(TableName); });
}

bool TACRDiskDatabaseData::GetTableItemIfExists(const std::string& TableName, TACRTableListItem& Item) {
    // A closed database answers false. A caller that needs a stable answer has to hold the
    // table-list lock itself.
    return TableListFile && TableListFile->GetTableItemIfExists(TableName, Item);
}

void TACRDiskDatabaseData::FlushFileBuffers() {
    if (DiskPageManager) DiskPageManager->FlushFileBuffers();
}

// ---- Probes ------------------------------------------------------------------------------

template <class Result>
Result TACRDiskDatabaseData::Probe(TACRDatabaseSession& Session, const std::function<Result(TACRDiskPageManager&)>& Body,
                                   const std::function<Result()>& OnOpenFailure) {
    if (DiskPageManager) {
        // The header is loaded again before Body reads it, on this path as on the other.
        DiskPageManager->LoadDBHeader(false);
        return Body(*DiskPageManager);
    }
    auto manager = std::make_unique<TACRDiskPageManager>(Session.Database.LockParams);
    bool readOnly = true;
    try {
        manager->OpenDatabase(Session.Database.DatabaseFileName, Session.Database.DatabaseFileNameW, readOnly, false,
                              true);
    } catch (const vcl::Exception&) {
        // The substitute answer covers a failed open only. An exception from LoadDBHeader or from
        // Body passes on to the caller.
        if (OnOpenFailure) return OnOpenFailure();
        throw;
    }
    manager->LoadDBHeader(false);
    // The temporary manager is destroyed on return, so Body has to return a value and must not
    // keep the reference.
    return Body(*manager);
}

double TACRDiskDatabaseData::GetFormatVersion(TACRDatabaseSession& Session) {
    // No substitute is given, so a file that cannot be opened raises here, unlike in the
    // encryption probes.
    return Probe<double>(Session, [](TACRDiskPageManager& m) { return double{m.DBHeader.Version}; }, nullptr);
}

std::int32_t TACRDiskDatabaseData::GetTotalPageCount(TACRDatabaseSession& Session) {
    return Probe<std::int32_t>(Session, [](TACRDiskPageManager& m) { return std::int32_t{m.DBHeader.PageCount}; },
                               nullptr);
}

std::int32_t TACRDiskDatabaseData::GetFreePageCount(TACRDatabaseSession& /*Session*/) {
    // Unlike GetTotalPageCount this does not open the file for the call. A closed database reports
    // 0, which therefore does not prove that no page is free.
    if (!DiskPageManager || !DiskPageManager->GetFreeSpaceManager()) return 0;
    return DiskPageManager->GetFreeSpaceManager()->GetFreePageCount();
}

bool TACRDiskDatabaseData::IsDatabaseEncrypted(TACRDatabaseSession& Session) {
    // A file that cannot be opened is reported as not encrypted.
    return Probe<bool>(
        Session, [](TACRDiskPageManager& m) { return m.DBHeader.CryptoHeader.CryptoAlgorithm != 0; },
        [] { return false; });
}

bool TACRDiskDatabaseData::IsDatabaseEncryptedByPassword(TACRDatabaseSession& Session) {
    return Probe<bool>(
        Session, [](TACRDiskPageManager& m) { return m.DBHeader.CryptoHeader.PasswordUsed == 1; },
        [] { return false; });
}

bool TACRDiskDatabaseData::IsCryptoParamsValid(TACRDatabaseSession& Session) {
    // Taken before Probe runs, since the lambda has to know whether the session's parameters may
    // be completed from the file. True is also the answer for an unencrypted file and for one that
    // cannot be opened.
    const bool wasOpen = IsOpened();
    return Probe<bool>(
        Session,
        [&](TACRDiskPageManager& m) {
            TACRCryptoHeader header;  // an aligned copy of the packed field
            std::memcpy(&header, &m.DBHeader.CryptoHeader, sizeof header);
            if (header.CryptoAlgorithm == craNone) return true;
            if (!wasOpen) {
                // The algorithm and mode are the file's; key, vector and password the session's.
                TACRCryptoInfo info;
                // The merged set goes to both this object and the session, so a following connect
                // uses the file's algorithm and mode. The local copy holds key material and is
                // wiped after use.
                VODAssignCryptoInfo(info, Session.CryptoParams);
                info.CryptoAlgorithm = static_cast<TACRCryptoAlgorithm>(header.CryptoAlgorithm);
                info.CryptoMode = static_cast<TACRCryptoMode>(header.CryptoMode);
                VODAssignCryptoInfo(CryptoInfo, info);
                VODAssignCryptoInfo(Session.CryptoParams, info);
                VODWipeCryptoInfo(info);
            }
            // On an open database the session's parameters are tested as they are, with nothing
            // filled in from the header.
            return VODIsKeyValid(header, Session.CryptoParams);
        },
        [] { return true; });
}

// ---- A database behind a program ----------------------------------------------------------

// The new program is written under a fresh name beside it and renamed over it only when
// complete, with the mode bits of the program it copies (so it runs as that one does); a
// failure leaves any earlier file of that name as it was.
void TACRDiskDatabaseData::MakeExeDatabase(TACRDatabaseSession& Session, const std::string& ExeFileName,
                                           const std::string& NewExeFileName) {
    struct stat exe {};
    // Runs before the temporary file is created, so a missing program leaves nothing to clean up.
    // The mode bits read here are used again by chmod.
    if (::stat(ExeFileName.c_str(), &exe) != 0) throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {ExeFileName});
    const std::filesystem::path target(NewExeFileName);
    // The temporary file has to be in the target's own folder, because rename does not work across
    // file systems. A bare name such as "app" has no parent, so "." is used.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    std::string fresh;
    int error = 0;
    const int fd = os::CreateTempFile(folder, target.filename().string() + ".", fresh, error);
    if (fd < 0) throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {NewExeFileName});
    ::close(fd);
    try {
        {
            // The descriptor only reserved the name. The stream opens the file again by that name
            // and fills it.
            std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
            if (!out) throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {NewExeFileName});
            AppendFile(out, ExeFileName);
            // AppendFile reads the database through a separate stream, so data still held in the
            // manager's buffers has to reach the file first.
            if (DiskPageManager) DiskPageManager->FlushFileBuffers();
            // The database follows the program without a gap. A program of 1000 bytes and a
            // database of 4000 give a file of 5000, with the database at offset 1000.
            AppendFile(out, Session.Database.DatabaseFileName);
            // Closing writes out the last buffered bytes and can fail, for example on a full disk,
            // so the stream is tested once more afterwards.
            out.close();
            if (!out) throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {NewExeFileName});
        }
        // The mask drops the file type and keeps the permission and special bits, so 0100755
        // becomes 0755. The mode is set before the rename, so the final name appears with the
        // right mode.
        if (::chmod(fresh.c_str(), exe.st_mode & 07777) != 0 || ::rename(fresh.c_str(), NewExeFileName.c_str()) != 0)
            throw EACRException(VODCannotCopyFile, ErrorRCannotCopyFile, {NewExeFileName});
    } catch (...) {
        ::unlink(fresh.c_str());
        throw;
    }
}

void TACRDiskDatabaseData::RemoveDatabaseFromExe(TACRDatabaseSession& Session) {
    // An open database uses its own manager; a closed one gets a temporary manager that lasts for
    // this call.
    if (DiskPageManager) {
        DiskPageManager->RemoveDatabaseFromExe(Session.Database.DatabaseFileName, Session.Database.DatabaseFileNameW);
        return;
    }
    TACRDiskPageManager manager(Session.Database.LockParams);
    manager.RemoveDatabaseFromExe(Session.Database.DatabaseFileName, Session.Database.DatabaseFileNameW);
}

bool TACRDiskDatabaseData::IsDeroduvadDatabaseFile(TACRDatabaseSession& Session) {
    std::error_code error;
    // The overload with an error code does not raise for a path that cannot be examined; such a
    // path counts as missing.
    if (!std::filesystem::exists(Session.Database.DatabaseFileName, error)) return false;
    if (IsOpened()) return true;
    TACRDiskPageManager manager(Session.Database.LockParams);
    return manager.IsDeroduvadDatabaseFile(Session.Database.DatabaseFileName, Session.Database.DatabaseFileNameW);
}

// ---- Table locks ---------------------------------------------------------------------------

void TACRDiskDatabaseData::GetTableLocksListForSession(std::int32_t SessionID,
                                                       std::vector<TACRTableLockItemForSession>& List) {
    // On a closed database List is left as the caller passed it, without being cleared.
    if (TableLocksManager) TableLocksManager->GetTableLocksListForSession(SessionID, List);
}

bool TACRDiskDatabaseData::TryToLockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType,
                                          TACRTableLockInfo* LockInfo) {
    TACRTableListItem item;
    // The entry itself is not used; the lookup just confirms that the name is in the table list.
    // False can thus mean a closed database, an unknown table or a refused lock.
    if (!TableLocksManager || !GetTableItemIfExists(TableName, item)) return false;
    return TableLocksManager->TryToLockTable(TableName, LockInfo, LockType, SessionID);
}

bool TACRDiskDatabaseData::UnlockTableAll(const std::string& TableName, std::int32_t SessionID,
                                          TACRTableLockInfo* LockInfo) {
    // A closed database has no lock manager and so nothing to release, which counts as success,
    // while TryToLockTable answers false in the same state.
    if (!TableLocksManager) return true;
    return TableLocksManager->UnlockTableAll(TableName, SessionID, LockInfo);
}

void TACRDiskDatabaseData::RemoveAllLocks(std::int32_t SessionID) {
    if (TableLocksManager) TableLocksManager->RemoveAllLocksForSession(SessionID);
}
