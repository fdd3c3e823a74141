// Every model's catalogue row: identity, add list, switches, filter
// parameters and the resolution rules.
#include <gtest/gtest.h>

#include <cmath>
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

// The page is prefilled with 0xEE, so a byte the inquiry leaves unwritten reads as 238. An
// expected 0 or small number then cannot match by accident, as it could in a zeroed buffer.
std::vector<unsigned char> Page(CConfMgr& m, unsigned char code) {
    std::vector<unsigned char> page(255, 0xEE);
    m.SIM_InquiryPage(page.data(), 255, code);
    return page;
}

// Reads four bytes, highest first, so 00 00 04 B0 gives 1200. The first three are widened to
// uint32_t before the shift; as a plain int, a top byte of 0x80 or more would be shifted into the
// sign bit. The caller must leave at + 3 inside the page.
uint32_t BE32(const std::vector<unsigned char>& p, int at) {
    return (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) | p[at + 3];
}

// Turns a name from the add lists into its index in the array that GetApplicableCalculations
// fills. The numbers are written out here rather than taken from the enum, so the tests also
// notice a changed numbering. An unknown name makes at() throw, which fails the test instead of
// dropping the entry.
int CalcByName(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"eCD", 0},    {"eOE", 1},    {"eBCO", 2},   {"eLGO", 3},   {"eMEXP", 4},   {"eCD2", 5},    {"eLGO2", 6},
        {"ePGO", 7},   {"eDNS", 8},   {"eDNS2", 9},  {"eLD", 10},   {"eIPOE", 11},  {"eDWNS", 12},  {"eLIN", 13},
        {"eSSTC", 14}, {"eGM1", 15},  {"eCFC", 16},  {"eSCA1", 17}, {"eTiff", 18},  {"eCSC", 19},   {"eC2G", 20},
        {"eLS", 21},   {"eGM2", 22},  {"eCM", 23},   {"eGAM", 24},  {"eLA_v1", 25}, {"eLA_v2", 26}, {"eOVLP", 27},
        {"eST", 28},   {"eSCA2", 29}, {"ePERF", 30}, {"eSPLIT", 31}};
    return names.at(name);
}

// Same scheme for the patch column, except that "undefined" is a real entry with the value -1.
// Value 7 has no name here, so no row can list it.
int AreaByName(const std::string& name) {
    static const std::map<std::string, int> names = {{"undefined", -1}, {"IM", 0},   {"DB R", 1},  {"DW R", 2},
                                                     {"DW L", 3},       {"KP L", 4}, {"KP R", 5}, {"CCD BL", 6}};
    return names.at(name);
}

// Indexes a table by its first column. The class name stays in cell 0 of the stored row, so column
// numbers are the same here as in the tests that walk the lines directly. A second row with the
// same class name would replace the first.
std::map<std::string, std::vector<std::string>> RowsByClass(const char* table) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : Lines(table)) {
        auto cells = Cells(line);
        rows[cells[0]] = cells;
    }
    return rows;
}

// A fixed host: 5 practical processors, 4 worker threads.
int FiveProcessors() { return 5; }
// The lower bound: the shared memory test pairs this host with 0 worker threads, which removes the
// per-thread buffers from the expected size.
int OneProcessor() { return 1; }
// The upper end: 96 processors are expected to give 32 worker threads, not 95, so this host
// exercises the cap.
int ManyProcessors() { return 96; }

// Shared memory sizes depend on the number of worker threads, which follows from the processor
// count. Pinning the source makes the results the same on each build machine.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { SetPracticalProcessorsSource(FiveProcessors); }
    // The source is set through a free function and not on a manager, so it outlives the test
    // body. Clearing it keeps one test's host from leaking into the next.
    void TearDown() override { SetPracticalProcessorsSource(nullptr); }
};

TEST_F(Catalogue, EveryClassHasOneRowInEachTable) {
    auto identity = RowsByClass(catalogue_data::kIdentity);
    auto adds = RowsByClass(catalogue_data::kAddLists);
    auto switches = RowsByClass(catalogue_data::kSwitches);
    // The membership checks below only go from registry to table. Comparing the sizes also catches
    // an identity row whose class is not registered.
    EXPECT_EQ(identity.size(), model_registry::All().size());
    for (const auto& [name, factory] : model_registry::All()) {
        EXPECT_TRUE(identity.count(name)) << name;
        EXPECT_TRUE(adds.count(name)) << name;
        EXPECT_TRUE(switches.count(name)) << name;
        // The factory by catalogue number makes the same class.
        auto made = factory();
        // A negative index must not be cast to eModelId and handed to the factory, so this is an
        // ASSERT: it ends the test here instead of going on to the next line.
        ASSERT_GE(made->ModelIndex(), 0) << name;
        // The two managers are separate objects, so they are compared by family name.
        EXPECT_STREQ(CreateConfMgr(static_cast<eModelId>(made->ModelIndex()))->GetFamilyName(), made->GetFamilyName());
    }
}

