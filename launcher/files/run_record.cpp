#include "files/run_record.h"

#include <cstdlib>
#include <cwchar>

#include "paths/target_directory.h"
#include "platform/platform.h"

namespace {

// One recorded path; its text follows the node in the same allocation.
struct recorded_path {
  recorded_path* next;
  const wchar_t* path;
};

SRWLOCK record_lock = SRWLOCK_INIT;
bool target_created = false;
recorded_path* first_recorded = nullptr;
recorded_path* last_recorded = nullptr;

bool is_below_target(const wchar_t* path) {
  const std::size_t length = std::wcslen(target_directory);
  return std::wcsncmp(path, target_directory, length) == 0 && path[length] == L'\\';
}

// Called with the lock held.
void append(const wchar_t* path) {
  const std::size_t length = std::wcslen(path);
  void* block = std::malloc(sizeof(recorded_path) + (length + 1) * sizeof(wchar_t));
  if (block == nullptr) return;
  auto* node = static_cast<recorded_path*>(block);
  auto* text = reinterpret_cast<wchar_t*>(node + 1);
  std::wmemcpy(text, path, length + 1);
  node->next = nullptr;
  node->path = text;
  (last_recorded != nullptr ? last_recorded->next : first_recorded) = node;
  last_recorded = node;
}

}  // namespace

void record_created_directory(const wchar_t* path) {
  const exclusive_hold guard(record_lock);
  if (std::wcscmp(path, target_directory) == 0)
    target_created = true;
  else if (!target_created && is_below_target(path))
    append(path);
}

void record_written_file(const wchar_t* path) {
  const exclusive_hold guard(record_lock);
  if (!target_created && is_below_target(path)) append(path);
}

void visit_run_outputs(void (*visit)(const wchar_t* path, void* context), void* context) {
  const exclusive_hold guard(record_lock);
  if (target_created) {
    visit(target_directory, context);
    return;
  }
  for (const recorded_path* node = first_recorded; node != nullptr; node = node->next) visit(node->path, context);
}
