// The server reads a request's head one way for all it decides: where the request goes (an inflating thread
// or a worker), how its body is framed, and what coding its handler sees; and it reads a chunked body by the
// same rules it framed it by, compressed or not.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CompressedBodies.h"
#include "NetTestSupport.h"
#include "platform/net/HttpServer.h"

namespace {

using nettest::packed;
using platform::HttpServer;

// It is 41 bytes long, a number the cases below rely on: `chunked` cuts it into pieces of 16, 16
// and 9 bytes.
const std::string kText = "{\"name\": \"a kitten\", \"frames\": [1, 2, 3]}";

// Skips "HTTP/1.1 " (9 characters) and takes the three digits after it. An answer cut short or
// never received gives an empty status, so the check fails with the case's name instead of
// `substr` throwing.
std::string statusOf(const std::string& answer) { return answer.size() < 12 ? std::string() : answer.substr(9, 3); }

// Everything after the first empty line; the 4 skips the CRLF CRLF itself. Without an empty line
// the result is empty, the same as for an answer with no body.
std::string bodyOf(const std::string& answer) {
    const std::size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// `data` in chunks of at most 16 bytes, each size line ending in `lineEnd`, then the last chunk and `trailer`
// (field lines, each with its CRLF) and the empty line.
std::string chunked(const std::string& data, const std::string& trailer = "", const std::string& lineEnd = "\r\n") {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 16) {
        const std::string piece = data.substr(at, 16);
        char size[16];
        // Chunk sizes are hexadecimal: a full piece of 16 bytes is announced as "10", the last 9
        // bytes of `kText` as "9".
        std::snprintf(size, sizeof size, "%zx", piece.size());
        // `lineEnd` also follows the data, and below it ends the last chunk's line and the
        // trailer. With "\n" the whole framing is therefore free of CRLF, not only the size lines.
        out += size + lineEnd + piece + lineEnd;
    }
    return out + "0" + lineEnd + trailer + lineEnd;
}

// Each test gets a running server whose handler echoes the coding and body it was given, so an
// answer shows what the handler saw. The hook and the handler also note the threads they run on,
// for comparing the two sets afterwards.
class HttpServerRequestHeadTest : public testing::Test {
protected:
    void SetUp() override {
        HttpServer::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        // Called on the server's threads, as the handler is, hence the lock both take around the
        // sets.
        settings.beforeInflating = [this](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            inflatingThreads.insert(std::this_thread::get_id());
        };
        server.addHandler("POST", "/echo", [this](platform::HttpRequest& request, platform::HttpResponse& response) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                handlerThreads.insert(std::this_thread::get_id());
            }
            // The bar keeps the two parts apart even when one is empty: a request without a coding
            // gives "|" and the body. Repeated fields are expected joined, as in "gzip,
            // identity|".
            response.body = request.header("Content-Encoding") + "|" + request.body;
        });
        // Handlers and hook are in place before the start. A fatal failure here keeps the test
        // body from running against a server that is not there.
        ASSERT_TRUE(server.start(settings));
    }

    // The answer to `request`, sent alone on a connection of its own.
    std::string answerTo(const std::string& request) {
        // A raw client, because a client library would not send these malformed heads.
        // `readAnswer` stops after Content-Length bytes, so the requests need no "Connection:
        // close".
        nettest::RawClient client(server.port());
        client.send(request);
        return client.readAnswer();
    }

    // Whether any handler ran on a thread that inflates.
    bool aHandlerRanWhereBodiesInflate() {
        // Server threads may still be adding ids, so the sets are compared under the lock. The
        // result is also false when either set is empty.
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::thread::id& id : handlerThreads)
            if (inflatingThreads.count(id)) return true;
        return false;
    }

    std::mutex mutex;
    std::set<std::thread::id> inflatingThreads, handlerThreads;
    // Last: it stops before what its handlers use goes.
    HttpServer server;
};

