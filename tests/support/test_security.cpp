/*
 * Reads and sets security descriptors in tests. read_directory_descriptor fetches a path's owner
 * and access list and notes whether the list is protected. It sorts each entry into allowed or
 * denied by type and keeps the SDDL text for messages. open_to_everyone and close_to_account apply
 * an access list built from SDDL. serve_descriptor answers with served_descriptor, so tests fill
 * that vector before installing it.
 */
#include "test_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include <gtest/gtest.h>

#include "process_runner.h"

namespace {

std::wstring sid_text(PSID sid) {
  LPWSTR text = nullptr;
  // A SID that cannot be converted shows as "?", so the results stay printable.
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

}  // namespace

read_descriptor read_directory_descriptor(const std::wstring& path) {
  read_descriptor result;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // On failure the result keeps read false and its other fields empty.
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return result;
  result.read = true;
  result.owner = sid_text(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  result.protected_list = (control & SE_DACL_PROTECTED) != 0;
  // A null access list gives no entries. Entries of other types are skipped, and only allow
  // entries keep their masks.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      // The SID is stored inline, starting at SidStart, so its address is the SID itself.
      result.allowed.push_back(sid_text(const_cast<DWORD*>(&allowed->SidStart)));
      result.allowed_rights.push_back(allowed->Mask);
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* denied = static_cast<const ACCESS_DENIED_ACE*>(entry);
      result.denied.push_back(sid_text(const_cast<DWORD*>(&denied->SidStart)));
    }
  }
  LPWSTR text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    result.sddl = text;
    LocalFree(text);
  }
  // owner and dacl point into this buffer, so it is freed last.
  LocalFree(descriptor);
  return result;
}

bool is_private_directory_principal(const std::wstring& sid, const std::wstring& account) {
  return sid == account || sid == L"S-1-5-18" || sid == L"S-1-5-32-544";
}

std::wstring running_account_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"?";
  // If the TOKEN_USER does not fit in 256 bytes, GetTokenInformation fails and "?" is returned.
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD length = 0;
  const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
  CloseHandle(token);
  return read ? sid_text(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : L"?";
}

namespace {

void set_access_list(const std::wstring& path, const std::wstring& sddl) {
  const std::vector<unsigned char> descriptor = descriptor_from_sddl(sddl);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // dacl points into the vector, which outlives the SetNamedSecurityInfoW call. Each ASSERT
  // returns early on failure.
  ASSERT_TRUE(GetSecurityDescriptorDacl(const_cast<unsigned char*>(descriptor.data()), &present, &dacl, &defaulted));
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS))
      << narrow(path);
}

}  // namespace

void open_to_everyone(const std::wstring& path) { set_access_list(path, L"D:(A;OICI;FA;;;WD)"); }

void close_to_account(const std::wstring& path) {
  // SY is SYSTEM, the running account's SID is spliced in, and OICI passes both entries on to
  // files and subdirectories.
  set_access_list(path, L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + running_account_sid() + L")");
}

std::vector<unsigned char> descriptor_from_sddl(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG size = 0;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, &size)) {
    ADD_FAILURE() << "not SDDL: " << narrow(sddl);
    return {};
  }
  std::vector<unsigned char> bytes(static_cast<unsigned char*>(descriptor), static_cast<unsigned char*>(descriptor) + size);
  LocalFree(descriptor);
  return bytes;
}

std::vector<unsigned char> served_descriptor;

NTSTATUS WINAPI serve_descriptor(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor, ULONG length,
                                 PULONG needed) {
  *needed = static_cast<ULONG>(served_descriptor.size());
  if (length < served_descriptor.size()) return static_cast<NTSTATUS>(0xC0000023);  // STATUS_BUFFER_TOO_SMALL
  std::memcpy(descriptor, served_descriptor.data(), served_descriptor.size());
  return 0;
}
