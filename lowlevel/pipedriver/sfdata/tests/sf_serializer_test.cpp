// The serialisation of the scanner data model: a store pass of one model
// loaded into another gives the same bytes, for every area, every condition
// set and every format version (only the sections of the version move).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/sf_serializer.h"
#include "qln_test_root.h"
#include "sf_model_fixture.h"
#include "specialflash/field_log.h"
#include "test_log.h"
#include "wrapper/flash_disc.h"

using namespace qln::lowlevel;
using namespace qln::lowlevel::pipedriver;
using namespace pipral;

namespace {

// Drives ReadWriteData in its three uses (size pass, store pass, load pass) over small models
// whose values are all derived from a seed. The usual path is that a model of seed 5 stores an
// area, its bytes are passed on whole, cut short or altered, and a model of seed 9 loads them.
// What the load did is then judged by storing the second model again: its bytes must equal the
// source's after a good load and its own earlier bytes after a refused one. Other tests follow the
// same path through a flash file and compare the log text.
constexpr int kCams = 3;
// The out-of-range cases count on this width: 40 is the first pixel position past a camera.
constexpr int kPixels = 40;

// A filled model together with the serializer that works on it. Two models of the same seed hold
// the same values, so a difference between two stores comes from the seed or from a load. The
// version callback keeps the address of the Model, which therefore has to stay where it was built.
struct Model {
    // The collection gets the address of this log, so the log is declared first and outlives it.
    CCapturingLog log{0};
    pipral::CScannerDataCol col;
    // The serializer asks for this through a callback, so a test can change the version between
    // two passes without building the model again.
    int version = sf::kNewestVersion;
    std::unique_ptr<CScannerDataSerializer> serializer;

    Model(SerializerConditions c, int seed) {
        pipral::IScannerData* d = nullptr;
        auto eachCamera = [&](int m, int cam) {
            // Fetched inside the callback because the scanner data does not exist before
            // BuildTwoModeModel has added it.
            d = col.GetScannerData(0);
            int f = 0;
            d->GetNrLocalXScalingFactors(cam, &f);
            std::vector<tLocalFactor> factors(static_cast<size_t>(f));
            // With seed 5, factor 3 becomes index 6 with the value 1 + 0.005 + 0.0003 = 1.0053.
            for (int i = 0; i < f; ++i)
                factors[static_cast<size_t>(i)] = {i * 2, 0, 1.0 + seed * 0.001 + i * 0.0001};
            col.SetLocalXScalingFactors(cam, f, factors.data());
            for (int c = 0; c < 4; ++c) {
                int n = 0;
                uint8_t* plane = d->GetPixelGain(cam, c, &n, true);
                // Camera, colour, pixel and mode all enter the gain: seed 5, camera 1, colour 2,
                // pixel 3 in mode 1 gives 5 + 7 + 6 + 3 + 1 = 22.
                for (int i = 0; i < n; ++i)
                    plane[i] = static_cast<uint8_t>(seed + cam * 7 + c * 3 + i + m);
                plane = d->GetPixelOffset(cam, c, &n, false);
                for (int i = 0; i < n; ++i)
                    plane[i] = static_cast<uint8_t>(seed * 3 + i);
                d->SetDummyPatchRef(cam, eDB_R, c, seed * 100 + cam * 10 + c);
                d->SetDummyPatchRef(cam, eDW_L, c, seed * 200 + cam);
                pipral::tLinearity lin{};
                // The linearity line in PipelineLogLines depends on this: seed 5, camera 2 and
                // colour 3 give 7 and 1008, while the other points stay zero from the
                // initialisation above.
                lin.WP = {seed + cam, seed + c + 1000};
                d->SetLinearity(cam, c, true, &lin);
            }
            pipral::tCSC csc{};
            for (int i = 0; i < 9; ++i)
                csc.m[i] = static_cast<int16_t>(seed * 10 + i + cam);
            d->SetCSC(0, cam, &csc);
            col.SetCameraFineDelay(cam, seed + cam);
            col.SetCCDBlackLevels(cam, seed, seed + 1, seed + 2, seed + 3);
            col.SetPatchBlackAreaDistance(cam, eDB_R, seed + 5 * cam);
        };
        auto eachMode = [&](int) {
            const int32_t black[4] = {seed, seed + 1, seed + 2, seed + 3};
            const int32_t white[4] = {seed * 256, seed * 257, seed * 258, seed * 259};
            col.SetBlackWhiteRefValues(black, white);
            // Three cameras have two boundaries, 0 and 1, so the last camera gets no value of its
            // own.
            for (int b = 0; b + 1 < kCams; ++b) {
                col.SetCameraBoundaryStitchValue(0, b, seed + b);
                col.SetCameraBoundaryStitchValue(1, b, seed * 2 + b);
                col.SetBoundaryLiveAlignment(b, seed * 0.5 + b);
            }
        };
        EXPECT_TRUE(sftest::BuildTwoModeModel(col, log, kCams, kPixels, 30, eachCamera, eachMode));
        // The fixture leaves mode 1 applied. Shielding and stitch activation are therefore run for
        // that mode first and once more after mode 0 has been applied, which is the mode the tests
        // then work in.
        EXPECT_EQ(col.SetShielding(false), 0);
        EXPECT_EQ(col.ActivateCurrentStitchValues(), 0);
        EXPECT_TRUE(col.ApplyModeByIndex(0));
        EXPECT_EQ(col.SetShielding(false), 0);
        EXPECT_EQ(col.ActivateCurrentStitchValues(), 0);
        // Seed 5 asks for 5000 here and 4995 in the next line; the model limits them to 1900 and
        // 1000, which are the numbers the pipeline log test expects.
        col.SetGlobalYScalCalibFactor(seed * 1000);
        col.SetGlobalXScalCalibFactor(seed * 999);
        col.SetYScalGUI(seed + 11);
        col.SetXScalGUI(seed + 12);
        // Negative for seed 5 (-2) and positive for seed 9 (2), so the sign has to survive the
        // round trip as well.
        col.SetCenterOffsetCalibration(seed - 7);
        // With seed 5 this is the pair 5 and 20, which the field log test expects as text and the
        // K-plate cases search for as bytes.
        col.SetKPlatePosition(0, seed, 20);
        serializer = std::make_unique<CScannerDataSerializer>(col, c, [this] { return version; });
    }