TEST_F(HttpServerRequestHeadTest, TheHeadIsReadOneWayForRoutingFramingAndCoding) {
    const std::string gzip = packed(kText, "gzip");
    const std::string length = "Content-Length: " + std::to_string(kText.size()) + "\r\n";
    // Content-Length counts the bytes on the wire, so a gzip body is announced by its packed size,
    // not by that of `kText`.
    const std::string gzipLength = "Content-Length: " + std::to_string(gzip.size()) + "\r\n";
    struct Case {
        const char* name;
        std::string fields;  // the head's field lines after the request line, each with its line end
        std::string body;
        std::string status;
        std::string answer;  // what the handler saw (its coding, a bar, its body), or a part of the refusal's reason
    };
    // A percent-encoded value must not be decoded anywhere. The length case is built to be right
    // if it were: for 41 bytes it sends "%341", where "%34" stands for "4" and the whole would
    // read 41. Likewise "%67zip" comes with a real gzip body, so a reader that decoded it would
    // answer 200 and show up.
    const std::vector<Case> cases = {
        {"a space before the colon, a gzip body", "Content-Encoding : gzip\r\n" + gzipLength, gzip, "400", "malformed"},
        {"a space before the colon, a plain body", "Content-Encoding : gzip\r\n" + length, kText, "400", "malformed"},
        {"a tab before the colon", "Content-Encoding\t: gzip\r\n" + gzipLength, gzip, "400", "malformed"},
        {"a space before the length's colon", "Content-Length : " + std::to_string(kText.size()) + "\r\n", kText, "400",
         "malformed"},
        {"a space before the transfer coding's colon", "Transfer-Encoding : chunked\r\n", chunked(kText), "400", "malformed"},
        {"a folded field", "Host: x\r\n  y\r\n" + length, kText, "400", "malformed"},
        {"a field line ending in a bare LF", "Host: x\n" + length, kText, "400", "CRLF"},
        {"a percent-encoded identity", "Content-Encoding: %69dentity\r\n" + length, kText, "415", "\"%69dentity\" is not supported"},
        {"a percent-encoded gzip", "Content-Encoding: %67zip\r\n" + gzipLength, gzip, "415", "\"%67zip\" is not supported"},
        {"a percent-encoded gzip among identities", "Content-Encoding: identity\r\nContent-Encoding: %67zip\r\n" + gzipLength,
         gzip, "415", "is not supported"},
        {"a percent-encoded length", "Content-Length: %" + std::to_string(30 + kText.size() / 10) + std::to_string(kText.size() % 10) +
         "\r\n", kText, "400", "is not a length"},
        {"a percent-encoded chunked", "Transfer-Encoding: %63hunked\r\n", chunked(kText), "501", "is not supported"},
        {"a length beside chunks", length + "Transfer-Encoding: chunked\r\n", chunked(kText), "400", "both"},
        {"two lengths that differ", length + "Content-Length: 3\r\n", kText, "400", "differ"},
        {"gzip in mixed case", "content-ENCODING: GZip\r\n" + gzipLength, gzip, "200", "GZip|" + kText},
        {"a list of identity and gzip", "Content-Encoding: identity , gzip\r\n" + gzipLength, gzip, "200",
         "identity , gzip|" + kText},
        {"gzip and identity in two fields", "Content-Encoding: gzip\r\nContent-Encoding: identity\r\n" + gzipLength, gzip, "200",
         "gzip, identity|" + kText},
        {"gzip twice", "Content-Encoding: gzip, gzip\r\n" + gzipLength, gzip, "415", "more than one content coding"},
        {"a plain body", length, kText, "200", "|" + kText},
        {"a plain body in chunks", "Transfer-Encoding: chunked\r\n", chunked(kText), "200", "|" + kText},
        {"a gzip body in chunks", "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked(gzip), "200",
         "gzip|" + kText},
    };
    for (const Case& c : cases) {
        // The request line and a valid Host field come first, so `fields` never starts the head. A
        // folded line thus continues the field inside `fields`, not the request line.
        const std::string answer = answerTo("POST /echo HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n" + c.body);
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer;
        // An accepted body must match whole. Of a refusal only a part of the reason is compared,
        // enough to tell that it was refused for the intended cause and not for another with the
        // same status.
        if (c.status == "200") EXPECT_EQ(bodyOf(answer), c.answer) << c.name;
        else EXPECT_NE(bodyOf(answer).find(c.answer), std::string::npos) << c.name << ": " << bodyOf(answer);
    }
    // Each answer has been read by now, so the handlers of all accepted cases have noted their
    // threads.
    EXPECT_FALSE(aHandlerRanWhereBodiesInflate());
}

