// The network settings model over the stand-in scanner library (a recording
// window and the scripted prompt), SCSI over TCP against a scripted peer on a
// socket pair, the UDP confirmation against a peer on loopback, the
// [RemoteScanners] update, and the one-touch reservation worker.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedScanner.h"
#include "ethernet/network_helpers.h"
#include "network_settings_test_support.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/CoreLog.h"
#include "spanlar/Discovery.h"
#include "spanlar/NetworkSettings.h"
#include "spanlar/OneTouch.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/TrayWindowPort.h"
#include "spanlar_test_support.h"

namespace network_settings_test {

using namespace qln::spanlar;
using qlntest::Answer;
using qlntest::Bytes;
namespace op = qln::op;
namespace lowlevel = qln::lowlevel;

// Collects the texts LogNetworkError reports.
class NetworkLog {
public:
    // The observer captures this, so the object has to stay where it was built until the
    // destructor takes the observer away. The lock lets a text be reported from one thread while
    // another reads the lines.
    NetworkLog() {
        SetNetworkErrorObserver([this](const std::string& t) {
            std::lock_guard lock(m);
            lines.push_back(t);
        });
    }
    // Unhooks the lambda before the vector and mutex it writes to are destroyed; a report arriving
    // later would otherwise touch a dead object.
    ~NetworkLog() { SetNetworkErrorObserver(nullptr); }
    // Returns a copy made under the lock, so a test can keep the result while further texts are
    // added.
    std::vector<std::string> Lines() {
        std::lock_guard lock(m);
        return lines;
    }

private:
    std::mutex m;
    std::vector<std::string> lines;
};

class NetworkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        ASSERT_EQ(device.Open(), 0);
        device.Close();
        // These properties are written after the open and close, so each test starts from these
        // values. Tests that need a password or other features overwrite them before they build a
        // model.
        device.SetNumericProperty(naDataTransferSupport, 16);
        device.SetNumericProperty(naAdvancedScannerFeatures, 2);
        device.SetNumericProperty(naConnectionType, kConnectionNetwork);
        // The rejection count belongs to the device class, not to one device or model, so it would
        // carry over from an earlier test. The tests that count to three rely on starting from
        // zero here.
        CScannerDevice::ResetPasswordRejections();
        hooks.computerAddress = [this](uint32_t* a, uint32_t* m) {
            *a = pcAddress;
            *m = pcMask;
            return pcKnown;
        };
        hooks.hostAddressAnswer = [this](std::array<char, kHostAddressAnswerSize>& answer) {
            answer = hostAnswer;
            return true;
        };
        // Stands in for one search on the network: counts the call and feeds every scripted answer
        // into the list as if discoverySender had sent it. With discovery left empty it finds
        // nothing and returns false, so a change that has to find the scanner again fails by
        // default.
        hooks.search = [this](DiscoveryList& list) {
            ++searches;
            for (const auto& answer : discovery)
                list.TakeAnswer(answer, discoverySender, "this-pc", "127.0.0.1", "255.0.0.0");
            return list.Count() > 0;
        };
        // With no pause between searches, a test that goes through all ten of them does not wait.
        hooks.searchDelayMs = 0;
        hooks.confirmationWaitMs = 50;
        hooks.settingsFile = root.path("Settings.ini").string();
        // The array starts zero-filled, so this leaves one text and an empty second one. Tests
        // that need the computer's address in the answer replace the whole array.
        std::snprintf(hostAnswer.data(), hostAnswer.size(), "127.0.0.2");
    }
    void TearDown() override { InstallFakeScanner(nullptr); }

    // Builds a model the way the settings window does: construct, then set the device. Setting the
    // device may already send commands, as the cloud option test shows, so tests that examine a
    // trace clear the commands afterwards. The model points at the fixture's window and device and
    // must not outlive them.
    std::unique_ptr<CScannerSettingsModel> MakeModel() {
        auto model = std::make_unique<CScannerSettingsModel>(&window, hooks);
        model->SetScannerDevice(&device);
        return model;
    }

    spanlar_test::InstalledRoot root;
    op::ScriptedPrompt prompt;
    // Declared after prompt so that it is destroyed first; the installed prompt is gone before the
    // object it refers to.
    op::ScopedOperatorPrompt installed{prompt};
    NetworkScanner scanner;
    CScannerDevice device{100};
    RecordingWindow window;
    NetworkCommitHooks hooks;
    uint32_t pcAddress = Ip("127.0.0.1");
    uint32_t pcMask = kLoop8;
    bool pcKnown = true;
    std::array<char, kHostAddressAnswerSize> hostAnswer{};
    std::vector<std::string> discovery;
    std::string discoverySender = "127.0.0.3";
    int searches = 0;
};

TEST_F(NetworkSettingsTest, OkWithoutAnyChangeClosesWithFiveAndSendsNothing) {
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    // Reading the settings sends commands of its own. Clearing them here makes the checks below
    // see just what Ok does.
    scanner.commands.clear();
    std::string message;
    EXPECT_EQ(model->Ok(true, &message), kModalNothingChanged);
    EXPECT_TRUE(scanner.Of("send").empty());
    EXPECT_TRUE(scanner.Of("reserve").empty());
}

TEST_F(NetworkSettingsTest, AFailedFirstReadFailsTheWholeRead) {
    // The keys of lastRead hold the data type in the upper half and the qualifier in the lower 16
    // bits, here page 6 of the settings.
    scanner.lastRead[kSetting << 16 | 6] = Answer{0, Bytes(15, 0)};  // short: -115
    auto model = MakeModel();
    EXPECT_FALSE(model->ReadSettings());
}

// An underscore brings up the info button but does not block the name. The typed "my_scanner - 2"
// loses the spaces round its hyphen first and reaches the scanner as "my_scanner-2".
TEST_F(NetworkSettingsTest, AHostNameWithAnUnderscoreIsWrittenAndClosesAsAHostNameChange) {
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    EXPECT_TRUE(HostNameNeedsInfo("my_scanner"));
    model->Edited().hostName = CollapseSpacedHyphens("my_scanner - 2");
    scanner.commands.clear();
    std::string message;
    EXPECT_EQ(model->Ok(true, &message), kModalHostNameChanged) << message;
    const auto sends = scanner.Sends(kSetting, 2);
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(sends[0].data.size(), 16u + 64u);
    // The name starts after 16 leading bytes. Building the string from a pointer stops at the
    // first zero byte, so this also checks that the 64-byte field is ended behind the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sends[0].data.data() + 16)), "my_scanner-2");
    // Host name alone: no commit, the unit released.
    EXPECT_TRUE(scanner.Sends(kSetting, 0).empty());
    EXPECT_EQ(scanner.Trace().back(), "release");
}

