// The transfer of the image item: page loop, the scanner's reads turned into
// bitmap lines in the one transfer buffer, the white filling of a page the
// scanner ended early, and the bitmap header of a file corrected at the end.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/clock.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane {
namespace {

// Shared by every driver object of the process.
std::atomic<std::uint8_t> g_paperEmptyPending{0};

constexpr int kSenseEndOfPage = 0x3B09;
constexpr int kSenseEndOfMedium = 0x3B0A;
constexpr std::size_t kFileHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;

void TraceFailure(const char* text, HRESULT hr) {
  DriverTrace::Trace(text, hr, kTraceErrors);
  DriverTrace::TraceErrorText(hr);
}

bool CallbackMedium(std::int32_t tymed) { return tymed == TYMED_CALLBACK || tymed == TYMED_MULTIPAGE_CALLBACK; }

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n, std::size_t* got) {
  *got = 0;
  while (*got < n) {
    const ssize_t r = ::read(fd, p + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

std::size_t WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

}  // namespace

bool CCQlnWiaDriver::PaperEmptyPending() { return g_paperEmptyPending.load() != 0; }
void CCQlnWiaDriver::SetPaperEmptyPending(bool pending) { g_paperEmptyPending.store(pending ? 1 : 0); }

void CCQlnWiaDriver::SwapBuffer24(std::uint8_t* buffer, std::int32_t count) {
  CallTrace trace("CCQlnWiaDriver::SwapBuffer24");
  if (buffer == nullptr) return;
  for (std::int32_t i = 0; i + 2 < count; i += 3) std::swap(buffer[i], buffer[i + 2]);
}

std::int32_t CCQlnWiaDriver::AlignInPlace(std::uint8_t* buffer, std::int32_t count, std::int32_t packed,
                                          std::int32_t stride) {
  CallTrace trace("::AlignInPlace");
  if (buffer == nullptr || packed < 1 || stride < packed || packed % 4 == 0) return count;
  const std::int32_t lines = count / packed;
  // The last line first: each moves to a higher place.
  for (std::int32_t line = lines - 1; line >= 0; --line) {
    std::uint8_t* to = buffer + static_cast<std::size_t>(line) * stride;
    std::memmove(to, buffer + static_cast<std::size_t>(line) * packed, packed);
    // The bytes between the lines carry nothing of an earlier block.
    std::memset(to + packed, 0, stride - packed);
  }
  return lines * stride;
}

void CCQlnWiaDriver::AdjustColorBalance(std::uint8_t* buffer, std::int32_t count, std::int32_t contrast,
                                        std::int32_t intensity) {
  CallTrace trace("CCQlnWiaDriver::AdjustColorBalance");
  if (buffer == nullptr) return;
  const double c = std::clamp(contrast, -127, 127);
  const double b = std::clamp(intensity, -127, 127);
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    const double t = (i - c) * 255.0 / (255.0 - 2.0 * c) + b;
    table[i] = static_cast<std::uint8_t>(std::clamp(std::floor(t + 0.5), 0.0, 255.0));
  }
  for (std::int32_t i = 0; i < count; ++i) buffer[i] = table[buffer[i]];
}

std::int32_t CCQlnWiaDriver::TrimLines(std::uint8_t* buffer, std::int32_t count, std::int32_t lineSize,
                                       std::int32_t keep) {
  if (buffer == nullptr || lineSize < 1 || keep < 1 || lineSize - keep < 1) return count;
  const std::int32_t lines = count / lineSize;
  for (std::int32_t line = 1; line < lines; ++line)
    std::memmove(buffer + static_cast<std::size_t>(line) * keep, buffer + static_cast<std::size_t>(line) * lineSize,
                 keep);
  return keep * lines;
}

std::int32_t CCQlnWiaDriver::ThresholdPack(std::uint8_t* buffer, std::int32_t count, std::int32_t width,
                                           std::int32_t threshold, std::int32_t intensity) {
  if (buffer == nullptr || width < 1 || count < 1) return 0;
  std::int32_t out = 0;
  for (std::int32_t start = 0; start < count; start += width) {
    const std::int32_t pixels = std::min(width, count - start);
    // The packed bytes never overtake the grey line they come from.
    for (std::int32_t x = 0; x < pixels; x += 8) {
      std::uint8_t byte = 0;
      for (std::int32_t bit = 0; bit < 8 && x + bit < pixels; ++bit)
        if (static_cast<std::int32_t>(buffer[start + x + bit]) + intensity > threshold) byte |= 0x80u >> bit;
      buffer[out++] = byte;
    }
  }
  return out;
}

bool CCQlnWiaDriver::IsPreviewScan(WiaPropertyStore& service, WiaDrvItem* item) {
  WiaDrvItem* root = nullptr;
  if (Failed(service.wiasGetRootItem(item, &root)) || root == nullptr) {
    DriverTrace::Trace("IsPreviewScan, No Preview Property Found on ROOT item!", 0, kTraceInfo);
    return false;
  }
  std::int32_t preview = 0;
  const HRESULT hr = service.wiasReadPropLong(root, WIA_DPS_PREVIEW, &preview, false);
  if (hr != S_OK) {
    TraceFailure("IsPreviewScan, Failed to read Preview Property.", Failed(hr) ? hr : E_FAIL);
    return false;
  }
  return preview > 0;
}

std::int32_t CCQlnWiaDriver::GetPageCount(WiaPropertyStore& service, WiaDrvItem* item) {
  CallTrace trace("CCQlnWiaDriver::GetPageCount");
  WiaDrvItem* root = nullptr;
  std::int32_t pages = 1;
  if (Succeeded(service.wiasGetRootItem(item, &root)) && root != nullptr) {
    std::int32_t value = 0;
    if (service.wiasReadPropLong(root, WIA_DPS_PAGES, &value, false) == S_OK) pages = value == 0 ? 1 : value;
  }
  return pages;
}

HRESULT CCQlnWiaDriver::HandOver(WiaPropertyStore& service, MINIDRV_TRANSFER_CONTEXT& t, std::int32_t block,
                                 std::int32_t percent, std::int32_t& done) {
  if (t.tymed == TYMED_FILE) {
    t.lItemSize = block;
    HRESULT hr = service.wiasWritePageBufToFile(&t);
    if (Failed(hr)) return hr;
    if (t.pIWiaMiniDrvCallBack != nullptr)
      hr = t.pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_STATUS, IT_STATUS_TRANSFER_TO_CLIENT, percent, 0, 0,
                                                   nullptr, 0);
    done += block;
    return hr;
  }
  if (CallbackMedium(t.tymed)) {
    if (t.pIWiaMiniDrvCallBack == nullptr) return E_INVALIDARG;
    const HRESULT hr = t.pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, percent,
                                                               t.cbOffset, block, &t, 0);
    t.cbOffset += block;
    done += block;
    return hr;
  }
  return E_FAIL;
}

