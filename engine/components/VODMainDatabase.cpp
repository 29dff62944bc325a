// The database component: opening through the session under the session's lock, the open
// count that the session's closes lower, handles borrowed from another component, the
// operations that make a handle for one question while closed, file deletion and renaming,
// and the engine operations of an open database.
//
// A handle is made and connected only under the session's lock, so every connect of the
// process runs one after the other; the encryption secret is checked before any file is
// created or opened with it.
#include "VODMainDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Collation.h"
#include "DB.h"
#include "Files.h"
#include "VODConst.h"
#include "VODCriticalSection.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"

namespace {

bool SameName(const std::string& A, const std::string& B) { return os::CompareText(A, B, true) == 0; }

// The match is exact, so "memory" is not a fixed name here, and GetExists would then put its
// question to a handle instead of the register.
bool IsFixedDatabaseName(const std::string& Name) { return Name == "MEMORY" || Name == "TEMP"; }

// The counter is shared by all threads and raised atomically, so two components made at the same
// moment still get different names. The first one made on thread 512 is called
// "DeroduvadDB_1-512".
std::string NextDatabaseName() {
    static std::atomic<std::int32_t> counter{0};
    return vcl::Format("DeroduvadDB_%d-%d", {++counter, VODGetCurrentThreadId()});
}

// Leaves the session's lock when the scope ends.
class TLockSessionScope {
public:
    // If LockSession throws, the scope object never comes to exist and its destructor does not
    // run, so a lock that was not taken is not released.
    explicit TLockSessionScope(TACRSession& Session) : session_(Session) { session_.LockSession(); }
    ~TLockSessionScope() { session_.UnlockSession(); }
    // A copy would release the lock a second time for one acquisition.
    TLockSessionScope(const TLockSessionScope&) = delete;
    TLockSessionScope& operator=(const TLockSessionScope&) = delete;

private:
    // Held by reference: the session has to outlive the scope.
    TACRSession& session_;
};

}  // namespace

TACRDatabase::TACRDatabase(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner),
      databaseName_(NextDatabaseName()),
      lockParams_(std::make_unique<TACRLockParamsEditor>()),
      options_(std::make_unique<TACROptionsEditor>()),
      cryptoParams_(std::make_unique<TACRCryptoParamsEditor>()),
      backupParams_(std::make_unique<TACRBackupParamsEditor>()),
      connectionParams_(std::make_unique<TACRConnectionParamsEditor>()) {
    // The cast gives null for a null owner as well as for an owner of another type, and both fall
    // back to the default session.
    auto* owningSession = dynamic_cast<TACRSession*>(AOwner);
    session_ = owningSession ? owningSession : DefaultSession();
    // Without any session the component stays unbound and its session name empty; BindSession
    // looks one up later, when an open or a locked operation needs it.
    if (session_) {
        session_->AddDatabase(this);
        sessionName_ = session_->GetSessionName();
    }
}

TACRDatabase::~TACRDatabase() {
    Destroying();
    try {
        // Event handlers, datasets and the disconnect can all throw out of Close, and an exception
        // that leaves a destructor ends the process.
        Close();
    } catch (...) {
    }
    // Close returns at once when there is no handle, and may have stopped halfway, so entries can
    // remain. They are dropped here without being closed.
    dataSets_.clear();
    // Leaving the session comes last because Close still sends its notification and looks for
    // borrowers through it.
    if (session_) session_->RemoveDatabase(this);
}

// ---- Opening and closing ----------------------------------------------------------------------

std::unique_ptr<TACRLocalSession> TACRDatabase::CreateHandle(const char* ErrorText) {
    // A database that is not local gets the same error text as a failed allocation, so the
    // caller's ErrorText covers both.
    if (!LocalDatabase) vcl::DatabaseError(ErrorText, this);
    std::unique_ptr<TACRLocalSession> handle;
    try {
        handle = std::make_unique<TACRLocalSession>();
    } catch (...) {
        vcl::DatabaseError(ErrorText, this);
    }
    // The handle is only filled here, not connected. It works on a copy of the settings as they
    // are now, so later edits of the component do not reach it. If a copy step throws, the
    // unique_ptr frees the half-filled handle.
    handle->DatabaseName = databaseName_;
    handle->Database.DatabaseFileName = fileName_;
    handle->Database.DatabaseFileNameW = fileNameW_;
    handle->Database.ReadOnly = ReadOnly;
    handle->Database.Exclusive = Exclusive;
    const TACROptions options = options_->GetOptions();
    handle->Database.MaxSessionCount = options.MaxSessionCount;
    handle->Database.PageSize = options.PageSize;
    handle->Database.ExtentPageCount = options.ExtentPageCount;
    handle->Database.RandomSearchRetryCount = options.RandomSearchRetryCount;
    handle->Database.LockParams = lockParams_->GetLockParams();
    cryptoParams_->GetCryptoParams(handle->CryptoParams);
    return handle;
}

