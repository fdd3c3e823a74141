// Gain and offset, gamma curves, ghost keys, linearity, scaling and colour matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "FakeScannerRig.h"
#include "calport/CColorMatrix.h"
#include "calport/CGainOffset.h"
#include "calport/CGhost.h"
#include "calport/CLinearity.h"
#include "calport/CalportRecords.h"
#include "errors/ErrorTables.h"

namespace calporttest {
namespace {

using CalportValues = FakeScannerTest;

TEST(CalportGainOffset, GainsAndOffsetsOfEveryCamera)
{
    CGainOffset values(2);
    for (int c = 0; c < 2; ++c)
        for (int16_t& v : values.Data()[c].values)
            v = 7;
    values.Set_Gain(-1, 200);
    values.Set_Offset(120, 120);
    for (int c = 0; c < 2; ++c) {
        const int16_t* v = values.Data()[c].values;
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(v[g * 8 + 0], g == 3 ? 200 : 7);
            EXPECT_EQ(v[g * 8 + 4], g == 3 ? 200 : 7);
            EXPECT_EQ(v[g * 8 + 1], 120);
            EXPECT_EQ(v[g * 8 + 5], 120);
            EXPECT_EQ(v[g * 8 + 2], 7);
        }
    }
    CGainOffset other(3);
    for (int c = 0; c < 3; ++c)
        for (int16_t& v : other.Data()[c].values)
            v = 1;
    values.Copy(&other);
    EXPECT_EQ(values.Data()[1].values[8 + 4], 1);
    EXPECT_EQ(values.Data()[1].values[8 + 2], 7);
    EXPECT_EQ(values.Data()[1].values[8 + 7], 7);
    EXPECT_THROW(CGainOffset(-1), std::length_error);
}

TEST_F(CalportValues, GainOffsetLogLines)
{
    CGainOffset values(1);
    values.Set_Gain(300, 310);
    values.Set_Offset(12, 13);
    values.LogValues(true);
    values.LogValues(false);
    EXPECT_TRUE(Logged("EvenGainRGB  EvenOffsetRGB  EvenGainMONO  EvenOffsetMONO"));
    EXPECT_TRUE(Logged("   A      300      12     310      13"));
    EXPECT_TRUE(Logged("Camera A Green Even Odd 300/ 12  300/ 12"));
    EXPECT_TRUE(Logged("Camera A Mono  Even Odd 310/ 13  310/ 13"));
}

TEST(CalportGamma, LinearAndComputedCurves)
{
    CGammaCurve curve(256);
    uint8_t bytes[256];
    curve.GetGammaCurve(bytes);
    for (int i = 0; i < 256; ++i) {
        EXPECT_DOUBLE_EQ(curve.Data()[i], i);
        EXPECT_EQ(bytes[i], i);
    }
    curve.GetBCCurve(bytes, 0, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(bytes[i], i);
    curve.GetBCCurve(bytes, 300, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(bytes[i], 255);

    EXPECT_TRUE(curve.SetGamma(2.2));
    EXPECT_DOUBLE_EQ(curve.Data()[0], 0.0);
    EXPECT_DOUBLE_EQ(curve.Data()[255], 255.0);
    EXPECT_NEAR(curve.Data()[128], 186.4, 0.05);
    curve.SetGamma(0.05);
    EXPECT_DOUBLE_EQ(curve.GetGamma(), 0.1);
    curve.SetGamma(12);
    EXPECT_DOUBLE_EQ(curve.GetGamma(), 9.0);
    curve.SetGamma(1.000001);
    EXPECT_DOUBLE_EQ(curve.Data()[100], 100.0);
}

TEST(CalportGamma, OneEntryCurveIsAnError)
{
    CGammaCurve curve(1);
    EXPECT_DOUBLE_EQ(curve.Data()[0], 0.0);
    EXPECT_FALSE(curve.SetGamma(2.2));
    EXPECT_DOUBLE_EQ(curve.Data()[0], 0.0);
    EXPECT_TRUE(std::isfinite(curve.Data()[0]));
    CGammaCurve empty(0);
    EXPECT_TRUE(empty.SetGamma(2.2));
    uint8_t untouched = 0x5A;
    empty.GetBCCurve(&untouched, 10, 10);
    EXPECT_EQ(untouched, 0x5A);
}

TEST_F(CalportValues, GhostCommands)
{
    CScannerInterface scanner(m_handle);
    CGhost ghost(scanner);
    EXPECT_EQ(ghost.SetKey(CGhost::KeyForward, true), 0);
    EXPECT_EQ(ghost.SetKey(CGhost::KeyForward, false), 0);
    EXPECT_EQ(ghost.SetSensor(static_cast<CGhost::SensorType>(0x00010000), false), 0);
    EXPECT_EQ(ghost.EnableGhostKeysOnly(true), 0);
    const auto sent = m_scanner.Of("send");
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& s : sent)
        EXPECT_EQ(s.a, 0x85);
    EXPECT_EQ(sent[0].b, 0);
    EXPECT_EQ(sent[0].data, (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(sent[1].b, 1);
    EXPECT_EQ(sent[1].data, (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(sent[2].b, 3);
    EXPECT_EQ(sent[2].data, (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(sent[3].b, 5);
    EXPECT_EQ(sent[3].data, (Bytes{1}));

    uint32_t bits = 0;
    m_scanner.reads[0x85 << 16 | 2].push_back({0, {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}});
    EXPECT_EQ(ghost.GetRealSensors(bits), 0);
    EXPECT_EQ(bits, 0x12345678u);
    m_scanner.reads[0x85 << 16 | 2].push_back({2, {}});
    m_scanner.lastAsc = 0x2400;
    EXPECT_EQ(ghost.GetRealSensors(bits), 0x2400);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
}

TEST_F(CalportValues, LinearityTableItem)
{
    CScannerInterface scanner(m_handle);
    CLinearity linearity(scanner);
    CLinearity::Table table(2);
    table[1][8][3] = {-2, 0x0102};
    EXPECT_EQ(linearity.Set(table), 0);
    const Command write = m_scanner.Of("writebuffer").back();
    EXPECT_EQ(write.b, 0xEB);
    ASSERT_EQ(write.length, 290);
    EXPECT_EQ(write.data[0], 0x00);
    EXPECT_EQ(write.data[1], 0x1F);
    EXPECT_EQ(Bytes(write.data.end() - 4, write.data.end()), (Bytes{0xFF, 0xFE, 0x01, 0x02}));

    CLinearity::Table read(2);
    EXPECT_EQ(linearity.Get(read), 0);
    const Command request = m_scanner.Of("readbuffer").back();
    EXPECT_EQ(request.length, 290);
    EXPECT_EQ(request.data[1], 0x1F);  // the item number goes in front of the read too
    EXPECT_EQ(read[1][8][3].first, -2);
    EXPECT_EQ(read[1][8][3].second, 0x0102);
    EXPECT_TRUE(CLinearity::IsDefault(read));  // indices 0 and 8 are not looked at
    read[0][4][1].second = 1;
    EXPECT_FALSE(CLinearity::IsDefault(read));
    EXPECT_TRUE(CLinearity::IsDefault(CLinearity::Table{}));

    const auto entries = CLinearity::Extract(read, 1, 3);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[7].first, -2);
    EXPECT_TRUE(CLinearity::Extract(read, 0, 4).empty());
    EXPECT_TRUE(CLinearity::Extract(read, -1, 0).empty());
    EXPECT_TRUE(Logged("ERROR, color = 4"));
    EXPECT_TRUE(Logged("ERROR, camera = -1"));
}

TEST_F(CalportValues, UnsizedLinearityTableIsRefused)
{
    CScannerInterface scanner(m_handle);
    CLinearity linearity(scanner);
    CLinearity::Table empty;
    EXPECT_EQ(linearity.Get(empty), kCalportParameterError);
    bool isDefault = false;
    EXPECT_EQ(linearity.IsDefault(isDefault, 0), kCalportParameterError);
    EXPECT_FALSE(isDefault);
    EXPECT_TRUE(m_scanner.commands.empty());
    m_scanner.buffers[0xEB] = Bytes(2 + 144, 0);
    m_scanner.buffers[0xEB][2 + 4 * 4 * 3] = 1;  // index 3
    EXPECT_EQ(linearity.IsDefault(isDefault, 1), 0);
    EXPECT_FALSE(isDefault);
    m_scanner.failBuffer[0xEB] = 0x2400;
    isDefault = true;
    EXPECT_EQ(linearity.IsDefault(isDefault, 1), 0x2400);
    EXPECT_TRUE(isDefault);
}

TEST_F(CalportValues, ScalingValues)
{
    CScannerInterface scanner(m_handle);
    CScaling scaling(scanner);
    m_scanner.buffers[3] = {0xFF, 0xFF, 0xFC, 0x18, 0, 0, 0x03, 0xE8};
    double percent = 0;
    EXPECT_EQ(scaling.GetX_Percent(percent, CScaling::Calibration), 0);
    EXPECT_DOUBLE_EQ(percent, -1.0);
    int value = 0;
    EXPECT_EQ(scaling.GetX_ThousandsOfAPercent(value, CScaling::Other), 0);
    EXPECT_EQ(value, 1000);

    EXPECT_EQ(scaling.SetX_Percent(0.0125, CScaling::User), 0);
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x0C}));
    const size_t writes = m_scanner.Of("writebuffer").size();
    EXPECT_EQ(static_cast<uint32_t>(scaling.SetY_ThousandsOfAPercent(500, CScaling::Other)), ToQlnResult(1187));
    EXPECT_EQ(static_cast<uint32_t>(scaling.SetX_ThousandsOfAPercent(500, CScaling::Other)), ToQlnResult(1187));
    EXPECT_EQ(static_cast<uint32_t>(scaling.GetY_Percent(percent, CScaling::Other)), ToQlnResult(1187));
    EXPECT_EQ(m_scanner.Of("writebuffer").size(), writes);

    EXPECT_EQ(scaling.SetY_ThousandsOfAPercent(-250, CScaling::Calibration), 0);
    const Command first = m_scanner.Of("writebuffer").back();
    EXPECT_EQ(first.b, 0);
    EXPECT_EQ(first.data, (Bytes{0xFF, 0xFF, 0xFF, 0x06}));
    int modes[3] = {};
    m_scanner.buffers[0] = {0, 0, 0, 1, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(scaling.GetY_PerMode_ThousandsOfAPercent(modes, 3), 0);
    EXPECT_EQ(modes[2], -1);
    EXPECT_THROW(scaling.GetY_PerMode_ThousandsOfAPercent(modes, -1), std::length_error);

    m_scanner.buffers[3] = {0, 0, 0x01, 0xF4};
    EXPECT_EQ(scaling.RememberCalibrationX(), 0);
    EXPECT_EQ(scaling.SetX_ThousandsOfAPercent(7, CScaling::Calibration), 0);
    EXPECT_EQ(scaling.RestoreCalibrationX(), 0);
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{0, 0, 0x01, 0xF4}));

    // A scaling that is no number or beyond 32-bit thousandths reaches no scanner.
    const size_t before = m_scanner.Of("writebuffer").size();
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 3e6, -3e6}) {
        EXPECT_EQ(scaling.SetX_Percent(bad, CScaling::Calibration), kCalportParameterError) << bad;
        EXPECT_EQ(scaling.SetY_Percent(bad, CScaling::User), kCalportParameterError) << bad;
    }
    EXPECT_EQ(m_scanner.Of("writebuffer").size(), before);

    m_scanner.failBuffer[3] = 0x2400;
    value = 55;
    EXPECT_EQ(scaling.GetX_ThousandsOfAPercent(value, CScaling::Calibration), 0x2400);
    EXPECT_EQ(value, 55);
}

class ColorMatrixFixture : public FakeScannerTest {
protected:
    CScannerInterface m_interface{m_handle};
    CColorMatrix m_matrix{m_interface};
    Command LastWrite() const { return m_scanner.Of("writebuffer").back(); }
};

TEST_F(ColorMatrixFixture, CoefficientsAreRoundedAndClamped)
{
    const double unity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(m_matrix.Set(ColorMatrixNTSC, unity), 0);
    EXPECT_EQ(LastWrite().b, 7);
    EXPECT_EQ(LastWrite().offset, 0);
    EXPECT_EQ(LastWrite().data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));

