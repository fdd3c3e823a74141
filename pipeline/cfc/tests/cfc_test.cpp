#include "pipeline/cfc/cfc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Median32Fn = bool (*)(const int32_t* const*, int, int32_t*, int);

bool HaveSse41() { return CFC::EffectiveMode(CFC::kCalcSse41) == CFC::kCalcSse41; }
bool Always() { return true; }
bool HaveAvx2() { return HaveSse41() && __builtin_cpu_supports("avx2"); }
bool HaveAvx512() { return HaveSse41() && __builtin_cpu_supports("avx512f"); }

struct Median32Form {
  const char* name;
  int rows;
  Median32Fn fn;
  bool (*available)();
};

const Median32Form kMedian32Forms[] = {
    {"SSE2 3", 3, CFC::MedianOf3Rows32Sse2, Always},
    {"SSE2 5", 5, CFC::MedianOf5Rows32Sse2, Always},
    {"SSE4.1 3", 3, CFC::MedianOf3Rows32Sse41, HaveSse41},
    {"SSE4.1 5", 5, CFC::MedianOf5Rows32Sse41, HaveSse41},
    {"AVX2 3", 3, CFC::MedianOf3Rows32Avx2, HaveAvx2},
    {"AVX2 5", 5, CFC::MedianOf5Rows32Avx2, HaveAvx2},
    {"AVX-512 3", 3, CFC::MedianOf3Rows32Avx512, HaveAvx512},
    {"AVX-512 5", 5, CFC::MedianOf5Rows32Avx512, HaveAvx512},
};

TEST(CfcMedian, DocumentedValuesInEveryForm) {
  // One element of three rows: (5, 9), (1, 7), (3, 8) -> (3, 8); a second
  // element so that the vector forms get their minimum range.
  const std::vector<int32_t> r0{5, 9, 0, 0}, r1{1, 7, 0, 0}, r2{3, 8, 0, 0};
  const int32_t* rows3[] = {r0.data(), r1.data(), r2.data()};
  for (int mode : {0, 1, 2}) {
    std::vector<int32_t> out(4, -1);
    ASSERT_TRUE(CFC::MedianOfRows32(rows3, 0, 3, out.data(), 2, mode));
    EXPECT_EQ(out[0], 3) << mode;
    EXPECT_EQ(out[1], 8) << mode;
  }
  // Five rows with C1 10, -4, 7, 7, 0 -> 7.
  const std::vector<int32_t> f0{10, 0, 0, 0}, f1{-4, 0, 0, 0}, f2{7, 0, 0, 0}, f3{7, 0, 0, 0}, f4{0, 0, 0, 0};
  const int32_t* rows5[] = {f0.data(), f1.data(), f2.data(), f3.data(), f4.data()};
  for (int mode : {0, 1, 2}) {
    std::vector<int32_t> out(4, -1);
    ASSERT_TRUE(CFC::MedianOfRows32(rows5, 0, 5, out.data(), 2, mode));
    EXPECT_EQ(out[0], 7) << mode;
  }
  // The plain form for other row counts: four rows 1, 2, 3, 4 -> 2 (second
  // smallest), two rows -> the smaller, one row -> the value itself.
  const std::vector<int32_t> g0{1, 6}, g1{2, 5}, g2{3, 0}, g3{4, 0};
  const int32_t* rows4[] = {g0.data(), g1.data(), g2.data(), g3.data()};
  std::vector<int32_t> out(2);
  ASSERT_TRUE(CFC::MedianOfRows32(rows4, 0, 4, out.data(), 1, 2));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 0);
  ASSERT_TRUE(CFC::MedianOfRows32(rows4, 0, 2, out.data(), 1, 1));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 5);
  ASSERT_TRUE(CFC::MedianOfRows32(rows4, 0, 1, out.data(), 1, 0));
  EXPECT_EQ(out[1], 6);
  // The smallest value of the type is a value like any other.
  const std::vector<int32_t> m0{INT32_MIN, INT32_MIN}, m1{INT32_MIN, 3}, m2{4, INT32_MIN};
  const int32_t* rowsMin[] = {m0.data(), m1.data(), m2.data()};
  ASSERT_TRUE(CFC::MedianOfRows32Plain(rowsMin, 0, 3, out.data(), 1));
  EXPECT_EQ(out[0], INT32_MIN);
  EXPECT_EQ(out[1], INT32_MIN);
}

