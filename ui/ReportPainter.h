// Drawing laid-out reports (ReportLayout.h) with QPainter: onto a preview window, a printer or
// a PDF file, and Qt's font metrics for the layout's text measuring. Each output draws the
// same page model; only the device differs.
//
// What leaves the program goes through `IReportOutput`, one injectable service like those of
// Services.h: the Qt one opens the preview window and prints, tests install a recording one.
#pragma once

#include <QWidget>

#include <string>

#include "ReportLayout.h"

class QPainter;
class QPagedPaintDevice;
class QImage;

namespace ui {

// Qt's metrics of the fonts as they print.
class TQtTextMeasure : public ITextMeasure {
public:
    int TextWidth(const std::string& text, const TReportFont& font) override;
    int LineHeight(const TReportFont& font) override;
};

// Draws one page on `painter`, whose device has `dotsPerMm` dots to the millimetre.
void DrawReportPage(QPainter& painter, const TReportPage& page, double dotsPerMm);

// Writes every page to a PDF file; false when the file cannot be written.
bool WriteReportPdf(const TReportDocument& document, const std::string& path);

// Draws every page on a printer or another paged device (already set up).
void PrintReportDocument(const TReportDocument& document, QPagedPaintDevice& device);

// One page as a picture at `dotsPerMm` (white paper).
QImage RenderReportPage(const TReportDocument& document, std::size_t page, double dotsPerMm);

// The non-modal preview: the pages one below the other, scrolled.
class TReportPreviewForm : public QWidget {
    Q_OBJECT
public:
    explicit TReportPreviewForm(const TReportDocument& document, QWidget* parent = nullptr);
    int PageCount() const { return pages_; }

private:
    int pages_;
};

// Where laid-out reports go.
class IReportOutput {
public:
    virtual ~IReportOutput() = default;
    // Shows the pages in a preview window and returns at once.
    virtual void Preview(const TReportDocument& document) = 0;
    // Prints the pages on the printer of that index (-1 the default printer). False when
    // nothing was printed (no printer could take it, or the user cancelled the PDF file).
    virtual bool Print(const TReportDocument& document, int printerIndex) = 0;
};

// The Qt output: the preview window, the system's printers, and a PDF file (asked for with
// the save dialog of the services) on a machine without printers.
class TQtReportOutput : public IReportOutput {
public:
    void Preview(const TReportDocument& document) override;
    bool Print(const TReportDocument& document, int printerIndex) override;
};

// The installed output; the Qt one until another is installed.
IReportOutput& ReportOutput();
// Installs `output` for its lifetime (nullptr: the Qt one), putting the previous one back after.
class TReportOutputScope {
public:
    explicit TReportOutputScope(IReportOutput* output);
    ~TReportOutputScope();
    TReportOutputScope(const TReportOutputScope&) = delete;
    TReportOutputScope& operator=(const TReportOutputScope&) = delete;

private:
    IReportOutput* previous_;
};

}  // namespace ui
