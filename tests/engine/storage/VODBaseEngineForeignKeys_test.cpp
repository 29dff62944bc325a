// Foreign keys of the table object over small tables with real B+-tree indexes: a key and its
// action made, refused, dropped and renamed together; the detail-side check by match type;
// the master-side rules on delete and update (refuse, cascade, set null, set default, no
// action), cascades through several tables and through a table that references itself.
// Partner tables open through the components' hook, which the tests install over their own
// tables; the SQL engine's searches are stood in for by key-equality expressions.
#include "VODBaseEngine.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VODBaseEngineForeignKeysTestTable.h"

namespace {

using namespace fktest;
using testsupport::NativeErrorOf;
using Row = std::map<std::string, std::int32_t>;

std::unique_ptr<TACRConstraintDefForeignKey> Key(const std::string& Name, const std::string& Master,
                                const std::vector<std::string>& Columns,
                                TACRConstraintForeignKeyAction OnDelete = cfkaDefault,
                                TACRConstraintForeignKeyAction OnUpdate = cfkaDefault,
                                TACRConstraintForeignKeyMatchType Match = cfkmtDefault) {
    auto key = std::make_unique<TACRConstraintDefForeignKey>();
    key->Name = Name;
    key->RelatedTable.Name = Master;
    for (const std::string& column : Columns) key->Columns.push_back({column, 0});
    key->OnDelete = OnDelete;
    key->OnUpdate = OnUpdate;
    key->MatchType = Match;
    return key;
}

const TACRConstraintDef* Constraint(TACRTableData& Table, TACRConstraintType Type) {
    const TACRConstraintDefs& defs = Table.ConstraintManager->ConstraintDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i)
        if (defs.GetDef(i)->ConstraintType == Type) return defs.GetDef(i);
    return nullptr;
}

std::vector<std::int32_t> Column(const std::vector<Row>& Rows, const std::string& Field) {
    std::vector<std::int32_t> values;
    for (const Row& row : Rows) values.push_back(row.count(Field) ? row.at(Field) : -1);
    return values;
}

// ROUTES (ID primary key, SPEED) and LEGS (ID primary key, ROUTE_ID, CODE text).
class ForeignKeys : public ::testing::Test {
protected:
    void SetUp() override {
        routes = &world.AddTable("ROUTES", {{"ID", aftInteger, 0}, {"SPEED", aftInteger, 0}}, {{"ID"}});
        legs = &world.AddTable("LEGS", {{"ID", aftInteger, 0}, {"ROUTE_ID", aftInteger, 0}, {"CODE", aftBytes, 8}},
                               {{"ID"}});
    }
    // Adds the key to LEGS through a cursor of LEGS.
    void AddToLegs(TACRConstraintDefForeignKey& ForeignKey) {
        TFKCursor cursor(*legs, &world.session);
        legs->AddForeignKey(cursor, ForeignKey);
    }
    // Routes 1 and 2; legs 10 and 11 on route 1, 12 on route 2.
    void Fill() {
        TFKCursor r(*routes, &world.session), l(*legs, &world.session);
        world.Insert(r, {{"ID", 1}, {"SPEED", 100}});
        world.Insert(r, {{"ID", 2}, {"SPEED", 120}});
        world.Insert(l, {{"ID", 10}, {"ROUTE_ID", 1}});
        world.Insert(l, {{"ID", 11}, {"ROUTE_ID", 1}});
        world.Insert(l, {{"ID", 12}, {"ROUTE_ID", 2}});
    }

    TForeignKeyWorld world;
    TFKTable* routes = nullptr;
    TFKTable* legs = nullptr;
};

