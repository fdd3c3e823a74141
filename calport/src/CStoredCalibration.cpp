/*
 * Saves a scanner's calibration to a folder and writes it back. Backup reads the flash areas,
 * parameter blocks and working values into a fresh folder and then swaps it in for the old one.
 * Restore loads and checks the stored files first, keeps a copy of what the scanner holds, erases,
 * writes and reads back, and only then turns to the working values. Inquiry page 0xC1 tells
 * whether backup is supported and which of two transfer protocols applies; page 0xC0 gives the
 * serial number and the block sizes. After the erase a failed write leads to PutBack, which tries
 * to return the earlier content.
 */
#include "calport/CStoredCalibration.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <span>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "lowlevel/pipedriver/big_endian.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "BackupFiles.h"
#include "specialflash/backup_files.h"

namespace fs = std::filesystem;
using calport::detail::Item;
using calport::detail::ReadInfoSerialOfFolder;
using calport::detail::ReadItem;
using calport::detail::ReadOutcome;
using calport::detail::kSerialKey;

namespace {

constexpr int kNoSerialNumber = 861;
constexpr int kCannotCreateFolder = 938;
constexpr int kBackupFailed = 961;
constexpr int kRestoreFailed = 962;
constexpr int kNoCalibrationFiles = 1026;
constexpr int kNoParameterFiles = 1027;
constexpr int kRemoveFailed = 1248;

// Writes to this buffer are short commands told apart by their first byte: 0x03 and 0x04 open and
// close a read, 0x01 opens a write, 0x02 closes one or submits them all. A read from it gives the
// size of an area.
constexpr uint8_t kAreaControl = 0xA0;
constexpr uint8_t kAreaData = 0xA1;
constexpr uint8_t kSubmitStatus = 0xA2;
constexpr uint8_t kDirectArea = 0xB0;
constexpr uint8_t kErase = 0x3F;
constexpr uint8_t kBlockIds[2] = {0x16, 0x1A};
// Largest transfer for area data. An area of 70000 bytes goes as 32768, 32768 and 4464.
constexpr uint32_t kPiece = 0x8000;
constexpr char kInfoFile[] = "info.dat";

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

using qln::lowlevel::pipedriver::ReadBe32;
using qln::lowlevel::pipedriver::WriteBe32;

std::string Join(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// Area 3 is flash_03.dat. WriteBackupInto forms the same names itself, without the folder, because
// it writes relative to an open folder; a new pattern has to go into both places. The same holds
// for ParmFile.
std::string FlashFile(const std::string& folder, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "flash_%02d.dat", n);
    return Join(folder, name);
}

std::string ParmFile(const std::string& folder, int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "parm_%02d.dat", k);
    return Join(folder, name);
}

std::string InfoFile(const std::string& folder) { return Join(folder, kInfoFile); }

std::string WorkingFile(const std::string& folder) { return Join(folder, CWorkingCalibration::kFileName); }

enum class WorkingOutcome { Missing, Done, Bad };

// The backup's working values and held areas (an older backup has none).
WorkingOutcome ReadWorking(const std::string& folder, CWorkingCalibration::Snapshot& snapshot)
{
    constexpr std::streamoff kMaxFile = 64 << 20;
    std::error_code ec;
    // symlink_status does not follow a link, so a link in place of the file is Bad and is not
    // read.
    const fs::file_status state = fs::symlink_status(WorkingFile(folder), ec);
    if (!fs::exists(state))
        return WorkingOutcome::Missing;
    if (!fs::is_regular_file(state))
        return WorkingOutcome::Bad;
    // Opened at the end, so tellg gives the size; it is checked against the limit before memory is
    // taken for it.
    std::ifstream in(WorkingFile(folder), std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0 || in.tellg() > kMaxFile)
        return WorkingOutcome::Bad;
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return WorkingOutcome::Bad;
    return CWorkingCalibration::Parse(bytes, snapshot) ? WorkingOutcome::Done : WorkingOutcome::Bad;
}

// The backup folder with the swap that puts a new backup in its place.
qln::lowlevel::sf::CBackupFolder BackupFolder(const std::string& folder, const std::function<void()>& step)
{
    return qln::lowlevel::sf::CBackupFolder(folder, [](const std::string& text) { Log_Msg(text); }, step);
}

