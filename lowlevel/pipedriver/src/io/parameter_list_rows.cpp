// The bit-mode list (buffer 0xEA) and the parameter list (buffer 0xEB) of a
// pipeline scanner: the walkers of lowlevel/pipedriver/lists check every entry
// against the list; the handler here answers or applies each entry from the
// pipeline, its scanner data and the model's manager.
#include <algorithm>
#include "lowlevel/pipedriver/big_endian.h"
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "io_common.h"
#include "lowlevel/pipedriver/parameter_lists.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr.h"
#include "pipeline/base/utilities.h"
#include "specialflash/field_log.h"
#include "specialflash/sf_area.h"
#include "specialflash/sf_file.h"
#include "specialflash/sf_open.h"

namespace qln::lowlevel::pipedriver::io {
namespace {

// Answers and applies client parameter lists for one cycle instance of a scanner. The two entry
// functions check that the data set exists, collect the list rules and choose by buffer id between
// a small bit-mode handler and the large parameter handler. A walker then goes through the list
// and calls the handler for its entries, with separate calls for numbers and for text. Handler
// results are return codes, and values travel in the caller's buffer. Some settings go to the
// data-set collection, others to the addressed data set, the manager or the pipeline, so the
// target of a write decides how far it reaches.
constexpr int kNotReadable = kInvalidParmError;
constexpr int kColourBitModeType = 5;
constexpr int kGrayBitModeType = 2;
constexpr int kPathRoom = 1024;

// The same entry id has to keep one byte layout in Read and Write, with 16- and 32-bit numbers
// stored most significant byte first. Span sizes are not tested here: each case relies on the
// walker to pass enough room for the entry and the number of cameras. The target is held by
// reference, so a handler must not outlive it.
class CPipelineListHandler final : public IListHandler {
public:
    CPipelineListHandler(const Target& t, int cycleInst) : m_t(t), m_cycle(cycleInst) {}

