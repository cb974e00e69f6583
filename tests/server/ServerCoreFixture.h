// Shared pieces of the client-registry tests: a recording host in place of the main
// window, a reply catcher that decodes frames, file helpers, and a fixture that runs each
// test in a fresh working folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Zlib.h"
#include "inputfiles/XferHeader.h"
#include "server/ClientList.h"
#include "server/ServerHost.h"
#include "support/ScopedWorkDir.h"
#include "support/TextFiles.h"

class RecordingHost : public ServerHost {
public:
    void LogEvent(const char* text) override { events.emplace_back(text); }
    void ShowMessage(const char* text, const char* caption) override {
        messages.emplace_back(std::string(caption) + ": " + text);
    }
    int64_t NowSeconds() override { return now; }

    bool HasEvent(const std::string& part) const {
        for (const std::string& e : events)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> events;
    std::vector<std::string> messages;
    int64_t now = 1700000000;
};

// Collects the frames a hand-out sends.
struct ReplyCatcher {
    std::vector<std::vector<unsigned char>> frames;
    bool fail = false;  // makes the send report a failure

    ReplySender Sender() {
        return [this](const void* data, size_t size) {
            const unsigned char* p = static_cast<const unsigned char*>(data);
            frames.emplace_back(p, p + size);
            return !fail;
        };
    }
    XferHeader Header(size_t i = 0) const { return XferHeader::Unpack(frames.at(i).data()); }
    // The reply's text without its NUL, inflated when it came deflated.
    std::string Text(size_t i = 0) const {
        const std::vector<unsigned char>& f = frames.at(i);
        XferHeader h = Header(i);
        std::string payload(f.begin() + kXferHeaderSize, f.end());
        if (h.bCompressed) {
            std::string out(h.nTextLen, '\0');
            unsigned len = h.nTextLen;
            if (!ZUncompress(out.data(), payload.data(), static_cast<unsigned>(payload.size()), &len)) return "<bad>";
            out.resize(len);
            payload = out;
        }
        if (payload.empty() || payload.back() != '\0') return "<no NUL>";
        payload.pop_back();
        return payload;
    }
};

class ServerCoreTest : public ::testing::Test {
protected:
    ScopedWorkDir work;
    RecordingHost host;
    ClientList clients{&host};

    // Registers a client and begins its request, as the server thread does.
    void Begin(const char* name = "alice") {
        if (clients.FindClient(name) == -1) clients.AddClient(name);
        clients.BeginRequest(name);
    }
    std::string Dir(const char* file) const { return clients.ClientDirectory() + "/" + file; }
};
