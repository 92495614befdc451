// Private directories: the judgement of a directory's owner and access list by a table of
// descriptors written in SDDL (allow and deny entries and their order, inheritance-only entries,
// generic rights, well-known groups, what Wine shows for Unix modes), the descriptor the launcher
// creates directories with, the check's reports through the call table (an owner Wine cannot
// show, a descriptor too large for the first read, one that cannot be read, a drive that keeps no
// access rights, beside the launcher and away from it), and the sweep's evidence that a launcher
// made a directory, by a table.
#include "files/directory_security.h"

#include <windows.h>
#include <sddl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../reliability/expected_messages.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"
#include "win_override.h"

namespace {

// The running account of the table, as a SID and as SDDL's text of it.
const wchar_t account_text[] = L"S-1-5-21-7-8-9-1000";

// Converts the table's account from SDDL text to a binary SID and copies its GetLengthSid bytes
// into a vector. The copy is needed because the SID from ConvertStringSidToSidW is released with
// LocalFree just below, and the bytes must outlive it.
std::vector<unsigned char> account_sid() {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(account_text, &sid));
  std::vector<unsigned char> bytes(static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + GetLengthSid(sid));
  LocalFree(sid);
  return bytes;
}

// "@" in a case's text stands for the running account.
std::wstring with_account(const std::wstring& sddl) {
  std::wstring text = sddl;
  // Each search starts again at `at`, the start of the text just inserted. The account text holds
  // no '@', so each mark is replaced once. For example, "O:@D:(A;;FA;;;@)" becomes
  // "O:S-1-5-21-7-8-9-1000D:(A;;FA;;;S-1-5-21-7-8-9-1000)".
  for (std::size_t at = 0; (at = text.find(L'@', at)) != std::wstring::npos;) text.replace(at, 1, account_text);
  return text;
}

// One row of the judgement table: `what` names the test in output, `sddl` is the descriptor with
// '@' for the account, and `expected` is the verdict judge_directory_security must give.
struct judgement_case {
  const wchar_t* what;
  const wchar_t* sddl;
  directory_privacy expected;
  int first_entry_type = -1;  // when set, the first entry's kind is changed to it (SDDL's
                              // conditional entries are beyond Wine's converter)
};

// Short names, so that each table row fits on one line.
constexpr auto trusted = directory_privacy::private_to_trusted;
constexpr auto foreign = directory_privacy::foreign_owner;
constexpr auto open = directory_privacy::open_to_others;

