#include "spanlar/Snmp.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_transport.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qln::spanlar {

namespace {

std::mutex g_useMutex;
int g_useCount = 0;
bool g_initialised = false;

// The parts of the library's start-up that a numeric SNMPv1 client needs:
// the transports and the session defaults. init_snmp would also read MIB
// files and configuration files, which this client has no use for.
bool InitialiseLibrary() {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);
    netsnmp_tdomain_init();
    // Without the UDP transport no session can be opened.
    const oid* domain = nullptr;
    size_t domainLength = 0;
    return netsnmp_tdomain_support(netsnmpUDPDomain, netsnmpUDPDomain_len, &domain, &domainLength) != 0;
}

// The IPv4 address of a dotted text or, failing that, of the name.
bool ResolveIpv4(const std::string& host, std::string& address) {
    if (host.empty()) return false;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        address = host;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    char text[INET_ADDRSTRLEN] = {};
    bool ok = false;
    for (addrinfo* p = result; p && !ok; p = p->ai_next) {
        if (p->ai_family != AF_INET) continue;
        const auto* sa = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
        ok = inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text) != nullptr;
    }
    freeaddrinfo(result);
    if (ok) address = text;
    return ok;
}

}  // namespace

CSnmp::CSnmp() {
    std::lock_guard<std::mutex> lock(g_useMutex);
    if (g_useCount == 0 && !g_initialised) {
        if (!InitialiseLibrary()) throw SnmpStartupFailed;
        g_initialised = true;
    }
    ++g_useCount;
}

CSnmp::~CSnmp() {
    std::lock_guard<std::mutex> lock(g_useMutex);
    // The transports stay registered when the last object goes: net-snmp
    // allocates their prefix tables anew on every registration, so a second
    // start-up after a clean-up would grow the process each time.
    --g_useCount;
}

int CSnmp::UseCount() {
    std::lock_guard<std::mutex> lock(g_useMutex);
    return g_useCount;
}

int CSnmp::SetHost(const std::string& host) {
    m_host = host;
    return 0;
}

bool ParseNumericOid(const std::string& text, std::vector<unsigned long>& out) {
    out.clear();
    size_t i = (!text.empty() && text[0] == '.') ? 1 : 0;
    if (i >= text.size()) return false;
    while (i <= text.size()) {
        size_t end = text.find('.', i);
        if (end == std::string::npos) end = text.size();
        if (end == i || end - i > 10) return false;
        unsigned long long v = 0;
        for (size_t k = i; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            v = v * 10 + static_cast<unsigned>(text[k] - '0');
        }
        if (v > 0xFFFFFFFFull) return false;
        out.push_back(static_cast<unsigned long>(v));
        if (out.size() > MAX_OID_LEN) return false;
        i = end + 1;
    }
    return out.size() >= 2;
}

int ConvertSnmpVariables(const variable_list* variables, SnmpValue& value) {
    int result = CSnmp::kDelivered;
    for (const netsnmp_variable_list* v = variables; v; v = v->next_variable) {
        switch (v->type) {
        case ASN_INTEGER:
            if (v->val.integer && v->val_len >= sizeof(long)) value = static_cast<int32_t>(*v->val.integer);
            else result = CSnmp::kUnsupportedType;
            break;
        case ASN_OCTET_STR:
            if (v->val_len == 0) value = std::vector<uint8_t>{};
            else if (v->val.string) value = std::vector<uint8_t>(v->val.string, v->val.string + v->val_len);
            else result = CSnmp::kUnsupportedType;
            break;
        case ASN_TIMETICKS:
            if (v->val.integer && v->val_len >= sizeof(long))
                value = SnmpTimeTicks{static_cast<uint32_t>(static_cast<unsigned long>(*v->val.integer))};
            else result = CSnmp::kUnsupportedType;
            break;
        default:
            result = CSnmp::kUnsupportedType;
            break;
        }
    }
    return result;
}

int CSnmp::Get(const std::string& objectId, const std::string& community, SnmpValue& value) {
    value = std::monostate{};
    std::string address;
    if (!ResolveIpv4(m_host, address)) return kUnknownHost;
    // A v1 community travels as an octet string of the message; an empty or
    // oversized one cannot name a context.
    if (community.empty() || community.size() > 255) return kNoCommunity;
    std::vector<unsigned long> subIds;
    if (!ParseNumericOid(objectId, subIds)) return kUnsupportedType;

    netsnmp_session settings;
    snmp_sess_init(&settings);
    const std::string peer = "udp:" + address + ":" + std::to_string(m_port);
    std::string communityCopy = community;
    settings.version = SNMP_VERSION_1;
    settings.peername = const_cast<char*>(peer.c_str());
    settings.community = reinterpret_cast<u_char*>(communityCopy.data());
    settings.community_len = communityCopy.size();
    settings.timeout = kTimeoutMicroseconds;
    settings.retries = kRetries;
    void* session = snmp_sess_open(&settings);
    if (!session) return kNoSession;

    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
    if (!request) {
        snmp_sess_close(session);
        return kNoSession;
    }
    oid name[MAX_OID_LEN];
    for (size_t i = 0; i < subIds.size(); ++i) name[i] = static_cast<oid>(subIds[i]);
    snmp_add_null_var(request, name, subIds.size());

    netsnmp_pdu* response = nullptr;
    const int status = snmp_sess_synch_response(session, request, &response);  // frees the request
    int result = kNoAnswer;
    if (status == STAT_SUCCESS && response) {
        // noSuchName and the other error statuses carry no value.
        if (response->errstat != SNMP_ERR_NOERROR) result = kUnsupportedType;
        else result = ConvertSnmpVariables(response->variables, value);
    }
    if (response) snmp_free_pdu(response);
    snmp_sess_close(session);
    return result;
}

}  // namespace qln::spanlar
