// The updater's window and its run; see Unit1.h.
#include "Unit1.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Cp1252Text.h"
#include "DatabaseKeyFile.h"
#include "MsgWnd.h"
#include "QtServices.h"
#include "Services.h"

namespace {

// Sets everything but the file name, which the caller must give before Open. Tables and queries
// find the database by the name passed here, not through the object.
std::unique_ptr<TACRDatabase> MakeDatabase(const std::string& Name) {
    auto database = std::make_unique<TACRDatabase>(nullptr);
    database->SetDatabaseName(Name);
    database->SetSessionName("Default");
    database->Exclusive = true;
    database->LockParams().SetRetryCount(20);
    database->LockParams().SetDelay(500);
    database->Options().SetMaxSessionCount(1);
    database->Options().SetPageSize(4096);
    database->Options().SetExtentPageCount(8);
    database->Options().SetRandomSearchRetryCount(10);
    return database;
}

std::unique_ptr<TACRTable> MakeTable(const std::string& Database, const std::string& Table) {
    auto table = std::make_unique<TACRTable>(nullptr);
    table->SetDatabaseName(Database);
    table->SetTableName(Table);
    table->Exclusive = false;
    return table;
}

// The error_code overload does not throw on a failed check; such a path simply counts as absent.
bool FileExists(const std::string& Path) {
    std::error_code error;
    return std::filesystem::exists(Path, error);
}

// A rename or delete of the exchange; the C library's text of a failure is shown.
bool FileStep(int Result) {
    // Callers pass the rename call itself as the argument, so errno still belongs to that call
    // when it is read here.
    if (Result == 0) return true;
    ui::ShowMessage(std::strerror(errno));
    return false;
}

// Whether `Path` is a database of the engine that holds the navigation tables.
bool IsNavigationDatabase(const std::string& Path) {
    // The check opens the file under a database name of its own, because "navdata" is in use by
    // the installed data at that moment. Any exception, from a damaged file for instance, counts
    // as "no".
    try {
        auto database = MakeDatabase("NEWNAVCHECK");
        database->SetDatabaseFileName(Path);
        database->Open();
        const bool tables = database->TableExists("Nav2000") && database->TableExists("Awy2000");
        database->Close();
        return tables;
    } catch (const std::exception&) {
        return false;
    }
}

// What a download that may not be made at all ends with.
HttpResult Refused() {
    // Lets a step that refuses before sending a request report through Downloaded like the others.
    // This outcome takes the default branch there, so the empty unreachable text passed along with
    // it is not shown.
    HttpResult result;
    result.Outcome = HttpOutcome::SchemeRefused;
    return result;
}

}  // namespace

