/*
 * Turns five settings of one ini section into numeric limits and hands them to the camera
 * adjustment worker. LoadWizardLimits collects the raw texts, EvaluateWizardLimits turns them into
 * limits, log lines and default texts without touching the ini or the worker, and LoadWizardLimits
 * then carries that outcome out. The key table ties the two together, since its order is also the
 * order of the texts. Text that cannot be used does not stop the load; the default of its key
 * takes its place.
 */
#include "lensguide/WizardLimits.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Sharedstate/Logger.h"
#include "environment/LegacySettings.h"
#include "lensguide/CameraAdjustmentThread.h"

namespace lensguide {
namespace {

// Entries 0 to 3 must keep the order of the four pointers in EvaluateWizardLimits, and the integer
// entry stands after them, so that no pointer is looked up for index 4.
const WizardLimitKey kKeys[kWizardLimitKeys] = {
    {"Variation_SWU_Diff", "Read m_ptrCameraAdjustment_Thread->m_dVariation_SWU_Diff", 0.5, false},
    {"Variation_SWU_Abs", "Read m_ptrCameraAdjustment_Thread->m_dVariation_SWU_Abs", 1.0, false},
    {"Variation_VPU_Abs", "Read m_dVariation_VPU_Abs", 1.5, false},
    {"Variation_VPU_Diff", "Read m_ptrCameraAdjustment_Thread->m_dVariation_VPU_Diff", 1.0, false},
    {"LogScanLength_Max", "Read m_iLogScanLength_Max", 20, true},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string& text)
{
    size_t from = 0, to = text.size();
    while (from < to && IsBlank(text[from]))
        ++from;
    while (to > from && IsBlank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

// Fractions are padded to six characters with one decimal, so 0.5 becomes "   0.5" and goes to the
// ini that way; ParseLimitNumber trims it again on a later load. Counts are written plainly, as in
// "20".
std::string FormatValue(const WizardLimitKey& key, double value)
{
    char buffer[64];
    if (key.integer)
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    else
        std::snprintf(buffer, sizeof buffer, "%6.1f", value);
    return buffer;
}

}  // namespace

const WizardLimitKey& WizardLimitKeyAt(int index)
{
    // An index outside the table gives entry 0, so the reference is valid for every argument.
    return kKeys[index < 0 || index >= kWizardLimitKeys ? 0 : index];
}

std::optional<double> ParseLimitNumber(const std::string& text)
{
    const std::string t = Trimmed(text);
    if (t.empty() || t.size() > 64)
        return std::nullopt;
    // Plain decimal notation only: no hexadecimal, no "inf" or "nan".
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    // The character filter lets "1-2" through, but strtod stops after the 1, so the end check
    // rejects it. "1e3" is accepted as 1000, and 0 is allowed.
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<int> ParseLimitCount(const std::string& text)
{
    const std::string t = Trimmed(text);
    if (t.empty() || t.size() > 16)
        return std::nullopt;
    for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] >= '0' && t[i] <= '9') && !(i == 0 && t[i] == '+'))
            return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(t.c_str(), &end, 10);
    // A lone "+" passes the filter, yet strtol converts nothing and leaves end at the start, which
    // fails here. The range 1 to 1000000 also keeps the cast to int within bounds.
    if (end != t.c_str() + t.size() || errno == ERANGE || value < 1 || value > 1000000)
        return std::nullopt;
    return static_cast<int>(value);
}

WizardLimitsOutcome EvaluateWizardLimits(const std::optional<std::string> (&texts)[kWizardLimitKeys])
{
    WizardLimitsOutcome out;
    double* doubles[4] = {&out.limits.swuDiff, &out.limits.swuAbs, &out.limits.vpuAbs, &out.limits.vpuDiff};
    for (int i = 0; i < kWizardLimitKeys; ++i) {
        const WizardLimitKey& key = kKeys[i];
        const std::optional<std::string>& text = texts[i];
        // "FALSE" counts as absent because LoadWizardLimits passes it as the fallback of the read.
        const bool missing = !text || text->empty() || *text == "FALSE";
        double value = key.defaultValue;
        if (!missing) {
            out.log.push_back(key.readLog);
            out.log.push_back(*text);
            bool ok = false;
            if (key.integer) {
                if (const std::optional<int> n = ParseLimitCount(*text)) {
                    value = *n;
                    ok = true;
                }
            } else if (const std::optional<double> d = ParseLimitNumber(*text)) {
                value = *d;
                ok = true;
            }
            if (!ok) {
                // Rejected text is logged and replaced by the default for this run only. No write
                // is queued, so the user's entry stays in the ini as it was.
                out.log.push_back(std::string(key.key) + ": \"" + *text + "\" is not " +
                                  (key.integer ? "a count of 1 or more" : "a number of 0 or more") +
                                  ", the default " + Trimmed(FormatValue(key, key.defaultValue)) + " is used");
                value = key.defaultValue;
            }
        } else {
            // Value still holds the default here, so an absent key is filled in with it.
            out.writes.emplace_back(key.key, FormatValue(key, value));
        }
        if (key.integer)
            out.limits.logScanLength = static_cast<int>(value);
        else
            *doubles[i] = value;
    }
    return out;
}

bool LoadWizardLimits(CCameraAdjustment_Thread& worker)
{
    std::optional<std::string> texts[kWizardLimitKeys];
    for (int i = 0; i < kWizardLimitKeys; ++i) {
        std::string value;
        if (ReadTestIniValue(kWizardLimitsSection, kKeys[i].key, "FALSE", value))
            texts[i] = value;
    }
    const WizardLimitsOutcome outcome = EvaluateWizardLimits(texts);
    for (const std::string& line : outcome.log)
        Log_Msg(line);
    worker.m_dVariation_SWU_Diff.store(outcome.limits.swuDiff);
    worker.m_dVariation_SWU_Abs.store(outcome.limits.swuAbs);
    worker.m_dVariation_VPU_Abs.store(outcome.limits.vpuAbs);
    worker.m_dVpuMax.store(outcome.limits.VpuMax());
    worker.m_dVpuMin.store(outcome.limits.VpuMin());
    worker.m_dVariation_VPU_Diff.store(outcome.limits.vpuDiff);
    worker.SetLogScanLength(outcome.limits.logScanLength);
    // A failed write is only logged: the worker has its limits by now, and the function returns
    // true all the same.
    for (const auto& [key, text] : outcome.writes)
        if (!WriteTestIniValue(kWizardLimitsSection, key, text))
            Log_Msg("Cannot write " + key + " to " + kTestIniName);
    return true;
}

}  // namespace lensguide
