// Calport over the scanner library and the network scanner emulator on
// loopback: inquiry data, diagnostics, adjust, the buffers and items of the
// value classes, and backup, removal and restore of the stored calibration.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CAdjust.h"
#include "calport/CColorMatrix.h"
#include "calport/CLinearity.h"
#include "calport/CStoredCalibration.h"
#include "calport/CWorkingCalibration.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "ScannerTestFiles.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr char kSerial[] = "CAL000000001";
constexpr unsigned kNetworkHardware = 4;

// A file that cannot be opened gives empty bytes, just as an empty file does, so a size check has
// to come before a fixed offset is used.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// have left its buffer before the next call opens the path.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
}

// Gives back the raw status of std::system, so callers compare it with 0. With diff and cmp, 0
// means no difference, while a missing file also counts as non-zero.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs every test against an emulator, library session and folder of its own. Member order
// matters: m_interface is built on m_handle, and m_pages and m_diag on m_interface, all before
// SetUp has found a scanner.
class CalportEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The emulator has to be running before the scanner files are written, because they carry
        // the command port it is asked for. Both come before the library is opened.
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners[0].hostName = "QLNEMU-CAL";
        settings.scanners[0].serial = kSerial;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-CAL", m_emulator->CommandPort(0), kSerial);
        SetLogFile(m_root.sub("calport.log"));
        // The clock in place is kept for TearDown, because m_clock is a member and goes away with
        // the fixture while the setting is global.
        m_previousClock = Calport_SetClock(&m_clock);

        // The bindings unload the library when the process ends; one more
        // reference keeps it mapped, so the leak check at exit still sees
        // what its globals hold.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        ASSERT_EQ(ScanFwd_OpenLib(), 0);
        int open = 0;
        int walked = 0;
        // The first call passes 1 and the later ones 0, which moves the walk on from one scanner
        // to the next. It ends at the first network scanner, at a non-zero result, or after 100
        // steps.
        for (int rc = ScanFwd_GetNextScanner(&m_handle, &open, 1); rc == 0 && walked < 100;
             rc = ScanFwd_GetNextScanner(&m_handle, &open, 0), ++walked)
            if (static_cast<unsigned>(ScanFwd_GetHardwareType(m_handle)) == kNetworkHardware)
                break;
        // The walk can also end without a match, so the type is checked once more before the
        // scanner is opened.
        ASSERT_EQ(static_cast<unsigned>(ScanFwd_GetHardwareType(m_handle)), kNetworkHardware);
        ASSERT_EQ(ScanFwd_OpenScanner(m_handle), 0);
        // Set only here, after the last assertion. A failed ASSERT leaves SetUp early but TearDown
        // still runs, and this flag tells it whether there is a scanner to close.
        m_opened = true;
    }

    // Undoes SetUp from the inside out: scanner, library, clock, log file, and the emulator last,
    // so that closing the scanner still finds its other end.
    void TearDown() override
    {
        if (m_opened)
            ScanFwd_CloseScanner(m_handle);
        ScanFwd_CloseLib();
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        m_emulator->Stop();
        ::unsetenv("QLN_LOWLEVEL_INI");
    }

    // Filters the emulator's log by opcode and, unless byte2 is -1, by the third command byte,
    // which is the buffer id for 0x3B and 0x3C and the data type for 0x28 and 0x2A. The log runs
    // from the last ClearCommandLog, so a test that counts commands clears it first.
    std::vector<qlnemu::CommandLogEntry> Commands(uint8_t opcode, int byte2 = -1) const
    {
        std::vector<qlnemu::CommandLogEntry> out;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode && (byte2 < 0 || e.cdb[2] == byte2))
                out.push_back(e);
        return out;
    }
    // The transfer length is a 24-bit big-endian number in command bytes 6 to 8: 0x00 0x80 0x00
    // gives 0x8000.
    static uint32_t Length(const qlnemu::CommandLogEntry& e)
    {
        return uint32_t{e.cdb[6]} << 16 | uint32_t{e.cdb[7]} << 8 | e.cdb[8];
    }
    // A write to buffer 0x3F counts as the sign of the erase. The answer covers everything since
    // the log was last cleared, so an earlier restore would still show.
    bool Erased() const { return !Commands(0x3B, 0x3F).empty(); }
    // Ends in a slash, so that tests can append a file name directly.
    std::string Folder(const std::string& name) const { return m_root.sub(name) + "/"; }

    qlntest::LibraryTestRoot m_root;
    plat::ManualClock m_clock;
    plat::Clock* m_previousClock = nullptr;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    int m_handle = 0;
    bool m_opened = false;
    // Built while m_handle is still 0. This works because the interface follows the variable and
    // picks up the handle that SetUp stores later.
    CScannerInterface m_interface{m_handle};
    CInquiryPages m_pages{m_interface};
    CDiagnostics m_diag{m_interface};
};