// Builds the widgets and the data objects but opens no file. FormCreate opens the databases and
// must run before the window is shown, since FormShow opens tables in them.
TForm1::TForm1(std::string ProgramFolder, HttpClient& Client, const std::string& ServerBase,
               const TVersionTable* Version)
    : programFolder_(std::move(ProgramFolder)), client_(Client), serverBase_(UpdateServerBase(ServerBase)) {
    if (Version) ExeVersion1 = TExeVersion(*Version);
    setObjectName("Form1");
    setFixedSize(459, 125);
    setStyleSheet("QDialog { background-color: #9fdf96; }");  // 9887391 as the settings store it
    auto* layout = new QVBoxLayout(this);
    Label2 = new QLabel("Click on Update to start", this);
    QFont bold = Label2->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    Label2->setFont(bold);
    Label1 = new QLabel("Info:", this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Button1 = new QPushButton("Update!", this);
    for (QWidget* widget : std::initializer_list<QWidget*>{Label2, Label1, ProgressBar1, Button1})
        layout->addWidget(widget);
    // Qt does not support exceptions thrown through its event loop, so whatever the run lets out
    // has to be caught inside the slot.
    connect(Button1, &QPushButton::clicked, this, [this] {
        try {
            Button1Click();
        } catch (const std::exception& e) {
            // As the application object shows what escapes a handler; the window stays.
            ui::ShowMessage(e.what());
        }
    });

    // These two names are the link to the tables and queries below: "orvale" holds the settings
    // and the copy of the own points, "navdata" the navigation tables.
    OrvaleDatabase = MakeDatabase("orvale");
    NewNavDatabase = MakeDatabase("navdata");
    NewNavDatabase->OnTableProgress = [this](vcl::TComponent*, double Progress, TACRTableOperation, bool&) {
        NewNavDatabaseTableProgress(Progress);
    };
    Properties = MakeTable("orvale", "Properties");
    Nav = MakeTable("navdata", "Nav2000");
    MyNav = MakeTable("orvale", "MyNav2000");
    VODQuery1 = std::make_unique<TACRQuery>(nullptr);
    VODQuery1->SetDatabaseName("navdata");
    // The user's own points are the rows without a type.
    VODQuery1->SQL().Add("SELECT * FROM Nav2000 WHERE Type = '' OR Type IS NULL");
    VODBatchMove1 = std::make_unique<TACRBatchMove>(nullptr);
    VODBatchMove1->CommitCount = 1000;
    VODBatchMove1->OnProgress = [this](vcl::TComponent*, double Progress, TACRTableOperation, bool&) {
        VODBatchMove1Progress(Progress);
    };
}

TForm1::~TForm1() {
    // An exception leaving a destructor would terminate the program, so a failing close is
    // swallowed.
    try {
        CloseDatabases();
    } catch (const std::exception&) {
        // Nobody is left to tell; the engine keeps the files consistent.
    }
    // The copy, the query and the tables go before the database objects, which are released
    // afterwards as members.
    VODBatchMove1.reset();
    VODQuery1.reset();
    MyNav.reset();
    Nav.reset();
    Properties.reset();
}

// Opens both databases and Properties, and leaves Nav, MyNav and the query closed for the steps
// that need them. The databases must be closed on entry; the exchange calls this again after each
// round of renaming.
void TForm1::OpenDatabases() {
    OrvaleDatabase->SetDatabaseFileName(Path("orvale.adb"));
    // The user database opens with the installation's key, as in the planner.
    const TDatabaseKey key = ReadDatabaseKey(Path(KeyFileName));
    // The encryption settings have to be in place before Open. The 32 bytes are the 256 bits of
    // the Rijndael key.
    OrvaleDatabase->CryptoParams().CryptoAlgorithm = craRijndael_256;
    OrvaleDatabase->CryptoParams().CryptoMode = acmCTS;
    OrvaleDatabase->CryptoParams().SetKeySize(32);
    OrvaleDatabase->CryptoParams().SetKey(key.data(), 32);
    OrvaleDatabase->Open();
    NewNavDatabase->SetDatabaseFileName(Path("navdata.adb"));
    NewNavDatabase->Open();
    Properties->Open();
}

void TForm1::CloseDatabases() {
    // Datasets close before the databases they read from. The run calls this repeatedly, also when
    // part of the set is already closed, and every rename of a database file depends on it.
    for (TACRDataSet* dataset : std::initializer_list<TACRDataSet*>{VODQuery1.get(), Nav.get(), MyNav.get(),
                                                                    Properties.get()})
        if (dataset) dataset->Close();
    if (OrvaleDatabase) OrvaleDatabase->Close();
    if (NewNavDatabase) NewNavDatabase->Close();
}

void TForm1::FormCreate() {
    // This must come before OpenDatabases: a leftover "_navdata.adb" means an exchange did not
    // finish, and the renaming needs navdata.adb closed. If it fails, nothing is opened.
    if (FileExists(Path("_navdata.adb")) && !PutOldNavdataBack())
        throw vcl::Exception("The navigation database of an earlier update could not be put back.");
    OpenDatabases();
    // The settings are read and written in the first record of Properties, so each access moves
    // there first.
    Properties->First();
    Properties->Edit();
    Properties->FieldByName("UpdaterVersion")->SetAsString(GetVersionCode(ExeVersion1));
    Properties->Post();
}

void TForm1::FormShow() {
    Nav->Open();
    // The user database may come without the copy of the own points: it is made empty with
    // the query's fields, as every extraction makes it.
    VODQuery1->Open();
    if (!MyNav->GetTableExists()) {
        MyNav->AdvFieldDefs().Assign(VODQuery1->AdvFieldDefs());
        MyNav->CreateTable();
    }
    MyNav->Open();
    setWindowTitle(ui::ToQString("ORVALE 4 PRO Updater - Version " + ExeVersion1.GetMajorVersion() +
                                 ExeVersion1.GetMinorVersion() + "." + ExeVersion1.GetRelease() + "." +
                                 ExeVersion1.GetBuild()));
}

void TForm1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    try {
        FormShow();
    } catch (const std::exception& e) {
        // As the application object shows what escapes a handler; the window stays.
        ui::ShowMessage(e.what());
    }
}

std::string TForm1::GetExtendedVersion() {
    Properties->First();
    return Properties->FieldByName("ExtendedVersion")->AsString();
}

std::string TForm1::GetNavdataDateText() {
    Properties->First();
    // The stored text is read with the current format settings and turned into ISO form, which
    // serves both the server query and the later date comparison.
    return FormatIsoDate(ReadNavdataDate(Properties->FieldByName("NavdataLastUpdate")->AsString(), vcl::FormatSettings()));
}

