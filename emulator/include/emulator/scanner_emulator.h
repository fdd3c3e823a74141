// In-process emulator of one or more network scanners on loopback: the TCP
// command channel (16-byte command area, 28-byte status replies, data phases)
// of each emulated scanner, the UDP discovery answer, fault injection and a
// command log. Used by the tests of every network client of the system and by
// the program qln-scanner-emulator.
//
// Threads: Start() starts one network thread (accepts, discovery) and one
// thread per accepted connection; Stop() (and the destructor) ends and joins
// all of them. Every public operation is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <map>
#include <string>
#include <vector>

#include "emulator/carriage_wobble.h"
#include "emulator/cis_module_leds.h"
#include "emulator/wobble_table.h"
#include "emulator/a2_light_path.h"
#include "emulator/kplate_model.h"
#include "emulator/oap_plate.h"
#include "emulator/optical_model.h"

namespace qlnemu {

// Bytes of an inquiry page (0xC0-0xC8, page byte offsets) set over what the
// emulator fills in itself: the last word on a page, pipeline models included.
struct InquiryBytes {
    std::uint8_t page = 0;
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// One step of a scanner's state script: status record byte 0 shows `state`
// until `reads` status reads have answered it (0: not counted) or `ms`
// milliseconds of the platform clock have passed (0: not timed); a step with
// both 0 lasts until the next script.
struct StateStep {
    std::uint8_t state = 4;
    std::uint32_t reads = 0;
    std::uint32_t ms = 0;
};

// One entry of the scanner's diagnostic error list (RECEIVE DIAGNOSTIC: a
// 4-byte head whose bytes 2-3 give the list's length, then 64 bytes per
// entry: the code, big-endian, and the text, at most 61 characters).
struct DiagnosticError {
    std::uint16_t code = 0;
    std::string text;
};

// What the status record (READ 0x80/0) says beside the state, paper and
// position the scanner keeps itself, and the states it passes through.
struct StationStatus {
    // The states from the start of the emulator (or from SetStationStatus):
    // what a client finds when it opens the scanner (7 self-test, 10 ...).
    std::vector<StateStep> startStates;
    // The states a warm reboot (SEND DIAGNOSTIC 0x0000 with parameter 1) or a
    // cold reboot (0x0003) passes through before the scanner is ready (4).
    std::vector<StateStep> warmRebootStates;
    std::vector<StateStep> coldRebootStates;
    // Byte 6: bit 1 (or bit 6 when inquiry page 0xC1 byte 84 is not 0)
    // adjusted, bit 5 stitched, bit 3 an extended-thickness document.
    bool adjusted = true;
    bool stitched = true;
    bool extendedThickness = false;
    // Diagnostic error bits, bytes 7 and 8 (byte 6 bit 2 says they are
    // reported when either is not 0); the text command "clear errors" clears them.
    std::uint8_t diagnosticBits7 = 0;
    std::uint8_t diagnosticBits8 = 0;
    // The diagnostic errors pending (RECEIVE DIAGNOSTIC); "clear errors"
    // empties the list, reboots keep it.
    std::vector<DiagnosticError> diagnosticErrors;
    // Bytes 9-12: time since the last adjustment (0xFFFFFFFF: never adjusted).
    std::uint32_t timeSinceAdjust = 0;
    // Bytes 17-20: the warm-up seconds left, counting down on the platform
    // clock from this value at start and after every reboot.
    std::uint32_t warmUpSeconds = 0;
    // Byte 38 is 0 while the scanner runs in safe mode; a cold reboot ends it.
    bool safeMode = false;
    // Byte 30 bit 0: the scanner can do the camera alignment.
    bool cameraAlignment = true;
    // Older firmware answers a status record of 21 bytes (0: the full record).
    std::uint32_t statusRecordLength = 0;
    // The scanner's own basic calibration (SEND data type 253 qualifier 36
    // with the six reference bytes): the states it passes through, with paper
    // status 0x25 while they run. At their end an optical preset's scanner
    // holds the model's ideal gains and offsets and the encoding of its
    // truth as light profiles (nothing is stored while diagnostic errors are
    // pending), and byte 0 shows the mode again. Qualifier 33 stops it while
    // the state shown is 6 or 8; a reboot ends it without storing.
    std::vector<StateStep> internalCalibrationStates{{0x09, 0, 30000}};
    // Byte 28: the status record's format (a pipeline scanner's is 98).
    std::uint8_t formatVersion = 39;
    // Bytes 56-59: the out-of-box timer, big-endian.
    std::uint32_t outOfBoxTimer = 0;
    // Bytes 68-69: the connections a network scanner still takes, big-endian.
    std::uint16_t freeConnections = 0;
    // While set, the newer error list (READ 0x92/0, generation 7 and up) is
    // refused with CHECK CONDITION, sense 0xA0/0x15.
    bool errorListUnavailable = false;
    // The one-touch owner record (READ 0x88/0, 64 bytes): the owner's text
    // at bytes 1-13, its key at 24-29, the since text at 30-61.
    struct OneTouchOwner {
        std::string text;
        std::array<std::uint8_t, 6> key{};
        std::string since;
    } oneTouchOwner;
};

// The usage statistics record (READ 0x82/0, 168 bytes, big-endian). The
// counters of scans, document loads and boots grow with the commands the
// scanner runs from these base values.
struct UsageStatistics {
    // Byte 0, the record's length (157: every field below). Readers show the
    // fields within it: the scanning application's Info page takes the
    // energy information (the first 125 bytes) only above 120, the dump
    // writer each counter the length reaches; 0 is a scanner that fills none.
    std::uint8_t recordLength = 157;
    std::int32_t scans = 0;                     // bytes 1-4
    std::int32_t scansWithExtendedThickness = 0;  // 5-8
    std::int32_t scannedLengthInch = 0;         // 9-12
    std::int32_t movedLengthInch = 0;           // 13-16
    std::int32_t motorCurrentSeconds = 0;       // 17-20
    std::int32_t lightOnSeconds = 0;            // 21-24
    std::int32_t powerUpSeconds = 0;            // 25-28
    std::int32_t powerDownSeconds = 0;          // 29-32
    std::int32_t errors = 0;                    // 33-36
    std::int16_t flashWrites = 0;               // 37-38
    std::int16_t calibrations = 0;              // 39-40
    std::string lastCalibrationTime;            // 41-72 (32 characters)
    std::int32_t documentLoads = 0;             // 73-76
    std::int32_t coldBoots = 0;                 // 77-80
    std::int32_t warmBoots = 0;                 // 81-84
    std::int32_t boots = 42;                    // 85-88
    std::string bornOnDate = "2026-01-01";      // 89-120 (32 characters)
    std::int32_t outOfBoxTimeLeft = 0;          // 121-124
    std::array<std::int16_t, 13> temperatureAreas{};  // 125-150
    std::int32_t selftestTemperatureSum = 0;    // 151-154
    std::int16_t selftestTemperatureAdds = 0;   // 155-156
};

// What one emulated scanner says about itself. Defaults give a grey and colour
// scanner whose image processing runs inside the scanner (family code 255).
struct ScannerSettings {
    std::string hostName;          // discovery field 2; empty: "QLNEMU-<index>"
    std::string displayName;       // discovery field 3, page 0xC7 name; empty: "Emulated Scanner <index>"
    // Buffer 40 (12 bytes) and page 0xC0 bytes 129-140 show this; empty:
    // "EMU0000000<index>". 12 zero bytes written to buffer 41 clear it.
    std::string serial;
    // A scanner that keeps its serial number: writes to buffer 40 and the
    // clear through buffer 41 are taken and change nothing.
    bool keepsSerialNumber = false;
    // Page 0xC7 from byte 100 (18 bytes), until an entry written to buffer
    // 145 shows there; empty: "02:51:4C:4E:00:<index, 2 hex digits>".
    std::string macAddress;
    // Data type 129 qualifier 4 (READ and SEND, 2 bytes): a setting kept in
    // the parameter block, so the erase of buffer 63 resets it to 0.
    std::array<std::uint8_t, 2> parameterBlockSetting{0x00, 0x01};
    // The scanner settings records (settings_records.cpp). The password the
    // protected settings need (empty: none stored; page 0xC1 byte 126 bit 0
    // says one is), the cloud option (0x8B/9), port (0x8B/128, -1: none) and
    // server (0x8B/129), and the plain records' truth: the maintenance word
    // (0x87/1), the minute-of-week clock (0x81/1), the weekly timer (0x81/2:
    // flags byte and fourteen entries), the date and time (0x81/6: year,
    // month, day, hour, minute, second, afternoon marker), the storage pair in
    // MB (0x93/0) and the last-calibration text (0xFD/5; empty: none, the
    // read is refused until a time stamp is stored, as a test station's is).
    std::string password;
    bool cloudEnabled = false;
    std::int32_t cloudPort = -1;
    std::string cloudServer;
    std::uint32_t maintenanceWord = 0x00010002;
    std::uint32_t clockMinutes = 2 * 1440 + 600;
    std::uint8_t weeklyTimerFlags = 0x01;
    // Each entry: bit 31 set while in use, the minute of the week in bits
    // 0-30; Monday to Friday 08:00-18:00, the weekend unused.
    static constexpr std::int32_t kTimerInUse = INT32_MIN;
    std::array<std::int32_t, 14> weeklyTimer{kTimerInUse + 480,            kTimerInUse + 1080,
                                             kTimerInUse + 1440 + 480,     kTimerInUse + 1440 + 1080,
                                             kTimerInUse + 2 * 1440 + 480, kTimerInUse + 2 * 1440 + 1080,
                                             kTimerInUse + 3 * 1440 + 480, kTimerInUse + 3 * 1440 + 1080,
                                             kTimerInUse + 4 * 1440 + 480, kTimerInUse + 4 * 1440 + 1080,
                                             0, 0, 0, 0};
    std::array<std::uint16_t, 7> dateTime{2026, 12, 31, 3, 15, 0, 1};
    // Both clocks run with the platform clock from the value they were last
    // given (these at start, a SEND 0x81/1 or 0x81/6, SetClockMinutes,
    // SetDateTime): the minute-of-week clock counts whole minutes since then
    // and wraps at 10080, the date clock counts seconds (a date outside the
    // calendar stands still). false: both keep the value they were given.
    bool clocksRun = true;
    // Byte 14 of the date record: 0 while the date clock was never set; the
    // first SEND 0x81/6 sets it to 1.
    bool dateClockSet = false;
    // The weekly timer as the scanner holds it, byte for byte in its own
    // order (any bytes, invalid timers included); empty: byte 0 = 59, the
    // flags and entries above, byte 58 = 15. A SEND 0x81/2 replaces it.
    std::vector<std::uint8_t> weeklyTimerBlock;
    std::uint32_t storageTotalMb = 4096;
    std::uint32_t storageFreeMb = 1024;
    std::string lastCalibration;
    // The address the network hands out when the scanner takes one
    // automatically (dotted; empty: it keeps the one it has). A commit
    // through the current connection (SEND 0x8B/0 byte 1) moves the scanner
    // there, or to its address record, when that is another address.
    std::string automaticAddress;
    std::string productId = "QLN EMU SCANNER";  // standard INQUIRY bytes 16-31
    std::string revision = "1.00";                // standard INQUIRY bytes 32-35
    std::uint16_t port = 0;        // TCP command port; 0 = ephemeral
    std::uint8_t familyCode = 255;        // page 0xC1 byte 128
    // A scanner that delivers raw camera lines for the library's software
    // pipeline (page 0xC1 byte 124 set): familyCode then names its model
    // (kPipelineCisFamily or kPipelineCcdFamily of pipeline_model.h, or
    // another family of the catalogue with sensor layouts), which also gives
    // the width and the cameras.
    bool pipelineScanner = false;
    std::uint8_t gigabitProperties = 0;   // page 0xC1 byte 93
    // Power features, page 0xC1 byte 114 (0x01 energy-saver timer, 0x80
    // Energy Star), and the Energy Star version, byte 168.
    std::uint8_t powerFeatures = 0;
    std::uint8_t energyStarVersion = 0;
    std::uint8_t colourCapability = 1;    // page 0xC1 byte 8: 0 grey, 1 grey and colour, 2 colour
    std::uint32_t widthUnits = 36 * 1200; // scan width in 1/1200 inch
    std::uint16_t minDpi = 50;
    std::uint16_t maxDpi = 1200;
    std::uint32_t cameraCount = 4;
    // Bytes the scanner adds at the end of every line of a plain window
    // scan (each 0xA5), counted in the line sizes it reports; 0: none.
    std::uint32_t lineTrailerBytes = 0;
    // A page that ends early: the image READ after this many lines of a
    // window scan answers CHECK CONDITION with endOfPageSense (0x3B09 end
    // of page, 0x3B0A end of medium); 0: the page ends at its length.
    std::uint32_t endOfPageAfterLines = 0;
    std::uint16_t endOfPageSense = 0x3B09;
    // The sheets in the document feeder (-1: no counted feeder, the paper
    // state as loads and unloads leave it). While one is there, the paper
    // state (READ 0x80/0 byte 1) is not 0; a SCAN feeds the loaded sheet
    // through, and the next OBJECT POSITION 1 loads the next one in turn.
    std::int32_t feederSheets = -1;
    // State reads (READ data type 0x80, qualifier 0) after a paper load
    // (OBJECT POSITION 1) whose byte 1 is busy, going through 32 to 35.
    std::uint32_t busyPollsAfterLoad = 0;
    // The linearity table (item 31 of buffer 0xEB) before a client writes
    // one: per camera 9 indices x 4 colours of two 16-bit values (144 bytes
    // a camera, big-endian, as the read gives them); cameras it does not
    // hold read as no correction (zeros). Empty: no correction at all.
    std::vector<std::uint8_t> linearityTable;
    // The loose CIS module a test station holds for the wavelength
    // measurement: its LEDs as the spectrometer over it sees them.
    optics::spectral::CisModuleLeds cisModule;
    // The patch areas (buffer 151) hold a third row, the second white patch.
    bool secondWhitePatch = false;
    // Image-data protocol (gigabit properties bit 0x04), served on the command
    // port + 1: what the transfer-properties answer says, and the scanner's side.
    std::uint16_t gigabitSpeed = 110;        // interface speed in the answer
    std::uint16_t gigabitAckInterval = 16;   // the library acknowledges every so many packets
    std::uint16_t gigabitPacketSize = 1472;  // whole datagram, 16-byte header included
    std::uint16_t gigabitWindow = 0;         // packets sent ahead of the last acknowledge; 0: 2 x interval
    std::uint16_t gigabitEndSense = 0x3B09;  // ASC x 256 + ASCQ of the end of a scan (0: a zero sense word)
    // The interface speed test (request type 9): the line carries this many MB/s
    // (0: any speed); UDP test packets above it are lost in proportion, and the
    // TCP test answers the lower of it and the tested speed, kept by the library
    // when gigabitKeepTestSpeed is set.
    std::uint16_t gigabitLineSpeed = 0;
    bool gigabitKeepTestSpeed = false;
    // Upper bound of all READ/WRITE BUFFER and SEND data kept for this scanner.
    std::size_t storeLimitBytes = 64u * 1024u * 1024u;
    // Special flash (stored calibration): kept in this file when given, so it
    // survives a restart of the emulator (replaced atomically after every
    // change; a missing or damaged file gives the factory calibration).
    std::string specialFlashFile;
    // Interface level the pages announce: 0 staging RAM, 1 direct (page 0xC1
    // byte 126 bit 5), 2 direct with asynchronous erase (byte 159 bit 4).
    int specialFlashLevel = 0;
    // State READ BUFFER 0xA2 answers: -1 the real one (1 done), else this
    // value for ever (0 running, 2 failed).
    int specialFlashWriteState = -1;
    // Page 0xC6 byte 88: 2 asks the library to adjust the analogue offsets
    // of a pipeline scanner before a colour window.
    std::uint8_t analogOffsetAdjust = 0;
    // Page 0xC6 byte 90 bit 0: a pipeline scanner that keeps a black-level
    // status text (READ 0x80/0xE0, 4096 bytes).
    bool blackLevelStatus = false;
    // Bytes the distinct raw lines of one pipeline scan may keep rendered for
    // sending without a copy (256 MiB, kKeptRawLineBytes); beyond it the
    // lines are rendered into the slice being sent.
    std::uint64_t keptRawLineBytes = 256ull << 20;
    // A test station (no pipeline) that sees a physical world through the
    // optical model (optical_model.h): `preset` names one of optics_preset.h
    // (ApplyOpticsPreset also sets the station fields that go with it); empty:
    // no model, the chart and today's bytes.
    struct Optics {
        std::string preset;
        optics::SheetKind sheet = optics::SheetKind::Calibration;
        std::uint64_t seed = 1;
        bool noise = true;
        bool deadPixels = false;
        bool dust = false;
        bool sheetDefects = false;
        // The fields of the calibration sheet's label (and its size markers).
        optics::SheetLabel label;
        // Where the IT8 chart sheet's chart lies; null: placed by the seed.
        std::shared_ptr<const optics::IT8ChartPlacement> it8;
        bool gain16 = false;  // page 0xC6 byte 46 bit 0
        // Grey windows add the three LEDs' signals (optics::OpticsConfig::panchromaticSum).
        bool panchromaticSum = false;
        // The IT8 charts seen through the spectral colour model
        // (optics::OpticsConfig::spectralColour): 1 on, 0 the linear mix,
        // -1 as the preset has it (on for cis-level, whose first
        // calibration calibrates colour).
        int spectralColour = -1;
        // Raw camera lines show the sensors' lead-in masked (optics::OpticsConfig::maskedLeadIn).
        bool maskedLeadIn = false;
        // Stitch wires in the overlaps (optics::OpticsConfig::stitchWires);
        // a scanner with the software pipeline (page 0xC1 byte 124 bit 0) has none.
        bool stitchWires = false;
        // The sensor of the stitch wire families: no black patch between the
        // light and the white patch (optics::OpticsConfig::endBlackPatch off).
        bool stitchWireSensor = false;
        // A sensor whose line ends in a white area right after the light,
        // without the black patch, the white patch and the dark tail
        // (optics::OpticsConfig::blackPatch off): the A2 scanners' live line,
        // whose last inch shows the sheet's front K-plate.
        bool endWhiteSensor = false;
        // The contact sensor array's overall horizontal scale (optics::OpticsConfig::xScale).
        double xScale = 1.0;
        bool zo = true;       // page 0xC6 byte 47 = 1
        // Light profiles (buffer 58): at start the encoding of the truth, or
        // none (every read answers 0x2C00 until written, and page mode shows
        // the model's lines as they are until profiles are uploaded).
        bool factoryProfiles = false;
        // Page 0xC6 byte 43 bit 0: the profiles are displaced per camera and
        // colour by the truth's table (READ data type 255 qualifier 3).
        bool profileDisplacement = false;
        std::vector<std::pair<int, int>> deadSubCis;  // (camera, sub-CIS 0-11)
        // Cameras that no light reaches (optics::OpticsConfig::darkCameras).
        std::vector<int> darkCameras;
        // (camera, sub-CIS 0-11) of a higher sensitivity: their white clips
        // when the camera's mean is calibrated.
        std::vector<std::pair<int, int>> brightSubCis;
        // (camera, colour 0-2) whose LED gives three times the light: at a
        // moderate gain its output reaches the ADC ceiling before the LED
        // saturates.
        std::vector<std::pair<int, int>> strongLeds;
        int cameras = 0;      // 0: the preset's; more than 8 is refused at Start
        // The pitch of the cameras on the sheet, inch (0: the presets' 8): a
        // narrower scanner of as many cameras, the scanner's width with it.
        double cameraInch = 0;
        // Per camera the error of its lens magnification, percent
        // (optics::OpticsConfig::xScaleErrorPercent); empty: none.
        std::vector<double> cameraXScalePercent;
        // A scanner that keeps a first-line offset (page 0xC1 byte 151 bit 2,
        // buffer 15), on the presets that have it (cis-level): its truth's
        // first-line error, 1/1200 inch. Another preset refuses it at Start.
        bool firstLine = false;
        int firstLineErrorUnits = 72;
        // The camera joins' truth, per join (AB, BC, ...) in pixels at
        // `joinDpi` (0: the preset's optical resolution): the columns page
        // mode gains there (negative: loses) before any stitch value is
        // written, and how much lower the left camera sees the sheet than
        // the right one. Given joins make the cameras' own offsets, tilts
        // and lens distortion 0, so that the joins are all there is.
        std::vector<double> stitchErrors, verticalOffsets;
        int joinDpi = 0;
        // READ data type 255 qualifier 1: three stitch value ranges (first, last).
        std::array<std::pair<int, int>, 3> stitchRanges{{{-30, 30}, {-30, 30}, {-30, 30}}};
        // The camera motors (SEND data type 248) of a preset of the second
        // family group: a running motor moves its camera by motorInchPerSecond
        // on the platform clock (forward: the camera sees the sheet later, its
        // picture lies lower), a move by motorStepInch per 1000 units of its
        // distance; the motors of stuckMotors (cameras 0-7) take every
        // command and do not move.
        double motorInchPerSecond = 1.0 / 2400.0;
        double motorStepInch = 1.0 / 2400.0 / 1000.0;
        std::vector<int> stuckMotors;
        // The focus and the noise of each camera (optical_model.h,
        // OpticsConfig::blurInch, blurDipInch and noiseFactor).
        std::vector<std::array<std::array<double, 2>, 3>> blurInch;
        std::vector<optics::OpticsConfig::BlurDip> blurDipInch;
        std::vector<double> noiseFactor;
        // Per camera, the L*, a*, b* shift of every colour it sees (a camera
        // whose colour response is set off); empty: none.
        std::vector<optics::Lab> colourShift;
        // Per camera the factor of its page-mode levels at its start end and
        // at its end end (optics::OpticsConfig::endGain); empty: none.
        std::vector<std::pair<double, double>> endGain;
        // The transport of a window with a length (scaling_sheet.h): the
        // feed error, percent (the picture longer by it), and the rate at
        // which the sheet turns while it moves, degrees per metre of travel.
        double feedErrorPercent = 0;
        double skewDegreesPerMetre = 0;
        // The carriage wobble of a window with a length (carriage_wobble.h):
        // line i shows the sheet displaced by amplitude * sin(2 pi i / period) rows.
        optics::CarriageWobble carriageWobble;
        // The same by the window's speed byte and resolution (wobble_table.h):
        // the first entry that fits, added to the one above.
        std::vector<optics::CarriageWobbleEntry> carriageWobbleTable;
        // The read timing of a window with a length: per window speed byte
        // (0: any; the first entry that fits) the paper's speed, inch per
        // second. An image read hands out only the lines the paper has passed
        // since the scan began (platform clock) and waits for the next line
        // when none is new, so a host that times its reads sees that speed.
        // Empty: reads are not paced.
        struct ReadSpeed {
            int speed = 0;
            double inchPerSecond = 0;
        };
        std::vector<ReadSpeed> readSpeeds;
        // The cameras' lateral chromatic aberration (optics::OpticsConfig::
        // lateralOffsetInch and planeOffsetInch); empty: none.
        std::vector<std::array<std::array<double, 2>, 3>> lateralOffsetInch;
        std::vector<std::array<std::array<double, 2>, 3>> planeOffsetInch;
        // Stops and restarts of a window with a length (station_stop_start.cpp):
        // SEND 0x8A/2 (interval in lines, flag) stops the paper every
        // interval lines (once with flag 0); with bufferLines above 0 the
        // scanner also stops by itself when it has scanned that many lines
        // the host has not read (at linesPerSecond on the platform clock) and
        // starts again at the next read. Each restart moves the picture by
        // stepRows rows (its lines show the sheet that much further on) and
        // is recorded; READ 0x80/0xF0 of 596 bytes answers the records when
        // page 0xC0 byte 65 is 0x70 (inquiryBytes). statusByte96 is byte 96
        // of a status read of 97 bytes or more.
        struct StopStart {
            double stepRows = 0;
            std::uint32_t bufferLines = 0;
            double linesPerSecond = 2000;
            std::uint8_t statusByte96 = 0;
        } stopStart;
        // The three-band scaling sheet (scaling2017_sheet.h): the printed
        // part's width (0: the scanner's) and the distance of its lines.
        double scaling2017SheetInch = 0;
        double scaling2017ReferenceInch = 18.5;
        // The A2 light path sheet (a2_light_path.h), laid out for the page
        // when the sheet is SheetKind::A2LightPath.
        optics::A2LightPathSpec a2LightPath;
        // The calibration sheet's paper beyond each side of the scanner's
        // width, inch (optics::SheetOptions::calibrationOverhangInch); the
        // preset sets it for a family whose sheet is wider than its scan width.
        double calibrationOverhangInch = 0;
        // The gray test's calibration sheet (optics::SheetOptions::grayTestAreas).
        bool grayTestAreas = false;
        // The sensor checks' defects (optics::OpticsConfig::deadPixelAt,
        // hotPixels, glassDust and lampDriftPer1000).
        std::vector<std::pair<int, int>> deadPixelAt;
        std::vector<optics::OpticsConfig::HotPixelAt> hotPixels;
        std::vector<optics::OpticsConfig::GlassDust> glassDust;
        std::vector<double> lampDriftPer1000;
        // The CIS test jig's marked white patch: every camera's white patch
        // record of buffer 151 reads 9984 to 10025, which the jig takes for
        // camera A's last 42 pixels.
        bool jigMarkedWhitePatch = false;
        // Each load's sideways shift of the sheet and its loose dust
        // (optics::OpticsConfig::feedShiftInch and looseDustPerFeed).
        double feedShiftInch = 0;
        int looseDustPerFeed = 0;
        // An operator who feeds the sheet again as soon as it was unloaded:
        // the unload ends with the sheet loaded and ready (a new load).
        bool feedAgainOnUnload = false;
        // The camera measurements' sheets (camera_sheets.h): the line
        // pattern's pitch and duty, the camera adjustment pattern's index and
        // bands; each camera's light-level drift per block of lines and its
        // field (optics::OpticsConfig::lightDriftPerBlock, fieldInch); each
        // camera's offset (inch; empty: the seed's, given: no tilt, y offset
        // or distortion either); the scanner's width (inch; 0: 8 inches a
        // camera), each camera then that width over the camera count; the
        // optical resolution of a preset of one DPI mode (0: the preset's).
        optics::LinePatternOptions linePattern;
        optics::CameraAdjustSheetOptions cameraAdjust;
        std::vector<double> lightDriftPerBlock;
        int lightDriftBlockLines = 2;
        std::vector<std::pair<double, double>> fieldInch;
        std::vector<double> xOffsetInch;
        double widthInch = 0;
        int opticalDpi = 0;
        // The golden thread sheet's code and squares (golden_thread_sheet.h).
        std::shared_ptr<const optics::GoldenThreadSheet> goldenThread;
    } optics;
    // A CCD test station whose cameras see the K-plates at both ends of the
    // line and their own black areas (kplate_model.h): `preset` names one of
    // kplate_preset.h (ApplyKPlatePreset sets the station fields); empty: none.
    // The black level settles after `settleBlocks` image reads of a scan,
    // above 50 until then with `highBlackUntilSettled`.
    // `kplateWhite` (above 0) replaces the K-plates' white of every colour;
    // without `rightKPlate` the line ends in the image area.
    struct KPlates {
        std::string preset;
        int settleBlocks = 0;
        bool highBlackUntilSettled = false;
        double kplateWhite = 0;
        bool rightKPlate = true;
        // The analog front end (kplate_model.h) on the lines: a table written
        // to buffer 56 shows from the `tableDelayBlocks`-th image read after
        // it was written (0: kAgoDelayLines lines after the line being
        // delivered); `phase` per camera at the top DPI mode; `lamp` below 1
        // a weak lamp; `blackFloor` the lowest black an offset reaches.
        bool frontEnd = false;
        int tableDelayBlocks = 0;
        std::array<int, kplates::kMaxCameras> phase{};
        double lamp = 1.0;
        int blackFloor = 0;
        int greyOffsetZero = 128;  // the grey offset of the camera's own black
        // Below 0: the camera's own black at the zero offset; else the level
        // a black-clamping front end gives every camera there.
        double clampedBlack = -1;
        int greyGainCentre = 128;  // the grey gain that acts as a colour gain of 128
        int greyGainUnits = 1;     // colour gain units per grey gain unit
        // Above 0: the level of the image area (a uniform target) instead of the model's.
        double imageLevel = 0;
        // Above 0: a bright stripe of the target at line positions [brightFrom, brightTo).
        double brightLevel = 0;
        int brightFrom = 0, brightTo = 0;
        // The OAP plate and the camera motors of the station (oap_plate.h,
        // src/station_oap.cpp); the CIS noise blocks fault also reaches a
        // K-plate scan.
        oap::OapPlateSettings oap;
        // The camera adjustment target under the image area (camera_target.h).
        kplates::CameraTargetConfig target;
        // The stitch-and-alignment sheet (osa_sheet.h) in the image area:
        // per camera its height (mm), per join its stitch error (pixels at
        // osaJoinDpi).
        // Its camera motors move the cameras on the sheet (the optics
        // block's motor speed, step and stuck motors); those of
        // osaReversedMotors (cameras 0-7) turn the wrong way.
        bool osaSheet = false;
        std::vector<double> osaHeightsMm, osaStitchErrors;
        int osaJoinDpi = 600;
        std::vector<int> osaReversedMotors;
        // The sheet's pattern across the whole of every camera, not only
        // within 26 mm of its ends (the camera alignment tool's line pattern).
        bool osaWholeCamera = false;
        // The stitching and adjustment chart (station_cm_chart.cpp): page
        // scans (not the endless continuous scans, which show the
        // adjustment area) see the CM pattern's dark line, its top at
        // cmLineTopInch on the sheet and kCmLineInch thick, across every
        // camera; each camera sees it through its height (osaHeightsMm plus
        // its motor's travel: a camera that sees the sheet later shows the
        // line higher up) and its tilt (cmTiltPx: the rows at 600 dpi the
        // line falls from the camera's first to its last pixel). Such a
        // station answers the stitch value ranges (optics.stitchRanges).
        bool cmChart = false;
        double cmLineTopInch = 18.75;
        std::vector<double> cmTiltPx;
        // Page 0xC1 byte 124 bit 0 of the station: set, the newer camera
        // handling (the software oscilloscope of the camera adjustment);
        // clear, a scanner of the older camera generation. The bit also
        // makes the station a software scanner to the library: an open with
        // the data processing on builds the family's pipeline, which a
        // K-plate station (no raw camera lines, no design data) cannot
        // serve, so that open is refused (-115); open it with the data
        // processing off.
        bool newCameraHandling = false;
    } kplates;
    // Exposures per scan line a pipeline scanner reports (READ 0x80/0xF0,
    // bytes 80-83).
    std::uint32_t exposuresPerLine = 1;
    // The ATAC calibration test (SEND DIAGNOSTIC 0x0020): each RECEIVE
    // DIAGNOSTIC after it answers 66 bytes, byte 5 set from the
    // pollsUntilDone-th read on, bytes 16-26 the Up and 27-37 the Down values.
    struct Atac {
        std::uint32_t pollsUntilDone = 3;
        std::array<std::uint8_t, 11> up{120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130};
        std::array<std::uint8_t, 11> down{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
        // The lid opened during the test: from this poll on (0: never) the
        // lid is open and a RECEIVE DIAGNOSTIC of the test answers the sense
        // 0x2616.
        std::uint32_t lidOpensAtPoll = 0;
        // Firmware without the test: SEND DIAGNOSTIC 0x0020 answers the sense
        // 0x2602 (the library's 9730) and the scanner stays out of test mode.
        bool unsupported = false;
    } atac;
    // The LMx communication test (SEND DIAGNOSTIC 0x0021): each RECEIVE
    // DIAGNOSTIC after it answers 10 bytes (a short read their start): byte 4
    // 1 when a result is available, 5 the board variant, 6 its revision, 7-8
    // the status word (low byte first), 9 the board letter. The fields are
    // the truth; SetLmxStatus changes the status word at run time.
    struct Lmx {
        std::uint8_t variant = 'A';
        std::uint8_t revision = 12;
        std::uint16_t status = 0;
        std::uint8_t letter = 'G';
        bool available = true;
        // Firmware without the test: 0x0021 answers the sense 0x2602 (9730).
        bool unsupported = false;
    } lmx;
    // The original guide's sensors. The original-guide sensor test (SEND
    // DIAGNOSTIC 0x0015) answers each RECEIVE DIAGNOSTIC with 6 bytes: byte 4
    // bit 7 the lower sensor, byte 5 bit 0 the upper and bit 1 the roller
    // sensor. The thickness (OTAC) sensor is bit 2 of status byte 27, beside
    // bit 5 (a sheet in the scanner); status bytes 31 and 50 carry
    // statusByte31 and statusByte50. The fields are the truth;
    // SetGuideSensors and SetThicknessSensor change them at run time.
    struct Guide {
        bool lower = false;
        bool upper = false;
        bool roller = false;
        bool thickness = false;
        std::uint8_t statusByte31 = 0;
        std::uint8_t statusByte50 = 0;
        // Firmware without the test: 0x0015 answers the sense 0x2602 (9730).
        bool unsupported = false;
    } guide;
    // The lamp test (SEND DIAGNOSTIC 0x0013): a RECEIVE DIAGNOSTIC answers
    // up to 11 bytes: byte 4 reportValid, 5 the light reading (readingOn
    // while the lamp is on, else readingOff), 6 the lamp, 7 the lamp type
    // (1 LED with LCAE data, 4 LED, 255 none, else light tube), 8-9 the LCAE
    // letter and number, 10 profileValid.
    struct Lamp {
        std::uint8_t type = 255;
        std::array<std::uint8_t, 2> lcae{'A', 1};
        bool profileValid = true;
        std::uint8_t readingOn = 200;
        std::uint8_t readingOff = 0;
        bool reportValid = true;
    } lamp;
    // The paper-transport motor test (SEND DIAGNOSTIC 0x0014): a RECEIVE
    // DIAGNOSTIC of 11 bytes answers the step frequencies (bytes 6-7 minHz,
    // 8-9 maxHz), a shorter one the 5-byte state (byte 4 the direction).
    // stopsAfterMs above 0: a running motor stops by itself that long (on
    // the platform clock) after its last command.
    struct Motor {
        std::uint16_t minHz = 100;
        std::uint16_t maxHz = 3000;
        std::uint32_t stopsAfterMs = 0;
    } motor;
    // The carriage position calibration (SEND data type 137 qualifier 7):
    // from the command on, the status record's paper status reads 32
    // (loading) for this long on the platform clock, then what it was;
    // kCarriageStaysLoading: for ever, a carriage that never gets there.
    static constexpr std::uint32_t kCarriageStaysLoading = 0xFFFFFFFFu;
    std::uint32_t carriageCalibrationMs = 15000;
    // The paper set-up of older A2 scanners (SEND data type 137 qualifier
    // 3): from the command on the paper status reads 32 (loading) for the
    // first half of this time and 34 (positioning) for the second, then 48
    // (ready) on the platform clock; kCarriageStaysLoading: 32 for ever.
    std::uint32_t paperSetUpMs = 4000;
    // The A2 carriage's adjustment pattern (SEND data type 137 qualifier 1,
    // no data): the carriage moves there at once (status bytes 2-5, 1/1200
    // inch) and the paper status reads 48 (ready).
    std::int32_t a2AdjustPatternPosition = 3600;
    // The lost-pixel mask the scanner starts with (data type 131 qualifier 4,
    // one byte, SEND and READ): false, not used.
    bool lostPixelMask = false;

