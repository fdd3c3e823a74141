// SEND on a pipeline scanner: gamma, stitch sets, black/white points, the
// processing requests and the calculation switches belong to the pipeline;
// the rest goes on to the scanner.
#include <cstring>
#include <exception>

#include "diaglogs/buffer_logs.h"
#include "io_common.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "models/conf_mgr.h"
#include "pipeline/base/utilities.h"

namespace qln::lowlevel::pipedriver {
namespace {

using io::HexText;
using io::kInternalError;
using io::kOk;
using io::Target;

int LengthError(int length) {
    TraceLine(1, " Buffer length error, length: ", length);
    return kInternalError;
}

// Pairs listed here go to the scanner without any change in the pipeline, and SendRows tests them
// before its own rows. A pair left out is not refused for that: it reaches the rows, and if none
// matches it is traced and forwarded all the same.
bool ForwardedSend(int type, int q) {
    switch (type) {
    case 0x20: return q == 0;
    case 0x80: return q == 0 || q == 3 || q == 11;
    case 0x81: return q >= 1 && q <= 6;
    case 0x82: return q == 0 || q == 1;
    case 0x85: return true;
    case 0x88: return q == 0;
    case 0x8B: return q <= 5;
    case 0xF0: return q == 0x10;
    case 0xF6: return q == 0;
    case 0xF8: return q <= 3;
    case 0xFD: return q == 0x21;
    default: return false;
    }
}

// Passes a full list of kNrCalcs entries in which just ePGO carries the requested value and the
// others hold eLV. The failure text is traced here, so callers only deal with the code.
int SetPermanentWith(const Target& t, int pgo, const char* failure) {
    int list[kNrCalcs];
    for (int& v : list)
        v = eLV;
    list[ePGO] = pgo;
    const int rc = t.pipe->SetPermanent(list, kNrCalcs);
    if (rc != kOk)
        TraceLine(1, failure);
    return rc;
}

int RequestStitched(const Target& t, bool on, const char* failure) {
    const int rc = t.pipe->StitchedImageRequested(on);
    if (rc != kOk)
        TraceLine(1, failure);
    return rc;
}

// SEND 0xFF/0: a processing request. Requests that select the image the
// client gets answer with the marker of that image (16 for colour capable
// scanners, 64 for gray-only ones) in place of the request.
int ProcessingRequest(const Target& t, pipral::IScannerData& set, uint8_t* data, int length) {
    if (length < 4)
        return LengthError(length);
    // The buffer is read as one big-endian 32-bit value, and markers are written back the same
    // way, so bytes 00 00 00 20 on a scanner that is not gray-only come back as 00 00 00 10.
    const uint32_t value = diag::ReadBE32(data, 0);
    t.Log(false, "scanSend(0xFF, 0x00, buffer: 0x" + HexText(value) + ")");
    const uint32_t mark = set.GetModeSupport() == pipral::eGrayOnly ? 64 : 16;
    int rc = kOk;
    switch (value) {
    case 0:
        rc = SetPermanentWith(t, eFD, " Error SetPermanent in Pipral");
        break;
    case 1:
    case 2:
        rc = SetPermanentWith(t, eFE, " Error SetPermanent in Pipral");
        rc = RequestStitched(t, true,
                             value == 1 ? " Error StitchedImageRequested in Pipral" : " Error enabling stitching in Pipral");
        diag::WriteBE32(data, 0, mark);
        break;
    case 3:
        rc = SetPermanentWith(t, eFE, " Error SetEnable in Pipral");
        rc = RequestStitched(t, true, " Error enabling stitching in Pipral");
        diag::WriteBE32(data, 0, mark);
        break;
    // Turns stitching on and, unlike 1 to 3, leaves both the ePGO switch and the client's buffer
    // as they are.
    case 4:
        rc = RequestStitched(t, true, " Error enabling stitching in Pipral");
        break;
    case 8:
        rc = RequestStitched(t, false, " Error enabling stitching in Pipral");
        break;
    // The two markers themselves and 0xFFFFFFFE are accepted without touching the pipeline or the
    // buffer, so a client may send back a marker it got earlier.
    case 16:
    case 64:
    case 0xFFFFFFFE:
        break;
    case 32:
        t.Log(false, mark == 16 ? "Changing 0x00000020 to 0x00000010" : "Changing 0x00000020 to 0x00000040");
        diag::WriteBE32(data, 0, mark);
        break;
    case 0xFFFFFFFF:
        rc = SetPermanentWith(t, eFE, " Error SetEnable in Pipral");
        rc = RequestStitched(t, true, " Error enabling pixel gain/offset in Pipral");
        diag::WriteBE32(data, 0, mark);
        break;
    default:
        TraceLine(1, "Unexpected buffervalue in scanSend(0xFF, 0x00): ");
        TraceLine(1, "  Buffervalue : 0x", HexText(value));
        return kInternalError;
    }
    t.Log(false, "NOT sending scanSend(0xFF, 0x00) to FW");
    return rc;
}

// Qualifiers 0 and 1 name the set directly; 2 and 3 take it from the data, where any non-zero byte
// means set 1. For 3 the deciding byte is data[1] if IsATACUp holds, else data[0]: bytes 00 01
// choose set 1 in the first case and set 0 in the second. Without GetExtThicknessSupport the
// request succeeds and changes nothing.
int StitchSet(const Target& t, pipral::IScannerData& set, const uint8_t* data, int length, int q) {
    if (!set.GetExtThicknessSupport())
        return kOk;
    int chosen = q;
    if (q == 2) {
        if (length < 1)
            return LengthError(length);
        chosen = data[0] != 0;
    } else if (q == 3) {
        const bool atac = IsATACUp(t.n);
        if (length < (atac ? 2 : 1))
            return LengthError(length);
        chosen = (atac ? data[1] : data[0]) != 0;
    }
    const int rc = set.UseStitchSet(chosen);
    if (rc == kOk) {
        // The pipeline is told only after the data set has accepted the choice; after a failure no
        // notification goes out.
        t.pipe->Notify(7);
        t.pipe->Notify(2);
    }
    return rc;
}

// Tries the rows in order and returns from the first that matches. forward is 0 once the data set
// is found, so a row whose data the scanner must also see sets it to 1 itself.
int SendRows(const Target& t, uint8_t* data, int length, int type, int q, int& forward, int cycleInst) {
    pipral::IScannerData* set = t.Set(cycleInst);
    if (!set)
        return kInternalError;
    forward = 0;
    if (ForwardedSend(type, q)) {
        forward = 1;
        return kOk;
    }
    const auto needByte = [&]() { return length >= 1; };
    if (type == 0x03 && q == 0) {
        (void)WaitForScannerStatus(t.n, "gamma ram");
        const int rc = t.pipe->SetGammaBuffer(data, length, 1);
        if (rc != kOk)
            TraceLine(1, " Error in setting Gamma RAM in Pipral");
        return rc;
    }
    if (type == 0x06 && q <= 3)
        return StitchSet(t, *set, data, length, q);
    if (type == 0x83 && (q == 0 || q == 4)) {
        if (!needByte())
            return LengthError(length);
        // The two qualifiers read the byte differently: 0 passes on true for any non-zero value, 4
        // only for the value 1, so a 2 gives true through the first and false through the second.
        // For 4 a missing scanner reference is no error.
        if (q == 0) {
            t.col->ApplyEHA(data[0] != 0);
            t.Log(false, "Save apply EHA");
        } else if (auto* ref = static_cast<pipral::IScannerDataCol*>(t.pipe->GetScannerRef())) {
            ref->ApplyEHA(data[0] == 1);
        }
        return kOk;
    }
    if (type == 0x83 && q == 3) {
        // Applies to the data sets of all cycles, not just that of cycleInst.
        for (int i = 0; i < t.Instances(); ++i)
            t.col->GetScannerData(i)->SetNrLocalXScalingFactors(16);
        return kOk;
    }
    if (type == 0x86 && q == 0) {
        if (!needByte())
            return LengthError(length);
        t.pipe->SetHighQualityMode(data[0] != 0);
        return kOk;
    }
    if (type == 0x88 && (q == 1 || q == 2))
        return kOk;
    if (type == 0xFA && q == 2) {
        (void)WaitForScannerStatus(t.n, "bw point");
        const int rc = t.pipe->SetBWPointBuffer(data, length);
        if (rc != kOk)
            TraceLine(1, " Error in setting BW point in Pipral");
        return rc;
    }
    if (type == 0xFA && q == 3) {
        if (!needByte())
            return LengthError(length);
        (void)t.pipe->SetLiveStitchMode(data[0]);
        TraceLine(1, " scanSend(0xFA, 0x03), \"Set LiveStitch off\"");
        t.Log(false, "scanSend(0xFA, 0x03), \"Set LiveStitch off\"");
        return kOk;
    }
    // 0x22 is refused here only when it comes without data. With at least one byte it falls
    // through to SendTimedLpfSave further down, so this test has to stay ahead of that one.
    if (type == 0xFD && (q == 5 || (q == 0x22 && length < 1))) {
        const char* what = q == 5 ? "scanSend(0xFD, 0x05), Save LPF calibration values"
                                  : "scanSend(0xFD, 0x22), Save LPF calibration values without timestamp";
        TraceLine(1, " ", what);
        TraceLine(1, " --- NOT TO BE USED ---");
        t.Log(true, what);
        t.Log(true, "--- NOT TO BE USED ---");
        return kInternalError;
    }
    if (type == 0xFD && q == 0x11) {
        pipral::tCSC identity{};
        // Entries 0, 4 and 8 are the diagonal of the 3 by 3 matrix; the value initialisation above
        // leaves the others at 0. Both colour spaces get the same matrix.
        identity.m[0] = identity.m[4] = identity.m[8] = 256;
        set->SetCSC(0, &identity);
        set->SetCSC(1, &identity);
        return kOk;
    }
    if (type == 0xFD && q == 0x12)
        return kOk;
    if (type == 0xFF && q == 0)
        return ProcessingRequest(t, *set, data, length);
    // The internal basic calibration's references: into the data sets;
    // 0x24 also goes to the scanner, 0x26 is answered here.
    if (type == 0xFD && (q == 0x24 || q == 0x26)) {
        forward = q == 0x24 ? 1 : 0;
        return ApplyInternalCalibrationReferences(t.n, data, length);
    }
    if (type == 0x83 && q == 2)
        return io::SendLocalXScaling(t, data, length, cycleInst);
    if (type == 0xFD && q == 0x22)
        return io::SendTimedLpfSave(t, data, length, cycleInst, forward);
    if (type == 0x84 && q == 0) {
        // Batch mode: the scans that follow take the previous set-up; the
        // scanner hears of it when its page 0xC1 asks for that.
        CConfMgr* mgr = t.rec->pConfMgr.get();
        // Every condition has to hold, so a request without data, or on a scanner without batch
        // support, switches the mode off and still returns kOk.
        const bool on = mgr && mgr->HasBatchModeSupport() && data && length > 0 && data[0] != 0;
        ScanStateOf(t.n).bBatchMode = on;
        t.Log(false, "Batch mode on/off ", on ? 1 : 0);
        forward = t.rec->bC1Byte123Flag ? 1 : 0;
        return kOk;
    }
    // The stop request still goes to the scanner as sent.
    if (type == 0x80 && (q == 1 || q == 2)) {
        forward = 1;
        return kOk;
    }
    TraceLine(1, "  Unhandled item In Pipral_scanSend: ");
    TraceLine(1, "  DataType : 0x", HexText(static_cast<unsigned>(type)));
    TraceLine(1, "  DataTypeQualifier : 0x", HexText(static_cast<unsigned>(q)));
    forward = 1;
    return kOk;
}

}  // namespace

int Pipral_scanSend(int n, uint8_t* data, int length, uint8_t dataType, uint16_t qualifier, int& forward,
                    int cycleInst) {
    const Target t(n);
    // Without a pipeline the call returns kOk and leaves forward untouched, so the value the
    // caller put there stands.
    if (!t.pipe)
        return kOk;
    try {
        return SendRows(t, data, length, dataType, qualifier, forward, cycleInst);
    } catch (...) {
        // Every way through the body returns; only an exception ends here.
    }
    ReportPipelineException();
    t.Log(true, "Error in Pipral_scanSend");
    TraceLine(1, " Caught ERROR in Pipral_scanSend");
    // After an exception nothing goes on to the scanner, even if a row had already set forward to
    // 1.
    forward = 0;
    return kInternalError;
}

}  // namespace qln::lowlevel::pipedriver
