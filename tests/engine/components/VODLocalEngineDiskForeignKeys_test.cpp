// Foreign keys between disk tables, end to end through the local session and cursor: a
// master and its detail tables with every rule (cascade, set null, set default, the refusing
// default, no action), a cascade that recurses through a detail's bulk delete, refusals that
// leave every table as it was (also the cascades that ran before them, in the file and for
// another session), keys added later with the master opened exclusively, and the state read
// again by a new process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODLocalEngine.h"

using localtest::NewCursor;
using localtest::RecordBuffer;
using localtest::TableShape;
using localtest::TempDir;
using localtest::Text;
using testsupport::NativeErrorOf;

namespace {

// The detail tables in the order their keys are made, which is the order the master runs
// their actions: DC (cascade both ways) with its own detail E (cascade on delete), DN (set
// null both ways), DD (set default on delete, M_ID defaults to 1), DX (no action), DR (the
// refusing default both ways). DX gets its key added after creation.
struct TDetail {
    const char* Table;
    const char* Master;
    const char* Column;
    TACRConstraintForeignKeyAction OnDelete;
    TACRConstraintForeignKeyAction OnUpdate;
};
const TDetail kDetails[] = {
    {"DC", "M", "M_ID", cfkaCascade, cfkaCascade},   {"E", "DC", "DC_ID", cfkaCascade, cfkaNoAction},
    {"DN", "M", "M_ID", cfkaSetNull, cfkaSetNull},   {"DD", "M", "M_ID", cfkaSetDefault, cfkaNoAction},
    {"DX", "M", "M_ID", cfkaNoAction, cfkaNoAction}, {"DR", "M", "M_ID", cfkaDefault, cfkaDefault},
};

TACRConstraintDefForeignKey* AddKey(TACRConstraintDefs& Defs, const TDetail& Detail) {
    TACRConstraintDefForeignKey* key = Defs.AddFK();
    key->Name = std::string("FK_") + Detail.Table;
    key->RelatedTable.Name = Detail.Master;
    key->Columns.push_back({Detail.Column, 0});
    key->OnDelete = Detail.OnDelete;
    key->OnUpdate = Detail.OnUpdate;
    return key;
}

// "ID>REF" of every record of a table in key order ("ID" alone for the master).
std::string Rows(TACRLocalCursor& Cursor) {
    std::string rows;
    RecordBuffer buffer(Cursor);
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
        if (!rows.empty()) rows += " ";
        rows += Text(Cursor, 0);
        if (Cursor.TableName != "M") rows += ">" + Text(Cursor, 1);
    }
    return rows;
}

class DiskForeignKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Path() + "/fk.adb";
        session = Connect();
        Create("M", nullptr);
        for (const TDetail& detail : kDetails) Create(detail.Table, std::string(detail.Table) == "DX" ? nullptr : &detail);
        Fill("M", {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
        Fill("DC", {{20, 2}, {21, 2}, {30, 3}, {40, 4}});
        Fill("E", {{200, 20}, {201, 21}, {400, 40}});
        Fill("DN", {{1, 2}, {2, 3}});
        Fill("DD", {{1, 2}});
        Fill("DX", {{1, 2}});
        Fill("DR", {{1, 4}});
    }

    std::unique_ptr<TACRLocalSession> Connect(bool Create = true) {
        auto s = std::make_unique<TACRLocalSession>();
        s->DatabaseName = "FK";
        s->Database.DatabaseFileName = path;
        if (Create && !s->GetDatabaseExists()) s->CreateDatabase();
        s->SetConnected(true);
        return s;
    }

    // The master M (ID, NAME) or a detail (ID, reference column) with its key.
    void Create(const std::string& Name, const TDetail* Detail) {
        TableShape shape;
        shape.Field("ID", aftInteger);
        if (Detail == nullptr && Name == "M") {
            shape.Field("NAME", aftString, 20);
        } else {
            shape.Field(Name == "E" ? "DC_ID" : "M_ID", aftInteger);
            if (Name == "DD") shape.Fields.GetDef(1)->DefaultValue.SetDataAsSignedInt32(1);
        }
        shape.Index("PK_" + Name, {"ID"}, true, true);
        if (Detail != nullptr) AddKey(shape.Constraints, *Detail);
        auto creator = NewCursor(*session, Name);
        creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
        creator->CloseTable();
    }

    std::unique_ptr<TACRLocalCursor> Open(TACRLocalSession& Session, const std::string& Name, bool Exclusive = false) {
        TableShape none;
        auto cursor = NewCursor(Session, Name);
        cursor->Exclusive = Exclusive;
        cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
        cursor->SetIndexName("PK_" + Name);
        return cursor;
    }

    void Fill(const std::string& Name, const std::vector<std::pair<std::int32_t, std::int32_t>>& Records) {
        auto cursor = Open(*session, Name);
        for (const auto& [id, ref] : Records) {
            RecordBuffer buffer(*cursor);
            cursor->InternalInitRecord(buffer.Get(), true);
            localtest::SetInt(*cursor, 0, id);
            if (Name == "M")
                localtest::SetText(*cursor, 1, "N" + std::to_string(id));
            else
                localtest::SetInt(*cursor, 1, ref);
            cursor->InternalInsert();
            cursor->InternalPost(true);
            ASSERT_EQ(cursor->PostResult, 0) << Name << " " << id << ": " << cursor->PostMessage;
        }
    }

    // Every table as "TABLE: rows", one text, as Session sees them.
    static std::string State(TACRLocalSession& Session) {
        std::string state;
        for (const char* name : {"M", "DC", "E", "DN", "DD", "DX", "DR"}) {
            TableShape none;
            auto cursor = NewCursor(Session, name);
            cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
            cursor->SetIndexName(std::string("PK_") + name);
            state += std::string(state.empty() ? "" : " | ") + name + ": " + Rows(*cursor);
            cursor->CloseTable();
        }
        return state;
    }

    // Positions Cursor on the record Id; its buffer then ends in the record's ID, where the
    // cursor's dataset keeps it and the cursor's post and delete take it from.
    static bool Seek(TACRLocalCursor& Cursor, std::int32_t Id) {
        Cursor.InternalFirst();
        while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
            if (Text(Cursor, 0) != std::to_string(Id)) continue;
            std::uint8_t* end = Cursor.CurrentRecordBuffer + Cursor.RecordDataLength;
            std::memcpy(end, &Cursor.CurrentRecordId.PageNo, 4);
            std::memcpy(end + 4, &Cursor.CurrentRecordId.PageItemNo, 2);
            return true;
        }
        return false;
    }

    // Deletes master record Id; the post result, with the message in Message.
    std::int32_t DeleteMaster(std::int32_t Id, std::string* Message = nullptr) {
        auto cursor = Open(*session, "M");
        RecordBuffer buffer(*cursor);
        if (!Seek(*cursor, Id)) return 1;
        cursor->InternalDelete();
        if (Message) *Message = cursor->PostMessage;
        return cursor->PostResult;
    }

    // Changes master record Id as an edit and post, with the record before the edit as the
    // cursor's old-record buffer (as its dataset keeps it).
    static std::int32_t Edit(TACRLocalCursor& Cursor, std::int32_t Id, const std::function<void()>& Change,
                             std::string* Message) {
        RecordBuffer buffer(Cursor);
        if (!Seek(Cursor, Id)) return 1;
        std::vector<std::uint8_t> old(buffer.Get(), buffer.Get() + Cursor.RecordBufferSize);
        Cursor.OldRecordBuffer = old.data();
        Cursor.InternalEdit();
        Change();
        Cursor.InternalPost(false);
        const std::int32_t result = Cursor.PostResult;
        if (Message) *Message = Cursor.PostMessage;
        if (result != 0) Cursor.InternalCancel(false);
        Cursor.OldRecordBuffer = nullptr;
        return result;
    }
    std::int32_t UpdateMaster(std::int32_t Id, std::int32_t NewId, std::string* Message = nullptr) {
        auto cursor = Open(*session, "M");
        return Edit(*cursor, Id, [&] { localtest::SetInt(*cursor, 0, NewId); }, Message);
    }

    TempDir dir;
    std::string path;
    std::unique_ptr<TACRLocalSession> session;
};

const char kStart[] =
    "M: 1 2 3 4 | DC: 20>2 21>2 30>3 40>4 | E: 200>20 201>21 400>40 | DN: 1>2 2>3 | DD: 1>2 | DX: 1>2 | DR: 1>4";

}  // namespace

