// The database component: names, opens and closes one database of the embedded engine (a
// file on disk, or the process-wide "MEMORY" and "TEMP" databases) inside a session, keeps
// its connection settings and parameter objects, and runs every engine operation of the
// database through the one connection handle (a local session) it holds while open.
//
// Invariants.
// - `Connected` is true exactly while a handle exists. A borrowed handle (HandleShared, or
//   SetHandle) belongs to another component and is never destroyed by this one.
// - The open count counts the opens not yet matched by a session's close; Close sets it to 0.
// - An encrypted database is never created or opened without a password or key
//   (VODCheckEncryptionSecret). Passwords live only in CryptoParams and the handle's crypto
//   record, both of which overwrite them when replaced and when freed; no message names one.
// - Component-level failures raise the class library's database error, prefixed by the
//   component's name and ": " when it has one; state failures of the engine raise
//   EACRException with a native code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODCrypto.h"
#include "VODMain.h"
#include "VODMainParams.h"
#include "VODMainSession.h"

class TACRLocalSession;
class TACRDataSet;
class TACRQuery;
class TACRVariant;

// A dataset bound to a database (implemented by the engine's dataset component): the
// database closes its bound datasets when it closes.
class TACRDatabaseDataSet {
public:
    virtual ~TACRDatabaseDataSet() = default;
    virtual void CloseDataSet() = 0;
};

enum TACRDatabaseOperation : std::uint8_t {
    dbopCompact,
    dbopRepair,
    dbopCopy,
    dbopChangeDatabaseSettings,
    dbopBackup,
    dbopRestore,
};

using TACROnError = std::function<void(vcl::TComponent* Sender, std::int32_t ErrorCode, std::int32_t NativeError,
                                       const std::string& ErrorMessage)>;
using TACRDatabaseProgress =
    std::function<void(vcl::TComponent* Sender, double Progress, TACRDatabaseOperation Operation, bool& Abort)>;
using TACRTableProgress =
    std::function<void(vcl::TComponent* Sender, double Progress, TACRTableOperation Operation, bool& Abort)>;

// One value per field of a record, for the record events.
using TACRArrayOfTACRVariant = std::vector<TACRVariant*>;
using TACRBeforeInsertRecord = std::function<void(TACRDataSet* Sender, const std::string& TableName,
                                                  const TACRArrayOfTACRVariant& FieldValues, bool& Abort)>;
using TACRBeforeDeleteRecord = TACRBeforeInsertRecord;
using TACRBeforeUpdateRecord =
    std::function<void(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& OldFieldValues,
                       const TACRArrayOfTACRVariant& NewFieldValues, bool& Abort)>;
using TACRAfterInsertRecord =
    std::function<void(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& FieldValues)>;
using TACRAfterDeleteRecord = TACRAfterInsertRecord;
using TACRAfterUpdateRecord =
    std::function<void(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& OldFieldValues,
                       const TACRArrayOfTACRVariant& NewFieldValues)>;
using TACRBeforeExecuteSQL = std::function<void(TACRQuery* Sender, bool& Abort)>;
using TACRAfterExecuteSQL = std::function<void(TACRQuery* Sender)>;

// The format version a closed database reports.
inline constexpr double VODClosedDatabaseFormatVersion = 4.9;

// What GetBackupInfo tells of a backup file.
struct TACRBackupInfo {
    double BackupTime = 0;
    std::int64_t DatabaseSize = 0;
    std::string Description;
    bool Encrypted = false;
    bool PasswordUsed = false;
    std::int32_t TableCount = 0;
};

