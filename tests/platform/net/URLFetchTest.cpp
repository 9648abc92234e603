#include <gtest/gtest.h>

#include <net/if.h>

#include <chrono>
#include <future>
#include <thread>

#include "HostileServer.h"
#include "NetTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/net/URLFetch.h"
#include "platform/net/URLFetchCancel.h"

namespace {

using platform::URLFetch;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerKeepsFreedBlocks = true;
#else
constexpr bool kSanitizerKeepsFreedBlocks = false;
#endif

std::string text(const std::optional<URLFetch::Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

TEST(URLFetch, MalformedURLsAreRefusedWithoutThrowing) {
    nettest::PeerServer peer;
    const std::string port = std::to_string(peer.port());
    for (const std::string& url : {std::string("http://127.0.0.1:99999999999/small"), std::string("http://127.0.0.1:-1/small"),
                                   std::string("http://127.0.0.1:65536/small"), "http://user:pw@127.0.0.1:" + port + "/small",
                                   std::string("http://[::1/small"), std::string("http://:") + port + "/small"}) {
        std::optional<URLFetch::Bytes> bytes;
        EXPECT_NO_THROW(bytes = URLFetch::fetch(url, {})) << url;
        EXPECT_FALSE(bytes) << url;
    }
    EXPECT_EQ(peer.requests(), 0);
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

TEST(URLFetch, OnlyFromAnAddressWhicheverWayItIsWritten) {
    nettest::PeerServer peer;
    struct Case {
        std::string only, url;
        bool fetched;
    };
    const std::string port = std::to_string(peer.port());
    const std::vector<Case> cases = {
        {"127.0.0.1", "http://127.0.0.1:" + port + "/small", true},
        {"::ffff:127.0.0.1", "http://127.0.0.1:" + port + "/small", true},
        {"::FFFF:127.0.0.1", "http://localhost:" + port + "/small", true},
        {"127.0.0.1", "http://[::ffff:127.0.0.1]:" + port + "/small", true},
        {"::ffff:127.0.0.1", "http://[::ffff:127.0.0.1]:" + port + "/small", true},
        {"127.0.0.2", "http://127.0.0.1:" + port + "/small", false},
        {"::ffff:127.0.0.2", "http://[::ffff:127.0.0.1]:" + port + "/small", false},
        {"::1", "http://127.0.0.1:" + port + "/small", false},
        {"not an address", "http://127.0.0.1:" + port + "/small", false},
    };
    for (const Case& c : cases) {
        URLFetch::Limits limits;
        limits.onlyFromAddress = c.only;
        std::string refusal;
        EXPECT_EQ(text(URLFetch::fetch(c.url, limits, nullptr, &refusal)), c.fetched ? "hello" : "<none>") << c.only << " " << c.url;
        EXPECT_EQ(refusal.empty(), c.fetched) << c.only << " " << c.url << ": " << refusal;
    }
    // The refused ones asked nothing (the server counts a request once it has answered it, so the last may
    // not be counted yet).
    EXPECT_LE(peer.requests(), 5);
}

TEST(URLFetch, ANameIsAskedOfTheOnlyAddressWithoutALookup) {
    // Names under ".invalid" never resolve: an answer shows that nothing was looked up, and the request still
    // names the URL's host.
    nettest::PeerServer peer;
    const std::string port = std::to_string(peer.port());
    struct Case {
        std::string url, expected;
    };
    const std::vector<Case> cases = {
        {"http://slow-1.invalid:" + port + "/host", "slow-1.invalid:" + port},
        {"http://slow-2.invalid:" + port + "/hop/2", "arrived"},
    };
    URLFetch::Limits limits;
    limits.onlyFromAddress = "127.0.0.1";
    for (const Case& c : cases) EXPECT_EQ(text(URLFetch::fetch(c.url, limits)), c.expected) << c.url;
}

TEST(URLFetch, ALinkLocalAddressIsAskedOnItsOwnLinkOnly) {
    // The zone is part of a link-local address: the same address on the loopback's link (or on none named) is
    // another host, which must not be asked in the poster's stead.
    const auto [address, link] = nettest::linkLocalAddress();
    if (address.empty()) GTEST_SKIP() << "no link-local IPv6 address here";
    const std::string index = std::to_string(if_nametoindex(link.c_str()));
    nettest::PeerServer peer(address + "%" + link);
    ASSERT_GT(peer.port(), 0);
    const std::string port = std::to_string(peer.port());
    const auto url = [&](const std::string& zone, const std::string& path) {
        return "http://[" + address + (zone.empty() ? "" : "%25" + zone) + "]:" + port + path;
    };
    peer.redirect("/elsewhere", url("lo", "/small"));
    struct Case {
        std::string only, url;
        bool fetched, refused;
    };
    const std::vector<Case> cases = {
        {address + "%" + link, url(link, "/small"), true, false},
        {address + "%" + index, url(link, "/small"), true, false},
        // Without a zone the URL names the poster's own link.
        {address + "%" + link, url("", "/small"), true, false},
        {address + "%lo", url(link, "/small"), false, true},
        {address + "%" + link, url("lo", "/small"), false, true},
        {address + "%" + link, url("no-such-link", "/small"), false, true},
        // A poster whose link is unknown is asked on none.
        {address, url(link, "/small"), false, true},
        // A redirect on the poster's host to another link.
        {address + "%" + link, url(link, "/elsewhere"), false, false},
    };
    for (const Case& c : cases) {
        URLFetch::Limits limits;
        limits.onlyFromAddress = c.only;
        std::string refusal;
        EXPECT_EQ(text(URLFetch::fetch(c.url, limits, nullptr, &refusal)), c.fetched ? "hello" : "<none>") << c.only << " " << c.url;
        EXPECT_EQ(!refusal.empty(), c.refused) << c.only << " " << c.url << ": " << refusal;
    }
    // The three fetched and the redirect; the server counts a request once it has answered it.
    EXPECT_LE(peer.requests(), 4);
}

// What a hostile server sends after reading the request.
struct Hostile {
    const char* name;
    std::function<void(nettest::HostileServer::Connection&)> script;
    std::string expected;
};

std::string repeated(const std::string& unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(URLFetch, HostileAnswersEndWithinTheirBounds) {
    // Sends `unit` until the client goes (or 256 MB went out).
    const auto endless = [](std::string start, std::string unit) {
        return [start = std::move(start), unit = repeated(unit, 65536 / unit.size())](nettest::HostileServer::Connection& c) {
            if (!c.readHead() || !c.send(start)) return;
            for (size_t sent = 0; sent < (256u << 20) && c.send(unit); sent += unit.size()) {}
        };
    };
    const auto answer = [](std::string bytes) {
        return [bytes = std::move(bytes)](nettest::HostileServer::Connection& c) {
            if (c.readHead()) c.send(bytes);
        };
    };
    std::string gzipBomb;
    const std::string zeros(1 << 20, '\0');
    httplib::detail::gzip_compressor compressor;
    for (int i = 0; i < 40; ++i)
        compressor.compress(zeros.data(), zeros.size(), i == 39, [&](const char* data, size_t n) {
            gzipBomb.append(data, n);
            return true;
        });
    const std::vector<Hostile> cases = {
        // A status line whose reason phrase is 30 KB: read without cost growing with it.
        {"long status line", answer("HTTP/1.1 200 " + std::string(30000, 'x') + "\r\nContent-Length: 5\r\n\r\nhello"), "hello"},
        {"endless headers", endless("HTTP/1.1 200 OK\r\n", "a: b\r\n"), "<none>"},
        {"a header line that never ends", endless("HTTP/1.1 200 OK\r\nX-Long: ", "a"), "<none>"},
        {"a status line that never ends", endless("HTTP/1.1 200 ", "x"), "<none>"},
        {"endless interim answers", endless("", "HTTP/1.1 100 Continue\r\n\r\n"), "<none>"},
        {"endless chunked body", endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "400\r\n" + std::string(1024, 'b') + "\r\n"), "<none>"},
        {"endless body without a length", endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "b"), "<none>"},
        {"announced body over the cap", answer("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\nbbbb"), "<none>"},
        {"gzip inflating past the cap", answer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                               std::to_string(gzipBomb.size()) + "\r\n\r\n" + gzipBomb), "<none>"},
    };
    URLFetch::Limits limits;
    limits.timeoutSeconds = 60;  // the bounds of size end them, not the time
    for (const Hostile& c : cases) {
        nettest::HostileServer server(c.script);
        platform::ProcessMemory::resetPeakResident();
        const std::size_t before = platform::ProcessMemory::peakResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(text(URLFetch::fetch(server.url("/a.png"), limits)), c.expected) << c.name;
        const double seconds = secondsSince(start);
        const std::size_t peak = platform::ProcessMemory::peakResidentBytes();
        server.stop();
        // Ended by a bound of size, long before the time limit (which a server pacing itself would reach).
        EXPECT_LT(seconds, 30) << c.name;
        // What the server could write before the fetch stopped reading: the bounds (64 KB of head, 32 MB of
        // body) and what the sockets buffer. Unbounded, the 256 MB went.
        EXPECT_LT(server.bytesWritten(), std::size_t{100} << 20) << c.name;
        if (!kSanitizerKeepsFreedBlocks) {
            EXPECT_LT(peak - std::min(before, peak), std::size_t{80} << 20) << c.name;
        }
    }
}

TEST(URLFetch, AServerPacingItselfEndsAtTheWholeDeadline) {
    // One byte at a time, each well within any limit on a single read, for far longer than the fetch may take.
    nettest::HostileServer server([](nettest::HostileServer::Connection& c) {
        if (!c.readHead()) return;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b');
        for (char byte : answer)
            if (!c.send(std::string(1, byte)) || !c.pause(0.25)) return;
    });
    URLFetch::Limits limits;
    limits.timeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(URLFetch::fetch(server.url("/slow.png"), limits));
    // 1 s expected; the server would go on for 250 s.
    EXPECT_LT(secondsSince(start), 20);
}

TEST(URLFetch, CancellingEndsAFetchAtOnce) {
    nettest::HostileServer server([](nettest::HostileServer::Connection& c) {
        if (c.readHead()) c.pause(120);
    });
    URLFetch::Limits limits;
    limits.timeoutSeconds = 120;
    platform::URLFetchCancel cancel;
    auto fetched = std::async(std::launch::async, [&] { return URLFetch::fetch(server.url("/x"), limits, &cancel); });
    ASSERT_TRUE(server.waitForConnections(1, 30));
    const auto start = std::chrono::steady_clock::now();
    cancel.cancel();
    ASSERT_EQ(fetched.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(fetched.get());
    EXPECT_LT(secondsSince(start), 20);
    // A token cancelled before the fetch starts lets it ask nobody.
    EXPECT_FALSE(URLFetch::fetch(server.url("/x"), limits, &cancel));
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
