/*
 * Checks the constraint definitions and their list by comparing the bytes they write with stored
 * reference forms, and by loading those forms back. The Make functions fill definitions with fixed
 * values, and StoredCases pairs them with a save step and a reload step, so one table drives both
 * the byte comparison and the truncation test. Cases are joined to the reference table by name.
 * Other tests patch single bytes of a reference form and expect a particular native error code, or
 * work on definitions in memory to check assignment, list flags and replacement.
 */
#include "VODConstraints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODExcept.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::NativeErrorOf;

// The stored forms laid out by ref/constraint_make_golden.py from the item tables.
const std::map<std::string, Bytes>& Golden() {
    // The function-local static is filled on the first call, so the table is read once and later
    // calls return a reference to the same map.
    static const auto forms = testsupport::ReadNamedHexTable(std::string(TEST_SOURCE_DIR) + "/ref/constraint_golden.txt");
    return forms;
}

Bytes Content(vcl::TMemoryStream& stream) { return testsupport::StreamBytes(stream); }

void Fill(vcl::TMemoryStream& stream, const Bytes& bytes) { testsupport::FillStream(stream, bytes); }

// ---- The definitions of the golden cases ----

void MakeNotNull(TACRConstraintDefNotNull& def) {
    def.Name = "NN_Code";
    // The braces give the name and then the object id. The definition's own ObjectId is left at
    // its starting value, which is 0 for this kind.
    def.Target = {"Code", 3};
}

void MakeCheck(TACRConstraintDefCheck& def) {
    def.Name = "CK_Qty";
    def.ObjectId = 11;
    // SetNames puts its arguments into Target.Name, ReservedPair2.Name and ThirdName. It takes no
    // object id, so Target.ObjectId is set separately below.
    def.SetNames("Qty", "Second", "Third");
    def.Target.ObjectId = 5;
    def.MinValue.SetDataAsSignedInt32(1);
}

void MakeUnique(TACRConstraintDefUnique& def) {
    def.Name = "UQ_AB";
    def.Target = {"IX_AB", 7};
    def.Columns = {{"A", 1}, {"Bee", 2}};
}

void MakePrimary(TACRConstraintDefUnique& def) {
    def.Name = "PK_T";
    def.ObjectId = 2;
    def.Target = {"PK_T_IDX", 8};
    def.Columns = {{"Id", 1}};
}

// The parameter is the action type because the same function also fills a
// TACRConstraintDefForeignKey, which converts to it. MakeUnique and MakePrimary share the unique
// type in the same way.
void MakeForeignKey(TACRConstraintDefForeignKeyAction& def) {
    def.Name = "FK_Orders";
    def.ObjectId = 9;
    def.RelatedTable = {"Customers", 4};
    // The two foreign key definitions point at each other: this one has id 9 and links to 12,
    // while the action has id 12 and links back to 9.
    def.LinkedConstraint = {"FK_Orders_Action", 12};
    def.OnDelete = cfkaCascade;
    def.OnUpdate = cfkaNoAction;
    def.MatchType = cfkmtFull;
    def.Columns = {{"CustId", 3}};
}

void MakeForeignKeyAction(TACRConstraintDefForeignKeyAction& def) {
    // Starting from the foreign key keeps its columns, match type and cascade settings. The name,
    // id and both links are then overwritten, so a change to MakeForeignKey alters this case too.
    MakeForeignKey(def);
    def.Name = "FK_Orders_Action";
    def.ObjectId = 12;
    def.RelatedTable = {"Orders", 5};
    def.LinkedConstraint = {"FK_Orders", 9};
}

void MakeList(TACRConstraintDefs& list) {
    // The order of these calls fixes the positions 0 to 5 that later tests use: the check is at 1,
    // the primary key at 3, the foreign key at 4 and its action at 5. It also has to match the
    // stored list form.
    MakeNotNull(*list.AddNotNull());
    MakeCheck(*list.AddCheck());
    MakeUnique(*list.AddUnique());
    MakePrimary(*list.AddPK());
    MakeForeignKey(*list.AddFK());
    MakeForeignKeyAction(*list.AddFKAction());
}

struct StoredCase {
    std::string name;
    std::function<void(vcl::TStream&)> save;
    // Loads from the first stream and saves what was loaded to the second, so a caller can compare
    // the two byte for byte.
    std::function<void(vcl::TStream&, vcl::TStream&)> reload;
};

