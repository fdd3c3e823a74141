// Sensor layouts of every model at each resolution: segments, camera
// layouts, sub-segments, missing gap pixels, areas to fix and the areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "catalogue_data.h"
#include "model_registry.h"
#include "table_parse.h"

using namespace pipral;
using table_parse::Cells;
using table_parse::Lines;
using table_parse::Split;

namespace {

// Removes the backticks that table cells may put around class names, so that labels can be
// compared with plain names. The argument is taken by value, which leaves the caller's string as
// it was.
std::string NoTicks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '`'), s.end());
    return s;
}

const std::set<std::string> kVorbel = {"CConfMgr_Vorbel24", "CConfMgr_Vorbel36", "CConfMgr_Vorbel44"};
const std::set<std::string> kSondel = {"CConfMgr_Sondel24", "CConfMgr_Sondel36", "CConfMgr_Sondel44"};
const std::set<std::string> kHarrupBavlin = {"CConfMgr_Harrup24", "CConfMgr_Harrup36", "CConfMgr_Harrup44",
                                             "CConfMgr_Bavlin24", "CConfMgr_Bavlin36", "CConfMgr_Bavlin44"};
// Both names are also in kOlder. They are kept as a set of their own because, unlike the rest of
// kOlder, they answer at 300 dpi for sub-segments and for gap pixels.
const std::set<std::string> kSUL21 = {"CConfMgr_Cavrel_SUL21", "CConfMgr_Cavrel_SUL31"};
// CConfMgr_Pipral is not a member: its segment rows depend on the camera's parity, and its last
// sub-segment is longer than the one expected of these models.
const std::set<std::string> kOlder = {"CConfMgr_Tormid24",    "CConfMgr_Tormid44",     "CConfMgr_Grendo24",
                                      "CConfMgr_Grendo44",    "CConfMgr_Oskin24",      "CConfMgr_Oskin36",
                                      "CConfMgr_Cavrel",      "CConfMgr_Cavrel_SUL",   "CConfMgr_Dapplo",
                                      "CConfMgr_Cavrel_SUL2", "CConfMgr_CIS_Testjig",  "CConfMgr_Cavrel_SUL3",
                                      "CConfMgr_Wemble",      "CConfMgr_Cavrel_SUL21", "CConfMgr_Cavrel_SUL31"};
const std::set<std::string> kMerrow = {"CConfMgr_Merrow1",  "CConfMgr_MerrowV1",  "CConfMgr_Merrow36",
                                       "CConfMgr_MerrowV36", "CConfMgr_Merrow42", "CConfMgr_MerrowV42",
                                       "CConfMgr_Merrow42Daylight", "CConfMgr_Merrow60", "CConfMgr_MerrowV60",
                                       "CConfMgr_Merrow60Daylight"};

// The thirteen models that share one sub-segment and gap pattern at 300, 600 and 1200 dpi. Tests
// ask for this set before any broader CIS case.
std::set<std::string> Newer() {
    std::set<std::string> s = kVorbel;
    s.insert(kSondel.begin(), kSondel.end());
    s.insert(kHarrupBavlin.begin(), kHarrupBavlin.end());
    s.insert("CConfMgr_Drumel");
    return s;
}

// Works on its own copy of the first set, so constants such as kMerrow can be passed without being
// changed.
std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Model sets named by the labels of the segment tables.
std::set<std::string> ModelsOfLabel(const std::string& label) {
    // Fixed phrases are compared after the backticks are gone, so the wording here must match the
    // tables exactly. A phrase that matches nothing falls through to the comma split and yields
    // names that are no class, which shows up later as a missing row or a failed registry lookup.
    const std::string l = NoTicks(label);
    if (l == "CConfMgr_Vorbel models") return kVorbel;
    if (l == "CConfMgr_Sondel models") return kSondel;
    if (l == "CConfMgr_Harrup and CConfMgr_Bavlin models") return kHarrupBavlin;
    if (l == "older modules") return kOlder;
    if (l == "CConfMgr_Merrow models, CConfMgr_Zendra42") return Union(kMerrow, {"CConfMgr_Zendra42"});
    // This label and the 42-inch one below divide the ten names of kMerrow between them, seven
    // here and three there.
    if (l == "CConfMgr_Merrow1, CConfMgr_MerrowV1, the 36- and 60-inch CConfMgr_Merrow models")
        return {"CConfMgr_Merrow1",  "CConfMgr_MerrowV1",  "CConfMgr_Merrow36",        "CConfMgr_MerrowV36",
                "CConfMgr_Merrow60", "CConfMgr_MerrowV60", "CConfMgr_Merrow60Daylight"};
    if (l == "the 42-inch CConfMgr_Merrow models")
        return {"CConfMgr_Merrow42", "CConfMgr_MerrowV42", "CConfMgr_Merrow42Daylight"};
    // Only the start of the label counts, so extra text after the class name is accepted.
    if (l.rfind("CConfMgr_iMarn", 0) == 0) return {"CConfMgr_iMarn"};
    std::set<std::string> models;
    for (const std::string& name : Split(l, ",")) models.insert(name);
    return models;
}

