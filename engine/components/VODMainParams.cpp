// The database component's parameter objects: clamping setters, record forms, copies, and
// the crypto parameters' care of the password.
#include "VODMainParams.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Overwrites every character of Text with 0xFF through a volatile pointer, so the write
// stays even though the text is cleared right after, then clears it.
void OverwriteText(std::string& Text) {
    // Text.data() gives write access to the string's own buffer. The loop must run before clear(),
    // which sets the size to 0 and would leave nothing to overwrite.
    volatile char* p = Text.data();
    for (std::size_t i = 0; i < Text.size(); ++i) p[i] = static_cast<char>(0xFF);
    Text.clear();
}

}  // namespace

void VODCheckEncryptionSecret(const TACRCryptoInfo& Info) {
    // A password alone is enough, so the key bytes are examined just when encryption is requested
    // without one.
    if (Info.CryptoAlgorithm == craNone || !Info.Password.empty()) return;
    // KeySize comes from the record and may exceed the key array, so it is limited to the array's
    // length. A size of 0 gives an empty range, for which any_of is false and the error is raised.
    const std::size_t keySize = std::min<std::size_t>(Info.KeySize, Info.Key.size());
    // One nonzero byte within the used part counts as a key. With KeySize 16, a nonzero byte at
    // position 20 is not considered.
    const bool keyGiven = std::any_of(Info.Key.begin(), Info.Key.begin() + static_cast<std::ptrdiff_t>(keySize),
                                      [](std::uint8_t b) { return b != 0; });
    if (!keyGiven) throw EACRException(VODEmptyEncryptionSecretError, ErrorAEncryptionNeedsPasswordOrKey);
}

// ---- TACRLockParamsEditor ----------------------------------------------------------------------

void TACRLockParamsEditor::SetRetryCount(std::int32_t Value) {
    // An ignored value leaves the previous count in force: after 5, setting 0 still reads back 5.
    if (Value > 0) retryCount_ = Value;
}

void TACRLockParamsEditor::SetDelay(std::int32_t Value) {
    // Unlike the retry count, 0 is accepted here and means no wait between tries.
    if (Value >= 0) delay_ = Value;
}

TACRLockParams TACRLockParamsEditor::GetLockParams() const {
    TACRLockParams params;
    params.RetryCount = retryCount_;
    // The record's delay is unsigned; a value accepted by SetDelay is never negative and converts
    // unchanged.
    params.Delay = static_cast<std::uint32_t>(delay_);
    return params;
}

void TACRLockParamsEditor::SetLockParams(const TACRLockParams& Value) {
    retryCount_ = Value.RetryCount;
    delay_ = static_cast<std::int32_t>(Value.Delay);
}

void TACRLockParamsEditor::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRLockParamsEditor*>(Source);
    if (source == nullptr) {
        vcl::TPersistent::Assign(Source);
        return;
    }
    // No self check is needed, as copying two integers onto themselves changes nothing.
    retryCount_ = source->retryCount_;
    delay_ = source->delay_;
}

// ---- TACROptionsEditor -------------------------------------------------------------------------

void TACROptionsEditor::SetMaxSessionCount(std::int32_t) { options_.MaxSessionCount = 1; }

// A value out of range moves to the nearer limit: 100 becomes 128 and 70000 becomes 65535, while
// 4096 is kept.
void TACROptionsEditor::SetPageSize(std::int32_t Value) { options_.PageSize = std::clamp(Value, 128, 65535); }

void TACROptionsEditor::SetExtentPageCount(std::int32_t Value) {
    options_.ExtentPageCount = std::clamp(Value, 4, 100);
}

void TACROptionsEditor::SetRandomSearchRetryCount(std::int32_t Value) {
    options_.RandomSearchRetryCount = std::clamp(Value, 1, 100);
}

void TACROptionsEditor::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACROptionsEditor*>(Source);
    if (source == nullptr) {
        vcl::TPersistent::Assign(Source);
        return;
    }
    // The record is copied whole, so the setters' limits are not applied again.
    options_ = source->options_;
}

// ---- TACRCryptoParamsEditor --------------------------------------------------------------------

TACRCryptoParamsEditor::TACRCryptoParamsEditor() : password_(VODDefaultPassword) {}

// explicit_bzero is used because an ordinary memset on memory about to be released may be
// optimised away. This must run in the destructor body, while the members still exist.
TACRCryptoParamsEditor::~TACRCryptoParamsEditor() {
    explicit_bzero(key_.data(), key_.size());
    explicit_bzero(initVector_.data(), initVector_.size());
    OverwriteText(password_);
}

void TACRCryptoParamsEditor::WipePassword() { OverwriteText(password_); }

