// The B+-tree index over the memory page manager: the key format and order, the node format
// on a page, splits, merges with separator repair (a randomized run checked against
// std::sort with the same comparator), key and range search, record numbers, DISTINCT,
// range estimates, navigation through the key-path cache, building an index through a
// cursor, uniqueness, and damaged nodes raising the integrity errors instead of crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ACRBTree.h"
#include "TestSupport.h"
#include "VODCursor.h"
#include "VODPage.h"
#include "VODSession.h"

using testsupport::NativeErrorOf;

namespace {

// The session number passed to the index and the page manager throughout. Inside TTableCursor the
// same name means the cursor's own session pointer, which hides this constant.
constexpr std::int32_t Session = 1;

// A session with no database behind it. The queries return fixed answers and the transaction calls
// do nothing, so a test depends only on the session number set in the constructor.
class TTestSession : public TACRBaseSession {
public:
    TTestSession() { SessionId = Session; }
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    void FlushFileBuffers() override {}
    double GetFormatVersion() override { return 1.0; }
    std::int32_t GetTotalPageCount() override { return 0; }
    std::int32_t GetFreePageCount() override { return 0; }
    bool IsDatabaseEncrypted() override { return false; }
    bool IsDatabaseEncryptedByPassword() override { return false; }
    bool IsCryptoParamsValid() override { return true; }
    bool GetDatabaseExists() override { return true; }
    void GetTablesList(vcl::TStrings&) override {}
    bool TableExists(const std::string&) override { return false; }
    void MakeExeDatabase(const std::string&, const std::string&) override {}
    void RemoveDatabaseFromExe() override {}
    bool IsDeroduvadDatabaseFile() override { return false; }
    bool GetInTransaction() override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
};

class TTestTable;

// A cursor over the rows of a test table: steps forward from before the first row; the
// record ID of row n is (n, 0).
class TTableCursor : public TACRCursor {
public:
    // Defined after TTestTable, because it reads members of that class, which is only declared at
    // this point.
    explicit TTableCursor(TTestTable& table);

    std::uint8_t GetRecordBuffer(TACRGetRecordMode GetRecordMode) override;
    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return true; }

    // Shared body of the overrides no test should reach: an unexpected call ends in an exception
    // instead of a made-up result. [[noreturn]] is what lets the overrides with a return value
    // call it without a return statement.
    [[noreturn]] static void Unused() { throw std::logic_error("not used by these tests"); }
    void CreateTable(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Unused(); }
    void DeleteTable(bool) override { Unused(); }
    void EmptyTable() override { Unused(); }
    void RenameTable(const std::string&) override { Unused(); }
    void RepairTable(std::string&, void*) override { Unused(); }
    void AddForeignKey(TACRConstraintDefForeignKey&) override { Unused(); }
    void DeleteConstraint(const std::string&, bool, bool) override { Unused(); }
    void LoadTableFromStream(vcl::TStream&) override { Unused(); }
    void SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) override {
        Unused();
    }
    void ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) override { Unused(); }
    void InternalInitFieldDefs() override { Unused(); }
    void OpenTableByFieldDefs(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Unused(); }
    void CloseTable() override { Unused(); }
    void InternalInitRecord(std::uint8_t*, bool) override { Unused(); }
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
    void InternalPost(bool) override { Unused(); }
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
    TACRStream* InternalCreateBlobStream(bool, std::int32_t, TACRBLOBOpenMode) override { Unused(); }
    void InternalCloseBLOB(std::int32_t) override { Unused(); }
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

    // Refers to the table without owning it, so the table must outlive the cursor.
    TTestTable& table;
    // Index of the row delivered last. It starts at -1, so the first step forward lands on row 0.
    std::int64_t current = -1;
};

// A table held in memory with its field definitions and the memory page manager its indexes
// live on; it is the indexes' context.
class TTestTable : public TACRIndexContext {
public:
    struct Field {
        const char* Name;
        TACRAdvancedFieldType Type;
        std::int32_t Size;
    };

    // The cursor member is built from a reference to this table before the constructor body runs.
    // Its constructor calls RecordSize(), which reads fields, so fields has to stay declared ahead
    // of cursor.
    explicit TTestTable(const std::vector<Field>& list) : cursor(*this) {
        for (const Field& f : list) {
            TACRFieldDef* def = fields.AddCreated();
            def->Name = f.Name;
            def->SetFieldDefDataType(f.Type, f.Size);
        }
        // Runs after the loop, once each field has its type and size. SetInt, SetText and
        // Condition find their values through the memory offsets of these definitions.
        fields.RecalcFieldOffsets();
        cursor.Session = &session;
    }
    // The memory page manager refuses to die with pages allocated: release what is left.
    ~TTestTable() override {
        // Pending changes are applied before the slots are examined, and once more after the
        // removals, so that nothing is left allocated or pending when the manager is destroyed.
        pages.ApplyChanges(Session);
        // Pages are released by slot number rather than by walking a tree, so the clean-up also
        // works for the trees whose links a test has damaged.
        for (std::int32_t n = 0; n < pages.GetSlotCount(); ++n)
            if (pages.IsPageAllocated(n)) pages.RemovePage(Session, n);
        pages.ApplyChanges(Session);
        // Destroys the manager here, after the clean-up. The reference `pages` must not be used
        // beyond this line.
        pageStore.reset();
    }

