#include "specialflash/sf_open.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/trace_stream.h"
#include "lowlevel/settings/locks.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "wrapper/flash_disc.h"
#include "wrapper/special_flash_access.h"

namespace fs = std::filesystem;

namespace qln::lowlevel::sf {

namespace {
constexpr int kFirmwareStampCompare = 28;
constexpr int kNotifyArea1 = 6;
constexpr int kNotifyArea = 3;

std::string StampText(const TimeStamp& t) {
    if (IsUnknown(t))
        return "Uninitialized";
    const auto end = std::find(t.begin(), t.end(), uint8_t{0});
    return end == t.begin() ? "NONE" : std::string(t.begin(), end);
}
}  // namespace

CSpecialFlashAtOpen::CSpecialFlashAtOpen(CSpecialFlashAreas& areas, SFOpenSettings settings)
    : m_areas(areas), m_settings(std::move(settings)) {}

int CSpecialFlashAtOpen::ReadHeadersOnce(std::vector<uint8_t>& table) {
    table.clear();
    int64_t size = 0;
    const int rc = m_areas.Transfer().ReadCurrentlyStoredSizeSpecialFlash(eHeaders, size);
    if (rc != 0)
        return rc;
    if (size <= 0) {
        Log("Size of eHeaders zero");
        return 0;
    }
    // The validated whole table (its count byte bounds it).
    const int read = m_areas.ReadHeaderTable(table);
    if (read != 0)
        Log(" ReadSpecialFlash failed in ReadSpecialFlashIfRequired");
    return read;
}

int CSpecialFlashAtOpen::DetermineSFVersion(const std::vector<uint8_t>& table) {
    m_areas.SetVersion(-1);
    std::vector<uint8_t> headers = table;
    if (headers.empty()) {
        int count = 0;
        if (const int rc = m_areas.DetermineNrSF(count); rc != 0)
            return rc;
        if (count == 0) {
            m_areas.SetVersion(0);
            Log("Found special flash version 0");
            return 0;
        }
        if (const int rc = m_areas.ReadHeaderTable(headers); rc != 0)
            return rc;
    }
    const VersionDetection d = DetectVersion(headers, m_areas.Model().expectedAreas,
                                             m_areas.Model().expectedSize
                                                 ? m_areas.Model().expectedSize
                                                 : ExpectedSizeFn([](int, int) { return 0; }));
    for (const std::string& line : d.logLines)
        Log(line);
    m_areas.SetVersion(d.version);
    m_areas.SetNewer(d.newer);
    Log("Found special flash version " + std::to_string(d.version));
    return 0;
}

bool CSpecialFlashAtOpen::HasCalibrationTimestampChanged(int area, TimeStamp& out, const std::vector<uint8_t>& table) {
    out.fill(0);
    SFHeaderSlot slot;
    if (table.empty()) {
        int64_t size = 0;
        if (m_areas.Transfer().ReadCurrentlyStoredSizeSpecialFlash(eHeaders, size) != 0) {
            out = UnknownTimeStamp();
            Log("Scanner is uninitialized: " + AreaName(area));
        }
    } else {
        slot = ParseSFHeader(area, table);
        out = slot.timeStamp;
        if (slot.Text().empty())
            Log("Scanner is uncalibrated: " + AreaName(area));
    }
    const TimeStamp& cached = m_areas.GetCachedSpecialFlashTimeStamp(area);
    if (out != cached) {
        Log("Special flash TIMESTAMP " + AreaName(area) + " : " + StampText(out));
        Log(IsUnknown(cached) ? "Last calibrated TIMESTAMP : uninitialized" : "Last calibrated TIMESTAMP : " + StampText(cached));
    }
    if (area == eLPF) {
        TimeStamp firmware{};
        int received = 0;
        if (Scanner().Read(kTimeStampDataType, kTimeStampReadQualifier, firmware.data(), kTimeStampSize, &received) != 0) {
            Log(" in scanRead 0xFD, 0x05", true);
            return true;
        }
        if (!table.empty() && !std::equal(firmware.begin(), firmware.begin() + kFirmwareStampCompare, slot.timeStamp.begin())) {
            SFHeaderSlot fresh;
            const auto end = std::find(firmware.begin(), firmware.end(), uint8_t{0});
            const std::string firmwareText(firmware.begin(), end);
            Log("Seen a newer timestamp in FW:" + firmwareText);
            Log("   (previous known timestamp:" + slot.Text() + ")");
            if (m_areas.ReadSFHeader(eLPF, fresh) != 0)
                Log("Error: ReadSFHeader eLPF in HasCalibrationTimestampChanged: failed", true);
            else if (m_areas.WriteSFHeader(eLPF, firmwareText, fresh.size, fresh.checksum) != 0)
                Log("Error: WriteSFHeader eLPF in HasCalibrationTimestampChanged: failed", true);
            out = ToTimeStamp(firmwareText);
            return true;
        }
    }
    if (out == cached)
        return false;
    if (!StampText(out).empty() && StampText(out) != "NONE")
        return true;
    m_areas.SetSpecialFlashTimeStamp(area, "");
    return false;
}

int CSpecialFlashAtOpen::Convert_SFVersion0_To_SFVersion1(int dataIndex) {
    Log("Start Convert_SFVersion0_To_SFVersion1");
    bool reservedNow = false;
    int rc = Scanner().ReserveIfRequired(reservedNow);
    TimeStamp firmware{};
    int received = 0;
    int stamp = -1;
    if (rc == 0) {
        stamp = Scanner().Read(kTimeStampDataType, kTimeStampReadQualifier, firmware.data(), kTimeStampSize, &received);
        if (stamp != 0 || received != kTimeStampSize) {
            Log(" Error in INTERNAL_scanRead(0xFD, 0x05)");
            firmware.fill(0);
        }
    }
    Log("Introducing SF: eSF for the first time");
    const auto end = std::find(firmware.begin(), firmware.end(), uint8_t{0});
    const std::string firmwareText(firmware.begin(), end);
    auto finish = [&](int result) {
        if (reservedNow) {
            const int released = Scanner().ReleaseUnit();
            result = result == 0 ? released : result;
        }
        Log("Finished Convert_SFVersion0_To_SFVersion1");
        return result;
    };
    if (rc == 0 && stamp == 0) {
        Log("Scanner uncalibrated, so setting x and y scaling to defaults");
        const bool perResolution = m_areas.Serializer().PerResolutionYScaling();
        uint8_t bytes[16] = {};
        const int length = perResolution ? 16 : 4;
        if (Scanner().ReadBuffer(kYScalingBuffer, 0, bytes, length) == 0) {
            std::vector<int32_t> factors;
            for (int i = 0; i < length; i += 4)
                factors.push_back(static_cast<int32_t>(GetBe32(bytes + i)));
            m_areas.Serializer().SetYScalingFromScanner(factors);
        } else {
            Log(perResolution ? "Y Scaling calibration Factors could not be read from scanner"
                              : "YScaling calibration Factor could not be read from scanner",
                true);
        }
        rc = m_areas.WriteSpecialFlashArea(eSF, MakeTimeStampNow(), dataIndex);
        if (rc != 0) {
            Log("Error: WriteSpecialFlash eSF in Convert_SFVersion0_To_SFVersion1: failed", true);
            return finish(rc);
        }
    }
    Log("Introducing SF: eHeaders for the first time");
    int64_t size = 0;
    if (rc == 0)
        rc = m_areas.Transfer().ReadCurrentlyStoredSizeSpecialFlash(eSF, size);
    for (const int area : {static_cast<int>(eLPF), static_cast<int>(eRest), static_cast<int>(eFSLP)}) {
        if (rc != 0)
            break;
        rc = m_areas.Transfer().ReadCurrentlyStoredSizeSpecialFlash(area, size);
        if (rc == 0)
            rc = m_areas.WriteSFHeader(area, firmwareText, static_cast<uint32_t>(std::max<int64_t>(size, 0)), kNoChecksum);
        if (rc != 0)
            Log("Error: WriteSFHeader " + AreaName(area) + " in Convert_SFVersion0_To_SFVersion1: failed", true);
    }
    return finish(rc);
}

int CSpecialFlashAtOpen::ConvertArea1(int version, const char* from, const char* to, const char* introducing,
                                      int dataIndex) {
    const std::string name = std::string("Convert_SFVersion") + from + "_To_SFVersion" + to;
    Log("Start " + name);
    bool reservedNow = false;
    int rc = Scanner().ReserveIfRequired(reservedNow);
    if (rc == 0) {
        m_areas.SetVersion(version);
        const std::string stamp = MakeTimeStampNow();
        Log(introducing);
        rc = m_areas.WriteSpecialFlashArea(eRest, stamp, dataIndex);
        if (rc != 0) {
            m_areas.SetVersion(1);
            Log("Error: WriteSpecialFlash eRest in " + name + ": failed", true);
        }
        if (reservedNow) {
            const int released = Scanner().ReleaseUnit();
            rc = rc == 0 ? released : rc;
        }
    }
    Log("Finished " + name);
    return rc;
}

int CSpecialFlashAtOpen::Convert_SFVersion1_To_SFVersion2(int dataIndex) {
    return ConvertArea1(2, "1", "2", "Introducing White Patch Left for the first time", dataIndex);
}

int CSpecialFlashAtOpen::Convert_SFVersion2_To_SFVersion3(int dataIndex) {
    return ConvertArea1(3, "2", "3", "Introducing Live Stitch/Align for the first time", dataIndex);
}

bool CSpecialFlashAtOpen::ReadSpecialFlashIfRequired(bool skip, int dataIndex, bool updatedFromFiles) {
    Log(std::string("ReadSpecialFlashIfRequired: special_flash_in_fw_updated_from_flash_on_disc_files: ") +
        (updatedFromFiles ? "1" : "0"));
    if (!m_settings.hasPipeline || m_settings.batchMode || m_settings.convertMode || skip || m_settings.simulated)
        return true;
    const auto t0 = std::chrono::steady_clock::now();
    if (m_areas.Transfer().Level() == kLevelStaging) {
        Log("Reading special flash (ReadSpecialFlashIfRequired)");
        // Waits for the special-flash work of others to end.
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        if (!lock.Lock()) {
            TraceLine(1, " WaitForSingleObject on read special flash failed");
            Log("Error: WaitForSingleObject on read special flash failed", true);
            return false;
        }
    }
    // A flash file that is not there would read as a scanner without any
    // calibration, and the start-up would convert and overwrite it.
    if (m_settings.servedFlashFile) {
        std::string path;
        std::error_code ec;
        if (m_settings.servedFlashFile(path) && !fs::exists(path, ec)) {
            Log("Error: Reading from none existing flash file", true);
            return false;
        }
    }
    std::vector<uint8_t> table;
    int rc = ReadHeadersOnce(table);
    if (rc == 0)
        rc = DetermineSFVersion(table);
    if (rc != 0) {
        TraceLine(1, " DetermineSFVersion failed in ReadSpecialFlashIfRequired");
        Log(" DetermineSFVersion failed in ReadSpecialFlashIfRequired");
    }
    if (m_settings.flashFilesOnDisc && m_areas.Version() == 0 && !updatedFromFiles) {
        m_filesInFirmware = false;
        Log("No special flash files in FW, and we support flash files on disc. Now upgrading to newest version special flash.", true);
    } else {
        m_filesInFirmware = true;
        Log("Special flash files in FW. Now upgrading to newest version special flash.");
    }
    bool failed = false;
    if (m_areas.Version() == 0) {
        failed = Convert_SFVersion0_To_SFVersion1(dataIndex) != 0;
        m_areas.SetVersion(1);
        if (!failed && ReadHeadersOnce(table) != 0)
            table.clear();
    }
    if (!failed) {
        for (int area = 0; area < kCachedAreas; ++area) {
            TimeStamp stamp{};
            if (!HasCalibrationTimestampChanged(area, stamp, table))
                continue;
            Log("Start reading special flash, because timestamp has changed, or we were uninitialized : " + AreaName(area));
            const auto end = std::find(stamp.begin(), stamp.end(), uint8_t{0});
            rc = m_areas.ReadSpecialFlashArea(area, IsUnknown(stamp) ? std::string() : std::string(stamp.begin(), end), dataIndex);
            if (rc != 0) {
                char line[120];
                std::snprintf(line, sizeof line, "Error: Failed reading special flash, return value: %d, asc: %d", rc,
                              Scanner().GetLastAsc());
                Log(line, true);
                return false;
            }
            Log("Finished reading special flash");
            if (m_settings.notify) {
                if (area == eRest)
                    m_settings.notify(kNotifyArea1);
                m_settings.notify(kNotifyArea);
            }
        }
        if (m_settings.notify)
            m_settings.notify(kNotifyArea);
    }
    if (!failed) {
        if (m_areas.Version() == 1) {
            failed = Convert_SFVersion1_To_SFVersion2(dataIndex) != 0;
            if (!failed)
                failed = Convert_SFVersion2_To_SFVersion3(dataIndex) != 0;
        } else if (m_areas.Version() == 2) {
            failed = Convert_SFVersion2_To_SFVersion3(dataIndex) != 0;
        }
    }
    m_areas.SetVersion(kNewestVersion);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Log("ReadSpecialFlashIfRequired: Nr seconds needed for reading SF " + std::to_string(seconds));
    Log("  CurrentSFVersion:" + std::to_string(kNewestVersion));
    return !failed;
}

int CSpecialFlashAtOpen::GetFlashFileBase(std::string& base, std::string& folder) {
    base.clear();
    folder.clear();
    std::string root = m_settings.hostFlashBase;
    if (root.empty()) {
        root = m_settings.iniFlashPath;
        if (!root.empty() && (root.back() == '\\' || root.back() == '/'))
            root.pop_back();
    }
    if (root.empty())
        root = m_settings.defaultFlashFolder;
    if (root.empty() || root.size() > 259)
        return -1;
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        fs::create_directories(root, ec);
        if (ec)
            return -1;
    }
    if (!m_settings.flashFilesOnDisc || m_settings.serial.empty())
        return 0;
    // The serial number becomes a folder name: only a valid one.
    if (!IsValidSerialNumber(m_settings.serial))
        return -1;
    const fs::path scannerFolder = fs::path(root) / m_settings.serial;
    fs::create_directory(scannerFolder, ec);
    if (ec)
        return -1;
    folder = scannerFolder.string();
    base = MakeFlashFileBase(root, m_settings.serial);
    return base.empty() ? -1 : 0;
}

