#include "platform/platform.h"

#include <atomic>

namespace {

// The DLLs that are loaded on demand, and their files in the system directory.
enum class loaded_library { shell32, user32, gdi32, ole32, count };
constexpr const wchar_t* library_files[] = {L"shell32.dll", L"user32.dll", L"gdi32.dll", L"ole32.dll"};
static_assert(sizeof library_files / sizeof library_files[0] == static_cast<std::size_t>(loaded_library::count));

// `library` from the system directory, loaded once; null (with the loader's last error) when it
// cannot be. The loader counts the loads, so racing first calls are harmless.
HMODULE library_module(loaded_library library) {
  static std::atomic<HMODULE> modules[static_cast<std::size_t>(loaded_library::count)];
  std::atomic<HMODULE>& module = modules[static_cast<std::size_t>(library)];
  if (module.load() == nullptr)
    module.store(win.LoadLibraryExW(library_files[static_cast<std::size_t>(library)], nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  return module.load();
}

// The function `name` of `library`, or null with the loader's last error.
void* library_function(loaded_library library, const char* name) {
  const HMODULE module = library_module(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(win.GetProcAddress(module, name));
}

// The table's entry for a loaded function of type `Function`: looks the function up at each
// call (Entry names it) and calls it, or returns Entry's failure value.
template <typename Function>
struct loaded_call;

template <typename Result, typename... Args>
struct loaded_call<Result (*)(Args...)> {
  template <typename Entry>
  static Result call(Args... args) {
    void* const found = library_function(Entry::library, Entry::name);
    if (found == nullptr) return Entry::template failure<Result>();
    return reinterpret_cast<Result (*)(Args...)>(found)(args...);
  }
};

#define ZOBRIN_LOADED_ENTRY(library_name, function, failure_value)                          \
  struct function##_entry {                                                                 \
    static constexpr loaded_library library = loaded_library::library_name;                 \
    static constexpr const char* name = #function;                                          \
    template <typename Result>                                                              \
    static Result failure() {                                                               \
      return static_cast<Result>(failure_value);                                            \
    }                                                                                       \
  };
ZOBRIN_LOADED_CALLS(ZOBRIN_LOADED_ENTRY)
#undef ZOBRIN_LOADED_ENTRY

}  // namespace

// Filled from the same lists that declare the members, in the same order.
const windows_api real_windows_api = {
#define ZOBRIN_REAL_WINDOWS_CALL(name) ::name,
    ZOBRIN_WINDOWS_CALLS(ZOBRIN_REAL_WINDOWS_CALL)
#undef ZOBRIN_REAL_WINDOWS_CALL
#define ZOBRIN_LOADED_CALL(library, name, failure) &loaded_call<decltype(&::name)>::call<name##_entry>,
    ZOBRIN_LOADED_CALLS(ZOBRIN_LOADED_CALL)
#undef ZOBRIN_LOADED_CALL
};

windows_api win = real_windows_api;
