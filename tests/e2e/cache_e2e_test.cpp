// Cached launchers (built with --cache), started the way a user starts them: the cache made
// once and used again, one process, many first starts at once, repair beside a running
// instance, leftovers of killed starts, old versions and a cache that cannot be made.
//
// Every test gives its launches a temporary directory of its own (TMP and TEMP), below which
// the images keep their caches laid out as the default spec does below {CACHE_DIR}:
// ZobrinTests\<product>\<version>\<content id>, with the cache's index of directory times
// beside it (<content id>.times).
#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../reliability/names_in.h"
#include "module_report.h"
#include "platform/platform.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"

namespace {

std::wstring launcher(const wchar_t* name) { return own_directory() + L"\\" + name + L".exe"; }

bool is_content_id(const std::wstring& name) { return std::regex_match(name, std::wregex(L"[0-9a-f]{16}")); }

std::wstring directory_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring name_of(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::wstring index_of(const std::wstring& cache) { return cache + L".times"; }

std::vector<std::wstring> sorted_names_in(const std::wstring& directory) {
  std::vector<std::wstring> names = names_in(directory);
  std::sort(names.begin(), names.end());
  return names;
}

// What a cache's parent holds when the cache is all there is: the cache and its index.
std::vector<std::wstring> cache_and_index(const std::wstring& cache) {
  return {name_of(cache), name_of(index_of(cache))};
}

// Every directory below `directory`, by full path, `directory` itself first.
std::vector<std::wstring> directories_below(const std::wstring& directory) {
  std::vector<std::wstring> found{directory};
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const std::wstring& name : names_in(found[i]))
      if (directory_exists(found[i] + L"\\" + name)) found.push_back(found[i] + L"\\" + name);
  return found;
}

// Last-write time of every file below `directory`, by relative path.
std::map<std::wstring, std::uint64_t> write_times_below(const std::wstring& directory) {
  std::map<std::wstring, std::uint64_t> times;
  for (const std::wstring& file : files_below(directory)) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW((directory + L"\\" + file).c_str(), GetFileExInfoStandard, &data))
      times[file] = as_number(data.ftLastWriteTime);
  }
  return times;
}

// Opens a directory as a running cached launcher holds its cache.
HANDLE hold_like_a_launcher(const std::wstring& directory) {
  return CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::uint64_t now() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  return as_number(time);
}

constexpr std::uint64_t day = 864000000000ULL;

// Sets a directory's last-write time (the cache's last-used mark) to `days` days ago.
void make_last_used(const std::wstring& directory, int days) {
  const HANDLE handle = CreateFileW(directory.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "fixture: cannot open " << narrow(directory);
  const std::uint64_t then = now() - static_cast<std::uint64_t>(days) * day;
  FILETIME time = {static_cast<DWORD>(then), static_cast<DWORD>(then >> 32)};
  ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &time)) << "fixture: cannot set the time";
  CloseHandle(handle);
}

std::uint64_t last_write_time(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return as_number(data.ftLastWriteTime);
}

class CachedLauncher : public ::testing::Test {
 protected:
  void TearDown() override {
    remove_tree(temp_);
    remove_tree(reports_);
  }

  // Where the caches of a product's version lie.
  std::wstring version_directory(const wchar_t* product, const wchar_t* version) const {
    return temp_ + L"\\ZobrinTests\\" + product + L"\\" + version;
  }

  std::wstring report_path(int index = 0) const { return reports_ + L"\\report" + std::to_wstring(index) + L".txt"; }

  process_options options(int index, std::vector<std::pair<std::wstring, std::wstring>> environment = {}) const {
    process_options result;
    result.set_environment = std::move(environment);
    result.set_environment.emplace_back(L"TMP", temp_);
    result.set_environment.emplace_back(L"TEMP", temp_);
    result.set_environment.emplace_back(L"ZOBRIN_TEST_REPORT", report_path(index));
    result.remove_environment = {L"ZOBRIN_ONEFILE_PARENT", L"ZOBRIN_ONEFILE_CHILD", L"ZOBRIN_ONEFILE_TIME_US",
                                 L"ZOBRIN_ONEFILE_RANDOM"};
    result.time_limit_ms = 30000;
    return result;
  }

