// The tone stages' per-line work on 16-bit colour lines of 21 600 pixels
// (36 inches at 600 dpi) against OpenCV and Little CMS doing the same work:
//   - gamma and linearity (one table look-up per sample) against cv::LUT.
//     cv::LUT takes 8-bit input only, so the 8-bit forms are timed against it
//     on the same 8-bit colour lines (identical work), and the 16-bit forms
//     against cv::LUT on as many 8-bit samples (one look-up per sample either
//     way; labelled "per-sample");
//   - colour space conversion (plain and the best vector form of this
//     processor) against cv::transform with the same matrix (256 = 1.0, as
//     floats / 256) and against an lcms2 transform between two linear matrix
//     profiles whose combined matrix is the same one.
//   - the two 16-bit table passes of the full-width scan (gamma 16 -> 8 and
//     linearity 16-bit) on its lines of 52 800 colour pixels (44 inches at
//     1200 dpi): the form the stage runs against the plain form, both on the
//     same lines (random samples, and scan-like lines whose neighbouring
//     pixels are close, as a page's are), and each against cv::LUT on as
//     many 8-bit samples;
//   - the same two passes with a calibrated scan's tables (the host's gamma
//     of 1/2.2, linearity with black point 768 and white point 63 000), the
//     linearity with one table for the three colours and with three;
//   - the forms an uncalibrated scan takes instead of those look-ups: the
//     neutral gamma's upper byte against Mat::convertTo 16U -> 8U by 1/256,
//     the straight linearity clamp against cv::max and cv::min by per-channel
//     scalars, and against a memcpy of the same lines.
// Each round times ours and the reference back to back in alternating order;
// the run prints the median of the paired ratios (reference time / our time:
// above 1 ours is faster) with the lowest and highest ratio.
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "pipeline/processing/parallel.h"
#include "pipeline/stages/kernels.h"
#include "pipeline/stages/tone_kernels.h"
#include "paired_timing.h"

using namespace pipral::kernels;

namespace {
constexpr int kPixels = 21600, kSamples = kPixels * 3, kLines = 64, kRounds = 41;

using qlnbench::Seconds;

template <typename T>
void Keep(const T* p) {
    asm volatile("" : : "g"(p) : "memory");
}

void Report(const char* name, const char* refName, const std::function<void()>& ours, const std::function<void()>& ref,
            int lines = kLines) {
    ours();
    ref();
    std::vector<double> ratios;
    double best = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, ref);
        ratios.push_back(b / a);
        best = std::min(best, a);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-30s vs %-34s ratio median %.2f  (min %.2f, max %.2f)  %.0f lines/s\n", name, refName,
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), lines / best);
}

template <typename T>
std::vector<T> RandomSamples(size_t n, int maxValue) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, maxValue);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(d(rng));
    return v;
}

// A linear RGB profile whose colorants (XYZ of the primaries, columns) are `m`.
cmsHPROFILE MatrixProfile(const double m[9]) {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigXYZData);
    cmsCIEXYZ white = {0.9642, 1.0, 0.8249};
    cmsWriteTag(p, cmsSigMediaWhitePointTag, &white);
    cmsCIEXYZ r = {m[0], m[3], m[6]}, g = {m[1], m[4], m[7]}, b = {m[2], m[5], m[8]};
    cmsWriteTag(p, cmsSigRedColorantTag, &r);
    cmsWriteTag(p, cmsSigGreenColorantTag, &g);
    cmsWriteTag(p, cmsSigBlueColorantTag, &b);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsWriteTag(p, cmsSigRedTRCTag, linear);
    cmsWriteTag(p, cmsSigGreenTRCTag, linear);
    cmsWriteTag(p, cmsSigBlueTRCTag, linear);
    cmsFreeToneCurve(linear);
    return p;
}
}  // namespace

