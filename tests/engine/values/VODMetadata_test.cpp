/*
 * Checks the field, index and sequence definitions, their lists and the in-memory record layout.
 * As with the stored forms, Make functions supply fixed definitions, DefCase and ListCase wrap
 * them into save and reload steps, and the results are compared with a table of reference bytes.
 * Field definitions also carry a format version, which has to be set before a load because it
 * decides which items are read. The remaining tests change or shorten the reference bytes to pin
 * down error codes, or exercise offsets, sequences, index lookup and list ownership directly.
 */
#include "VODMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODConverts.h"
#include "VODExcept.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::NativeErrorOf;

// The stored forms laid out by ref/meta_make_golden.py from the item tables.
const std::map<std::string, Bytes>& Golden() {
    // Read on the first call and kept for the whole run; callers get a reference and copy a form
    // before changing it.
    static const auto forms = testsupport::ReadNamedHexTable(std::string(TEST_SOURCE_DIR) + "/ref/meta_golden.txt");
    return forms;
}

Bytes Content(vcl::TMemoryStream& stream) { return testsupport::StreamBytes(stream); }

void Fill(vcl::TMemoryStream& stream, const Bytes& bytes) { testsupport::FillStream(stream, bytes); }

// ---- The definitions of the golden cases ----

void MakeVarchar(TACRFieldDef& def) {
    def.Name = "Name";
    def.ObjectId = 3;
    def.SetFieldDefDataType(aftString, 20);
    // The type passed here is the storage type that aftString leads to, so the default value and
    // the field agree.
    def.DefaultValue.Clear(bftVarchar);
}

void MakeBlob(TACRFieldDef& def) {
    def.Name = "Data";
    def.ObjectId = 4;
    def.SetFieldDefDataType(aftBlob, 0);
    def.DefaultValue.Clear(bftBlob);
    // The compression settings and the block size differ from the values of a new definition (no
    // compression, 102400), so the stored bytes show whether they were really written.
    def.BLOBCompressionAlgorithm = acaZLIB;
    def.BLOBCompressionMode = 6;
    def.BLOBBlockSize = 524288;
}

void MakeAutoinc(TACRFieldDef& def) {
    def.Name = "Id";
    def.ObjectId = 2;
    def.SetFieldDefDataType(aftAutoInc, 0);
    // Links the field to a sequence by object id; a new definition has -1 here.
    def.AutoincSequenceObjectId = 9;
}

void MakeIntegerDefault(TACRFieldDef& def) {
    def.Name = "Qty";
    def.ObjectId = 5;
    def.SetFieldDefDataType(aftInteger, 0);
    def.DefaultValue.SetDataAsSignedInt32(5);
}

void MakeWideDefault(TACRFieldDef& def) {
    def.Name = "Note";
    def.SetFieldDefDataType(aftWideString, 8);
    def.DefaultValue.Clear(bftWideVarchar);
    // The text holds one character outside ASCII, so the case covers more than bytes padded with
    // zeros.
    def.DefaultValue.SetDataAsWideString(u"Z\u00e9");
}

void MakeIndexes(TACRIndexDefs& list) {
    // The list owns the definition it creates; the returned pointer is for filling it in.
    TACRIndexDef* pk = list.AddCreated();
    pk->Name = "PK_T";
    pk->ObjectId = 1;
    pk->Unique = true;
    pk->Primary = true;
    pk->RootPageNo = 12;
    // The columns have to exist before GetIndexColumn is called, since a position at or past the
    // count raises a range error.
    pk->SetColumnCount(2);
    pk->GetIndexColumn(0).FieldName = "Id";
    pk->GetIndexColumn(1).FieldName = "Name";
    pk->GetIndexColumn(1).Descending = true;
    pk->GetIndexColumn(1).CaseInsensitive = true;
    // An index without columns, so the form also covers a column count of zero followed directly
    // by the end of the list.
    TACRIndexDef* empty = list.AddCreated();
    empty->Name = "IX_Empty";
    empty->ObjectId = 6;
    empty->IndexType = itAnotherOne;
}

void MakeFieldList(TACRFieldDefs& list) {
    // The version belongs to the list and is set before any definition is added. At 2.098 the
    // varchar field is stored without its compression group.
    list.FormatVersion = 2.098;
    MakeAutoinc(*list.AddCreated());
    MakeVarchar(*list.AddCreated());
    MakeBlob(*list.AddCreated());
}

// A case: how to write it, and how to read it back and write it again.
struct StoredCase {
    std::string name;
    std::function<void(vcl::TStream&)> save;
    std::function<void(vcl::TStream&, vcl::TStream&)> reload;  // load from the first, save to the second
};

// Def is named by the caller because it cannot be deduced from a lambda passed as a std::function.
// The version has an effect for TACRFieldDef alone; the other definitions pass 0 and it is
// ignored.
template <class Def>
StoredCase DefCase(const std::string& name, double version, std::function<void(Def&)> make) {
    auto save = [=](vcl::TStream& s) {
        Def def;
        make(def);
        if constexpr (std::is_same_v<Def, TACRFieldDef>) def.FormatVersion = version;
        def.SaveToStream(s);
    };
    auto reload = [=](vcl::TStream& in, vcl::TStream& out) {
        Def def;
        // The version has to be in place before the load: with the wrong one, a varchar form would
        // be read with six bytes too many or too few.
        if constexpr (std::is_same_v<Def, TACRFieldDef>) def.FormatVersion = version;
        def.LoadFromStream(in);
        def.SaveToStream(out);
    };
    return {name, save, reload};
}

