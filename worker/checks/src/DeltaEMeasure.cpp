/*
 * Measures colour differences (CIEDE2000) between sets of IT8 patches and judges them against
 * limits. The reference file is parsed into the patch order of It8PatchTag, colour patches first
 * and gray ones after, and measured sets must come in that same order, since patches are matched
 * by position alone. CalculateDE2000 is the common step: it compares a scan with the reference, a
 * camera with its neighbour, or a scan with the mean of its repeats. JudgeDeltaE then reads only
 * the summary figures.
 */
#include "checks/DeltaEMeasure.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pictures/Picture.h"
#include "platform/pixel_pass.h"

namespace qln::worker {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void Say(const DeltaELog& log, int level, const std::string& text) {
  if (log)
    log(level, text);
}

double De2000(const PatchColour& m, const PatchColour& r) {
  const cmsCIELab a{m.L, m.a, m.b};
  const cmsCIELab b{r.L, r.a, r.b};
  return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 big-endian to UTF-8; a lone surrogate becomes U+FFFD, a trailing odd
// byte is dropped, the text ends at the first NUL.
std::string Utf16BeToUtf8(const uint8_t* p, size_t bytes) {
  std::string out;
  const size_t units = bytes / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = (uint32_t{p[2 * i]} << 8) | p[2 * i + 1];
    if (u == 0)
      break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = (uint32_t{p[2 * i + 2]} << 8) | p[2 * i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
        // extra step of i skips the half just used.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

}  // namespace

// Index 0 is A1, and the letter moves on after kIt8Columns patches; the gray patches count from
// GS0. The parser stores its patches by this index.
std::string It8PatchTag(int index) {
  if (index < kIt8ColourPatches)
    return Format("%c%d", 'A' + index / kIt8Columns, index % kIt8Columns + 1);
  return Format("GS%d", index - kIt8ColourPatches);
}

int ParseIt8Reference(std::string text, std::vector<PatchColour>& reference, const DeltaELog& log) {
  reference.clear();
  text += "\n\n";
  const size_t sets = text.find("NUMBER_OF_SETS");
  // Searching from NUMBER_OF_SETS on keeps a BEGIN_DATA_FORMAT line ahead of it from being taken
  // for the start of the data.
  const size_t begin = (sets == std::string::npos || sets == 0) ? std::string::npos : text.find("BEGIN_DATA", sets);
  const size_t end = (begin == std::string::npos || begin == 0) ? std::string::npos : text.find("END_DATA", begin);
  if (end == std::string::npos || end == 0) {
    Say(log, 0, "Missing _DATA tag in file");
    return kErrDeltaESeeLog;
  }
  reference.reserve(kIt8Patches);
  for (int i = 0; i < kIt8Patches; ++i) {
    const std::string tag = It8PatchTag(i);
    const size_t at = text.find(tag, begin);
    if (at == std::string::npos) {
      Say(log, 0, Format("Unable to find tag : %s", tag.c_str()));
      // The patches read so far are dropped, so the caller gets either the full set or nothing.
      reference.clear();
      return kErrDeltaESeeLog;
    }
    float x = 0, y = 0, z = 0;
    PatchColour p;
    p.b = -9999.0;
    // The text ends in a NUL of its own, so the scan stops there at the latest.
    const int n = std::sscanf(text.c_str() + at + tag.size(), "%f %f %f %lf %lf %lf", &x, &y, &z, &p.L, &p.a, &p.b);
    if (n != 6 || p.b == -9999.0) {
      Say(log, 0, Format("Unable to parse tag : %s", tag.c_str()));
      reference.clear();
      return kErrDeltaESeeLog;
    }
    Say(log, 5, Format("%s %6.2f %6.2f %6.2f", tag.c_str(), p.L, p.a, p.b));
    reference.push_back(p);
  }
  return 0;
}

int ReadIt8ReferenceFile(const std::string& path, std::vector<PatchColour>& reference, const DeltaELog& log) {
  reference.clear();
  // Binary mode keeps the length from ftell equal to the bytes fread delivers, which the check
  // below depends on. The pointer closes the file on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    Say(log, 0, Format("Unable to open file %s", path.c_str()));
    return kErrDeltaEIt8NotInstalled;
  }
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0)
    size = std::ftell(file.get());
  if (size <= 0) {
    Say(log, 0, Format("File is empty: %s", path.c_str()));
    return kErrDeltaESeeLog;
  }
  std::rewind(file.get());
  std::string text(static_cast<size_t>(size), '\0');
  if (std::fread(text.data(), 1, text.size(), file.get()) != text.size()) {
    Say(log, 0, Format("Unable to read all data in file %s", path.c_str()));
    return kErrDeltaESeeLog;
  }
  return ParseIt8Reference(std::move(text), reference, log);
}

// Replaces each colour value by the median of itself and the same channel in the pixels to its
// left and right, which removes a deviation one pixel wide but keeps edges. A picture it cannot
// handle is left as it is, without an error.
QLN_PIXEL_PASS void MedianFilterRows(CPicture& picture) {
  if (!picture.IsRGB() || picture.m_Buffer == nullptr || picture.m_iWidth <= 3 || picture.m_iHeight <= 0)
    return;
  const int width = picture.m_iWidth;
  // Rows may be padded, so m_iWidth3 is used as the byte length of a row when it is set. A stride
  // too short for the pixels ends the filter before anything is written.
  const size_t stride = static_cast<size_t>(picture.m_iWidth3 > 0 ? picture.m_iWidth3 : 3 * width);
  const size_t bytes = 3 * static_cast<size_t>(width);
  if (stride < bytes)
    return;
  // Only rows that fit whole into m_iLength bytes are filtered, even if m_iHeight claims more.
  const int rows =
      static_cast<int>(std::min<int64_t>(picture.m_iHeight, picture.m_iLength / static_cast<int64_t>(stride)));
  // The median of the unfiltered neighbours: the row is read from a copy, so
  // the loop has no carried state and the compiler turns it into byte-wise
  // minimum and maximum instructions.
  std::vector<uint8_t> copy(bytes);
  // Pixels 1 to width - 3: the first and the last two keep their values.
  const size_t end = bytes - 6;
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = picture.m_Buffer + stride * static_cast<size_t>(y);
    std::memcpy(copy.data(), row, bytes);
    const uint8_t* in = copy.data();
    for (size_t i = 3; i < end; ++i) {
      const uint8_t a = in[i - 3], b = in[i], c = in[i + 3];
      // The larger of lo and min(hi, c) is the median without a sort: for 10, 200, 30 lo is 10, hi
      // 200 and m 30, so the lone 200 becomes 30.
      const uint8_t lo = a < b ? a : b, hi = a < b ? b : a;
      const uint8_t m = hi < c ? hi : c;
      row[i] = lo > m ? lo : m;
    }
  }
}

