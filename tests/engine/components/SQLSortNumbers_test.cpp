// ORDER BY, GROUP BY and DISTINCT over numbers that a sort by raw bit patterns would get
// wrong: negative and positive doubles across many magnitudes, -0.0 beside 0.0, 64-bit
// integers at their limits and beyond 32 bits, small integers of both signs, NULLs. The
// engine sorts a filled temporary result; its rows must be SQLite's. Where several rows tie
// on every ordered column the id column decides, so both sides give one sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;

class SQLSortNumbersTest : public PairedSidesTest {
protected:
    void SetUp() override {
        OpenSides("NUMBERSDB");
        Both("CREATE TABLE n (id INTEGER, big LARGEINT, d DOUBLE, sm SMALLINT, PRIMARY KEY (id))");
        const std::vector<std::string> bigs = {"-9223372036854775807", "9223372036854775807", "-1099511627776",
                                               "1099511627776", "-4294967296", "4294967296", "-2147483649",
                                               "2147483648", "-1", "0", "1", "NULL"};
        const std::vector<std::string> doubles = {"-1e300", "-123456.75", "-2.5", "-1e-300", "-0.0", "0.0",
                                                  "1e-300", "0.5", "2.5", "123456.75", "1e300", "NULL"};
        const std::vector<std::string> smalls = {"-32768", "-300", "-1", "0", "1", "300", "32767", "NULL"};
        Random random(90210);
        for (int id = 1; id <= 180; ++id) {
            const auto pick = [&](const std::vector<std::string>& From) {
                return From[static_cast<std::size_t>(random.Below(static_cast<int>(From.size())))];
            };
            Both("INSERT INTO n (id, big, d, sm) VALUES (" + std::to_string(id) + ", " + pick(bigs) + ", " +
                 pick(doubles) + ", " + pick(smalls) + ")");
        }
    }
};

TEST_F(SQLSortNumbersTest, OrdersOfSignedNumbersAreSQLites) {
    struct Case {
        std::string Sql;
        bool Ordered;
    };
    const std::vector<Case> cases = {
        {"SELECT id, d FROM n ORDER BY d, id", true},
        {"SELECT id, d FROM n ORDER BY d DESC, id", true},
        {"SELECT id, big FROM n ORDER BY big, id", true},
        {"SELECT id, big FROM n ORDER BY big DESC, id DESC", true},
        {"SELECT id, sm, d FROM n ORDER BY sm DESC, d, id", true},
        {"SELECT big, d, id FROM n ORDER BY big, d DESC, id", true},
        {"SELECT DISTINCT big FROM n ORDER BY big DESC", true},
        // -0.0 equals 0.0: one row for both, as one group holds both.
        {"SELECT DISTINCT d FROM n ORDER BY d", true},
        {"SELECT DISTINCT sm, d FROM n ORDER BY sm, d", true},
        {"SELECT d, COUNT(*) FROM n GROUP BY d ORDER BY d", true},
        {"SELECT d FROM n WHERE id < 60 UNION SELECT d FROM n WHERE id >= 60 ORDER BY 1", true},
        {"SELECT big, COUNT(*), SUM(sm) FROM n GROUP BY big ORDER BY big", true},
        {"SELECT sm, COUNT(*), MIN(big), MAX(big) FROM n GROUP BY sm", false},
    };
    for (const Case& c : cases) {
        const std::string difference = Difference(engine_->Run(c.Sql), sqlite_->Run(c.Sql), c.Ordered);
        EXPECT_TRUE(difference.empty()) << c.Sql << "\n" << difference;
    }
}

}  // namespace
