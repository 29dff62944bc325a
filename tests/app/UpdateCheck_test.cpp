// The planner's update check and updater refresh against the loopback test server, on a copy
// of the region's databases: the query it sends, the one prompt each answer gives, and the
// refresh that replaces the updater only with a verified download.
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AboutForm.h"
#include "AppTestSupport.h"
#include "DataBases.h"
#include "HttpNetworkClient.h"
#include "MsgWnd.h"
#include "Orvale.h"
#include "ScriptedServices.h"
#include "TestHttpServer.h"
#include "UpdateProtocol.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TestHttpAnswer;

// Runs the update check and the updater refresh over real HTTP to a local test server, against a
// copied database folder. Tests serve scripted replies, call the main window's method and compare
// the prompts, the recorded requests or the file on disk. TUpdateFixture ties the parts together:
// it gives the main window its client and dialogs and stores the server's address in UpdateServer,
// where the check looks it up. Replies must be served before the call, and a new fixture for each
// case keeps request counts and stored settings apart.
const TVersionTable& Version41() {
    static const TVersionTable table{{"FileVersion", "4.1.0.123"}};
    return table;
}

// Returns 64 lower-case hex digits, the form the check reply carries ahead of the size.
std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a missing updater fails the comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TestHttpAnswer Body(std::string body, int status = 200) {
    TestHttpAnswer answer;
    answer.Status = status;
    answer.Body = std::move(body);
    return answer;
}

struct TUpdateFixture {
    // The main window makes the program folder the current one; the next test gets its own back.
    const QString workingFolder = QDir::currentPath();
    struct TRestoreFolder {
        QString path;
        ~TRestoreFolder() { QDir::setCurrent(path); }
    } restoreFolder{workingFolder};
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    testsupport::TestHttpServer server;
    // Declared before main, which keeps a plain pointer to it, so the client is destroyed after
    // the window.
    HttpNetworkClient client;
    TMainForm main;
    TAboutBox about{nullptr, &Version41()};
    TMessageWindow messages;

    TUpdateFixture() {
        main.FormCreate();
        main.NMHTTP1 = &client;
        main.AboutBox = &about;
        main.MessageWindow = &messages;
        Store("UpdateServer", server.Url("/"));
    }
    void Store(const char* field, const std::string& value) {
        module->Properties->First();
        module->Properties->Edit();
        module->Properties->FieldByName(field)->SetAsString(value);
        module->Properties->Post();
    }
};

// The mixed \n\r and \r\n pairs are part of the expected text, so evening them out would break the
// match.
const char kAdvice[] =
    "ORVALE 4 should be updated before you continue. That will be done automatically.\n\r\n\rOBS! Do not cancel the "
    "update process!\r\n\n\rIf for any reason the process fails you can run the updater again.\n\r\n\rDo you want to "
    "perform the update now?";

TEST(UpdateCheck, TheQueryCarriesTheVersionCodeAndTheNavdataDate) {
    // 2000-01-01 is the earliest date sent: an empty setting and 1999-05-05 both become it, while
    // a later date goes out unchanged.
    const std::pair<const char*, const char*> dates[] = {{"", "2000-01-01"}, {"1999-05-05", "2000-01-01"},
                                                         {"2024-03-01", "2024-03-01"}};
    for (const auto& [stored, sent] : dates) {
        SCOPED_TRACE(stored);
        TUpdateFixture f;
        f.Store("NavdataLastUpdate", stored);
        f.main.CheckforUpdate1Click();  // the 404 page holds no keyword: nothing shown
        ASSERT_EQ(f.server.Requests().size(), 1u);
        EXPECT_EQ(f.server.Requests()[0].Target,
                  std::string("/or84arupdates.php?version=040100123&navdate=") + sent);
    }
}

