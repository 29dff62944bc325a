// What the engine dataset shows and finds, over a real table on disk and in memory: the
// order in which the Filter text, the SQL engine's condition and OnFilterRecord are asked,
// moving to the first record when a condition changes, filter options, a refused filter
// text, a handler that raises, calculated fields in OnFilterRecord, the find operations
// with and without Filtered, Locate and Lookup with their options and hidden records, and
// the errors without a cursor.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DsEditTestSupport.h"
#include "VODExpressionObject.h"

using dsedittest::NavTableTest;
using testsupport::NativeErrorOf;
using CodeList = std::vector<std::string>;

namespace {

// Counts the scroll events of a dataset.
struct ScrollCounter {
    // A search that finds nothing still raises BeforeScroll but not AfterScroll, so the two counts
    // tell attempted moves from completed ones.
    int Before = 0;
    int After = 0;
    // The handlers hold a pointer to this counter, so it must stay alive and in place while the
    // dataset can still scroll. They replace any scroll handlers set before.
    void Attach(vcl::TDataSet& DataSet) {
        DataSet.BeforeScroll = [this](vcl::TDataSet*) { ++Before; };
        DataSet.AfterScroll = [this](vcl::TDataSet*) { ++After; };
    }
};

// ---- Visibility ---------------------------------------------------------------------------------

TEST_P(NavTableTest, OnFilterRecordIsAskedLastAndOnlyForRecordsTheOtherConditionsPass) {
    auto* nav = OpenNav();
    auto* sql = new TACRSQLExpression();
    // The five records have IDs 1 to 5, so this condition drops only EEE.
    sql->ParseForFilter(nav->GetCursor(), "ID < 5", false, true);
    nav->SetSQLFilter(sql);
    std::set<std::string> asked;
    // The names go into a set because the scan by Codes and the count by RecordCount may each ask
    // the handler about the same record again.
    nav->SetOnFilterRecord([&](vcl::TDataSet* DataSet, bool& Accept) {
        asked.insert(Code(*DataSet));
        Accept = Code(*DataSet) != "AAA";
    });
    nav->SetFilter("Type = 0");
    // Filtered goes on only once the three conditions are in place. With the handler active before
    // the Filter text, a scan would already have put BBB and DDD into the set.
    nav->SetFiltered(true);

    // AAA and CCC pass both the text and the SQL condition; the handler then refuses AAA, which
    // leaves CCC.
    EXPECT_EQ(Codes(*nav), (CodeList{"CCC"}));
    EXPECT_EQ(nav->RecordCount(), 1);
    // BBB and DDD fail the Filter text, EEE the SQL condition: the handler never sees them.
    EXPECT_EQ(asked, (std::set<std::string>{"AAA", "CCC"}));
}

TEST_P(NavTableTest, FilteredWithoutConditionsShowsEverythingAndAHandlerTakesEffectAtOnce) {
    auto* nav = OpenNav();
    nav->SetFiltered(true);
    EXPECT_EQ(Codes(*nav), (CodeList{"AAA", "BBB", "CCC", "DDD", "EEE"}));

    // Leaves the first record, so that the check for AAA below can only pass if setting the
    // handler moves the dataset.
    nav->Last();
    nav->SetOnFilterRecord(
        [](vcl::TDataSet* DataSet, bool& Accept) { Accept = DataSet->FieldByName("Type")->AsInteger() == 0; });
    EXPECT_EQ(Code(*nav), "AAA");
    EXPECT_EQ(nav->RecordCount(), 3);
    EXPECT_EQ(Codes(*nav), (CodeList{"AAA", "CCC", "EEE"}));

    // Removing the handler drops the condition while Filtered stays on, so the count goes from
    // three back to five.
    nav->SetOnFilterRecord(nullptr);
    EXPECT_EQ(nav->RecordCount(), 5);
}

// Each change below is preceded by Last, because a dataset already on its first record could not
// show that the change moved it.
TEST_P(NavTableTest, ChangingTheFilterMovesToTheFirstRecordAndTheSameTextIsNotParsedAgain) {
    auto* nav = OpenNav();
    nav->SetFilter("Type = 0");
    nav->SetFiltered(true);
    nav->Last();
    ASSERT_EQ(Code(*nav), "EEE");

    nav->SetFilter("Type = 1");
    EXPECT_EQ(Code(*nav), "BBB");
    EXPECT_EQ(Codes(*nav), (CodeList{"BBB", "DDD"}));

    nav->Last();
    // The address of the parsed expression is kept to compare it after the same text is set again:
    // the move to BBB must happen, but the cursor must still hold this very object.
    TACRExpression* parsed = nav->GetCursor()->FilterExpression;
    nav->SetFilter("Type = 1");
    EXPECT_EQ(Code(*nav), "BBB");
    EXPECT_EQ(nav->GetCursor()->FilterExpression, parsed);

    nav->Last();
    // Filtered is already true here; setting it to the value it has still moves to the first
    // record.
    nav->SetFiltered(true);
    EXPECT_EQ(Code(*nav), "BBB");

    // The text "Type = 1" stays set, but it no longer hides records once Filtered is off.
    nav->SetFiltered(false);
    EXPECT_EQ(nav->RecordCount(), 5);
}

TEST_P(NavTableTest, FilterOptionsChooseCaseAndPartialComparison) {
    struct Case {
        const char* Text;
        vcl::TFilterOptions Options;
        CodeList Expected;
    };
    // An empty Expected means that no record passes. The star at the end matches any rest of the
    // text, so 'Ch*' finds the name of CCC; with foNoPartialCompare it is an ordinary character
    // and finds nothing.
    const Case cases[] = {
        {"Name = 'alpha'", {}, {}},
        {"Name = 'alpha'", {vcl::foCaseInsensitive}, {"AAA"}},
        {"Name = 'Ch*'", {}, {"CCC"}},
        {"Name = 'Ch*'", {vcl::foNoPartialCompare}, {}},
        {"Name = 'ch*'", {vcl::foCaseInsensitive}, {"CCC"}},
    };
    auto* nav = OpenNav();
    // Filtered is on before the first text is set, so each new text and each new option set acts
    // on a live filter.
    nav->SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        nav->SetFilter(c.Text);
        // The options must take effect without a new text. The second case sets the same text as
        // the first, so only the change to foCaseInsensitive can turn the empty result into AAA;
        // the third and fourth cases show the same for foNoPartialCompare.
        nav->SetFilterOptions(c.Options);
        EXPECT_EQ(Codes(*nav), c.Expected);
    }
}