// The filter works along rows only, so the turn between the two passes makes the second one work
// across the first. The picture stays turned for the caller.
void FilterAndTurnCameraPicture(CPicture& picture) {
  MedianFilterRows(picture);
  picture.Rotate90();
  MedianFilterRows(picture);
}

// Sorts the caller's vector in descending order, after which a position no longer tells the patch;
// pass a copy where that matters. An empty vector gives zeros.
void SortedStatistics(std::vector<double>& values, double& average, double& fractile95, double& maximum) {
  average = fractile95 = maximum = 0;
  if (values.empty())
    return;
  double sum = 0;
  for (const double v : values)
    sum += v;
  average = sum / static_cast<double>(values.size());
  std::sort(values.begin(), values.end(), std::greater<>());
  maximum = values.front();
  // With the largest first, a twentieth of the values lie ahead of this one: 40 values give index
  // 2, the third largest. Fewer than 20 give index 0, the maximum itself.
  fractile95 = values[values.size() / 20];
}

// Both lists must hold exactly kIt8Patches patches; otherwise it returns false and leaves s
// untouched. The values in s stay in patch order, which DispersionRadius needs to compare scans
// patch by patch.
bool CalculateDE2000(const std::vector<PatchColour>& measured, DeltaEStatistics& s,
                     const std::vector<PatchColour>& reference, const DeltaELog& log) {
  Say(log, 1, "CalculateDE2000");
  if (measured.size() != reference.size() || measured.size() != static_cast<size_t>(kIt8Patches)) {
    Say(log, 0,
        Format("Data sizes does not match: %d, %d", static_cast<int>(reference.size()), static_cast<int>(measured.size())));
    return false;
  }
  s = DeltaEStatistics{};
  s.ColourValues.reserve(kIt8ColourPatches);
  for (int i = 0; i < kIt8ColourPatches; ++i) {
    const double d = De2000(measured[i], reference[i]);
    s.ColourValues.push_back(d);
    Say(log, 2, Format("%c%-2d %6.2f", 'A' + i / kIt8Columns, i % kIt8Columns + 1, d));
  }
  for (int i = 0; i < kIt8GrayPatches; ++i) {
    const double d = De2000(measured[kIt8ColourPatches + i], reference[kIt8ColourPatches + i]);
    s.GrayValues.push_back(d);
    Say(log, 2, Format("%c%-2d %6.2f", 'M', i + 1, d));
  }
  std::vector<double> sorted = s.ColourValues;
  SortedStatistics(sorted, s.dColourAverage, s.dColour95, s.dColourMax);
  for (int k = 0; k < 3; ++k) {
    // The patch is found by its value, so two patches with exactly equal differences are both
    // logged as the first of them.
    const auto it = std::find(s.ColourValues.begin(), s.ColourValues.end(), sorted[k]);
    const int index = static_cast<int>(it - s.ColourValues.begin());
    Say(log, 1, Format("Max%d %c%-2d %6.2f", k, 'A' + index / kIt8Columns, index % kIt8Columns + 1, sorted[k]));
  }
  sorted = s.GrayValues;
  SortedStatistics(sorted, s.dGrayAverage, s.dGray95, s.dGrayMax);
  return true;
}

