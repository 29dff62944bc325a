// Session components and the session list: starting and ending sessions, the engine's
// current session handle, the re-entrant session lock, databases found, made and counted by
// name for the datasets, and the automatic session names.
//
// The session list and its default session "Default" are made when the engine starts (the
// local engine's start-up runs the creator installed below) and freed when it stops.
#include "VODMainSession.h"

#include <algorithm>

#include "Collation.h"
#include "DB.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDatabase.h"

// Null until the start-up callback below makes the list, and null again once the engine has
// stopped; code that runs outside that span has to test it first.
TACRSessionList* Sessions = nullptr;

namespace {

constexpr char kDefaultSessionName[] = "Default";

// The engine's handle state: whether StartEngine ran, the current handle and the default
// session. Plain pointers, so nothing here is destroyed at exit before the engine stops.
bool engineStarted = false;
// Compared by pointer to tell which session is current. It points either at the default session's
// handle, which StopEngine frees, or at a handle owned by another session.
TACRSessionComponentManager* currentHandle = nullptr;
// Set by AddSession when a session enters an empty list, and cleared by that session's destructor.
TACRSession* defaultSession = nullptr;

bool SameName(const std::string& A, const std::string& B) { return os::CompareText(A, B, true) == 0; }

// Turns a call made before the list exists into error 20007 instead of a null dereference.
TACRCriticalSection& SessionLock() {
    if (!Sessions) throw EACRException(20007, ErrorADatabaseEngineIsNotInitialized);
    return Sessions->SessionLock();
}

// Holds the process-wide session lock for one scope.
class TSessionLockScope {
public:
    // The section is looked up once and kept by reference, so the destructor leaves the very
    // section entered here. If the lookup throws, nothing was entered and no destructor runs.
    TSessionLockScope() : lock_(SessionLock()) { lock_.Enter(); }
    ~TSessionLockScope() { lock_.Leave(); }
    TSessionLockScope(const TSessionLockScope&) = delete;
    TSessionLockScope& operator=(const TSessionLockScope&) = delete;

private:
    TACRCriticalSection& lock_;
};

// Makes the session list with its default session at engine start-up, frees them at the end.
struct TSessionListInstaller {
    TSessionListInstaller() {
        VODInstallSessionList(
            [] {
                // The list has to be assigned before the session is made: the session's
                // constructor throws while Sessions is null and registers itself there. Being
                // first in an empty list is what makes it the default session. The local pointer
                // can be dropped because CloseAll deletes it.
                Sessions = new TACRSessionList();
                auto* session = new TACRSession(nullptr);
                session->SetSessionName(kDefaultSessionName);
            },
            [] {
                // Sessions stays set while the list's destructor runs, so the dying sessions can
                // still take the session lock and remove themselves. Clearing it first would make
                // them skip both.
                delete Sessions;
                Sessions = nullptr;
            });
    }
};
const TSessionListInstaller sessionListInstaller;

}  // namespace

// ---- Engine handles ---------------------------------------------------------------------------

void StartEngine() {
    if (engineStarted) return;
    engineStarted = true;
    currentHandle = new TACRSessionComponentManager();
}

// Frees whatever currentHandle points at, so the caller must have made it the engine's own handle
// first; StartSession does so.
void StopEngine() {
    if (!engineStarted) return;
    engineStarted = false;
    delete currentHandle;
    currentHandle = nullptr;
}

TACRSession* DefaultSession() { return defaultSession; }

TACRSessionComponentManager* SessionComponentManager() {
    if (!engineStarted) throw EACRException(20007, ErrorADatabaseEngineIsNotInitialized);
    return currentHandle;
}

// ---- TACRSession ------------------------------------------------------------------------------

TACRSession::TACRSession(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
    if (!Sessions) throw EACRException(20007, ErrorADatabaseEngineIsNotInitialized);
    try {
        // The base constructor has already inserted this session into its owner. With false, only
        // a sibling that uses automatic naming is refused.
        ValidateAutoSession(AOwner, false);
    } catch (...) {
        // The component is half made: leave the owner before the error passes on.
        if (AOwner) AOwner->RemoveComponent(this);
        throw;
    }
    // Registration comes last, so a session that failed validation never reaches the list.
    Sessions->AddSession(this);
}

