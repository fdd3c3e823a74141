// A test station's own basic calibration: SEND data type 0xFD qualifier 36
// takes the six reference bytes (white R, G, B, black R, G, B) and starts it,
// 33 stops it, 38 only keeps the references. While it runs the scanner
// passes through the calibration's state script with paper status 0x25; at
// its end an optical preset's scanner holds the model's ideal analogue gains
// and offsets (buffer 56) and the encoding of its truth as light profiles
// (buffer 58), unless diagnostic errors are pending.
#include "emulated_scanner.h"

#include <algorithm>
#include <string>

#include "big_endian.h"
#include "emulator/light_profiles.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint16_t kStopQualifier = 33;
constexpr std::uint16_t kStartQualifier = 36;
constexpr std::uint16_t kValuesOnlyQualifier = 38;
constexpr std::uint32_t kReferenceType = 0xFD;
constexpr std::size_t kReferenceBytes = 6;
constexpr std::uint8_t kBasicCalibrating = 0x25;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;
// The levels the calibration puts the dark signal and the sheet's white at.
constexpr double kDarkTarget = 15;
constexpr double kWhiteTarget = 225;

}  // namespace

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::InternalCalibrationSend(std::uint16_t qualifier,
                                                                                   std::span<const std::uint8_t> data) {
    if (m_pipeline) return std::nullopt;
    Outcome o;
    switch (qualifier) {
    case kValuesOnlyQualifier:
    case kStartQualifier: {
        if (data.size() != kReferenceBytes) return Check(kInvalidFieldInList, "reference values length");
        m_sent[kReferenceType << 16 | qualifier].assign(data.begin(), data.end());
        if (qualifier == kValuesOnlyQualifier) {
            o.note = "reference values";
            return o;
        }
        InternalCalibrationTick();
        if (m_internalCalibration.running) {
            o.note = "internal calibration already running";
            return o;
        }
        // The values sent last are the ones the profiles are made for.
        m_sent[kReferenceType << 16 | kValuesOnlyQualifier].assign(data.begin(), data.end());
        m_internalCalibration.running = true;
        m_internalCalibration.paperBefore = m_paper;
        RunStates(m_status.internalCalibrationStates);
        m_internalCalibration.scriptRun = m_scriptRuns;
        m_paper = kBasicCalibrating;
        ++m_station.internalCalibrationsStarted;
        m_station.internalCalibrationRunning = true;
        AddTrace("internal basic calibration started");
        o.note = "internal basic calibration started";
        return o;
    }
    case kStopQualifier: {
        InternalCalibrationTick();
        const std::uint8_t state = CurrentState(false);
        if (!m_internalCalibration.running || (state != 6 && state != 8)) {
            o.note = "internal calibration stop (nothing stopped)";
            return o;
        }
        EndInternalCalibration(false);
        RunStates({});
        ++m_station.internalCalibrationsStopped;
        AddTrace("internal basic calibration stopped");
        o.note = "internal basic calibration stopped";
        return o;
    }
    default:
        return std::nullopt;
    }
}

void CEmulatedScanner::InternalCalibrationTick() {
    if (!m_internalCalibration.running) return;
    if (m_internalCalibration.scriptRun != m_scriptRuns) {
        // A reboot (or a new status script) ended it before its time.
        EndInternalCalibration(false);
        AddTrace("internal basic calibration ended without values");
        return;
    }
    CurrentState(false);
    if (m_step < m_script.size()) return;
    const bool store = m_status.diagnosticErrors.empty();
    EndInternalCalibration(store);
    AddTrace(store ? "internal basic calibration done" : "internal basic calibration failed");
}

void CEmulatedScanner::EndInternalCalibration(bool store) {
    m_internalCalibration.running = false;
    m_station.internalCalibrationRunning = false;
    if (m_paper == kBasicCalibrating) m_paper = m_internalCalibration.paperBefore;
    if (!store) return;
    StoreInternalCalibration();
    ++m_station.internalCalibrationsStored;
}

void CEmulatedScanner::StoreInternalCalibration() {
    if (!m_optics) return;
    const optics::COpticalModel& model = *m_optics;
    const int cameras = model.Config().cameras;
    const int dpi = OpticsDpi();
    auto& block = GainOffsetBlock();
    const std::size_t needed = static_cast<std::size_t>(32 * cameras);
    if (block.size() < needed) block.resize(needed, 0);
    for (int c = 0; c < cameras; ++c) {
        bool written[4] = {};
        for (int k = 0; k < 4; ++k) {
            const int b = model.BlockOf(k);
            // A front end shared by the colours takes the first colour's values.
            if (written[b]) continue;
            written[b] = true;
            const optics::GainOffset go = model.IdealGainOffset(m_sensor, c, k, dpi, kDarkTarget, kWhiteTarget);
            const std::size_t at = b < 3 ? static_cast<std::size_t>((3 * c + b) * 8)
                                         : static_cast<std::size_t>((3 * cameras + c) * 8);
            for (std::size_t half : {std::size_t{0}, std::size_t{4}}) {
                PutBe16(block.data() + at + half, static_cast<std::uint32_t>(std::clamp(go.offset, 0, 0xFFFF)));
                PutBe16(block.data() + at + half + 2, static_cast<std::uint32_t>(std::clamp(go.gain, 0, 0xFFFF)));
            }
        }
    }
    m_sensor.frontEnd.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(needed));

    // The profiles of the new front end, made for the references sent.
    double rgb[3] = {218, 218, 218};
    if (const auto it = m_sent.find(kReferenceType << 16 | kStartQualifier); it != m_sent.end() && it->second.size() >= 3)
        for (std::size_t k = 0; k < 3; ++k) rgb[k] = it->second[k];
    optics::PerPixel offsets, whites;
    optics::TruthLevels(model, m_sensor, dpi, offsets, whites);
    const optics::ProfileParts parts =
        optics::EncodeProfiles(offsets, whites, cameras, ProfileFormatNow(), optics::WhiteReferences(rgb));
    for (const auto& [address, part] : parts) m_profiles[{dpi, address}] = part;
}

}  // namespace qlnemu
