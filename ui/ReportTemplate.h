// Report templates: the planner's printed forms (the flight plan, the weather, the ATS flight
// plans) as JSON text files of our own format, read into a checked model that the layout
// (ReportLayout.h) turns into pages. docs/report-templates.md describes the format.
//
// A template is data only: bands of elements that print fixed text, columns of the result
// tables, lines, boxes, images beside the template, page numbers, the date, sums and counts.
// It runs no script and no SQL. The reader checks everything it can before any page is laid
// out: every key it does not know, every table and column that the result tables lack, every
// element that leaves the page or its band is an error naming the line.
//
// This unit uses no Qt, so the fuzzer compiles it alone. Text is Windows-1252 bytes; the file
// is UTF-8 and converted when read.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui {

// A template that could not be read: `what()` is the message the user sees, either
// "<path>\nis not a report template of this program." for a file of any other kind, or
// "<path>, line <n>: <reason>" for a fault in one of ours.
class EReportTemplateError : public std::runtime_error {
public:
    explicit EReportTemplateError(const std::string& message) : std::runtime_error(message) {}
};

// The tables and columns a template may name, and the columns that may be missing from the
// database (they print empty). The reader refuses any other name.
struct TReportSchema {
    std::map<std::string, std::vector<std::string>> Tables;
    std::set<std::string> Optional;  // "Table.Column"
    bool HasColumn(const std::string& table, const std::string& column) const;
};

// The result tables of a calculation: the names every shipped template reads.
const TReportSchema& ResultTablesSchema();

enum class TBandKind { Title, PageHeader, PageFooter, ColumnHeader, Detail, Summary };
enum class TElementKind { Text, Field, Memo, Line, Box, Image, Page, Pages, Date, Sum, Count };
enum class TAlign { Left, Center, Right };

struct TReportFont {
    std::string Family = "Sans Serif";
    double Size = 9;  // points
    bool Bold = false;
    bool Italic = false;
    bool operator==(const TReportFont&) const = default;
};

// One element; positions and sizes in 0.1 mm from the band's top left corner.
struct TReportElement {
    TElementKind Kind = TElementKind::Text;
    int Line = 0;  // where the element starts in the template file
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::string Text;    // text: what it prints
    std::string Table;   // field, memo, sum: the table of `Column`; count: the table counted
    std::string Column;
    std::string Image;   // image: the file's full path (beside the template)
    TReportFont Font;
    TAlign Align = TAlign::Left;
    int Decimals = -1;   // numbers: digits after the separator, -1 for the shortest form
    int Thickness = 3;   // line and box: the pen, in 0.1 mm
};

struct TReportBand {
    TBandKind Kind = TBandKind::Title;
    int Line = 0;
    std::string Table;  // detail: the table whose rows it repeats for
    int Height = 0;     // 0.1 mm; a memo's band grows past it
    std::vector<TReportElement> Elements;
};

struct TReportTemplate {
    std::string Path;
    int PageWidth = 2100, PageHeight = 2970;  // 0.1 mm, portrait (orientation applied)
    int MarginLeft = 100, MarginTop = 100, MarginRight = 100, MarginBottom = 100;
    std::vector<TReportBand> Bands;
    int ContentWidth() const { return PageWidth - MarginLeft - MarginRight; }
    int ContentHeight() const { return PageHeight - MarginTop - MarginBottom; }
};

// Reads the template from `text` (the file's bytes; `path` names it in messages and is the
// folder images are found in). Raises EReportTemplateError.
TReportTemplate ParseReportTemplate(const std::string& text, const std::string& path, const TReportSchema& schema);

// Reads the template file at `path` whole. A missing or unreadable file raises
// EReportTemplateError "<path> not found!".
TReportTemplate ReadReportTemplate(const std::string& path, const TReportSchema& schema = ResultTablesSchema());

// Writes the template as the reader reads it: for the editor's new-form skeleton.
std::string NewReportTemplateText();

}  // namespace ui