// Deactivates while still registered, then gives back the automatic number, leaves the list and
// lets go of its databases. An error while closing is swallowed, because a destructor must not
// throw.
TACRSession::~TACRSession() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
    }
    ReleaseAutoNumber();
    if (Sessions) Sessions->RemoveSession(this);
    if (defaultSession == this) defaultSession = nullptr;
    // Databases still registered leave without reaching back into a dead session.
    for (TACRDatabase* database : databases_)
        if (database->session_ == this) {
            // The fields are written directly rather than through SetSessionName, so no setter
            // acts on the session that is going away.
            database->session_ = nullptr;
            database->sessionName_.clear();
        }
}

// While the component is being read from a stream the wish is only recorded, and Loaded carries it
// out once the other properties are in place. Otherwise a value equal to the present state does
// nothing.
void TACRSession::SetActive(bool Value) {
    if (ComponentState().Contains(vcl::csReading) || ComponentState().Contains(vcl::csLoading)) {
        streamedActive_ = Value;
        return;
    }
    if (Value != GetActive()) StartSession(Value);
}

void TACRSession::StartSession(bool Value) {
    TSessionLockScope lock;
    if (Value) {
        // Runs before the name check, so a handler can still supply the missing session name.
        if (OnStartup) OnStartup(this);
        if (sessionName_.empty()) vcl::DatabaseError(ErrorLSessionNameMissing, this);
        // The default session is brought up first, which starts the engine. This re-enters the
        // session lock on the same thread, which the section permits.
        if (!default_ && defaultSession) defaultSession->SetActive(true);
        if (default_) {
            StartEngine();
            // The default session shares the handle StartEngine made, while other sessions own one
            // of their own. This decides who frees it on the way down.
            handle_ = SessionComponentManager();
        } else {
            handle_ = new TACRSessionComponentManager();
        }
        return;
    }
    // Needed before StopEngine below, which deletes currentHandle: without it, another session's
    // handle could be freed in place of this one's.
    currentHandle = handle_;
    // Runs backwards and checks the index again because closing or deleting a database can shrink
    // the list. With three databases, if handling index 2 removes two of them, index 1 is skipped
    // and index 0 is still handled.
    for (std::size_t i = databases_.size(); i-- > 0;) {
        if (i >= databases_.size()) continue;
        TACRDatabase* database = databases_[i];
        // Temporary databases were made by DoOpenDatabase and belong to the session, so they are
        // deleted; components made elsewhere are only closed.
        if (database->GetTemporary())
            delete database;
        else
            database->Close();
    }
    if (default_) {
        StopEngine();
    } else {
        delete handle_;
        // The freed handle must not stay current, so the default session's handle takes over, or
        // null when there is no default session.
        currentHandle = defaultSession ? defaultSession->handle_ : nullptr;
    }
    handle_ = nullptr;
}

// Switching on requires an inactive session and an owner with no other session, then takes a
// number and builds the name. Switching off gives the number back but leaves the last generated
// name in place.
void TACRSession::SetAutoSessionName(bool Value) {
    if (Value == autoSessionName_) return;
    if (Value) {
        CheckInactive();
        ValidateAutoSession(Owner(), true);
        {
            // TakeAutoNumber does no locking of its own, so the number table is guarded here.
            TSessionLockScope lock;
            autoNumber_ = Sessions->TakeAutoNumber();
        }
        autoSessionName_ = true;
        UpdateAutoSessionName();
        return;
    }
    ReleaseAutoNumber();
    autoSessionName_ = false;
}

void TACRSession::ReleaseAutoNumber() {
    // A negative number means none is held. Resetting it to -1 below makes a repeated call
    // harmless, such as the destructor's after automatic naming was switched off.
    if (autoNumber_ < 0 || !Sessions) return;
    TSessionLockScope lock;
    Sessions->ReleaseAutoNumber(autoNumber_);
    autoNumber_ = -1;
}

