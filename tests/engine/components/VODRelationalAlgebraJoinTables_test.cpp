// The join operator over real table components of the in-memory database: lookups through
// the table data layer's filter search (by index where one fits, by a scan of the table
// where none does), and the record IDs of a full outer join's second phase. The tables and
// the expected rows are SQLite's, from tests/engine/sql/ref/make_join_reference.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReferenceFile.h"
#include "TableTestSupport.h"
#include "VODLexer.h"
#include "VODRelationalAlgebraJoin.h"
#include "VODMainSQLDatasets.h"

namespace {

using Strings = std::vector<std::string>;

using TReference = testsupport::TReferenceFile;

// The reference file with null cells as "<null>", as tabletest writes them.
TReference ReadReference() {
    TReference r = testsupport::ReadReferenceFile(std::string(TEST_SOURCE_DIR) + "/../sql/ref/join_reference.txt");
    for (auto& [table, rows] : r.Tables)
        for (auto& row : rows)
            for (auto& cell : row)
                if (cell == "NULL") cell = "<null>";
    return r;
}

Strings Sorted(Strings rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// JT(ID, NAME, QTY) without index; JU(TID, NAME, ID) with one index on TID and one on NAME,
// so that a lookup on both columns finds two index conditions in its filter.
class JoinTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine datasets register the SQL services when made; these tests may make none first.
        VODInstallSQLServices();
        reference = ReadReference();
        ASSERT_FALSE(reference.Cases.empty()) << "the reference file is missing";
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        localtest::TableShape t;
        t.Field("ID", aftInteger).Field("NAME", aftString, 10).Field("QTY", aftInteger);
        tabletest::CreateTable(memory, "JT", t);
        tabletest::AppendRows(memory, "JT", reference.Tables["T"]);
        localtest::TableShape u;
        u.Field("TID", aftInteger).Field("NAME", aftString, 10).Field("ID", aftInteger);
        u.Index("BY_TID", {"TID"}).Index("BY_NAME", {"NAME"});
        tabletest::CreateTable(memory, "JU", u);
        tabletest::AppendRows(memory, "JU", reference.Tables["U"]);
    }
    void TearDown() override {
        tabletest::DropTable(memory, "JT");
        tabletest::DropTable(memory, "JU");
    }

    static std::unique_ptr<TACRAOTable> Scan(const std::string& table, const std::string& alias) {
        return std::make_unique<TACRAOTable>("MEMORY", "", table, alias, "", nullptr, true, false);
    }
    static TACRFields Fields(const Strings& qualified) {
        TACRFields fields;
        for (const std::string& q : qualified) {
            TACRSelectListItem item;
            item.TableName = q.substr(0, q.find('.'));
            item.ColumnName = q.substr(q.find('.') + 1);
            fields.Append(item);
        }
        return fields;
    }
    static std::unique_ptr<TACRSQLExpression> Condition(const std::string& text) {
        TACRLexer lexer(text, nullptr);
        lexer.GetNextCommand();
        auto e = std::make_unique<TACRSQLExpression>();
        e->ParseForBooleanExpression(&lexer);
        e->Lexer = nullptr;
        return e;
    }
    // The materialised result, "a|b|c|d" per row.
    static Strings Rows(TACRAO& op) {
        Strings rows;
        TACRVariant v;
        for (op.First(); !op.GetEof(); op.Next()) {
            std::string row;
            for (std::int32_t i = 0; i < op.SelectedFieldCount; ++i) {
                op.GetFieldValue(v, op.ResultFieldNos[i], false, true);
                row += (i ? "|" : "") + (v.GetIsNull() ? std::string("NULL") : v.GetDataAsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

    Strings Join(TACRJoinType type, const Strings& left, const Strings& right, const std::string& on = "") {
        TACRFields l = Fields(left), r = Fields(right);
        TACRAOJoin join(Scan("JT", "T"), Scan("JU", "U"), type, false, &l, &r);
        if (!on.empty()) join.ApplyJoinCondition(*Condition(on));
        TACRFields items = Fields({"T.ID", "T.NAME", "U.NAME", "U.ID"});
        join.SetResultFields(items, items.Count() - 1, false);
        join.LockTable();
        join.Execute(true);
        join.UnlockTable();
        scanLeft = join.ScanLeft;
        return Rows(join);
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases;
    TReference reference;
    TACRLocalSession memory;
    bool scanLeft = false;
};

TEST_F(JoinTablesTest, JoinsThroughTheTableComponentsGiveSQLitesRows) {
    struct Case {
        const char* name;
        TACRJoinType type;
        Strings left, right;
        std::string on;
        bool scanLeft;
    };
    const std::vector<Case> cases = {
        {"inner", ajtInner, {"T.ID"}, {"U.TID"}, "", true},  // JU has the index: JT is scanned
        {"left", ajtLeftOuter, {"T.ID"}, {"U.TID"}, "", true},
        {"right", ajtRightOuter, {"T.ID"}, {"U.TID"}, "", false},  // JT looked up without an index
        {"full", ajtFullOuter, {"T.ID"}, {"U.TID"}, "", true},
        {"on_inner", ajtLeftOuter, {"T.ID"}, {"U.TID"}, "U.NAME = 'uno'", true},
        {"two_columns", ajtInner, {"T.ID", "T.NAME"}, {"U.TID", "U.NAME"}, "", true},
        {"by_name", ajtInner, {"T.NAME"}, {"U.NAME"}, "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(Join(c.type, c.left, c.right, c.on)), Sorted(reference.Cases.at(c.name))) << c.name;
        EXPECT_EQ(scanLeft, c.scanLeft) << c.name;
    }
}

}  // namespace
