// The remote-only operations of the database component on a local database: refused once
// the database is open, with the plain message and no component name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LocalEngineTestSupport.h"
#include "VODMainDatabase.h"

namespace {

// Gives the message of a database error, or a fixed marker text when the body throws nothing; any
// other exception passes through and fails the test.
template <class Body>
std::string MessageOf(Body&& body) {
    try {
        body();
    } catch (const vcl::EDatabaseError& e) {
        return e.Message;
    }
    return "<none>";
}

TEST(RemoteOperations, AreRefusedOnAnOpenLocalDatabaseAndNeedItOpen) {
    localtest::TempDir dir;
    auto owner = std::make_unique<vcl::TComponent>(nullptr);
    auto* database = new TACRDatabase(owner.get());
    // The name is set so that its prefix shows: the closed-database error carries it, the refusal
    // on an open database does not.
    database->SetName("Db");
    database->SetDatabaseName("REMOTE");
    database->SetDatabaseFileName(dir.Path() + "/r.adb");
    database->CreateDatabase();

    vcl::TMemoryStream stream;
    const char bytes[2] = {'h', 'i'};
    const std::function<void()> operations[] = {
        [&] { database->SendMessage(std::string("hi")); },
        [&] { database->SendMessage(std::u16string(u"hi")); },
        [&] { database->SendMessage(bytes, 2); },
        [&] { database->SendMessage(stream); },
        [&] { database->ReceiveMessage(stream); },
    };
    // CreateDatabase leaves the database closed, and being closed is reported ahead of being
    // unsupported, so the same operations give two different errors.
    for (const auto& operation : operations) EXPECT_EQ(MessageOf(operation), "Db: Database is not opened");
    database->Open();
    for (const auto& operation : operations) EXPECT_EQ(MessageOf(operation), "Error - operation is not supported");
    EXPECT_EQ(MessageOf([&] { database->DisconnectAllRemoteDatasets(); }), "<none>");
}

}  // namespace