TEST_F(ForeignKeys, AKeyAndItsActionNameEachOtherWithFreshObjectIds) {
    const std::int32_t before = world.database.GetNewObjectId();
    auto key = Key("FK_LEG_ROUTE", "routes", {"ROUTE_ID"}, cfkaCascade, cfkaSetNull);
    AddToLegs(*key);

    const auto* action = static_cast<const TACRConstraintDefForeignKeyAction*>(Constraint(*routes, ctFKAction));
    const auto* stored = static_cast<const TACRConstraintDefForeignKey*>(Constraint(*legs, ctFK));
    ASSERT_NE(action, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(action->Name.str(), "FK_LEG_ROUTE_Action");
    EXPECT_EQ(action->RelatedTable.Name.str(), "LEGS");
    EXPECT_EQ(action->RelatedTable.ObjectId, -1);
    EXPECT_EQ(action->LinkedConstraint.Name.str(), "FK_LEG_ROUTE");
    EXPECT_EQ(action->LinkedConstraint.ObjectId, stored->ObjectId);
    EXPECT_EQ(stored->LinkedConstraint.Name.str(), "FK_LEG_ROUTE_Action");
    EXPECT_EQ(stored->LinkedConstraint.ObjectId, action->ObjectId);
    EXPECT_EQ(action->OnDelete, cfkaCascade);
    EXPECT_EQ(action->OnUpdate, cfkaSetNull);
    ASSERT_EQ(stored->Columns.size(), 1u);
    EXPECT_EQ(stored->Columns[0].ObjectId, legs->FieldManager->FieldDefs.GetFieldDefByName("ROUTE_ID")->ObjectId);
    EXPECT_GT(stored->ObjectId, before);
    EXPECT_NE(stored->ObjectId, action->ObjectId);
    EXPECT_TRUE(legs->ConstraintManager->ConstraintDefs.HasForeignKeys);
    EXPECT_TRUE(routes->ConstraintManager->ConstraintDefs.HasForeignKeyActions);
    // The master was opened exclusively, written for the caller's session and closed.
    EXPECT_EQ(world.log, (std::vector<std::string>{"open routes exclusive", "close ROUTES"}));
    EXPECT_EQ(routes->metadataWrites, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(routes->Cursors.empty());
}

TEST_F(ForeignKeys, RefusedKeysLeaveBothTablesAsTheyWere) {
    world.AddTable("NOPK", {{"ID", aftInteger, 0}});
    struct Case {
        const char* What;
        const char* Name;
        const char* Master;
        std::vector<std::string> Columns;
        std::int32_t Code;
    };
    const std::vector<Case> cases = {
        {"name taken by the primary key", "pk_legs", "ROUTES", {"ROUTE_ID"}, 11588},
        {"column missing", "FK", "ROUTES", {"ROUTE"}, 11587},
        {"master without primary key", "FK", "NOPK", {"ROUTE_ID"}, 11442},
        {"more columns than the primary key", "FK", "ROUTES", {"ROUTE_ID", "ID"}, 11443},
        {"bytes against a number", "FK", "ROUTES", {"CODE"}, 11446},
        {"master missing", "FK", "RUNWAYS", {"ROUTE_ID"}, 10154},
    };
    for (const Case& c : cases) {
        auto key = Key(c.Name, c.Master, c.Columns);
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { AddToLegs(*key); }, &message), c.Code) << c.What << ": " << message;
        EXPECT_EQ(Constraint(*routes, ctFKAction), nullptr) << c.What;
        EXPECT_EQ(Constraint(*legs, ctFK), nullptr) << c.What;
        EXPECT_TRUE(routes->Cursors.empty()) << c.What;
    }
    std::string message;
    auto key = Key("FK", "ROUTES", {"CODE"});
    NativeErrorOf([&] { AddToLegs(*key); }, &message);
    EXPECT_EQ(message,
              "Invalid foreign key 'FK' definition in table 'LEGS' - types of foreign key field 'CODE' and primary "
              "key field 'ID' of the referenced table 'ROUTES' mismatches - Native error: 11446");
}