std::string FormatValueWithLimit(double value, double limit) {
  return Format("%.4f\t(<=%.1f) %s", value, limit, value <= limit ? "OK" : "Failed");
}

// Reads either form of the description tag, told apart by its first four bytes; any other type is
// a format error with an empty description.
int ParseIccDescription(std::span<const uint8_t> e, std::string& description) {
  description.clear();
  if (e.size() < 12)
    return kErrDeltaEIccFormat;
  if (std::memcmp(e.data(), "desc", 4) == 0) {
    // The length field ahead of the text is not used: the text ends at the first NUL or at the end
    // of the tag.
    const uint8_t* text = e.data() + 12;
    const size_t room = e.size() - 12;
    const void* nul = std::memchr(text, 0, room);
    description.assign(reinterpret_cast<const char*>(text),
                       nul ? static_cast<const uint8_t*>(nul) - text : room);
    return 0;
  }
  if (std::memcmp(e.data(), "mluc", 4) == 0) {
    // 28 bytes cover the header of 16 and the first record of 12. Only that record is read, so the
    // first language listed is the one returned.
    if (e.size() < 28)
      return kErrDeltaEIccFormat;
    const uint64_t length = Be32(e.data() + 20);
    const uint64_t offset = Be32(e.data() + 24);
    if (offset > e.size() || length > e.size() - offset)
      return kErrDeltaEIccFormat;
    description = Utf16BeToUtf8(e.data() + offset, static_cast<size_t>(length));
    return 0;
  }
  return kErrDeltaEIccFormat;
}

// Compares the first scan of each camera with that of the next, so five cameras give four pairs
// and a single one gives none and still succeeds. The values in each pair end up sorted, not in
// patch order.
bool ColourConsistency(const std::vector<const std::vector<PatchColour>*>& firstSteps, int dpi,
                       std::vector<DeltaEStatistics>& pairs, const DeltaELog& log) {
  pairs.clear();
  for (size_t k = 0; k + 1 < firstSteps.size(); ++k) {
    Say(log, 2, Format("Calculate Color Consistency Between CIS modules in %d dpi on module %c", dpi,
                       static_cast<char>('A' + k)));
    DeltaEStatistics s;
    if (!CalculateDE2000(*firstSteps[k], s, *firstSteps[k + 1], log))
      return false;
    SortedStatistics(s.ColourValues, s.dColourAverage, s.dColour95, s.dColourMax);
    SortedStatistics(s.GrayValues, s.dGrayAverage, s.dGray95, s.dGrayMax);
    pairs.push_back(std::move(s));
  }
  return true;
}

