// Aggregate nodes fed row by row as the grouping operator feeds them, and sub-query nodes
// over a test double of the query dataset.
#include "VODExpressionNodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::NativeErrorOf;
using testsupport::Raised;

// One cell of a group: an integer, a text, or null (of the column's type).
struct Cell {
    // At most one of the two is set; with both empty, as in N, the row carries a null of the
    // column's type.
    std::optional<std::int64_t> number;
    std::optional<std::string> text;
};
Cell I(std::int64_t v) { return {v, std::nullopt}; }
Cell S(const std::string& v) { return {std::nullopt, v}; }
const Cell N{};

// Runs one group through an aggregate whose argument is a column of `type`.
std::string Aggregate(TACRDataOperator op, bool distinct, TACRBaseFieldType type, const std::vector<Cell>& rows,
                      TACRAdvancedFieldType* declared = nullptr) {
    // The raw pointer is kept so the loop can change the value under the aggregate between rows,
    // as a table column changes from record to record.
    auto* column = new TACRExprNodeConst(true, false);
    // The column gets its type before any row arrives. A group without rows never enters the loop,
    // so this is what the declared type of an empty SUM or MAX is worked out from.
    column->Value.Clear(type);
    TACRExprNodeAggregated node(op, distinct, column);
    node.Init();
    for (const Cell& cell : rows) {
        // Clearing first leaves a null of the column's type. Without it a null cell would repeat
        // the previous row's value, and AVG over 1, null, 2 would add 1 twice.
        column->Value.Clear(type);
        if (cell.number) column->Value.SetDataAsSignedInt64(*cell.number);
        if (cell.text) column->Value.SetDataAsString(*cell.text);
        node.Accumulate(1);
    }
    if (declared) *declared = node.GetDataType();
    const TACRVariant& v = node.GetDataValue();
    // A null result is reported without its type, so the cases that expect "null" do not check
    // which type that null has.
    if (v.GetIsNull()) return "null";
    // The type number follows the value, so a sum of 3 held in 32 bits does not pass for a sum of
    // 3 held in 64 bits.
    return v.GetDataAsString() + ":" + std::to_string(static_cast<int>(v.GetDataType()));
}