void TACRDatabase::Open() {
    // A repeated open leaves before the session is bound or made current. The count goes from 1 to
    // 2, yet a single call of Close still closes the database, because Close ignores the count and
    // resets it.
    if (handle_) {
        ++openCount_;
        return;
    }
    if (BeforeConnect) BeforeConnect(this);
    if (databaseName_.empty() && !temporary_) vcl::DatabaseError(ErrorADatabaseNameMissing, this);
    // This has to come before the search for a sharer, since it may move the component to another
    // session, and the search must run through that session's databases. It also ensures that
    // session_ is set for the code below.
    BindSession(true);
    TACRDatabase* sharer = nullptr;
    if (HandleShared) {
        for (std::int32_t i = 0; i < session_->GetDatabaseCount(); ++i) {
            TACRDatabase* other = session_->GetDatabase(i);
            // Both sides must have HandleShared on, and ValidateName lets two components carry one
            // name under the same condition. The other component may itself be a borrower; the
            // pointer is the owner's either way.
            if (other != this && other->handle_ && other->HandleShared && SameName(other->databaseName_, databaseName_)) {
                sharer = other;
                break;
            }
        }
    }
    if (sharer) {
        // Only the pointer is taken over: nothing is connected, no dbOpen is sent, and this
        // component's options and ReadOnly keep their own values.
        handle_ = sharer->handle_;
        borrowed_ = true;
    } else {
        // Held from before the handle is made until its settings have been read back. The lock is
        // released by hand, so every way out of this branch, including both catch blocks, must
        // unlock exactly once.
        session_->LockSession();
        std::unique_ptr<TACRLocalSession> handle;
        try {
            handle = CreateHandle(ErrorLDatabaseOpenError);
            VODCheckEncryptionSecret(handle->CryptoParams);
            handle->SetConnected(true);
        } catch (...) {
            session_->UnlockSession();
            // While the owner is still loading, a failed open ends quietly with handle_ null. Code
            // that calls Open must therefore test handle_ before using it, as TableExists does.
            if (OwnerBeingCreated()) return;
            throw;
        }
        // From here on handle_ is a plain owning pointer, which Close deletes as long as borrowed_
        // is false.
        handle_ = handle.release();
        borrowed_ = false;
        try {
            // The values are read back from the connected handle, so that the component's
            // properties show what the connection holds rather than what was asked for.
            ReadOnly = handle_->Database.ReadOnly;
            TACROptions options = options_->GetOptions();
            options.MaxSessionCount = handle_->Database.MaxSessionCount;
            options.PageSize = handle_->Database.PageSize;
            options.ExtentPageCount = handle_->Database.ExtentPageCount;
            options_->SetOptions(options);
            cryptoParams_->SetCryptoParams(handle_->CryptoParams);
            session_->DBNotification(dbOpen, this);
        } catch (...) {
            session_->UnlockSession();
            if (OwnerBeingCreated()) return;
            throw;
        }
        session_->UnlockSession();
    }
    if (AfterConnect) AfterConnect(this);
    // Counted after the event, so an AfterConnect handler of the first open still sees a count of
    // 0.
    ++openCount_;
}

