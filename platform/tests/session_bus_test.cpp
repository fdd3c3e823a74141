/*
 * Checks how file paths become file URIs, and how the session bus calls behave without a bus and
 * with a real one. Both bus tests steer the code through DBUS_SESSION_BUS_ADDRESS, which belongs
 * to the whole process, so they save it, point it at a socket path under their TempRoot and put it
 * back. In the last test sender and listener are separate users of one private daemon, so the
 * signal really crosses the bus.
 */
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/run_program.h"

#include "platform/session_bus.h"
#include "qln_test_root.h"

namespace {

TEST(FileUri, PercentEncodesAllButPathCharacters) {
    EXPECT_EQ(plat::session::FileUri("/data/run_1/a-b.~x"), "file:///data/run_1/a-b.~x");
    // The slash stays, while space, # and % become %20, %23 and %25; a bare % would otherwise read
    // as the start of an escape.
    EXPECT_EQ(plat::session::FileUri("/a b/c#d%e"), "file:///a%20b/c%23d%25e");
    // One two-byte UTF-8 character gives two escapes, one per byte.
    EXPECT_EQ(plat::session::FileUri("/\xC3\xA4"), "file:///%C3%A4");
}

// Without a session bus to reach, the call says so and returns at once.
TEST(UserSessionBus, NoBusGivesAnError) {
    plat::testing::TempRoot root;
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer from getenv; `previous` serves afterwards
    // only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root.sub("no-bus")).c_str(), 1);
    std::string error;
    EXPECT_FALSE(plat::session::UserSessionBus().ShowItems({"file:///tmp"}, error));
    EXPECT_FALSE(error.empty());
    // Emptied so that text left by ShowItems cannot satisfy the check after Emit.
    error.clear();
    EXPECT_FALSE(plat::session::UserSessionSignals().Emit("/org/example/Run", "org.example.Run", "Started", "x", 7,
                                                          error));
    EXPECT_FALSE(error.empty());
    if (previous)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A session bus of the test's own (a private bus daemon on a socket in the
// test's folder): a listener gets the signal with its text and number.
TEST(UserSessionSignals, ListenerOnTheBusGetsTheSignal) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/share/dbus-1/session.conf", R_OK) != 0)
        GTEST_SKIP() << "no bus daemon";
    plat::testing::TempRoot root;
    const std::string address = "unix:path=" + root.sub("bus");
    plat::ChildProgram daemon;
    // With --nofork the daemon stays the process that was started, so Stop reaches it.
    ASSERT_TRUE(daemon.Start({"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                              "--nopidfile", "--address=" + address}));
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    sd_bus* listener = nullptr;
    // The daemon makes its socket a moment after it starts.
    for (int i = 0; i < 500 && !std::filesystem::exists(root.sub("bus")); ++i)
        ::usleep(10000);
    ASSERT_GE(sd_bus_open_user(&listener), 0);
    // No callback is given, so sd_bus_process hands the matching message to the loop below.
    ASSERT_GE(sd_bus_match_signal(listener, nullptr, nullptr, "/org/example/Run", "org.example.Run", "Started",
                                  nullptr, nullptr),
              0);
    // The match is in place once the daemon has answered a call after it.
    ASSERT_GE(sd_bus_call_method(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetId", nullptr, nullptr, ""),
              0);
    std::string error;
    EXPECT_TRUE(plat::session::UserSessionSignals().Emit("/org/example/Run", "org.example.Run", "Started", "{id}", 4711,
                                                         error))
        << error;
    std::string text;
    uint32_t number = 0;
    // Up to 500 rounds with waits of at most 10 ms: about five seconds before the test gives up.
    for (int i = 0; i < 500 && text.empty(); ++i) {
        sd_bus_message* message = nullptr;
        const int r = sd_bus_process(listener, &message);
        ASSERT_GE(r, 0);
        // Other traffic, such as the daemon's NameAcquired signal, is passed over.
        if (message != nullptr && sd_bus_message_is_signal(message, "org.example.Run", "Started") > 0) {
            const char* received = nullptr;
            ASSERT_GE(sd_bus_message_read(message, "su", &received, &number), 0);
            // `received` points into the message, so the text is copied before the unref.
            text = received;
        }
        sd_bus_message_unref(message);
        // Zero means nothing was left to process; after progress the loop goes round at once.
        if (r == 0)
            sd_bus_wait(listener, 10000);
    }
    sd_bus_flush_close_unref(listener);
    daemon.Stop();
    if (previous)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(text, "{id}");
    EXPECT_EQ(number, 4711u);
}

}  // namespace