// Runs the steps in a fixed order: question, messages, name checks, program, extra files,
// navigation data, planner start. A step that returns false closes the window and skips all that
// follow, including the planner start.
void TForm1::Button1Click() {
    // Message boxes run their own event loop, so a visible button could start a second run inside
    // the first.
    Button1->hide();
    // Cleared first, so that each early return leaves PlannerStarted false.
    plannerStarted_ = false;
    const std::string version = GetExtendedVersion();
    if (version == "0") {
        ui::ShowMessage("You have to run ORVALE 4 PRO once \n\rbefore you use the updater!");
        close();
        return;
    }
    const std::string installed = GetNavdataDateText();
    HttpOptions query;
    const HttpResult asked = client_.Get(UpdateQueryUrl(serverBase_, version, installed), query);
    // An incomplete request or a status other than 200 is replaced by a fixed text that goes
    // through the same reader, so a failed question needs no branch of its own.
    const std::string text = asked.Completed() && asked.Status == 200 ? asked.Body : std::string(kNoServerAnswer);
    const TUpdateAnswer answer = ReadUpdateAnswer(text, TAnswerReading::Updater);
    if (!answer.StatusTexts.empty()) Label2->setText(ui::ToQString(answer.StatusTexts.back()));
    ProgramUrl = answer.ProgramUrl;
    NavdataUrl = answer.NavdataUrl;
    MessageLink = answer.MessageLink;
    FileBaseUrl = answer.FileBaseUrl;
    FileListText = answer.FileListText;
    if (answer.NewNavdata) ServerNavDate = answer.NavDate;

    // A plain message is shown and the run goes on, while a new message ends the run even when no
    // message window was set. If both flags are set, the plain message wins.
    if (answer.PlainMessage) {
        ui::ShowMessage(answer.MessageText);
    } else if (answer.NewMessage) {
        if (MessageWindow) {
            MessageWindow->Label1->setText(ui::ToQString(answer.MessageText));
            MessageWindow->Label2->setText(ui::ToQString(MessageLink));
            ui::Modal().ShowModal(*MessageWindow);
        }
        close();
        return;
    }
    // Every offered name is checked before anything is fetched.
    if (answer.NewFiles) {
        // The whole list is checked up front, so one refused name ends the run before the new
        // program or any other file has been downloaded.
        for (const std::string& name : answer.FileNames) {
            if (const std::string why = ExtraFileRefusal(name); !why.empty()) {
                ui::ShowMessage("The update offers the file \"" + name + "\", which the updater does not write: " +
                                why + ".");
                close();
                return;
            }
        }
    }
    if (answer.NewProgram && !ProgramUpdateClick(answer.ProgramCheck)) {
        close();
        return;
    }
    if (answer.NewFiles) {
        for (std::size_t i = 0; i < answer.FileNames.size(); ++i) {
            // The list of checks may be shorter than the list of names. With three names and two
            // checks, the third file (i = 2) gets no check value instead of a read past the end.
            const std::optional<TDownloadCheck> check = i < answer.FileChecks.size() ? answer.FileChecks[i] : std::nullopt;
            if (!GetFileClick(answer.FileNames[i], check)) {
                close();
                return;
            }
        }
    }
    // Equal dates do not pass, so data of the same day are not fetched again and the run goes
    // straight on to starting the planner.
    if (answer.NewNavdata && ParseIsoDate(installed) < ServerNavDate) {
        // The own points are copied out while the installed navdata.adb is still in place. After
        // the swap, "navdata" names the new file, which does not hold them yet.
        ExtractMyNavClick();
        if (!NavUpdateClick(answer.NavdataCheck) || !ExchangeNavdata()) {
            close();
            return;
        }
    }
    hide();
    // Both databases were opened exclusively, so they must be released before the planner starts
    // and opens them itself.
    CloseDatabases();
    plannerStarted_ = ui::Programs().Start(Path("Orvale4.exe"));
    close();
}

bool TForm1::Downloaded(const HttpResult& Result, const char* UnreachableText) {
    // Whether the target file was replaced decides the result; the outcome below only selects the
    // message for a failure.
    if (Result.FileReplaced) return true;
    switch (Result.Outcome) {
        case HttpOutcome::ConnectionRefused:
        case HttpOutcome::HostNotFound:
        case HttpOutcome::TimedOut:
        case HttpOutcome::BrokenOff:
        case HttpOutcome::NetworkError:
        case HttpOutcome::SecureChannelFailed:
            ui::ShowMessage(UnreachableText);
            break;
        default:
            // An error status, a refused address, or a file that is not what was announced.
            ui::ShowMessage("Operation Failed!");
            break;
    }
    return false;
}

