// The services: the guards in front of the desktop, the Qt message box, the locale and
// clock, and the scripted fakes that window tests rely on.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "QtServices.h"
#include "ScriptedServices.h"
#include "Services.h"

namespace {

using ui::MessageAnswer;
using ui::MessageButtons;

// A program folder with the documents the program ships, one file outside it and a link
// inside it that points outside.
class ProgramFolder : public testing::Test {
protected:
    // Creates empty files, since the guards are tested on paths and not on contents. The file
    // outside the folder is there so that a refusal cannot be explained by its absence.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath("program/help");
        folder = root.path().toStdString() + "/program/";
        for (const char* name : {"program/GettingStarted.pdf", "program/help/3000.html", "program/help/index.html",
                                 "program/notes.txt", "outside.kml", "program/Quorvik"}) {
            QFile file(root.path() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The first argument is the target, the second the link. The link lies in the help folder
        // under a fitting name, so a check of the path text alone would let it pass; it has to be
        // resolved first.
        QFile::link(root.path() + "/outside.kml", root.path() + "/program/help/4000.html");
    }

    std::string Path(const std::string& relative) const { return root.path().toStdString() + "/" + relative; }

    // Removes the whole tree when the test ends. The folder text below ends with a slash, so tests
    // append names to it directly.
    QTemporaryDir root;
    std::string folder;
};

TEST_F(ProgramFolder, ShellOpensWebAddressesAndTheProgramsOwnDocumentsOnly) {
    struct Target {
        std::string target;
        bool allowed;
    };
    // Addresses are judged by their scheme, in either case of letters, and need something after
    // it; paths must be absolute, exist, and still lie in the folder once links and .. are
    // resolved.
    const Target targets[] = {
        {"http://example.org/dovavevireruz.htm", true},
        {"HTTPS://example.org/news?id=4", true},
        {"http://", false},
        {"ftp://example.org/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"GettingStarted.pdf", false},  // relative: whose folder?
        {Path("program/GettingStarted.pdf"), true},
        {Path("program/help/3000.html"), true},
        {Path("program/help/index.html"), true},
        {Path("program/help/5000.html"), false},           // not there
        {Path("program/help/4000.html"), false},           // a link to a file outside
        {Path("program/notes.txt"), false},                // in the folder but not shipped
        {Path("program/Quorvik"), false},                  // a program, not a document
        {Path("program/help/../../outside.kml"), false},   // steps out
        {"/etc/passwd", false},
        {"/bin/sh", false},
    };
    for (const Target& t : targets) {
        // The refusal is the reason as text, and an empty one means allowed. The last argument
        // lists files written in this run; it is empty here, so outside.kml has no exception.
        EXPECT_EQ(ui::ShellRefusal(t.target, folder, {}).empty(), t.allowed) << t.target;
    }
    // A file the program wrote this run may be opened, under any of its names.
    EXPECT_TRUE(ui::ShellRefusal(Path("outside.kml"), folder, {Path("program/../outside.kml")}).empty());
}

TEST_F(ProgramFolder, ARefusedTargetIsReportedAndNeverReachesTheDesktop) {
    scripted::TScriptedServices services(folder);
    // The expected box is scripted before the call that shows it, since the fake answers at once
    // and reports a box it was not told about.
    services.Messages.Expect("Error", "Cannot open \"/etc/passwd\": only web addresses and the program's own documents are opened.");
    EXPECT_FALSE(ui::Shell().Open("/etc/passwd"));
    EXPECT_TRUE(ui::Shell().Open(Path("program/GettingStarted.pdf")));
    // The same path lies outside the program folder and would be refused without this call.
    ui::Shell().AllowWrittenFile(Path("outside.kml"));
    EXPECT_TRUE(ui::Shell().Open(Path("outside.kml")));
    EXPECT_TRUE(ui::Shell().Open("https://example.org/a b"));
    // Three of the four targets arrive; the refused one leaves no entry. Paths are handed on as
    // file addresses, and the blank in the web address is encoded as %20.
    ASSERT_EQ(services.Opened.size(), 3u);
    EXPECT_EQ(services.Opened[0], "file://" + Path("program/GettingStarted.pdf"));
    EXPECT_EQ(services.Opened[2], "https://example.org/a%20b");
}

TEST_F(ProgramFolder, ProgramStartMapsTheSuitesNamesInTheProgramFolderOnly) {
    struct Start {
        std::string path;
        std::string executable;  // empty: refused
    };
    // Names match without regard to case, but the result has the spelling and the missing
    // extension of the real file: or84update.EXE gives OR84UPDATE. A harmless ./ is resolved,
    // while arguments after the name make it an unknown name.
    const Start starts[] = {
        {folder + "OR84UPDATE.exe", folder + "OR84UPDATE"},
        {folder + "or84update.EXE", folder + "OR84UPDATE"},
        {folder + "Quorvik.exe", folder + "Quorvik"},
        {folder + "Orvale4.exe", folder + "Orvale4"},
        {folder + "./Quorvik.exe", folder + "Quorvik"},
        {"Quorvik.exe", ""},                         // relative
        {"/usr/bin/Quorvik.exe", ""},                // another folder
        {folder + "help/Quorvik.exe", ""},           // a sub-folder
        {folder + "../Quorvik.exe", ""},
        {folder + "Quorvik", ""},                    // not a design name
        {folder + "sh", ""},
        {folder + "Quorvik.exe --evil", ""},
    };
    for (const Start& s : starts) {
        std::string refusal;
        EXPECT_EQ(ui::ProgramExecutable(s.path, folder, refusal), s.executable) << s.path;
        // Exactly one of the two results is filled: an executable without a reason, or a reason
        // without an executable.
        EXPECT_EQ(refusal.empty(), !s.executable.empty()) << s.path;
    }
}

TEST_F(ProgramFolder, ProgramStartAndHelpGoThroughTheGuards) {
    scripted::TScriptedServices services(folder);
    EXPECT_TRUE(ui::Programs().Start(folder + "OR84UPDATE.exe"));
    services.Messages.Expect("Error", "Cannot start \"/bin/sh\": the program is not in the program folder.");
    EXPECT_FALSE(ui::Programs().Start("/bin/sh"));
    EXPECT_EQ(services.Started, std::vector<std::string>{folder + "OR84UPDATE"});

    // Help opens its pages through the scripted shell, so they pass the same guard and are
    // recorded in Opened.
    ui::HtmlHelpService help(services.Shell, folder);
    help.Topic(3000);
    help.Contents();
    help.Popup(3000);
    // The folder has no page 7030. The guard's message is shown and nothing is added, which leaves
    // three entries: the topic, the contents page, and the popup, which opens the same page as the
    // topic.
    services.Messages.Expect("Error", "Cannot open \"" + folder + "help/7030.html\": the file does not exist.");
    help.Topic(7030);
    const std::string page = "file://" + folder + "help/";
    EXPECT_EQ(services.Opened, (std::vector<std::string>{page + "3000.html", page + "index.html", page + "3000.html"}));
}

// ---- the Qt message box ----

// Presses the default button of the next message box once it is shown, recording it.
void PressDefaultOfNextBox(QString& title, QString& text, QString& pressed) {
    // Must be called before the box is shown, because showing it blocks. The timer then fires
    // inside the box's own event loop, when the box is the active modal widget. The strings are
    // captured by reference and have to live until that happens.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed assertion leaves only this lambda, not the test around it.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        pressed = box->defaultButton()->text();
        box->defaultButton()->click();
    });
}

TEST(QtMessageService, ShowsCaptionTextButtonsAndTheDefaultAnswer) {
    struct Box {
        MessageButtons buttons;
        MessageAnswer defaultAnswer;
    };
    const Box boxes[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},
        {MessageButtons::YesNo, MessageAnswer::No},
        {MessageButtons::YesNo, MessageAnswer::Yes},
        {MessageButtons::OkCancel, MessageAnswer::Cancel},
    };
    ui::QtMessageService messages;
    for (const Box& b : boxes) {
        QString title, text, pressed;
        PressDefaultOfNextBox(title, text, pressed);
        // The text goes in as Windows-1252 bytes, where F6 is ö and E5 is å, and has to reach the
        // box as Unicode. Since the default button is the one clicked, the answer must equal the
        // default given.
        const MessageAnswer answer = messages.Ask({"Oooops!", "Sm\xF6rg\xE5sbord?", b.buttons, b.defaultAnswer});
        EXPECT_EQ(answer, b.defaultAnswer);
        EXPECT_EQ(title, "Oooops!");
        EXPECT_EQ(text, QString::fromUtf8("Smörgåsbord?"));
    }
}