// One inquiry page (255 bytes); empty when it cannot be read.
std::vector<uint8_t> ReadPage(CScannerInterface& scanner, uint8_t page)
{
    // A page that is not empty always has 255 bytes, so the fixed positions used below lie inside
    // the vector.
    std::vector<uint8_t> buffer(255, 0);
    if (scanner.ScanInquiryPage(buffer.data(), 255, page) != 0)
        buffer.clear();
    return buffer;
}

// Byte 3 is the page length, counted from byte 4 on. Byte 126 is therefore present from a length
// of 123. DirectRead and SkipBlockSizeCheck look at the same byte without this test, so call this
// one first.
bool BackupSupported(const std::vector<uint8_t>& c1) { return c1[3] > 122 && (c1[126] & 0x08) != 0; }
bool DirectRead(const std::vector<uint8_t>& c1) { return (c1[126] & 0x20) != 0; }
bool SkipBlockSizeCheck(const std::vector<uint8_t>& c1) { return (c1[126] & 0x10) != 0; }

void BlockSizes(const std::vector<uint8_t>& c0, uint32_t (&sizes)[2])
{
    sizes[0] = ReadBe32(c0.data() + 148);
    // The second size fills bytes 180 to 183, which a page has from a length of 180 on; shorter
    // pages mean no second block. A size of 0 stands for no block.
    sizes[1] = c0[3] > 179 ? ReadBe32(c0.data() + 180) : 0;
}

std::string SerialNumber(const std::vector<uint8_t>& c0)
{
    std::string serial;
    // Up to 12 characters, ending at the first zero byte. Trailing blanks are kept, and Restore
    // compares the whole string.
    for (int i = 129; i <= 140 && c0[static_cast<size_t>(i)] != 0; ++i)
        serial.push_back(static_cast<char>(c0[static_cast<size_t>(i)]));
    return serial;
}

// A new file in the opened folder of the new backup (never through a link
// or over an entry planted there).
bool WriteNewFile(int folder, const std::string& name, std::span<const uint8_t> bytes, mode_t mode)
{
    const int error = qln::lowlevel::sf::WriteNewFileAt(folder, name, bytes, mode);
    if (error != 0)
        Log_Msg_Txt("Backup failed : can not write " + name + ", error: ", std::to_string(error));
    return error == 0;
}

bool WriteItem(int folder, const std::string& name, const uint8_t* data, uint32_t size, mode_t mode)
{
    return WriteNewFile(folder, name, qln::lowlevel::sf::MakeBackupItem(std::span<const uint8_t>(data, size)), mode);
}

// One area of the scanner into `data` (empty: the area holds nothing or its
// size cannot be read). False when the area cannot be read.
bool ReadArea(CScannerInterface& scanner, int n, bool direct, std::vector<uint8_t>& data)
{
    data.clear();
    uint8_t sizeBytes[4] = {};
    // The offset carries the area number here, not a position.
    if (scanner.ScanReadBuffer(sizeBytes, 1, kAreaControl, static_cast<uint32_t>(n), 4) != 0)
        return true;
    const uint32_t size = ReadBe32(sizeBytes);
    if (size == 0)
        return true;
    // The size comes from the scanner, so it is limited before it decides an allocation.
    if (size > CStoredCalibration::kMaxItemSize)
        return false;
    data.assign(size, 0);
    if (!direct) {
        // Without direct read an area has to be opened first: the command names the area, and the
        // offset argument carries its size.
        uint8_t begin[2] = {0x03, static_cast<uint8_t>(n)};
        if (scanner.ScanWriteBuffer(begin, 1, kAreaControl, size, 2) != 0)
            return false;
    }
    for (uint32_t at = 0; at < size; at += kPiece) {
        const uint32_t piece = std::min(size - at, kPiece);
        // With direct read the buffer id itself selects the area, 0xB0 + n. Otherwise the pieces
        // come through one shared buffer from the area opened above.
        const uint8_t id = direct ? static_cast<uint8_t>(kDirectArea + n) : kAreaData;
        if (scanner.ScanReadBuffer(data.data() + at, 1, id, at, piece) != 0)
            return false;
    }
    if (!direct) {
        uint8_t end[1] = {0x04};
        if (scanner.ScanWriteBuffer(end, 1, kAreaControl, size, 1) != 0)
            return false;
    }
    return true;
}

