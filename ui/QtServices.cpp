// Qt implementations of the services, and the guards in front of the desktop.
#include "QtServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>

#include "Collation.h"
#include "Cp1252Text.h"

namespace ui {

namespace {

// The design's program names and the executables that stand for them.
struct ProgramName {
    const char* designName;
    const char* executable;
};
constexpr ProgramName kPrograms[] = {
    {"Orvale4.exe", "Orvale4"},
    {"OR84UPDATE.exe", "OR84UPDATE"},
    {"Quorvik.exe", "Quorvik"},
};

// A file's real location (links and ".." resolved), or empty when it does not exist.
QString RealFile(const QString& path) {
    // isFile follows links, so a link to a folder is turned away here as well as a missing path.
    // Callers treat the empty result as "no such file".
    QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return {};
    return info.canonicalFilePath();
}

// The trailing "/" makes the result usable as a prefix: "/opt/suite/" does not match
// "/opt/suite2/help/1.html", which a bare "/opt/suite" would. A folder that cannot be resolved
// gives an empty text, which callers must test first, since every path starts with an empty
// prefix.
QString RealFolder(const std::string& folder) {
    const QString real = QFileInfo(ToQString(folder)).canonicalFilePath();
    return real.isEmpty() ? QString() : real + "/";
}

}  // namespace

// ---- guards ----

bool ShippedDocument(const std::string& relativePath) {
    // One to nine digits and nothing else may stand before ".html", so "help/42.html" passes while
    // "help/../42.html" and "help/a/42.html" do not. This must stay in step with the names
    // HelpPage builds.
    static const QRegularExpression helpPage("^help/(index|[0-9]{1,9})\\.html$");
    if (relativePath == "GettingStarted.pdf") return true;
    return helpPage.match(ToQString(relativePath)).hasMatch();
}

// The checks run from web address to local file, and an empty result means permission. Open shows
// the returned reason inside a sentence of its own, so the texts have neither a capital nor a full
// stop.
std::string ShellRefusal(const std::string& target, const std::string& programFolder,
                         const std::vector<std::string>& writtenFiles) {
    // Open trims the target and parses it in the same tolerant way before handing it on. Both
    // places must change together, or the address opened could differ from the one judged here.
    const QString text = ToQString(target).trimmed();
    if (text.isEmpty()) return "nothing to open";
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") {
        if (!url.isValid() || url.host().isEmpty()) return "not a valid web address";
        return {};
    }
    if (!text.startsWith('/')) return "only web addresses and the program's own documents are opened";
    const QString real = RealFile(text);
    if (real.isEmpty()) return "the file does not exist";
    // Each written path is resolved at the time of the check, so a link and its target count as
    // the same file. An entry whose file is gone resolves to an empty text and cannot match,
    // because real is not empty at this point.
    for (const std::string& written : writtenFiles) {
        if (RealFile(ToQString(written)) == real) return {};
    }
    const QString folder = RealFolder(programFolder);
    // With folder "/opt/suite/" and real "/opt/suite/help/42.html", mid() leaves "help/42.html"
    // for ShippedDocument. Since real is already resolved, a link inside the folder that leads
    // elsewhere fails the prefix test.
    if (!folder.isEmpty() && real.startsWith(folder) && ShippedDocument(FromQString(real.mid(folder.size()))))
        return {};
    return "only web addresses and the program's own documents are opened";
}

// An empty result means refusal, with the reason in refusal; on success refusal is cleared. For
// folder "/opt/suite/" the path "/opt/suite/or84update.exe" becomes "/opt/suite/OR84UPDATE".
// Whether that executable exists is not looked at here.
std::string ProgramExecutable(const std::string& path, const std::string& programFolder, std::string& refusal) {
    const QFileInfo info(ToQString(path));
    if (!info.isAbsolute()) {
        refusal = "the program path is not absolute";
        return {};
    }
    // cleanPath drops the trailing "/" that the program folder carries, while absolutePath has
    // none, so both sides need it to compare equal. It works on the text alone and does not
    // resolve links, unlike the file checks in ShellRefusal.
    const QString folder = QDir::cleanPath(ToQString(programFolder));
    if (QDir::cleanPath(info.absolutePath()) != folder) {
        refusal = "the program is not in the program folder";
        return {};
    }
    const std::string name = FromQString(info.fileName());
    for (const ProgramName& program : kPrograms) {
        if (os::CompareText(name, program.designName, true) == 0) {
            refusal.clear();
            // The file name comes from the table and not from the caller's spelling, which matters
            // on file systems that tell upper from lower case.
            return FromQString(folder) + "/" + program.executable;
        }
    }
    refusal = "not one of the suite's programs";
    return {};
}

