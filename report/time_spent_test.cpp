#include "report/time_spent.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "tests/harness/sim.h"

namespace {

uint64_t in(const TimeSpent& t, Spent s) { return t.in[static_cast<int>(s)]; }

// Marks nest and give back what was marked; a retry takes all of its
// attempt's time, whatever is marked inside; a wait found to have been
// quiet moves to the quiet waits; the whole is the time from start to end.
TEST(TimeSpent, EachStretchFallsToWhatWasMarked) {
  pc::sim::reset();
  time_count_begin();
  pc::delay(3);  // the rest
  {
    TimeOn erasing(Spent::erase);
    pc::delay(40);
    {
      TimeOn pacing(Spent::pacing);
      pc::delay(20);
    }
    pc::delay(5);
    EXPECT_EQ(time_past(Spent::quiet), 5000u);
  }
  {
    RetryTime first(false);
    TimeOn sending(Spent::data);
    pc::delay(7);
  }
  {
    RetryTime again(true);
    TimeOn sending(Spent::data);
    pc::delay(11);
    TimeOn look(Spent::flow);
    pc::delay(13);
  }
  time_data_bytes(1152, 115200);  // 100 ms
  {
    RetryTime again(true);
    time_data_bytes(1152, 115200);  // a retry's bytes are the retry's
  }
  pc::delay(2);
  const TimeSpent& t = time_count_end();
  EXPECT_EQ(in(t, Spent::rest), 5000u);
  EXPECT_EQ(in(t, Spent::erase), 40000u);
  EXPECT_EQ(in(t, Spent::pacing), 20000u);
  EXPECT_EQ(in(t, Spent::quiet), 5000u);
  EXPECT_EQ(in(t, Spent::data), 7000u);
  EXPECT_EQ(in(t, Spent::flow), 0u);
  EXPECT_EQ(in(t, Spent::retry), 24000u);
  EXPECT_EQ(t.total_us, 101000u);
  EXPECT_EQ(t.data_bytes, 1152);
  // More line time than the data phase took: only what it took.
  EXPECT_EQ(t.data_line_us, 7000u);
  pc::delay(50);
  EXPECT_EQ(time_count_end().total_us, 101000u) << "the count ends once";
}

TEST(TimeSpent, TheDataLineTimeIsItsBytesAtTheirSpeeds) {
  pc::sim::reset();
  time_count_begin();
  {
    TimeOn sending(Spent::data);
    time_data_bytes(1920, 19200);    // 1 s
    time_data_bytes(11520, 115200);  // 1 s
    pc::delay(2500);
  }
  const TimeSpent& t = time_count_end();
  EXPECT_EQ(t.data_line_us, 2000000u);
  EXPECT_EQ(t.data_bytes, 13440);
}

}  // namespace