// Reads the class name from cell 0 and the camera count from cell 4. Every class under test needs
// a row: callers index the map with [], which gives 0 for a missing name, and a loop over its
// cameras would then not run.
std::map<std::string, int> CamerasByClass() {
    std::map<std::string, int> cameras;
    for (const std::string& line : Lines(catalogue_data::kIdentity)) {
        auto c = Cells(line);
        cameras[c[0]] = std::stoi(c[4]);
    }
    return cameras;
}

// Expects five numbers in the order total, reference, dummy start, image, dummy end, for example
// 1817, 91, 0, 1726, 0, where 91 + 1726 makes the total of 1817. On bad text the test is marked as
// failed but goes on, with the unread fields left at zero.
tSegment ParseSegment(const std::string& text) {
    tSegment s{};
    EXPECT_EQ(std::sscanf(text.c_str(), "%d, %d, %d, %d, %d", &s.SgTotalPixels, &s.Ref, &s.DummyStart,
                          &s.ImagePixels, &s.DummyEnd),
              5)
        << text;
    return s;
}

// Compares field by field with EXPECT, so one run reports all the differing fields together with
// the model, resolution and camera in the message.
void ExpectSegment(const tSegment& got, const tSegment& want, const std::string& where) {
    EXPECT_EQ(got.SgTotalPixels, want.SgTotalPixels) << where;
    EXPECT_EQ(got.Ref, want.Ref) << where;
    EXPECT_EQ(got.DummyStart, want.DummyStart) << where;
    EXPECT_EQ(got.ImagePixels, want.ImagePixels) << where;
    EXPECT_EQ(got.DummyEnd, want.DummyEnd) << where;
}

// For one model and resolution there is either an entry under -1 or entries under 0 and 1. Readers
// must look for -1 first and fall back to the camera number modulo 2.
struct tSegmentRows {
    // model -> dpi -> camera parity (-1 all) -> segments (gray, colour)
    std::map<std::string, std::map<int, std::map<int, std::vector<std::pair<tSegment, tSegment>>>>> rows;
};

// Turns a segment table into lookup rows. With ccd set, a row holds one segment with separate gray
// and colour cells; otherwise it holds three segments in cells 2 to 4 that serve for both modes.
tSegmentRows ReadSegments(const char* table, bool ccd) {
    tSegmentRows out;
    std::string label;
    for (const std::string& line : Lines(table)) {
        auto c = Cells(line);
        // An empty first cell means that the row continues the previous label, so the label has to
        // outlive the loop pass.
        if (!c[0].empty()) label = c[0];
        int parity = -1;
        std::string plain = NoTicks(label);
        // The parity labels must be reduced to the class name before ModelsOfLabel sees them. Its
        // comma split would otherwise turn them into CConfMgr_Pipral and a second, meaningless
        // name.
        if (plain == "CConfMgr_Pipral, even camera") parity = 0, plain = "CConfMgr_Pipral";
        if (plain == "CConfMgr_Pipral, odd camera") parity = 1, plain = "CConfMgr_Pipral";
        std::vector<std::pair<tSegment, tSegment>> segs;
        if (ccd) {
            tSegment gray = ParseSegment(c[2]);
            // The colour cell may say "the same" instead of repeating the figures; the gray
            // segment is then used for both.
            segs.push_back({gray, c[3] == "the same" ? gray : ParseSegment(c[3])});
        } else {
            for (int s = 2; s < 5; ++s) segs.push_back({ParseSegment(c[s]), ParseSegment(c[s])});
        }
        for (const std::string& model : ModelsOfLabel(plain)) out.rows[model][std::stoi(c[1])][parity] = segs;
    }
    return out;
}

