// Camproof: the camera adjustment item of the camera adjustment plug-in run
// as a program of its own. The application object loads the plug-in, keeps
// its item "9. Camera Adjustment", runs it without a scanner (the item finds
// one itself and shows its own dialogs and boxes), and frees everything.
#pragma once

#include <string>
#include <vector>

#include "operator/OperatorPrompt.h"

namespace qln::camproof {

inline constexpr char kCameraAdjustmentItem[] = "9. Camera Adjustment";

class CCamproofApp {
public:
    // `pluginPath`: the plug-in file by its absolute path (CamproofPluginPath).
    explicit CCamproofApp(std::string pluginPath) : m_pluginPath(std::move(pluginPath)) {}

    // The whole program: a plug-in that cannot be loaded, that offers no list
    // or no item of that name, runs nothing and says nothing (the reason is
    // only logged); an item that throws is freed as one that returned. The
    // item's result is not used. False, always: the program then ends.
    bool InitInstance();

private:
    std::string m_pluginPath;
};

// Where the plug-in is looked for, in order: libOptotune.so in the program's
// folder (a build, a suite folder), then in the package's private library
// folder (`installedFolder`, /usr/lib/<multiarch>/qln). The first that
// exists; the first of them when none does (its load then fails quietly).
std::vector<std::string> CamproofPluginCandidates(const std::string& installedFolder);
std::string CamproofPluginPath(const std::string& installedFolder);

// The prompt of a start nobody watches (the offscreen platform): every box's
// caption and text go to standard error as "Camproof: <caption>: <text>" and
// its default answer is taken at once, so nothing waits for an answer nobody
// can give.
class CStandardErrorPrompt : public qln::op::OperatorPrompt {
public:
    qln::op::Answer Ask(const qln::op::Prompt& prompt) override;
    std::optional<qln::op::Answer> AskForAnswer(const qln::op::Prompt& prompt) override;
};

}  // namespace qln::camproof
