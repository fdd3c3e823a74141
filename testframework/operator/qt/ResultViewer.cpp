/*
 * Lets the operator pick a file and opens it in the viewer program. The start folder comes from
 * the working folder or, without one, the current directory; the choice is saved as the new
 * working folder before the program path is looked up. A cancelled dialog or an unknown program
 * path ends the call silently, while a failed start is both logged and shown.
 */
#include "operator/ResultViewer.h"

#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/ResultViewer.h"
#include "operator/FileDialogs.h"
#include "platform/notify.h"
#include "platform/run_program.h"

std::string FileDialogStartFolder()
{
    std::string folder;
    (void)ApplyWorkingFolder(&folder);
    if (folder.empty()) {
        std::error_code ec;
        // The error_code overload reports failure without throwing; the folder then stays empty
        // and is returned that way.
        folder = std::filesystem::current_path(ec).string();
        if (ec)
            folder.clear();
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
    }
    return folder;
}

void OpenFileInViewer(QWidget* parent, const std::string& nameFormat, const std::string& defaultExtension,
                      const std::string& filter, const std::string& defaultName)
{
    // The callers' formats are ".con": the name they give has no place for
    // the filter.
    std::string proposed = nameFormat;
    bool use = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(use, fixedPath, chassis) && use)
        proposed = defaultName;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.parent = parent;
    std::string joined;
    for (const std::string& f : QtFiltersOf(filter))
        joined += (joined.empty() ? "" : ";;") + f;
    request.descriptionFilter = joined;
    // Accepts both spellings: "*.con" becomes "con", and "con" is passed on unchanged.
    request.defaultSuffix =
        defaultExtension.rfind("*.", 0) == 0 ? defaultExtension.substr(2) : defaultExtension;
    request.folder = FileDialogStartFolder();
    request.fileName = proposed;
    request.fileMustExist = false;
    request.confirmOverwrite = true;
    std::string chosen;
    if (BrowseForOpenFile(request, chosen) != kDialogOk || chosen.empty())
        return;
    (void)SaveWorkingFolder(chosen);
    std::string program;
    if (!GetProgramPath(program))
        return;
    const plat::RunResult r = plat::StartDetached(ViewerArguments(program, chosen));
    // The viewer runs detached, so only a failed start is noticed here, not how the viewer ends.
    if (!r.started) {
        const std::string text = ViewerFailureText(r.error);
        Log_Msg(text);
        plat::Notify(plat::NotifyKind::Error, kResultViewerProgram, text);
    }
}