    const double wide[9] = {2.5, -3.0, 0.6 / 256, -0.6 / 256, 0.4 / 256, 0, 0, 0, 0};
    EXPECT_EQ(m_matrix.Set(ColorMatrixSRGB, wide), 0);
    const Command second = LastWrite();
    EXPECT_EQ(second.offset, 18);
    EXPECT_EQ(Bytes(second.data.begin(), second.data.begin() + 10),
              (Bytes{0x01, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00}));
    const int16_t fixed[9] = {600, -600, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(m_matrix.Set(ColorMatrixNTSC, fixed), 0);
    const Command third = LastWrite();
    EXPECT_EQ(Bytes(third.data.begin(), third.data.begin() + 4), (Bytes{0x01, 0xFF, 0xFE, 0x00}));
}

TEST_F(ColorMatrixFixture, CoefficientsThatAreNoNumberReachNoScanner)
{
    double values[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        values[4] = bad;
        EXPECT_EQ(m_matrix.Set(ColorMatrixSRGB, values), kCalportParameterError);
    }
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());
}

TEST_F(ColorMatrixFixture, ReadsAndTheirLogLines)
{
    m_scanner.buffers[4] = Bytes(54, 0);
    m_scanner.buffers[4][0] = 0xFF, m_scanner.buffers[4][1] = 0x80;
    double values[9] = {};
    EXPECT_EQ(m_matrix.Get(ColorMatrixNTSC, values, true), 0);
    EXPECT_DOUBLE_EQ(values[0], -0.5);
    m_scanner.buffers[7] = Bytes(54, 0);
    m_scanner.buffers[7][18] = 0x01;
    uint8_t bytes[18] = {};
    EXPECT_EQ(m_matrix.Get(ColorMatrixSRGB, bytes, false), 0);
    EXPECT_EQ(m_scanner.Of("readbuffer").back().offset, 18);
    std::string expected = "CColorMatrix::Get, matrixType: sRGB, ret: 0, data: \t0x1\t0x0";
    for (int i = 2; i < 18; ++i)
        expected += "\t0x0";
    EXPECT_TRUE(Logged(expected));
    EXPECT_EQ(CColorMatrix::TypeName(static_cast<ColorMatrixType>(5)), "Unknown(5)");
}