TEST(ExpressionAggregates, GroupsGiveTheirSumsAveragesExtremesAndCounts) {
    // The suffixes are built from the enumeration itself, so the expected texts follow it if its
    // numbering changes.
    const std::string i64 = ":" + std::to_string(bftSignedInt64);
    const std::string i32 = ":" + std::to_string(bftSignedInt32);
    const std::string dbl = ":" + std::to_string(bftDouble);
    struct Case {
        const char* what;
        TACRDataOperator op;
        bool distinct;
        TACRBaseFieldType type;
        std::vector<Cell> rows;
        std::string want;
    };
    // Nulls and missing rows are different inputs: SUM over two nulls is 0, over no rows it is
    // null, while AVG and MAX over nulls alone are null and COUNT is 0. A null does not count in
    // the AVG divisor either: 1, null, 2 gives 3 / 2 = 1.5.
    const Case cases[] = {
        {"SUM of nulls", doSUM, false, bftSignedInt32, {N, N}, "0" + i64},
        {"SUM of nothing", doSUM, false, bftSignedInt32, {}, "null"},
        {"SUM 1 2 null", doSUM, false, bftSignedInt32, {I(1), I(2), N}, "3" + i64},
        {"SUM null first", doSUM, false, bftSignedInt32, {N, I(4)}, "4" + i64},
        // Integers are summed in 64 bits: no 32-bit wrap.
        {"SUM past int32", doSUM, false, bftSignedInt32, {I(2147483647), I(1), I(2147483647)}, "4294967295" + i64},
        {"SUM(DISTINCT) 1 1 2", doSUM, true, bftSignedInt32, {I(1), I(1), I(2)}, "3" + i64},
        {"SUM unsigned past 32 bits", doSUM, false, bftUnsignedInt32, {I(4294967295), N, I(1)}, "4294967296" + i64},
        {"SUM small negatives", doSUM, false, bftSignedInt8, {I(-100), I(-100), N, I(-100)}, "-300" + i64},
        // Past 64 bits the sum wraps, the same with and without DISTINCT.
        {"SUM past int64", doSUM, false, bftSignedInt64, {I(9223372036854775807), I(1)}, "-9223372036854775808" + i64},
        {"SUM(DISTINCT) past int64", doSUM, true, bftSignedInt64, {I(9223372036854775807), I(1)},
         "-9223372036854775808" + i64},
        {"AVG 1 2", doAVG, false, bftSignedInt32, {I(1), I(2)}, "1.5" + dbl},
        {"AVG(DISTINCT) 1 1 2", doAVG, true, bftSignedInt32, {I(1), I(1), I(2)}, "1.5" + dbl},
        {"AVG 1 null 2", doAVG, false, bftSignedInt32, {I(1), N, I(2)}, "1.5" + dbl},
        {"AVG of nulls", doAVG, false, bftSignedInt32, {N, N}, "null"},
        {"COUNT of nulls", doCOUNT, false, bftSignedInt32, {N, N}, "0" + i32},
        {"COUNT 1 null 1 2", doCOUNT, false, bftSignedInt32, {I(1), N, I(1), I(2)}, "3" + i32},
        {"COUNT(DISTINCT) 1 1 2", doCOUNT, true, bftSignedInt32, {I(1), I(1), I(2)}, "2" + i32},
        {"COUNT(DISTINCT) keeps case", doCOUNT, true, bftVarchar, {S("a"), S("A"), S("a")}, "2" + i32},
        {"MIN b A c", doMIN, false, bftVarchar, {S("b"), S("A"), S("c")}, "A:" + std::to_string(bftVarchar)},
        {"MAX b A c", doMAX, false, bftVarchar, {S("b"), S("A"), S("c")}, "c:" + std::to_string(bftVarchar)},
        {"MIN null 5 3", doMIN, false, bftSignedInt32, {N, I(5), N, I(3)}, "3" + i32},
        {"MAX of nulls", doMAX, false, bftSignedInt32, {N, N}, "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(Aggregate(c.op, c.distinct, c.type, c.rows), c.want) << c.what;

    // The declared type follows from the operator and the argument's type, and four of these five
    // calls feed no rows at all. SUM widens a 32-bit integer to a large one but keeps a double,
    // AVG is a double even over 16-bit integers, MAX keeps the argument's type, and COUNT is an
    // integer even over text.
    TACRAdvancedFieldType declared = aftUnknown;
    Aggregate(doSUM, false, bftSignedInt32, {I(1)}, &declared);
    EXPECT_EQ(declared, aftLargeint);
    Aggregate(doSUM, false, bftDouble, {}, &declared);
    EXPECT_EQ(declared, aftDouble);
    Aggregate(doAVG, false, bftSignedInt16, {}, &declared);
    EXPECT_EQ(declared, aftDouble);
    Aggregate(doMAX, false, bftVarchar, {}, &declared);
    EXPECT_EQ(declared, aftString);
    Aggregate(doCOUNT, false, bftVarchar, {}, &declared);
    EXPECT_EQ(declared, aftInteger);
}

TEST(ExpressionAggregates, CountAllCountsRowsAndGroupsStartAfresh) {
    // COUNT(*) has no argument node, so Accumulate's number is all it adds up: 1 + 5 = 6.
    TACRExprNodeAggregated all(doCOUNTALL);
    EXPECT_TRUE(all.IsAggregated());
    EXPECT_TRUE(all.IsCountAll());
    all.Init();
    all.Accumulate(1);
    all.Accumulate(5);  // a lone COUNT(*) is fed the whole record count at once
    EXPECT_EQ(all.GetDataValue().GetDataAsSignedInt32(), 6);
    // Init starts the next group. Read before any row is fed, the count is 0, not null.
    all.Init();
    EXPECT_EQ(all.GetDataValue().GetDataAsSignedInt32(), 0);

    // An AVG read twice gives the same value; a new group forgets the old one, DISTINCT too.
    auto* column = new TACRExprNodeConst(true, false);
    // The aggregate sits under a multiplication to show that Init and Accumulate, called on the
    // root, reach it. The product itself is never read; the raw pointer gives access to the
    // average while the tree holds the nodes.
    auto* avg = new TACRExprNodeAggregated(doAVG, true, column);
    std::unique_ptr<TACRExprNode> tree(new TACRExprNodeArithmetic(doMUL, avg, new TACRExprNodeConst(true, false), true, false));
    EXPECT_TRUE(tree->IsAggregated());
    EXPECT_FALSE(tree->IsCountAll());
    // Group 0 feeds 3, 3, 4 and averages the distinct 3 and 4 to 3.5; group 1 feeds 4, 4, 5 and
    // must give 4.5. If the set of seen values outlived Init, the 4 of the second group would be
    // dropped as a duplicate.
    for (int group = 0; group < 2; ++group) {
        tree->Init();
        for (int v : {3, 3, 4}) {
            column->Value.Clear(bftSignedInt32);
            column->Value.SetDataAsSignedInt32(v + group);
            tree->Accumulate(1);
        }
        EXPECT_DOUBLE_EQ(avg->GetDataValue().GetDataAsDouble(), 3.5 + group) << group;
        // The second read catches an average that divides its running sum in place: 7 / 2 = 3.5
        // would become 1.75 here.
        EXPECT_DOUBLE_EQ(avg->GetDataValue().GetDataAsDouble(), 3.5 + group) << group;
    }
}

// Unsuitable arguments and operators are refused when the first row is accumulated, not at
// construction or in Init. The exception is DISTINCT without an argument, which Init itself
// refuses. The Init calls that must succeed stand outside the error helpers, so an early error is
// not mistaken for the expected one.
TEST(ExpressionAggregates, RefusesWhatCannotBeAggregated) {
    auto text = [] {
        auto* n = new TACRExprNodeConst(true, false);
        n->Value.SetDataAsString("x");
        return n;
    };
    TACRExprNodeAggregated sum(doSUM, false, text());
    sum.Init();
    const auto [code, message] = Raised([&] { sum.Accumulate(1); });
    EXPECT_EQ(code, 30132);
    EXPECT_NE(message.find("Not numeric argument in numeric operator 'SUM'"), std::string::npos);
    TACRExprNodeAggregated avg(doAVG, false, text());
    avg.Init();
    EXPECT_EQ(NativeErrorOf([&] { avg.Accumulate(1); }), 30133);
    TACRExprNodeAggregated distinctWithout(doCOUNT);
    // This constructor call passes no argument and no distinct flag, so the flag is set directly
    // to reach the state that Init must reject.
    distinctWithout.IsDistinct = true;
    EXPECT_EQ(NativeErrorOf([&] { distinctWithout.Init(); }), 11338);
    TACRExprNodeAggregated odd(doLIKE);
    odd.Init();
    EXPECT_EQ(NativeErrorOf([&] { odd.Accumulate(1); }), 30134);
}

// ---- Sub-queries ----

// A query whose rows are integers of one column "Alt" (or null); records the calls made.
class TFakeQuery : public TACRSubQuery {
public:
    // Two parameters are declared so that a test can supply "Dep" from the outer query and see
    // what happens to "Other", which has no outer counterpart. The log is borrowed and must
    // outlive the query, because the destructor still writes to it.
    TFakeQuery(std::vector<std::optional<std::int32_t>> rows, std::vector<std::string>* log) : rows_(std::move(rows)), log_(log) {
        params_.AddParam("Dep");
        params_.AddParam("Other");
    }
    ~TFakeQuery() override { log_->push_back("freed"); }
    vcl::TParams& GetParams() override { return params_; }
    void Open() override {
        // The call is logged before the failure is thrown, so a failed open still shows in the
        // log.
        log_->push_back("open");
        if (failOpen) throw EACRException(10001, "open failed");
    }
    void Close() override { log_->push_back("close"); }
    std::int64_t GetRecordCount() override { return static_cast<std::int64_t>(rows_.size()); }
    // There is no cursor: this tells whether the query has rows at all, and the value getter reads
    // the first row each time.
    bool Eof() override { return rows_.empty(); }
    TACRAdvancedFieldType GetFirstFieldType() override { return aftSmallint; }
    std::int32_t GetFirstFieldSize() override { return 0; }
    std::string GetFirstFieldName() override { return "Alt"; }
    void GetFirstFieldValue(TACRVariant& value) override {
        value.Clear(bftSignedInt16);
        // The value is narrowed to 16 bits to match the declared Smallint column, so test rows
        // must fit that range. On an empty query, at() throws rather than reading past the end.
        if (rows_.at(0)) value.SetDataAsSignedInt16(static_cast<std::int16_t>(*rows_[0]));
    }
    bool Locate(const std::string& field, const vcl::Variant& value) override {
        log_->push_back("locate " + field);
        for (const auto& row : rows_) {
            // A null looks for a null row and a number for an equal one. The IN test with a null
            // operand depends on this.
            if (value.IsNull() ? !row : (row && *row == value.AsInteger())) return true;
        }
        return false;
    }
    bool failOpen = false;

private:
    std::vector<std::optional<std::int32_t>> rows_;
    std::vector<std::string>* log_;
    vcl::TParams params_;
};

class TQueryServices : public TACRExpressionServices {
public:
    std::unique_ptr<TACRSubQuery> CreateSubQuery(const std::string& sql, bool, const std::string& database,
                                                 const std::string&) override {
        log.push_back("prepare " + database + ": " + sql);
        // The query takes a copy of the rows, so changing them afterwards affects just the queries
        // created later.
        auto query = std::make_unique<TFakeQuery>(rows, &log);
        query->failOpen = failOpen;
        // This pointer does not own the query and dangles once the expression node has freed it.
        // Tests may use it just between constructing the node and evaluating it.
        lastQuery = query.get();
        return query;
    }
    std::unique_ptr<TACRAutoincTable> OpenAutoincTable(const std::string&, const std::string&, const std::string&,
                                                       bool) override {
        return nullptr;
    }
    std::vector<std::optional<std::int32_t>> rows;
    bool failOpen = false;
    std::vector<std::string> log;
    TFakeQuery* lastQuery = nullptr;
};

// Resets the globally registered services on leaving the test, also when a failed ASSERT returns
// early, so that no later test reaches a destroyed object.
struct ServicesScope {
    explicit ServicesScope(TACRExpressionServices* s) { SetExpressionServices(s); }
    ~ServicesScope() { SetExpressionServices(nullptr); }
};

TACRExprNode* IntConst(std::optional<std::int32_t> v) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftSignedInt32);
    if (v) n->Value.SetDataAsSignedInt32(*v);
    return n;
}

