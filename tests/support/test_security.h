// Security descriptors in tests: what a directory's descriptor reads back as, the running
// account's SID, and a directory opened to everyone as another account could leave it.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

// The owner and the entries of a descriptor's access list, as SDDL SID strings.
struct read_descriptor {
  bool read = false;
  std::wstring owner;
  std::vector<std::wstring> allowed;  // SIDs of allow entries, in order
  std::vector<std::wstring> denied;   // SIDs of deny entries
  std::vector<ACCESS_MASK> allowed_rights;
  bool protected_list = false;
  std::wstring sddl;  // the whole, for messages
};

// The descriptor of `path` (owner and access list) as GetNamedSecurityInfoW gives it.
read_descriptor read_directory_descriptor(const std::wstring& path);

// The running account's SID as an SDDL string ("S-1-5-21-...").
std::wstring running_account_sid();

// Whether `sid` (an SDDL SID string) is one of the three principals that a private directory
// grants anything to: `account` (running_account_sid()), SYSTEM or the Administrators group.
bool is_private_directory_principal(const std::wstring& sid, const std::wstring& account);

// Gives Everyone full control of `path` (SetNamedSecurityInfoW); Wine turns that into Unix mode
// 0777. Fails the calling test when it cannot.
void open_to_everyone(const std::wstring& path);

// Gives full control of `path` to the running account and SYSTEM alone, as Wine shows a
// directory of mode 0700. Fails the calling test when it cannot.
void close_to_account(const std::wstring& path);

// A self-relative descriptor made from SDDL, as bytes; none, failing the calling test, for text
// that is not SDDL.
std::vector<unsigned char> descriptor_from_sddl(const std::wstring& sddl);

// The descriptor that serve_descriptor hands back.
extern std::vector<unsigned char> served_descriptor;

// Stands in for NtQuerySecurityObject in the call table: hands back served_descriptor, whatever
// the handle and the information asked for, or STATUS_BUFFER_TOO_SMALL with its size when the
// buffer is short.
NTSTATUS WINAPI serve_descriptor(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor, ULONG length,
                                 PULONG needed);
