// The database parameter objects: their initial values, the clamping and ignoring rules of
// every setter, the record forms, copies, the crypto parameters' errors and the care of the
// password (wiped on every key change, never in a message), and the refusal of encryption
// without a password or a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "VODMainParams.h"

namespace {

using testsupport::NativeErrorOf;

// Creates each object and reads it before anything is set. Later tests lean on these numbers: an
// ignored value is recognised by the initial one still being there.
TEST(DatabaseParameterObjects, StartWithTheirInitialValues) {
    TACRLockParamsEditor lock;
    EXPECT_EQ(lock.GetRetryCount(), 20000);
    EXPECT_EQ(lock.GetDelay(), 16);

    TACROptionsEditor options;
    EXPECT_EQ(options.GetMaxSessionCount(), 1);
    EXPECT_EQ(options.GetPageSize(), 4096);
    EXPECT_EQ(options.GetExtentPageCount(), 8);
    EXPECT_EQ(options.GetRandomSearchRetryCount(), 10);

    TACRCryptoParamsEditor crypto;
    EXPECT_EQ(crypto.CryptoAlgorithm, craNone);
    EXPECT_EQ(crypto.CryptoMode, acmCTS);
    EXPECT_EQ(crypto.GetKeySize(), 56);
    EXPECT_FALSE(crypto.UseInitVector);
    // The key buffer has its full 56 bytes from the start, and all of them are zero until a key is
    // set. The vector's 32 bytes start the same way.
    EXPECT_TRUE(std::all_of(crypto.GetKey(), crypto.GetKey() + 56, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(crypto.GetInitVector(), crypto.GetInitVector() + 32, [](std::uint8_t b) { return b == 0; }));
    // The two limits are static, so callers can size their buffers without an object.
    EXPECT_EQ(TACRCryptoParamsEditor::GetMaxKeySize(), 56);
    EXPECT_EQ(TACRCryptoParamsEditor::GetVectorSize(), 32);

    TACRBackupParamsEditor backup;
    EXPECT_EQ(backup.CompressionAlgorithm, caNone);
    EXPECT_EQ(backup.CompressionMode, 1);
    EXPECT_EQ(backup.Description, "");
    EXPECT_EQ(backup.BlockSize, 102400);
    // The backup object holds crypto parameters of its own, with the same initial key size as a
    // separate object.
    EXPECT_EQ(backup.CryptoParams().GetKeySize(), 56);

    TACRConnectionParamsEditor connection;
    EXPECT_EQ(connection.RemoteHost, "127.0.0.1");
    EXPECT_EQ(connection.RemotePort, 12007);
    EXPECT_EQ(connection.LocalPort, 12008);
    EXPECT_EQ(connection.DatabaseName, "DBDemos");
    EXPECT_EQ(connection.CompressionAlgorithm, caNone);
    EXPECT_EQ(connection.CompressionMode, 1);
    EXPECT_EQ(connection.ServerID, 0);
    // The network settings are an object inside the connection and are reached by reference, so
    // changes made through it go straight into the connection.
    const TACRClientNetworkSettingsEditor& network = connection.NetworkSettings();
    EXPECT_EQ(network.GetPacketSize(), 8192);
    EXPECT_EQ(network.MaxThreadCount, 100);
    EXPECT_FALSE(network.ConnectionParamsTunning);
    EXPECT_EQ(network.StartReceiveTimeOut, 1800000);
    EXPECT_EQ(network.ThreadsTerminateDelay, 30000);
    EXPECT_EQ(network.ConnectRetryCount, 10);
    EXPECT_EQ(network.ConnectDelay, 60000);
    EXPECT_TRUE(network.UseServerSettings);
}

// The engine's default pass phrase is a named setting, not a text of this unit.
TEST(DatabaseParameterObjects, CryptoParametersStartWithTheEnginesDefaultPassPhrase) {
    TACRCryptoParamsEditor crypto;
    EXPECT_EQ(crypto.GetPassword(), VODDefaultPassword);
    // Pins the length only, so a default that was lost or cut short is noticed.
    EXPECT_EQ(crypto.GetPassword().size(), 11u);

    // The setting is a global shared by all tests, so it is saved and put back before the check,
    // where a failure can no longer leave it changed.
    const std::string saved = VODDefaultPassword;
    VODDefaultPassword = "another phrase";
    // The phrase is read when the object is constructed and copied: it still holds the changed
    // text after the global has been restored, and objects made earlier are not affected.
    TACRCryptoParamsEditor changed;
    VODDefaultPassword = saved;
    EXPECT_EQ(changed.GetPassword(), "another phrase");
}

// One write and the value expected on reading back; property names the setter that the loop picks.
struct ClampCase {
    const char* property;
    std::int32_t written;
    std::int32_t readBack;
};

// Every setter of the lock and option objects clamps or ignores instead of raising. Each
// case writes one value on a fresh object whose earlier value differs from the result
// wherever a value is ignored.
TEST(DatabaseParameterObjects, SettersClampOrIgnoreOutOfRangeValues) {
    // The page size is held between 128 and 65535, the extent between 4 and 100 pages and the
    // search retries between 1 and 100, with the nearest bound taken. The session count reads 1 in
    // every case. The lock values are not clamped: a retry count below 1 or a negative delay is
    // ignored and the initial 20000 or 16 stays, while a delay of 0 is valid.
    const ClampCase cases[] = {
        {"MaxSessionCount", 5, 1},         {"MaxSessionCount", 0, 1},
        {"MaxSessionCount", -7, 1},        {"PageSize", 100, 128},
        {"PageSize", 127, 128},            {"PageSize", 128, 128},
        {"PageSize", 8192, 8192},          {"PageSize", 65535, 65535},
        {"PageSize", 65536, 65535},        {"PageSize", INT_MIN, 128},
        {"ExtentPageCount", 3, 4},         {"ExtentPageCount", 4, 4},
        {"ExtentPageCount", 100, 100},     {"ExtentPageCount", 200, 100},
        {"RandomSearchRetryCount", 0, 1},  {"RandomSearchRetryCount", -1, 1},
        {"RandomSearchRetryCount", 1, 1},  {"RandomSearchRetryCount", 100, 100},
        {"RandomSearchRetryCount", 101, 100},
        {"RetryCount", 0, 20000},          {"RetryCount", -5, 20000},
        {"RetryCount", 1, 1},              {"RetryCount", INT_MAX, INT_MAX},
        {"Delay", -1, 16},                 {"Delay", 0, 0},
        {"Delay", 500, 500},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " := " + std::to_string(c.written));
        // New objects for each case, so that no value left by the case before can pass for a
        // result.
        TACROptionsEditor options;
        TACRLockParamsEditor lock;
        const std::string p = c.property;
        std::int32_t got = 0;
        // The comma joins the write and the read into one statement under the if. Each case
        // matches just one of these lines; a name that matched none would leave got at 0.
        if (p == "MaxSessionCount") options.SetMaxSessionCount(c.written), got = options.GetMaxSessionCount();
        if (p == "PageSize") options.SetPageSize(c.written), got = options.GetPageSize();
        if (p == "ExtentPageCount") options.SetExtentPageCount(c.written), got = options.GetExtentPageCount();
        if (p == "RandomSearchRetryCount")
            options.SetRandomSearchRetryCount(c.written), got = options.GetRandomSearchRetryCount();
        if (p == "RetryCount") lock.SetRetryCount(c.written), got = lock.GetRetryCount();
        if (p == "Delay") lock.SetDelay(c.written), got = lock.GetDelay();
        EXPECT_EQ(got, c.readBack);
    }
}

// The table above only shows the initial values surviving. Here other values are set first, which
// tells ignoring apart from going back to the defaults: 10 and 500 must stay, not 20000 and 16.
TEST(DatabaseParameterObjects, IgnoredLockValuesKeepTheFormerOnes) {
    TACRLockParamsEditor lock;
    lock.SetRetryCount(10);
    lock.SetDelay(500);
    lock.SetRetryCount(0);
    lock.SetDelay(-1);
    EXPECT_EQ(lock.GetRetryCount(), 10);
    EXPECT_EQ(lock.GetDelay(), 500);
}

// The record forms copy without checks: values the setters would clamp pass unchanged.
TEST(DatabaseParameterObjects, RecordFormsCopyTheValuesUnchecked) {
    TACROptionsEditor options;
    // In order: session count, page size, extent pages and search retries. The setters would have
    // turned these four into 1, 128, 4 and 1.
    options.SetOptions(TACROptions{7, 50, 2, 0});
    const TACROptions read = options.GetOptions();
    EXPECT_EQ(read.MaxSessionCount, 7);
    EXPECT_EQ(read.PageSize, 50);
    EXPECT_EQ(read.ExtentPageCount, 2);
    EXPECT_EQ(read.RandomSearchRetryCount, 0);

    TACRLockParamsEditor lock;
    TACRLockParams params;
    // SetRetryCount would ignore this 0, but the record form stores it. Code that fills a record
    // therefore has to bring valid values itself.
    params.RetryCount = 0;
    params.Delay = 1234;
    lock.SetLockParams(params);
    EXPECT_EQ(lock.GetRetryCount(), 0);
    EXPECT_EQ(lock.GetDelay(), 1234);
    const TACRLockParams back = lock.GetLockParams();
    EXPECT_EQ(back.RetryCount, 0);
    // The delay is unsigned in the record and signed in the object's getter, hence the different
    // literals.
    EXPECT_EQ(back.Delay, 1234u);
}

// The planner's data module settings reach the engine's records as written.
TEST(DatabaseParameterObjects, TheDataModuleSettingsReachTheRecordForms) {
    // These values all lie within the limits, so the setters have to pass them on without change.
    TACROptionsEditor options;
    options.SetMaxSessionCount(1);
    options.SetPageSize(4096);
    options.SetExtentPageCount(8);
    options.SetRandomSearchRetryCount(10);
    TACRLockParamsEditor lock;
    lock.SetDelay(500);
    lock.SetRetryCount(20);
    const TACROptions o = options.GetOptions();
    EXPECT_EQ(o.MaxSessionCount, 1);
    EXPECT_EQ(o.PageSize, 4096);
    EXPECT_EQ(o.ExtentPageCount, 8);
    EXPECT_EQ(o.RandomSearchRetryCount, 10);
    EXPECT_EQ(lock.GetLockParams().RetryCount, 20);
    EXPECT_EQ(lock.GetLockParams().Delay, 500u);
}

// Assign accepts a pointer to any of these objects and decides by the real class of the source.
// How a foreign class is treated differs between the objects, so both ways are shown.
TEST(DatabaseParameterObjects, AssignCopiesFromItsOwnClassOnly) {
    TACROptionsEditor options, optionsCopy;
    options.SetPageSize(8192);
    options.SetExtentPageCount(16);
    optionsCopy.Assign(&options);
    EXPECT_EQ(optionsCopy.GetPageSize(), 8192);
    EXPECT_EQ(optionsCopy.GetExtentPageCount(), 16);

    TACRLockParamsEditor lock, lockCopy;
    lock.SetRetryCount(3);
    lock.SetDelay(7);
    lockCopy.Assign(&lock);
    EXPECT_EQ(lockCopy.GetRetryCount(), 3);
    EXPECT_EQ(lockCopy.GetDelay(), 7);

    // The lock, option and backup objects refuse a source of another class instead of
    // reading it as one of theirs.
    EXPECT_THROW(lockCopy.Assign(&options), vcl::EConvertError);
    EXPECT_THROW(optionsCopy.Assign(&lock), vcl::EConvertError);
    TACRBackupParamsEditor backup;
    EXPECT_THROW(backup.Assign(&lock), vcl::EConvertError);
    // The refused source changed nothing in the target.
    EXPECT_EQ(lockCopy.GetRetryCount(), 3);

    // The crypto and connection objects ignore a foreign source.
    TACRCryptoParamsEditor crypto;
    // Set to something other than the initial value, so that a reset by the foreign source would
    // be noticed and not only a wrong copy.
    crypto.CryptoAlgorithm = craBlowfish;
    crypto.Assign(&lock);
    EXPECT_EQ(crypto.CryptoAlgorithm, craBlowfish);
    TACRConnectionParamsEditor connection;
    connection.RemotePort = 1;
    connection.Assign(&options);
    EXPECT_EQ(connection.RemotePort, 1);
}

// The backup and connection objects contain other objects. Assign has to copy the contents of
// these inner objects, not let both sides share one.
TEST(DatabaseParameterObjects, BackupAndConnectionCopiesAreIndependent) {
    TACRBackupParamsEditor backup;
    backup.CompressionAlgorithm = caBZIP;
    backup.CompressionMode = 9;
    backup.Description = "Sunday";
    backup.BlockSize = 4096;
    backup.CryptoParams().CryptoAlgorithm = craTwofish_256;
    backup.CryptoParams().SetPassword("backup secret");
    TACRBackupParamsEditor copy;
    copy.Assign(&backup);
    EXPECT_EQ(copy.CompressionAlgorithm, caBZIP);
    EXPECT_EQ(copy.CompressionMode, 9);
    EXPECT_EQ(copy.Description, "Sunday");
    EXPECT_EQ(copy.BlockSize, 4096);
    EXPECT_EQ(copy.CryptoParams().CryptoAlgorithm, craTwofish_256);
    EXPECT_EQ(copy.CryptoParams().GetPassword(), "backup secret");
    // Two separate inner objects; the password change that follows shows that their contents are
    // separate too.
    EXPECT_NE(&copy.CryptoParams(), &backup.CryptoParams());
    backup.CryptoParams().SetPassword("changed");
    EXPECT_EQ(copy.CryptoParams().GetPassword(), "backup secret");

    TACRConnectionParamsEditor connection;
    connection.RemoteHost = "10.0.0.2";
    connection.ServerID = 4;
    connection.NetworkSettings().SetPacketSize(1024);
    connection.NetworkSettings().ConnectDelay = 5;
    // The key size sits in the connection's inner crypto object, so the check on the copy shows
    // that Assign reaches that level as well.
    connection.CryptoParams().SetKeySize(16);
    TACRConnectionParamsEditor connectionCopy;
    connectionCopy.Assign(&connection);
    EXPECT_EQ(connectionCopy.RemoteHost, "10.0.0.2");
    EXPECT_EQ(connectionCopy.ServerID, 4);
    EXPECT_EQ(connectionCopy.NetworkSettings().GetPacketSize(), 1024);
    EXPECT_EQ(connectionCopy.NetworkSettings().ConnectDelay, 5);
    EXPECT_EQ(connectionCopy.CryptoParams().GetKeySize(), 16);
}

// The valid range is 128 to 65507, both included. Unlike the page size, a value outside is not
// moved to the nearest bound: 127 leaves the initial 8192 in place and does not become 128.
TEST(DatabaseParameterObjects, PacketSizeOutsideItsRangeIsIgnored) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {127, 8192}, {128, 128}, {65507, 65507}, {65508, 8192}, {-1, 8192}, {1500, 1500}};
    for (const auto& [written, expected] : cases) {
        TACRNetworkSettingsEditor network;
        network.SetPacketSize(written);
        EXPECT_EQ(network.GetPacketSize(), expected) << written;
    }
}

