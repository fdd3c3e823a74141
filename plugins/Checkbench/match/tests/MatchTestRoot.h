// One root folder (QLN_ROOT) for the whole test program: the data folder is
// found once per process, so every test of the program writes below this
// root and nothing reaches the machine's folders.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "qln_test_root.h"

namespace matchtest {

class ProgramRoot : public ::testing::Environment {
public:
    void SetUp() override { m_root = std::make_unique<plat::testing::TempRoot>(); }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<plat::testing::TempRoot> m_root;
};

inline const bool kProgramRootRegistered = (::testing::AddGlobalTestEnvironment(new ProgramRoot), true);

}  // namespace matchtest