TEST(ExpressionSubQueries, AScalarSubQueryRunsOnceAndHasTheTypeOfItsColumn) {
    TQueryServices services;
    ServicesScope scope(&services);
    services.rows = {4500};
    vcl::TParams outer;
    // The outer name is in capitals while the query declares "Dep": the value must be found
    // without regard to case. It has already been copied when the constructor returns, since it is
    // checked before any evaluation.
    outer.AddParam("DEP")->SetAsString("EDDF");
    TACRExprNodeSubQuery node("SELECT Alt FROM Fixes WHERE Ident = :Dep", &outer, false, "orvale", "s1", false, nullptr);
    EXPECT_EQ(services.lastQuery->GetParams().FindParam("Dep")->AsString(), "EDDF");
    EXPECT_TRUE(services.lastQuery->GetParams().FindParam("Other")->IsNull());
    // The type is asked for before the first evaluation, which frees the query; from then on the
    // node has no query to ask.
    EXPECT_EQ(node.GetDataType(), aftSmallint);
    EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt32(), 4500);
    // The second read must come from the kept value. The log below proves it with its single
    // "open".
    EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt32(), 4500);
    EXPECT_EQ(node.Query, nullptr);
    EXPECT_EQ(services.log, (std::vector<std::string>{"prepare orvale: SELECT Alt FROM Fixes WHERE Ident = :Dep", "open",
                                                      "close", "freed"}));
}