    // What a test station reads of the scanner. Inquiry values: page 0xC0
    // bytes 60-63 the generation (also the protocol level: 5 and up read the
    // status with READ 0x80), bytes 191-194 the paper transport (0 or more:
    // one; -1: none on family 11), bytes 28-31 and page 0xC7 bytes 4-13 the
    // firmware build texts, page 0xC7 bytes 60-99 the firmware revision text
    // (empty: "EMU " and the revision); page 0xC1 bytes 4-7 the scanner type,
    // byte 66 the window descriptor length, byte 124 the processing flags (a
    // pipeline model sets bit 0), byte 125 the DPI modes (one bit each) and
    // bytes 135 + 2i the resolution of mode bit i (a mode beyond the list:
    // 0, which reads 600).
    std::uint32_t generation = 5;
    std::int32_t paperTransport = 0;
    std::string firmwareBuild;
    std::string firmwareBuildC0;
    std::string firmwareRevision;
    std::uint32_t scannerType = 0;
    std::uint8_t windowLength = 94;
    std::uint8_t processingFlags = 0;
    std::uint8_t dpiModes = 0x07;
    std::vector<std::uint16_t> dpiModeResolutions{300, 600, 1200};
    // Page 0xC6 byte 90 bit 1: black-level values (READ 0x80/0xE1, 16-bit
    // words, as many as asked), cycling through these (empty: 10 per camera).
    // A K-plate station answers the black level result block of its model
    // instead (station_black_levels.cpp).
    bool blackLevelValues = false;
    std::vector<std::uint16_t> blackLevels;
    // Bytes returned of a page (byte 3 = length - 4); a page not listed: 255.
    std::map<std::uint8_t, std::size_t> inquiryPageLengths;
    std::vector<InquiryBytes> inquiryBytes;
    // Page 0xC8 (200), which only some A2 scanners answer: listed among the
    // supported pages and answered (zeros but for what inquiryBytes set)
    // when on; else refused as every unknown page is.
    bool page200 = false;
    // Page 0xFF, the one page of scanners without the separate vendor pages:
    // listed last among the supported pages and answered with the generation
    // at bytes 60-63 (as page 0xC0) and pageFFWord116 at bytes 116-119.
    bool pageFF = false;
    std::uint32_t pageFFWord116 = 0;
    // A scanner in boot mode: page 0x00 lists only 0xFF, pages 0xC0-0xC8
    // answer 0x2400 and page 0xFF is answered.
    bool bootMode = false;
    // Page 0xC4 bytes 60-71: the black-and-white, index and colour speeds.
    std::array<std::uint32_t, 3> speeds{};
    // Standard inquiry byte 4 (the data stay 36 bytes).
    std::uint8_t standardAdditionalLength = 31;
    // Page 0xC1 bytes 118-121, the scan length in 1/1200 inch (0: the
    // driver's bed height), and page 0xC4 bytes 36-39, the gamma table
    // entries per colour (0: none sent).
    std::uint32_t scanLength = 0;
    std::uint32_t gammaEntries = 0;
    StationStatus status;
    UsageStatistics usage;
    // Buffer 14: the model code (byte 0), a further byte (1) and the model
    // codes of the positions from byte 2. Buffer 11 / SEND 0x80/11: the
    // position setting (1/1200 inch); refused with 0x2400 without it.
    std::vector<std::uint8_t> modelCodes{1, 0, 0};
    // Buffer 4 at start: the stored colour matrices (the 54-byte block the
    // working matrices are restored from); empty: never written.
    std::vector<std::uint8_t> storedColourMatrices;
    std::uint32_t positionSetting = 0;
    bool positionSettingBuffer = true;
    // Page 0xC0 byte 32: the hardware variant letter.
    char hardwareVariant = 'A';
    // Page 0xC0 byte 65: the model character ('$' shows the older camera
    // adjustment's quick correction and MTF controls); 0: none.
    char modelCharacter = 0;
    // Buffer 144 takes a model code (its characters); from the next cold
    // reboot on the scanner is the model the code names here: its family
    // code (page 0xC1 byte 128) and hardware variant. Other codes are kept
    // in the buffer and change nothing.
    struct ModelChange {
        std::uint8_t familyCode = 255;
        char hardwareVariant = 'A';
    };
    std::map<std::string, ModelChange> modelChanges;
    // Buffer 241: one zero byte resets the usage statistics (every counter
    // reads 0 from then on and counts again; the born-on date stays).
    // The scanner checks of the worker (station_service_checks.cpp).
    struct ServiceChecks {
        // Paper moves that take time: OBJECT POSITION unload (runs the sheet
        // out to sheetLengthUnits), position and load move the sheet at the
        // transport speed of SEND data type 128 qualifier 11 (1/1200 inch per
        // second; 0 or none: defaultSpeedUnits) on the platform clock, status
        // byte 1 0x21 while it moves, 0x30 when it stops and runOutStatus
        // after an unload. Off: every move is done at once, as before.
        bool timedPaperMoves = false;
        std::uint32_t defaultSpeedUnits = 20 * 1200;
        std::int32_t sheetLengthUnits = 30 * 1200;
        std::uint8_t runOutStatus = 0x31;
        // A stall: over the sheet positions [stallFromUnits, stallToUnits)
        // the sheet moves at stallSpeedPercent of the speed; every forward
        // move stops stopShortUnits before its end.
        std::int32_t stallFromUnits = 0;
        std::int32_t stallToUnits = 0;
        int stallSpeedPercent = 100;
        std::int32_t stopShortUnits = 0;
        // READ data type 0x87 qualifier 4, one byte (-1: a pipeline model's
        // own, 35 on other scanners).
        int temperature = -1;
        // The Ethernet loopback (SEND DIAGNOSTIC 0x0082, speed and frames):
        // RECEIVE DIAGNOSTIC of 20 bytes answers status 2 while the frames
        // travel (frames x 12 000 bits at the link speed), then status 1 with
        // the speed, the frames sent and received. Without the connector no
        // frame comes back; a link limited to 100 Mbit/s runs every exchange
        // at 100; an exchange that never ends stays at status 2.
        bool loopbackConnector = true;
        std::uint32_t loopbackFramesLost = 0;
        bool loopbackLinkLimited100 = false;
        bool loopbackNeverEnds = false;
        // The self test's light test (SEND and READ data type 0x83 qualifier
        // 0x10): the firmware limits, then per camera the dark and the lit
        // level of each colour; with an optical model from its dark levels
        // and lamps (selfTestLamp: a camera's lamp strength, 1 when not
        // listed), else selfTestDark and selfTestLight. A reply set here
        // replaces all of it.
        std::array<std::uint8_t, 3> selfTestLimits{40, 40, 40};
        std::vector<double> selfTestLamp;
        std::uint8_t selfTestDark = 12;
        std::uint8_t selfTestLight = 180;
        std::vector<std::uint8_t> selfTestReply;
        // The front sheet (optics::SheetKind::FrontSheet): its first dark
        // line lies this far (mm) right of the sheet place that the 600 dpi
        // page column numbered like camera A's first image pixel (buffer
        // 146) sees, the column where the first pixel check expects it; the
        // others follow every 10 mm across the width.
        double frontSheetOffsetMm = 0.3;
    } serviceChecks;
};

// What a test station scanner did with the commands of the test station.
// One camera's motor as SEND data type 248 drives it: qualifier 0 moves it by
// a distance (× 1000, signed), 1 and 2 run it forward and backward, 3 stops it.
struct CameraMotor {
    std::int64_t position = 0;          // the sum of the moves by a distance
    int running = 0;                    // 1 forward, -1 backward, 0 stopped
    std::vector<std::int32_t> moves;    // the distances of qualifier 0, in order (the last 1000)
    std::uint32_t runCommands = 0;      // qualifiers 1 and 2
    std::uint32_t stops = 0;            // qualifier 3
    // Every run (qualifiers 1 and 2) on the platform clock, in order (the
    // last 1000): its direction and its start; stopMs stays 0 while it runs.
    struct Run {
        int direction = 0;              // 1 forward, -1 backward
        std::uint64_t startMs = 0;
        std::uint64_t stopMs = 0;
    };
    std::vector<Run> runs;
};

// The motor test's last command (SEND DIAGNOSTIC 0x0014, 4 + n bytes).
struct MotorTestState {
    bool active = false;        // in the motor test (0x0000 leaves it)
    int direction = 2;          // 0 forward, 1 reverse, 2 stopped (also when it stopped by itself)
    std::uint16_t frequency = 0;  // 0xFFFF maximum, 0xFFFE minimum, else Hz
    int parameterCount = 0;     // n: 4, 7 or 10
    bool feeder = false, gear = false, ramping = false;  // n >= 7
    int current = 0, microSteps = 0;                     // n = 10
    bool fastDecay = false;
    std::uint32_t commands = 0;
};

struct StationState {
    std::uint8_t state = 4;                 // status byte 0 now
    std::uint8_t paper = 0;                 // status byte 1
    std::int32_t position = 0;              // status bytes 2-5
    bool ignoreErrors = false;              // SEND 0x80/0xD0 byte 0, or "ignore errors"
    bool ignoreBlackLevelErrors = false;    // SEND 0x80/0xD0 byte 1 bit 1
    bool lampOn = false;                    // "lamp on"
    bool lampTest = false;                  // in the lamp test (SEND DIAGNOSTIC 0x0013; 0x0000 leaves it)
    bool lampTestLampOn = false;            // its lamp
    MotorTestState motorTest;
    int paperMotion = 0;                    // "go back" -1, "go forward" 1, "go stop" 0
    std::uint32_t refeeds = 0;              // SEND 0x80/3
    std::uint32_t resets = 0;               // SEND 0x80/2
    std::uint32_t stops = 0;                // SEND 0x80/1
    std::uint32_t warmReboots = 0;
    std::uint32_t coldReboots = 0;
    std::vector<std::string> textCommands;  // SEND 0xF0/0x10, in order (the last 1000, 256 characters each)
    // The paper keys' emulation (SEND 0x85 qualifier 0 press, 1 release, 4
    // bytes of key mask: 4 forward, 2 backward), in order, the last 1000:
    // qualifier and mask.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> paperKeys;
    // The scanner's own basic calibration: started (SEND 0xFD/36), ended
    // with its values stored, stopped (SEND 0xFD/33), and whether one runs.
    std::uint32_t internalCalibrationsStarted = 0;
    std::uint32_t internalCalibrationsStored = 0;
    std::uint32_t internalCalibrationsStopped = 0;
    bool internalCalibrationRunning = false;
    // The camera motors A-H (SEND data type 248).
    std::array<CameraMotor, 8> cameraMotors{};
    // The lost-pixel mask in use (data type 131 qualifier 4).
    bool lostPixelMask = false;
    // The stitch values' record (buffer 1) of each DPI mode written, by dpi.
    std::map<int, std::vector<std::uint8_t>> stitchRecords;
    // The built-in test the scanner runs (SEND DIAGNOSTIC 0x0020, the ATAC
    // calibration, 0x0021, the LMx communication test, or 0x0015, the
    // original-guide sensor test), until the exit
    // command (code 0) leaves it; 0: none.
    std::uint16_t diagnosticTest = 0;
    // Times the scanner was put into that test.
    std::uint32_t diagnosticTestEntries = 0;
    // The operator panel test that runs (SEND DIAGNOSTIC 0x0010 LEDs, 0x0011
    // keys, 0x0012 paper sensors) until the exit command leaves it; 0: none.
    std::uint16_t panelTest = 0;
    // While the LED test runs, the LED of each key (bit n of the key word) is
    // lit while the key is held; 0 outside that test.
    std::uint32_t panelLeds = 0;
    // SEND DIAGNOSTIC 0x0019 with its one parameter: the stitch scan mode,
    // until diagnostic 0x0000 leaves the test mode; how often it was entered.
    bool stitchScanMode = false;
    std::uint8_t stitchScanModeParameter = 0;
    std::uint32_t stitchScanModeEntries = 0;
    // The lamp counter's resets (SEND data type 241 qualifier 0, the byte 4),
    // each of which sets the light-on time of the usage record to 0.
    std::uint32_t lampCounterResets = 0;
    // Every scan of the stitching sheet (worn or not), in order (the last
    // 1000): its number and each join's vertical offset (pixels at the
    // joins' resolution) the pass saw.
    struct StitchPass {
        std::uint64_t scan = 0;
        std::vector<double> verticalOffsets;
    };
    std::vector<StitchPass> stitchPasses;
    // The parameter list of the last SET WINDOW that reached the data phase.
    std::vector<std::uint8_t> windowList;
    // A test station's camera start/stop (buffer 146, read form: start and
    // stop, 4 bytes a camera) as written in each DPI mode, by dpi.
    std::map<int, std::vector<std::uint8_t>> startStopRecords;
    // Flash commits (WRITE BUFFER 229, no data) taken.
    std::uint32_t flashCommits = 0;
    // The fan. Text commands: "fan off", "fan on", "lmh set fan speed n"
    // (level 0-3). The fan test (SEND DIAGNOSTIC 0x0022, one parameter) runs
    // it at a percentage until the exit command (diagnostic 0x0000) ends the
    // test; the percentage is -1 outside it.
    struct FanChange {
        std::uint64_t ms = 0;  // platform clock
        bool on = true;
        int level = -1;
        int percent = -1;
    };
    bool fanOn = true;
    int fanLevel = -1;    // -1: never set by a text command
    int fanPercent = -1;
    std::vector<FanChange> fanChanges;  // every change, in order (the last 1000)
};

// Where a discovery answer goes: the protocol sends it to the requester's
// address at the detection port; SourcePort answers the datagram's own source
// port instead (for simple clients and tests).
enum class DiscoveryReplyTarget { DetectionPort, SourcePort };

struct EmulatorSettings {
    std::string address = "127.0.0.1";  // IPv4 address of the command ports
    bool discovery = true;
    std::string discoveryAddress;       // empty: the same as address
    std::uint16_t discoveryPort = 0;    // 0 = ephemeral
    DiscoveryReplyTarget discoveryReplyTarget = DiscoveryReplyTarget::DetectionPort;
    std::vector<ScannerSettings> scanners{ScannerSettings{}};
    std::string logFile;                // empty: the command log stays in memory only
    std::size_t logCapacity = 10000;    // oldest in-memory entries are dropped beyond this
    std::uint32_t reservationHoldMs = 300000;  // an idle holder loses its reservation after this
    std::size_t maxConnections = 32;    // per emulator; further connections are closed at once
    // After an image read's data, a session looks for the next command for up
    // to this long (giving way to other threads) before it sleeps, as a
    // scanner's own processor is always awake; 0: it sleeps at once.
    std::uint32_t commandWatchUs = 80;
};

// Faults of one emulated scanner; set at start or at run time.
struct Faults {
    std::uint32_t replyDelayMs = 0;   // wait before every status reply
    int delayOpcode = -1;             // -1: every command; else only this opcode
    std::uint64_t dropAfterBytes = 0; // 0: never; else a connection is closed once it has sent this many bytes
    bool refuseConnections = false;   // the command port stops listening (connect is refused)
    int senseOpcode = -1;             // -1: none; else this opcode gets CHECK CONDITION
    std::uint8_t senseAsc = 0;
    std::uint8_t senseAscq = 0;
    int senseCount = -1;              // commands to fail; -1: until cleared
    // With READ BUFFER or WRITE BUFFER as senseOpcode: -1 every buffer, else
    // only commands to this buffer id (so a fault can hit, say, the area data
    // of a calibration write after the erase that went before it).
    int senseBufferId = -1;
    // Commands that would get the sense and pass before it hits (0: the first).
    std::uint32_t senseSkip = 0;

