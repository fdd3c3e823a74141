/*
 * Checks the entry functions that copy error texts into buffers supplied by the caller, in a
 * narrow UTF-8 form and a wide UTF-16 form. An entry converts its code, looks up the text and
 * copies as much as fits with a terminator. Guard zones behind the buffers reveal a write past the
 * given length, and the iconv program gives an independent reading of the wide texts. The message
 * entries return 0 or a failure code, whereas the walk entries return the code of the text they
 * delivered and 0 at the end. Both walk forms advance the same position.
 */
#include "errors/message_entries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/handle_table.h"
#include "errors/QlnResult.h"
#include "errors/TextConvert.h"
#include "errors/library_error_texts.h"
#include "qln_test_root.h"

using namespace qln::lowlevel;
using namespace qln::errors;

namespace {

// Pure ASCII, so bytes, UTF-16 units and characters have equal counts, and the cut tests can use
// one expected prefix for both forms.
constexpr char kPaperPath[] = "Incorrect scanner status. Please check the paper path and reload the media.";

class LibErrorsMessages : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // The loader, the query, the handles and the system error outlive a test, so they are cleared
    // on both sides of it. The reset comes last, after the loader is gone, so that translations
    // from it are dropped.
    static void Clean()
    {
        SetLastSystemError(0);
        SetMessageStringLoader(nullptr);
        SetTableScannerQuery(nullptr);
        ScannerHandleTable().Clear();
        ResetErrorTexts();
    }
};

// A buffer with a guard zone behind `length` units.
template <typename Char>
struct Guarded {
    static constexpr Char kFill = static_cast<Char>(0x5A);
    // Allocates 16 units more than the length told to the function under test, so a small overrun
    // lands in owned memory and can be detected. Inside the initialisers, length is the parameter
    // and not the member, which is initialised only after units. With length 0 the data pointer is
    // still valid.
    explicit Guarded(int length) : units(static_cast<std::size_t>(length) + 16, kFill), length(length) {}
    Char* data() { return units.data(); }
    // Looks only at the units from length onwards. A terminator written one unit too far is enough
    // to fail, since 0 differs from the fill value.
    bool GuardIntact() const
    {
        for (std::size_t i = static_cast<std::size_t>(length); i < units.size(); ++i) {
            if (units[i] != kFill) return false;
        }
        return true;
    }
    std::vector<Char> units;
    int length;
};

