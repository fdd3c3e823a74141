// Windows socket error numbers, as the scanner library reports them.
//
// A network failure ends up in a scanner record's last ASC and from there in
// scanGetLastAsc and in the library's error texts, so the numbers are part of
// the interface (10054 connection reset, 10060 time-out, 10061 refused ...).
// Every socket or resolver failure is turned into such a number here, through
// one table; nothing else in the library keeps its own mapping.
#pragma once

namespace qln::lowlevel::net {

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSCALLFAILURE = 10107;
inline constexpr int WSATYPE_NOT_FOUND = 10109;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// Where a native error number comes from.
enum class SocketErrorSource { Errno, Resolver };

// The Windows socket error number of an errno value (socket calls) or of a
// getaddrinfo result (resolver; EAI_SYSTEM takes errno). 0 stays 0; a number
// the table does not know gives WSASYSCALLFAILURE.
int WsaErrorFrom(SocketErrorSource source, int native);
inline int WsaErrorFromErrno(int err) { return WsaErrorFrom(SocketErrorSource::Errno, err); }
inline int WsaErrorFromResolver(int eai) { return WsaErrorFrom(SocketErrorSource::Resolver, eai); }

}  // namespace qln::lowlevel::net