TEST_P(NavTableTest, ARefusedFilterTextKeepsThePreviousFilterInForce) {
    auto* nav = OpenNav();
    nav->SetFilter("Type = 1");
    nav->SetFiltered(true);
    // The text is parsed as soon as it is set, because Filtered is on and the dataset is open. The
    // parse fails before the old text and its expression are given up.
    EXPECT_NE(NativeErrorOf([&] { nav->SetFilter("Type ="); }), 0);
    EXPECT_EQ(nav->Filter(), "Type = 1");
    EXPECT_EQ(Codes(*nav), (CodeList{"BBB", "DDD"}));

    // Switching a refused text on fails the same way and leaves the dataset unfiltered.
    auto* other = OpenNav();
    // With Filtered off the text is accepted as it stands; its error only shows when the filter is
    // switched on.
    other->SetFilter("Type = = 1");
    EXPECT_NE(NativeErrorOf([&] { other->SetFiltered(true); }), 0);
    EXPECT_FALSE(other->Filtered());
    EXPECT_EQ(other->RecordCount(), 5);

    // Opening with it fails and leaves the dataset closed.
    other->Close();
    // On a closed dataset Filtered goes on without an error, so the bad text is first met by Open.
    other->SetFiltered(true);
    EXPECT_NE(NativeErrorOf([&] { other->Open(); }), 0);
    EXPECT_FALSE(other->Active());
}

