// The backend over a scanner library held by another process: the list is
// empty or names the scanner, and its open is refused as access denied;
// nothing fails the device list.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sane/sane.h>

#include <cstdlib>
#include <string>

namespace {

TEST(SaneHeldLibrary, EveryCallAnsweringHeldGivesItsStatus) {
  char pattern[] = "/tmp/sane_held_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::setenv("QLN_ROOT", pattern, 1);
  ::setenv("TMPDIR", pattern, 1);
  void* module = ::dlopen(QLN_SANE_BACKEND, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto init = reinterpret_cast<SANE_Status (*)(SANE_Int*, SANE_Auth_Callback)>(::dlsym(module, "sane_qln_init"));
  auto getDevices =
      reinterpret_cast<SANE_Status (*)(const SANE_Device***, SANE_Bool)>(::dlsym(module, "sane_qln_get_devices"));
  auto open = reinterpret_cast<SANE_Status (*)(SANE_String_Const, SANE_Handle*)>(::dlsym(module, "sane_qln_open"));
  auto exitFn = reinterpret_cast<void (*)()>(::dlsym(module, "sane_qln_exit"));
  ASSERT_TRUE(init && getDevices && open && exitFn);

  ::unsetenv("SANE_HELD_LISTS");
  ASSERT_EQ(init(nullptr, nullptr), SANE_STATUS_GOOD);
  const SANE_Device** list = nullptr;
  ASSERT_EQ(getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  EXPECT_EQ(list[0], nullptr);
  SANE_Handle handle = nullptr;
  EXPECT_EQ(open("", &handle), SANE_STATUS_INVAL);
  EXPECT_EQ(open("qln:101", &handle), SANE_STATUS_INVAL);

  ::setenv("SANE_HELD_LISTS", "1", 1);
  ASSERT_EQ(getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_NE(list[0], nullptr);
  EXPECT_STREQ(list[0]->name, "101");
  EXPECT_STREQ(list[0]->model, "Held (IP)");
  EXPECT_EQ(list[1], nullptr);
  // Network scanners are not local.
  ASSERT_EQ(getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(open("qln:101", &handle), SANE_STATUS_ACCESS_DENIED);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(open("", &handle), SANE_STATUS_ACCESS_DENIED);
  exitFn();
  ::unsetenv("SANE_HELD_LISTS");
  ::dlclose(module);
  std::string cmd = std::string("rm -rf '") + pattern + "'";
  (void)std::system(cmd.c_str());
}

}  // namespace
