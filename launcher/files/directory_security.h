// Directories that the launcher loads code from are private: created so, and checked so when
// they exist already.
//
// Whoever can write into the directory a launcher loads its main module from, or create it
// before the launcher does, gets code run under the account of whoever starts the launcher.
// So every directory the launcher creates to load code from gets a protected security
// descriptor granting full control to the running account (by its SID), SYSTEM and the
// Administrators group, and nothing to anyone else; and a directory that exists already must
// belong to one of those three and let no one else write to it or create in it.
//
// The judgement of an existing directory's descriptor is a pure function, so that a table
// tests it; reading the running account and a directory's descriptor are the system calls.
// Wine keeps a file's rights as its Unix permission bits: it keeps only what maps to them.
#pragma once

#include <windows.h>

#include <cstddef>

// Room for a SID: its 8-byte header and at most 15 sub-authorities.
constexpr std::size_t sid_capacity = 8 + 15 * 4;

// Room for the access list of the private descriptor: its header and three entries.
constexpr std::size_t private_acl_capacity = 8 + 3 * (8 + sid_capacity);

// The running account, and the descriptor of what the launcher creates for it.
struct private_directories {
  alignas(DWORD) unsigned char account[sid_capacity];  // the running account's SID
  SECURITY_DESCRIPTOR descriptor;                      // points into `acl`
  alignas(DWORD) unsigned char acl[private_acl_capacity];
};

// Makes `out.descriptor`, an absolute descriptor whose protected access list grants
// FILE_ALL_ACCESS, inherited by files and subdirectories, to `out.account`, SYSTEM and the
// Administrators group, in that order; no owner is set (the creator's default owner applies).
// `out` must not move afterwards. Pure.
void make_private_descriptor(private_directories& out);

// Reads the running account (this process's token's user) into `out` and makes the private
// descriptor. A token that cannot be read ends the run with "Error, couldn't check directory
// '<path>'." and the system error (`path`: the directory about to be made or checked).
void prepare_private_directories(private_directories& out, const wchar_t* path);

// What a directory's descriptor allows.
enum class directory_privacy {
  private_to_trusted,  // owned by a trusted principal; no one else may write or create in it
  foreign_owner,       // owned by another account
  open_to_others,      // another principal may write to it or create in it (or to what is made in it)
  not_understood,      // no owner, or a descriptor that cannot be read as one
  no_access_rights,    // on a volume that keeps none, away from the launcher's own file
};

// What the launcher reads of a directory's descriptor, and room for one read at once (larger
// ones are none that the launcher made).
constexpr SECURITY_INFORMATION judged_security = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr ULONG descriptor_buffer_size = 1024;

// Judges the self-relative security descriptor of `length` bytes at `descriptor` (its owner
// and discretionary access list) for the running account `account`. Trusted are `account`,
// SYSTEM and the Administrators group, and, as stand-ins for them, OWNER RIGHTS and CREATOR
// OWNER. The access list is read in order, once for the directory itself and once each for
// the files and the subdirectories that would be created in it (inheritable entries): an allow
// entry for anyone else that grants a right to write (FILE_WRITE_DATA, FILE_APPEND_DATA,
// FILE_DELETE_CHILD, WRITE_DAC, WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL) makes it open, unless
// deny entries before it, for the same SID or for Everyone, take all of those rights away. A
// missing (null) access list lets everyone do everything; an empty one no one anything. Entries
// of another kind that allow are counted as allowing their rights to anyone; others are
// passed over. Pure.
directory_privacy judge_directory_security(const void* descriptor, std::size_t length, const void* account);

// A directory on a volume that keeps no access rights (FAT32, exFAT, some network shares:
// GetVolumeInformationByHandleW without FILE_PERSISTENT_ACLS) has a descriptor the system makes
// up (owned by Everyone), which no judgement above accepts. It is accepted all the same, as
// private_to_trusted, when the launcher's own file lies on the same volume
// (`beside_launcher`): whoever could plant a DLL there could replace the launcher itself; else
// it is no_access_rights. On a volume that keeps access rights `privacy` stands. Pure.
directory_privacy judge_privacy_on_volume(directory_privacy privacy, bool volume_keeps_rights, bool beside_launcher);

// Reads the owner and access list of the directory `held` (opened with READ_CONTROL) and
// judges them, and where they are not private_to_trusted, its volume (judge_privacy_on_volume);
// when that does not accept it, ends the run with a line naming `path` and the reason: "Error,
// directory '<path>' is not private: another account owns it." (or "... other accounts may
// write to it." / "... its owner and access list cannot be judged." / "... its drive keeps no
// access rights."), status 2. A descriptor that cannot be read ends it with "Error, couldn't
// check directory '<path>'." and the system error.
void require_private_directory(HANDLE held, const wchar_t* path, const private_directories& trusted);

// Opens the directory `path` for reading its descriptor only (READ_CONTROL, sharing everything):
// INVALID_HANDLE_VALUE with the last error when it cannot be.
HANDLE open_to_read_descriptor(const wchar_t* path);

// require_private_directory for `path` itself, opened for reading its descriptor only.
void require_private_directory_at(const wchar_t* path, const private_directories& trusted);

// What a descriptor tells the sweep (parent/run_sweep.h) of a directory it would take.
enum class launcher_evidence {
  made_by_a_launcher,  // owned as the sweep's own, and protected as it is where that shows
  foreign_owner,       // owned by another account
  other_descriptor,    // not the protected descriptor that launchers give their directories
  not_understood,      // either descriptor cannot be read as one
};

// Judges `candidate`, the self-relative descriptor (owner and access list, `candidate_length`
// bytes) of a directory the sweep would take, against `own`, that of this run's own directory
// (`own_length` bytes), for `trusted` (this run's account and private descriptor). The owner
// must be the running account, or the owner of this run's own directory (an elevated run's
// directories belong to the Administrators group). Where this run's own directory reads back
// protected with exactly the private access list, the system keeps descriptors as written, and
// the candidate must read back protected with the same list; where it does not (Wine, a volume
// without access control), the owner decides alone. Pure.
launcher_evidence judge_launcher_evidence(const void* own, std::size_t own_length, const void* candidate,
                                          std::size_t candidate_length, const private_directories& trusted);
