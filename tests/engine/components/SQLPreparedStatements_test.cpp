// Prepared statements that keep state between their executions: an INSERT keeps its table
// open, a look-up by a unique key is served from the table, and an IN sub-query's values are
// read once per execution. Each must behave as if the statement were run afresh: locks still
// held against other sessions, transactions honoured, new parameter values and changed
// tables seen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QueryTestSupport.h"
#include "VODLexer.h"
#include "VODMainSession.h"

namespace {

using namespace querytest;
using testsupport::NativeErrorOf;

class PreparedStatementTest : public QueryTest {
protected:
    // Runs the prepared INSERT into NOTES with the two values.
    static void InsertNote(TACRQuery& Insert, int Type, const std::string& Note) {
        Insert.ParamByName("Type")->SetAsInteger(Type);
        Insert.ParamByName("Note")->SetAsString(Note);
        Insert.ExecSQL();
        EXPECT_EQ(Insert.GetRowsAffected(), 1);
    }

    // A run whose Type is a text that is no number: refused, the insert made by no row.
    static void FailARun(TACRQuery& Insert) {
        Insert.ParamByName("Type")->SetAsString("not a number");
        Insert.ParamByName("Note")->SetAsString("refused");
        EXPECT_ANY_THROW(Insert.ExecSQL());
    }

    // Reopens the database with its locks tried a few times only, so that a refused lock
    // fails at once instead of waiting for its holder.
    void TryLocksBriefly() {
        database->Close();
        database->LockParams().SetRetryCount(3);
        database->LockParams().SetDelay(1);
        database->Open();
    }

