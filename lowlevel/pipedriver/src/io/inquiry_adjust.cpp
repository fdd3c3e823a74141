// Inquiry pages of a pipeline scanner as the client sees them: the firmware
// reports what it delivers, the client gets what the pipeline makes of it.
#include <cstdio>
#include "lowlevel/pipedriver/big_endian.h"
#include <exception>
#include <stdexcept>
#include <vector>
#include <string>

#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/readiness.h"
#include "models/conf_mgr.h"

namespace qln::lowlevel::pipedriver {
namespace {

// Rewrites inquiry pages in place so that the client sees what the pipeline delivers instead of
// what the firmware reported. The entry function hands the page to a dispatcher, which lets some
// page codes through untouched and for the others needs the scanner's pipeline, manager and first
// data set before it picks the adjuster for the code. Page length decides which fields are
// changed, so a short page gets only part of the changes. Field tables drive a trace of the values
// before and after, and an exception on this path becomes an error code in the entry function.
constexpr int kMultiExposureStage = 4;  // place of the multi-exposure stage in the calculation list

struct Field {
    const char* label;
    int at;
    int size;  // 1, 2 or 4
    int shownFrom = 0;  // shown only when the length is at least this
};

// One report line per field below the length.
void Report(const uint8_t* page, int length, int code, const Field* fields, int count, bool before) {
    if (g_iTraceLevel.load() < 3)
        return;
    if (before) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", code);
        TraceLine(3, " Overwriting bytes in scanInquiryPage 0x", hex, ": ");
    }
    TraceLine(3, before ? "   Before : " : "   After : ");
    for (int i = 0; i < count; ++i) {
        const Field& f = fields[i];
        // A field must lie wholly inside the page: the 4-byte field at 28 is shown from a length
        // of 32 on and left out at 31.
        if (f.at + f.size > length || length < f.shownFrom)
            continue;
        const long long value = f.size == 4 ? ReadBe32(page + f.at) : f.size == 2 ? ReadBe16(page + f.at) : page[f.at];
        TraceLine(3, f.label, value);
    }
}

const Field kC1Fields[] = {
    {"    Scan width                             : ", 28, 4},
    {"    Threshold modes supported              : ", 51, 4},
    {"    Minimum sharpen/soften value           : ", 55, 1},
    {"    Maximum sharpen/soften value           : ", 56, 1},
    {"    Auto buffer threshold support          : ", 69, 1},
    {"    Auto camera alignment support          : ", 70, 1},
    {"    Lens correction function support       : ", 86, 1},
    {"    Gamma table size                       : ", 110, 4},
    {"    Calibration features                   : ", 95, 1, 95},
    {"    Software exposures                     : ", 105, 1, 105},
    {"    Batch mode                             : ", 123, 1, 123},
    {"    Modes                                  : ", 125, 1, 123},
    {"    Extended thickness support             : ", 122, 1, 123},
};
const Field kC2Fields[] = {
    {"    MaxDpiX                                : ", 12, 4},
    {"    MaxDpiY                                : ", 28, 4},
    {"    Threshold modes with limited DPI range : ", 36, 4},
    {"    X direction limited range minimum DPI  : ", 40, 4},
    {"    X direction limited range maximum DPI  : ", 44, 4},
    {"    Y direction limited range minimum DPI  : ", 48, 4},
    {"    Y direction limited range maximum DPI  : ", 52, 4},
};
const Field kC3Fields[] = {{"    Supported X resolution                 : ", 8, 4}};
const Field kC4Fields[] = {
    {"    RGB mode                               : ", 4, 1},
    {"    RGB0 mode                              : ", 5, 1},
    {"    4 bit indexed mode                     : ", 6, 1},
    {"    8 bit indexed mode                     : ", 7, 1},
    {"    CMY mode                               : ", 8, 1},
    {"    CMY0 mode                              : ", 9, 1},
    {"    CMYK mode                              : ", 10, 1},
    {"    Color Space Converter                  : ", 12, 1},
    {"    LUT size                               : ", 32, 4},
    {"    Gamma table size                       : ", 36, 4},
    {"    Index table size                       : ", 40, 4},
    {"    Maximum number of graytones            : ", 44, 4},
    {"    Buffer size                            : ", 48, 4},
    {"    Line delay                             : ", 52, 4},
    {"    Coarse delay                           : ", 58, 2, 60},
    {"    Maximum exposures per line             : ", 79, 1, 80},
};

template <size_t N>
constexpr int Count(const Field (&)[N]) {
    return static_cast<int>(N);
}

// The buffer size comes from the pipeline, the scan width from the data set and most abilities
// from the model's manager. Fields not touched here keep the firmware's value.
void AdjustC1(int n, uint8_t* p, int L, pipral::CConfMgr& mgr, pipral::IScannerData& set, CPipral& pipe) {
    if (L > 7 && p[8] == 2 && !g_bScanOpenLib2)
        p[8] = 1;
    if (L > 12 && p[13] == 1)
        p[13] = mgr.SupportIndependentDPIxy() ? 1 : 0;
    if (L > 27) {
        const int size = pipe.GetBufferSize();
        // Without a positive size from the pipeline the scanner's own buffer size stays in the
        // page.
        if (size > 0)
            WriteBe32(p + 24, static_cast<uint32_t>(size));
    }
    if (L > 31)
        WriteBe32(p + 28, static_cast<uint32_t>(set.GetAllowedScanWidth()));
    // Zero in bytes 51-54 tells the client that no threshold modes are supported.
    if (L > 54)
        WriteBe32(p + 51, 0);
    for (int at : {55, 56, 70})
        if (L > at)
            p[at] = 0;
    if (L > 86) {
        const int eha = mgr.EHAorALESupport();
        // Only bit 0 is replaced, and only for an answer of 0 or 1; with any other answer the byte
        // stays. A byte of 0x07 and an answer of 0 give 0x06.
        if (eha == 0 || eha == 1)
            p[86] = static_cast<uint8_t>((p[86] & ~1) | eha);
    }
    if (L > 105)
        p[105] = 1;
    IPipralLibrary* lib = PipralLibrary();
    // A setting of the pipeline library, 0 unless given, turns on one feature bit in each of two
    // bytes; their other bits are kept.
    if (lib && lib->IniValue("EXTRAS", "SIMULATE_ATAC", 0) == 1) {
        if (L > 82)
            p[82] |= 0x01;
        if (L > 95)
            p[95] |= 0x04;
    }
    if (L > 122)
        p[123] = mgr.HasBatchModeSupport() ? 1 : 0;
    if (L > 125)
        p[125] = GetReportedBinningModes(n);
    if (L > 113)
        WriteBe32(p + 110, 4096);
    if (L > 122)
        p[122] = set.GetExtThicknessSupport() ? 1 : 0;
    if (L > 94)
        p[94] = 3;
    if (L > 81) {
        // The flag at 77 and the 4-byte limit at 78-81 belong together, so both wait for a length
        // above 81. A limit of 0 clears the flag and is still written.
        const int slope = mgr.GetGammaSlopeLimit();
        p[77] = slope > 0 ? 1 : 0;
        WriteBe32(p + 78, static_cast<uint32_t>(slope));
    }
}

// The limited-range fields are emptied, and the resolutions reported for the pipeline replace the
// firmware's. Each goes to two places, X to 4 and 12 and Y to 20 and 28, so the pairs have to be
// kept equal.
void AdjustC2(int n, uint8_t* p, int L) {
    for (int at : {36, 40, 44, 48, 52})
        if (L > at + 3)
            WriteBe32(p + at, 0);
    const auto x = static_cast<uint32_t>(GetReportedResolutionX(n));
    const auto y = static_cast<uint32_t>(GetReportedResolutionY(n));
    if (L > 7)
        WriteBe32(p + 4, x);
    if (L > 15)
        WriteBe32(p + 12, x);
    if (L > 23)
        WriteBe32(p + 20, y);
    if (L > 31)
        WriteBe32(p + 28, y);
}

void AdjustC4(uint8_t* p, int L, pipral::CConfMgr& mgr) {
    if (L > 4)
        p[4] = 1;
    // Bytes 5 to 10 are the remaining colour and indexed modes; clearing them leaves RGB in byte 4
    // as the one mode offered.
    for (int at = 5; at <= 10; ++at)
        if (L > at)
            p[at] = 0;
    if (L > 12)
        p[12] = 1;
    if (L > 39)
        WriteBe32(p + 36, 4096);
    if (L > 43)
        WriteBe32(p + 40, 0);
    if (L > 47)
        WriteBe32(p + 44, 256);
    if (L > 59) {
        // The delay goes out as 16 bits, high byte first: 300 is 0x012C and becomes 0x01 at 58 and
        // 0x2C at 59.
        const int delay = mgr.GetCoarseDelay_100mm();
        p[58] = static_cast<uint8_t>(delay >> 8);
        p[59] = static_cast<uint8_t>(delay);
    }
    if (L > 77 && mgr.GetHas16BitOutputSupport())
        p[77] |= 0x02;
    if (L > 79) {
        // The flags start as false and are indexed by calculation stage. The exposures per line
        // survive only when the model uses the multi-exposure stage.
        bool add[pipral::kNrCalcs] = {};
        mgr.GetApplicableCalculations(add);
        if (!add[kMultiExposureStage])
            p[79] = 0;
    }
}

// Page 0xC5: per camera the real pixel count after the cameras' 4-byte
// records; a camera whose field would leave the page is skipped.
void AdjustC5(uint8_t* p, int L, pipral::IScannerData& set, std::vector<Field>& fields,
              std::vector<std::string>& labels) {
    const int cams = set.GetNrCam();
    for (int i = 0; i < cams; ++i) {
        // With 4 cameras the 4-byte records fill bytes 8-23 and the counts go to 24, 26, 28 and
        // 30. The positions only rise, so the first count that does not fit ends the loop.
        const int at = 8 + 4 * cams + 2 * i;
        if (at + 2 > L)
            break;
        const int pixels = set.GetNrRealPixels(i);
        p[at] = static_cast<uint8_t>(pixels >> 8);
        p[at + 1] = static_cast<uint8_t>(pixels);
        labels.push_back("    Number pixels camera " + std::to_string(i) + " : ");
        fields.push_back({nullptr, at, 2});
    }
    // The labels are linked only after the last one is added, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i].label = labels[i].c_str();
}

}  // namespace