// The 306 fixed bytes at the start of a backup file, in their stored order (little-endian,
// no padding); they are read and written byte for byte.
#pragma pack(push, 1)
struct TACRBackupHeader {
    char Signature[4];
    std::int32_t BlockSize;
    std::uint8_t CompressionAlgorithm;
    std::uint8_t CompressionMode;
    // A TACRCryptoHeader; copy it out (GetCryptoHeader) before use, as it is not aligned here.
    std::uint8_t CryptoHeader[sizeof(TACRCryptoHeader)];
    // From here to the end: encrypted as one piece when the crypto algorithm is not 0.
    double BackupTime;
    std::int64_t DatabaseSize;
    std::int32_t TableCount;
    std::int32_t DescriptionLength;
    std::int32_t InfoBlockSize;
};
#pragma pack(pop)
inline TACRCryptoHeader GetCryptoHeader(const TACRBackupHeader& Header) {
    TACRCryptoHeader crypto;
    std::memcpy(&crypto, Header.CryptoHeader, sizeof crypto);
    return crypto;
}
static_assert(sizeof(TACRBackupHeader) == 306, "the backup header's stored form is 306 bytes");
static_assert(offsetof(TACRBackupHeader, BackupTime) == 278 && offsetof(TACRBackupHeader, DatabaseSize) == 286 &&
                  offsetof(TACRBackupHeader, InfoBlockSize) == 302,
              "the backup header's fields stand at their stored offsets");
inline constexpr std::int32_t VODBackupHeaderSize = sizeof(TACRBackupHeader);
// The encrypted tail of the header: BackupTime to InfoBlockSize.
inline constexpr std::int32_t VODBackupHeaderSecretOffset = offsetof(TACRBackupHeader, BackupTime);
inline constexpr std::int32_t VODBackupHeaderSecretSize = VODBackupHeaderSize - VODBackupHeaderSecretOffset;

class TACRDatabase : public vcl::TComponent {
public:
    // Registers in the owning session when the owner is a TACRSession, else in the default
    // session, and takes that session's name. DatabaseName "DeroduvadDB_<n>-<thread>".
    explicit TACRDatabase(vcl::TComponent* AOwner);
    // Closes, frees the parameter objects and leaves the session.
    ~TACRDatabase() override;

    // ---- Opening and closing ----

    // Opens, or only counts one more open when a handle exists (no events then).
    void Open();
    // Closes the bound datasets and drops the handle; nothing when closed.
    void Close();
    bool GetConnected() const { return handle_ != nullptr; }
    void SetConnected(bool Value);

    // ---- Properties ----

    double GetFormatVersion();
    const std::string& GetDatabaseFileName() const { return fileName_; }
    // A different value closes first and clears the wide name.
    void SetDatabaseFileName(const std::string& Value);
    const std::string& GetDatabaseFileNameAnsi() const { return fileName_; }
    void SetDatabaseFileNameAnsi(const std::string& Value) { SetDatabaseFileName(Value); }
    const std::u16string& GetDatabaseFileNameUnicode() const { return fileNameW_; }
    // A different value closes first and clears the 8-bit name.
    void SetDatabaseFileNameUnicode(const std::u16string& Value);
    const std::string& GetDatabaseName() const { return databaseName_; }
    // A different value needs the database closed and is validated in the session.
    void SetDatabaseName(const std::string& Value);
    const std::string& GetSessionName() const { return sessionName_; }
    // Needs the database closed; binds the named session (20002 when none has the name).
    void SetSessionName(const std::string& Value);
    bool GetKeepConnection() const { return keepConnection_; }
    // False while nothing holds an open closes the database.
    void SetKeepConnection(bool Value);

    bool LocalDatabase = true;
    bool Exclusive = true;
    bool ReadOnly = false;
    bool HandleShared = false;

    TACRLockParamsEditor& LockParams() { return *lockParams_; }
    TACROptionsEditor& Options() { return *options_; }
    TACRCryptoParamsEditor& CryptoParams() { return *cryptoParams_; }
    TACRBackupParamsEditor& BackupParams() { return *backupParams_; }
    TACRConnectionParamsEditor& ConnectionParams() { return *connectionParams_; }

    vcl::TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
    // Remote connections only; the local engine never fires them.
    vcl::TNotifyEvent AfterServerShutdown, BeforeServerShutdown, AfterConnectionLost, BeforeConnectionLost;
    // Declared for form files; nothing of the local engine fires it.
    TACROnError OnError;
    TACRDatabaseProgress OnProgress;
    TACRTableProgress OnTableProgress;
    void DoOnProgress(double Progress, TACRDatabaseOperation Operation, bool& Abort);