TEST(ExpressionSubQueries, AScalarSubQueryNeedsExactlyOneRow) {
    TQueryServices services;
    ServicesScope scope(&services);
    for (const auto& [rows, code, text] :
         {std::tuple{std::vector<std::optional<std::int32_t>>{}, 10848, "Subquery returns no rows"},
          std::tuple{std::vector<std::optional<std::int32_t>>{1, 2}, 10849, "Subquery returns multiple rows"}}) {
        services.rows = rows;
        services.log.clear();
        // Construction succeeds whatever the row count; the error comes from the evaluation.
        TACRExprNodeSubQuery node("SELECT x FROM t", nullptr, false, "", "", false, nullptr);
        const auto [got, message] = Raised([&] { node.GetDataValue(); });
        EXPECT_EQ(got, code);
        EXPECT_NE(message.find(text), std::string::npos);
        EXPECT_EQ(node.Query, nullptr) << "the failing query is freed";
        EXPECT_EQ(services.log.back(), "freed");
    }
    // The rows are still the two of the last loop pass, yet the error is the one from opening,
    // which comes before the row count is judged.
    services.failOpen = true;
    TACRExprNodeSubQuery failing("SELECT x FROM t", nullptr, false, "", "", false, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { failing.GetDataValue(); }), 10001);
    EXPECT_EQ(failing.Query, nullptr);
    // Without registered services, the constructor itself fails, as it has nobody to create the
    // query.
    SetExpressionServices(nullptr);
    EXPECT_EQ(NativeErrorOf([] { TACRExprNodeSubQuery none("SELECT 1", nullptr, false, "", "", false, nullptr); }), 11300);
}