bool CSpecialFlashAtOpen::HasFlashFiles() {
    std::string base, folder;
    if (GetFlashFileBase(base, folder) != 0 || folder.empty())
        return false;
    std::error_code ec;
    return fs::is_directory(folder, ec) && !fs::is_empty(folder, ec) && !ec;
}

int CSpecialFlashAtOpen::CheckFlashFolder() {
    if (!m_settings.lightCycleSupport || m_folderState == 1)
        return 0;
    if (m_folderState == 2)
        return kFlashFolderNotWritable;
    std::string base, folder;
    if (const int rc = GetFlashFileBase(base, folder); rc != 0) {
        Log("GetFlashFileBase: failed", true);
        return rc;
    }
    if (folder.empty()) {
        Log("No serial number? Folder is empty: " + folder);
        return 0;
    }
    bool failed = false;
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        if (fs::create_directory(folder, ec) && fs::remove(folder, ec))
            return 0;
        Log("Add and delete folder failed");
        failed = true;
    } else {
        for (const auto& [mode, text] : {std::pair{F_OK, "_access 0 failed"}, std::pair{W_OK, "_access 2 failed"},
                                         std::pair{R_OK, "_access 4 failed"}, std::pair{R_OK | W_OK, "_access 6 failed"}})
            if (::access(folder.c_str(), mode) != 0) {
                Log(text);
                failed = true;
            }
        const fs::path temp = fs::path(folder) / "tempfile.txt";
        // Written as every file is (a link planted under this name is replaced, not followed).
        if (!plat::WriteFileAtomic(temp.string(), "this is some text in the temp file\n")) {
            Log("Add file, write and delete failed");
            failed = true;
        }
        fs::remove(temp, ec);
        Log("flash_folder_this_scanner: " + folder);
        // Every file must be writable by us: opened for appending (which
        // changes nothing). What the permission bits say beyond that is the
        // owner's business; a file we cannot write shows here.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory())
                continue;
            Log("dir_entry: " + it->path().string());
            // Only a regular file is opened: a FIFO would block, a link lead elsewhere.
            const int append = plat::OpenAppendFile(it->path().string());
            if (append >= 0)
                ::close(append);
            if (append < 0 || ::access(it->path().c_str(), R_OK | W_OK) != 0) {
                Log("Couldn't open for append: " + it->path().string());
                failed = true;
            }
        }
        if (ec) {
            Log("Open all files and close failed");
            failed = true;
        }
    }
    m_folderState = failed ? 2 : 1;
    return failed ? kFlashFolderNotWritable : 0;
}

