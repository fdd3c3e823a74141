// The per-cycle calibration of light-cycle scanners loaded from their flash
// files, the lamp position from the scanner status, and the second exchange
// of the global items with the global flash file selected.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "sf_test_support.h"
#include "specialflash/light_cycle_flash.h"

using namespace qln::lowlevel::sf;

namespace {

// The objects form a chain: the areas object works on the transfer and the model, and the transfer
// works on the scanner connected to the emulator's port. Both callbacks write into fixture fields
// (log, selections), so a test drives m_areas and then judges the outcome from those fields and
// from the sections of m_model.
class LightCycleFlash : public ::testing::Test {
protected:
    void SetUp() override {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.scanners[0].serial = "SFCYCLE00001";
        settings.scanners[0].specialFlashLevel = 1;  // direct, no lock needed
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_scanner = std::make_unique<sftest::EmulatorScanner>(m_emulator->CommandPort(0));
        m_transfer = std::make_unique<CSpecialFlashTransfer>(*m_scanner, 1,
                                                             [this](const std::string& t, bool) { log.push_back(t); });
        // The version callback goes through m_areas, which is only created further down, so
        // nothing may ask the model for its version before SetUp has built the areas object.
        m_model = std::make_unique<sftest::TestModel>([this] { return m_areas->Version(); }, 3);
        SFModel model = sftest::FourAreaModel();
        // The flag is copied here, so a test that wants it set must do so before this SetUp runs.
        // selectWorks, in contrast, is read at each selection and can be changed in the test body.
        model.flashFilesOnDisc = flashFilesOnDisc;
        model.selectGlobalFlashFile = [this](bool global) {
            selections.push_back(global);
            return selectWorks;
        };
        m_areas = std::make_unique<CSpecialFlashAreas>(*m_transfer, *m_model, model);
        // Every area is selected and erased, so a test finds only the data it wrote itself.
        std::array<uint8_t, kAreaCount> all{};
        all.fill(1);
        ASSERT_EQ(m_transfer->ActuallyEraseListOfSpecialFlash(all), 0);
    }
    // Users go before what they use: the areas refer to the transfer and the transfer refers to
    // the scanner. The scanner object is gone before the emulator stops.
    void TearDown() override {
        m_areas.reset();
        m_transfer.reset();
        m_scanner.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    bool Logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }
    // rfind with position 0 can only match at the start of the line, so this counts prefixes,
    // while Logged wants the whole line to be equal.
    size_t CountStarting(const std::string& head) const {
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
    }

