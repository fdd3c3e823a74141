#include "emulated_scanner.h"

#include "platform/clock.h"
#include "transport/scsi_commands.h"
#include "big_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qlnemu {

namespace {

using namespace be;

// Sense codes the emulator reports (ASC x 256 + ASCQ).
constexpr std::uint16_t kInvalidOpcode = 0x2000;
constexpr std::uint16_t kInvalidFieldInCdb = 0x2400;
constexpr std::uint16_t kMediumNotPresent = 0x3A00;
// The paper status of a jammed sheet and the sense a load of it answers.
constexpr std::uint8_t kPaperJammed = 19;
constexpr std::uint16_t kPaperJamSense = 0x3B00;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;
// The ATAC calibration test's answer when the lid is opened during it.
constexpr std::uint16_t kLidOpenedDuringTest = 0x2616;
constexpr std::uint16_t kSequenceError = 0x2C00;
constexpr std::uint16_t kErrorListUnavailable = 0xA015;
constexpr std::uint8_t kNewerErrorListType = 0x92;
constexpr std::uint8_t kOneTouchOwnerType = 0x88;
constexpr std::uint16_t kReadPastEnd = 0x3B09;

// READ/WRITE BUFFER offsets and lengths are 24-bit fields: one buffer spans
// at most this much.
constexpr std::uint64_t kBufferSpan = 0x1000000;
// The longest window (100 feet) and the largest top offset, in 1/1200 inch.
constexpr std::uint64_t kMaxWindowLength = 1200ull * 1200ull;
constexpr std::int32_t kOpticsLeadUnits = 2 * 1200;

constexpr std::size_t kStandardInquiryLength = 36;
constexpr std::size_t kPageLength = 255;
constexpr std::size_t kStatusRecordLength = 100;
constexpr std::size_t kBufferStatusLength = 12;

void PutText(std::vector<std::uint8_t>& page, std::size_t offset, std::size_t width, const std::string& text,
             char pad) {
    for (std::size_t i = 0; i < width && offset + i < page.size(); ++i)
        page[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
}

std::uint8_t SenseKeyFor(std::uint16_t sense) {
    switch (sense >> 8) {
    case 0x00: return 0x00;
    case 0x04: case 0x3A: return 0x02;  // not ready
    case 0x1A: case 0x20: case 0x24: case 0x25: case 0x26: case 0x2C: return 0x05;  // illegal request
    case 0x29: case 0x2A: return 0x06;  // unit attention
    case 0x3B: return 0x00;             // end of medium: no sense, the flag says it
    default: return 0x04;               // hardware error
    }
}

bool IsZeroKey(const Key& k) {
    return std::all_of(k.begin(), k.end(), [](std::uint8_t b) { return b == 0; });
}

enum class Dir { None, In, Out, Unknown };

Dir DirectionOf(std::uint8_t op) {
    switch (op) {
    case SCSIOP_TEST_UNIT_READY: case SCSIOP_RESERVE_UNIT: case SCSIOP_RELEASE_UNIT: case SCSIOP_OBJECT_POSITION:
        return Dir::None;
    case SCSIOP_INQUIRY: case SCSIOP_RECEIVE_DIAGNOSTIC: case SCSIOP_READ: case SCSIOP_GET_BUFFER_STATUS:
    case SCSIOP_READ_BUFFER:
        return Dir::In;
    case SCSIOP_SCAN: case SCSIOP_SEND_DIAGNOSTIC: case SCSIOP_SET_WINDOW: case SCSIOP_SEND: case SCSIOP_WRITE_BUFFER:
        return Dir::Out;
    default:
        return Dir::Unknown;
    }
}

// Data length a command carries. SEND, WRITE BUFFER and READ BUFFER are read
// as 24 bits (bytes 6-8): a client that leaves byte 6 at 0 sends the same value
// for lengths below 65 536.
std::uint32_t LengthOf(const std::uint8_t* a) {
    switch (a[0]) {
    case SCSIOP_INQUIRY: case SCSIOP_SCAN: return a[4];
    case SCSIOP_RECEIVE_DIAGNOSTIC: case SCSIOP_SEND_DIAGNOSTIC: return Be16(a + 3);
    case SCSIOP_SET_WINDOW: case SCSIOP_GET_BUFFER_STATUS: return Be16(a + 7);
    case SCSIOP_READ: case SCSIOP_SEND: case SCSIOP_WRITE_BUFFER: case SCSIOP_READ_BUFFER: return Be24(a + 6);
    default: return 0;
    }
}

bool IsImageRead(const std::uint8_t* a) {
    return a[0] == SCSIOP_READ && a[2] == 0 && Be16(a + 4) <= 1;
}

std::uint32_t SendKey(const std::uint8_t* a) { return (std::uint32_t{a[2]} << 16) | Be16(a + 4); }

// SEND DIAGNOSTIC 0x001A records one raw line of a camera and colour, read
// back as data type 254 (qualifier 0) or 224 (kind, colour and camera in the
// qualifier).
constexpr std::uint16_t kCaptureDiagnostic = 0x001A;
// The stitch scan mode of the manual stitching (one parameter byte).
constexpr std::uint16_t kStitchScanDiagnostic = 0x0019;
// The ATAC calibration test and the length of its answer.
constexpr std::uint16_t kAtacDiagnostic = 0x0020;
// The Ethernet loopback exchange (speed and frames, 32 bits each).
constexpr std::uint16_t kLoopbackDiagnostic = 0x0082;
// The fan test: one parameter, the fan's speed in percent (station_fan.cpp).
constexpr std::uint16_t kFanDiagnostic = 0x0022;
constexpr std::size_t kAtacAnswerLength = 66;
// A diagnostic the firmware does not know: invalid field in the parameter
// list, which the library reports as 9730.
constexpr std::uint16_t kUnknownDiagnostic = 0x2602;
constexpr std::uint16_t kLmxDiagnostic = 0x0021;
constexpr std::size_t kLmxAnswerLength = 10;
constexpr std::uint16_t kGuideDiagnostic = 0x0015;
constexpr std::size_t kGuideAnswerLength = 6;
constexpr std::uint8_t kLightProfileType = 254;
constexpr std::uint8_t kCaptureLineType = 224;
constexpr std::uint8_t kAllCameras = 255;
constexpr std::uint8_t kCaptureCameras = 8;  // A-H

// SEND data type 248: the camera motors.
constexpr std::uint8_t kCameraMotorType = 248;
// SEND: the carriage position calibration.
constexpr std::uint8_t kCarriageType = 137;
constexpr std::uint8_t kSetting138Type = 138;
// SEND: stop and restart every given number of lines (station_stop_start.cpp).
constexpr std::uint8_t kStopStartType = 0x8A;
constexpr std::uint16_t kStopStartQualifier = 2;
constexpr std::uint16_t kCarriageCalibrationQualifier = 7;
constexpr std::uint16_t kPaperSetUpQualifier = 3;  // older A2 scanners' paper set-up
constexpr std::size_t kCameraMotorMovesKept = 1000;

// Buffer ids and data of a pipeline scanner.
constexpr std::uint8_t kCameraModeBuffer = 0xA2;
constexpr std::uint8_t kControlMemoryBuffer = 0x95;
constexpr std::uint8_t kStartStopBuffer = 0x92;         // physical start/end per mode and camera
constexpr std::uint8_t kLogicalStartStopBuffer = 0x93;  // logical start/end per camera
constexpr std::uint8_t kAgoBuffer = 0x38;  // analogue gains and offsets
constexpr std::uint8_t kBorderLineWindow = 255;
constexpr std::uint64_t kOpenEndedScanLines = 100000;
constexpr std::uint16_t kExposuresQualifier = 0xF0;
// READ 0xFD: the firmware's calibration time stamp; SEND 0xFD: store one.
constexpr std::uint16_t kCalibrationStampQualifier = 0x05;
// SEND 131/2: the lens correction a test station keeps (station_lens.cpp).
constexpr std::uint8_t kLensRecordType = 131;
constexpr std::uint16_t kLensRecordQualifier = 2;
// Data type 131 qualifier 4: the lost-pixel mask (station_oscilloscope.cpp).
constexpr std::uint16_t kLostPixelMaskQualifier = 4;
// SEND 137/1: the A2 carriage to its adjustment pattern.
constexpr std::uint16_t kAdjustPatternQualifier = 1;
constexpr std::uint16_t kStoreCalibrationStampQualifier = 0x22;
constexpr std::size_t kExposuresRecordLength = 112;
// READ 0x80/0xE0: the black-level status text of a scanner that keeps one.
constexpr std::uint16_t kBlackLevelQualifier = 0xE0;
constexpr std::size_t kBlackLevelStatusLength = 4096;
// What a pipeline scanner reports of itself: its temperature (READ 0x87/4,
// one byte, degrees) and its statistics (READ 0x82/0; the boot count is the
// 32-bit big-endian value at bytes 85-88).
constexpr std::uint8_t kPipelineTemperature = 31;
constexpr std::size_t kStatisticsLength = 168;
// Black-level values (READ 0x80/0xE1), 16-bit words.
constexpr std::uint16_t kBlackLevelValuesQualifier = 0xE1;
constexpr std::uint16_t kDefaultBlackLevel = 10;

// Test station. The status record's data type and the SENDs of its
// qualifiers: stop, reset, refeed, the position setting, ignore errors.
constexpr std::uint8_t kStatusType = 0x80;
constexpr std::uint16_t kStopQualifier = 1;
constexpr std::uint16_t kResetQualifier = 2;
constexpr std::uint16_t kRefeedQualifier = 3;
constexpr std::uint16_t kPositionSettingQualifier = 11;
constexpr std::uint16_t kIgnoreErrorsQualifier = 0xD0;
// Data type 0xF0 qualifier 0x10: text commands (SEND) and the firmware trace
// (READ: 32-bit length, then the text).
constexpr std::uint8_t kTextType = 0xF0;
constexpr std::uint8_t kLampSwitchType = 133;
constexpr std::uint16_t kLampSwitchQualifier = 6;
// Data type 0x85: the key and sensor emulation (station_paper_keys.cpp).
constexpr std::uint8_t kPaperKeyType = 0x85;
constexpr std::uint16_t kRealSensorsQualifier = 2;
constexpr std::uint16_t kTextQualifier = 0x10;
constexpr std::size_t kTraceTextMax = 0xFFFB;
// The firmware keeps this much trace; older lines give way.
constexpr std::size_t kTraceKept = 64 * 1024;
constexpr std::size_t kTextCommandKept = 256;
constexpr std::size_t kTextCommandsKept = 1000;
constexpr std::uint8_t kPositionSettingBuffer = 11;
constexpr std::uint8_t kModelBuffer = 14;
constexpr std::uint8_t kSerialBuffer = 40;
constexpr std::uint8_t kClearSerialBuffer = 41;
// Erasing the parameter blocks (buffer 63) empties blocks 0x16 and 0x1A and
// resets the setting of data type 129 qualifier 4 they hold.
constexpr std::uint8_t kEraseBuffer = 0x3F;
constexpr std::uint8_t kParameterBlocks[] = {0x16, 0x1A};
constexpr std::uint8_t kParameterSettingType = 129;
constexpr std::uint16_t kParameterSettingQualifier = 4;
// The diagnostic error list: 64 bytes per entry, the code and a text that
// ends with a zero byte.
constexpr std::size_t kDiagnosticEntry = 64;
constexpr std::size_t kDiagnosticTextMax = 61;
constexpr std::size_t kDiagnosticEntriesMax = (0xFFFF - 4) / kDiagnosticEntry;
constexpr std::size_t kMacAddressOffset = 100;
constexpr std::size_t kMacAddressLength = 18;
constexpr std::uint8_t kTableBuffer = 145;
constexpr std::size_t kTableEntry = 32;
constexpr std::size_t kTableEntriesMax = 255;
constexpr std::uint8_t kResolutionBuffer = 224;
constexpr std::size_t kSerialLength = 12;
constexpr std::uint8_t kStatisticsType = 0x82;
constexpr std::uint8_t kModelCodeBuffer = 144;
constexpr std::uint8_t kWorkingItemsBuffer = 2;
constexpr std::uint8_t kStatisticsResetBuffer = 241;

bool IsStationSend(const std::uint8_t* a) {
    const std::uint32_t q = Be16(a + 4);
    if (a[2] == kTextType) return q == kTextQualifier;
    return a[2] == kStatusType && (q == kStopQualifier || q == kResetQualifier || q == kRefeedQualifier ||
                                   q == kPositionSettingQualifier || q == kIgnoreErrorsQualifier);
}

std::shared_ptr<const CPipelineModel> ModelOf(const ScannerSettings& s) {
    return s.pipelineScanner ? CPipelineModel::ForFamily(s.familyCode) : nullptr;
}

// A pipeline scanner's width and cameras are its model's.
ScannerSettings WithModel(ScannerSettings s, const std::shared_ptr<const CPipelineModel>& model) {
    if (model) {
        s.widthUnits = model->WidthUnits();
        s.cameraCount = static_cast<std::uint32_t>(model->Cameras());
    }
    return s;
}

}  // namespace

CEmulatedScanner::CEmulatedScanner(std::size_t index, ScannerSettings settings, std::uint32_t reservationHoldMs)
    : m_index(index), m_pipeline(ModelOf(settings)), m_settings(WithModel(std::move(settings), m_pipeline)),
      m_holdMs(reservationHoldMs), m_bootMs(plat::TickCount64()),
      m_calibration(m_settings.serial + "/" + std::to_string(index), m_settings.specialFlashFile,
                    m_settings.specialFlashLevel, m_settings.specialFlashWriteState, m_pipeline != nullptr) {
    m_guide = m_settings.guide;
    if (m_pipeline) {
        m_cameraModeDpi = m_pipeline->DefaultModeDpi();
        m_controlMemory.resize(static_cast<std::size_t>(m_pipeline->Cameras()));
        m_buffers[kAgoBuffer] = CAnalogFrontEnd::DefaultBlock(m_pipeline->Cameras());
        // The chart lies ready: the library's readiness checks before the
        // camera mode and control memory writes look for a ready sheet.
        m_paper = 48;
    }
    m_feederSheets = m_settings.feederSheets;
    if (m_feederSheets >= 0) m_paper = m_feederSheets > 0 ? 48 : 0;
    m_status = m_settings.status;
    RunStates(m_status.startStates);
    StartClocks();
    if (m_settings.positionSettingBuffer) {
        auto& b = m_buffers[kPositionSettingBuffer];
        b.assign(4, 0);
        PutBe32(b.data(), m_settings.positionSetting);
    }
    m_buffers[kModelBuffer] = m_settings.modelCodes;
    if (!m_settings.storedColourMatrices.empty()) m_buffers[4] = m_settings.storedColourMatrices;
    m_usage = m_settings.usage;
    m_familyCode = m_settings.familyCode;
    m_hardwareVariant = m_settings.hardwareVariant;
    auto& serial = m_buffers[kSerialBuffer];
    serial.assign(kSerialLength, 0);
    std::copy_n(m_settings.serial.begin(), std::min(m_settings.serial.size(), kSerialLength), serial.begin());
    m_parameterSetting = m_settings.parameterBlockSetting;
    m_password = m_settings.password;
    m_seedState = m_settings.optics.seed * 0x100000001B3ull + m_index;
    m_lostPixelMask = m_settings.lostPixelMask;
    m_buffers[kTableBuffer] = {static_cast<std::uint8_t>(kTableEntry), 0};
    if (!m_pipeline) InitStationGeometry();
    if (!m_pipeline && !m_settings.optics.preset.empty()) InitOptics();
    if (!m_pipeline && !m_settings.kplates.preset.empty()) InitKPlates();
    if (m_pipeline && !m_settings.optics.preset.empty()) InitPipelineOptics();
    const std::vector<std::uint16_t> modes = ModeResolutions();
    if (!modes.empty()) {
        auto& r = m_buffers[kResolutionBuffer];
        r.assign(2, 0);
        PutBe16(r.data(), modes.front());
    }
}

// The resolution of each DPI mode, in mode order, as page 0xC1 tells them.
std::vector<std::uint16_t> CEmulatedScanner::ModeResolutions() const {
    const std::vector<std::uint8_t> p = InquiryPage(0xC1);
    std::vector<std::uint16_t> out;
    if (p.size() <= 125) return out;
    const bool table = p[3] >= 136;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(p[125] & (1u << bit))) continue;
        std::uint16_t dpi = 600;
        if (table) {
            const std::size_t at = 135 + 2 * static_cast<std::size_t>(bit);
            if (at + 1 < p.size() && Be16(p.data() + at) != 0) dpi = static_cast<std::uint16_t>(Be16(p.data() + at));
        } else if (bit == 0) {
            dpi = 300;
        } else if (bit == 2) {
            dpi = 1200;
        } else if (bit == 3) {
            dpi = 508;
        }
        out.push_back(dpi);
    }
    return out;
}

