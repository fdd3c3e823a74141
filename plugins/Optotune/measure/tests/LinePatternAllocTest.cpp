// The line pattern analysis allocates nothing per picture: this program
// counts every allocation while the analysis runs 100 times after its
// first picture (which creates the camera layout).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "MeasureRig.h"
#include "cameraalignment/C3X.h"
#include "optotune/LinePatternAnalysis.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLN_COUNT_WITH_SANITIZER_HOOKS 1
#endif
#endif

#ifdef QLN_COUNT_WITH_SANITIZER_HOOKS
// Under the address sanitizer its allocator serves every allocation; its
// hooks see them all.
#include <sanitizer/allocator_interface.h>
namespace {
void OnMalloc(const volatile void*, size_t)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void OnFree(const volatile void*) {}
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace
#else
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace optotunetest {
namespace {

TEST_F(MeasureTest, TheLinePatternAnalysisAllocatesNothingAfterTheFirstPicture)
{
    CContScan scan(&m_s);
    MakeLine(scan, 600, {3000, 3000, 3000}, 200);
    const double half = 600 / 2.54 / 2.0;
    for (int cam = 0; cam < 3; ++cam)
        for (int i = 0; i < 20; ++i) {
            const int x = static_cast<int>(std::lround(cam * 3000 + 200 + i * half));
            Paint(scan, x, x + 8, 20);
            Paint(scan, x + 40, x + 48, 20, 1);
            Paint(scan, x + 30, x + 38, 20, 2);
            Paint(scan, x + 20, x + 28, 20, 4);
        }
    C3X_Layout layout;
    layout.m_iDpi = 600;
    layout.m_iCameraCount = 3;
    for (int cam = 0; cam < 3; ++cam) {
        layout.m_iImageStart[cam] = 10;
        layout.m_iImageStop[cam] = 2990;
        layout.m_iBlackStop[cam] = 20;
    }
    qln::optotune::LinePatternAnalysis lpa;
    lpa.SetLayout(layout);
    lpa.Analyse(scan);
    // The count sees an allocation.
    g_allocations = 0;
    g_counting = true;
    void* probe = ::operator new(16);
    g_counting = false;
    ::operator delete(probe);
    ASSERT_EQ(g_allocations.load(), 1);

    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 100; ++i)
        lpa.Analyse(scan);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // The pictures were analysed: every camera found its lines.
    for (int cam = 0; cam < 3; ++cam)
        EXPECT_GE(lpa.CameraRecord(cam).matchCount, 19) << cam;
}

}  // namespace
}  // namespace optotunetest
