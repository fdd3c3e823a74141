// The one rule by which a plug-in item shows its window, whatever host loaded
// the plug-in:
// - the process has a Qt application (a Qt host's, or the GUI thread another
//   suite library started): the window lives on its thread;
// - it has none and a display is there: the plug-in starts the GUI thread
//   its prompts use (qln::op::RunOnGuiThread) and shows the window there;
// - no display at all (no DISPLAY/WAYLAND_DISPLAY server, or the platform
//   plug-in cannot start): nothing is shown, the log says "<item>: no display
//   to show the window", and the item ends with its error instead of a pass.
// While the window runs, a cancel of the host (CCancel, set by the host
// service's CancelTest) closes the item's dialog through its own Exit path.
#pragma once
#include <functional>
#include <string>

namespace qln::plugins {

inline constexpr char kNoDisplayText[] = "no display to show the window";
// The error of the suite's table an item ends with when its window could not
// be shown ("Failed to initialize variables").
inline constexpr int kNoWindowError = 1276;

// Runs `window` (it makes the window, runs it to its end and destroys it) on
// the GUI thread and returns when it is done; false, with the log line and
// `window` not run, when there is nowhere to show it. `item` names the item
// in the log.
bool ShowItemWindow(const std::string& item, const std::function<void()>& window);

// While one lives, the plug-in's information boxes (plat::Notify) are boxes
// of the process's operator prompt (an OK question), so they reach the
// person at the station like its questions, instead of the host's standard
// error; a notification handler the plug-in's code already has (a test's
// recorder) is kept. ShowItemWindow holds one while the window runs.
class CItemBoxes {
public:
    CItemBoxes();
    ~CItemBoxes();
    CItemBoxes(const CItemBoxes&) = delete;
    CItemBoxes& operator=(const CItemBoxes&) = delete;

private:
    bool m_installed = false;
};

}  // namespace qln::plugins
