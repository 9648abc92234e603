// One accepted client connection of the HTTP server: its socket, the bytes read off it, and how far they
// make up the request at the front. It is also the stream the request is handled over: reads are served
// only from the bytes of that one request (never from the socket, so a worker never waits on a client),
// writes go to the socket with a time limit.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include <httplib.h>

#include "platform/net/HttpBodyBudget.h"

namespace platform {

class HttpConnection : public httplib::Stream {
public:
    HttpConnection(int fd, std::string address, double writeTimeoutSeconds);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The address of a socket's peer as text ("" when unknown).
    static std::string peerAddress(int fd);

    int fd() const { return fd_; }
    const std::string& address() const { return address_; }

    // Bytes read off the socket and not yet handed to a request.
    std::size_t buffered() const { return buffered_; }
    void append(const char* data, std::size_t length);
    // The buffered bytes from `offset` on (at most `length`), copied out; for reading a head.
    std::string peek(std::size_t offset, std::size_t length) const;
    // Marks the request that read() serves next: `length` bytes, the buffered ones first, then a body read
    // apart (startBody).
    void setRequestLength(std::size_t length) { requestLeft_ = length; }

    // Bytes past a body's end the reader of a body may look at (room its string keeps).
    static constexpr std::size_t kBodyTailRoom = 64;
    // From here the `length` bytes after the buffered head of `headLength` bytes are read apart, straight
    // into the string a handler takes (takeBody): the body is never copied from the blocks. What was
    // buffered past the head moves there.
    void startBody(std::size_t headLength, std::size_t length);
    // Body bytes still to come off the socket (0 without a body read apart).
    std::size_t bodyMissing() const { return bodyLength_ - bodyFilled_; }
    // Reads off the socket into the body, at most what it misses: as recv().
    ssize_t receiveBody();
    // The whole body read apart, when read() has served none of it; false otherwise.
    bool takeBody(std::string& body);
    // Drops what remains of the served request; what follows it stays for the next request.
    void finishRequest();

    // The share of the body budget the buffered body holds; a handler that keeps the body takes it.
    HttpBodyBudget::Lease& lease() { return lease_; }
    // The connection closes after the request being handled (its framing was refused, or a handler asked).
    bool closeAfter() const { return closeAfter_; }
    void setCloseAfter() { closeAfter_ = true; }
    // The interim answer to "Expect: 100-continue" went out already (the handler's own is not sent again).
    void setContinueSent() { continueSent_ = true; }

    // httplib::Stream
    bool is_readable() const override { return requestLeft_ > 0; }
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    using httplib::Stream::write;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

private:
    const int fd_;
    const std::string address_;
    const double writeTimeoutSeconds_;
    std::deque<std::string> blocks_;  // the front block's first `frontUsed_` bytes are consumed
    std::size_t frontUsed_ = 0;
    std::size_t buffered_ = 0;
    std::size_t requestLeft_ = 0;  // of the request being served: the buffered bytes, then bodyLeft()
    std::string body_;             // a body read apart: room for all of it, sized a step ahead of what came
    std::size_t bodyLength_ = 0;
    std::size_t bodyFilled_ = 0;   // bytes of it received
    std::size_t bodyServed_ = 0;   // bytes of it read()
    std::size_t bodyLeft() const { return body_.size() - bodyServed_; }
    // Drops the buffered bytes from `offset` on.
    void truncate(std::size_t offset);
    HttpBodyBudget::Lease lease_;
    bool closeAfter_ = false;
    bool continueSent_ = false;
};

}  // namespace platform