HRESULT CCQlnWiaDriver::AcquirePage(WiaPropertyStore& service, WiaDrvItem* item, MINIDRV_TRANSFER_CONTEXT& t,
                                    bool& driverBuffer, bool& early, std::int32_t& done) {
  GenericScanner& s = *m_scanner;
  early = true;
  done = 0;
  HRESULT hr = S_OK;
  if (t.bClassDrvAllocBuf) {
    DriverTrace::Trace("WIA allocated buffer", t.lBufferSize, kTraceInfo);
    if (t.pTransferBuffer == nullptr || t.lBufferSize < 1) return E_INVALIDARG;
  } else {
    std::int32_t size = 0;
    hr = service.wiasReadPropLong(item, WIA_IPA_BUFFER_SIZE, &size, true);
    if (hr != S_OK) {
      hr = Failed(hr) ? hr : E_INVALIDARG;
      TraceFailure("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_BUFFER_SIZE", hr);
      return hr;
    }
    if (size < 1) return E_INVALIDARG;
    t.pTransferBuffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)];
    if (t.pTransferBuffer == nullptr) return E_OUTOFMEMORY;
    driverBuffer = true;
    t.lBufferSize = size;
    DriverTrace::Trace("Driver allocated buffer", size, kTraceInfo);
  }
  hr = service.wiasGetImageInformation(item, 0, &t);
  if (Failed(hr)) return hr;
  // A client's bitmap is top-down; the file's header is corrected at its end.
  if (t.tymed != TYMED_FILE && t.lBufferSize >= 12) Put32(t.pTransferBuffer + 8, 0u - Get32(t.pTransferBuffer + 8));
  std::int32_t D = 0, W = 0;
  hr = service.wiasReadPropLong(item, WIA_IPA_DEPTH, &D, true);
  if (hr != S_OK) {
    hr = Failed(hr) ? hr : E_INVALIDARG;
    TraceFailure("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_DEPTH", hr);
    return hr;
  }
  hr = service.wiasReadPropLong(item, WIA_IPA_PIXELS_PER_LINE, &W, true);
  if (hr != S_OK) {
    hr = Failed(hr) ? hr : E_INVALIDARG;
    TraceFailure("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_PIXELS_PER_LINE", hr);
    return hr;
  }
  if ((D != 1 && D != 8 && D != 24) || W < 1) return E_INVALIDARG;
  const std::int64_t S = BitmapStride(W, D);
  const std::int64_t P = (static_cast<std::int64_t>(D) * W + 7) / 8;
  const std::int64_t T = static_cast<std::int64_t>(t.lLines) * S + t.lHeaderSize;
  const std::int64_t I = static_cast<std::int64_t>(t.lImageSize) + t.lHeaderSize;
  if (S == 0 || T > std::numeric_limits<std::int32_t>::max() || I > std::numeric_limits<std::int32_t>::max())
    return E_INVALIDARG;
  t.cbOffset = 0;
  if (P != S) t.lImageSize = static_cast<std::int32_t>(t.lLines * S);
  early = false;
  const std::int64_t L = s.LineSize();
  // A scan start that learnt no line size leaves nothing to read.
  if (L < 1) return E_FAIL;
  const std::int64_t K = D == 24 ? 3LL * W : W;
  // In place: a line is never longer in the buffer than the larger of the
  // scanner's and the bitmap's line, so no request may hold more such lines.
  const std::int64_t linesPerBuffer = t.lBufferSize / std::max(L, S);
  std::int64_t linesRead = 0;
  int lastSense = 0;
  std::int64_t block = t.lHeaderSize;
  std::int32_t d = 0;
  // A scanner not ready yet answers empty reads; one that never delivers
  // again must not hold the client and the reservation for ever.
  std::uint64_t lastBytesAt = plat::TickCount64();
  for (;;) {
    if (lastSense == kSenseEndOfMedium) break;
    const auto percent = std::min<std::int32_t>(
        95, static_cast<std::int32_t>(static_cast<float>(done + block) * 100.0f / static_cast<float>(T)));
    hr = HandOver(service, t, static_cast<std::int32_t>(block), percent, d);
    done = d;
    // A failed or cancelled handover ends the page even with the page complete.
    if (hr != S_OK) return hr;
    if (done >= T) break;
    // Whole scanner lines, as many as the buffer holds and the page still
    // has: the bitmap bytes left (image size - converted) undercount the
    // lines whenever the scanner's line is longer than the bitmap's, which
    // would leave the page's last lines white.
    const std::int64_t lines = std::min<std::int64_t>(linesPerBuffer, t.lLines - linesRead);
    const std::int64_t request = lines * L;
    if (request < 1) break;
    std::uint32_t count = 0;
    const int r = s.ReadImageData(t.pTransferBuffer, static_cast<std::int32_t>(request), &count);
    if (r == 2) {
      lastSense = s.GetLastSenseCode();
    } else if (r != 0) {
      return E_FAIL;
    }
    DriverTrace::Trace("drvAcquireItemData, bytes read", static_cast<std::int32_t>(count), kTraceCalls);
    if (count != 0 || lastSense != 0) {
      lastBytesAt = plat::TickCount64();
    } else if (plat::TickCount64() - lastBytesAt >= kLineSizeWaitLimitMs) {
      DriverTrace::Trace("drvAcquireItemData, the scanner sends no more data", 0, kTraceErrors);
      return E_FAIL;
    } else {
      plat::SleepMs(kLineSizePollMs);
    }
    auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, request));
    linesRead += n / L;
    if (t.lDepth != 1) AdjustColorBalance(t.pTransferBuffer, n, s.Contrast(), s.Intensity());
    n = TrimLines(t.pTransferBuffer, n, static_cast<std::int32_t>(L), static_cast<std::int32_t>(K));
    if (t.lDepth == 24) {
      SwapBuffer24(t.pTransferBuffer, n);
    } else if (D == 1 && n > 0) {
      n = ThresholdPack(t.pTransferBuffer, n, W, s.Threshold(), s.Intensity());
    }
    n = AlignInPlace(t.pTransferBuffer, n, static_cast<std::int32_t>(P), static_cast<std::int32_t>(S));
    block = n;
    if (lastSense == kSenseEndOfPage) break;
  }
  // The rest of a page the scanner ended early is white; a page whose image
  // is larger than its bitmap ends with the bitmap.
  const std::int64_t limit = std::min(I, T);
  if (done < limit) {
    std::memset(t.pTransferBuffer, 0xFF, static_cast<std::size_t>(t.lBufferSize));
    while (done < limit) {
      std::int64_t b = std::min<std::int64_t>(t.lBufferSize, T - done);
      if (b >= S) b = b / S * S;
      const auto percent = static_cast<std::int32_t>(static_cast<float>(done + b) * 100.0f / static_cast<float>(T));
      hr = HandOver(service, t, static_cast<std::int32_t>(b), percent, d);
      done = d;
      if (hr != S_OK) return hr;
    }
  }
  return S_OK;
}

