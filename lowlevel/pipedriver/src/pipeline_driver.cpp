// The pipeline driver's records and the recognition of pipeline scanners.
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/analog_offset_hooks.h"
#include "lowlevel/pipedriver/big_endian.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "api/api_state.h"
#include "api/internal_entries.h"
#include "core/trace_stream.h"
#include "design_data.h"
#include "lowlevel/pipedriver/pipral_loader.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"

namespace qln::lowlevel::pipedriver {

using api::g_ScannerInfo;
using api::kInquiryPageSize;
using api::kPipelineRecords;
using api::ScannerPipelineRecord;

namespace {

constexpr int kOk = 0;
constexpr int kInternalError = -115;

// What the driver keeps per record for the data retriever; made by the first
// pipeline open, kept across closes, freed at library close.
struct DataRetrieverState {
    // Set through SetDataRetrieverRunning and polled by CheckForPipralStopped, which counts the
    // pipeline as busy while it is true.
    bool running = false;
};

bool ValidIndex(int n) { return n >= 0 && n < kPipelineRecords; }

void DeleteRetriever(ScannerPipelineRecord& rec) {
    auto* state = static_cast<DataRetrieverState*>(rec.pDataRetrieverState);
    // The warning goes to the pipeline's own log, so this has to run while pSWScanner is still in
    // the record; the state is deleted even when it is marked running. A second call finds null
    // and does nothing.
    if (state && state->running && rec.pSWScanner)
        rec.pSWScanner->Log(true, "Warning: hDataRetriever still running");
    delete state;
    rec.pDataRetrieverState = nullptr;
}

// The record's fields that a close resets (the data retriever state stays).
void ClearForClose(ScannerPipelineRecord& rec) {
    // The pointer is dropped without freeing, so Retire must have taken the pipeline over before
    // this runs.
    rec.pSWScanner = nullptr;
    rec.pConfMgr.reset();
    rec.bOpened = 0;
    for (int& slot : rec.errorSlots)
        slot = -1;
    rec.pScannerDataCol = nullptr;
    rec.pLineMask = nullptr;
    rec.ClearFlashFileNames();
    rec.iSFVersion = -1;
    rec.bNewerSFVersion = 0;
    rec.iSFInterface = -1;
    rec.iSimulated = 0;
    // -1 here and 255 for the binning modes mean not worked out yet: the next
    // GetReportedResolutionX, GetReportedResolutionY or GetReportedBinningModes computes them
    // afresh for the scanner opened then.
    rec.iReportedResolutionX = -1;
    rec.iReportedResolutionY = -1;
    rec.iReportedBinningModes = 255;
    rec.bLogBlackLevelStatus = 0;
    rec.iFlashFolderAccess = 0;
    rec.bLightCycleSupport = false;
    rec.iNrLightCycleModes = 1;
    rec.lightCycleModes.clear();
}

// Stops the record's pipeline and takes it (and its share of the manager)
// out of the record; freed once no read or retriever uses it any more.
// The record's data retriever state goes as well when asked.
void Retire(int n, ScannerPipelineRecord& rec, RetiredPipelines& retired, bool deleteRetriever) {
    // The index is noted even for a record without a pipeline, so that the release can also wait
    // for a read still under way there.
    retired.records.push_back(n);
    if (rec.pSWScanner) {
        rec.pSWScanner->Stop();
        // This branch is skipped for a record without a pipeline, which is why callers that want
        // the state gone call DeleteRetriever once more themselves.
        if (deleteRetriever)
            DeleteRetriever(rec);
        retired.pipelines.emplace_back(rec.pSWScanner);
        rec.pSWScanner = nullptr;
    }
    // A share of the manager is kept, so it outlives the reset in ClearForClose for as long as the
    // retired batch holds it.
    if (rec.pConfMgr)
        retired.managers.push_back(rec.pConfMgr);
}

// Text of a page field: up to its terminator, never past the page's end.
std::string PageText(const uint8_t* page, int offset, size_t most = kInquiryPageSize) {
    std::string text;
    // Three limits end the text: the page size, the caller's maximum and a zero byte. With offset
    // 129 and most 12, at most bytes 129 to 140 are taken, which stops a serial number without
    // terminator from running into the field at 141.
    for (int i = offset; i < kInquiryPageSize && text.size() < most && page[i] != 0; ++i)
        text += static_cast<char>(page[i]);
    return text;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

struct FamilyRow {
    int code;
    const char* text;
};

// Each text is cut off after "hScanner = ": the caller adds the record index and the closing
// bracket. Codes missing here, such as 19 to 22 or 36 to 38, make FamilyOpenText return null and
// the scanner count as an unknown family. 255 has a text but is refused later on.
constexpr FamilyRow kFamilies[] = {
    {0, "Opened a Pipral RV scanner (hScanner = "},
    {1, "Opened a Tormid 24 scanner (hScanner = "},
    {2, "Opened a Tormid 44 scanner (hScanner = "},
    {3, "Opened a Cavrel scanner (hScanner = "},
    {4, "Opened a CIS Test Jig scanner (hScanner = "},
    {5, "Opened a Nusset 42 scanner (hScanner = "},
    {6, "Opened a -not to be used- Kastel scanner (hScanner = "},
    {7, "Opened a Dapplo scanner (hScanner = "},
    {8, "Opened a Grendo 24 scanner (hScanner = "},
    {9, "Opened a Grendo 44 scanner (hScanner = "},
    {10, "Opened a Cavrel 2 scanner (hScanner = "},
    {11, "Opened a iMarn scanner (hScanner = "},
    {12, "Opened a Vorbel 24 scanner (hScanner = "},
    {13, "Opened a Vorbel 44 scanner (hScanner = "},
    {14, "Opened a Cavrel 3 scanner (hScanner = "},
    {15, "Opened a Oskin 24 scanner (hScanner = "},
    {16, "Opened a Oskin 36 scanner (hScanner = "},
    {17, "Opened a Ferrant 60 scanner (hScanner = "},
    {18, "Opened a Drumel 18 scanner (hScanner = "},
    {23, "Opened a Wemble scanner (hScanner = "},
    {24, "Opened a Sondel 24 scanner (hScanner = "},
    {25, "Opened a Sondel 36 scanner (hScanner = "},
    {26, "Opened a Sondel 44 scanner (hScanner = "},
    {27, "Opened a Vorbel 36 scanner (hScanner = "},
    {28, "Opened a Merrow 36 scanner (hScanner = "},
    {29, "Opened a Merrow 42 scanner (hScanner = "},
    {30, "Opened a Merrow 60 scanner (hScanner = "},
    {31, "Opened a Cavrel 2-1 scanner (hScanner = "},
    {32, "Opened a Cavrel 3.1 scanner (hScanner = "},
    {33, "Opened a Bavlin 24 scanner (hScanner = "},
    {34, "Opened a Bavlin 36 scanner (hScanner = "},
    {35, "Opened a Bavlin 44 scanner (hScanner = "},
    {39, "Opened a Zendra 42 scanner (hScanner = "},
    {40, "Opened a Merrow CBV 36 scanner (hScanner = "},
    {41, "Opened a Merrow CBV 42 scanner (hScanner = "},
    {42, "Opened a Merrow CBV 60 scanner (hScanner = "},
    {49, "Opened a Merrow CBT 1 lens test scanner (hScanner = "},
    {50, "Opened a Merrow CBV 1 lens test scanner (hScanner = "},
    {51, "Opened a Merrow 42 daylight scanner (hScanner = "},
    {52, "Opened a Merrow 60 daylight scanner (hScanner = "},
    {53, "Opened a HARRUP 36 scanner (hScanner = "},
    {54, "Opened a HARRUP 24 scanner (hScanner = "},
    {55, "Opened a HARRUP 44 scanner (hScanner = "},
    {255, "Opened a non-software scanner (hScanner = "},
};

// For families 39 to 42 and 49 to 55 the manager's gray support is taken from byte 8 of page C1,
// where 0 and 1 switch it on and 2 and up switch it off; for other families it is not set here.
bool GraySupportFromColourByte(int family) { return (family >= 39 && family <= 42) || (family >= 49 && family <= 55); }

}  // namespace

const char* FamilyOpenText(int familyCode) {
    for (const FamilyRow& row : kFamilies)
        if (row.code == familyCode)
            return row.text;
    return nullptr;
}

int SpecialFlashInterfaceOf(const uint8_t* c1) {
    // Read big-endian from bytes 157 to 160, bit 12 is mask 0x10 of byte 159. It is tested first,
    // so a scanner that sets both marks reports 2.
    const uint32_t bits = ReadBe32(c1 + 157);
    if (bits & (1u << 12))
        return 2;
    if (c1[126] & 0x20)
        return 1;
    return 0;
}

bool HasSoftwareProcessingFirmware(const uint8_t* c1) { return c1[125] != 0 && (c1[95] & 0x10) != 0; }

void CPipelineDriver::InitPipelineRecords() {
    // A pipeline still present (a simulated library opened again) is taken
    // down rather than forgotten.
    ResetAllPipelineRecords();
    for (ScannerPipelineRecord& rec : g_ScannerInfo)
        rec = ScannerPipelineRecord{};
}

void CPipelineDriver::ResetAllPipelineRecords() {
    // Duplicates (records 32 and up) go before the scanners whose scanner
    // data they share.
    RetiredPipelines retired;
    // Counting down from the last record gives that order. Everything retired is gathered in one
    // batch and released once after the loop, when no record points to it any more.
    for (int n = kPipelineRecords - 1; n >= 0; --n) {
        ScannerPipelineRecord& rec = g_ScannerInfo[n];
        // A duplicate's pipeline is its own and goes as well; the manager it
        // shares goes with its last holder.
        Retire(n, rec, retired, true);
        DeleteRetriever(rec);
        ClearForClose(rec);
        ResetScanModeOf(n);
        // ClearForClose leaves this flag alone, so a single close keeps its value and it is
        // cleared here.
        rec.bC1Byte123Flag = false;
    }
    ReleaseWhenUnused(std::move(retired));
}

uint64_t CPipelineDriver::CloseCount(int n) { return ClosesOf(n); }

void CPipelineDriver::JoinClosedThreads() { JoinRetrieversOfClosedScanners(); }

void CPipelineDriver::ResetPipelineRecord(int n) {
    if (!ValidIndex(n))
        return;
    // The duplicates of a scanner run on its scanner data and line mask: they
    // go first.
    RetiredPipelines retired;
    if (n < kBaseRecords) {
        // For scanner 5 these are records 37 and 69. A duplicate's own index is not below
        // kBaseRecords, so closing one takes down that record alone.
        for (int d : {n | 32, n | 64}) {
            ScannerPipelineRecord& dup = g_ScannerInfo[d];
            if (!dup.bOpened && !dup.pSWScanner) {
                // A read still inside a closed duplicate's pipeline uses
                // this scanner's data as well.
                retired.records.push_back(d);
                continue;
            }
            TraceLine(1, " Closing duplicate ", d, " of scanner ", n);
            Retire(d, dup, retired, true);
            DeleteRetriever(dup);
            ClearForClose(dup);
            ResetScanModeOf(d);
        }
    }
    ScannerPipelineRecord& rec = g_ScannerInfo[n];
    // The retriever state stays with the scanner's record here, unlike with its duplicates. Retire
    // has to come before ClearForClose, which would lose the pipeline pointer.
    Retire(n, rec, retired, false);
    ClearForClose(rec);
    // A recording or replay the client prepared ends with the scanner.
    ResetScanModeOf(n);
    // A read of the scanner's images that let go of the API lock may still
    // be inside the pipeline: it is waited for (bounded) before the pipeline
    // goes.
    ReleaseWhenUnused(std::move(retired));
}

// Reads pages C0 and C1 into the caller's buffers and decides from them whether record n is a
// pipeline scanner. False covers a bad argument, a failed read and a scanner without a usable
// family; in the last case bOpened is already 1, so the scanner counts as opened without a
// pipeline. True may still come with an empty pConfMgr, which the caller has to check.
bool CPipelineDriver::CreateConfigurationManager(int n, uint8_t* c0, uint8_t* c1, uint8_t*) {
    if (!ValidIndex(n) || !c0 || !c1)
        return false;
    if (api::ReadInquiryPage(n, c0, 0xC0) != kOk || api::ReadInquiryPage(n, c1, 0xC1) != kOk)
        return false;
    ScannerPipelineRecord& rec = g_ScannerInfo[n];
    for (int& slot : rec.errorSlots)
        slot = -1;
    // Shared exit for the refusals after the read: with these pointers empty, the guards elsewhere
    // treat the record as having no pipeline.
    auto notPipeline = [&rec]() {
        rec.pSWScanner = nullptr;
        rec.pScannerDataCol = nullptr;
        rec.pLineMask = nullptr;
        rec.pConfMgr.reset();
        return false;
    };
    if (c1[124] == 0) {
        TraceLine(1, " bIsSoftwareScanner == false");
        TraceLine(3, " Opened a -no software scanner- (hScanner = ", n, ")");
        rec.bOpened = 1;
        return notPipeline();
    }
    TraceLine(1, " bIsSoftwareScanner == true");
    rec.bOpened = 1;
    const int family = c1[128];
    const char* text = FamilyOpenText(family);
    if (!text) {
        TraceLine(3, " Opened an unknown software scanner family (hScanner = ", n, ")");
        return notPipeline();
    }
    TraceLine(3, text, n, ")");
    // Family 255 stands for a scanner without software processing, while a non-zero byte 124 has
    // just said the opposite, so it is refused.
    if (family == 255) {
        TraceLine(3, "  In contradiction with GET_BYTE(buffer_C1, 124)");
        return notPipeline();
    }
    rec.pConfMgr.reset();
    // Whatever is thrown, a C string included, is logged and ends here, leaving the pointer empty
    // from the reset above and the function still returning true.
    try {
        rec.pConfMgr = pipral::CreateConfMgrForFamily(family);
    } catch (const std::exception& e) {
        TraceLine(1, " Configuration manager of family ", family, " could not be made: ", e.what());
    } catch (const char* e) {
        TraceLine(1, " Configuration manager of family ", family, " could not be made: ", e ? e : "");
    } catch (...) {
        TraceLine(1, " Configuration manager of family ", family, " could not be made");
    }
    if (rec.pConfMgr && GraySupportFromColourByte(family))
        rec.pConfMgr->SetGraySupport(c1[8] < 2);
    // The pipeline library is loaded with the first pipeline scanner; when it
    // cannot be loaded the open refuses the scanner.
    if (rec.pConfMgr)
        EnsurePipralLibrary();
    // A pipeline scanner even without a manager: the open refuses it.
    return true;
}

// Fills pages C2 to C6, each stored under its own page number. The first failed read ends the loop
// with its result, and the pages after it are not read.
int CPipelineDriver::ReadInquiryPages(int n, api::InquiryPages& pages) {
    for (int page = 0xC2; page <= 0xC6; ++page) {
        const int rc = api::ReadInquiryPage(n, pages[page], page);
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

void CPipelineDriver::LogSpecialFlashInterface(int n, const uint8_t* c1) {
    if (!ValidIndex(n))
        return;
    ScannerPipelineRecord& rec = g_ScannerInfo[n];
    rec.iSFInterface = SpecialFlashInterfaceOf(c1);
    if (rec.pSWScanner)
        rec.pSWScanner->Log(false, "Special flash interface", rec.iSFInterface);
}

int CPipelineDriver::CheckSoftwareProcessingFirmware(int, const uint8_t* c1, const uint8_t*, bool& allowed) {
    allowed = HasSoftwareProcessingFirmware(c1);
    return kOk;
}

int CPipelineDriver::LogAndStoreInquiryData(int n, const uint8_t* c0, const uint8_t* c1, const uint8_t* c7) {
    if (!ValidIndex(n))
        return kInternalError;
    ScannerPipelineRecord& rec = g_ScannerInfo[n];
    CPipral* pipe = rec.pSWScanner;
    // Without a pipeline the lines are dropped, yet the serial number below still reaches the
    // manager.
    auto line = [pipe](const char* label, const std::string& value) {
        if (pipe)
            pipe->Log(false, label, value.c_str());
    };
    line("FW Build                   : ", PageText(c7, 4));
    line("IP address                 : ", PageText(c7, 14));
    line("ProductIDCode              : ", PageText(c7, 44));
    line("ReleaseID                  : ", PageText(c7, 60));
    line("VendorIDText               : ", PageText(c7, 118));
    line("ProductIDText              : ", PageText(c7, 150));
    line("IP Hostname                : ", PageText(c7, 182));
    // A single character without terminator in the page, so it is wrapped in a string; a zero byte
    // there logs as empty text.
    line("SU Variant                 : ", std::string(1, static_cast<char>(c0[66])));
    line("Camera board type          : ", PageText(c0, 141, 4));
    const std::string serial = PageText(c0, 129, 12);
    line("Serial number              : ", serial);
    line("MAC address                : ", PageText(c7, 100));
    line("Keyboard switch setting    : 0x", Hex(c0[65]));
    line("ScannerType                : 0x",
         Hex(ReadBe32(c1 + 4)));
    if (rec.pConfMgr)
        rec.pConfMgr->SetSerialNumber(serial.c_str());
    return kOk;
}

int CPipelineDriver::ReadScannerDesignData(int n, api::InquiryPages& pages) {
    if (!ValidIndex(n))
        return kInternalError;
    return design::ReadScannerDesignData(n, pages);
}

int CPipelineDriver::SetBitModesFromInquiry(int n, const uint8_t* c1) {
    if (!ValidIndex(n) || !g_ScannerInfo[n].pSWScanner)
        return 0;
    CPipral& pipe = *g_ScannerInfo[n].pSWScanner;
    bool deep = false;
    // Byte 133 lists the depths of mode 2, byte 134 those of mode 5. With 0x03 and 0x01, (2, 8),
    // (2, 16) and (5, 24) are added and the result is 1, as 16 bits count as deep.
    if (c1[133] != 0 || c1[134] != 0) {
        if (c1[133] & 0x01)
            pipe.AddBitModeAvailable(2, 8);
        if (c1[133] & 0x02) {
            pipe.AddBitModeAvailable(2, 16);
            deep = true;
        }
        if (c1[134] & 0x01)
            pipe.AddBitModeAvailable(5, 24);
        if (c1[134] & 0x02) {
            pipe.AddBitModeAvailable(5, 48);
            deep = true;
        }
    }
    // These two modes are selected even when the page offered none or just the deeper ones.
    pipe.WriteBitModeToUse(5, 24);
    pipe.WriteBitModeToUse(2, 8);
    return deep ? 1 : 0;
}

int CPipelineDriver::ConfigurePipeline(int n, const uint8_t* c1, const uint8_t* c4) {
    if (!ValidIndex(n))
        return kInternalError;
    return design::ConfigurePipral(n, c1, c4);
}

int CPipelineDriver::SetCalcInPipral(int n) {
    if (!ValidIndex(n))
        return kInternalError;
    return design::SetCalcInPipral(n);
}

void CPipelineDriver::InitAnalogOffsetAdjust(int n, int apiHandle, const uint8_t* c1,
                                             const std::vector<int>& resolutions) {
    // The namespace is spelled out because the plain name would find this method first and call
    // itself without end.
    pipedriver::InitAnalogOffsetAdjust(n, apiHandle, c1, resolutions);
}

int CPipelineDriver::AddPipelineError(int n, int code) {
    if (!ValidIndex(n))
        return kInternalError;
    for (int& slot : g_ScannerInfo[n].errorSlots) {
        // A negative slot is free, so a code has to be 0 or higher to hold its place.
        if (slot < 0) {
            slot = code;
            return kOk;
        }
    }
    // With every slot taken the code is dropped and the earlier ones stay; the result is kOk all
    // the same.
    return kOk;
}

void CPipelineDriver::EnsureDataRetrieverState(int n) {
    // Does nothing when the state exists, so a running flag survives a second open.
    if (ValidIndex(n) && !g_ScannerInfo[n].pDataRetrieverState)
        g_ScannerInfo[n].pDataRetrieverState = new DataRetrieverState;
}

void CPipelineDriver::DeleteDataRetrieverState(int n) {
    if (ValidIndex(n))
        DeleteRetriever(g_ScannerInfo[n]);
}

bool CPipelineDriver::IsDataRetrieverRunning(int n) {
    if (!ValidIndex(n))
        return false;
    auto* state = static_cast<DataRetrieverState*>(g_ScannerInfo[n].pDataRetrieverState);
    return state && state->running;
}

void CPipelineDriver::SetDataRetrieverRunning(int n, bool running) {
    if (!ValidIndex(n))
        return;
    EnsureDataRetrieverState(n);
    static_cast<DataRetrieverState*>(g_ScannerInfo[n].pDataRetrieverState)->running = running;
}

CPipelineDriver& ThePipelineDriver() {
    // Never destroyed: the library's unload still calls it after the static
    // objects of this file are gone.
    static CPipelineDriver* const driver = new CPipelineDriver;
    return *driver;
}

}  // namespace qln::lowlevel::pipedriver