template <class List>
StoredCase ListCase(const std::string& name, std::function<void(List&)> make) {
    auto save = [=](vcl::TStream& s) {
        List list;
        make(list);
        list.SaveToStream(s);
    };
    auto reload = [=](vcl::TStream& in, vcl::TStream& out) {
        List list;
        make(list);  // the same format version; the definitions are replaced by the load
        list.LoadFromStream(in);
        list.SaveToStream(out);
    };
    return {name, save, reload};
}

std::vector<StoredCase> StoredCases() {
    return {
        DefCase<TACRMetaObjectDef>("head_new", 0, [](TACRMetaObjectDef&) {}),
        DefCase<TACRFieldDef>("field_varchar_2098", 2.098, MakeVarchar),
        DefCase<TACRFieldDef>("field_varchar_2099", 2.099, MakeVarchar),
        DefCase<TACRFieldDef>("field_blob_2098", 2.098, MakeBlob),
        DefCase<TACRFieldDef>("field_autoinc", 2.099, MakeAutoinc),
        DefCase<TACRFieldDef>("field_integer_default", 2.099, MakeIntegerDefault),
        DefCase<TACRFieldDef>("field_wide_default_2099", 3.0, MakeWideDefault),
        ListCase<TACRFieldDefs>("field_list_2098", MakeFieldList),
        ListCase<TACRFieldDefs>("field_list_empty", [](TACRFieldDefs&) {}),
        ListCase<TACRIndexDefs>("index_list", MakeIndexes),
        DefCase<TACRIndexDef>("index_long_column",
                              0,
                              [](TACRIndexDef& def) {
                                  def.Name = "IX";
                                  def.ObjectId = 8;
                                  def.SetColumnCount(1);
                                  // The longest column name that can be stored; 256 characters are
                                  // refused, as a later test shows.
                                  def.GetIndexColumn(0).FieldName = std::string(255, 'F');
                                  def.GetIndexColumn(0).CaseInsensitive = true;
                              }),
        DefCase<TACRSequenceDef>("sequence_new", 0,
                                 [](TACRSequenceDef& def) {
                                     def.Name = "SEQ1";
                                     def.ObjectId = 7;
                                 }),
        DefCase<TACRSequenceDef>("sequence_negative", 0,
                                 [](TACRSequenceDef& def) {
                                     def.Name = "Down";
                                     def.DataType = bftSignedInt64;
                                     // The limits, the current value and the increment are all
                                     // negative, which checks that the signs survive storing and
                                     // loading.
                                     def.MinValue = -100;
                                     def.MaxValue = -1;
                                     def.CurrentValue = -50;
                                     def.Increment = -5;
                                     def.Cycled = false;
                                 }),
    };
}

TEST(MetadataStoredForms, MatchTheItemTablesByteForByteAndReloadToTheSameBytes) {
    for (const StoredCase& c : StoredCases()) {
        SCOPED_TRACE(c.name);
        // Stops with a named failure when the reference table lacks the case, before at() could
        // throw.
        ASSERT_TRUE(Golden().count(c.name));
        const Bytes& expected = Golden().at(c.name);
        vcl::TMemoryStream written;
        c.save(written);
        EXPECT_EQ(Content(written), expected);

        vcl::TMemoryStream in, again;
        Fill(in, expected);
        c.reload(in, again);
        // The load has to consume the form to its last byte; unread bytes would not show in the
        // saved copy.
        EXPECT_EQ(in.Position(), in.Size());
        EXPECT_EQ(Content(again), expected);
    }
}

TEST(MetadataStoredForms, ASequenceListStoresAndReadsItsCountAlone) {
    TACRSequenceDefs list;
    list.AddCreated()->Name = "A";
    list.AddCreated()->Name = "B";
    vcl::TMemoryStream stream;
    list.SaveToStream(stream);
    EXPECT_EQ(Content(stream), Golden().at("sequence_list"));
    stream.SetPosition(0);
    list.LoadFromStream(stream);
    EXPECT_EQ(list.LoadedCount, 2);
    // The load empties the list and records the stored count in LoadedCount, but creates no
    // definitions, since the form holds no more than the count.
    EXPECT_EQ(list.GetCount(), 0);
    // Three bytes are one short of the 4-byte count.
    Fill(stream, {2, 0, 0});
    EXPECT_EQ(NativeErrorOf([&] { list.LoadFromStream(stream); }), 10159);
}

TEST(MetadataStoredForms, EveryTruncationIsRefusedWithAnEngineError) {
    for (const StoredCase& c : StoredCases()) {
        const Bytes& full = Golden().at(c.name);
        // Tries each proper prefix, including the empty one. Any item whose end is not checked
        // would let some cut pass without an exception.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(c.name + " cut at " + std::to_string(cut));
            vcl::TMemoryStream in, out;
            Fill(in, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_THROW(c.reload(in, out), EACRException);
        }
    }
}

