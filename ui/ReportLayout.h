// Report layout: a checked template (ReportTemplate.h) over the result tables becomes a page
// model once, before anything is drawn; the preview, the printer and the PDF writer all draw
// that same model (ReportPainter.h), so what is previewed is what prints.
//
// The model's items carry boxes in 0.1 mm from the page's top left corner. Text is measured
// through `ITextMeasure`, so the layout needs no fonts: the painter passes Qt's metrics, the
// tests a fixed advance. Tables are read through the class library's datasets; a closed
// table reads as empty (the weather tables, left closed when weather is off, never print
// what an earlier flight left in them), and a report without rows still gives its page.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "DateTime.h"
#include "ReportTemplate.h"

namespace vcl {
class TDataSet;
}

namespace ui {

// Text measuring, in 0.1 mm.
class ITextMeasure {
public:
    virtual ~ITextMeasure() = default;
    virtual int TextWidth(const std::string& text, const TReportFont& font) = 0;
    virtual int LineHeight(const TReportFont& font) = 0;
};

// Every character as wide as `Advance` per 10 points of font size, lines `Line` per 10 points:
// a layout that no font installation can change, for tests and the fuzzer.
class TFixedAdvanceMeasure : public ITextMeasure {
public:
    explicit TFixedAdvanceMeasure(int advance = 20, int line = 40) : advance_(advance), line_(line) {}
    int TextWidth(const std::string& text, const TReportFont& font) override;
    int LineHeight(const TReportFont& font) override;

private:
    int advance_, line_;
};

enum class TItemKind { Text, Line, Box, Image };

// One drawn thing. A text item is one line of text drawn in its box, clipped to it.
struct TReportItem {
    TItemKind Kind = TItemKind::Text;
    int Left = 0, Top = 0, Width = 0, Height = 0;  // 0.1 mm on the page
    std::string Text;                               // Windows-1252
    TReportFont Font;
    TAlign Align = TAlign::Left;
    std::string Image;  // the image file's path
    int Thickness = 3;  // line and box pen, 0.1 mm
};

struct TReportPage {
    std::vector<TReportItem> Items;
};

struct TReportDocument {
    std::string Title;  // the template's file name, for the preview's caption
    int PageWidth = 2100, PageHeight = 2970;
    std::vector<TReportPage> Pages;
};

// The tables a report reads, by their names in the template ("FlightPlan", "Fuel" ...).
// A name the template uses that is missing here reads as a closed table.
using TReportTables = std::map<std::string, vcl::TDataSet*>;

// Lays the template out over the tables. `printed` is the date a date element shows (in the
// class library's short date format). Every table is left on its first row. A column the
// template names and the table lacks raises EReportTemplateError, unless it is one the
// schema lets be missing: that one prints empty.
TReportDocument LayoutReport(const TReportTemplate& report, const TReportTables& tables, ITextMeasure& measure,
                             vcl::TDateTime printed, const TReportSchema& schema = ResultTablesSchema());

// The value of one column as the report prints it: numbers with `decimals` digits (-1 for the
// shortest form) and the decimal separator of the format settings, booleans as "X" or nothing.
std::string ReportFieldText(const vcl::TDataSet& table, const std::string& column, int decimals);

}  // namespace ui
