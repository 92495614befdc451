/*
 * Checks the application directory and the main module first. TreeWalker then lists each directory
 * in sorted order and resolves every child through its symlinks. It recurses into directories and
 * keeps regular files that are soundly named and can be opened. collect_application then moves the
 * main module to the front, sorts the rest by entry name and passes every name through
 * NameClashChecker. Any path that fails a check ends the whole collection with an OnefileError;
 * nothing is skipped.
 */
#include "files/app_collector.h"

#include <algorithm>
#include <utility>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "format/entry_name.h"
#include "platform/file.h"

namespace onefile {
namespace {

using platform::LookupFault;
using platform::NodeKind;
using platform::NodeStatus;
using platform::SystemError;

std::string vanished(const std::string& path) {
  return quote_path(path) + " vanished while the application directory was read";
}

// What `path` is, symlinks (Windows: reparse points) followed. Refuses what vanished since its
// directory was listed, dangling symlinks and symlink chains that loop.
NodeStatus resolve(const std::string& path) {
  // look_up follows symlinks and says why it could not, so each kind of failure gets its own
  // message.
  const platform::Lookup lookup = platform::look_up(path);
  switch (lookup.fault) {
    case LookupFault::none:
      return lookup.status;
    case LookupFault::missing:
      throw OnefileError(vanished(path));
    case LookupFault::link_loop:
      throw OnefileError("symlink loop at " + quote_path(path));
    case LookupFault::dangling_link: {
      const std::string target = platform::link_target(path);
      throw OnefileError("dangling symlink " + quote_path(path) + (target.empty() ? "" : " -> " + quote_path(target)));
    }
    case LookupFault::failed:
      break;
  }
  // Reached only for LookupFault::failed, the one case that breaks out of the switch.
  platform::throw_system_error("cannot read " + quote_path(path), lookup.error);
}

std::string describe_special_file(NodeKind kind) {
  switch (kind) {
    case NodeKind::fifo: return "a fifo";
    case NodeKind::socket: return "a socket";
    case NodeKind::character_device: return "a character device";
    case NodeKind::block_device: return "a block device";
    default: return "a special file";
  }
}

// The names in directory `path`, sorted so that errors come up in the same order every time.
std::vector<std::string> sorted_children(const std::string& path) {
  std::vector<std::string> children;
  SystemError error;
  if (!platform::list_directory(path, children, error)) {
    if (error.not_found()) throw OnefileError(vanished(path));
    platform::throw_system_error("cannot read directory " + quote_path(path), error);
  }
  // Byte order here only fixes the walk and the order in which errors appear; collect_application
  // sorts again by UTF-16 name.
  std::sort(children.begin(), children.end());
  return children;
}

void require_readable(const std::string& path) {
  SystemError error;
  // Opening the file, rather than only checking its status, proves it can be read; the File is a
  // temporary and is gone at the end of the statement.
  if (!platform::File::open_for_reading(path, error).valid())
    platform::throw_system_error("cannot read " + quote_path(path), error);
}

// Walks the application directory depth first, collecting its regular files.
class TreeWalker {
 public:
  std::vector<SourceEntry> walk(const std::string& app_dir, const NodeStatus& app_dir_status) {
    // The root gets an empty name, so its children's names carry no leading separator.
    walk_directory(app_dir, u"", app_dir_status);
    return std::move(entries_);
  }

 private:
  void walk_directory(const std::string& path, const std::u16string& name, const NodeStatus& status) {
    // Because each directory is pushed before its children and popped after them, the stack holds
    // exactly the directories from the root down to here.
    enclosing_directories_.push_back(status.identity);
    for (const std::string& child : sorted_children(path)) {
      const std::string child_path = path + "/" + child;
      // Each level is checked as it is met, so a bad directory name fails before anything below it
      // is visited.
      const std::u16string level = entry_level(child, child_path);
      const std::u16string child_name = name.empty() ? level : name + u'\\' + level;
      const NodeStatus child_status = resolve(child_path);
      // Kinds are judged after following symlinks, so a link to a directory is walked as a
      // directory.
      if (child_status.kind == NodeKind::directory) {
        // Comparing identities rather than paths catches a link back to an ancestor, such as
        // app/lib/up pointing to .., which would otherwise recurse forever.
        if (encloses(child_status))
          throw OnefileError("symlink loop at " + quote_path(child_path) +
                             ": it leads back to an enclosing directory");
        walk_directory(child_path, child_name, child_status);
      } else if (child_status.kind == NodeKind::regular) {
        add_file(child_path, child_name, child_status);
      } else {
        throw OnefileError(quote_path(child_path) + " is " + describe_special_file(child_status.kind) +
                           "; only regular files and directories can be packed");
      }
    }
    enclosing_directories_.pop_back();
  }