std::uint8_t CEmulatedScanner::PageByte(std::uint8_t page, std::size_t offset) const {
    const std::vector<std::uint8_t> p = InquiryPage(page);
    return offset < p.size() ? p[offset] : 0;
}

void CEmulatedScanner::RunStates(const std::vector<StateStep>& steps) {
    ++m_scriptRuns;
    m_script = steps;
    m_step = 0;
    m_stepReads = 0;
    m_stepStartMs = plat::TickCount64();
}

std::uint8_t CEmulatedScanner::CurrentState(bool countRead) {
    const std::uint64_t now = plat::TickCount64();
    while (m_step < m_script.size()) {
        const StateStep& st = m_script[m_step];
        const bool timedOut = st.ms != 0 && now - m_stepStartMs >= st.ms;
        const bool counted = st.reads != 0 && m_stepReads >= st.reads;
        if (!timedOut && !counted) break;
        // A timed step ends at its time, so the next one starts there.
        m_stepStartMs = timedOut ? m_stepStartMs + st.ms : now;
        m_stepReads = 0;
        ++m_step;
    }
    if (m_step >= m_script.size()) return m_mode;
    if (countRead) ++m_stepReads;
    return m_script[m_step].state;
}

void CEmulatedScanner::Reboot(bool cold) {
    EndScan();
    m_mode = 4;
    m_lampOn = 0;
    m_bootMs = plat::TickCount64();
    if (cold) {
        m_window.reset();
        m_status.safeMode = false;
        // The working drives return to the stored record.
        if (m_optics)
            for (std::size_t c = 0; c < optics::kMaxCameras && m_storedDrives.size() >= 8 * c + 6; ++c)
                for (std::size_t k = 0; k < 3; ++k)
                    m_sensor.drives[c][k] = static_cast<int>(Be16(m_storedDrives.data() + 8 * c + 2 * k));
        ++m_station.coldReboots;
        ProfilesColdReboot();
        // Buffer 2 is working memory: a cold start forgets its items (the
        // clients write item 10 again after one).
        m_buffers.erase(kWorkingItemsBuffer);
        if (const auto code = m_buffers.find(kModelCodeBuffer); code != m_buffers.end()) {
            const auto change =
                m_settings.modelChanges.find(std::string(code->second.begin(), code->second.end()));
            if (change != m_settings.modelChanges.end()) {
                m_familyCode = change->second.familyCode;
                m_hardwareVariant = change->second.hardwareVariant;
            }
        }
        if (m_pipeline) {
            // A cold start forgets the camera mode and the control memory.
            m_cameraModeDpi = m_pipeline->DefaultModeDpi();
            for (auto& board : m_controlMemory) board.clear();
        }
    } else {
        ++m_station.warmReboots;
    }
    m_station.lampOn = false;
    m_station.paperMotion = 0;
    RunStates(cold ? m_status.coldRebootStates : m_status.warmRebootStates);
    AddTrace(cold ? "cold reboot" : "warm reboot");
}

void CEmulatedScanner::AddTrace(const std::string& line) {
    m_trace += line;
    m_trace += '\n';
    if (m_trace.size() > kTraceKept) m_trace.erase(0, m_trace.size() - kTraceKept);
}

// The trace record: the length of the text that follows (at most 0xFFFB
// bytes and what the read has room for), then that text, which is gone
// from the scanner once read.
std::vector<std::uint8_t> CEmulatedScanner::TraceRecord(std::uint32_t length) {
    const std::size_t room = length > 4 ? length - 4 : 0;
    const std::size_t n = std::min({m_trace.size(), kTraceTextMax, room});
    std::vector<std::uint8_t> r(4 + n, 0);
    PutBe32(r.data(), static_cast<std::uint32_t>(n));
    std::copy_n(m_trace.begin(), n, r.begin() + 4);
    m_trace.erase(0, n);
    return r;
}

// A text command (SEND 0xF0/0x10): the characters without a terminator.
CEmulatedScanner::Outcome CEmulatedScanner::TextCommand(std::span<const std::uint8_t> data) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    Outcome o;
    const bool fan = IsFanTextCommand(text);
    if (fan)
        if (auto refused = FanTextCommand(text)) return *refused;
    bool known = true;
    if (fan) {
        // Acted on above.
    } else if (text == "lamp on") {
        m_station.lampOn = true;
        m_lampOn = 1;
    } else if (text == "go back") {
        m_station.paperMotion = -1;
        HoldPaper(-1);
    } else if (text == "go forward") {
        m_station.paperMotion = 1;
        HoldPaper(1);
    } else if (text == "go stop") {
        m_station.paperMotion = 0;
        HoldPaper(0);
    } else if (text == "ignore errors") {
        m_station.ignoreErrors = true;
    } else if (text == "clear errors") {
        m_status.diagnosticBits7 = 0;
        m_status.diagnosticBits8 = 0;
        m_status.diagnosticErrors.clear();
    } else {
        // The firmware takes commands the emulator does not act on; the
        // trace and the log show them.
        known = false;
    }
    // Commands are short; a long text is kept in part, and the oldest
    // commands give way, so a client cannot grow the list without bound.
    if (text.size() > kTextCommandKept) text.resize(kTextCommandKept);
    o.note = (known ? "text command \"" : "text command (not acted on) \"") + text + "\"";
    if (m_station.textCommands.size() >= kTextCommandsKept) m_station.textCommands.erase(m_station.textCommands.begin());
    m_station.textCommands.push_back(text);
    AddTrace("text command: " + text);
    return o;
}

// A camera index beyond H or a record of the wrong length is refused before
// the motor changes; the moves a client sends are kept in order per camera.
CEmulatedScanner::Outcome CEmulatedScanner::CameraMotorSend(std::uint16_t q, std::span<const std::uint8_t> data) {
    Outcome o;
    if (q > 3) return Check(kInvalidFieldInCdb, "camera motor qualifier");
    if (data.size() != (q == 0 ? 5u : 2u)) return Check(kInvalidFieldInList, "camera motor record length");
    const std::uint8_t camera = data[0];
    if (camera >= m_station.cameraMotors.size()) return Check(kInvalidFieldInList, "camera motor index");
    MotorCommand(camera, q, q == 0 ? static_cast<std::int32_t>(Be32(data.data() + 1)) : 0);
    if (m_kplates) OapMotorCommand(camera, q, q == 0 ? static_cast<std::int32_t>(Be32(data.data() + 1)) : 0);
    CameraMotor& m = m_station.cameraMotors[camera];
    const std::string name = std::string("camera motor ") + static_cast<char>('A' + camera);
    switch (q) {
    case 0: {
        const auto distance = static_cast<std::int32_t>(Be32(data.data() + 1));
        m.position += distance;
        if (m.moves.size() == kCameraMotorMovesKept) m.moves.erase(m.moves.begin());
        m.moves.push_back(distance);
        o.note = name + " move " + std::to_string(distance);
        break;
    }
    case 1:
    case 2:
        if (m.running != 0 && !m.runs.empty() && m.runs.back().stopMs == 0) m.runs.back().stopMs = plat::TickCount64();
        m.running = q == 1 ? 1 : -1;
        ++m.runCommands;
        if (m.runs.size() == kCameraMotorMovesKept) m.runs.erase(m.runs.begin());
        m.runs.push_back({m.running, plat::TickCount64(), 0});
        o.note = name + (q == 1 ? " forward" : " backward");
        break;
    default:
        if (m.running != 0 && !m.runs.empty() && m.runs.back().stopMs == 0) m.runs.back().stopMs = plat::TickCount64();
        m.running = 0;
        ++m.stops;
        o.note = name + " stop";
        break;
    }
    return o;
}

// SEND data type 0x80: stop and reset end the scan, refeed takes the sheet
// back to the window, the position setting is buffer 11's value, ignore
// errors (firmware that announces it on page 0xC1 byte 175 bit 0) switches
// the error handling; other qualifiers are kept for READ.
CEmulatedScanner::Outcome CEmulatedScanner::StatusSend(std::uint16_t q, std::span<const std::uint8_t> data,
                                                       bool& handled) {
    handled = true;
    Outcome o;
    switch (q) {
    case kStopQualifier:
        EndScan();
        ++m_station.stops;
        o.note = "stop";
        break;
    case kResetQualifier:
        EndScan();
        ++m_station.resets;
        o.note = "reset";
        break;
    case kRefeedQualifier:
        if (m_paper == 0) {
            o.note = "refeed without paper";
            break;
        }
        EndScan();
        m_paper = 48;
        m_position = 0;
        ++m_station.refeeds;
        ++m_documentLoads;
        o.note = "refeed";
        break;
    case kPositionSettingQualifier: {
        if (!m_settings.positionSettingBuffer) return Check(kInvalidFieldInCdb, "no position setting");
        if (data.size() != 4) return Check(kInvalidFieldInList, "position setting length");
        auto& b = m_buffers[kPositionSettingBuffer];
        b.assign(data.begin(), data.end());
        o.note = "position setting " + std::to_string(Be32(data.data()));
        break;
    }
    case kIgnoreErrorsQualifier: {
        if (!(PageByte(0xC1, 175) & 0x01)) return Check(kInvalidFieldInCdb, "ignore errors not supported");
        if (data.size() != 2 || data[0] > 1 || (data[1] != data[0] && data[1] != data[0] + 2))
            return Check(kInvalidFieldInList, "ignore errors list");
        m_station.ignoreErrors = data[0] == 1;
        m_station.ignoreBlackLevelErrors = data[1] >= 2;
        o.note = "ignore errors " + std::to_string(data[0]) + " black level " + std::to_string(data[1] >> 1);
        AddTrace(o.note);
        break;
    }
    default:
        handled = false;
        break;
    }
    return o;
}

bool CEmulatedScanner::StationBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data,
                                          Outcome& o) {
    if (!m_pipeline && GeometryBufferWrite(id, offset, data, o)) return true;
    switch (id) {
    case kPositionSettingBuffer:
        if (!m_settings.positionSettingBuffer) o = Check(kInvalidFieldInCdb, "no position setting");
        else if (offset != 0 || data.size() != 4) o = Check(kInvalidFieldInList, "position setting length");
        else {
            m_buffers[id].assign(data.begin(), data.end());
            o.note = "position setting " + std::to_string(Be32(data.data()));
        }
        return true;
    case kClearSerialBuffer: {
        // Kept as written; 12 zero bytes also clear the serial number.
        auto& b = m_buffers[id];
        if (b.size() < offset + data.size()) b.resize(offset + data.size(), 0);
        std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        if (offset == 0 && data.size() == kSerialLength &&
            std::all_of(data.begin(), data.end(), [](std::uint8_t v) { return v == 0; })) {
            if (m_settings.keepsSerialNumber) {
                o.note = "serial number kept";
            } else {
                m_buffers[kSerialBuffer].assign(kSerialLength, 0);
                o.note = "serial number cleared";
            }
        }
        return true;
    }
    case kModelCodeBuffer:
        if (m_faults.refuseModelCode) {
            o = Check(kInvalidFieldInCdb, "model code refused");
            o.injected = true;
        } else if (offset != 0 || data.empty()) o = Check(kInvalidFieldInList, "model code length");
        else {
            m_buffers[id].assign(data.begin(), data.end());
            o.note = "model code " + std::string(data.begin(), data.end());
        }
        return true;
    case kStatisticsResetBuffer:
        if (offset != 0 || data.size() != 1 || data[0] != 0) return false;
        m_buffers[id].assign(data.begin(), data.end());
        ResetUsageStatistics();
        o.note = "statistics reset";
        return true;
    case kSerialBuffer:
        if (!m_settings.keepsSerialNumber) return false;
        o.note = "serial number kept";
        return true;
    case kTableBuffer: {
        // One 32-byte entry per write, added to the table; page 0xC7 shows
        // the newest from byte 100.
        auto& b = m_buffers[id];
        if (offset != 0 || data.size() != kTableEntry) o = Check(kInvalidFieldInList, "table entry length");
        else if (b.size() < 2 || b[1] >= kTableEntriesMax) o = Check(kInvalidFieldInList, "table full");
        else {
            b.insert(b.end(), data.begin(), data.end());
            ++b[1];
            o.note = "table entry " + std::to_string(b[1] - 1);
        }
        return true;
    }
    case kResolutionBuffer: {
        const std::vector<std::uint16_t> modes = ModeResolutions();
        const std::uint32_t dpi = data.size() == 2 ? Be16(data.data()) : 0;
        if (offset != 0 || data.size() != 2 || std::find(modes.begin(), modes.end(), dpi) == modes.end())
            o = Check(kInvalidFieldInList, "no such DPI mode");
        else {
            m_buffers[id].assign(data.begin(), data.end());
            o.note = "DPI mode " + std::to_string(dpi);
        }
        return true;
    }
    default:
        return false;
    }
}