// The reservation comes before any write, so a refusal leaves the scanner's pages untouched. Ok
// returns 0 with the reason in the message instead of one of the closing results.
TEST_F(NetworkSettingsTest, AReservationRefusedSaysTheScannerIsInUse) {
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().hostName = "other";
    scanner.reserveResult = 7;
    std::string message;
    EXPECT_EQ(model->Ok(true, &message), 0);
    EXPECT_EQ(message, kTextScannerInUse);
    EXPECT_TRUE(scanner.Of("send").empty());
}

struct HostNameCase {
    std::string typed;
    std::string shown;
    bool info;
};
class HostNameRuleTest : public ::testing::TestWithParam<HostNameCase> {};
// The info check runs on the collapsed text, not on what was typed. "Model - Floor 2" becomes
// "Model-Floor 2", and the space still left in it is enough to show the button.
TEST_P(HostNameRuleTest, SpacedHyphensCollapseAndOtherCharactersShowTheInfoButton) {
    const std::string shown = CollapseSpacedHyphens(GetParam().typed);
    EXPECT_EQ(shown, GetParam().shown);
    EXPECT_EQ(HostNameNeedsInfo(shown), GetParam().info);
}
// In "a - - b" the first match takes the space between the two hyphens with it. The second hyphen
// then has no space before it and stays as it is, which gives "a-- b". An empty name needs no
// info.
INSTANTIATE_TEST_SUITE_P(Names, HostNameRuleTest,
                         ::testing::Values(HostNameCase{"Scanner-01", "Scanner-01", false},
                                           HostNameCase{"Model - Floor 2", "Model-Floor 2", true},
                                           HostNameCase{"a - - b", "a-- b", true},
                                           HostNameCase{"my_scanner", "my_scanner", true},
                                           HostNameCase{"", "", false}));

struct PortCase {
    uint16_t scanning;
    uint16_t detection;
    uint16_t settled;
};
class DetectionPortTest : public ::testing::TestWithParam<PortCase> {};
// The scanner occupies the scanning port and the one after it. A detection port on either of them
// is moved to the port just below; any other choice is kept.
TEST_P(DetectionPortTest, TheDetectionPortLeavesTheScanningPortAndTheNextOne) {
    EXPECT_EQ(SettledDetectionPort(GetParam().scanning, GetParam().detection), GetParam().settled);
}
// With scanning port 58170, both 58170 and 58171 settle at 58169. With 4000, the neighbours 3999
// and 4002 are outside the pair 4000 and 4001 and stay.
INSTANTIATE_TEST_SUITE_P(Ports, DetectionPortTest,
                         ::testing::Values(PortCase{58170, 58170, 58169}, PortCase{58170, 58171, 58169},
                                           PortCase{58170, 58169, 58169}, PortCase{4000, 4002, 4002},
                                           PortCase{4000, 3999, 3999}));

TEST(DetectionPortLabel, NamesTheSecondPortTheScannerTakes) {
    EXPECT_EQ(DetectionPortLabel(58170), "( + 58171 )");
}

// The subnet question, step by step over the computer's and the scanner's subnets.
struct SubnetCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold no
    // spaces or punctuation, as GoogleTest requires.
    const char* name;
    const char* pc;
    uint32_t pcMask;
    const char* oldAddress;
    uint32_t oldMask;
    // Whether the scanner had its address automatically before the change. If so, the computer's
    // mask is used for the old subnet instead of oldMask.
    bool oldAutomatic;
    const char* newAddress;
    uint32_t newMask;
    bool newAutomatic;
    bool gatewayChanged;
    bool asked;
};
// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SubnetQuestionTest : public NetworkSettingsTest, public ::testing::WithParamInterface<SubnetCase> {};

TEST_P(SubnetQuestionTest, AskedExactlyWhenTheChangeMayCutTheComputerOff) {
    const SubnetCase& c = GetParam();
    // Set after SetUp, which works because the hook reads the members at the time of the call.
    pcAddress = Ip(c.pc);
    pcMask = c.pcMask;
    scanner.SetPages(Ip(c.oldAddress), c.oldMask, Ip("10.0.0.254"), 0, 58170, 58169, c.oldAutomatic, true, "s");
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    NetworkValues& e = model->Edited();
    e.address = Ip(c.newAddress);
    e.mask = c.newMask;
    e.automaticAddress = c.newAutomatic;
    if (c.gatewayChanged)
        e.gateway = Ip("10.0.0.253");
    // Pushed for every case, also for those that should not ask. A question that appears by
    // mistake then gets a No and shows up in the count below.
    prompt.Push(op::Answer::No);
    scanner.commands.clear();
    std::string message;
    // Both kinds of case end with 1 and the same message: after a question because of the No,
    // without one because the empty discovery list gives the search nothing to find. What tells
    // them apart is the number of questions and whether the commit was sent.
    EXPECT_EQ(model->Apply(&message), 1);
    EXPECT_EQ(message, kTextUpdateFailed);
    const auto asked = prompt.Asked();
    // Has to be an ASSERT, because the next lines index the first question.
    ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(asked[0].text, kTextSubnetQuestion);
        EXPECT_EQ(asked[0].buttons, op::Buttons::YesNo);
        EXPECT_EQ(asked[0].defaultAnswer, op::Answer::No);
        // No: the pages written before stay, nothing commits, the unit is released.
        EXPECT_FALSE(scanner.Sends(kSetting, 1).empty());
        EXPECT_FALSE(scanner.Sends(kSetting, 4).empty());
        EXPECT_TRUE(scanner.Sends(kSetting, 0).empty());
        EXPECT_EQ(scanner.Trace().back(), "release");
    } else {
        // Without a question the change goes through to page 0, the commit, exactly once.
        EXPECT_EQ(scanner.Sends(kSetting, 0).size(), 1u);
    }
}

