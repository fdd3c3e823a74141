/*
 * Runs CInternalScanner against FakeScannerEntries and checks byte order, error capture, the
 * inquiry texts and the pairing of open and close. Each test sets up its own fake, passes it to a
 * client with handle 101 and compares the client's answers with the values set. The client works
 * on the fake itself, so a result changed after construction still takes effect.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "accounting/internal_scanner.h"
#include "fake_scanner.h"

using namespace qln::lowlevel;

TEST(InternalScanner, CounterBlockIsTurnedIntoHostOrder) {
  FakeScannerEntries fake;
  fake.counterBlock[0] = 120;
  // High byte first: 0x012C is 1 * 256 + 44 = 300, the value expected below.
  const std::uint8_t scanNumber[] = {0x00, 0x00, 0x01, 0x2C};
  std::memcpy(fake.counterBlock.data() + 1, scanNumber, 4);
  fake.PutBig32(9, 0x01020304);
  fake.PutBig32(33, 0xA0B0C0D0);
  fake.counterBlock[37] = 0x12;
  fake.counterBlock[38] = 0x34;
  fake.PutBig32(85, 77);
  // The letters start again after Z, so the 32 bytes end with F at offset 120, the last byte of
  // the block.
  for (int i = 0; i < 32; ++i) fake.counterBlock[89 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + i % 26);
  fake.counterBlock[41] = 0x55;
  fake.counterBlock[42] = 0x66;

  CInternalScanner client(fake, 101);
  std::uint8_t block[121] = {};
  ASSERT_EQ(client.ReadCounterBlock(block), 0);
  EXPECT_EQ(fake.lastDataType, 0x82);
  EXPECT_EQ(fake.lastQualifier, 0);
  EXPECT_EQ(CInternalScanner::CounterAt(block, 1), 300u);
  EXPECT_EQ(CInternalScanner::CounterAt(block, 9), 0x01020304u);
  EXPECT_EQ(CInternalScanner::CounterAt(block, 33), 0xA0B0C0D0u);
  EXPECT_EQ(CInternalScanner::CounterAt(block, 85), 77u);
  std::uint16_t v16;
  // Offset 37 is odd, so the value is copied out rather than read through a 16-bit pointer.
  std::memcpy(&v16, block + 37, 2);
  EXPECT_EQ(v16, 0x1234);
  // Bytes kept as received.
  EXPECT_EQ(block[0], 120);
  EXPECT_EQ(block[41], 0x55);
  EXPECT_EQ(block[42], 0x66);
  EXPECT_EQ(block[89], 'A');

  char identity[33];
  ASSERT_EQ(client.ReadIdentityText(identity), 0);
  EXPECT_EQ(std::string(identity), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF");
}

// The fake fills the block even when it reports 2, so the counter must still come out as 5 in host
// order.
TEST(InternalScanner, FailedReadStillConvertsAndLeavesIdentityUntouched) {
  FakeScannerEntries fake;
  fake.readResult = 2;
  fake.sense = 0x3B09;
  fake.PutBig32(1, 5);
  CInternalScanner client(fake, 101);
  std::uint8_t block[121] = {};
  EXPECT_EQ(client.ReadCounterBlock(block), 2);
  EXPECT_EQ(CInternalScanner::CounterAt(block, 1), 5u);
  char identity[33];
  // The filler covers the terminator's place too: after a failed read not even an empty string may
  // be written.
  std::memset(identity, '#', sizeof identity);
  EXPECT_EQ(client.ReadIdentityText(identity), 2);
  for (char c : identity) EXPECT_EQ(c, '#');
}

// Result 2 makes the sense code the last error, and the code then decides whether it is serious.
// Other results are kept themselves: with 5 the sense 0x3B09 is ignored and the error is serious.
TEST(InternalScanner, ErrorCaptureTable) {
  struct Case {
    int result;
    int sense;
    int lastError;
    bool serious;
  } cases[] = {
      {2, 0x3B09, 0x3B09, false},
      {2, 0x3000, 0x3000, false},
      {2, 0x3FFF, 0x3FFF, false},
      {2, 0x2400, 0x2400, true},
      {2, 0x4000, 0x4000, true},
      {5, 0x3B09, 5, true},
      {-115, 0, -115, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    FakeScannerEntries fake;
    fake.readResult = c.result;
    fake.sense = c.sense;
    CInternalScanner client(fake, 101);
    std::uint8_t data[8];
    int received = 0;
    EXPECT_EQ(client.ReadData(data, 8, 0x80, 0, &received), c.result);
    EXPECT_EQ(client.GetLastError(), c.lastError);
    EXPECT_EQ(client.IsSerious(), c.serious);
  }
}

TEST(InternalScanner, ModelAndSerialFromTheInquiryPages) {
  struct Case {
    int modelResult;
    int serialResult;
    const char* model;
    const char* serial;
  } cases[] = {
      {0, 0, "QL-4200 Wide                    ", " 123456789AB"},
      {2, 0, "", " 123456789AB"},
      {0, -115, "QL-4200 Wide                    ", ""},
  };
  for (const auto& c : cases) {
    FakeScannerEntries fake;
    fake.modelResult = c.modelResult;
    fake.serialResult = c.serialResult;
    CInternalScanner client(fake, 101);
    char model[33] = {};
    char serial[13] = {};
    client.ReadModelAndSerial(model, serial);
    EXPECT_STREQ(model, c.model);
    EXPECT_STREQ(serial, c.serial);
    EXPECT_EQ(client.GetLastError(), 0);  // page failures are not captured
  }
  // A short text stops at its zero and is padded.
  FakeScannerEntries fake;
  // The explicit length 7 keeps the zero and the four characters after it, which must not reach
  // the output.
  fake.model = std::string("QL\0junk", 7);
  CInternalScanner client(fake, 101);
  char model[33];
  std::memset(model, 'z', sizeof model);
  model[32] = '\0';
  char serial[13] = {};
  client.ReadModelAndSerial(model, serial);
  EXPECT_STREQ(model, "QL");
  // Neither the filler nor the characters after the zero may remain.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(model[i], '\0');
}

TEST(InternalScanner, CloseOnlyWhatItOpened) {
  FakeScannerEntries fake;
  CInternalScanner client(fake, 101);
  EXPECT_EQ(client.CloseIfOpen(), 0);
  EXPECT_EQ(client.CloseScanner(), 0);
  EXPECT_EQ(fake.closes, 0);
  ASSERT_EQ(client.OpenScanner(), 0);
  // A second open succeeds without reaching the scanner, so the count stays 1.
  EXPECT_EQ(client.OpenScanner(), 0);
  EXPECT_EQ(fake.opens, 1);
  // Even a failing close leaves the client closed, with the failure as its last error.
  fake.closeResult = 5;
  EXPECT_EQ(client.CloseIfOpen(), 5);
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(client.GetLastError(), 5);
  EXPECT_EQ(fake.closes, 1);
}
