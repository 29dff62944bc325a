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

}  // namespace
