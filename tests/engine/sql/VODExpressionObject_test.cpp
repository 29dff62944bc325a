// The expression object: dataset filters (one condition and nothing after it, partial
// compare, constants compared in the column's type), Locate, evaluation rules, impossible
// conditions, and the comparisons handed to an index scan and given back.
#include "VODExpressionObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestFakes.h"
#include "TestSupport.h"
#include "VODConstraints.h"
#include "VODCursor.h"
#include "VODLexer.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"

namespace {

using testsupport::Raised;

// A cursor over record buffers laid out by real field definitions; only field reading is
// driven.
using testfakes::TBufferCursor;


// A table of three rows over fields Ident (String 8), Qty (Integer), one record buffer each.
struct Table {
    TBufferCursor cursor{{{"Ident", aftString, 8}, {"Qty", aftInteger, 0}}};
    std::vector<std::uint8_t*> rows;
    Table() {
        Add("abc", 9);
        Add("ABD", 10);
        // The -1 is only a marker for Add and is never stored. Every negative quantity leaves the
        // field null.
        Add("xyz", -1);  // null quantity
        Add("ab*", 11);
    }
    void Add(const std::string& ident, std::int32_t qty) {
        std::uint8_t* b = cursor.AllocateRecordBuffer();
        TACRVariant v;
        v.SetDataAsString(ident);
        cursor.SetFieldValue(v, 0, true, b);
        // The variant gets its type first, so that a skipped assignment stores an integer null and
        // not an untyped value.
        TACRVariant q(bftSignedInt32);
        if (qty >= 0) q.SetDataAsSignedInt32(qty);
        cursor.SetFieldValue(q, 1, true, b);
        rows.push_back(b);
    }
    ~Table() {
        // The cursor must let go of its current buffer before the loop frees them, since it may
        // still point at one of the rows.
        cursor.CurrentRecordBuffer = nullptr;
        for (auto& b : rows) cursor.FreeRecordBuffer(b);
    }
    // The idents of the rows `e` accepts.
    std::string Matches(TACRSQLExpression& e) {
        // Each row is tested by moving the expression to its buffer, not the cursor. A condition
        // that evaluates to null counts as a rejection, because GetResult turns it into false.
        std::string out;
        for (std::uint8_t* b : rows) {
            e.AssignCursorBuffer(b);
            if (e.GetResult()) out += (out.empty() ? "" : ",") + RowIdent(b);
        }
        return out;
    }
    // Leaves the cursor without a current buffer, so whatever needs one afterwards has to set it
    // again, as Filter does before it parses.
    std::string RowIdent(std::uint8_t* b) {
        cursor.CurrentRecordBuffer = b;
        TACRVariant v;
        cursor.GetFieldValue(v, 0, true, true);
        cursor.CurrentRecordBuffer = nullptr;
        return v.GetDataAsString();
    }
    // Every call uses a new expression, so no condition or buffer is carried over from one filter
    // text to the next.
    std::string Filter(const std::string& text, bool caseInsensitive = false, bool partial = false) {
        TACRSQLExpression e;
        cursor.CurrentRecordBuffer = rows[0];
        e.ParseForFilter(&cursor, text, caseInsensitive, partial);
        return Matches(e);
    }
};

TEST(ExpressionObject, FiltersSelectTheRowsTheirConditionAccepts) {
    Table t;
    // The quantities are 9, 10, null and 11. The bound itself is excluded, and the null row is
    // rejected by the comparison, not by a separate check.
    EXPECT_EQ(t.Filter("Qty > 9"), "ABD,ab*");
    EXPECT_EQ(t.Filter("Qty IS NULL"), "xyz");
    EXPECT_EQ(t.Filter("ident = 'abc' OR Qty = 11"), "abc,ab*");
    // The quoted 10 is converted to the column's type, so 9 < 10 holds. Compared as text, "9"
    // would come after "10" and the row would be lost. The next check puts the constant on the
    // left, where the same conversion must happen.
    EXPECT_EQ(t.Filter("Qty < '10'"), "abc");
    EXPECT_EQ(t.Filter("'10' > Qty"), "abc");
    // Only the first command counts.
    EXPECT_EQ(t.Filter("Qty = 9; Qty = 10"), "abc");
}

TEST(ExpressionObject, FilterCaseAndPartialCompare) {
    Table t;
    // With partial comparison on, a trailing star means "begins with": "ab" accepts abc and ab*,
    // and also ABD once case is ignored. With it off, the star is an ordinary character, and only
    // the row that really contains it matches.
    EXPECT_EQ(t.Filter("ident = 'ab*'", false, true), "abc,ab*");
    EXPECT_EQ(t.Filter("ident = 'ab*'", true, true), "abc,ABD,ab*");
    EXPECT_EQ(t.Filter("ident = 'ab*'", false, false), "ab*");
    EXPECT_EQ(t.Filter("ident = 'ABC'", true, false), "abc");
    EXPECT_EQ(t.Filter("ident = 'ABC'", false, false), "");
}

TEST(ExpressionObject, FilterTextsThatAreNotOneCondition) {
    Table t;
    // An empty text and a lone semicolon both hold no condition, and both must give the same error
    // instead of a filter that accepts every row.
    EXPECT_EQ(Raised([&] { t.Filter(""); }).first, 30119);
    EXPECT_EQ(Raised([&] { t.Filter(" ; "); }).first, 30119);
    const auto [code, message] = Raised([&] { t.Filter("Qty = 9 ident = 'x'"); });
    EXPECT_EQ(code, 30111);
    // Searching backwards from position 0 makes this a test of how the message begins. Columns
    // count from 1: "Qty = 9 " fills the first eight, so the extra token starts in column 9.
    EXPECT_EQ(message.rfind("Unexpected token 'ident' found at line 1, column 9", 0), 0u) << message;
    EXPECT_EQ(Raised([&] { t.Filter("Qty = 9)"); }).first, 30060);  // the lexer sees the stray ")"
    EXPECT_EQ(Raised([&] { t.Filter("Nope = 1"); }).first, 30115);
    // A text that is no number for a number column is refused, as an index range refuses it.
    EXPECT_NE(Raised([&] { t.Filter("Qty < 'x'"); }).first, 0);
}

TEST(ExpressionObject, LocateComparesEachKeyFieldWithItsValue) {
    Table t;
    TACRSQLExpression e;
    // The same expression object is used for all searches below. Each parse replaces the earlier
    // condition, otherwise the second search would still be limited to ABD.
    e.ParseForLocate(&t.cursor, "ident", vcl::Variant(std::string("ABD")), false, false);
    EXPECT_EQ(t.Matches(e), "ABD");
    // Names and values are paired by position. "ab" as a case-insensitive prefix accepts abc, ABD
    // and ab*, and the quantity 9 then leaves only abc.
    e.ParseForLocate(&t.cursor, "IDENT;qty", vcl::Variant::Array({vcl::Variant(std::string("ab")), vcl::Variant(9)}),
                     true, true);
    EXPECT_EQ(t.Matches(e), "abc");
    // A null key value finds the null field.
    e.ParseForLocate(&t.cursor, "Qty", vcl::Variant::Null(), false, false);
    EXPECT_EQ(t.Matches(e), "xyz");
    const auto [code, message] =
        Raised([&] { e.ParseForLocate(&t.cursor, "Name;City", vcl::Variant(std::string("x")), false, false); });
    // Neither name exists in the table, yet the error is about the counts. The counts are
    // therefore compared before the fields are looked up.
    EXPECT_EQ(code, 30112);
    EXPECT_EQ(message.rfind("Count of FieldNames (2) not equal counts of KeyValues (1)", 0), 0u);
}

TEST(ExpressionObject, FieldNamesAreCutTrimmedAndUpperCased) {
    std::vector<std::string> names;
    FillFieldNames(names, " a ;b;;c;");
    // An empty name between two separators is kept, so the positions still line up with the key
    // values. A separator at the very end does not add another name.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "", "C"}));
    // The list still holds four names from the call above, so this also shows that the function
    // clears it first.
    FillFieldNames(names, "");
    EXPECT_TRUE(names.empty());
}

TEST(ExpressionObject, ResultsOfNullAndEmptyExpressions) {
    TACRSQLExpression empty;
    // An expression without a tree cannot give a yes or no, so that is an error, while asking for
    // its value just returns a null pointer that callers have to check.
    EXPECT_EQ(Raised([&] { empty.GetResult(); }).first, 30110);
    EXPECT_EQ(empty.GetValue(false), nullptr);
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftLogical);
    // The expression takes over the node, so it must not be deleted here. Its logical null has no
    // value, yet GetResult has to answer, and the answer is false.
    TACRSQLExpression e(n);
    EXPECT_TRUE(e.IsNullConst());
    EXPECT_TRUE(e.GetValue(true)->GetIsNull());
    EXPECT_FALSE(e.GetResult());
    std::string table, field;
    // Names can be taken only from an expression that is a single field. The constant is refused
    // with an error, and the field further down answers even though it is bound to nothing.
    EXPECT_EQ(Raised([&] { e.GetFieldInfo(table, field); }).first, 30198);
    std::vector<TACRExprNode*> parameters;
    empty.ExtractAllParameterNodes(parameters);
    EXPECT_TRUE(parameters.empty());
    TACRSQLExpression f(new TACRExprNodeField(nullptr, "t", "x"));
    EXPECT_TRUE(f.IsField());
    f.GetFieldInfo(table, field);
    EXPECT_EQ(table + "." + field, "t.x");
}