// Checks each identity row twice: through the getters, and through the inquiry pages, where the
// same numbers appear as raw bytes at fixed offsets. A change to a page layout therefore fails
// here even when the getters are still right.
TEST_F(Catalogue, IdentityAndGeometry) {
    for (const std::string& line : Lines(catalogue_data::kIdentity)) {
        auto c = Cells(line);
        SCOPED_TRACE(c[0]);
        auto m = model_registry::Make(c[0]);
        EXPECT_STREQ(m->GetFamilyName(), c[1].c_str());
        EXPECT_EQ(m->SIM_GetSimType(), std::stoi(c[3]));
        const int cameras = std::stoi(c[4]);
        const int dpi = std::stoi(c[5]);
        const int pixels = std::stoi(c[6]);
        const double width = std::stod(c[7]);
        // The cell holds segments and subsegments joined by an x, so "4x2" would mean 4 segments
        // and 2 subsegments.
        auto seg = Split(c[8], "x");
        EXPECT_EQ(m->GetNrSegments(), std::stoi(seg[0]));
        EXPECT_EQ(m->GetNrSubSegments(), std::stoi(seg[1]));
        EXPECT_TRUE(m->HasSegments());
        EXPECT_EQ(m->GetCoarseDelay_100mm(), std::stoi(c[10]));
        EXPECT_EQ(m->GetCenterOffset(), std::stoi(c[11]));

        auto c1 = Page(*m, 0xC1);
        EXPECT_EQ(c1[19], cameras);
        // The page carries the width in units of 1/1200 inch, whatever the optical resolution of
        // the model. A width of 36 inches becomes 43200. Fractions are cut off, not rounded.
        EXPECT_EQ(BE32(c1, 28), static_cast<uint32_t>(std::trunc(width * 1200)));
        EXPECT_EQ(c1[125], std::stoi(c[9]));
        auto c3 = Page(*m, 0xC3);
        EXPECT_EQ(BE32(c3, 8), static_cast<uint32_t>(dpi));
        auto c5 = Page(*m, 0xC5);
        EXPECT_EQ(BE32(c5, 4), static_cast<uint32_t>(cameras));
        // Six consecutive 16-bit values, high byte first, fill bytes 32 to 43, and each must equal
        // the pixel count of the row. The shift binds tighter than the bitwise or, so no brackets
        // are needed.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(c5[32 + 2 * i] << 8 | c5[33 + 2 * i], pixels);
        auto c6 = Page(*m, 0xC6);
        // Page 0xC6 repeats the width of page 0xC1 at another offset; the two must stay in step.
        EXPECT_EQ(BE32(c6, 23), static_cast<uint32_t>(std::trunc(width * 1200)));

        // What every model has.
        EXPECT_EQ(m->GetNrCameraPerBoard(), 1);
        EXPECT_FALSE(m->HasLostPixels());
        EXPECT_FALSE(m->HasPipelineOffsets_Etc());
        EXPECT_FALSE(m->HasUpsampledControlRAM());
        EXPECT_FALSE(m->PixelMgtIsDoneInFW());
        EXPECT_TRUE(m->GetHas16BitOutputSupport());
        EXPECT_FALSE(m->HasBatchModeSupport());
        EXPECT_TRUE(m->SupportsSpecialFlash());
    }
}

TEST_F(Catalogue, FamilyCodeChoosesTheManagerOfItsRow) {
    for (const std::string& line : Lines(catalogue_data::kIdentity)) {
        auto c = Cells(line);
        // A model without a family code cannot be reached through CreateConfMgrForFamily. The row
        // has to be skipped before the conversion, because std::stoi throws on an empty cell.
        if (c[2].empty()) continue;
        const int code = std::stoi(c[2]);
        SCOPED_TRACE(c[0]);
        auto m = CreateConfMgrForFamily(code);
        // The factory's result is dereferenced on the next line, so an empty pointer has to stop
        // the test here.
        ASSERT_TRUE(m);
        // The scanner library deliberately opens family 27 with the 44-inch Vorbel manager.
        EXPECT_STREQ(m->GetFamilyName(), code == 27 ? "VORBEL 44" : c[1].c_str());
    }
}

