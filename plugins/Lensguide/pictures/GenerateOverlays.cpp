// Writes the two instruction-picture overlay files of the wizard
// ("CAMERA_5093J_INS_07.ini" for the plain picture set, "CAMERA_3418K207.ini"
// for the ATAC set) into a folder: a section per step that shows a camera
// photograph (its "CameraPic" letter and "CameraCenter") and a section per
// photograph with the offsets of its items from the photograph's centre,
// placed on the parts that GeneratePictures draws (a 240 x 200 view centred
// at 120, 100: housing, lens, four fixing screws, lever, motor).
//
// usage: lensguide_overlays <folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "lensguide/WizardSteps.h"

namespace {

struct StepPhoto {
    int step;
    char letter;
    int x, y;
};
// The steps whose built-in page shows a camera picture, at the same places.
const StepPhoto kSteps[] = {
    {1, 'F', 540, 430}, {64, 'F', 540, 430}, {4, 'E', 500, 330}, {5, 'B', 520, 377}, {6, 'D', 500, 350},
    {7, 'B', 520, 377}, {8, 'B', 520, 377}, {9, 'B', 520, 377}, {10, 'B', 520, 377}, {19, 'A', 190, 266},
    {21, 'A', 190, 266}, {39, 'A', 190, 266}, {42, 'A', 190, 266}, {54, 'A', 190, 266}, {20, 'D', 475, 361},
    {22, 'D', 500, 350}, {24, 'D', 500, 350}, {23, 'D', 500, 350}, {25, 'D', 500, 350}, {50, 'D', 500, 350},
    {26, 'C', 540, 344}, {34, 'C', 540, 344}, {27, 'C', 440, 314}, {28, 'C', 440, 314}, {29, 'C', 440, 314},
    {30, 'C', 440, 389}, {31, 'C', 440, 299}, {32, 'C', 440, 314}, {33, 'C', 440, 314}, {35, 'B', 520, 317},
    {46, 'B', 520, 317}, {36, 'B', 520, 317}, {47, 'B', 520, 317}, {37, 'B', 520, 317}, {48, 'B', 520, 317},
    {40, 'D', 474, 330}, {51, 'D', 410, 350}, {52, 'D', 500, 350}, {59, 'E', 500, 360}, {73, 'E', 500, 360}};

// Offsets from the photograph's centre (120, 100 of the drawn view).
const std::pair<const char*, std::pair<int, int>> kItems[] = {
    {"SWU_Screw_1", {-75, -45}}, {"SWU_Screw_2", {65, -45}},  {"SWU_Screw_3", {-75, 45}},
    {"SWU_Big_Screw", {65, 45}}, {"VPU_Screw_1", {-60, -50}}, {"VPU_Screw_2", {50, -50}},
    {"VPU_Screw_3", {-60, 50}},  {"FocusLens", {-5, 2}},      {"FocusLensScrew", {-5, -30}},
    {"FocusArmScrew", {25, 25}}, {"Lever_Centering", {95, -5}}, {"Lever_RightTilt", {105, -5}},
    {"Lever_LeftTilt", {85, -5}}, {"SherifStar", {-5, 20}},    {"SherifStar_DoubleArrow", {-5, 35}},
    {"Motor", {-40, 75}}};

bool Write(const std::string& path, const char* letters, const std::vector<const char*>& specials)
{
    std::ofstream out(path, std::ios::binary);
    for (const StepPhoto& s : kSteps) {
        char letter = s.letter;
        if (std::string(letters).find(letter) == std::string::npos)
            letter = letters[0];
        out << "[" << lensguide::GetStepName(s.step) << "]\r\n";
        out << "CameraPic=" << letter << "\r\n";
        out << "CameraCenter=" << s.x << "," << s.y << "\r\n";
        // One red line from the left of the page to the lens.
        out << "RedLine_1_Start=" << s.x - 110 << "," << s.y - 60 << "\r\n";
        out << "RedLine_1_Dot=-5,2\r\n\r\n";
    }
    for (const char* l = letters; *l; ++l) {
        out << "[CameraPic_" << *l << "]\r\n";
        for (const auto& [key, at] : kItems)
            out << key << "=" << at.first << "," << at.second << "\r\n";
        int k = 0;
        for (const char* special : specials) {
            out << special << "=" << -85 + 30 * k << "," << 60 << "\r\n";
            ++k;
        }
        out << "\r\n";
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = Write(dir + "CAMERA_5093J_INS_07.ini", "ABCDEF",
                    {"Cylinder Shaped Nut", "txtSpecial_2", "txtSpecial_3", "txtSpecial_4", "txtSpecial_5"});
    ok = Write(dir + "CAMERA_3418K207.ini", "ABCDEFG",
               {"Cylinder Shaped Nut", "Adjustment Key Lock Screw", "txtSpecial_3", "txtSpecial_4", "txtSpecial_5"}) &&
         ok;
    return ok ? 0 : 1;
}