    // A second session "Other" with its own database component "QDB2" on the same file,
    // both trying their locks briefly.
    TACRDatabase& OtherSession() {
        TryLocksBriefly();
        auto* session = new TACRSession(owner.get());
        session->SetSessionName("Other");
        auto* other = new TACRDatabase(session);
        other->SetDatabaseName("QDB2");
        other->SetDatabaseFileName(dir.Path() + "/q.adb");
        other->LockParams().SetRetryCount(3);
        other->LockParams().SetDelay(1);
        other->Open();
        return *other;
    }
};

TEST_F(PreparedStatementTest, AKeptInsertHoldsItsTableAgainstADropFromAnotherSession) {
    OtherSession();
    TACRQuery* insert = NewQuery("INSERT INTO NOTES (Type, Note) VALUES (:Type, :Note)");
    insert->Prepare();
    InsertNote(*insert, 1, "one");

    TACRQuery drop(nullptr);
    drop.SetSessionName("Other");
    drop.SetDatabaseName("QDB2");
    drop.SQL().SetText("DROP TABLE NOTES");
    EXPECT_EQ(NativeErrorOf([&] { drop.ExecSQL(); }), 30250) << "the prepared INSERT still holds NOTES";

    InsertNote(*insert, 2, "two");
    EXPECT_EQ(SortedSelect("SELECT Type, Note FROM NOTES"), (Strings{"1|one", "2|two"}));

    insert->UnPrepare();
    EXPECT_NO_THROW(drop.ExecSQL()) << "unprepared, the INSERT lets the table go";
    EXPECT_ANY_THROW(Select("SELECT Type FROM NOTES"));
}

// The database was opened first with the default lock parameters (20000 tries 16 ms apart,
// some 320 s); the other session asks for 3 tries 1 ms apart. A DROP or ALTER of the table
// the kept INSERT holds waits by the asking session's parameters and is refused with the
// engine's error, not after the first opener's 320 s. The bound below only tells a refusal
// from that wait.
TEST_F(PreparedStatementTest, AStructureChangeFromAnotherSessionWaitsByItsOwnLockParameters) {
    auto* session = new TACRSession(owner.get());
    session->SetSessionName("Other");
    auto* other = new TACRDatabase(session);
    other->SetDatabaseName("QDB2");
    other->SetDatabaseFileName(dir.Path() + "/q.adb");
    other->LockParams().SetRetryCount(3);
    other->LockParams().SetDelay(1);
    other->Open();
    TACRQuery* insert = NewQuery("INSERT INTO NOTES (Type, Note) VALUES (:Type, :Note)");
    insert->Prepare();
    InsertNote(*insert, 1, "one");

    struct Case {
        const char* sql;
        int code;
    };
    for (const Case& c : {Case{"DROP TABLE NOTES", 30250}, Case{"ALTER TABLE NOTES ADD (Extra INTEGER)", 30265}}) {
        TACRQuery change(nullptr);
        change.SetSessionName("Other");
        change.SetDatabaseName("QDB2");
        change.SQL().SetText(c.sql);
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(NativeErrorOf([&] { change.ExecSQL(); }, &message), c.code) << c.sql << ": " << message;
        EXPECT_NE(message.find("Native error: 10"), std::string::npos) << "the lock refusal is named: " << message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.sql;
    }
    InsertNote(*insert, 2, "two");
    EXPECT_EQ(SortedSelect("SELECT Type, Note FROM NOTES"), (Strings{"1|one", "2|two"}));
}

TEST_F(PreparedStatementTest, AKeptInsertHonoursTransactionsTheDatabaseClosingAndAFailedRow) {
    TACRQuery* insert = NewQuery("INSERT INTO NOTES (Type, Note) VALUES (:Type, :Note)");
    insert->Prepare();
    InsertNote(*insert, 1, "kept");
    database->StartTransaction();
    InsertNote(*insert, 2, "undone");
    database->Rollback();
    InsertNote(*insert, 3, "after");
    database->StartTransaction();
    InsertNote(*insert, 4, "committed");
    database->Commit(false);
    // Closing the database lets the statement and its table go; the next run prepares anew.
    database->Close();
    database->Open();
    InsertNote(*insert, 5, "reopened");
    EXPECT_EQ(SortedSelect("SELECT Type, Note FROM NOTES"),
              (Strings{"1|kept", "3|after", "4|committed", "5|reopened"}));

    // A key violation fails its run only; the next run inserts.
    TACRQuery* nav = NewQuery("INSERT INTO NAV (ID, Code, Type, Name) VALUES (:ID, :Code, 0, 'x')");
    nav->Prepare();
    nav->ParamByName("ID")->SetAsInteger(2);
    nav->ParamByName("Code")->SetAsString("DUP");
    EXPECT_ANY_THROW(nav->ExecSQL());
    nav->ParamByName("ID")->SetAsInteger(6);
    nav->ParamByName("Code")->SetAsString("FFF");
    nav->ExecSQL();
    EXPECT_EQ(Select("SELECT Code FROM NAV WHERE ID >= 2 ORDER BY ID"), (Strings{"BBB", "CCC", "DDD", "EEE", "FFF"}));
}

// A kept INSERT remembers which of its table's fields each value goes to, for as long as
// it holds the table open. A failed run and a closed database let the table go; made anew
// with its columns in another order, the table's next rows must still reach the named
// columns, through the fields of the table as it now is.
TEST_F(PreparedStatementTest, AKeptInsertFindsItsColumnsAgainAfterAFailedRunAndANewTable) {
    TACRQuery* insert = NewQuery("INSERT INTO NOTES (Note, Type) VALUES (:Note, :Type)");
    insert->Prepare();
    InsertNote(*insert, 1, "one");
    FailARun(*insert);
    InsertNote(*insert, 2, "two");

    TryLocksBriefly();
    NewQuery("DROP TABLE NOTES")->ExecSQL();
    NewQuery("CREATE TABLE NOTES (Extra INTEGER, Type INTEGER, Note VARCHAR(10))")->ExecSQL();
    InsertNote(*insert, 3, "three");
    InsertNote(*insert, 4, "four");
    EXPECT_EQ(SortedSelect("SELECT Type, Note, Extra FROM NOTES"), (Strings{"3|three|<null>", "4|four|<null>"}));
}

// Any failed run lets the kept INSERT's table go, so that the session may change the table
// at once; the next run opens it anew.
TEST_F(PreparedStatementTest, AFailedRunOfAKeptInsertLetsItsTableGo) {
    TryLocksBriefly();
    TACRQuery* insert = NewQuery("INSERT INTO NOTES (Note, Type) VALUES (:Note, :Type)");
    insert->Prepare();
    InsertNote(*insert, 1, "one");
    FailARun(*insert);
    EXPECT_NO_THROW(NewQuery("ALTER TABLE NOTES ADD (Extra INTEGER)")->ExecSQL());
    InsertNote(*insert, 2, "two");
    EXPECT_EQ(SortedSelect("SELECT Type, Note, Extra FROM NOTES"), (Strings{"1|one|<null>", "2|two|<null>"}));
    FailARun(*insert);
    EXPECT_NO_THROW(NewQuery("DROP TABLE NOTES")->ExecSQL());
}

// A run can also fail while its values are handed to the statement, before the INSERT
// runs: Type keeps its integer type but holds a text no integer reads. That run, too, lets
// the table go; and the next run takes every new value, also the one written before the
// failure.
TEST_F(PreparedStatementTest, AFailedHandOverOfParametersLetsTheTableGoAndTheNextRunTakesEveryValue) {
    TryLocksBriefly();
    TACRQuery* insert = NewQuery("INSERT INTO NOTES (Note, Type) VALUES (:Note, :Type)");
    insert->Prepare();
    InsertNote(*insert, 1, "one");
    insert->ParamByName("Note")->SetAsString("two");
    insert->ParamByName("Type")->SetValue(vcl::Variant("not a number"));
    ASSERT_EQ(insert->ParamByName("Type")->DataType, vcl::ftInteger);
    EXPECT_ANY_THROW(insert->ExecSQL());
    EXPECT_NO_THROW(NewQuery("ALTER TABLE NOTES ADD (Extra INTEGER)")->ExecSQL());

    insert->ParamByName("Type")->SetAsInteger(2);
    insert->ExecSQL();
    EXPECT_EQ(SortedSelect("SELECT Type, Note, Extra FROM NOTES"), (Strings{"1|one|<null>", "2|two|<null>"}));
}

TEST_F(PreparedStatementTest, ALookUpByAUniqueKeyFollowsItsParameterAndIsReadOnly) {
    struct Case {
        const char* sql;
        std::vector<std::pair<int, Strings>> runs;
    };
    const Case cases[] = {
        {"SELECT Code, Name FROM NAV WHERE ID = :ID",
         {{2, {"BBB|Bravo"}}, {9, {}}, {5, {"EEE|Echo"}}, {2, {"BBB|Bravo"}}}},
        {"SELECT Name FROM NAV WHERE Type = 0 AND ID = :ID", {{3, {"Charlie"}}, {4, {}}, {1, {"Alpha"}}}},
        {"SELECT * FROM TYPES WHERE :ID = Type", {{1, {"1|VOR"}}, {7, {}}, {2, {"2|NDB"}}}},
    };
    for (const Case& c : cases) {
        TACRQuery* query = NewQuery(c.sql);
        query->Prepare();
        for (const auto& [id, want] : c.runs) {
            SCOPED_TRACE(std::string(c.sql) + " with " + std::to_string(id));
            query->ParamByName("ID")->SetAsInteger(id);
            query->Open();
            EXPECT_EQ(Rows(*query), want);
            EXPECT_FALSE(query->CanModify()) << "a result that is not live is read-only";
            query->Close();
        }
    }
    // The row as it is at each run.
    TACRQuery* lookup = NewQuery("SELECT Name FROM NAV WHERE ID = :ID");
    lookup->Prepare();
    lookup->ParamByName("ID")->SetAsInteger(4);
    lookup->Open();
    EXPECT_EQ(Rows(*lookup), (Strings{"Delta"}));
    lookup->Close();
    NewQuery("UPDATE NAV SET Name = 'Dora' WHERE ID = 4")->ExecSQL();
    lookup->Open();
    EXPECT_EQ(Rows(*lookup), (Strings{"Dora"}));
}

TEST_F(PreparedStatementTest, AnInSubQueryRunsAgainForNewParametersAndChangedTables) {
    TACRQuery* in = NewQuery("SELECT Code FROM NAV WHERE Type IN (SELECT Type FROM TYPES WHERE Label = :L) ORDER BY Code");
    TACRQuery* notIn =
        NewQuery("SELECT Code FROM NAV WHERE Type NOT IN (SELECT Type FROM TYPES WHERE Label = :L) ORDER BY Code");
    in->Prepare();
    notIn->Prepare();
    auto run = [&](TACRQuery& query, const std::string& label) {
        query.ParamByName("L")->SetAsString(label);
        query.Open();
        Strings rows = Rows(query);
        query.Close();
        return rows;
    };
    EXPECT_EQ(run(*in, "VOR"), (Strings{"BBB", "DDD"}));
    EXPECT_EQ(run(*in, "USER"), (Strings{"AAA", "CCC", "EEE"}));
    EXPECT_EQ(run(*in, "NDB"), (Strings{}));
    EXPECT_EQ(run(*notIn, "VOR"), (Strings{"AAA", "CCC", "EEE"}));
    EXPECT_EQ(run(*notIn, "NDB"), (Strings{"AAA", "BBB", "CCC", "DDD", "EEE"}));

    // Same value, changed table: the sub-query reads the table as it is now.
    NewQuery("UPDATE TYPES SET Label = 'VOR' WHERE Type = 0")->ExecSQL();
    EXPECT_EQ(run(*in, "VOR"), (Strings{"AAA", "BBB", "CCC", "DDD", "EEE"}));
    EXPECT_EQ(run(*notIn, "VOR"), (Strings{}));
}

// A kept statement hands each execution's parameter values to the engine in the entries it
// made for the first: a value of another type, a null and a value after a null all count.
TEST_F(PreparedStatementTest, AKeptStatementTakesEachExecutionsValuesAlsoNullOrOfAnotherType) {
    TACRQuery* lookup = NewQuery("SELECT Code FROM NAV WHERE ID = :ID OR Name = :Name ORDER BY Code");
    lookup->Prepare();
    struct Run {
        std::function<void(vcl::TParam&)> id, name;
        Strings rows;
    };
    auto integer = [](int n) { return [n](vcl::TParam& p) { p.SetAsInteger(n); }; };
    auto text = [](const std::string& s) { return [s](vcl::TParam& p) { p.SetAsString(s); }; };
    auto null = [](vcl::TParam& p) { p.Clear(); };
    const std::vector<Run> runs = {
        {integer(2), text("Echo"), {"BBB", "EEE"}},
        {text("3"), null, {"CCC"}},
        {null, null, {}},
        {integer(4), text("Alpha"), {"AAA", "DDD"}},
        {null, text("Bravo"), {"BBB"}},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i].id(*lookup->ParamByName("ID"));
        runs[i].name(*lookup->ParamByName("Name"));
        lookup->Open();
        EXPECT_EQ(Rows(*lookup), runs[i].rows) << "run " << i;
        lookup->Close();
    }
}

