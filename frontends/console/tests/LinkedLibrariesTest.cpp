// The console program must run where no desktop is installed: nothing of the GUI stack may be
// among the libraries it loads.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "testing/CommandServer.h"

namespace {

// What the dynamic loader resolves for `program`, one library a line.
std::string loadedLibraries(const std::string& program) {
    std::string out;
    FILE* pipe = ::popen(("ldd '" + program + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

} // namespace

TEST(ConsoleProgramLibraries, NoGuiLibraryIsLoaded) {
    const std::string libraries = loadedLibraries(CommandServer::binary());
    // The list is real: the program's own library and PHP are in it.
    ASSERT_NE(std::string::npos, libraries.find("libkvbase.so")) << libraries;
    ASSERT_NE(std::string::npos, libraries.find("libphp")) << libraries;
    for (const char* gui :
         {"libQt", "libkvbase_gui", "libkvbase_graphics", "libX11", "libxcb", "libGL"}) {
        EXPECT_EQ(std::string::npos, libraries.find(gui)) << gui << " in\n" << libraries;
    }
}