TEST(QtDialogService, OpenAndSaveDialogsTakeTitleFilterDefaultExtensionAndExistence) {
    struct Seen {
        QString title;
        QStringList filters;
        QString suffix;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
    };
    // Copies what the dialog shows and then rejects it, so the service returns no file name. It
    // has to be armed before each dialog, because a single-shot timer serves one only.
    const auto cancelNextDialog = [](Seen& seen) {
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->defaultSuffix(), dialog->fileMode(),
                    dialog->acceptMode()};
            dialog->reject();
        });
    };
    ui::QtDialogService dialogs;
    Seen open;
    cancelNextDialog(open);
    // The last value asks for a file that exists, which becomes the ExistingFile mode; the save
    // request below passes false and accepts a new name.
    EXPECT_EQ(dialogs.OpenFile({"Select Flight Plan Form", "Flight Plan Form|*.QR3", "QR3", "", "", true}), std::nullopt);
    EXPECT_EQ(open.title, "Select Flight Plan Form");
    EXPECT_EQ(open.filters, QStringList{"Flight Plan Form (*.QR3)"});
    EXPECT_EQ(open.suffix, "QR3");
    EXPECT_EQ(open.mode, QFileDialog::ExistingFile);
    EXPECT_EQ(open.accept, QFileDialog::AcceptOpen);

    Seen save;
    cancelNextDialog(save);
    EXPECT_EQ(dialogs.SaveFile({"Export", "KML|*.kml", "kml", "", "", false}), std::nullopt);
    EXPECT_EQ(save.mode, QFileDialog::AnyFile);
    // AcceptSave differs from the initial value in Seen, so this check cannot pass unless a dialog
    // was really inspected.
    EXPECT_EQ(save.accept, QFileDialog::AcceptSave);
}

