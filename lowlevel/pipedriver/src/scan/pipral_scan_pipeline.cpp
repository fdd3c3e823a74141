/*
 * Adapts a CPipral to the IScanPipeline interface that the retriever and the client's image reads
 * work through. Calls go straight to the wrapped pipeline, with small conversions where the two
 * signatures differ. PipralScanPipelineOf hands out the adapters, one per pipeline record, and
 * keeps ownership of them.
 */
#include "lowlevel/pipedriver/pipral_scan_pipeline.h"

#include <array>
#include <memory>
#include <mutex>

#include "api/pipeline_driver.h"
#include "data/im_par.h"

namespace qln::lowlevel::pipedriver {

int CPipralScanPipeline::GetMaxScanBufferLength(uint8_t& length) { return m_pipeline.GetMaxScanBufferLength(length); }
int CPipralScanPipeline::Bypass(bool on) { return m_pipeline.Bypass(on); }
int CPipralScanPipeline::AllRealPixelsRequested(bool on) { return m_pipeline.AllRealPixelsRequested(on); }

// The array parameter is really a pointer, so the caller must supply at least kNrCalcs entries;
// they are copied because the pipeline takes plain ints.
int CPipralScanPipeline::SetVolatile(const eEnableCalc list[kNrCalcs]) {
    int values[kNrCalcs];
    for (int i = 0; i < kNrCalcs; ++i) values[i] = list[i];
    return m_pipeline.SetVolatile(values, kNrCalcs);
}

int CPipralScanPipeline::SetupForScan(int setupValue) { return m_pipeline.SetupForScan(setupValue); }
int CPipralScanPipeline::GetExpectedBytesPerLine(int& bytes) { return m_pipeline.GetExpectedBytesPerLine(bytes); }

int CPipralScanPipeline::GetOutputBytesPerLine(int& bytes) {
    pipral::CImPar out;
    const int rc = m_pipeline.GetOutputParameters(out);
    // A failed query gives 0 rather than a stale length; Pipral_scanReadImageAndMetaData asks
    // again at its next read while its stored length is not positive.
    bytes = rc == 0 ? out.bytesPerLine : 0;
    return rc;
}

int CPipralScanPipeline::ResetBufferSystem() { return m_pipeline.ResetBufferSystem(); }
int CPipralScanPipeline::Start(uint8_t scanModeByte, bool wholeCycle) {
    return m_pipeline.StartScan(scanModeByte, wholeCycle);
}

int CPipralScanPipeline::GetBufferSize(int& bytes) {
    bytes = m_pipeline.GetBufferSize();
    return kScanOk;
}

int CPipralScanPipeline::IsConverting(bool converting) { return m_pipeline.IsConverting(converting); }
uint8_t CPipralScanPipeline::GetExposuresPerLine() { return m_pipeline.GetExposuresPerLine(); }
tBuffer* CPipralScanPipeline::AllocateWriteBuffer(uint32_t timeoutMs) {
    return m_pipeline.AllocateWriteBufferWithin(timeoutMs);
}
void CPipralScanPipeline::SubmitWriteBuffer() { m_pipeline.SubmitWriteBuffer(); }
tBuffer* CPipralScanPipeline::AllocateReadBuffer(uint16_t cycle, uint32_t timeoutMs) {
    return m_pipeline.AllocateReadBufferWithin(cycle, timeoutMs);
}
void CPipralScanPipeline::SubmitReadBuffer(int bytesRead, uint16_t cycle) {
    m_pipeline.SubmitReadBuffer(bytesRead, cycle);
}
void CPipralScanPipeline::ReadLines(uint16_t cycle, uint32_t timeoutMs, uint8_t* dest, int capacity, int lineBytes,
                                    tReadLines& result) {
    // When the pipeline declines with false, the base class does the read with the same arguments.
    if (!m_pipeline.ReadLinesWithin(cycle, timeoutMs, dest, capacity, lineBytes, result))
        IScanPipeline::ReadLines(cycle, timeoutMs, dest, capacity, lineBytes, result);
}
void CPipralScanPipeline::Log(bool error, const char* text) { m_pipeline.Log(error, text); }

IScanPipeline* PipralScanPipelineOf(int n, ::CPipral* pipeline) {
    static std::mutex mutex;
    static std::array<std::unique_ptr<CPipralScanPipeline>, api::kPipelineRecords> wrappers;
    if (!pipeline || n < 0 || n >= static_cast<int>(wrappers.size()))
        return nullptr;
    // The lock covers the lookup and replacement only, not later use of the returned pointer.
    std::lock_guard lock(mutex);
    auto& wrapper = wrappers[static_cast<size_t>(n)];
    // A record given a different pipeline gets a new wrapper. The old one is destroyed here, so a
    // pointer returned earlier for that n must no longer be used.
    if (!wrapper || &wrapper->Pipeline() != pipeline)
        wrapper = std::make_unique<CPipralScanPipeline>(*pipeline);
    return wrapper.get();
}

}  // namespace qln::lowlevel::pipedriver
