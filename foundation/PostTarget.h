// The receiver of texts that WindowOutput posts: the server's dialog implements it on top of
// its message queue, tests with a recording double.
#pragma once
#include <cstdint>

class PostTarget {
public:
    virtual ~PostTarget() = default;
    // Queues message with wParam and a NUL-terminated text allocated with new[]. On true the
    // receiver owns the text and frees it with delete[]; on false (the window is gone) the
    // text still belongs to the caller. Called from any thread.
    virtual bool PostText(uint32_t message, uintptr_t wParam, char* text) = 0;
};