  process_result run(const wchar_t* image, std::vector<std::pair<std::wstring, std::wstring>> environment = {},
                     int index = 0) {
    DeleteFileW(report_path(index).c_str());
    return run_process(launcher(image), join_command_line({L"typed name", L"an argument"}),
                       options(index, std::move(environment)));
  }

  // The directory the main module ran from, by the report of launch `index`.
  std::wstring module_directory(int index = 0) const {
    const std::vector<std::wstring> found = read_report(report_path(index)).all("module_path");
    return found.empty() ? std::wstring() : directory_of(found.at(0));
  }

  // Starts an instance of e2e_cache (launch 1) whose application runs until the test releases
  // it (release_waiting), and returns once its application is running (its report is written
  // before the wait).
  PROCESS_INFORMATION start_waiting(std::vector<std::pair<std::wstring, std::wstring>> environment = {}) {
    environment.emplace_back(L"ZOBRIN_TEST_WAIT_FOR", release_);
    const process_options waiting = options(1, std::move(environment));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    for (const auto& [name, value] : waiting.set_environment) SetEnvironmentVariableW(name.c_str(), value.c_str());
    std::wstring line = join_command_line({L"typed name"});
    const bool created = CreateProcessW(launcher(L"e2e_cache").c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &started);
    for (const auto& [name, value] : waiting.set_environment) SetEnvironmentVariableW(name.c_str(), nullptr);
    EXPECT_TRUE(created);
    if (!created) return started;
    CloseHandle(started.hThread);
    for (int waited = 0; waited < 1500 && !file_exists(report_path(1)); ++waited) Sleep(20);
    EXPECT_TRUE(file_exists(report_path(1))) << "the waiting instance's application did not start";
    return started;
  }

  // Lets the instance of start_waiting end; returns its exit status (0xDEAD when it did not end).
  DWORD release_waiting(const PROCESS_INFORMATION& started) {
    write_file(release_, "");
    const bool ended = WaitForSingleObject(started.hProcess, 30000) == WAIT_OBJECT_0;
    DWORD status = 0xDEAD;
    if (ended) GetExitCodeProcess(started.hProcess, &status);
    else TerminateProcess(started.hProcess, 0xDEAD);
    CloseHandle(started.hProcess);
    DeleteFileW(release_.c_str());
    return status;
  }

  // Makes the index of `cache` vouch for every directory: their times are set a minute back,
  // long settled, and a start lists them once and records them.
  void settle(const std::wstring& cache) {
    for (const std::wstring& directory : directories_below(cache)) make_older(directory, filetime_minute);
    ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
    ASSERT_TRUE(file_exists(index_of(cache)));
  }

  const std::wstring temp_ = make_scratch_directory(L"cache");
  const std::wstring reports_ = make_scratch_directory(L"cache-reports");
  const std::wstring release_ = reports_ + L"\\release";
};

TEST_F(CachedLauncher, FirstStartMakesTheCacheAndTheSecondRunsFromItRewritingNothing) {
  const process_result first = run(L"e2e_cache");
  ASSERT_EQ(first.exit_code, 0u) << first.out << first.err;
  EXPECT_EQ(first.out, "stdout line from the main module\r\n");
  EXPECT_EQ(first.err, "stderr line from the main module\r\n");
  const std::wstring cache = module_directory();
  ASSERT_EQ(directory_of(cache), version_directory(L"Cached", L"1.0.0.0"));
  EXPECT_TRUE(is_content_id(cache.substr(cache.find_last_of(L'\\') + 1))) << narrow(cache);
  // Only the cache and its index are there: the working directory became the cache.
  EXPECT_EQ(sorted_names_in(directory_of(cache)), cache_and_index(cache));

  // One process: the application runs inside the launcher, with the variables of the default
  // mode's child and argument 0 the launcher's path.
  const auto report = read_report(report_path());
  EXPECT_EQ(report.all("process_id").at(0), std::to_wstring(first.process_id));
  EXPECT_EQ(report.all("ZOBRIN_ONEFILE_DIRECTORY").at(0), own_directory());
  EXPECT_EQ(report.all("ZOBRIN_ORIGINAL_ARGV0").at(0), L"typed name");
  EXPECT_EQ(report.all("ZOBRIN_ONEFILE_PARENT").at(0), L"");
  EXPECT_EQ(report.all("ZOBRIN_ONEFILE_CHILD").at(0), L"");
  const std::vector<std::wstring> argv = report.all("argv");
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], report.all("process_image").at(0));
  EXPECT_EQ(argv[1], L"an argument");
  EXPECT_EQ(report.all("file").size(), 4u) << "the application's four files";

  const auto written = write_times_below(cache);
  ASSERT_EQ(written.size(), 4u);
  // File times on this file system are finer than the gap between the starts.
  Sleep(50);
  const process_result second = run(L"e2e_cache", {{L"ZOBRIN_TEST_EXIT", L"0x80000003"}});
  EXPECT_EQ(second.exit_code, 0x80000003u) << second.err;
  EXPECT_EQ(module_directory(), cache);
  EXPECT_EQ(write_times_below(cache), written) << "the second start rewrote files";
  EXPECT_EQ(sorted_names_in(directory_of(cache)), cache_and_index(cache));
}

