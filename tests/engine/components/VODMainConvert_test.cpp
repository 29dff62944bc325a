// Translation between the class library's, the components' and the engine's table
// definitions (both ways, with the constraints that carry required flags, ranges, keys and
// foreign keys), field-name lists, the record copy between two datasets, and the engine's
// version text.
//
// The record copy runs over the class library's framework with the small vector-backed test
// dataset of the framework's own tests; an engine-like subclass adds what an engine table
// offers (advanced field definitions, the last autoincrement value, progress events) and
// records what the copy did with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../vcl/TestDataSet.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODConverts.h"
#include "VODMain.h"
#include "VODMainDefs.h"

namespace {

using testsupport::NativeErrorOf;
using vcl::Variant;

// Cuts the engine's error-number suffix, so that the tests can compare the bare text. If the
// suffix is absent, find returns npos and substr returns the whole message.
std::string MessageText(const std::string& message) { return message.substr(0, message.find(" - Native error")); }

// Runs GetNamesList on a new list and returns the result as a vector, which GoogleTest can compare
// and print.
std::vector<std::string> Names(const std::string& text) {
    vcl::TStringList list;
    GetNamesList(&list, text);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
}

// ---- Field-name lists and small maps ----------------------------------------------------------

TEST(FieldNameLists, CommasCountAsSemicolonsAndNamesAreTrimmed) {
    // The empty parts matter most: "A,,B;" gives two names and " ; , " none, so callers never get
    // an empty field name. A space inside a name stays, as in "First Name".
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"A, B;C", {"A", "B", "C"}},
        {"Code", {"Code"}},
        {" Code ; Country ", {"Code", "Country"}},
        {"A,,B;", {"A", "B"}},
        {"", {}},
        {" ; , ", {}},
        {"First Name;Last", {"First Name", "Last"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Names(text), expected) << text;

    vcl::TStringList list;
    list.Add("stale");
    GetNamesList(&list, "X");
    // A count of 1 shows that the list is cleared before it is filled; appending would have given
    // 2.
    EXPECT_EQ(list.Count(), 1);
    GetNamesList(nullptr, "A;B");  // no list: nothing happens

    // This function swaps the separators and does no trimming, so the space before B stays.
    // GetNamesList is the one that trims.
    EXPECT_EQ(VODReplaceCommaToSemiColonInFieldNameNames("A, B,C;D"), "A; B;C;D");
}

TEST(CompressionAlgorithms, MapOneToOneByPositionAndOthersToNone) {
    // The pairs fix which member of one enum belongs to which of the other, so a new member or a
    // changed order in either enum shows up here.
    const std::pair<TCompressionAlgorithm, TACRCompressionAlgorithm> pairs[] = {
        {caNone, acaNone}, {caZLIB, acaZLIB}, {caBZIP, acaBZIP}, {caPPM, acaPPM}};
    for (const auto& [component, engine] : pairs) {
        EXPECT_EQ(ConvertCompressionAlgorithmToVODCompressionAlgorithm(component), engine);
        EXPECT_EQ(ConvertVODCompressionAlgorithmToCompressionAlgorithm(engine), component);
    }
    // The values 9 and 4 have no partner in the table above. Both directions fall back to no
    // compression instead of raising an error.
    EXPECT_EQ(ConvertCompressionAlgorithmToVODCompressionAlgorithm(static_cast<TCompressionAlgorithm>(9)), acaNone);
    EXPECT_EQ(ConvertVODCompressionAlgorithmToCompressionAlgorithm(static_cast<TACRCompressionAlgorithm>(4)), caNone);
}

// ---- Field definitions ------------------------------------------------------------------------

// What the storage engine does when it creates the table: gives each field an object id and
// links each NOT NULL and CHECK constraint to its field by name. The visible fields are then
// the table's fields, each showing the table field of its own position.
void LinkAsTheEngineWould(TACRFieldDefs& fields, TACRConstraintDefs& constraints, TACRFieldDefs& visible) {
    // The ids start at 100 so that they differ from the positions 0, 1, 2. Code that mixed up an
    // object id and an index would fail to find the field.
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) fields.GetDef(i)->ObjectId = 100 + i;
    for (std::int32_t i = 0; i < constraints.GetCount(); ++i) {
        TACRConstraintDef* c = constraints.GetDef(i);
        TACRConstraintColumn* target = nullptr;
        // The constraint's type decides which class it is cast to. Key and foreign-key constraints
        // leave target null and are skipped, since they do not name a single field this way.
        if (c->ConstraintType == ctNotNull) target = &static_cast<TACRConstraintDefNotNull*>(c)->Target;
        if (c->ConstraintType == ctCheck) target = &static_cast<TACRConstraintDefCheck*>(c)->Target;
        // The index found by name goes straight into GetDef, so each NOT NULL or CHECK constraint
        // passed in must name a field that exists in fields.
        if (target != nullptr) target->ObjectId = fields.GetDef(fields.GetDefNumberByName(target->Name))->ObjectId;
    }
    visible.Assign(fields);
    // FieldNoReference ties a visible field to its position in the table. Here the two lists run
    // in parallel, so the reference is the position itself.
    for (std::int32_t i = 0; i < visible.GetCount(); ++i) visible.GetDef(i)->FieldNoReference = i;
}

