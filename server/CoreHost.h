// What the server's core needs from whoever shows it (the main window, or the console when
// there is none): everything the registry (ServerHost) and the queue (QueueHost) ask for, and
// the server thread's own needs: a new client registered on the showing thread, the rows of
// the Clients grid, the title, and message boxes that wait for the operator.
#pragma once
#include <cstdint>
#include <string>

#include "server/QueueHost.h"
#include "server/ServerHost.h"

class CoreHost : public ServerHost, public QueueHost {
public:
    // One wall clock for both.
    using ServerHost::NowSeconds;

    // Has the core's AddClient(name) run on the showing thread and waits for it at most
    // timeoutMs. Called by the server thread with the server's lock held; the registration
    // must not take that lock.
    virtual void RegisterClient(const std::string& name, uint32_t timeoutMs) = 0;
    // A client just registered: its name in column 0 of the Clients grid's row (server
    // thread, lock held).
    virtual void ShowNewClient(int row, const std::string& name) = 0;
    // The row of the registry's current record after a request (server thread, lock held).
    virtual void ShowClientRow() = 0;
    // The window title ("Qorv Server Version 2 ..."), on either thread.
    virtual void ShowTitle(const std::string& title) = 0;
    // A message box that waits for the operator, on the calling thread (an empty caption:
    // none).
    virtual void ShowBox(const std::string& text, const std::string& caption) = 0;
};
