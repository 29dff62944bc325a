// The Qt HTTP client against the loopback test server: every fixture once in memory mode and
// once in file mode over an existing target, the event loop during a slow answer, re-entry,
// and the guards of file mode. Digests come from Python's hashlib.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HttpNetworkClient.h"
#include "TestHttpServer.h"

namespace {

using testsupport::TestHttpAnswer;
using testsupport::TestHttpServer;

// 3 MiB in which no short stretch repeats at the same offset of a piece.
std::string LargeBody() {
    std::string body(3 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 4096) % 256);
    return body;
}
const std::string kLarge = LargeBody();
// python3 -c "import hashlib; print(hashlib.sha256(bytes(((i*7 + i//4096) % 256)
//             for i in range(3<<20))).hexdigest())"
const std::string kLargeSha256 = "2001aa5f6408ab21db43fb59cb9bd39a904340d0cdd68664f88f94657efa7b24";
// hashlib.sha256(b"abc"), the first example of the SHA-256 standard, given here in capitals.
const std::string kAbcSha256 = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

const std::string kHello = "hello, world\n";
const std::string kMetar = "2026/12/17 16:50\nEKCH 171650Z 24012KT 9999 FEW020 04/01 Q1011 NOSIG\n";
const std::string kTaf = "2026/12/17 14:00\nTAF EKCH 171400Z 1715/1821 24012KT 9999 BKN020=\n";
const std::string kOffer =
    "ORVALE,040102015,http://127.0.0.1/Orvale4.exe\r\nNAVDATA,2026-12-01,http://127.0.0.1/nav.php?id=7\r\n";
const std::string kUpdater = std::string("MZ\0\0updater\xff\x01", 13);
const std::string kOldTarget = std::string("old program\0\x01", 13);

TestHttpAnswer Body(std::string body) {
    TestHttpAnswer answer;
    answer.Body = std::move(body);
    return answer;
}

void ServeFixtures(TestHttpServer& server) {
    server.Serve("/hello", Body(kHello));
    server.Serve("/abc", Body("abc"));
    TestHttpAnswer error = Body("server broke");
    error.Status = 500;
    server.Serve("/error", error);
    server.Serve("/moved", testsupport::TestHttpRedirect(302, "/hello"));
    server.Serve("/moved-absolute", testsupport::TestHttpRedirect(301, server.Url("/hello")));
    server.Serve("/to-abc", testsupport::TestHttpRedirect(307, "abc"));
    server.Serve("/to-file", testsupport::TestHttpRedirect(302, "file:///etc/hostname"));
    server.Serve("/to-ftp", testsupport::TestHttpRedirect(302, "ftp://127.0.0.1/Orvale4.exe"));
    // /chain/n redirects n times before it answers.
    server.Handle("/chain", [](const testsupport::TestHttpRequest& request) {
        const int left = std::stoi(request.Query);
        return left == 0 ? Body("end of chain")
                         : testsupport::TestHttpRedirect(302, "/chain?" + std::to_string(left - 1));
    });
    TestHttpAnswer cut = Body(std::string(100, 'x'));
    cut.AnnouncedLength = 1000;
    server.Serve("/cut", cut);
    TestHttpAnswer silent = Body("never sent");
    silent.StallAfterHeader = true;
    server.Serve("/silent", silent);
    TestHttpAnswer large = Body(kLarge);
    large.PieceBytes = 64 * 1024;
    server.Serve("/large", large);
    TestHttpAnswer unannounced = Body("until the close");
    unannounced.OmitLength = true;
    server.Serve("/unannounced", unannounced);
    server.Serve("/oversize", Body(std::string(2000, 'o')));
    TestHttpAnswer oversizeUnannounced = Body(std::string(2000, 'o'));
    oversizeUnannounced.OmitLength = true;
    server.Serve("/oversize-unannounced", oversizeUnannounced);
    server.Serve("/pub/data/observations/metar/stations/EKCH.TXT", Body(kMetar));
    server.Serve("/pub/data/forecasts/taf/stations/EKCH.TXT", Body(kTaf));
    server.Serve("/or84arupdates.php?version=040100123&navdate=2000-01-01", Body(kOffer));
    server.Serve("/or84arupdates.php", Body(""));
    server.Serve("/or84arupdater.php?version=1&check=2", Body("A new updater is available."));
    server.Serve("/or84arupdater.php?version=1", Body(kUpdater));
}

struct Progress {
    std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
    HttpOptions Attach(HttpOptions options) {
        options.Progress = [this](std::int64_t received, std::int64_t total) { Calls.emplace_back(received, total); };
        return options;
    }
};

std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

void WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