TEST_F(ColorMatrixFixture, RememberRestoreAndUnity)
{
    EXPECT_EQ(m_matrix.Restore(ColorMatrixThird), 0);
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());
    m_scanner.buffers[7] = Bytes(54, 0x11);
    EXPECT_EQ(m_matrix.Remember(ColorMatrixThird), 0);
    EXPECT_EQ(m_matrix.SetUnityAll(), 0);
    for (const auto& w : m_scanner.Of("writebuffer"))
        EXPECT_LT(w.offset, 36);  // matrix 2 untouched
    EXPECT_EQ(Bytes(m_scanner.buffers[7].begin() + 36, m_scanner.buffers[7].end()), Bytes(18, 0x11));
    m_scanner.buffers[7].assign(54, 0);
    EXPECT_EQ(m_matrix.Restore(ColorMatrixThird), 0);
    EXPECT_EQ(LastWrite().offset, 36);
    EXPECT_EQ(LastWrite().data, Bytes(18, 0x11));

    m_scanner.buffers[4] = Bytes(54, 0x22);
    EXPECT_EQ(m_matrix.RestoreToFlash(), 0);
    EXPECT_EQ(m_scanner.buffers[7], Bytes(54, 0x22));

    uint8_t kept[54] = {};
    m_scanner.failBuffer[4] = 0x2400;
    EXPECT_EQ(m_matrix.LoadUnityAll(kept), 0x2400);
    EXPECT_TRUE(m_scanner.Of("send").empty());
    m_scanner.failBuffer.clear();
    EXPECT_EQ(m_matrix.LoadUnityAll(kept), 0);
    EXPECT_EQ(kept[53], 0x22);
    const Command send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 0xFD);
    EXPECT_EQ(send.b, 0x11);
    EXPECT_EQ(send.length, 0);
}

TEST(CalportRecords, StartAtZeroAndCopyEveryField)
{
    ScannerThreadParameter p;
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.running, 0);
    EXPECT_EQ(p.handle, 0);
    EXPECT_EQ(p.scanner, nullptr);
    int object = 0;
    p.result = 5, p.running = 1, p.handle = 101, p.object = &object;
    ScannerThreadParameter q;
    q = std::move(p);
    EXPECT_EQ(q.handle, 101);
    EXPECT_EQ(q.object, &object);
    EXPECT_EQ(p.handle, 101);  // the source stays as it was
    StoredVariables v;
    EXPECT_EQ(v.position, 0);
    EXPECT_FALSE(v.positionValid);
}

}  // namespace
}  // namespace calporttest
