/*
 * Answers questions about the output of a scanner's pipeline: whether it fits the scan type asked
 * for, how long its lines are and how its samples are laid out. The output entries find the
 * pipeline by record index, have it fill a CImPar and derive their answer from that, so a record
 * without a pipeline ends in an error or a 0. The error lookup stands apart and searches a table
 * by the low 16 bits of a code.
 */
#include "lowlevel/pipedriver/output_checks.h"

#include <string>

#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/im_par.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "pipeline/pipral.h"
#if __has_include("errors/ErrorTables.h")
#include "errors/ErrorTables.h"
#define QLN_PIPEDRIVER_WITH_ERROR_TABLES 1
#else
#define QLN_PIPEDRIVER_WITH_ERROR_TABLES 0
#endif

namespace qln::lowlevel::pipedriver {
namespace {

constexpr int kOk = 0;
constexpr int kInternalError = -115;

CPipral* PipelineOf(int n) {
    if (n < 0 || n >= api::kPipelineRecords)
        return nullptr;
    return api::g_ScannerInfo[n].pSWScanner;
}

// Data set 0 of the scanner's pipeline only offers colour modes.
bool ColourOnly(int n) {
    const api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    // The pipeline is the fallback for a record without its own collection; it is dereferenced
    // here, so the caller must have found pSWScanner non-null first.
    void* ref = rec.pScannerDataCol ? rec.pScannerDataCol : rec.pSWScanner->GetScannerRef();
    auto* col = static_cast<pipral::IScannerDataCol*>(ref);
    if (!col || col->GetNrScannerData() < 1)
        return false;
    pipral::IScannerData* set = col->GetScannerData(0);
    return set && set->GetModeSupport() == pipral::eColorOnly;
}

}  // namespace

int CheckGrayColorMatch(int n, uint8_t scanType) {
    if (scanType != kGrayScanType && scanType != kColourScanType)
        return kOk;
    CPipral* pipe = PipelineOf(n);
    if (!pipe)
        return kInternalError;
    pipral::CImPar out;
    const int rc = pipe->GetOutputParameters(out);
    if (rc != kOk)
        return rc;
    const int colours = out.colorsPerPixel;
    // ColourOnly comes last: it runs when a one-colour output meets a colour scan, which a
    // colour-only scanner may still do. Three colours with a gray scan do not match.
    const bool match = (colours == 1 && scanType == kGrayScanType) || (colours == 3 && scanType == kColourScanType) ||
                       (colours == 1 && scanType == kColourScanType && ColourOnly(n));
    if (match)
        return rc;
    TraceLine(1, " Error scanSetWindow and scanScan do not match (gray/color)");
    pipe->Log(true, " scanSetWindow and scanScan do not match (gray/color)");
    return kInternalError;
}

int GetOutputBytesPerLine(int n) {
    CPipral* pipe = PipelineOf(n);
    if (!pipe)
        return 0;
    pipral::CImPar out;
    if (pipe->GetOutputParameters(out) != kOk)
        return 0;
    return out.bytesPerLine;
}

int GetOutputFormat(int n, int32_t& pixelsPerLine, uint8_t& colorsPerPixel, uint8_t& bytesPerSample) {
    pixelsPerLine = 0;
    colorsPerPixel = 0;
    bytesPerSample = 0;
    CPipral* pipe = PipelineOf(n);
    if (!pipe)
        return kInternalError;
    pipral::CImPar out;
    const int rc = pipe->GetOutputParameters(out);
    if (rc != kOk)
        return rc;
    pixelsPerLine = out.actualPixelsPerLine;
    colorsPerPixel = static_cast<uint8_t>(out.colorsPerPixel);
    // The output keeps no sample width of its own: whole bytes of a line
    // over its samples (1 or 2), 0 when the line is empty or uneven.
    const long long samples = static_cast<long long>(out.actualPixelsPerLine) * out.colorsPerPixel;
    // For 1000 pixels of 3 colours there are 3000 samples: 6000 bytes give 2, 9000 give 3 and so
    // 0, 3001 leave a rest and give 0.
    if (samples > 0 && out.bytesPerLine > 0 && out.bytesPerLine % samples == 0) {
        const long long perSample = out.bytesPerLine / samples;
        bytesPerSample = perSample <= 2 ? static_cast<uint8_t>(perSample) : 0;
    }
    return rc;
}

int FindScannerErrorIndex(int code) {
#if QLN_PIPEDRIVER_WITH_ERROR_TABLES
    const auto table = ScannerErrorTable();
    // The low 16 bits are taken as signed, so -115 and 65421 (0xFF8D) look up the same entry.
    const auto wanted = static_cast<int16_t>(code & 0xFFFF);
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].number == wanted)
            return static_cast<int>(i);
#else
    (void)code;
#endif
    return -1;
}

}  // namespace qln::lowlevel::pipedriver
