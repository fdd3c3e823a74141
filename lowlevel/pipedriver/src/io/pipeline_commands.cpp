// The command entries' seam for pipeline scanners.
#include "api/internal_entries.h"
#include "diaglogs/buffer_logs.h"
#include "diaglogs/firmware_trace.h"
#include "io_common.h"
#include "../design_data.h"
#include "lowlevel/pipedriver/calibration_buffers.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/special_flash_service.h"

namespace qln::lowlevel::pipedriver {

// Routes scanner commands, addressed by a record index n, to the pipeline object held in that
// record. Some entries hand straight over to the Pipral_ functions, while others resolve n through
// io::Target and do nothing when no pipeline is there. The special flash rewrites run their work
// as a callback inside WithSpecialFlash. ThePipelineCommands gives out one shared object whose
// methods here use no member data, so the outcome of a call rests on the record behind n.
void Pipral_scanTestDump(int n) {
    if (n < 0 || n >= api::kPipelineRecords)
        return;
    if (CPipral* pipe = api::g_ScannerInfo[n].pSWScanner)
        pipe->scanTestDump();
}

int CPipelineCommands::InquiryPage(int n, uint8_t* buffer, int length, int page) {
    return Pipral_scanInquiryPage(n, buffer, length, page);
}

int CPipelineCommands::ReadBuffer(int n, uint8_t* buffer, int mode, int bufferId, int offset, int length,
                                  bool& passOn, int cycleInst) {
    return Pipral_scanReadBuffer(n, buffer, mode, bufferId, offset, length, passOn, cycleInst);
}

int CPipelineCommands::WriteBuffer(int n, uint8_t* buffer, int mode, int bufferId, int offset, int length,
                                   bool& passOn, int cycleInst) {
    // The called function works on an int flag, so the caller's bool goes in as 1 or 0 and any
    // nonzero value comes back as true.
    int forward = passOn ? 1 : 0;
    const int rc = Pipral_scanWriteBuffer(n, buffer, mode, bufferId, offset, length, forward, cycleInst);
    // Copied back whatever rc is, so a failing call still reports whether the command is to be
    // passed on.
    passOn = forward != 0;
    return rc;
}

void CPipelineCommands::LogLightLevels(int n, int bufferId, const uint8_t* buffer, int length, const char* title) {
    const io::Target t(n);
    if (!t.pipe)
        return;
    // The first data set may be missing; the buffer is then still logged, with a camera count of
    // 0.
    pipral::IScannerData* first = t.Set(0);
    diag::LogLightLevelBuffer(*t.pipe, first ? first->GetNrCam() : 0, bufferId, buffer, length, title);
}

void CPipelineCommands::LogAnalogGainOffset(int n, const uint8_t* buffer, int length) {
    const io::Target t(n);
    if (!t.pipe)
        return;
    pipral::IScannerData* first = t.Set(0);
    diag::LogAnalogGainOffsetBuffer(*t.pipe, first ? first->GetNrCam() : 0, buffer, length);
}

// After start/stop positions or stitch values went on to a scanner that
// manages its pixels itself: its new layout is read back into the pipeline.
int CPipelineCommands::GetAreaLayout(int n) {
    const io::Target t(n);
    // A missing pipeline or data model counts as success, so callers cannot tell "nothing to
    // update" from "updated".
    if (!t.pipe || !t.col)
        return io::kOk;
    return design::GetAreaLayoutOfAppliedMode(n);
}

// After the parameter blocks were erased: the pipeline's scaling and area 1
// written back into the special flash.
int CPipelineCommands::RewriteScaling(int n, int cycle) {
    const io::Target t(n);
    if (!t.pipe || !t.col)
        return io::kOk;
    // The lambda holds t and cycle by reference, so it has to run before this method returns. It
    // dereferences t.col, which the check above guarantees.
    return WithSpecialFlash(n, [&](SpecialFlashTools& sf) { return pipedriver::RewriteScaling(sf.areas, *t.col, cycle); });
}
int CPipelineCommands::RewriteCcdAndKPlateStopStartAndLinearity(int n, int cycle) {
    const io::Target t(n);
    // The data model is only a precondition here; unlike in RewriteScaling, it is not handed to
    // the rewrite.
    if (!t.pipe || !t.col)
        return io::kOk;
    return WithSpecialFlash(n, [&](SpecialFlashTools& sf) {
        return pipedriver::RewriteCCDAndKPLateStopStartAndLinearity(sf.areas, cycle);
    });
}
int CPipelineCommands::ReadLampPositions(int n, uint8_t& position) {
    return pipedriver::ReadLampPositions(n, position);
}
// The pipeline log is one for the process: any scanner's pipeline answers.
bool CPipelineCommands::HasLogging() {
    // The first filled record decides, even when its answer is false; later records are not asked.
    // With no pipeline at all the result is false.
    for (int n = 0; n < api::kPipelineRecords; ++n)
        if (CPipral* pipe = api::g_ScannerInfo[n].pSWScanner)
            return pipe->HasLogging();
    return false;
}
void CPipelineCommands::ReadHyperTerminalAndLog(int n, const char* text, int value) {
    ReadFirmwareTraceIntoLog(n, text, value);
}

namespace {
// The firmware trace's way to the scanner: inquiry pages and READ through
// the scanner interface, READ BUFFER through the library's entry.
class LibraryTraceAccess final : public diag::IFirmwareTraceAccess {
public:
    int InquiryPage(int n, uint8_t* buffer, int length, int page) override {
        // Only the low 8 bits of the page survive the cast: 0x1C1 would arrive as 0xC1.
        return INTERNAL_scanInquiryPage(n, buffer, length, static_cast<uint8_t>(page));
    }
    int ReadBuffer(int n, uint8_t* buffer, int mode, int bufferId, uint32_t offset, int length) override {
        return INTERNAL_scanReadBuffer(n, buffer, static_cast<uint8_t>(mode), static_cast<uint8_t>(bufferId),
                                       static_cast<int>(offset), length);
    }
    int Read(int n, uint8_t* buffer, int length, int dataType, int qualifier, int* received) override {
        // The data type is cut to 8 bits and the qualifier to 16, the widths that READ takes.
        return INTERNAL_scanRead(n, buffer, length, static_cast<uint8_t>(dataType), static_cast<uint16_t>(qualifier),
                                 received);
    }
};
}  // namespace

// A null access means the library's own route to the scanner. A given one is borrowed and stays
// the caller's property. The index is checked before it touches the record table.
void ReadFirmwareTraceIntoLog(int n, const char* text, int value, diag::IFirmwareTraceAccess* access) {
    if (n < 0 || n >= api::kPipelineRecords)
        return;
    CPipral* pipe = api::g_ScannerInfo[n].pSWScanner;
    if (!pipe)
        return;
    LibraryTraceAccess library;
    diag::ReadHyperTerminalAndLog(access ? *access : library, *pipe, n, text, value);
}
// The namespace qualifier is essential: an unqualified call would find this member first and
// recurse without end.
bool CPipelineCommands::TakePossibleStop(int n) { return pipedriver::TakePossibleStop(n); }
bool CPipelineCommands::StopPending(int n) { return pipedriver::StopPending(n); }

void CPipelineCommands::TestDump(int n) { Pipral_scanTestDump(n); }

CPipelineCommands& ThePipelineCommands() {
    // Built on the first call and kept until the process ends; the language makes this first
    // construction thread-safe.
    static CPipelineCommands commands;
    return commands;
}

}  // namespace qln::lowlevel::pipedriver
