// The serial ports present on this computer, in place of the devices of the
// Ports setup class with their friendly names.
//
// Every present serial device gets a friendly name, its udev model text (else
// its driver's name) followed by " (COMn)", and a port number n that maps
// back to its device file:
//   ttyS<k>   -> COM k+1     (the on-board ports, COM1 being the first)
//   ttyUSB<k> -> COM 100+k   (USB serial converters)
//   ttyACM<k> -> COM 200+k   (USB modems and boards of the CDC class)
// so a number found once names the same device file while the device stays
// plugged in. Legacy ports without hardware behind them (type 0) are not
// listed.
//
// The real source reads <sysfs root>/class/tty and the udev database beside
// the device root (<dev root>/../run/udev/data) of the device catalogue's
// sources (device_list.h). Tests install a source of their own with
// ScopedSerialPortSource, as ScopedDeviceSources replaces the catalogue's.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plat::serial {

struct SerialPortInfo {
    std::string friendlyName;            // "USB-Serial Controller (COM100)"
    int number = 0;                      // n of "COMn"
    std::filesystem::path devicePath;    // the file to open
};

// Contract: List returns the ports present at the moment of the call, in
// enumeration order (ascending port number for the real source). May be
// called from any thread.
class ISerialPortSource {
public:
    virtual ~ISerialPortSource() = default;
    virtual std::vector<SerialPortInfo> List() = 0;
};

// A fixed list, for tests.
class CFixedSerialPortSource final : public ISerialPortSource {
public:
    explicit CFixedSerialPortSource(std::vector<SerialPortInfo> ports) : m_ports(std::move(ports)) {}
    std::vector<SerialPortInfo> List() override { return m_ports; }

private:
    std::vector<SerialPortInfo> m_ports;
};

// The ports of the current source.
std::vector<SerialPortInfo> ListSerialPorts();
// The device file of port n; false when no present port has that number.
bool FindSerialPortDevice(int number, std::filesystem::path& devicePath);

// Installs a source for the process while it lives (nested scopes restore in
// reverse order).
class ScopedSerialPortSource {
public:
    explicit ScopedSerialPortSource(std::shared_ptr<ISerialPortSource> source);
    ~ScopedSerialPortSource();
    ScopedSerialPortSource(const ScopedSerialPortSource&) = delete;
    ScopedSerialPortSource& operator=(const ScopedSerialPortSource&) = delete;

private:
    std::shared_ptr<ISerialPortSource> m_previous;
};

}  // namespace plat::serial
