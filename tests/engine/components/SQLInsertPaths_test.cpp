// INSERT writes a row either straight through the target table's cursor or, when anything
// would watch the insert (here a database insert event that does nothing), through the
// table component and its fields. Both must store the same values and refuse the same rows
// with the same errors: every statement below runs once each way on a fresh table, and the
// outcomes and the stored rows are compared, besides a few outcomes checked outright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "QueryTestSupport.h"
#include "VODExcept.h"

namespace {

using namespace querytest;

// The columns cover each kind of value the cursor path writes (integers kept in the field's
// width, doubles, variable text) and kinds only the fields convert (integers kept narrower
// or wider, single floats, fixed text, dates), with a key, a required column, a default and
// an auto-increment.
constexpr const char* kCreate =
    "CREATE TABLE ins (k INTEGER, sm SMALLINT, w WORD, b BYTE, big LARGEINT, card CARDINAL, d DOUBLE, "
    "f SINGLE, s VARCHAR(5), c CHAR(4), dt DATE, req INTEGER NOT NULL, dflt VARCHAR(6) DEFAULT 'dflt', "
    "ai AUTOINC, PRIMARY KEY (k))";

// One parameter value: how the test sets it.
struct Param {
    enum Kind { Null, Integer, Large, Float, Text } kind;
    std::int64_t whole = 0;
    double number = 0;
    std::string text;
};
Param Null() { return {Param::Null, 0, 0, ""}; }
Param Int(std::int64_t v) { return {Param::Integer, v, 0, ""}; }
Param Large(std::int64_t v) { return {Param::Large, v, 0, ""}; }
Param Flt(double v) { return {Param::Float, 0, v, ""}; }
Param Txt(const std::string& v) { return {Param::Text, 0, 0, v}; }

// A prepared statement and the parameter values of its runs, in the order of its names.
struct Prepared {
    const char* Text;
    std::vector<const char*> Names;
    std::vector<std::vector<Param>> Runs;
};

const std::vector<Prepared>& PreparedStatements() {
    static const std::vector<Prepared> statements = {
        // Columns the cursor takes values of their own kind for.
        {"INSERT INTO ins (k, sm, w, big, d, s, req) VALUES (:k, :sm, :w, :big, :d, :s, :req)",
         {"k", "sm", "w", "big", "d", "s", "req"},
         {
             {Int(1), Int(5), Int(6), Large(7), Flt(1.5), Txt("abc"), Int(1)},
             // Text cut to the column, empty text null, null values.
             {Int(2), Null(), Int(65535), Large(-1), Flt(-0.0), Txt("abcdefgh"), Int(2)},
             {Int(3), Int(-32768), Int(0), Large(INT64_MIN), Flt(1e300), Txt(""), Int(3)},
             // Out of each integer field's range: refused.
             {Int(4), Int(40000), Int(1), Large(1), Flt(1), Txt("x"), Int(4)},
             {Int(5), Int(1), Int(-1), Large(1), Flt(1), Txt("x"), Int(5)},
             {Large(int64_t{1} << 40), Int(1), Int(1), Large(1), Flt(1), Txt("x"), Int(6)},
             {Int(6), Int(1), Int(1), Large(1), Flt(1), Txt("x"), Large(int64_t{1} << 31)},
             // A duplicate key, a null key, a missing required value: refused by the table.
             {Int(1), Int(1), Int(1), Large(1), Flt(1), Txt("dup"), Int(7)},
             {Null(), Int(1), Int(1), Large(1), Flt(1), Txt("nk"), Int(8)},
             {Int(9), Int(1), Int(1), Large(1), Flt(1), Txt("nr"), Null()},
             // Values of another kind than their field's: converted by the fields.
             {Int(10), Flt(2.5), Txt("12"), Flt(3.5), Int(3), Large(42), Int(10)},
             {Int(11), Txt("7"), Flt(3.5), Txt("-5"), Txt("2.25"), Flt(0.5), Int(11)},
             {Txt("12"), Int(1), Int(1), Txt("9000000000"), Int(-7), Int(123456), Large(12)},
             // Conversions the fields refuse.
             {Int(13), Txt("not a number"), Int(1), Large(1), Flt(1), Txt("x"), Int(13)},
             {Int(14), Int(1), Int(1), Large(1), Txt("abc"), Txt("x"), Int(14)},
             {Int(15), Int(1), Int(1), Txt("1.5e3x"), Flt(1), Txt("x"), Int(15)},
             {Int(16), Int(1), Int(1), Large(1), Flt(1), Txt("x"), Flt(2.0e10)},
             // After the refusals, good rows again, one of each kind's extremes.
             {Int(17), Int(32767), Int(2), Large(INT64_MAX), Flt(-2.5e-300), Txt("12345"), Int(-17)},
             {Int(18), Null(), Null(), Null(), Null(), Null(), Int(18)},
         }},
        // Columns only the fields convert into (an unsigned integer kept in 4 bytes, a
        // single float, fixed text), with those the cursor takes.
        {"INSERT INTO ins (k, card, f, c, req, s) VALUES (:k, :card, :f, :c, :req, :s)",
         {"k", "card", "f", "c", "req", "s"},
         {
             {Int(30), Int(9), Flt(0.25), Txt("ab"), Int(1), Txt("c1")},
             {Int(31), Null(), Null(), Txt(""), Int(1), Txt("c2")},
             {Int(32), Int(0), Flt(3.1), Txt("wxyz!"), Int(1), Txt("c3")},
             {Int(33), Int(-1), Flt(1e39), Txt("full"), Int(1), Txt("c4")},
             {Int(34), Large(42), Int(2), Int(12), Int(1), Txt("c5")},
         }},
    };
    return statements;
}

// Statements without parameters: each opens its target, inserts one row and closes it.
const std::vector<std::string>& LiteralStatements() {
    static const std::vector<std::string> statements = {
        "INSERT INTO ins VALUES (20, 1, 2, 3, 4, 5, 6.5, 7.5, 'eight', 'nine', NULL, 10, 'eleven', 12)",
        "INSERT INTO ins (k, req) VALUES (21, 1)",
        "INSERT INTO ins (req, k, s) VALUES (1, 22, 'toolongtext')",
        "INSERT INTO ins (k, req, sm) VALUES (23, 1, 1 + 2 * 3)",
        "INSERT INTO ins (k, req, sm) VALUES (24, 1, 70000)",
        "INSERT INTO ins (k, req, nosuch) VALUES (25, 1, 2)",
        "INSERT INTO ins (k, req, d, s) VALUES (26, 1, 1 / 4, 'a' || 'b')",
        "INSERT INTO ins (k, req) VALUES (20, 1)",
        "INSERT INTO ins (k, req, ai) VALUES (27, 1, 500)",
        "INSERT INTO ins (k, req) VALUES (28, NULL)",
        "INSERT INTO ins (k, req, big, w) VALUES (29, 1, 2.5, 3.5)",
    };
    return statements;
}

class InsertPathsTest : public QueryTest {
protected:
    // What running `run` gave: "ok", or the exception's class, native code and message (a
    // constraint's name made when its table is made reads "<name>").
    static std::string Outcome(const std::function<void()>& run) {
        try {
            run();
            return "ok";
        } catch (const EACRException& e) {
            static const std::regex madeName("'C_PK\\$[^']*'");
            return "EACRException " + std::to_string(e.NativeError) + ": " +
                   std::regex_replace(e.Message, madeName, "<name>");
        } catch (const vcl::Exception& e) {
            return std::string(typeid(e).name()) + ": " + e.Message;
        } catch (const std::exception& e) {
            return std::string(typeid(e).name()) + ": " + e.what();
        }
    }