bool CEmulatedScanner::StationBufferRead(std::uint8_t id, Outcome& o) {
    if (id == kPositionSettingBuffer && !m_settings.positionSettingBuffer) {
        o = Check(kInvalidFieldInCdb, "no position setting");
        return true;
    }
    return false;
}

void CEmulatedScanner::ResetUsageStatistics() {
    const std::uint64_t now = plat::TickCount64();
    UsageStatistics zero;
    zero.bornOnDate = m_usage.bornOnDate;
    zero.recordLength = m_usage.recordLength;
    zero.scans = -static_cast<std::int32_t>(m_scanNumber);
    zero.documentLoads = -static_cast<std::int32_t>(m_documentLoads);
    zero.coldBoots = -static_cast<std::int32_t>(m_station.coldReboots);
    zero.warmBoots = -static_cast<std::int32_t>(m_station.warmReboots);
    zero.boots = zero.coldBoots + zero.warmBoots;
    zero.flashWrites = static_cast<std::int16_t>(-static_cast<std::int32_t>(m_flashCommits));
    zero.powerUpSeconds = -static_cast<std::int32_t>((now - std::min(now, m_startMs)) / 1000);
    m_usage = zero;
}

std::vector<std::uint8_t> CEmulatedScanner::UsageRecord() const {
    const UsageStatistics& u = m_usage;
    std::vector<std::uint8_t> r(kStatisticsLength, 0);
    auto put32 = [&](std::size_t at, std::int64_t v) { PutBe32(r.data() + at, static_cast<std::uint32_t>(v)); };
    auto put16 = [&](std::size_t at, std::int32_t v) { PutBe16(r.data() + at, static_cast<std::uint32_t>(v)); };
    const std::uint64_t now = plat::TickCount64();
    r[0] = u.recordLength;
    put32(1, u.scans + static_cast<std::int64_t>(m_scanNumber));
    put32(5, u.scansWithExtendedThickness);
    put32(9, u.scannedLengthInch);
    put32(13, u.movedLengthInch);
    put32(17, u.motorCurrentSeconds);
    put32(21, u.lightOnSeconds);
    put32(25, u.powerUpSeconds + static_cast<std::int64_t>((now - std::min(now, m_startMs)) / 1000));
    put32(29, u.powerDownSeconds);
    put32(33, u.errors);
    put16(37, u.flashWrites + static_cast<std::int32_t>(m_flashCommits));
    put16(39, u.calibrations);
    PutText(r, 41, 32, u.lastCalibrationTime, '\0');
    // The label stored to flash last (SEND 0xFD/0x22) replaces the configured one.
    std::vector<std::uint8_t> stamp = m_calibration.FirmwareTimeStamp();
    if (const auto it = m_sent.find(0xFDu << 16 | kCalibrationStampQualifier); !m_pipeline && it != m_sent.end())
        stamp = it->second;
    stamp.resize(32, 0);
    if (std::any_of(stamp.begin(), stamp.end(), [](std::uint8_t b) { return b != 0; }))
        std::copy(stamp.begin(), stamp.end(), r.begin() + 41);
    put32(73, u.documentLoads + static_cast<std::int64_t>(m_documentLoads));
    put32(77, u.coldBoots + static_cast<std::int64_t>(m_station.coldReboots));
    put32(81, u.warmBoots + static_cast<std::int64_t>(m_station.warmReboots));
    put32(85, u.boots + static_cast<std::int64_t>(m_station.coldReboots) + m_station.warmReboots);
    PutText(r, 89, 32, u.bornOnDate, '\0');
    put32(121, u.outOfBoxTimeLeft);
    for (std::size_t i = 0; i < u.temperatureAreas.size(); ++i) put16(125 + 2 * i, u.temperatureAreas[i]);
    put32(151, u.selftestTemperatureSum);
    put16(155, u.selftestTemperatureAdds);
    return r;
}


CEmulatedScanner::Outcome CEmulatedScanner::Check(std::uint16_t sense, std::string note) {
    Outcome o;
    o.status = SCSISTAT_CHECK_CONDITION;
    o.sense = sense;
    o.noData = true;
    o.note = std::move(note);
    return o;
}

StatusReply CEmulatedScanner::MakeReply(const Outcome& o) const {
    std::array<std::uint8_t, kStatusReplySenseLength> sense{};
    sense[SENSE_RESPONSE_CODE] = o.residue ? 0xF0 : 0x70;  // valid bit with an information field
    sense[1] = o.noData ? 1 : 0;
    sense[SENSE_FLAGS_KEY] =
        static_cast<std::uint8_t>(o.flags | (o.status == SCSISTAT_CHECK_CONDITION ? SenseKeyFor(o.sense) : 0));
    PutBe32(sense.data() + SENSE_INFORMATION, o.residue);
    sense[SENSE_ADDITIONAL_LENGTH] = kStatusReplySenseLength - 8;
    sense[SENSE_ASC] = static_cast<std::uint8_t>(o.sense >> 8);
    sense[SENSE_ASCQ] = static_cast<std::uint8_t>(o.sense);
    StatusReply r{};
    BuildStatusReply(r, o.status, sense);
    return r;
}

bool CEmulatedScanner::HoldsReservation(const Requester& who) {
    if (!m_holder) return false;
    return m_holder->byKey ? m_holder->key == who.key : m_holder->connection == who.connection;
}

bool CEmulatedScanner::ReservedByOther(const Requester& who) { return m_holder && !HoldsReservation(who); }

// Commands another client may still send while the unit is reserved: the
// questions that do not disturb a scan in progress.
bool CEmulatedScanner::PassesReservation(std::span<const std::uint8_t, 16> area) const {
    const std::uint8_t* a = area.data();
    switch (a[0]) {
    case SCSIOP_TEST_UNIT_READY: case SCSIOP_INQUIRY: case SCSIOP_RECEIVE_DIAGNOSTIC:
        return true;
    case SCSIOP_READ:
        return a[2] != 0 && a[2] != 0xFE;
    case SCSIOP_READ_BUFFER:
        return a[2] != 0x14 && a[2] != 0x15 && a[2] != 0x39;
    default:
        return false;
    }
}

bool CEmulatedScanner::TakeInjectedSense(const std::uint8_t* cdb, Outcome& o) {
    if (m_faults.senseOpcode != cdb[0] || m_faults.senseCount == 0) return false;
    const bool bufferCommand = cdb[0] == SCSIOP_READ_BUFFER || cdb[0] == SCSIOP_WRITE_BUFFER;
    if (bufferCommand && m_faults.senseBufferId >= 0 && cdb[2] != m_faults.senseBufferId) return false;
    if (m_faults.senseSkip > 0) {
        --m_faults.senseSkip;
        return false;
    }
    o = Check(static_cast<std::uint16_t>((m_faults.senseAsc << 8) | m_faults.senseAscq), "injected sense");
    o.injected = true;
    if (m_faults.senseCount > 0) --m_faults.senseCount;
    return true;
}

std::size_t CEmulatedScanner::StoreUsed() const {
    std::size_t used = 0;
    for (const auto& [id, b] : m_buffers) used += b.size();
    for (const auto& [k, b] : m_sent) used += b.size();
    return used;
}

bool CEmulatedScanner::StoreFits(std::size_t extra) const {
    const std::size_t used = StoreUsed();
    return used <= m_settings.storeLimitBytes && extra <= m_settings.storeLimitBytes - used;
}

void CEmulatedScanner::EndScan() {
    if (m_scanning && m_paper == 36) m_paper = 48;
    StopScanning();
    m_scanEnded = false;
    m_scanPos = 0;
    m_raw.reset();
    m_borderLine.reset();
    m_trailedLines = false;
    m_opticsScan.reset();
}

void CEmulatedScanner::AllImageDelivered() {
    StopScanning();
    m_scanEnded = true;
    if (m_paper == 36) m_paper = 50;
}

std::uint64_t CEmulatedScanner::ScanTotal() const {
    if (m_borderLine) return m_borderLine->size();
    if (m_raw) return m_raw->TotalBytes();
    if (m_opticsScan) return m_opticsScan->lines * m_opticsScan->lineBytes;
    if (!m_window) return 0;
    // A window without a length scans until it is stopped, within the bound.
    return m_window->length == 0 ? m_window->BytesPerLine() * kOpenEndedScanLines : m_window->TotalBytes();
}

// The paper moves with the lines a running scan has delivered, in 1/1200 inch.
std::int32_t CEmulatedScanner::CurrentPosition() const {
    if (const auto moving = TimedMovePosition()) return *moving;
    if (const auto held = HeldPaperPosition()) return *held;
    if (!m_scanning || !m_window || m_borderLine || m_window->dpiY == 0) return m_position;
    // An endless window of an optical preset, or one that does not move the
    // paper, looks at one row of the sheet.
    if (m_opticsScan && (m_opticsScan->endless || m_opticsScan->stillPaper)) return m_position;
    if (m_raw && m_raw->StillPaper()) return m_position;
    const std::uint64_t lineBytes =
        m_raw ? m_raw->BytesPerLine() : m_opticsScan ? m_opticsScan->lineBytes : m_window->BytesPerLine();
    if (lineBytes == 0) return m_position;
    // The lines scanned: those delivered, or ahead of them into the buffer (station_stop_start.cpp).
    const std::uint64_t scanned = m_opticsScan ? StopStartScannedLines(m_scanPos / lineBytes) : m_scanPos / lineBytes;
    const std::int64_t moved = static_cast<std::int64_t>(scanned * 1200 / m_window->dpiY);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{m_position} + moved, INT32_MIN, INT32_MAX));
}

void CEmulatedScanner::StopScanning() {
    m_position = CurrentPosition();
    m_scanning = false;
}

