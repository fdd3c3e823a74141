/*
 * Drives CScannerList through rebuilds, walks, name resolution and recovery, and checks the table,
 * the totals and the API handles that result. ListRig joins the list to scripted sources: a
 * still-image list the test can change, a fake discovery, and hooks for opening and releasing
 * devices. Registered network scanners come from Settings.ini and are tried against loopback
 * ports. Tests that build a list first create a ListTestRoot, because settings, handle map and
 * reservation storage are shared by the whole process. Hooks take effect through Attach, which the
 * tests call before the rebuild or recovery that needs them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "lowlevel/settings/settings_ini.h"
#include "scanner/scanner_results.h"
#include "scanner_list_support.h"

namespace qln::lowlevel::testing {
namespace {

namespace devices = plat::devices;
using devices::kHwConfigScsi;
using devices::kHwConfigUsb;

// Holds one list with its sources and the table it fills. Tests change the sources between
// rebuilds to play devices coming and going.
struct ListRig {
    explicit ListRig(ScannerListSettings settings = {}) {
        auto d = std::make_unique<FakeDiscovery>();
        // The plain pointer is taken before ownership moves into the list. It stays valid as long
        // as the list does and lets the test script the answers afterwards.
        discovery = d.get();
        list = std::make_unique<CScannerList>(std::move(settings), std::move(d), sti.Lister());
    }
    // Hands the hooks to the list. A test that does not call it runs without a USB service probe,
    // so no service scanner appears in its table.
    void Attach() { list->Attach(context); }

    StiDevices sti;
    FakeDiscovery* discovery = nullptr;
    ScannerListContext context;
    std::unique_ptr<CScannerList> list;
    CScannerTable table;
};

// Turns a character field into a string, so that the expectations compare the text and not the
// addresses.
std::string Text(const char* field) { return std::string(field); }

// The order is still-image devices, the USB service scanner, discovered network scanners, then
// registered ones. Local scanner numbers follow from it, so a change of order would renumber the
// scanners.
TEST(ScannerList, SourcesFillTheTableInTheirOrder) {
    ListTestRoot root;
    // Gives the registered entry a port that accepts connections; without one the entry would need
    // a serial and a ping answer to be listed.
    Listener registered;
    root.WriteSettings("[SharedScanner]\nDetectionPort=47001\n"
                       "[RemoteScanners]\nUse=4\n"
                       "[Scanner4]\nIP=127.0.0.1\nHostName=regscan\nPort=" +
                       std::to_string(registered.Port()) + "\n");
    ListRig rig;
    *rig.sti.devices = {StiDevice("scsi:0:0:1:0", kHwConfigScsi, "SCSI"),
                        StiDevice("1394:1:0:0:0", kHwConfigScsi, "1394"),
                        // USB configuration: type 1 whatever its interface type says.
                        StiDevice("usb:1-2", kHwConfigUsb, "1394")};
    int probes = 0;
    // The probe is called with index 1 although the service scanner ends up as record 4. It leaves
    // a device handle in the record, which is what makes the release hook run once.
    rig.context.probeUsbService = [&](int index, ScannerRecord& r) {
        ++probes;
        EXPECT_EQ(index, 1);
        r.deviceHandle = 1;
        return 0;
    };
    int released = 0;
    rig.context.releaseDevice = [&](int, ScannerRecord& r) {
        ++released;
        r.deviceHandle = 0;
    };
    rig.Attach();
    // The address and mask fit the default search range, so this adapter is searched and its one
    // answer becomes record 5.
    rig.discovery->adapters = {{"169.254.7.1", "255.255.0.0", "wired", 6, true}};
    rig.discovery->answers["169.254.7.1"] = {{"SCN-A", "127.0.0.2", "Scanner A", "58170", "169.254.7.1", "255.255.0.0"}};

    // Three still-image devices, one service scanner, one discovered and one registered scanner
    // make 6.
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 6);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(released, 1) << "the service probe gives back what it opened";
    EXPECT_EQ(rig.discovery->searchedPort, 47001);

    const struct {
        int type;
        const char* name;
        const char* address;
        int port;
        bool autoFound;
    } expected[] = {
        {kRecordScsiSti, "scsi:0:0:1:0", "", 0, true},
        {kRecordIeee1394, "1394:1:0:0:0", "", 0, true},
        {kRecordUsbSti, "usb:1-2", "", 0, true},
        {kRecordUsbService, "", "", 0, true},
        {kRecordNetwork, "SCN-A", "127.0.0.2", 58170, true},
        {kRecordNetwork, "regscan", "127.0.0.1", registered.Port(), false},
    };
    // Table records count from 1, the expected rows from 0.
    for (int i = 1; i <= 6; ++i) {
        const auto& e = expected[i - 1];
        const ScannerRecord& r = rig.table[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.type.load(), e.type);
        EXPECT_EQ(Text(r.name), e.name);
        EXPECT_EQ(Text(r.address), e.address);
        EXPECT_EQ(r.port, e.port);
        EXPECT_EQ(r.autoFound.load(), e.autoFound);
        // Only network records carry an address, so only they are marked as resolved.
        EXPECT_EQ(r.addressResolved.load(), e.type == kRecordNetwork);
    }
    EXPECT_EQ(rig.table[7].type.load(), kRecordEmpty);
    const ScannerListTotals t = rig.list->Totals();
    EXPECT_EQ(t.sti, 3u);
    EXPECT_EQ(t.usbService, 1u);
    EXPECT_EQ(t.autoIp, 1u);
    EXPECT_EQ(t.registered, 1u);
    // The registered scanner is tried with a single connection during the rebuild.
    EXPECT_EQ(registered.TakeConnections(), 1);

    // Every scanner is in the handle map under its key text.
    const char* keys[] = {"scsi:0:0:1:0", "1394:1:0:0:0", "usb:1-2", kUsbServiceScannerKey, "127.0.0.2", "127.0.0.1"};
    // FindOrAddScannerName gives back the number stored for a key. Had the rebuild used another
    // text, the lookup would add a new key with a different number and the comparison would fail.
    // The service scanner has no name of its own and uses a fixed key.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(ScannerHandleTable().ConvertToApiScannerHandle(i), root.Storage().FindOrAddScannerName(keys[i - 1]))
            << i;
}

// Scanners that share a key text (several network scanners behind one
// address, the same device listed twice) each get a handle of their own; the
// first under a key keeps the plain text.
TEST(ScannerList, ScannersSharingAKeyGetHandlesOfTheirOwn) {
    ListTestRoot root;
    Listener first, second;
    const std::string a = std::to_string(first.Port()), b = std::to_string(second.Port());
    root.WriteSettings("[RemoteScanners]\nUse=1,2,3\n"
                       "[Scanner1]\nIP=127.0.0.1\nHostName=regA\nPort=" + a + "\n"
                       "[Scanner2]\nIP=127.0.0.1\nHostName=regB\nPort=" + b + "\n"
                       "[Scanner3]\nIP=127.0.0.1\nHostName=regA\nPort=" + a + "\n");
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-2", kHwConfigUsb, "USB"), StiDevice("usb:1-2", kHwConfigUsb, "USB")};
    rig.Attach();
    rig.discovery->adapters = {{"169.254.7.1", "255.255.0.0", "wired", 6, true}};
    // Two scanners behind one address differ only in name and port. Nothing in the test listens at
    // these ports: discovered scanners are listed on the strength of their answer.
    rig.discovery->answers["169.254.7.1"] = {{"SCN-A", "127.0.0.2", "Scanner A", "58170", "169.254.7.1", "255.255.0.0"},
                                             {"SCN-B", "127.0.0.2", "Scanner B", "58172", "169.254.7.1", "255.255.0.0"}};
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 7);

    // A repeated device gets a counter, a repeated address gets its port. The last entry repeats
    // the address and port of the fifth, but the fifth took the plain address, so the text with
    // port a is still free for the seventh.
    const std::string keys[] = {"usb:1-2",     "usb:1-2 #2",     "127.0.0.2",          "127.0.0.2:58172",
                                "127.0.0.1",   "127.0.0.1:" + b, "127.0.0.1:" + a};
    // A set drops duplicates, so a size of 7 at the end proves that no two scanners share a
    // handle.
    std::set<int> handles;
    for (int i = 1; i <= 7; ++i) {
        const int handle = ScannerHandleTable().ConvertToApiScannerHandle(i);
        EXPECT_GE(handle, kFirstApiHandle) << i;
        EXPECT_EQ(ScannerHandleTable().ResolveScannerHandle(handle), i);
        EXPECT_EQ(handle, root.Storage().FindOrAddScannerName(keys[i - 1].c_str())) << i;
        handles.insert(handle);
    }
    EXPECT_EQ(handles.size(), 7u);

    // A new list of the same scanners: the same handles.
    std::vector<int> before;
    for (int i = 1; i <= 7; ++i)
        before.push_back(ScannerHandleTable().ConvertToApiScannerHandle(i));
    // The keys depend on the order within the list, and with unchanged sources they come out the
    // same, so programs holding a handle still reach the same scanner.
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 7);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(ScannerHandleTable().ConvertToApiScannerHandle(i), before[static_cast<size_t>(i - 1)]) << i;
}

TEST(ScannerList, WalkSkipsForeignDevicesAndStopsAtTheEnd) {
    ListTestRoot root;
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB"), StiDevice("usb:1-2", kHwConfigUsb, "USB"),
                        StiDevice("usb:1-3", kHwConfigUsb, "USB")};
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 3);
    // The marks are set by hand after the rebuild, because a rebuild fills the records anew.
    rig.table[2].vendorStatus = kVendorForeign;
    rig.table[3].openFlag = true;

    int index = 0;
    // Starts at -1, so a 0 afterwards shows that the walk wrote it.
    int isOpen = -1;
    ASSERT_EQ(rig.list->GetNextScanner(rig.table, index, isOpen, 1), kScanOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(isOpen, 0);
    // The walk continues from its own position: record 2 is foreign and passed over, so the next
    // scanner is 3, reported as open.
    ASSERT_EQ(rig.list->GetNextScanner(rig.table, index, isOpen, 0), kScanOk);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(isOpen, 1);
    EXPECT_EQ(rig.list->GetNextScanner(rig.table, index, isOpen, 0), kScanNoScanner);
    EXPECT_EQ(rig.list->GetNextScanner(rig.table, index, isOpen, 0), kScanNoScanner) << "stays at the end";

    // A rebuild does not move the walk; the restart flag does.
    rig.sti.devices->push_back(StiDevice("usb:1-4", kHwConfigUsb, "USB"));
    // The walk stands at 3 and the new list has 4 records, so the next step gives 4 and not 1.
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 4);
    ASSERT_EQ(rig.list->GetNextScanner(rig.table, index, isOpen, 0), kScanOk);
    EXPECT_EQ(index, 4);
    ASSERT_EQ(rig.list->GetNextScanner(rig.table, index, isOpen, 1), kScanOk);
    EXPECT_EQ(index, 1);
}

TEST(ScannerList, DiscoverySearchesOnlyQualifyingAdapters) {
    const std::vector<NetworkAdapter> adapters = {
        {"169.254.1.1", "255.255.0.0", "wired", 6, true},
        {"169.254.2.2", "255.255.0.0", "wireless", 71, true},
        {"10.0.0.1", "255.255.0.0", "office", 6, true},
        {"169.254.3.3", "255.0.0.0", "wide mask", 6, true},
        {"0.0.0.0", "255.255.0.0", "no address", 6, false},
    };
    const struct {
        std::string autoIp;
        std::string autoMask;
        std::string types;
        std::vector<std::string> searched;
    } cases[] = {
        {"169.254.", "255.255.0.0", "6", {"169.254.1.1"}},
        {"169.254.", "255.255.0.0", "6,71", {"169.254.1.1", "169.254.2.2"}},
        {"169.254.", "255.255.0.0", "*", {"169.254.1.1", "169.254.2.2"}},
        {"169.254.", "255.", "6", {"169.254.1.1", "169.254.3.3"}},
        {"10.", "255.255.", "6", {"10.0.0.1"}},
        {"169.254.", "255.255.0.0", "7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autoIp + " " + c.autoMask + " " + c.types);
        // Made anew for each row, so that cached settings and handles of the previous row do not
        // carry over.
        ListTestRoot root;
        ScannerListSettings s;
        s.autoIp = c.autoIp;
        s.autoMask = c.autoMask;
        s.autoAdapterType = c.types;
        ListRig rig(s);
        rig.discovery->adapters = adapters;
        // No answers are scripted, so the list stays empty; what counts is which adapters were
        // asked, and in which order.
        rig.list->RebuildScannerList(rig.table);
        EXPECT_EQ(rig.discovery->searched, c.searched);
        // Without a search the recorded port stays 0, so it is compared only where one took place.
        // With no settings file written, the default port applies.
        if (!c.searched.empty()) {
            EXPECT_EQ(rig.discovery->searchedPort, kDefaultDetectionPort);
        }
    }
}

// A bad answer costs only its own scanner and not the rest of the search. The port must be a plain
// number from 1 to 65535 with nothing after it, and the address must be numeric; the last answer
// sits on the upper limit and is kept.
TEST(ScannerList, MalformedDiscoveryAnswersAreDropped) {
    ListTestRoot root;
    ListRig rig;
    rig.discovery->adapters = {{"169.254.1.1", "255.255.0.0", "wired", 6, true}};
    rig.discovery->answers["169.254.1.1"] = {
        {"H1", "127.0.0.5", "n", "abc", "", ""},     {"H2", "127.0.0.5", "n", "0", "", ""},
        {"H3", "127.0.0.5", "n", "70000", "", ""},   {"H4", "scanner.example", "n", "5000", "", ""},
        {"H5", "127.0.0.5", "n", "5000x", "", ""},   {"GOOD", "127.0.0.6", "n", "65535", "", ""},
    };
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 1);
    EXPECT_EQ(rig.list->Totals().autoIp, 1u);
    EXPECT_EQ(Text(rig.table[1].name), "GOOD");
    EXPECT_EQ(rig.table[1].port, 65535);
}

// Of nine entries only 4 and 6 survive. Entry 1 has no address, 2 lies in the automatic range, 3
// and 9 have ports out of range, 5 is refused and has no serial, 7 gets no ping answer, and 8
// answers the ping but its name does not match the reverse name.
TEST(ScannerList, RegisteredEntriesFollowTheirRules) {
    ListTestRoot root;
    Listener reachable;
    Listener autoRange;
    const std::string up = std::to_string(reachable.Port());
    // One refused port serves entries 5 to 8, so only serial, ping and name tell them apart.
    const std::string refused = std::to_string(RefusedPort());
    root.WriteSettings("[RemoteScanners]\nUse=1,2,3,4,5,6,7,8,9\n"
                       "[Scanner1]\nIP=\nHostName=empty\nPort=" + up + "\n"
                       // The list's automatic range is found by discovery only.
                       "[Scanner2]\nIP=127.0.0.9\nPort=" + std::to_string(autoRange.Port()) + "\n"
                       "[Scanner3]\nIP=127.0.0.1\nPort=0\n"
                       "[Scanner4]\nIP=0.0.0.0\nHostName=localhost\nPort=" + up + "\n"
                       "[Scanner5]\nIP=127.0.0.1\nHostName=off\nPort=" + refused + "\n"
                       "[Scanner6]\nIP=127.0.0.1\nHostName=LOCALHOST\nPort=" + refused + "\nSerial=SN6\n"
                       "[Scanner7]\nIP=127.0.0.1\nHostName=localhost\nPort=" + refused + "\nSerial=SN7\n"
                       "[Scanner8]\nIP=127.0.0.1\nHostName=elsewhere\nPort=" + refused + "\nSerial=SN8\n"
                       "[Scanner9]\nIP=127.0.0.1\nPort=70000\n");
    ScannerListSettings s;
    s.autoIp = "127.0.0.9";
    ListRig rig(s);
    // Pings in entry order: 6 answers, 7 does not, 8 answers.
    rig.discovery->pings = {true, false, true};

    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 2);
    EXPECT_EQ(rig.list->Totals().registered, 2u);
    EXPECT_EQ(autoRange.TakeConnections(), 0) << "an address of the automatic range is never connected to";
    // Entries 1 and 4 name the same port, so a count of 1 also shows that the entry without an
    // address was not tried.
    EXPECT_EQ(reachable.TakeConnections(), 1);

    // Entry 4: the host name was resolved, the address written back.
    EXPECT_EQ(rig.table[1].type.load(), kRecordNetwork);
    EXPECT_EQ(Text(rig.table[1].address), "127.0.0.1");
    EXPECT_EQ(Text(rig.table[1].name), "localhost");
    EXPECT_EQ(rig.table[1].port, reachable.Port());
    EXPECT_FALSE(rig.table[1].autoFound.load());
    EXPECT_EQ(root.Setting("Scanner4", "IP"), "127.0.0.1");
    // Entry 6: no connection, but a serial, a ping answer and a reverse name
    // that begins with the entry's name in any case.
    EXPECT_EQ(Text(rig.table[2].name), "LOCALHOST");
    EXPECT_EQ(rig.table[3].type.load(), kRecordEmpty);
    EXPECT_EQ(rig.discovery->pinged.size(), 3u) << "only entries with a serial are pinged";
    EXPECT_EQ(rig.discovery->pingTimeoutMs, kRegisteredPingMs);
}

// Name and address are changed in place. A host name found in the address field moves to the name
// field and its address takes its place. With enforceDns the name is resolved even if a usable
// address is there, but a name that is itself numeric leaves the address alone. A failure leaves
// both texts as they were.
TEST(ScannerList, ResolveScannerPicksWhatToResolve) {
    const std::string kUnresolvable = std::string(64, 'a') + ".invalid";
    const struct {
        bool enforceDns;
        std::string name;
        std::string address;
        bool result;
        std::string nameAfter;
        std::string addressAfter;
    } cases[] = {
        {false, "scanner", "10.1.2.3", true, "scanner", "10.1.2.3"},  // nothing to resolve
        {false, "localhost", "0.0.0.0", true, "localhost", "127.0.0.1"},
        {false, "x", "localhost", true, "localhost", "127.0.0.1"},
        {true, "localhost", "10.1.2.3", true, "localhost", "127.0.0.1"},
        {true, "10.9.9.9", "127.0.0.1", true, "10.9.9.9", "127.0.0.1"},
        {false, "", "0.0.0.0", false, "", "0.0.0.0"},
        // A label of 64 characters: the resolver refuses the name itself and
        // asks no name server (the test sends nothing beyond loopback).
        {false, "x", kUnresolvable, false, "x", kUnresolvable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.address);
        ScannerListSettings s;
        s.enforceDns = c.enforceDns;
        // Only ResolveScanner is called, so the list needs no sources, and the test needs no root
        // of its own.
        CScannerList list(s, std::make_unique<FakeDiscovery>(), [](auto&) { return true; });
        // Copies, because the call writes to both and the row is still needed for the messages.
        std::string name = c.name;
        std::string address = c.address;
        EXPECT_EQ(list.ResolveScanner(name, address), c.result);
        EXPECT_EQ(name, c.nameAfter);
        EXPECT_EQ(address, c.addressAfter);
    }
}

// Of 105 devices the first 99 are taken. Device names count from 0 and records from 1, so record
// 99 holds usb:1-98.
TEST(ScannerList, TableHoldsAtMost99Scanners) {
    ListTestRoot root;
    ListRig rig;
    for (int i = 0; i < 105; ++i)
        rig.sti.devices->push_back(StiDevice("usb:1-" + std::to_string(i), kHwConfigUsb, "USB"));
    // The probe reports a service scanner as present, but the still-image devices have used up the
    // table, so it gets no record.
    rig.context.probeUsbService = [](int, ScannerRecord&) { return 0; };
    rig.Attach();
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 99);
    EXPECT_EQ(rig.list->Totals().sti, 99u);
    EXPECT_EQ(rig.table[99].type.load(), kRecordUsbSti);
    EXPECT_EQ(Text(rig.table[99].name), "usb:1-98");
    int index = 0, isOpen = 0, walked = 0;
    // The restart flag is 1 for the first call only; leaving it set would return scanner 1 again
    // and again and the loop would not end.
    for (int first = 1; rig.list->GetNextScanner(rig.table, index, isOpen, first) == kScanOk; first = 0)
        ++walked;
    EXPECT_EQ(walked, 99);
}

TEST(ScannerList, RebuildIsBuiltAsideAndGivesBackOldDevices) {
    ListTestRoot root;
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB"), StiDevice("usb:1-2", kHwConfigUsb, "USB")};
    std::vector<int> released;
    rig.context.releaseDevice = [&](int index, ScannerRecord& r) {
        released.push_back(index);
        r.deviceHandle = 0;
    };
    int rebuiltCalls = 0;
    rig.context.listRebuilt = [&] { ++rebuiltCalls; };
    rig.Attach();
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 2);
    // Only record 2 holds a device, so only index 2, its number in the old list, may reach the
    // release hook.
    rig.table[2].deviceHandle = 42;
    rig.table[2].openFlag = true;
    rig.table[2].openCount = 1;

    // While the sources are asked, the table still holds the whole old list.
    rig.discovery->adapters = {{"169.254.1.1", "255.255.0.0", "wired", 6, true}};
    *rig.sti.devices = {StiDevice("scsi:0:0:0:0", kHwConfigScsi, "SCSI")};
    bool oldListSeen = false;
    // The hook runs inside the rebuild. Another thread takes the read lock and must find both old
    // records; if the rebuild held the table exclusively while it searched, the join would wait
    // forever.
    rig.discovery->duringSearch = [&] {
        std::atomic<bool> seen{false};
        std::thread reader([&] {
            auto lock = rig.table.ReadLock();
            seen = Text(rig.table[1].name) == "usb:1-1" && Text(rig.table[2].name) == "usb:1-2" &&
                   rig.table[2].HasDeviceHandle();
        });
        reader.join();
        oldListSeen = seen;
    };
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 1);
    EXPECT_TRUE(oldListSeen);
    EXPECT_EQ(released, std::vector<int>{2});
    // One call for each of the two rebuilds so far.
    EXPECT_EQ(rebuiltCalls, 2);
    EXPECT_EQ(rig.table[1].type.load(), kRecordScsiSti);
    EXPECT_EQ(rig.table[2].type.load(), kRecordEmpty);
    // Record 2 is beyond the end of the new list, so its open count and flag must go as well, or a
    // later scanner with that number would start out as open.
    EXPECT_EQ(rig.table[2].openCount.load(), 0);
    EXPECT_FALSE(rig.table[2].openFlag.load());

    // An empty list leaves no handle of the old one behind.
    rig.sti.devices->clear();
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 0);
    EXPECT_TRUE(ScannerHandleTable().IsEmpty());
}

TEST(ScannerList, ScannerInformation) {
    ListTestRoot root;
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB"), StiDevice("1394:0:0:0:0", kHwConfigScsi, "1394"),
                        StiDevice("scsi:0:0:0:0", kHwConfigScsi, "SCSI")};
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 3);
    int a = -1, b = -1, open = -1;
    // The list has three records, so number 4 is rejected with an error code of its own, not with
    // the one for a closed scanner.
    EXPECT_EQ(rig.list->GetScannerInfo(rig.table, 4, a, b, open), static_cast<int>(0x8007000Du));
    EXPECT_EQ(rig.list->GetScannerInfo(rig.table, 1, a, b, open), kScanNotOpen);
    // The failure is also kept in the record as its last error.
    EXPECT_EQ(rig.table[1].lastAsc.load(), kScanNotOpen);
    EXPECT_EQ(rig.list->GetScannerInfo(rig.table, 2, a, b, open), kScanNotOpen);
    rig.table[1].deviceHandle = 9;
    rig.table[1].openFlag = true;
    // An old error left in the record, to show that a successful call clears it.
    rig.table[1].lastAsc = 0x2400;
    EXPECT_EQ(rig.list->GetScannerInfo(rig.table, 1, a, b, open), kScanOk);
    EXPECT_EQ(rig.table[1].lastAsc.load(), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(open, 1);
    // A SCSI scanner that is not open still gives its information, with the open value at 0, where
    // the USB and 1394 scanners return an error.
    EXPECT_EQ(rig.list->GetScannerInfo(rig.table, 3, a, b, open), kScanOk);
    EXPECT_EQ(open, 0);
}

// Compares the number of still-image devices with the number in the table and nothing else. The
// table is built once with one device, so swapping the device goes unnoticed, and only the second
// one counts as a change.
TEST(ScannerList, StillImageCountChange) {
    ListTestRoot root;
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB")};
    rig.list->RebuildScannerList(rig.table);
    EXPECT_FALSE(rig.list->HasNoOfStiScannersChanged(rig.table));
    *rig.sti.devices = {StiDevice("usb:1-7", kHwConfigUsb, "USB")};
    EXPECT_FALSE(rig.list->HasNoOfStiScannersChanged(rig.table)) << "same number, other device";
    rig.sti.devices->push_back(StiDevice("usb:1-8", kHwConfigUsb, "USB"));
    EXPECT_TRUE(rig.list->HasNoOfStiScannersChanged(rig.table));
    *rig.sti.readable = false;
    EXPECT_FALSE(rig.list->HasNoOfStiScannersChanged(rig.table)) << "an unreadable list is no change";
}

TEST(ScannerListRecovery, UsbServiceScannerIsNotRecovered) {
    ListTestRoot root;
    ListRig rig;
    rig.context.probeUsbService = [](int, ScannerRecord&) { return 0; };
    int listings = 0;
    rig.Attach();
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 1);
    rig.table[1].openCount = 2;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB")};
    // Replaced after the first rebuild, so the counter sees only what recovery does. The hooks are
    // attached again for that.
    rig.context.listRebuilt = [&] { ++listings; };
    rig.Attach();
    EXPECT_EQ(rig.list->RecoverScannerList(rig.table, 1), kScanConnectionLost);
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(rig.table[1].type.load(), kRecordUsbService);
    EXPECT_EQ(rig.table[1].openCount.load(), 2);
    // Recovery gives up before it marks the record, unlike a failed recovery of a still-image
    // scanner, where the mark stays set.
    EXPECT_FALSE(rig.table[1].recovering.load());
}

TEST(ScannerListRecovery, ScannerBackUnderItsNameIsReopenedAsOftenAsItWasOpen) {
    ListTestRoot root;
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB"), StiDevice("usb:1-2", kHwConfigUsb, "USB")};
    int opens = 0;
    // Plays a successful open by raising the count as a real one would. The rebuilt record starts
    // at 0, so three calls bring it back to 3.
    rig.context.openScanner = [&](int index) {
        EXPECT_EQ(index, 1);
        ++opens;
        rig.table[1].openFlag = true;
        ++rig.table[1].openCount;
        return 0;
    };
    rig.context.releaseDevice = [](int, ScannerRecord& r) { r.deviceHandle = 0; };
    rig.Attach();
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 2);
    const int apiHandle = ScannerHandleTable().ConvertToApiScannerHandle(1);
    // Set by hand as if three callers had the scanner open when the connection was lost.
    rig.table[1].openCount = 3;
    rig.table[1].deviceHandle = 5;

    // The extra device shows whether the new list was adopted: the total goes from 2 to 3.
    rig.sti.devices->push_back(StiDevice("usb:1-3", kHwConfigUsb, "USB"));
    EXPECT_EQ(rig.list->RecoverScannerList(rig.table, 1), kScanOk);
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(rig.table[1].openCount.load(), 3);
    EXPECT_EQ(rig.list->Totals().sti, 3u);
    // The key text is the same after the rebuild, so the handle that callers hold stays good.
    EXPECT_EQ(ScannerHandleTable().ConvertToApiScannerHandle(1), apiHandle);
}

TEST(ScannerListRecovery, ScannerBackUnderAnotherNameKeepsTheOldList) {
    ListTestRoot root;
    ListRig rig;
    *rig.sti.devices = {StiDevice("usb:1-1", kHwConfigUsb, "USB"), StiDevice("usb:1-2", kHwConfigUsb, "USB")};
    int opens = 0;
    // Counts the call and returns 0; the test expects that it is not called.
    rig.context.openScanner = [&](int) { return ++opens, 0; };
    rig.Attach();
    ASSERT_EQ(rig.list->RebuildScannerList(rig.table), 2);
    const int apiHandle2 = ScannerHandleTable().ConvertToApiScannerHandle(2);
    rig.table[1].openCount = 2;

    const struct {
        const char* what;
        std::vector<devices::StillImageDevice> devices;
        bool readable;
    } cases[] = {
        {"other name", {StiDevice("usb:1-9", kHwConfigUsb, "USB"), StiDevice("usb:1-2", kHwConfigUsb, "USB")}, true},
        {"gone", {}, true},
        {"list unreadable", {StiDevice("usb:1-1", kHwConfigUsb, "USB")}, false},
    };
    // The rows run on the same table without a reset. Each failed recovery has to leave the old
    // list whole, or the next row would start from a changed one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *rig.sti.devices = c.devices;
        *rig.sti.readable = c.readable;
        // In the last row the device is present under its old name, but the list cannot be read,
        // so it does not count as found.
        EXPECT_EQ(rig.list->RecoverScannerList(rig.table, 1), kScanConnectionLost);
        // The mark stays set and the open count is kept, so what the callers had open is not
        // forgotten while the scanner is away.
        EXPECT_TRUE(rig.table[1].recovering.load());
        EXPECT_EQ(rig.table[1].openCount.load(), 2);
        EXPECT_EQ(Text(rig.table[1].name), "usb:1-1");
        EXPECT_EQ(Text(rig.table[2].name), "usb:1-2");
        EXPECT_EQ(rig.list->Totals().sti, 2u);
        EXPECT_EQ(ScannerHandleTable().ConvertToApiScannerHandle(2), apiHandle2);
        EXPECT_EQ(opens, 0);
    }
}

// Two processes that list the same scanners in another order get other local
// numbers but the same API handles.
TEST(ScannerListHandles, TwoProcessesShareApiHandles) {
    ListTestRoot root;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Runs a rebuild in a forked process and sends both handles back through the pipe. The parent
    // returns at once with the process id; the child never returns from here.
    auto child = [&](std::vector<std::string> order) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::close(fds[0]);
        // The child makes its own storage object instead of using the inherited one, so equal
        // handles have to come from the stored reservations and not from copied memory.
        CReservationStorage storage;
        g_pReservationStorage = &storage;
        StiDevices sti;
        for (const std::string& n : order)
            sti.devices->push_back(StiDevice(n, kHwConfigUsb, "USB"));
        CScannerList list({}, std::make_unique<FakeDiscovery>(), sti.Lister());
        CScannerTable table;
        int code = list.RebuildScannerList(table) == 2 ? 0 : 1;
        int handles[2] = {};  // handle of "usb:A", of "usb:B"
        // Sorted by name and not by local number, so slot 0 holds the handle of usb:A in either
        // order.
        for (int i = 1; i <= 2; ++i)
            handles[Text(table[i].name) == "usb:A" ? 0 : 1] = ScannerHandleTable().ConvertToApiScannerHandle(i);
        if (::write(fds[1], handles, sizeof handles) != sizeof handles)
            code = 2;
        // The process then leaves through _exit, which runs no destructors, so the child does not
        // tear down the temporary root that the parent still uses.
        g_pReservationStorage = nullptr;
        ::_exit(code);
    };
    const pid_t first = child({"usb:A", "usb:B"});
    int a[2] = {};
    // Waits for the first child's handles before the second one starts, so the second finds both
    // names already stored and has to reuse their numbers.
    ASSERT_EQ(::read(fds[0], a, sizeof a), static_cast<ssize_t>(sizeof a));
    const pid_t second = child({"usb:B", "usb:A"});
    int b[2] = {};
    ASSERT_EQ(::read(fds[0], b, sizeof b), static_cast<ssize_t>(sizeof b));
    ::close(fds[0]);
    ::close(fds[1]);
    // Exit code 1 means the child did not list two scanners, 2 that it could not write the
    // handles.
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_GE(a[0], 100);
    EXPECT_GE(a[1], 100);
    EXPECT_NE(a[0], a[1]);
    // usb:A is number 1 in the first process and number 2 in the second, yet both report the same
    // API handle.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    // And this process finds the same names under the same handles.
    EXPECT_EQ(root.Storage().FindOrAddScannerName("usb:A"), a[0]);
}

}  // namespace
}  // namespace qln::lowlevel::testing
