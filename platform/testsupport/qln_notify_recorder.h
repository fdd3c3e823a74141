// Test support: notices caught instead of shown.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/notify.h"

namespace plat::testing {

// Collects what the code under test shows the user through plat::Notify,
// for the life of the object (the handler before it is put back at the end).
class NotifyRecorder {
public:
    struct Shown {
        plat::NotifyKind kind;
        std::string caption;
        std::string text;
    };
    NotifyRecorder() {
        std::lock_guard<std::mutex> g(Lock());
        Log().clear();
        m_prev = plat::SetNotifyHandler(&Record);
    }
    ~NotifyRecorder() { plat::SetNotifyHandler(m_prev); }
    NotifyRecorder(const NotifyRecorder&) = delete;
    NotifyRecorder& operator=(const NotifyRecorder&) = delete;

    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> g(Lock());
        return Log();
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<Shown>& Log() {
        static std::vector<Shown> log;
        return log;
    }
    static void Record(plat::NotifyKind kind, const std::string& caption, const std::string& text) {
        std::lock_guard<std::mutex> g(Lock());
        Log().push_back({kind, caption, text});
    }
    plat::NotifyHandler m_prev = nullptr;
};

}  // namespace plat::testing
