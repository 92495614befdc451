#include "files/directory_security.h"

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "diag/trace.h"
#include "platform/platform.h"
#include "process/own_path.h"

namespace {

// Well-known SIDs, as the system lays them out: revision, sub-authority count, the 48-bit
// authority (big-endian), then each 32-bit sub-authority (little-endian).
constexpr unsigned char system_sid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};                         // S-1-5-18
constexpr unsigned char administrators_sid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};  // S-1-5-32-544
constexpr unsigned char everyone_sid[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};                        // S-1-1-0
constexpr unsigned char creator_owner_sid[] = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};                   // S-1-3-0
constexpr unsigned char owner_rights_sid[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};                    // S-1-3-4

// The rights that let someone put code where it would be loaded, or let someone else do so.
constexpr ACCESS_MASK write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;

// STATUS_BUFFER_TOO_SMALL (ntstatus.h cannot be included beside windows.h as it is).
constexpr NTSTATUS buffer_too_small = static_cast<NTSTATUS>(0xC0000023);

// The length of the SID at `sid` when it lies whole within `available` bytes, else 0.
std::size_t sid_length(const unsigned char* sid, std::size_t available) {
  if (available < 8 || sid[0] != SID_REVISION || sid[1] > 15) return 0;
  const std::size_t length = 8 + 4 * static_cast<std::size_t>(sid[1]);
  return length <= available ? length : 0;
}

// `known` is a whole SID; `sid` one of `length` bytes.
bool is_sid(const unsigned char* sid, std::size_t length, const unsigned char* known) {
  return length == sid_length(known, sid_capacity) && std::memcmp(sid, known, length) == 0;
}

bool is_principal_owner(const unsigned char* sid, std::size_t length, const unsigned char* account) {
  return is_sid(sid, length, account) || is_sid(sid, length, system_sid) || is_sid(sid, length, administrators_sid);
}

// OWNER RIGHTS stands for the owner, who is checked apart; CREATOR OWNER in an inheritable
// entry becomes whoever creates the file, and only trusted principals may create any.
bool is_trusted(const unsigned char* sid, std::size_t length, const unsigned char* account) {
  return is_principal_owner(sid, length, account) || is_sid(sid, length, owner_rights_sid) ||
         is_sid(sid, length, creator_owner_sid);
}

// A mask with its generic rights spelt out as the file system maps them.
ACCESS_MASK specific_rights(ACCESS_MASK mask) {
  ACCESS_MASK rights = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_WRITE) rights |= FILE_GENERIC_WRITE;
  if (mask & GENERIC_ALL) rights |= FILE_ALL_ACCESS;
  return rights;
}

// Where an entry applies: to the directory itself, or to the files or the subdirectories that
// are created in it, which inherit it.
enum class scope { directory_itself, new_files, new_directories };

bool applies(BYTE flags, scope where) {
  switch (where) {
    case scope::directory_itself:
      return !(flags & INHERIT_ONLY_ACE);
    case scope::new_files:
      return (flags & OBJECT_INHERIT_ACE) != 0;
    case scope::new_directories:
      return (flags & CONTAINER_INHERIT_ACE) != 0;
  }
  return false;
}

// One entry of an access list as the judgement reads it.
struct entry {
  enum { allow, deny, other_allow, ignored } kind;
  BYTE flags;
  ACCESS_MASK rights;
  const unsigned char* sid;  // allow and deny only
  std::size_t sid_length;
};

