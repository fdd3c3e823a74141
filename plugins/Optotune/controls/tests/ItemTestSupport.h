// A small control whose DrawTest draws the items under test, on the
// offscreen platform, with seven distinct system colours so that the bevel
// pens can be told apart; pixels are read from its cached image.
#pragma once
#include <gtest/gtest.h>

#include <QPalette>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "optotune/controls/DrawItem.h"

namespace optotunetest {

using qln::controls::COLORREF;
using qln::controls::Rgb;

constexpr COLORREF kFace = Rgb(210, 200, 190);
constexpr COLORREF kHighlight = Rgb(250, 240, 10);
constexpr COLORREF kLight = Rgb(10, 240, 250);
constexpr COLORREF kShadow = Rgb(120, 20, 130);
constexpr COLORREF kDarkShadow = Rgb(30, 60, 90);
constexpr COLORREF kWindowText = Rgb(5, 80, 5);
constexpr COLORREF kGrayText = Rgb(160, 100, 60);
using qln::optotune::kBlack;
using qln::optotune::kWhite;

class ItemControl : public qln::controls::CBasicTestControl {
public:
    std::function<void(QPainter*)> draw;
    int draws = 0;
    bool DrawTest(QPainter* dc, int /*width*/, int /*height*/) override
    {
        ++draws;
        if (draw && dc)
            draw(dc);
        return true;
    }
};

inline QColor Q(COLORREF c)
{
    return qln::controls::ColorFromRef(c);
}

struct ItemFixture : ::testing::Test {
    explicit ItemFixture(int width = 640, int height = 480)
    {
        control.resize(width + 1, height + 1);
        QPalette palette = control.palette();
        palette.setColor(QPalette::All, QPalette::Button, Q(kFace));
        palette.setColor(QPalette::All, QPalette::Light, Q(kHighlight));
        palette.setColor(QPalette::All, QPalette::Midlight, Q(kLight));
        palette.setColor(QPalette::All, QPalette::Dark, Q(kShadow));
        palette.setColor(QPalette::All, QPalette::Shadow, Q(kDarkShadow));
        palette.setColor(QPalette::All, QPalette::WindowText, Q(kWindowText));
        palette.setColor(QPalette::Disabled, QPalette::Text, Q(kGrayText));
        control.setPalette(palette);
        control.InitControl();
    }
    // Draws the picture with fn (the background is white with a black frame).
    void Draw(std::function<void(QPainter*)> fn)
    {
        recording.texts.Clear();
        control.draw = std::move(fn);
        control.Redraw();
    }
    COLORREF At(int x, int y) const
    {
        const QRgb p = control.CachedImage()->pixel(x, y);
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    }
    // Rows from..to - 1 of column x in that colour, top to bottom (all rows
    // inside the control's frame when to is 0).
    std::vector<int> RowsOf(int x, COLORREF colour, int from = 1, int to = 0) const
    {
        std::vector<int> rows;
        if (to <= 0)
            to = control.CachedImage()->height() - 1;
        for (int y = from; y < to; ++y)
            if (At(x, y) == colour)
                rows.push_back(y);
        return rows;
    }
    bool Contains(COLORREF colour) const
    {
        const QImage* image = control.CachedImage();
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                if (At(x, y) == colour)
                    return true;
        return false;
    }
    std::vector<std::string> Texts() const { return recording.texts.Texts(); }
    bool Drew(const std::string& text) const
    {
        const auto t = Texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    bool app = (controlstest::App(), true);  // before any widget
    controlstest::Recording recording;
    ItemControl control;
};

}  // namespace optotunetest
