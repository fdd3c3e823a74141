// The library's answers, as the still-image device turns them into request
// status and sense, through the SCSI class's mapping to command results.
#include <gtest/gtest.h>

#include <deque>

#include "qlnsane/LibraryStillImageDevice.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace qln::sane {
namespace {

struct LibraryAnswer {
  int rc = 0;
  int asc = 0;
  long received = -1;  // -1: the whole transfer
};

// Answers INQUIRY for the probe (level 3), then the scripted library answers.
class AnsweringDevice : public IStillImageDevice {
 public:
  DeviceCallResult Execute(ScsiRequestBlock& record, std::uint8_t* data) override {
    if (record.Cdb[0] == SCSIOP_INQUIRY && probing) {
      data[4] = 32;
      probing = false;
      return ApplyLibraryAnswer(0, 0, record.TransferLength, record);
    }
    LibraryAnswer a;
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    const std::uint32_t received = a.received < 0 ? record.TransferLength : static_cast<std::uint32_t>(a.received);
    return ApplyLibraryAnswer(a.rc, a.asc, received, record);
  }
  DeviceCallResult SetTimeout(std::uint32_t) override { return {}; }
  DeviceCallResult GetInfo(ScsiScanInfo&) override { return {false, ERROR_NOT_SUPPORTED, 0}; }

  bool probing = true;
  std::deque<LibraryAnswer> answers;
};

TEST(SaneLibraryAnswer, CommandResults) {
  struct Case {
    int rc;
    int asc;
    int result;
    int senseCode;
    std::uint32_t windowsError;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {2, 0x3A00, 2, 0x3A00, 0},
      {2, 0x2C00, 0x2C00, 0x2C00, 0},
      {0x2C00, 0, 0x2C00, 0x2C00, 0},
      {8, 0, 8, 0, 0},
      {34, 0, 8, 0, 0},
      {1167, 0, 8, 0, 0},
      {-100, 0, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {-115, 0, ERROR_NOT_READY, ERROR_NOT_READY, ERROR_NOT_READY},
      {-111, 0, ERROR_NOT_READY, ERROR_NOT_READY, ERROR_NOT_READY},
      {-5, 0, ERROR_GEN_FAILURE, ERROR_GEN_FAILURE, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) {
    AnsweringDevice device;
    ScsiWIAScanner scanner(device, kInterfaceScsi, 0);
    device.answers.push_back({c.rc, c.asc});
    EXPECT_EQ(scanner.scanObjectPosition(1, 0), c.result) << c.rc;
    EXPECT_EQ(scanner.GetLastSenseCode(), c.senseCode) << c.rc;
    EXPECT_EQ(scanner.LastWindowsError(), c.windowsError) << c.rc;
  }
}

TEST(SaneLibraryAnswer, ShortReadsKeepTheirResidue) {
  AnsweringDevice device;
  ScsiWIAScanner scanner(device, kInterfaceScsi, 0);
  std::vector<std::uint8_t> buffer(1000);
  std::uint32_t count = 0;
  device.answers.push_back({0, 0, 900});
  EXPECT_EQ(scanner.scanRead(buffer.data(), 1000, 0, 0, &count), 0);
  EXPECT_EQ(count, 900u);
  device.answers.push_back({2, 0, 400});
  EXPECT_EQ(scanner.scanRead(buffer.data(), 1000, 0, 0, &count), 0);
  EXPECT_EQ(count, 400u);
  EXPECT_EQ(scanner.GetLastSenseCode(), 32);
  // A status read that delivers less (not image data): the delivered count.
  device.answers.push_back({0, 0, 1});
  EXPECT_EQ(scanner.scanRead(buffer.data(), 2, 0x80, 0, &count), 0);
  EXPECT_EQ(count, 1u);
}

TEST(SaneLibraryAnswer, BusyScannerIsOffline) {
  AnsweringDevice device;
  ScsiWIAScanner scanner(device, kInterfaceScsi, 0);
  device.answers.push_back({34, 0});
  StiDeviceStatus status;
  EXPECT_EQ(scanner.GetStatus(status), HR_NOT_READY);
  EXPECT_EQ(status.onlineState, STI_ONLINESTATE_OFFLINE);
  device.answers.push_back({0, 0});
  EXPECT_EQ(scanner.GetStatus(status), S_OK);
  EXPECT_EQ(status.onlineState, STI_ONLINESTATE_OPERATIONAL);
}

TEST(SaneLibraryAnswer, OpcodeOutsideTheCommandSetIsRefused) {
  LibraryStillImageDevice device(0);
  ScsiWIAScanner scanner(device, kInterfaceScsi, 0);
  for (std::uint8_t opcode : {0x16, 0x1D, 0xA0, 0xFF}) {
    ScsiRequestBlock record{};
    record.SenseLength = 14;
    record.CdbLength = 10;
    record.Cdb[0] = opcode;
    ASSERT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), 72), S_OK);
    std::uint32_t count = 0;
    EXPECT_EQ(scanner.RawReadData(nullptr, &count), E_INVALIDARG) << int(opcode);
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
}  // namespace qln::sane