TEST(FieldDefinitionConversion, RequiredAndRangeBecomeConstraintsAndComeBack) {
    TACRAdvFieldDefs adv;
    adv.Add("Code", aftString, 5, true);
    TACRAdvFieldDef* level = adv.Add("Level", aftInteger, 0, false);
    // Only the lower bound is set. One bound is enough for a CHECK constraint, and the missing one
    // must stay null both ways and not turn into 0.
    level->MinValue.SetDataAsSignedInt32(10);
    TACRAdvFieldDef* weight = adv.Add("Weight", aftDouble, 0, true);
    weight->MinValue.SetDataAsDouble(0.5);
    weight->MaxValue.SetDataAsDouble(5700);
    adv.Add("Name", aftString, 30, false);

    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    constraints.AddNotNull();  // cleared by the conversion
    // The last argument says whether the table is temporary. With false, required flags and ranges
    // become constraints. The empty index list adds none of its own.
    ConvertAdvFieldDefsToVODFieldDefs(adv, fields, indexes, constraints, false);

    ASSERT_EQ(fields.GetCount(), 4);
    // In field order: Code NOT NULL, Level CHECK, Weight NOT NULL then CHECK.
    ASSERT_EQ(constraints.GetCount(), 4);
    EXPECT_EQ(constraints.GetDef(0)->ConstraintType, ctNotNull);
    EXPECT_EQ(static_cast<TACRConstraintDefNotNull*>(constraints.GetDef(0))->Target.Name, "Code");
    ASSERT_EQ(constraints.GetDef(1)->ConstraintType, ctCheck);
    const auto* levelCheck = static_cast<TACRConstraintDefCheck*>(constraints.GetDef(1));
    EXPECT_EQ(levelCheck->Target.Name, "Level");
    EXPECT_EQ(levelCheck->MinValue.GetDataAsSignedInt32(), 10);
    // A bound that was not given arrives as null, which keeps "no maximum" apart from a maximum of
    // 0.
    EXPECT_TRUE(levelCheck->MaxValue.GetIsNull());
    EXPECT_EQ(constraints.GetDef(2)->ConstraintType, ctNotNull);
    EXPECT_EQ(constraints.GetDef(3)->ConstraintType, ctCheck);

    TACRFieldDefs visible;
    // The way back finds a constraint's field by its object id, which the conversion alone does
    // not set. Without this step the constraints would not match their fields.
    LinkAsTheEngineWould(fields, constraints, visible);
    TACRAdvFieldDefs back;
    back.Add("Stale", aftBoolean, 0, false);
    // The entry "Stale" must be gone afterwards. The count of 4 below shows that the target list
    // is replaced and not extended.
    ConvertVODFieldDefsToAdvFieldDefs(visible, fields, constraints, back);
    ASSERT_EQ(back.GetCount(), 4);
    EXPECT_TRUE(back.GetDef(0)->Required);
    EXPECT_FALSE(back.GetDef(1)->Required);
    EXPECT_EQ(back.GetDef(1)->MinValue.GetDataAsSignedInt32(), 10);
    EXPECT_TRUE(back.GetDef(1)->MaxValue.GetIsNull());
    EXPECT_TRUE(back.GetDef(2)->Required);
    EXPECT_DOUBLE_EQ(back.GetDef(2)->MinValue.GetDataAsDouble(), 0.5);
    EXPECT_DOUBLE_EQ(back.GetDef(2)->MaxValue.GetDataAsDouble(), 5700);
    EXPECT_FALSE(back.GetDef(3)->Required);
    EXPECT_TRUE(back.GetDef(3)->MinValue.GetIsNull());
    EXPECT_EQ(back.GetDef(3)->Name, "Name");
    EXPECT_EQ(back.GetDef(3)->Size, 30);

    vcl::TFieldDefs plain(nullptr);
    // The class library's definitions take the required flag from the NOT NULL constraints. Level
    // has just a CHECK and so stays optional.
    ConvertVODFieldDefsToFieldDefs(fields, constraints, plain);
    ASSERT_EQ(plain.Count(), 4);
    EXPECT_TRUE(plain[0]->Required());
    EXPECT_FALSE(plain[1]->Required());
    EXPECT_TRUE(plain[2]->Required());
    EXPECT_EQ(plain[3]->DataType, vcl::ftString);
    EXPECT_EQ(plain[3]->Size, 30);
}

TEST(FieldDefinitionConversion, EngineSettingsTravelBothWays) {
    TACRAdvFieldDefs adv;
    TACRAdvFieldDef* id = adv.Add("Id", aftAutoIncLargeint, 0, false);
    // The settings all differ from one another, and some are negative. Two settings swapped in the
    // conversion, or a lost sign, would show in the comparison.
    id->AutoincIncrement = -3;
    id->AutoincInitialValue = 900;
    id->AutoincMinValue = -100;
    id->AutoincMaxValue = 1000;
    id->AutoincCycled = true;
    TACRAdvFieldDef* notes = adv.Add("Notes", aftMemo, 0, false);
    notes->BlobCompressionAlgorithm = caBZIP;
    notes->BlobCompressionMode = 9;
    notes->BlobBlockSize = 65536;
    TACRAdvFieldDef* unit = adv.Add("Unit", aftString, 3, false);
    unit->DefaultValue.SetDataAsString("kg");

    TACRFieldDefs fields;
    TACRConstraintDefs constraints;
    ConvertAdvFieldDefsToVODFieldDefs(adv, fields, TACRIndexDefs(), constraints, false);
    // No field is required or has a range, and a default value makes no constraint, so the list
    // stays empty.
    EXPECT_EQ(constraints.GetCount(), 0);
    const TACRFieldDef* engineId = fields.GetDef(0);
    EXPECT_EQ(engineId->AdvancedFieldType, aftAutoIncLargeint);
    // The autoincrement type is stored as a plain signed 64-bit integer. The advanced type next to
    // it is what keeps the field's autoincrement meaning.
    EXPECT_EQ(engineId->BaseFieldType, bftSignedInt64);
    EXPECT_EQ(engineId->AutoincIncrement, -3);
    EXPECT_EQ(engineId->AutoincInitialValue, 900);
    EXPECT_EQ(engineId->AutoincMinValue, -100);
    EXPECT_EQ(engineId->AutoincMaxValue, 1000);
    EXPECT_TRUE(engineId->AutoincCycled);
    EXPECT_EQ(fields.GetDef(1)->BLOBCompressionAlgorithm, acaBZIP);
    EXPECT_EQ(fields.GetDef(1)->BLOBCompressionMode, 9);
    EXPECT_EQ(fields.GetDef(1)->BLOBBlockSize, 65536);
    EXPECT_EQ(fields.GetDef(2)->BaseFieldType, bftVarchar);
    EXPECT_EQ(fields.GetDef(2)->Size, 3);
    EXPECT_EQ(fields.GetDef(2)->DefaultValue.GetDataAsString(), "kg");

    TACRFieldDefs visible;
    // With no constraints to link, this call just supplies the object ids and the visible fields
    // that the way back needs.
    LinkAsTheEngineWould(fields, constraints, visible);
    TACRAdvFieldDefs back;
    ConvertVODFieldDefsToAdvFieldDefs(visible, fields, constraints, back);
    EXPECT_EQ(back.GetDef(0)->AutoincIncrement, -3);
    EXPECT_EQ(back.GetDef(0)->AutoincInitialValue, 900);
    EXPECT_EQ(back.GetDef(0)->AutoincMinValue, -100);
    EXPECT_EQ(back.GetDef(0)->AutoincMaxValue, 1000);
    EXPECT_TRUE(back.GetDef(0)->AutoincCycled);
    EXPECT_EQ(back.GetDef(1)->BlobCompressionAlgorithm, caBZIP);
    EXPECT_EQ(back.GetDef(1)->BlobCompressionMode, 9);
    EXPECT_EQ(back.GetDef(1)->BlobBlockSize, 65536);
    EXPECT_EQ(back.GetDef(2)->DefaultValue.GetDataAsString(), "kg");
}

// Every one of the 35 engine field types survives the trip to the engine's definitions and
// back; the unknown type has no storage form and is refused.
TEST(FieldDefinitionConversion, EveryAdvancedTypeRoundTrips) {
    // The loop counts through the enum as integers, so aftChar to aftWideMemo must be contiguous
    // values. A type added in between is tested automatically; one added after aftWideMemo is not.
    for (int t = aftChar; t <= aftWideMemo; ++t) {
        const auto type = static_cast<TACRAdvancedFieldType>(t);
        SCOPED_TRACE(AftToStr(type));
        // Only text and byte types take a length. The others are added with size 0, and for those
        // the size is not compared afterwards.
        const bool sized = IsStringFieldType(type) || IsBytesFieldType(type);
        TACRAdvFieldDefs adv;
        adv.Add("F", type, sized ? 12 : 0, false);
        TACRFieldDefs fields;
        TACRConstraintDefs constraints;
        ConvertAdvFieldDefsToVODFieldDefs(adv, fields, TACRIndexDefs(), constraints, false);
        EXPECT_EQ(fields.GetDef(0)->AdvancedFieldType, type);
        EXPECT_EQ(fields.GetDef(0)->BaseFieldType, AdvancedFieldTypeToBaseFieldType(type));
        TACRFieldDefs visible;
        LinkAsTheEngineWould(fields, constraints, visible);
        TACRAdvFieldDefs back;
        ConvertVODFieldDefsToAdvFieldDefs(visible, fields, constraints, back);
        EXPECT_EQ(back.GetDef(0)->DataType, type);
        if (sized) {
            EXPECT_EQ(back.GetDef(0)->Size, 12);
        }
    }
    TACRAdvFieldDefs unknown;
    unknown.Add("F", aftUnknown, 0, false);
    TACRFieldDefs fields;
    TACRConstraintDefs constraints;
    // The error must come from the conversion itself, before a table could be created with a field
    // that has no storage type.
    EXPECT_EQ(NativeErrorOf([&] { ConvertAdvFieldDefsToVODFieldDefs(unknown, fields, TACRIndexDefs(), constraints, false); }),
              30007);
}

