// A scripted HttpClient for the tests of the commands that make requests (the weather fetch,
// the update check, the updater): it answers each address from a script, records every
// request, and keeps the promises of HttpClient.h that callers rely on, so a command tested
// against it behaves as it will against the network:
// - an address other than http or https is refused (`SchemeRefused`) without an answer;
// - a failed answer hands over no body;
// - file mode writes the target only for a completed answer with status 200 whose size and
//   SHA-256 match what the caller expected; otherwise the target is left as it was;
// - a request made while one runs (from the progress callback) gets `Busy`.
// A request for an address without a script fails the test and is answered as refused.
// Header-only; needs a Qt test program (QCryptographicHash) and GoogleTest.
#pragma once

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HttpClient.h"

namespace testsupport {

class HttpScriptedClient : public HttpClient {
public:
    struct Request {
        std::string Url;
        HttpOptions Options;
    };

    // Answers `url` with `result` (its Outcome, Status and Body; the counts are derived).
    // Answers given for one address are used in order; the last one then repeats.
    void Answer(const std::string& url, HttpResult result) { script_[url].push_back(std::move(result)); }

    void AnswerBody(const std::string& url, int status, std::string body) {
        HttpResult result;
        result.Status = status;
        result.Body = std::move(body);
        Answer(url, std::move(result));
    }

    void AnswerFailure(const std::string& url, HttpOutcome outcome) {
        HttpResult result;
        result.Outcome = outcome;
        Answer(url, std::move(result));
    }

    // Every request made, refused ones included, in order.
    const std::vector<Request>& Requests() const { return requests_; }

    HttpResult Get(const std::string& url, const HttpOptions& options) override {
        requests_.push_back({url, options});
        HttpResult refused;
        if (running_) {
            refused.Outcome = HttpOutcome::Busy;
            return refused;
        }
        if (std::string why = HttpAddressRefusal(url); !why.empty()) {
            refused.Outcome = HttpOutcome::SchemeRefused;
            refused.Message = why;
            return refused;
        }
        auto script = script_.find(url);
        if (script == script_.end() || script->second.empty()) {
            ADD_FAILURE() << "unexpected HTTP request for " << url;
            refused.Outcome = HttpOutcome::ConnectionRefused;
            return refused;
        }
        HttpResult result = script->second.front();
        if (script->second.size() > 1) script->second.pop_front();
        if (!result.Completed()) {
            result.Body.clear();
            return result;
        }
        result.Received = static_cast<std::int64_t>(result.Body.size());
        result.Total = result.Received;
        if (options.Progress) {
            running_ = true;
            struct Reset {
                bool& running;
                ~Reset() { running = false; }
            } reset{running_};
            options.Progress(result.Received, result.Total);
        }
        if (options.TargetPath.empty()) return result;
        return WriteTarget(std::move(result), options);
    }

private:
    static HttpResult WriteTarget(HttpResult result, const HttpOptions& options) {
        const std::string body = std::move(result.Body);
        result.Body.clear();
        if (result.Status != 200) return result;
        if (options.ExpectedSize >= 0 && result.Received != options.ExpectedSize) {
            result.Outcome = HttpOutcome::SizeMismatch;
            return result;
        }
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();
        if (!options.ExpectedSha256.empty() &&
            hash.compare(QByteArray::fromStdString(options.ExpectedSha256), Qt::CaseInsensitive) != 0) {
            result.Outcome = HttpOutcome::HashMismatch;
            return result;
        }
        QFile target(QString::fromStdString(options.TargetPath));
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            target.write(body.data(), static_cast<qint64>(body.size())) != static_cast<qint64>(body.size())) {
            result.Outcome = HttpOutcome::FileError;
            return result;
        }
        result.FileReplaced = true;
        return result;
    }

    std::map<std::string, std::deque<HttpResult>> script_;
    std::vector<Request> requests_;
    bool running_ = false;
};

}  // namespace testsupport
