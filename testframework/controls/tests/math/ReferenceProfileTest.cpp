/*
 * Writes reference profile files into a temporary program folder, reads them back, and checks the
 * loaded samples, the segment ends and the messages to the operator. Header and Samples build the
 * two parts of a file, Write stores them, and Read opens the file and hands it to the reader. A
 * scripted prompt records the messages instead of showing them. The last test goes through the ini
 * file, which leads from a model number to a file name in the same folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "controls/ReferenceProfile.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"

using namespace qln::controls;

namespace {

// The member order matters: program is made from root, and scoped refers to prompt, so prompt has
// to be built first and destroyed later.
struct ReferenceFixture : ::testing::Test {
    plat::testing::TempRoot root;
    std::string program = root.sub("prog/");
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped{prompt};
    ReferenceFixture() {
        std::filesystem::create_directories(program);
        SetProgramFolderForTesting(program);
    }
    // The folder is set through a free function and would otherwise outlast this fixture and its
    // temporary root.
    ~ReferenceFixture() override { SetProgramFolderForTesting(""); }

    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps sample bytes that equal a line feed unchanged. The temporary stream
        // closes at the end of the statement, so a following Read finds the complete file, and a
        // second Write under the same name replaces it.
        std::ofstream(program + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ReferenceRead Read(const std::string& name, ReferenceProfile& out) {
        std::FILE* f = std::fopen((program + name).c_str(), "rb");
        EXPECT_NE(f, nullptr);
        const ReferenceRead r = ReadReferenceProfile(f, out);
        // The file is closed here, so the reader must leave it open.
        std::fclose(f);
        return r;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& p : prompt.Asked())
            texts.push_back(p.text);
        return texts;
    }
};

// A header with the cameras' pixel counts (a negative count leaves it out).
std::string Header(int cameraCount, const std::vector<int>& pix, const char* section = "[Oscilloscope]") {
    CConHeader h;
    h.AddText(std::string(section) + "\n");
    h.AddDataPointerLine();
    if (cameraCount >= 0)
        h.AddCameraCount(cameraCount);
    for (size_t n = 0; n < pix.size(); ++n)
        if (pix[n] >= 0)
            h.AddCameraPix(static_cast<int>(n), pix[n]);
    // The pointer line is reserved early but filled in last, once no further header line can move
    // the place where the samples begin.
    EXPECT_TRUE(h.SetDataPointer());
    return h.Header();
}

// A sample is three bytes, one per channel. The channels follow different sequences, so swapped
// ones would be noticed: sample 7 is 7, 21 and 248.
std::string Samples(int count) {
    std::string data;
    for (int i = 0; i < count; ++i) {
        data.push_back(static_cast<char>(i % 256));
        data.push_back(static_cast<char>((i * 3) % 256));
        data.push_back(static_cast<char>(255 - i % 256));
    }
    return data;
}

TEST_F(ReferenceFixture, SegmentEndsComeFromCamerasAToGOnly) {
    Write("ref.con", Header(8, {300, 600, 900, 300, 300, 300, 300, 99999}) + Samples(1000) + "xy");
    ReferenceProfile p;
    ASSERT_EQ(Read("ref.con", p), ReferenceRead::Loaded);
    // The ends add up a third of each count: 100, then 100 + 200 = 300, then 300 + 300 = 600. The
    // eighth count, 99999, has no influence.
    const int expected[kSegmentEnds] = {100, 300, 600, 700, 800, 900, 1000};
    for (int i = 0; i < kSegmentEnds; ++i)
        EXPECT_EQ(p.segmentEnd[i], expected[i]) << i;
    // 3002 data bytes: 1000 samples, the centre at 3002 / 6.
    EXPECT_EQ(p.length, 1000);
    EXPECT_EQ(p.center, 500);
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(p.channel[c].size(), 1010u);
    EXPECT_EQ(p.channel[0][7], 7);
    EXPECT_EQ(p.channel[1][7], 21);
    EXPECT_EQ(p.channel[2][7], 248);
    EXPECT_EQ(p.channel[1][1005], 0);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(ReferenceFixture, MissingCameraInformationIsShownAndCountsAsZero) {
    Write("nocount.con", Header(-1, {}) + Samples(200));
    ReferenceProfile p;
    ASSERT_EQ(Read("nocount.con", p), ReferenceRead::Loaded);
    // Without a count there is exactly one message, none for the single cameras, and the samples
    // still load.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Missing Information:\nCamera Count"}));
    EXPECT_EQ(p.segmentEnd[0], 0);
    EXPECT_EQ(p.length, 200);

    Write("nopix.con", Header(3, {300, 300, -1}) + Samples(200));
    ReferenceProfile q;
    ASSERT_EQ(Read("nopix.con", q), ReferenceRead::Loaded);
    EXPECT_EQ(Texts().back(), "Missing Information:\nGet Camera C Pix");
    // Camera C adds nothing, so its segment is empty and ends where that of camera B does.
    EXPECT_EQ(q.segmentEnd[1], 200);
    EXPECT_EQ(q.segmentEnd[2], 200);
}

TEST_F(ReferenceFixture, OtherFilesLoadNothingAndBrokenOnesFail) {
    Write("light.con", Header(2, {300, 300}, "[Light Profile]") + Samples(200));
    ReferenceProfile p;
    EXPECT_EQ(Read("light.con", p), ReferenceRead::NotOscilloscope);
    EXPECT_EQ(p.length, 0);

    // The header claims more than the file holds.
    const std::string header = Header(2, {300, 300});
    // Cutting five bytes off the header leaves its section line readable, so the file is
    // recognised and then fails; the empty file below has no section and counts as another kind.
    Write("short.con", header.substr(0, header.size() - 5));
    EXPECT_EQ(Read("short.con", p), ReferenceRead::Failed);

    Write("empty.con", "");
    EXPECT_EQ(Read("empty.con", p), ReferenceRead::NotOscilloscope);
}

TEST_F(ReferenceFixture, ModelLoadFindsTheFileNamedInTheLegacyIni) {
    Write("ref.con", Header(1, {300}) + Samples(150));
    Write("Kaldor6.ini", "[0x2A]\r\nOpticalAdjust_Ref=ref.con\r\n");
    ReferenceProfile p;
    // The model number selects the ini section by its hexadecimal name, and the file named there
    // is looked up in the program folder.
    EXPECT_EQ(LoadReferenceProfileOfModel(0x2A, true, p), ReferenceRead::Loaded);
    EXPECT_EQ(p.length, 150);

    // No key: shown only when asked for.
    EXPECT_EQ(LoadReferenceProfileOfModel(0x2B, false, p), ReferenceRead::Failed);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(LoadReferenceProfileOfModel(0x2B, true, p), ReferenceRead::Failed);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"OpticalAdjust_Ref FileName not found in Kaldor6.ini"}));

    Write("Kaldor6.ini", "[0x2A]\r\nOpticalAdjust_Ref=gone.con\r\n");
    // Here the key exists but its file does not, which also ends as a failure.
    EXPECT_EQ(LoadReferenceProfileOfModel(0x2A, true, p), ReferenceRead::Failed);
}

}  // namespace