// Def is named by the caller and Make is deduced, so plain functions and lambdas both fit. The
// save lambda captures by value because it is stored in the returned case and runs after this
// function has ended.
template <class Def, class Make>
StoredCase DefCase(const std::string& name, Make make) {
    return {name,
            [=](vcl::TStream& s) {
                Def def;
                make(def);
                def.SaveToStream(s);
            },
            [](vcl::TStream& in, vcl::TStream& out) {
                // A fresh definition is used here, so the saved bytes come from the load and not
                // from values set by make.
                Def def;
                def.LoadFromStream(in);
                def.SaveToStream(out);
            }};
}

std::vector<StoredCase> StoredCases() {
    auto list = [](vcl::TStream& s) {
        TACRConstraintDefs defs;
        MakeList(defs);
        defs.SaveToStream(s);
    };
    auto reloadList = [](vcl::TStream& in, vcl::TStream& out) {
        TACRConstraintDefs defs;
        defs.LoadFromStream(in);
        defs.SaveToStream(out);
    };
    return {
        DefCase<TACRConstraintDefNotNull>("not_null", MakeNotNull),
        DefCase<TACRConstraintDefCheck>("check", MakeCheck),
        DefCase<TACRConstraintDefUnique>("unique", MakeUnique),
        DefCase<TACRConstraintDefPrimary>("primary", MakePrimary),
        DefCase<TACRConstraintDefForeignKey>("foreign_key", MakeForeignKey),
        DefCase<TACRConstraintDefForeignKeyAction>("foreign_key_action", MakeForeignKeyAction),
        DefCase<TACRConstraintDefForeignKey>("foreign_key_empty", [](TACRConstraintDefForeignKey&) {}),
        {"list", list, reloadList},
        {"list_empty", [](vcl::TStream& s) { TACRConstraintDefs().SaveToStream(s); }, reloadList},
    };
}

TEST(ConstraintStoredForms, MatchTheItemTablesByteForByteAndReloadToTheSameBytes) {
    for (const StoredCase& c : StoredCases()) {
        SCOPED_TRACE(c.name);
        // A missing name stops the test here with a clear failure; without this check, at() below
        // would throw std::out_of_range.
        ASSERT_TRUE(Golden().count(c.name));
        const Bytes& expected = Golden().at(c.name);
        vcl::TMemoryStream written;
        c.save(written);
        EXPECT_EQ(Content(written), expected);

        vcl::TMemoryStream in, again;
        Fill(in, expected);
        c.reload(in, again);
        // Equal output alone would not show bytes left unread at the end of the form, so the read
        // position has to reach the end too.
        EXPECT_EQ(in.Position(), in.Size());
        EXPECT_EQ(Content(again), expected);
    }
}

TEST(ConstraintStoredForms, NotNullOnCodeStoresItsNamesBehindTwoLengthBytes) {
    TACRConstraintDefNotNull def;
    def.Target.Name = "Code";
    vcl::TMemoryStream out;
    def.SaveToStream(out);
    // The first 17 bytes are the empty name's length, a 4-byte object id and 12 further zero
    // bytes. Three names follow, each behind a prefix that counts the text plus its own length
    // byte: an empty name gives 1, 0 and "Code" gives 5, 4.
    const Bytes expected{0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0x01, 0x00, 0x01, 0x00, 0x05, 0x04, 'C', 'o', 'd', 'e'};
    EXPECT_EQ(Content(out), expected);
}

TEST(ConstraintStoredForms, EveryTruncationIsRefusedWithAnEngineError) {
    for (const StoredCase& c : StoredCases()) {
        const Bytes& full = Golden().at(c.name);
        // The loop stops before full.size(), so it tries each proper prefix, from no bytes at all
        // to one byte short. A load that accepted a prefix would fail here.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(c.name + " cut at " + std::to_string(cut));
            vcl::TMemoryStream in, out;
            Fill(in, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_THROW(c.reload(in, out), EACRException);
        }
    }
}

