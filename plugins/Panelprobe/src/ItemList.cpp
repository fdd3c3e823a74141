/*
 * Supplies the plug-in's texts by id and builds the list of its five test items. The items look up
 * their titles and prompts here, so a wording is changed in one place.
 */
#include "panelprobe/ItemList.h"

#include "panelprobe/CameraStartStop.h"
#include "panelprobe/FanSpeedTest.h"
#include "panelprobe/PanelTests.h"

namespace panelprobe {

// The strings are function statics, so the returned reference stays valid after the call. An
// unknown id gives an empty string and no error, which would show up as a blank title or prompt.
const std::string& PanelprobeString(int id)
{
    static const std::string empty;
    static const std::string key = "45. Interactive Key Test";
    static const std::string sensor = "46. Interactive Sensor Test";
    static const std::string led = "47. Interactive LED Test";
    static const std::string ledInstruction =
        "Check that all LEDs turn ON/OFF.\nAlso press the buttons listed below and check that corresponding LEDs "
        "turn ON/OFF.\nClick 'Pass Test' if the test is passed, otherwise click 'Fail Test'";
    static const std::string failTest = "Fail Test";
    static const std::string pressButtons =
        "This test requires that one or more buttons are pressed. Do you wish to return to the test?";
    static const std::string notAvailable = "    Test not available";
    static const std::string cameraStartStop = "54. Reset Camera Start Stop";
    static const std::string fanSpeed = "55. Fan Speed Test";
    switch (id) {
    case kKeyTitleString: return key;
    case kSensorTitleString: return sensor;
    case kLedTitleString: return led;
    case kLedInstructionString: return ledInstruction;
    case kFailTestString: return failTest;
    case kPressButtonsQuestionString: return pressButtons;
    case kNotAvailableString: return notAvailable;
    case kCameraStartStopTitleString: return cameraStartStop;
    case kFanSpeedTitleString: return fanSpeed;
    default: return empty;
    }
}

// The items are added in the order key, LED, sensor, camera, fan, so the LED item (47) comes
// before the sensor item (46). The list is allocated here and handed to the caller.
CTestItemList* MakePanelprobeItems()
{
    auto* list = new CTestItemList;
    list->AddTail(MakeKeyItem());
    list->AddTail(MakeLedItem());
    list->AddTail(MakeSensorItem());
    list->AddTail(MakeCameraStartStopItem());
    list->AddTail(MakeFanSpeedItem());
    return list;
}

}  // namespace panelprobe