    static void SetParam(TACRQuery& Query, const std::string& Name, const Param& Value) {
        vcl::TParam* param = Query.ParamByName(Name);
        switch (Value.kind) {
            case Param::Null: param->Clear(); break;
            case Param::Integer: param->SetAsInteger(static_cast<int>(Value.whole)); break;
            case Param::Large: param->SetAsLargeInt(Value.whole); break;
            case Param::Float: param->SetAsFloat(Value.number); break;
            case Param::Text: param->SetAsString(Value.text); break;
        }
    }

    // Runs every statement on a fresh table "ins" (an in-memory one when `inMemory`),
    // through the fields when `throughFields` (a database insert event that does nothing is
    // assigned), and answers the outcomes followed by the stored rows.
    Strings RunAll(bool throughFields, bool inMemory = false) {
        memory_ = inMemory;
        Run("DROP TABLE ins", true);
        Run(kCreate, false);
        if (throughFields)
            database->BeforeInsertRecord = [](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant&, bool&) {};
        Strings results;
        for (const Prepared& statement : PreparedStatements()) {
            TACRQuery* insert = NewQuery(Placed(statement.Text));
            insert->Prepare();
            for (const auto& run : statement.Runs) {
                results.push_back(Outcome([&] {
                    for (std::size_t i = 0; i < run.size(); ++i) SetParam(*insert, statement.Names[i], run[i]);
                    insert->ExecSQL();
                }));
            }
            insert->UnPrepare();
        }
        for (const std::string& text : LiteralStatements()) results.push_back(Outcome([&] { Run(text, false); }));
        database->BeforeInsertRecord = nullptr;
        for (const std::string& row : Select(Placed("SELECT * FROM ins ORDER BY k"))) results.push_back(row);
        return results;
    }
    bool memory_ = false;

