// The updater's window and its one run: ask the update server what is new, fetch a new
// planner and extra files into the program folder, exchange the navigation database while
// carrying the user's own points over, record what was done in the settings, and start the
// planner again.
//
// Nothing replaces a file before it is whole and verified: every download goes through a
// ".part" file checked against the size and SHA-256 the answer gave. Extra files are base
// names the program may write (never a database, the key file or a program). The
// navigation database is exchanged only for strictly newer data that opens and holds the
// navigation tables; the old file stays as "_navdata.adb" until the own points are back and
// the date is stored, and any failure puts it back. A "_navdata.adb" left by a broken run is
// put back before anything else, so the own points are never lost.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ExeVer.h"
#include "HttpClient.h"
#include "UpdateProtocol.h"
#include "VODMainBatchMove.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TMessageWindow;

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // The window over the databases of `ProgramFolder` (with its trailing "/"), asking the
    // server at `ServerBase` (an https address, or http on a loopback host; any other takes
    // the built-in address) through `Client`. `Version` is the updater's own version table.
    TForm1(std::string ProgramFolder, HttpClient& Client, const std::string& ServerBase = kBuiltInUpdateServer,
           const TVersionTable* Version = nullptr);
    ~TForm1() override;

    QLabel* Label1;  // "Info:", then the progress of downloads and copies
    QLabel* Label2;  // the status of the run
    QProgressBar* ProgressBar1;
    QPushButton* Button1;  // "Update!"
    TExeVersion ExeVersion1;
    // The message window of the updater ("Close" only); set by the program.
    TMessageWindow* MessageWindow = nullptr;

    std::unique_ptr<TACRDatabase> OrvaleDatabase, NewNavDatabase;
    std::unique_ptr<TACRTable> Properties, Nav, MyNav;
    std::unique_ptr<TACRQuery> VODQuery1;
    std::unique_ptr<TACRBatchMove> VODBatchMove1;

    // Values the run keeps between its steps.
    vcl::TDateTime ServerNavDate = 0;
    std::string ProgramUrl, NavdataUrl, MessageLink, FileBaseUrl, FileListText;

    // Puts back a navigation database a broken run left as "_navdata.adb", opens the
    // databases and Properties, and stores the updater's version code. Engine errors pass on.
    void FormCreate();
    // Opens Nav, the query of the own points and MyNav (making MyNav2000 empty with the
    // query's fields when the user database has none), then sets the caption with the
    // version. Engine errors pass on.
    void FormShow();
    std::string GetExtendedVersion();
    // The installed navigation data's day as "YYYY-MM-DD" (2000-01-01 at the earliest).
    std::string GetNavdataDateText();
    // The whole run. A conversion error in the server's answer passes on with the window
    // open; every other ending closes the window.
    void Button1Click();
    // Whether the planner was started at the end of the last run.
    bool PlannerStarted() const { return plannerStarted_; }

    // The exchange's steps, each true when it completed.
    bool ProgramUpdateClick(const std::optional<TDownloadCheck>& Check);
    bool GetFileClick(const std::string& Name, const std::optional<TDownloadCheck>& Check);
    bool NavUpdateClick(const std::optional<TDownloadCheck>& Check);
    void ExtractMyNavClick();
    bool SwapNavDatabase();
    void RestoreMyNavClick();

    void NMHTTP1PacketRecvd(std::int64_t Received, std::int64_t Total);
    void VODBatchMove1Progress(double Progress);
    void NewNavDatabaseTableProgress(double Progress);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OpenDatabases();
    void CloseDatabases();
    // A download's outcome as the user sees it; true when the target holds the new file.
    bool Downloaded(const HttpResult& Result, const char* UnreachableText);
    // Exchanges the navigation database for the verified "NewNavdata.adb"; false (with the
    // old database back in place and nothing stored) on any failure.
    bool ExchangeNavdata();
    // Puts "_navdata.adb" back as "navdata.adb"; the message of a failed rename is shown.
    bool PutOldNavdataBack();
    std::string Path(const char* Name) const { return programFolder_ + Name; }

    std::string programFolder_;
    HttpClient& client_;
    std::string serverBase_;
    bool plannerStarted_ = false;
    int refreshCounter_ = 0;
};