TEST(ConstraintStoredForms, DamagedCountsAndLengthsAreRefusedWithTheItemsCode) {
    // Returns a changed copy, leaving the shared table intact for the other tests. The copy is not
    // extended, so offset plus the patch length must stay within the form.
    auto patched = [](const std::string& name, std::size_t offset, Bytes bytes) {
        Bytes form = Golden().at(name);
        std::memcpy(form.data() + offset, bytes.data(), bytes.size());
        return form;
    };
    const Bytes big{0x40, 0x42, 0x0F, 0x00};  // 1,000,000
    // Reads as -1 when taken as a signed 32-bit number.
    const Bytes negative{0xFF, 0xFF, 0xFF, 0xFF};
    // Offsets: NN_Code's head is 12 bytes, so its names start at 24; UQ_AB's head is 10
    // bytes and its first name length at 22; FK_Orders' head is 14 bytes.
    struct Damage {
        const char* what;
        Bytes form;
        std::int32_t code;
        std::function<void(vcl::TStream&)> load;
    };
    auto notNull = [](vcl::TStream& s) { TACRConstraintDefNotNull().LoadFromStream(s); };
    auto unique = [](vcl::TStream& s) { TACRConstraintDefUnique().LoadFromStream(s); };
    auto foreignKey = [](vcl::TStream& s) { TACRConstraintDefForeignKey().LoadFromStream(s); };
    auto list = [](vcl::TStream& s) { TACRConstraintDefs().LoadFromStream(s); };
    // Offsets add up the items before the patch. In UQ_AB two empty names take 5 bytes each and
    // "IX_AB" takes 10, so its length is at 22 + 10 and the column count at 22 + 20. In FK_Orders
    // the related table takes 4 + 9 + 4 = 17 bytes, the link 4 + 16 + 4 = 24 and the three option
    // bytes 3, which puts the count at 58.
    const Damage damages[] = {
        {"name without its length byte", patched("not_null", 24, {0}), 10252, notNull},
        {"length byte disagreeing with its prefix", patched("not_null", 29, {0x03}), 10257, notNull},
        {"unique name of length 0 + 0", patched("unique", 22, {0, 0, 0, 0}), 30305, unique},
        {"unique name beyond 255", patched("unique", 22, {0x2C, 0x01, 0, 0}), 30305, unique},
        {"unique name past the end", patched("unique", 22 + 10, {0xFF, 0, 0, 0}), 30396, unique},
        {"unique column count beyond the bytes", patched("unique", 22 + 20, big), 30309, unique},
        {"unique negative column count", patched("unique", 22 + 20, negative), 30309, unique},
        {"foreign key table name beyond 255", patched("foreign_key", 14, {0, 1, 0, 0}), 11398, foreignKey},
        {"foreign key negative name length", patched("foreign_key", 14, negative), 11398, foreignKey},
        {"foreign key column count beyond the bytes", patched("foreign_key", 14 + 17 + 24 + 3, big), 11404,
         foreignKey},
        {"list count beyond the bytes", patched("list", 0, big), 10159, list},
        {"negative list count", patched("list", 0, negative), 10159, list},
        {"unknown kind", patched("list", 4, {6}), 30316, list},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        vcl::TMemoryStream in;
        Fill(in, d.form);
        EXPECT_EQ(NativeErrorOf([&] { d.load(in); }), d.code);
    }
}

TEST(ConstraintStoredForms, UnknownKindNamesTheByteAndKeepsWhatWasRead) {
    Bytes form = Golden().at("list");
    // The list starts with a 4-byte count, then the first kind byte, then the 34 bytes of NN_Code,
    // so the second kind byte is at 39.
    form[4 + 1 + 34] = 9;  // the kind byte of the second definition
    vcl::TMemoryStream in;
    Fill(in, form);
    TACRConstraintDefs defs;
    try {
        defs.LoadFromStream(in);
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.Message, "Unknown Constraint Type: '9' - Native error: 30316");
    }
    // The definition read before the unknown kind stays in the list after the exception, so a
    // caller that catches it finds a partly filled list.
    ASSERT_EQ(defs.GetCount(), 1);
    EXPECT_EQ(defs.GetDef(0)->Name, "NN_Code");
}

