/*
 * Starts the board's test on a scanner, reads its report into a fixed buffer and turns that into a
 * condition table, a good/bad verdict per condition and a result text. StartTest comes first, then
 * Receive as often as wanted; SetUpConditions needs a received report, because the board letter in
 * it selects the table. Judge and ResultText read the buffer as it stands, so they speak of the
 * last report. Judge also writes to the table, where it keeps the time of a held fault.
 */
#include "lumalink/LmxStatus.h"

#include <cstdio>

#include "binding/ScanFwd.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace lumalink {

namespace {

constexpr int kLetterGeneration = 8;
constexpr int kFanNamesGeneration = 9;
constexpr uint8_t kStartCommand[4] = {0x00, 0x21, 0x00, 0x00};

int Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// Cuts a text at 511 characters; the values go to snprintf unchecked, so they must match the
// format in number and type.
std::string Format(const char* format, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

LmxBoard BoardOf(CScanner& scanner)
{
    LmxBoard board;
    board.generation = scanner.GetGeneration();
    board.family = scanner.GetScannerFamily();
    // The name is asked for only from generation 8 on. The result decides both the length of the
    // read and whether byte 9 counts as a letter.
    board.hasLetter = board.generation >= kLetterGeneration && !scanner.IsOemOrUnknownName();
    return board;
}

LmxStatus::LmxStatus(CScanner* scanner) : m_pScanner(scanner)
{
    for (int i = 0; i < kConditions; ++i)
        m_conditions[static_cast<size_t>(i)].text = Format("%s %d", "Default text", i);
    // Without a scanner the board stays at generation 0 without a letter until SetBoard sets
    // another.
    if (m_pScanner != nullptr)
        m_board = BoardOf(*m_pScanner);
}

int LmxStatus::StartTest()
{
    if (m_pScanner == nullptr)
        return -1;
    uint8_t command[sizeof kStartCommand];
    std::copy(std::begin(kStartCommand), std::end(kStartCommand), command);
    int result = ScanFwd_SendDiagnostic(m_pScanner->GetHandle(), command, sizeof command);
    if (result != 0)
        m_pScanner->GetRealError(result);
    return result;
}

bool LmxStatus::HasBoardLetter() { return m_board.hasLetter; }

int LmxStatus::Receive()
{
    if (m_pScanner == nullptr)
        return -1;
    // Ten bytes include byte 9, the letter; a scanner without one is asked for bytes 0 to 8 only.
    int result = ScanFwd_ReceiveDiagnostic(m_pScanner->GetHandle(), m_report.data(), HasBoardLetter() ? 10 : 9);
    if (result != 0)
        m_pScanner->GetRealError(result);
    return result;
}

void LmxStatus::SetUpConditions()
{
    auto set = [this](int index, const char* text, int bit, bool held, bool inverted) {
        LmxCondition& c = m_conditions[static_cast<size_t>(index)];
        c.text = text;
        c.bit = bit;
        c.held = held;
        c.inverted = inverted;
    };
    if (IsBoardG()) {
        set(0, "Safety Switch", 10, false, true);
        set(1, "Lamp fail", 11, false, false);
        set(2, "Light detatched", 12, false, false);
        set(3, "Lamp warning", 13, false, false);
        set(4, "FAN4 fault", 14, true, false);
        set(5, "FAN3 fault", 15, true, false);
        return;
    }
    const bool newFans = m_board.generation >= kFanNamesGeneration;
    set(0, "Lamp Unit attached", 12, false, false);
    set(1, "Light Level", 13, false, false);
    set(2, m_board.family == kFamilyWithOneFan ? "FAN" : newFans ? "FAN 2" : "FAN4", 14, true, false);
    set(3, newFans ? "FAN 1" : "FAN3", 15, true, false);
    // Bit -1 marks a row without a condition. Its text is left alone, so it still reads "Default
    // text 4" or "Default text 5" if nothing else set it.
    for (int i : {4, 5}) {
        LmxCondition& c = m_conditions[static_cast<size_t>(i)];
        c.bit = -1;
        c.held = false;
        c.inverted = false;
    }
}

bool LmxStatus::Judge(int index) { return Judge(index, plat::TickCount64()); }

bool LmxStatus::Judge(int index, uint64_t nowMs)
{
    if (index < 0 || index >= kConditions)
        return false;
    LmxCondition& c = m_conditions[static_cast<size_t>(index)];
    // The range check comes before the shift, since a shift by -1 is undefined. A row without a
    // bit therefore counts as clear.
    bool set = c.bit >= 0 && c.bit < 16 && ((StatusWord() >> c.bit) & 1) != 0;
    if (c.held) {
        if (set) {
            c.lastSeenMs = nowMs;
        } else if (c.lastSeenMs != 0) {
            // Only a set bit renews the time; a held verdict does not, or frequent calls would
            // prolong the fault for ever. Last seen at 5000, it is still a fault at 8999 and gone
            // at 9000, when the time returns to 0, meaning nothing is held.
            if (nowMs - c.lastSeenMs < kHoldMs)
                set = true;
            else
                c.lastSeenMs = 0;
        }
    }
    return c.inverted ? set : !set;
}

std::string LmxStatus::ResultText() const
{
    // The high byte holds bits 8 to 15 of the status word, so Bit(h, 4) here is bit 12 in the
    // condition table.
    const uint8_t h = HighByte(), r = Revision();
    const unsigned s = StatusWord();
    const char variant = static_cast<char>(Variant());
    // The family is tested before the letter, so a family 11 board gets this text even with letter
    // 'G'. Revision 7 prints as "07" and 255 as "255", since r / 10 may have two digits.
    if (m_board.family == kFamilyWithOneFan)
        return Format("Result:\nBoard \t\t\t\tLM%c%d%d\nStatus\t\t\t\t0x%X \nLamp saturation warning\t%d \nFAN fault\t\t\t%d",
                      variant, r / 10, r % 10, s, Bit(h, 5), Bit(h, 6));
    if (!m_board.hasLetter)
        return Format("Result:\nLMx board variant\t%d\nLMx board revision\t%d\nStatus\t\t\t0x%X \nLight detatched\t\t%d "
                      "\nLamp saturation warning\t%d \nFAN4 fault\t\t%d \nFAN3 fault\t\t%d",
                      Variant(), r, s, Bit(h, 4), Bit(h, 5), Bit(h, 6), Bit(h, 7));
    if (IsBoardG())
        return Format("Result:\nBoard \tLM%c%c%d%d\nStatus\t\t\t0x%X \n%s\t\t%d \n%s\t\t%d \n%s\t\t%d \n%s\t\t%d \n%s\t\t%d "
                      "\n%s\t\t%d",
                      'G', variant, r / 10, r % 10, s, "Safety Switch", Bit(h, 2), "Lamp fail", Bit(h, 3),
                      "Light detatched", Bit(h, 4), "Lamp warning", Bit(h, 5), "FAN4 fault", Bit(h, 6), "FAN3 fault",
                      Bit(h, 7));
    if (m_board.generation >= kFanNamesGeneration)
        return Format("Result:\nBoard \tLM%c%d%d\nStatus\t\t\t\t0x%X \nLight detached\t\t\t%d \nLamp saturation "
                      "warning\t%d \nFAN 2 fault\t\t\t%d \nFAN 1 fault\t\t\t%d",
                      variant, r / 10, r % 10, s, Bit(h, 4), Bit(h, 5), Bit(h, 6), Bit(h, 7));
    return Format("Result:\nBoard \tLM%c%c%d%d\nStatus\t\t\t0x%X \nLight detached\t\t%d \nLamp saturation warning\t%d "
                  "\nFAN4 fault\t\t%d \nFAN3 fault\t\t%d",
                  static_cast<char>(Letter()), variant, r / 10, r % 10, s, Bit(h, 4), Bit(h, 5), Bit(h, 6), Bit(h, 7));
}

}  // namespace lumalink