constexpr uint32_t k24 = 0xFFFFFF00u;
INSTANTIATE_TEST_SUITE_P(
    Subnets, SubnetQuestionTest,
    ::testing::Values(
        SubnetCase{"SameSubnetStays", "10.0.0.5", k24, "10.0.0.1", k24, false, "10.0.0.9", k24, false, false, false},
        SubnetCase{"LeavesTheComputersSubnet", "10.0.0.5", k24, "10.0.0.1", k24, false, "10.0.1.9", k24, false, false,
                   true},
        SubnetCase{"NarrowerMaskLeaves", "10.0.0.5", k24, "10.0.0.1", k24, false, "10.0.0.200", 0xFFFFFF80u, false,
                   false, true},
        SubnetCase{"AutomaticInTheComputersSubnet", "10.0.0.5", k24, "10.0.0.1", k24, false, "10.0.0.1", k24, true,
                   false, false},
        SubnetCase{"OutsideAndUnchangedSubnetWithANewGateway", "192.168.1.5", k24, "10.0.0.1", k24, false,
                   "10.0.0.2", k24, false, true, true},
        SubnetCase{"OutsideAndUnchangedSubnet", "192.168.1.5", k24, "10.0.0.1", k24, false, "10.0.0.2", k24, false,
                   false, false},
        SubnetCase{"OutsideAndAnotherSubnet", "192.168.1.5", k24, "10.0.0.1", k24, false, "10.0.5.2", k24, false,
                   false, true},
        SubnetCase{"OutsideAndTheAutomaticFlagChanges", "192.168.1.5", k24, "10.0.0.1", k24, false, "10.0.0.1", k24,
                   true, false, true},
        SubnetCase{"OldAutomaticUsesTheComputersMask", "10.0.0.5", k24, "10.0.0.77", 0xFFFF0000u, true, "10.0.0.77",
                   k24, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// When the computer's address cannot be had there is nothing to compare, so the change is not held
// up: no question, and the commit is still sent once. The result of Apply is not examined, as the
// empty discovery list decides it.
TEST_F(NetworkSettingsTest, AnUnreadableComputerAddressAsksNothing) {
    pcKnown = false;
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().address = Ip("192.168.7.7");
    std::string message;
    model->Apply(&message);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(scanner.Sends(kSetting, 0).size(), 1u);
}

// Where the library cannot tell the computer's address, the host-address
// answer's second text and the adapter holding it stand in.
TEST_F(NetworkSettingsTest, TheComputersAddressFromTheHostAddressAnswerAndItsAdapter) {
    namespace net = qln::lowlevel::net;
    net::NetworkHelperOptions o;
    o.adapters = [] {
        return std::vector<net::AdapterItem>{{"192.168.3.9", "255.255.0.0", "other", net::kAdapterTypeEthernet, true},
                                             {"10.0.0.5", "255.255.255.0", "near", net::kAdapterTypeEthernet, true}};
    };
    net::ScopedNetworkHelpers helpers(o);
    // Without this hook the model has to work out the computer's address itself, from the
    // host-address answer and the adapters above.
    hooks.computerAddress = nullptr;
    std::array<char, kHostAddressAnswerSize> answer{};
    // The 18 bytes are two texts of eight characters, each with its ending zero. The literal is
    // split because "\010" would be read as one octal character instead of a zero followed by
    // "10".
    std::memcpy(answer.data(), "10.0.0.1\0" "10.0.0.5", 18);
    // The hook hands out this copy, so changing the local answer at the end of the test does not
    // affect the model.
    hostAnswer = answer;
    uint32_t pc = 0, mask = 0;
    ASSERT_TRUE(ComputerAddressOf(device, answer, &pc, &mask));
    EXPECT_EQ(pc, Ip("10.0.0.5"));
    EXPECT_EQ(mask, 0xFFFFFF00u);
    // A scanner leaving the computer's subnet is asked about.
    scanner.SetPages(Ip("10.0.0.1"), 0xFFFFFF00u, 0, 0, 58170, 58169, false, true, "s");
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().address = Ip("10.0.9.1");
    prompt.Push(op::Answer::No);
    std::string message;
    EXPECT_EQ(model->Apply(&message), 1);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextSubnetQuestion);
    // No adapter holds the address: nothing can be said.
    std::memcpy(answer.data(), "10.0.0.1\0" "10.0.0.6", 18);
    // A text that names an address is not enough; the mask comes from the adapter, and no adapter
    // in the list has 10.0.0.6.
    EXPECT_FALSE(ComputerAddressOf(device, answer, &pc, &mask));
}

// The host-address answer is fetched after the reservation but before the address page is written.
// A failure at that point leaves the scanner's address alone and still gives the reservation back.
TEST_F(NetworkSettingsTest, AHostAddressAnswerThatCannotBeHadFailsBeforeAnyAddressIsWritten) {
    hooks.hostAddressAnswer = [](std::array<char, kHostAddressAnswerSize>&) { return false; };
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().address = Ip("127.0.0.3");
    std::string message;
    EXPECT_EQ(model->Apply(&message), 1);
    EXPECT_TRUE(scanner.Sends(kSetting, 1).empty());
    EXPECT_EQ(scanner.Trace().back(), "release");
}

// A scripted peer on a socket pair: reads what the client sends and answers
// each command with the pieces it was given.
class Peer {
public:
    // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
    // does not allow.
    Peer() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client = fds[0];
        server = fds[1];
    }
    // Joins before closing, so the thread does not work on a closed descriptor. The client end is
    // still open during the join, so a step that expects more bytes than the client sent would
    // keep this waiting: the expected lengths must match the conversation.
    ~Peer() {
        if (thread.joinable())
            thread.join();
        close(client);
        if (server >= 0)
            close(server);
    }
    // Answers in order, each a piece written after the client's next bytes
    // of `expect` length (0: at once).
    struct Step {
        // Zero sends the reply right behind the previous one, which is how a status is split into
        // pieces or data follows a status.
        std::size_t expect;
        Bytes reply;
    };
    // The steps are copied into the thread, so the caller's list may be a temporary. Call it once
    // per peer; assigning over a thread that has not been joined ends the program.
    void Run(std::vector<Step> steps, bool closeAtEnd = false) {
        thread = std::thread([this, steps, closeAtEnd] {
            for (const Step& s : steps) {
                Bytes in(s.expect);
                std::size_t got = 0;
                // A stream socket may hand over a command in parts, so the loop collects until the
                // step's full length is there. A closed or failing socket ends the script.
                while (got < s.expect) {
                    const ssize_t n = recv(server, in.data() + got, s.expect - got, 0);
                    if (n <= 0)
                        return;
                    got += static_cast<std::size_t>(n);
                }
                std::lock_guard lock(m);
                received.insert(received.end(), in.begin(), in.end());
                // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a
                // SIGPIPE that would end the test program.
                if (!s.reply.empty())
                    send(server, s.reply.data(), s.reply.size(), MSG_NOSIGNAL);
            }
            // The client first reads what was already sent and then gets an end of stream. Setting
            // server to -1 keeps the destructor from closing the same descriptor again.
            if (closeAtEnd) {
                close(server);
                server = -1;
            }
        });
    }
    // Waits for the script to finish, so the result is everything the peer took. Like the
    // destructor, it blocks if a step is still waiting for bytes.
    Bytes Received() {
        if (thread.joinable())
            thread.join();
        std::lock_guard lock(m);
        return received;
    }
    int client = -1;
    int server = -1;
    std::thread thread;
    std::mutex m;
    Bytes received;
};

// A 28-byte status with its marker text at the front and the two sense bytes at 22 and 23. 0x26
// and 0x02 are reported together as sense 0x2602; two zeros mean success. Another text makes a
// status the client must refuse.
Bytes Status(uint8_t asc = 0, uint8_t ascq = 0, const char* text = "SCSISENSE") {
    Bytes s(28, 0);
    std::memcpy(s.data(), text, std::min<std::size_t>(std::strlen(text), 28));
    s[22] = asc;
    s[23] = ascq;
    return s;
}
// The caller keeps from + n within b; the range is not checked.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

const lowlevel::ReservationKey kKey = {0x02, 0x51, 0x4C, 0x4E, 0x00, 0x07};

// The operation is byte 0, the data type byte 2, the length 17 shows in byte 8, and the six key
// bytes fill 10 to 15. Each command is therefore 16 bytes long, the length the peer scripts wait
// for.
TEST(QuickScsi, TheCommandBlockCarriesTypeQualifierLengthAndTheKey) {
    const auto c = quickscsi::CommandBlock(0x2A, 0x8B, 0, 17, kKey);
    const Bytes expected = {0x2A, 0, 0x8B, 0, 0, 0, 0, 0, 17, 0, 0x02, 0x51, 0x4C, 0x4E, 0x00, 0x07};
    EXPECT_EQ(Bytes(c.begin(), c.end()), expected);
}

TEST(QuickScsi, AReadTakesTheDataBetweenTwoGoodStatuses) {
    NetworkLog log;
    Peer peer;
    // The client sends one 16-byte command and then just reads: a status, the two data bytes, a
    // second status. The later steps expect 0 bytes because nothing more comes from the client.
    peer.Run({{16, Status()}, {0, {0xAB, 0xCD}}, {0, Status()}});
    uint8_t seed[2] = {};
    EXPECT_TRUE(quickscsi::quickScanSend(peer.client, 0, seed, 2, 0xF2, 0, kKey));
    EXPECT_EQ(seed[0], 0xAB);
    EXPECT_EQ(seed[1], 0xCD);
    const Bytes got = peer.Received();
    ASSERT_EQ(got.size(), 16u);
    // Direction 0 goes out as operation 0x28, the read.
    EXPECT_EQ(got[0], 0x28);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(QuickScsi, AStatusInThreePiecesIsOneStatus) {
    NetworkLog log;
    Peer peer;
    const Bytes s = Status();
    // Each status comes as 10, 10 and 8 bytes, together 28, so the client has to go on reading
    // until the whole length is there. Direction 1 is a write: the fourth step waits for the three
    // data bytes before it answers with the second status.
    peer.Run({{16, Slice(s, 0, 10)}, {0, Slice(s, 10, 10)}, {0, Slice(s, 20, 8)}, {3, Slice(s, 0, 10)},
              {0, Slice(s, 10, 10)}, {0, Slice(s, 20, 8)}});
    uint8_t data[3] = {1, 2, 3};
    EXPECT_TRUE(quickscsi::quickScanSend(peer.client, 1, data, 3, 0x8B, 0, kKey));
    EXPECT_TRUE(log.Lines().empty());
}

struct SenseCase {
    const char* name;
    std::vector<Peer::Step> steps;
    bool closeAtEnd;
    std::string logged;
    bool timesOut = false;  // on a manual clock, so the second passes at once
};
class QuickScsiFailureTest : public ::testing::TestWithParam<SenseCase> {};
TEST_P(QuickScsiFailureTest, EachFailureLogsItsTextAndFails) {
    // The clock is replaced just for the cases that wait for a timeout; the others run in real
    // time. It is declared first, so it outlives the peer and the log.
    std::optional<plat::ScopedManualClock> clock;
    if (GetParam().timesOut)
        clock.emplace();
    NetworkLog log;
    Peer peer;
    peer.Run(GetParam().steps, GetParam().closeAtEnd);
    uint8_t data[2] = {};
    EXPECT_FALSE(quickscsi::quickScanSend(peer.client, 0, data, 2, 0xF2, 0, kKey));
    // Joins the peer's thread; the bytes themselves do not matter here.
    peer.Received();
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    // Compares the first text logged, so further lines after it do not fail the test.
    EXPECT_EQ(lines.front(), GetParam().logged);
}
// The wrong password shows in the second status, after the data has already arrived. A status that
// stops after 20 bytes is logged with the full length it was waiting for, 28. A peer that closes
// makes recv return 0 and not -1, hence "error 0" with LastError 0 for the two data bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, QuickScsiFailureTest,
    ::testing::Values(
        SenseCase{"WrongPasswordSense", {{16, Status()}, {0, {1, 2}}, {0, Status(0x26, 0x02)}}, false,
                  "quickScanSend:Sense error. ('SCSISENSE'), Sense=0x2602\n"},
        SenseCase{"NothingAnswered", {{16, {}}}, false, "quickScanSend: Timeout in Recv(28)\n", true},
        SenseCase{"StopsAfterTwentyBytes", {{16, Slice(Status(), 0, 20)}}, false,
                  "quickScanSend: Timeout in Recv(28)\n", true},
        SenseCase{"NoSenseText", {{16, Status(0, 0, "NOTASENSE")}}, false, "quickScanSend: Error in sense 1\n"},
        SenseCase{"ClosedAfterTheFirstStatus", {{16, Status()}}, true, "quickScanSend: Recv(2) error 0 - LastError=0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The seventeen is hexadecimal, 0x17. The reply carries sense 0x2602, yet the release counts as
// done because its marker text is right.
TEST(QuickScsi, ReleaseSendsOperationSeventeenWithTheKey) {
    NetworkLog log;
    Peer peer;
    peer.Run({{16, Status(0x26, 0x02)}});
    EXPECT_TRUE(quickscsi::quickRelease(peer.client, kKey));  // only the text is examined
    const Bytes got = peer.Received();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0], 0x17);
    EXPECT_EQ(Slice(got, 10, 6), Bytes(kKey.begin(), kKey.end()));
}

// The UDP confirmation: this computer on 127.0.0.1, the scanner's new
// address 127.0.0.2, both at the scanning port.
class UdpPeer {
public:
    UdpPeer() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Ip("127.0.0.2"));
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t l = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
        // A receive gives up after two seconds, so the thread ends and can be joined even when
        // fewer datagrams come than replies were scripted.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() {
        if (thread.joinable())
            thread.join();
        close(fd);
    }
    // Answers each of the first datagrams with the given reply (empty: none).
    void Run(std::vector<Bytes> replies) {
        thread = std::thread([this, replies] {
            for (const Bytes& r : replies) {
                uint8_t in[64];
                sockaddr_in from{};
                socklen_t l = sizeof from;
                const ssize_t n = recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &l);
                if (n <= 0)
                    return;
                // Written without a lock, since Datagrams joins the thread before it reads the
                // list.
                datagrams.push_back(Bytes(in, in + n));
                if (!r.empty())
                    sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), l);
            }
        });
    }
    std::vector<Bytes> Datagrams() {
        if (thread.joinable())
            thread.join();
        return datagrams;
    }
    int fd = -1;
    uint16_t port = 0;
    std::thread thread;
    std::vector<Bytes> datagrams;
};