TEST_F(CalportEmulator, InquiryDiagnosticsAndAdjust)
{
    // The defaults passed here differ from the expected values ("" against the serial, false
    // against true, 0 against 512), so a page that could not be read would fail the checks.
    EXPECT_EQ(m_pages.GetString(PageC0, 129, 12, ""), kSerial);
    EXPECT_TRUE(m_pages.GetFlag(PageC1, 126, 3, false));
    EXPECT_EQ(m_pages.GetUInt32(PageC0, 148, 0), 512u);
    EXPECT_FALSE(m_pages.Supports(PageC8));

    EXPECT_EQ(m_diag.EnterTestMode(), 0);
    // The first byte of the data read with type 0x80 tells the scanner's state here: 6 in test
    // mode and 4 once it has been left.
    uint8_t status[21] = {};
    int received = 0;
    EXPECT_EQ(m_interface.ScanRead(status, 21, 0x80, 0, received), 0);
    EXPECT_EQ(status[0], 6);
    EXPECT_EQ(m_diag.ExitTestMode(), 0);
    EXPECT_EQ(m_interface.ScanRead(status, 21, 0x80, 0, received), 0);
    EXPECT_EQ(status[0], 4);
    EXPECT_TRUE(m_diag.ReceiveDiagnosticErrors().empty());

    // The two reads of type 0x80 above would otherwise be counted with the polls of the adjust,
    // making 7 instead of 5.
    m_emulator->ClearCommandLog();
    CAdjust adjust(m_interface, m_pages, m_diag);
    EXPECT_EQ(adjust.AdjustAndStitch(AdjustWait), 0);
    const auto sends = Commands(0x2A, 0xFF);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].dataOut, 4u);
    // Busy for two reads, then the five polls every wait makes at least.
    EXPECT_EQ(Commands(0x28, 0x80).size(), 5u);
}

TEST_F(CalportEmulator, PendingDiagnosticErrorsAreReceivedUntilTheyAreCleared)
{
    // The present status is taken, changed and set again, so its other fields keep their values.
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    status.diagnosticErrors = {{0x0102, "Lamp too dark"}};
    m_emulator->SetStationStatus(0, status);
    const auto errors = m_diag.ReceiveDiagnosticErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0x0102);
    // The text has a fixed width and is filled up with zero bytes. Going through c_str() cuts it
    // at the first zero, where a direct comparison would also compare the padding.
    EXPECT_EQ(errors[0].text.c_str(), std::string("Lamp too dark"));
    EXPECT_EQ(errors[0].result, static_cast<int>(ScanFwd_DiagnosticsErrorCode2QlnResult(0x0102)));
    EXPECT_NE(errors[0].result, 0);

    // A std::string gives the writable bytes that the send takes. The 12 characters go out without
    // a terminating zero.
    std::string clear = "clear errors";
    ASSERT_EQ(m_interface.ScanSend(reinterpret_cast<uint8_t*>(clear.data()), static_cast<int>(clear.size()), 0xF0, 0x10),
              0);
    EXPECT_TRUE(m_diag.ReceiveDiagnosticErrors().empty());
}

