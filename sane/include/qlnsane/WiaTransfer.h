// The transfer record the service hands to drvAcquireItemData, the callback
// the driver hands its blocks to, and the bitmap header the service puts at
// the start of the transfer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlnsane/WiaPropertyStore.h"
#include "qlnsane/hresult.h"

namespace qln::sane {

// Callback messages and states.
inline constexpr std::int32_t IT_MSG_DATA_HEADER = 1;
inline constexpr std::int32_t IT_MSG_DATA = 2;
inline constexpr std::int32_t IT_MSG_STATUS = 3;
inline constexpr std::int32_t IT_MSG_TERMINATION = 4;
inline constexpr std::int32_t IT_MSG_NEW_PAGE = 5;
inline constexpr std::int32_t IT_STATUS_TRANSFER_FROM_DEVICE = 1;
inline constexpr std::int32_t IT_STATUS_PROCESSING_DATA = 2;
inline constexpr std::int32_t IT_STATUS_TRANSFER_TO_CLIENT = 4;

inline constexpr std::size_t kBitmapFileHeaderSize = 14;
inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
// The largest header: the file header, the information header and 256 grey entries.
inline constexpr std::size_t kLargestBitmapHeader = kBitmapFileHeaderSize + kBitmapInfoHeaderSize + 256 * 4;

struct MINIDRV_TRANSFER_CONTEXT;

class IWiaMiniDrvCallBack {
 public:
  virtual ~IWiaMiniDrvCallBack() = default;
  // S_OK goes on, S_FALSE cancels, a failure ends the transfer.
  virtual HRESULT MiniDrvCallback(std::int32_t reason, std::int32_t status, std::int32_t percent, std::int32_t offset,
                                  std::int32_t length, MINIDRV_TRANSFER_CONTEXT* transfer, std::int32_t reserved) = 0;
};

struct MINIDRV_TRANSFER_CONTEXT {
  std::int32_t lWidthInPixels = 0;
  std::int32_t lLines = 0;
  std::int32_t lDepth = 0;
  std::int32_t lXRes = 0;
  std::int32_t lYRes = 0;
  Guid guidFormatID;
  std::int32_t tymed = 0;
  // The file of TYMED_FILE: a descriptor here.
  int hFile = -1;
  std::int32_t cbOffset = 0;
  std::int32_t lBufferSize = 0;
  std::uint8_t* pTransferBuffer = nullptr;
  bool bClassDrvAllocBuf = false;
  IWiaMiniDrvCallBack* pIWiaMiniDrvCallBack = nullptr;
  std::int32_t lImageSize = 0;
  std::int32_t lHeaderSize = 0;
  std::int32_t lItemSize = 0;
  std::int32_t lPage = 0;
};

// Bitmap line length of depth x width bits: whole 32-bit words; 0 when it
// does not fit 32 bits.
std::int64_t BitmapStride(std::int64_t width, std::int64_t depth);

// What a bitmap header says of its image; valid false when the bytes are
// not one the service writes (too short, another size of information
// header, a depth other than 1, 8 or 24, a width or height out of bounds).
struct BitmapHeaderInfo {
  bool valid = false;
  bool fileHeader = false;
  std::int32_t width = 0;
  std::int32_t lines = 0;
  bool topDown = false;
  std::int32_t depth = 0;
  std::int64_t stride = 0;
  // Bytes before the first line: the file header's bfOffBits, or the
  // information header and its palette.
  std::int64_t dataOffset = 0;
};
BitmapHeaderInfo ParseBitmapHeader(const std::uint8_t* bytes, std::size_t size);

}  // namespace qln::sane
