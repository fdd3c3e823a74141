#include "specialflash/sf_area.h"

#include <algorithm>
#include <cstdio>

#include "core/trace_stream.h"
#include "lowlevel/settings/locks.h"

namespace qln::lowlevel::sf {

namespace {
std::string Format(const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// Characters of a time stamp as a header slot stores it.
size_t StoredTextLength(const std::string& timeStamp) {
    return std::min(timeStamp.size(), static_cast<size_t>(kTimeStampSize - 1));
}
}  // namespace

CSpecialFlashAreas::CSpecialFlashAreas(CSpecialFlashTransfer& transfer, ISFSerializer& serializer, SFModel model)
    : m_transfer(transfer), m_serializer(serializer), m_model(std::move(model)) {
    m_cache.fill(UnknownTimeStamp());
}

void CSpecialFlashAreas::SetSpecialFlashTimeStamp(int area, const char* text) {
    const TimeStamp value = text ? ToTimeStamp(text) : UnknownTimeStamp();
    if (area == eAll) {
        m_cache.fill(value);
    } else if (area >= 0 && area < kCachedAreas) {
        m_cache[static_cast<size_t>(area)] = value;
    }
}

const TimeStamp& CSpecialFlashAreas::GetCachedSpecialFlashTimeStamp(int area) const {
    static const TimeStamp unknown = UnknownTimeStamp();
    return area >= 0 && area < kCachedAreas ? m_cache[static_cast<size_t>(area)] : unknown;
}

uint32_t CSpecialFlashAreas::MaxAreaSize(int area) const {
    if (m_newer || !m_model.expectedSize || area < 0 || area >= kCachedAreas)
        return kMaxAreaBytes;
    int largest = 0;
    for (int v = 0; v <= kNewestVersion; ++v)
        largest = std::max(largest, m_model.expectedSize(area, v));
    return static_cast<uint32_t>(std::min<int64_t>(largest, kMaxAreaBytes));
}

int CSpecialFlashAreas::DetermineNrSF(int& count) {
    count = 0;
    int64_t size = 0;
    int rc = m_transfer.ReadCurrentlyStoredSizeSpecialFlash(eHeaders, size);
    if (rc != 0) {
        Log("ReadCurrentlyStoredSizeSpecialFlash");
        return rc;
    }
    if (size <= 0) {
        Log("DetermineNrSF, *pNrSF: 0", true);
        return 0;
    }
    uint8_t first = 0;
    rc = m_transfer.ReadSpecialFlash(eHeaders, &first, 1);
    if (rc != 0) {
        Log("Error: ReadSpecialFlash bufNrSF failed", true);
        return rc;
    }
    if (GetHeaderIndex(first) == size) {
        count = first;
        return 0;
    }
    Log("Error: GetHeaderIndex((int)(*pNrSF))) != CurrentSize", true);
    Log("   GetHeaderIndex((int)(*pNrSF)): " + std::to_string(GetHeaderIndex(first)), true);
    Log("   CurrentSize: " + std::to_string(size), true);
    return kSFError;
}

int CSpecialFlashAreas::ReadHeaderTableOf(int count, std::vector<uint8_t>& table) {
    // The count byte bounds the table: at most 36 x 255 + 1 bytes.
    table.assign(static_cast<size_t>(GetHeaderIndex(count)), 0);
    int rc = m_transfer.ReadSpecialFlash(eHeaders, table.data(), static_cast<int>(table.size()));
    if (rc == 0 && !IsWellFormedHeaderTable(table)) {
        Log("Error: header table changed its slot count while it was read", true);
        rc = kSFError;
    }
    if (rc != 0)
        table.clear();
    return rc;
}

int CSpecialFlashAreas::ReadHeaderTable(std::vector<uint8_t>& table) {
    table.clear();
    int count = 0;
    const int rc = DetermineNrSF(count);
    if (rc != 0 || count == 0)
        return rc;
    return ReadHeaderTableOf(count, table);
}

int CSpecialFlashAreas::ReadSFHeader(int area, SFHeaderSlot& slot) {
    std::vector<uint8_t> table;
    int count = 0;
    int rc = DetermineNrSF(count);
    if (rc != 0) {
        TraceLine(1, " DetermineNrSF: failed");
        Log("Error: DetermineNrSF: failed", true);
    } else if (count == 0) {
        Log("NrSF: 0");
    } else {
        rc = ReadHeaderTableOf(count, table);
    }
    slot = ParseSFHeader(area, rc == 0 ? std::span<const uint8_t>(table) : std::span<const uint8_t>());
    if (rc != 0) {
        TraceLine(1, " Error: ReadSFHeader: failed");
        Log("Error: ReadSFHeader: failed", true);
    } else {
        Log(Format("Checksum %s read: %d", AreaName(area).c_str(), static_cast<int>(slot.checksum)));
    }
    Log(Format("Read SF Header: %s, timestamp: %s, size: %d", AreaName(area).c_str(), slot.Text().c_str(),
               static_cast<int>(slot.size)));
    return rc;
}

int CSpecialFlashAreas::WriteSFHeader(int area, const std::string& timeStamp, uint32_t size, int64_t checksum) {
    int count = 0;
    int rc = DetermineNrSF(count);
    if (rc != 0) {
        Log("Error: DetermineNrSF in WriteSFHeader: failed", true);
        return rc;
    }
    Log("WriteSFHeader");
    std::vector<uint8_t> table;
    // Without the slots already stored the rewrite would lose them.
    if (count > 0 && (rc = ReadHeaderTableOf(count, table)) != 0) {
        Log("Error: ReadSpecialFlash eHeaders in WriteSFHeader: failed", true);
        return rc;
    }
    if (checksum < 0)
        Log("No checksum added: DONT_WRITE_CHECKSUM");
    else if (StoredTextLength(timeStamp) > static_cast<size_t>(kMaxChecksumText))
        Log("No checksum added, since timestamp is too long");
    else
        Log(Format("Checksum %s written: %d", AreaName(area).c_str(), static_cast<int>(checksum)));
    const SlotUpdate update{area, timeStamp, size, checksum};
    const std::vector<uint8_t> updated = UpdateHeaderTable(table, std::span<const SlotUpdate>(&update, 1));
    rc = m_transfer.WriteSpecialFlashWithRetry(eHeaders, updated.data(), static_cast<int>(updated.size()), true);
    if (rc != 0)
        Log("Error: WriteSpecialFlash eHeaders in WriteSFHeader: failed", true);
    Log(Format("Write SF Header: %s, timestamp: %s, size: %d", AreaName(area).c_str(), timeStamp.c_str(),
               static_cast<int>(size)));
    return rc;
}

int CSpecialFlashAreas::WriteListOfSFHeader(std::span<const SlotUpdate> updates) {
    int count = 0;
    int rc = DetermineNrSF(count);
    if (rc != 0) {
        Log("Error: DetermineNrSF in WriteListOfSFHeader: failed", true);
    } else {
        Log("WriteListOfSFHeader start");
        std::vector<uint8_t> table;
        if (count > 0 && (rc = ReadHeaderTableOf(count, table)) != 0)
            Log("Error: ReadSpecialFlash eHeaders in WriteListOfSFHeader: failed", true);
        if (rc == 0) {
            for (const SlotUpdate& u : updates) {
                const bool longText = StoredTextLength(u.timeStamp) > static_cast<size_t>(kMaxChecksumText);
                if (u.checksum < 0 && !longText)
                    Log("No checksum added: remove possible old checksum");
                else if (u.checksum < 0)
                    Log("No remove possible old checksum done, since timestamp is too long", true);
                else if (longText)
                    Log("No checksum added, since timestamp is too long", true);
                else
                    Log(Format("Checksum %s written: %d", AreaName(u.area).c_str(), static_cast<int>(u.checksum)));
            }
            const std::vector<uint8_t> updated = UpdateHeaderTable(table, updates);
            rc = m_transfer.WriteSpecialFlashWithRetry(eHeaders, updated.data(), static_cast<int>(updated.size()), false);
            if (rc != 0)
                Log("Error: WriteSpecialFlash eHeaders in WriteListOfSFHeader: failed", true);
        }
    }
    Log("WriteListOfSFHeader end");
    return rc;
}

int CSpecialFlashAreas::Exchange(bool read, int area, const std::string& timeStamp, int dataIndex, bool globalOnly) {
    if (!m_model.supportsSpecialFlash) {
        Log(" Error in ReadWriteSpecialFlash: Scanner does not support special flash", true);
        return kSFError;
    }
    if (area < 0 || area >= kCachedAreas) {
        Log(" Error in ReadWriteSpecialFlash: (SFDT != eRest) && (SFDT != eLPF) && (SFDT != eSF)", true);
        return kSFError;
    }
    bool reservedNow = false;
    if (!read) {
        const int reserved = m_transfer.Scanner().ReserveIfRequired(reservedNow);
        if (reserved != 0)
            return reserved;
    }
    Log(std::string("Start ReadWriteSpecialFlash: ") + (read ? "Read " : "write ") + AreaName(area));
    int rc = 0;
    std::vector<uint8_t> buffer;
    Checksums checksums{};
    if (read) {
        int64_t stored = 0;
        SFHeaderSlot slot;
        rc = m_transfer.ReadCurrentlyStoredSizeSpecialFlash(area, stored);
        if (rc == 0)
            rc = ReadSFHeader(area, slot);
        bool readIt = false;
        if (rc == 0) {
            Log("Read SF: " + AreaName(area) + ", timestamp: " + slot.Text() + ", size: " + std::to_string(slot.size));
            if (stored <= 0) {
                Log("Reading special flash, actual size <= 0. Nothing to read. ActualSize:" + std::to_string(stored));
            } else if (stored != static_cast<int64_t>(slot.size)) {
                Log("Reading special flash, expected size does not match actual size. We don't read.", true);
                Log("  Header.Size: " + std::to_string(slot.size) + ", ActualSize: " + std::to_string(stored), true);
            } else if (slot.size > MaxAreaSize(area)) {
                Log("Reading special flash, stored size is larger than this model can hold. We don't read.", true);
                Log("  Header.Size: " + std::to_string(slot.size) + ", MaxSize: " + std::to_string(MaxAreaSize(area)),
                    true);
            } else {
                int toBeRead = 0;
                rc = m_serializer.ReadWriteData(true, area, true, {}, toBeRead, checksums, globalOnly, dataIndex);
                if (rc == 0 && static_cast<int64_t>(slot.size) < toBeRead) {
                    Log("Reading special flash, to be read size is smaller than expected size. We don't read.", true);
                    Log("  Header.Size: " + std::to_string(slot.size) + ", ToBeReadSize: " + std::to_string(toBeRead),
                        true);
                } else if (rc == 0) {
                    readIt = true;
                }
            }
            if (!readIt)
                SetSpecialFlashTimeStamp(area, nullptr);
        }
        if (readIt) {
            m_cache[static_cast<size_t>(area)] = slot.timeStamp;
            buffer.assign(slot.size, 0);
            rc = m_transfer.ReadSpecialFlash(area, buffer.data(), static_cast<int>(buffer.size()));
            int cursor = 0;
            if (rc == 0)
                rc = m_serializer.ReadWriteData(true, area, true, buffer, cursor, checksums, globalOnly, dataIndex);
            if (rc == 0) {
                int version = FindChecksumVersion(slot.checksum, checksums);
                // This library stores the sum of every byte it wrote (also while a
                // conversion writes an older layout); such data is whole even when
                // it is loaded with a lower version than the one that wrote it.
                if (version < 0 && slot.checksum == static_cast<int64_t>(ByteSum(buffer)))
                    version = kNewestVersion;
                char line[200];
                if (slot.checksum == kNoChecksum) {
                    Log("There is no checksum written. We assume everything is ok.");
                } else if (version >= 0) {
                    std::snprintf(line, sizeof line, "Checksum %s is consistent, currently: %d, stored: %d, sf version: %d",
                                  AreaName(area).c_str(), checksums[kNewestVersion], static_cast<int>(slot.checksum),
                                  version);
                    Log(line);
                } else if (!m_newer) {
                    std::snprintf(line, sizeof line, "There is a checksum mismatch in %s when reading. We don't read",
                                  AreaName(area).c_str());
                    Log(line, true);
                    std::string values = "  Checksum " + AreaName(area) + " is NOT consistent, at save time: " +
                                         std::to_string(static_cast<int>(slot.checksum)) + ", possible values:";
                    for (const int32_t c : checksums)
                        values += " " + std::to_string(c);
                    Log(values, true);
                    m_transfer.Scanner().SetLastAsc(kChecksumMismatchSense);
                    SetSpecialFlashTimeStamp(area, nullptr);
                    rc = kSFError;
                } else {
                    Log("Can not do checksum check, since we have detected a newer special flash format");
                }
            }
            if (rc == 0) {
                cursor = 0;
                rc = m_serializer.ReadWriteData(true, area, false, buffer, cursor, checksums, globalOnly, dataIndex);
            }
        }
    } else {
        int size = 0;
        rc = m_serializer.ReadWriteData(false, area, true, {}, size, checksums, globalOnly, dataIndex);
        if (rc != 0 || size < 0 || static_cast<uint32_t>(size) > kMaxAreaBytes) {
            Log("Error: ReadWriteData in ReadWriteSpecialFlash: failed", true);
            rc = rc != 0 ? rc : kSFError;
        }
        if (rc == 0) {
            buffer.assign(static_cast<size_t>(size), 0);
            int cursor = 0;
            rc = m_serializer.ReadWriteData(false, area, false, buffer, cursor, checksums, globalOnly, dataIndex);
        }
        if (rc == 0)
            rc = m_transfer.WriteSpecialFlashWithRetry(area, buffer.data(), size, false);
        if (rc == 0) {
            SetSpecialFlashTimeStamp(area, timeStamp.c_str());
            // The sum of every byte written: the version-7 candidate when the
            // scanner works with version 7, and still the right sum while a
            // conversion writes with an older version (whose candidate 7 is
            // never taken and would be stored as 0).
            rc = WriteSFHeader(area, timeStamp, static_cast<uint32_t>(size), ByteSum(buffer));
            if (rc != 0)
                Log("Error: WriteSFHeader in ReadWriteSpecialFlash: failed", true);
        }
        if (reservedNow) {
            const int released = m_transfer.Scanner().ReleaseUnit();
            if (rc == 0)
                rc = released;
        }
    }
    Log("Ready ReadWriteSpecialFlash");
    if (rc != 0) {
        TraceLine(1, " Error in ReadWriteSpecialFlash");
        Log("Error in ReadWriteSpecialFlash", true);
    }
    return rc;
}

int CSpecialFlashAreas::ReadWriteSpecialFlash(bool read, int area, const std::string& timeStamp, int dataIndex) {
    if (!m_model.flashFilesOnDisc || m_version <= 6)
        return Exchange(read, area, timeStamp, dataIndex, false);
    if (area < 0 || area >= kCachedAreas) {
        Log("ReadWriteSpecialFlash, unhandled sf: " + AreaName(area), true);
        return 0;
    }
    // With flash files on disc the global values have a file of their own:
    // a second exchange of the global items with that file selected.
    int rc = Exchange(read, area, timeStamp, dataIndex, false);
    if (rc != 0) {
        Log("ReadWriteSpecialFlash_Internal (1) failed", true);
        return rc;
    }
    if (!m_model.selectGlobalFlashFile || !m_model.selectGlobalFlashFile(true)) {
        Log("g_pScanner->SetGlobalFlashFile failed", true);
        return kSFError;
    }
    rc = Exchange(read, area, timeStamp, dataIndex, true);
    if (rc != 0) {
        Log("ReadWriteSpecialFlash_Internal (2) failed", true);
        return rc;
    }
    if (!m_model.selectGlobalFlashFile(false)) {
        Log("g_pScanner->UnsetGlobalFlashFile failed", true);
        return kSFError;
    }
    return 0;
}

int CSpecialFlashAreas::ReadSpecialFlashArea(int area, const std::string& timeStamp, int dataIndex) {
    if (area >= 0 && area < kCachedAreas) {
        Log("ReadSpecialFlash: " + AreaName(area));
        return ReadWriteSpecialFlash(true, area, timeStamp, dataIndex);
    }
    if (area == eAll) {
        for (const int a : {eLPF, eRest, eSF})
            if (const int rc = ReadWriteSpecialFlash(true, a, timeStamp, dataIndex); rc != 0)
                return rc;
        return 0;
    }
    Log(" Error in ReadSpecialFlash", true);
    return kSFError;
}

int CSpecialFlashAreas::WriteSpecialFlashArea(int area, const std::string& timeStamp, int dataIndex) {
    if (area >= 0 && area < kCachedAreas) {
        Log("WriteSpecialFlash: " + AreaName(area));
        int rc = ReadWriteSpecialFlash(false, area, timeStamp, dataIndex);
        if (rc == 0 && area == eRest) {
            Log("WriteSpecialFlash: eFSLP");
            rc = ReadWriteSpecialFlash(false, eFSLP, timeStamp, dataIndex);
        }
        return rc;
    }
    if (area == eAll) {
        for (const int a : {eLPF, eRest, eSF})
            if (const int rc = ReadWriteSpecialFlash(false, a, timeStamp, dataIndex); rc != 0)
                return rc;
        return 0;
    }
    Log("Error in WriteSpecialFlash: " + std::to_string(area), true);
    return kSFError;
}

namespace {
// The special-flash lock held for one operation, with the unit reserved.
template <typename Fn>
int UnderLock(CSpecialFlashTransfer& transfer, const char* what, Fn&& fn) {
    CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
    if (!lock.Lock()) {
        TraceLine(1, " WaitForSingleObject on ", what, " failed");
        transfer.Log(std::string("Error: WaitForSingleObject on ") + what + " failed", true);
        return kSFError;
    }
    bool reservedNow = false;
    const int reserved = transfer.Scanner().ReserveIfRequired(reservedNow);
    if (reserved != 0)
        return reserved;
    int rc = fn();
    if (reservedNow) {
        const int released = transfer.Scanner().ReleaseUnit();
        if (rc == 0)
            rc = released;
    }
    return rc;
}
}  // namespace

int CSpecialFlashAreas::ReadSpecialFlashAreaLocked(int area, const std::string& timeStamp, int dataIndex) {
    if (m_transfer.Level() == kLevelClosed)
        return 0;
    if (m_transfer.Level() >= kLevelDirect)
        return ReadSpecialFlashArea(area, timeStamp, dataIndex);
    return UnderLock(m_transfer, "read special flash", [&] { return ReadSpecialFlashArea(area, timeStamp, dataIndex); });
}

int CSpecialFlashAreas::WriteSpecialFlashLocked(int area, const char* timeStamp, int dataIndex) {
    const std::string stamp = timeStamp ? std::string(timeStamp) : MakeTimeStampNow();
    return UnderLock(m_transfer, "read special flash", [&] { return WriteSpecialFlashArea(area, stamp, dataIndex); });
}

int CSpecialFlashAreas::EraseLockedSpecialFlash(int area) {
    if (area >= 0 && area < kCachedAreas) {
        Log("Start Erased special flash:" + AreaName(area));
        if (const int rc = m_serializer.SetDefaults(area); rc != 0)
            return rc;
        const int rc = m_transfer.ActuallyEraseSpecialFlash(area);
        if (rc == 0) {
            SetSpecialFlashTimeStamp(area, nullptr);
            Log("Size: 0, timestamp: ");
            if (WriteSFHeader(area, "", 0, kNoChecksum) != 0) {
                Log("Error: WriteSFHeader " + AreaName(area), true);
                Log("in EraseSpecialFlash: failed", true);
            }
        }
        Log("Finished Erased special flash:" + AreaName(area));
        return rc;
    }
    if (area == eAll) {
        for (const int a : {static_cast<int>(eHeaders), static_cast<int>(eLPF), static_cast<int>(eRest),
                            static_cast<int>(eSF)})
            if (const int rc = EraseLockedSpecialFlash(a); rc != 0)
                return rc;
        return 0;
    }
    if (area == eHeaders) {
        Log("Start Erased special flash:" + AreaName(area));
        const int rc = m_transfer.ActuallyEraseSpecialFlash(eHeaders);
        SetSpecialFlashTimeStamp(eAll, nullptr);
        Log("Finished Erased special flash:" + AreaName(area));
        return rc;
    }
    TraceLine(1, " Error in EraseSpecialFlash, SFDT: ", area);
    Log(" Error in EraseSpecialFlash, SFDT: " + std::to_string(area), true);
    return kSFError;
}

int CSpecialFlashAreas::EraseLockedListOfSpecialFlash(const std::array<uint8_t, kAreaCount>& selection) {
    Log("Start Erased list of special flash");
    int rc = 0;
    for (int a = 0; a < kCachedAreas && rc == 0; ++a)
        if (selection[static_cast<size_t>(a)])
            rc = m_serializer.SetDefaults(a);
    Log("Actual erase list of special flash");
    if (rc != 0)
        return rc;
    rc = m_transfer.ActuallyEraseListOfSpecialFlash(selection);
    if (rc != 0)
        return rc;
    std::vector<SlotUpdate> updates;
    for (int a = 0; a < kCachedAreas; ++a)
        if (selection[static_cast<size_t>(a)]) {
            SetSpecialFlashTimeStamp(a, nullptr);
            updates.push_back({a, "", 0, kNoChecksum});
        }
    rc = WriteListOfSFHeader(updates);
    // The header list is written without a submit; on a scanner that takes
    // its writes asynchronously it would stay pending (and the headers would
    // still name the erased areas' sizes) until some later write submits.
    if (rc == 0)
        rc = m_transfer.SubmitSFWrites();
    return rc;
}

int CSpecialFlashAreas::EraseSpecialFlash(int area) {
    return UnderLock(m_transfer, "erase special flash", [&] {
        const int rc = EraseLockedSpecialFlash(area);
        if (rc != 0)
            TraceLine(1, " Error: EraseLockedSpecialFlash failed");
        return rc;
    });
}

int CSpecialFlashAreas::EraseListOfSpecialFlash(const std::array<uint8_t, kAreaCount>& selection) {
    return UnderLock(m_transfer, "erase list of special flash", [&] {
        const int rc = EraseLockedListOfSpecialFlash(selection);
        if (rc != 0)
            TraceLine(1, " Error: EraseLockedListOfSpecialFlash failed");
        return rc;
    });
}

}  // namespace qln::lowlevel::sf