    // Image-data protocol. Rates are per thousand data datagrams (first sends
    // and re-sends alike), drawn from a generator seeded with faultSeed.
    std::uint32_t dropPermille = 0;       // datagram not sent
    std::uint32_t duplicatePermille = 0;  // datagram sent twice
    std::uint32_t reorderPermille = 0;    // datagram held back and sent after the next one
    std::uint32_t datagramDelayMs = 0;    // wait before each datagram (TCP: each piece of the stream)
    bool ignoreAcks = false;              // acknowledges are not looked at (re-transmit requests still are)
    std::int64_t stallAfterBytes = -1;    // stop sending image data after this many bytes (-1: never)
    std::uint64_t faultSeed = 1;
    int cameraBlockLength = 16;           // bytes the camera block READ (data type 0xFF, qualifier 2) returns
    // Raw camera lines one image READ hands out at most (0: as many as asked),
    // with replyDelayMs a sensor that delivers its lines at its own pace.
    std::uint32_t rawLinesPerRead = 0;
    // Every so many image READs of a scan one answers with no data and good
    // status (0: never).
    std::uint32_t emptyReadEvery = 0;
    // Every image READ (data type 0) hands out at most this many bytes with
    // the incorrect-length flag and the residue, however much the scan still
    // has (0: off); a scanner that never delivers a whole line.
    std::uint32_t shortImageReadBytes = 0;
    // SEND DIAGNOSTIC 0x0019 (the stitch scan mode) answers CHECK CONDITION
    // with this sense (ASC x 256 + ASCQ; 0: off), the mode not entered.
    std::uint16_t stitchScanModeSense = 0;
    // The timer station. After each SEND 0x81/2 so many READs of 0x81/2
    // answer a block that differs from the one kept (its last entry one
    // minute later), as a scanner whose flash write has not settled; every
    // READ of 0x81/2 answers CHECK CONDITION with weeklyTimerReadSense (ASC x
    // 256 + ASCQ; 0: off); with clockIgnoresWrites a SEND 0x81/1 is taken
    // and the minute clock keeps its time.
    std::uint32_t weeklyTimerReadBackDiffers = 0;
    std::uint16_t weeklyTimerReadSense = 0;
    bool clockIgnoresWrites = false;
    // The new-address confirmation (a 16-byte datagram with 10 at bytes 6-7
    // on the scanning port of a scanner that moved): the status its reply
    // carries at bytes 10-13 (0: confirmed), and how many of the first
    // datagrams go unanswered.
    std::uint32_t confirmationStatus = 0;
    std::uint32_t dropConfirmations = 0;
    // Every image READ answers CHECK CONDITION with this sense (ASC x 256 +
    // ASCQ; 0: off) instead of data, the scan staying where it is; for
    // example 0x3A89, a scanner that stops and restarts the scan for ever.
    // Other READs (status, records) are served. `senseOpcode` 0x28 answers
    // every READ instead.
    std::uint16_t imageReadSense = 0;
    // ... only once the scan has handed out this many image bytes (0: from
    // its first READ on): a scan that fails part of the way.
    std::uint64_t imageReadSenseAfterBytes = 0;
    // READ BUFFER 0xEB (the items) is refused with an invalid field in the
    // command, as a scanner that does not know the item asked for. The read
    // names no item, so a test sets this just before the read it means.
    bool refuseItemReads = false;
    // The fan: the n-th fan command (counted from 1 since the faults were
    // set: SEND DIAGNOSTIC 0x0022 and the fan's text commands) or the n-th
    // poll of the fan test (RECEIVE DIAGNOSTIC after it) answers CHECK
    // CONDITION with fanSense and changes nothing; 0: never.
    std::uint32_t failFanCommand = 0;
    std::uint32_t failFanPoll = 0;
    std::uint16_t fanSense = 0x4400;
    // Item 0x17 of buffer 235 (the start and width of every camera the
    // firmware proposes for the selected DPI mode, C x 4 + 2 bytes): a
    // firmware without it refuses reads of that length with 0x2602.
    bool refuseStartStopItem = false;
    // Optical preset: every so many image READs of a camera-mode scan (0:
    // never), the start region (a resolution's worth of pixels) of one camera,
    // in turn, is one constant level in every line of that read: the CIS
    // noise that a continuous scan's check finds.
    std::uint32_t cisNoiseBlockEvery = 0;
    // A read of buffer 235 names no item; reads of a length that several
    // items share answer this item when it is kept with that length (0: the
    // one written last of that length; an optical preset then takes its own
    // choice; see the README). The plain item store honours it too: the user
    // X and Y scalings (items 7 and 8) are both 6 bytes.
    // A test station without an optical preset answers item 23 (0x17), the
    // start and width of every camera it proposes, when this is 23.
    int itemAnswer = 0;
    // An adjust or stitch run by the adjustment switch (SEND data type 255
    // qualifier 0) reports the scanner busy (status byte 6 bit 0) for this
    // long on the platform clock (0: for two status reads).
    std::uint32_t adjustBusyMs = 0;