    // Asks for the size with an empty buffer, then stores into a buffer of exactly that size; the
    // cursor has to end at its end. The checks are EXPECT and not ASSERT because a function that
    // returns a value cannot use ASSERT, so after a failure the bytes are still returned. The
    // caller's cs receives the checksums.
    std::vector<uint8_t> Store(int area, sf::Checksums& cs) {
        int size = 0;
        EXPECT_EQ(serializer->ReadWriteData(false, area, true, {}, size, cs, false, 0), 0);
        std::vector<uint8_t> out(static_cast<size_t>(size));
        int cursor = 0;
        EXPECT_EQ(serializer->ReadWriteData(false, area, false, out, cursor, cs, false, 0), 0);
        EXPECT_EQ(cursor, size);
        return out;
    }
};

TEST(SFSerializer, StoreLoadStoreGivesTheSameBytes) {
    for (const int lgo : {1, 2, 3}) {
        for (const bool table : {false, true}) {
            const SerializerConditions c{lgo, false, table};
            for (int area = 0; area < 4; ++area) {
                // The seeds differ so that a load that changed nothing cannot pass the last
                // comparison.
                Model a(c, 5), b(c, 9);
                sf::Checksums csA{}, csB{};
                const auto bytes = a.Store(area, csA);
                // Element 7 is the byte sum over the whole entry; elements 1 to 6 belong to the
                // single sections.
                EXPECT_EQ(csA[7], static_cast<int32_t>(sf::ByteSum(bytes))) << area;
                // For area 3 the two models are required to differ only with line gain/offset type
                // 3; with the other types the area may even be empty.
                if (area != 3 || lgo == 3) {
                    EXPECT_NE(b.Store(area, csB), bytes) << "lgo " << lgo << " area " << area;
                }
                sf::Checksums loaded{};
                int cursor = 0;
                // The pass takes a buffer it could also write to, so the constant original cannot
                // be handed over and stays as the reference.
                auto copy = bytes;
                ASSERT_EQ(b.serializer->ReadWriteData(true, area, false, copy, cursor, loaded, false, 0), 0);
                EXPECT_EQ(static_cast<size_t>(cursor), bytes.size());
                EXPECT_EQ(loaded, csA);
                EXPECT_EQ(b.Store(area, csB), bytes) << "lgo " << lgo << " table " << table << " area " << area;
            }
        }
    }
}

TEST(SFSerializer, OlderVersionsLoadTheirSectionsOnly) {
    const SerializerConditions c{3, false, false};
    // The source stores in the newest format each time and only the loading side is set back, so
    // an older version reads the beginning of a longer entry.
    for (int v = 0; v <= 7; ++v) {
        Model a(c, 5), b(c, 9);
        sf::Checksums csA{}, before{}, loaded{}, after{};
        const auto bytes = a.Store(sf::eRest, csA);
        b.Store(sf::eRest, before);
        b.version = v;
        int cursor = 0;
        auto copy = bytes;
        ASSERT_EQ(b.serializer->ReadWriteData(true, sf::eRest, false, copy, cursor, loaded, false, 0), 0);
        // Back to 7 so that the second store covers all sections, whichever version was used for
        // the load.
        b.version = 7;
        b.Store(sf::eRest, after);
        for (int k = 1; k <= 6; ++k) {
            // Version 3 checks sections 1 to 3. Version 0 still checks section 1, and versions 6
            // and 7 check all six.
            if (k <= std::max(v, 1)) {
                EXPECT_EQ(loaded[k], csA[k]) << v << " " << k;
                EXPECT_EQ(after[k], csA[k]) << v << " " << k;
            }
        }
        // A size-only load pass over the stored data gives the same sums.
        sf::Checksums sizeOnly{};
        // The load has moved the cursor to the end of what it read, so it must go back to the
        // start before the same bytes are passed over again.
        cursor = 0;
        b.version = v;
        ASSERT_EQ(b.serializer->ReadWriteData(true, sf::eRest, true, copy, cursor, sizeOnly, false, 0), 0);
        EXPECT_EQ(sizeOnly, loaded) << v;
    }
}

TEST(SFSerializer, GlobalOnlyPassHoldsGlobalItemsAndFieldLogLines) {
    const SerializerConditions c{1, false, false};
    Model a(c, 5);
    sf::Checksums cs{};
    int all = 0, global = 0;
    ASSERT_EQ(a.serializer->ReadWriteData(false, sf::eRest, true, {}, all, cs, false, 0), 0);
    // The last argument but one limits the pass to the global items; the call above it counts
    // everything.
    ASSERT_EQ(a.serializer->ReadWriteData(false, sf::eRest, true, {}, global, cs, true, 0), 0);
    // Per mode: fine delays (n), stitch set 0 (4n), start/stop of types 1 and
    // 2 (16n), of type 3 (8n), stitch set 1 (4n).
    EXPECT_EQ(global, 2 * (kCams + 4 * kCams + 16 * kCams + 8 * kCams + 4 * kCams));
    EXPECT_GT(all, global);
}

}  // namespace

