// A still-image device that answers from a script: each command takes the
// next reply (request status, sense bytes, data, count, call result); with
// the script empty a command succeeds and moves all its bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "qlnsane/StillImageDevice.h"

namespace qln::sane::testing {

struct ScriptedReply {
  std::uint8_t status = SRB_STATUS_SUCCESS;
  std::vector<std::uint8_t> sense;  // written up to the record's sense length
  std::vector<std::uint8_t> data;   // data in, up to the transfer length
  bool ok = true;
  std::uint32_t error = 0;
  long returned = -1;  // -1: the transfer length
};

struct SentCommand {
  std::vector<std::uint8_t> cdb;
  std::uint32_t flags = 0;
  std::uint32_t transferLength = 0;
  std::uint8_t senseLength = 0;
  std::vector<std::uint8_t> dataOut;
};

// Fixed-format sense with the key byte, information field and ASC/ASCQ.
inline std::vector<std::uint8_t> Sense(int code, std::uint8_t keyByte = 0x02, std::uint32_t information = 0,
                                       std::uint8_t additional = 6) {
  std::vector<std::uint8_t> s(14, 0);
  s[0] = 0xF0;
  s[2] = keyByte;
  s[3] = static_cast<std::uint8_t>(information >> 24);
  s[4] = static_cast<std::uint8_t>(information >> 16);
  s[5] = static_cast<std::uint8_t>(information >> 8);
  s[6] = static_cast<std::uint8_t>(information);
  s[7] = additional;
  s[12] = static_cast<std::uint8_t>(code >> 8);
  s[13] = static_cast<std::uint8_t>(code);
  return s;
}

class ScriptedStillImageDevice : public IStillImageDevice {
 public:
  DeviceCallResult Execute(ScsiRequestBlock& record, std::uint8_t* data) override {
    SentCommand sent;
    sent.cdb.assign(record.Cdb, record.Cdb + std::min<std::size_t>(record.CdbLength, kCdbMax));
    sent.flags = record.SrbFlags;
    sent.transferLength = record.TransferLength;
    sent.senseLength = record.SenseLength;
    if (record.SrbFlags == SRB_FLAGS_DATA_OUT && data != nullptr)
      sent.dataOut.assign(data, data + record.TransferLength);
    sent_.push_back(sent);
    ScriptedReply reply;
    if (!replies_.empty()) {
      reply = replies_.front();
      replies_.pop_front();
    }
    *record.Status = reply.status;
    if (record.SenseBuffer != nullptr && !reply.sense.empty())
      std::memcpy(record.SenseBuffer, reply.sense.data(), std::min<std::size_t>(reply.sense.size(), record.SenseLength));
    if (record.SrbFlags == SRB_FLAGS_DATA_IN && data != nullptr && !reply.data.empty())
      std::memcpy(data, reply.data.data(), std::min<std::size_t>(reply.data.size(), record.TransferLength));
    DeviceCallResult r;
    r.ok = reply.ok;
    r.error = reply.error != 0 ? reply.error : (r.ok ? 0 : 31);
    r.returned = reply.returned < 0 ? record.TransferLength : static_cast<std::uint32_t>(reply.returned);
    return r;
  }
  DeviceCallResult SetTimeout(std::uint32_t seconds) override {
    timeouts_.push_back(seconds);
    return {};
  }
  DeviceCallResult GetInfo(ScsiScanInfo& info) override {
    info = info_;
    return infoResult_;
  }

  void Queue(ScriptedReply reply) { replies_.push_back(std::move(reply)); }
  // The replies of the protocol level probe that end in the given level.
  void QueueProbe(int level) {
    ScriptedReply standard;
    standard.data.assign(256, 0);
    standard.data[4] = level == 3 ? 32 : 31;
    Queue(standard);
    if (level == 3) return;
    ScriptedReply page0;
    page0.data.assign(256, 0);
    page0.data[3] = level == 2 ? 2 : 3;
    Queue(page0);
    if (level == 2) return;
    ScriptedReply c0head;
    c0head.data = {0, 0xC0, 0, 64};
    Queue(c0head);
    ScriptedReply c0;
    c0.data.assign(68, 0);
    c0.data[3] = 64;
    c0.data[60] = static_cast<std::uint8_t>(level >> 24);
    c0.data[61] = static_cast<std::uint8_t>(level >> 16);
    c0.data[62] = static_cast<std::uint8_t>(level >> 8);
    c0.data[63] = static_cast<std::uint8_t>(level);
    Queue(c0);
  }

  std::vector<SentCommand> sent_;
  std::deque<ScriptedReply> replies_;
  std::vector<std::uint32_t> timeouts_;
  ScsiScanInfo info_;
  DeviceCallResult infoResult_;
};

}  // namespace qln::sane::testing
