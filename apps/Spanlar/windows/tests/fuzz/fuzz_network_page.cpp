// Fuzz target: the Network page's outside input. The first byte picks what
// is fed: [SharedScanner] of Settings.ini with any text (names of any length,
// ports as text) through the page's reading and its write-back of the
// sharing, or a terms file of any bytes through the terms dialog's loading.
// Nothing may crash; a written-back port is always a port; loaded terms are
// never empty, hold no zero byte and stay within the limit.
#include <QApplication>
#include <QRadioButton>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "settings_test_support.h"
#include "spanlar/dialogs/MurrelLicenseDlg.h"
#include "spanlar/windows/TrayPages.h"

namespace {

using namespace qln::spanlar;

QApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_network_page";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

void Sharing(const std::string& text) {
    settings_test::FreshRoot root;
    settings_test::WriteFile(qln::lowlevel::GetSettingsIniPath(), "[SharedScanner]\n" + text);
    const SharingState read = CTrayPage5::ReadSharing();
    if (read.shared && read.name.empty())
        __builtin_trap();
    CTrayPage5 page;
    const bool stored = page.StoreSharing(read.name, !read.shared);
    if (stored != !read.name.empty())
        __builtin_trap();
    if (!stored)
        return;
    const qln::lowlevel::CSettingsIni ini;
    const int port = qln::lowlevel::ParsePortSetting(ini.GetSharedScannerPortText());
    if (port < 1 || port > 65535)
        __builtin_trap();
    if (ini.GetSharedScannerEnabled() == read.shared)
        __builtin_trap();
}

void Terms(const uint8_t* data, size_t size) {
    static settings_test::FreshRoot root;
    const std::string folder = root.path("data").string();
    settings_test::WriteFile(folder + "/tovarine.txt", std::string(reinterpret_cast<const char*>(data), size));
    std::string text;
    if (LoadTermsText(folder + "/tovarine.txt", &text) &&
        (text.empty() || text.find('\0') != std::string::npos || text.size() > kTermsFileMax))
        __builtin_trap();
    CMurrelLicenseDlg dlg(nullptr, folder);
    dlg.show();
    if (dlg.AcceptButton()->isEnabled() != dlg.TermsLoaded() || !dlg.RefuseButton()->isChecked())
        __builtin_trap();
    dlg.hide();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    App();
    if (data[0] % 2 == 0)
        Sharing(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        Terms(data + 1, size - 1);
    return 0;
}
