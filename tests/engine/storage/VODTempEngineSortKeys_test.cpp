// Sort words of temporary-table records against the B+-tree's own key comparison: for every
// type the words carry, on every pair of a table of values (type limits, NULL, -0.0, NaNs,
// infinities, denormals, date-times whose halves pull apart), ascending and descending, alone
// and mixed with other parts, the words order two records exactly as CompareKeys orders their
// keys. Sorting a table by words or by the general path (texts, extended numbers) gives the
// stable order CompareKeys gives, in memory and through the spill file; the in-memory reorder
// refuses a wrong order and keeps the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODBaseEngineTestTable.h"
#include "VODTempEngine.h"
#include "VODTempEngineSortKeys.h"
#include "VODTypeConvert.h"

using tabletest::TTestCursor;
using tabletest::TTestSession;
using testsupport::NativeErrorOf;

namespace {

// One raw value; empty bytes stand for NULL.
using Value = std::vector<std::uint8_t>;

template <class T>
Value Raw(T v) {
    Value bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}

Value Extended(long double v) {
    Value bytes(10);
    StoreExtended(v, bytes.data());
    return bytes;
}

double NegativeNaN() { return -std::numeric_limits<double>::quiet_NaN(); }

// Values of each stored type, NULL among them, limits and the floating special cases.
std::vector<Value> ValuesOf(TACRBaseFieldType Type) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double doubles[] = {-inf, -std::numeric_limits<double>::max(), -1.5, -std::numeric_limits<double>::denorm_min(),
                              -0.0, 0.0, std::numeric_limits<double>::denorm_min(), 1e-300, 1.5, 2.5,
                              std::numeric_limits<double>::max(), inf, nan, NegativeNaN()};
    std::vector<Value> values{{}};
    switch (Type) {
        case bftSignedInt8:
            for (std::int8_t v : {-128, -1, 0, 1, 127}) values.push_back(Raw(v));
            break;
        case bftSignedInt16:
            for (std::int16_t v : {-32768, -300, -1, 0, 1, 32767}) values.push_back(Raw(v));
            break;
        case bftSignedInt32:
        case bftDate:
        case bftTime:
            for (std::int32_t v : {INT32_MIN, -86400000, -1, 0, 1, 730000, INT32_MAX}) values.push_back(Raw(v));
            break;
        case bftSignedInt64:
            for (std::int64_t v : {INT64_MIN, INT64_MIN + 1, std::int64_t{-1} << 40, std::int64_t{-1}, std::int64_t{0},
                                   std::int64_t{1}, std::int64_t{1} << 40, INT64_MAX})
                values.push_back(Raw(v));
            break;
        case bftUnsignedInt8:
            for (std::uint8_t v : {0, 1, 127, 128, 255}) values.push_back(Raw(v));
            break;
        case bftUnsignedInt16:
            for (std::uint16_t v : {0, 1, 32767, 32768, 65535}) values.push_back(Raw(v));
            break;
        case bftUnsignedInt32:
            for (std::uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) values.push_back(Raw(v));
            break;
        case bftLogical:
            for (std::uint16_t v : {0, 1, 2, 0xFFFF}) values.push_back(Raw(v));
            break;
        case bftSingle:
            for (double v : doubles) values.push_back(Raw(static_cast<float>(v)));
            values.push_back(Raw(std::numeric_limits<float>::denorm_min()));
            break;
        case bftDouble:
        case bftCurrency:
            for (double v : doubles) values.push_back(Raw(v));
            break;
        case bftDateTime:
            // Date first, then time: a later date with an earlier time still sorts after.
            for (TACRDateTime v : std::initializer_list<TACRDateTime>{{0, -1}, {0, 0}, {1, -1}, {-3, 5}, {738000, 3600000},
                                                                      {738000, -1}, {738001, 0}, {INT32_MIN, INT32_MAX},
                                                                      {INT32_MAX, INT32_MIN}})
                values.push_back(Raw(v));
            break;
        case bftExtended:
            for (long double v : {-1.5L, 0.0L, 1.0L, 1.0L + 1e-18L}) values.push_back(Extended(v));
            break;
        case bftVarchar:
            for (const char* v : {"", "a", "A", "b", "ab", "Ab"}) {
                Value text(11, 0);
                std::memcpy(text.data(), v, std::strlen(v));
                values.push_back(text);
            }
            break;
        default:
            ADD_FAILURE() << "no values for type " << static_cast<int>(Type);
    }
    return values;
}