TEST(ExpressionObject, TextsLongerThanTheFieldCannotBeEqual) {
    Table t;
    auto incompatible = [&](const std::string& text) {
        TACRSQLExpression e;
        t.cursor.CurrentRecordBuffer = t.rows[0];
        e.ParseForFilter(&t.cursor, text, false, false);
        return e.IsIncompatible();
    };
    // Ident holds 8 characters and this text has 9, so no row can equal it, which is known without
    // reading any. One such operand spoils a whole AND. The <> form can still be true, and a text
    // of exactly 8 characters fits.
    EXPECT_TRUE(incompatible("ident = '123456789'"));
    EXPECT_TRUE(incompatible("Qty = 1 AND ident = '123456789'"));
    EXPECT_FALSE(incompatible("ident <> '123456789'"));
    EXPECT_FALSE(incompatible("ident = '12345678'"));
}

// Indexes: 1 on Qty ascending, 2 on Qty descending, 3 on Ident case-insensitive.
struct Indexed : Table {
    TACRIndexDefs defs;
    Indexed() { }
    void AddIndex(std::int32_t id, const char* field, bool descending, bool caseInsensitive) {
        TACRIndexDef* d = defs.AddCreated();
        // This number comes back as IndexID in each extracted condition, which is how Extract
        // shows the index that was chosen.
        d->ObjectId = id;
        d->Name = "I" + std::to_string(id);
        // The column count has to be set before column 0 can be filled in.
        d->SetColumnCount(1);
        d->GetIndexColumn(0).FieldName = field;
        d->GetIndexColumn(0).Descending = descending;
        d->GetIndexColumn(0).CaseInsensitive = caseInsensitive;
    }
    // Extracts from a filter: "<kind>@<index>" per condition, and what the filter keeps.
    std::string Extract(const std::string& text, bool caseInsensitive = false) {
        TACRSQLExpression e;
        cursor.CurrentRecordBuffer = rows[0];
        e.ParseForFilter(&cursor, text, caseInsensitive, false);
        TACRScanSearchConditionArray conditions;
        // The array works on the expression through this pointer and takes comparisons out of its
        // tree, so the expression must stay alive until they are given back.
        conditions.AddExpression(&e);
        vcl::TList list;
        conditions.ExtractConditionsFromExpressions(&defs, list);
        std::string out;
        // Starts at 1, because entry 0 is not one of the extracted comparisons.
        for (std::int32_t i = 1; i < conditions.Count(); ++i) {
            const TACRScanSearchCondition& c = conditions[i];
            TACRVariant key;
            // A key is stored in the layout of a record, so the cursor can read it like a row.
            // Field 1 is Qty, so the printed key means something only for indexes on Qty.
            cursor.CurrentRecordBuffer = static_cast<std::uint8_t*>(c.KeyBuffer);
            cursor.GetFieldValue(key, 1, true, true);
            out += std::to_string(c.Condition) + "@" + std::to_string(c.IndexID) + "=" +
                   (key.GetIsNull() ? "null" : key.GetDataAsString()) + " ";
        }
        // The rest is evaluated while the extracted comparisons are still out of the tree. An
        // empty expression means that the index range alone answers the filter.
        out += e.IsEmpty() ? "| all" : "| rest " + Matches(e);
        // Has to come after the keys were printed and the rest was evaluated. The rows accepted
        // afterwards are kept in "whole", so a test can see that nothing was lost.
        conditions.ReturnConditionsToExpressions(list);
        // Given back, the expression is whole again.
        whole = Matches(e);
        return out;
    }
    std::string whole;
};

