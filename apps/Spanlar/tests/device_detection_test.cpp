// The copier detection through its seams, the printer identification table,
// the port names and the deletion by pattern.
#include "spanlar/DeviceDetection.h"

#include "detection_test_support.h"

#include <cstdio>
#include <memory>

namespace qln::spanlar {
namespace {

using namespace qln::spanlar::testing;

// Checks the copier detection against made-up surroundings: a fake sysfs tree in a temporary
// folder, print queues held in memory and, for the network case, an SNMP agent on loopback. A
// detection test fills the tree, points the device sources at it with ScopedFakeSysfs, then hands
// a shared FakePrinters to the detection. It can change the queues between calls and read the
// examined count to see whether printers were consulted. The scope is declared after the folder,
// so it ends before the tree is deleted. Identifications, port names and driver answers are
// checked from tables without any queue.
class FakePrinters final : public IPrinterSource {
public:
    std::vector<std::pair<std::string, std::string>> queues;  // name, device URI
    std::vector<std::string> makeAndModels;
    int examined = 0;  // calls that look at printers (names, URIs)

    // Replaces the caller's list instead of adding to it. Having no queues is still a success, so
    // an empty list and true come back together.
    bool ListPrinterNames(std::vector<std::string>& names) override {
        ++examined;
        names.clear();
        for (const auto& q : queues) names.push_back(q.first);
        return true;
    }
    // The first queue of that name wins. An unknown name gives false and leaves uri as it was, but
    // still counts as examined.
    bool GetDeviceUri(const std::string& name, std::string& uri) override {
        ++examined;
        for (const auto& q : queues) {
            if (q.first == name) {
                uri = q.second;
                return true;
            }
        }
        return false;
    }
    // Leaves examined alone: a test that expects a count of 0 rules out the names and URIs, not
    // this question.
    bool ListMakeAndModels(std::vector<std::string>& out) override {
        out = makeAndModels;
        return true;
    }
};

TEST(CopierPrinterIdTest, CasesOfTheTable) {
    struct Case {
        const char* id;
        int row;
    };
    // With a repeated key the last value counts: SP W2470 followed by MP W2400 gives row 9, while
    // MP W2400 followed by Other gives -1. Both keys are needed, in either order; keys and values
    // are compared with their case and in full, so a trailing " PS" misses. The last field may
    // lack its semicolon.
    const Case cases[] = {
        {"MFG:RICOH;MDL:Aficio MP W2400;", 9},
        {"MFG:RICOH;MDL:Aficio MP W2400 PS;", -1},
        {"MDL:Aficio MP W2400;", -1},
        {"MFG:RICOH;MDL:Aficio SP W2470;MDL:Aficio MP W2400;", 9},
        {"MFG:RICOH;MDL:Aficio MP W2400;MDL:Other;", -1},
        {"mfg:RICOH;MDL:Aficio MP W2400;", -1},
        {"MFG:ricoh;MDL:Aficio MP W2400;", -1},
        {"CMD:PJL;MDL:A0 MODEL WG3;CLS:PRINTER;MFG:WIDECONTROLLER;", 8},
        {"MFG:NRG;MDL:MP W3600", 18},
        {"MFG:RICOH;MDL:Aficio MP W2400;MFG:SAVIN;", -1},
        {"", -1},
        {";;;", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindCopierPrinter(c.id), c.row) << c.id;
        EXPECT_EQ(IsCopierPrinterId(c.id), c.row >= 0) << c.id;
    }
    // The expected rows above are positions in this table, so a row inserted before them shifts 8,
    // 9 and 18; 18 is the last of 19.
    EXPECT_EQ(kCopierPrinters.size(), 19u);
    // Looks up each row by its own texts. Two equal rows would fail here, because the lookup can
    // return just one index for both.
    for (size_t i = 0; i < kCopierPrinters.size(); ++i) {
        const std::string id = std::string("MFG:") + kCopierPrinters[i].manufacturer + ";MDL:" +
                               kCopierPrinters[i].model + ";";
        EXPECT_EQ(FindCopierPrinter(id), static_cast<int>(i)) << id;
    }
}

TEST(PortNameTest, DeviceUris) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    // The product text comes before the manufacturer here, the reverse of their order in the usb
    // URI below.
    sysfs.AddDevice({"1-3", "05ca", "0403", "Aficio MP W2400", "RICOH", "K123"});
    sysfs.AddUsblp("1-3", 3, "MFG:RICOH;MDL:Aficio MP W2400;");
    ScopedFakeSysfs scope(folder.path());
    // A usb URI becomes USB3 when its decoded names fit the device; a missing serial is accepted,
    // a different one is not. A network URI gives its IPv4 address without user, port or path. A
    // host name or an octet such as 300 falls back to the scheme, and a text without a colon comes
    // back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"usb://RICOH/Aficio%20MP%20W2400?serial=K123", "USB3"},
        {"usb://RICOH/Aficio%20MP%20W2400", "USB3"},
        {"usb://RICOH/Aficio%20MP%20W2400?serial=OTHER", "usb"},
        {"usb://", "usb"},
        {"socket://192.168.1.20:9100", "192.168.1.20"},
        {"ipp://10.0.0.5/ipp/print", "10.0.0.5"},
        {"ipps://user@10.0.0.6:631/printers/x", "10.0.0.6"},
        {"lpd://10.0.0.7/queue", "10.0.0.7"},
        {"http://10.0.0.8:631/", "10.0.0.8"},
        {"socket://printer.example:9100", "socket"},
        {"socket://", "socket"},
        {"socket:", "socket"},
        {"ipp://300.1.1.1/", "ipp"},
        {"parallel:/dev/lp0", "parallel"},
        {"socket", "socket"},  // no colon at all
        {"usb", "usb"},
        {"", ""},
    };
    for (const auto& [uri, port] : cases) EXPECT_EQ(PortNameOfDeviceUri(uri), port) << uri;
}

