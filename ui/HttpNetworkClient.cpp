// One request is a chain of exchanges: each GET runs in a local event loop until its reply
// finishes, and a redirect answer starts the next exchange after the address rules allowed
// it. The body goes into a sink (memory, or the ".part" file with its running SHA-256); only
// the last exchange's body survives, and only a completed, checked answer leaves the sink.
#include "HttpNetworkClient.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// Where the body of the current exchange goes. In file mode that is "<target>.part", made
// new by this request (a stale one is removed first, and the file is created exclusively, so
// a link planted under that name is never written through); the destructor removes it unless
// it was committed over the target.
class BodySink {
public:
    explicit BodySink(const std::string& target)
        : target_(target), partPath_(target + ".part"), part_(QString::fromStdString(partPath_)) {}
    // Covers each way a request can end without a commit, an exception included: the owner only
    // has to let the sink go out of scope. After a commit nothing is left to remove.
    ~BodySink() { Discard(); }
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;

    bool FileMode() const { return !target_.empty(); }

    // Returns false with the reason in the message when the ".part" file cannot be made. In memory
    // mode there is nothing to open, so it succeeds at once.
    bool Open(std::string& message) {
        if (!FileMode()) return true;
        QFile::remove(part_.fileName());
        if (!part_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            message = "cannot create " + partPath_ + ": " + part_.errorString().toStdString();
            return false;
        }
        // Set only after the exclusive open succeeded, so Discard never deletes a file that this
        // sink did not create.
        created_ = true;
        return true;
    }

    bool Append(const QByteArray& bytes, std::string& message) {
        if (!FileMode()) {
            memory_ += bytes;
            return true;
        }
        // The hash runs along with the writes, so the finished file need not be read again. A
        // failed write leaves hash and file out of step, but the caller then gives up the whole
        // request.
        hash_.addData(bytes);
        if (part_.write(bytes) != bytes.size()) {
            message = "cannot write " + partPath_ + ": " + part_.errorString().toStdString();
            return false;
        }
        return true;
    }

    // Empties the sink for the next exchange of a redirect chain.
    bool Restart(std::string& message) {
        memory_.clear();
        hash_.reset();
        // Both steps are needed: cutting the file to zero length does not move the write position,
        // and without the seek the next body would start at the old offset.
        if (FileMode() && !(part_.resize(0) && part_.seek(0))) {
            message = "cannot empty " + partPath_ + ": " + part_.errorString().toStdString();
            return false;
        }
        return true;
    }

    std::string TakeMemory() { return std::string(memory_.constData(), static_cast<std::size_t>(memory_.size())); }

    std::string Sha256Hex() const { return hash_.result().toHex().toStdString(); }

    // Makes the ".part" file durable and renames it over the target in one step.
    bool Commit(std::string& message) {
        // The flush hands Qt's buffer to the system and fsync puts it on disk. Both come before
        // the rename, so a crash cannot leave the target's name on a file whose data was never
        // written.
        if (!part_.flush() || ::fsync(part_.handle()) != 0) {
            message = "cannot write " + partPath_ + ": " + part_.errorString().toStdString();
            return false;
        }
        part_.close();
        // rename(2) replaces an existing target atomically within the folder.
        if (std::rename(partPath_.c_str(), target_.c_str()) != 0) {
            message = "cannot rename " + partPath_ + " to " + target_;
            return false;
        }
        // The file now belongs to the target's name; clearing the flag keeps the destructor from
        // removing anything under the ".part" name.
        created_ = false;
        return true;
    }