// Received counts rise with every call, the announced total never changes, and a completed
// answer ends with its final count.
void CheckProgress(const Progress& progress, const HttpResult& result) {
    for (std::size_t i = 1; i < progress.Calls.size(); ++i) {
        EXPECT_GT(progress.Calls[i].first, progress.Calls[i - 1].first) << "call " << i;
        EXPECT_EQ(progress.Calls[i].second, progress.Calls[0].second) << "call " << i;
    }
    if (result.Completed()) {
        ASSERT_FALSE(progress.Calls.empty());
        EXPECT_EQ(progress.Calls.back(), std::make_pair(result.Received, result.Total));
    }
}

struct Row {
    const char* Name;
    std::string Target;  // a path on the server, or a whole address
    HttpOutcome Outcome;
    int Status;
    std::string Body;  // the body, and in file mode the target's new content
    std::int64_t Total = -2;  // the announced length; -2: the body's size
    int TimeoutMs = 5000;
    std::int64_t MaxBytes = 0;
    bool FileModeOnly = false;  // the row checks what only file mode checks
    std::int64_t ExpectedSize = -1;
    std::string ExpectedSha256 = {};
};

TEST(HttpNetworkClient, AnswersEveryFixtureInMemoryAndInFileMode) {
    TestHttpServer server;
    ServeFixtures(server);
    const std::string notFound = testsupport::TestHttpNotFoundPage().Body;
    using O = HttpOutcome;
    const std::vector<Row> rows = {
        {"200", "/hello", O::Completed, 200, kHello},
        {"404 page of an unknown station", "/pub/data/observations/metar/stations/XXXX.TXT", O::Completed, 404,
         notFound},
        {"500", "/error", O::Completed, 500, "server broke"},
        {"302 to a path", "/moved", O::Completed, 200, kHello},
        {"301 to an address", "/moved-absolute", O::Completed, 200, kHello},
        {"307 to a relative name", "/to-abc", O::Completed, 200, "abc"},
        {"five redirects", "/chain?5", O::Completed, 200, "end of chain"},
        {"six redirects", "/chain?6", O::RedirectRefused, 302, ""},
        {"redirect to file:", "/to-file", O::RedirectRefused, 302, ""},
        {"redirect to ftp:", "/to-ftp", O::RedirectRefused, 302, ""},
        {"announces more than it sends", "/cut", O::BrokenOff, 200, "", 1000},
        {"silence after the header", "/silent", O::TimedOut, 200, "", 10, 300},
        {"3 MiB in pieces", "/large", O::Completed, 200, kLarge},
        {"no length, ends at the close", "/unannounced", O::Completed, 200, "until the close", -1},
        {"announced past the cap", "/oversize", O::TooLarge, 200, "", 2000, 5000, 1000},
        {"unannounced past the cap", "/oversize-unannounced", O::TooLarge, 200, "", -1, 5000, 1000},
        {"METAR", "/pub/data/observations/metar/stations/EKCH.TXT", O::Completed, 200, kMetar},
        {"TAF", "/pub/data/forecasts/taf/stations/EKCH.TXT", O::Completed, 200, kTaf},
        {"update query with an offer", "/or84arupdates.php?version=040100123&navdate=2000-01-01", O::Completed,
         200, kOffer},
        {"update query with nothing new", "/or84arupdates.php?version=040102015&navdate=2026-12-01", O::Completed,
         200, ""},
        {"updater check", "/or84arupdater.php?version=1&check=2", O::Completed, 200, "A new updater is available."},
        {"updater download", "/or84arupdater.php?version=1", O::Completed, 200, kUpdater},
        {"file: address", "file:///etc/hostname", O::SchemeRefused, 0, "", -1},
        {"data: address", "data:text/plain,secret", O::SchemeRefused, 0, "", -1},
        {"SHA-256 as hashlib gives it", "/large", O::Completed, 200, kLarge, -2, 5000, 0, true, -1, kLargeSha256},
        {"SHA-256 in capitals, after a redirect", "/to-abc", O::Completed, 200, "abc", -2, 5000, 0, true, -1,
         kAbcSha256},
        {"SHA-256 of another body", "/large", O::HashMismatch, 200, "", 3 << 20, 5000, 0, true, -1, kAbcSha256},
        {"expected size", "/hello", O::Completed, 200, kHello, -2, 5000, 0, true, 13},
        {"another size", "/hello", O::SizeMismatch, 200, "", 13,
         5000, 0, true, 12},
    };
    HttpNetworkClient client;
    for (const Row& row : rows) {
        const std::string url = row.Target.front() == '/' ? server.Url(row.Target) : row.Target;
        const std::int64_t total = row.Total == -2 ? static_cast<std::int64_t>(row.Body.size()) : row.Total;
        HttpOptions options;
        options.InactivityTimeoutMs = row.TimeoutMs;
        options.MaxBytes = row.MaxBytes;
        for (const bool fileMode : {false, true}) {
            if (row.FileModeOnly && !fileMode) continue;
            SCOPED_TRACE(std::string(row.Name) + (fileMode ? " (file)" : " (memory)"));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString target = folder.filePath("Orvale4.exe");
            HttpOptions modeOptions = options;
            if (fileMode) {
                WriteFile(target, kOldTarget);
                modeOptions.TargetPath = target.toStdString();
                modeOptions.ExpectedSize = row.ExpectedSize;
                modeOptions.ExpectedSha256 = row.ExpectedSha256;
            }
            const std::size_t requestsBefore = server.Requests().size();
            Progress progress;
            const HttpResult result = client.Get(url, progress.Attach(modeOptions));

            EXPECT_EQ(HttpOutcomeName(result.Outcome), std::string(HttpOutcomeName(row.Outcome))) << result.Message;
            EXPECT_EQ(result.Status, row.Status);
            EXPECT_EQ(result.ErrorStatus(), row.Outcome == O::Completed && row.Status >= 400);
            if (row.Outcome == O::Completed || row.Outcome == O::SizeMismatch || row.Outcome == O::HashMismatch ||
                row.Outcome == O::BrokenOff) {
                EXPECT_EQ(result.Total, total);
            }
            if (row.Outcome == O::Completed) {
                EXPECT_EQ(result.Received, static_cast<std::int64_t>(row.Body.size()));
            }
            CheckProgress(progress, result);
            if (row.Outcome == O::SchemeRefused) {
                EXPECT_EQ(server.Requests().size(), requestsBefore);
            }

            const bool replaced = row.Outcome == O::Completed && row.Status == 200;
            if (!fileMode) {
                EXPECT_TRUE(result.Body == row.Body) << "body of " << result.Body.size() << " bytes";
                EXPECT_FALSE(result.FileReplaced);
            } else {
                EXPECT_TRUE(result.Body.empty());
                EXPECT_EQ(result.FileReplaced, replaced);
                EXPECT_TRUE(ReadFile(target) == (replaced ? row.Body : kOldTarget)) << "target changed";
                EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Orvale4.exe"});
            }
        }
    }
    // The large answer came in more than one piece, so its progress rose along the way.
    Progress progress;
    HttpOptions options;
    ASSERT_TRUE(client.Get(server.Url("/large"), progress.Attach(options)).Completed());
    EXPECT_GT(progress.Calls.size(), 2u);
    EXPECT_LT(progress.Calls.front().first, static_cast<std::int64_t>(kLarge.size()));
}

