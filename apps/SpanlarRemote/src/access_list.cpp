// Peers the server serves: IPv4 subnets and hosts.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <sstream>

#include "remote/scan_server.h"

namespace qln::remote {

namespace {

bool ParseAddress(const std::string& text, uint32_t& out) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

std::string Dotted(uint32_t v) {
    in_addr a{};
    a.s_addr = htonl(v);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

uint32_t MaskOf(int prefix) { return prefix == 0 ? 0u : ~0u << (32 - prefix); }

int PrefixOf(uint32_t mask) {
    int n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

bool AccessList::Parse(const std::string& raw, Net& out) {
    const std::string entry = Trim(raw);
    const auto slash = entry.find('/');
    uint32_t address = 0;
    if (!ParseAddress(entry.substr(0, slash), address))
        return false;
    int prefix = 32;
    if (slash != std::string::npos) {
        const std::string p = entry.substr(slash + 1);
        if (p.empty() || p.size() > 2 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        prefix = std::stoi(p);
        if (prefix > 32)
            return false;
    }
    out.mask = MaskOf(prefix);
    out.address = address & out.mask;
    return true;
}

std::string AccessList::Format(const Net& n) {
    const int prefix = PrefixOf(n.mask);
    return prefix == 32 ? Dotted(n.address) : Dotted(n.address) + "/" + std::to_string(prefix);
}

bool AccessList::Add(const std::string& entry) {
    Net n{};
    if (!Parse(entry, n))
        return false;
    for (const Net& e : m_nets)
        if (e.address == n.address && e.mask == n.mask)
            return true;
    m_nets.push_back(n);
    return true;
}

bool AccessList::Remove(const std::string& entry) {
    Net n{};
    if (!Parse(entry, n))
        return false;
    const auto before = m_nets.size();
    std::erase_if(m_nets, [&](const Net& e) { return e.address == n.address && e.mask == n.mask; });
    return m_nets.size() != before;
}

bool AccessList::Allows(uint32_t address) const {
    return std::any_of(m_nets.begin(), m_nets.end(), [&](const Net& n) { return (address & n.mask) == n.address; });
}

bool AccessList::Allows(const std::string& dotted) const {
    uint32_t a = 0;
    return ParseAddress(dotted, a) && Allows(a);
}

std::vector<std::string> AccessList::Entries() const {
    std::vector<std::string> out;
    for (const Net& n : m_nets)
        out.push_back(Format(n));
    return out;
}

AccessList AccessList::FromText(const std::string& text) {
    AccessList list;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        list.Add(item);
    return list;
}

std::string AccessList::ToText() const {
    std::string out;
    for (const std::string& e : Entries())
        out += (out.empty() ? "" : ",") + e;
    return out;
}

AccessList AccessList::Default(const std::vector<Adapter>& adapters) {
    AccessList list;
    list.Add("127.0.0.0/8");
    for (const Adapter& a : adapters) {
        uint32_t address = 0, mask = 0;
        if (!ParseAddress(a.address, address) || !ParseAddress(a.mask, mask) || address == 0)
            continue;
        list.Add(Dotted(address & mask) + "/" + std::to_string(PrefixOf(mask)));
    }
    return list;
}

std::vector<AccessList::Adapter> AccessList::SystemAdapters() {
    std::vector<Adapter> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET)
            continue;
        char a[INET_ADDRSTRLEN] = {}, m[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, a, sizeof a);
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr, m, sizeof m);
        out.push_back({a, m});
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace qln::remote