TEST_F(CalportEmulator, BuffersAndItemsOfTheValueClasses)
{
    CEdgeAdjust edge(m_interface, m_pages);
    EXPECT_EQ(edge.Set(-2, 16, 0, 1), 0);
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(edge.Get(a, b, c, d), 0);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(d, 1);
    // The four values are stored as signed 16-bit big-endian numbers: -2 becomes FF FE and 16
    // becomes 00 10.
    EXPECT_EQ(m_emulator->BufferContents(0, 8), (Bytes{0xFF, 0xFE, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01}));

    CColorMatrix matrix(m_interface);
    // Both 1.5 and -0.25 are exact in binary, so a change in them on the way back comes from the
    // conversion and not from the literals.
    const double values[9] = {1.5, -0.25, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(matrix.Set(ColorMatrixSRGB, values), 0);
    double back[9] = {};
    EXPECT_EQ(matrix.Get(ColorMatrixSRGB, back, false), 0);
    EXPECT_DOUBLE_EQ(back[0], 1.5);
    EXPECT_DOUBLE_EQ(back[1], -0.25);

    CScaling scaling(m_interface);
    EXPECT_EQ(scaling.SetX_ThousandsOfAPercent(125, CScaling::User), 0);
    EXPECT_EQ(scaling.SetY_ThousandsOfAPercent(-40, CScaling::User), 0);
    CLinearity linearity(m_interface);
    CLinearity::Table table(2);
    // One pair away from index zero, with a negative second value, shows on reading back that both
    // the position and the sign survive.
    table[0][3][2] = {5, -6};
    EXPECT_EQ(linearity.Set(table), 0);
    int x = 0;
    EXPECT_EQ(scaling.GetX_ThousandsOfAPercent(x, CScaling::User), 0);
    CLinearity::Table read(2);
    EXPECT_EQ(linearity.Get(read), 0);
    EXPECT_EQ(read[0][3][2].second, -6);
    // Starts as true, so the false expected below has to come from the call.
    bool isDefault = true;
    EXPECT_EQ(linearity.IsDefault(isDefault, 2), 0);
    EXPECT_FALSE(isDefault);
}

TEST_F(CalportEmulator, BackupRemoveAndRestore)
{
    CStoredCalibration stored(m_interface, m_diag);
    // Parameter blocks with content of their own.
    Bytes block0(512), block1(96);
    // The values wrap at 256, so block 0 repeats a pattern in which neighbouring bytes differ.
    // Block 1 counts down from 200 to 105, which keeps the two blocks apart.
    for (size_t i = 0; i < block0.size(); ++i)
        block0[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < block1.size(); ++i)
        block1[i] = static_cast<uint8_t>(200 - i);
    ASSERT_EQ(m_interface.ScanWriteBuffer(block0.data(), 1, 0x16, 0, 512), 0);
    ASSERT_EQ(m_interface.ScanWriteBuffer(block1.data(), 1, 0x1A, 0, 96), 0);

    m_emulator->ClearCommandLog();
    const std::string a = Folder("backup/a");
    ASSERT_EQ(stored.Backup(a), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(a))
        names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    // Areas 1 and 2 have no file in the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"flash_00.dat", "flash_03.dat", "info.dat", "parm_00.dat", "parm_01.dat",
                                               "working.dat"}));
    // Areas move in pieces of at most 0x8000 bytes.
    std::vector<uint32_t> pieces;
    for (const auto& e : Commands(0x3C, 0xA1))
        pieces.push_back(Length(e));
    // Area 0 holds 0x8001 bytes and so takes a full piece and one of a single byte. Area 3 follows
    // with three full pieces, 0x18000 bytes in all.
    EXPECT_EQ(pieces, (std::vector<uint32_t>{0x8000, 1, 0x8000, 0x8000, 0x8000}));
    const Bytes area0 = ReadFile(a + "flash_00.dat");
    ASSERT_EQ(area0.size(), 4u + 0x8001);
    // Each area file starts with its data length as four big-endian bytes, here 00 00 80 01,
    // followed by that many bytes. The parameter block files have a prefix of the same size.
    EXPECT_EQ(Bytes(area0.begin(), area0.begin() + 4), (Bytes{0, 0, 0x80, 0x01}));
    const Bytes parm0 = ReadFile(a + "parm_00.dat");
    EXPECT_EQ(Bytes(parm0.begin() + 4, parm0.end()), block0);
    const std::string info = std::string("Serial=") + kSerial + "\n";
    EXPECT_EQ(ReadFile(a + "info.dat"), Bytes(info.begin(), info.end()));

    // A changed calibration restored and read back.
    const std::string b = Folder("backup/b");
    fs::copy(a, b);
    Bytes changed = area0;
    // Starts behind the four length bytes, so the file still agrees with its own header and only
    // the calibration data differs.
    for (size_t i = 4; i < changed.size(); i += 3)
        changed[i] ^= 0x5A;
    WriteFile(b + "flash_00.dat", changed);
    Bytes parmChanged = parm0;
    // Index 10 of the file is byte 6 of the block, after the four-byte prefix.
    parmChanged[10] ^= 0xFF;
    WriteFile(b + "parm_00.dat", parmChanged);
    m_emulator->ClearCommandLog();
    ASSERT_EQ(stored.Restore(b), 0);
    EXPECT_TRUE(Erased());
    const std::string c = Folder("backup/c");
    ASSERT_EQ(stored.Backup(c), 0);
    // Compares every file of the folders byte for byte, so a backup taken after the restore must
    // repeat the restored one, including info.dat and working.dat.
    EXPECT_EQ(Shell("diff -r " + b + " " + c), 0);
    EXPECT_NE(Shell("cmp " + a + "flash_00.dat " + c + "flash_00.dat"), 0);

    // And the original back again.
    ASSERT_EQ(stored.Restore(a), 0);
    const std::string d = Folder("backup/d");
    ASSERT_EQ(stored.Backup(d), 0);
    EXPECT_EQ(Shell("diff -r " + a + " " + d), 0);
    EXPECT_EQ(Shell("cmp " + a + "flash_03.dat " + d + "flash_03.dat"), 0);

    // Removal takes only what a backup writes.
    EXPECT_EQ(stored.RemoveBackup(d), 0);
    EXPECT_FALSE(fs::exists(d));
    std::ofstream(c + "notes.txt") << "keep";
    EXPECT_EQ(stored.RemoveBackup(c), 0);
    EXPECT_TRUE(fs::exists(c + "notes.txt"));
    EXPECT_FALSE(fs::exists(c + "flash_00.dat"));
    EXPECT_EQ(stored.RemoveBackup(Folder("backup/never")), 0);

    // A backup without info.dat is restored.
    fs::remove(b + "info.dat");
    EXPECT_EQ(stored.Restore(b), 0);
    // Log lines may still be buffered, so they are flushed before the file is read through a
    // second stream.
    TheLog().Flush();
    std::ifstream log(m_root.sub("calport.log"));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Restore: the backup does not name its scanner (no info.dat); restored as it is"),
              std::string::npos);
}

