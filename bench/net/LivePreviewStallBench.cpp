// Live-preview receiver beside clients that stall their bodies, with its defaults (8 workers, 64 MB bodies in
// flight, 256 connections in all and 16 per client address, a body closed after 10 s without a byte).
// - 16 addresses (127.0.0.2-17) each open 16 connections that announce a 64 MiB body, send 1 KB of it and
//   stop, and reopen at once every connection the receiver closes; meanwhile 100 "/ping"s, each over a new
//   connection from an address of its own, one every 20 ms. Reported: pings answered, the longest wait of
//   an answered one.
// - 4 addresses each stall one 64 MiB body after 1 KB (sent with the head, or 50 ms after it: then it stays
//   unread in the socket of a body that waits for room); 0.2 s later a normal 10 MB animation is posted.
//   Reported: whether it was answered, and its wait (the goal: within the progress deadline, 10 s).
// - 3 or 8 addresses each drip one 64 MiB body: 1000 bytes with the head, then a byte every 9 s (inside the
//   progress deadline); 0.2 s later a normal 10 MB animation is posted. Reported: whether it was answered, its
//   wait (the goal: about one progress deadline, whatever the count), and the 1-minute load average. Run each
//   count in a process of its own (--benchmark_filter=dripping:3/, then :8/): a drip of an earlier case would
//   otherwise still hold the receiver.
// - Held turns: clients (each from an address of its own, a 64 MiB body unless said) that try to keep the body
//   room from a normal 10 MB animation posted 0.2 s after them; reported: whether it was answered, its wait,
//   and how many times the receiver closed an attacker. Run each case in a process of its own
//   (--benchmark_filter=HeldTurns/case:C/clients:N/). Cases:
//   0 a chunked body that drips a byte every 9 s inside a 1 MiB chunk;
//   1 a body sending a sixth of itself in the last 1.5 s of each 10 s: the pace it owes, so it is not slow;
//   2 a body announcing one byte under the room, dripping; 3 one byte over the payload limit (413 at once);
//   4 a byte at 9 s while nobody waits (its first window passes), the post at 10.3 s, then a byte every 2 s;
//   5 a byte every 9 s (16 and 64 clients); 6 a body that fills its socket and stops (each adds a progress
//   deadline: the known residual); 7 a drip that reconnects with a new body each time it is closed;
//   8 the first client sends a body steadily at its pace; from 1 s on, the others (300 addresses, so every
//   client holds as many connections as the poster) reopen at once each connection the receiver closes:
//   also reported, when the paced body was closed to make room (-1: it was not).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/net/LivePreviewBenchClients.h"
#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Layer.h"

namespace {

using namespace livebench;
using Clock = std::chrono::steady_clock;

// A socket from `from` (a loopback address) to the receiver, its answers awaited at most `timeout` seconds;
// -1 when the connection failed.
int openFrom(const std::string& from, int port, int timeout) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &address.sin_addr);
    bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const timeval wait{timeout, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return sock;
    close(sock);
    return -1;
}

// Sends the request and reads the start of the answer; true for a 200.
bool askedAnswered(int sock, const std::string& request) {
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    char answer[13] = {};
    return recv(sock, answer, 12, MSG_WAITALL) == 12 && std::strncmp(answer, "HTTP/1.1 200", 12) == 0;
}

std::string postHead(const std::string& path, std::size_t length) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Bodies of 64 MiB stopped after their first kilobyte.
const std::string& stalledHead() {
    static const std::string bytes = postHead("/animation", 64u << 20);
    return bytes;
}
const std::string& stalledStart() {
    static const std::string bytes = stalledHead() + std::string(1024, '{');
    return bytes;
}

std::string loopback(int third, int fourth) { return "127.0." + std::to_string(third) + "." + std::to_string(fourth); }