// A 16-byte reply with 10 in byte 6 and the status in bytes 10 to 13, low byte first, so status 1
// puts a 1 in byte 10. With status 0 it has the same bytes as the request.
Bytes Confirmation(uint32_t status) {
    Bytes r(16, 0);
    r[6] = 10;
    for (int i = 0; i < 4; ++i)
        r[10 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(status >> (8 * i));
    return r;
}

std::array<char, kHostAddressAnswerSize> Answer2(const char* scanner, const char* computer) {
    std::array<char, kHostAddressAnswerSize> a{};
    std::snprintf(a.data(), a.size(), "%s", scanner);
    if (computer)
        std::snprintf(a.data() + std::strlen(scanner) + 1, a.size() - std::strlen(scanner) - 1, "%s", computer);
    return a;
}

TEST(UdpConfirmation, AReplyWithStatusZeroConfirms) {
    UdpPeer peer;
    peer.Run({Confirmation(0)});
    // The first address is where the datagram goes, the second text of the answer is the local
    // address it is sent from.
    EXPECT_TRUE(ConfirmNewIPsettingsOnUDP(Answer2("127.0.0.2", "127.0.0.1"), Ip("127.0.0.2"), peer.port, 2000));
    const auto got = peer.Datagrams();
    ASSERT_EQ(got.size(), 1u);
    Bytes expected(16, 0);
    expected[6] = 10;
    EXPECT_EQ(got[0], expected);
}

// A reply that carries a failure is final. The second attempt is kept for the case where no usable
// reply comes at all.
TEST(UdpConfirmation, StatusOneFailsAtOnceWithoutASecondAttempt) {
    UdpPeer peer;
    peer.Run({Confirmation(1)});
    EXPECT_FALSE(ConfirmNewIPsettingsOnUDP(Answer2("127.0.0.2", "127.0.0.1"), Ip("127.0.0.2"), peer.port, 2000));
    EXPECT_EQ(peer.Datagrams().size(), 1u);
    // A second attempt would be queued by now.
    uint8_t more[64];
    // The peer's thread has finished after its single reply, so a further datagram would still be
    // on the socket. MSG_DONTWAIT makes an empty queue return at once.
    EXPECT_LT(recv(peer.fd, more, sizeof more, MSG_DONTWAIT), 0);
}

// Both attempts send a datagram and run out of time, and each logs its own line. The manual clock
// spares the test two waits of five seconds.
TEST(UdpConfirmation, NoReplyTwiceIsLoggedTwiceAndFails) {
    plat::ScopedManualClock clock;
    NetworkLog log;
    UdpPeer peer;
    peer.Run({{}, {}});
    EXPECT_FALSE(ConfirmNewIPsettingsOnUDP(Answer2("127.0.0.2", "127.0.0.1"), Ip("127.0.0.2"), peer.port, 5000));
    EXPECT_EQ(peer.Datagrams().size(), 2u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"No confirmation reply from scanner\n",
                                                     "No confirmation reply from scanner\n"}));
}