// Unlike an area, a block is read in a single transfer. k has to be 0 or 1.
bool ReadBlock(CScannerInterface& scanner, int k, uint32_t size, std::vector<uint8_t>& data)
{
    if (size > CStoredCalibration::kMaxItemSize)
        return false;
    data.assign(size, 0);
    return scanner.ScanReadBuffer(data.data(), 1, kBlockIds[k], 0, size) == 0;
}

// One area into the erased scanner; 0 or the failed command's code.
int WriteArea(CScannerInterface& scanner, int n, const std::vector<uint8_t>& data, bool direct)
{
    const uint32_t size = static_cast<uint32_t>(data.size());
    uint8_t begin[2] = {0x01, static_cast<uint8_t>(n)};
    // As for a read, the offset argument carries the total size while the command bytes name the
    // area.
    int code = scanner.ScanWriteBuffer(begin, 1, kAreaControl, size, 2);
    // The loop stops at the first failure and code keeps that command's result. The const_cast is
    // needed because ScanWriteBuffer takes a pointer to non-const data.
    for (uint32_t at = 0; code == 0 && at < size; at += kPiece)
        code = scanner.ScanWriteBuffer(const_cast<uint8_t*>(data.data()) + at, 1, kAreaData, at, std::min(size - at, kPiece));
    // A direct-read scanner gets no closing command for each area; one submit after the last area,
    // in SubmitAndWait, covers them all.
    if (code == 0 && !direct) {
        uint8_t end[2] = {0x02, static_cast<uint8_t>(n)};
        code = scanner.ScanWriteBuffer(end, 1, kAreaControl, 0, 2);
    }
    return code;
}

// The submit of a direct-read scanner and the wait for it to store the
// areas; after the last poll the restore goes on. False when a command fails.
bool SubmitAndWait(CScannerInterface& scanner, bool logFailures)
{
    uint8_t submit[1] = {0x02};
    if (scanner.ScanWriteBuffer(submit, 1, kAreaControl, 0, 1) != 0) {
        if (logFailures)
            Log_Msg("Restore failed : submit all writes failed");
        return false;
    }
    // The pause comes before the answer is looked at, so even a scanner that is done at once costs
    // one kSubmitPollMs. Running out of polls still returns true; in a restore the read-back then
    // shows whether the areas were stored.
    for (int poll = 0; poll < CStoredCalibration::kSubmitPolls; ++poll) {
        uint8_t done[1] = {0};
        if (scanner.ScanReadBuffer(done, 1, kSubmitStatus, 0, 1) != 0) {
            if (logFailures)
                Log_Msg("Restore failed :  wait for submit all writes to finish failed");
            return false;
        }
        plat::SleepMs(CStoredCalibration::kSubmitPollMs);
        if (done[0] == 1)
            break;
    }
    return true;
}

// What a scanner holds: its areas with data and its parameter blocks.
struct Held {
    std::vector<std::pair<int, std::vector<uint8_t>>> areas;
    std::vector<std::vector<uint8_t>> blocks;
};

// On false, held may be filled in part and must not be used for writing back; RestoreStored then
// passes a null pointer to PutBack.
bool ReadHeld(CScannerInterface& scanner, bool direct, const uint32_t (&blockSizes)[2], Held& held)
{
    for (int n = 0; n < CStoredCalibration::SWCAL_MAXFILES; ++n) {
        std::vector<uint8_t> data;
        if (!ReadArea(scanner, n, direct, data))
            return false;
        if (!data.empty())
            held.areas.emplace_back(n, std::move(data));
    }
    for (int k = 0; k < 2 && blockSizes[k] != 0; ++k) {
        std::vector<uint8_t> data;
        if (!ReadBlock(scanner, k, blockSizes[k], data))
            return false;
        held.blocks.push_back(std::move(data));
    }
    return true;
}