// Compares the segments of each registered model with the tables and then derives the expected
// camera layout from those same segments, so the two calls are also checked against each other.
TEST(Layouts, SegmentsAndCameraLayoutsOfEveryModel) {
    auto cameras = CamerasByClass();
    tSegmentRows cis = ReadSegments(catalogue_data::kCisSegments, false);
    tSegmentRows ccd = ReadSegments(catalogue_data::kCcdSegments, true);
    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        const bool isCcd = dynamic_cast<CConfMgr_CCD*>(m.get()) != nullptr;
        // The sensor type decides which table applies. A registered model without a row in its
        // table stops the test here instead of passing unchecked.
        auto& rows = isCcd ? ccd.rows : cis.rows;
        ASSERT_TRUE(rows.count(name)) << name;
        // The list is wider than what a single model need support. Resolutions without a table row
        // are checked too: both calls must then return false.
        for (int dpi : {150, 285, 300, 570, 600, 900, 1200, 2400}) {
            const bool answered = rows[name].count(dpi) == 1;
            for (int cam = 0; cam < cameras[name]; ++cam) {
                const std::string where = name + " " + std::to_string(dpi) + " camera " + std::to_string(cam);
                tSegment seg{};
                tCameraLayout layout{};
                if (!answered) {
                    EXPECT_FALSE(m->GetSegment(dpi, eColor, cam, 0, &seg)) << where;
                    EXPECT_FALSE(m->GetCameraLayout(dpi, cam, &layout)) << where;
                    continue;
                }
                auto& byParity = rows[name][dpi];
                // For CConfMgr_Pipral, camera 3 takes the rows of parity 1 and camera 4 those of
                // parity 0; models stored under -1 use the same rows for all cameras.
                const auto& segs = byParity.count(-1) ? byParity[-1] : byParity[cam % 2];
                // Sums over the colour segments. Image pixels alone make up the real count, while
                // reference and dummy pixels enter only through the segment totals.
                int real = 0, total = 0;
                for (size_t s = 0; s < segs.size(); ++s) {
                    ASSERT_TRUE(m->GetSegment(dpi, eGray, cam, static_cast<int>(s), &seg)) << where;
                    ExpectSegment(seg, segs[s].first, where + " gray segment " + std::to_string(s));
                    ASSERT_TRUE(m->GetSegment(dpi, eColor, cam, static_cast<int>(s), &seg)) << where;
                    ExpectSegment(seg, segs[s].second, where + " colour segment " + std::to_string(s));
                    real += segs[s].second.ImagePixels;
                    total += segs[s].second.SgTotalPixels;
                }
                // The first index past the end and -1 must both be refused, which also proves that
                // the model has no more segments than the table lists.
                EXPECT_FALSE(m->GetSegment(dpi, eColor, cam, static_cast<int>(segs.size()), &seg)) << where;
                EXPECT_FALSE(m->GetSegment(dpi, eColor, cam, -1, &seg)) << where;
                ASSERT_TRUE(m->GetCameraLayout(dpi, cam, &layout)) << where;
                // The dummy pixels of the segments are not reported as dummies of the camera: both
                // fields stay 0 and the difference shows only between the total and the real
                // count.
                EXPECT_EQ(layout.NrDummyStartPixels, 0) << where;
                EXPECT_EQ(layout.NrDummyEndPixels, 0) << where;
                EXPECT_EQ(layout.NrRealPixels, real) << where;
                EXPECT_EQ(layout.NrTotalPixels, total) << where;
            }
        }
    }
}

// Checks against figures written out here, so the expectation does not depend on the tables or on
// how they are parsed.
TEST(Layouts, CameraLayoutFigures) {
    struct tCase {
        std::string model;
        int dpi, camera, real, total;
    };
    // For CConfMgr_Vorbel36 the real count doubles with the resolution (2552, 5104, 10208) while
    // the total stays at 12288. For CConfMgr_Pipral the total differs by two between even and odd
    // cameras, 5451 against 5453 at 600 dpi.
    const std::vector<tCase> cases = {
        {"CConfMgr_Vorbel36", 300, 0, 2552, 12288},    {"CConfMgr_Vorbel36", 600, 0, 5104, 12288},
        {"CConfMgr_Vorbel36", 1200, 0, 10208, 12288},  {"CConfMgr_Bavlin44", 600, 3, 5104, 12288},
        {"CConfMgr_Tormid44", 600, 0, 5120, 5449},     {"CConfMgr_Tormid44", 1200, 0, 10240, 10619},
        {"CConfMgr_Cavrel_SUL21", 300, 0, 2560, 2864}, {"CConfMgr_Pipral", 600, 0, 5132, 5451},
        {"CConfMgr_Pipral", 600, 1, 5132, 5453},       {"CConfMgr_Pipral", 1200, 4, 10266, 10635},
        {"CConfMgr_Pipral", 1200, 5, 10266, 10637},    {"CConfMgr_Merrow36", 600, 0, 5367, 5400},
        {"CConfMgr_Nusset42", 600, 0, 5368, 5535},     {"CConfMgr_iMarn", 570, 0, 10736, 11079},
    };
    for (const auto& c : cases) {
        tCameraLayout layout{};
        ASSERT_TRUE(model_registry::Make(c.model)->GetCameraLayout(c.dpi, c.camera, &layout)) << c.model;
        EXPECT_EQ(layout.NrRealPixels, c.real) << c.model << " " << c.dpi;
        EXPECT_EQ(layout.NrTotalPixels, c.total) << c.model << " " << c.dpi;
    }
    tSegment seg{};
    CConfMgr_Pipral pipral;
    // Camera 1 is odd and segment 2 is the last of three, so this pins down one row of the
    // odd-camera figures.
    ASSERT_TRUE(pipral.GetSegment(600, eGray, 1, 2, &seg));
    ExpectSegment(seg, {1817, 91, 0, 1726, 0}, "Pipral camera 1 segment 2");
}

