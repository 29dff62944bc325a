// The local session and the process-wide database registry: which shared database object a
// session binds to, connecting and disconnecting under the registry's lock, creating
// database files, the probes that bind only for their own call, transactions, and the
// engine's start-up and shut-down.
//
// The registry's lock (VODDBDataList's own, re-entrant for its owner) is held across every
// connect, disconnect, create, page-count and format query, probe and transaction start, so
// the storage engine's open and close run under it and two connects of one process never
// interleave. Commit, Rollback and the table-list queries run without it.
#include "VODLocalEngine.h"

#include "Collation.h"
#include "VODCompressionStreams.h"
#include "VODDiskEngineDatabase.h"
#include "VODExcept.h"
#include "VODExpressionForeignKeys.h"
#include "VODExpressionNodes.h"
#include "VODMemEngine.h"
#include "VODRelationalAlgebraDataset.h"
#include "VODTempEngine.h"

TACRThreadList* VODDatasets = nullptr;
TACRList* VODDatasetsList = nullptr;

namespace {

constexpr char kMemoryDatabaseName[] = "MEMORY";
constexpr char kTemporaryDatabaseName[] = "TEMP";

// Holds the registry's lock for one scope.
class TRegistryLock {
public:
    TRegistryLock() : list_(VODDBDataList().LockList()) {}
    ~TRegistryLock() { VODDBDataList().UnlockList(); }
    TRegistryLock(const TRegistryLock&) = delete;
    TRegistryLock& operator=(const TRegistryLock&) = delete;
    TACRList& List() { return *list_; }

private:
    TACRList* list_;
};

struct TEngineState {
    int StartCount = 0;
    std::function<void()> CreateSessions;
    std::function<void()> FreeSessions;
    bool SessionsCreated = false;
};

TEngineState& Engine() {
    static TEngineState state;
    return state;
}

// The database object whose file name is exactly Name ("MEMORY" or "TEMP"), or none.
TACRDatabaseData* FindFixedDatabase(TACRList& List, const std::string& Name) {
    for (std::int32_t i = 0; i < List.Count(); ++i) {
        auto* data = static_cast<TACRDatabaseData*>(List.GetItem(i));
        if (os::UpperCase(data->DatabaseFileName) == Name) return data;
    }
    return nullptr;
}

}  // namespace

// The storage layer's ways up into the local engine: a cursor on a partner table of a foreign
// key (exclusively to change its constraints, shared to check and change its records), a
// second cursor on a table object an index is being built for, the session's transaction,
// and the SQL engine's foreign-key searches. Start-up runs at static initialisation, possibly
// before the storage unit's own globals are constructed (which would empty them again), so
// sessions and cursors make sure of them too.
namespace {

std::unique_ptr<TACRCursor> OpenPartnerCursor(TACRBaseSession& Session, const std::string& TableName, bool InMemory,
                                              bool Exclusive) {
    auto cursor = std::make_unique<TACRLocalCursor>();
    cursor->Session = &Session;
    cursor->TableName = TableName;
    cursor->InMemory = InMemory;
    cursor->Exclusive = Exclusive;
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    return std::unique_ptr<TACRCursor>(std::move(cursor));
}

}  // namespace

void VODEnsureStorageHooks() {
    if (VODPartnerCursorOpener && VODSharedPartnerCursorOpener && VODTableCursorOpener && VODSessionTransactionLink &&
        VODForeignKeyExpressions.Check)
        return;
    VODSessionTransactionLink = [](TACRBaseSession& Session) -> TACRTableTransactionLink* {
        auto* local = dynamic_cast<TACRLocalSession*>(&Session);
        return local && local->Transaction ? &local->TransactionLink : nullptr;
    };
    VODPartnerCursorOpener = [](TACRBaseSession& Session, const std::string& TableName, bool InMemory) {
        return OpenPartnerCursor(Session, TableName, InMemory, true);
    };
    VODSharedPartnerCursorOpener = [](TACRBaseSession& Session, const std::string& TableName, bool InMemory) {
        return OpenPartnerCursor(Session, TableName, InMemory, false);
    };
    VODTableCursorOpener = [](TACRTableData& Table, TACRCursor& Cursor) {
        auto cursor = std::make_unique<TACRLocalCursor>();
        cursor->Session = Cursor.Session;
        cursor->TableName = Table.TableName;
        cursor->InMemory = Table.IsMemoryTable;
        cursor->Temporary = Table.IsTemporaryTable;
        cursor->OpenTable(Table);
        return std::unique_ptr<TACRCursor>(std::move(cursor));
    };
    VODInstallForeignKeyExpressions();
}

