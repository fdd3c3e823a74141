// Adjust and stitch commands (SEND data type 0xFF, qualifier 0, the type as
// 4 bytes big-endian) with the optional wait until the scanner has finished,
// and the scanner's four edge-adjust values.
#pragma once
#include <cstdint>

#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

// 1: wait until the scanner has finished; any other value: return after sending.
enum AdjustOption : int {
    AdjustNoWait = 0,
    AdjustWait = 1,
};

class CALPORT_API CAdjust {
public:
    enum AdjustType : uint32_t {
        TypeDisable = 0,
        TypeOnlyAdjust = 1,
        TypeOnlyStitch = 2,
        TypeAdjustAndStitch = 3,
        TypeAutoStitchLeavingAdjustmentUnchanged = 4,
        TypeOnlyUnstitch = 8,
        TypeAnalogOffsetColor = 0x20,
        TypeEnable = 0xFFFFFFFFu,
    };

    // The longest the wait polls a scanner that keeps reporting that it is
    // adjusting; then it gives up with kAdjustTimeOut.
    static constexpr uint64_t kMaxWaitMs = 15 * 60 * 1000;
    static constexpr int kAdjustTimeOut = 0xA003;

    CAdjust(CScannerInterface& scanner, CInquiryPages& inquiry, CDiagnostics& diagnostics)
        : m_scanner(scanner), m_inquiry(inquiry), m_diagnostics(diagnostics)
    {
    }

    int Disable(AdjustOption option) { return SendAndWait(TypeDisable, option); }
    int OnlyAdjust(AdjustOption option) { return SendAndWait(TypeOnlyAdjust, option); }
    int OnlyStitch(AdjustOption option) { return SendAndWait(TypeOnlyStitch, option); }
    int AdjustAndStitch(AdjustOption option) { return SendAndWait(TypeAdjustAndStitch, option); }
    int AutoStitchLeavingAdjustmentUnchanged(AdjustOption option)
    {
        return SendAndWait(TypeAutoStitchLeavingAdjustmentUnchanged, option);
    }
    int OnlyUnstitch(AdjustOption option) { return SendAndWait(TypeOnlyUnstitch, option); }
    int AnalogOffsetColor(AdjustOption option) { return SendAndWait(TypeAnalogOffsetColor, option); }
    int Enable(AdjustOption option) { return SendAndWait(TypeEnable, option); }

private:
    int SendAndWait(AdjustType type, AdjustOption option);
    int WaitToFinish();
    bool IsSoftwareScanner();

    CScannerInterface& m_scanner;
    CInquiryPages& m_inquiry;
    CDiagnostics& m_diagnostics;
};

class CALPORT_API CEdgeAdjust {
public:
    struct EdgeAdjust {
        int32_t values[4] = {};
    };

    CEdgeAdjust(CScannerInterface& scanner, CInquiryPages& inquiry) : m_scanner(scanner), m_inquiry(inquiry) {}

    int Get(int& a, int& b, int& c, int& d);
    int Set(int a, int b, int c, int d);
    int SetNeutral() { return Set(0, 0, 0, 0); }
    int Remember();
    int Restore();
    void ClearRemembered() { m_remembered = EdgeAdjust{}; }

private:
    int Get(EdgeAdjust& values);
    int Set(const EdgeAdjust& values);
    bool HasNonFlashFunction();
    bool IsSoftwareScanner();

    CScannerInterface& m_scanner;
    CInquiryPages& m_inquiry;
    EdgeAdjust m_remembered;
    bool m_isRemembered = false;
};