// Three behaviours are covered: CCD models return false, the newer CIS models throw on a bad
// index, and the remaining CIS models answer even for indices out of range.
TEST(Layouts, PixelsPerSubSegment) {
    // The failure is thrown as a C string, so the handler must catch const char*. The start value
    // 99 must survive, which shows that nothing was written before the throw.
    auto expectThrowEmpty = [](CConfMgr& m, int dpi, int s, int sub) {
        int pixels = 99;
        try {
            m.GetPixelsPerSubSegment(dpi, s, sub, &pixels);
            ADD_FAILURE() << "no failure for " << s << "/" << sub;
        } catch (const char* text) {
            EXPECT_STREQ(text, "");
        }
        EXPECT_EQ(pixels, 99);
    };
    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        int pixels = 99;
        SCOPED_TRACE(name);
        if (dynamic_cast<CConfMgr_CCD*>(m.get())) {
            EXPECT_FALSE(m->GetPixelsPerSubSegment(600, 0, 0, &pixels));
            EXPECT_FALSE(m->GetPixelsPerSubSegment(285, 0, 0, &pixels));
            EXPECT_EQ(pixels, 99);  // untouched
            continue;
        }
        // These models have 3 segments of 4 sub-segments. The very first and the very last are
        // shorter than the rest: at 300 dpi 196 instead of 216, at 600 dpi 392 instead of 432. Ten
        // full and two short ones at 300 dpi give 2160 + 392 = 2552, the real pixels of a camera.
        if (Newer().count(name)) {
            for (int dpi : {300, 600, 1200}) {
                const int l = 216 * dpi / 300;
                for (int s = 0; s < 3; ++s)
                    for (int sub = 0; sub < 4; ++sub) {
                        ASSERT_TRUE(m->GetPixelsPerSubSegment(dpi, s, sub, &pixels));
                        const bool edge = (s == 0 && sub == 0) || (s == 2 && sub == 3);
                        EXPECT_EQ(pixels, edge ? l - 20 * dpi / 300 : l) << dpi << " " << s << "/" << sub;
                    }
                expectThrowEmpty(*m, dpi, 3, 0);
                expectThrowEmpty(*m, dpi, 0, 4);
                expectThrowEmpty(*m, dpi, -1, 0);
            }
            // An unknown resolution returns false, while a bad index at a known resolution throws.
            // The two cases must stay distinct.
            EXPECT_FALSE(m->GetPixelsPerSubSegment(900, 0, 0, &pixels));
            continue;
        }
        // Only the last sub-segment sets CConfMgr_Pipral apart. At 600 dpi 382 + 10 * 432 + 430
        // gives its 5132 real pixels, and with 418 the sum is the 5120 of CConfMgr_Tormid44.
        const int lastAt600 = name == "CConfMgr_Pipral" ? 430 : 418;
        const int lastAt1200 = name == "CConfMgr_Pipral" ? 862 : 836;
        for (auto [dpi, first, last, other] : std::vector<std::tuple<int, int, int, int>>{
                 {600, 382, lastAt600, 432}, {1200, 764, lastAt1200, 864}}) {
            ASSERT_TRUE(m->GetPixelsPerSubSegment(dpi, 0, 0, &pixels));
            EXPECT_EQ(pixels, first);
            ASSERT_TRUE(m->GetPixelsPerSubSegment(dpi, 2, 3, &pixels));
            EXPECT_EQ(pixels, last);
            ASSERT_TRUE(m->GetPixelsPerSubSegment(dpi, 1, 2, &pixels));
            EXPECT_EQ(pixels, other);
            // Segment 7 and sub-segment 9 do not exist, yet these models return the ordinary
            // length. Adding a range check like that of the newer models would break this
            // expectation.
            ASSERT_TRUE(m->GetPixelsPerSubSegment(dpi, 7, 9, &pixels));
            EXPECT_EQ(pixels, other);
        }
        // At 300 dpi the figures are again those of one camera: 191 + 10 * 216 + 209 = 2560 real
        // pixels.
        if (kSUL21.count(name)) {
            ASSERT_TRUE(m->GetPixelsPerSubSegment(300, 0, 0, &pixels));
            EXPECT_EQ(pixels, 191);
            ASSERT_TRUE(m->GetPixelsPerSubSegment(300, 2, 3, &pixels));
            EXPECT_EQ(pixels, 209);
            ASSERT_TRUE(m->GetPixelsPerSubSegment(300, 1, 1, &pixels));
            EXPECT_EQ(pixels, 216);
        } else {
            EXPECT_FALSE(m->GetPixelsPerSubSegment(300, 0, 0, &pixels));
        }
    }
}