// The class-library types the planner's tables use map to these engine types and back.
TEST(FieldDefinitionConversion, ThePlannersClassLibraryTypesMapBothWays) {
    const std::pair<vcl::TFieldType, TACRAdvancedFieldType> pairs[] = {
        {vcl::ftFixedChar, aftChar},   {vcl::ftString, aftString},     {vcl::ftFloat, aftDouble},
        {vcl::ftInteger, aftInteger},  {vcl::ftSmallint, aftSmallint}, {vcl::ftBoolean, aftBoolean},
        {vcl::ftMemo, aftMemo},        {vcl::ftAutoInc, aftAutoInc},   {vcl::ftDate, aftDate},
    };
    vcl::TFieldDefs plain(nullptr);
    // Even positions are required and odd ones are not, so a flag moved to a neighbouring field is
    // noticed. Only the string field gets a length, the 20 checked at index 1 below.
    for (std::size_t i = 0; i < std::size(pairs); ++i)
        plain.Add("F" + std::to_string(i), pairs[i].first, pairs[i].first == vcl::ftString ? 20 : 0, i % 2 == 0);

    TACRAdvFieldDefs adv;
    ConvertFieldDefsToAdvFieldDefs(plain, adv);
    ASSERT_EQ(adv.GetCount(), static_cast<std::int32_t>(std::size(pairs)));
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        EXPECT_EQ(adv.GetDef(static_cast<std::int32_t>(i))->DataType, pairs[i].second) << i;
        EXPECT_EQ(adv.GetDef(static_cast<std::int32_t>(i))->Required, i % 2 == 0) << i;
    }
    EXPECT_EQ(adv.GetDef(1)->Size, 20);

    vcl::TFieldDefs back(nullptr);
    // The result is compared with the original list, so a type that maps to an engine type but
    // comes back as a different library type fails here.
    ConvertAdvFieldDefsToFieldDefs(adv, back);
    ASSERT_EQ(back.Count(), plain.Count());
    for (int i = 0; i < back.Count(); ++i) {
        EXPECT_EQ(back[i]->Name, plain[i]->Name);
        EXPECT_EQ(back[i]->DataType, plain[i]->DataType) << i;
        EXPECT_EQ(back[i]->Size, plain[i]->Size) << i;
        EXPECT_EQ(back[i]->Required(), plain[i]->Required()) << i;
    }

    TACRFieldDefs engine;
    // This conversion goes straight to the engine's definitions without the advanced ones in
    // between, and must give the same engine types.
    ConvertFieldDefsToVODFieldDefs(plain, engine);
    ASSERT_EQ(engine.GetCount(), plain.Count());
    EXPECT_EQ(engine.GetDef(1)->BaseFieldType, bftVarchar);
    EXPECT_EQ(engine.GetDef(1)->Size, 20);
    EXPECT_EQ(engine.GetDef(7)->AdvancedFieldType, aftAutoInc);
}

TEST(FieldDefinitionConversion, LongNamesAreCutTo255Characters) {
    vcl::TFieldDefs plain(nullptr);
    plain.Add(std::string(300, 'N'), vcl::ftInteger);
    TACRFieldDefs engine;
    ConvertFieldDefsToVODFieldDefs(plain, engine);
    // A name of 300 characters is shortened to its first 255 without an error. Two long names that
    // differ only after that point would therefore become equal.
    EXPECT_EQ(engine.GetDef(0)->Name.str(), std::string(255, 'N'));
}

TEST(FieldDefinitionConversion, ATemporaryTableGetsNoConstraintsAtAll) {
    TACRAdvFieldDefs adv;
    // The field and the index offer three reasons for a constraint: the required flag, the upper
    // bound and the primary key. The temporary table must ignore all three.
    TACRAdvFieldDef* code = adv.Add("Code", aftString, 5, true);
    code->MaxValue.SetDataAsString("ZZZZZ");
    TACRIndexDefs indexes;
    TACRIndexDef* primary = indexes.AddCreated();
    primary->Name = "PK";
    primary->Primary = true;
    primary->SetColumnCount(1);
    primary->GetIndexColumn(0).FieldName = "Code";

    TACRFieldDefs fields;
    TACRConstraintDefs constraints;
    ConvertAdvFieldDefsToVODFieldDefs(adv, fields, indexes, constraints, true);
    EXPECT_EQ(fields.GetCount(), 1);
    EXPECT_EQ(constraints.GetCount(), 0);

    // The same lists are used again with the temporary flag off. The three constraints show that
    // the first result came from the flag and not from the definitions.
    ConvertAdvFieldDefsToVODFieldDefs(adv, fields, indexes, constraints, false);
    ASSERT_EQ(constraints.GetCount(), 3);
    EXPECT_EQ(constraints.GetDef(0)->ConstraintType, ctNotNull);
    EXPECT_EQ(constraints.GetDef(1)->ConstraintType, ctCheck);
    // The key comes last: the constraints of the fields are added first, and those of the indexes
    // after them.
    EXPECT_EQ(constraints.GetDef(2)->ConstraintType, ctPK);
}