TEST_F(Catalogue, AddLists) {
    for (const std::string& line : Lines(catalogue_data::kAddLists)) {
        auto c = Cells(line);
        SCOPED_TRACE(c[0]);
        std::set<int> expected;
        for (const std::string& name : Split(c[1], ",")) expected.insert(CalcByName(name));
        // The array is deliberately left without initial values: GetApplicableCalculations has to
        // write all kNrCalcs entries, the false ones included.
        bool add[kNrCalcs];
        model_registry::Make(c[0])->GetApplicableCalculations(add);
        // Compares in both directions. A listed calculation must be on, and one that is missing
        // from the row must be off, so an extra calculation fails as well.
        for (int calc = 0; calc < kNrCalcs; ++calc) EXPECT_EQ(add[calc], expected.count(calc) == 1) << "calc " << calc;
    }
}

// Walks the switch columns from left to right. Cells 1 to 12 are compared with getters, cells 13
// to 16 with bytes of the pages 0xC4 and 0xC1. Inserting a column shifts the indices after it.
TEST_F(Catalogue, Switches) {
    for (const std::string& line : Lines(catalogue_data::kSwitches)) {
        auto c = Cells(line);
        SCOPED_TRACE(c[0]);
        auto m = model_registry::Make(c[0]);
        EXPECT_EQ(m->GetConfigurationShift(), std::stoi(c[1]));
        EXPECT_EQ(m->GetLGOType(), std::stoi(c[2]));
        EXPECT_EQ(m->GetScannerType(), std::stoi(c[3]));
        EXPECT_EQ(m->GetLinearityType(), std::stoi(c[4]));
        EXPECT_EQ(m->EHAorALESupport(), std::stoi(c[5]));
        EXPECT_EQ(m->SupportsKeepAlive(), c[6] == "1");
        EXPECT_EQ(m->HasMissingGapPixels(), c[7] == "1");
        // The factor is a decimal text in the table, while a value such as 1/6 has no exact
        // decimal form, hence the tolerance.
        EXPECT_NEAR(m->GetUnstitchedFactor(), std::stod(c[8]), 1e-6);
        EXPECT_EQ(m->GetGammaSlopeLimit(), std::stoi(c[9]));
        // The table gives the stitch thickness in millimetres and the manager answers in pixels,
        // rounded to the nearest. For 1 mm at 300 dpi this is 11.81 + 0.5, cut to 12; at 600 dpi
        // it is 23.62 + 0.5, cut to 24.
        const double mm = std::stod(c[10]);
        for (int dpi : {300, 600, 1200})
            EXPECT_EQ(m->GetThickStitchDefaultValue(dpi), static_cast<int>(mm / 25.4 * dpi + 0.5));
        EXPECT_EQ(m->HasExtendedThicknessSupport(), c[11] == "1");
        std::set<int> patches;
        for (const std::string& name : Split(c[12], ",")) patches.insert(AreaByName(name));
        // The range runs from the "undefined" value -1 up to 7. As 7 has no name in AreaByName, it
        // is never in the set and the manager must answer false for it.
        for (int area = -1; area <= 7; ++area)
            EXPECT_EQ(m->GetPatchAvailable(static_cast<eAreaType>(area)), patches.count(area) == 1) << area;

        auto c4 = Page(*m, 0xC4);
        EXPECT_EQ(c4[56], std::stoi(c[13]));
        auto c1 = Page(*m, 0xC1);
        // This byte holds a character code, so it is compared with the first character of the cell
        // and not with a parsed number.
        EXPECT_EQ(c1[66], c[14][0]);
        EXPECT_EQ(c1[127], std::stoi(c[15]));
        auto bytes = Split(c[16], " ");
        // Offsets in page 0xC1 for the numbers of cell 16, in the order in which the cell lists
        // them. They are not in ascending order, and a row must supply all eight, separated by
        // single spaces.
        const int at[8] = {11, 151, 133, 134, 169, 170, 171, 172};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c1[at[i]], std::stoi(bytes[i])) << "sim byte " << i;
    }
}

// The models named in a further switch; every other model has the base value.
struct tFurther {
    // Label printed with the model name when a check fails, since one loop runs all the rows.
    const char* what;
    std::set<std::string> models;
    // Must hold for each model in the set. A row may combine several switches in one condition.
    std::function<bool(CConfMgr&)> named;
    // Must hold for the remaining models. It is spelled out instead of negating `named`: with
    // switches joined by &&, the negation would already be true when a single one of them is off,
    // and a model with half of the switches set would pass.
    std::function<bool(CConfMgr&)> others;
};

// Shared by two tests: the bit rules in FurtherSwitches and the odd/even rearrangement below. A
// model added here must follow both sets of rules.
const std::set<std::string> kMerrowAndZendra = {
    "CConfMgr_Merrow1",  "CConfMgr_MerrowV1",         "CConfMgr_Merrow36",  "CConfMgr_MerrowV36",
    "CConfMgr_Merrow42", "CConfMgr_MerrowV42",        "CConfMgr_Merrow42Daylight", "CConfMgr_Merrow60",
    "CConfMgr_MerrowV60", "CConfMgr_Merrow60Daylight", "CConfMgr_Zendra42"};