// Takes the mean colour of each patch over the scans as a centre and keeps, per patch, the largest
// distance of a scan from it; the statistics run over these radii. A single scan is its own mean
// and gives zero.
bool DispersionRadius(const std::vector<std::vector<PatchColour>>& steps, int camera, int dpi,
                      DeltaEStatistics& radius, const DeltaELog& log) {
  radius = DeltaEStatistics{};
  if (steps.empty())
    return false;
  std::vector<PatchColour> mean = steps.front();
  for (size_t s = 1; s < steps.size(); ++s) {
    if (steps[s].size() != mean.size())
      return CalculateDE2000(steps[s], radius, mean, log);  // logs the sizes and fails
    for (size_t i = 0; i < mean.size(); ++i) {
      mean[i].L += steps[s][i].L;
      mean[i].a += steps[s][i].a;
      mean[i].b += steps[s][i].b;
    }
  }
  const double n = static_cast<double>(steps.size());
  for (PatchColour& p : mean) {
    p.L /= n;
    p.a /= n;
    p.b /= n;
  }
  std::vector<double> colour, gray;
  for (size_t s = 0; s < steps.size(); ++s) {
    Say(log, 2, Format("Calculate de2000 on Camera %c - scan %d in %d dpi", static_cast<char>('A' + camera),
                       static_cast<int>(s) + 1, dpi));
    DeltaEStatistics one;
    if (!CalculateDE2000(steps[s], one, mean, log))
      return false;
    if (s == 0) {
      colour = one.ColourValues;
      gray = one.GrayValues;
      continue;
    }
    for (size_t i = 0; i < colour.size(); ++i)
      colour[i] = std::max(colour[i], one.ColourValues[i]);
    for (size_t i = 0; i < gray.size(); ++i)
      gray[i] = std::max(gray[i], one.GrayValues[i]);
  }
  radius.ColourValues = std::move(colour);
  radius.GrayValues = std::move(gray);
  SortedStatistics(radius.ColourValues, radius.dColourAverage, radius.dColour95, radius.dColourMax);
  SortedStatistics(radius.GrayValues, radius.dGrayAverage, radius.dGray95, radius.dGrayMax);
  return true;
}

// A module that differs from both its neighbours shows in two pairs: A-B and B-C give 1 + 2 = 3,
// CIS B. No failed pair, or all four, gives null, which the caller must test for.
const char* ChangeModuleAdvice(const bool pairs[4]) {
  // Indexed by the flags A-B (bit 0), B-C (bit 1), C-D (bit 2), D-E (bit 3).
  static const char* const kAdvice[16] = {
      nullptr,                         // none
      "Please change CIS A",           // A-B
      "Please change CIS A and B",     // B-C
      "Please change CIS B",           // A-B, B-C
      "Please change CIS D and E",     // C-D
      "Please change CIS B and C",     // A-B, C-D
      "Please change CIS C",           // B-C, C-D
      "Please change CIS A and C",     // A-B, B-C, C-D
      "Please change CIS E",           // D-E
      "Please change CIS A and E",     // A-B, D-E
      "Please change CIS C and D",     // B-C, D-E
      "Please change CIS B and E",     // A-B, B-C, D-E
      "Please change CIS D",           // C-D, D-E
      "Please change CIS A and D",     // A-B, C-D, D-E
      "Please change CIS C and E",     // B-C, C-D, D-E
      nullptr,                         // all four
  };
  int pattern = 0;
  for (int k = 0; k < 4; ++k)
    if (pairs[k])
      pattern |= 1 << k;
  return kAdvice[pattern];
}

// Only the colour figures are judged, not the gray ones. One figure above its limit is enough to
// fail an entry; a figure equal to its limit passes, as in FormatValueWithLimit.
DeltaEVerdict JudgeDeltaE(const std::vector<DeltaEStatistics>& accuracy,
                          const std::vector<DeltaEStatistics>& repeatability,
                          const std::vector<DeltaEStatistics>& consistency, const DeltaELimits& l,
                          int cameraCount) {
  DeltaEVerdict v;
  auto beyond = [](const DeltaEStatistics& s, double mean, double f95, double max) {
    return s.dColourAverage > mean || s.dColour95 > f95 || s.dColourMax > max;
  };
  for (size_t j = 0; j < accuracy.size(); ++j)
    if (beyond(accuracy[j], l.AccuracyMean, l.Accuracy95, l.AccuracyMax))
      v.AccuracyFailed.push_back(static_cast<int>(j));
  for (size_t i = 0; i < repeatability.size(); ++i)
    if (beyond(repeatability[i], l.RepeatMean, l.Repeat95, l.RepeatMax))
      v.RepeatFailed.push_back(static_cast<int>(i));
  for (size_t k = 0; k < consistency.size(); ++k)
    if (beyond(consistency[k], l.ConsistencyMean, l.Consistency95, l.ConsistencyMax)) {
      v.ConsistencyFailed.push_back(static_cast<int>(k));
      // The advice knows four pairs; further ones are listed as failed but set no flag and are not
      // counted in FailedPairs.
      if (k < 4) {
        v.PairFlags[k] = true;
        ++v.FailedPairs;
      }
    }
  // The advice table names modules A to E, so other camera counts get no advice.
  if (cameraCount == 5)
    if (const char* advice = ChangeModuleAdvice(v.PairFlags))
      v.Advice = advice;
  return v;
}

}  // namespace qln::worker
