// The index manager keeps a table's index definitions and open index objects in step with
// its records: creation that leaves nothing behind on failure, every record change to every
// index with all sessions' key paths cleared after it, roots carried into the definitions,
// emptying and dropping, comparisons that close their index, navigation that reads the
// current record first, and the cursors told of every change. Driven through the small
// table over the memory page manager with an index that keeps its keys in a store.
#include "VODBaseEngine.h"

#include <gtest/gtest.h>

#include "VODBaseEngineTestTable.h"

namespace {

using namespace tabletest;
using testsupport::NativeErrorOf;

// GoogleTest builds a fresh fixture for each test, so tests share no table or index. Members are
// built in the order they are declared and destroyed in reverse, so the database and session
// outlive the table and cursor that hold pointers to them.
class IndexManager : public ::testing::Test {
protected:
    // The index list is still empty here, so each test starts without indexes and adds its own. ID
    // and CODE are field definitions 0 and 1, the positions Insert relies on.
    void SetUp() override {
        AddFields(fields, {{"ID", aftInteger, 0}, {"CODE", aftInteger, 0}});
        table.CreateTable(cursor, fields, indexes, constraints);
        table.OpenTable(cursor);
    }
    // Closes only the fixture's own cursor. A test that opens a second one has to close it itself,
    // and a test that closes this one has to open it again.
    void TearDown() override { table.CloseTable(cursor); }

    // The id is read after the table has taken the definition, because creating the index is what
    // assigns it from the database's counter.
    std::int32_t AddIndex(const std::string& Name, const std::string& Column, bool Unique = false) {
        TACRIndexDef* def = AddIndexDef(indexes, Name, {Column}, Unique);
        table.AddIndex(*def, &cursor);
        return def->ObjectId;
    }
    // Inserts a record with ID = Id and CODE = Code through the table.
    TACRRecordID Insert(std::int32_t Id, std::int32_t Code) {
        // Zeroing the whole buffer also clears the null flags and anything left from an earlier
        // record.
        record.assign(static_cast<std::size_t>(table.GetRecordBufferSize()), 0);
        std::memcpy(record.data() + table.FieldManager->FieldDefs.GetDef(0)->MemoryOffset, &Id, 4);
        std::memcpy(record.data() + table.FieldManager->FieldDefs.GetDef(1)->MemoryOffset, &Code, 4);
        // The pointer is taken after the assign above, which may have moved the vector's storage.
        // The cursor keeps pointing into this member, so a later edit of the vector is an edit of
        // the cursor's buffer.
        cursor.CurrentRecordBuffer = record.data();
        table.InsertRecord(cursor);
        return cursor.CurrentRecordId;
    }
    // These are the definitions the manager holds, as opposed to the fixture's list in which the
    // tests prepare new ones.
    TACRIndexDefs& Defs() { return table.IndexManager->IndexDefs; }

    // Declared first so that it is destroyed last, after the table whose indexes depend on it.
    TFakeIndexScope scope;
    TTestDatabase database;
    TTestTableData table{&database};
    TTestSession session{1};
    TTestCursor cursor{&session};
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    std::vector<std::uint8_t> record;
};

TEST_F(IndexManager, AFailedIndexCreationLeavesNoDefinitionBehind) {
    const std::int32_t before = database.lastId;
    // The next object id is predicted from the database's counter, so the failure is armed for
    // exactly the index created below.
    Store().failCreate.insert(before + 1);
    TACRIndexDef* def = AddIndexDef(indexes, "BROKEN", {"CODE"}, true);
    EXPECT_EQ(NativeErrorOf([&] { table.AddIndex(*def, &cursor); }), 1);
    EXPECT_EQ(Defs().GetCount(), 0);
    EXPECT_EQ(cursor.dataSet.refreshes, 0);
    // The failed index was unique, so a constraint could have been left as well. Having no
    // constraint manager at all is as good as having an empty one.
    EXPECT_TRUE(!table.ConstraintManager || table.ConstraintManager->ConstraintDefs.GetCount() == 0);
    // The cursor stands where it stood.
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, -1);