TEST(MetadataStoredForms, TruncationNamesTheItemThatCouldNotBeRead) {
    // The field is called "Name", so its head is 1 + 4 + 4 = 9 bytes. The two type bytes follow at
    // 9 and 10, the size at 11 to 14, the compression group at 15 to 20 and the default value from
    // 21. A cut at 13 therefore leaves half of the size and gives 10189.
    const Bytes& varchar = Golden().at("field_varchar_2099");
    // The head of "Id" is 7 bytes, so the types are at 7 and 8 and the size at 9. The sequence id
    // starts at 13, four 8-byte numbers at 17, 25, 33 and 41, and the last byte is at 49. Each cut
    // falls inside or just before the item whose code is expected.
    const Bytes& autoinc = Golden().at("field_autoinc");
    struct Cut {
        const Bytes* form;
        std::size_t length;
        std::int32_t code;
    } cuts[] = {
        {&varchar, 0, 10166},  {&varchar, 3, 10167},  {&varchar, 7, 10169},  {&varchar, 9, 10187},
        {&varchar, 10, 10188}, {&varchar, 13, 10189}, {&varchar, 15, 10192}, {&varchar, 16, 10193},
        {&varchar, 20, 10194}, {&varchar, 21, 10183}, {&varchar, 22, 10184}, {&autoinc, 14, 10195},
        {&autoinc, 20, 10690}, {&autoinc, 28, 10691}, {&autoinc, 36, 10692}, {&autoinc, 44, 10693},
        {&autoinc, 49, 10694},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.length);
        vcl::TMemoryStream in;
        Fill(in, Bytes(cut.form->begin(), cut.form->begin() + static_cast<std::ptrdiff_t>(cut.length)));
        TACRFieldDef def;
        // Needed for the varchar cuts from 15 to 20, which fall in the compression group that is
        // read from this version on.
        def.FormatVersion = 2.099;
        EXPECT_EQ(NativeErrorOf([&] { def.LoadFromStream(in); }), cut.code);
    }
}