TEST(ExpressionObject, ComparisonsAnIndexServesAreExtractedAndGivenBack) {
    Indexed t;
    t.AddIndex(1, "QTY", false, false);
    // The number before the @ is the kind of range: 1 for =, 2 for < and 5 for >= in this test.
    // "10 > Qty" must be turned around to give the same kind as "Qty < 10".
    EXPECT_EQ(t.Extract("Qty < 10"), "2@1=10 | all");
    EXPECT_EQ(t.whole, "abc");
    EXPECT_EQ(t.Extract("10 > Qty"), "2@1=10 | all");
    // Only the quantity comparison leaves the tree. The rest is then tested against every row, so
    // it shows ab* alone, and so does the complete condition.
    EXPECT_EQ(t.Extract("Qty >= 10 AND ident = 'ab*'"), "5@1=10 | rest ab*");
    EXPECT_EQ(t.whole, "ab*");
    // The column's type decides the key, as the filter compares.
    EXPECT_EQ(t.Extract("Qty < '10'"), "2@1=10 | all");
    EXPECT_EQ(t.whole, "abc");
    // Never from an index: <>, LIKE, and a comparison with null (that no range satisfies).
    // (With strict nulls a null quantity is unequal to 10.)
    EXPECT_EQ(t.Extract("Qty <> 10"), "| rest abc,xyz,ab*");
    // "rest" with no row after it is not the same as "all": the comparison stays in the expression
    // and rejects every row.
    EXPECT_EQ(t.Extract("Qty = NULL"), "| rest ");
}