    TACRPageManager& GetIndexPageManager() override { return pages; }
    // Clearing withFields makes the context answer with no definitions, which is how a test
    // provokes the error for a table without fields.
    TACRFieldDefs* GetTableFieldDefs() override { return withFields ? &fields : nullptr; }
    // Fetches the row the index has located: the page number of the record ID is the row number.
    // An ID outside the table makes at() throw std::out_of_range, which keeps a wrong ID from
    // reading foreign memory.
    void ReadRecord(TACRNavigationInfo& Info) override {
        EXPECT_EQ(Info.GetRecordMode, grmCurrent);
        const auto& row = rows.at(static_cast<std::size_t>(Info.RecordID.PageNo));
        std::memcpy(Info.RecordBuffer, row.data(), row.size());
        Info.GetRecordResult = grrOK;
    }
    bool IsSynchronizationRequired(std::uint32_t) override { return false; }
    // Each call returns a new cursor with its own position before the first row, so building an
    // index does not move the member cursor. The cursor passed in must belong to this table's
    // session.
    std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor& Cursor) override {
        EXPECT_EQ(Cursor.Session, &session);
        return std::make_unique<TTableCursor>(*this);
    }

    std::int32_t RecordSize() const { return fields.GetMemoryRecordBufferSize(); }
    // A new row; null fields where the value is missing.
    std::int32_t AddRow() {
        // Growing `rows` moves the inner vectors but keeps their heap buffers, so a row pointer
        // handed out earlier by At() survives later calls of AddRow.
        rows.emplace_back(static_cast<std::size_t>(RecordSize()), 0);
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) SetNullFlag(true, i, rows.back().data());
        return static_cast<std::int32_t>(rows.size()) - 1;
    }
    void SetInt(std::int32_t row, std::int32_t field, std::int32_t value) {
        std::uint8_t* r = rows[static_cast<std::size_t>(row)].data();
        // AddRow marks each field null, so the flag has to be cleared or the stored value would
        // still count as null.
        SetNullFlag(false, field, r);
        std::memcpy(r + fields.GetDef(field)->MemoryOffset, &value, 4);
    }
    void SetText(std::int32_t row, std::int32_t field, const std::string& text) {
        std::uint8_t* r = rows[static_cast<std::size_t>(row)].data();
        const TACRFieldDef* def = fields.GetDef(field);
        SetNullFlag(false, field, r);
        // Clears the whole field first, so that no tail of a longer earlier text remains. The copy
        // then stops at MemorySize - 1 bytes, which keeps at least one zero after the text; longer
        // text is cut off.
        std::memset(r + def->MemoryOffset, 0, static_cast<std::size_t>(def->MemorySize));
        std::memcpy(r + def->MemoryOffset, text.data(), std::min<std::size_t>(text.size(), def->MemorySize - 1));
    }
    void SetNull(std::int32_t row, std::int32_t field) { SetNullFlag(true, field, rows[static_cast<std::size_t>(row)].data()); }
    // Points the one member cursor at a row and returns it. Every call returns the same object, so
    // a result describes its row only until the next call.
    TACRCursor& At(std::int32_t row) {
        cursor.CurrentRecordBuffer = rows[static_cast<std::size_t>(row)].data();
        cursor.CurrentRecordId = {row, 0};
        return cursor;
    }

    // Held by pointer so that the destructor can choose the moment the manager dies. It is
    // declared before `pages`, which is bound to the object it owns.
    std::unique_ptr<TACRMemoryPageManager> pageStore = std::make_unique<TACRMemoryPageManager>();
    TACRMemoryPageManager& pages = *pageStore;
    TACRFieldDefs fields;
    std::vector<std::vector<std::uint8_t>> rows;
    TTestSession session;
    TTableCursor cursor;
    bool withFields = true;
};

// In the initializer the first `table` is the member and the second the parameter; in the body the
// name means the parameter.
TTableCursor::TTableCursor(TTestTable& table) : table(table) {
    Session = &table.session;
    RecordBufferSize = table.RecordSize();
    IsOpened = true;
}

// Copies the next row into CurrentRecordBuffer, which must already point to room for a whole
// record. Past the last row it returns grrEOF and leaves the position alone, so further calls give
// the same answer.
std::uint8_t TTableCursor::GetRecordBuffer(TACRGetRecordMode GetRecordMode) {
    if (GetRecordMode != grmNext) Unused();
    if (current + 1 >= static_cast<std::int64_t>(table.rows.size())) return grrEOF;
    ++current;
    CurrentRecordId = {static_cast<std::int32_t>(current), 0};
    const auto& row = table.rows[static_cast<std::size_t>(current)];
    std::memcpy(CurrentRecordBuffer, row.data(), row.size());
    return grrOK;
}