TEST_P(NavTableTest, AnExceptionOfOnFilterRecordGoesToTheApplicationAndTheScanGoesOn) {
    std::vector<std::string> reported;
    // The handler is global and writes to a local vector, so it has to be removed before this test
    // returns.
    vcl::SetApplicationExceptionHandler([&](vcl::TObject*, std::exception_ptr Error) {
        try {
            std::rethrow_exception(Error);
        } catch (const std::exception& e) {
            reported.push_back(e.what());
        }
    });
    auto* nav = OpenNav();
    // Accept is true when the handler is entered. CCC raises without touching it and stays
    // visible; DDD sets it to false before raising and is hidden. BBB is the plain refusal to
    // compare with.
    nav->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) {
        if (Code(*DataSet) == "BBB") Accept = false;
        if (Code(*DataSet) == "CCC") throw vcl::Exception("no such point");
        if (Code(*DataSet) == "DDD") {
            Accept = false;
            throw vcl::Exception("no such point");
        }
    });
    nav->SetFiltered(true);
    // Accept keeps what it held when the handler raised.
    EXPECT_EQ(Codes(*nav), (CodeList{"AAA", "CCC", "EEE"}));
    // Removed ahead of the ASSERT below: a failing ASSERT returns at once and would leave the
    // application with a handler that refers to a vector already gone.
    vcl::SetApplicationExceptionHandler(nullptr);
    // Only the first report is checked, not their number, since a scan may ask about CCC and DDD
    // more than once.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), "no such point");
}

// A calculated field "Twice" (ID * 2) over persistent fields.
void AddFieldsWithTwice(vcl::TDataSet& DataSet) {
    // Both callers run this before Open, so the dataset opens with these fields instead of making
    // its own. The field is returned so that a size or a kind can be set in the same statement.
    auto add = [&](vcl::TField* Field, const char* Name) {
        Field->SetFieldName(Name);
        Field->SetDataSet(&DataSet);
        return Field;
    };
    add(new vcl::TIntegerField(&DataSet), "ID");
    add(new vcl::TStringField(&DataSet), "Code")->SetSize(10);
    add(new vcl::TIntegerField(&DataSet), "Type");
    add(new vcl::TStringField(&DataSet), "Name")->SetSize(20);
    add(new vcl::TIntegerField(&DataSet), "Twice")->SetFieldKind(vcl::fkCalculated);
    DataSet.OnCalcFields = [](vcl::TDataSet* D) {
        D->FieldByName("Twice")->SetAsInteger(D->FieldByName("ID")->AsInteger() * 2);
    };
}

TEST_P(NavTableTest, OnFilterRecordReadsCalculatedFields) {
    auto* nav = NewDataSet();
    AddFieldsWithTwice(*nav);
    // Handler and Filtered are set before Open, so the reads of the opening itself already have to
    // compute Twice before the handler asks for it.
    nav->SetOnFilterRecord(
        [](vcl::TDataSet* DataSet, bool& Accept) { Accept = DataSet->FieldByName("Twice")->AsInteger() > 4; });
    nav->SetFiltered(true);
    nav->Open();
    // The doubled IDs are 2, 4, 6, 8 and 10; those above 4 belong to CCC, DDD and EEE.
    EXPECT_EQ(Codes(*nav), (CodeList{"CCC", "DDD", "EEE"}));
    // The scan by Codes ended on EEE, whose ID is 5, and its calculated value must be the one left
    // in the active record.
    EXPECT_EQ(nav->FieldByName("Twice")->AsInteger(), 10);
}

