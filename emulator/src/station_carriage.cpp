// The carriage position calibration of a test station (SEND data type 137
// qualifier 7): the scanner moves its carriage by itself and shows the paper
// as loading (status 32) until it is done, for the time the settings give on
// the platform clock (or for ever); then the paper status is what it was.
#include "emulated_scanner.h"

namespace qlnemu {

namespace {

constexpr std::uint8_t kPaperLoading = 32;
// The paper status while the lid is open.
constexpr std::uint8_t kPaperLidOpen = 20;

}  // namespace

CEmulatedScanner::Outcome CEmulatedScanner::CarriageCalibrationSend() {
    Outcome o;
    m_carriageStartMs = plat::TickCount64();
    AddTrace("carriage position calibration");
    o.note = m_settings.carriageCalibrationMs == ScannerSettings::kCarriageStaysLoading
                 ? "carriage position calibration, loading for ever"
                 : "carriage position calibration, loading " + std::to_string(m_settings.carriageCalibrationMs) + " ms";
    return o;
}

std::uint8_t CEmulatedScanner::PaperStatusNow() {
    if (m_lidOpen) return kPaperLidOpen;
    if (const auto setUp = PaperSetUpStatus()) return *setUp;
    if (const auto moving = TimedMoveStatus()) return *moving;
    if (!m_carriageStartMs) return m_paper;
    const std::uint32_t ms = m_settings.carriageCalibrationMs;
    if (ms == ScannerSettings::kCarriageStaysLoading || plat::TickCount64() - *m_carriageStartMs < ms)
        return kPaperLoading;
    m_carriageStartMs.reset();
    return m_paper;
}

}  // namespace qlnemu
