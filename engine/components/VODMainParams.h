// The parameter objects of a database component: lock retries (TACRLockParamsEditor),
// storage options (TACROptionsEditor), encryption (TACRCryptoParamsEditor), the engine
// backup file (TACRBackupParamsEditor) and a remote server connection
// (TACRConnectionParamsEditor with its network settings). The database creates one of each
// with itself, copies them with Assign and hands their record forms to the engine.
//
// Invariants. Setters never raise for a value out of range: they clamp it or ignore it, as
// each property says; only the crypto parameters' key and vector positions and key sizes
// raise. The crypto parameters hold the password as the only copy of a secret: it is
// overwritten before it is replaced, whenever the key changes (so a password is set after
// the key size), and when the object dies, with a write the compiler cannot drop; it never
// appears in a message.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "VODCrypto.h"
#include "VODDiskEngine.h"
#include "VODMain.h"

// Native code of the refusal of encryption without a secret (VODCheckEncryptionSecret).
inline constexpr std::int32_t VODEmptyEncryptionSecretError = 20091;
inline constexpr char ErrorAEncryptionNeedsPasswordOrKey[] =
    "Error - an encrypted database needs a password or a key";

// Raises EACRException VODEmptyEncryptionSecretError when Info asks for encryption
// (an algorithm other than craNone) with an empty password and no key: a key size of 0, or
// a key of zero bytes only (the key buffer's state before any key was set). Such a database
// would be "protected" by a key everybody has. Nothing for craNone.
void VODCheckEncryptionSecret(const TACRCryptoInfo& Info);

// How often and how long the engine retries a lock before it gives up.
class TACRLockParamsEditor : public vcl::TPersistent {
public:
    std::int32_t GetRetryCount() const { return retryCount_; }
    // A value of 0 or less is ignored.
    void SetRetryCount(std::int32_t Value);
    std::int32_t GetDelay() const { return delay_; }
    // Milliseconds between tries; a negative value is ignored.
    void SetDelay(std::int32_t Value);

    // The record form, both values copied without checks.
    TACRLockParams GetLockParams() const;
    void SetLockParams(const TACRLockParams& Value);
    // Copies both values from another lock parameter object; any other source raises the
    // class library's assign error.
    void Assign(const vcl::TPersistent* Source) override;

private:
    std::int32_t retryCount_ = 20000;
    std::int32_t delay_ = 16;
};

// The storage options a database file is created with.
class TACROptionsEditor : public vcl::TPersistent {
public:
    std::int32_t GetMaxSessionCount() const { return options_.MaxSessionCount; }
    // Every value becomes 1: the programs open their databases for one session.
    void SetMaxSessionCount(std::int32_t Value);
    std::int32_t GetPageSize() const { return options_.PageSize; }
    // Clamped to 128..65535.
    void SetPageSize(std::int32_t Value);
    std::int32_t GetExtentPageCount() const { return options_.ExtentPageCount; }
    // Clamped to 4..100.
    void SetExtentPageCount(std::int32_t Value);
    std::int32_t GetRandomSearchRetryCount() const { return options_.RandomSearchRetryCount; }
    // 0 or less becomes 1, more than 100 becomes 100.
    void SetRandomSearchRetryCount(std::int32_t Value);

    // The record form, the four values copied without checks.
    TACROptions GetOptions() const { return options_; }
    void SetOptions(const TACROptions& Value) { options_ = Value; }
    // Copies the four values from another options object; any other source raises the
    // class library's assign error.
    void Assign(const vcl::TPersistent* Source) override;

private:
    TACROptions options_;
};

// The encryption of a database file or a backup: algorithm, mode, key material and
// password (the password, when not empty, is what the engine derives the key from).
class TACRCryptoParamsEditor : public vcl::TPersistent {
public:
    TACRCryptoParamsEditor();
    // Zeroes the key and the vector and overwrites the password.
    ~TACRCryptoParamsEditor() override;
    TACRCryptoParamsEditor(const TACRCryptoParamsEditor&) = delete;
    TACRCryptoParamsEditor& operator=(const TACRCryptoParamsEditor&) = delete;

    static constexpr std::int32_t GetMaxKeySize() { return VODCryptoKeyBytes; }
    static constexpr std::int32_t GetVectorSize() { return VODCryptoInitVectorBytes; }

    TACRCryptoAlgorithm CryptoAlgorithm = craNone;
    TACRCryptoMode CryptoMode = acmCTS;
    bool UseInitVector = false;

    const std::string& GetPassword() const { return password_; }
    // Overwrites the old password, then takes Value.
    void SetPassword(const std::string& Value);

    std::int32_t GetKeySize() const { return keySize_; }
    // Sets the key size and wipes the password. Outside 0..56 raises 10720 and changes
    // nothing.
    void SetKeySize(std::int32_t Value);
    // The key buffer (GetMaxKeySize bytes, the first GetKeySize of them in use).
    const std::uint8_t* GetKey() const { return key_.data(); }
    // Copies Size bytes of Buffer into the key, sets the key size and wipes the password.
    // Outside 0..56 raises 10719 and changes nothing.
    void SetKey(const void* Buffer, std::int32_t Size);
    // One key byte; a position outside 0..key size - 1 raises 10721 (reading) or 10722
    // (writing, which changes nothing). Writing wipes the password.
    std::uint8_t GetKeyValue(std::int32_t Index) const;
    void SetKeyValue(std::int32_t Index, std::uint8_t Value);
    // Size random bytes from the operating system become the key; the password is wiped.
    // Outside 0..56 raises 10723 and changes nothing.
    void MakeRandomKey(std::int32_t Size);