TEST(QtPrinterService, WithoutAPrinterTheSetUpAsksNothing) {
    ui::QtPrinterService printers;
    if (!printers.Printers().empty()) GTEST_SKIP() << "this machine has a printer";
    // A dialog shown anyway is recorded and cancelled, so the test ends either way.
    bool asked = false;
    QTimer::singleShot(0, [&asked] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            asked = true;
            qobject_cast<QDialog*>(dialog)->reject();
        }
    });
    EXPECT_EQ(printers.Setup(-1), -1) << "the default printer, that is the PDF file printing asks for";
    EXPECT_FALSE(asked);
    // If no dialog ran an event loop, the timer is still waiting. It is run off here while the
    // captured variable exists; otherwise it would fire in a later test with a dangling reference.
    QApplication::processEvents();
}

// ---- locale, clock, colours, filters ----

TEST(Locale, FeedsTheFormatSettings) {
    scripted::TScriptedLocale locale;
    locale.Decimal = ',';
    locale.ShortDate = "yyyy-MM-dd";
    locale.LongTime = "HH.mm.ss";
    vcl::TFormatSettings settings;
    ui::ApplyLocale(locale, settings);
    EXPECT_EQ(settings.DecimalSeparator, ',');
    EXPECT_EQ(settings.ThousandSeparator, '.');
    // 1.5 has an exact binary form, so comparing for equality is sound. The parser takes the comma
    // from the settings passed in, not from the global ones.
    EXPECT_EQ(vcl::StrToFloat("1,5", settings), 1.5L);
    EXPECT_EQ(settings.ShortDateFormat, "yyyy-MM-dd");
    // The expected separators are the marks inside the two patterns set above: the hyphen of
    // yyyy-MM-dd, and below the point of HH.mm.ss.
    EXPECT_EQ(settings.DateSeparator, '-');
    EXPECT_EQ(settings.LongTimeFormat, "HH.mm.ss");
    EXPECT_EQ(settings.TimeSeparator, '.');
}