TEST(FieldDefinitionConversion, PrimaryAndUniqueIndexesBringTheirConstraints) {
    TACRIndexDefs indexes;
    auto add = [&](const char* name, bool primary, bool unique, std::vector<std::string> columns) {
        TACRIndexDef* def = indexes.AddCreated();
        def->Name = name;
        // The count already includes the new definition, so the three indexes get the ids 41, 42
        // and 43. Different ids make it possible to check which index a constraint points to.
        def->ObjectId = 40 + indexes.GetCount();
        def->Primary = primary;
        def->Unique = unique;
        def->SetColumnCount(static_cast<std::int32_t>(columns.size()));
        for (std::size_t i = 0; i < columns.size(); ++i)
            def->GetIndexColumn(static_cast<std::int32_t>(i)).FieldName = columns[i];
        // The callers keep this pointer while more indexes are added, so the list must not move
        // its existing definitions when it grows.
        return def;
    };
    const TACRIndexDef* pk = add("PK_Nav", true, true, {"Code", "Country"});
    const TACRIndexDef* unique = add("UQ_Name", false, true, {"Name"});
    const TACRIndexDef* plain = add("IX_Type", false, false, {"Type"});

    TACRConstraintDefs constraints;
    // The cast gives null if no constraint was made or if it has another class, and the assertion
    // then stops the test before the pointer is used.
    auto* pkConstraint = dynamic_cast<TACRConstraintDefPrimary*>(AddConstraintForIndex(*pk, constraints));
    ASSERT_NE(pkConstraint, nullptr);
    EXPECT_EQ(pkConstraint->ConstraintType, ctPK);
    EXPECT_EQ(pkConstraint->Name, "PK_Nav");
    EXPECT_EQ(pkConstraint->Target.Name, "PK_Nav");
    // A key constraint targets its index, by name and object id, while its Columns list names the
    // fields. PK_Nav is unique as well as primary, yet it gives one primary-key constraint and no
    // second one for uniqueness.
    EXPECT_EQ(pkConstraint->Target.ObjectId, pk->ObjectId);
    ASSERT_EQ(pkConstraint->Columns.size(), 2u);
    EXPECT_EQ(pkConstraint->Columns[0].Name, "Code");
    EXPECT_EQ(pkConstraint->Columns[1].Name, "Country");

    TACRConstraintDef* uniqueConstraint = AddConstraintForIndex(*unique, constraints);
    ASSERT_NE(uniqueConstraint, nullptr);
    EXPECT_EQ(uniqueConstraint->ConstraintType, ctUnique);
    EXPECT_EQ(static_cast<TACRConstraintDefUnique*>(uniqueConstraint)->Target.ObjectId, unique->ObjectId);

    // An index that is neither primary nor unique returns null and adds nothing, so the count
    // stays at the two constraints above. Callers must be ready for the null.
    EXPECT_EQ(AddConstraintForIndex(*plain, constraints), nullptr);
    EXPECT_EQ(constraints.GetCount(), 2);
}

TEST(FieldDefinitionConversion, ConstraintsOnMissingFieldsOrOfUnknownKindsRaise) {
    TACRFieldDefs fields;
    TACRFieldDef* field = fields.AddCreated();
    field->Name = "Code";
    field->SetFieldDefDataType(aftInteger, 0);
    // The table has one field, with id 7. The ids 99 and 98 used below match nothing, so each
    // lookup must fail.
    field->ObjectId = 7;
    TACRFieldDefs visible;
    visible.Assign(fields);
    TACRAdvFieldDefs adv;

    std::string message;
    TACRConstraintDefs notNull;
    notNull.AddNotNull()->Target.ObjectId = 99;
    // NOT NULL and CHECK raise different error numbers for the same text, so the number shows
    // which kind of constraint was broken.
    EXPECT_EQ(NativeErrorOf([&] { ConvertVODFieldDefsToAdvFieldDefs(visible, fields, notNull, adv); }, &message), 30032);
    EXPECT_EQ(MessageText(message), "Field #99 not found");

    TACRConstraintDefs check;
    check.AddCheck()->Target.ObjectId = 98;
    EXPECT_EQ(NativeErrorOf([&] { ConvertVODFieldDefsToAdvFieldDefs(visible, fields, check, adv); }, &message), 30031);
    EXPECT_EQ(MessageText(message), "Field #98 not found");

    TACRConstraintDefs unknown;
    // The value 6 is a constraint type the conversion does not handle. It must raise an error,
    // because passing over it would lose a rule of the table without notice.
    unknown.Add(std::make_unique<TACRConstraintDef>(static_cast<TACRConstraintType>(6)));
    EXPECT_EQ(NativeErrorOf([&] { ConvertVODFieldDefsToAdvFieldDefs(visible, fields, unknown, adv); }, &message), 30039);
    EXPECT_EQ(MessageText(message), "Not implemented yet");

    // Keys and foreign keys are passed over.
    TACRConstraintDefs keys;
    keys.AddPK();
    keys.AddUnique();
    keys.AddFK();
    keys.AddFKAction();
    // These four kinds describe more than a single field's flags and have no place in a field
    // definition. They are skipped without an error, unlike the unknown type above.
    ConvertVODFieldDefsToAdvFieldDefs(visible, fields, keys, adv);
    // The same adv list went through the failed calls before, so a count of 1 shows that each
    // conversion starts it anew.
    EXPECT_EQ(adv.GetCount(), 1);
    EXPECT_FALSE(adv.GetDef(0)->Required);
}

// A cursor may show fewer fields than the table has: a NOT NULL on a field it does not show
// changes nothing, one on a field it shows makes that visible field required.
TEST(FieldDefinitionConversion, ConstraintsReachOnlyTheVisibleFieldsThatShowTheirField) {
    TACRFieldDefs fields;
    for (const char* name : {"Code", "Name", "Type"}) {
        TACRFieldDef* def = fields.AddCreated();
        def->Name = name;
        def->SetFieldDefDataType(aftString, 10);
        // The count is taken after the field was added, so Code, Name and Type get the ids 10, 20
        // and 30.
        def->ObjectId = fields.GetCount() * 10;
    }
    TACRFieldDefs visible;
    TACRFieldDef* shown = visible.AddCreated();
    shown->Assign(*fields.GetDef(2));
    // The cursor's only field is at position 0 but shows the table's field 2. The conversion must
    // go from the constraint's id 30 to table field 2 and from there to visible field 0; using 2
    // as a visible index would be out of range.
    shown->FieldNoReference = 2;

    TACRConstraintDefs constraints;
    constraints.AddNotNull()->Target.ObjectId = 10;  // Code, not shown
    TACRConstraintDefCheck* check = constraints.AddCheck();
    check->Target.ObjectId = 30;  // Type, shown
    check->MinValue.SetDataAsString("A");
    TACRAdvFieldDefs adv;
    ConvertVODFieldDefsToAdvFieldDefs(visible, fields, constraints, adv);
    ASSERT_EQ(adv.GetCount(), 1);
    EXPECT_EQ(adv.GetDef(0)->Name, "Type");
    // The NOT NULL refers to Code, which the table has but the cursor does not show. That is no
    // error, in contrast to an id the table does not know, and it must not make Type required.
    EXPECT_FALSE(adv.GetDef(0)->Required);
    EXPECT_EQ(adv.GetDef(0)->MinValue.GetDataAsString(), "A");
}

// ---- Index definitions ------------------------------------------------------------------------

struct IndexCase {
    const char* fields;
    // An option applies to every column as long as the list that belongs to it is empty. Once that
    // list names a column, the list alone decides.
    vcl::TIndexOptions options;
    const char* caseInsensitive;
    const char* descending;
    // Per column: name, descending, case-insensitive.
    std::vector<std::tuple<std::string, bool, bool>> columns;
};

