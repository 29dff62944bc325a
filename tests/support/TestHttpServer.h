// A small HTTP/1.1 server on 127.0.0.1 for the Qt test programs: it listens on a port the
// system picks, answers each GET from a table of fixtures chosen by path and query, and
// records every request. It runs on the test's own thread, so it answers while the code
// under test runs an event loop (a blocking HTTP request does). Header-only, without moc:
// every Qt test program can include it.
//
// Answers can misbehave on purpose: wait before the status line, announce more than they
// send, say nothing after the header, send the body in pieces, or leave the length out so
// the body ends when the connection closes. Every connection is closed after one answer.
// A request whose path has no fixture gets the 404 page (`TestHttpNotFoundPage`).
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TestHttpRequest {
    std::string Method;
    std::string Target;  // path and query as the client sent them
    std::string Path;
    std::string Query;                           // after the "?", empty when none
    std::map<std::string, std::string> Headers;  // names in lower case
};

struct TestHttpAnswer {
    int Status = 200;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;  // sent after the standard ones
    std::int64_t AnnouncedLength = -1;  // Content-Length to send; -1 sends the body's size
    bool OmitLength = false;            // no Content-Length: the body ends at the close
    bool StallAfterHeader = false;      // send the header, then nothing, connection kept open
    int DelayMs = 0;                    // wait before the status line
    std::size_t PieceBytes = 0;         // > 0: the body goes out in pieces of this size
    int PieceDelayMs = 0;               // pause between pieces
};

// The service's page for a path it does not know, as the weather service sends it.
inline TestHttpAnswer TestHttpNotFoundPage() {
    TestHttpAnswer answer;
    answer.Status = 404;
    answer.Body = "<html><head><title>404 Not Found</title></head>\n"
                  "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>\n";
    answer.Headers = {{"Content-Type", "text/html"}};
    return answer;
}

inline TestHttpAnswer TestHttpRedirect(int status, std::string location) {
    TestHttpAnswer answer;
    answer.Status = status;
    answer.Body = "moved";
    answer.Headers = {{"Location", std::move(location)}};
    return answer;
}

class TestHttpServer {
public:
    using Handler = std::function<TestHttpAnswer(const TestHttpRequest&)>;

    TestHttpServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { AcceptAll(); });
        if (!server_.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("test HTTP server cannot listen: " + server_.errorString().toStdString());
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    quint16 Port() const { return server_.serverPort(); }

    // "http://127.0.0.1:<port>" followed by `target` ("/path?query").
    std::string Url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(Port()) + target;
    }

    // Answers requests for `target`: with a query, that exact path and query; without one,
    // the path with any query that has no fixture of its own.
    void Serve(const std::string& target, TestHttpAnswer answer) {
        routes_[target] = [answer = std::move(answer)](const TestHttpRequest&) { return answer; };
    }
    // Answers requests for `target` (matched as in Serve) with what `handler` makes of them.
    void Handle(const std::string& target, Handler handler) { routes_[target] = std::move(handler); }

    // Every request received so far, in order of arrival.
    const std::vector<TestHttpRequest>& Requests() const { return requests_; }

private:
    static constexpr std::size_t kMaxRequestHeader = 64 * 1024;

    void AcceptAll() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            struct Reading {
                QByteArray Received;
                bool Answered = false;
            };
            auto reading = std::make_shared<Reading>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, reading] {
                if (reading->Answered) {
                    socket->readAll();
                    return;
                }
                reading->Received += socket->readAll();
                const qsizetype end = reading->Received.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (static_cast<std::size_t>(reading->Received.size()) > kMaxRequestHeader) socket->abort();
                    return;
                }
                reading->Answered = true;
                const QByteArray header = reading->Received.left(end);
                Answer(socket, Parse(header));
            });
        }
    }

    static TestHttpRequest Parse(const QByteArray& header) {
        TestHttpRequest request;
        const QList<QByteArray> lines = header.split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        request.Method = words.value(0).toStdString();
        request.Target = words.value(1).toStdString();
        const std::size_t question = request.Target.find('?');
        request.Path = request.Target.substr(0, question);
        if (question != std::string::npos) request.Query = request.Target.substr(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.Headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
                    lines[i].mid(colon + 1).trimmed().toStdString();
        }
        return request;
    }

    static const char* Reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 300: return "Multiple Choices";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 307: return "Temporary Redirect";
            case 308: return "Permanent Redirect";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default: return "Status";
        }
    }

    TestHttpAnswer Route(const TestHttpRequest& request) {
        auto route = routes_.find(request.Target);
        if (route == routes_.end()) route = routes_.find(request.Path);
        return route == routes_.end() ? TestHttpNotFoundPage() : route->second(request);
    }

    void Answer(QTcpSocket* socket, const TestHttpRequest& request) {
        requests_.push_back(request);
        auto answer = std::make_shared<const TestHttpAnswer>(Route(request));
        const auto send = [socket, answer] {
            QByteArray header =
                "HTTP/1.1 " + QByteArray::number(answer->Status) + " " + Reason(answer->Status) + "\r\n";
            if (!answer->OmitLength) {
                const std::int64_t length = answer->AnnouncedLength >= 0
                                                ? answer->AnnouncedLength
                                                : static_cast<std::int64_t>(answer->Body.size());
                header += "Content-Length: " + QByteArray::number(static_cast<qint64>(length)) + "\r\n";
            }
            header += "Connection: close\r\n";
            for (const auto& [name, value] : answer->Headers)
                header += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
            header += "\r\n";
            socket->write(header);
            if (answer->StallAfterHeader) return;
            if (answer->PieceBytes == 0) {
                socket->write(answer->Body.data(), static_cast<qint64>(answer->Body.size()));
                socket->disconnectFromHost();
                return;
            }
            SendPieces(socket, answer, 0);
        };
        if (answer->DelayMs > 0)
            QTimer::singleShot(answer->DelayMs, socket, send);
        else
            send();
    }

    // Writes the piece at `offset` and schedules the next one; closes after the last.
    static void SendPieces(QTcpSocket* socket, const std::shared_ptr<const TestHttpAnswer>& answer,
                           std::size_t offset) {
        const std::size_t size = answer->Body.size();
        const std::size_t piece = std::min(answer->PieceBytes, size - offset);
        socket->write(answer->Body.data() + offset, static_cast<qint64>(piece));
        if (offset + piece >= size) {
            socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(answer->PieceDelayMs, socket,
                           [socket, answer, next = offset + piece] { SendPieces(socket, answer, next); });
    }

    std::vector<TestHttpRequest> requests_;
    std::map<std::string, Handler> routes_;
    QTcpServer server_;  // last: its sockets and their callbacks go before the tables they use
};

}  // namespace testsupport