void BM_PingBesideStalledBodies(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    const int port = live->port();
    int answered = 0, reopened = 0;
    double longest = 0;
    for (auto _ : state) {
        struct Stalled {
            std::string from;
            int sock;
        };
        std::vector<Stalled> stalled;
        for (int address = 2; address < 18; ++address)
            for (int i = 0; i < 16; ++i) {
                const int sock = openFrom(loopback(0, address), port, 5);
                if (sock >= 0) (void)!send(sock, stalledStart().data(), stalledStart().size(), MSG_NOSIGNAL);
                stalled.push_back({loopback(0, address), sock});
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The attacker reopens every connection the receiver closes, as fast as it can.
        std::atomic<bool> attacking{true};
        std::thread attacker([&] {
            std::vector<pollfd> polled;
            while (attacking) {
                polled.clear();
                for (const Stalled& s : stalled) polled.push_back(pollfd{s.sock, POLLIN, 0});
                if (poll(polled.data(), polled.size(), 10) <= 0) continue;
                for (size_t i = 0; i < polled.size(); ++i) {
                    if (!polled[i].revents && stalled[i].sock >= 0) continue;
                    if (stalled[i].sock >= 0) close(stalled[i].sock);
                    stalled[i].sock = openFrom(stalled[i].from, port, 5);
                    if (stalled[i].sock >= 0)
                        (void)!send(stalled[i].sock, stalledStart().data(), stalledStart().size(), MSG_NOSIGNAL);
                    ++reopened;
                }
            }
        });
        auto pings = std::async(std::launch::async, [&] {
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const auto start = Clock::now();
                const int sock = openFrom(loopback(1, 1 + i), port, 5);
                const bool ok = sock >= 0 && askedAnswered(sock, postHead("/ping", 0));
                if (sock >= 0) close(sock);
                if (!ok) continue;
                ++answered;
                longest = std::max(longest, secondsSince(start));
            }
            return 0;
        });
        pumpUntil(pings);
        attacking = false;
        attacker.join();
        for (const Stalled& s : stalled)
            if (s.sock >= 0) close(s.sock);
    }
    state.counters["pings_answered_of_100"] = answered;
    state.counters["ping_wait_max_ms"] = answered ? longest * 1000 : -1;
    state.counters["attacker_reopened"] = reopened;
}
BENCHMARK(BM_PingBesideStalledBodies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A valid animation of about `size` bytes: a layer with a long name.
std::string animationOf(std::size_t size) {
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},"
           "{\"n\":\"w\",\"t\":5,\"v\":100},{\"n\":\"h\",\"t\":5,\"v\":100}],\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"" +
           std::string(size, 'n') + "\"},{\"n\":\"w\",\"t\":5,\"v\":10},{\"n\":\"h\",\"t\":5,\"v\":10}]}]}}";
}

// A receiver that shows posts in a preview, and the normal 10 MB animation posted to it behind held-up bodies.
class NormalPost {
public:
    NormalPost() : preview_(platform::Layer::create()) {
        platform::setLogHook([](const std::string&) {});
        preview_->setBounds(platform::Rect(0, 0, 100, 100));
        live_ = receiver(preview_);
        const std::string body = animationOf(10u << 20);
        request_ = postHead("/animation", body.size()) + body;
    }
    int port() const { return live_->port(); }
    // Posts it from `from`, its answer awaited at most `timeout` seconds, while the main loop runs; whether a
    // 200 came, and the seconds it took.
    bool send(const std::string& from, int timeout, double& seconds) {
        const auto start = Clock::now();
        auto normal = std::async(std::launch::async, [&] {
            const int sock = openFrom(from, live_->port(), timeout);
            const bool ok = sock >= 0 && askedAnswered(sock, request_);
            if (sock >= 0) close(sock);
            return ok;
        });
        const bool answered = pumpUntil(normal);
        seconds = secondsSince(start);
        return answered;
    }
    // The posted animation is built before the next run.
    void built() {
        while (live_->waitingAnimations() > 0) platform::RunLoop::main().runOnce();
    }

private:
    std::shared_ptr<platform::Layer> preview_;
    std::shared_ptr<KTLivePreview> live_;
    std::string request_;
};

