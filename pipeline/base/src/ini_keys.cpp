/*
 * Holds the table of ini keys with their defaults, one part for numbers and one for texts, and
 * offers them as views and through a lookup by name. Nothing here reads the ini file.
 */
#include <cstring>
#include <strings.h>

#include "pipeline/base/ini.h"

namespace {

// Each row is section, key and default. The readers get their default from the caller:
// GetNrPracticalProcessors passes 0 and 1 for the HOST keys itself, so a change to those rows has
// to be made there too.
constexpr PipralIniKey kKeys[] = {
    {"LOGGING", "LOG_LEVEL", 0},
    {"LOGGING", "LOG_SCANSETTINGS", 0},
    {"LOGGING", "LOG_LINE_INFO", 0},
    {"LOGGING", "LOG_SEQUENCE_NUMBER", 0},
    {"LOGGING", "LOG_MATLAB_DATA", 0},
    {"LOGGING", "LOG_LIVE_COLORMATCH", 0},
    {"LOGGING", "LOG_LIVE_STITCH", 0},
    {"LOGGING", "LOG_LIVE_ALIGNMENT", 0},
    {"HOST", "OVERRULE_NR_PROCESSORS", 0},
    {"HOST", "NUMBEROFPROCESSORS", 1},
    {"BUFFERING_SYSTEM", "OVERRULE", 0},
    {"BUFFERING_SYSTEM", "NR_START_BUFFERS", 10},
    {"BUFFERING_SYSTEM", "NR_END_BUFFERS", 10},
    {"BUFFERING_SYSTEM", "NR_INBETWEEN_BUFFERS", 20},
    {"PARALLEL", "PARALLEL_BCO", 1},
    {"PARALLEL", "PARALLEL_LGO", 1},
    {"PARALLEL", "PARALLEL_DNS", 1},
    {"PARALLEL", "PARALLEL_DNS2", 1},
    {"PARALLEL", "PARALLEL_LD", 0},
    {"PARALLEL", "PARALLEL_LA", 1},
    {"PARALLEL", "PARALLEL_LA_MATCH", 1},
    {"PROCESSOR", "CFC_DIVISIONS", 3},
    {"PROCESSOR", "INVERT", 0},
    {"PROCESSOR", "WRITER_START", 0},
    {"PROCESSOR", "WRITER_END", 0},
    {"PROCESSOR", "WRITER_ALL", 0},
    {"PROCESSOR", "WRITER_ONE_NAME", 0},
    {"PROCESSOR", "WRITER_SPLITTER", 0},
    {"PROCESSOR", "WRITER_PATCH_PRELINES", 0},
    {"PROCESSOR", "STATIC_BCO", 0},
    {"EXTRAS", "LOG_PERFORMANCE", 0},
    {"EXTRAS", "LOG_GRAYMATCH", 0},
    {"EXTRAS", "LOG_BW_PATCHES", 0},
    {"EXTRAS", "LOG_CONTROL_RAM_MASK", 0},
    {"EXTRAS", "LOGLINESPERBUFFER", 0},
    {"EXTRAS", "MARK_STITCH", 0},
    {"EXTRAS", "MARK_STITCH_AREA", 0},
    {"EXTRAS", "MARK_INTERPOLATED_PIXELS", 0},
    {"EXTRAS", "IGNORE_WHITE_PATCH_LEFT", 0},
    {"EXTRAS", "BORDER_CURVE_VALUE", 25},
    {"EXTRAS", "GENERATE_PRESCANLINES_ERROR", 0},
    {"EXTRAS", "LCM_CORREL_MIN", 150},
    {"EXTRAS", "ODD_IP", -1},
    {"EXTRAS", "EVEN_IP", -1},
    {"EXTRAS", "LIVE_STITCH_LASER_ONLY", 1},
    {"EXTRAS", "WRITER_KEEP", 1},
    {"EXTRAS", "WRITER_DISCARD", 0},
    {"EXTRAS", "FORCE_VAD_FAMILY", 0},
    {"EXTRAS", "SIMULATE_ATAC", 0},
    {"EXTRAS", "LOG_IMAGE_BUFFERS", 0},
    {"EXTRAS", "LOG_RAW_DATA", 0},
    {"EXTRAS", "SENDSAMEDATAMANYTIMES", 0},
    {"EXTRAS", "DITHER_SEED", -1},
    {"SCANNER", "DISABLE_PROCESSING", 0},
};

// Defaults are kept as text even where they look like numbers, as with "4.0".
constexpr PipralIniTextKey kTextKeys[] = {
    {"EXTRAS", "LS_RATIO", "4.0", 100},
    {"EXTRAS", "LS_DIST", "9.0", 100},
    {"EXTRAS", "LS_DIF", "2.0", 100},
    {"SCANNER", "FLASH_PATH", "", 260},
};

}  // namespace

// The spans point at static arrays, so they stay valid as long as the library is loaded.
std::span<const PipralIniKey> PipralIniKeys() { return kKeys; }
std::span<const PipralIniTextKey> PipralIniTextKeys() { return kTextKeys; }

// Neither name may be null. Case is ignored, so "processor" and "cfc_divisions" give 3 whatever
// the fallback is; a pair that is not listed gives the fallback.
int PipralIniDefault(const char* section, const char* key, int fallback) {
    for (const PipralIniKey& k : kKeys)
        if (strcasecmp(k.section, section) == 0 && strcasecmp(k.key, key) == 0)
            return k.def;
    return fallback;
}