// ---- Crypto parameters -------------------------------------------------------------------------

TEST(CryptoParameters, EveryKeyChangeWipesThePassword) {
    // Four operations change the key: its size, all its bytes, a single byte, or a random key.
    // After each of them the password is gone, so an old password never stands beside a key that
    // was set later.
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    const std::function<void(TACRCryptoParamsEditor&)> changes[] = {
        [](TACRCryptoParamsEditor& c) { c.SetKeySize(32); },
        [&](TACRCryptoParamsEditor& c) { c.SetKey(bytes, 4); },
        [](TACRCryptoParamsEditor& c) { c.SetKeyValue(0, 9); },
        [](TACRCryptoParamsEditor& c) { c.MakeRandomKey(16); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        // Each change gets its own object with a password, since a wipe by an earlier change would
        // hide a later one that fails to wipe.
        TACRCryptoParamsEditor crypto;
        crypto.SetPassword("Flight level 350");
        changes[i](crypto);
        EXPECT_EQ(crypto.GetPassword(), "");
    }
}

// A form file stores KeySize before Password, so a password set after the key size stays.
TEST(CryptoParameters, PasswordSetAfterTheKeySizeIsKept) {
    TACRCryptoParamsEditor crypto;
    crypto.SetPassword("first");
    // Shows the wrong order first: the password set before the size is lost and has to be given
    // again.
    crypto.SetKeySize(32);
    EXPECT_EQ(crypto.GetPassword(), "");
    crypto.SetPassword("second");
    EXPECT_EQ(crypto.GetPassword(), "second");
    // Setting a password does not touch the key size, so the size chosen before it is kept.
    EXPECT_EQ(crypto.GetKeySize(), 32);
}

// The old password's bytes are overwritten where they lay, not just dropped: a password too
// long for the string's inner buffer keeps its heap block after clearing, and every byte of
// it but the new terminator now holds 0xFF.
TEST(CryptoParameters, AKeyChangeOverwritesThePasswordBytesInPlace) {
    TACRCryptoParamsEditor crypto;
    const std::string secret = "a pass phrase longer than any inner buffer";
    crypto.SetPassword(secret);
    // Taken before the change, this pointer leads to the characters inside the object itself,
    // because the getter hands out a reference and not a copy.
    const char* bytes = crypto.GetPassword().data();
    crypto.SetKeySize(16);
    // Has to hold before the bytes are looked at: only if the string still uses the same block do
    // they show what became of the old password.
    ASSERT_EQ(crypto.GetPassword().data(), bytes);
    EXPECT_EQ(bytes[0], '\0');
    // Starts at 1 because clearing the string writes its terminator over position 0; the remaining
    // 41 of the 42 characters are checked.
    for (std::size_t i = 1; i < secret.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]), 0xFF) << i;
}

