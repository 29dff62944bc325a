// The expression object: dataset filters (one condition and nothing after it, partial
// compare, constants compared in the column's type), Locate, evaluation rules, impossible
// conditions, and the comparisons handed to an index scan and given back.
#include "VODExpressionObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODCursor.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"

namespace {

using testsupport::Raised;

// A cursor over record buffers laid out by real field definitions; only field reading is
// driven.
class TBufferCursor : public TACRCursor {
public:
    struct Field {
        const char* Name;
        TACRAdvancedFieldType Type;
        std::int32_t Size;
    };
    explicit TBufferCursor(const std::vector<Field>& fields) {
        for (const Field& field : fields) {
            TACRFieldDef* def = FieldDefs.AddCreated();
            def->Name = field.Name;
            def->SetFieldDefDataType(field.Type, field.Size);
        }
        FieldDefs.RecalcFieldOffsets();
        RecordBufferSize = FieldDefs.GetMemoryRecordBufferSize();
        IsOpened = true;
    }
    [[noreturn]] static void Unused() { throw std::logic_error("not used by expression nodes"); }
    void InternalInitRecord(std::uint8_t*, bool) override { Unused(); }
    std::uint8_t GetRecordBuffer(TACRGetRecordMode) override { Unused(); }
    void InternalPost(bool) override { Unused(); }
    TACRStream* InternalCreateBlobStream(bool, std::int32_t, TACRBLOBOpenMode) override { Unused(); }
    void InternalCloseBLOB(std::int32_t) override { Unused(); }
    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return true; }
    void CreateTable(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Unused(); }
    void DeleteTable(bool) override { Unused(); }
    void EmptyTable() override { Unused(); }
    void RenameTable(const std::string&) override { Unused(); }
    void RepairTable(std::string&, void*) override { Unused(); }
    void AddForeignKey(TACRConstraintDefForeignKey&) override { Unused(); }
    void DeleteConstraint(const std::string&, bool, bool) override { Unused(); }
    void LoadTableFromStream(vcl::TStream&) override { Unused(); }
    void SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) override { Unused(); }
    void ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) override { Unused(); }
    void InternalInitFieldDefs() override { Unused(); }
    void OpenTableByFieldDefs(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Unused(); }
    void CloseTable() override { Unused(); }
    void AddIndex(TACRIndexDef&) override { Unused(); }
    void DeleteIndex(const std::string&) override { Unused(); }
    void DeleteAllIndexes() override { Unused(); }
    std::string FindIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Unused(); }
    void FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Unused(); }
    bool IsRecordExists() override { Unused(); }
    std::int64_t GetRecordCount() override { Unused(); }
    void SetRecNo(std::int64_t) override { Unused(); }
    std::int64_t GetRecNo() override { Unused(); }
    void InternalInsert() override { Unused(); }
    void InternalEdit() override { Unused(); }
    void InternalCancel(bool) override { Unused(); }
    void InternalDelete() override { Unused(); }
    void DeleteVisibleRecords() override { Unused(); }
    void UpdateVisibleRecords(vcl::TStrings&, const std::vector<TACRVariant*>&, std::int32_t, bool) override { Unused(); }
    void DisableRecordBitmap() override { Unused(); }
    void ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Unused(); }
    void ApplyProjection(vcl::TStrings&, vcl::TStrings&) override { Unused(); }
    void ActivateFilters(const std::string&, bool, bool) override { Unused(); }
    void DeactivateFilters() override { Unused(); }
    bool Locate(const std::string&, const vcl::Variant&, bool, bool) override { Unused(); }
    bool FindKey(TACRSearchCondition) override { Unused(); }
    void ResetRange() override { Unused(); }
    void ApplyRange(std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t, bool, bool) override { Unused(); }
    void SetSQLFilter(TACRExpression*) override { Unused(); }
    void ClearBLOBStreams(bool) override { Unused(); }
    std::int64_t LastAutoincValue(std::int32_t) override { Unused(); }
    void SetLastAutoincValue(std::int64_t, std::int32_t) override { Unused(); }
    void LockTableForRead() override { Unused(); }
    void UnlockTableForRead() override { Unused(); }
    void LockTableS(std::int32_t) override { Unused(); }
    void UnlockTableS(std::int32_t) override { Unused(); }
    void LockTableIRW(std::int32_t) override { Unused(); }
    void UnlockTableIRW(std::int32_t) override { Unused(); }
    void LockTableRW(std::int32_t) override { Unused(); }
    void UnlockTableRW(std::int32_t) override { Unused(); }
    bool TryToLockTableS() override { Unused(); }
    bool TryToUnlockTableS() override { Unused(); }
    bool TryToLockTableIRW() override { Unused(); }
    bool TryToUnlockTableIRW() override { Unused(); }
    bool TryToLockTableRW() override { Unused(); }
    bool TryToUnlockTableRW() override { Unused(); }
};


