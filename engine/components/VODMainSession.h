// Session components: named scopes in which database components are registered and found by
// name, and through which datasets open and close the database they name. The process-wide
// list `Sessions` holds every session in creation order; its first session, "Default", is
// made at engine start-up and serves every dataset and database whose session name is empty.
//
// Invariants.
// - `Active` is true exactly while the session holds a handle. The default session's handle
//   is the engine's current handle made by StartEngine; every other session owns its own.
// - One process-wide, re-entrant critical section (made and freed with `Sessions`) serialises
//   session starts and stops, the open counting of CloseDatabase, the automatic name numbers
//   and every LockSession section. LockSession always enters it, so a second thread waits
//   for the first to leave even while the session's lock count is above zero.
// - A temporary database (made by DoOpenDatabase for a name no component declares) is owned
//   by its session and freed by it: when its last dataset lets go without KeepConnection,
//   by DropConnections, or when the session ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODCriticalSection.h"

class TACRDatabase;
class TACRLocalSession;

// The handle of an active session: an object without data that identifies the session as
// the current one.
class TACRSessionComponentManager : public vcl::TObject {};

// What happened to a database of a session, for the session's notification handler.
enum TACRDatabaseEvent : std::uint8_t { dbOpen, dbClose, dbAdd, dbRemove };
using TACRDatabaseNotifyEvent = std::function<void(TACRDatabaseEvent Event, TACRDatabase* Database)>;

// A dataset as the sessions see it (implemented by the engine's dataset component): the
// session name it opens its database through.
class TACRSessionDataSet {
public:
    virtual ~TACRSessionDataSet() = default;
    virtual std::string GetSessionName() const = 0;
    virtual void SetSessionName(const std::string& Value) = 0;
};

// ---- Engine handles ---------------------------------------------------------------------------

// When the engine is not started: marks it started and makes a new current session handle.
void StartEngine();
// When started: marks it stopped and frees the current session handle.
void StopEngine();
// The session made at start-up ("Default"); none before start-up.
class TACRSession;
TACRSession* DefaultSession();
// The current session handle; before StartEngine raises 20007 "Database Engine is not
// initialized".
TACRSessionComponentManager* SessionComponentManager();

// ---- The session component --------------------------------------------------------------------

class TACRSession : public vcl::TComponent {
public:
    // Validates the owner's sessions (no other with AutoSessionName), registers with
    // Sessions; KeepConnections true, no handle. Raises 20007 when the engine has no
    // session list.
    explicit TACRSession(vcl::TComponent* AOwner);
    // Ends the session (closing or freeing its databases) and leaves Sessions.
    ~TACRSession() override;

    bool GetActive() const { return handle_ != nullptr; }
    // The handle without side effects; none while inactive.
    TACRSessionComponentManager* CurrentHandle() const { return handle_; }
    // While being read from a form only remembered; otherwise starts or ends the session
    // when the value differs.
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    bool GetAutoSessionName() const { return autoSessionName_; }
    // Enabling: the session must be inactive and alone among its owner's sessions; the
    // lowest free number is taken and the name becomes "<component name>_<number + 1>".
    // Disabling releases the number.
    void SetAutoSessionName(bool Value);
    const std::string& GetSessionName() const { return sessionName_; }
    // Refused while AutoSessionName is on, while active, and for a name another session has
    // (letter case ignored).
    void SetSessionName(const std::string& Value);
    bool SessionNameStored() const { return !autoSessionName_; }
    void SetName(const std::string& NewName) override;

    // Makes the handle current (activating the session when it has none) and answers it.
    TACRSessionComponentManager* GetHandle();
    void MakeCurrent();
    // The process-wide session lock, plain.
    void Lock();
    void Unlock();
    // The session lock, re-entrant through the session's count; the first level also makes
    // the session current (an error there releases the level and passes on).
    void LockSession();
    void UnlockSession();
    std::int32_t LockCount() const { return lockCount_; }

