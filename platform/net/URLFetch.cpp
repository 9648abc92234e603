#include "platform/net/URLFetch.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <httplib.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

struct ParsedURL {
    std::string scheme;     // lower case
    std::string authority;  // scheme://host[:port]
    std::string host;       // without brackets or port
    std::string path;       // from the first '/' after the host, query included; "/" when missing
};

std::optional<ParsedURL> parse(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return std::nullopt;
    ParsedURL parsed;
    for (size_t i = 0; i < colon; ++i) parsed.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    const size_t slash = url.find_first_of("/?#", colon + 3);
    parsed.authority = url.substr(0, slash);
    parsed.path = slash == std::string::npos ? "/" : url.substr(slash);
    if (parsed.path[0] != '/') parsed.path.insert(0, "/");
    if (parsed.authority.size() <= colon + 3) return std::nullopt;
    // Credentials in the URL would make the host ambiguous to a reader.
    if (parsed.authority.find('@') != std::string::npos) return std::nullopt;
    const std::string hostPort = parsed.authority.substr(colon + 3);
    if (hostPort[0] == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string::npos) return std::nullopt;
        parsed.host = hostPort.substr(1, close - 1);
    } else {
        parsed.host = hostPort.substr(0, hostPort.find(':'));
    }
    if (parsed.host.empty()) return std::nullopt;
    return parsed;
}

// An address as text, IPv4 peers of dual-stack sockets as IPv4.
std::string addressText(const std::string& address) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        return text;
    }
    return address;
}

// The address among those the host resolves to that equals `wanted`; empty when none does.
std::string resolvedTo(const std::string& host, const std::string& wanted) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return {};
    std::string found;
    for (addrinfo* entry = list; entry && found.empty(); entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text);
        else if (entry->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof text);
        if (text[0] && addressText(text) == addressText(wanted)) found = text;
    }
    freeaddrinfo(list);
    return found;
}

// Why the URL may not be fetched within the limits; the address to connect to in `address` otherwise
// (empty: whatever the host resolves to).
std::string check(const std::optional<ParsedURL>& parsed, const URLFetch::Limits& limits, std::string& address) {
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return "only http, https and data URLs";
    if (limits.onlyFromAddress.empty()) return {};
    address = resolvedTo(parsed->host, limits.onlyFromAddress);
    if (address.empty()) return "the host is not " + limits.onlyFromAddress;
    return {};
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

std::string URLFetch::refusal(const std::string& url, const Limits& limits) {
    const std::optional<ParsedURL> parsed = parse(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return {};
    std::string address;
    return check(parsed, limits, address);
}

std::optional<URLFetch::Bytes> URLFetch::fetch(const std::string& url, const Limits& limits) {
    if (url.size() >= 5 && strncasecmp(url.c_str(), "data:", 5) == 0) {
        auto data = decodeDataURL(url);
        if (data && data->size() > limits.maxBytes) return std::nullopt;
        return data;
    }
    std::string current = url;
    const std::optional<ParsedURL> first = parse(url);
    for (int redirects = 0;; ++redirects) {
        const std::optional<ParsedURL> parsed = parse(current);
        std::string address;
        std::string refused = check(parsed, limits, address);
        if (refused.empty() && !limits.onlyFromAddress.empty() && strcasecmp(parsed->host.c_str(), first->host.c_str()) != 0)
            refused = "a redirect leaves the host";
        if (!refused.empty()) {
            log("URLFetch: refused \"%.200s\" (%s)", current.c_str(), refused.c_str());
            return std::nullopt;
        }
        httplib::Client client(parsed->authority);
        if (!client.is_valid()) return std::nullopt;
        // The connection goes to the address that was checked, whatever the name resolves to by then.
        if (!address.empty()) client.set_hostname_addr_map({{parsed->host, address}});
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