// Shorthand for one index column. The defaults mean ascending and case-sensitive, so {"A"} is a
// plain column and {"B", true} a descending one.
struct Column {
    const char* Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// Turns the shorthand into an index definition. The column count must be set before the loop,
// since the loop fills columns that already exist and adds none.
std::unique_ptr<TACRIndexDef> NewDef(const std::vector<Column>& columns, bool unique = false) {
    auto def = std::make_unique<TACRIndexDef>();
    def->Name = "IDX";
    def->Unique = unique;
    def->SetColumnCount(static_cast<std::int32_t>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TACRIndexColumn& c = def->GetIndexColumn(static_cast<std::int32_t>(i));
        c.FieldName = columns[i].Name;
        c.Descending = columns[i].Descending;
        c.CaseInsensitive = columns[i].CaseInsensitive;
    }
    return def;
}


std::unique_ptr<TACRBTreeIndex> OpenIndex(TTestTable& table, const std::vector<Column>& columns, bool unique = false) {
    auto index = std::make_unique<TACRBTreeIndex>(&table);
    // The definition is a temporary that is destroyed at the end of this statement, while the
    // returned index goes on working.
    index->OpenIndex(*NewDef(columns, unique));
    return index;
}

// The record IDs (row numbers) in key order, walking forward from the first position.
std::vector<std::int32_t> ForwardRows(TACRBTreeIndex& index) {
    std::vector<std::int32_t> rows;
    TACRKeyPath path;
    // A path is positioned once and then moved in place. An empty tree has no first position and
    // gives an empty list; an error raised by a step passes through to the caller, which the
    // damage tests rely on.
    for (bool ok = index.GetFirstPosition(Session, path); ok; ok = index.GetNextPosition(Session, path))
        rows.push_back(index.GetRecordID(Session, path).PageNo);
    return rows;
}

// Walks from the last entry to the first and reverses the result, so that it can be compared
// directly with ForwardRows. The two agree only if the tree reads the same in both directions,
// including the order among equal keys.
std::vector<std::int32_t> BackwardRows(TACRBTreeIndex& index) {
    std::vector<std::int32_t> rows;
    TACRKeyPath path;
    for (bool ok = index.GetLastPosition(Session, path); ok; ok = index.GetPriorPosition(Session, path))
        rows.push_back(index.GetRecordID(Session, path).PageNo);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// A table of one integer column A holding `values` in rows 0..n-1, indexed on A.
struct IntTable {
    // Rows enter the index one at a time in the order given, so `values` also decides the
    // insertion order and thereby which nodes split. values[n] ends up in row n with record ID (n,
    // 0).
    explicit IntTable(const std::vector<std::int32_t>& values, bool unique = false)
        : table({{"A", aftInteger, 0}}), index(OpenIndex(table, {{"A"}}, unique)) {
        for (std::int32_t v : values) {
            const std::int32_t row = table.AddRow();
            table.SetInt(row, 0, v);
            index->InsertRecord(table.At(row));
        }
    }
    // Declared before index, which is created with a pointer to this table. Members are destroyed
    // in reverse order, so the index goes first and never outlives its table and pages.
    TTestTable table;
    std::unique_ptr<TACRBTreeIndex> index;
};

// A scan condition on the first column over a key record buffer of the table.
struct Condition {
    // KeyBuffer points into this object's own vector. The Condition must therefore live as long as
    // any scan using `c`, and a copy would still point at the buffer of the original.
    Condition(TTestTable& table, TACRSearchCondition kind, std::int32_t value) : buffer(table.RecordSize(), 0) {
        SetNullFlag(false, 0, buffer.data());
        std::memcpy(buffer.data() + table.fields.GetDef(0)->MemoryOffset, &value, 4);
        c.Condition = kind;
        c.KeyBuffer = buffer.data();
        // Limits the condition to the first column, whatever the number of columns in the index.
        c.KeyFieldCount = 1;
    }
    std::vector<std::uint8_t> buffer;
    TACRScanSearchCondition c;
};

// A record bitmap kept as a set of row numbers. It identifies a record by PageNo alone, which is
// enough because the tests' record IDs all have 0 as their second part.
class TSetBitmap : public TACRVisibleRecords {
public:
    bool IsActive() const override { return active; }
    bool IsRecordVisible(const TACRRecordID& id) const override { return visible.count(id.PageNo) > 0; }
    // Hiding a row that is not visible fails the test, so code that hides a record twice, or
    // touches one already hidden, is noticed.
    void HideRecord(const TACRRecordID& id) override { ASSERT_EQ(visible.erase(id.PageNo), 1u); }
    bool active = true;
    std::set<std::int32_t> visible;
};

// ---- Keys ---------------------------------------------------------------------------------

TEST(BTreeKeys, PartsFollowTheColumnsAndRefuseUnknownFieldsOrMissingDefinitions) {
    TTestTable table({{"A", aftInteger, 0}, {"S", aftString, 10}});
    TACRBTreeKeyRef key;
    // The lower-case "s" must still find field S. The parts follow the column list and not the
    // table: S is field 1 but comes first in the key, and A follows it.
    key.Assign(*NewDef({{"s", true, true}, {"A"}}), &table);
    ASSERT_EQ(key.GetPartCount(), 2);
    EXPECT_EQ(key.Parts[0].KeyOffset, 0);
    EXPECT_EQ(key.Parts[0].FieldNo, 1);
    EXPECT_EQ(key.Parts[0].PartSize, table.fields.GetDef(1)->MemorySize + 1);
    EXPECT_TRUE(key.Parts[0].Descending);
    EXPECT_TRUE(key.Parts[0].CaseInsensitive);
    EXPECT_EQ(key.Parts[1].KeyOffset, key.Parts[0].PartSize);
    // One leading null byte and the four bytes of the integer. The same extra byte explains the +
    // 1 on the string part above.
    EXPECT_EQ(key.Parts[1].PartSize, 5);
    EXPECT_EQ(key.KeySize, key.Parts[0].PartSize + 5);
    EXPECT_EQ(key.CompareCount, 2);

    // Three distinct failures: a column that names no field, no context at all, and a context that
    // has no field definitions.
    EXPECT_EQ(NativeErrorOf([&] { key.Assign(*NewDef({{"B"}}), &table); }), 20043);
    EXPECT_EQ(NativeErrorOf([&] { key.Assign(*NewDef({{"A"}}), nullptr); }), 20044);
    table.withFields = false;
    EXPECT_EQ(NativeErrorOf([&] { key.Assign(*NewDef({{"A"}}), &table); }), 20045);
}

TEST(BTreeKeys, OrderByColumnWithNullsDescendingAndCase) {
    TTestTable table({{"A", aftInteger, 0}, {"B", aftInteger, 0}, {"S", aftString, 10}});
    TACRBTreeKeyRef desc, cs, ci;
    desc.Assign(*NewDef({{"A"}, {"B", true}}), &table);
    cs.Assign(*NewDef({{"S"}}), &table);
    ci.Assign(*NewDef({{"S", false, true}}), &table);
    // Builds the stored form of a row's key, sized and laid out by the given key reference. The
    // rows must be filled first, as the key is a copy.
    auto key = [&](const TACRBTreeKeyRef& ref, std::int32_t row) {
        std::vector<std::uint8_t> k(static_cast<std::size_t>(ref.KeySize));
        ref.MakeKeyFromRecordBuffer(table.rows[static_cast<std::size_t>(row)].data(), k.data());
        return k;
    };
    // The rows are (1, 5, abc), (1, 7, ABC), (1, null, abd) and (null, null, abc). By A ascending
    // and B descending they sort r4, r2, r1, r3: the null A comes first, then B runs 7, 5, null.
    const std::int32_t r1 = table.AddRow(), r2 = table.AddRow(), r3 = table.AddRow(), r4 = table.AddRow();
    table.SetInt(r1, 0, 1), table.SetInt(r1, 1, 5), table.SetText(r1, 2, "abc");
    table.SetInt(r2, 0, 1), table.SetInt(r2, 1, 7), table.SetText(r2, 2, "ABC");
    table.SetInt(r3, 0, 1), table.SetText(r3, 2, "abd");  // B null
    table.SetText(r4, 2, "abc");                          // A and B null

    const auto k1 = key(desc, r1), k2 = key(desc, r2), k3 = key(desc, r3), k4 = key(desc, r4);
    // A fills bytes 0 to 4 of the key, so byte 5 is the null byte of B.
    EXPECT_EQ(k3[5], 1) << "a null part has 1 as its first byte";
    EXPECT_EQ(k1[0], 0);
    EXPECT_LT(desc.CompareKeys(k2.data(), k1.data()), 0) << "equal A: B descending";
    EXPECT_GT(desc.CompareKeys(k3.data(), k1.data()), 0) << "a null B sorts after every B when descending";
    EXPECT_LT(desc.CompareKeys(k4.data(), k1.data()), 0) << "a null A sorts before every A";
    // Reduces the comparison to the leading part. r1 and r2 share A = 1 and differ only in B, so
    // they now compare as equal.
    desc.CompareCount = 1;
    EXPECT_EQ(desc.CompareKeys(k1.data(), k2.data()), 0) << "CompareCount 1 looks at A only";

    EXPECT_NE(cs.CompareKeys(key(cs, r1).data(), key(cs, r2).data()), 0);
    EXPECT_EQ(ci.CompareKeys(key(ci, r1).data(), key(ci, r2).data()), 0);
    EXPECT_LT(ci.CompareKeys(key(ci, r1).data(), key(ci, r3).data()), 0);
}

// ---- Key paths ----------------------------------------------------------------------------

TEST(BTreeKeyPath, PercentCompareAndDepthLimit) {
    TACRKeyPath path;
    // An item is a page, the entry taken on it and the page's entry count. Each level refines the
    // share of the level above: (1 + 3/10) / 4 = 0.325. The result is a fraction of 1 despite the
    // method's name.
    path.AddItem(7, 1, 4);
    path.AddItem(9, 3, 10);
    EXPECT_DOUBLE_EQ(path.GetApproxRecNoInPercents(), 0.325);

    TACRKeyPath shorter;
    shorter.AddItem(7, 1, 4);
    // Paths of different depth cannot be ordered and raise an error. So do two paths that take the
    // same entry at one level and then name different pages below it, as the next case does with
    // pages 9 and 8.
    EXPECT_EQ(NativeErrorOf([&] { path.Compare(shorter); }), 20051);
    TACRKeyPath other;
    other.AddItem(7, 1, 4);
    other.AddItem(8, 3, 10);
    EXPECT_EQ(NativeErrorOf([&] { path.Compare(other); }), 20052);
    // Entry 1 against 2 on the first level settles the order, so the differing pages further down
    // no longer raise an error.
    other.Items[0].EntryNo = 2;
    EXPECT_EQ(path.Compare(other), -1) << "the first differing level decides";

    TACRKeyPath deep;
    // Exactly BTreeMaxLevels items are accepted; the next one must raise an error instead of
    // writing past the limit.
    for (std::int32_t i = 0; i < BTreeMaxLevels; ++i) deep.AddItem(i, 0, 1);
    EXPECT_EQ(NativeErrorOf([&] { deep.AddItem(99, 0, 1); }), 11660);
}

// ---- Node format, splits and merges ---------------------------------------------------------

TEST(BTreeNodes, RootLeafHasTheNodeLayoutWithoutPageHeader) {
    IntTable t({42});
    TACRBTreePageHolder root = t.index->GetIndexPage(Session, t.index->GetRootPageNo());
    const std::uint8_t* b = root->GetPageBuffer();
    const std::uint8_t header[18] = {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 5, 0, 1, 0, 0, 0};
    EXPECT_EQ(testsupport::ToHex(b, 18), testsupport::ToHex(header, 18));
    // The first entry starts straight after the 18-byte header: five key bytes for the value 42,
    // then the six bytes of record ID (0, 0).
    const std::uint8_t entry[11] = {0, 42, 0, 0, 0, /* record ID */ 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(testsupport::ToHex(b + 18, 11), testsupport::ToHex(entry, 11));
    root.Release();
}

TEST(BTreeNodes, RootSplitOfTwoKPlusOneGivesKAndKPlusOneUnderARootOfTwo) {
    // An entry is 5 key bytes and a 6-byte record ID: (4096 - 18) / 11 = 370 fit a page.
    std::vector<std::int32_t> values(371);
    // Row i holds 1000 - i, so each insert goes in front of all earlier ones. The 371st finds the
    // page full with 370 entries, and the split leaves 185 on the left and 186 on the right.
    for (std::int32_t i = 0; i < 371; ++i) values[static_cast<std::size_t>(i)] = 1000 - i;
    IntTable t(values);
    const std::int32_t rootNo = t.index->GetRootPageNo();
    TACRBTreePageHolder root = t.index->GetIndexPage(Session, rootNo);
    ASSERT_FALSE(root->GetIsLeaf());
    ASSERT_EQ(root->GetEntryCount(), 2);
    EXPECT_EQ(testsupport::ToHex(root->GetPKey(0), 5), "0000000000") << "entry 0 of a root split has a zero key";
    TACRBTreePageHolder left = t.index->GetIndexPage(Session, root->GetChildPageNo(0));
    TACRBTreePageHolder right = t.index->GetIndexPage(Session, root->GetChildPageNo(1));
    EXPECT_EQ(left->GetEntryCount(), 185);
    EXPECT_EQ(right->GetEntryCount(), 186);
    // The separator must be the first key of the right leaf, since a search uses it to choose
    // between the two children.
    EXPECT_EQ(std::memcmp(root->GetPKey(1), right->GetPKey(0), 5), 0);
    // The leaves form a doubly linked list with -1 at either end. A link set on one side only
    // would let one walk direction work and break the other.
    EXPECT_EQ(left->GetRightPageNo(), right->GetPageNo());
    EXPECT_EQ(right->GetLeftPageNo(), left->GetPageNo());
    EXPECT_EQ(left->GetLeftPageNo(), -1);
    EXPECT_EQ(right->GetRightPageNo(), -1);
    EXPECT_FALSE(left->GetIsRoot());
    left.Release();
    right.Release();
    root.Release();
    EXPECT_EQ(t.index->GetRootPageNo(), rootNo) << "the root never moves";
    t.index->CheckIntegrity(Session);
    std::vector<std::int32_t> expected(371);
    // The last row inserted holds the smallest value, 630, so the forward walk must yield rows 370
    // down to 0.
    for (std::int32_t i = 0; i < 371; ++i) expected[static_cast<std::size_t>(i)] = 370 - i;
    EXPECT_EQ(ForwardRows(*t.index), expected);
}

TEST(BTreeNodes, DeletingEverythingKeepsTheRootAndItsLevels) {
    std::vector<std::int32_t> values(3000);
    // Each value occurs four or five times: 0 to 199 five times, the rest four. Deleting a row
    // therefore has to pick the entry with the right record ID among equal keys.
    for (std::int32_t i = 0; i < 3000; ++i) values[static_cast<std::size_t>(i)] = i % 700;  // duplicates across leaves
    IntTable t(values);
    t.index->CheckIntegrity(Session);
    const std::int32_t rootNo = t.index->GetRootPageNo();
    // Removing every second row thins out the leaves evenly, so that neighbours get short of
    // entries together. The second pass removes the rest.
    for (std::int32_t row = 0; row < 3000; row += 2) t.index->DeleteRecord(t.table.At(row));
    t.index->CheckIntegrity(Session);
    EXPECT_EQ(t.index->GetEntryCount(Session), 1500);
    for (std::int32_t row = 1; row < 3000; row += 2) {
        t.index->DeleteRecord(t.table.At(row));
        // Checks the tree while it is shrinking, at the odd multiples of 301: rows 301, 903, 1505,
        // 2107 and 2709.
        if (row % 301 == 0) t.index->CheckIntegrity(Session);
    }
    t.index->CheckIntegrity(Session);
    EXPECT_EQ(t.index->GetRootPageNo(), rootNo);
    EXPECT_EQ(t.index->GetEntryCount(Session), 0);
    TACRBTreePageHolder root = t.index->GetIndexPage(Session, rootNo);
    EXPECT_FALSE(root->GetIsLeaf()) << "the tree never loses a level";
    root.Release();
    // Row 0 was removed in the first pass, so deleting it again must report a missing entry even
    // on an empty tree.
    EXPECT_EQ(NativeErrorOf([&] { t.index->DeleteRecord(t.table.At(0)); }), 20027);
    // The emptied tree still takes entries.
    t.index->InsertRecord(t.table.At(5));
    EXPECT_EQ(ForwardRows(*t.index), std::vector<std::int32_t>{5});
    t.index->CheckIntegrity(Session);
}

TEST(BTreeNodes, AnIndexWhoseEntriesDoNotFitThreeToAPageIsRefused) {
    // A page has 4096 - 18 = 4078 bytes for entries. Three keys of more than 2100 bytes exceed
    // that, while three 1307-byte entries take 3921 and fit.
    TTestTable table({{"V", aftString, 2100}, {"W", aftString, 1300}});
    TACRBTreeIndex wide(&table);
    EXPECT_EQ(NativeErrorOf([&] { wide.OpenIndex(*NewDef({{"V"}})); }), 20026);
    TACRBTreeIndex fits(&table);
    // NativeErrorOf gives -1 when nothing was raised, so this line expects the index to open.
    EXPECT_EQ(NativeErrorOf([&] { fits.OpenIndex(*NewDef({{"W"}})); }), -1);
    // Three 1307-byte entries fill a page; the tree still splits sound.
    for (std::int32_t i = 0; i < 40; ++i) {
        const std::int32_t row = table.AddRow();
        // Lengths run from 1 to 30 and the first letter cycles through the alphabet, so inserts
        // land all over the tree. At three entries to a page, 40 rows need at least 14 leaves.
        table.SetText(row, 1, std::string(1 + (i * 7) % 30, static_cast<char>('a' + i % 26)));
        fits.InsertRecord(table.At(row));
    }
    fits.CheckIntegrity(Session);
    EXPECT_EQ(fits.GetEntryCount(Session), 40);
}

// ---- The randomized run -------------------------------------------------------------------

// 100,000 inserts and deletes with duplicates and nulls on (A ascending, B descending); A is
// a wide text column so that nodes hold few entries and the tree is three or four levels
// deep, which makes merges cross parents. After every 1,000 operations the whole tree is
// checked, the forward walk must equal std::sort by the same comparator, and the backward
// walk must agree with it.
void RunRandomized(std::int32_t textSize, std::int32_t operations, std::int32_t largest, std::int32_t minDepth) {
    TTestTable table({{"A", aftString, textSize}, {"B", aftInteger, 0}});
    auto index = OpenIndex(table, {{"A"}, {"B", true}});
    // Refers into the index, so the expected order is computed with the very column settings the
    // tree uses.
    const TACRBTreeKeyRef& keyRef = index->KeyRef;
    static const char* words[] = {"alpha", "Bravo", "charlie", "delta", "Echo", "foxtrot", "golf", "hotel",
                                  "india", "Juliett", "kilo", "lima", "mike", "November", "oscar", "papa"};
    // A fixed seed and plain remainders instead of library distributions give the same sequence of
    // operations on every platform, so a failure can be repeated by its operation number.
    std::mt19937 random(20240521);
    std::vector<std::int32_t> live;  // rows in the index
    // Indexed by row number and kept after a delete. Rows are never reused, so `keys` and
    // table.rows grow together, one element per insert.
    std::vector<std::vector<std::uint8_t>> keys;  // the key of every row
    auto keyOf = [&](std::int32_t row) -> const std::vector<std::uint8_t>& { return keys[static_cast<std::size_t>(row)]; };
    std::int32_t checks = 0, depth = 0;
    for (std::int32_t op = 1; op <= operations; ++op) {
        // The target size swings between 300 and 4,000 entries, so the tree grows and shrinks.
        const std::int32_t phase = (op / (operations / 8)) % 2;
        const std::int32_t target = phase == 0 ? largest : largest / 12;
        // Below the target 70 % of the operations insert, above it 30 %, so the size drifts by
        // about 0.4 entries per operation. An empty list always inserts, which keeps the delete
        // branch from dividing by a size of 0.
        const bool insert = live.empty() || static_cast<std::int32_t>(random() % 1000) <
                                                (static_cast<std::int32_t>(live.size()) < target ? 700 : 300);
        if (insert) {
            const std::int32_t row = table.AddRow();
            // About one row in ten keeps a null A, and independently one in ten a null B. With 16
            // words and 40 numbers there are at most 17 * 41 = 697 different keys, so thousands of
            // entries must contain many duplicates.
            if (random() % 10 != 0) table.SetText(row, 0, words[random() % 16]);
            if (random() % 10 != 0) table.SetInt(row, 1, static_cast<std::int32_t>(random() % 40) - 5);
            index->InsertRecord(table.At(row));
            live.push_back(row);
            keys.emplace_back(static_cast<std::size_t>(keyRef.KeySize));
            keyRef.MakeKeyFromRecordBuffer(table.rows.back().data(), keys.back().data());
        } else {
            const std::size_t at = random() % live.size();
            index->DeleteRecord(table.At(live[at]));
            // Fills the gap with the last element instead of shifting the rest. That changes the
            // order of `live`, which does not matter because the checks sort copies.
            live[at] = live.back();
            live.pop_back();
        }
        if (op % 1000 != 0) continue;
        ++checks;
        index->CheckIntegrity(Session);
        const std::vector<std::int32_t> forward = ForwardRows(*index);
        ASSERT_EQ(forward.size(), live.size()) << "after " << op << " operations";
        // Keys in walk order equal the sorted keys; the entries are exactly the live rows.
        std::vector<std::int32_t> expected = live;
        std::sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
            return keyRef.CompareKeys(keyOf(a).data(), keyOf(b).data()) < 0;
        });
        // Compares keys and not row numbers: among equal keys the tree and std::sort may order the
        // rows differently. That the rows themselves are the right ones is shown by the sorted row
        // lists below.
        for (std::size_t i = 0; i < forward.size(); ++i)
            ASSERT_EQ(keyRef.CompareKeys(keyOf(forward[i]).data(), keyOf(expected[i]).data()), 0)
                << "at " << i << ", op " << op;
        std::vector<std::int32_t> a = forward, b = live;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
        ASSERT_EQ(BackwardRows(*index), forward);
        TACRKeyPath path;
        // A path has one item per level. The largest depth seen at a check is kept, since the tree
        // may be smaller at the end of the run.
        if (index->GetFirstPosition(Session, path)) depth = std::max(depth, path.ItemCount);
        table.pages.ApplyChanges(Session);
    }
    EXPECT_EQ(checks, operations / 1000);
    EXPECT_GE(depth, minDepth) << "merges must have crossed parents";
}

// With a 100-character A about 36 entries fit a leaf, so 4,000 entries need over a hundred leaves
// and at least three levels.
TEST(BTreeRandomized, InsertsAndDeletesKeepTheTreeSoundAndInOrder) { RunRandomized(100, 100000, 4000, 3); }

// Three entries to a node: single-entry inner nodes and merges across parents are common.
TEST(BTreeRandomized, NarrowNodesKeepTheirSeparatorsInOrder) { RunRandomized(1300, 20000, 600, 5); }

// ---- Search, ranges, numbers --------------------------------------------------------------

TEST(BTreeSearch, ForwardRangeDeliversTheBoundsAndRefusesARestart) {
    IntTable t({9, 3, 7, 5, 8, 4, 6});
    // Both bounds are inclusive. The values are stored unsorted, so the order 5, 6, 7 can only
    // come from the index.
    Condition lower(t.table, scGreaterEqual, 5), upper(t.table, scLowerEqual, 7);
    void* info = t.index->CreateSearchInfo();
    std::vector<std::int32_t> found;
    TACRRecordID id{-1, 0};
    bool first = true;
    // Only the first call asks for a start. Each later call continues from the record returned
    // before, using the same `id` and search info.
    while (t.index->FindRecord(Session, first, true, &lower.c, &upper.c, nullptr, id, info)) {
        std::int32_t value;
        // With a single field, one byte of null flags precedes the value, so A starts at offset 1
        // of the record.
        std::memcpy(&value, t.table.rows[static_cast<std::size_t>(id.PageNo)].data() + 1, 4);
        found.push_back(value);
        first = false;
    }
    EXPECT_EQ(found, (std::vector<std::int32_t>{5, 6, 7}));
    // Search info that has already served a scan cannot start another one. Below, a null search
    // info is refused with a different code.
    EXPECT_EQ(NativeErrorOf([&] { t.index->FindRecord(Session, true, true, &lower.c, &upper.c, nullptr, id, info); }),
              20078);
    t.index->FreeSearchInfo(info);
    EXPECT_EQ(NativeErrorOf([&] { t.index->FindRecord(Session, true, true, &lower.c, nullptr, nullptr, id, nullptr); }),
              20077);
}

TEST(BTreeSearch, BackwardScanResumingBeyondTheEndStartsAtTheLastMatch) {
    IntTable t({3, 4, 5, 6, 7, 8, 9});  // row n holds n + 3
    Condition lower(t.table, scGreaterEqual, 5), upper(t.table, scLowerEqual, 7);
    void* info = t.index->CreateSearchInfo();
    TACRRecordID id{6, 0};  // the record holding 9
    std::vector<std::int32_t> rows;
    // Going backward, the upper bound is passed first because the scan starts there. It resumes
    // from the record holding 9, outside the range, so it has to skip 9 and 8 and begin with 7 in
    // row 4.
    for (bool ok = t.index->FindRecord(Session, false, false, &upper.c, &lower.c, t.table.rows[6].data(), id, info); ok;
         ok = t.index->FindRecord(Session, false, false, &upper.c, &lower.c, nullptr, id, info))
        rows.push_back(id.PageNo);
    t.index->FreeSearchInfo(info);
    EXPECT_EQ(rows, (std::vector<std::int32_t>{4, 3, 2}));
}

TEST(BTreeSearch, EqualKeysSplitAcrossLeavesAreAllFoundAndDeleted) {
    // Rows 0 to 299 hold 0 to 4 and the other 900 hold 7. At 370 entries to a page the sevens need
    // at least three leaves, so the search must start at the leftmost one and follow the links.
    std::vector<std::int32_t> values(1200, 7);
    for (std::int32_t i = 0; i < 300; ++i) values[static_cast<std::size_t>(i)] = i % 5;
    IntTable t(values);
    Condition equal(t.table, scEqual, 7);
    void* info = t.index->CreateSearchInfo();
    TACRRecordID id{-1, 0};
    std::int32_t count = 0;
    for (bool ok = t.index->FindRecord(Session, true, true, &equal.c, nullptr, nullptr, id, info); ok;
         ok = t.index->FindRecord(Session, false, true, &equal.c, nullptr, nullptr, id, info))
        ++count;
    t.index->FreeSearchInfo(info);
    EXPECT_EQ(count, 900);
    // Each delete must find its own record ID among up to 900 equal keys, on whichever leaf it
    // lies.
    for (std::int32_t row = 300; row < 1200; ++row) t.index->DeleteRecord(t.table.At(row));
    t.index->CheckIntegrity(Session);
    EXPECT_EQ(t.index->GetEntryCount(Session), 300);
}

TEST(BTreeSearch, UniqueIndexRefusesADuplicateAndASecondAllNullKey) {
    IntTable t({1, 2}, true);
    const std::int32_t dup = t.table.AddRow(), null1 = t.table.AddRow(), null2 = t.table.AddRow();
    t.table.SetInt(dup, 0, 2);
    // CanInsertRecord only asks: the row is not added, and null1 enters the index by the explicit
    // insert that follows.
    EXPECT_FALSE(t.index->CanInsertRecord(Session, t.table.rows[dup].data()));
    EXPECT_TRUE(t.index->CanInsertRecord(Session, t.table.rows[null1].data()));
    t.index->InsertRecord(t.table.At(null1));
    EXPECT_FALSE(t.index->CanInsertRecord(Session, t.table.rows[null2].data())) << "two all-null keys are equal";
    // A row may keep its own key although that key is already in the index. Changing between 1 and
    // 2 is refused, because both values are taken.
    EXPECT_TRUE(t.index->CanUpdateRecord(Session, t.table.rows[0].data(), t.table.rows[0].data()));
    EXPECT_FALSE(t.index->CanUpdateRecord(Session, t.table.rows[0].data(), t.table.rows[dup].data()));
    IntTable plain({1, 2});
    EXPECT_TRUE(plain.index->CanInsertRecord(Session, t.table.rows[dup].data()));
}

TEST(BTreeSearch, RecordNumbersBothWaysHonourTheBitmap) {
    IntTable t({30, 10, 20, 40});
    // Record numbers count from 1 in key order: 10 is row 1, 20 row 2, 30 row 0 and 40 row 3.
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {1, 0}, t.table.rows[1].data(), nullptr), 1);
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {3, 0}, t.table.rows[3].data(), nullptr), 4);
    // The key 40 exists but not with record ID (9, 0). The result is -1, so the key alone does not
    // count as a match.
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {9, 0}, t.table.rows[3].data(), nullptr), -1);
    EXPECT_EQ(t.index->GetRecordIDByRecNo(Session, 3, nullptr).PageNo, 0);
    EXPECT_EQ(NativeErrorOf([&] { t.index->GetRecordIDByRecNo(Session, 5, nullptr); }), 20075);
    TSetBitmap bitmap;
    bitmap.visible = {0, 2, 3};  // row 1 (10) hidden
    // With 10 hidden the visible order is 20, 30, 40, so 20 becomes number 1 and number 2 is 30 in
    // row 0. An inactive bitmap is ignored, and 20 is number 2 again.
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {2, 0}, t.table.rows[2].data(), &bitmap), 1);
    EXPECT_EQ(t.index->GetRecordIDByRecNo(Session, 2, &bitmap).PageNo, 0);
    bitmap.active = false;
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {2, 0}, t.table.rows[2].data(), &bitmap), 2);

    // Across many leaves.
    std::vector<std::int32_t> many(2000);
    // Row i holds 2000 - i. Row 0 therefore has the largest value and number 2000, and number 1500
    // is the value 1500 in row 500.
    for (std::int32_t i = 0; i < 2000; ++i) many[static_cast<std::size_t>(i)] = 2000 - i;
    IntTable big(many);
    EXPECT_EQ(big.index->GetRecNoByRecordID(Session, {0, 0}, big.table.rows[0].data(), nullptr), 2000);
    EXPECT_EQ(big.index->GetRecordIDByRecNo(Session, 1500, nullptr).PageNo, 500);

    IntTable empty({});
    EXPECT_EQ(NativeErrorOf([&] { empty.index->GetRecordIDByRecNo(Session, 1, nullptr); }), 20074);
}

