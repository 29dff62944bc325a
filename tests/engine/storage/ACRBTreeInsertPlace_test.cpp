// The unique-key check that finds the insert place in one descent, and the insert that
// goes straight to that place: the check must find every equal key wherever it stands
// (on the leaf, across a leaf boundary, under stale separators left by deletes) for every
// key kind, and an insert must use the checked place only while nothing can have moved it.
#include <cctype>

#include "ACRBTreeTestTable.h"

namespace btreetest {
namespace {

// One key kind of a unique index over (T text, N integer).
struct KeyKind {
    const char* Name;
    std::vector<Column> Columns;
    // The integers drawn are below this.
    std::uint32_t Integers;
    // The fewest levels the tree must reach.
    std::int32_t Depth;
};

const std::vector<KeyKind>& KeyKinds() {
    static const std::vector<KeyKind> kinds = {
        {"integer ascending", {{"N"}}, 3000, 2},
        {"integer descending", {{"N", true}}, 3000, 2},
        {"text case-insensitive", {{"T", false, true}}, 3000, 3},
        {"text case-sensitive descending", {{"T", true}}, 3000, 3},
        {"text, then integer descending", {{"T", false, true}, {"N", true}}, 3, 3},
    };
    return kinds;
}

// Whether the tree holds an entry whose key equals Key, as the search by condition finds it
// (the check's former way, through every child a run of equal keys may span).
bool FoundByCondition(TACRBTreeIndex& index, const std::uint8_t* Key) {
    if (index.GetRootPageNo() == -1) return false;
    TACRKeyPath path;
    TACRBTreePageHolder root = index.GetIndexPage(Session, index.GetRootPageNo());
    const bool found = root->FindByCondition(Session, true, Key, scEqual, path);
    root.Release();
    return found;
}

class InsertPlace : public ::testing::TestWithParam<std::size_t> {};

// Random inserts and deletes over a small set of values (equal keys are asked for all the
// time, deleted keys leave their separators behind) in a tree of wide keys, so that leaves
// hold few entries and most keys stand near a leaf boundary. Every check is compared with a
// scan of the live keys and with the search by condition; with the write-lock token set,
// the checked place is then used, sometimes after a change that must make it stale.
TEST_P(InsertPlace, TheCheckFindsEveryEqualKeyAndTheInsertKeepsTheTreeSound) {
    const KeyKind& kind = KeyKinds()[GetParam()];
    TTestTable table({{"T", aftString, 300}, {"N", aftInteger, 0}});
    auto index = OpenIndex(table, kind.Columns, true);
    const TACRBTreeKeyRef& keyRef = index->KeyRef;
    static const char* words[] = {"alpha", "Alpha", "ALPHA", "bravo", "Charlie", "charlie", "delta", "echo"};
    std::mt19937 random(46);
    std::vector<std::int32_t> live;
    std::vector<std::vector<std::uint8_t>> keys;
    std::int32_t duplicates = 0, inserted = 0, depth = 0;
    for (std::int32_t op = 1; op <= 4000; ++op) {
        table.writeLockToken = random() % 4 == 0 ? 0 : 7;
        const bool remove = !live.empty() && random() % 3 == 0;
        if (remove) {
            const std::size_t at = random() % live.size();
            index->DeleteRecord(table.At(live[at]));
            live[at] = live.back();
            live.pop_back();
            continue;
        }
        const std::int32_t row = table.AddRow();
        if (random() % 12 != 0) table.SetText(row, 0, words[random() % 8] + std::to_string(random() % 80));
        if (random() % 12 != 0) table.SetInt(row, 1, static_cast<std::int32_t>(random() % kind.Integers));
        keys.emplace_back(static_cast<std::size_t>(keyRef.KeySize));
        keyRef.MakeKeyFromRecordBuffer(table.rows.back().data(), keys.back().data());
        const std::uint8_t* key = keys.back().data();
        bool expected = false;
        for (std::int32_t other : live)
            if (keyRef.CompareKeys(keys[static_cast<std::size_t>(other)].data(), key) == 0) expected = true;
        const bool can = index->CanInsertRecord(Session, table.rows.back().data());
        ASSERT_EQ(can, !expected) << kind.Name << ", op " << op;
        ASSERT_EQ(FoundByCondition(*index, key), expected) << kind.Name << ", op " << op;
        if (!can) {
            ++duplicates;
            continue;
        }
        // Between check and insert: nothing, another insert through the index, or a lock
        // given back and taken again.
        switch (random() % 6) {
            case 0:
                if (!live.empty()) {
                    const std::size_t at = random() % live.size();
                    index->DeleteRecord(table.At(live[at]));
                    live[at] = live.back();
                    live.pop_back();
                }
                break;
            case 1: table.writeLockToken += 1; break;
            default: break;
        }
        index->InsertRecord(table.At(row));
        live.push_back(row);
        ++inserted;
        if (op % 250 != 0) continue;
        index->CheckIntegrity(Session);
        const std::vector<std::int32_t> forward = ForwardRows(*index);
        ASSERT_EQ(forward.size(), live.size());
        for (std::size_t i = 1; i < forward.size(); ++i)
            ASSERT_LT(keyRef.CompareKeys(keys[static_cast<std::size_t>(forward[i - 1])].data(),
                                         keys[static_cast<std::size_t>(forward[i])].data()),
                      0)
                << kind.Name << ", op " << op;
        TACRKeyPath path;
        if (index->GetFirstPosition(Session, path)) depth = std::max(depth, path.ItemCount);
    }
    index->CheckIntegrity(Session);
    EXPECT_GT(duplicates, 300) << "equal keys must be asked for often";
    EXPECT_GT(inserted, 600);
    EXPECT_GE(depth, kind.Depth) << "keys must lie on many leaves";
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, InsertPlace, ::testing::Range<std::size_t>(0, 5),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = KeyKinds()[info.param].Name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A separator may equal the largest key below it (the tree's rule allows it; merges leave
// such separators): the insert descent then passes that key's leaf by, and only the look
// at the leaf before finds it.
TEST(InsertPlaceBoundary, AKeyEqualToItsSeparatorOnTheLeafBeforeIsFound) {
    TTestTable table({{"A", aftString, 300}});
    auto index = OpenIndex(table, {{"A"}}, true);
    auto text = [](std::int32_t n) { return "k" + std::to_string(100 + n); };
    for (std::int32_t n = 0; n < 20; ++n) {
        const std::int32_t row = table.AddRow();
        table.SetText(row, 0, text(n));
        index->InsertRecord(table.At(row));
    }
    TACRBTreePageHolder root = index->GetIndexPage(Session, index->GetRootPageNo());
    ASSERT_FALSE(root->GetIsLeaf());
    ASSERT_EQ(root->GetEntryCount(), 2) << "one split: two leaves";
    TACRBTreePageHolder left = index->GetIndexPage(Session, root->GetChildPageNo(0));
    std::vector<std::uint8_t> last(left->GetPKey(left->GetEntryCount() - 1),
                                   left->GetPKey(left->GetEntryCount() - 1) + index->KeyRef.KeySize);
    left.Release();
    root->UpdateKey(1, last.data());
    root.Release();
    index->CheckIntegrity(Session);

    EXPECT_TRUE(FoundByCondition(*index, last.data()));
    for (std::int32_t n = 0; n < 20; ++n) {
        const std::int32_t row = table.AddRow();
        table.SetText(row, 0, text(n));
        EXPECT_FALSE(index->CanInsertRecord(Session, table.rows.back().data())) << text(n);
    }
    const std::int32_t fresh = table.AddRow();
    table.SetText(fresh, 0, text(20));
    EXPECT_TRUE(index->CanInsertRecord(Session, table.rows.back().data()));
}

// Another connection's index object over the same pages changes the tree between this
// object's check and its insert (it could only do so after the lock was given back, so the
// token moved): the place the check found is given up and the key goes where it belongs.
TEST(InsertPlaceStale, AnotherWritersChangeBetweenCheckAndInsertIsNotOverwritten) {
    TTestTable table({{"A", aftString, 300}});
    auto mine = OpenIndex(table, {{"A"}}, true);
    auto text = [](std::int32_t n) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "k%05d", n);
        return std::string(buffer);
    };
    table.writeLockToken = 1;
    for (std::int32_t n = 0; n < 400; n += 10) {
        const std::int32_t row = table.AddRow();
        table.SetText(row, 0, text(n));
        ASSERT_TRUE(mine->CanInsertRecord(Session, table.rows.back().data()));
        mine->InsertRecord(table.At(row));
    }
    auto other = std::make_unique<TACRBTreeIndex>(&table);
    other->OpenIndex(*mine->IndexDef);

    const std::int32_t checked = table.AddRow();
    table.SetText(checked, 0, text(205));
    ASSERT_TRUE(mine->CanInsertRecord(Session, table.rows.back().data()));
    // The other writer fills the leaf the check found until it splits, around the key.
    for (std::int32_t n = 201; n < 210; ++n) {
        if (n == 205) continue;
        const std::int32_t row = table.AddRow();
        table.SetText(row, 0, text(n));
        other->InsertRecord(table.At(row));
    }
    table.writeLockToken = 2;
    mine->InsertRecord(table.At(checked));
    mine->CheckIntegrity(Session);
    std::vector<std::string> walked;
    for (std::int32_t row : ForwardRows(*mine))
        walked.emplace_back(reinterpret_cast<const char*>(table.rows[static_cast<std::size_t>(row)].data() +
                                                          table.fields.GetDef(0)->MemoryOffset));
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    EXPECT_EQ(walked.size(), 49u);
    EXPECT_NE(std::find(walked.begin(), walked.end(), text(205)), walked.end());
}

// The right end kept from one ascending insert to the next: a key above the last key of the
// rightmost leaf is taken there without a descent, for as long as nothing but this object's
// own inserts can have changed the tree. The tree lives on the disk page manager, whose
// change sets can be thrown away.
class RightEnd : public ::testing::Test {
protected:
    RightEnd() : table({{"N", aftInteger, 0}}, true), mine(OpenIndex(table, {{"N"}}, true)) {
        table.writeLockToken = 1;
    }