  // The entry name level for the Linux file name `child`.
  static std::u16string entry_level(const std::string& child, const std::string& child_path) {
    std::optional<std::u16string> level = utf8_to_utf16(child);
    if (!level) throw OnefileError("cannot pack " + quote_path(child_path) + ": the name is not valid UTF-8");
    if (std::optional<std::string> fault = level_fault(*level))
      throw OnefileError("cannot pack " + quote_path(child_path) + ": " + *fault);
    return std::move(*level);
  }

  bool encloses(const NodeStatus& status) const {
    return std::find(enclosing_directories_.begin(), enclosing_directories_.end(), status.identity) !=
           enclosing_directories_.end();
  }

  void add_file(const std::string& path, std::u16string name, const NodeStatus& status) {
    // Levels were checked one at a time; here the whole joined name gets its own check.
    if (std::optional<std::string> fault = name_fault(name))
      throw OnefileError("cannot pack " + quote_path(path) + ": " + *fault);
    require_readable(path);
    // The size is recorded now, and the writer later requires each file to still have exactly this
    // length.
    entries_.push_back({std::move(name), path, status.size});
  }

  std::vector<platform::NodeIdentity> enclosing_directories_;  // to catch symlinks that loop back
  std::vector<SourceEntry> entries_;
};

NodeStatus application_directory_status(const std::string& app_dir) {
  const platform::Lookup lookup = platform::look_up(app_dir);
  // Any fault on the root, a missing directory included, is reported through throw_system_error
  // rather than through resolve's messages.
  if (lookup.fault != LookupFault::none)
    platform::throw_system_error("cannot read application directory " + quote_path(app_dir), lookup.error);
  if (lookup.status.kind != NodeKind::directory)
    throw OnefileError("application directory " + quote_path(app_dir) + " is not a directory");
  return lookup.status;
}

void require_main_module_file(const std::string& app_dir, const std::string& main_module) {
  std::string relative = main_module;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::string path = app_dir + "/" + relative;
  // A missing main module gets its own message here; resolve would call it vanished.
  if (platform::look_up(path).fault == LookupFault::missing)
    throw OnefileError("main module " + quote_path(main_module) + " not found in " + quote_path(app_dir));
  if (resolve(path).kind != NodeKind::regular)
    throw OnefileError("main module " + quote_path(main_module) + " is not a regular file");
}

}  // namespace

std::u16string main_module_name(const std::string& main_module) {
  const std::string what = "main module " + quote_path(main_module);
  std::optional<std::u16string> name = utf8_to_utf16(main_module);
  if (!name) throw OnefileError(what + ": the name is not valid UTF-8");
  // Both separators are accepted and entry names use backslashes, so bin/app.exe becomes
  // bin\app.exe.
  std::replace(name->begin(), name->end(), u'/', u'\\');
  if (std::optional<std::string> fault = name_fault(*name)) throw OnefileError(what + ": " + *fault);
  return std::move(*name);
}

std::vector<SourceEntry> collect_application(const std::string& app_dir, const std::string& main_module) {
  const NodeStatus app_dir_status = application_directory_status(app_dir);
  const std::u16string main_name = main_module_name(main_module);
  // The name and the file are checked before the tree is read, so a bad main module fails without
  // a walk.
  require_main_module_file(app_dir, main_module);

  std::vector<SourceEntry> entries = TreeWalker().walk(app_dir, app_dir_status);
  const auto main_entry = std::find_if(entries.begin(), entries.end(),
                                       [&](const SourceEntry& entry) { return entry.name == main_name; });
  // The file existed before the walk, so not finding it afterwards means it disappeared during the
  // walk.
  if (main_entry == entries.end())
    throw OnefileError("main module " + quote_path(main_module) +
                       " vanished while the application directory was read");
  // The swap puts the main module first, and the remaining range is then sorted on its own, so the
  // main module's old position does not matter.
  std::iter_swap(entries.begin(), main_entry);
  // std::u16string compares UTF-16 code units, which gives one order for one tree whatever order
  // the listing returned.
  std::sort(entries.begin() + 1, entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });

  NameClashChecker clashes;
  // Each name is added only to be checked for a clash; the checker itself is then discarded.
  for (const SourceEntry& entry : entries) clashes.add(entry.name);
  return entries;
}

}  // namespace onefile
