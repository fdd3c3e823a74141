/*
 * Writes one CSV line per time step: opening names the columns, a row start adds the elapsed time,
 * and then one call per camera adds width and centre, in the order of the header's letters.
 */
#include "camera/CameraAdjustLog.h"

#include <algorithm>

void OpenCameraAdjustLog(CsvLogFile* record, const std::string& prefix, int cameras)
{
    if (!record)
        return;
    OpenCsvLogFile(record, prefix + "CameraAdjust.csv");
    if (!record->m_pFile)
        return;
    const char sep = record->m_cSeparator;
    LogFilePrintf(record, "[msec]%c", sep);
    // The clamp limits the header to eight column pairs, A to H.
    for (int cam = 0; cam < std::clamp(cameras, 0, 8); ++cam)
        LogFilePrintf(record, "%c width%c %c center%c ", 'A' + cam, sep, 'A' + cam, sep);
}

void CameraAdjustLogRowStart(CsvLogFile* record, uint32_t now)
{
    if (!record || !record->m_pFile)
        return;
    // The line break comes first, so a row stays open until the next one starts.
    LogFilePrintf(record, "\n%d%c ", static_cast<int>(CsvElapsedMs(*record, now)), record->m_cSeparator);
}

void CameraAdjustLogRowStart(CsvLogFile* record)
{
    if (!record || !record->m_pFile)
        return;
    LogFilePrintf(record, "\n%d%c ", static_cast<int>(CsvElapsedMs(*record)), record->m_cSeparator);
}

void CameraAdjustLogCamera(CsvLogFile* record, double width, double centre)
{
    if (!record || !record->m_pFile)
        return;
    LogFilePrintf(record, "%.2f%c %.2f%c ", width, record->m_cSeparator, centre, record->m_cSeparator);
}
