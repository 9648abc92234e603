// The server's connection cap under a low limit on open descriptors: it fits under what is left, so that it
// acts (closing the stillest connection for a new one) before no connection can be accepted at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/foundation/MediaClock.h"
#include "platform/net/HttpConnectionCap.h"
#include "platform/net/HttpServer.h"

namespace {

// Sets the soft limit on descriptors for the test, and puts the old one back after.
class SoftLimit {
public:
    explicit SoftLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

long openDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count - 1;
}

TEST(HttpConnectionCapTest, TheCapInAllFitsUnderTheDescriptorLimit) {
    const long open = openDescriptors();
    struct Case {
        long limit;  // over the descriptors open now
        int wanted;
        int expected;  // -1: fewer than wanted, with room for the rest of the process
    };
    for (const Case& c : {Case{open + 4096, 256, 256}, Case{open + 300, 256, -1}, Case{open + 40, 256, 20},
                          Case{open + 2, 256, 1}, Case{open + 1, 256, 1}}) {
        SoftLimit limit(static_cast<rlim_t>(c.limit));
        const int cap = platform::HttpConnectionCap::withinDescriptorLimit(c.wanted);
        if (c.expected > 0) {
            EXPECT_EQ(cap, c.expected) << "limit " << c.limit - open << " over the open ones";
        } else {
            EXPECT_LT(cap, c.wanted);
            EXPECT_LE(open + cap + 64, c.limit);
            EXPECT_GE(open + cap + 64 + 8, c.limit);
        }
    }
}

constexpr int kKept = 300;
constexpr int kAddresses = 20;

// The clients, in a process of their own (under the server's limit they would take its descriptors): 300
// connections from 20 addresses that send nothing, then a bystander's ping. Writes the ping's answer status
// ("" without one) to `result`.
[[noreturn]] void runClients(int portPipe, int result) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    int port = 0;
    if (read(portPipe, &port, sizeof port) != sizeof port) _exit(1);
    const auto connectFrom = [port](const char* from) {
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, from, &address.sin_addr);
        bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return sock;
    };
    for (int i = 0; i < kKept; ++i) {
        char from[32];
        std::snprintf(from, sizeof from, "127.0.0.%d", 2 + i % kAddresses);
        connectFrom(from);
    }
    const int bystander = connectFrom("127.0.0.100");
    // A guard against a hang, not a measure.
    const timeval guard{20, 0};
    setsockopt(bystander, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    const char ping[] = "POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    char answer[12] = {};
    if (send(bystander, ping, sizeof ping - 1, MSG_NOSIGNAL) == sizeof ping - 1 &&
        recv(bystander, answer, sizeof answer, MSG_WAITALL) == sizeof answer)
        (void)!write(result, answer + 9, 3);
    _exit(0);
}

TEST(HttpServerDescriptorLimitTest, ABystanderIsServedBesideKeptConnectionsUnderALowLimit) {
    int portPipe[2], resultPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(resultPipe), 0);
    // Forked before the server's threads start.
    const pid_t clients = fork();
    ASSERT_GE(clients, 0);
    if (clients == 0) runClients(portPipe[0], resultPipe[1]);
    close(portPipe[0]);
    close(resultPipe[1]);

    // Idle connections are never closed for their time: only the cap closes them.
    platform::MediaClock::useManual(100);
    std::string status;
    {
        SoftLimit limit(256);
        platform::HttpServer server;
        server.addHandler("POST", "/ping", [](platform::HttpRequest&, platform::HttpResponse&) {});
        platform::HttpServer::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        ASSERT_TRUE(server.start(settings));
        const int port = server.port();
        ASSERT_EQ(write(portPipe[1], &port, sizeof port), static_cast<ssize_t>(sizeof port));
        // A guard against a hang: the clients answer within their own.
        pollfd done{resultPipe[0], POLLIN, 0};
        if (poll(&done, 1, 60000) == 1) {
            char text[3];
            if (read(resultPipe[0], text, sizeof text) == sizeof text) status.assign(text, sizeof text);
        }
        kill(clients, SIGKILL);
    }
    waitpid(clients, nullptr, 0);
    close(portPipe[1]);
    close(resultPipe[0]);
    platform::MediaClock::useMonotonic();
    EXPECT_EQ(status, "200");
}

}  // namespace
