/*
 * Runs the analog offset adjustment of a scanner before a window is set, and gives the adjuster
 * the library's own scan entries to work through. A pipeline record gets one slot holding the
 * adjuster, its scanner wrapper and a running flag; slots are made on first use and then kept.
 * InitAnalogOffsetAdjust must have filled the slot, otherwise AdjustAnalogOffsetBeforeWindow
 * returns 0 without doing anything. Operations on the scanner object itself take the API lock.
 */
#include "lowlevel/pipedriver/analog_offset_hooks.h"
#include "lowlevel/pipedriver/big_endian.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "design_data.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr.h"
#include "platform/clock.h"
#include "platform/profile_ini.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel::pipedriver {

namespace {

constexpr int kInternalError = -115;
// The cameras A to H.
constexpr uint32_t kMaxCameras = 8;

// The adjuster gets a bare pointer to the scanner wrapper, so the slot owns both, and the wrapper
// is replaced only together with a new Init of the adjuster.
struct AdjusterSlot {
    CAnalogOffsetAdjust adjuster;
    std::unique_ptr<CLibraryAnalogOffsetScanner> scanner;
    std::atomic<bool> running{false};
};

// Guards the lookup and creation of slots, not their contents; the running flag is atomic because
// it is set and cleared outside this mutex.
std::mutex g_slotsMutex;
std::array<std::unique_ptr<AdjusterSlot>, api::kPipelineRecords> g_slots;

bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }

AdjusterSlot& SlotOf(int n) {
    // An index out of range falls back to slot 0, so a reference comes back for any n; callers
    // that must not touch slot 0 check Valid first.
    if (!Valid(n))
        n = 0;
    std::lock_guard lock(g_slotsMutex);
    auto& slot = g_slots[static_cast<size_t>(n)];
    if (!slot)
        slot = std::make_unique<AdjusterSlot>();
    return *slot;
}

void Log(int n, bool error, const std::string& text) {
    if (Valid(n) && api::g_ScannerInfo[n].pSWScanner)
        api::g_ScannerInfo[n].pSWScanner->Log(error, text.c_str());
}

// The entries take non-const buffers; the adjuster's data stay untouched.
std::vector<uint8_t> Copy(const uint8_t* data, int length) {
    return data && length > 0 ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>(1, 0);
}

// An operation of the scanner object under the API lock; a check condition
// is followed by GetLastAsc, which clears the sense.
template <typename F>
int ObjectCall(int n, F&& call) {
    // One lock spans the call and the sense read, so no other holder of this lock can come between
    // them.
    api::CApiLockAccess lock(api::ApiLock());
    auto object = api::ScannerObject();
    if (!object)
        return kInternalError;
    const int rc = call(*object);
    if (rc == 2)
        object->scanGetLastAsc(n);
    return rc;
}

}  // namespace

int CLibraryAnalogOffsetScanner::ReadBuffer(int mode, int bufferId, int offset, uint8_t* data, int length) {
    return api::ScanReadBuffer2(m_handle, data, mode, bufferId, offset, length, 0);
}

int CLibraryAnalogOffsetScanner::WriteBuffer(int mode, int bufferId, int offset, const uint8_t* data, int length) {
    std::vector<uint8_t> copy = Copy(data, length);
    return api::ScanWriteBuffer2(m_handle, copy.data(), mode, bufferId, offset, length, 0);
}

int CLibraryAnalogOffsetScanner::Read(int dataType, int qualifier, uint8_t* data, int length, int& received) {
    received = 0;
    return api::ScanRead(m_handle, data, length, dataType, qualifier, &received);
}

int CLibraryAnalogOffsetScanner::Send(int dataType, int qualifier, const uint8_t* data, int length) {
    std::vector<uint8_t> copy = Copy(data, length);
    // A null buffer is passed on as null here, whereas the other copying wrappers hand over the
    // single zero byte that Copy makes of it.
    return api::ScanSend(m_handle, data ? copy.data() : nullptr, length, dataType, qualifier);
}

int CLibraryAnalogOffsetScanner::Scan(const uint8_t* list, int length) {
    std::vector<uint8_t> copy = Copy(list, length);
    return api::ScanScan(m_handle, copy.data(), length);
}

int CLibraryAnalogOffsetScanner::SetWindow(const uint8_t* window, int length) {
    std::vector<uint8_t> copy = Copy(window, length);
    return api::ScanSetWindow(m_handle, copy.data(), length);
}

int CLibraryAnalogOffsetScanner::GetLastAsc() { return api::ScanGetLastAsc(m_handle); }

int CLibraryAnalogOffsetScanner::CameraRealPixels(int dpi, int camera) {
    if (!Valid(m_n))
        return 0;
    std::shared_ptr<CConfMgr> manager = api::g_ScannerInfo[m_n].pConfMgr;
    pipral::tCameraLayout layout{};
    if (!manager || !manager->GetCameraLayout(dpi, camera, &layout))
        return 0;
    return layout.NrRealPixels;
}

CAnalogOffsetAdjust& AnalogOffsetAdjusterOf(int n) { return SlotOf(n).adjuster; }