    void AddDatabase(TACRDatabase* Database);
    void RemoveDatabase(TACRDatabase* Database);
    void DBNotification(TACRDatabaseEvent Event, TACRDatabase* Database);
    // The first registered database of that name (case ignored); a database without a name
    // only when it is temporary.
    TACRDatabase* FindDatabase(const std::string& DatabaseName) const;
    // With an owner: first a database of that owner with HandleShared and the name; then
    // FindDatabase.
    TACRDatabase* DoFindDatabase(const std::string& DatabaseName, vcl::TComponent* AOwner) const;
    // The handle of the first open database with that name and HandleShared; none otherwise.
    TACRLocalSession* FindDatabaseHandle(const std::string& DatabaseName) const;
    // A dataset's way to its database: found or made temporary, opened (one more open);
    // none when it cannot be opened (the open's error is not passed on).
    TACRDatabase* OpenDatabase(const std::string& DatabaseName) { return DoOpenDatabase(DatabaseName, nullptr); }
    TACRDatabase* DoOpenDatabase(const std::string& DatabaseName, vcl::TComponent* AOwner);
    // One open fewer; at zero without KeepConnection a temporary database is freed and any
    // other closed.
    void CloseDatabase(TACRDatabase* Database);
    // Frees every temporary database that no dataset holds open, last first.
    void DropConnections();
    std::int32_t GetDatabaseCount() const { return static_cast<std::int32_t>(databases_.size()); }
    TACRDatabase* GetDatabase(std::int32_t Index) const;
    // Every registered database's name, sorted.
    void GetDatabaseNames(vcl::TStrings& List) const;
    // The table names of the named database, opened for the call.
    void GetTableNames(const std::string& DatabaseName, vcl::TStrings& List);
    // An active session raises "Cannot perform this operation on an active session".
    void CheckInactive() const;

    bool IsDefault() const { return default_; }
    void SetDefault() { default_ = true; }

    bool KeepConnections = true;
    vcl::TNotifyEvent OnStartup;
    TACRDatabaseNotifyEvent OnDBNotify;

    void Loaded() override;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    void StartSession(bool Value);
    void ValidateAutoSession(vcl::TComponent* AOwner, bool Enabling) const;
    void UpdateAutoSessionName();
    void SetSessionNames();
    void ReleaseAutoNumber();

    TACRSessionComponentManager* handle_ = nullptr;
    std::vector<TACRDatabase*> databases_;
    bool streamedActive_ = false;
    bool default_ = false;
    bool autoSessionName_ = false;
    std::int32_t autoNumber_ = -1;
    bool updatingAutoName_ = false;
    std::int32_t lockCount_ = 0;
    std::string sessionName_;
};

// ---- The session list -------------------------------------------------------------------------

class TACRSessionList : public vcl::TObject {
public:
    // Creates the process-wide session lock.
    TACRSessionList();
    // Frees the sessions left, then the lock.
    ~TACRSessionList() override;
    TACRSessionList(const TACRSessionList&) = delete;
    TACRSessionList& operator=(const TACRSessionList&) = delete;

    // Appends Session; the first session added becomes the default session.
    void AddSession(TACRSession* Session);
    void RemoveSession(TACRSession* Session);
    // Frees every session, last first.
    void CloseAll();
    std::int32_t GetCount() const;
    TACRSession* GetSession(std::int32_t Index) const;
    // Empty name: the default session; else the first whose SessionName equals Name (case
    // ignored); none when absent.
    TACRSession* FindSession(const std::string& SessionName) const;
    // As FindSession; none found raises 20002 "Invalid session name '%s'".
    TACRSession* GetSessionByName(const std::string& SessionName) const;
    void GetSessionNames(vcl::TStrings& List) const;
    // The session of that name, made without owner when absent, then activated.
    TACRSession* OpenSession(const std::string& SessionName);
    // The session whose handle is current; none when none matches.
    TACRSession* GetCurrentSession() const;
    void SetCurrentSession(TACRSession* Session);

    // The lowest free automatic-name number, marked used; and its release.
    std::int32_t TakeAutoNumber();
    void ReleaseAutoNumber(std::int32_t Number);

    TACRCriticalSection& SessionLock() { return *sessionLock_; }

private:
    mutable std::recursive_mutex listLock_;
    std::vector<TACRSession*> sessions_;
    std::vector<bool> autoNumbers_;
    std::unique_ptr<TACRCriticalSection> sessionLock_;
};

// Every session of the process; made with the default session at engine start-up and freed at
// shut-down.
extern TACRSessionList* Sessions;
