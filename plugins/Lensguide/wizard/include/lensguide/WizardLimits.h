// The wizard's measuring limits from the legacy test ini "Kaldor6.ini",
// section "Camera_Adjust_Wizard": four tolerances and the log-scan length.
//
// A key that is missing, empty or reads "FALSE" takes its default, and the
// default is written back ("%6.1f", "%d" for the length). A key that was read
// keeps its text in the file, so other programs sharing the file see what was
// configured. A value that is not a number (or not a sensible one: negative
// tolerances, a length below 1) is refused with a log line and the default
// used; its text is left as it is.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lensguide {

class CCameraAdjustment_Thread;

inline constexpr char kWizardLimitsSection[] = "Camera_Adjust_Wizard";
inline constexpr int kWizardLimitKeys = 5;

struct WizardLimitKey {
    const char* key;
    const char* readLog;  // logged when the key is read
    double defaultValue;
    bool integer;
};
// In the order they are read.
const WizardLimitKey& WizardLimitKeyAt(int index);

struct WizardLimits {
    double swuDiff = 0.5;
    double swuAbs = 1.0;
    double vpuAbs = 1.5;
    double vpuDiff = 1.0;
    int logScanLength = 20;
    double VpuMax() const { return 8.0 + vpuAbs; }
    double VpuMin() const { return 8.0 - vpuAbs; }
};

// A decimal number, blanks around it allowed; finite and not negative.
std::optional<double> ParseLimitNumber(const std::string& text);
// A decimal integer, blanks around it allowed; 1 to 1 000 000.
std::optional<int> ParseLimitCount(const std::string& text);

struct WizardLimitsOutcome {
    WizardLimits limits;
    std::vector<std::pair<std::string, std::string>> writes;  // key, text
    std::vector<std::string> log;
};
// From the texts found for the five keys (nothing: the key is missing).
WizardLimitsOutcome EvaluateWizardLimits(const std::optional<std::string> (&texts)[kWizardLimitKeys]);

// Reads the keys, sets the worker's limits, its VPU window and its log-scan
// length, writes back what is missing and logs; true.
bool LoadWizardLimits(CCameraAdjustment_Thread& worker);

}  // namespace lensguide