TEST(ExpressionSubQueries, InIsNeverNullAndSearchesAtEachEvaluation) {
    TQueryServices services;
    ServicesScope scope(&services);
    services.rows = {1, 5, std::nullopt};
    struct Case {
        std::optional<std::int32_t> tested;
        bool isNot;
        const char* want;
    };
    // The answer is plain true or false even with a null among the rows. 7 IN (1, 5, null) is
    // false and its NOT is true, where standard SQL gives unknown for both, and a null operand
    // counts as found because a null row exists.
    const Case cases[] = {{5, false, "true"}, {7, false, "false"}, {7, true, "true"}, {std::nullopt, false, "true"}};
    for (const Case& c : cases) {
        TACRExprNodeSubQueryIN node("SELECT y FROM t", nullptr, false, "", "", c.isNot, IntConst(c.tested));
        const TACRVariant& v = node.GetDataValue();
        ASSERT_FALSE(v.GetIsNull());
        EXPECT_EQ(v.GetDataAsBoolean() != 0 ? "true" : "false", std::string(c.want));
        EXPECT_EQ(node.GetDataType(), aftBoolean);
    }
    services.rows = {1, 2};
    services.log.clear();
    TACRExprNodeSubQueryIN node("SELECT y FROM t", nullptr, false, "", "", false, IntConst(5));
    EXPECT_EQ(node.GetDataValue().GetDataAsBoolean(), 0);
    // The operand changes from 5 to 2 between evaluations, and the answer must change with it over
    // the rows 1 and 2, so the result cannot be cached as the scalar node does.
    static_cast<TACRExprNodeConst*>(node.LeftOperand)->Value.SetDataAsSignedInt32(2);
    EXPECT_NE(node.GetDataValue().GetDataAsBoolean(), 0);
    // One "open" and two searches: the query stays open between evaluations, and neither "close"
    // nor "freed" appears while the node lives.
    EXPECT_EQ(services.log, (std::vector<std::string>{"prepare : SELECT y FROM t", "open", "locate Alt", "locate Alt"}));
    // A missing left operand is accepted by the constructor and refused at evaluation.
    TACRExprNodeSubQueryIN without("SELECT y FROM t", nullptr, false, "", "", false, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { without.GetDataValue(); }), 10850);
}

TEST(ExpressionSubQueries, ExistsRunsOnce) {
    TQueryServices services;
    ServicesScope scope(&services);
    for (const auto& [rows, isNot, want] : {std::tuple{std::vector<std::optional<std::int32_t>>{}, true, true},
                                            std::tuple{std::vector<std::optional<std::int32_t>>{}, false, false},
                                            std::tuple{std::vector<std::optional<std::int32_t>>{3}, false, true},
                                            std::tuple{std::vector<std::optional<std::int32_t>>{3}, true, false}}) {
        services.rows = rows;
        TACRExprNodeSubQueryExists node("SELECT * FROM t", nullptr, false, "", "", isNot, nullptr);
        EXPECT_EQ(node.GetDataValue().GetDataAsBoolean() != 0, want);
        // The query is already gone after the first answer, so the repeated read below has to
        // return the kept result, with NOT applied once and not again.
        EXPECT_EQ(node.Query, nullptr);
        EXPECT_EQ(node.GetDataValue().GetDataAsBoolean() != 0, want);
    }
}

}  // namespace