TEST(DeviceIdOfPortTest, UsbPorts) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    sysfs.AddDevice({"1-3", "05ca", "0403", "P", "M"});
    sysfs.AddUsblp("1-3", 3, "MFG:RICOH;MDL:Aficio MP W2400;");
    sysfs.AddDevice({"1-4", "05ca", "0404", "P", "M"});
    sysfs.AddUsblp("1-4", 4, "CLS:PRINTER;");  // without the two keys
    ScopedFakeSysfs scope(folder.path());
    std::string id;
    EXPECT_EQ(GetDeviceIdOfPort("USB3", id), 0);
    EXPECT_EQ(id, "MFG:RICOH;MDL:Aficio MP W2400;");
    // Leading zeros do not matter: USB003 is the same port as USB3.
    EXPECT_EQ(GetDeviceIdOfPort("USB003", id), 0);
    // Reading succeeds for an identification without maker and model too; turning it down is left
    // to IsCopierPrinterId.
    EXPECT_EQ(GetDeviceIdOfPort("USB4", id), 0);
    EXPECT_FALSE(IsCopierPrinterId(id));
    // USB9 has no node in the tree, USB and USBx carry no number, and the dotted texts have three
    // and five parts instead of the four of an address. Each gives 1.
    for (const char* bad : {"USB9", "USB", "USBx", "LPT1:", "parallel", "", "1.2.3", "1.2.3.4.5"})
        EXPECT_EQ(GetDeviceIdOfPort(bad, id), 1) << bad;
}

TEST(DeviceIdOfPortTest, DriverAnswerLengthBytesDropped) {
    // Puts the head bytes in front of the text; the text's terminating zero is not added.
    const auto answer = [](std::initializer_list<uint8_t> head, const std::string& text) {
        std::vector<uint8_t> a(head);
        a.insert(a.end(), text.begin(), text.end());
        return a;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    const std::string id = "MFG:RICOH;MDL:Aficio MP W2400;";
    // The head is a length with the high byte first that counts its own two bytes: 0x000D is 13,
    // which leaves 11 characters, "MFG:RICOH;M". The full text has 30 characters, so its head says
    // 32. A length beyond the answer is limited to what is there, and an answer too short for a
    // head gives an empty text.
    const Case cases[] = {
        {answer({0x00, uint8_t(id.size() + 2)}, id), "MFG:RICOH;MDL:Aficio MP W2400;"},
        {answer({0x00, 0x0D}, id), "MFG:RICOH;M"},  // the length (with its two bytes) ends it
        {answer({0xFF, 0xFF}, id), "MFG:RICOH;MDL:Aficio MP W2400;"},  // ... or the answer does
        {answer({0x00, 0x00}, id), ""},
        {answer({0x00, 0x10}, std::string("MFG:X\0MDL:Y;zzzzz")), "MFG:X"},
        {{0x00}, ""},
        {{}, ""},
    };
    // For the empty answer data() may be null, so the size has to be looked at before the bytes.
    for (const auto& c : cases)
        EXPECT_EQ(Ieee1284IdFromAnswer(c.bytes.data(), c.bytes.size()), c.expected) << c.expected;
}

TEST(CopierSystemTest, ControllerDeviceWithoutLookingAtPrinters) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    sysfs.AddDevice({"1-1", "1234", "0001", "RATIO controller", "X"});
    ScopedFakeSysfs scope(folder.path());
    auto printers = std::make_shared<FakePrinters>();
    printers->queues = {{"wide", "usb://RICOH/Aficio%20MP%20W2400"}};
    // The product text in sysfs settles the answer before the queues are reached. Even listing no
    // queues would raise examined, so the 0 below proves the order.
    EXPECT_TRUE(IsCopierSystemPresent({printers}));
    EXPECT_EQ(printers->examined, 0);
}