// A kept statement writes each new value over the last one where it can and compares the
// two on the way: a text of the same length, the same number in another type and a value
// repeated unchanged must each give the rows of a fresh run.
TEST_F(PreparedStatementTest, AKeptStatementTakesTextsOfTheSameLengthNumbersOfAnotherTypeAndRepeats) {
    TACRQuery* lookup = NewQuery("SELECT Code FROM NAV WHERE Name = :Name OR ID = :ID ORDER BY Code");
    lookup->Prepare();
    struct Run {
        const char* name;
        std::function<void(vcl::TParam&)> id;
        Strings rows;
    };
    auto large = [](std::int64_t n) { return [n](vcl::TParam& p) { p.SetAsLargeInt(n); }; };
    auto integer = [](int n) { return [n](vcl::TParam& p) { p.SetAsInteger(n); }; };
    auto real = [](double d) { return [d](vcl::TParam& p) { p.SetAsFloat(d); }; };
    const std::vector<Run> runs = {
        {"Alpha", large(2), {"AAA", "BBB"}},   {"Delta", large(2), {"BBB", "DDD"}},
        {"Delta", large(2), {"BBB", "DDD"}},   {"Delta", integer(2), {"BBB", "DDD"}},
        {"Delta", real(3), {"CCC", "DDD"}},    {"Bravo", real(3), {"BBB", "CCC"}},
        {"Bravo", real(3.5), {"BBB"}},         {"Echo", large(3), {"CCC", "EEE"}},
        {"Echo", integer(1), {"AAA", "EEE"}},  {"Alpha", integer(1), {"AAA"}},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        lookup->ParamByName("Name")->SetAsString(runs[i].name);
        runs[i].id(*lookup->ParamByName("ID"));
        lookup->Open();
        EXPECT_EQ(Rows(*lookup), runs[i].rows) << "run " << i;
        lookup->Close();
    }
}

