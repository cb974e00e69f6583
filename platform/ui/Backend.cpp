// The process's current back end: the default headless one, or one a test installed.
#include "platform/ui/Backend.h"

#include <atomic>

#include "platform/ui/HeadlessBackend.h"

namespace ui {
namespace {

std::atomic<Backend*> installed{nullptr};

HeadlessBackend& defaultBackend() {
    static HeadlessBackend backend;
    return backend;
}

}  // namespace

Backend& CurrentBackend() {
    Backend* b = installed.load();
    return b ? *b : defaultBackend();
}

void SetBackend(Backend* backend) { installed.store(backend); }

}  // namespace ui
