// Result rows copied by the query operators keep every value as the table holds it: each
// field type, NULLs, text widths, BLOBs with zero bytes, through ORDER BY, joins (with the
// NULL row of an outer join and the renamed duplicate columns), projections that reorder or
// drop columns, DISTINCT, GROUP BY and a re-executed statement with parameters. The
// reference is the table itself, read through a table component without any query operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "VODMainTable.h"

namespace {

using querytest::Strings;

// One row of ALLT as the test writes it; an empty optional text stands for NULL.
struct AllRow {
    int Id;
    bool Null;  // every field but ID is NULL
    int I;
    double F;
    double C;
    double D;
    double T;
    double DT;
    std::string V;
    std::u16string W;
    std::string M;
    std::string B;
    bool L;
};

const char* const kColumns[] = {"ID", "I", "F", "C", "D", "T", "DT", "V", "W", "M", "B", "L", "N"};

class SQLRowCopyTest : public querytest::QueryTest {
protected:
    void SetUp() override {
        QueryTest::SetUp();
        localtest::TableShape all;
        all.Field("ID", aftInteger)
            .Field("I", aftInteger)
            .Field("F", aftDouble)
            .Field("C", aftCurrency)
            .Field("D", aftDate)
            .Field("T", aftTime)
            .Field("DT", aftDateTime)
            .Field("V", aftString, 12)
            .Field("W", aftWideString, 12)
            .Field("M", aftMemo)
            .Field("B", aftBlob)
            .Field("L", aftBoolean)
            .Field("N", aftAutoInc);
        all.Index("PK_ALLT", {"ID"}, true, true);
        dstest::CreateTable(Session(), "ALLT", all);

        const std::string longMemo(5000, 'm');
        const std::vector<AllRow> rows = {
            {1, false, -7, 2.5, 12.3456, 45000, 0.75, 45000.5, "alpha", u"w\u00fcrde", "memo one", std::string("a\0b", 3),
             true},
            {2, true, 0, 0, 0, 0, 0, 0, "", u"", "", "", false},
            {3, false, 2147483647, -1e-300, -0.0001, 2, 0.000011574, 1.25, "x", u"\u20ac", longMemo,
             std::string(300, '\0') + "z", false},
            {4, false, 0, 1e300, 922337203685477.0, 73050, 0.999988, 73050.999988, "twelve chars",
             u"wide twelve!", "m", "\xff", true},
            // The same values as row 1 under another key, for DISTINCT.
            {5, false, -7, 2.5, 12.3456, 45000, 0.75, 45000.5, "alpha", u"w\u00fcrde", "memo one",
             std::string("a\0b", 3), true},
        };
        TACRTable table(nullptr);
        table.SetDatabaseName("QDB");
        table.SetTableName("ALLT");
        table.Open();
        for (const AllRow& r : rows) {
            table.Append();
            table.FieldByName("ID")->SetAsInteger(r.Id);
            if (!r.Null) {
                table.FieldByName("I")->SetAsInteger(r.I);
                table.FieldByName("F")->SetAsFloat(r.F);
                table.FieldByName("C")->SetAsFloat(r.C);
                table.FieldByName("D")->SetAsDateTime(r.D);
                table.FieldByName("T")->SetAsDateTime(r.T);
                table.FieldByName("DT")->SetAsDateTime(r.DT);
                table.FieldByName("V")->SetAsString(r.V);
                table.FieldByName("W")->SetAsWideString(r.W);
                table.FieldByName("M")->SetAsString(r.M);
                table.FieldByName("B")->SetAsString(r.B);
                table.FieldByName("L")->SetAsBoolean(r.L);
            }
            table.Post();
        }
        reference = Cells(table);
        table.Close();
        ASSERT_EQ(reference.size(), rows.size());
    }

    using Table = std::vector<Strings>;