    // The record and SQL events, fired by the datasets. Each Before method sets Abort to
    // false, then calls the handler when one is bound; a true Abort refuses the change.
    TACRBeforeInsertRecord BeforeInsertRecord;
    TACRBeforeUpdateRecord BeforeUpdateRecord;
    TACRBeforeDeleteRecord BeforeDeleteRecord;
    TACRBeforeExecuteSQL BeforeExecuteSQL;
    TACRAfterInsertRecord AfterInsertRecord;
    TACRAfterUpdateRecord AfterUpdateRecord;
    TACRAfterDeleteRecord AfterDeleteRecord;
    TACRAfterExecuteSQL AfterExecuteSQL;
    void DoBeforeInsertRecord(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& Values,
                              bool& Abort);
    void DoBeforeUpdateRecord(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& OldValues,
                              const TACRArrayOfTACRVariant& NewValues, bool& Abort);
    void DoBeforeDeleteRecord(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& Values,
                              bool& Abort);
    void DoBeforeExecuteSQL(TACRQuery* Sender, bool& Abort);
    void DoAfterInsertRecord(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& Values);
    void DoAfterUpdateRecord(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& OldValues,
                             const TACRArrayOfTACRVariant& NewValues);
    void DoAfterDeleteRecord(TACRDataSet* Sender, const std::string& TableName, const TACRArrayOfTACRVariant& Values);
    void DoAfterExecuteSQL(TACRQuery* Sender);
    void DoOnTableProgress(double Progress, TACRTableOperation Operation, bool& Abort);

    // ---- Files ----

    // True when open; else whether the file (or the "MEMORY" / "TEMP" object) exists.
    bool GetExists();
    // Closed only: a new empty file from Options and CryptoParams; refuses encryption
    // without a password or key (20091).
    void CreateDatabase();
    // Closed only: deletes the file (wide name first); whether that worked. An empty name
    // deletes nothing.
    bool DeleteDatabase();
    // Closed only: moves the file when the new name is not empty and differs; on success the
    // matching name property follows. A failed move changes nothing and reports nothing.
    void RenameDatabase(const std::string& NewFileName, const std::u16string& NewFileNameUnicode = u"");
    void FlushFileBuffers();

    // ---- Tables and transactions ----

    // Clears List and fills it with the table names, opening for the call; the former state
    // is restored.
    void GetTablesList(vcl::TStrings* List);
    // False for an empty name or when the database cannot be opened.
    bool TableExists(const std::string& TableName);
    void StartTransaction();
    void Commit(bool Flush = true);
    void Rollback();
    bool GetInTransaction();
    void RemoveAllLocks();
    void ClearCache();

    // ---- Page counts and file probes ----

    std::int32_t GetTotalPageCount();
    std::int32_t GetFreePageCount();
    std::int32_t GetUsedPageCount();
    double GetDensity();
    bool IsDatabaseEncrypted();
    bool IsDatabaseEncryptedByPassword();
    bool IsCryptoParamsValid();
    bool IsDeroduvadDatabaseFile();
    // A database inside a program file: MakeExeDatabase writes NewExeFileName as a copy of
    // ExeFileName (keeping its mode bits) followed by the database file, through a fresh
    // file renamed over the target when complete; RemoveDatabaseFromExe cuts the database
    // file back to the program in front of its header (a plain database file is refused
    // and left as it is). Both need the database closed ("Cannot perform this operation on
    // an open database"), its file (11286 / 11297) and Exclusive (11287 / 11299).
    void MakeExeDatabase(const std::string& ExeFileName, const std::string& NewExeFileName);
    void RemoveDatabaseFromExe();

    // ---- Datasets and handles ----

    void CloseDataSets();
    void AddDataSet(TACRDatabaseDataSet* DataSet);
    void RemoveDataSet(TACRDatabaseDataSet* DataSet);
    TACRDatabaseDataSet* GetDataSet(std::int32_t Index) const;
    std::int32_t GetDataSetCount() const { return static_cast<std::int32_t>(dataSets_.size()); }
    // Closes when open, then adopts a handle of the same session as a borrowed handle.
    void SetHandle(TACRLocalSession* Handle);
    TACRLocalSession* GetHandle() const { return handle_; }
    bool HandleIsBorrowed() const { return borrowed_; }
    TACRSession* GetSession() const { return session_; }