TEST(CryptoParameters, SetKeyCopiesTheBytesAndTheSize) {
    TACRCryptoParamsEditor crypto;
    std::uint8_t bytes[56];
    // Runs from 200 up to 200 + 55 = 255, so every byte is different, none is zero and all fit
    // into eight bits.
    for (int i = 0; i < 56; ++i) bytes[i] = static_cast<std::uint8_t>(200 + i);
    crypto.SetKey(bytes, 56);
    EXPECT_EQ(crypto.GetKeySize(), 56);
    EXPECT_TRUE(std::equal(bytes, bytes + 56, crypto.GetKey()));
    EXPECT_EQ(crypto.GetKeyValue(55), 255);
    // A size of 0 is accepted even with a valid pointer and leaves an empty key.
    crypto.SetKey(bytes, 0);
    EXPECT_EQ(crypto.GetKeySize(), 0);
}

// Zero is a valid size for a random key and is the way to clear key and password together.
TEST(CryptoParameters, MakeRandomKeyOfZeroLeavesAnEmptyKeyAndNoPassword) {
    TACRCryptoParamsEditor crypto;
    crypto.MakeRandomKey(0);
    EXPECT_EQ(crypto.GetKeySize(), 0);
    EXPECT_EQ(crypto.GetPassword(), "");
    // The index is checked against the current key size and not against the 56 bytes of the
    // buffer, so with an empty key even position 0 is refused.
    EXPECT_EQ(NativeErrorOf([&] { crypto.GetKeyValue(0); }), 10721);
}

