// The fixture of the analysis tests: a CScanner on the scripted stand-in
// library (handle 100) whose buffer 235 answers each item from its own
// record (a READ BUFFER carries the item number in its second byte), the
// camera windows in buffer 146, notices caught, and a continuous scan whose
// line the test draws.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "cameraalignment/C3X.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace camaligntest {

using qlntest::Bytes;
using qlntest::Command;

struct Notice {
    plat::NotifyKind kind;
    std::string text;
};

class CamAlignTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Scanner description.
    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value);
    void SetFamily(int family) { Page(0xC1, 128) = static_cast<uint8_t>(family); }
    void SetCameras(int cameras) { Page(0xC1, 19) = static_cast<uint8_t>(cameras); }
    void SetColour(bool colour) { Page(0xC1, 8) = colour ? 1 : 0; }
    void SetResolution(int dpi) { SetBE32(0xC3, 8, static_cast<uint32_t>(dpi)); }
    // Bits of page 0xC1 byte 125: 0x07 gives the modes 300, 600 and 1200 dpi.
    void SetDpiModes(uint8_t bits)
    {
        Page(0xC1, 125) = bits;
        for (int bit = 0; bit < 3; ++bit) {
            Page(0xC1, 135 + 2 * bit) = static_cast<uint8_t>((300 << bit) >> 8);
            Page(0xC1, 136 + 2 * bit) = static_cast<uint8_t>(300 << bit);
        }
    }
    // The selected resolution the scanner reports (buffer 224).
    void SetSelectedDpi(int dpi) { m_scanner.buffers[224] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)}; }

    // Buffer 235 items and buffer 146.
    void SetBlackAreas(const std::vector<std::pair<int, int>>& startAndWidth);
    void SetKPlate(int side, int start, int stop);
    void SetDistance(int value);
    void SetWindows(const std::vector<int>& starts, const std::vector<int>& stops);
    void SetStitchRange(int first, int last);
    std::map<int, Bytes> m_items;      // item -> answer (from byte 0)
    std::map<int, int> m_itemFailure;  // item -> result of its READ BUFFER

    // What was written: buffer 235 records of an item, any buffer's writes.
    std::vector<Bytes> Writes235(int item) const;
    std::vector<Command> WritesTo(int id) const;
    // The log goes to a file of its own from here on.
    void FreshLog(const std::string& name);
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;
    bool LoggedContaining(const std::string& part) const;

    // A line of `pixels` per camera at dpi, RGB or gray, all `fill`; the
    // picture's first row and the colour planes hold the same values.
    void MakeLine(CContScan& scan, int dpi, const std::vector<int>& pixels, bool rgb, uint8_t fill);
    // Sets line positions [from, to) to a value in every plane and in the picture.
    static void Paint(CContScan& scan, int from, int to, uint8_t value);
    // The picture's first row as the scanner would send it.
    static Bytes Block(CContScan& scan);

    static std::vector<Notice> s_notices;
    // The library keeps the data folders of its first root for the process,
    // so every test of a program shares one root and has a folder below it.
    qlntest::LibraryTestRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::NotifyHandler m_previousHandler = nullptr;
};

// Big-endian 16-bit value at a byte of a record.
inline int BE16(const Bytes& b, size_t at) { return b[at] << 8 | b[at + 1]; }

}  // namespace camaligntest
