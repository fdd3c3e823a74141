// The scanner list's view of discovery (INetworkDiscovery) over the network
// helpers of this folder: what the library plugs into CScannerList.
#pragma once
#include <memory>

#include "ethernet/network_helpers.h"
#include "scanner/scanner_list.h"

namespace qln::lowlevel {

class CNetworkDiscovery final : public INetworkDiscovery {
public:
    // Without helpers: the process's (net::NetworkHelpers(), as a scope in
    // force at each call sets them).
    CNetworkDiscovery() = default;
    explicit CNetworkDiscovery(std::shared_ptr<const net::CNetworkHelpers> helpers)
        : m_helpers(std::move(helpers)) {}

    void EnumerateAdapters(std::vector<NetworkAdapter>& adapters) override;
    int GetAdapterScanners(const std::string& adapterAddress, const std::string& adapterMask, int port,
                           std::vector<DiscoveredScanner>& list) override;
    bool PingScanner(const std::string& address, uint32_t timeoutMs) override;

private:
    std::shared_ptr<const net::CNetworkHelpers> m_helpers;
};

}  // namespace qln::lowlevel
