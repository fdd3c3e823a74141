/*
 * Checks the start values of the shared record head, the copying of that head between two class
 * records, and the place where a class's own fields begin.
 */
#include "settings/TaskParamRecord.h"

#include <gtest/gtest.h>

namespace qln::worker {
namespace {

// A class record continues behind the head, where the plug-in reads it.
struct ClassRecord : TaskParamRecord {
    int32_t Own = 0;
};

TEST(TaskParamRecordTest, TheHeadStartsEmpty) {
    const TaskParamRecord head;
    EXPECT_EQ(head.OutputFolder, "");
    EXPECT_EQ(head.SecondText, "");
    EXPECT_FALSE(head.FlagA);
    EXPECT_FALSE(head.SaveScans);
    EXPECT_FALSE(head.FlagC);
    EXPECT_EQ(head.LoadPath, "");
    EXPECT_FALSE(head.Sheet.BarCode.m_bPresent);
    EXPECT_EQ(head.Value, 0);
}

TEST(TaskParamRecordTest, CopyHeadTakesTheHeadAndLeavesTheClassFields) {
    // The head fields set here differ from their start values, so one that CopyHeadFrom drops
    // shows up. Own is 9 here and must stay 0 in the target.
    ClassRecord source;
    source.OutputFolder = "/out/";
    source.SecondText = "second";
    source.FlagA = true;
    source.SaveScans = true;
    source.FlagC = true;
    source.LoadPath = "/scans/";
    source.Sheet.Focus.m_bPresent = true;
    source.Sheet.Focus.m_dLeft = 1.25;
    source.Value = -4;
    source.Own = 9;
    ClassRecord target;
    target.CopyHeadFrom(source);
    EXPECT_EQ(target.OutputFolder, "/out/");
    EXPECT_EQ(target.SecondText, "second");
    EXPECT_TRUE(target.FlagA && target.SaveScans && target.FlagC);
    EXPECT_EQ(target.LoadPath, "/scans/");
    EXPECT_TRUE(target.Sheet.Focus.m_bPresent);
    EXPECT_DOUBLE_EQ(target.Sheet.Focus.m_dLeft, 1.25);
    EXPECT_EQ(target.Value, -4);
    EXPECT_EQ(target.Own, 0);
}

TEST(TaskParamRecordTest, ClassFieldsFollowTheHeadDirectly) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
    // A field added behind Value, or padding there, would move Own and fail here. Base and derived
    // record both hold data, so the type is not standard layout and GCC warns about offsetof.
    EXPECT_EQ(offsetof(ClassRecord, Own), record_layout::kValue + sizeof(int32_t));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

}  // namespace
}  // namespace qln::worker
