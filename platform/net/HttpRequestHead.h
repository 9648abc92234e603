// A request's head as this server reads it, once: the intake routes the request by it (how its body is framed,
// whether it is inflated apart), and the server reads the body and the content coding by the same reading,
// never by the parser's own (which percent-decodes values and keeps blanks before a colon in a field's name).
// Values are taken as sent, without the blanks around them.
//
// A head is refused (400) unless every line ends in CRLF, the request line is a method, a target and a
// version with one space between them, and every field line is a name of token characters, a colon and a
// value without control characters other than tabs: no blanks before the colon, no folded lines. Content-Length
// must be digits, the same in every field that gives it, and never beside Transfer-Encoding; a transfer coding
// other than one "chunked" is refused with 501.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class HttpRequestHead {
public:
    enum class Body { None, Length, Chunked };

    HttpRequestHead() = default;
    // `head`: the request line and the field lines, through the empty line that ends them.
    explicit HttpRequestHead(const std::string& head);

    // 0 when the head may be served; else the status it is answered with, and why.
    int refusal() const { return refusal_; }
    const std::string& reason() const { return reason_; }
    const std::string& method() const { return method_; }
    Body body() const { return body_; }
    // The Content-Length of a Length body; a length of more than 18 digits reads as the largest size.
    std::size_t length() const { return length_; }
    // The Content-Encoding fields as sent, joined with ", " in their order (empty without one).
    const std::string& contentCoding() const { return contentCoding_; }
    // "Expect: 100-continue", in any case.
    bool expectsContinue() const { return expectsContinue_; }

    // Whether `line` (its line end taken off) is a field line: a token, a colon, a value without control
    // characters other than tabs. Trailer fields are held to it too.
    static bool isFieldLine(const std::string& line);

private:
    void read(const std::string& head);
    void refuse(int status, std::string reason);

    int refusal_ = 0;
    std::string reason_;
    std::string method_;
    Body body_ = Body::None;
    std::size_t length_ = 0;
    std::string contentCoding_;
    bool expectsContinue_ = false;
};

}  // namespace platform