    const std::int32_t id = AddIndex("BY_CODE", "CODE");
    // The failed attempt used up its id: if the counter stood at 5, id 6 failed and this index
    // gets 7.
    EXPECT_EQ(id, before + 2);
    ASSERT_EQ(Defs().GetCount(), 1);
    EXPECT_EQ(Defs().GetIndexDef(0)->ObjectId, id);
    EXPECT_EQ(cursor.IndexDefs.GetCount(), 1);
    EXPECT_EQ(cursor.dataSet.refreshes, 1);
    // The built index is not kept open.
    EXPECT_EQ(table.IndexManager->FindOpenIndex(id), nullptr);
}

TEST_F(IndexManager, EveryRecordChangeReachesEveryIndexAndClearsAllKeyPaths) {
    const std::int32_t byId = AddIndex("BY_ID", "ID");
    const std::int32_t byCode = AddIndex("BY_CODE", "CODE");
    // Drops the entries logged by the two creations, so the comparison below covers the insert
    // alone.
    Store().log.clear();
    Insert(1, 10);
    const std::string a = std::to_string(byId), b = std::to_string(byCode);
    // Building an index does not leave it open, so the first insert opens both. The key paths are
    // cleared after each index's own insertion, before the next index is touched.
    EXPECT_EQ(Store().log, (std::vector<std::string>{"open " + a, "insert " + a, "clear -1", "open " + b,
                                                     "insert " + b, "clear -1"}));
    // The roots the first insertions made are in the stored definitions.
    EXPECT_EQ(Defs().GetIndexDef(0)->RootPageNo, 100 + byId);
    EXPECT_EQ(Defs().GetIndexDef(1)->RootPageNo, 100 + byCode);

    Store().log.clear();
    Insert(2, 20);
    cursor.CurrentRecordBuffer = record.data();
    table.DeleteRecord(cursor);
    // The indexes stayed open after the first insert, so no "open" entries appear this time. The
    // log covers the insert and the delete together.
    EXPECT_EQ(Store().log, (std::vector<std::string>{"insert " + a, "clear -1", "insert " + b, "clear -1",
                                                     "delete " + a, "clear -1", "delete " + b, "clear -1"}));
    // The delete applies to the record the cursor stands on, the second one: key 20 is gone and
    // key 10 stays.
    EXPECT_EQ(Store().entries[byCode].count(20), 0u);
    EXPECT_EQ(Store().entries[byCode].count(10), 1u);
}

TEST_F(IndexManager, DeletingARecordRemovesTheStoredKeysNotTheEditedOnes) {
    const std::int32_t byCode = AddIndex("BY_CODE", "CODE");
    Insert(1, 10);
    // The cursor's buffer was edited but not posted: the stored key is still 10.
    const std::int32_t edited = 99;
    std::memcpy(record.data() + table.FieldManager->FieldDefs.GetDef(1)->MemoryOffset, &edited, 4);
    // Were the keys taken from the edited buffer, the index would be asked to remove 99, and the
    // entry for 10 would remain, pointing at a deleted record.
    table.DeleteRecord(cursor);
    EXPECT_TRUE(Store().entries[byCode].empty());
}

TEST_F(IndexManager, ARecordThatCannotBeReadBackIsRemovedFromNoIndex) {
    const std::int32_t byCode = AddIndex("BY_CODE", "CODE");
    const TACRRecordID id = Insert(1, 10);
    table.Records().unreadable.insert(id.PageNo);
    Store().log.clear();
    // Calls the index manager directly, so the row itself stays and just the index side is
    // exercised. Without the stored row the old keys are unknown, and no index is asked to delete
    // anything.
    table.IndexManager->DeleteRecord(cursor);
    EXPECT_TRUE(Store().log.empty());
    EXPECT_EQ(Store().entries[byCode].size(), 1u);
}