TEST_F(Catalogue, FurtherSwitches) {
    const std::vector<tFurther> rows = {
        {"bit rules", kMerrowAndZendra,
         [](CConfMgr& m) {
             return m.Get600dpiIsAlways8bits() && m.Get1200dpiIsAlways16bits() && m.GetOddEvenPaddingRightToLeft();
         },
         [](CConfMgr& m) {
             return !m.Get600dpiIsAlways8bits() && !m.Get1200dpiIsAlways16bits() && !m.GetOddEvenPaddingRightToLeft();
         }},
        {"table scanner", {"CConfMgr_Zendra42"},
         [](CConfMgr& m) {
             return m.SupportsFlashFilesOnDisc() && m.WorkaroundSawToothIssue() && m.RequireSameSizesOverlap() &&
                    m.IsTableScanner() && m.GetNrLasers() == 5;
         },
         [](CConfMgr& m) {
             return !m.SupportsFlashFilesOnDisc() && !m.WorkaroundSawToothIssue() && !m.RequireSameSizesOverlap() &&
                    !m.IsTableScanner() && m.GetNrLasers() == 0;
         }},
        {"stop/start", {"CConfMgr_Drumel", "CConfMgr_Zendra42"},
         [](CConfMgr& m) { return m.GetStopStartAction() == 1; },
         [](CConfMgr& m) { return m.GetStopStartAction() == -1; }},
        {"garbage lines", {"CConfMgr_Sondel24", "CConfMgr_Sondel36", "CConfMgr_Sondel44"},
         [](CConfMgr& m) { return m.GetNrOfGarbageLinesAtStartOfScan() == 1; },
         [](CConfMgr& m) { return m.GetNrOfGarbageLinesAtStartOfScan() == 0; }},
        {"special-flash areas", {"CConfMgr_Drumel"}, [](CConfMgr& m) { return m.GetExpectedNrSF() == 4; },
         [](CConfMgr& m) { return m.GetExpectedNrSF() == 3; }},
        {"live alignment 2", {"CConfMgr_Bavlin24", "CConfMgr_Bavlin36", "CConfMgr_Bavlin44"},
         [](CConfMgr& m) { return m.UseLiveAlignmentV2(); }, [](CConfMgr& m) { return !m.UseLiveAlignmentV2(); }},
        {"independent dpi", {"CConfMgr_iMarn"}, [](CConfMgr& m) { return !m.SupportIndependentDPIxy(); },
         [](CConfMgr& m) { return m.SupportIndependentDPIxy(); }},
    };
    // Each row is run against the whole registry, so a switch turned on for a model outside its
    // set fails just like a missing one. A new model is held to the `others` condition until it is
    // named in a row.
    for (const auto& row : rows)
        for (const auto& [name, factory] : model_registry::All()) {
            auto m = factory();
            if (row.models.count(name))
                EXPECT_TRUE(row.named(*m)) << row.what << " " << name;
            else
                EXPECT_TRUE(row.others(*m)) << row.what << " " << name;
        }
}

// Finds the expected parameters per model in two steps: CIS managers start with the common CIS
// set, then a group that names the model replaces it.
TEST_F(Catalogue, FilterParameters) {
    struct tGroup {
        tFilterPars pars;
        std::set<std::string> models;  // empty: every CIS model
    };
    const std::vector<tGroup> groups = {
        {{10.0, 2, 0, 1, 0.25, 0.75, false, false, {}},
         {"CConfMgr_Merrow1", "CConfMgr_Merrow36", "CConfMgr_MerrowV36", "CConfMgr_Merrow42", "CConfMgr_MerrowV42",
          "CConfMgr_Merrow42Daylight", "CConfMgr_Merrow60", "CConfMgr_MerrowV60", "CConfMgr_Merrow60Daylight"}},
        {{10.0, 2, 0, 1, 0.75, 0.25, false, false, {}}, {"CConfMgr_MerrowV1", "CConfMgr_Zendra42"}},
        {{10.0, 2, 0, 0, 0.0, -1.0, false, false, {}}, {"CConfMgr_Nusset42", "CConfMgr_Ferrant60"}},
        {{10.0, 2, 0, 0, 0.0, -1.0, true, true, {}}, {"CConfMgr_iMarn"}},
    };
    const tFilterPars cis{40.0, 2, 0, -1, -1.0, -1.0, false, false, {}};
    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        // A manager that is not derived from CConfMgr_CIS starts with no expectation and so
        // depends on being named in a group.
        const tFilterPars* expected = dynamic_cast<CConfMgr_CIS*>(m.get()) ? &cis : nullptr;
        for (const auto& g : groups)
            if (g.models.count(name)) expected = &g.pars;
        // Reached with a null pointer when a new non-CIS model was added to the registry but to no
        // group. The test stops here because the pointer is dereferenced below.
        ASSERT_TRUE(expected) << name;
        // Zeroed first, so a field that GetFilterPars does not fill has a defined value in the
        // comparisons.
        tFilterPars got{};
        m->GetFilterPars(&got);
        SCOPED_TRACE(name);
        EXPECT_EQ(double(got.dLGMLowValue), double(expected->dLGMLowValue));
        EXPECT_EQ(int(got.iCFCCorrectionDepth), int(expected->iCFCCorrectionDepth));
        EXPECT_EQ(int(got.iNrLinesForInstantValues), int(expected->iNrLinesForInstantValues));
        EXPECT_EQ(int(got.iOddEvenInterpolationMethod), int(expected->iOddEvenInterpolationMethod));
        EXPECT_EQ(double(got.dDefaultEvenInterpolationFactor), double(expected->dDefaultEvenInterpolationFactor));
        EXPECT_EQ(double(got.dDefaultOddInterpolationFactor), double(expected->dDefaultOddInterpolationFactor));
        EXPECT_EQ(got.bNoKplateCorrection, expected->bNoKplateCorrection);
        EXPECT_EQ(got.bIgnoreSomeBlackPixels, expected->bIgnoreSomeBlackPixels);
        EXPECT_STREQ(got.SerialNumber, "");
    }
}

