/* An ordinary program that loads the launch benchmark's main module from a directory and calls
   its run_code: what the application's process holds without the launcher.

     plain_host APP_DIR     loads APP_DIR\main.dll */
#include <stdio.h>
#include <windows.h>

typedef int (*run_code_function)(int, wchar_t **, const wchar_t *);

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: plain_host APP_DIR\n");
    return 2;
  }
  wchar_t path[MAX_PATH];
  swprintf(path, MAX_PATH, L"%ls\\main.dll", argv[1]);
  HMODULE module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  run_code_function run_code = module ? (run_code_function)(void *)GetProcAddress(module, "run_code") : NULL;
  if (!run_code) {
    fprintf(stderr, "plain_host: cannot load run_code from %ls (error %lu)\n", path, GetLastError());
    return 2;
  }
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_PLAIN", L"1");
  return run_code(argc, argv, path);
}