void TACRDatabase::Close() {
    if (!handle_) return;
    if (BeforeDisconnect) BeforeDisconnect(this);
    // The notification goes out while the handle still exists, and the datasets are closed next
    // for the same reason: both may still reach it through this component.
    if (session_) session_->DBNotification(dbClose, this);
    CloseDataSets();
    TACRLocalSession* handle = handle_;
    if (!borrowed_ && session_) {
        // Components that borrowed this handle must not keep it beyond its life.
        for (std::int32_t i = session_->GetDatabaseCount(); i-- > 0;) {
            // Closing a borrower runs its event handlers, which may remove databases from the
            // session. The index is checked again because the list can be shorter than when the
            // loop began.
            if (i >= session_->GetDatabaseCount()) continue;
            TACRDatabase* other = session_->GetDatabase(i);
            // The borrower's Close sees borrowed_ set, so it neither searches for further
            // borrowers nor deletes the handle; it only lets go of the pointer.
            if (other != this && other->borrowed_ && other->handle_ == handle) other->Close();
        }
    }
    // Kept in a local because the field is reset before the decision to delete is made.
    const bool borrowed = borrowed_;
    // The fields are cleared before the disconnect, so that the component already counts as closed
    // if that throws, and a nested Close returns at once.
    handle_ = nullptr;
    borrowed_ = false;
    openCount_ = 0;
    if (!borrowed) {
        // The failure is held back until the handle has been deleted; rethrown at once, it would
        // leak the handle. AfterDisconnect is not called in that case.
        std::exception_ptr failure;
        try {
            handle->SetConnected(false);
        } catch (...) {
            failure = std::current_exception();
        }
        delete handle;
        if (failure) std::rethrow_exception(failure);
    }
    if (AfterDisconnect) AfterDisconnect(this);
}

void TACRDatabase::SetConnected(bool Value) {
    // During loading the other properties may not have been read yet, so the wish is only noted
    // and Loaded carries it out.
    if (ComponentState().Contains(vcl::csLoading) || ComponentState().Contains(vcl::csReading)) {
        streamedConnected_ = Value;
        return;
    }
    if (Value)
        Open();
    else
        Close();
}

void TACRDatabase::Loaded() {
    vcl::TComponent::Loaded();
    // SetSessionName only stores the name while loading, so the binding is made here: by Open
    // itself, or directly when the database stays closed.
    if (streamedConnected_)
        Open();
    else
        BindSession(false);
}

void TACRDatabase::BindSession(bool Activate) {
    if (!Sessions) throw EACRException(20007, ErrorADatabaseEngineIsNotInitialized);
    // An unknown name raises here, before either session's list has been touched.
    TACRSession* session = Sessions->GetSessionByName(sessionName_);
    if (session != session_) {
        if (session_) session_->RemoveDatabase(this);
        session->AddDatabase(this);
        session_ = session;
        try {
            // The check reads session_, so it must follow the assignment; it then compares against
            // the databases of the new session.
            ValidateName(databaseName_);
        } catch (...) {
            // On a clash the component stays in the new session but gives up its name, so the two
            // do not stand there under the same one.
            databaseName_.clear();
            throw;
        }
    }
    if (Activate) session_->MakeCurrent();
}

void TACRDatabase::ValidateName(const std::string& Name) {
    if (!session_ || Name.empty()) return;
    // Deleting a database makes it leave the session, which changes the list being walked. The
    // scan therefore starts over after each deletion and ends once a full pass deletes nothing.
    for (bool again = true; again;) {
        again = false;
        for (std::int32_t i = 0; i < session_->GetDatabaseCount(); ++i) {
            TACRDatabase* other = session_->GetDatabase(i);
            // Equal names are accepted only when both components share handles; one sharing and
            // one not is still a clash.
            if (other == this || !SameName(other->databaseName_, Name) || (HandleShared && other->HandleShared))
                continue;
            // A clash is an error when the other database is permanent, or is temporary but open.
            if (!other->temporary_ || other->handle_) vcl::DatabaseError(ErrorLCannotPerformThisOperationOnAn, this);
            // A temporary database that nothing holds open gives way to the component.
            delete other;
            again = true;
            break;
        }
    }
}

// ---- Properties -------------------------------------------------------------------------------

double TACRDatabase::GetFormatVersion() {
    return handle_ ? handle_->GetFormatVersion() : VODClosedDatabaseFormatVersion;
}

void TACRDatabase::SetDatabaseFileName(const std::string& Value) {
    const bool loading = ComponentState().Contains(vcl::csLoading) || ComponentState().Contains(vcl::csReading);
    // Assigning the same name again leaves an open database open. While loading, nothing is
    // closed, as the values come from the stream.
    if (Value != fileName_ && !loading) Close();
    fileName_ = Value;
    fileNameW_.clear();
}

void TACRDatabase::SetDatabaseFileNameUnicode(const std::u16string& Value) {
    const bool loading = ComponentState().Contains(vcl::csLoading) || ComponentState().Contains(vcl::csReading);
    if (Value != fileNameW_ && !loading) Close();
    fileNameW_ = Value;
    // Each setter empties the other name, so at most one of the two is filled. FileExists,
    // DeleteDatabase and RenameDatabase rely on this when they try the wide name first.
    fileName_.clear();
}

