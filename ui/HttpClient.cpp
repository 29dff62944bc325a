// The address rules that every HTTP client applies before it sends anything: which
// addresses may be requested and which redirects may be followed.
#include "HttpClient.h"

#include <QUrl>

const char* HttpOutcomeName(HttpOutcome outcome) {
    switch (outcome) {
        case HttpOutcome::Completed: return "Completed";
        case HttpOutcome::ConnectionRefused: return "ConnectionRefused";
        case HttpOutcome::HostNotFound: return "HostNotFound";
        case HttpOutcome::TimedOut: return "TimedOut";
        case HttpOutcome::BrokenOff: return "BrokenOff";
        case HttpOutcome::TooLarge: return "TooLarge";
        case HttpOutcome::SchemeRefused: return "SchemeRefused";
        case HttpOutcome::RedirectRefused: return "RedirectRefused";
        case HttpOutcome::SecureChannelFailed: return "SecureChannelFailed";
        case HttpOutcome::SizeMismatch: return "SizeMismatch";
        case HttpOutcome::HashMismatch: return "HashMismatch";
        case HttpOutcome::FileError: return "FileError";
        case HttpOutcome::Busy: return "Busy";
        case HttpOutcome::NetworkError: return "NetworkError";
    }
    return "?";
}

namespace {

// Addresses are read strictly: text that QUrl would have to repair is no address to send.
QUrl ReadUrl(const std::string& url) { return QUrl(QString::fromStdString(url), QUrl::StrictMode); }

std::string Refusal(const QUrl& url) {
    if (!url.isValid()) return "not a valid address";
    // QUrl keeps schemes in lower case, so "HTTP:" and "http:" compare alike.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return "only http and https addresses are requested, not \"" + scheme.toStdString() + ":\"";
    if (url.host().isEmpty()) return "the address names no host";
    return {};
}

}  // namespace

std::string HttpAddressRefusal(const std::string& url) { return Refusal(ReadUrl(url)); }

std::string HttpRedirectRefusal(const std::string& from, const std::string& to, int followed) {
    if (followed >= kHttpMaxRedirects)
        return "more than " + std::to_string(kHttpMaxRedirects) + " redirects";
    const QUrl target = ReadUrl(to);
    std::string refusal = Refusal(target);
    if (!refusal.empty()) return "redirect refused: " + refusal;
    if (ReadUrl(from).scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
        return "redirect refused: from https down to http";
    return {};
}