TEST(MetadataStoredForms, DamagedCountsTypesAndSizesAreRefusedWithTheItemsCode) {
    // Works on a copy, so the shared table stays unchanged. The patch overwrites bytes without
    // extending the form and has to fit inside it.
    auto patched = [](const std::string& name, std::size_t offset, Bytes bytes) {
        Bytes form = Golden().at(name);
        std::memcpy(form.data() + offset, bytes.data(), bytes.size());
        return form;
    };
    const Bytes bigCount{0x40, 0x42, 0x0F, 0x00};  // 1,000,000
    const Bytes negative{0xFF, 0xFF, 0xFF, 0xFF};
    struct Damage {
        const char* what;
        Bytes form;
        std::int32_t code;
        std::function<void(vcl::TStream&)> load;
    };
    auto fields = [](vcl::TStream& s) { TACRFieldDefs().LoadFromStream(s); };
    auto indexes = [](vcl::TStream& s) { TACRIndexDefs().LoadFromStream(s); };
    auto sequences = [](vcl::TStream& s) { TACRSequenceDefs().LoadFromStream(s); };
    // In the lists the first definition starts at 4. The autoinc field there has a 7-byte head,
    // which puts its storage type at 4 + 7 and its user type at 4 + 8. PK_T has its column count
    // at 4 + 12 and its first column name length at 4 + 20. The text size 0x7FFFFFFF is refused
    // because the terminator would take the memory size to 2147483648. The last case claims 64
    // bytes for a default value that has 4.
    const Damage damages[] = {
        {"field count beyond the bytes", patched("field_list_2098", 0, bigCount), 10159, fields},
        {"negative field count", patched("field_list_2098", 0, negative), 10159, fields},
        {"negative sequence count", patched("sequence_list", 0, negative), 10159, sequences},
        {"index count beyond the bytes", patched("index_list", 0, bigCount), 10159, indexes},
        {"column count beyond the bytes", patched("index_list", 4 + 12, bigCount), 10352, indexes},
        {"negative column count", patched("index_list", 4 + 12, negative), 10352, indexes},
        {"empty column name", patched("index_list", 4 + 20, {0}), 10358, indexes},
        {"unknown storage type", patched("field_list_2098", 4 + 7, {0}), 10187, fields},
        {"file reference type", patched("field_list_2098", 4 + 7, {25}), 10187, fields},
        {"storage type past the list", patched("field_list_2098", 4 + 7, {200}), 10187, fields},
        {"unknown user type", patched("field_list_2098", 4 + 8, {0}), 10188, fields},
        {"user type past the list", patched("field_list_2098", 4 + 8, {36}), 10188, fields},
        // Types that disagree: the record is laid out by one and the value read by the other.
        {"a Boolean stored in 8 bytes", patched("field_list_2098", 4 + 7, {bftSignedInt64, aftBoolean}), 10188, fields},
        {"an Integer stored as a Boolean", patched("field_list_2098", 4 + 7, {bftLogical, aftInteger}), 10188, fields},
        {"a Memo stored as a Blob", patched("field_list_2098", 4 + 7, {bftBlob, aftMemo}), 10188, fields},
        {"negative text size", patched("field_varchar_2098", 11, negative), 10189,
         [](vcl::TStream& s) { TACRFieldDef().LoadFromStream(s); }},
        {"text size beyond 32 bits", patched("field_varchar_2098", 11, {0xFF, 0xFF, 0xFF, 0x7F}), 10189,
         [](vcl::TStream& s) { TACRFieldDef().LoadFromStream(s); }},
        {"default value of a size past the end", patched("field_integer_default", 16, {0x40, 0, 0, 0}), 10185,
         [](vcl::TStream& s) { TACRFieldDef().LoadFromStream(s); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        vcl::TMemoryStream in;
        Fill(in, d.form);
        EXPECT_EQ(NativeErrorOf([&] { d.load(in); }), d.code);
    }
}

TEST(MetadataStoredForms, ALoadedListKeepsTheDefinitionsReadBeforeTheFailure) {
    Bytes form = Golden().at("field_list_2098");
    // Dropping the last byte damages the third definition and leaves the first two whole.
    form.resize(form.size() - 1);
    vcl::TMemoryStream in;
    Fill(in, form);
    TACRFieldDefs list;
    list.FormatVersion = 2.098;
    EXPECT_THROW(list.LoadFromStream(in), EACRException);
    // LoadedCount is the count read from the stream, while GetCount counts the definitions kept.
    // After a failure they differ, and the half-read definition is not in the list.
    EXPECT_EQ(list.LoadedCount, 3);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetDef(1)->Name, "Name");
}

TEST(MetadataStoredForms, VarcharCompressionGroupIsReadOnlyFromFormat2099On) {
    // The gate decides how the same bytes are read: a 2.098 reader takes the compression
    // group of a 2.099 form for the default value and fails on it.
    vcl::TMemoryStream in;
    Fill(in, Golden().at("field_varchar_2099"));
    TACRFieldDef def;
    def.FormatVersion = 2.099;
    def.LoadFromStream(in);
    EXPECT_EQ(def.BLOBBlockSize, DefaultBLOBBlockSize);
    // The first load moved the stream to its end, so it is filled again for the second reader.
    Fill(in, Golden().at("field_varchar_2099"));
    TACRFieldDef old;
    old.FormatVersion = 2.098;
    EXPECT_THROW(old.LoadFromStream(in), EACRException);
}

TEST(MetadataStoredForms, AnAutoincFieldLoadsWithANullDefaultOfItsStorageType) {
    vcl::TMemoryStream in;
    Fill(in, Golden().at("field_autoinc"));
    TACRFieldDef def;
    // A leftover value that the load has to clear: an autoinc form carries sequence data in place
    // of a default value.
    def.DefaultValue.SetDataAsSignedInt32(77);
    def.LoadFromStream(in);
    EXPECT_TRUE(def.DefaultValue.GetIsNull());
    EXPECT_EQ(def.DefaultValue.GetDataType(), bftSignedInt32);
    EXPECT_EQ(def.AutoincSequenceObjectId, 9);
    EXPECT_EQ(def.AutoincMaxValue, INT64_MAX);
    // The memory and disk sizes come out as the 4 bytes of a signed 32-bit integer.
    EXPECT_EQ(def.MemorySize, 4);
    EXPECT_EQ(def.DiskSize, 4);
}

TEST(MetadataStoredForms, AnUnstorableColumnNameRefusesTheSaveBeforeAnyByte) {
    // Both ends of the permitted range of 1 to 255 characters are missed by one.
    for (const std::string& bad : {std::string(), std::string(256, 'x')}) {
        TACRIndexDefs list;
        MakeIndexes(list);
        // The bad name goes into the second index. The valid first one would already be written if
        // names were checked one definition at a time, and the size of 0 below rules that out.
        list.GetIndexDef(1)->SetColumnCount(1);
        list.GetIndexDef(1)->GetIndexColumn(0).FieldName = bad;
        vcl::TMemoryStream out;
        EXPECT_THROW(list.SaveToStream(out), vcl::ERangeError);
        EXPECT_EQ(out.Size(), 0);
        EXPECT_THROW(list.GetIndexDef(1)->SaveToStream(out), vcl::ERangeError);
        EXPECT_EQ(out.Size(), 0);
    }
}

// ---- Field definitions and the record layout ----

TEST(FieldDefinitions, NewDefinitionHoldsTheDocumentedDefaults) {
    TACRFieldDef def;
    EXPECT_EQ(def.ObjectId, -1);
    EXPECT_EQ(def.FieldNoReference, 0);
    EXPECT_EQ(def.AutoincSequenceObjectId, -1);
    EXPECT_TRUE(def.DefaultValue.GetIsNull());
    EXPECT_EQ(def.BLOBCompressionAlgorithm, acaNone);
    EXPECT_EQ(def.BLOBBlockSize, 102400);
    EXPECT_EQ(def.AutoincIncrement, 1);
    EXPECT_EQ(def.AutoincMaxValue, INT64_MAX);
    EXPECT_FALSE(def.AutoincCycled);
}

TEST(FieldDefinitions, DataTypeSettersDeriveTheOtherTypeAndTheSizes) {
    struct Row {
        TACRAdvancedFieldType advanced;
        std::int32_t size;
        TACRBaseFieldType base;
        std::int32_t memory, disk;
    } rows[] = {
        {aftString, 20, bftVarchar, 21, 6},      {aftChar, 5, bftChar, 6, 6},
        {aftWideString, 10, bftWideVarchar, 22, 6}, {aftWideChar, 3, bftWideChar, 8, 8},
        {aftAutoIncLargeint, 0, bftSignedInt64, 8, 8}, {aftTimeStamp, 0, bftDateTime, 8, 8},
        {aftMemo, 0, bftClob, 8, 6},             {aftGraphic, 0, bftBlob, 8, 6},
        {aftExtended, 0, bftExtended, 10, 10},   {aftBytes, 16, bftBytes, 16, 16},
    };
    // Text in memory takes room for a terminator: 20 characters need 21 bytes and 10 wide ones
    // need (10 + 1) * 2 = 22. Varchar, memo and graphic types take 6 bytes on disk whatever their
    // size, whereas aftChar and aftWideChar take the same space in both places. Plain bytes have
    // no terminator.
    for (const Row& r : rows) {
        SCOPED_TRACE(AftToStr(r.advanced));
        TACRFieldDef def;
        def.SetFieldDefDataType(r.advanced, r.size);
        EXPECT_EQ(def.BaseFieldType, r.base);
        EXPECT_EQ(def.MemorySize, r.memory);
        EXPECT_EQ(def.DiskSize, r.disk);
    }
    TACRFieldDef def;
    // The overload for storage types works in the other direction and picks the user type that
    // belongs to it.
    def.SetFieldDefDataType(bftClob, 0);
    EXPECT_EQ(def.AdvancedFieldType, aftMemo);
}

TEST(FieldDefinitions, TypesWithoutACounterpartAreRefused) {
    TACRFieldDef def;
    try {
        def.SetFieldDefDataType(aftUnknown, 0);
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 30007);
        EXPECT_EQ(e.Message, "Unsuported data type 'Unknown' - Native error: 30007");
    }
    // The two directions report different codes: 30007 for a user type and 30008 for a storage
    // type.
    EXPECT_EQ(NativeErrorOf([&] { def.SetFieldDefDataType(bftBFile, 0); }), 30008);
    EXPECT_THROW(def.SetFieldDefDataType(aftString, -1), vcl::ERangeError);
}

