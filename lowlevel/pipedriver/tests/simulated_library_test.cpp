// Opening the simulated library refreshes the reservations as the library's
// own open does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api_test_support.h"
#include "core/reservation_storage.h"
#include "platform/process.h"

namespace qln::lowlevel::apitest {
namespace {

// The id of a process that has ended and been reaped.
uint32_t EndedProcessId() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<uint32_t>(child);
}

TEST(SimulatedLibrary, OpenFreesTheLibraryReservationOfAnEndedProcess) {
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    ASSERT_TRUE(api::EnsureLibraryStarted());
    ASSERT_NE(g_pReservationStorage, nullptr);
    const uint32_t ended = EndedProcessId();
    g_pReservationStorage->SetLibOwner(ended, true);
    ASSERT_EQ(g_pReservationStorage->GetLibOwner(), ended);
    g_dwMyProcessId = 0;

    ASSERT_EQ(simulateOpenLib(), 0);
    EXPECT_EQ(g_pReservationStorage->GetLibOwner(), 0u) << "the ended holder's reservation is gone";
    EXPECT_EQ(g_dwMyProcessId.load(), plat::CurrentProcessId());

    // A living holder keeps it.
    g_pReservationStorage->SetLibOwner(plat::CurrentProcessId(), true);
    ASSERT_EQ(simulateOpenLib(), 0);
    EXPECT_EQ(g_pReservationStorage->GetLibOwner(), plat::CurrentProcessId());
    g_pReservationStorage->ReleaseLibByProcess(plat::CurrentProcessId());
    EXPECT_EQ(simulateCloseLib(), 0);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
