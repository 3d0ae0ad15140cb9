// What the quick exchanges have learned of the monitor on this run. A
// fresh record knows nothing: every exchange is the faithful one until a
// description teaches the prompt.
#pragma once

inline constexpr int kQuickPromptMax = 16;

struct QuickLearned {
  char prompt[kQuickPromptMax + 1] = {};  // how the monitor ends an answer; empty until learned
  int prompt_length = 0;
  // The last exchange ended on the prompt: the monitor waits for a command,
  // and the first character of the next goes without a pause.
  bool monitor_waits = false;
  // The last exchange, an erase, ended with the monitor still erasing.
  bool erase_unended = false;
};