TEST(FieldDefinitions, AssignCopiesAllButFieldNoReferenceAndFormatVersion) {
    TACRFieldDef source;
    MakeIntegerDefault(source);
    source.FieldNoReference = 4;
    source.FormatVersion = 2.5;
    source.MemoryOffset = 17;
    TACRFieldDef copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Name, "Qty");
    EXPECT_EQ(copy.ObjectId, 5);
    EXPECT_EQ(copy.MemoryOffset, 17);
    // These two keep the values of a new definition although the source had 4 and 2.5, so a caller
    // that needs the version has to set it after Assign.
    EXPECT_EQ(copy.FieldNoReference, 0);
    EXPECT_EQ(copy.FormatVersion, 0.0);
    EXPECT_EQ(copy.DefaultValue.GetDataAsSignedInt32(), 5);
    EXPECT_FALSE(copy.DefaultValue.IsBorrowed());
    // The copy holds a value of its own, so a later change to the source does not reach it.
    source.DefaultValue.SetDataAsSignedInt32(6);
    EXPECT_EQ(copy.DefaultValue.GetDataAsSignedInt32(), 5);
    // Assigning a definition to itself must not clear the value before copying it.
    copy.Assign(copy);
    EXPECT_EQ(copy.DefaultValue.GetDataAsSignedInt32(), 5);

    TACRIndexDef index;
    EXPECT_THROW(copy.Assign(index), vcl::EInvalidCast);
}

TEST(RecordLayout, NullBitmapTakesOneBytePerEightFields) {
    // The size is the field count divided by eight, rounded up: 8 fields need 1 byte and 9 need 2.
    // Nine integers thus give 2 + 36 = 38 bytes, and an empty list gives 0.
    for (auto [count, bitmap] : {std::pair{0, 0}, {3, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}}) {
        SCOPED_TRACE(count);
        TACRFieldDefs list;
        for (int i = 0; i < count; ++i) list.AddCreated()->SetFieldDefDataType(aftInteger, 0);
        // Offsets are not kept up to date while fields are added; this call has to follow the last
        // change.
        list.RecalcFieldOffsets();
        EXPECT_EQ(list.GetMemoryRecordBufferSize(), bitmap + 4 * count);
        if (count > 0) {
            EXPECT_EQ(list.GetDef(0)->MemoryOffset, bitmap);
            EXPECT_EQ(list.GetDef(0)->DiskOffset, bitmap);
        }
    }
}

TEST(RecordLayout, VarcharAndBlobFieldsMakeDiskAndMemoryOffsetsDriftApart) {
    TACRFieldDefs list;
    list.AddCreated()->SetFieldDefDataType(aftInteger, 0);
    list.AddCreated()->SetFieldDefDataType(aftString, 20);
    list.AddCreated()->SetFieldDefDataType(aftSmallint, 0);
    list.AddCreated()->SetFieldDefDataType(aftMemo, 0);
    list.AddCreated()->SetFieldDefDataType(aftDouble, 0);
    list.RecalcFieldOffsets();
    // After one bitmap byte each offset adds the previous field's size. In memory 1 + 4 + 21 + 2 +
    // 8 gives 36 for the last field, and its 8 bytes end the record at 44. On disk the string and
    // the memo take 6 bytes each, so the same field starts at 19 and ends at 27.
    const std::int32_t memory[] = {1, 5, 26, 28, 36};
    const std::int32_t disk[] = {1, 5, 11, 13, 19};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.GetDef(i)->MemoryOffset, memory[i]) << i;
        EXPECT_EQ(list.GetDef(i)->DiskOffset, disk[i]) << i;
    }
    EXPECT_EQ(list.GetMemoryRecordBufferSize(), 44);
    EXPECT_EQ(list.GetDef(4)->DiskOffset + list.GetDef(4)->DiskSize, 27);
    EXPECT_TRUE(list.HasBLOBOrVarchar);
    EXPECT_FALSE(list.HasAutoinc);
    EXPECT_FALSE(list.HasDefaults);

    list.GetDef(0)->DefaultValue.SetDataAsSignedInt32(1);
    // The insertion shifts the other fields up by one, so the memo is now at 4 and the string at
    // 2. Deleting the higher position first keeps the lower one valid.
    list.Insert(0, std::make_unique<TACRFieldDef>());
    list.GetDef(0)->SetFieldDefDataType(aftAutoInc, 0);
    list.Delete(4);
    list.Delete(2);
    // The three flags are read after the recalculation, which takes in the inserted and deleted
    // fields as well as the new default value.
    list.RecalcFieldOffsets();
    EXPECT_FALSE(list.HasBLOBOrVarchar);
    EXPECT_TRUE(list.HasAutoinc);
    EXPECT_TRUE(list.HasDefaults);
}