TEST_F(IndexManager, EmptyingAnIndexThatNeverHeldARecordFreesNothing) {
    const std::int32_t byCode = AddIndex("BY_CODE", "CODE");
    Store().log.clear();
    table.EmptyIndex(byCode, 1);
    EXPECT_EQ(Defs().GetIndexDef(0)->RootPageNo, -1);
    // An index whose root is still -1 is logged as "drop-empty". One that has held a record is
    // logged as a plain "drop", as the second half of the test shows.
    EXPECT_EQ(Store().log[1], "drop-empty " + std::to_string(byCode));
    EXPECT_EQ(table.IndexManager->FindOpenIndex(byCode), nullptr);

    Insert(1, 10);
    // The table is closed before it is emptied and opened again afterwards, which also leaves it
    // open for TearDown.
    table.CloseTable(cursor);
    Store().log.clear();
    table.EmptyTable(&cursor);
    table.OpenTable(cursor);
    // The log spans both the emptying and the reopening, so opening the table touches no index by
    // itself.
    EXPECT_EQ(Store().log, (std::vector<std::string>{"drop " + std::to_string(byCode)}));
    // The definition outlives the emptying, but its root goes back to -1, as for an index that has
    // no pages yet.
    EXPECT_EQ(Defs().GetIndexDef(0)->RootPageNo, -1);
    EXPECT_EQ(Defs().GetCount(), 1);
}

TEST_F(IndexManager, ComparingByAnIndexClosesItAfterwards) {
    const std::int32_t byCode = AddIndex("BY_CODE", "CODE");
    TACRIndex* open = table.IndexManager->OpenIndex(byCode);
    ASSERT_EQ(table.IndexManager->FindOpenIndex(byCode), open);
    // Both buffers start as zeros and differ in CODE alone, 0 against 5, so the result has to be
    // negative.
    std::vector<std::uint8_t> low(static_cast<std::size_t>(table.GetRecordBufferSize()), 0);
    std::vector<std::uint8_t> high = low;
    const std::int32_t five = 5;
    std::memcpy(high.data() + table.FieldManager->FieldDefs.GetDef(1)->MemoryOffset, &five, 4);
    EXPECT_LT(table.IndexManager->CompareRecordBuffersByIndex(byCode, low.data(), high.data(), 0), 0);
    // The index was open before the comparison and is closed all the same, so the pointer in
    // "open" must not be used from here on.
    EXPECT_EQ(table.IndexManager->FindOpenIndex(byCode), nullptr);
    // No index has the id 999. Comparing and opening each report that with a code of their own.
    EXPECT_EQ(NativeErrorOf([&] { table.IndexManager->CompareRecordBuffersByIndex(999, low.data(), high.data(), 0); }),
              11497);
    EXPECT_EQ(NativeErrorOf([&] { table.IndexManager->OpenIndex(999); }), 20018);
}

