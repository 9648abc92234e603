// The binary messages between the host's animations and their expression worker: a length-prefixed record of
// bytes, numbers and model objects in the machine's own byte order (both ends run on the same machine).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetra/model/KTObject.h"

class KTExpressionWorkerMessage {
public:
    // The kinds of message, the first byte of each; the host's number for the animation comes next.
    enum Kind : std::uint8_t {
        Open = 'O',    // host: the animation's limits, its expressions switched off, its document
        Ready = 'R',   // worker: the document is read; the count of expressions it found
        Frame = 'F',   // host: the animation's time, and the values the host set on properties since the last
        Answer = 'A',  // worker: the animations it holds, and the results of the frame's expressions
        Close = 'C',   // host: the animation is gone (no answer)
    };
    // Messages are refused past this size (an answer carries at most the properties' own bounds).
    static constexpr std::uint32_t kMostBytes = 256u << 20;
    // What the host takes from its worker: an answer carries at most the properties' own bounds, and its values
    // are counted as they are decoded, since a value of 2 bytes becomes an object many times that size.
    static constexpr std::uint32_t kMostAnswerBytes = 64u << 20;
    static constexpr std::uint32_t kMostValues = 1u << 20;

    explicit KTExpressionWorkerMessage(Kind kind);
    // Reads a received message's body (without its length prefix); kind() is 0 for an empty one.
    static KTExpressionWorkerMessage received(std::string body);

    Kind kind() const { return kind_; }
    // The message with its length prefix, ready to send.
    const std::string& framed();

    void putByte(std::uint8_t value);
    void putCount(std::uint32_t value);
    void putNumber(double value);
    void putBytes(std::string_view bytes);
    void putObject(const KTObject& object);

    // Readers: nothing once the message ends early or holds something else; the message is then broken.
    std::optional<std::uint8_t> byte();
    std::optional<std::uint32_t> count();
    std::optional<double> number();
    std::optional<std::string> bytes();
    // A count of log lines and the lines: the first kMostLoggedLines of them, each cut to kMostLineBytes (the
    // worker keeps no more; the host takes no more from a worker that sends them).
    std::vector<std::string> logLines();
    static constexpr std::size_t kMostLoggedLines = 64, kMostLineBytes = 1024;
    std::optional<KTObject> object();
    bool broken() const { return broken_; }

private:
    bool take(void* out, std::size_t size);
    std::optional<KTObject> object(int depth);

    Kind kind_;
    std::string data_;  // the length prefix's room, then the kind and the body
    std::size_t read_ = 0;
    bool broken_ = false;
    std::uint32_t values_ = 0;
};
