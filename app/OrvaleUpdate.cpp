// The main window's update check, the updater refresh and the version and date helpers they
// use. Both exchanges go through the main window's HTTP client; a server that cannot be
// reached answers nothing, so nothing is offered and nothing is shown.
#include <QLabel>

#include "AboutForm.h"
#include "Cp1252Text.h"
#include "DataBases.h"
#include "DateTimeText.h"
#include "MsgWnd.h"
#include "Orvale.h"
#include "QtServices.h"
#include "UpdateProtocol.h"
#include "VODMainTable.h"

namespace {

// The wait of the two short exchanges; the updater's download may take longer.
constexpr int kQueryTimeoutMs = 5000;

// A missing settings module raises an error instead of giving an empty text, because empty is a
// value to callers: GetUpdaterVersion turns it into 1.
std::string PropertiesText(const char* Field) {
    if (!DataModule1) throw vcl::Exception("The settings are not open");
    return DataModule1->Properties->FieldByName(Field)->AsString();
}

// The body of a completed answer, or the text every caller takes for an unreachable server;
// an error page is no answer either.
std::string Ask(HttpClient* Client, const std::string& Url) {
    if (!Client) return kNoServerAnswer;
    HttpOptions options;
    options.InactivityTimeoutMs = kQueryTimeoutMs;
    const HttpResult result = Client->Get(Url, options);
    return result.Completed() && result.Status == 200 ? result.Body : std::string(kNoServerAnswer);
}

bool AskYesNo(const std::string& Text) {
    ui::MessageRequest request;
    request.Caption = "Information";
    request.Text = Text;
    request.Buttons = ui::MessageButtons::YesNo;
    request.DefaultAnswer = ui::MessageAnswer::Yes;
    return ui::Messages().Ask(request) == ui::MessageAnswer::Yes;
}

// Shared tail of the questions that offer a program and a NavDatabase together. It ends with the
// yes-or-no question itself, so it has to be appended last.
const char kUpdateAdvice[] =
    "ORVALE 4 should be updated before you continue. That will be done automatically.\n\r\n\r"
    "OBS! Do not cancel the update process!\r\n\n\rIf for any reason the process fails you can run the updater "
    "again.\n\r\n\rDo you want to perform the update now?";

}  // namespace

std::string TMainForm::GetVersionCode() const {
    if (!AboutBox) throw vcl::EConvertError("The program's version is not known");
    // The leading :: picks the free function; inside the class the plain name would find this
    // member, which takes no argument.
    return ::GetVersionCode(AboutBox->ExeVersion1);
}

vcl::TDateTime TMainForm::GetNavdataDate() const {
    return ReadNavdataDate(PropertiesText("NavdataLastUpdate"), vcl::FormatSettings());
}

std::string TMainForm::GetUpdaterVersion() const {
    const std::string stored = PropertiesText("UpdaterVersion");
    // No stored version counts as 1, so the updater query does not go out with an empty value.
    return stored.empty() ? "1" : stored;
}

std::string TMainForm::UpdateServerAddress() const { return UpdateServerBase(PropertiesText("UpdateServer")); }