TEST_F(CalportEmulator, BadBackupsLeaveTheCalibrationAlone)
{
    CStoredCalibration stored(m_interface, m_diag);
    const std::string a = Folder("a");
    ASSERT_EQ(stored.Backup(a), 0);

    // Each case starts from a copy of a good backup, spoils it in one way and names the error
    // number expected from Restore. The "size" file agrees with its own header, 4 announced and 4
    // present, but block 0 holds 512 bytes.
    struct Case {
        std::string name;
        std::function<void(const std::string&)> spoil;
        int number;
    } cases[] = {
        {"size", [](const std::string& f) { WriteFile(f + "parm_00.dat", Bytes{0, 0, 0, 4, 1, 2, 3, 4}); }, 962},
        {"short", [](const std::string& f) {
             Bytes area = ReadFile(f + "flash_03.dat");
             // The header still announces the old length, so the file is now one byte short of it.
             area.pop_back();
             WriteFile(f + "flash_03.dat", area);
         }, 962},
        {"zero", [](const std::string& f) { WriteFile(f + "flash_00.dat", Bytes{0, 0, 0, 0}); }, 962},
        {"other", [](const std::string& f) { std::ofstream(f + "info.dat") << "Serial=OTHER0000001\n"; }, 962},
        {"unnamed", [](const std::string& f) { std::ofstream(f + "info.dat") << "Serial=\n"; }, 962},
        {"garbage", [](const std::string& f) { std::ofstream(f + "info.dat") << "\x01\x7Fgarbage"; }, 962},
        {"emptyline", [](const std::string& f) { std::ofstream(f + "info.dat") << "\nSerial=" << kSerial << "\n"; }, 962},
        {"infofolder", [](const std::string& f) {
             // A missing info.dat is accepted, but here the name exists and cannot be read as a
             // file, which is refused.
             fs::remove(f + "info.dat");
             fs::create_directory(f + "info.dat");
         }, 962},
        {"linkedarea", [](const std::string& f) {
             // The link target is relative to the link's own folder, so the area's full content
             // can still be reached. The refusal does not come from wrong data.
             fs::rename(f + "flash_03.dat", f + "elsewhere.dat");
             fs::create_symlink("elsewhere.dat", f + "flash_03.dat");
         }, 962},
        {"16MiB", [](const std::string& f) {
             // 16 MiB is 0x1000000, written as 01 00 00 00 in the header. That is one more than
             // the 0xFFFFFF a 24-bit command field can hold.
             Bytes area(4 + (16u << 20), 1);
             area[0] = 1;
             area[1] = area[2] = area[3] = 0;
             WriteFile(f + "flash_02.dat", area);
         }, 962},
        {"noparm", [](const std::string& f) { fs::remove(f + "parm_00.dat"); }, 1027},
        {"noflash", [](const std::string& f) {
             // Both area files of the backup have to go to reach 1026. Losing parm_00.dat alone
             // gives 1027.
             fs::remove(f + "flash_00.dat");
             fs::remove(f + "flash_03.dat");
         }, 1026},
    };
    for (const Case& bad : cases) {
        const std::string f = Folder(bad.name);
        fs::copy(a, f);
        bad.spoil(f);
        // Cleared for each case, so the checks for an erase and for test mode see this restore and
        // not the one before.
        m_emulator->ClearCommandLog();
        EXPECT_EQ(static_cast<uint32_t>(stored.Restore(f)), ToQlnResult(bad.number)) << bad.name;
        EXPECT_FALSE(Erased()) << bad.name;
        EXPECT_TRUE(Commands(0x1D).empty()) << bad.name;  // not even the test mode
    }
    // Taken once after all the cases, so a change made by one of them would show here.
    const std::string after = Folder("after");
    ASSERT_EQ(stored.Backup(after), 0);
    EXPECT_EQ(Shell("diff -r " + a + " " + after), 0);
}

