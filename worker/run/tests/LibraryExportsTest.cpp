#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// The deliverable shows its two exports under their mangled names, and
// nothing of the code it is built from.
TEST(FidelloWorkerLibrary, ExportsOnlyTheTwoFunctions) {
  void* library = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(library, "_ZN3qln6worker24InitializeSharedResourceEPNS0_28CFidelloWorkerSharedResourceE"),
            nullptr);
  EXPECT_NE(::dlsym(library, "_ZN3qln6worker14RunWorkerAsyncEPNS0_28CFidelloWorkerSharedResourceE"), nullptr);
  EXPECT_EQ(::dlsym(library, "_ZN3qln6worker16PrepareReworkIniERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_"),
            nullptr);
  EXPECT_EQ(::dlsym(library, "_ZN3qln6worker17FindComPortNumberERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr);
  ::dlclose(library);
}

}  // namespace
