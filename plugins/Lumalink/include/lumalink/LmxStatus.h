// The LMx communication test of the scanner (SEND DIAGNOSTIC 0x0021) and
// the board's report: identification, the 16-bit status word and the six
// conditions the dialog shows (lamp, light, fans, and on boards 'G' the
// safety switch and lamp failure), with the 4 s hold of the fan faults.
//
// Report: byte 4 1 when a result is available, 5 the board variant, 6 its
// revision, 7-8 the status word (low byte first), 9 the board letter (read
// only from scanners that have one). Without Qt.
#pragma once
#include <array>
#include <cstdint>
#include <string>

class CScanner;

namespace lumalink {

// What the conditions and the texts depend on besides the report.
struct LmxBoard {
    int generation = 0;
    int family = 0;
    // Generation 8 or more, and a scanner not named by the OEM firm.
    bool hasLetter = false;
};
LmxBoard BoardOf(CScanner& scanner);

struct LmxCondition {
    std::string text;
    int bit = -1;
    uint64_t lastSeenMs = 0;
    bool held = false;
    bool inverted = false;
};

class LmxStatus {
public:
    static constexpr int kConditions = 6;
    static constexpr int kReportBytes = 255;
    static constexpr uint64_t kHoldMs = 4000;
    static constexpr int kFamilyWithOneFan = 11;

    explicit LmxStatus(CScanner* scanner = nullptr);

    // 00 21 00 00; the real error of a failure.
    int StartTest();
    // 10 bytes from a scanner with a board letter, else 9; the real error of
    // a failure (the report then keeps what was read).
    int Receive();
    bool HasBoardLetter();
    const LmxBoard& Board() const { return m_board; }
    void SetBoard(const LmxBoard& board) { m_board = board; }

    bool IsResultAvailable() const { return m_report[4] == 1; }
    uint8_t Variant() const { return m_report[5]; }
    uint8_t Revision() const { return m_report[6]; }
    uint8_t HighByte() const { return m_report[8]; }
    uint16_t StatusWord() const { return static_cast<uint16_t>(m_report[7] | m_report[8] << 8); }
    // The board letter, 0 for a scanner without one.
    uint8_t Letter() const { return m_board.hasLetter ? m_report[9] : 0; }
    bool IsBoardG() const { return Letter() == 'G'; }

    // Fills the condition table from the last report.
    void SetUpConditions();
    // Whether condition `index` is good now (the hold on the platform clock).
    bool Judge(int index, uint64_t nowMs);
    bool Judge(int index);
    // The dialog's result text of the last report.
    std::string ResultText() const;

    std::array<LmxCondition, kConditions> m_conditions;
    // The report at its start.
    std::array<uint8_t, kReportBytes> m_report{};

private:
    CScanner* m_pScanner;
    LmxBoard m_board;
};

}  // namespace lumalink
