/*
 * Fills client buffers from the scanner data model and starts flash rewrites, keeping no state of
 * its own. The two read functions compare the buffer length with the camera count first, then
 * encode values straight from the model. The live-value functions work on data set 0, while the
 * patch information and the Y scaling block take the data set the caller names. Both rewrites
 * leave the storing to CSpecialFlashAreas and report failure through its result.
 */
#include "lowlevel/pipedriver/calibration_buffers.h"
#include "lowlevel/pipedriver/big_endian.h"

#include <cmath>

#include "data/scanner_data.h"

namespace qln::lowlevel::pipedriver {

namespace {
constexpr int kError = -115;
constexpr int kRecord = 12;

void Note(const sf::LogFn& log, const char* text) {
    if (log)
        log(text, true);
}
}  // namespace

int ReadWhiteAndBlackPatchInfo(pipral::IScannerDataCol& col, int cameras, uint8_t* buffer, int length, int dataSet,
                               const sf::LogFn& log) {
    if (cameras < 0 || !buffer || length < 24 * cameras || dataSet < 0 || dataSet >= col.GetNrScannerData())
        return kError;
    pipral::IScannerData& d = *col.GetScannerData(dataSet);
    int result = 0;
    // Start and stop go into the record before the test, so a record without data still shows its
    // positions; its four reference fields then keep what the buffer held.
    auto fill = [&](uint8_t* record, int cam, pipral::eAreaType area, bool needStart) {
        int start = 0, stop = 0;
        d.GetOrgPhysicalArea(cam, area, &start, &stop);
        WriteBe16(record, start);
        WriteBe16(record + 2, stop);
        if ((needStart && start == 0) || stop == 0)
            return false;
        for (int c = 0; c < 4; ++c)
            WriteBe16(record + 4 + 2 * c, d.GetDummyPatchRef(cam, area, c));
        return true;
    };
    // Records are grouped by area, then by camera. With 4 cameras, 96 bytes hold the right white
    // and the black patch, and 144 bytes the left white patch too; the black record of camera 1
    // starts at 12 * (4 + 1) = 60.
    const bool withLeft = length >= 36 * cameras;
    for (int cam = 0; cam < cameras; ++cam) {
        if (!fill(buffer + kRecord * cam, cam, pipral::eDW_R, true)) {
            Note(log, "No white patch right data");
            result = kError;
        }
        if (!fill(buffer + kRecord * (cameras + cam), cam, pipral::eDB_R, false)) {
            Note(log, "No black patch left/right data");
            result = kError;
        }
        if (withLeft && !fill(buffer + kRecord * (2 * cameras + cam), cam, pipral::eDW_L, false)) {
            Note(log, "No white patch left data");
            result = kError;
        }
    }
    return result;
}

int ReadLiveValues(pipral::IScannerDataCol& col, uint8_t* buffer, int length) {
    if (col.GetNrScannerData() <= 0)
        return kError;
    pipral::IScannerData& d = *col.GetScannerData(0);
    // A single camera has no boundary: the call then succeeds with nothing written, even with a
    // null buffer.
    const int boundaries = std::max(d.GetNrCam() - 1, 0);
    if (length < 2 * boundaries || (boundaries > 0 && !buffer))
        return kError;
    for (int i = 0; i < boundaries; ++i) {
        // An alignment of -2.5 rounds to -3 and is sent as 0xFD; a stitch of -1 is sent as 0xFF.
        buffer[2 * i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(d.GetBoundaryLiveAlignment(i))));
        buffer[2 * i + 1] = static_cast<uint8_t>(d.GetCameraLiveStitch(i) & 0xFF);
    }
    return 0;
}

int ResetLiveValues(pipral::IScannerDataCol& col) {
    if (col.GetNrScannerData() > 0) {
        col.GetScannerData(0)->ResetLiveAlignment();
        col.GetScannerData(0)->ResetLiveStitch();
    }
    return 0;
}

int RewriteScaling(sf::CSpecialFlashAreas& areas, pipral::IScannerDataCol& col, int cycle) {
    areas.Transfer().Log("Start RewriteScaling: XScalingFactor, save");
    int rc = areas.WriteSpecialFlashLocked(sf::eSF, nullptr, 0);
    areas.Transfer().Log("Finished RewriteScaling: XScalingFactor");
    // The scanner gets the Y block only after the flash write succeeded. A cycle without a data
    // set skips the block and leaves the result at 0.
    if (rc == 0 && cycle >= 0 && cycle < col.GetNrScannerData()) {
        areas.Transfer().Log("Start RewriteScaling: YScalingFactor");
        pipral::IScannerData& d = *col.GetScannerData(cycle);
        uint8_t block[16] = {};
        sf::PutBe32(block, static_cast<uint32_t>(d.GetGlobalYScalCalibFactor()));
        int length = 4;
        if (d.GetDpiModeDependentYScalingSupport()) {
            for (int i = 0; i < 3; ++i)
                sf::PutBe32(block + 4 + 4 * i, static_cast<uint32_t>(d.GetDpiModeYScalCalib(i)));
            length = 16;
            areas.Transfer().Log("Added RewriteScaling: DpiModeYScalingFactors");
        }
        rc = areas.Transfer().Scanner().WriteBuffer(sf::kYScalingBuffer, 0, block, length);
        areas.Transfer().Log("Finished RewriteScaling: YScalingFactor");
    }
    if (rc != 0)
        areas.Transfer().Log(" Error in RewriteScaling", true);
    return rc;
}

int RewriteCCDAndKPLateStopStartAndLinearity(sf::CSpecialFlashAreas& areas, int cycle) {
    areas.Transfer().Log("Start RewriteCCDAndKPLateStopStartAndLinearity, save");
    const int rc = areas.WriteSpecialFlashLocked(sf::eRest, nullptr, cycle);
    areas.Transfer().Log("Finished RewriteCCDAndKPLateStopStartAndLinearity");
    if (rc != 0)
        areas.Transfer().Log(" Error in RewriteCCDAndKPLateStopStartAndLinearity", true);
    return rc;
}

}  // namespace qln::lowlevel::pipedriver
