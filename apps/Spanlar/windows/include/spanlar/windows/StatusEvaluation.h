// What the poll cycle asks of the Status page: one scanner ranked into a
// status level with its text, the maintenance reminder, and the page's
// activation refresh. The Status page implements it; the window finds it on
// its status page (a page without it leaves the scanner phase out).
#pragma once

#include <string>

namespace qln::spanlar {

class CScannerDevice;

// The levels, worst last.
inline constexpr int kLevelNoScanner = 1;
inline constexpr int kLevelUnavailable = 2;
inline constexpr int kLevelNormal = 3;
inline constexpr int kLevelAttention = 4;
inline constexpr int kLevelNotCalibrated = 5;
inline constexpr int kLevelCommunication = 6;
inline constexpr int kLevelError = 7;
inline constexpr int kLevelNoAnswer = 8;

class IStatusEvaluation {
public:
    virtual ~IStatusEvaluation() = default;
    // Ranks the scanner (null: none) into 1..8 and gives its status text.
    virtual int EvaluateStatus(CScannerDevice* scanner, std::string* text) = 0;
    // True when a maintenance reminder for the scanner is due (the page
    // collects the selected scanner's maintenance messages and shows them
    // when it is visible).
    virtual bool CheckMaintenanceReminder(CScannerDevice* scanner) = 0;
    // The page's activation refresh (as when it becomes the current page).
    virtual void RefreshOnActivation() = 0;
};

}  // namespace qln::spanlar
