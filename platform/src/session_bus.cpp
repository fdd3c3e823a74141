#include "platform/session_bus.h"

#include <cstdint>
#include <systemd/sd-bus.h>

namespace plat::session {

namespace {

constexpr uint64_t kCallTimeoutUs = 5'000'000;

class SdSessionBus final : public ISessionBus {
public:
    bool ShowItems(const std::vector<std::string>& uris, std::string& error) override {
        sd_bus* bus = nullptr;
        int r = sd_bus_open_user(&bus);
        if (r < 0) {
            error = "no session bus";
            return false;
        }
        std::vector<char*> list;
        for (const auto& u : uris)
            list.push_back(const_cast<char*>(u.c_str()));
        list.push_back(nullptr);
        sd_bus_error busError{};  // SD_BUS_ERROR_NULL, without its C compound literal
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
        if (r >= 0)
            r = sd_bus_message_append_strv(call, list.data());
        if (r >= 0)
            r = sd_bus_message_append(call, "s", "");
        if (r >= 0)
            r = sd_bus_call(bus, call, kCallTimeoutUs, &busError, &reply);
        if (r < 0)
            error = busError.message ? busError.message : "file manager call failed";
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&busError);
        sd_bus_flush_close_unref(bus);
        return r >= 0;
    }
};

class SdSessionSignals final : public ISessionSignals {
public:
    bool Emit(const std::string& path, const std::string& interface, const std::string& member,
              const std::string& text, uint32_t number, std::string& error) override {
        sd_bus* bus = nullptr;
        int r = sd_bus_open_user(&bus);
        if (r < 0) {
            error = "no session bus";
            return false;
        }
        r = sd_bus_emit_signal(bus, path.c_str(), interface.c_str(), member.c_str(), "su", text.c_str(), number);
        if (r < 0)
            error = "the session bus refused the signal";
        sd_bus_flush_close_unref(bus);
        return r >= 0;
    }
};

}  // namespace

ISessionSignals& UserSessionSignals() {
    static SdSessionSignals signals;
    return signals;
}

ISessionBus& UserSessionBus() {
    static SdSessionBus bus;
    return bus;
}

std::string FileUri(const std::string& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char ch : absolutePath) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                          ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
        if (keep) {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 15]);
        }
    }
    return out;
}

}  // namespace plat::session