struct Column {
    const char* Name;
    TACRAdvancedFieldType Type;
    std::int32_t Size;
    TACRBaseFieldType Stored;  // what the table must hold it as
};

const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = {
        {"I8", aftShortint, 0, bftSignedInt8},     {"I16", aftSmallint, 0, bftSignedInt16},
        {"I32", aftInteger, 0, bftSignedInt32},    {"I64", aftLargeint, 0, bftSignedInt64},
        {"U8", aftByte, 0, bftUnsignedInt8},       {"U16", aftWord, 0, bftUnsignedInt16},
        {"U32", aftCardinal, 0, bftUnsignedInt32}, {"F32", aftSingle, 0, bftSingle},
        {"F64", aftDouble, 0, bftDouble},          {"CUR", aftCurrency, 0, bftCurrency},
        {"D", aftDate, 0, bftDate},                {"T", aftTime, 0, bftTime},
        {"DT", aftDateTime, 0, bftDateTime},       {"B", aftBoolean, 0, bftLogical},
        {"S", aftString, 10, bftVarchar},          {"X", aftExtended, 0, bftExtended},
        {"ID", aftInteger, 0, bftSignedInt32},
    };
    return columns;
}

// A temporary table with one column per type above; records are made with Record(n), which
// gives every column a value from its table, each column cycling at its own pace so that
// records tie on some columns and differ on others. The last column, ID, is the row number.
class TypesTable {
public:
    explicit TypesTable(std::int64_t MemoryRecordLimit = -1) {
        table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
        table->MemoryRecordLimit = MemoryRecordLimit;
        TACRFieldDefs fields;
        std::vector<tabletest::FieldShape> shapes;
        for (const Column& c : Columns()) shapes.push_back({c.Name, c.Type, c.Size});
        tabletest::AddFields(fields, shapes);
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        table->CreateTable(cursor, fields, indexes, constraints);
        table->OpenTable(cursor);
        cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
        for (std::size_t i = 0; i < Columns().size(); ++i) {
            const TACRFieldDef& def = Field(static_cast<std::int32_t>(i));
            EXPECT_EQ(def.BaseFieldType, Columns()[i].Stored) << Columns()[i].Name;
            values.push_back(ValuesOf(def.BaseFieldType));
        }
    }
    ~TypesTable() { cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer); }

    const TACRFieldDef& Field(std::int32_t FieldNo) { return *table->FieldManager->FieldDefs.GetDef(FieldNo); }

    std::vector<std::uint8_t> Record(std::int32_t N) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize), 0);
        const auto idNo = static_cast<std::int32_t>(Columns().size() - 1);
        for (std::int32_t f = 0; f < idNo; ++f) {
            const auto& choices = values[static_cast<std::size_t>(f)];
            // Steps prime to most table sizes; N / 3 makes runs of equal values.
            const Value& v = choices[static_cast<std::size_t>((N / (1 + f % 3)) * (2 * f + 1) + f) % choices.size()];
            Put(record, f, v);
        }
        Put(record, idNo, Raw(N));
        return record;
    }

    void Put(std::vector<std::uint8_t>& Record, std::int32_t FieldNo, const Value& V) {
        SetNullFlag(V.empty(), FieldNo, Record.data());
        if (!V.empty()) std::memcpy(Record.data() + Field(FieldNo).MemoryOffset, V.data(), V.size());
    }

    void Insert(const std::vector<std::uint8_t>& Record) {
        std::memcpy(cursor.CurrentRecordBuffer, Record.data(), Record.size());
        table->InsertRecord(cursor);
    }

    // The ID column of every record in record-number order.
    std::vector<std::int32_t> Ids() {
        std::vector<std::int32_t> ids;
        auto& records = *table->TemporaryRecords();
        const std::int32_t offset = Field(static_cast<std::int32_t>(Columns().size() - 1)).MemoryOffset;
        for (std::int64_t n = 0; n < records.GetRecordCount(); ++n) {
            EXPECT_TRUE(records.ReadRecord(cursor.CurrentRecordBuffer, n));
            std::int32_t id = 0;
            std::memcpy(&id, cursor.CurrentRecordBuffer + offset, 4);
            ids.push_back(id);
        }
        return ids;
    }

    std::unique_ptr<TACRBTreeKeyRef> KeyRef(const TACRIndexDef& Order) {
        auto keyRef = std::make_unique<TACRBTreeKeyRef>();
        keyRef->Assign(Order, table->IndexManager.get());
        return keyRef;
    }

    TACRTemporaryDatabaseData database;
    TTestSession session{1};
    TTestCursor cursor{&session};
    TACRTemporaryTableData* table = nullptr;
    std::vector<std::vector<Value>> values;
};