    // The statement with its table named as in memory when the test runs so.
    std::string Placed(const std::string& Text) const {
        if (!memory_) return Text;
        static const std::regex table("\\bins\\b");
        return std::regex_replace(Text, table, "MEMORY ins");
    }

    void Run(const std::string& Text, bool MayFail) {
        TACRQuery* query = NewQuery(Placed(Text));
        if (MayFail) {
            Outcome([&] { query->ExecSQL(); });
            return;
        }
        query->ExecSQL();
    }
};

TEST_F(InsertPathsTest, TheCursorAndTheFieldsStoreAndRefuseAlike) {
    const Strings direct = RunAll(false);
    const Strings fields = RunAll(true);
    ASSERT_EQ(direct.size(), fields.size());
    for (std::size_t i = 0; i < direct.size(); ++i) EXPECT_EQ(direct[i], fields[i]) << "result " << i;

    // Outright: the first rows as stored, the range and key refusals.
    EXPECT_EQ(direct[0], "ok");
    EXPECT_NE(direct[3].find("40000 is not a valid value for field 'sm'"), std::string::npos) << direct[3];
    EXPECT_NE(direct[4].find("-1 is not a valid value for field 'w'"), std::string::npos) << direct[4];
    EXPECT_NE(direct[7].find("EACRException"), std::string::npos) << direct[7];
    std::size_t runs = LiteralStatements().size();
    for (const Prepared& statement : PreparedStatements()) runs += statement.Runs.size();
    ASSERT_GT(direct.size(), runs + 2);
    EXPECT_EQ(direct[runs], "1|5|6|<null>|7|<null>|1.5|<null>|abc|<null>|<null>|1|dflt|1");
    EXPECT_EQ(direct[runs + 1], "2|<null>|65535|<null>|-1|<null>|0|<null>|abcde|<null>|<null>|2|dflt|2");
}

TEST_F(InsertPathsTest, AnInMemoryTableTakesTheSameRowsBothWays) {
    const Strings direct = RunAll(false, true);
    const Strings fields = RunAll(true, true);
    EXPECT_EQ(direct, fields);
    EXPECT_NE(std::find(direct.begin(), direct.end(), "1|5|6|<null>|7|<null>|1.5|<null>|abc|<null>|<null>|1|dflt|1"),
              direct.end());
}

// A parameter named by two values and inside an expression gives each its new value on
// every run, also when a run repeats the last one's values.
TEST_F(InsertPathsTest, ParametersReachEveryValueOnEveryRun) {
    Run(kCreate, false);
    TACRQuery* insert = NewQuery("INSERT INTO ins (k, req, sm, big, s) VALUES (:k, :k + 100, :v, :v, :t)");
    insert->Prepare();
    struct Step {
        Param k, v, t;
        bool ok;
    };
    const std::vector<Step> steps = {
        {Int(1), Int(5), Txt("a"), true},       {Int(2), Int(6), Txt("b"), true},
        {Int(2), Int(6), Txt("b"), false},      {Int(3), Txt("7"), Null(), true},
        {Large(4), Flt(8.5), Txt("dd"), true},  {Int(4), Int(9), Txt("dup"), false},
        {Int(5), Null(), Txt("e"), true},
    };
    for (const Step& step : steps) {
        SetParam(*insert, "k", step.k);
        SetParam(*insert, "v", step.v);
        SetParam(*insert, "t", step.t);
        EXPECT_EQ(Outcome([&] { insert->ExecSQL(); }) == "ok", step.ok) << step.k.whole;
    }
    insert->UnPrepare();
    EXPECT_EQ(Select("SELECT k, req, sm, big, s FROM ins ORDER BY k"),
              (Strings{"1|101|5|5|a", "2|102|6|6|b", "3|103|7|7|<null>", "4|104|8|8|dd", "5|105|<null>|<null>|e"}));
}

// A refused row leaves nothing held: the session's own DROP right after succeeds.
TEST_F(InsertPathsTest, ARefusedRowThroughTheCursorHoldsNothing) {
    Run(kCreate, false);
    TACRQuery* insert = NewQuery("INSERT INTO ins (k, req, s) VALUES (:k, :req, :s)");
    insert->Prepare();
    for (int run = 0; run < 2; ++run) {
        insert->ParamByName("k")->SetAsInteger(1);
        insert->ParamByName("req")->SetAsInteger(1);
        insert->ParamByName("s")->SetAsString("one");
        if (run == 0) {
            insert->ExecSQL();
            continue;
        }
        EXPECT_NE(testsupport::NativeErrorOf([&] { insert->ExecSQL(); }), -1) << "a duplicate key";
    }
    EXPECT_EQ(Select("SELECT k, s FROM ins"), (Strings{"1|one"}));
    Run("DROP TABLE ins", false);
    insert->UnPrepare();
}

}  // namespace
