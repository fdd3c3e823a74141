// Fuzz target: the command areas and data a client sends to one emulated
// test-station scanner. The input is a sequence of commands: 16 bytes of
// command area, two bytes of data length (big-endian), then that many data
// bytes for a command that takes data. Every answer must stay within its
// buffers whatever the lengths, lists and texts say. The same commands then
// go to a station with an optical preset (chosen by the input's length):
// buffers 1, 3, 15, 24-28, 34, 56, 146, 151, 224, 231 and 235, windows with
// byte 80, OBJECT POSITION and SEND (the camera motors, and the lens
// correction and table of data type 131, too) steer its model.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/optics_preset.h"

namespace {

void RunCommands(qlnemu::CEmulatedScanner& scanner, const uint8_t* data, size_t size) {
    qlnemu::Requester who;
    who.connection = 1;
    size_t at = 0;
    while (at + 18 <= size) {
        std::array<uint8_t, 16> area{};
        for (size_t i = 0; i < 16; ++i) area[i] = data[at + i];
        // Transfers up to 256 KiB: longer ones only take longer to fill.
        area[6] &= 0x03;
        const size_t n = static_cast<size_t>(data[at + 16] << 8 | data[at + 17]);
        at += 18;
        const size_t take = n < size - at ? n : size - at;
        const std::span<const uint8_t> out(data + at, take);
        at += take;
        const qlnemu::Plan p = scanner.Begin(who, area);
        if (p.imageBytes > 0) {
            std::vector<uint8_t> image(p.imageBytes > 4096 ? 4096 : p.imageBytes);
            qlnemu::CEmulatedScanner::RenderImage(p, 0, image);
        }
        if (p.expectData) {
            // Data beyond what the command announced is not sent.
            const std::span<const uint8_t> sent = out.first(take < p.receive ? take : p.receive);
            qlnemu::CommandLogEntry log;
            scanner.Finish(who, area, sent, log);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // The presets of four cameras (the full-size one only renders slower).
        static const char* const kPresets[] = {"cis-current", "cis-level", "cis-dark", "cis-bin", "ccd", "ccd-motors", "cis-modes"};
        qlnemu::ScannerSettings optical;
        optical.serial = "FUZZ00000002";
        optical.storeLimitBytes = 1u << 20;
        optical.optics.deadSubCis = {{1, 5}};
        optical.optics.dust = (size & 2) != 0;
        optical.optics.sheetDefects = (size & 4) != 0;
        optical.optics.sheet = static_cast<qlnemu::optics::SheetKind>(size % 7);
        // Joins with a truth: buffers 1 and 34 and the motors (SEND 248) move them.
        if ((size & 16) != 0) {
            optical.optics.stitchErrors = {3, -2, 1};
            optical.optics.verticalOffsets = {0.5, -1.2, 2.0};
            optical.optics.stuckMotors = {2};
        }
        // cis-level may keep a first-line offset: buffer 15 then moves its page.
        optical.optics.firstLine = size % 5 == 1 && (size & 8) != 0;
        optical.optics.firstLineErrorUnits = static_cast<int>(size % 241) - 120;
        // The front sheet of the first pixel check.
        if ((size & 96) == 96) optical.optics.sheet = qlnemu::optics::SheetKind::FrontSheet;
        qlnemu::ApplyOpticsPreset(kPresets[size % 7], optical);
        qlnemu::CEmulatedScanner scanner(0, optical, 1000);
        qlnemu::Faults faults;
        faults.cisNoiseBlockEvery = 2;
        faults.itemAnswer = static_cast<int>(size % 24);
        scanner.SetFaults(faults);
        RunCommands(scanner, data, size);
        (void)scanner.OpticalState();
    }
    qlnemu::ScannerSettings settings;
    settings.serial = "FUZZ00000001";
    settings.blackLevelStatus = true;
    settings.blackLevelValues = true;
    settings.storeLimitBytes = 1u << 20;
    settings.inquiryBytes = {{0xC1, 175, {1}}};
    settings.status.startStates = {{10, 2, 0}, {7, 1, 0}};
    settings.status.warmRebootStates = {{3, 1, 0}};
    settings.status.coldRebootStates = {{1, 0, 100}};
    settings.inquiryPageLengths[0xC1] = static_cast<std::size_t>(size % 256);
    // The scanner checks' timed paper moves with a stall, and a loopback that never ends.
    settings.serviceChecks.timedPaperMoves = (size & 1) != 0;
    settings.serviceChecks.stallFromUnits = static_cast<std::int32_t>(size % 3000);
    settings.serviceChecks.stallToUnits = static_cast<std::int32_t>(size % 7000);
    settings.serviceChecks.stallSpeedPercent = static_cast<int>(size % 101);
    settings.serviceChecks.stopShortUnits = static_cast<std::int32_t>(size % 300);
    settings.serviceChecks.loopbackNeverEnds = (size & 8) != 0;
    qlnemu::CEmulatedScanner scanner(0, settings, 1000);
    RunCommands(scanner, data, size);
    (void)scanner.GetStationState();
    (void)scanner.FirmwareTrace();
    return 0;
}