void TACRDatabase::SetDatabaseName(const std::string& Value) {
    if (Value == databaseName_) return;
    const bool loading = ComponentState().Contains(vcl::csLoading) || ComponentState().Contains(vcl::csReading);
    if (!loading) {
        // This comes before the name check because ValidateName may delete an unused temporary
        // database, which should not happen for a change that is refused anyway.
        CheckClosed();
        ValidateName(Value);
    }
    databaseName_ = Value;
}

void TACRDatabase::SetSessionName(const std::string& Value) {
    // Binding now would register a component that is being destroyed, so the name is only stored.
    if (ComponentState().Contains(vcl::csDestroying)) {
        sessionName_ = Value;
        return;
    }
    CheckClosed();
    const std::string previous = sessionName_;
    sessionName_ = Value;
    const bool loading = ComponentState().Contains(vcl::csLoading) || ComponentState().Contains(vcl::csReading);
    if (loading) return;
    try {
        BindSession(false);
    } catch (...) {
        sessionName_ = previous;
        throw;
    }
}

void TACRDatabase::SetKeepConnection(bool Value) {
    keepConnection_ = Value;
    // The session's closes can lower the count to 0 while the handle stays for later use. With one
    // open matched by one close, the count is 0 and the handle is still set, and turning the
    // property off drops it.
    if (!Value && handle_ && openCount_ == 0) Close();
}

// Abort is not preset here, unlike in the Before methods: without a handler the caller's own value
// stands.
void TACRDatabase::DoOnProgress(double Progress, TACRDatabaseOperation Operation, bool& Abort) {
    if (OnProgress) OnProgress(this, Progress, Operation, Abort);
}

void TACRDatabase::DoOnTableProgress(double Progress, TACRTableOperation Operation, bool& Abort) {
    if (OnTableProgress) OnTableProgress(this, Progress, Operation, Abort);
}

void TACRDatabase::DoBeforeInsertRecord(TACRDataSet* Sender, const std::string& TableName,
                                        const TACRArrayOfTACRVariant& Values, bool& Abort) {
    Abort = false;
    // The handler receives the dataset as Sender, not this database, whereas the progress events
    // pass the database.
    if (BeforeInsertRecord) BeforeInsertRecord(Sender, TableName, Values, Abort);
}

void TACRDatabase::DoBeforeUpdateRecord(TACRDataSet* Sender, const std::string& TableName,
                                        const TACRArrayOfTACRVariant& OldValues, const TACRArrayOfTACRVariant& NewValues,
                                        bool& Abort) {
    Abort = false;
    if (BeforeUpdateRecord) BeforeUpdateRecord(Sender, TableName, OldValues, NewValues, Abort);
}

void TACRDatabase::DoBeforeDeleteRecord(TACRDataSet* Sender, const std::string& TableName,
                                        const TACRArrayOfTACRVariant& Values, bool& Abort) {
    Abort = false;
    if (BeforeDeleteRecord) BeforeDeleteRecord(Sender, TableName, Values, Abort);
}

void TACRDatabase::DoBeforeExecuteSQL(TACRQuery* Sender, bool& Abort) {
    Abort = false;
    if (BeforeExecuteSQL) BeforeExecuteSQL(Sender, Abort);
}

void TACRDatabase::DoAfterInsertRecord(TACRDataSet* Sender, const std::string& TableName,
                                       const TACRArrayOfTACRVariant& Values) {
    if (AfterInsertRecord) AfterInsertRecord(Sender, TableName, Values);
}

void TACRDatabase::DoAfterUpdateRecord(TACRDataSet* Sender, const std::string& TableName,
                                       const TACRArrayOfTACRVariant& OldValues, const TACRArrayOfTACRVariant& NewValues) {
    if (AfterUpdateRecord) AfterUpdateRecord(Sender, TableName, OldValues, NewValues);
}

void TACRDatabase::DoAfterDeleteRecord(TACRDataSet* Sender, const std::string& TableName,
                                       const TACRArrayOfTACRVariant& Values) {
    if (AfterDeleteRecord) AfterDeleteRecord(Sender, TableName, Values);
}

