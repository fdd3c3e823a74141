// ErrorClass as callers use it: codes and numbers into caller buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Faultlex/ErrorClass.h"
#include "faultlex_test_util.h"
#include "qln_test_root.h"

namespace faultlex {
namespace {

using testing::CatalogueText;
using testing::NotifyRecorder;
using testing::WriteFile;

constexpr char kGuard = 0x5A;

// A caller buffer of `size` bytes followed by guard bytes that must survive.
class GuardedBuffer {
public:
    // The whole buffer starts out as guard bytes, none of them zero, so one that was never written
    // to fails Terminated().
    explicit GuardedBuffer(size_t size) : m_size(size), m_bytes(size + 64, kGuard) {}
    char* data() { return m_bytes.data(); }
    int length() const { return static_cast<int>(m_size); }
    // Bounded by the size, so a text without its zero does not run on into the guard bytes.
    std::string text() const { return std::string(m_bytes.data(), ::strnlen(m_bytes.data(), m_size)); }
    bool Terminated() const { return ::memchr(m_bytes.data(), 0, m_size) != nullptr; }
    bool GuardIntact() const {
        for (size_t i = m_size; i < m_bytes.size(); ++i)
            if (m_bytes[i] != kGuard)
                return false;
        return true;
    }

private:
    size_t m_size;
    std::vector<char> m_bytes;
};

// Runs each test against a store made for a temporary language folder. SetUp installs it as the
// process's store, because ErrorClass takes no store of its own and asks CurrentTextStore() on
// every call.
class faultlex_ErrorClass : public ::testing::Test {
protected:
    void SetUp() override {
        m_lang = m_root.sub("Language");
        m_long = std::string(600, 'T');
        // 'ä' is two bytes: a cut must not split it.
        std::string umlauts;
        for (int i = 0; i < 300; ++i)
            umlauts += "\xC3\xA4";
        m_umlauts = umlauts;
        // The tests rely on this mapping: code 0x2C00 leads to string 7729, the long one-byte
        // text, and code 0x2900 to string 7745, the text of two-byte characters.
        WriteFile(m_lang + "/Faultlex.de-DE.lng",
                  CatalogueText(kFileVersion, {{7729, m_long}, {2001, "Bitte Blatt neu einlegen und OK klicken!"},
                                               {7745, m_umlauts}}));
        m_previous = InstallTextStore(testing::MakeStore({m_lang}));
    }
    // Puts the earlier store back so that later tests do not see these texts; if there was none,
    // the next use makes a default one.
    void TearDown() override { InstallTextStore(m_previous); }

