// A 64-bit Windows module as the system maps it (each section at its relative address): the DLLs
// it imports, the functions it imports from each, and the functions it exports. Every address
// is checked against the image's headers and its readable sections before it is read, so that
// a damaged module makes a reader give up, never fault. Pure: no system call, and the tests
// hand it images laid out in memory.
#pragma once

#include <cstddef>
#include <cstdint>

// A mapped module whose headers read_module_image has checked.
struct module_image {
  const unsigned char* base;
  std::uint32_t size;         // SizeOfImage
  std::uint32_t header_size;  // SizeOfHeaders: the headers and the section table lie below it
  std::uint32_t optional_header;  // offset of the optional header
  std::uint32_t section_table;    // offset of the section table
  std::uint16_t section_count;
  std::uint32_t directory_count;  // NumberOfRvaAndSizes
};

// Reads the headers of the module mapped at `base`, whose first page (4 KiB) can be read: true
// when they are those of an x64 image with a PE32+ optional header, all within that page and
// its SizeOfHeaders.
bool read_module_image(const void* base, module_image& image);

// One DLL that a module imports (an entry of its import directory; delay-loaded DLLs are not
// among them, since the loader needs them only when called).
struct imported_module {
  const char* name;          // as the module names it, NUL-terminated within the image
  std::uint32_t lookup_rva;  // its import lookup table: the functions it needs from the DLL
};

// The `index`th DLL that `image` imports. False after the last one, and at an entry that is
// damaged (outside the readable image, or a name that does not end within it).
bool imported_module_at(const module_image& image, std::size_t index, imported_module& module);

// One function a module imports from a DLL: by name, or by ordinal when `name` is null.
struct imported_function {
  const char* name;
  std::uint16_t ordinal;
};

// The `index`th function that `image` imports from `module`. False after the last one, and at
// an entry that is damaged.
bool imported_function_at(const module_image& image, const imported_module& module, std::size_t index,
                          imported_function& function);

// Whether `image` exports `function` (a forwarded export counts: it is there, if elsewhere); an
// image without an export directory exports nothing.
// True also when its export directory is damaged: only an export table that can be read whole
// can show that a function is missing.
bool exports_function(const module_image& image, const imported_function& function);