    void Discard() {
        if (part_.isOpen()) part_.close();
        if (created_) QFile::remove(part_.fileName());
        created_ = false;
    }

private:
    std::string target_;
    std::string partPath_;
    QFile part_;
    // True only from a successful Open until Commit or Discard: the ".part" file exists and is
    // this sink's to remove.
    bool created_ = false;
    QByteArray memory_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// What one GET of the chain came to.
struct Exchange {
    HttpOutcome Outcome = HttpOutcome::Completed;
    int Status = 0;
    std::int64_t Received = 0;
    std::int64_t Total = -1;
    std::string Message;
    // Must be looked at before Outcome: a redirect ends by aborting its reply, yet Outcome stays
    // Completed.
    bool Redirecting = false;
    QUrl Location;  // as the answer gave it, not yet resolved
};

// Redirect statuses that a GET follows: 300 to 303 as the programs expect, and 307 and 308,
// which say the same for a GET.
bool IsRedirectStatus(int status) { return (status >= 300 && status <= 303) || status == 307 || status == 308; }

// Qt turns an error status into a reply error; these codes are the statuses, not failures.
bool IsStatusError(QNetworkReply::NetworkError error) {
    // ContentReSendError lies inside the content range but tells of a request that could not be
    // sent again, not of a status. ProtocolInvalidOperationError lies outside both ranges but is
    // what Qt reports for status 400.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError &&
            error != QNetworkReply::ContentReSendError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Sees only errors that Qt raised itself. An exchange that this side aborted has its reason in
// `failure` and returns before the reply's error is read.
HttpOutcome OutcomeOf(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError: return HttpOutcome::ConnectionRefused;
        case QNetworkReply::HostNotFoundError: return HttpOutcome::HostNotFound;
        case QNetworkReply::TimeoutError: return HttpOutcome::TimedOut;
        case QNetworkReply::RemoteHostClosedError: return HttpOutcome::BrokenOff;
        case QNetworkReply::SslHandshakeFailedError: return HttpOutcome::SecureChannelFailed;
        default: return HttpOutcome::NetworkError;
    }
}

// Sends one GET and waits in a local event loop. The lambdas below share `ex`, `failure` and
// `thrown`: signals feed the header and the chunks through them, and whichever finds a reason to
// end aborts the reply, which finishes it and so quits the loop. The checks after the loop then
// run in order: exception or redirect, own failure, Qt's error, missing status, short body.
Exchange RunExchange(QNetworkAccessManager& manager, const QUrl& url, const HttpOptions& options,
                     BodySink& sink, std::exception_ptr& thrown) {
    QNetworkRequest request(url);
    // Qt must not follow redirects on its own, or the next address would be requested before
    // HttpRedirectRefusal could judge it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Without this Qt asks for compressed answers and unpacks them itself; the bytes read would
    // then not match the announced length that is compared below.
    request.setRawHeader("Accept-Encoding", "identity");

    Exchange ex;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Declared after the reply and so destroyed before it. As the loop is the context of the
    // connections, they are gone before the reply's own destructor runs.
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    bool headersRead = false;
    std::optional<HttpOutcome> failure;  // why this side ended the exchange

    const auto stop = [&](HttpOutcome why, std::string message) {
        // The first reason wins. It is stored before the abort, because the abort gives the reply
        // an error of its own that must not replace it.
        if (!failure) {
            failure = why;
            ex.Message = std::move(message);
        }
        reply->abort();
    };
    // Starts at a pair no answer can have, so even an empty body of unknown length (0, -1) is
    // reported once. Later it keeps the closing report from repeating the last chunk's numbers.
    std::pair<std::int64_t, std::int64_t> reported{-1, -1};
    const auto report = [&] {
        if (!options.Progress || thrown || reported == std::make_pair(ex.Received, ex.Total)) return;
        reported = {ex.Received, ex.Total};
        try {
            options.Progress(ex.Received, ex.Total);
        } catch (...) {
            thrown = std::current_exception();
            stop(HttpOutcome::NetworkError, "the progress callback failed");
        }
    };
    const auto readHeaders = [&] {
        // Called on every header signal and before every read, but takes the header only once, as
        // soon as a status is there.
        if (headersRead || failure) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        headersRead = true;
        ex.Status = status.toInt();
        const QByteArray location = reply->rawHeader("Location");
        // A redirect status without a Location cannot be followed and counts as the final answer,
        // body and all.
        if (IsRedirectStatus(ex.Status) && !location.isEmpty()) {
            // The redirect's own body is of no use: end this exchange before reading it.
            ex.Redirecting = true;
            ex.Location = QUrl(QString::fromUtf8(location));
            reply->abort();
            return;
        }
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        // Without a usable length Total stays -1, which passes the cap check here and turns off
        // the completeness check at the end.
        if (ok && length >= 0) ex.Total = length;
        if (ex.Total > options.MaxBytes)
            stop(HttpOutcome::TooLarge, "the answer announces " + std::to_string(ex.Total) +
                                            " bytes, more than the cap of " + std::to_string(options.MaxBytes));
    };
    const auto consume = [&] {
        readHeaders();
        if (failure || ex.Redirecting || thrown || reply->bytesAvailable() == 0) return;
        const QByteArray chunk = reply->readAll();
        // Tested before the chunk is stored, so the sink never holds more than the cap. With a cap
        // of 100 and 90 bytes received, a chunk of 10 is taken and one of 11 fails.
        if (ex.Received + chunk.size() > options.MaxBytes) {
            stop(HttpOutcome::TooLarge,
                 "the answer is larger than the cap of " + std::to_string(options.MaxBytes) + " bytes");
            return;
        }
        std::string message;
        if (!sink.Append(chunk, message)) {
            stop(HttpOutcome::FileError, message);
            return;
        }
        ex.Received += chunk.size();
        report();
    };

    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        // Starting a running timer begins its countdown anew, so the limit applies to each silence
        // and not to the whole download.
        idle.start(options.InactivityTimeoutMs);
        readHeaders();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        idle.start(options.InactivityTimeoutMs);
        consume();
    });
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        stop(HttpOutcome::TimedOut, "no answer for " + std::to_string(options.InactivityTimeoutMs) + " ms");
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start(options.InactivityTimeoutMs);
    // A reply that has already finished may have sent its signal, and the loop would wait for one
    // that does not come.
    if (!reply->isFinished()) loop.exec();
    idle.stop();
    // Picks up what is still unread when the reply finishes, and the header of an answer whose
    // body is empty.
    consume();

    if (thrown || ex.Redirecting) return ex;
    if (failure) {
        ex.Outcome = *failure;
        return ex;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // An error status with a whole answer is a completed exchange; any other error, or one that
    // came before a status, is a failure.
    if (error != QNetworkReply::NoError && !(ex.Status > 0 && IsStatusError(error))) {
        ex.Outcome = OutcomeOf(error);
        ex.Message = reply->errorString().toStdString();
        return ex;
    }
    if (ex.Status <= 0) {
        ex.Outcome = HttpOutcome::NetworkError;
        ex.Message = "no HTTP answer";
        return ex;
    }
    // Catches a short body that Qt did not report as an error: 600 bytes of an announced 1000 give
    // BrokenOff.
    if (ex.Total >= 0 && ex.Received != ex.Total) {
        ex.Outcome = HttpOutcome::BrokenOff;
        ex.Message = "the answer broke off after " + std::to_string(ex.Received) + " of " +
                     std::to_string(ex.Total) + " bytes";
        return ex;
    }
    report();
    if (thrown) ex.Outcome = HttpOutcome::NetworkError;
    return ex;
}

