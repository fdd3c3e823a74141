/*
 * Loads the camera adjustment plug-in, runs its one wanted item, unloads it, and works out which
 * file to load. The path functions choose the file first; the caller hands that path to the
 * application object, which loads, picks, runs and unloads in that order. The prompt is separate:
 * it only receives the item's boxes when it is set as the operator prompt before the run.
 */
#include "camproof/CamproofApp.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"

namespace qln::camproof {

bool CCamproofApp::InitInstance()
{
    CTestItemPlugin plugin;
    std::string why;
    if (plugin.Load(m_pluginPath, &why) != 0) {
        Log_Msg("Camproof: no camera adjustment (" + why + ")");
        return false;
    }
    BaseTestItem* item = plugin.KeepOnly(kCameraAdjustmentItem);
    // No Unload call on this way out: the local plugin is destroyed on return, and the tests
    // expect the library to be gone by then.
    if (item == nullptr) {
        Log_Msg(std::string("Camproof: the plug-in has no item \"") + kCameraAdjustmentItem + "\"");
        return false;
    }
    try {
        // The item shows its own messages; its result tells the program nothing.
        (void)CTestItemPlugin::RunItem(*item, kNoScannerHandle, 0);
    } catch (const std::exception& e) {
        Log_Msg(std::string("Camproof: the camera adjustment ended with an exception: ") + e.what());
    } catch (...) {
        Log_Msg("Camproof: the camera adjustment ended with an exception");
    }
    // Reached after a normal return and after either handler. The exception is finished with by
    // now, which matters because its type may have its code in the library.
    plugin.Unload();
    return false;
}

std::vector<std::string> CamproofPluginCandidates(const std::string& installedFolder)
{
    std::vector<std::string> candidates;
    if (std::string beside = PluginFilePath("Optotune.dll"); !beside.empty())
        candidates.push_back(std::move(beside));
    // A relative folder would be resolved against the working directory, so "lib/qln" adds no
    // candidate.
    if (!installedFolder.empty() && installedFolder.front() == '/')
        candidates.push_back((std::filesystem::path(installedFolder) / "libOptotune.so").string());
    return candidates;
}

std::string CamproofPluginPath(const std::string& installedFolder)
{
    const std::vector<std::string> candidates = CamproofPluginCandidates(installedFolder);
    for (const std::string& path : candidates) {
        // With the error code, a path that cannot be examined counts as absent instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return candidates.empty() ? std::string() : candidates.front();
}

qln::op::Answer CStandardErrorPrompt::Ask(const qln::op::Prompt& prompt)
{
    std::fprintf(stderr, "Camproof: %s: %s\n", prompt.caption.c_str(), prompt.text.c_str());
    std::fflush(stderr);
    Log_Msg("Operator prompt (" + prompt.caption + "): " + prompt.text + " -> " +
            qln::op::AnswerText(prompt.defaultAnswer));
    return prompt.defaultAnswer;
}

std::optional<qln::op::Answer> CStandardErrorPrompt::AskForAnswer(const qln::op::Prompt& prompt)
{
    std::fprintf(stderr, "Camproof: %s: %s\n", prompt.caption.c_str(), prompt.text.c_str());
    std::fflush(stderr);
    qln::op::LogNobodyToAsk(prompt);
    // Unlike Ask, this leaves the default untaken, so the caller can tell that nobody answered.
    return std::nullopt;
}

}  // namespace qln::camproof
