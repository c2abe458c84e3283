/*
 * Checks TIdBuffer as a byte queue: Append adds at the back, DiscardFront drops bytes from the
 * front, and View, Size and Find see only what has not been discarded. A discard larger than the
 * contents raises and leaves them as they were. A long run of appends and discards is compared
 * round by round with a std::string kept in step.
 */
#include "net/IdBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "net/IdException.h"

namespace {

TIdBuffer BufferHolding(const std::string& bytes) {
    TIdBuffer buffer;
    buffer.Append(bytes.data(), bytes.size());
    return buffer;
}

TEST(IdBufferTest, DiscardFrontKeepsTheRestInOrder) {
    struct TCase {
        std::string Bytes;
        size_t Discard;
        std::string Rest;
    };
    // The last case holds a zero byte, given an explicit length, to show that bytes are counted
    // rather than ended at NUL.
    const TCase cases[] = {
        {"abcdef", 0, "abcdef"},
        {"abcdef", 1, "bcdef"},
        {"abcdef", 5, "f"},
        {"abcdef", 6, ""},
        {"", 0, ""},
        {std::string("a\0b", 3), 1, std::string("\0b", 2)},
    };
    for (const TCase& c : cases) {
        TIdBuffer buffer = BufferHolding(c.Bytes);
        buffer.DiscardFront(c.Discard);
        EXPECT_EQ(buffer.View(), c.Rest) << c.Bytes << " less " << c.Discard;
        EXPECT_EQ(buffer.Size(), c.Rest.size());
    }
}

TEST(IdBufferTest, DiscardingMoreThanHeldRaisesAndDiscardsNothing) {
    TIdBuffer buffer = BufferHolding("abc");
    try {
        buffer.DiscardFront(4);
        ADD_FAILURE() << "no exception";
    } catch (const EIdNotEnoughDataInBuffer& e) {
        EXPECT_STREQ(e.what(), "Not enough data in buffer.");
    }
    EXPECT_EQ(buffer.View(), "abc");
    TIdBuffer empty;
    EXPECT_THROW(empty.DiscardFront(1), EIdNotEnoughDataInBuffer);
}

TEST(IdBufferTest, ManySmallDiscardsAndAppendsKeepTheBytesIntact) {
    // Enough traffic to pass the point where consumed bytes are given back.
    TIdBuffer buffer;
    std::string model;
    // Lines go in every round but come out only two rounds in three, 7 to 17 bytes at a time and
    // never more than is held; round 4, for instance, takes min(size, 11).
    for (int round = 0; round < 2000; ++round) {
        const std::string line = "line " + std::to_string(round) + "\r\n";
        buffer.Append(line.data(), line.size());
        model += line;
        if (round % 3 != 0) {
            const size_t take = std::min<size_t>(model.size(), 7 + round % 11);
            buffer.DiscardFront(take);
            model.erase(0, take);
        }
        ASSERT_EQ(buffer.View(), model) << "round " << round;
    }
}

TEST(IdBufferTest, FindSearchesFromTheGivenOffsetOfTheUnreadBytes) {
    TIdBuffer buffer = BufferHolding("xxab\r\ncd\r\n");
    buffer.DiscardFront(2);
    // Offsets count from the first unread byte: with "xx" discarded, the CR LFs sit at 2 and 6.
    EXPECT_EQ(buffer.Find("\r\n"), 2u);
    EXPECT_EQ(buffer.Find("\r\n", 3), 6u);
    EXPECT_EQ(buffer.Find("\r\n", 7), std::string_view::npos);
    EXPECT_EQ(buffer.Find("x"), std::string_view::npos) << "discarded bytes must not be found";
}

}  // namespace
