#include "ethernet/socket_errors.h"

#include <cerrno>
#include <netdb.h>

namespace qln::lowlevel::net {

namespace {

struct SocketErrorEntry {
    SocketErrorSource source;
    int native;
    int wsa;
};

using S = SocketErrorSource;

// The one mapping of the library. EAGAIN is "would block"; a wait that ran out
// is reported by the waiting code as ETIMEDOUT. EPIPE is what Linux says when
// the peer has reset or closed the connection under a send, which the
// library's callers know as a reset.
constexpr SocketErrorEntry kSocketErrors[] = {
    {S::Errno, EINTR, WSAEINTR},
    {S::Errno, EBADF, WSAEBADF},
    {S::Errno, EACCES, WSAEACCES},
    {S::Errno, EPERM, WSAEACCES},
    {S::Errno, EFAULT, WSAEFAULT},
    {S::Errno, EINVAL, WSAEINVAL},
    {S::Errno, EMFILE, WSAEMFILE},
    {S::Errno, ENFILE, WSAEMFILE},
    {S::Errno, EAGAIN, WSAEWOULDBLOCK},
#if EWOULDBLOCK != EAGAIN
    {S::Errno, EWOULDBLOCK, WSAEWOULDBLOCK},
#endif
    {S::Errno, EINPROGRESS, WSAEINPROGRESS},
    {S::Errno, EALREADY, WSAEALREADY},
    {S::Errno, ENOTSOCK, WSAENOTSOCK},
    {S::Errno, EDESTADDRREQ, WSAEDESTADDRREQ},
    {S::Errno, EMSGSIZE, WSAEMSGSIZE},
    {S::Errno, EPROTOTYPE, WSAEPROTOTYPE},
    {S::Errno, ENOPROTOOPT, WSAENOPROTOOPT},
    {S::Errno, EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {S::Errno, ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {S::Errno, EOPNOTSUPP, WSAEOPNOTSUPP},
    {S::Errno, EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {S::Errno, EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {S::Errno, EADDRINUSE, WSAEADDRINUSE},
    {S::Errno, EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {S::Errno, ENETDOWN, WSAENETDOWN},
    {S::Errno, ENETUNREACH, WSAENETUNREACH},
    {S::Errno, ENETRESET, WSAENETRESET},
    {S::Errno, ECONNABORTED, WSAECONNABORTED},
    {S::Errno, ECONNRESET, WSAECONNRESET},
    {S::Errno, EPIPE, WSAECONNRESET},
    {S::Errno, ENOBUFS, WSAENOBUFS},
    {S::Errno, ENOMEM, WSAENOBUFS},
    {S::Errno, EISCONN, WSAEISCONN},
    {S::Errno, ENOTCONN, WSAENOTCONN},
    {S::Errno, ESHUTDOWN, WSAESHUTDOWN},
    {S::Errno, ETIMEDOUT, WSAETIMEDOUT},
    {S::Errno, ECONNREFUSED, WSAECONNREFUSED},
    {S::Errno, EHOSTDOWN, WSAEHOSTDOWN},
    {S::Errno, EHOSTUNREACH, WSAEHOSTUNREACH},
    {S::Resolver, EAI_NONAME, WSAHOST_NOT_FOUND},
    {S::Resolver, EAI_AGAIN, WSATRY_AGAIN},
    {S::Resolver, EAI_FAIL, WSANO_RECOVERY},
#ifdef EAI_NODATA
    {S::Resolver, EAI_NODATA, WSANO_DATA},
#endif
#ifdef EAI_ADDRFAMILY
    {S::Resolver, EAI_ADDRFAMILY, WSANO_DATA},
#endif
    {S::Resolver, EAI_FAMILY, WSAEAFNOSUPPORT},
    {S::Resolver, EAI_SOCKTYPE, WSAESOCKTNOSUPPORT},
    {S::Resolver, EAI_SERVICE, WSATYPE_NOT_FOUND},
    {S::Resolver, EAI_MEMORY, WSAENOBUFS},
    {S::Resolver, EAI_BADFLAGS, WSAEINVAL},
};

}  // namespace

int WsaErrorFrom(SocketErrorSource source, int native) {
    if (native == 0)
        return 0;
    if (source == S::Resolver && native == EAI_SYSTEM)
        return WsaErrorFrom(S::Errno, errno);
    for (const SocketErrorEntry& e : kSocketErrors)
        if (e.source == source && e.native == native)
            return e.wsa;
    return source == S::Resolver ? WSANO_RECOVERY : WSASYSCALLFAILURE;
}

}  // namespace qln::lowlevel::net
