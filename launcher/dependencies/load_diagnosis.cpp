#include "dependencies/load_diagnosis.h"

#include <cwchar>
#include <type_traits>

#include "dependencies/module_image.h"
#include "diag/diag.h"
#include "platform/platform.h"

namespace {

// How long a chain of the application's DLLs the search follows, and how many distinct DLLs it
// keeps: far beyond any application; past either it gives up, and the report stays as it was.
constexpr std::size_t max_chain = 16;
constexpr std::size_t max_known = 256;

enum class finding { none, missing, unusable, missing_function, gave_up };

// A DLL the search has resolved, by the name an import table gave it.
struct known_dll {
  const char* name;
  module_image image;
  bool in_application;
  bool walked;  // its own imports are (being) searched
};

struct dependency_search {
  const wchar_t* directories[2];  // the module's own, the application's
  bool functions;                 // look for a missing function rather than a missing file
  const char* chain[max_chain];   // the application's DLLs from the module down to the one searched
  std::size_t depth;
  known_dll known[max_known];
  std::size_t known_count;
  finding found;
  const char* dependency;  // what was found: a DLL's name, and the function it lacks
  imported_function function;
  std::uint32_t error;          // the system error of a DLL that is in the application but unusable
  wchar_t path[path_capacity];  // the name looked up last, with the directory it was looked for in
};

// Whether the ASCII names `a` and `b` are equal but for case, as the loader compares them.
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + ('a' - 'A')) : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + ('a' - 'A')) : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// Writes `directory`, a backslash and `name` (the name alone when `directory` is null) into
// `path`; false when that does not fit.
bool join_name(wchar_t (&path)[path_capacity], const wchar_t* directory, const char* name) {
  std::size_t at = 0;
  if (directory != nullptr) {
    at = std::wcslen(directory);
    if (at + 1 >= path_capacity) return false;
    std::wmemcpy(path, directory, at);
    path[at++] = L'\\';
  }
  for (; *name != '\0'; ++name) {
    if (at + 1 >= path_capacity) return false;
    path[at++] = static_cast<unsigned char>(*name);
  }
  path[at] = L'\0';
  return true;
}

// The image behind a module handle; a handle of a module mapped for reading has low bits set.
const void* module_base(HMODULE module) {
  return reinterpret_cast<const void*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
}

