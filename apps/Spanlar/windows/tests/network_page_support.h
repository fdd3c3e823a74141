// For the Network page's tests: a key of [SharedScanner] as Settings.ini
// holds it, and the page shown for one scanner with ports that do nothing.
#pragma once
#include <QCoreApplication>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lowlevel/settings/data_folders.h"
#include "spanlar/windows/NetworkPage.h"

namespace qln::spanlar::networktest {

// "<missing>" where the file or the key is not there.
inline std::string SharingKey(const std::string& key) {
    std::ifstream file(lowlevel::GetSettingsIniPath());
    bool inSection = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[SharedScanner]";
            continue;
        }
        if (inSection && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "<missing>";
}

// The page as the tray window shows it: created, given the scanner, active.
inline std::unique_ptr<CTrayPage5> ShownPage(CScannerDevice* device) {
    auto page = std::make_unique<CTrayPage5>();
    NetworkPagePorts ports;
    ports.post = [](const char*) {};
    ports.command = [](int) {};
    page->SetPorts(ports);
    page->SetScanner(device);
    page->resize(420, 380);
    page->show();
    page->EnsureCreated();
    page->OnSetActive();
    QCoreApplication::processEvents();
    return page;
}

}  // namespace qln::spanlar::networktest
