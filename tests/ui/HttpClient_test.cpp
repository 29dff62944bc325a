// The address rules every HTTP client applies before it sends a request or follows a
// redirect. HTTPS is not served on this machine, so its rules are pinned here, on addresses.
#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"

namespace {

TEST(HttpAddressRules, OnlyHttpAndHttpsAddressesWithAHostAreRequested) {
    const struct {
        const char* Url;
        bool Allowed;
    } cases[] = {
        {"http://weather.example/pub/data/observations/metar/stations/EKCH.TXT", true},
        {"https://updates.example/or84arupdates.php?version=040100123&navdate=2000-01-01", true},
        {"HTTPS://updates.example/", true},
        {"http://127.0.0.1:8080/x", true},
        {"file:///etc/passwd", false},
        {"data:text/plain,secret", false},
        {"ftp://updates.example/Orvale4.exe", false},
        {"qrc:/x", false},
        {"http:///no-host", false},
        {"/relative/path", false},
        {"", false},
        {"http://bad host/", false},
        {"http://a.example/x\r\nHost: b.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpAddressRefusal(c.Url).empty(), c.Allowed) << c.Url << ": " << HttpAddressRefusal(c.Url);
}

TEST(HttpAddressRules, RedirectsStayOnHttpOrHttpsNeverGoDownAndStopAfterFive) {
    const struct {
        const char* From;
        const char* To;
        int Followed;
        bool Allowed;
    } cases[] = {
        {"http://a.example/", "http://b.example/x", 0, true},
        {"http://a.example/", "https://a.example/", 0, true},
        {"https://a.example/", "https://b.example/", 4, true},
        {"https://a.example/", "http://a.example/", 0, false},
        {"https://a.example/", "HTTP://a.example/", 0, false},
        {"http://a.example/", "file:///etc/passwd", 0, false},
        {"http://a.example/", "ftp://a.example/f", 0, false},
        {"http://a.example/", "http://b.example/", kHttpMaxRedirects, false},
    };
    for (const auto& c : cases) {
        const std::string why = HttpRedirectRefusal(c.From, c.To, c.Followed);
        EXPECT_EQ(why.empty(), c.Allowed) << c.From << " -> " << c.To << " after " << c.Followed << ": " << why;
    }
}

}  // namespace
