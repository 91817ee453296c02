// The allocation-tracing state: its values at load, allocation numbers per context, nested
// pausing, and the values kept as given.
#include "zepmem.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZEP;

namespace {

// Read before any test runs, so that the order of the tests does not matter.
struct LoadState {
    void* lockSlot = GetLeakCritSection();
    const char* file = GetLeakDetectionFile();
    std::string context = GetAllocContext();
    uint32_t firstNo = GetAllocNo();
    uint32_t secondNo = GetAllocNo();
    MemInfoBlock* first = GetFirstInfoBlock();
    MemInfoBlock* current = GetCurrInfoBlock();
    int allocations = GetTracedAllocations();
    int deallocations = GetTracedDeallocations();
    bool paused = LeakDetectionPaused();
} const atLoad;

// Every test starts with a file name set or not, and leaves the pause count at zero.
class LeakDetection : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetLeakDetectionFile("leaks.txt");
        while (LeakDetectionPaused())
            ResumeLeakDetection();
        SetLeakDetectionFile(nullptr);
    }
};

TEST(AllocationTracing, ValuesAtLoad)
{
    EXPECT_EQ(atLoad.lockSlot, nullptr);
    EXPECT_EQ(atLoad.file, nullptr);
    EXPECT_EQ(atLoad.context, "None");
    EXPECT_EQ(atLoad.firstNo, 1u);
    EXPECT_EQ(atLoad.secondNo, 2u);
    EXPECT_EQ(atLoad.first, nullptr);
    EXPECT_EQ(atLoad.current, nullptr);
    EXPECT_EQ(atLoad.allocations, 0);
    EXPECT_EQ(atLoad.deallocations, 0);
    EXPECT_FALSE(atLoad.paused);
}

TEST(AllocationTracing, EachContextNumbersFromOne)
{
    SetAllocContext("loading");
    EXPECT_STREQ(GetAllocContext(), "loading");
    EXPECT_EQ(GetAllocNo(), 1u);
    EXPECT_EQ(GetAllocNo(), 2u);
    EXPECT_EQ(GetAllocNo(), 3u);
    SetAllocContext("saving");
    EXPECT_EQ(GetAllocNo(), 1u);
}

TEST(AllocationTracing, KeepsWhatItIsGiven)
{
    int lock = 0;
    GetLeakCritSection() = &lock;
    EXPECT_EQ(GetLeakCritSection(), &lock);
    GetLeakCritSection() = nullptr;

    alignas(8) unsigned char records[2][8];
    auto* first = reinterpret_cast<MemInfoBlock*>(records[0]);
    auto* current = reinterpret_cast<MemInfoBlock*>(records[1]);
    SetFirstInfoBlock(first);
    SetCurrInfoBlock(current);
    EXPECT_EQ(GetFirstInfoBlock(), first);
    EXPECT_EQ(GetCurrInfoBlock(), current);
    SetFirstInfoBlock(nullptr);
    SetCurrInfoBlock(nullptr);

    SetTracedAllocations(12);
    SetTracedDeallocations(7);
    EXPECT_EQ(GetTracedAllocations(), 12);
    EXPECT_EQ(GetTracedDeallocations(), 7);
}

TEST_F(LeakDetection, PausingNests)
{
    SetLeakDetectionFile("leaks.txt");
    EXPECT_STREQ(GetLeakDetectionFile(), "leaks.txt");
    PauseLeakDetection();
    PauseLeakDetection();
    ResumeLeakDetection();
    EXPECT_TRUE(LeakDetectionPaused());
    ResumeLeakDetection();
    EXPECT_FALSE(LeakDetectionPaused());
}

TEST_F(LeakDetection, NothingChangesWithoutAFileName)
{
    SetLeakDetectionFile(nullptr);
    PauseLeakDetection();
    EXPECT_FALSE(LeakDetectionPaused());

    // A pause taken while a name was set is not resumed once the name is gone.
    SetLeakDetectionFile("leaks.txt");
    PauseLeakDetection();
    SetLeakDetectionFile(nullptr);
    ResumeLeakDetection();
    EXPECT_TRUE(LeakDetectionPaused());
}

TEST_F(LeakDetection, StrayResumeNeverGoesBelowZero)
{
    SetLeakDetectionFile("leaks.txt");
    ResumeLeakDetection();
    ResumeLeakDetection();
    EXPECT_FALSE(LeakDetectionPaused());
    // One pause is enough to pause again: the stray resumes left no debt behind.
    PauseLeakDetection();
    EXPECT_TRUE(LeakDetectionPaused());
}

} // namespace
