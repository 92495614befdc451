#!/usr/bin/env python3
"""Writes an application directory of many small files for the launch benchmark.

    make_small_files_app.py OUTPUT_DIR

A main module (main.dll, 64 KB) and 20,000 files of 1 to 8 KB in 2,000 directories (50 package
directories, each holding 39 module directories; 10 files in each directory but the root): the
shape of an application that ships a large library as loose files, where what opening, writing,
closing and removing each file costs the system outweighs its bytes. The content is made like
the reference application's (make_reference_app.py), so it compresses like code. The same bytes
on every run (fixed seed).
"""
import os
import random
import sys

import make_reference_app as reference

DIRECTORIES = 2000
FILES_PER_DIRECTORY = 10
PACKAGES = 50
MAIN_MODULE_BYTES = 64 * 1024

rng = random.Random(20261214)


def directory_name(index):
    package, module = divmod(index, DIRECTORIES // PACKAGES)
    return f"pkg{package:02d}" if module == 0 else os.path.join(f"pkg{package:02d}", f"mod{module:02d}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_small_files_app.py OUTPUT_DIR")
    root = sys.argv[1]
    os.makedirs(root)
    with open(os.path.join(root, "main.dll"), "wb") as output:
        output.write(reference.module_bytes(MAIN_MODULE_BYTES))
    for index in range(DIRECTORIES):
        directory = os.path.join(root, directory_name(index))
        os.makedirs(directory, exist_ok=True)
        for number in range(FILES_PER_DIRECTORY):
            suffix = (".py", ".pyc", ".dat", ".txt")[number % 4]
            with open(os.path.join(directory, f"file{number:02d}{suffix}"), "wb") as output:
                output.write(reference.module_bytes(rng.randint(1024, 8192)))


if __name__ == "__main__":
    main()