// Read together, the rows give these verdicts. A right to add files (0x2), add subdirectories
// (0x4), delete children (0x40), change the list (WD) or take ownership (WO), held by anyone
// besides the account, SYSTEM and Administrators, makes the directory open. Attribute rights
// (0x110) and deleting the directory itself (SD) do not. A deny counts only when it comes before
// the allow and covers every right allowed. An inheritance-only entry counts when OI or CI carries
// it to new items.
const judgement_case judgement_cases[] = {
    {L"what the launcher creates", L"O:@D:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", trusted},
    {L"the defaults below a profile", L"O:@D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;@)", trusted},
    {L"Wine's mode 0755", L"O:@D:(A;OICI;FA;;;SY)(A;OICI;FA;;;@)(A;OICI;0x1200a9;;;WD)", trusted},
    {L"Wine's mode 0777", L"O:@D:(A;OICI;FA;;;SY)(A;OICI;FA;;;@)(A;OICI;0x1301ff;;;WD)", open},
    {L"owned by SYSTEM", L"O:SYD:(A;OICI;FA;;;@)", trusted},
    {L"owned by Administrators, read by Users", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)", trusted},
    {L"owned by another account", L"O:S-1-5-21-7-8-9-1001D:(A;OICI;FA;;;@)", foreign},
    {L"owned by Everyone", L"O:WDD:(A;OICI;FA;;;@)", foreign},
    {L"owned by Users", L"O:BUD:(A;OICI;FA;;;@)", foreign},
    {L"no access list at all", L"O:@", open},
    {L"an empty access list", L"O:@D:P", trusted},
    {L"Users may add files", L"O:@D:(A;;0x2;;;BU)", open},
    {L"Authenticated Users may add subdirectories", L"O:@D:(A;;0x4;;;AU)", open},
    {L"Users may delete children", L"O:@D:(A;;0x40;;;BU)", open},
    {L"Users may change the access list", L"O:@D:(A;;WD;;;BU)", open},
    {L"Users may take ownership", L"O:@D:(A;;WO;;;BU)", open},
    {L"Users may write attributes and extended attributes", L"O:@D:(A;;0x110;;;BU)", trusted},
    {L"Users may delete the directory itself", L"O:@D:(A;;SD;;;BU)", trusted},
    {L"generic write for Users", L"O:@D:(A;;GW;;;BU)", open},
    {L"generic all for Users", L"O:@D:(A;;GA;;;BU)", open},
    {L"generic read and execute for Everyone", L"O:@D:(A;OICI;GRGX;;;WD)", trusted},
    {L"another account may write", L"O:@D:(A;;FA;;;S-1-5-21-7-8-9-1001)", open},
    {L"Everyone denied before Users are allowed", L"O:@D:(D;;FA;;;WD)(A;;FA;;;BU)", trusted},
    {L"Everyone denied after Users are allowed", L"O:@D:(A;;FA;;;BU)(D;;FA;;;WD)", open},
    {L"Users denied all they are allowed", L"O:@D:(D;;0x46;;;BU)(A;;0x46;;;BU)", trusted},
    {L"Users denied adding files, allowed subdirectories", L"O:@D:(D;;0x2;;;BU)(A;;0x6;;;BU)", open},
    {L"another group denied: Users keep their right", L"O:@D:(D;;FA;;;AU)(A;;FA;;;BU)", open},
    {L"a deny for new files only", L"O:@D:(D;OIIO;FA;;;WD)(A;;FA;;;BU)", open},
    {L"generic all denied to Everyone", L"O:@D:(D;;GA;;;WD)(A;;FA;;;BU)", trusted},
    {L"new files writable by Users", L"O:@D:(A;;FA;;;@)(A;OIIO;FA;;;BU)", open},
    {L"new subdirectories writable by Users", L"O:@D:(A;;FA;;;@)(A;CIIO;FA;;;BU)", open},
    {L"an inheritance-only entry that reaches nothing", L"O:@D:(A;;FA;;;@)(A;IO;FA;;;BU)", trusted},
    {L"CREATOR OWNER over what is created", L"O:@D:(A;;FA;;;@)(A;OICIIO;GA;;;CO)", trusted},
    {L"CREATOR GROUP over what is created", L"O:@D:(A;;FA;;;@)(A;OICIIO;GA;;;CG)", open},
    {L"OWNER RIGHTS", L"O:@D:(A;OICI;FA;;;OW)", trusted},
    {L"a conditional allow for Users", L"O:@D:(A;;FA;;;BU)", open, ACCESS_ALLOWED_CALLBACK_ACE_TYPE},
    {L"a conditional deny takes nothing away", L"O:@D:(D;;FA;;;WD)(A;;FA;;;BU)", open, ACCESS_DENIED_CALLBACK_ACE_TYPE},
    {L"an object allow for Users", L"O:@D:(A;;FA;;;BU)", open, ACCESS_ALLOWED_OBJECT_ACE_TYPE},
    {L"an object deny takes nothing away", L"O:@D:(D;;FA;;;WD)(A;;FA;;;BU)", open, ACCESS_DENIED_OBJECT_ACE_TYPE},
    {L"an audit entry decides nothing", L"O:@D:(A;;FA;;;BU)(A;;FA;;;@)", trusted, SYSTEM_AUDIT_ACE_TYPE},
};

// Lets googletest print a parameter by its `what` text rather than by its raw bytes.
void PrintTo(const judgement_case& c, std::ostream* out) { *out << narrow(c.what); }

class DirectoryJudgement : public testing::TestWithParam<judgement_case> {};

