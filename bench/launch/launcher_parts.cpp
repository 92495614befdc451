// The launcher's own parts that the benchmark's C programs call (linked in from the launcher
// library): the removal walk (launcher/files/removal_walk.h), with which the floor programs
// remove their trees as the launcher's clean-up does, and the parent's unpack with a chosen
// number of writers (launcher/payload/unpack_session.h).
#include "files/directories.h"
#include "files/removal_walk.h"
#include "files/run_record.h"
#include "payload/payload_reader.h"
#include "payload/unpack_session.h"

namespace {

// The unpack's directory maker asks for the home directory once; any existing directory does.
void temp_as_home(wchar_t* home) { GetTempPathW(path_capacity, home); }

}  // namespace

extern "C" {

// Removes the tree at the full path `path` with `threads` threads (0: as many as the launcher's
// clean-up uses on this machine).
void remove_with_launcher_walk(const wchar_t* path, unsigned threads) {
  if (threads == 0)
    remove_path_tree(path);
  else
    remove_path_tree_with_threads(path, threads);
}

// The launcher's parent's unpack of the attached data at `data` (`length` bytes, header
// included) into `target`, which must not exist yet, with `writers` writers (0: as many as the
// launcher uses on this machine).
void unpack_with_launcher(const unsigned char* data, unsigned long long length, const wchar_t* target,
                          unsigned writers) {
  run_record record(target);
  directory_maker directories(temp_as_home);
  payload_reader reader(data, length);
  static unpack_session session;
  const unpack_failure failure =
      session.unpack(reader, {directories, record}, writers == 0 ? writers_for_this_machine() : writers);
  if (failure.happened()) report_unpack_failure(failure);
}
}
