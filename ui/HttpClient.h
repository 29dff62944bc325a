// The HTTP client that the programs' commands use for their GET requests (the weather fetch,
// the update query, the updater's downloads), as one small interface so that a command's
// tests can hand it a scripted client instead of the network.
//
// A request blocks its caller until the answer is complete or has failed, while the caller's
// event loop keeps running: windows repaint, timers fire and other commands may run. Those
// commands must guard against re-entry themselves; a client object refuses a second request
// while its first one runs (`HttpOutcome::Busy`).
//
// Invariants every implementation keeps:
// - Only `http` and `https` addresses are requested, and redirects are followed only to such
//   addresses, at most `kHttpMaxRedirects` times, and never from `https` down to `http`.
// - Every request has an inactivity time-out and a size cap; neither can be switched off.
// - An answer that failed (`Outcome` other than `Completed`) never hands over its body: the
//   memory body is empty and no target file is written.
// - In file mode the answer goes into "<target>.part" beside the target and replaces the
//   target in one rename only when it completed with status 200, its length matches what
//   the server announced and what the caller expected, and its SHA-256 matches when one was
//   given. Otherwise the ".part" file is removed and the target stays as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// How a request ended. `Completed` means a whole answer arrived, whatever its status; every
// other value is a failed request, which carries no body.
enum class HttpOutcome {
    Completed,
    ConnectionRefused,    // nothing listens at the address
    HostNotFound,         // the host name does not resolve
    TimedOut,             // the inactivity time-out passed without a byte
    BrokenOff,            // the connection ended before the answer was whole
    TooLarge,             // the answer is, or announces to be, larger than the size cap
    SchemeRefused,        // not an http or https address with a host; nothing was sent
    RedirectRefused,      // a redirect past the limit, to another scheme, or down to http
    SecureChannelFailed,  // the TLS handshake or the certificate check failed
    SizeMismatch,         // file mode: the length differs from the expected size
    HashMismatch,         // file mode: the SHA-256 differs from the expected one
    FileError,            // file mode: the ".part" file could not be written or renamed
    Busy,                 // this client already runs a request; nothing was sent
    NetworkError,         // any other failure of the connection or the protocol
};

// The outcome's name for messages and test output ("Completed", "TimedOut", ...).
const char* HttpOutcomeName(HttpOutcome outcome);

inline constexpr int kHttpMaxRedirects = 5;
inline constexpr int kHttpDefaultTimeoutMs = 30000;
inline constexpr std::int64_t kHttpDefaultMaxBytes = std::int64_t{256} << 20;

struct HttpOptions {
    // Milliseconds without a byte of the answer (counted from the request, so a connection
    // that never opens counts too) after which the request fails with `TimedOut`. A value of
    // 0 or less takes the default.
    int InactivityTimeoutMs = kHttpDefaultTimeoutMs;
    // The largest body accepted; a larger answer fails with `TooLarge`. A value of 0 or less
    // takes the default.
    std::int64_t MaxBytes = kHttpDefaultMaxBytes;
    // Called as the body arrives with the bytes received so far and the length the server
    // announced (-1 when it announced none); after a complete answer, last with the final
    // count. It may run other work, but a request on the same client gets `Busy`. An
    // exception it throws ends the request (the ".part" file removed, the target kept) and
    // comes out of `Get`.
    std::function<void(std::int64_t received, std::int64_t total)> Progress;
    // File mode when not empty: the file the answer replaces (a local path, UTF-8).
    std::string TargetPath;
    // File mode: the exact body length required, or -1 for none.
    std::int64_t ExpectedSize = -1;
    // File mode: the SHA-256 of the body as 64 hexadecimal digits (either case), or empty.
    std::string ExpectedSha256;
};

struct HttpResult {
    HttpOutcome Outcome = HttpOutcome::Completed;
    // The status of the last answer (after redirects); 0 when no answer header arrived.
    int Status = 0;
    // Memory mode: the body of a completed answer, also of an error status (an error page).
    // Empty in file mode and after a failure.
    std::string Body;
    // Body bytes received of the last answer, and the length it announced (-1 when none).
    std::int64_t Received = 0;
    std::int64_t Total = -1;
    // File mode: true when the target now holds the answer.
    bool FileReplaced = false;
    // What went wrong, in words, for a failure or an error status; empty otherwise.
    std::string Message;

    // A whole answer arrived (it may still carry an error status).
    bool Completed() const { return Outcome == HttpOutcome::Completed; }
    // A whole answer arrived and its status is 400 or above: the server refused.
    bool ErrorStatus() const { return Completed() && Status >= 400; }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // GET `url` (UTF-8 text) with `options`; blocks until the answer is complete or failed
    // while the event loop runs. Reports every failure in the result and throws only what
    // the progress callback threw.
    virtual HttpResult Get(const std::string& url, const HttpOptions& options) = 0;
};

// Why `url` may not be requested at all (not http or https, or without a host); empty when
// it may.
std::string HttpAddressRefusal(const std::string& url);

// Why a redirect from `from` to `to` (already resolved against `from`) may not be followed
// when `followed` redirects came before it; empty when it may.
std::string HttpRedirectRefusal(const std::string& from, const std::string& to, int followed);
