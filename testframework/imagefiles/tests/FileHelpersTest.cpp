// The module's file helpers.
#include <gtest/gtest.h>

#include "TiffTestSupport.h"
#include "imagefiles/FileHelpers.h"

using namespace tifftest;
using namespace qln::imagefiles;

namespace {

std::u16string Wide(const std::string& s) { return qln::errors::Utf8ToUtf16(s); }

TEST(FileHelpers, ModeTexts)
{
    // The position in this table is the mode number handed to GetFileModeText.
    const char* expected[] = {"rb", "wb", "ab", "rb+", "w+b", "a+b"};
    for (int mode = 0; mode < 6; ++mode)
        EXPECT_STREQ(GetFileModeText(mode), expected[mode]);
    // Numbers just outside either end give an empty text, not a null pointer.
    EXPECT_STREQ(GetFileModeText(6), "");
    EXPECT_STREQ(GetFileModeText(-1), "");
    FILE* f = nullptr;
    plat::testing::TempRoot root;
    // Mode 9 has no text, so the open has to fail and leave the pointer null.
    EXPECT_FALSE(OpenFileByMode(f, Wide(root.sub("x")), 9));
    EXPECT_EQ(f, nullptr);
}

TEST(FileHelpers, WriteTruncateCommitAndRemove)
{
    plat::testing::TempRoot root;
    const std::u16string path = Wide(root.sub("f.txt"));
    FILE* f = nullptr;
    ASSERT_TRUE(OpenFileByMode(f, path, 1));
    EXPECT_TRUE(WriteFileText(f, u"h\u00e9llo "));
    EXPECT_TRUE(WriteFileFormat(f, "%d-%s", 42, "x"));
    EXPECT_TRUE(CloseFile(f));
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(CloseFile(f));  // nothing open
    // The text goes out as UTF-8: U+00E9 takes the two bytes C3 A9, so the first write gives 7
    // bytes and the formatted "42-x" 4 more, 11 in all.
    EXPECT_EQ(ReadAll(root.sub("f.txt")), (std::vector<uint8_t>{'h', 0xC3, 0xA9, 'l', 'l', 'o', ' ', '4', '2', '-', 'x'}));
    EXPECT_EQ(GetFileSize(path), 11);
    EXPECT_TRUE(TruncateFile(path, 3));
    EXPECT_EQ(GetFileSize(path), 3);
    EXPECT_TRUE(CommitFile(path));
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(FileExists(path));
    // From here the file is gone, and each helper has to report that by its return value: false,
    // or -1 for the size.
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_EQ(GetFileSize(path), -1);
    EXPECT_FALSE(TruncateFile(path, 0));
    EXPECT_FALSE(CommitFile(path));
}

TEST(ImageFileResults, TextsOfTheModule)
{
    EXPECT_STREQ(ImageFileResultText(kInvalidTiffArguments), "Invalid tiff-arguments");
    EXPECT_STREQ(ImageFileResultText(kExceedsFormatLimit), "File exceeds format limit");
    EXPECT_STREQ(ImageFileResultText(kUnableToWriteFile),
                 "Unable to write file. Please check if disk is full or inaccessible.");
    // A code without a text of its own gives an empty string, so callers can print the result
    // unchecked.
    EXPECT_STREQ(ImageFileResultText(0x84470099u), "");
}

}  // namespace
