// The fixture of the light-profile tests: a scanner whose camera geometry the
// test sets (its virtual slots answer from members; the other reads go to the
// scripted stand-in), the task's settings and result records, and small
// drawn pictures.
#pragma once
#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "results/ResultsBasicCalibration.h"

namespace basiccaltest {

// Lets a test pose as the scanner: it fills plain members, and the calibration object built on
// this scanner gets them back through the virtual calls. The fixture owns scanner, results and
// settings and lends them to the calibration by address, so they must outlive it. Its static
// helpers draw and check pictures sample by sample, while the others read back the log and the
// files under m_root.
class GeometryScanner : public CScanner {
public:
    int cameras = 2;
    int type = 2;
    int family = 17;
    std::vector<int> firsts, lasts;  // ReadCameraPixelRanges
    int rangesResult = 0;
    std::vector<int> cisStarts, cisStops;  // ReadCisStartStop
    int side0Start = 0, side0Stop = 0, side1Start = 0, side1Stop = 0;

    int GetCameraCount() override { return cameras; }
    int GetScannerType() override { return type; }
    int GetScannerFamily() override { return family; }
    int ReadCameraPixelRanges(int* f, int* l, int count) override
    {
        // Entries past the shorter of count and firsts keep the caller's values; lasts must be at
        // least as long as firsts.
        for (int i = 0; i < count && i < static_cast<int>(firsts.size()); ++i) {
            f[i] = firsts[static_cast<size_t>(i)];
            l[i] = lasts[static_cast<size_t>(i)];
        }
        return rangesResult;
    }
    int ReadCisStartStop(int* starts, int* stops) override
    {
        // No count is passed in, so both output arrays must have room for every entry of
        // cisStarts.
        for (size_t i = 0; i < cisStarts.size(); ++i) {
            starts[i] = cisStarts[i];
            stops[i] = cisStops[i];
        }
        return 0;
    }
    int ReadStartStop(bool second, int* start, int* stop) override
    {
        *start = second ? side1Start : side0Start;
        *stop = second ? side1Stop : side0Stop;
        return 0;
    }
};

class LightProfileTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        m_g.AttachHandle(100);
        m_cal = std::make_unique<CPCAidedBasicCalibration>(&m_g, 0);
        m_cal->m_ptrResults = &m_results;
        m_cal->m_ptrSettings = &m_settings;
        m_cal->SetOutputFolder(m_root.path());
        m_cal->m_sProfileName = "Black";
        m_results.Reset();
    }
    void TearDown() override
    {
        // Destroyed before the base teardown, while the members it points to still exist.
        m_cal.reset();
        BasicCalTest::TearDown();
    }
    // A picture of `lines` lines filled with `fill`.
    static void Make(CPicture& p, bool rgb, int width, int lines, uint8_t fill, int resolution = 600)
    {
        // A failed assertion returns from Make only; the calling test runs on unless it checks for
        // the failure.
        ASSERT_TRUE(p.CreateFilled(resolution, width, lines, rgb ? PIC_RGB : PIC_GRAY, fill, fill, fill));
    }
    static uint8_t& At(CPicture& p, int line, int element)
    {
        const int n = p.m_iWidth * (p.IsRGB() ? 3 : 1);
        return p.m_Buffer[static_cast<size_t>(line) * static_cast<size_t>(n) + static_cast<size_t>(element)];
    }
    static void SetColumn(CPicture& p, int element, const std::vector<uint8_t>& values)
    {
        // Values repeat down the column: {10, 20} over three lines gives 10, 20, 10. An empty list
        // would divide by zero.
        for (int y = 0; y < p.m_iHeight; ++y)
            At(p, y, element) = values[static_cast<size_t>(y) % values.size()];
    }
    static bool ColumnIs(CPicture& p, int element, uint8_t v)
    {
        for (int y = 0; y < p.m_iHeight; ++y)
            if (At(p, y, element) != v)
                return false;
        return true;
    }
    int CountLogged(const std::string& part) const
    {
        int n = 0;
        for (const auto& l : LogLines())
            n += l.find(part) != std::string::npos;
        return n;
    }
    static int OpenDescriptors()
    {
        int n = 0;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            // The count includes "." and ".." and the descriptor opendir itself holds, so only
            // differences between two calls are meaningful.
            while (::readdir(d))
                ++n;
            ::closedir(d);
        }
        return n;
    }
    std::vector<std::string> FileLines(const std::string& name) const
    {
        // A file that cannot be opened yields no lines, just like an empty one.
        std::ifstream in(m_root.path() + "/" + name);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    GeometryScanner m_g;
    CResults_BasicCalibration m_results;
    qln::worker::CalibrateBasicParameters m_settings;
    std::unique_ptr<CPCAidedBasicCalibration> m_cal;
};

}  // namespace basiccaltest
