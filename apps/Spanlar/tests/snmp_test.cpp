// CSnmp against an snmpd of the test's own on loopback.
#include "spanlar/Snmp.h"

#include "detection_test_support.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <memory>

namespace qln::spanlar {
namespace {

using namespace qln::spanlar::testing;
using Clock = std::chrono::steady_clock;

std::string Oid(const char* tail) { return std::string(kAgentBase) + tail; }

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class SnmpAgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_agent = new TestSnmpAgent(); }
    static void TearDownTestSuite() {
        delete s_agent;
        s_agent = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_agent->running()) << "snmpd did not start"; }
    static TestSnmpAgent* s_agent;
};
TestSnmpAgent* SnmpAgentTest::s_agent = nullptr;

struct AnswerCase {
    const char* oidTail;
    int result;
    SnmpValue value;
};

TEST_F(SnmpAgentTest, AnswersOfTheTable) {
    const std::vector<AnswerCase> cases = {
        {".1.1.11.0", CSnmp::kDelivered, Bytes("MFG:RICOH;MDL:Aficio MP W2400;")},
        {".9.1", CSnmp::kDelivered, int32_t{42}},
        {".9.2", CSnmp::kDelivered, SnmpTimeTicks{123456}},
        {".9.3", CSnmp::kUnsupportedType, std::monostate{}},   // Counter32
        {".9.4", CSnmp::kUnsupportedType, std::monostate{}},   // IpAddress
        {".9.6", CSnmp::kUnsupportedType, std::monostate{}},   // the handler answers garbage
        {".9.7", CSnmp::kUnsupportedType, std::monostate{}},   // ... or a type snmpd does not know
        {".9.99", CSnmp::kUnsupportedType, std::monostate{}},  // noSuchName
    };
    CSnmp snmp;
    snmp.SetHost("127.0.0.1");
    snmp.SetPort(s_agent->port());
    for (const auto& c : cases) {
        SnmpValue value = int32_t{-1};
        EXPECT_EQ(snmp.Get(Oid(c.oidTail), "public", value), c.result) << c.oidTail;
        EXPECT_EQ(value, c.value) << c.oidTail;
    }
}

TEST_F(SnmpAgentTest, CommunityThatCannotBeCarried) {
    CSnmp snmp;
    snmp.SetHost("127.0.0.1");
    snmp.SetPort(s_agent->port());
    SnmpValue value = int32_t{1};
    EXPECT_EQ(snmp.Get(Oid(".9.1"), "", value), CSnmp::kNoCommunity);
    EXPECT_EQ(value, SnmpValue{});
    EXPECT_EQ(snmp.Get(Oid(".9.1"), std::string(256, 'c'), value), CSnmp::kNoCommunity);
    EXPECT_EQ(snmp.Get("not.an.oid", "public", value), CSnmp::kUnsupportedType);
    CSnmp noHost;
    EXPECT_EQ(noHost.Get(Oid(".9.1"), "public", value), CSnmp::kUnknownHost);
}

TEST_F(SnmpAgentTest, HugeOctetStringIsCopiedWhole) {
    CSnmp snmp;
    snmp.SetHost("localhost");  // through the resolver
    snmp.SetPort(s_agent->port());
    SnmpValue value;
    ASSERT_EQ(snmp.Get(Oid(".9.5"), "public", value), CSnmp::kDelivered);
    std::string expected;
    for (int i = 0; i < 120; ++i) expected += "ABCDEFGHIJ";
    EXPECT_EQ(value, SnmpValue(Bytes(expected)));
}

TEST_F(SnmpAgentTest, WrongCommunityIsNoAnswer) {
    CSnmp snmp;
    snmp.SetHost("127.0.0.1");
    snmp.SetPort(s_agent->port());
    SnmpValue value;
    const auto start = Clock::now();
    EXPECT_EQ(snmp.Get(Oid(".9.1"), "private", value), CSnmp::kNoAnswer);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 2500);
    EXPECT_LE(ms, 4000);
    EXPECT_EQ(value, SnmpValue{});
}