void TACRDatabase::DoAfterExecuteSQL(TACRQuery* Sender) {
    if (AfterExecuteSQL) AfterExecuteSQL(Sender);
}

// ---- Checks -----------------------------------------------------------------------------------

bool TACRDatabase::Designing() const { return ComponentState().Contains(vcl::csDesigning); }

// A component without an owner answers false, so its open errors reach the caller.
bool TACRDatabase::OwnerBeingCreated() const {
    return Owner() && Owner()->ComponentState().Contains(vcl::csLoading);
}

void TACRDatabase::CheckClosed() {
    if (!handle_) return;
    // In the designer the database is closed instead of refusing the change, so callers can rely
    // on it being closed once this returns.
    if (Designing()) {
        Close();
        return;
    }
    vcl::DatabaseError(ErrorLCannotPerformThisOperationOnAn, this);
}

void TACRDatabase::CheckOpen() {
    if (!handle_) vcl::DatabaseError(ErrorADatabaseIsNotOpened, this);
}

bool TACRDatabase::FileExists() const {
    if (!fileNameW_.empty()) return os::FileExists(os::Utf8FileName(fileNameW_));
    if (!fileName_.empty()) return os::FileExists(os::Utf8FileName(fileName_));
    return false;
}

void TACRDatabase::CheckFileExists(std::int32_t NativeError) {
    // Each caller passes a code of its own, so 10735 to 10737 tell which encryption probe found no
    // file.
    if (!FileExists()) throw EACRException(NativeError, ErrorLDatabaseFileDoesNotExists, {fileName_});
}

template <class Result, class Body>
Result TACRDatabase::WithTemporaryHandle(bool UnderLock, Body&& Question) {
    // An open handle answers directly, without the lock. Otherwise the handle made here is not
    // connected and dies on return, so a Result must not point into it.
    if (handle_) return Question(*handle_);
    if (!UnderLock) {
        std::unique_ptr<TACRLocalSession> handle = CreateHandle(ErrorACannotCreateDatabase);
        return Question(*handle);
    }
    if (!session_) BindSession(false);
    // Declared before the handle, so the handle is destroyed first, while the lock is still held.
    TLockSessionScope lock(*session_);
    std::unique_ptr<TACRLocalSession> handle = CreateHandle(ErrorACannotCreateDatabase);
    return Question(*handle);
}

// ---- Files ------------------------------------------------------------------------------------

bool TACRDatabase::GetExists() {
    if (handle_) return true;
    if (IsFixedDatabaseName(databaseName_)) return VODFindRegisteredDatabaseData(databaseName_) != nullptr;
    // Asked without the lock, and so without needing a session at all.
    return WithTemporaryHandle<bool>(false, [](TACRLocalSession& Handle) { return Handle.GetDatabaseExists(); });
}

void TACRDatabase::CreateDatabase() {
    CheckClosed();
    // The true it answers carries no meaning; the template needs a result to return. A failure
    // shows only as an exception.
    WithTemporaryHandle<bool>(true, [](TACRLocalSession& Handle) {
        VODCheckEncryptionSecret(Handle.CryptoParams);
        Handle.CreateDatabase();
        return true;
    });
}

bool TACRDatabase::DeleteDatabase() {
    CheckClosed();
    if (!fileNameW_.empty()) return os::DeleteFile(os::Utf8FileName(fileNameW_));
    // No file name names no file: nothing is deleted.
    if (fileName_.empty()) return false;
    return os::DeleteFile(os::Utf8FileName(fileName_));
}

void TACRDatabase::RenameDatabase(const std::string& NewFileName, const std::u16string& NewFileNameUnicode) {
    CheckClosed();
    std::string from;
    if (!fileNameW_.empty())
        from = os::Utf8FileName(fileNameW_);
    else if (!fileName_.empty())
        from = os::Utf8FileName(fileName_);
    if (from.empty()) return;
    const bool wide = !NewFileNameUnicode.empty();
    // A wide new name takes precedence and is compared with the present wide name only; the 8-bit
    // one counts when no wide one is given. Two empty names therefore end here with nothing moved.
    if (wide ? NewFileNameUnicode == fileNameW_ : (NewFileName.empty() || NewFileName == fileName_)) return;
    const std::string to = wide ? os::Utf8FileName(NewFileNameUnicode) : os::Utf8FileName(NewFileName);
    // A move never replaces another file: the database would take that file's place unseen.
    if (os::FileExists(to)) return;
    if (std::rename(from.c_str(), to.c_str()) != 0) return;
    if (wide) {
        fileNameW_ = NewFileNameUnicode;
        fileName_.clear();
    } else {
        // The name used for the move becomes the only one. A wide name left in place would win in
        // FileExists and still point at the old file.
        fileName_ = NewFileName;
        fileNameW_.clear();
    }
}

