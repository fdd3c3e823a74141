// What the worker's scanner checks see of a test station: paper moves that
// take time at the transport speed (with a stall), the temperature byte, the
// Ethernet loopback exchange and the self test's light test.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "big_endian.h"
#include "emulated_scanner.h"
#include "emulator/a2_light_path.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {

using be::Be32;
using be::PutBe32;

// Reported as the paper status while a timed move runs, and held in m_paper until the move is
// completed.
constexpr std::uint8_t kMoving = 0x21;
// The first four bytes of this buffer are the transport speed, big-endian, in units per second.
constexpr std::uint8_t kPositionBuffer = 11;
constexpr std::uint8_t kTemperatureType = 0x87;
constexpr std::uint16_t kTemperatureQualifier = 4;
constexpr std::uint8_t kSelfTestType = 0x83;
constexpr std::uint16_t kSelfTestQualifier = 0x10;
constexpr std::uint8_t kStationTemperature = 35;
constexpr std::size_t kLoopbackAnswer = 20;
// Bits of one frame on the line.
constexpr double kFrameBits = 12000.0;
constexpr std::uint32_t kRunning = 2;
constexpr std::uint32_t kDone = 1;

// Distance travelled after `ms` on a move of `total` units from `from`
// (direction `dir`) at `speed` units per second, slowed over the sheet
// positions [slowFrom, slowTo) to `percent` of it.
double Travelled(std::int32_t from, int dir, double total, double speed, std::int32_t slowFrom, std::int32_t slowTo,
                 int percent, double ms) {
    // Without a speed the move counts as finished at once, which also keeps the leg times below
    // free of a division by zero.
    if (speed <= 0) return total;
    // The floor of 1 percent keeps the slow speed above zero, so a stall delays the sheet but
    // still lets it arrive.
    const double slow = speed * std::clamp(percent, 1, 100) / 100.0;
    // The stretch in the move's own distance.
    double a = 0, b = 0;
    if (slowTo > slowFrom) {
        // Positions become distances from the start, so one calculation serves both directions.
        // With the stretch at 2000 to 3000, a move from 1000 to 5000 meets it at 1000 to 2000 of
        // its way, the move back at 2000 to 3000. A stretch outside the move clamps to a leg of
        // length zero.
        const double p = dir > 0 ? slowFrom - from : from - slowTo;
        const double q = dir > 0 ? slowTo - from : from - slowFrom;
        a = std::clamp(p, 0.0, total);
        b = std::clamp(q, 0.0, total);
    }
    double t = ms / 1000.0;
    double d = 0;
    // Before the stretch, in it, after it.
    const double legs[3][2] = {{a, speed}, {b - a, slow}, {total - b, speed}};
    // Uses up the time leg by leg. With total 4000, speed 1000, 50 percent and a stretch from 1000
    // to 2000, 2000 ms spend 1 s on the first leg and 1 s at 500 units per second on the second:
    // 1500 units.
    for (const auto& leg : legs) {
        const double need = leg[0] / leg[1];
        if (t <= need) return d + t * leg[1];
        d += leg[0];
        t -= need;
    }
    return total;
}

}  // namespace

// Returns false before touching any state when timed moves are off or the function is above 2.
// Otherwise it only records start, end, speed and clock time; the position is worked out later
// from the clock, and TimedMoveStatus completes the move.
bool CEmulatedScanner::StartTimedMove(std::uint8_t function, std::int32_t position, Outcome& o) {
    const ScannerSettings::ServiceChecks& sc = m_settings.serviceChecks;
    if (!sc.timedPaperMoves || function > 2) return false;
    if (m_move) {
        // A move given while one runs starts where the sheet is now.
        m_position = TimedMovePosition().value_or(m_position);
        // Dropped only after its position was read, since TimedMovePosition needs the move. The
        // end status of the replaced move is never applied.
        m_move.reset();
    }
    TimedMove move;
    move.from = m_position;
    move.startMs = plat::TickCount64();
    std::uint32_t speed = 0;
    if (const auto it = m_buffers.find(kPositionBuffer); it != m_buffers.end() && it->second.size() >= 4)
        speed = Be32(it->second.data());
    // A missing or short buffer leaves the speed at 0 and so takes the default, as does a value
    // above the signed 32-bit range.
    move.speed = speed == 0 || speed > 0x7FFFFFFF ? sc.defaultSpeedUnits : speed;
    std::int32_t end = position;
    // An unload ignores the given position and runs the whole sheet length, ending in the run-out
    // status.
    if (function == 0) {
        EndScan();
        end = sc.sheetLengthUnits;
        move.endStatus = sc.runOutStatus;
        o.note = "unload, moving";
    } else if (function == 1) {
        EndScan();
        ++m_documentLoads;
        o.note = "load, moving";
    } else {
        o.note = "position, moving";
    }
    // A stall that stops the sheet short: forward moves end early.
    if (end > move.from && sc.stopShortUnits > 0) end -= std::min(sc.stopShortUnits, end - move.from);
    // A stall of 300 units turns a move from 0 to 1000 into one that ends at 700. A stall longer
    // than the move leaves end equal to start, and the next status query completes it.
    move.to = end;
    m_move = move;
    m_paper = kMoving;
    return true;
}