// The status sits in bytes 10 to 13, which a four-byte reply does not reach. It counts as no
// confirmation, so a second datagram follows.
TEST(UdpConfirmation, AFourByteReplyIsNoConfirmation) {
    plat::ScopedManualClock clock;
    NetworkLog log;
    UdpPeer peer;
    peer.Run({Bytes{0, 0, 0, 0}, {}});
    EXPECT_FALSE(ConfirmNewIPsettingsOnUDP(Answer2("127.0.0.2", "127.0.0.1"), Ip("127.0.0.2"), peer.port, 5000));
    EXPECT_EQ(peer.Datagrams().size(), 2u);
}

TEST(UdpConfirmation, AConfirmationFromAnotherSenderIsNotTaken) {
    plat::ScopedManualClock clock;
    NetworkLog log;
    UdpPeer peer;
    // The datagram reaches the scanner's address, the reply comes from elsewhere.
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    // This socket sends correct confirmations with status 0 from 127.0.0.4. Just the sender's
    // address differs from the expected one, so that alone must make them count for nothing.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(Ip("127.0.0.4"));
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Reads the peer's socket directly, so peer.Run must not be used in this test. It starts after
    // the last ASSERT: returning early past a running thread would end the program. The receive
    // timeout of the peer's socket ends it if no second datagram comes.
    std::thread spoof([&] {
        uint8_t in[64];
        sockaddr_in from{};
        socklen_t l = sizeof from;
        for (int i = 0; i < 2; ++i) {
            if (recvfrom(peer.fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &l) <= 0)
                return;
            const Bytes r = Confirmation(0);
            sendto(other, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), l);
        }
    });
    EXPECT_FALSE(ConfirmNewIPsettingsOnUDP(Answer2("127.0.0.2", "127.0.0.1"), Ip("127.0.0.2"), peer.port, 5000));
    // Joined before the descriptor is closed, as the thread sends through it.
    spoof.join();
    close(other);
}

TEST(TcpCommit, AnAddressNobodyListensAtFailsToConnect) {
    NetworkLog log;
    // A free port on loopback: the connection is refused at once.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(Ip("127.0.0.1"));
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t l = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &l);
    // The port was bound just to learn a free number. Once closed, nobody listens there and the
    // system refuses the connection, which gives the ECONNREFUSED in the text below.
    close(probe);
    EXPECT_FALSE(CommitNewIPsettingsOnTCP(Ip("127.0.0.1"), ntohs(a.sin_port), "", kKey));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "CommitNewIPsettingsOnTCP: Error " + std::to_string(ECONNREFUSED) + " in Socket connect.\n");
}