    // Every row of an open dataset, one text per field ("<null>" for NULL).
    static Table Cells(vcl::TDataSet& DataSet) {
        Table rows;
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
            Strings row;
            for (int i = 0; i < DataSet.FieldCount(); ++i) {
                vcl::TField* field = DataSet.Fields()[i];
                row.push_back(field->IsNull() ? std::string("<null>") : field->AsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

    Table Query(const std::string& Sql, std::string* Names = nullptr) {
        TACRQuery* query = NewQuery(Sql);
        query->Open();
        if (Names) *Names = FieldNames(*query);
        Table rows = Cells(*query);
        query->Close();
        return rows;
    }

    // Reference row `id` (1-based key) narrowed to the named columns.
    Strings Pick(int Id, const std::vector<std::string>& Columns) const {
        Strings out;
        for (const std::string& c : Columns) {
            const auto at = std::find(std::begin(kColumns), std::end(kColumns), c) - std::begin(kColumns);
            out.push_back(reference[static_cast<std::size_t>(Id - 1)][static_cast<std::size_t>(at)]);
        }
        return out;
    }
    static std::vector<std::string> AllColumns() { return {std::begin(kColumns), std::end(kColumns)}; }

    Table reference;
};

Strings Nulls(std::size_t n) { return Strings(n, "<null>"); }

Strings Concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SQLRowCopyTest, ReferenceHoldsEveryTypeAndNull) {
    // The fixture itself: each type stored something, and row 2 is NULL but for its key.
    for (std::size_t c = 1; c < std::size(kColumns) - 1; ++c) {
        EXPECT_NE(reference[0][c], "<null>") << kColumns[c];
        EXPECT_EQ(reference[1][c], "<null>") << kColumns[c];
    }
    EXPECT_EQ(reference[2][9], std::string(5000, 'm'));
    EXPECT_EQ(reference[0][10], std::string("a\0b", 3));
    EXPECT_EQ(reference[3][7], "twelve chars");
}

TEST_F(SQLRowCopyTest, OrderedAndProjectedRowsKeepEveryValue) {
    struct Case {
        std::string Sql;
        std::vector<std::string> Columns;
        std::vector<int> Ids;
    };
    const std::vector<std::string> all = AllColumns();
    const std::vector<Case> cases = {
        {"SELECT * FROM ALLT ORDER BY ID DESC", all, {5, 4, 3, 2, 1}},
        {"SELECT * FROM ALLT WHERE ID > 1 ORDER BY ID", all, {2, 3, 4, 5}},
        // Reordered columns, the order column left out of the result.
        {"SELECT B, W, V, M, L, C, DT, T, D, F, I, N FROM ALLT ORDER BY ID DESC",
         {"B", "W", "V", "M", "L", "C", "DT", "T", "D", "F", "I", "N"},
         {5, 4, 3, 2, 1}},
        // The same column twice and an alias.
        {"SELECT V, V AS V2, I FROM ALLT ORDER BY I DESC, ID", {"V", "V", "I"}, {3, 4, 1, 5, 2}},
        {"SELECT ID, F FROM ALLT ORDER BY F", {"ID", "F"}, {2, 3, 1, 5, 4}},
        {"SELECT TOP 2 ID, W, M FROM ALLT ORDER BY ID DESC", {"ID", "W", "M"}, {5, 4}},
    };
    for (const Case& c : cases) {
        Table expected;
        for (int id : c.Ids) expected.push_back(Pick(id, c.Columns));
        EXPECT_EQ(Query(c.Sql), expected) << c.Sql;
    }
}

TEST_F(SQLRowCopyTest, JoinedRowsKeepEveryValueAndRenameDuplicateColumns) {
    const std::vector<std::string> all = AllColumns();
    std::string names;
    Table expected;
    for (int id = 1; id <= 5; ++id) expected.push_back(Concat(Pick(id, all), Pick(id, all)));
    EXPECT_EQ(Query("SELECT a.*, b.* FROM ALLT a INNER JOIN ALLT b ON a.ID = b.ID ORDER BY a.ID", &names), expected);
    EXPECT_EQ(names, "ID,I,F,C,D,T,DT,V,W,M,B,L,N,ID_1,I_1,F_1,C_1,D_1,T_1,DT_1,V_1,W_1,M_1,B_1,L_1,N_1");

    // Joined on a text column: the NULL row meets nothing, rows 1 and 5 meet each other.
    expected.clear();
    for (int id : {1, 3, 4, 5})
        for (int other : {1, 3, 4, 5})
            if (Pick(id, {"V"}) == Pick(other, {"V"}))
                expected.push_back(Concat(Pick(id, {"ID", "W", "B"}), Pick(other, {"ID", "M", "L"})));
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(Query("SELECT a.ID, a.W, a.B, b.ID, b.M, b.L FROM ALLT a INNER JOIN ALLT b ON a.V = b.V "
                    "ORDER BY a.ID, b.ID"),
              expected);

    // An outer join pads the rows without a partner with NULLs of every type.
    expected.clear();
    for (int n = 1; n <= 7; ++n)
        expected.push_back(Concat({std::to_string(n)}, n <= 5 ? Pick(n, all) : Nulls(all.size())));
    EXPECT_EQ(Query("SELECT n.N AS K, a.* FROM NUMS n LEFT JOIN ALLT a ON n.N = a.ID WHERE n.N <= 7 ORDER BY n.N"),
              expected);
}

TEST_F(SQLRowCopyTest, DistinctDropsOnlyEqualRows) {
    const std::vector<std::string> columns = {"I", "F", "C", "D", "T", "DT", "V", "W", "L"};
    std::set<Strings> expected;
    for (int id = 1; id <= 5; ++id) expected.insert(Pick(id, columns));
    ASSERT_EQ(expected.size(), 4u);
    const Table rows = Query("SELECT DISTINCT I, F, C, D, T, DT, V, W, L FROM ALLT");
    EXPECT_EQ(std::set<Strings>(rows.begin(), rows.end()), expected);
    EXPECT_EQ(rows.size(), expected.size());
}

TEST_F(SQLRowCopyTest, GroupsFormOnEqualKeysOfEachType) {
    for (const char* column : {"I", "C", "DT", "V", "W", "L"}) {
        std::map<std::string, int> counts;
        for (int id = 1; id <= 5; ++id) ++counts[Pick(id, {column})[0]];
        std::set<Strings> expected;
        for (const auto& [key, count] : counts) expected.insert({key, std::to_string(count)});
        const std::string sql = std::string("SELECT ") + column + ", COUNT(*) FROM ALLT GROUP BY " + column;
        const Table rows = Query(sql);
        EXPECT_EQ(std::set<Strings>(rows.begin(), rows.end()), expected) << sql;
        EXPECT_EQ(rows.size(), expected.size()) << sql;
    }
}

TEST_F(SQLRowCopyTest, ReexecutedStatementReadsItsNewRows) {
    TACRQuery* query = NewQuery("SELECT W, V, ID FROM ALLT WHERE ID >= :Low ORDER BY ID DESC");
    for (int low : {4, 2, 5}) {
        query->ParamByName("Low")->SetAsInteger(low);
        query->Open();
        Table expected;
        for (int id = 5; id >= low; --id) expected.push_back(Pick(id, {"W", "V", "ID"}));
        EXPECT_EQ(Cells(*query), expected) << "Low = " << low;
        query->Close();
    }
}

}  // namespace
