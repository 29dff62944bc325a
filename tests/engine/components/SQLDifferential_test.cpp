// The engine's SQL against SQLite: the same generated statements run on both, through the
// query component on a disk database on one side and through the SQLite C API on the other,
// and every result set, affected-row count and table content must agree. The statements come
// from a fixed-seed generator over the common subset of the two dialects (see
// SqldiffTestSupport.h); a difference prints the statement and both sides' rows. Here the
// tables are made by the table layer, so that queries and changes are tested apart from the
// definition statements (SQLDifferentialScripts_test.cpp makes them by SQL).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;

using SQLDifferentialTest = DifferentialTest;

TEST_F(SQLDifferentialTest, GeneratedQueriesGiveTheRowsSQLiteGives) {
    BuildThroughTheTableLayer();
    CheckContents();
    Generator generator(7, tables_);
    for (int i = 0; i < 220 && failures_ < kMostFailures; ++i) Check(generator.Read());
}

TEST_F(SQLDifferentialTest, GeneratedChangesAffectTheRowsSQLiteChanges) {
    BuildThroughTheTableLayer();
    Generator generator(11, tables_);
    for (int i = 0; i < 100 && failures_ < kMostFailures; ++i) {
        Check(generator.Change());
        if (i % 4 == 3) Check(generator.Read());
        if (i % 10 == 9) CheckContents();
    }
    CheckContents();
}

// Bounds and equalities on one indexed column that the planner merges into fewer ones: an
// equality may be left beside a bound of the same key, and the two must never be taken for
// the ends of a range (the rows between them would pass untested).
TEST_F(SQLDifferentialTest, ConditionsOnOneIndexedColumnNarrowEachOther) {
    BuildThroughTheTableLayer();
    // Few rows in the low departments, so that the planner finds a narrow range there worth
    // its index (a wide one loses to a plain scan).
    for (const char* sql : {"UPDATE emp SET dept = 9 WHERE id > 3", "UPDATE emp SET dept = 2 WHERE id = 1",
                            "UPDATE emp SET dept = 3 WHERE id = 2", "UPDATE emp SET dept = 4 WHERE id = 3"})
        Check(Statement{sql, false});
    for (const char* sql : {
             "SELECT id, dept FROM emp WHERE dept BETWEEN 4 AND 8 AND dept BETWEEN 2 AND 4",
             "SELECT id, dept FROM emp WHERE dept >= 4 AND dept <= 8 AND dept >= 2 AND dept <= 4",
             "SELECT id, dept FROM emp WHERE dept BETWEEN 2 AND 4 AND dept BETWEEN 4 AND 8",
             "SELECT id, dept FROM emp WHERE dept > 2 AND dept < 9 AND dept <= 5 AND dept >= 5",
             "SELECT id, dept FROM emp WHERE dept >= 3 AND dept <= 6 AND dept > 5 AND dept < 8",
             "SELECT id, dept FROM emp WHERE dept = 4 AND dept <= 4 AND dept >= 1",
         })
        Check(Statement{sql, false});
    Check(Statement{"DELETE FROM emp WHERE dept BETWEEN 4 AND 8 AND dept NOT IN (2, 5) AND dept BETWEEN 2 AND 4",
                    false});
    Check(Statement{"UPDATE emp SET salary = 0 WHERE dept >= 3 AND dept <= 9 AND dept >= 1 AND dept <= 3", false});
    CheckContents();
}

}  // namespace
