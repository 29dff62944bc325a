// Scripted fakes of the ui services for window tests: each answers the questions a test
// lists, in order, and records what it was asked. A question nobody scripted, a question
// other than the next one scripted, and a scripted answer left unused when the set is
// destroyed each fail the running test, naming the caption and text (or the dialog's
// title), so a window that pops up a surprise box cannot pass.
//
// The shell and program-start fakes are the real services with the desktop step replaced
// by a record, so the refusals of the real guards apply in tests as well. Header-only;
// for the test programs that link ui.
#pragma once

#include <QDialog>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QtServices.h"
#include "Services.h"

namespace scripted {

inline const char* AnswerName(ui::MessageAnswer answer) {
    switch (answer) {
        case ui::MessageAnswer::Ok: return "OK";
        case ui::MessageAnswer::Cancel: return "Cancel";
        case ui::MessageAnswer::Yes: return "Yes";
        case ui::MessageAnswer::No: return "No";
    }
    return "?";
}

inline bool Offers(ui::MessageButtons buttons, ui::MessageAnswer answer) {
    switch (buttons) {
        case ui::MessageButtons::Ok: return answer == ui::MessageAnswer::Ok;
        case ui::MessageButtons::YesNo: return answer == ui::MessageAnswer::Yes || answer == ui::MessageAnswer::No;
        case ui::MessageButtons::OkCancel: return answer == ui::MessageAnswer::Ok || answer == ui::MessageAnswer::Cancel;
    }
    return false;
}

// Message boxes: Expect() lists the next box and the button the user presses.
class TScriptedMessages : public ui::IMessageService {
public:
    void Expect(std::string caption, std::string text, ui::MessageAnswer answer = ui::MessageAnswer::Ok) {
        expected_.push_back({std::move(caption), std::move(text), answer});
    }

    ui::MessageAnswer Ask(const ui::MessageRequest& request) override {
        Calls.push_back(request);
        if (expected_.empty()) {
            ADD_FAILURE() << "unexpected message box: caption \"" << request.Caption << "\", text \"" << request.Text << "\"";
            return request.DefaultAnswer;
        }
        Expected next = expected_.front();
        expected_.pop_front();
        if (next.caption != request.Caption || next.text != request.Text) {
            ADD_FAILURE() << "message box: caption \"" << request.Caption << "\", text \"" << request.Text
                          << "\"; the script expected caption \"" << next.caption << "\", text \"" << next.text << "\"";
        }
        if (!Offers(request.Buttons, next.answer)) {
            ADD_FAILURE() << "message box \"" << request.Caption << "\", \"" << request.Text << "\" has no "
                          << AnswerName(next.answer) << " button";
            return request.DefaultAnswer;
        }
        return next.answer;
    }

    void CheckDone() {
        for (const Expected& left : expected_) {
            ADD_FAILURE() << "scripted message box never shown: caption \"" << left.caption << "\", text \"" << left.text << "\"";
        }
        expected_.clear();
    }

    std::vector<ui::MessageRequest> Calls;

private:
    struct Expected {
        std::string caption;
        std::string text;
        ui::MessageAnswer answer;
    };
    std::deque<Expected> expected_;
};

// File, folder and colour dialogs: each Expect lists the next dialog of its kind by title
// (an empty title accepts any) and the answer (nothing: the user cancelled).
class TScriptedDialogs : public ui::IDialogService {
public:
    enum class Kind { Open, Save, Folder, Color };

    void ExpectOpen(std::string title, std::optional<std::string> answer) { Push(Kind::Open, std::move(title), std::move(answer), {}); }
    void ExpectSave(std::string title, std::optional<std::string> answer) { Push(Kind::Save, std::move(title), std::move(answer), {}); }
    void ExpectFolder(std::string title, std::optional<std::string> answer) { Push(Kind::Folder, std::move(title), std::move(answer), {}); }
    void ExpectColor(std::optional<int> answer) { Push(Kind::Color, {}, {}, answer); }

    std::optional<std::string> OpenFile(const ui::FileDialogRequest& request) override {
        FileRequests.push_back(request);
        return Next(Kind::Open, request.Title).text;
    }
    std::optional<std::string> SaveFile(const ui::FileDialogRequest& request) override {
        FileRequests.push_back(request);
        return Next(Kind::Save, request.Title).text;
    }
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string&) override {
        return Next(Kind::Folder, title).text;
    }
    std::optional<int> PickColor(int initialBgr) override {
        ColorRequests.push_back(initialBgr);
        return Next(Kind::Color, {}).color;
    }

    void CheckDone() {
        for (const Expected& left : expected_) ADD_FAILURE() << "scripted " << Name(left.kind) << " dialog \"" << left.title << "\" never shown";
        expected_.clear();
    }

    std::vector<ui::FileDialogRequest> FileRequests;
    std::vector<int> ColorRequests;

private:
    struct Expected {
        Kind kind;
        std::string title;
        std::optional<std::string> text;
        std::optional<int> color;
    };
    static const char* Name(Kind kind) {
        switch (kind) {
            case Kind::Open: return "open";
            case Kind::Save: return "save";
            case Kind::Folder: return "folder";
            case Kind::Color: return "colour";
        }
        return "?";
    }
    void Push(Kind kind, std::string title, std::optional<std::string> text, std::optional<int> color) {
        expected_.push_back({kind, std::move(title), std::move(text), color});
    }
    Expected Next(Kind kind, const std::string& title) {
        if (expected_.empty() || expected_.front().kind != kind ||
            (!expected_.front().title.empty() && expected_.front().title != title)) {
            ADD_FAILURE() << "unexpected " << Name(kind) << " dialog \"" << title << "\"";
            return {kind, title, std::nullopt, std::nullopt};
        }
        Expected next = expected_.front();
        expected_.pop_front();
        return next;
    }
    std::deque<Expected> expected_;
};

