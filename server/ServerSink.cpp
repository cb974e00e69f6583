// Installing and removing the server's sink.
#include "server/ServerSink.h"

#include "foundation/OutputSink.h"
#include "foundation/WindowOutput.h"

void ServerSink::Install(PostTarget* target) {
    Remove();
    own_ = new WindowOutput(target);
    previous_ = GlobalOutputSink.exchange(own_);
}

void ServerSink::Remove() {
    if (!own_) return;
    OutputSink* expected = own_;
    GlobalOutputSink.compare_exchange_strong(expected, previous_);
    delete own_;
    own_ = nullptr;
}