void TMainForm::CheckforUpdate1Click() {
    const std::string code = GetVersionCode();
    const std::string navDate = FormatIsoDate(GetNavdataDate());
    const std::string answerText = Ask(NMHTTP1, UpdateQueryUrl(UpdateServerAddress(), code, navDate));
    const TUpdateAnswer answer = ReadUpdateAnswer(answerText, TAnswerReading::Planner);

    const std::string version = DisplayVersion(answer.Version);
    const std::string date = vcl::DateToStr(answer.NavDate, vcl::FormatSettings());
    std::string question;
    // The first match wins, so the combinations stand before the single flags: with the program
    // test on top, a program that comes with a NavDatabase would be offered without the database's
    // date. A message is reached only when the answer offers no program, no NavDatabase and no
    // files.
    if (answer.NewProgram && answer.NewNavdata && answer.NewFiles) {
        question = "A new version of ORVALE 4 is available. It is version " + version +
                   "\n\rA new NavDatabase is also available. It's dated  " + date +
                   "\n\rThe following files are also available:\n\r" + answer.FileListText + " \n\n\r" + kUpdateAdvice;
    } else if (answer.NewProgram && answer.NewNavdata) {
        question = "A new version of ORVALE 4 is available. It is version " + version +
                   "\n\rA new NavDatabase is also available. It's dated  " + date + "\n\r\n\r" + kUpdateAdvice;
    } else if (answer.NewNavdata) {
        question = "A new NavDatabase is available. It's dated " + date +
                   "\n\r               Run the updater to performe the update.\n\r\n\r"
                   "               Do you want to perform the update now?";
    } else if (answer.NewProgram) {
        question = "A new version of ORVALE 4 is available. It is version " + version +
                   "\n\rORVALE 4 should be updated before you continue. That will be done automatically.\n\r\n\r"
                   "OBSERVE! Do not cancel the update process.\r\n\n\rIf for any reason the process fails you can "
                   "run the updater again.\n\r\n\rDo you want to perform the update now?";
    } else if (answer.NewFiles) {
        // Files alone start nothing: the user is told to run the updater, and the return keeps the
        // empty question from being asked.
        ui::ShowMessage("The following files are available:\n\r" + answer.FileListText +
                        " \n\n\r               Run the updater to download them.");
        return;
    } else if (answer.NewMessage) {
        if (!MessageWindow) return;
        MessageWindow->Label1->setText(ui::ToQString(answer.MessageText));
        MessageWindow->Label2->setText(ui::ToQString(answer.MessageLink));
        ui::Modal().ShowModal(*MessageWindow);
        return;
    } else {
        return;
    }
    if (AskYesNo(question)) {
        // Set before close(), since FormCloseQuery reads it on the way out. It starts the updater
        // only after closing the databases, so the two programs do not compete for them.
        RunUpdater = true;
        close();
    }
}

void TMainForm::RunUpdater1Click() {
    RunUpdater = true;
    close();
}

void TMainForm::CheckUpdaterUpgrade() {
    // Encoded once because the text goes into two addresses, the query and the download; a raw &
    // or space in it would break the parameters.
    const std::string version = PercentEncode(GetUpdaterVersion());
    const std::string base = UpdateServerAddress();
    const std::string answer = Ask(NMHTTP1, base + "or84arupdater.php?version=" + version + "&check=2");
    const std::vector<std::string> lines = SplitLines(answer);
    // Only the first line counts: its first field must be exactly "available", and its second
    // carries the data the download is checked against. An answer without lines gives no fields
    // and ends the method.
    const std::vector<std::string> fields = lines.empty() ? std::vector<std::string>{} : SplitCommaText(lines[0]);
    if (fields.empty() || fields[0] != "available") return;
    // The updater is replaced only by a whole, verified download: a broken one keeps the
    // installed updater, which can still run.
    const std::optional<TDownloadCheck> check = ParseDownloadCheck(fields.size() > 1 ? fields[1] : std::string());
    // Without readable check data nothing is fetched. The client is tested here because the
    // download dereferences it, while Ask accepts a null one.
    if (!check || !NMHTTP1) return;
    const std::string folder = ui::Services().ProgramFolder;
    std::string refusal;
    const std::string target = ui::ProgramExecutable(folder + "OR84UPDATE.exe", folder, refusal);
    if (target.empty()) return;
    // Drawn at once, since update() would only queue the paint behind the download that follows.
    repaint();
    const HttpResult result = VerifiedDownload(*NMHTTP1, base + "or84arupdater.php?version=" + version, target, check,
                                               nullptr, true);
    repaint();
    // Only a download that was started and not completed is reported; the earlier exits say
    // nothing.
    if (!result.Completed()) ui::ShowMessage("Unable to contact server for Updater upgrade!");
}
