// One accepted client connection of the HTTP server: its socket, the client's address as it was when the
// connection was accepted, the bytes read off it, and how far they make up the request at the front. It is
// also the stream the request is handled over: reads are served only from the bytes of that one request,
// and writes that the socket does not take at once wait in the connection for the intake to send (so a
// worker never waits on a client either way).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include <httplib.h>

#include "platform/net/HttpBodyBudget.h"
#include "platform/net/HttpBodyInflater.h"
#include "platform/net/HttpRequestHead.h"

namespace platform {

class HttpConnection : public httplib::Stream {
public:
    HttpConnection(int fd, std::string address, int port);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The address of a socket's peer as text ("" when unknown: a client that reset the connection).
    static std::string peerAddress(int fd, int* port = nullptr);

    int fd() const { return fd_; }
    // The client's address when the connection was accepted ("" when it was unknown already).
    const std::string& address() const { return address_; }

    // Bytes read off the socket and not yet handed to a request.
    std::size_t buffered() const { return buffered_; }
    void append(const char* data, std::size_t length);
    // The buffered bytes from `offset` on (at most `length`), copied out. Costs what it copies: every block
    // but the last is full, so the first one wanted is found by division.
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
    // The length of the body read apart (0 without one), and its bytes still to come off the socket.
    std::size_t bodyLength() const { return bodyLength_; }
    std::size_t bodyMissing() const { return bodyLength_ - bodyFilled_; }
    // Reads off the socket into the body, at most `most` bytes and what it misses: as recv().
    ssize_t receiveBody(std::size_t most);
    // The whole body read apart, when read() has served none of it; false otherwise.
    bool takeBody(std::string& body);
    // Drops what remains of the served request; what follows it stays for the next request.
    void finishRequest();

    // The request carries a compressed body to inflate after its head of `headLength` bytes (set by the intake
    // when it hands the request on).
    bool compressedBody() const { return compressedBody_; }
    void setCompressedBody(std::size_t headLength) {
        compressedBody_ = true;
        headLength_ = headLength;
    }
    std::size_t headLength() const { return headLength_; }
    // A compressed body inflated in turns (HttpServer::inflate): its bytes as on the wire (framing off, taken out
    // of the blocks as they were read), what they inflated to so far, the inflater that keeps its place, and the
    // request's head to serve again.
    struct Inflation {
        std::string head;
        std::string wire;
        std::string body;
        std::unique_ptr<HttpBodyInflater> inflater;
    };
    Inflation* inflation() { return inflation_.get(); }
    Inflation& startInflation() { return *(inflation_ = std::make_unique<Inflation>()); }
    void endInflation() { inflation_.reset(); }
    // From here until the head is served again (replayHead), what is written to the connection is dropped.
    void mute() { muted_ = true; }
    // The body was refused as it inflated: the request served again (replayHead) is answered with `status`
    // (0: not refused) and `reason`.
    void setRefused(int status, std::string reason) {
        refusedStatus_ = status;
        refusedReason_ = std::move(reason);
    }
    int refusedStatus() const { return refusedStatus_; }
    const std::string& refusedReason() const { return refusedReason_; }
    // The body inflated, for the request's handling to take (takeBody) once the head is served again
    // (replayHead); from here until then, what is written to the connection is dropped: the inflating pass
    // answers nothing.
    void keepInflated(std::string body);
    bool inflated() const { return inflated_; }
    // After the inflating pass: drops what is left of the request (its compressed body), and serves `head` again
    // followed by the inflated body as the whole request, before what follows it.
    void replayHead(const std::string& head);
    // The connection failed or hung up both ways (a reset, say): nobody waits for the answer. A client that
    // only closed its sending side after its request (as `nc -N` does) still waits for it.
    bool clientGone() const;

    // The share of the body budget the buffered body holds; a handler that keeps the body takes it.
    HttpBodyBudget::Lease& lease() { return lease_; }
    // The connection closes after the request being handled (its framing was refused, or a handler asked).
    bool closeAfter() const { return closeAfter_; }
    void setCloseAfter() { closeAfter_ = true; }
    // The interim answer to "Expect: 100-continue" went out already (the handler's own is not sent again).
    void setContinueSent() { continueSent_ = interimSent_ = true; }
    // The body grew past the payload limit on the wire (chunk framing included): its handler answers 413
    // without reading it.
    bool bodyTooLong() const { return bodyTooLong_; }
    void setBodyTooLong() { bodyTooLong_ = true; }
    // Its chunk framing was found wrong: the request is answered 400 without its body being read.
    bool bodyMalformed() const { return bodyMalformed_; }
    void setBodyMalformed() { bodyMalformed_ = true; }
    // The request's head as the intake read it (set before the request is handed on): the server reads its
    // framing and coding by it, never by another reading.
    const HttpRequestHead& head() const { return head_; }
    void setHead(HttpRequestHead head) { head_ = std::move(head); }

    // Answer bytes the socket did not take yet; sendPending() sends what it takes now (false: the socket failed).
    bool hasPendingOutput() const { return pendingSent_ < pending_.size(); }
    bool sendPending();

    // httplib::Stream
    bool is_readable() const override { return requestLeft_ > 0; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    using httplib::Stream::write;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

private:
    const int fd_;
    const std::string address_;
    const int port_;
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
    // Copies up to `length` buffered bytes from `offset` on; how many.
    std::size_t copyOut(std::size_t offset, char* out, std::size_t length) const;
    bool compressedBody_ = false;
    std::size_t headLength_ = 0;
    bool inflated_ = false;     // the body was inflated (it may be empty): in inflatedBody_, then body_
    std::string inflatedBody_;  // until replayHead
    std::unique_ptr<Inflation> inflation_;
    int refusedStatus_ = 0;
    std::string refusedReason_;
    bool muted_ = false;     // writes are dropped
    bool interimSent_ = false;  // the intake sent "100 Continue" for this request
    HttpBodyBudget::Lease lease_;
    bool closeAfter_ = false;
    bool continueSent_ = false;
    bool bodyTooLong_ = false;
    bool bodyMalformed_ = false;
    HttpRequestHead head_;
    std::string pending_;
    std::size_t pendingSent_ = 0;
};

}  // namespace platform