TEST_F(CachedLauncher, DifferentContentUnderTheSameVersionTextsGetsAnotherDirectory) {
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring first = module_directory();
  ASSERT_EQ(run(L"e2e_cache_other_content").exit_code, 0u);
  const std::wstring second = module_directory();
  EXPECT_EQ(directory_of(first), directory_of(second));
  EXPECT_NE(first, second);
  EXPECT_EQ(files_below(first).size(), 4u);
  EXPECT_EQ(files_below(second).size(), 5u);
}

TEST_F(CachedLauncher, TenSimultaneousFirstStartsShareOneCacheAndLeaveNoWorkingDirectory) {
  constexpr int starts = 10;
  std::vector<PROCESS_INFORMATION> started(starts);
  for (int index = 0; index < starts; ++index) {
    // The environment block of each start: this process's, with the options' changes.
    const process_options start_options = options(index, {{L"ZOBRIN_TEST_EXIT", std::to_wstring(100 + index)}});
    for (const auto& [name, value] : start_options.set_environment) SetEnvironmentVariableW(name.c_str(), value.c_str());
    std::wstring line = join_command_line({L"typed name"});
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(launcher(L"e2e_cache").c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started[index]))
        << "start " << index << ": error " << GetLastError();
    CloseHandle(started[index].hThread);
  }
  for (const wchar_t* name : {L"TMP", L"TEMP", L"ZOBRIN_TEST_REPORT", L"ZOBRIN_TEST_EXIT"})
    SetEnvironmentVariableW(name, nullptr);
  std::vector<std::wstring> directories;
  for (int index = 0; index < starts; ++index) {
    const bool ended = WaitForSingleObject(started[index].hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(started[index].hProcess, 0xDEAD);
    DWORD status = 0;
    GetExitCodeProcess(started[index].hProcess, &status);
    CloseHandle(started[index].hProcess);
    EXPECT_TRUE(ended) << "start " << index;
    EXPECT_EQ(status, static_cast<DWORD>(100 + index)) << "start " << index;
    directories.push_back(module_directory(index));
  }
  for (int index = 1; index < starts; ++index) EXPECT_EQ(directories[index], directories[0]) << "start " << index;
  // The cache, and its index unless every start's write of it met another's reading.
  std::vector<std::wstring> left = sorted_names_in(version_directory(L"Cached", L"1.0.0.0"));
  if (left.size() == 2) EXPECT_EQ(left, cache_and_index(directories[0]));
  ASSERT_GE(left.size(), 1u);
  EXPECT_EQ(left[0], name_of(directories[0]));
  EXPECT_TRUE(is_content_id(left[0])) << narrow(left[0]);
  EXPECT_EQ(files_below(directories[0]).size(), 4u);
}

TEST_F(CachedLauncher, DeletedAndReplacedFilesAreRestoredWhileAnInstanceRuns) {
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring cache = module_directory();
  const std::string readme = read_file(cache + L"\\readme.txt");
  const std::string notes = read_file(cache + L"\\data\\nested\\deep\\notes.txt");
  const auto files_before = files_below(cache);

  // A first instance runs from the cache until the test lets it end.
  const PROCESS_INFORMATION first = start_waiting();

  // Removed, and replaced by a shorter file: changes of names, which a warm start finds.
  ASSERT_TRUE(DeleteFileW((cache + L"\\readme.txt").c_str()));
  ASSERT_TRUE(DeleteFileW((cache + L"\\data\\nested\\deep\\notes.txt").c_str()));
  write_file(cache + L"\\data\\nested\\deep\\notes.txt", "cut");
  const process_result second = run(L"e2e_cache");
  EXPECT_EQ(second.exit_code, 0u) << second.err;
  EXPECT_EQ(module_directory(), cache);
  EXPECT_EQ(read_file(cache + L"\\readme.txt"), readme);
  EXPECT_EQ(read_file(cache + L"\\data\\nested\\deep\\notes.txt"), notes);
  EXPECT_EQ(files_below(cache), files_before) << "nothing but the application's files";

  EXPECT_EQ(release_waiting(first), 0u) << "the first instance was disturbed";
}

