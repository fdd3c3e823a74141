// The camera motors end to end: CScanner over the scanner library to the
// emulator, which keeps every motor's moves and run state.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "emulator/scanner_emulator.h"
#include "scanner/CScanner.h"

namespace {

using scannertest::EmulatorFixture;

constexpr uint8_t kSendOpcode = 0x2A;
constexpr uint8_t kMotorType = 248;

class CameraMotors : public EmulatorFixture {
protected:
    void SetUp() override { OpenStation(nullptr); }

    // The qualifiers of the motor commands the scanner received, in order.
    std::vector<int> MotorQualifiersSent()
    {
        std::vector<int> qualifiers;
        for (const auto& e : m_emulator->CommandLog())
            if (e.opcode() == kSendOpcode && e.cdb[2] == kMotorType)
                qualifiers.push_back(e.cdb[4] << 8 | e.cdb[5]);
        return qualifiers;
    }

    qlnemu::CameraMotor Motor(int camera) { return m_emulator->GetStationState(0).cameraMotors.at(camera); }

    void FailNextSends(int count, uint8_t asc)
    {
        qlnemu::Faults f;
        f.senseOpcode = kSendOpcode;
        f.senseAsc = asc;
        f.senseAscq = 0;
        f.senseCount = count;
        m_emulator->SetFaults(0, f);
    }
};

TEST_F(CameraMotors, SingleMovesByDistance)
{
    struct Case {
        int camera;
        int distance;
        int result;
        int state;                  // motor state afterwards
        std::vector<uint8_t> sent;  // the record of qualifier 0; empty: nothing sent
    };
    const Case cases[] = {
        {2, 1001, -1, 3, {}},
        {2, -1001, -1, 3, {}},
        {2, -1000, 0, 18, {0x02, 0xFF, 0xF0, 0xBD, 0xC0}},
        {3, 1000, 0, 17, {0x03, 0x00, 0x0F, 0x42, 0x40}},
        {1, 0, 0, 18, {0x01, 0x00, 0x00, 0x00, 0x00}},
        {7, 1, 0, 17, {0x07, 0x00, 0x00, 0x03, 0xE8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.camera) + " " + std::to_string(c.distance));
        CScanner& s = m_s;
        m_emulator->ClearCommandLog();
        EXPECT_EQ(s.MoveCameraMotor(c.camera, c.distance), c.result);
        EXPECT_EQ(s.GetCameraMotorState(c.camera), c.state);
        if (c.sent.empty()) {
            EXPECT_TRUE(MotorQualifiersSent().empty());
            EXPECT_EQ(s.GetErrorNo(), 0);  // a refused distance leaves the last result alone
        } else {
            EXPECT_EQ(MotorQualifiersSent(), std::vector<int>{0});
            EXPECT_EQ(m_emulator->SentData(0, kMotorType, 0), c.sent);
        }
    }
    EXPECT_EQ(Motor(2).moves, std::vector<int32_t>{-1000000});
    EXPECT_EQ(Motor(2).position, -1000000);
}

TEST_F(CameraMotors, SteppedMovesSendEveryStepAndKeepTheState)
{
    EXPECT_EQ(m_s.MoveCameraMotorForward(0, 2500), 0);
    EXPECT_EQ(Motor(0).moves, (std::vector<int32_t>{1000000, 1000000, 500000}));
    EXPECT_EQ(m_s.MoveCameraMotorBackward(1, 2500), 0);
    EXPECT_EQ(Motor(1).moves, (std::vector<int32_t>{-1000000, -1000000, -500000}));
    // The sign of the distance does not matter to the direction.
    EXPECT_EQ(m_s.MoveCameraMotorBackward(1, -1000), 0);
    EXPECT_EQ(Motor(1).moves.back(), -1000000);
    EXPECT_EQ(Motor(1).position, -3500000);
    EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
    EXPECT_EQ(m_s.GetCameraMotorState(1), 3);

    // A refused first step: the others still go, the last result is returned.
    FailNextSends(1, 0x26);
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_s.MoveCameraMotorForward(2, 2001), 0);
    EXPECT_EQ(MotorQualifiersSent().size(), 3u);
    EXPECT_EQ(Motor(2).moves, (std::vector<int32_t>{1000000, 1000}));

    // The last step refused: its raw result, without the sense code.
    FailNextSends(1, 0x26);
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_s.MoveCameraMotorBackward(3, 10), 2);
    EXPECT_EQ(m_s.GetErrorNo(), 2);

    // Nothing to move: nothing sent, the last result returned.
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_s.MoveCameraMotorForward(0, 0), 2);
    EXPECT_TRUE(MotorQualifiersSent().empty());
}

TEST_F(CameraMotors, StartAndStopSetTheStateAndAFailureMarksIt)
{
    EXPECT_EQ(m_s.StartCameraMotorForward(0), 0);
    EXPECT_EQ(m_s.StartCameraMotorBackward(1), 0);
    EXPECT_EQ(m_s.GetCameraMotorState(0), 1);
    EXPECT_EQ(m_s.GetCameraMotorState(1), 2);
    EXPECT_EQ(Motor(0).running, 1);
    EXPECT_EQ(Motor(1).running, -1);
    EXPECT_EQ(m_s.StopCameraMotor(0), 0);
    EXPECT_EQ(m_s.GetCameraMotorState(0), 3);
    EXPECT_EQ(Motor(0).running, 0);

    // A refusal gives the sense code and the failed state.
    FailNextSends(1, 0x26);
    EXPECT_EQ(m_s.StartCameraMotorForward(2), 0x2600);
    EXPECT_EQ(m_s.GetCameraMotorState(2), 0);
    FailNextSends(1, 0x26);
    EXPECT_EQ(m_s.MoveCameraMotor(2, 5), 0x2600);
    EXPECT_EQ(m_s.GetCameraMotorState(2), 0);
}

