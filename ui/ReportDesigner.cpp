// The report component and the template editor; see ReportDesigner.h.
#include "ReportDesigner.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "Cp1252Text.h"
#include "Files.h"
#include "ReportPainter.h"
#include "Services.h"

namespace ui {

// Reads the template and lays it out over the current Tables. A template error is shown to the
// user here, so callers take nullopt as already reported and just stop; other exceptions pass
// through.
std::optional<TReportDocument> TReportDesignerDialog::Prepare(const std::string& path) {
    try {
        const TReportTemplate report = ReadReportTemplate(path);
        TQtTextMeasure measure;
        return LayoutReport(report, Tables, measure, Clock().NowLocal());
    } catch (const EReportTemplateError& error) {
        ShowError("Error!", error.what());
    }
    return std::nullopt;
}

// Does the same for text that need not be saved. Here path is handed to the parser along with the
// text and no file is read, so the editor can pass "New template" for one that has no file yet.
std::optional<TReportDocument> TReportDesignerDialog::PrepareText(const std::string& text, const std::string& path) {
    try {
        const TReportTemplate report = ParseReportTemplate(text, path, ResultTablesSchema());
        TQtTextMeasure measure;
        return LayoutReport(report, Tables, measure, Clock().NowLocal());
    } catch (const EReportTemplateError& error) {
        ShowError("Error!", error.what());
    }
    return std::nullopt;
}

// False means that no document could be prepared. Nothing is cached: each preview or print reads
// the template again, so edits saved in between take effect.
bool TReportDesignerDialog::PreviewReport(const std::string& path) {
    std::optional<TReportDocument> document = Prepare(path);
    if (!document) return false;
    ReportOutput().Preview(*document);
    return true;
}

bool TReportDesignerDialog::PrintReport(const std::string& path) {
    std::optional<TReportDocument> document = Prepare(path);
    if (!document) return false;
    // The index must be picked by the same rule as in PrinterSetup, or a printer chosen there
    // would not be the one used here.
    ReportOutput().Print(*document, UsePrinterSettings ? PrinterIndex : setupIndex_);
    return true;
}

bool TReportDesignerDialog::PrinterSetup() {
    // A reference, so that the choice is stored in whichever field is in force. Cancelling leaves
    // that field as it was.
    int& index = UsePrinterSettings ? PrinterIndex : setupIndex_;
    const std::optional<int> chosen = Printers().Setup(index);
    if (!chosen) return false;
    index = *chosen;
    return true;
}

// The editor keeps a reference to this designer and lives on the stack, which works because
// ShowModal is expected to return after the form has closed. An empty path starts a new template.
void TReportDesignerDialog::EditReport(const std::string& path) {
    TReportEditorForm editor(*this, path);
    Modal().ShowModal(editor);
}

// ---- the editor ----

TReportEditorForm::TReportEditorForm(TReportDesignerDialog& designer, const std::string& path, QWidget* parent)
    : QDialog(parent), designer_(designer), path_(path) {
    setObjectName("ReportEditorForm");
    Text = new QPlainTextEdit(this);
    Text->setObjectName("Text");
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    Text->setFont(mono);
    Columns = new QListWidget(this);
    Columns->setObjectName("Columns");
    // Lists each column as "table.column", the very text that InsertClick places in the template's
    // "field" entry. Changing the display form here would change what is inserted.
    for (const auto& [table, columns] : ResultTablesSchema().Tables)
        for (const std::string& column : columns) Columns->addItem(ToQString(table + "." + column));
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        return b;
    };
    InsertBtn = button("InsertBtn", "&Insert Field");
    CheckBtn = button("CheckBtn", "C&heck");
    PreviewBtn = button("PreviewBtn", "&Preview");
    SaveBtn = button("SaveBtn", "&Save");
    SaveAsBtn = button("SaveAsBtn", "Save &as...");
    CloseBtn = button("CloseBtn", "&Close");
    connect(InsertBtn, &QPushButton::clicked, this, [this] { InsertClick(); });
    // A double click makes its item the current one first, so InsertClick finds it through
    // currentItem just as the button does.
    connect(Columns, &QListWidget::itemDoubleClicked, this, [this] { InsertClick(); });
    connect(CheckBtn, &QPushButton::clicked, this, [this] { CheckClick(); });
    connect(PreviewBtn, &QPushButton::clicked, this, [this] { PreviewClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(SaveAsBtn, &QPushButton::clicked, this, [this] { SaveAsClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The inner layouts are created without a parent and become owned once they are added to the
    // outer one, which belongs to the dialog.
    auto* side = new QVBoxLayout;
    side->addWidget(Columns, 1);
    side->addWidget(InsertBtn);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {CheckBtn, PreviewBtn, SaveBtn, SaveAsBtn}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    auto* main = new QHBoxLayout;
    main->addWidget(Text, 3);
    main->addLayout(side, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(main, 1);
    layout->addLayout(buttons);
    resize(980, 680);

    std::string text;
    // An empty path_ marks a template without a file. Besides the starting text and title it
    // decides whether Save has to ask for a name.
    if (path_.empty()) {
        text = NewReportTemplateText();
        setWindowTitle("Report Template - New");
    } else {
        std::ifstream in(os::Utf8FileName(path_), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        setWindowTitle("Report Template - " + ToQString(path_));
    }
    // The file is UTF-8 text.
    Text->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Puts a ready field element at the cursor, replacing any selected text. Position 0, 0 and size 30
// by 5 are starting values for the user to edit. With no column selected nothing happens.
void TReportEditorForm::InsertClick() {
    QListWidgetItem* item = Columns->currentItem();
    if (!item) return;
    Text->insertPlainText("{\"type\": \"field\", \"x\": 0, \"y\": 0, \"width\": 30, \"height\": 5, \"field\": \"" +
                          item->text() + "\"}");
    Text->setFocus();
}

bool TReportEditorForm::CheckClick() {
    const std::string name = path_.empty() ? std::string("New template") : path_;
    try {
        // The parsed template is discarded; what counts is whether parsing throws. The text comes
        // from the editor, so unsaved changes are checked too.
        ParseReportTemplate(Text->toPlainText().toUtf8().toStdString(), name, ResultTablesSchema());
    } catch (const EReportTemplateError& error) {
        ShowError("Error!", error.what());
        return false;
    }
    ShowMessage("The template is correct.");
    return true;
}

void TReportEditorForm::PreviewClick() {
    const std::string name = path_.empty() ? std::string("New template") : path_;
    // Shows the text as it stands in the editor, saved or not. When PrepareText returns nothing it
    // has already shown the error.
    if (std::optional<TReportDocument> document =
            designer_.PrepareText(Text->toPlainText().toUtf8().toStdString(), name))
        ReportOutput().Preview(*document);
}

// False means the text was not stored, either because the user cancelled the dialog or because
// writing failed. The template is not parsed first, so unfinished work can be saved.
bool TReportEditorForm::SaveClick() { return path_.empty() ? SaveAsClick() : Write(path_); }

bool TReportEditorForm::SaveAsClick() {
    FileDialogRequest request;
    request.Title = "Save Report Template";
    request.Filter = "Reports|*.QR3";
    request.DefaultExt = "QR3";
    request.FileName = path_;
    const std::optional<std::string> file = Dialogs().SaveFile(request);
    if (!file || !Write(*file)) return false;
    // The path and title change only after a successful write. After a cancel or a failure, Save
    // still goes to the earlier file.
    path_ = *file;
    setWindowTitle("Report Template - " + ToQString(path_));
    return true;
}

bool TReportEditorForm::Write(const std::string& path) {
    const QByteArray utf8 = Text->toPlainText().toUtf8();
    std::ofstream out(os::Utf8FileName(path), std::ios::binary | std::ios::trunc);
    out.write(utf8.constData(), utf8.size());
    // Closing flushes the buffered bytes, and a full disk may show only then. Testing the stream
    // afterwards covers a failed open, write or close at once.
    out.close();
    if (!out) {
        ShowError("Error!", path + " cannot be written!");
        return false;
    }
    return true;
}

}  // namespace ui
