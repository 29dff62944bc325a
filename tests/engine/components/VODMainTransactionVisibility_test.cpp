// Records a transaction added to a disk table are there for everything that reads the table
// after the commit: a fresh component's walk and key seeks, and a foreign key added later
// that looks its parents up through the master's primary index. Setting an autoincrement
// sequence inside the transaction (as a table copy does at its end) keeps the indexes the
// transaction built. Each way a writer may end
// its part is tried: the table closed before the commit or after it, the transaction begun
// before the table was opened or while it was, with a plain and an autoincrement key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace {

struct VisibilityCase {
    const char* Name;
    bool AutoincKey;
    bool BeginBeforeOpen;  // else begun while the table is open
    bool CloseBeforeCommit;
};

class TransactionVisibilityTest : public ::testing::TestWithParam<VisibilityCase> {
protected:
    void SetUp() override {
        database = new TACRDatabase(owner.get());
        database->SetDatabaseName("TVDB");
        database->SetDatabaseFileName(dir.Path() + "/tv.adb");
        database->CreateDatabase();
        database->Open();
    }
    void TearDown() override {
        tables.clear();
        owner.reset();
    }

    TACRTable* Table(const std::string& Name) {
        tables.push_back(std::make_unique<TACRTable>(nullptr));
        TACRTable* table = tables.back().get();
        table->SetDatabaseName("TVDB");
        table->SetTableName(Name);
        return table;
    }

    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    std::vector<std::unique_ptr<TACRTable>> tables;
};

// Keys 1..40 without 3, as a copy in repair mode gives them (an autoincrement key keeps
// the values written into it).
std::vector<int> Keys() {
    std::vector<int> keys;
    for (int i = 1; i <= 40; ++i)
        if (i != 3) keys.push_back(i);
    return keys;
}

TEST_P(TransactionVisibilityTest, CommittedRecordsAreSeenByLaterCursorsAndForeignKeys) {
    const VisibilityCase& c = GetParam();
    TACRTable* parents = Table("PARENTS");
    parents->AdvFieldDefs().Add("ID", c.AutoincKey ? aftAutoInc : aftInteger, 0, false);
    parents->AdvFieldDefs().Add("NAME", aftString, 20, false);
    parents->IndexDefs().Add("PK_PARENTS", "ID", vcl::TIndexOptions{vcl::ixPrimary});
    parents->IndexDefs().Add("IX_NAME", "NAME", vcl::TIndexOptions{});
    parents->CreateTable();
    parents->Exclusive = true;

    if (c.BeginBeforeOpen) database->StartTransaction();
    parents->Open();
    if (!c.BeginBeforeOpen) database->StartTransaction();
    for (int key : Keys()) parents->AppendRecord({vcl::Variant(key), vcl::Variant("parent " + std::to_string(key))});
    if (c.AutoincKey) {
        // As a copy ends: the sequence continues after the highest key written.
        parents->SetLastAutoincValue("ID", 40);
    }
    if (c.CloseBeforeCommit) parents->Close();
    database->Commit();
    if (!c.CloseBeforeCommit) parents->Close();
    parents->Exclusive = false;

    TACRTable* reader = Table("PARENTS");
    reader->SetIndexName("PK_PARENTS");
    reader->Open();
    std::vector<int> seen;
    for (reader->First(); !reader->Eof(); reader->Next()) seen.push_back(reader->FieldByName("ID")->AsInteger());
    EXPECT_EQ(seen, Keys()) << "walked by a fresh component";
    for (int key : Keys()) EXPECT_TRUE(reader->FindKey({vcl::Variant(key)})) << "seek " << key;
    EXPECT_FALSE(reader->FindKey({vcl::Variant(3)}));
    if (c.AutoincKey) {
        reader->AppendRecord({vcl::Variant(), vcl::Variant("next")});
        EXPECT_EQ(reader->FieldByName("ID")->AsInteger(), 41) << "the sequence set in the transaction";
    }
    reader->Close();

    TACRTable* children = Table("CHILDREN");
    children->AdvFieldDefs().Add("ID", aftInteger, 0, false);
    children->AdvFieldDefs().Add("PARENT", aftInteger, 0, false);
    children->IndexDefs().Add("PK_CHILDREN", "ID", vcl::TIndexOptions{vcl::ixPrimary});
    children->CreateTable();
    children->Open();
    int id = 0;
    for (int key : Keys()) children->AppendRecord({vcl::Variant(++id), vcl::Variant(key)});
    children->Close();
    TACRForeignKeyDef key;
    key.Name = "FK_PARENT";
    key.Fields = "PARENT";
    key.ReferencedTableName = "PARENTS";
    std::string message;
    EXPECT_EQ(testsupport::NativeErrorOf([&] { children->AddForeignKey(key); }, &message), -1) << message;
}

const VisibilityCase kCases[] = {
    {"PlainKeyClosedBeforeCommitBegunBeforeOpen", false, true, true},
    {"PlainKeyClosedAfterCommitBegunBeforeOpen", false, true, false},
    {"PlainKeyClosedBeforeCommitBegunWhileOpen", false, false, true},
    {"PlainKeyClosedAfterCommitBegunWhileOpen", false, false, false},
    {"AutoincKeyClosedBeforeCommitBegunBeforeOpen", true, true, true},
    {"AutoincKeyClosedAfterCommitBegunBeforeOpen", true, true, false},
    {"AutoincKeyClosedBeforeCommitBegunWhileOpen", true, false, true},
    {"AutoincKeyClosedAfterCommitBegunWhileOpen", true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Ways, TransactionVisibilityTest, ::testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
