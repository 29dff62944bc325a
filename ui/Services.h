// What a window asks of the world outside it: message boxes, file, folder, colour and
// printer dialogs, the clipboard, the desktop shell, program start, help, the clock, the
// locale, the program folder and the running of modal forms. Each is one small interface;
// QtServices.h implements them over Qt, and the tests install scripted fakes that answer in
// order, so a window's code never reaches Qt's static dialogs or the desktop directly.
//
// Text crossing these interfaces is Windows-1252 bytes in std::string, as everywhere
// inside the programs; file names too (a name without a Windows-1252 form is refused at the
// dialog). The registry (`Services()`) holds one instance of each service; whoever installs
// a set owns it and restores the previous one when done (see `TServicesScope`).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "SysUtils.h"

class QDialog;

namespace ui {

// ---- messages ----

enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// One message box: caption, text, buttons and the answer the Enter key gives.
struct MessageRequest {
    std::string Caption;
    std::string Text;
    MessageButtons Buttons = MessageButtons::Ok;
    MessageAnswer DefaultAnswer = MessageAnswer::Ok;
};

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // Shows the box modally and returns the answer; an Ok box returns Ok.
    virtual MessageAnswer Ask(const MessageRequest& request) = 0;
};

// ---- file, folder and colour dialogs ----

// An open or save dialog. `Filter` is the design's form, pairs of "description|patterns"
// joined by "|" ("Flight Plan Form|*.QR3"); `DefaultExt` (without the dot) is added to a
// typed name that has no extension; `FileMustExist` lets only existing files be chosen.
struct FileDialogRequest {
    std::string Title;
    std::string Filter;
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName;
    bool FileMustExist = false;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // The chosen file name, or nothing when the user cancelled.
    virtual std::optional<std::string> OpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(const FileDialogRequest& request) = 0;
    // The chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) = 0;
    // Colours are the settings' integers, 0x00BBGGRR. The chosen colour, or nothing.
    virtual std::optional<int> PickColor(int initialBgr) = 0;
};

// ---- printers ----

class IPrinterService {
public:
    virtual ~IPrinterService() = default;
    // The system's printers, in the order their indexes count.
    virtual std::vector<std::string> Printers() = 0;
    // Runs the printer set-up dialog starting at `index` (-1 the default printer): the index
    // chosen (-1 for the default printer), or nothing when cancelled.
    virtual std::optional<int> Setup(int index) = 0;
};

// ---- clipboard, shell, programs, help ----

class IClipboardService {
public:
    virtual ~IClipboardService() = default;
    virtual std::string Text() = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual bool HasText() = 0;
};

// Hands a web address or a document to the desktop. Only http and https addresses and files
// the program wrote this run or ships are opened; anything else is refused with a message
// (Error) and false, never handed to the desktop.
class IShellService {
public:
    virtual ~IShellService() = default;
    virtual bool Open(const std::string& target) = 0;
    // Lets `Open` open a file this run wrote (an exported document, say).
    virtual void AllowWrittenFile(const std::string& path) = 0;
};

// Starts one of the suite's programs by its design name ("Orvale4.exe", "OR84UPDATE.exe",
// "Quorvik.exe") given as an absolute path in the program folder: no arguments, no shell,
// nothing waited for. Anything else is refused with a message and false.
class IProgramService {
public:
    virtual ~IProgramService() = default;
    virtual bool Start(const std::string& path) = 0;
};

// Help pages: the contents, the topic of a help context, and a context's pop-up.
class IHelpService {
public:
    virtual ~IHelpService() = default;
    virtual void Contents() = 0;
    virtual void Topic(int context) = 0;
    virtual void Popup(int context) = 0;
};

// ---- clock and locale ----

class IClockService {
public:
    virtual ~IClockService() = default;
    virtual vcl::TDateTime NowLocal() = 0;
    virtual vcl::TDateTime NowUtc() = 0;
};

// The user's regional settings as the programs read them.
class ILocaleService {
public:
    virtual ~ILocaleService() = default;
    virtual char DecimalSeparator() = 0;
    // In the class library's pattern letters ("yyyy-MM-dd", "HH:mm:ss").
    virtual std::string ShortDateFormat() = 0;
    virtual std::string LongTimeFormat() = 0;
    // The English name of the user's language ("English", "Swedish").
    virtual std::string LanguageName() = 0;
};

// Copies the locale's separators and formats into `settings` (the date and time separators
// are taken from the formats; a thousands separator equal to the new decimal separator
// becomes the other of "." and ",").
void ApplyLocale(ILocaleService& locale, vcl::TFormatSettings& settings);

// ---- modal forms ----

// Result codes of a modal form, numbered as the class library numbers them.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class IModalRunner {
public:
    virtual ~IModalRunner() = default;
    // Shows `form` modally and returns its result.
    virtual int ShowModal(QDialog& form) = 0;
};

// ---- the registry ----

// One instance of each service. The pointers are not owned here.
struct TServices {
    IMessageService* Messages = nullptr;
    IDialogService* Dialogs = nullptr;
    IPrinterService* Printers = nullptr;
    IClipboardService* Clipboard = nullptr;
    IShellService* Shell = nullptr;
    IProgramService* Programs = nullptr;
    IHelpService* Help = nullptr;
    IClockService* Clock = nullptr;
    ILocaleService* Locale = nullptr;
    IModalRunner* Modal = nullptr;
    // The folder of the program's executable, with a trailing "/".
    std::string ProgramFolder;
    // The application's title: the caption of plain messages.
    std::string Title;
};

// The installed services. Using a service nobody installed raises vcl::Exception naming it.
TServices& Services();
IMessageService& Messages();
IDialogService& Dialogs();
IPrinterService& Printers();
IClipboardService& Clipboard();
IShellService& Shell();
IProgramService& Programs();
IHelpService& Help();
IClockService& Clock();
ILocaleService& Locale();
IModalRunner& Modal();

// The class library's ShowMessage: the text under the application's title, with OK.
void ShowMessage(const std::string& text);
// An Ok box with the given caption.
void ShowError(const std::string& caption, const std::string& text);

// Installs a set for its lifetime and puts back the previous set afterwards.
class TServicesScope {
public:
    explicit TServicesScope(const TServices& services);
    ~TServicesScope();
    TServicesScope(const TServicesScope&) = delete;
    TServicesScope& operator=(const TServicesScope&) = delete;

private:
    TServices previous_;
};

}  // namespace ui
