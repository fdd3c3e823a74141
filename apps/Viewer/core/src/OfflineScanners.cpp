#include "viewer/OfflineScanners.h"

namespace qln::viewer {

// The CIS tools move every camera's window; a stored file has none, so each
// camera of the fixed count reads as the whole first 25 lines.
void HoldInquiryPagesEmpty(CScanner& scanner) {
    for (PageType page : {PageInquiry, PageC0, PageC1, PageC2, PageC3, PageC4, PageC5, PageC6, PageC7, PageC8})
        scanner.InquiryPages().SetBuffer(page, {});
}

int CScannerFixed::ReadCisStartStop(int* starts, int* stops) {
    for (int i = 0; i < m_cameraCount; ++i) {
        if (starts)
            starts[i] = 0;
        if (stops)
            stops[i] = 25;
    }
    return 0;
}

int CScannerFixed::ReadStartStop(bool, int* start, int* stop) {
    if (start)
        *start = -1;
    if (stop)
        *stop = -1;
    return 0;
}

int CScannerFixed::ReadCameraPixelRanges(int* firsts, int* lasts, int count) {
    for (int i = 0; i < count; ++i) {
        if (firsts)
            firsts[i] = -1;
        if (lasts)
            lasts[i] = -1;
    }
    return 0;
}

int CScannerFixed::GetStitchValues(int values[7]) {
    for (int i = 0; i < 7; ++i)
        values[i] = 0;
    return 0;
}

}  // namespace qln::viewer