TEST_F(CameraMotors, StopAllStopsEveryCameraAfterAFailure)
{
    ASSERT_EQ(m_s.GetCameraCount(), 4);
    FailNextSends(1, 0x26);
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_s.StopAllCameraMotors(), 0);
    EXPECT_EQ(MotorQualifiersSent(), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(m_s.GetCameraMotorState(0), 0);
    for (int camera = 1; camera < 4; ++camera) {
        EXPECT_EQ(m_s.GetCameraMotorState(camera), 3);
        EXPECT_EQ(Motor(camera).stops, 1u);
    }
    // The last stop refused: its sense code is the result.
    FailNextSends(-1, 0x26);
    EXPECT_EQ(m_s.StopAllCameraMotors(), 0x2600);
    m_emulator->SetFaults(0, qlnemu::Faults{});
}

TEST_F(CameraMotors, RefreshRepeatsRunningMotorsOnlyAfterOneSecond)
{
    m_emulator->ClearCommandLog();
    EXPECT_FALSE(m_s.RefreshCameraMotors());  // the first call starts the second
    EXPECT_EQ(m_s.StartCameraMotorForward(0), 0);
    EXPECT_EQ(m_s.StartCameraMotorBackward(2), 0);
    EXPECT_EQ(m_s.MoveCameraMotor(3, 10), 0);
    m_emulator->ClearCommandLog();
    m_clock.clock().Advance(1000);
    EXPECT_FALSE(m_s.RefreshCameraMotors());
    EXPECT_TRUE(MotorQualifiersSent().empty());
    m_clock.clock().Advance(1);
    EXPECT_TRUE(m_s.RefreshCameraMotors());
    EXPECT_EQ(MotorQualifiersSent(), (std::vector<int>{1, 2}));
    // Every later call repeats them; the time of the first call stays.
    EXPECT_TRUE(m_s.RefreshCameraMotors());
    EXPECT_EQ(MotorQualifiersSent(), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(Motor(0).runCommands, 3u);
    EXPECT_EQ(Motor(2).runCommands, 3u);

    // A refused repetition marks that motor failed; it is not repeated again.
    FailNextSends(1, 0x26);
    EXPECT_TRUE(m_s.RefreshCameraMotors());
    EXPECT_EQ(m_s.GetCameraMotorState(0), 0);
    EXPECT_EQ(m_s.GetCameraMotorState(2), 2);
    m_emulator->ClearCommandLog();
    EXPECT_TRUE(m_s.RefreshCameraMotors());
    EXPECT_EQ(MotorQualifiersSent(), std::vector<int>{2});
    m_s.StopAllCameraMotors();
    EXPECT_FALSE(m_s.RefreshCameraMotors());
}

TEST_F(CameraMotors, CameraBeyondHIsRefusedBeforeAnythingIsSent)
{
    const std::function<int(CScanner&, int)> operations[] = {
        [](CScanner& s, int c) { return s.StartCameraMotorForward(c); },
        [](CScanner& s, int c) { return s.StartCameraMotorBackward(c); },
        [](CScanner& s, int c) { return s.StopCameraMotor(c); },
        [](CScanner& s, int c) { return s.MoveCameraMotor(c, 10); },
        [](CScanner& s, int c) { return s.MoveCameraMotorForward(c, 2500); },
        [](CScanner& s, int c) { return s.MoveCameraMotorBackward(c, 2500); },
    };
    m_emulator->ClearCommandLog();
    for (const int camera : {8, 9, 255, -1}) {
        for (const auto& op : operations) {
            EXPECT_EQ(op(m_s, camera), kCameraIndexTooBig);
            EXPECT_EQ(m_s.GetErrorNo(), kCameraIndexTooBig);
        }
    }
    EXPECT_TRUE(MotorQualifiersSent().empty());
    for (int camera = 0; camera < 8; ++camera)
        EXPECT_EQ(m_s.GetCameraMotorState(camera), 3);
}

// The emulator itself refuses a motor beyond H and a record of the wrong length.
TEST_F(CameraMotors, EmulatorRefusesBadMotorRecords)
{
    struct Case {
        int qualifier;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {{0, {8, 0, 0, 0, 1}}, {1, {9, 1}}, {0, {1, 0, 0, 1}}, {3, {1}}, {4, {1, 1}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> data = c.record;
        EXPECT_EQ(ScanFwd_Send(m_s.GetHandle(), data.data(), static_cast<int>(data.size()), kMotorType, c.qualifier), 2);
    }
    for (int camera = 0; camera < 8; ++camera) {
        EXPECT_TRUE(Motor(camera).moves.empty());
        EXPECT_EQ(Motor(camera).runCommands, 0u);
        EXPECT_EQ(Motor(camera).stops, 0u);
    }
}

}  // namespace