// The two names below are different texts whose stored values hash alike (the engine's
// CRC-32 of a value, checked here first), so a kept statement that compared only the hash
// of its parameters would answer the second run with the first run's rows.
TEST_F(PreparedStatementTest, NewParameterValuesWhoseHashEqualsTheOldOnesAreStillTaken) {
    const std::string first = "W2A17A55", second = "4WK2KE";
    {
        TACRSQLParam a, b;
        a.SetDataAsString(first);
        b.SetDataAsString(second);
        ASSERT_EQ(a.GetBinaryHash(), b.GetBinaryHash()) << "the fixture needs colliding texts";
    }
    NewQuery("UPDATE NAV SET Name = '" + first + "' WHERE ID = 1")->ExecSQL();
    NewQuery("UPDATE NAV SET Name = '" + second + "' WHERE ID = 2")->ExecSQL();
    NewQuery("UPDATE TYPES SET Label = '" + first + "' WHERE Type = 1")->ExecSQL();
    NewQuery("UPDATE TYPES SET Label = '" + second + "' WHERE Type = 2")->ExecSQL();

    const std::pair<const char*, std::pair<Strings, Strings>> cases[] = {
        {"SELECT Code FROM NAV WHERE Name = :P", {{"AAA"}, {"BBB"}}},
        {"SELECT Code FROM NAV WHERE Type IN (SELECT Type FROM TYPES WHERE Label = :P) ORDER BY Code",
         {{"BBB", "DDD"}, {}}},
    };
    for (const auto& [sql, want] : cases) {
        SCOPED_TRACE(sql);
        TACRQuery* query = NewQuery(sql);
        query->Prepare();
        query->ParamByName("P")->SetAsString(first);
        query->Open();
        EXPECT_EQ(Rows(*query), want.first);
        query->Close();
        query->ParamByName("P")->SetAsString(second);
        query->Open();
        EXPECT_EQ(Rows(*query), want.second);
        query->Close();
    }
}

