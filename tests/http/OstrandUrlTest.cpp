#include <gtest/gtest.h>

#include <string>

#include "http/OstrandUrl.h"
#include "log/Logger.h"
#include "support/TextSupport.h"
#include "text/StringBuffer.h"

namespace {

using tarvex::OstrandUrl;
using tarvex::StringBuffer;

// The parts of a URL as "host|port|user|password|path|query|fragment".
std::string crack(const char* url) {
    StringBuffer host, user, password, path, query, fragment;
    int32_t port = -1;
    EXPECT_TRUE(OstrandUrl::crackUrl(url, host, port, user, password, path, query, fragment));
    std::string out = std::string(host.getString()) + "|" + std::to_string(port);
    for (const StringBuffer* part : {&user, &password, &path, &query, &fragment})
        out += "|" + std::string(part->getString());
    return out;
}

TEST(OstrandUrlTest, CrackUrlSplitsEveryPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://Srv.LOCAL/A?b=1#top", "srv.local|443|||/A|b=1|top"},
        {"http://joe:secret@h.example/x", "h.example|80|joe|secret|/x||"},
        {"http://joe:secret@h.example", "joe:secret@h.example|80|||/||"},
        // The port is taken with or without a path after it.
        {"http://host:8080", "host|8080|||/||"},
        {"http://host:8080/", "host|8080|||/||"},
        {"http://host:8080?q=1", "host|8080||||q=1|"},
        {"http://host?x=1", "host|80||||x=1|"},
        {"http://host", "host|80|||/||"},
        {"host/a", "host|80|||/a||"},
        {"c:\\dir\\file.xml", "|80|||/dir/file.xml||"},
        {"http://h/p?a=1#x#y", "h|80|||/p|a=1#x|y"},
        {"http://[::1]:8443/v6", "[::1]|8443|||/v6||"},
        {"http://hh:99999/", "hh|99999|||/||"},
        {"http://h:8080/", "|80|||/||"},  // a drive letter, not a host
    };
    for (const auto& c : cases) EXPECT_EQ(crack(c.first), c.second) << c.first;
    StringBuffer a, b, c, d, e, f;
    int32_t port = 0;
    EXPECT_FALSE(OstrandUrl::crackUrl(nullptr, a, port, b, c, d, e, f));
    EXPECT_EQ(port, 80);
}

TEST(OstrandUrlTest, AdmissionRefusesMediaAndOverlongUrls) {
    tarvex::Logger log;
    std::string base = "http://h/";
    EXPECT_TRUE(OstrandUrl::admitUrl((base + std::string(800 - base.size(), 'a')).c_str(), 800, log));
    EXPECT_FALSE(OstrandUrl::admitUrl((base + std::string(801 - base.size(), 'a')).c_str(), 800, log));
    EXPECT_FALSE(OstrandUrl::admitUrl("http://h/song.MP3", 800, log));
    EXPECT_TRUE(OstrandUrl::admitUrl("http://h/song.mp3?x=1", 800, log));
    EXPECT_NE(tarvex_test::logText(log).find("Does not support URLs with this file extension"), std::string::npos);
}

TEST(OstrandUrlTest, RedirectsResolveAgainstTheCurrentDirectory) {
    struct Case {
        const char* current;
        const char* location;
        const char* want;
    } cases[] = {
        {"http://h/dir/a.xml", "b.xml", "http://h/dir/b.xml"},
        {"http://h/dir/sub/a.xml", "../b.xml", "http://h/dir/b.xml"},
        {"http://h/dir/a.xml", "./x/../c.xml?q=1", "http://h/dir/c.xml?q=1"},
        {"http://h/dir/a.xml", "../../../up.xml", "http://h/up.xml"},
        {"http://h/dir/a.xml", "/c.xml", "http://h/c.xml"},
        {"http://h/dir/a.xml", "/a/./b/../c.xml", "http://h/a/c.xml"},
        {"http://h", "/c.xml", "http://h/c.xml"},
        {"http://h", "c.xml", "http://h/c.xml"},
        {"http://h:81/dir/a.xml?old=1", "?new=2", "http://h:81/dir/a.xml?new=2"},
        {"https://h/dir/a.xml", "//k/d", "https://k/d"},
        {"http://h/dir/a.xml", "https://k/d", "https://k/d"},
        {"http://h/dir/a.xml", "HTTP://K/D", "HTTP://K/D"},
        {"http://h/dir/a.xml", "http-notes.xml", "http://h/dir/http-notes.xml"},
        {"h/dir/a.xml", "b.xml", "h/dir/b.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " + " + c.location);
        StringBuffer out;
        OstrandUrl::buildRedirectUrl(c.current, StringBuffer(c.location), out);
        EXPECT_EQ(std::string(out.getString()), c.want);
    }
}

}  // namespace