// After a write into the erased scanner failed: erase again and write back
// what the scanner held before the restore.
void PutBack(CScannerInterface& scanner, const Held* held, bool direct)
{
    if (!held) {
        Log_Msg("Restore failed : the scanner has no calibration now (its calibration could not be read before the erase)");
        return;
    }
    uint8_t erase[1] = {0x00};
    // Some areas may already hold new data, so the scanner is erased once more before the old
    // content goes in.
    bool ok = scanner.ScanWriteBuffer(erase, 1, kErase, 0, 1) == 0;
    // Once ok is false, the short circuit keeps further commands from being sent, here and in the
    // steps below.
    for (const auto& [n, data] : held->areas)
        ok = ok && WriteArea(scanner, n, data, direct) == 0;
    if (ok && direct && !held->areas.empty())
        ok = SubmitAndWait(scanner, false);
    for (size_t k = 0; ok && k < held->blocks.size(); ++k)
        ok = scanner.ScanWriteBuffer(const_cast<uint8_t*>(held->blocks[k].data()), 1, kBlockIds[k], 0,
                                     static_cast<uint32_t>(held->blocks[k].size())) == 0;
    Log_Msg(ok ? "Restore failed : the scanner's calibration from before the restore was written back"
               : "Restore failed : the scanner has no calibration now (its calibration could not be written back)");
}

}  // namespace

// A folder that does not exist counts as removed. Failures on single files do not end the loop:
// the other files are still deleted, and the result reports the failure at the end.
int CStoredCalibration::RemoveBackup(const std::string& folder)
{
    Log_Msg_Txt("CStoredCalibration::RemoveBackup: ", folder);
    BackupFolder(folder, m_folderStep).Recover();
    int result = 0;
    std::error_code ec;
    // status follows a link, so a link to a folder is treated as a folder. The files inside are
    // examined with symlink_status and have to be regular files.
    const fs::file_status state = fs::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        Log_Msg_Txt("std::filesystem::status: " + folder + " has failed because: " + std::to_string(ec.value()) +
                        " or: ",
                    ec.message());
        result = Code(kRemoveFailed);
    } else if (fs::is_directory(state)) {
        // Only the files a backup writes; anything else in the folder stays.
        std::vector<std::string> names;
        for (int n = 0; n < SWCAL_MAXFILES; ++n)
            names.push_back(FlashFile(folder, n));
        for (int k = 0; k < 2; ++k)
            names.push_back(ParmFile(folder, k));
        names.push_back(WorkingFile(folder));
        names.push_back(InfoFile(folder));
        for (const std::string& name : names) {
            std::error_code removeError;
            const fs::file_status fileState = fs::symlink_status(name, removeError);
            // Missing files are normal, since a backup writes no file for an empty area or an
            // absent block.
            if (!fs::exists(fileState))
                continue;
            if (!fs::is_regular_file(fileState) || !fs::remove(name, removeError) || removeError) {
                // Something other than a regular file is refused without a system error, so one is
                // filled in to give the log a number and a text.
                if (!removeError)
                    removeError = std::make_error_code(std::errc::is_a_directory);
                Log_Msg_Txt("std::filesystem::remove: " + name + " has failed because: " +
                                std::to_string(removeError.value()) + " or: ",
                            removeError.message());
                result = Code(kRemoveFailed);
            }
        }
        std::error_code emptyError;
        // The folder goes only when nothing is left in it. With foreign files inside it stays, and
        // the call still succeeds.
        if (result == 0 && fs::is_empty(folder, emptyError) && !emptyError) {
            std::error_code removeError;
            if (!fs::remove(folder, removeError)) {
                Log_Msg_Txt("std::filesystem::remove: " + folder + " has failed because: " +
                                std::to_string(removeError.value()) + " or: ",
                            removeError.message());
                result = Code(kRemoveFailed);
            }
        }
    } else if (fs::exists(state)) {
        Log_Msg_Txt("CStoredCalibration::RemoveBackup: not a folder: ", folder);
        result = Code(kRemoveFailed);
    }
    Log_Msg_Txt("CStoredCalibration::RemoveBackup: ", result == 0 ? "Succeeded" : "Failed");
    return result;
}

