// The application's messages: their result codes, their translations and
// their walk in code order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LanguageCatalogue/Catalogue.h"
#include "errors/TextConvert.h"
#include "spanlar/AppMessages.h"

namespace {

using namespace qln::spanlar;
using namespace qln::errors;
using qln::errors::Utf16ToUtf8;

// The low 16 bits of a code are the message number and 0x39 is module 57: message 13 gives
// 0x0639000D. The top byte differs between messages, so a code cannot be composed from the number
// alone.
TEST(MakeResultCode, CodesOfTheTableAndTheInternalErrorForAnyOtherNumber) {
    const struct {
        uint32_t number;
        QlnResult code;
    } cases[] = {
        {1, 0x80390001u},  {2, 0x84390002u},  {13, 0x0639000Du},  {23, 0x84390017u}, {24, 0x80390018u},
        // Not in the table: the internal error, never 0 (success).
        {0, 0x84390017u},  {18, 0x84390017u}, {25, 0x84390017u}, {0x10001, 0x84390017u},
    };
    // 18 is a gap in the numbering, and 0x10001 shows that the whole number is looked up: cut to
    // 16 bits it would be 1 and wrongly give 0x80390001.
    for (const auto& c : cases)
        EXPECT_EQ(MakeResultCode(c.number), c.code) << c.number;
}

TEST(MakeResultCode, TwoThreadsBuildingTheTableTogetherGetOneTable) {
    // Each thread writes only its own element, so the vector needs no lock; both are read after
    // the joins.
    std::vector<QlnResult> seen(2);
    std::thread a([&] { seen[0] = MakeResultCode(14); });
    std::thread b([&] { seen[1] = MakeResultCode(14); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], 0x0639000Eu);  // 14: a warning of module 57
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(AppErrorStore().ProgramTextCount(), 23u);
    EXPECT_EQ(AppErrorStore().TranslationCount(), 16u);
}

TEST(AppMessageTable, TwentyThreeEntriesAndEveryResourceIdInTheProgramsStringTable) {
    ASSERT_EQ(AppMessageTable().size(), 23u);
    for (const AppMessage& m : AppMessageTable()) {
        EXPECT_NE(m.number, 18);
        // Entries marked kNoResource have no string to look up. For the others a missing string
        // would leave the message without its translation.
        if (m.resourceId != kNoResource)
            EXPECT_NE(FindAppString(m.resourceId), nullptr) << m.resourceId;
    }
}

// Builds a catalogue in memory: a header line with the magic, "1.0" and "de" separated by tabs,
// then the given entries, each an id, a tab and the text.
std::shared_ptr<const langcatalogue::Catalogue> CatalogueWith(const std::string& lines) {
    std::string error;
    auto cat = langcatalogue::Catalogue::Parse(std::string(kAppCatalogueMagic) + "\t1.0\tde\n" + lines,
                                               kAppCatalogueMagic, &error);
    EXPECT_TRUE(cat.has_value()) << error;
    return std::make_shared<const langcatalogue::Catalogue>(std::move(*cat));
}

// The text of message `number` as GetNextError of the store gives it.
std::string TextOf(const CQlnWinErrors& store, uint16_t number, bool translated) {
    std::u16string text;
    // The third argument is 0 for every message, whatever top byte its full code has; the text is
    // found by module and number.
    EXPECT_TRUE(store.GetErrorText(MakeQlnResult(kAppModule, number, 0), text, translated));
    return Utf16ToUtf8(text);
}

TEST(AppTranslations, CatalogueTextFirstThenTheProgramsStringTable) {
    SetAppLanguageCatalogue(CatalogueWith("57731\tZeitschaltuhr nicht lesbar.\n"));
    CQlnWinErrors store;
    RegisterAppMessages(AppMessageTable(), kAppModule, store, &FindAppString);
    // Taken away before any text is read: the German text still comes back below, so the
    // translations are copied into the store during registration. It also keeps the catalogue out
    // of the second store and of later tests.
    SetAppLanguageCatalogue(nullptr);
    EXPECT_EQ(TextOf(store, 1, true), "Zeitschaltuhr nicht lesbar.");
    EXPECT_EQ(TextOf(store, 1, false).rfind("Unable to read the timer settings in the scanner.", 0), 0u);
    // Not in the catalogue: the program's own English string.
    EXPECT_EQ(TextOf(store, 3, true), TextOf(store, 3, false));

    CQlnWinErrors english;
    RegisterAppMessages(AppMessageTable(), kAppModule, english, &FindAppString);
    // Registered without a catalogue, the translated text of message 1 equals the built-in one.
    EXPECT_EQ(TextOf(english, 1, true), TextOf(english, 1, false));
}

TEST(AppTranslations, AMissingStringKeepsTheBuiltInTextWithItsTypographicQuotes) {
    CQlnWinErrors store;
    // Plays a string table that lacks the one id 2029, which belongs to message 22, and passes
    // every other id on.
    RegisterAppMessages(AppMessageTable(), kAppModule, store, [](int id) -> const std::string* {
        return id == 2029 ? nullptr : FindAppString(id);
    });
    const std::string text = TextOf(store, 22, true);
    EXPECT_NE(text.find("\u2018Device Manager\u2019"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2018Update Driver Software\u2019"), std::string::npos) << text;
    // With the program's string the plain apostrophes of the resource.
    CQlnWinErrors withString;
    RegisterAppMessages(AppMessageTable(), kAppModule, withString, &FindAppString);
    EXPECT_NE(TextOf(withString, 22, true).find("'Device Manager'"), std::string::npos);
    // The built-in text is the same in both stores, which proves that the first store fell back to
    // it.
    EXPECT_EQ(TextOf(withString, 22, false), text);
}

TEST(GetNextResultCode, WalksTheMessagesInCodeOrderAndRestartsOnFirst) {
    std::vector<uint16_t> numbers;
    std::u16string text;
    // The second argument restarts the walk, the third asks for translated text, and 0 marks the
    // end.
    for (QlnResult c = GetNextResultCode(text, true, false); c != 0; c = GetNextResultCode(text, false, false)) {
        EXPECT_EQ(ModuleOf(c), kAppModule);
        EXPECT_FALSE(text.empty());
        numbers.push_back(NumberOf(c));
    }
    ASSERT_EQ(numbers.size(), 23u);
    // The order is that of the message numbers, not of the full codes: 0x0639000D is smaller than
    // 0x80390001 but comes after it.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // At the end the walk stays there; only a call with first set starts it again.
    EXPECT_EQ(GetNextResultCode(text, false, false), 0u);
    EXPECT_EQ(GetNextResultCode(text, true, false), 0x80390001u);
}

TEST(GetNextResultCode, TwoThreadsEnumeratingAtOnceGetWholeEntries) {
    std::u16string first;
    // Sets the shared position behind the first entry. Both threads go on from there and divide
    // the remaining 23 - 1 = 22 entries between them.
    ASSERT_NE(GetNextResultCode(first, true, false), 0u);
    std::vector<QlnResult> got[2];
    auto walk = [](std::vector<QlnResult>& out) {
        std::u16string text;
        for (QlnResult c; (c = GetNextResultCode(text, false, false)) != 0;) {
            std::u16string expected;
            AppErrorStore().GetErrorText(c, expected, false);
            // The code and its text must come from the same step of the walk. A mismatch is noted
            // as 0, which no entry has, and is counted at the end.
            if (text != expected)
                out.push_back(0);  // a torn entry
            out.push_back(c);
        }
    };
    std::thread a(walk, std::ref(got[0]));
    std::thread b(walk, std::ref(got[1]));
    a.join();
    b.join();
    std::vector<QlnResult> all = got[0];
    all.insert(all.end(), got[1].begin(), got[1].end());
    // Which thread gets which entry is left to chance, so the two lists are joined and sorted; an
    // entry handed out twice then has its equal beside it.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 22u);  // every entry after the first, once
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
}

}  // namespace

namespace {

// The translators' template lists every text of the program's string table.
TEST(AppStringTable, TheTranslatorsTemplateHoldsEveryText) {
    std::string error;
    const auto cat = langcatalogue::Catalogue::Load(QLN_SPANLAR_TEMPLATE, kAppCatalogueMagic, &error);
    ASSERT_TRUE(cat.has_value()) << error;
    // A damaged line would be a text lost from the template, so none is accepted.
    EXPECT_EQ(cat->damagedLines(), 0u);
    // Equal sizes catch texts left in the template after their string was removed; the loop below
    // catches missing and changed ones.
    EXPECT_EQ(cat->size(), AppStringTable().size());
    for (const AppStringEntry& e : AppStringTable()) {
        const std::string* text = cat->Find(e.id);
        ASSERT_NE(text, nullptr) << e.id;
        EXPECT_EQ(*text, e.english) << e.id;
    }
}

}  // namespace