TEST_P(NavTableTest, OnFilterRecordReadsMemoFieldsWhileTheScanGoesOn) {
    localtest::TableShape shape;
    shape.Field("ID", aftInteger).Field("Remark", aftMemo);
    if (!OnDisk()) dstest::DropTable(Session(), "NOTES");
    dstest::CreateTable(Session(), "NOTES", shape);
    auto* notes = NewDataSet();
    notes->TableName = "NOTES";
    // NOTES is made without an index, so an index name left from the navigation table would make
    // Open fail.
    notes->IndexName.clear();
    notes->Open();
    const char* remarks[] = {"tower closed", "fuel available", "fuel closed", "", "fuel on request"};
    for (int i = 0; i < 5; ++i) {
        notes->Append();
        notes->FieldByName("ID")->SetAsInteger(i + 1);
        // The fourth remark is never assigned, so the handler also meets a record without memo
        // data.
        if (*remarks[i]) notes->FieldByName("Remark")->SetAsString(remarks[i]);
        notes->Post();
    }
    notes->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It accepts remarks 2, 3 and 5 and refuses "tower closed" and the empty one.
        Accept = DataSet->FieldByName("Remark")->AsString().rfind("fuel", 0) == 0;
    });
    notes->SetFiltered(true);
    std::vector<int> ids;
    for (notes->First(); !notes->Eof(); notes->Next()) ids.push_back(notes->FieldByName("ID")->AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 5}));
    // The filter is still on, so Locate runs the handler, which reads memos, while it searches;
    // the memo read afterwards must be that of record 5.
    EXPECT_TRUE(notes->Locate("ID", vcl::Variant(5), {}));
    EXPECT_EQ(notes->FieldByName("Remark")->AsString(), "fuel on request");
    notes->Close();
    if (!OnDisk()) dstest::DropTable(Session(), "NOTES");
}

// ---- Find operations -----------------------------------------------------------------------------

TEST_P(NavTableTest, FindOperationsApplyTheFilterWhileNavigationShowsEveryRecord) {
    auto* nav = OpenNav();
    nav->SetFilter("Type = 0");
    // Filtered stays off for the whole test: First, Next and RecordCount see five records, while
    // the Find calls use the Filter text.
    ASSERT_FALSE(nav->Filtered());
    ScrollCounter scrolls;
    scrolls.Attach(*nav);

    nav->First();
    nav->Next();
    ASSERT_EQ(Code(*nav), "BBB");
    EXPECT_TRUE(nav->FindNext());  // from a record the filter hides
    EXPECT_EQ(Code(*nav), "CCC");
    nav->Next();
    ASSERT_EQ(Code(*nav), "DDD");
    // The search starts from DDD, which the text refuses, and goes back to the nearest record that
    // passes.
    EXPECT_TRUE(nav->FindPrior());
    EXPECT_EQ(Code(*nav), "CCC");

    struct Step {
        const char* Operation;
        bool Found;
        const char* Active;
    };
    // The steps run on from one another. A step that finds nothing leaves the active record where
    // the step before put it, as the second EEE and the second AAA show.
    const Step steps[] = {
        {"FindFirst", true, "AAA"}, {"FindNext", true, "CCC"},   {"FindNext", true, "EEE"},
        {"FindNext", false, "EEE"}, {"FindLast", true, "EEE"},   {"FindPrior", true, "CCC"},
        {"FindPrior", true, "AAA"}, {"FindPrior", false, "AAA"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Operation);
        const std::string operation = step.Operation;
        // The counter also holds the scrolls of the moves above and of earlier steps, so each step
        // is measured as a difference.
        const int afterBefore = scrolls.After;
        bool found = operation == "FindFirst" ? nav->FindFirst()
                     : operation == "FindNext"  ? nav->FindNext()
                     : operation == "FindLast"  ? nav->FindLast()
                                                : nav->FindPrior();
        EXPECT_EQ(found, step.Found);
        EXPECT_EQ(nav->Found(), step.Found);
        EXPECT_EQ(Code(*nav), step.Active);
        EXPECT_EQ(scrolls.After - afterBefore, step.Found ? 1 : 0);
    }
    EXPECT_EQ(nav->RecordCount(), 5);
    EXPECT_EQ(Codes(*nav), (CodeList{"AAA", "BBB", "CCC", "DDD", "EEE"}));

    // OnFilterRecord joins the Filter text for the find operations as well.
    nav->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) { Accept = Code(*DataSet) != "CCC"; });
    EXPECT_TRUE(nav->FindFirst());
    // From AAA the search passes over BBB and DDD because of the text and over CCC because of the
    // handler.
    EXPECT_TRUE(nav->FindNext());
    EXPECT_EQ(Code(*nav), "EEE");
    EXPECT_EQ(nav->RecordCount(), 5);
}

