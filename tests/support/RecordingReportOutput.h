// A report output for window tests: records each preview and print (the document and the
// printer index it went to) instead of opening a window or reaching a printer, and installs
// itself while it lives. Header-only; for the test programs that link ui.
#pragma once

#include <string>
#include <vector>

#include "ReportPainter.h"

namespace scripted {

class TRecordingReportOutput : public ui::IReportOutput {
public:
    struct PrintCall {
        std::string title;
        int printerIndex;
        bool operator==(const PrintCall&) const = default;
    };
    std::vector<ui::TReportDocument> Previews;
    std::vector<ui::TReportDocument> Printed;
    std::vector<PrintCall> Prints;

    TRecordingReportOutput() : scope_(this) {}

    void Preview(const ui::TReportDocument& document) override { Previews.push_back(document); }
    bool Print(const ui::TReportDocument& document, int printerIndex) override {
        Printed.push_back(document);
        Prints.push_back({document.Title, printerIndex});
        return true;
    }

    // Every text of a document's pages, in order, one per line.
    static std::string Texts(const ui::TReportDocument& document) {
        std::string out;
        for (const ui::TReportPage& page : document.Pages)
            for (const ui::TReportItem& item : page.Items)
                if (item.Kind == ui::TItemKind::Text && !item.Text.empty()) out += item.Text + "\n";
        return out;
    }

private:
    ui::TReportOutputScope scope_;
};

}  // namespace scripted
