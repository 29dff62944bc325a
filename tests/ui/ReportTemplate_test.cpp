// Report templates: what the reader accepts and refuses (with the file's line), and the
// layout of bands over datasets into pages, measured with a fixed advance so that positions
// are exact.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../vcl/TestDataSet.h"
#include "ReportLayout.h"
#include "ReportTemplate.h"
#include "DateTimeText.h"
#include "SysUtils.h"

namespace {

using namespace ui;

// A small schema: a row table, a one-row table, and one column that may be missing.
const TReportSchema& Schema() {
    // Built once on first use and then shared, so the reference handed out stays valid for the
    // whole run. Log.Extra is both a known column and listed as optional, while the fixture's log
    // table has no such field; the missing-column test rests on that difference.
    static const TReportSchema schema = [] {
        TReportSchema s;
        s.Tables["Log"] = {"Code", "Dist", "Note", "Flag", "Extra"};
        s.Tables["Head"] = {"Name"};
        s.Optional = {"Log.Extra"};
        return s;
    }();
    return schema;
}

std::string Template(const std::string& page, const std::string& bands) {
    return "{\n\"format\": \"orvale-report\",\n\"version\": 1,\n\"page\": " + page + ",\n\"bands\": [\n" + bands +
           "\n]\n}\n";
}

// A4 is 210 by 297 mm, so 10 mm margins leave a body 190 mm wide and 277 mm high. The off-page and
// too-tall cases below are chosen against these two limits.
const std::string kA4 = R"({"size": "A4", "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}})";

// The text is handed over directly and the path serves the messages, which is why the expected
// errors begin with /t/Plan.QR3.
TReportTemplate Parse(const std::string& text) { return ParseReportTemplate(text, "/t/Plan.QR3", Schema()); }

// Turns the outcome into a string that a table of cases can compare. Text read without error gives
// a sentence no case expects, so an unnoticed fault shows up as a mismatch; an exception of
// another type is not caught here and fails the test.
std::string ErrorOf(const std::string& text) {
    try {
        Parse(text);
    } catch (const EReportTemplateError& error) {
        return error.what();
    }
    return "(read without error)";
}

TEST(ReportTemplateReader, ReadsPageBandsAndElementsInTenthsOfMillimetres) {
    const TReportTemplate t = Parse(Template(
        R"({"size": "A4", "orientation": "landscape", "margins": {"left": 12.5, "top": 8}})",
        R"({"type": "detail", "table": "Log", "height": 5, "elements": [
             {"type": "field", "x": 1.5, "y": 0, "width": 30, "height": 4, "field": "Log.Dist", "decimals": 1,
              "align": "right", "font": {"size": 8, "bold": true}},
             {"type": "line", "x": 0, "y": 4.5, "width": 100, "thickness": 0.2}]})"));
    // Landscape swaps the sides of A4: 297 mm becomes the width, 2970 tenths, and 210 mm the
    // height.
    EXPECT_EQ(t.PageWidth, 2970);
    EXPECT_EQ(t.PageHeight, 2100);
    EXPECT_EQ(t.MarginLeft, 125);
    EXPECT_EQ(t.MarginTop, 80);
    EXPECT_EQ(t.MarginRight, 100);  // not given: the default
    ASSERT_EQ(t.Bands.size(), 1u);
    EXPECT_EQ(t.Bands[0].Kind, TBandKind::Detail);
    EXPECT_EQ(t.Bands[0].Table, "Log");
    EXPECT_EQ(t.Bands[0].Height, 50);
    ASSERT_EQ(t.Bands[0].Elements.size(), 2u);
    const TReportElement& field = t.Bands[0].Elements[0];
    EXPECT_EQ(field.Kind, TElementKind::Field);
    EXPECT_EQ(field.Line, 7);
    EXPECT_EQ((std::vector<int>{field.X, field.Y, field.Width, field.Height}), (std::vector<int>{15, 0, 300, 40}));
    EXPECT_EQ(field.Table, "Log");
    EXPECT_EQ(field.Column, "Dist");
    EXPECT_EQ(field.Decimals, 1);
    EXPECT_EQ(field.Align, TAlign::Right);
    EXPECT_TRUE(field.Font.Bold);
    EXPECT_EQ(field.Font.Size, 8);
    // 0.2 mm is two tenths; sizes are held as whole tenths of a millimetre, which lets the checks
    // compare integers.
    EXPECT_EQ(t.Bands[0].Elements[1].Thickness, 2);
}