std::optional<std::int32_t> CEmulatedScanner::TimedMovePosition() const {
    if (!m_move) return std::nullopt;
    const ScannerSettings::ServiceChecks& sc = m_settings.serviceChecks;
    const TimedMove& m = *m_move;
    const int dir = m.to >= m.from ? 1 : -1;
    // Widened to double before subtracting, so that far apart positions cannot overflow 32 bits.
    const double total = std::abs(static_cast<double>(m.to) - m.from);
    const double ms = static_cast<double>(plat::TickCount64() - m.startMs);
    const double d = Travelled(m.from, dir, total, m.speed, sc.stallFromUnits, sc.stallToUnits,
                               sc.stallSpeedPercent, ms);
    // Rounded to whole units; once the time is up this is exactly the move's end, which
    // TimedMoveStatus compares for equality.
    return static_cast<std::int32_t>(m.from + dir * std::llround(std::min(d, total)));
}

// Completes a move when it is asked after the arrival; until then m_position keeps the old value.
// An empty result means that m_paper holds the status, either because no move runs or because this
// call has just ended one.
std::optional<std::uint8_t> CEmulatedScanner::TimedMoveStatus() {
    if (!m_move) return std::nullopt;
    const std::int32_t now = *TimedMovePosition();
    if (now != m_move->to) return kMoving;
    m_position = m_move->to;
    m_paper = m_move->endStatus;
    m_move.reset();
    return std::nullopt;
}

// A configured reply replaces the computed one whole. Otherwise three limit bytes are followed by
// six per camera, three dark then three light, so two cameras give 15 bytes and the second one
// starts at byte 9.
std::vector<std::uint8_t> CEmulatedScanner::SelfTestReply() const {
    const ScannerSettings::ServiceChecks& sc = m_settings.serviceChecks;
    if (!sc.selfTestReply.empty()) return sc.selfTestReply;
    const int cameras = m_optics ? m_optics->Config().cameras : static_cast<int>(m_settings.cameraCount);
    std::vector<std::uint8_t> reply(3 + 6 * static_cast<std::size_t>(std::max(cameras, 0)), 0);
    std::copy(sc.selfTestLimits.begin(), sc.selfTestLimits.end(), reply.begin());
    // Clamped before narrowing, so a level above 255 saturates instead of wrapping round to a dark
    // one.
    const auto level = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int k = 0; k < cameras; ++k) {
        // Cameras beyond the configured lamp list count as having a full lamp, factor 1.0.
        const double lamp = static_cast<std::size_t>(k) < sc.selfTestLamp.size() ? sc.selfTestLamp[static_cast<std::size_t>(k)] : 1.0;
        std::uint8_t* at = reply.data() + 3 + 6 * k;
        for (int c = 0; c < 3; ++c) {
            double dark = sc.selfTestDark, light = sc.selfTestLight;
            if (m_optics) {
                // The camera's dark level in its middle and its lamp's light
                // at the working drive (full drive before any was set).
                const int dpi = m_optics->Config().opticalDpi;
                dark = m_optics->DarkLevel(k, static_cast<int>(m_optics->Config().cameraInch * dpi / 2), dpi);
                const int drive = m_sensor.drives[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
                light = dark + m_optics->Light(k, c, drive > 0 ? drive : 255) * lamp;
            } else {
                // The factor scales only the light above dark: dark 10, light 200 and lamp 0.5
                // give 105, and a dead lamp reads as the dark level.
                light = dark + (light - dark) * lamp;
            }
            at[c] = level(dark);
            at[3 + c] = level(light);
        }
    }
    return reply;
}

