/*
 * Calibrates a scanner's colours from a scanned IT8 target, or verifies an earlier calibration,
 * for one or several resolution modes. SetScanner must come before Run, which prepares the result
 * folder and hands each mode to ProcessResolution. That brackets ProcessScanMode with switching
 * the gray tone match values off and on. ProcessScanMode gets a picture from ScanIT8 or from disk,
 * repeats until the target is found, then evaluates it against the reference file. m_bCalibrate
 * decides the rest: calibration stores the computed matrix in the scanner, while verification only
 * compares the error with a limit.
 */
#include "measure/ColorCalibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CColorMatrix.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/FileHelpers.h"
#include "measure/ResultLookups.h"
#include "platform/folders.h"
#include "platform/text_format.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

using plat::Format;

// These numbers are not results in themselves: each goes through ErrorNumberToResult before it is
// returned.
constexpr int kErrorIT8FileNotFound = 522;
constexpr int kErrorSheetNotRecognized = 523;
constexpr int kErrorVerificationOutOfLimits = 530;
constexpr int kErrorNotColorCalibrated = 1032;
constexpr int kErrorStoragePath = 939;
// A failed scan that received this much picture data counts as a scan.
constexpr int kEnoughScanBytes = 1000;
constexpr int kPaperReadySeconds = 90;
// Joined by plain concatenation, so the output folder in front of it has to end with a slash.
constexpr const char* kSubFolder = "ColorCalibration/";

// A null source gives an empty string, and a path longer than the array is cut but still
// terminated. Taking the array by reference keeps sizeof at the full array size, not that of a
// pointer.
void CopyPath(char (&to)[CSW2_ColorCalibration::kPathChars], const char* from)
{
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// Tells whether a matrix is the identity within 0.001 per element, so rounding in a stored matrix
// does not matter: 1.0005 on the diagonal passes, 0.002 beside it fails.
bool IsUnity(const double (&m)[9])
{
    for (int i = 0; i < 9; ++i) {
        // In a row-by-row 3x3 matrix the diagonal sits at 0, 4 and 8.
        const bool diagonal = i % 4 == 0;
        if (diagonal ? (m[i] < 0.999 || m[i] > 1.001) : (m[i] < -0.001 || m[i] > 0.001))
            return false;
    }
    return true;
}

void LogMatrixRows(const double (&m)[9])
{
    for (int row = 0; row < 3; ++row)
        Log_Msg(Format("%8.4f %8.4f %8.4f", m[3 * row], m[3 * row + 1], m[3 * row + 2]));
}

}  // namespace

// Accepts a single path component only, because ProcessScanMode appends the name to a folder.
// Null, empty, "." and ".." are refused, as are separators and control characters; a name such as
// "..a" is still accepted.
bool IsPlainFileName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test against
        // 0x20; the cast lets UTF-8 names pass.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

CSW2_ColorCalibration::CSW2_ColorCalibration()
    : m_pFinder(std::make_unique<CFindIT8>()),
      m_pMcc(std::make_unique<CMatrixColorCalibration>()),
      m_pScan(std::make_unique<CScan>())
{
}

CSW2_ColorCalibration::~CSW2_ColorCalibration() = default;

// The evaluator gets the same pointer, so both work on one scanner. The scanner is not owned here
// and has to outlive the runs.
void CSW2_ColorCalibration::SetScanner(CScanner* scanner)
{
    m_pScanner = scanner;
    m_pMcc->Scanner() = scanner;
}

// Built on first use and kept until the next Run resets it. It dereferences m_pScanner, so callers
// must come after Run's null check.
CColorMatrix& CSW2_ColorCalibration::Matrix()
{
    // The matrices are reached through the scanner's handle as it is when
    // the run starts.
    if (!m_pMatrix) {
        m_iHandle = m_pScanner->GetHandle();
        m_pInterface = std::make_unique<CScannerInterface>(m_iHandle);
        m_pMatrix = std::make_unique<CColorMatrix>(*m_pInterface);
    }
    return *m_pMatrix;
}

// Builds the path for one attempt. The second attempt of a verification at 300 gives
// "ColorCalibration/300dpi_rescan1_Verify" plus the suffix below the output folder; the first
// attempt has no rescan part.
std::string CSW2_ColorCalibration::MakeFileName(const std::string& suffix) const
{
    std::string name = std::string(m_szOutputFolder) + kSubFolder + std::to_string(m_iResolution) + "dpi";
    if (m_iRescanCounter > 0)
        name += "_rescan" + std::to_string(m_iRescanCounter);
    if (!m_bCalibrate)
        name += "_Verify";
    return name + suffix;
}

