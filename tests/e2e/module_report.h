// Reading what the report module (tests/modules/report_module.cpp) wrote: lines "key=value"
// with \\, \n, \r and \t escaped, repeated keys in the order written.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

// What the report module saw, as key and value pairs in the order it wrote them.
struct module_report {
  std::vector<std::pair<std::string, std::wstring>> lines;

  std::vector<std::wstring> all(const std::string& key) const {
    std::vector<std::wstring> values;
    for (const auto& [k, v] : lines)
      if (k == key) values.push_back(v);
    return values;
  }
  std::wstring one(const std::string& key) const {
    const auto values = all(key);
    return values.size() == 1 ? values[0] : L"<" + std::to_wstring(values.size()) + L" values>";
  }
};

inline std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    out += code == 'n' ? '\n' : code == 'r' ? '\r' : code == 't' ? '\t' : code;
  }
  return out;
}

// The report at `path`; empty when there is none.
inline module_report read_report(const std::wstring& path) {
  module_report report;
  const std::string text = read_file(path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    report.lines.emplace_back(line.substr(0, equals), widen(unescaped(line.substr(equals + 1))));
  }
  return report;
}
