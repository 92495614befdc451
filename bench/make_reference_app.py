#!/usr/bin/env python3
"""Writes a reference-shaped Windows application directory for the build benchmark.

    make_reference_app.py OUTPUT_DIR

967 files, about 78 MB: the main module first (main.dll, about 27 MB), then extension modules,
libraries and a few data files of varied sizes. The content is not real code but is made to
compress like it: machine-code-like runs drawn from a skewed set of instruction snippets,
zero padding between sections, tables of identifier strings, and a little incompressible data
(embedded compressed resources); functions recur across modules as statically linked code
does. zstd at high levels with a long window leaves about a quarter of the input. The same bytes on every run (fixed seed).
"""
import os
import random
import sys

FILE_COUNT = 967
TOTAL_BYTES = 78 * 1000 * 1000
MAIN_MODULE_BYTES = 27 * 1000 * 1000

rng = random.Random(20261213)

# Instruction-like snippets: opcode bytes from a small, skewed alphabet, then short immediates.
OPCODES = [0x48, 0x89, 0x8B, 0xE8, 0x83, 0xC3, 0x0F, 0x85, 0x84, 0x74, 0x75, 0xFF, 0x4C, 0x8D, 0x31, 0xC0,
           0x41, 0x5D, 0x55, 0x53, 0xEB, 0x39, 0x3B, 0x01, 0x29, 0xC7, 0x44, 0x24, 0x45, 0xB8, 0x90, 0xCC]
SNIPPETS = []
for _ in range(12000):
    body = bytes(rng.choices(OPCODES, weights=[1 / (i + 1) for i in range(len(OPCODES))], k=rng.randint(2, 5)))
    SNIPPETS.append(body + rng.randbytes(rng.choice((0, 1, 1, 2, 4))))
SNIPPET_WEIGHTS = [1 / (i + 1) ** 0.7 for i in range(len(SNIPPETS))]

SYLLABLES = ["get", "set", "py", "object", "type", "init", "module", "list", "dict", "str", "call", "free",
             "alloc", "error", "value", "index", "slot", "buffer", "state", "Qt", "widget", "event", "file"]


def instructions(size):
    picks = rng.choices(SNIPPETS, weights=SNIPPET_WEIGHTS, k=size // 4 + 1)
    return b"".join(picks)[:size]


# Functions, shared between modules the way statically linked run-time code and templates are:
# code sections are runs of them, the common ones far more often than the rest.
FUNCTIONS = [instructions(rng.randint(64, 1024)) for _ in range(30000)]
FUNCTION_WEIGHTS = [1 / (i + 1) ** 0.5 for i in range(len(FUNCTIONS))]


def code_section(size):
    picks = rng.choices(FUNCTIONS, weights=FUNCTION_WEIGHTS, k=size // 300 + 1)
    return b"".join(picks)[:size]


def string_table(size):
    names = []
    length = 0
    while length < size:
        name = "_".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))).encode() + b"\0"
        names.append(name)
        length += len(name)
    return b"".join(names)[:size]


def module_bytes(size):
    """Sections in the proportions of a typical DLL."""
    parts = []
    while sum(len(p) for p in parts) < size:
        kind = rng.random()
        chunk = rng.randint(4096, 65536)
        if kind < 0.55:
            parts.append(code_section(chunk))
        elif kind < 0.72:
            parts.append(string_table(chunk))
        elif kind < 0.91:
            parts.append(bytes(chunk // 4))  # alignment padding
        else:
            parts.append(rng.randbytes(chunk))  # compressed resources
    return b"".join(parts)[:size]


def file_sizes():
    """The main module, then 966 sizes from a long-tailed distribution summing to the rest."""
    rest = TOTAL_BYTES - MAIN_MODULE_BYTES
    weights = [rng.paretovariate(1.1) for _ in range(FILE_COUNT - 1)]
    scale = rest / sum(weights)
    sizes = [max(64, int(w * scale)) for w in weights]
    sizes[-1] += rest - sum(sizes)
    return [MAIN_MODULE_BYTES] + sizes


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_reference_app.py OUTPUT_DIR")
    root = sys.argv[1]
    for index, size in enumerate(file_sizes()):
        if index == 0:
            name = "main.dll"
        else:
            folder = ("lib", "plugins", "modules", "data")[index % 4]
            suffix = ".dat" if folder == "data" else ".pyd" if folder == "modules" else ".dll"
            name = os.path.join(folder, f"part{index:04d}{suffix}")
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as output:
            output.write(module_bytes(size))


if __name__ == "__main__":
    main()