int CSW2_ColorCalibration::Run(const char* outputFolder, const char* referenceFile)
{
    Log_Msg("CSW2_ColorCalibration::Run");
    if (m_pScanner == nullptr)
        return ErrorNumberToResult(kErrorSheetNotRecognized);
    if (!m_pScanner->IsColorScanner())
        return 0;
    // The matrix object was built from the interface, so it goes first. Dropping both makes
    // Matrix() fetch the scanner's current handle.
    m_pMatrix.reset();
    m_pInterface.reset();
    // The pictures and point lists go to a folder of their own below the
    // task's result folder: a link planted at its name is refused before
    // anything of the scanner changes, so nothing is written where it leads.
    const std::string root = outputFolder ? outputFolder : "";
    std::string folder = root;
    if (m_bUseSubFolder)
        folder += kSubFolder;
    // Strips trailing slashes but leaves a lone "/" intact: "/out/ColorCalibration/" becomes
    // "/out/ColorCalibration".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (root.empty()) {
        qln::environment::MakeDirectoryPath(folder);
    } else if (const std::string refusal = plat::MakeFolderBelow(root, folder); !refusal.empty()) {
        Log_Msg_Txt("CSW2_ColorCalibration: the result folder is refused", refusal);
        return ErrorNumberToResult(kErrorStoragePath);
    }
    // Calibration starts from unity matrices in each mode, so an old correction does not colour
    // the new measurement. It also lets ProcessResolution recognise a matrix that was never
    // replaced. The mode is written first so that SetUnityAll runs with that mode selected.
    if (m_bCalibrate) {
        const int modes = m_pScanner->GetDpiModeCount();
        for (int i = 0; i < modes; ++i) {
            if (modes > 1) {
                if (const int r = m_pScanner->WriteDpiMode(m_pScanner->GetDpiOfMode(i)); r != 0)
                    return r;
            }
            if (const int r = Matrix().SetUnityAll(); r != 0)
                return r;
        }
    }
    m_bPassed = false;
    m_iALECount = 0;
    m_vALE.clear();

    CopyPath(m_szOutputFolder, outputFolder);
    CopyPath(m_szReferenceFile, referenceFile);

    // Both the inquiry flag and more than one mode are needed for a pass per mode; otherwise a
    // single pass runs and ProcessResolution writes no mode.
    int count = 1;
    if (m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false) && m_pScanner->GetDpiModeCount() > 1)
        count = m_pScanner->GetDpiModeCount();
    for (int i = 0; i < count; ++i)
        if (const int r = ProcessResolution(i, count); r != 0)
            return r;

    m_pScanner->LoadPaperAndWait();
    // This overwrites m_iResult, so after successful passes Run's return value is that of the
    // paper check alone.
    m_iResult = m_pScanner->Q8_PaperReady(kPaperReadySeconds, false);
    return m_iResult;
}

int CSW2_ColorCalibration::ProcessResolution(int index, int count)
{
    if (count > 1) {
        m_iResolution = m_pScanner->GetDpiOfMode(index);
        if (const int r = m_pScanner->WriteDpiMode(m_iResolution); r != 0)
            return r;
    }
    int r = m_pScanner->SetEnableGrayToneMatchValues(false);
    // A non-zero return is only a reason to ask: the step counts as failed when GetRealError
    // confirms an error.
    if (r != 0) {
        r = m_pScanner->GetRealError();
        if (r != 0)
            return r;
    }
    // A verification leaves the stored NTSC matrix as it found it: the scan
    // and the evaluation below both overwrite it.
    const bool keepNtsc = !m_bCalibrate;
    if (keepNtsc) {
        if (const int rr = Matrix().Remember(ColorMatrixNTSC); rr != 0)
            return rr;
    }
    r = ProcessScanMode();
    // Runs after a failed scan or evaluation too. A restore error is reported only if nothing
    // failed earlier, so the first cause survives.
    if (keepNtsc) {
        const int restored = Matrix().Restore(ColorMatrixNTSC);
        if (r == 0 && restored != 0)
            r = restored;
    }
    if (r != 0)
        return r;
    // Reads the matrix back from the scanner instead of relying on the write having returned 0;
    // one that is still unity means no calibration took effect.
    if (m_bCalibrate) {
        double srgb[9] = {};
        if (const int rr = Matrix().Get(ColorMatrixSRGB, srgb, false); rr != 0)
            return rr;
        if (IsUnity(srgb))
            return ErrorNumberToResult(kErrorNotColorCalibrated);
    }
    r = m_pScanner->SetEnableGrayToneMatchValues(true);
    if (r != 0) {
        r = m_pScanner->GetRealError();
        if (r != 0)
            return r;
    }
    return 0;
}

