#include "app/main.h"
#include "platform/pc.h"
#include "platform/standard_fds.h"

int main(int argc, char** argv) {
  pc::hold_standard_fds();
  pc::exit_program(vantrel::main(argc, argv));
}
