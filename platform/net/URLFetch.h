// Fetches the bytes a URL leads to, for data that a peer names by URL, from servers that are not trusted.
// Only "http", "https" and "data" URLs are fetched (never files, never through a proxy); a URL the URL
// parser refuses (a port over 65535, credentials in it, ...) fetches nothing.
//
// Bounds (Limits): one deadline for the whole fetch, every redirect's connection, head and body included; the
// answer's head, every line counted, up to maxHeaderBytes (a single line over 100 KB ends it too); the body up to
// maxBytes, announced or counted as it arrives, after inflating a compressed one (a longer body is abandoned
// and gives nothing); at most maxRedirects redirects, to http(s) only. With onlyFromAddress, every connection
// goes to that IP address and to no other, and no name is looked up: a URL whose host is a name is fetched
// from that address under the URL's name (the Host header and TLS still name the host), one whose host is
// another address is refused (an IPv4 address written as IPv4-mapped IPv6 is that IPv4 address). For an IPv6
// address with a zone ("fe80::1%eth0", or the interface's index) the zone is part of the address: the
// connection goes out on that link, and a URL naming the address on another link (or on a link when the
// poster's is unknown) is refused. Redirects stay on the first URL's host, each one held to the same rules.
// Without onlyFromAddress the host is looked up; a lookup that does not answer ends with the deadline (its
// thread is left to finish on its own). A cancel token ends the fetch at once. Never throws. Blocks the
// calling thread; call it off the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class URLFetchCancel;

class URLFetch {
public:
    struct Limits {
        double timeoutSeconds = 10;  // the whole fetch
        std::size_t maxBytes = 32u << 20;
        std::size_t maxHeaderBytes = 64u << 10;
        int maxRedirects = 3;
        // When set, an http(s) URL is fetched only from this IP address (with its zone): see above.
        std::string onlyFromAddress;
    };
    using Bytes = std::vector<std::uint8_t>;

    // The body of a 2xx answer (or the data of a data URL); nothing on any failure. `refusal` (when given)
    // receives why the URL's host was not asked when that was onlyFromAddress's doing (it is another address,
    // or the same on another link); it stays empty for every other failure.
    static std::optional<Bytes> fetch(const std::string& url, const Limits& limits,
                                      const URLFetchCancel* cancel = nullptr, std::string* refusal = nullptr);
    // The payload of a "data:[type][;base64],payload" URL; nothing for a malformed one.
    static std::optional<Bytes> decodeDataURL(const std::string& url);

    URLFetch() = delete;
};

}  // namespace platform