void TACRCryptoParamsEditor::CheckKeySize(std::int32_t Size, std::int32_t NativeError) const {
    // Both ends are allowed: 0 and 56 pass, while 57 raises with the pair 57 and 56. NativeError
    // identifies the calling operation, and callers run this check before they change anything.
    if (Size < 0 || Size > GetMaxKeySize())
        throw EACRException(NativeError, ErrorLErrorSettingKeyInvalid, {Size, GetMaxKeySize()});
}

void TACRCryptoParamsEditor::SetPassword(const std::string& Value) {
    // GetPassword returns a reference to password_, so a caller can pass that same string back.
    // Wiping it first would then destroy the value to be stored.
    if (&Value == &password_) return;
    WipePassword();
    password_ = Value;
}

void TACRCryptoParamsEditor::SetKeySize(std::int32_t Value) {
    CheckKeySize(Value, 10720);
    // The password takes precedence over the key when it is not empty, so one left from earlier
    // would override the new key settings. The other key-changing methods wipe it for the same
    // reason.
    WipePassword();
    keySize_ = Value;
}

void TACRCryptoParamsEditor::SetKey(const void* Buffer, std::int32_t Size) {
    CheckKeySize(Size, 10719);
    WipePassword();
    // With Size 0 nothing is copied, so Buffer may be null in that case. Otherwise it must hold at
    // least Size bytes.
    if (Size > 0) std::memcpy(key_.data(), Buffer, static_cast<std::size_t>(Size));
    keySize_ = Size;
}

std::uint8_t TACRCryptoParamsEditor::GetKeyValue(std::int32_t Index) const {
    // The limit is the key size in use, not the buffer length: with a 16-byte key, position 16
    // raises although the buffer is longer. A key size of 0 rejects every position.
    if (Index < 0 || Index >= keySize_) throw EACRException(10721, ErrorLErrorSettingKeyInvalidIndex, {Index, keySize_});
    return key_[static_cast<std::size_t>(Index)];
}

void TACRCryptoParamsEditor::SetKeyValue(std::int32_t Index, std::uint8_t Value) {
    if (Index < 0 || Index >= keySize_) throw EACRException(10722, ErrorLErrorSettingKeyInvalidIndex, {Index, keySize_});
    // Wiping comes after the position check, so a rejected write keeps the password.
    WipePassword();
    key_[static_cast<std::size_t>(Index)] = Value;
}

void TACRCryptoParamsEditor::MakeRandomKey(std::int32_t Size) {
    // The check also protects the fixed buffer, since the next step writes Size bytes straight
    // into it.
    CheckKeySize(Size, 10723);
    WipePassword();
    VODGenerateRandomBuffer(key_.data(), Size);
    keySize_ = Size;
}

void TACRCryptoParamsEditor::SetInitVector(const void* Buffer) {
    // Buffer must supply the full vector length, as there is no size argument. UseInitVector is
    // not switched on here, so the caller sets it separately.
    std::memcpy(initVector_.data(), Buffer, initVector_.size());
}

std::uint8_t TACRCryptoParamsEditor::GetInitVectorValue(std::int32_t Index) const {
    // All vector positions are in use, so the limit is the constant vector size, unlike the key's
    // variable one.
    if (Index < 0 || Index >= GetVectorSize())
        throw EACRException(10717, ErrorLErrorSettingInitVector, {Index, GetVectorSize()});
    return initVector_[static_cast<std::size_t>(Index)];
}

void TACRCryptoParamsEditor::SetInitVectorValue(std::int32_t Index, std::uint8_t Value) {
    if (Index < 0 || Index >= GetVectorSize())
        throw EACRException(10718, ErrorLErrorSettingInitVector, {Index, GetVectorSize()});
    // Changing the vector leaves the key, the password and UseInitVector as they are.
    initVector_[static_cast<std::size_t>(Index)] = Value;
}

void TACRCryptoParamsEditor::MakeRandomInitVector() {
    VODGenerateRandomBuffer(initVector_.data(), GetVectorSize());
    UseInitVector = true;
}

void TACRCryptoParamsEditor::GetCryptoParams(TACRCryptoInfo& Info) const {
    // Info may be reused from an earlier call. Its old password is overwritten first because plain
    // assignment could release or shorten the text without erasing it.
    OverwriteText(Info.Password);
    Info.Key = key_;
    // The narrowing loses nothing, because each method that sets keySize_ keeps it within 0 to 56.
    Info.KeySize = static_cast<std::uint16_t>(keySize_);
    Info.InitVector = initVector_;
    Info.Password = password_;
    Info.CryptoAlgorithm = CryptoAlgorithm;
    Info.CryptoMode = CryptoMode;
    Info.UseInitVector = UseInitVector;
}