    bool GetTemporary() const { return temporary_; }
    void SetTemporary(bool Value) { temporary_ = Value; }
    std::int32_t GetOpenCount() const { return openCount_; }
    // The session's close of one dataset's open; answers the count left.
    std::int32_t DecreaseOpenCount() { return openCount_ > 0 ? --openCount_ : 0; }

    void Loaded() override;

private:
    friend class TACRSession;
    // The session of SessionName (20002 for a name no session has); moves there when it
    // differs and validates the name in the new session; Activate makes it active.
    void BindSession(bool Activate);
    void ValidateName(const std::string& Name);
    // A new handle from the current settings; "Database open error" / "Cannot create
    // database" (ErrorText) when none can be made.
    std::unique_ptr<TACRLocalSession> CreateHandle(const char* ErrorText);
    // Runs Question on the open handle or on a handle made for the call.
    template <class Result, class Body>
    Result WithTemporaryHandle(bool UnderLock, Body&& Question);
    void CheckClosed();
    void CheckOpen();
    void CheckFileExists(std::int32_t NativeError);
    bool FileExists() const;
    bool Designing() const;
    bool OwnerBeingCreated() const;

    TACRLocalSession* handle_ = nullptr;
    bool borrowed_ = false;
    bool temporary_ = false;
    bool streamedConnected_ = false;
    std::int32_t openCount_ = 0;
    TACRSession* session_ = nullptr;
    std::vector<TACRDatabaseDataSet*> dataSets_;
    std::string fileName_;
    std::u16string fileNameW_;
    std::string databaseName_;
    std::string sessionName_;
    bool keepConnection_ = true;
    std::unique_ptr<TACRLockParamsEditor> lockParams_;
    std::unique_ptr<TACROptionsEditor> options_;
    std::unique_ptr<TACRCryptoParamsEditor> cryptoParams_;
    std::unique_ptr<TACRBackupParamsEditor> backupParams_;
    std::unique_ptr<TACRConnectionParamsEditor> connectionParams_;

    // ---- Saving and loading several tables (through table components, VODMainTableManage.cpp) ----
public:
    // Writes an int32 count, then each named table as its table component saves it (11609
    // without a list). The load reads the count (a count the stream cannot hold: the class
    // library's read error) and that many tables, each under the name saved with it.
    void SaveTablesToStream(vcl::TStrings* Tables, vcl::TStream& Stream,
                            TCompressionAlgorithm CompressionAlgorithm = caNone, std::uint8_t CompressionMode = 0,
                            std::int32_t BlockSize = 0);
    void SaveAllTablesToStream(vcl::TStream& Stream, TCompressionAlgorithm CompressionAlgorithm = caNone,
                               std::uint8_t CompressionMode = 0, std::int32_t BlockSize = 0);
    void LoadAllTablesFromStream(vcl::TStream& Stream);

    // ---- Maintenance: compact, repair, change settings, copy (VODMainDatabaseMaintenance.cpp) ----
public:
    // Each copies every table into a new file and adds the foreign keys again. All need the
    // database closed and, except the copy, Exclusive; "MEMORY" and "TEMP" are refused with
    // the code named. The database is closed afterwards, except after a failure between
    // opening it and closing it again, which leaves it open.