TEST_F(LibErrorsMessages, NarrowAndWideTextsOfTheDocumentedCodes)
{
    // The wide entries take a scanner handle before the code and the narrow ones do not, so the
    // two need separate pointer types.
    struct Case {
        const char* name;
        uint32_t (*narrow)(int, char*, int);
        uint32_t (*wide)(int, int, char16_t*, int);
        int code;
        const char* text;
    };
    // The first four rows mix return codes and sense codes through the same entry. 0xE009 is
    // 57353, which the return code conversion answers with 0, so its text has to be found through
    // the sense codes. The last row passes a table number where the two before it pass diagnostics
    // keys.
    const Case cases[] = {
        {"sense as return code", &scanGetErrorMessageImpl, &scanGetErrorMessageUnicodeImpl, 0x2C00, kPaperPath},
        {"no media", &scanGetErrorMessageImpl, &scanGetErrorMessageUnicodeImpl, 0x3A00,
         "Please insert media in the scanner."},
        {"reserved", &scanGetErrorMessageImpl, &scanGetErrorMessageUnicodeImpl, 34,
         "The scanner is currently reserved by another application or user. Please wait for the reservation to "
         "expire."},
        {"black reference", &scanGetErrorMessageImpl, &scanGetErrorMessageUnicodeImpl, 0xE009,
         "Black reference failed. Please reboot the scanner. If this doesn't help, please call your service "
         "provider."},
        {"camera", &scanGetDiagnosticsErrorMessageImpl, &scanGetDiagnosticsErrorMessageUnicodeImpl, 35,
         "CBx, Camera A not found"},
        {"stitching", &scanGetDiagnosticsErrorMessageImpl, &scanGetDiagnosticsErrorMessageUnicodeImpl, 144,
         "Stitching between Camera A and B failed. Please clean the white background and the glass plate. Then run "
         "your maintenance software."},
        {"by number", &scanGetDiagnosticsErrorMessageImpl, &scanGetDiagnosticsErrorMessageUnicodeImpl, 5014,
         "Missing scanner power. Please inspect scanner power cable. If this doesn't help, please call your service "
         "provider."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<char, 512> narrow{};
        EXPECT_EQ(c.narrow(c.code, narrow.data(), static_cast<int>(narrow.size())), 0u);
        EXPECT_STREQ(narrow.data(), c.text);
        // Lengths count units and not bytes: 512 here means 1024 bytes. Passing a byte count to a
        // wide entry would allow it to write past the array.
        std::array<char16_t, 512> wide{};
        EXPECT_EQ(c.wide(-1, c.code, wide.data(), static_cast<int>(wide.size())), 0u);
        EXPECT_EQ(Utf16ToUtf8(wide.data()), c.text);
    }
}

TEST_F(LibErrorsMessages, ConversionEntries)
{
    EXPECT_EQ(scanErrorReturnCode2QlnResultImpl(-100), MakeQlnResult(0x33, 0x0A, 2));
    EXPECT_EQ(scanErrorReturnCode2QlnResultImpl(34), MakeQlnResult(0x33, 0x1F, 0));
    EXPECT_EQ(scanErrorReturnCode2QlnResultImpl(0), 0u);
    EXPECT_EQ(scanErrorReturnCode2QlnResultImpl(57353), 0u);
    // Spells out the layout: the failure bit, the module from bit 16 upwards and the number in the
    // low 16 bits. 0x64 is module 100 and 1001 is 0x3E9, so the result is 0x806403E9.
    EXPECT_EQ(scanAscAscq2QlnResultImpl(0x3A00), 0x80000000u | (0x64u << 16) | 1001u);
    EXPECT_EQ(scanAscAscq2QlnResultImpl(0x2C00), MakeQlnResult(0x33, 1, 0));
    EXPECT_EQ(scanAscAscq2QlnResultImpl(0x1234), 0u);
    // The mask removes the failure bit and the category, which is 1 for this code, and leaves
    // 0x00649C63.
    EXPECT_EQ(scanDiagnosticsErrorCode2QlnResultImpl(35) & 0x01FFFFFFu, (0x64u << 16) | 0x9C63u);
}

TEST_F(LibErrorsMessages, TinyBuffersAreNeverWrittenPast)
{
    const std::string full = kPaperPath;
    // The length includes the terminator. Length 1 leaves room for an empty text only, and length
    // 10 gives the nine letters of "Incorrect".
    for (int length = 1; length <= 10; ++length) {
        SCOPED_TRACE(length);
        Guarded<char> narrow(length);
        EXPECT_EQ(scanGetErrorMessageImpl(0x2C00, narrow.data(), length), 0u);
        EXPECT_TRUE(narrow.GuardIntact());
        // Building the string reads up to the terminator, so this also relies on the cut text
        // being terminated. The fill value would not end it.
        EXPECT_EQ(std::string(narrow.data()), full.substr(0, static_cast<std::size_t>(length - 1)));

        Guarded<char> byCode(length);
        EXPECT_EQ(scanGetErrorMessageFromQlnResultImpl(scanErrorReturnCode2QlnResultImpl(0x2C00), byCode.data(),
                                                       length, 0),
                  0u);
        EXPECT_TRUE(byCode.GuardIntact());

        Guarded<char> diagnostics(length);
        EXPECT_EQ(scanGetDiagnosticsErrorMessageImpl(35, diagnostics.data(), length), 0u);
        EXPECT_TRUE(diagnostics.GuardIntact());

        Guarded<char> next(length);
        // Success is a nonzero code here, and a text cut short still counts as delivered. The
        // restart flag takes the walk back to the first text in each round, so the result does not
        // depend on earlier calls.
        EXPECT_NE(scanGetErrorNextErrorMessageImpl(next.data(), length, 1, 1), 0u);
        EXPECT_TRUE(next.GuardIntact());

        Guarded<char16_t> wide(length);
        EXPECT_EQ(scanGetErrorMessageUnicodeImpl(-1, 0x2C00, wide.data(), length), 0u);
        EXPECT_TRUE(wide.GuardIntact());
        EXPECT_EQ(Utf16ToUtf8(wide.data()), full.substr(0, static_cast<std::size_t>(length - 1)));

        Guarded<char16_t> wideNext(length);
        EXPECT_NE(scanGetErrorNextErrorMessageUnicodeImpl(-1, wideNext.data(), length, 1, 1), 0u);
        EXPECT_TRUE(wideNext.GuardIntact());
    }
    // Nothing at all for a length of 0 or less.
    Guarded<char> none(0);
    // The calls still report success, because the text was found and only the copy is left out. A
    // negative length has to be caught while it is signed: -5 as an unsigned size would be huge.
    EXPECT_EQ(scanGetErrorMessageImpl(0x2C00, none.data(), 0), 0u);
    EXPECT_EQ(scanGetErrorMessageImpl(0x2C00, none.data(), -5), 0u);
    EXPECT_TRUE(none.GuardIntact());
    Guarded<char16_t> wideNone(0);
    EXPECT_EQ(scanGetErrorMessageFromQlnResultUnicodeImpl(-1, MakeQlnResult(51, 1, 0), wideNone.data(), 0, 1), 0u);
    EXPECT_TRUE(wideNone.GuardIntact());
    // A null buffer is treated like an empty one, even with a positive length: nothing is written
    // and the result is 0.
    EXPECT_EQ(scanGetErrorMessageImpl(0x2C00, nullptr, 100), 0u);
}

TEST_F(LibErrorsMessages, CutNeverSplitsACharacter)
{
    // A translated text with two-byte, three-byte and four-byte characters.
    SetMessageStringLoader([](int id, std::u16string& text) {
        if (id != 1809) return false;
        text = u"Bitte Papier einlegen \u00FC\u20AC\U0001D11E!";
        return true;
    });
    ResetErrorTexts();
    const std::string full = "Bitte Papier einlegen \u00FC\u20AC\U0001D11E!";
    // The text takes 22 bytes of ASCII, then 2, 3 and 4 bytes, then 1, which makes 32, or 33 with
    // the terminator. The range therefore covers cuts inside each long character as well as the
    // full text. Length 30 has room for 29 bytes, but the four-byte character would end at 31, so
    // the copy stops at 27.
    for (int length = 20; length <= 34; ++length) {
        SCOPED_TRACE(length);
        Guarded<char> narrow(length);
        ASSERT_EQ(scanGetErrorMessageImpl(0x3A00, narrow.data(), length), 0u);
        EXPECT_TRUE(narrow.GuardIntact());
        const std::string got = narrow.data();
        EXPECT_EQ(full.compare(0, got.size(), got), 0);
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(got)), got);  // valid UTF-8 throughout

        // In UTF-16 the last long character is a surrogate pair in units 25 and 26. Length 26 has
        // room for 25 units and would end on half the pair, so only 24 may be copied.
        Guarded<char16_t> wide(length);
        ASSERT_EQ(scanGetErrorMessageUnicodeImpl(-1, 0x3A00, wide.data(), length), 0u);
        EXPECT_TRUE(wide.GuardIntact());
        const std::u16string wideGot = wide.data();
        // Must be fatal, since calling back() on an empty string is undefined.
        ASSERT_FALSE(wideGot.empty());
        EXPECT_FALSE(wideGot.back() >= 0xD800 && wideGot.back() <= 0xDBFF);
    }
}