namespace {

// Opened in binary mode so that the \r\n line ends searched for below arrive unchanged. A file
// that cannot be opened gives an empty string, in which no expected line is found.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The K-plate and CCD black items of a model with line gain/offset type 2
// write their field-log lines while a flash file is logged.
TEST(SFSerializer, FieldLogHasTheKPlateAndCcdBlackLines) {
    const SerializerConditions c{2, false, false};
    Model a(c, 5), b(c, 9);
    sf::Checksums cs{};
    const auto rest = a.Store(sf::eRest, cs);
    plat::testing::TempRoot root;
    const std::string path = root.sub("flash_SN1_0_0_UU.txt");
    CFlashDisc file;
    file.SetPath(path);
    ASSERT_EQ(file.WriteSFPart(sf::eRest, rest.data(), 0, static_cast<int>(rest.size())), 0);
    // The logging model has seed 9, so the K-plate position 5 expected below can only come from
    // the entry in the file.
    ASSERT_EQ(sf::WriteSpecialFlashFieldLog(*b.serializer, path), 0);
    // The log lies beside the flash file under the same name with the ending csv. A value such as
    // 2560 appears there raw and as 2560 / 256 = 10.000000, and -1 also as -0.003906.
    const std::string text = ReadAll(root.sub("flash_SN1_0_0_UU.csv"));
    // Values marked 1/256 appear divided and raw.
    for (const char* line : {"local, mode, 600, KPlatePosition Left, 5.000000, 20\r\n",
                             "local, mode, 600, KPlateIntensities Left, -0.003906, -0.003906, -0.003906, -0.003906\r\n",
                             "local, mode, 600, KPlateIntensities Right, -1, -1, -1, -1\r\n",
                             "local, mode, 600, iCamNr, 2, CCDBlackLevels, 10.000000, 10.000000, 10.000000, 10.000000\r\n",
                             "local, mode, 600, iCamNr, 2, CCDBlackLevels, 2560, 2560, 2560, 2560\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The pipeline's own log: the scaling values of a load and of a store, the
// section checksums, the light profile check, the black-area distances, the
// centre offset and the linearity of a load.
TEST(SFSerializer, PipelineLogLines) {
    const SerializerConditions c{3, false, false};
    Model a(c, 5), b(c, 9);
    std::vector<std::string> lines;
    // Both callbacks feed one list, text as it is and named values as "name=value", so that a
    // single search covers them.
    b.serializer->SetPipelineLog({[&](const std::string& t) { lines.push_back(t); },
                                  [&](const char* t, int v) { lines.push_back(std::string(t) + "=" + std::to_string(v)); }});
    auto has = [&lines](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    sf::Checksums cs{};
    // The order matters: cs is passed to each Store in turn, and the checksum line expected below
    // needs the sum of eRest, which therefore comes last.
    for (const int area : {sf::eSF, sf::eFSLP, sf::eRest}) {
        auto bytes = a.Store(area, cs);
        int cursor = 0;
        sf::Checksums loaded{};
        ASSERT_EQ(b.serializer->ReadWriteData(true, area, false, bytes, cursor, loaded, false, 0), 0);
    }
    EXPECT_TRUE(has("SetYScalCalib=1900")) << "5000 is kept within the model's range";
    EXPECT_TRUE(has("SetXScalCalib=1000")) << "999 x 5 is kept within the model's range";
    EXPECT_TRUE(has("SetYScalGUI=16"));
    EXPECT_TRUE(has("SetXScalGUI=17"));
    // Camera B is index 1, so the distance is 5 + 5 x 1 = 10.
    EXPECT_TRUE(has("SF read BlackAreaDistance camera B, area 1: 10"));
    EXPECT_TRUE(has("SF read CenterOffsetCalibration: =-2"));
    EXPECT_TRUE(has("SF read Linearity camera C, color 3: BP(0,0) GP0(0,0) GP1(0,0) GP2(0,0) GP3(0,0) GP4(0,0) GP5(0,0) "
                    "GP6(0,0) WP(7,1008)"));
    EXPECT_TRUE(has("SFV: 7, CheckSum: " + std::to_string(cs[7])));
    // Emptied so that the following checks see only what the store logs and not the lines of the
    // loads.
    lines.clear();
    b.Store(sf::eSF, cs);
    EXPECT_TRUE(has("GetYScalCalib=1900"));
    // The target now answers with the loaded value: 17 is 5 + 12 from the source, where its own
    // seed would have given 21.
    EXPECT_TRUE(has("GetXScalGUI=17"));
    EXPECT_FALSE(has("SetYScalCalib=1900"));
    lines.clear();
    b.Store(sf::eLPF, cs);
    EXPECT_TRUE(has("No default LPFs detected"));
    lines.clear();
    int size = 0;
    ASSERT_EQ(b.serializer->ReadWriteData(false, sf::eSF, true, {}, size, cs, false, 0), 0);
    EXPECT_TRUE(lines.empty()) << "a size pass logs nothing";
}

}  // namespace

namespace {

// A load pass over an entry of exactly its own length (so that the
// sanitizers see any step past it): shorter than the model needs is refused
// and nothing of it reaches the model; as long or longer loads what the
// model knows.
TEST(SFSerializer, EntriesShorterThanTheModelNeedsAreRefusedWhole) {
    for (const int lgo : {1, 2, 3}) {
        const SerializerConditions c{lgo, false, false};
        for (int area = 0; area < 4; ++area) {
            Model source(c, 5);
            sf::Checksums cs{};
            const std::vector<uint8_t> stored = source.Store(area, cs);
            const int need = static_cast<int>(stored.size());
            // An empty area has no shorter entry, and need - 1 would turn into a huge vector size.
            if (need == 0)
                continue;
            struct Case {
                int length;
                bool loads;
            };
            // The lengths lie on both sides of the need, with one byte less and one byte more as
            // the tight cases.
            const Case cases[] = {{1, false}, {need / 2, false}, {need - 1, false}, {need, true}, {need + 1, true}, {need + 64, true}};
            for (const Case& k : cases) {
                SCOPED_TRACE("lgo " + std::to_string(lgo) + " area " + std::to_string(area) + " length " +
                             std::to_string(k.length));
                // Built anew for each length, because a successful load would leave the source's
                // values behind for the next case.
                Model target(c, 9);
                sf::Checksums before{};
                const std::vector<uint8_t> untouched = target.Store(area, before);
                // Bytes past the stored ones keep 0xA5. The longer entries still have to load with
                // the cursor at need, which shows that this tail is not taken in.
                std::vector<uint8_t> entry(static_cast<size_t>(k.length), 0xA5);
                std::copy_n(stored.begin(), std::min(stored.size(), entry.size()), entry.begin());
                int cursor = 0;
                sf::Checksums loaded{};
                const int rc = target.serializer->ReadWriteData(true, area, false, entry, cursor, loaded, false, 0);
                sf::Checksums after{};
                if (k.loads) {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(cursor, need);
                    EXPECT_EQ(target.Store(area, after), stored);
                } else {
                    EXPECT_NE(rc, 0);
                    EXPECT_EQ(cursor, 0) << "the cursor stays where the refused entry began";
                    EXPECT_EQ(target.Store(area, after), untouched) << "nothing of a refused entry reaches the model";
                }
                // The checksum query over the same entry stays inside it too.
                cursor = 0;
                sf::Checksums query{};
                // Compares two truth values: the query has to succeed for exactly those lengths
                // that load.
                EXPECT_EQ(target.serializer->ReadWriteData(true, area, true, entry, cursor, query, false, 0) == 0, k.loads);
            }
        }
    }
}

// A store pass into a buffer smaller than the model's values writes nothing
// past it and fails; the buffer keeps what it held.
TEST(SFSerializer, StoreIntoAShortBufferFails) {
    const SerializerConditions c{3, false, false};
    Model a(c, 5);
    int need = 0;
    sf::Checksums cs{};
    ASSERT_EQ(a.serializer->ReadWriteData(false, sf::eRest, true, {}, need, cs, false, 0), 0);
    // One byte short is the tightest failing size. The fill value makes a partly written result
    // visible, since the whole buffer is compared afterwards.
    std::vector<uint8_t> buffer(static_cast<size_t>(need - 1), 0x5A);
    int cursor = 0;
    EXPECT_NE(a.serializer->ReadWriteData(false, sf::eRest, false, buffer, cursor, cs, false, 0), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(static_cast<size_t>(need - 1), 0x5A));
}

// The field log of a flash file whose entry is shorter than the model needs:
// 9730 with the length line, and the model keeps its values.
TEST(SFSerializer, FieldLogRefusesAShortEntryBeforeTheModelSeesIt) {
    const SerializerConditions c{1, false, false};
    Model a(c, 5);
    sf::Checksums cs{};
    const auto rest = a.Store(sf::eRest, cs);
    // The cuts leave one byte, a few bytes, and all but the last byte of the entry.
    for (const int cut : {1, 17, static_cast<int>(rest.size()) - 1}) {
        Model b(c, 9);
        sf::Checksums before{};
        const auto untouched = b.Store(sf::eRest, before);
        plat::testing::TempRoot root;
        const std::string path = root.sub("flash_SN1_0_0_UU.txt");
        CFlashDisc file;
        file.SetPath(path);
        ASSERT_EQ(file.WriteSFPart(sf::eRest, rest.data(), 0, cut), 0);
        EXPECT_EQ(sf::WriteSpecialFlashFieldLog(*b.serializer, path), sf::kFieldLogFailed) << cut;
        // The log file is written for a refused entry too and carries the reason: needed length
        // first, found length second.
        const std::string text = ReadAll(root.sub("flash_SN1_0_0_UU.csv"));
        EXPECT_NE(text.find("SFDT: eRest, actlen1: " + std::to_string(rest.size()) + " != actlen2: " + std::to_string(cut)),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("local, mode"), std::string::npos) << "no value was logged (or loaded): " << text;
        sf::Checksums after{};
        EXPECT_EQ(b.Store(sf::eRest, after), untouched) << cut;
    }
}


// Gives the integers as they lie in memory, four bytes each, to be searched for in a stored entry.
// The braces choose this overload: Bytes({-1}) has four bytes, while Bytes(-1.0) is a double and
// has eight.
std::vector<uint8_t> Bytes(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (const int32_t v : values) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// The search compares bit patterns, so a mark has to be the very same double that was put into the
// model.
std::vector<uint8_t> Bytes(double value) {
    const auto* b = reinterpret_cast<const uint8_t*>(&value);
    return {b, b + 8};
}

// Positions, lengths, stitch and live values and local X scaling factors
// from a stored entry that the model cannot take (negative, past the
// camera's line, sums past 32 bits, factors of nothing or of no number) are
// refused whole: the load fails as a short entry does and the model keeps
// every value it had. Each case marks the item in a source model with a
// value found in its stored entry (once, or once per mode) and puts the bad
// value there.
TEST(SFSerializer, OutOfRangeValuesAreRefusedWhole) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr double kMarkFactor = 1.0123;
    struct Case {
        const char* what;
        int lgo;
        int area;
        std::vector<uint8_t> mark;  // found once in the stored entry
        std::ptrdiff_t at;          // where the bad value goes, from the mark's start
        // Only as many bytes as this holds are replaced. For the mark 3, 32, 2, 32 an offset of 12
        // changes the fourth integer alone; for a factor an offset of -8 reaches back to the index
        // of its record.
        std::vector<uint8_t> bad;
    };
    const Case cases[] = {
        // A factor's record is its index, a filler and the factor.
        {"factor index negative", 1, sf::eSF, Bytes(kMarkFactor), -8, Bytes({-1})},
        {"factor index past the camera", 1, sf::eSF, Bytes(kMarkFactor), -8, Bytes({40})},
        {"factor index overflow-sized", 1, sf::eSF, Bytes(kMarkFactor), -8, Bytes({kMax})},
        {"factor zero", 1, sf::eSF, Bytes(kMarkFactor), 0, Bytes(0.0)},
        {"factor negative", 1, sf::eSF, Bytes(kMarkFactor), 0, Bytes(-1.0)},
        {"factor not a number", 1, sf::eSF, Bytes(kMarkFactor), 0, Bytes(nan)},
        {"factor infinite", 1, sf::eSF, Bytes(kMarkFactor), 0, Bytes(inf)},
        {"factor overflow-sized", 1, sf::eSF, Bytes(kMarkFactor), 0, Bytes(1e300)},
        {"image start negative", 1, sf::eRest, Bytes({3, 32, 2, 32}), 0, Bytes({-5})},
        {"image start past the camera", 1, sf::eRest, Bytes({3, 32, 2, 32}), 0, Bytes({40})},
        {"image stop overflow-sized", 1, sf::eRest, Bytes({3, 32, 2, 32}), 4, Bytes({kMax})},
        {"image stop before its start", 1, sf::eRest, Bytes({3, 32, 2, 32}), 4, Bytes({1})},
        {"image logical stop negative", 1, sf::eRest, Bytes({3, 32, 2, 32}), 12, Bytes({kMin})},
        {"stitch value overflow-sized", 1, sf::eRest, Bytes({13, 6, -1}), 0, Bytes({kMax})},
        {"stitch value past the camera", 1, sf::eRest, Bytes({13, 6, -1}), 4, Bytes({-41})},
        {"live alignment not a number", 1, sf::eRest, Bytes(12.375), 0, Bytes(nan)},
        {"live alignment overflow-sized", 1, sf::eRest, Bytes(12.375), 0, Bytes(1e300)},
        {"patch area start overflow-sized", 1, sf::eRest, Bytes({35, 37}), 0, Bytes({0x7FFFFFF0})},
        {"patch area stop negative", 1, sf::eRest, Bytes({35, 37}), 4, Bytes({-3})},
        {"patch area stop past the camera", 1, sf::eRest, Bytes({35, 37}), 4, Bytes({40})},
        {"K-plate start negative", 2, sf::eRest, Bytes({5, 20}), 0, Bytes({-7})},
        {"K-plate start past the camera", 2, sf::eRest, Bytes({5, 20}), 0, Bytes({40})},
        {"K-plate length overflow-sized", 2, sf::eRest, Bytes({5, 20}), 4, Bytes({kMax})},
        {"K-plate length past the camera", 2, sf::eRest, Bytes({5, 20}), 4, Bytes({36})},
        {"CCD black start overflow-sized", 2, sf::eRest, Bytes({7, 9}), 0, Bytes({kMin})},
        {"CCD black length negative", 2, sf::eRest, Bytes({7, 9}), 4, Bytes({-2})},
        // In 1200 dpi pixels: three cameras of 40 pixels at 600 dpi span 240.
        {"centre offset past the line", 3, sf::eFSLP, Bytes({1234}), 0, Bytes({241})},
        {"centre offset overflow-sized", 3, sf::eFSLP, Bytes({1234}), 0, Bytes({kMin})},
    };
    // Source and target are built anew for every case, so a value changed in one case cannot
    // affect the next.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const SerializerConditions c{k.lgo, false, false};
        Model source(c, 5);
        IScannerData& d = *source.col.GetScannerData(0);
        int f = 0;
        d.GetNrLocalXScalingFactors(1, &f);
        std::vector<tLocalFactor> factors(static_cast<size_t>(f));
        d.GetLocalXScalingFactors(1, f, factors.data());
        // Index 6 is what the constructor gave this entry, so only the factor changes. at() throws
        // if the model has fewer than four factors.
        factors.at(3) = {6, 0, kMarkFactor};
        source.col.SetLocalXScalingFactors(1, f, factors.data());
        // The entry holds start and stop instead of start and length: 3 + 30 - 1 = 32 and 2 + 31 -
        // 1 = 32, which gives the mark 3, 32, 2, 32.
        source.col.SetAreaLayout(1, eIM, 3, 30, 2, 31);
        // Stored as 35 and 35 + 3 - 1 = 37, near the end of the 40 pixels.
        source.col.SetAreaLayout(2, eDB_R, 35, 3, -1, -1);
        source.col.SetCCDBlackPosition(1, 7, 9);
        // Stitch set 0 is stored with one integer per camera: this 13, then 5 + 1 = 6 from the
        // constructor, then -1 in the place of the last camera.
        source.col.SetCameraBoundaryStitchValue(0, 0, 13);
        source.col.ResetLiveAlignment();
        // 12.375 has an exact binary form and differs from the 2.5 and 3.5 that the constructor
        // sets.
        source.col.SetBoundaryLiveAlignment(0, 12.375);
        // This serves as a pattern to search for and lies past the line's 240 itself; the centre
        // offset cases overwrite every place of it before the load.
        source.col.SetCenterOffsetCalibration(1234);
        sf::Checksums cs{};
        std::vector<uint8_t> entry = source.Store(k.area, cs);
        // Every place of the mark (a value the model keeps in every mode is
        // there once per mode).
        int marks = 0;
        // The search goes on one byte after the last hit, so the loop ends even if the replaced
        // bytes were to match again.
        for (auto found = std::search(entry.begin(), entry.end(), k.mark.begin(), k.mark.end()); found != entry.end();
             found = std::search(found + 1, entry.end(), k.mark.begin(), k.mark.end()), ++marks)
            std::copy(k.bad.begin(), k.bad.end(), found + k.at);
        // Without a hit the entry would stay good and the case would test nothing; more than two
        // hits would mean that the mark also matches other data.
        ASSERT_GE(marks, 1);
        ASSERT_LE(marks, 2);

        Model target(c, 9);
        sf::Checksums before{};
        // The order has to follow the area numbers 0 to 3, because the loop below uses the area as
        // index. All four areas are compared, so a change outside the loaded area shows too.
        const std::vector<uint8_t> untouched[] = {target.Store(sf::eLPF, before), target.Store(sf::eRest, before),
                                                  target.Store(sf::eSF, before), target.Store(sf::eFSLP, before)};
        int cursor = 0;
        sf::Checksums loaded{};
        EXPECT_NE(target.serializer->ReadWriteData(true, k.area, false, entry, cursor, loaded, false, 0), 0);
        EXPECT_EQ(cursor, 0) << "the cursor stays where the refused entry began";
        for (int area = 0; area < 4; ++area) {
            sf::Checksums after{};
            EXPECT_EQ(target.Store(area, after), untouched[area]) << "nothing of a refused entry reaches the model, area " << area;
        }
    }
}

}  // namespace
