// Backup and restore of a disk database: the database file written into one backup file
// (fixed header, information block, the file's bytes as a block stream) and read back.
//
// Invariants.
// - Neither direction ever leaves a half-written file under a name a program uses: the
//   backup and the restored database are written under a fresh name beside their target
//   and renamed over it only when complete and checked. An abort from OnProgress, an error
//   or a damaged backup deletes the fresh file and leaves the old one byte for byte.
// - The key of an encrypted backup is checked with the algorithm and mode its own header
//   names, and decryption uses the same; a backup is never decoded under a key that failed.
// - Nothing a backup file states is trusted: every size and count is checked against the
//   bytes the file holds before anything is read or allocated by it, and a restored file
//   must have the size the header states and hold a database.
// - The database file is read shared with readers only, so no writer changes it meanwhile.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Files.h"
#include "VODBlockFraming.h"
#include "VODConst.h"
#include "VODDiskEngine.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODMainDatabase.h"
#include "VODStreams.h"

namespace {

constexpr char kBackupSignature[4] = {'A', 'C', 'R', 'B'};
constexpr std::uint8_t kLastCryptoAlgorithm = craDES_Triple_24;
// A stored mode of 4 names the cipher library's ECB mode and is accepted.
constexpr std::uint8_t kLastCryptoMode = 4;

// A file as the components name it: an 8-bit (Windows-1252) name, or a wide one.
struct TNamedFile {
    std::string Name;
    std::u16string NameW;

    bool Empty() const { return Name.empty() && NameW.empty(); }
    std::string SystemName() const { return Name.empty() ? os::Utf8FileName(NameW) : os::Utf8FileName(Name); }
    TNamedFile WithSuffix(const std::string& Suffix) const {
        if (!Name.empty()) return {Name + Suffix, std::u16string()};
        return {std::string(), NameW + std::u16string(Suffix.begin(), Suffix.end())};
    }
    std::unique_ptr<TACRFileStream> Open(std::uint16_t Mode) const {
        if (!Name.empty()) return std::make_unique<TACRFileStream>(Name, Mode);
        return std::make_unique<TACRFileStream>(NameW, Mode);
    }
};

// A fresh file beside Target, created empty under a name no file had; deleted by the
// destructor unless Keep was called.
class TFreshFileBeside {
public:
    explicit TFreshFileBeside(const TNamedFile& Target) : target_(Target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const TNamedFile candidate = Target.WithSuffix("." + GetTemporaryName("~acr"));
            int error = 0;
            const int fd = os::OpenFile(candidate.SystemName(), os::faRead | os::faWrite, os::fsNone,
                                        os::TCreationDisposition::CreateNew, error);
            if (fd >= 0) {
                os::CloseFile(fd);
                file_ = candidate;
                return;
            }
            if (error != EEXIST) throw EACRException(10104, ErrorLCannotCreateFileFileName, {candidate.SystemName()});
        }
        throw EACRException(10104, ErrorLCannotCreateFileFileName, {Target.SystemName()});
    }
    ~TFreshFileBeside() {
        if (!kept_) os::DeleteFile(file_.SystemName());
    }
    TFreshFileBeside(const TFreshFileBeside&) = delete;
    TFreshFileBeside& operator=(const TFreshFileBeside&) = delete;

    const TNamedFile& File() const { return file_; }
    // Renames the fresh file over the target; raises the system's error when that fails.
    void ReplaceTarget() {
        if (std::rename(file_.SystemName().c_str(), target_.SystemName().c_str()) != 0)
            vcl::RaiseLastOSError(errno);
        kept_ = true;
    }

private:
    TNamedFile target_;
    TNamedFile file_;
    bool kept_ = false;
};

[[noreturn]] void InvalidBackup(const vcl::TComponent* Database) {
    vcl::DatabaseError(ErrorLErrorInvalidBackupFile, Database);
}

bool IsEncrypted(const TACRBackupHeader& Header) { return GetCryptoHeader(Header).CryptoAlgorithm != craNone; }

// Reads the 306 header bytes from the start of Stream, raising "Error - invalid backup file"
// for a shorter stream, another signature or algorithm bytes no backup is written with.
void ReadRawHeader(vcl::TStream& Stream, TACRBackupHeader& Header, const vcl::TComponent* Database) {
    Stream.SetPosition(0);
    if (Stream.Read(&Header, VODBackupHeaderSize) != VODBackupHeaderSize) InvalidBackup(Database);
    if (std::memcmp(Header.Signature, kBackupSignature, 4) != 0) InvalidBackup(Database);
    const TACRCryptoHeader crypto = GetCryptoHeader(Header);
    if (Header.CompressionAlgorithm > caPPM || crypto.CryptoAlgorithm > kLastCryptoAlgorithm ||
        crypto.CryptoMode > kLastCryptoMode)
        InvalidBackup(Database);
}