// Reads the entry at `offset` of the access list `acl` (its `size` bytes checked) into `out`
// and moves `offset` past it. False when the entry does not lie whole within the list.
bool read_entry(const unsigned char* acl, std::size_t size, std::size_t& offset, entry& out) {
  if (size - offset < sizeof(ACE_HEADER)) return false;
  ACE_HEADER header;
  std::memcpy(&header, acl + offset, sizeof header);
  if (header.AceSize < sizeof header || header.AceSize > size - offset) return false;
  const unsigned char* at = acl + offset;
  offset += header.AceSize;
  out = {entry::ignored, header.AceFlags, 0, nullptr, 0};
  switch (header.AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE: {
      // The header, the mask and the SID, laid out alike in all three.
      constexpr std::size_t sid_offset = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
      ACCESS_MASK mask;
      if (header.AceSize < sid_offset) return false;
      std::memcpy(&mask, at + sizeof header, sizeof mask);
      out.sid = at + sid_offset;
      out.sid_length = sid_length(out.sid, header.AceSize - sid_offset);
      if (out.sid_length == 0) return false;
      out.kind = header.AceType == ACCESS_DENIED_ACE_TYPE ? entry::deny : entry::allow;
      out.rights = specific_rights(mask);
      return true;
    }
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      ACCESS_MASK mask;
      if (header.AceSize < sizeof header + sizeof mask) return false;
      std::memcpy(&mask, at + sizeof header, sizeof mask);
      out.kind = entry::other_allow;
      out.rights = specific_rights(mask);
      return true;
    }
    default:
      // Deny entries that hold only under a condition or for an object type take nothing
      // away for sure; audit and alarm entries do not decide access.
      return true;
  }
}

// The write rights that deny entries before `end` take away from `allowed` in `where`: those
// for the same SID and those for Everyone.
ACCESS_MASK denied_before(const unsigned char* acl, std::size_t size, std::size_t end, scope where,
                          const entry& allowed) {
  ACCESS_MASK denied = 0;
  entry earlier;
  for (std::size_t offset = sizeof(ACL); offset < end && read_entry(acl, size, offset, earlier);) {
    if (earlier.kind != entry::deny || !applies(earlier.flags, where)) continue;
    if (is_sid(earlier.sid, earlier.sid_length, everyone_sid) ||
        (earlier.sid_length == allowed.sid_length && std::memcmp(earlier.sid, allowed.sid, allowed.sid_length) == 0))
      denied |= earlier.rights;
  }
  return denied;
}

// Whether someone not trusted may write in `where`, by the access list `acl` of `size`
// bytes, `count` entries; `understood` is cleared when an entry does not lie whole within it.
bool open_in(const unsigned char* acl, std::size_t size, std::size_t count, scope where, const unsigned char* account,
             bool& understood) {
  std::size_t offset = sizeof(ACL);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t start = offset;
    entry current;
    if (!read_entry(acl, size, offset, current)) {
      understood = false;
      return false;
    }
    if (!applies(current.flags, where) || (current.rights & write_rights) == 0) continue;
    if (current.kind == entry::other_allow) return true;
    if (current.kind != entry::allow || is_trusted(current.sid, current.sid_length, account)) continue;
    if ((current.rights & write_rights & ~denied_before(acl, size, start, where, current)) != 0) return true;
  }
  return false;
}

// A self-relative descriptor's owner and access list, as far as they lie within it.
struct descriptor_parts {
  const unsigned char* owner;
  std::size_t owner_length;
  const unsigned char* acl;  // null: no access list
  std::size_t acl_available;  // bytes from `acl` to the descriptor's end
  bool acl_protected;
};

// Reads the `length` bytes at `bytes` as a self-relative descriptor with an owner; false when
// they are none.
bool read_parts(const void* descriptor, std::size_t length, descriptor_parts& parts) {
  const auto* bytes = static_cast<const unsigned char*>(descriptor);
  SECURITY_DESCRIPTOR_RELATIVE header;
  if (length < sizeof header) return false;
  std::memcpy(&header, bytes, sizeof header);
  if (header.Revision != SECURITY_DESCRIPTOR_REVISION || !(header.Control & SE_SELF_RELATIVE) || header.Owner == 0 ||
      header.Owner >= length || ((header.Control & SE_DACL_PRESENT) && header.Dacl >= length))
    return false;
  parts.owner = bytes + header.Owner;
  parts.owner_length = sid_length(parts.owner, length - header.Owner);
  const bool has_acl = (header.Control & SE_DACL_PRESENT) && header.Dacl != 0;
  parts.acl = has_acl ? bytes + header.Dacl : nullptr;
  parts.acl_available = has_acl ? length - header.Dacl : 0;
  parts.acl_protected = (header.Control & SE_DACL_PROTECTED) != 0;
  return parts.owner_length != 0;
}