int CStoredCalibration::Backup(const std::string& folder)
{
    Log_Msg_Txt("BackupCalibration", folder);
    const std::vector<uint8_t> c1 = ReadPage(m_scanner, 0xC1);
    if (c1.empty()) {
        Log_Msg("Backup failed : can not read inquiry page 0xC1");
        return Code(kBackupFailed);
    }
    if (!BackupSupported(c1)) {
        Log_Msg("Backup failed : no support for backup / restore");
        return Code(kBackupFailed);
    }
    uint8_t status[39] = {};
    int received = 0;
    // Only the success of this read counts: a scanner that cannot report its status is not backed
    // up. The bytes themselves are not looked at.
    if (m_scanner.ScanRead(status, sizeof status, 0x80, 0, received) != 0) {
        Log_Msg("Backup failed : can not read scanner status");
        return Code(kBackupFailed);
    }
    const std::vector<uint8_t> c0 = ReadPage(m_scanner, 0xC0);
    if (c0.empty()) {
        Log_Msg("Backup failed : can not read inquiry page 0xC0");
        return Code(kBackupFailed);
    }
    uint32_t blockSizes[2];
    BlockSizes(c0, blockSizes);

    // The new backup is written whole beside the folder and then put in its
    // place, so a process killed at any point leaves the old backup or the new.
    qln::lowlevel::sf::CBackupFolder place = BackupFolder(folder, m_folderStep);
    place.Recover();
    int fresh = -1;
    // OpenFresh hands over a descriptor of the new folder, which this method closes once the files
    // are written.
    if (place.MakeFresh() != 0 || place.OpenFresh(fresh) != 0) {
        Log_Msg("Backup failed : can not create storage directory");
        Log_Msg(folder);
        return Code(kCannotCreateFolder);
    }
    const int result = WriteBackupInto(fresh, plat::NewFileMode(place.Fresh()), c0, c1,
                                       blockSizes);
    ::close(fresh);
    // Leaving before PutInPlace keeps an incomplete backup from taking the place of the old one.
    if (result != 0)
        return result;
    if (const int error = place.PutInPlace(); error != 0) {
        Log_Msg_Int("Backup failed : can not put the backup in place, error code: ", error);
        return Code(kBackupFailed);
    }

    Log_Msg("CStoredCalibration::Backup: Succeeded");
    return 0;
}

int CStoredCalibration::WriteBackupInto(int fresh, mode_t mode, const std::vector<uint8_t>& c0,
                                        const std::vector<uint8_t>& c1, const uint32_t (&blockSizes)[2])
{
    // Called before each file is written; m_folderStep may be empty, and calling an empty
    // std::function would throw.
    const auto step = [this] {
        if (m_folderStep)
            m_folderStep();
    };
    char name[32];
    const bool direct = DirectRead(c1);
    CWorkingCalibration::Snapshot working;
    for (int n = 0; n < SWCAL_MAXFILES; ++n) {
        std::vector<uint8_t> data;
        if (!ReadArea(m_scanner, n, direct, data))
            return Code(kBackupFailed);
        // No file is written for an empty area; its cleared bit in heldAreas records that it was
        // empty.
        if (data.empty())
            continue;
        // One bit for each area with data: areas 0 and 3 give 1 + 8 = 9. heldAreas is cut to 16
        // bits, so area numbers have to stay below 16.
        working.heldAreas = static_cast<uint16_t>(working.heldAreas | (1u << n));
        std::snprintf(name, sizeof name, "flash_%02d.dat", n);
        step();
        if (!WriteItem(fresh, name, data.data(), static_cast<uint32_t>(data.size()), mode))
            return Code(kBackupFailed);
    }

    // Block 1 is saved only when block 0 exists, because the loop ends at the first size of 0.
    for (int k = 0; k < 2 && blockSizes[k] != 0; ++k) {
        std::vector<uint8_t> data;
        if (!ReadBlock(m_scanner, k, blockSizes[k], data))
            return Code(kBackupFailed);
        std::snprintf(name, sizeof name, "parm_%02d.dat", k);
        step();
        if (!WriteItem(fresh, name, data.data(), blockSizes[k], mode))
            return Code(kBackupFailed);
    }

    // The working values and which areas were empty: a restore gives the
    // scanner back all that a calibration run may change.
    if (m_layout.cameras > 0 && !CWorkingCalibration(m_scanner).Read(m_layout, working.values)) {
        Log_Msg("Backup failed : can not read the working calibration values");
        return Code(kBackupFailed);
    }
    Log_Msg_Int("Backup: working calibration values: ", static_cast<int>(working.values.size()));
    step();
    // Written even without a camera layout, when no values were read: a restore needs heldAreas to
    // tell an empty area from a lost file.
    if (!WriteNewFile(fresh, CWorkingCalibration::kFileName, CWorkingCalibration::Serialise(working), mode))
        return Code(kBackupFailed);

    // The scanner the backup belongs to, checked by Restore; written last, as
    // the mark of a complete backup.
    const std::string info = std::string(kSerialKey) + SerialNumber(c0) + "\n";
    step();
    if (!WriteNewFile(fresh, kInfoFile, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(info.data()), info.size()),
                      mode))
        return Code(kBackupFailed);
    return 0;
}