// ---- Locate and Lookup -----------------------------------------------------------------------------

TEST_P(NavTableTest, LocateMatchesKeysWithItsOptions) {
    struct Case {
        const char* Fields;
        vcl::Variant Values;
        vcl::TLocateOptions Options;
        const char* Expected;  // "" = not found
    };
    // Field names separated by semicolons pair with the array elements by position, and all pairs
    // must match in one record. Type 0 and the name Delta both occur, but not together, so the
    // last case finds nothing.
    const Case cases[] = {
        {"Code", vcl::Variant("DDD"), {}, "DDD"},
        {"Code", vcl::Variant("ddd"), {}, ""},
        {"Code", vcl::Variant("ddd"), {vcl::loCaseInsensitive}, "DDD"},
        {"Name", vcl::Variant("Ch"), {}, ""},
        {"Name", vcl::Variant("Ch"), {vcl::loPartialKey}, "CCC"},
        {"Name", vcl::Variant("ch"), {vcl::loPartialKey, vcl::loCaseInsensitive}, "CCC"},
        {"ID", vcl::Variant(4), {}, "DDD"},
        {"Type;Name", vcl::Variant::Array({vcl::Variant(1), vcl::Variant("Delta")}), {}, "DDD"},
        {"Type;Name", vcl::Variant::Array({vcl::Variant(0), vcl::Variant("Delta")}), {}, ""},
    };
    auto* nav = OpenNav();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fields + std::string(" ") + c.Expected);
        // Each case starts from AAA, which no case expects to find, so a failed Locate must leave
        // the dataset there and a successful one must visibly move it.
        nav->First();
        const bool found = nav->Locate(c.Fields, c.Values, c.Options);
        EXPECT_EQ(found, *c.Expected != '\0');
        EXPECT_EQ(Code(*nav), found ? c.Expected : "AAA");
    }
}

TEST_P(NavTableTest, LocateNeverFindsAHiddenRecordAndThenDoesNotScroll) {
    auto* nav = OpenNav();
    nav->SetFilter("Type = 0");
    nav->SetFiltered(true);
    nav->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) { Accept = Code(*DataSet) != "CCC"; });
    ASSERT_EQ(Code(*nav), "AAA");
    // Attached after the filter is set up, so that the moves this caused are not counted.
    ScrollCounter scrolls;
    scrolls.Attach(*nav);

    EXPECT_FALSE(nav->Locate("Code", vcl::Variant("BBB"), {}));  // hidden by the Filter text
    EXPECT_FALSE(nav->Locate("Code", vcl::Variant("CCC"), {}));  // hidden by OnFilterRecord
    EXPECT_EQ(Code(*nav), "AAA");
    // One BeforeScroll for each of the two failed searches.
    EXPECT_EQ(scrolls.Before, 2);
    EXPECT_EQ(scrolls.After, 0);

    EXPECT_TRUE(nav->Locate("Code", vcl::Variant("EEE"), {}));
    EXPECT_EQ(Code(*nav), "EEE");
    EXPECT_EQ(scrolls.After, 1);
    // Between EEE and AAA the text hides DDD and BBB, and the handler hides CCC.
    nav->Prior();
    EXPECT_EQ(Code(*nav), "AAA");
}

