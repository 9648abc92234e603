// Clients of the live-preview benchmarks: the receiver, raw posts over connections of their own, from chosen loopback
// addresses, and the clock and memory readings they report.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/RunLoop.h"

namespace livebench {

// The 1-minute load average the figures were taken under.
inline double loadAverage() {
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

// A valid animation of about `bytes`: a layer with a long name.
inline std::string document(std::size_t bytes) {
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},"
           "{\"n\":\"w\",\"t\":5,\"v\":100},{\"n\":\"h\",\"t\":5,\"v\":100}],\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"" +
           std::string(bytes, 'n') + "\"},{\"n\":\"w\",\"t\":5,\"v\":10},{\"n\":\"h\",\"t\":5,\"v\":10}]}]}}";
}

inline long residentKB() { return long(platform::ProcessMemory::residentBytes() / 1024); }
inline long peakResidentKB() { return long(platform::ProcessMemory::peakResidentBytes() / 1024); }

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A client socket connected to the receiver on 127.0.0.1, from the loopback address `from` when given (-1
// when that failed).
inline int connectTo(int port, const char* from = nullptr) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (from) {
        inet_pton(AF_INET, from, &address.sin_addr);
        bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return sock;
    close(sock);
    return -1;
}

inline bool sendAll(int sock, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = send(sock, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Posts the body over a connection of its own (from `from` when given, with `headers`: lines ending in CRLF);
// the answer's status, 0 without one.
inline int rawPostStatus(int port, const std::string& path, const std::string& body, const char* from = nullptr,
                         const std::string& headers = {}) {
    const int sock = connectTo(port, from);
    bool ok = sock >= 0;
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ok = ok && sendAll(sock, head.data(), head.size()) && sendAll(sock, body.data(), body.size());
    char answer[16] = {};
    ok = ok && recv(sock, answer, 12, MSG_WAITALL) == 12 && std::strncmp(answer, "HTTP/1.1 ", 9) == 0;
    if (sock >= 0) close(sock);
    return ok ? std::atoi(answer + 9) : 0;
}

// A receiver on 127.0.0.1 (any free port for 0) with its defaults, unannounced.
inline std::shared_ptr<KTLivePreview> receiver(const std::shared_ptr<platform::Layer>& preview, int port = 0) {
    KTLivePreview::Settings settings;
    settings.port = port;
    settings.bindAddress = "127.0.0.1";
    settings.serviceName.clear();
    return KTLivePreview::createWithPreviewLayer(preview, settings);
}

// Threads of this process now.
inline int processThreads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// Waits of one kind of post: the longest and the median of those answered 200, and how many were answered 200,
// and 503, of those sent.
struct Waits {
    std::atomic<int> sent{0}, answered{0}, unavailable{0};
    double longest = 0;
    std::vector<double> all;  // of the posts answered 200
    double median() const {
        if (all.empty()) return 0;
        std::vector<double> sorted = all;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return sorted[sorted.size() / 2];
    }
    // Posts every `period` seconds until `stop`, each over a connection of its own from `from`, with `headers`.
    void post(int port, const std::string& path, const std::string& body, const char* from, double period,
              const std::atomic<bool>& stop, const std::string& headers = {}) {
        while (!stop) {
            const auto start = std::chrono::steady_clock::now();
            ++sent;
            const int status = rawPostStatus(port, path, body, from, headers);
            if (status == 200) {
                ++answered;
                all.push_back(secondsSince(start));
                longest = std::max(longest, all.back());
            }
            unavailable += status == 503;
            while (!stop && secondsSince(start) < period) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Runs the main loop until the work is done; its result.
template <class T>
T pumpUntil(std::future<T>& work) {
    while (work.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
    return work.get();
}

// Runs the clients, each on a thread of its own, for `seconds` while the main loop runs; then sets their `stop`
// and waits for them to return, the main loop still running.
inline void runBeside(const std::vector<std::function<void(const std::atomic<bool>& stop)>>& clients, double seconds) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const auto& client : clients) threads.emplace_back([&client, &stop] { client(stop); });
    auto run = std::async(std::launch::async, [seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return true;
    });
    pumpUntil(run);
    stop = true;
    auto joined = std::async(std::launch::async, [&] {
        for (std::thread& thread : threads) thread.join();
        return true;
    });
    pumpUntil(joined);
}

}  // namespace livebench
