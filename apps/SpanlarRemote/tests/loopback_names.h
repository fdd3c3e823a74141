// Peer names for the tests' listeners, found without the network: the
// system's look-up asks the name server for any loopback address that the
// hosts file does not list (127.0.0.2 and on), and tests send nothing beyond
// loopback. 127.0.0.1 is "localhost"; any other peer keeps its address.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

inline std::string LoopbackPeerName(const sockaddr_in& peer) {
    return ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK ? std::string("localhost") : std::string();
}
