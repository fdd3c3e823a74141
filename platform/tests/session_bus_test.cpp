#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/session_bus.h"
#include "qln_test_root.h"

namespace {

TEST(FileUri, PercentEncodesAllButPathCharacters) {
    EXPECT_EQ(plat::session::FileUri("/data/run_1/a-b.~x"), "file:///data/run_1/a-b.~x");
    EXPECT_EQ(plat::session::FileUri("/a b/c#d%e"), "file:///a%20b/c%23d%25e");
    EXPECT_EQ(plat::session::FileUri("/\xC3\xA4"), "file:///%C3%A4");
}

// Without a session bus to reach, the call says so and returns at once.
TEST(UserSessionBus, NoBusGivesAnError) {
    plat::testing::TempRoot root;
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root.sub("no-bus")).c_str(), 1);
    std::string error;
    EXPECT_FALSE(plat::session::UserSessionBus().ShowItems({"file:///tmp"}, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(plat::session::UserSessionSignals().Emit("/org/example/Run", "org.example.Run", "Started", "x", 7,
                                                          error));
    EXPECT_FALSE(error.empty());
    if (previous)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