bool CEmulatedScanner::ServiceChecksRead(std::uint8_t type, std::uint16_t qualifier,
                                         std::vector<std::uint8_t>& out) const {
    const ScannerSettings::ServiceChecks& sc = m_settings.serviceChecks;
    // A negative setting means that no temperature is set; a station then answers with its fixed
    // value.
    if (type == kTemperatureType && qualifier == kTemperatureQualifier) {
        // A pipeline model keeps its own value unless one is set.
        if (sc.temperature < 0 && m_pipeline) return false;
        out.assign(1, sc.temperature < 0 ? kStationTemperature : static_cast<std::uint8_t>(sc.temperature));
        return true;
    }
    if (type == kSelfTestType && qualifier == kSelfTestQualifier) {
        out = SelfTestReply();
        return true;
    }
    return false;
}

// Each accepted send restarts the exchange and its clock. Short parameters are refused first,
// leaving the previous exchange as it was.
CEmulatedScanner::Outcome CEmulatedScanner::LoopbackSend(std::span<const std::uint8_t> parameters) {
    Outcome o;
    if (parameters.size() < 8) return Check(0x2600, "loopback parameters missing");
    m_loopback.speed = Be32(parameters.data());
    m_loopback.frames = Be32(parameters.data() + 4);
    m_loopback.startMs = plat::TickCount64();
    o.note = "ethernet loopback";
    return o;
}

std::vector<std::uint8_t> CEmulatedScanner::LoopbackAnswer() const {
    const ScannerSettings::ServiceChecks& sc = m_settings.serviceChecks;
    std::vector<std::uint8_t> answer(kLoopbackAnswer, 0);
    PutBe32(answer.data(), 0x00820010);
    // The capped speed is both reported and used for the duration, so a limited link also takes
    // longer.
    const std::uint32_t speed = sc.loopbackLinkLimited100 ? std::min<std::uint32_t>(m_loopback.speed, 100)
                                                          : m_loopback.speed;
    // The speed counts as megabits per second, that is speed x 1000 bits per millisecond: 10000
    // frames at 100 take 1200 ms. Speed 0 finishes at once.
    const double ms = speed == 0 ? 0 : m_loopback.frames * kFrameBits / (speed * 1000.0);
    const bool running = sc.loopbackNeverEnds || static_cast<double>(plat::TickCount64() - m_loopback.startMs) < ms;
    PutBe32(answer.data() + 4, running ? kRunning : kDone);
    PutBe32(answer.data() + 8, speed);
    // The frame counts stay zero until the exchange is done.
    if (running) return answer;
    const std::uint32_t sent = m_loopback.frames;
    // Without the connector every frame is lost. The minimum keeps the unsigned subtraction for
    // the received count from going below zero.
    const std::uint32_t lost = sc.loopbackConnector ? std::min(sc.loopbackFramesLost, sent) : sent;
    PutBe32(answer.data() + 12, sent);
    PutBe32(answer.data() + 16, sent - lost);
    return answer;
}

// Builds a copy of the model's sheet with dark lines across its width, 0.5 mm wide and 10 mm
// apart, placed so that one of them falls on camera A's first image pixel, moved by the configured
// offset.
std::shared_ptr<const optics::CSheet> CEmulatedScanner::FrontSheet(const optics::COpticalModel& model) const {
    constexpr int kCheckDpi = 600;
    constexpr double kPitchInch = 10.0 / 25.4;
    constexpr double kLineInch = 0.5 / 25.4;
    // Camera A's first image pixel at 600 dpi, as buffer 146 gives it.
    const int mode = model.Config().opticalDpi;
    const int first = model.StartStopAt(0, model.PageStartStop(0, mode), mode, kCheckDpi).first;
    const double x0 = optics::PageColumnSheetX(model, kCheckDpi, first) +
                      m_settings.serviceChecks.frontSheetOffsetMm / 25.4;
    const auto base = model.Sheet();
    const optics::Rgb dark{0.03, 0.03, 0.03};
    std::vector<optics::SheetShape> lines;
    const double width = base->WidthInch();
    // Steps back from x0 by whole pitches to the first grid position on the sheet: an x0 of 23 mm
    // starts at 3 mm, and the lines at 3, 13 and 23 mm keep one on x0. The floor makes this hold
    // for a negative x0 too.
    for (double x = x0 - std::floor(x0 / kPitchInch) * kPitchInch; x < width; x += kPitchInch) {
        optics::SheetShape line;
        line.x0 = x - kLineInch / 2;
        line.x1 = x + kLineInch / 2;
        line.y0 = 0;
        line.y1 = base->LengthInch();
        line.reflectance = dark;
        line.under = base->Paper();
        line.what = "front sheet line";
        lines.push_back(line);
    }
    return optics::CSheet::WithShapes(*base, lines);
}

}  // namespace qlnemu
