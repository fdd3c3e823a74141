/*
 * Converts the calibration values of one data set to and from the byte layout of a flash area.
 * ReadWriteData and CheckData both run Pass, which walks one fixed sequence of items for sizing,
 * checking, loading and storing, so these uses share one layout. A Cursor carries the position and
 * decides per item whether bytes move and whether the model is changed. Because values enter the
 * model item by item, a load is preceded by a size pass and a check pass. The bytes carry no item
 * tags, so camera count, modes and conditions must match those used for storing.
 */
#include "lowlevel/pipedriver/sf_serializer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "specialflash/field_log.h"

namespace qln::lowlevel::pipedriver {

namespace {

using pipral::IScannerData;
using pipral::IScannerDataCol;
using pipral::eAreaType;
using pipral::eIM;

constexpr int kError = -115;
constexpr int kLightCycleBlock = 1000;
constexpr int kColours = 4;

// Positions from a stored area are any 32-bit values: their sums and
// differences wrap as 32-bit values do instead of overflowing.
int Wrapped(int64_t value) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// One pass over an area buffer: every item moves the cursor; reads and
// writes happen only with a buffer and outside a size-only pass, and only
// inside the buffer: a step that would leave it moves nothing, and from then
// on the pass moves no data at all (it fails).
class Cursor {
public:
    Cursor(bool read, bool sizeOnly, std::span<uint8_t> data, int& cursor, bool globalOnly, bool checkOnly)
        : read(read), sizeOnly(sizeOnly), data(data), cursor(cursor), globalOnly(globalOnly), checkOnly(checkOnly) {}

    // The gate for copying bytes. An empty span counts as no buffer, so a pass without data only
    // counts.
    bool Moves() const { return !sizeOnly && !data.empty() && !overrun; }
    // A load pass that hands the values to the model (a check pass only
    // reads them).
    bool Applies() const { return read && Moves() && !checkOnly; }
    // Values read by a load pass that the model cannot take: the pass fails
    // as a short entry does.
    void Check(bool valid) {
        // The flag is sticky and the pass goes on, so the cursor still ends where a good area
        // would; Pass turns the flag into an error at its end. In a store or a size pass the
        // argument has no effect.
        if (read && Moves() && !valid)
            refused = true;
    }
    bool Refused() const { return refused; }
    bool Takes(bool global) const { return global || !globalOnly; }
    const char* Scope(bool global) const { return global ? "global" : "local"; }
    bool Overrun() const { return overrun; }

    // With nothing copied in, the passed model value comes back unchanged, so callers use the same
    // line for storing, loading and sizing.
    int32_t I32(int32_t value) {  // store: writes value; load: returns the stored one
        Move(&value, 4);
        return value;
    }
    int16_t I16(int16_t value) {
        Move(&value, 2);
        return value;
    }
    uint8_t U8(uint8_t value) {
        Move(&value, 1);
        return value;
    }
    double F64(double value) {
        // Numbers are copied as they lie in memory, in the byte order and double format of the
        // host, not big-endian as the client buffers are.
        Move(&value, 8);
        return value;
    }
    void Bytes(uint8_t* block, int length) {
        // The other branch moves the cursor without the bounds test of Move; the size pass in
        // ReadWriteData and CheckData has compared the end with the buffer by then.
        if (block && length > 0 && !(read && checkOnly))  // a check pass leaves the model's planes alone
            Move(block, length);
        else
            cursor += std::max(length, 0);
    }
    void Skip(int length) { cursor += length; }
    // Lines of the field log (load passes that move data only).
    void Log(const char* format, auto... values) {
        sf::CFieldLog* log = sf::CFieldLog::Current();
        // Applies() keeps the check pass out of the field log, so a load is logged once.
        if (!log || !Applies())
            return;
        char line[512];
        // A longer line is cut at 511 characters instead of running past the array.
        std::snprintf(line, sizeof line, format, values...);
        log->Line(line);
    }

