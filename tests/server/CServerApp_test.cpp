// The application's start-up check of the grid control: on Linux the registry reports it
// registered; when a test declares it missing, the tools to register it are looked for on
// the search path and their absence ends the program with its error box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/ui/Backend.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Registry.h"
#include "server/CServerApp.h"
#include "support/ScopedWorkDir.h"

TEST(CServerApp, MissingGridControlWithoutItsToolsEndsWithTheErrorBox) {
    ScopedWorkDir work;
    ui::HeadlessBackend backend;
    backend.SetMessageBoxStream(nullptr);
    ui::SetBackend(&backend);
    ui::SetRegistryKeyPresent(ui::kGridTypeLibraryKey, false);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", work.Path().c_str(), 1);

    CServerApp app;
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].caption, "Error, control not installed");
    EXPECT_EQ(backend.MessageBoxes()[0].text.rfind("Error, the OCX control MsFlxgrd.ocx is not installed,\r\n", 0), 0u);
    EXPECT_FALSE(backend.MessageBoxes()[0].hadOwner);
    EXPECT_NE(app.ExitCode(), 0);
    EXPECT_FALSE(std::ifstream("Qorv_Hub.ini"));  // no window was made

    std::ofstream(work.File("regsvr32.exe")) << "";
    EXPECT_EQ(CServerApp::SearchPath("regsvr32.exe"), work.File("regsvr32.exe"));
    EXPECT_EQ(CServerApp::SearchPath("msflxgrd.ocx"), "");

    setenv("PATH", saved.c_str(), 1);
    ui::ClearRegistryOverrides();
    ui::SetBackend(nullptr);
}
