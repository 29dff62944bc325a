// The HTTP client on Qt Network that the programs use outside tests.
//
// Each request runs a local event loop until its answer is complete or has failed, so the
// caller blocks while windows repaint and timers fire. Redirects are followed here, not by
// Qt, so that the address rules of HttpClient.h hold for every hop. Certificates are always
// verified. Answers are asked for without content coding, so the bytes counted against the
// size cap and the announced length are the bytes stored.
#pragma once

#include <memory>

#include "HttpClient.h"

class QNetworkAccessManager;

class HttpNetworkClient : public HttpClient {
public:
    HttpNetworkClient();
    ~HttpNetworkClient() override;
    HttpNetworkClient(const HttpNetworkClient&) = delete;
    HttpNetworkClient& operator=(const HttpNetworkClient&) = delete;

    // Needs a QCoreApplication on the calling thread. The client must outlive the call (a
    // progress callback may not delete it).
    HttpResult Get(const std::string& url, const HttpOptions& options) override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    bool busy_ = false;
};