    // The vector buffer (GetVectorSize bytes).
    const std::uint8_t* GetInitVector() const { return initVector_.data(); }
    // Copies GetVectorSize bytes of Buffer into the vector.
    void SetInitVector(const void* Buffer);
    // One vector byte; a position outside 0..31 raises 10717 (reading) or 10718 (writing).
    std::uint8_t GetInitVectorValue(std::int32_t Index) const;
    void SetInitVectorValue(std::int32_t Index, std::uint8_t Value);
    // 32 random bytes become the vector, and UseInitVector becomes true.
    void MakeRandomInitVector();

    // The record form. GetCryptoParams overwrites Info's old password before filling it.
    // SetCryptoParams overwrites this object's password before taking Info's; a key size
    // above 56 raises 10720 and changes nothing.
    void GetCryptoParams(TACRCryptoInfo& Info) const;
    void SetCryptoParams(const TACRCryptoInfo& Info);
    // Copies everything from another crypto parameter object (the old password overwritten
    // first); any other source is ignored.
    void Assign(const vcl::TPersistent* Source) override;

private:
    void WipePassword();
    void CheckKeySize(std::int32_t Size, std::int32_t NativeError) const;

    std::array<std::uint8_t, VODCryptoKeyBytes> key_{};
    std::int32_t keySize_ = VODCryptoKeyBytes;
    std::array<std::uint8_t, VODCryptoInitVectorBytes> initVector_{};
    std::string password_;
};

// The settings of an engine backup file.
class TACRBackupParamsEditor : public vcl::TPersistent {
public:
    TACRBackupParamsEditor();
    TACRBackupParamsEditor(const TACRBackupParamsEditor&) = delete;
    TACRBackupParamsEditor& operator=(const TACRBackupParamsEditor&) = delete;

    TCompressionAlgorithm CompressionAlgorithm = caNone;
    std::uint8_t CompressionMode = 1;
    std::string Description;
    std::int32_t BlockSize = DefaultBLOBBlockSize;
    TACRCryptoParamsEditor& CryptoParams() { return *cryptoParams_; }
    const TACRCryptoParamsEditor& CryptoParams() const { return *cryptoParams_; }

    // Copies all five settings from another backup parameter object, the crypto parameters
    // through their own Assign; any other source raises the class library's assign error.
    void Assign(const vcl::TPersistent* Source) override;

private:
    std::unique_ptr<TACRCryptoParamsEditor> cryptoParams_;
};

// Network settings of a connection to a remote database server. The local engine reads
// none of them; they are kept so that a database's settings survive unchanged.
class TACRNetworkSettingsEditor : public vcl::TPersistent {
public:
    std::int32_t GetPacketSize() const { return packetSize_; }
    // A value outside 128..65507 is ignored.
    void SetPacketSize(std::int32_t Value);

    std::int32_t MaxThreadCount = 100;
    bool ConnectionParamsTunning = false;
    std::int32_t TestPacketCount = 8;
    std::int32_t DisconnectRetryCount = 10;
    std::int32_t DisconnectDelay = 3000;
    std::int32_t CommandRetryCount = 10;
    std::int32_t StartReceiveTimeOut = 1800000;
    std::int32_t ReceiveTimeOut = 600000;
    std::int32_t ReceiveSleep = 1;
    std::int32_t MinSendTimeOut = 60000;
    std::int32_t SendTimeOut = 180000;
    std::int32_t WaitForSendSleep = 0;
    std::int32_t ResendDelay = 6000;
    std::int32_t RequestDelay = 5000;
    std::int32_t WaitForTimeOut = 120000;
    std::int32_t ThreadsTerminateDelay = 30000;

    // Copies every setting from another network settings object; any other source is
    // ignored.
    void Assign(const vcl::TPersistent* Source) override;

private:
    std::int32_t packetSize_ = 8192;
};

// The network settings of the client side.
class TACRClientNetworkSettingsEditor : public TACRNetworkSettingsEditor {
public:
    std::int32_t ConnectRetryCount = 10;
    std::int32_t ConnectDelay = 60000;
    bool UseServerSettings = true;

    // As the base, and the three client settings when Source is a client object too.
    void Assign(const vcl::TPersistent* Source) override;
};

// Where a remote database server is and how to talk to it.
class TACRConnectionParamsEditor : public vcl::TPersistent {
public:
    TACRConnectionParamsEditor();
    TACRConnectionParamsEditor(const TACRConnectionParamsEditor&) = delete;
    TACRConnectionParamsEditor& operator=(const TACRConnectionParamsEditor&) = delete;

    std::string RemoteHost = "127.0.0.1";
    std::int32_t RemotePort = 12007;
    std::int32_t LocalPort = 12008;
    std::string DatabaseName = "DBDemos";
    TCompressionAlgorithm CompressionAlgorithm = caNone;
    std::uint8_t CompressionMode = 1;
    std::int32_t ServerID = 0;
    TACRCryptoParamsEditor& CryptoParams() { return *cryptoParams_; }
    const TACRCryptoParamsEditor& CryptoParams() const { return *cryptoParams_; }
    TACRClientNetworkSettingsEditor& NetworkSettings() { return *networkSettings_; }
    const TACRClientNetworkSettingsEditor& NetworkSettings() const { return *networkSettings_; }

    // Copies every setting from another connection parameter object, the nested objects
    // through their own Assign; any other source is ignored.
    void Assign(const vcl::TPersistent* Source) override;

private:
    std::unique_ptr<TACRCryptoParamsEditor> cryptoParams_;
    std::unique_ptr<TACRClientNetworkSettingsEditor> networkSettings_;
};
