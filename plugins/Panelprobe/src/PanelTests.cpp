/*
 * Tests a scanner's keys, LEDs and sensors by watching bits change while the operator works the
 * panel. Init reads a presence mask from an inquiry page, turns it into a list of named entries
 * and enters the diagnostic; Update then reads a status block and counts each entry's changes, and
 * Exit leaves the diagnostic again. RunDialog connects an item to the running-test dialog, which
 * makes these calls and gives the verdict. The three items share this base and differ in their
 * kind, their commands and what AdjustList changes. Some panels get a plain yes or no question in
 * place of the LED dialog.
 */
#include "panelprobe/PanelTests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "panelprobe/ItemList.h"
#include "panelprobe/RunningTestDialog.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace panelprobe {

namespace {

constexpr int kStatusDataType = 128;
constexpr int kPowerKeyBit = 6;
constexpr int kDoubleSensorBit = 5;
constexpr int kDoubleChanges = 4;
constexpr int kSerialLength = 12;

// Indexed by the bit in the mask and status word, not by the row shown. The LED item uses these
// names too.
constexpr std::array<const char*, kKeyEntries> kKeyNames = {
    "Stop Key",          "Reverse Key",    "Forward Key",    "Application Key 3", "Application Key 2",
    "Application Key 1", "Power Key",      "Media Key",      "Media Up Key",      "Media Down Key",
    "Reserved",          "Application Key 4", "Speed Up",    "Speed Down"};
// Gives the display row for each bit: bit 6, the power key, goes to row 0 and bit 0, the stop key,
// to row 8. Each row from 0 to 13 must occur once, as a repeated row would make one key overwrite
// another.
constexpr std::array<int, kKeyEntries> kKeyRows = {8, 7, 6, 5, 4, 3, 0, 9, 1, 2, 10, 11, 12, 13};

constexpr std::array<const char*, kSensorEntries> kSensorNames = {
    "Output/Exit Sensor",
    "Input/Entry Sensor",
    "Thickness Sensor",
    "Extern Sensor",
    "Leading Edge Sensor",
    "ATAC Closed Sensors (L/R)",
    "Reserved",
    "Auto Guide Lower Sensor",
    "Auto Guide Upper Sensor",
    "Auto Guide Roller Sensor",
    "Reject Bin Sensor",
    "Reject Bin Sensors Installed Sensor",
    "Input/Entry Sensor (Side)",
    "Leading Edge Sensor (Side)",
    "Input/Entry Sensor (Center)",
    "Leading Edge Sensor (Center)",
    "Paper Size Sensor 1",
    "Paper Size Sensor 2",
    "Paper Size Sensor 3",
    "Paper Size Sensor 4",
    "Paper Size Sensor 5",
    "Paper Size Sensor 6",
    "Paper Size Sensor 7",
    "Paper Size Sensor 8"};
constexpr char kCisBridgeName[] = "CIS Bridge Closed Sensor";

// The buffer is cleared and its last byte is never written, so a name that is too long is cut but
// still ends in a zero.
void SetName(PanelEntry& entry, const char* name)
{
    std::memset(entry.name, 0, sizeof entry.name);
    std::strncpy(entry.name, name, sizeof entry.name - 1);
}

}  // namespace

int KeyRowOfBit(int bit) { return bit >= 0 && bit < kKeyEntries ? kKeyRows[static_cast<std::size_t>(bit)] : -1; }

// Bits 0 and 5 trade places and the others keep their number as row. A bit outside the list gives
// -1, which callers must check before indexing.
int SensorRowOfBit(int bit)
{
    if (bit < 0 || bit >= kSensorEntries) return -1;
    if (bit == 0) return 5;
    if (bit == 5) return 0;
    return bit;
}

// Needs at least ten readable characters unless the pointer is null. A serial that starts with
// "DK" qualifies; otherwise the tenth character decides, so "AB0000000512" qualifies with its 5,
// while a 4 there would not.
bool HasDoubleSensors(const char* serial12)
{
    if (serial12 == nullptr) return false;
    return (serial12[0] == 'D' && serial12[1] == 'K') || serial12[9] > '4';
}

