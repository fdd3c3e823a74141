// A scanner that serves a scripted page: lines of L bytes, an optional sense
// code after some lines, sheets for the feeder; it counts what the driver
// sent (scans, stops, loads, commands).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "ScriptedDriver.h"

namespace qln::sane::testing {

inline constexpr std::uint8_t kSrbError = 0x04;

// A scanner whose image is lines of L bytes: byte b of line y is Pixel(y, b).
// It can end the page with a sense code after some lines, and keeps what
// the driver sent it.
struct PageDevice : IStillImageDevice {
  std::uint32_t lineSize = 0;
  std::uint32_t lines = 0;
  int senseAfterLines = -1;
  int senseCode = 0;
  int sheets = 1;
  // As the scanner library answers a short read: the incorrect-length bit and
  // the residue in the sense data.
  bool residueInSense = false;
  std::uint64_t position = 0;
  int loads = 0, stops = 0, scans = 0, imageReads = 0, commands = 0;
  static std::uint8_t Pixel(std::uint64_t y, std::uint64_t b) { return static_cast<std::uint8_t>(y * 7 + b * 13); }

  DeviceCallResult Execute(ScsiRequestBlock& r, std::uint8_t* data) override {
    DeviceCallResult result;
    result.returned = r.TransferLength;
    *r.Status = 0x01;
    ++commands;
    const std::uint8_t op = r.Cdb[0];
    const std::uint8_t type = r.Cdb[2];
    const int qualifier = r.Cdb[4] << 8 | r.Cdb[5];
    if (data != nullptr && r.SrbFlags == SRB_FLAGS_DATA_IN) std::memset(data, 0, r.TransferLength);
    if (op == 0x31) {
      ++loads;
      if (sheets > 0) {
        position = 0;
      }
    } else if (op == 0x1B) {
      ++scans;
      position = 0;
    } else if (op == 0x2A && type == 0x80 && qualifier == 1) {
      ++stops;
      if (sheets > 0) --sheets;
    } else if (op == 0x28 && type == 0x80) {
      data[1] = sheets > 0 ? 1 : 0;
    } else if (op == 0x28 && type == 0xFF && qualifier == 2 && r.TransferLength >= 8) {
      data[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(lineSize, 0xFFFF) >> 8);
      data[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(lineSize, 0xFFFF));
      const std::uint32_t rest = lineSize > 0xFFFF ? lineSize - 0xFFFF : 0;
      data[2] = static_cast<std::uint8_t>(rest >> 8);
      data[3] = static_cast<std::uint8_t>(rest);
    } else if (op == 0x28 && type == 0) {
      ++imageReads;
      const std::uint64_t end = static_cast<std::uint64_t>(senseAfterLines >= 0 ? std::min<std::uint32_t>(senseAfterLines, lines) : lines) * lineSize;
      const std::uint64_t n = std::min<std::uint64_t>(r.TransferLength, end - std::min(end, position));
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t at = position + i;
        data[i] = Pixel(at / lineSize, at % lineSize);
      }
      position += n;
      result.returned = static_cast<std::uint32_t>(n);
      if (n < r.TransferLength && senseAfterLines >= 0) {
        *r.Status = kSrbError;
        std::uint8_t sense[14] = {0xF0, 0, 0x03, 0, 0, 0, 0, 6, 0, 0, 0, 0, static_cast<std::uint8_t>(senseCode >> 8),
                                  static_cast<std::uint8_t>(senseCode)};
        if (residueInSense) {
          const auto residue = static_cast<std::uint32_t>(r.TransferLength - n);
          sense[2] = 0x20;
          sense[3] = static_cast<std::uint8_t>(residue >> 24);
          sense[4] = static_cast<std::uint8_t>(residue >> 16);
          sense[5] = static_cast<std::uint8_t>(residue >> 8);
          sense[6] = static_cast<std::uint8_t>(residue);
        }
        std::memcpy(r.SenseBuffer, sense, std::min<std::size_t>(sizeof sense, r.SenseLength));
      }
    }
    return result;
  }
  DeviceCallResult SetTimeout(std::uint32_t) override { return {}; }
  DeviceCallResult GetInfo(ScsiScanInfo&) override { return {}; }
};

struct PageLibrary : ScriptedScannerLibrary {
  PageDevice* device = nullptr;
  std::unique_ptr<IStillImageDevice> MakeDevice(int) override {
    auto d = std::make_unique<PageDevice>();
    device = d.get();
    return d;
  }
};


}  // namespace qln::sane::testing