// dpi -> value rules of the overrides, for the models named.
struct tRule {
    std::set<std::string> models;
    // Only dpi values from the probe list in CheckRule are compared; a pair with another dpi would
    // have no effect.
    std::vector<std::pair<int, int>> values;  // (dpi, answer); every other dpi of the probe list gives `otherwise`
    int otherwise;
};

// Compares the query's answer with the table for each registered model at each probe. Models
// without a rule are expected to answer baseOtherwise, or the dpi itself when that is -2. The
// value -1 could not serve as this marker, because it is a normal answer here. Example: with the
// Sondel rule below, 200 dpi expects 300, while 900 dpi is not listed and expects -1.
void CheckRule(const std::vector<tRule>& rules, const std::function<int(CConfMgr&, int)>& query, int baseOtherwise,
               const char* what) {
    // Contains the supported steps, the 285 and 570 dpi of the iMarn model, and values in between
    // such as 200, 400 and 900 that show how a request is moved.
    const int probes[] = {100, 150, 200, 285, 300, 400, 570, 600, 900, 1200, 2400};
    for (const auto& [name, factory] : model_registry::All()) {
        // One manager answers all the probes, so a setting made inside the query stays on for the
        // following ones.
        auto m = factory();
        const tRule* rule = nullptr;
        // The search does not stop at the first hit: a model named in two rules gets the later
        // one.
        for (const auto& r : rules)
            if (r.models.count(name)) rule = &r;
        for (int dpi : probes) {
            int expected = rule ? rule->otherwise : baseOtherwise;
            if (!rule && baseOtherwise == -2) expected = dpi;  // unchanged
            if (rule)
                for (auto [d, v] : rule->values)
                    if (d == dpi) expected = v;
            EXPECT_EQ(query(*m, dpi), expected) << what << " " << name << " at " << dpi;
        }
    }
}

