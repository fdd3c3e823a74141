// The worker's calibration program files of a model folder (FullCalib.ini of
// the full calibration, MechCalib.ini of the camera alignment) say what the
// service program "First Calibration" of its Fidello.ini says: the same task
// sections and sheet, so a change to one cannot leave the other behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Sections = std::map<std::string, std::map<std::string, std::string>>;

Sections Read(const fs::path& path) {
    Sections sections;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            sections[section];
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            sections[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return sections;
}

struct ProgramFile {
    std::string model;
    std::string file;
    std::vector<std::string> taskKeys;  // the [Tasks] list, each "=1"
};

class CalibrationProgramFile : public ::testing::TestWithParam<ProgramFile> {};

TEST_P(CalibrationProgramFile, KeepsTheServiceProgramsTasksAndSheet) {
    const fs::path folder = fs::path(QLN_CALIBRATION_PROGRAMS) / GetParam().model;
    ASSERT_TRUE(fs::exists(folder / GetParam().file));
    const Sections program = Read(folder / GetParam().file);
    const Sections service = Read(folder / "Fidello.ini");

    ASSERT_EQ(program.count("Tasks"), 1u);
    std::map<std::string, std::string> tasks;
    for (const std::string& key : GetParam().taskKeys)
        tasks[key] = "1";
    EXPECT_EQ(program.at("Tasks"), tasks);
    if (GetParam().file == "FullCalib.ini")
        EXPECT_EQ(tasks, service.at("FirstCalibration")) << "the full calibration is the first calibration";
    // Every task of the list is one of the service program's.
    for (const auto& [key, value] : tasks)
        EXPECT_EQ(service.at("FirstCalibration").count(key), 1u) << key;

    // The scanner initialisation, each task's section and the sheet are the
    // service program's, key for key.
    for (const auto& [name, keys] : program) {
        if (name == "Tasks" || name == "Setup")
            continue;
        ASSERT_EQ(service.count(name), 1u) << name;
        EXPECT_EQ(keys, service.at(name)) << name;
    }
    for (const auto& [key, value] : tasks)
        EXPECT_EQ(program.count(key.substr(4)), 1u) << "no section of " << key;
    for (const char* always : {"InitializeScanner", "SheetCalibration"})
        EXPECT_EQ(program.count(always), 1u) << always;
    // The station's set-up but for the application's name.
    std::map<std::string, std::string> setup = program.at("Setup"), serviceSetup = service.at("Setup");
    setup.erase("ApplicationName");
    serviceSetup.erase("ApplicationName");
    EXPECT_EQ(setup, serviceSetup);
}

INSTANTIATE_TEST_SUITE_P(
    Models, CalibrationProgramFile,
    ::testing::Values(
        ProgramFile{"Vrb44", "FullCalib.ini",
                    {"TaskReadBarCode", "TaskCalibrateBasic", "TaskCalibrateAlignment", "TaskCalibrationColor",
                     "TaskBackupCalibration"}},
        ProgramFile{"Vrb44", "MechCalib.ini", {"TaskCalibrateAlignment", "TaskBackupCalibration"}},
        ProgramFile{"Snd24", "FullCalib.ini", {"TaskReadBarCode", "TaskCalibrateBasic", "TaskBackupCalibration"}}),
    [](const ::testing::TestParamInfo<ProgramFile>& info) {
        return info.param.model + "_" + info.param.file.substr(0, info.param.file.size() - 4);
    });

}  // namespace
