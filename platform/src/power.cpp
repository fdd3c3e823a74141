#include "platform/power.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace plat::power {
namespace {

constexpr uint64_t kCallTimeoutUs = 2000000;

class SystemBus final : public ISleepInhibitorBus {
public:
    int Inhibit(const std::string& what, const std::string& who, const std::string& why, const std::string& mode,
                std::string& error) override {
        sd_bus* bus = nullptr;
        int r = sd_bus_open_system(&bus);
        if (r < 0) {
            error = std::string("no system bus: ") + std::strerror(-r);
            return -1;
        }
        sd_bus_error busError{};  // SD_BUS_ERROR_NULL, without its C compound literal
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
        if (r >= 0)
            r = sd_bus_message_append(call, "ssss", what.c_str(), who.c_str(), why.c_str(), mode.c_str());
        // A bus without a login manager must not hold a reservation up.
        if (r >= 0)
            r = sd_bus_call(bus, call, kCallTimeoutUs, &busError, &reply);
        sd_bus_message_unref(call);
        int fd = -1;
        if (r < 0) {
            error = std::string("no login manager: ") +
                    (busError.message ? busError.message : std::strerror(-r));
        } else {
            int borrowed = -1;
            r = sd_bus_message_read(reply, "h", &borrowed);
            // The descriptor belongs to the message: keep a copy of our own.
            if (r < 0 || (fd = ::fcntl(borrowed, F_DUPFD_CLOEXEC, 3)) < 0)
                error = "login manager reply without a descriptor";
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&busError);
        sd_bus_flush_close_unref(bus);
        return fd;
    }
};

}  // namespace

ISleepInhibitorBus& SystemSleepInhibitorBus() {
    static SystemBus bus;
    return bus;
}

struct CSleepInhibitor::Impl {
    mutable std::mutex lock;
    ISleepInhibitorBus* bus = nullptr;
    std::string who;
    std::string why;
    int fd = -1;
};

CSleepInhibitor::CSleepInhibitor(ISleepInhibitorBus* bus, std::string who, std::string why)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->bus = bus;
    m_impl->who = std::move(who);
    m_impl->why = std::move(why);
}

CSleepInhibitor::~CSleepInhibitor() { Release(); }

bool CSleepInhibitor::Take(std::string& error) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (m_impl->fd >= 0)
        return true;
    ISleepInhibitorBus& bus = m_impl->bus ? *m_impl->bus : SystemSleepInhibitorBus();
    m_impl->fd = bus.Inhibit("sleep", m_impl->who, m_impl->why, "block", error);
    return m_impl->fd >= 0;
}

void CSleepInhibitor::Release() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (m_impl->fd >= 0)
        ::close(m_impl->fd);
    m_impl->fd = -1;
}

bool CSleepInhibitor::Held() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->fd >= 0;
}

void CSleepInhibitor::SetBus(ISleepInhibitorBus* bus) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->bus = bus;
}

}  // namespace plat::power