void CEmulatedScanner::RenderScan(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (m_borderLine)
        std::copy_n(m_borderLine->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    else if (m_raw)
        m_raw->RenderBytes(offset, out);
    else if (m_opticsScan)
        RenderOptics(offset, out);
    else if (m_window)
        RenderChartBytes(*m_window, m_settings.widthUnits, offset, out);
}

void CEmulatedScanner::RenderImage(const Plan& p, std::uint64_t at, std::span<std::uint8_t> out) {
    if (p.fixed)
        std::copy_n(p.fixed->begin() + static_cast<std::ptrdiff_t>(p.imageOffset + at), out.size(), out.begin());
    else if (p.raw)
        p.raw->RenderBytes(p.imageOffset + at, out);
    else
        RenderChartBytes(p.imageGeometry, p.imageScanWidth, p.imageOffset + at, out);
}

// SCAN: a pipeline scanner delivers the camera lines its control memory
// selects, in its camera mode, for as many lines as the window asks.
CEmulatedScanner::Outcome CEmulatedScanner::StartScan(std::span<const std::uint8_t> windowIds) {
    if (auto echo = EchoScan(windowIds)) return *echo;
    if (!m_window) return Check(kSequenceError, "scan without window");
    m_raw.reset();
    m_borderLine.reset();
    m_trailedLines = false;
    // Window 255 alone: the station's one line across all cameras, whatever
    // window the client set.
    if (!m_pipeline && windowIds.size() == 1 && windowIds[0] == kBorderLineWindow)
        m_borderLine = std::make_shared<const std::vector<std::uint8_t>>(CameraBorderLine());
    m_imageReads = 0;
    if (!m_pipeline && !m_borderLine) OpticsStartScan(windowIds);
    if (m_windowRunLength) OpticsRunLengthScan();
    if (!m_pipeline && !m_borderLine && !m_opticsScan && m_settings.lineTrailerBytes > 0 && m_window->length != 0)
        TrailedLinesScan();
    if (m_pipeline) {
        RawScanSetup setup;
        setup.modeDpi = m_cameraModeDpi;
        setup.colour = m_window->colour;
        setup.bytesPerSample = m_window->bitsPerSample / 8;
        setup.dpiY = m_window->dpiY;
        setup.offsetY = m_window->offsetY;
        // A window without a length (the library's measuring scans) runs
        // until it is stopped; a bound keeps a forgotten scan finite.
        setup.lines = m_window->Lines() != 0 ? m_window->Lines() : kOpenEndedScanLines;
        std::shared_ptr<CRawLineLayout> raw;
        try {
            auto frontEnd = std::make_shared<CAnalogFrontEnd>(m_pipeline->Cameras(), m_buffers[kAgoBuffer]);
            if (m_pipelineOptics) {
                RawOptics optics;
                optics.model = m_pipelineOptics;
                for (std::size_t c = 0; c < optics::kMaxCameras; ++c) {
                    optics.drives[c] = m_sensor.drives[c];
                    optics.panDrives[c] = m_sensor.panDrives[c];
                }
                optics.scan = m_scanNumber;
                // The sheet where the paper lies, seen with the window's lamps.
                optics.sheetRowInch = m_position / 1200.0 + m_pipelineOptics->Sheet()->LeadInch();
                optics.row1LampsOff = (m_windowLamps & 0x20) != 0 || m_lampsSwitchedOff;
                optics.row2LampsOff = (m_windowLamps & 0x40) != 0 || m_lampsSwitchedOff;
                optics.stillPaper = m_window->length == 0 || m_windowSpeed == 255 || m_windowSpeed == 254;
                raw = std::make_shared<CRawLineLayout>(m_pipeline, setup, m_controlMemory, std::move(frontEnd),
                                                       std::move(optics));
            } else {
                raw = std::make_shared<CRawLineLayout>(m_pipeline, setup, m_controlMemory, std::move(frontEnd));
            }
        } catch (const std::invalid_argument& e) {
            return Check(kInvalidFieldInList, e.what());
        }
        if (raw->BytesPerLine() == 0) return Check(kSequenceError, "scan without control memory");
        raw->SetKeptLinesLimit(m_settings.keptRawLineBytes);
        m_raw = std::move(raw);
    }
    m_scanning = true;
    m_scanEnded = false;
    m_scanPos = 0;
    ++m_scanNumber;
    m_paper = 36;
    RecordStitchPass();
    Outcome o;
    o.note = (m_raw ? "raw scan " : m_borderLine ? "camera border line " : "scan ") + std::to_string(ScanTotal()) +
             " bytes, window";
    for (const std::uint8_t id : windowIds) o.note += " " + std::to_string(id);
    return o;
}

// WRITE BUFFER ids that a pipeline scanner takes itself: the camera mode
// (two bytes, big-endian resolution of a mode of the model) and the control
// memory of one camera board (board number, then the board's bits).
CEmulatedScanner::Outcome CEmulatedScanner::PipelineWrite(std::uint8_t id, std::span<const std::uint8_t> data,
                                                          bool& handled) {
    handled = false;
    Outcome o;
    if (!m_pipeline) return o;
    if (id == kCameraModeBuffer) {
        handled = true;
        if (data.size() != 2) return Check(kInvalidFieldInList, "camera mode length");
        const int dpi = static_cast<int>(Be16(data.data()));
        if (!m_pipeline->Mode(dpi)) return Check(kInvalidFieldInList, "no such camera mode");
        m_cameraModeDpi = dpi;
        o.note = "camera mode " + std::to_string(dpi);
    } else if (id == kStartStopBuffer) {
        // Six bytes per camera: start at 0-1, end at 3-4, for the current
        // camera mode.
        handled = true;
        const std::size_t cameras = static_cast<std::size_t>(m_pipeline->Cameras());
        if (data.size() < 6 * cameras) return Check(kInvalidFieldInList, "start/stop list too short");
        auto& positions = m_startStop[m_cameraModeDpi];
        positions.assign(cameras, {0, 0});
        for (std::size_t c = 0; c < cameras; ++c) {
            const std::uint32_t start = Be16(data.data() + 6 * c), end = Be16(data.data() + 6 * c + 3);
            if (end < start) return Check(kInvalidFieldInList, "end before start");
            positions[c] = {start, end};
        }
        o.note = "start/stop of camera mode " + std::to_string(m_cameraModeDpi);
    } else if (id == kControlMemoryBuffer) {
        handled = true;
        if (data.empty()) return Check(kInvalidFieldInList, "control memory without board");
        const std::size_t board = data[0];
        if (board >= m_controlMemory.size()) return Check(kInvalidFieldInList, "no such camera board");
        m_controlMemory[board].assign(data.begin() + 1, data.end());
        o.note = "control memory board " + std::to_string(board);
    }
    return o;
}

bool CEmulatedScanner::PipelineStartStop(std::uint8_t id, std::vector<std::uint8_t>& out) const {
    if (!m_pipeline || (id != kStartStopBuffer && id != kLogicalStartStopBuffer)) return false;
    // Positions count the dummy pixels the sensor sends before its first
    // real pixel.
    auto dummiesOf = [](const CameraGeometry& g) {
        const auto& stream = g.stream[0];
        const auto first = std::find_if(stream.begin(), stream.end(), [](std::int32_t p) { return p >= 0; });
        return static_cast<std::uint32_t>(first - stream.begin());
    };
    auto positions = [&](const ModeGeometry& mode, std::size_t camera) {
        const CameraGeometry& g = mode.cameras[camera];
        const std::uint32_t dummies = dummiesOf(g);
        std::pair<std::uint32_t, std::uint32_t> p{static_cast<std::uint32_t>(g.imageFirst), static_cast<std::uint32_t>(g.imageLast)};
        const auto it = m_startStop.find(mode.dpi);
        if (it != m_startStop.end() && camera < it->second.size()) p = it->second[camera];
        return std::pair<std::uint32_t, std::uint32_t>{p.first + dummies, p.second + dummies};
    };
    const auto& modes = m_pipeline->Modes();
    const std::size_t cameras = static_cast<std::size_t>(m_pipeline->Cameras());
    out.clear();
    auto put = [&](std::pair<std::uint32_t, std::uint32_t> p) {
        out.push_back(static_cast<std::uint8_t>(p.first >> 8)), out.push_back(static_cast<std::uint8_t>(p.first));
        out.push_back(static_cast<std::uint8_t>(p.second >> 8)), out.push_back(static_cast<std::uint8_t>(p.second));
    };
    if (id == kStartStopBuffer) {
        for (const ModeGeometry& mode : modes)
            for (std::size_t c = 0; c < cameras && c < mode.cameras.size(); ++c) put(positions(mode, c));
    } else if (const ModeGeometry* mode = m_pipeline->Mode(m_cameraModeDpi)) {
        for (std::size_t c = 0; c < cameras && c < mode->cameras.size(); ++c) {
            const CameraGeometry& g = mode->cameras[c];
            const std::uint32_t dummies = dummiesOf(g);
            put({static_cast<std::uint32_t>(g.imageFirst) + dummies, static_cast<std::uint32_t>(g.imageLast) + dummies});
        }
    }
    return true;
}

Plan CEmulatedScanner::Begin(const Requester& who, std::span<const std::uint8_t, 16> area, bool streamImage) {
    std::lock_guard<std::mutex> lk(m_lock);
    const std::uint8_t* a = area.data();
    CommandLogEntry log;
    log.kind = LogKind::Command;
    log.scanner = m_index;
    log.connection = who.connection;
    std::copy_n(a, 10, log.cdb.begin());
    std::copy_n(a + 10, 6, log.key.begin());

    Plan p;
    const Dir dir = DirectionOf(a[0]);
    const std::uint32_t length = LengthOf(a);
    // A scanner that carries reservation keys skips the second reply of these
    // commands, and so does its client.
    const bool skipSecond = m_settings.gigabitProperties != 0 && a[2] == 0x8B && a[5] == 0;

    const std::uint64_t now = plat::TickCount64();
    if (m_holder && now >= m_holder->lastActivityMs && now - m_holder->lastActivityMs > m_holdMs) m_holder.reset();

    Outcome o;
    bool decided = true;
    if (dir == Dir::Unknown) {
        o = Check(kInvalidOpcode, "unknown operation code");
    } else if (TakeInjectedSense(a, o)) {
    } else if (ReservedByOther(who) && !PassesReservation(area)) {
        o.status = SCSISTAT_RESERVATION_CONFLICT;
        o.noData = true;
        o.note = "reservation conflict";
    } else {
        decided = false;
        if (HoldsReservation(who)) m_holder->lastActivityMs = now;
    }

    if (!decided && dir == Dir::None) {
        o = NoData(who, area);
        decided = true;
    }
    if (!decided && dir == Dir::In) {
        std::vector<std::uint8_t> data;
        o = DataIn(area, data, streamImage ? &p : nullptr);
        if (o.status == SCSISTAT_GOOD) {
            // An image read that hands out nothing (the whole length as
            // residue) has no second reply: its client reads none.
            const bool nothing = data.empty() && IsImageRead(a) && (o.flags & SENSE_FLAG_ILI) != 0 && o.residue == length;
            p.dataIn = std::move(data);
            p.second = !skipSecond && !nothing;
        } else {
            o.noData = true;
        }
        decided = true;
    }
    if (!decided) {
        // Data out: refuse before the data when the command block alone is
        // wrong, else give the go-ahead and let Finish run it on the data.
        std::optional<Outcome> refuse;
        switch (a[0]) {
        case SCSIOP_SET_WINDOW:
            if (length < 35) refuse = Check(kInvalidFieldInCdb, "window too short");
            break;
        case SCSIOP_SCAN:
            // A one-window list may be the echo of buffer 21, which needs none.
            if (!m_window && length != 1) refuse = Check(kSequenceError, "scan without window");
            break;
        case SCSIOP_SEND_DIAGNOSTIC:
            if (length < 4) refuse = Check(kInvalidFieldInCdb, "diagnostic list too short");
            break;
        case SCSIOP_SEND:
            if (!IsStationSend(a) && !StoreFits(length))
                refuse = Check(kInvalidFieldInCdb, "store full");
            break;
        case SCSIOP_WRITE_BUFFER: {
            const std::uint64_t end = std::uint64_t{Be24(a + 3)} + length;
            const auto it = m_buffers.find(a[2]);
            const std::uint64_t have = it == m_buffers.end() ? 0 : it->second.size();
            if (end > kBufferSpan) refuse = Check(kInvalidFieldInCdb, "buffer range");
            else if (end > have && !StoreFits(static_cast<std::size_t>(end - have)))
                refuse = Check(kInvalidFieldInCdb, "store full");
            break;
        }
        default:
            break;
        }
        if (refuse) {
            o = *refuse;
        } else {
            p.expectData = true;
            p.receive = length;
            p.second = !skipSecond;
            p.first = MakeReply(Outcome{});
            return p;  // logged by Finish
        }
    }

    if (dir == Dir::None || o.status != SCSISTAT_GOOD) {
        // No data phase and no second reply follow.
        if (dir != Dir::None) o.noData = true;
        p.second = false;
        p.dataIn.clear();
        p.imageBytes = 0;
    }
    p.first = MakeReply(o);
    if (p.second) p.secondReply = p.first;
    log.dataIn = static_cast<std::uint32_t>(p.dataIn.size() + p.imageBytes);
    log.status = o.status;
    log.sense = o.sense;
    log.injected = o.injected;
    log.note = o.note;
    p.log = std::move(log);
    return p;
}

StatusReply CEmulatedScanner::Finish(const Requester& who, std::span<const std::uint8_t, 16> area,
                                     std::span<const std::uint8_t> data, CommandLogEntry& log) {
    std::lock_guard<std::mutex> lk(m_lock);
    const std::uint8_t* a = area.data();
    Outcome o = DataOut(who, area, data);
    log = CommandLogEntry{};
    log.kind = LogKind::Command;
    log.scanner = m_index;
    log.connection = who.connection;
    std::copy_n(a, 10, log.cdb.begin());
    std::copy_n(a + 10, 6, log.key.begin());
    log.dataOut = static_cast<std::uint32_t>(data.size());
    log.status = o.status;
    log.sense = o.sense;
    log.note = o.note;
    return MakeReply(o);
}

CEmulatedScanner::Outcome CEmulatedScanner::NoData(const Requester& who, std::span<const std::uint8_t, 16> area) {
    const std::uint8_t* a = area.data();
    Outcome o;
    switch (a[0]) {
    case SCSIOP_TEST_UNIT_READY:
        break;
    case SCSIOP_RESERVE_UNIT:
        if (!m_holder) {
            Holder h;
            h.byKey = !IsZeroKey(who.key);
            h.key = who.key;
            h.connection = who.connection;
            h.lastActivityMs = plat::TickCount64();
            m_holder = h;
            o.note = h.byKey ? "reserved by key" : "reserved by connection";
        }
        break;
    case SCSIOP_RELEASE_UNIT:
        if (HoldsReservation(who)) {
            m_holder.reset();
            o.note = "released";
        }
        break;
    case SCSIOP_OBJECT_POSITION: {
        const std::uint8_t function = a[1];
        std::uint32_t count = Be24(a + 2);
        // The count is a signed 24-bit position (clients move to -600).
        const std::int32_t pos = (count & 0x800000) ? static_cast<std::int32_t>(count | 0xFF000000u)
                                                    : static_cast<std::int32_t>(count);
        // Moves that take time (ServiceChecks::timedPaperMoves).
        if (!(function == 0 && m_settings.optics.feedAgainOnUnload) && StartTimedMove(function, pos, o)) break;
        switch (function) {
        case 0:
            EndScan();
            m_paper = 0;
            m_position = 0;
            o.note = "unload";
            // The operator feeds the sheet again at once.
            if (m_settings.optics.feedAgainOnUnload) {
                m_paper = 48;
                ++m_documentLoads;
                o.note = "unload, fed again";
            }
            break;
        case 1:
            m_busyPolls = m_settings.busyPollsAfterLoad;
            // The stitching station's operator lays the test sheet in by hand:
            // without one a load finds no medium, a jammed one stays jammed.
            if (m_optics && IsStitchingSheet(m_settings.optics.sheet) && m_sheetTakenOut) {
                if (m_paper == 0) { o = Check(kMediumNotPresent, "load without a sheet"); break; }
                if (m_paper == kPaperJammed) { o = Check(kPaperJamSense, "load of a jammed sheet"); break; }
            }
            if (m_feederSheets >= 0) {
                EndScan();
                m_position = pos;
                if (m_feederSheetFed && m_feederSheets > 0) --m_feederSheets;
                m_feederSheetFed = false;
                m_paper = m_feederSheets > 0 ? 48 : 0;
                if (m_paper != 0) ++m_documentLoads;
                o.note = m_paper != 0 ? "load, " + std::to_string(m_feederSheets) + " in the feeder" : "load, feeder empty";
                break;
            }
            EndScan(); m_paper = 48; m_position = pos; ++m_documentLoads; o.note = "load"; break;
        case 2: m_position = pos; if (m_paper == 0 || m_paper == 49) m_paper = 48; o.note = "position"; break;
        case 3:
            // The camera motors' move of the quick sheet: the patterns lie one
            // above the other, so every camera's motor moves by the units.
            // A move by 0 leaves the motors' records as they are.
            for (std::uint8_t c = 0; pos != 0 && c < m_station.cameraMotors.size(); ++c) {
                MotorCommand(c, 0, pos);
                CameraMotor& m = m_station.cameraMotors[c];
                m.position += pos;
                if (m.moves.size() == kCameraMotorMovesKept) m.moves.erase(m.moves.begin());
                m.moves.push_back(pos);
            }
            o.note = "function 3 " + std::to_string(pos);
            break;
        default: o = Check(kInvalidFieldInCdb, "unknown position function"); break;
        }
        break;
    }
    default:
        break;
    }
    return o;
}

CEmulatedScanner::Outcome CEmulatedScanner::ReadImage(std::uint32_t length, std::vector<std::uint8_t>& out,
                                                      Plan* stream) {
    if (!m_window || (!m_scanning && !m_scanEnded)) return Check(kSequenceError, "read without scan");
    if (m_faults.imageReadSense != 0 && m_scanPos >= m_faults.imageReadSenseAfterBytes) {
        if (stream) stream->imageBytes = 0;
        Outcome o = Check(m_faults.imageReadSense, "image read sense");
        o.injected = true;
        return o;
    }
    std::uint64_t total = ScanTotal();
    // A page the scanner ends early, after whole lines of a window scan.
    bool endedEarly = false;
    if (m_settings.endOfPageAfterLines > 0 && !m_raw && (!m_borderLine || m_trailedLines)) {
        const std::uint64_t perLine = m_opticsScan      ? m_opticsScan->lineBytes
                                      : m_trailedLines ? m_window->BytesPerLine() + m_settings.lineTrailerBytes
                                                       : m_window->BytesPerLine();
        const std::uint64_t early = perLine * m_settings.endOfPageAfterLines;
        if (early < total) {
            total = early;
            endedEarly = true;
        }
    }
    if (m_scanEnded || m_scanPos >= total) {
        StopScanning();
        m_scanEnded = true;
        if (m_paper == 36) m_paper = 50;  // ready at end
        Outcome o = Check(endedEarly ? m_settings.endOfPageSense : kReadPastEnd,
                          endedEarly ? "end of page after " + std::to_string(m_settings.endOfPageAfterLines) + " lines"
                                     : "end of medium");
        o.flags = SENSE_FLAG_EOM;
        return o;
    }
    // A scanner whose data are not ready yet answers a READ with none (good
    // status, the whole length as residue).
    if (m_faults.emptyReadEvery > 0 && ++m_imageReads % m_faults.emptyReadEvery == 0) {
        out.clear();
        if (stream)
            stream->imageBytes = 0;
        Outcome o;
        o.flags = SENSE_FLAG_ILI;
        o.residue = length;
        o.note = "empty read";
        return o;
    }
    std::uint64_t n = std::min<std::uint64_t>(length, total - m_scanPos);
    // Raw camera data, and the lines of a scan without a length, go out in
    // whole lines when the read holds one.
    if (m_raw && n >= m_raw->BytesPerLine()) n -= n % m_raw->BytesPerLine();
    const std::uint64_t lineBytes = m_opticsScan ? m_opticsScan->lineBytes : m_window->BytesPerLine();
    // A window without paper movement (speed byte 255 or 254) streams its
    // lines as the sensor makes them: whole lines too.
    const bool stillPaper = m_windowSpeed == 255 || m_windowSpeed == 254;
    if (!m_raw && !m_borderLine && (m_window->length == 0 || stillPaper) && lineBytes > 0 && n >= lineBytes)
        n -= n % lineBytes;
    // A sensor that has only so many new lines ready hands out no more.
    if (m_raw && m_faults.rawLinesPerRead > 0)
        n = std::min<std::uint64_t>(n, std::max<std::uint64_t>(m_raw->BytesPerLine(), 1) * m_faults.rawLinesPerRead);
    const bool cutShort = m_faults.shortImageReadBytes > 0 && length > m_faults.shortImageReadBytes;
    if (cutShort) n = std::min<std::uint64_t>(n, m_faults.shortImageReadBytes);
    // A paced read: the lines the paper has passed so far, waiting for the next one.
    if (m_opticsScan && m_opticsScan->linesPerMs > 0 && lineBytes > 0) {
        const OpticsScan& sc = *m_opticsScan;
        const auto passed = [&] {
            const std::uint64_t now = plat::TickCount64();
            const double ms = now > sc.startMs ? static_cast<double>(now - sc.startMs) : 0.0;
            return std::min<std::uint64_t>(static_cast<std::uint64_t>(ms * sc.linesPerMs), sc.lines);
        };
        const std::uint64_t delivered = m_scanPos / lineBytes;
        std::uint64_t ready = passed();
        if (ready <= delivered) {
            // The lines asked for, as many as the paper passes in 50 ms at most (one at least).
            const std::uint64_t asked = std::max<std::uint64_t>((m_scanPos % lineBytes + n) / lineBytes, 1);
            const std::uint64_t wanted = std::min<std::uint64_t>(
                asked, std::max<std::uint64_t>(static_cast<std::uint64_t>(sc.linesPerMs * 50.0), 1));
            // A second at most: a crawling paper still ends its scan (and the session its Stop).
            const double waitMs = std::ceil(static_cast<double>(delivered + wanted - ready) / sc.linesPerMs);
            plat::SleepMs(static_cast<std::uint32_t>(std::min(waitMs, 1000.0)));
            ready = std::min<std::uint64_t>(std::max(passed(), delivered + wanted), sc.lines);
        }
        if (ready * lineBytes > m_scanPos) n = std::min<std::uint64_t>(n, ready * lineBytes - m_scanPos);
    }
    if (m_opticsScan) {
        // The model's lines of this read, rendered now: the sensor state of
        // each line is the one the writes so far gave it.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(n));
        // A scanner left unread has stopped at its buffer's end (station_stop_start.cpp).
        if (lineBytes > 0) StopStartBeforeRead(m_scanPos / lineBytes);
        RenderOptics(m_scanPos, *bytes);
        OpticsNoiseBlock(m_scanPos, *bytes);
        // The buffer fills again from the end of this read.
        m_stopStart.lastReadMs = plat::TickCount64();
        if (stream) {
            stream->imageBytes = static_cast<std::uint32_t>(n);
            stream->imageOffset = 0;
            stream->fixed = std::move(bytes);
        } else {
            out = std::move(*bytes);
        }
    } else if (stream) {
        stream->imageBytes = static_cast<std::uint32_t>(n);
        stream->imageOffset = m_scanPos;
        stream->imageGeometry = *m_window;
        stream->imageScanWidth = m_settings.widthUnits;
        stream->raw = m_raw;
        stream->fixed = m_borderLine;
    } else {
        out.resize(static_cast<std::size_t>(n));
        RenderScan(m_scanPos, out);
    }
    m_scanPos += n;
    if (m_scanPos >= total) m_scanEnded = true;
    Outcome o;
    if (n < length) {
        o.flags = SENSE_FLAG_ILI;
        o.residue = static_cast<std::uint32_t>(length - n);
        o.note = cutShort ? "cut short" : "short read";
    }
    return o;
}

CEmulatedScanner::Outcome CEmulatedScanner::DataIn(std::span<const std::uint8_t, 16> area,
                                                   std::vector<std::uint8_t>& out, Plan* stream) {
    const std::uint8_t* a = area.data();
    const std::uint32_t length = LengthOf(a);
    std::vector<std::uint8_t> src;
    switch (a[0]) {
    case SCSIOP_INQUIRY:
        if (a[1] == 0) {
            if (a[2] != 0) return Check(kInvalidFieldInCdb, "page code without EVPD");
            src = StandardInquiry();
        } else if (a[1] == INQUIRY_EVPD) {
            src = InquiryPage(a[2]);
            if (src.empty()) return Check(kInvalidFieldInCdb, "no such page");
        } else {
            return Check(kInvalidFieldInCdb, "bad INQUIRY byte 1");
        }
        break;
    case SCSIOP_RECEIVE_DIAGNOSTIC:
        if (m_lastDiagnostic == kAtacDiagnostic) {
            // The ATAC calibration answer: finished after a number of polls.
            src.assign(kAtacAnswerLength, 0);
            PutBe16(src.data(), kAtacDiagnostic);
            PutBe16(src.data() + 2, kAtacAnswerLength - 4);
            // The library may read the head first: only a read of the whole
            // answer counts as a poll.
            if (length >= kAtacAnswerLength) ++m_atacPolls;
            if (m_settings.atac.lidOpensAtPoll != 0 && m_atacPolls >= m_settings.atac.lidOpensAtPoll) {
                m_lidOpen = true;
                return Check(kLidOpenedDuringTest, "lid opened during the ATAC test");
            }
            src[5] = m_atacPolls >= m_settings.atac.pollsUntilDone ? 1 : 0;
            std::copy(m_settings.atac.up.begin(), m_settings.atac.up.end(), src.begin() + 16);
            std::copy(m_settings.atac.down.begin(), m_settings.atac.down.end(), src.begin() + 27);
        } else if (m_lastDiagnostic == kLmxDiagnostic) {
            // The LMx board's report.
            src.assign(kLmxAnswerLength, 0);
            PutBe16(src.data(), kLmxDiagnostic);
            PutBe16(src.data() + 2, kLmxAnswerLength - 4);
            src[4] = m_settings.lmx.available ? 1 : 0;
            src[5] = m_settings.lmx.variant;
            src[6] = m_settings.lmx.revision;
            const std::uint16_t status = m_lmxStatus.value_or(m_settings.lmx.status);
            src[7] = static_cast<std::uint8_t>(status);
            src[8] = static_cast<std::uint8_t>(status >> 8);
            src[9] = m_settings.lmx.letter;
        } else if (m_lastDiagnostic == kGuideDiagnostic && m_station.diagnosticTest == kGuideDiagnostic) {
            // The original guide's sensors.
            src.assign(kGuideAnswerLength, 0);
            PutBe16(src.data(), kGuideDiagnostic);
            PutBe16(src.data() + 2, kGuideAnswerLength - 4);
            if (m_guide.lower) src[4] |= 0x80;
            if (m_guide.upper) src[5] |= 0x01;
            if (m_guide.roller) src[5] |= 0x02;
        } else if (m_lastDiagnostic == kLoopbackDiagnostic) {
            // The Ethernet loopback's counters (station_service_checks.cpp).
            src = LoopbackAnswer();
        } else if (m_lastDiagnostic == kFanDiagnostic) {
            if (auto refused = FanPoll(src)) return *refused;
        } else if (m_lastDiagnostic == 0x0013) {
            // The lamp report; a 7-byte read gets its head (reading and lamp).
            const ScannerSettings::Lamp& lamp = m_settings.lamp;
            src.assign(11, 0);
            PutBe16(src.data(), 0x0013);
            PutBe16(src.data() + 2, 7);
            src[4] = lamp.reportValid ? 1 : 0;
            src[5] = m_lampOn ? lamp.readingOn : lamp.readingOff;
            src[6] = m_lampOn ? 1 : 0;
            src[7] = lamp.type;
            src[8] = lamp.lcae[0];
            src[9] = lamp.lcae[1];
            src[10] = lamp.profileValid ? 1 : 0;
        } else if (m_lastDiagnostic == 0x0014) {
            MotorTestTick();
            if (length >= 11) {
                src.assign(11, 0);
                PutBe16(src.data(), 0x0014);
                PutBe16(src.data() + 2, 7);
                PutBe16(src.data() + 6, m_settings.motor.minHz);
                PutBe16(src.data() + 8, m_settings.motor.maxHz);
            } else {
                src.assign(5, 0);
                PutBe16(src.data(), 0x0014);
                PutBe16(src.data() + 2, 1);
                src[4] = static_cast<std::uint8_t>(m_station.motorTest.direction);
            }
        } else {
            // The diagnostic error list: the head with the list's length,
            // then the pending errors (a short read gets the head only).
            const std::size_t entries = std::min(m_status.diagnosticErrors.size(), kDiagnosticEntriesMax);
            src.assign(4 + entries * kDiagnosticEntry, 0);
            PutBe16(src.data() + 2, static_cast<std::uint32_t>(entries * kDiagnosticEntry));
            for (std::size_t i = 0; i < entries; ++i) {
                const DiagnosticError& e = m_status.diagnosticErrors[i];
                std::uint8_t* entry = src.data() + 4 + i * kDiagnosticEntry;
                PutBe16(entry, e.code);
                std::copy_n(e.text.begin(), std::min(e.text.size(), kDiagnosticTextMax), entry + 2);
            }
        }
        break;
    case SCSIOP_READ:
        if (EchoRead(a, length, src)) break;
        if (IsImageRead(a)) {
            Outcome o = ReadImage(length, out, stream);
            return o;
        }
        if (a[2] == 0x80 && Be16(a + 4) == 0) {
            src = StatusRecord();
            // A one-touch key shows until this read has delivered it.
            src[29] = static_cast<std::uint8_t>(src[29] | m_oneTouchKeys);
            if (length > 29) m_oneTouchKeys = 0;
            src[6] |= m_calibration.TakeAdjustBusyBit() | AdjustBusyBit();
            // Busy after a load: byte 1 goes through 32 to 35.
            if (m_faults.keepBusy) {
                src[1] = 33;
            } else if (m_busyPolls > 0) {
                src[1] = static_cast<std::uint8_t>(32 + (m_settings.busyPollsAfterLoad - m_busyPolls) % 4);
                --m_busyPolls;
            }
            // Older firmware's record ends after the warm-up seconds.
            if (m_status.statusRecordLength > 0 && m_status.statusRecordLength < src.size())
                src.resize(m_status.statusRecordLength);
        } else if (m_pipeline && a[2] == 0x80 && Be16(a + 4) == kExposuresQualifier) {
            // Exposures per scan line (bytes 80-83).
            src.assign(kExposuresRecordLength, 0);
            PutBe32(src.data() + 80, m_settings.exposuresPerLine);
        } else if (!m_pipeline && a[2] == 0x80 && Be16(a + 4) == kExposuresQualifier && StopStartInfoRead(length, src)) {
            // The stop-start information of a test station (station_stop_start.cpp).
        } else if (a[2] == 0x80 && Be16(a + 4) == kBlackLevelQualifier && (PageByte(0xC6, 90) & 0x01)) {
            src.assign(kBlackLevelStatusLength, 0);
            const std::string text = BlackLevelText();
            std::copy_n(text.begin(), std::min(text.size(), kBlackLevelStatusLength - 1), src.begin());
        } else if (a[2] == 0x80 && Be16(a + 4) == kBlackLevelValuesQualifier && (PageByte(0xC6, 90) & 0x02)) {
            if (auto block = ModelBlackLevelBlock(length)) {
                src = std::move(*block);
            } else {
                // As many bytes as asked: the values' big-endian words over and over.
                const std::vector<std::uint16_t> levels = BlackLevels();
                src.assign(length, 0);
                for (std::size_t i = 0; i < length; ++i) {
                    const std::uint16_t w = levels[(i / 2) % levels.size()];
                    src[i] = static_cast<std::uint8_t>(i % 2 == 0 ? w >> 8 : w);
                }
            }
        } else if (a[2] == 0x81 && Be16(a + 4) == 2 && m_faults.weeklyTimerReadSense != 0) {
            return Check(m_faults.weeklyTimerReadSense, "weekly timer read refused");
        } else if (SettingsRecordRead(a[2], static_cast<std::uint16_t>(Be16(a + 4)), src)) {
        } else if (a[2] == kNewerErrorListType && Be16(a + 4) == 0 && m_settings.generation >= 7) {
            if (m_status.errorListUnavailable) return Check(kErrorListUnavailable, "error list unavailable");
            src = NewerErrorList();
        } else if (a[2] == kOneTouchOwnerType && Be16(a + 4) == 0) {
            src = OneTouchOwnerRecord();
        } else if (a[2] == kTextType && Be16(a + 4) == kTextQualifier) {
            src = TraceRecord(length);
        } else if (a[2] == kParameterSettingType && Be16(a + 4) == kParameterSettingQualifier) {
            src.assign(m_parameterSetting.begin(), m_parameterSetting.end());
        } else if (a[2] == kLensRecordType && Be16(a + 4) == kLostPixelMaskQualifier) {
            src.assign(1, m_lostPixelMask ? 1 : 0);
        } else if (ServiceChecksRead(a[2], static_cast<std::uint16_t>(Be16(a + 4)), src)) {
        } else if (m_pipeline && a[2] == 0x87 && Be16(a + 4) == 4) {
            src.assign(1, kPipelineTemperature);
        } else if (a[2] == kStatisticsType && Be16(a + 4) == 0 && !m_sent.contains(SendKey(a))) {
            src = UsageRecord();
        } else if (m_pipeline && a[2] == 0xFD && Be16(a + 4) == kCalibrationStampQualifier) {
            src = m_calibration.FirmwareTimeStamp();
        } else if (OpticsDataRead(a[2], static_cast<std::uint16_t>(Be16(a + 4)), src)) {
        } else if (a[2] == 0xFF && Be16(a + 4) == 2) {
            if (!m_window) return Check(kSequenceError, "camera block without window");
            src = CameraBlock();
        } else if (m_lastDiagnostic == kCaptureDiagnostic && a[2] == kLightProfileType && Be16(a + 4) == 0) {
            src = LightProfile(m_captureCamera, m_captureColour);
        } else if (m_lastDiagnostic == kCaptureDiagnostic && a[2] == kCaptureLineType && Be16(a + 4) <= 0xFF &&
                   ((a[5] & 0x0F) <= 3 || (a[5] & 0x0F) == 0x0F) && ((a[5] >> 4) & 3) <= 2) {
            // Qualifier: kind in bits 6-7, colour in bits 4-5, camera (0x0F all) in bits 0-3.
            const std::uint8_t camera = (a[5] & 0x0F) == 0x0F ? kAllCameras : static_cast<std::uint8_t>(a[5] & 0x0F);
            src = LightProfile(camera, static_cast<std::uint8_t>((a[5] >> 4) & 3));
        } else if (!m_pipeline && !m_optics && a[2] == 0xFF && Be16(a + 4) == 1 && (m_settings.processingFlags & 0x01)) {
            // The stitch value ranges of a scanner of the newer camera handling.
            StitchRanges(src);
        } else if (!m_pipeline && GeometryRead(a[2], static_cast<std::uint16_t>(Be16(a + 4)), src)) {
        } else if (a[2] == kPaperKeyType && Be16(a + 4) == kRealSensorsQualifier) {
            if (!RealSensorRead(src)) return Check(kInvalidFieldInCdb, "real sensor read refused");
        } else {
            const auto it = m_sent.find(SendKey(a));
            if (it != m_sent.end()) src = it->second;
            // Data type 138 (four bytes): what was last sent, 0 at start.
            else if (a[2] == kSetting138Type && Be16(a + 4) == 0) src.assign(4, 0);
            else if (!StationSettingsData(a[2], static_cast<std::uint16_t>(Be16(a + 4)), src))
                return Check(kInvalidFieldInCdb, "unknown data type");
        }
        break;
    case SCSIOP_GET_BUFFER_STATUS: {
        src.assign(kBufferStatusLength, 0);
        PutBe24(src.data(), kBufferStatusLength - 3);
        PutBe24(src.data() + 6, 4194304);  // free buffer: the scanner's whole buffer
        std::uint64_t filled = 0;
        if (m_scanning && m_window) filled = ScanTotal() - std::min(m_scanPos, ScanTotal());
        PutBe24(src.data() + 9, static_cast<std::uint32_t>(std::min<std::uint64_t>(filled, 0xFFFFFF)));
        break;
    }
    case SCSIOP_READ_BUFFER: {
        const std::uint64_t offset = Be24(a + 3);
        if (offset + length > kBufferSpan) return Check(kInvalidFieldInCdb, "buffer range");
        if (a[2] == 0xEB && m_faults.refuseItemReads) return Check(kInvalidFieldInCdb, "item reads refused");
        if (a[2] == 0xEB && !m_pipeline)
            if (auto item = StartStopItemRead(length, src)) {
                if (item->status != 0) return *item;
                break;
            }
        // An optical preset answers the items itself (the model's truth).
        if (a[2] == 0xEB && !m_pipeline && OpticsBufferRead(a[2], static_cast<std::size_t>(offset), length, src)) break;
        if (LinearityRead(a[2], static_cast<std::size_t>(offset), length, src)) break;
        if (CCalibrationStore::HandlesRead(a[2])) {
            if (!m_calibration.Read(a[2], static_cast<std::uint32_t>(offset), length, src, m_faults.itemAnswer))
                return Check(kInvalidFieldInCdb, "calibration buffer");
            break;
        }
        if (PipelineStartStop(a[2], src)) break;
        if (auto profile = ProfileRead(a[2], static_cast<std::size_t>(offset), length, src)) {
            if (profile->status != 0) return *profile;
            break;
        }
        if (!m_pipeline && OpticsBufferRead(a[2], static_cast<std::size_t>(offset), length, src)) break;
        if (PipelineOpticsDrivesRead(a[2], static_cast<std::size_t>(offset), length, src)) break;
        if (auto kept = StationSettingsRead(a[2], static_cast<std::size_t>(offset), length, src)) {
            if (kept->status != 0) return *kept;
            break;
        }
        if (ColourMatrixRead(a[2], static_cast<std::size_t>(offset), length, src)) break;
        if (GrayToneMatchRead(a[2], static_cast<std::size_t>(offset), length, src)) break;
        if (Outcome refused; StationBufferRead(a[2], refused)) return refused;
        src.assign(length, 0);
        const auto it = m_buffers.find(a[2]);
        if (it != m_buffers.end() && offset < it->second.size()) {
            const std::size_t n = std::min<std::size_t>(length, it->second.size() - static_cast<std::size_t>(offset));
            std::copy_n(it->second.begin() + static_cast<std::ptrdiff_t>(offset), n, src.begin());
        }
        break;
    }
    default:
        return Check(kInvalidOpcode, "unknown operation code");
    }
    Outcome o;
    const std::size_t n = std::min<std::size_t>(src.size(), length);
    out.assign(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < length) {
        o.flags = SENSE_FLAG_ILI;
        o.residue = static_cast<std::uint32_t>(length - n);
    }
    return o;
}

CEmulatedScanner::Outcome CEmulatedScanner::DataOut(const Requester&, std::span<const std::uint8_t, 16> area,
                                                    std::span<const std::uint8_t> data) {
    const std::uint8_t* a = area.data();
    const std::uint8_t* d = data.data();
    Outcome o;
    switch (a[0]) {
    case SCSIOP_SET_WINDOW: {
        m_station.windowList.assign(data.begin(), data.end());
        m_lastPageRequest.reset();
        if (data.size() < 35) return Check(kInvalidFieldInList, "window too short");
        ImageGeometry g;
        g.dpiX = static_cast<std::uint16_t>(Be16(d + 10));
        g.dpiY = static_cast<std::uint16_t>(Be16(d + 12));
        g.offsetX = Be32(d + 14);
        g.offsetY = Be32(d + 18);
        g.width = Be32(d + 22);
        g.length = Be32(d + 26);
        const std::uint8_t composition = d[33];
        const std::uint8_t bits = d[34];
        bool runLength = false;
        if (composition == 2 && m_settings.colourCapability != 2 && (bits == 8 || bits == 16)) {
            g.colour = false;
            g.bitsPerSample = bits;
        } else if (composition == 0 && bits == 1 && m_optics) {
            // Black and white: the gray lines, run-length coded at the threshold.
            g.colour = false;
            g.bitsPerSample = 8;
            runLength = true;
        } else if (composition == 5 && m_settings.colourCapability != 0 && (bits == 24 || bits == 48)) {
            g.colour = true;
            g.bitsPerSample = static_cast<std::uint8_t>(bits / 3);
        } else {
            return Check(kInvalidFieldInList, "unsupported composition or depth");
        }
        const auto dpiOk = [&](std::uint16_t v) { return v >= m_settings.minDpi && v <= m_settings.maxDpi; };
        if (!dpiOk(g.dpiX) || !dpiOk(g.dpiY)) return Check(kInvalidFieldInList, "resolution out of range");
        if (g.width == 0 || std::uint64_t{g.offsetX} + g.width > m_settings.widthUnits)
            return Check(kInvalidFieldInList, "width out of range");
        // A window without a length scans until it is stopped.
        // An optical preset feeds the sheet from before its first line: a
        // top up to two inches above it (negative) is taken.
        std::int32_t top = static_cast<std::int32_t>(g.offsetY);
        if (m_optics && top < 0 && top >= -kOpticsLeadUnits) g.offsetY = 0;
        else top = static_cast<std::int32_t>(std::min<std::uint32_t>(g.offsetY, 0x7FFFFFFF));
        if (std::uint64_t{g.offsetY} + g.length > kMaxWindowLength)
            return Check(kInvalidFieldInList, "length out of range");
        EndScan();
        m_echo = false;
        m_window = g;
        m_windowTop = top;
        m_windowRunLength = runLength;
        m_windowThreshold = d[31];
        // Byte 80: bit 5 the lamps of row 1 (the even cameras) off, bit 6 those of row 2.
        m_windowLamps = data.size() > 80 ? d[80] : 0;
        // Speed bytes 255 and 254 scan without moving the paper.
        m_windowSpeed = data.size() > 68 ? d[68] : 0;
        o.note = "window " + std::to_string(g.PixelsPerLine()) + "x" + std::to_string(g.Lines());
        // The scan speed the library asks for (a long descriptor carries it).
        if (data.size() > 68) o.note += " speed " + std::to_string(d[68]);
        break;
    }
    case SCSIOP_SCAN: {
        Outcome o = StartScan(data);
        if (m_feederSheets >= 0 && o.status == 0 && m_paper != 0) m_feederSheetFed = true;
        return o;
    }
    case SCSIOP_SEND_DIAGNOSTIC: {
        if (data.size() < 4) return Check(kInvalidFieldInList, "diagnostic list too short");
        const std::uint16_t code = static_cast<std::uint16_t>(Be16(d));
        const std::uint32_t n = Be16(d + 2);
        if (std::size_t{n} + 4 > data.size()) return Check(kInvalidFieldInList, "diagnostic parameters missing");
        const std::uint8_t first = n ? d[4] : 0;
        if (code == kFanDiagnostic)
            if (auto refused = FanDiagnostic(data.subspan(4, n))) return *refused;
        switch (code) {
        case 0x0000:
            m_lampOn = 0;
            m_station.diagnosticTest = 0;
            m_station.panelTest = 0;
            m_station.stitchScanMode = false;
            m_station.lampTest = false;
            m_station.lampTestLampOn = false;
            m_station.motorTest.active = false;
            m_station.motorTest.direction = 2;
            FanTestExit();
            if (first == 1) Reboot(false);
            break;
        case 0x0001: m_mode = 6; break;
        case 0x0010:
        case 0x0011:
        case 0x0012:
            m_station.panelTest = code;
            m_panelSheetFrom = CurrentPosition();
            break;
        case 0x0003: Reboot(true); break;
        case 0x0013:
            m_lampOn = first;
            m_station.lampTest = true;
            m_station.lampTestLampOn = first == 1;
            break;
        case 0x0014: {
            if (n != 4 && n != 7 && n != 10) return Check(kInvalidFieldInList, "motor test parameter count");
            MotorTestState& m = m_station.motorTest;
            m.active = true;
            m.parameterCount = static_cast<int>(n);
            m.direction = d[4];
            m.frequency = static_cast<std::uint16_t>(Be16(d + 6));
            if (n >= 7) {
                m.feeder = d[8] != 0;
                m.gear = d[9] != 0;
                m.ramping = d[10] != 0;
            }
            if (n == 10) {
                m.current = d[11];
                m.microSteps = d[12];
                m.fastDecay = d[13] != 0;
            }
            ++m.commands;
            m_motorCommandMs = plat::TickCount64();
            break;
        }
        case kStitchScanDiagnostic:
            if (n != 1) return Check(kInvalidFieldInList, "stitch scan mode takes one parameter");
            if (m_faults.stitchScanModeSense)
                return Check(m_faults.stitchScanModeSense, "stitch scan mode refused");
            m_station.stitchScanMode = true;
            m_station.stitchScanModeParameter = first;
            ++m_station.stitchScanModeEntries;
            break;
        case kLmxDiagnostic:
            if (m_settings.lmx.unsupported) return Check(kUnknownDiagnostic, "no LMx communication test in this firmware");
            m_station.diagnosticTest = kLmxDiagnostic;
            ++m_station.diagnosticTestEntries;
            break;
        case kGuideDiagnostic:
            if (m_guide.unsupported) return Check(kUnknownDiagnostic, "no original-guide sensor test in this firmware");
            m_station.diagnosticTest = kGuideDiagnostic;
            ++m_station.diagnosticTestEntries;
            break;
        case kAtacDiagnostic:
            if (m_settings.atac.unsupported) return Check(kUnknownDiagnostic, "no ATAC calibration test in this firmware");
            m_atacPolls = 0;
            m_station.diagnosticTest = kAtacDiagnostic;
            ++m_station.diagnosticTestEntries;
            break;
        case 0x0005:
            // Reconnect USB: the session drops the connections once it has answered.
            m_reconnectPending = true;
            ++m_usbReconnects;
            break;
        case kLoopbackDiagnostic:
            if (n < 8) return Check(kInvalidFieldInList, "loopback parameters missing");
            LoopbackSend(data.subspan(4, n));
            break;
        case kCaptureDiagnostic:
            if (n < 3) return Check(kInvalidFieldInList, "capture parameters missing");
            if ((d[4] >= kCaptureCameras && d[4] != kAllCameras) || d[6] > 2)
                return Check(kInvalidFieldInList, "capture camera or colour");
            m_captureCamera = d[4];
            m_captureColour = d[6];
            break;
        default: break;
        }
        m_lastDiagnostic = code;
        o.note = "diagnostic " + std::to_string(code);
        // The lamp and motor tests' blocks read back from the log as sent.
        if (code == 0x0013 || code == 0x0014 || code == 0x0000) {
            static constexpr char kHex[] = "0123456789abcdef";
            o.note += ":";
            for (std::size_t i = 0; i < std::size_t{n} + 4; ++i) {
                o.note += ' ';
                o.note += kHex[d[i] >> 4];
                o.note += kHex[d[i] & 15];
            }
        }
        break;
    }
    case SCSIOP_SEND:
        if (auto kept = SettingsRecordSend(a[2], static_cast<std::uint16_t>(Be16(a + 4)), data)) {
            if (kept->status != 0) return *kept;
            o = *kept;
            // The plain records are kept as sent, the others by their own code.
            if (a[2] == 0x8B || (a[2] == 0xF2 && Be16(a + 4) == 1)) break;
        }
        if (a[2] == kTextType && Be16(a + 4) == kTextQualifier) return TextCommand(data);
        // The colour balance: six 32-bit words.
        if (!m_pipeline && a[2] == 0xFA && Be16(a + 4) == 2 && data.size() != 24)
            return Check(kInvalidFieldInList, "colour balance length");
        // The gamma tables: red, green and blue of the page 0xC4 length each.
        if (!m_pipeline && a[2] == 3 && Be16(a + 4) == 0 && m_settings.gammaEntries > 0 &&
            data.size() != 3ull * m_settings.gammaEntries)
            return Check(kInvalidFieldInList, "gamma table length");
        if (a[2] == 140 && Be16(a + 4) == 0)
            if (auto usb = UsbModeSend(data)) return *usb;
        // Data type 133 qualifier 6: byte 1 switches every lamp off until
        // byte 0 switches them on again.
        if (a[2] == kLampSwitchType && Be16(a + 4) == kLampSwitchQualifier && !data.empty())
            m_lampsSwitchedOff = data[0] == 1 ? true : data[0] == 0 ? false : m_lampsSwitchedOff;
        if (a[2] == kPaperKeyType) PaperKeySend(static_cast<std::uint16_t>(Be16(a + 4)), data);
        if (a[2] == 0xFD)
            if (auto calibration = InternalCalibrationSend(static_cast<std::uint16_t>(Be16(a + 4)), data))
                return *calibration;
        if (a[2] == kParameterSettingType && Be16(a + 4) == kParameterSettingQualifier) {
            if (data.size() != m_parameterSetting.size())
                return Check(kInvalidFieldInList, "parameter block setting length");
            std::copy(data.begin(), data.end(), m_parameterSetting.begin());
        }
        if (a[2] == kStatusType) {
            bool handled = false;
            o = StatusSend(static_cast<std::uint16_t>(Be16(a + 4)), data, handled);
            if (handled) break;
        }
        // The stop-start command (station_stop_start.cpp).
        if (a[2] == kStopStartType && Be16(a + 4) == kStopStartQualifier) {
            o = StopStartSend(data);
            if (o.status != 0) return o;
        }
        if (a[2] == kCarriageType && Be16(a + 4) == kCarriageCalibrationQualifier) o = CarriageCalibrationSend();
        if (a[2] == kCarriageType && Be16(a + 4) == kPaperSetUpQualifier) o = PaperSetUpSend();
        if (a[2] == kCarriageType && Be16(a + 4) == kAdjustPatternQualifier) o = AdjustPatternPositionSend();
        if (a[2] == kLensRecordType && Be16(a + 4) == kLostPixelMaskQualifier) {
            o = LostPixelMaskSend(data);
            if (o.status != 0) return o;
        }
        if (a[2] == kCameraMotorType) {
            o = CameraMotorSend(static_cast<std::uint16_t>(Be16(a + 4)), data);
            if (o.status != 0) return o;
        }
        {
            if (a[2] == 0xFF && Be16(a + 4) == 0) {
                AdjustSwitchSent(m_calibration.Adjust(data));
                // The switch's type in the log: what a test checks the station was asked.
                if (data.size() == 4 && o.note.empty())
                    o.note = "adjust switch " + std::to_string(Be32(data.data()));
            }
            if (m_pipeline && a[2] == 0xFD && Be16(a + 4) == kStoreCalibrationStampQualifier)
                m_calibration.SetFirmwareTimeStamp(data);
            // A test station reads the label stored to flash back as its time stamp.
            if (!m_pipeline && a[2] == 0xFD && Be16(a + 4) == kStoreCalibrationStampQualifier) {
                auto& label = m_sent[0xFDu << 16 | kCalibrationStampQualifier];
                label.assign(CCalibrationStore::kTimeStampSize, 0);
                std::copy_n(data.begin(), std::min(data.size(), label.size()), label.begin());
            }
            m_sent[SendKey(a)].assign(data.begin(), data.end());
            if (!m_pipeline && a[2] == kLensRecordType && Be16(a + 4) == kLensRecordQualifier)
                m_lensRecordDpi = m_window ? static_cast<int>(m_window->dpiX) : 0;
            if (!m_pipeline && a[2] == 0xFD && Be16(a + 4) == kStoreCalibrationStampQualifier) ProfileLabelStored();
        }
        break;
    case SCSIOP_WRITE_BUFFER: {
        const std::size_t offset = Be24(a + 3);
        if (auto password = PasswordBufferWrite(a[2], offset, data)) return *password;
        if (a[2] == 0xEB && !m_pipeline)
            if (auto optical = OpticsBufferWrite(a[2], offset, data)) return *optical;
        if (auto linearity = LinearityWrite(a[2], offset, data)) return *linearity;
        if (CCalibrationStore::HandlesWrite(a[2])) {
            if (!m_calibration.Write(a[2], static_cast<std::uint32_t>(offset), data, m_mode == 6))
                return Check(kInvalidFieldInList, "calibration buffer");
            if (a[2] == kEraseBuffer) {
                for (std::uint8_t block : kParameterBlocks) m_buffers.erase(block);
                m_parameterSetting.fill(0);
                o.note = "parameter blocks erased";
                ProfileFlashErased();
            }
            break;
        }
        if (!m_pipeline)
            if (auto optical = OpticsBufferWrite(a[2], offset, data)) return *optical;
        if (auto drives = PipelineOpticsDrivesWrite(a[2], offset, data)) return *drives;
        if (auto profile = ProfileWrite(a[2], offset, data)) return *profile;
        if (auto kept = StationSettingsWrite(a[2], offset, data)) return *kept;
        if (auto matrix = ColourMatrixWrite(a[2], offset, data)) return *matrix;
        if (auto tone = GrayToneMatchWrite(a[2], offset, data)) return *tone;
        bool handled = false;
        o = PipelineWrite(a[2], data, handled);
        if (handled) break;
        if (StationBufferWrite(a[2], offset, data, o)) break;
        auto& b = m_buffers[a[2]];
        if (b.size() < offset + data.size()) b.resize(offset + data.size(), 0);
        std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        // New offsets during a scan reach the lines a few lines after the one being delivered.
        if (a[2] == kAgoBuffer && offset == 0 && m_raw && m_raw->FrontEnd() && m_raw->BytesPerLine() > 0) {
            const std::uint64_t line = m_scanPos / m_raw->BytesPerLine() + kAgoDelayLines;
            m_raw->FrontEnd()->Apply(line, data);
            o.note = "offsets from raw line " + std::to_string(line);
        }
        break;
    }
    default:
        return Check(kInvalidOpcode, "unknown operation code");
    }
    return o;
}

std::vector<std::uint16_t> CEmulatedScanner::BlackLevels() const {
    if (!m_settings.blackLevels.empty()) return m_settings.blackLevels;
    return std::vector<std::uint16_t>(std::max<std::uint32_t>(m_settings.cameraCount, 1), kDefaultBlackLevel);
}

std::string CEmulatedScanner::BlackLevelText() const {
    const std::vector<std::uint16_t> levels = BlackLevels();
    std::string text = "Black level status: cameras " + std::to_string(m_settings.cameraCount);
    if (std::all_of(levels.begin(), levels.end(), [&](std::uint16_t v) { return v == levels.front(); })) {
        text += ", all at " + std::to_string(levels.front());
    } else {
        text += ", levels";
        for (std::uint16_t v : levels) text += " " + std::to_string(v);
    }
    if (m_station.ignoreBlackLevelErrors) text += ", errors ignored";
    return text;
}

std::vector<std::uint8_t> CEmulatedScanner::StatusRecord() {
    InternalCalibrationTick();
    std::vector<std::uint8_t> r(kStatusRecordLength, 0);
    r[0] = CurrentState(true);
    r[1] = PaperStatusNow();
    PutBe32(r.data() + 2, static_cast<std::uint32_t>(CurrentPosition()));
    // Flags: adjusted (bit 1, or bit 6 on scanners whose page 0xC1 byte 84
    // says so), stitched (bit 5), extended-thickness document (bit 3),
    // diagnostic errors in bytes 7-8 (bit 2).
    const StationStatus& st = m_status;
    const bool adjustedBit6 = PageByte(0xC1, 84) != 0;
    std::uint8_t flags = 0;
    if (st.adjusted) flags |= adjustedBit6 ? 0x40 : 0x02;
    if (st.stitched) flags |= 0x20;
    if (st.extendedThickness) flags |= 0x08;
    if (st.diagnosticBits7 || st.diagnosticBits8) flags |= 0x04;
    r[6] = flags;
    r[7] = st.diagnosticBits7;
    r[8] = st.diagnosticBits8;
    PutBe32(r.data() + 9, st.timeSinceAdjust);
    const std::uint64_t now = plat::TickCount64();
    const std::uint64_t up = now > m_bootMs ? (now - m_bootMs) / 1000 : 0;
    PutBe32(r.data() + 13, static_cast<std::uint32_t>(up));
    PutBe32(r.data() + 17, static_cast<std::uint32_t>(st.warmUpSeconds > up ? st.warmUpSeconds - up : 0));
    if (m_window) PutBe32(r.data() + 21, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_window->PixelsPerLine(), 0xFFFFFFFFu)));
    r[28] = st.formatVersion;
    PutBe32(r.data() + 56, st.outOfBoxTimer);
    PutBe16(r.data() + 68, st.freeConnections);
    r[30] = st.cameraAlignment ? 0x01 : 0x00;
    r[38] = st.safeMode ? 0 : 1;
    // The connection kind (station_usb.cpp).
    r[78] = m_usbKind;
    r[27] |= 0x01;  // the lid closed
    if (m_sheetInserted) r[27] |= 0x20;
    if (m_guide.thickness) r[27] |= 0x04;
    if (m_lidOpen) r[27] = 0;
    PanelStatus(r);
    r[31] = m_guide.statusByte31;
    r[50] = m_guide.statusByte50;
    // A test station's byte 96 (station_stop_start.cpp).
    if (!m_pipeline) r[96] = m_settings.optics.stopStart.statusByte96;
    if (m_pipeline) {
        // A pipeline scanner's record runs up to byte 97, which holds the
        // lamp position (bits 0-1; the lamps up: 0).
        r[28] = 98;
        r[97] = 0;
    }
    return r;
}

