// The wavelength station as an operator meets it, for the runs through the
// hosts' real entries: the fake spectrometer driver in the program's
// spectrometer/ folder showing the emulated CIS module's LEDs, the host
// program's ini beside the test program (station values, TestCode MCSWLT, a
// stub result-database program, the wavelength settings with three bins),
// an operator who measures the given modules in the shown dialog and then
// presses Exit, and the truth the station's records are judged against.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeSwd.h"
#include "checkbench/station/StationBookkeeping.h"
#include "checkbench/wavelength/SSM.h"
#include "emulator/cis_module_leds.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "platform/folders.h"
#include "platform/module.h"

namespace wavelengthrun {

namespace fs = std::filesystem;
namespace spectral = qlnemu::optics::spectral;

// Spectrometer pixels one nanometre apart from 300 nm, as the driver's
// memory below gives them.
constexpr double kStepNm = 1.0;
inline const char* const kMemory[4] = {"2", "0", "300", "0"};
constexpr std::array<int, 3> kDrives{90, 80, 70};  // red, green, blue
// Blue, green and red range of each bin, as the station's settings write them.
struct BinText {
    double blue[2], green[2], red[2];
};
constexpr BinText kBins[] = {{{445, 465}, {515, 535}, {620, 640}},
                             {{450, 460}, {520, 530}, {625, 635}},
                             {{420, 470}, {500, 540}, {600, 629}}};

inline std::vector<float> Wavelengths()
{
    std::vector<float> nm(qln::checkbench::kSpectrumPixels);
    for (int p = 0; p < qln::checkbench::kSpectrumPixels; ++p) nm[static_cast<size_t>(p)] = static_cast<float>(300 + p);
    return nm;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    if (!text.empty() && text.back() == by) parts.emplace_back();
    return parts;
}

// The station of one run below `root`: the driver configured over the
// emulator's module, the host ini written (and removed at the end).
class Station {
public:
    Station(const std::string& root, qlnemu::CScannerEmulator*& emulator) : m_root(root), m_emulator(emulator)
    {
        m_driverPath = plat::ProgramFolder() + "/" + qln::checkbench::kDriverSubPath;
        m_hostIni = qln::checkbench::HostProgramIniPath(qln::checkbench::RunningProgramPath());
        fs::create_directories(root + "/db");
    }
    ~Station()
    {
        std::error_code ignored;
        fs::remove(m_hostIni, ignored);
    }

    // The driver the program loads; false with `why` when it cannot be opened.
    bool ConfigureSpectrometer(std::string& why)
    {
        m_driver = plat::Module::Load(m_driverPath, &why);
        if (!m_driver) return false;
        const auto configure = m_driver->Function<decltype(&FakeSwd_Configure)>("FakeSwd_Configure");
        m_countOf = m_driver->Function<decltype(&FakeSwd_CountOf)>("FakeSwd_CountOf");
        if (configure == nullptr || m_countOf == nullptr) return false;
        FakeSwdConfig c{};
        c.deviceCount = 1;
        for (int i = 0; i < 4; ++i) {
            c.memoryText[i] = kMemory[i];
            c.memoryLength[i] = std::strlen(kMemory[i]);
        }
        c.spectrumFn = &Station::Light;
        c.spectrumContext = this;
        configure(&c);
        return true;
    }
    int CountOf(const char* entry) const { return m_countOf != nullptr ? m_countOf(entry) : -1; }

    // The wavelength section's keys (also the calibration program's task section).
    static std::string WavelengthKeys()
    {
        std::ostringstream keys;
        keys << "CameraLightLevels_RGB = " << kDrives[0] << "," << kDrives[1] << "," << kDrives[2] << "\r\n"
             << "Save_SSM_Files = 1\r\nWriteDBReccord = 1\r\nSubSerialMask = ??XXX??\r\n";
        for (size_t i = 0; i < std::size(kBins); ++i) {
            const BinText& b = kBins[i];
            keys << "Bin_0" << i + 1 << " = " << b.blue[0] << "," << b.blue[1] << " , " << b.green[0] << ","
                 << b.green[1] << " , " << b.red[0] << "," << b.red[1] << "\r\n";
        }
        return keys.str();
    }

    void WriteHostIni(const std::string& stubDbProgram)
    {
        std::ofstream(m_hostIni, std::ios::binary)
            << "[Setup]\r\nLogPath = " << LogRoot() << "\r\nResultDbFilePath = " << DbFile()
            << "\r\nResultDbProgram = " << stubDbProgram << "\r\nResultDbParameters = \"" << ProgramArguments()
            << "\" \"" << DbFile() << "\"\r\nTestCode = MCSWLT\r\nSerialNumberMask_Oem0 = WL?????\r\n"
            << "PartNumber = 4711-CIS\r\nProductionLineNo = L3\r\nStation = Wavelength\r\n"
            << "[MeasureWavelength]\r\n" << WavelengthKeys();
    }

    std::string LogRoot() const { return m_root + "/logs"; }
    std::string DbFile() const { return m_root + "/db/results.csv"; }
    // Where the stub database program writes the arguments it was started with.
    std::string ProgramArguments() const { return m_root + "/db/program-arguments.txt"; }
    // The module's log folder: the sub-serial mask's "XXX" picks its
    // grouping folder.
    std::string ModuleFolder(const std::string& serial) const
    {
        return LogRoot() + "/" + serial.substr(2, 3) + "/" + serial + "/";
    }