namespace {

// Runs the engine's start-up when the program starts and its shut-down when it ends; any
// program that uses the local engine links this unit.
struct TEngineLifetime {
    TEngineLifetime() { VODInitializeLocalEngine(); }
    ~TEngineLifetime() {
        try {
            VODFinalizeLocalEngine();
        } catch (...) {
        }
    }
};
const TEngineLifetime engineLifetime;

}  // namespace

// ---- Engine start-up and shut-down ------------------------------------------------------

void VODInitializeLocalEngine() {
    TEngineState& engine = Engine();
    if (engine.StartCount++ > 0) return;
    VODDatasets = new TACRThreadList(0, 10, 100);
    VODDatasetsList = nullptr;
    VODEnsureStorageHooks();
    {
        TRegistryLock lock;
        lock.List().Add(static_cast<TACRDatabaseData*>(new TACRMemoryDatabaseData()));
    }
    {
        TRegistryLock lock;
        lock.List().Add(static_cast<TACRDatabaseData*>(new TACRTemporaryDatabaseData()));
    }
    if (engine.CreateSessions) {
        engine.CreateSessions();
        engine.SessionsCreated = true;
    }
}

void VODFinalizeLocalEngine() {
    TEngineState& engine = Engine();
    if (engine.StartCount == 0 || --engine.StartCount > 0) return;
    if (engine.SessionsCreated && engine.FreeSessions) engine.FreeSessions();
    engine.SessionsCreated = false;
    {
        TRegistryLock lock;
        // Each object leaves the list as it dies.
        while (lock.List().Count() > 0) {
            auto* data = static_cast<TACRDatabaseData*>(lock.List().GetItem(0));
            delete data;
            if (lock.List().Count() > 0 && lock.List().GetItem(0) == data) lock.List().Delete(0);
        }
    }
    delete VODDatasets;
    VODDatasets = nullptr;
    VODDatasetsList = nullptr;
    VODPartnerCursorOpener = nullptr;
    VODSharedPartnerCursorOpener = nullptr;
    VODTableCursorOpener = nullptr;
    VODForeignKeyExpressions = {};
    VODSessionTransactionLink = nullptr;
    // The components' datasets register these again when the next one is made.
    SetAODatasetFactory(nullptr);
    SetExpressionServices(nullptr);
}

std::pair<std::function<void()>, std::function<void()>> VODInstallSessionList(std::function<void()> Create,
                                                                              std::function<void()> Free) {
    TEngineState& engine = Engine();
    if (engine.SessionsCreated) {
        engine.SessionsCreated = false;
        if (engine.FreeSessions) engine.FreeSessions();
    }
    std::pair<std::function<void()>, std::function<void()>> replaced{std::move(engine.CreateSessions),
                                                                     std::move(engine.FreeSessions)};
    engine.CreateSessions = std::move(Create);
    engine.FreeSessions = std::move(Free);
    if (engine.StartCount > 0 && !engine.SessionsCreated && engine.CreateSessions) {
        engine.CreateSessions();
        engine.SessionsCreated = true;
    }
    return replaced;
}

TACRDatabaseData* VODFindRegisteredDatabaseData(const std::string& DatabaseName) {
    TRegistryLock lock;
    if (DatabaseName == kMemoryDatabaseName || DatabaseName == kTemporaryDatabaseName)
        return FindFixedDatabase(lock.List(), DatabaseName);
    if (DatabaseName.empty()) return nullptr;
    const std::string upper = os::UpperCase(DatabaseName);
    for (std::int32_t i = 0; i < lock.List().Count(); ++i) {
        auto* data = static_cast<TACRDatabaseData*>(lock.List().GetItem(i));
        const std::string name = os::UpperCase(data->DatabaseFileName);
        if (name != kMemoryDatabaseName && name != kTemporaryDatabaseName && name == upper) return data;
    }
    return nullptr;
}

// ---- The registry --------------------------------------------------------------------------

TACRLocalSession::TACRLocalSession() {
    VODEnsureStorageHooks();
    Database.LockParams.RetryCount = 1;
    Database.LockParams.Delay = 0;
}

TACRLocalSession::~TACRLocalSession() {
    try {
        SetConnected(false);
    } catch (...) {
    }
    try {
        delete Transaction.release();
    } catch (...) {
    }
}