TEST_F(Catalogue, StitchAreas) {
    // Within a rule the overlap grows in proportion to the dpi, so it is the same distance on
    // paper. For example, 30, 60 and 120 pixels at 300, 600 and 1200 dpi are each 0.1 inch.
    const std::vector<tRule> rules = {
        {{"CConfMgr_Pipral", "CConfMgr_Tormid44", "CConfMgr_Grendo44", "CConfMgr_Oskin36", "CConfMgr_Cavrel",
          "CConfMgr_Cavrel_SUL", "CConfMgr_Cavrel_SUL2", "CConfMgr_Cavrel_SUL3", "CConfMgr_Wemble", "CConfMgr_Dapplo",
          "CConfMgr_CIS_Testjig", "CConfMgr_Nusset42", "CConfMgr_Ferrant60"},
         {{600, 60}, {1200, 120}}, -1},
        {{"CConfMgr_Vorbel36", "CConfMgr_Vorbel44", "CConfMgr_Sondel36", "CConfMgr_Sondel44", "CConfMgr_Harrup36",
          "CConfMgr_Harrup44", "CConfMgr_Bavlin36", "CConfMgr_Bavlin44", "CConfMgr_Drumel", "CConfMgr_Cavrel_SUL21",
          "CConfMgr_Cavrel_SUL31"},
         {{300, 30}, {600, 60}, {1200, 120}}, -1},
        {{"CConfMgr_Vorbel24", "CConfMgr_Sondel24", "CConfMgr_Harrup24", "CConfMgr_Bavlin24"},
         {{300, 20}, {600, 40}, {1200, 80}}, -1},
        {{"CConfMgr_Tormid24", "CConfMgr_Grendo24", "CConfMgr_Oskin24"}, {{600, 40}, {1200, 80}}, -1},
        {{"CConfMgr_Merrow1", "CConfMgr_MerrowV1", "CConfMgr_Merrow36", "CConfMgr_MerrowV36", "CConfMgr_Merrow60",
          "CConfMgr_MerrowV60", "CConfMgr_Merrow60Daylight"},
         {{600, 55}, {1200, 110}}, -1},
        {{"CConfMgr_Merrow42", "CConfMgr_MerrowV42", "CConfMgr_Merrow42Daylight"}, {{600, 100}, {1200, 200}}, -1},
        {{"CConfMgr_Zendra42"}, {{600, 450}, {1200, 900}}, -1},
        {{"CConfMgr_iMarn"}, {{285, 60}, {570, 120}}, -1},
    };
    // The base class answers -1, which is also what CheckRule expects from a model without a rule.
    // A new model that forgot its override would pass unnoticed, so each one has to be named in a
    // rule.
    for (const auto& [name, factory] : model_registry::All()) {
        bool covered = false;
        for (const auto& r : rules) covered = covered || r.models.count(name);
        EXPECT_TRUE(covered) << name;
    }
    CheckRule(rules, [](CConfMgr& m, int dpi) { return m.GetStitchArea(dpi); }, -1, "stitch area");
}

TEST_F(Catalogue, RestrictedResolutions) {
    const std::set<std::string> sondel = {"CConfMgr_Sondel24", "CConfMgr_Sondel36", "CConfMgr_Sondel44"};
    const std::set<std::string> harrup = {"CConfMgr_Harrup24", "CConfMgr_Harrup36", "CConfMgr_Harrup44"};
    // dpi <= 150 -> 150 ... for the probes.
    const std::vector<tRule> both = {
        {sondel, {{100, 150}, {150, 150}, {200, 300}, {285, 300}, {300, 300}, {400, 600}, {570, 600}, {600, 600}}, -1},
        {harrup, {{100, 300}, {150, 300}, {200, 300}, {285, 300}, {300, 300}, {400, 600}, {570, 600}, {600, 600}}, -1},
        {{"CConfMgr_Drumel"},
         {{100, 300}, {150, 300}, {200, 300}, {285, 300}, {300, 300}, {400, 600}, {570, 600}, {600, 600},
          {900, 1200}, {1200, 1200}},
         -1},
        {{"CConfMgr_iMarn"},
         {{100, 285}, {150, 285}, {200, 285}, {285, 285}, {300, 285}, {400, 570}, {570, 570}, {600, 570}}, -1},
    };
    // The Oskin models restrict only the vertical direction. Their rule is added to a copy, so the
    // horizontal check still uses `both` and expects their dpi unchanged.
    std::vector<tRule> vertical = both;
    vertical.push_back({{"CConfMgr_Oskin24", "CConfMgr_Oskin36"},
                        {{100, 150}, {150, 150}, {200, 300}, {285, 300}, {300, 300}, {400, 600}, {570, 600}, {600, 600}},
                        -1});
    // The -2 makes models without a rule answer with the requested dpi.
    CheckRule(both, [](CConfMgr& m, int dpi) { return m.GetRestrictedDpiX(dpi); }, -2, "restricted x");
    CheckRule(vertical, [](CConfMgr& m, int dpi) { return m.GetRestrictedDpiY(dpi); }, -2, "restricted y");

    // Hiding the control-RAM artifacts moves 200 and 400 dpi up for the Vorbel and Bavlin models.
    const std::set<std::string> hiding = {"CConfMgr_Vorbel24", "CConfMgr_Vorbel36", "CConfMgr_Vorbel44",
                                          "CConfMgr_Bavlin24", "CConfMgr_Bavlin36", "CConfMgr_Bavlin44"};
    std::vector<tRule> hidden = both;
    // All the probes are listed, so the `otherwise` of 0 is never used. Only 200 and 400 differ
    // from the request; 285 and 570 stay as they are.
    hidden.push_back({hiding, {{100, 100}, {150, 150}, {200, 300}, {285, 285}, {300, 300}, {400, 600}, {570, 570},
                               {600, 600}, {900, 900}, {1200, 1200}, {2400, 2400}}, 0});
    CheckRule(hidden,
              [](CConfMgr& m, int dpi) {
                  // The flag is switched on for all models, not just the affected ones. The others
                  // must give the same answers as without it.
                  m.SetHideCtrlRamArtifacts(true);
                  return m.GetRestrictedDpiX(dpi);
              },
              -2, "restricted x, artifacts hidden");
}

