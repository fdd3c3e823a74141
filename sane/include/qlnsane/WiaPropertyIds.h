// Property ids of the driver's two items and the values they take.
#pragma once

#include <cstdint>

namespace qln::sane {

// Device (root) properties.
inline constexpr std::uint32_t WIA_DPA_FIRMWARE_VERSION = 1026;
// Sheet and bed sizes are in thousandths of an inch, not pixels: 8500 is 8.5 inches, which at 300
// dpi spans 8500 * 300 / 1000 = 2550 pixels.
inline constexpr std::uint32_t WIA_DPS_HORIZONTAL_BED_SIZE = 3074;
inline constexpr std::uint32_t WIA_DPS_VERTICAL_BED_SIZE = 3075;
inline constexpr std::uint32_t WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE = 3076;
inline constexpr std::uint32_t WIA_DPS_VERTICAL_SHEET_FEED_SIZE = 3077;
inline constexpr std::uint32_t WIA_DPS_SHEET_FEEDER_REGISTRATION = 3078;
inline constexpr std::uint32_t WIA_DPS_HORIZONTAL_BED_REGISTRATION = 3079;
inline constexpr std::uint32_t WIA_DPS_VERTICAL_BED_REGISTRATION = 3080;
inline constexpr std::uint32_t WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES = 3086;
inline constexpr std::uint32_t WIA_DPS_DOCUMENT_HANDLING_STATUS = 3087;
// Holds FEEDER or FLATBED; the status property before it reports readiness with the separate
// FEED_READY and FLAT_READY bits.
inline constexpr std::uint32_t WIA_DPS_DOCUMENT_HANDLING_SELECT = 3088;
inline constexpr std::uint32_t WIA_DPS_OPTICAL_XRES = 3090;
inline constexpr std::uint32_t WIA_DPS_OPTICAL_YRES = 3091;
inline constexpr std::uint32_t WIA_DPS_MAX_SCAN_TIME = 3095;
inline constexpr std::uint32_t WIA_DPS_PAGES = 3096;
// Takes WIA_FINAL_SCAN (0) or WIA_PREVIEW_SCAN (1).
inline constexpr std::uint32_t WIA_DPS_PREVIEW = 3100;
inline constexpr std::uint32_t WIA_DPS_SHOW_PREVIEW_CONTROL = 3103;
inline constexpr std::uint32_t WIA_DPS_MIN_HORIZONTAL_SHEET_FEED_SIZE = 3104;
inline constexpr std::uint32_t WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE = 3105;

// Item properties.
inline constexpr std::uint32_t WIA_IPA_ITEM_FLAGS = 4101;
inline constexpr std::uint32_t WIA_IPA_ACCESS_RIGHTS = 4102;
inline constexpr std::uint32_t WIA_IPA_DATATYPE = 4103;
inline constexpr std::uint32_t WIA_IPA_DEPTH = 4104;
inline constexpr std::uint32_t WIA_IPA_PREFERRED_FORMAT = 4105;
inline constexpr std::uint32_t WIA_IPA_FORMAT = 4106;
inline constexpr std::uint32_t WIA_IPA_COMPRESSION = 4107;
// The valid formats depend on this medium, so after a change wiasUpdateValidFormat has to rebuild
// the list of WIA_IPA_FORMAT.
inline constexpr std::uint32_t WIA_IPA_TYMED = 4108;
inline constexpr std::uint32_t WIA_IPA_CHANNELS_PER_PIXEL = 4109;
inline constexpr std::uint32_t WIA_IPA_BITS_PER_CHANNEL = 4110;
inline constexpr std::uint32_t WIA_IPA_PLANAR = 4111;
inline constexpr std::uint32_t WIA_IPA_PIXELS_PER_LINE = 4112;
inline constexpr std::uint32_t WIA_IPA_BYTES_PER_LINE = 4113;
inline constexpr std::uint32_t WIA_IPA_NUMBER_OF_LINES = 4114;
inline constexpr std::uint32_t WIA_IPA_ITEM_SIZE = 4116;
inline constexpr std::uint32_t WIA_IPA_BUFFER_SIZE = 4118;
inline constexpr std::uint32_t WIA_IPA_FILENAME_EXTENSION = 4123;
// Combines an image type in the low bits with a size or quality wish from 0x10000 up: colour at
// best quality is 1 | 0x20000 = 0x20001.
inline constexpr std::uint32_t WIA_IPS_CUR_INTENT = 6146;
inline constexpr std::uint32_t WIA_IPS_XRES = 6147;
inline constexpr std::uint32_t WIA_IPS_YRES = 6148;
inline constexpr std::uint32_t WIA_IPS_XPOS = 6149;
inline constexpr std::uint32_t WIA_IPS_YPOS = 6150;
// Position and extent count pixels at the current resolution, so the same area needs new values
// when the resolution changes: 2550 pixels at 300 dpi become 1275 at 150.
inline constexpr std::uint32_t WIA_IPS_XEXTENT = 6151;
inline constexpr std::uint32_t WIA_IPS_YEXTENT = 6152;
inline constexpr std::uint32_t WIA_IPS_PHOTOMETRIC_INTERP = 6153;
inline constexpr std::uint32_t WIA_IPS_BRIGHTNESS = 6154;
inline constexpr std::uint32_t WIA_IPS_CONTRAST = 6155;
inline constexpr std::uint32_t WIA_IPS_THRESHOLD = 6159;
inline constexpr std::uint32_t WIA_IPS_WARM_UP_TIME = 6161;

// Document handling.
inline constexpr std::int32_t FEEDER = 1;
inline constexpr std::int32_t FLATBED = 2;
// Equal in value to FEEDER, but a bit of the status, not of the selection; the two sets are not
// interchangeable in meaning.
inline constexpr std::int32_t FEED_READY = 1;
inline constexpr std::int32_t FLAT_READY = 2;
inline constexpr std::int32_t WIA_ITEM_RW = 3;
// Zero means the control is shown, so this must not be read as a boolean.
inline constexpr std::int32_t WIA_SHOW_PREVIEW_CONTROL = 0;
inline constexpr std::int32_t WIA_PACKED_PIXEL = 0;
inline constexpr std::int32_t WIA_PHOTO_WHITE_1 = 0;

// Access flags of the tables.
inline constexpr std::uint32_t kAccessReadOnly = 9;    // READ|NONE
// 1 + 2 + 16; the property's valid values must then fill minimum, nominal, maximum and step.
inline constexpr std::uint32_t kAccessRange = 19;      // READ|WRITE|RANGE
inline constexpr std::uint32_t kAccessList = 35;       // READ|WRITE|LIST
// Without the write bit a client's change is refused, although the valid bits are still published.
inline constexpr std::uint32_t kAccessFlagRead = 65;   // READ|FLAG
inline constexpr std::uint32_t kAccessFlagWrite = 67;  // READ|WRITE|FLAG

}  // namespace qln::sane
