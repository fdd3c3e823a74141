#include "platform/notify.h"

#include <atomic>
#include <string>
#include <unistd.h>

namespace plat {

namespace {

std::atomic<NotifyHandler> g_handler{nullptr};

const char* KindText(NotifyKind kind) {
    switch (kind) {
        case NotifyKind::Information: return "information";
        case NotifyKind::Warning: return "warning";
        case NotifyKind::Error: return "error";
    }
    return "notice";
}

void StderrHandler(NotifyKind kind, const std::string& caption, const std::string& text) {
    std::string line = KindText(kind);
    line += ": ";
    if (!caption.empty()) {
        line += caption;
        line += ": ";
    }
    line += text;
    // One line per notification, whatever the text holds.
    for (char& ch : line)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    line += '\n';
    // A single write keeps lines of concurrent notifiers apart; a failed write is
    // dropped rather than retried, so a notification never blocks the caller.
    ssize_t done = ::write(STDERR_FILENO, line.data(), line.size());
    (void)done;
}

}  // namespace

void Notify(NotifyKind kind, const std::string& caption, const std::string& text) {
    NotifyHandler h = g_handler.load(std::memory_order_acquire);
    (h ? h : StderrHandler)(kind, caption, text);
}

NotifyHandler SetNotifyHandler(NotifyHandler handler) {
    return g_handler.exchange(handler, std::memory_order_acq_rel);
}

}  // namespace plat