bool TACRLocalSession::IsAppropriateDatabaseData(TACRDatabaseData* Data) const {
    if (!Data) return false;
    const std::string objectName = os::UpperCase(Data->DatabaseFileName);
    if (DatabaseName == kMemoryDatabaseName) return objectName == kMemoryDatabaseName;
    if (DatabaseName == kTemporaryDatabaseName) return objectName == kTemporaryDatabaseName;
    // A disk database never binds to the two process-wide objects, whatever its file is called.
    if (objectName == kMemoryDatabaseName || objectName == kTemporaryDatabaseName) return false;
    // A file named only by its wide name has an empty 8-bit name: the wide names tell such
    // files apart.
    if (os::CompareText(Data->DatabaseFileNameW, Database.DatabaseFileNameW, true) != 0) return false;
    return objectName == os::UpperCase(Database.DatabaseFileName);
}

TACRDatabaseData* TACRLocalSession::FindDatabaseData() const {
    TRegistryLock lock;
    for (std::int32_t i = 0; i < lock.List().Count(); ++i) {
        auto* data = static_cast<TACRDatabaseData*>(lock.List().GetItem(i));
        if (IsAppropriateDatabaseData(data)) return data;
    }
    return nullptr;
}

TACRDatabaseData* TACRLocalSession::CreateDatabaseData() {
    auto data = std::make_unique<TACRDiskDatabaseData>();
    data->DatabaseFileName = Database.DatabaseFileName;
    data->DatabaseFileNameW = Database.DatabaseFileNameW;
    data->MaxSessionCount = Database.MaxSessionCount;
    data->PageSize = Database.PageSize;
    data->ExtentPageCount = Database.ExtentPageCount;
    data->RandomSearchRetryCount = Database.RandomSearchRetryCount;
    data->LockParams = Database.LockParams;
    TRegistryLock lock;
    lock.List().Add(static_cast<TACRDatabaseData*>(data.get()));
    return data.release();
}

TACRDatabaseData* TACRLocalSession::FindOrCreateDatabaseData() {
    TRegistryLock lock;
    TACRDatabaseData* data = FindDatabaseData();
    return data ? data : CreateDatabaseData();
}

// ---- Connecting -------------------------------------------------------------------------

