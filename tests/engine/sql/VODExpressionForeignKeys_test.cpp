// The table layer's foreign keys with the SQL engine's own searches installed: the master
// search of a detail record's key and the detail filter of a master record, built by the
// expression object and run by the table layer's record search over B+-tree tables.
#include "VODExpressionForeignKeys.h"

#include <gtest/gtest.h>

#include "../storage/VODBaseEngineForeignKeysTestTable.h"
#include "TestSupport.h"

namespace {

using namespace fktest;
using testsupport::NativeErrorOf;

std::vector<std::int32_t> Column(const std::vector<std::map<std::string, std::int32_t>>& Rows,
                                 const std::string& Field) {
    std::vector<std::int32_t> values;
    for (const auto& row : Rows) values.push_back(row.count(Field) ? row.at(Field) : -1);
    return values;
}

// ROUTES (ID, primary key) referenced by LEGS (ID, ROUTE_ID) with the given rules; the test
// world's stand-in searches replaced by the expression object's.
class SqlForeignKeys : public ::testing::Test {
protected:
    void Build(TACRConstraintForeignKeyAction OnDelete, TACRConstraintForeignKeyAction OnUpdate) {
        VODInstallForeignKeyExpressions();
        routes = &world.AddTable("ROUTES", {{"ID", aftInteger, 0}}, {{"ID"}});
        legs = &world.AddTable("LEGS", {{"ID", aftInteger, 0}, {"ROUTE_ID", aftInteger, 0}}, {{"ID"}});
        TFKCursor l(*legs, &world.session), r(*routes, &world.session);
        TACRConstraintDefForeignKey key;
        key.Name = "FK_LEG_ROUTE";
        key.RelatedTable.Name = "ROUTES";
        key.Columns.push_back({"ROUTE_ID", 0});
        key.OnDelete = OnDelete;
        key.OnUpdate = OnUpdate;
        legs->AddForeignKey(l, key);
        world.Insert(r, {{"ID", 1}});
        world.Insert(r, {{"ID", 2}});
        world.Insert(l, {{"ID", 10}, {"ROUTE_ID", 1}});
        world.Insert(l, {{"ID", 11}, {"ROUTE_ID", 2}});
        world.Insert(l, {{"ID", 12}});
    }

    TForeignKeyWorld world;
    TFKTable* routes = nullptr;
    TFKTable* legs = nullptr;
};

TEST_F(SqlForeignKeys, ADetailRecordNeedsItsMasterUnlessItsKeyIsNull) {
    Build(cfkaDefault, cfkaDefault);
    TFKCursor l(*legs, &world.session);
    EXPECT_EQ(NativeErrorOf([&] { world.Insert(l, {{"ID", 13}, {"ROUTE_ID", 3}}); }), 11420);
    EXPECT_EQ(NativeErrorOf([&] { world.Insert(l, {{"ID", 13}, {"ROUTE_ID", 2}}); }), -1);
    EXPECT_EQ(Column(world.Rows("LEGS"), "ROUTE_ID"), (std::vector<std::int32_t>{1, 2, -1, 2}));
}

TEST_F(SqlForeignKeys, DeletingAMasterCascadesToExactlyItsDetails) {
    Build(cfkaCascade, cfkaNoAction);
    TFKCursor r(*routes, &world.session);
    TKeyExpression routeOne;
    routeOne.Add(r.FieldDefs, "ID", 1);
    r.SetSQLFilter(&routeOne);
    r.DeleteVisibleRecords();
    EXPECT_EQ(Column(world.Rows("ROUTES"), "ID"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Column(world.Rows("LEGS"), "ID"), (std::vector<std::int32_t>{11, 12}));
}

TEST_F(SqlForeignKeys, ANewMasterKeyCascadesAndTheRefusingRuleKeepsEverything) {
    Build(cfkaDefault, cfkaCascade);
    TFKCursor r(*routes, &world.session);
    TKeyExpression routeTwo;
    routeTwo.Add(r.FieldDefs, "ID", 2);
    r.SetSQLFilter(&routeTwo);
    vcl::TStringList names;
    names.Add("ID");
    TACRVariant seven(bftSignedInt32);
    seven.SetDataAsSignedInt32(7);
    r.UpdateVisibleRecords(names, {&seven}, 0, false);
    EXPECT_EQ(Column(world.Rows("ROUTES"), "ID"), (std::vector<std::int32_t>{1, 7}));
    EXPECT_EQ(Column(world.Rows("LEGS"), "ROUTE_ID"), (std::vector<std::int32_t>{1, 7, -1}));

    r.SetSQLFilter(nullptr);
    EXPECT_EQ(NativeErrorOf([&] { r.DeleteVisibleRecords(); }), 11455);
    EXPECT_EQ(Column(world.Rows("ROUTES"), "ID"), (std::vector<std::int32_t>{1, 7}));
}

}  // namespace