// A write into the erased scanner that fails puts back what the scanner held:
// a 5 MiB area (within what the commands carry, beyond what the scanner
// takes) and faults injected into the area data and parameter block writes.
TEST_F(CalportEmulator, FailedWriteAfterTheEraseWritesTheOldCalibrationBack)
{
    CStoredCalibration stored(m_interface, m_diag);
    const std::string a = Folder("a");
    ASSERT_EQ(stored.Backup(a), 0);
    // The backup to restore differs from what the scanner holds.
    const std::string b = Folder("b");
    fs::copy(a, b);
    Bytes parm = ReadFile(b + "parm_00.dat");
    // Without this difference the final comparison with the first backup could not tell the old
    // calibration from the one being restored.
    parm[20] ^= 0xFF;
    WriteFile(b + "parm_00.dat", parm);
    struct Case {
        const char* name;
        int bufferId;  // -1: no fault, a 5 MiB area instead
    } cases[] = {{"toolarge", -1}, {"areadata", 0xA1}, {"block", 0x16}};
    for (const Case& c : cases) {
        const std::string f = Folder(c.name);
        fs::copy(b, f);
        qlnemu::Faults faults;
        if (c.bufferId < 0) {
            // 5 MiB is 0x500000, which gives the header 00 50 00 00. The first backup has no
            // flash_02.dat, so this area comes on top of the others.
            Bytes area(4 + (5u << 20), 7);
            area[0] = 0;
            area[1] = 0x50;
            area[2] = area[3] = 0;
            WriteFile(f + "flash_02.dat", area);
        } else {
            // One write to the chosen buffer is answered with an error. The count of 1 matters:
            // the same buffer is needed again to write the old calibration back, and that write
            // has to get through.
            faults.senseOpcode = 0x3B;
            faults.senseBufferId = c.bufferId;
            faults.senseAsc = 0x24;
            faults.senseCount = 1;
        }
        m_emulator->SetFaults(0, faults);
        m_emulator->ClearCommandLog();
        EXPECT_EQ(static_cast<uint32_t>(stored.Restore(f)), ToQlnResult(962)) << c.name;
        m_emulator->SetFaults(0, {});
        // Shows that the failure came after the erase, unlike the bad backups, which are refused
        // before it.
        EXPECT_TRUE(Erased()) << c.name;
        const std::string after = Folder(std::string("after_") + c.name);
        ASSERT_EQ(stored.Backup(after), 0);
        EXPECT_EQ(Shell("diff -r " + a + " " + after), 0) << c.name << ": the old calibration is not back";
    }
    TheLog().Flush();
    std::ifstream log(m_root.sub("calport.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Restore failed : the scanner's calibration from before the restore was written back"),
              std::string::npos);
}