    std::int32_t Row(std::int32_t n) {
        const std::int32_t row = table.AddRow();
        table.SetInt(row, 0, n);
        return row;
    }
    // The unique-key check of n, and the insert when it allows it.
    bool CheckAndInsert(std::int32_t n) {
        const std::int32_t row = Row(n);
        if (!mine->CanInsertRecord(Session, table.rows.back().data())) return false;
        mine->InsertRecord(table.At(row));
        return true;
    }
    bool Allowed(std::int32_t n) {
        Row(n);
        return mine->CanInsertRecord(Session, table.rows.back().data());
    }
    // The keys in key order, after the tree's integrity check.
    std::vector<std::int32_t> Keys() {
        mine->CheckIntegrity(Session);
        std::vector<std::int32_t> keys;
        for (std::int32_t row : ForwardRows(*mine)) {
            std::int32_t n = 0;
            std::memcpy(&n, table.rows[static_cast<std::size_t>(row)].data() + table.fields.GetDef(0)->MemoryOffset, 4);
            keys.push_back(n);
        }
        return keys;
    }
    static std::vector<std::int32_t> Range(std::int32_t First, std::int32_t Last) {
        std::vector<std::int32_t> keys;
        for (std::int32_t n = First; n <= Last; ++n) keys.push_back(n);
        return keys;
    }

