// The interactive operator panel items: "45. Interactive Key Test", "47.
// Interactive LED Test" and "46. Interactive Sensor Test". Each puts the
// scanner into its panel test, lists the keys or paper sensors the scanner
// reports, and counts how often each one changes while the operator presses
// keys or moves paper; the running-test dialog drives Init, Update and Exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "plugins/BaseTestItem.h"

class CScanner;
class CResults_Base;

namespace panelprobe {

inline constexpr int kKeyTitleString = 10206;
inline constexpr int kSensorTitleString = 10207;
inline constexpr int kLedTitleString = 10208;
inline constexpr int kLedInstructionString = 10211;
inline constexpr int kFailTestString = 10213;
inline constexpr int kPressButtonsQuestionString = 10214;
inline constexpr int kNotAvailableString = 10215;

// "Operator Panel Key Test failed.", "Paper Sensor Test failed.",
// "Operator Panel LED Test failed."
inline constexpr int kKeyTestFailed = 974;
inline constexpr int kSensorTestFailed = 975;
inline constexpr int kLedTestFailed = 976;

inline constexpr int kKeyEntries = 14;
inline constexpr int kSensorEntries = 24;
inline constexpr int kStatusLength = 70;
inline constexpr int kKeyWordOffset = 60;
inline constexpr int kSensorWordOffset = 64;
inline constexpr int kKeyMaskOffset = 21;
inline constexpr int kSensorMaskOffset = 25;
inline constexpr uint32_t kPaperReadySeconds = 90;

// One key or sensor of the list. The list is allocated by Init with new[]
// and freed by the dialog's loop with delete[].
struct PanelEntry {
    char name[50] = {};
    int32_t changes = 0;
    int32_t requiredChanges = 2;
    uint8_t state = 0;
    uint8_t present = 0;
    int32_t resultSymbol = 0;
    int32_t activeSymbol = 0;
};

enum class PanelKind { Keys, Leds, Sensors };

// The row that shows bit n: keys (and LEDs) by their table, sensors by their
// bit with bits 0 and 5 swapped; -1 outside the list.
int KeyRowOfBit(int bit);
int SensorRowOfBit(int bit);

// The item base the running-test dialog talks to. The host's interface
// (BaseTestItem2) stays as the worker compiles it; these operations are this
// plug-in's own and only its dialog calls them.
class CPanelTestItem : public BaseTestItem2 {
public:
    // Enters the panel test and builds the list (null and 0 when the presence
    // mask cannot be read). False when the mask cannot be read: the test then
    // cannot pass.
    virtual bool Init(CScanner* scanner, PanelEntry** list, int* count);
    // One status read: the changes of every listed bit since the read before.
    virtual void Update(CScanner* scanner, PanelEntry* list, int count);
    // Leaves the panel test and lets the paper go back without loading it.
    virtual void Exit(CScanner* scanner);
    virtual int RowOfBit(int bit) const = 0;

    virtual PanelKind Kind() const = 0;
    // The item's title string and its error table entry.
    virtual int TitleString() const = 0;
    virtual int ErrorEntry() const = 0;

    bool AutoStart() const { return m_bAutoStart; }
    bool AutoFinish() const { return m_bAutoClose; }
    CResults_Base* Results() const { return static_cast<CResults_Base*>(m_pResults); }
    bool FirstRead() const { return m_bFirstRead; }

    std::string* GetName() override;
    QlnResult RunDirect(int) override { return kNoRunDirect; }

    // Init's list from a presence mask (no scanner needed), and Update's
    // counting over one status record: both are what the scanner's answers
    // feed, and what the fuzz target drives.
    void BuildList(uint32_t mask, PanelEntry* list, int count) const;
    void CountChanges(std::span<const uint8_t> status, PanelEntry* list, int count);

protected:
    // The sensor item's renaming of the double sensors; the LED item's
    // one key. Called after the list is built from the mask.
    virtual void AdjustList(CScanner* /*scanner*/, PanelEntry* /*list*/, int /*count*/) {}
    // The test's enter command (00 10, 00 11 or 00 12 without parameters).
    virtual uint8_t EnterCode() const = 0;
    int EntryCount() const { return Kind() == PanelKind::Sensors ? kSensorEntries : kKeyEntries; }
    const char* NameOfBit(int bit) const;
    // Shows the text of the item's error table entry in a box.
    void ShowEntryFailure() const;
    // Runs the dialog on the host's application thread; 0 passed, else the
    // code of the item's entry.
    QlnResult RunDialog(int scannerHandle, bool ledMode, CScanner& scanner);

    bool m_bFirstRead = false;
    bool m_bTypes7Or8 = false;
};

class CInteractiveKey_Test : public CPanelTestItem {
public:
    QlnResult Run(int scannerHandle) override;
    int RowOfBit(int bit) const override { return KeyRowOfBit(bit); }
    PanelKind Kind() const override { return PanelKind::Keys; }
    int TitleString() const override { return kKeyTitleString; }
    int ErrorEntry() const override { return kKeyTestFailed; }

protected:
    uint8_t EnterCode() const override { return 0x11; }
};

class CInteractiveLED_Test : public CPanelTestItem {
public:
    QlnResult Run(int scannerHandle) override;
    int RowOfBit(int bit) const override { return KeyRowOfBit(bit); }
    PanelKind Kind() const override { return PanelKind::Leds; }
    int TitleString() const override { return kLedTitleString; }
    int ErrorEntry() const override { return kLedTestFailed; }

protected:
    uint8_t EnterCode() const override { return 0x10; }
    void AdjustList(CScanner* scanner, PanelEntry* list, int count) override;
};

class CInteractiveSensor_Test : public CPanelTestItem {
public:
    QlnResult Run(int scannerHandle) override;
    int RowOfBit(int bit) const override { return SensorRowOfBit(bit); }
    PanelKind Kind() const override { return PanelKind::Sensors; }
    int TitleString() const override { return kSensorTitleString; }
    int ErrorEntry() const override { return kSensorTestFailed; }
    // Bit 5's name: the CIS bridge on scanner types 7 and 8.
    void SetTypes7Or8(bool types7Or8) { m_bTypes7Or8 = types7Or8; }

protected:
    uint8_t EnterCode() const override { return 0x12; }
    void AdjustList(CScanner* scanner, PanelEntry* list, int count) override;
};

// The sensor item's double sensors: bits 0, 1 and 4 become "(C/S)" sensors
// needing 4 changes on a scanner of family group 2 with this serial number
// (12 characters): "DK..." or a tenth character above '4'.
bool HasDoubleSensors(const char* serial12);
void MarkDoubleSensors(PanelEntry* list, int count);

std::unique_ptr<BaseTestItem> MakeKeyItem();
std::unique_ptr<BaseTestItem> MakeLedItem();
std::unique_ptr<BaseTestItem> MakeSensorItem();

}  // namespace panelprobe
