#include "platform/serial_ports.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/device_list.h"

namespace plat::serial {

namespace fs = std::filesystem;

namespace {

std::mutex g_sourceMutex;
std::shared_ptr<ISerialPortSource> g_source;

std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The number after a known device prefix; -1 for other names.
int PortNumber(const std::string& name) {
    static const struct {
        const char* prefix;
        int base;
    } kFamilies[] = {{"ttyS", 1}, {"ttyUSB", 100}, {"ttyACM", 200}};
    for (const auto& family : kFamilies) {
        const std::string prefix = family.prefix;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return family.base + std::stoi(digits);
    }
    return -1;
}

// The model text udev keeps for the character device "major:minor".
std::string UdevModel(const fs::path& udevData, const std::string& majorMinor) {
    if (majorMinor.empty())
        return std::string();
    std::ifstream in(udevData / ("c" + majorMinor));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E:ID_MODEL_FROM_DATABASE=", 0) == 0)
            return line.substr(25);
        if (line.rfind("E:ID_MODEL=", 0) == 0)
            return line.substr(11);
    }
    return std::string();
}

class CSysfsSerialPortSource final : public ISerialPortSource {
public:
    std::vector<SerialPortInfo> List() override {
        const devices::DeviceSources sources = devices::CurrentDeviceSources();
        const fs::path udevData = sources.devRoot.parent_path() / "run" / "udev" / "data";
        std::vector<SerialPortInfo> ports;
        std::error_code ec;
        for (fs::directory_iterator it(sources.sysfsRoot / "class" / "tty", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const int number = PortNumber(name);
            if (number < 0 || !fs::exists(it->path() / "device", ec))
                continue;
            if (name.rfind("ttyS", 0) == 0 && ReadFirstLine(it->path() / "type") == "0")
                continue;
            std::string label = UdevModel(udevData, ReadFirstLine(it->path() / "dev"));
            if (label.empty()) {
                const fs::path driver = fs::read_symlink(it->path() / "device" / "driver", ec);
                label = ec ? std::string("Serial port") : driver.filename().string();
                ec.clear();
            }
            ports.push_back({label + " (COM" + std::to_string(number) + ")", number, sources.devRoot / name});
        }
        std::sort(ports.begin(), ports.end(),
                  [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.number < b.number; });
        return ports;
    }
};

std::shared_ptr<ISerialPortSource> CurrentSource() {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    if (!g_source)
        return std::make_shared<CSysfsSerialPortSource>();
    return g_source;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() { return CurrentSource()->List(); }

bool FindSerialPortDevice(int number, fs::path& devicePath) {
    for (const SerialPortInfo& port : ListSerialPorts()) {
        if (port.number == number) {
            devicePath = port.devicePath;
            return true;
        }
    }
    return false;
}

ScopedSerialPortSource::ScopedSerialPortSource(std::shared_ptr<ISerialPortSource> source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    m_previous = std::move(g_source);
    g_source = std::move(source);
}

ScopedSerialPortSource::~ScopedSerialPortSource() {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_source = std::move(m_previous);
}

}  // namespace plat::serial
