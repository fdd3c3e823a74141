// The camera joins of a test station with an optical preset, as its
// firmware makes them: the stitch values (buffer 1, one record per DPI
// mode) move where page mode joins two cameras, the CIS alignment (buffer
// 34, one record per DPI mode too) delays each camera's part of the page by
// whole lines, READ data type
// 255 qualifier 1 gives the stitch value ranges, and on the presets of the
// second family group the camera motors move the cameras.
#include "emulated_scanner.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "big_endian.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint8_t kStitchBuffer = 1;
constexpr std::size_t kStitchRecord = 20;
constexpr std::size_t kStitchJoins = 7;
constexpr std::uint8_t kAlignmentBuffer = 34;
constexpr std::uint8_t kResolutionBuffer = 224;
constexpr std::size_t kRangePairs = 3;

// Families whose scanners carry camera motors (the wrapper's second family group).
// -1 for a motor of the stitch-and-alignment sheet's station that turns the wrong way.
double MotorSense(const ScannerSettings& s, int camera) {
    const auto& r = s.kplates.osaReversedMotors;
    return std::find(r.begin(), r.end(), camera) != r.end() ? -1.0 : 1.0;
}

bool MotorFamily(std::uint8_t f) {
    return (f >= 28 && f <= 30) || (f >= 40 && f <= 42) || (f >= 49 && f <= 52) || f == 39 || f == 5;
}

}  // namespace

int StitchStartShare(int value) { return value / 2; }

int StitchEndShare(int value) { return value > 0 ? (value + 1) / 2 : (value - 1) / 2; }

int CEmulatedScanner::SelectedModeDpi() const {
    if (const auto it = m_buffers.find(kResolutionBuffer); it != m_buffers.end() && it->second.size() >= 2)
        return static_cast<int>(Be16(it->second.data()));
    return OpticsDpi();
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::StitchBufferWrite(std::uint8_t id, std::size_t offset,
                                                                             std::span<const std::uint8_t> data) {
    if ((id != kStitchBuffer && id != kAlignmentBuffer) || !m_optics) return std::nullopt;
    auto kept = StationSettingsWrite(id, offset, data);
    if (!kept || kept->status != 0) return kept;
    const int mode = SelectedModeDpi();
    if (id == kStitchBuffer) {
        // A write of part of the record changes those bytes of the selected
        // mode's record only.
        std::vector<std::uint8_t>& record = m_stitchByMode.try_emplace(mode, kStitchRecord, 0).first->second;
        if (record.size() < offset + data.size()) record.resize(offset + data.size(), 0);
        std::copy(data.begin(), data.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
    } else {
        m_alignmentByMode[mode] = m_buffers[id];
    }
    kept->note += " (" + std::to_string(mode) + " dpi)";
    return kept;
}

bool CEmulatedScanner::StitchBufferRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                        std::vector<std::uint8_t>& out) const {
    if ((id != kStitchBuffer && id != kAlignmentBuffer) || !m_optics) return false;
    std::vector<std::uint8_t> record(kStitchRecord, 0);
    if (id == kAlignmentBuffer) {
        // A mode not written yet reads what the station keeps for all.
        const auto it = m_alignmentByMode.find(SelectedModeDpi());
        if (it == m_alignmentByMode.end()) return false;
        record = it->second;
    } else if (const auto it = m_stitchByMode.find(SelectedModeDpi()); it != m_stitchByMode.end()) {
        record = it->second;
    }
    out.assign(length, 0);
    if (offset < record.size())
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(length, record.size() - offset), out.begin());
    return true;
}

void CEmulatedScanner::StitchRanges(std::vector<std::uint8_t>& out) const {
    out.assign(8 * kRangePairs, 0);
    for (std::size_t k = 0; k < kRangePairs; ++k) {
        const auto& [first, last] = m_settings.optics.stitchRanges[k];
        PutBe32(out.data() + 8 * k, static_cast<std::uint32_t>(first));
        PutBe32(out.data() + 8 * k + 4, static_cast<std::uint32_t>(last));
    }
}

void CEmulatedScanner::ApplyJoins(optics::LineRequest& r) const {
    const optics::COpticalModel& m = *m_optics;
    const int C = m.Config().cameras;
    r.cameraShiftInch.assign(static_cast<std::size_t>(C), 0.0);
    const std::uint64_t now = plat::TickCount64();
    for (int c = 0; c < C; ++c) r.cameraShiftInch[static_cast<std::size_t>(c)] = -MotorTravelInch(c, now);
    if (r.cameraMode || r.dpiX <= 0 || r.dpiY <= 0) return;
    // Page mode: every join gains its stitch error (the right camera sees
    // that much of the left one's sheet again at its start), less the stitch
    // value of the selected mode (pixels of that mode), as columns of the
    // window. The firmware splits a join's stitch value between its cameras
    // as the scanner data model does: the left camera gives up the larger
    // half at its end, the right camera the smaller half at its start (5
    // takes 3 pixels from the left camera and 2 from the right one; -5 adds
    // 3 and 2). Either way the join gains the same columns; the split decides
    // which camera shows the sheet at the join.
    if (r.startStop.empty())
        for (int c = 0; c < C; ++c) r.startStop.push_back(m.PageStartStop(c, r.dpiX));
    const int mode = std::max(SelectedModeDpi(), 1);
    std::vector<std::uint8_t> values(kStitchRecord, 0);
    if (const auto it = m_stitchByMode.find(mode); it != m_stitchByMode.end()) values = it->second;
    const double toWindow = static_cast<double>(r.dpiX) / mode;
    for (int j = 0; j + 1 < C && static_cast<std::size_t>(j) < kStitchJoins; ++j) {
        const int value = static_cast<std::int8_t>(values[static_cast<std::size_t>(j)]);
        const int leftShare = StitchEndShare(value), rightShare = StitchStartShare(value);
        r.startStop[static_cast<std::size_t>(j)].second -= static_cast<int>(std::lround(leftShare * toWindow));
        r.startStop[static_cast<std::size_t>(j + 1)].first -=
            static_cast<int>(std::lround(m.StitchError(j) * r.dpiX - rightShare * toWindow));
    }
    // The alignment delays camera k's part of the page by byte k's lines
    // (the selected mode's record).
    const std::vector<std::uint8_t>* alignment = nullptr;
    if (const auto it = m_alignmentByMode.find(mode); it != m_alignmentByMode.end())
        alignment = &it->second;
    else if (const auto kept = m_buffers.find(kAlignmentBuffer); kept != m_buffers.end())
        alignment = &kept->second;
    if (alignment)
        for (int c = 0; c < C && static_cast<std::size_t>(c) < alignment->size(); ++c)
            r.cameraShiftInch[static_cast<std::size_t>(c)] -=
                static_cast<std::int8_t>((*alignment)[static_cast<std::size_t>(c)]) / static_cast<double>(r.dpiY);
}

