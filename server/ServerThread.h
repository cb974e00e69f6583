// The server's network loop: listens on the core's ListenAddress and serves one request
// frame per connection (the "LI", "GN", "PR", "ND" and "LO" lines against the client registry
// and the input-file queue), until the core is asked to stop (stopRequested, then a shutdown
// of the listening socket). Many connections are read at once; their requests run one at a
// time, in the order their frames complete, and no reply leaves before what it acknowledges
// and what it hands out is on disk.
#pragma once

class ServerCore;

// The thread function; returns when it stops. threadEnded is set when it ends because of
// a stop; a socket, bind or listen failure ends it with a message box instead.
void ServerThreadProc(ServerCore* core);