int CSW2_ColorCalibration::ProcessScanMode()
{
    Log_Msg(Format("CSW2_ColorCalibration::ProcessScanMode 16bitMedian=%d", m_b16BitMedian ? 1 : 0));
    // A fresh finder for each resolution, so no points of the previous mode carry over; rescans
    // within one mode share it.
    m_pFinder = std::make_unique<CFindIT8>();
    m_iRescanCounter = 0;

    for (;;) {
        // With a load path set, pictures come from disk under the same numbering as rescans:
        // "300dpi.tif", then "300dpi_rescan1.tif". The path is used as a bare prefix, so a folder
        // needs its closing slash.
        if (!m_strLoadPath.empty()) {
            std::string path = m_strLoadPath + std::to_string(m_iResolution) + "dpi";
            if (m_iRescanCounter > 0)
                path += "_rescan" + std::to_string(m_iRescanCounter);
            path += ".tif";
            m_Picture.Free();
            m_Picture.ReadTiff(path.c_str());
            // A picture that cannot be read fails its recognition below.
            m_iResult = 0;
        } else {
            m_iResult = ScanIT8();
            // A scan error ends the run at once; only a sheet that was not found leads to another
            // attempt.
            if (m_iResult != 0)
                return m_iResult;
        }
        m_pFinder->m_ptrPic = m_pFinder->m_ptrPic_Raw = &m_Picture;

        std::string histogram;
        if (m_bSaveScans) {
            m_Picture.WriteTiff(MakeFileName(".tif").c_str());
            if (m_b16BitMedian)
                histogram = std::string(m_szOutputFolder) + kSubFolder + "histogram" + std::to_string(m_iResolution) +
                            ".txt";
        }
        const bool found = m_pFinder->SearchThreshold(histogram.c_str());
        // The finder works on m_Picture itself, so writing it again after the search captures
        // whatever the search changed in it.
        if (m_bSaveScans)
            m_Picture.WriteTiff(MakeFileName("_Marked.tif").c_str());
        if (found) {
            m_pFinder->SaveIT8PointsWithRef(MakeFileName("_Raw.txt").c_str(), m_szReferenceFile);
            m_pFinder->SaveIT8Points(MakeFileName("_sRGB.txt").c_str());
        } else {
            if (m_bSaveErrorPicture)
                m_Picture.WriteTiff(MakeFileName("_Error.tif").c_str());
            Log_Msg("Rescan IT8 ::::::::::::::::: ");
            m_pFinder->SaveIT8Points(MakeFileName("_Error_sRGB.txt").c_str());
            // m_iRescans counts the repeats, not the attempts: with 2, the counter runs 0, 1, 2
            // and the third miss gives up.
            if (m_iRescanCounter >= m_iRescans) {
                m_iResult = ErrorNumberToResult(kErrorSheetNotRecognized);
                return m_iResult;
            }
        }
        // Counted before the exit test, so after the loop it equals the number of attempts made.
        // MakeFileName called from there on would add a rescan suffix even if the first attempt
        // succeeded.
        ++m_iRescanCounter;
        if (found)
            break;
    }

    // The reference file name comes from the sheet's label: only a plain
    // file name is opened.
    if (!IsPlainFileName(m_szReferenceFile)) {
        Log_Msg(Format("Reference file name not usable: %s", m_szReferenceFile));
        Log_Msg("Calculate_dE::COLOR_CALIBRATION_ERROR_IT8DATA_IT8_FILE_NOT_FOUND");
        m_iResult = ErrorNumberToResult(kErrorIT8FileNotFound);
        return m_iResult;
    }
    // The IT8 folder setting is used only when longer than ten characters; otherwise the reference
    // is looked up in "IT8/" below the output folder.
    const std::string reference = std::strlen(m_szIT8Folder) > 10
                                      ? std::string(m_szIT8Folder) + m_szReferenceFile
                                      : std::string(m_szOutputFolder) + "IT8/" + m_szReferenceFile;
    CMatrixColorCalibration& mcc = *m_pMcc;
    // The evaluator lives as long as this object, so its settings are refreshed here before each
    // evaluation.
    mcc.m_strBlackPatch = m_strBlackPatch;
    mcc.m_strWhitePatch = m_strWhitePatch;
    mcc.m_bCalcMatrix = m_bAdjustMatrix;
    mcc.m_bAdjustGainOffset = m_bAdjustGainOffset;
    mcc.m_fBlackAdd = m_fFlareOffset;
    mcc.m_fWhiteDiv = m_fFlareGain;
    mcc.m_dWhiteScale = 255.0;
    m_iResult = 0;
    if (!mcc.Calculate_dE(m_pFinder.get(), reference.c_str(), 1)) {
        Log_Msg("Calculate_dE::COLOR_CALIBRATION_ERROR_IT8DATA_IT8_FILE_NOT_FOUND");
        m_iResult = ErrorNumberToResult(kErrorIT8FileNotFound);
    }

    // One error value is kept per verified resolution, and m_iALECount stays equal to the size of
    // m_vALE. A value out of limits becomes an error, so Run stops before the remaining modes.
    if (!m_bCalibrate && m_iResult == 0) {
        m_vALE.push_back(mcc.m_dALE);
        ++m_iALECount;
        if (!WithinALELimit(mcc.m_dALE)) {
            m_bPassed = false;
            Log_Msg_Double("ERROR:: MAX_ALE Exceeded.", kMaxALE);
            Log_Msg_Double("ERROR:: sRGB_ALE.", mcc.m_dALE);
            m_iResult = ErrorNumberToResult(kErrorVerificationOutOfLimits);
        } else {
            m_bPassed = true;
        }
    }
    if (m_bCalibrate && m_iResult == 0) {
        m_bPassed = true;
        mcc.Calculate_ColorAccuracy(m_pFinder.get(), reference.c_str(), 1, static_cast<unsigned>(m_iResolution));
    }

    // Done in both modes and after a failed evaluation as well, without hiding an earlier error.
    // In a verification, ProcessResolution then puts the remembered matrix back.
    if (const int r = Matrix().SetUnity(ColorMatrixNTSC); r != 0 && m_iResult == 0)
        m_iResult = r;

    if (m_bCalibrate && m_iResult == 0) {
        int dpi = 0;
        m_pScanner->ReadDpiMode(&dpi);
        double m[9];
        for (int i = 0; i < 9; ++i)
            m[i] = mcc.m_dCscMatrix[i / 3][i % 3];
        if (const int r = Matrix().Set(ColorMatrixNTSC, m); r != 0)
            return m_iResult = r;
        // The sRGB slot is the lasting copy: ProcessResolution checks it, and a later verification
        // loads it into the NTSC slot before scanning.
        if (const int r = Matrix().Set(ColorMatrixSRGB, m); r != 0)
            return m_iResult = r;
        Log_Msg(Format("Set sRGB matrix DPI: %d", dpi));
        LogMatrixRows(m);
    }
    return m_iResult;
}

