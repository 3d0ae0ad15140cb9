#include "app/main.h"
#include "platform/pc.h"

int main(int argc, char** argv) { pc::exit_program(vantrel::main(argc, argv)); }
