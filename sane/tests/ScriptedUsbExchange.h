// A USB exchange that answers from a script: command results, data-phase
// results and claimed counts, and status replies of any length and text.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "qlnsane/UsbWIAScanner.h"

namespace qln::sane {

// A 28-byte reply: status, sense bytes 12/13 and sense byte 2.
inline std::vector<std::uint8_t> UsbReply(std::uint8_t status = 0, std::uint8_t asc = 0, std::uint8_t ascq = 0,
                                          std::uint8_t senseKey = 0, std::uint32_t information = 0) {
  std::vector<std::uint8_t> r(kStatusReplyLength, 0);
  // Nine bytes are the text without its terminating zero, so the status at index 9 follows it
  // directly.
  std::memcpy(r.data(), "SCSISENSE", 9);
  r[9] = status;
  // Sense byte n is reply byte 10 + n: asc at sense[12] lands in reply byte 22, ascq in byte 23.
  std::uint8_t* sense = r.data() + 10;
  sense[0] = 0xF0;
  sense[2] = senseKey;
  sense[3] = static_cast<std::uint8_t>(information >> 24);
  sense[4] = static_cast<std::uint8_t>(information >> 16);
  sense[5] = static_cast<std::uint8_t>(information >> 8);
  sense[6] = static_cast<std::uint8_t>(information);
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return r;
}

// Each phase adds its letter to calls, so a test can check the order of a whole exchange, such as
// "CIS". An empty queue means success with default values.
class ScriptedUsbExchange : public IUsbExchange {
 public:
  struct Data {
    HRESULT result = S_OK;
    long claimed = -1;  // -1: what was asked
  };

  int Command(const ScsiCommand& cmd, std::uint8_t* sense) override {
    commands.push_back(cmd);
    calls += "C";
    int rc = 0;
    if (!commandResults.empty()) {
      rc = commandResults.front();
      commandResults.pop_front();
    }
    // Only result 2 fills the sense, always with 16 bytes, so the caller's buffer must hold that
    // many.
    if (rc == 2) std::memcpy(sense, commandSense, sizeof commandSense);
    return rc;
  }
  HRESULT DataIn(std::uint8_t* buffer, std::uint32_t* count) override {
    calls += "I";
    const Data d = Next();
    dataCounts.push_back(*count);
    // A scripted failure still uses up its entry and records the count asked for, but leaves the
    // buffer and *count as they were.
    if (d.result < 0) return d.result;
    // Never more than the buffer holds; the claim may say more.
    std::memset(buffer, fill, *count);
    if (d.claimed >= 0) *count = static_cast<std::uint32_t>(d.claimed);
    return S_OK;
  }
  HRESULT DataOut(const std::uint8_t* buffer, std::uint32_t count) override {
    calls += "O";
    sent.emplace_back(buffer, buffer + count);
    // Takes from the same queue as DataIn, so entries must be queued in the order of the data
    // phases whatever their direction. The claimed count has no effect here.
    const Data d = Next();
    return d.result;
  }
  HRESULT StatusReply(std::uint8_t* buffer, std::uint32_t* count) override {
    calls += "S";
    if (!replyResults.empty()) {
      const HRESULT hr = replyResults.front();
      replyResults.pop_front();
      // A failure leaves replies alone; the reply queued there goes to the next call that
      // succeeds.
      if (hr < 0) return hr;
    }
    std::vector<std::uint8_t> r = UsbReply();
    if (!replies.empty()) {
      r = replies.front();
      replies.pop_front();
    }
    // The copy stops at the caller's size, but the count reports the script's full length, so a
    // 40-byte reply to a 28-byte buffer says 40.
    std::memcpy(buffer, r.data(), std::min<std::size_t>(r.size(), *count));
    *count = static_cast<std::uint32_t>(r.size());
    return S_OK;
  }

  std::deque<int> commandResults;
  std::uint8_t commandSense[16] = {};
  std::deque<Data> data;
  std::deque<std::vector<std::uint8_t>> replies;
  std::deque<HRESULT> replyResults;  // S_OK or a failure, before each reply
  std::uint8_t fill = 0x5A;

  std::string calls;
  std::vector<ScsiCommand> commands;
  std::vector<std::uint32_t> dataCounts;
  std::vector<std::vector<std::uint8_t>> sent;

 private:
  Data Next() {
    Data d;
    if (!data.empty()) {
      d = data.front();
      data.pop_front();
    }
    return d;
  }
};

inline std::uint32_t CdbLength24(const ScsiCommand& c) {
  // Big-endian length from CDB bytes 6 to 8: 01 02 03 gives 0x010203, or 66051.
  return (std::uint32_t{c.cdb[6]} << 16) | (std::uint32_t{c.cdb[7]} << 8) | c.cdb[8];
}

}  // namespace qln::sane