void BM_PostBehindStalledBodies(benchmark::State& state) {
    NormalPost normal;
    const int port = normal.port();
    bool answered = false;
    double seconds = 0;
    for (auto _ : state) {
        const bool apart = state.range(0) != 0;
        const std::string& first = apart ? stalledHead() : stalledStart();
        std::vector<int> stalled;
        for (int address = 2; address < 6; ++address) {
            stalled.push_back(openFrom(loopback(0, address), port, 5));
            if (stalled.back() >= 0) (void)!send(stalled.back(), first.data(), first.size(), MSG_NOSIGNAL);
        }
        if (apart) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string kilobyte(1024, '{');
            for (int sock : stalled)
                if (sock >= 0) (void)!send(sock, kilobyte.data(), kilobyte.size(), MSG_NOSIGNAL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Four whole-body limits of 60 s one after another would take four minutes: wait for five.
        answered = normal.send(loopback(0, 6), 300, seconds);
        for (int sock : stalled)
            if (sock >= 0) close(sock);
        normal.built();
    }
    state.counters["answered_200"] = answered;
    state.counters["post_wait_s"] = seconds;
}
BENCHMARK(BM_PostBehindStalledBodies)->ArgName("kilobyte_apart")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostBehindDrippingBodies(benchmark::State& state) {
    NormalPost normal;
    const int port = normal.port();
    bool answered = false;
    double seconds = 0;
    for (auto _ : state) {
        const std::string start = stalledHead() + std::string(1000, '{');
        std::vector<int> dripping;
        for (int i = 0; i < state.range(0); ++i) {
            dripping.push_back(openFrom(loopback(0, 2 + i), port, 5));
            if (dripping.back() >= 0) (void)!send(dripping.back(), start.data(), start.size(), MSG_NOSIGNAL);
        }
        std::mutex mutex;
        std::condition_variable stop;
        bool stopping = false;
        std::thread drip([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stop.wait_for(lock, std::chrono::seconds(9), [&] { return stopping; }))
                for (int sock : dripping)
                    if (sock >= 0) (void)!send(sock, "{", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Eight whole-body limits one after another would take eight minutes: wait for fifteen.
        answered = normal.send(loopback(0, 100), 900, seconds);
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        stop.notify_all();
        drip.join();
        for (int sock : dripping)
            if (sock >= 0) close(sock);
        normal.built();
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["answered_200"] = answered;
    state.counters["post_wait_s"] = seconds;
    state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_PostBehindDrippingBodies)->ArgName("dripping")->Arg(3)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// When case 8's body at its pace was closed by the receiver (-1: it was not).
std::atomic<double> holderClosed{-1};

// One client of BM_HeldTurns, on a thread of its own until `stop`.
void holdTurn(int kind, const std::string& from, int port, const std::atomic<bool>& stop, std::atomic<int>& closes) {
    const auto start = Clock::now();
    const auto sleepUntil = [&](double seconds) {
        while (!stop && secondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    const auto closedByReceiver = [](int sock) {
        char c;
        const ssize_t n = recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    const auto sendAll = [](int sock, const char* data, std::size_t size) {
        for (ssize_t n; size > 0; data += n, size -= static_cast<std::size_t>(n))
            if ((n = send(sock, data, size, MSG_NOSIGNAL)) <= 0) return false;
        return true;
    };
    const std::size_t length = kind == 2 ? (64u << 20) - 1 : kind == 3 ? (64u << 20) + 1 : 64u << 20;
    const std::string first = kind == 0 ? "POST /animation HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n"
                                        : postHead("/animation", length);
    const std::string opening = first + std::string(1000, '{');
    int sock = openFrom(from, port, 900);
    if (sock < 0 || !sendAll(sock, opening.data(), opening.size())) return;
    if (kind == 8 && from == loopback(2, 1)) {
        // A steady body at its pace (a tenth of its sixth every second), until the receiver closes it.
        const std::string step(length / 60 / 10 + 1024, '{');
        for (std::size_t sent = 1000; !stop && sent < length && !closedByReceiver(sock);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t n = std::min(step.size(), length - sent);
            if (!sendAll(sock, step.data(), n)) break;
            sent += n;
        }
        if (!stop && closedByReceiver(sock)) holderClosed = secondsSince(start);
    } else if (kind == 8) {
        // From 1 s on, each connection the receiver closes is reopened at once.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        while (!stop) {
            if (!closedByReceiver(sock)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ++closes;
            close(sock);
            sock = openFrom(from, port, 900);
            if (sock < 0 || !sendAll(sock, opening.data(), opening.size())) break;
        }
    } else if (kind == 1) {
        const std::string sixth(length / 6 + (64 << 10), '{');
        for (std::size_t sent = 1000, window = 1; !stop && sent < length; ++window) {
            sleepUntil(10.0 * window - 1.5);
            const std::size_t n = std::min(sixth.size(), length - sent);
            if (!sendAll(sock, sixth.data(), n)) break;
            sent += n;
        }
    } else if (kind == 6) {
        fcntl(sock, F_SETFL, O_NONBLOCK);
        const std::string block(64 << 10, '{');
        while (send(sock, block.data(), block.size(), MSG_NOSIGNAL) > 0) {}
    } else if (kind != 3) {
        for (double next = 9; !stop;) {
            sleepUntil(next);
            if (stop) break;
            if (closedByReceiver(sock)) {
                ++closes;
                close(sock);
                sock = kind == 7 ? openFrom(from, port, 900) : -1;
                if (sock < 0 || !sendAll(sock, opening.data(), opening.size())) break;
                next = secondsSince(start) + 9;
                continue;
            }
            (void)!send(sock, "{", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            next += kind != 4 ? 9 : next < 10 ? 1.5 : 2;
        }
    }
    sleepUntil(1e9);
    if (sock >= 0) close(sock);
}

void BM_HeldTurns(benchmark::State& state) {
    NormalPost normal;
    const int kind = static_cast<int>(state.range(0));
    bool answered = false;
    double seconds = 0;
    std::atomic<int> closes{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < state.range(1); ++i)
            clients.emplace_back(holdTurn, kind, loopback(2 + i / 200, 1 + i % 200), normal.port(), std::cref(stop), std::ref(closes));
        std::this_thread::sleep_for(std::chrono::milliseconds(kind == 4 ? 10300 : kind == 6 ? 700 : 200));
        answered = normal.send(loopback(1, 250), 900, seconds);
        stop = true;
        for (std::thread& client : clients) client.join();
        normal.built();
    }
    state.counters["answered_200"] = answered;
    state.counters["post_wait_s"] = seconds;
    state.counters["attackers_closed"] = closes.load();
    if (kind == 8) state.counters["paced_body_closed_at_s"] = holderClosed.load();
}
BENCHMARK(BM_HeldTurns)
    ->ArgNames({"case", "clients"})
    ->Args({0, 1})->Args({0, 4})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({3, 1})->Args({4, 1})->Args({4, 4})
    ->Args({5, 16})->Args({5, 64})->Args({6, 1})->Args({6, 4})->Args({6, 16})->Args({7, 4})->Args({8, 300})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