TEST(ConstraintStoredForms, ANameOf255CharactersRefusesTheByteLengthFormsBeforeAnyByte) {
    TACRConstraintDefs defs;
    MakeList(defs);
    auto* check = dynamic_cast<TACRConstraintDefCheck*>(defs.GetDef(1));
    ASSERT_NE(check, nullptr);
    // The byte prefix counts the text plus one, so 255 characters would need 256, which does not
    // fit in a byte.
    check->ReservedPair1.Name = std::string(255, 'r');
    vcl::TMemoryStream out;
    EXPECT_THROW(defs.SaveToStream(out), vcl::ERangeError);
    EXPECT_THROW(check->SaveToStream(out), vcl::ERangeError);
    // Neither save left anything behind, although the list would have written its count and the
    // NN_Code definition before reaching the check.
    EXPECT_EQ(out.Size(), 0);

    check->ReservedPair1.Name = std::string(254, 'r');
    check->SaveToStream(out);
    // The head of CK_Qty is 1 + 6 + 4 = 11 bytes and 12 more precede the names. The prefix there
    // is 254 + 1 = 255, the largest value a byte holds.
    EXPECT_EQ(out.Memory()[11 + 12], 255);

    TACRConstraintDefUnique unique;
    // Unique definitions store name lengths in 4 bytes, so a long name is not refused here; it
    // comes back cut to 255 characters.
    unique.Target.Name = std::string(300, 't');
    vcl::TMemoryStream stored;
    unique.SaveToStream(stored);
    stored.SetPosition(0);
    TACRConstraintDefUnique loaded;
    loaded.LoadFromStream(stored);
    EXPECT_EQ(loaded.Target.Name, std::string(255, 't'));
}

// ---- Definitions ----

TEST(ConstraintDefinitions, NewDefinitionsCarryTheirKindAndStartingObjectId) {
    TACRConstraintDefs defs;
    struct Row {
        TACRConstraintDef* def;
        TACRConstraintType type;
        std::int32_t id;
    } rows[] = {
        {defs.AddNotNull(), ctNotNull, 0}, {defs.AddCheck(), ctCheck, 0}, {defs.AddUnique(), ctUnique, -1},
        {defs.AddPK(), ctPK, -1},          {defs.AddFK(), ctFK, -1},       {defs.AddFKAction(), ctFKAction, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.def->ConstraintType, r.type);
        EXPECT_EQ(r.def->ObjectId, r.id);
    }
    EXPECT_EQ(defs.GetCount(), 6);
    try {
        // A constraint list is filled through the Add method of each kind; the general creation
        // method raises because this class does not override it.
        defs.InternalAddCreated();
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.Message,
                  "The method 'InternalAddCreated' not overrided in class 'TACRConstraintDefs' - Native error: 30339");
    }
}

TEST(ConstraintDefinitions, SetNamesFillsTargetAndSecondPairCutTo255) {
    TACRConstraintDefNotNull def;
    def.SetNames("Field", std::string(260, 's'), "Third");
    EXPECT_EQ(def.Target.Name, "Field");
    EXPECT_EQ(def.ReservedPair2.Name.length(), 255u);
    EXPECT_TRUE(def.ReservedPair1.Name.empty());
    EXPECT_EQ(def.ThirdName, "Third");
}

TEST(ConstraintDefinitions, AssignCopiesTheKindAlwaysAndTheFieldsOfTheSameKind) {
    TACRConstraintDefCheck check;
    MakeCheck(check);
    check.MaxValue.SetDataAsSignedInt32(9);
    TACRConstraintDefCheck copy;
    copy.Assign(check);
    check.MaxValue.SetDataAsSignedInt32(10);
    EXPECT_EQ(copy.Name, "CK_Qty");
    EXPECT_EQ(copy.Target.ObjectId, 5);
    EXPECT_EQ(copy.ReservedPair2.Name, "Second");
    EXPECT_EQ(copy.MinValue.GetDataAsSignedInt32(), 1);
    EXPECT_EQ(copy.MaxValue.GetDataAsSignedInt32(), 9);
    // MakeCheck set ThirdName to "Third", yet the copy's is empty: Assign leaves this field out.
    EXPECT_TRUE(copy.ThirdName.empty());

    TACRConstraintDefPrimary primary;
    MakePrimary(primary);
    TACRConstraintDefUnique unique;
    // A primary key is accepted as a unique definition, so its columns are copied, and the target
    // of the assignment then reports the kind ctPK.
    unique.Assign(primary);
    EXPECT_EQ(unique.ConstraintType, ctPK);
    EXPECT_EQ(unique.Columns.size(), 1u);

    TACRConstraintDefNotNull notNull;
    // Between unrelated constraint kinds the kind and the name are taken over, while Target keeps
    // its own empty name.
    notNull.Assign(primary);
    EXPECT_EQ(notNull.ConstraintType, ctPK);
    EXPECT_EQ(notNull.Name, "PK_T");
    EXPECT_TRUE(notNull.Target.Name.empty());

    TACRSequenceDef sequence;
    EXPECT_THROW(notNull.Assign(sequence), vcl::EInvalidCast);
}