// An order over the named columns, each "NAME" or "NAME DESC".
std::unique_ptr<TACRIndexDef> Order(const std::vector<std::string>& Columns) {
    TACRIndexDefs defs;
    std::vector<std::string> names;
    for (const std::string& c : Columns) names.push_back(c.substr(0, c.find(' ')));
    TACRIndexDef* def = tabletest::AddIndexDef(defs, "ORDER", names);
    for (std::size_t i = 0; i < Columns.size(); ++i)
        def->GetIndexColumn(static_cast<std::int32_t>(i)).Descending = Columns[i].find(" DESC") != std::string::npos;
    auto order = std::make_unique<TACRIndexDef>();
    order->Assign(*def);
    return order;
}

int Sign(std::int32_t c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// The stable order CompareKeys gives to the records: what sorting must give.
std::vector<std::int32_t> ExpectedIds(TypesTable& T, const TACRIndexDef& OrderDef, std::int32_t Count) {
    auto keyRef = T.KeyRef(OrderDef);
    const auto size = static_cast<std::size_t>(std::max(keyRef->KeySize, 1));
    std::vector<std::uint8_t> keys(static_cast<std::size_t>(Count) * size, 0);
    for (std::int32_t n = 0; n < Count; ++n) keyRef->MakeKeyFromRecordBuffer(T.Record(n).data(), keys.data() + n * size);
    std::vector<std::int32_t> ids(static_cast<std::size_t>(Count));
    for (std::int32_t n = 0; n < Count; ++n) ids[static_cast<std::size_t>(n)] = n;
    std::stable_sort(ids.begin(), ids.end(), [&](std::int32_t a, std::int32_t b) {
        return keyRef->CompareKeys(keys.data() + a * size, keys.data() + b * size) < 0;
    });
    return ids;
}

TEST(TempTableSortKeys, WordsOrderEveryPairAsTheKeysDo) {
    TypesTable t;
    constexpr std::int32_t kRecords = 90;
    std::vector<std::vector<std::string>> orders;
    for (const Column& c : Columns()) {
        if (c.Stored == bftVarchar || c.Stored == bftExtended) continue;
        orders.push_back({c.Name});
        orders.push_back({std::string(c.Name) + " DESC"});
    }
    orders.push_back({"B", "F64 DESC", "I64"});
    orders.push_back({"DT DESC", "U32", "F32 DESC", "I8"});
    orders.push_back({"I16 DESC", "CUR", "D", "T DESC", "U8", "U16 DESC"});
    for (const auto& columns : orders) {
        SCOPED_TRACE(columns.front() + (columns.size() > 1 ? " ..." : ""));
        const auto keyRef = t.KeyRef(*Order(columns));
        ASSERT_TRUE(TACRTemporarySortKeys::Supports(*keyRef));
        const TACRTemporarySortKeys words(*keyRef);
        const auto width = static_cast<std::size_t>(words.WordCount());
        const auto keySize = static_cast<std::size_t>(keyRef->KeySize);
        std::vector<std::uint64_t> allWords(kRecords * width);
        std::vector<std::uint8_t> keys(kRecords * keySize, 0);
        for (std::int32_t n = 0; n < kRecords; ++n) {
            const auto record = t.Record(n);
            words.MakeWords(record.data(), allWords.data() + n * width);
            keyRef->MakeKeyFromRecordBuffer(record.data(), keys.data() + n * keySize);
        }
        int mismatches = 0;
        for (std::int32_t a = 0; a < kRecords; ++a)
            for (std::int32_t b = 0; b < kRecords; ++b) {
                const int byKeys = Sign(keyRef->CompareKeys(keys.data() + a * keySize, keys.data() + b * keySize));
                const int byWords = Sign(words.CompareWords(allWords.data() + a * width, allWords.data() + b * width));
                if (byKeys != byWords && ++mismatches <= 3)
                    ADD_FAILURE() << "records " << a << " and " << b << ": keys " << byKeys << ", words " << byWords;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(TempTableSortKeys, OnlyTypesWhoseOrderTheWordsCarryAreTaken) {
    TypesTable t;
    EXPECT_TRUE(TACRTemporarySortKeys::Supports(*t.KeyRef(*Order({"F64", "DT DESC", "I64"}))));
    EXPECT_FALSE(TACRTemporarySortKeys::Supports(*t.KeyRef(*Order({"F64", "S"}))));
    EXPECT_FALSE(TACRTemporarySortKeys::Supports(*t.KeyRef(*Order({"X"}))));
}

// Through SortRecords: the record order is the stable CompareKeys order for word keys of one
// to five words and more (each sort shape), for keys that take the general path, in memory
// and with records in the spill file; one-word keys of many records take the radix sort.
TEST(TempTableSortKeys, SortedRecordsFollowTheKeysStably) {
    for (const std::int32_t kRecords : {150, 700}) {
        const std::vector<std::vector<std::string>> orders = {
            {"B"},                                  // one word, many ties
            {"F64 DESC"},                           // NaN, -0.0 and NULL ties
            {"I64", "B DESC"},                      // three words
            {"DT", "I8 DESC"},                      // three words
            {"I64 DESC", "DT"},                     // four words
            {"DT DESC", "I64", "U8"},               // five words: the general word sort
            {"D", "T DESC", "U16", "CUR", "F32"},   // five one-word parts
            {"S", "I32"},                           // text: the key comparison
            {"X DESC", "B"},                        // extended: the key comparison
        };
        for (const std::int64_t limit : {std::int64_t{-1}, std::int64_t{40}}) {
            for (const auto& columns : orders) {
                SCOPED_TRACE(columns.front() + " limit " + std::to_string(limit) + " records " + std::to_string(kRecords));
                TypesTable t(limit);
                for (std::int32_t n = 0; n < kRecords; ++n) t.Insert(t.Record(n));
                const auto order = Order(columns);
                t.table->SortRecords(*order);
                EXPECT_EQ(t.Ids(), ExpectedIds(t, *order, kRecords));
                EXPECT_EQ(t.table->TemporaryRecords()->GetRecordCount(), kRecords);
                EXPECT_EQ(t.table->TemporaryRecords()->GetSpillFile() != nullptr, limit >= 0);
            }
        }
    }
}

TEST(TempTableSortKeys, AWrongReorderIsRefusedAndTheRecordsStay) {
    TypesTable t;
    for (std::int32_t n = 0; n < 5; ++n) t.Insert(t.Record(n));
    auto& records = *t.table->TemporaryRecords();
    EXPECT_EQ(NativeErrorOf([&] { records.ReorderInMemory({4, 3, 2, 1}); }), 10126);
    EXPECT_EQ(NativeErrorOf([&] { records.ReorderInMemory({4, 3, 2, 1, 5}); }), 10127);
    EXPECT_EQ(NativeErrorOf([&] { records.ReorderInMemory({-1, 3, 2, 1, 0}); }), 10127);
    EXPECT_EQ(t.Ids(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(records.ReorderInMemory({4, 3, 2, 1, 0}));
    EXPECT_EQ(t.Ids(), (std::vector<std::int32_t>{4, 3, 2, 1, 0}));

    TypesTable spilled(3);
    for (std::int32_t n = 0; n < 5; ++n) spilled.Insert(spilled.Record(n));
    EXPECT_FALSE(spilled.table->TemporaryRecords()->ReorderInMemory({4, 3, 2, 1, 0}));
    EXPECT_EQ(spilled.Ids(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

}  // namespace