TEST_F(DiskForeignKeysTest, EveryRuleRunsWithItsRecordChangeAndTheFileKeepsTheOutcome) {
    // The keys for DX: added to the existing table, its master opened exclusively meanwhile,
    // so another session holding the master open refuses the key and nothing changes.
    {
        auto other = Connect(false);
        auto holder = Open(*other, "M");
        auto dx = Open(*session, "DX", true);
        TACRConstraintDefs defs;
        EXPECT_GT(NativeErrorOf([&] { dx->AddForeignKey(*AddKey(defs, kDetails[4])); }), 0);
        holder->CloseTable();
        dx->AddForeignKey(*AddKey(defs, kDetails[4]));
        dx->CloseTable();
    }
    ASSERT_EQ(State(*session), kStart);

    // Refused by DR after the cascade into DC and E already ran: all of it is undone, here,
    // for another session and in the file.
    std::string message;
    EXPECT_EQ(DeleteMaster(4, &message), -3);
    EXPECT_EQ(message, "Cannot delete record(s) in table 'M' - constraint foreign key 'FK_DR' in table 'DR' violated"
                       " - Native error: 11455");
    EXPECT_EQ(UpdateMaster(4, 44, &message), -2);
    EXPECT_NE(message.find("Native error: 11454"), std::string::npos) << message;
    EXPECT_EQ(State(*session), kStart);
    EXPECT_EQ(State(*Connect(false)), kStart);

    // An update of a key: cascaded into DC (whose own key E follows only on delete), set
    // null in DN; DD and DX have no update rule.
    ASSERT_EQ(UpdateMaster(3, 33, &message), 0) << message;
    EXPECT_EQ(State(*session),
              "M: 1 2 4 33 | DC: 20>2 21>2 30>33 40>4 | E: 200>20 201>21 400>40 | DN: 1>2 2><null> | DD: 1>2 | "
              "DX: 1>2 | DR: 1>4");
    // A change that keeps the key runs no rule.
    {
        auto cursor = Open(*session, "M");
        ASSERT_EQ(Edit(*cursor, 4, [&] { localtest::SetText(*cursor, 1, "RENAMED"); }, &message), 0) << message;
    }

    // A delete: DC's records go and, through DC's bulk delete, E's; DN set null, DD set to
    // its default 1, DX keeps its orphan.
    ASSERT_EQ(DeleteMaster(2, &message), 0) << message;
    const char kEnd[] =
        "M: 1 4 33 | DC: 30>33 40>4 | E: 400>40 | DN: 1><null> 2><null> | DD: 1>1 | DX: 1>2 | DR: 1>4";
    EXPECT_EQ(State(*session), kEnd);
    session->SetConnected(false);

    const int status = testsupport::ExitStatusInChild(
        [&] {
            int bits = 0;
            auto reader = Connect(false);
            const std::string state = State(*reader);
            if (state != kEnd) {
                std::fprintf(stderr, "child sees: %s\n", state.c_str());
                bits |= 1;
            }
            // The refusing key is still kept after the reopen.
            std::string refused;
            session = std::move(reader);
            if (DeleteMaster(4, &refused) != -3) bits |= 2;
            session->SetConnected(false);
            return bits;
        },
        4);
    EXPECT_EQ(status, 0) << "bits: 1 state, 2 refusal lost, 4 raised";
}

TEST_F(DiskForeignKeysTest, DroppingAKeyDropsItsActionAndAFailedCreationLeavesTheMasterWithout) {
    // A new table with a sound key and a second one of two columns against M's one-column
    // primary key is refused whole, and M keeps no action for it: an action naming a
    // missing table would refuse every later delete of M.
    TableShape bad;
    bad.Field("ID", aftInteger).Field("M_ID", aftInteger);
    bad.Index("PK_BAD", {"ID"}, true, true);
    AddKey(bad.Constraints, TDetail{"BAD", "M", "M_ID", cfkaCascade, cfkaCascade});
    AddKey(bad.Constraints, TDetail{"BAD2", "M", "M_ID", cfkaCascade, cfkaCascade})->Columns.push_back({"ID", 0});
    auto creator = NewCursor(*session, "BAD");
    EXPECT_EQ(NativeErrorOf([&] { creator->CreateTable(bad.Fields, bad.Indexes, bad.Constraints); }), 11443);
    EXPECT_FALSE(session->TableExists("BAD"));

    // DR's key dropped from the detail side: the master loses the refusing action.
    {
        auto dr = Open(*session, "DR", true);
        dr->DeleteConstraint("FK_DR", false, false);
        dr->CloseTable();
    }
    std::string message;
    ASSERT_EQ(DeleteMaster(4, &message), 0) << message;
    EXPECT_EQ(State(*session),
              "M: 1 2 3 | DC: 20>2 21>2 30>3 | E: 200>20 201>21 | DN: 1>2 2>3 | DD: 1>2 | DX: 1>2 | DR: 1>4");
    ASSERT_EQ(DeleteMaster(1, &message), 0) << message;
}

TEST_F(DiskForeignKeysTest, AMasterRefusesRenamesAndDeletesWhileItsPartnersCannotBeOpenedExclusively) {
    auto other = Connect(false);
    auto holder = Open(*other, "DC");
    // The rename must reach DC to rename the master there; refused, the master stays M and
    // stays a shared table (the next cursor opens it).
    auto renamer = NewCursor(*session, "M");
    EXPECT_GT(NativeErrorOf([&] { renamer->RenameTable("MASTER"); }), 0);
    EXPECT_TRUE(session->TableExists("M"));
    auto first = Open(*session, "M");
    auto second = Open(*other, "M");
    EXPECT_EQ(second->GetRecordCount(), 4);
    first->CloseTable();
    second->CloseTable();
    holder->CloseTable();

    renamer->RenameTable("MASTER");
    EXPECT_TRUE(session->TableExists("MASTER"));
    // DC's key now names MASTER: its cascade still runs.
    auto master = NewCursor(*session, "MASTER");
    TableShape none;
    master->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
    RecordBuffer buffer(*master);
    ASSERT_TRUE(Seek(*master, 3));
    master->InternalDelete();
    ASSERT_EQ(master->PostResult, 0) << master->PostMessage;
    master->CloseTable();
    auto dc = Open(*session, "DC");
    EXPECT_EQ(Rows(*dc), "20>2 21>2 40>4");
}
