/*
 * Reads, writes and erases numbered areas of a scanner's special flash through buffer commands,
 * with 0 meaning success. m_level picks the protocol: closed skips reads and writes, staging
 * passes each area through scanner RAM that is prepared and freed, and the direct levels read each
 * area from its own buffer and hold writes until a submit. Data moves in chunks of at most
 * kMaxChunk bytes. A failed attempt is repeated once after a wait for the scanner, and its asc is
 * kept across the clean-up commands so that the caller can still read it.
 */
#include "specialflash/sf_transfer.h"

#include <algorithm>
#include <vector>

#include "core/trace_stream.h"
#include "platform/clock.h"

namespace qln::lowlevel::sf {

namespace {
constexpr int kWaitSeconds = 60;
// Five polls of 200 ms make one second. WaitForSFWritesToFinish relies on this when it multiplies
// its seconds by 5, so the two must change together.
constexpr uint32_t kPollMs = 200;
}  // namespace

CSpecialFlashTransfer::CSpecialFlashTransfer(ISFScanner& scanner, int level, LogFn log)
    : m_scanner(scanner), m_level(level), m_log(std::move(log)) {}

void CSpecialFlashTransfer::Log(const std::string& text, bool error) const {
    if (m_log)
        m_log(text, error);
}

// The offset field doubles as an argument: the prepare commands pass the byte count in it and the
// others pass 0. An area, where one is needed, is a byte of the command itself.
int CSpecialFlashTransfer::Control(std::span<const uint8_t> command, int offsetField) {
    return m_scanner.WriteBuffer(kControlBuffer, offsetField, command.data(), static_cast<int>(command.size()));
}

// Gives back only a reservation made for this call, so one that was already held survives. An
// earlier failure outranks the release's own: result 5 with release code 2 returns 5, while result
// 0 with release code 2 returns 2.
int CSpecialFlashTransfer::Release(bool reservedNow, int result) {
    if (!reservedNow)
        return result;
    const int released = m_scanner.ReleaseUnit();
    return result == 0 ? released : result;
}

// After a failure size is -1, which keeps it apart from an area that stores 0 bytes.
int CSpecialFlashTransfer::ReadCurrentlyStoredSizeSpecialFlash(int area, int64_t& size) {
    uint8_t bytes[4] = {};
    const int rc = m_scanner.ReadBuffer(kControlBuffer, area & 0xFF, bytes, 4);
    if (rc != 0) {
        size = -1;
        TraceLine(1, " Error in ReadCurrentlyStoredSizeSpecialFlash");
        Log("Error: in ReadCurrentlyStoredSizeSpecialFlash", true);
    } else {
        size = GetBe32(bytes);
    }
    Log("ReadCurrentlyStoredSizeSpecialFlash (" + AreaName(area) + "): " + std::to_string(size));
    return rc;
}

// The caller has already advanced buffer; offset is only the position on the scanner's side. After
// a failed read the asc, if there is one, replaces the return code, so the result can be either
// kind of number.
int CSpecialFlashTransfer::ReadSpecialFlashChunk(uint8_t* buffer, int offset, int length, uint8_t bufferId) {
    if (length > kMaxChunk || length < 0) {
        const std::string text = "length (" + std::to_string(length) + ") > MAX_BYTES_TO_READ_WRITE_IN_SPECIAL_FLASH (" +
                                 std::to_string(kMaxChunk) + ")";
        TraceLine(1, text);
        Log(text, true);
        return kSFError;
    }
    int rc = m_scanner.ReadBuffer(bufferId, offset, buffer, length);
    if (rc != 0) {
        TraceLine(1, "scanReadBuffer 0xA1 (Read data from RAM) failed");
        const int asc = m_scanner.GetLastAsc();
        // A failed read with no sense still read nothing: it stays a failure.
        rc = asc != 0 ? asc : rc;
    }
    if (rc != 0)
        Log("Error: in ReadSpecialFlashChunk", true);
    return rc;
}

// Writes go to the staging buffer at the direct levels too. Unlike the read, this returns the
// plain write code and leaves the asc for the caller to fetch.
int CSpecialFlashTransfer::WriteSpecialFlashChunk(const uint8_t* data, int offset, int length) {
    if (length > kMaxChunk || length < 0) {
        Log("WriteSpecialFlashChunk length error " + std::to_string(length), true);
        TraceLine(1, " Error in WriteSpecialFlashChunk");
        Log(" in WriteSpecialFlashChunk", true);
        return kSFError;
    }
    const int rc = m_scanner.WriteBuffer(kStagingBuffer, offset, data, length);
    if (rc != 0) {
        TraceLine(1, "scanWriteBuffer 0xA1 (Write data into RAM) failed");
        Log("Error: scanWriteBuffer 0xA1 (Write data into RAM) failed", true);
    }
    if (rc != 0) {
        TraceLine(1, " Error in WriteSpecialFlashChunk");
        Log(" in WriteSpecialFlashChunk", true);
    }
    return rc;
}

// One read attempt into buffer, which must hold count bytes. Only the staging level needs a
// reservation, a prepare and a free around the chunks. At the closed level buffer stays untouched
// although 0 is returned.
int CSpecialFlashTransfer::ReadSpecialFlashTryOnce(int area, uint8_t* buffer, int count) {
    if (m_level == kLevelClosed)
        return 0;
    if (m_level == kLevelStaging) {
        bool reservedNow = false;
        const int reserved = m_scanner.ReserveIfRequired(reservedNow);
        Log("ReadSpecialFlash " + AreaName(area) + ". Scanner reserved " + (reservedNow ? "Auto" : "Ok") + " (" +
            std::to_string(reserved) + ")");
        if (reserved != 0)
            return reserved;
        const uint8_t prepare[2] = {kCmdPrepareRead, static_cast<uint8_t>(area)};
        int rc = Control(prepare, count);
        if (rc != 0)
            TraceLine(1, "scanWriteBuffer 0xA0 (Prepare for read & copy Flash->RAM) failed");
        // A failed prepare skips the loop, as rc is tested first. A count of two and a half chunks
        // gives the offsets 0, kMaxChunk and 2 * kMaxChunk, and the last read asks for half a
        // chunk.
        for (int offset = 0; rc == 0 && offset < count; offset += kMaxChunk)
            rc = ReadSpecialFlashChunk(buffer + offset, offset, std::min(count - offset, kMaxChunk), kStagingBuffer);
        const uint8_t freeRam[1] = {kCmdFreeRam};
        int asc = 0;
        // Fetched before the free and the release, which are scanner commands themselves and could
        // leave another asc behind.
        if (rc != 0)
            asc = m_scanner.GetLastAsc();
        // Sent after a failure too, or the RAM taken by the prepare could stay occupied.
        Control(freeRam, 0);
        if (rc != 0) {
            Log("Error in ReadSpecialFlash", true);
            Release(reservedNow, rc);
            m_scanner.SetLastAsc(asc);
            return rc;
        }
        return Release(reservedNow, 0);
    }
    int rc = 0;
    // The buffer id already selects the area, so no prepare command has to name it.
    for (int offset = 0; rc == 0 && offset < count; offset += kMaxChunk)
        rc = ReadSpecialFlashChunk(buffer + offset, offset, std::min(count - offset, kMaxChunk),
                                   static_cast<uint8_t>(kDirectReadBuffer + area));
    if (rc != 0)
        m_scanner.SetLastAsc(m_scanner.GetLastAsc());
    return rc;
}

// Makes at most two attempts. The second starts again at offset 0, so on success it overwrites
// whatever the first one left in buffer.
int CSpecialFlashTransfer::ReadSpecialFlash(int area, uint8_t* buffer, int count) {
    int rc = ReadSpecialFlashTryOnce(area, buffer, count);
    if (rc == 0)
        return 0;
    // Unfinished flash writes may be what made the read fail, so they get time to end. A failed
    // wait changes the code to return but does not cancel the second attempt.
    if (m_level >= kLevelDirect) {
        Log("--> ReadSpecialFlash: has failed, we will wait for possible SF writes to finish first");
        const int waited = WaitForSFWritesToFinish(kWaitSeconds);
        if (waited != 0)
            rc = waited;
    }
    Log("--> ReadSpecialFlash: has failed, we will also wait for scanner/paper ready and try again");
    if (m_scanner.WaitReady(kWaitSeconds)) {
        Log("--> ReadSpecialFlash: scanner/paper ready is ready now, we try again");
        rc = ReadSpecialFlashTryOnce(area, buffer, count);
        if (rc == 0) {
            Log("--> ReadSpecialFlash: succeeded after wait for scanner/paper ready");
            return 0;
        }
    }
    Log("--> Error: ReadSpecialFlash: failed even after we wait for scanner/paper ready, ret " + std::to_string(rc),
        true);
    if (rc == 2)
        Log("--> Error: ReadSpecialFlash: failed even after we wait for scanner/paper ready, asc " +
                std::to_string(m_scanner.GetLastAsc()),
            true);
    return rc;
}

// With submit false the direct levels only hand over the data, so several areas can be written and
// then stored by one SubmitSFWrites. The staging level ignores submit and commits the area itself.
int CSpecialFlashTransfer::WriteSpecialFlashTryOnce(int area, const uint8_t* data, int count, bool submit) {
    if (count == 0) {
        Log("WriteSpecialFlashTryOnce, length == 0, SFDT: " + AreaName(area));
        return 0;
    }
    bool reservedNow = false;
    const int reserved = m_scanner.ReserveIfRequired(reservedNow);
    Log("WriteSpecialFlash " + AreaName(area) + ". Scanner reserved " + (reservedNow ? "Auto" : "Ok") + " (" +
        std::to_string(reserved) + ")");
    if (reserved != 0)
        return reserved;
    if (m_level == kLevelClosed)
        return Release(reservedNow, 0);
    int rc = 0;
    int asc = 0;
    if (m_level == kLevelStaging) {
        // The staging prepare gives only the size, and the commit names the area. The direct
        // prepare has to name the area, because the later submit carries none.
        const uint8_t prepare[1] = {kCmdPrepareWrite};
        rc = Control(prepare, count);
        if (rc != 0)
            Log("Error: scanWriteBuffer 0xA0 (Prepare for write i.e. prealloc memory) failed", true);
        for (int offset = 0; rc == 0 && offset < count; offset += kMaxChunk)
            rc = WriteSpecialFlashChunk(data + offset, offset, std::min(count - offset, kMaxChunk));
        if (rc == 0) {
            const uint8_t commit[2] = {kCmdCommitOrSubmit, static_cast<uint8_t>(area)};
            rc = Control(commit, 0);
            if (rc != 0)
                Log("Error: scanWriteBuffer 0xA0 (Copy RAM->Flash & free RAM) failed", true);
        }
        if (rc != 0) {
            Log(" in WriteSpecialFlash", true);
            // Taken before the free command can replace it. A successful commit frees the RAM
            // itself, so only the failure path sends a free.
            asc = m_scanner.GetLastAsc();
            const uint8_t freeRam[1] = {kCmdFreeRam};
            Control(freeRam, 0);
        }
    } else {
        const uint8_t prepare[2] = {kCmdPrepareWrite, static_cast<uint8_t>(area)};
        rc = Control(prepare, count);
        if (rc != 0)
            Log("Error: scanWriteBuffer 0xA0 (Prepare for write i.e. pre alloc memory) failed", true);
        for (int offset = 0; rc == 0 && offset < count; offset += kMaxChunk)
            rc = WriteSpecialFlashChunk(data + offset, offset, std::min(count - offset, kMaxChunk));
        if (rc == 0 && submit)
            rc = SubmitSFWrites();
        if (rc != 0)
            asc = m_scanner.GetLastAsc();
    }
    if (rc != 0) {
        Release(reservedNow, rc);
        m_scanner.SetLastAsc(asc);
        return rc;
    }
    return Release(reservedNow, 0);
}

// The second attempt repeats everything from the prepare on, so data must stay valid across the
// wait. If the scanner does not become ready, the first failure is returned.
int CSpecialFlashTransfer::WriteSpecialFlashWithRetry(int area, const uint8_t* data, int count, bool submit) {
    int rc = WriteSpecialFlashTryOnce(area, data, count, submit);
    if (rc == 0)
        return 0;
    Log("--> WriteSpecialFlash: has failed, we will wait for scanner/paper ready and try again");
    if (m_scanner.WaitReady(kWaitSeconds)) {
        Log("--> WriteSpecialFlash: scanner/paper ready is ready now, we try again");
        rc = WriteSpecialFlashTryOnce(area, data, count, submit);
        if (rc == 0) {
            Log("--> WriteSpecialFlash: succeeded after wait for scanner/paper ready");
            return 0;
        }
    }
    Log("--> Error: WriteSpecialFlash: failed even after we wait for scanner/paper ready", true);
    return rc;
}

int CSpecialFlashTransfer::SubmitSFWrites() {
    if (m_level < kLevelDirect)
        return 0;
    // The same code as the staging commit, but without an area byte: it covers the pending writes
    // together.
    const uint8_t submit[1] = {kCmdCommitOrSubmit};
    const int rc = Control(submit, 0);
    if (rc != 0) {
        TraceLine(1, " Error in SubmitSFWrites");
        if (rc == 2)
            Log("Error: in SubmitSFWrites, asc " + std::to_string(m_scanner.GetLastAsc()), true);
        else
            Log("Error: in SubmitSFWrites", true);
        return rc;
    }
    Log("Finished SubmitSFWrites");
    return WaitForSFWritesToFinish(kWaitSeconds);
}

// Polls the write state byte until it no longer says running. Asynchronous erases are followed
// through the same byte.
int CSpecialFlashTransfer::WaitForSFWritesToFinish(int seconds) {
    if (m_level < kLevelDirect)
        return 0;
    for (int waits = 0;;) {
        uint8_t state = 0;
        const int rc = m_scanner.ReadBuffer(kWriteStateBuffer, 0, &state, 1);
        if (rc != 0) {
            Log("Error in WaitForSFWritesToFinish, return value " + std::to_string(rc));
            return rc;
        }
        if (state == kWriteStateRunning) {
            // Counts sleeps, not the time spent in the reads. For 60 seconds the limit is 300
            // sleeps, and the 301st reading that still says running gives up. With 0 seconds the
            // first such reading does.
            if (waits >= seconds * 5) {
                Log("WaitForSFWritesToFinish: timed out");
                return kSFError;
            }
            plat::SleepMs(kPollMs);
            ++waits;
            continue;
        }
        if (state == kWriteStateDone) {
            Log("WaitForSFWritesToFinish: special flash writes successfully submitted");
            return 0;
        }
        if (state == kWriteStateFailed) {
            Log("Error in WaitForSFWritesToFinish, status value 2");
            return kSFError;
        }
        return 0;
    }
}

// From kLevelDirectAsync on, the command only starts the erase, so the write state must be polled
// for its outcome. Below that level the command's own result is final.
int CSpecialFlashTransfer::ActuallyEraseSpecialFlash(int area) {
    const bool async = m_level >= kLevelDirectAsync;
    Log("ActuallyEraseSpecialFlash, SFDT: " + std::to_string(area));
    Log(std::string("ActuallyEraseSpecialFlash, asyncErase: ") + (async ? "1" : "0"));
    const uint8_t command[2] = {async ? kCmdEraseAsync : kCmdErase, static_cast<uint8_t>(area)};
    const int rc = Control(command, 0);
    if (rc != 0) {
        Log("Error in ActuallyEraseSpecialFlash, SFDT: " + std::to_string(area), true);
        TraceLine(1, " Error in ActuallyEraseSpecialFlash, SFDT: ", area);
        return rc;
    }
    if (!async)
        return 0;
    Log("ActuallyEraseSpecialFlash, wait for async erase");
    const int waited = WaitForSFWritesToFinish(kWaitSeconds);
    Log("ActuallyEraseSpecialFlash, erase finished");
    return waited;
}

// One command erases the whole selection: a code, a count, then one byte for each area. Selecting
// areas 1 and 4 sends {code, 2, 1, 4}.
int CSpecialFlashTransfer::ActuallyEraseListOfSpecialFlash(const std::array<uint8_t, kAreaCount>& selection) {
    const bool async = m_level >= kLevelDirectAsync;
    Log(std::string("ActuallyEraseListOfSpecialFlash, asyncErase: ") + (async ? "1" : "0"));
    std::vector<uint8_t> command = {async ? kCmdEraseListAsync : kCmdEraseList, 0};
    for (int a = 0; a < kAreaCount; ++a)
        if (selection[static_cast<size_t>(a)])
            command.push_back(static_cast<uint8_t>(a));
    // Filled in once the areas are known; the two leading bytes are not areas, so a command of
    // four bytes has a count of 2.
    command[1] = static_cast<uint8_t>(command.size() - 2);
    const int rc = Control(command, 0);
    if (rc != 0) {
        Log("Error in ActuallyEraseListOfSpecialFlash", true);
        TraceLine(1, " Error in ActuallyEraseListOfSpecialFlash");
        return rc;
    }
    if (!async)
        return 0;
    Log("ActuallyEraseListOfSpecialFlash, wait for async erase");
    const int waited = WaitForSFWritesToFinish(kWaitSeconds);
    Log("ActuallyEraseListOfSpecialFlash, erase finished");
    return waited;
}

}  // namespace qln::lowlevel::sf