TEST(BTreeSearch, DistinctKeepsTheFirstVisibleRecordOfEachKey) {
    // In key order the rows hold 1, 1, 2, 2, 2, 3. One of rows 0 and 1 and one of rows 2 and 3 get
    // hidden, leaving three. Hiding row 5 as well would fail inside the bitmap.
    IntTable t({1, 1, 2, 2, 3, 2});
    TSetBitmap bitmap;
    bitmap.visible = {0, 1, 2, 3, 4};  // row 5 (2) invisible: it does not break the run
    t.index->ApplyDistinctToRecordBitmap(Session, &bitmap);
    EXPECT_EQ(bitmap.visible.size(), 3u);
    EXPECT_EQ(NativeErrorOf([&] { t.index->ApplyDistinctToRecordBitmap(Session, nullptr); }), 20076);
}

TEST(BTreeSearch, RangeEstimatesStayWithinTheRecordCount) {
    std::vector<std::int32_t> values(5000);
    for (std::int32_t i = 0; i < 5000; ++i) values[static_cast<std::size_t>(i)] = i;
    IntTable t(values);
    // `min` and `max` bracket the estimate. The range 1000 to 1999 holds 1000 records and may be
    // off by 100 either way; a range that matches nothing must give exactly 0.
    struct Case {
        TACRSearchCondition lowKind;
        std::int32_t low;
        TACRSearchCondition highKind;
        std::int32_t high;
        std::int64_t min, max;
    } cases[] = {
        {scGreaterEqual, 1000, scLowerEqual, 1999, 900, 1100},
        {scGreaterEqual, 0, scLowerEqual, 4999, 4900, 5000},
        {scGreater, 3000, scLower, 2000, 0, 0},  // empty range
        {scGreaterEqual, 6000, scLowerEqual, 7000, 0, 0},
    };
    for (const Case& c : cases) {
        Condition low(t.table, c.lowKind, c.low), high(t.table, c.highKind, c.high);
        // The upper bound comes before the lower one in this call, and 5000 is the table's record
        // count that the estimate is scaled to.
        const std::int64_t n = t.index->GetApproxRangeRecordCount(Session, 5000, high.c, low.c);
        EXPECT_GE(n, c.min) << c.low << ".." << c.high;
        EXPECT_LE(n, c.max) << c.low << ".." << c.high;
    }
    IntTable empty({});
    Condition any(empty.table, scGreater, 1);
    EXPECT_EQ(empty.index->GetApproxRangeRecordCount(Session, 10, any.c, any.c), 0);
}