// A name created, removed or renamed at any depth moves its directory's time: the next start
// lists that directory and mends it as a check of every directory would, and leaves what was
// added beside the application alone. It lists only the directories whose times moved: a file
// of another directory changed in place (which no time shows) stays as it is.
TEST_F(CachedLauncher, ANameChangedAtAnyDepthIsFoundByTheNextStart) {
  struct change {
    const char* what;
    void (*make)(const std::wstring& cache);
    std::vector<std::wstring> added;  // what stays beside the application's files
    const wchar_t* bystander;         // changed in place in a directory the change leaves alone
  };
  const change changes[] = {
      {"a top-level file removed", [](const std::wstring& cache) { DeleteFileW((cache + L"\\readme.txt").c_str()); },
       {}, L"data\\empty.bin"},
      {"a deep file removed",
       [](const std::wstring& cache) { DeleteFileW((cache + L"\\data\\nested\\deep\\notes.txt").c_str()); }, {},
       L"readme.txt"},
      {"a deep file renamed",
       [](const std::wstring& cache) {
         MoveFileExW((cache + L"\\data\\nested\\deep\\notes.txt").c_str(),
                     (cache + L"\\data\\nested\\deep\\notes.old").c_str(), 0);
       },
       {L"data\\nested\\deep\\notes.old"}, L"readme.txt"},
      {"a deep file added", [](const std::wstring& cache) { write_file(cache + L"\\data\\nested\\deep\\added", "+"); },
       {L"data\\nested\\deep\\added"}, L"readme.txt"},
      {"a directory removed", [](const std::wstring& cache) { remove_tree(cache + L"\\data\\nested"); }, {},
       L"readme.txt"},
      {"a directory renamed",
       [](const std::wstring& cache) {
         MoveFileExW((cache + L"\\data\\nested").c_str(), (cache + L"\\data\\moved").c_str(), 0);
       },
       {L"data\\moved\\deep\\notes.txt"}, L"readme.txt"},
      {"a directory added at the top",
       [](const std::wstring& cache) {
         CreateDirectoryW((cache + L"\\plugins").c_str(), nullptr);
         write_file(cache + L"\\plugins\\plugin.dll", "+");
       },
       {L"plugins\\plugin.dll"}, L"data\\empty.bin"},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    remove_tree(temp_ + L"\\ZobrinTests");
    ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
    const std::wstring cache = module_directory();
    const std::vector<std::wstring> shipped = files_below(cache);
    std::map<std::wstring, std::string> contents;
    for (const std::wstring& file : shipped) contents[file] = read_file(cache + L"\\" + file);
    settle(cache);

    const std::string in_place = "changed in place";
    write_file(cache + L"\\" + c.bystander, in_place);
    c.make(cache);
    const process_result started = run(L"e2e_cache");
    EXPECT_EQ(started.exit_code, 0u) << started.err;
    std::vector<std::wstring> expected = shipped;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(cache), expected);
    for (const std::wstring& file : shipped)
      EXPECT_EQ(read_file(cache + L"\\" + file), file == c.bystander ? in_place : contents[file]) << narrow(file);
  }
}

