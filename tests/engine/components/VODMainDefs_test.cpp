// The advanced field and foreign-key definition lists: initial values, look-up by name
// without regard to case, deletion with its errors, replacement, and deep copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "VODMainDefs.h"

namespace {

using testsupport::NativeErrorOf;

// Error texts end in a tail that starts with " - Native error"; this cuts it off so that a test
// can compare the rest exactly. If the tail is absent, find gives npos and the whole message comes
// back.
std::string MessageText(const std::string& message) { return message.substr(0, message.find(" - Native error")); }

// AddFieldDef appends a definition with nothing filled in and returns a pointer to it. The values
// below are what a caller gets for every property it leaves alone.
TEST(AdvancedFieldDefinitions, NewDefinitionHoldsTheInitialValues) {
    TACRAdvFieldDefs defs;
    const TACRAdvFieldDef* def = defs.AddFieldDef();
    EXPECT_EQ(def->Name, "");
    EXPECT_EQ(def->DataType, aftUnknown);
    EXPECT_FALSE(def->Required);
    EXPECT_EQ(def->Size, 0);
    // The default and the two limits start as null, so a definition without a limit can be told
    // from one whose limit is zero.
    EXPECT_TRUE(def->DefaultValue.GetIsNull());
    EXPECT_TRUE(def->MinValue.GetIsNull());
    EXPECT_TRUE(def->MaxValue.GetIsNull());
    EXPECT_EQ(def->AutoincIncrement, 1);
    EXPECT_EQ(def->AutoincInitialValue, 0);
    EXPECT_EQ(def->AutoincMinValue, 0);
    // The largest signed 64-bit number, so the initial maximum sets no bound of its own.
    EXPECT_EQ(def->AutoincMaxValue, INT64_C(9223372036854775807));
    EXPECT_FALSE(def->AutoincCycled);
    EXPECT_EQ(def->BlobCompressionAlgorithm, caNone);
    EXPECT_EQ(def->BlobCompressionMode, 0);
    EXPECT_EQ(def->BlobBlockSize, 102400);
}

// Add takes the name, type, size and required flag, in that order. The autoincrement step is
// checked as a sample of the properties it does not take.
TEST(AdvancedFieldDefinitions, AddSetsFourValuesAndLeavesTheRestInitial) {
    TACRAdvFieldDefs defs;
    TACRAdvFieldDef* locale = defs.Add("Locale", aftString, 50, true);
    defs.Add("InitialSettings", aftBoolean, 0, false);
    ASSERT_EQ(defs.GetCount(), 2);
    // The pointer was taken before the second Add, so this also shows that a growing list does not
    // move the definitions it already holds.
    EXPECT_EQ(defs.GetDef(0), locale);
    EXPECT_EQ(locale->Name, "Locale");
    EXPECT_EQ(locale->DataType, aftString);
    EXPECT_EQ(locale->Size, 50);
    EXPECT_TRUE(locale->Required);
    EXPECT_EQ(locale->AutoincIncrement, 1);
    EXPECT_EQ(defs.GetDef(1)->DataType, aftBoolean);
    EXPECT_FALSE(defs.GetDef(1)->Required);
}

// Names may repeat: the list accepts "Code" and "CODE" side by side, and both look-up and deletion
// settle on the one with the lower position.
TEST(AdvancedFieldDefinitions, FindAndDeleteIgnoreLetterCase) {
    TACRAdvFieldDefs defs;
    defs.Add("Code", aftString, 5, false);
    defs.Add("Country", aftChar, 2, false);
    defs.Add("CODE", aftInteger, 0, false);
    EXPECT_EQ(defs.Find("code"), defs.GetDef(0));
    EXPECT_EQ(defs.Find("COUNTRY"), defs.GetDef(1));
    // The whole name must match; the beginning of "Code" is not enough. A failed look-up returns
    // null and does not raise.
    EXPECT_EQ(defs.Find("Cod"), nullptr);
    EXPECT_EQ(defs.Find(""), nullptr);

    defs.DeleteFieldDef("cOdE");  // the first of the two
    // The later definitions move down by one. The type tells which of the two equal names is left:
    // the string field at 0 went, the integer field stayed.
    ASSERT_EQ(defs.GetCount(), 2);
    EXPECT_EQ(defs.GetDef(0)->Name, "Country");
    EXPECT_EQ(defs.GetDef(1)->Name, "CODE");
    EXPECT_EQ(defs.GetDef(1)->DataType, aftInteger);
}

// Find answers a missing name with null, but DeleteFieldDef raises. NativeErrorOf runs the call,
// returns the error's code and puts its text into message.
TEST(AdvancedFieldDefinitions, DeletingAMissingNameRaises30349WithTheName) {
    TACRAdvFieldDefs defs;
    defs.Add("Code", aftString, 5, false);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { defs.DeleteFieldDef("Elevation"); }, &message), 30349);
    EXPECT_EQ(MessageText(message), "Field 'Elevation' not found");
    // The failed deletion leaves the list as it was.
    EXPECT_EQ(defs.GetCount(), 1);
}

