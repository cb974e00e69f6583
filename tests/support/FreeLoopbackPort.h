// A loopback port that was free a moment ago, for tests that start Qorv_Hub as a program: the
// program is given a fixed port in its settings and does not say which one it bound to.
#pragma once
#include <cstdint>

#include "platform/Socket.h"

inline uint16_t FreeLoopbackPort() {
    platform::Socket s = platform::Socket::CreateStream();
    platform::Ipv4Endpoint local{0x7F000001, 0};
    if (!s.Bind(local) || !s.LocalEndpoint(local)) return 0;
    return local.port;
}
