// The registry handing out one queued input file to "alice", as the server thread does for
// her "GN n": the file, its header line for sieve files, and the replies sent.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ServerCoreFixture.h"

class HandOutTest : public ServerCoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadZlib());
        Begin("alice");
    }
    void TearDown() override {
        if (file) std::fclose(file);
    }

    // Queues text as the input file, positioned after its header line when there is one.
    void Serve(const std::string& text, bool withHeader = false) {
        if (file) std::fclose(file);
        WriteText("list.txt", text);
        file = std::fopen("list.txt", "r");
        ASSERT_NE(file, nullptr);
        hasHeader = withHeader;
        headerLine.clear();
        if (withHeader) {
            char buf[4097];
            ASSERT_NE(std::fgets(buf, sizeof buf, file), nullptr);
            headerLine = buf;
        }
    }

    // One "GN n": returns the items counted from the input file. A client asks again once it
    // has reported its last chunk, so that chunk is gone by then; one that did not report gets
    // it back first (tested on its own, with a "current.wip" of the test's making).
    unsigned Ask(unsigned n, bool compress = false) {
        if (askedBefore) std::remove(Dir("current.wip").c_str());
        askedBefore = true;
        eof = false;
        clients.HandOutWork(&n, reply.Sender(), file, &eof, compress, hasHeader, headerLine, "list.txt", &skipped);
        return n;
    }
    std::string LastText() const { return reply.Text(reply.frames.size() - 1); }

    FILE* file = nullptr;
    bool hasHeader = false;
    std::string headerLine;
    bool eof = false;
    unsigned skipped = 0;
    bool askedBefore = false;
    ReplyCatcher reply;
};
