// The search over all adapters pauses a running remote scan server (its
// answerer holds the detection port) and starts it again afterwards. The
// server is a copy of the stand-in program that records what it was asked.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "ethernet/network_helpers.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppInfo.h"
#include "spanlar/Discovery.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace spanlar_test;

bool WaitForLines(const fs::path& record, const std::string& prefix, int count) {
    for (int waited = 0; waited < 10000; waited += 20) {
        int n = 0;
        for (const std::string& l : Lines(ReadAll(record)))
            n += l.rfind(prefix, 0) == 0;
        if (n >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// However the search ends, the server comes back minimised.
class SharedScannerSearchCompanions : public ::testing::TestWithParam<bool> {};

TEST_P(SharedScannerSearchCompanions, RunningRemoteScanServerIsAskedToQuitAndStartedAgainMinimised) {
    const bool probeThrows = GetParam();
    InstalledRoot root;
    const fs::path appFolder = root.root().sub("opt/bin");
    const fs::path instances = root.root().sub("run");
    const fs::path record = fs::path(root.root().sub("records")) / "remote";
    fs::create_directories(appFolder);
    fs::create_directories(instances);
    fs::create_directories(record.parent_path());
    root.SetAppPath(appFolder / "Spanlar");
    fs::copy_file(QLN_SPANLAR_STANDIN, appFolder / "Spanlar");
    fs::copy_file(QLN_SPANLAR_STANDIN, appFolder / "SpanlarRemote");
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);

    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& remote = apps[CQlnAppInfo::kRemoteScanServer];
    ASSERT_TRUE(remote.found);
    remote.parameters = "\"" + instances.string() + "\" \"" + record.string() + "\"";
    ASSERT_TRUE(apps.StartApp(remote));
    ASSERT_TRUE(WaitForLines(record, "ready ", 1));

    // No adapter to search (or a listing that fails): only the pause and the
    // restart are looked at.
    qln::lowlevel::net::NetworkHelperOptions options;
    options.adapters = [probeThrows]() -> std::vector<qln::lowlevel::net::AdapterItem> {
        if (probeThrows)
            throw std::runtime_error("adapter listing failed");
        return {};
    };
    qln::lowlevel::net::ScopedNetworkHelpers helpers(options);
    SharedScannerSearch search;
    search.apps = &apps;
    DiscoveryList list;
    if (probeThrows)
        EXPECT_THROW(SearchSharedScanners(list, search), std::runtime_error);
    else
        EXPECT_FALSE(SearchSharedScanners(list, search));
    EXPECT_TRUE(WaitForLines(record, "quit", 1));
    EXPECT_TRUE(WaitForLines(record, "ready ", 2)) << ReadAll(record);
    EXPECT_TRUE(WaitForLines(record, "args /Minimized", 1)) << ReadAll(record);
    EXPECT_TRUE(prompt.Asked().empty());
    for (const std::string& l : Lines(ReadAll(record)))
        if (l.rfind("ready ", 0) == 0)
            ::kill(std::stoi(l.substr(6)), SIGKILL);
}
INSTANTIATE_TEST_SUITE_P(EndOfSearch, SharedScannerSearchCompanions, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Thrown") : std::string("Normal"); });

}  // namespace
