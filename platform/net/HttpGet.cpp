#include "platform/net/HttpGet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/net/URLFetchCancel.h"

namespace platform {

namespace {

struct Transfer {
    const HttpGet::Bounds& bounds;
    HttpGet::Outcome& outcome;
    std::size_t headerBytes = 0;
    bool headTooLong = false;
    bool bodyTooLong = false;
    bool outOfMemory = false;
};

// The text of a socket address; IPv4-mapped IPv6 as IPv4.
std::string textOf(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        else inet_ntop(AF_INET6, &v6, text, sizeof text);
    }
    return text;
}

curl_socket_t openSocket(void* context, curlsocktype, curl_sockaddr* address) noexcept try {
    auto* transfer = static_cast<Transfer*>(context);
    const std::string text = textOf(&address->addr);
    const std::string& only = transfer->bounds.onlyAddress;
    if (text.empty() || (!only.empty() && text != only)) {
        transfer->outcome.refusedAddress = text.empty() ? "an unknown kind of address" : text;
        return CURL_SOCKET_BAD;
    }
    if (address->family == AF_INET6) {
        // An IPv4 peer written as IPv6 is reached over IPv4, as it was checked.
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_port = v6->sin6_port;
            std::memcpy(&v4.sin_addr, v6->sin6_addr.s6_addr + 12, 4);
            std::memcpy(&address->addr, &v4, sizeof v4);
            address->family = AF_INET;
            address->addrlen = sizeof v4;
        }
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
} catch (...) {
    return CURL_SOCKET_BAD;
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

std::string HttpGet::canonicalAddress(const std::string& address) {
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) v4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) v6->sin6_family = AF_INET6;
    else return {};
    return textOf(reinterpret_cast<const sockaddr*>(&storage));
}

HttpGet::Outcome HttpGet::run(const std::string& url, const Bounds& bounds) {
    initialiseOnce();
    Outcome outcome;
    CURL* easy = curl_easy_init();
    if (!easy) {
        outcome.failure = "no transfer could be made";
        return outcome;
    }
    Transfer transfer{bounds, outcome};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    // Straight to the server: a proxy named by the environment would be another host.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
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