TEST(UpdateCheck, EachAnswerGivesItsOnePrompt) {
    // The code is split as 04, 01, 02 and 015 and shown without leading zeros, as 4.1.2.15.
    const std::string orvale = "ORVALE,040102015,https://s/o\n";
    const std::string navdata = "NAVDATA,2024-03-01,https://s/n\n";
    // The quotes keep the comma inside one field, so both names stay together in the list shown.
    const std::string file = "FILE,\"a.txt,b.pdf\",https://s/f/\n";
    struct Case {
        const char* what;
        std::string answer;
        const char* caption;  // nullptr: nothing shown
        std::string text;
    };
    // The files are named in the prompt when they come alone or with both other kinds; next to
    // just one of them the text leaves them out. "program and files" also puts the FILE line
    // first, so the order of the lines must not matter.
    const Case cases[] = {
        {"program, navdata and files", orvale + navdata + file, "Information",
         "A new version of ORVALE 4 is available. It is version 4.1.2.15\n\rA new NavDatabase is also available. "
         "It's dated  3/1/2024\n\rThe following files are also available:\n\ra.txt,b.pdf \n\n\r" +
             std::string(kAdvice)},
        {"program and navdata", orvale + navdata, "Information",
         "A new version of ORVALE 4 is available. It is version 4.1.2.15\n\rA new NavDatabase is also available. "
         "It's dated  3/1/2024\n\r\n\r" + std::string(kAdvice)},
        {"navdata and files", navdata + file, "Information",
         "A new NavDatabase is available. It's dated 3/1/2024\n\r               Run the updater to performe the "
         "update.\n\r\n\r               Do you want to perform the update now?"},
        {"program and files", file + orvale, "Information",
         "A new version of ORVALE 4 is available. It is version 4.1.2.15\n\rORVALE 4 should be updated before you "
         "continue. That will be done automatically.\n\r\n\rOBSERVE! Do not cancel the update process.\r\n\n\rIf for "
         "any reason the process fails you can run the updater again.\n\r\n\rDo you want to perform the update now?"},
        {"files only", file, "Orvale 4.1 for Windows",
         "The following files are available:\n\ra.txt,b.pdf \n\n\r               Run the updater to download them."},
        {"MSG alone", "MSG,\"Hello pilots\",https://s/news\n", nullptr, ""},
        {"no keyword", "Welcome to the update server\n", nullptr, ""},
    };
    for (const Case& c : cases) {
        for (const ui::MessageAnswer press : {ui::MessageAnswer::No, ui::MessageAnswer::Yes}) {
            // An "Information" box asks Yes or No and runs once for each answer. The other cases
            // have nothing to decide, so they run once, and RunUpdater must stay false.
            const bool question = c.caption && std::string(c.caption) == "Information";
            if (!question && press == ui::MessageAnswer::Yes) continue;
            SCOPED_TRACE(std::string(c.what) + (press == ui::MessageAnswer::Yes ? ", Yes" : ""));
            TUpdateFixture f;
            f.server.Serve("/or84arupdates.php", Body(c.answer));
            if (c.caption) f.services.Messages.Expect(c.caption, c.text, question ? press : ui::MessageAnswer::Ok);
            f.main.CheckforUpdate1Click();
            EXPECT_EQ(f.main.RunUpdater, press == ui::MessageAnswer::Yes);
        }
    }
}

TEST(UpdateCheck, AMessageShowsInTheMessageWindowWithTheLastLink) {
    TUpdateFixture f;
    // MESSAGE sets the text; the MSG line after it changes just the link.
    f.server.Serve("/or84arupdates.php",
                   Body("MESSAGE,\"New charts are out\",https://s/charts\nMSG,\"ignored\",https://s/later\n"));
    std::string shownText, shownLink;
    f.services.Modal.Expect("MessageWindow",
                            [&](QDialog&) {
                                shownText = f.messages.Label1->text().toStdString();
                                shownLink = f.messages.Label2->text().toStdString();
                            },
                            ui::mrCancel);
    f.main.CheckforUpdate1Click();
    EXPECT_EQ(shownText, "New charts are out");
    EXPECT_EQ(shownLink, "https://s/later");
    EXPECT_FALSE(f.main.RunUpdater);
}