// Two objects asked for random bytes must not get the same ones; 32 equal random bytes by chance
// are out of the question in practice.
TEST(CryptoParameters, RandomKeysAndVectorsDiffer) {
    TACRCryptoParamsEditor a, b;
    a.MakeRandomKey(32);
    b.MakeRandomKey(32);
    EXPECT_EQ(a.GetKeySize(), 32);
    EXPECT_FALSE(std::equal(a.GetKey(), a.GetKey() + 32, b.GetKey()));

    a.MakeRandomInitVector();
    b.MakeRandomInitVector();
    // Making a random vector also switches its use on, which setting a vector by hand does not do.
    EXPECT_TRUE(a.UseInitVector);
    EXPECT_FALSE(std::equal(a.GetInitVector(), a.GetInitVector() + 32, b.GetInitVector()));
}

TEST(CryptoParameters, InitVectorBytesReadBackAndTheWholeVectorIsCopied) {
    TACRCryptoParamsEditor crypto;
    std::uint8_t vector[32];
    // The values go up to 31 * 7 = 217, so they fit into a byte without wrapping and no two
    // positions are alike.
    for (int i = 0; i < 32; ++i) vector[i] = static_cast<std::uint8_t>(i * 7);
    crypto.SetInitVector(vector);
    EXPECT_TRUE(std::equal(vector, vector + 32, crypto.GetInitVector()));
    crypto.SetInitVectorValue(31, 0xAB);
    EXPECT_EQ(crypto.GetInitVectorValue(31), 0xAB);
    // Neither setter of the vector turns it on; the caller has to set this flag as well, or the
    // bytes are stored without being marked for use.
    EXPECT_FALSE(crypto.UseInitVector);
}