void InitAnalogOffsetAdjust(int n, int apiHandle, const uint8_t* c1, const std::vector<int>& resolutions) {
    if (!Valid(n) || !c1)
        return;
    AdjusterSlot& slot = SlotOf(n);
    // A running adjustment uses the old wrapper through a bare pointer. Replacing it now would
    // leave that pointer dangling, so the call changes nothing.
    if (slot.running.load())
        return;
    slot.scanner = std::make_unique<CLibraryAnalogOffsetScanner>(n, apiHandle);
    std::vector<uint16_t> list;
    // Only values that fit 16 bits are kept: 0, negative values and, say, 70000 are dropped
    // without an error.
    for (int r : resolutions)
        if (r > 0 && r <= 0xFFFF)
            list.push_back(static_cast<uint16_t>(r));
    const std::string folder = GetFixedPipralFolder().string();
    // The read buffer is sized by the scanner's buffer size as the
    // description of the scanner caps it; a camera count beyond the cameras
    // A to H leaves the adjuster without cameras, so it refuses to adjust
    // rather than keep a record per reported camera.
    const uint32_t cameras = ReadBe32(c1 + 16);
    slot.adjuster.Init(slot.scanner.get(), apiHandle, c1[66], ReadBe32(c1 + 28), cameras <= kMaxCameras ? cameras : 0,
                       design::ScannerBufferSize(c1), std::move(list), folder);
}

bool AnalogOffsetAdjustRunning(int n) {
    if (!Valid(n))
        return false;
    // Looks at the slot directly instead of through SlotOf, so a mere query creates none.
    std::lock_guard lock(g_slotsMutex);
    const auto& slot = g_slots[static_cast<size_t>(n)];
    return slot && slot->running.load();
}

int AdjustAnalogOffsetBeforeWindow(int n, const uint8_t* window, int length) {
    if (!Valid(n) || !window || length <= 33)
        return 0;
    AdjusterSlot& slot = SlotOf(n);
    if (api::g_ScannerInfo[n].bAnalogAdjust != 2 || window[33] != 5 || !slot.scanner)
        return 0;
    const std::string& folder = slot.adjuster.Folder();
    // A missing key counts as SKIP_ADJUST=1, so the adjustment runs only where the ini file sets
    // it to 0.
    if (folder.empty() || plat::ini::GetInt("SETTINGS", "SKIP_ADJUST", 1, folder + "BlackAdjust.ini") != 0)
        return 0;
    // A window that the adjustment sets itself starts no second one.
    if (slot.running.exchange(true))
        return 0;
    // Clears the flag on every way out, the early returns below included. Otherwise the slot would
    // count as running for good, and neither an Init nor a further adjustment would get through.
    struct Running {
        std::atomic<bool>& flag;
        ~Running() { flag = false; }
    } running{slot.running};

    Log(n, false, "we shouldn't come here, black adjust is done in FW");
    const int h = api::ApiHandleOf(n);
    std::vector<uint8_t> copy(window, window + length);
    int result = api::ScanSetWindow(h, copy.data(), length);
    if (result != 0)
        return result;
    uint8_t status[2] = {0, 0};
    int got = 0;
    api::ScanRead(h, status, 1, 0x80, 0, &got);
    api::ScanRead(h, status, 1, 0x87, 4, &got);

    Log(n, false, "DoAdjustAnalogOffset");
    try {
        result = slot.adjuster.DoAdjustAnalogOffset(true, static_cast<uint16_t>(ReadBe16(window + 10)));
    } catch (int code) {
        // A thrown int becomes the result code as it stands; anything else thrown becomes -115.
        result = code;
    } catch (...) {
        result = kInternalError;
    }
    Log(n, false, "DoAdjustAnalogOffset done " + std::to_string(result));
    // Set after a failed adjustment too: the flag tells that one was carried out, not that it
    // succeeded.
    g_bAnalogOffsetAdjusted = true;
    if (result != 0) {
        Log(n, true, "Error: in scanSetWindow::AdjustAnalogOffset");
        return result;
    }
    Log(n, false, "scanSetWindow::AdjustAnalogOffset done");
    ObjectCall(n, [n](QlnLowLevelScannerInterface& o) { return o.scanReserveUnit(n); });
    ObjectCall(n, [n](QlnLowLevelScannerInterface& o) { return o.scanObjectPosition(n, 1, 0); });

    // The scanner may still be busy with the paper: wait (bounded) until it is not.
    for (int round = 0; round < kAoaBusyRounds; ++round) {
        got = 0;
        const int rc = api::ScanRead(h, status, 2, 0x80, 0, &got);
        if (rc != 0)
            return rc;
        // The upper four bits of the second byte decide: 0x23 means still busy, 0x30 ends the
        // wait. A reply of fewer than two bytes ends it as well.
        if (got < 2 || (status[1] & 0xF0) != 0x20)
            return 0;
        plat::SleepMs(100);
    }
    // Running out of rounds is logged as an error, yet the result stays 0 because the adjustment
    // itself succeeded.
    Log(n, true, "scanSetWindow::AdjustAnalogOffset: the scanner stays busy");
    return 0;
}

}  // namespace qln::lowlevel::pipedriver
