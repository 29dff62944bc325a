// The template editor and the report component, scripted: a new template's skeleton, Check
// with its answer or the fault's line, inserting a column, Save asking for a name the first
// time, Preview of the unsaved text; and the preview window's picture.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RecordingReportOutput.h"
#include "ReportDesigner.h"
#include "ReportPainter.h"
#include "ScriptedServices.h"

namespace {

namespace fs = std::filesystem;

std::string WorkFile(const std::string& name) {
    const fs::path folder = fs::path(TEST_BINARY_DIR) / "report-designer";
    fs::create_directories(folder);
    return (folder / name).string();
}

TEST(ReportEditor, ChecksSavesAndPreviewsANewTemplate) {
    scripted::TScriptedServices services;
    scripted::TRecordingReportOutput output;
    ui::TReportDesignerDialog designer;
    ui::TReportEditorForm editor(designer, "");
    EXPECT_EQ(editor.Text->toPlainText().toStdString(), ui::NewReportTemplateText());

    services.Messages.Expect("Orvale 4.1 for Windows", "The template is correct.");
    EXPECT_TRUE(editor.CheckClick());

    // A column from the list goes in at the caret.
    const auto found = editor.Columns->findItems("Fuel.TripFuel", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    editor.Columns->setCurrentItem(found[0]);
    // At the end of line 7, the title band's first line: the element goes in without its comma.
    QTextCursor caret(editor.Text->document()->findBlockByNumber(6));
    caret.movePosition(QTextCursor::EndOfBlock);
    editor.Text->setTextCursor(caret);
    editor.InsertClick();
    EXPECT_TRUE(editor.Text->toPlainText().contains(
        "\"elements\": [{\"type\": \"field\", \"x\": 0, \"y\": 0, \"width\": 30, \"height\": 5, \"field\": \"Fuel.TripFuel\"}\n"));
    services.Messages.Expect("Error!", "New template, line 8: expected \",\" or \"]\"");
    EXPECT_FALSE(editor.CheckClick());

    editor.Text->setPlainText(QString::fromStdString(ui::NewReportTemplateText()));
    const std::string file = WorkFile("Club.QR3");
    fs::remove(file);
    services.Dialogs.ExpectSave("Save Report Template", file);
    EXPECT_TRUE(editor.SaveClick());
    EXPECT_EQ(editor.Path(), file);
    const ui::FileDialogRequest& asked = services.Dialogs.FileRequests.at(0);
    EXPECT_EQ(asked.Filter, "Reports|*.QR3");
    EXPECT_EQ(asked.DefaultExt, "QR3");
    EXPECT_EQ(ui::ReadReportTemplate(file).Bands.size(), 3u);
    // Saved once, Save writes to the same file without asking.
    editor.Text->setPlainText(editor.Text->toPlainText().replace("Flight Plan", "Club Plan"));
    EXPECT_TRUE(editor.SaveClick());
    editor.PreviewClick();
    ASSERT_EQ(output.Previews.size(), 1u);
    EXPECT_NE(scripted::TRecordingReportOutput::Texts(output.Previews[0]).find("Club Plan"), std::string::npos);
    editor.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/ReportEditorForm.png"));
}

TEST(ReportDesigner, AMissingTemplateIsReportedAndNothingIsShown) {
    scripted::TScriptedServices services;
    scripted::TRecordingReportOutput output;
    ui::TReportDesignerDialog designer;
    services.Messages.Expect("Error!", "/nonexistent/Plan.QR3 not found!");
    EXPECT_FALSE(designer.PreviewReport("/nonexistent/Plan.QR3"));
    EXPECT_TRUE(output.Previews.empty());
}

TEST(ReportDesigner, PrintingUsesThePrinterOfTheSetupOrItsOwnChoice) {
    scripted::TScriptedServices services;
    scripted::TRecordingReportOutput output;
    ui::TReportDesignerDialog designer;
    const std::string file = WorkFile("Plain.QR3");
    std::ofstream(file, std::ios::binary) << ui::NewReportTemplateText();
    services.Printers.ExpectSetup(3);
    ASSERT_TRUE(designer.PrinterSetup());
    designer.PrintReport(file);
    // Its own settings: the index it holds, untouched by the set-up's earlier choice.
    designer.UsePrinterSettings = true;
    designer.PrinterIndex = 5;
    designer.PrintReport(file);
    EXPECT_EQ(output.Prints, (std::vector<scripted::TRecordingReportOutput::PrintCall>{{"Plain.QR3", 3}, {"Plain.QR3", 5}}));
}

TEST(ReportPreview, ShowsEveryPageAndLeavesAPicture) {
    scripted::TScriptedServices services;
    ui::TQtTextMeasure measure;
    const ui::TReportDocument document = ui::LayoutReport(
        ui::ParseReportTemplate(ui::NewReportTemplateText(), "/t/New.QR3", ui::ResultTablesSchema()), {}, measure, 46373.0);
    ui::TReportPreviewForm preview(document);
    EXPECT_EQ(preview.PageCount(), 1);
    EXPECT_EQ(preview.windowTitle().toStdString(), "Preview - New.QR3");
    preview.resize(700, 500);
    preview.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/ReportPreview.png"));
}

}  // namespace