std::int32_t ReadInt32(const std::uint8_t* At) {
    std::int32_t value;
    std::memcpy(&value, At, sizeof value);
    return value;
}

}  // namespace

void TACRDatabase::CheckLocalForBackup() {
    if (!LocalDatabase) vcl::DatabaseError(ErrorLErrorOperationIsNotSupported, this);
}

TACRCryptoInfo TACRDatabase::BackupCryptoInfo(const TACRBackupHeader& Header) const {
    TACRCryptoInfo info;
    backupParams_->CryptoParams().GetCryptoParams(info);
    const TACRCryptoHeader crypto = GetCryptoHeader(Header);
    info.CryptoAlgorithm = static_cast<TACRCryptoAlgorithm>(crypto.CryptoAlgorithm);
    info.CryptoMode = static_cast<TACRCryptoMode>(crypto.CryptoMode);
    return info;
}

// ---- Backup ------------------------------------------------------------------------------------

void TACRDatabase::Backup(const std::string& BackupFileName, const std::u16string& BackupFileNameUnicode) {
    CheckLocalForBackup();
    CheckClosed();
    const TNamedFile target{BackupFileName, BackupFileName.empty() ? BackupFileNameUnicode : std::u16string()};
    if (target.Empty()) throw EACRException(11745, ErrorLErrorBackupFileNameIsEmpty);

    vcl::TStringList tables;
    GetTablesList(&tables);

    const TACRBackupParamsEditor& params = *backupParams_;
    TACRCryptoInfo crypto;
    params.CryptoParams().GetCryptoParams(crypto);
    if (crypto.CryptoAlgorithm != craNone) VODCheckEncryptionSecret(crypto);

    const TNamedFile database{fileNameW_.empty() ? fileName_ : std::string(), fileNameW_};
    std::unique_ptr<TACRFileStream> source = database.Open(vcl::fmOpenRead | vcl::fmShareDenyWrite);

    TACRBackupHeader header{};
    std::memcpy(header.Signature, kBackupSignature, 4);
    header.BlockSize = params.BlockSize;
    header.CompressionAlgorithm = params.CompressionAlgorithm;
    header.CompressionMode = params.CompressionMode;
    const TACRCryptoHeader cryptoHeader = VODCreateCryptoHeader(crypto);
    std::memcpy(header.CryptoHeader, &cryptoHeader, sizeof cryptoHeader);
    header.BackupTime = vcl::Now();
    header.DatabaseSize = source->Size();
    header.TableCount = tables.Count();
    header.DescriptionLength = static_cast<std::int32_t>(params.Description.size());

    std::vector<std::uint8_t> info(params.Description.begin(), params.Description.end());
    for (int i = 0; i < tables.Count(); ++i) {
        const std::string name = tables[i];
        const auto length = static_cast<std::int32_t>(name.size());
        const auto* lengthBytes = reinterpret_cast<const std::uint8_t*>(&length);
        info.insert(info.end(), lengthBytes, lengthBytes + sizeof length);
        info.insert(info.end(), name.begin(), name.end());
    }
    const auto infoSize = static_cast<std::int32_t>(info.size());
    header.InfoBlockSize = infoSize;
    if (IsEncrypted(header)) {
        VODEncryptBuffer(crypto, reinterpret_cast<std::uint8_t*>(&header) + VODBackupHeaderSecretOffset,
                         VODBackupHeaderSecretSize);
        VODEncryptBuffer(crypto, info.data(), infoSize);
    }

    TFreshFileBeside fresh(target);
    {
        std::unique_ptr<TACRFileStream> out = fresh.File().Open(vcl::fmCreate);
        out->WriteBuffer(&header, VODBackupHeaderSize);
        if (infoSize > 0) out->WriteBuffer(info.data(), infoSize);
        const TACRCompressionAlgorithm algorithm =
            ConvertCompressionAlgorithmToVODCompressionAlgorithm(params.CompressionAlgorithm);
        TACRProgressEvent progress;
        if (algorithm != acaNone || crypto.CryptoAlgorithm != craNone)
            progress = [this](TACRStream*, double Percent, bool& Abort) { DoOnProgress(Percent, dbopBackup, Abort); };
        if (!CompressAndEncryptStream(crypto, algorithm, params.CompressionMode, params.BlockSize, *source, *out,
                                      progress))
            return;
    }
    fresh.ReplaceTarget();
}

