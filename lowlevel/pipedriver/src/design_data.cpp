/*
 * Turns a scanner's inquiry pages and read-buffer tables into the settings of its pipeline,
 * configuration manager, scanner data and line mask. ReadScannerDesignData comes first: it sets
 * the buffer size, the modes and the camera count, then applies each mode in turn and fills in its
 * layouts. ConfigurePipral adds padding, scaling range and speed, and the remaining entries later
 * replace areas, patches or the list of calculations. Everything is written to the objects held in
 * the global record of the scanner, and a result of 0 means success.
 */
#include "design_data.h"
#include "lowlevel/pipedriver/big_endian.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "api/api_state.h"
#include "api/internal_entries.h"
#include "core/trace_stream.h"
#include "data/line_mask.h"
#include "data/mode_data.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"
#include "lowlevel/pipedriver/scan_transfers.h"

namespace qln::lowlevel::pipedriver::design {
namespace {

// The largest padding alignment the pipeline's line padding supports.
constexpr int64_t kMaxPaddingAlignment = 128;

constexpr int kOk = 0;
constexpr int kInternalError = -115;

// What one scanner's description works on.
struct Target {
    // The pointers are borrowed from the scanner's global record. A Target owns nothing, so the
    // record must keep its objects for as long as one is in use.
    int n = 0;
    CPipral* pipe = nullptr;
    pipral::CConfMgr* mgr = nullptr;
    pipral::IScannerDataCol* col = nullptr;
    pipral::CLineMask* mask = nullptr;
    // Set by ReadScannerDesignData alone. SetCameraModes, GetScanWidth, GetPixelGainPrecision,
    // SetLineDelays and DescribeMode read it and so can run only from there; GetAreaLayout and its
    // helpers do without it, which lets the reread entries use them.
    api::InquiryPages* pages = nullptr;