// The second text is the local address to bind, and an empty one is no address. The call fails at
// the bind, before anything is sent.
TEST(UdpConfirmation, AnAnswerWithoutItsSecondTextCannotBind) {
    NetworkLog log;
    EXPECT_FALSE(ConfirmNewIPsettingsOnUDP(Answer2("127.0.0.2", nullptr), Ip("127.0.0.2"), 58170, 50));
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind with position 0 tests whether the text starts with "Error ". The number after it is
    // left open.
    EXPECT_EQ(log.Lines()[0].rfind("Error ", 0), 0u);
    EXPECT_NE(log.Lines()[0].find("in UDP Socket bind."), std::string::npos);
}

TEST(UdpConfirmation, AnAnswerFilledToTheLastByteStaysInside) {
    std::array<char, kHostAddressAnswerSize> a;
    // No zero anywhere, so the split has to stop at the array's size and not at a terminator. The
    // first text then takes the whole array and the second is empty.
    a.fill('9');
    std::string scanner, computer;
    SplitHostAddressAnswer(a, &scanner, &computer);
    EXPECT_EQ(scanner.size(), kHostAddressAnswerSize);
    EXPECT_TRUE(computer.empty());
}

// The [RemoteScanners] entry.
struct TokenCase {
    std::string name, oldAddress, newAddress, expected;
};
class AddressTokenTest : public ::testing::TestWithParam<TokenCase> {};
TEST_P(AddressTokenTest, OnlyTheWholeAddressIsReplaced) {
    EXPECT_EQ(ReplaceAddressToken(GetParam().name, GetParam().oldAddress, GetParam().newAddress),
              GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Names, AddressTokenTest,
    ::testing::Values(TokenCase{"Model - 10.0.0.1 (10.0.0.12)", "10.0.0.1", "10.0.0.2", "Model - 10.0.0.2 (10.0.0.12)"},
                      TokenCase{"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2"},
                      TokenCase{"110.0.0.1", "10.0.0.1", "10.0.0.2", "110.0.0.1"},
                      TokenCase{"a 10.0.0.1.5", "10.0.0.1", "10.0.0.2", "a 10.0.0.1.5"},
                      TokenCase{"10.0.0.1/10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2/10.0.0.2"},
                      TokenCase{"Model", "10.0.0.1", "10.0.0.2", "Model"}));

TEST_F(NetworkSettingsTest, TheFirstRemoteEntryAtTheOldAddressFollowsTheNewOne) {
    lowlevel::CSettingsIni ini(hooks.settingsFile);
    // An entry at another address comes first, so the update has to search by address. It must
    // come out unchanged as entry 1; the entries are counted from 1.
    ASSERT_TRUE(ini.AddRemoteScanner("10.0.0.7", "58170", "other", "Model", "S0", "Model - 10.0.0.7"));
    ASSERT_TRUE(ini.AddRemoteScanner("10.0.0.1", "58170", "10.0.0.1", "Model", "S1", "Model - 10.0.0.1 (10.0.0.12)"));
    lowlevel::CSettingsIni again(hooks.settingsFile);
    ASSERT_TRUE(UpdateRemoteScannerAddress(again, "10.0.0.1", "10.0.0.2"));
    // A fresh object reads the file again, so the checks see what was stored and not what the
    // updating object remembers.
    lowlevel::CSettingsIni check(hooks.settingsFile);
    ASSERT_EQ(check.LoadRemoteScannerList(), 2);
    EXPECT_EQ(check.GetRemoteScannerIp(2), "10.0.0.2");
    // The host name follows because it was the old address itself.
    EXPECT_EQ(check.GetRemoteScannerHostName(2), "10.0.0.2");
    EXPECT_EQ(check.GetRemoteScannerName(2), "Model - 10.0.0.2 (10.0.0.12)");
    EXPECT_EQ(check.GetRemoteScannerIp(1), "10.0.0.7");
}

// An empty name holds no address to replace, and the update must not fill one in.
TEST_F(NetworkSettingsTest, AnEntryWithoutANameTakesTheAddressAndStaysWithoutOne) {
    lowlevel::CSettingsIni ini(hooks.settingsFile);
    ASSERT_TRUE(ini.AddRemoteScanner("10.0.0.1", "58170", "h", "Model", "S1", ""));
    lowlevel::CSettingsIni again(hooks.settingsFile);
    ASSERT_TRUE(UpdateRemoteScannerAddress(again, "10.0.0.1", "10.0.0.2"));
    lowlevel::CSettingsIni check(hooks.settingsFile);
    check.LoadRemoteScannerList();
    EXPECT_EQ(check.GetRemoteScannerIp(1), "10.0.0.2");
    EXPECT_EQ(check.GetRemoteScannerName(1), "");
}

// The whole apply of a fixed address over the stand-in library: the commit
// answered 0x2746, the scanner found again by serial and port, confirmed over UDP.
TEST_F(NetworkSettingsTest, AFixedAddressChangeCommitsFindsTheScannerAgainAndConfirms) {
    // The confirmation goes to the scanning port, so the pages and the discovery answer below both
    // use this peer's port. The peer already has the new address, 127.0.0.2.
    UdpPeer peer;
    peer.Run({Confirmation(0)});
    hooks.confirmationWaitMs = 5000;  // the wait ends with the reply
    // The commit, page 0, is answered with this sense instead of success, and the change must go
    // on to the search all the same.
    scanner.senseOf[kSetting << 16 | 0] = 0x2746;
    scanner.SetPages(Ip("127.0.0.5"), kLoop8, 0, 0, peer.port, 58169, false, true, "s");
    device.SetTextProperty(saSerialNumber, "SER1");
    hostAnswer = Answer2("127.0.0.5", "127.0.0.1");
    discovery = {"1;host;Model;" + std::to_string(peer.port) + ";eth;Model;SER1;"};
    // The scanner answers the search from its new address. The serial SER1 and the port in the
    // answer make it the same scanner.
    discoverySender = "127.0.0.2";
    lowlevel::CSettingsIni ini(hooks.settingsFile);
    ASSERT_TRUE(ini.AddRemoteScanner("127.0.0.5", "58170", "127.0.0.5", "Model", "SER1", "Model - 127.0.0.5"));
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().address = Ip("127.0.0.2");
    std::string message;
    EXPECT_EQ(model->Ok(true, &message), kModalOk) << message;
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(searches, 1);
    ASSERT_EQ(scanner.Sends(kSetting, 0).size(), 1u);
    // The last byte of the commit is 1 for an address change; ports alone are finished with 2.
    EXPECT_EQ(scanner.Sends(kSetting, 0)[0].data.back(), 1);
    EXPECT_EQ(peer.Datagrams().size(), 1u);
    lowlevel::CSettingsIni check(hooks.settingsFile);
    check.LoadRemoteScannerList();
    EXPECT_EQ(check.GetRemoteScannerIp(1), "127.0.0.2");
    EXPECT_EQ(check.GetRemoteScannerName(1), "Model - 127.0.0.2");
}

TEST_F(NetworkSettingsTest, AScannerNotFoundAgainInTenSearchesFails) {
    device.SetTextProperty(saSerialNumber, "SER1");
    // The search does find a scanner, but with another serial. It must not be taken for this one,
    // so all ten searches are used up before the change fails.
    discovery = {"1;host;Model;58170;eth;Model;OTHER;"};
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().address = Ip("127.0.0.9");
    std::string message;
    EXPECT_EQ(model->Apply(&message), 1);
    EXPECT_EQ(searches, 10);
    EXPECT_EQ(scanner.Trace().back(), "release");
}

TEST_F(NetworkSettingsTest, PortsAloneAreWrittenAndFinishedWithTheCommitTwo) {
    auto model = MakeModel();
    ASSERT_TRUE(model->ReadSettings());
    model->Edited().scanningPort = 4000;
    model->Edited().detectionPort = 3999;
    scanner.commands.clear();
    std::string message;
    EXPECT_EQ(model->Apply(&message), 0);
    // The exact order: reserve, the port page, the commit, release. 139 is the settings data type
    // 0x8B in decimal.
    EXPECT_EQ(scanner.Trace(), (std::vector<std::string>{"reserve", "send 139/3", "send 139/0", "release"}));
    EXPECT_EQ(scanner.Sends(kSetting, 0)[0].data.back(), 2);
}

// The password check at set-up.
TEST_F(NetworkSettingsTest, ACancelledPasswordEndsTheSetUp) {
    // Adds bit 1 to the fixture's 2; with that bit set the check asks the window for a password.
    device.SetNumericProperty(naAdvancedScannerFeatures, 3);
    window.passwordGiven = false;
    auto model = MakeModel();
    std::string message;
    EXPECT_EQ(model->CheckPassword(&message), kModalCancel);
    EXPECT_EQ(message, kTextPasswordProtected);
    EXPECT_TRUE(scanner.Of("send").empty());
}

// Each round uses a new model, as if the window were opened again, and still the count goes on,
// because it is kept outside the model. The first two rejections cancel; the third gives the
// result that ends the attempts.
TEST_F(NetworkSettingsTest, TheThirdWrongPasswordEndsWithThree) {
    device.SetNumericProperty(naAdvancedScannerFeatures, 3);
    // Every password sent is answered with sense 0x2602, the wrong-password answer.
    scanner.senseOf[0xF2 << 16 | 1] = 0x2602;
    window.password = std::string(100, 'p');
    std::vector<int> results;
    std::vector<std::string> messages;
    for (int i = 0; i < 3; ++i) {
        auto model = MakeModel();
        std::string message;
        results.push_back(model->CheckPassword(&message));
        messages.push_back(message);
    }
    EXPECT_EQ(results, (std::vector<int>{kModalCancel, kModalCancel, kModalTooManyPasswords}));
    EXPECT_EQ(messages[0], "Invalid password (1/3) - Access denied.");
    EXPECT_EQ(messages[2], "Invalid password (3/3) - Access denied.");
    // The block of a long password is that of its first 16 characters.
    password::Block expected;
    password::ComputeBlock(std::string(16, 'p'), 0x1234, expected);
    const auto sends = scanner.Sends(0xF2, 1);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].data, Bytes(expected.begin(), expected.end()));
}

