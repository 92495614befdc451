#include "paths/path_spec.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "diag/diag.h"
#include "path_spec_grammar.h"
#include "platform/platform.h"
#include "process/clock.h"
#include "process/environment.h"
#include "text/random_text.h"
#include "text/wide_text.h"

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

// Writes `value` in decimal onto the end of the output (ending the run silently if it does not
// fit).
void insert_decimal(spec_output& out, std::uint64_t value, std::size_t min_digits = 1) {
  wchar_t digits[decimal_capacity];
  write_decimal(value, min_digits, digits);
  out.insert(digits);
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

void insert_program(spec_output& out, const spec_context& context) {
  require_bound(context.argument_zero != nullptr);
  out.insert(context.argument_zero);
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
  insert_decimal(out, win.GetCurrentProcessId());
}

// The build's text for a keyword of the configuration.
void insert_build_text(spec_output& out, const spec_context& context, const wchar_t* build_configuration::*text) {
  require_bound(context.config != nullptr);
  out.insert(context.config->*text);
}

bool insert_keyword(spec_output& out, keyword id, const spec_context& context) {
  switch (id) {
    case keyword::temp:
      if (!insert_temp(out)) return false;
      out.trim_trailing_backslashes();
      return true;
    case keyword::program:
      insert_program(out, context);
      return true;
    case keyword::program_base: {
      const std::size_t start = out.used;
      insert_program(out, context);
      if (out.used - start >= 4 && _wcsicmp(out.text + out.used - 4, L".exe") == 0) out.truncate(out.used - 4);
      return true;
    }
    case keyword::program_dir: {
      const std::size_t start = out.used;
      insert_program(out, context);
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
      insert_build_text(out, context, &build_configuration::company);
      return true;
    case keyword::product:
      insert_build_text(out, context, &build_configuration::product);
      return true;
    case keyword::version:
      insert_build_text(out, context, &build_configuration::version);
      return true;
    case keyword::file_version:
      insert_build_text(out, context, &build_configuration::file_version);
      return true;
    case keyword::product_version:
      insert_build_text(out, context, &build_configuration::product_version);
      return true;
    case keyword::random:
      insert_shared_value(out, "ZOBRIN_ONEFILE_RANDOM", [&] {
        wchar_t text[random_text_length + 1];
        fresh_random_text(text);
        out.insert(text);
      });
      return true;
    case keyword::time_us:
      // The microseconds within the current second, six digits.
      insert_shared_value(out, "ZOBRIN_ONEFILE_TIME_US",
                          [&] { insert_decimal(out, current_file_time() / 10 % 1000000, 6); });
      return true;
    case keyword::time:
      insert_shared_value(out, "ZOBRIN_ONEFILE_START", [&] { insert_decimal(out, current_file_time()); });
      return true;
    case keyword::none:
      break;
  }
  return false;
}

}  // namespace

bool expand_path_spec(wchar_t* out_text, const wchar_t* spec, std::size_t capacity, const spec_context& context) {
  require_bound(capacity >= 1);
  out_text[0] = L'\0';
  spec_output out = {out_text, capacity, 0};
  bool expanded = true;
  const path_spec::fault fault = path_spec::for_each_piece(spec, std::wcslen(spec), [&](const path_spec::piece& found) {
    if (found.is_group) {
      expanded = insert_keyword(out, found.id, context);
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
