#!/usr/bin/env python3
"""Generates the build tool's table of the DLLs that 64-bit Windows 10 and 11 ship in System32.

    make_windows_dll_table.py WINE_DLL_DIR MINGW_LIB_DIR > tools/zobrin-onefile/build/windows_dll_table.cpp
    make_windows_dll_table.py --check TABLE_CPP WINE_DLL_DIR MINGW_LIB_DIR
    make_windows_dll_table.py --report WINE_DLL_DIR MINGW_LIB_DIR

Where the names come from, since no listing of a Windows installation can be read here:
- Wine's own DLLs for 64-bit programs (WINE_DLL_DIR, Debian's wine64 puts them in
  /usr/lib/x86_64-linux-gnu/wine/x86_64-windows): Wine provides a DLL of the same name for each
  DLL of Windows that programs use, so its list follows current Windows. It also carries its
  own internals and the redistributable DLLs that programs install with themselves (run times,
  DirectX extras), which Windows does not ship: those are taken out by name below, each family
  with the reason.
- Cross-checked against the DLL names of mingw-w64's import libraries (MINGW_LIB_DIR, Debian's
  mingw-w64-x86-64-dev puts them in /usr/x86_64-w64-mingw32/lib), which are made from the
  Windows SDK's: a name that both lists hold is Windows' by two independent accounts. A name
  only Wine holds is kept (Windows' newer DLLs, such as kernelbase.dll or combase.dll, have no
  import library there); a name only the import libraries hold is left out, since most of
  those are DLLs of older Windows versions that 10 and 11 no longer ship. --report prints both
  differences for review.
Plus the .drv that programs import (winspool.drv), under the same rules.

--check regenerates the table and compares it with TABLE_CPP: exit 0 when they are the same,
1 when not, and 77 when the comparison cannot be made here, because an input directory is
missing or is not the one the table was generated from (the digest of the two name lists).
"""
import hashlib
import os
import re
import sys

SKIPPED = 77  # ctest's convention for a test that cannot run here

# Names in Wine's list that Windows does not ship in System32, with the reason.
NOT_WINDOWS = [
    # Wine's own internals (graphics and sound drivers, its Direct3D, its bridges to Unix).
    (r"wine.*", "Wine's own"),
    # The Visual C++ run times and libraries, installed by the Visual C++ Redistributable or
    # shipped with each application; Windows has msvcrt.dll, msvcp60.dll, msvcp_win.dll,
    # ucrtbase.dll and atl.dll of its own.
    (r"msvcp(7|8|9|1)\d*(_.*)?\.dll|msvcr(7|8|9|1)\d*d?\.dll|msvcrtd\.dll|msvcm\d+\.dll", "Visual C++ run time"),
    (r"vcruntime\d+.*\.dll|vcomp\d*\.dll|concrt\d+\.dll|atl\d+\.dll|mfc\d+.*\.dll", "Visual C++ run time"),
    # The DirectX end-user run time's extras: D3DX, the older shader compilers (Windows ships
    # d3dcompiler_47.dll), XAudio2 up to 2.7 (Windows ships 2.8 and 2.9), XACT, X3DAudio, XAPOFX,
    # XInput before 1.4 (Windows ships xinput1_4.dll and xinput9_1_0.dll).
    (r"d3dx.*\.dll|d3dcompiler_(?!47)\d+\.dll|xaudio2_[0-7]\.dll|xactengine.*\.dll|x3daudio.*\.dll|xapofx.*\.dll",
     "DirectX redistributable"),
    (r"xinput1_[1-3]\.dll", "DirectX redistributable"),
    # Installed with graphics drivers, not with Windows.
    (r"vulkan-1\.dll|opencl\.dll", "graphics driver"),
    # Other products' libraries that Wine carries: zlib, WinPcap, MSXML 4, the .NET Framework's
    # own files (its shim mscoree.dll is Windows'), TWAIN (in the Windows directory, not
    # System32), the Unicode layer for Windows 9x and the Windows 3.x and 9x leftovers.
    (r"zlib1\.dll|wpcap\.dll|msxml4\.dll|mscorwks\.dll|fusion\.dll|twain_32\.dll|unicows\.dll", "not Windows'"),
    (r"crtdll\.dll|msvcrt20\.dll|msvcrt40\.dll|ctl3d32\.dll|wing32\.dll|winnls32\.dll|w32skrnl\.dll", "not Windows'"),
    (r"msxml\.dll|msxml2\.dll|wnaspi32\.dll", "not Windows'"),
    # API sets are no files: the tool knows them by their prefixes.
    (r"api-ms-win-.*|ext-ms-win-.*", "API set"),
]
NOT_WINDOWS_PATTERN = re.compile("|".join("(?:%s)" % pattern for pattern, _ in NOT_WINDOWS))
# What a program can import besides .dll files.
KEPT_SUFFIXES = (".dll", ".drv")
IMPORT_LIBRARY_NAME = re.compile(rb"([A-Za-z0-9_.+-]+\.(?:dll|drv))\0", re.IGNORECASE)


