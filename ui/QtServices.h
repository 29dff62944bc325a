// The services of Services.h over Qt and the desktop, and the rules that guard what reaches
// the desktop: which targets the shell may open, which programs may be started, where the
// help pages are. The guards are plain functions so that the tests check them without a
// desktop; the Qt classes take the final desktop step as a replaceable function for the
// same reason.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Services.h"

namespace ui {

// ---- guards ----

// Why the shell may not open `target`, or an empty text when it may: an http or https
// address with a host, or an existing file the program ships (`ShippedDocument`) in
// `programFolder`, or one of `writtenFiles`. Files are compared after resolving links and
// "..", so a path cannot step out of the program folder.
std::string ShellRefusal(const std::string& target, const std::string& programFolder,
                         const std::vector<std::string>& writtenFiles);
// Whether a path relative to the program folder names a document the program ships:
// "GettingStarted.pdf" and the help pages (help/index.html, help/<context>.html).
bool ShippedDocument(const std::string& relativePath);

// The executable that stands for one of the design's program names, or an empty text: the
// name is taken case-insensitively ("OR84UPDATE.exe" -> "OR84UPDATE"). `path` must be an
// absolute path whose folder is `programFolder`; `refusal` says why not otherwise.
std::string ProgramExecutable(const std::string& path, const std::string& programFolder, std::string& refusal);

// The help page of a context (0 for the contents) inside the program folder.
std::string HelpPage(const std::string& programFolder, int context);

// The programs' colour integers (0x00BBGGRR) and Qt's 0xRRGGBB.
int BgrToRgb(int bgr);
int RgbToBgr(int rgb);

// "Flight Plan Form|*.QR3|All|*.*" as Qt's "Flight Plan Form (*.QR3);;All (*.*)".
std::string QtFileFilter(const std::string& filter);

// The class library's date and time pattern of a Qt pattern ("h:mm:ss AP" -> "h:mm:ss AMPM").
std::string ClassLibraryPattern(const std::string& qtPattern);

// The folder of the running program's executable, with a trailing "/" (empty when its path
// has no Windows-1252 form).
std::string ApplicationFolder();

// ---- Qt implementations ----

class QtMessageService : public IMessageService {
public:
    MessageAnswer Ask(const MessageRequest& request) override;
};

class QtDialogService : public IDialogService {
public:
    std::optional<std::string> OpenFile(const FileDialogRequest& request) override;
    std::optional<std::string> SaveFile(const FileDialogRequest& request) override;
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) override;
    std::optional<int> PickColor(int initialBgr) override;
};

class QtPrinterService : public IPrinterService {
public:
    std::vector<std::string> Printers() override;
    std::optional<int> Setup(int index) override;
};

class QtClipboardService : public IClipboardService {
public:
    std::string Text() override;
    void SetText(const std::string& text) override;
    bool HasText() override;
};

// Opens what ShellRefusal lets through with `open` (the desktop's by default); a refusal
// goes to `messages` as an "Error" box.
class QtShellService : public IShellService {
public:
    using Opener = std::function<bool(const QUrl&)>;
    QtShellService(IMessageService& messages, std::string programFolder, Opener open = nullptr);
    bool Open(const std::string& target) override;
    void AllowWrittenFile(const std::string& path) override;

private:
    IMessageService& messages_;
    std::string programFolder_;
    Opener open_;
    std::vector<std::string> writtenFiles_;
};

// Starts what ProgramExecutable maps with `start` (a detached process without arguments
// by default); a refusal goes to `messages` as an "Error" box.
class QtProgramService : public IProgramService {
public:
    using Starter = std::function<bool(const std::string& executable)>;
    QtProgramService(IMessageService& messages, std::string programFolder, Starter start = nullptr);
    bool Start(const std::string& path) override;

private:
    IMessageService& messages_;
    std::string programFolder_;
    Starter start_;
};

// Help pages opened through the shell.
class HtmlHelpService : public IHelpService {
public:
    HtmlHelpService(IShellService& shell, std::string programFolder);
    void Contents() override;
    void Topic(int context) override;
    // An HTML page has no pop-up form: the pop-up shows the context's page.
    void Popup(int context) override;

private:
    IShellService& shell_;
    std::string programFolder_;
};

class QtClockService : public IClockService {
public:
    vcl::TDateTime NowLocal() override;
    vcl::TDateTime NowUtc() override;
};

class QtLocaleService : public ILocaleService {
public:
    char DecimalSeparator() override;
    std::string ShortDateFormat() override;
    std::string LongTimeFormat() override;
    std::string LanguageName() override;
};

class QtModalRunner : public IModalRunner {
public:
    int ShowModal(QDialog& form) override;
};

// The whole Qt set, for a program's start: owns every service and installs them while it
// lives.
class TQtServices {
public:
    TQtServices(const std::string& programFolder, const std::string& title);
    ~TQtServices();
    TQtServices(const TQtServices&) = delete;
    TQtServices& operator=(const TQtServices&) = delete;

private:
    QtMessageService messages_;
    QtDialogService dialogs_;
    QtPrinterService printers_;
    QtClipboardService clipboard_;
    QtShellService shell_;
    QtProgramService programs_;
    HtmlHelpService help_;
    QtClockService clock_;
    QtLocaleService locale_;
    QtModalRunner modal_;
    std::unique_ptr<TServicesScope> scope_;
};

}  // namespace ui