void TACRSession::UpdateAutoSessionName() {
    // Lets SetSessionName accept the change, which it refuses to outside callers while automatic
    // naming is on. The flag is reset on failure too, so that refusal is back in force.
    updatingAutoName_ = true;
    try {
        // Numbers are kept from zero and shown from one: a component named Session1 holding number
        // 0 becomes "Session1_1".
        SetSessionName(vcl::Format("%s_%d", {Name(), autoNumber_ + 1}));
    } catch (...) {
        updatingAutoName_ = false;
        throw;
    }
    updatingAutoName_ = false;
    SetSessionNames();
}

// Hands this session's name to the datasets and databases under the same owner. Those that already
// carry it, compared without case, are left alone so their setters don't run needlessly.
void TACRSession::SetSessionNames() {
    vcl::TComponent* owner = Owner();
    if (!owner) return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        vcl::TComponent* component = owner->Components(i);
        if (auto* dataSet = dynamic_cast<TACRSessionDataSet*>(component)) {
            if (!SameName(dataSet->GetSessionName(), sessionName_)) dataSet->SetSessionName(sessionName_);
        } else if (auto* database = dynamic_cast<TACRDatabase*>(component)) {
            if (!SameName(database->GetSessionName(), sessionName_)) database->SetSessionName(sessionName_);
        }
    }
}

// Keeps automatic naming to owners with a single session. Two plain sessions may share an owner,
// but enabling it on either one then fails, and adding a second session beside an automatic one
// fails as well.
void TACRSession::ValidateAutoSession(vcl::TComponent* AOwner, bool Enabling) const {
    if (!AOwner) return;
    for (int i = 0; i < AOwner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TACRSession*>(AOwner->Components(i));
        if (!other || other == this) continue;
        if (Enabling) vcl::DatabaseError(ErrorLCannotEnableAutoSessionName, this);
        if (other->autoSessionName_) vcl::DatabaseErrorFmt(ErrorLCannotAddASessionToThe, {other->Name()}, this);
    }
}

void TACRSession::SetSessionName(const std::string& Value) {
    if (autoSessionName_ && !updatingAutoName_) vcl::DatabaseError(ErrorLCannotModifySessionName, this);
    // An active session cannot be renamed. An empty name passes here, but StartSession refuses to
    // activate a session that has one.
    CheckInactive();
    if (!Value.empty()) {
        // Names are matched without case, so "default" collides with "Default". A session may
        // still change the case of its own name, because then the match is the session itself.
        TACRSession* other = Sessions ? Sessions->FindSession(Value) : nullptr;
        if (other && other != this && !SameName(Value, "") && SameName(other->sessionName_, Value))
            vcl::DatabaseErrorFmt(ErrorLDuplicateSessionName, {Value}, this);
    }
    sessionName_ = Value;
}

void TACRSession::SetName(const std::string& NewName) {
    vcl::TComponent::SetName(NewName);
    // The automatic name is built from the component name, so it has to follow the change.
    if (autoSessionName_) UpdateAutoSessionName();
}

void TACRSession::CheckInactive() const {
    if (GetActive()) vcl::DatabaseError(ErrorLCannotPerformThisOperationOn, this);
}

TACRSessionComponentManager* TACRSession::GetHandle() {
    // A session activated here is made current as well: whoever asks for the handle works
    // in this session next.
    if (!handle_) SetActive(true);
    // SetActive only records the value while the component is loading, so there may still be no
    // handle. In that case currentHandle keeps its value and null is returned.
    if (handle_) currentHandle = handle_;
    return handle_;
}

void TACRSession::MakeCurrent() { GetHandle(); }

// Enters the section only; unlike LockSession it neither counts levels nor makes the session
// current.
void TACRSession::Lock() { SessionLock().Enter(); }

void TACRSession::Unlock() { SessionLock().Leave(); }

