/*
 * Checks a growing, zero-terminated text buffer: searching, reading and writing single characters,
 * assigning, appending and running out of memory. Capacity starts at 200 bytes and doubles, and a
 * growth that fails leaves the old text in place. The memory tests pass in an allocator with a
 * global budget of blocks, which has to be set before the buffer is constructed because
 * construction already takes one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "basiccal/TextBuffer.h"

namespace {

// An allocator that refuses once its budget of blocks is used up.
int g_blocksLeft = 0;
// The budget counts blocks, not bytes, and LimitedRelease gives nothing back, so a growth costs
// one block even though the old one is freed.
void* LimitedAllocate(size_t bytes)
{
    if (g_blocksLeft <= 0)
        return nullptr;
    --g_blocksLeft;
    return std::malloc(bytes);
}
void LimitedRelease(void* block) { std::free(block); }
const TextBufferAllocator kLimited{&LimitedAllocate, &LimitedRelease};

TEST(TextBufferTest, NewBufferIsEmptyTextOf200Bytes)
{
    CTextBuffer b;
    EXPECT_STREQ(b.GetText(), "");
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(b.GetCapacity(), 200);
    for (const char* pattern : {"a", "BEGIN_DATA", " "})
        EXPECT_EQ(b.Find(pattern, 0), -1) << pattern;
    EXPECT_EQ(b.Find("", 0), 0);
}

TEST(TextBufferTest, FindCases)
{
    CTextBuffer b;
    b.Assign("abcabcBEGIN_DATA");  // length 16
    struct Case {
        const char* pattern;
        int start;
        int expected;
    };
    // The last A stands at 15. An empty pattern is found at the start position itself, up to and
    // including the length 16, but not at 17.
    const Case cases[] = {
        {"abc", 0, 0},        {"abc", 1, 3},         {"abc", 4, -1},       {"BEGIN_DATA", 0, 6},
        {"BEGIN_DATA", 6, 6}, {"BEGIN_DATA", 7, -1}, {"begin_data", 0, -1}, {"", 0, 0},
        {"", 16, 16},         {"", 17, -1},          {"A", 15, 15},         {"A", 16, -1},
        {"abcabcBEGIN_DATAx", 0, -1}, {"abc", -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.Find(c.pattern, c.start), c.expected) << c.pattern << " @" << c.start;
}

TEST(TextBufferTest, The200thCharacterGrowsTheBufferFirst)
{
    CTextBuffer b;
    for (int i = 0; i < 199; ++i) {
        b.Append(static_cast<char>('a' + i % 26));
        ASSERT_EQ(b.GetCapacity(), 200) << i;
    }
    EXPECT_EQ(b.GetLength(), 199);
    // 199 characters and the terminator fill the 200 bytes exactly; one more character needs 201,
    // so the block must grow before it is stored.
    b.Append('z');
    EXPECT_EQ(b.GetCapacity(), 400);
    EXPECT_EQ(b.GetLength(), 200);
    EXPECT_EQ(b.GetAt(199), 'z');
    EXPECT_EQ(std::strlen(b.GetText()), 200u);
}

TEST(TextBufferTest, CapacityDoublesUntilTheTextFits)
{
    struct Case {
        size_t length;
        int capacity;
    };
    // The text with its terminator must lie below the capacity.
    const Case cases[] = {{0, 200}, {198, 200}, {199, 400}, {399, 800}, {1000, 1600}, {5000, 6400}};
    // Assign is stricter than the single-character Append: 199 + 1 = 200 is not below 200, so the
    // capacity becomes 400. For 5000 it doubles five times, from 200 to 6400.
    for (const Case& c : cases) {
        CTextBuffer b;
        const std::string text(c.length, 'x');
        EXPECT_EQ(b.Assign(text.c_str()), static_cast<int32_t>(c.length));
        EXPECT_EQ(b.GetCapacity(), c.capacity) << c.length;
        EXPECT_EQ(b.GetText(), text);
    }
}

TEST(TextBufferTest, OutsideTheTextReadsZeroAndChangesNothing)
{
    CTextBuffer b;
    b.Assign("abc");
    // Position 3 holds the terminator, 4 and 199 lie in the block behind the text, and 200 is the
    // first beyond it. A write at 3 would join the text to whatever follows.
    for (int position : {-100, -1, 3, 4, 199, 200, 1 << 30}) {
        EXPECT_EQ(b.GetAt(position), '\0') << position;
        b.SetAt(position, 'X');
    }
    EXPECT_STREQ(b.GetText(), "abc");
    EXPECT_EQ(b.GetLength(), 3);
    b.SetAt(0, 'X');
    b.SetAt(2, 'Z');
    EXPECT_STREQ(b.GetText(), "XbZ");
}

TEST(TextBufferTest, AssignAndAppendForms)
{
    CTextBuffer a;
    CTextBuffer b;
    a.Assign("BEGIN_DATA");
    EXPECT_EQ(b.Assign(a), 10);
    b.Append(";").Append(a).Append('!');
    EXPECT_STREQ(b.GetText(), "BEGIN_DATA;BEGIN_DATA!");
    EXPECT_EQ(b.GetLength(), 22);
    // A zero byte in the source ends the text there.
    const char withZero[] = {'a', 'b', '\0', 'c', '\0'};
    EXPECT_EQ(b.Assign(withZero), 2);
    b.Append('\0');
    EXPECT_EQ(b.GetLength(), 2);
    EXPECT_EQ(b.Assign(""), 0);
    EXPECT_STREQ(b.GetText(), "");
}

TEST(TextBufferTest, AppendingItselfAcrossAGrowth)
{
    CTextBuffer b;
    b.Assign(std::string(150, 'q').c_str());
    // The source is the block being replaced, so its bytes must be copied before that block is
    // released.
    b.Append(b);
    EXPECT_EQ(b.GetLength(), 300);
    EXPECT_EQ(b.GetText(), std::string(300, 'q'));
    // 310 characters fit into 400 bytes, so nothing grows here. The first byte written replaces
    // the terminator that ends the source, so the length has to be taken before copying.
    b.Append(b.GetText() + 290);
    EXPECT_EQ(b.GetLength(), 310);
    EXPECT_EQ(b.Assign(b.GetText() + 300), 10);
    EXPECT_EQ(b.GetText(), std::string(10, 'q'));
}

TEST(TextBufferTest, WithoutMemoryTheTextStaysUnchanged)
{
    // One block for the construction, none for growing.
    g_blocksLeft = 1;
    CTextBuffer b(kLimited);
    EXPECT_EQ(b.GetCapacity(), 200);
    b.Assign("kept");
    const std::string longText(500, 'L');
    EXPECT_EQ(b.Assign(longText.c_str()), 4);
    EXPECT_STREQ(b.GetText(), "kept");
    CTextBuffer& same = b.Append(longText.c_str());
    EXPECT_EQ(&same, &b);
    EXPECT_STREQ(b.GetText(), "kept");
    // After the 4 characters kept, 195 more fit before the terminator needs the last byte; the
    // other 105 are dropped.
    for (int i = 0; i < 300; ++i)
        b.Append('c');
    EXPECT_EQ(b.GetLength(), 199);
    EXPECT_EQ(b.GetCapacity(), 200);
    EXPECT_FALSE(b.Grow());
}

TEST(TextBufferTest, WithoutAnyMemoryTheBufferReadsEmpty)
{
    g_blocksLeft = 0;
    CTextBuffer b(kLimited);
    // Even without a block GetText gives an empty string, not null.
    EXPECT_STREQ(b.GetText(), "");
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(b.Assign("x"), 0);
    b.Append('x').Append("yz");
    EXPECT_STREQ(b.GetText(), "");
    EXPECT_EQ(b.Find("", 0), 0);
    EXPECT_EQ(b.Find("x", 0), -1);
    EXPECT_EQ(b.GetAt(0), '\0');
    b.SetAt(0, 'x');
    // Memory again: the next operation allocates.
    g_blocksLeft = 10;
    EXPECT_EQ(b.Assign("back"), 4);
    EXPECT_STREQ(b.GetText(), "back");
}

}  // namespace
