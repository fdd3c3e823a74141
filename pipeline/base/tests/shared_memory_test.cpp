#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "pipral_test_support.h"

using pipral::testing::CapturedLog;

namespace {
// Frees what GetMemory handed out from the heap at the end of a test.
struct Owned {
    CSharedMemory& shared;
    std::vector<unsigned char*> blocks;
    unsigned char* operator()(uint64_t size, const char* name) {
        unsigned char* p = shared.GetMemory(size, name);
        blocks.push_back(p);
        return p;
    }
    ~Owned() {
        for (unsigned char*& p : blocks)
            DeleteNotSharedMemory(&shared, &p);
    }
};
}  // namespace

TEST(PipralSharedMemory, SmallRequestsComeFromTheHeap) {
    CSharedMemory shared(1 << 20, "SmTest1");
    ASSERT_TRUE(shared.HasBlock());
    EXPECT_EQ(shared.MappingName(), "SmTest1.mmf");
    Owned get{shared, {}};
    EXPECT_FALSE(shared.Contains(get(65536, "exact")));
    unsigned char* big = get(65537, "bigger");
    EXPECT_TRUE(shared.Contains(big));
    EXPECT_EQ(big, shared.Base() + CSharedMemory::kHeaderSize);
}

TEST(PipralSharedMemory, SameNameSameBlockWithLogLines) {
    CapturedLog log(3);
    CSharedMemory shared(1 << 20, "SmTest2");
    Owned get{shared, {}};
    unsigned char* a = get(100000, "Ring-1");
    unsigned char* b = get(100000, "Ring-1");
    unsigned char* c = get(90000, "Ring-1");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(log.Count("Shared memory \"Ring-1\" created with "), 1u);
    EXPECT_EQ(log.Count("Shared memory \"Ring-1\" located at x"), 2u);
    EXPECT_EQ(log.Count(" (lower size), TotalAllocated: "), 1u);
    unsigned char* d = get(100001, "Ring-1");
    EXPECT_FALSE(shared.Contains(d));
    EXPECT_EQ(log.Count("Shared memory Ring-1 size(n:000186a1 a:000186a0) does not match"), 1u);
    // Odd and even name lengths are found again.
    unsigned char* odd = get(70000, "abc");
    unsigned char* even = get(70000, "abcd");
    EXPECT_NE(odd, even);
    EXPECT_EQ(get(70000, "abc"), odd);
    EXPECT_EQ(get(70000, "abcd"), even);
    // A name that is a prefix of another is a different name.
    EXPECT_NE(get(70000, "ab"), odd);
}

TEST(PipralSharedMemory, UsedUpAreaFallsBackAndRetriesLater) {
    CapturedLog log(1);
    CSharedMemory shared(200000, "SmTest3");
    Owned get{shared, {}};
    unsigned char* first = get(150000, "first");
    EXPECT_TRUE(shared.Contains(first));
    unsigned char* second = get(100000, "second");
    EXPECT_FALSE(shared.Contains(second));
    EXPECT_EQ(log.Count("Not enough shared memory (requested was: "), 1u);
    // The entry stays without a block; a smaller request under that name succeeds.
    unsigned char* again = get(40000, "second");
    EXPECT_TRUE(shared.Contains(again));
    EXPECT_EQ(again, first + 150000);
}

TEST(PipralSharedMemory, EmptyDataArea) {
    CapturedLog log(1);
    CSharedMemory shared(0, "SmTest4");
    ASSERT_TRUE(shared.HasBlock());
    Owned get{shared, {}};
    EXPECT_FALSE(shared.Contains(get(65537, "x")));
    EXPECT_EQ(log.Count("Not enough shared memory"), 1u);
}

TEST(PipralSharedMemory, FullNameTable) {
    CapturedLog log(1);
    CSharedMemory shared(64ull << 20, "SmTest5");
    Owned get{shared, {}};
    // Each entry takes 2 + 100 + 8 bytes: 111 of them fill the table.
    const std::string stem(96, 'n');
    int inBlock = 0;
    for (int i = 0; i < 120; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%04d", i);
        if (shared.Contains(get(70000, (stem + suffix).c_str())))
            ++inBlock;
    }
    EXPECT_EQ(inBlock, static_cast<int>((CSharedMemory::kHeaderSize - 8) / 110));
    EXPECT_EQ(log.Count("Name table in shared memory is full"), static_cast<size_t>(120 - inBlock));
    // Earlier names still resolve to their blocks.
    EXPECT_TRUE(shared.Contains(get(70000, (stem + "0000").c_str())));
    // A name far longer than the table goes to the heap.
    const std::string huge(20000, 'h');
    EXPECT_FALSE(shared.Contains(get(70000, huge.c_str())));
}

TEST(PipralSharedMemory, FourGibibytesAreRefused) {
    CapturedLog log(1);
    CSharedMemory tooBig(4ull << 30, "SmTest6");
    EXPECT_FALSE(tooBig.HasBlock());
    EXPECT_EQ(log.Count("Error in Memory file: Invalid size requested " + std::to_string((4ull << 30) + 0x3000)), 1u);
    CSharedMemory almost((4ull << 30) - 0x3000, "SmTest6b");
    EXPECT_FALSE(almost.HasBlock());
    CSharedMemory shared(1 << 20, "SmTest7");
    EXPECT_EQ(shared.GetMemory(4ull << 30, "huge"), nullptr);
    EXPECT_EQ(tooBig.GetMemory(5ull << 30, "huge"), nullptr);
    EXPECT_EQ(log.Count("Error in shared GetMemory: Invalid size requested "), 2u);
    // Without a block smaller requests come from the heap.
    unsigned char* p = tooBig.GetMemory(100000, "x");
    ASSERT_NE(p, nullptr);
    DeleteNotSharedMemory(&tooBig, &p);
}

TEST(PipralSharedMemory, ObjectsOfOneProcessShareANameTable) {
    CapturedLog log(3);
    auto first = std::make_unique<CSharedMemory>(1 << 20, "SmTest8");
    unsigned char* a = first->GetMemory(100000, "pool0");
    auto second = std::make_unique<CSharedMemory>(1 << 20, "SmTest8");
    EXPECT_EQ(log.Count("Memory file SmTest8.mmf already exists"), 1u);
    EXPECT_EQ(second->GetMemory(100000, "pool0"), a);
    unsigned char* b = second->GetMemory(100000, "pool1");
    EXPECT_EQ(first->GetMemory(100000, "pool1"), b);
    first.reset();
    std::memset(b, 0x5A, 100000);  // still mapped while the second object lives
    second.reset();
    // A new object after the last one is gone starts afresh.
    CSharedMemory fresh(1 << 20, "SmTest8");
    EXPECT_EQ(log.Count("Memory file SmTest8.mmf created"), 2u);
}

TEST(PipralSharedMemory, OtherProcessesDoNotSeeTheArea) {
    CSharedMemory shared(1 << 20, "SmTest9");
    unsigned char* a = shared.GetMemory(100000, "data");
    std::memset(a, 1, 100000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's writes stay in its own copy.
        std::memset(a, 2, 100000);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[99999], 1);
}