TEST(RecordLayout, RecordBeyond32BitsIsRefused) {
    TACRFieldDefs list;
    // Each field's size fits in 32 bits, but the three add up to 3221225472, beyond the signed
    // maximum of 2147483647.
    for (int i = 0; i < 3; ++i) list.AddCreated()->SetFieldDefDataType(aftBytes, 0x40000000);
    EXPECT_THROW(list.RecalcFieldOffsets(), vcl::ERangeError);
}

TEST(RecordLayout, RecordBufferHelpersAddressFieldsThroughTheDefinitions) {
    TACRFieldDefs list;
    list.AddCreated()->SetFieldDefDataType(aftInteger, 0);
    list.AddCreated()->SetFieldDefDataType(aftString, 5);
    list.AddCreated()->SetFieldDefDataType(aftSmallint, 0);
    list.RecalcFieldOffsets();
    // The buffer starts with its bits set, which marks the fields as null; each write then has to
    // clear the bit of its own field. The size is 1 + 4 + 6 + 2 = 13 bytes.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(list.GetMemoryRecordBufferSize()), 0xFF);
    const std::int32_t number = 0x01020304;
    const std::int16_t small = -2;
    SetFieldData(0, list, &number, record.data());
    // The text is longer than the field, so it is cut to five characters and a terminator and does
    // not run into the smallint behind it.
    SetFieldData(1, list, "abcdefgh", record.data());
    SetFieldData(2, list, &small, record.data());
    EXPECT_EQ(record[0] & 0x07, 0);
    EXPECT_EQ(Bytes(record.begin() + 1, record.end()),
              (Bytes{0x04, 0x03, 0x02, 0x01, 'a', 'b', 'c', 'd', 'e', 0, 0xFE, 0xFF}));
    // Sized for the field's five characters and their terminator, which is what GetFieldData
    // copies here.
    char text[6] = {};
    EXPECT_TRUE(GetFieldData(1, list, text, record.data()));
    EXPECT_STREQ(text, "abcde");
    // A null source marks the field as null. GetFieldData then returns false.
    SetFieldData(2, list, nullptr, record.data());
    EXPECT_FALSE(GetFieldData(2, list, nullptr, record.data()));
    // The list has three fields, so 3 is the first number past the end.
    EXPECT_EQ(NativeErrorOf([&] { GetFieldData(3, list, nullptr, record.data()); }), 10000);
}

// ---- Sequences ----

TEST(Sequences, ANewSequenceCountsFromOneAndCyclesToItsMinimum) {
    TACRSequenceDef seq;
    // The increment is added before the value is returned, so a sequence starting at 0 gives 1
    // first.
    EXPECT_EQ(seq.GetNextVal(), 1);
    EXPECT_EQ(seq.GetNextVal(), 2);
    seq.CurrentValue = 4294967294LL;
    EXPECT_EQ(seq.GetNextVal(), 4294967295LL);
    // Passing the maximum returns the minimum itself, not the minimum plus the increment.
    EXPECT_EQ(seq.GetNextVal(), 0);
    EXPECT_EQ(seq.GetNextVal(), 1);
}

TEST(Sequences, AnUncycledSequenceOverflowsPastItsMaximum) {
    TACRSequenceDef seq;
    seq.Name = "SEQ1";
    seq.Increment = 5;
    seq.MaxValue = 12;
    seq.Cycled = false;
    EXPECT_EQ(seq.GetNextVal(), 5);
    EXPECT_EQ(seq.GetNextVal(), 10);
    try {
        seq.GetNextVal();
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 30009);
        EXPECT_EQ(e.Message, "Sequence 'SEQ1' overflow - Native error: 30009");
    }
    // The third call computed 10 + 5 = 15, found it above 12 and raised, but the new value had
    // already been stored. The sequence therefore stays past its maximum after the error.
    EXPECT_EQ(seq.CurrentValue, 15);
}

TEST(Sequences, ASumBeyond64BitsRaisesIntegerOverflowAndKeepsTheValue) {
    TACRSequenceDef seq;
    seq.MaxValue = INT64_MAX;
    seq.CurrentValue = INT64_MAX - 1;
    EXPECT_EQ(seq.GetNextVal(), INT64_MAX);
    // A new sequence cycles, yet a sum that does not fit in 64 bits raises and does not wrap to
    // the minimum. The check comes before the store, so the current value is unchanged.
    EXPECT_THROW(seq.GetNextVal(), vcl::EIntOverflow);
    EXPECT_EQ(seq.CurrentValue, INT64_MAX);

    // The same rule at the lower end, with a sum below INT64_MIN.
    seq.Increment = -1;
    seq.CurrentValue = INT64_MIN;
    EXPECT_THROW(seq.GetNextVal(), vcl::EIntOverflow);
}

// ---- Index definitions ----

vcl::TStringList Strings(std::initializer_list<const char*> items) {
    vcl::TStringList list;
    for (const char* s : items) list.Add(s);
    return list;
}

