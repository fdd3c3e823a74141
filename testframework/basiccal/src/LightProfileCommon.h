// Shared pieces of the light-profile steps: formatted log lines, the task's
// settings (the defaults when none are linked), the result counters of the
// current resolution and area kind, and the picture's element geometry.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "errors/ErrorTables.h"
#include "results/ResultsBasicCalibration.h"

namespace lightprofile {

inline constexpr int kMissingProfiles = 306;
inline constexpr int kBadProfileValues = 912;

inline int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

__attribute__((format(printf, 1, 2))) inline void LogF(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Log_Msg(line);
}

inline void LogMissingPicture(const char* method) { Log_Msg(std::string("ERROR: ") + method + " missing picture"); }

inline void LogDone(const char* method)
{
    Log_Msg(std::string(method) + " done");
    TheLog().Flush();
}

inline bool Verbose() { return TheLog().GetLogLevel() > 2; }

inline const qln::worker::CalibrateBasicParameters& Settings(const CPCAidedBasicCalibration& cal)
{
    static const qln::worker::CalibrateBasicParameters defaults;
    return cal.m_ptrSettings ? *cal.m_ptrSettings : defaults;
}

inline int Channels(const CPicture& pic) { return pic.IsRGB() ? 3 : 1; }

// A gray or RGB picture whose buffer holds all its lines.
inline bool UsablePicture(const CPicture& pic)
{
    return (pic.IsGray() || pic.IsRGB()) && pic.m_iWidth > 0 && pic.m_iHeight > 0 && pic.HoldsPicture();
}

// The counters of the current resolution and area kind; a resolution index
// outside the record gives a scratch cell, so nothing outside is written.
struct Counters {
    explicit Counters(CPCAidedBasicCalibration& cal)
        : results(cal.m_ptrResults),
          mode(cal.m_iDpiModeIndex),
          kind(cal.m_bWhiteProfile ? 1 : 0),
          valid(results && mode >= 0 && mode < CResults_BasicCalibration::kUseModes)
    {
    }
    using Table = int32_t (CResults_BasicCalibration::*)[CResults_BasicCalibration::kUseModes][2];
    int32_t& At(Table table)
    {
        if (!valid) {
            scratch = 0;
            return scratch;
        }
        return (results->*table)[mode][kind];
    }
    int32_t& Pixels()
    {
        if (!valid) {
            scratch = -1;
            return scratch;
        }
        return results->m_iLightProfilePixels[mode];
    }
    int32_t& Warnings()
    {
        if (!results) {
            scratchWarnings = 0;
            return scratchWarnings;
        }
        return results->m_iBadWarningCount;
    }
    CResults_BasicCalibration* results;
    int mode;
    int kind;
    bool valid;
    int32_t scratch = 0;
    int32_t scratchWarnings = 0;
};

inline uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace lightprofile
