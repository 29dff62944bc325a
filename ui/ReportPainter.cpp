// Drawing reports with QPainter; see ReportPainter.h.
#include "ReportPainter.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "Cp1252Text.h"
#include "Files.h"
#include "Services.h"

namespace ui {

namespace {

// The measuring device: 254 dots to the inch, one dot per 0.1 mm.
constexpr int kTenthsPerMetre = 10000;

// The size stays in points, so the device the font is resolved against decides its dots; measuring
// and drawing both build their fonts here and so agree on the face.
QFont Font(const TReportFont& font) {
    QFont f(QString::fromStdString(font.Family));
    f.setPointSizeF(font.Size);
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    return f;
}

// Nothing is drawn on this one-pixel image; it only lends its resolution, so metrics taken against
// it come out in 0.1 mm: 10 points are 10/72 inch, about 35 dots or 3.5 mm.
QImage& MeasuringDevice() {
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(kTenthsPerMetre);
        i.setDotsPerMeterY(kTenthsPerMetre);
        return i;
    }();
    return image;
}

Qt::Alignment Alignment(TAlign align) {
    switch (align) {
        case TAlign::Center: return Qt::AlignHCenter;
        case TAlign::Right: return Qt::AlignRight;
        default: return Qt::AlignLeft;
    }
}

QPageSize PageSize(const TReportDocument& document) {
    // ExactMatch keeps a custom size as given, where a fuzzy match could swap it for a nearby
    // standard one; 2100 by 2970 becomes 210 by 297 mm.
    return QPageSize(QSizeF(document.PageWidth / 10.0, document.PageHeight / 10.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

void DrawPages(const TReportDocument& document, QPagedPaintDevice& device) {
    QPainter painter(&device);
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    for (std::size_t i = 0; i < document.Pages.size(); ++i) {
        // The painter opens the device on its first page, so breaks come only between pages; one
        // at i = 0 would put out a blank sheet first.
        if (i > 0) device.newPage();
        DrawReportPage(painter, document.Pages[i], dotsPerMm);
    }
}

// Null stands for the Qt output. The pointer is borrowed, so whoever installs an output keeps it
// alive meanwhile.
IReportOutput* installed = nullptr;

}  // namespace

int TQtTextMeasure::TextWidth(const std::string& text, const TReportFont& font) {
    // Rounding up means the layout never takes a text for narrower than it is: 35.2 counts as 36
    // when words are wrapped to a box.
    return static_cast<int>(std::ceil(QFontMetricsF(Font(font), &MeasuringDevice()).horizontalAdvance(ToQString(text))));
}

int TQtTextMeasure::LineHeight(const TReportFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(Font(font), &MeasuringDevice()).lineSpacing()));
}

// Items are painted in list order, so a later one covers an earlier one. With 4 dots to the
// millimetre k is 0.4, and an item at Left 250 (25 mm) starts at dot 100.
void DrawReportPage(QPainter& painter, const TReportPage& page, double dotsPerMm) {
    const double k = dotsPerMm / 10;  // device dots per 0.1 mm
    for (const TReportItem& item : page.Items) {
        const QRectF box(item.Left * k, item.Top * k, item.Width * k, item.Height * k);
        QPen pen(Qt::black);
        // At least one dot keeps thin lines visible on coarse devices: thickness 1 at k = 0.4
        // would be 0.4 dots and is drawn as 1.
        pen.setWidthF(std::max(1.0, item.Thickness * k));
        switch (item.Kind) {
            case TItemKind::Text: {
                // Saving and restoring confines the clip to this item; left in place, it would cut
                // off the items that follow.
                painter.save();
                painter.setClipRect(box.adjusted(-k, -k, k, k));
                QFont font = Font(item.Font);
                // Points are resolved against the device's own resolution.
                painter.setFont(QFont(font, painter.device()));
                painter.setPen(Qt::black);
                // TextSingleLine turns line breaks inside a value into spaces; memos arrive
                // already split, one item per line.
                painter.drawText(box, Alignment(item.Align) | Qt::AlignTop | Qt::TextSingleLine, ToQString(item.Text));
                painter.restore();
                break;
            }
            case TItemKind::Line:
                painter.setPen(pen);
                // The line is the box's diagonal: Height 0 gives a horizontal rule, Width 0 a
                // vertical one.
                painter.drawLine(box.topLeft(), box.bottomRight());
                break;
            case TItemKind::Box:
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box);
                break;
            case TItemKind::Image: {
                // A picture that is missing or unreadable leaves its place empty.
                QImage image(QString::fromStdString(os::Utf8FileName(item.Image)));
                // The picture is stretched to fill the box, whatever its own proportions.
                if (!image.isNull()) painter.drawImage(box, image);
                break;
            }
        }
    }
}