    // The USB connection (station_usb.cpp). SEND data type 140 qualifier 0
    // (byte 1 USB 3, 2 USB 2) is refused with an invalid field in the
    // command; byte 78 of the status record stays 2 after a USB 3 switch.
    bool refuseUsbMode = false;
    bool usb3NotAchieved = false;
    // After the reconnect-USB diagnostic (0x0005) the scanner drops its
    // connections and closes new ones at once for this long on the platform
    // clock, as a re-enumerating USB device does; or for ever.
    std::uint32_t reconnectAwayMs = 500;
    bool reconnectNeverBack = false;
    // The echo of buffer 21 (SCAN of the window list {254}, then READ data
    // type 0): these byte places come with their bits inverted; a read
    // delivers at most echoShortBytes (0: all); the first echoEmptyReads
    // reads of an echo deliver nothing; from echoInvertFrom on every byte
    // comes inverted.
    std::vector<std::uint32_t> echoChangedBytes;
    std::uint32_t echoInvertFrom = UINT32_MAX;
    std::uint32_t echoShortBytes = 0;
    std::uint32_t echoEmptyReads = 0;
    // WRITE BUFFER 144 (the model code) is refused with an invalid field in
    // the command; the buffer keeps what it held.
    bool refuseModelCode = false;
    // The line sizes (READ data type 0xFF, qualifier 2) answer zeros for
    // ever: a scanner that never gets ready to deliver.
    bool zeroLineSizes = false;
    // The state read (READ data type 0x80, qualifier 0) stays busy (byte 1
    // 33) for ever.
    bool keepBusy = false;
};

// Counters of the image-data protocol of one scanner (since Start).
struct ImageDataStats {
    std::uint64_t propertiesRequests = 0;
    std::uint64_t startRequests = 0;
    std::uint64_t terminateRequests = 0;
    std::uint64_t acknowledges = 0;
    std::uint64_t retransmitRequests = 0;
    std::uint64_t badRequests = 0;         // too short, wrong marker, unknown type
    std::uint64_t strayPropertiesRequests = 0;  // transfer properties asked from outside a command connection
    std::uint64_t dataPackets = 0;         // packets made (each sequence number once)
    std::uint64_t resentPackets = 0;       // packets sent again after a re-transmit request
    std::uint64_t droppedDatagrams = 0;
    std::uint64_t duplicatedDatagrams = 0;
    std::uint64_t reorderedDatagrams = 0;
    std::uint64_t imageBytes = 0;          // image bytes made (UDP and TCP)
    std::uint64_t transfersCompleted = 0;  // end of scan sent (TCP) or acknowledged (UDP)
    std::uint64_t tcpConnections = 0;
    std::uint64_t speedTests = 0;          // speed test requests served (UDP and TCP)
    std::uint64_t speedTestPackets = 0;    // UDP test packets sent (the lost ones not counted)
};

enum class LogKind { Command, Connected, Disconnected, Dropped, Discovery, ImageData };

struct CommandLogEntry {
    std::uint64_t sequence = 0;
    LogKind kind = LogKind::Command;
    std::size_t scanner = 0;
    std::uint64_t connection = 0;     // connection number (from 1), 0 for discovery
    std::array<std::uint8_t, 10> cdb{};
    std::array<std::uint8_t, 6> key{};
    std::uint32_t dataOut = 0;        // bytes received in the data phase
    std::uint32_t dataIn = 0;         // bytes sent in the data phase
    std::uint8_t status = 0;          // SCSI status of the (last) reply
    std::uint16_t sense = 0;          // ASC x 256 + ASCQ of the (last) reply
    bool injected = false;            // the sense came from a fault
    std::string note;                 // short description, e.g. "end of medium"

