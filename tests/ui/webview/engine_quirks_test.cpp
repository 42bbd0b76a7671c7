// Each workaround in engine_quirks.cpp is there for a behaviour of the engine or the toolkit
// seen with the versions it names. engine_quirks_probe looks for each behaviour on the versions
// installed here, without the workarounds; a behaviour that no longer shows fails its test,
// so the workaround is limited to the versions that need it rather than carried on for ever.
// (The title bar's direction is watched by window_frame_test.cpp, a download the server cuts
// short by downloads_e2e_test.cpp, and buttons named twice by own_widgets_e2e_test.cpp.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {
namespace {

class EngineQuirks : public ::testing::Test {
  protected:
    static inline std::map<std::string, std::string> seen;

    static void SetUpTestSuite() {
        TempDir tmp;
        XvfbServer xvfb;
        EnvChanges env = {
            {"DISPLAY", xvfb.display()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"GDK_BACKEND", "x11"},
            {"GSK_RENDERER", "cairo"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp.path() / "no-bus").string()},
            {"HOME", tmp.path().string()},
            {"XDG_RUNTIME_DIR", tmp.path().string()},
        };
        if (user_namespaces_refused()) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
        Process probe({ENGINE_QUIRKS_PROBE}, env, tmp.path(), "engine-quirks-probe");
        auto status = probe.wait_for_exit(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << probe.read_stderr();
        std::istringstream lines(probe.read_stdout());
        for (std::string line; std::getline(lines, line);) {
            auto tab = line.find('\t');
            if (tab != std::string::npos) seen[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }

    static void expect_still_shows(const std::string& behaviour) {
        EXPECT_EQ(seen[behaviour], "yes")
            << behaviour << " no longer shows with " << seen["versions"]
            << ": limit its workaround in engine_quirks.cpp to the versions before";
    }
};

// WebKitGTK 2.50 (apply_web_view_quirks).
TEST_F(EngineQuirks, PinchGestureStillZoomsThePage) {
    expect_still_shows("pinch-gesture-zooms");
}

// WebKitGTK 2.50.6 (text_bytes).
TEST_F(EngineQuirks, ConversionStillStopsAtALoneSurrogate) {
    expect_still_shows("conversion-stops-at-lone-surrogate");
}

// WebKitGTK 2.50, not 2.54 (refused_port_shown_blank, limited to the versions before).
TEST_F(EngineQuirks, RefusedPortEndsAsAnEmptyPageExactlyWhereExpected) {
    EXPECT_EQ(seen["refused-port-ends-blank"], seen["refused-port-ends-blank-expected"])
        << "with " << seen["versions"] << ": move the version limit of refused_port_shown_blank";
}

// Without a GPU, GTK sets up no OpenGL when it opens the display, whichever way the GTK at hand
// is told so (GDK_DEBUG up to 4.14, GDK_DISABLE from 4.16).
TEST(Rendering, WithoutAGpuGtkSetsUpNoOpenGl) {
    TempDir tmp;
    XvfbServer xvfb;
    EnvChanges env = {
        {"DISPLAY", xvfb.display()},   {"WAYLAND_DISPLAY", std::nullopt},
        {"GDK_BACKEND", "x11"},        {"GSK_RENDERER", std::nullopt},
        {"GDK_DEBUG", std::nullopt},   {"GDK_DISABLE", std::nullopt},
        {"HOME", tmp.path().string()},
    };
    Process probe({RENDERING_PROBE}, env, tmp.path(), "rendering-probe");
    auto status = probe.wait_for_exit(std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << probe.read_stderr();
    const std::string said = probe.read_stdout();
    if (said.find("gpu\tyes") != std::string::npos) GTEST_SKIP() << "this machine has a GPU";
    EXPECT_NE(said.find("gl\tno"), std::string::npos) << said << probe.read_stderr();
}

}  // namespace
}  // namespace tarno_vesk::e2e