// Reduces the ranges to their starts, so one comparison covers number, order and position; the
// lengths are checked separately.
std::vector<int> GapStarts(const std::vector<tPixelRange>& ranges) {
    std::vector<int> starts;
    for (const auto& r : ranges) starts.push_back(r.Start);
    return starts;
}

// A gap starts where a sub-segment ends, so the first start equals the length of the first
// sub-segment, for example 392 at 600 dpi for the newer models.
TEST(Layouts, MissingGapPixels) {
    auto series = [](int first, int step, int n) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(first + i * step);
        return v;
    };
    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        SCOPED_TRACE(name);
        // (dpi, starts, pixels); resolutions not listed give false and an empty list.
        std::vector<std::tuple<int, std::vector<int>, int>> expected;
        // Twelve sub-segments have eleven boundaries, and at 600 and 1200 dpi each has a gap. At
        // 300 dpi the step of 432 spans two sub-segments of 216, which leaves six gaps: 196, 628
        // and so on up to 2356.
        if (Newer().count(name)) {
            // The order of these branches matters. The kSUL21 models are CIS models too, and in
            // the general branch they would lose their 300 dpi entry. CCD models match none of
            // them and keep an empty expectation.
            expected = {{300, series(196, 432, 6), 1}, {600, series(392, 432, 11), 1}, {1200, series(784, 864, 11), 2}};
        } else if (kSUL21.count(name)) {
            expected = {{300, {191, 623, 1055, 1487, 1919, 2351}, 1},
                        {600, series(382, 432, 11), 1},
                        {1200, series(764, 864, 11), 2}};
        } else if (dynamic_cast<CConfMgr_CIS*>(m.get())) {
            expected = {{600, series(382, 432, 11), 1}, {1200, series(764, 864, 11), 2}};
        }
        for (int dpi : {285, 300, 570, 600, 1200}) {
            // Starts with a stale entry, so an unanswered resolution passes only if the call
            // empties the list, and an answered one only if it replaces the content.
            std::vector<tPixelRange> ranges = {{1, 1}};
            const bool answered = m->GetMissingGapPixels(dpi, &ranges);
            auto it = std::find_if(expected.begin(), expected.end(), [dpi](auto& e) { return std::get<0>(e) == dpi; });
            if (it == expected.end()) {
                EXPECT_FALSE(answered) << dpi;
                EXPECT_TRUE(ranges.empty()) << dpi;
                continue;
            }
            EXPECT_TRUE(answered) << dpi;
            EXPECT_EQ(GapStarts(ranges), std::get<1>(*it)) << dpi;
            for (const auto& r : ranges) EXPECT_EQ(r.Nr, std::get<2>(*it)) << dpi;
        }
    }
    // The sheets' own figures.
    std::vector<tPixelRange> ranges;
    CConfMgr_Vorbel24().GetMissingGapPixels(600, &ranges);
    // 392 + 10 * 432 = 4712, the eleventh and last gap at 600 dpi.
    EXPECT_EQ(ranges.back().Start, 4712);
    CConfMgr_Tormid24().GetMissingGapPixels(1200, &ranges);
    EXPECT_EQ(ranges.front().Start, 764);
    EXPECT_EQ(ranges.back().Start, 9404);
}

// Only two models have an area to fix, and only at 600 and 1200 dpi. The zeros listed for 300 dpi
// are placeholders that are never compared, because that resolution must be refused.
TEST(Layouts, AreaToFix) {
    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        const bool fixes = name == "CConfMgr_Cavrel_SUL3" || name == "CConfMgr_Wemble";
        for (auto [dpi, start, nr] : std::vector<std::tuple<int, int, int>>{{300, 0, 0}, {600, 43, 128}, {1200, 85, 256}}) {
            // Two old entries are put in first, so a size of 1 afterwards shows that the call
            // replaced the list and did not append to it.
            std::vector<tPixelRange> ranges = {{7, 7}, {8, 8}};
            const bool answered = m->GetAreaToFix(dpi, &ranges);
            if (fixes && dpi != 300) {
                EXPECT_TRUE(answered) << name;
                ASSERT_EQ(ranges.size(), 1u) << name;
                EXPECT_EQ(ranges[0].Start, start);
                EXPECT_EQ(ranges[0].Nr, nr);
            } else {
                EXPECT_FALSE(answered) << name << " " << dpi;
                EXPECT_TRUE(ranges.empty()) << name << " " << dpi;
            }
        }
    }
}

// ---- Areas ----