// A file changed in place keeps its directory's time, so warm starts run without noticing it.
// The daily check beside the application finds it and removes the index, writing nothing else
// while the application runs; the next start lists every directory and mends the file.
TEST_F(CachedLauncher, AFileChangedInPlaceIsFoundByTheDailyCheckAndMendedByTheNextStart) {
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring cache = module_directory();
  const std::wstring notes_path = cache + L"\\data\\nested\\deep\\notes.txt";
  const std::string notes = read_file(notes_path);
  settle(cache);
  write_file(notes_path, "cut");
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  EXPECT_EQ(read_file(notes_path), "cut") << "a warm start listed a directory whose time had not moved";
  ASSERT_TRUE(file_exists(index_of(cache)));

  // Last used two days ago: the start refreshes the mark, and checks beside the application;
  // its trace says what the check found.
  make_last_used(cache, 2);
  const std::wstring trace_path = reports_ + L"\\trace.txt";
  const PROCESS_INFORMATION running = start_waiting({{L"ZOBRIN_ONEFILE_TRACE", trace_path}});
  for (int waited = 0; waited < 1500 && file_exists(index_of(cache)); ++waited) Sleep(20);
  EXPECT_FALSE(file_exists(index_of(cache))) << "the daily check did not mark the index";
  EXPECT_EQ(read_file(notes_path), "cut") << "the cache was written while the application ran";
  EXPECT_EQ(release_waiting(running), 0u);
  const std::string trace = read_file(trace_path);
  EXPECT_TRUE(std::regex_search(trace, std::regex(" cached [0-9.]+ ms: cache: (warm|checked): [^\r]+\r\n")) &&
              std::regex_search(trace, std::regex(" cached [0-9.]+ ms: cache: the daily full check found 1 entries "
                                                  "damaged, marked for repair, in [0-9]+ ms\r\n")))
      << trace;

  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  EXPECT_EQ(read_file(notes_path), notes);
  EXPECT_TRUE(file_exists(index_of(cache)));
}

// The trace of a cached launcher names its verdict on each start: cold (unpacked and
// published), warm, and repaired with what the check found.
TEST_F(CachedLauncher, TheTraceNamesEachStartsVerdict) {
  const std::wstring trace_path = reports_ + L"\\trace.txt";
  const std::vector<std::pair<std::wstring, std::wstring>> traced = {{L"ZOBRIN_ONEFILE_TRACE", trace_path}};
  ASSERT_EQ(run(L"e2e_cache", traced).exit_code, 0u);
  const std::wstring cache = module_directory();
  std::string trace = read_file(trace_path);
  EXPECT_TRUE(std::regex_search(trace, std::regex("cached [0-9.]+ ms: cache: cold, unpacking into '[^\r]+'\r\n"
                                                  "[^\r]+ cached [0-9.]+ ms: unpacked 4 entries, [^\r]+\r\n"
                                                  "[^\r]+ cached [0-9.]+ ms: cache: published, '[^\r]+'\r\n")))
      << trace;
  settle(cache);
  DeleteFileW(trace_path.c_str());
  ASSERT_EQ(run(L"e2e_cache", traced).exit_code, 0u);
  trace = read_file(trace_path);
  EXPECT_TRUE(std::regex_search(trace, std::regex("cache: warm: [^\r]+ \\(0 directories listed, 0 entries damaged\\)")))
      << trace;
  DeleteFileW(trace_path.c_str());
  ASSERT_TRUE(DeleteFileW((cache + L"\\readme.txt").c_str()));
  ASSERT_EQ(run(L"e2e_cache", traced).exit_code, 0u);
  trace = read_file(trace_path);
  EXPECT_TRUE(std::regex_search(trace, std::regex("cache: repaired: [^\r]+ \\([1-9][0-9]* directories listed, 1 entries damaged\\)")))
      << trace;
}

// An index that is missing or damaged vouches for nothing: the next start lists every
// directory, which finds a file changed in place too, and writes the index anew.
TEST_F(CachedLauncher, AMissingOrDamagedIndexMeansAFullCheckAndANewIndex) {
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring cache = module_directory();
  const std::wstring notes_path = cache + L"\\data\\nested\\deep\\notes.txt";
  const std::string notes = read_file(notes_path);
  struct damage {
    const char* what;
    std::string (*make)(const std::string& index);
  };
  const damage damages[] = {
      {"missing", nullptr},
      {"empty", [](const std::string&) { return std::string(); }},
      {"cut short", [](const std::string& index) { return index.substr(0, index.size() - 1); }},
      {"one byte changed", [](const std::string& index) { return index.substr(0, 17) + char(index[17] ^ 4) + index.substr(18); }},
      {"one byte longer", [](const std::string& index) { return index + '\0'; }},
  };
  for (const damage& d : damages) {
    SCOPED_TRACE(d.what);
    settle(cache);
    const std::string index = read_file(index_of(cache));
    write_file(notes_path, "cut");
    if (d.make == nullptr)
      ASSERT_TRUE(DeleteFileW(index_of(cache).c_str()));
    else
      write_file(index_of(cache), d.make(index));
    ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
    EXPECT_EQ(read_file(notes_path), notes);
    EXPECT_EQ(read_file(index_of(cache)).size(), index.size()) << "the index was not written anew";
  }
}