int main() {
    const eCalcMode mode = HostCalcMode();
    // One thread on both sides: the stage converts a line on the processor
    // thread (or on two workers, each half a line).
    cv::setNumThreads(1);
    std::printf("calculation mode %d, OpenCV on one thread, %d lines of %d pixels per timing, %d rounds\n", mode, kLines, kPixels, kRounds);
    const size_t total = static_cast<size_t>(kSamples) * kLines;
    const auto in16 = RandomSamples<uint16_t>(total, 65535);
    const auto in8 = RandomSamples<uint8_t>(total, 255);
    std::vector<uint16_t> out16(total);
    std::vector<uint8_t> out8(total);
    cv::Mat src8(kLines, kPixels, CV_8UC3, const_cast<uint8_t*>(in8.data()));
    cv::Mat dst8(kLines, kPixels, CV_8UC3, out8.data());

    // ---- gamma: a real gamma curve (2.2) in the host's 3 x 4096 layout
    tGammaRam ram{};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < kGammaPlaneEntries; ++i)
            ram[static_cast<size_t>(p * kGammaPlaneEntries + i)] =
                static_cast<uint8_t>(255.0 * std::pow(i / 4095.0, 1 / (2.2 + 0.1 * p)) + 0.5);
    tGammaLuts luts;
    BuildGammaLuts(ram, false, luts);
    cv::Mat lut8(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 3; ++p) lut8.at<cv::Vec3b>(0, v)[p] = luts.in8to8[static_cast<size_t>(p)][static_cast<size_t>(v)];
    const auto cvLut = [&] {
        cv::LUT(src8, lut8, dst8);
        Keep(dst8.data);
    };
    Report("gamma 8->8", "cv::LUT (same work)", [&] {
        for (int l = 0; l < kLines; ++l) {
            const size_t o = static_cast<size_t>(l) * kSamples;
            Gamma8To8({in8.data() + o, kSamples}, {out8.data() + o, kSamples}, luts, 3);
        }
        Keep(out8.data());
    }, cvLut);
    Report("gamma 16->16", "cv::LUT 8-bit (per-sample)", [&] {
        for (int l = 0; l < kLines; ++l) {
            const size_t o = static_cast<size_t>(l) * kSamples;
            Gamma16To16({in16.data() + o, kSamples}, {out16.data() + o, kSamples}, luts, 3);
        }
        Keep(out16.data());
    }, cvLut);
    Report("gamma 16->8", "cv::LUT 8-bit (per-sample)", [&] {
        for (int l = 0; l < kLines; ++l) {
            const size_t o = static_cast<size_t>(l) * kSamples;
            Gamma16To8({in16.data() + o, kSamples}, {out8.data() + o, kSamples}, luts, 3);
        }
        Keep(out8.data());
    }, cvLut);

    // ---- linearity: tables from a bent curve
    tLinPoints points;
    for (int k = 0; k < 9; ++k) {
        points.v[2 * k] = k * 65280 / 8;
        points.v[2 * k + 1] = static_cast<int>(65280 * std::pow(k / 8.0, 0.9));
    }
    std::vector<uint16_t> t16, t8;
    BuildLinearityLut(points, 65536, t16);
    tLinPoints p8 = points;
    for (int32_t& v : p8.v) v /= 256;
    BuildLinearityLut(p8, 256, t8);
    const uint16_t* tables16[4] = {t16.data(), t16.data(), t16.data(), t16.data()};
    const uint16_t* tables8[4] = {t8.data(), t8.data(), t8.data(), t8.data()};
    cv::Mat linLut(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 3; ++p) linLut.at<cv::Vec3b>(0, v)[p] = static_cast<uint8_t>(t8[static_cast<size_t>(v)]);
    const auto cvLinLut = [&] {
        cv::LUT(src8, linLut, dst8);
        Keep(dst8.data);
    };
    Report("linearity 8-bit", "cv::LUT (same work)", [&] {
        for (int l = 0; l < kLines; ++l) {
            const size_t o = static_cast<size_t>(l) * kSamples;
            MapLut8(in8.data() + o, out8.data() + o, kSamples, tables8, 3);
        }
        Keep(out8.data());
    }, cvLinLut);
    Report("linearity 16-bit", "cv::LUT 8-bit (per-sample)", [&] {
        for (int l = 0; l < kLines; ++l) {
            const size_t o = static_cast<size_t>(l) * kSamples;
            MapLut16(in16.data() + o, out16.data() + o, kSamples, tables16, 3);
        }
        Keep(out16.data());
    }, cvLinLut);

    // ---- the scan's two 16-bit table passes on its full-width lines
    {
        constexpr int kScanPixels = 52800, kScanSamples = kScanPixels * 3, kScanLines = 16;
        const size_t scanTotal = static_cast<size_t>(kScanSamples) * kScanLines;
        const auto random16 = RandomSamples<uint16_t>(scanTotal, 65535);
        // A page: slow swings across the line, each colour its own, with noise.
        std::vector<uint16_t> page16(scanTotal);
        {
            std::mt19937 rng(11);
            std::uniform_int_distribution<int> noise(-300, 300);
            for (size_t i = 0; i < scanTotal; ++i) {
                const double x = static_cast<double>(i / 3 % kScanPixels);
                const double level = 50000 + 12000 * std::sin(x / 700 + static_cast<double>(i % 3)) + noise(rng);
                page16[i] = static_cast<uint16_t>(std::clamp(level, 0.0, 65535.0));
            }
        }
        const std::vector<uint16_t>* scanIn = &random16;
        const auto scan8 = RandomSamples<uint8_t>(scanTotal, 255);
        std::vector<uint16_t> scanOut16(scanTotal);
        std::vector<uint8_t> scanOut8(scanTotal), scanDst(scanTotal);
        cv::Mat scanSrc(kScanLines, kScanPixels, CV_8UC3, const_cast<uint8_t*>(scan8.data()));
        cv::Mat scanCv(kScanLines, kScanPixels, CV_8UC3, scanDst.data());
        const auto scanGamma = [&](auto form) {
            return [&, form] {
                for (int l = 0; l < kScanLines; ++l) {
                    const size_t o = static_cast<size_t>(l) * kScanSamples;
                    form({scanIn->data() + o, kScanSamples}, {scanOut8.data() + o, kScanSamples}, luts, 3);
                }
                Keep(scanOut8.data());
            };
        };
        const auto scanLin = [&](auto form) {
            return [&, form] {
                for (int l = 0; l < kScanLines; ++l) {
                    const size_t o = static_cast<size_t>(l) * kScanSamples;
                    form(scanIn->data() + o, scanOut16.data() + o, kScanSamples, tables16, 3);
                }
                Keep(scanOut16.data());
            };
        };
        const auto scanCvLut = [&](const cv::Mat& lut) {
            return [&] {
                cv::LUT(scanSrc, lut, scanCv);
                Keep(scanCv.data);
            };
        };
        std::printf("full-width scan lines: %d pixels, %d lines per timing (scan: random samples, page: scan-like)\n",
                    kScanPixels, kScanLines);
        Report("scan gamma 16->8 stage form", "gamma 16->8 plain form", scanGamma(Gamma16To8), scanGamma(Gamma16To8Normal),
               kScanLines);
        Report("scan gamma 16->8 plain form", "cv::LUT 8-bit (per-sample)", scanGamma(Gamma16To8Normal), scanCvLut(lut8),
               kScanLines);
        Report("scan gamma 16->8 stage form", "cv::LUT 8-bit (per-sample)", scanGamma(Gamma16To8), scanCvLut(lut8), kScanLines);
        Report("scan linearity 16 stage form", "linearity 16-bit plain form", scanLin(MapLut16), scanLin(MapLut16Normal),
               kScanLines);
        Report("scan linearity 16 plain form", "cv::LUT 8-bit (per-sample)", scanLin(MapLut16Normal), scanCvLut(linLut),
               kScanLines);
        Report("scan linearity 16 stage form", "cv::LUT 8-bit (per-sample)", scanLin(MapLut16), scanCvLut(linLut), kScanLines);
        scanIn = &page16;
        Report("page gamma 16->8 stage form", "gamma 16->8 plain form", scanGamma(Gamma16To8), scanGamma(Gamma16To8Normal),
               kScanLines);
        Report("page linearity 16 stage form", "linearity 16-bit plain form", scanLin(MapLut16), scanLin(MapLut16Normal),
               kScanLines);

        // The forms an uncalibrated scan takes: the neutral gamma keeps the
        // upper byte, straight linearity points held by the user's white point
        // clamp. Their counterparts do the same per-sample work.
        cv::Mat page16Mat(kScanLines, kScanPixels, CV_16UC3, page16.data());
        cv::Mat cvOut8(kScanLines, kScanPixels, CV_8UC3, scanDst.data());
        cv::Mat cvOut16(kScanLines, kScanPixels, CV_16UC3, scanOut16.data());
        const auto upperBytes = [&] {
            UpperBytes16Best(page16.data(), scanOut8.data(), scanTotal);
            Keep(scanOut8.data());
        };
        const auto cvConvert = [&] {
            page16Mat.convertTo(cvOut8, CV_8U, 1.0 / 256);
            Keep(cvOut8.data);
        };
        tClampedIdentity limits[4];
        for (int k = 0; k < 4; ++k) limits[k] = {true, static_cast<uint16_t>(k * 100), 65280};
        const auto clamp = [&] {
            ClampSamples16Best(page16.data(), scanOut16.data(), scanTotal, limits, 3);
            Keep(scanOut16.data());
        };
        const auto cvClamp = [&] {
            cv::max(page16Mat, cv::Scalar(limits[0].low, limits[1].low, limits[2].low), cvOut16);
            cv::min(cvOut16, cv::Scalar(limits[0].high, limits[1].high, limits[2].high), cvOut16);
            Keep(cvOut16.data);
        };
        const auto copy16 = [&] {
            std::memcpy(scanOut16.data(), page16.data(), scanTotal * sizeof(uint16_t));
            Keep(scanOut16.data());
        };
        Report("page gamma 16->8 upper byte", "Mat::convertTo 16U->8U (1/256)", upperBytes, cvConvert, kScanLines);
        Report("page linearity 16 clamp", "cv::max + cv::min (per channel)", clamp, cvClamp, kScanLines);
        Report("page linearity 16 clamp", "memcpy of the line", clamp, copy16, kScanLines);

        // The tables of a calibrated scan: the host's gamma of 1/2.2 (three
        // planes of 4096) and the linearity with black point 768 and white
        // point 63 000 (grey points dropped, as with runtime grey matching),
        // the user's points 0 and 255 folded in; the red, green and blue tables
        // the same (one table for all three samples, as the stage then
        // takes it) and three copies of it.
        tGammaRam ram{};
        for (int i = 0; i < kGammaTableBytes; ++i)
            ram[static_cast<size_t>(i)] =
                static_cast<uint8_t>(std::lround(255.0 * std::pow((i % kGammaPlaneEntries) / 4095.0, 1.0 / 2.2)));
        tGammaLuts calibratedGamma;
        BuildGammaLuts(ram, IsNeutralGammaRam(ram), calibratedGamma);
        tLinPoints points;
        points.v[0] = 768;
        points.v[16] = 63000;
        points.v[17] = 65280;
        std::vector<uint16_t> straight, folded;
        BuildLinearityLut(points, 65536, straight);
        FoldUserBWPoint(straight, 0, 0, 65280, 65280, folded);
        const std::vector<uint16_t> copies[3] = {folded, folded, folded};
        const uint16_t* one[4] = {folded.data(), folded.data(), folded.data(), folded.data()};
        const uint16_t* three[4] = {copies[0].data(), copies[1].data(), copies[2].data(), folded.data()};
        const auto pageGamma = [&](auto form) {
            return [&, form] {
                for (int l = 0; l < kScanLines; ++l) {
                    const size_t o = static_cast<size_t>(l) * kScanSamples;
                    form({page16.data() + o, kScanSamples}, {scanOut8.data() + o, kScanSamples}, calibratedGamma, 3);
                }
                Keep(scanOut8.data());
            };
        };
        // In place, as the stage maps its line.
        std::vector<uint16_t> mapped = page16;
        const auto pageLin = [&](const uint16_t* const* t, auto form) {
            return [&, t, form] {
                for (int l = 0; l < kScanLines; ++l) {
                    const size_t o = static_cast<size_t>(l) * kScanSamples;
                    form(mapped.data() + o, mapped.data() + o, kScanSamples, t, 3);
                }
                Keep(mapped.data());
            };
        };
        std::printf("calibrated tables: gamma 1/2.2, linearity black point 768, white point 63 000\n");
        Report("calibrated gamma 16->8 stage form", "gamma 16->8 plain form", pageGamma(Gamma16To8),
               pageGamma(Gamma16To8Normal), kScanLines);
        Report("calibrated gamma 16->8 stage form", "Mat::convertTo 16U->8U (1/256)", pageGamma(Gamma16To8), cvConvert,
               kScanLines);
        Report("calibrated linearity 16 stage form, one table", "linearity 16-bit plain form", pageLin(one, MapLut16),
               pageLin(one, MapLut16Normal), kScanLines);
        Report("calibrated linearity 16 stage form, one table", "the stage form with three tables", pageLin(one, MapLut16),
               pageLin(three, MapLut16), kScanLines);
        Report("calibrated linearity 16 stage form, one table", "memcpy of the line", pageLin(one, MapLut16), copy16,
               kScanLines);
    }

    // ---- colour space conversion
    const tCscMatrix m = {300, -40, -4, -60, 330, -14, 8, -100, 348};
    cv::Matx33f fm;
    double dm[9];
    for (int k = 0; k < 9; ++k) {
        fm.val[k] = static_cast<float>(m[static_cast<size_t>(k)] / 256.0);
        dm[k] = m[static_cast<size_t>(k)] / 256.0;
    }
    cv::Mat src16(kLines, kPixels, CV_16UC3, const_cast<uint16_t*>(in16.data()));
    cv::Mat dstCv(kLines, kPixels, CV_16UC3);
    const auto cvTransform = [&] {
        cv::transform(src16, dstCv, fm);
        Keep(dstCv.data);
    };
    const auto csc = [&](int variant) {
        return [&, variant] {
            for (int l = 0; l < kLines; ++l) {
                const size_t o = static_cast<size_t>(l) * kSamples;
                if (variant == 3) Csc16SSE41Best(in16.data() + o, out16.data() + o, kPixels, m);
                else if (variant == 2) Csc16SSE41(in16.data() + o, out16.data() + o, kPixels, m);
                else if (variant == 1) Csc16SSE2(in16.data() + o, out16.data() + o, kPixels, m);
                else Csc16Normal(in16.data() + o, out16.data() + o, kPixels, m);
            }
            Keep(out16.data());
        };
    };
    // lcms2: input colorants = the matrix, output colorants = identity, so the
    // transform's combined matrix is the matrix itself.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    cmsHPROFILE pin = MatrixProfile(dm), pout = MatrixProfile(identity);
    cmsHTRANSFORM xf = cmsCreateTransform(pin, TYPE_RGB_16, pout, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<uint16_t> outLcms(total);
    const auto lcms = [&] {
        cmsDoTransform(xf, in16.data(), outLcms.data(), static_cast<cmsUInt32Number>(kPixels) * kLines);
        Keep(outLcms.data());
    };
    // Same work: compare the results of all three.
    cvTransform();
    csc(mode)();
    lcms();
    int worstCv = 0, worstLcms = 0;
    const auto* cvOut = reinterpret_cast<const uint16_t*>(dstCv.data);
    for (size_t k = 0; k < total; ++k) {
        worstCv = std::max(worstCv, std::abs(cvOut[k] - out16[k]));
        worstLcms = std::max(worstLcms, std::abs(outLcms[k] - out16[k]));
    }
    std::printf("colour conversion: largest difference to cv::transform %d, to lcms2 %d (of 65535)\n", worstCv, worstLcms);
    Report("csc 16-bit plain", "cv::transform (same matrix)", csc(0), cvTransform);
    if (mode >= eCalcSSE2) Report("csc 16-bit SSE2", "cv::transform (same matrix)", csc(1), cvTransform);
    if (mode >= eCalcSSE41) Report("csc 16-bit SSE4.1", "cv::transform (same matrix)", csc(2), cvTransform);
    if (mode >= eCalcSSE41) Report("csc 16-bit mode 2 (AVX2 steps)", "cv::transform (same matrix)", csc(3), cvTransform);
    // As the stage runs it: each line cut in two halves on two workers.
    if (mode >= eCalcSSE41) {
        struct tJob {
            const uint16_t* line = nullptr;
            uint16_t* out = nullptr;
            const tCscMatrix* m = nullptr;
        } job;
        job.m = &m;
        CParallel workers;
        workers.Setup([](void* a, int part) {
            auto* j = static_cast<tJob*>(a);
            const size_t begin = part == 0 ? 0 : kPixels / 2, end = part == 0 ? kPixels / 2 : kPixels;
            Csc16SSE41Best(j->line + 3 * begin, j->out + 3 * begin, end - begin, *j->m);
        }, &job, "BENCH.CSC", 2, nullptr);
        Report("csc 16-bit mode 2, two workers", "cv::transform (same matrix)", [&] {
            for (int l = 0; l < kLines; ++l) {
                const size_t o = static_cast<size_t>(l) * kSamples;
                job.line = in16.data() + o;
                job.out = out16.data() + o;
                workers.RunAll();
            }
            Keep(out16.data());
        }, cvTransform);
    }
    Report("csc 16-bit plain", "lcms2 matrix transform", csc(0), lcms);
    if (mode >= eCalcSSE41) Report("csc 16-bit mode 2 (AVX2 steps)", "lcms2 matrix transform", csc(3), lcms);
    cmsDeleteTransform(xf);
    cmsCloseProfile(pin);
    cmsCloseProfile(pout);
    return 0;
}
