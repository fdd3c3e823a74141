// The adjustment before every noise scan: the sheet is brought into
// position; a scanner that adjusted a short time ago (its adjustment counter
// below the adjust time) is only re-stitched, any other runs its full
// adjustment and stitching on a worker thread while the wait window counts
// the seconds. Both noise dialogs run this one implementation over their
// AdjustOwner; the scanner is reached through AdjustScanner, which
// ScannerAdjustAccess gives for a CScanner.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "errors/QlnResult.h"

class CScanner;

namespace noise {

inline constexpr char kWaitText[] = "Please wait...";
inline constexpr char kStitchingText[] = "Stitching.\nPlease wait...";
inline constexpr char kExtendedThicknessText[] =
    "Extended Thickness is ON.\nLower Original Guide Plate.\nThen Press OK to continue.";
inline constexpr int kExtendedThicknessString = 2345;
inline constexpr char kAdjustTimeMissingText[] = "CORVATH_ADJUST_TIME not found";
// Codes of the adjustment error bits in status bytes 7 and 8.
inline constexpr int kAdjustErrorByte7 = 37361;
inline constexpr int kAdjustErrorByte8 = 37153;

// "Adjusting. Please wait...\n%d.%d%d" of the counted seconds (65 reads 1.05).
std::string AdjustingText(int seconds);

// What the adjustment needs of the dialog that runs it.
class AdjustOwner {
public:
    virtual ~AdjustOwner() = default;
    // The wait window: shown with its first text, its text, the focus, closed.
    virtual void OpenWait(const std::string& text) = 0;
    virtual void SetWaitText(const std::string& text) = 0;
    virtual void FocusWait() = 0;
    virtual void CloseWait() = 0;
    // The extended-thickness question owned by the dialog: true for OK.
    virtual bool AskLowerGuidePlate(const std::string& text) = 0;
    // The dialog closes (the person refused to go on).
    virtual void CloseDialog() = 0;
    // An OK box; a scanner error with the step's text.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ReportError(int code, int handle, const char* step) = 0;
    // Dispatches pending events; sleeps through the plug-in's pacing.
    virtual void PumpMessages() = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// The scanner's side of the adjustment.
class AdjustScanner {
public:
    virtual ~AdjustScanner() = default;
    virtual int Handle() = 0;
    virtual int PaperStatus() = 0;
    virtual void MotorTestNudge(AdjustOwner& owner) = 0;  // enter the motor test, 100 ms, leave it
    virtual void LoadPaperAndWaitReady() = 0;              // load, then ready within 90 s
    // The adjustment counter (status bytes 9-12); the read's error in `error`.
    virtual int32_t AdjustCounter(int& error) = 0;
    virtual bool FirmwareKeepsAdjustTime() = 0;  // page 193 byte 124 bit 0
    virtual int ReadStatus(uint8_t (&record)[21]) = 0;
    virtual bool IsColor() = 0;
    virtual int CameraCount() = 0;
    virtual int AutoStitch() = 0;  // AutoStitchAndRestoreStitchValues, option 1
    // Extended thickness on; the status read's error in `error`.
    virtual bool ExtendedThickness(int& error) = 0;
    virtual int AdjustAndStitch() = 0;  // waits for the end; may run on another thread
    // The diagnostic error list's joined texts; empty when there are none.
    virtual std::string DiagnosticErrorText() = 0;
};

// The record the waiting thread and the adjusting thread share. The result
// is written before the running flag clears (release); the waiting side reads
// the flag with acquire order, then the result.
struct AdjustThreadParam {
    std::atomic<int> result{0};
    std::atomic<bool> running{true};
    AdjustScanner* scanner = nullptr;
};
void AdjustThreadProc(AdjustThreadParam* param);

enum class AdjustOutcome { Done, Failed, Cancelled };

AdjustOutcome AdjustQ8(AdjustScanner& scanner, AdjustOwner& owner);
// The same with the caller's thread record (its flag tells a test when the
// thread has ended).
AdjustOutcome AdjustQ8(AdjustScanner& scanner, AdjustOwner& owner, AdjustThreadParam& record);

// AdjustScanner over the suite's scanner wrapper.
class ScannerAdjustAccess : public AdjustScanner {
public:
    explicit ScannerAdjustAccess(CScanner& scanner) : m_s(scanner) {}
    int Handle() override;
    int PaperStatus() override;
    void MotorTestNudge(AdjustOwner& owner) override;
    void LoadPaperAndWaitReady() override;
    int32_t AdjustCounter(int& error) override;
    bool FirmwareKeepsAdjustTime() override;
    int ReadStatus(uint8_t (&record)[21]) override;
    bool IsColor() override;
    int CameraCount() override;
    int AutoStitch() override;
    bool ExtendedThickness(int& error) override;
    int AdjustAndStitch() override;
    std::string DiagnosticErrorText() override;

private:
    CScanner& m_s;
};

}  // namespace noise