TEST(ReportTemplateReader, RefusesFilesOfAnyOtherKindWithoutReadingFurther) {
    // This message carries no line number, unlike the faults in the next test: a file of another
    // kind is turned away as a whole.
    const std::string expected = "/t/Plan.QR3\nis not a report template of this program.";
    // The binary sample is given its length of 16 because it holds a zero byte, at which a string
    // built from the bare literal would end. In the last sample the syntax breaks before the
    // format key is reached, so it counts as a foreign file and not as a faulty template.
    for (const std::string text : {std::string(), std::string("TPF0\x0bTQuickRep\x00\x01", 16),
                                   std::string("[1, 2]"), std::string("{\"version\": 1}"),
                                   std::string("{\"format\": \"other\", \"version\": 1}"),
                                   std::string("{\"version\": 1, \"bands\": [} \"format\": \"orvale-report\"")})
        EXPECT_EQ(ErrorOf(text), expected) << text;
}

TEST(ReportTemplateReader, NamesTheLineAndTheReasonOfAFaultInOurs) {
    const std::string band = R"({"type": "detail", "table": "Log", "height": 5, "elements": [
)";
    struct Case {
        std::string text;
        std::string error;
    };
    // The limits are just passed: x 185 plus width 10 is 195, over the 190 mm body; y 2 plus
    // height 4 is 6, over the band's 5; a title of 280 exceeds the 277 mm body. A missing key is
    // reported on the line where its object opens, a repeated key where it comes the second time.
    // The byte order mark is skipped, and the arrow is refused although the euro sign before it
    // has a place in Windows-1252.
    const Case cases[] = {
        {Template(kA4, band + R"({"type": "text", "x": 0, "y": 0, "width": 10, "height": 4, "text": "A", "colour": 3}]})"),
         "line 7: unknown key \"colour\""},
        {Template(kA4, band + R"({"type": "field", "x": 0, "y": 0, "width": 10, "height": 4, "field": "Logs.Code"}]})"),
         "line 7: unknown table \"Logs\""},
        {Template(kA4, band + R"({"type": "field", "x": 0, "y": 0, "width": 10, "height": 4, "field": "Log.Cod"}]})"),
         "line 7: unknown column \"Log.Cod\""},
        {Template(kA4, band + R"({"type": "text", "x": 185, "y": 0, "width": 10, "height": 4, "text": "A"}]})"),
         "line 7: element off the page (right of the margin)"},
        {Template(kA4, band + R"({"type": "text", "x": 0, "y": 2, "width": 10, "height": 4, "text": "A"}]})"),
         "line 7: element off its band (below the band's height)"},
        {Template(kA4, band + R"({"type": "text", "x": 0, "y": 0, "width": 10, "height": 4, "text": "A", "field": "Log.Code"}]})"),
         "line 7: key \"field\" does not belong to a text element"},
        {Template(kA4, band + R"({"type": "image", "x": 0, "y": 0, "width": 10, "height": 4, "file": "../logo.png"}]})"),
         "line 7: an image is a file beside the template, named without a folder"},
        {Template(kA4, band + R"({"type": "script", "x": 0, "y": 0, "width": 10, "height": 4}]})"),
         "line 7: unknown element type \"script\""},
        {Template(kA4, R"({"type": "detail", "height": 5})"), "line 6: a detail band names its \"table\""},
        {Template(kA4, R"({"type": "title", "height": 280})"), "line 6: the band is taller than the page"},
        {Template(kA4, R"({"type": "title", "table": "Log", "height": 5})"), "line 6: only a detail band repeats over a table"},
        {Template(R"({"size": "B7"})", ""), "line 4: unknown page size \"B7\" (A4, A5, Letter or Legal)"},
        {Template(kA4, band + R"({"type": "text", "x": 0, "y": 0, "width": 10, "height": 4, "text": "A",)" "\n]}"),
         "line 8: expected a key in quotes"},
        {Template(kA4, band + R"({"type": "text", "x": 0, "y": 0, "width": 10, "height": 4, "text": "A"}]}, {)"),
         "line 8: expected a key in quotes"},
        {"{\"format\": \"orvale-report\", \"version\": 2, \"page\": {}, \"bands\": []}",
         "line 1: version 2 is not supported (this program reads version 1)"},
        {"{\"format\": \"orvale-report\",\n\"version\": 1,\n\"bands\": []}", "line 1: missing key \"page\""},
        {"\xEF\xBB\xBF{\"format\": \"orvale-report\"}", "line 1: missing key \"version\""},
        {"{\"format\": \"orvale-report\",\n\"format\": \"orvale-report\"}", "line 2: key \"format\" given twice"},
        {Template(kA4, band + "{\"type\": \"text\", \"x\": 0, \"y\": 0, \"width\": 10, \"height\": 4, \"text\": \"\xE2\x82\xAC \xE2\x86\x92\"}]}"),
         "line 7: a character the printed text cannot hold (Windows-1252)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), "/t/Plan.QR3, " + c.error) << c.text;
}

TEST(ReportTemplateReader, RefusesNestingDeeperThanATemplateNeeds) {
    // The brackets balance, so the depth itself is the fault. The text also lacks version and
    // bands, and the expected message shows that depth is refused while reading, before missing
    // keys are looked for.
    const std::string deep = "{\"format\": \"orvale-report\", \"page\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_EQ(ErrorOf(deep), "/t/Plan.QR3, line 1: nested too deeply");
}

TEST(ReportTemplateReader, ConvertsUtf8TextToWindows1252) {
    const TReportTemplate t = Parse(Template(kA4, R"({"type": "title", "height": 5, "elements": [
        {"type": "text", "x": 0, "y": 0, "width": 40, "height": 4, "text": "Flugh\u00e4fen \u20ac )" "\xC3\xA9\"}]}"));
    // The literal is split after \xE4 because the f that follows is a hexadecimal digit and would
    // be taken into the escape.
    EXPECT_EQ(t.Bands[0].Elements[0].Text, "Flugh\xE4" "fen \x80 \xE9");
}

TEST(ReportTemplateReader, AMissingFileIsNotFound) {
    try {
        // The file is looked for before there is any text to read, so the message has the path but
        // no line number.
        ReadReportTemplate("/nonexistent/Plan.QR3", Schema());
        FAIL() << "read a missing file";
    } catch (const EReportTemplateError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/Plan.QR3 not found!");
    }
}

TEST(ReportTemplateReader, TheNewTemplateSkeletonIsReadable) {
    // The skeleton is read against the result tables' schema, not the small one above, because its
    // fields must exist among the columns users can really insert.
    const TReportTemplate t = ParseReportTemplate(NewReportTemplateText(), "New", ResultTablesSchema());
    EXPECT_EQ(t.Bands.size(), 3u);
}

// ---- layout ----

class ReportLayoutTest : public testing::Test {
protected:
    // The layout receives pointers to these tables, so they belong to the fixture and outlive the
    // call.
    testds::TTestDataSet log, head;
    TFixedAdvanceMeasure measure{20, 40};  // 2 mm a character, 4 mm a line at 10 points

    // Only the fields are declared here; both tables stay closed until a test opens them. Log gets
    // no Extra field, although the schema lists one.
    void SetUp() override {
        log.FieldDefs().Add("Code", vcl::ftString, 10);
        log.FieldDefs().Add("Dist", vcl::ftFloat);
        log.FieldDefs().Add("Note", vcl::ftMemo);
        log.FieldDefs().Add("Flag", vcl::ftBoolean);
        head.FieldDefs().Add("Name", vcl::ftString, 20);
    }

    // Dist is 1.5 times the row number, so six rows give 1.5 to 9.0 and a sum of 31.5. Note stays
    // null, and Flag is true on even rows, which print X while odd rows print an empty text.
    void Rows(int n) {
        log.Open();
        for (int i = 1; i <= n; ++i)
            log.AppendRecord({vcl::Variant("P" + std::to_string(i)), vcl::Variant(i * 1.5), vcl::Variant(),
                              vcl::Variant(i % 2 == 0)});
    }

    // Parses and lays out with the same schema, since the layout also needs to know which columns
    // may be missing. The 46000.0 is the day that a date element prints.
    TReportDocument Lay(const std::string& page, const std::string& bands) {
        return LayoutReport(Parse(Template(page, bands)), {{"Log", &log}, {"Head", &head}}, measure, 46000.0, Schema());
    }

    // The page's text items as "top:left:text".
    static std::vector<std::string> Texts(const TReportPage& page) {
        // Items keep the order in which the layout placed them, so the expected lists also check
        // that order. Lines and images are left out.
        std::vector<std::string> out;
        for (const TReportItem& item : page.Items)
            if (item.Kind == TItemKind::Text)
                out.push_back(std::to_string(item.Top) + ":" + std::to_string(item.Left) + ":" + item.Text);
        return out;
    }
};

// A page 100 mm high with 10 mm margins: 80 mm of body, 10 mm of it the footer.
const std::string kSmallPage = R"({"width": 100, "height": 100, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}})";
// An element's left edge is the 100 tenths of margin plus its own x, so x 30 prints at 400 and x
// 50 at 600. The footer takes the last 10 mm above the bottom margin, from 800 to 900, and rows
// have to end by 800.
const std::string kPagedBands = R"(
{"type": "title", "height": 10, "elements": [{"type": "text", "x": 0, "y": 0, "width": 50, "height": 5, "text": "Log"}]},
{"type": "columnHeader", "height": 10, "elements": [{"type": "text", "x": 0, "y": 0, "width": 30, "height": 5, "text": "Code"}]},
{"type": "detail", "table": "Log", "height": 10, "elements": [
  {"type": "field", "x": 0, "y": 0, "width": 30, "height": 5, "field": "Log.Code"},
  {"type": "field", "x": 30, "y": 0, "width": 20, "height": 5, "field": "Log.Dist", "decimals": 1},
  {"type": "field", "x": 50, "y": 0, "width": 10, "height": 5, "field": "Log.Flag"}]},
{"type": "summary", "height": 10, "elements": [
  {"type": "sum", "x": 30, "y": 0, "width": 20, "height": 5, "field": "Log.Dist", "decimals": 2},
  {"type": "count", "x": 60, "y": 0, "width": 20, "height": 5, "table": "Log"}]},
{"type": "pageFooter", "height": 10, "elements": [
  {"type": "page", "x": 0, "y": 0, "width": 10, "height": 5},
  {"type": "pages", "x": 20, "y": 0, "width": 10, "height": 5}]})";

TEST_F(ReportLayoutTest, DetailRowsFlowOntoNewPagesUnderTheRepeatedColumnHeader) {
    Rows(6);
    // Title and header take 100 to 300, and five rows of 100 reach exactly 800, which still fits;
    // the sixth opens page 2. There the header is repeated but not the title, and the sum and
    // count still cover the rows of both pages. Page 1 already prints 2 as the number of pages, a
    // figure known only once all rows are placed.
    const TReportDocument doc = Lay(kSmallPage, kPagedBands);
    ASSERT_EQ(doc.Pages.size(), 2u);
    // Page 1: title, header, rows 1 to 5 (100 to 800 is the body above the footer).
    EXPECT_EQ(Texts(doc.Pages[0]),
              (std::vector<std::string>{"100:100:Log", "200:100:Code", "300:100:P1", "300:400:1.5", "300:600:",
                                        "400:100:P2", "400:400:3.0", "400:600:X", "500:100:P3", "500:400:4.5",
                                        "500:600:", "600:100:P4", "600:400:6.0", "600:600:X", "700:100:P5",
                                        "700:400:7.5", "700:600:", "800:100:1", "800:300:2"}));
    // Page 2: the header again, the last row, the summary, the footer.
    EXPECT_EQ(Texts(doc.Pages[1]),
              (std::vector<std::string>{"100:100:Code", "200:100:P6", "200:400:9.0", "200:600:X", "300:400:31.50",
                                        "300:700:6", "800:100:2", "800:300:2"}));
}

TEST_F(ReportLayoutTest, NumbersFollowTheSettingsDecimalSeparator) {
    Rows(1);
    const char saved = vcl::FormatSettings().DecimalSeparator;
    vcl::FormatSettings().DecimalSeparator = ',';
    const TReportDocument doc = Lay(kSmallPage, kPagedBands);
    // The settings are shared by the whole process, so the old separator goes back before the
    // checks and later tests see it unchanged.
    vcl::FormatSettings().DecimalSeparator = saved;
    // Entries 0 to 2 are the title, the header and the row's code; 3 is Dist, 4 the empty flag,
    // and 5 the sum in the summary.
    EXPECT_EQ(Texts(doc.Pages[0])[3], "300:400:1,5");
    EXPECT_EQ(Texts(doc.Pages[0])[5], "400:400:1,50");
}

TEST_F(ReportLayoutTest, AClosedTableReadsAsEmptyAndStillGivesAPage) {
    Rows(3);
    // Three rows were appended before closing, yet the expected count is 0 and the sum 0.00: a
    // closed table is not read, nor opened by the layout. With no rows the summary moves up to
    // 300, right under the header.
    log.Close();
    const TReportDocument doc = Lay(kSmallPage, kPagedBands);
    ASSERT_EQ(doc.Pages.size(), 1u);
    EXPECT_EQ(Texts(doc.Pages[0]), (std::vector<std::string>{"100:100:Log", "200:100:Code", "300:400:0.00",
                                                             "300:700:0", "800:100:1", "800:300:1"}));
}

TEST_F(ReportLayoutTest, NoTablesAtAllStillGiveOnePage) {
    // The bands name Log, but no table is supplied under that name. This has to behave like an
    // empty table and not like an error.
    const TReportDocument doc = LayoutReport(Parse(Template(kSmallPage, kPagedBands)), {}, measure, 0, Schema());
    ASSERT_EQ(doc.Pages.size(), 1u);
    EXPECT_EQ(Texts(doc.Pages[0]).front(), "100:100:Log");
}

TEST_F(ReportLayoutTest, AMemoGrowsItsBandByItsWrappedLines) {
    log.Open();
    // 30 mm at 2 mm a character: 15 characters a line.
    log.AppendRecord({vcl::Variant("A"), vcl::Variant(1.0), vcl::Variant("METAR EDDF 171250Z 24012KT\r\nNOSIG"), vcl::Variant()});
    // A word longer than the line has no space to break at, so its 19 letters are cut after 15 and
    // the other four follow on the next line.
    log.AppendRecord({vcl::Variant("B"), vcl::Variant(2.0), vcl::Variant("ABCDEFGHIJKLMNOPQRS"), vcl::Variant()});
    const TReportDocument doc = Lay(kSmallPage, R"(
{"type": "detail", "table": "Log", "height": 5, "elements": [
  {"type": "field", "x": 0, "y": 0, "width": 10, "height": 4, "field": "Log.Code"},
  {"type": "memo", "x": 10, "y": 1, "width": 30, "height": 4, "field": "Log.Note", "font": {"size": 10}}]})");
    // "METAR EDDF" breaks early because the next word would make 18 characters, while "171250Z
    // 24012KT" fills its 15 exactly. With the line break in the text that makes three lines of 40
    // below an offset of 10, so the band grows from 50 to 130 and row B starts at 230.
    EXPECT_EQ(Texts(doc.Pages[0]),
              (std::vector<std::string>{"100:100:A", "110:200:METAR EDDF", "150:200:171250Z 24012KT", "190:200:NOSIG",
                                        "230:100:B", "240:200:ABCDEFGHIJKLMNO", "280:200:PQRS"}));
}

TEST_F(ReportLayoutTest, AnOptionalColumnMissingFromTheTablePrintsEmptyAnyOtherIsAnError) {
    Rows(1);
    const std::string extra = R"({"type": "detail", "table": "Log", "height": 5, "elements": [
  {"type": "field", "x": 0, "y": 0, "width": 10, "height": 4, "field": "Log.Extra"}]})";
    // The column still gives a text item, only an empty one, so the position is listed with
    // nothing after it.
    EXPECT_EQ(Texts(Lay(kSmallPage, extra).Pages[0]), (std::vector<std::string>{"100:100:"}));

    head.Open();
    head.AppendRecord({vcl::Variant("Piper")});
    // Works on a copy, since the shared schema is constant. Owner is added as a column but not as
    // optional: the parser accepts it, and the fault appears only when the layout looks for it in
    // the table.
    TReportSchema schema = Schema();
    schema.Tables["Head"].push_back("Owner");
    const std::string owner = R"({"type": "title", "height": 5, "elements": [
  {"type": "field", "x": 0, "y": 0, "width": 10, "height": 4, "field": "Head.Name"},
  {"type": "field", "x": 10, "y": 0, "width": 10, "height": 4, "field": "Head.Owner"}]})";
    try {
        LayoutReport(ParseReportTemplate(Template(kSmallPage, owner), "/t/P.QR3", schema), {{"Head", &head}}, measure,
                     0, schema);
        FAIL() << "laid out a column the table lacks";
    } catch (const EReportTemplateError& error) {
        EXPECT_STREQ(error.what(), "/t/P.QR3, line 8: the table \"Head\" has no column \"Owner\"");
    }
}

TEST_F(ReportLayoutTest, DatePrintsTheGivenDayInTheShortDateFormat) {
    const TReportDocument doc = Lay(kSmallPage, R"({"type": "title", "height": 5, "elements": [
  {"type": "date", "x": 0, "y": 0, "width": 30, "height": 4}]})");
    // Day 46000 after 1899-12-30 is 2025-12-09.
    EXPECT_EQ(Texts(doc.Pages[0]), (std::vector<std::string>{"100:100:" + vcl::DateToStr(46000.0)}));
    // The check above compares the layout with DateToStr; this one ties DateToStr itself to the
    // calendar year.
    EXPECT_NE(vcl::DateToStr(46000.0).find("2025"), std::string::npos);
}

TEST_F(ReportLayoutTest, TablesAreLeftOnTheirFirstRow) {
    Rows(3);
    // The document is thrown away, as only the effect on the table's cursor matters. The layout
    // has walked all three rows by now and must have gone back to the first.
    Lay(kSmallPage, kPagedBands);
    EXPECT_EQ(log.FieldByName("Code")->AsString(), "P1");
}

}  // namespace
