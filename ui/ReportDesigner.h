// The report component of the main window and its template editor: a template path in, a
// preview, a print or an editing session out. It reads the template, lays it out over the
// tables its owner hands it, and sends the pages to the report output (ReportPainter.h).
//
// A template that cannot be read is reported to the user here ("Error!") and nothing is
// shown or printed; the callers go on as after any other outcome (closing their tables).
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "ReportLayout.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace ui {

class TReportDesignerDialog {
public:
    // The tables the templates read, by their template names; the owner opens and closes them.
    TReportTables Tables;
    // The printer that printing uses (-1 the default printer), and whether it is this
    // component's own choice rather than the one the printer set-up gave last.
    int PrinterIndex = -1;
    bool UsePrinterSettings = false;

    // Each returns false when the template could not be read (the user was told why).
    bool PreviewReport(const std::string& path);
    bool PrintReport(const std::string& path);
    // The printer set-up dialog; true when the user confirmed it (the chosen printer is kept).
    bool PrinterSetup();
    // Opens the template editor modally on `path`; an empty path starts a new template.
    void EditReport(const std::string& path);

    // The pages of a template file (or of a template's text, named `path`) over the tables,
    // or nothing after telling the user why not.
    std::optional<TReportDocument> Prepare(const std::string& path);
    std::optional<TReportDocument> PrepareText(const std::string& text, const std::string& path);

private:
    int setupIndex_ = -1;  // the printer the last confirmed set-up chose
};

// The template editor: the template's text, the result columns to insert, Check, Preview,
// Save and Save as.
class TReportEditorForm : public QDialog {
    Q_OBJECT
public:
    TReportEditorForm(TReportDesignerDialog& designer, const std::string& path, QWidget* parent = nullptr);

    QPlainTextEdit* Text;
    QListWidget* Columns;
    QPushButton *InsertBtn, *CheckBtn, *PreviewBtn, *SaveBtn, *SaveAsBtn, *CloseBtn;

    // The file the text is saved to; empty for a new template not saved yet.
    const std::string& Path() const { return path_; }

    void InsertClick();
    // Reads the text as a template: the fault in a message, or "The template is correct.".
    bool CheckClick();
    void PreviewClick();
    bool SaveClick();
    bool SaveAsClick();

private:
    bool Write(const std::string& path);
    TReportDesignerDialog& designer_;
    std::string path_;
};

}  // namespace ui
