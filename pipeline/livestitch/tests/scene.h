// Synthetic camera lines with laser lines of known position at every seam,
// and a sink that keeps what a filter passes on.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagefiles/ImageReceiver.h"

namespace lstest {

// `cams` cameras of `px` pixels, 16-bit colour. In the strip of W pixels left
// of seam k the laser lines lie at x1, x2 (strip coordinates); in the right
// camera's strip at x1 - shift[k], x2 - shift[k]: the left side measures
// `shift[k]` more than the right one. Away from the strips the line holds a
// smooth "document".
struct tScene {
    int cams = 3;
    int px = 500;
    int W = 80;
    float x1 = 20.f, x2 = 55.f;
    std::vector<float> shift{3.f, -2.5f};
    bool laser = true;
    bool secondLine = true;  // false: one laser line only (never accepted)
    float amplitude = 180.f * 256.f;

    int Total() const { return cams * px; }
    int Seam(int k) const { return (k + 1) * px; }
    bool InStrip(int x) const {
        for (int k = 0; k + 1 < cams; ++k)
            if (x >= Seam(k) - W - 2 && x < Seam(k) + W + 2)
                return true;
        return false;
    }
    float Background(int x) const { return InStrip(x) ? 20.f * 256.f : 9000.f + 4000.f * std::sin(x * 0.07f); }
    float Laser(float x, float c) const {
        const float d = x - c;
        return amplitude * std::exp(-d * d / (2.f * 1.6f * 1.6f));
    }
    std::vector<uint16_t> Line() const {
        std::vector<uint16_t> v(static_cast<size_t>(Total()) * 3u);
        for (int x = 0; x < Total(); ++x) {
            float s = Background(x);
            if (laser)
                for (int k = 0; k + 1 < cams && k < static_cast<int>(shift.size()); ++k) {
                    const float leftStart = static_cast<float>(Seam(k) - W), rightStart = static_cast<float>(Seam(k));
                    const float fx = static_cast<float>(x);
                    s += Laser(fx, leftStart + x1) + Laser(fx, rightStart + x1 - shift[static_cast<size_t>(k)]);
                    if (secondLine)
                        s += Laser(fx, leftStart + x2) + Laser(fx, rightStart + x2 - shift[static_cast<size_t>(k)]);
                }
            const uint16_t q = static_cast<uint16_t>(std::lround(std::min(s, 65000.f)));
            for (int c = 0; c < 3; ++c)
                v[static_cast<size_t>(x) * 3u + static_cast<size_t>(c)] = q;
        }
        return v;
    }
    static std::vector<uint8_t> Bytes(const std::vector<uint16_t>& v) {
        std::vector<uint8_t> b(v.size() * 2u);
        std::memcpy(b.data(), v.data(), b.size());
        return b;
    }
};

// Centroid of the green excess over `floor` in [lo, hi) of a 16-bit colour line.
inline double Centroid(const std::vector<uint16_t>& line, int lo, int hi, float floor) {
    double sw = 0, s = 0;
    for (int x = lo; x < hi; ++x) {
        const double w = std::max(0.0, static_cast<double>(line[static_cast<size_t>(x) * 3u + 1u]) - floor - 2000.0);
        sw += w * x;
        s += w;
    }
    return s > 0 ? sw / s : -1.0;
}

class CSink : public CImageReceiver {
public:
    QlnResult BeginImage(int k, int width, int, int, const uint8_t*, int) override {
        kind = k;
        static const int bytes[] = {0, 1, 3, 0, 2, 6};
        line.assign(static_cast<size_t>(width) * static_cast<size_t>(k >= 0 && k <= 5 ? bytes[k] : 0), 0);
        ++begun;
        return beginResult;
    }
    uint8_t* GetLineBuffer() override { return line.data(); }
    QlnResult PutLine() override {
        lines.push_back(line);
        return 0;
    }
    QlnResult EndImage(bool) override {
        ++ended;
        return 0;
    }
    std::vector<uint16_t> Samples(size_t i) const {
        std::vector<uint16_t> v(lines.at(i).size() / 2u);
        std::memcpy(v.data(), lines[i].data(), v.size() * 2u);
        return v;
    }
    int kind = -1;
    int begun = 0, ended = 0;
    QlnResult beginResult = 0;
    std::vector<uint8_t> line;
    std::vector<std::vector<uint8_t>> lines;
};

}  // namespace lstest