// Rows hold exactly elements 0 .. s + c - 1 and the output exactly c
// elements, so the sanitizer catches any access outside the range.
TEST(CfcMedian, VectorFormsEqualPlainOnEveryLength) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> value(-70000, 70000);
  std::uniform_int_distribution<int> start(0, 5);
  for (const auto& form : kMedian32Forms) {
    if (!form.available()) {
      std::vector<int32_t> row(8), got(8);
      const int32_t* rows[] = {row.data(), row.data(), row.data(), row.data(), row.data()};
      EXPECT_FALSE(form.fn(rows, 0, got.data(), 2)) << form.name << ": refused without the instructions";
      continue;
    }
    for (int c = CFC::kMinElementsMedian32Vector; c <= 64; ++c) {
      for (int rep = 0; rep < 4; ++rep) {
        const int s = start(rng);
        std::vector<std::vector<int32_t>> rowData(form.rows, std::vector<int32_t>(2 * static_cast<size_t>(s + c)));
        std::vector<const int32_t*> rows;
        for (auto& r : rowData) {
          for (auto& v : r) v = rep == 3 ? value(rng) % 4 : value(rng);  // rep 3: many equal values
          rows.push_back(r.data());
        }
        std::vector<int32_t> want(2 * static_cast<size_t>(c)), got(2 * static_cast<size_t>(c));
        ASSERT_TRUE(CFC::MedianOfRows32Plain(rows.data(), s, form.rows, want.data(), c));
        ASSERT_TRUE(form.fn(rows.data(), s, got.data(), c)) << form.name << " c=" << c;
        ASSERT_EQ(got, want) << form.name << " c=" << c << " s=" << s;
      }
    }
  }
}

TEST(CfcMedian, SixteenBitFiveRowsEqualPlainOnEveryLength) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int c = 1; c <= 64; ++c) {
    const int s = c % 3;
    std::vector<std::vector<int16_t>> rowData(5, std::vector<int16_t>(2 * static_cast<size_t>(s + c)));
    std::vector<const int16_t*> rows;
    for (auto& r : rowData) {
      for (auto& v : r) v = static_cast<int16_t>(value(rng));
      rows.push_back(r.data());
    }
    std::vector<int16_t> want(2 * static_cast<size_t>(c)), got(2 * static_cast<size_t>(c));
    ASSERT_TRUE(CFC::MedianOfRows16(rows.data(), s, 5, want.data(), c));
    ASSERT_TRUE(CFC::MedianOf5Rows16(rows.data(), s, got.data(), c));
    ASSERT_EQ(got, want) << "c=" << c;
    // Spot check of the plain form itself against sorting.
    for (int x = 0; x < c; ++x) {
      std::array<int16_t, 5> col{};
      for (int r = 0; r < 5; ++r) col[static_cast<size_t>(r)] = rows[static_cast<size_t>(r)][2 * (s + x)];
      std::sort(col.begin(), col.end());
      ASSERT_EQ(want[2 * static_cast<size_t>(x)], col[2]);
    }
  }
}

TEST(CfcMedian, ArgumentsOutsideTheLimitsAreRefused) {
  std::vector<int32_t> r(8, 1), out(8, 77);
  const int32_t* rows[6] = {r.data(), r.data(), r.data(), r.data(), r.data(), r.data()};
  EXPECT_FALSE(CFC::MedianOfRows32(rows, 0, 6, out.data(), 2, 0));  // more than five rows
  EXPECT_FALSE(CFC::MedianOfRows32(rows, 0, 0, out.data(), 2, 0));
  EXPECT_FALSE(CFC::MedianOfRows32(rows, -1, 3, out.data(), 2, 0));
  for (const auto& form : kMedian32Forms) {
    EXPECT_FALSE(form.fn(rows, 0, out.data(), 1)) << form.name;  // below the vector minimum
    EXPECT_FALSE(form.fn(rows, 0, nullptr, 2)) << form.name;
  }
  const int32_t* withNull[] = {r.data(), nullptr, r.data()};
  EXPECT_FALSE(CFC::MedianOfRows32(withNull, 0, 3, out.data(), 2, 1));
  EXPECT_EQ(out, std::vector<int32_t>(8, 77));  // nothing written
  // The dispatcher takes the plain form below the vector minimum.
  std::vector<int32_t> one(2);
  EXPECT_TRUE(CFC::MedianOfRows32(rows, 0, 3, one.data(), 1, 2));
  EXPECT_EQ(one, (std::vector<int32_t>{1, 1}));
}