void TACRSession::LockSession() {
    // Entered at every level: the section is re-entrant for its owner, and another thread
    // waits here until the owner has left every level.
    SessionLock().Enter();
    // Counted after entering, so the count changes only under the lock. Just the outermost level
    // makes the session current.
    if (++lockCount_ > 1) return;
    try {
        MakeCurrent();
    } catch (...) {
        // Making the session current may activate it, which can throw. This undoes both the count
        // and the entry, so the failed call leaves no level behind.
        UnlockSession();
        throw;
    }
}

void TACRSession::UnlockSession() {
    // An unlock without a matching LockSession is ignored rather than leaving a section that was
    // not entered. The count is lowered before leaving, while the lock is still held.
    if (lockCount_ <= 0) return;
    --lockCount_;
    SessionLock().Leave();
}

void TACRSession::AddDatabase(TACRDatabase* Database) {
    databases_.push_back(Database);
    DBNotification(dbAdd, Database);
}

void TACRSession::RemoveDatabase(TACRDatabase* Database) {
    auto found = std::find(databases_.begin(), databases_.end(), Database);
    // A database that is not registered, or was already removed, causes no notification. Otherwise
    // it is erased first, so the handler sees the list without it.
    if (found == databases_.end()) return;
    databases_.erase(found);
    DBNotification(dbRemove, Database);
}

void TACRSession::DBNotification(TACRDatabaseEvent Event, TACRDatabase* Database) {
    if (OnDBNotify) OnDBNotify(Event, Database);
}

TACRDatabase* TACRSession::FindDatabase(const std::string& DatabaseName) const {
    for (TACRDatabase* database : databases_) {
        // A component with no database name yet is not a match, even for an empty search name; a
        // temporary database can be.
        if (database->GetDatabaseName().empty() && !database->GetTemporary()) continue;
        if (SameName(database->GetDatabaseName(), DatabaseName)) return database;
    }
    return nullptr;
}

// Prefers a shareable database under the same owner as the caller, then falls back to the first
// one in the session with that name, whoever owns it and whether or not it is shareable.
TACRDatabase* TACRSession::DoFindDatabase(const std::string& DatabaseName, vcl::TComponent* AOwner) const {
    if (AOwner) {
        for (TACRDatabase* database : databases_)
            if (database->Owner() == AOwner && database->HandleShared &&
                SameName(database->GetDatabaseName(), DatabaseName))
                return database;
    }
    return FindDatabase(DatabaseName);
}

// Considers only databases that have a handle already and allow sharing it; nothing is opened
// here.
TACRLocalSession* TACRSession::FindDatabaseHandle(const std::string& DatabaseName) const {
    for (TACRDatabase* database : databases_)
        if (database->GetHandle() && database->HandleShared && SameName(database->GetDatabaseName(), DatabaseName))
            return database->GetHandle();
    return nullptr;
}

// Finds or makes the database under the session lock, then opens it after releasing the lock. A
// successful result is to be paired with CloseDatabase; null means that it could not be opened.
TACRDatabase* TACRSession::DoOpenDatabase(const std::string& DatabaseName, vcl::TComponent* AOwner) {
    TACRDatabase* database = nullptr;
    TACRDatabase* made = nullptr;
    LockSession();
    try {
        database = DoFindDatabase(DatabaseName, AOwner);
        if (!database) {
            // Remembered separately from the result so that the failure paths delete only what was
            // made here. For a database found in the list it stays null, and the delete does
            // nothing.
            made = new TACRDatabase(this);
            database = made;
            // Marks the database for deletion, not just closing, when CloseDatabase ends its last
            // use.
            made->SetTemporary(true);
            made->SetDatabaseName(DatabaseName);
            made->SetKeepConnection(KeepConnections);
        }
    } catch (...) {
        delete made;
        UnlockSession();
        throw;
    }
    UnlockSession();
    try {
        // Without a file name there is no file to look for, so the open is tried directly. With
        // one, a missing database gives null without an attempt to open it.
        if (database->GetDatabaseFileName().empty() && database->GetDatabaseFileNameUnicode().empty()) {
            database->Open();
            return database;
        }
        if (database->GetExists()) {
            database->Open();
            return database;
        }
    } catch (...) {
        // The dataset reports that it cannot open its database; the cause is dropped here.
    }
    delete made;
    return nullptr;
}

