// The output sink of the client core's texts while the server runs: a WindowOutput to the
// server's host, installed as the process's global sink and removed again (restoring the one
// before it) once no thread can print through it any more.
#pragma once

class OutputSink;
class PostTarget;

class ServerSink {
public:
    ServerSink() = default;
    ~ServerSink() { Remove(); }
    ServerSink(const ServerSink&) = delete;
    ServerSink& operator=(const ServerSink&) = delete;

    void Install(PostTarget* target);
    // Safe to call more than once.
    void Remove();

private:
    OutputSink* own_ = nullptr;
    OutputSink* previous_ = nullptr;
};