struct TransformCase {
  std::array<uint16_t, 3> rgb;
  std::array<int32_t, 3> c1c2y;
  std::array<uint16_t, 3> back;
};

TEST(CfcOpponent, DocumentedValuesInEveryForm) {
  const TransformCase cases[] = {
      {{1000, 1000, 1000}, {0, 0, 1734}, {1002, 1002, 1002}},
      {{40000, 10000, 0}, {7070, 28574, 28906}, {40039, 10045, 48}},
  };
  for (const auto& tc : cases) {
    // Four equal pixels, so the vector forward form has its minimum.
    std::vector<uint16_t> rgb;
    for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), tc.rgb.begin(), tc.rgb.end());
    for (int mode : {0, 2}) {
      std::vector<int32_t> chroma(8), luma(4);
      ASSERT_TRUE(CFC::ToOpponent16ByMode(rgb.data(), chroma.data(), luma.data(), 4, mode));
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chroma[2 * static_cast<size_t>(i)], tc.c1c2y[0]);
        EXPECT_EQ(chroma[2 * static_cast<size_t>(i) + 1], tc.c1c2y[1]);
        EXPECT_EQ(luma[static_cast<size_t>(i)], tc.c1c2y[2]);
      }
      for (int count : {1, 4}) {  // one pixel: the plain tail; four: the plain tail of the SSE4.1 form
        std::vector<uint16_t> back(3 * static_cast<size_t>(count));
        ASSERT_TRUE(CFC::FromOpponent16(chroma.data(), luma.data(), back.data(), count, mode));
        for (int i = 0; i < count; ++i)
          for (int k = 0; k < 3; ++k) EXPECT_EQ(back[3 * static_cast<size_t>(i) + static_cast<size_t>(k)], tc.back[static_cast<size_t>(k)]);
      }
    }
  }
}

TEST(CfcOpponent, InverseClampsInEveryForm) {
  // Pixel 0: R and B negative -> 0; pixel 1: every channel above 65535.
  // Nine pixels so that the SSE4.1 form converts eight of them itself.
  std::vector<int32_t> chroma, luma;
  for (int i = 0; i < 9; ++i) {
    if (i % 2 == 0) {
      chroma.insert(chroma.end(), {0, -5000});
      luma.push_back(100);
    } else {
      chroma.insert(chroma.end(), {0, 0});
      luma.push_back(200000);
    }
  }
  for (int mode : {0, 2}) {
    std::vector<uint16_t> rgb(27, 1);
    ASSERT_TRUE(CFC::FromOpponent16(chroma.data(), luma.data(), rgb.data(), 9, mode));
    for (int i = 0; i < 9; ++i) {
      const size_t p = 3 * static_cast<size_t>(i);
      if (i % 2 == 0) {
        EXPECT_EQ(rgb[p], 0) << mode;
        EXPECT_EQ(rgb[p + 1], (100 * 296 + 5000 * 209) >> 9) << mode;
        EXPECT_EQ(rgb[p + 2], (100 * 296 + 5000 * 209) >> 9) << mode;
      } else {
        EXPECT_EQ(rgb[p], 65535) << mode;
        EXPECT_EQ(rgb[p + 1], 65535) << mode;
        EXPECT_EQ(rgb[p + 2], 65535) << mode;
      }
    }
  }
}

TEST(CfcOpponent, PixelFormsGiveTheDocumentedValuesAndClampToTheGivenMaximum) {
  int32_t c1, c2, y, r, g, b;
  CFC::ToOpponentPixel(40000, 10000, 0, c1, c2, y);
  EXPECT_EQ(c1, 7070);
  EXPECT_EQ(c2, 28574);
  EXPECT_EQ(y, 28906);
  CFC::FromOpponentPixel(y, c1, c2, 65535, r, g, b);
  EXPECT_EQ(r, 40039);
  EXPECT_EQ(g, 10045);
  EXPECT_EQ(b, 48);
  // Grey of an 8-bit line: no chroma, the luma round trip loses a little.
  CFC::ToOpponentPixel(200, 200, 200, c1, c2, y);
  EXPECT_EQ(c1, 0);
  EXPECT_EQ(c2, 0);
  CFC::FromOpponentPixel(y, c1, c2, 255, r, g, b);
  const int32_t grey = (((3 * 200 * 296) >> 9) * 296) >> 9;
  EXPECT_EQ(r, grey);
  EXPECT_EQ(g, grey);
  EXPECT_EQ(b, grey);
  // 8-bit clamp: above 255 -> 255, negative -> 0.
  CFC::FromOpponentPixel(600, -300, 400, 255, r, g, b);  // G negative
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 255);
  CFC::FromOpponentPixel(1, -1, 0, 255, r, g, b);  // (296 - 362) >> 9 = -1 -> 0, (296 + 362) >> 9 = 1
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 1);
}

