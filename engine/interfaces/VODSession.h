// The engine's abstract session: one connection of one session component to one database,
// through which tables are opened, databases created, deleted and renamed, transactions run
// and per-session state lives. The local session of the database components implements the
// abstract operations over the storage engines; cursors and storage engines know a session
// only through this class.
//
// The base keeps what every session shares: the named objects of the session (the last
// value each sequence gave out in it), the session id and the crypto parameters with their
// passwords. Invariant: no password text of a session outlives it readable; the destructor
// overwrites every byte its password buffers ever held before they are released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODCrypto.h"

// An object that lives for one session under a name.
class TACRSessionNamedObject : public vcl::TObject {
public:
    explicit TACRSessionNamedObject(std::string Name) : Name(std::move(Name)) {}

    std::string Name;
};

// The last value that the sequence named Name gave out in this session.
class TACRSessionNamedObjectSequenceValue : public TACRSessionNamedObject {
public:
    TACRSessionNamedObjectSequenceValue(std::string SequenceName, std::int64_t Value)
        : TACRSessionNamedObject(std::move(SequenceName)), Value(Value) {}

    std::int64_t Value;
};

// The session's second block of settings: a second set of crypto parameters with its own
// password, and a further text.
struct TACRSessionSecondarySettings {
    TACRCryptoInfo CryptoParams;
    std::string Text;
};

class TACRBaseSession : public vcl::TObject {
public:
    // No named objects, SessionId -1.
    TACRBaseSession() = default;
    // Wipes the password texts of CryptoParams and SecondarySettings.CryptoParams over their
    // whole buffers, then releases them and frees the named objects. The base cannot reach
    // the implementation any more at this point, so an implementing session calls
    // SetConnected (false) in its own destructor.
    ~TACRBaseSession() override;
    TACRBaseSession(const TACRBaseSession&) = delete;
    TACRBaseSession& operator=(const TACRBaseSession&) = delete;

    // The first named object whose Name equals Name exactly (case-sensitive), or null. The
    // session keeps ownership.
    TACRSessionNamedObject* GetNamedObject(const std::string& Name) const;
    // Records Value as the last value of the sequence SequenceName: the sequence object of
    // that name takes the value, or a new one is appended.
    void SetSequenceValue(const std::string& SequenceName, std::int64_t Value);

    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool Value) = 0;
    // Not supported by the base: raise 10888, 10889 and 10890 "Error - operation is not
    // supported" and change nothing.
    virtual void CreateDatabase();
    virtual void DeleteDatabase();
    virtual void RenameDatabase(const std::string& NewName);
    virtual void FlushFileBuffers() = 0;
    virtual double GetFormatVersion() = 0;
    virtual std::int32_t GetTotalPageCount() = 0;
    virtual std::int32_t GetFreePageCount() = 0;
    virtual bool IsDatabaseEncrypted() = 0;
    virtual bool IsDatabaseEncryptedByPassword() = 0;
    virtual bool IsCryptoParamsValid() = 0;
    virtual bool GetDatabaseExists() = 0;
    // Fills List with the names of the database's tables.
    virtual void GetTablesList(vcl::TStrings& List) = 0;
    virtual bool TableExists(const std::string& TableName) = 0;
    virtual void MakeExeDatabase(const std::string& First, const std::string& Second) = 0;
    virtual void RemoveDatabaseFromExe() = 0;
    virtual bool IsDeroduvadDatabaseFile() = 0;
    virtual bool GetInTransaction() = 0;
    virtual void StartTransaction() = 0;
    virtual void Commit(bool Value) = 0;
    virtual void Rollback() = 0;
    // The base does nothing for these four.
    virtual void ReceiveData(const void* Buffer, std::int32_t Size);
    virtual void OnDisconnect();
    virtual void RemoveAllLocks();
    virtual void ClearCache();

    std::vector<std::unique_ptr<TACRSessionNamedObject>> NamedObjects;
    // Assigned by a storage engine when the session connects to a database (0 for an
    // in-memory database); cursors pass it to the table locks.
    std::int32_t SessionId = -1;
    TACRCryptoInfo CryptoParams;
    TACRSessionSecondarySettings SecondarySettings;
};