// An accepted password is kept for the model's later commands and dropped on Cancel.
TEST_F(NetworkSettingsTest, TheStoredPasswordGoesWithTheModel) {
    device.SetNumericProperty(naAdvancedScannerFeatures, 3);
    window.password = "secret";
    auto model = MakeModel();
    std::string message;
    ASSERT_EQ(model->CheckPassword(&message), 0);
    EXPECT_TRUE(model->HasStoredPassword());
    model->Cancel();
    EXPECT_FALSE(model->HasStoredPassword());
}

// MakeModel is enough to cause the write: page 9 reads back 1, and setting the device sends it
// again with its last byte 0.
TEST_F(NetworkSettingsTest, TheCloudOptionIsSwitchedOffWhenTheDeviceIsSet) {
    device.SetNumericProperty(naAdvancedScannerFeatures, 64 | 2);
    scanner.lastRead[kSetting << 16 | 9] = Answer{0, {1}};
    auto model = MakeModel();
    EXPECT_FALSE(model->NameServerOffered());
    const auto sends = scanner.Sends(kSetting, 9);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].data.back(), 0);
}

TEST_F(NetworkSettingsTest, APasswordChangeTakenKeepsTheNewPassword) {
    window.newPassword = "fresh";
    // A taken change is reported through a sense as well, so a sense other than zero does not mean
    // failure here. 0x2610 keeps the new password; 0x2602, in the next test, leaves none stored.
    scanner.writeSense = 0x2610;  // the scanner's answer to a change it took
    auto model = MakeModel();
    EXPECT_TRUE(model->ChangePassword("Scanner: X - Settings"));
    EXPECT_FALSE(window.changeAskedWithPassword);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextPasswordChanged);
    EXPECT_TRUE(model->HasStoredPassword());
}

TEST_F(NetworkSettingsTest, APasswordChangeRefusedSaysSo) {
    window.newPassword = "fresh";
    scanner.writeSense = 0x2602;
    auto model = MakeModel();
    EXPECT_FALSE(model->ChangePassword("Scanner: X - Settings"));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextPasswordChangeFailed);
    EXPECT_FALSE(model->HasStoredPassword());
}

// The one-touch reservation.
class OneTouchTest : public NetworkSettingsTest {
protected:
    void SetUp() override {
        NetworkSettingsTest::SetUp();
        device.SetNumericProperty(naDataTransferSupport, 8 | 16);
        device.SetNumericProperty(naAdvancedScannerFeatures, 0);
        scanner.hardwareType = 1;
        SetVedEruruDevice(&device);
        scanner.commands.clear();
    }
    void TearDown() override {
        WaitForVedEruruReservations();
        SetVedEruruDevice(nullptr);
        NetworkSettingsTest::TearDown();
    }
    // Returns an empty record when nothing was sent, so the caller's check of the 80 bytes stops
    // the test cleanly. Call it after the worker has been waited for.
    Bytes Record() {
        const auto sends = scanner.Sends(0x88, 0);
        EXPECT_EQ(sends.size(), 1u);
        return sends.empty() ? Bytes{} : sends[0].data;
    }
};