// ---- Navigation and building ----------------------------------------------------------------

TEST(BTreeNavigation, StepsThroughTheCacheAndReportsBothEnds) {
    IntTable t({20, 10, 30});
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(t.table.RecordSize()));
    TACRNavigationInfo info;
    info.RecordBuffer = buffer.data();
    // Starts the walk before the first entry. The mode is left at its default, which steps
    // forward.
    info.FromFirst = true;
    std::vector<std::int32_t> rows;
    for (;;) {
        t.index->GetRecordBuffer(Session, info);
        if (info.GetRecordResult != grrOK) break;
        rows.push_back(info.RecordID.PageNo);
        // The record buffer must hold the very bytes of the row, which the index obtains through
        // the table's ReadRecord.
        EXPECT_EQ(buffer, t.table.rows[static_cast<std::size_t>(info.RecordID.PageNo)]);
    }
    EXPECT_EQ(rows, (std::vector<std::int32_t>{1, 0, 2}));
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_TRUE(info.FromLast);
    // Having run off the end, a step back must return the last record, row 2, and not the one
    // before it.
    info.GetRecordMode = grmPrior;
    t.index->GetRecordBuffer(Session, info);
    EXPECT_EQ(info.RecordID.PageNo, 2);
    // Without a cached path the record is found by its key.
    t.index->ClearIndexCache(-1);
    t.index->GetRecordBuffer(Session, info);
    EXPECT_EQ(info.RecordID.PageNo, 0);
    t.index->GetRecordBuffer(Session, info);
    // The call before this one returns row 1, the smallest key. This one has nothing in front of
    // it and must report the beginning.
    t.index->GetRecordBuffer(Session, info);
    EXPECT_EQ(info.GetRecordResult, grrBOF);
    EXPECT_TRUE(info.FromFirst);
    info.GetRecordMode = grmCurrent;
    EXPECT_EQ(NativeErrorOf([&] { t.index->GetRecordBuffer(Session, info); }), 20053);

    IntTable emptied({5});
    emptied.index->DeleteRecord(emptied.table.At(0));
    TACRNavigationInfo none;
    none.RecordBuffer = buffer.data();
    none.FromFirst = true;
    emptied.index->GetRecordBuffer(Session, none);
    // A tree with no entries gives grrError, neither grrEOF nor grrBOF, even when the walk starts
    // from the first position.
    EXPECT_EQ(none.GetRecordResult, grrError);
}

