#include "platform/net/HttpGet.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/net/URLFetchCancel.h"

namespace platform {

namespace {

// An IP address: IPv4, or IPv6 with its zone (the interface's index; 0 for an address that needs none).
struct Address {
    int family = 0;
    unsigned char bytes[16] = {};
    std::uint32_t zone = 0;
};

// The address of a socket address; IPv4-mapped IPv6 as IPv4 (it is reached over IPv4).
Address addressOf(const sockaddr* socket) {
    Address address;
    if (socket->sa_family == AF_INET) {
        address.family = AF_INET;
        std::memcpy(address.bytes, &reinterpret_cast<const sockaddr_in*>(socket)->sin_addr, 4);
    } else if (socket->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            address.family = AF_INET;
            std::memcpy(address.bytes, v6->sin6_addr.s6_addr + 12, 4);
        } else {
            address.family = AF_INET6;
            std::memcpy(address.bytes, &v6->sin6_addr, 16);
            address.zone = v6->sin6_scope_id;
        }
    }
    return address;
}

// "a.b.c.d", "x::y", or "x::y%zone" with the zone an interface's name or index; family 0 when it is none
// of these (a name, or a zone naming no interface here).
Address parseAddress(const std::string& text) {
    const std::size_t percent = text.find('%');
    const std::string bare = text.substr(0, percent);
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    if (percent == std::string::npos && inet_pton(AF_INET, bare.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return addressOf(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr) != 1) return {};
    v6.sin6_family = AF_INET6;
    if (percent != std::string::npos) {
        const std::string zone = text.substr(percent + 1);
        if (zone.empty() || IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return {};
        if (std::all_of(zone.begin(), zone.end(), [](unsigned char c) { return std::isdigit(c); }))
            v6.sin6_scope_id = zone.size() <= 9 ? static_cast<std::uint32_t>(std::stoul(zone)) : 0;
        else
            v6.sin6_scope_id = if_nametoindex(zone.c_str());
        if (v6.sin6_scope_id == 0) return {};
    }
    return addressOf(reinterpret_cast<const sockaddr*>(&v6));
}

bool sameAddress(const Address& a, const Address& b) {
    return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == AF_INET ? 4 : 16) == 0;
}

// The address as text, without its zone.
std::string bareText(const Address& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family == AF_INET || address.family == AF_INET6) inet_ntop(address.family, address.bytes, text, sizeof text);
    return text;
}

// The address as text, an IPv6 zone as "%index".
std::string textOf(const Address& address) {
    std::string text = bareText(address);
    if (!text.empty() && address.zone != 0) text += "%" + std::to_string(address.zone);
    return text;
}

struct Transfer {
    const HttpGet::Bounds& bounds;
    HttpGet::Outcome& outcome;
    Address only;  // family 0: any
    std::size_t headerBytes = 0;
    bool headTooLong = false;
    bool bodyTooLong = false;
    bool outOfMemory = false;
};

curl_socket_t openSocket(void* context, curlsocktype, curl_sockaddr* socketAddress) noexcept try {
    auto* transfer = static_cast<Transfer*>(context);
    const Address address = addressOf(&socketAddress->addr);
    const Address& only = transfer->only;
    if (address.family == 0 || (only.family != 0 && !sameAddress(address, only))) {
        transfer->outcome.refusedAddress = address.family == 0 ? "an unknown kind of address" : textOf(address);
        return CURL_SOCKET_BAD;
    }
    if (socketAddress->family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&socketAddress->addr);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            // An IPv4 peer written as IPv6 is reached over IPv4, as it was checked.
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_port = v6->sin6_port;
            std::memcpy(&v4.sin_addr, v6->sin6_addr.s6_addr + 12, 4);
            std::memcpy(&socketAddress->addr, &v4, sizeof v4);
            socketAddress->family = AF_INET;
            socketAddress->addrlen = sizeof v4;
        } else if (only.family != 0) {
            // On the link the address was seen on: the same link-local address on another link is another host.
            v6->sin6_scope_id = only.zone;
        }
    }
    return socket(socketAddress->family, socketAddress->socktype | SOCK_CLOEXEC, socketAddress->protocol);
} catch (...) {
    return CURL_SOCKET_BAD;
}

// The host of a URL when it is an IP address, with the zone the URL gives it.
struct LiteralHost {
    Address address;  // family 0: a name (or no URL)
    bool zoned = false;
    bool zoneKnown = false;  // the zone names an interface here
    std::string text;
};

LiteralHost literalHost(const std::string& url) {
    LiteralHost literal;
    CURLU* parsed = curl_url();
    if (!parsed) return literal;
    char* host = nullptr;
    char* zone = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string text = host;
        if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
        literal.address = parseAddress(text);
        if (literal.address.family == AF_INET6 && curl_url_get(parsed, CURLUPART_ZONEID, &zone, 0) == CURLUE_OK && zone[0]) {
            text += std::string("%") + zone;
            const Address zoned = parseAddress(text);
            literal.zoned = true;
            literal.zoneKnown = zoned.family != 0;
            literal.address.zone = zoned.zone;
        }
        literal.text = text;
    }
    curl_free(host);
    curl_free(zone);
    curl_url_cleanup(parsed);
    return literal;
}