TEST(IndexDefinitions, AssignByNamesTakesExactDirectionAndCaseTexts) {
    TACRIndexDef def;
    def.AssignByNames(Strings({"A", "B", "C"}), Strings({"DESC", "desc", "ASC"}),
                      Strings({"NO_CASE", "no_case", "CASE"}));
    ASSERT_EQ(def.GetColumnCount(), 3);
    // Only the exact text "DESC" sets Descending and only "NO_CASE" sets CaseInsensitive. The
    // lowercase forms in the second column count as ascending and case-sensitive, without an
    // error.
    EXPECT_TRUE(def.GetIndexColumn(0).Descending);
    EXPECT_TRUE(def.GetIndexColumn(0).CaseInsensitive);
    EXPECT_FALSE(def.GetIndexColumn(1).Descending);
    EXPECT_FALSE(def.GetIndexColumn(1).CaseInsensitive);
    // Column names, unlike the direction and case texts, are found regardless of case.
    EXPECT_EQ(def.FindField("c"), 2);
    EXPECT_EQ(def.FindField("D"), -1);

    // The direction list is one short here and gives 10278; a case list of the wrong length gives
    // 10279 below.
    EXPECT_EQ(NativeErrorOf([&] { def.AssignByNames(Strings({"A"}), Strings({}), Strings({"CASE"})); }), 10278);
    try {
        def.AssignByNames(Strings({"A"}), Strings({"ASC"}), Strings({"CASE", "CASE"}));
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 10279);
        EXPECT_EQ(e.Message, "Error - different lists length. L1 = 1, L2 = 2 - Native error: 10279");
    }
    EXPECT_THROW(def.GetIndexColumn(3), vcl::ERangeError);
    // Shrinking the column count keeps the leading column.
    def.SetColumnCount(1);
    EXPECT_EQ(def.GetIndexColumn(0).FieldName, "A");
}

TEST(IndexDefinitions, FindIndexMatchesLeadingColumnsByNameDirectionAndCase) {
    TACRIndexDefs list;
    MakeIndexes(list);
    // The second index that knows "Name", this time as its leading column, ascending and
    // case-sensitive. In the primary key that field comes second, so a search for it alone cannot
    // match there.
    TACRIndexDef* byName = list.AddCreated();
    byName->ObjectId = 30;
    byName->AssignByNames(Strings({"Name"}), Strings({"ASC"}), Strings({"CASE"}));
    struct Row {
        std::initializer_list<const char*> names, directions, cases;
        std::int32_t id;
    } rows[] = {
        {{"ID"}, {"ASC"}, {"CASE"}, 1},
        {{"id", "NAME"}, {"", "DESC"}, {"", "NO_CASE"}, 1},
        {{"Id", "Name"}, {"ASC", "ASC"}, {"x", "y"}, -1},
        {{"Name"}, {"DESC"}, {""}, -1},
        {{"Name"}, {"anything"}, {"CASE"}, 30},
        {{"Name"}, {""}, {"NO_CASE"}, -1},
        {{"Id", "Name", "X"}, {"", "", ""}, {"", "", ""}, -1},
        {{}, {}, {}, 1},
    };
    // A search matches when its columns are the first ones of an index, in order and with equal
    // settings, and the result is the object id of the first match. {"ID"} thus finds the key on
    // Id and Name, while three columns are more than it has. Texts other than "DESC" and "NO_CASE"
    // count as ascending and case-sensitive, so "anything" finds index 30. A search without
    // columns matches the first index.
    for (const Row& r : rows) {
        const auto names = Strings(r.names), directions = Strings(r.directions), cases = Strings(r.cases);
        EXPECT_EQ(list.FindIndex(&names, &directions, &cases), r.id) << names.CommaText();
        EXPECT_EQ(list.IsIndexExists(&names, &directions, &cases), r.id != -1);
    }
    const auto one = Strings({"Id"}), none = Strings({});
    // Each missing list has its own code, and so has each list whose length differs from that of
    // the names.
    EXPECT_EQ(NativeErrorOf([&] { list.FindIndex(nullptr, &one, &one); }), 10389);
    EXPECT_EQ(NativeErrorOf([&] { list.FindIndex(&one, nullptr, &one); }), 10390);
    EXPECT_EQ(NativeErrorOf([&] { list.FindIndex(&one, &one, nullptr); }), 10391);
    EXPECT_EQ(NativeErrorOf([&] { list.FindIndex(&one, &none, &one); }), 10276);
    EXPECT_EQ(NativeErrorOf([&] { list.FindIndex(&one, &one, &none); }), 10277);
    EXPECT_EQ(list.FindPrimaryIndex(), list.GetIndexDef(0));
    TACRIndexDefs empty;
    // Without any index even the empty search finds nothing, and the result is -1.
    EXPECT_EQ(empty.FindIndex(&none, &none, &none), -1);
    EXPECT_EQ(empty.FindPrimaryIndex(), nullptr);
}

TEST(IndexDefinitions, AssignCopiesTheColumnsIntoColumnsOfItsOwn) {
    TACRIndexDefs list;
    MakeIndexes(list);
    TACRIndexDef copy;
    copy.Assign(*list.GetIndexDef(0));
    // Changing the source after the copy shows that the two definitions do not share column
    // objects.
    list.GetIndexDef(0)->GetIndexColumn(1).FieldName = "Changed";
    EXPECT_EQ(copy.Name, "PK_T");
    EXPECT_EQ(copy.RootPageNo, 12);
    EXPECT_TRUE(copy.Primary);
    ASSERT_EQ(copy.GetColumnCount(), 2);
    EXPECT_EQ(copy.GetIndexColumn(1).FieldName, "Name");
    EXPECT_TRUE(copy.GetIndexColumn(1).Descending);
}

// ---- Lists ----