// Whether the access list at `acl` (`available` bytes to its descriptor's end) holds exactly the
// entries of `reference`, whose size is exact (the private list as the launcher made it), in
// the same order and byte for byte.
bool has_entries_of(const unsigned char* acl, std::size_t available, const unsigned char* reference) {
  ACL header;
  ACL wanted;
  std::memcpy(&wanted, reference, sizeof wanted);
  if (acl == nullptr || available < wanted.AclSize) return false;
  std::memcpy(&header, acl, sizeof header);
  return header.AceCount == wanted.AceCount && header.AclSize >= wanted.AclSize &&
         std::memcmp(acl + sizeof(ACL), reference + sizeof(ACL), wanted.AclSize - sizeof(ACL)) == 0;
}

directory_privacy judge_access_list(const unsigned char* acl, std::size_t available, const unsigned char* account) {
  ACL header;
  if (available < sizeof header) return directory_privacy::not_understood;
  std::memcpy(&header, acl, sizeof header);
  if (header.AclSize < sizeof header || header.AclSize > available) return directory_privacy::not_understood;
  bool understood = true;
  const scope scopes[] = {scope::directory_itself, scope::new_files, scope::new_directories};
  for (const scope where : scopes) {
    if (open_in(acl, header.AclSize, header.AceCount, where, account, understood)) return directory_privacy::open_to_others;
    if (!understood) return directory_privacy::not_understood;
  }
  return directory_privacy::private_to_trusted;
}

[[noreturn]] void refuse(const wchar_t* path, directory_privacy privacy) {
  const char* reason = privacy == directory_privacy::foreign_owner      ? "' is not private: another account owns it."
                       : privacy == directory_privacy::open_to_others   ? "' is not private: other accounts may write to it."
                       : privacy == directory_privacy::no_access_rights ? "' is not private: its drive keeps no access rights."
                                                                        : "' is not private: its owner and access list cannot be judged.";
  fatal_path_error("Error, directory '", path, reason);
}

// Whether the file `path` lies on the volume of serial number `serial`.
bool on_volume(DWORD serial, const wchar_t* path) {
  const HANDLE file = open_to_read_descriptor(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD file_serial = 0;
  const bool read = win.GetVolumeInformationByHandleW(file, nullptr, 0, &file_serial, nullptr, nullptr, nullptr, 0);
  win.CloseHandle(file);
  return read && file_serial == serial;
}

[[noreturn]] void not_checked(const wchar_t* path, DWORD error) {
  fatal_path_system_error("Error, couldn't check directory '", path, "'.", error);
}

}  // namespace

void make_private_descriptor(private_directories& out) {
  std::size_t used = sizeof(ACL);
  const unsigned char* const granted[] = {out.account, system_sid, administrators_sid};
  for (const unsigned char* sid : granted) {
    const std::size_t length = sid_length(sid, sid_capacity);
    const ACE_HEADER header = {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               static_cast<WORD>(sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + length)};
    const ACCESS_MASK mask = FILE_ALL_ACCESS;
    std::memcpy(out.acl + used, &header, sizeof header);
    std::memcpy(out.acl + used + sizeof header, &mask, sizeof mask);
    std::memcpy(out.acl + used + sizeof header + sizeof mask, sid, length);
    used += header.AceSize;
  }
  const ACL header = {ACL_REVISION, 0, static_cast<WORD>(used), 3, 0};
  std::memcpy(out.acl, &header, sizeof header);
  out.descriptor = {};
  out.descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
  out.descriptor.Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
  out.descriptor.Dacl = reinterpret_cast<ACL*>(out.acl);
}

void prepare_private_directories(private_directories& out, const wchar_t* path) {
  HANDLE token = nullptr;
  NTSTATUS status = win.NtOpenProcessToken(win.GetCurrentProcess(), TOKEN_QUERY, &token);
  if (!NT_SUCCESS(status)) not_checked(path, win.RtlNtStatusToDosError(status));
  alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + sid_capacity];
  ULONG returned = 0;
  status = win.NtQueryInformationToken(token, TokenUser, user, sizeof user, &returned);
  win.CloseHandle(token);
  if (!NT_SUCCESS(status)) not_checked(path, win.RtlNtStatusToDosError(status));
  const auto* sid = static_cast<const unsigned char*>(reinterpret_cast<const TOKEN_USER*>(user)->User.Sid);
  const std::size_t length = sid_length(sid, static_cast<std::size_t>(user + sizeof user - sid));
  if (length == 0) not_checked(path, ERROR_INVALID_SID);
  std::memcpy(out.account, sid, length);
  make_private_descriptor(out);
}

