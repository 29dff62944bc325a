// Table and record locks between two processes that have one database file open: each
// process has its own page manager, active sessions slot and table lock manager carried
// through the table's locks file (3 retries 10 ms apart). Process A is a child that runs
// lock commands sent through a pipe; the test itself is process B. A's locks refuse B's
// according to the locks file's rules, a record A holds is refused to B while another is
// not, a SIGKILL of A frees what it held, and a third session finds no slot left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "VODDiskEngineDatabase.h"
#include "VODDiskEngineTableFiles.h"
#include "VODExcept.h"

namespace {

constexpr std::int32_t kTableID = 7;
const TACRLockParams kLockParams{3, 10};

// The database file with two session slots and table T's locks file, closed again.
struct SharedFile {
    std::string path;
    std::int32_t sessionsPage = -1;
    std::int32_t locksPage = -1;

    SharedFile() {
        char name[] = "/tmp/vod_sharedlocks_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        path = name;
        TACRDiskPageManager pages(kLockParams);
        pages.CreateAndOpenDatabase(path, u"", 512, 4);
        TACRSystemDirectory directory(&pages);
        directory.CreateDirectory();
        sessionsPage = TACRActiveSessionsFile(&pages, kLockParams).CreateFile(2);
        locksPage = TACRTableLocksFile(&pages, kLockParams).CreateFile(2, kTableID);
        pages.ApplyChanges(-2);
        pages.CloseDatabase();
    }
    ~SharedFile() { std::remove(path.c_str()); }
};

// One process's view: the file opened shared, a connected session slot and a lock manager
// that reaches the locks file.
struct Process {
    TACRDiskPageManager pages{kLockParams};
    std::unique_ptr<TACRActiveSessionsFile> sessions;
    std::unique_ptr<TACRTableLocksManager> locks;
    std::int32_t slot = -1;

    explicit Process(const SharedFile& File) {
        bool readOnly = false;
        pages.OpenDatabase(File.path, u"", readOnly, false, false);
        sessions = std::make_unique<TACRActiveSessionsFile>(&pages, kLockParams);
        if (!sessions->OpenFile(File.sessionsPage)) throw std::runtime_error("sessions file refused");
        locks = std::make_unique<TACRTableLocksManager>(File.path, kLockParams.RetryCount, kLockParams.Delay, false);
        const std::int32_t locksPage = File.locksPage;
        ShareTableLocksThroughFiles(*locks, &pages, kLockParams,
                                    [locksPage](const std::string& Name) { return Name == "T" ? locksPage : -1; });
    }
    void Connect() { slot = sessions->Connect(); }
    bool Lock(TACRLockType Type) { return locks->TryToLockTable("T", nullptr, Type, slot); }
    bool Unlock(TACRLockType Type) { return locks->UnlockTable("T", slot, Type, nullptr, false); }
    bool LockRecord(std::int32_t Page) { return locks->LockRecord("T", slot, TACRRecordID{Page, 0}); }
    bool UnlockRecord(std::int32_t Page) { return locks->UnlockRecord("T", slot, TACRRecordID{Page, 0}); }
};

// Process A: a child that answers one command line at a time with "1", "0" or "E".
class ChildProcess {
public:
    explicit ChildProcess(const SharedFile& File) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            Serve(File, down[0], up[1]);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !killed_) {
            Ask("quit");
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
    }
    bool Started() const { return pid_ > 0; }