// Renames three sensors and raises the changes they need to four. It must run after BuildList,
// which resets every entry it fills. Bit 0 is found in row 5, bits 1 and 4 in the rows of the same
// number.
void MarkDoubleSensors(PanelEntry* list, int count)
{
    struct Double {
        int bit;
        const char* name;
    };
    static constexpr Double kDoubles[] = {{0, "Output/Exit Sensor (C/S)"},
                                          {1, "Input/Entry Sensor (C/S)"},
                                          {4, "Leading Edge Sensor (C/S)"}};
    for (const Double& d : kDoubles) {
        const int row = SensorRowOfBit(d.bit);
        if (list == nullptr || row < 0 || row >= count) continue;
        SetName(list[row], d.name);
        list[row].requiredChanges = kDoubleChanges;
    }
}

// ---- the base ----

std::string* CPanelTestItem::GetName() { return new std::string(PanelprobeString(TitleString())); }

// Does not check the bit; BuildList keeps it below the entry count.
const char* CPanelTestItem::NameOfBit(int bit) const
{
    if (Kind() != PanelKind::Sensors) return kKeyNames[static_cast<std::size_t>(bit)];
    // Depends on a flag that Init sets before it builds the list.
    if (bit == kDoubleSensorBit && m_bTypes7Or8) return kCisBridgeName;
    return kSensorNames[static_cast<std::size_t>(bit)];
}

void CPanelTestItem::BuildList(uint32_t mask, PanelEntry* list, int count) const
{
    if (list == nullptr) return;
    // Limited by both the caller's array and the item's own number of entries, so a shorter array
    // is not overrun.
    const int entries = std::min(count, EntryCount());
    for (int bit = 0; bit < entries; ++bit) {
        const int row = RowOfBit(bit);
        if (row < 0 || row >= entries) continue;
        PanelEntry& e = list[row];
        e = PanelEntry{};
        SetName(e, NameOfBit(bit));
        // For example, a mask of 0x40 marks just bit 6 as present, which for keys is the power key
        // in row 0.
        e.present = static_cast<uint8_t>((mask >> bit) & 1u);
    }
    // Finds an entry by its bit, or gives null if its row lies outside the list, so the rules
    // below also work on a short list.
    const auto at = [&](int bit) -> PanelEntry* {
        const int row = RowOfBit(bit);
        return row >= 0 && row < entries ? &list[row] : nullptr;
    };
    if (Kind() == PanelKind::Sensors) {
        // A scanner with side or centre sensors reports the plain entry and
        // leading-edge sensors through them.
        PanelEntry* entry = at(1);
        PanelEntry* edge = at(4);
        const auto present = [&](int bit) { return at(bit) != nullptr && at(bit)->present != 0; };
        if (entry != nullptr && (present(12) || present(14))) entry->present = 0;
        if (edge != nullptr && (present(13) || present(15))) edge->present = 0;
        // Applies to bit 5 under either of its names, so the CIS bridge sensor needs four changes
        // as well.
        if (PanelEntry* bridge = at(kDoubleSensorBit)) bridge->requiredChanges = kDoubleChanges;
    } else if (Kind() == PanelKind::Leds) {
        // Only the power key has an LED of its own to test.
        for (int bit = 0; bit < entries; ++bit)
            if (bit != kPowerKeyBit)
                if (PanelEntry* e = at(bit)) e->present = 0;
    }
}

void CPanelTestItem::CountChanges(std::span<const uint8_t> status, PanelEntry* list, int count)
{
    // A block of another length is ignored as a whole, and the next full one can still serve as
    // the first read.
    if (status.size() != static_cast<std::size_t>(kStatusLength)) return;
    const int word = Kind() == PanelKind::Sensors ? kSensorWordOffset : kKeyWordOffset;
    const int entries = list == nullptr ? 0 : std::min(count, EntryCount());
    for (int bit = 0; bit < entries; ++bit) {
        const int row = RowOfBit(bit);
        if (row < 0 || row >= entries) continue;
        // The status word has its highest byte first, so bits 0 to 7 are in its fourth byte. Bit
        // 13, for example, is bit 5 of the byte at word + 2.
        const uint8_t byte = status[static_cast<std::size_t>(word + 3 - bit / 8)];
        const uint8_t value = static_cast<uint8_t>((byte >> (bit % 8)) & 1u);
        PanelEntry& e = list[row];
        // The first read just sets the starting state, so a key already held or a sensor already
        // covered does not count as operated. A press and its release count as two changes if a
        // read falls between them; a quicker one goes unnoticed.
        if (!m_bFirstRead && value != e.state) ++e.changes;
        e.state = value;
    }
    m_bFirstRead = false;
}