enum class eKind { Range, NoneZero, None, Fails, False };

// The map is filled only for eKind::Range and then needs an entry per camera; the other kinds
// apply to all cameras alike.
struct tCellExpect {
    eKind kind = eKind::None;
    std::map<int, std::array<int, 3>> perCamera;  // first, last, count
};

// Reads text such as "404..10518 (10115)". Both ends are inclusive, so the count is last - first +
// 1.
std::array<int, 3> ParseRange(const std::string& text) {
    std::array<int, 3> r{};
    EXPECT_EQ(std::sscanf(text.c_str(), "%d..%d (%d)", &r[0], &r[1], &r[2]), 3) << text;
    return r;
}

// Translates one table cell. The fixed texts are tried first, and whatever is left must be a
// range, so an unknown wording fails in ParseRange.
tCellExpect ParseCell(const std::string& text, int cameras) {
    tCellExpect e;
    if (text.rfind("fails", 0) == 0) {
        e.kind = eKind::Fails;
    } else if (text == "false") {
        e.kind = eKind::False;
    } else if (text == "none (-1, -1, 0)") {
        e.kind = eKind::NoneZero;
    } else if (text == "none (-1, -1, -1)") {
        e.kind = eKind::None;
    } else {
        e.kind = eKind::Range;
        // A cell may give parts per camera. With five cameras, labels "first", "cameras 1-3" and
        // "last" fill 0, then 1 to 3, then 4. A part without a label goes to all cameras, and a
        // later part replaces an earlier one for the same camera.
        for (const std::string& part : Split(text, "; ")) {
            size_t colon = part.find(": ");
            if (colon == std::string::npos) {
                for (int cam = 0; cam < cameras; ++cam) e.perCamera[cam] = ParseRange(part);
                continue;
            }
            const std::string label = part.substr(0, colon);
            const auto range = ParseRange(part.substr(colon + 2));
            int from = 0, to = 0;
            if (label == "first")
                from = to = 0;
            else if (label == "last")
                from = to = cameras - 1;
            else if (std::sscanf(label.c_str(), "cameras %d-%d", &from, &to) == 2) {
            } else if (std::sscanf(label.c_str(), "camera %d", &from) == 1)
                to = from;
            else
                ADD_FAILURE() << "label " << label;
            for (int cam = from; cam <= to; ++cam) e.perCamera[cam] = range;
        }
        // Catches a cell whose labels leave out a camera or name one beyond the count.
        EXPECT_EQ(static_cast<int>(e.perCamera.size()), cameras) << text;
    }
    return e;
}

// The numbers are cast to eAreaType by CheckArea and must therefore equal its values. An unknown
// area name makes at() throw std::out_of_range, which ends the test.
int AreaByName(const std::string& name) {
    static const std::map<std::string, int> names = {{"undefined", -1}, {"IM", 0},   {"DB R", 1},  {"DW R", 2},
                                                     {"DW L", 3},       {"KP L", 4}, {"KP R", 5}, {"CCD BL", 6}};
    return names.at(name);
}

// Checks one GetAreaLayout call against an expected kind. The want argument matters only for
// eKind::Range; the two "none" kinds replace it with their own figures.
void CheckArea(CConfMgr& m, int dpi, int camera, int area, eKind kind, std::array<int, 3> want,
               const std::string& where) {
    // A value that no expectation uses, so an output that was not written is noticed.
    int first = 12345, last = 12345, count = 12345;
    if (kind == eKind::Fails) {
        try {
            m.GetAreaLayout(dpi, camera, static_cast<eAreaType>(area), &first, &last, &count);
            ADD_FAILURE() << "no failure: " << where;
        } catch (const char* text) {
            EXPECT_STREQ(text, "Unhandled area") << where;
        }
        EXPECT_EQ(first, 12345) << where;  // nothing written
        return;
    }
    const bool answered = m.GetAreaLayout(dpi, camera, static_cast<eAreaType>(area), &first, &last, &count);
    switch (kind) {
    // With a false return the outputs are not examined.
    case eKind::False:
        EXPECT_FALSE(answered) << where;
        return;
    case eKind::NoneZero:
        want = {-1, -1, 0};
        break;
    case eKind::None:
        want = {-1, -1, -1};
        break;
    default:
        break;
    }
    EXPECT_TRUE(answered) << where;
    EXPECT_EQ(first, want[0]) << where;
    EXPECT_EQ(last, want[1]) << where;
    EXPECT_EQ(count, want[2]) << where;
}

