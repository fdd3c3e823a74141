/*
 * Keeps a semicolon-separated log that is flushed after each write, so the lines already written
 * are not left in the stream's buffer if the program dies. Opening closes any earlier file, writes
 * the separator line and takes the start tick for the elapsed times. Without an open file,
 * printing and closing do nothing, so callers need not check whether the open succeeded.
 */
#include "basiccal/CsvLogFile.h"

#include <cstdarg>

#include "platform/atomic_file.h"
#include "platform/clock.h"

CsvLogFile::~CsvLogFile() { CloseCsvLogFile(this); }

void OpenCsvLogFile(CsvLogFile* record, std::string path)
{
    if (!record)
        return;
    CloseCsvLogFile(record);
    record->m_cSeparator = ';';
    record->m_pFile = nullptr;
    record->m_sPath.clear();
    if (path.empty())
        return;
    // The log folders are the station group's too: no link is followed.
    record->m_pFile = plat::OpenResultFileStream(path, false);
    if (record->m_pFile) {
        record->m_sPath = std::move(path);
        std::fprintf(record->m_pFile, "sep=%c\n", record->m_cSeparator);
        std::fflush(record->m_pFile);
    }
    record->m_dwStartTicks = plat::TickCount();
    record->m_dwStartTicksHighBit = record->m_dwStartTicks & 0x80000000u;
}

void LogFilePrintf(CsvLogFile* record, const char* format, ...)
{
    if (!record || !record->m_pFile || !format)
        return;
    char line[kCsvLineMax + 1];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n <= 0)
        return;
    // vsnprintf returns the full length even when it cut the text, so the count is limited to what
    // the buffer holds.
    const size_t length = n > kCsvLineMax ? static_cast<size_t>(kCsvLineMax) : static_cast<size_t>(n);
    std::fwrite(line, 1, length, record->m_pFile);
    std::fflush(record->m_pFile);
}

void CloseCsvLogFile(CsvLogFile* record)
{
    if (!record || !record->m_pFile)
        return;
    std::fclose(record->m_pFile);
    record->m_pFile = nullptr;
}

// Works modulo 2^31 ms, so a wrapped counter does no harm: start 0xFFFFFFF0 and now 0x10 give 32.
uint32_t CsvElapsedMs(const CsvLogFile& record, uint32_t now)
{
    return ((now ^ record.m_dwStartTicksHighBit) - record.m_dwStartTicks) & 0x7FFFFFFFu;
}

uint32_t CsvElapsedMs(const CsvLogFile& record) { return CsvElapsedMs(record, plat::TickCount()); }