using ToOpponentFn = bool (*)(const uint16_t*, int32_t*, int32_t*, int);

bool HaveAvx512Bw() { return HaveAvx512() && HaveAvx2() && __builtin_cpu_supports("avx512bw"); }

struct ToOpponentForm {
  const char* name;
  ToOpponentFn fn;
  bool (*available)();
};

const ToOpponentForm kToOpponentForms[] = {
    {"dispatched", CFC::ToOpponent16, HaveSse41},
    {"AVX2", CFC::ToOpponent16Avx2, HaveAvx2},
    {"AVX-512", CFC::ToOpponent16Avx512, HaveAvx512Bw},
};

// Each vector form on its own against the plain form, on every length from
// one pixel to several sixteen-pixel steps (steps of 16, 8 and 4 pixels and
// an overlapping tail), with samples at the ends and the middle of the range,
// where the signed bias and the arithmetic shift of negative sums matter
// most, and a line of all 0 and all 65535. Buffers hold exactly `count`
// pixels, so the sanitizer sees any access outside the range.
TEST(CfcOpponent, VectorFormsEqualPlainOnExtremeSamples) {
  const uint16_t corners[] = {0, 1, 511, 512, 32767, 32768, 65534, 65535};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 7);
  for (const auto& form : kToOpponentForms) {
    if (!form.available()) {
      std::vector<uint16_t> rgb(48);
      std::vector<int32_t> chroma(32), luma(16);
      EXPECT_FALSE(form.fn(rgb.data(), chroma.data(), luma.data(), 16)) << form.name << ": refused without the instructions";
      continue;
    }
    for (int count = 1; count <= 70; ++count) {
      for (int fill = 0; fill < 3; ++fill) {  // corners, all 0, all 65535
        std::vector<uint16_t> rgb(3 * static_cast<size_t>(count));
        for (auto& v : rgb) v = fill == 0 ? corners[pick(rng)] : (fill == 1 ? 0 : 65535);
        std::vector<int32_t> chromaP(2 * static_cast<size_t>(count)), lumaP(static_cast<size_t>(count));
        std::vector<int32_t> chromaV(chromaP.size(), -7), lumaV(lumaP.size(), -7);
        ASSERT_TRUE(CFC::ToOpponent16Plain(rgb.data(), chromaP.data(), lumaP.data(), count));
        if (count < CFC::kMinPixelsToOpponentVector) {
          EXPECT_FALSE(form.fn(rgb.data(), chromaV.data(), lumaV.data(), count)) << form.name << " " << count;
          continue;
        }
        ASSERT_TRUE(form.fn(rgb.data(), chromaV.data(), lumaV.data(), count)) << form.name << " " << count;
        ASSERT_EQ(chromaV, chromaP) << form.name << " count=" << count << " fill=" << fill;
        ASSERT_EQ(lumaV, lumaP) << form.name << " count=" << count << " fill=" << fill;
      }
    }
  }
}

