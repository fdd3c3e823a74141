/*
 * Compares the grey patches of a scanned IT8 chart with the values of a reference file. DoTest
 * clears the earlier sums, scans and, when the scan's code is 0, analyses. Analyse loads the
 * references first, since the white balance needs them, then copies camera 0 out of the scan,
 * turns it and lets CFindIT8 look for the chart. Measured and balanced values go to index 0 of the
 * per-camera arrays. When no chart is found, the camera's picture is shown in the file manager,
 * provided saving is on.
 */
#include "checkbench/match/It8MatchTest.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "colourstitchlens/MatrixColorCalibration.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace fs = std::filesystem;

bool DrawIt8MatchSheet(CPicture& sheet, int dpi)
{
    if (!sheet.AllocForScan(20.0, 45.0, dpi, PIC_RGB)) return false;
    sheet.m_iHeight = static_cast<int>(45.0 * dpi + 0.5);
    sheet.m_iReceived = sheet.m_iHeight * sheet.m_iWidth * 3;
    sheet.SetCameraPixels(0, sheet.m_iWidth);
    sheet.FillRectInches(0, 0, 20, 45, 255, 255, 255);
    sheet.FillRectInches(0.9, 0, 0.1, 45, 0, 0, 0);
    sheet.FillRectInches(19, 0, 0.1, 45, 0, 0, 0);
    const int w = sheet.m_iWidth;
    const int h = sheet.m_iHeight;
    sheet.DrawHorizontalSegment(0, 0, w, 0, 0, 0, 0);
    sheet.DrawHorizontalSegment(h - 1, 0, w, 0, 0, 0, 0);
    sheet.DrawVerticalSegment(0, 0, h, 0, 0, 0, 0);
    sheet.DrawVerticalSegment(w - 1, 0, h, 0, 0, 0, 0);
    // At 300 dpi this is row 6750, the middle of the 13500 rows.
    sheet.DrawHorizontalSegment(static_cast<int>(22.5 * dpi + 0.5), 0, w, 150, 150, 150, 150);
    // The line at 20 inches is the sheet's last column: the border stays black there.
    for (int inch = 2; inch <= 20; inch += 2) {
        const int x = inch * dpi;
        if (x < w) sheet.DrawVerticalSegment(x, 0, h, 150, 150, 150, 150);
    }
    return true;
}

std::string It8ReferencePath(const std::string& name)
{
    const fs::path relative(name);
    // On Windows a name such as "C:x" or "\x" is not absolute, yet joining it to a folder would
    // drop part or all of that folder, so root name and root directory are tested as well.
    if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return {};
    // Any ".." component refuses the name, even in "IT8/../a.it8", which would stay inside; a file
    // name such as "a..b" passes.
    for (const fs::path& part : relative)
        if (part == "..") return {};
    std::string program;
    const fs::path inProgram = GetProgramPath(program) ? fs::path(program) / relative : fs::path();
    // With an error code, is_regular_file reports a path it cannot query as false instead of
    // throwing.
    std::error_code error;
    if (!inProgram.empty() && fs::is_regular_file(inProgram, error)) return inProgram.string();
    const std::string data = CCIS_Match_Test::DataFile("");
    const fs::path inData = data.empty() ? fs::path() : fs::path(data) / relative;
    if (!inData.empty() && fs::is_regular_file(inData, error)) return inData.string();
    // Neither folder holds the file. The program folder's path is returned if that folder is
    // known, else the data folder's, which is empty when that is unknown too.
    return inProgram.empty() ? inData.string() : inProgram.string();
}

// The result points into the calibration's own table, so it must not be used after that table is
// gone.
const ColorPatch* FindReferenceEntry(const CMatrixColorCalibration& mcc, const char* name)
{
    if (mcc.m_pRefTable == nullptr || name == nullptr) return nullptr;
    // The field's size bounds the comparison, so a name that fills it without a terminator is not
    // read past its end. The terminator takes part otherwise: "GS1" does not match "GS10".
    for (int i = 0; i < mcc.m_iRefCount; ++i)
        if (std::strncmp(mcc.m_pRefTable[i].name, name, sizeof mcc.m_pRefTable[i].name) == 0)
            return &mcc.m_pRefTable[i];
    return nullptr;
}

CIT8_Match_Test::CIT8_Match_Test(CScanner* scanner) : m_pScanner(scanner) {}

std::string CIT8_Match_Test::CameraFile()
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_IT8MatchScan_Camera_%c.tif", "", 'A');
    return CCIS_Match_Test::DataFile(name);
}

QlnResult CIT8_Match_Test::DoTest()
{
    // Without a scanner Scan returns this 0 unchanged, and the picture already in m_Picture is
    // analysed.
    m_Result = 0;
    m_bFound[0] = 0;
    for (int c = 0; c < kMatchCameras; ++c)
        for (int p = 0; p < kIt8GreyPatches; ++p)
            for (int ch = 0; ch < 3; ++ch) {
                m_dSum[c][p][ch] = 0.0;
                m_iCount[c][p][ch] = 0;
            }
    m_bUseCameraPicture = false;
    Scan();
    if (m_Result == 0) Analyse();
    return m_Result;
}