TEST(IndexDefinitionConversion, ColumnsTakeTheirOrderAndCaseFromOptionsAndLists) {
    // In the third case the index is descending but the list names B, so A becomes ascending. In
    // the last case both options are set and each list names one column: A is descending only and
    // B case-insensitive only.
    const IndexCase cases[] = {
        {"A, B;C", {}, "", "", {{"A", false, false}, {"B", false, false}, {"C", false, false}}},
        {"A;B", {vcl::ixDescending}, "", "", {{"A", true, false}, {"B", true, false}}},
        {"A;B", {vcl::ixDescending}, "", "B", {{"A", false, false}, {"B", true, false}}},
        {"A;B", {}, "", "B", {{"A", false, false}, {"B", true, false}}},
        {"A;B", {vcl::ixCaseInsensitive}, "", "", {{"A", false, true}, {"B", false, true}}},
        {"A;B", {vcl::ixCaseInsensitive}, "A", "", {{"A", false, true}, {"B", false, false}}},
        // List membership compares names exactly.
        {"A;B", {}, "a", "b", {{"A", false, false}, {"B", false, false}}},
        {"A,B", {vcl::ixDescending, vcl::ixCaseInsensitive}, "B", "A", {{"A", true, false}, {"B", false, true}}},
    };
    // A and B are defined in the class library's list and C in the advanced one, so the first case
    // can pass only if the columns are looked up in both.
    vcl::TFieldDefs plain(nullptr);
    plain.Add("A", vcl::ftInteger);
    plain.Add("B", vcl::ftString, 10);
    TACRAdvFieldDefs adv;
    adv.Add("C", aftInteger, 0, false);
    for (const IndexCase& c : cases) {
        // The case has no name of its own, so the trace shows its inputs when an expectation
        // fails.
        SCOPED_TRACE(std::string(c.fields) + " desc=" + c.descending + " nocase=" + c.caseInsensitive);
        TACRIndexDef def;
        FillVODIndexDef(def, "IX", c.fields, c.options, c.caseInsensitive, c.descending, plain, adv);
        EXPECT_EQ(def.Name, "IX");
        // The options passed here do not choose the kind of index: each case gives a B-tree.
        EXPECT_EQ(def.IndexType, itBTree);
        ASSERT_EQ(def.GetColumnCount(), static_cast<std::int32_t>(c.columns.size()));
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            const TACRIndexColumn& column = def.GetIndexColumn(static_cast<std::int32_t>(i));
            EXPECT_EQ(column.FieldName, std::get<0>(c.columns[i]));
            EXPECT_EQ(column.Descending, std::get<1>(c.columns[i])) << i;
            EXPECT_EQ(column.CaseInsensitive, std::get<2>(c.columns[i])) << i;
        }
    }
}

TEST(IndexDefinitionConversion, BadNamesAndFieldsRaise) {
    vcl::TFieldDefs plain(nullptr);
    plain.Add("Code", vcl::ftString, 5);
    TACRAdvFieldDefs adv;
    adv.Add("Country", aftChar, 2, false);
    // One definition object is used for all the calls, so the last, valid one also has to work on
    // an object that failed calls may have left partly filled.
    TACRIndexDef def;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { FillVODIndexDef(def, "", "Code", {}, "", "", plain, adv); }, &message), 20048);
    EXPECT_EQ(MessageText(message), "Invalid index name ''");
    // An empty field list is reported as a missing field with an empty name. An index can
    // therefore not be defined without columns.
    EXPECT_EQ(NativeErrorOf([&] { FillVODIndexDef(def, "IX", "", {}, "", "", plain, adv); }, &message), 20049);
    EXPECT_EQ(MessageText(message), "Cannot find index field ''");
    // Code is found and Elevation is not, so every name must be checked, and the message must give
    // the missing one and not the whole list.
    EXPECT_EQ(NativeErrorOf([&] { FillVODIndexDef(def, "IX", "Code;Elevation", {}, "", "", plain, adv); }, &message),
              20050);
    EXPECT_EQ(MessageText(message), "Cannot find index field 'Elevation'");

    // Both lists are searched without regard to case.
    FillVODIndexDef(def, "IX", "code;COUNTRY", {vcl::ixPrimary, vcl::ixUnique}, "", "", plain, adv);
    // Exactly two columns, though earlier calls used the same object: the columns are replaced and
    // not added to those already there.
    EXPECT_EQ(def.GetColumnCount(), 2);
    EXPECT_TRUE(def.Primary);
    EXPECT_TRUE(def.Unique);
}

TEST(IndexDefinitionConversion, RoundTripKeepsFieldsFlagsAndColumnLists) {
    vcl::TFieldDefs plain(nullptr);
    plain.Add("Code", vcl::ftString, 5);
    plain.Add("Country", vcl::ftFixedChar, 2);
    plain.Add("Name", vcl::ftString, 30);
    vcl::TIndexDefs indexes(nullptr);
    indexes.Add("PK", "Code;Country", {vcl::ixPrimary});
    indexes.Add("ByName", "Name,Code", {vcl::ixUnique});
    // The lists give each column one property: Code is descending and Name ignores case. A mix-up
    // of the two lists or of the two columns would show after the round trip.
    indexes[1]->DescFields = "Code";
    indexes[1]->CaseInsFields = "Name";
    indexes.Add("All", "Name", {vcl::ixDescending, vcl::ixCaseInsensitive});

    TACRIndexDefs engine;
    engine.AddCreated()->Name = "stale";
    ConvertIndexDefsToVODIndexDefs(indexes, engine, plain, TACRAdvFieldDefs());
    ASSERT_EQ(engine.GetCount(), 3);
    EXPECT_TRUE(engine.GetIndexDef(0)->Primary);
    // The primary option alone does not set the unique flag, so the way back can return exactly
    // the option that was given.
    EXPECT_FALSE(engine.GetIndexDef(0)->Unique);
    EXPECT_TRUE(engine.GetIndexDef(1)->Unique);
    EXPECT_TRUE(engine.GetIndexDef(2)->GetIndexColumn(0).Descending);

    vcl::TIndexDefs back(nullptr);
    ConvertVODIndexDefsToIndexDefs(engine, back);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back[0]->Name, "PK");
    EXPECT_EQ(back[0]->Fields, "Code;Country");
    EXPECT_TRUE(back[0]->Options == vcl::TIndexOptions({vcl::ixPrimary}));
    // The fields were given as "Name,Code". The text is built again from the columns, so the
    // separator comes back as a semicolon.
    EXPECT_EQ(back[1]->Fields, "Name;Code");
    EXPECT_EQ(back[1]->DescFields, "Code");
    EXPECT_EQ(back[1]->CaseInsFields, "Name");
    EXPECT_TRUE(back[1]->Options == vcl::TIndexOptions({vcl::ixUnique}));
    // The whole-index options come back as lists of columns.
    EXPECT_TRUE(back[2]->Options.Empty());
    EXPECT_EQ(back[2]->DescFields, "Name");
    EXPECT_EQ(back[2]->CaseInsFields, "Name");
}

// ---- Foreign keys -----------------------------------------------------------------------------