// A table of three rows over fields Ident (String 8), Qty (Integer), one record buffer each.
struct Table {
    TBufferCursor cursor{{{"Ident", aftString, 8}, {"Qty", aftInteger, 0}}};
    std::vector<std::uint8_t*> rows;
    Table() {
        Add("abc", 9);
        Add("ABD", 10);
        Add("xyz", -1);  // null quantity
        Add("ab*", 11);
    }
    void Add(const std::string& ident, std::int32_t qty) {
        std::uint8_t* b = cursor.AllocateRecordBuffer();
        TACRVariant v;
        v.SetDataAsString(ident);
        cursor.SetFieldValue(v, 0, true, b);
        TACRVariant q(bftSignedInt32);
        if (qty >= 0) q.SetDataAsSignedInt32(qty);
        cursor.SetFieldValue(q, 1, true, b);
        rows.push_back(b);
    }
    ~Table() {
        cursor.CurrentRecordBuffer = nullptr;
        for (auto& b : rows) cursor.FreeRecordBuffer(b);
    }
    // The idents of the rows `e` accepts.
    std::string Matches(TACRSQLExpression& e) {
        std::string out;
        for (std::uint8_t* b : rows) {
            e.AssignCursorBuffer(b);
            if (e.GetResult()) out += (out.empty() ? "" : ",") + RowIdent(b);
        }
        return out;
    }
    std::string RowIdent(std::uint8_t* b) {
        cursor.CurrentRecordBuffer = b;
        TACRVariant v;
        cursor.GetFieldValue(v, 0, true, true);
        cursor.CurrentRecordBuffer = nullptr;
        return v.GetDataAsString();
    }
    std::string Filter(const std::string& text, bool caseInsensitive = false, bool partial = false) {
        TACRSQLExpression e;
        cursor.CurrentRecordBuffer = rows[0];
        e.ParseForFilter(&cursor, text, caseInsensitive, partial);
        return Matches(e);
    }
};

TEST(ExpressionObject, FiltersSelectTheRowsTheirConditionAccepts) {
    Table t;
    EXPECT_EQ(t.Filter("Qty > 9"), "ABD,ab*");
    EXPECT_EQ(t.Filter("Qty IS NULL"), "xyz");
    EXPECT_EQ(t.Filter("ident = 'abc' OR Qty = 11"), "abc,ab*");
    EXPECT_EQ(t.Filter("Qty < '10'"), "abc");
    EXPECT_EQ(t.Filter("'10' > Qty"), "abc");
    // Only the first command counts.
    EXPECT_EQ(t.Filter("Qty = 9; Qty = 10"), "abc");
}

TEST(ExpressionObject, FilterCaseAndPartialCompare) {
    Table t;
    EXPECT_EQ(t.Filter("ident = 'ab*'", false, true), "abc,ab*");
    EXPECT_EQ(t.Filter("ident = 'ab*'", true, true), "abc,ABD,ab*");
    EXPECT_EQ(t.Filter("ident = 'ab*'", false, false), "ab*");
    EXPECT_EQ(t.Filter("ident = 'ABC'", true, false), "abc");
    EXPECT_EQ(t.Filter("ident = 'ABC'", false, false), "");
}

TEST(ExpressionObject, FilterTextsThatAreNotOneCondition) {
    Table t;
    EXPECT_EQ(Raised([&] { t.Filter(""); }).first, 30119);
    EXPECT_EQ(Raised([&] { t.Filter(" ; "); }).first, 30119);
    const auto [code, message] = Raised([&] { t.Filter("Qty = 9 ident = 'x'"); });
    EXPECT_EQ(code, 30111);
    EXPECT_EQ(message.rfind("Unexpected token 'ident' found at line 1, column 9", 0), 0u) << message;
    EXPECT_EQ(Raised([&] { t.Filter("Qty = 9)"); }).first, 30060);  // the lexer sees the stray ")"
    EXPECT_EQ(Raised([&] { t.Filter("Nope = 1"); }).first, 30115);
    // A text that is no number for a number column is refused, as an index range refuses it.
    EXPECT_NE(Raised([&] { t.Filter("Qty < 'x'"); }).first, 0);
}