    bool flashFilesOnDisc = false;
    bool selectWorks = true;
    std::vector<bool> selections;
    std::vector<std::string> log;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<sftest::EmulatorScanner> m_scanner;
    std::unique_ptr<CSpecialFlashTransfer> m_transfer;
    std::unique_ptr<sftest::TestModel> m_model;
    std::unique_ptr<CSpecialFlashAreas> m_areas;
};

// Cycle 0's file is there and read; cycle 1 has no file and cycle 2 is
// skipped: both get the defaults. The same mode and lamp position again load
// nothing.
TEST_F(LightCycleFlash, LoadsTheCyclesWithFilesAndDefaultsTheOthers) {
    ASSERT_EQ(m_areas->WriteSpecialFlashArea(eAll, "17/12-2026 10:11:12", 0), 0);
    m_model->Area(eRest)[1].assign(m_model->Area(eRest)[1].size(), 0x55);
    std::vector<int> asked;
    // The selector answers twice: the return value says whether the selection worked, and exists
    // says whether there is a file for that cycle. Here only cycle 1 has none.
    const FlashFileSelector select = [&](int mode, int cycle, int lamp, bool& exists) {
        EXPECT_EQ(mode, 5);
        EXPECT_EQ(lamp, 2);
        asked.push_back(cycle);
        exists = cycle != 1;
        return true;
    };
    // Mode 5, lamp position 2, three cycles, and a mask with bit 2 set (value 4) that skips cycle
    // 2. The last two values are what was loaded before; they differ from 5 and 2, so the load
    // really runs.
    LightCycleState state{5, 2, 3, 1u << 2, 0, 0};
    log.clear();
    EXPECT_EQ(LoadLightCycleModeFromFlash(*m_areas, state, select), 0);
    // The skipped cycle 2 is still asked for; the skip only keeps its flash from being loaded.
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(CountStarting("LoadFlash start, sf: "), 4u) << "four areas of cycle 0";
    EXPECT_TRUE(Logged("LoadFlash start, sf: eRest, lightCycleMode: 5, cycleNr: 0"));
    EXPECT_EQ(CountStarting("LoadFlash done cycle 0 flash "), 4u);
    EXPECT_EQ(CountStarting("LoadFlash done cycle 1"), 0u);
    EXPECT_EQ(CountStarting("LoadFlash done cycle 2"), 0u);
    // These two fields are what makes the repeated call below return without asking the selector
    // or logging a line.
    EXPECT_EQ(state.loadedLightCycleMode, 5);
    EXPECT_EQ(state.loadedLampPosition, 2);

    asked.clear();
    log.clear();
    EXPECT_EQ(LoadLightCycleModeFromFlash(*m_areas, state, select), 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(LightCycleFlash, AFailedSelectionGivesTheDefaults) {
    // The fill makes the reset visible: without it, a section that held zeros already would pass
    // the check below.
    m_model->Area(eSF)[1].assign(m_model->Area(eSF)[1].size(), 0x77);
    LightCycleState state{1, 0, 1, 0, 0, 3};
    EXPECT_EQ(LoadLightCycleModeFromFlash(*m_areas, state,
                                          [](int, int, int, bool& exists) {
                                              // A file is reported as present although the
                                              // selection fails. The failure must win, and the
                                              // load still returns 0 because falling back to the
                                              // defaults is a valid outcome.
                                              exists = true;
                                              return false;
                                          }),
              0);
    EXPECT_EQ(m_model->Area(eSF)[1], std::vector<uint8_t>(m_model->Area(eSF)[1].size(), 0));
    EXPECT_EQ(CountStarting("LoadFlash start"), 0u);
    EXPECT_EQ(state.loadedLampPosition, 0);
}

// A scanner that answers only the status read.
class StatusScanner final : public ISFScanner {
public:
    int ReadBuffer(uint8_t, int, void*, int) override { return 0; }
    int WriteBuffer(uint8_t, int, const void*, int) override { return 0; }
    // Copies no more than the caller's buffer takes and reports that count. The result is
    // independent of the copy, so a case can deliver a full record and still fail.
    int Read(uint8_t type, uint16_t, void* data, int length, int* received) override {
        EXPECT_EQ(type, 0x80);
        std::memcpy(data, status.data(), std::min<size_t>(status.size(), static_cast<size_t>(length)));
        *received = static_cast<int>(std::min<size_t>(status.size(), static_cast<size_t>(length)));
        return result;
    }
    int Send(uint8_t, uint16_t, const void*, int) override { return 0; }
    int InquiryPage(uint8_t, void*, int) override { return 0; }
    int SendDiagnostic(const void*, int) override { return 0; }
    int ReserveUnit() override { return 0; }
    int ReserveIfRequired(bool& now) override {
        now = false;
        return 0;
    }
    int ReleaseUnit() override { return 0; }
    // This fixed code is what the check-condition case expects to get back in place of the plain
    // result 2.
    int GetLastAsc() override { return 0x0401; }
    void SetLastAsc(int) override {}
    bool WaitReady(int) override { return true; }
    std::vector<uint8_t> status;
    int result = 0;
};

TEST(LampPositions, StatusRecordRules) {
    struct Case {
        const char* what;
        size_t length;
        uint8_t lengthByte;
        uint8_t lampByte;
        int result;
        int expected;
        uint8_t position;
    };
    // A good result alone is not enough: the lamp byte at index 97 must have arrived and must also
    // lie within the length the record states. With 39 stated, 98 received bytes still give 9730
    // and position 255.
    const Case cases[] = {
        {"full record", 98, 98, 0xF6, 0, 0, 2},
        {"record shorter than 98 bytes", 60, 98, 0x01, 0, 9730, 255},
        {"record that says it ends before the lamp byte", 98, 39, 0x01, 0, 9730, 255},
        {"check condition: the sense code", 98, 98, 0x01, 2, 0x0401, 255},
        {"other failure as it is", 98, 98, 0x01, -115, -115, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusScanner scanner;
        scanner.status.assign(c.length, 0);
        // Index 28 is written without a test, so each case needs a record of more than 28 bytes;
        // the shortest here has 60.
        scanner.status[28] = c.lengthByte;
        if (c.length > 97)
            scanner.status[97] = c.lampByte;
        scanner.result = c.result;
        std::vector<std::string> lines;
        // The start value 7 is no expected outcome, so both 255 and 2 must have been written by
        // the call.
        uint8_t position = 7;
        EXPECT_EQ(ReadLampPositions(scanner, position, [&](const std::string& t, bool) { lines.push_back(t); }),
                  c.expected);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(lines, (std::vector<std::string>{"ReadLampPositions: " + std::to_string(c.position) +
                                                   ", ret: " + std::to_string(c.expected)}));
    }
}

class GlobalFlashFile : public LightCycleFlash {
protected:
    // The flag has to be set first, because the base SetUp copies it into the model description.
    void SetUp() override {
        flashFilesOnDisc = true;
        LightCycleFlash::SetUp();
    }
};

// With flash files on disc and format version 7 every exchange runs twice,
// the second time for the global items with the global file selected.
TEST_F(GlobalFlashFile, Version7ExchangesTwiceTheSecondTimeGlobalOnly) {
    ASSERT_EQ(m_areas->WriteSpecialFlashArea(eSF, "17/12-2026 10:11:12", 0), 0);
    // The global file is selected for the second exchange and deselected afterwards, so the next
    // exchange finds the normal file again.
    EXPECT_EQ(selections, (std::vector<bool>{true, false}));
    EXPECT_TRUE(m_model->lastGlobalOnly);
    selections.clear();
    ASSERT_EQ(m_areas->ReadSpecialFlashArea(eSF, "", 0), 0);
    EXPECT_EQ(selections, (std::vector<bool>{true, false}));

    // Older formats: one exchange.
    selections.clear();
    m_areas->SetVersion(6);
    ASSERT_EQ(m_areas->WriteSpecialFlashArea(eSF, "17/12-2026 10:11:13", 0), 0);
    EXPECT_TRUE(selections.empty());
    EXPECT_FALSE(m_model->lastGlobalOnly);
}

TEST_F(GlobalFlashFile, AFailedSelectionFails) {
    selectWorks = false;
    EXPECT_EQ(m_areas->WriteSpecialFlashArea(eSF, "17/12-2026 10:11:12", 0), -115);
    EXPECT_TRUE(Logged("g_pScanner->SetGlobalFlashFile failed"));
    // After a failed selection there is no call to switch back, so only the one attempt is
    // recorded.
    EXPECT_EQ(selections, (std::vector<bool>{true}));
}

}  // namespace