// The table is read line by line with state: a "Models:" line sets the models and an "area" row
// the resolutions, and both hold for the rows after them until replaced.
TEST(Layouts, CisAreasOfEveryModel) {
    auto cameras = CamerasByClass();
    std::set<std::string> checked;
    std::vector<std::string> models;
    std::vector<int> dpis;
    // model -> dpi -> area -> expectation
    std::map<std::string, std::map<int, std::map<int, tCellExpect>>> expected;
    for (const std::string& line : Lines(catalogue_data::kCisAreas)) {
        if (line.rfind("Models:", 0) == 0) {
            models = Split(NoTicks(line.substr(7)), ",");
            continue;
        }
        // Areas without a row of their own are listed on one such line. It uses the current
        // resolutions, so it must come after the header row. The trailing - 1 drops the closing
        // parenthesis.
        if (line.rfind("(none (-1, -1, -1) at every resolution: ", 0) == 0) {
            const std::string prefix = "(none (-1, -1, -1) at every resolution: ";
            std::string list = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            for (const std::string& area : Split(list, ","))
                for (const auto& model : models)
                    for (int dpi : dpis) expected[model][dpi][AreaByName(area)] = tCellExpect{eKind::None, {}};
            continue;
        }
        auto c = Cells(line);
        if (c[0] == "area") {
            dpis.clear();
            for (size_t i = 1; i < c.size(); ++i) dpis.push_back(std::stoi(c[i]));
            continue;
        }
        if (c[0].rfind("---", 0) == 0) continue;
        // Cell i + 1 belongs to resolution i, as cell 0 holds the area name. The cell is parsed
        // anew for each model because "last" depends on that model's camera count.
        for (const auto& model : models)
            for (size_t i = 0; i < dpis.size(); ++i)
                expected[model][dpis[i]][AreaByName(c[0])] = ParseCell(c[i + 1], cameras[model]);
    }

    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        if (!dynamic_cast<CConfMgr_CIS*>(m.get())) continue;
        ASSERT_TRUE(expected.count(name)) << name;
        checked.insert(name);
        for (int dpi : {150, 285, 300, 600, 900, 1200}) {
            if (!expected[name].count(dpi)) {
                CheckArea(*m, dpi, 0, eIM, eKind::False, {}, name + " at " + std::to_string(dpi));
                continue;
            }
            auto& byArea = expected[name][dpi];
            // Eight areas, codes -1 to 6, must be known for an answered resolution, either by a
            // row or through the "none" line.
            ASSERT_EQ(byArea.size(), 8u) << name << " " << dpi;
            for (auto& [area, cell] : byArea)
                for (int cam = 0; cam < cameras[name]; ++cam) {
                    const std::string where = name + " " + std::to_string(dpi) + " camera " + std::to_string(cam) +
                                              " area " + std::to_string(area);
                    CheckArea(*m, dpi, cam, area, cell.kind, cell.kind == eKind::Range ? cell.perCamera[cam]
                                                                                       : std::array<int, 3>{},
                              where);
                }
            // Codes just outside -1 to 6 and one far away must throw. For CIS models -1 is a valid
            // code, whereas the CCD test expects it to fail.
            for (int bad : {-2, 7, 100})
                CheckArea(*m, dpi, 0, bad, eKind::Fails, {}, name + " bad area " + std::to_string(bad));
        }
    }
    // Thirteen newer models, fifteen older ones and CConfMgr_Pipral. The number has to be raised
    // when a CIS model is added.
    EXPECT_EQ(checked.size(), 29u);
    // A Drumel camera beyond its three has no image area.
    CConfMgr_Drumel drumel;
    CheckArea(drumel, 600, 3, eIM, eKind::None, {}, "Drumel camera 3");
}

