// The process-wide quit request; the modal loops poll it between rounds.
#include "platform/ui/Quit.h"

#include <atomic>

#include "platform/ui/Backend.h"

namespace ui {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> code{0};

}  // namespace

void PostQuitMessage(int exitCode) {
    code.store(exitCode);
    requested.store(true);
    CurrentBackend().Wake();
}

bool QuitRequested(int* exitCode) {
    bool r = requested.load();
    if (r && exitCode) *exitCode = code.load();
    return r;
}

void ClearQuitRequest() { requested.store(false); }

}  // namespace ui