TEST(CfcOpponent, VectorFormsEqualPlainOnEveryLength) {
  if (!HaveSse41()) GTEST_SKIP() << "no SSE4.1";
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(0, 65535);
  for (int count = 1; count <= 64; ++count) {
    std::vector<uint16_t> rgb(3 * static_cast<size_t>(count));
    for (auto& v : rgb) v = static_cast<uint16_t>(sample(rng));
    std::vector<int32_t> chromaP(2 * static_cast<size_t>(count)), lumaP(static_cast<size_t>(count));
    ASSERT_TRUE(CFC::ToOpponent16Plain(rgb.data(), chromaP.data(), lumaP.data(), count));
    if (count >= CFC::kMinPixelsToOpponentVector) {
      std::vector<int32_t> chromaV(chromaP.size()), lumaV(lumaP.size());
      for (const auto& form : kToOpponentForms) {
        if (!form.available()) continue;
        ASSERT_TRUE(form.fn(rgb.data(), chromaV.data(), lumaV.data(), count));
        ASSERT_EQ(chromaV, chromaP) << form.name << " " << count;
        ASSERT_EQ(lumaV, lumaP) << form.name << " " << count;
      }
    } else {
      std::vector<int32_t> chromaV(chromaP.size()), lumaV(lumaP.size());
      EXPECT_FALSE(CFC::ToOpponent16(rgb.data(), chromaV.data(), lumaV.data(), count));  // refused
    }
    // The inverse on transformed values and on raw random chroma (clamping).
    for (int raw = 0; raw < 2; ++raw) {
      std::vector<int32_t> chroma = chromaP, luma = lumaP;
      if (raw) {
        std::uniform_int_distribution<int32_t> any(-200000, 200000);
        for (auto& v : chroma) v = any(rng);
        for (auto& v : luma) v = any(rng);
      }
      std::vector<uint16_t> backP(rgb.size()), backV(rgb.size());
      ASSERT_TRUE(CFC::FromOpponent16Plain(chroma.data(), luma.data(), backP.data(), count));
      ASSERT_TRUE(CFC::FromOpponent16Sse41(chroma.data(), luma.data(), backV.data(), count));
      ASSERT_EQ(backV, backP) << count << " raw=" << raw;
      std::vector<uint16_t> backW(rgb.size());
      if (HaveAvx2()) {
        ASSERT_TRUE(CFC::FromOpponent16Avx2(chroma.data(), luma.data(), backW.data(), count));
        ASSERT_EQ(backW, backP) << "AVX2 " << count << " raw=" << raw;
      } else {
        EXPECT_FALSE(CFC::FromOpponent16Avx2(chroma.data(), luma.data(), backW.data(), count));
      }
    }
  }
}

}  // namespace

namespace {

using MedianFromOpponentFn = bool (*)(const int32_t* const*, int, int, const int32_t*, int32_t*, uint16_t*, int);

bool MedianFromOpponentByMode2(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                               uint16_t* rgb, int count) {
  return CFC::MedianFromOpponent16(rows, s, n, luma, median, rgb, count, CFC::kCalcSse41);
}

struct MedianFromOpponentForm {
  const char* name;
  MedianFromOpponentFn fn;
  bool (*available)();
};

const MedianFromOpponentForm kMedianFromOpponentForms[] = {
    {"mode 2", MedianFromOpponentByMode2, Always},
    {"AVX2", CFC::MedianFromOpponent16Avx2, HaveAvx2},
    {"AVX-512", CFC::MedianFromOpponent16Avx512, HaveAvx512Bw},
};

// What the plain median followed by the plain inverse gives.
std::vector<uint16_t> PlainMedianFromOpponent(const std::vector<const int32_t*>& rows, int s, int n,
                                              const std::vector<int32_t>& luma, int count) {
  std::vector<int32_t> median(2 * static_cast<size_t>(count));
  std::vector<uint16_t> rgb(3 * static_cast<size_t>(count));
  EXPECT_TRUE(CFC::MedianOfRows32Plain(rows.data(), s, n, median.data(), count));
  EXPECT_TRUE(CFC::FromOpponent16Plain(median.data(), luma.data(), rgb.data(), count));
  return rgb;
}

// The median and the inverse in one call give what the plain median followed
// by the plain inverse gives, for three and five rows, every short length and
// start, in every mode and in each one-pass form on its own (AVX2, AVX-512);
// chroma and luma beyond the range of transformed values check the clamping.
// Rows hold exactly elements 0 .. s + count - 1, the output exactly `count`
// pixels.
TEST(CfcMedianFromOpponent, EqualsThePlainStepsOnEveryLength) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int32_t> chromaValue(-90000, 90000), lumaValue(-20000, 200000);
  std::uniform_int_distribution<int> start(0, 5);
  for (int n : {3, 5}) {
    for (int count = 1; count <= 70; ++count) {
      for (int mode : {0, 1, 2, 3, 4}) {  // 3, 4: the AVX2 and AVX-512 forms
        const int s = start(rng);
        std::vector<std::vector<int32_t>> rowData(static_cast<size_t>(n),
                                                  std::vector<int32_t>(2 * static_cast<size_t>(s + count)));
        std::vector<const int32_t*> rows;
        for (auto& r : rowData) {
          for (auto& v : r) v = mode == 1 ? chromaValue(rng) % 5 : chromaValue(rng);  // mode 1: many equal values
          rows.push_back(r.data());
        }
        std::vector<int32_t> luma(static_cast<size_t>(count));
        for (auto& v : luma) v = lumaValue(rng);
        const std::vector<uint16_t> want = PlainMedianFromOpponent(rows, s, n, luma, count);
        std::vector<uint16_t> got(want.size());
        std::vector<int32_t> scratch(2 * static_cast<size_t>(count));
        if (mode <= 2) {
          ASSERT_TRUE(
              CFC::MedianFromOpponent16(rows.data(), s, n, luma.data(), scratch.data(), got.data(), count, mode));
        } else {
          const auto& form = kMedianFromOpponentForms[mode - 2];
          if (!form.available()) {
            EXPECT_FALSE(form.fn(rows.data(), s, n, luma.data(), scratch.data(), got.data(), count)) << form.name;
            continue;
          }
          ASSERT_TRUE(form.fn(rows.data(), s, n, luma.data(), scratch.data(), got.data(), count)) << form.name;
        }
        ASSERT_EQ(got, want) << "n=" << n << " count=" << count << " s=" << s << " mode=" << mode;
      }
    }
  }
  const int32_t* none[5] = {};
  int32_t luma = 0, scratch[2] = {};
  uint16_t rgb[3] = {};
  EXPECT_FALSE(CFC::MedianFromOpponent16(nullptr, 0, 5, &luma, scratch, rgb, 1, 2));
  EXPECT_FALSE(CFC::MedianFromOpponent16(none, 0, 5, &luma, scratch, rgb, 1, 2));
  for (const auto& form : kMedianFromOpponentForms) {
    EXPECT_FALSE(form.fn(nullptr, 0, 5, &luma, scratch, rgb, 1)) << form.name;
    EXPECT_FALSE(form.fn(none, 0, 5, &luma, scratch, rgb, 1)) << form.name;
  }
}