int CStoredCalibration::Restore(const std::string& folder)
{
    // The working values are touched only after the areas and blocks have been written and read
    // back without a difference.
    if (const int result = RestoreStored(folder); result != 0)
        return result;
    return RestoreWorking(folder);
}

int CStoredCalibration::RestoreWorking(const std::string& folder)
{
    CWorkingCalibration::Snapshot snapshot;
    // RestoreStored has already parsed this file before the erase; it is read again here for its
    // values. A backup without it is an older one, and the restore then ends successfully with
    // areas and blocks alone.
    switch (ReadWorking(folder, snapshot)) {
    case WorkingOutcome::Missing:
        Log_Msg("Restore: the backup holds no working calibration values");
        Log_Msg("CStoredCalibration::Restore: Succeeded");
        return 0;
    case WorkingOutcome::Bad:
        Log_Msg_Txt("Restore failed : unreadable file ", WorkingFile(folder));
        return Code(kRestoreFailed);
    case WorkingOutcome::Done: break;
    }
    if (m_diagnostics.EnterTestMode() != 0) {
        Log_Msg("Restore failed : can not send diagnostics");
        return Code(kRestoreFailed);
    }
    std::vector<std::string> differing;
    // Two kinds of failure are kept apart: a nonzero code is an error of the write itself, while
    // differing names the values that did not read back as stored.
    if (const int code = CWorkingCalibration(m_scanner).Write(snapshot.values, differing); code != 0) {
        Log_Msg_Int("Restore failed : the working calibration values could not be written, error: ", code);
        return Code(kRestoreFailed);
    }
    // Each differing value is logged before the call fails, so the log shows the full extent.
    for (const std::string& name : differing)
        Log_Msg_Txt("Restore failed : read back not as in the backup: ", name);
    if (!differing.empty())
        return Code(kRestoreFailed);
    Log_Msg_Int("Restore: working calibration values written and read back: ",
                static_cast<int>(snapshot.values.size()));
    Log_Msg("CStoredCalibration::Restore: Succeeded");
    return 0;
}