QlnResult CIT8_Match_Test::Scan()
{
    if (m_pScanner == nullptr) {
        Log_Msg("CIT8_Match_Test::Scan: no scanner");
        return m_Result;
    }
    m_pScanner->WriteScanOption0(m_bLiveGrayMatching ? 1 : 0);
    const double width = m_pScanner->InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_Picture;
    // The 12 inches at 300 dpi make 3600 rows, far above the kMatchMinLines that Analyse asks for.
    m_Result = static_cast<QlnResult>(m_Scan.Scan(0.0, kIt8ScanTopInches, width, kIt8ScanLengthInches, kIt8ScanDpi,
                                                  3, false, 255, 0, 50, 0, 1.0, 0, 0, -1));
    // Set to 1 after every scan, even though live grey matching is off by default for this test.
    m_pScanner->WriteScanOption0(1);
    m_pScanner->LoadPaperAndWait();
    if (m_bSaveScan) m_Picture.WriteTiff(CCIS_Match_Test::DataFile(kIt8ScanName).c_str());
    return m_Result;
}

bool CIT8_Match_Test::LoadReferences(const std::string& path)
{
    if (path.empty()) {
        Log_Msg("CIT8_Match_Test: the reference file's name leaves the program's folders: " + m_strReferenceName);
        return false;
    }
    CMatrixColorCalibration mcc;
    mcc.Scanner() = m_pScanner;
    mcc.LoadIT8RefFile(path.c_str());
    if (mcc.m_pRefTable == nullptr || mcc.m_iRefCount <= 0) return false;
    for (int i = 0; i < kIt8GreyPatches; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "GS%d", i);
        const ColorPatch* entry = FindReferenceEntry(mcc, name);
        // A patch missing from the file keeps its earlier reference, which is 0 if none was ever
        // loaded.
        if (entry == nullptr) continue;
        const double lab[3] = {entry->L, entry->a, entry->b};
        LabToRgb(lab, m_dReference[i], kIt8ReferenceScale, 0, false);
    }
    return true;
}

void CIT8_Match_Test::Analyse()
{
    // The result is not used: without a readable table the analysis goes on with the references it
    // already has.
    LoadReferences(It8ReferencePath(m_strReferenceName));
    if (m_Picture.m_iHeight <= kMatchMinLines) return;
    CPicture& camera = m_CameraPicture[0];
    const std::string cameraFile = CameraFile();
    bool found = false;
    if (m_Picture.CopyCamera(0, camera)) {
        // Turned before it is saved and searched, so the file shows the picture as the finder gets
        // it.
        camera.Rotate90();
        if (m_bSaveScan) camera.WriteTiff(cameraFile.c_str());
        CFindIT8 finder;
        finder.m_ptrPic = &camera;
        found = finder.SearchThreshold(nullptr);
        if (found) {
            m_bFound[0] = 1;
            // The first grey patch, GS0, serves as white for all 24.
            const double* white = finder.m_dMeasuredRGB[kIT8GrayFirst];
            for (int p = 0; p < kIt8GreyPatches; ++p) {
                const double* measured = finder.m_dMeasuredRGB[kIT8GrayFirst + p];
                for (int ch = 0; ch < 3; ++ch) {
                    m_dMeasured[0][p][ch] = measured[ch];
                    m_dSum[0][p][ch] += measured[ch];
                    ++m_iCount[0][p][ch];
                    // A channel whose white patch reads 0 has no white balance.
                    m_bWhiteBalanceInvalid[0][p][ch] = white[ch] == 0.0;
                    // Scales each channel so that GS0 lands on its reference: reference 250, white
                    // 200 and measured 100 give 125. With a white of 0 the old value stays, and
                    // the flag above marks it as unusable.
                    if (white[ch] != 0.0) m_dWhiteBalanced[0][p][ch] = m_dReference[0][ch] / white[ch] * measured[ch];
                }
            }
        }
    } else {
        Log_Msg("CIT8_Match_Test: camera A holds no picture");
    }
    if (!found) {
        m_bFound[0] = 0;
        // With saving off nothing is written, so there is no file to show either.
        if (m_bSaveScan && camera.HoldsPicture() && !cameraFile.empty()) {
            camera.WriteTiff(cameraFile.c_str());
            ShowInExplorer(cameraFile);
        }
    }
    // Turns the sums into means in place and leaves the counts. After DoTest each count is at most
    // 1, so the values do not change; a further analysis needs both cleared first.
    for (int c = 0; c < kMatchCameras; ++c)
        for (int p = 0; p < kIt8GreyPatches; ++p)
            for (int ch = 0; ch < 3; ++ch)
                if (m_iCount[c][p][ch] > 0) m_dSum[c][p][ch] /= m_iCount[c][p][ch];
}

}  // namespace qln::checkbench
