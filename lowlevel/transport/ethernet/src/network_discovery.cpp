#include "ethernet/network_discovery.h"

namespace qln::lowlevel {

void CNetworkDiscovery::EnumerateAdapters(std::vector<NetworkAdapter>& adapters) {
    std::vector<net::AdapterItem> items;
    if (m_helpers)
        m_helpers->EnumerateAdapters(items);
    else
        net::EnumerateAdapters(items);
    adapters.clear();
    for (const net::AdapterItem& item : items) {
        NetworkAdapter a;
        a.address = item.address;
        a.mask = item.mask;
        a.description = item.description;
        a.type = static_cast<int>(item.type);
        a.hasAddress = item.hasAddress;
        adapters.push_back(std::move(a));
    }
}

int CNetworkDiscovery::GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask,
                                          int port, std::vector<DiscoveredScanner>& list) {
    if (port < 1 || port > 65535)
        return -1;
    // The duplicate check looks at what the caller already holds.
    std::vector<net::DiscoveredScanner> found;
    found.reserve(list.size());
    for (const DiscoveredScanner& d : list)
        found.push_back({d.hostName, d.address, d.name, d.port, d.adapterAddress, d.adapterMask});
    const size_t before = found.size();
    const auto p = static_cast<uint16_t>(port);
    const int count = m_helpers ? m_helpers->GetAdapterScanners(adapterAddress, adapterMask, p, found)
                                : net::GetAdapterScanners(adapterAddress, adapterMask, p, found);
    for (size_t i = before; i < found.size(); ++i) {
        const net::DiscoveredScanner& d = found[i];
        list.push_back({d.hostName, d.address, d.name, d.port, d.adapterAddress, d.adapterMask});
    }
    return count;
}

bool CNetworkDiscovery::PingScanner(const std::string& address, uint32_t timeoutMs) {
    return net::PingScanner(address.c_str(), timeoutMs);
}

}  // namespace qln::lowlevel