// With one definition only position 0 is valid. Position 1 equals the count and is refused for
// writing too, so SetDef cannot be used to append.
TEST(AdvancedFieldDefinitions, PositionsOutsideTheListRaiseTheListError) {
    TACRAdvFieldDefs defs;
    defs.Add("A", aftInteger, 0, false);
    EXPECT_THROW(defs.GetDef(-1), vcl::EListError);
    EXPECT_THROW(defs.GetDef(1), vcl::EListError);
    EXPECT_THROW(defs.SetDef(1, std::make_unique<TACRAdvFieldDef>()), vcl::EListError);

    // SetDef takes ownership through the moved pointer and puts the new object in the old one's
    // place, so the count stays at 1. The local pointer is empty afterwards.
    auto replacement = std::make_unique<TACRAdvFieldDef>();
    replacement->Name = "B";
    defs.SetDef(0, std::move(replacement));
    EXPECT_EQ(defs.GetDef(0)->Name, "B");
    EXPECT_EQ(defs.GetCount(), 1);
}

// The answer is true for string and wide string only; fixed-length, memo and byte types do not
// count.
TEST(AdvancedFieldDefinitions, VarcharExistsOnlyForVariableLengthStrings) {
    const std::pair<TACRAdvancedFieldType, bool> cases[] = {
        {aftString, true}, {aftWideString, true}, {aftChar, false},  {aftWideChar, false},
        {aftMemo, false},  {aftWideMemo, false},  {aftBytes, false}, {aftVarBytes, false},
    };
    for (const auto& [type, expected] : cases) {
        TACRAdvFieldDefs defs;
        // An integer field comes first, so the check has to look past the first definition to find
        // the one that matters.
        defs.Add("Id", aftInteger, 0, false);
        defs.Add("Text", type, 10, false);
        EXPECT_EQ(defs.IsVarcharExists(), expected) << int(type);
    }
    // An empty list has no such field and gives false.
    EXPECT_FALSE(TACRAdvFieldDefs().IsVarcharExists());
}