TEST(ForeignKeyConversion, DefinitionsBecomeConstraintsAndComeBack) {
    TACRForeignKeyDefs defs;
    // The match type and the two actions differ within each key, so a swap of the delete and
    // update actions cannot go unnoticed.
    defs.Add("FK_Stations", "Aircraft, Station", "Aircrafts", fkmtFull, fkaCascade, fkaSetNull);
    defs.Add("FK_Env", "Aircraft", "Aircrafts", fkmtPartial, fkaSetDefault, fkaNoAction);

    TACRConstraintDefs constraints;
    constraints.AddNotNull();  // kept: foreign keys are appended
    VODConvertForeignKeyDefsToConstraintDefs(defs, constraints);
    ASSERT_EQ(constraints.GetCount(), 3);
    EXPECT_TRUE(constraints.HasForeignKeys);
    // Index 1 is the first foreign key, because the NOT NULL constraint added before keeps index
    // 0. The cast relies on this order.
    const auto* fk = static_cast<TACRConstraintDefForeignKey*>(constraints.GetDef(1));
    EXPECT_EQ(fk->Name, "FK_Stations");
    EXPECT_EQ(fk->RelatedTable.Name, "Aircrafts");
    // The definition supplies names only, so the conversion leaves the object ids of the key and
    // of its columns at -1.
    EXPECT_EQ(fk->ObjectId, -1);
    EXPECT_EQ(fk->MatchType, cfkmtFull);
    EXPECT_EQ(fk->OnDelete, cfkaCascade);
    EXPECT_EQ(fk->OnUpdate, cfkaSetNull);
    ASSERT_EQ(fk->Columns.size(), 2u);
    EXPECT_EQ(fk->Columns[0].Name, "Aircraft");
    EXPECT_EQ(fk->Columns[1].Name, "Station");
    EXPECT_EQ(fk->Columns[1].ObjectId, -1);

    TACRForeignKeyDefs back;
    back.Add("stale", "x", "y", fkmtDefault, fkaDefault, fkaDefault);
    ConvertConstraintDefsToForeignKeyDefs(constraints, back);
    // Three constraints give two definitions: the NOT NULL is passed over, and the stale entry is
    // cleared from the list first.
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetDef(0)->Name, "FK_Stations");
    // "Aircraft, Station" was split into columns and trimmed, and is now joined by a semicolon
    // without a space.
    EXPECT_EQ(back.GetDef(0)->Fields, "Aircraft;Station");
    EXPECT_EQ(back.GetDef(0)->ReferencedTableName, "Aircrafts");
    EXPECT_EQ(back.GetDef(0)->MatchType, fkmtFull);
    EXPECT_EQ(back.GetDef(0)->OnDelete, fkaCascade);
    EXPECT_EQ(back.GetDef(0)->OnUpdate, fkaSetNull);
    EXPECT_EQ(back.GetDef(1)->MatchType, fkmtPartial);
    EXPECT_EQ(back.GetDef(1)->OnDelete, fkaSetDefault);
    EXPECT_EQ(back.GetDef(1)->OnUpdate, fkaNoAction);
}

TEST(ForeignKeyConversion, AKeyWithoutColumnsRaises11418) {
    TACRForeignKeyDef def;
    def.Name = "FK_Empty";
    def.ReferencedTableName = "Aircrafts";
    // The text is not empty but holds no name once it is split and trimmed. The check must
    // therefore count the columns and not test for an empty string.
    def.Fields = " ; ";
    TACRConstraintDefForeignKey constraint;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { VODConvertForeignKeyDefToConstraintDef(def, constraint); }, &message), 11418);
    EXPECT_EQ(MessageText(message),
              "Error - no columns specified in foreign key definition, key name = FK_Empty, reference table name = Aircrafts");
}

TEST(ForeignKeyConversion, SelfReferencesFollowTheRenamedTable) {
    TACRForeignKeyDefs defs;
    // The reference differs from "RouteFile" in case only and must still count as the table
    // itself.
    defs.Add("Self", "Parent", "ROUTEFILE", fkmtDefault, fkaDefault, fkaDefault);
    defs.Add("Other", "Acft", "Aircrafts", fkmtDefault, fkaDefault, fkaDefault);
    // This name begins with the renamed table's name but is another table. Only a comparison of
    // the whole name leaves it alone.
    defs.Add("Prefix", "X", "RouteFile2", fkmtDefault, fkaDefault, fkaDefault);
    VODFixForeignKeysSelfReferences("RouteFile", "RouteFile_tmp", defs);
    EXPECT_EQ(defs.GetDef(0)->ReferencedTableName, "RouteFile_tmp");
    EXPECT_EQ(defs.GetDef(1)->ReferencedTableName, "Aircrafts");
    EXPECT_EQ(defs.GetDef(2)->ReferencedTableName, "RouteFile2");
}

// ---- Version ----------------------------------------------------------------------------------

TEST(EngineVersion, IsFourNinetyWithAPointWhateverTheDecimalSeparator) {
    // The trailing space is part of the text, so code that joins or compares the version has to
    // expect it.
    EXPECT_EQ(VODGetCurrentVersion(), "4.90 ");
    // The separator is a global setting. It is put back before the expectation is checked, so the
    // rest of the tests run with the original value.
    const char saved = vcl::FormatSettings().DecimalSeparator;
    vcl::FormatSettings().DecimalSeparator = ',';
    // A number formatted with the current separator would give "4,90" here.
    const std::string version = VODGetCurrentVersion();
    vcl::FormatSettings().DecimalSeparator = saved;
    EXPECT_EQ(version, "4.90 ");
}

// ---- Dataset copy -----------------------------------------------------------------------------

// The test dataset with what an engine table adds: advanced field definitions, the last
// autoincrement values set on it, and progress events, whose handler may ask to abort.
class TEngineTestDataSet : public testds::TTestDataSet, public TACRAutoincTarget, public TACRTableProgressReporter {
public:
    const TACRAdvFieldDefs& GetAdvFieldDefs() const override { return AdvFieldDefs; }
    void SetLastAutoincValue(std::int32_t FieldIndex, std::int64_t Value) override {
        // Each call is appended and none overwrites another, so the tests can see if a field was
        // set twice or if a field that should be left alone was set at all.
        LastAutoinc.emplace_back(FieldIndex, Value);
    }
    void DoOnProgress(double Progress, TACRTableOperation Operation, bool& Abort) override {
        Reported.push_back(Progress);
        Operations.push_back(Operation);
        // Calling an empty std::function throws, so the test is needed for the data sets that
        // never abort. Abort then keeps the value the caller passed in.
        if (AbortWhen) Abort = AbortWhen(Progress);
    }

    TACRAdvFieldDefs AdvFieldDefs;
    std::vector<std::pair<std::int32_t, std::int64_t>> LastAutoinc;
    std::vector<double> Reported;
    std::vector<TACRTableOperation> Operations;
    std::function<bool(double)> AbortWhen;
};

// Source rows: Id, Name, Elevation.
void FillSource(testds::TTestDataSet& source, const std::vector<std::vector<Variant>>& rows) {
    // The fields must be defined before Open. AppendRecord fills them by position, so each row has
    // to follow this order.
    source.FieldDefs().Add("Id", vcl::ftInteger);
    source.FieldDefs().Add("Name", vcl::ftString, 20);
    source.FieldDefs().Add("Elevation", vcl::ftInteger);
    source.Open();
    for (const auto& row : rows) source.AppendRecord(row);
    // Appending leaves the data set on the last row. The tests count on starting at the first one
    // unless they move on themselves.
    source.First();
}

// Destination: "Only" (not in the source), "ID" (autoincrement), "NAME", "elevation".
void PrepareDestination(TEngineTestDataSet& destination, std::int64_t increment = 1) {
    // Both definition lists must name the fields in the same order, because the autoincrement
    // settings are in one list and the values in the other. "ID" is at position 1 in both.
    destination.FieldDefs().Add("Only", vcl::ftString, 5);
    destination.FieldDefs().Add("ID", vcl::ftAutoInc);
    destination.FieldDefs().Add("NAME", vcl::ftString, 20);
    destination.FieldDefs().Add("elevation", vcl::ftInteger);
    destination.AdvFieldDefs.Add("Only", aftString, 5, false);
    // The sign of the increment decides whether the copy looks for the highest or the lowest
    // value, so the tests vary it through the parameter.
    destination.AdvFieldDefs.Add("ID", aftAutoInc, 0, false)->AutoincIncrement = increment;
    destination.AdvFieldDefs.Add("NAME", aftString, 20, false);
    destination.AdvFieldDefs.Add("elevation", aftInteger, 0, false);
    destination.Open();
}

