// The rules of the parent's pipelined unpack (payload/step_ring.h) by tables: the ring's moves,
// the writers' moves, the order of failures, the paths an earlier file keeps a later entry off,
// and, in a small model of the writers run on these rules alone, which writer gets which entry
// and which failure is reported when.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/step_ring.h"

namespace {

TEST(StepRingRules, TheWalkTakesStepsInOrderAndReportsAFailedStepOnlyWhenItReachesIt) {
  const struct {
    step_ring_counts counts;
    std::uint64_t walk_taken;
    bool interrupted;
    walk_move expected;
  } cases[] = {
      {{0, 0, false}, 0, false, walk_move::wait},
      {{1, 0, false}, 0, false, walk_move::take_step},
      {{5, 2, false}, 2, false, walk_move::take_step},
      {{5, 5, false}, 5, false, walk_move::wait},
      // Steps that writers still need stay in the ring; the walk goes by its own count.
      {{5, 1, false}, 5, false, walk_move::wait},
      {{5, 1, false}, 3, false, walk_move::take_step},
      // The decoder failed after 5 steps: the walk still gets every one of them first.
      {{5, 2, true}, 2, false, walk_move::take_step},
      {{5, 4, true}, 4, false, walk_move::take_step},
      {{5, 5, true}, 5, false, walk_move::stream_ended},
      {{5, 0, true}, 5, false, walk_move::stream_ended},
      {{0, 0, true}, 0, false, walk_move::stream_ended},
      // An interrupt stops the walk whatever else is pending.
      {{0, 0, false}, 0, true, walk_move::stop},
      {{5, 2, false}, 2, true, walk_move::stop},
      {{5, 5, true}, 5, true, walk_move::stop},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_walk_move(c.counts, c.walk_taken, c.interrupted), c.expected)
        << c.counts.decoded << " decoded, walk took " << c.walk_taken << ", ended " << c.counts.decoder_ended
        << ", interrupted " << c.interrupted;
}

TEST(StepRingRules, TheDecoderStaysAtMostTheRingAheadOfWhatIsReleasedAndQuitsWhenAsked) {
  const struct {
    step_ring_counts counts;
    bool quit_requested;
    decoder_move expected;
  } cases[] = {
      {{0, 0, false}, false, decoder_move::decode},
      {{15, 0, false}, false, decoder_move::decode},
      {{16, 0, false}, false, decoder_move::wait},
      {{40, 24, false}, false, decoder_move::wait},
      {{40, 25, false}, false, decoder_move::decode},
      {{16, 0, false}, true, decoder_move::quit},
      {{3, 1, false}, true, decoder_move::quit},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_decoder_move(c.counts, 16, c.quit_requested), c.expected)
        << c.counts.decoded << " decoded, " << c.counts.released << " released, quit " << c.quit_requested;
}

TEST(StepRingRules, AStepIsReleasedOnlyOnceNobodyNeedsAnyOfItsBytes) {
  const struct {
    std::uint64_t step_end;
    std::uint64_t needed_from;
    bool releasable;
  } cases[] = {
      {131072, 131072, true},   // everyone is past its last byte
      {131072, 131071, false},  // someone still needs its last byte
      {131072, 0, false},
      {0, 0, true},  // a step that only consumed input holds nothing
      {262144, UINT64_MAX, true},  // nobody needs anything
  };
  for (const auto& c : cases)
    EXPECT_EQ(step_releasable(c.step_end, c.needed_from), c.releasable) << c.step_end << " " << c.needed_from;
}

TEST(StepRingRules, AWriterTakesDecodedBytesAndMeetsTheStreamsEndOnlyPastTheDecodedOnes) {
  const struct {
    std::uint64_t decoded_end;
    bool decoder_ended;
    std::uint64_t offset;
    bool stop;
    bytes_move expected;
  } cases[] = {
      {100, false, 99, false, bytes_move::take},
      {100, false, 100, false, bytes_move::wait},
      {100, true, 99, false, bytes_move::take},  // decoded before the failed step: still written
      {100, true, 100, false, bytes_move::stream_ended},
      {100, false, 50, true, bytes_move::stop},
      {100, true, 100, true, bytes_move::stop},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_bytes_move(c.decoded_end, c.decoder_ended, c.offset, c.stop), c.expected)
        << c.decoded_end << " decoded, ended " << c.decoder_ended << ", offset " << c.offset << ", stop " << c.stop;
}

TEST(WriterRules, FailuresAreOrderedAsTheSequentialUnpackMeetsThem) {
  const struct {
    failure_point a;
    failure_point b;
    bool a_first;
  } cases[] = {
      {{3, failure_stage_chunk(9)}, {4, failure_stage_header}, true},  // an entry's last chunk before the next name
      {{4, failure_stage_header}, {4, failure_stage_open}, true},      // its name before its file
      {{4, failure_stage_open}, {4, failure_stage_chunk(0)}, true},    // its file before its content
      {{4, failure_stage_chunk(2)}, {4, failure_stage_chunk(1)}, false},
      {{5, failure_stage_open}, {4, failure_stage_chunk(1000)}, false},
      {{0, failure_stage_header}, no_failure, true},
      {no_failure, {7, failure_stage_open}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_earlier(c.a, c.b), c.a_first) << c.a.entry << "/" << c.a.stage << " against " << c.b.entry << "/"
                                               << c.b.stage;
    EXPECT_FALSE(is_earlier(c.a, c.a));
  }
}

TEST(WriterRules, AFailureIsSettledOnceEveryEarlierEntryIsCompleteAndLaterWorkIsNotWanted) {
  const struct {
    failure_point first;
    std::uint64_t complete;
    bool settled;
  } cases[] = {
      {{5, failure_stage_open}, 5, true},
      {{5, failure_stage_open}, 4, false},  // entry 4 may still fail earlier
      {{0, failure_stage_chunk(3)}, 0, true},
      {no_failure, 100, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_settled(c.first, {200, 200, c.complete, false}), c.settled) << c.first.entry << " " << c.complete;
  EXPECT_TRUE(entry_wanted(4, {5, failure_stage_open}));
  EXPECT_FALSE(entry_wanted(5, {5, failure_stage_open}));
  EXPECT_FALSE(entry_wanted(6, {5, failure_stage_open}));
  EXPECT_TRUE(entry_wanted(1000000, no_failure));
}

TEST(WriterRules, AWriterTakesTheOldestWaitingEntryUntilTheWalkEndsOrAFailureComesBeforeIt) {
  const struct {
    entry_counts counts;
    failure_point first;
    bool stop;
    writer_move expected;
  } cases[] = {
      {{3, 1, 0, false}, no_failure, false, writer_move::take_entry},
      {{3, 3, 2, false}, no_failure, false, writer_move::wait},  // the walk may hand out more
      {{3, 3, 2, true}, no_failure, false, writer_move::quit},
      {{3, 2, 2, true}, no_failure, false, writer_move::take_entry},
      // Entries at or after the first failure are never taken: the walk stops everyone.
      {{5, 3, 1, false}, {2, failure_stage_chunk(0)}, false, writer_move::wait},
      {{5, 3, 1, false}, {3, failure_stage_open}, false, writer_move::wait},
      {{5, 3, 1, false}, {4, failure_stage_open}, false, writer_move::take_entry},
      {{5, 1, 0, false}, no_failure, true, writer_move::quit},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_writer_move(c.counts, c.first, c.stop), c.expected)
        << c.counts.handed << " handed, " << c.counts.taken << " taken, walk ended " << c.counts.walk_ended
        << ", failure at " << c.first.entry << ", stop " << c.stop;
}

TEST(WriterRules, AFileThatCannotBeCreatedAnewIsOpenedOnlyInSequence) {
  EXPECT_TRUE(may_open_in_sequence(0, {1, 1, 0, false}));
  EXPECT_TRUE(may_open_in_sequence(7, {9, 9, 7, false}));
  EXPECT_FALSE(may_open_in_sequence(7, {9, 9, 6, false}));
}

TEST(WriterRules, AnEarlierFileMayLieOnTheSameFileOrOnALaterEntrysDirectories) {
  const struct {
    const wchar_t* file;
    const wchar_t* path;
    bool may;
  } cases[] = {
      {LR"(\data\a.bin)", LR"(\data\a.bin)", true},         // the same name twice
      {LR"(\data\A.BIN)", LR"(\Data\a.bin)", true},         // apart only in ASCII case
      {LR"(\data)", LR"(\data\a.bin)", true},               // a file where a directory must go
      {LR"(\data)", LR"(\data\sub\a.bin)", true},
      {LR"(\DATA)", LR"(\data\a.bin)", true},
      {LR"(\data)", LR"(\database.bin)", false},            // a longer name is another name
      {LR"(\data\a.bin)", LR"(\data)", false},              // below, not on the path
      {LR"(\data\a.bin)", LR"(\data\b.bin)", false},
      {L"\\d\u00e9j\u00e0.txt", L"\\D\u00c9J\u00c0.TXT", true},  // beyond ASCII: may be the same
      {L"\\\u0436", L"\\a", false},                       // beyond ASCII against ASCII: never
      {LR"(\a[)", LR"(\a{)", false},                        // only letters fold
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_lie_on_path(c.file, c.path), c.may) << testing::PrintToString(std::wstring(c.file)) << " on "
                                                      << testing::PrintToString(std::wstring(c.path));
}

TEST(WriterRules, OneWriterPerProcessorUpToTheMost) {
  const struct {
    std::size_t processors;
    std::size_t writers;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {64, max_entry_writers}};
  for (const auto& c : cases) EXPECT_EQ(writers_for_processors(c.processors), c.writers) << c.processors;
}

// ---------------------------------------------------------------------------------------------
// A model of the writers on these rules alone: the walk has handed out every entry; each tick,
// each writer that finishes its entry completes it or fails it, and each writer without one, in
// the order of their numbers, asks next_writer_move. A writer drops an entry once it is no
// longer wanted. The first failure is reported at the first tick at which it is settled.

struct model_entry {
  int ticks;   // how long its writer works on it
  bool fails;  // at its first chunk, at the end of its ticks
};

struct model_outcome {
  std::vector<int> writer_of;  // -1: never taken
  long long reported = -1;     // the entry whose failure is reported, or -1
  int reported_at = -1;
};

model_outcome run_model(std::size_t writers, const std::vector<model_entry>& entries) {
  entry_counts counts = {entries.size(), 0, 0, true};
  failure_point first = no_failure;
  std::vector<int> entry_of(writers, -1);
  std::vector<int> done_at(writers, 0);
  std::vector<bool> complete(entries.size(), false);
  model_outcome outcome;
  outcome.writer_of.assign(entries.size(), -1);
  for (int tick = 0; tick < 1000 && counts.complete < counts.handed; ++tick) {
    for (std::size_t w = 0; w < writers; ++w) {
      const int entry = entry_of[w];
      if (entry < 0) continue;
      if (!entry_wanted(entry, first)) {
        entry_of[w] = -1;
      } else if (done_at[w] == tick) {
        entry_of[w] = -1;
        const failure_point point = {static_cast<std::uint64_t>(entry), failure_stage_chunk(0)};
        if (!entries[entry].fails)
          complete[entry] = true;
        else if (is_earlier(point, first))
          first = point;
      }
    }
    while (counts.complete < counts.handed && complete[counts.complete]) ++counts.complete;
    if (failure_settled(first, counts)) {
      outcome.reported = static_cast<long long>(first.entry);
      outcome.reported_at = tick;
      break;
    }
    for (std::size_t w = 0; w < writers; ++w) {
      if (entry_of[w] >= 0 || next_writer_move(counts, first, false) != writer_move::take_entry) continue;
      const auto entry = static_cast<int>(counts.taken++);
      entry_of[w] = entry;
      done_at[w] = tick + entries[entry].ticks;
      outcome.writer_of[entry] = static_cast<int>(w);
    }
  }
  return outcome;
}

TEST(WriterRules, EntriesGoOutInStreamOrderToWhicheverWriterIsFree) {
  const struct {
    const char* what;
    std::size_t writers;
    std::vector<model_entry> entries;
    std::vector<int> writer_of;
  } cases[] = {
      {"a large first file keeps one writer", 2, {{5, false}, {1, false}, {1, false}, {1, false}, {1, false}},
       {0, 1, 1, 1, 1}},
      {"equal files go round", 3, {{1, false}, {1, false}, {1, false}, {1, false}, {1, false}, {1, false}},
       {0, 1, 2, 0, 1, 2}},
      {"a writer free first takes the next", 2, {{2, false}, {3, false}, {1, false}, {1, false}, {1, false}},
       {0, 1, 0, 0, 1}},
      {"one writer takes them all", 1, {{1, false}, {2, false}, {1, false}}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const model_outcome outcome = run_model(c.writers, c.entries);
    EXPECT_EQ(outcome.writer_of, c.writer_of) << c.what;
    EXPECT_EQ(outcome.reported, -1) << c.what;
  }
}

TEST(WriterRules, TheFailureFirstInStreamOrderIsReportedOnceSettledWhicheverCameFirst) {
  const struct {
    const char* what;
    std::size_t writers;
    std::vector<model_entry> entries;
    long long reported;
    int reported_at;
    std::vector<int> writer_of;
  } cases[] = {
      {"waits for the earlier entries, takes nothing after it", 2,
       {{4, false}, {1, false}, {1, true}, {1, false}}, 2, 4, {0, 1, 1, -1}},
      {"an earlier entry failing later wins", 2,
       {{6, true}, {1, false}, {1, true}, {1, false}}, 0, 6, {0, 1, 1, -1}},
      {"a later entry being written is dropped", 3,
       {{1, false}, {3, true}, {9, false}, {1, false}}, 1, 3, {0, 1, 2, 0}},
      {"the first entry failing settles at once", 2, {{1, true}, {5, false}}, 0, 1, {0, 1}},
  };
  for (const auto& c : cases) {
    const model_outcome outcome = run_model(c.writers, c.entries);
    EXPECT_EQ(outcome.reported, c.reported) << c.what;
    EXPECT_EQ(outcome.reported_at, c.reported_at) << c.what;
    EXPECT_EQ(outcome.writer_of, c.writer_of) << c.what;
  }
}

}  // namespace
