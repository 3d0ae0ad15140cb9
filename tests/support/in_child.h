// Runs a piece of a test in a forked child, for what must not touch the
// test process itself (its descriptor 0, a second open of a device), and
// returns what the child said.
#pragma once

#include <functional>
#include <string>

namespace test {

// What `body` returned in the child, with " (the child died)" added when it
// did not end normally, and " (the child hung)" when it was still running
// at kRunDeadlineMs and was killed.
std::string in_child(const std::function<std::string()>& body);

// `fd` moved above 0 to 2 (which tests set up themselves), or -1.
int high_fd(int fd);
// A pipe whose ends sit above 0 to 2.
bool make_high_pipe(int p[2]);

}  // namespace test