// Every row of a dataset as text ("<null>" for null values), sorted.
std::vector<std::string> Rows(vcl::TDataSet& dataSet) {
    std::vector<std::string> rows = localtest::RecordTexts(dataSet, "|");
    // Sorting makes the comparison independent of the order in which the data set returns its
    // records. The order is by text, so a row that starts with "<null>|5" comes before one with
    // "<null>|7".
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The ids 5, 9 and 7 are out of order. The highest is in the middle, so taking the last value read
// would give 7 and taking the first would give 5. Nulls appear in a text and in a number field.
const std::vector<std::vector<Variant>> kThreeRows = {
    {Variant(5), Variant("LFPG"), Variant(392)},
    {Variant(9), Variant::Null(), Variant(13)},
    {Variant(7), Variant("EGLL"), Variant::Null()},
};

TEST(CopyDatasets, CopiesTheFieldsBothHaveAndPutsTheSourceBack) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    source.Next();  // stands on the second record
    TEngineTestDataSet destination;
    PrepareDestination(destination);

    // The third argument chooses the table that gets the progress events: false for the
    // destination, true for the source.
    const std::string log = CopyDatasets(source, destination, false, tbopCopy);
    EXPECT_EQ(log, "");
    // The copy starts from the first record wherever the source stands, and then returns it to its
    // old position, record 2 with the id 9.
    EXPECT_EQ(source.RecNo(), 2);
    EXPECT_EQ(source.FieldByName("Id")->AsInteger(), 9);
    // The names differ in case between the two sides and still match. "Only" has no source field
    // and stays null in every row.
    EXPECT_EQ(Rows(destination), (std::vector<std::string>{"<null>|5|LFPG|392", "<null>|7|EGLL|<null>",
                                                           "<null>|9|<null>|13"}));
    // Copying is no import: no autoincrement value is carried over.
    EXPECT_TRUE(destination.LastAutoinc.empty());
}

TEST(CopyDatasets, ImportsCarryTheAutoincrementValueOver) {
    struct Case {
        TACRTableOperation operation;
        std::int64_t increment;
        bool carried;
        std::int64_t last;
    };
    // Importing, restructuring and repairing carry the value over; copying, exporting and a batch
    // append do not. A positive increment takes the highest id, 9, and a negative one the lowest,
    // 5. An increment of 2 gives 9 as well, so its size does not matter.
    const Case cases[] = {
        {tbopImport, 1, true, 9},       {tbopImport, -1, true, 5},   {tbopRestructure, 1, true, 9},
        {tbopRepair, -1, true, 5},      {tbopRepair, 2, true, 9},    {tbopCopy, 1, false, 0},
        {tbopExport, 1, false, 0},      {tbopBatchAppend, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("operation " + std::to_string(c.operation) + ", increment " + std::to_string(c.increment));
        // Source and destination are built anew for each case, because LastAutoinc only grows and
        // would still hold the calls of the case before.
        testds::TTestDataSet source;
        FillSource(source, kThreeRows);
        TEngineTestDataSet destination;
        PrepareDestination(destination, c.increment);
        EXPECT_EQ(CopyDatasets(source, destination, false, c.operation), "");
        if (c.carried) {
            ASSERT_EQ(destination.LastAutoinc.size(), 1u);
            EXPECT_EQ(destination.LastAutoinc[0].first, 1);  // the position of "ID"
            EXPECT_EQ(destination.LastAutoinc[0].second, c.last);
        } else {
            EXPECT_TRUE(destination.LastAutoinc.empty());
        }
    }
}

// Each autoincrement field keeps its own extreme from its own first value on, and a field
// that received no value (absent from the source, or only nulls) keeps its last value.
TEST(CopyDatasets, EachAutoincrementFieldIsTrackedOnItsOwn) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    TEngineTestDataSet destination;
    // The four fields cover the four situations: an ascending field, a descending one, one the
    // source does not have, and one that gets no usable value.
    destination.FieldDefs().Add("ID", vcl::ftInteger);
    destination.FieldDefs().Add("Elevation", vcl::ftInteger);
    destination.FieldDefs().Add("Seq", vcl::ftAutoInc);
    destination.FieldDefs().Add("Name", vcl::ftInteger);
    destination.AdvFieldDefs.Add("ID", aftAutoIncInteger, 0, false);
    destination.AdvFieldDefs.Add("Elevation", aftAutoIncCardinal, 0, false)->AutoincIncrement = -1;
    destination.AdvFieldDefs.Add("Seq", aftAutoInc, 0, false)->AutoincIncrement = -1;
    destination.AdvFieldDefs.Add("Name", aftAutoInc, 0, false);
    destination.Open();
    // With its Name cleared, the first record has nothing left that cannot be converted. "EGLL" in
    // the third record still cannot become an integer, so Name stays null in all three.
    source.Edit();
    source.FieldByName("Name")->Clear();
    source.Post();
    const std::string log = CopyDatasets(source, destination, false, tbopRestructure);
    EXPECT_EQ(log.find("Record #1"), std::string::npos);
    // ID counts up and ends at 9. Elevation counts down over 392, 13 and null and ends at 13: the
    // null is skipped, and the search starts from the field's own first value. Starting from 0 or
    // from the ID's 9 would give a lower number. Seq and Name are missing, since no value was
    // written to them.
    EXPECT_EQ(destination.LastAutoinc,
              (std::vector<std::pair<std::int32_t, std::int64_t>>{{0, 9}, {1, 13}}));
}

// A destination that is no engine dataset takes the records without any autoincrement care.
TEST(CopyDatasets, APlainDestinationTakesTheRecordsToo) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    testds::TTestDataSet destination;
    destination.FieldDefs().Add("Id", vcl::ftInteger);
    destination.FieldDefs().Add("Big", vcl::ftLargeint);
    destination.Open();
    // The operation is an import, which would carry the autoincrement value over, but this
    // destination does not offer the interface for it. The copy must check for that and go on.
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopImport), "");
    EXPECT_EQ(Rows(destination), (std::vector<std::string>{"5|<null>", "7|<null>", "9|<null>"}));
}

TEST(CopyDatasets, LargeIntegersCopyWhole) {
    testds::TTestDataSet source;
    source.FieldDefs().Add("Big", vcl::ftLargeint);
    source.Open();
    // The shift binds tighter than the bar, so the value is 2^40 + 3 = 1099511627779. Cut to 32
    // bits it would become 3.
    source.AppendRecord({Variant(std::int64_t{1} << 40 | 3)});
    source.AppendRecord({Variant(std::int64_t{-9000000000000000000})});
    testds::TTestDataSet destination;
    destination.FieldDefs().Add("Big", vcl::ftLargeint);
    destination.Open();
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopCopy), "");
    // The rows are sorted as text, which puts the minus sign before the digit.
    EXPECT_EQ(Rows(destination), (std::vector<std::string>{"-9000000000000000000", "1099511627779"}));
}