// The system's client reads the same values.
TEST_F(SnmpAgentTest, SystemSnmpgetAgrees) {
    struct Case {
        const char* tail;
        const char* expected;
    };
    const Case cases[] = {
        {".1.1.11.0", "STRING: \"MFG:RICOH;MDL:Aficio MP W2400;\""},
        {".9.1", "INTEGER: 42"},
        {".9.2", "Timeticks: (123456)"},
    };
    for (const auto& c : cases) {
        const std::string command = "SNMP_PERSISTENT_DIR='" + s_agent->folder().string() +
                                    "' snmpget -v1 -c public -On -M '" + s_agent->folder().string() +
                                    "' -m '' 127.0.0.1:" + std::to_string(s_agent->port()) + " ." + Oid(c.tail) +
                                    " 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        ASSERT_TRUE(pipe);
        std::string output;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
}

TEST(SnmpTest, UnresolvableHostIsAtOnce) {
    CSnmp snmp;
    snmp.SetHost("no-such-host.invalid");
    SnmpValue value;
    const auto start = Clock::now();
    EXPECT_EQ(snmp.Get("1.3.6.1.2.1.1.1.0", "public", value), CSnmp::kUnknownHost);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(SnmpTest, SilentPortIsNoAnswerAfterThreeSeconds) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    CSnmp snmp;
    snmp.SetHost("127.0.0.1");
    snmp.SetPort(ntohs(a.sin_port));
    SnmpValue value;
    const auto start = Clock::now();
    EXPECT_EQ(snmp.Get("1.3.6.1.2.1.1.1.0", "public", value), CSnmp::kNoAnswer);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    close(s);
    EXPECT_GE(ms, 2500);
    EXPECT_LE(ms, 4000);
}

TEST(SnmpTest, UseCounterCountsObjects) {
    const int before = CSnmp::UseCount();
    {
        CSnmp a;
        std::thread t([] { CSnmp b; });
        t.join();
        EXPECT_EQ(CSnmp::UseCount(), before + 1);
    }
    EXPECT_EQ(CSnmp::UseCount(), before);
}

TEST(SnmpTest, NumericObjectIdentifiers) {
    std::vector<unsigned long> sub;
    EXPECT_TRUE(ParseNumericOid("1.3.6.1", sub));
    EXPECT_EQ(sub, (std::vector<unsigned long>{1, 3, 6, 1}));
    EXPECT_TRUE(ParseNumericOid(".1.3.4294967295", sub));
    for (const char* bad : {"", ".", "1", "1..3", "1.3.", "1.a", "1.3.4294967296", "iso.3"})
        EXPECT_FALSE(ParseNumericOid(bad, sub)) << bad;
}

// An answer of several variables: the unsupported one marks the result and
// leaves the supported value before it.
TEST(SnmpTest, ConversionKeepsValueBeforeUnsupportedVariable) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    oid name[] = {1, 3, 6, 1, 2};
    const long number = 7;
    const u_long counter = 9;
    snmp_pdu_add_variable(pdu, name, 5, ASN_INTEGER, &number, sizeof number);
    snmp_pdu_add_variable(pdu, name, 5, ASN_COUNTER, &counter, sizeof counter);
    SnmpValue value;
    EXPECT_EQ(ConvertSnmpVariables(pdu->variables, value), CSnmp::kUnsupportedType);
    EXPECT_EQ(value, SnmpValue(int32_t{7}));
    const char text[] = "abc";
    snmp_pdu_add_variable(pdu, name, 5, ASN_OCTET_STR, text, 3);
    EXPECT_EQ(ConvertSnmpVariables(pdu->variables, value), CSnmp::kUnsupportedType);
    EXPECT_EQ(value, SnmpValue(Bytes("abc")));
    snmp_free_pdu(pdu);
}

}  // namespace
}  // namespace qln::spanlar