TEST(CopierSystemTest, ControllerAsPrinterMakeAndModel) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    ScopedFakeSysfs scope(folder.path());
    auto printers = std::make_shared<FakePrinters>();
    // The match stands second, so an answer taken from the first entry alone would fail.
    printers->makeAndModels = {"Generic PostScript", "RATIOxyz"};
    EXPECT_TRUE(IsCopierSystemPresent({printers}));
    // The name must stand at the very start and in capitals; the leading blank is enough to miss.
    printers->makeAndModels = {"ratio lower case", " RATIO"};
    EXPECT_FALSE(IsCopierSystemPresent({printers}));
}

TEST(CopierSystemTest, UsbQueueWithCopierIdentification) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    sysfs.AddDevice({"1-3", "05ca", "0403", "Aficio MP W2400", "RICOH", "K123"});
    sysfs.AddUsblp("1-3", 3, "MFG:RICOH;MDL:Aficio MP W2400;");
    ScopedFakeSysfs scope(folder.path());
    auto printers = std::make_shared<FakePrinters>();
    // The parallel queue comes first and has no USB port, so the search must go on past it to the
    // second.
    printers->queues = {{"office", "parallel:/dev/lp0"}, {"wide", "usb://RICOH/Aficio%20MP%20W2400?serial=K123"}};
    EXPECT_TRUE(IsCopierSystemPresent({printers}));
    // The copier is still in the sysfs tree, yet without a queue that leads to it the answer is
    // no. The count checked below shows that the queues were looked at before that answer.
    printers->queues = {{"office", "parallel:/dev/lp0"}};
    EXPECT_FALSE(IsCopierSystemPresent({printers}));
    EXPECT_GT(printers->examined, 0);
}

TEST(CopierSystemTest, NetworkQueueAnsweredBySnmp) {
    TestSnmpAgent agent;
    ASSERT_TRUE(agent.running());
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    ScopedFakeSysfs scope(folder.path());
    auto printers = std::make_shared<FakePrinters>();
    // Port 9100 is only part of the queue's URI and nothing has to listen there; the SNMP question
    // goes to the agent's own port, passed in separately.
    printers->queues = {{"net", "socket://127.0.0.1:9100"}};
    EXPECT_TRUE(IsCopierSystemPresent({printers, "public", agent.port()}));
    std::string id;
    EXPECT_EQ(GetDeviceIdOfPort("127.0.0.1", id, "public", agent.port()), 0);
    EXPECT_EQ(id, "MFG:RICOH;MDL:Aficio MP W2400;");
}

TEST(CopierSystemTest, TooManyPrinterNames) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    sysfs.AddDevice({"1-3", "05ca", "0403", "Aficio MP W2400", "RICOH"});
    sysfs.AddUsblp("1-3", 3, "MFG:RICOH;MDL:Aficio MP W2400;");
    ScopedFakeSysfs scope(folder.path());
    auto printers = std::make_shared<FakePrinters>();
    // Ten names of 99 characters with their zero bytes fill the 1000 bytes exactly.
    for (int i = 0; i < 10; ++i)
        printers->queues.emplace_back(std::string(98, 'a') + char('0' + i), "usb://RICOH/Aficio%20MP%20W2400");
    std::vector<std::string> names;
    EXPECT_EQ(ListPrinters(names, {printers}), 0);
    EXPECT_EQ(names.size(), 10u);
    EXPECT_TRUE(IsCopierSystemPresent({printers}));
    // One more character and its zero byte make 1002 bytes. The listing then fails with 1 and an
    // empty list, not a shortened one, and the detection answers no although the copier is
    // attached and has queues.
    printers->queues.emplace_back("x", "usb://RICOH/Aficio%20MP%20W2400");
    EXPECT_EQ(ListPrinters(names, {printers}), 1);
    EXPECT_TRUE(names.empty());
    // The calls above have already raised the count, so it starts again for the one call that
    // matters.
    printers->examined = 0;
    EXPECT_FALSE(IsCopierSystemPresent({printers}));
    EXPECT_EQ(printers->examined, 1);  // the names only
}

