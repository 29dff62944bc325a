// What the storage engines need of the database components, declared here because the
// components live in a higher layer that this library may not link against: the session
// settings a database object reads when a session creates, opens or connects to a database
// (and the ones it writes back), and the process-wide list of open database objects.
//
// The local session of the components derives from TACRDatabaseSession and fills Database
// before it calls the database object; the local engine keeps every database object in
// VODDBDataList(), connects and disconnects sessions while holding that list's lock, and
// frees a database object once FreeIfNoSessionsConnected has answered true.
#pragma once

#include <cstdint>
#include <string>

#include "VODCriticalSection.h"
#include "VODDiskEngine.h"
#include "VODSession.h"

// The settings of a session that a database object works from.
struct TACRSessionDatabaseSettings {
    std::string DatabaseFileName;
    std::u16string DatabaseFileNameW;
    // In: open read-only. Out (connect): whether the file was opened read-only.
    bool ReadOnly = false;
    bool Exclusive = false;
    // Options; written back on connect with the open database's values.
    std::int32_t MaxSessionCount = 500;
    std::int32_t PageSize = 4096;
    std::int32_t ExtentPageCount = 16;
    std::int32_t RandomSearchRetryCount = 10;
    TACRLockParams LockParams;
};

// A session as the storage engines see it: the engine's abstract session with the database
// settings above. Its crypto parameters are the base's CryptoParams.
class TACRDatabaseSession : public TACRBaseSession {
public:
    TACRSessionDatabaseSettings Database;
};

// The local engine's thread-safe list of database data objects (TACRDatabaseData*). Take it
// with LockList and give it back with UnlockList; a database object leaves it when it dies.
TACRThreadList& VODDBDataList();