// No separator is added, so programFolder must end in "/": "/opt/suite/" with context 42 gives
// "/opt/suite/help/42.html". A negative context or one of ten digits makes a name that
// ShippedDocument does not accept.
std::string HelpPage(const std::string& programFolder, int context) {
    const std::string page = context == 0 ? "index" : std::to_string(context);
    return programFolder + "help/" + page + ".html";
}

int BgrToRgb(int bgr) {
    // Swaps the lowest and third bytes and keeps the middle one: 0x112233 becomes 0x332211. The
    // top byte is dropped. Swapping twice restores the colour, which is why RgbToBgr can use the
    // same function.
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

int RgbToBgr(int rgb) { return BgrToRgb(rgb); }

std::string QtFileFilter(const std::string& filter) {
    const QStringList parts = ToQString(filter).split('|');
    QStringList filters;
    // Parts are taken in pairs of caption and patterns, and a last part without a partner is left
    // out. "Images|*.bmp;*.jpg" becomes "Images (*.bmp *.jpg)", as Qt separates patterns by
    // spaces. An empty filter yields an empty text.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return FromQString(filters.join(";;"));
}

std::string ClassLibraryPattern(const std::string& qtPattern) {
    QString pattern = ToQString(qtPattern);
    // The blanks before the zone marker go with it: "h:mm:ss AP t" turns into "h:mm:ss AP" and
    // then into "h:mm:ss AMPM".
    pattern.replace(QRegularExpression("\\s*t+"), "");  // time zones have no place in these patterns
    pattern.replace(QRegularExpression("AP|ap|\\bA\\b|\\ba\\b"), "AMPM");
    return FromQString(pattern.trimmed());
}

// FromQString reports through lossless whether each character survived. An altered path would name
// a different folder, so an empty text is returned instead.
std::string ApplicationFolder() {
    bool lossless = false;
    const std::string folder = FromQString(QCoreApplication::applicationDirPath() + "/", &lossless);
    return lossless ? folder : std::string();
}

// ---- messages and dialogs ----

MessageAnswer QtMessageService::Ask(const MessageRequest& request) {
    QMessageBox box;
    box.setWindowTitle(ToQString(request.Caption));
    box.setText(ToQString(request.Text));
    struct Choice {
        QMessageBox::StandardButton button;
        MessageAnswer answer;
    };
    // Pairs each Qt button with the answer it stands for; the same list adds the buttons and
    // translates the result. A DefaultAnswer that is not among the choices sets no default button.
    std::vector<Choice> choices;
    switch (request.Buttons) {
        case MessageButtons::Ok: choices = {{QMessageBox::Ok, MessageAnswer::Ok}}; break;
        case MessageButtons::YesNo: choices = {{QMessageBox::Yes, MessageAnswer::Yes}, {QMessageBox::No, MessageAnswer::No}}; break;
        case MessageButtons::OkCancel:
            choices = {{QMessageBox::Ok, MessageAnswer::Ok}, {QMessageBox::Cancel, MessageAnswer::Cancel}};
            break;
    }
    for (const Choice& choice : choices) {
        box.addButton(choice.button);
        if (choice.answer == request.DefaultAnswer) box.setDefaultButton(choice.button);
    }
    const int pressed = box.exec();
    for (const Choice& choice : choices) {
        if (pressed == choice.button) return choice.answer;
    }
    // Closed without a button: the box's escape answer.
    return request.Buttons == MessageButtons::YesNo ? MessageAnswer::No
           : request.Buttons == MessageButtons::OkCancel ? MessageAnswer::Cancel
                                                         : MessageAnswer::Ok;
}

namespace {

// Turns a dialog's result into the program's text form. An empty name means the user cancelled and
// passes silently; a name that cannot be converted without loss is reported, if messages is given,
// and then counts as cancelled, so that no wrong file is touched.
std::optional<std::string> Chosen(const QString& name, IMessageService* messages = nullptr) {
    if (name.isEmpty()) return std::nullopt;
    bool lossless = false;
    std::string bytes = FromQString(name, &lossless);
    if (!lossless) {
        if (messages != nullptr) messages->Ask({"Error", "The name \"" + bytes + "\" has characters this program cannot use."});
        return std::nullopt;
    }
    return bytes;
}

// The dialog has no parent, so the caller owns it; RunFileDialog holds it in a unique_ptr.
QFileDialog* MakeFileDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(nullptr, ToQString(request.Title), ToQString(request.InitialDir),
                                   ToQString(QtFileFilter(request.Filter)));
    dialog->setAcceptMode(mode);
    // AnyFile lets the user type a name that does not exist yet, which saving needs.
    dialog->setFileMode(request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.DefaultExt.empty()) dialog->setDefaultSuffix(ToQString(request.DefaultExt));
    if (!request.FileName.empty()) dialog->selectFile(ToQString(request.FileName));
    return dialog;
}

std::optional<std::string> RunFileDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request, mode));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    QtMessageService messages;
    return Chosen(dialog->selectedFiles().first(), &messages);
}

}  // namespace

