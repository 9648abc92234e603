#include "platform/net/URLFetch.h"

#include <strings.h>

#include <httplib.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

struct ParsedURL {
    std::string scheme;     // lower case
    std::string authority;  // scheme://host[:port]
    std::string path;       // from the first '/' after the host, query included; "/" when missing
};

std::optional<ParsedURL> parse(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return std::nullopt;
    ParsedURL parsed;
    for (size_t i = 0; i < colon; ++i) parsed.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    const size_t slash = url.find('/', colon + 3);
    parsed.authority = url.substr(0, slash);
    parsed.path = slash == std::string::npos ? "/" : url.substr(slash);
    if (parsed.authority.size() <= colon + 3) return std::nullopt;
    return parsed;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<URLFetch::Bytes> URLFetch::decodeDataURL(const std::string& url) {
    if (url.size() < 5 || strncasecmp(url.c_str(), "data:", 5) != 0) return std::nullopt;
    const size_t comma = url.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string header = url.substr(5, comma - 5);
    const std::string_view payload(url.data() + comma + 1, url.size() - comma - 1);
    const bool base64 = header.size() >= 7 && strcasecmp(header.c_str() + header.size() - 7, ";base64") == 0;
    if (base64) return decodeBase64(payload);
    Bytes out;
    for (size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '%' && i + 2 < payload.size() && hexValue(payload[i + 1]) >= 0 && hexValue(payload[i + 2]) >= 0) {
            out.push_back(static_cast<std::uint8_t>(hexValue(payload[i + 1]) * 16 + hexValue(payload[i + 2])));
            i += 2;
        } else {
            out.push_back(static_cast<std::uint8_t>(payload[i]));
        }
    }
    return out;
}

std::optional<URLFetch::Bytes> URLFetch::fetch(const std::string& url, const Limits& limits) {
    if (url.size() >= 5 && strncasecmp(url.c_str(), "data:", 5) == 0) {
        auto data = decodeDataURL(url);
        if (data && data->size() > limits.maxBytes) return std::nullopt;
        return data;
    }
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        const std::optional<ParsedURL> parsed = parse(current);
        if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
            log("URLFetch: refused \"%.200s\" (only http, https and data URLs)", current.c_str());
            return std::nullopt;
        }
        httplib::Client client(parsed->authority);
        if (!client.is_valid()) return std::nullopt;
        const auto seconds = static_cast<time_t>(limits.timeoutSeconds);
        const auto micros = static_cast<time_t>((limits.timeoutSeconds - static_cast<double>(seconds)) * 1e6);
        client.set_connection_timeout(seconds, micros);
        client.set_read_timeout(seconds, micros);
        client.set_write_timeout(seconds, micros);
        client.set_follow_location(false);
        Bytes body;
        bool tooLong = false;
        httplib::Result result = client.Get(parsed->path.c_str(), [&](const char* data, size_t length) {
            if (body.size() + length > limits.maxBytes) {
                tooLong = true;
                return false;
            }
            body.insert(body.end(), data, data + length);
            return true;
        });
        if (tooLong) {
            log("URLFetch: \"%.200s\" is longer than %zu bytes; abandoned", current.c_str(), limits.maxBytes);
            return std::nullopt;
        }
        if (!result) return std::nullopt;
        const int status = result->status;
        if (status >= 300 && status < 400 && result->has_header("Location")) {
            if (redirects >= limits.maxRedirects) {
                log("URLFetch: \"%.200s\" redirects more than %d times", url.c_str(), limits.maxRedirects);
                return std::nullopt;
            }
            std::string location = result->get_header_value("Location");
            if (!location.empty() && location[0] == '/') location = parsed->authority + location;
            current = location;
            continue;
        }
        if (status < 200 || status >= 300) return std::nullopt;
        return body;
    }
}

}  // namespace platform
