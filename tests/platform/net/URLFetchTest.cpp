#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "platform/net/URLFetch.h"

namespace {

using platform::URLFetch;

std::string text(const std::optional<URLFetch::Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

TEST(URLFetch, DataURLs) {
    struct Case {
        std::string url, expected;
    };
    const std::vector<Case> cases = {
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"DATA:;BASE64,aGk", "hi"},
        {"data:,a%20b%2", "a b%2"},
        {"data:text/plain,plain", "plain"},
        {"data:;base64,***", "<none>"},
        {"data:no-comma", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(URLFetch::fetch(c.url, {})), c.expected) << c.url;
}

TEST(URLFetch, OnlyWebAndDataSchemes) {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "/etc/hostname", "http://", "gopher://a/b"})
        EXPECT_FALSE(URLFetch::fetch(url, {})) << url;
}

TEST(URLFetch, LimitsOfAPeer) {
    nettest::PeerServer peer;
    URLFetch::Limits limits;
    limits.timeoutSeconds = 0.3;
    limits.maxBytes = 1000;
    struct Case {
        std::string path, expected;
    };
    const std::vector<Case> cases = {
        {"/small", "hello"},
        {"/big", "<none>"},      // over the size cap
        {"/missing", "<none>"},  // not 2xx
        {"/hop/3", "arrived"},   // three redirects
        {"/hop/4", "<none>"},    // one too many
        {"/silent", "<none>"},   // gives up after the time limit
    };
    for (const Case& c : cases) EXPECT_EQ(text(URLFetch::fetch(peer.url(c.path), limits)), c.expected) << c.path;
    limits.maxBytes = 3;
    EXPECT_FALSE(URLFetch::fetch("data:,abcd", limits));
}

}  // namespace