bool TForm1::ProgramUpdateClick(const std::optional<TDownloadCheck>& Check) {
    Label2->setText("Downloading ORVALE 4");
    ProgressBar1->setValue(0);
    std::string refusal;
    const std::string target = ui::ProgramExecutable(Path("Orvale4.exe"), programFolder_, refusal);
    // An empty target means the program path was refused. That and a refused address both end the
    // step before any request is made.
    if (target.empty() || !UpdateAddressAllowed(ProgramUrl)) return Downloaded(Refused(), "");
    const HttpResult result = VerifiedDownload(
        client_, ProgramUrl, target, Check, [this](std::int64_t r, std::int64_t t) { NMHTTP1PacketRecvd(r, t); }, true);
    return Downloaded(result, "Unable to contact server!");
}

bool TForm1::GetFileClick(const std::string& Name, const std::optional<TDownloadCheck>& Check) {
    Label2->setText(ui::ToQString("Downloading " + Name));
    ProgressBar1->setValue(0);
    // Only the address carries the encoded name; the file in the program folder is written under
    // the plain one.
    const std::string url = FileBaseUrl + PercentEncode(Name);
    // Button1Click has already checked the names, but this method is public and can be called
    // without it, so the check is repeated before the name becomes part of a path.
    if (!ExtraFileRefusal(Name).empty() || !UpdateAddressAllowed(url))
        return Downloaded(Refused(), "");
    const HttpResult result = VerifiedDownload(
        client_, url, programFolder_ + Name, Check, [this](std::int64_t r, std::int64_t t) { NMHTTP1PacketRecvd(r, t); });
    return Downloaded(result, "Unable to contact server!");
}

bool TForm1::NavUpdateClick(const std::optional<TDownloadCheck>& Check) {
    Label2->setText("Downloading Navigation data...");
    ProgressBar1->setValue(0);
    // The parameter is joined with "&", so NavdataUrl must already contain a query part.
    const std::string url = NavdataUrl + "&file=1";
    if (!UpdateAddressAllowed(url)) return Downloaded(Refused(), "");
    // The download goes to a separate file name, so the installed navdata.adb can stay open and
    // unchanged until the swap.
    const HttpResult result = VerifiedDownload(
        client_, url, Path("NewNavdata.adb"), Check, [this](std::int64_t r, std::int64_t t) { NMHTTP1PacketRecvd(r, t); });
    if (!Downloaded(result, "\n\rUnable to contact server!")) return false;
    // A complete download shows only that the bytes arrived as announced. Opening the file shows
    // that it can be used, and one that cannot is deleted so that it does not stay behind.
    if (!IsNavigationDatabase(Path("NewNavdata.adb"))) {
        std::remove(Path("NewNavdata.adb").c_str());
        ui::ShowMessage("The downloaded navigation data are no navigation database; the installed data are kept.");
        return false;
    }
    return true;
}

void TForm1::ExtractMyNavClick() {
    Label2->setText("Extracting MyNav...");
    // The copy below blocks this thread and gives the event loop no turn, so the new label has to
    // be painted now.
    repaint();
    // MyNav must be closed because the copy creates its table again.
    MyNav->Close();
    // The downloads may have left the bar's range in bytes, so it goes back to percent here.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The copy makes MyNav2000 anew with the query's fields, also when it is missing.
    VODBatchMove1->SetSource(VODQuery1.get());
    VODBatchMove1->SetDestination(MyNav.get());
    VODBatchMove1->Mode = batCopy;
    VODBatchMove1->Execute();
    VODQuery1->Close();
}

// Leaves the databases closed, whatever the result; the caller reopens them. On success the old
// data are in "_navdata.adb" and the new in "navdata.adb".
bool TForm1::SwapNavDatabase() {
    CloseDatabases();
    if (!FileStep(std::rename(Path("navdata.adb").c_str(), Path("_navdata.adb").c_str()))) return false;
    // After the first rename there is no navdata.adb at all, so a failure of the second has to
    // undo the first before returning.
    if (!FileStep(std::rename(Path("NewNavdata.adb").c_str(), Path("navdata.adb").c_str()))) {
        PutOldNavdataBack();
        return false;
    }
    return true;
}

bool TForm1::PutOldNavdataBack() {
    // Callers must have the databases closed, as the rename touches a file the engine otherwise
    // holds open.
    return FileStep(std::rename(Path("_navdata.adb").c_str(), Path("navdata.adb").c_str()));
}

