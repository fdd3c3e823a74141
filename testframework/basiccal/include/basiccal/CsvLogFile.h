// A CSV table written line by line for a spreadsheet program: the first line
// names the separator ("sep=;"), every line is flushed at once. A file that
// cannot be opened is no error: every line written to it is dropped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct CsvLogFile {
    CsvLogFile() = default;
    ~CsvLogFile();
    CsvLogFile(const CsvLogFile&) = delete;
    CsvLogFile& operator=(const CsvLogFile&) = delete;

    char m_cSeparator = ';';
    FILE* m_pFile = nullptr;
    std::string m_sPath;
    uint32_t m_dwStartTicks = 0;
    uint32_t m_dwStartTicksHighBit = 0;
};

// The longest line LogFilePrintf writes; a longer one is cut there.
inline constexpr int kCsvLineMax = 1023;

// Opens `path` for appending; an empty path opens nothing and takes no tick.
void OpenCsvLogFile(CsvLogFile* record, std::string path);
void LogFilePrintf(CsvLogFile* record, const char* format, ...) __attribute__((format(printf, 2, 3)));
void CloseCsvLogFile(CsvLogFile* record);
// Milliseconds since the record was opened at tick count `now`, modulo 2^31.
uint32_t CsvElapsedMs(const CsvLogFile& record, uint32_t now);
// The same at the platform tick count.
uint32_t CsvElapsedMs(const CsvLogFile& record);