    int Read(int id, std::span<uint8_t> d) override {
        pipral::IScannerData& set = Set();
        pipral::CConfMgr* mgr = m_t.rec->pConfMgr.get();
        const int cams = set.GetNrCam();
        switch (id) {
        case 0: {
            int list[kNrCalcs];
            if (const int rc = m_t.pipe->GetPermanent(list, kNrCalcs); rc != kOk)
                return rc;
            // Reported as off only when all three stages are eFD; a single stage with another
            // value makes the answer 1.
            const bool off = list[::eGM1] == ::eFD && list[::eGM2] == ::eFD && list[::eCM] == ::eFD;
            d[0] = off ? 0 : 1;
            return kOk;
        }
        // Id 1 addresses plate 0 and id 3 plate 1. The four intensities fill bytes 0-7, two bytes
        // each.
        case 1: case 3: {
            int32_t v[4] = {};
            set.GetKPlateIntensities(id == 1 ? 0 : 1, &v[0], &v[1], &v[2], &v[3]);
            for (int i = 0; i < 4; ++i)
                WriteBe16(d.data() + 2 * i, v[i]);
            return kOk;
        }
        case 2: case 4: {
            int start = 0, length = 0;
            set.GetKPlatePosition(id == 2 ? 0 : 1, &start, &length);
            WriteBe16(d.data(), start);
            WriteBe16(d.data() + 2, length);
            return kOk;
        }
        case 5:
            // Each camera takes 8 bytes, four levels of two bytes, so camera 2 starts at byte 16.
            for (int c = 0; c < cams; ++c) {
                int32_t v[4] = {};
                set.GetCCDBlackLevels(c, &v[0], &v[1], &v[2], &v[3]);
                for (int i = 0; i < 4; ++i)
                    WriteBe16(d.data() + 8 * c + 2 * i, v[i]);
            }
            return kOk;
        case 6:
            for (int c = 0; c < cams; ++c) {
                int start = 0, length = 0;
                set.GetCCDBlackPosition(c, &start, &length);
                WriteBe16(d.data() + 4 * c, start);
                WriteBe16(d.data() + 4 * c + 2, length);
            }
            return kOk;
        case 7:
            WriteBe32(d.data(), static_cast<uint32_t>(set.GetXScalGUI()));
            return kOk;
        case 8:
            WriteBe32(d.data(), static_cast<uint32_t>(set.GetYScalGUI()));
            return kOk;
        case 9: {
            int list[kNrCalcs];
            if (const int rc = m_t.pipe->GetPermanent(list, kNrCalcs); rc != kOk)
                return rc;
            d[0] = list[::eCFC] == ::eFD ? 0 : 1;
            return kOk;
        }
        case 10: case 11:
            // The left plate is looked up in the first camera and the right one in the last. With
            // no cameras the index becomes -1, which DesignArea answers with its values for a
            // missing area.
            return DesignArea(d.data(), id == 10 ? pipral::eKP_L : pipral::eKP_R, id == 10 ? 0 : cams - 1, false);
        case 12: case 20: case 21: case 22: {
            const pipral::eAreaType area = id == 12   ? pipral::eCCD_BL
                                           : id == 20 ? pipral::eDW_L
                                           : id == 21 ? pipral::eDW_R
                                                      : pipral::eDB_R;
            // The results are not looked at because a camera without this area is a normal answer
            // here, marked by 0xFFFF and 0 in its four bytes.
            for (int c = 0; c < cams; ++c)
                DesignArea(d.data() + 4 * c, area, c, false);
            return kOk;
        }
        case 23:
            // Here every camera must have an image area. The first one without it ends the read,
            // and the entries of later cameras are not filled in.
            for (int c = 0; c < cams; ++c)
                if (DesignArea(d.data() + 4 * c, pipral::eIM, c, true) != kOk) {
                    m_t.Log(true, "Error reading default Image Start Stop positions");
                    return kInternalError;
                }
            return kOk;
        case 13:
            WriteBe16(d.data(), mgr ? mgr->GetKPLateLeftToZeroOffset(set.GetOpticalResolution()) : 0);
            return kOk;
        case 14: {
            // This read takes an input: the client puts a pixel count in bytes 0-1 and finds the
            // converted count in bytes 2-3. The product is cut, not rounded, so 101 pixels at a
            // factor of 1.5 give 151.
            const int pixels = ReadBe16(d.data());
            WriteBe16(d.data() + 2, mgr ? static_cast<int>(pixels * mgr->GetUnstitchedFactor()) : 0);
            return kOk;
        }
        case 15:
            WriteBe16(d.data(), 100);
            return kOk;
        case 16: {
            // The delay is in hundredths of a millimetre, 2540 to the inch, and the resolution
            // turns it into lines. A delay of 508 at 600 dpi is 0.2 inch or 120 lines, and with
            // the fixed 128 the answer is 248. Dividing by a floating-point number keeps the
            // fraction until the final rounding.
            const double lines =
                set.GetCameraDelay_100mm() / 2540.0 * set.GetMaxOpticalResolution() + 128;
            WriteBe16(d.data(), static_cast<int>(std::lround(lines)));
            return kOk;
        }
        case 17:
            m_t.Log(true, "Error: Obsolete interface, feature has moved to FW model manager");
            return kNotReadable;
        case 24: {
            // Starts as false, so a check that fails before it sets the result reports the scanner
            // as not calibrated, together with the error code.
            bool calibrated = false;
            const int rc = CheckCalibration(m_t.n, calibrated);
            m_t.Log(false, "CheckCalibration status", calibrated ? 1 : 0);
            d[0] = calibrated ? 1 : 0;
            return rc;
        }
        case 28:
            d[0] = mgr && mgr->GetHideCtrlRamArtifacts() ? 1 : 0;
            m_t.Log(false, "GetHideCtrlRamArtifacts: ", d[0]);
            return kOk;
        case 31:
            for (int c = 0; c < cams; ++c)
                for (int colour = 0; colour < 4; ++colour) {
                    pipral::tLinearity lin{};
                    set.GetLinearity(c, colour, true, &lin);
                    const pipral::tLinearityPoint* points[9] = {&lin.BP, &lin.GP[0], &lin.GP[1], &lin.GP[2],
                                                                &lin.GP[3], &lin.GP[4], &lin.GP[5], &lin.GP[6],
                                                                &lin.WP};
                    for (int g = 0; g < 9; ++g) {
                        // A camera has 144 bytes: 9 points of 16 bytes, each holding 4 colours of
                        // 4 bytes with In before Out. Camera 1, point 2, colour 3 is at 144 + 32 +
                        // 12 = 188. Write uses the same formula and point order, so both have to
                        // change together.
                        uint8_t* at = d.data() + 144 * c + 16 * g + 4 * colour;
                        WriteBe16(at, points[g]->In);
                        WriteBe16(at + 2, points[g]->Out);
                    }
                }
            return kOk;
        case 34:
            WriteBe32(d.data(), static_cast<uint32_t>(set.GetCenterOffsetCalibration()));
            m_t.Log(false, "centerOffset: ", set.GetCenterOffsetCalibration());
            return kOk;
        case 36: {
            bool add[kNrCalcs] = {};
            if (mgr)
                mgr->GetApplicableCalculations(add);
            // Bit 0 stands for the first live-alignment stage and bit 1 for the second, so a model
            // with both answers 3.
            d[0] = static_cast<uint8_t>((add[::eLA_v1] ? 1 : 0) + (add[::eLA_v2] ? 2 : 0));
            return kOk;
        }
        case 19: {
            pipral::tFilterPars pars{};
            set.GetFilterPars(&pars);
            d[0] = static_cast<uint8_t>(pars.iCFCCorrectionDepth);
            return kOk;
        }
        // Both refusals below return the same code; only the log text tells an entry that is not
        // implemented from one that can only be set.
        case 25: case 32: case 33: case 35:
            m_t.Log(true, "Error: Not yet implemented");
            return kNotReadable;
        case 26: case 27: case 29: case 30: case 37:
            m_t.Log(true, "Error: These values can not be read; can only be set");
            return kNotReadable;
        default:
            m_t.Log(true, "Error: ERROR_INVALID_PARM", id);
            return kNotReadable;
        }
    }