TEST_F(IndexManager, NavigationReadsTheCurrentRecordFirstAndStopsWhenItCannot) {
    const std::int32_t byCode = AddIndex("BY_CODE", "CODE");
    const TACRRecordID id = Insert(1, 10);
    // A buffer apart from the fixture's record, so the navigation does not write over the cursor's
    // row.
    std::vector<std::uint8_t> buffer(record.size(), 0);
    TACRNavigationInfo info;
    info.IndexID = byCode;
    info.GetRecordMode = grmNext;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    const int readsBefore = table.Records().reads;
    Store().log.clear();
    table.IndexManager->GetRecordBuffer(1, info);
    // Exactly one read of the record manager: the row at info.RecordID, fetched before the index
    // is asked to move on from it.
    EXPECT_EQ(table.Records().reads, readsBefore + 1);
    // Reading the current record must not leave its own mode behind in the caller's info, or the
    // next call would no longer move.
    EXPECT_EQ(info.GetRecordMode, grmNext);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(Store().log.back(), "navigate " + std::to_string(byCode));

    table.Records().unreadable.insert(id.PageNo);
    Store().log.clear();
    table.IndexManager->GetRecordBuffer(1, info);
    EXPECT_EQ(info.GetRecordResult, grrError);
    // The index is not even asked, since there is no current record to move on from.
    EXPECT_TRUE(Store().log.empty());

    // From the first position the index is asked directly.
    info.FromFirst = true;
    // The row is still marked unreadable, so a result of grrOK shows that it was not read this
    // time.
    table.IndexManager->GetRecordBuffer(1, info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
}

TEST_F(IndexManager, DeleteAllIndexesRemovesThemFirstToLastAndTellsEveryCursorEachTime) {
    const std::int32_t a = AddIndex("A", "ID");
    const std::int32_t b = AddIndex("B", "CODE");
    const std::int32_t c = AddIndex("C", "CODE", true);
    TTestCursor second(&session);
    table.OpenTable(second);
    // Adding the indexes has already refreshed this cursor, so its count is compared as a
    // difference. The second cursor was opened after that and starts from zero.
    const int firstBefore = cursor.dataSet.refreshes;
    Store().log.clear();
    table.DeleteAllIndexes(&cursor);
    std::vector<std::string> drops;
    // Keeps the text after the first space of the drop entries, so "drop 7" and "drop-empty 7"
    // both yield "7". The indexes here hold no records, and the test is about the order alone.
    for (const std::string& line : Store().log)
        if (line.rfind("drop", 0) == 0) drops.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(drops, (std::vector<std::string>{std::to_string(a), std::to_string(b), std::to_string(c)}));
    EXPECT_EQ(Defs().GetCount(), 0);
    EXPECT_EQ(cursor.dataSet.refreshes - firstBefore, 3);
    EXPECT_EQ(second.dataSet.refreshes, 3);
    EXPECT_EQ(second.IndexDefs.GetCount(), 0);
    // The unique index's constraint went with it.
    EXPECT_TRUE(table.ConstraintManager->NoConstraints);
    table.CloseTable(second);
}

TEST_F(IndexManager, FindIndexNamesTheCoveringIndex) {
    AddIndex("BY_CODE", "CODE");
    vcl::TStringList names, directions, cases;
    // The column was defined as CODE, so the lower-case name shows that the lookup ignores case.
    names.Add("code");
    directions.Add("ASC");
    cases.Add("CASE");
    EXPECT_EQ(table.FindIndex(&cursor, &names, &directions, &cases), "BY_CODE");
    // Replaces the one column asked for with ID, which has no index. The result is then an empty
    // name, not an error.
    names.Put(0, "ID");
    EXPECT_EQ(table.FindIndex(&cursor, &names, &directions, &cases), "");
    // With no index covering ID, the table and the two manager methods below each refuse with a
    // different code, which tells the caller which of them gave up.
    EXPECT_EQ(NativeErrorOf([&] { table.FindOrCreateIndex(&cursor, &names, &directions, &cases); }), 11392);
    EXPECT_EQ(NativeErrorOf([&] { table.IndexManager->CreateTemporaryIndex(&cursor, &names, &directions, &cases); }),
              11389);
    EXPECT_EQ(NativeErrorOf([&] { table.IndexManager->FindOrCreateIndex(&cursor, &names, &directions, &cases); }),
              11390);
}

TEST_F(IndexManager, TheIndexDefinitionsStreamWithThePageManager) {
    AddIndex("BY_CODE", "CODE");
    // Gives the index a real root page, so the comparison after loading does not merely match -1
    // with -1.
    Insert(1, 10);
    vcl::TMemoryStream stream;
    table.IndexManager->SaveToStream(stream);
    TACRIndexDefs saved;
    // A copy taken before the clear. With the manager's list emptied, whatever is found after
    // loading came from the stream.
    saved.Assign(Defs());
    table.IndexManager->IndexDefs.Clear();
    stream.SetPosition(0);
    table.IndexManager->LoadFromStream(stream);
    ASSERT_EQ(Defs().GetCount(), 1);
    EXPECT_EQ(Defs().GetIndexDef(0)->Name.str(), "BY_CODE");
    EXPECT_EQ(Defs().GetIndexDef(0)->RootPageNo, saved.GetIndexDef(0)->RootPageNo);
    // Loading consumes exactly the bytes that saving wrote, so data placed after it in a larger
    // stream would still line up.
    EXPECT_EQ(stream.Position(), stream.Size());
}

// A cursor of the table that walks its records in slot order, as the local engine's cursor
// does when an index is built over existing records.
class TReadingCursor : public TTestCursor {
public:
    TReadingCursor(TTestTableData& Table, TACRBaseSession* OwnSession) : TTestCursor(OwnSession), table(Table) {
        Table.InitCursor(*this);
    }
    // Ignores the mode and moves forward. Taking the first slot above the current one copes with
    // gaps: with slots 0 and 2 stored and 0 read last, the next is 2. At the end the position is
    // kept, so further calls answer grrEOF again.
    std::uint8_t GetRecordBuffer(TACRGetRecordMode) override {
        auto& rows = table.Records().rows;
        auto it = current < 0 ? rows.begin() : rows.upper_bound(current);
        if (it == rows.end()) return grrEOF;
        current = it->first;
        CurrentRecordId = {current, 0};
        // Copies into a buffer the caller must have provided; this cursor does not allocate one.
        std::memcpy(CurrentRecordBuffer, it->second.data(), it->second.size());
        return grrOK;
    }

    TTestTableData& table;
    // A negative value means that no row has been read yet, which relies on slot numbers starting
    // at zero or above.
    std::int32_t current = -1;
};

TEST(IndexManagerWithBTree, UniqueKeysAreFoundThroughTheTablesBTree) {
    TTestDatabase database;
    TTestTableData table(&database);
    TTestSession session(1);
    TTestCursor cursor(&session);
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    AddFields(fields, {{"ID", aftInteger, 0}, {"CODE", aftInteger, 0}});
    table.CreateTable(cursor, fields, indexes, constraints);
    // This hook is global, so it is reset to nullptr before the test ends; otherwise later tests
    // would get this cursor too. The cast inside holds because the only table here is a
    // TTestTableData.
    VODTableCursorOpener = [](TACRTableData& Table, TACRCursor& Cursor) {
        return std::unique_ptr<TACRCursor>(
            std::make_unique<TReadingCursor>(static_cast<TTestTableData&>(Table), Cursor.Session));
    };
    std::vector<std::uint8_t> record(static_cast<std::size_t>(table.GetRecordBufferSize()), 0);
    auto fill = [&](std::int32_t Id, std::int32_t Code) {
        std::memcpy(record.data() + table.FieldManager->FieldDefs.GetDef(0)->MemoryOffset, &Id, 4);
        std::memcpy(record.data() + table.FieldManager->FieldDefs.GetDef(1)->MemoryOffset, &Code, 4);
        cursor.CurrentRecordBuffer = record.data();
    };
    // Yields -1 when the constraints accept the record and the error code when they refuse it.
    auto check = [&] {
        return NativeErrorOf([&] { table.CheckConstraints(&cursor, 1, record.data(), nullptr, true, {-1, 0}, false); });
    };
    // Two records before the index exists: the build reads them through a second cursor.
    for (std::int32_t i = 1; i <= 2; ++i) {
        fill(i, 10 * i);
        table.InsertRecord(cursor);
    }
    table.AddIndex(*AddIndexDef(indexes, "U_CODE", {"CODE"}, true), &cursor);
    // The build over the existing rows already created a root. An index over an empty table keeps
    // -1 until its first insertion.
    EXPECT_NE(table.IndexManager->IndexDefs.GetIndexDef(0)->RootPageNo, -1);

    fill(3, 20);
    // Code 20 belongs to the second record, which was stored before the index existed, so the
    // build must have picked it up.
    EXPECT_EQ(check(), 30320);
    fill(3, 30);
    EXPECT_EQ(check(), -1);
    table.InsertRecord(cursor);
    const TACRRecordID third = cursor.CurrentRecordId;
    fill(4, 30);
    // The same code 30 passed a moment ago; it is refused now because the third record has been
    // inserted in between.
    EXPECT_EQ(check(), 30320);
    cursor.CurrentRecordId = third;
    table.DeleteRecord(cursor);
    fill(4, 30);
    // Deleting the third record also took its key out of the tree, so 30 is free again.
    EXPECT_EQ(check(), -1);

    // Dropping the index frees its pages and applies the session's changes.
    table.DeleteAllIndexes(&cursor);
    VODTableCursorOpener = nullptr;
    // Pages still taken at this point would have been leaked by the drop, and the memory page
    // manager does not accept being destroyed with any left.
    EXPECT_EQ(table.pages->GetPageCount(), 0);
}

}  // namespace