void TACRLocalSession::SetConnected(bool Value) {
    if (Value == GetConnected()) return;
    TRegistryLock lock;
    if (Value) {
        DatabaseData = FindOrCreateDatabaseData();
        try {
            DatabaseData->ConnectSession(*this);
        } catch (...) {
            TACRDatabaseData* data = DatabaseData;
            DatabaseData = nullptr;
            data->FreeIfNoSessionsConnected();
            throw;
        }
        return;
    }
    std::exception_ptr failure;
    if (Transaction) {
        try {
            Transaction->Rollback();
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            // A plain delete: the transaction's destructor may raise, which unique_ptr's
            // reset would turn into termination.
            delete Transaction.release();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    TACRDatabaseData* data = DatabaseData;
    try {
        data->DisconnectSession(*this);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    DatabaseData = nullptr;
    data->FreeIfNoSessionsConnected();
    if (failure) std::rethrow_exception(failure);
}

void TACRLocalSession::CreateDatabase() {
    TRegistryLock lock;
    if (FindDatabaseData()) throw EACRException(20092, ErrorACannotCreateDatabaseDatabase);
    DatabaseData = CreateDatabaseData();
    std::exception_ptr failure;
    try {
        DatabaseData->CreateDatabase(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    TACRDatabaseData* data = DatabaseData;
    DatabaseData = nullptr;
    data->FreeIfNoSessionsConnected();
    if (failure) std::rethrow_exception(failure);
}

// ---- Queries and probes ----------------------------------------------------------------------

TACRDatabaseData& TACRLocalSession::Bound(std::int32_t NativeError) {
    if (!DatabaseData) throw EACRException(NativeError, ErrorLNilPointerOccured);
    return *DatabaseData;
}

template <class Result>
Result TACRLocalSession::Probe(const std::function<Result(TACRDatabaseData&)>& Body) {
    TRegistryLock lock;
    if (DatabaseData) return Body(*DatabaseData);
    TACRDatabaseData* data = FindDatabaseData();
    const bool made = data == nullptr;
    if (made) data = CreateDatabaseData();
    DatabaseData = data;
    try {
        Result result = Body(*data);
        DatabaseData = nullptr;
        if (made) delete data;
        return result;
    } catch (...) {
        DatabaseData = nullptr;
        if (made) delete data;
        throw;
    }
}

void TACRLocalSession::FlushFileBuffers() { Bound(11235).FlushFileBuffers(); }

double TACRLocalSession::GetFormatVersion() {
    return Probe<double>([this](TACRDatabaseData& Data) { return Data.GetFormatVersion(*this); });
}

std::int32_t TACRLocalSession::GetTotalPageCount() {
    return Probe<std::int32_t>([this](TACRDatabaseData& Data) { return Data.GetTotalPageCount(*this); });
}

std::int32_t TACRLocalSession::GetFreePageCount() {
    return Probe<std::int32_t>([this](TACRDatabaseData& Data) { return Data.GetFreePageCount(*this); });
}

bool TACRLocalSession::IsDatabaseEncrypted() {
    return Probe<bool>([this](TACRDatabaseData& Data) { return Data.IsDatabaseEncrypted(*this); });
}

bool TACRLocalSession::IsDatabaseEncryptedByPassword() {
    return Probe<bool>([this](TACRDatabaseData& Data) { return Data.IsDatabaseEncryptedByPassword(*this); });
}

bool TACRLocalSession::IsCryptoParamsValid() {
    return Probe<bool>([this](TACRDatabaseData& Data) { return Data.IsCryptoParamsValid(*this); });
}

bool TACRLocalSession::IsDeroduvadDatabaseFile() {
    return Probe<bool>([this](TACRDatabaseData& Data) { return Data.IsDeroduvadDatabaseFile(*this); });
}

void TACRLocalSession::MakeExeDatabase(const std::string& First, const std::string& Second) {
    Probe<bool>([&](TACRDatabaseData& Data) {
        Data.MakeExeDatabase(*this, First, Second);
        return true;
    });
}

void TACRLocalSession::RemoveDatabaseFromExe() {
    Probe<bool>([this](TACRDatabaseData& Data) {
        Data.RemoveDatabaseFromExe(*this);
        return true;
    });
}

bool TACRLocalSession::GetDatabaseExists() {
    return VODFileExists(Database.DatabaseFileName, Database.DatabaseFileNameW);
}

void TACRLocalSession::GetTablesList(vcl::TStrings& List) { Bound(11235).GetTablesList(List); }

bool TACRLocalSession::TableExists(const std::string& TableName) { return Bound(11235).TableExists(TableName); }

void TACRLocalSession::RemoveAllLocks() {
    if (DatabaseData) DatabaseData->RemoveAllLocks(SessionId);
}

void TACRLocalSession::ClearCache() {
    if (DatabaseData) DatabaseData->ClearCache();
}

// ---- Transactions ---------------------------------------------------------------------------

void TACRLocalTransactionLink::OpenTableForRead(const std::string& TableName, bool Exclusive) {
    if (Session.Transaction) Session.Transaction->OpenTableForRead(TableName, Exclusive);
}

void TACRLocalTransactionLink::StartTableModification(const std::string& TableName) {
    if (Session.Transaction) Session.Transaction->StartTableModification(TableName);
}

void TACRLocalSession::StartTransaction() {
    TRegistryLock lock;
    if (!DatabaseData) throw EACRException(10813, ErrorLNilPointerOccured);
    if (Transaction) throw EACRException(10814, ErrorLTransactionAlreadyStarted, {DatabaseData->DatabaseFileName});
    const std::string name = DatabaseData->DatabaseFileName;
    if (name == kMemoryDatabaseName || name == kTemporaryDatabaseName)
        throw EACRException(10831, ErrorLCannotStartTransaction);
    Transaction = std::make_unique<TACRTransaction>(this, DatabaseData);
}

void TACRLocalSession::Commit(bool Flush) {
    if (!DatabaseData) throw EACRException(10815, ErrorLNilPointerOccured);
    if (!Transaction) throw EACRException(10816, ErrorLTransactionIsNotStarted, {DatabaseData->DatabaseFileName});
    VODFillRowStreams(nullptr);
    try {
        Transaction->Commit(Flush);
    } catch (...) {
        // A refused commit that rolled back is over; one that did not stays open for a
        // Rollback.
        if (Transaction->IsFinished()) delete Transaction.release();
        throw;
    }
    delete Transaction.release();
}

void TACRLocalSession::Rollback() {
    if (!DatabaseData) throw EACRException(10817, ErrorLNilPointerOccured);
    if (!Transaction) throw EACRException(10818, ErrorLTransactionIsNotStarted, {DatabaseData->DatabaseFileName});
    VODFillRowStreams(nullptr);
    try {
        Transaction->Rollback();
    } catch (...) {
        if (Transaction->IsFinished()) delete Transaction.release();
        throw;
    }
    delete Transaction.release();
}