int CSW2_ColorCalibration::ScanIT8()
{
    double left = 0, top = 0, width = 0, length = 0;
    GetIT8ScanWindow(m_pScanner->GetScannerWidthInches(), &left, &top, &width, &length);
    // Scanners with this flag are scanned from the left edge with 1.0 more width: left 2 and width
    // 9 become 0 and 10.
    if (m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false)) {
        left = 0;
        width += 1.0;
        m_pScanner->EnableAllCalculations(true);
        if (m_pScanner->IsFamily11())
            length += 1.0;
    }
    // A custom area moves only the corner; width and length stay as computed above.
    if (m_bCustomArea) {
        left = m_dCustomLeft;
        top = m_dCustomTop;
    }
    // Verification has to scan through the stored calibration, so the sRGB matrix is copied into
    // the NTSC slot first. ProcessResolution has already remembered the old content.
    if (!m_bCalibrate) {
        double srgb[9] = {};
        if (const int r = Matrix().Get(ColorMatrixSRGB, srgb, false); r != 0)
            return r;
        if (const int r = Matrix().Set(ColorMatrixNTSC, srgb); r != 0)
            return r;
        int dpi = 0;
        m_pScanner->ReadDpiMode(&dpi);
        Log_Msg(Format("Set sRGB matrix DPI: %d", dpi));
        LogMatrixRows(srgb);
    }
    m_pScan->m_ptrScanner = m_pScanner;
    m_pScan->m_ptrPic = &m_Picture;
    m_pScan->m_bSkipModeSelection = true;
    // The cap applies to the scan only: with a limit of 300, a scanner set to 600 scans at 300,
    // while file names keep using m_iResolution.
    const int resolution = std::min(m_pScanner->GetResolution(), m_iHighestResolution);
    int r = m_pScan->Scan(left, top, width, length, resolution, 4, false, 255, 0, 100, 0, 1.0, 0, 0, -1);
    if (r != 0) {
        // The scan error is dropped here and the search decides: a picture cut short before the
        // target is complete can still lead to a rescan.
        if (m_Picture.m_iReceived >= kEnoughScanBytes)
            return 0;
        m_pScanner->GetRealError(r);
        // A code the diagnostics table does not hold is still a failure.
        const int code = DiagnosticsCodeToResult(r);
        return code != 0 ? code : r;
    }
    return 0;
}
