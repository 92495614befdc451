/* An ordinary program that loads the launch benchmark's main module from a directory and calls
   its run_code: what the application's process holds without the launcher.

     plain_host APP_DIR           loads APP_DIR\main.dll
     plain_host APP_DIR --list    lists every directory below APP_DIR first, as a cached
                                  launcher's check of its cache does: the check's floor */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include "directory_listing.h"

typedef int (*run_code_function)(int, wchar_t **, const wchar_t *);

int wmain(int argc, wchar_t **argv) {
  int listing = argc == 3 && wcscmp(argv[2], L"--list") == 0;
  if (argc != 2 && !listing) {
    fprintf(stderr, "usage: plain_host APP_DIR [--list]\n");
    return 2;
  }
  if (listing && list_tree(argv[1], NULL, NULL) == 0) {
    fprintf(stderr, "plain_host: no file below %ls\n", argv[1]);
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
