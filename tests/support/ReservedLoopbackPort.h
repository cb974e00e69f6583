// A loopback port kept for one test, for tests that start Qorv_Hub as a program: the program
// is given a fixed port in its settings and does not say which one it bound to.
//
// A port that was merely free a moment ago can be handed to a test running at the same time
// as well, and then one test's client talks to the other test's server. This one stays bound
// (not listening) while the object lives, so the system gives it to nobody else; a program
// that binds with SO_REUSEADDR, as Qorv_Hub does, can still bind it and listen on it.
#pragma once
#include <cstdint>

#include "platform/Socket.h"

class ReservedLoopbackPort {
public:
    ReservedLoopbackPort() : socket_(platform::Socket::CreateStream()) {
        platform::Ipv4Endpoint local{0x7F000001, 0};
        if (socket_.SetReuseAddress() && socket_.Bind(local) && socket_.LocalEndpoint(local)) port_ = local.port;
    }
    // 0 when no port could be reserved.
    uint16_t Port() const { return port_; }

private:
    platform::Socket socket_;
    uint16_t port_ = 0;
};