void CPanelTestItem::ShowEntryFailure() const
{
    const char* text = TestSuiteErrorText(ErrorEntry());
    qln::op::Prompt box;
    box.caption = PanelprobeString(TitleString());
    box.text = text != nullptr ? text : "";
    box.icon = qln::op::Icon::Error;
    (void)qln::op::Ask(box);
}

// Gives the caller a new array to release with delete[], and returns whether the presence mask
// could be read. The outputs are cleared first, so a false return leaves a null list and a count
// of 0.
bool CPanelTestItem::Init(CScanner* scanner, PanelEntry** list, int* count)
{
    m_bFirstRead = true;
    if (list != nullptr) *list = nullptr;
    if (count != nullptr) *count = 0;
    if (scanner == nullptr || list == nullptr || count == nullptr) return false;
    // Read before BuildList, which needs it for the name of bit 5.
    if (Kind() == PanelKind::Sensors) m_bTypes7Or8 = scanner->IsType7Or8();
    const uint8_t offset = Kind() == PanelKind::Sensors ? kSensorMaskOffset : kKeyMaskOffset;
    // A value the page does not hold is told apart from a mask with every
    // bit set: only the first cannot be tested.
    const std::vector<uint8_t> bytes = scanner->InquiryPages().GetData(PageC8, offset, 4, {});
    const bool readable = bytes.size() == 4;
    if (readable) {
        // The first byte is the highest: 00 00 00 40 becomes 0x40, that is bit 6.
        const uint32_t mask = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                              static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
        const int entries = EntryCount();
        auto* built = new PanelEntry[static_cast<std::size_t>(entries)];
        BuildList(mask, built, entries);
        // Comes after BuildList, which would otherwise overwrite the item's corrections.
        AdjustList(scanner, built, entries);
        *list = built;
        *count = entries;
    } else {
        Log_Msg(PanelprobeString(TitleString()) + ": presence mask not readable");
    }
    // Sent even when the mask was not readable. A failure here is shown to the operator but does
    // not change the return value, which speaks of the mask alone.
    uint8_t enter[4] = {0x00, EnterCode(), 0x00, 0x00};
    int result = ScanFwd_SendDiagnostic(scanner->GetHandle(), enter, sizeof enter);
    scanner->GetRealError(result);
    if (result != 0) ShowEntryFailure();
    return readable;
}

void CPanelTestItem::Update(CScanner* scanner, PanelEntry* list, int count)
{
    if (scanner == nullptr) return;
    uint8_t status[kStatusLength] = {};
    int received = 0;
    const int result = ScanFwd_Read(scanner->GetHandle(), status, kStatusLength, kStatusDataType, 0, &received);
    // A failed or short read is skipped without a message: states and counts stay as they are, and
    // the next call reads afresh.
    if (result != 0 || received != kStatusLength) return;
    CountChanges(status, list, count);
}

// Leaves the diagnostic first and sends the refeed only if that worked. The operator sees one
// message at most, whichever step failed.
void CPanelTestItem::Exit(CScanner* scanner)
{
    if (scanner == nullptr) return;
    uint8_t leave[5] = {0x00, 0x00, 0x00, 0x01, 0x00};
    int result = ScanFwd_SendDiagnostic(scanner->GetHandle(), leave, sizeof leave);
    scanner->GetRealError(result);
    // The sheet goes back to where it was, without loading a new one.
    if (result == 0) result = scanner->SendRefeedCommand(false);
    if (result != 0) ShowEntryFailure();
}