TEST(BTreeNavigation, CreateIndexReadsTheTableThroughACursorAndUpdatesMoveEntries) {
    TTestTable table({{"A", aftInteger, 0}, {"B", aftInteger, 0}});
    for (std::int32_t i = 0; i < 500; ++i) {
        const std::int32_t row = table.AddRow();
        // A runs over 0 to 100, so each value occurs about five times and B, the row number, makes
        // every key distinct. Row 7 gets A = 259 % 101 = 57.
        table.SetInt(row, 0, (i * 37) % 101);
        table.SetInt(row, 1, i);
    }
    TACRBTreeIndex index(&table);
    auto defHolder = NewDef({{"A"}, {"B", true}});
    TACRIndexDef& def = *defHolder;
    // The index takes its rows through a cursor opened by the table context and stores the new
    // tree's root page in the definition.
    index.CreateIndex(table.cursor, def);
    EXPECT_NE(def.RootPageNo, -1);
    EXPECT_EQ(def.RootPageNo, index.GetRootPageNo());
    index.CheckIntegrity(Session);
    EXPECT_EQ(index.GetEntryCount(Session), 500);

    // An update that keeps the key leaves the tree alone; one that changes it moves the entry.
    std::vector<std::uint8_t> old = table.rows[7];
    index.UpdateRecord(table.At(7), old.data());
    table.SetInt(7, 0, 1000);
    index.UpdateRecord(table.At(7), old.data());
    // The value 1000 is above every other A, so the moved entry must be the last one.
    EXPECT_EQ(ForwardRows(index).back(), 7);
    // The entry with the old key went away in the previous update, so repeating the update finds
    // nothing to remove.
    EXPECT_EQ(NativeErrorOf([&] { index.UpdateRecord(table.At(7), old.data()); }), 20027);
    index.DropIndex(Session);
    // The page count is read only after the removals have been applied for the session.
    table.pages.ApplyChanges(Session);
    EXPECT_EQ(table.pages.GetPageCount(), 0) << "dropping frees every page of the tree";
}