TEST(ExpressionObject, ADescendingColumnSwapsTheRangeKind) {
    Indexed t;
    t.AddIndex(2, "Qty", true, false);
    // In a descending index large values come first, so Qty > 5 is the front part of the index and
    // takes the kind that < has in an ascending one. <= becomes the kind of >= in the same way,
    // and equality has no direction to swap.
    EXPECT_EQ(t.Extract("Qty > 5"), "2@2=5 | all");
    EXPECT_EQ(t.Extract("Qty <= 5"), "5@2=5 | all");
    EXPECT_EQ(t.Extract("Qty = 5"), "1@2=5 | all");
}

TEST(ExpressionObject, StringColumnsUseIndexesOfTheirCaseMode) {
    Indexed t;
    t.AddIndex(3, "ident", false, true);
    // A case-insensitive index would also bring up ABC for a search that must tell case apart, so
    // the comparison stays in the filter.
    EXPECT_EQ(t.Extract("ident = 'abc'", false), "| rest abc");
    EXPECT_EQ(t.Extract("ident LIKE 'a%'", true), "| rest abc,ABD,ab*");
    // Only the start of the result is compared, because the key is printed from the Qty field,
    // which says nothing about a key on Ident.
    const std::string ci = t.Extract("ident = 'abc'", true);
    EXPECT_EQ(ci.substr(0, 3), "1@3");
    EXPECT_EQ(t.whole, "abc");
}