TEST_F(Catalogue, ResolutionRulesOfTheSheets) {
    CConfMgr_Harrup24 harrup;
    EXPECT_EQ(harrup.GetRestrictedDpiX(150), 300);
    EXPECT_EQ(harrup.GetRestrictedDpiX(1200), -1);
    EXPECT_EQ(harrup.GetStitchArea(300), 20);
    CConfMgr_Sondel36 sondel;
    EXPECT_EQ(sondel.GetRestrictedDpiY(100), 150);
    // One dpi above the step of 150 already moves to the next step; 150 itself stays. The probe
    // list has no value this close to the limit.
    EXPECT_EQ(sondel.GetRestrictedDpiY(151), 300);
    CConfMgr_Oskin24 oskin;
    EXPECT_EQ(oskin.GetRestrictedDpiX(100), 100);
    EXPECT_EQ(oskin.GetRestrictedDpiY(100), 150);
    CConfMgr_Vorbel24 vorbel;
    EXPECT_EQ(vorbel.GetRestrictedDpiX(200), 200);
    vorbel.SetHideCtrlRamArtifacts(true);
    // With the flag on, 250 still passes unchanged although 200 moves to 300: the rule applies to
    // particular values, not to the range between them.
    EXPECT_EQ(vorbel.GetRestrictedDpiX(250), 250);

    CConfMgr_iMarn imarn;
    // This model scans at 285 and 570 dpi but is presented as 300 and 600. Either form is accepted
    // on the way to the physical value, and a dpi that belongs to neither pair gives -1.
    EXPECT_EQ(imarn.MatchDpiToPhysicalDpi(300), 285);
    EXPECT_EQ(imarn.MatchDpiToPhysicalDpi(285), 285);
    EXPECT_EQ(imarn.MatchDpiToPhysicalDpi(600), 570);
    EXPECT_EQ(imarn.MatchDpiToPhysicalDpi(400), -1);
    EXPECT_EQ(imarn.MatchDpiToMarketingDpi(570), 600);
    EXPECT_EQ(imarn.MatchDpiToMarketingDpi(285), 300);
    EXPECT_EQ(imarn.MatchDpiToMarketingDpi(1200), -1);
    // Only the nominal 300 needs extra height; at the physical values 285 and 570 nothing is
    // added.
    EXPECT_EQ(imarn.ExtendScanHeight(300), 4);
    EXPECT_EQ(imarn.ExtendScanHeight(570), 0);
    EXPECT_EQ(imarn.ExtendScanHeight(285), 0);
    CConfMgr_Merrow36 merrow;
    // Models without such a pair return the dpi as given, even one like 400.
    EXPECT_EQ(merrow.MatchDpiToPhysicalDpi(400), 400);
    EXPECT_EQ(merrow.ExtendScanHeight(300), 0);
}