TEST_F(HttpServerRequestHeadTest, ChunkedBodiesWithTrailerFieldsAreReadAlikeCompressedOrNot) {
    struct Coding {
        const char* name;
        std::string wire;
    };
    // Identity is sent as an explicit Content-Encoding too, so all three codings take the same
    // request text and the echo begins with the coding's name.
    const std::vector<Coding> codings = {{"identity", kText}, {"gzip", packed(kText, "gzip")}, {"br", packed(kText, "br")}};
    struct Case {
        const char* name;
        std::string trailer;
        std::string lineEnd;
        bool read;  // read whole (200), or refused as unreadable (400)
    };
    // In the control character's case the literal is split after \x01 because a hex escape takes
    // every hex digit that follows: unsplit, "7f" would become part of the escape.
    const std::vector<Case> cases = {
        {"no trailer", "", "\r\n", true},
        {"a trailer field", "Checksum: 3a7f\r\n", "\r\n", true},
        {"two trailer fields, one empty", "Checksum: 3a7f\r\nX-Note:\r\n", "\r\n", true},
        {"size lines ending in a bare LF", "", "\n", true},
        {"a space before a trailer field's colon", "Checksum : 3a7f\r\n", "\r\n", false},
        {"a trailer line without a colon", "Checksum\r\n", "\r\n", false},
        {"a folded trailer field", "Checksum: 3a7f\r\n  more\r\n", "\r\n", false},
        {"a control character in a trailer field", std::string("Checksum: 3a\x01" "7f\r\n"), "\r\n", false},
    };
    for (const Coding& coding : codings) {
        for (const Case& c : cases) {
            // There is no Content-Length here: a length beside chunks is refused for that alone,
            // as the test above shows, and would hide what the trailer does.
            const std::string answer =
                answerTo("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + std::string(coding.name) +
                         "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(coding.wire, c.trailer, c.lineEnd));
            const std::string where = std::string(coding.name) + ", " + c.name;
            EXPECT_EQ(statusOf(answer), c.read ? "200" : "400") << where << ": " << answer;
            // The refusal is compared whole and is the same text for every coding, so neither the
            // coding nor the kind of fault in the trailer may change it.
            EXPECT_EQ(bodyOf(answer), c.read ? coding.name + std::string("|") + kText : "the body could not be read") << where;
        }
    }
    EXPECT_FALSE(aHandlerRanWhereBodiesInflate());
}

// Here the fault lies in the chunks themselves, and no handler may run, even when good data came
// first.
TEST_F(HttpServerRequestHeadTest, ABodyWhoseChunksAreMalformedIsRefusedAlikeCompressedOrNot) {
    const std::string gzip = packed(kText, "gzip");
    struct Case {
        const char* name;
        std::string coding;
        std::string chunks;
    };
    // In the "zz" cases a valid chunk of 16 bytes ("10") comes first, so the fault is met with
    // part of the body already read. In the others the size says 4 but 8 bytes follow: after
    // `{"na` the reader finds "m" where the line end must be.
    const std::vector<Case> cases = {
        {"a size that is not hexadecimal, plain", "identity", "10\r\n" + kText.substr(0, 16) + "\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"a size that is not hexadecimal, gzip", "gzip", "10\r\n" + gzip.substr(0, 16) + "\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"data longer than its size, plain", "identity", "4\r\n" + kText.substr(0, 8) + "\r\n0\r\n\r\n"},
        {"data longer than its size, gzip", "gzip", "4\r\n" + gzip.substr(0, 8) + "\r\n0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        const std::string answer = answerTo("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + c.coding +
                                            "\r\nTransfer-Encoding: chunked\r\n\r\n" + c.chunks);
        EXPECT_EQ(statusOf(answer), "400") << c.name << ": " << answer;
        EXPECT_EQ(bodyOf(answer), "the body could not be read") << c.name;
    }
    // The handler locks this mutex as well. The lock is released at the end of the test body,
    // before the fixture and its server are destroyed.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(handlerThreads.empty());
}

}  // namespace
