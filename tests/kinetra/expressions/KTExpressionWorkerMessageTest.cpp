// Decoding a worker's answer costs work in proportion to its bytes, however deep its values nest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "kinetra/expressions/KTExpressionWorkerMessage.h"

// The bytes this thread asks operator new for while counting: what decoding copies.
namespace {
thread_local bool counting = false;
thread_local std::size_t countedBytes = 0;

void* allocate(std::size_t size) {
    if (counting) countedBytes += size;
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Message = KTExpressionWorkerMessage;

void putNull(Message& message) {
    message.putByte(static_cast<std::uint8_t>(KTObject::Kind::Null));
    message.putByte(1);
}

// `depth` arrays nested in one another, each holding `width` nulls and then the next array; every value marked
// as the script engine's, as a worker's answer carries them.
void putNested(Message& message, int depth, std::uint32_t width) {
    message.putByte(static_cast<std::uint8_t>(KTObject::Kind::Array));
    message.putByte(1);
    message.putCount(width + (depth > 1 ? 1 : 0));
    for (std::uint32_t i = 0; i < width; ++i) putNull(message);
    if (depth > 1) putNested(message, depth - 1, width);
}

// Bytes allocated while the message's object is decoded, and the object.
std::size_t decodingBytes(Message& sent, std::optional<KTObject>* decoded) {
    Message received = Message::received(sent.framed().substr(4));
    countedBytes = 0;
    counting = true;
    *decoded = received.object();
    counting = false;
    EXPECT_FALSE(received.broken());
    return countedBytes;
}

// Nulls nested 63 deep cost what as many nulls side by side cost (before, each level copied all below it: 11
// times as much here, and 80 s of processor time for a million nulls).
TEST(KTExpressionWorkerMessage, DecodingCostsWhatTheValuesAreNotHowDeepTheyNest) {
    constexpr int kDepth = 63;
    constexpr std::uint32_t kWidth = 1000;
    Message deep(Message::Answer), flat(Message::Answer);
    putNested(deep, kDepth, kWidth);
    putNested(flat, 1, kDepth * (kWidth + 1) - 1);
    std::optional<KTObject> deepValue, flatValue;
    const std::size_t deepBytes = decodingBytes(deep, &deepValue), flatBytes = decodingBytes(flat, &flatValue);
    // (An array's growth leaves up to twice its room either way.)
    EXPECT_LT(deepBytes, 3 * flatBytes) << deepBytes << " against " << flatBytes;
    // Every level decoded, and marked.
    ASSERT_TRUE(deepValue);
    const KTObject* level = &*deepValue;
    for (int d = 1; d < kDepth; ++d) {
        ASSERT_EQ(level->array().size(), kWidth + 1) << d;
        EXPECT_TRUE(level->isScriptValue() && level->array().front().isScriptValue()) << d;
        level = &level->array().back();
    }
    EXPECT_EQ(level->array().size(), kWidth);
    EXPECT_TRUE(level->isScriptValue() && level->array().back().isScriptValue());
}

}  // namespace
