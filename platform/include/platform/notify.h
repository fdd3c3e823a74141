// The place where the system tells a user something (a message box on the
// original platform).
//
// Libraries never block on a user: without a handler, a notification is one
// line on stderr and returns at once. Programs with windows install a handler
// that shows it. The handler is called on the notifying thread and must not block.
#pragma once
#include <string>

namespace plat {

enum class NotifyKind { Information, Warning, Error };

using NotifyHandler = void (*)(NotifyKind kind, const std::string& caption, const std::string& text);

void Notify(NotifyKind kind, const std::string& caption, const std::string& text);
// Installs a handler (null restores the stderr default); returns the previous one.
NotifyHandler SetNotifyHandler(NotifyHandler handler);

}  // namespace plat