    // Sends one command and answers the child's reply character.
    char Ask(const std::string& Command) {
        const std::string line = Command + "\n";
        if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return '?';
        char reply = '?';
        if (read(from_, &reply, 1) != 1) return '?';
        return reply;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        killed_ = true;
    }

private:
    [[noreturn]] static void Serve(const SharedFile& File, int In, int Out) {
        int code = 0;
        try {
            Process a(File);
            std::string line;
            char c;
            while (read(In, &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                const std::string command = line.substr(0, line.find(' '));
                const int argument = line.find(' ') == std::string::npos ? 0 : std::atoi(line.c_str() + line.find(' ') + 1);
                line.clear();
                if (command == "quit") break;
                char reply = 'E';
                try {
                    bool ok = false;
                    if (command == "connect") {
                        a.Connect();
                        ok = true;
                    } else if (command == "lock") {
                        ok = a.Lock(static_cast<TACRLockType>(argument));
                    } else if (command == "unlock") {
                        ok = a.Unlock(static_cast<TACRLockType>(argument));
                    } else if (command == "lockrecord") {
                        ok = a.LockRecord(argument);
                    } else if (command == "unlockrecord") {
                        ok = a.UnlockRecord(argument);
                    }
                    reply = ok ? '1' : '0';
                } catch (const std::exception&) {
                    reply = 'E';
                }
                if (write(Out, &reply, 1) != 1) break;
            }
            a.locks->RemoveAllLocksForSession(a.slot);
        } catch (const std::exception&) {
            code = 2;
        }
        _exit(code);
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    bool killed_ = false;
};

std::string Lock(TACRLockType Type) { return "lock " + std::to_string(int(Type)); }
std::string Unlock(TACRLockType Type) { return "unlock " + std::to_string(int(Type)); }

TEST(SharedTableLocks, AnExclusiveLockInOneProcessRefusesTheOtherUntilReleased) {
    SharedFile file;
    ChildProcess a(file);
    ASSERT_TRUE(a.Started());
    ASSERT_EQ('1', a.Ask("connect"));
    Process b(file);
    b.Connect();
    EXPECT_EQ(1, b.slot) << "A holds the first slot";

    // A third session of the file finds both slots taken.
    Process third(file);
    try {
        third.Connect();
        ADD_FAILURE() << "a third session was connected";
    } catch (const EACRException& e) {
        EXPECT_EQ(10842, e.NativeError);
    }

    ASSERT_EQ('1', a.Ask(Lock(ltX)));
    EXPECT_FALSE(b.Lock(ltIS));
    EXPECT_FALSE(b.Lock(ltX));
    ASSERT_EQ('1', a.Ask(Unlock(ltX)));
    EXPECT_TRUE(b.Lock(ltIS));
    // B's intention lock now refuses A's exclusive one.
    EXPECT_EQ('0', a.Ask(Lock(ltX)));
    EXPECT_TRUE(b.Unlock(ltIS));
    EXPECT_EQ('1', a.Ask(Lock(ltX)));
    EXPECT_EQ('1', a.Ask(Unlock(ltX)));
}

TEST(SharedTableLocks, TheLockTypesExcludeEachOtherAcrossProcessesByTheLocksFilesRules) {
    SharedFile file;
    ChildProcess a(file);
    ASSERT_TRUE(a.Started());
    ASSERT_EQ('1', a.Ask("connect"));
    Process b(file);
    b.Connect();
    struct Case {
        TACRLockType held;
        TACRLockType requested;
        bool granted;
    } cases[] = {
        {ltIS, ltIS, true},   {ltIS, ltS, true},    {ltIS, ltIRW, true},  {ltIS, ltRW, true},  {ltIS, ltX, false},
        {ltS, ltIS, true},    {ltS, ltS, true},     {ltS, ltIRW, true},   {ltS, ltRW, false},
        {ltIRW, ltIS, true},  {ltIRW, ltS, true},   {ltIRW, ltIRW, false}, {ltIRW, ltRW, false},
        {ltRW, ltIS, true},   {ltRW, ltS, false},   {ltRW, ltIRW, false}, {ltRW, ltRW, false},
        {ltX, ltIS, false},   {ltX, ltS, false},    {ltX, ltRW, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.held)) + " held, " + std::to_string(int(c.requested)) + " requested");
        ASSERT_EQ('1', a.Ask(Lock(c.held)));
        EXPECT_EQ(c.granted, b.Lock(c.requested));
        if (c.granted) {
            EXPECT_TRUE(b.Unlock(c.requested));
        }
        ASSERT_EQ('1', a.Ask(Unlock(c.held)));
        // Released, the type is granted to B.
        EXPECT_TRUE(b.Lock(c.requested));
        EXPECT_TRUE(b.Unlock(c.requested));
    }
}

TEST(SharedTableLocks, ARecordLockedInOneProcessIsRefusedToTheOtherAndAnotherIsNot) {
    SharedFile file;
    ChildProcess a(file);
    ASSERT_TRUE(a.Started());
    ASSERT_EQ('1', a.Ask("connect"));
    Process b(file);
    b.Connect();
    ASSERT_EQ('1', a.Ask(Lock(ltIS)));
    ASSERT_TRUE(b.Lock(ltIS));

    ASSERT_EQ('1', a.Ask("lockrecord 1"));
    EXPECT_FALSE(b.LockRecord(1));
    EXPECT_TRUE(b.LockRecord(2));
    EXPECT_EQ('E', a.Ask("lockrecord 2")) << "A holds its one record lock (10767)";
    EXPECT_TRUE(b.UnlockRecord(2));
    EXPECT_EQ('1', a.Ask("unlockrecord 1"));
    EXPECT_TRUE(b.LockRecord(1));
    EXPECT_TRUE(b.UnlockRecord(1));
    b.locks->RemoveAllLocksForSession(b.slot);
}

TEST(SharedTableLocks, AProcessKilledWhileHoldingATableLeavesItFree) {
    SharedFile file;
    auto a = std::make_unique<ChildProcess>(file);
    ASSERT_TRUE(a->Started());
    ASSERT_EQ('1', a->Ask("connect"));
    Process b(file);
    b.Connect();
    ASSERT_EQ('1', a->Ask(Lock(ltIS)));
    ASSERT_EQ('1', a->Ask(Lock(ltRW)));
    ASSERT_EQ('1', a->Ask("lockrecord 1"));
    EXPECT_FALSE(b.Lock(ltRW));

    a->Kill();
    EXPECT_TRUE(b.Lock(ltIS));
    EXPECT_TRUE(b.Lock(ltRW));
    EXPECT_TRUE(b.LockRecord(1));
    EXPECT_TRUE(b.Lock(ltX)) << "no intention lock of A is left";
    b.locks->RemoveAllLocksForSession(b.slot);

    // A's slot is free for a new session.
    Process again(file);
    again.Connect();
    EXPECT_EQ(0, again.slot);
}

}  // namespace