// Printers: the list a test sets, and scripted answers of the set-up dialog.
class TScriptedPrinters : public ui::IPrinterService {
public:
    std::vector<std::string> List;
    std::vector<int> SetupCalls;

    void ExpectSetup(std::optional<int> answer) { expected_.push_back(answer); }
    std::vector<std::string> Printers() override { return List; }
    std::optional<int> Setup(int index) override {
        SetupCalls.push_back(index);
        if (expected_.empty()) {
            ADD_FAILURE() << "unexpected printer set-up dialog (printer index " << index << ")";
            return std::nullopt;
        }
        std::optional<int> answer = expected_.front();
        expected_.pop_front();
        return answer;
    }
    void CheckDone() {
        if (!expected_.empty()) ADD_FAILURE() << expected_.size() << " scripted printer set-up dialog(s) never shown";
        expected_.clear();
    }

private:
    std::deque<std::optional<int>> expected_;
};

class TScriptedClipboard : public ui::IClipboardService {
public:
    std::string Content;
    std::string Text() override { return Content; }
    void SetText(const std::string& text) override { Content = text; }
    bool HasText() override { return !Content.empty(); }
};

// Help requests, recorded as (kind, context); the contents are context 0.
class TScriptedHelp : public ui::IHelpService {
public:
    enum class Kind { Contents, Topic, Popup };
    struct Call {
        Kind kind;
        int context;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> Calls;
    void Contents() override { Calls.push_back({Kind::Contents, 0}); }
    void Topic(int context) override { Calls.push_back({Kind::Topic, context}); }
    void Popup(int context) override { Calls.push_back({Kind::Popup, context}); }
};

class TScriptedClock : public ui::IClockService {
public:
    vcl::TDateTime Local = 0;
    vcl::TDateTime Utc = 0;
    vcl::TDateTime NowLocal() override { return Local; }
    vcl::TDateTime NowUtc() override { return Utc; }
};

class TScriptedLocale : public ui::ILocaleService {
public:
    char Decimal = '.';
    std::string ShortDate = "M/d/yyyy";
    std::string LongTime = "h:mm:ss AMPM";
    std::string Language = "English";
    char DecimalSeparator() override { return Decimal; }
    std::string ShortDateFormat() override { return ShortDate; }
    std::string LongTimeFormat() override { return LongTime; }
    std::string LanguageName() override { return Language; }
};

// Modal forms: Expect lists the next form by object name (or class name when the form has
// none), a step run on the shown form (fill its controls, click its buttons) and the
// result ShowModal returns.
class TScriptedModal : public ui::IModalRunner {
public:
    using Step = std::function<void(QDialog&)>;
    void Expect(std::string formName, Step step, int result) {
        expected_.push_back({std::move(formName), std::move(step), result});
    }
    int ShowModal(QDialog& form) override {
        const std::string name = NameOf(form);
        Shown.push_back(name);
        if (expected_.empty() || expected_.front().name != name) {
            ADD_FAILURE() << "unexpected modal form " << name;
            return ui::mrCancel;
        }
        Expected next = std::move(expected_.front());
        expected_.pop_front();
        if (next.step) next.step(form);
        return next.result;
    }
    void CheckDone() {
        for (const Expected& left : expected_) ADD_FAILURE() << "scripted modal form " << left.name << " never shown";
        expected_.clear();
    }
    std::vector<std::string> Shown;

private:
    static std::string NameOf(const QDialog& form) {
        return form.objectName().isEmpty() ? form.metaObject()->className() : form.objectName().toStdString();
    }
    struct Expected {
        std::string name;
        Step step;
        int result;
    };
    std::deque<Expected> expected_;
};

// The whole scripted set, installed while it lives. `programFolder` (with a trailing "/")
// is where the shell and program guards look for the program's own files.
class TScriptedServices {
public:
    explicit TScriptedServices(std::string programFolder = "/nonexistent-program-folder/",
                               std::string title = "Orvale 4.1 for Windows")
        : Shell(Messages, programFolder, [this](const QUrl& url) {
              Opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
              return true;
          }),
          Programs(Messages, programFolder, [this](const std::string& executable) {
              Started.push_back(executable);
              return true;
          }) {
        ui::TServices services;
        services.Messages = &Messages;
        services.Dialogs = &Dialogs;
        services.Printers = &Printers;
        services.Clipboard = &Clipboard;
        services.Shell = &Shell;
        services.Programs = &Programs;
        services.Help = &Help;
        services.Clock = &Clock;
        services.Locale = &Locale;
        services.Modal = &Modal;
        services.ProgramFolder = std::move(programFolder);
        services.Title = std::move(title);
        scope_.emplace(services);
    }

    ~TScriptedServices() {
        Messages.CheckDone();
        Dialogs.CheckDone();
        Printers.CheckDone();
        Modal.CheckDone();
    }

    TScriptedMessages Messages;
    TScriptedDialogs Dialogs;
    TScriptedPrinters Printers;
    TScriptedClipboard Clipboard;
    TScriptedHelp Help;
    TScriptedClock Clock;
    TScriptedLocale Locale;
    TScriptedModal Modal;
    // What reached the desktop: opened addresses (as URLs) and started executables.
    std::vector<std::string> Opened;
    std::vector<std::string> Started;
    ui::QtShellService Shell;
    ui::QtProgramService Programs;

private:
    std::optional<ui::TServicesScope> scope_;
};

}  // namespace scripted