TEST_F(ForeignKeys, ExistingRecordsMustFitANewKey) {
    {
        TFKCursor r(*routes, &world.session), l(*legs, &world.session);
        world.Insert(r, {{"ID", 1}});
        world.Insert(l, {{"ID", 10}, {"ROUTE_ID", 1}});
        world.Insert(l, {{"ID", 11}});  // a null key needs no route
        world.Insert(l, {{"ID", 12}, {"ROUTE_ID", 5}});
    }
    TFKCursor l(*legs, &world.session);
    std::uint8_t* buffer = l.CurrentRecordBuffer;
    l.CurrentRecordId = {11, 0};
    auto key = Key("FK", "ROUTES", {"ROUTE_ID"});
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { legs->AddForeignKey(l, *key); }, &message), 11586);
    EXPECT_EQ(message, "Constraint foreign key 'FK' violated in table 'LEGS' - Native error: 11586");
    EXPECT_EQ(l.CurrentRecordBuffer, buffer);
    EXPECT_EQ(l.CurrentRecordId.PageNo, 11);
    EXPECT_EQ(Constraint(*routes, ctFKAction), nullptr);

    {
        TFKCursor r(*routes, &world.session);
        world.Insert(r, {{"ID", 5}});
    }
    legs->AddForeignKey(l, *key);
    EXPECT_NE(Constraint(*legs, ctFK), nullptr);
}

// ---- The detail side ----------------------------------------------------------------------

struct NullCase {
    TACRConstraintForeignKeyMatchType Match;
    bool ANull, BNull;
    bool NeedsNoMaster, Mixed;
};

class NullValues : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullValues, DecideWhetherAKeyNeedsAMaster) {
    TForeignKeyWorld world;
    TFKTable& marks = world.AddTable("MARKS", {{"PX", aftInteger, 0}, {"PY", aftInteger, 0}});
    TFKCursor cursor(marks, &world.session);
    auto key = Key("FK", "POINTS", {"PX", "PY"}, cfkaDefault, cfkaDefault, GetParam().Match);
    key->Columns[0].ObjectId = marks.FieldManager->FieldDefs.GetDef(0)->ObjectId;
    key->Columns[1].ObjectId = marks.FieldManager->FieldDefs.GetDef(1)->ObjectId;
    SetNullFlag(GetParam().ANull, 0, cursor.CurrentRecordBuffer);
    SetNullFlag(GetParam().BNull, 1, cursor.CurrentRecordBuffer);
    bool mixed = true;
    EXPECT_EQ(marks.IsForeignKeyNullValuesOK(cursor, *key, mixed), GetParam().NeedsNoMaster);
    EXPECT_EQ(mixed, GetParam().Mixed);
}

INSTANTIATE_TEST_SUITE_P(
    ByMatchType, NullValues,
    ::testing::Values(NullCase{cfkmtDefault, false, false, false, false}, NullCase{cfkmtDefault, true, false, true, false},
                      NullCase{cfkmtDefault, false, true, true, false}, NullCase{cfkmtDefault, true, true, true, false},
                      NullCase{cfkmtFull, false, false, false, false}, NullCase{cfkmtFull, true, false, false, true},
                      NullCase{cfkmtFull, false, true, false, true}, NullCase{cfkmtFull, true, true, true, false},
                      NullCase{cfkmtPartial, false, false, false, false}, NullCase{cfkmtPartial, true, false, false, false},
                      NullCase{cfkmtPartial, true, true, true, false}));

TEST(NullValuesRefusals, AnUnknownMatchTypeOrColumnIsReported) {
    TForeignKeyWorld world;
    TFKTable& marks = world.AddTable("MARKS", {{"PX", aftInteger, 0}});
    TFKCursor cursor(marks, &world.session);
    auto key = Key("FK", "POINTS", {"PX"}, cfkaDefault, cfkaDefault, static_cast<TACRConstraintForeignKeyMatchType>(7));
    key->Columns[0].ObjectId = marks.FieldManager->FieldDefs.GetDef(0)->ObjectId;
    bool mixed = false;
    SetNullFlag(false, 0, cursor.CurrentRecordBuffer);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { marks.IsForeignKeyNullValuesOK(cursor, *key, mixed); }, &message), 11421);
    EXPECT_EQ(message, "Error checking constraint foreign key 'FK' in table 'MARKS' - invalid match type = 7 - Native error: 11421");
    key->Columns[0].ObjectId = 999;
    EXPECT_EQ(NativeErrorOf([&] { marks.IsForeignKeyNullValuesOK(cursor, *key, mixed); }), 11422);
}