// Swaps the files, repairs the new one if needed, merges the own points back and stores the date.
// An exception in any step after the swap leads to the handler at the end.
bool TForm1::ExchangeNavdata() {
    if (!SwapNavDatabase()) {
        OpenDatabases();
        return false;
    }
    try {
        const std::string language = ui::Locale().LanguageName();
        // A repair copies every table into a new file and so rebuilds the indexes in this
        // system's collation; the data are built under Swedish rules.
        if (language != "Swedish") {
            // The repair runs while the databases are still closed from the swap, and before the
            // own points are merged, so they go into the rebuilt file.
            ProgressBar1->setRange(0, 100);
            Label2->setText("Changing locale for the nav database!");
            NewNavDatabase->SetDatabaseFileName(Path("navdata.adb"));
            std::string log;
            if (!NewNavDatabase->RepairDatabase(log, false))
                throw vcl::Exception("The new navigation database could not be repaired: " + log);
        }
        OpenDatabases();
        RestoreMyNavClick();
        CloseDatabases();
        // Only now is the old file no longer needed: the new one holds the own points.
        if (std::remove(Path("_navdata.adb").c_str()) != 0) throw vcl::Exception(std::strerror(errno));
        OpenDatabases();
        Properties->First();
        Properties->Edit();
        Properties->FieldByName("Locale")->SetAsString(language);
        // The date is written after the merge has succeeded. Stored earlier, it would make a later
        // run take the data as current and skip the exchange.
        Properties->FieldByName("NavdataLastUpdate")->SetAsString(FormatIsoDate(ServerNavDate));
        Properties->Post();
        return true;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // The failure may have come while the databases were open, and they must be closed before
        // the old file can be renamed.
        CloseDatabases();
        if (FileExists(Path("_navdata.adb"))) PutOldNavdataBack();
        ui::ShowMessage("The navigation data could not be exchanged; the installed data are kept.\n" + message);
        try {
            OpenDatabases();
        } catch (const std::exception&) {
            // The run ends here; the planner opens the databases itself.
        }
        return false;
    }
}

// Reverses the extraction: MyNav is now the source and Nav, in the new file, the destination. Both
// databases must be open.
void TForm1::RestoreMyNavClick() {
    Label2->setText("Restoring MyNav...");
    repaint();
    VODQuery1->Close();
    Nav->Close();
    MyNav->Close();
    // The index is chosen while Nav is closed, ahead of the merge that works on the table.
    Nav->SetIndexName("Code");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    VODBatchMove1->SetSource(MyNav.get());
    VODBatchMove1->SetDestination(Nav.get());
    // This mode merges into the existing table. The batCopy of the extraction would make Nav2000
    // anew and lose the downloaded points.
    VODBatchMove1->Mode = batAppendUpdate;
    VODBatchMove1->Execute();
}

void TForm1::NMHTTP1PacketRecvd(std::int64_t Received, std::int64_t Total) {
    // Without a known total the bar is left alone and only the label counts.
    if (Total > 0) {
        // The bar takes int values, so larger sizes are capped: a total of 3,000,000,000 becomes
        // 2,147,483,647, while the label still shows the real numbers. The range is set first
        // because the bar ignores a value outside it.
        ProgressBar1->setRange(0, static_cast<int>(std::min<std::int64_t>(Total, INT_MAX)));
        ProgressBar1->setValue(static_cast<int>(std::min<std::int64_t>(Received, INT_MAX)));
    }
    Label1->setText(ui::ToQString(std::to_string(Received) + " bytes out of " + std::to_string(Total) + " transferred"));
    repaint();
}

void TForm1::VODBatchMove1Progress(double Progress) {
    // The fraction is cut off, so 1.2 and 1.8 both count as 1 percent.
    const int percent = static_cast<int>(Progress);
    if (percent == 0) refreshCounter_ = 0;
    Label1->setText(ui::ToQString(std::to_string(percent) + "%"));
    // Limits repainting during a copy that reports often. The first report of 1 percent raises the
    // counter to 1 and repaints, and further reports of 1 do not. After a jump to 5 the counter
    // catches up by one per call.
    if (refreshCounter_ < percent) {
        ++refreshCounter_;
        repaint();
    }
    ProgressBar1->setValue(percent);
}

void TForm1::NewNavDatabaseTableProgress(double Progress) {
    ProgressBar1->setValue(static_cast<int>(Progress));
    // The label reads the number back from the bar, so it shows the whole number the bar accepted,
    // not the raw progress.
    Label1->setText(QString::number(ProgressBar1->value()));
    repaint();
}