int CSpecialFlashAtOpen::RemoveAllFlashOnDiscFiles() {
    if (!m_settings.flashFilesOnDisc) {
        Log("  RemoveAllFlashOnDiscFiles(), SupportsFlashFilesOnDisc(): false", true);
        return 1;
    }
    std::string base, folder;
    if (GetFlashFileBase(base, folder) != 0 || folder.empty())
        return 1;
    try {
        // Only what is inside the scanner's own folder.
        if (fs::remove_all(folder) > 0)
            fs::create_directory(folder);
    } catch (const std::exception& e) {
        Log(std::string("RemoveAllFlashOnDiscFiles exception:") + e.what());
    }
    return 0;
}

std::string CSpecialFlashAtOpen::BaseFlashFile() {
    std::string base, folder;
    if (GetFlashFileBase(base, folder) != 0 || base.empty())
        return {};
    return base + "_0_UU.txt";
}

int CSpecialFlashAtOpen::UpdateLocalFlashFilesIfRequired() {
    Log("Enter UpdateLocalFlashFilesIfRequired");
    if (!m_settings.flashFilesOnDisc) {
        Log("no SupportsFlashFilesOnDisc");
        return 0;
    }
    if (!m_settings.lightCycleSupport) {
        Log("no LightCycleSupport");
        return 0;
    }
    const std::string path = BaseFlashFile();
    if (path.empty()) {
        Log("GetFlashFileBase(): failed", true);
        return -100;
    }
    (void)CheckFlashFolder();
    if (HasFlashFiles()) {
        Log("HasFlashFiles(): true");
        return 0;
    }
    if (!m_filesInFirmware) {
        Log("_has_special_flash_files_in_FW: false");
        return 0;
    }
    TimeStamp firmware{};
    int received = 0;
    if (const int rc = Scanner().Read(kTimeStampDataType, kTimeStampReadQualifier, firmware.data(), kTimeStampSize,
                                      &received);
        rc != 0) {
        Log("  Error in Read timestamp from fw (0xFD, 5)", true);
        return rc;
    }
    const auto end = std::find(firmware.begin(), firmware.end(), uint8_t{0});
    m_areas.SetSpecialFlashTimeStamp(eLPF, std::string(firmware.begin(), end).c_str());
    // The stored bytes of every area and of the headers go into the file as
    // they are (each entry is written through a temporary file and a rename).
    CFlashDisc file;
    file.SetPath(path);
    for (const int area : {eLPF, eRest, eSF, eFSLP, eHeaders}) {
        int64_t size = 0;
        int rc = m_areas.Transfer().ReadCurrentlyStoredSizeSpecialFlash(area, size);
        if (rc == 0 && size > 0) {
            if (static_cast<uint64_t>(size) > (area == eHeaders ? static_cast<uint64_t>(GetHeaderIndex(255)) : m_areas.MaxAreaSize(area))) {
                rc = kSFError;
            } else {
                std::vector<uint8_t> data(static_cast<size_t>(size));
                rc = m_areas.Transfer().ReadSpecialFlash(area, data.data(), static_cast<int>(size));
                if (rc == 0)
                    rc = file.WriteSFPart(area, data.data(), 0, static_cast<int>(size));
            }
        }
        if (rc != 0)
            Log("  Error in Write sf to file, ret_local: " + std::to_string(rc), true);
    }
    const TimeStamp& stamp = m_areas.GetCachedSpecialFlashTimeStamp(eLPF);
    const int rc = file.WriteSFPart(kTimestampEntry, stamp.data(), 0, kTimeStampSize);
    if (rc != 0)
        Log("  Error in Write timestamp to file (0xFD,0x22)", true);
    Log("Leave UpdateLocalFlashFilesIfRequired");
    return rc;
}