void TACRCryptoParamsEditor::SetCryptoParams(const TACRCryptoInfo& Info) {
    // Checked first, so a record with too large a key size leaves the present password and key
    // intact.
    CheckKeySize(Info.KeySize, 10720);
    WipePassword();
    key_ = Info.Key;
    keySize_ = Info.KeySize;
    initVector_ = Info.InitVector;
    // The password is taken after the wipe and together with the key, so both arrive as the record
    // holds them; calling SetKey afterwards would clear it.
    password_ = Info.Password;
    CryptoAlgorithm = Info.CryptoAlgorithm;
    CryptoMode = Info.CryptoMode;
    UseInitVector = Info.UseInitVector;
}

void TACRCryptoParamsEditor::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRCryptoParamsEditor*>(Source);
    // Unlike the lock and option objects, a foreign source is ignored without an error. The self
    // check matters because WipePassword would otherwise erase the password before it is copied.
    if (source == nullptr || source == this) return;
    WipePassword();
    key_ = source->key_;
    keySize_ = source->keySize_;
    initVector_ = source->initVector_;
    password_ = source->password_;
    CryptoAlgorithm = source->CryptoAlgorithm;
    CryptoMode = source->CryptoMode;
    UseInitVector = source->UseInitVector;
}

// ---- TACRBackupParamsEditor --------------------------------------------------------------------

TACRBackupParamsEditor::TACRBackupParamsEditor() : cryptoParams_(std::make_unique<TACRCryptoParamsEditor>()) {}

void TACRBackupParamsEditor::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRBackupParamsEditor*>(Source);
    if (source == nullptr) {
        vcl::TPersistent::Assign(Source);
        return;
    }
    if (source == this) return;
    CompressionAlgorithm = source->CompressionAlgorithm;
    CompressionMode = source->CompressionMode;
    // The nested object is filled in place and not replaced, so references obtained from
    // CryptoParams() remain valid.
    cryptoParams_->Assign(source->cryptoParams_.get());
    Description = source->Description;
    BlockSize = source->BlockSize;
}

// ---- Connection and network settings -----------------------------------------------------------

void TACRNetworkSettingsEditor::SetPacketSize(std::int32_t Value) {
    // Both limits are accepted, and a value outside them keeps the old size and is not clamped:
    // after 8192, setting 70000 still reads 8192.
    if (Value >= 128 && Value <= 65507) packetSize_ = Value;
}

void TACRNetworkSettingsEditor::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRNetworkSettingsEditor*>(Source);
    if (source == nullptr || source == this) return;
    // Copied without the setter, since the source's size is either the initial 8192 or a value its
    // own setter accepted.
    packetSize_ = source->packetSize_;
    MaxThreadCount = source->MaxThreadCount;
    ConnectionParamsTunning = source->ConnectionParamsTunning;
    TestPacketCount = source->TestPacketCount;
    DisconnectRetryCount = source->DisconnectRetryCount;
    DisconnectDelay = source->DisconnectDelay;
    CommandRetryCount = source->CommandRetryCount;
    StartReceiveTimeOut = source->StartReceiveTimeOut;
    ReceiveTimeOut = source->ReceiveTimeOut;
    ReceiveSleep = source->ReceiveSleep;
    MinSendTimeOut = source->MinSendTimeOut;
    SendTimeOut = source->SendTimeOut;
    WaitForSendSleep = source->WaitForSendSleep;
    ResendDelay = source->ResendDelay;
    RequestDelay = source->RequestDelay;
    WaitForTimeOut = source->WaitForTimeOut;
    ThreadsTerminateDelay = source->ThreadsTerminateDelay;
}

void TACRClientNetworkSettingsEditor::Assign(const vcl::TPersistent* Source) {
    // The base part is copied first. A source that is a plain network settings object therefore
    // still supplies the shared settings, and the cast below then leaves the three client settings
    // unchanged.
    TACRNetworkSettingsEditor::Assign(Source);
    const auto* source = dynamic_cast<const TACRClientNetworkSettingsEditor*>(Source);
    if (source == nullptr || source == this) return;
    ConnectRetryCount = source->ConnectRetryCount;
    ConnectDelay = source->ConnectDelay;
    UseServerSettings = source->UseServerSettings;
}

TACRConnectionParamsEditor::TACRConnectionParamsEditor()
    : cryptoParams_(std::make_unique<TACRCryptoParamsEditor>()),
      networkSettings_(std::make_unique<TACRClientNetworkSettingsEditor>()) {}

void TACRConnectionParamsEditor::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRConnectionParamsEditor*>(Source);
    if (source == nullptr || source == this) return;
    RemoteHost = source->RemoteHost;
    RemotePort = source->RemotePort;
    LocalPort = source->LocalPort;
    DatabaseName = source->DatabaseName;
    CompressionAlgorithm = source->CompressionAlgorithm;
    CompressionMode = source->CompressionMode;
    cryptoParams_->Assign(source->cryptoParams_.get());
    ServerID = source->ServerID;
    // Assign is virtual and both sides are client objects, so this copies the shared settings and
    // the client ones.
    networkSettings_->Assign(source->networkSettings_.get());
}
