// Adapters, adapter types, ping (loopback only) and the factory-station switch.
#include <gtest/gtest.h>

#include <net/if_arp.h>

#include <filesystem>
#include <fstream>

#include "ethernet/network_helpers.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/registry.h"
#include "qln_test_root.h"

namespace qln::lowlevel::net {
namespace {

TEST(EthernetAdapters, NoAdapterGivesTheSingleZeroItem) {
    NetworkHelperOptions o;
    o.adapters = [] { return std::vector<AdapterItem>{}; };
    CNetworkHelpers helpers(o);
    // Starting with three items shows that EnumerateAdapters replaces the caller's list: the size
    // check would fail if the zero item were appended to what was there.
    std::vector<AdapterItem> list(3);
    helpers.EnumerateAdapters(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, "0.0.0.0");
    EXPECT_FALSE(list[0].hasAddress);
    EXPECT_TRUE(list[0].description.empty());
}

TEST(EthernetAdapters, ItemsAreCutAndMarked) {
    NetworkHelperOptions o;
    o.adapters = [] {
        AdapterItem a;
        a.address = "169.254.3.4";
        a.mask = "255.255.0.0";
        a.description = std::string(300, 'd');
        a.type = kAdapterTypeEthernet;
        AdapterItem b;
        b.address = "0.0.0.0";
        b.type = kAdapterTypeWireless;
        return std::vector<AdapterItem>{a, b};
    };
    CNetworkHelpers helpers(o);
    std::vector<AdapterItem> list;
    helpers.EnumerateAdapters(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].hasAddress);
    EXPECT_EQ(list[0].description.size(), kAdapterDescriptionMax);
    EXPECT_FALSE(list[1].hasAddress);
}

// The wireless flag matters because Linux wireless interfaces commonly report ARPHRD_ETHER too:
// the same number gives 6 without the flag and 71 with it. ARPHRD_IEEE80211 gives 71 on its own.
TEST(EthernetAdapters, LinuxInterfaceTypesMapToAdapterTypes) {
    struct Case {
        int arphrd;
        bool wireless;
        uint32_t type;
    } cases[] = {
        {ARPHRD_ETHER, false, 6},  {ARPHRD_ETHER, true, 71},    {ARPHRD_IEEE80211, false, 71},
        {ARPHRD_LOOPBACK, false, 24}, {ARPHRD_PPP, false, 23}, {ARPHRD_NONE, false, 131},
        {ARPHRD_SIT, false, 131},  {ARPHRD_INFINIBAND, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdapterTypeFromArphrd(c.arphrd, c.wireless), c.type) << c.arphrd;
}

TEST(EthernetAdapters, SystemAdaptersTakeTheirTypeFromSysfs) {
    // Under a root that does not exist there is no type to read, so each adapter found has to fall
    // back to kAdapterTypeOther.
    const std::vector<AdapterItem> plain = SystemAdapters("/nonexistent-sysfs");
    if (plain.empty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    plat::testing::TempRoot root;
    for (const AdapterItem& a : plain) {
        EXPECT_EQ(a.type, kAdapterTypeOther) << a.description;
        EXPECT_NE(a.address, "127.0.0.1");
        // The description doubles as the folder name below the sysfs root, so the second
        // SystemAdapters call finds these entries only while descriptions stay unchanged between
        // the calls.
        const std::filesystem::path folder = std::filesystem::path(root.path()) / a.description;
        // This also creates the adapter's own folder, which must exist before the type file can be
        // opened in it.
        std::filesystem::create_directories(folder / "wireless");
        // 1 is ARPHRD_ETHER, so only the wireless folder can turn the result into
        // kAdapterTypeWireless. The temporary stream is closed at the end of the statement, so the
        // text is on disk before it is read.
        std::ofstream(folder / "type") << "1\n";
    }
    for (const AdapterItem& a : SystemAdapters(root.path()))
        EXPECT_EQ(a.type, kAdapterTypeWireless) << a.description;
}

TEST(EthernetPing, OnlyDottedAddressesArePinged) {
    EXPECT_EQ(PingAddress("localhost", 100), PingResult::InvalidAddress);
    // Three parts are refused as well, although inet_aton would read them as 127.0.0.0.
    EXPECT_EQ(PingAddress("127.0.0", 100), PingResult::InvalidAddress);
    EXPECT_EQ(PingAddress(nullptr, 100), PingResult::InvalidAddress);
    EXPECT_FALSE(PingScanner("localhost", 100));
}

TEST(EthernetPing, LoopbackAnswersWhereEchoSocketsAreAllowed) {
    const PingResult r = PingAddress("127.0.0.1", 2000);
    // NotAvailable tells about the machine's permissions and not about the address, so it skips
    // the test instead of failing it.
    if (r == PingResult::NotAvailable)
        GTEST_SKIP() << "unprivileged ICMP echo is not allowed here (net.ipv4.ping_group_range); "
                        "the namespace test covers it";
    EXPECT_EQ(r, PingResult::Reply);
    EXPECT_TRUE(PingScanner("127.0.0.1", 2000));
}

TEST(EthernetFactoryStation, OffUnlessTheRegistrySaysSo) {
    plat::testing::TempRoot root;
    namespace reg = plat::registry;
    // Nothing has been written yet: a missing value counts as off.
    EXPECT_FALSE(IsFactoryStation());
    const std::string key = std::string(kProductKey);
    ASSERT_EQ(reg::SetDword(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, kFactoryStationValue, 1), 0);
    EXPECT_TRUE(IsFactoryStation());
    ASSERT_EQ(reg::SetDword(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, kFactoryStationValue, 0), 0);
    EXPECT_FALSE(IsFactoryStation());  // read afresh each time
    ASSERT_EQ(reg::SetString(reg::Root::LocalMachine, key, reg::kKeyWow64_32Key, kFactoryStationValue, "1"), 0);
    EXPECT_FALSE(IsFactoryStation());  // only a number counts
}

}  // namespace
}  // namespace qln::lowlevel::net
