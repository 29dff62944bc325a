// The updater's runs against the loopback test server on a private program folder: what it
// asks, what it writes, what it stores in Properties and whether it starts the planner. Every
// download is verified before it replaces anything, and a failed navigation exchange leaves
// the installed data, the user's own points and their date as they were.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "HttpNetworkClient.h"
#include "MsgWnd.h"
#include "ScriptedServices.h"
#include "SysUtils.h"
#include "TestHttpServer.h"
#include "Unit1.h"
#include "UpdaterTestSupport.h"

namespace {

using namespace updatertest;
using testsupport::TestHttpAnswer;

// The scripted services are given this title and each expected message is registered under it, so
// one constant serves both sides.
const char kTitle[] = "ORVALE 4 PRO Updater";

const TVersionTable& UpdaterVersion() {
    static const TVersionTable table{{"FileVersion", "4.1.0.7"}};
    return table;
}

TestHttpAnswer Body(std::string body, int status = 200) {
    TestHttpAnswer answer;
    answer.Status = status;
    answer.Body = std::move(body);
    return answer;
}

// A row to insert into Nav2000. The Type is left out because AddPoints takes one for the whole
// batch: empty for own points, "APT" or "VOR" for the server's.
struct TOwnPoint {
    std::string Code, Country, Name;
};

// The folder, the scripted services, the server and the window; the settings row is given
// its planner version and navigation date before the window opens the databases.
struct TUpdaterRun {
    // The member order matters: services is initialised from the folder, and destruction runs
    // backwards, so a window still open is gone before the client, the server and the folder are.
    TProgramFolder folder;
    scripted::TScriptedServices services{folder.Folder(), kTitle};
    testsupport::TestHttpServer server;
    HttpNetworkClient client;
    std::unique_ptr<TForm1> form;
    TMessageWindow messageWindow{nullptr, false};

    explicit TUpdaterRun(const std::string& extendedVersion = "040100123", const std::string& navDate = "2024-01-01",
                         const std::vector<TOwnPoint>& own = {}) {
        {
            // The inner block closes the user database before any window opens the same file; the
            // key is read from this run's copy of the key file.
            const TDatabaseKey key = ReadDatabaseKey(folder.File("orvale.key"));
            TOpenDatabase user(folder.File("orvale.adb"), &key);
            TACRTable& properties = user.Table("Properties");
            properties.First();
            properties.Edit();
            properties.FieldByName("ExtendedVersion")->SetAsString(extendedVersion);
            properties.FieldByName("NavdataLastUpdate")->SetAsString(navDate);
            // A value that neither language used in the tests would produce, so a run that writes
            // the locale can be told from one that leaves it alone.
            properties.FieldByName("Locale")->SetAsString("Klingon");
            properties.Post();
        }
        // Own points go in with an empty Type, which tells them apart in Points() from the
        // server's rows. Without any, navdata.adb stays the plain copy.
        if (!own.empty()) AddPoints(folder.File("navdata.adb"), own, "");
    }
    // Static and given a path, so ServerNavdata can fill a file that is not the installed
    // database. The database closes on return, which leaves the file ready to be read as bytes.
    static void AddPoints(const std::string& path, const std::vector<TOwnPoint>& points, const std::string& type) {
        TOpenDatabase nav(path, nullptr);
        TACRTable& table = nav.Table("Nav2000");
        for (const TOwnPoint& point : points) {
            table.Insert();
            table.FieldByName("Code")->SetAsString(point.Code);
            table.FieldByName("Country")->SetAsString(point.Country);
            table.FieldByName("Name")->SetAsString(point.Name);
            table.FieldByName("Type")->SetAsString(type);
            table.Post();
        }
    }
    // Calls the window's creation and showing steps by hand. Tests call it themselves when they
    // need to look at the window or hook into it before Run.
    void Open() {
        form = std::make_unique<TForm1>(folder.Folder(), client, server.Url("/"), &UpdaterVersion());
        form->MessageWindow = &messageWindow;
        form->FormCreate();
        form->FormShow();
    }
    void Run(const std::string& answer) {
        // Registered under the bare path, although the request carries version and navdate as its
        // query.
        server.Serve("/or84arupdates.php", Body(answer));
        // Keeps a window the test has already opened, along with any handlers set on it.
        if (!form) Open();
        form->Button1Click();
        form.reset();  // the window closes and lets go of the databases
    }
    // Request targets in order of arrival, query string included; the update query comes before
    // any download.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : server.Requests()) targets.push_back(request.Target);
        return targets;
    }
    // Opens the user database afresh and reads the file, not the window's state. Call it after
    // Run, when the window has let go of the databases.
    std::string Setting(const char* field) {
        const TDatabaseKey key = ReadDatabaseKey(folder.File("orvale.key"));
        TOpenDatabase user(folder.File("orvale.adb"), &key);
        TACRTable& properties = user.Table("Properties");
        properties.First();
        return properties.FieldByName(field)->AsString();
    }
    // "Code/Country:Name:Type" of the navigation points with these codes, in key order.
    std::vector<std::string> Points(const std::vector<std::string>& codes) {
        TOpenDatabase nav(folder.File("navdata.adb"), nullptr);
        // The "Code" index sets the order, so expected lists are written sorted by code: HOME,
        // MYFLD, NEWPT. The index has to exist in the file being read.
        TACRTable& table = nav.Table("Nav2000", "Code");
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            const std::string code = table.FieldByName("Code")->AsString();
            // Codes that are not found add nothing, and two rows of one code add two entries, so
            // comparing whole lists catches both lost and doubled points.
            if (std::find(codes.begin(), codes.end(), code) != codes.end())
                rows.push_back(code + "/" + table.FieldByName("Country")->AsString() + ":" +
                               table.FieldByName("Name")->AsString() + ":" + table.FieldByName("Type")->AsString());
        }
        return rows;
    }
    // Compares the whole list: true only when the planner was started exactly once and nothing
    // else was.
    bool PlannerStarted() const {
        return services.Started == std::vector<std::string>{folder.Folder() + "Orvale4"};
    }
};

