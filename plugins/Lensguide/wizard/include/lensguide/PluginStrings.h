// The plug-in's string table: numbered texts compiled into the library, as
// the wizard's pages, menus and boxes show them.
#pragma once
#include <string>

namespace lensguide {

enum : int {
    IDS_TEST_NUMBER = 6200,           // "27."
    IDS_LOAD_ACCELERATOR_FAILED = 6201,
    IDS_WIZARD_TITLE = 6203,          // "Camera Adjustment Wizard"
    IDS_WAIT_TEXT = 6258,
    IDS_NO_SWU = 6259,
    IDS_TURN_CW = 6262,
    IDS_TURN_CCW = 6263,
    IDS_MENU_SETTINGS = 6270,
    IDS_MENU_SHORT_CUT_KEYS = 6271,
    IDS_KEYS_CTRL_L = 6272,
    IDS_KEYS_CTRL_V = 6273,
    IDS_KEYS_CTRL_X = 6274,
    IDS_KEYS_N = 6275,
    IDS_KEYS_CTRL_B = 6276,
    IDS_MENU_DEBUG_SETTINGS = 6278,
    IDS_MENU_TOGGLE_BACKGROUND = 6294,
    IDS_HINT_CENTER_ARM = 6355,
    IDS_HINT_CENTER_SWAS = 6366,
    IDS_HINT_REDO_ROUGH_VERTICAL = 6369,
    IDS_HINT_SCREWS = 6373,
    IDS_HINT_SKIP_INTRODUCTION = 6389,
    IDS_COLOUR_RED = 6401,
    IDS_COLOUR_GREEN = 6402,
    IDS_COLOUR_BLUE = 6403,
    IDS_MENU_QUICK_CAW = 6406,
    IDS_QUICK_CORRECT = 6407,
    IDS_PLEASE_WAIT = 6299,           // "Please wait...."
    IDS_CENTER_CAMERA = 6306,
    IDS_CAMERA_OK = 6310,
    IDS_CAMERA_NEEDS_ADJUSTING = 6311,
    IDS_PREPARING_SCAN = 6408,
    IDS_FOCUS_REDO_SWU = 6411,
    IDS_FOCUS_REDO_VPU = 6412,
    IDS_QUICK_SHEET = 6413,
    IDS_EXPERT_MODE = 6415,
    IDS_SHOW_PATTERN = 6421,
    IDS_MENU_PIXER = 6427,
};

// The text of a string id exactly as stored; empty for an id the table does
// not hold (found, when given, tells which).
std::string LoadPluginString(int id, bool* found = nullptr);

}  // namespace lensguide