// ---- Restore -----------------------------------------------------------------------------------

void TACRDatabase::Restore(const std::string& BackupFileName, const std::u16string& BackupFileNameUnicode) {
    CheckLocalForBackup();
    CheckClosed();
    const TNamedFile backup{BackupFileName, BackupFileName.empty() ? BackupFileNameUnicode : std::u16string()};
    if (backup.Empty()) throw EACRException(11746, ErrorLErrorBackupFileNameIsEmpty);
    if (!os::FileExists(backup.SystemName())) vcl::DatabaseError(ErrorLErrorBackupFileDoesNot, this);

    std::unique_ptr<TACRFileStream> in = backup.Open(vcl::fmOpenRead | vcl::fmShareDenyWrite);
    TACRBackupHeader header;
    ReadRawHeader(*in, header, this);
    const TACRCryptoInfo crypto = BackupCryptoInfo(header);
    if (IsEncrypted(header) && !VODIsKeyValid(GetCryptoHeader(header), crypto))
        vcl::DatabaseError(ErrorAErrorInvalidCryptoParameters, this);
    std::string description;
    LoadBackupHeader(*in, header, description, nullptr);

    const std::int64_t streamStart = VODBackupHeaderSize + static_cast<std::int64_t>(header.InfoBlockSize);
    const TACRCompressionAlgorithm algorithm =
        ConvertCompressionAlgorithmToVODCompressionAlgorithm(static_cast<TCompressionAlgorithm>(header.CompressionAlgorithm));
    if (header.DatabaseSize < 0 || header.BlockSize < 1) InvalidBackup(this);
    // Without compression the stream holds exactly the database's bytes.
    if (algorithm == acaNone && in->Size() - streamStart != header.DatabaseSize) InvalidBackup(this);

    const TNamedFile database{fileNameW_.empty() ? fileName_ : std::string(), fileNameW_};
    // "MEMORY" and "TEMP" have no file to restore into.
    if (database.Empty()) vcl::DatabaseError(ErrorLErrorOperationIsNotSupported, this);
    TFreshFileBeside fresh(database);
    {
        std::unique_ptr<TACRFileStream> out = fresh.File().Open(vcl::fmCreate);
        in->SetPosition(streamStart);
        TACRProgressEvent progress;
        if (algorithm != acaNone || IsEncrypted(header))
            progress = [this](TACRStream*, double Percent, bool& Abort) { DoOnProgress(Percent, dbopRestore, Abort); };
        // No block holds more than the database it rebuilds, so the header's block size is
        // taken up to the database's size: a damaged header then cannot ask for a buffer of
        // gigabytes, and a valid backup's blocks come out the same.
        const std::int64_t storedBlockSize = header.BlockSize, databaseSize = header.DatabaseSize;
        const auto blockSize =
            static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(storedBlockSize, databaseSize)));
        if (!DecompressAndDecryptStream(crypto, algorithm, header.CompressionMode, blockSize, *in, *out, progress))
            return;
        if (out->Size() != header.DatabaseSize) InvalidBackup(this);
    }
    TACRDiskPageManager probe(lockParams_->GetLockParams());
    if (!probe.IsDeroduvadDatabaseFile(fresh.File().Name, fresh.File().NameW)) InvalidBackup(this);
    fresh.ReplaceTarget();
}

// ---- Information -------------------------------------------------------------------------------

void TACRDatabase::GetBackupInfo(const std::string& BackupFileName, vcl::TStrings* TableNames, TACRBackupInfo& Info,
                                 const std::u16string& BackupFileNameUnicode) {
    CheckLocalForBackup();
    const TNamedFile backup{BackupFileName, BackupFileName.empty() ? BackupFileNameUnicode : std::u16string()};
    if (backup.Empty()) throw EACRException(11747, ErrorLErrorBackupFileNameIsEmpty);
    if (!os::FileExists(backup.SystemName())) vcl::DatabaseError(ErrorLErrorBackupFileDoesNot, this);

    std::unique_ptr<TACRFileStream> in = backup.Open(vcl::fmOpenRead | vcl::fmShareDenyWrite);
    TACRBackupHeader header;
    ReadRawHeader(*in, header, this);
    Info.Encrypted = IsEncrypted(header);
    Info.PasswordUsed = GetCryptoHeader(header).PasswordUsed != 0;
    if (Info.Encrypted && !VODIsKeyValid(GetCryptoHeader(header), BackupCryptoInfo(header))) return;

    std::string description;
    LoadBackupHeader(*in, header, description, TableNames);
    Info.BackupTime = header.BackupTime;
    Info.DatabaseSize = header.DatabaseSize;
    Info.Description = description;
    Info.TableCount = header.TableCount;
}

