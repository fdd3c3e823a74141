// The shared backend as a SANE client sees it: loaded by absolute path, its
// entries found under both names, nothing else exported.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sane/sane.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class SaneBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/sane_backend_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    s_dir = pattern;
    // The scanner library keeps its folders below this root, not the machine's.
    ::setenv("QLN_ROOT", s_dir.c_str(), 1);
    ::setenv("TMPDIR", s_dir.c_str(), 1);
    ::setenv("QLN_TRACELEVEL", "3", 1);
    // The binding unloads the scanner library when the process ends; one more
    // reference keeps it mapped, so the leak check at exit still sees what
    // its globals hold.
    static void* const keepLoaded = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr) << ::dlerror();
    s_module = ::dlopen(QLN_SANE_BACKEND, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(s_module, nullptr) << ::dlerror();
  }
  static void TearDownTestSuite() {
    if (s_module != nullptr) ::dlclose(s_module);
    std::string cmd = "rm -rf '" + s_dir + "'";
    (void)std::system(cmd.c_str());
  }
  template <typename F>
  static F Entry(const char* name) {
    return reinterpret_cast<F>(::dlsym(s_module, name));
  }
  static std::string TraceLog() {
    std::ifstream in(s_dir + "/QLN_WIADRV.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static inline void* s_module = nullptr;
  static inline std::string s_dir;
};

TEST_F(SaneBackendTest, ExportsTheSaneEntriesUnderBothNames) {
  const char* ops[] = {"init",       "exit",  "get_devices", "open",   "close",     "get_option_descriptor",
                       "control_option", "get_parameters", "start", "read", "cancel", "set_io_mode",
                       "get_select_fd"};
  for (const char* op : ops) {
    EXPECT_NE(::dlsym(s_module, (std::string("sane_qln_") + op).c_str()), nullptr) << op;
    EXPECT_NE(::dlsym(s_module, (std::string("sane_") + op).c_str()), nullptr) << op;
  }
  // The driver's classes stay inside.
  EXPECT_EQ(::dlsym(s_module, "_ZN3qln4sane11DriverTrace5LevelEv"), nullptr);
  EXPECT_EQ(::dlsym(s_module, "ScanFwd_OpenLib"), nullptr);
}

TEST_F(SaneBackendTest, InitListsNothingRefusesEveryNameAndExitCloses) {
  auto init = Entry<SANE_Status (*)(SANE_Int*, SANE_Auth_Callback)>("sane_qln_init");
  auto getDevices = Entry<SANE_Status (*)(const SANE_Device***, SANE_Bool)>("sane_qln_get_devices");
  auto open = Entry<SANE_Status (*)(SANE_String_Const, SANE_Handle*)>("sane_qln_open");
  auto exitFn = Entry<void (*)()>("sane_qln_exit");
  ASSERT_TRUE(init && getDevices && open && exitFn);

  SANE_Int version = 0;
  ASSERT_EQ(init(&version, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
  EXPECT_EQ(SANE_VERSION_MINOR(version), 0);
  EXPECT_EQ(SANE_VERSION_BUILD(version), QLN_SANE_BUILD);
  const SANE_Device** list = nullptr;
  ASSERT_EQ(getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(getDevices(nullptr, SANE_FALSE), SANE_STATUS_INVAL);
  ASSERT_EQ(getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
  EXPECT_EQ(list[0], nullptr);
  // No scanner: every name, the empty one (the first device) too, is unknown.
  const std::string names[] = {"qln:anything", "qln:abc", "qln:-1", "qln:", "", "101", std::string(10000, '7'),
                               "qln:" + std::string(10000, '1')};
  for (const std::string& name : names) {
    SANE_Handle handle = reinterpret_cast<SANE_Handle>(1);
    EXPECT_EQ(open(name.c_str(), &handle), SANE_STATUS_INVAL) << name.substr(0, 20);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(open("qln:1", nullptr), SANE_STATUS_INVAL);
  auto closeFn = Entry<void (*)(SANE_Handle)>("sane_qln_close");
  ASSERT_TRUE(closeFn);
  // A handle the backend never gave out is passed over.
  int notOurs = 0;
  closeFn(&notOurs);
  closeFn(nullptr);
  // Nor has it options; their calls are refused.
  auto descriptor = Entry<const SANE_Option_Descriptor* (*)(SANE_Handle, SANE_Int)>("sane_qln_get_option_descriptor");
  auto control = Entry<SANE_Status (*)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*)>("sane_qln_control_option");
  ASSERT_TRUE(descriptor && control);
  EXPECT_EQ(descriptor(&notOurs, 0), nullptr);
  EXPECT_EQ(descriptor(nullptr, 0), nullptr);
  SANE_Int count = 0;
  SANE_Int info = -1;
  EXPECT_EQ(control(&notOurs, 0, SANE_ACTION_GET_VALUE, &count, &info), SANE_STATUS_INVAL);
  EXPECT_EQ(info, 0);
  exitFn();

  const std::string log = TraceLog();
  const std::size_t enter = log.find("Enter: sane_qln_init");
  const std::size_t leave = log.find("Leave: sane_qln_init");
  const std::size_t exitEnter = log.find("Enter: sane_qln_exit");
  const std::size_t exitLeave = log.find("Leave: sane_qln_exit");
  ASSERT_NE(enter, std::string::npos) << log;
  EXPECT_LT(enter, leave);
  EXPECT_LT(leave, exitEnter);
  EXPECT_LT(exitEnter, exitLeave);
  EXPECT_NE(exitLeave, std::string::npos) << log;
  // The scanner library beside the backend was reached: it answers "no
  // scanner" below an empty root (a missing library would answer -111).
  EXPECT_NE(log.find("sane_qln_init: scanOpenLib (-117)\n"), std::string::npos) << log;

  // A second init after exit makes the instance again.
  ASSERT_EQ(init(nullptr, nullptr), SANE_STATUS_GOOD);
  exitFn();
}

}  // namespace