TEST(DetailCheck, EachMatchTypeDecidesWhichRecordsNeedTheirMaster) {
    TForeignKeyWorld world;
    TFKTable& points = world.AddTable("POINTS", {{"X", aftInteger, 0}, {"Y", aftInteger, 0}}, {{"X", "Y"}});
    TFKTable& marks = world.AddTable("MARKS", {{"ID", aftInteger, 0}, {"PX", aftInteger, 0}, {"PY", aftInteger, 0}});
    {
        TFKCursor p(points, &world.session);
        world.Insert(p, {{"X", 1}, {"Y", 2}});
    }
    struct Case {
        TACRConstraintForeignKeyMatchType Match;
        std::vector<std::pair<std::string, std::int32_t>> Values;
        bool Refused;
    };
    const std::vector<Case> cases = {
        {cfkmtDefault, {{"PX", 1}, {"PY", 2}}, false}, {cfkmtDefault, {{"PX", 1}, {"PY", 3}}, true},
        {cfkmtDefault, {{"PX", 9}}, false},  // a null column: no master needed
        {cfkmtFull, {{"PX", 1}}, true},      // mixed nulls, although X = 1 exists
        {cfkmtFull, {}, false},              {cfkmtFull, {{"PX", 1}, {"PY", 2}}, false},
        {cfkmtPartial, {{"PX", 1}}, false},  // the non-null part matches (1, 2)
        {cfkmtPartial, {{"PX", 4}}, true},
    };
    for (const Case& c : cases) {
        TFKCursor m(marks, &world.session);
        auto key = Key("FK_MARK", "POINTS", {"PX", "PY"}, cfkaDefault, cfkaDefault, c.Match);
        marks.AddForeignKey(m, *key);
        world.log.clear();
        const std::int32_t code = NativeErrorOf([&] { world.Insert(m, c.Values); });
        EXPECT_EQ(code, c.Refused ? 11420 : -1) << "match " << int(c.Match) << " values " << c.Values.size();
        for (const std::string& entry : world.log) EXPECT_EQ(entry.find("exclusive"), std::string::npos) << entry;
        marks.DeleteConstraint(m, "FK_MARK", false, false);
        marks.Records().rows.clear();
        marks.Records().RecordCount = 0;
    }
    EXPECT_EQ(Constraint(points, ctFKAction), nullptr);
}

// ---- The master side ----------------------------------------------------------------------

struct RuleCase {
    const char* What;
    TACRConstraintForeignKeyAction Rule;
    std::int32_t Code;
    std::vector<std::int32_t> RouteIds;     // left in ROUTES
    std::vector<std::int32_t> LegIds;       // left in LEGS
    std::vector<std::int32_t> LegRouteIds;  // their ROUTE_ID (-1 null)
};