// A widget that counts how often it was painted.
class PaintCounter : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};

TEST(HttpNetworkClient, WaitsWithTheEventLoopRunningAndRefusesASecondRequest) {
    TestHttpServer server;
    TestHttpAnswer slow = Body("late");
    slow.DelayMs = 400;
    server.Serve("/slow", slow);
    server.Serve("/hello", Body(kHello));
    HttpNetworkClient client;

    PaintCounter window;
    window.resize(50, 50);
    window.show();
    const int paintsBefore = window.Paints;
    int ticks = 0;
    HttpResult second;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 1) second = client.Get(server.Url("/hello"), HttpOptions{});
        window.update();
    });
    timer.start();
    const HttpResult first = client.Get(server.Url("/slow"), HttpOptions{});
    timer.stop();

    EXPECT_TRUE(first.Completed()) << first.Message;
    EXPECT_EQ(first.Body, "late");
    EXPECT_GE(ticks, 3);
    EXPECT_GT(window.Paints, paintsBefore);
    EXPECT_EQ(HttpOutcomeName(second.Outcome), std::string("Busy"));
    EXPECT_TRUE(second.Body.empty());
    ASSERT_EQ(server.Requests().size(), 1u);  // the refused request sent nothing
    // The client is free again once its request is over.
    EXPECT_EQ(client.Get(server.Url("/hello"), HttpOptions{}).Body, kHello);
}

TEST(HttpNetworkClient, ANothingListeningPortIsARefusedConnection) {
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    HttpNetworkClient client;
    const HttpResult result = client.Get("http://127.0.0.1:" + std::to_string(port) + "/", HttpOptions{});
    EXPECT_EQ(HttpOutcomeName(result.Outcome), std::string("ConnectionRefused")) << result.Message;
    EXPECT_EQ(result.Status, 0);
    EXPECT_FALSE(result.Message.empty());
}

