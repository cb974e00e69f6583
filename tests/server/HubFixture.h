// The real server for end-to-end tests: a temporary working folder with its settings file,
// the main window run on a GUI thread of its own with the headless back end, the server
// thread listening on a free loopback port, and clients that talk to it over TCP with this
// system's own framed client or with raw bytes.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogGroundFixture.h"
#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/XferHeader.h"
#include "inputfiles/tcpip_client2.h"
#include "platform/Socket.h"
#include "platform/ui/Message.h"
#include "server/CServerDlg.h"
#include "support/Eventually.h"
#include "support/TextFiles.h"
#include "support/XferFrame.h"

// A raw connection to the server on loopback (not connected when the server refused it).
inline platform::Socket ConnectTo(uint16_t port) {
    platform::Socket s = platform::Socket::CreateStream();
    s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000);
    return s;
}

// Still open on the server's side: nothing to read and no end of stream yet.
inline bool StillOpen(platform::Socket& s) {
    pollfd p{s.Descriptor(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// The reply text of a frame from tcpip_client2::Receive (without its NUL), or "<none>".
inline std::string ReplyText(char* frame) {
    if (!frame) return "<none>";
    XferHeader h = XferHeader::Unpack(frame);
    std::string text(frame + kXferHeaderSize, h.nTextLen ? h.nTextLen - 1 : 0);
    std::free(frame);
    return text;
}

// A chunk's items as a client's reader yields them: written to `path` and read through the
// reader factory, as the NETWORK2 source reads its batch (a line that yields none is no work).
inline std::vector<std::string> ReadAsClient(const std::string& path, const std::string& chunk) {
    WriteText(path, chunk);
    std::unique_ptr<InputFile> reader(OpenUntrustedInputFile(path.c_str(), nullptr, nullptr));
    std::vector<std::string> lines;
    if (!reader) return lines;
    String line;
    while (lines.size() < 100000 && reader->GetNextLine(line, nullptr, nullptr) == 0)
        if (line.length) lines.emplace_back(line.data, line.length);
    return lines;
}

class HubTest : public DialogGroundTest {
protected:
    ~HubTest() override { StopHub(); }

    // "./Qorv_Hub.ini" on loopback with port 0 (the system picks a free one) and the queue.
    void WriteSettings(const std::vector<std::string>& files = {}, const std::string& extra = "") {
        std::string ini = "[Networking]\nHostIP=127.0.0.1\nHostPort=0\n[WIP]\nnFiles=" +
                          std::to_string(files.size()) + "\nTrayIcon=true\nMinimized=false\n";
        for (size_t i = 0; i < files.size(); ++i)
            ini += "[File" + std::to_string(i) + "]\nFileName=" + files[i] + "\n" + "nLines=" +
                   std::to_string(LineCount(files[i])) + "\nnWip=0\nnDone=0\nnCurOffset=0\nnSkipped=0\n";
        WriteText("Qorv_Hub.ini", ini + extra);
    }
    static int LineCount(const std::string& path) {
        std::string text = ReadText(path);
        int n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }

    // Starts the window and its server thread; the port it listens on (0 when it did not).
    // A request time-out in ms shortens the wait for a whole frame, for peers that stall.
    // configure sets further limits of the server thread before it starts.
    uint16_t StartHub(int requestTimeoutMs = 0, const std::function<void(CServerDlg&)>& configure = nullptr) {
        dlg = std::make_unique<CServerDlg>();
        if (requestTimeoutMs > 0) dlg->core.requestTimeoutMs = requestTimeoutMs;
        if (configure) configure(*dlg);
        CServerDlg* d = dlg.get();
        gui = std::thread([d] {
            d->RunModal();
            d->ShutDown();
        });
        Eventually([d] { return d->core.BoundPort() != 0 || d->HasEnded(); });
        port = d->core.BoundPort();
        return port;
    }
    // Closes the window as its close box does and waits for the orderly shutdown.
    void StopHub() {
        if (!dlg) return;
        if (!dlg->Post(ui::kClose, 0, 0)) dlg->EndDialog(0);
        gui.join();
        dlg.reset();
    }
    void RestartHub() {
        StopHub();
        StartHub();
    }

    // One exchange with tcpip_client2: connect, send, receive the reply when one is expected,
    // close. Returns the reply text, "<none>" without one, "<no connection>".
    std::string Exchange(const std::string& name, const std::string& text, bool expectReply, bool compress = false) {
        tcpip_client2 client(name.c_str());
        if (client.Connect("127.0.0.1", port) != 0) return "<no connection>";
        if (client.Send(text.c_str(), !compress) != 0) return "<send failed>";
        std::string reply = expectReply ? ReplyText(client.Receive()) : "<none>";
        client.Close();
        return reply;
    }
    std::string GetWork(const std::string& name, int n, bool compress = false) {
        return Exchange(name, GetWorkLine(n), true, compress);
    }
    void Report(const std::string& name, const std::string& lines) { Exchange(name, lines, false); }

    // Raw bytes to the server; what it sends back until it closes (at most 10 s).
    std::vector<unsigned char> RawExchange(const std::vector<unsigned char>& bytes, bool closeSending = true) {
        platform::Socket s = platform::Socket::CreateStream();
        if (!s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000)) return {'?'};
        s.SetTimeouts(10000, 10000);
        s.SendAll(bytes.data(), bytes.size());
        if (closeSending) s.ShutdownSend();
        std::vector<unsigned char> got;
        unsigned char buf[4096];
        for (long n; (n = s.ReceiveSome(buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
        return got;
    }
    static std::vector<unsigned char> Frame(const std::string& name, const std::string& text) {
        return XferFrame(name, text);
    }

    std::vector<std::string> LogLines() const { return dlg->logBox.Items(); }
    bool LogHas(const std::string& part) const {
        for (const std::string& line : dlg->logBox.Items())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    bool EventuallyLogged(const std::string& part) const {
        return Eventually([&] { return LogHas(part); });
    }
    std::vector<std::string> FilesRow(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 6; ++c) cells.push_back(dlg->filesGrid.ItemText(row, c));
        return cells;
    }

    // The framed client releases the process's zlib binding when its last object goes; the
    // server in the same process keeps needing it, so one client lives as long as the test.
    tcpip_client2 zlibHolder{"holder"};
    std::thread gui;
    uint16_t port = 0;
};
