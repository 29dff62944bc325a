// The main window's printing: previewing and printing the flight plan and the weather through
// their templates, choosing and editing the templates, and the special field that goes onto
// the printout. The report component reads nothing but the result tables, which these
// commands open before it runs and close after it, in one fixed order.
//
// A template path is handed on whole (a path cut short could name another file). When no
// template was ever chosen and the user cancels the choice, the command stops: there is no
// template to show.
#include <QBoxLayout>
#include <QLabel>

#include "Cp1252Text.h"
#include "DB.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "VODMainTable.h"

namespace {

// The report tables in the order they open and close: (template name, component name).
// The weather tables sit between `XtraAlt` and `Ats` and open only while weather can be shown.
const std::pair<const char*, const char*> kReportTables[] = {
    {"Fuel", "Fuel"},       {"Weights", "Weights"},       {"FlightPlan", "FlightPlan"},
    {"MainAlt", "MainAlt"}, {"WindCorr", "WindCorr"},     {"Miscellaneous", "Miscellaneous"},
    {"SelAircraftEnvelope", "SelAcftEnvelope"}, {"XtraAlt", "XtraAlt"}};
const std::pair<const char*, const char*> kWeatherTables[] = {{"Weather", "Weather"}, {"WeatherXAlt", "WeatherXAlt"}};
const std::pair<const char*, const char*> kAtsTable = {"Ats", "AtsTable"};

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void TMainForm::CreatePrintControls(QWidget* Parent) {
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel("Form", Parent);
    caption->setObjectName("FormCaption");
    FormLabel = new QLabel("Default", Parent);
    FormLabel->setObjectName("FormLabel");
    QFont bold = FormLabel->font();
    bold.setBold(true);
    FormLabel->setFont(bold);
    row->addWidget(caption);
    row->addWidget(FormLabel);
    row->addStretch();
    if (auto* layout = qobject_cast<QBoxLayout*>(Parent->layout())) layout->addLayout(row);
}

void TMainForm::OpenReportTables() {
    ReportDesignerDialog1.Tables.clear();
    auto open = [this](const std::pair<const char*, const char*>& entry) {
        TACRTable& table = Table(entry.second);
        table.Open();
        ReportDesignerDialog1.Tables[entry.first] = &table;
    };
    for (const auto& entry : kReportTables) open(entry);
    if (Command("WeatherBtn")->isEnabled())
        for (const auto& entry : kWeatherTables) open(entry);
    open(kAtsTable);
}

void TMainForm::CloseReportTables() {
    for (const auto& entry : kReportTables) Table(entry.second).Close();
    if (Command("WeatherBtn")->isEnabled())
        for (const auto& entry : kWeatherTables) Table(entry.second).Close();
    Table(kAtsTable.second).Close();
    ReportDesignerDialog1.Tables.clear();
}

// The special field's text, or nothing while the setting is off, into the one row the
// templates print it from.
void TMainForm::WriteSpecialField() {
    std::string text;
    if (SettingChecked("SpecialField")) text = Table("Properties").FieldByName("SpecialFieldData")->AsString();
    TACRTable& misc = Table("Miscellaneous");
    misc.Open();
    misc.Edit();
    misc.FieldByName("SpecialField")->SetAsString(text);
    misc.Post();
    misc.Close();
}

void TMainForm::SelectForm1Click() {
    ui::FileDialogRequest request = OpenForm;
    request.FileMustExist = true;
    if (const std::optional<std::string> file = ui::Dialogs().OpenFile(request)) {
        FlightPlanFormPath = *file;
        FormLabel->setText(ui::ToQString(BaseName(*file)));
        FlightPlanFormChosen = true;
    }
    UpdateCommandState();
}

void TMainForm::SelectWeatherForm1Click() {
    ui::FileDialogRequest request = OpenForm;
    request.FileMustExist = true;
    if (const std::optional<std::string> file = ui::Dialogs().OpenFile(request)) {
        WeatherFormPath = *file;
        WeatherFormChosen = true;
    }
    UpdateCommandState();
}

void TMainForm::PreviewBtnClick() {
    WriteSpecialField();
    if (!FlightPlanFormChosen) SelectForm1Click();
    if (!FlightPlanFormChosen) return;
    OpenReportTables();
    ReportDesignerDialog1.PreviewReport(FlightPlanFormPath);
    CloseReportTables();
}

void TMainForm::PrintnowBtnClick() {
    WriteSpecialField();
    if (!FlightPlanFormChosen) SelectForm1Click();
    if (!FlightPlanFormChosen) return;
    OpenReportTables();
    if (ReportDesignerDialog1.PrinterSetup()) {
        ReportDesignerDialog1.PrintReport(FlightPlanFormPath);
        if (WeatherAutoPrint) {
            if (!WeatherFormChosen) SelectWeatherForm1Click();
            if (WeatherFormChosen) ReportDesignerDialog1.PrintReport(WeatherFormPath);
        }
    }
    CloseReportTables();
}

void TMainForm::WeatherBtnClick() {
    if (!WeatherFormChosen) SelectWeatherForm1Click();
    if (!WeatherFormChosen) return;
    OpenReportTables();
    ReportDesignerDialog1.PreviewReport(WeatherFormPath);
    CloseReportTables();
}

void TMainForm::EditForms1Click() {
    OpenReportTables();
    ReportDesignerDialog1.EditReport(FlightPlanFormPath);
    CloseReportTables();
}

void TMainForm::NewForm1Click() {
    OpenReportTables();
    ReportDesignerDialog1.EditReport("");
    CloseReportTables();
}

void TMainForm::EditWeatherForrm1Click() {
    OpenReportTables();
    ReportDesignerDialog1.EditReport(WeatherFormPath);
    CloseReportTables();
}
