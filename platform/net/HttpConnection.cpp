#include "platform/net/HttpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/MediaClock.h"

namespace platform {

namespace {

// Blocks hold what one read brings, up to this size: heads, and bodies not read apart (compressed or chunked)
// in many blocks that are freed as the request is read, so such a body is never held twice.
constexpr std::size_t kBlockSize = 64u << 10;
// A body read apart is made ready this far ahead of what came, so that a slow client's body takes memory as
// it arrives.
constexpr std::size_t kBodyStep = 1u << 20;

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        // An IPv4 peer of a dual-stack socket is named as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr)) inet_ntop(AF_INET, in->sin6_addr.s6_addr + 12, text, sizeof text);
        else inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

}  // namespace

std::string HttpConnection::peerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    std::string ip;
    int port = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
    return ip;
}

HttpConnection::HttpConnection(int fd, std::string address, double writeTimeoutSeconds)
    : fd_(fd), address_(std::move(address)), writeTimeoutSeconds_(writeTimeoutSeconds) {}

HttpConnection::~HttpConnection() { ::close(fd_); }

void HttpConnection::append(const char* data, std::size_t length) {
    buffered_ += length;
    while (length > 0) {
        if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockSize);
        }
        std::string& block = blocks_.back();
        const std::size_t take = std::min(length, kBlockSize - block.size());
        block.append(data, take);
        data += take;
        length -= take;
    }
}

std::string HttpConnection::peek(std::size_t offset, std::size_t length) const {
    std::string out;
    std::size_t skip = offset + frontUsed_;
    for (const std::string& block : blocks_) {
        if (out.size() >= length) break;
        if (skip >= block.size()) {
            skip -= block.size();
            continue;
        }
        const std::size_t take = std::min(block.size() - skip, length - out.size());
        out.append(block, skip, take);
        skip = 0;
    }
    return out;
}

void HttpConnection::truncate(std::size_t offset) {
    std::size_t skip = offset + frontUsed_;
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (skip >= it->size()) {
            skip -= it->size();
            continue;
        }
        it->resize(skip);
        blocks_.erase(skip == 0 && it != blocks_.begin() ? it : std::next(it), blocks_.end());
        break;
    }
    if (blocks_.size() == 1 && blocks_.front().size() == frontUsed_) {
        blocks_.clear();
        frontUsed_ = 0;
    }
    buffered_ = std::min(buffered_, offset);
}

void HttpConnection::startBody(std::size_t headLength, std::size_t length) {
    const std::string past = peek(headLength, std::string::npos);
    truncate(headLength);
    std::string().swap(body_);
    body_.reserve(length + kBodyTailRoom);
    bodyLength_ = length;
    bodyFilled_ = std::min(past.size(), length);
    bodyServed_ = 0;
    body_.assign(past, 0, bodyFilled_);
    // A request pipelined after a body that arrived whole with its head waits in the blocks.
    if (past.size() > length) append(past.data() + length, past.size() - length);
}

ssize_t HttpConnection::receiveBody() {
    const std::size_t most = std::min(bodyMissing(), kBodyStep);
    if (body_.size() < bodyFilled_ + most) body_.resize(bodyFilled_ + most);
    const ssize_t n = ::recv(fd_, body_.data() + bodyFilled_, most, 0);
    if (n > 0) bodyFilled_ += static_cast<std::size_t>(n);
    return n;
}

bool HttpConnection::takeBody(std::string& body) {
    if (body_.empty() || bodyServed_ != 0 || bodyMissing() != 0 || requestLeft_ < body_.size()) return false;
    requestLeft_ -= body_.size();
    body = std::move(body_);
    body_.clear();
    bodyLength_ = bodyFilled_ = 0;
    return true;
}

ssize_t HttpConnection::read(char* ptr, size_t size) {
    size = std::min(size, requestLeft_);
    std::size_t done = 0;
    // The buffered part of the request first (its head), then the body read apart.
    while (done < size && requestLeft_ - done > bodyLeft() && !blocks_.empty()) {
        std::string& front = blocks_.front();
        const std::size_t take = std::min({size - done, front.size() - frontUsed_, requestLeft_ - done - bodyLeft()});
        std::memcpy(ptr + done, front.data() + frontUsed_, take);
        done += take;
        frontUsed_ += take;
        if (frontUsed_ == front.size()) {
            blocks_.pop_front();
            frontUsed_ = 0;
        }
    }
    buffered_ -= done;
    if (done < size && bodyLeft() > 0 && requestLeft_ - done <= bodyLeft()) {
        const std::size_t take = std::min(size - done, bodyLeft());
        std::memcpy(ptr + done, body_.data() + bodyServed_, take);
        bodyServed_ += take;
        done += take;
    }
    requestLeft_ -= done;
    return static_cast<ssize_t>(done);
}

void HttpConnection::finishRequest() {
    requestLeft_ -= std::min(requestLeft_, bodyLeft());
    std::string().swap(body_);
    bodyLength_ = bodyFilled_ = bodyServed_ = 0;
    std::string discard(4096, '\0');
    while (requestLeft_ > 0 && read(discard.data(), discard.size()) > 0) {
    }
    requestLeft_ = 0;
    lease_.release();
    continueSent_ = false;
}

bool HttpConnection::is_writable() const {
    pollfd entry{fd_, POLLOUT, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLOUT);
}

ssize_t HttpConnection::write(const char* ptr, size_t size) {
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (continueSent_ && size == sizeof kContinue - 1 && std::memcmp(ptr, kContinue, size) == 0) {
        continueSent_ = false;
        return static_cast<ssize_t>(size);
    }
    const double deadline = MediaClock::now() + writeTimeoutSeconds_;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        const double left = deadline - MediaClock::now();
        if (left <= 0) return -1;
        pollfd entry{fd_, POLLOUT, 0};
        ::poll(&entry, 1, static_cast<int>(std::min(left, 0.25) * 1000) + 1);
    }
    return static_cast<ssize_t>(done);
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

}  // namespace platform
