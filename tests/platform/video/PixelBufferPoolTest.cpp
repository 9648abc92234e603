#include "platform/video/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

// A stream where the consumer still holds the last picture while the next is made: two buffers serve it,
// and a buffer somebody holds is never handed out again.
TEST(PixelBufferPool, HandsOutOnlyBuffersNobodyElseHolds) {
    PixelBufferPool pool(64, 48, kPixelFormat32BGRA);
    PixelBufferRef held = pool.create();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->width(), 64);
    EXPECT_EQ(held->height(), 48);
    EXPECT_EQ(held->pixelFormat(), kPixelFormat32BGRA);
    for (int i = 0; i < 6; ++i) {
        PixelBufferRef next = pool.create();
        ASSERT_TRUE(next);
        EXPECT_NE(next, held);
        // The consumer lets go of the last one on its own thread.
        std::thread([last = std::move(held)]() mutable { last.reset(); }).join();
        held = std::move(next);
    }
    EXPECT_EQ(pool.bufferCount(), 2u);
    PixelBufferRef second = pool.create();
    EXPECT_NE(second, held);
    PixelBufferRef third = pool.create();
    EXPECT_NE(third, held);
    EXPECT_NE(third, second);
    EXPECT_EQ(pool.bufferCount(), 3u);
}

TEST(PixelBufferPool, ASizeThatCannotBeMadeGivesNull) {
    PixelBufferPool pool(0, 48, kPixelFormat32BGRA);
    VideoStatus status = kPixelBufferOk;
    EXPECT_FALSE(pool.create(&status));
    EXPECT_EQ(status, kPixelBufferInvalidSize);
    EXPECT_EQ(pool.bufferCount(), 0u);
}