TEST(Locale, QtPatternsBecomeTheClassLibrarysAndTheLanguageHasAnEnglishName) {
    // Qt writes AP for the half of the day where the class library has AMPM. In the next case the
    // time zone mark t is dropped together with the blank before it.
    EXPECT_EQ(ui::ClassLibraryPattern("h:mm:ss AP"), "h:mm:ss AMPM");
    EXPECT_EQ(ui::ClassLibraryPattern("HH:mm:ss t"), "HH:mm:ss");
    EXPECT_EQ(ui::ClassLibraryPattern("M/d/yy"), "M/d/yy");
    ui::QtLocaleService locale;
    const QLocale::Language language = QLocale::system().language();
    // Qt's C locale has no real language name, so the service is expected to call it English; this
    // keeps the test valid on machines with no language set.
    const std::string expected = language == QLocale::C ? "English" : QLocale::languageToString(language).toStdString();
    EXPECT_EQ(locale.LanguageName(), expected);
}

TEST(Clock, UtcNowIsTheUnixClockInDaysSince1899) {
    ui::QtClockService clock;
    // 25569 days lie between 1899-12-30 and 1970-01-01.
    const double unixNow = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    // Both clocks are read one after the other, so up to three seconds of difference, written as a
    // fraction of a day, are allowed.
    EXPECT_NEAR(clock.NowUtc(), unixNow, 3.0 / 86400.0);
    // The offset comes in seconds: one hour east is 3600 / 86400, about 0.0417 days.
    const double offsetDays = QDateTime::currentDateTime().offsetFromUtc() / 86400.0;
    EXPECT_NEAR(clock.NowLocal() - clock.NowUtc(), offsetDays, 3.0 / 86400.0);
}

TEST(DialogHelpers, ColoursAndFilters) {
    EXPECT_EQ(ui::BgrToRgb(0x0000FF), 0xFF0000);  // the settings' red
    // The outer bytes change places and the middle one stays, so 0x123456 becomes 0x563412 and a
    // second swap restores the original.
    EXPECT_EQ(ui::RgbToBgr(0x123456), 0x563412);
    EXPECT_EQ(ui::QtFileFilter("Flight Plan Form|*.QR3"), "Flight Plan Form (*.QR3)");
    // Names and patterns alternate between the bars. Each pair becomes one Qt entry, the entries
    // are joined by two semicolons, and a semicolon within a pattern list turns into a blank.
    EXPECT_EQ(ui::QtFileFilter("Route|*.rte|All files|*.*"), "Route (*.rte);;All files (*.*)");
    EXPECT_EQ(ui::QtFileFilter("Forms|*.QR3;*.ATS"), "Forms (*.QR3 *.ATS)");
}

// ---- scripted sessions ----

// A small form of the kind later windows are: its handler asks, then tells.
class TAskingForm : public QDialog {
public:
    TAskingForm() {
        // The script identifies a form by this name. The class has no Q_OBJECT, so Qt's own class
        // information would say QDialog.
        setObjectName("TAskingForm");
        Code = new QLineEdit(this);
    }
    // Goes through up to three services in turn: the question, the file dialog, the message. Any
    // answer but Yes ends it at once, and a cancelled dialog returns no name and ends it silently.
    void SaveBtnClick() {
        if (ui::Messages().Ask({"Warning", "Save the route?", MessageButtons::YesNo, MessageAnswer::Yes}) != MessageAnswer::Yes)
            return;
        auto name = ui::Dialogs().SaveFile({"Save Route", "Route|*.rte", "rte", "", "", false});
        if (name) ui::ShowMessage("Saved " + *name);
    }
    QLineEdit* Code;
};