void TACRDatabase::FlushFileBuffers() {
    CheckOpen();
    handle_->FlushFileBuffers();
}

// ---- Tables and transactions ------------------------------------------------------------------

void TACRDatabase::GetTablesList(vcl::TStrings* List) {
    if (!List) throw EACRException(10877, ErrorLNilPointerOccured);
    const bool wasConnected = GetConnected();
    if (!wasConnected) Open();
    // An open swallowed for an owner still being created leaves no handle.
    if (!handle_) vcl::DatabaseError(ErrorADatabaseIsNotOpened, this);
    try {
        List->BeginUpdate();
        List->Clear();
        handle_->GetTablesList(*List);
        List->EndUpdate();
    } catch (...) {
        // A database opened just for this call is closed again before the error travels on; one
        // that was open before stays open.
        if (!wasConnected) Close();
        throw;
    }
    if (!wasConnected) Close();
}

bool TACRDatabase::TableExists(const std::string& TableName) {
    if (TableName.empty()) return false;
    const bool wasConnected = GetConnected();
    if (!wasConnected) {
        // A failure to open counts as "no such table", while an error of the lookup itself,
        // further down, is passed on to the caller.
        try {
            Open();
        } catch (...) {
            return false;
        }
        if (!handle_) return false;
    }
    bool exists = false;
    try {
        exists = handle_->TableExists(TableName);
    } catch (...) {
        if (!wasConnected) Close();
        throw;
    }
    if (!wasConnected) Close();
    return exists;
}

void TACRDatabase::StartTransaction() {
    CheckOpen();
    handle_->StartTransaction();
}

void TACRDatabase::Commit(bool Flush) {
    CheckOpen();
    handle_->Commit(Flush);
}

void TACRDatabase::Rollback() {
    CheckOpen();
    handle_->Rollback();
}

bool TACRDatabase::GetInTransaction() {
    // A closed database raises an error here rather than answering false.
    CheckOpen();
    return handle_->GetInTransaction();
}

void TACRDatabase::RemoveAllLocks() {
    // Nothing to do when closed, and no error, unlike the transaction calls above.
    if (handle_) handle_->RemoveAllLocks();
}

void TACRDatabase::ClearCache() {
    // Tested before the handle, so a database that is not local is refused even when closed.
    if (!LocalDatabase) throw EACRException(11674, ErrorLErrorOperationIsNotSupported);
    if (handle_) handle_->ClearCache();
}

// ---- Page counts and file probes --------------------------------------------------------------

std::int32_t TACRDatabase::GetTotalPageCount() { return handle_ ? handle_->GetTotalPageCount() : 0; }

std::int32_t TACRDatabase::GetFreePageCount() { return handle_ ? handle_->GetFreePageCount() : 0; }

std::int32_t TACRDatabase::GetUsedPageCount() {
    return handle_ ? handle_->GetTotalPageCount() - handle_->GetFreePageCount() : 0;
}

double TACRDatabase::GetDensity() {
    if (!handle_) return 0;
    const std::int32_t total = handle_->GetTotalPageCount();
    // Avoids dividing by zero for a file without pages.
    if (total == 0) return 0;
    // The share of pages in use, in percent: 200 pages with 50 free give 150 * 100.0 / 200 = 75.
    return static_cast<double>(total - handle_->GetFreePageCount()) * 100.0 / total;
}

bool TACRDatabase::IsDatabaseEncrypted() {
    CheckFileExists(10735);
    return WithTemporaryHandle<bool>(true, [](TACRLocalSession& Handle) { return Handle.IsDatabaseEncrypted(); });
}

bool TACRDatabase::IsDatabaseEncryptedByPassword() {
    CheckFileExists(10736);
    return WithTemporaryHandle<bool>(true,
                                     [](TACRLocalSession& Handle) { return Handle.IsDatabaseEncryptedByPassword(); });
}

