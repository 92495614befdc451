#include "dependencies/load_diagnosis.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static_assert(max_system_error_pieces >= 5, "room for a message, a space and the sentence");

namespace {

using finding = load_diagnosis::finding;
using known_dll = load_diagnosis::known_dll;

// Writes `directory`, a backslash and `name` (the name alone when `directory` is null) into
// `path`; false when that does not fit.
bool join_name(wchar_t (&path)[path_capacity], const wchar_t* directory, const char* name) {
  std::size_t at = 0;
  for (; directory != nullptr && *directory != L'\0' && at < path_capacity; ++directory) path[at++] = *directory;
  if (directory != nullptr && at < path_capacity) path[at++] = L'\\';
  for (; *name != '\0' && at < path_capacity; ++name) path[at++] = static_cast<unsigned char>(*name);
  if (at == path_capacity) return false;
  path[at] = L'\0';
  return true;
}

// The image behind a module handle; a handle of a module mapped for reading has low bits set.
const void* module_base(HMODULE module) {
  return reinterpret_cast<const void*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
}

// The DLL that `name` resolves to, as the loader searched: a file of that name in the module's
// directory or the application's, else System32 (or the API set the system maps it to). Null
// when the search ends here, with `found` saying why: the DLL is missing, is in the application
// but cannot be loaded (its error in `error`), or the search gives up.
known_dll* resolve(load_diagnosis& diagnosis, const char* name) {
  for (std::size_t i = 0; i < diagnosis.known_count; ++i)
    if (_stricmp(diagnosis.known[i].name, name) == 0) return &diagnosis.known[i];
  diagnosis.found = finding::gave_up;
  if (diagnosis.known_count == max_known_dlls) return nullptr;
  known_dll& dll = diagnosis.known[diagnosis.known_count];
  dll = {name, {}, true, false};
  HMODULE module = nullptr;
  for (const wchar_t* directory : diagnosis.directories) {
    if (!join_name(diagnosis.path, directory, name)) continue;
    const DWORD attributes = win.GetFileAttributesW(diagnosis.path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // Mapped for reading: none of its code runs, and the loader's own list never holds it.
    module = win.LoadLibraryExW(diagnosis.path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module != nullptr) diagnosis.mapped[diagnosis.mapped_count++] = module;
    diagnosis.error = module == nullptr ? win.GetLastError() : static_cast<std::uint32_t>(ERROR_BAD_EXE_FORMAT);
    diagnosis.found = finding::unusable;
    break;
  }
  if (diagnosis.found != finding::unusable) {
    dll.in_application = false;
    if (!join_name(diagnosis.path, nullptr, name)) return nullptr;
    // Loaded as the loader would load it (a system DLL's own start-up runs, as it would have for
    // the module), so that API sets and known DLLs resolve as the system maps them.
    module = win.LoadLibraryExW(diagnosis.path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && win.GetLastError() == ERROR_MOD_NOT_FOUND) diagnosis.found = finding::missing;
  }
  if (module == nullptr || !read_module_image(module_base(module), dll.image)) return nullptr;
  diagnosis.found = finding::none;
  return &diagnosis.known[diagnosis.known_count++];
}

// Searches the imports of `image` depth first, in table order, until it finds something or
// gives up.
void walk(load_diagnosis& diagnosis, const module_image& image) {
  imported_module imported;
  for (std::size_t i = 0; diagnosis.found == finding::none && imported_module_at(image, i, imported); ++i) {
    diagnosis.dependency = imported.name;
    known_dll* const dll = resolve(diagnosis, imported.name);
    if (dll == nullptr) return;
    for (std::size_t j = 0; diagnosis.functions && imported_function_at(image, imported, j, diagnosis.function); ++j)
      if (!exports_function(dll->image, diagnosis.function)) {
        diagnosis.found = finding::missing_function;
        return;
      }
    if (!dll->in_application || dll->walked) continue;
    dll->walked = true;
    if (diagnosis.depth == max_dependency_chain) {
      diagnosis.found = finding::gave_up;
      return;
    }
    diagnosis.chain[diagnosis.depth++] = imported.name;
    walk(diagnosis, dll->image);
    if (diagnosis.found == finding::none) --diagnosis.depth;
  }
}

// Appends to the sentence as _snprintf formats; every name's precision in the formats keeps the
// whole within the sentence's capacity.
void append(load_diagnosis& diagnosis, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = _vsnprintf(diagnosis.sentence + diagnosis.sentence_length,
                                 diagnosis_sentence_capacity - 1 - diagnosis.sentence_length, format, arguments);
  va_end(arguments);
  if (written > 0) diagnosis.sentence_length += static_cast<std::size_t>(written);
  diagnosis.sentence[diagnosis.sentence_length] = '\0';
}

// The words after a dependency's name, for each finding that names one.
constexpr const char* endings[] = {
    nullptr,
    ", which is neither in the application nor in the system.",
    ", which is in the application but cannot be loaded.",
    ", which '%.260s' does not export.",
};
static_assert(max_shown_name == 260, "the formats' precision");

}  // namespace

void diagnose_load_failure(const wchar_t* module_path, const wchar_t* application_directory, std::uint32_t error,
                           load_diagnosis& diagnosis) {
  diagnosis.piece_count = 0;
  diagnosis.file = module_path;
  diagnosis.error = error;
  diagnosis.found = finding::none;
  diagnosis.functions = error == ERROR_PROC_NOT_FOUND;
  diagnosis.known_count = 0;
  diagnosis.depth = 0;
  diagnosis.sentence_length = 0;
  diagnosis.mapped_count = 0;
  diagnosis.directories[0] = diagnosis.own_directory;
  diagnosis.directories[1] = application_directory;
  const HMODULE mapped = win.LoadLibraryExW(module_path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (mapped != nullptr) diagnosis.mapped[diagnosis.mapped_count++] = mapped;
  module_image image;
  if (!parent_directory(module_path, diagnosis.own_directory) || mapped == nullptr ||
      !read_module_image(module_base(mapped), image))
    return;
  walk(diagnosis, image);
  if (diagnosis.found == finding::unusable)
    diagnosis.file = diagnosis.path;
  else
    diagnosis.error = error;
  if (diagnosis.found == finding::none || diagnosis.found == finding::gave_up) return;

  const imported_function& function = diagnosis.function;
  append(diagnosis, "' needs ");
  if (diagnosis.found == finding::missing_function && function.name != nullptr)
    append(diagnosis, "the function '%.260s' from ", function.name);
  else if (diagnosis.found == finding::missing_function)
    append(diagnosis, "the function #%u from ", static_cast<unsigned>(function.ordinal));
  append(diagnosis, "'%.260s'", diagnosis.dependency);
  for (std::size_t i = 0; i < diagnosis.depth; ++i)
    append(diagnosis, i == 0 ? " (through '%.260s'" : ", '%.260s'", diagnosis.chain[i]);
  if (diagnosis.depth > 0) append(diagnosis, ")");
  append(diagnosis, endings[static_cast<int>(diagnosis.found)], diagnosis.dependency);
  diagnosis.pieces[2] = {"'", nullptr};
  diagnosis.pieces[3] = {nullptr, module_path};
  diagnosis.pieces[4] = {diagnosis.sentence, nullptr};
  diagnosis.piece_count = 3;
}

void release_diagnosis_files(load_diagnosis& diagnosis) {
  while (diagnosis.mapped_count > 0) win.FreeLibrary(diagnosis.mapped[--diagnosis.mapped_count]);
}

void fatal_load_failure(const char* message, const wchar_t* module_path, const wchar_t* application_directory,
                        std::uint32_t error) {
  load_diagnosis diagnosis;
  diagnose_load_failure(module_path, application_directory, error, diagnosis);
  report_load_diagnosis(message, diagnosis);
}

void report_load_diagnosis(const char* message, load_diagnosis& diagnosis) {
  diagnosis.pieces[0] = {message, nullptr};
  diagnosis.pieces[1] = {" ", nullptr};
  fatal_pieces_system_error(diagnosis.pieces, diagnosis.piece_count + (diagnosis.piece_count == 0 ? 1 : 2),
                            diagnosis.file, diagnosis.error);
}