// A window scan whose lines end in the bytes the scanner adds: the chart's
// lines, each followed by lineTrailerBytes of 0xA5, delivered as one image.
void CEmulatedScanner::TrailedLinesScan() {
    const std::uint64_t lineBytes = m_window->BytesPerLine();
    const std::uint64_t lines = m_window->Lines();
    const std::uint64_t trailer = m_settings.lineTrailerBytes;
    auto image = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(lines * (lineBytes + trailer)), 0xA5);
    for (std::uint64_t i = 0; i < lines; ++i)
        RenderChartLine(*m_window, m_settings.widthUnits, i,
                        std::span<std::uint8_t>(image->data() + i * (lineBytes + trailer), static_cast<std::size_t>(lineBytes)));
    m_borderLine = std::move(image);
    m_trailedLines = true;
}

// Eight big-endian 16-bit byte counts, one per camera, adding up to the
// window's bytes per line (with the bytes the scanner adds to a line).
std::vector<std::uint8_t> CEmulatedScanner::CameraBlock() const {
    std::vector<std::uint8_t> block(16, 0);
    if (m_faults.zeroLineSizes) {
        block.resize(static_cast<std::size_t>(std::clamp(m_faults.cameraBlockLength, 0, 16)));
        return block;
    }
    if (m_raw) {
        // A pipeline scanner: each camera's bytes per raw line.
        for (int c = 0; c < std::min(m_raw->Cameras(), 8); ++c)
            PutBe16(block.data() + 2 * c, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_raw->CameraBytes(c), 0xFFFF)));
        block.resize(static_cast<std::size_t>(std::clamp(m_faults.cameraBlockLength, 0, 16)));
        return block;
    }
    const std::uint64_t total = m_window ? m_window->BytesPerLine() + m_settings.lineTrailerBytes : 0;
    std::uint64_t cameras = std::clamp<std::uint64_t>(m_settings.cameraCount, 1, 8);
    while (cameras < 8 && total > cameras * 0xFFFF) ++cameras;
    std::uint64_t left = total;
    for (std::uint64_t i = 0; i < cameras; ++i) {
        const std::uint64_t share = std::min<std::uint64_t>((left + (cameras - i) - 1) / (cameras - i), 0xFFFF);
        PutBe16(block.data() + 2 * i, static_cast<std::uint32_t>(share));
        left -= share;
    }
    const int length = std::clamp(m_faults.cameraBlockLength, 0, 16);
    block.resize(static_cast<std::size_t>(length));
    return block;
}