std::string StatusMessage(int status) { return "the server answered with status " + std::to_string(status); }

}  // namespace

HttpNetworkClient::HttpNetworkClient() = default;
HttpNetworkClient::~HttpNetworkClient() = default;

// Runs exchanges until one is not a redirect, with one sink for the whole chain. Each early return
// or exception destroys the sink, which removes the ".part" file, and clears the busy flag.
HttpResult HttpNetworkClient::Get(const std::string& url, const HttpOptions& given) {
    HttpResult result;
    // Status, Received and Total stay as the last exchange left them, so a failed result still
    // shows how far it came.
    const auto fail = [&result](HttpOutcome outcome, std::string message) {
        result.Outcome = outcome;
        result.Message = std::move(message);
        result.Body.clear();
        return result;
    };
    // Comes before the guard below is made, so a refused call does not clear the flag of the
    // request that is still running.
    if (busy_) return fail(HttpOutcome::Busy, "another request of this client is still running");
    std::string refusal = HttpAddressRefusal(url);
    if (!refusal.empty()) return fail(HttpOutcome::SchemeRefused, refusal);

    busy_ = true;
    struct BusyReset {
        bool& busy;
        ~BusyReset() { busy = false; }
    } busyReset{busy_};
    // A copy, so that the defaults can be filled in; RunExchange counts on both limits being above
    // zero.
    HttpOptions options = given;
    if (options.InactivityTimeoutMs <= 0) options.InactivityTimeoutMs = kHttpDefaultTimeoutMs;
    if (options.MaxBytes <= 0) options.MaxBytes = kHttpDefaultMaxBytes;
    if (!manager_) manager_ = std::make_unique<QNetworkAccessManager>();

    BodySink sink(options.TargetPath);
    std::string message;
    // Opened before anything is sent: a target that cannot be written costs no request.
    if (!sink.Open(message)) return fail(HttpOutcome::FileError, message);

    QUrl current(QString::fromStdString(url), QUrl::StrictMode);
    // `followed` counts the redirects already taken. With a limit of 5 the first five pass with 0
    // to 4, and the sixth is refused at 5.
    for (int followed = 0;; ++followed) {
        std::exception_ptr thrown;
        const Exchange ex = RunExchange(*manager_, current, options, sink, thrown);
        if (thrown) std::rethrow_exception(thrown);
        result.Status = ex.Status;
        result.Received = ex.Received;
        result.Total = ex.Total;
        if (ex.Redirecting) {
            // A relative location such as "/b" takes its scheme and host from the address that
            // sent it, so the rules judge a full address.
            const QUrl next = current.resolved(ex.Location);
            refusal = HttpRedirectRefusal(current.toString(QUrl::FullyEncoded).toStdString(),
                                          next.toString(QUrl::FullyEncoded).toStdString(), followed);
            if (!refusal.empty()) return fail(HttpOutcome::RedirectRefused, refusal);
            if (!sink.Restart(message)) return fail(HttpOutcome::FileError, message);
            current = next;
            continue;
        }
        if (ex.Outcome != HttpOutcome::Completed) return fail(ex.Outcome, ex.Message);
        if (!sink.FileMode()) {
            result.Body = sink.TakeMemory();
            if (result.ErrorStatus()) result.Message = StatusMessage(ex.Status);
            return result;
        }
        // The outcome stays Completed here, even for a 204 or 206, so callers in file mode must
        // look at FileReplaced to know whether the target changed.
        if (ex.Status != 200) {
            result.Message = StatusMessage(ex.Status) + "; the file was not replaced";
            return result;
        }
        // Zero is a real expectation, an empty body; only a negative value skips the check.
        if (options.ExpectedSize >= 0 && ex.Received != options.ExpectedSize)
            return fail(HttpOutcome::SizeMismatch, "received " + std::to_string(ex.Received) + " bytes where " +
                                                       std::to_string(options.ExpectedSize) + " were expected");
        if (!options.ExpectedSha256.empty() &&
            QByteArray::fromStdString(sink.Sha256Hex()).compare(QByteArray::fromStdString(options.ExpectedSha256),
                                                                 Qt::CaseInsensitive) != 0)
            return fail(HttpOutcome::HashMismatch, "the SHA-256 of the answer is " + sink.Sha256Hex() +
                                                       ", not the expected " + options.ExpectedSha256);
        if (!sink.Commit(message)) return fail(HttpOutcome::FileError, message);
        result.FileReplaced = true;
        return result;
    }
}