TEST_F(LibErrorsMessages, FailuresLeaveTheBufferAsDocumented)
{
    // A recognisable fill tells an untouched buffer from a cleared one.
    std::array<char, 16> buffer{};
    buffer.fill('x');
    // Code 0 and unknown modules: E_FAIL, untouched.
    EXPECT_EQ(scanGetErrorMessageFromQlnResultImpl(0, buffer.data(), 16, 1), kMessageFailed);
    EXPECT_EQ(scanGetErrorMessageFromQlnResultImpl(MakeQlnResult(77, 5, 0), buffer.data(), 16, 1), kMessageFailed);
    EXPECT_EQ(scanGetErrorMessageFromQlnResultImpl(MakeQlnResult(51, 999, 2), buffer.data(), 16, 0), kMessageFailed);
    // The diagnostics entry leaves the buffer alone for an unknown code. That differs from the
    // sense and return code entry below, which clears it.
    EXPECT_EQ(scanGetDiagnosticsErrorMessageImpl(999, buffer.data(), 16), kMessageFailed);
    // The length is given explicitly because an untouched buffer holds no terminator. The cleared
    // case below is compared over all 16 bytes too, so a single terminator at the front would not
    // pass.
    EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, 'x'));

    // An unknown sense code leaves an empty text.
    EXPECT_EQ(scanGetErrorMessageImpl(0x1234, buffer.data(), 16), kMessageFailed);
    EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, '\0'));

    std::array<char16_t, 8> wide{};
    wide.fill(u'x');
    EXPECT_EQ(scanGetErrorMessageFromQlnResultUnicodeImpl(-1, 0, wide.data(), 8, 1), kMessageFailed);
    EXPECT_EQ(wide[0], u'x');
    // The first and the last unit are both checked, to show that the wide form also clears the
    // buffer and does not just terminate it.
    EXPECT_EQ(scanGetErrorMessageUnicodeImpl(-1, 0x1234, wide.data(), 8), kMessageFailed);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(wide[7], u'\0');
    // An unregistered scanner handle gets no text.
    wide.fill(u'x');
    EXPECT_EQ(scanGetErrorMessageUnicodeImpl(150, 0x3A00, wide.data(), 8), kMessageFailed);
}

