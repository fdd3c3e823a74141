// Backup of a scanner's stored calibration (its sixteen calibration areas and
// two parameter blocks) into a folder, restore from such a folder, and removal
// of a backup.
//
// Folder content: flash_NN.dat (one per area with data) and parm_NN.dat (the
// parameter blocks), each the 4-byte big-endian size followed by the data,
// and info.dat naming the scanner the backup was taken from ("Serial=" and
// the serial number). Every file is replaced atomically.
//
// A restore reads and checks every file before it erases anything in the
// scanner, and refuses a backup taken from another scanner (info.dat, when
// there is one, must name this scanner). It reads what the scanner holds
// before the erase and writes that back when the new calibration cannot be
// written, or logs plainly that the scanner has no calibration now.
//
// A backup also holds the scanner's working calibration values
// (working.dat, see CWorkingCalibration) and which areas held data: a
// restore leaves the areas that were empty empty, reads back every area and
// parameter block it wrote, and writes back and reads back the working
// values. It says "Restore: Succeeded" only when all of them are as in the
// backup; otherwise it names what differs and fails.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "calport/CDiagnostics.h"
#include "calport/CScannerInterface.h"
#include "calport/CWorkingCalibration.h"
#include "calport/CalportExport.h"

class CALPORT_API CStoredCalibration {
public:
    static constexpr int SWCAL_MAXFILES = 16;
    static constexpr int PMB_MAXFILES = 16;
    static constexpr int SCANNER_STATISTIC_SIZE = 89;
    static constexpr int SCANNER_SET_STATISTIC_SIZE = 142;

    // Largest calibration area or parameter block taken from a scanner or a
    // file (also the limit of a backup file): what a restore can write back,
    // as an area's size travels in the 24-bit offset of the command that
    // prepares its write.
    static constexpr uint32_t kMaxItemSize = 0xFFFFFF;
    // Status reads while a direct-read scanner stores the submitted areas.
    static constexpr int kSubmitPolls = 100;
    static constexpr uint32_t kSubmitPollMs = 500;

    CStoredCalibration(CScannerInterface& scanner, CDiagnostics& diagnostics)
        : m_scanner(scanner), m_diagnostics(diagnostics)
    {
    }
    ~CStoredCalibration() {}

    // The layout of the scanner's working values; without one (no camera)
    // a backup holds the stored calibration only.
    void SetWorkingLayout(CWorkingCalibration::Layout layout) { m_layout = std::move(layout); }

    int Backup(const std::string& folder);
    // RestoreStored then RestoreWorking.
    int Restore(const std::string& folder);
    // The areas and parameter blocks, each read back.
    int RestoreStored(const std::string& folder);
    // The working values of the backup (none in an older backup), written
    // back where the scanner holds others and each read back; logs
    // "CStoredCalibration::Restore: Succeeded" when every one is as in the backup.
    int RestoreWorking(const std::string& folder);
    // Removes the files a backup writes, and the folder when it is then empty.
    int RemoveBackup(const std::string& folder);

    // Called before every rename, removal and file write that changes a
    // backup folder or its companions (tests end the process there).
    void SetFolderStep(std::function<void()> step) { m_folderStep = std::move(step); }

private:
    int WriteBackupInto(int fresh, mode_t mode, const std::vector<uint8_t>& c0, const std::vector<uint8_t>& c1,
                        const uint32_t (&blockSizes)[2]);

    std::function<void()> m_folderStep;
    CWorkingCalibration::Layout m_layout;
    CScannerInterface& m_scanner;
    CDiagnostics& m_diagnostics;
};
