/*
 * Sets up the scan object that the analysis points to, runs it, has the paper loaded again and
 * writes the pictures out as TIFF files. A failure up to and including the paper load ends the run
 * at once with that step's code, so no file is written. The pictures stay in the scan object and
 * the files are copies, which is why a failed write is only logged and the result is still 0.
 */
#include "seams/LiveStitchScan.h"

#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "environment/StandardFolders.h"
#include "livestitch/LiveStitchAnalysis.h"
#include "scanner/CScanner.h"

std::string LiveStitchPicturePath(const std::string& folder, int area)
{
    char name[64];
    // The letters count up from 'A': area 2 gives "_LiveAlignAndStitch_CD.tif".
    std::snprintf(name, sizeof name, "_LiveAlignAndStitch_%c%c.tif", 'A' + area, 'A' + area + 1);
    return folder + "/" + name;
}

QlnResult RunLiveStitchScan(CLiveStitchAnalysis& analysis)
{
    CScanner* scanner = analysis.m_pScanner;
    CStitchAreaScan* scan = analysis.m_pStitchAreaScan;
    if (scanner == nullptr || scan == nullptr) {
        Log_Msg("Live align-and-stitch: no scanner or no stitch-area scan");
        return qln::errors::kEFail;
    }
    // Stitching off: the cameras' pictures are compared as they come.
    int result = scanner->Adjust().OnlyUnstitch(AdjustWait);
    if (result != 0) return static_cast<QlnResult>(result);

    const int dpi = scanner->GetResolution();
    scan->m_pScanner = scanner;
    scan->m_iBandWidth = dpi;  // one inch per area
    scan->m_iDpi = dpi;
    scan->m_dWindowY = 3.0;
    scan->m_dWindowHeight = 23.0;
    scan->m_iRgbLevel = 255;
    scan->m_Scan.m_bSkipModeSelection = true;  // keep the scanner's DPI mode
    scan->m_bReloadPaper = false;

    Log_Msg("Pre SAS scan");
    result = scan->Run(true);
    Log_Msg("Post SAS scan");
    if (result != 0) return static_cast<QlnResult>(result);

    result = scanner->LoadPaperAndWait();
    if (result != 0) return static_cast<QlnResult>(result);

    const std::string folder = qln::environment::GetProgramDataFolder().string();
    // Each area lies between two neighbours, so three cameras give two areas, AB and BC. The
    // loop's second bound keeps a larger count within the pictures the scan object holds.
    const int areas = scanner->GetCameraCount() - 1;
    for (int i = 0; i < areas && i < CStitchAreaScan::kPictureCount; ++i) {
        const CPicture* picture = scan->GetPicture(i);
        if (picture == nullptr) continue;
        const QlnResult written = picture->WriteTiff(LiveStitchPicturePath(folder, i).c_str());
        if (written != 0) Log_Msg("Live align-and-stitch: the picture could not be written: " + LiveStitchPicturePath(folder, i));
    }
    return 0;
}