// The backup takes the working values of the layout and which areas were
// empty: after the scanner has been changed (new gains and offsets, a new
// stitch record, an area written), the restore gives back every value and
// erases the new area, and says so only after reading them all back. A
// scanner that refuses the write of a value fails the restore, and the log
// names the value and never says it succeeded.
TEST_F(CalportEmulator, TheRestoreGivesBackTheWorkingValuesAndLeavesEmptyAreasEmpty)
{
    // Flushes first and then reads the whole file again, so every call sees the log up to that
    // moment.
    const auto logText = [this] {
        TheLog().Flush();
        std::ifstream log(m_root.sub("calport.log"));
        return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    };
    CStoredCalibration stored(m_interface, m_diag);
    CWorkingCalibration::Layout layout;
    layout.cameras = 4;
    // The layout has to be set before Backup, which takes its working values from it.
    stored.SetWorkingLayout(layout);
    Bytes gains(128), stitch{1, 2, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = static_cast<uint8_t>(i * 3);
    ASSERT_EQ(m_interface.ScanWriteBuffer(gains.data(), 1, 56, 0, 128), 0);
    ASSERT_EQ(m_interface.ScanWriteBuffer(stitch.data(), 1, 1, 0, 7), 0);
    const std::string a = Folder("working");
    ASSERT_EQ(stored.Backup(a), 0);
    ASSERT_TRUE(fs::exists(a + "working.dat"));

    // The run: other values, and an area the scanner had not got.
    const auto change = [this] {
        Bytes other(128, 0x55), otherStitch(7, 9);
        ASSERT_EQ(m_interface.ScanWriteBuffer(other.data(), 1, 56, 0, 128), 0);
        ASSERT_EQ(m_interface.ScanWriteBuffer(otherStitch.data(), 1, 1, 0, 7), 0);
        ASSERT_EQ(m_diag.EnterTestMode(), 0);
        Bytes area(40, 0x77);
        // An area is written in three steps: begin {1, area} to buffer 0xA0 with the size in the
        // offset argument (40), the data to buffer 0xA1, then end {2, area} to 0xA0. Test mode is
        // entered first.
        uint8_t begin[2] = {0x01, 5}, end[2] = {0x02, 5};
        ASSERT_EQ(m_interface.ScanWriteBuffer(begin, 1, 0xA0, 40, 2), 0);
        ASSERT_EQ(m_interface.ScanWriteBuffer(area.data(), 1, 0xA1, 0, 40), 0);
        ASSERT_EQ(m_interface.ScanWriteBuffer(end, 1, 0xA0, 0, 2), 0);
    };
    const auto areaSize = [this](int n) {
        // Reading buffer 0xA0 with the area number as the offset gives the area's size as four
        // big-endian bytes.
        uint8_t size[4] = {};
        EXPECT_EQ(m_interface.ScanReadBuffer(size, 1, 0xA0, static_cast<uint32_t>(n), 4), 0);
        return static_cast<uint32_t>(size[0] << 24 | size[1] << 16 | size[2] << 8 | size[3]);
    };
    change();
    // An ASSERT inside a lambda leaves just the lambda, so this also confirms that the change took
    // place. Without it, a size of 0 after the restore would prove nothing.
    ASSERT_EQ(areaSize(5), 40u);
    ASSERT_EQ(stored.Restore(a), 0);
    Bytes now(128), nowStitch(7);
    ASSERT_EQ(m_interface.ScanReadBuffer(now.data(), 1, 56, 0, 128), 0);
    ASSERT_EQ(m_interface.ScanReadBuffer(nowStitch.data(), 1, 1, 0, 7), 0);
    EXPECT_EQ(now, gains);
    EXPECT_EQ(nowStitch, stitch);
    EXPECT_EQ(areaSize(5), 0u) << "an area empty at the backup is empty after the restore";
    const std::string text = logText();
    EXPECT_NE(text.find("Restore: writing back  = analogue gains and offsets"), std::string::npos) << text;
    EXPECT_NE(text.find("CStoredCalibration::Restore: Succeeded"), std::string::npos);

    // The scanner refuses the gains and offsets.
    change();
    // The first restore logged its success. Emptying the file keeps that line from upsetting the
    // check below that no success is logged.
    std::ofstream(m_root.sub("calport.log"), std::ios::trunc).close();
    qlnemu::Faults faults;
    faults.senseOpcode = 0x3B;
    faults.senseBufferId = 56;
    faults.senseAsc = 0x26;
    m_emulator->SetFaults(0, faults);
    EXPECT_EQ(static_cast<uint32_t>(stored.Restore(a)), ToQlnResult(962));
    // The fault is lifted as soon as the result is in, so that later commands are not refused.
    m_emulator->SetFaults(0, {});
    const std::string failed = logText();
    EXPECT_NE(failed.find("Restore failed : the write of analogue gains and offsets failed"), std::string::npos)
        << failed;
    EXPECT_EQ(failed.find("CStoredCalibration::Restore: Succeeded"), std::string::npos) << failed;
}

// The linearity table (item 31 of buffer 235) is one of every DPI mode: the
// backup reads each in its mode, the restore writes back each that the run
// changed and selects the mode that was in place again.
TEST_F(CalportEmulator, TheRestoreGivesBackTheLinearityTableOfEveryDpiMode)
{
    constexpr int kCameras = 4;
    // Two bytes for the item number and 144 for each of the 4 cameras make 578.
    constexpr uint32_t kLength = 2 + 144 * kCameras;
    const auto select = [this](int dpi) {
        // The mode is a 16-bit big-endian number: 600 is sent as 02 58 and 300 as 01 2C.
        uint8_t mode[2] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};
        ASSERT_EQ(m_interface.ScanWriteBuffer(mode, 1, 224, 0, 2), 0);
    };
    const auto table = [](uint8_t seed) {
        // The first two bytes carry item number 31. The rest depends on the seed, which shifts
        // every byte alike, so tables with different seeds differ in each data byte.
        Bytes t(kLength, 0);
        t[1] = 31;
        for (size_t i = 2; i < t.size(); ++i)
            t[i] = static_cast<uint8_t>(seed + i * 7);
        return t;
    };
    const auto write = [this](Bytes t) { ASSERT_EQ(m_interface.ScanWriteBuffer(t.data(), 1, 235, 0, kLength), 0); };
    const auto read = [this] {
        Bytes t(kLength, 0);
        // The item number is put in front before the read, and the comparison with table() covers
        // those two bytes as well.
        t[1] = 31;
        EXPECT_EQ(m_interface.ScanReadBuffer(t.data(), 1, 235, 0, kLength), 0);
        return t;
    };
    // A write goes to the table of the mode in place, so each mode is selected before its table is
    // written.
    select(600);
    write(table(1));
    select(300);
    write(table(2));
    CStoredCalibration stored(m_interface, m_diag);
    CWorkingCalibration::Layout layout;
    layout.cameras = kCameras;
    layout.dpiModes = {300, 600};
    stored.SetWorkingLayout(layout);
    const std::string a = Folder("linearity");
    ASSERT_EQ(stored.Backup(a), 0);
    CWorkingCalibration::Snapshot snapshot;
    ASSERT_TRUE(CWorkingCalibration::Parse(ReadFile(a + CWorkingCalibration::kFileName), snapshot));
    size_t tables = 0;
    for (const CWorkingCalibration::Value& v : snapshot.values)
        if (v.kind == CWorkingCalibration::Kind::Item && v.readOffset == 31) {
            ++tables;
            EXPECT_EQ(v.data, table(v.writeOffset == 300 ? 2 : 1)) << CWorkingCalibration::Name(v);
        }
    EXPECT_EQ(tables, 2u);

    // The run: other tables in both modes, and another mode in place.
    select(600);
    write(table(9));
    select(300);
    write(table(8));
    // The restore begins in 600 DPI, although 300 was the mode in place at the backup.
    select(600);
    ASSERT_EQ(stored.Restore(a), 0);
    // Each mode is selected explicitly before its table is read, so the checks do not depend on
    // the mode the restore left.
    select(600);
    EXPECT_EQ(read(), table(1));
    select(300);
    EXPECT_EQ(read(), table(2));
}