std::uint64_t CEmulatedScanner::StartImageTransfer() {
    std::lock_guard<std::mutex> lk(m_lock);
    return (m_window && (m_scanning || m_scanEnded)) ? m_scanNumber : 0;
}

CEmulatedScanner::Feed CEmulatedScanner::TakeImage(std::uint64_t scan, std::size_t max, std::vector<std::uint8_t>& out,
                                                   bool& last) {
    std::lock_guard<std::mutex> lk(m_lock);
    last = false;
    if (scan == 0 || scan != m_scanNumber || !m_window || (!m_scanning && !m_scanEnded)) {
        out.clear();
        return Feed::NoScan;
    }
    const std::uint64_t total = ScanTotal();
    if (m_scanPos >= total) {
        out.clear();
        AllImageDelivered();
        return Feed::End;
    }
    const std::uint64_t n = std::min<std::uint64_t>(max, total - m_scanPos);
    // Resized, not cleared first: a buffer that held the previous piece is
    // not zero-filled again before the rendering overwrites it.
    out.resize(static_cast<std::size_t>(n));
    RenderScan(m_scanPos, out);
    m_scanPos += n;
    last = m_scanPos >= total;
    if (last) {
        AllImageDelivered();
    }
    return Feed::Data;
}

bool CEmulatedScanner::TakeImagePieces(std::uint64_t scan, std::size_t max,
                                       std::vector<std::span<const std::uint8_t>>& pieces, std::size_t& bytes,
                                       bool& last, Feed& feed) {
    std::lock_guard<std::mutex> lk(m_lock);
    pieces.clear();
    bytes = 0;
    last = false;
    if (scan == 0 || scan != m_scanNumber || !m_window || (!m_scanning && !m_scanEnded)) {
        feed = Feed::NoScan;
        return true;
    }
    if (m_raw || m_borderLine || m_opticsScan)
        return false;
    const std::uint64_t total = ScanTotal();
    if (m_scanPos >= total) {
        AllImageDelivered();
        feed = Feed::End;
        return true;
    }
    const std::uint64_t n = std::min<std::uint64_t>(max, total - m_scanPos);
    if (!ChartBytePieces(*m_window, m_settings.widthUnits, m_scanPos, n, pieces)) return false;
    bytes = static_cast<std::size_t>(n);
    m_scanPos += n;
    last = m_scanPos >= total;
    if (last) {
        AllImageDelivered();
    }
    feed = Feed::Data;
    return true;
}