class DeleteRules : public ForeignKeys, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(DeleteRules, ActOnTheDetailRecordsOfADeletedMaster) {
    legs->FieldManager->FieldDefs.GetFieldDefByName("ROUTE_ID")->DefaultValue.SetDataAsSignedInt32(2);
    auto key = Key("FK_LEG_ROUTE", "ROUTES", {"ROUTE_ID"}, GetParam().Rule, cfkaNoAction);
    AddToLegs(*key);
    Fill();
    world.log.clear();
    TFKCursor r(*routes, &world.session);
    TKeyExpression routeOne;
    routeOne.Add(r.FieldDefs, "ID", 1);
    r.SetSQLFilter(&routeOne);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { r.DeleteVisibleRecords(); }, &message), GetParam().Code) << message;
    if (GetParam().Code == 11455) {
        EXPECT_EQ(message, "Cannot delete record(s) in table 'ROUTES' - constraint foreign key 'FK_LEG_ROUTE' in "
                           "table 'LEGS' violated - Native error: 11455");
    }
    EXPECT_EQ(Column(world.Rows("ROUTES"), "ID"), GetParam().RouteIds);
    EXPECT_EQ(Column(world.Rows("LEGS"), "ID"), GetParam().LegIds);
    EXPECT_EQ(Column(world.Rows("LEGS"), "ROUTE_ID"), GetParam().LegRouteIds);
    if (GetParam().Rule == cfkaNoAction) {
        EXPECT_TRUE(world.log.empty()) << "no detail table is opened";
    }
    for (const std::string& entry : world.log) EXPECT_EQ(entry.find("exclusive"), std::string::npos) << entry;
    EXPECT_TRUE(legs->Cursors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, DeleteRules,
    ::testing::Values(RuleCase{"refuse", cfkaDefault, 11455, {1, 2}, {10, 11, 12}, {1, 1, 2}},
                      RuleCase{"no_action", cfkaNoAction, -1, {2}, {10, 11, 12}, {1, 1, 2}},
                      RuleCase{"cascade", cfkaCascade, -1, {2}, {12}, {2}},
                      RuleCase{"set_null", cfkaSetNull, -1, {2}, {10, 11, 12}, {-1, -1, 2}},
                      RuleCase{"set_default", cfkaSetDefault, -1, {2}, {10, 11, 12}, {2, 2, 2}}),
    [](const ::testing::TestParamInfo<RuleCase>& Info) { return std::string(Info.param.What); });

class UpdateRules : public ForeignKeys, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(UpdateRules, ActOnTheDetailRecordsOfAMasterWhoseKeyChanged) {
    auto key = Key("FK_LEG_ROUTE", "ROUTES", {"ROUTE_ID"}, cfkaNoAction, GetParam().Rule);
    AddToLegs(*key);
    Fill();
    TFKCursor r(*routes, &world.session);
    TKeyExpression routeOne;
    routeOne.Add(r.FieldDefs, "ID", 1);
    r.SetSQLFilter(&routeOne);
    vcl::TStringList names;
    names.Add("ID");
    TACRVariant five(bftSignedInt32);
    five.SetDataAsSignedInt32(5);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { r.UpdateVisibleRecords(names, {&five}, 0, false); }, &message), GetParam().Code)
        << message;
    EXPECT_EQ(Column(world.Rows("ROUTES"), "ID"), GetParam().RouteIds);
    EXPECT_EQ(Column(world.Rows("LEGS"), "ID"), GetParam().LegIds);
    EXPECT_EQ(Column(world.Rows("LEGS"), "ROUTE_ID"), GetParam().LegRouteIds);
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, UpdateRules,
    ::testing::Values(RuleCase{"refuse", cfkaDefault, 11454, {1, 2}, {10, 11, 12}, {1, 1, 2}},
                      RuleCase{"no_action", cfkaNoAction, -1, {5, 2}, {10, 11, 12}, {1, 1, 2}},
                      RuleCase{"cascade", cfkaCascade, -1, {5, 2}, {10, 11, 12}, {5, 5, 2}},
                      RuleCase{"set_null", cfkaSetNull, -1, {5, 2}, {10, 11, 12}, {-1, -1, 2}}),
    [](const ::testing::TestParamInfo<RuleCase>& Info) { return std::string(Info.param.What); });

TEST_F(ForeignKeys, AnUpdateThatKeepsThePrimaryKeyNeverOpensTheDetailTable) {
    auto key = Key("FK_LEG_ROUTE", "ROUTES", {"ROUTE_ID"}, cfkaDefault, cfkaDefault);
    AddToLegs(*key);
    Fill();
    world.log.clear();
    TFKCursor r(*routes, &world.session);
    vcl::TStringList names;
    names.Add("SPEED");
    TACRVariant speed(bftSignedInt32);
    speed.SetDataAsSignedInt32(300);
    r.UpdateVisibleRecords(names, {&speed}, 0, false);
    EXPECT_EQ(Column(world.Rows("ROUTES"), "SPEED"), (std::vector<std::int32_t>{300, 300}));
    EXPECT_TRUE(world.log.empty());
}

