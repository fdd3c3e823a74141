/*
 * Sets up and tears down the calibration object and holds the helpers its steps share: abort and
 * failure state, step texts, buffer allocation and default reference values. The sub-objects are
 * raw pointers owned here and are null while absent, so they are tested before use and reset after
 * deletion. The scanner pointer may also be null and is not deleted here. Abort and
 * SetCalibrationFailed only record state and pass it on, and HasFailed is where the separate
 * failure marks come together.
 */
#include "basiccal/PCAidedBasicCalibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "cis/A2CalibrateFirstLine.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/StandardFolders.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

// SEND data type and qualifier of the stop command of the scanner's own
// basic calibration.
constexpr int kCalibrationCommandType = 253;
constexpr int kStopInternalCalibration = 33;

// Allocates n elements and fills them, or leaves them uninitialised when value is null. On failure
// *out is null and no exception is thrown for lack of memory. A length of zero succeeds with a
// non-null block, which must be released with delete[] like the others.
template <typename T>
bool AllocFilled(T** out, int64_t n, const T* value)
{
    if (!out)
        return false;
    *out = nullptr;
    if (n < 0)
        return false;
    T* block = new (std::nothrow) T[static_cast<size_t>(n)];
    if (!block)
        return false;
    if (value && n > 0)
        std::fill(block, block + n, *value);
    *out = block;
    return true;
}

}  // namespace

// Makes a key=value line out of a text: "Version 3.1 beta" becomes "Version=3.1 beta". Later
// blanks stay, and a text without a blank is unchanged.
void ReplaceFirstBlank(std::string& text)
{
    const size_t blank = text.find(' ');
    if (blank != std::string::npos)
        text[blank] = '=';
}