// Assign copies a whole list, including the null-or-value state of the defaults and limits. The
// source is filled so that each group of properties is used by at least one field.
TEST(AdvancedFieldDefinitions, AssignMakesIndependentCopiesInOrder) {
    TACRAdvFieldDefs source;
    TACRAdvFieldDef* id = source.Add("Id", aftAutoIncLargeint, 0, true);
    // All five autoincrement values differ from the initial ones (1, 0, 0, the 64-bit maximum,
    // false), so a property left out of the copy would show up as its initial value.
    id->AutoincIncrement = -2;
    id->AutoincInitialValue = 1000;
    id->AutoincMinValue = -50;
    id->AutoincMaxValue = 5000;
    id->AutoincCycled = true;
    TACRAdvFieldDef* notes = source.Add("Notes", aftMemo, 0, false);
    // The three BLOB settings also differ from their initial values, for the same reason.
    notes->BlobCompressionAlgorithm = caZLIB;
    notes->BlobCompressionMode = 6;
    notes->BlobBlockSize = 4096;
    notes->DefaultValue.SetDataAsString("none");
    TACRAdvFieldDef* level = source.Add("Level", aftInteger, 0, false);
    level->MinValue.SetDataAsSignedInt32(0);
    level->MaxValue.SetDataAsSignedInt32(600);

    TACRAdvFieldDefs copy;
    // This definition must vanish: Assign replaces the contents, so the count below is 3 and not
    // 4.
    copy.Add("Stale", aftInteger, 0, false);
    copy.Assign(source);
    ASSERT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetDef(0)->Name, "Id");
    EXPECT_EQ(copy.GetDef(0)->DataType, aftAutoIncLargeint);
    EXPECT_TRUE(copy.GetDef(0)->Required);
    EXPECT_EQ(copy.GetDef(0)->AutoincIncrement, -2);
    EXPECT_EQ(copy.GetDef(0)->AutoincInitialValue, 1000);
    EXPECT_EQ(copy.GetDef(0)->AutoincMinValue, -50);
    EXPECT_EQ(copy.GetDef(0)->AutoincMaxValue, 5000);
    EXPECT_TRUE(copy.GetDef(0)->AutoincCycled);
    EXPECT_EQ(copy.GetDef(1)->BlobCompressionAlgorithm, caZLIB);
    EXPECT_EQ(copy.GetDef(1)->BlobCompressionMode, 6);
    EXPECT_EQ(copy.GetDef(1)->BlobBlockSize, 4096);
    EXPECT_EQ(copy.GetDef(1)->DefaultValue.GetDataAsString(), "none");
    EXPECT_EQ(copy.GetDef(2)->MinValue.GetDataAsSignedInt32(), 0);
    EXPECT_EQ(copy.GetDef(2)->MaxValue.GetDataAsSignedInt32(), 600);

    // Independent objects and values: changing the source changes no copy.
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_NE(copy.GetDef(i), source.GetDef(i));
    // These changes go through pointers into the source list. A copy that shared its value objects
    // with the source would change along with them.
    notes->DefaultValue.SetDataAsString("changed");
    level->MaxValue.SetNull();
    source.GetDef(0)->Name = "Renamed";
    EXPECT_EQ(copy.GetDef(1)->DefaultValue.GetDataAsString(), "none");
    EXPECT_FALSE(copy.GetDef(2)->MaxValue.GetIsNull());
    EXPECT_EQ(copy.GetDef(0)->Name, "Id");

    // Assigning a list to itself must keep its contents; an Assign that emptied the target before
    // reading the source would leave nothing.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetCount(), 3);
}

// ---- Foreign keys ------------------------------------------------------------------------------

TEST(ForeignKeyDefinitions, NewDefinitionHoldsTheInitialValues) {
    TACRForeignKeyDefs defs;
    // As with the field list, the new entry belongs to the list and the caller gets a pointer for
    // filling it in.
    const TACRForeignKeyDef* def = defs.AddForeignKeyDef();
    EXPECT_EQ(def->Name, "");
    EXPECT_EQ(def->MatchType, fkmtDefault);
    EXPECT_EQ(def->OnDelete, fkaDefault);
    EXPECT_EQ(def->OnUpdate, fkaDefault);
    EXPECT_EQ(def->ReferencedTableName, "");
    EXPECT_EQ(def->Fields, "");
}

// The arguments of Add are the name, the fields, the referenced table, the match type, the delete
// action and the update action. The second key uses a different value for each, so two swapped
// arguments would be noticed.
TEST(ForeignKeyDefinitions, IndexOfAndFindCompareUpperCasedNames) {
    TACRForeignKeyDefs defs;
    defs.Add("FK_Stations", "Aircraft", "Aircrafts", fkmtFull, fkaCascade, fkaNoAction);
    // A key over several fields holds their names in one string, separated by semicolons.
    defs.Add("fk_envelope", "Aircraft;Point", "Aircrafts", fkmtPartial, fkaSetNull, fkaSetDefault);
    EXPECT_EQ(defs.IndexOf("FK_STATIONS"), 0);
    EXPECT_EQ(defs.IndexOf("Fk_Envelope"), 1);
    // A prefix is no match here either; IndexOf reports a missing name as -1, where Find gives
    // null.
    EXPECT_EQ(defs.IndexOf("FK_"), -1);
    EXPECT_EQ(defs.Find("fk_stations"), defs.GetDef(0));
    EXPECT_EQ(defs.Find("missing"), nullptr);
    const TACRForeignKeyDef* envelope = defs.GetDef(1);
    EXPECT_EQ(envelope->Fields, "Aircraft;Point");
    EXPECT_EQ(envelope->ReferencedTableName, "Aircrafts");
    EXPECT_EQ(envelope->MatchType, fkmtPartial);
    EXPECT_EQ(envelope->OnDelete, fkaSetNull);
    EXPECT_EQ(envelope->OnUpdate, fkaSetDefault);
}

