/*
 * Checks how Linux errno values and resolver codes are translated into Windows socket error
 * numbers. A table runs through WsaErrorFrom, and a separate test covers the resolver code whose
 * real cause is in errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

#include "ethernet/socket_errors.h"

namespace qln::lowlevel::net {
namespace {

// The source belongs to the key because errno and the resolver number their errors independently.
struct ErrorCase {
    SocketErrorSource source;
    int native;
    int wsa;
};

TEST(EthernetSocketErrors, KnownNumbersMapToTheWindowsSocketNumbers) {
    // Several native numbers may share a result: ECONNRESET and EPIPE both give 10054.
    const ErrorCase cases[] = {
        {SocketErrorSource::Errno, 0, 0},
        {SocketErrorSource::Errno, ECONNABORTED, 10053},
        {SocketErrorSource::Errno, ECONNRESET, 10054},
        {SocketErrorSource::Errno, EPIPE, 10054},
        {SocketErrorSource::Errno, ETIMEDOUT, 10060},
        {SocketErrorSource::Errno, ECONNREFUSED, 10061},
        {SocketErrorSource::Errno, EHOSTUNREACH, 10065},
        {SocketErrorSource::Errno, ENETUNREACH, 10051},
        {SocketErrorSource::Errno, EADDRINUSE, 10048},
        {SocketErrorSource::Errno, EADDRNOTAVAIL, 10049},
        {SocketErrorSource::Errno, EAGAIN, 10035},
        {SocketErrorSource::Errno, ENOTSOCK, 10038},
        {SocketErrorSource::Resolver, EAI_NONAME, 11001},
        {SocketErrorSource::Resolver, EAI_AGAIN, 11002},
        {SocketErrorSource::Resolver, EAI_FAIL, 11003},
        // Numbers outside the table still give a socket error, never 0.
        {SocketErrorSource::Errno, EDOM, WSASYSCALLFAILURE},
        {SocketErrorSource::Resolver, 12345, WSANO_RECOVERY},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(WsaErrorFrom(c.source, c.native), c.wsa) << "native " << c.native;
}

TEST(EthernetSocketErrors, ResolverSystemErrorTakesErrno) {
    // EAI_SYSTEM only says that the cause is in errno, so errno is set directly before the call,
    // with nothing between that could change it.
    errno = ECONNREFUSED;
    EXPECT_EQ(WsaErrorFromResolver(EAI_SYSTEM), 10061);
}

}  // namespace
}  // namespace qln::lowlevel::net
