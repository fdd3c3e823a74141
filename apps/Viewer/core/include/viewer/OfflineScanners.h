// Two scanners that answer the analysis code of the live tools without a
// scanner: CScannerFixed from fixed values and the few fields a viewer fills
// from a file's header, CSimScanner from the stored values of a simulated
// four-camera colour scanner. Neither opens the scanner library, nor loads
// it: their inquiry pages are held empty from the start, so every operation
// they leave alone answers the defaults a CScanner that was never opened
// gives, without asking the library.
#pragma once
#include <cstdint>
#include <string>

#include "scanner/CScanner.h"

namespace qln::viewer {

// Every inquiry page of the scanner read as empty (no values: each read
// gives its default), so that nothing asks the library for a page.
void HoldInquiryPagesEmpty(CScanner& scanner);

class CScannerFixed : public CScanner {
public:
    CScannerFixed() { HoldInquiryPagesEmpty(*this); }

    int ReadCisStartStop(int* starts, int* stops) override;
    int ReadStartStop(bool second, int* start, int* stop) override;
    int ReadCameraPixelRanges(int* firsts, int* lasts, int count) override;
    ~CScannerFixed() override = default;
    int GetStitchValues(int values[7]) override;
    int GetScannerType() override { return m_scannerType; }
    int GetCameraCount() override { return m_cameraCount; }
    int GetDpiModeCount() override { return 1; }
    int GetScannerFamily() override { return m_scannerFamily; }
    int GetResolution() override { return m_resolution; }

    // The oscilloscope viewer fills these from the file before use.
    int32_t m_resolution = 0;
    int32_t m_cameraCount = 0;
    int32_t m_scannerFamily = 5;
    int32_t m_scannerType = 7;
};

class CSimScanner : public CScanner {
public:
    CSimScanner() { HoldInquiryPagesEmpty(*this); }
    ~CSimScanner() override = default;

    std::string GetScannerName() override { return m_name; }
    int GetGeneration() override { return m_generation; }
    bool IsColorScanner() override { return m_colorScanner; }
    int GetCameraCount() override { return m_cameraCount; }

    int32_t m_cameraCount = 4;
    int32_t m_generation = 6;
    std::string m_name = "SimulatedScanner";
    bool m_colorScanner = true;
};

}  // namespace qln::viewer