bool WriteReportPdf(const TReportDocument& document, const std::string& path) {
    QPdfWriter writer(QString::fromStdString(os::Utf8FileName(path)));
    // Resolution, page size and margins are set before the painter begins, because beginning opens
    // the first page with them.
    writer.setResolution(600);
    writer.setPageSize(PageSize(document));
    // Item positions count from the paper's corner and already include the template's margins, so
    // the writer adds none.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(ToQString(document.Title));
    writer.setCreator("ORVALE 4.1");
    QPainter probe;
    // Beginning fails when the file cannot be opened, which is how a bad path is noticed; the same
    // painter then draws every page.
    if (!probe.begin(&writer)) return false;
    const double dotsPerMm = writer.resolution() / 25.4;
    for (std::size_t i = 0; i < document.Pages.size(); ++i) {
        if (i > 0) writer.newPage();
        DrawReportPage(probe, document.Pages[i], dotsPerMm);
    }
    return probe.end();
}

void PrintReportDocument(const TReportDocument& document, QPagedPaintDevice& device) { DrawPages(document, device); }

// A page index past the end gives a blank white sheet of the document's size.
QImage RenderReportPage(const TReportDocument& document, std::size_t page, double dotsPerMm) {
    QImage image(static_cast<int>(std::lround(document.PageWidth * dotsPerMm / 10)),
                 static_cast<int>(std::lround(document.PageHeight * dotsPerMm / 10)), QImage::Format_RGB32);
    // The image's resolution must match the box scale, since font points are resolved against it:
    // 4 dots to the millimetre are 4000 to the metre.
    image.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerMm * 1000)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerMm * 1000)));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (page < document.Pages.size()) DrawReportPage(painter, document.Pages[page], dotsPerMm);
    return image;
}

// Every page is rendered to a pixmap here and only the page count is kept, so the document need
// not outlive the constructor.
TReportPreviewForm::TReportPreviewForm(const TReportDocument& document, QWidget* parent)
    : QWidget(parent, Qt::Window), pages_(static_cast<int>(document.Pages.size())) {
    setObjectName("ReportPreview");
    setWindowTitle("Preview - " + ToQString(document.Title));
    auto* scroll = new QScrollArea(this);
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(12);
    // Screen size: about 4 dots to the millimetre.
    for (std::size_t i = 0; i < document.Pages.size(); ++i) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(RenderReportPage(document, i, 4.0)));
        label->setFrameShape(QFrame::Box);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    // The sheet is handed over once its layout is filled, since the scroll area takes its size
    // from it; the area also becomes its owner.
    scroll->setWidget(sheet);
    scroll->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    resize(900, 1000);
}

void TQtReportOutput::Preview(const TReportDocument& document) {
    // The window has no parent and deletes itself when closed, so no caller holds or frees it.
    auto* form = new TReportPreviewForm(document);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
}

bool TQtReportOutput::Print(const TReportDocument& document, int printerIndex) {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    if (names.isEmpty()) {
        // No printer on this machine: the pages go to a PDF file the user names.
        FileDialogRequest request;
        request.Title = "Print to PDF";
        request.Filter = "PDF|*.pdf";
        request.DefaultExt = "pdf";
        request.FileName = document.Title + ".pdf";
        const std::optional<std::string> file = Dialogs().SaveFile(request);
        // Cancelling returns false silently, whereas a failed write is reported first.
        if (!file) return false;
        if (!WriteReportPdf(document, *file)) {
            ShowError("Error!", *file + " cannot be written!");
            return false;
        }
        return true;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The index is a position in the list just read; -1 or one past its end leaves the default
    // printer selected.
    if (printerIndex >= 0 && printerIndex < names.size()) printer.setPrinterName(names[printerIndex]);
    printer.setPageSize(PageSize(document));
    // Full page puts the origin at the paper's corner instead of the printable area's, matching
    // the item positions.
    printer.setFullPage(true);
    printer.setDocName(ToQString(document.Title));
    DrawPages(document, printer);
    return true;
}

IReportOutput& ReportOutput() {
    static TQtReportOutput qt;
    return installed ? *installed : qt;
}

// The old output is saved before the body overwrites it, which lets scopes nest.
TReportOutputScope::TReportOutputScope(IReportOutput* output) : previous_(installed) { installed = output; }

// Scopes must end in reverse order of creation, or an output whose scope is already over would be
// installed again.
TReportOutputScope::~TReportOutputScope() { installed = previous_; }

}  // namespace ui