// The table gives ranges at the base resolution only; those for twice that resolution are
// calculated from them.
TEST(Layouts, CcdAreasOfEveryModel) {
    auto cameras = CamerasByClass();
    std::set<std::string> checked;
    for (const std::string& line : Lines(catalogue_data::kCcdAreas)) {
        auto c = Cells(line);
        const bool imarn = NoTicks(c[0]).rfind("CConfMgr_iMarn", 0) == 0;
        // The base is 285 dpi for CConfMgr_iMarn, which is therefore checked at 285 and 570, and
        // 600 dpi for the others, checked at 600 and 1200.
        const int base = imarn ? 285 : 600;
        for (const std::string& name : ModelsOfLabel(c[0])) {
            checked.insert(name);
            auto m = model_registry::Make(name);
            const int n = cameras[name];
            for (int factor : {1, 2}) {
                const int dpi = base * factor;
                // These cells carry no count, so a dummy one is appended to satisfy ParseRange and
                // then recalculated. With factor 2, 202..5259 becomes 404..10518 with 5057 * 2 + 1
                // = 10115 pixels. The last pixel is doubled without adding one.
                auto range = [&](const std::string& text) {
                    auto r = ParseRange(text + " (0)");
                    r = {r[0] * factor, r[1] * factor, (r[1] - r[0]) * factor + 1};
                    return r;
                };
                auto where = [&](int cam, const char* area) {
                    return name + " " + std::to_string(dpi) + " camera " + std::to_string(cam) + " " + area;
                };
                for (int cam = 0; cam < n; ++cam) {
                    // Camera 0 is tested first, so a model with a single camera uses the "first"
                    // column and not the "last" one.
                    const std::string& im = cam == 0 ? c[1] : cam == n - 1 ? c[3] : c[2];
                    CheckArea(*m, dpi, cam, eIM, eKind::Range, range(im), where(cam, "IM"));
                    // The left plate belongs to the first camera and the right one to the last. A
                    // single camera has both.
                    CheckArea(*m, dpi, cam, eKP_L, cam == 0 ? eKind::Range : eKind::None, range(c[4]), where(cam, "KP L"));
                    CheckArea(*m, dpi, cam, eKP_R, cam == n - 1 ? eKind::Range : eKind::None, range(c[5]),
                              where(cam, "KP R"));
                    CheckArea(*m, dpi, cam, eCCD_BL, eKind::Range, range(c[6]), where(cam, "CCD BL"));
                    for (int area : {eDB_R, eDW_R, eDW_L}) CheckArea(*m, dpi, cam, area, eKind::None, {}, where(cam, "ref"));
                    for (int bad : {-1, 7}) CheckArea(*m, dpi, cam, bad, eKind::Fails, {}, where(cam, "bad"));
                }
                // A camera number outside the range is no error: the call returns true with the
                // "none" figures. Only an unsupported resolution gives false.
                CheckArea(*m, dpi, n, eIM, eKind::None, {}, where(n, "IM beyond"));
                CheckArea(*m, dpi, -1, eIM, eKind::None, {}, where(-1, "IM"));
            }
            for (int dpi : {300, base * 3}) CheckArea(*m, dpi, 0, eIM, eKind::False, {}, name + " unanswered");
        }
    }
    // The ten names of kMerrow plus CConfMgr_Zendra42, CConfMgr_Nusset42, CConfMgr_Ferrant60 and
    // CConfMgr_iMarn.
    EXPECT_EQ(checked.size(), 14u);
}

TEST(Layouts, CcdAreaFiguresOfTheSheets) {
    // The default camera count applies until SetNrCam below, so the checks for cameras 2 to 4 must
    // stay before that call.
    CConfMgr_Merrow36 merrow;
    CheckArea(merrow, 1200, 0, eIM, eKind::Range, {404, 10518, 10115}, "camera 0");
    CheckArea(merrow, 1200, 2, eIM, eKind::Range, {162, 10518, 10357}, "camera 2");
    CheckArea(merrow, 1200, 4, eIM, eKind::Range, {162, 10276, 10115}, "camera 4");
    CheckArea(merrow, 1200, 0, eKP_L, eKind::Range, {58, 348, 291}, "K-plate left");
    CheckArea(merrow, 1200, 4, eKP_R, eKind::Range, {10430, 10732, 303}, "K-plate right");
    CheckArea(merrow, 1200, 3, eCCD_BL, eKind::Range, {0, 46, 47}, "CCD black");

    // Two cameras: the first and the last range.
    merrow.SetNrCam(2);
    // The areas follow the current camera count: camera 1 is now the last one, so its image ends
    // at 10276 instead of 10518 and it takes over the right plate.
    CheckArea(merrow, 1200, 0, eIM, eKind::Range, {404, 10518, 10115}, "two cameras, camera 0");
    CheckArea(merrow, 1200, 1, eIM, eKind::Range, {162, 10276, 10115}, "two cameras, camera 1");
    CheckArea(merrow, 1200, 1, eKP_R, eKind::Range, {10430, 10732, 303}, "two cameras, K-plate right");

    // One camera is first and last at once and reports both plates.
    CConfMgr_Merrow1 one;
    CheckArea(one, 600, 0, eKP_L, eKind::Range, {29, 174, 146}, "one camera, left");
    CheckArea(one, 600, 0, eKP_R, eKind::Range, {5215, 5366, 152}, "one camera, right");

    CConfMgr_iMarn imarn;
    CheckArea(imarn, 570, 0, eIM, eKind::Range, {322, 10582, 10261}, "iMarn image");
    CheckArea(imarn, 570, 0, eKP_L, eKind::Range, {58, 182, 125}, "iMarn left");
    CheckArea(imarn, 570, 0, eKP_R, eKind::Range, {10598, 10728, 131}, "iMarn right");
    CheckArea(imarn, 570, 0, eCCD_BL, eKind::Range, {0, 40, 41}, "iMarn black");
    // 600 dpi, a base resolution for the other CCD models, is refused here.
    CheckArea(imarn, 600, 0, eIM, eKind::False, {}, "iMarn 600");
}

}  // namespace
