/*
 * Loads the built worker library with dlopen, as a host would, and checks it from outside. Two
 * tests look symbols up by name, both those that have to be found and some internal ones that must
 * stay hidden. The third starts a run through the looked-up Start function and unloads the library
 * while a download script sleeps. Its callbacks write into a record owned by the test, which is
 * read once dlclose has returned.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "seams/StartParams.h"

namespace {

// The host functions, bound by their plain names.
TEST(FidelloWorkerLibrary, ExportsTheHostFunctionsByName) {
  // RTLD_NOW resolves undefined functions during the load, so a missing one fails here with a
  // dlerror text and not at a later call.
  void* library = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : {"Start", "Start_CSharp", "Cancel", "ErasePMB", "IsScannerSupported",
                           "GetCalibrationProgram", "GetServiceProgram", "GetErrorMessage"})
    EXPECT_NE(::dlsym(library, name), nullptr) << name;
  using GetErrorMessageFn = int32_t (*)(uint32_t, char*, int32_t);
  auto getErrorMessage = reinterpret_cast<GetErrorMessageFn>(::dlsym(library, "GetErrorMessage"));
  ASSERT_NE(getErrorMessage, nullptr);
  char buffer[1] = {'#'};
  // With a size of 0 the function still returns a length above 1 but must not write: the '#' in
  // the buffer has to survive.
  EXPECT_GT(getErrorMessage(0x843703F9u, buffer, 0), 1);
  EXPECT_EQ(buffer[0], '#');
  // Looked up under the plain and the mangled name, so the internal function is found missing
  // whichever linkage it was given.
  EXPECT_EQ(::dlsym(library, "BuildProgramIniPath"), nullptr);
  EXPECT_EQ(::dlsym(library, "_ZN3qln6worker19BuildProgramIniPathERK11StartParams"), nullptr);
  ::dlclose(library);
}

// Atomic, as the callbacks may arrive on a thread of the library. Progress starts at -1 so that a
// reported 0 can be told from no report.
struct Recorded {
  std::atomic<int> results{0};
  std::atomic<int> lastProgress{-1};
};

// Unloading the library during a run waits for the run's end: its last
// callbacks have come when dlclose returns.
TEST(FidelloWorkerLibrary, UnloadingJoinsTheRunsThreads) {
  const std::string root = (std::filesystem::temp_directory_path() / "qln-worker-unload-XXXXXX").string();
  std::string folder = root;
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  // The run waits for its firmware download program until the unload
  // cancels it.
  const std::string download = folder + "/flash.sh";
  // With exec the sleep takes the place of the shell, so stopping the started process leaves no
  // sleeper behind.
  std::ofstream(download) << "#!/bin/sh\nexec sleep 30\n";
  std::filesystem::permissions(download, std::filesystem::perms::owner_all);
  const std::string program = folder + "/p.ini";
  std::ofstream(program) << "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n"
                         << "FWDownload = " << download << "\r\n";
  void* library = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto start = reinterpret_cast<void (*)(StartParams*)>(::dlsym(library, "Start"));
  ASSERT_NE(start, nullptr);
  Recorded recorded;
  StartParams block;
  block.program = program;
  block.logFolder = folder + "/logs";
  block.keepLogFolder = 1;
  block.kind = 0;
  // Handed back to both callbacks as their first argument. The record has to outlive the dlclose
  // below, because callbacks may come until it returns.
  block.user = &recorded;
  block.onResult = [](void* user, int32_t) { ++static_cast<Recorded*>(user)->results; };
  block.onProgress = [](void* user, int32_t value) { static_cast<Recorded*>(user)->lastProgress = value; };
  start(&block);
  const auto begin = std::chrono::steady_clock::now();
  ::dlclose(library);
  EXPECT_EQ(recorded.lastProgress, 0);
  EXPECT_EQ(recorded.results, 1);
  // The script sleeps for 30 seconds, so an unload that waited for it to finish would exceed the
  // 25 allowed.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(25)) << "the download was not waited out";
  std::filesystem::remove_all(folder);
}

// The deliverable shows the shared state's two exports under their mangled
// names, and nothing of the code it is built from.
TEST(FidelloWorkerLibrary, ExportsOnlyTheTwoFunctions) {
  void* library = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // A mangled name spells out the namespace and the parameter types, so renaming a function or
  // changing its parameters calls for a new string here.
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