TEST(ScriptedServices, AnswerAScriptedSessionInOrder) {
    scripted::TScriptedServices services;
    services.Messages.Expect("Warning", "Save the route?", MessageAnswer::Yes);
    services.Dialogs.ExpectSave("Save Route", "/tmp/a.rte");
    // ShowMessage takes no caption, so the program's own title is the one to expect.
    services.Messages.Expect("Orvale 4.1 for Windows", "Saved /tmp/a.rte");
    TAskingForm form;
    form.SaveBtnClick();
    ASSERT_EQ(services.Dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(services.Dialogs.FileRequests[0].Filter, "Route|*.rte");

    // The callback plays the user on the form that is shown, and the last argument is the result
    // ShowModal returns. The cast holds because the expected form is a TAskingForm.
    services.Modal.Expect("TAskingForm", [](QDialog& shown) { static_cast<TAskingForm&>(shown).Code->setText("ESSA"); }, ui::mrOk);
    EXPECT_EQ(ui::Modal().ShowModal(form), ui::mrOk);
    EXPECT_EQ(form.Code->text(), "ESSA");
}

void ShowASurpriseBox() {
    scripted::TScriptedServices services;
    ui::ShowError("Oops!", "Surprise");
}

// The caption matches the script and the text does not, so this shows that both are compared.
void AnswerTheWrongBox() {
    scripted::TScriptedServices services;
    services.Messages.Expect("Warning", "Save the route?", MessageAnswer::Yes);
    ui::Messages().Ask({"Warning", "Delete the route?", MessageButtons::YesNo, MessageAnswer::No});
}

// No box is shown, so the failure can only arise when the services are destroyed at the end of
// this function. That is why the object lives here and not in the test.
void LeaveAnAnswerUnused() {
    scripted::TScriptedServices services;
    services.Messages.Expect("Complete!", "Repair done");
}

// Caption and text match; the fault is in the script, which answers Yes to an error box without
// such a button.
void ScriptAnAnswerTheBoxDoesNotOffer() {
    scripted::TScriptedServices services;
    services.Messages.Expect("Error", "Failed", MessageAnswer::Yes);
    ui::ShowError("Error", "Failed");
}

void ShowAnUnscriptedForm() {
    scripted::TScriptedServices services;
    TAskingForm form;
    ui::Modal().ShowModal(form);
}

TEST(ScriptedServices, FailTheTestOnASurpriseNamingCaptionAndText) {
    // The macro wants exactly one non-fatal failure containing the given text. Each helper
    // therefore may cause one report and no more, also when its services are destroyed.
    EXPECT_NONFATAL_FAILURE(ShowASurpriseBox(), "unexpected message box: caption \"Oops!\", text \"Surprise\"");
    EXPECT_NONFATAL_FAILURE(AnswerTheWrongBox(), "text \"Delete the route?\"; the script expected");
    EXPECT_NONFATAL_FAILURE(LeaveAnAnswerUnused(), "never shown: caption \"Complete!\", text \"Repair done\"");
    EXPECT_NONFATAL_FAILURE(ScriptAnAnswerTheBoxDoesNotOffer(), "has no Yes button");
    EXPECT_NONFATAL_FAILURE(ShowAnUnscriptedForm(), "unexpected modal form TAskingForm");
}

TEST(Services, UsingOneNobodyInstalledIsAClearError) {
    // Installs an empty set, so the lookup below finds no clipboard whatever other tests have
    // used.
    ui::TServicesScope none{ui::TServices{}};
    EXPECT_THROW(
        {
            try {
                ui::Clipboard();
            } catch (const vcl::Exception& e) {
                EXPECT_STREQ(e.what(), "No clipboard service is installed");
                // Passed on after its text is checked, because the macro around it still has to
                // see the exception to confirm its type.
                throw;
            }
        },
        vcl::Exception);
}

}  // namespace