TEST(ForeignKeyDefinitions, OutOfRangePositionsAndMissingNames) {
    TACRForeignKeyDefs defs;
    defs.Add("A", "X", "T", fkmtDefault, fkaDefault, fkaDefault);
    defs.Add("B", "Y", "T", fkmtDefault, fkaDefault, fkaDefault);
    // Unlike the field list, which raises for a bad position, GetDef here returns null, so callers
    // have to test the result.
    EXPECT_EQ(defs.GetDef(-1), nullptr);
    EXPECT_EQ(defs.GetDef(2), nullptr);

    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { defs.Delete(-1); }, &message), 11397);
    EXPECT_EQ(MessageText(message), "Invalid item number - ItemNo = -1, ItemCount = 2");
    // Positions count from zero, so with two keys the last valid one is 1 and a position equal to
    // the count is refused.
    EXPECT_EQ(NativeErrorOf([&] { defs.Delete(2); }, &message), 11397);
    EXPECT_EQ(MessageText(message), "Invalid item number - ItemNo = 2, ItemCount = 2");
    EXPECT_EQ(NativeErrorOf([&] { defs.DeleteForeignKeyDef("C"); }, &message), 11396);
    EXPECT_EQ(MessageText(message), "Cannot find foreign key 'C'");
    // None of the three refused deletions removed anything.
    EXPECT_EQ(defs.GetCount(), 2);

    // Deletion by name ignores letter case as well: "a" removes the key "A", and "B" moves to
    // position 0.
    defs.DeleteForeignKeyDef("a");
    ASSERT_EQ(defs.GetCount(), 1);
    EXPECT_EQ(defs.GetDef(0)->Name, "B");
    defs.Delete(0);
    EXPECT_EQ(defs.GetCount(), 0);
}

TEST(ForeignKeyDefinitions, SetDefReplacesTheDefinitionAtAPosition) {
    TACRForeignKeyDefs defs;
    defs.Add("A", "X", "T", fkmtDefault, fkaDefault, fkaDefault);
    auto replacement = std::make_unique<TACRForeignKeyDef>();
    replacement->Name = "Z";
    defs.SetDef(0, std::move(replacement));
    EXPECT_EQ(defs.GetDef(0)->Name, "Z");
    // Replacing at the position just past the end raises the same code as a bad Delete; it does
    // not append.
    EXPECT_EQ(NativeErrorOf([&] { defs.SetDef(1, std::make_unique<TACRForeignKeyDef>()); }), 11397);
}

TEST(ForeignKeyDefinitions, AssignMakesIndependentCopies) {
    TACRForeignKeyDefs source;
    source.Add("FK1", "A;B", "Parent", fkmtFull, fkaCascade, fkaSetNull);
    source.Add("FK2", "C", "Other", fkmtDefault, fkaNoAction, fkaCascade);
    TACRForeignKeyDefs copy;
    copy.Add("Stale", "Q", "R", fkmtDefault, fkaDefault, fkaDefault);
    // This Assign takes a pointer, where the field list's takes a reference. A list and a single
    // definition can both be passed, so the class is checked when the call runs.
    copy.Assign(&source);
    ASSERT_EQ(copy.GetCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        const TACRForeignKeyDef* a = source.GetDef(i);
        const TACRForeignKeyDef* b = copy.GetDef(i);
        EXPECT_NE(a, b);
        EXPECT_EQ(a->Name, b->Name);
        EXPECT_EQ(a->Fields, b->Fields);
        EXPECT_EQ(a->ReferencedTableName, b->ReferencedTableName);
        EXPECT_EQ(a->MatchType, b->MatchType);
        EXPECT_EQ(a->OnDelete, b->OnDelete);
        EXPECT_EQ(a->OnUpdate, b->OnUpdate);
    }
    source.GetDef(0)->Fields = "changed";
    EXPECT_EQ(copy.GetDef(0)->Fields, "A;B");

    // A single definition can also be copied on its own, outside any list.
    TACRForeignKeyDef single;
    single.Assign(source.GetDef(1));
    EXPECT_EQ(single.Name, "FK2");
    EXPECT_EQ(single.OnUpdate, fkaCascade);

    // Anything but a foreign-key list (or definition) is refused.
    EXPECT_THROW(copy.Assign(&single), vcl::EConvertError);
    EXPECT_THROW(single.Assign(&copy), vcl::EConvertError);
    // The refused call left the two copied keys in place, so the class is checked before the old
    // contents are dropped.
    EXPECT_EQ(copy.GetCount(), 2);
}

}  // namespace
