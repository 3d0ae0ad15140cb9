/*
 * Prints the help text and returns; ending the program is left to the caller. main exits with 1
 * after it, and download_run returns the status it was given.
 */
#include "app/usage.h"

#include <cstdio>

#include "record/target_info.h"

void usage() {
  // The whole text is one format string, the version included, so a literal percent sign in it
  // would have to be doubled. Its one %s takes the device name in force at the call: main has by
  // then read DOWNLOAD and any -d that came before.
  std::printf(
      "vantrel " VANTREL_VERSION " - burns files into the flash of a target board over a serial line.\n"
      "Function:    Burn files into flash memories.\n"
      "Usage:       vantrel [switches]... filename[@0xLoadaddress]...\n"
      "Switches:    -?            You know that already...\n"
      "          -d -device NAME  Download device.\n"
      "          -i -interactive  Go interactive after download.\n"
      "          -l -log          Log serial communications.\n"
      "          -n -no-erase     Do not erase before downloading.\n"
      "          -q -quiet        Be vewwy vewwy quiet. I'm hunting wabbits...\n"
      "          -s -slowly       Burning it slowly with 19200 bps.\n"
      "          -v -verbose      Talk. More -v will talk more.\n"
      "          -y -yakk         Go interactive before download.\n"
      "             -test-console Test console with loopback.\n"
      "Environment: DOWNLOAD      Name of Download device.\n"
      "Defaults:    Download device: %s.\n"
      "Precedence:  Command line arguments > environment > default.\n"
      "Loadaddress: The loadaddress per file is specified in hex with\n"
      "             leading '0x' and without separating white space.\n"
      "             The separating '@' can be replaced by ','.\n"
      "Exit:        0: OK;  1: Failed\n",
      target_info.device_name);
}