// Each case gets a fresh folder, server and window. The answer alone decides the outcome, except
// in the first case, where the stored planner version "0" ends the run before the server is asked.
TEST(Updater, OpeningStoresItsVersionAndTheRunEndsAsTheAnswerSays) {
    struct Case {
        const char* what;
        std::string extendedVersion;
        std::string answer;
        const char* message;  // plain message shown, or nullptr
        bool messageWindow;
        std::vector<std::string> targets;
        bool started;
    };
    // Both values come from the settings row the run prepared: ExtendedVersion and
    // NavdataLastUpdate, at their default arguments.
    const std::string query = "/or84arupdates.php?version=040100123&navdate=2024-01-01";
    const Case cases[] = {
        {"first run", "0", "MSG,never asked", "You have to run ORVALE 4 PRO once \n\rbefore you use the updater!",
         false, {}, false},
        {"MSG alone", "040100123", "MSG,\"Fly safe\",https://s/msg", "Fly safe", false, {query}, true},
        {"MESSAGE with NAVDATA", "040100123", "MESSAGE,\"News\",https://s/news\nNAVDATA,2024-06-01,https://s/n",
         nullptr, true, {query}, false},
        {"MESSAGE then MSG: the flag wins with the later text", "040100123",
         "MESSAGE,\"First\",https://s/a\nMSG,\"Second\",https://s/b", "Second", false, {query}, true},
        {"no keyword", "040100123", "Welcome", nullptr, false, {query}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TUpdaterRun run(c.extendedVersion);
        if (c.message) run.services.Messages.Expect(kTitle, c.message);
        std::string shown;
        // The handler reads the label while the window is up, and mrCancel then closes it. In this
        // case the expected targets hold the query alone, so the NAVDATA line after the message
        // leads to no download.
        if (c.messageWindow)
            run.services.Modal.Expect("MessageWindow",
                                      [&](QDialog&) { shown = run.messageWindow.Label1->text().toStdString(); },
                                      ui::mrCancel);
        run.Run(c.answer);
        EXPECT_EQ(run.Targets(), c.targets);
        EXPECT_EQ(run.PlannerStarted(), c.started);
        if (c.messageWindow) {
            EXPECT_EQ(shown, "News");
        }
        // Holds for the first-run case too, where no request is sent: the version is stored
        // without any answer from the server.
        EXPECT_EQ(run.Setting("UpdaterVersion"), "040100007");
        EXPECT_EQ(run.Setting("NavdataLastUpdate"), "2024-01-01");
    }
}

TEST(Updater, AnUnreachableServerStartsThePlannerAgain) {
    TUpdaterRun run;
    // Built here instead of through Open, which would use the test server's address. Declared
    // after the run, so it is destroyed before the client and folder it uses.
    TForm1 form(run.folder.Folder(), run.client, "http://127.0.0.1:1/", &UpdaterVersion());  // nothing listens
    form.FormCreate();
    form.Button1Click();
    // Checks the window's own flag and, next, the start recorded by the scripted services.
    EXPECT_TRUE(form.PlannerStarted());
    EXPECT_TRUE(run.PlannerStarted());
}

// Each case plants an installed planner, serves some paths and compares what was fetched and what
// lies in the folder afterwards. A path left out of `served` is a download that cannot succeed.
TEST(Updater, DownloadsReplaceFilesOnlyWhenVerified) {
    const std::string program = "#!/bin/sh\necho planner 4.1.2.15\n";
    const std::string one = "first file", two = "second file", three = "third file";
    struct Case {
        const char* what;
        std::string answer;  // "<base>" stands for the server's address
        std::map<std::string, TestHttpAnswer> served;
        const char* message;
        std::vector<std::string> fetched;  // request paths after the query
        std::map<std::string, std::string> files;  // name -> contents afterwards ("" absent)
        bool started;
    };
    // Names and checks are two quoted lists in the same order, the quotes keeping their commas
    // inside one field. With the base address filled in, one.txt is fetched from /files/one.txt.
    const std::string files3 = "FILE,\"one.txt,two.txt,three.txt\",<base>files/,\"" + CheckOf(one) + "," +
                               CheckOf(two) + "," + CheckOf(three) + "\"";
    // Downloads stop at the first failure: with two.txt missing, one.txt stays in place and
    // three.txt is never requested though it is served. A program without a check is not requested
    // at all. In the last case the check announces 11 bytes and "first file" has 10.
    const Case cases[] = {
        {"a verified program and three files", "ORVALE,040102015,<base>prog," + CheckOf(program) + "\n" + files3,
         {{"/prog", Body(program)}, {"/files/one.txt", Body(one)}, {"/files/two.txt", Body(two)},
          {"/files/three.txt", Body(three)}},
         nullptr, {"/prog", "/files/one.txt", "/files/two.txt", "/files/three.txt"},
         {{"Orvale4", program}, {"one.txt", one}, {"two.txt", two}, {"three.txt", three}}, true},
        {"the second of three files is missing", files3,
         {{"/files/one.txt", Body(one)}, {"/files/three.txt", Body(three)}}, "Operation Failed!",
         {"/files/one.txt", "/files/two.txt"}, {{"one.txt", one}, {"two.txt", ""}, {"three.txt", ""}}, false},
        {"a program with the wrong hash", "ORVALE,040102015,<base>prog," + CheckOf("something else"),
         {{"/prog", Body(program)}}, "Operation Failed!", {"/prog"}, {{"Orvale4", "installed planner"}}, false},
        {"a program without a check", "ORVALE,040102015,<base>prog", {{"/prog", Body(program)}}, "Operation Failed!",
         {}, {{"Orvale4", "installed planner"}}, false},
        {"a file of another size", "FILE,\"one.txt\",<base>files/,\"" + CheckOf(one + "!") + "\"",
         {{"/files/one.txt", Body(one)}}, "Operation Failed!", {"/files/one.txt"}, {{"one.txt", ""}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TUpdaterRun run;
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before the mode is set and the run begins.
        std::ofstream(run.folder.File("Orvale4"), std::ios::binary) << "installed planner";
        std::filesystem::permissions(run.folder.File("Orvale4"), std::filesystem::perms::owner_all);
        for (const auto& [path, answer] : c.served) run.server.Serve(path, answer);
        if (c.message) run.services.Messages.Expect(kTitle, c.message);
        std::string answer = c.answer;
        // Replaces each placeholder, six characters long; the first case has two. The server
        // address does not contain the placeholder, so the loop ends.
        for (std::size_t at; (at = answer.find("<base>")) != std::string::npos;) answer.replace(at, 6, run.server.Url("/"));
        run.Run(answer);
        std::vector<std::string> fetched = run.Targets();
        // Drops the update query, so that only downloads are compared with c.fetched. The list
        // must not be empty here.
        fetched.erase(fetched.begin());
        EXPECT_EQ(fetched, c.fetched);
        for (const auto& [name, contents] : c.files) {
            SCOPED_TRACE(name);
            // An empty string means the file must not exist, so this table cannot describe a file
            // that exists but is empty.
            EXPECT_EQ(std::filesystem::exists(run.folder.File(name)), !contents.empty());
            if (!contents.empty()) {
                EXPECT_EQ(ReadFile(run.folder.File(name)), contents);
            }
        }
        // The planner keeps its mode through a replacement.
        EXPECT_EQ(std::filesystem::status(run.folder.File("Orvale4")).permissions(), std::filesystem::perms::owner_all);
        EXPECT_EQ(run.PlannerStarted(), c.started);
        // After success and failure alike, no partly downloaded file may remain under a ".part"
        // name.
        for (const std::string& name : run.folder.Files()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}

// One refused name fails the whole FILE line, even when an acceptable name stands before it.
TEST(Updater, FileNamesOutsideTheProgramFolderOrOfItsOwnFilesFailTheRunBeforeAnyDownload) {
    for (const char* name : {"../x", "/x", "orvale.adb", "orvale.key", "_navdata.adb", "OR84UPDATE"}) {
        SCOPED_TRACE(name);
        TUpdaterRun run;
        // Sorted names only, not contents: opening the window still writes the updater's version
        // into orvale.adb.
        const std::vector<std::string> filesBefore = run.folder.Files();
        run.server.Serve("/files/ok.txt", Body("ok"));
        // ok.txt comes first and is served, so an updater that checked names one at a time while
        // downloading would fetch it and be caught by the request count.
        const std::string quoted = std::string("\"ok.txt,") + name + "\"";
        // The reason is taken from ExtraFileRefusal itself, so the test pins the sentence around
        // it and not the wording of each reason.
        run.services.Messages.Expect(kTitle, std::string("The update offers the file \"") + name +
                                                 "\", which the updater does not write: " +
                                                 ExtraFileRefusal(name) + ".");
        // Both names get a well-formed check, which leaves the name as the cause of the refusal.
        run.Run("FILE," + quoted + "," + run.server.Url("/files/") + ",\"" + CheckOf("ok") + "," + CheckOf("x") + "\"");
        EXPECT_EQ(run.Targets().size(), 1u) << "nothing fetched after the query";
        EXPECT_EQ(run.folder.Files(), filesBefore);
        EXPECT_FALSE(run.PlannerStarted());
    }
}

}  // namespace

namespace {

// The navigation database the server offers: the region's data with one point of the same
// code and country as an own point, and one new point. `withoutCodeIndex` leaves out the
// primary index the own points are restored through.
std::string ServerNavdata(const TProgramFolder& folder, bool withoutCodeIndex = false) {
    // Built inside the run's folder under a temporary name and removed again before returning, so
    // it does not show up in later looks at the folder. The copy fails if the name already exists.
    const std::string path = folder.File("server-navdata.tmp");
    std::filesystem::copy_file(RegionDir() + "/navdata.adb", path);
    // HOME/SE collides with an own point and NEWPT exists only here; both carry a Type, unlike the
    // own points.
    TUpdaterRun::AddPoints(path, {{"HOME", "SE", "Server home"}}, "APT");
    TUpdaterRun::AddPoints(path, {{"NEWPT", "SE", "New point"}}, "VOR");
    if (withoutCodeIndex) {
        TOpenDatabase nav(path, nullptr);
        // Made by hand because Table() would open it; here the index is deleted through an
        // unopened table marked exclusive. Declared after `nav`, it is destroyed before the
        // database closes.
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(nav.Database().GetDatabaseName());
        table->SetTableName("Nav2000");
        table->Exclusive = true;
        table->DeleteIndex("Code");
    }
    // Each database opened above is closed by now, so the bytes contain the added points and the
    // deleted index.
    const std::string bytes = ReadFile(path);
    std::filesystem::remove(path);
    return bytes;
}

// MYFLD has no counterpart in the server's data while HOME has one, so a run shows both a plain
// carry-over and a replacement.
const std::vector<TOwnPoint> kOwnPoints = {{"MYFLD", "SE", "My field"}, {"HOME", "SE", "Home strip"}};
const std::vector<std::string> kCodes = {"MYFLD", "HOME", "NEWPT"};

}  // namespace

TEST(Updater, ShowingTheWindowOpensTheNavigationTablesAndMakesTheCopyOfTheOwnPoints) {
    TUpdaterRun run("040100123", "2024-01-01", {{"MYFLD", "SE", "My field"}});
    {
        const TDatabaseKey key = ReadDatabaseKey(run.folder.File("orvale.key"));
        TOpenDatabase user(run.folder.File("orvale.adb"), &key);
        // Guards the test's premise: if the table were already there, the checks below would not
        // show that opening the window makes it.
        ASSERT_FALSE(user.Database().TableExists("MyNav2000")) << "the region's user database comes without it";
    }
    run.Open();
    EXPECT_TRUE(run.form->Nav->Active());
    EXPECT_TRUE(run.form->MyNav->Active());
    ASSERT_TRUE(run.form->VODQuery1->Active());
    EXPECT_EQ(run.form->VODQuery1->FieldByName("Code")->AsString(), "MYFLD");
    // Showing the window makes the copy's structure but puts no rows in it, even though VODQuery1
    // already finds an own point.
    EXPECT_EQ(run.form->MyNav->RecordCount(), 0);
    EXPECT_NE(run.form->MyNav->FindField("Code"), nullptr);
    EXPECT_EQ(run.form->windowTitle().toStdString(), "ORVALE 4 PRO Updater - Version 4.1.0.7");
    // Shown again (the copy exists now), the window opens the same way.
    run.form->FormShow();
    EXPECT_TRUE(run.form->MyNav->Active());
}

TEST(NavdataExchange, NewerDataCarryTheOwnPointsOverAndStoreTheirDate) {
    for (const char* language : {"English", "Swedish"}) {
        SCOPED_TRACE(language);
        TUpdaterRun run("040100123", "2024-01-01", kOwnPoints);
        run.services.Locale.Language = language;
        const std::string offered = ServerNavdata(run.folder);
        // The answer announces the address without "&file=1"; the updater appends it, so the
        // server must offer the longer target.
        run.server.Serve("/nav.php?id=3&file=1", Body(offered));
        // Opened before Run so that the handler on NewNavDatabase can be wrapped; Run then goes on
        // with this same window.
        run.Open();
        int repairProgress = 0;
        auto reportRepair = run.form->NewNavDatabase->OnTableProgress;
        // Counts the calls and passes them on to the window's own handler, so its behaviour stays
        // the same. The counter is captured by reference and outlives the window, which Run
        // closes.
        run.form->NewNavDatabase->OnTableProgress = [&](vcl::TComponent* sender, double progress,
                                                        TACRTableOperation operation, bool& abort) {
            ++repairProgress;
            reportRepair(sender, progress, operation, abort);
        };
        run.Run("NAVDATA,2024-06-01," + run.server.Url("/nav.php?id=3") + "," + CheckOf(offered));
        EXPECT_EQ(run.Targets().back(), "/nav.php?id=3&file=1");
        // The own point replaces the server's point of the same code and country.
        EXPECT_EQ(run.Points(kCodes),
                  (std::vector<std::string>{"HOME/SE:Home strip:", "MYFLD/SE:My field:", "NEWPT/SE:New point:VOR"}));
        EXPECT_EQ(run.Setting("NavdataLastUpdate"), "2024-06-01");
        // The prepared "Klingon" gives way to the language the scripted locale reports.
        EXPECT_EQ(run.Setting("Locale"), language);
        // Compares two conditions, so it demands at least one progress call under English and none
        // under Swedish.
        EXPECT_EQ(repairProgress > 0, std::string(language) != "Swedish") << "the repair runs under other languages";
        EXPECT_FALSE(std::filesystem::exists(run.folder.File("_navdata.adb")));
        EXPECT_FALSE(std::filesystem::exists(run.folder.File("NewNavdata.adb")));
        EXPECT_TRUE(run.PlannerStarted());
    }
}

// The announced date equals the stored one. Nothing is served at the download address, so an
// attempt would show as a second request.
TEST(NavdataExchange, DataOfTheInstalledDateAreNotFetched) {
    TUpdaterRun run("040100123", "2024-06-01", kOwnPoints);
    run.Run("NAVDATA,2024-06-01," + run.server.Url("/nav.php?id=3") + "," + CheckOf("x"));
    EXPECT_EQ(run.Targets().size(), 1u);
    EXPECT_TRUE(run.PlannerStarted());
}

// The three kinds fail at successive stages: during the transfer, when the file is opened as a
// database, and after it has taken the installed one's place. Each must end in the same state as
// before the run.
TEST(NavdataExchange, AFailedExchangeKeepsTheDataTheOwnPointsAndTheirDate) {
    struct Case {
        const char* what;
        int kind;  // 0 broken off, 1 no database, 2 fails after the swap
        const char* message;
    };
    const Case cases[] = {
        {"a broken-off download", 0, "\n\rUnable to contact server!"},
        {"a file that is no navigation database", 1,
         "The downloaded navigation data are no navigation database; the installed data are kept."},
        // The new file lacks the index the own points are restored through.
        {"a failure after the swap", 2,
         "The navigation data could not be exchanged; the installed data are kept.\nCannot find index Code - Native "
         "error: 10325"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TUpdaterRun run("040100123", "2024-01-01", kOwnPoints);
        // Taken after the run has added the own points, so the byte comparison below covers them
        // as well.
        const std::string installed = ReadFile(run.folder.File("navdata.adb"));
        std::string offered = c.kind == 2 ? ServerNavdata(run.folder, true) : ServerNavdata(run.folder);
        TestHttpAnswer answer = Body(offered);
        // Announces 1000 bytes more than are sent, so the transfer ends early although the check
        // describes the offered file correctly.
        if (c.kind == 0) answer.AnnouncedLength = static_cast<std::int64_t>(offered.size()) + 1000;
        if (c.kind == 1) {
            // The check is computed from these bytes further down, so the download passes it and
            // fails only as a database.
            offered = std::string(8192, 'N');
            answer = Body(offered);
        }
        run.server.Serve("/nav.php?id=3&file=1", answer);
        run.services.Messages.Expect(kTitle, c.message);
        run.Run("NAVDATA,2024-06-01," + run.server.Url("/nav.php?id=3") + "," + CheckOf(offered));
        EXPECT_EQ(ReadFile(run.folder.File("navdata.adb")), installed);
        // NEWPT is absent, so no row of the offered data has come through, and both own points are
        // still there.
        EXPECT_EQ(run.Points(kCodes), (std::vector<std::string>{"HOME/SE:Home strip:", "MYFLD/SE:My field:"}));
        // The old date has to stay, since a run skips navigation data whose date equals the stored
        // one; with the new date, the next run would not fetch them again.
        EXPECT_EQ(run.Setting("NavdataLastUpdate"), "2024-01-01");
        EXPECT_EQ(run.Setting("Locale"), "Klingon");
        // The set-aside old database, the downloaded one and its partial file must all be gone.
        for (const char* leftover : {"_navdata.adb", "NewNavdata.adb", "NewNavdata.adb.part"})
            EXPECT_FALSE(std::filesystem::exists(run.folder.File(leftover))) << leftover;
        EXPECT_FALSE(run.PlannerStarted());
    }
}

TEST(NavdataExchange, ALeftoverOldDatabaseIsPutBackBeforeARun) {
    TUpdaterRun run("040100123", "2024-01-01", kOwnPoints);
    // Read before the rename, while navdata.adb still holds the old data with the own points.
    const std::string old = ReadFile(run.folder.File("navdata.adb"));
    std::filesystem::rename(run.folder.File("navdata.adb"), run.folder.File("_navdata.adb"));
    // Sets up the state of an exchange cut short after the swap: old data under "_navdata.adb",
    // new data under the normal name. ServerNavdata copies from the region folder, so it works
    // although the installed file has just been moved.
    std::ofstream(run.folder.File("navdata.adb"), std::ios::binary) << ServerNavdata(run.folder);
    // Opening the window is enough to put the old file back; no update query is needed.
    run.Open();
    // Closes the window first, so the file is compared after the databases have been released.
    run.form.reset();
    EXPECT_EQ(ReadFile(run.folder.File("navdata.adb")), old);
    EXPECT_FALSE(std::filesystem::exists(run.folder.File("_navdata.adb")));
}
