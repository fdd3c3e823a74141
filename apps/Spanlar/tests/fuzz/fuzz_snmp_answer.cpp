// Any bytes as the PDU of an SNMP answer: decoded by net-snmp's PDU decoder
// and handed to the conversion of the variable list. The bytes lie in a heap
// block of their exact size, so a read past them is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <variant>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "spanlar/Snmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qln::spanlar;
    std::unique_ptr<u_char[]> copy(new u_char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_1;
    size_t length = size;
    if (snmp_pdu_parse(pdu, copy.get(), &length) == 0) {
        SnmpValue value;
        const int result = ConvertSnmpVariables(pdu->variables, value);
        if (result != CSnmp::kDelivered && result != CSnmp::kUnsupportedType) std::abort();
        if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value); bytes && bytes->size() > size) std::abort();
    }
    snmp_free_pdu(pdu);
    return 0;
}