TEST(Cascades, RecurseThroughEveryLevel) {
    TForeignKeyWorld world;
    TFKTable& a = world.AddTable("A", {{"ID", aftInteger, 0}}, {{"ID"}});
    TFKTable& b = world.AddTable("B", {{"ID", aftInteger, 0}, {"A_ID", aftInteger, 0}}, {{"ID"}});
    TFKTable& c = world.AddTable("C", {{"ID", aftInteger, 0}, {"B_ID", aftInteger, 0}}, {{"ID"}});
    {
        TFKCursor bc(b, &world.session), cc(c, &world.session);
        auto toA = Key("FK_B", "A", {"A_ID"}, cfkaCascade, cfkaNoAction);
        b.AddForeignKey(bc, *toA);
        auto toB = Key("FK_C", "B", {"B_ID"}, cfkaCascade, cfkaNoAction);
        c.AddForeignKey(cc, *toB);
        TFKCursor ac(a, &world.session);
        world.Insert(ac, {{"ID", 1}});
        world.Insert(ac, {{"ID", 2}});
        world.Insert(bc, {{"ID", 10}, {"A_ID", 1}});
        world.Insert(bc, {{"ID", 20}, {"A_ID", 2}});
        world.Insert(cc, {{"ID", 100}, {"B_ID", 10}});
        world.Insert(cc, {{"ID", 101}, {"B_ID", 10}});
        world.Insert(cc, {{"ID", 200}, {"B_ID", 20}});
    }
    TFKCursor ac(a, &world.session);
    TKeyExpression first;
    first.Add(ac.FieldDefs, "ID", 1);
    ac.SetSQLFilter(&first);
    ac.DeleteVisibleRecords();
    EXPECT_EQ(Column(world.Rows("A"), "ID"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Column(world.Rows("B"), "ID"), (std::vector<std::int32_t>{20}));
    EXPECT_EQ(Column(world.Rows("C"), "ID"), (std::vector<std::int32_t>{200}));
}

TEST(Cascades, ATableReferencingItselfLosesWholeBranchesAndTheWalkPassesOverThem) {
    TForeignKeyWorld world;
    TFKTable& nodes = world.AddTable("NODES", {{"ID", aftInteger, 0}, {"PARENT", aftInteger, 0}}, {{"ID"}});
    TFKCursor cursor(nodes, &world.session);
    auto key = Key("FK_PARENT", "nodes", {"PARENT"}, cfkaCascade, cfkaNoAction);
    nodes.AddForeignKey(cursor, *key);
    EXPECT_TRUE(nodes.metadataWrites.empty()) << "a self-reference writes through its own table";
    world.Insert(cursor, {{"ID", 1}});
    world.Insert(cursor, {{"ID", 2}, {"PARENT", 1}});
    world.Insert(cursor, {{"ID", 3}, {"PARENT", 2}});
    world.Insert(cursor, {{"ID", 4}});
    world.Insert(cursor, {{"ID", 5}, {"PARENT", 4}});

    TKeyExpression branch;
    branch.Add(cursor.FieldDefs, "ID", 1);
    cursor.SetSQLFilter(&branch);
    cursor.DeleteVisibleRecords();
    EXPECT_EQ(Column(world.Rows("NODES"), "ID"), (std::vector<std::int32_t>{4, 5}));

    // Unfiltered: deleting 4 takes 5 with it before the walk gets there.
    cursor.SetSQLFilter(nullptr);
    cursor.DeleteVisibleRecords();
    EXPECT_TRUE(world.Rows("NODES").empty());
}

// ---- Dropping and renaming ----------------------------------------------------------------

TEST_F(ForeignKeys, DroppingOneSideDropsItsPartner) {
    auto key = Key("FK_LEG_ROUTE", "ROUTES", {"ROUTE_ID"});
    AddToLegs(*key);
    TFKCursor l(*legs, &world.session);
    EXPECT_EQ(NativeErrorOf([&] { legs->DeleteConstraint(l, "FK_NONE", false, false); }), 11482);
    world.log.clear();
    legs->DeleteConstraint(l, "fk_leg_route", false, false);
    EXPECT_EQ(world.log, (std::vector<std::string>{"open ROUTES exclusive", "delete FK_LEG_ROUTE_Action in ROUTES",
                                                   "close ROUTES"}));
    EXPECT_EQ(Constraint(*legs, ctFK), nullptr);
    EXPECT_EQ(Constraint(*routes, ctFKAction), nullptr);

    auto again = Key("FK_LEG_ROUTE", "ROUTES", {"ROUTE_ID"});
    legs->AddForeignKey(l, *again);
    TFKCursor r(*routes, &world.session);
    routes->DeleteConstraint(r, "FK_LEG_ROUTE_Action", false, false);
    EXPECT_EQ(Constraint(*legs, ctFK), nullptr);
    EXPECT_EQ(Constraint(*routes, ctFKAction), nullptr);
}

TEST_F(ForeignKeys, APrimaryKeyReferencedByTwoTablesIsDroppedOnlyWithItsReferences) {
    TFKTable& stops = world.AddTable("STOPS", {{"ID", aftInteger, 0}, {"ROUTE", aftInteger, 0}});
    auto key = Key("FK_LEG_ROUTE", "ROUTES", {"ROUTE_ID"});
    AddToLegs(*key);
    {
        TFKCursor s(stops, &world.session);
        auto second = Key("FK_STOP_ROUTE", "ROUTES", {"ROUTE"});
        stops.AddForeignKey(s, *second);
    }
    TFKCursor r(*routes, &world.session);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { routes->DeleteConstraint(r, "PK_ROUTES", false, false); }, &message), 11483);
    EXPECT_EQ(message,
              "Cannot delete constraint primary key 'PK_ROUTES' in table 'ROUTES' - foreign key(s) referencing this "
              "table exists - Native error: 11483");
    EXPECT_NE(routes->IndexManager->IndexDefs.FindPrimaryIndex(), nullptr);

    routes->DeleteConstraint(r, "PK_ROUTES", true, false);
    EXPECT_EQ(routes->ConstraintManager->ConstraintDefs.GetCount(), 0);
    EXPECT_EQ(routes->IndexManager->IndexDefs.FindPrimaryIndex(), nullptr);
    EXPECT_EQ(Constraint(*legs, ctFK), nullptr);
    EXPECT_EQ(Constraint(stops, ctFK), nullptr);
    EXPECT_NE(Constraint(*legs, ctPK), nullptr) << "the detail tables keep their own keys";
}

