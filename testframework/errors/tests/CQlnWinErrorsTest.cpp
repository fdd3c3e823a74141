/*
 * Pins down how the error store accepts, finds, translates and enumerates texts, and how the text
 * conversion treats bad input and small buffers. Most store tests build their own rows with Row;
 * one uses the real test suite table and so depends on its wording. Enumeration keeps a position
 * shared by all stores, so each test that walks a store starts with a restart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "errors/CQlnWinErrors.h"
#include "errors/TextConvert.h"

using namespace qln::errors;

namespace {

QlnErrorEntry Row(int16_t number, uint8_t category, const char* text)
{
    return QlnErrorEntry{number, category, "", text};
}

TEST(errors_CQlnWinErrors, AcceptsOnlyKnownModules)
{
    CQlnWinErrors store;
    const QlnErrorEntry row = Row(1, 0, "x");
    for (int module : {51, 52, 55, 73, 75, 76, 100}) EXPECT_TRUE(store.AddErrorEntry(module, row)) << module;
    for (int module : {0, 7, 49, 50, 74, 77, 99, 101, 511}) EXPECT_FALSE(store.AddErrorEntry(module, row)) << module;
    // One text per accepted module; the refused rows left nothing behind.
    EXPECT_EQ(store.ProgramTextCount(), 7u);
}

TEST(errors_CQlnWinErrors, LookUpIgnoresCategoryBits)
{
    CQlnWinErrors store;
    RegisterErrorTable(store, TestSuiteErrorTable(), 55);
    std::u16string text;
    ASSERT_TRUE(store.GetErrorText(0x00370065, text, false));  // stored as 0x80370065
    EXPECT_EQ(Utf16ToUtf8(text), "No scanner found.\nCheck that the scanner is properly connected and turned on.");
    // Other category bits, and no translation registered: asking for one falls back to the program
    // text.
    ASSERT_TRUE(store.GetErrorText(0x86370078, text, true));
    EXPECT_EQ(text, u"User cancelled.");
    text = u"untouched";
    // A failed lookup must leave the caller's string as it was.
    EXPECT_FALSE(store.GetErrorText(0x80370000 | 9999, text, false));
    EXPECT_FALSE(store.GetErrorText(0x80380078, text, false));  // other module, same number
    EXPECT_EQ(text, u"untouched");
}

TEST(errors_CQlnWinErrors, FirstTextOfACodeStays)
{
    CQlnWinErrors store;
    EXPECT_TRUE(store.AddErrorEntry(55, Row(5, 0, "first")));
    // A duplicate is reported as accepted although its text and category are dropped.
    EXPECT_TRUE(store.AddErrorEntry(55, Row(5, 2, "second")));
    std::u16string text;
    store.GetErrorText(MakeQlnResult(55, 5, 2), text, false);
    EXPECT_EQ(text, u"first");
    EXPECT_EQ(store.GetNextError(text, true, false), MakeQlnResult(55, 5, 0));  // the stored code
}

TEST(errors_CQlnWinErrors, Translations)
{
    CQlnWinErrors store;
    store.AddErrorEntry(55, Row(120, 0, "User cancelled."));
    EXPECT_FALSE(store.SetTranslatedText(0x80370079, u"nope"));  // no program text
    EXPECT_FALSE(store.SetTranslatedText(0x804D0078, u"nope"));  // module 77
    // The mask removes the category and the top bit, leaving 0x00370078: translations ignore those
    // bits just as lookups do.
    EXPECT_TRUE(store.SetTranslatedText(0x80370078 & 0x01FFFFFF, u"Abgebrochen."));
    // Returns true because the code has a program text, yet the first translation stays, as the
    // lookup below shows.
    EXPECT_TRUE(store.SetErrorText(0x80370078, u"second translation is ignored"));

    std::u16string text;
    ASSERT_TRUE(store.GetErrorText(0x80370078, text, true));
    EXPECT_EQ(text, u"Abgebrochen.");
    ASSERT_TRUE(store.GetErrorText(0x80370078, text, false));
    EXPECT_EQ(text, u"User cancelled.");

    // Clearing removes the program texts but not the translations. Asking for the untranslated
    // text then fails, and so does adding another translation, since that needs a program text.
    store.ClearProgramTexts();
    EXPECT_EQ(store.ProgramTextCount(), 0u);
    EXPECT_EQ(store.TranslationCount(), 1u);
    ASSERT_TRUE(store.GetErrorText(0x00370078, text, true));
    EXPECT_EQ(text, u"Abgebrochen.");
    EXPECT_FALSE(store.GetErrorText(0x00370078, text, false));
    EXPECT_FALSE(store.SetTranslatedText(0x80370078, u"x"));
}

TEST(errors_CQlnWinErrors, GetNextErrorWalksInModuleThenUnsignedNumberOrder)
{
    CQlnWinErrors store;
    // Read as unsigned, -25501 is 65536 - 25501 = 40035, so this row must sort after number 1000
    // although it is negative and was added first.
    store.AddErrorEntry(100, Row(-25501, 1, "high number"));  // 40035
    store.AddErrorEntry(100, Row(1000, 2, "low number"));
    store.AddErrorEntry(55, Row(120, 0, "User cancelled."));
    store.AddErrorEntry(51, Row(1, 0, "library"));
    store.AddErrorEntry(55, Row(105, 3, "warning"));
    store.SetTranslatedText(MakeQlnResult(55, 120, 0), u"translated");

    std::u16string text;
    std::vector<QlnResult> codes;
    std::vector<std::u16string> texts;
    for (QlnResult c = store.GetNextError(text, true, true); c != 0; c = store.GetNextError(text, false, true)) {
        codes.push_back(c);
        texts.push_back(text);
    }
    // Module 51 (0x33) comes first, then 55 (0x37), then 100 (0x64), whatever the order of adding.
    // The category sits above the module bits, so 2 gives 0x84 and 1 gives 0x82 with the top bit
    // set. Category 3, the warning, has that bit clear and starts with 0x06.
    const std::vector<QlnResult> expected = {0x80330001, 0x06370069, 0x80370078, 0x846403E8, 0x82649C63};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(texts[2], u"translated");
    EXPECT_EQ(texts[4], u"high number");
    // Calling again past the end keeps returning 0 and does not wrap round; only a restart leads
    // back to the first code.
    EXPECT_EQ(store.GetNextError(text, false, false), 0u);  // stays at the end
    EXPECT_EQ(store.GetNextError(text, true, false), 0x80330001u);
}

TEST(errors_CQlnWinErrors, PositionIsSharedByAllStores)
{
    CQlnWinErrors a, b;
    a.AddErrorEntry(55, Row(1, 0, "a1"));
    a.AddErrorEntry(55, Row(2, 0, "a2"));
    b.AddErrorEntry(55, Row(7, 0, "b1"));
    b.AddErrorEntry(55, Row(8, 0, "b2"));
    std::u16string text;
    EXPECT_EQ(a.GetNextError(text, true, false), MakeQlnResult(55, 1, 0));
    // The restart in `a` set the common position to 0. This call advances it to 1, the second row
    // of `b`, so "b1" is skipped; the next call moves to 2, past the two rows of `a`.
    EXPECT_EQ(b.GetNextError(text, false, false), MakeQlnResult(55, 8, 0));  // position 1
    EXPECT_EQ(a.GetNextError(text, false, false), 0u);
}

TEST(errors_CQlnWinErrors, EmptyStore)
{
    CQlnWinErrors store;
    std::u16string text;
    // Even a restart finds nothing here, so 0 also stands for an empty store.
    EXPECT_EQ(store.GetNextError(text, true, false), 0u);
    EXPECT_FALSE(store.GetErrorText(0, text, true));
    EXPECT_FALSE(store.SetTranslatedText(0, u"x"));
}

TEST(errors_TextConvert, RoundTripAndInvalidInput)
{
    // Holds characters of one, two, three and four bytes, so each encoding length is passed in
    // both directions; the last one needs a surrogate pair.
    const std::string utf8 = "Fehler \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::u16string wide = Utf8ToUtf16(utf8);
    EXPECT_EQ(wide, u"Fehler \u00FC \u20AC \U0001F600");
    EXPECT_EQ(Utf16ToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");        // cut sequence
    EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
    // A high surrogate without its partner becomes the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(errors_TextConvert, CopyToTinyBuffersNeverWritesPastThem)
{
    // The literal is split because the following "c" would otherwise be read as part of the
    // hexadecimal escape.
    const std::string text = "ab\xC3\xBC" "cdefghijkl";  // a two-byte character at bytes 2-3
    // The text is 14 bytes long, so each of these sizes forces a cut, including size 1, which has
    // room for the terminator alone.
    for (int size = 1; size <= 10; ++size) {
        char buffer[16];
        // The filler makes a write beyond `size` visible in the loop below.
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_TRUE(CopyToBuffer(text, buffer, size));
        const std::size_t len = std::strlen(buffer);
        EXPECT_LT(len, static_cast<std::size_t>(size));
        EXPECT_EQ(std::string(buffer), text.substr(0, len));
        for (std::size_t i = static_cast<std::size_t>(size); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
        if (size == 4) {
            EXPECT_EQ(std::string(buffer), "ab");  // the character is not cut in half
        }
    }
    char one = '#';
    // With size 0 not even the terminator may be written, which the unchanged '#' proves.
    EXPECT_FALSE(CopyToBuffer(text, &one, 0));
    EXPECT_FALSE(CopyToBuffer(text, nullptr, 5));
    EXPECT_EQ(one, '#');
}

}  // namespace