bool TACRDatabase::IsDeroduvadBackupFile(const std::string& BackupFileName,
                                         const std::u16string& BackupFileNameUnicode) {
    CheckLocalForBackup();
    const TNamedFile backup{BackupFileName, BackupFileName.empty() ? BackupFileNameUnicode : std::u16string()};
    if (backup.Empty() || !os::FileExists(backup.SystemName())) return false;
    try {
        std::unique_ptr<TACRFileStream> in = backup.Open(vcl::fmOpenRead | vcl::fmShareDenyNone);
        char start[4];
        return in->Size() >= VODBackupHeaderSize && in->Read(start, 4) == 4 &&
               std::memcmp(start, kBackupSignature, 4) == 0;
    } catch (const EACRException&) {
        return false;
    }
}

bool TACRDatabase::IsDeroduvadBackupFileCryptoParamsValid(const std::string& BackupFileName,
                                                          const std::u16string& BackupFileNameUnicode) {
    if (!IsDeroduvadBackupFile(BackupFileName, BackupFileNameUnicode)) return false;
    const TNamedFile backup{BackupFileName, BackupFileName.empty() ? BackupFileNameUnicode : std::u16string()};
    try {
        std::unique_ptr<TACRFileStream> in = backup.Open(vcl::fmOpenRead | vcl::fmShareDenyNone);
        TACRBackupHeader header;
        ReadRawHeader(*in, header, this);
        return !IsEncrypted(header) || VODIsKeyValid(GetCryptoHeader(header), BackupCryptoInfo(header));
    } catch (const EACRException&) {
        return false;
    } catch (const vcl::EDatabaseError&) {
        return false;
    }
}

void TACRDatabase::LoadBackupHeader(vcl::TStream& Stream, TACRBackupHeader& Header, std::string& Description,
                                    vcl::TStrings* TableNames) {
    ReadRawHeader(Stream, Header, this);
    const TACRCryptoInfo crypto = BackupCryptoInfo(Header);
    if (IsEncrypted(Header))
        VODDecryptBuffer(crypto, reinterpret_cast<std::uint8_t*>(&Header) + VODBackupHeaderSecretOffset,
                         VODBackupHeaderSecretSize);

    const std::int64_t available = Stream.Size() - VODBackupHeaderSize;
    if (Header.InfoBlockSize < 0 || Header.InfoBlockSize > available || Header.DescriptionLength < 0 ||
        Header.DescriptionLength > Header.InfoBlockSize || Header.TableCount < 0 ||
        Header.TableCount > (Header.InfoBlockSize - Header.DescriptionLength) / 4)
        InvalidBackup(this);

    std::vector<std::uint8_t> info(static_cast<std::size_t>(Header.InfoBlockSize));
    if (!info.empty()) {
        if (Stream.Read(info.data(), Header.InfoBlockSize) != Header.InfoBlockSize) InvalidBackup(this);
        if (IsEncrypted(Header)) VODDecryptBuffer(crypto, info.data(), Header.InfoBlockSize);
    }
    std::size_t at = static_cast<std::size_t>(Header.DescriptionLength);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < Header.TableCount; ++i) {
        if (info.size() - at < 4) InvalidBackup(this);
        const std::int32_t length = ReadInt32(info.data() + at);
        at += 4;
        if (length < 0 || static_cast<std::size_t>(length) > info.size() - at) InvalidBackup(this);
        names.emplace_back(reinterpret_cast<const char*>(info.data() + at), static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
    }
    if (at != info.size()) InvalidBackup(this);

    Description.assign(reinterpret_cast<const char*>(info.data()), static_cast<std::size_t>(Header.DescriptionLength));
    if (TableNames) {
        TableNames->BeginUpdate();
        TableNames->Clear();
        for (const std::string& name : names) TableNames->Add(name);
        TableNames->EndUpdate();
    }
}