// A reservation record has 1 in byte 0, the owner's text from byte 1, the key in 24 to 29 and the
// start time from byte 30. The time's 19 characters have the slash at 2 and the hyphen at 5. The
// wait cursor goes on once and off once.
TEST_F(OneTouchTest, AUsbScannerIsReservedAsUsbWithItsKeyBackToFront) {
    EXPECT_EQ(IsVedEruruReservationSupported(), kShowReservation);
    ASSERT_TRUE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    const Bytes r = Record();
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 1)), "USB");
    EXPECT_EQ(Slice(r, 24, 6), (Bytes{0x55, 0x53, 0x42, 0x20, 0x20, 0x20}));
    // "%d/%m-%Y %H:%M:%S"
    const std::string since(reinterpret_cast<const char*>(r.data() + 30), 19);
    EXPECT_EQ(since[2], '/');
    EXPECT_EQ(since[5], '-');
    EXPECT_EQ(window.cursor, (std::vector<bool>{true, false}));
    EXPECT_FALSE(HasVedEruruPassword());
}

TEST_F(OneTouchTest, TheStatusWindowsComparisonMatchesThisComputersKey) {
    // The record's bytes 24-29 read back as naVedEruruMac1 (four, low byte first) and naVedEruruMac2.
    const int mac1 = 0x20425355;
    const int mac2 = 0x2020;
    EXPECT_TRUE(OneTouchHeldByKey("USB", mac1, mac2, kUsbOneTouchKey));
    EXPECT_FALSE(OneTouchHeldByKey("", mac1, mac2, kUsbOneTouchKey));
    // The owner's text alone is not enough: one changed bit in the key means another computer
    // holds the scanner.
    EXPECT_FALSE(OneTouchHeldByKey("USB", mac1 ^ 1, mac2, kUsbOneTouchKey));
}

// The password is asked for before the worker starts, so a cancel leaves the scanner without even
// a reservation. The cursor must still be switched back.
TEST_F(OneTouchTest, ACancelledPasswordWritesNothing) {
    device.SetNumericProperty(naAdvancedScannerFeatures, 1);
    window.passwordGiven = false;
    EXPECT_FALSE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    EXPECT_TRUE(scanner.Of("send").empty());
    EXPECT_TRUE(scanner.Of("reserve").empty());
    EXPECT_EQ(window.cursor.back(), false);
}

TEST_F(OneTouchTest, AReleaseCarriesOnlyItsFirstByteAndTheBlock) {
    window.held = true;
    device.SetNumericProperty(naAdvancedScannerFeatures, 1);
    window.password = "pw";
    ASSERT_TRUE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    const Bytes r = Record();
    ASSERT_EQ(r.size(), 80u);
    // Byte 0 is 0 for a release, where a reservation has 1, and owner, key and time stay empty.
    // Just the password block in the last 16 bytes is filled.
    EXPECT_EQ(Slice(r, 0, 64), Bytes(64, 0));
    password::Block expected;
    password::ComputeBlock("pw", 0x1234, expected);
    EXPECT_EQ(Slice(r, 64, 16), Bytes(expected.begin(), expected.end()));
    EXPECT_FALSE(HasVedEruruPassword());
}

TEST_F(OneTouchTest, AFailedReservationAfterThreeRejectionsRunsTheStatusWindowsCommand) {
    scanner.senseOf[0x88 << 16] = 0x2602;
    for (int i = 0; i < 3; ++i) {
        // Runs the worker's function on the test's own thread, so the recorded commands can be
        // read after each round without waiting. The first two rejections only warn; the third
        // also runs the command.
        VedEruruReservationThread(window);
        EXPECT_EQ(window.commands.size(), i < 2 ? 0u : 1u) << i;
    }
    EXPECT_EQ(window.commands, (std::vector<int>{kCommandReservationPasswords}));
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, kTextReserveFailed);
}

// A failed send is not a password rejection: the user gets the release warning, and no command
// goes to the status window.
TEST_F(OneTouchTest, AFailedReleaseWarns) {
    window.held = true;
    scanner.sendResult = 5;
    VedEruruReservationThread(window);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextReleaseFailed);
    EXPECT_TRUE(window.commands.empty());
}

// An exception leaving a thread's function would end the program, so the worker has to catch it.
// It goes to the error log without a question to the user, and nothing is written to the scanner.
TEST_F(OneTouchTest, AnExceptionInTheWorkerIsLoggedAsMessageFourteen) {
    window.throwInWorker = true;
    ASSERT_TRUE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    const std::string log = spanlar_test::ReadAll(qln::lowlevel::GetErrorLogFilePath(0));
    EXPECT_NE(log.find("57-14"), std::string::npos) << log;
    EXPECT_NE(log.find(kTextReservationException), std::string::npos);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_TRUE(scanner.Sends(0x88, 0).empty());
}

TEST_F(OneTouchTest, ANetworkScannersOwnerIsTheHostNameCutToFifteen) {
    scanner.hardwareType = 4;
    char name[256] = {};
    // One byte less than the array, so the name stays ended by a zero even if it is cut.
    gethostname(name, sizeof name - 1);
    const std::string owner = OneTouchOwnerText(device);
    EXPECT_EQ(owner, std::string(name).substr(0, 15));
}

}  // namespace network_settings_test

namespace network_settings_test {

TEST(NetworkErrorLog, AReportedSocketProblemIsAnErrorLogBlockOfMessageTwentyThree) {
    spanlar_test::InstalledRoot root;
    op::ScriptedPrompt prompt;
    op::ScopedOperatorPrompt installed{prompt};
    std::vector<std::string> core;
    // The sink writes into the local vector, so the previous one is put back before the vector
    // goes out of scope.
    const CoreLogSink previous = SetCoreLogSink([&](const std::string& line) { core.push_back(line); });
    // The text is formatted like printf; its final line break does not appear in the core log
    // line.
    LogNetworkError("quickRelease: Error %d in send 1.\n", 32);
    SetCoreLogSink(previous);
    const std::string log = spanlar_test::ReadAll(qln::lowlevel::GetErrorLogFilePath(0));
    EXPECT_NE(log.find("57-23"), std::string::npos) << log;
    // The block shows the support sentence; the detail is in the application's log.
    EXPECT_EQ(core, (std::vector<std::string>{"quickRelease: Error 32 in send 1."}));
    EXPECT_TRUE(prompt.Asked().empty());
}

}  // namespace network_settings_test
