// Stops and restarts of a test station's transport (ScannerSettings::Optics::
// stopStart): the commanded stops of SEND data type 0x8A qualifier 2, the
// scanner that stops by itself when its buffer of unread lines is full, the
// step each restart leaves in the picture, and the stop-start information
// (READ 0x80/0xF0, 596 bytes) that records them.
//
// The information: bytes 4-7 the record count n, bytes 12-15 the values per
// record (11), from byte 48 the records: value 0 the record's number, value 1
// the image line from which the paper ran (0 for the scan's start), value 2
// the paper position there (1/1200 inch from the window's top). Record 0 is
// the start of the scan, one more follows each restart.
#include <algorithm>
#include <cmath>

#include "big_endian.h"
#include "emulated_scanner.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::size_t kInfoLength = 596;
constexpr std::size_t kInfoHeader = 48;
constexpr std::uint32_t kValuesPerRecord = 11;
constexpr std::size_t kMostRecords = (kInfoLength - kInfoHeader) / (4 * kValuesPerRecord);

}  // namespace

CEmulatedScanner::Outcome CEmulatedScanner::StopStartSend(std::span<const std::uint8_t> data) {
    if (data.size() < 5) return Check(kInvalidFieldInList, "stop-start command length");
    m_stopStart.interval = be::Be32(data.data());
    m_stopStart.more = data[4] != 0;
    Outcome o;
    o.note = m_stopStart.interval == 0 ? "stops off"
                                       : "a stop every " + std::to_string(m_stopStart.interval) + " lines" +
                                             (m_stopStart.more ? "" : ", once");
    AddTrace(o.note);
    return o;
}

void CEmulatedScanner::StopStartScanStarted() {
    m_stopStart.restarts.clear();
    m_stopStart.scanLines = 0;
    m_stopStart.lastReadMs = plat::TickCount64();
    if (!m_opticsScan || m_opticsScan->endless || m_opticsScan->stillPaper) return;
    const std::uint64_t lines = m_opticsScan->lines;
    m_stopStart.scanLines = lines;
    const std::uint64_t every = m_stopStart.interval;
    if (every == 0) return;
    for (std::uint64_t at = every; at < lines && m_stopStart.restarts.size() + 1 < kMostRecords; at += every) {
        m_stopStart.restarts.push_back(at);
        if (!m_stopStart.more) break;
    }
}

std::uint64_t CEmulatedScanner::StopStartScannedLines(std::uint64_t delivered) const {
    const auto& cfg = m_settings.optics.stopStart;
    if (cfg.bufferLines == 0) return delivered;
    const std::uint64_t now = plat::TickCount64();
    const std::uint64_t elapsed = now > m_stopStart.lastReadMs ? now - m_stopStart.lastReadMs : 0;
    const double ahead = std::max(0.0, cfg.linesPerSecond) * static_cast<double>(elapsed) / 1000.0;
    const std::uint64_t more = std::min<std::uint64_t>(cfg.bufferLines, static_cast<std::uint64_t>(ahead));
    return std::min(delivered + more, std::max(m_stopStart.scanLines, delivered));
}

void CEmulatedScanner::StopStartBeforeRead(std::uint64_t delivered) {
    const auto& cfg = m_settings.optics.stopStart;
    if (cfg.bufferLines != 0 && m_stopStart.scanLines > 0) {
        // A full buffer: the scanner stood still at its end and runs again now.
        const std::uint64_t scanned = StopStartScannedLines(delivered);
        if (scanned == delivered + cfg.bufferLines && scanned < m_stopStart.scanLines &&
            m_stopStart.restarts.size() + 1 < kMostRecords &&
            std::find(m_stopStart.restarts.begin(), m_stopStart.restarts.end(), scanned) == m_stopStart.restarts.end()) {
            m_stopStart.restarts.push_back(scanned);
            std::sort(m_stopStart.restarts.begin(), m_stopStart.restarts.end());
            AddTrace("stopped by itself at line " + std::to_string(scanned));
        }
    }
    m_stopStart.lastReadMs = plat::TickCount64();
}

double CEmulatedScanner::StopStartRows(std::uint64_t line) const {
    const double step = m_settings.optics.stopStart.stepRows;
    if (step == 0 || m_stopStart.restarts.empty()) return 0.0;
    const auto before = std::upper_bound(m_stopStart.restarts.begin(), m_stopStart.restarts.end(), line) -
                        m_stopStart.restarts.begin();
    return step * static_cast<double>(before);
}

bool CEmulatedScanner::StopStartInfoRead(std::uint32_t length, std::vector<std::uint8_t>& out) const {
    if (m_pipeline || !m_optics || length < kInfoLength || PageByte(0xC0, 65) != 0x70) return false;
    out.assign(kInfoLength, 0);
    const std::size_t records = 1 + m_stopStart.restarts.size();
    be::PutBe32(out.data(), 1);
    be::PutBe32(out.data() + 4, static_cast<std::uint32_t>(records));
    be::PutBe32(out.data() + 12, kValuesPerRecord);
    const int dpi = m_window && m_window->dpiY > 0 ? m_window->dpiY : 1;
    for (std::size_t j = 0; j < records; ++j) {
        std::uint8_t* r = out.data() + kInfoHeader + 4 * kValuesPerRecord * j;
        const std::uint64_t line = j == 0 ? 0 : m_stopStart.restarts[j - 1];
        be::PutBe32(r, static_cast<std::uint32_t>(j));
        be::PutBe32(r + 4, static_cast<std::uint32_t>(line));
        be::PutBe32(r + 8, static_cast<std::uint32_t>(line * 1200 / static_cast<std::uint64_t>(dpi)));
    }
    return true;
}

}  // namespace qlnemu
