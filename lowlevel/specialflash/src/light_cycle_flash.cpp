#include "specialflash/light_cycle_flash.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"

namespace qln::lowlevel::sf {
namespace {

constexpr int kCheckCondition = 2;
constexpr int kInvalidField = 9730;  // 0x2602
constexpr int kStatusLengthByte = 28;
constexpr int kLampByte = 97;

}  // namespace

int LoadLightCycleModeFromFlash(CSpecialFlashAreas& areas, LightCycleState& state, const FlashFileSelector& select) {
    if (state.lightCycleMode == state.loadedLightCycleMode && state.lampPosition == state.loadedLampPosition)
        return 0;
    CSpecialFlashTransfer& t = areas.Transfer();
    int rc = 0;
    for (int c = 0; c < state.nrCycles && rc == 0; ++c) {
        bool exists = false;
        const bool selected = select && select(state.lightCycleMode, c, state.lampPosition, exists);
        const bool skipped = c < 32 && ((state.cycleSkipMask >> c) & 1u) != 0;
        if (!selected || !exists || skipped) {
            for (int a = eLPF; a <= eFSLP && rc == 0; ++a)
                rc = areas.Serializer().SetDefaultsOfCycle(c, a);
            continue;
        }
        for (int a = eLPF; a <= eFSLP && rc == 0; ++a) {
            const uint32_t start = plat::TickCount();
            t.Log("LoadFlash start, sf: " + AreaName(a) + ", lightCycleMode: " + std::to_string(state.lightCycleMode) +
                  ", cycleNr: " + std::to_string(c));
            rc = areas.ReadSpecialFlashArea(a, std::string(), c);
            char line[96];
            std::snprintf(line, sizeof line, "LoadFlash done cycle %d flash %d %ums", c, a, plat::TickCount() - start);
            t.Log(line);
            if (rc != 0) {
                std::snprintf(line, sizeof line, "Error in LoadFromFlashFile %d sf %d", c, a);
                t.Log(line, true);
            }
        }
    }
    state.loadedLightCycleMode = state.lightCycleMode;
    state.loadedLampPosition = state.lampPosition;
    return rc;
}

int ReadLampPositions(ISFScanner& scanner, uint8_t& position, const LogFn& log) {
    position = kUnknownLampPosition;
    uint8_t status[kLampStatusLength] = {};
    int received = 0;
    int rc = scanner.Read(0x80, 0, status, kLampStatusLength, &received);
    if (rc == 0) {
        if (received < kLampStatusLength || status[kStatusLengthByte] < kLampStatusLength)
            rc = kInvalidField;
        else
            position = status[kLampByte] & 0x03;
    } else if (rc == kCheckCondition) {
        rc = scanner.GetLastAsc();
    }
    if (log) {
        char line[64];
        std::snprintf(line, sizeof line, "ReadLampPositions: %d, ret: %d", position, rc);
        log(line, false);
    }
    return rc;
}

}  // namespace qln::lowlevel::sf
