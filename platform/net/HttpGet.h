// One GET of an http(s) URL from a server that is not trusted (libcurl; redirects are not followed, their
// target is reported). Everything the server sends is bounded: the head (every line, status line included,
// counted; over maxHeaderBytes the transfer ends, and libcurl itself refuses a single line over 100 KB), the
// body (over maxBytes, announced or counted as it arrives, the transfer ends), and the time (connecting,
// head and body together end at the deadline). With an address to keep to, the connection goes to that
// address (on its link, for an IPv6 address with a zone) and nowhere else, and no name is looked up: a URL
// whose host is a name is asked of that address under its own name (Host header, TLS name), and one whose
// host is another address, or the same one on another link, is refused before any socket is made. Without
// one the host is looked up as usual; a lookup still running at the deadline or a cancel is not waited for.
// A cancel token ends the transfer at once. Never throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class URLFetchCancel;

class HttpGet {
public:
    struct Bounds {
        std::chrono::steady_clock::time_point deadline;
        std::size_t maxBytes = 0;
        std::size_t maxHeaderBytes = 0;
        // An IP address, IPv6 with its zone ("fe80::1%eth0" or "%2") when it is on a link; empty: any.
        std::string onlyAddress;
        const URLFetchCancel* cancel = nullptr;
    };
    struct Outcome {
        long status = 0;           // 0: no whole answer (see failure)
        std::string redirectURL;   // where a 3xx with a Location leads, made absolute
        std::vector<std::uint8_t> body;
        std::string failure;       // why the transfer ended without a whole answer; empty otherwise
        std::string refusedAddress;  // an address of the host that was not connected to, as it was not onlyAddress
        bool connected = false;
    };

    static Outcome run(const std::string& url, const Bounds& bounds);
    // The address as text: an IPv4-mapped IPv6 address as its IPv4 address, a zone as its interface's index
    // ("fe80::1%2"); empty when it is not an address (or its zone names no interface here).
    static std::string canonicalAddress(const std::string& address);

    HttpGet() = delete;
};

}  // namespace platform