// One refused call: a label for the trace, the call itself, the code expected and the message
// without its native error tail.
struct CryptoErrorCase {
    const char* what;
    std::function<void(TACRCryptoParamsEditor&)> action;
    std::int32_t code;
    const char* message;
};

// The only raising setters: every error code with its message. A refused change leaves the
// key size and the password as they were, and no message shows the password.
TEST(CryptoParameters, KeyAndVectorErrorsCarryTheirCodesAndTexts) {
    // Really 60 bytes long, so the call with the oversized key still names memory that exists.
    const std::uint8_t bytes[60] = {};
    // Reading and writing a bad position give the same text, so the code is what tells them apart:
    // 10717 and 10718 for the vector, 10721 and 10722 for the key. The three ways of giving a bad
    // key size have the codes 10719, 10720 and 10723.
    const CryptoErrorCase cases[] = {
        {"vector read -1", [](auto& c) { c.GetInitVectorValue(-1); }, 10717,
         "Error setting InitVector, invalid index = -1. Index should be >= 0 and < 32"},
        {"vector read 32", [](auto& c) { c.GetInitVectorValue(32); }, 10717,
         "Error setting InitVector, invalid index = 32. Index should be >= 0 and < 32"},
        {"vector write 32", [](auto& c) { c.SetInitVectorValue(32, 1); }, 10718,
         "Error setting InitVector, invalid index = 32. Index should be >= 0 and < 32"},
        {"set key of 60", [&](auto& c) { c.SetKey(bytes, 60); }, 10719,
         "Error setting Key, invalid KeySize = 60. KeySize should be >= 0 and < 56"},
        {"set key of -1", [&](auto& c) { c.SetKey(bytes, -1); }, 10719,
         "Error setting Key, invalid KeySize = -1. KeySize should be >= 0 and < 56"},
        {"key size 57", [](auto& c) { c.SetKeySize(57); }, 10720,
         "Error setting Key, invalid KeySize = 57. KeySize should be >= 0 and < 56"},
        {"key size -1", [](auto& c) { c.SetKeySize(-1); }, 10720,
         "Error setting Key, invalid KeySize = -1. KeySize should be >= 0 and < 56"},
        {"key read 56", [](auto& c) { c.GetKeyValue(56); }, 10721,
         "Error setting Key, invalid index = 56. Index should be >= 0 and < 56"},
        {"key write -1", [](auto& c) { c.SetKeyValue(-1, 0); }, 10722,
         "Error setting Key, invalid index = -1. Index should be >= 0 and < 56"},
        {"random key 57", [](auto& c) { c.MakeRandomKey(57); }, 10723,
         "Error setting Key, invalid KeySize = 57. KeySize should be >= 0 and < 56"},
    };
    for (const CryptoErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        TACRCryptoParamsEditor crypto;
        // A password is set first, since a key change would normally wipe it; it survives below
        // only if the check comes before the wipe.
        crypto.SetPassword("Top secret");
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { c.action(crypto); }, &message), c.code);
        EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.message);
        EXPECT_EQ(message.find("Top secret"), std::string::npos);
        // 56 is the initial size, so no part of the refused change was carried out.
        EXPECT_EQ(crypto.GetKeySize(), 56);
        EXPECT_EQ(crypto.GetPassword(), "Top secret");
    }
}

