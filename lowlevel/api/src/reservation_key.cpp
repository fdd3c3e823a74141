// The Ethernet reservation key of this machine. It identifies the computer to
// network scanners (it is sent in clear with every command), so it is an
// identity, not a secret; nothing on our side grants anything for it.
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "api/library_startup.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "platform/clock.h"

namespace qln::lowlevel::api {
namespace {

std::mutex g_keyMutex;
uint8_t g_reservationKey[6] = {};
std::mutex g_sourceMutex;
AdapterAddressSource g_adapterSource;

// Ethernet-like interfaces with a 6-byte hardware address, in the order the
// system lists them; the loopback interface is no adapter.
bool SystemAdapterAddresses(std::vector<ReservationKey>& out) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (ll->sll_halen != 6)
            continue;
        ReservationKey k{};
        std::memcpy(k.data(), ll->sll_addr, 6);
        out.push_back(k);
    }
    ::freeifaddrs(list);
    return true;
}

bool FirstThreeNonZero(const ReservationKey& k) { return k[0] != 0 || k[1] != 0 || k[2] != 0; }

}  // namespace

void SetAdapterAddressSource(AdapterAddressSource source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_adapterSource = std::move(source);
}

const uint8_t* GetReservationKeyImpl() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    std::memset(g_reservationKey, 0, sizeof g_reservationKey);
    CReservationStorage* storage = g_pReservationStorage;
    if (storage) {
        const ::ReservationKey shared = storage->ReadReservationKey();
        bool zero = true;
        for (uint8_t b : shared)
            zero = zero && b == 0;
        if (!zero) {
            std::memcpy(g_reservationKey, shared.data(), 6);
            return g_reservationKey;
        }
    }
    auto store = [&](const ReservationKey& key, bool toSettings) {
        std::memcpy(g_reservationKey, key.data(), 6);
        if (storage)
            storage->WriteReservationKey(key);
        if (toSettings)
            WriteStoredReservationKey(key);
        return g_reservationKey;
    };

    ReservationKey stored{};
    const bool storedCounts = ReadStoredReservationKey(stored);
    std::vector<ReservationKey> adapters;
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock2(g_sourceMutex);
        listed = g_adapterSource ? g_adapterSource(adapters) : SystemAdapterAddresses(adapters);
    }
    if (listed && storedCounts) {
        for (const ReservationKey& a : adapters)
            if (a == stored)
                return store(stored, false);
    }
    ReservationKey key{};
    bool found = false;
    if (listed) {
        for (const ReservationKey& a : adapters) {
            if (FirstThreeNonZero(a)) {
                key = a;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        const uint32_t tick = plat::TickCount();
        key = {0, static_cast<uint8_t>(tick), static_cast<uint8_t>(tick >> 8), static_cast<uint8_t>(tick >> 16),
               static_cast<uint8_t>(tick >> 24), 0};
    }
    return store(key, true);
}

}  // namespace qln::lowlevel::api
