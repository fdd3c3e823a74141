// The sends and buffer writes of a pipeline scanner that change its stored
// calibration: values taken into the pipeline's data model and saved into an
// area of the special flash, the erase of the parameter blocks, and the
// special-flash file a client saves all areas into or restores them from.
#include <algorithm>
#include "lowlevel/pipedriver/big_endian.h"
#include <array>
#include <cstring>
#include <string>

#include "../design_data.h"
#include "api/api_state.h"
#include "api/special_flash.h"
#include "io_common.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr.h"
#include "specialflash/sf_area.h"
#include "specialflash/sf_file.h"
#include "specialflash/sf_open.h"

namespace qln::lowlevel::pipedriver::io {
namespace {

constexpr int kStitchSet1Offset = 15;
constexpr int kInt16StitchOffset = 0x1000000;
constexpr int kLocalXFactors = 16;

// The text of a client's buffer up to its first zero (or its length).
std::string TextOf(const uint8_t* data, int length) {
    const auto* begin = reinterpret_cast<const char*>(data);
    return std::string(begin, std::find(begin, begin + length, '\0'));
}

bool PixelMgtInFW(const Target& t) { return t.rec->pConfMgr && t.rec->pConfMgr->PixelMgtIsDoneInFW(); }

// A path from a client's buffer: only from a caller in test-suite mode and
// only inside the product data folder.
bool ClientPathAllowed(const Target& t, const std::string& path) {
    if (sf::IsClientPathAllowed(path, ::g_bScanOpenLib2.load(), GetProductDataFolder().string()))
        return true;
    TraceLine(1, " Path refused (test-suite mode and the product data folder only): ", path);
    t.Log(true, "Path refused: " + path);
    return false;
}

}  // namespace

int SaveArea(const Target& t, int area, int cycleInst, const char* timeStamp) {
    return WithSpecialFlash(t.n, [&](SpecialFlashTools& sf) {
        return sf.areas.WriteSpecialFlashLocked(area, timeStamp, cycleInst);
    });
}

void SelectFlashFile(const Target& t, int cycleInst) {
    (void)api::SelectFlashFile(t.n, t.rec->iLightCycleMode, cycleInst, t.rec->iLampPosition);
}

// WRITE BUFFER 1/0: the Y scaling. In the test-suite mode the calibration
// factor (and the per-resolution factors that follow it), else the value the
// user sees; a saved change is forwarded with the resulting Y scaling.
int WriteYScaling(const Target& t, uint8_t* data, int length, int& forward, int cycleInst) {
    forward = 0;
    if (length < 4)
        return kOk;
    pipral::IScannerData* set = t.Set(cycleInst);
    const int value = static_cast<int>(ReadBe32(data));
    bool changed = false;
    if (::g_bScanOpenLib2.load()) {
        if (!set->GetDpiModeDependentYScalingSupport()) {
            t.col->SetGlobalYScalCalibFactor(value);
            t.Log(false, "Save Y scaling calib");
            changed = true;
        } else {
            if (value != set->GetGlobalYScalCalibFactor()) {
                t.col->SetGlobalYScalCalibFactor(value);
                t.Log(false, "Save Y scaling calib");
                changed = true;
            }
            for (int mode = 0; mode < 3 && 4 + 4 * (mode + 1) <= length; ++mode) {
                const int perMode = static_cast<int>(ReadBe32(data + 4 + 4 * mode));
                if (perMode == set->GetDpiModeYScalCalib(mode))
                    continue;
                t.col->SetDpiModeYScalCalib(mode, perMode);
                char text[80];
                std::snprintf(text, sizeof text, "Save dpi mode %d Y scaling calib:  %d", mode, perMode);
                t.Log(false, text);
                changed = true;
            }
        }
    } else if (value != set->GetYScalGUI()) {
        t.col->SetYScalGUI(value);
        t.Log(false, "Save Y scaling GUI");
        changed = true;
    }
    if (!changed)
        return kOk;
    const int rc = SaveArea(t, sf::eSF, cycleInst);
    if (rc != kOk)
        return rc;
    WriteBe32(data, static_cast<uint32_t>(set->GetYScal()));
    forward = 1;
    return kOk;
}

// WRITE BUFFER 1/3: the X scaling factor.
int WriteXScaling(const Target& t, const uint8_t* data, int length, int cycleInst) {
    if (length < 4)
        return kOk;
    pipral::IScannerData* set = t.Set(cycleInst);
    const int value = static_cast<int>(ReadBe32(data));
    if (::g_bScanOpenLib2.load()) {
        if (value == set->GetGlobalXScalCalibFactor())
            return kOk;
        t.col->SetGlobalXScalCalibFactor(value);
        t.Log(false, "Save X scaling calib");
    } else {
        if (value == set->GetXScalGUI())
            return kOk;
        t.col->SetXScalGUI(value);
        t.Log(false, "Save X scaling GUI");
    }
    return SaveArea(t, sf::eSF, cycleInst);
}

// WRITE BUFFER 1/1: stitch values, 8-bit (offset 0) or 16-bit (offset
// 0x1000000) per camera boundary; set 1 from byte 15 on scanners with thin
// and thick stitch values.
int WriteStitchValues(const Target& t, const uint8_t* data, int offset, int length, int& forward, int cycleInst) {
    if (PixelMgtInFW(t)) {
        forward = 1;
        return kOk;
    }
    bool wide = false;
    if (offset == kInt16StitchOffset) {
        t.Log(false, "Using int16 stitch values");
        wide = true;
    } else if (offset != 0) {
        t.Log(true, "Offset != 0 used in write stitch values");
        return kInternalError;
    }
    pipral::IScannerData* set = t.Set(cycleInst);
    const int boundaries = std::max(set->GetNrCam() - 1, 0);
    const int width = wide ? 2 : 1;
    if (length < boundaries * width) {
        t.Log(true, "Incorrect buffer length sending stitch values", length);
        return kInternalError;
    }
    const auto valueAt = [&](int at) {
        return wide ? ReadBe16Signed(data + at)
                    : static_cast<int>(static_cast<int8_t>(data[at]));
    };
    for (int b = 0; b < boundaries; ++b)
        t.col->SetCameraBoundaryStitchValue(0, b, valueAt(b * width));
    int rc = kOk;
    if (set->GetExtThicknessSupport() && length >= kStitchSet1Offset + boundaries * width) {
        bool changed = false;
        for (int b = 0; b < boundaries; ++b) {
            const int value = valueAt(kStitchSet1Offset + b * width);
            int current = 0;
            set->GetCameraBoundaryStitchValue(1, b, &current);
            if (value != current) {
                t.col->SetCameraBoundaryStitchValue(1, b, value);
                changed = true;
            }
        }
        if (changed) {
            t.Log(false, "Save thin/thick stitch values");
            rc = SaveArea(t, sf::eRest, cycleInst);
        }
    }
    if (rc == kOk) {
        rc = static_cast<int>(t.col->ActivateCurrentStitchValues());
        t.pipe->Notify(7);
        t.pipe->Notify(2);
    }
    return rc;
}

// WRITE BUFFER 1/0x3F: erasing the parameter blocks. 0: everything (with
// the flash files on disc of a light-cycle scanner), 1: areas 1, 2 and 3,
// 2: area 0; the firmware erases its blocks when the driver's part worked.
int EraseParameterBlocks(const Target& t, int value, int& forward) {
    int rc = kOk;
    switch (value) {
    case 0: case 1: {
        const int layout = design::RereadAreaLayout(t.n);
        rc = WithSpecialFlash(t.n, [&](SpecialFlashTools& sf) {
            std::array<uint8_t, sf::kAreaCount> list{};
            if (value == 0) {
                for (int a : {sf::eLPF, sf::eRest, sf::eSF, sf::eFSLP, sf::eHeaders})
                    list[static_cast<size_t>(a)] = 1;
            } else {
                for (int a : {sf::eRest, sf::eSF, sf::eFSLP})
                    list[static_cast<size_t>(a)] = 1;
            }
            int erased = sf.areas.EraseListOfSpecialFlash(list);
            if (layout != kOk || erased != kOk) {
                if (value == 0) {
                    erased = sf.areas.EraseSpecialFlash(sf::eAll);
                } else {
                    for (int a : {sf::eRest, sf::eSF, sf::eFSLP})
                        if ((erased = sf.areas.EraseSpecialFlash(a)) != kOk)
                            break;
                }
            }
            if (value == 0 && erased == kOk && t.rec->bLightCycleSupport)
                (void)sf.files.RemoveAllFlashOnDiscFiles();
            return erased;
        });
        break;
    }
    case 2:
        rc = WithSpecialFlash(t.n, [&](SpecialFlashTools& sf) {
            std::array<uint8_t, sf::kAreaCount> list{};
            list[sf::eLPF] = 1;
            int erased = sf.areas.EraseListOfSpecialFlash(list);
            if (erased != kOk)
                erased = sf.areas.EraseSpecialFlash(sf::eLPF);
            return erased;
        });
        break;
    case 16:
        t.Log(false, "Backup in FW");
        break;
    case 17:
        t.Log(false, "Restore in FW");
        break;
    case 18:
        t.Log(false, "Erase backup in FW");
        break;
    default:
        TraceLine(1, " Unhandled value in scanWriteBuffer 0x3F: ", value);
        break;
    }
    forward = 1;
    return rc;
}

// WRITE BUFFER 1/0xE5 and 1/0xEC: the rest and the eFSLP calibration saved
// from the data model.
int SaveCalibrationArea(const Target& t, int area, int cycleInst) {
    t.Log(false, area == sf::eRest ? "scanWriteBuffer(0x01, 0xE5), Save Rest calibration values"
                                   : "scanWriteBuffer(0x01, 0xEC), Save eFSLP calibration values");
    if (t.rec->bLightCycleSupport || area == sf::eFSLP)
        SelectFlashFile(t, cycleInst);
    return SaveArea(t, area, cycleInst);
}

// WRITE BUFFER 1/0xE6: all areas saved into the file the buffer names.
int SaveSpecialFlashToFile(const Target& t, const uint8_t* data, int length) {
    if (!data || length <= 0) {
        TraceLine(1, " Save special flash to file: invalid arguments");
        return kInternalError;
    }
    const std::string path = TextOf(data, length);
    t.Log(false, "scanWriteBuffer(0x01, 0xE6), Save special flash to file:" + path);
    if (!ClientPathAllowed(t, path))
        return kInvalidParameter;
    return WithSpecialFlash(t.n, [&](SpecialFlashTools& sf) {
        return sf::WriteSpecialFlashToFile(sf.areas.Transfer(), sf::eAll, path);
    });
}

// READ BUFFER 1/0xE6: all areas restored from the file the buffer names.
int ReadSpecialFlashFromFile(const Target& t, const uint8_t* data, int length) {
    if (!data || length <= 0) {
        TraceLine(1, " Read from file to special flash: invalid arguments");
        return kInternalError;
    }
    const std::string path = TextOf(data, length);
    t.Log(false, "scanReadBuffer(0x01, 0xE6), Read from file to special flash:" + path);
    if (!ClientPathAllowed(t, path))
        return kInvalidParameter;
    return WithSpecialFlash(t.n, [&](SpecialFlashTools& sf) {
        return sf::ReadFromFileToSpecialFlash(sf.areas.Transfer(), sf::eAll, path);
    });
}

// SEND 0x83/2: local X scaling factors, per camera 16 entries of a factor
// x 100000 and a pixel index; saved into the scaling area.
int SendLocalXScaling(const Target& t, const uint8_t* data, int length, int cycleInst) {
    pipral::IScannerData* set = t.Set(cycleInst);
    const int cameras = set->GetNrCam();
    if (length < cameras * kLocalXFactors * 8) {
        TraceLine(1, " Buffer length error, length: ", length);
        return kInternalError;
    }
    t.Log(false, "SM/ST sends local x scaling factors");
    for (int c = 0; c < cameras; ++c) {
        pipral::tLocalFactor factors[kLocalXFactors] = {};
        for (int i = 0; i < kLocalXFactors; ++i) {
            const uint8_t* e = data + (c * kLocalXFactors + i) * 8;
            factors[i].Factor = static_cast<double>(ReadBe32(e)) / 1000.0 / 100.0;
            factors[i].PixelIndex = static_cast<int>(ReadBe32(e + 4));
        }
        t.col->SetLocalXScalingFactors(c, kLocalXFactors, factors);
    }
    t.Log(false, "Save local x scaling factors");
    return SaveArea(t, sf::eSF, cycleInst);
}

// SEND 0xFD/0x22: the light profile values saved with the client's time
// stamp (also the cached one of the area); the scanner gets the send too.
int SendTimedLpfSave(const Target& t, const uint8_t* data, int length, int cycleInst, int& forward) {
    SelectFlashFile(t, cycleInst);
    // The scanner's light-cycle mode data go into the data sets first, so
    // that the saved area carries them.
    ReadLightCycleModeDataFromScanner(t.n);
    const std::string stamp = TextOf(data, std::min(length, 32));
    t.Log(false, "scanSend(0xFD, 0x22), Save LPF calibration values at :" + stamp);
    const int rc = WithSpecialFlash(t.n, [&](SpecialFlashTools& sf) {
        const int saved = sf.areas.WriteSpecialFlashLocked(sf::eLPF, stamp.c_str(), cycleInst);
        sf.areas.SetSpecialFlashTimeStamp(sf::eLPF, stamp.c_str());
        return saved;
    });
    forward = 1;
    return rc;
}

}  // namespace qln::lowlevel::pipedriver::io