// ---- Push-down and joins over fake query operators ----

// Prefix form of a tree: fields by name, constants by value, AND/EQ/GT by name.
std::string Tree(TACRExprNode* node) {
    if (!node) return "-";
    if (auto* f = dynamic_cast<TACRExprNodeField*>(node)) return f->FieldName;
    // The exact class is compared, so a class derived from the constant node would be printed as
    // an operator and not as a value.
    if (typeid(*node) == typeid(TACRExprNodeConst)) return node->Value.GetDataAsString();
    std::string s = node->Operator == doAND ? "AND(" : node->Operator == doEQ ? "EQ(" : "OP(";
    for (std::int32_t i = 0; i < node->ChildCount(); ++i) s += (i ? "," : "") + Tree(node->Child(i));
    return s + ")";
}

// An operator over named integer columns; inputs and join kind as given.
class TOperator : public TACRExprFieldSource, public TACRFilterHolder {
public:
    // A join appends the names of its left input and then those of its right input to its own, so
    // a column found in an input is also found in the join above it.
    TOperator(std::vector<std::string> names, TACRFilterJoinKind kind = jtNone, TOperator* l = nullptr,
              TOperator* r = nullptr)
        : names_(std::move(names)), kind_(kind), left_(l), right_(r) {
        // A join sees the fields of both inputs.
        for (TOperator* input : {l, r})
            if (input) names_.insert(names_.end(), input->names_.begin(), input->names_.end());
    }
    // The table name is ignored, so the conditions in these tests have to tell columns apart by
    // name alone.
    void FieldExists(const std::string& fieldName, const std::string&, bool, std::vector<std::int32_t>& numbers,
                     bool) override {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == fieldName) numbers.push_back(static_cast<std::int32_t>(i));
    }
    TACRAdvancedFieldType GetFieldType(std::int32_t) override { return aftInteger; }
    std::int32_t GetFieldSize(std::int32_t) override { return 0; }
    std::int32_t GetFieldPrecision(std::int32_t) override { return 0; }
    void GetFieldValue(TACRVariant& value, std::int32_t, bool, bool) override { value.Clear(bftSignedInt32); }
    // Looks in the separate list of source names, not in the operator's own columns. A test can
    // therefore have a column that the operator offers but the dataset beneath it does not.
    bool IsSourceFieldExists(const std::string& name) override {
        return std::find(source.begin(), source.end(), name) != source.end();
    }
    TACRExprFieldSource* FieldSource() override { return this; }
    TACRFilterJoinKind JoinKind() override { return kind_; }
    TACRFilterHolder* LeftInput() override { return left_; }
    TACRFilterHolder* RightInput() override { return right_; }
    TACRSQLExpression* GetFilter() override { return filter.get(); }
    void SetFilter(std::unique_ptr<TACRSQLExpression> f) override { filter = std::move(f); }
    std::string Filter() { return filter ? Tree(filter->Root) : "-"; }

    std::unique_ptr<TACRSQLExpression> filter;
    std::vector<std::string> source;

private:
    std::vector<std::string> names_;
    TACRFilterJoinKind kind_;
    TOperator* left_;
    TOperator* right_;
};

// The fields are still unbound in the result, as no cursor or operator is given. The caller binds
// them or passes the expression on.
std::unique_ptr<TACRSQLExpression> ParseCondition(const std::string& text) {
    TACRLexer lexer(text, nullptr);
    lexer.GetNextCommand();
    auto e = std::make_unique<TACRSQLExpression>();
    e->ParseForBooleanExpression(&lexer);
    return e;
}

