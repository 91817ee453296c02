/*
 * Checks that appending to a SafeBuffer whose bytes are shared gives the appender the five bytes 1
 * to 5, while the other sharer keeps its three.
 */
#include <gtest/gtest.h>

#include "zepgen/SafeItem.h"

namespace {

ZEP::SafeBuffer Bytes(std::initializer_list<unsigned char> bytes)
{
    ZEP::SafeBuffer b;
    auto* block = new unsigned char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), block);
    b.Assign(block, bytes.size());
    return b;
}

TEST(SafeBuffer, AppendOnSharedBufferDetaches)
{
    ZEP::SafeBuffer first = Bytes({1, 2, 3});
    ZEP::SafeBuffer other = first;
    first.Append(Bytes({4, 5}));
    ASSERT_EQ(first.Size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(first[i], i + 1);
    ASSERT_EQ(other.Size(), 3u);
    EXPECT_EQ(other[2], 3);
}

} // namespace
