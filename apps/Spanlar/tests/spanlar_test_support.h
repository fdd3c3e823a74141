// Shared by the core's tests: a fresh root per test with the installed
// product of the scanning application.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/product_info.h"
#include "settings_test_support.h"

namespace spanlar_test {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The installed scanning application (brand 0, "Spanlar", version 5.1).
class InstalledRoot : public settings_test::FreshRoot {
public:
    InstalledRoot() {
        qln::frontend::internal::ResetFrontEndFoldersForTesting();
        settings_test::SetProduct(0, "Spanlar");
        plat::registry::SetString(settings_test::kHklm, settings_test::kTestInfoKey, settings_test::kView32,
                                  "Version", "5.1");
    }
    ~InstalledRoot() { qln::frontend::internal::ResetFrontEndFoldersForTesting(); }
    void SetAppPath(const fs::path& exe) {
        plat::registry::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                                  exe.string());
    }
};

}  // namespace spanlar_test