HRESULT CCQlnWiaDriver::RewriteBitmapHeader(WiaPropertyStore& service, WiaDrvItem* item,
                                            MINIDRV_TRANSFER_CONTEXT& t, std::int32_t done) {
  if (::lseek(t.hFile, 0, SEEK_SET) != 0) {
    DriverTrace::Trace("drvAcquireItemData, SetFilePointer Failed to set file pointer to the beginning of the file", 0,
                       kTraceErrors);
    return E_FAIL;
  }
  std::uint8_t h[kFileHeadersSize] = {};
  std::size_t got = 0;
  if (!ReadAll(t.hFile, h, sizeof h, &got)) {
    DriverTrace::Trace("drvAcquireItemData, ReadFile Failed to read data file", 0, kTraceErrors);
    return E_FAIL;
  }
  if (got < sizeof h) DriverTrace::Trace("Header was not read from the file correctly", static_cast<std::int32_t>(got), kTraceErrors);
  std::int32_t depth = 0, width = 0;
  HRESULT hr = service.wiasReadPropLong(item, WIA_IPA_DEPTH, &depth, true);
  if (hr != S_OK) {
    hr = Failed(hr) ? hr : E_INVALIDARG;
    TraceFailure("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_DEPTH", hr);
    return hr;
  }
  hr = service.wiasReadPropLong(item, WIA_IPA_PIXELS_PER_LINE, &width, true);
  if (hr != S_OK) {
    hr = Failed(hr) ? hr : E_INVALIDARG;
    TraceFailure("drvAcquireItemData, wiasReadPropLong Failed to read WIA_IPA_PIXELS_PER_LINE", hr);
    return hr;
  }
  const std::int64_t stride = BitmapStride(width, depth);
  const std::int64_t lines = stride > 0 ? (static_cast<std::int64_t>(done) - t.lHeaderSize) / stride : 0;
  const auto sizeImage = static_cast<std::uint32_t>(lines * stride);
  Put32(h + kBitmapFileHeaderSize + 8, static_cast<std::uint32_t>(-lines));
  Put32(h + kBitmapFileHeaderSize + 20, sizeImage);
  Put32(h + 2, sizeImage + Get32(h + 10));
  if (::lseek(t.hFile, 0, SEEK_SET) != 0) {
    DriverTrace::Trace("drvAcquireItemData, SetFilePointer Failed to set file pointer to the beginning of the file", 0,
                       kTraceErrors);
    return E_FAIL;
  }
  if (WriteAll(t.hFile, h, sizeof h) < sizeof h)
    DriverTrace::Trace("ScanItem, Header was not written to file correctly", 0, kTraceErrors);
  return S_OK;
}