    int Write(int id, std::span<const uint8_t> d) override {
        pipral::IScannerData& set = Set();
        pipral::CConfMgr* mgr = m_t.rec->pConfMgr.get();
        const int cams = set.GetNrCam();
        switch (id) {
        case 0: case 9: {
            int list[kNrCalcs];
            // All stages start as eLV and only the ones this entry is about get eFE or eFD, so the
            // list does not order either state for the rest.
            std::fill(std::begin(list), std::end(list), static_cast<int>(::eLV));
            const int value = d[0] != 0 ? ::eFE : ::eFD;
            if (id == 0) {
                m_t.Log(false, "SetPermanent LGM/LCM", d[0]);
                list[::eGM1] = list[::eGM2] = list[::eCM] = value;
            } else {
                m_t.Log(false, "SetPermanent CFC", d[0]);
                list[::eCFC] = value;
            }
            return m_t.pipe->SetPermanent(list, kNrCalcs);
        }
        case 1: case 3:
            // The intensities go to the collection, while the notification goes out through the
            // addressed data set. It follows the change so that whoever reacts to it finds the new
            // values.
            m_t.col->SetKPlateIntensities(id == 1 ? 0 : 1, ReadBe16(d.data()), ReadBe16(d.data() + 2), ReadBe16(d.data() + 4),
                                          ReadBe16(d.data() + 6));
            set.Notify(pipral::eDummyPatchRef);
            return kOk;
        case 2: case 4:
            m_t.col->SetKPlatePosition(id == 2 ? 0 : 1, ReadBe16(d.data()), ReadBe16(d.data() + 2));
            set.Notify(pipral::eDummyPatchRef);
            return kOk;
        case 5:
            for (int c = 0; c < cams; ++c) {
                const uint8_t* p = d.data() + 8 * c;
                m_t.col->SetCCDBlackLevels(c, ReadBe16(p), ReadBe16(p + 2), ReadBe16(p + 4), ReadBe16(p + 6));
            }
            set.Notify(pipral::eDummyPatchRef);
            return kOk;
        case 6:
            for (int c = 0; c < cams; ++c)
                m_t.col->SetCCDBlackPosition(c, ReadBe16(d.data() + 4 * c), ReadBe16(d.data() + 4 * c + 2));
            set.Notify(pipral::eDummyPatchRef);
            return kOk;
        case 7: case 8: {
            // The cast brings negative values back, so that 0xFFFFFFFE from the client is compared
            // and stored as -2.
            const int value = static_cast<int>(ReadBe32(d.data()));
            // An unchanged value ends here with success, which spares the scanner a save of the
            // special flash.
            if (value == (id == 7 ? set.GetXScalGUI() : set.GetYScalGUI()))
                return kOk;
            // X scaling is set through the collection, Y scaling in the addressed data set alone.
            // Either is changed before the save, so a failed save leaves the new value in the data
            // model.
            if (id == 7) {
                m_t.col->SetXScalGUI(value);
                m_t.Log(false, "Save X scaling GUI");
            } else {
                set.SetYScalGUI(value);
                m_t.Log(false, "Save Y scaling GUI");
            }
            char stamp[40] = {};
            const bool stamped = GetTimeStampText(stamp, sizeof stamp);
            return SaveArea(m_t, sf::eSF, 0, stamped ? stamp : nullptr);
        }
        case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 20: case 21: case 22: case 23:
        case 24: case 36:
            // kNotReadable serves as the refusal for writes too; it is the general
            // invalid-parameter code.
            m_t.Log(true, "Error: These values can not be written; can only be read");
            return kNotReadable;
        case 26:
            return m_t.pipe->ScanBrailleBottomTurnOfTop();
        case 27:
            return m_t.pipe->ScanBrailleTopTurnOfBottom();
        case 28:
            // Only a value of 1 turns this on; any other byte turns it off. Without a manager the
            // entry is accepted and has no effect.
            if (mgr)
                mgr->SetHideCtrlRamArtifacts(d[0] == 1);
            m_t.Log(false, "SetHideCtrlRamArtifacts: ", d[0]);
            return kOk;
        case 29:
            m_t.col->SetCalibratePreLinesPatches(d[0] == 1);
            m_t.Log(false, "SetCalibratePreLinesPatches: ", d[0]);
            return kOk;
        case 30:
            return m_t.pipe->SetFilePath48BitTiff_UseBifTiff(d[0] != 0);
        case 31:
            for (int c = 0; c < cams; ++c)
                for (int colour = 0; colour < 4; ++colour) {
                    // A fresh structure for each colour keeps points of the previous one from
                    // carrying over; all nine points are filled before it is stored.
                    pipral::tLinearity lin{};
                    pipral::tLinearityPoint* points[9] = {&lin.BP, &lin.GP[0], &lin.GP[1], &lin.GP[2], &lin.GP[3],
                                                          &lin.GP[4], &lin.GP[5], &lin.GP[6], &lin.WP};
                    for (int g = 0; g < 9; ++g) {
                        const uint8_t* at = d.data() + 144 * c + 16 * g + 4 * colour;
                        points[g]->In = ReadBe16(at);
                        points[g]->Out = ReadBe16(at + 2);
                    }
                    set.SetLinearity(c, colour, true, &lin);
                }
            return kOk;
        case 33: {
            // The floats are taken in the machine's own byte order, unlike the other numbers of
            // the list. Copying them avoids reading floats from an address that may not be aligned
            // for them. Bytes that do not make up a whole float are dropped, so 10 bytes give 2
            // values.
            std::vector<float> values(d.size() / sizeof(float));
            if (!values.empty())
                std::memcpy(values.data(), d.data(), values.size() * sizeof(float));
            return m_t.pipe->SetFixedBlackValues(values.data(), static_cast<int>(values.size()));
        }
        case 34: {
            const int value = static_cast<int>(ReadBe32(d.data()));
            m_t.Log(false, "centerOffset: ", value);
            // Tested before anything is stored, so a refused offset leaves the previous one in
            // use.
            if (!pipral::CenterOffsetFitsLine(set, value)) {
                m_t.Log(true, "Error: centerOffset beyond the cameras' line: ", value);
                return kInvalidParmError;
            }
            m_t.col->SetCenterOffsetCalibration(value);
            return kOk;
        }
        case 37: {
            bool add[kNrCalcs] = {};
            if (mgr)
                mgr->GetApplicableCalculations(add);
            // Takes the values that entry 36 reports: 1 chooses the first version, 2 or 3 the
            // second, so a model with both ends up with the second. A version the model does not
            // have, or another value, changes nothing and still succeeds.
            if (d[0] == 1 && add[::eLA_v1])
                return m_t.pipe->SetUseLiveAlignmentV2(false);
            if ((d[0] == 2 || d[0] == 3) && add[::eLA_v2])
                return m_t.pipe->SetUseLiveAlignmentV2(true);
            return kOk;
        }
        case 19:
            return WriteCfcMode(d[0]);
        case 32:
            // Every data set first, then the named one, as the calibration
            // tools expect after they changed areas or factors.
            m_t.Log(false, "resetEHA: ");
            // No value from the list is used here; the entry itself is the command.
            for (int i = 0; i < m_t.Instances(); ++i)
                m_t.col->GetScannerData(i)->RecalculateMissingAndAbundantPixels();
            set.RecalculateMissingAndAbundantPixels();
            return kOk;
        default:
            m_t.Log(true, "Error: ERROR_INVALID_PARM", id);
            return kNotReadable;
        }
    }