TEST(UpdateCheck, ErrorPagesAndAMissingServerShowNothing) {
    for (int status : {404, 500}) {
        TUpdateFixture f;
        // The body is a valid program offer, so it is the status code that keeps the prompt away.
        f.server.Serve("/or84arupdates.php", Body("ORVALE,040102015,https://s/o\n", status));
        f.main.CheckforUpdate1Click();
        EXPECT_EQ(f.server.Requests().size(), 1u);
    }
    TUpdateFixture f;
    const std::string url = f.server.Url("/");
    f.Store("UpdateServer", "http://127.0.0.1:1/");  // nothing listens on port 1
    f.main.CheckforUpdate1Click();
    EXPECT_TRUE(f.server.Requests().empty());
    // A non-loopback http server is never asked: the built-in https address takes its place.
    EXPECT_EQ(f.main.UpdateServerAddress(), "http://127.0.0.1:1/");
    f.Store("UpdateServer", "http://updates.example.org/");
    EXPECT_EQ(f.main.UpdateServerAddress(), kBuiltInUpdateServer);
}

TEST(UpdaterRefresh, ReplacesTheUpdaterOnlyWithAVerifiedDownload) {
    const std::string updater = "#!/bin/sh\necho new updater\n";
    // The check reply has the form "available,hash:size"; the size here is 27, the length of the
    // script in bytes.
    const std::string good = "available," + Sha256(updater) + ":" + std::to_string(updater.size());
    TestHttpAnswer cutOff = Body(updater);
    // Announces 127 bytes but sends 27, so the transfer ends early.
    cutOff.AnnouncedLength = static_cast<std::int64_t>(updater.size()) + 100;
    struct Case {
        const char* what;
        std::string check;
        TestHttpAnswer download;
        bool replaced;
        bool message;  // "Unable to contact server for Updater upgrade!"
    };
    // A wrong hash or a cut-off body brings up the message, while a 404 on the download,
    // "unavailable" or a reply without hash and size passes silently. The old updater stays in all
    // five.
    const Case cases[] = {
        {"verified", good, Body(updater), true, false},
        {"unavailable", "unavailable", Body(updater), false, false},
        {"available without a check", "available", Body(updater), false, false},
        {"wrong hash", "available," + Sha256("other") + ":" + std::to_string(updater.size()), Body(updater), false,
         true},
        {"404", good, Body("not here", 404), false, false},
        {"cut-off body", good, cutOff, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TUpdateFixture f;
        const std::string target = f.folder.Folder() + "OR84UPDATE";
        {
            // The block closes the stream, so the old bytes are on disk before the refresh looks
            // at the file.
            std::ofstream(target, std::ios::binary) << "old updater";
        }
        // Mode 0750 differs from what a newly created file would normally get, so the check below
        // shows that the replacement takes over the old file's permissions.
        fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        f.Store("UpdaterVersion", "7");
        // The stored UpdaterVersion 7 goes into both requests; check=2 marks the one that asks for
        // the hash and size, and the same query without it fetches the file.
        f.server.Serve("/or84arupdater.php?version=7&check=2", Body(c.check));
        f.server.Serve("/or84arupdater.php?version=7", c.download);
        if (c.message) f.services.Messages.Expect("Orvale 4.1 for Windows", "Unable to contact server for Updater upgrade!");
        f.main.CheckUpdaterUpgrade();
        EXPECT_EQ(ReadFile(target), c.replaced ? updater : "old updater");
        EXPECT_EQ(fs::status(target).permissions(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        // Holds for the failed downloads too: no partial file is left beside the updater.
        EXPECT_FALSE(fs::exists(target + ".part"));
    }
}

}  // namespace
