/*
 * Pins down the behaviour of BKValue, a float vector of variable size that keeps short contents
 * inline and longer ones in a heap block. The tests cover how the size is chosen, what happens to
 * components when it changes, and who owns the block after copies and moves. They also cover
 * brisk::optional<BKValue>, whose engaged flag lives inside the value's own storage and so has to
 * survive writes made through the value. Sizes of five and more are used to reach the heap paths.
 */
#include "kinetra/brisk/BKValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "platform/graphics/Geometry.h"

namespace {

void expectComponents(const BKValue& v, std::initializer_list<float> expected) {
    // The size check comes first and leaves the helper on a mismatch, so the loop does not index
    // past the value's end. The calling test still carries on.
    ASSERT_EQ(v.size(), static_cast<int>(expected.size()));
    int i = 0;
    for (float e : expected) EXPECT_FLOAT_EQ(v[i++], e) << "component " << i - 1;
}

TEST(BKValue, ConstructorsSetSizeAndComponents) {
    // A default value has one component, 0, whereas an empty vector below gives size 0; the two
    // are not interchangeable.
    expectComponents(BKValue(), {0});
    expectComponents(BKValue(3), {3});
    expectComponents(BKValue(0.1), {static_cast<float>(0.1)});
    expectComponents(BKValue(2.5f), {2.5f});
    expectComponents(BKValue(platform::Point(1, 2)), {1, 2});
    expectComponents(BKValue(Vec3{1, 2, 3}), {1, 2, 3});
    expectComponents(BKValue(platform::Rect(1, 2, 3, 4)), {1, 2, 3, 4});
    expectComponents(BKValue(std::vector<float>{1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(BKValue(std::vector<float>{}).size(), 0);
}

TEST(BKValue, ArithmeticUsesShorterSizeAndKeepsLeftSize) {
    // Components missing on the right leave the left ones as they are: 3 stays 3. With the
    // operands swapped, the extra 3 is dropped because the result takes the left size.
    expectComponents(BKValue({1, 2, 3}) + BKValue({10, 20}), {11, 22, 3});
    expectComponents(BKValue({10, 20}) + BKValue({1, 2, 3}), {11, 22});
    expectComponents(BKValue({10, 20, 30}) - BKValue({1, 2}), {9, 18, 30});
    BKValue v({1, 1});
    v += BKValue({1, 2, 3});
    expectComponents(v, {2, 3});
    v -= BKValue({5});
    expectComponents(v, {-3, 3});
    expectComponents(BKValue::lerp(BKValue({0, 0, 0}), BKValue({10, 10}), 0.5f), {5, 5, 0});
    // The factor is not clamped, so 2.0 extrapolates: 0 + (10 - 0) × 2 = 20.
    expectComponents(BKValue::lerp(BKValue({0, 0}), BKValue({10, 10, 10}), 2.0f), {20, 20});
    // Only the two shared components count: 1 × 4 + 2 × 5 = 14.
    EXPECT_FLOAT_EQ(BKValue::dot(BKValue({1, 2, 3}), BKValue({4, 5})), 14.0f);
    EXPECT_FLOAT_EQ(BKValue::dot(BKValue(std::vector<float>{}), BKValue({4, 5})), 0.0f);
}

TEST(BKValue, LengthAndNormalize) {
    const BKValue empty(std::vector<float>{});
    EXPECT_EQ(empty.length(), 0.0f);
    EXPECT_EQ(empty.normalize().size(), 0);
    EXPECT_TRUE(empty == BKValue(std::vector<float>{}));
    EXPECT_FALSE(empty == BKValue());
    // A zero vector normalizes to itself rather than to NaN from a division by zero length.
    expectComponents(BKValue({0, 0}).normalize(), {0, 0});
    expectComponents(BKValue({3, 4}).normalize(), {0.6f, 0.8f});
    expectComponents(BKValue({3, 4, 0, 0, 0, 0}).normalize(), {0.6f, 0.8f, 0, 0, 0, 0});
}

// Equality compares size and bits, not numeric values. So 0.0 differs from -0.0, a NaN equals its
// own copy, and a trailing zero component still makes two values different.
TEST(BKValue, EqualityIsBitwise) {
    EXPECT_FALSE(BKValue(0.0f) == BKValue(-0.0f));
    EXPECT_FALSE(BKValue({1, 2}) == BKValue({1, 2, 0}));
    const BKValue nan(std::nanf(""));
    EXPECT_TRUE(nan == BKValue(nan));
    // Two separate heap blocks with the same contents must be equal, so the comparison has to look
    // at the components and not at the block's address.
    EXPECT_TRUE(BKValue({1, 2, 3, 4, 5}) == BKValue({1, 2, 3, 4, 5}));
    EXPECT_TRUE(BKValue({1, 2, 3, 4, 5}) != BKValue({1, 2, 3, 4, 6}));
}

TEST(BKValue, OptionalEquality) {
    const brisk::optional<BKValue> off, offHoldingOther;
    brisk::optional<BKValue> offWithValue;
    // Writing through value() does not engage the optional. Two disengaged optionals are equal
    // whatever they hold, so the 7 stored here must not matter.
    offWithValue.value() = BKValue(7);
    EXPECT_TRUE(off == offWithValue);
    EXPECT_TRUE(off == offHoldingOther);
    EXPECT_FALSE(off == brisk::optional<BKValue>(BKValue()));
    EXPECT_TRUE(brisk::optional<BKValue>(BKValue(2)) == brisk::optional<BKValue>(BKValue(2)));
    EXPECT_FALSE(brisk::optional<BKValue>(BKValue(2)) == brisk::optional<BKValue>(BKValue(3)));
    // Reading a disengaged optional is allowed here, unlike std::optional, whose value() throws;
    // it yields the one-component default.
    EXPECT_EQ(off.value().size(), 1);
}

TEST(BKValue, EnsureValuesGrowsWithoutCarryingOver) {
    BKValue v({1, 2, 3});
    // Growing from inline to heap storage drops the old components, and the new ones start at
    // zero. Callers that need the old contents must save them first.
    v.ensureValues(6);
    expectComponents(v, {0, 0, 0, 0, 0, 0});

    BKValue six({1, 2, 3, 4, 5, 6});
    const float* block = six.data();
    // Shrinking keeps both the leading components and the heap block, so pointers from data() stay
    // valid.
    six.ensureValues(3);
    expectComponents(six, {1, 2, 3});
    EXPECT_EQ(six.data(), block);

    BKValue four({1, 2, 3, 4});
    four.ensureValues(2);
    expectComponents(four, {1, 2});
}

TEST(BKValue, AssignmentsKeepStorage) {
    BKValue six({1, 2, 3, 4, 5, 6});
    const float* block = six.data();
    // Assigning a shorter value reuses the existing block instead of returning to inline storage.
    six = platform::Point(7, 8);
    expectComponents(six, {7, 8});
    EXPECT_EQ(six.data(), block);
    six = 2.0;
    expectComponents(six, {2});
    six = Vec3{1, 2, 3};
    expectComponents(six, {1, 2, 3});
    six = platform::Rect(1, 2, 3, 4);
    expectComponents(six, {1, 2, 3, 4});

    BKValue small;
    small = BKValue({1, 2, 3, 4, 5});
    expectComponents(small, {1, 2, 3, 4, 5});
    small = BKValue({9});
    expectComponents(small, {9});
}

// Copying and assigning between every pair of inline and heap values (sizes 0 to 6, heap blocks shrunk to
// few components too) give what growing the target and copying the source's components gave: the same size,
// components and storage, and an inline target keeps its own components past the copied ones.
TEST(BKValue, CopiesAndAssignmentsMatchGrowAndCopy) {
    // Builds a value with recognizable components: make(2, false, 10) holds 10.5 and 11.5, with
    // 12.5 and 13.5 left over past its size. With shrunkBlock it starts from eight components, so
    // even a small size sits in a heap block.
    const auto make = [](int size, bool shrunkBlock, float base) {
        BKValue v(std::vector<float>(shrunkBlock ? 8 : 4, base + 50));
        for (int i = 0; i < (shrunkBlock ? 8 : 4); ++i) v[i] = base + static_cast<float>(i) + 0.5f;
        v.ensureValues(size);
        return v;
    };
    for (int targetSize = 0; targetSize <= 6; ++targetSize)
        for (int sourceSize = 0; sourceSize <= 6; ++sourceSize)
            for (int shapes = 0; shapes < 4; ++shapes) {
                // The two low bits of shapes pick heap or inline storage for target and source,
                // covering the four combinations for each pair of sizes.
                const bool targetBlock = (shapes & 1) != 0, sourceBlock = (shapes & 2) != 0;
                const BKValue source = make(sourceSize, sourceBlock, 10);
                // The expected result is made step by step through ensureValues and single
                // component writes, without the assignment operator under test.
                BKValue expected = make(targetSize, targetBlock, 20);
                expected.ensureValues(source.size());
                for (int i = 0; i < source.size(); ++i) expected[i] = source[i];
                BKValue assigned = make(targetSize, targetBlock, 20);
                assigned = source;
                EXPECT_EQ(assigned, expected) << targetSize << " " << sourceSize << " " << shapes;
                EXPECT_EQ(assigned.ownsHeap(), expected.ownsHeap()) << targetSize << " " << sourceSize << " " << shapes;
                // Equality stops at the size, so inline values are grown back to four components
                // to compare what lies beyond it.
                if (!assigned.ownsHeap()) {
                    assigned.ensureValues(4);
                    expected.ensureValues(4);
                    EXPECT_EQ(assigned, expected) << "past the size " << targetSize << " " << sourceSize << " " << shapes;
                }
                // A copy starts from zeros past the copied components.
                BKValue copied(source);
                EXPECT_EQ(copied, source) << sourceSize << " " << shapes;
                if (!copied.ownsHeap()) {
                    copied.ensureValues(4);
                    for (int i = source.size(); i < 4; ++i) EXPECT_EQ(copied[i], 0.0f) << sourceSize << " " << i;
                }
            }
}

TEST(BKValue, CopyAndMoveOwnTheirBlocks) {
    BKValue a({1, 2, 3, 4, 5});
    BKValue copy(a);
    // Each value needs a block of its own; a shared one would be freed twice.
    EXPECT_NE(copy.data(), a.data());
    expectComponents(copy, {1, 2, 3, 4, 5});

    BKValue moved(std::move(copy));
    expectComponents(moved, {1, 2, 3, 4, 5});
    EXPECT_EQ(copy.size(), 0);  // a moved-from long value is left empty, not dangling

    BKValue target({1});
    target = std::move(moved);
    expectComponents(target, {1, 2, 3, 4, 5});
    // Moving or copying a value onto itself must not release the block it is about to read from.
    target = std::move(target);
    expectComponents(target, {1, 2, 3, 4, 5});
    target = target;
    expectComponents(target, {1, 2, 3, 4, 5});

    BKValue shortValue({1, 2});
    BKValue shortMoved(std::move(shortValue));
    expectComponents(shortMoved, {1, 2});
}

TEST(BKValue, MovedFromLongValueRegrowsFromZero) {
    BKValue source({1, 2, 3, 4, 5});
    BKValue taken(std::move(source));
    // The source gave its block away, so growing it again must start from zeros and leave the
    // block now owned by taken untouched.
    source.ensureValues(4);
    expectComponents(source, {0, 0, 0, 0});
    expectComponents(taken, {1, 2, 3, 4, 5});
}

// The optional's flag shares the value's storage: writing through value() must never change it.
TEST(BKValue, OptionalFlagSurvivesWritesThroughTheValue) {
    const BKValue longValue({1, 2, 3, 4, 5, 6});
    for (const bool engaged : {false, true}) {
        SCOPED_TRACE(engaged);
        brisk::optional<BKValue> o = engaged ? brisk::optional<BKValue>(BKValue(1)) : brisk::optional<BKValue>();
        // A six-component value is written over a short one, which moves the contents to the heap;
        // the flag must keep its state either way.
        o.value() = longValue;
        EXPECT_EQ(o.has_value(), engaged);
        EXPECT_TRUE(o.value() == longValue);
        *o = BKValue({7, 8});
        EXPECT_EQ(o.has_value(), engaged);
        o->ensureValues(9);
        o.value() = 3.0;
        EXPECT_EQ(o.has_value(), engaged);
        expectComponents(*o, {3});

        brisk::optional<BKValue> other(BKValue({4, 5, 6, 7, 8}));
        // Swapping the values exchanges contents only: other stays engaged and o keeps whatever
        // state it had.
        std::swap(o.value(), other.value());
        EXPECT_EQ(o.has_value(), engaged);
        EXPECT_TRUE(other.has_value());
        expectComponents(*o, {4, 5, 6, 7, 8});
        expectComponents(*other, {3});

        brisk::optional<BKValue> copy(o);
        EXPECT_EQ(copy.has_value(), engaged);
        EXPECT_TRUE(copy == o);
        brisk::optional<BKValue> moved(std::move(copy));
        EXPECT_EQ(moved.has_value(), engaged);
        expectComponents(*moved, {4, 5, 6, 7, 8});
        // Assigning the whole optional, in contrast to its value, does carry the flag over.
        other = moved;
        EXPECT_EQ(other.has_value(), engaged);
        other = brisk::optional<BKValue>(BKValue(2));
        EXPECT_TRUE(other.has_value());
        moved = brisk::optional<BKValue>();
        EXPECT_FALSE(moved.has_value());
        expectComponents(*moved, {0});

        // Reset also restores the default contents, so a later read gives a single 0 and not the
        // old five components.
        o.reset();
        EXPECT_FALSE(o.has_value());
        expectComponents(*o, {0});
    }
}

TEST(BKValue, SafeComponentReadAndScaling) {
    const BKValue v({1, 2});
    // get() answers 0 for an index past the end or below zero, so callers can read a component
    // without checking the size.
    EXPECT_EQ(v.get(5), 0.0f);
    EXPECT_EQ(v.get(-1), 0.0f);
    expectComponents(v * 3.0, {3, 6});
}

TEST(BKValue, PrintWritesEachComponent) {
    testing::internal::CaptureStdout();
    BKValue({1.5f, 2}).print();
    // The output opens with a newline, and each component line starts with a space and gives the
    // value, its index and the size.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n 1.500000 is 0 of 2\n 2.000000 is 1 of 2\n");
}

}  // namespace