// A start killed while unpacking leaves its working directory; one is made here as such a
// start leaves it (the name of a working directory, part of the files), since killing a start
// at a chosen moment of its unpacking cannot be timed reliably.
TEST_F(CachedLauncher, AWorkingDirectoryOfAKilledStartIsRemovedByTheNextFirstStart) {
  const std::wstring versions = version_directory(L"Cached", L"1.0.0.0");
  const std::wstring left_behind = versions + L"\\0123456789abcdef~work-4242-abcdefghijk";
  ASSERT_TRUE(SHCreateDirectoryExW(nullptr, (left_behind + L"\\data").c_str(), nullptr) == ERROR_SUCCESS);
  write_file(left_behind + L"\\readme.txt", "half");
  write_file(left_behind + L"\\data\\empty.bin", "");
  // Names of other shapes are never the launcher's to remove.
  const std::wstring foreign = versions + L"\\not a cache~work-1-x";
  ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));

  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  EXPECT_FALSE(directory_exists(left_behind));
  EXPECT_TRUE(directory_exists(foreign));
  EXPECT_EQ(names_in(versions).size(), 3u) << "the cache, its index and the foreign directory";
}

// The housekeeping of a start that creates a cache: the product's caches unused for 30 days
// go, unless an instance holds them; recent ones and the other version stay.
TEST_F(CachedLauncher, OldUnusedCachesGoAndCachesInUseOrUsedLatelyStay) {
  ASSERT_EQ(run(L"e2e_cache_other_version").exit_code, 0u);
  const std::wstring old_version = module_directory();
  make_last_used(old_version, 40);
  const std::wstring held = version_directory(L"Cached", L"0.9.0.0") + L"\\fedcba9876543210";
  const std::wstring recent = version_directory(L"Cached", L"1.5.0.0") + L"\\00000000000000aa";
  for (const std::wstring& directory : {held, recent}) {
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, directory.c_str(), nullptr), ERROR_SUCCESS);
    write_file(directory + L"\\data.txt", "in use");
  }
  make_last_used(held, 40);
  make_last_used(recent, 20);
  const HANDLE holder = hold_like_a_launcher(held);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  ASSERT_TRUE(file_exists(index_of(old_version)));
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring current = module_directory();
  CloseHandle(holder);
  EXPECT_FALSE(directory_exists(old_version)) << "unused for 40 days";
  EXPECT_FALSE(file_exists(index_of(old_version))) << "the index stayed when its cache went";
  EXPECT_EQ(read_file(held + L"\\data.txt"), "in use") << "held by a running instance";
  EXPECT_TRUE(directory_exists(recent)) << "used 20 days ago";

  // Two versions used side by side: the old one, made again, leaves the current one alone.
  ASSERT_EQ(run(L"e2e_cache_other_version").exit_code, 0u);
  EXPECT_TRUE(directory_exists(old_version));
  EXPECT_EQ(files_below(current).size(), 4u);

  // A warm start refreshes a mark older than a day, and only then.
  make_last_used(current, 3);
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  EXPECT_LT(now() - last_write_time(current), day / 24) << "the mark was not refreshed";
  make_last_used(current, 0);
  const std::uint64_t fresh = last_write_time(current);
  Sleep(50);
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  EXPECT_EQ(last_write_time(current), fresh) << "a fresh mark was written again";
}

// The cache, and the company, product and version directories the launcher created for it,
// are private to the running account (Wine keeps the account's and SYSTEM's entries, see
// run_directory_e2e_test), and the launcher runs from them.
TEST_F(CachedLauncher, WhatItCreatesIsPrivate) {
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring account = running_account_sid();
  const std::wstring cache = module_directory();
  for (const std::wstring& directory : {cache, directory_of(cache), temp_ + L"\\ZobrinTests\\Cached", temp_ + L"\\ZobrinTests"}) {
    const read_descriptor read = read_directory_descriptor(directory);
    ASSERT_TRUE(read.read) << narrow(directory);
    EXPECT_EQ(read.owner, account) << narrow(directory);
    for (const std::wstring& sid : read.allowed)
      EXPECT_TRUE(is_private_directory_principal(sid, account)) << narrow(directory + L": " + read.sddl);
  }
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u) << "a warm start runs from what the first made";
}