// ---- Lists ----

TEST(ConstraintLists, LoadingRecreatesEachKindAndSetsTheFlags) {
    vcl::TMemoryStream in;
    Fill(in, Golden().at("list"));
    TACRConstraintDefs defs;
    defs.LoadFromStream(in);
    ASSERT_EQ(defs.GetCount(), 6);
    EXPECT_NE(dynamic_cast<TACRConstraintDefPrimary*>(defs.GetDef(3)), nullptr);
    EXPECT_NE(dynamic_cast<TACRConstraintDefForeignKey*>(defs.GetDef(4)), nullptr);
    EXPECT_TRUE(defs.HasForeignKeys);
    EXPECT_TRUE(defs.HasForeignKeyActions);
    auto* fk = dynamic_cast<TACRConstraintDefForeignKey*>(defs.GetDef(4));
    EXPECT_EQ(fk->LinkedConstraint.Name, "FK_Orders_Action");
    EXPECT_EQ(fk->Columns.at(0).Name, "CustId");

    // Loading into the list that already holds six definitions shows that a load replaces the
    // content and resets both flags.
    Fill(in, Golden().at("list_empty"));
    defs.LoadFromStream(in);
    EXPECT_EQ(defs.GetCount(), 0);
    EXPECT_FALSE(defs.HasForeignKeys);
    EXPECT_FALSE(defs.HasForeignKeyActions);
}

TEST(ConstraintLists, ActionExistenceFollowsTheActionsThatRemain) {
    TACRConstraintDefs defs;
    MakeList(defs);  // one action: cascade on delete, no action on update
    EXPECT_TRUE(defs.GetForeignKeysActionsDeleteExists());
    EXPECT_FALSE(defs.GetForeignKeysActionsUpdateExists());
    auto* action = dynamic_cast<TACRConstraintDefForeignKeyAction*>(defs.GetDef(5));
    action->OnUpdate = cfkaDefault;
    EXPECT_TRUE(defs.GetForeignKeysActionsUpdateExists());

    // The action at 5 goes first, so the foreign key is still at 4 for the second Delete. The
    // flags and the two existence checks follow what is left.
    defs.Delete(5);
    EXPECT_TRUE(defs.HasForeignKeys);
    EXPECT_FALSE(defs.HasForeignKeyActions);
    EXPECT_FALSE(defs.GetForeignKeysActionsDeleteExists());
    EXPECT_FALSE(defs.GetForeignKeysActionsUpdateExists());
    defs.Delete(4);
    EXPECT_FALSE(defs.HasForeignKeys);
}

TEST(ConstraintLists, AssignCopiesEveryKindAndRefusesAnUnknownOne) {
    TACRConstraintDefs source;
    MakeList(source);
    TACRConstraintDefs copy;
    // This earlier entry has to disappear in the Assign, or the saved bytes below would differ.
    copy.AddFKAction();
    copy.Assign(source);
    vcl::TMemoryStream a, b;
    source.SaveToStream(a);
    copy.SaveToStream(b);
    EXPECT_EQ(Content(a), Content(b));
    EXPECT_TRUE(copy.HasForeignKeys);
    EXPECT_TRUE(copy.HasForeignKeyActions);
    EXPECT_NE(copy.GetDef(0), source.GetDef(0));

    // The value 6 matches none of the kinds the list can create, and it sits at position 2 so that
    // two valid definitions come before it.
    source.GetDef(2)->ConstraintType = static_cast<TACRConstraintType>(6);
    try {
        copy.Assign(source);
        FAIL();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.Message, "Not implemented yet - Native error: 30035");
    }
    // Assign had dropped the six old entries and copied positions 0 and 1 before it raised, so a
    // failed Assign does not restore the earlier content.
    EXPECT_EQ(copy.GetCount(), 2);
}

TEST(ConstraintLists, SetDefReplacesTheDefinitionInPlace) {
    TACRConstraintDefs defs;
    MakeList(defs);
    auto replacement = std::make_unique<TACRConstraintDefUnique>();
    replacement->Name = "UQ_New";
    defs.SetDef(2, std::move(replacement));
    EXPECT_EQ(defs.GetDef(2)->Name, "UQ_New");
    EXPECT_EQ(defs.GetDefNumberByName("uq_new"), 2);
    EXPECT_THROW(defs.GetDef(6), vcl::EListError);
}

}  // namespace