// Gives back one open. The count is settled under the lock, and the closing itself follows outside
// it.
void TACRSession::CloseDatabase(TACRDatabase* Database) {
    if (!Database) return;
    bool closeIt = false;
    {
        TSessionLockScope lock;
        // With two opens the first call only lowers the count, and the second closes unless the
        // connection is to be kept. A count already at zero is left alone and nothing is closed.
        if (Database->GetOpenCount() > 0) closeIt = Database->DecreaseOpenCount() == 0 && !Database->GetKeepConnection();
    }
    if (!closeIt) return;
    if (Database->GetTemporary()) {
        // A temporary database already in its destructor can arrive here, and deleting it again
        // would destroy it twice.
        if (!Database->ComponentState().Contains(vcl::csDestroying)) delete Database;
    } else {
        Database->Close();
    }
}

// Frees the temporary databases that nobody has open, such as those CloseDatabase left in place
// because their connection is kept. Named components and databases in use stay.
void TACRSession::DropConnections() {
    for (std::size_t i = databases_.size(); i-- > 0;) {
        if (i >= databases_.size()) continue;
        TACRDatabase* database = databases_[i];
        if (database->GetTemporary() && database->GetOpenCount() == 0) delete database;
    }
}

TACRDatabase* TACRSession::GetDatabase(std::int32_t Index) const {
    if (Index < 0 || Index >= GetDatabaseCount())
        throw vcl::EListError(vcl::Format("List index out of bounds (%d)", {Index}));
    return databases_[static_cast<std::size_t>(Index)];
}

void TACRSession::GetDatabaseNames(vcl::TStrings& List) const {
    vcl::TStringList names;
    // Ignoring duplicates works only on a sorted list. Two components with the same database name
    // thus give one entry.
    names.SetSorted(true);
    names.Duplicates = vcl::dupIgnore;
    for (TACRDatabase* database : databases_) names.Add(database->GetDatabaseName());
    List.BeginUpdate();
    List.Clear();
    List.AddStrings(names);
    List.EndUpdate();
}

// Opens the database just for the listing and gives the open back on both paths, so the open count
// stays balanced. EndUpdate likewise runs on success and failure.
void TACRSession::GetTableNames(const std::string& DatabaseName, vcl::TStrings& List) {
    List.BeginUpdate();
    try {
        List.Clear();
        TACRDatabase* database = OpenDatabase(DatabaseName);
        if (database) {
            try {
                database->GetTablesList(&List);
            } catch (...) {
                CloseDatabase(database);
                throw;
            }
            CloseDatabase(database);
        }
    } catch (...) {
        List.EndUpdate();
        // In a form designer the error is dropped, and the caller gets whatever the list holds by
        // then.
        if (Owner() && Owner()->ComponentState().Contains(vcl::csDesigning)) return;
        throw;
    }
    List.EndUpdate();
}

void TACRSession::Loaded() {
    vcl::TComponent::Loaded();
    // The siblings receive the session name before a streamed activation takes place.
    if (autoSessionName_) SetSessionNames();
    if (streamedActive_) SetActive(true);
}

void TACRSession::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
    vcl::TComponent::Notification(AComponent, Operation);
    if (!autoSessionName_ || Operation != vcl::opInsert) return;
    if (auto* dataSet = dynamic_cast<TACRSessionDataSet*>(AComponent))
        dataSet->SetSessionName(sessionName_);
    else if (auto* database = dynamic_cast<TACRDatabase*>(AComponent))
        database->SetSessionName(sessionName_);
}

// ---- TACRSessionList --------------------------------------------------------------------------

TACRSessionList::TACRSessionList() : sessionLock_(std::make_unique<TACRCriticalSection>()) {}

// Runs in the destructor's body, while both locks still exist for the sessions being deleted.
TACRSessionList::~TACRSessionList() { CloseAll(); }

void TACRSessionList::AddSession(TACRSession* Session) {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    // The first session to enter an empty list becomes the default one, so the order of creation
    // matters.
    if (sessions_.empty()) {
        Session->SetDefault();
        defaultSession = Session;
    }
    sessions_.push_back(Session);
}