    std::uint8_t opcode() const { return cdb[0]; }
};

// One line of the log file for an entry (also handy in test messages).
std::string FormatLogEntry(const CommandLogEntry& e);

class CScannerEmulator {
public:
    explicit CScannerEmulator(EmulatorSettings settings = {});
    ~CScannerEmulator();
    CScannerEmulator(const CScannerEmulator&) = delete;
    CScannerEmulator& operator=(const CScannerEmulator&) = delete;

    // Binds every port and starts the threads. 0 on success, else an errno
    // value (nothing keeps running then). A second Start while running is EALREADY.
    int Start();
    // Ends every connection and thread and joins them. Safe to call twice.
    void Stop();
    bool IsRunning() const;

    std::size_t ScannerCount() const;
    // Bound ports (valid after a successful Start; 0 otherwise).
    std::uint16_t CommandPort(std::size_t scanner) const;
    // Where the scanner listens now (dotted): its start address until a
    // network settings commit moved it.
    std::string CommandAddress(std::size_t scanner) const;
    std::uint16_t DiscoveryPort() const;
    const std::string& HostName(std::size_t scanner) const;

    std::vector<CommandLogEntry> CommandLog() const;
    // The entries after sequence number `after` (0: all), in their order: a
    // watcher that polls the log copies only what is new, and holds the log
    // (which every served command waits for) only that long.
    std::vector<CommandLogEntry> CommandLogSince(std::uint64_t after) const;
    void ClearCommandLog();