HRESULT CCQlnWiaDriver::drvAcquireItemData(WiaPropertyStore* service, WiaDrvItem* item, std::int32_t /*flags*/,
                                           MINIDRV_TRANSFER_CONTEXT* transfer, std::int32_t* deviceError) {
  CallTrace trace("CCQlnWiaDriver::drvAcquireItemData");
  if (service == nullptr || item == nullptr || transfer == nullptr || deviceError == nullptr) return E_INVALIDARG;
  *deviceError = 0;
  if (ScannerCapability(41) != 0) return STG_E_INVALIDFUNCTION;
  if (g_paperEmptyPending.exchange(0) != 0) return WIA_ERROR_PAPER_EMPTY;
  // The access object comes with the first lock.
  if (!m_scanner) return HR_NOT_READY;
  GenericScanner& s = *m_scanner;
  const bool preview = IsPreviewScan(*service, item);
  DriverTrace::Trace(preview ? "drvAcquireItemData, Preview Property is SET" : "drvAcquireItemData, Preview Property is NOT SET",
                     0, kTraceInfo);
  std::int32_t pages = 1;
  if (m_feederMode != 0) pages = GetPageCount(*service, item);
  DriverTrace::Trace("drvAcquireItemData, Pages to Scan= ", pages, kTraceInfo);
  if (pages < 1) return E_FAIL;
  HRESULT result = S_OK;
  std::int32_t pageIndex = 0;
  while (pages > 0) {
    if (m_feederMode != 0 && !s.HasPaper()) {
      DriverTrace::Trace("drvAcquireItemData, Scanner Reports No Paper ", 0, kTraceErrors);
      g_paperEmptyPending.store(0);
      return pageIndex > 0 ? WIA_STATUS_END_OF_MEDIA : WIA_ERROR_PAPER_EMPTY;
    }
    s.LoadPaper();
    s.WaitWhileBusy();
    s.StartScan();
    bool driverBuffer = false, early = false;
    std::int32_t done = 0;
    HRESULT hr = AcquirePage(*service, item, *transfer, driverBuffer, early, done);
    if (!early) DriverTrace::Trace("Scan 2", 0, kTraceInfo);
    if (driverBuffer) {
      delete[] transfer->pTransferBuffer;
      transfer->pTransferBuffer = nullptr;
      transfer->lBufferSize = 0;
    }
    if (!early && transfer->tymed == TYMED_FILE && transfer->guidFormatID == WiaImgFmt_BMP) {
      const HRESULT rewrite = RewriteBitmapHeader(*service, item, *transfer, done);
      if (Failed(rewrite)) hr = rewrite;
    }
    // Every started page is stopped, also after an early failure.
    s.StopScan();
    if (hr != S_OK) return hr;
    --pages;
    bool last = false;
    if (CallbackMedium(transfer->tymed)) {
      DriverTrace::Trace("TYMED_CALLBACK", 0, kTraceInfo);
      const HRESULT end = service->wiasSendEndOfPage(item, pageIndex, transfer);
      if (Failed(end)) {
        TraceFailure("drvAcquireItemData, wiasSendEndOfPage Failed", end);
        result = end;
        last = true;
      }
    }
    ++pageIndex;
    s.LoadPaper();
    s.WaitWhileBusy();
    if (m_feederMode != 0 && !preview) g_paperEmptyPending.store(1);
    if (last) return result;
  }
  return result;
}

}  // namespace qln::sane