// Runs iconv on the raw UTF-16LE bytes and returns what it printed.
std::string IconvUtf16LeToUtf8(const std::u16string& text)
{
    // Has to live until the function returns, because iconv reads the file below this folder.
    plat::testing::TempRoot root;
    const std::string path = root.sub("wide.txt");
    {
        // The inner block closes the stream before iconv starts. Otherwise buffered bytes might
        // still be missing from the file.
        std::ofstream out(path, std::ios::binary);
        for (char16_t unit : text) {
            // Writes the low byte first whatever the byte order of the machine: 0x20AC becomes AC
            // 20.
            const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
            out.write(bytes, 2);
        }
    }
    const std::string command = "iconv -f UTF-16LE -t UTF-8 '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Failures come back as marker texts that match no expected message, so the caller's
    // comparison fails and shows the reason.
    if (pipe == nullptr) return "<popen failed>";
    std::string result;
    std::array<char, 512> chunk{};
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.append(chunk.data(), n);
    // The exit status matters as well as the output, since iconv reports an invalid sequence, such
    // as a lone surrogate, with a nonzero status.
    if (::pclose(pipe) != 0) return "<iconv failed>";
    return result;
}

TEST_F(LibErrorsMessages, WideTextsAreUtf16AsIconvReadsThem)
{
    std::array<char16_t, 256> wide{};
    ASSERT_EQ(scanGetErrorMessageUnicodeImpl(-1, 0x2C00, wide.data(), static_cast<int>(wide.size())), 0u);
    // The pointer becomes a string that ends at the first zero unit, so leftovers of an earlier
    // text behind it play no part.
    EXPECT_EQ(IconvUtf16LeToUtf8(wide.data()), kPaperPath);

    SetMessageStringLoader([](int id, std::u16string& text) {
        if (id != 1809) return false;
        text = u"Papier einlegen \u00FC\u20AC\U0001D11E";
        return true;
    });
    // The English text was already looked up above, so the texts must be dropped before the new
    // loader is asked.
    ResetErrorTexts();
    ASSERT_EQ(scanGetErrorMessageUnicodeImpl(-1, 0x3A00, wide.data(), static_cast<int>(wide.size())), 0u);
    EXPECT_EQ(IconvUtf16LeToUtf8(wide.data()), "Papier einlegen \u00FC\u20AC\U0001D11E");
    // The narrow form of the same text is the same UTF-8.
    std::array<char, 256> narrow{};
    ASSERT_EQ(scanGetErrorMessageImpl(0x3A00, narrow.data(), static_cast<int>(narrow.size())), 0u);
    EXPECT_EQ(std::string(narrow.data()), "Papier einlegen \u00FC\u20AC\U0001D11E");
    // Without preference the English text.
    ASSERT_EQ(scanGetErrorMessageFromQlnResultUnicodeImpl(-1, scanAscAscq2QlnResultImpl(0x3A00), wide.data(),
                                                          static_cast<int>(wide.size()), 0),
              0u);
    EXPECT_EQ(IconvUtf16LeToUtf8(wide.data()), "Please insert media in the scanner.");
}

TEST_F(LibErrorsMessages, NextWalkSharesOnePositionBetweenBothForms)
{
    std::array<char, 512> narrow{};
    std::array<char16_t, 512> wide{};
    std::size_t count = 0;
    uint32_t code = scanGetErrorNextErrorMessageImpl(narrow.data(), 512, 1, 0);
    uint32_t previous = 0;
    while (code != 0) {
        ++count;
        // The category bits lie above the mask and would upset the order. Unmasked, number 2 with
        // category 2 would come after number 0x1F with category 0.
        EXPECT_GT(code & 0x01FFFFFFu, previous);
        previous = code & 0x01FFFFFFu;
        // Alternate the forms; each text is the text of its code.
        if (count % 2 == 1) {
            // Looks the text up again by its code, in a buffer of its own. This lookup must not
            // move the walk, or the next step would skip a text.
            std::array<char, 512> expected{};
            ASSERT_EQ(scanGetErrorMessageFromQlnResultImpl(code, expected.data(), 512, 0), 0u);
            EXPECT_STREQ(narrow.data(), expected.data());
            code = scanGetErrorNextErrorMessageUnicodeImpl(-1, wide.data(), 512, 0, 0);
        } else {
            std::array<char, 512> expected{};
            ASSERT_EQ(scanGetErrorMessageFromQlnResultImpl(code, expected.data(), 512, 0), 0u);
            EXPECT_EQ(Utf16ToUtf8(wide.data()), expected.data());
            code = scanGetErrorNextErrorMessageImpl(narrow.data(), 512, 0, 0);
        }
    }
    // Matching the total shows that switching between the forms neither skipped nor repeated a
    // text. Separate positions would have made the wide form start from its own place.
    EXPECT_EQ(count, internal::ProgramTextCount());
    // At the end the buffer stays as it was.
    narrow.fill('q');
    EXPECT_EQ(scanGetErrorNextErrorMessageImpl(narrow.data(), 512, 0, 0), 0u);
    EXPECT_EQ(narrow[0], 'q');
}

}  // namespace
