#include "paths/path_spec.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "diag/diag.h"
#include "path_spec_grammar.h"
#include "config/build_config.h"
#include "process/environment.h"
#include "text/random_text.h"
#include "platform/platform.h"

namespace {

// The output buffer while expanding: always NUL-terminated, `used` units of text.
struct spec_output {
  wchar_t* text;
  std::size_t capacity;
  std::size_t used;

  std::size_t room() const { return capacity - used; }

  void insert(const wchar_t* value) {
    const std::size_t length = std::wcslen(value);
    require_bound(length + 1 <= room());
    std::wmemcpy(text + used, value, length + 1);
    used += length;
  }

  // Cuts the text back to `length` units.
  void truncate(std::size_t length) {
    used = length;
    text[used] = L'\0';
  }

  void trim_trailing_backslashes() {
    while (used > 0 && text[used - 1] == L'\\') truncate(used - 1);
  }
};

using path_spec::keyword;

// Formats `value` with `format` and widens it onto the end of the output (ending the run silently if it does
// not fit).
template <typename T>
void insert_number(spec_output& out, const char* format, T value) {
  char ascii[128];
  std::snprintf(ascii, sizeof ascii, format, value);
  widen_ascii(ascii, out.text + out.used, out.room());
  out.used += std::wcslen(out.text + out.used);
}

// Inserts the variable's value when it is set; otherwise lets `generate` write a fresh value
// into the output, then exports what it wrote.
template <typename Generate>
void insert_shared_value(spec_output& out, const char* variable, Generate generate) {
  if (wchar_t* value = get_environment(variable)) {
    out.insert(value);
    std::free(value);
    return;
  }
  const std::size_t start = out.used;
  generate();
  set_environment(variable, out.text + start);
}

void insert_program(spec_output& out) {
  const wchar_t* argument_zero = __wargv != nullptr ? __wargv[0] : nullptr;
  require_bound(argument_zero != nullptr);
  out.insert(argument_zero);
}

// False, with nothing inserted, when the system gives no temporary directory or it does not fit
// with its NUL: the group cannot be expanded. Inserting nothing instead would put the target
// directory into the root of the current drive.
bool insert_temp(spec_output& out) {
  const std::size_t start = out.used;
  const DWORD room = out.room() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(out.room());
  const DWORD length = win.GetTempPathW(room, out.text + start);
  if (length == 0 || length >= room) {
    out.truncate(start);
    return false;
  }
  out.used = start + std::wcslen(out.text + start);
  return true;
}

bool insert_folder(spec_output& out, int folder) {
  wchar_t scratch[MAX_PATH];
  if (win.SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, scratch) != S_OK) return false;
  out.insert(scratch);
  return true;
}

void insert_pid(spec_output& out) {
  if (wchar_t* value = get_environment("ZOBRIN_ONEFILE_PARENT")) {
    for (const wchar_t* unit = value; *unit != L'\0'; ++unit) require_bound(std::iswdigit(*unit));
    out.insert(value);
    std::free(value);
    return;
  }
  insert_number(out, "%ld", static_cast<long>(win.GetCurrentProcessId()));
}

std::int64_t system_time() {
  FILETIME now;
  win.GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

void generate_random(spec_output& out) {
  LARGE_INTEGER counter;
  win.QueryPerformanceCounter(&counter);
  const std::uint32_t seed = random_seed(static_cast<std::uint64_t>(counter.QuadPart),
                                         reinterpret_cast<std::uintptr_t>(&counter), win.GetCurrentProcessId());
  unsigned char bytes[random_byte_count];
  random_bytes(seed, bytes);
  wchar_t text[random_text_length + 1];
  encode_random_text(bytes, text);
  out.insert(text);
}

void generate_time_us(spec_output& out) {
  const std::int64_t microseconds = system_time() / 10;
  insert_number(out, "%06ld", static_cast<long>(microseconds % 1000000));
}

bool insert_keyword(spec_output& out, keyword id) {
  switch (id) {
    case keyword::temp:
      if (!insert_temp(out)) return false;
      out.trim_trailing_backslashes();
      return true;
    case keyword::program:
      insert_program(out);
      return true;
    case keyword::program_base: {
      const std::size_t start = out.used;
      insert_program(out);
      if (out.used - start >= 4 && _wcsicmp(out.text + out.used - 4, L".exe") == 0) out.truncate(out.used - 4);
      return true;
    }
    case keyword::program_dir: {
      const std::size_t start = out.used;
      insert_program(out);
      for (std::size_t i = out.used; i > start; --i)
        if (out.text[i - 1] == L'\\') {
          out.truncate(i - 1);
          break;
        }
      return true;
    }
    case keyword::pid:
      insert_pid(out);
      return true;
    case keyword::home:
    case keyword::cache_dir:
      if (!insert_folder(out, id == keyword::home ? CSIDL_PROFILE : CSIDL_LOCAL_APPDATA)) return false;
      out.trim_trailing_backslashes();
      return true;
    case keyword::company:
      out.insert(build_company);
      return true;
    case keyword::product:
      out.insert(build_product);
      return true;
    case keyword::version:
      out.insert(build_version);
      return true;
    case keyword::file_version:
      out.insert(build_file_version);
      return true;
    case keyword::product_version:
      out.insert(build_product_version);
      return true;
    case keyword::random:
      insert_shared_value(out, "ZOBRIN_ONEFILE_RANDOM", [&] { generate_random(out); });
      return true;
    case keyword::time_us:
      insert_shared_value(out, "ZOBRIN_ONEFILE_TIME_US", [&] { generate_time_us(out); });
      return true;
    case keyword::time:
      insert_shared_value(out, "ZOBRIN_ONEFILE_START", [&] { insert_number(out, "%lld", static_cast<long long>(system_time())); });
      return true;
    case keyword::none:
      break;
  }
  return false;
}

}  // namespace

bool expand_path_spec(wchar_t* out_text, const wchar_t* spec, std::size_t capacity) {
  require_bound(capacity >= 1);
  out_text[0] = L'\0';
  spec_output out = {out_text, capacity, 0};
  bool expanded = true;
  const path_spec::fault fault = path_spec::for_each_piece(spec, std::wcslen(spec), [&](const path_spec::piece& found) {
    if (found.is_group) {
      expanded = insert_keyword(out, found.id);
    } else if (found.length < out.room()) {
      std::wmemcpy(out.text + out.used, spec + found.start, found.length);
      out.used += found.length;
      out.text[out.used] = L'\0';
    } else {
      expanded = false;
    }
    return expanded;
  });
  return expanded && fault == path_spec::fault::none;
}