// ---- Damaged trees --------------------------------------------------------------------------

struct DamagedTree : IntTable {
    // Row i holds i. At no more than 370 entries to a leaf, 2000 rows need at least six leaves, so
    // the root has the children 0 to 3 that the tests damage.
    DamagedTree() : IntTable(Values()) {}
    static std::vector<std::int32_t> Values() {
        std::vector<std::int32_t> v(2000);
        for (std::int32_t i = 0; i < 2000; ++i) v[static_cast<std::size_t>(i)] = i;
        return v;
    }
    // Runs `damage` on child `entry` of the root.
    template <class F>
    void DamageChild(std::int32_t entry, F damage) {
        // Edits the pages directly and bypasses the index, so nothing adjusts neighbours or
        // parents to match. `damage` gets both pages, because some cases alter the root or need
        // another child's page number.
        TACRBTreePageHolder root = index->GetIndexPage(Session, index->GetRootPageNo());
        TACRBTreePageHolder child = index->GetIndexPage(Session, root->GetChildPageNo(entry));
        damage(*root, *child);
        child.Release();
        root.Release();
    }
};

TEST(BTreeDamage, ADamagedChildLinkIsReportedWithTheParentAndEntry) {
    DamagedTree t;
    // The left link of child 2 skips child 1 and points to child 0. The second tree does the same
    // on the right side, from child 1 to child 3, and must report the code for a right link.
    t.DamageChild(2, [](TACRBTreePage& root, TACRBTreePage& child) { child.SetLeftPageNo(root.GetChildPageNo(0)); });
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { t.index->CheckIntegrity(Session); }, &message), 20033);
    EXPECT_NE(message.find("PageNo=" + std::to_string(t.index->GetRootPageNo()) + " EntryNo=2"), std::string::npos)
        << message;

    DamagedTree u;
    u.DamageChild(1, [](TACRBTreePage& root, TACRBTreePage& child) { child.SetRightPageNo(root.GetChildPageNo(3)); });
    EXPECT_EQ(NativeErrorOf([&] { u.index->CheckIntegrity(Session); }), 20034);
}

