// A session closes the shared scanner only when its own open of it
// succeeded: a session that ends before it opened (never started, a
// connection it could not set up, an open the library refused) must not close
// the handle the listener and the other sessions go on using.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "fake_scan_library.h"
#include "remote/scan_server.h"

namespace {

using namespace qln::remote;

enum class Connection { Socket, NotASocket };
enum class Run { NeverStarted, Started };

struct Case {
    const char* what;
    Connection connection;
    Run run;
    int openResult;
    int opens, closes;  // expected calls of the library once the session is gone
};

// The session's end of a connection; the test's end (the peer) leaves at once.
int SessionEnd(Connection kind, int& peer) {
    int fds[2] = {-1, -1};
    if (kind == Connection::Socket)
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    else
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // the session's socket options fail on it
    peer = fds[1];
    return fds[0];
}

void WaitUntilEnded(const CScanServerThread& session) {
    for (int i = 0; i < 5000; ++i) {
        const ThreadState s = session.GetState();
        if (s == ThreadState::Stopped || s == ThreadState::Failed)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the session did not end";
}

TEST(RemoteSessionOpenClose, ASessionClosesOnlyTheScannerItOpened) {
    const Case cases[] = {
        {"never started", Connection::Socket, Run::NeverStarted, 0, 0, 0},
        {"its connection could not be set up", Connection::NotASocket, Run::Started, 0, 0, 0},
        {"the library refused the open", Connection::Socket, Run::Started, -1, 1, 0},
        {"opened, then the client left", Connection::Socket, Run::Started, 0, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        remotetest::ResetFake();
        remotetest::Fake().openResult = k.openResult;
        ScanServerShared shared(remotetest::FakeEntries());
        int peer = -1;
        const int connection = SessionEnd(k.connection, peer);
        {
            CScanServerThread session(shared, connection, 1);
            if (k.run == Run::Started) {
                // The peer leaves first: an opened session then ends by itself.
                ::close(peer);
                peer = -1;
                ASSERT_TRUE(session.Start());
                WaitUntilEnded(session);
            }
        }
        if (peer >= 0)
            ::close(peer);
        EXPECT_EQ(remotetest::Fake().opens.load(), k.opens);
        EXPECT_EQ(remotetest::Fake().closes.load(), k.closes);
    }
}

}  // namespace