// Both ends of the range, 0 and 56, are accepted. Growing the key from 0 back to 56 makes the last
// byte, at position 55, usable again.
TEST(CryptoParameters, KeySizeBoundsAreInclusive) {
    TACRCryptoParamsEditor crypto;
    crypto.SetKeySize(0);
    EXPECT_EQ(crypto.GetKeySize(), 0);
    crypto.SetKeySize(56);
    EXPECT_EQ(crypto.GetKeySize(), 56);
    crypto.SetKeyValue(55, 1);
    EXPECT_EQ(crypto.GetKeyValue(55), 1);
}

// The record form carries all settings at once in both directions: GetCryptoParams fills a record
// and SetCryptoParams takes one over.
TEST(CryptoParameters, RecordFormRoundTripsAndReplacesTheOldPassword) {
    TACRCryptoParamsEditor crypto;
    crypto.CryptoAlgorithm = craRijndael_256;
    crypto.CryptoMode = acmCFB;
    crypto.SetKeySize(32);
    crypto.SetKeyValue(3, 0x5A);
    crypto.SetInitVectorValue(2, 0x77);
    crypto.UseInitVector = true;
    // Has to come after the key calls above, as each of those wipes the password.
    crypto.SetPassword("orvale");

    TACRCryptoInfo info;
    // The record arrives with an old password in it, which must be replaced and not kept or
    // appended to.
    info.Password = "stale";
    crypto.GetCryptoParams(info);
    EXPECT_EQ(info.CryptoAlgorithm, craRijndael_256);
    EXPECT_EQ(info.CryptoMode, acmCFB);
    EXPECT_EQ(info.KeySize, 32);
    EXPECT_EQ(info.Key[3], 0x5A);
    EXPECT_EQ(info.InitVector[2], 0x77);
    EXPECT_TRUE(info.UseInitVector);
    EXPECT_EQ(info.Password, "orvale");

    TACRCryptoParamsEditor other;
    // Taking over the record brings in a new key as well as a password, yet the password must
    // still be there afterwards.
    other.SetCryptoParams(info);
    EXPECT_EQ(other.CryptoAlgorithm, craRijndael_256);
    EXPECT_EQ(other.CryptoMode, acmCFB);
    EXPECT_EQ(other.GetKeySize(), 32);
    EXPECT_EQ(other.GetKeyValue(3), 0x5A);
    EXPECT_EQ(other.GetInitVectorValue(2), 0x77);
    EXPECT_TRUE(other.UseInitVector);
    EXPECT_EQ(other.GetPassword(), "orvale");

    // A record whose key size overruns its key is refused whole.
    info.KeySize = 57;
    info.Password = "never taken";
    EXPECT_EQ(NativeErrorOf([&] { other.SetCryptoParams(info); }), 10720);
    EXPECT_EQ(other.GetPassword(), "orvale");
    EXPECT_EQ(other.GetKeySize(), 32);
}

