// qln-scanner-emulator: emulates one or more network scanners until SIGINT or
// SIGTERM. Prints the bound ports, one per line, then "ready".
#include "emulator/control_channel.h"
#include "emulator/camera_optics_options.h"
#include "emulator/optics_preset.h"
#include "emulator/pipeline_model.h"
#include "emulator/scanner_emulator.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

namespace {

// This text is also data: the argument loop searches it for an option's name followed by a space,
// to tell a known option whose value is missing from an unknown one. An option that takes a value
// needs its name here with a space behind it, or leaving the value out is reported as an unknown
// option.
const char kUsage[] =
    "usage: qln-scanner-emulator [options]\n"
    "  --address A             IPv4 address of the command ports (default 127.0.0.1)\n"
    "  --scanners N            number of emulated scanners (default 1)\n"
    "  --port P                command port of the first scanner, the next ones P+1...\n"
    "                          (default 0: ephemeral ports)\n"
    "  --discovery-port P      UDP detection port (default 0: ephemeral)\n"
    "  --discovery-address A   address of the detection port (default: --address)\n"
    "  --discovery-reply-to detection|source\n"
    "                          answer at the detection port (default) or at the request's source port\n"
    "  --no-discovery          do not answer discovery requests\n"
    "  --host-name NAME        host name in discovery answers (scanner n gets NAME-n when N > 1)\n"
    "  --name NAME             display name (scanner n gets NAME n when N > 1)\n"
    "  --serial S              serial number (12 characters)\n"
    "  --serials S1,S2,...     serial number of scanner 1, 2, ... (repeats allowed), beyond --serial\n"
    "  --family N              family code, inquiry page 0xC1 byte 128 (default 255)\n"
    "  --pipeline cis|ccd|N    a scanner for the software pipeline: the CIS model, the CCD\n"
    "                          model or the model of family N; raw camera lines\n"
    "  --optics PRESET         a test station that sees a sheet through the optical model:\n"
    "                          cis-current, cis-level, cis-dark, cis-bin, ccd, cis-full, cis-modes,\n"
    "                          ccd-motors or cis-jig (the CIS test jig: family 4, one camera of 17 inches)\n"
    "  --sheet jig-white|jig-black  the CIS test jig's papers over the whole glass\n"
    "  --sheet calibration|chart|first-line|stitching|stitching-worn|ruler|star|none  the sheet in the scanner (default calibration)\n"
    "  --optics-seed N         seed of the model and its noise (default 1)\n"
    "  --optics-truth          print the model's truth and exit\n"
    "  --optics-colour linear|spectral  how the IT8 charts are seen: their L*a*b* mixed linearly, or\n"
    "                          reflectance spectra under the LEDs (default: spectral for cis-level)\n"
    "  --control-socket PATH   a Unix socket (mode 0600) for programs that act as the operator:\n"
    "                          'sheet <kind>' puts a sheet in (the --sheet kinds, it8, check,\n"
    "                          it8-cameras), 'truth' prints the model's truth, 'quit' stops,\n"
    "                          'press-one-touch-key <scanner> <bit>' presses a one-touch key,\n"
    "                          'error-list <scanner> available|unavailable' switches the error list,\n"
    "                          'clock-minutes <scanner> [N]' reads (sets) the minute-of-week clock,\n"
    "                          'sent-timer-block <scanner>' the weekly timer last sent, in hex\n"
    "  --optics-noise-off  --optics-dead-pixels  --optics-dust  --sheet-defects\n"
    "  --optics-gain16  --optics-zo-off\n"
    "  --optics-factory-profiles  the light profiles of buffer 58 start as the truth's encoding\n"
    "  --optics-displacement   the profiles are displaced per camera and colour (page 0xC6 byte 43 bit 0)\n"
    "  --optics-dead-sub-cis C:I,...  dead sub-CIS I (0-11) of camera C\n"
    "  --optics-camera-shift C:dL,da,db  camera C (A-H or 0-7) sees every colour shifted (CIELAB)\n"
    "  --optics-camera-blur C:sigma[,sigma]  camera C's point-spread width (inch, up to 0.1), or its\n"
    "                          widths at the camera's two ends (a tilted camera)\n"
    "  --optics-camera-noise C:factor  camera C's temporal noise this many times the model's\n"
    "  --optics-first-line N   cis-level keeps a first-line offset; its first line is N/1200 inch late\n"
    "                          (negative: early)\n"
    "  --sheet scaling         the scaling sheet of the scaling measurement\n"
    "  --sheet scaling2017, scalingleft, scalingright\n"
    "                          the three-band scaling sheet, centred or at the left or right edge\n"
    "  --sheet line-pattern    dark lines across the width (the MTF and focus measurements)\n"
    "  --sheet camera-adjust   the camera adjustment pattern of --camera-adjust-pattern N (0-10, default 1)\n"
    "  --optics-cameras N      the preset's scanner with N cameras (1-8)\n"
    "  --optics-width-inch W   the preset's scanner W inches wide (each camera W over the count)\n"
    "  --optics-feed-error P   a window with a length shows the sheet P percent longer (default 0)\n"
    "  --optics-skew D         the sheet turns by D degrees per metre while it moves (default 0)\n"
    "  --carriage-wobble-rows A    line i of a moving window shows the sheet A sin(2 pi i / P) rows off (default 0)\n"
    "  --carriage-wobble-period P  the wobble's period P, lines (default 0: none)\n"
    "  --carriage-wobble-columns C line i of a moving window shows the sheet C sin(2 pi i / Q) columns to the right (default 0)\n"
    "  --carriage-wobble-side-period Q  the sideways wobble's period Q, lines (default 0: none)\n"
    "  --stop-start-step R     each restart of the paper moves the picture by R rows (default 0)\n"
    "  --stop-start-buffer N   the scanner stops by itself with N unread lines (default 0: never)\n"
    "  --carriage-ms N|forever the carriage position calibration (SEND 137/7) shows the paper\n"
    "                          as loading for N ms (default 15000), or for ever\n"
    "  --gigabit N             gigabit properties, inquiry page 0xC1 byte 93 (default 0)\n"
    "  --power N               power features, page 0xC1 byte 114: 1 energy-saver timer,\n"
    "                          128 Energy Star (default 0)\n"
    "  --energy-star-version N page 0xC1 byte 168 (default 0)\n"
    "  --colour N              colour capability: 0 grey, 1 grey and colour, 2 colour (default 1)\n"
    "  --width-inch N          scan width in inches (default 36)\n"
    "  --reservation-hold-ms N an idle holder loses its reservation after N ms (default 300000)\n"
    "  --log-file PATH         append the command log to PATH\n"
    "  --delay-ms N            wait N ms before every status reply\n"
    "  --delay-opcode OP       delay only this opcode\n"
    "  --drop-after N          close each connection after it has sent N bytes\n"
    "  --sense OP:ASC:ASCQ[:COUNT]  answer opcode OP with CHECK CONDITION ASC/ASCQ (COUNT times)\n"
    "  --refuse                refuse connections\n"
    "  --short-image-reads N   every image READ hands out at most N bytes, incorrect-length flag set\n"
    "  --empty-reads-every N   every Nth image READ of a scan answers with no data (1: all of them)\n"
    "  --image-read-sense ASC:ASCQ  every image READ answers CHECK CONDITION ASC/ASCQ\n"
    "Image-data protocol (scanners with --gigabit bit 0x04; served on the command port + 1):\n"
    "  --gb-speed N            interface speed in the transfer properties (default 110)\n"
    "  --gb-line-speed N       MB/s the line carries in the speed test (default 0: any)\n"
    "  --gb-ack-interval N     acknowledge interval (default 16)\n"
    "  --gb-packet-size N      datagram size, header included (default 1472)\n"
    "  --gb-window N           packets sent ahead of the last acknowledge (default 2 x interval)\n"
    "  --gb-end-sense ASC:ASCQ sense at the end of a scan (default 0x3B:0x09; 0:0 a zero sense word)\n"
    "  --gb-drop N             drop N of every 1000 data datagrams\n"
    "  --gb-duplicate N        send N of every 1000 data datagrams twice\n"
    "  --gb-reorder N          send N of every 1000 data datagrams after the next one\n"
    "  --gb-delay-ms N         wait N ms before each datagram (TCP: each piece)\n"
    "  --gb-ignore-acks        do not look at acknowledges\n"
    "  --gb-stall-after N      stop sending image data after N bytes\n"
    "  --gb-seed N             seed of the datagram faults (default 1)\n"
    "  --camera-block-length N bytes of the camera block READ (default 16)\n"
    "Test station (inquiry data, status record, statistics; lists are comma-separated):\n"
    "  --generation N          page 0xC0 bytes 60-63 (default 5)\n"
    "  --scanner-type N        page 0xC1 bytes 4-7 (default 0)\n"
    "  --window-length N       page 0xC1 byte 66, SET WINDOW list length (default 94)\n"
    "  --processing N          page 0xC1 byte 124 (default 0)\n"
    "  --dpi-modes N           page 0xC1 byte 125, one bit per DPI mode (default 7)\n"
    "  --dpi-table R,R,...     resolution of mode bit 0, 1, ... (page 0xC1 bytes 135 + 2i;\n"
    "                          default 300,600,1200)\n"
    "  --paper-transport N|none  page 0xC0 bytes 191-194 (default 0; none: -1)\n"
    "  --firmware-build T      page 0xC7 bytes 4-13\n"
    "  --firmware-build-c0 T   page 0xC0 bytes 28-31\n"
    "  --firmware-revision T   page 0xC7 bytes 60-99 (default \"EMU \" and the revision)\n"
    "  --page-length P:N       answer N bytes of page P (byte 3 = N - 4)\n"
    "  --inquiry P:O:B,B,...   bytes B... at offset O of page P, over everything else\n"
    "  --black-level-status    page 0xC6 byte 90 bit 0: black-level status text (READ 0x80/0xE0)\n"
    "  --black-level-values V,V,...  page 0xC6 byte 90 bit 1: black-level values (READ 0x80/0xE1)\n"
    "  --states S[:READS[:MS]],...   states status byte 0 passes through from the start\n"
    "  --warm-reboot-states ...      ... after a warm reboot (SEND DIAGNOSTIC 0x0000, parameter 1)\n"
    "  --cold-reboot-states ...      ... after a cold reboot (SEND DIAGNOSTIC 0x0003)\n"
    "  --internal-calibration-states ...  ... while the scanner's own basic calibration runs\n"
    "                                (SEND 0xFD/36; default 9:0:30000)\n"
    "  --not-adjusted          status byte 6 without the adjusted bit\n"
    "  --not-stitched          status byte 6 without the stitched bit (5)\n"
    "  --extended-thickness    status byte 6 bit 3\n"
    "  --diagnostic-bits B7:B8 status bytes 7 and 8 (byte 6 bit 2 when not 0)\n"
    "  --time-since-adjust N   status bytes 9-12 (0xFFFFFFFF: never adjusted)\n"
    "  --warm-up N             warm-up seconds counted down in status bytes 17-20\n"
    "  --line-trailer-bytes N  bytes (0xA5) added to every line of a window scan, in the line sizes\n"
    "  --busy-polls N          status reads busy (byte 1 32-35) after a paper load\n"
    "  --safe-mode             status byte 38 = 0 until a cold reboot\n"
    "  --no-camera-alignment   status byte 30 bit 0 clear (no camera alignment)\n"
    "  --short-status          a status record of 21 bytes (older firmware)\n"
    "  --maintenance-word N    READ 0x87/1 until a SEND 0x87/1 replaces it (default 0x00010002)\n"
    "Timer station (the clocks run on from what they were given last):\n"
    "  --sleep-word N          READ 0x81/4, the sleep timer word (default 0x0001)\n"
    "  --clock-minutes N       READ 0x81/1, the minute of the week at start (default 3480)\n"
    "  --date-time Y,M,D,h,m,s,A  READ 0x81/6 at start (A: afternoon marker, 0 a 24-hour clock)\n"
    "  --date-clock-set        the date record's last byte 1 (a clock that was set)\n"
    "  --clocks-still          both clocks keep the value they were given\n"
    "  --weekly-timer-block B,B,...  READ 0x81/2 byte for byte (up to 59; invalid timers too)\n"
    "  --weekly-timer-read-back-differs N  N reads after each SEND 0x81/2 differ from it\n"
    "  --weekly-timer-read-sense ASC:ASCQ  every READ 0x81/2 answers CHECK CONDITION\n"
    "  --clock-ignores-writes  a SEND 0x81/1 is taken and the minute clock keeps its time\n"
    "  --service-id TEXT       the energy record's bytes 89-120 (txtBornOnDate)\n"
    "  --record-length N       the usage and energy record's byte 0, its length (default 157)\n"
    "  --error-message C:TEXT  a pending error of the scanner's error list, code C (repeatable)\n"
    "  --model-codes B,B,...   buffer 14 (model code, further byte, position codes)\n"
    "  --position-setting N|none  buffer 11 (1/1200 inch); none: refused\n"
    "  --usage NAME=V          a field of the usage statistics (READ 0x82/0): iNumberOfScans,\n"
    "                          iNumber_Boots, txtBornOnDate, ... as the usage report names them\n"
    "Numbers may be decimal or 0x-hexadecimal. Faults apply to every scanner.\n";

// Takes the whole text as one unsigned number up to max. Null, empty text and a leading minus are
// refused first, the minus because strtoull would accept it and wrap the value round. On failure
// out may already hold a number, so callers must go by the return value.
bool ToNumber(const char* text, unsigned long long max, unsigned long long& out) {
    if (!text || !*text || *text == '-') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the base from the prefix: 0x1F is 31, 31 is 31, and a leading zero means octal,
    // so 010 is 8.
    out = std::strtoull(text, &end, 0);
    return errno == 0 && end && *end == '\0' && out <= max;
}

// Splits OP:ASC:ASCQ[:COUNT] at the colons first and converts afterwards. The fault fields are
// written once all the numbers have passed, so a bad text leaves f untouched.
bool ParseSense(const std::string& text, qlnemu::Faults& f) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        // In the last round colon is npos; the length is then far too large and substr cuts it to
        // the end of the text.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 3 || parts.size() > 4) return false;
    unsigned long long op, asc, ascq, count = 0;
    if (!ToNumber(parts[0].c_str(), 0xFF, op) || !ToNumber(parts[1].c_str(), 0xFF, asc) ||
        !ToNumber(parts[2].c_str(), 0xFF, ascq))
        return false;
    if (parts.size() == 4 && !ToNumber(parts[3].c_str(), 0x7FFFFFFF, count)) return false;
    f.senseOpcode = static_cast<int>(op);
    f.senseAsc = static_cast<std::uint8_t>(asc);
    f.senseAscq = static_cast<std::uint8_t>(ascq);
    // -1 stands for a text without COUNT, which keeps it apart from a COUNT of 0. For example
    // 0x28:0x3A:0 gives opcode 40, ASC 58, ASCQ 0 and a count of -1.
    f.senseCount = parts.size() == 4 ? static_cast<int>(count) : -1;
    return true;
}

