// The main oscilloscope dialog's camera adjustment settings: the host's
// record, or one the dialog builds with its log prefix (the process's log
// file name or the service folder, the serial number's folder and the UTC
// time stamp), then the analysis's family settings, the switches kept in
// step with the analysis and CameraAdjust.csv.
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "camera/CameraAdjustLog.h"
#include "environment/FileHelpers.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {

// The folder part of a log prefix ("a/b/2024-..._" gives "a/b/").
std::string FolderOfPrefix(const std::string& prefix)
{
    const size_t slash = prefix.find_last_of('/');
    return slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
}

std::string OwnLogPrefix(CScanner* scanner)
{
    std::string prefix;
    if (const char* log = CCaption::GetGlobalLogFilePointer(); log != nullptr && *log != '\0')
        prefix = log;
    else
        prefix = qln::environment::GetServiceFolderWithSlash().string();
    const std::string serial = scanner != nullptr ? scanner->GetSerialNumber() : std::string();
    if (!serial.empty())
        prefix += SerialNumberFolderName(serial) + "/";
    const std::string folder = FolderOfPrefix(prefix);
    if (!folder.empty() && !qln::environment::MakeDirectoryPath(folder))
        Log_Msg("Camera adjustment log folder not made: " + folder);
    return prefix + qln::environment::GetTimeStampPrefix();
}

}  // namespace

void COscilloscope_Dialog::SetCameraAdjustmentSettings(qln::worker::CameraAdjustmentParamRecord* settings)
{
    if (settings != nullptr) {
        m_pOwnSettings.reset();
        m_3X.m_ptrSettingsCameraAdjustment = settings;
    } else {
        m_pOwnSettings = std::make_unique<qln::worker::CameraAdjustmentParamRecord>();
        m_pOwnSettings->OutputFolder = OwnLogPrefix(m_pScanner);
        m_pOwnSettings->Text = m_pOwnSettings->OutputFolder;
        m_3X.m_ptrSettingsCameraAdjustment = m_pOwnSettings.get();
    }
    qln::worker::CameraAdjustmentParamRecord& s = *m_3X.m_ptrSettingsCameraAdjustment;
    if (m_pScanner != nullptr)
        m_3X.ApplyModelSettings(m_pScanner->GetScannerFamily());
    C3X::Sync(m_3X.m_bUseFloatingOap, s.UseFloatingOap);
    C3X::Sync(m_3X.m_bDisableAutoRequestOapPositioning, s.DisableAutoRequestOapPositioning);
    m_3X.SyncLimit();
    if (s.LogToCsvFile) {
        m_pCameraAdjustLog = std::make_unique<CsvLogFile>();
        OpenCameraAdjustLog(m_pCameraAdjustLog.get(), s.Text, m_pScanner != nullptr ? m_pScanner->GetCameraCount() : 0);
    }
}

}  // namespace qln::optotune