bool TACRDatabase::IsCryptoParamsValid() {
    CheckFileExists(10737);
    return WithTemporaryHandle<bool>(true, [this](TACRLocalSession& Handle) {
        // A handle fresh from CreateHandle already has these values. The copy matters for an open
        // one, whose parameters may differ from what the editor holds now.
        cryptoParams_->GetCryptoParams(Handle.CryptoParams);
        return Handle.IsCryptoParamsValid();
    });
}

bool TACRDatabase::IsDeroduvadDatabaseFile() {
    // A missing file answers false instead of raising, unlike the encryption probes above.
    if (!handle_ && !FileExists()) return false;
    return WithTemporaryHandle<bool>(true, [](TACRLocalSession& Handle) { return Handle.IsDeroduvadDatabaseFile(); });
}

void TACRDatabase::MakeExeDatabase(const std::string& ExeFileName, const std::string& NewExeFileName) {
    CheckClosed();
    CheckFileExists(11286);
    if (!Exclusive) throw EACRException(11287, ErrorLDatabaseIsNotOpenedInExclusive, {databaseName_});
    // CheckClosed has passed, so this works on a fresh handle under the session's lock. The names
    // can be captured by reference because the lambda runs before the call returns.
    WithTemporaryHandle<bool>(true, [&](TACRLocalSession& Handle) {
        Handle.MakeExeDatabase(ExeFileName, NewExeFileName);
        return true;
    });
}

void TACRDatabase::RemoveDatabaseFromExe() {
    CheckClosed();
    CheckFileExists(11297);
    // The conditions are tested in a fixed order: closed, file present, Exclusive. The first one
    // that fails decides which error is raised.
    if (!Exclusive) throw EACRException(11299, ErrorLDatabaseIsNotOpenedInExclusive, {databaseName_});
    WithTemporaryHandle<bool>(true, [](TACRLocalSession& Handle) {
        Handle.RemoveDatabaseFromExe();
        return true;
    });
}

// ---- Datasets and handles ---------------------------------------------------------------------

void TACRDatabase::CloseDataSets() {
    // Closing a dataset may take it, or others, out of the list, so each round looks at the last
    // entry afresh instead of holding an iterator.
    while (!dataSets_.empty()) {
        TACRDatabaseDataSet* dataSet = dataSets_.back();
        dataSet->CloseDataSet();
        // A dataset that did not leave the list on closing is taken out here.
        if (!dataSets_.empty() && dataSets_.back() == dataSet) dataSets_.pop_back();
    }
}

void TACRDatabase::AddDataSet(TACRDatabaseDataSet* DataSet) {
    // Null and repeated entries are ignored, so a dataset stands in the list once and one
    // RemoveDataSet is enough. The list does not own its datasets.
    if (DataSet && std::find(dataSets_.begin(), dataSets_.end(), DataSet) == dataSets_.end())
        dataSets_.push_back(DataSet);
}

void TACRDatabase::RemoveDataSet(TACRDatabaseDataSet* DataSet) {
    auto found = std::find(dataSets_.begin(), dataSets_.end(), DataSet);
    // An unknown dataset is ignored, so removing one twice does no harm.
    if (found != dataSets_.end()) dataSets_.erase(found);
}

TACRDatabaseDataSet* TACRDatabase::GetDataSet(std::int32_t Index) const {
    // Valid indexes run from 0 to the count less one: with two datasets, 2 and -1 both raise.
    if (Index < 0 || Index >= GetDataSetCount())
        throw vcl::EListError(vcl::Format("List index out of bounds (%d)", {Index}));
    return dataSets_[static_cast<std::size_t>(Index)];
}

void TACRDatabase::SetHandle(TACRLocalSession* Handle) {
    // The present handle is closed even when the new one is null, so passing null simply closes.
    if (handle_) Close();
    if (!Handle) return;
    bool sameSession = false;
    if (session_) {
        for (std::int32_t i = 0; i < session_->GetDatabaseCount() && !sameSession; ++i) {
            TACRDatabase* other = session_->GetDatabase(i);
            // The handle must belong to an owner in this same session, because the owner's Close
            // looks for borrowers only there. A borrower elsewhere would keep a pointer to a
            // deleted handle.
            sameSession = other != this && other->handle_ == Handle && !other->borrowed_;
        }
    }
    if (!sameSession) vcl::DatabaseError(ErrorADatabaseHandleOwnedByA, this);
    // No events are fired and the open count is not raised, as this is not an Open.
    handle_ = Handle;
    borrowed_ = true;
}
