// Record search with the real SQL expression object: the same dataset filter answered by a
// table without an index on its column (every record tested), with an ascending and with a
// descending index (the comparisons taken out for an index range), against a plain model of
// the rows. Constants of another type compare in the column's type on every path, and null
// keys satisfy no comparison, whichever end of the index they sort to.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../storage/VODBaseEngineNavigationTable.h"
#include "VODExpressionObject.h"

namespace {

using namespace navtest;

// One table per plan: no index on A, an ascending one, a descending one.
struct Plans {
    TNavFixture plain{{"PK"}};
    TNavFixture ascending{{"PK", "IA"}};
    TNavFixture descending{{"PK", "IAD"}};
    std::vector<TNavFixture*> All() { return {&plain, &ascending, &descending}; }
    const char* Name(TNavFixture* f) { return f == &plain ? "no index" : f == &ascending ? "ASC index" : "DESC index"; }
    Plans() {
        for (TNavFixture* f : All()) f->InsertAll(SampleRows());
    }
};

struct Query {
    const char* text;
    // The plain model; null when only the agreement of the plans is checked.
    std::function<bool(const Row&)> model;
    // Whether an index on A serves (part of) the condition.
    bool indexed;
};

bool Has(const Row& r) { return r.A.has_value(); }

const std::vector<Query>& Queries() {
    static const std::vector<Query> queries = {
        {"A < 20", [](const Row& r) { return Has(r) && *r.A < 20; }, true},
        {"A <= 20", [](const Row& r) { return Has(r) && *r.A <= 20; }, true},
        {"A > 20", [](const Row& r) { return Has(r) && *r.A > 20; }, true},
        {"A >= 20", [](const Row& r) { return Has(r) && *r.A >= 20; }, true},
        {"A = 30", [](const Row& r) { return Has(r) && *r.A == 30; }, true},
        {"20 > A", [](const Row& r) { return Has(r) && *r.A < 20; }, true},
        {"A < -5", [](const Row& r) { return Has(r) && *r.A < -5; }, false},  // a negated constant is no constant
        {"A <= 1000", [](const Row& r) { return Has(r); }, true},
        {"A > 1000", [](const Row&) { return false; }, true},
        // A text constant against the Integer column compares as a number, not as text
        // ('5' > '30' as texts).
        {"A < '30'", [](const Row& r) { return Has(r) && *r.A < 30; }, true},
        {"A >= '5'", [](const Row& r) { return Has(r) && *r.A >= 5; }, true},
        {"A >= '10' AND A < '30'", [](const Row& r) { return Has(r) && *r.A >= 10 && *r.A < 30; }, true},
        {"A > 0 AND NAME < 'J'", [](const Row& r) { return Has(r) && *r.A > 0 && r.Name < "J"; }, true},
        // Conditions no index range serves.
        // The expression's own rule: a null differs from every value.
        {"A <> 20", [](const Row& r) { return !Has(r) || *r.A != 20; }, false},
        {"A IS NULL", [](const Row& r) { return !Has(r); }, false},
        {"A < 20 OR A IS NULL", [](const Row& r) { return !Has(r) || *r.A < 20; }, false},
        // A fractional constant that the Integer column cannot hold is compared exactly, by the
        // filter; a whole one serves an index range.
        {"A < 20.5", [](const Row& r) { return Has(r) && *r.A <= 20; }, false},
        {"A >= 9.5", [](const Row& r) { return Has(r) && *r.A >= 10; }, false},
        {"A >= 10.0", [](const Row& r) { return Has(r) && *r.A >= 10; }, true},
    };
    return queries;
}

// The IDs a filtered cursor shows (walked through the slot) and how many records building
// its view read.
std::vector<std::int32_t> Visible(TNavFixture& f, const std::string& text, int* reads) {
    auto filter = std::make_unique<TACRSQLExpression>();
    filter->ParseForFilter(&f.cursor, text, false, false);
    f.cursor.FilterExpression = filter.get();
    f.bitmap.SetActive(false);
    const int before = f.table.Records().reads;
    f.table.GetRecordCount(f.cursor, false);
    *reads = f.table.Records().reads - before;
    std::vector<std::int32_t> out = f.Walk(true);
    f.cursor.FilterExpression = nullptr;
    f.bitmap.SetActive(false);
    return out;
}

TEST(SearchWithSQLConditions, AFilterFindsTheSameRowsWhetherAnIndexServesItOrNot) {
    Plans plans;
    for (const Query& q : Queries()) {
        std::vector<std::int32_t> first;
        int plainReads = 0;
        for (TNavFixture* f : plans.All()) {
            f->Use(Order::Storage);
            int reads = 0;
            const std::vector<std::int32_t> got = Visible(*f, q.text, &reads);
            const std::string what = std::string(q.text) + " with " + plans.Name(f);
            if (q.model) {
                EXPECT_EQ(got, f->Expected(Order::Storage, q.model)) << what;
            }
            if (f == &plans.plain) {
                first = got;
                plainReads = reads;
                EXPECT_GT(reads, 12) << what;  // every record, and the step past the last
            } else {
                EXPECT_EQ(got, first) << what;
                // An index range reads at most the records inside it.
                if (q.indexed) {
                    EXPECT_LT(reads, plainReads) << what << ": the index range was not used";
                }
            }
        }
    }
}

TEST(SearchWithSQLConditions, FilteredViewsInIndexOrderHoldTheSameRows) {
    Plans plans;
    for (const Query& q : Queries()) {
        if (!q.model) continue;
        for (auto [f, order] : {std::pair{&plans.ascending, Order::IA}, std::pair{&plans.descending, Order::IAD}}) {
            f->Use(order);
            int reads = 0;
            EXPECT_EQ(Visible(*f, q.text, &reads), f->Expected(order, q.model)) << q.text << " in " << OrderName(order);
        }
    }
}

TEST(SearchWithSQLConditions, LocateFindsTheFirstMatchInViewOrderOnEveryPlan) {
    Plans plans;
    struct Case {
        const char* fields;
        vcl::Variant values;
        std::function<bool(const Row&)> model;
    };
    const Case cases[] = {
        {"A", vcl::Variant(20), [](const Row& r) { return r.A == 20; }},
        {"A", vcl::Variant(std::string("30")), [](const Row& r) { return r.A == 30; }},
        {"A", vcl::Variant::Null(), [](const Row& r) { return !r.A; }},  // nulls match nulls
        {"A", vcl::Variant(21), [](const Row&) { return false; }},
        {"A;NAME", vcl::Variant::Array({vcl::Variant(10), vcl::Variant(std::string("HOTEL"))}),
         [](const Row& r) { return r.A == 10 && r.Name == "HOTEL"; }},
    };
    for (const Case& c : cases) {
        for (TNavFixture* f : plans.All()) {
            for (Order order : {Order::Storage, Order::PK}) {
                f->Use(order);
                TACRSQLExpression e;
                e.ParseForLocate(&f->cursor, c.fields, c.values, false, false);
                const std::vector<std::int32_t> matches = f->Expected(order, c.model);
                const bool found = f->table.Locate(f->cursor, &e);
                const std::string what = std::string(c.fields) + " with " + plans.Name(f) + " in " + OrderName(order);
                ASSERT_EQ(found, !matches.empty()) << what;
                if (found) {
                    EXPECT_EQ(f->CurrentId(), matches.front()) << what;
                } else {
                    EXPECT_TRUE(f->cursor.IsBOF) << what;
                }
            }
        }
    }
}

}  // namespace