// A comma-separated list of numbers up to max.
bool ToList(const std::string& text, unsigned long long max, std::vector<unsigned long long>& out) {
    // Starting empty makes a repeated option replace its earlier list instead of adding to it. On
    // failure out holds the numbers read up to the bad one.
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        unsigned long long v = 0;
        // ToNumber refuses empty text, so an empty list, a doubled comma and a trailing comma all
        // fail, and a successful call yields at least one number.
        if (!ToNumber(text.substr(start, comma - start).c_str(), max, v)) return false;
        out.push_back(v);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// S[:READS[:MS]],...
bool ParseStates(const std::string& text, std::vector<qlnemu::StateStep>& out) {
    // The outer loop walks the comma-separated steps and the inner one the up to three fields of a
    // step. The text 9:0:30000,2 gives the steps {9, 0, 30000} and {2, 0, 0}.
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string step = text.substr(start, comma - start);
        // Fields left out of a step stay 0, so the array must be fresh for each step.
        unsigned long long v[3] = {0, 0, 0};
        std::size_t at = 0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t colon = step.find(':', at);
            // The state has to fit one status byte, hence 255; the other two fields may use the
            // full 32 bits.
            if (!ToNumber(step.substr(at, colon - at).c_str(), k == 0 ? 255 : 0xFFFFFFFF, v[k])) return false;
            if (colon == std::string::npos) break;
            // A colon after the third field means a fourth one, which makes the whole text
            // invalid.
            if (k == 2) return false;
            at = colon + 1;
        }
        out.push_back({static_cast<std::uint8_t>(v[0]), static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2])});
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// NAME=VALUE of the usage statistics, named as the usage report names them.
bool ParseUsage(const std::string& text, qlnemu::UsageStatistics& u) {
    // The split is at the first equals sign, so a text value may contain further ones.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    // These two fields are text and bypass the number table. Up to 32 characters are taken as they
    // stand, and an empty value is allowed.
    if (name == "txtLastCalibrationTimeStamp" || name == "txtBornOnDate") {
        if (value.size() > 32) return false;
        (name == "txtBornOnDate" ? u.bornOnDate : u.lastCalibrationTime) = value;
        return true;
    }
    // A row points into u through exactly one of v32 and v16; the other is null. Which one is set
    // decides both the allowed range and the width of the write.
    struct Field {
        const char* name;
        std::int32_t* v32;
        std::int16_t* v16;
    };
    // The names are matched letter for letter, odd spellings included, so changing one here
    // changes what the command line accepts.
    const Field fields[] = {
        {"iNumberOfScans", &u.scans, nullptr},
        {"iNumberOfScansWithExtendedThickness", &u.scansWithExtendedThickness, nullptr},
        {"iTotalLengthOfScannedDocuments_Inch", &u.scannedLengthInch, nullptr},
        {"iTotalLengthDocumentsMovement_Inch", &u.movedLengthInch, nullptr},
        {"iTotalTime_MotorCurrent_Sec", &u.motorCurrentSeconds, nullptr},
        {"iTotalTime_LightOn_Sec", &u.lightOnSeconds, nullptr},
        {"iTotalTime_PowerUp_Sec", &u.powerUpSeconds, nullptr},
        {"iTotalTime_PowerDown_Sec", &u.powerDownSeconds, nullptr},
        {"iNumber_OfErrors", &u.errors, nullptr},
        {"iNumber_WritsToFlash", nullptr, &u.flashWrites},
        {"iNumber_Calibrations", nullptr, &u.calibrations},
        {"iNumber_DocumentLoads", &u.documentLoads, nullptr},
        {"iNumber_ColdBoots", &u.coldBoots, nullptr},
        {"iNumber_WarmBoots", &u.warmBoots, nullptr},
        {"iNumber_Boots", &u.boots, nullptr},
        {"iOOB_Time_left", &u.outOfBoxTimeLeft, nullptr},
        {"iSelftest_temperature_accumulated", &u.selftestTemperatureSum, nullptr},
        {"iNo_of_Selftest_temperature_adds", nullptr, &u.selftestTemperatureAdds},
    };
    unsigned long long n = 0;
    for (const Field& f : fields) {
        if (name != f.name) continue;
        // The limits are the largest positive values of the signed fields, so the casts below
        // cannot turn a number negative.
        if (!ToNumber(value.c_str(), f.v32 ? 0x7FFFFFFF : 0x7FFF, n)) return false;
        if (f.v32) *f.v32 = static_cast<std::int32_t>(n);
        else *f.v16 = static_cast<std::int16_t>(n);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qlnemu::EmulatorSettings settings;
    // The options fill one scanner in base, which is copied for each emulated scanner after the
    // loop. faults is likewise a single set, handed to all of them.
    qlnemu::ScannerSettings base;
    qlnemu::Faults faults;
    unsigned long long count = 1, firstPort = 0;
    std::string opticsPreset;
    std::vector<std::string> serials;
    bool opticsTruth = false;
    std::string controlSocket;

    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // The next argument is looked at but not yet consumed; takes decides at the end of the
        // round whether it is skipped. It is null just for the last argument.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        // Each branch reports through ok, and the check at the end of the loop leaves the program
        // when it is false. That is why many branches may store a narrowed number before its range
        // has been judged: a bad one is never put to use.
        bool ok = true;
        // Options without a value must clear this, or the option after them is swallowed as their
        // value.
        bool takes = true;
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (opt == "--no-discovery") {
            settings.discovery = false;
            takes = false;
        } else if (opt == "--refuse") {
            faults.refuseConnections = true;
            takes = false;
        } else if (opt == "--gb-ignore-acks") {
            faults.ignoreAcks = true;
            takes = false;
        } else if (opt == "--optics-truth" || opt == "--optics-noise-off" || opt == "--optics-dead-pixels" ||
                   opt == "--optics-dust" || opt == "--sheet-defects" || opt == "--optics-gain16" ||
                   opt == "--optics-zo-off" || opt == "--optics-factory-profiles" || opt == "--optics-displacement") {
            // One branch serves the whole group of switches, so a new switch has to be named both
            // in the condition and here; in the condition alone it would be accepted without
            // effect.
            if (opt == "--optics-truth") opticsTruth = true;
            if (opt == "--optics-noise-off") base.optics.noise = false;
            if (opt == "--optics-dead-pixels") base.optics.deadPixels = true;
            if (opt == "--optics-dust") base.optics.dust = true;
            if (opt == "--sheet-defects") base.optics.sheetDefects = true;
            if (opt == "--optics-gain16") base.optics.gain16 = true;
            if (opt == "--optics-zo-off") base.optics.zo = false;
            if (opt == "--optics-factory-profiles") base.optics.factoryProfiles = true;
            if (opt == "--optics-displacement") base.optics.profileDisplacement = true;
            takes = false;
        } else if (opt == "--black-level-status") {
            base.blackLevelStatus = true;
            takes = false;
        } else if (opt == "--not-adjusted" || opt == "--not-stitched" || opt == "--extended-thickness" ||
                   opt == "--safe-mode" || opt == "--no-camera-alignment" || opt == "--short-status") {
            if (opt == "--no-camera-alignment") base.status.cameraAlignment = false;
            // The shorter record is chosen by length alone; the other status fields keep what
            // further options give them.
            if (opt == "--short-status") base.status.statusRecordLength = 21;
            if (opt == "--not-adjusted") base.status.adjusted = false;
            if (opt == "--not-stitched") base.status.stitched = false;
            if (opt == "--extended-thickness") base.status.extendedThickness = true;
            if (opt == "--safe-mode") base.status.safeMode = true;
            takes = false;
        } else if (opt == "--date-clock-set" || opt == "--clocks-still" || opt == "--clock-ignores-writes") {
            if (opt == "--date-clock-set") base.dateClockSet = true;
            if (opt == "--clocks-still") base.clocksRun = false;
            if (opt == "--clock-ignores-writes") faults.clockIgnoresWrites = true;
            takes = false;
        } else if (!value && opt.rfind("--", 0) == 0 && std::strstr(kUsage, (opt + " ").c_str())) {
            // Reached when the last argument is an option that the usage text shows with something
            // after it. Setting ok to false sends it to the message about a missing value. The
            // space in the search keeps a mere prefix such as --gb from counting as known.
            ok = false;
        } else if (!value) {
            // The two branches for a missing value must stay ahead of those that take one:
            // everything below reads value without testing it for null.
            std::fprintf(stderr, "unknown option %s\n%s", opt.c_str(), kUsage);
            return 2;
        } else if (opt == "--address") {
            settings.address = value;
        } else if (opt == "--scanners") {
            // At least one scanner is required and 64 is the most; the port check after the loop
            // counts on a count of 1 or more.
            ok = ToNumber(value, 64, count) && count > 0;
        } else if (opt == "--port") {
            // 0 is allowed and means that no fixed ports are wanted; the range that the scanners
            // need together is checked once their number is known.
            ok = ToNumber(value, 65535, firstPort);
        } else if (opt == "--discovery-port") {
            ok = ToNumber(value, 65535, n);
            settings.discoveryPort = static_cast<std::uint16_t>(n);
        } else if (opt == "--discovery-address") {
            settings.discoveryAddress = value;
        } else if (opt == "--discovery-reply-to") {
            const std::string v = value;
            ok = v == "detection" || v == "source";
            // Any word but source selects the detection port here, but a word that is neither of
            // the two has already made ok false.
            settings.discoveryReplyTarget =
                v == "source" ? qlnemu::DiscoveryReplyTarget::SourcePort : qlnemu::DiscoveryReplyTarget::DetectionPort;
        } else if (opt == "--host-name") {
            base.hostName = value;
        } else if (opt == "--name") {
            base.displayName = value;
        } else if (opt == "--serial") {
            base.serial = value;
        } else if (opt == "--serials") {
            // A second --serials replaces the first list.
            serials.clear();
            std::string list = value;
            // The condition includes the position just past the end, so that a trailing comma
            // produces an empty last item for the check below to refuse. For A,B the items start
            // at 0 and 2, and the next position, 4, ends the loop.
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                serials.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
            // Repeated numbers are let through on purpose of the option; what is refused is an
            // empty item or one of more than 12 characters.
            ok = std::all_of(serials.begin(), serials.end(), [](const std::string& x) { return !x.empty() && x.size() <= 12; });
        } else if (opt == "--family") {
            ok = ToNumber(value, 255, n);
            base.familyCode = static_cast<std::uint8_t>(n);
        } else if (opt == "--pipeline") {
            base.pipelineScanner = true;
            if (std::string(value) == "cis") {
                base.familyCode = qlnemu::kPipelineCisFamily;
            } else if (std::string(value) == "ccd") {
                base.familyCode = qlnemu::kPipelineCcdFamily;
            } else {
                ok = ToNumber(value, 255, n);
                base.familyCode = static_cast<std::uint8_t>(n);
            }
            // The lookup is tried when the number itself was good, because a refused number has
            // been cut to 8 bits and could name some other family. An unknown family ends the
            // program here with its own message.
            if (ok && !qlnemu::CPipelineModel::ForFamily(base.familyCode)) {
                std::fprintf(stderr, "no pipeline model for family %u\n", base.familyCode);
                return 2;
            }
        } else if (opt == "--optics") {
            opticsPreset = value;
            // The preset is applied to a throwaway scanner just to learn whether its name is
            // valid. The real application waits until the loop is over, since it depends on
            // whether --pipeline appears anywhere on the command line.
            qlnemu::ScannerSettings probe;
            ok = qlnemu::ApplyOpticsPreset(opticsPreset, probe);
        } else if (opt == "--sheet") {
            const auto kind = qlnemu::optics::SheetKindByName(value);
            ok = kind.has_value();
            // The kind is read when there is one; an unknown name leaves the sheet alone and
            // fails.
            if (ok) base.optics.sheet = *kind;
        } else if (opt == "--optics-seed") {
            ok = ToNumber(value, 0xFFFFFFFF, n);
            base.optics.seed = n;
        } else if (opt == "--optics-dead-sub-cis") {
            const std::string v = value;
            std::size_t at = 0;
            while (ok && at <= v.size()) {
                const std::size_t end = std::min(v.find(',', at), v.size());
                const std::string item = v.substr(at, end - at);
                const std::size_t colon = item.find(':');
                unsigned long long c = 0, k = 0;
                ok = colon != std::string::npos && ToNumber(item.substr(0, colon).c_str(), 7, c) &&
                     ToNumber(item.substr(colon + 1).c_str(), 11, k);
                if (ok) base.optics.deadSubCis.emplace_back(static_cast<int>(c), static_cast<int>(k));
                at = end + 1;
            }
        } else if (opt == "--optics-first-line") {
            // Signed 1/1200 inch, within half an inch.
            const bool negative = value[0] == '-';
            // The sign is stepped over because ToNumber refuses a minus; a doubled minus still
            // fails for that reason. The text -24 becomes n = 24 and is stored as -24, which is
            // 0.02 inch early.
            ok = ToNumber(value + (negative ? 1 : 0), 600, n);
            // Giving the option switches the first-line offset on, even with a value of 0.
            base.optics.firstLine = ok;
            base.optics.firstLineErrorUnits = negative ? -static_cast<int>(n) : static_cast<int>(n);
        } else if (opt == "--optics-colour") {
            ok = std::strcmp(value, "linear") == 0 || std::strcmp(value, "spectral") == 0;
            // The choice is kept as a number, 1 for spectral and 0 for linear; any other word has
            // already failed the line before.
            base.optics.spectralColour = std::strcmp(value, "spectral") == 0 ? 1 : 0;
        } else if (opt == "--optics-cameras") {
            // The preset's scanner with 1 to 8 cameras.
            ok = ToNumber(value, 8, n) && n >= 1;
            base.optics.cameras = static_cast<int>(n);
        } else if (opt == "--optics-width-inch") {
            // The preset's scanner this wide (each camera the width over the count).
            char* end = nullptr;
            const double v = std::strtod(value, &end);
            // end equal to value means that no digits were found, and a character left at end
            // means trailing text. The range test also refuses NaN, for which both comparisons are
            // false, and infinity.
            ok = end != value && *end == '\0' && v >= 8.0 && v <= 80.0;
            if (ok) base.optics.widthInch = v;
        } else if (opt == "--camera-adjust-pattern") {
            // The camera adjustment pattern sheet's pattern index.
            ok = ToNumber(value, 10, n);
            base.optics.cameraAdjust.pattern = static_cast<int>(n);
        } else if (opt == "--optics-feed-error" || opt == "--optics-skew") {
            // The transport of a window with a length (scaling_sheet.h), within 5 % or 5 degrees per metre.
            char* end = nullptr;
            const double v = std::strtod(value, &end);
            // Both options share the limits of -5 to 5; the stored field differs, and a refused
            // number reaches neither.
            ok = end != value && *end == '\0' && v >= -5.0 && v <= 5.0;
            if (ok && opt == "--optics-feed-error") base.optics.feedErrorPercent = v;
            if (ok && opt == "--optics-skew") base.optics.skewDegreesPerMetre = v;
        } else if (opt == "--carriage-wobble-rows" || opt == "--carriage-wobble-period" ||
                   opt == "--carriage-wobble-columns" || opt == "--carriage-wobble-side-period") {
            // The carriage wobble (carriage_wobble.h): within 100 rows or
            // columns, a period up to a million lines.
            char* end = nullptr;
            const double v = std::strtod(value, &end);
            // The four options are two pairs with different ranges: amplitudes may be negative,
            // while periods start at 0, the value that means no wobble.
            const bool amplitude = opt == "--carriage-wobble-rows" || opt == "--carriage-wobble-columns";
            ok = end != value && *end == '\0' && (amplitude ? v >= -100.0 && v <= 100.0 : v >= 0.0 && v <= 1e6);
            if (ok && opt == "--carriage-wobble-rows") base.optics.carriageWobble.amplitudeRows = v;
            if (ok && opt == "--carriage-wobble-period") base.optics.carriageWobble.periodLines = v;
            if (ok && opt == "--carriage-wobble-columns") base.optics.carriageWobble.amplitudeColumns = v;
            if (ok && opt == "--carriage-wobble-side-period") base.optics.carriageWobble.sidePeriodLines = v;
        } else if (opt == "--stop-start-step") {
            // Stops and restarts of the transport (station_stop_start.cpp).
            char* end = nullptr;
            const double v = std::strtod(value, &end);
            ok = end != value && *end == '\0' && v >= -100.0 && v <= 100.0;
            // A negative step is valid; 0 keeps the picture where it was across a restart.
            if (ok) base.optics.stopStart.stepRows = v;
        } else if (opt == "--stop-start-buffer") {
            ok = ToNumber(value, 1000000, n);
            base.optics.stopStart.bufferLines = static_cast<std::uint32_t>(n);
        } else if (opt == "--carriage-ms") {
            if (std::string(value) == "forever") {
                // A reserved constant stands for an endless load, so that no length of time has to
                // play that part.
                base.carriageCalibrationMs = qlnemu::ScannerSettings::kCarriageStaysLoading;
            } else {
                ok = ToNumber(value, 3600000, n);
                base.carriageCalibrationMs = static_cast<std::uint32_t>(n);
            }
        } else if (opt == "--gigabit") {
            ok = ToNumber(value, 255, n);
            base.gigabitProperties = static_cast<std::uint8_t>(n);
        } else if (opt == "--power") {
            ok = ToNumber(value, 255, n);
            base.powerFeatures = static_cast<std::uint8_t>(n);
        } else if (opt == "--energy-star-version") {
            ok = ToNumber(value, 255, n);
            base.energyStarVersion = static_cast<std::uint8_t>(n);
        } else if (opt == "--colour") {
            ok = ToNumber(value, 2, n);
            base.colourCapability = static_cast<std::uint8_t>(n);
        } else if (opt == "--width-inch") {
            ok = ToNumber(value, 100, n) && n > 0;
            // The width is kept in units of 1/1200 inch: 36 inches become 43200, and the limit of
            // 100 inches gives 120000.
            base.widthUnits = static_cast<std::uint32_t>(n * 1200);
        } else if (opt == "--reservation-hold-ms") {
            ok = ToNumber(value, 0xFFFFFFFF, n);
            settings.reservationHoldMs = static_cast<std::uint32_t>(n);
        } else if (opt == "--log-file") {
            settings.logFile = value;
        } else if (opt == "--control-socket") {
            // An empty path is refused because an empty string is what later means that no control
            // channel was asked for.
            ok = value != nullptr && value[0] != '\0';
            if (ok) controlSocket = value;
        } else if (opt == "--delay-ms") {
            ok = ToNumber(value, 600000, n);
            faults.replyDelayMs = static_cast<std::uint32_t>(n);
        } else if (opt == "--delay-opcode") {
            ok = ToNumber(value, 255, n);
            faults.delayOpcode = static_cast<int>(n);
        } else if (opt == "--drop-after") {
            // The full 64-bit range is open, but 0 is refused, since a connection cannot close
            // after sending nothing.
            ok = ToNumber(value, ~0ull, n) && n > 0;
            faults.dropAfterBytes = n;
        } else if (opt == "--sense") {
            // There is room for one such fault, so a later --sense replaces an earlier one.
            ok = ParseSense(value, faults);
        } else if (opt == "--gb-speed" || opt == "--gb-ack-interval" || opt == "--gb-packet-size" ||
                   opt == "--gb-window" || opt == "--gb-line-speed") {
            ok = ToNumber(value, 65535, n);
            // The number fits 16 bits when ok is true; the branches below then add their own lower
            // limits.
            const auto v = static_cast<std::uint16_t>(n);
            if (opt == "--gb-speed") base.gigabitSpeed = v;
            if (opt == "--gb-ack-interval") {
                // These lines narrow ok and must not overwrite it, or a number that already failed
                // the 65535 limit would pass. An interval of 0 is refused, and a packet size must
                // be above 16.
                ok = ok && n > 0;
                base.gigabitAckInterval = v;
            }
            if (opt == "--gb-packet-size") {
                ok = ok && n > 16;
                base.gigabitPacketSize = v;
            }
            if (opt == "--gb-window") base.gigabitWindow = v;
            if (opt == "--gb-line-speed") base.gigabitLineSpeed = v;
        } else if (opt == "--empty-reads-every") {
            // The number is a period, so 0 makes no sense: 1 empties each image READ and 3 each
            // third one.
            ok = ToNumber(value, 0xFFFFFFFF, n) && n > 0;
            faults.emptyReadEvery = static_cast<std::uint32_t>(n);
        } else if (opt == "--short-image-reads") {
            ok = ToNumber(value, 0xFFFFFF, n) && n > 0;
            faults.shortImageReadBytes = static_cast<std::uint32_t>(n);
        } else if (opt == "--gb-end-sense" || opt == "--image-read-sense") {
            const std::string v = value;
            const std::size_t colon = v.find(':');
            unsigned long long asc = 0, ascq = 0;
            // The colon test comes first so that substr is not asked to start from a position that
            // was never found.
            ok = colon != std::string::npos && ToNumber(v.substr(0, colon).c_str(), 255, asc) &&
                 ToNumber(v.substr(colon + 1).c_str(), 255, ascq);
            if (opt == "--gb-end-sense")
                base.gigabitEndSense = static_cast<std::uint16_t>(asc << 8 | ascq);
            else
                faults.imageReadSense = static_cast<std::uint16_t>(asc << 8 | ascq);
            // The two codes share one word, ASC in the high byte: 0x3B:0x09 becomes 0x3B09. For
            // the end of a scan 0:0 is a valid choice, while --image-read-sense refuses it.
            ok = ok && (opt == "--gb-end-sense" || faults.imageReadSense != 0);
        } else if (opt == "--gb-drop" || opt == "--gb-duplicate" || opt == "--gb-reorder") {
            // The rates are in thousandths, so 1000 hits each datagram and 25 means 2.5 percent.
            ok = ToNumber(value, 1000, n);
            const auto v = static_cast<std::uint32_t>(n);
            if (opt == "--gb-drop") faults.dropPermille = v;
            if (opt == "--gb-duplicate") faults.duplicatePermille = v;
            if (opt == "--gb-reorder") faults.reorderPermille = v;
        } else if (opt == "--gb-delay-ms") {
            ok = ToNumber(value, 60000, n);
            faults.datagramDelayMs = static_cast<std::uint32_t>(n);
        } else if (opt == "--gb-stall-after") {
            // The limit is the largest signed 64-bit number, so the cast below cannot produce a
            // negative count.
            ok = ToNumber(value, 0x7FFFFFFFFFFFFFFFull, n);
            faults.stallAfterBytes = static_cast<std::int64_t>(n);
        } else if (opt == "--gb-seed") {
            ok = ToNumber(value, ~0ull, n);
            faults.faultSeed = n;
        } else if (opt == "--camera-block-length") {
            ok = ToNumber(value, 16, n);
            faults.cameraBlockLength = static_cast<int>(n);
        } else if (opt == "--line-trailer-bytes" || opt == "--busy-polls") {
            ok = ToNumber(value, 0xFFFF, n);
            if (opt == "--line-trailer-bytes") base.lineTrailerBytes = static_cast<std::uint32_t>(n);
            else base.busyPollsAfterLoad = static_cast<std::uint32_t>(n);
        } else if (opt == "--generation" || opt == "--scanner-type" || opt == "--time-since-adjust" ||
                   opt == "--warm-up") {
            ok = ToNumber(value, 0xFFFFFFFF, n);
            // These four options use the full 32 bits; 0xFFFFFFFF has a meaning of its own as the
            // time since adjustment, so it must stay allowed.
            const auto v = static_cast<std::uint32_t>(n);
            if (opt == "--generation") base.generation = v;
            if (opt == "--scanner-type") base.scannerType = v;
            if (opt == "--time-since-adjust") base.status.timeSinceAdjust = v;
            if (opt == "--warm-up") base.status.warmUpSeconds = v;
        } else if (opt == "--window-length" || opt == "--processing" || opt == "--dpi-modes") {
            ok = ToNumber(value, 255, n);
            const auto v = static_cast<std::uint8_t>(n);
            if (opt == "--window-length") base.windowLength = v;
            if (opt == "--processing") base.processingFlags = v;
            if (opt == "--dpi-modes") base.dpiModes = v;
        } else if (opt == "--dpi-table" || opt == "--black-level-values") {
            std::vector<unsigned long long> list;
            // Eight resolutions match the eight mode bits that --dpi-modes can set. The limit of
            // 65535 per number means that the copy into 16-bit values below loses nothing.
            ok = ToList(value, 65535, list) && list.size() <= (opt == "--dpi-table" ? 8u : 4096u);
            std::vector<std::uint16_t> v(list.begin(), list.end());
            if (opt == "--dpi-table") {
                base.dpiModeResolutions = v;
            } else {
                // Giving the values also makes the scanner announce that it has them, so no second
                // switch is needed.
                base.blackLevelValues = true;
                base.blackLevels = v;
            }
        } else if (opt == "--model-codes") {
            std::vector<unsigned long long> list;
            ok = ToList(value, 255, list) && list.size() <= 255;
            base.modelCodes.assign(list.begin(), list.end());
        } else if (opt == "--paper-transport" || opt == "--position-setting") {
            const bool none = std::string(value) == "none";
            // With none the number is not parsed and n stays 0.
            ok = none || ToNumber(value, 0x7FFFFFFF, n);
            // -1 marks a missing paper transport. Real values end at 0x7FFFFFFF and therefore
            // cannot collide with it.
            if (opt == "--paper-transport") base.paperTransport = none ? -1 : static_cast<std::int32_t>(n);
            if (opt == "--position-setting") {
                // Here the absence is a separate flag, because each unsigned value of the setting
                // itself could be a real position.
                base.positionSettingBuffer = !none;
                base.positionSetting = static_cast<std::uint32_t>(n);
            }
        } else if (opt == "--firmware-build") {
            base.firmwareBuild = value;
        } else if (opt == "--firmware-build-c0") {
            base.firmwareBuildC0 = value;
        } else if (opt == "--firmware-revision") {
            base.firmwareRevision = value;
        } else if (opt == "--page-length") {
            const std::string v = value;
            const std::size_t colon = v.find(':');
            unsigned long long page = 0, length = 0;
            // The length must be at least 4, because byte 3 of a page carries the length minus 4
            // and would otherwise wrap. Pages are keyed by number, so a second length for the same
            // page replaces the first.
            ok = colon != std::string::npos && ToNumber(v.substr(0, colon).c_str(), 255, page) && page >= 0xC0 &&
                 page <= 0xC7 && ToNumber(v.substr(colon + 1).c_str(), 255, length) && length >= 4;
            base.inquiryPageLengths[static_cast<std::uint8_t>(page)] = static_cast<std::size_t>(length);
        } else if (opt == "--inquiry") {
            const std::string v = value;
            // If the first colon is missing, the second is set to npos too, so the test of c2
            // alone covers both before any substr is taken.
            const std::size_t c1 = v.find(':'), c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            unsigned long long page = 0, offset = 0;
            std::vector<unsigned long long> list;
            // For example 0xC1:93:4,0 puts 4 and 0 at bytes 93 and 94 of page 0xC1. The sum check
            // keeps the last byte within the 255 bytes that a page may have.
            ok = c2 != std::string::npos && ToNumber(v.substr(0, c1).c_str(), 255, page) && page >= 0xC0 &&
                 page <= 0xC8 && ToNumber(v.substr(c1 + 1, c2 - c1 - 1).c_str(), 254, offset) &&
                 ToList(v.substr(c2 + 1), 255, list) && offset + list.size() <= 255;
            // Bytes of page 0xC8 (the panel's keys and display) make the scanner offer it.
            if (page == 0xC8) base.page200 = true;
            // Entries are appended in command-line order, so several options can each change a
            // part of the same page.
            base.inquiryBytes.push_back({static_cast<std::uint8_t>(page), static_cast<std::size_t>(offset),
                                         std::vector<std::uint8_t>(list.begin(), list.end())});
        } else if (opt == "--states") {
            ok = ParseStates(value, base.status.startStates);
        } else if (opt == "--warm-reboot-states") {
            ok = ParseStates(value, base.status.warmRebootStates);
        } else if (opt == "--cold-reboot-states") {
            ok = ParseStates(value, base.status.coldRebootStates);
        } else if (opt == "--internal-calibration-states") {
            ok = ParseStates(value, base.status.internalCalibrationStates);
        } else if (opt == "--diagnostic-bits") {
            const std::string v = value;
            const std::size_t colon = v.find(':');
            unsigned long long b7 = 0, b8 = 0;
            ok = colon != std::string::npos && ToNumber(v.substr(0, colon).c_str(), 255, b7) &&
                 ToNumber(v.substr(colon + 1).c_str(), 255, b8);
            base.status.diagnosticBits7 = static_cast<std::uint8_t>(b7);
            base.status.diagnosticBits8 = static_cast<std::uint8_t>(b8);
        } else if (opt == "--usage") {
            // Each option sets a single field; repeating it with other names builds up the whole
            // record.
            ok = ParseUsage(value, base.usage);
        } else if (opt == "--sleep-word") {
            ok = ToNumber(value, 0xFFFF, n);
            // The word is stored high byte first, so 0x0102 becomes the bytes 1 and 2.
            base.parameterBlockSetting = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        } else if (opt == "--clock-minutes") {
            ok = ToNumber(value, 0xFFFFFFFF, n);
            base.clockMinutes = static_cast<std::uint32_t>(n);
        } else if (opt == "--date-time") {
            std::vector<unsigned long long> list;
            ok = ToList(value, 0xFFFF, list) && list.size() == 7;
            // The copy is guarded by ok because a list of the wrong length could end before its
            // seventh number.
            for (std::size_t k = 0; ok && k < 7; ++k) base.dateTime[k] = static_cast<std::uint16_t>(list[k]);
        } else if (opt == "--weekly-timer-block") {
            std::vector<unsigned long long> list;
            // An empty list cannot get this far, so the size limit of 59 is the test that matters.
            // The numbers are not checked as timers, which lets a test hand out invalid ones.
            ok = ToList(value, 255, list) && !list.empty() && list.size() <= 59;
            base.weeklyTimerBlock.assign(list.begin(), list.end());
        } else if (opt == "--weekly-timer-read-back-differs") {
            ok = ToNumber(value, 1000000, n);
            faults.weeklyTimerReadBackDiffers = static_cast<std::uint32_t>(n);
        } else if (opt == "--weekly-timer-read-sense") {
            const std::string v = value;
            const std::size_t colon = v.find(':');
            unsigned long long asc = 0, ascq = 0;
            // At least one of the two codes must differ from 0, so the packed word cannot be zero
            // when the option was given.
            ok = colon != std::string::npos && ToNumber(v.substr(0, colon).c_str(), 255, asc) &&
                 ToNumber(v.substr(colon + 1).c_str(), 255, ascq) && (asc | ascq) != 0;
            faults.weeklyTimerReadSense = static_cast<std::uint16_t>(asc << 8 | ascq);
        } else if (opt == "--service-id") {
            ok = std::strlen(value) <= 32;
            // This is the same field that --usage txtBornOnDate=... sets, so the later of the two
            // options wins.
            base.usage.bornOnDate = value;
        } else if (opt == "--record-length") {
            ok = ToNumber(value, 255, n);
            base.usage.recordLength = static_cast<std::uint8_t>(n);
        } else if (opt == "--maintenance-word") {
            ok = ToNumber(value, 0xFFFFFFFF, n);
            base.maintenanceWord = static_cast<std::uint32_t>(n);
        } else if (opt == "--error-message") {
            const std::string v = value;
            const std::size_t colon = v.find(':');
            unsigned long long code = 0;
            // The split is at the first colon, so the message may contain colons itself and may
            // also be empty. Errors are appended in the order given.
            ok = colon != std::string::npos && ToNumber(v.substr(0, colon).c_str(), 0xFFFF, code);
            if (ok)
                base.status.diagnosticErrors.push_back({static_cast<std::uint16_t>(code), v.substr(colon + 1)});
        } else if (qlnemu::IsCameraOpticsOption(opt)) {
            // One camera's colour shift, blur or noise (camera_optics_options.h).
            std::string why;
            // The helper both checks the value and writes it into base. Its reason is printed
            // first, and the general message at the end of the loop follows.
            ok = qlnemu::ApplyCameraOpticsOption(opt, value, base, why);
            if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", opt.c_str(), kUsage);
            return 2;
        }
        // A bad value is the last thing looked at: the program leaves with status 2, before a port
        // is opened or a scanner made. Status 1 is kept for failures while starting.
        if (!ok) {
            std::fprintf(stderr, "bad or missing value for %s\n", opt.c_str());
            return 2;
        }
        // Skipping the value here keeps it from being read as an option in the next round.
        if (takes) ++i;
    }
    // The last scanner gets firstPort + count - 1: from 65534 two scanners fit and three do not.
    // With port 0 there is nothing to check, because each scanner then gets a port of its own from
    // the system.
    if (firstPort && firstPort + count - 1 > 65535) {
        std::fprintf(stderr, "ports beyond 65535\n");
        return 2;
    }

    if (!opticsPreset.empty()) {
        if (base.pipelineScanner)
            base.optics.preset = opticsPreset;  // the pipeline model keeps its own scanner fields
        else
            qlnemu::ApplyOpticsPreset(opticsPreset, base);
    } else if (opticsTruth) {
        std::fprintf(stderr, "--optics-truth needs --optics\n");
        return 2;
    }
    // The truth needs a model but no running scanner: an emulator with the one configured scanner
    // is built, asked and dropped without Start being called. The faults and the number of
    // scanners play no part in it.
    if (opticsTruth) {
        qlnemu::EmulatorSettings one;
        one.scanners = {base};
        qlnemu::CScannerEmulator probe(one);
        const auto model = probe.OpticalModel(0);
        // A preset whose name is valid can still yield no model together with the other options,
        // so this needs its own check.
        if (!model) {
            std::fprintf(stderr, "the optical preset is refused\n");
            return 2;
        }
        std::fputs(model->Describe(probe.OpticalState(0), model->Config().opticalDpi).c_str(), stdout);
        return 0;
    }

    // The list must hold exactly the scanners made below, as its order gives the index used for
    // faults, ports and control commands.
    settings.scanners.clear();
    for (unsigned long long k = 0; k < count; ++k) {
        qlnemu::ScannerSettings s = base;
        // The names count from 1 although the index counts from 0: scanner 0 of two becomes
        // NAME-1. A single scanner keeps its names unchanged, and empty names stay empty.
        const std::string n = std::to_string(k + 1);
        if (count > 1 && !s.hostName.empty()) s.hostName += "-" + n;
        if (count > 1 && !s.displayName.empty()) s.displayName += " " + n;
        // The number replaces the end of the serial so that the result stays within 12 characters:
        // ABCDEFGHIJKL becomes ABCDEFGHIJK3 for scanner 3 and ABCDEFGHIJ12 for scanner 12. A short
        // serial is simply extended.
        if (count > 1 && !s.serial.empty()) s.serial = s.serial.substr(0, 12 - std::min<std::size_t>(12, n.size())) + n;
        // This comes after the numbering so that a listed serial is used exactly as given, which
        // allows two scanners to share one. Scanners beyond the list keep their numbered serial.
        if (k < serials.size()) s.serial = serials[k];
        // The cast is sound because the whole port range was checked above.
        s.port = firstPort ? static_cast<std::uint16_t>(firstPort + k) : 0;
        settings.scanners.push_back(s);
    }

    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so the call has to come before the emulator is built and
    // started. A stop signal that arrives during startup is not lost: it stays pending until
    // sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qlnemu::CScannerEmulator emulator(settings);
    // Faults are in place before Start, so that the very first connection already meets them.
    for (std::size_t k = 0; k < emulator.ScannerCount(); ++k) emulator.SetFaults(k, faults);
    const int rc = emulator.Start();
    // Start returns 0 or an error number that strerror can name.
    if (rc != 0) {
        std::fprintf(stderr, "cannot start: %s\n", std::strerror(rc));
        return 1;
    }
    // Ports are asked back from the emulator rather than taken from the settings, where 0 merely
    // requests a free one. Programs that start the emulator read the real numbers from these
    // lines.
    for (std::size_t k = 0; k < emulator.ScannerCount(); ++k)
        std::printf("command port %zu %u %s\n", k, emulator.CommandPort(k), emulator.HostName(k).c_str());
    if (settings.discovery) std::printf("discovery port %u\n", emulator.DiscoveryPort());
    // The operator's hand, for the first scanner: a sheet put in or taken
    // out, the truth read, the emulator switched off as by SIGTERM.
    std::unique_ptr<qlnemu::CControlChannel> control;
    // The channel opens after Start, so its commands meet running scanners. The handlers hold a
    // reference to emulator, which therefore has to outlive the channel. Handlers that return text
    // use the empty string for success, except truth, whose text is the answer.
    if (!controlSocket.empty()) {
        qlnemu::CControlChannel::Handlers handlers;
        handlers.loadSheet = [&emulator](qlnemu::optics::SheetKind kind) -> std::string {
            if (!emulator.OpticalModel(0)) return "the scanner has no optical model";
            emulator.SetSheet(0, kind);
            // The new sheet is chosen before the inserted flag is set, so that a scanner that sees
            // paper already has the right one. The kind None clears the flag, which takes the
            // sheet out.
            emulator.SetSheetInserted(0, kind != qlnemu::optics::SheetKind::None);
            return {};
        };
        handlers.truth = [&emulator]() -> std::string {
            const auto model = emulator.OpticalModel(0);
            // Without an optical model the answer is empty.
            if (!model) return {};
            return model->Describe(emulator.OpticalState(0), model->Config().opticalDpi);
        };
        // The signal goes to the whole process, where it is blocked in each thread, so it waits
        // for sigwait in main. A quit thus takes the same orderly way out as a SIGTERM from
        // outside.
        handlers.quit = [] { ::kill(::getpid(), SIGTERM); };
        handlers.pressOneTouchKey = [&emulator](std::size_t scanner, int bit) -> std::string {
            // Scanner numbers on the control channel count from 0, unlike the numbers in the
            // names, and must be checked here before they are used as an index.
            if (scanner >= emulator.ScannerCount()) return "no such scanner";
            emulator.PressOneTouchKey(scanner, bit);
            return {};
        };
        handlers.setErrorList = [&emulator](std::size_t scanner, bool unavailable) -> std::string {
            if (scanner >= emulator.ScannerCount()) return "no such scanner";
            emulator.SetErrorListUnavailable(scanner, unavailable);
            return {};
        };
        handlers.clockMinutes = [&emulator](std::size_t scanner, long minutes, std::uint32_t& now) -> std::string {
            if (scanner >= emulator.ScannerCount()) return "no such scanner";
            // A negative number of minutes means that the clock is just to be read. The value is
            // read back after setting, so the caller learns what the clock really shows.
            if (minutes >= 0) emulator.SetClockMinutes(scanner, static_cast<std::uint32_t>(minutes));
            now = emulator.ClockMinutesNow(scanner);
            return {};
        };
        handlers.sentTimerBlock = [&emulator](std::size_t scanner, std::vector<std::uint8_t>& block) -> std::string {
            if (scanner >= emulator.ScannerCount()) return "no such scanner";
            // Fetches the data that the scanner was last sent under code 0x81 with number 2, the
            // weekly timer block.
            block = emulator.SentData(scanner, 0x81, 2);
            return {};
        };
        control = std::make_unique<qlnemu::CControlChannel>(std::move(handlers));
        const int controlRc = control->Open(controlSocket);
        // The scanners are already running at this point, so they are stopped before leaving with
        // status 1.
        if (controlRc != 0) {
            std::fprintf(stderr, "cannot open the control socket %s: %s\n", controlSocket.c_str(),
                         std::strerror(controlRc));
            emulator.Stop();
            return 1;
        }
        std::printf("control socket %s\n", controlSocket.c_str());
    }
    std::printf("ready\n");
    // Into a pipe stdout is fully buffered, and main is about to wait without printing again.
    // Without the flush a program waiting for the ready line would not see it, nor the ports
    // before it.
    std::fflush(stdout);

    int sig = 0;
    // sigwait returns 0 once it has taken one of the two signals; any other result is an error,
    // and the wait is repeated.
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    // The channel goes first because its handlers call into the emulator, which must still be
    // working while a command is being answered.
    if (control) control->Stop();
    emulator.Stop();
    return 0;
}