TEST_F(CalportEmulator, FoldersThatCannotBeUsed)
{
    CStoredCalibration stored(m_interface, m_diag);
    // A plain file stands where the parent folder would have to be, so the backup folder cannot be
    // created.
    std::ofstream(m_root.sub("plain")) << "a file";
    EXPECT_EQ(static_cast<uint32_t>(stored.Backup(m_root.sub("plain") + "/sub/")), ToQlnResult(938));

    // An existing folder with other content that cannot take the files.
    const std::string locked = Folder("locked");
    // A folder that is not empty takes the name of an area file. This blocks the write even for a
    // superuser, whom the read-only permissions set below would not stop.
    fs::create_directories(locked + "flash_00.dat/inside");
    std::ofstream(locked + "notes.txt") << "keep";
    ::chmod(locked.c_str(), 0555);
    EXPECT_EQ(static_cast<uint32_t>(stored.Backup(locked)), ToQlnResult(961));
    ::chmod(locked.c_str(), 0755);
    // The failed backup leaves what was in the folder alone and no parm_00.dat of its own behind.
    EXPECT_TRUE(fs::exists(locked + "notes.txt"));
    EXPECT_TRUE(fs::exists(locked + "flash_00.dat/inside"));
    EXPECT_FALSE(fs::exists(locked + "parm_00.dat"));
}

}  // namespace