TEST(CryptoParameters, AssignCopiesEverythingIntoAnIndependentObject) {
    TACRCryptoParamsEditor crypto;
    crypto.CryptoAlgorithm = craDES_Triple_24;
    crypto.CryptoMode = acmOFB;
    // The random key comes before the password, which it would otherwise wipe.
    crypto.MakeRandomKey(24);
    crypto.MakeRandomInitVector();
    crypto.SetPassword("copied");
    TACRCryptoParamsEditor copy;
    copy.Assign(&crypto);
    EXPECT_EQ(copy.CryptoAlgorithm, craDES_Triple_24);
    EXPECT_EQ(copy.CryptoMode, acmOFB);
    EXPECT_EQ(copy.GetKeySize(), 24);
    // Compares the whole 56-byte buffer and not just the 24 bytes in use, so the copy matches past
    // the key's end too.
    EXPECT_TRUE(std::equal(crypto.GetKey(), crypto.GetKey() + 56, copy.GetKey()));
    EXPECT_TRUE(std::equal(crypto.GetInitVector(), crypto.GetInitVector() + 32, copy.GetInitVector()));
    EXPECT_TRUE(copy.UseInitVector);
    EXPECT_EQ(copy.GetPassword(), "copied");
    // Adding 1 to the copy's byte, with 255 wrapping to 0, always gives a different value,
    // whatever the random key holds. Changing the source must not reach the copy.
    crypto.SetKeyValue(0, static_cast<std::uint8_t>(copy.GetKeyValue(0) + 1));
    EXPECT_NE(copy.GetKeyValue(0), crypto.GetKeyValue(0));
}