TEST_P(DirectoryJudgement, DecidesWhetherAnotherPrincipalMayPlantCode) {
  const judgement_case& c = GetParam();
  std::vector<unsigned char> descriptor = descriptor_from_sddl(with_account(c.sddl));
  // An empty vector means descriptor_from_sddl could not convert the text, so nothing can be
  // judged.
  ASSERT_FALSE(descriptor.empty());
  if (c.first_entry_type >= 0) {
    // The relative header's Dacl field is the list's offset from the start of the descriptor. The
    // first entry begins sizeof(ACL) bytes after it, and its first byte is AceType. If Dacl were
    // 48, byte 56 would change, leaving the entry's mask and SID in place.
    SECURITY_DESCRIPTOR_RELATIVE header;
    std::memcpy(&header, descriptor.data(), sizeof header);
    descriptor.at(header.Dacl + sizeof(ACL)) = static_cast<unsigned char>(c.first_entry_type);
  }
  const std::vector<unsigned char> account = account_sid();
  // The account is passed as raw SID bytes, the same form the launcher holds.
  EXPECT_EQ(judge_directory_security(descriptor.data(), descriptor.size(), account.data()), c.expected);
}

// Runs the test once for each row of judgement_cases.
INSTANTIATE_TEST_SUITE_P(Descriptors, DirectoryJudgement, testing::ValuesIn(judgement_cases));

// A descriptor cut anywhere is never judged private: no entry is read past its end.
TEST(DirectoryJudgementOfDamage, ACutDescriptorIsNeverPrivate) {
  // The Wine 0755 descriptor is first confirmed trusted. Any not_understood for its prefixes below
  // then comes from the cut alone.
  const std::vector<unsigned char> whole =
      descriptor_from_sddl(with_account(L"O:@D:(A;OICI;FA;;;SY)(A;OICI;FA;;;@)(A;OICI;0x1200a9;;;WD)"));
  const std::vector<unsigned char> account = account_sid();
  ASSERT_EQ(judge_directory_security(whole.data(), whole.size(), account.data()), trusted);
  // Every length from 0 up to one short of the whole must give not_understood, not merely fail to
  // be trusted. The streamed length names the cut that failed.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(judge_directory_security(cut.data(), cut.size(), account.data()), directory_privacy::not_understood)
        << length;
  }
  // An entry that claims more room than its list has, or less than its SID takes.
  SECURITY_DESCRIPTOR_RELATIVE header;
  std::memcpy(&header, whole.data(), sizeof header);
  // Each value is written in turn into the first entry's AceSize: 0xFFFC runs past the list, and
  // 12 cannot hold the entry header, the mask and a SID. Both are multiples of four, so only the
  // size itself is wrong.
  for (const WORD claimed : {WORD{0xFFFC}, WORD{12}}) {
    std::vector<unsigned char> damaged = whole;
    std::memcpy(damaged.data() + header.Dacl + sizeof(ACL) + offsetof(ACE_HEADER, AceSize), &claimed, sizeof claimed);
    EXPECT_EQ(judge_directory_security(damaged.data(), damaged.size(), account.data()), directory_privacy::not_understood)
        << claimed;
  }
}

// Builds the launcher's descriptor for the table's account and reads it back with
// DACL_SECURITY_INFORMATION alone, so the text has no owner part. It must be protected (P), with
// the account, SYSTEM and Administrators in that order, each with full access to objects and
// containers.
TEST(PrivateDescriptor, GrantsTheAccountSystemAndAdministratorsAloneWithNothingInherited) {
  // Value-initialised, so any bytes of `account` past the SID stay zero.
  private_directories made{};
  const std::vector<unsigned char> account = account_sid();
  std::memcpy(made.account, account.data(), account.size());
  make_private_descriptor(made);
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(&made.descriptor, SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &text, nullptr));
  EXPECT_EQ(std::wstring(text), with_account(L"D:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"));
  // The SDDL string was allocated by the conversion call and is released with LocalFree.
  LocalFree(text);
}