double CEmulatedScanner::JoinDpi() const {
    return m_settings.optics.joinDpi > 0 ? m_settings.optics.joinDpi : m_optics->Config().opticalDpi;
}

std::vector<double> CEmulatedScanner::JoinVerticalOffsets() const {
    std::vector<double> out;
    if (!m_optics) return out;
    const double dpi = JoinDpi();
    for (int j = 0; j + 1 < m_optics->Config().cameras; ++j)
        out.push_back((m_optics->YOffset(j + 1) - m_optics->YOffset(j)) * dpi);
    return out;
}

bool CEmulatedScanner::SetJoinVerticalOffsets(const std::vector<double>& pixels) {
    std::vector<double> yOffsetInch;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!m_optics) return false;
        const int C = m_optics->Config().cameras;
        if (pixels.size() + 1 > static_cast<std::size_t>(std::max(C, 1))) return false;
        // Camera A stays where it is; each camera to the right of a join lies
        // that join's offset further on than its left neighbour.
        const double dpi = JoinDpi();
        yOffsetInch.push_back(m_optics->YOffset(0));
        for (int j = 0; j + 1 < C; ++j)
            yOffsetInch.push_back(yOffsetInch.back() +
                                  (static_cast<std::size_t>(j) < pixels.size() ? pixels[static_cast<std::size_t>(j)] : 0.0) / dpi);
    }
    return SetCameraVerticalOffsets(yOffsetInch);
}

void CEmulatedScanner::RecordStitchPass() {
    if (!m_optics || !optics::IsStitchingSheet(m_optics->Sheet()->Kind())) return;
    constexpr std::size_t kKeptPasses = 1000;
    auto& passes = m_station.stitchPasses;
    if (passes.size() >= kKeptPasses) passes.erase(passes.begin());
    passes.push_back({m_scanNumber, JoinVerticalOffsets()});
}

// The camera motors of a K-plate station with the stitch-and-alignment
// sheet move its cameras on that sheet, whatever the family.
bool CEmulatedScanner::MotorsMove() const {
    return (m_optics && MotorFamily(m_familyCode)) || (m_kplates && m_kplates->Config().osaSheet);
}

double CEmulatedScanner::MotorTravelInch(int camera, std::uint64_t now) const {
    if (camera < 0 || camera >= static_cast<int>(m_motorTravelInch.size())) return 0;
    const auto c = static_cast<std::size_t>(camera);
    double travel = m_motorTravelInch[c];
    const int running = m_station.cameraMotors[c].running;
    if (running != 0 && MotorsMove() && !MotorStuck(camera) && now > m_motorSinceMs[c])
        travel += running * MotorSense(m_settings, camera) * m_settings.optics.motorInchPerSecond *
                  static_cast<double>(now - m_motorSinceMs[c]) / 1000.0;
    return travel;
}

bool CEmulatedScanner::MotorStuck(int camera) const {
    const auto& stuck = m_settings.optics.stuckMotors;
    return std::find(stuck.begin(), stuck.end(), camera) != stuck.end();
}

void CEmulatedScanner::MotorCommand(std::uint8_t camera, std::uint16_t qualifier, std::int32_t distance) {
    if (camera >= m_motorTravelInch.size()) return;
    const std::uint64_t now = plat::TickCount64();
    // The run so far is kept; a new run or a stop starts from here.
    m_motorTravelInch[camera] = MotorTravelInch(camera, now);
    m_motorSinceMs[camera] = now;
    if (qualifier == 0 && MotorsMove() && !MotorStuck(camera))
        m_motorTravelInch[camera] +=
            MotorSense(m_settings, camera) * m_settings.optics.motorStepInch * static_cast<double>(distance) / 1000.0;
}

double CEmulatedScanner::JoinStitchErrorPixels(int join) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_optics || join < 0 || join + 1 >= m_optics->Config().cameras || static_cast<std::size_t>(join) >= kStitchJoins)
        return 0.0;
    const int mode = std::max(SelectedModeDpi(), 1);
    int value = 0;
    if (const auto it = m_stitchByMode.find(mode); it != m_stitchByMode.end() && it->second.size() > static_cast<std::size_t>(join))
        value = static_cast<std::int8_t>(it->second[static_cast<std::size_t>(join)]);
    // The join gains its error less the value the firmware splits between
    // its cameras (ApplyJoins), in pixels of the selected mode.
    return m_optics->StitchError(join) * mode - value;
}

double CEmulatedScanner::CameraTravelInch(int camera) {
    std::lock_guard<std::mutex> lk(m_lock);
    return MotorTravelInch(camera, plat::TickCount64());
}

}  // namespace qlnemu