    // Entry 18 is the one text that can be read. The path buffer starts zeroed, so a failed call
    // that wrote nothing gives an empty text, and the text is handed over whatever the return
    // code.
    int ReadText(int id, std::string& text) override {
        if (id != 18) {
            m_t.Log(true, "Error: Not yet implemented");
            return kNotReadable;
        }
        char path[kPathRoom] = {};
        const int rc = m_t.pipe->GetFilePath48BitTiff(path, kPathRoom);
        text = path;
        return rc;
    }

    int WriteText(int id, const std::string& text) override {
        switch (id) {
        case 18:
            return m_t.pipe->SetFilePath48BitTiff(text.c_str());
        case 25:
            return m_t.pipe->SetFilePath48BitTiff_ICC(text.c_str());
        case 35:
            // The field log is written inside WithSpecialFlash, which supplies the area tools the
            // serializer comes from; the tools are used only within this call.
            return WithSpecialFlash(m_t.n, [&](SpecialFlashTools& sf) {
                return sf::WriteSpecialFlashFieldLog(sf.areas.Serializer(), text);
            });
        default:
            return kNotReadable;
        }
    }

private:
    // Dereferences without a test. This holds because both entry functions refuse a cycle instance
    // that has no data set before a handler is used.
    pipral::IScannerData& Set() const { return *m_t.Set(m_cycle); }