    // Rebuilds the file without its free pages and with every index built anew. A failure
    // raises 10739 with the log; the file is then as it was. "MEMORY"/"TEMP": 10740.
    void CompactDatabase();
    // The same copy in repair mode (Deep: each table read from its data pages). A table that
    // cannot be copied is logged and left out; the repaired file takes the database's place,
    // but when any table failed or lost records the old file is kept as "<file>.old" and
    // the result is False. "MEMORY"/"TEMP": 10741.
    bool RepairDatabase(bool Deep);
    bool RepairDatabase(std::string& Log, bool Deep);
    // The copy written with other options and encryption (a missing object: the database's
    // own), which then takes the database's place. "MEMORY"/"TEMP": 50029.
    bool ChangeDatabaseSettings(TACROptionsEditor* NewOptions, TACRCryptoParamsEditor* NewCryptoParams);
    // The copy left under the new name (the 8-bit one when given, else the wide one); the
    // database keeps its file. Works also when Exclusive is false. A file that exists
    // already is never overwritten. Not local: "Error - operation is not supported".
    bool CopyDatabase(std::string& Log, const std::string& NewFileName, const std::u16string& NewFileNameUnicode = u"");
    bool CopyDatabase(const std::string& NewFileName, const std::u16string& NewFileNameUnicode = u"");

protected:
    // The one procedure behind the four: the operation follows from the arguments (repair,
    // else compact; change of settings when a parameter object is given; copy when a new
    // file name is given). Log is cleared first and receives every problem. True on success.
    bool InternalRepairDatabase(bool Repair, std::string& Log, bool Deep, TACROptionsEditor* NewOptions,
                                TACRCryptoParamsEditor* NewCryptoParams, const std::string& NewFileName,
                                const std::u16string& NewFileNameUnicode);
    // ---- Messages to a remote server (VODMainRemote.cpp) ----
public:
    // A local engine has no server to talk to: each needs the database open, then the
    // first five raise "Error - operation is not supported" (a database error without the
    // component's name), and DisconnectAllRemoteDatasets does nothing.
    void SendMessage(const std::string& Message);
    void SendMessage(const std::u16string& Message);
    void SendMessage(const void* Buffer, std::int32_t Size);
    void SendMessage(vcl::TStream& Message);
    void ReceiveMessage(vcl::TStream& Message);
    void DisconnectAllRemoteDatasets();

    // ---- SQL script (VODMainExport.cpp) ----
public:
    // The SQL scripts of every table (TACRTable::ExportTableToSQL with the same seven
    // options), joined by CR LF; opens the database for the call when it is closed.
    std::string ExportDatabaseToSQL(bool Structure, bool DropTable, bool Indexes, bool DropIndexes, bool Data,
                                    bool Blobs, bool Brackets);

    // ---- Backup and restore (VODMainBackup.cpp) ----
public:
    // The backup file: the 306-byte header, the information block (description and table
    // names) and the database file framed by BackupParams' block size, compression and
    // encryption. All need LocalDatabase ("Error - operation is not supported"). File names
    // come as an 8-bit and a wide name; the wide one is used when the 8-bit one is empty.

    // Closed only. Writes the backup through a temporary file beside it, which replaces a
    // file of that name only when complete: an abort from OnProgress (dbopBackup) or an
    // error leaves no new file. The database file is read shared only with readers. An
    // empty name raises 11745.
    void Backup(const std::string& BackupFileName, const std::u16string& BackupFileNameUnicode = u"");
    // Closed only. Decodes the backup into a temporary file beside the database file and
    // renames it over the database file only when its size is the one the backup states and
    // it holds a database: an abort from OnProgress (dbopRestore) or any error leaves the old
    // file byte for byte. An empty name raises 11746; a missing file, a short or damaged one
    // (every stored size is checked) and a wrong key raise database errors.
    void Restore(const std::string& BackupFileName, const std::u16string& BackupFileNameUnicode = u"");
    // Fills Info's two flags; when the key of BackupParams opens the backup (or it is not
    // encrypted), also the rest of Info and TableNames (when given). An empty name raises
    // 11747.
    void GetBackupInfo(const std::string& BackupFileName, vcl::TStrings* TableNames, TACRBackupInfo& Info,
                       const std::u16string& BackupFileNameUnicode = u"");
    // The file exists, holds at least 306 bytes and starts with "ACRB".
    bool IsDeroduvadBackupFile(const std::string& BackupFileName, const std::u16string& BackupFileNameUnicode = u"");
    // As above, and for an encrypted backup the key of BackupParams passes the key check.
    bool IsDeroduvadBackupFileCryptoParamsValid(const std::string& BackupFileName,
                                                const std::u16string& BackupFileNameUnicode = u"");
    // Reads the header and the information block from the start of Stream, decrypting them
    // with BackupParams' key under the header's algorithm and mode; TableNames (when given)
    // is cleared and filled. A size or count the stream cannot hold raises "Error - invalid
    // backup file".
    void LoadBackupHeader(vcl::TStream& Stream, TACRBackupHeader& Header, std::string& Description,
                          vcl::TStrings* TableNames);

private:
    // BackupParams' crypto parameters with the header's algorithm and mode.
    TACRCryptoInfo BackupCryptoInfo(const TACRBackupHeader& Header) const;
    void CheckLocalForBackup();
};