TEST(ExpressionObject, LocateComparesEachKeyFieldWithItsValue) {
    Table t;
    TACRSQLExpression e;
    e.ParseForLocate(&t.cursor, "ident", vcl::Variant(std::string("ABD")), false, false);
    EXPECT_EQ(t.Matches(e), "ABD");
    e.ParseForLocate(&t.cursor, "IDENT;qty", vcl::Variant::Array({vcl::Variant(std::string("ab")), vcl::Variant(9)}),
                     true, true);
    EXPECT_EQ(t.Matches(e), "abc");
    // A null key value finds the null field.
    e.ParseForLocate(&t.cursor, "Qty", vcl::Variant::Null(), false, false);
    EXPECT_EQ(t.Matches(e), "xyz");
    const auto [code, message] =
        Raised([&] { e.ParseForLocate(&t.cursor, "Name;City", vcl::Variant(std::string("x")), false, false); });
    EXPECT_EQ(code, 30112);
    EXPECT_EQ(message.rfind("Count of FieldNames (2) not equal counts of KeyValues (1)", 0), 0u);
}

TEST(ExpressionObject, FieldNamesAreCutTrimmedAndUpperCased) {
    std::vector<std::string> names;
    FillFieldNames(names, " a ;b;;c;");
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "", "C"}));
    FillFieldNames(names, "");
    EXPECT_TRUE(names.empty());
}

TEST(ExpressionObject, ResultsOfNullAndEmptyExpressions) {
    TACRSQLExpression empty;
    EXPECT_EQ(Raised([&] { empty.GetResult(); }).first, 30110);
    EXPECT_EQ(empty.GetValue(false), nullptr);
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftLogical);
    TACRSQLExpression e(n);
    EXPECT_TRUE(e.IsNullConst());
    EXPECT_TRUE(e.GetValue(true)->GetIsNull());
    EXPECT_FALSE(e.GetResult());
    std::string table, field;
    EXPECT_EQ(Raised([&] { e.GetFieldInfo(table, field); }).first, 30198);
}

TEST(ExpressionObject, TextsLongerThanTheFieldCannotBeEqual) {
    Table t;
    auto incompatible = [&](const std::string& text) {
        TACRSQLExpression e;
        t.cursor.CurrentRecordBuffer = t.rows[0];
        e.ParseForFilter(&t.cursor, text, false, false);
        return e.IsIncompatible();
    };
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
        d->ObjectId = id;
        d->Name = "I" + std::to_string(id);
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
        conditions.AddExpression(&e);
        vcl::TList list;
        conditions.ExtractConditionsFromExpressions(&defs, list);
        std::string out;
        for (std::int32_t i = 1; i < conditions.Count(); ++i) {
            const TACRScanSearchCondition& c = conditions[i];
            TACRVariant key;
            cursor.CurrentRecordBuffer = static_cast<std::uint8_t*>(c.KeyBuffer);
            cursor.GetFieldValue(key, 1, true, true);
            out += std::to_string(c.Condition) + "@" + std::to_string(c.IndexID) + "=" +
                   (key.GetIsNull() ? "null" : key.GetDataAsString()) + " ";
        }
        out += e.IsEmpty() ? "| all" : "| rest " + Matches(e);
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
    EXPECT_EQ(t.Extract("Qty < 10"), "2@1=10 | all");
    EXPECT_EQ(t.whole, "abc");
    EXPECT_EQ(t.Extract("10 > Qty"), "2@1=10 | all");
    EXPECT_EQ(t.Extract("Qty >= 10 AND ident = 'ab*'"), "5@1=10 | rest ab*");
    EXPECT_EQ(t.whole, "ab*");
    // The column's type decides the key, as the filter compares.
    EXPECT_EQ(t.Extract("Qty < '10'"), "2@1=10 | all");
    EXPECT_EQ(t.whole, "abc");
    // Never from an index: <>, LIKE, and a comparison with null (that no range satisfies).
    // (With strict nulls a null quantity is unequal to 10.)
    EXPECT_EQ(t.Extract("Qty <> 10"), "| rest abc,xyz,ab*");
    EXPECT_EQ(t.Extract("Qty = NULL"), "| rest ");
}

TEST(ExpressionObject, ADescendingColumnSwapsTheRangeKind) {
    Indexed t;
    t.AddIndex(2, "Qty", true, false);
    EXPECT_EQ(t.Extract("Qty > 5"), "2@2=5 | all");
    EXPECT_EQ(t.Extract("Qty <= 5"), "5@2=5 | all");
    EXPECT_EQ(t.Extract("Qty = 5"), "1@2=5 | all");
}

TEST(ExpressionObject, StringColumnsUseIndexesOfTheirCaseMode) {
    Indexed t;
    t.AddIndex(3, "ident", false, true);
    EXPECT_EQ(t.Extract("ident = 'abc'", false), "| rest abc");
    EXPECT_EQ(t.Extract("ident LIKE 'a%'", true), "| rest abc,ABD,ab*");
    const std::string ci = t.Extract("ident = 'abc'", true);
    EXPECT_EQ(ci.substr(0, 3), "1@3");
    EXPECT_EQ(t.whole, "abc");
}

}  // namespace
