/*
 * Formats the scanner library's lines for the main log and keeps the comma-separated scan-settings
 * file. Lines for the client take two paths: the main log gets the prefixed text, and the callback
 * gets its own wording without the prefix. The settings file is the shared object
 * g_ScanSettingsLog: opening it writes two caption lines, later rows are appended, and rows sent
 * while it is closed are dropped. A row must therefore come after a successful open.
 */
#include "pipeline/library/client_log.h"

#include <cstdio>
#include <filesystem>

#include "pipeline/base/host.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace pipral {

namespace {

// Appends one caption per camera, numbered from 0: two cameras add ", ppc0, ppc1", and a count of
// zero or less adds nothing. Both caption lines go through here, so their camera columns stay
// aligned.
std::string WithCameras(const char* captions, int nrCameras) {
    std::string text = captions;
    for (int i = 0; i < nrCameras; ++i)
        text += ", ppc" + std::to_string(i);
    return text;
}

}  // namespace

std::string ClientLogLine(const std::string& text) { return "###    QLNLOWLEVEL logs: " + text + "   ###"; }

void WriteClientLog(int level, bool toClient, const std::string& text, const std::string& clientText) {
    // The level applies to the main log line only; the callback depends on toClient alone.
    PipralLogLine(level, ClientLogLine(text));
    if (toClient)
        CallPipralLogCallback(clientText + "\n");
}

std::string ScanSettingsFileName() {
    const std::filesystem::path program = plat::ProgramPath();
    char name[200];
    // A program "scan.bin" in process 42 gives "ScanSettings_scan.bin_pid42.csv". snprintf cuts at
    // the array size and still ends the text with a zero.
    std::snprintf(name, sizeof name, "ScanSettings_%s%s_pid%d.csv", program.stem().string().c_str(),
                  program.extension().string().c_str(), static_cast<int>(plat::CurrentProcessId()));
    return name;
}

std::string ScanSettingsColumnNames(int nrCameras) {
    return WithCameras(
        ", mode, rgb/gray, rgb/gray, dpix, dpiy, req dpix, req dpiy, binning, speed, width, height, offx, offy, "
        "colorspace, satlvl, pixel type, 7 bars gray matching, 7 bars gray matching values, 7 bars gray matching "
        "values,BP, BP, BP, BP, WP, WP, WP, WP, CD, OE, BCO, LGO, MEXP, CD2, LGO2, PGO, DNS, DNS2, LD, IPOE, DWNS, "
        "LIN, SSTC, CFC, SCA1, TIFF, CSC, C2G, LS, LGM1, LGM2, LCM, GAM, LA1, LA2, OVLP, ST, SCA2, ppl, bpl",
        nrCameras);
}

std::string ScanSettingsDescriptions(int nrCameras) {
    return WithCameras(
        ", , requested, scanned, scanned, scanned, requested, requested, HW mode, , , , , , NTSC/sRGB, , , enabled, "
        "has calibrated values, has applied values,R, G, B, Gr, R, G, B, Gr, Camera Delay (CIS), Odd Even, Black "
        "Correction, Line Gain Offset, Multi Exposure, Camera Delay 2 (CIS), Line Gain Offset 2, Pixel Gain Offset, "
        "Denoise (CCD), Denoise 2 (CCD), Line Delay (CCD), Interpolate Odd Even, Downscale, Linearity, Sub Segment "
        "Pixels (CIS), Color Fringing Correction (CIS), Scaling 1, Tiff Writer, CSC, Color2Gray, Live Stitch, Live "
        "Gray Matching 1, Live Gray Matching 2, Live Color Matching, Gamma, Live Alignment 1, Live Alignment 2, Remove "
        "Overlap, Blurred Stitching, Scaling2, ppl, bpl",
        nrCameras);
}

bool OpenScanSettingsLog(int nrCameras) {
    PipralLogLine(2, "OpenLogSettings");
    // An open file is kept before the ini file is even read, so the captions are written once and
    // keep the camera count of the call that opened it.
    if (g_ScanSettingsLog.is_open())
        return true;
    if (ReadPipralIniFile("LOGGING", "LOG_SCANSETTINGS", 0, false) != 1) {
        PipralLogLine(2, "LOG_SCANSETTINGS not activated in ini file");
        return false;
    }
    PipralLogLine(2, "LOG_SCANSETTINGS activated in ini file");
    const std::string name = ScanSettingsFileName();
    PipralLogLine(2, "OpenLogSettings: " + name);
    // The ini folder may exist while the file can not be made: only an open
    // file counts as success.
    if (!OpenLocalLogFile(g_ScanSettingsLog, name.c_str()) || !g_ScanSettingsLog.is_open()) {
        g_ScanSettingsLog.Close();
        PipralLogLine(2, "OpenLogSettings failed");
        return false;
    }
    PipralLogLine(2, "OpenLogSettings succeeded");
    // These two lines must follow the open check, because WriteScanSettingsLine silently drops
    // text while the file is closed.
    WriteScanSettingsLine(ScanSettingsColumnNames(nrCameras));
    WriteScanSettingsLine(ScanSettingsDescriptions(nrCameras));
    return true;
}

bool ScanSettingsLogIsOpen() { return g_ScanSettingsLog.is_open(); }

void WriteScanSettingsLine(const std::string& line) {
    if (g_ScanSettingsLog.is_open())
        g_ScanSettingsLog.WriteRaw(line + "\n");
}

void CloseScanSettingsLog() {
    // Closing a file that was never opened does nothing, so a pipeline can call this without
    // knowing whether its open succeeded.
    if (g_ScanSettingsLog.is_open())
        g_ScanSettingsLog.Close();
}

}  // namespace pipral