size_t onHeader(char*, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer->headerBytes += length;
    if (transfer->headerBytes > transfer->bounds.maxHeaderBytes) {
        transfer->headTooLong = true;
        return 0;
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    std::vector<std::uint8_t>& body = transfer->outcome.body;
    if (length > transfer->bounds.maxBytes - std::min(body.size(), transfer->bounds.maxBytes)) {
        transfer->bodyTooLong = true;
        return 0;
    }
    // No exception may cross the library's frames: a body that finds no memory ends the transfer.
    try {
        // Room for the whole cap at once: pages not written cost nothing, and a block that large is mapped on
        // its own and given back whole when freed. Grown by doubling, the freed halves stayed with the
        // worker's heap.
        if (body.capacity() == 0) body.reserve(transfer->bounds.maxBytes);
        body.insert(body.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    return length;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max<long>(1, static_cast<long>(left.count()));
}

// Runs the transfer to its end, or until the token is cancelled (the poll is woken for it).
CURLcode perform(CURL* easy, const URLFetchCancel* cancel, bool& cancelled) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    {
        URLFetchCancel::Watch watch;
        if (cancel) watch = cancel->watch([multi] { curl_multi_wakeup(multi); });
        int running = 1;
        while (true) {
            if (cancel && cancel->cancelled()) {
                cancelled = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                result = CURLE_GOT_NOTHING;
                while (CURLMsg* message = curl_multi_info_read(multi, &left))
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace

std::string HttpGet::canonicalAddress(const std::string& address) { return textOf(parseAddress(address)); }

HttpGet::Outcome HttpGet::run(const std::string& url, const Bounds& bounds) {
    initialiseOnce();
    Outcome outcome;
    Transfer transfer{bounds, outcome, {}};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectTo(nullptr, curl_slist_free_all);
    if (!bounds.onlyAddress.empty()) {
        transfer.only = parseAddress(bounds.onlyAddress);
        if (transfer.only.family == 0) {
            outcome.failure = bounds.onlyAddress + " is not an address";
            return outcome;
        }
        // An address in the URL must be that one, on its link when the URL names one.
        const LiteralHost host = literalHost(url);
        if (host.address.family != 0 && (!sameAddress(host.address, transfer.only) ||
                                         (host.zoned && (!host.zoneKnown || host.address.zone != transfer.only.zone)))) {
            outcome.refusedAddress = host.zoned && !host.zoneKnown ? host.text : textOf(host.address);
            return outcome;
        }
        // Whatever the host, the connection goes to that address: no name is looked up (a lookup that never
        // answers would hold the transfer past its deadline), and the request still names the URL's host.
        const std::string bare = bareText(transfer.only);
        const std::string target = "::" + (transfer.only.family == AF_INET6 ? "[" + bare + "]" : bare) + ":";
        connectTo.reset(curl_slist_append(nullptr, target.c_str()));
        if (!connectTo) {
            outcome.failure = "no transfer could be made";
            return outcome;
        }
    }
    CURL* easy = curl_easy_init();
    if (!easy) {
        outcome.failure = "no transfer could be made";
        return outcome;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    // Straight to the server: a proxy named by the environment would be another host.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
    // A lookup still running when the transfer ends (its deadline, a cancel) is left to finish on its own
    // thread rather than waited for.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, millisecondsUntil(bounds.deadline));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, millisecondsUntil(bounds.deadline));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.maxBytes));
    // Compressed bodies are inflated as they come; the body bound counts what they inflate to.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    bool cancelled = false;
    const CURLcode result = perform(easy, bounds.cancel, cancelled);
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    outcome.connected = connects > 0;
    if (cancelled) outcome.failure = "cancelled";
    else if (transfer.headTooLong) outcome.failure = "the answer's head is longer than " + std::to_string(bounds.maxHeaderBytes) + " bytes";
    else if (transfer.outOfMemory) outcome.failure = "no memory for the body";
    else if (transfer.bodyTooLong || result == CURLE_FILESIZE_EXCEEDED)
        outcome.failure = "the body is longer than " + std::to_string(bounds.maxBytes) + " bytes";
    // The library's own bound on one line of the head fails as an allocation would.
    else if (result == CURLE_OUT_OF_MEMORY) outcome.failure = "a line of the answer's head is over 100 KB, or memory ran out";
    else if (result != CURLE_OK) outcome.failure = curl_easy_strerror(result);
    if (outcome.failure.empty()) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
        char* location = nullptr;
        if (outcome.status >= 300 && outcome.status < 400 &&
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            outcome.redirectURL = location;
    } else {
        std::vector<std::uint8_t>().swap(outcome.body);
    }
    curl_easy_cleanup(easy);
    return outcome;
}

}  // namespace platform
