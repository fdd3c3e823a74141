// Fuzz target: the shared reservation block as any process of the user can
// leave it (a crash half-way through a write, a program of another version, a
// hostile one). The block starts as a sound one; the input patches it, then
// the storage opens it and goes through what the library does with it:
// reservations, scanner names, the key, scan speeds and the diagnostic table.
//
// Input: records of a 16-bit little-endian offset, a length byte and that many
// bytes. Offsets below 7644 address the block's head (sizes, lock holder,
// reservations, names); higher ones the scan speeds. The accounting records
// are left alone (they are the accounting's, see lowlevel/accounting).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/reservation_storage.h"
#include "fuzz_scratch.h"
#include "platform/clock.h"
#include "platform/named_objects.h"

namespace {

constexpr std::size_t kHeadEnd = offsetof(ReservationBlock, accounting);
constexpr std::size_t kSpeeds = offsetof(ReservationBlock, unitScanSpeed);

struct Rig {
    Rig() {
        plat::testing::FuzzScratch::Root();  // named objects inside the scratch root
        raw = plat::SharedMemory::CreateOrOpen(kStorageMappingName, kStorageTotalSize);
        if (!raw)
            std::abort();
    }
    plat::ScopedManualClock clock{5000000};
    std::unique_ptr<plat::SharedMemory> raw;
    std::uint8_t* bytes() { return static_cast<std::uint8_t*>(raw->data()); }
    std::uint32_t U32(std::size_t offset) {
        std::uint32_t v;
        std::memcpy(&v, bytes() + offset, 4);
        return v;
    }
    void SetU32(std::size_t offset, std::uint32_t v) { std::memcpy(bytes() + offset, &v, 4); }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// A sound block, as a library that made it and then ended leaves it.
void MakeSound(Rig& rig) {
    std::memset(rig.bytes(), 0, kStorageBaseSize);
    rig.SetU32(0, kStorageTotalSize);
    rig.SetU32(4, kStorageBaseSize);
    rig.SetU32(offsetof(ReservationBlock, accountingTruncationDate), kAccountingNeverTruncated);
    rig.SetU32(offsetof(ReservationBlock, accountingRetention), kAccountingDefaultRetention);
}

void Patch(Rig& rig, const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i + 3 <= size) {
        const std::size_t at = data[i] | (data[i + 1] << 8);
        std::size_t n = std::min<std::size_t>(data[i + 2], size - i - 3);
        const std::uint8_t* from = data + i + 3;
        i += 3 + n;
        std::size_t offset = at;
        std::size_t end = kHeadEnd;
        if (at >= kHeadEnd) {
            offset = kSpeeds + (at - kHeadEnd) % (kStorageBaseSize - kSpeeds);
            end = kStorageBaseSize;
        }
        n = std::min(n, end - offset);
        std::memcpy(rig.bytes() + offset, from, n);
    }
}

// Every text of the table is inside its buffer and zero terminated.
void CheckDump(CReservationStorage& s) {
    for (std::uint16_t size : {std::uint16_t{1}, std::uint16_t{40}, std::uint16_t{4096}, std::uint16_t{65535}}) {
        std::string buffer(static_cast<std::size_t>(size) + 16, '\x7f');
        if (!s.DumpTable(buffer.data(), size))
            continue;
        const std::size_t n = ::strnlen(buffer.data(), size);
        if (n >= size)
            std::abort();  // not terminated inside the buffer
        for (std::size_t k = size; k < buffer.size(); ++k)
            if (buffer[k] != '\x7f')
                std::abort();  // written past the buffer
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& rig = TheRig();
    MakeSound(rig);
    Patch(rig, data, size);
    const std::uint32_t total = rig.U32(0), base = rig.U32(4);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());

    {
        CReservationStorage s;
        const bool sound = total == 0 || (total == kStorageTotalSize && base == kStorageBaseSize);
        if (s.IsPresent() != sound)
            std::abort();  // a block of another layout is refused, a sound or new one taken
        if (!s.IsPresent())
            return 0;

        CheckDump(s);
        (void)s.IsLibReservedByOther();
        (void)s.GetLibOwner();
        (void)s.IsLibReservationReal();

        // Every handle a caller can name, and a few it cannot.
        for (int handle : {0, 99, 100, 101, 150, 197, 198, 199, -1, 100000}) {
            (void)s.IsUnitReservedByOther(handle, pid, false);
            (void)s.GetUnitOwner(handle);
            (void)s.IsUnitReservationReal(handle);
            (void)s.GetUnitScanSpeed(handle);
            (void)s.CanReleaseUnit(handle, pid, true);
            std::uint8_t* record = s.GetAccountingRecord(handle);
            if (record != nullptr && (handle < kFirstApiHandle || handle > kLastApiHandle))
                std::abort();
        }

        // Names as the scanner list adds them: a name found or added comes back
        // with a handle whose entry holds exactly that name.
        const std::string names[] = {"Fuzz scanner", std::string(63, 'N'), "A"};
        for (const std::string& name : names) {
            const int handle = s.FindOrAddScannerName(name.c_str());
            if (handle == 0)
                continue;
            if (handle < kFirstApiHandle || handle > kLastApiHandle)
                std::abort();
            const char* entry = reinterpret_cast<const char*>(rig.bytes() + offsetof(ReservationBlock, names)) +
                                (handle - kFirstApiHandle) * kStorageNameLength;
            if (::strnlen(entry, kStorageNameLength) != name.size() ||
                std::memcmp(entry, name.data(), name.size()) != 0) {
                // A found entry may be one whose 64th byte is not zero: only its
                // first 63 characters count.
                if (!(name.size() == kStorageNameLength - 1 &&
                      std::memcmp(entry, name.data(), name.size()) == 0))
                    std::abort();
            }
            if (s.FindOrAddScannerName(name.c_str()) != handle)
                std::abort();  // the same name keeps its handle
        }
        (void)s.SetScannerName(150, "Renamed");

        bool already = false;
        const std::uint32_t owner = s.ReserveUnit(120, true, &already);
        if (owner == 0)
            std::abort();
        if (!already && s.GetUnitOwner(120) != pid)
            std::abort();
        (void)s.ReleaseUnitIfOwned(120, pid, false);
        (void)s.ReserveLib(pid);
        s.ReleaseLibByProcess(pid);
        s.SetUnitScanSpeed(0, -1);
        (void)s.ReadReservationKey();
        CheckDump(s);

        // Nobody is left inside the lock.
        if (rig.U32(offsetof(ReservationBlock, lockHolder)) != 0)
            std::abort();
    }
    return 0;
}
