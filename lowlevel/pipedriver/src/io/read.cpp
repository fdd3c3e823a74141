// READ on a pipeline scanner: image data from the pipeline's read buffers,
// the other data types either answered from the pipeline and its data model
// or passed on to the scanner.
#include <algorithm>
#include "lowlevel/pipedriver/big_endian.h"
#include <cstring>
#include <exception>
#include <vector>

#include "io_common.h"
#include "lowlevel/pipedriver/output_checks.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"

namespace qln::lowlevel::pipedriver {
namespace {

using io::HexText;
using io::kInternalError;
using io::kOk;
using io::Target;

// Capacity of the per-camera array in ReadRows, and the upper bound for the camera count taken
// from the pipeline.
constexpr int kMaxCameras = 64;

// A local scaling factor times 100000, truncated; a stored value that does
// not fit 32 bits is clamped rather than converted out of range.
int32_t ScaledFactor(double factor) {
    const double scaled = factor * 100000;
    // Only NaN differs from itself. It must be caught here because std::clamp would let it
    // through, and converting it to an integer is undefined.
    if (!(scaled == scaled))
        return 0;
    // A factor of 1.5 gives 150000; 30000.0 would give 3000000000 and is clamped to 2147483647.
    return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// How a row ends: answered with a result and maybe a returned length, or
// passed on to the scanner.
struct Answer {
    // Refers to the caller's own flag, so each way of ending a row takes effect there at once.
    int& passOn;
    int* received;
    int Forward() {
        passOn = 1;
        return kOk;
    }
    // Leaves *received untouched, unlike Returned, so it suits rows that report no length.
    int Done(int rc) {
        passOn = 0;
        return rc;
    }
    int Returned(int bytes, int rc = kOk) {
        passOn = 0;
        if (received)
            *received = bytes;
        return rc;
    }
    // Too little room for the answer: nothing returned, nothing forwarded.
    int Short() { return Returned(0, kInternalError); }
};

// The current mode's references as the scanner's internal basic
// calibration gives them: white red, green, blue, black red, green, blue.
int BlackWhiteReferences(pipral::IScannerData& set, uint8_t out[6]) {
    int32_t black[4], white[4];
    set.GetBlackWhiteRefValues(black, white);
    for (int c = 0; c < 3; ++c) {
        // Reduces a 16-bit value to its high byte by truncation: 51200 and 51455 both give 200.
        // The mask keeps the low 8 bits of the quotient, so 65536 would give 0.
        out[c] = static_cast<uint8_t>(static_cast<int>((white[c] + 0.5) / 256) & 0xFF);
        out[3 + c] = static_cast<uint8_t>(static_cast<int>((black[c] + 0.5) / 256) & 0xFF);
    }
    return kOk;
}

// A row that knows its qualifier returns inside the switch. A break means the pair is unknown: it
// is traced at the end and forwarded to the scanner, not refused.
int ReadRows(const Target& t, uint8_t* data, int requested, uint8_t type, uint16_t q, Answer& a) {
    pipral::IScannerData* set = t.Set(0);
    const int instances = ScanStateOf(t.n).iNrCycleInstances;
    // After this check a positive requested implies a usable buffer, so the rows need only test
    // the size before they write.
    if (requested > 0 && !data)
        return a.Short();
    switch (type) {
    case 0x06:
        if (q > 3)
            break;
        if (requested < 1 || !set)
            return a.Short();
        data[0] = static_cast<uint8_t>(set->GetCurrentStitchSet());
        return a.Returned(1);
    case 0x20:
    case 0x82:
        if (q == 0)
            return a.Forward();
        break;
    case 0x80:
        if (q == 0 || q == 11)
            return a.Forward();
        break;
    case 0x81:
        if (q >= 1 && q <= 4)
            return a.Forward();
        break;
    case 0x83:
        if (q == 0 || q == 3 || q == 4) {
            if (requested < 1 || !set)
                return a.Short();
            if (q == 0) {
                data[0] = set->IsEHAApplied() ? 1 : 0;
            } else if (q == 3) {
                data[0] = 16;
            } else {
                auto* model = static_cast<pipral::IScannerDataCol*>(t.pipe->GetScannerRef());
                // Without a model, or with an empty one, the answer is 0 and not an error.
                const int sets = model ? model->GetNrScannerData() : 0;
                pipral::IScannerData* last = sets > 0 ? model->GetScannerData(sets - 1) : nullptr;
                data[0] = last && last->IsEHAApplied() ? 1 : 0;
            }
            return a.Returned(1);
        }
        if (q == 2) {
            const int cameras = set ? set->GetNrCam() : 0;
            // Each camera takes 16 entries of 8 bytes, 128 in all, so 4 cameras need 512. A
            // smaller request is refused whole, not cut.
            if (!set || requested < cameras * 128) {
                TraceLine(1, " Incorrect iRequested: ", requested);
                return a.Short();
            }
            pipral::tLocalFactor factors[16];
            for (int c = 0; c < cameras; ++c) {
                // Cleared for every camera, so entries the call leaves unset go out as zeros and
                // not as the previous camera's factors.
                std::memset(factors, 0, sizeof factors);
                set->GetLocalXScalingFactors(c, 16, factors);
                for (int i = 0; i < 16; ++i) {
                    // Camera 2, entry 3 lands at 2 * 128 + 3 * 8 = 280: first the scaled factor,
                    // then its pixel index, both big-endian.
                    uint8_t* entry = data + c * 128 + i * 8;
                    WriteBe32(entry, ScaledFactor(factors[i].Factor));
                    WriteBe32(entry + 4, factors[i].PixelIndex);
                }
            }
            return a.Returned(cameras * 128);
        }
        break;
    case 0x84:
        if (q == 0) {
            // The flag alone decides between forwarding and answering; in both cases no data is
            // written and the received length is not set.
            a.passOn = t.rec->bC1Byte123Flag ? 1 : 0;
            return kOk;
        }
        break;
    case 0x86:
        if (q == 0) {
            if (requested < 1)
                return a.Short();
            data[0] = t.pipe->GetHighQualityMode() ? 1 : 0;
            return a.Done(kOk);
        }
        break;
    case 0x87:
        if (q == 0 || q == 1 || q == 4)
            return a.Forward();
        break;
    case 0x88:
        if (q == 0)
            return a.Forward();
        // Accepted with success, but neither the buffer nor the received length is touched.
        if (q == 1 || q == 2)
            return a.Done(kOk);
        break;
    case 0x8B:
        if (q <= 5)
            return a.Forward();
        break;
    case 0x92:
    case 0xA0:
    case 0xF0:
        if (q == 0)
            return a.Forward();
        break;
    case 0xFD:
        if (q == 5)
            return a.Forward();
        if (q == 0x24 || q == 0x26) {
            if (requested < 6 || !set)
                return a.Short();
            return a.Returned(6, BlackWhiteReferences(*set, data));
        }
        break;
    case 0xFF:
        if (q == 0) {
            // Here the buffer is also input: its first four bytes must hold a big-endian 4 or 8.
            // They are read before the answer overwrites them, and a request under 4 bytes counts
            // as 0 and is rejected.
            const uint32_t value = requested >= 4 ? ReadBe32(data) : 0;
            if (value != 4 && value != 8) {
                TraceLine(1, "Unexpected buffervalue in scanRead(0xFF, 0x00): ", static_cast<int>(value));
                return a.Done(kInternalError);
            }
            bool stitched = false;
            const int rc = t.pipe->GetStitchedImageRequested(stitched);
            // A 32-bit little-endian 1 or 0.
            data[0] = stitched ? 1 : 0;
            data[1] = data[2] = data[3] = 0;
            return a.Done(rc);
        }
        if (q == 1) {
            t.Log(false, "Requesting stitch limits", requested);
            // 127 stands when there is no configuration manager, and also replaces a negative
            // limit from it.
            int limit = 127;
            if (CConfMgr* mgr = t.rec->pConfMgr.get())
                limit = mgr->GetStitchArea(set ? set->GetAppliedMode() : 0);
            if (limit < 0)
                limit = 127;
            if (requested < 8)
                return a.Short();
            // The range is symmetric: a limit of 127 is returned as -127 and 127, four bytes each.
            WriteBe32(data, -limit);
            WriteBe32(data + 4, limit);
            return a.Returned(8);
        }
        if (q == 2) {
            int values[kMaxCameras] = {};
            int count = 0;
            const int ends = ScanStateOf(t.n).iScanMode == 1 ? 0 : 1;
            const int rc = t.pipe->GetBytesPerCamera(ends, values, kMaxCameras, count);
            if (rc != kOk)
                return a.Done(rc);
            // Keeps the copy loop inside the values array, whatever count the pipeline reports.
            count = std::clamp(count, 0, kMaxCameras);
            // Two bytes per camera: a request of 10 has room for 5. With 8 cameras the first 5 are
            // returned, and the shortage is only traced.
            const int room = requested / 2;
            if (count > room) {
                TraceLine(1, " Warning: retrieving nr pixels per camera: buffer not large enough for all cameras:");
                TraceLine(1, "   NrCameras : ", count);
                TraceLine(1, "   iRequested: ", requested);
            }
            // Slots beyond the last camera therefore read as zero.
            if (room > 0)
                std::memset(data, 0, static_cast<size_t>(room) * 2);
            for (int i = 0; i < std::min(count, room); ++i)
                WriteBe16(data + 2 * i, values[i]);
            return a.Returned(requested);
        }
        if (q == 3) {
            TraceLine(1, "LPC displacement: iRequested: ", requested);
            // Rounded down to whole 4-byte values, so 10 becomes 8 and 3 becomes 0. The answer is
            // all zeros and succeeds even when empty.
            const int bytes = requested / 4 * 4;
            if (bytes > 0)
                std::memset(data, 0, static_cast<size_t>(bytes));
            return a.Returned(bytes);
        }
        // With 2 instances, qualifiers 4 and 5 match. The instance number is not passed to
        // GetOutputFormat, so both ask for the same format.
        if (q >= 4 && q < 4 + instances) {
            if (requested < 6)
                return a.Short();
            int32_t pixels = 0;
            uint8_t colours = 0, bytesPerSample = 0;
            const int rc = GetOutputFormat(t.n, pixels, colours, bytesPerSample);
            // Written before rc is looked at; values that a failing call did not set go out as the
            // zeros above.
            WriteBe32(data, pixels);
            data[4] = colours;
            data[5] = bytesPerSample;
            t.Log(false, "scanRead 0xFF, 4-8 !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! Find GVE !!!!");
            return a.Done(rc);
        }
        break;
    default:
        break;
    }
    TraceLine(1, "Unhandled item In Pipral_scanRead: ");
    TraceLine(1, "  DataType : 0x", HexText(type));
    TraceLine(1, "  DataTypeQualifier : 0x", HexText(q));
    return a.Forward();
}

}  // namespace

// Data type 0 with a qualifier below the instance count is image data, and only that path gets the
// lock. Any other pair goes to ReadRows, including data type 0 with a higher qualifier, which ends
// up forwarded. Without a pipeline it returns success and leaves passOn as the caller set it.
int Pipral_scanRead(int n, uint8_t* data, int requested, uint8_t dataType, uint16_t qualifier, int* received,
                    int& passOn, api::CApiLockAccess* lock) {
    const Target t(n);
    if (!t.pipe)
        return kOk;
    try {
        if (dataType == 0 && qualifier < ScanStateOf(n).iNrCycleInstances) {
            passOn = 0;
            return Pipral_scanReadImageAndMetaData(n, qualifier, data, requested, received, nullptr, 0, nullptr, lock);
        }
        Answer a{passOn, received};
        return ReadRows(t, data, requested, dataType, qualifier, a);
    } catch (...) {
        // Every way through the body returns; only an exception ends here.
    }
    ReportPipelineException();
    t.Log(true, "Error in Pipral_scanRead");
    TraceLine(1, " Caught ERROR in Pipral_scanRead");
    // The exception may have come before any row set the flag; clearing it keeps a failed read
    // from also being sent to the scanner.
    passOn = 0;
    return kInternalError;
}

}  // namespace qln::lowlevel::pipedriver