// A cache, or the directory its rename lands in, that other accounts may write to (Everyone's
// full control, which Wine keeps as mode 0777) is never run from and never written into: not
// even a missing file is restored.
TEST_F(CachedLauncher, ACacheOrParentThatOthersMayWriteToIsRefused) {
  ASSERT_EQ(run(L"e2e_cache").exit_code, 0u);
  const std::wstring cache = module_directory();
  ASSERT_TRUE(DeleteFileW((cache + L"\\readme.txt").c_str()));
  // The parent first: the cache is checked before it, and would be named instead.
  for (const std::wstring& opened : {directory_of(cache), cache}) {
    open_to_everyone(opened);
    const process_result result = run(L"e2e_cache");
    EXPECT_EQ(result.exit_code, 2u) << narrow(opened);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error, directory '" + narrow(opened) + "' is not private: other accounts may write to it.\r\n");
    EXPECT_FALSE(file_exists(report_path())) << "the application ran";
    EXPECT_FALSE(file_exists(cache + L"\\readme.txt")) << "the cache was written into";
    close_to_account(opened);
  }
  // Private again, it is mended and run from.
  EXPECT_EQ(run(L"e2e_cache").exit_code, 0u);
  EXPECT_TRUE(file_exists(cache + L"\\readme.txt"));
}

// The message names the directory whole, in UTF-8 when redirected, whatever its characters:
// the C run time's own conversion would drop the path from its first Cyrillic letter on.
TEST_F(CachedLauncher, ACacheThatCannotBeCreatedGivesOneClearMessage) {
  // A file where the cache's parent directory would go.
  const std::wstring blocked = temp_ + L"\\\u041a\u044d\u0448";  // "Кэш"
  write_file(blocked, "a file");
  const process_result result = run(L"e2e_cache_blocked");
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_EQ(result.out, "");
  const std::string expected_start = "Error, couldn't create cache directory '" + narrow(blocked) + "\\cache'. ([Error ";
  EXPECT_EQ(result.err.substr(0, expected_start.size()), expected_start) << result.err;
  EXPECT_TRUE(std::regex_match(result.err.substr(std::min(expected_start.size(), result.err.size())),
                               std::regex("[0-9]+\\] [^\n]+\\)\r\n")))
      << result.err;
  EXPECT_FALSE(file_exists(report_path())) << "the application ran";
  EXPECT_EQ(read_file(blocked), "a file");
}

TEST_F(CachedLauncher, AMainModuleThatCannotBeLoadedFailsAsInTheDefaultMode) {
  const process_result cached = run(L"e2e_cache_text_main");
  const process_result unpacked = run(L"e2e_text_main");
  EXPECT_EQ(cached.exit_code, 2u);
  EXPECT_EQ(cached.exit_code, unpacked.exit_code);
  EXPECT_EQ(cached.out, unpacked.out);
  // The same message but for where the main module lies, which the system's text names.
  const std::regex message("Error, load DLL\\. \\(\\[Error 193\\] [^%\n]*\\\\readme\\.txt[^%\n]*\\)\r\n");
  EXPECT_TRUE(std::regex_match(cached.err, message)) << cached.err;
  EXPECT_TRUE(std::regex_match(unpacked.err, message)) << unpacked.err;
}

// Without --path-spec the cache lies below the user's local application data.
TEST_F(CachedLauncher, TheDefaultSpecPutsTheCacheBelowLocalApplicationData) {
  wchar_t local[MAX_PATH];
  ASSERT_EQ(real_windows_api.SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local), S_OK);
  const std::wstring company = std::wstring(local) + L"\\ZobrinTests";
  remove_tree(company + L"\\CachedDefault");
  ASSERT_EQ(run(L"e2e_cache_default").exit_code, 0u);
  const std::wstring cache = module_directory();
  EXPECT_EQ(directory_of(cache), company + L"\\CachedDefault\\1.0.0.0");
  EXPECT_TRUE(is_content_id(cache.substr(cache.find_last_of(L'\\') + 1))) << narrow(cache);
  remove_tree(company);
}

}  // namespace
