// The run pattern of every Checkbench item's Run: the title to the log with
// a time stamp, a scanner wrapper attached to the host's handle (never
// opened, reserved, released or closed by the item), the item's dialog
// shown modally on the Qt application's thread, the paper transport brought
// back to rest where the item asks for it, and the wrapper destroyed without
// closing the handle. The items differ only in the parameters below.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "errors/QlnResult.h"

class CScanner;

namespace qln::checkbench {

// What a run gives when there is no Qt application to show the dialog in.
inline constexpr int kNoDialogError = 1276;

enum class ItemResult {
    FromDialog,   // the code the dialog body returned
    AlwaysZero,   // the dialog's code is not used (check linearity)
    FromHostCode  // the host record's result code when the host gave one, else 0 (user confirm)
};

struct CheckbenchRun {
    std::string title;
    // CScanner::RefeedPaper(true) on the wrapper after the dialog.
    bool refeedPaper = true;
    // The dialog may replace the wrapper (it reconnects the scanner); the
    // refeed and the deletion then take the one it leaves.
    bool replaceableWrapper = false;
    ItemResult result = ItemResult::FromDialog;
    // For FromHostCode: the result code field of the host's record, or null.
    const int32_t* hostResultCode = nullptr;
};

// Makes the item's dialog over the wrapper, shows it modally and returns the
// result code it left. Runs on the Qt application's thread.
using DialogBody = std::function<QlnResult(std::unique_ptr<CScanner>& scanner)>;

// The one run of every item. Without a Qt application it logs why and
// returns the result code of error 1276, with no dialog shown and no paper
// moved.
QlnResult RunCheckbenchItem(int scannerHandle, const CheckbenchRun& run, const DialogBody& dialog);

}  // namespace qln::checkbench
