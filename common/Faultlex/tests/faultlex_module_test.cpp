// The built library, loaded by path as the test programs load it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Faultlex/ErrorClass.h"
#include "platform/module.h"
#include "qln_test_root.h"

namespace {

// As a loading program sees the entry.
using ReturnErrorInstanceFn = BaseErrorClass* (*)();

TEST(faultlex_Module, LoadsByPathAndAnswersThroughItsEntry) {
    plat::testing::TempRoot root;
    for (int round = 0; round < 2; ++round) {  // callers load and free it around each request
        std::string error;
        auto module = plat::Module::Load(FAULTLEX_LIBRARY, &error);
        ASSERT_TRUE(module) << error;
        auto entry = module->Function<ReturnErrorInstanceFn>("ReturnErrorInstance");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(module->Symbol("_ZN8faultlex16CurrentTextStoreEv"), nullptr) << "internals stay hidden";

        BaseErrorClass* errors = entry();
        ASSERT_NE(errors, nullptr);
        // Filled with a nonzero value so that a missing terminator shows; the last 16 bytes lie
        // past the promised 256 and must stay untouched.
        std::vector<char> buf(256 + 16, 0x5A);
        errors->GetTranslatedText(6174, buf.data());
        EXPECT_STREQ(buf.data(), "If the problem persists, please call your service provider.");
        // The module bits are 0x1FF, so the service provider text comes back whatever the number,
        // here 7.
        errors->ErrorTextReturn(0x01FF0007, buf.data());
        EXPECT_STREQ(buf.data(), "If the problem persists, please call your service provider.");
        // 15 bytes hold these 14 characters and the zero.
        errors->GetTranslatedText(5847, buf.data(), 15);
        EXPECT_STREQ(buf.data(), "Could not find");
        for (size_t i = 256; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0x5A);
        errors->ErrorTextOut(0);
        // Has to come before the module is released at the end of the round, as the object's
        // destructor is code inside the loaded library.
        delete errors;
    }
}

}  // namespace
