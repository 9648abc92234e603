// Fetches the bytes a URL leads to, for data that a peer names by URL. Only "http", "https" and "data"
// URLs are fetched (never files). Limits: a time limit for connecting and for each read, a size cap (a
// longer body is abandoned and gives nothing), and a number of redirects followed. Blocks the calling
// thread; call it off the main thread.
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
    };
    using Bytes = std::vector<std::uint8_t>;

    // The body of a 2xx answer (or the data of a data URL); nothing on any failure.
    static std::optional<Bytes> fetch(const std::string& url, const Limits& limits);
    // The payload of a "data:[type][;base64],payload" URL; nothing for a malformed one.
    static std::optional<Bytes> decodeDataURL(const std::string& url);

    URLFetch() = delete;
};

}  // namespace platform
