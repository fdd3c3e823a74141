// Opening and closing a scanner through the API. The first open of a scanner
// prepares it: waits for the end of its initialisation, reads its inquiry
// pages and, for a scanner that needs the software image pipeline, builds the
// pipeline and reads its special flash. The last close undoes this.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "api/special_flash.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "models/conf_mgr.h"
#include "platform/clock.h"
#include "scanner/scanner_record.h"
#include "scanner/scanner_results.h"

namespace qln::lowlevel::api {
namespace {

constexpr int kOk = 0;
constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kNotOpen = -151;
constexpr int kAlreadyClosed = -152;
constexpr int kUnknownHandle = -153;
constexpr int kReservationConflict = 34;

constexpr int kStatusReads = 300;
constexpr uint32_t kStatusPollMs = 200;
constexpr int kLightCycleListSize = 4096;

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Pipeline library's log callback: the pipeline's error lines go to the trace.
int PipelineLogCallback(int code, const char* text) {
    TraceLine(1, " Pipral: ", text ? text : "", " (", code, ")");
    return 0;
}

void PipeLog(int n, bool error, const char* text) {
    if (CPipral* p = g_ScannerInfo[n].pSWScanner)
        p->Log(error, text);
    else
        PipelineLog(error, text);
}

// Resolves the caller's value for scanOpenScanner/scanCloseScanner: the local
// number, kUnknownHandle for a negative value, kParameterError for an
// unregistered handle.
int ResolveOpenHandle(int hScanner) {
    if (hScanner < 0)
        return kUnknownHandle;
    const int n = ScannerHandleTable().ResolveScannerHandle(hScanner);
    if (n < 0 || n >= kLocalScanners)
        return kParameterError;
    return n;
}

int CloseAfterFailedPreparation(int hScanner, int code) {
    TraceLine(1, "Closing scanner, after error during init - start");
    ScanCloseScanner(hScanner);
    TraceLine(1, "Closing scanner, after error during init - end");
    return code;
}

// Light-cycle mode list: 16-bit length, entry size, entries from byte 3.
void ParseLightCycleModes(const uint8_t* list, ScannerPipelineRecord& rec) {
    const int length = BigEndian16(list);
    const int entrySize = list[2];
    if (entrySize < 2)
        return;
    for (int offset = 3; offset < length - 3 && offset + 1 < kLightCycleListSize; offset += entrySize) {
        const int type = list[offset];
        LightCycleMode m;
        m.type = (type == 1 || type == 3) ? type : -1;
        m.value = list[offset + 1];
        m.mode = type;
        rec.lightCycleModes.push_back(m);
    }
}

struct OpenContext {
    int hScanner = 0;   // the caller's value
    int apiHandle = 0;  // for the reservation storage
    int n = 0;          // local scanner number
    int objectResult = 0;
    InquiryPages pages;
    bool bootMode = false;
};

// Special flash of a pipeline scanner at its first open (0 on success).
// Returns kReservationConflict through closeCode when the open must end.
int ReadSpecialFlashAtOpen(OpenContext& c, bool& closeNow) {
    ScannerPipelineRecord& rec = g_ScannerInfo[c.n];
    ISpecialFlashService* sf = SpecialFlashService();
    PipeLog(c.n, false, "Start ReadSpecialFlashIfRequired");
    bool reserved = false;
    int rc = kOk;
    try {
        if (rec.iSFInterface < 1) {
            rc = INTERNAL_scanReserveUnit(c.apiHandle, 1);
            reserved = rc == kOk;
        }
        if (rc == kOk) {
            if (rec.pConfMgr && rec.pConfMgr->SupportsFlashFilesOnDisc() && Neighbours().forwardFlashCommandsToScanner)
                Neighbours().forwardFlashCommandsToScanner(c.n);
            if (!sf->ReadSpecialFlashIfRequired(c.n, c.bootMode, false, false)) {
                rc = kInternalError;
            } else {
                sf->UpdateLocalFlashFilesIfRequired(c.n);
                bool updated = false;
                sf->UpdateSpecialFlashFromLocalFlashFilesIfRequired(c.n, updated);
                if (updated && !sf->ReadSpecialFlashIfRequired(c.n, c.bootMode, false, true))
                    rc = kInternalError;
            }
        }
        if (rc == kOk && reserved) {
            PipeLog(c.n, false, "scanOpenScanner: Scanner reserved and Special Flash read");
            INTERNAL_scanReleaseUnit(c.apiHandle, false, g_dwMyProcessId.load());
        }
        if (rc != kOk) {
            std::string text = "scanOpenScanner: ";
            text += rc == kReservationConflict ? "Unable to reserve scanner (to read SF)" : "Failed to read Special Flash";
            PipeLog(c.n, true, text.c_str());
            if (g_bScanOpenLib2.load()) {
                if (rc != kInternalError) {
                    closeNow = true;
                    return kReservationConflict;
                }
                uint8_t zero = 0;
                rc = INTERNAL_scanWriteBuffer(c.n, &zero, 1, 0x3F, 0, 1);
                if (CPipral* p = rec.pSWScanner)
                    p->Log(false, "scanOpenScanner: Erase parameter blocks returned", rc);
            }
        }
    } catch (...) {
        if (reserved)
            INTERNAL_scanReleaseUnit(c.apiHandle, false, g_dwMyProcessId.load());
        closeNow = true;
        return kInternalError;
    }
    if (rc != kOk) {
        PipeLog(c.n, true, "Error reading special flash when opening scanner");
        TraceLine(1, " Error reading special flash when opening scanner");
    }
    return rc;
}

// Builds the pipeline of a software scanner (steps after the pages were read).
int BuildPipeline(OpenContext& c) {
    IPipelineDriver* driver = PipelineDriver();
    IPipralLibrary* lib = PipralLibrary();
    ScannerPipelineRecord& rec = g_ScannerInfo[c.n];
    uint8_t* c0 = c.pages[0xC0];
    uint8_t* c1 = c.pages[0xC1];
    uint8_t* c3 = c.pages[0xC3];
    uint8_t* c7 = c.pages[0xC7];
    int failure = kOk;
    try {
        rec.bOpened = 1;
        ApplyImageProcessingSettings(rec.pConfMgr.get());
        rec.pSWScanner = lib->CreatePipral(&PipelineLogCallback, c.n, c.apiHandle, nullptr, nullptr, eMemoryModeDefault,
                                           rec.pConfMgr->GetSharedMemorySize(pipral::eRegular), rec.pConfMgr.get(),
                                           g_bScanOpenLib2.load());
        if (!rec.pSWScanner)
            return CloseAfterFailedPreparation(c.hScanner, kInternalError);
        CPipral& pipe = *rec.pSWScanner;
        rec.bLightCycleSupport = c1[169] != 0;
        rec.iNrLightCycleModes = rec.bLightCycleSupport ? c1[170] : 1;
        rec.lightCycleModes.clear();
        rec.bC1Byte123Flag = c1[123] == 1;
        if (rec.bLightCycleSupport) {
            std::vector<uint8_t> list(kLightCycleListSize, 0);
            int received = 0;
            const int rc = INTERNAL_scanRead(c.n, list.data(), kLightCycleListSize, 0xA0, 0, &received);
            if (rc != kOk || received != kLightCycleListSize) {
                pipe.Log(true, "Can't get LightCycleModeList");
                return CloseAfterFailedPreparation(c.hScanner, kInternalError);
            }
            ParseLightCycleModes(list.data(), rec);
            if (sizeof(void*) == 4) {
                TraceLine(1, " Lightcycle Support only in 64bit");
                pipe.Log(true, "Lightcycle Support only in 64bit");
                return CloseAfterFailedPreparation(c.hScanner, kInternalError);
            }
        }
        pipe.SetLightCycleSupport(rec.bLightCycleSupport, rec.iNrLightCycleModes);
        pipe.Log(false, "Opened family:", rec.pConfMgr->GetFamilyName());
        pipe.Log(false, "  Scanner is in boot mode", c.bootMode);
        pipe.Log(false, "  ScanOpenLib2", g_bScanOpenLib2.load());
        driver->LogSpecialFlashInterface(c.n, c1);
        pipe.SetScanPhysicalWidthAndDpiAllowed(g_bScanOpenLib2.load());

        bool firmwareOk = true;
        driver->CheckSoftwareProcessingFirmware(c.n, c1, c7, firmwareOk);
        if (!firmwareOk) {
            TraceLine(1, " !!! Error for Pipral: Scanner does not have the correct firmware to allow software processing !!!");
            pipe.Log(true, "!!! Error for Pipral: Scanner does not have the correct firmware to allow software processing !!!");
            driver->AddPipelineError(c.n, 5004);
        }

        std::vector<int> resolutions;
        static constexpr int kBuiltIn[4] = {300, 600, 1200, 508};
        const uint32_t modeCount = BigEndian32(c3 + 4);
        for (int i = 0; i < 8; ++i) {
            if (!(c1[125] & (1u << i)) || static_cast<uint32_t>(i) >= modeCount)
                continue;
            if (c1[3] < 136) {
                if (i < 4)
                    resolutions.push_back(kBuiltIn[i]);
            } else {
                resolutions.push_back(BigEndian16(c1 + 135 + 2 * i));
            }
        }
        driver->InitAnalogOffsetAdjust(c.n, c.apiHandle, c1, resolutions);

        int calcMode = 0, hostValue = 0;
        lib->GetHostInfo(calcMode, hostValue);
        if (calcMode <= 0) {
            TraceLine(1, " Error for Pipral: host pc does not support SSE2 calculations");
            pipe.Log(true, "!!! Error for Pipral: host pc does not support SSE2 calculations !!!");
            driver->AddPipelineError(c.n, 5005);
        }

        failure = driver->LogAndStoreInquiryData(c.n, c0, c1, c7);
        if (failure == kOk) {
            rec.pScannerDataCol = pipe.GetScannerRef();
            rec.pLineMask = pipe.GetLineMaskRef();
            failure = driver->SetCalcInPipral(c.n);
            if (failure != kOk)
                TraceLine(1, " Error in SetCalcInPipral");
        }
        if (failure == kOk) {
            pipe.Log(false, "Reading scanner design data");
            failure = driver->ReadScannerDesignData(c.n, c.pages);
            pipe.Log(failure != kOk, failure == kOk ? "Finished reading scanner design data"
                                                    : "Error in reading scanner design data");
        }
        if (failure != kOk)
            TraceLine(1, " Error retrieving scanner design data");
    } catch (...) {
        return CloseAfterFailedPreparation(c.hScanner, kInternalError);
    }

    int flashResult = failure;
    if (failure == kOk && !g_bApplicationInControl.load()) {
        bool closeNow = false;
        flashResult = ReadSpecialFlashAtOpen(c, closeNow);
        if (closeNow)
            return CloseAfterFailedPreparation(c.hScanner, flashResult);
    }

    if (failure == kOk) {
        try {
            const int bitModes = driver->SetBitModesFromInquiry(c.n, c1);
            int calcMode = 0, hostValue = 0;
            lib->GetHostInfo(calcMode, hostValue);
            int rc = rec.pSWScanner->Init(bitModes, 1, calcMode, rec.pConfMgr->GetHas16BitOutputSupport(), c.n);
            if (rc == kOk)
                rc = driver->ConfigurePipeline(c.n, c1, c.pages[0xC4]);
            if (rc == kOk) {
                driver->EnsureDataRetrieverState(c.n);
                if (flashResult == kOk && Neighbours().sendKeepAlive)
                    Neighbours().sendKeepAlive(c.n);
                LogScanReturnCode(c.n, c.objectResult, "scanOpenScanner()");
                return c.objectResult;
            }
        } catch (...) {
        }
    }
    TraceLine(1, " Error initializing SW-scanner");
    PipeLog(c.n, true, "!!! ERROR INITING SW-SCANNER !!!");
    return CloseAfterFailedPreparation(c.hScanner, kInternalError);
}

// First open of a scanner: everything after the object's open.
int PrepareScanner(OpenContext& c) {
    const int n = c.n;
    auto withoutPipeline = [&]() {
        LogScanReturnCode(n, c.objectResult, "scanOpenScanner()");
        return c.objectResult;
    };

    uint8_t status = 0;
    int received = 0;
    int reads = 1;
    int st = INTERNAL_scanRead(n, &status, 1, 0x80, 0, &received);
    while (st == kOk && (status == 0 || status == 2) && reads < kStatusReads) {
        TraceLine(3, "Scanner status: initializing");
        plat::SleepMs(kStatusPollMs);
        st = INTERNAL_scanRead(n, &status, 1, 0x80, 0, &received);
        ++reads;
    }
    if (st == kScanThreadTimeout || st == kScanThreadUnusable || st == kScanDeviceLost ||
        st == kScanConnectionLost) {
        // The scanner accepted the connection but did not answer its first
        // command (or its connection was lost before it did, and could not be
        // made again): it is not usable, and an open that says 0 would only
        // move the wait to the caller's next command. Which of these a silent
        // scanner gives depends on which wait runs out first (the command
        // thread may still be in the transfer of an earlier command that ran
        // out), so all of them fail the open alike.
        TraceLine(1, " Scanner ", n, " did not answer its status request, rc = ", st);
        return CloseAfterFailedPreparation(c.hScanner, st);
    }
    if (st != kOk)
        return withoutPipeline();

    uint8_t* c0 = c.pages[0xC0];
    uint8_t* c1 = c.pages[0xC1];
    uint8_t* c7 = c.pages[0xC7];
    const int count = g_iScannerOpenCount[static_cast<size_t>(n)];
    int rc = ReadInquiryPage(n, c1, 0xC1);
    if (rc != kOk) {
        TraceLine(1, " GetInquiryPage xC1 from scanner ", count, " failed with code ", rc);
        return withoutPipeline();
    }
    const int c0rc = ReadInquiryPage(n, c0, 0xC0);
    const uint8_t gigabitProperties = c1[93];
    bool gigabit = (gigabitProperties & 0x04) != 0;
    TraceLine(1, " GigabitProperties: ", static_cast<int>(gigabitProperties), ", bGigabitScanner: ", gigabit ? 1 : 0);
    if (!gigabit) {
        const uint8_t interfaces = c0[189];
        gigabit = (interfaces & 0x04) != 0;
        TraceLine(1, " bActivatedInterfaces: ", static_cast<int>(interfaces), ", bGigabitScanner: ", gigabit ? 1 : 0);
    }
    if (gigabit) {
        g_pScanner->SetGigabitProperties(static_cast<unsigned>(n), gigabitProperties);
        if (!(gigabitProperties & 0x20) && g_pScanner->scanGetHardwareType(n) == kRecordNetwork)
            ScanSpeedTest(c.apiHandle);
    } else {
        g_pScanner->SetGigabitProperties(static_cast<unsigned>(n), 0);
    }
    if (c0rc != kOk) {
        TraceLine(1, " GetInquiryPage xC0 from scanner ", count, " failed with code ", c0rc);
        return withoutPipeline();
    }
    rc = ReadInquiryPage(n, c7, 0xC7);
    if (rc != kOk) {
        TraceLine(1, " GetInquiryPage xC7 from scanner ", count, " failed with code ", rc);
        return withoutPipeline();
    }

    IPipelineDriver* driver = PipelineDriver();
    // A scanner with its own image processing reports family 255; any other
    // scanner that says so in byte 124 needs the software pipeline.
    const bool software =
        driver ? driver->CreateConfigurationManager(n, c0, c1, c7) : (c1[124] != 0 && c1[128] != 255);
    if (!software)
        return withoutPipeline();
    if (!DataProcessingOn()) {
        TraceLine(3, "  But it was requested TO NOT APPLY data processing");
        return withoutPipeline();
    }
    if (driver && !g_ScannerInfo[n].pConfMgr) {
        // A family without a manager (or a manager that could not be made):
        // everything after this point needs one.
        TraceLine(1, " Scanner ", n, " has no configuration manager for family ", static_cast<int>(c1[128]),
                  "; the scanner cannot be opened");
        return CloseAfterFailedPreparation(c.hScanner, kInternalError);
    }
    const char* missing = !driver ? "the pipeline driver"
                          : !PipralLibrary() ? "the image pipeline library"
                          : (!SpecialFlashService() && !g_bApplicationInControl.load()) ? "the special-flash service"
                                                                                         : nullptr;
    if (missing) {
        TraceLine(1, " Scanner ", n, " needs the software image pipeline, but ", missing,
                  " is not part of this library; the scanner cannot be opened");
        return CloseAfterFailedPreparation(c.hScanner, kInternalError);
    }

    int prep = kOk;
    try {
        if (g_pScanner->scanGetHardwareType(n) == kRecordUsbService) {
            uint8_t b = 0;
            int r = 0;
            int last = INTERNAL_scanRead(n, &b, 1, 0x80, 0, &r);
            if (last == kOk && b == 10)
                last = g_pScanner->scanTestUnitReady(n);
            c.objectResult = last;
        }
        prep = driver->ReadInquiryPages(n, c.pages);
        if (prep == kOk) {
            ScannerPipelineRecord& rec = g_ScannerInfo[n];
            rec.bAnalogAdjust = c.pages[0xC6][88];
            rec.bC6Byte90 = c.pages[0xC6][90];
            rec.iCameraCount = BigEndian32(c1 + 16);
            rec.bC1Byte123Flag = c1[123] == 1;
        }
    } catch (...) {
        prep = kInternalError;
    }
    if (prep != kOk)
        TraceLine(1, " Error reading scanInquiryPages");
    if (prep == kOk) {
        try {
            uint8_t st39[39] = {};
            int r = 0;
            prep = INTERNAL_scanRead(n, st39, sizeof st39, 0x80, 0, &r);
            c.bootMode = prep == kOk && r == 39 && st39[38] == 0;
        } catch (...) {
            prep = kInternalError;
        }
        if (prep != kOk)
            TraceLine(1, " Error reading safe/boot mode");
    }
    if (prep != kOk)
        return CloseAfterFailedPreparation(c.hScanner, kInternalError);
    return BuildPipeline(c);
}

}  // namespace

int ScanOpenScanner(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanOpenScanner");
    const int n = ResolveOpenHandle(hScanner);
    if (n == kParameterError)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (n == kUnknownHandle) {
        TraceLine(1, " Illegal scanner handle: ", hScanner);
        return kUnknownHandle;
    }
    if (IPipralLibrary* lib = PipralLibrary())
        lib->OpenPipralLib();
    if (LibReservedByOther())
        return kNotOpen;
    if (!g_pScanner)
        return kInternalError;

    int& count = g_iScannerOpenCount[static_cast<size_t>(n)];
    ++count;
    TraceLine(count == 1 ? 2 : 3, " scanOpenScanner() ", count);
    const int rc = g_pScanner->scanOpenScanner(n);
    if (rc != kOk) {
        --count;
        TraceLine(2, " Open failed - decrement again ", count);
        LogScanReturnCode(n, rc, "scanOpenScanner()");
        return rc;
    }
    if (count > 1) {
        TraceLine(1, " Not reopening sw-scanner, hScanner: ", n);
        if (CPipral* p = g_ScannerInfo[n].pSWScanner)
            p->Log(false, "Not reopening sw-scanner, hScanner: ", n);
        LogScanReturnCode(n, rc, "scanOpenScanner()");
        return rc;
    }
    TraceLine(1, " Init Scanner ", count);
    if (ISpecialFlashService* sf = SpecialFlashService())
        sf->SetSpecialFlashTimeStamp(n, kAllFlashAreas, nullptr);
    if (Neighbours().logQlnError)
        Neighbours().logQlnError(n);
    if (g_ScannerInfo[n].bOpened) {
        LogScanReturnCode(n, rc, "scanOpenScanner()");
        return rc;
    }
    OpenContext c;
    c.hScanner = hScanner;
    c.apiHandle = ApiHandleOf(hScanner);
    c.n = n;
    c.objectResult = rc;
    return PrepareScanner(c);
}

namespace {
int CloseScanner(int hScanner);
}

int ScanCloseScanner(int hScanner) {
    const int rc = CloseScanner(hScanner);
    // The scanner's threads are waited for without the API lock, which they
    // take on their way out.
    if (IPipelineDriver* driver = PipelineDriver())
        driver->JoinClosedThreads();
    return rc;
}

namespace {
int CloseScanner(int hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanCloseScanner");
    const int n = ResolveOpenHandle(hScanner);
    if (n == kParameterError)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    if (n == kUnknownHandle) {
        TraceLine(1, " Illegal scanner handle: ", hScanner);
        return kUnknownHandle;
    }
    if (LibReservedByOther())
        return kNotOpen;
    if (!g_pScanner)
        return kInternalError;
    if (Neighbours().sendKeepAlive)
        Neighbours().sendKeepAlive(n);

    int& count = g_iScannerOpenCount[static_cast<size_t>(n)];
    if (count == 0)
        return kAlreadyClosed;
    --count;
    if (count == 0) {
        ScannerPipelineRecord& rec = g_ScannerInfo[n];
        if (const int bootType = CloseBootType(); bootType != 0) {
            PipeLog(n, false, ("Sending reboot request to scanner, bootType " + std::to_string(bootType)).c_str());
            SendRebootRequest(n, bootType);
        }
        INTERNAL_scanReleaseUnit(ApiHandleOf(hScanner), true, g_dwMyProcessId.load());
        if (IPipelineDriver* driver = PipelineDriver()) {
            driver->ResetPipelineRecord(n);
        } else {
            delete rec.pSWScanner;
            rec = ScannerPipelineRecord{};
        }
        if (ISpecialFlashService* sf = SpecialFlashService())
            sf->SetSpecialFlashTimeStamp(n, kAllFlashAreas, nullptr);
        rec.bOpened = 0;
    }
    const int rc = g_pScanner->scanCloseScanner(n);
    TraceLine(count == 0 ? 2 : 3, " scanCloseScanner() ", count);
    LogScanReturnCode(n, rc, "scanCloseScanner()");
    return rc;
}
}  // namespace

int ScanInit(int* hScanner) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled("scanInit");
    int rc = ScanOpenLib();
    if (rc != kOk)
        return rc;
    CEntryLines lines("scanInit() ", 1);
    int handle = 0;
    int isOpen = 0;
    rc = ScanGetNextScanner(&handle, &isOpen, 1);
    if (rc == kOk) {
        if (hScanner)
            *hScanner = handle;
        if (!isOpen)
            rc = ScanOpenScanner(handle);
    }
    return lines.Return(rc, 1);
}

}  // namespace qln::lowlevel::api
