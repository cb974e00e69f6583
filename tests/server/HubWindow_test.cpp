// Qorv_Hub itself, with its window on an X display (those tests skip without one; ctest
// runs them under xvfb-run) and without one. The real program is started and a client is
// served through the real socket; the window's own widgets, read back through the
// program's widget dump, show the client's row in the Clients grid, the counts, the log
// line and the tray alert, and a header click sorts the grid. A screenshot of the window is
// left in the build folder for a person to look at. Escape, the close box and SIGTERM end
// the program cleanly; without a display it runs headless.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "inputfiles/XferHeader.h"
#include "inputfiles/tcpip_client2.h"
#include "support/Eventually.h"
#include "support/ReservedLoopbackPort.h"
#include "support/ScopedWorkDir.h"

// The tests spawn the built server as a child process in a temporary folder that holds its
// settings and ten work items, and wait until its port accepts before they talk to it. Requests go
// in as framed client messages, synthetic X events or signals; results come back through reply
// frames, the widget dump, the redirected output files and the settings saved at exit. The order
// matters: folder and environment have to be ready before the child starts, since it inherits
// both, and the saved settings are read only after the child has been waited for.
extern char** environ;

namespace {

// The program is started after the test has moved to its temporary folder, so the build has to
// pass an absolute binary folder here.
const std::string kHub = std::string(QORV_BINARY_DIR) + "/server/Qorv_Hub";

// A file that cannot be opened reads as empty, so failure messages can stream hub.err whether or
// not it exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Connects and closes again without sending a byte, so the server sees an empty connection each
// time. It serves as the readiness check after a start and, the other way round, shows that the
// port is closed after an exit.
bool accepts(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The program in the current folder, its output in files there; display, when given, is
// its DISPLAY ("" for none).
pid_t startHub(const char* display = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A read of standard input in the child meets end of file at once instead of taking input
    // meant for the test runner.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "hub.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "hub.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(kHub.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The prefix test drops an inherited DISPLAY only when the caller gave one. With ":987"
        // the child gets just that value; with "" it gets no DISPLAY variable at all; with null
        // the environment passes unchanged.
        if (!display || std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    }
    if (display && *display) env.push_back(std::string("DISPLAY=") + display);
    // These pointers lead into the strings of env, so they are taken only once env is complete:
    // another push_back could move the strings and leave the pointers dangling. The list has to
    // end with a null pointer.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified on failure; -1 makes the
    // callers' check for a positive pid fail.
    if (posix_spawn(&pid, kHub.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status once the program has ended, or -1 when it is still running at the bound.
int waitForExit(pid_t pid) {
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs and its pid once it has been reaped, so
    // the poll ends exactly at the exit.
    bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        // A child that outlasts the bound is killed and reaped here, so that it neither keeps its
        // port nor stays behind as a zombie for the tests that follow.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // This is the raw wait status, not the exit code: callers take it apart with WIFEXITED and
    // WEXITSTATUS.
    return status;
}

// Takes over the frame and frees it. The text length counts the closing NUL, so the ten characters
// of "9*2^104+1\n" come with a length of 11; a length of 0 is tested first because subtracting 1
// from it would not give a valid size.
std::string replyText(char* frame) {
    if (!frame) return "<none>";
    XferHeader h = XferHeader::Unpack(frame);
    std::string text(frame + kXferHeaderSize, h.nTextLen ? h.nTextLen - 1 : 0);
    std::free(frame);
    return text;
}

// The added newline pins the end of the line: "cell 1006 1 1 3" must not be satisfied by a cell
// that holds 30.
bool has(const std::string& dump, const std::string& line) { return dump.find(line + "\n") != std::string::npos; }

// The program's main window on the display, found by its title (0 while there is none).
Window findHubWindow(Display* d) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Only direct children of the root window are looked at. Xlib allocates both the child list
    // and each name, and each is released with XFree.
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            // A prefix is compared because the title goes on with the address and the serving
            // state.
            if (std::string(name).rfind("Qorv Server Version 2", 0) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void sendEscape(Display* d, Window w) {
    XEvent ev{};
    ev.xkey.type = KeyPress;
    ev.xkey.display = d;
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow(d);
    ev.xkey.time = CurrentTime;
    // A key event carries a keycode, which depends on the display's keyboard mapping, so the
    // Escape keysym is translated first.
    ev.xkey.keycode = XKeysymToKeycode(d, XK_Escape);
    ev.xkey.same_screen = True;
    XSendEvent(d, w, True, KeyPressMask, &ev);
    // Xlib buffers requests. The caller goes on to wait for the process and makes no further X
    // call, so without the flush the event might never leave.
    XFlush(d);
}

// Plays the window manager's part: a close box reaches a program as a WM_PROTOCOLS client message
// whose first datum is the WM_DELETE_WINDOW atom, not as a mouse click.
void sendCloseBox(Display* d, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the message to the client that created the
    // window, whichever events it selected.
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

void clickAt(Display* d, Window w, int x, int y) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = d;
        ev.xbutton.window = w;
        ev.xbutton.root = DefaultRootWindow(d);
        ev.xbutton.time = CurrentTime;
        ev.xbutton.x = ev.xbutton.x_root = x;
        ev.xbutton.y = ev.xbutton.y_root = y;
        // X reports the buttons held just before the event: none at the press, button 1 at the
        // release.
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.button = Button1;
        ev.xbutton.same_screen = True;
        XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XFlush(d);
}

// The program's widget dump, asked for with SIGUSR1 (empty when none comes).
std::string probeDump(pid_t hub, const std::string& probe) {
    // A dump left by an earlier call would satisfy the wait below at once and show old state, so
    // it goes before the signal is sent.
    std::filesystem::remove(probe + ".txt");
    kill(hub, SIGUSR1);
    if (!Eventually([&] { return std::filesystem::exists(probe + ".txt"); })) return "";
    return readFile(probe + ".txt");
}

// A working folder with ten items to serve and the settings of a loopback server on the port.
uint16_t prepareFolder(const ScopedWorkDir& work, const ReservedLoopbackPort& reserved) {
    const uint16_t port = reserved.Port();
    std::string lines;
    // Each item differs and follows from its position: i=1 gives "3*2^101+1" and i=3 gives
    // "7*2^103+1", so a reply shows exactly which lines were handed out.
    for (int i = 1; i <= 10; ++i) lines += std::to_string(2 * i + 1) + "*2^" + std::to_string(100 + i) + "+1\n";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the server starts.
    std::ofstream(work.File("work.txt")) << lines;
    std::ofstream(work.File("Qorv_Hub.ini")) << "[Networking]\nHostIP=127.0.0.1\nHostPort=" << port
                                             << "\n[WIP]\nnFiles=1\nTrayIcon=true\nMinimized=false\n"
                                                "[File0]\nFileName=work.txt\nnLines=10\nnWip=0\nnDone=0\n"
                                                "nCurOffset=0\nnSkipped=0\n";
    return port;
}

}  // namespace

TEST(HubWindow, ServesAClientAndShowsItInTheWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display; ctest runs this under xvfb-run";
    ASSERT_TRUE(std::filesystem::exists(kHub)) << kHub;
    ScopedWorkDir work;
    const ReservedLoopbackPort reserved;
    const uint16_t port = prepareFolder(work, reserved);
    const std::string probe = work.File("probe");
    // Has to come before startHub, which copies the environment. The value is the base path to
    // which probeDump adds ".txt" and the screenshot ".png".
    setenv("QORV_UI_PROBE", probe.c_str(), 1);
    setenv("TZ", "UTC", 1);
    const pid_t hub = startHub();
    ASSERT_GT(hub, 0);
    ASSERT_TRUE(Eventually([&] { return accepts(port); })) << readFile("hub.err");

    {
        tcpip_client2 client("tester");
        ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
        // False leaves the request open to compression, as Exchange in HubFixture.h passes it; the
        // empty request below passes true.
        ASSERT_EQ(client.Send("GN 3\n", false), 0);
        EXPECT_EQ(replyText(client.Receive()), "3*2^101+1\n5*2^102+1\n7*2^103+1\n");
        client.Close();
    }
    {
        // A request without text from the known client: the server logs it.
        tcpip_client2 client("tester");
        ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
        ASSERT_EQ(client.Send("", true), 0);
        client.Close();
    }

    const std::string dump = probeDump(hub, probe);
    EXPECT_NE(dump.find("window title=Qorv Server Version 2 (127.0.0.1:" + std::to_string(port) +
                        ") Serving state=normal shown=1 visible=1"),
              std::string::npos)
        << dump;
    EXPECT_TRUE(has(dump, "menubar titles=&File|Options|&Help")) << dump;
    // Row 0 of a grid holds the column titles, so the first client or file is in row 1. Control
    // 1006 is the Clients grid and 1005 the files grid.
    EXPECT_TRUE(has(dump, "cell 1006 0 0 Client Name / IP")) << dump;
    EXPECT_TRUE(has(dump, "width 1006 0 175")) << dump;
    EXPECT_TRUE(has(dump, "cell 1006 1 0 tester")) << dump;
    EXPECT_TRUE(has(dump, "cell 1006 1 1 3")) << "# WIP" << dump;
    EXPECT_TRUE(has(dump, "cell 1006 1 2 0")) << "# Done" << dump;
    // Two connections were made, but both under the name "tester", so they count as one client.
    EXPECT_TRUE(has(dump, "text 1008 value=1 Active clients")) << dump;
    EXPECT_TRUE(has(dump, "cell 1005 1 0 work.txt")) << dump;
    EXPECT_TRUE(has(dump, "cell 1005 1 2 3")) << "WIP Items" << dump;
    // Three of the ten items are out with the client, which leaves 7 to do.
    EXPECT_TRUE(has(dump, "cell 1005 1 5 7")) << "ToDo Items" << dump;
    std::smatch log;
    ASSERT_TRUE(std::regex_search(dump, log, std::regex("log 1009 count=(\\d+) selected=(\\d+) value=([^\\n]*)\\n")))
        << dump;
    // The selection index starts at 0: with a count of 2 the newest line is number 1.
    EXPECT_EQ(std::stoi(log[2]), std::stoi(log[1]) - 1) << "the newest line is selected";
    EXPECT_TRUE(std::regex_match(log[3].str(), std::regex("\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d  Error reading data\\.  Return .*")))
        << log[3];
    EXPECT_NE(dump.find("indicator icon=132 tooltip=" + log[3].str()), std::string::npos)
        << "no tray under Xvfb: the window shows the alert" << dump;
    EXPECT_TRUE(has(dump, "screenshot 1")) << dump;

    // A second client, then a click on the header "Client Name / IP": sorted by name.
    {
        tcpip_client2 client("amy");
        ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
        ASSERT_EQ(client.Send("GN 1\n", false), 0);
        // Items 1 to 3 are already out, so the next is i=4: 2*4+1 = 9 and 100+4 = 104.
        EXPECT_EQ(replyText(client.Receive()), "9*2^104+1\n");
        client.Close();
    }
    std::smatch header;
    // The groups are left, top, width and height, and the click goes to the middle: a left edge of
    // 10 and a width of 175 give x = 10+87 = 97. The matches point into dump, which therefore has
    // to stay alive and unchanged.
    ASSERT_TRUE(std::regex_search(dump, header, std::regex("header 1006 0 (\\d+) (\\d+) (\\d+) (\\d+)\\n"))) << dump;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = 0;
    ASSERT_TRUE(Eventually([&] { return (window = findHubWindow(display)) != 0; }));
    clickAt(display, window, std::stoi(header[1]) + std::stoi(header[3]) / 2, std::stoi(header[2]) + std::stoi(header[4]) / 2);
    XCloseDisplay(display);
    const std::string sorted = probeDump(hub, probe);
    EXPECT_TRUE(has(sorted, "text 1008 value=2 Active clients")) << sorted;
    // "tester" was served first, so "amy" in row 1 shows the order by name.
    EXPECT_TRUE(has(sorted, "cell 1006 1 0 amy")) << sorted;
    EXPECT_TRUE(has(sorted, "cell 1006 2 0 tester")) << sorted;
    EXPECT_TRUE(has(sorted, "cell 1006 2 1 3")) << "the row moves whole" << sorted;

    // The picture is copied out before the temporary folder goes. Without overwrite_existing the
    // copy would throw when an earlier run has left one.
    std::filesystem::copy_file(probe + ".png", std::string(QORV_BINARY_DIR) + "/Qorv_Hub_window.png",
                               std::filesystem::copy_options::overwrite_existing);

    kill(hub, SIGTERM);
    const int status = waitForExit(hub);
    ASSERT_NE(status, -1) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile("hub.err");
    const std::string settings = readFile("Qorv_Hub.ini");
    // Three items went to "tester" and one to "amy", so the file's saved count is 4.
    EXPECT_NE(settings.find("nWip=4"), std::string::npos) << settings;
    // Servers started by later tests in this process would otherwise inherit the probe path.
    unsetenv("QORV_UI_PROBE");
}

TEST(HubWindow, EscapeAndTheCloseBoxEndTheProgram) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display; ctest runs this under xvfb-run";
    ASSERT_TRUE(std::filesystem::exists(kHub)) << kHub;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    struct Way {
        const char* name;
        void (*send)(Display*, Window);
    };
    const Way ways[] = {{"Escape", sendEscape}, {"close box", sendCloseBox}};
    // Each way of closing ends its server, so each gets a fresh folder, port and process; the
    // display connection is shared.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ScopedWorkDir work;
        const ReservedLoopbackPort reserved;
        const uint16_t port = prepareFolder(work, reserved);
        const pid_t hub = startHub();
        ASSERT_GT(hub, 0);
        ASSERT_TRUE(Eventually([&] { return accepts(port); })) << readFile("hub.err");
        {
            tcpip_client2 client("closer");
            ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
            ASSERT_EQ(client.Send("GN 2\n", false), 0);
            EXPECT_EQ(replyText(client.Receive()), "3*2^101+1\n5*2^102+1\n");
            client.Close();
        }
        Window window = 0;
        // The port can accept before the window can be found, hence a second wait. The lambda
        // stores the window it finds for the send below.
        ASSERT_TRUE(Eventually([&] { return (window = findHubWindow(display)) != 0; }));
        way.send(display, window);
        const int status = waitForExit(hub);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << readFile("hub.err");
        EXPECT_NE(readFile("Qorv_Hub.ini").find("nWip=2"), std::string::npos) << "the settings are saved at the end";
        // The child has been reaped by now, so a successful connection would mean that something
        // still listens on its port.
        EXPECT_FALSE(accepts(port));
    }
    XCloseDisplay(display);
}

TEST(HubWindow, WithoutADisplayItRunsHeadless) {
    ASSERT_TRUE(std::filesystem::exists(kHub)) << kHub;
    // No DISPLAY, and one that names no X server (the toolkit would end the program there).
    for (const char* display : {"", ":987"}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        ScopedWorkDir work;
        const ReservedLoopbackPort reserved;
        const uint16_t port = prepareFolder(work, reserved);
        const pid_t hub = startHub(display);
        ASSERT_GT(hub, 0);
        ASSERT_TRUE(Eventually([&] { return accepts(port); })) << readFile("hub.err");
        // The closing parenthesis directly before "Serving" matters: the earlier title has "Not
        // Serving" there and must not end the wait.
        const std::string title = "[title] Qorv Server Version 2 (127.0.0.1:" + std::to_string(port) + ") Serving";
        ASSERT_TRUE(Eventually([&] { return readFile("hub.out").find(title) != std::string::npos; })) << readFile("hub.out");
        kill(hub, SIGTERM);
        const int status = waitForExit(hub);
        ASSERT_NE(status, -1) << "still running after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readFile("hub.err");
    }
}
