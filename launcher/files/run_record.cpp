/*
 * Keeps the paths an unpack created as a singly linked list, appended at its tail under the
 * record's lock; each node and its text share one malloc block, which the destructor frees.
 * directory_created and file_written record a path only while the unpack has not created the
 * target and the path lies below it. Once the target is created, visit_outputs yields the target
 * alone, so paths recorded earlier are skipped.
 */
#include "files/run_record.h"

#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"

// One recorded path; its text follows the node in the same allocation.
struct run_record::recorded_path {
  recorded_path* next;
  const wchar_t* path;
};

run_record::run_record(const wchar_t* target) { copy_text(target_, path_capacity, target); }

run_record::~run_record() {
  for (recorded_path* node = first_; node != nullptr;) {
    recorded_path* next = node->next;
    std::free(node);
    node = next;
  }
}

bool run_record::is_below_target(const wchar_t* path) const {
  const std::size_t length = std::wcslen(target_);
  // The target must be followed by a separator: with target "C:\a", "C:\ab\x" is not below it, and
  // neither is "C:\a" itself.
  return std::wcsncmp(path, target_, length) == 0 && path[length] == L'\\';
}

void run_record::append(const wchar_t* path) {
  const std::size_t length = std::wcslen(path);
  void* block = std::malloc(sizeof(recorded_path) + (length + 1) * sizeof(wchar_t));
  if (block == nullptr) return;
  auto* node = static_cast<recorded_path*>(block);
  auto* text = reinterpret_cast<wchar_t*>(node + 1);
  std::wmemcpy(text, path, length + 1);
  node->next = nullptr;
  node->path = text;
  (last_ != nullptr ? last_->next : first_) = node;
  last_ = node;
}

void run_record::directory_created(const wchar_t* path) {
  const exclusive_hold guard(lock_);
  if (std::wcscmp(path, target_) == 0)
    target_created_ = true;
  else if (!target_created_ && is_below_target(path))
    append(path);
}

bool run_record::target_created() const {
  const exclusive_hold guard(lock_);
  return target_created_;
}

void run_record::file_written(const wchar_t* path) {
  const exclusive_hold guard(lock_);
  if (!target_created_ && is_below_target(path)) append(path);
}

void run_record::visit_outputs(void (*visit)(const wchar_t* path, void* context), void* context) const {
  const exclusive_hold guard(lock_);
  if (target_created_) {
    visit(target_, context);
    return;
  }
  for (const recorded_path* node = first_; node != nullptr; node = node->next) visit(node->path, context);
}
