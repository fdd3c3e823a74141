// Any page through drvAcquireItemData: the scanner's line size, the counts
// and sense codes of its image reads, the width, lines, depth, buffer size,
// medium and the callback's answers come from the input. The transfer must
// end, touch nothing outside its buffer (sized exactly, so the sanitizer
// sees any overrun) and stop every page it started.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../ScriptedDriver.h"
#include "platform/clock.h"
#include "qlnsane/SaneFrameSink.h"

namespace {

using namespace qln::sane;

// One cursor shared by the set-up, the device and the callback, so the order of their calls
// decides what each byte means. Values are big-endian and past the end read as zero: a lone last
// byte 0x12 taken as two gives 0x1200.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t Take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
};

struct FuzzDevice : IStillImageDevice {
  Input* in = nullptr;
  int scans = 0, stops = 0;
  DeviceCallResult Execute(ScsiRequestBlock& r, std::uint8_t* data) override {
    DeviceCallResult result;
    result.returned = r.TransferLength;
    *r.Status = 0x01;
    if (data != nullptr && r.SrbFlags == SRB_FLAGS_DATA_IN) std::memset(data, 0x5A, r.TransferLength);
    const std::uint8_t op = r.Cdb[0], type = r.Cdb[2];
    const int qualifier = r.Cdb[4] << 8 | r.Cdb[5];
    // Without an input the device just succeeds, so connecting the driver uses no fuzz bytes and
    // counts no scans or stops.
    if (in == nullptr) return result;
    if (op == 0x1B) ++scans;
    if (op == 0x2A && type == 0x80 && qualifier == 1) ++stops;
    if (op == 0x28 && type == 0x80 && r.TransferLength >= 2) data[1] = static_cast<std::uint8_t>(in->Take(1) & 1);
    if (op == 0x28 && type == 0xFF && r.TransferLength >= 8) {
      // At least one line size byte, so that no input waits out the 30 s.
      const std::uint32_t l = in->Take(2) | 1;
      data[0] = static_cast<std::uint8_t>(l >> 8);
      data[1] = static_cast<std::uint8_t>(l);
      std::memset(data + 2, 0, 6);
    }
    if (op == 0x28 && type == 0) {
      const std::uint32_t choice = in->Take(1);
      const std::uint32_t n = std::min<std::uint32_t>(r.TransferLength, in->Take(3));
      // Low two bits zero claim a full read; otherwise the count is the input's, capped at the
      // request. The three count bytes are consumed either way.
      result.returned = (choice & 3) == 0 ? r.TransferLength : n;
      if ((choice & 0x0C) != 0) {
        *r.Status = 0x04;
        static constexpr int kCodes[] = {0x3B09, 0x3B0A, 0x2400};
        // Bits 2 and 3 pick the code: choice 0x08 gives 2, index 1, so 0x3B0A. Zero was excluded
        // above, which keeps the index from going to -1.
        const int code = kCodes[((choice >> 2) & 3) - 1];
        // The top three bits of choice become the filemark, end-of-medium and incorrect-length
        // flags of sense byte 2. The sense key and the information field stay zero, so no residue
        // is ever reported.
        std::uint8_t sense[14] = {0xF0, 0, static_cast<std::uint8_t>(choice & 0xE0), 0, 0, 0, 0, 6, 0, 0, 0, 0,
                                  static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
        std::memcpy(r.SenseBuffer, sense, std::min<std::size_t>(sizeof sense, r.SenseLength));
      }
      // Once the input is used up, choice reads as zero, which would mean full reads for ever;
      // returning nothing ends the image data instead.
      if (in->at >= in->size && (choice & 0x0C) == 0) result.returned = 0;
    }
    return result;
  }
  DeviceCallResult SetTimeout(std::uint32_t) override { return {}; }
  DeviceCallResult GetInfo(ScsiScanInfo&) override { return {}; }
};

struct FuzzLibrary : testing::ScriptedScannerLibrary {
  FuzzDevice* device = nullptr;
  std::unique_ptr<IStillImageDevice> MakeDevice(int) override {
    auto d = std::make_unique<FuzzDevice>();
    // The caller owns the device; this pointer only borrows it and is valid as long as that owner
    // keeps it.
    device = d.get();
    return d;
  }
};

struct Answers : IWiaMiniDrvCallBack {
  Input* in;
  SaneFrameSink* sink;
  explicit Answers(Input* i, SaneFrameSink* s) : in(i), sink(s) {}
  HRESULT MiniDrvCallback(std::int32_t reason, std::int32_t status, std::int32_t percent, std::int32_t offset,
                          std::int32_t length, MINIDRV_TRANSFER_CONTEXT* t, std::int32_t reserved) override {
    // A block longer than the transfer buffer is a failure of the driver even if no byte was
    // touched outside it.
    if (reason == IT_MSG_DATA && (length < 0 || length > t->lBufferSize)) std::abort();
    // Each callback uses one byte. 0xFE and 0xFD answer without telling the sink; exhausted input
    // gives 0, so the call goes through.
    const std::uint32_t a = in->Take(1);
    if (a == 0xFE) return S_FALSE;
    if (a == 0xFD) return E_FAIL;
    // The sink never blocks here: its queue holds more than any page.
    const HRESULT hr = sink->MiniDrvCallback(reason, status, percent, offset, length, t, reserved);
    // An E_FAIL of the sink's own is hidden, so that this failure reaches the driver only when the
    // input asks for it.
    return hr == E_FAIL ? S_OK : hr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plat::ScopedManualClock clock;
  Input in{data, size};
  // Declared before the driver object, which holds a reference to it, so that it is destroyed
  // after it.
  FuzzLibrary library;
  testing::ScriptedDriver d(testing::ScannerModel{}, true, nullptr, &library);
  if (!d.ok() || library.device == nullptr) return 0;
  // This state belongs to the class and outlives the driver object; without the reset one input
  // could change the outcome of the next.
  CCQlnWiaDriver::SetPaperEmptyPending(false);
  // The order of these Take calls is the input format: width in bytes 0 and 1, lines in 2, depth
  // in 3, buffer size in 4 to 6, medium in 7. Reordering them changes the meaning of every saved
  // input.
  const std::int32_t width = static_cast<std::int32_t>(in.Take(2) % 3000);
  const std::int32_t lines = static_cast<std::int32_t>(in.Take(1) % 40);
  static constexpr std::int32_t kDepths[] = {1, 8, 24, 16};
  const std::int32_t depth = kDepths[in.Take(1) & 3];
  const std::int32_t bufferSize = static_cast<std::int32_t>(in.Take(3) % 70000);
  const std::uint32_t medium = in.Take(1);
  // Written straight to the store without drvValidateItemProperties, so the transfer also meets
  // zero sizes and combinations that do not match the data type set below.
  d.store.wiasWritePropLong(d.child, WIA_IPA_PIXELS_PER_LINE, width);
  d.store.wiasWritePropLong(d.child, WIA_IPA_NUMBER_OF_LINES, lines);
  d.store.wiasWritePropLong(d.child, WIA_IPA_DEPTH, depth);
  // Bit 0 of medium selects a file, bit 1 the BMP format and bit 2 a buffer allocated by the
  // driver: 5 is a file in MEMORYBMP with the driver's own buffer.
  const bool file = (medium & 1) != 0;
  d.store.wiasWritePropLong(d.child, WIA_IPA_TYMED, file ? TYMED_FILE : TYMED_CALLBACK);
  d.store.wiasWritePropGuid(d.child, WIA_IPA_FORMAT, (medium & 2) != 0 ? WiaImgFmt_BMP : WiaImgFmt_MEMORYBMP);
  GenericScanner& s = *d.driver->Scanner();
  s.SetDataType(static_cast<std::int32_t>(in.Take(1) % 4));
  s.SetIntensity(static_cast<std::int32_t>(in.Take(2) % 2001) - 1000);
  s.SetContrast(static_cast<std::int32_t>(in.Take(2) % 2001) - 1000);
  // From here on the device draws on the input, after the 13 bytes of settings.
  library.device->in = &in;

  SaneFrameSink sink(64u << 20);
  Answers answers(&in, &sink);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize));
  MINIDRV_TRANSFER_CONTEXT t;
  t.bClassDrvAllocBuf = (medium & 4) == 0;
  t.pTransferBuffer = t.bClassDrvAllocBuf ? buffer.data() : nullptr;
  t.lBufferSize = t.bClassDrvAllocBuf ? bufferSize : 0;
  // With no buffer passed in, the size reaches the driver through the property instead of the
  // context.
  if (!t.bClassDrvAllocBuf) d.store.wiasWritePropLong(d.child, WIA_IPA_BUFFER_SIZE, bufferSize);
  t.pIWiaMiniDrvCallBack = &answers;
  t.hFile = file ? ::memfd_create("page", MFD_CLOEXEC) : -1;
  std::int32_t error = 0;
  // The result is ignored because failing is a valid outcome; only the checks below decide.
  d.driver->drvAcquireItemData(&d.store, d.child, 0, &t, &error);
  if (library.device->scans != library.device->stops) std::abort();
  // A buffer the driver allocated must be given back and its pointer cleared before it returns, on
  // failure too.
  if (!t.bClassDrvAllocBuf && t.pTransferBuffer != nullptr) std::abort();
  if (file) {
    // The sink also parses whatever the driver left in the file, complete or not.
    sink.FeedFile(t.hFile, false);
    ::close(t.hFile);
  }
  // The driver is torn down after this, and its last commands then get plain success again.
  library.device->in = nullptr;
  return 0;
}