    void SetFaults(std::size_t scanner, const Faults& faults);
    Faults GetFaults(std::size_t scanner) const;

    // Image-data protocol counters (zero for scanners without the protocol).
    ImageDataStats ImageDataStatistics(std::size_t scanner) const;

    // Contents of a READ/WRITE BUFFER buffer (empty when never written).
    std::vector<std::uint8_t> BufferContents(std::size_t scanner, std::uint8_t bufferId) const;
    // The working colour matrices of the DPI mode selected now (the 54-byte
    // block buffer 7 reads; the identity before any was written).
    std::vector<std::uint8_t> ActiveColourMatrices(std::size_t scanner) const;
    // A scan runs now with the lamps of its window on (false for an unknown
    // scanner): what lights a CIS module on a test station.
    bool ScanRunningWithLamps(std::size_t scanner) const;
    // What a spectrometer over the station's CIS module reads now (reading
    // `number`) at the given wavelengths: its LEDs (ScannerSettings::
    // cisModule) driven by camera A's values of buffer 27 while a scan runs
    // with the lamps on, else the dark base. Nothing for an unknown scanner.
    void CisModuleSpectrum(std::size_t scanner, int number, std::span<const float> wavelengths,
                           std::span<float> counts) const;
    // What a client last wrote to buffer 235 as that item (empty: nothing).
    std::vector<std::uint8_t> ItemContents(std::size_t scanner, int item) const;
    // Data of the last SEND of a data type and qualifier that the scanner
    // keeps (gamma 3/0, levels 0xFA/2, ...); empty when none came.
    std::vector<std::uint8_t> SentData(std::size_t scanner, std::uint8_t dataType, std::uint16_t qualifier) const;