std::optional<std::string> QtDialogService::OpenFile(const FileDialogRequest& request) {
    return RunFileDialog(request, QFileDialog::AcceptOpen);
}

std::optional<std::string> QtDialogService::SaveFile(const FileDialogRequest& request) {
    return RunFileDialog(request, QFileDialog::AcceptSave);
}

std::optional<std::string> QtDialogService::BrowseFolder(const std::string& title, const std::string& start) {
    QtMessageService messages;
    return Chosen(QFileDialog::getExistingDirectory(nullptr, ToQString(title), ToQString(start)), &messages);
}

std::optional<int> QtDialogService::PickColor(int initialBgr) {
    // A cancelled colour dialog returns an invalid colour, which becomes nullopt below, so black
    // (0) stays a valid choice.
    const QColor color = QColorDialog::getColor(QColor::fromRgb(static_cast<QRgb>(BgrToRgb(initialBgr))));
    if (!color.isValid()) return std::nullopt;
    // rgb() sets the alpha byte to 0xFF; the mask removes it so that the value fits a positive int
    // before the bytes are swapped.
    return RgbToBgr(static_cast<int>(color.rgb() & 0xFFFFFF));
}

// ---- printers ----

std::vector<std::string> QtPrinterService::Printers() {
    // Positions in this list are the indices that Setup takes and returns. They hold as long as
    // the set of installed printers stays the same.
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(FromQString(name));
    return names;
}

// Returns nullopt when the user cancels, -1 for the default printer, and otherwise a position in
// the list of names.
std::optional<int> QtPrinterService::Setup(int index) {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    // Without a printer there is nothing to choose: printing then asks for the PDF file itself,
    // and a print dialog here would only ask for a file a second time.
    if (names.isEmpty()) return -1;
    QPrinter printer;
    // An index outside the list, such as one from a printer since removed, leaves the QPrinter on
    // its default printer.
    if (index >= 0 && index < names.size()) printer.setPrinterName(names[index]);
    QPrintDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // If the caller had no particular printer and the user kept the default, -1 is kept instead of
    // fixing the choice to that printer's position. Someone who came with index 2 and picks the
    // default gets its real position.
    if (printer.printerName() == QPrinterInfo::defaultPrinterName() && index < 0) return -1;
    return static_cast<int>(names.indexOf(printer.printerName()));
}

// ---- clipboard ----

std::string QtClipboardService::Text() { return FromQString(QApplication::clipboard()->text()); }

void QtClipboardService::SetText(const std::string& text) { QApplication::clipboard()->setText(ToQString(text)); }

bool QtClipboardService::HasText() { return !QApplication::clipboard()->text().isEmpty(); }

// ---- shell, programs, help ----

QtShellService::QtShellService(IMessageService& messages, std::string programFolder, Opener open)
    : messages_(messages), programFolder_(std::move(programFolder)), open_(std::move(open)) {
    // An omitted opener arrives as an empty std::function, and calling that would throw, so the
    // desktop's opener takes its place.
    if (!open_) open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool QtShellService::Open(const std::string& target) {
    const std::string refusal = ShellRefusal(target, programFolder_, writtenFiles_);
    if (!refusal.empty()) {
        messages_.Ask({"Error", "Cannot open \"" + target + "\": " + refusal + "."});
        return false;
    }
    const QString text = ToQString(target).trimmed();
    // A path goes through fromLocalFile because "#", "?" and "%" may occur in file names, while a
    // URL parser would read them as markup.
    return open_(text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode));
}