TEST(DefinitionLists, NamesAndObjectIdsAreFoundIgnoringCase) {
    TACRFieldDefs list;
    MakeFieldList(list);
    EXPECT_EQ(list.GetDefNumberByName("NAME"), 1);
    EXPECT_EQ(list.GetFieldDefByName("data"), list.GetDef(2));
    // A missing name or id gives a null pointer, not an exception, so callers have to test the
    // result.
    EXPECT_EQ(list.GetDefByName("missing"), nullptr);
    EXPECT_EQ(list.GetDefNumberByObjectId(4), 2);
    EXPECT_EQ(list.GetDefByObjectId(99), nullptr);
}

TEST(DefinitionLists, PositionsOutsideTheListRaiseTheListIndexError) {
    TACRSequenceDefs list;
    list.AddCreated();
    EXPECT_THROW(list.GetDef(1), vcl::EListError);
    EXPECT_THROW(list.GetDef(-1), vcl::EListError);
    EXPECT_THROW(list.Delete(1), vcl::EListError);
    // With one definition in the list, position 2 would leave a gap and is refused.
    EXPECT_THROW(list.Insert(2, std::make_unique<TACRSequenceDef>()), vcl::EListError);
    EXPECT_THROW(list.Move(0, 1), vcl::EListError);
}

TEST(DefinitionLists, FieldListGivesFieldsOfDerivedClassesAndRefusesOtherDefinitions) {
    // A class of its own derived from the field definition is still a field.
    struct TDerivedFieldDef : TACRFieldDef {};
    TACRFieldDefs list;
    list.AddCreated()->Name = "PLAIN";
    auto derived = std::make_unique<TDerivedFieldDef>();
    // The plain pointer is taken before the move, because derived is empty afterwards.
    TACRFieldDef* derivedRaw = derived.get();
    list.Add(std::move(derived));
    list.Add(std::make_unique<TACRSequenceDef>());
    // The list accepts an empty slot and counts it. Reading it as a field raises the same cast
    // error as a definition of another class, while a wrong position raises a list error.
    list.Add(nullptr);
    EXPECT_EQ(list.GetDef(0)->Name.str(), "PLAIN");
    EXPECT_EQ(list.GetDef(1), derivedRaw);
    EXPECT_THROW(list.GetDef(2), vcl::EInvalidCast);
    EXPECT_THROW(list.GetDef(3), vcl::EInvalidCast);
    EXPECT_THROW(list.GetDef(4), vcl::EListError);
    EXPECT_THROW(list.GetDef(-1), vcl::EListError);
    EXPECT_EQ(list.GetCount(), 4);
}

TEST(DefinitionLists, InsertMoveAndSetDefKeepOwnershipInTheList) {
    TACRSequenceDefs list;
    for (const char* name : {"A", "B", "C"}) list.AddCreated()->Name = name;
    // Moving A to position 2 gives B, C, A. Inserting D in front gives D, B, C, A, and replacing
    // position 1 with E gives the expected D, E, C, A.
    list.Move(0, 2);
    list.Insert(0, std::make_unique<TACRSequenceDef>());
    list.GetDef(0)->Name = "D";
    auto replacement = std::make_unique<TACRSequenceDef>();
    replacement->Name = "E";
    // SetDef takes over the new definition through the unique_ptr, and B is no longer in the list.
    list.SetDef(1, std::move(replacement));
    std::string names;
    for (int i = 0; i < list.GetCount(); ++i) names += list.GetDef(i)->Name.str();
    EXPECT_EQ(names, "DECA");
    EXPECT_EQ(list.GetSequenceDefByName("e"), list.GetDef(1));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(DefinitionLists, AssignCopiesEachDefinitionAndRefusesDuplicateNames) {
    TACRFieldDefs source;
    MakeFieldList(source);
    TACRFieldDefs copy;
    copy.AddCreated()->Name = "Old";
    copy.Assign(source);
    ASSERT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetDef(2)->BLOBBlockSize, 524288);
    EXPECT_NE(copy.GetDef(0), source.GetDef(0));
    // Assigning the list to itself must not empty it before the copy.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetCount(), 3);

    // Names are compared without regard to case, so "NAME" collides with "Name" at position 1.
    source.GetDef(2)->Name = "NAME";
    try {
        copy.Assign(source);
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 10424);
        EXPECT_EQ(e.Message, "Duplicate field name NAME - Native error: 10424");
    }
    // The two definitions copied before the duplicate was found remain; the three earlier ones are
    // gone.
    EXPECT_EQ(copy.GetCount(), 2);
}

TEST(DefinitionLists, TheBaseListCannotCreateDefinitions) {
    TACRMetaObjectDefs list;
    try {
        list.InternalAddCreated();
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 30339);
        EXPECT_EQ(e.Message,
                  "The method 'InternalAddCreated' not overrided in class 'TACRMetaObjectDefs' - Native error: 30339");
    }
    TACRIndexDefs indexes;
    indexes.AddCreated();
    // Assign has to create a definition for each one in the source, which the base list cannot do.
    // The index list holds one entry so that this step is reached.
    EXPECT_THROW(list.Assign(indexes), EACRException);
}

TEST(DefinitionLists, NamesAreCutTo255Characters) {
    TACRSequenceDef def;
    def.Name = std::string(300, 'n');
    EXPECT_EQ(def.Name.length(), 255u);
    vcl::TMemoryStream out;
    def.SaveToStream(out);
    // The stored form begins with a one-byte name length, and 255 is the most it can hold.
    EXPECT_EQ(out.Memory()[0], 255);
}

}  // namespace
