// The report layout; see ReportLayout.h.
//
// Bands flow down the page in template order: the title, column headers, detail bands (one
// per row of their table) and the summary. Page headers open every page, page footers close
// it at the bottom margin, and a column header standing right before a detail band opens
// every further page that band runs onto. A band that does not fit below what the page
// already holds starts a new page; one taller than a whole page is placed anyway and drawn
// cut off at the page's edge. Page numbers and the page count are filled in once the last
// page is known.
#include "ReportLayout.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "DB.h"
#include "DateTimeText.h"
#include "SysUtils.h"

namespace ui {

int TFixedAdvanceMeasure::TextWidth(const std::string& text, const TReportFont& font) {
    return static_cast<int>(std::lround(static_cast<double>(text.size()) * advance_ * font.Size / 10));
}

int TFixedAdvanceMeasure::LineHeight(const TReportFont& font) {
    return static_cast<int>(std::lround(line_ * font.Size / 10));
}

namespace {

std::string FixedDecimals(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // snprintf follows the process locale, which Qt sets from the environment: the point
    // or comma it wrote becomes the settings' separator.
    for (char& c : text)
        if (c == '.' || c == ',') c = vcl::FormatSettings().DecimalSeparator;
    return text;
}

bool IsNumber(vcl::TFieldType type) {
    switch (type) {
        case vcl::ftSmallint:
        case vcl::ftInteger:
        case vcl::ftWord:
        case vcl::ftFloat:
        case vcl::ftCurrency:
        case vcl::ftBCD:
        case vcl::ftAutoInc:
        case vcl::ftLargeint:
        case vcl::ftFMTBcd: return true;
        default: return false;
    }
}

// Splits `text` into the lines a box `width` wide shows: at line breaks, then between words,
// and inside a word that is wider than the box on its own.
std::vector<std::string> Wrap(const std::string& text, int width, const TReportFont& font, ITextMeasure& measure) {
    std::vector<std::string> lines;
    std::string paragraph;
    auto flush = [&](const std::string& p) {
        std::string line;
        std::size_t i = 0;
        while (i < p.size()) {
            std::size_t end = p.find(' ', i);
            if (end == std::string::npos) end = p.size();
            std::string word = p.substr(i, end - i);
            i = end < p.size() ? end + 1 : end;
            std::string candidate = line.empty() ? word : line + " " + word;
            if (measure.TextWidth(candidate, font) <= width) {
                line = std::move(candidate);
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line.clear();
            while (!word.empty() && measure.TextWidth(word, font) > width) {
                std::size_t n = 1;
                while (n < word.size() && measure.TextWidth(word.substr(0, n + 1), font) <= width) ++n;
                lines.push_back(word.substr(0, n));
                word.erase(0, n);
            }
            line = word;
        }
        lines.push_back(line);
    };
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
            flush(paragraph);
            paragraph.clear();
        } else {
            paragraph += text[i];
        }
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

class Layout {
public:
    Layout(const TReportTemplate& report, const TReportTables& tables, ITextMeasure& measure, vcl::TDateTime printed,
           const TReportSchema& schema)
        : t_(report), tables_(tables), measure_(measure), printed_(printed), schema_(schema) {}

    TReportDocument Run() {
        doc_.PageWidth = t_.PageWidth;
        doc_.PageHeight = t_.PageHeight;
        const auto slash = t_.Path.find_last_of('/');
        doc_.Title = slash == std::string::npos ? t_.Path : t_.Path.substr(slash + 1);
        for (const auto& [name, table] : tables_)
            if (Open(name)) table->First();
        Totals();
        for (const TReportBand& band : t_.Bands) {
            if (band.Kind == TBandKind::PageFooter) footerHeight_ += band.Height;
        }
        NewPage();
        for (std::size_t i = 0; i < t_.Bands.size(); ++i) {
            const TReportBand& band = t_.Bands[i];
            switch (band.Kind) {
                case TBandKind::PageHeader:
                case TBandKind::PageFooter: break;
                case TBandKind::Detail: Detail(band, i); break;
                default: Place(band); break;
            }
        }
        FinishPage();
        const std::string count = std::to_string(doc_.Pages.size());
        for (const auto& [page, item, kind] : numbers_)
            doc_.Pages[page].Items[item].Text = kind == TElementKind::Page ? std::to_string(page + 1) : count;
        for (const auto& [name, table] : tables_)
            if (Open(name)) table->First();
        return std::move(doc_);
    }

private:
    const TReportTemplate& t_;
    const TReportTables& tables_;
    ITextMeasure& measure_;
    vcl::TDateTime printed_;
    const TReportSchema& schema_;
    TReportDocument doc_;
    int y_ = 0;
    int bodyTop_ = 0;  // below the page headers (and a repeated column header)
    int footerHeight_ = 0;
    const TReportBand* repeatedHeader_ = nullptr;
    std::vector<std::tuple<std::size_t, std::size_t, TElementKind>> numbers_;
    std::map<const TReportElement*, std::string> totals_;

    int Bottom() const { return t_.PageHeight - t_.MarginBottom - footerHeight_; }

    vcl::TDataSet* Open(const std::string& name) const {
        const auto found = tables_.find(name);
        return found != tables_.end() && found->second && found->second->Active() ? found->second : nullptr;
    }

    // The sums and counts, read before any band moves a table.
    void Totals() {
        for (const TReportBand& band : t_.Bands)
            for (const TReportElement& e : band.Elements) {
                if (e.Kind != TElementKind::Sum && e.Kind != TElementKind::Count) continue;
                vcl::TDataSet* table = Open(e.Table);
                double sum = 0;
                long count = 0;
                if (table) {
                    vcl::TField* field = e.Kind == TElementKind::Sum ? Column(*table, e) : nullptr;
                    for (table->First(); !table->Eof(); table->Next()) {
                        ++count;
                        if (field && !field->IsNull()) sum += field->AsFloat();
                    }
                    table->First();
                }
                totals_[&e] = e.Kind == TElementKind::Count ? std::to_string(count)
                              : e.Decimals >= 0              ? FixedDecimals(sum, e.Decimals)
                                                             : vcl::FloatToStr(sum);
            }
    }

    // The column of an element's table, or nullptr for a missing one the schema allows.
    vcl::TField* Column(vcl::TDataSet& table, const TReportElement& e) const {
        vcl::TField* field = table.FindField(e.Column);
        if (!field && !schema_.Optional.count(e.Table + "." + e.Column))
            throw EReportTemplateError(t_.Path + ", line " + std::to_string(e.Line) + ": the table \"" + e.Table +
                                       "\" has no column \"" + e.Column + "\"");
        return field;
    }

    std::string FieldText(const TReportElement& e) const {
        vcl::TDataSet* table = Open(e.Table);
        if (!table) return {};
        if (!Column(*table, e) || table->IsEmpty()) return {};
        return ReportFieldText(*table, e.Column, e.Decimals);
    }

    void NewPage() {
        doc_.Pages.emplace_back();
        y_ = t_.MarginTop;
        for (const TReportBand& band : t_.Bands)
            if (band.Kind == TBandKind::PageHeader) y_ += Put(band);
        if (repeatedHeader_) y_ += Put(*repeatedHeader_);
        bodyTop_ = y_;
    }

    void FinishPage() {
        int y = Bottom();
        for (const TReportBand& band : t_.Bands)
            if (band.Kind == TBandKind::PageFooter) {
                y_ = y;
                y += Put(band);
            }
    }

    // A flow band at the current position, on a new page when it does not fit.
    void Place(const TReportBand& band) {
        const int height = Height(band);
        if (y_ + height > Bottom() && y_ > bodyTop_) {
            FinishPage();
            NewPage();
        }
        y_ += Put(band);
    }

    void Detail(const TReportBand& band, std::size_t index) {
        if (index > 0 && t_.Bands[index - 1].Kind == TBandKind::ColumnHeader) repeatedHeader_ = &t_.Bands[index - 1];
        if (vcl::TDataSet* table = Open(band.Table))
            for (table->First(); !table->Eof(); table->Next()) Place(band);
        repeatedHeader_ = nullptr;
        if (vcl::TDataSet* table = Open(band.Table)) table->First();
    }

    std::string Text(const TReportElement& e) const {
        switch (e.Kind) {
            case TElementKind::Text: return e.Text;
            case TElementKind::Field:
            case TElementKind::Memo: return FieldText(e);
            case TElementKind::Date: return vcl::DateToStr(printed_);
            case TElementKind::Sum:
            case TElementKind::Count: return totals_.at(&e);
            default: return {};
        }
    }

    std::vector<std::string> MemoLines(const TReportElement& e) const {
        return Wrap(FieldText(e), e.Width, e.Font, measure_);
    }

    // The band's height with its memos grown to their text.
    int Height(const TReportBand& band) const {
        int height = band.Height;
        for (const TReportElement& e : band.Elements)
            if (e.Kind == TElementKind::Memo) {
                const int lines = static_cast<int>(MemoLines(e).size());
                height = std::max(height, e.Y + std::max(e.Height, lines * measure_.LineHeight(e.Font)));
            }
        return height;
    }

    // Puts the band's items at the current position; answers the band's height.
    int Put(const TReportBand& band) {
        TReportPage& page = doc_.Pages.back();
        const int left = t_.MarginLeft;
        for (const TReportElement& e : band.Elements) {
            TReportItem item;
            item.Left = left + e.X;
            item.Top = y_ + e.Y;
            item.Width = e.Width;
            item.Height = e.Height;
            item.Font = e.Font;
            item.Align = e.Align;
            item.Thickness = e.Thickness;
            switch (e.Kind) {
                case TElementKind::Line: item.Kind = TItemKind::Line; break;
                case TElementKind::Box: item.Kind = TItemKind::Box; break;
                case TElementKind::Image:
                    item.Kind = TItemKind::Image;
                    item.Image = e.Image;
                    break;
                case TElementKind::Memo: {
                    const int lineHeight = measure_.LineHeight(e.Font);
                    int top = item.Top;
                    for (const std::string& line : MemoLines(e)) {
                        TReportItem l = item;
                        l.Text = line;
                        l.Top = top;
                        l.Height = lineHeight;
                        page.Items.push_back(std::move(l));
                        top += lineHeight;
                    }
                    continue;
                }
                case TElementKind::Page:
                case TElementKind::Pages:
                    numbers_.emplace_back(doc_.Pages.size() - 1, page.Items.size(), e.Kind);
                    break;
                default: item.Text = Text(e); break;
            }
            page.Items.push_back(std::move(item));
        }
        return Height(band);
    }
};

}  // namespace

std::string ReportFieldText(const vcl::TDataSet& table, const std::string& column, int decimals) {
    vcl::TField* field = table.FindField(column);
    if (!field || field->IsNull()) return {};
    if (field->DataType() == vcl::ftBoolean) return field->AsBoolean() ? "X" : "";
    if (decimals >= 0 && IsNumber(field->DataType())) return FixedDecimals(field->AsFloat(), decimals);
    return field->AsString();
}

TReportDocument LayoutReport(const TReportTemplate& report, const TReportTables& tables, ITextMeasure& measure,
                             vcl::TDateTime printed, const TReportSchema& schema) {
    return Layout(report, tables, measure, printed, schema).Run();
}

}  // namespace ui
