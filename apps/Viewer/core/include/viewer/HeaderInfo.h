// The header-information box (key I of every viewer): the text header of a
// data file shown in a message box.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace qln::viewer {

// The tags the main program's box knows, and the first five of them, which
// the light-profile, stitching and camera check viewers pass.
inline constexpr std::string_view kConHeaderInfoTags[] = {
    "[Light Profile]", "[Noise Test]", "[Stitch Test]", "[G3 Light Profile]", "[Rawtap]", "[Oscilloscope]", "[MTF]",
};
inline constexpr std::span<const std::string_view> kAllHeaderInfoTags{kConHeaderInfoTags};
inline constexpr std::span<const std::string_view> kViewerHeaderInfoTags{kConHeaderInfoTags, 5};

inline constexpr char kOldConFileText[] = "Old Con-file.\nNo Header Information available";
inline constexpr char kViewerBoxCaption[] = "Scopel";

// The text the box shows for the file: its header (DataPointer bytes, at
// most what the file holds, up to a zero byte) when its first 100 bytes
// hold one of the tags, else the "Old Con-file." text; nothing (false) for
// an empty path or a file that cannot be opened for reading.
bool ConHeaderInfoText(const std::string& path, std::span<const std::string_view> tags, std::string& text);

// Shows that text in a box (plat::Notify); "Memory low" when
// the header cannot be held. Nothing for an empty path or an unreadable file.
void ShowConHeaderInfo(const std::string& path, std::span<const std::string_view> tags = kAllHeaderInfoTags);

}  // namespace qln::viewer