TEST_F(Catalogue, KPlateOffsetsAndOddEvenRearrangement) {
    const std::set<std::string> ccd600 = {"CConfMgr_Merrow1", "CConfMgr_MerrowV1", "CConfMgr_Merrow36",
                                          "CConfMgr_MerrowV36", "CConfMgr_Merrow42", "CConfMgr_MerrowV42",
                                          "CConfMgr_Merrow42Daylight", "CConfMgr_Merrow60", "CConfMgr_MerrowV60",
                                          "CConfMgr_Merrow60Daylight", "CConfMgr_Zendra42", "CConfMgr_Nusset42",
                                          "CConfMgr_Ferrant60"};
    // The offset doubles with the resolution, 154 to 308. The iMarn model has the same two values
    // at its own 285 and 570 dpi, and the remaining models answer 0.
    CheckRule({{ccd600, {{600, 154}, {1200, 308}}, 0}, {{"CConfMgr_iMarn"}, {{285, 154}, {570, 308}}, 0}},
              [](CConfMgr& m, int dpi) { return m.GetKPLateLeftToZeroOffset(dpi); }, 0, "K-plate offset");

    struct tOE {
        std::set<std::string> models;
        // Exclusive limit: the rearrangement starts above this dpi, not at it.
        int above;
        bool grayOnly;
        int gap;
        eOddEvenPixels result;
    };
    const std::set<std::string> newer = {"CConfMgr_Vorbel24", "CConfMgr_Vorbel36", "CConfMgr_Vorbel44",
                                         "CConfMgr_Drumel",   "CConfMgr_Sondel24", "CConfMgr_Sondel36",
                                         "CConfMgr_Sondel44", "CConfMgr_Harrup24", "CConfMgr_Harrup36",
                                         "CConfMgr_Harrup44", "CConfMgr_Bavlin24", "CConfMgr_Bavlin36",
                                         "CConfMgr_Bavlin44"};
    std::set<std::string> merrow = kMerrowAndZendra;
    const std::vector<tOE> rules = {
        {newer, 600, false, 0, eOE_PerSegment},
        {merrow, 600, true, 8, eOE_PerCamera},
        {{"CConfMgr_Nusset42", "CConfMgr_Ferrant60"}, 600, true, 16, eOE_PerCamera},
        {{"CConfMgr_iMarn"}, 285, true, 8, eOE_PerCamera},
    };
    for (const auto& [name, factory] : model_registry::All()) {
        auto m = factory();
        const tOE* rule = nullptr;
        for (const auto& r : rules)
            if (r.models.count(name)) rule = &r;
        // 600 and 601 lie on either side of the common limit, 285 and 300 on either side of the
        // iMarn one. At 300 dpi in gray iMarn expects a gap of 8 per camera; in color it expects
        // eOE_None and a gap of 0.
        for (int dpi : {285, 300, 570, 600, 601, 1200})
            for (eScanMode mode : {eGray, eColor}) {
                // No rule expects -7, so a call that returns without writing the gap fails,
                // including when no rearrangement is needed.
                int gap = -7;
                eOddEvenPixels got = m->OddEvenPixelRearrangeNeeded(dpi, mode, &gap);
                const bool applies = rule && dpi > rule->above && (!rule->grayOnly || mode == eGray);
                EXPECT_EQ(got, applies ? rule->result : eOE_None) << name << " " << dpi << " " << mode;
                EXPECT_EQ(gap, applies ? rule->gap : 0) << name << " " << dpi << " " << mode;
            }
    }
    EXPECT_EQ(CConfMgr_Merrow42().GetThickStitchDefaultValue(1200), 17);
}

// Shared memory from its formula with the catalogue row's values.
double ExpectedRegular(int n, int t, double f, int w, int coarse, int r, const std::set<int>& calcs) {
    double s = 20.0 * n * t * f * w * 3 * 2 + 83898368;
    auto has = [&](int c) { return calcs.count(c) == 1; };
    if (has(eCD) || has(eCD2)) {
        // The delay is in hundredths of a millimetre, 2540 to the inch. With 2600 at 1200 dpi,
        // 1228.35 rounds to 1228 lines, and the margin of 128 makes 1356.
        double lines = std::trunc(coarse / 2540.0 * r + 0.5) + 128;
        // The integer division is intended: five cameras count as 2 * 2 = 4 in the first term and,
        // rounded up to even, as 6 in the second.
        s += lines * (2 * (n / 2) * f * w * 3) + (n + n % 2) * f * w * 3 * 100;
    }
    s += 30 * f * w * 3 * 2;
    if (has(eLA_v1) || has(eLA_v2)) s += 3.0 * 275 * n * f * w * 3 * 2;
    return std::trunc(s + 1000);
}

TEST_F(Catalogue, SharedMemoryOfEveryModelOnSeveralHosts) {
    auto adds = RowsByClass(catalogue_data::kAddLists);
    for (auto [source, threads] : std::vector<std::pair<PracticalProcessorsFn, int>>{
             {FiveProcessors, 4}, {OneProcessor, 0}, {ManyProcessors, 32}}) {
        // Replaces the host chosen in SetUp for this round; TearDown clears it in the end.
        SetPracticalProcessorsSource(source);
        for (const std::string& line : Lines(catalogue_data::kIdentity)) {
            auto c = Cells(line);
            std::set<int> calcs;
            for (const std::string& name : Split(adds[c[0]][1], ",")) calcs.insert(CalcByName(name));
            auto m = model_registry::Make(c[0]);
            const double expected = ExpectedRegular(std::stoi(c[4]), threads, std::stod(c[12]), std::stoi(c[6]),
                                                    std::stoi(c[10]), std::stoi(c[5]), calcs);
            // The expectation is already cut to a whole number, so an exact comparison is
            // possible.
            EXPECT_EQ(m->GetSharedMemorySize(eRegular), expected) << c[0] << " threads " << threads;
            EXPECT_EQ(m->GetSharedMemorySize(eZero), 0) << c[0];
            EXPECT_THROW(
                {
                    try {
                        m->GetSharedMemorySize(static_cast<eMemoryMode>(3));
                    } catch (const char* text) {
                        EXPECT_STREQ(text, "Unhandled memory mode");
                        // Rethrown so that EXPECT_THROW sees the exception; without this the text
                        // check would swallow it and the outer check would fail.
                        throw;
                    }
                },
                const char*);
        }
    }
}

}  // namespace
