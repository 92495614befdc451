// The launchers' processes as the system sees them: what the manifest choices make of the
// process (read back through the activation context, as the loader read the image's manifest),
// and what a launcher loads for a splash or a dialog, and when. The child and a cached start load
// none of their DLLs (USER32, GDI32, OLE32, the Imaging Component) unless a cold cached start
// shows a splash; the parent loads no Imaging Component without a splash (USER32, GDI32 and
// OLE32 come to it with SHELL32, which it loads to split its command line, as before). A
// splash loads them in the process that shows it, never in the child. The main module here
// imports none of them. No display is needed: the loading happens with or without one.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.h"

namespace {

std::wstring launcher(const wchar_t* name) { return own_directory() + L"\\gui_" + name + L".exe"; }

class GuiProcess : public testing::Test {
 protected:
  void SetUp() override { temp_ = make_scratch_directory(L"gui_loading"); }
  void TearDown() override { remove_tree(temp_); }

  // What the module wrote in a run of `name` with `arguments`.
  std::string run_seen(const wchar_t* name, std::vector<std::wstring> arguments = {}) {
    process_options options;
    options.set_environment = {{L"TMP", temp_}, {L"TEMP", temp_}};
    arguments.insert(arguments.begin(), launcher(name));
    const process_result result = run_process(launcher(name), join_command_line(arguments), options);
    EXPECT_EQ(result.exit_code, 0u) << narrow(name) << ": " << result.err;
    return result.out;
  }

  std::wstring temp_;
};

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// --uac-admin and --dpi-aware as Wine's loader reads them. Wine shows no elevation prompt: its
// processes run with a full administrator's token whatever the manifest asks, and it reports
// the same DPI awareness for every process, so only the manifest's values can be seen here.
TEST_F(GuiProcess, TheSystemReadsTheManifestChoices) {
  EXPECT_EQ(run_seen(L"manifest_default", {L"manifest"}), "level=1 dpiAware=- dpiAwareness=-\r\n");
  EXPECT_EQ(run_seen(L"manifest_chosen", {L"manifest"}),
            "level=3 dpiAware=true/pm dpiAwareness=PerMonitorV2, PerMonitor\r\n");
  EXPECT_EQ(run_seen(L"manifest_system", {L"manifest"}), "level=1 dpiAware=true dpiAwareness=system\r\n");
}

TEST_F(GuiProcess, WithoutASplashNothingNewIsLoaded) {
  const std::string seen = run_seen(L"plain");
  EXPECT_TRUE(has(seen, "self: none\r\nparent: ")) << seen;
  EXPECT_FALSE(has(seen, "windowscodecs")) << seen;
  // Cold (which loads SHELL32 to find the home directory, as before), then warm: the cached
  // launcher runs the module in its own process.
  EXPECT_FALSE(has(run_seen(L"plain_cached"), "windowscodecs"));
  EXPECT_EQ(run_seen(L"plain_cached"), "self: none\r\n");
}

TEST_F(GuiProcess, ASplashLoadsTheImagingComponentInTheParentAlone) {
  const std::string seen = run_seen(L"splash_loading", {L"wait-for", L"windowscodecs.dll"});
  EXPECT_TRUE(has(seen, "self: none\r\nparent: ")) << seen;
  EXPECT_TRUE(has(seen, "windowscodecs.dll")) << seen;
}

}  // namespace
