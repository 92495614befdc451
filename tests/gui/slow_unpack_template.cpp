// A GUI launcher template whose unpack writes at most slow_write_rate bytes a second: the
// splash test photographs the progress line more than once while a real unpack goes on, on a
// shared machine whose own speed would make that a race. Everything else is the launcher's.
#include <windows.h>

#include <cstdlib>

#include "driver/run_sequence.h"
#include "platform/platform.h"

namespace {

constexpr DWORD slow_write_rate = 8 * 1024 * 1024;

BOOL WINAPI slow_write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  real_windows_api.Sleep(static_cast<DWORD>(1000ull * size / slow_write_rate));
  return real_windows_api.WriteFile(file, bytes, size, written, overlapped);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  win.WriteFile = slow_write;
  return run_launcher(__argc, __wargv);
}