int CSpecialFlashAtOpen::UpdateSpecialFlashFromLocalFlashFilesIfRequired(bool& updated) {
    Log(std::string("Enter UpdateSpecialFlashFromLocalFlashFilesIfRequired, special_flash_in_fw_updated_from_flash_on_disc_files:") +
        (updated ? "1" : "0"));
    updated = false;
    if (m_filesInFirmware) {
        Log("  _has_special_flash_files_in_FW: true", true);
        return 0;
    }
    if (m_settings.factoryStation)
        return 0;
    if (!m_settings.flashFilesOnDisc) {
        Log("  SupportsFlashFilesOnDisc(): false", true);
        return 0;
    }
    const std::string path = BaseFlashFile();
    if (path.empty()) {
        Log("  GetFlashFileBase: failed", true);
        return -1;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        Log("  fileExists: false");
        return 0;
    }
    if (!HasFlashFiles()) {
        Log("  HasFlashFiles(): false");
        return 0;
    }
    CFlashDisc file;
    file.SetPath(path);
    for (const int area : {eLPF, eRest, eSF, eFSLP, eHeaders}) {
        uint32_t size = 0;
        if (file.GetSFSize(area, size) != 0 || size == 0)
            continue;
        // Sizes from the file are bounded before anything is allocated.
        const uint64_t most = area == eHeaders ? static_cast<uint64_t>(GetHeaderIndex(255)) : m_areas.MaxAreaSize(area);
        if (size > most) {
            Log("SFDT: " + AreaName(area) + ", actlen1 : " + std::to_string(size) + " larger than " + std::to_string(most), true);
            return 9730;
        }
        std::vector<uint8_t> data(size);
        int read = 0;
        if (const int rc = file.ReadSFPart(area, data.data(), 0, static_cast<int>(size), read); rc != 0) {
            Log("  ReadSFPart(): failed", true);
            return rc;
        }
        if (read != static_cast<int>(size)) {
            Log("SFDT: " + AreaName(area) + ", actlen1 : " + std::to_string(size) + " != actlen2 : " + std::to_string(read), true);
            return 9730;
        }
        if (const int rc = m_areas.Transfer().WriteSpecialFlashWithRetry(area, data.data(), read, true); rc != 0) {
            Log("  Error in Write sf to file", true);
            return rc;
        }
        updated = true;
    }
    Log(std::string("Leave UpdateSpecialFlashFromLocalFlashFilesIfRequired, special_flash_in_fw_updated_from_flash_on_disc_files:") +
        (updated ? "1" : "0"));
    return 0;
}

}  // namespace qln::lowlevel::sf