directory_privacy judge_directory_security(const void* descriptor, std::size_t length, const void* account) {
  const auto* trusted = static_cast<const unsigned char*>(account);
  descriptor_parts parts;
  if (!read_parts(descriptor, length, parts)) return directory_privacy::not_understood;
  if (!is_principal_owner(parts.owner, parts.owner_length, trusted)) return directory_privacy::foreign_owner;
  // No access list: everyone may do everything.
  if (parts.acl == nullptr) return directory_privacy::open_to_others;
  return judge_access_list(parts.acl, parts.acl_available, trusted);
}

directory_privacy judge_privacy_on_volume(directory_privacy privacy, bool volume_keeps_rights, bool beside_launcher) {
  if (volume_keeps_rights || privacy == directory_privacy::private_to_trusted) return privacy;
  return beside_launcher ? directory_privacy::private_to_trusted : directory_privacy::no_access_rights;
}

launcher_evidence judge_launcher_evidence(const void* own, std::size_t own_length, const void* candidate,
                                          std::size_t candidate_length, const private_directories& trusted) {
  descriptor_parts mine;
  descriptor_parts theirs;
  if (!read_parts(own, own_length, mine) || !read_parts(candidate, candidate_length, theirs))
    return launcher_evidence::not_understood;
  if (!is_sid(theirs.owner, theirs.owner_length, trusted.account) &&
      !(theirs.owner_length == mine.owner_length && std::memcmp(theirs.owner, mine.owner, mine.owner_length) == 0))
    return launcher_evidence::foreign_owner;
  // Where this run's own directory reads back as written, the candidate must read back so too.
  if (!mine.acl_protected || !has_entries_of(mine.acl, mine.acl_available, trusted.acl))
    return launcher_evidence::made_by_a_launcher;
  return theirs.acl_protected && has_entries_of(theirs.acl, theirs.acl_available, trusted.acl)
             ? launcher_evidence::made_by_a_launcher
             : launcher_evidence::other_descriptor;
}

void require_private_directory(HANDLE held, const wchar_t* path, const private_directories& trusted) {
  alignas(DWORD) unsigned char buffer[descriptor_buffer_size];
  void* descriptor = buffer;
  ULONG length = 0;
  NTSTATUS status = win.NtQuerySecurityObject(held, judged_security, descriptor, sizeof buffer, &length);
  if (status == buffer_too_small) {
    descriptor = std::malloc(length);
    if (descriptor == nullptr) fatal_error("Error, couldn't allocate memory.");
    status = win.NtQuerySecurityObject(held, judged_security, descriptor, length, &length);
  }
  if (!NT_SUCCESS(status)) not_checked(path, win.RtlNtStatusToDosError(status));
  directory_privacy privacy = judge_directory_security(descriptor, length, trusted.account);
  if (descriptor != buffer) std::free(descriptor);
  if (privacy == directory_privacy::private_to_trusted) {
    trace({"private: '", path, "': owned and written only by this account, SYSTEM and Administrators"});
    return;
  }
  // The volume is asked only where the descriptor is not accepted: on one without access rights.
  DWORD serial = 0;
  DWORD flags = FILE_PERSISTENT_ACLS;
  if (win.GetVolumeInformationByHandleW(held, nullptr, 0, &serial, nullptr, &flags, nullptr, 0) &&
      !(flags & FILE_PERSISTENT_ACLS))
    privacy = judge_privacy_on_volume(privacy, false, on_volume(serial, get_own_path(false)));
  if (privacy != directory_privacy::private_to_trusted) refuse(path, privacy);
  trace({"private: '", path, "': its volume keeps no access rights and holds the launcher"});
}

HANDLE open_to_read_descriptor(const wchar_t* path) {
  return win.CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void require_private_directory_at(const wchar_t* path, const private_directories& trusted) {
  const HANDLE directory = open_to_read_descriptor(path);
  if (directory == INVALID_HANDLE_VALUE) not_checked(path, win.GetLastError());
  require_private_directory(directory, path, trusted);
  win.CloseHandle(directory);
}
