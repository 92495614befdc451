// Prints the message of the dialog titled TITLE (the longest text of its static controls, as
// UTF-8), waiting up to 30 s for it to appear: what a person reads in an error box.
//   dialog_text.exe TITLE
// Exits 1 when no such dialog appears.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL CALLBACK keep_longest_static_text(HWND child, LPARAM found) {
  wchar_t class_name[16] = {};
  GetClassNameW(child, class_name, 16);
  if (lstrcmpiW(class_name, L"Static") != 0) return TRUE;
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
  auto& longest = *reinterpret_cast<std::wstring*>(found);
  if (text.size() > longest.size()) longest = text;
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (const HWND dialog = FindWindowW(L"#32770", argv[1])) {
      std::wstring text;
      EnumChildWindows(dialog, keep_longest_static_text, reinterpret_cast<LPARAM>(&text));
      std::string utf8(text.size() * 3 + 1, '\0');
      utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                               utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
      std::printf("%s\n", utf8.c_str());
      return 0;
    }
    Sleep(100);
  }
  return 1;
}