// n indexes the record table directly and must be a valid record. Throws when a page that needs
// adjusting meets an incomplete record, so callers have to be ready for an exception.
void AdjustInquiryPage(int n, uint8_t* page, int L, int code) {
    if ((code >= 0x01 && code <= 0xBF) || code >= 0xC9) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", code);
        TraceLine(1, "Unhandled item In Pipral_scanInquiryPage: ");
        TraceLine(1, "  page : 0x", hex);
        return;
    }
    // These pages pass unchanged and without a trace line. As this test comes before the record is
    // looked at, they need no pipeline.
    if (code == 0x00 || code == 0xC0 || code == 0xC7 || code == 0xC8)
        return;
    // The writes further down have fixed places: page 0xC3 needs bytes 8-11 and so a length of 12,
    // page 0xC6 needs byte 43 and so 44. A shorter page is left as it is, which is no error.
    if ((code == 0xC3 && L < 12) || (code == 0xC5 && L < 72) || (code == 0xC6 && L <= 43))
        return;
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    auto* col = static_cast<pipral::IScannerDataCol*>(rec.pScannerDataCol);
    // The first data set answers for the scanner, however many cycle instances there are.
    pipral::IScannerData* set = col ? col->GetScannerData(0) : nullptr;
    if (!rec.pSWScanner || !rec.pConfMgr || !set)
        throw std::runtime_error("pipeline record without data model");
    switch (code) {
    case 0xC1:
        Report(page, L, code, kC1Fields, Count(kC1Fields), true);
        AdjustC1(n, page, L, *rec.pConfMgr, *set, *rec.pSWScanner);
        Report(page, L, code, kC1Fields, Count(kC1Fields), false);
        break;
    case 0xC2:
        Report(page, L, code, kC2Fields, Count(kC2Fields), true);
        AdjustC2(n, page, L);
        Report(page, L, code, kC2Fields, Count(kC2Fields), false);
        break;
    case 0xC3:
        Report(page, L, code, kC3Fields, Count(kC3Fields), true);
        WriteBe32(page + 8, static_cast<uint32_t>(GetReportedResolutionX(n)));
        Report(page, L, code, kC3Fields, Count(kC3Fields), false);
        break;
    case 0xC4:
        Report(page, L, code, kC4Fields, Count(kC4Fields), true);
        AdjustC4(page, L, *rec.pConfMgr);
        Report(page, L, code, kC4Fields, Count(kC4Fields), false);
        break;
    case 0xC5: {
        // The fields are known once the cameras are: report before on a copy.
        std::vector<uint8_t> old(page, page + L);
        std::vector<Field> fields;
        std::vector<std::string> labels;
        labels.reserve(16);
        AdjustC5(page, L, *set, fields, labels);
        Report(old.data(), L, code, fields.data(), static_cast<int>(fields.size()), true);
        Report(page, L, code, fields.data(), static_cast<int>(fields.size()), false);
        break;
    }
    case 0xC6:
        page[43] = 0;
        break;
    default:
        break;
    }
}

// Returns 0 also for a page that was left alone, and -115 after an exception. Changes made before
// the exception stay in the page, so its content is then a mixture of old and new values.
int Pipral_scanInquiryPage(int n, uint8_t* page, int length, int code) {
    try {
        AdjustInquiryPage(n, page, length, code);
        return 0;
    } catch (...) {
        // Every way through the body returns; only an exception ends here.
    }
    ReportPipelineException();
    if (CPipral* pipe = api::g_ScannerInfo[n].pSWScanner)
        pipe->Log(true, "Error in Pipral_scanInquiryPage");
    TraceLine(1, " Caught ERROR in Pipral_scanInquiryPage");
    return -115;
}

}  // namespace qln::lowlevel::pipedriver