// The DLL that `name` resolves to, as the loader searched: a file of that name in the module's
// directory or the application's, else System32 (or the API set the system maps it to). Null
// when the search ends here: the DLL is missing, is in the application but cannot be loaded, or
// the search gives up.
known_dll* resolve(dependency_search& search, const char* name) {
  for (std::size_t i = 0; i < search.known_count; ++i)
    if (same_name(search.known[i].name, name)) return &search.known[i];
  search.found = finding::gave_up;
  if (search.known_count == max_known) return nullptr;
  known_dll& dll = search.known[search.known_count];
  dll = {name, {}, true, false};
  for (const wchar_t* directory : search.directories) {
    if (!join_name(search.path, directory, name)) continue;
    const DWORD attributes = win.GetFileAttributesW(search.path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // Mapped for reading: none of its code runs, and the loader's own list never holds it.
    const HMODULE mapped = win.LoadLibraryExW(search.path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    search.error = mapped == nullptr ? win.GetLastError() : static_cast<std::uint32_t>(ERROR_BAD_EXE_FORMAT);
    if (mapped == nullptr || !read_module_image(module_base(mapped), dll.image)) {
      search.found = finding::unusable;
      return nullptr;
    }
    search.found = finding::none;
    return &search.known[search.known_count++];
  }
  dll.in_application = false;
  if (!join_name(search.path, nullptr, name)) return nullptr;
  // Loaded as the loader would load it (a system DLL's own start-up runs, as it would have for
  // the module), so that API sets and known DLLs resolve as the system maps them.
  const HMODULE loaded = win.LoadLibraryExW(search.path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loaded == nullptr) {
    if (win.GetLastError() == ERROR_MOD_NOT_FOUND) search.found = finding::missing;
    return nullptr;
  }
  if (!read_module_image(loaded, dll.image)) return nullptr;
  search.found = finding::none;
  return &search.known[search.known_count++];
}

// Searches the imports of `image` depth first, in table order; true once the search has found
// something or given up.
bool walk(dependency_search& search, const module_image& image) {
  imported_module imported;
  for (std::size_t i = 0; imported_module_at(image, i, imported); ++i) {
    search.dependency = imported.name;
    known_dll* const dll = resolve(search, imported.name);
    if (dll == nullptr) return true;
    imported_function function;
    for (std::size_t j = 0; search.functions && imported_function_at(image, imported, j, function); ++j) {
      if (!exports_function(dll->image, function)) {
        search.function = function;
        search.found = finding::missing_function;
        return true;
      }
    }
    if (!dll->in_application || dll->walked) continue;
    dll->walked = true;
    if (search.depth == max_chain) {
      search.found = finding::gave_up;
      return true;
    }
    search.chain[search.depth++] = imported.name;
    if (walk(search, dll->image)) return true;
    --search.depth;
  }
  return false;
}

// A sentence written into a fixed buffer; what does not fit makes it unusable (`fits` false).
struct sentence {
  wchar_t* at;
  wchar_t* end;
  bool fits;

  void add(wchar_t unit) {
    if (end - at > 1)
      *at++ = unit;
    else
      fits = false;
    *at = L'\0';
  }
  template <typename Unit>
  void add(const Unit* text) {
    for (; *text != 0; ++text) add(static_cast<wchar_t>(static_cast<std::make_unsigned_t<Unit>>(*text)));
  }
  template <typename Unit>
  void quoted(const Unit* text) {
    add(L'\'');
    add(text);
    add(L'\'');
  }
};

// The sentence of what `search` found (missing, unusable or missing_function) about the module
// at `module_path`.
void describe(const dependency_search& search, const wchar_t* module_path, load_diagnosis& diagnosis) {
  sentence out{diagnosis.text, diagnosis.text + load_diagnosis_capacity, true};
  out.quoted(module_path);
  out.add(" needs ");
  if (search.found == finding::missing_function) {
    out.add("the function ");
    if (search.function.name != nullptr) {
      out.quoted(search.function.name);
    } else {
      wchar_t ordinal[decimal_capacity];
      write_decimal(search.function.ordinal, 1, ordinal);
      out.add(L'#');
      out.add(ordinal);
    }
    out.add(" from ");
  }
  out.quoted(search.dependency);
  for (std::size_t i = 0; i < search.depth; ++i) {
    out.add(i == 0 ? " (through " : ", ");
    out.quoted(search.chain[i]);
  }
  if (search.depth > 0) out.add(L')');
  if (search.found == finding::missing) {
    out.add(", which is neither in the application nor in the system.");
  } else if (search.found == finding::unusable) {
    out.add(", which is in the application but cannot be loaded.");
    copy_text(diagnosis.file, path_capacity, search.path);
    diagnosis.error = search.error;
  } else {
    out.add(", which ");
    out.quoted(search.dependency);
    out.add(" does not export.");
  }
  if (!out.fits) {
    diagnosis.text[0] = L'\0';
    copy_text(diagnosis.file, path_capacity, module_path);
  }
}

}  // namespace

void diagnose_load_failure(const wchar_t* module_path, const wchar_t* application_directory, std::uint32_t error,
                           load_diagnosis& diagnosis) {
  diagnosis.text[0] = L'\0';
  copy_text(diagnosis.file, path_capacity, module_path);
  diagnosis.error = error;
  wchar_t own_directory[path_capacity];
  if (!parent_directory(module_path, own_directory)) return;
  dependency_search search = {};
  search.directories[0] = own_directory;
  search.directories[1] = application_directory;
  search.functions = error == ERROR_PROC_NOT_FOUND;
  const HMODULE mapped = win.LoadLibraryExW(module_path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  module_image image;
  if (mapped == nullptr || !read_module_image(module_base(mapped), image) || !walk(search, image) ||
      search.found == finding::gave_up)
    return;
  describe(search, module_path, diagnosis);
}

void fatal_load_failure(const wchar_t* module_path, const wchar_t* application_directory, std::uint32_t error) {
  load_diagnosis diagnosis;
  diagnose_load_failure(module_path, application_directory, error, diagnosis);
  const message_piece pieces[] = {
      {"Error, load DLL.", nullptr}, {diagnosis.text[0] != L'\0' ? " " : "", nullptr}, {nullptr, diagnosis.text}};
  fatal_pieces_system_error(pieces, 3, diagnosis.file, diagnosis.error);
}
