// One value read from a network device by SNMP (SNMPv1 GET), used to ask a
// network printer for its IEEE 1284 identification.
//
// The net-snmp client library is initialised once for the process by the use
// counter of CSnmp (first object in, last object out), without reading MIB
// files or configuration files: every identifier is numeric. Each Get opens a
// session of its own, so objects may be used from several threads.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct variable_list;  // net-snmp's netsnmp_variable_list

namespace qln::spanlar {

struct SnmpTimeTicks {
    uint32_t ticks = 0;  // hundredths of a second
    bool operator==(const SnmpTimeTicks&) const = default;
};

// Empty, an INTEGER, an OCTET STRING or TimeTicks.
using SnmpValue = std::variant<std::monostate, int32_t, std::vector<uint8_t>, SnmpTimeTicks>;

class CSnmp {
public:
    enum TypeSnmpErrorCodes { SnmpStartupFailed = 1 };

    // Results of Get.
    static constexpr int kDelivered = 0;
    static constexpr int kUnsupportedType = 1;  // also: the agent answered with an error status
    static constexpr int kNoSession = 2;
    static constexpr int kUnknownHost = 4;
    static constexpr int kNoCommunity = 5;
    static constexpr int kNoAnswer = 6;

    static constexpr uint16_t kDefaultPort = 161;
    static constexpr long kTimeoutMicroseconds = 1000000;  // per try
    static constexpr int kRetries = 2;                     // about 3000 ms in all

    // Throws SnmpStartupFailed when the library cannot be initialised.
    CSnmp();
    ~CSnmp();
    CSnmp(const CSnmp&) = delete;
    CSnmp& operator=(const CSnmp&) = delete;

    // A dotted IPv4 address or a host name; returns 0.
    int SetHost(const std::string& host);
    // The agent's UDP port (161 unless a test runs its own agent).
    void SetPort(uint16_t port) { m_port = port; }

    // One GET of a numeric object identifier ("1.3.6.1..." with or without
    // a leading dot). `value` is cleared first and holds the value of the
    // last supported variable of the answer.
    int Get(const std::string& objectId, const std::string& community, SnmpValue& value);

    // Number of live objects (the use counter).
    static int UseCount();

private:
    std::string m_host;
    uint16_t m_port = kDefaultPort;
};

// The answer's variables in order: INTEGER, OCTET STRING and TimeTicks are
// converted (the last one wins), any other type sets the unsupported mark and
// leaves the value delivered before it. Returns CSnmp::kDelivered or
// CSnmp::kUnsupportedType. Octet strings are copied whole.
int ConvertSnmpVariables(const variable_list* variables, SnmpValue& value);

// "1.3.6.1.2" into its sub-identifiers; false for anything that is not a
// numeric identifier of 2 to 128 parts each below 2^32.
bool ParseNumericOid(const std::string& text, std::vector<unsigned long>& out);

}  // namespace qln::spanlar