// A sub-query runs once per execution only because it reads nothing of the outer row. One
// that names a column of the outer row is never answered from a single run: the engine has
// no per-row sub-query and refuses it (30144), with and without NOT, as EXISTS, through an
// alias, and when the statement is kept for new parameter values.
TEST_F(PreparedStatementTest, ASubQueryNamingTheOuterRowIsRefusedNotAnsweredFromOneRun) {
    for (const char* sql : {"SELECT Code FROM NAV WHERE Type IN (SELECT Type FROM TYPES WHERE TYPES.Type = NAV.ID)",
                            "SELECT Code FROM NAV WHERE Type NOT IN (SELECT Type FROM TYPES WHERE Label = NAV.Name)",
                            "SELECT Code FROM NAV WHERE EXISTS (SELECT Type FROM TYPES WHERE TYPES.Type = NAV.Type)",
                            "SELECT Code FROM NAV n WHERE Type IN (SELECT Type FROM TYPES WHERE Type = n.ID - 1)"})
        EXPECT_EQ(NativeErrorOf([&] { Select(sql); }), 30144) << sql;

    TACRQuery* kept =
        NewQuery("SELECT Code FROM NAV WHERE Type IN (SELECT Type FROM TYPES WHERE Label = :L AND Type = NAV.Type)");
    kept->Prepare();
    for (const char* label : {"VOR", "USER"}) {
        kept->ParamByName("L")->SetAsString(label);
        EXPECT_EQ(NativeErrorOf([&] { kept->Open(); }), 30144) << label;
        kept->Close();
    }
}

}  // namespace
