#include "cache/RemoteUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RemoteUrl, ParsesBaseUrls) {
    const struct {
        const char* Text;
        bool Secure;
        const char* Host;
        int Port;
        const char* Path;
        const char* User;
        const char* Password;
        const char* Shown;
    } cases[] = {
        {"http://cache", false, "cache", 80, "", "", "", "http://cache"},
        {"https://cache.example.com/", true, "cache.example.com", 443, "", "", "",
         "https://cache.example.com"},
        {"HTTP://Cache:8080/team/ferrule//", false, "Cache", 8080, "/team/ferrule", "", "",
         "http://Cache:8080/team/ferrule"},
        {"http://127.0.0.1:80/a", false, "127.0.0.1", 80, "/a", "", "", "http://127.0.0.1/a"},
        {"https://host:80", true, "host", 80, "", "", "", "https://host:80"},
        {"http://[::1]:9090/c", false, "::1", 9090, "/c", "", "", "http://[::1]:9090/c"},
        {"https://ci:s3cret@cache/x", true, "cache", 443, "/x", "ci", "s3cret", "https://cache/x"},
        {"http://ci@cache", false, "cache", 80, "", "ci", "", "http://cache"},
        {"http://a%40b:p%3Ass%2F@cache:1", false, "cache", 1, "", "a@b", "p:ss/", "http://cache:1"},
        {"http://u:p@q@cache", false, "", 0, "", "", "", ""}, // an @ in a password is escaped
        {"http://cache/%7Eme/a@b", false, "cache", 80, "/%7Eme/a@b", "", "",
         "http://cache/%7Eme/a@b"},
        {"http://cache:", false, "cache", 80, "", "", "", "http://cache"},
    };
    for (const auto& c : cases) {
        const TRemoteUrlParse parse = ParseRemoteUrl(c.Text);
        if (!*c.Host) {
            EXPECT_FALSE(parse.Ok) << c.Text;
            continue;
        }
        ASSERT_TRUE(parse.Ok) << c.Text << ": " << parse.Error;
        EXPECT_EQ(parse.Url.Secure, c.Secure) << c.Text;
        EXPECT_EQ(parse.Url.Host, c.Host) << c.Text;
        EXPECT_EQ(parse.Url.Port, c.Port) << c.Text;
        EXPECT_EQ(parse.Url.Path, c.Path) << c.Text;
        EXPECT_EQ(parse.Url.User, c.User) << c.Text;
        EXPECT_EQ(parse.Url.Password, c.Password) << c.Text;
        EXPECT_EQ(parse.Url.Shown(), c.Shown) << c.Text;
    }
}

TEST(RemoteUrl, NamesRequestsUnderTheBasePath) {
    EXPECT_EQ(ParseRemoteUrl("http://h/base/").Url.RequestPath("ac/00ff"), "/base/ac/00ff");
    EXPECT_EQ(ParseRemoteUrl("http://h").Url.RequestPath("cas/1"), "/cas/1");
}

// Every bad URL carries a secret; no reason may show it.
TEST(RemoteUrl, RejectsBadUrlsWithAReasonThatShowsNoSecret) {
    const struct {
        const char* Text;
        const char* Reason;
    } cases[] = {
        {"ftp://u:Secret1@cache", "http:// or https://"},
        {"cache:Secret1", "http:// or https://"},
        {"http://u:Secret1@", "no host"},
        {"http://u:Secret1@:8080", "no host"},
        {"http://u:Secret1@cache:0", "port"},
        {"http://u:Secret1@cache:65536", "port"},
        {"http://u:Secret1@cache:99999999999999999999", "port"},
        {"http://u:Secret1@cache:8o", "port"},
        {"http://u:Sec/ret1@cache", "port"}, // the / ends the host part early
        {"http://u:Secret1@ca$he", "host"},
        {"http://u:Secret1@[::1", "IPv6"},
        {"http://u:Secret1@[zz]", "IPv6"},
        {"http://u:Secret1@[::1]x", "IPv6"},
        {"http://u:Secret1%zz@cache", "escapes"},
        {"http://u:Secret1%4@cache", "escapes"},
        {"http://u:Secr\"et1@cache", "escapes"},
        {"http://:Secret1@cache", "user name"},
        {"http://u:Secret1@cache/a b", "space"},
        {"http://u:Secret1@cache/\x01", "control"},
        {"http://u:Secret1@cache/\xC3\xA9", "non-ASCII"},
        {"http://u:Secret1@cache/a?x=1", "query"},
        {"http://u:Secret1@cache/a#x", "fragment"},
        {"http://u:Secret1@cache/a%2", "path"},
        {"http://u:Secret1@cache/a\\b", "path"},
    };
    for (const auto& c : cases) {
        const TRemoteUrlParse parse = ParseRemoteUrl(c.Text);
        EXPECT_FALSE(parse.Ok) << c.Text;
        EXPECT_NE(parse.Error.find(c.Reason), std::string::npos) << c.Text << ": " << parse.Error;
        for (const char* part : {"Secret1", "Secr", "ret1", "Sec/"})
            EXPECT_EQ(parse.Error.find(part), std::string::npos) << c.Text << ": " << parse.Error;
    }
}

TEST(RemoteUrl, Base64FollowsTheRfcVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64(c.first), c.second) << c.first;
    EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(RemoteUrl, CredentialsBecomeHeaderLines) {
    const struct {
        const char* Url;
        const char* HeaderLine;
        const char* Headers;
    } cases[] = {
        {"http://cache", "", ""},
        {"http://Aladdin:open%20sesame@cache", "",
         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
        {"http://ci@cache", "", "Authorization: Basic Y2k6\r\n"},
        {"http://cache", "Authorization: Bearer abc.def", "Authorization: Bearer abc.def\r\n"},
        {"http://cache", "X-Api-Key:\t k1 ", "X-Api-Key: k1\r\n"},
        // The line given wins over the URL's user and password.
        {"http://u:p@cache", "Authorization: Bearer t", "Authorization: Bearer t\r\n"},
    };
    for (const auto& c : cases) {
        const TRemoteUrlParse parse = ParseRemoteUrl(c.Url);
        ASSERT_TRUE(parse.Ok) << c.Url;
        std::string headers = "left over", why;
        EXPECT_TRUE(CredentialHeaders(parse.Url, c.HeaderLine, headers, why)) << c.HeaderLine;
        EXPECT_EQ(headers, c.Headers) << c.Url << " " << c.HeaderLine;
    }
}

TEST(RemoteUrl, RejectsAHeaderThatIsNoSingleLineWithoutShowingIt) {
    const TRemoteUrl url = ParseRemoteUrl("http://cache").Url;
    for (const char* line : {"Bearer Secret1", "Authorization Secret1", ": Secret1",
                             "Authorization:", "Author ization: Secret1",
                             "Authorization: Secret1\r\nX-Other: 1", "X: Secret1\n",
                             "X: Secr\x01"
                             "et1",
                             "X: Secret1\x7F"}) {
        std::string headers, why;
        EXPECT_FALSE(CredentialHeaders(url, line, headers, why)) << line;
        EXPECT_TRUE(headers.empty()) << line;
        EXPECT_FALSE(why.empty()) << line;
        EXPECT_EQ(why.find("Secr"), std::string::npos) << why;
    }
}

} // namespace