    spectral::ModuleTruth Truth() const { return spectral::TruthOf(m_leds, kDrives, Wavelengths()); }
    // The bin the truth falls into, counted from 1 as the bins' keys.
    int TruthBinNumber() const
    {
        std::vector<std::array<double, 6>> bins;
        for (const BinText& b : kBins)
            bins.push_back({b.red[0], b.green[0], b.blue[0], b.red[1], b.green[1], b.blue[1]});
        const int index = spectral::TruthBin(Truth(), bins);
        return index < 0 ? index : index + 1;
    }

    // The module's result ini (the one .ini of its folder); empty when none.
    std::string ResultIni(const std::string& serial) const
    {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(ModuleFolder(serial), error))
            if (entry.path().extension() == ".ini") found.push_back(entry.path().string());
        return found.size() == 1 ? found.front() : std::string();
    }

    // The checks of one measured module: its folder with the four spectra
    // and the result ini, and its database line's wavelength end against
    // the truth: the peaks within a pixel step and, when the host handed a
    // results record (`binned`), the truth's bin; without one the bin search
    // does not run, so the line reads "F" and "Unknown".
    void ExpectModule(const std::string& serial, const std::string& line, bool binned) const
    {
        SCOPED_TRACE(serial);
        for (const char* colour : {"_Red", "_Green", "_Blue", "_RGB"})
            EXPECT_TRUE(fs::exists(ModuleFolder(serial) + serial + colour + ".SSM")) << colour;
        const std::string ini = ResultIni(serial);
        ASSERT_FALSE(ini.empty()) << ModuleFolder(serial);
        CIni result;
        result.Load(ini);
        EXPECT_EQ(result.GetString("MeasureWavelength", "Serial No.", ""), serial);
        EXPECT_EQ(result.GetString("MeasureWavelength", "CurrentTimeUTC", "").size(), 20u);

        const std::vector<std::string> fields = Split(line, ',');
        // 9 station fields, P/F, three peaks, the bin, 26 empty ones, the serial, three empty ones.
        ASSERT_EQ(fields.size(), 9u + 1 + 3 + 1 + 26 + 1 + 3) << line;
        EXPECT_EQ(fields[9], binned ? "P" : "F") << line;
        const spectral::ModuleTruth truth = Truth();
        // The line holds blue, green, red; the truth red, green, blue.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::stod(fields[10 + i]), truth.centreNm[2 - i], kStepNm) << line;
        EXPECT_EQ(fields[13], binned ? std::to_string(TruthBinNumber()) : "Unknown") << line;
        for (size_t i = 14; i < 40; ++i) EXPECT_EQ(fields[i], "") << i;
        EXPECT_EQ(fields[40], serial);
        EXPECT_EQ(line.substr(line.size() - 3), ",,,");
    }

    // The database file's lines.
    std::vector<std::string> DbLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(DbFile()));
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
        return lines;
    }

private:
    static void Light(void* context, int number, float* values)
    {
        auto* self = static_cast<Station*>(context);
        static const std::vector<float> nm = Wavelengths();
        if (self->m_emulator != nullptr)
            self->m_emulator->CisModuleSpectrum(0, number, nm,
                                                std::span<float>(values, qln::checkbench::kSpectrumPixels));
    }

    std::string m_root;
    qlnemu::CScannerEmulator*& m_emulator;
    spectral::CisModuleLeds m_leds;
    std::string m_driverPath, m_hostIni;
    std::unique_ptr<plat::Module> m_driver;
    decltype(&FakeSwd_CountOf) m_countOf = nullptr;
};

// The operator at the shown wavelength dialog (10508): for each serial in
// turn types it, presses Continue and waits until the entry is armed again;
// then presses Exit.
class Operator {
public:
    explicit Operator(std::vector<std::string> serials) : m_serials(std::move(serials))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Step(); });
        m_poll.start(2);
    }
    bool Finished() const { return m_exited; }
    size_t Measured() const { return m_measured; }
    // The boxes shown meanwhile, "caption|text".
    const std::vector<std::string>& Boxes() const { return m_boxes; }
    // The dialog's title as first seen.
    const std::string& DialogTitle() const { return m_title; }

private:
    void Step()
    {
        auto* dialog = QApplication::activeModalWidget();
        if (m_exited || dialog == nullptr || !dialog->isVisible()) return;
        if (dialog->objectName() != "10508") {
            // A box the operator would read: kept for the test, then closed.
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                m_boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
            return;
        }
        if (m_clickPending) return;
        if (m_title.empty()) m_title = dialog->windowTitle().toStdString();
        auto* serial = dialog->findChild<QLineEdit*>("8015");
        auto* next = dialog->findChild<QPushButton*>("8001");
        auto* exit = dialog->findChild<QPushButton*>("2");
        if (serial == nullptr || next == nullptr || exit == nullptr) return;
        if (m_running) {
            // The entry is armed again once the module's records are kept.
            if (!serial->isEnabled()) return;
            m_running = false;
            ++m_measured;
        }
        if (m_measured == m_serials.size()) {
            m_exited = true;
            Click(exit);
            return;
        }
        serial->setText(QString::fromStdString(m_serials[m_measured]));
        if (!next->isEnabled()) return;
        m_running = true;
        Click(next);
    }

    // Pressed from the event loop, so that a box the press shows is seen by
    // the next poll (a timer does not fire inside its own handler).
    void Click(QPushButton* button)
    {
        m_clickPending = true;
        QTimer::singleShot(0, button, [this, button] {
            button->click();
            m_clickPending = false;
        });
    }

    std::vector<std::string> m_serials;
    std::vector<std::string> m_boxes;
    std::string m_title;
    QTimer m_poll;
    size_t m_measured = 0;
    bool m_running = false;
    bool m_exited = false;
    bool m_clickPending = false;
};

}  // namespace wavelengthrun
