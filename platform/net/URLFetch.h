// Fetches the bytes a URL leads to, for data that a peer names by URL. Only "http", "https" and "data"
// URLs are fetched (never files). Limits: a time limit for connecting and for each read, a size cap (a
// longer body is abandoned and gives nothing), and a number of redirects followed; optionally one address
// that http(s) fetches may reach, and nothing else. Blocks the calling thread; call it off the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class URLFetch {
public:
    struct Limits {
        double timeoutSeconds = 5;
        std::size_t maxBytes = 32u << 20;
        int maxRedirects = 3;
        // When set, an http(s) URL is fetched only from this IP address: its host must resolve to it, the
        // connection goes to it and nowhere else, and redirects stay on the URL's host.
        std::string onlyFromAddress;
    };
    using Bytes = std::vector<std::uint8_t>;

    // The body of a 2xx answer (or the data of a data URL); nothing on any failure.
    static std::optional<Bytes> fetch(const std::string& url, const Limits& limits);
    // Why an http(s) URL's host may not be asked, known before anything is sent (the address it resolves
    // to); empty otherwise (fetch refuses other schemes and malformed URLs itself).
    static std::string refusal(const std::string& url, const Limits& limits);
    // The payload of a "data:[type][;base64],payload" URL; nothing for a malformed one.
    static std::optional<Bytes> decodeDataURL(const std::string& url);

    URLFetch() = delete;
};

}  // namespace platform
