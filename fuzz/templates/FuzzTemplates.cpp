// Fuzzes the report template reader: any bytes either read as a template or raise the
// reader's own error, never anything else; a template that reads is laid out over no tables
// (every report has its page) with a fixed text advance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ReportLayout.h"
#include "ReportTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ui::TReportTemplate report = ui::ParseReportTemplate(text, "/fuzz/Plan.QR3", ui::ResultTablesSchema());
        ui::TFixedAdvanceMeasure measure;
        const ui::TReportDocument document = ui::LayoutReport(report, {}, measure, 46000.0);
        if (document.Pages.empty()) std::abort();
    } catch (const ui::EReportTemplateError& error) {
        if (std::string(error.what()).rfind("/fuzz/Plan.QR3", 0) != 0) std::abort();
    }
    return 0;
}