    // Test station: replaces the status settings and starts their state
    // script (startStates) and warm-up countdown now.
    void SetStationStatus(std::size_t scanner, const StationStatus& status);
    StationStatus GetStationStatus(std::size_t scanner) const;
    // The timer station's clocks, set now as a SEND would set them (no log
    // entry, SentData unchanged): the minute of the week, and the date
    // record's seven values with its "set" byte. Both run on from here
    // (ScannerSettings::clocksRun).
    void SetClockMinutes(std::size_t scanner, std::uint32_t minutes);
    void SetDateTime(std::size_t scanner, const std::array<std::uint16_t, 7>& values, bool set);
    // What READ 0x81/1 and 0x81/6 would answer now (host order; 0 and
    // zeros for an unknown scanner).
    std::uint32_t ClockMinutesNow(std::size_t scanner) const;
    std::array<std::uint16_t, 7> DateTimeNow(std::size_t scanner) const;
    // A one-touch key (bit 0-3) pressed on the scanner: status byte 29 shows
    // its bit until a status read has delivered it.
    void PressOneTouchKey(std::size_t scanner, int bit);
    // Switches StationStatus::errorListUnavailable at run time.
    void SetErrorListUnavailable(std::size_t scanner, bool unavailable);
    // Puts the document at a paper status (status byte 1) and position.
    void SetPaper(std::size_t scanner, std::uint8_t paperStatus, std::int32_t position);
    // A sheet put into the scanner (status byte 27 bit 0x20, paper status 48
    // ready) or taken out again (the bit clear, paper status 0 not present).
    void SetSheetInserted(std::size_t scanner, bool inserted);
    // The lid: while open the paper status reads 20 and status byte 27 is 0;
    // while closed byte 27 has bit 0x01 (and 0x20 with a sheet inserted).
    void SetLidOpen(std::size_t scanner, bool open);
    // The station's real sensors (READ data type 0x85 qualifier 2, 8 bytes,
    // the bits big-endian in the first four): one entry per read, the last
    // repeated; an empty entry refuses that read with 0x2400. Without a
    // script every read answers 0. RealSensorReads counts the reads asked
    // for since the script was set, refused ones too.
    void SetRealSensorScript(std::size_t scanner, std::vector<std::optional<std::uint32_t>> script);
    // The LMx board's status word the next reports carry.
    void SetLmxStatus(std::size_t scanner, std::uint16_t status);
    // The operator panel: key bit n held down or let go, paper sensor bit n
    // covered or clear. The words themselves are the truth; status bytes
    // 60-63 (keys) and 64-67 (sensors) report them while the panel test of
    // their kind runs.
    void PressKey(std::size_t scanner, int bit, bool down);
    void SetPaperSensor(std::size_t scanner, int bit, bool active);
    // The original guide's lower, upper and roller sensors, the thickness
    // sensor and status bytes 31 and 50 from now on (ScannerSettings::guide).
    void SetGuideSensors(std::size_t scanner, bool lower, bool upper, bool roller);
    void SetThicknessSensor(std::size_t scanner, bool on);
    void SetGuideStatusBytes(std::size_t scanner, std::uint8_t byte31, std::uint8_t byte50);
    std::size_t RealSensorReads(std::size_t scanner) const;
    // Whether data type 133 qualifier 6 has switched every lamp off (byte 1)
    // and not on again (byte 0): the scans then see the model's dark level.
    bool LampsSwitchedOff(std::size_t scanner) const;
    // The connection kind that status byte 78 reports now (2 USB 2, 3 USB
    // 3), the reconnect-USB diagnostics taken, and the echo reads of buffer
    // 21 served (station_usb.cpp).
    std::uint8_t UsbConnectionKind(std::size_t scanner) const;
    std::uint32_t UsbReconnects(std::size_t scanner) const;
    std::uint32_t EchoReads(std::size_t scanner) const;
    StationState GetStationState(std::size_t scanner) const;
    // Adds a line to the firmware trace (READ 0xF0/0x10); FirmwareTrace is
    // the text not yet read.
    // Optical preset: the model (the truth of what the scanner sees), the
    // sensor state it works with now, and a sheet put in at run time.
    std::shared_ptr<const optics::COpticalModel> OpticalModel(std::size_t scanner) const;
    optics::SensorState OpticalState(std::size_t scanner) const;
    // The K-plate world of a K-plate preset (null for other scanners).
    std::shared_ptr<const kplates::CKPlateModel> KPlateModel(std::size_t scanner) const;
    void SetSheet(std::size_t scanner, optics::SheetKind sheet);
    // Optical preset: every camera's offset (inch, as ScannerSettings::
    // Optics::xOffsetInch) from the next scan on, the sheet as it lies (the
    // camera adjustment wizard's tests turn its screws so).
    void SetCameraOffsets(std::size_t scanner, const std::vector<double>& xOffsetInch);
    // Optical preset: one camera's blur (ScannerSettings::Optics::blurInch, all
    // three colours) at one end (0 its first, 1 its last light pixel), from
    // the next line of a window that does not move the paper on (a screw
    // turned while the line streams). False for no such camera or end, or a
    // blur below 0 or above 0.1 inch.
    bool SetCameraBlur(std::size_t scanner, int camera, int end, double inch);
    // Optical preset: every camera's lens magnification error (percent, as
    // ScannerSettings::Optics::cameraXScalePercent; empty: none) from the
    // next scan on, the offsets and the sheet as they are (a lens turned
    // after the calibration: what was written to the scanner stays as it
    // was). False, and the cameras
    // unchanged, for an unknown scanner, one without an optical preset, more
    // values than cameras or a magnification beyond what a camera's overlap
    // holds (or below -50 %).
    bool SetCameraScales(std::size_t scanner, const std::vector<double>& xScaleErrorPercent);
    // Optical preset: every camera's vertical position (inch, as
    // OpticsConfig::yOffsetInch; positive: the camera sees the sheet's
    // rows that much further on), the wheel the camera adjustment wizard's
    // technician turns. It takes effect at once, in a scan in progress from
    // its next line (on the camera adjustment pattern with its vertical
    // steps the camera resolves another number of gaps). False, and the
    // cameras unchanged, for an unknown scanner, one without an optical
    // preset or more values than cameras.
    bool SetCameraVerticalOffsets(std::size_t scanner, const std::vector<double>& yOffsetInch);
    // Optical preset: each join's vertical offset (AB, BC, ...; pixels at
    // the joins' resolution, as ScannerSettings::Optics::verticalOffsets:
    // how much lower the left camera sees the sheet than the right one)
    // from the next line on, the cameras otherwise as they are. The passes
    // of StationState::stitchPasses show what each scan saw. False as
    // SetCameraVerticalOffsets is.
    bool SetJoinVerticalOffsets(std::size_t scanner, const std::vector<double>& pixels);
    // Optical preset: the adjustment station's scan-width screw of a camera
    // (turns from its set-up place) and its centering (thin-line widths of
    // left less right pattern position), as camera_sheets.h's
    // ScanWidthSetting sets the camera's magnification and sideways offset;
    // ScanWidthTruthOf gives the L and R the camera then shows. Each keeps
    // the other's setting; both take effect at once, in a scan in progress
    // from its next line. False, and the camera unchanged, for an unknown
    // scanner or camera, one without an optical preset or a magnification
    // beyond what the camera's overlap holds.
    bool SetScanWidthScrew(std::size_t scanner, int camera, double turns);
    bool SetCentering(std::size_t scanner, int camera, double units);
    // Optical preset: how far a camera's motor has moved it until now on the
    // platform clock (inch; forward positive, the camera seeing the sheet
    // that much later); 0 for a scanner whose cameras have no motors.
    double CameraTravelInch(std::size_t scanner, int camera) const;
    // Optical preset on the stitching sheet: what is left of a join's stitch
    // error (AB, BC, ...) after the stitch value written for the selected
    // mode, pixels of that mode: the columns the join repeats (negative: it
    // leaves out), where the diagonal's crossing breaks. 0 for an unknown
    // scanner or join.
    double JoinStitchErrorPixels(std::size_t scanner, int join) const;
    // A K-plate station's camera height on the OAP plate now (pixels).
    double OapHeight(std::size_t scanner, int camera) const;
    // Moves what a K-plate station's camera sees on the OAP plate by mm along the line.
    void SetOapShift(std::size_t scanner, int camera, double mm);
    void AppendFirmwareTrace(std::size_t scanner, const std::string& line);
    std::string FirmwareTrace(std::size_t scanner) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qlnemu
