// One test root for the whole binary: the pipeline ini path is computed once
// per process, as in the library.
#include <gtest/gtest.h>

#include <memory>

#include "qln_test_root.h"

namespace {
class DiagEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_root = std::make_unique<plat::testing::TempRoot>(); }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<plat::testing::TempRoot> m_root;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DiagEnvironment);
}  // namespace
