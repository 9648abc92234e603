#include "platform/net/HttpConnection.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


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
        // A link-local address names a host only together with its link.
        if (!IN6_IS_ADDR_V4MAPPED(&in->sin6_addr) && in->sin6_scope_id != 0) {
            char zone[IF_NAMESIZE] = {};
            ip = text;
            ip += '%';
            ip += if_indextoname(in->sin6_scope_id, zone) ? std::string(zone) : std::to_string(in->sin6_scope_id);
            return;
        }
    }
    ip = text;
}

}  // namespace

std::string HttpConnection::peerAddress(int fd, int* port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    std::string ip;
    int number = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, number);
    if (port) *port = number;
    return ip;
}

HttpConnection::HttpConnection(int fd, std::string address, int port) : fd_(fd), address_(std::move(address)), port_(port) {}

HttpConnection::~HttpConnection() {
    // A body paused in its inflation may be asked to give way from another thread until its inflater is gone:
    // it goes before the lease and the text it holds.
    inflation_.reset();
    ::close(fd_);
}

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
    std::string out(std::min(length, buffered_ - std::min(buffered_, offset)), '\0');
    out.resize(copyOut(offset, out.data(), out.size()));
    return out;
}

std::size_t HttpConnection::copyOut(std::size_t offset, char* out, std::size_t length) const {
    std::size_t done = 0;
    const std::size_t at = offset + frontUsed_;
    std::size_t skip = at % kBlockSize;
    for (std::size_t index = at / kBlockSize; index < blocks_.size() && done < length; ++index, skip = 0) {
        const std::string& block = blocks_[index];
        if (skip >= block.size()) break;
        const std::size_t take = std::min(block.size() - skip, length - done);
        std::memcpy(out + done, block.data() + skip, take);
        done += take;
    }
    return done;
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

ssize_t HttpConnection::receiveBody(std::size_t most) {
    most = std::min({most, bodyMissing(), kBodyStep});
    if (body_.size() < bodyFilled_ + most) body_.resize(bodyFilled_ + most);
    const ssize_t n = ::recv(fd_, body_.data() + bodyFilled_, most, 0);
    if (n > 0) bodyFilled_ += static_cast<std::size_t>(n);
    return n;
}

bool HttpConnection::takeBody(std::string& body) {
    if ((body_.empty() && !inflated_) || bodyServed_ != 0 || bodyMissing() != 0 || requestLeft_ < body_.size()) return false;
    requestLeft_ -= body_.size();
    body = std::move(body_);
    body_.clear();
    bodyLength_ = bodyFilled_ = 0;
    inflated_ = false;
    return true;
}

void HttpConnection::keepInflated(std::string body) {
    inflatedBody_ = std::move(body);
    inflated_ = true;
    muted_ = true;
}

void HttpConnection::replayHead(const std::string& head) {
    std::string discard(4096, '\0');
    while (requestLeft_ > 0 && read(discard.data(), discard.size()) > 0) {
    }
    // What follows the request (sent ahead by its client) stays after it.
    const std::string rest = peek(0, buffered_);
    blocks_.clear();
    frontUsed_ = 0;
    buffered_ = 0;
    append(head.data(), head.size());
    append(rest.data(), rest.size());
    body_ = std::move(inflatedBody_);
    inflatedBody_.clear();
    // The bytes on the wire went with the blocks: the lease holds the inflated body alone.
    lease_.shrinkTo(body_.capacity());
    bodyLength_ = bodyFilled_ = body_.size();
    bodyServed_ = 0;
    requestLeft_ = head.size() + body_.size();
    muted_ = false;
    continueSent_ = interimSent_;
    compressedBody_ = false;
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

bool HttpConnection::clientGone() const {
    pollfd polled{fd_, 0, 0};
    return ::poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR)) != 0;
}

void HttpConnection::finishRequest() {
    inflation_.reset();
    refusedStatus_ = 0;
    std::string().swap(refusedReason_);
    compressedBody_ = false;
    inflated_ = muted_ = interimSent_ = false;
    std::string().swap(inflatedBody_);
    requestLeft_ -= std::min(requestLeft_, bodyLeft());
    std::string().swap(body_);
    bodyLength_ = bodyFilled_ = bodyServed_ = 0;
    std::string discard(4096, '\0');
    while (requestLeft_ > 0 && read(discard.data(), discard.size()) > 0) {
    }
    requestLeft_ = 0;
    lease_.release();
    continueSent_ = false;
    bodyTooLong_ = false;
    bodyMalformed_ = false;
    head_ = HttpRequestHead();
}

ssize_t HttpConnection::write(const char* ptr, size_t size) {
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (muted_) return static_cast<ssize_t>(size);
    if (continueSent_ && size == sizeof kContinue - 1 && std::memcmp(ptr, kContinue, size) == 0) {
        continueSent_ = false;
        return static_cast<ssize_t>(size);
    }
    std::size_t done = 0;
    while (!hasPendingOutput() && done < size) {
        const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        else return -1;
    }
    pending_.append(ptr + done, size - done);
    return static_cast<ssize_t>(size);
}

bool HttpConnection::sendPending() {
    while (hasPendingOutput()) {
        const ssize_t n = ::send(fd_, pending_.data() + pendingSent_, pending_.size() - pendingSent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) pendingSent_ += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    std::string().swap(pending_);
    pendingSent_ = 0;
    return true;
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    // What the socket says now may be nothing at all: a client that reset the connection is no longer named.
    ip = address_;
    port = port_;
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

}  // namespace platform
