// The keywords a path spec may name in {KEYWORD} groups, in the order the launcher tests them.
// Free of Windows headers: the build tool reads the same table to refuse specs at build time
// that the launcher could not expand.
#pragma once

enum class path_spec_keyword {
  temp, program, program_base, program_dir, pid, home, cache_dir, company, product, version,
  file_version, product_version, random, time_us, time, none
};

struct path_spec_keyword_name {
  const char* name;  // upper-case ASCII; groups match it without regard to ASCII case
  path_spec_keyword id;
};

constexpr path_spec_keyword_name path_spec_keywords[] = {
    {"TEMP", path_spec_keyword::temp},
    {"PROGRAM", path_spec_keyword::program},
    {"PROGRAM_BASE", path_spec_keyword::program_base},
    {"PROGRAM_DIR", path_spec_keyword::program_dir},
    {"PID", path_spec_keyword::pid},
    {"HOME", path_spec_keyword::home},
    {"CACHE_DIR", path_spec_keyword::cache_dir},
    {"COMPANY", path_spec_keyword::company},
    {"PRODUCT", path_spec_keyword::product},
    {"VERSION", path_spec_keyword::version},
    {"FILE_VERSION", path_spec_keyword::file_version},
    {"PRODUCT_VERSION", path_spec_keyword::product_version},
    {"RANDOM", path_spec_keyword::random},
    {"TIME_US", path_spec_keyword::time_us},
    {"TIME", path_spec_keyword::time},
};

// The keyword `group` names (a group's text, NUL-terminated, of char or wchar_t units), or
// path_spec_keyword::none.
template <typename Unit>
path_spec_keyword find_path_spec_keyword(const Unit* group) {
  const auto upper = [](Unit unit) { return unit >= 'a' && unit <= 'z' ? static_cast<Unit>(unit - 'a' + 'A') : unit; };
  for (const path_spec_keyword_name& candidate : path_spec_keywords) {
    int i = 0;
    while (candidate.name[i] != '\0' && upper(group[i]) == static_cast<Unit>(candidate.name[i])) ++i;
    if (candidate.name[i] == '\0' && group[i] == 0) return candidate.id;
  }
  return path_spec_keyword::none;
}