TEST(ExpressionObject, PushDownStopsAtTheInnerSideOfOuterJoins) {
    struct Case {
        TACRFilterJoinKind kind;
        std::string left, right, join, kept;
    };
    // A part can move below an outer join only on the side whose rows are all kept. Under a left
    // join, filtering b = 2 in the right input would make the left row come out with nulls instead
    // of being removed, so it stays at the join. A full join lets nothing through, and a = b needs
    // both inputs in every case.
    const std::vector<Case> cases = {
        {jtInner, "EQ(a,1)", "EQ(b,2)", "EQ(a,b)", "-"},
        {jtLeftOuter, "EQ(a,1)", "-", "AND(EQ(b,2),EQ(a,b))", "-"},
        {jtRightOuter, "-", "EQ(b,2)", "AND(EQ(a,1),EQ(a,b))", "-"},
        {jtFullOuter, "-", "-", "AND(EQ(a,1),EQ(b,2),EQ(a,b))", "-"},
    };
    for (const Case& c : cases) {
        TOperator l({"a"}), r({"b"});
        TOperator join({}, c.kind, &l, &r);
        auto e = ParseCondition("a = 1 AND b = 2 AND a = b");
        e->ApplyFilterParts(&join, false);
        EXPECT_EQ(l.Filter(), c.left) << c.kind;
        EXPECT_EQ(r.Filter(), c.right) << c.kind;
        EXPECT_EQ(join.Filter(), c.join) << c.kind;
        EXPECT_EQ(Tree(e->Root), c.kept) << c.kind;
    }
    // A part joins an existing filter.
    TOperator t({"a"});
    t.filter = ParseCondition("a = 5");
    auto e = ParseCondition("a = 1");
    e->ApplyFilterParts(&t, true);
    // The filter already present stays first and the new part is added behind it. Replacing it
    // would lose a = 5.
    EXPECT_EQ(t.Filter(), "AND(EQ(a,5),EQ(a,1))");
    EXPECT_TRUE(e->IsEmpty());
}

TEST(ExpressionObject, JoinConditionsPairTheirOperands) {
    TOperator l({"id", "x"}), r({"ref", "y"});
    auto e = ParseCondition("id = ref AND x = 1 AND y = x");
    std::vector<TACRExprPseudonym> f1, f2;
    EXPECT_EQ(e->ExtractJoinConditions(&l, &r, f1, f2), 2);
    ASSERT_EQ(f1.size(), 2u);
    // Each pair keeps the order in which it was written: "y = x" puts y in the first list although
    // y belongs to the right input. A reader of these lists must not assume that the first one
    // holds only columns of the left input.
    EXPECT_EQ(f1[0].ColumnName + f2[0].ColumnName + f1[1].ColumnName + f2[1].ColumnName, "idrefyx");
    // An AND with one operand left is not reduced to that operand. When the comparison was the
    // root itself, as in the next check, the expression becomes empty instead.
    EXPECT_EQ(Tree(e->Root), "AND(EQ(x,1))");
    auto single = ParseCondition("id = ref");
    EXPECT_EQ(single->ExtractJoinConditions(&l, &r, f1, f2), 1);
    EXPECT_TRUE(single->IsEmpty());
}

TEST(ExpressionObject, TheSourceDatasetTakesThePartsItKnows) {
    Table t;
    // Column c exists in the operator but not in its source, so the comparison with it has to stay
    // behind when the others are taken out.
    TOperator scan({"Ident", "Qty", "c"});
    scan.source = {"Ident", "Qty"};
    auto e = ParseCondition("Ident = 'abc' AND Qty = 9 AND c = 3");
    e->AssignAO(&scan);
    t.cursor.CurrentRecordBuffer = t.rows[0];
    std::unique_ptr<TACRSQLExpression> dataset = e->ExtractFilterConditionsAssignedToSourceDataset(&scan, &t.cursor);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(Tree(dataset->Root), "AND(EQ(Ident,abc),EQ(Qty,9))");
    EXPECT_EQ(Tree(e->Root), "AND(EQ(c,3))");
    // The extracted part reads from the cursor now and no longer from the operator, so it can be
    // tested directly on record buffers.
    EXPECT_EQ(t.Matches(*dataset), "abc");
}