// A throwaway certificate for 127.0.0.1, self-signed, valid 2000 to 2100, with its key; it
// guards nothing (made with "openssl req -new -newkey ec" and "openssl ca -selfsign").
const char* const kLoopbackKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg2Zs6V9aVloBi9zr2
QAmLenNisjrucEyKNaeCcVA8YJmhRANCAASttHbJlj8PUqGilR1A7Dm7BQZP0Ivc
btEu6AasEL3+gqDaErr4Ntx4YyomH0YRl/Bl9FvUL9CMpPKU1ncHG3ST
-----END PRIVATE KEY-----
)";
const char* const kLoopbackCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBWzCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABK20dsmWPw9SoaKV
HUDsObsFBk/Qi9xu0S7oBqwQvf6CoNoSuvg23HhjKiYfRhGX8GX0W9Qv0Iyk8pTW
dwcbdJOjQzBBMA8GA1UdEQQIMAaHBH8AAAEwDwYDVR0TAQH/BAUwAwEB/zAdBgNV
HQ4EFgQUqPqzFibz4YGGfhh54WHuMjQU4YkwCgYIKoZIzj0EAwIDRwAwRAIgGB3l
2winXK/7kfu607gbzx0LSv4lg2lhcmpUpTiiWjoCIApcyA3HNVKAWwr0LNAorARA
6oP9fzF7hAAvb7QQiq+b
-----END CERTIFICATE-----
)";

TEST(HttpNetworkClient, AnHttpsServerThatNoAuthorityVouchesForIsRefused) {
    ASSERT_TRUE(QSslSocket::supportsSsl());
    const QSslCertificate certificate(QByteArray(kLoopbackCertificate), QSsl::Pem);
    const QSslKey key(QByteArray(kLoopbackKey), QSsl::Ec, QSsl::Pem);
    ASSERT_FALSE(certificate.isNull());
    ASSERT_FALSE(key.isNull());
    QSslServer server;
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(certificate);
    serving.setPrivateKey(key);
    server.setSslConfiguration(serving);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    // The server is sound: a socket that trusts its certificate completes the handshake.
    QSslSocket trusting;
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates({certificate});
    trusting.setSslConfiguration(trust);
    QEventLoop loop;
    bool encrypted = false;
    QObject::connect(&trusting, &QSslSocket::encrypted, &loop, [&] {
        encrypted = true;
        loop.quit();
    });
    QObject::connect(&trusting, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    trusting.connectToHostEncrypted("127.0.0.1", server.serverPort());
    loop.exec();
    ASSERT_TRUE(encrypted) << trusting.errorString().toStdString();
    trusting.abort();

    // The client trusts only the system's authorities, and never looks away.
    HttpNetworkClient client;
    const HttpResult result =
        client.Get("https://127.0.0.1:" + std::to_string(server.serverPort()) + "/", HttpOptions{});
    EXPECT_EQ(HttpOutcomeName(result.Outcome), std::string("SecureChannelFailed")) << result.Message;
    EXPECT_EQ(result.Status, 0);
    EXPECT_TRUE(result.Body.empty());
}

TEST(HttpNetworkClient, FileModeNeverWritesThroughTheTargetsPartName) {
    TestHttpServer server;
    ServeFixtures(server);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath("navdata.adb");
    HttpNetworkClient client;

    // A link planted as the ".part" file is replaced, not followed.
    const QString victim = folder.filePath("victim");
    WriteFile(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, target + ".part"));
    HttpOptions options;
    options.TargetPath = target.toStdString();
    HttpResult result = client.Get(server.Url("/hello"), options);
    EXPECT_TRUE(result.FileReplaced) << result.Message;
    EXPECT_EQ(ReadFile(target), kHello);
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_FALSE(QFile::exists(target + ".part"));

    // A folder that does not exist takes no file, and the request is not sent.
    const std::size_t requestsBefore = server.Requests().size();
    options.TargetPath = folder.filePath("missing/navdata.adb").toStdString();
    result = client.Get(server.Url("/hello"), options);
    EXPECT_EQ(HttpOutcomeName(result.Outcome), std::string("FileError"));
    EXPECT_EQ(server.Requests().size(), requestsBefore);
}

TEST(HttpNetworkClient, AProgressCallbackThatThrowsEndsTheDownloadAndKeepsTheTarget) {
    TestHttpServer server;
    ServeFixtures(server);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath("Orvale4.exe");
    WriteFile(target, kOldTarget);
    HttpNetworkClient client;
    HttpOptions options;
    options.TargetPath = target.toStdString();
    options.Progress = [](std::int64_t, std::int64_t) { throw std::runtime_error("cancelled"); };

    EXPECT_THROW(client.Get(server.Url("/large"), options), std::runtime_error);
    EXPECT_TRUE(ReadFile(target) == kOldTarget);
    EXPECT_FALSE(QFile::exists(target + ".part"));
    options.Progress = nullptr;
    EXPECT_TRUE(client.Get(server.Url("/large"), options).FileReplaced);
    EXPECT_TRUE(ReadFile(target) == kLarge);
}

}  // namespace