void CEmulatedScanner::TerminateScan(std::uint64_t scan) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (scan != 0 && scan == m_scanNumber) EndScan();
}

std::vector<std::uint8_t> CEmulatedScanner::StandardInquiry() const {
    std::vector<std::uint8_t> d(kStandardInquiryLength, 0);
    d[0] = 0x06;  // scanner device
    d[2] = 0x02;  // SCSI-2
    d[3] = 0x02;  // response data format
    d[4] = m_settings.standardAdditionalLength;  // 31 additional bytes unless asked otherwise
    PutText(d, 8, 8, "QLN", ' ');
    PutText(d, 16, 16, m_settings.productId, ' ');
    PutText(d, 32, 4, m_settings.revision, ' ');
    return d;
}

std::vector<std::uint8_t> CEmulatedScanner::InquiryPage(std::uint8_t page) const {
    std::vector<std::uint8_t> p(kPageLength, 0);
    p[0] = 0x06;
    p[1] = page;
    p[3] = static_cast<std::uint8_t>(kPageLength - 4);
    const ScannerSettings& s = m_settings;
    if (s.bootMode && page >= 0xC0 && page <= 0xC8) return {};
    switch (page) {
    case 0x00: {
        // Supported pages.
        std::vector<std::uint8_t> pages = {0x00, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
        if (s.page200) pages.push_back(0xC8);
        if (s.bootMode) pages = {0x00};
        if (s.pageFF || s.bootMode) pages.push_back(0xFF);
        p.resize(4 + pages.size());
        p[3] = static_cast<std::uint8_t>(pages.size());
        std::memcpy(p.data() + 4, pages.data(), pages.size());
        break;
    }
    case 0xC0: {
        PutText(p, 28, 4, s.firmwareBuildC0, '\0');
        PutBe32(p.data() + 60, s.generation);  // also the protocol level: 5 reads the status with READ 0x80
        // The serial number is buffer 40's.
        const auto serial = m_buffers.find(kSerialBuffer);
        if (serial != m_buffers.end())
            std::copy_n(serial->second.begin(), std::min(serial->second.size(), kSerialLength), p.begin() + 129);
        PutBe32(p.data() + 191, static_cast<std::uint32_t>(s.paperTransport));
        p[32] = static_cast<std::uint8_t>(m_hardwareVariant);
        p[65] = static_cast<std::uint8_t>(s.modelCharacter);
        m_calibration.FillPageC0(p);
        p[189] = static_cast<std::uint8_t>(s.gigabitProperties & 0x04);  // activated interfaces
        break;
    }
    case 0xC1:
        PutBe32(p.data() + 4, s.scannerType);
        p[8] = s.colourCapability;
        p[11] = 0;                          // side load
        PutBe32(p.data() + 16, s.cameraCount);
        PutBe32(p.data() + 24, 4194304);    // scanner buffer size
        PutBe32(p.data() + 28, s.widthUnits);
        PutBe32(p.data() + 61, 1200);       // minimum scan width
        p[66] = s.windowLength;             // SET WINDOW list length
        PutBe32(p.data() + 118, s.scanLength);
        p[93] = s.gigabitProperties;
        p[114] = s.powerFeatures;
        p[168] = s.energyStarVersion;
        p[124] = s.processingFlags;         // 0: image processing inside the scanner
        if (m_kplates && s.kplates.newCameraHandling) p[124] |= 0x01;
        p[125] = s.dpiModes;                // 300, 600 and 1200 dpi camera modes
        // The resolution of each mode bit (a page of 140 bytes or more).
        for (std::size_t bit = 0; bit < 8 && bit < s.dpiModeResolutions.size(); ++bit)
            if (s.dpiModes & (1u << bit)) PutBe16(p.data() + 135 + 2 * bit, s.dpiModeResolutions[bit]);
        p[128] = m_familyCode;
        p[133] = 0x03;                      // grey 8 and 16 bits
        p[134] = 0x03;                      // colour 24 and 48 bits
        m_calibration.FillPageC1(p);
        if (!m_password.empty()) p[126] |= 0x01;  // a password is stored
        break;
    case 0xC2:
        PutBe32(p.data() + 4, 1200);
        PutBe32(p.data() + 8, s.minDpi);
        PutBe32(p.data() + 12, s.maxDpi);
        PutBe32(p.data() + 20, 1200);
        PutBe32(p.data() + 24, s.minDpi);
        PutBe32(p.data() + 28, s.maxDpi);
        break;
    case 0xC3: {
        const std::uint32_t dpis[] = {100, 150, 200, 300, 400, 600, 1200};
        PutBe32(p.data() + 4, static_cast<std::uint32_t>(std::size(dpis)));
        // The default resolution: an optical preset's is its sensor's (its one DPI mode).
        const bool optical = !s.optics.preset.empty() && !s.pipelineScanner && !s.dpiModeResolutions.empty();
        PutBe32(p.data() + 8, optical ? s.dpiModeResolutions.front() : 1200u);
        for (std::size_t i = 0; i < std::size(dpis); ++i) PutBe32(p.data() + 12 + 4 * i, dpis[i]);
        break;
    }
    case 0xC4:
        PutBe32(p.data() + 36, s.gammaEntries);
        for (std::size_t i = 0; i < s.speeds.size(); ++i) PutBe32(p.data() + 60 + 4 * i, s.speeds[i]);
        break;
    case 0xC5:
        PutBe32(p.data() + 4, s.cameraCount);
        break;
    case 0xC6:
        PutBe32(p.data() + 23, s.widthUnits);
        p[47] = 1;
        p[88] = s.analogOffsetAdjust;
        if (s.blackLevelStatus) p[90] |= 0x01;
        if (s.blackLevelValues) p[90] |= 0x02;
        break;
    case 0xC8:
        if (!s.page200) return {};
        break;
    case 0xFF:
        if (!s.pageFF && !s.bootMode) return {};
        PutBe32(p.data() + 60, s.generation);
        PutBe32(p.data() + 116, s.pageFFWord116);
        break;
    case 0xC7: {
        PutText(p, 4, 10, s.firmwareBuild, '\0');
        PutText(p, 60, 40, s.firmwareRevision.empty() ? "EMU " + s.revision : s.firmwareRevision, '\0');
        // The MAC address text, or the newest entry written to buffer 145.
        const auto table = m_buffers.find(kTableBuffer);
        if (table != m_buffers.end() && table->second.size() >= 2 + kTableEntry)
            std::copy_n(table->second.end() - kTableEntry, kTableEntry, p.begin() + kMacAddressOffset);
        else
            PutText(p, kMacAddressOffset, kMacAddressLength, s.macAddress, '\0');
        PutText(p, 150, 32, s.displayName, '\0');
        break;
    }
    default:
        return {};
    }
    if (m_pipeline) m_pipeline->FillInquiryPage(page, p);
    FillOpticsPage(page, p);
    if (page != 0x00) {
        const auto length = s.inquiryPageLengths.find(page);
        if (length != s.inquiryPageLengths.end()) {
            p.resize(std::clamp<std::size_t>(length->second, 4, kPageLength), 0);
            p[3] = static_cast<std::uint8_t>(p.size() - 4);
        }
        for (const InquiryBytes& b : s.inquiryBytes)
            if (b.page == page)
                for (std::size_t i = 0; i < b.bytes.size() && b.offset + i < p.size(); ++i) p[b.offset + i] = b.bytes[i];
    }
    return p;
}

void CEmulatedScanner::ConnectionClosed(std::uint64_t connection) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_holder && !m_holder->byKey && m_holder->connection == connection) m_holder.reset();
}

