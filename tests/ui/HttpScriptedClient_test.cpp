// The scripted client that the commands' tests use keeps the promises of the real one.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "HttpScriptedClient.h"

namespace {

using testsupport::HttpScriptedClient;

std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

TEST(HttpScriptedClient, AnswersInScriptOrderAndRecordsEveryRequest) {
    HttpScriptedClient client;
    const std::string query = "https://updates.example/or84arupdates.php?version=040100123&navdate=2000-01-01";
    client.AnswerFailure(query, HttpOutcome::TimedOut);
    client.AnswerBody(query, 200, "MSG,hello");
    client.AnswerBody("https://weather.example/x.TXT", 404, "Not Found");

    HttpOptions options;
    options.InactivityTimeoutMs = 5000;
    const HttpResult failed = client.Get(query, options);
    EXPECT_EQ(failed.Outcome, HttpOutcome::TimedOut);
    EXPECT_TRUE(failed.Body.empty());
    EXPECT_EQ(client.Get(query, options).Body, "MSG,hello");
    EXPECT_EQ(client.Get(query, options).Body, "MSG,hello");  // the last answer repeats
    const HttpResult page = client.Get("https://weather.example/x.TXT", options);
    EXPECT_TRUE(page.ErrorStatus());
    EXPECT_EQ(page.Body, "Not Found");
    EXPECT_EQ(client.Get("file:///etc/passwd", options).Outcome, HttpOutcome::SchemeRefused);

    ASSERT_EQ(client.Requests().size(), 5u);
    EXPECT_EQ(client.Requests()[0].Url, query);
    EXPECT_EQ(client.Requests()[0].Options.InactivityTimeoutMs, 5000);
    EXPECT_EQ(client.Requests()[4].Url, "file:///etc/passwd");

    EXPECT_NONFATAL_FAILURE(client.Get("https://unscripted.example/", options), "unscripted.example");
}

TEST(HttpScriptedClient, WritesTheTargetOnlyForACheckedStatus200) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath("Orvale4.exe");
    const auto reset = [&] {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("old");
    };
    HttpScriptedClient client;
    client.AnswerBody("https://u.example/ok", 200, "abc");
    client.AnswerBody("https://u.example/missing", 404, "Not Found");
    client.AnswerFailure("https://u.example/cut", HttpOutcome::BrokenOff);
    // hashlib.sha256(b"abc").hexdigest()
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const struct {
        const char* Url;
        std::string Sha256;
        std::int64_t Size;
        HttpOutcome Outcome;
        bool Replaced;
    } cases[] = {
        {"https://u.example/ok", abc, 3, HttpOutcome::Completed, true},
        {"https://u.example/ok", "", -1, HttpOutcome::Completed, true},
        {"https://u.example/ok", std::string(64, '0'), -1, HttpOutcome::HashMismatch, false},
        {"https://u.example/ok", "", 4, HttpOutcome::SizeMismatch, false},
        {"https://u.example/missing", "", -1, HttpOutcome::Completed, false},
        {"https://u.example/cut", "", -1, HttpOutcome::BrokenOff, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        reset();
        HttpOptions options;
        options.TargetPath = target.toStdString();
        options.ExpectedSha256 = c.Sha256;
        options.ExpectedSize = c.Size;
        const HttpResult result = client.Get(c.Url, options);
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(result.FileReplaced, c.Replaced);
        EXPECT_TRUE(result.Body.empty());
        EXPECT_EQ(ReadFile(target), c.Replaced ? "abc" : "old");
    }
}

TEST(HttpScriptedClient, ARequestFromTheProgressCallbackIsBusy) {
    HttpScriptedClient client;
    client.AnswerBody("https://u.example/a", 200, "four");
    HttpOptions options;
    HttpResult inner;
    std::int64_t received = -1, total = -1;
    options.Progress = [&](std::int64_t r, std::int64_t t) {
        received = r;
        total = t;
        inner = client.Get("https://u.example/a", HttpOptions{});
    };
    EXPECT_EQ(client.Get("https://u.example/a", options).Body, "four");
    EXPECT_EQ(inner.Outcome, HttpOutcome::Busy);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(total, 4);
}

}  // namespace