    // The colour fringe correction mode (its depth in lines) in the filter
    // parameters of every data set; 0 goes back to the model's own choice.
    // The stages take the new depth at their next set-up for a scan.
    int WriteCfcMode(uint8_t mode) {
        pipral::tFilterPars pars{};
        // The parameters of the addressed data set are the starting point and only the depth is
        // replaced. Its other filter parameters therefore go to the collection along with the new
        // depth.
        Set().GetFilterPars(&pars);
        if (mode == 0) {
            pipral::CConfMgr* mgr = m_t.rec->pConfMgr.get();
            if (!mgr) {
                m_t.Log(true, "Error: no configuration manager for the default CFC mode");
                return kInternalError;
            }
            pipral::tFilterPars design{};
            mgr->GetFilterPars(&design);
            pars.iCFCCorrectionDepth = design.iCFCCorrectionDepth;
        } else if (mode == 1 || mode == 2) {
            // Modes 1 and 2 are used directly as the depth. Any mode above 2 is refused before
            // something is stored.
            pars.iCFCCorrectionDepth = mode;
        } else {
            m_t.Log(true, "Error: ERROR_INVALID_PARM value CFC");
            return kNotReadable;
        }
        m_t.col->SetFilterPars(&pars);
        // Comes after the new parameters are in the collection, so that a reaction to the
        // notification reads the new depth.
        m_t.pipe->Notify(pipral::eMode);
        return kOk;
    }

    // The manager's design area of a camera: start and length (0xFFFF, 0
    // when it has none). With `required` a missing area is a failure.
    int DesignArea(uint8_t* d, pipral::eAreaType area, int camera, bool required) const {
        pipral::CConfMgr* mgr = m_t.rec->pConfMgr.get();
        int first = 0, last = 0, count = 0;
        // A missing manager and a negative camera count as an area not found, without asking for a
        // layout. The bytes are filled in either way, so the client never gets leftovers from its
        // own buffer, and only then does `required` decide the return code.
        const bool found = mgr && camera >= 0 &&
                           mgr->GetAreaLayout(Set().GetOpticalResolution(), camera, area, &first, &last, &count);
        WriteBe16(d, found ? first : 0xFFFF);
        WriteBe16(d + 2, found ? count : 0);
        return found || !required ? kOk : kInternalError;
    }

