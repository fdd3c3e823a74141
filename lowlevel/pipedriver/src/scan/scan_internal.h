// What the parts of the scan control share among themselves (not outside the
// driver): the scan state of every scanner, the users of a record's pipeline,
// the scanner and pipeline a retriever works with, and the steps every data
// retriever takes.
//
// The parts: scan_state.cpp (state, users, the retriever thread and its
// helpers), scan_preparation.cpp, scan_start.cpp, image_read.cpp,
// scan_stop.cpp, and one file per retriever or group of retrievers
// (retriever_combined.cpp, retriever_scanner_to_raw.cpp,
// retriever_raw_files.cpp, retriever_convert.cpp, retriever_same_data.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "api/pipeline_driver.h"
#include "lowlevel/pipedriver/scan_control.h"

namespace pipral {
class IScannerData;
class IScannerDataCol;
}  // namespace pipral

namespace qln::lowlevel::pipedriver::scan_internal {

inline constexpr int kMaxUnlockPasses = 60;
inline constexpr int kSameDataRepeats = 1000;
inline constexpr int kScanStopStart = 0x3A89;
inline constexpr int kStopFromPass = 40;
// A drain started while one runs (the stop a drain sends can run the stop
// handling, and so a drain, again) returns at once: the first one goes on.
inline constexpr int kMaxUnlockDepth = 0;
// How long a retriever keeps asking for a free write buffer while the
// reader side does not take any.
inline constexpr uint64_t kWriteBufferPatienceMs = 60000;

extern std::array<ScanState, api::kPipelineRecords> g_scan;
extern ScanModeSource g_source;

inline bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }

// ---- who uses a record's pipeline without the API lock ----
enum class Use { kRead, kRetriever };
void EnterUse(int n, Use use);
// The last user of a closed record's pipeline frees it.
void LeaveUse(int n, Use use);
void NoteScanStart(int n);

// A client read's stay in its scanner's pipeline without the API lock:
// entered under the lock, left before the lock is taken again.
class CPipelineRead {
public:
    explicit CPipelineRead(int n);
    ~CPipelineRead() { Leave(); }
    CPipelineRead(const CPipelineRead&) = delete;
    CPipelineRead& operator=(const CPipelineRead&) = delete;
    void Leave();
    // The scanner was closed or reset since the read began.
    bool ScannerClosed() const;
    // Another scan started since the read began.
    bool ScanChanged() const;

private:
    int m_n;
    uint64_t m_closes = 0;
    uint64_t m_scans = 0;
    bool m_left = false;
};

// ---- the scanner and the pipeline of a scanner ----
IScannerScanIo& IoOf(int n);
// In a retriever thread its own pipeline, else the record's.
IScanPipeline* PipeOf(int n);
void Log(int n, bool error, const std::string& text);
std::string HexText(int value);
CPipral* RecordPipeline(int n);
pipral::IScannerDataCol* RecordDataCol(int n);
pipral::IScannerData* RecordDataSet(int n);

// ---- the steps of a data retriever ----
// Called with the API lock held. False in a retriever thread whose scanner
// was closed since it started (the number may already belong to a scanner
// opened again).
bool RetrieverScannerCurrent(int n);
// A retriever checks this before each command to its scanner; it stops
// without one when its scanner was closed.
bool RetrieverScannerClosed(int n);
// The retriever's READ of image data: kScanClosed, with nothing read, once
// its scanner was closed.
int RetrieverReadImage(int n, IScannerScanIo& io, uint8_t* buffer, int length, int* received);
// The retriever's question for the sense code after a READ ended with a
// check condition: kScanClosed, with nothing asked, once its scanner was
// closed; the check condition otherwise.
int RetrieverAskSense(int n, IScannerScanIo& io, int& asc);
// The retriever's store of its scanner's sense code; false (nothing stored)
// when the scanner was closed.
bool RetrieverStoreSense(int n, IScannerScanIo& io, int asc);
// A write buffer within the retriever's patience; null when the scan is
// stopped meanwhile (and ignoreStop is false) or nobody frees a buffer.
tBuffer* AllocateWrite(int n, IScanPipeline& pipe, bool ignoreStop);
void SubmitLast(int n, IScanPipeline& pipe, int returnVal, int errVal);
// The last buffer of a retriever into the pipeline that was stopped (or got
// no write buffer); true when the scanner was closed meanwhile.
bool SubmitStopped(int n, IScanPipeline& pipe, IScannerScanIo& io, int result, bool endOfDataWhenClear);
// The result of a retriever that caught an exception.
int RetrieverError(int number);
void FinishRetriever(int n);
// The end of a retriever into the client's raw buffers; the lines the
// conversion will give.
long EndRawScan(int n, ScanState& s, IScanPipeline& pipe, int result, long lines);
// Lines in a number of bytes of raw data.
long LinesIn(const ScanState& s, long bytes);
// An empty raw buffer of the client and how many bytes may go into it; null
// when the client gave none.
uint8_t* EmptyRawBuffer(int n, int bufferSize, int& capacity);
// The end texts of a retriever: the scan ended by itself, or was stopped.
void LogEnd(int n, const char* name);
// A scan that ended with the end of the data, or without any trouble.
bool EndedWell(int result, int asc);
// Starts a retriever thread; false when it could not be started.
bool StartRetriever(int n, void (*body)(int), const char* name);

// ---- the retrievers ----
void GetDataFromScannerToSWScanner(int n);
void GetDataFromScannerToRaw(int n);
void GetDataFromFileToSWScanner(int n);
void GetDataFromScannerToFile(int n);
void GetDataFromFileToRaw(int n);
void GetDataFromFileToFile(int n);
void GetDataFromRawToSWScanner(int n);
void SendSameDataManyTimesToSWScanner(int n);
// Repeats a READ of the buffer while it succeeds without data and the scan
// runs (an empty READ is no end of the scan); the last READ's result (0 when
// the scan was stopped before any READ), its bytes in total and whether
// exactly one READ was made. 30 seconds of empty READs give 0xE005.
int ReadRawBufferFromScanner(int n, IScannerScanIo& io, uint8_t* buffer, int length, uint8_t dataType,
                             uint16_t qualifier, int& total, bool& singleRead);
// The exposures per scan line the scanner reports (READ 0x80/0xF0, bytes
// 80-83), when a calculation of the pipeline needs them; -1 otherwise or when
// the READ fails.
inline constexpr int kExposuresRecordLength = 112;
int ReadUsedExposuresPerLine(int n, IScanPipeline& pipe, IScannerScanIo& io);
// The pipeline ini's [EXTRAS] SENDSAMEDATAMANYTIMES asks for the same-data source.
bool SendSameDataManyTimes();

}  // namespace qln::lowlevel::pipedriver::scan_internal