    plat::testing::TempRoot m_root;
    std::string m_lang;
    std::string m_long;
    std::string m_umlauts;
    std::shared_ptr<TextStore> m_previous;
    ErrorClass m_errors;
};

TEST_F(faultlex_ErrorClass, NumberedTexts) {
    struct Case {
        int number;
        std::string text;
    };
    // GetTranslatedText adds 2000 before the lookup. Number 1 reads string 2001 from the
    // catalogue; 6174 reads 8174, which the catalogue lacks, so the English table answers. -2000
    // and -1 give strings 0 and 1999, which have no text, and INT_MAX and INT_MIN fall outside 0
    // to 65535 and are refused before any lookup.
    const Case cases[] = {
        {6174, "If the problem persists, please call your service provider."},
        {5846, "Could not find 'Faultlex.DLL'"},
        {5847, "Could not find function 'ReturnErrorInstance'"},
        {1, "Bitte Blatt neu einlegen und OK klicken!"},
        {5700, "SCSI_STATUS_GOOD"},
        {12345, ""},
        {0, ""},
        {-2000, ""},
        {-1, ""},
        {INT_MAX, ""},
        {INT_MIN, ""},
    };
    for (const Case& c : cases) {
        GuardedBuffer buf(256);
        m_errors.GetTranslatedText(c.number, buf.data());
        EXPECT_EQ(buf.text(), c.text) << c.number;
        EXPECT_TRUE(buf.Terminated());
    }
}

TEST_F(faultlex_ErrorClass, BuffersAreNeverOverrun) {
    // Two-argument forms: at most the promised 256 bytes.
    {
        GuardedBuffer buf(256);
        m_errors.ErrorTextReturn(0x2C00, buf.data());
        EXPECT_TRUE(buf.GuardIntact());
        EXPECT_EQ(buf.text(), m_long.substr(0, 255));
    }
    {
        GuardedBuffer buf(256);
        // 5729 + 2000 is 7729, so this is the same long text as above, reached by string number
        // instead of by code.
        m_errors.GetTranslatedText(5729, buf.data());
        EXPECT_TRUE(buf.GuardIntact());
        EXPECT_EQ(buf.text(), m_long.substr(0, 255));
    }
    // Forms with a length: every length from 1 to past the text.
    for (int length : {1, 2, 3, 10, 59, 60, 61, 255, 256, 257, 601, 602, 1024}) {
        // The lengths sit around the edges. The English sentence has 59 characters, so 59 cuts its
        // last one and 60 just fits; the long text has 600, so 601 just fits. A length of 1 leaves
        // room for the zero alone.
        GuardedBuffer a(static_cast<size_t>(length));
        m_errors.ErrorTextReturn(0x2C00, a.data(), a.length());
        EXPECT_TRUE(a.GuardIntact()) << length;
        EXPECT_TRUE(a.Terminated()) << length;
        EXPECT_EQ(a.text(), m_long.substr(0, static_cast<size_t>(length - 1))) << length;

        GuardedBuffer b(static_cast<size_t>(length));
        m_errors.GetTranslatedText(6174, b.data(), b.length());
        EXPECT_TRUE(b.GuardIntact()) << length;
        EXPECT_EQ(b.text(), std::string("If the problem persists, please call your service provider.")
                                .substr(0, static_cast<size_t>(length - 1)))
            << length;
    }
    // Nothing at all for a length of 0 or less.
    for (int length : {0, -1, INT_MIN}) {
        // With a size of 0 every byte is a guard byte, so even a lone terminating zero would be
        // noticed.
        GuardedBuffer buf(0);
        m_errors.ErrorTextReturn(0x2C00, buf.data(), length);
        m_errors.GetTranslatedText(6174, buf.data(), length);
        EXPECT_TRUE(buf.GuardIntact()) << length;
    }
    // A null buffer is no crash.
    m_errors.ErrorTextReturn(0x2C00, nullptr);
    m_errors.GetTranslatedText(6174, nullptr);
    m_errors.ErrorTextReturn(0x2C00, nullptr, 100);
    m_errors.GetTranslatedText(6174, nullptr, 100);
}

TEST_F(faultlex_ErrorClass, CutsNeverSplitACharacter) {
    for (int length : {2, 3, 4, 11, 256}) {
        GuardedBuffer buf(static_cast<size_t>(length));
        m_errors.ErrorTextReturn(0x2900, buf.data(), buf.length());
        // Every character takes two bytes, so the expected size is length - 1 rounded down to an
        // even number: a length of 4 leaves 3 bytes and uses 2, and a length of 2 gives an empty
        // text.
        const size_t whole = static_cast<size_t>(length - 1) / 2 * 2;
        EXPECT_EQ(buf.text(), m_umlauts.substr(0, whole)) << length;
        EXPECT_TRUE(buf.GuardIntact());
    }
}

TEST_F(faultlex_ErrorClass, ErrorTextOutShowsOnlyCodesWithANumber) {
    NotifyRecorder notes;
    // All four have zero in the low 16 bits. Neither a module, nor the top bit, nor module 0x1FF,
    // which ErrorText would answer with a text, gets them shown.
    for (int code : {0, 0x00640000, static_cast<int>(0x80640000), 0x01FF0000})
        m_errors.ErrorTextOut(code);
    EXPECT_TRUE(notes.shown().empty());

    m_errors.ErrorTextOut(0x2900);
    auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, plat::NotifyKind::Error);
    // The caption is the file name of the host program's path, without its folders.
    EXPECT_EQ(shown[0].caption, "Worker");
    // 127 whole characters take 254 bytes; the one byte left cannot hold half a character.
    EXPECT_EQ(shown[0].text, m_umlauts.substr(0, 254)) << "a shown text holds at most 255 bytes";
}

// The loaders call the entry through this type (ErrorTextClient).
static_assert(std::is_same_v<decltype(&ReturnErrorInstance), BaseErrorClass* (*)()>);

TEST_F(faultlex_ErrorClass, EntryMakesObjectsThatCallersDelete) {
    BaseErrorClass* base = ReturnErrorInstance();
    // Gives the same object as base under its real type, so the single delete at the end frees it.
    auto* made = dynamic_cast<ErrorClass*>(base);
    ASSERT_NE(made, nullptr);
    GuardedBuffer buf(256);
    base->GetTranslatedText(6174, buf.data());
    EXPECT_EQ(buf.text(), "If the problem persists, please call your service provider.");
    // The copy is an object of its own: it is destroyed at the end of the test, after the original
    // has been deleted.
    ErrorClass copy(*made);
    copy = *made;
    delete made;
}

}  // namespace
}  // namespace faultlex