    void Log(bool error, const std::string& text) const { pipe->Log(error, text.c_str()); }
    pipral::IScannerData* Set(int i) const { return col->GetScannerData(i); }
    pipral::IScannerData* First() const { return Set(0); }
    // Chooses the source of the layouts: when true they are read from the scanner's buffers,
    // otherwise they come from the manager's own tables.
    bool Ccd() const { return mgr->PixelMgtIsDoneInFW(); }
};

std::string Format(const char* format, int value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// READ BUFFER mode 1 of the scanner; the data are zero on failure.
int ReadArea(const Target& t, uint8_t bufferId, std::vector<uint8_t>& data) {
    std::fill(data.begin(), data.end(), 0);
    // An empty table counts as read, without a transfer. GetStitchLimits relies on this for a
    // single camera, which has no boundary.
    if (data.empty())
        return kOk;
    return INTERNAL_scanReadBuffer(t.n, data.data(), 1, bufferId, 0, static_cast<int>(data.size()));
}

int AddCameraMode(const Target& t, int index, int resolution, uint8_t binning) {
    bool added = false;
    try {
        added = t.col->AddMode(index, resolution, binning);
    } catch (...) {
        // The data model reports a mode it has no place for by throwing.
        added = false;
    }
    if (!added) {
        TraceLine(1, " Error adding camera mode (", resolution, " dpi) to DPP");
        return kInternalError;
    }
    // The mask takes the resolution for the mode that is applied at that moment, so it must switch
    // to this index first; if it cannot, its resolution is left alone.
    if (t.mask->ApplyModeByIndex(index))
        t.mask->SetOpticalResolution(resolution);
    t.mgr->SetMaxRes(resolution);
    return kOk;
}

int SetCameraModes(const Target& t) {
    const uint8_t* c1 = (*t.pages)[0xC1];
    const uint8_t* c3 = (*t.pages)[0xC3];
    uint8_t flags = c1[125];
    const int family = c1[128];
    // For these families bit 0 is ignored even if the scanner reports it: flags of 0x07 become
    // 0x06, which leaves 600 and 1200 dpi when there is no table.
    if (family <= 10 || family == 14 || family == 23)
        flags &= static_cast<uint8_t>(~0x01);
    t.mgr->SetBinning(flags);
    const int count = ((flags & 0x01) ? 1 : 0) + ((flags & 0x02) ? 1 : 0) + ((flags & 0x04) ? 1 : 0);
    int result = kOk;
    if (count > 0) {
        t.col->SetNrModes(count);
        t.mask->SetNrModes(count);
        // One nonzero byte in 135 to 150 is enough to make this range a table of 16-bit
        // resolutions, one for each bit of the flags. Bit 1, for instance, then takes its
        // resolution from bytes 137 and 138. With all bytes zero the fixed defaults apply.
        const bool table = std::any_of(c1 + 135, c1 + 151, [](uint8_t b) { return b != 0; });
        int index = 0;
        static constexpr int kDefault[3] = {300, 600, 1200};
        for (int bit = 0; bit < (table ? 8 : 3); ++bit) {
            if (!(flags & (1u << bit)))
                continue;
            const int resolution = table ? ReadBe16(c1 + 135 + 2 * bit) : kDefault[bit];
            // The index counts the modes added and not the bits. Flags of 0x05 without a table
            // give mode 0 with 300 dpi and binning 1, and mode 1 with 1200 dpi and binning 4.
            const int rc = AddCameraMode(t, index++, resolution, static_cast<uint8_t>(1u << bit));
            // The first failure stays the result; a later mode does not hide it.
            if (result == kOk)
                result = rc;
        }
    } else {
        // Without any of the three mode bits there is still one mode: it takes its resolution from
        // page 0xC3, and 255 takes the place of a single binning bit.
        t.col->SetNrModes(1);
        t.mask->SetNrModes(1);
        result = AddCameraMode(t, 0, static_cast<int>(ReadBe32(c3 + 8)), 255);
    }
    t.Log(false, Format("Optical resolution (0xC3, byte 8-11): %d", static_cast<int>(ReadBe32(c3 + 8))));
    t.Log(false, Format("FW EHA/ALE support (0xC1, byte 86): %d", c1[86]));
    t.Log(false, Format("VAD EHA/ALE support (overrides FW): %d", static_cast<int>(t.mgr->EHAorALESupport())));
    return result;
}

int GetScanWidth(const Target& t) {
    const uint8_t* c1 = (*t.pages)[0xC1];
    const uint8_t* c6 = (*t.pages)[0xC6];
    const int physical = static_cast<int>(ReadBe32(c6 + 23));
    const int org = static_cast<int>(ReadBe32(c1 + 28));
    t.col->SetPhysicalWidth(physical);
    t.col->SetOrgScanWidth(org);
    t.col->SetMinScanWidth(static_cast<int>(ReadBe32(c1 + 61)));
    // The full physical width is allowed only if the pipeline agrees to it; otherwise scans stay
    // within the width that page 0xC1 reports.
    t.col->SetAllowedScanWidth(t.pipe->IsScanPhysicalWidthAndDpiAllowed() ? physical : org);
    return kOk;
}

int GetCameraLayout(const Target& t, int mode, int nrModes, int cameras) {
    const int dpi = t.First()->GetOpticalResolution();
    if (t.Ccd()) {
        // The buffer holds one 16-byte record per mode and none per camera, so every camera gets
        // the same layout. Mode 1 starts at byte 16.
        std::vector<uint8_t> data(static_cast<size_t>(nrModes) * 16);
        const int rc = ReadArea(t, 0x9C, data);
        if (rc != kOk) {
            TraceLine(1, " Error in scanReadBuffer 0x01, 0x9C");
            TraceLine(1, " Error in GetCameraLayout");
            return rc;
        }
        const uint8_t* r = data.data() + 16 * mode;
        // The record and the setter order their fields differently: the record has start dummies,
        // end dummies, total and real pixels, while the setter wants start dummies, real pixels,
        // end dummies and total.
        for (int c = 0; c < cameras; ++c)
            t.col->SetCameraLayout(c, static_cast<int>(ReadBe32(r)), static_cast<int>(ReadBe32(r + 12)),
                                   static_cast<int>(ReadBe32(r + 4)), static_cast<int>(ReadBe32(r + 8)));
        return kOk;
    }
    for (int c = 0; c < cameras; ++c) {
        pipral::tCameraLayout layout{};
        if (!t.mgr->GetCameraLayout(dpi, c, &layout)) {
            TraceLine(1, " Error in GetCameraLayout");
            return kInternalError;
        }
        t.col->SetCameraLayout(c, layout.NrDummyStartPixels, layout.NrRealPixels, layout.NrDummyEndPixels,
                               layout.NrTotalPixels);
    }
    return kOk;
}

int GetPixelGainPrecision(const Target& t) {
    const uint8_t* c6 = (*t.pages)[0xC6];
    int result = kOk;
    // All six precision bytes must be 8. The known pattern below is refused just like any other;
    // it only selects a different log text.
    if (!std::all_of(c6 + 8, c6 + 14, [](uint8_t b) { return b == 8; })) {
        static constexpr uint8_t kKnown[6] = {8, 8, 0, 8, 8, 0};
        const bool known = std::equal(c6 + 8, c6 + 14, kKnown);
        t.Log(true, known ? "Unsupported gain precision in GetPixelGainPrecision"
                          : "Unexpected gain precision in GetPixelGainPrecision");
        result = kInternalError;
    }
    // The shift offset is set even when the precision was refused, but the result stays an error.
    // The second message appears only if the first check passed, so one call logs at most one
    // cause.
    if (c6[47] == 1) {
        t.col->SetPixelShiftOffset(2);
    } else if (result == kOk) {
        t.Log(true, "Tx scanner: not supported");
        result = kInternalError;
    }
    return result;
}

int DesignStartStop(const Target& t, int mode, int nrModes, int cameras) {
    // Needs the mode to be applied and its camera layout to be set, because dummy and real pixel
    // counts are taken from the scanner data. DescribeMode therefore calls GetCameraLayout before
    // it gets here.
    const int dpi = t.First()->GetOpticalResolution();
    int result = kOk;
    if (t.Ccd()) {
        std::vector<uint8_t> phys(static_cast<size_t>(cameras) * nrModes * 4);
        std::vector<uint8_t> logical(static_cast<size_t>(cameras) * 4);
        if (ReadArea(t, 0x92, phys) != kOk)
            TraceLine(1, " Error in scanReadBuffer 0x01, 0x92");
        result = ReadArea(t, 0x93, logical);
        if (result != kOk) {
            TraceLine(1, " Error in scanReadBuffer 0x01, 0x93");
        } else {
            for (int c = 0; c < cameras; ++c) {
                // Positions in the tables count from the first pixel of the sensor, those in the
                // scanner data from the first real pixel, so the start dummies come off. With 20
                // dummies, a physical start of 100 and end of 1100 become start 80 and length
                // 1000.
                const int d = t.First()->GetNrDummyStartPixels(c);
                // Physical positions are stored per mode and camera, logical ones per camera only.
                // With 4 cameras, mode 1 and camera 2 the physical entry is number 6, at byte 24.
                const uint8_t* p = phys.data() + 4 * (mode * cameras + c);
                const uint8_t* l = logical.data() + 4 * c;
                const int ps = ReadBe16(p) - d;
                const int ls = ReadBe16(l) - d;
                t.col->SetAreaLayout(c, pipral::eIM, ps, (ReadBe16(p + 2) - d) - ps, ls, ReadBe16(l + 2) - ls - d);
            }
        }
    } else {
        // The overlap in pixels by which a camera's logical area reaches beyond its stitched area
        // on the sides that have a neighbour; at 600 dpi a factor of 0.125 gives 75.
        const int o = static_cast<int>(dpi * t.mgr->GetUnstitchedFactor());
        bool patchesToo = true;
        for (int c = 0; c < cameras; ++c) {
            int s = 0, e = 0, l = 0;
            if (!t.mgr->GetAreaLayout(dpi, c, pipral::eIM, &s, &e, &l)) {
                TraceLine(1, " No image area of camera ", c, " at ", dpi, " dpi");
                result = kInternalError;
                // After a failure the remaining cameras still get their image areas, but no more
                // patches are set. The result stays an error, and shielding is skipped.
                patchesToo = false;
                continue;
            }
            const int r = t.First()->GetNrRealPixels(c);
            // The outer edges of the first and last camera are not widened, since no neighbour
            // overlaps there. An inner camera with s = 200, e = 5000 and an overlap of 75 gets the
            // logical range 125 to 5075, which is 4951 pixels, provided it has that many.
            const int first = c == 0 ? s : std::max(0, s - o);
            const int last = c == cameras - 1 ? e : std::min(r, e + o);
            t.col->SetAreaLayout(c, pipral::eIM, s, l, first, last - first + 1);
            for (int area = 1; area <= 6 && patchesToo; ++area) {
                const auto type = static_cast<pipral::eAreaType>(area);
                if (!t.mgr->GetPatchAvailable(type))
                    continue;
                int ps = 0, pe = 0, pl = 0;
                if (!t.mgr->GetAreaLayout(dpi, c, type, &ps, &pe, &pl)) {
                    TraceLine(1, " No area ", area, " of camera ", c, " at ", dpi, " dpi");
                    result = kInternalError;
                    patchesToo = false;
                    break;
                }
                // Patches have only a physical position; -1 fills the two logical values.
                t.col->SetAreaLayout(c, type, ps, pl, -1, -1);
            }
        }
        // Shielding works on the areas just set, so it is asked for only when each of them could
        // be found.
        if (result == kOk && t.col->SetShielding(true) != kOk) {
            TraceLine(1, " Shielding of the camera areas at ", dpi, " dpi refused");
            result = kInternalError;
        }
    }
    t.pipe->Notify(2);
    if (result != kOk)
        TraceLine(1, " Error in GetPhysicalAndLogicalStartStopDesign");
    return result;
}

int GetStitchValues(const Target& t, int cameras) {
    std::vector<uint8_t> data(14);
    const int rc = ReadArea(t, 0x01, data);
    if (rc != kOk)
        TraceLine(1, " Error reading stitch values: 0x01, 0x01");
    // One signed byte per boundary between neighbours, so 0xFE means -2. There is one boundary
    // fewer than cameras, and the buffer has room for 14 of them.
    for (int i = 0; i + 1 < cameras && i < 14; ++i)
        t.col->SetCameraBoundaryStitchValue(0, i, static_cast<int8_t>(data[static_cast<size_t>(i)]));
    // Values are stored for each boundary first and put in force together, and only if the read
    // succeeded.
    if (rc == kOk)
        t.col->ActivateCurrentStitchValues();
    else
        TraceLine(1, " Error in GetStitchValues");
    return rc;
}

int GetStitchLimits(const Target& t, int cameras) {
    int result = kOk;
    if (t.Ccd()) {
        std::vector<uint8_t> data(static_cast<size_t>(std::max(0, 2 * cameras - 2)));
        result = ReadArea(t, 0x95, data);
        if (result != kOk) {
            TraceLine(1, " Error in scanReadBuffer 0x01, 0x95");
            TraceLine(1, " Error in GetStitchLimits");
        } else {
            // Boundary i (between cameras i and i + 1): the right limit of
            // camera i and the left limit of camera i + 1.
            for (int c = 0; c < cameras; ++c) {
                // The outer sides have no neighbour and get 0. With 3 cameras the table has 4
                // bytes, and camera 1 takes its left limit from byte 1 and its right limit from
                // byte 2.
                const int left = c == 0 ? 0 : data[static_cast<size_t>(2 * c - 1)];
                const int right = c == cameras - 1 ? 0 : data[static_cast<size_t>(2 * c)];
                t.col->SetStitchLimits(c, left, right);
            }
        }
    } else {
        // Without a table from the scanner, one width that depends on the resolution serves for
        // both sides of every boundary.
        const int b = t.mgr->GetStitchArea(t.First()->GetOpticalResolution());
        for (int c = 0; c < cameras; ++c)
            t.col->SetStitchLimits(c, c == 0 ? 0 : b, c == cameras - 1 ? 0 : b);
    }
    t.pipe->Notify(4);
    return result;
}

int GetAreaLayout(const Target& t, int mode, int nrModes, int cameras) {
    // Each step runs only if the one before succeeded. Stitch values are read here only for
    // scanners that manage their pixels in firmware; the others get just areas and limits.
    int rc = DesignStartStop(t, mode, nrModes, cameras);
    if (rc == kOk && t.Ccd())
        rc = GetStitchValues(t, cameras);
    if (rc == kOk)
        rc = GetStitchLimits(t, cameras);
    if (rc != kOk)
        TraceLine(1, " Error in GetAreaLayout");
    return rc;
}

void SetCoarseDelays(const Target& t, int cameras) {
    const int shift = static_cast<int>(t.mgr->GetConfigurationShift());
    // The shift selects which cameras are delayed: 0 the even ones, 1 the odd ones. Any other
    // value leaves the delays as they are and notifies nobody.
    if (shift != 0 && shift != 1)
        return;
    const int d = t.mgr->GetCoarseDelay_100mm();
    t.pipe->Log(false, "CoarseDelay_100mm", d);
    t.col->SetCameraDelay_100mm(d);
    // The distance is in hundredths of a millimetre and becomes scan lines, rounded below. At 600
    // dpi, 2540 means 25.4 mm, or one inch, and gives 600 lines.
    const double x = d * t.First()->GetOpticalResolution() / 25.4 / 100.0;
    for (int c = 0; c < cameras; ++c)
        t.col->SetCameraCoarseDelay(c, (c + shift) % 2 == 0 ? static_cast<int>(x + 0.5) : 0);
    t.pipe->Notify(5);
}

void SetLineDelays(const Target& t, int cameras) {
    const uint8_t v = (*t.pages)[0xC4][56];
    // The low seven bits are the line distance at the highest resolution, the top bit reverses the
    // order of the channels. 0x88 therefore means 8 lines, reversed.
    const int lines = v & 0x7F;
    t.pipe->Log(false, "Line delay read", lines);
    if (lines == 0) {
        t.Log(false, "No RGB Line Delay");
        return;
    }
    const int maxDpi = t.First()->GetMaxOpticalResolution();
    // Scales the distance to the applied mode: 8 lines at 1200 dpi are 4 at 600 dpi, so channels
    // 0, 1 and 2 are delayed by 8, 4 and 0 lines, or by 0, 4 and 8 when reversed. An unknown
    // maximum resolution gives no delay.
    const double x = maxDpi > 0 ? static_cast<double>(t.First()->GetOpticalResolution()) / maxDpi * lines : 0.0;
    const int d = static_cast<int>(x + 0.5);
    const bool reversed = (v & 0x80) != 0;
    for (int c = 0; c < cameras; ++c) {
        t.col->SetLineDelay(c, 0, reversed ? 0 : 2 * d);
        t.col->SetLineDelay(c, 1, d);
        t.col->SetLineDelay(c, 2, reversed ? 2 * d : 0);
    }
    t.col->SetMaxLineDelay(static_cast<int>(2 * x));
}

int GetLostPixels(const Target& t) {
    std::vector<uint8_t> data(4);
    const int rc = ReadArea(t, 0x96, data);
    if (rc != kOk) {
        TraceLine(1, " Error in GetLostPixels");
        return rc;
    }
    // The four bytes are signed and fill a table of two by two, with the first index changing
    // slowest; 0xFF means -1.
    t.col->SetLostPixels(0, 0, static_cast<int8_t>(data[0]));
    t.col->SetLostPixels(0, 1, static_cast<int8_t>(data[1]));
    t.col->SetLostPixels(1, 0, static_cast<int8_t>(data[2]));
    t.col->SetLostPixels(1, 1, static_cast<int8_t>(data[3]));
    return kOk;
}

int SetPipelineOffsets(const Target& t, int nrModes, int mode, int cameras) {
    std::vector<uint8_t> data(static_cast<size_t>(cameras) * nrModes * 6 + 1);
    const int rc = ReadArea(t, 0x9D, data);
    if (rc != kOk) {
        TraceLine(1, " Error reading pipeLine offsets and pixel shifts");
        return rc;
    }
    // The first byte tells for how many cameras the scanner has data. With fewer than needed
    // nothing is written, so the mask keeps its offsets.
    if (data[0] < cameras) {
        TraceLine(1, " Not enough cameras supported: ", static_cast<int>(data[0]));
        return kInternalError;
    }
    for (int c = 0; c < cameras; ++c) {
        // Records of 6 bytes follow the leading count, ordered by mode and then by camera. With 4
        // cameras, mode 1 and camera 2 start at byte 1 + 6 * 6 = 37.
        const uint8_t* r = data.data() + 1 + 6 * (mode * cameras + c);
        t.mask->SetPipeLineOffset(pipral::eColor, c, ReadBe16(r));
        t.mask->SetPipeLineOffset(pipral::eGray, c, ReadBe16(r + 2));
        t.mask->SetPixelShift(pipral::eColor, c, r[4]);
        t.mask->SetPixelShift(pipral::eGray, c, r[5]);
    }
    return kOk;
}

void SetMissingGapPixels(const Target& t, int cameras) {
    std::vector<pipral::tPixelRange> ranges;
    t.mgr->GetMissingGapPixels(t.First()->GetOpticalResolution(), &ranges);
    pipral::tMissingGapPixels gaps{};
    // Unused slots hold -1 for both values, so that they cannot be taken for a range that starts
    // at pixel 0.
    for (auto& r : gaps.Range)
        r = {-1, -1};
    int used = 0;
    for (const auto& r : ranges) {
        // A range that is too long is reported but still taken over.
        if (r.Nr > 256)
            t.Log(true, "Too many pixels to interpolate; adjust MAX_NR_ERROR_PIXELS_PER_POSITION");
        // More ranges than slots: the first ones are kept.
        if (used < pipral::kMaxMissingGapPixels)
            gaps.Range[used++] = r;
    }
    gaps.Count = used;
    for (int c = 0; c < cameras; ++c)
        t.col->SetMissingGapPixels(c, gaps);
}

int DescribeMode(const Target& t, int m, int nrModes, int cameras) {
    const uint8_t* c1 = (*t.pages)[0xC1];
    const uint8_t* c2 = (*t.pages)[0xC2];
    const uint8_t* c3 = (*t.pages)[0xC3];
    const uint8_t* c6 = (*t.pages)[0xC6];
    // Both must switch to mode m before anything is stored, because the setters and getters below
    // work on the applied mode. If only one of them switched, the pipeline and the scanner data
    // would describe different modes.
    if (!t.pipe->ApplyModeByIndex(m) || !t.col->ApplyModeByIndex(m)) {
        TraceLine(1, " Mode could not be applied");
        return kInternalError;
    }
    int rc = GetScanWidth(t);
    if (rc != kOk)
        return rc;
    // Byte 3 of an inquiry page counts the bytes that follow the 4-byte header, so 84 means that
    // bytes 84 to 87 are present. The same rule explains the other length checks on these pages.
    if (c6[3] >= 84)
        t.col->SetPatchPreLinesDistance(static_cast<int>(ReadBe32(c6 + 84)));
    else
        TraceLine(1, " Pre-lines info not available");
    t.Log(false, Format("Optical resolution X (0xC2, bytes 4-7)  : %d", static_cast<int>(ReadBe32(c2 + 4))));
    t.Log(false, Format("Optical resolution Y (0xC2, bytes 20-23): %d", static_cast<int>(ReadBe32(c2 + 20))));
    const uint32_t nrDpi = ReadBe32(c3 + 4);
    std::string dpis = Format("Nr Dpi : %d, which are: ", static_cast<int>(nrDpi));
    // The count comes from the scanner, so the list also ends where the page does; an entry is
    // read only if all its 4 bytes lie within it.
    for (uint32_t i = 0; i < nrDpi && 12 + 4 * i + 4 <= static_cast<uint32_t>(api::kInquiryPageSize); ++i)
        dpis += std::to_string(ReadBe32(c3 + 12 + 4 * i)) + " ";
    t.Log(false, dpis);
    t.col->SetMinDpiX(static_cast<int>(ReadBe32(c2 + 8)));
    t.col->SetMaxDpiX(static_cast<int>(ReadBe32(c2 + 12)));
    t.col->SetMinDpiY(static_cast<int>(ReadBe32(c2 + 24)));
    t.col->SetMaxDpiY(static_cast<int>(ReadBe32(c2 + 28)));
    switch (c1[8]) {
    case 0:
        t.col->SetModeSupport(pipral::eGrayOnly);
        break;
    case 1:
        t.col->SetModeSupport(pipral::eGrayAndColor);
        break;
    case 2:
        t.col->SetModeSupport(pipral::eColorOnly);
        break;
    default:
        // Caught in ReadScannerDesignData, which logs this text and returns -115.
        throw "Unknown color mode";
    }
    const int dpi = t.First()->GetOpticalResolution();
    if (t.mgr->HasSegments()) {
        for (int c = 0; c < cameras; ++c) {
            const int segments = t.mgr->GetNrSegments();
            t.col->SetNrSegments(c, segments);
            for (int s = 0; s < segments; ++s) {
                // Colour and gray may divide the sensor differently, so the segments are stored
                // for both scan modes.
                for (int mode : {0, 1}) {
                    pipral::tSegment g{};
                    t.mgr->GetSegment(dpi, static_cast<pipral::eScanMode>(mode), c, s, &g);
                    t.col->SetSegmentLayout(c, mode, s, g.SgTotalPixels, g.Ref, g.DummyStart, g.ImagePixels,
                                            g.DummyEnd);
                }
            }
        }
    }
    if ((rc = GetCameraLayout(t, m, nrModes, cameras)) != kOk)
        return rc;
    if ((rc = GetPixelGainPrecision(t)) != kOk)
        return rc;
    // Tells the scanner data whether stitch values have to be worked into the areas. It is set
    // before GetAreaLayout, which stores those areas.
    t.col->DoUpdateAreasForStitchValues(!t.mgr->PixelMgtIsDoneInFW());
    if ((rc = GetAreaLayout(t, m, nrModes, cameras)) != kOk)
        return rc;
    SetCoarseDelays(t, cameras);
    SetLineDelays(t, cameras);
    if (t.mgr->HasLostPixels() && (rc = GetLostPixels(t)) != kOk)
        return rc;
    t.col->SetSlopeLimit(t.mgr->GetGammaSlopeLimit());
    if (t.mgr->HasPipelineOffsets_Etc() && (rc = SetPipelineOffsets(t, nrModes, m, cameras)) != kOk)
        return rc;
    if (t.mgr->HasMissingGapPixels())
        SetMissingGapPixels(t, cameras);
    const int maxDpi = t.First()->GetMaxOpticalResolution();
    // The manager supplies this default for the highest resolution only, so the other modes are
    // left out.
    if (dpi == maxDpi)
        for (int b = 0; b + 1 < cameras; ++b)
            t.col->SetCameraBoundaryHiddenStitchValue(1, b, t.mgr->GetThickStitchDefaultValue(maxDpi));
    return kOk;
}

bool MakeTarget(int n, Target& t) {
    // The index is used as it comes, so callers must pass one that lies within the global records.
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    t.n = n;
    t.pipe = rec.pSWScanner;
    t.mgr = rec.pConfMgr.get();
    t.col = static_cast<pipral::IScannerDataCol*>(rec.pScannerDataCol);
    t.mask = static_cast<pipral::CLineMask*>(rec.pLineMask);
    if (!t.pipe || !t.mgr || !t.col || !t.mask || t.col->GetNrScannerData() < 1) {
        TraceLine(1, " Scanner ", n, " has no pipeline, manager, scanner data or line mask to describe");
        return false;
    }
    return true;
}

}  // namespace

int RereadAreaLayout(int n) {
    Target t;
    if (!MakeTarget(n, t))
        return kInternalError;
    pipral::IScannerData* first = t.First();
    const int lgo = first->GetLGOType();
    // The other types have no areas to reread here, which counts as success.
    if (lgo != 1 && lgo != 3)
        return kOk;
    t.Log(false, "Start Rereading AreaLayout");
    const int remembered = first->GetAppliedModeIndex();
    const int nrModes = first->GetNrModes();
    const int cameras = first->GetNrCam();
    int rc = kOk;
    // The loop switches the applied mode, which the rest of the library shares. A mode that cannot
    // be applied is passed over, while a failed read ends the loop; the mode from before is
    // restored in either case.
    for (int m = 0; m < nrModes && rc == kOk; ++m)
        if (t.pipe->ApplyModeByIndex(m) && t.col->ApplyModeByIndex(m))
            rc = GetAreaLayout(t, m, nrModes, cameras);
    // Back to the mode that was applied before.
    if (remembered >= 0 && remembered < nrModes) {
        t.pipe->ApplyModeByIndex(remembered);
        t.col->ApplyModeByIndex(remembered);
    }
    t.Log(false, "Finished Rereading AreaLayout");
    return rc;
}

int GetAreaLayoutOfAppliedMode(int n) {
    Target t;
    if (!MakeTarget(n, t))
        return kInternalError;
    pipral::IScannerData* first = t.First();
    // Works on the mode in force and does not switch it. The exceptions stop here, so callers see
    // only a result code.
    try {
        return GetAreaLayout(t, first->GetAppliedModeIndex(), first->GetNrModes(), first->GetNrCam());
    } catch (...) {
        TraceLine(1, " Error in GetAreaLayout");
        return kInternalError;
    }
}

int GetPhysicalAndLogicalStartStopCalibrated(int n, int cameras, int resolution, const uint8_t* buffer, int length) {
    Target t;
    if (!MakeTarget(n, t))
        return kInternalError;
    if (t.Ccd()) {
        t.Log(true, "GetPhysicalAndLogicalStartStopCalibrated not to be called for a ccd scanner");
        return kInternalError;
    }
    constexpr int kRecord = 6;
    if (!buffer || cameras <= 0 || length < kRecord * cameras) {
        TraceLine(1, " Error in GetPhysicalAndLogicalStartStopCalibrated");
        return kInternalError;
    }
    // A camera whose end lies before its start or beyond its real pixels
    // would get an area it does not have: nothing is taken then, so the
    // positions in force stay whole.
    for (int c = 0; c < cameras; ++c) {
        const uint8_t* r = buffer + kRecord * c;
        // A record has the start in bytes 0 and 1 and the end in bytes 3 and 4; bytes 2 and 5 are
        // not used.
        const int start = static_cast<int>(ReadBe16(r));
        const int end = static_cast<int>(ReadBe16(r + 3));
        if (end < start || end >= t.First()->GetNrRealPixels(c)) {
            TraceLine(1, " Error in GetPhysicalAndLogicalStartStopCalibrated");
            t.pipe->Log(true, "Calibrated start/stop outside the camera's real pixels, camera ", c);
            return kInternalError;
        }
    }
    const int o = static_cast<int>(resolution * t.mgr->GetUnstitchedFactor());
    for (int c = 0; c < cameras; ++c) {
        const uint8_t* r = buffer + kRecord * c;
        const int s = static_cast<int>(ReadBe16(r));
        const int e = static_cast<int>(ReadBe16(r + 3));
        const int real = t.First()->GetNrRealPixels(c);
        const int first = c == 0 ? s : std::max(0, s - o);
        const int last = c == cameras - 1 ? e : std::min(real, e + o);
        // The end belongs to the area, hence the + 1. At 400 dpi with a factor of 0.125, an inner
        // camera with start 100 and end 899 gets 800 physical pixels and the logical range 50 to
        // 949, which is 900 pixels.
        t.col->SetAreaLayout(c, pipral::eIM, s, e - s + 1, first, last - first + 1);
    }
    const int rc = static_cast<int>(t.col->SetShielding(true));
    // Sent whether or not the shielding was accepted, since the areas have changed by then.
    t.pipe->Notify(2);
    return rc;
}

namespace {

// One patch table of GetWhiteAndBlackPatchInfo: a 12-byte record per camera
// (start, end, red, green, blue, gray). The white patch right needs a start
// and an end; the others take a record whose end is set, or one that names no
// position (0xFFFF), which clears the area.
int TakePatchRecord(const Target& t, int camera, pipral::eAreaType area, const uint8_t* r, const char* sends,
                    const char* none) {
    int start = static_cast<int>(ReadBe16(r));
    int end = static_cast<int>(ReadBe16(r + 2));
    // One 0xFFFF is enough to void the position. The area is then stored with start -1 and length
    // 0, but its four reference values are still taken from the record.
    const bool noPosition = start == 0xFFFF || end == 0xFFFF;
    // An end before the start or beyond the camera's real pixels would give
    // an area the camera does not have: such a record counts as one without
    // data.
    const bool inside = noPosition || (end >= start && end < t.First()->GetNrRealPixels(camera));
    const bool take = (area == pipral::eDW_R ? (start != 0 && end != 0) : (end != 0 || noPosition)) && inside;
    // A refused record leaves the area and its references as they were.
    if (!take) {
        t.Log(true, none);
        return 141;
    }
    // The end is part of the patch: 100 to 149 is 50 pixels long.
    int length = end - start + 1;
    if (noPosition) {
        start = -1;
        length = 0;
    }
    t.col->SetAreaLayout(camera, area, start, length, -1, -1);
    char text[96];
    // The text must have exactly two %d, the camera first and then the start.
    std::snprintf(text, sizeof text, sends, camera, start);
    t.Log(false, text);
    static const char* const kColourLines[] = {"         Red: %d", "         Green: %d", "         Blue: %d",
                                               "         Gray: %d"};
    t.Log(false, Format("         End: %d", end));
    for (int colour = 0; colour < 4; ++colour) {
        const int value = static_cast<int>(ReadBe16(r + 4 + 2 * colour));
        t.col->SetDummyPatchRef(camera, area, colour, value);
        t.Log(false, Format(kColourLines[colour], value));
    }
    return kOk;
}

}  // namespace

int GetWhiteAndBlackPatchInfo(int n, int cameras, const uint8_t* buffer, int length) {
    Target t;
    if (!MakeTarget(n, t))
        return kInternalError;
    constexpr int kRecord = 12;
    if (!buffer || cameras <= 0 || length < 2 * kRecord * cameras) {
        TraceLine(1, " Error in GetWhiteAndBlackPatchInfo");
        t.pipe->Log(true, "Error in GetWhiteAndBlackPatchInfo, length: ", length);
        return kInternalError;
    }
    // The tables follow each other: white right, black, and white left if the buffer is long
    // enough for it. With 4 cameras, 96 bytes are required and 144 bring the left patches too; the
    // black record of camera 1 starts at byte 60.
    const bool withLeft = length >= 3 * kRecord * cameras;
    int rc = kOk;
    for (int c = 0; c < cameras; ++c) {
        const uint8_t* right = buffer + kRecord * c;
        const uint8_t* black = buffer + kRecord * (cameras + c);
        // A refused record makes the result 141 but does not stop the loop, so usable records of
        // the other patches and cameras still take effect.
        if (TakePatchRecord(t, c, pipral::eDW_R, right, "SM sends white patch right info (cam:%d), start: %d",
                            "No white patch right data") != kOk)
            rc = 141;
        if (TakePatchRecord(t, c, pipral::eDB_R, black, "SM sends black patch left/right info (cam:%d), start: %d",
                            "No black patch left/right data") != kOk)
            rc = 141;
        if (withLeft) {
            const uint8_t* left = buffer + kRecord * (2 * cameras + c);
            if (TakePatchRecord(t, c, pipral::eDW_L, left, "SM sends white patch left info (cam:%d), start: %d",
                                "No white patch left data") != kOk)
                rc = 141;
        }
    }
    if (rc != kOk)
        TraceLine(1, " Error in GetWhiteAndBlackPatchInfo");
    t.pipe->Notify(9);
    return rc;
}

// This only caps the size. A reported 0 comes back as 0, and ReadScannerDesignData refuses that
// before it gets here.
uint32_t ScannerBufferSize(const uint8_t* c1) { return std::min(ReadBe32(c1 + 24), kMaxScannerBuffer); }

int ReadScannerDesignData(int n, api::InquiryPages& pages) {
    Target t;
    if (!MakeTarget(n, t))
        return kInternalError;
    // Must be set before SetCameraModes, the first step that reads the pages through the target.
    t.pages = &pages;
    const uint8_t* c1 = pages[0xC1];
    const uint8_t* c4 = pages[0xC4];
    const uint8_t* c5 = pages[0xC5];
    const uint8_t* c6 = pages[0xC6];
    try {
        uint32_t buffer = ReadBe32(c1 + 24);
        // No transfer fits a buffer of 0 bytes: every read of the scan
        // would wait until it times out.
        if (buffer == 0) {
            t.Log(true, "Scanner buffer size 0 (0xC1, bytes 24-27): not supported");
            TraceLine(1, " Error: scanner buffer size 0");
            return kInternalError;
        }
        if (buffer > kMaxScannerBuffer) {
            char text[120];
            std::snprintf(text, sizeof text, "Changing scanner buffer size from %d to %d bytes",
                          static_cast<int>(buffer), static_cast<int>(kMaxScannerBuffer));
            t.Log(false, text);
            buffer = ScannerBufferSize(c1);
        }
        if (t.pipe->SetBufferSize(static_cast<int>(buffer)) != kOk) {
            TraceLine(1, " Error in setting buffersize in Pipral");
            return kInternalError;
        }
        int rc = SetCameraModes(t);
        if (rc != kOk)
            return rc;
        const uint32_t reported = ReadBe32(c5 + 4);
        // The model's layouts, widths and memory are those of its own number
        // of cameras: a scanner that reports another number would be read
        // with lines of the wrong length and end its pages early.
        const int modelCameras = t.mgr->ModelIndex() >= 0 ? t.mgr->GetNrCam() : 0;
        if (modelCameras > 0 && reported != static_cast<uint32_t>(modelCameras)) {
            t.Log(true, "Unsupported number of cameras: " + std::to_string(reported) + " (the model has " +
                            std::to_string(modelCameras) + ")");
            TraceLine(1, " Error: unsupported number of cameras (0xC5, bytes 4-7): ", static_cast<int64_t>(reported));
            return kInternalError;
        }
        // The limit of 64 matters only without a model count; it bounds the buffers and loops that
        // are sized by the number of cameras.
        const int cameras = static_cast<int>(std::min<uint32_t>(reported, 64));
        // The scanner data, the line mask and the manager each keep their own count, and all three
        // must agree, as their records are addressed by the same camera numbers.
        t.col->SetNrCam(cameras);
        t.mask->SetNrCam(cameras);
        t.mgr->SetNrCam(cameras);
        TraceLine(3, " NrCameraBoard: ", cameras);
        TraceLine(3, " NrCamera: ", cameras);
        t.col->SetNrLasers(t.mgr->GetNrLasers());
        for (int area = 1; area <= 6; ++area) {
            const auto type = static_cast<pipral::eAreaType>(area);
            t.col->SetPatchAvailable(type, t.mgr->GetPatchAvailable(type));
        }
        const uint8_t load = c1[11];
        for (int i = 0; i < t.col->GetNrScannerData(); ++i) {
            // 0 means side loading; 1, 2 and 13 mean centre loading, which also needs the offset
            // of the centre. An unknown value ends the description, because the position of the
            // paper would be undefined.
            if (load == 0) {
                t.Set(i)->SetCenterLoad(false);
            } else if (load == 1 || load == 2 || load == 13) {
                t.Set(i)->SetCenterLoad(true);
                t.Set(i)->SetCenterOffset_1200(t.mgr->GetCenterOffset());
            } else {
                t.Log(true, "Unknown center or side load value");
                return kInternalError;
            }
        }
        pipral::tFilterPars filter{};
        t.mgr->GetFilterPars(&filter);
        t.col->SetFilterPars(&filter);
        if (c1[3] >= 151)
            t.col->SetDpiModeDependentYScalingSupport((c1[151] & 0x08) != 0);
        else
            TraceLine(1, " GetDpiModeDependentYScalingSupport info not available");
        api::g_ScannerInfo[n].bLogBlackLevelStatus = 0;
        if (c6[3] >= 87)
            api::g_ScannerInfo[n].bLogBlackLevelStatus = c6[90] & 0x01;
        else
            TraceLine(1, " GetBlackLevelLogSupport info not available");
        // A page too short to tell the maximum belongs to a scanner that takes
        // one exposure per line: a maximum of 0 would refuse every window
        // (the simulated scanners' pages are such pages).
        const uint8_t exposures = c4[3] >= 76 ? c4[79] : 1;
        t.col->SetMaximumExposuresPerLine(exposures);
        t.pipe->Log(false, "maximumExposuresPerLine: ", static_cast<int>(exposures));
        const int nrModes = t.First()->GetNrModes();
        // Each round leaves its mode applied, so after a full description the last mode is the one
        // in force.
        for (int m = 0; m < nrModes; ++m) {
            rc = DescribeMode(t, m, nrModes, cameras);
            if (rc != kOk)
                return rc;
        }
        for (int i = 0; i < t.col->GetNrScannerData(); ++i) {
            // RereadAreaLayout decides by this type whether there is anything to read, so it must
            // be stored in the scanner data before that entry can work.
            t.Set(i)->SetLGOType(static_cast<int>(t.mgr->GetLGOType()));
            t.Set(i)->SetLinearityType(static_cast<int>(t.mgr->GetLinearityType()));
            t.Set(i)->SetScannerType(static_cast<int>(t.mgr->GetScannerType()));
        }
    } catch (const char* text) {
        // A thrown text may be null, and a std::string cannot be built from that.
        t.Log(true, text ? text : "");
        return kInternalError;
    } catch (const std::exception& e) {
        t.Log(true, e.what());
        return kInternalError;
    } catch (...) {
        t.Log(true, "Unexpected error while describing the scanner");
        return kInternalError;
    }
    return kOk;
}

int ConfigurePipral(int n, const uint8_t* c1, const uint8_t* c4) {
    Target t;
    if (!MakeTarget(n, t))
        return kInternalError;
    try {
        // A value of 0 stands for the default of 6. The same byte decides on the minimum padding
        // further down.
        int rc = t.pipe->SetMaxScanBufferLength(c1[174] == 0 ? 6 : c1[174]);
        if (rc != kOk)
            return rc;
        // Byte 127 above 128 gives the alignment as a power of two; a power
        // beyond what 64 bits hold is refused below like any other too large.
        const int power = c1[127] - 128;
        // Up to 128 the byte is the alignment itself. Above that it is an exponent: 133 gives 1 <<
        // 5 = 32 and 135 gives 128, the largest accepted, while 136 gives 256 and is refused. The
        // test on the exponent keeps the shift within the width of the type.
        const int64_t a = c1[127] > 128 ? (power < 62 ? int64_t{1} << power : std::numeric_limits<int64_t>::max()) : c1[127];
        // The pipeline pads a line to at most 128 bytes: a larger alignment
        // would size every line (and the pools) by it.
        if (a > kMaxPaddingAlignment) {
            t.Log(true, "Unsupported padding alignment: " + std::to_string(a) + " bytes (at most " +
                            std::to_string(kMaxPaddingAlignment) + ")");
            TraceLine(1, " Error: unsupported padding alignment (0xC1, byte 127): ", static_cast<int>(c1[127]));
            return kInternalError;
        }
        const int side = static_cast<int>(t.mgr->GetPaddingSide());
        if ((rc = t.pipe->SetPaddingAlignment(0, side, static_cast<int>(a))) != kOk)
            return rc;
        if ((rc = t.pipe->SetMinimumPadding(0, side, c1[174] >= 7 ? 4 : 0)) != kOk)
            return rc;
        // The paper-edge offsets the scanner keeps: the window edge is where
        // the last client's buffer 8 put it, not the design's edge.
        uint8_t edge[8] = {};
        (void)INTERNAL_scanReadBuffer(n, edge, 1, 8, 0, sizeof edge);
        if ((rc = ApplyEdgeAdjustOffsets(n, edge, sizeof edge)) != kOk) {
            TraceLine(1, " Error applying the paper-edge offsets: ", rc);
            return rc;
        }
        IPipralLibrary* lib = PipralLibrary();
        const bool simulateAtac = lib && lib->IniValue("EXTRAS", "SIMULATE_ATAC", 0) == 1;
        t.col->SetExtThicknessSupport(t.mgr->HasExtendedThicknessSupport() || simulateAtac);
        const uint32_t range = ReadBe32(c4 + 72);
        // A range is a length: one beyond the largest int has no negative.
        if (range > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
            t.Log(true, "Unsupported Y scaling range: " + std::to_string(range));
            TraceLine(1, " Error: unsupported Y scaling range (0xC4, bytes 72-75): ", static_cast<int64_t>(range));
            return kInternalError;
        }
        const int d = static_cast<int>(range);
        // 0 means that the scanner names no range, and 1900 in both directions is used.
        if (d == 0)
            t.col->SetYScalingRange(-1900, 1900);
        else
            t.col->SetYScalingRange(-d, d);
        if ((rc = t.pipe->SetSetWindowSizes(c1[65], c1[66])) != kOk)
            return rc;
        const uint32_t colour = ReadBe32(c4 + 68);
        const uint32_t gray = ReadBe32(c4 + 60);
        // The speeds come in lines per second at 1200 dpi, so dividing by 1200 gives inches per
        // second for the log: 4800 becomes 4.
        t.pipe->Log(false, "Max. color scan speed (ips)", static_cast<int>(colour / 1200));
        t.pipe->Log(false, "Max. gray scan speed (ips)", static_cast<int>(gray / 1200));
        // When the application controls the scan, the setup ends here as a success and no speed
        // requirement is set.
        if (g_bScanOpenLib2.load() || g_bApplicationInControl.load()) {
            t.Log(false, "No speed requirements for this scanner (scanOpenLib2)");
            return kOk;
        }
        bool required = false;
        // A page shorter than this has no byte 76 with the flag. The model then decides instead,
        // and only for a colour speed strictly between 4200 and 5400.
        if (c4[3] < 73)
            required = dynamic_cast<pipral::CConfMgr_Nusset*>(t.mgr) && colour > 4200 && colour < 5400;
        else
            required = (c4[76] & 0x01) != 0;
        if (required)
            return t.pipe->SetSpeedRequirement(1, 1200, static_cast<int>(colour));
    } catch (const char* text) {
        t.Log(true, text ? text : "");
        return kInternalError;
    } catch (const std::exception& e) {
        t.Log(true, e.what());
        return kInternalError;
    } catch (...) {
        t.Log(true, "Unexpected error while describing the scanner");
        return kInternalError;
    }
    return kOk;
}

int SetCalcInPipral(int n) {
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    if (!rec.pSWScanner || !rec.pConfMgr)
        return kInternalError;
    // All entries start as false, so with processing disabled the pipeline is still called, but
    // with no calculation selected.
    bool add[pipral::kNrCalcs] = {};
    IPipralLibrary* lib = PipralLibrary();
    if (lib && lib->IniValue("SCANNER", "DISABLE_PROCESSING", 0) != 0)
        rec.pSWScanner->Log(false, "Bypassing all image processing because of ini file setting");
    else
        rec.pConfMgr->GetApplicableCalculations(add);
    const int rc = rec.pSWScanner->AddCalculations(add, pipral::kNrCalcs);
    // Gray matching at run time (either gray matching or the colour match)
    // changes how every data set's linearity treats the cameras.
    const bool grayMatching = add[pipral::eGM1] || add[pipral::eGM2] || add[pipral::eCM];
    // Prefers the scanner data of the record and falls back to what the pipeline itself refers to;
    // if neither exists, the matching flag is left out.
    auto* col = static_cast<pipral::IScannerDataCol*>(rec.pScannerDataCol ? rec.pScannerDataCol
                                                                             : rec.pSWScanner->GetScannerRef());
    // Set even if AddCalculations failed; the caller learns of that failure through the result.
    if (col)
        col->SetHasMatchingCalc(grayMatching);
    return rc;
}

}  // namespace qln::lowlevel::pipedriver::design