void CEmulatedScanner::SetFaults(const Faults& f) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_faults = f;
    m_fanCommands = 0;
    m_fanPolls = 0;
}

Faults CEmulatedScanner::GetFaults() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_faults;
}

std::vector<std::uint8_t> CEmulatedScanner::BufferContents(std::uint8_t id) const {
    std::lock_guard<std::mutex> lk(m_lock);
    const auto it = m_buffers.find(id);
    return it == m_buffers.end() ? std::vector<std::uint8_t>{} : it->second;
}

bool CEmulatedScanner::ScanRunningWithLamps() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_scanning && (m_windowLamps & 0x20) == 0;
}

std::vector<std::uint8_t> CEmulatedScanner::SentData(std::uint8_t dataType, std::uint16_t qualifier) const {
    std::lock_guard<std::mutex> lk(m_lock);
    const auto it = m_sent.find((std::uint32_t{dataType} << 16) | qualifier);
    return it == m_sent.end() ? std::vector<std::uint8_t>{} : it->second;
}

void CEmulatedScanner::SetStationStatus(const StationStatus& status) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_status = status;
    m_bootMs = plat::TickCount64();
    RunStates(m_status.startStates);
}

void CEmulatedScanner::PressOneTouchKey(int bit) {
    if (bit < 0 || bit > 3) return;
    std::lock_guard<std::mutex> lk(m_lock);
    m_oneTouchKeys = static_cast<std::uint8_t>(m_oneTouchKeys | (1u << bit));
}

void CEmulatedScanner::SetErrorListUnavailable(bool unavailable) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_status.errorListUnavailable = unavailable;
}

// The newer error list: a 32-bit total length of what follows, then per
// pending error its code, its text's length and the text.
std::vector<std::uint8_t> CEmulatedScanner::NewerErrorList() const {
    std::vector<std::uint8_t> list(4, 0);
    for (const DiagnosticError& e : m_status.diagnosticErrors) {
        const std::size_t text = std::min<std::size_t>(e.text.size(), 0xFFFF);
        const std::size_t at = list.size();
        list.resize(at + 4 + text, 0);
        PutBe16(list.data() + at, e.code);
        PutBe16(list.data() + at + 2, static_cast<std::uint32_t>(text));
        std::copy_n(e.text.begin(), text, list.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    PutBe32(list.data(), static_cast<std::uint32_t>(list.size() - 4));
    return list;
}

std::vector<std::uint8_t> CEmulatedScanner::OneTouchOwnerRecord() const {
    std::vector<std::uint8_t> r(64, 0);
    const StationStatus::OneTouchOwner& o = m_status.oneTouchOwner;
    std::copy_n(o.text.begin(), std::min<std::size_t>(o.text.size(), 13), r.begin() + 1);
    std::copy(o.key.begin(), o.key.end(), r.begin() + 24);
    std::copy_n(o.since.begin(), std::min<std::size_t>(o.since.size(), 32), r.begin() + 30);
    return r;
}

StationStatus CEmulatedScanner::GetStationStatus() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_status;
}

void CEmulatedScanner::SetPaper(std::uint8_t paperStatus, std::int32_t position) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_paper = paperStatus;
    // Until a sheet is laid in again the station's loads wait for one.
    m_sheetTakenOut = paperStatus == 0 || paperStatus == kPaperJammed;
    // Paper laid by hand at another place while a scan that does not move
    // it looks on: the scan sees the paper's new row from its next line on.
    if (m_opticsScan && m_opticsScan->model && (m_opticsScan->endless || m_opticsScan->stillPaper))
        m_opticsScan->request.row += (static_cast<double>(position) - static_cast<double>(m_position)) / 1200.0;
    m_position = position;
}

void CEmulatedScanner::SetLidOpen(bool open) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_lidOpen = open;
}

void CEmulatedScanner::SetSheetInserted(bool inserted) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_sheetInserted = inserted;
    m_paper = inserted ? 0x30 : 0x00;
    m_sheetTakenOut = !inserted;
}

// A motor set to stop by itself has stopped once its time since the last
// command has passed.
void CEmulatedScanner::MotorTestTick() {
    MotorTestState& m = m_station.motorTest;
    const std::uint32_t after = m_settings.motor.stopsAfterMs;
    if (m.active && m.direction != 2 && after != 0 && plat::TickCount64() - m_motorCommandMs >= after)
        m.direction = 2;
}

StationState CEmulatedScanner::GetStationState() {
    std::lock_guard<std::mutex> lk(m_lock);
    InternalCalibrationTick();
    MotorTestTick();
    StationState st = m_station;
    st.panelLeds = m_station.panelTest == 0x0010 ? m_panelKeys : 0;
    st.state = CurrentState(false);
    st.paper = PaperStatusNow();
    st.position = CurrentPosition();
    st.lostPixelMask = m_lostPixelMask;
    st.stitchRecords = m_stitchByMode;
    st.startStopRecords = m_startStopByMode;
    st.flashCommits = m_flashCommits;
    return st;
}

void CEmulatedScanner::AppendFirmwareTrace(const std::string& line) {
    std::lock_guard<std::mutex> lk(m_lock);
    AddTrace(line);
}

std::string CEmulatedScanner::FirmwareTrace() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_trace;
}

void CEmulatedScanner::SetLmxStatus(std::uint16_t status) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_lmxStatus = status;
}

void CEmulatedScanner::SetGuideSensors(bool lower, bool upper, bool roller) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_guide.lower = lower;
    m_guide.upper = upper;
    m_guide.roller = roller;
}

void CEmulatedScanner::SetThicknessSensor(bool on) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_guide.thickness = on;
}

void CEmulatedScanner::SetGuideStatusBytes(std::uint8_t byte31, std::uint8_t byte50) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_guide.statusByte31 = byte31;
    m_guide.statusByte50 = byte50;
}

}  // namespace qlnemu