TEST_F(ForeignKeys, RenamingATableRenamesItInItsPartnersAndDropsTemporaryPrefixes) {
    auto key = Key("ACRFKTNP_ORDERS", "ROUTES", {"ROUTE_ID"});
    AddToLegs(*key);
    TTestCursor caller(&world.session);  // a cursor not open on the table, as the engines rename
    world.log.clear();
    routes->RenameTable(&caller, "TRIPS");
    world.tables["TRIPS"] = routes;
    EXPECT_EQ(routes->TableName, "TRIPS");
    EXPECT_EQ(world.log.front(), "open LEGS exclusive");
    const auto* stored = static_cast<const TACRConstraintDefForeignKey*>(Constraint(*legs, ctFK));
    const auto* action = static_cast<const TACRConstraintDefForeignKeyAction*>(Constraint(*routes, ctFKAction));
    EXPECT_EQ(stored->RelatedTable.Name.str(), "TRIPS");
    EXPECT_EQ(stored->Name.str(), "ORDERS");
    EXPECT_EQ(stored->LinkedConstraint.Name.str(), "ORDERS_Action");
    EXPECT_EQ(action->Name.str(), "ORDERS_Action");
    EXPECT_EQ(action->LinkedConstraint.Name.str(), "ORDERS");
    EXPECT_EQ(action->RelatedTable.Name.str(), "LEGS");

    TACRConstraintDefForeignKeyAction bare;
    bare.Name = "acrfktnp_";
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { routes->RenameConstraintFKTemporaryNames(bare); }, &message), 11585);
    EXPECT_EQ(message, "Invalid foreign key tempoaray name = acrfktnp_ - Native error: 11585");
}

}  // namespace