// The chroma and luma of lines of extreme samples (0, 65535 and mixes), as
// the stage feeds them: each form gives the plain steps' values, the inverse
// clamping to 0 and 65535 on both sides of the range, on lengths below, at
// and above the sixteen-pixel step.
TEST(CfcMedianFromOpponent, EachFormEqualsThePlainStepsOnExtremeSamples) {
  const uint16_t corners[] = {0, 65535};
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> pick(0, 1);
  std::uniform_int_distribution<int32_t> lumaShift(-3000, 3000);
  for (const auto& form : kMedianFromOpponentForms) {
    if (!form.available()) continue;
    long zeros = 0, tops = 0;  // the values reach both ends of the range
    for (int n : {3, 5}) {
      for (int count : {1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 48, 49, 100}) {
        std::vector<std::vector<int32_t>> rowData;
        std::vector<int32_t> luma(static_cast<size_t>(count));
        for (int r = 0; r < n; ++r) {
          std::vector<uint16_t> rgb(3 * static_cast<size_t>(count));
          for (auto& v : rgb) v = r == 0 && count % 2 ? 65535 : corners[pick(rng)];
          rowData.emplace_back(2 * static_cast<size_t>(count));
          ASSERT_TRUE(CFC::ToOpponent16Plain(rgb.data(), rowData.back().data(), luma.data(), count));
        }
        // Luma a little off the last row's, so that sums go past both ends.
        for (auto& v : luma) v += lumaShift(rng);
        std::vector<const int32_t*> rows;
        for (auto& r : rowData) rows.push_back(r.data());
        const std::vector<uint16_t> want = PlainMedianFromOpponent(rows, 0, n, luma, count);
        std::vector<uint16_t> got(want.size());
        std::vector<int32_t> scratch(2 * static_cast<size_t>(count));
        ASSERT_TRUE(form.fn(rows.data(), 0, n, luma.data(), scratch.data(), got.data(), count)) << form.name;
        ASSERT_EQ(got, want) << form.name << " n=" << n << " count=" << count;
        zeros += std::count(want.begin(), want.end(), 0);
        tops += std::count(want.begin(), want.end(), 65535);
      }
    }
    EXPECT_GT(zeros, 100) << form.name;
    EXPECT_GT(tops, 100) << form.name;
  }
}

}  // namespace