TEST_P(NavTableTest, LocateWithMoreNamesThanValuesRaises30112) {
    auto* nav = OpenNav();
    std::string message;
    // A value that is not an array counts as one value, against two field names; both counts
    // appear in the message.
    EXPECT_EQ(NativeErrorOf([&] { nav->Locate("Code;Name", vcl::Variant("AAA"), {}); }, &message), 30112);
    EXPECT_EQ(message, "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
}

TEST_P(NavTableTest, LookupAnswersWithoutMovingTheActiveRecord) {
    auto* nav = OpenNav();
    // Starts from the second record, so that a return to the first would be noticed below.
    nav->Next();
    ASSERT_EQ(Code(*nav), "BBB");
    EXPECT_EQ(nav->Lookup("Code", vcl::Variant("DDD"), "Name").AsString(), "Delta");
    // With several result fields the answer is an array in the order of their names.
    const vcl::Variant both = nav->Lookup("Code", vcl::Variant("DDD"), "Name;Type");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[0].AsString(), "Delta");
    EXPECT_EQ(both[1].AsInteger(), 1);
    EXPECT_TRUE(nav->Lookup("Code", vcl::Variant("ZZZ"), "Name").IsNull());
    EXPECT_EQ(Code(*nav), "BBB");
    // Next must go on from BBB, although the lookups had to read other records through the cursor.
    nav->Next();
    EXPECT_EQ(Code(*nav), "CCC");

    nav->SetFilter("Type = 0");
    nav->SetFiltered(true);
    // DDD has Type 1, so the filter hides it from Lookup too, and the answer is the same null as
    // for a missing key.
    EXPECT_TRUE(nav->Lookup("Code", vcl::Variant("DDD"), "Name").IsNull());
}

TEST_P(NavTableTest, LookupComputesTheCalculatedFieldsOfTheRecordFound) {
    auto* nav = NewDataSet();
    AddFieldsWithTwice(*nav);
    nav->Open();
    // Lookup needs the calculated value of DDD, 4 * 2 = 8, without writing over that of the active
    // record AAA, which stays 1 * 2 = 2.
    EXPECT_EQ(nav->Lookup("Code", vcl::Variant("DDD"), "Twice").AsInteger(), 8);
    EXPECT_EQ(nav->FieldByName("Twice")->AsInteger(), 2);
}

TEST_P(NavTableTest, FilteringAndSearchingWithoutACursorRaiseTheirCodes) {
    struct Case {
        const char* Operation;
        std::int32_t Code;
    };
    const Case cases[] = {
        {"Locate", 10271},          {"Lookup", 10271},  {"FindFirst", 10268},
        {"SetFilter", 10266},       {"SetFiltered", 10267}, {"SetOnFilterRecord", 10275},
    };
    auto* nav = OpenNav();
    // The dataset stays open but loses its cursor, so each operation below runs into its own check
    // for a missing one.
    TACRCursor* cursor = nav->TakeCursor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Operation);
        const std::string operation = c.Operation;
        std::string message;
        EXPECT_EQ(NativeErrorOf(
                      [&] {
                          if (operation == "Locate") nav->Locate("Code", vcl::Variant("AAA"), {});
                          else if (operation == "Lookup") nav->Lookup("Code", vcl::Variant("AAA"), "Name");
                          else if (operation == "FindFirst") nav->FindFirst();
                          else if (operation == "SetFilter") nav->SetFilter("Type = 0");
                          else if (operation == "SetFiltered") nav->SetFiltered(true);
                          else nav->SetOnFilterRecord([](vcl::TDataSet*, bool&) {});
                      },
                      &message),
                  c.Code);
        EXPECT_EQ(message, "Nil pointer occured - Native error: " + std::to_string(c.Code));
    }
    // The cursor goes back before the fixture closes the dataset. The loop above uses only EXPECT,
    // so a failure there cannot skip this line.
    nav->GiveCursor(cursor);
}

// Bool() gives false and true, so each test above runs once per backend; OnDisk() tells a test
// which one it has.
INSTANTIATE_TEST_SUITE_P(Backends, NavTableTest, ::testing::Bool(), dsedittest::BackendName);

}  // namespace
