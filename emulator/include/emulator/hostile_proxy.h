// A TCP proxy on loopback that sits between a network client and an emulated
// scanner and misbehaves on demand: it stops answering, trickles the
// scanner's bytes one at a time, inserts junk into the stream towards the
// client, or garbles every byte it passes on. Test infrastructure for the
// client's bounds and reply checks; it never talks to anything but the
// addresses it is given.
//
// Timing follows the platform clock (plat::CurrentClock()), so a test that
// installs a manual clock decides how fast a trickle runs. One thread accepts,
// one thread serves each connection; Stop (and the destructor) joins them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qlnemu {

enum class ProxyMode {
    Relay,    // pass every byte on
    Silent,   // the client's bytes still reach the scanner; nothing comes back
    Trickle,  // the scanner's bytes reach the client one at a time, trickleIntervalMs apart
    Garble,   // every byte towards the client is changed (length kept)
};

class CHostileProxy {
public:
    CHostileProxy(std::string upstreamAddress, std::uint16_t upstreamPort, std::string listenAddress = "127.0.0.1");
    ~CHostileProxy();
    CHostileProxy(const CHostileProxy&) = delete;
    CHostileProxy& operator=(const CHostileProxy&) = delete;

    // Binds an ephemeral port and starts accepting. 0 or an errno value.
    int Start();
    void Stop();
    std::uint16_t Port() const;

    // Takes effect at once for every connection.
    void SetMode(ProxyMode mode);
    void SetTrickleIntervalMs(std::uint32_t ms);
    // Sends `bytes` bytes of junk (0x5A) towards the client once the next
    // `afterScannerBytes` bytes of the scanner have been passed on; the
    // scanner's later bytes follow the junk (delayed, not lost).
    void InsertJunk(std::size_t bytes, std::size_t afterScannerBytes = 0);
    // Closes every connection on both sides.
    void CutConnections();

    // Bytes passed to clients so far (junk included).
    std::uint64_t BytesToClients() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qlnemu
