#pragma once

namespace vantrel {

// The program: switches, then the download run. Returns the exit status.
int main(int argc, char** argv);

}  // namespace vantrel