    const Target& m_t;
    int m_cycle;
};

// The log rule keeps a reference to the target, so the rules are valid only as long as the target
// is. The path rule reads the library flag at each call, not when the rules are made. Without a
// data set the camera count is 0.
ListRules RulesOf(const Target& t, int cycleInst) {
    ListRules rules;
    pipral::IScannerData* set = t.Set(cycleInst);
    rules.cameras = set ? set->GetNrCam() : 0;
    rules.pathAllowed = [](const std::string& path) {
        return sf::IsClientPathAllowed(path, ::g_bScanOpenLib2.load(), GetProductDataFolder().string());
    };
    rules.log = [&t](const std::string& text) { t.Log(true, text); };
    return rules;
}

// The pipeline library's heap check around a parameter-list walk.
void CheckHeap(const char* when, const char* walker) {
    const std::string where = std::string(when) + " " + walker;
    TraceLine(1, "before CheckHeap in ", where);
    if (IPipralLibrary* lib = PipralLibrary())
        lib->CheckHeap();
    TraceLine(1, "after CheckHeap in ", where);
}

}  // namespace

// A missing data set is an error even for an empty list, because it is tested first. A null buffer
// or one shorter than 2 bytes is accepted with nothing filled in.
int ReadParameterList(const Target& t, uint8_t id, uint8_t* data, int length, int cycleInst) {
    if (!t.Set(cycleInst))
        return kInternalError;
    if (!data || length < 2)
        return kOk;
    CPipelineListHandler handler(t, cycleInst);
    const ListRules rules = RulesOf(t, cycleInst);
    const std::span<uint8_t> list(data, static_cast<size_t>(length));
    if (id == kBitModeListBuffer) {
        // The bit modes in use of colour (id 0) and gray (id 1).
        struct BitModes final : IListHandler {
            CPipral* pipe;
            int Read(int entry, std::span<uint8_t> d) override {
                // Zero is the answer when the pipeline fails without giving a mode; the byte is
                // filled in and the error code goes back with it.
                int bits = 0;
                const int rc = pipe->ReadBitModeToUse(entry == 0 ? kColourBitModeType : kGrayBitModeType, bits);
                d[0] = static_cast<uint8_t>(bits);
                return rc;
            }
            int Write(int, std::span<const uint8_t>) override { return kInvalidParmError; }
            int ReadText(int, std::string&) override { return kInvalidParmError; }
            int WriteText(int, const std::string&) override { return kInvalidParmError; }
        } bitModes;
        // A local class cannot use the variables of the function around it, so the pipeline is
        // handed over here, before the walker makes its first call.
        bitModes.pipe = t.pipe;
        return FillInBitModeList(list, bitModes, rules);
    }
    // The heap is checked before and after the walk, so damage found only by the second check
    // arose during the walk. The bit-mode list returns earlier and goes without these checks.
    CheckHeap("start", "FillInSecretList");
    const int rc = FillInSecretList(list, handler, rules);
    CheckHeap("end", "FillInSecretList");
    return rc;
}

// Follows the same order of checks as the read, so a null or too short list counts as success and
// changes nothing. Entries are applied one after another by the handler, with no step here that
// takes earlier entries back when a later one fails.
int WriteParameterList(const Target& t, uint8_t id, const uint8_t* data, int length, int cycleInst) {
    if (!t.Set(cycleInst))
        return kInternalError;
    if (!data || length < 2)
        return kOk;
    const ListRules rules = RulesOf(t, cycleInst);
    const std::span<const uint8_t> list(data, static_cast<size_t>(length));
    if (id == kBitModeListBuffer) {
        struct BitModes final : IListHandler {
            CPipral* pipe;
            // This handler serves a write walk only, so the calls for reading and for text answer
            // with the invalid-parameter code.
            int Read(int, std::span<uint8_t>) override { return kInvalidParmError; }
            int Write(int entry, std::span<const uint8_t> d) override {
                pipe->WriteBitModeToUse(entry == 0 ? kColourBitModeType : kGrayBitModeType, d[0]);
                return kOk;
            }
            int ReadText(int, std::string&) override { return kInvalidParmError; }
            int WriteText(int, const std::string&) override { return kInvalidParmError; }
        } bitModes;
        bitModes.pipe = t.pipe;
        return ApplyBitModeList(list, bitModes, rules);
    }
    CPipelineListHandler handler(t, cycleInst);
    CheckHeap("start", "ApplySecretList");
    const int rc = ApplySecretList(list, handler, rules);
    CheckHeap("end", "ApplySecretList");
    return rc;
}

}  // namespace qln::lowlevel::pipedriver::io