TEST(ExpressionObject, ForeignKeyConditionsFindTheRowsOfTheKey) {
    Table referenced;  // Ident is its primary key
    TACRIndexDef primary;
    primary.SetColumnCount(1);
    primary.GetIndexColumn(0).FieldName = "Ident";
    TBufferCursor referencing{{{"Code", aftString, 8}}};
    // The same number is given to the foreign key's column below. The two have to agree for the
    // key to be tied to this field.
    referencing.FieldDefs.GetDefByName("Code")->ObjectId = 42;
    TACRConstraintDefForeignKey fk;
    fk.Columns.push_back({TACRShortName("Code"), 42});
    std::uint8_t* row = referencing.AllocateRecordBuffer();
    referencing.CurrentRecordBuffer = row;
    TACRVariant code;
    code.SetDataAsString("ABD");
    referencing.SetFieldValue(code, 0, true, row);

    TACRSQLExpression check;
    // The key value comes from the current row of the referencing cursor, while the finished
    // condition is evaluated on rows of the referenced one.
    check.PrepareForeignKeyCheck(&referenced.cursor, &referencing, fk, primary);
    EXPECT_EQ(referenced.Matches(check), "ABD");  // case-sensitive
    TACRVariant none(bftVarchar);
    referencing.SetFieldValue(none, 0, true, row);
    check.PrepareForeignKeyCheck(&referenced.cursor, &referencing, fk, primary);
    // A null key refers to no row, so nothing is left to check. An empty expression tells the
    // caller this, and it also shows that the earlier condition was dropped.
    EXPECT_TRUE(check.IsEmpty());

    // The referencing rows of referenced row "abc": the referencing cursor's buffers.
    referenced.cursor.CurrentRecordBuffer = referenced.rows[0];
    TACRSQLExpression action;
    action.PrepareForeignKeyActionFilter(&referencing, &referenced.cursor, fk, primary);
    // The referenced cursor loses its row before the condition is used. The key value "abc" must
    // therefore have been taken while preparing and not be read again later.
    referenced.cursor.CurrentRecordBuffer = nullptr;
    code.SetDataAsString("abc");
    referencing.SetFieldValue(code, 0, true, row);
    action.AssignCursorBuffer(row);
    EXPECT_TRUE(action.GetResult());
    code.SetDataAsString("ABC");
    referencing.SetFieldValue(code, 0, true, row);
    // "ABC" differs from the key only in case and must not count as a reference to it.
    EXPECT_FALSE(action.GetResult());
    referencing.CurrentRecordBuffer = nullptr;
    referencing.FreeRecordBuffer(row);
}

// A part the search layer gives back joins the condition as an AND operand, also when the
// search had taken every other operand and one comparison is the root again.
TEST(ExpressionObject, AGivenBackPartJoinsTheConditionByAnd) {
    auto compare = [](long long a, long long b) {
        TACRVariant x, y;
        x.SetDataAsSignedInt64(a);
        y.SetDataAsSignedInt64(b);
        return new TACRExprNodeComparison(doEQ, new TACRExprNodeConst(x), new TACRExprNodeConst(y), true, false, false);
    };
    TACRSQLExpression e(compare(1, 1));
    // The root is a single comparison at this point, so adding a part has to put an AND above both
    // of them.
    e.AddNode(compare(1, 2));
    EXPECT_FALSE(e.GetResult()) << "1 = 1 AND 1 = 2";
    e.AddNode(compare(2, 2));
    // The third part joins the AND that is already there, giving one node with three operands and
    // no nested AND. The added 2 = 2 is true, so the result would turn true if the parts were
    // joined by OR.
    ASSERT_EQ(e.Root->ChildCount(), 3);
    EXPECT_FALSE(e.GetResult());
}

}  // namespace