QlnResult CPanelTestItem::RunDialog(int scannerHandle, bool ledMode, CScanner& scanner)
{
    (void)scannerHandle;
    const std::string title = PanelprobeString(TitleString());
    // Starts as failed, so nothing but the dialog's own verdict can make it a pass.
    bool failed = true;
    const bool shown = qln::plugins::ShowItemWindow(title, [&] {
        // The dialog borrows this item and the caller's scanner; both outlive it, as it is
        // destroyed when the callback ends.
        CTest_Running_Dialog dialog;
        dialog.m_strTitle = title;
        dialog.m_pItem = this;
        dialog.m_bAutoStart = m_bAutoStart;
        dialog.m_bAutoFinish = m_bAutoClose;
        dialog.m_bLedMode = ledMode;
        dialog.m_pScanner = &scanner;
        if (Kind() == PanelKind::Sensors) dialog.m_pResults = Results();
        dialog.DoModal();
        failed = dialog.Failed();
    });
    if (!shown) return ToQlnResult(qln::plugins::kNoWindowError);
    return failed ? ToQlnResult(ErrorEntry()) : 0;
}

// ---- the items ----

QlnResult CInteractiveKey_Test::Run(int scannerHandle)
{
    Log_Msg(PanelprobeString(TitleString()), true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    return RunDialog(scannerHandle, false, scanner);
}

// BuildList has already removed every entry but the power key for LEDs, so on this family the list
// ends up with no present entry.
void CInteractiveLED_Test::AdjustList(CScanner* scanner, PanelEntry* list, int count)
{
    const int row = RowOfBit(kPowerKeyBit);
    if (scanner != nullptr && scanner->IsFamily11() && row >= 0 && row < count) list[row].present = 0;
}

QlnResult CInteractiveLED_Test::Run(int scannerHandle)
{
    const std::string title = PanelprobeString(TitleString());
    Log_Msg(title, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    // The other panels go through the running dialog, in its LED mode.
    if (!scanner.IsFamily15or16()) return RunDialog(scannerHandle, true, scanner);
    // These panels light every LED by themselves: the operator only looks.
    uint8_t enter[4] = {0x00, EnterCode(), 0x00, 0x00};
    if (ScanFwd_SendDiagnostic(scannerHandle, enter, sizeof enter) < 0) return ToQlnResult(kLedTestFailed);
    qln::op::Prompt box;
    box.caption = title;
    box.text = "Check that all LEDs turn ON/OFF.\nClick 'Yes' if the test is passed, otherwise click 'No'";
    box.buttons = qln::op::Buttons::YesNo;
    // The default answer is No, so a pass takes a deliberate choice.
    box.defaultAnswer = qln::op::Answer::No;
    box.icon = qln::op::Icon::Information;
    const QlnResult result = qln::op::Ask(box) == qln::op::Answer::Yes ? 0 : ToQlnResult(kLedTestFailed);
    // The diagnostic is left after either answer, and how that goes does not alter the verdict
    // already taken.
    CScannerInterface scannerInterface(scannerHandle);
    CDiagnostics diagnostics(scannerInterface);
    (void)diagnostics.ExitTest();
    return result;
}

void CInteractiveSensor_Test::AdjustList(CScanner* scanner, PanelEntry* list, int count)
{
    if (scanner == nullptr || !scanner->IsFamilyGroup2()) return;
    // One byte longer than the serial, so that it can be ended with a zero before it is examined.
    char serial[kSerialLength + 1] = {};
    // Without a serial number the sensors keep the names and required changes BuildList gave them,
    // and the test goes on.
    if (scanner->ReadSerialNumber(serial) != 0) return;
    serial[kSerialLength] = '\0';
    if (HasDoubleSensors(serial)) MarkDoubleSensors(list, count);
}

QlnResult CInteractiveSensor_Test::Run(int scannerHandle)
{
    Log_Msg(PanelprobeString(TitleString()), true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    // The verdict is taken before the paper is loaded again, once the dialog has closed.
    const QlnResult result = RunDialog(scannerHandle, false, scanner);
    // The sheet the operator moved goes back in; how that goes does not
    // change the sensors' verdict.
    (void)scanner.LoadPaperAndWait();
    (void)scanner.Q8_PaperReady(static_cast<int>(kPaperReadySeconds), false);
    return result;
}

std::unique_ptr<BaseTestItem> MakeKeyItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CInteractiveKey_Test);
}

std::unique_ptr<BaseTestItem> MakeLedItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CInteractiveLED_Test);
}

std::unique_ptr<BaseTestItem> MakeSensorItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CInteractiveSensor_Test);
}

}  // namespace panelprobe