def wine_names(wine_dir):
    return sorted({name.lower() for name in os.listdir(wine_dir) if name.lower().endswith(KEPT_SUFFIXES)})


def import_library_names(mingw_dir):
    """The DLL names that mingw-w64's import libraries (lib*.a) import from."""
    names = set()
    for library in os.listdir(mingw_dir):
        if library.startswith("lib") and library.endswith(".a"):
            with open(os.path.join(mingw_dir, library), "rb") as data:
                names.update(match.decode().lower() for match in IMPORT_LIBRARY_NAME.findall(data.read()))
    return sorted(name for name in names if name.endswith(KEPT_SUFFIXES))


def table_names(wine):
    return [name for name in wine if not NOT_WINDOWS_PATTERN.fullmatch(name)]


def digest(wine, imported):
    return hashlib.sha256(("\n".join(wine) + "\0" + "\n".join(imported)).encode()).hexdigest()


def generate(wine, imported):
    names = table_names(wine)
    both = len(set(names) & set(imported))
    lines = [
        "// The DLLs that 64-bit Windows 10 and 11 ship in System32, lower case and sorted: Wine's",
        "// DLLs for 64-bit programs without its internals and the redistributables Windows does not",
        "// ship, cross-checked against mingw-w64's import libraries (%d of the %d names have one)." % (both, len(names)),
        "// Generated by tools/make_windows_dll_table.py, which says how; do not edit, regenerate.",
        "// Inputs' digest: %s" % digest(wine, imported),
        '#include "build/windows_dlls.h"',
        "",
        "namespace onefile {",
        "",
        "const char* const windows_dll_names[] = {",
    ]
    lines += ['    "%s",' % name for name in names]
    lines += [
        "};",
        "const std::size_t windows_dll_count = sizeof windows_dll_names / sizeof windows_dll_names[0];",
        "",
        "}  // namespace onefile",
        "",
    ]
    return "\n".join(lines)


def main(arguments):
    if arguments[:1] == ["--check"]:
        table_path, wine_dir, mingw_dir = arguments[1:4]
        if not os.path.isdir(wine_dir) or not os.path.isdir(mingw_dir):
            print("inputs missing: cannot check %s here" % table_path)
            return SKIPPED
        wine, imported = wine_names(wine_dir), import_library_names(mingw_dir)
        with open(table_path, encoding="utf-8") as table:
            written = table.read()
        if "Inputs' digest: %s" % digest(wine, imported) not in written:
            print("other inputs than the table was generated from: cannot check %s here" % table_path)
            return SKIPPED
        if written != generate(wine, imported):
            print("%s is not what make_windows_dll_table.py generates: regenerate it" % table_path)
            return 1
        return 0
    report = arguments[:1] == ["--report"]
    wine_dir, mingw_dir = arguments[1:3] if report else arguments[:2]
    wine, imported = wine_names(wine_dir), import_library_names(mingw_dir)
    if not report:
        sys.stdout.write(generate(wine, imported))
        return 0
    names = table_names(wine)
    print("In the table on Wine's word alone:", " ".join(sorted(set(names) - set(imported))))
    print("Left out, Wine's but not Windows':", " ".join(name for name in wine if name not in names))
    print("Left out, only an import library:", " ".join(sorted(set(imported) - set(wine))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
