// A scanner for the accounting tests: answers the counter block, the two
// inquiry pages and the sense code as set up, and counts the calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "accounting/internal_scanner.h"

// Plays the scanner behind the client under test, so that a test chooses what each call returns
// and sees what reached it. A test fills the public fields, directly or through SetCounters and
// PutBig32, which store values high byte first; the calls then answer from those fields whatever
// the handle. Result and data are independent: a Read set to fail still delivers its bytes.
class FakeScannerEntries : public qln::lowlevel::IInternalScannerEntries {
public:
  FakeScannerEntries() : counterBlock(121, 0) {}

  void SetCounters(std::uint32_t scanNumber, std::uint32_t totalLength) {
    counterBlock[0] = 120;
    PutBig32(1, scanNumber);
    PutBig32(9, totalLength);
  }
  void PutBig32(std::size_t off, std::uint32_t v) {
    counterBlock[off] = static_cast<std::uint8_t>(v >> 24);
    counterBlock[off + 1] = static_cast<std::uint8_t>(v >> 16);
    counterBlock[off + 2] = static_cast<std::uint8_t>(v >> 8);
    counterBlock[off + 3] = static_cast<std::uint8_t>(v);
  }

  int OpenScanner(int) override { ++opens; return openResult; }
  int CloseScanner(int) override { ++closes; return closeResult; }
  int Read(int, std::uint8_t* data, int length, int dataType, int qualifier, int* received) override {
    ++reads;
    lastDataType = dataType;
    lastQualifier = qualifier;
    // The shorter of request and block counts: a request for 8 bytes gets 8, one for 200 gets 121.
    const int n = std::min<int>(length, static_cast<int>(counterBlock.size()));
    std::memcpy(data, counterBlock.data(), static_cast<std::size_t>(n));
    if (received) *received = n;
    return readResult;
  }
  int InquiryPage(int, std::uint8_t* data, int length, int page) override {
    const std::string& text = page == 0xC7 ? model : serial;
    const int result = page == 0xC7 ? modelResult : serialResult;
    const std::size_t off = page == 0xC7 ? 150 : 129;
    // A text that would run past the caller's buffer is left out, yet the result stays 0. The
    // 32-character model at 150 needs a length of 182 or more.
    if (result == 0 && off + text.size() <= static_cast<std::size_t>(length))
      std::memcpy(data + off, text.data(), text.size());
    return result;
  }
  int WriteBuffer(int, std::uint8_t*, int, int, int, int) override { return 0; }
  int Send(int, std::uint8_t*, int, int, int) override { return 0; }
  int GetLastAsc(int) override { return sense; }

  std::vector<std::uint8_t> counterBlock;
  std::string model = "QL-4200 Wide                    ";  // 32 characters
  std::string serial = " 123456789AB";                    // 12 characters
  int readResult = 0;
  int modelResult = 0;
  int serialResult = 0;
  int openResult = 0;
  int closeResult = 0;
  int sense = 0;
  int opens = 0;
  int closes = 0;
  int reads = 0;
  int lastDataType = -1;
  int lastQualifier = -1;
};
