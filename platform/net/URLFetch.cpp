/*
 * Turns a URL into bytes, decoding data URLs in place and passing the rest to fetchWeb, which
 * follows redirects itself with one HttpGet::run per hop. That way every hop passes the same
 * scheme, credential, host and deadline checks before its request is made. The bounds are built
 * once and shared by all hops, so a redirect gains no extra time. Failures end as an empty
 * optional, and fetch() turns exceptions into the same.
 */
#include "platform/net/URLFetch.h"

#include <strings.h>

#include <curl/curl.h>

#include <chrono>
#include <exception>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpGet.h"

namespace platform {

namespace {

// The host of an http(s) URL as the transfer will read it; empty for any other URL, and for one with
// credentials (they would make the host ambiguous to a reader).
std::string webHost(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string host;
    char* scheme = nullptr;
    char* user = nullptr;
    char* name = nullptr;
    // The flag lets the parser accept schemes that libcurl was not built with, leaving the choice
    // to the comparison below. The chain stops at the first failure; pointers not yet filled stay
    // null, which curl_free accepts.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0) &&
        curl_url_get(parsed, CURLUPART_USER, &user, 0) == CURLUE_NO_USER &&
        curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK && name[0])
        host = name;
    curl_free(scheme);
    curl_free(user);
    curl_free(name);
    curl_url_cleanup(parsed);
    return host;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<URLFetch::Bytes> fetchWeb(const std::string& url, const URLFetch::Limits& limits,
                                        const URLFetchCancel* cancel, std::string* refusal) {
    HttpGet::Bounds bounds;
    // One fixed point in time for all hops. A zero or negative timeout gives a deadline of now, so
    // the loop ends before its first request.
    bounds.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(limits.timeoutSeconds > 0 ? limits.timeoutSeconds : 0));
    bounds.maxBytes = limits.maxBytes;
    bounds.maxHeaderBytes = limits.maxHeaderBytes;
    bounds.cancel = cancel;
    if (!limits.onlyFromAddress.empty()) {
        bounds.onlyAddress = HttpGet::canonicalAddress(limits.onlyFromAddress);
        if (bounds.onlyAddress.empty()) {
            log("URLFetch: refused \"%.200s\" (%.100s is not an address)", url.c_str(), limits.onlyFromAddress.c_str());
            if (refusal) *refusal = limits.onlyFromAddress + " is not an address";
            return std::nullopt;
        }
    }
    const std::string firstHost = webHost(url);
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        const std::string host = webHost(current);
        std::string refused;
        // Tested on every hop, so a redirect to a data URL or to one with credentials ends the
        // fetch as well.
        if (host.empty()) refused = "only http, https and data URLs, without credentials";
        else if (!bounds.onlyAddress.empty() && strcasecmp(host.c_str(), firstHost.c_str()) != 0)
            refused = "a redirect leaves the host";
        if (!refused.empty()) {
            log("URLFetch: refused \"%.200s\" (%s)", current.c_str(), refused.c_str());
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= bounds.deadline) {
            log("URLFetch: \"%.200s\" ran out of its %.1f s", url.c_str(), limits.timeoutSeconds);
            return std::nullopt;
        }
        HttpGet::Outcome outcome = HttpGet::run(current, bounds);
        if (!outcome.connected && !outcome.refusedAddress.empty()) {
            const std::string why = "the host is not " + limits.onlyFromAddress + " (it is " + outcome.refusedAddress + ")";
            log("URLFetch: refused \"%.200s\" (%s)", current.c_str(), why.c_str());
            // Only a refusal of the first URL is reported to the caller; one met after a redirect
            // is just logged.
            if (refusal && redirects == 0) *refusal = why;
            return std::nullopt;
        }
        if (!outcome.failure.empty()) {
            log("URLFetch: \"%.200s\" gave nothing (%s)", current.c_str(), outcome.failure.c_str());
            return std::nullopt;
        }
        if (outcome.status >= 300 && outcome.status < 400 && !outcome.redirectURL.empty()) {
            // With maxRedirects 3, the redirects met at counts 0, 1 and 2 are followed and a
            // fourth gives nothing, so at most four requests are made.
            if (redirects >= limits.maxRedirects) {
                log("URLFetch: \"%.200s\" redirects more than %d times", url.c_str(), limits.maxRedirects);
                return std::nullopt;
            }
            current = outcome.redirectURL;
            continue;
        }
        // A 3xx answer without a redirect target lands here too and gives nothing.
        if (outcome.status < 200 || outcome.status >= 300) return std::nullopt;
        return std::move(outcome.body);
    }
}

}  // namespace

std::optional<URLFetch::Bytes> URLFetch::decodeDataURL(const std::string& url) {
    if (url.size() < 5 || strncasecmp(url.c_str(), "data:", 5) != 0) return std::nullopt;
    // The first comma ends the header, so later commas belong to the payload. It cannot lie before
    // index 5, because the prefix just checked holds none.
    const size_t comma = url.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string header = url.substr(5, comma - 5);
    const std::string_view payload(url.data() + comma + 1, url.size() - comma - 1);
    const bool base64 = header.size() >= 7 && strcasecmp(header.c_str() + header.size() - 7, ";base64") == 0;
    if (base64) return decodeBase64(payload);
    Bytes out;
    for (size_t i = 0; i < payload.size(); ++i) {
        // For %41 the digits give 4 * 16 + 1 = 65, the byte A, and i skips both of them. A percent
        // sign without two hex digits after it, as in %4 or %zz, is kept as it stands.
        if (payload[i] == '%' && i + 2 < payload.size() && hexValue(payload[i + 1]) >= 0 && hexValue(payload[i + 2]) >= 0) {
            out.push_back(static_cast<std::uint8_t>(hexValue(payload[i + 1]) * 16 + hexValue(payload[i + 2])));
            i += 2;
        } else {
            out.push_back(static_cast<std::uint8_t>(payload[i]));
        }
    }
    return out;
}

std::optional<URLFetch::Bytes> URLFetch::fetch(const std::string& url, const Limits& limits, const URLFetchCancel* cancel,
                                               std::string* refusal) {
    try {
        if (url.size() >= 5 && strncasecmp(url.c_str(), "data:", 5) == 0) {
            auto data = decodeDataURL(url);
            // The limit applies to the decoded size. The timeout and the cancel token play no part
            // for data URLs.
            if (data && data->size() > limits.maxBytes) return std::nullopt;
            return data;
        }
        return fetchWeb(url, limits, cancel, refusal);
    } catch (const std::exception& error) {
        log("URLFetch: \"%.200s\" failed (%s)", url.c_str(), error.what());
    } catch (...) {
        log("URLFetch: \"%.200s\" failed", url.c_str());
    }
    return std::nullopt;
}

}  // namespace platform