// Keeps the path as given; ShellRefusal resolves it at each Open, so the file need not exist yet
// when it is registered.
void QtShellService::AllowWrittenFile(const std::string& path) { writtenFiles_.push_back(path); }

QtProgramService::QtProgramService(IMessageService& messages, std::string programFolder, Starter start)
    : messages_(messages), programFolder_(std::move(programFolder)), start_(std::move(start)) {
    if (!start_) {
        start_ = [](const std::string& executable) {
            // Program and arguments are passed separately, so a folder name with spaces is not
            // split into several words.
            return QProcess::startDetached(ToQString(executable), QStringList());
        };
    }
}

bool QtProgramService::Start(const std::string& path) {
    std::string refusal;
    const std::string executable = ProgramExecutable(path, programFolder_, refusal);
    if (executable.empty()) {
        messages_.Ask({"Error", "Cannot start \"" + path + "\": " + refusal + "."});
        return false;
    }
    return start_(executable);
}

HtmlHelpService::HtmlHelpService(IShellService& shell, std::string programFolder)
    : shell_(shell), programFolder_(std::move(programFolder)) {}

// Going through the shell puts help pages under the same check as other documents. The shell's
// result is dropped here.
void HtmlHelpService::Contents() { shell_.Open(HelpPage(programFolder_, 0)); }

void HtmlHelpService::Topic(int context) { shell_.Open(HelpPage(programFolder_, context)); }

void HtmlHelpService::Popup(int context) { Topic(context); }

// ---- clock and locale ----

namespace {

// A date-time is the number of days since 30 December 1899 with the time of day as the fraction: 1
// January 1900 at 18:00 gives 2 + 0.75 = 2.75. The date and time are taken as they stand in
// moment, so the zone is settled by the caller.
vcl::TDateTime ToDateTime(const QDateTime& moment) {
    static const QDate epoch(1899, 12, 30);
    return static_cast<double>(epoch.daysTo(moment.date())) +
           static_cast<double>(moment.time().msecsSinceStartOfDay()) / vcl::MSecsPerDay;
}

}  // namespace

vcl::TDateTime QtClockService::NowLocal() { return ToDateTime(QDateTime::currentDateTime()); }

vcl::TDateTime QtClockService::NowUtc() { return ToDateTime(QDateTime::currentDateTimeUtc()); }

char QtLocaleService::DecimalSeparator() {
    // The interface returns one char, so a separator that converts to no byte or to several falls
    // back to ".".
    const std::string separator = FromQString(QLocale::system().decimalPoint());
    return separator.size() == 1 ? separator[0] : '.';
}

std::string QtLocaleService::ShortDateFormat() {
    return ClassLibraryPattern(FromQString(QLocale::system().dateFormat(QLocale::ShortFormat)));
}

std::string QtLocaleService::LongTimeFormat() {
    return ClassLibraryPattern(FromQString(QLocale::system().timeFormat(QLocale::LongFormat)));
}

std::string QtLocaleService::LanguageName() {
    const QLocale::Language language = QLocale::system().language();
    // The C locale of a bare system speaks English.
    if (language == QLocale::C || language == QLocale::AnyLanguage) return "English";
    return FromQString(QLocale::languageToString(language));
}

int QtModalRunner::ShowModal(QDialog& form) { return form.exec(); }

// ---- the whole set ----

TQtServices::TQtServices(const std::string& programFolder, const std::string& title)
    : shell_(messages_, programFolder), programs_(messages_, programFolder), help_(shell_, programFolder) {
    TServices services;
    // The set holds plain pointers to this object's own members, which is why the class cannot be
    // copied.
    services.Messages = &messages_;
    services.Dialogs = &dialogs_;
    services.Printers = &printers_;
    services.Clipboard = &clipboard_;
    services.Shell = &shell_;
    services.Programs = &programs_;
    services.Help = &help_;
    services.Clock = &clock_;
    services.Locale = &locale_;
    services.Modal = &modal_;
    services.ProgramFolder = programFolder;
    services.Title = title;
    // scope_ is the last member declared and so the first destroyed: it ends while the services it
    // points to still exist. Keep it last when adding services.
    scope_ = std::make_unique<TServicesScope>(services);
}

TQtServices::~TQtServices() = default;

}  // namespace ui