// Encryption needs a secret: an algorithm with neither a password nor a key is refused with
// a clear error that shows nothing secret.
TEST(CryptoParameters, EncryptionWithoutPasswordOrKeyIsRefused) {
    // One set of crypto settings and whether it should be refused.
    struct Case {
        TACRCryptoAlgorithm algorithm;
        const char* password;
        std::uint16_t keySize;
        int nonZeroKeyByte;  // -1: a key of zero bytes only
        bool refused;
    };
    // Without an algorithm nothing is needed. Otherwise either a password or a non-zero byte
    // within the key size will do: with a size of 32, a non-zero byte at position 31 counts, but
    // one at position 40 lies past the key's end and the settings are refused.
    const Case cases[] = {
        {craNone, "", 0, -1, false},         {craRijndael_256, "", 0, -1, true},
        {craBlowfish, "", 0, -1, true},      {craRijndael_256, "p", 0, -1, false},
        {craRijndael_256, "", 32, 31, false}, {craRijndael_256, "", 32, -1, true},
        {craRijndael_256, "", 32, 40, true},  {craRijndael_256, "", 56, 55, false},
    };
    for (const Case& c : cases) {
        TACRCryptoInfo info;
        info.CryptoAlgorithm = c.algorithm;
        info.Password = c.password;
        info.KeySize = c.keySize;
        if (c.nonZeroKeyByte >= 0) info.Key[static_cast<std::size_t>(c.nonZeroKeyByte)] = 0x01;
        std::string message;
        const std::int32_t code = NativeErrorOf([&] { VODCheckEncryptionSecret(info); }, &message);
        // NativeErrorOf gives -1 when the call raised nothing, which is the result for accepted
        // settings.
        EXPECT_EQ(code, c.refused ? VODEmptyEncryptionSecretError : -1)
            << int(c.algorithm) << " '" << c.password << "' " << c.keySize << " " << c.nonZeroKeyByte;
        if (c.refused) {
            EXPECT_NE(message.find("needs a password or a key"), std::string::npos);
        }
    }

    // The user database's settings: before its password is set the record asks for such a
    // database; with the password it is accepted.
    TACRCryptoParamsEditor crypto;
    crypto.CryptoAlgorithm = craRijndael_256;
    crypto.CryptoMode = acmCTS;
    // Wipes the default phrase the object started with, and no key bytes have been set, so the
    // record made below holds no secret.
    crypto.SetKeySize(32);
    TACRCryptoInfo info;
    crypto.GetCryptoParams(info);
    EXPECT_EQ(NativeErrorOf([&] { VODCheckEncryptionSecret(info); }), VODEmptyEncryptionSecretError);
    crypto.SetPassword("from the settings");
    // The record is a copy made at the time of the call, so it has to be filled again after each
    // change to the object before it is checked.
    crypto.GetCryptoParams(info);
    EXPECT_EQ(NativeErrorOf([&] { VODCheckEncryptionSecret(info); }), -1);
    // Takes the secret away again: the password is wiped and the new key has no bytes, so the
    // settings that were just accepted are refused.
    crypto.MakeRandomKey(0);
    crypto.GetCryptoParams(info);
    EXPECT_EQ(NativeErrorOf([&] { VODCheckEncryptionSecret(info); }), VODEmptyEncryptionSecretError);
}

}  // namespace