TEST(BTreeDamage, DamagedNodesRaiseInsteadOfCrashingOrLooping) {
    struct Case {
        const char* name;
        void (*damage)(TACRBTreePage& root, TACRBTreePage& child);
        // 20028 stands for any code from 20028 to 20034, because such damage may be noticed by
        // more than one check. The other codes must match exactly.
        std::int32_t code;
    } cases[] = {
        {"entry count beyond the page", [](TACRBTreePage&, TACRBTreePage& c) { c.SetEntryCount(4000); }, 20028},
        {"key size", [](TACRBTreePage&, TACRBTreePage& c) { c.SetKeyPrefixSize(7); }, 20028},
        {"suffixes", [](TACRBTreePage&, TACRBTreePage& c) { c.SetHasSuffixes(true); }, 20028},
        {"root flag", [](TACRBTreePage&, TACRBTreePage& c) { c.SetIsRoot(true); }, 20028},
        {"leaf at inner depth", [](TACRBTreePage&, TACRBTreePage& c) { c.SetIsLeaf(false); }, 20028},
        {"link to itself", [](TACRBTreePage&, TACRBTreePage& c) { c.SetRightPageNo(c.GetPageNo()); }, 20034},
        {"negative link", [](TACRBTreePage&, TACRBTreePage& c) { c.SetLeftPageNo(-7); }, 20033},
        {"keys out of order", [](TACRBTreePage&, TACRBTreePage& c) { c.UpdateKey(0, c.GetPKey(5)); }, 20028},
        {"separator above its subtree", [](TACRBTreePage& r, TACRBTreePage&) { r.UpdateKey(2, r.GetPKey(3)); }, 20031},
        {"child loop", [](TACRBTreePage& r, TACRBTreePage&) {
             // Entry 1 of the root refers to the root itself, so a descent that trusted the link
             // would never reach a leaf.
             const std::int32_t self = r.GetPageNo();
             std::memcpy(r.GetPReference(1), &self, 4);
         }, 20028},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that damage does not add up.
        DamagedTree t;
        t.DamageChild(1, c.damage);
        const std::int32_t code = NativeErrorOf([&] { t.index->CheckIntegrity(Session); });
        if (c.code == 20028)
            EXPECT_TRUE(code >= 20028 && code <= 20034) << c.name << ": " << code;
        else
            EXPECT_EQ(code, c.code) << c.name;
    }
    // A cycle in the leaf links ends the walks with an error instead of running forever.
    DamagedTree t;
    std::int32_t first = -1;
    t.DamageChild(0, [&](TACRBTreePage&, TACRBTreePage& c) { first = c.GetPageNo(); });
    // The right link of the third leaf leads back to the first, so a forward walk would go 0, 1,
    // 2, 0 and on without end. Reading the page number of child 0 above changes nothing.
    t.DamageChild(2, [&](TACRBTreePage&, TACRBTreePage& c) { c.SetRightPageNo(first); });
    EXPECT_NE(NativeErrorOf([&] { t.index->GetEntryCount(Session); }), -1);
    // Three leaves hold at most 1110 entries, so number 1999 lies beyond the cycle and cannot be
    // reached before it.
    EXPECT_NE(NativeErrorOf([&] { t.index->GetRecordIDByRecNo(Session, 1999, nullptr); }), -1);
    EXPECT_NE(NativeErrorOf([&] { ForwardRows(*t.index); }), -1);
}

}  // namespace