// Created under Wine with the running account's descriptor, a directory reads back with the
// account as owner and only the account and SYSTEM in its access list: Wine keeps rights as
// Unix permission bits and drops what it cannot map to them, the Administrators entry and the
// protection; it is private all the same, and the launcher can use it.
TEST(PrivateDescriptor, ADirectoryCreatedWithItIsPrivateAndUsable) {
  // prepare_private_directories fills trusted_here for the scratch path, including the descriptor
  // that CreateDirectoryW applies through the attributes below.
  const std::wstring scratch = make_scratch_directory(L"private");
  private_directories trusted_here{};
  prepare_private_directories(trusted_here, scratch.c_str());
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &trusted_here.descriptor, FALSE};
  const std::wstring made = scratch + L"\\made";
  ASSERT_TRUE(CreateDirectoryW(made.c_str(), &attributes));
  const read_descriptor read = read_directory_descriptor(made);
  ASSERT_TRUE(read.read);
  const std::wstring account = running_account_sid();
  EXPECT_EQ(read.owner, account);
  // Each allowed SID must be one that is_private_directory_principal accepts for the account. The
  // SDDL read back is printed with any failure.
  for (const std::wstring& sid : read.allowed) EXPECT_TRUE(is_private_directory_principal(sid, account)) << narrow(read.sddl);
  EXPECT_NE(std::find(read.allowed.begin(), read.allowed.end(), account), read.allowed.end()) << narrow(read.sddl);
  // Writing and reading a file shows the launcher can still use the directory under this
  // descriptor.
  write_file(made + L"\\main.dll", "the launcher writes here");
  EXPECT_EQ(read_file(made + L"\\main.dll"), "the launcher writes here");
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. READ_CONTROL is enough
  // to read its descriptor.
  const HANDLE held = CreateFileW(made.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // This test runs in the test process itself, not under EXPECT_EXIT, so require_private_directory
  // must return for the test to go on.
  require_private_directory(held, made.c_str(), trusted_here);
  CloseHandle(held);
  remove_tree(scratch);
}

// Stands in for NtQuerySecurityObject and refuses every read. The last test expects the check to
// report this as Windows error 5.
NTSTATUS WINAPI refuse_descriptor(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, ULONG, PULONG) {
  return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
}

// Each check() runs inside EXPECT_EXIT's child process. Exit code 0 with empty output means
// require_private_directory accepted the directory; the failing tests expect code 2 and the
// message on stderr.
class DirectoryCheck : public testing::Test {
 protected:
  // directory_ is initialised in the constructor, so it is ready when SetUp prepares trusted_ for
  // it.
  void SetUp() override { prepare_private_directories(trusted_, directory_.c_str()); }
  [[noreturn]] void check() {
    const HANDLE held = CreateFileW(directory_.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    require_private_directory(held, directory_.c_str(), trusted_);
    std::exit(0);
  }
  // Builds an anchored pattern for the whole report. literal escapes the path, and callers pass
  // `reason` already escaped, as in "\\.".
  std::string message(const char* reason) const {
    return "^Error, directory '" + literal(narrow(directory_)) + "' is not private: " + reason + "\n$";
  }

  const std::wstring directory_ = per_test_directory();
  private_directories trusted_{};
};

TEST_F(DirectoryCheck, AnotherOwnerIsReported) {
  // serve_descriptor hands back served_descriptor for as long as `query` keeps the override in
  // place. The owner is account 1001, not the running one.
  served_descriptor = descriptor_from_sddl(L"O:S-1-5-21-7-8-9-1001D:(A;OICI;FA;;;SY)");
  const auto query = override_win(win.NtQuerySecurityObject, serve_descriptor);
  EXPECT_EXIT(check(), testing::ExitedWithCode(2), message("another account owns it\\."));
}

TEST_F(DirectoryCheck, ALargeDescriptorIsReadWholeAndJudged) {
  // Sixty read-only entries for other accounts make the descriptor larger than 2000 bytes. The
  // Users entry appended last can only be judged if the whole descriptor was read, so the reason
  // expected is that others may write.
  std::wstring sddl = L"O:" + running_account_sid() + L"D:";
  for (int i = 0; i < 60; ++i) sddl += L"(A;OICI;GR;;;S-1-5-21-7-8-9-" + std::to_wstring(2000 + i) + L")";
  served_descriptor = descriptor_from_sddl(sddl + L"(A;OICI;FA;;;BU)");
  ASSERT_GT(served_descriptor.size(), 2000u);
  const auto query = override_win(win.NtQuerySecurityObject, serve_descriptor);
  EXPECT_EXIT(check(), testing::ExitedWithCode(2), message("other accounts may write to it\\."));
  // The same large descriptor without the Users entry, still served through `query`, must pass
  // with no output.
  served_descriptor = descriptor_from_sddl(sddl);
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "^$");
}

