// Internal to the Qt side of the operator library: the one way its parts run
// work on the thread of an application they already hold.
#pragma once

#include <functional>

class QCoreApplication;

namespace qln::op {

// Runs `work` on `app`'s thread and returns when it is done: at once when
// called there, otherwise by a blocking queued call. False when the
// application ended before it ran `work`.
bool RunOnThreadOf(QCoreApplication& app, const std::function<void()>& work);

}  // namespace qln::op