    bool read;
    bool sizeOnly;
    std::span<uint8_t> data;
    // A reference to the caller's variable: moving it here is what reports the size or the end of
    // the area.
    int& cursor;
    bool globalOnly;
    bool checkOnly;

private:
    // One step of `length` bytes between the buffer and `value`.
    void Move(void* value, int length) {
        if (Moves()) {
            // The negative test comes first because the cast to size_t would turn a negative
            // cursor into a huge offset. With 100 bytes of data a 4-byte step at 96 is copied, and
            // one at 97 sets overrun.
            if (cursor < 0 || static_cast<size_t>(cursor) + static_cast<size_t>(length) > data.size()) {
                overrun = true;
            } else if (read) {
                std::memcpy(value, data.data() + cursor, static_cast<size_t>(length));
            } else {
                std::memcpy(data.data() + cursor, value, static_cast<size_t>(length));
            }
        }
        // The cursor moves even when nothing was copied, which is what makes a size pass count.
        cursor += length;
    }
    bool overrun = false;
    bool refused = false;
};

// The stored positions the model takes. A position is an index into the
// camera's line or one of the two marks of a position not set (-1, 0xFFFF);
// a length fits the line from its start on. Anything else would run the
// model's sums of positions and lengths past 32 bits and have it add or
// remove pixels far outside the line.
constexpr int kNotSet = 0xFFFF;
// For a line of 7500 pixels the indexes 0 to 7499 are taken and 7500 is refused.
bool ValidPosition(int value, int pixels) { return value == -1 || value == kNotSet || (value >= 0 && value < pixels); }
bool ValidStartStop(int start, int stop, int pixels) {
    if (!ValidPosition(start, pixels) || !ValidPosition(stop, pixels))
        return false;
    const bool set = start >= 0 && start != kNotSet && stop >= 0 && stop != kNotSet;
    // stop is inclusive, so start - 1 describes an empty area: start 100 with stop 99 gives length
    // 0, while stop 98 is refused. A mark on either side leaves out the comparison.
    return !set || stop >= start - 1;
}
bool ValidStartLength(int start, int length, int pixels) {
    // With one of the two at -1 no end can be formed, so start and length are held to their own
    // ranges only.
    if (start == -1 || length == -1)
        return start >= -1 && start < pixels && length >= -1 && length <= pixels;  // the model skips it
    // Comparing with pixels - start instead of adding start and length keeps the test free of
    // overflow. For 7500 pixels a start of 7000 allows a length up to 500.
    return start >= 0 && start < pixels && length >= 0 && length <= pixels - start;
}
// A local X scaling factor stretches or shrinks its stretch of the line by at
// most half; beyond that it is no calibration but a broken value.
constexpr double kFactorMin = 0.5;
constexpr double kFactorMax = 2.0;
// Both limits are included. NaN and infinity are refused by the first test.
bool ValidFactor(double factor) { return std::isfinite(factor) && factor >= kFactorMin && factor <= kFactorMax; }
// Live values are in pixels or lines, no more than a line's length.
bool ValidLive(double value, int pixels) { return std::isfinite(value) && std::fabs(value) <= pixels; }

}  // namespace

CScannerDataSerializer::CScannerDataSerializer(IScannerDataCol& collection, SerializerConditions conditions,
                                               std::function<int()> version)
    : m_col(collection), m_conditions(conditions), m_version(std::move(version)) {}

// Data set 0 speaks for the whole collection; an empty collection answers false.
bool CScannerDataSerializer::PerResolutionYScaling() {
    IScannerData* d = m_col.GetNrScannerData() > 0 ? m_col.GetScannerData(0) : nullptr;
    return d && d->GetDpiModeDependentYScalingSupport();
}

void CScannerDataSerializer::SetYScalingFromScanner(std::span<const int32_t> factors) {
    if (factors.empty())
        return;
    // factors[0] is the global factor, and factors[1] to factors[3] go to the resolution indexes 0
    // to 2; further entries are ignored. An empty span has returned above, so it does not switch
    // EHA on either.
    m_col.SetGlobalYScalCalibFactor(factors[0]);
    for (size_t i = 1; i < factors.size() && i <= 3; ++i)
        m_col.SetDpiModeYScalCalib(static_cast<int>(i - 1), factors[i]);
    m_col.ApplyEHA(true);
}

int CScannerDataSerializer::SetDefaults(int area) {
    for (int s = 0; s < m_col.GetNrScannerData(); ++s) {
        IScannerData* d = m_col.GetScannerData(s);
        for (int mode = 0; mode < d->GetNrModes(); ++mode)
            if (const pipral::QlnResult rc = d->SetDefaults(mode, area); rc != 0)
                return static_cast<int>(rc);
        if (s == 0)
            break;  // the first data set, as the erase asks
    }
    return 0;
}

int CScannerDataSerializer::SetDefaultsOfCycle(int cycle, int area) {
    // Only a negative cycle is an error here. The area is not checked; the model's own result
    // decides about it.
    if (cycle < 0)
        return kError;
    if (cycle >= m_col.GetNrScannerData())
        return 0;  // no data set of this cycle: nothing to reset
    IScannerData* d = m_col.GetScannerData(cycle);
    for (int mode = 0; mode < d->GetNrModes(); ++mode)
        if (const pipral::QlnResult rc = d->SetDefaults(mode, area); rc != 0)
            return static_cast<int>(rc);
    return 0;
}

// Runs up to three passes: sizing, checking, then moving. The first two work on copies of the
// cursor and on throwaway checksums, so a refusal there leaves the caller's cursor and checksums
// untouched. A store has no check pass, since its values come from the model. With empty data only
// the last pass runs, and the cursor returns the size.
int CScannerDataSerializer::ReadWriteData(bool read, int area, bool sizeOnly, std::span<uint8_t> data, int& cursor,
                                          sf::Checksums& checksums, bool globalOnly, int cycle) {
    // The data model reports its errors as exceptions; here they are results.
    try {
        if (!data.empty()) {
            // The model's values are loaded item by item straight into the
            // model: a buffer that ends before the pass would is refused
            // before the first byte moves, so that nothing of it is applied.
            int end = cursor;
            sf::Checksums unused{};
            // The real read flag is passed on because it decides which sections count: a load
            // stops at the record's version, a store covers all six.
            if (const int rc = Pass(read, area, true, {}, end, unused, globalOnly, cycle); rc != 0)
                return rc;
            // A buffer longer than needed is accepted. With the cursor at 16 and an area of 1000
            // bytes, at least 1016 bytes are required.
            if (cursor < 0 || end < cursor || static_cast<size_t>(end) > data.size())
                return kError;
            if (read && !sizeOnly) {
                // Values the model cannot take are refused before the first
                // of them reaches it: a pass that only reads and checks.
                int at = cursor;
                sf::Checksums scratch{};
                // The last argument makes this a check pass: bytes are read and judged by
                // Cursor::Check, but the setters behind Applies() are not reached.
                if (const int rc = Pass(read, area, false, data, at, scratch, globalOnly, cycle, true); rc != 0)
                    return rc;
            }
        }
        // This pass works on the caller's cursor and checksums. An error the model reports during
        // it does not undo the items already applied.
        return Pass(read, area, sizeOnly, data, cursor, checksums, globalOnly, cycle);
    } catch (const std::exception&) {
        return kError;
    }
}

// Does the first two steps of a load on their own. An empty buffer is an error here, while in
// ReadWriteData it asks for the size.
int CScannerDataSerializer::CheckData(int area, std::span<uint8_t> data, int& cursor, bool globalOnly, int cycle) {
    try {
        int end = cursor;
        sf::Checksums unused{};
        if (const int rc = Pass(true, area, true, {}, end, unused, globalOnly, cycle); rc != 0)
            return rc;
        if (data.empty() || cursor < 0 || end < cursor || static_cast<size_t>(end) > data.size())
            return kError;
        int at = cursor;
        if (const int rc = Pass(true, area, false, data, at, unused, globalOnly, cycle, true); rc != 0)
            return rc;
        // Both passes must end at the same byte. The caller's cursor moves only after that, so
        // after a failed check it still points at the start of the area.
        if (at != end)
            return kError;
        cursor = end;
        return 0;
    } catch (const std::exception&) {
        return kError;
    }
}

int CScannerDataSerializer::Pass(bool read, int area, bool sizeOnly, std::span<uint8_t> data, int& cursor,
                                 sf::Checksums& checksums, bool globalOnly, int cycle, bool checkOnly) {
    // Area and cycle are tested before the first access, so that no data set outside the
    // collection is fetched.
    if (area < sf::eLPF || area > sf::eFSLP || cycle < 0 || cycle >= m_col.GetNrScannerData())
        return kError;
    IScannerData& d = *m_col.GetScannerData(cycle);
    IScannerDataCol& col = m_col;
    // Without a version source the newest version is assumed. With a negative version a load walks
    // no section, while a store still writes sections 1 to 6.
    const int v = m_version ? m_version() : sf::kNewestVersion;
    Cursor p(read, sizeOnly, data, cursor, globalOnly, checkOnly);
    int result = 0;
    bool defaultPlane = false;
    // Lines of the pipeline's own log (every pass that moves data).
    auto pipeText = [&](const std::string& text) {
        if (m_pipeLog.text && !checkOnly)
            m_pipeLog.text(text);
    };
    // Tests Moves() as well, unlike pipeText, because its callers run in size passes too.
    auto pipeValue = [&](const char* text, int value) {
        if (m_pipeLog.value && p.Moves() && !p.checkOnly)
            m_pipeLog.value(text, value);
    };
    bool planesWalked = false;
    // The checksum of a section is the byte sum from the buffer's start to the
    // cursor: the bytes behind the last sum are added to it, instead of the
    // whole buffer again after every section (a block of the four areas
    // would be summed dozens of times over).
    size_t summedTo = 0;
    uint32_t runningSum = 0;
    auto sum = [&] {
        // After an overrun the cursor counts on past the buffer, so the end is clamped to the
        // data.
        const size_t end = std::min(static_cast<size_t>(std::max(cursor, 0)), data.size());
        if (end < summedTo) {
            summedTo = 0;
            runningSum = 0;
        }
        // If section 1 ends at byte 100 and section 2 at byte 140, the second call adds bytes 100
        // to 139 only. The unsigned sum may wrap; the cast gives the signed form that the checksum
        // table holds.
        runningSum += sf::ByteSum(std::span<const uint8_t>(data.data() + summedTo, end - summedTo));
        summedTo = end;
        return static_cast<int32_t>(runningSum);
    };

    // Runs the items of one section for every mode (or once without modes).
    auto walk = [&](auto&& items) {
        // Applying a mode changes the shared collection even in a size or check pass, so the mode
        // found at the start is put back afterwards. With zero modes the items are not run.
        const int remembered = d.GetAppliedMode();
        const int modes = d.GetNrModes();
        for (int i = 0; i < modes; ++i) {
            // Once a mode has failed, the remaining ones are passed over and their bytes are not
            // counted. If modes remain, the result becomes -115 whatever the first error was.
            if (result != 0 || !col.ApplyModeByIndex(i)) {
                result = kError;
                continue;
            }
            items(i);
        }
        if (modes > 0 && remembered > 0)
            col.ApplyMode(remembered);
    };
    auto areaStartStop = [&](int type, int n) {
        for (int cam = 0; cam < n; ++cam) {
            int start = 0, stop = 0;
            d.GetPhysicalArea(cam, static_cast<eAreaType>(type), &start, &stop);
            start = p.I32(start);
            stop = p.I32(stop);
            p.Check(ValidStartStop(start, stop, d.GetNrTotalPixels(cam)));
            if (p.Applies()) {
                // stop is inclusive, and the load adds the camera's dummy start pixels to the
                // stored start: 10 to 29 with 16 dummy pixels becomes first 26, length 20.
                int length = Wrapped(int64_t{stop} - start + 1);
                int first = Wrapped(int64_t{start} + d.GetNrDummyStartPixels(cam));
                // 0xFFFF is a mark and not a position, so what was computed from it is replaced: a
                // marked start gives first -1 and length 0, a marked stop gives length 0 with the
                // start kept.
                if (start == 0xFFFF) {
                    first = -1;
                    length = 0;
                }
                if (stop == 0xFFFF)
                    length = 0;
                // These areas store no logical start and length; -1 goes in their place.
                col.SetAreaLayout(cam, static_cast<eAreaType>(type), first, length, -1, -1);
                p.Log("%s, mode, %d, iCamNr, %d, Start, %d, Stop, %d", p.Scope(true), d.GetAppliedMode(), cam, first, stop);
            }
        }
    };
    // Four colours per camera make 16 bytes. The references count as local while the positions of
    // the same areas are global, so callers ask Takes() separately for the two.
    auto areaRefs = [&](int type, int n) {
        for (int cam = 0; cam < n; ++cam)
            for (int c = 0; c < kColours; ++c) {
                const int32_t value = p.I32(d.GetDummyPatchRef(cam, static_cast<eAreaType>(type), c));
                if (p.Applies()) {
                    d.SetDummyPatchRef(cam, static_cast<eAreaType>(type), c, value);
                    p.Log("%s, mode, %d, iCamNr, %d, iColor, %d, Ref, %d", p.Scope(false), d.GetAppliedMode(), cam, c, value);
                }
            }
    };
    // n cameras have n - 1 boundaries, but the area keeps n values: the last is stored as -1 and
    // dropped on loading. With 4 cameras that is 16 bytes for three values.
    auto stitchSet = [&](int set, int n) {
        for (int i = 0; i < n; ++i) {
            int value = -1;
            if (i < n - 1)
                d.GetCameraBoundaryStitchValue(set, i, &value);
            value = p.I32(i < n - 1 ? value : -1);
            // A stitch may reach one line length of the boundary's first camera in either
            // direction; the filler at the end is not judged.
            if (i < n - 1)
                p.Check(value >= -d.GetNrTotalPixels(i) && value <= d.GetNrTotalPixels(i));
            if (p.Applies() && i < n - 1) {
                col.SetCameraBoundaryStitchValue(set, i, value);
                p.Log("%s, mode, %d, iCamNr, %d, iStitchSetNr, %d, StitchValue, %d", p.Scope(true), d.GetAppliedMode(), i,
                      set, value);
            }
        }
        // Set 0 is activated once its values are in, for each mode walked. Set 1, which section 4
        // loads, gets no activation here.
        if (set == 0 && p.Applies() && result == 0)
            result = static_cast<int>(col.ActivateCurrentStitchValues());
    };
    // These two types carry the patch areas; type 2 has the plate items of section 4 instead.
    const bool patchLGO = m_conditions.lgoType == 1 || m_conditions.lgoType == 3;

    for (int k = 1; k <= 6; ++k) {
        // A store writes every section. A load takes section 1 from version 0 on and a later
        // section k from version k on: for a version 4 record sections 5 and 6 are skipped, and
        // their checksum entries are left alone.
        if (!(v >= (k == 1 ? 0 : k) || !read))
            continue;
        const int n = d.GetNrCam();
        // Decides which areas are walked in a section, and the items below rely on it: sections 2
        // and 3 do not test for eRest themselves, section 5 does not test for eFSLP, and the
        // tableScanner condition of section 6 stands only here.
        const bool walks = k == 1 || k == 4 || ((k == 2 || k == 3) && area == sf::eRest) || (k == 5 && area == sf::eFSLP) ||
                           (k == 6 && ((area == sf::eLPF && m_conditions.tableScanner) ||
                                       (area == sf::eRest && !m_conditions.tableScanner)));
        if (walks) {
            walk([&](int) {
                const int mode = d.GetAppliedMode();
                if (k == 1 && area == sf::eLPF && p.Takes(false)) {
                    // One byte ahead of the references is passed over: a store leaves the buffer's
                    // byte there, and the checksum still includes it.
                    p.Skip(1);
                    int32_t black[4] = {}, white[4] = {};
                    d.GetBlackWhiteRefValues(black, white);
                    // White lies before black in the area, the reverse of the argument order of
                    // the model calls.
                    for (auto& w : white)
                        w = p.I32(w);
                    for (auto& b : black)
                        b = p.I32(b);
                    if (p.Applies()) {
                        col.SetBlackWhiteRefValues(black, white);
                        for (int i = 0; i < 4; ++i) {
                            // Logged as a fraction and then raw. The fraction divides by 256, so a
                            // stored 25600 appears as 100.0.
                            p.Log("%s, mode, %d, WhiteRef[%d], %f", p.Scope(false), mode, i, white[i] / 256.0);
                            p.Log("%s, mode, %d, WhiteRef[%d], %d", p.Scope(false), mode, i, white[i]);
                        }
                        for (int i = 0; i < 4; ++i) {
                            p.Log("%s, mode, %d, BlackRef[%d], %f", p.Scope(false), mode, i, black[i] / 256.0);
                            p.Log("%s, mode, %d, BlackRef[%d], %d", p.Scope(false), mode, i, black[i]);
                        }
                    }
                    planesWalked = true;
                    // The plane order is gain with msb true, gain with msb false, then the offsets
                    // likewise, and within a kind by camera and colour. For 4 cameras of 7500
                    // pixels with all planes present that is 4 * 4 * 4 * 7500 = 480000 bytes per
                    // mode.
                    for (int kind = 0; kind < 4; ++kind)
                        for (int cam = 0; cam < n; ++cam)
                            for (int c = 0; c < kColours; ++c) {
                                int pixels = 0;
                                const bool msb = kind == 0 || kind == 2;
                                uint8_t* plane = kind < 2 ? d.GetPixelGain(cam, c, &pixels, msb)
                                                          : d.GetPixelOffset(cam, c, &pixels, msb);
                                // A load copies straight into the model's plane, which is why the
                                // setter after it is given no data. A missing plane takes no
                                // bytes, so the size of the area depends on the planes the model
                                // has.
                                p.Bytes(plane, plane ? pixels : 0);
                                if (p.Applies() && plane) {
                                    bool uncalibrated = false;
                                    if (kind < 2)
                                        d.SetPixelGain(cam, c, &pixels, msb, &uncalibrated);
                                    else
                                        d.SetPixelOffset(cam, c, &pixels, msb, &uncalibrated);
                                    // For the log line at the end an uncalibrated plane counts
                                    // only in colour 3, unless GetModeSupport() is 0, when the
                                    // colour does not matter.
                                    if (uncalibrated && (c == 3 || d.GetModeSupport() == 0))
                                        defaultPlane = true;
                                }
                            }
                }
                if (k == 1 && area == sf::eRest) {
                    if (p.Takes(true))
                        for (int cam = 0; cam < n; ++cam) {
                            int coarse = 0, fine = 0;
                            d.GetCamDelay(cam, &coarse, &fine);
                            // One signed byte per camera: a delay of -3 is stored as 0xFD. The
                            // coarse delay is fetched along with it but not stored.
                            const int8_t value = static_cast<int8_t>(p.U8(static_cast<uint8_t>(fine)));
                            if (p.Applies()) {
                                col.SetCameraFineDelay(cam, value);
                                p.Log("%s, mode, %d, Fine Delay, %d", p.Scope(true), mode, value);
                            }
                        }
                    if (p.Takes(false)) {
                        // These fields carry no model value: a store writes zeros and a load drops
                        // what it reads. They keep the following items at their offsets and take
                        // 96 bytes per camera, 384 for 4 cameras.
                        for (int i = 0; i < 3 * 4 * n; ++i) {
                            p.I32(0);
                            p.I32(0);
                        }
                        for (int cam = 0; cam < n; ++cam)
                            for (int cs = 0; cs < 2; ++cs) {
                                pipral::tCSC csc{};
                                d.GetCSC(cs, cam, csc.m);
                                // The coefficients are 16-bit numbers, logged divided by 256: a
                                // stored 256 appears as 1.0.
                                for (auto& m : csc.m)
                                    m = p.I16(m);
                                if (p.Applies()) {
                                    d.SetCSC(cs, cam, &csc);
                                    for (const int16_t m : csc.m) {
                                        p.Log("%s, mode, %d, iCamNr, %d, colorSpace, %d, CSC, %f", p.Scope(false), mode, cam, cs, m / 256.0);
                                        p.Log("%s, mode, %d, iCamNr, %d, colorSpace, %d, CSC, %d", p.Scope(false), mode, cam, cs, m);
                                    }
                                }
                            }
                        // The image area takes 16 bytes per camera, present only when the firmware
                        // does not manage the pixels. Loading under the other condition would
                        // shift the items behind it.
                        if (!m_conditions.pixelMgtInFW) {
                            for (int cam = 0; cam < n; ++cam) {
                                int ps = 0, pe = 0, ls = 0, le = 0;
                                d.GetOrgPhysicalArea(cam, eIM, &ps, &pe);
                                d.GetOrgLogicalArea(cam, eIM, &ls, &le);
                                ps = p.I32(ps);
                                pe = p.I32(pe);
                                ls = p.I32(ls);
                                le = p.I32(le);
                                const int pixels = d.GetNrTotalPixels(cam);
                                // Stricter than for the patch areas: the 0xFFFF mark is refused,
                                // because the lengths below are computed from the positions
                                // without a case for it.
                                p.Check(ValidStartStop(ps, pe, pixels) && ValidStartStop(ls, le, pixels) && ps != kNotSet &&
                                        pe != kNotSet && ls != kNotSet && le != kNotSet);
                                if (p.Applies()) {
                                    // Inclusive stops become lengths: 100 to 7099 gives 7000.
                                    col.SetAreaLayout(cam, eIM, ps, Wrapped(int64_t{pe} - ps + 1), ls, Wrapped(int64_t{le} - ls + 1));
                                    p.Log("%s, mode, %d, iCamNr, %d, StartOrgPhysical, %d", p.Scope(false), mode, cam, ps);
                                    p.Log("%s, mode, %d, iCamNr, %d, StopOrgPhysical, %d", p.Scope(false), mode, cam, pe);
                                    p.Log("%s, mode, %d, iCamNr, %d, StartOrgLogical, %d", p.Scope(false), mode, cam, ls);
                                    p.Log("%s, mode, %d, iCamNr, %d, StopOrgLogical, %d", p.Scope(false), mode, cam, le);
                                }
                            }
                            // Follows the camera loop, so the layouts of the whole mode are in
                            // place before the shielding is set. It is left out when an earlier
                            // step failed.
                            if (p.Applies() && result == 0)
                                result = static_cast<int>(col.SetShielding(false));
                        }
                    }
                    if (p.Takes(true))
                        stitchSet(0, n);
                    // Types 1 and 2 belong to section 1 and type 3 to section 2, so a record of
                    // version 0 or 1 loads without touching type 3.
                    if (patchLGO) {
                        if (p.Takes(true))
                            for (const int type : {1, 2})
                                areaStartStop(type, n);
                        if (p.Takes(false))
                            for (const int type : {1, 2})
                                areaRefs(type, n);
                    }
                }
                // These values are global, yet the area repeats them for each mode because the
                // block runs inside walk.
                if (k == 1 && area == sf::eSF && p.Takes(true)) {
                    // The order is Y, X, one EHA byte and, with per-resolution support, three more
                    // factors: 9 or 21 bytes ahead of the local factors.
                    const int32_t y = p.I32(d.GetGlobalYScalCalibFactor());
                    const int32_t x = p.I32(d.GetGlobalXScalCalibFactor());
                    const uint8_t eha = p.U8(d.IsEHAApplied() ? 1 : 0);
                    int32_t dpi[3] = {};
                    const bool perDpi = d.GetDpiModeDependentYScalingSupport();
                    if (perDpi)
                        for (int i = 0; i < 3; ++i)
                            dpi[i] = p.I32(d.GetDpiModeYScalCalib(i));
                    pipeValue(read ? "SetYScalCalib" : "GetYScalCalib", y);
                    pipeValue(read ? "SetXScalCalib" : "GetXScalCalib", x);
                    if (perDpi)
                        for (int i = 0; i < 3; ++i)
                            pipeValue(read ? "SetDpiModeYScalCalib" : "GetDpiModeYScalCalib", dpi[i]);
                    if (p.Applies()) {
                        col.SetGlobalYScalCalibFactor(y);
                        col.SetGlobalXScalCalibFactor(x);
                        col.ApplyEHA(eha != 0);
                        if (perDpi)
                            for (int i = 0; i < 3; ++i)
                                col.SetDpiModeYScalCalib(i, dpi[i]);
                        p.Log("%s, mode, %d, ScalingFactor_X, %d", p.Scope(true), mode, x);
                        p.Log("%s, mode, %d, ScalingFactor_Y, %d", p.Scope(true), mode, y);
                        p.Log("%s, mode, %d, bApplyEHA, %d", p.Scope(true), mode, eha ? 1 : 0);
                    }
                    for (int cam = 0; cam < n; ++cam) {
                        int f = 0;
                        // The number of records comes from the model and is not stored, so a load
                        // expects as many as the model has now. A record takes 4 + 4 + 8 = 16
                        // bytes.
                        d.GetNrLocalXScalingFactors(cam, &f);
                        std::vector<pipral::tLocalFactor> records(static_cast<size_t>(std::max(f, 0)));
                        if (!records.empty())
                            d.GetLocalXScalingFactors(cam, f, records.data());
                        for (auto& r : records) {
                            r.PixelIndex = p.I32(r.PixelIndex);
                            r.Filler = p.I32(r.Filler);
                            r.Factor = p.F64(r.Factor);
                            p.Check(r.PixelIndex >= 0 && r.PixelIndex < d.GetNrTotalPixels(cam) && ValidFactor(r.Factor));
                        }
                        // The records of a camera are handed over together, after the last of them
                        // has been read. A camera without records is left out.
                        if (p.Applies() && !records.empty()) {
                            col.SetLocalXScalingFactors(cam, f, records.data());
                            for (const auto& r : records)
                                p.Log("%s, mode, %d, iCamNr, %d, XScaling PixelIndex, %d, Factor, %f, Filler, %d", p.Scope(true),
                                      mode, cam, r.PixelIndex, r.Factor, r.Filler);
                        }
                    }
                }
                if (k == 2 && patchLGO) {
                    if (p.Takes(true))
                        areaStartStop(3, n);
                    if (p.Takes(false))
                        areaRefs(3, n);
                }
                // Two runs of n - 1 doubles, the alignments first and then the stitches: 48 bytes
                // per mode for 4 cameras, none for a single one.
                if (k == 3 && p.Takes(false)) {
                    // The reset has to stay ahead of the loop that sets the loaded values.
                    if (p.Applies())
                        col.ResetLiveAlignment();
                    for (int i = 0; i + 1 < n; ++i) {
                        const double value = p.F64(d.GetBoundaryLiveAlignment(i));
                        p.Check(ValidLive(value, d.GetNrTotalPixels(i)));
                        if (p.Applies()) {
                            col.SetBoundaryLiveAlignment(i, value);
                            p.Log("%s, mode, %d, boundary, %d, boundaryLiveAlignment, %f", p.Scope(false), mode, i, value);
                        }
                    }
                    if (p.Applies())
                        col.ResetLiveStitch();
                    for (int i = 0; i + 1 < n; ++i) {
                        // The whole-pixel live stitch of the boundary, as a double.
                        const double value = p.F64(static_cast<double>(d.GetCameraLiveStitch(i)));
                        p.Check(ValidLive(value, d.GetNrTotalPixels(i)));
                        if (p.Applies()) {
                            col.SetCameraLiveStitch(i, value);
                            p.Log("%s, mode, %d, iBoundary, %d, boundaryLiveStitch, %f", p.Scope(false), mode, i, value);
                        }
                    }
                }
                if (k == 4 && area == sf::eRest) {
                    if (p.Takes(true))
                        stitchSet(1, n);
                    // Only type 2 stores these items: two plate positions, two sets of
                    // intensities, then a black position and four black levels per camera. That is
                    // 16 + 32 + 24 n bytes per mode, or 144 for 4 cameras.
                    if (m_conditions.lgoType == 2 && p.Takes(false)) {
                        for (int side = 0; side < 2; ++side) {
                            int a = 0, b = 0;
                            d.GetKPlatePosition(side, &a, &b);
                            a = p.I32(a);
                            b = p.I32(b);
                            // Side 0 is measured against the line of the first camera, side 1
                            // against that of the last.
                            p.Check(ValidStartLength(a, b, d.GetNrTotalPixels(side == 0 ? 0 : n - 1)));
                            if (p.Applies()) {
                                col.SetKPlatePosition(side, a, b);
                                p.Log(side == 0 ? "%s, mode, %d, KPlatePosition Left, %f, %d"
                                                : "%s, mode, %d, KPlatePosition Right, %f, %d",
                                      p.Scope(false), mode, static_cast<double>(a), b);
                            }
                        }
                        // Kept for both sides because the log lines are written after the two are
                        // loaded, first as fractions and then raw.
                        int32_t plates[2][4] = {};
                        for (int side = 0; side < 2; ++side) {
                            int32_t* q = plates[side];
                            d.GetKPlateIntensities(side, &q[0], &q[1], &q[2], &q[3]);
                            for (int i = 0; i < 4; ++i)
                                q[i] = p.I32(q[i]);
                            if (p.Applies())
                                d.SetKPlateIntensities(side, q[0], q[1], q[2], q[3]);
                        }
                        if (p.Applies()) {
                            for (int side = 0; side < 2; ++side) {
                                const int32_t* q = plates[side];
                                p.Log(side == 0 ? "%s, mode, %d, KPlateIntensities Left, %f, %f, %f, %f"
                                                : "%s, mode, %d, KPlateIntensities Right, %f, %f, %f, %f",
                                      p.Scope(false), mode, q[0] / 256.0, q[1] / 256.0, q[2] / 256.0, q[3] / 256.0);
                            }
                            for (int side = 0; side < 2; ++side) {
                                const int32_t* q = plates[side];
                                p.Log(side == 0 ? "%s, mode, %d, KPlateIntensities Left, %d, %d, %d, %d"
                                                : "%s, mode, %d, KPlateIntensities Right, %d, %d, %d, %d",
                                      p.Scope(false), mode, q[0], q[1], q[2], q[3]);
                            }
                        }
                        for (int cam = 0; cam < n; ++cam) {
                            int a = 0, b = 0;
                            d.GetCCDBlackPosition(cam, &a, &b);
                            a = p.I32(a);
                            b = p.I32(b);
                            p.Check(ValidStartLength(a, b, d.GetNrTotalPixels(cam)));
                            if (p.Applies()) {
                                col.SetCCDBlackPosition(cam, a, b);
                                p.Log("%s, mode, %d, CCDBlackPosition, %d, %d", p.Scope(false), mode, a, b);
                            }
                        }
                        for (int cam = 0; cam < n; ++cam) {
                            int32_t q[4] = {};
                            d.GetCCDBlackLevels(cam, &q[0], &q[1], &q[2], &q[3]);
                            for (auto& x : q)
                                x = p.I32(x);
                            if (p.Applies()) {
                                d.SetCCDBlackLevels(cam, q[0], q[1], q[2], q[3]);
                                p.Log("%s, mode, %d, iCamNr, %d, CCDBlackLevels, %f, %f, %f, %f", p.Scope(false), mode, cam,
                                      q[0] / 256.0, q[1] / 256.0, q[2] / 256.0, q[3] / 256.0);
                                p.Log("%s, mode, %d, iCamNr, %d, CCDBlackLevels, %d, %d, %d, %d", p.Scope(false), mode, cam,
                                      q[0], q[1], q[2], q[3]);
                            }
                        }
                    }
                }
                // A load of a record below version 4 does not get here and leaves the model's GUI
                // factors as they are. Y is stored before X, as in section 1.
                if (k == 4 && area == sf::eSF && p.Takes(true)) {
                    const int32_t y = p.I32(d.GetYScalGUI());
                    const int32_t x = p.I32(d.GetXScalGUI());
                    pipeValue(read ? "SetYScalGUI" : "GetYScalGUI", y);
                    pipeValue(read ? "SetXScalGUI" : "GetXScalGUI", x);
                    if (p.Applies()) {
                        col.SetYScalGUI(y);
                        col.SetXScalGUI(x);
                        p.Log("%s, mode, %d, SetXScalGUI, %d", p.Scope(true), mode, x);
                        p.Log("%s, mode, %d, SetYScalGUI, %d", p.Scope(true), mode, y);
                    }
                }
                // The type loop is the outer one, so the distances of all cameras for type 1 come
                // before those for type 2. For 4 cameras the three types take 48 bytes per mode.
                if (k == 5 && m_conditions.lgoType == 3 && p.Takes(true)) {
                    for (const int type : {1, 2, 3})
                        for (int cam = 0; cam < n; ++cam) {
                            const int32_t value = p.I32(d.GetPatchBlackAreaDistance(cam, static_cast<eAreaType>(type)));
                            if (p.Applies()) {
                                col.SetPatchBlackAreaDistance(cam, static_cast<eAreaType>(type), value);
                                char line[96];
                                std::snprintf(line, sizeof line, "SF read BlackAreaDistance camera %c, area %d: %d",
                                              'A' + cam, type, value);
                                pipeText(line);
                                p.Log("%s, mode, %d, iCamNr, %d, BlackAreaDistance, %d", p.Scope(true), mode, cam, value);
                            }
                        }
                    if (!m_conditions.pixelMgtInFW) {
                        const int32_t value = p.I32(d.GetCenterOffsetCalibration());
                        // The limit comes from the data set itself, so the value is judged against
                        // what the model holds at that moment and not against anything stored
                        // beside it.
                        p.Check(pipral::CenterOffsetFitsLine(d, value));
                        if (p.Applies()) {
                            col.SetCenterOffsetCalibration(value);
                            pipeValue("SF read CenterOffsetCalibration: ", value);
                            p.Log("%s, mode, %d, CenterOffsetCalibration, %d", p.Scope(true), mode, value);
                            // The shielding is set again after the offset, as section 1 does after
                            // the image area, and only while no step has failed.
                            if (result == 0)
                                result = static_cast<int>(col.SetShielding(false));
                        }
                    }
                }
                if (k == 6 && area == sf::eLPF && p.Takes(false)) {
                    std::vector<uint8_t> block(kLightCycleBlock, 0);
                    // A store takes the block from the model. The size and check passes of a load
                    // ask for it as well, so a getter error there ends the load before anything is
                    // applied.
                    if (!p.Applies() && result == 0)
                        result = static_cast<int>(d.GetLightCycleModeData(block.data()));
                    p.Bytes(block.data(), kLightCycleBlock);
                    if (p.Applies()) {
                        p.Log("%s, mode, %d, LightCycleMode, %d", p.Scope(false), mode, block[0]);
                        // Mode and lamp position are not taken from the block but from
                        // SetLightCycle, which has to be called before the load; both are 0
                        // otherwise.
                        if (result == 0)
                            result = static_cast<int>(d.SetLightCycleModeData(block.data(), m_lightCycleMode, m_lampPosition));
                    }
                }
                if (k == 6 && area == sf::eRest && p.Takes(false)) {
                    for (int cam = 0; cam < n; ++cam)
                        for (int c = 0; c < kColours; ++c) {
                            pipral::tLinearity lin{};
                            // The model's curve is fetched first, so that a store has values to
                            // write. A load then overwrites the points in stored order: BP, the GP
                            // points, WP, with 8 bytes for a pair of In and Out.
                            d.GetLinearity(cam, c, true, &lin);
                            auto point = [&p](pipral::tLinearityPoint& pt) {
                                pt.In = p.I32(pt.In);
                                pt.Out = p.I32(pt.Out);
                            };
                            point(lin.BP);
                            for (auto& g : lin.GP)
                                point(g);
                            point(lin.WP);
                            if (p.Applies()) {
                                d.SetLinearity(cam, c, true, &lin);
                                char read_[64];
                                std::snprintf(read_, sizeof read_, "SF read Linearity camera %c, color %d: BP(%d,%d)", 'A' + cam,
                                              c, lin.BP.In, lin.BP.Out);
                                std::string pipeLine = read_;
                                for (int g = 0; g < 7; ++g)
                                    pipeLine += " GP" + std::to_string(g) + "(" + std::to_string(lin.GP[g].In) + "," +
                                                std::to_string(lin.GP[g].Out) + ")";
                                pipeLine += " WP(" + std::to_string(lin.WP.In) + "," + std::to_string(lin.WP.Out) + ")";
                                pipeText(pipeLine);
                                char head[128];
                                std::snprintf(head, sizeof head, "%s, mode, %d, camera, %c, color, %d, Linearity, BP, %d , %d, ",
                                              p.Scope(false), mode, 'A' + cam, c, lin.BP.In, lin.BP.Out);
                                std::string line = head;
                                for (int g = 0; g < 7; ++g)
                                    line += "GP" + std::to_string(g) + ", " + std::to_string(lin.GP[g].In) + ", " +
                                            std::to_string(lin.GP[g].Out) + ", ";
                                line += "WP, " + std::to_string(lin.WP.In) + ", " + std::to_string(lin.WP.Out);
                                // The line is joined from strings and goes to the log without
                                // p.Log; the enclosing Applies() supplies the same condition.
                                if (sf::CFieldLog* log = sf::CFieldLog::Current())
                                    log->Line(line);
                            }
                        }
                }
            });
        }
        // A section without items gets its entry too: no bytes were added, so it repeats the sum
        // before it. Without a buffer there is nothing to sum and the table stays as it was.
        if (!data.empty()) {
            checksums[static_cast<size_t>(k)] = sum();
            pipeText("SFV: " + std::to_string(k) + ", CheckSum: " + std::to_string(checksums[static_cast<size_t>(k)]));
        }
        // Versions 0 and 1 both end with section 1, so they share one checksum.
        if (k == 1)
            checksums[0] = checksums[1];
    }
    // The sum over everything walked so far. Unlike the entries of sections 1 to 6, this one
    // depends on the version in a store as well.
    if (v >= sf::kNewestVersion && !data.empty()) {
        checksums[sf::kNewestVersion] = sum();
        pipeText("SFV: " + std::to_string(sf::kNewestVersion) + ", CheckSum: " +
                 std::to_string(checksums[sf::kNewestVersion]));
    }
    // A default plane is not reported; a pass without one says so.
    if (planesWalked && !sizeOnly && !defaultPlane)
        pipeText("No default LPFs detected");
    // An error reported by the model keeps its own code; an overrun or a refused value gives -115
    // only when nothing else has failed.
    if ((p.Overrun() || p.Refused()) && result == 0)
        result = kError;
    return result;
}

}  // namespace qln::lowlevel::pipedriver