// A volume that keeps no access rights (FAT32, exFAT: Wine's drives all keep them, so through the
// call table), whose made-up descriptor has Everyone as owner: accepted beside the launcher's own
// file, refused with its reason elsewhere.
DWORD directory_volume = 0;
// The handle the test opened. volume_without_rights reports directory_volume for it and 0x1234 for
// any other handle, which stands for the volume of the launcher's own file.
HANDLE checked_directory = nullptr;
BOOL WINAPI volume_without_rights(HANDLE handle, LPWSTR, DWORD, LPDWORD serial, LPDWORD, LPDWORD flags, LPWSTR, DWORD) {
  *serial = handle == checked_directory ? directory_volume : 0x1234;  // the launcher's on 0x1234
  // The flags leave out FILE_PERSISTENT_ACLS, so the volume reads as one that keeps no access
  // rights. A null `flags` pointer is left alone.
  if (flags != nullptr) *flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  return TRUE;
}

TEST_F(DirectoryCheck, ADriveWithoutAccessRightsIsAcceptedOnlyBesideTheLauncher) {
  // Everyone owns the directory and has full access, as on a volume that keeps no rights.
  served_descriptor = descriptor_from_sddl(L"O:WDD:(A;OICI;FA;;;WD)");
  const auto query = override_win(win.NtQuerySecurityObject, serve_descriptor);
  const auto volume = override_win(win.GetVolumeInformationByHandleW, volume_without_rights);
  // Runs inside EXPECT_EXIT's child, so the globals it sets are seen there. A serial equal to
  // 0x1234 puts the directory beside the launcher.
  const auto check_on = [&](DWORD serial) {
    directory_volume = serial;
    checked_directory = CreateFileW(directory_.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    require_private_directory(checked_directory, directory_.c_str(), trusted_);
    std::exit(0);
  };
  EXPECT_EXIT(check_on(0x1234), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(check_on(0x5678), testing::ExitedWithCode(2), message("its drive keeps no access rights\\."));
}

// The table's rule: when the volume keeps rights, the verdict passes through unchanged. When it
// does not, anything beside the launcher becomes trusted, even not_understood. Away from the
// launcher, foreign and open become no_access_rights, and trusted stays trusted.
TEST(DirectoryJudgementOnVolume, AcceptsAVolumeWithoutRightsOnlyBesideTheLauncher) {
  const struct {
    directory_privacy privacy;
    bool keeps_rights;
    bool beside_launcher;
    directory_privacy expected;
  } cases[] = {
      {trusted, true, false, trusted},
      {foreign, true, true, foreign},
      {open, true, true, open},
      {foreign, false, true, trusted},
      {foreign, false, false, directory_privacy::no_access_rights},
      {open, false, false, directory_privacy::no_access_rights},
      {directory_privacy::not_understood, false, true, trusted},
      {trusted, false, false, trusted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_privacy_on_volume(c.privacy, c.keeps_rights, c.beside_launcher), c.expected)
        << static_cast<int>(c.privacy) << " " << c.keeps_rights << " " << c.beside_launcher;
}

// The sweep's evidence: this run's own directory's descriptor (protected with exactly the
// private list, as Windows keeps it, or as Wine reads it back) against a candidate's.
TEST(LauncherEvidence, TheOwnerAndWhereDescriptorsAreKeptTheSameProtectedList) {
  // as_written is this run's directory as Windows keeps it. as_wine_keeps_it is the same directory
  // as Wine reads it back, unprotected and without the Administrators entry.
  const wchar_t as_written[] = L"O:@D:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  const wchar_t as_wine_keeps_it[] = L"O:@D:(A;OICI;FA;;;SY)(A;OICI;FA;;;@)";
  // The rows expect made_by_a_launcher only when the owners match and the candidate keeps the same
  // protected list, in the same order. When the run's own descriptor is Wine's, the owner alone
  // decides. A different owner gives foreign_owner, and a candidate with no owner gives
  // not_understood.
  const struct {
    const wchar_t* what;
    const wchar_t* own;
    const wchar_t* candidate;
    launcher_evidence expected;
  } cases[] = {
      {L"the same protected descriptor", as_written, as_written, launcher_evidence::made_by_a_launcher},
      {L"the same list, not protected", as_written, L"O:@D:(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       launcher_evidence::other_descriptor},
      {L"the defaults below a profile", as_written, L"O:@D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;@)",
       launcher_evidence::other_descriptor},
      {L"the entries in another order", as_written, L"O:@D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;@)(A;OICI;FA;;;BA)",
       launcher_evidence::other_descriptor},
      {L"one more entry", as_written, L"O:@D:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GR;;;BU)",
       launcher_evidence::other_descriptor},
      {L"another owner", as_written, L"O:S-1-5-21-7-8-9-1001D:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       launcher_evidence::foreign_owner},
      {L"owned as an elevated run's own", L"O:BAD:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       L"O:BAD:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", launcher_evidence::made_by_a_launcher},
      {L"owned by Administrators, the run's own not", as_written,
       L"O:BAD:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", launcher_evidence::foreign_owner},
      {L"Wine: the owner alone decides", as_wine_keeps_it, L"O:@D:(A;OICI;FA;;;SY)(A;OICI;FA;;;@)(A;OICI;0x1200a9;;;WD)",
       launcher_evidence::made_by_a_launcher},
      {L"Wine: another owner", as_wine_keeps_it, L"O:S-1-5-21-7-8-9-1001D:(A;OICI;FA;;;SY)",
       launcher_evidence::foreign_owner},
      {L"no owner", as_written, L"D:P(A;OICI;FA;;;@)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", launcher_evidence::not_understood},
  };
  // The same private list as in the descriptor test, built for the table's account and given to
  // judge_launcher_evidence to compare with.
  private_directories trusted_here{};
  const std::vector<unsigned char> account = account_sid();
  std::memcpy(trusted_here.account, account.data(), account.size());
  make_private_descriptor(trusted_here);
  for (const auto& c : cases) {
    const std::vector<unsigned char> own = descriptor_from_sddl(with_account(c.own));
    const std::vector<unsigned char> candidate = descriptor_from_sddl(with_account(c.candidate));
    EXPECT_EQ(judge_launcher_evidence(own.data(), own.size(), candidate.data(), candidate.size(), trusted_here),
              c.expected)
        << narrow(c.what);
  }
  // A candidate's descriptor cut anywhere is no evidence.
  const std::vector<unsigned char> own = descriptor_from_sddl(with_account(as_written));
  // The run's own descriptor is passed whole and only the candidate is cut. Each cut must not
  // count as evidence of a launcher, though any other verdict is allowed.
  for (std::size_t length = 0; length < own.size(); ++length)
    EXPECT_NE(judge_launcher_evidence(own.data(), own.size(), own.data(), length, trusted_here),
              launcher_evidence::made_by_a_launcher)
        << length;
}

// A refused read is a separate report, "couldn't check". It gives the error as [Error 5] followed
// by the system's text for ERROR_ACCESS_DENIED, and exits with code 2.
TEST_F(DirectoryCheck, ADescriptorThatCannotBeReadIsReported) {
  const auto query = override_win(win.NtQuerySecurityObject, refuse_descriptor);
  EXPECT_EXIT(check(), testing::ExitedWithCode(2),
              "^Error, couldn't check directory '" + literal(narrow(directory_)) + "'\\. \\(\\[Error 5\\] " +
                  literal(system_text(ERROR_ACCESS_DENIED)) + "\\)\n$");
}

}  // namespace
