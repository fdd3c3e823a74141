#include "panelprobe/ItemList.h"

#include "panelprobe/CameraStartStop.h"
#include "panelprobe/FanSpeedTest.h"

namespace panelprobe {

const std::string& PanelprobeString(int id)
{
    static const std::string empty;
    static const std::string cameraStartStop = "54. Reset Camera Start Stop";
    static const std::string fanSpeed = "55. Fan Speed Test";
    switch (id) {
    case kCameraStartStopTitleString: return cameraStartStop;
    case kFanSpeedTitleString: return fanSpeed;
    default: return empty;
    }
}

CTestItemList* MakePanelprobeItems()
{
    // The list's places 1-3 are the interactive key, LED and sensor items,
    // added here in front of these two when they are built.
    auto* list = new CTestItemList;
    list->AddTail(MakeCameraStartStopItem());
    list->AddTail(MakeFanSpeedItem());
    return list;
}

}  // namespace panelprobe
