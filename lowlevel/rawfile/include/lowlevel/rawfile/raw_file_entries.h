// The raw scan file entries and the scan modes of a pipeline scanner's data
// retriever, with the state they keep per scanner.
//
// What the data retriever takes from here when a scan starts: the scanner's
// ScanModeRecord (mode, the client's callbacks, the recording and replay
// objects), and the file side of moving raw data (ReadRawLines, and the
// recording's WriteBytes). Everything here runs under the library's API lock
// unless said otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lowlevel/pipedriver/sf_serializer.h"
#include "lowlevel/rawfile/raw_scan_file.h"

namespace qln::lowlevel::rawfile {

enum eScanMode : int { eScanCombined = 0, eScanRaw = 1, eScanConvert = 2 };

using GetEmptyBufferCallback = void (*)(void** buffer, int* size);
using BufferFilledCallback = void (*)(void* buffer, int filled);
using ScanEndedCallback = void (*)(int lines, int result, int linesNotNegative);
using GetFilledBufferCallback = void (*)(void** buffer, int* used);
using ReleaseBufferCallback = void (*)(void* buffer);
using ScanToFileDoneCallback = void (*)(int result);

struct ScanModeRecord {
    eScanMode mode = eScanCombined;
    GetEmptyBufferCallback getEmptyBuffer = nullptr;    // raw mode
    BufferFilledCallback bufferFilled = nullptr;        // raw mode
    ScanEndedCallback rawScanEnded = nullptr;           // raw mode
    GetFilledBufferCallback getFilledBuffer = nullptr;  // convert mode
    ReleaseBufferCallback releaseBuffer = nullptr;      // convert mode
    ScanEndedCallback convertScanEnded = nullptr;       // convert mode
    ScanToFileDoneCallback scanToFileDone = nullptr;    // of scanToRawFile
    std::unique_ptr<CRawScanFile> toFile;               // recording of the next scan
    std::unique_ptr<CRawScanFile> fromFile;             // replay, open at the image data
};

// The record of a local scanner number (0..100). The entries install it as
// the scans' scan-mode source: when a scan starts, its retriever takes the
// mode and callbacks, and the raw files move into the scan (a file the
// chosen retriever does not use is dropped then).
ScanModeRecord& ScanModeOf(int localScanner);
// Back to the constructed state (at a scanner's close and library close).
void ResetScanMode(int localScanner);

// The calibration of one area between a scanner data model and a block (the
// default transfer, on the scanner's own model).
bool ModelCalibrationPass(pipral::IScannerDataCol& col, const pipedriver::SerializerConditions& conditions,
                          bool toPipeline, pipral::eDataType area, CalibrationStep step, uint8_t* block, size_t capacity,
                          size_t& cursor, uint32_t sums[8]);

// The calibration transfer between the pipeline's scanner data and the
// special-flash area format: by default the serialiser of the scanner's data
// model (ReadWriteData of one area, global-only off, data set 0, the newest
// format); a test or tool may install another one (an empty one restores
// the default).
void SetCalibrationTransfer(CalibrationPass pass);
CalibrationPass CalibrationTransfer();

// The transfer of one scanner as the raw files call it: under the named
// special-flash lock (a transfer that cannot get it fails).
CalibrationPass LockedCalibrationPass();

// The next whole lines of a replay: up to (capacity / bytesPerLine) lines.
// result 0 with the bytes read (fewer lines at the end of the file; a line
// the file ends inside is left out); 2 with sense 0x3B09 when no whole line
// was left; -115 (nothing read) for a line size of 0 or
// less, a buffer shorter than one line or a file that is not open for reading.
struct RawRead {
    size_t bytes = 0;
    int result = 0;
    int sense = 0;
};
inline constexpr int kEndOfData = 0x3B09;
RawRead ReadRawLines(CRawScanFile& file, void* buffer, size_t capacity, int bytesPerLine);

// The recording's side: appends raw bytes (0, or -115 when they could not all
// be written: the scan must end rather than lose data silently).
int WriteRawData(CRawScanFile& file, const void* data, size_t bytes);
// Ends a recording: the file is closed (it replaces the named file only now)
// and the client's done callback gets the scan's result, -115 in place of 0
// when the file could not be completed. The object is deleted. The result.
int EndRecording(std::unique_ptr<CRawScanFile>& file, ScanToFileDoneCallback done, int result);

// Bodies of the exported entries.
int WriteRawFileHeaderEntry(int hScanner, void* header, void (*getBuffer)(void**),
                            void (*write)(const void*, int));
int ReadRawFileHeaderEntry(int hScanner, void* header, int (*read)(void*, int));
int ScanToRawFileEntry(int hScanner, ScanToFileDoneCallback done, const char* path);
int ScanFromRawFileEntry(int hScanner, const char* path, void* header);
int ScanInitCombinedEntry(int hScanner);
int ScanInitRawEntry(int hScanner, GetEmptyBufferCallback getEmpty, BufferFilledCallback filled,
                     ScanEndedCallback ended);
int ScanInitConvertEntry(int hScanner, GetFilledBufferCallback getFilled, ReleaseBufferCallback release,
                         ScanEndedCallback ended);

}  // namespace qln::lowlevel::rawfile