// The result ends with a slash, so callers can append a file name directly.
std::string CPCAidedBasicCalibration::ProgramFolder()
{
    std::string folder = qln::environment::GetProgramDataFolder().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

CPCAidedBasicCalibration::CPCAidedBasicCalibration(CScanner* scanner, int programKind) : m_ptrScanner(scanner)
{
    m_ProgramInfo.Load(programKind, "Version", "Build");
    ReplaceFirstBlank(m_ProgramInfo.versionLine);
    ReplaceFirstBlank(m_ProgramInfo.buildLine);
    if (m_ptrScanner) {
        // One inquiry flag switches both the extended offset range and the 16-bit gain. Without a
        // scanner both keep their initial values.
        const bool flag = m_ptrScanner->InquiryPages().GetFlag(PageC6, 46, 0, false);
        m_bExtendedOffsetRange = flag;
        m_b16BitGain = flag;
    }
    const std::string folder = ProgramFolder();
    // The strict comparison leaves room for the terminating zero. A folder that does not fit is
    // not copied at all, rather than cut short.
    if (folder.size() < sizeof m_szOutputFolder)
        std::memcpy(m_szOutputFolder, folder.c_str(), folder.size() + 1);
    m_szErrorText[0] = '\0';
    // The starting reference values are saved before any sheet can change them. UseDefaultValues
    // depends on these copies to get back to them.
    std::copy(std::begin(m_dWhiteRefRgb), std::end(m_dWhiteRefRgb), m_dWhiteRefRgbBarCode);
    std::copy(std::begin(m_dBlackRefRgb), std::end(m_dBlackRefRgb), m_dBlackRefRgbBarCode);
    std::copy(std::begin(m_dWhiteRefRgb), std::end(m_dWhiteRefRgb), m_dWhiteRefRgbDefault);
    std::copy(std::begin(m_dBlackRefRgb), std::end(m_dBlackRefRgb), m_dBlackRefRgbDefault);
}

CPCAidedBasicCalibration::~CPCAidedBasicCalibration()
{
    FreeBuffers();
    // FreeBuffers has released the sub-objects already; the order here is
    // that of their owner's destruction.
    delete m_pCisBinGainOffset;
    m_pCisBinGainOffset = nullptr;
    delete m_pCisGainOffsetCalibration;
    m_pCisGainOffsetCalibration = nullptr;
    delete m_pScan;
    m_pScan = nullptr;
    delete m_pFirstLineCalibration;
    m_pFirstLineCalibration = nullptr;
    delete m_pLensCorrection;
    m_pLensCorrection = nullptr;
    delete m_pStartStopCalibration;
    m_pStartStopCalibration = nullptr;
}

// Raises the abort flag here and in whichever sub-objects exist at the moment. Nothing is deleted,
// because a running step may still be using them; each has to notice its flag and return. The
// calibration counts as failed from then on.
void CPCAidedBasicCalibration::Abort()
{
    m_bAbort = true;
    if (m_pCisGainOffsetCalibration)
        m_pCisGainOffsetCalibration->Cancel();
    if (m_pCisBinGainOffset)
        m_pCisBinGainOffset->m_bCancelled = true;
    if (m_pFirstLineCalibration)
        m_pFirstLineCalibration->SetAbort(true);
    if (m_pStartStopCalibration)
        m_pStartStopCalibration->Cancel();
    if (m_pScan)
        m_pScan->m_bAbort = true;
    m_bCalibrationFailed = true;
    if (m_ptrScanner)
        m_ptrScanner->DumpFirmwareTrace();
}

// Leaves m_iErrorNo alone, so a failure can be marked without having an error number.
void CPCAidedBasicCalibration::SetCalibrationFailed()
{
    m_bCalibrationFailed = true;
    if (m_ptrScanner)
        m_ptrScanner->DumpFirmwareTrace();
}

// Either mark is enough by itself: a step may set an error number without the failed flag, or the
// flag without a number.
bool CPCAidedBasicCalibration::HasFailed(bool alsoFailed) const
{
    return m_bCalibrationFailed || m_iErrorNo != 0 || alsoFailed;
}

// Creates the object on first use. The scanner and the debug setting are copied only at that
// moment, so a later change of m_bLensCorrectionMode takes effect only after ReleaseLensCorrection
// and a new call. False means that memory ran out.
bool CPCAidedBasicCalibration::EnsureLensCorrection()
{
    if (!m_pLensCorrection) {
        m_pLensCorrection = new (std::nothrow) CLensCorrection;
        if (!m_pLensCorrection)
            return false;
        m_pLensCorrection->m_ptrScanner = m_ptrScanner;
        m_pLensCorrection->m_bDebugPictures = m_bLensCorrectionMode;
    }
    return true;
}

void CPCAidedBasicCalibration::ReleaseLensCorrection()
{
    delete m_pLensCorrection;
    // The reset lets EnsureLensCorrection build a fresh object and keeps the destructor from
    // deleting this one twice.
    m_pLensCorrection = nullptr;
}

void CPCAidedBasicCalibration::ReleaseCisGainOffsetCalibration()
{
    delete m_pCisGainOffsetCalibration;
    m_pCisGainOffsetCalibration = nullptr;
}

// Sends the stop command only in states 6 and 8. In other states, or without a scanner, it returns
// 0 without sending, so 0 does not prove that a calibration was stopped.
int CPCAidedBasicCalibration::AbortScannerCalibration()
{
    if (!m_ptrScanner)
        return 0;
    const int state = m_ptrScanner->GetScannerStateByte();
    if (state != 6 && state != 8)
        return 0;
    return ScanFwd_Send(m_ptrScanner->GetHandle(), nullptr, 0, kCalibrationCommandType, kStopInternalCalibration);
}

void CPCAidedBasicCalibration::SetStepTextCallback(StepTextCallback callback)
{
    // A null callback is ignored, so one that has been set can be replaced but not removed.
    if (callback)
        m_pfnStepText = callback;
}

void CPCAidedBasicCalibration::ShowStepText(const std::string& text) const
{
    if (m_pfnStepText)
        m_pfnStepText(text.c_str());
}

double CPCAidedBasicCalibration::GetScannerWidthInch() const
{
    if (!m_ptrScanner)
        return 0.0;
    // The inquiry gives the width in 1/1200 inch, so 14400 is 12.0 inches. The floating-point
    // divisor keeps fractions of an inch.
    return m_ptrScanner->InquiryPages().GetUInt32(PageC1, 28, 0) / 1200.0;
}

bool CPCAidedBasicCalibration::GetInquiryC6Byte84Bit31() const
{
    if (!m_ptrScanner)
        return false;
    return (m_ptrScanner->InquiryPages().GetUInt32(PageC6, 84, 0) & 0x80000000u) != 0;
}

bool CPCAidedBasicCalibration::AllocFilledInts(int32_t** out, int64_t n, int32_t value)
{
    return AllocFilled(out, n, &value);
}

bool CPCAidedBasicCalibration::AllocFilledDoubles(double** out, int64_t n, double value)
{
    return AllocFilled(out, n, &value);
}

// The elements are not initialised and must be written before they are read.
bool CPCAidedBasicCalibration::AllocDoubles(double** out, int64_t n)
{
    return AllocFilled<double>(out, n, nullptr);
}

// Overwrites the bar code values as well as the working ones, because SendReferenceValues reads
// the bar code arrays. The gray references take the middle element of the colour defaults. The two
// flags are cleared since the values no longer come from a bar code.
void CPCAidedBasicCalibration::UseDefaultValues()
{
    m_bDefaultValues = true;
    m_iSheetType = 2;
    std::copy(m_dWhiteRefRgbDefault, m_dWhiteRefRgbDefault + 3, m_dWhiteRefRgb);
    std::copy(m_dWhiteRefRgbDefault, m_dWhiteRefRgbDefault + 3, m_dWhiteRefRgbBarCode);
    m_dWhiteRefGray = m_dWhiteRefRgbDefault[1];
    std::copy(m_dBlackRefRgbDefault, m_dBlackRefRgbDefault + 3, m_dBlackRefRgb);
    std::copy(m_dBlackRefRgbDefault, m_dBlackRefRgbDefault + 3, m_dBlackRefRgbBarCode);
    m_dBlackRefGray = m_dBlackRefRgbDefault[1];
    m_bWhiteRefFromBarCode = false;
    m_bBlackRefFromBarCode = false;
}

// Builds the path only; whether the file exists is for the caller to test.
std::filesystem::path CPCAidedBasicCalibration::RudadiSwitchFile()
{
    return qln::environment::GetProgramDataFolder() / "Rudadi.On";
}