void TACRSessionList::RemoveSession(TACRSession* Session) {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    auto found = std::find(sessions_.begin(), sessions_.end(), Session);
    if (found != sessions_.end()) sessions_.erase(found);
}

void TACRSessionList::CloseAll() {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    // Deletes from the back, so the default session, which entered first, goes last and the others
    // can still fall back to its handle. The list lock is recursive because each session's
    // destructor calls RemoveSession on this thread.
    while (!sessions_.empty()) {
        TACRSession* session = sessions_.back();
        // A session owned by a component leaves its owner as it dies.
        delete session;
        // Normally the session has removed itself by now. If it is still there, it is taken out so
        // the loop cannot delete it twice.
        if (!sessions_.empty() && sessions_.back() == session) sessions_.pop_back();
    }
}

std::int32_t TACRSessionList::GetCount() const {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    return static_cast<std::int32_t>(sessions_.size());
}

TACRSession* TACRSessionList::GetSession(std::int32_t Index) const {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    if (Index < 0 || Index >= static_cast<std::int32_t>(sessions_.size()))
        throw vcl::EListError(vcl::Format("List index out of bounds (%d)", {Index}));
    return sessions_[static_cast<std::size_t>(Index)];
}

TACRSession* TACRSessionList::FindSession(const std::string& SessionName) const {
    // An empty name stands for the default session, which may be null.
    if (SessionName.empty()) return defaultSession;
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    for (TACRSession* session : sessions_)
        if (SameName(session->GetSessionName(), SessionName)) return session;
    return nullptr;
}

TACRSession* TACRSessionList::GetSessionByName(const std::string& SessionName) const {
    TACRSession* session = FindSession(SessionName);
    if (!session) throw EACRException(20002, ErrorAInvalidSessionName, {SessionName});
    return session;
}

void TACRSessionList::GetSessionNames(vcl::TStrings& List) const {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    List.BeginUpdate();
    List.Clear();
    for (TACRSession* session : sessions_) List.Add(session->GetSessionName());
    List.EndUpdate();
}

// Returns an active session, making one without an owner when the name is unknown. An empty name
// leads to the default session if there is one.
TACRSession* TACRSessionList::OpenSession(const std::string& SessionName) {
    TACRSession* session = FindSession(SessionName);
    if (!session) {
        session = new TACRSession(nullptr);
        try {
            session->SetSessionName(SessionName);
        } catch (...) {
            // The constructor has already put the session in the list, and deleting it takes it
            // out again.
            delete session;
            throw;
        }
    }
    session->SetActive(true);
    return session;
}

TACRSession* TACRSessionList::GetCurrentSession() const {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    // The test for null matters: with no current handle, an inactive session would otherwise
    // compare equal.
    for (TACRSession* session : sessions_)
        if (session->CurrentHandle() && session->CurrentHandle() == currentHandle) return session;
    return nullptr;
}

void TACRSessionList::SetCurrentSession(TACRSession* Session) {
    // Also activates the session if it is not active yet; null leaves the current session
    // unchanged.
    if (Session) Session->MakeCurrent();
}

// Gives the lowest free number, so released ones are used again: with 0 and 2 taken it returns 1,
// and with 0 to 2 taken the table grows and it returns 3. The caller holds the session lock.
std::int32_t TACRSessionList::TakeAutoNumber() {
    std::size_t number = 0;
    while (number < autoNumbers_.size() && autoNumbers_[number]) ++number;
    if (number == autoNumbers_.size()) autoNumbers_.push_back(false);
    autoNumbers_[number] = true;
    return static_cast<std::int32_t>(number);
}

void TACRSessionList::ReleaseAutoNumber(std::int32_t Number) {
    // Numbers outside the table are ignored. The slot is only marked free, so the other sessions'
    // numbers keep their positions.
    if (Number >= 0 && static_cast<std::size_t>(Number) < autoNumbers_.size())
        autoNumbers_[static_cast<std::size_t>(Number)] = false;
}
