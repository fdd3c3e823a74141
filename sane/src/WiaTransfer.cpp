// The service's image helpers for the transfer and the bitmap header they
// write and the SANE side reads back.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "qlnsane/WiaPropertyIds.h"
#include "qlnsane/WiaTransfer.h"

namespace qln::sane {
namespace {

// Stores the low 16 bits in little-endian order, one byte at a time, so neither the host's byte
// order nor the alignment of p matters. Higher bits are dropped, which lets Put32 pass its whole
// value for the lower half.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
// Get16 answers unsigned, so a high half of 0x8000 or more moves up without reaching a sign bit;
// the callers that need a signed field cast afterwards.
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// Entries of the palette: black and white for depth 1, a grey ramp for 8.
std::size_t PaletteEntries(std::int32_t depth) {
  // The parser finds the start of the pixels with these counts and the header writer fills the
  // palette by them, so both sides must keep the same numbers.
  if (depth == 1) return 2;
  if (depth == 8) return 256;
  return 0;
}

}  // namespace

// Bytes of a bitmap line, rounded up to a multiple of four. A width of 1001 at depth 8 gives 8039
// / 8 = 1004, already a multiple; 10 at depth 1 gives 41 / 8 = 5, cut to 4. Zero stands for a
// negative argument, an empty line or a result beyond 32 bits, so callers test for it.
std::int64_t BitmapStride(std::int64_t width, std::int64_t depth) {
  if (width < 0 || depth < 0) return 0;
  const std::int64_t stride = ((width * depth + 31) / 8) & ~std::int64_t{3};
  return stride > std::numeric_limits<std::int32_t>::max() ? 0 : stride;
}

BitmapHeaderInfo ParseBitmapHeader(const std::uint8_t* bytes, std::size_t size) {
  // Only the last step can set valid. An early return keeps what was filled in before it, so the
  // other fields mean something only when valid is true.
  BitmapHeaderInfo info;
  if (bytes == nullptr) return info;
  std::size_t at = 0;
  // Without the two letters the bytes are taken to begin with the info header, as in a memory
  // bitmap.
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    info.fileHeader = true;
    at = kBitmapFileHeaderSize;
  }
  // Covers the reads below, including the offset field at byte 10, which lies inside the file
  // header.
  if (size < at + kBitmapInfoHeaderSize) return info;
  const std::uint8_t* h = bytes + at;
  if (Get32(h) != kBitmapInfoHeaderSize) return info;
  const auto width = static_cast<std::int32_t>(Get32(h + 4));
  const auto height = static_cast<std::int32_t>(Get32(h + 8));
  const auto depth = static_cast<std::int32_t>(Get16(h + 14));
  // One plane and no compression; other layouts are refused.
  if (Get16(h + 12) != 1 || Get32(h + 16) != 0) return info;
  if (depth != 1 && depth != 8 && depth != 24) return info;
  // A page of more than 2^20 pixels a side is no scanner's.
  constexpr std::int32_t kLargestSide = 1 << 20;
  // The smallest 32-bit height has no positive counterpart, so it must be refused before the
  // negation in the next step.
  if (width < 1 || width > kLargestSide || height == std::numeric_limits<std::int32_t>::min()) return info;
  // A negative height marks lines stored from the top down. A height of 0 passes and gives a
  // bitmap without lines.
  const std::int32_t lines = height < 0 ? -height : height;
  if (lines > kLargestSide) return info;
  info.width = width;
  info.lines = lines;
  info.topDown = height < 0;
  info.depth = depth;
  info.stride = BitmapStride(width, depth);
  // Where the pixels start if no file header says otherwise: at depth 8 without a file header, 40
  // + 256 * 4 = 1064.
  const std::int64_t ownOffset =
      static_cast<std::int64_t>(at + kBitmapInfoHeaderSize + PaletteEntries(depth) * 4);
  info.dataOffset = ownOffset;
  if (info.fileHeader) {
    const std::int64_t off = Get32(bytes + 10);
    // The image cannot start inside the headers, nor far beyond them.
    if (off < static_cast<std::int64_t>(at + kBitmapInfoHeaderSize) || off > static_cast<std::int64_t>(kLargestBitmapHeader))
      return info;
    info.dataOffset = off;
  }
  info.valid = info.stride > 0;
  return info;
}

