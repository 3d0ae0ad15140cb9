/*
 * Writes traces into a temporary directory and compares the whole file text, or the error text
 * when the path cannot be opened.
 */
#include "board/trace.h"

#include <gtest/gtest.h>

#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace board {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  const test::TempDir dir_{"trace"};
  const std::string path_ = dir_ / "trace";
};

TEST_F(TraceTest, BothWaysMergedByTimeWhatCameInFirstAtATie) {
  BoardState state;
  // The length is given because the NUL would otherwise end the string after one byte.
  state.received = std::string("a\0\xff", 3);
  // 30 ties with the sent '.', and 5000000000 does not fit in 32 bits, so a narrowed time would
  // show.
  state.received_at_us = {10, 30, 5000000000};
  state.sent = "X.";
  state.sent_at_us = {20, 30};
  std::string err;
  ASSERT_TRUE(write_trace(path_, state, &err)) << err;
  EXPECT_EQ(test::read_file(path_), "10 r 61\n20 s 58\n30 r 00\n30 s 2e\n5000000000 r ff\n");
}

TEST_F(TraceTest, ReplacesAnOldTraceAndAnEmptyRunGivesAnEmptyFile) {
  std::string err;
  ASSERT_TRUE(check_trace_path(path_, &err)) << err;
  BoardState state;
  state.sent = "ab";
  state.sent_at_us = {1, 2};
  ASSERT_TRUE(write_trace(path_, state, &err)) << err;
  // This write has no bytes to put out, so the empty file proves that opening truncates.
  ASSERT_TRUE(write_trace(path_, BoardState{}, &err)) << err;
  EXPECT_EQ(test::read_file(path_), "");
}

TEST_F(TraceTest, AnUnwritablePlaceIsNamed) {
  const std::string bad = dir_ / "no/such/dir/trace";
  std::string err;
  EXPECT_FALSE(check_trace_path(bad, &err));
  EXPECT_NE(err.find("cannot write the trace " + bad), std::string::npos) << err;
  err.clear();
  EXPECT_FALSE(write_trace(bad, BoardState{}, &err));
  EXPECT_NE(err.find(bad), std::string::npos) << err;
}

}  // namespace
}  // namespace board