TEST(CopierSystemTest, UnknownQueueIsSkipped) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    ScopedFakeSysfs scope(folder.path());
    auto printers = std::make_shared<FakePrinters>();
    std::string port;
    EXPECT_EQ(GetPrinterPortName("missing", port, {printers}), 1);
}

// The machine's own CUPS queues, whatever they are: an answer without error.
TEST(CopierSystemTest, CupsQueuesOfThisMachine) {
    auto cups = CreateCupsPrinterSource();
    std::vector<std::string> names;
    EXPECT_TRUE(cups->ListPrinterNames(names));
    CopierDetectionSources sources;
    sources.printers = cups;
    // The answer depends on the machine and is dropped; the call only has to come back.
    [[maybe_unused]] const bool present = IsCopierSystemPresent(sources);
    // A system without a USB bus in sysfs (a container) cannot list its devices.
    std::vector<std::string> descriptions;
    // With an error code is_directory reports a missing path as false and does not throw.
    std::error_code ec;
    const bool usbBus = fs::is_directory("/sys/bus/usb/devices", ec);
    EXPECT_EQ(ListPresentDeviceDescriptions(descriptions), usbBus ? 0 : 1);
}

// The host logs both answers at start: the machine's CUPS queues and a fake
// sysfs tree with a copier controller and a scanner whose driver is known.
TEST(CopierSystemTest, TesthostLogsDetectionAtStart) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    sysfs.AddDevice({"1-1", "1234", "0001", "RATIO controller", "X"});
    sysfs.AddDevice({"1-2", "2e5a", "0010", "Scanner", "Maker"});
    // The quotes keep the folder one argument for the shell. Standard error is joined in, so a
    // complaint from the host also breaks the exact comparison below.
    const std::string command = std::string(QLN_SPANLAR_CORE_TESTHOST) + " --detect-devices --sysfs '" +
                                folder.path().string() + "' 2>&1";
    // The deleter also runs when an assertion leaves the test early; pclose waits for the host to
    // end.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    EXPECT_EQ(output, "Copier system present: yes\nDetectUsbScanner: 2\n");
}

TEST(SystemFunctionsTest, WindowsVersions) {
    // The two answers are fixed: later than XP, and not XP itself.
    EXPECT_TRUE(IsWindowsXpOrLater());
    EXPECT_FALSE(IsWindowsXp());
}

TEST(SystemFunctionsTest, DeleteFilesByPattern) {
    TempFolder folder;
    const fs::path dir = folder.path() / "work";
    WriteFile(dir / "a.tmp", "a");
    WriteFile(dir / "b.tmp", "b");
    WriteFile(dir / "c.txt", "c");
    WriteFile(dir / ".hidden.tmp", "h");
    // A folder whose name fits the pattern must stay, with the fitting file inside it: the
    // deletion neither removes folders nor enters them.
    fs::create_directories(dir / "d.tmp");
    WriteFile(dir / "d.tmp" / "inner.tmp", "i");
    WriteFile(folder.path() / "target.txt", "t");
    fs::create_symlink(folder.path() / "target.txt", dir / "e.tmp");
    DeleteFilesMatching(dir, "*.tmp");
    EXPECT_FALSE(fs::exists(dir / "a.tmp"));
    EXPECT_FALSE(fs::exists(dir / "b.tmp"));
    EXPECT_TRUE(fs::exists(dir / "c.txt"));
    EXPECT_TRUE(fs::exists(dir / ".hidden.tmp"));
    EXPECT_TRUE(fs::is_directory(dir / "d.tmp"));
    EXPECT_TRUE(fs::exists(dir / "d.tmp" / "inner.tmp"));
    // symlink_status looks at the link itself. Plain exists follows it and would also say no if
    // the target had been deleted and the link left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "e.tmp")));
    EXPECT_TRUE(fs::exists(folder.path() / "target.txt"));
    DeleteFilesByPattern(folder.path() / "missing", "*");  // no folder: nothing happens
}

}  // namespace
}  // namespace qln::spanlar