int CStoredCalibration::RestoreStored(const std::string& folder)
{
    Log_Msg_Txt("RestoreCalibration", folder);
    BackupFolder(folder, m_folderStep).Recover();
    const std::vector<uint8_t> c1 = ReadPage(m_scanner, 0xC1);
    if (c1.empty()) {
        Log_Msg("Restore failed : can not read inquiry page 0xC1");
        return Code(kRestoreFailed);
    }
    if (!BackupSupported(c1)) {
        Log_Msg("Restore failed : calibration backup not supported");
        return Code(kRestoreFailed);
    }
    const std::vector<uint8_t> c0 = ReadPage(m_scanner, 0xC0);
    if (c0.empty()) {
        Log_Msg("Restore failed : can not read inquiry page 0xC0");
        return Code(kRestoreFailed);
    }
    // Without a serial number the scanner cannot be matched with the backup, so the restore ends
    // before any file is read.
    if (c0[129] == 0) {
        Log_Msg("Restore failed : no serial number");
        return Code(kNoSerialNumber);
    }
    const std::string serial = SerialNumber(c0);
    // An absent serial is accepted with a log line; only a serial that is present and different
    // refuses the restore.
    const std::optional<std::string> backupSerial = ReadInfoSerialOfFolder(folder);
    if (!backupSerial) {
        Log_Msg("Restore: the backup does not name its scanner (no info.dat); restored as it is");
    } else if (*backupSerial != serial) {
        Log_Msg_Txt("Restore failed : the backup belongs to another scanner", *backupSerial);
        return Code(kRestoreFailed);
    }

    // Everything is read and checked before the scanner's calibration is erased.
    CWorkingCalibration::Snapshot working;
    const WorkingOutcome workingOutcome = ReadWorking(folder, working);
    if (workingOutcome == WorkingOutcome::Bad) {
        Log_Msg_Txt("Restore failed : unreadable file ", WorkingFile(folder));
        return Code(kRestoreFailed);
    }
    // With the working file, heldAreas tells which area files have to exist. Without it a missing
    // file may mean an empty area or a lost one, and is only logged.
    const bool knowsHeld = workingOutcome == WorkingOutcome::Done;
    Item areas[SWCAL_MAXFILES];
    bool present[SWCAL_MAXFILES] = {};
    int restorable = 0;
    bool lost = false;
    for (int n = 0; n < SWCAL_MAXFILES; ++n) {
        const std::string name = FlashFile(folder, n);
        Log_Msg_Txt("Restoring special flash file: ", name);
        // With heldAreas 9, areas 0 and 3 need their files; a missing flash_01.dat just means that
        // area 1 was empty.
        const bool held = knowsHeld && (working.heldAreas & (1u << n)) != 0;
        // The cases that end in continue go on to the next area. Those that end in break only
        // leave the switch and reach the failure below it, so one damaged file refuses the whole
        // restore while the scanner is still unchanged.
        switch (ReadItem(name, areas[n])) {
        case ReadOutcome::Missing:
            if (held) {
                // The area held data at the backup: without it the restore would lose it.
                Log_Msg("ERROR: File not found, the area held data when the backup was made");
                // Not returned at once, so that the log names every missing file.
                lost = true;
                continue;
            }
            Log_Msg(knowsHeld ? "Empty when the backup was made: erased" : "File not found (not necessarily an error)");
            continue;
        case ReadOutcome::Done:
            Log_Msg_Int("Size: ", static_cast<int>(areas[n].size));
            present[n] = true;
            ++restorable;
            continue;
        case ReadOutcome::NoSize: Log_Msg("ERROR: Could not read size"); break;
        case ReadOutcome::ZeroSize: Log_Msg("ERROR: Size is 0"); break;
        case ReadOutcome::BadData: Log_Msg("ERROR: Unable to read file"); break;
        }
        Log_Msg("Restore failed : not successful 1");
        return Code(kRestoreFailed);
    }
    if (lost) {
        Log_Msg(restorable == 0 ? "Restore failed : no special flash files present"
                                : "Restore failed : a special flash file of the backup is missing");
        // No usable area file at all gets its own code; a backup that lacks only some of them is a
        // general restore failure.
        return Code(restorable == 0 ? kNoCalibrationFiles : kRestoreFailed);
    }
    // With knowsHeld, zero files is a valid backup of a scanner whose areas were all empty, and
    // the restore goes on to erase them.
    if (restorable == 0 && !knowsHeld) {
        Log_Msg("Restore failed : no special flash files present");
        return Code(kNoCalibrationFiles);
    }

    uint32_t blockSizes[2];
    BlockSizes(c0, blockSizes);
    Item blocks[2];
    bool blockPresent[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::string name = ParmFile(folder, k);
        Log_Msg_Txt("Restoring parameter block: ", name);
        const ReadOutcome outcome = ReadItem(name, blocks[k]);
        if (outcome == ReadOutcome::Missing) {
            Log_Msg("ERROR: Could not open file");
            // Block 0 is required. Block 1 may be missing, and blockPresent[1] then stays false.
            if (k == 0) {
                Log_Msg("Restore failed : no PMB files present");
                return Code(kNoParameterFiles);
            }
            break;
        }
        if (outcome != ReadOutcome::Done) {
            Log_Msg(outcome == ReadOutcome::NoSize ? "ERROR: Could not read size" : "ERROR: Unable to read file");
            Log_Msg("Restore failed : during parm blocks");
            return Code(kRestoreFailed);
        }
        Log_Msg_Int("Size: ", static_cast<int>(blocks[k].size));
        // The stored size has to equal the one the scanner reports, unless page 0xC1 waives the
        // check or the scanner reports no size.
        if (!SkipBlockSizeCheck(c1) && blockSizes[k] != 0 && blocks[k].size != blockSizes[k]) {
            Log_Msg("Restore failed : during parm blocks");
            return Code(kRestoreFailed);
        }
        blockPresent[k] = true;
    }

    if (m_diagnostics.EnterTestMode() != 0) {
        Log_Msg("Restore failed : can not send diagnostics");
        return Code(kRestoreFailed);
    }
    // What the scanner holds now, written back should the new calibration not go in.
    const bool direct = DirectRead(c1);
    Held held;
    // This copy has to be taken before the erase, as nothing can be read afterwards. A failed read
    // does not stop the restore; it only removes the way back.
    const bool haveHeld = ReadHeld(m_scanner, direct, blockSizes, held);
    if (!haveHeld)
        Log_Msg("Restore: the scanner's calibration could not be read; a failed restore cannot put it back");
    const Held* previous = haveHeld ? &held : nullptr;
    uint8_t erase[1] = {0x00};
    // Up to here a failure leaves the stored calibration as it was; from here on the scanner
    // depends on the writes that follow.
    if (m_scanner.ScanWriteBuffer(erase, 1, kErase, 0, 1) != 0) {
        Log_Msg("Restore failed : during erase old calibration data");
        return Code(kRestoreFailed);
    }

    for (int n = 0; n < SWCAL_MAXFILES; ++n) {
        // An area without a file gets no write and so stays empty after the erase.
        if (!present[n])
            continue;
        const int code = WriteArea(m_scanner, n, areas[n].data, direct);
        if (code != 0) {
            Log_Msg_Int("ERROR: ScanWriteBuffer failed", code);
            Log_Msg("Restore failed : not successful 1");
            PutBack(m_scanner, previous, direct);
            return Code(kRestoreFailed);
        }
    }

    // The areas are submitted before the blocks are written; PutBack keeps the same order.
    if (direct && !SubmitAndWait(m_scanner, true)) {
        PutBack(m_scanner, previous, direct);
        return Code(kRestoreFailed);
    }

    for (int k = 0; k < 2 && blockPresent[k]; ++k) {
        const int code = m_scanner.ScanWriteBuffer(blocks[k].data.data(), 1, kBlockIds[k], 0, blocks[k].size);
        if (code != 0) {
            Log_Msg_Int("ERROR: ScanWriteBuffer failed", code);
            Log_Msg("Restore failed : not successful 2");
            PutBack(m_scanner, previous, direct);
            return Code(kRestoreFailed);
        }
    }

    // Read back: every area as in the backup (the empty ones empty), every block written.
    bool same = true;
    for (int n = 0; n < SWCAL_MAXFILES; ++n) {
        std::vector<uint8_t> data;
        // ReadArea also reports an unreadable size as an empty area. For an area that was just
        // written, this shows up as a difference in the next test.
        if (!ReadArea(m_scanner, n, direct, data)) {
            Log_Msg_Int("Restore failed : can not read back special flash area ", n);
            // The loop goes on after a difference, so that the log names each area and block that
            // does not match.
            same = false;
        } else if (present[n] ? data != areas[n].data : !data.empty()) {
            Log_Msg_Int("Restore failed : special flash area not as in the backup: ", n);
            same = false;
        }
    }
    for (int k = 0; k < 2 && blockPresent[k]; ++k) {
        std::vector<uint8_t> data;
        // Read with the size from the file rather than the one in page 0xC0, since the two may
        // differ when the size check is waived.
        if (!ReadBlock(m_scanner, k, blocks[k].size, data) || data != blocks[k].data) {
            Log_Msg_Int("Restore failed : parameter block not as in the backup: ", k);
            same = false;
        }
    }
    if (!same)
        return Code(kRestoreFailed);
    // The line that reports overall success is left to RestoreWorking, which still has to run.
    Log_Msg("CStoredCalibration::Restore: special flash and parameter blocks written and read back");
    return 0;
}