    TTestTable table;
    std::unique_ptr<TACRBTreeIndex> mine;
};

// Another writer can only add keys after this session's lock was given back: the moved
// token makes the check descend and find them, above the end it kept.
TEST_F(RightEnd, KeysAnotherWriterAddedAboveTheKeptEndAreFound) {
    for (std::int32_t n = 1; n <= 600; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    auto other = std::make_unique<TACRBTreeIndex>(&table);
    other->OpenIndex(*mine->IndexDef);
    for (std::int32_t n = 601; n <= 650; ++n) other->InsertRecord(table.At(Row(n)));
    table.writeLockToken = 2;
    for (std::int32_t n : {601, 625, 650}) EXPECT_FALSE(Allowed(n)) << n;
    EXPECT_TRUE(CheckAndInsert(651));
    EXPECT_EQ(Keys(), Range(1, 651));
}

// A change set thrown away takes back the leaves the kept end may name, while the lock (and
// so the token) stands: keys above the end the cancelled inserts left go where the tree
// really ends.
TEST_F(RightEnd, AThrownAwayChangeSetTakesTheKeptEndWithIt) {
    for (std::int32_t n = 1; n <= 400; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    table.pages.ApplyChanges(Session);
    for (std::int32_t n = 401; n <= 1500; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    table.pages.CancelChanges(Session);
    ASSERT_EQ(Keys(), Range(1, 400));
    for (std::int32_t n = 1501; n <= 1600; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    for (std::int32_t n = 401; n <= 1500; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    EXPECT_FALSE(Allowed(400));
    EXPECT_FALSE(Allowed(1600));
    EXPECT_EQ(Keys(), Range(1, 1600));
}

// Deletes through the same object merge the rightmost leaves away: inserts above the old
// end must not go to a leaf the tree no longer has.
TEST_F(RightEnd, DeletesAtTheEndMakeTheNextInsertsDescend) {
    for (std::int32_t n = 1; n <= 3000; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    for (std::int32_t n = 3000; n > 2000; --n) mine->DeleteRecord(table.At(n - 1));
    for (std::int32_t n = 3001; n <= 3500; ++n) ASSERT_TRUE(CheckAndInsert(n)) << n;
    EXPECT_FALSE(Allowed(2000));
    EXPECT_TRUE(Allowed(2500));
    std::vector<std::int32_t> expected = Range(1, 2000);
    for (std::int32_t n = 3001; n <= 3500; ++n) expected.push_back(n);
    EXPECT_EQ(Keys(), expected);
}

}  // namespace
}  // namespace btreetest