// Reads the item's properties, derives the sizes from them, fills the context and then writes the
// headers and palette to the start of the transfer buffer.
HRESULT WiaPropertyStore::wiasGetImageInformation(WiaDrvItem* item, std::int32_t /*flags*/,
                                                  MINIDRV_TRANSFER_CONTEXT* transfer) {
  if (item == nullptr || transfer == nullptr || !Owns(item)) return E_INVALIDARG;
  std::int32_t width = 0, lines = 0, depth = 0, xres = 0, yres = 0, tymed = 0;
  Guid format;
  HRESULT hr = wiasReadPropLong(item, WIA_IPA_PIXELS_PER_LINE, &width, true);
  if (hr == S_OK) hr = wiasReadPropLong(item, WIA_IPA_NUMBER_OF_LINES, &lines, true);
  if (hr == S_OK) hr = wiasReadPropLong(item, WIA_IPA_DEPTH, &depth, true);
  if (hr == S_OK) hr = wiasReadPropLong(item, WIA_IPS_XRES, &xres, true);
  if (hr == S_OK) hr = wiasReadPropLong(item, WIA_IPS_YRES, &yres, true);
  if (hr == S_OK) hr = wiasReadPropLong(item, WIA_IPA_TYMED, &tymed, true);
  if (hr == S_OK) hr = wiasReadPropGuid(item, WIA_IPA_FORMAT, &format, true);
  // A success code other than S_OK still means that a value was not read, so it becomes an error
  // here.
  if (hr != S_OK) return Failed(hr) ? hr : E_INVALIDARG;
  if (width < 1 || lines < 0 || (depth != 1 && depth != 8 && depth != 24)) return E_INVALIDARG;
  const std::int64_t stride = BitmapStride(width, depth);
  const std::int64_t imageSize = stride * lines;
  // The margin of 2048 exceeds the largest header, 14 + 40 + 1024 = 1078, so header plus image
  // still fits a signed 32-bit size.
  if (stride == 0 || imageSize > std::numeric_limits<std::int32_t>::max() - 2048) return E_INVALIDARG;
  const bool fileHeader = format == WiaImgFmt_BMP;
  if (!fileHeader && !(format == WiaImgFmt_MEMORYBMP)) return E_INVALIDARG;
  const std::size_t palette = PaletteEntries(depth) * 4;
  const std::size_t header = (fileHeader ? kBitmapFileHeaderSize : 0) + kBitmapInfoHeaderSize + palette;

  transfer->lWidthInPixels = width;
  transfer->lLines = lines;
  transfer->lDepth = depth;
  transfer->lXRes = xres;
  transfer->lYRes = yres;
  transfer->guidFormatID = format;
  transfer->tymed = tymed;
  transfer->lHeaderSize = static_cast<std::int32_t>(header);
  transfer->lImageSize = static_cast<std::int32_t>(imageSize);
  // The context is filled before this test, so a caller whose buffer is missing or too small gets
  // the error but can still read the sizes.
  if (transfer->pTransferBuffer == nullptr || transfer->lBufferSize < static_cast<std::int32_t>(header))
    return E_INVALIDARG;

  std::uint8_t* p = transfer->pTransferBuffer;
  // The reserved fields and the fourth byte of each palette entry are not written below and rely
  // on this.
  std::memset(p, 0, header);
  if (fileHeader) {
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<std::uint32_t>(header + imageSize));
    Put32(p + 10, static_cast<std::uint32_t>(header));
    p += kBitmapFileHeaderSize;
  }
  // Pixels per metre from dots per inch.
  auto perMetre = [](std::int32_t dpi) { return static_cast<std::uint32_t>((static_cast<std::int64_t>(dpi) * 10000 + 127) / 254); };
  Put32(p, kBitmapInfoHeaderSize);
  Put32(p + 4, static_cast<std::uint32_t>(width));
  // The height goes in positive, which stands for lines from the bottom up.
  Put32(p + 8, static_cast<std::uint32_t>(lines));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<std::uint32_t>(depth));
  Put32(p + 16, 0);
  Put32(p + 20, static_cast<std::uint32_t>(imageSize));
  // Adding 127, half of the divisor, rounds to the nearest: 300 dpi gives 3000127 / 254 = 11811.
  Put32(p + 24, perMetre(xres));
  Put32(p + 28, perMetre(yres));
  Put32(p + 32, static_cast<std::uint32_t>(palette / 4));
  Put32(p + 36, 0);
  std::uint8_t* entries = p + kBitmapInfoHeaderSize;
  const std::size_t count = palette / 4;
  for (std::size_t i = 0; i < count; ++i) {
    const auto grey = static_cast<std::uint8_t>(count == 2 ? i * 255 : i);
    entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = grey;
  }
  return S_OK;
}

// Writes lItemSize bytes from the start of the buffer at the file's current position. An item of 0
// bytes succeeds without a write, even with no buffer.
HRESULT WiaPropertyStore::wiasWritePageBufToFile(MINIDRV_TRANSFER_CONTEXT* transfer) {
  if (transfer == nullptr || transfer->hFile < 0 || transfer->lItemSize < 0 ||
      transfer->lItemSize > transfer->lBufferSize || (transfer->lItemSize > 0 && transfer->pTransferBuffer == nullptr))
    return E_INVALIDARG;
  const std::uint8_t* p = transfer->pTransferBuffer;
  std::size_t left = static_cast<std::size_t>(transfer->lItemSize);
  while (left > 0) {
    const ssize_t n = ::write(transfer->hFile, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A short write goes round again with the rest, but a write of 0 bytes counts as a failure,
    // since repeating it might never end.
    if (n <= 0) return E_FAIL;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return S_OK;
}

HRESULT WiaPropertyStore::wiasSendEndOfPage(WiaDrvItem* item, std::int32_t page, MINIDRV_TRANSFER_CONTEXT* transfer) {
  if (item == nullptr || transfer == nullptr || !Owns(item)) return E_INVALIDARG;
  if (transfer->pIWiaMiniDrvCallBack == nullptr) return E_INVALIDARG;
  transfer->lPage = page;
  const HRESULT hr =
      transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_NEW_PAGE, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, 0, transfer, 0);
  // A success code other than S_OK from the callback is not passed on.
  return Failed(hr) ? hr : S_OK;
}

}  // namespace qln::sane