TEST(CopyDatasets, ReportsProgressFrom0To100ToTheChosenTable) {
    TEngineTestDataSet source;
    FillSource(source, kThreeRows);
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    // Both tables can report here, so the test shows that true picks the source and that the
    // destination then gets no event at all.
    EXPECT_EQ(CopyDatasets(source, destination, true, tbopExport), "");
    EXPECT_TRUE(destination.Reported.empty());
    // There is one event at the start, one after each of the three records and one at the end. The
    // third record already reaches 100, so that value comes twice.
    ASSERT_EQ(source.Reported.size(), 5u);
    EXPECT_DOUBLE_EQ(source.Reported[0], 0);
    EXPECT_NEAR(source.Reported[1], 100.0 / 3, 1e-9);
    EXPECT_NEAR(source.Reported[2], 200.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(source.Reported[3], 100);
    EXPECT_DOUBLE_EQ(source.Reported[4], 100);
    for (TACRTableOperation op : source.Operations) EXPECT_EQ(op, tbopExport);

    // This source cannot report progress. With false the events go to the destination, so that
    // does not matter.
    testds::TTestDataSet plain;
    FillSource(plain, kThreeRows);
    TEngineTestDataSet target;
    PrepareDestination(target);
    CopyDatasets(plain, target, false, tbopImport);
    EXPECT_EQ(target.Reported.front(), 0);
    EXPECT_EQ(target.Reported.back(), 100);
}

TEST(CopyDatasets, AnAbortAtTheStartCopiesNothing) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    source.Last();
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    // The handler aborts on the very first event, the 0 sent before any record is read.
    destination.AbortWhen = [](double) { return true; };
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopImport), "Operation aborted");
    EXPECT_EQ(destination.StoredRows(), 0);
    // An abort at the start returns at once, without the closing 100 that the other ways out
    // report.
    EXPECT_EQ(destination.Reported, std::vector<double>{0});
    EXPECT_TRUE(destination.LastAutoinc.empty());
    // The source is back on the third record, where Last had put it, although nothing was copied.
    EXPECT_EQ(source.RecNo(), 3);
}

TEST(CopyDatasets, AnAbortOnTheWayKeepsWhatWasCopied) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    // The start event of 0 passes, and the first record's 33.3 triggers the abort, so exactly one
    // record is copied.
    destination.AbortWhen = [](double p) { return p > 0 && p < 100; };
    // An abort on the way puts a line break before its text. The abort at the start does not, so
    // code that looks for the message should search for it and not compare the whole log.
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopImport), "\r\nOperation aborted");
    EXPECT_EQ(Rows(destination), std::vector<std::string>{"<null>|5|LFPG|392"});
    ASSERT_EQ(destination.LastAutoinc.size(), 1u);
    // The value carried over comes from the records that were copied: 5 from the first, and not
    // the 9 that the second would have brought. The next generated number thus fits what the table
    // holds.
    EXPECT_EQ(destination.LastAutoinc[0].second, 5);
    EXPECT_EQ(destination.Reported.back(), 100);
}

TEST(CopyDatasets, AnEmptySourceGivesAnEmptyLog) {
    testds::TTestDataSet source;
    FillSource(source, {});
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopImport), "");
    // There are no records to report, so the start and end events follow each other directly.
    EXPECT_EQ(destination.Reported, (std::vector<double>{0, 100}));
    EXPECT_EQ(destination.StoredRows(), 0);
    EXPECT_TRUE(destination.LastAutoinc.empty());
}

TEST(CopyDatasets, ASourceThatCannotMoveFirstIsLogged) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    // The handler is set after FillSource, because filling the source scrolls it as well and would
    // already fail there.
    source.BeforeScroll = [](vcl::TDataSet*) { throw vcl::EDatabaseError("disk gone"); };
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    // The exception does not leave CopyDatasets: the caller learns of the failure from the log
    // alone. The closing 100 is still reported, so a progress display is not left hanging.
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopImport), "Cannot retrieve first record");
    EXPECT_EQ(destination.StoredRows(), 0);
    EXPECT_EQ(destination.Reported, (std::vector<double>{0, 100}));
}

TEST(CopyDatasets, ASourceThatCannotMoveOnEndsTheCopyWithACount) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    int scrolls = 0;
    source.BeforeScroll = [&](vcl::TDataSet*) {
        // The first scroll moves to the first record, and the second should move on to record 2.
        // Only the second one throws, so returning the source to its position afterwards works
        // again.
        if (++scrolls == 2) throw vcl::EDatabaseError("read error");
    };
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    // The log names the record that could not be reached and the number copied before it. The
    // first record stays in the destination.
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopImport),
              "\r\nCannot retieve record #2, operation aborted. 1 records were successfully copied\r\n");
    EXPECT_EQ(Rows(destination), std::vector<std::string>{"<null>|5|LFPG|392"});
}

// A refused record is logged and dropped; the copy goes on with the next one.
TEST(CopyDatasets, AFailedPostIsLoggedAndTheCopyGoesOn) {
    testds::TTestDataSet source;
    FillSource(source, kThreeRows);
    TEngineTestDataSet destination;
    PrepareDestination(destination);
    // The handler stands in for a key violation in the engine and refuses the record whose ID is
    // 9, the second of the source.
    destination.OnInternalPost = [&] {
        if (destination.FieldByName("ID")->AsInteger() == 9) throw vcl::EDatabaseError("Key violation");
    };
    EXPECT_EQ(CopyDatasets(source, destination, false, tbopCopy),
              "Error copying table. Record #2 was not imported due to error: Key violation\r\n");
    // After the refused Post the new record has to be cancelled. If the destination stayed in
    // insert state, the rejected values could still be posted later.
    EXPECT_EQ(destination.State(), vcl::dsBrowse);
    destination.OnInternalPost = nullptr;
    EXPECT_EQ(Rows(destination), (std::vector<std::string>{"<null>|5|LFPG|392", "<null>|7|EGLL|<null>"}));
}

// A value the destination field cannot take leaves that field null; the record is kept.
TEST(CopyDatasets, AFieldThatCannotBeCopiedStaysNullAndIsLogged) {
    testds::TTestDataSet source;
    // "12" can be converted to an integer and "abc" cannot, so the same field works in one record
    // and fails in the next.
    FillSource(source, {{Variant(1), Variant("12"), Variant(5)}, {Variant(2), Variant("abc"), Variant(6)}});
    testds::TTestDataSet destination;
    destination.FieldDefs().Add("Name", vcl::ftInteger);
    destination.FieldDefs().Add("Elevation", vcl::ftInteger);
    destination.Open();
    const std::string log = CopyDatasets(source, destination, false, tbopCopy);
    const std::string head = "Error copying table. Record #2, field 'Name' was copied with Null value due to error: ";
    // Only the start of the log is compared exactly. The reason after it comes from the class
    // library, and the test looks for one word of it.
    ASSERT_EQ(log.substr(0, head.size()), head);
    EXPECT_NE(log.find("convert"), std::string::npos);  // the reason follows the field name
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(log.find("Record #1"), std::string::npos);
    // Elevation comes after the failed field and still gets its 6: an error in one field does not
    // stop the rest of the record.
    EXPECT_EQ(Rows(destination), (std::vector<std::string>{"12|5", "<null>|6"}));
}

}  // namespace
