/*
 * Walks a raw request head line by line, checks the syntax of each line, and keeps what serving
 * needs: the method, the body's framing, the content coding and whether the client expects a
 * 100-continue. The fields are only gathered in the loop; the framing is decided after the empty
 * line, because it depends on which fields came together. The first fault found ends the reading
 * with a status and a reason, and what was stored before it, such as the method, stays.
 */
#include "platform/net/HttpRequestHead.h"

#include <strings.h>

#include <algorithm>
#include <limits>

#include "platform/net/HttpText.h"

namespace platform {

namespace {

// A control character: refused in a head, but for a tab within a field's value.
bool isControl(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20;
    // unsigned, they pass.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// A field value without the spaces and tabs around it.
std::string valueOf(const std::string& line, std::size_t colon) {
    const std::size_t begin = line.find_first_not_of(" \t", colon + 1);
    if (begin == std::string::npos) return {};
    // A character that is not a blank exists from begin on, so the backward search cannot fail.
    // For "A:  b c " begin is 4, the last such character is at 6, and 3 characters are taken.
    return line.substr(begin, line.find_last_not_of(" \t") + 1 - begin);
}

// Method, target and version, one space between each, none of them empty or holding a control character.
bool isRequestLine(const std::string& line, std::string& method) {
    const std::size_t first = line.find(' ');
    if (first == std::string::npos || first == 0) return false;
    const std::size_t second = line.find(' ', first + 1);
    // In "GET / HTTP/1.1" the spaces are at 3 and 5. Adjacent spaces mean an empty target, a space
    // at the very end an empty version.
    if (second == std::string::npos || second == first + 1 || second + 1 == line.size()) return false;
    if (line.find(' ', second + 1) != std::string::npos) return false;
    if (std::any_of(line.begin(), line.end(), isControl)) return false;
    method = line.substr(0, first);
    return std::all_of(method.begin(), method.end(), httpIsTokenChar);
}

}  // namespace

bool HttpRequestHead::isFieldLine(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // This also refuses a folded line, which starts with a blank. The colon == 0 test above is
    // needed because all_of accepts an empty range.
    if (!std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), httpIsTokenChar)) return false;
    return std::none_of(line.begin() + static_cast<std::ptrdiff_t>(colon) + 1, line.end(),
                        [](char c) { return c != '\t' && isControl(c); });
}

void HttpRequestHead::refuse(int status, std::string reason) {
    refusal_ = status;
    reason_ = std::move(reason);
    body_ = Body::None;
}

HttpRequestHead::HttpRequestHead(const std::string& head) { read(head); }

// Relies on the members' initial values: codings are appended and the refusal is never reset, so
// it runs once per object.
void HttpRequestHead::read(const std::string& head) {
    std::string contentLength, transferEncoding;
    int lengths = 0, transfers = 0, expects = 0;
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t newline = head.find('\n', at);
        if (newline == std::string::npos) return refuse(400, "the request head does not end in an empty line");
        // A bare line feed is a line end to some readers and not to others: what the lines are must not depend on it.
        if (newline == at || head[newline - 1] != '\r') return refuse(400, "a line of the request head does not end in CRLF");
        // For "GET / HTTP/1.1\r\n" at 0, newline is 15 and the line is the 14 characters before
        // the CR. A CR elsewhere stays in the line and is refused as a control character.
        const std::string line = head.substr(at, newline - 1 - at);
        at = newline + 1;
        if (first) {
            if (!isRequestLine(line, method_)) return refuse(400, "the request line is malformed");
            continue;
        }
        if (line.empty()) break;
        if (!isFieldLine(line))
            return refuse(400, "the header line \"" + line.substr(0, 64) + "\" is malformed (no space may come before its colon)");
        const std::size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const std::string value = valueOf(line, colon);
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return refuse(400, "the Content-Length \"" + value.substr(0, 64) + "\" is not a length");
            // Compared as text: "5" and "05" differ.
            if (lengths++ > 0 && value != contentLength) return refuse(400, "the Content-Length fields differ");
            contentLength = value;
        } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
            transferEncoding += (transfers++ > 0 ? ", " : "") + value;
        } else if (strcasecmp(name.c_str(), "Content-Encoding") == 0) {
            contentCoding_ += (contentCoding_.empty() ? "" : ", ") + value;
        } else if (strcasecmp(name.c_str(), "Expect") == 0 && expects++ == 0) {
            // Only the first Expect field gets here; later ones change nothing.
            expectsContinue_ = strcasecmp(value.c_str(), "100-continue") == 0;
        }
    }
    if (transfers > 0) {
        // Either framing read the other way would leave the rest of the connection read differently.
        if (lengths > 0) return refuse(400, "a request may not have both Content-Length and Transfer-Encoding");
        if (transfers > 1 || strcasecmp(transferEncoding.c_str(), "chunked") != 0)
            return refuse(501, "the transfer coding \"" + transferEncoding.substr(0, 64) + "\" is not supported");
        body_ = Body::Chunked;
    } else if (lengths > 0) {
        body_ = Body::Length;
        // Eighteen digits always fit 64 bits, so stoull cannot throw for overflow. Leading zeros
        // count as digits too.
        length_ = contentLength.size() > 18 ? std::numeric_limits<std::size_t>::max() : std::stoull(contentLength);
    }
}

}  // namespace platform
