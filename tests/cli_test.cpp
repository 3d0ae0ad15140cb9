// The whole program from its command line: switches, usage, statuses,
// logs, and the first path to a port and back, on the virtual clock.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/in_child.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace {

using test::key_at;
using test::kAltX;
using test::LineSetup;
using test::run_main;
using test::RunResult;
using test::RunSetup;

// Everything after the notice line, with the device name shown.
std::string usage_body(const std::string& device) {
  // Compared byte for byte, so a change to the program's usage text has to be made here too. The
  // device name goes into the Defaults line and nowhere else.
  return "Function:    Burn files into flash memories.\n"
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
         "Defaults:    Download device: " +
         device +
         ".\n"
         "Precedence:  Command line arguments > environment > default.\n"
         "Loadaddress: The loadaddress per file is specified in hex with\n"
         "             leading '0x' and without separating white space.\n"
         "             The separating '@' can be replaced by ','.\n"
         "Exit:        0: OK;  1: Failed\n";
}

// The usage text exactly: a notice line of our own, then the fixed lines.
void expect_usage(const std::string& out, const std::string& device) {
  // The wording of the notice line is left free; it must only be there and not be empty. Without a
  // newline, nl + 1 would wrap to 0 and compare the whole text, which the ASSERT prevents.
  size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_GT(nl, 0u) << "a notice line opens the text";
  EXPECT_EQ(out.substr(nl + 1), usage_body(device));
}

// rfind with position 0 can match only at the very start, so a long text is not searched through
// as find would do.
bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// A default line on COM1 lets the port open, but nothing on it answers or echoes: a run that gets
// as far as identification ends with "No target found." and status 1. Tests that need more change
// the returned setup.
RunSetup with_com1(std::vector<std::string> args) {
  RunSetup s;
  s.args = std::move(args);
  s.lines[1] = LineSetup{};
  return s;
}

// The line is wired and a file is named, so zero port accesses mean that the switch stopped the
// run, not that there was nothing to open. "-he" checks that a shortened long name works behind a
// single dash.
TEST(CommandLine, HelpSwitchesShowUsageAndTouchNoPort) {
  for (const char* sw : {"-?", "-h", "-help", "--help", "-he"}) {
    RunResult r = run_main(with_com1({sw, "file.bin"}));
    EXPECT_EQ(r.status, 1) << sw;
    expect_usage(r.out, "com1");
    EXPECT_EQ(r.err, "") << sw;
    EXPECT_EQ(r.port_accesses, 0u) << sw;
  }
}

// The diagnostics are matched as fragments because the rest of the line is the library's wording.
// "-x" is refused as an unknown long name, while "-vx" is read as a cluster whose v is accepted
// and whose x is not, hence the different words.
TEST(CommandLine, RejectedSwitchGivesTheLibrarysWordsThenUsage) {
  struct {
    std::vector<std::string> args;
    const char* diagnostic;
  } cases[] = {
      {{"-x"}, "unrecognized option '-x'"},
      {{"-d"}, "requires an argument"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-vx"}, "invalid option -- 'x'"},
  };
  for (auto& c : cases) {
    RunResult r = run_main(with_com1(c.args));
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
    expect_usage(r.out, "com1");
    EXPECT_EQ(r.port_accesses, 0u);
  }
}

// --version beside -verbose: every spelling that read as -verbose still
// does, to the byte; the spellings of --version were refused before.
TEST(CommandLine, VersionLeavesEverySpellingOfVerboseAsItWas) {
  // "-ver" begins both verbose and version and must stay verbose; the fourth letter decides, so
  // "-verb" is verbose and "-vers" is version. A name longer than either, or a value given with
  // "=", is refused.
  enum Reads { kVerbose, kVerboseTwice, kVersion, kRefused };
  struct {
    const char* arg;
    Reads reads;
  } cases[] = {
      {"-v", kVerbose},          {"-ve", kVerbose},        {"-ver", kVerbose},     {"-verb", kVerbose},
      {"-verbose", kVerbose},    {"--v", kVerbose},        {"--ve", kVerbose},    {"--ver", kVerbose},
      {"--verbo", kVerbose},     {"--verbose", kVerbose},  {"-vv", kVerboseTwice}, {"--version", kVersion},
      {"-version", kVersion},    {"-vers", kVersion},      {"--versio", kVersion}, {"-versions", kRefused},
      {"--verbosely", kRefused}, {"-version=1", kRefused}, {"-ve=1", kRefused},
  };
  // -q first: one -v shows the device line again, a second echoes commands.
  const RunResult verbose = run_main(with_com1({"-q", "-v"}));
  // The two baselines come from the plain spellings; the table's other spellings are compared with
  // them instead of with fixed texts.
  const RunResult twice = run_main(with_com1({"-q", "-v", "-v"}));
  // If the baselines were alike, the loop could not tell one -v from two and "-vv" would prove
  // nothing.
  ASSERT_NE(verbose.err, twice.err);
  for (auto& c : cases) {
    RunResult r = run_main(with_com1({"-q", c.arg}));
    switch (c.reads) {
      case kVerbose:
      case kVerboseTwice: {
        const RunResult& as = c.reads == kVerbose ? verbose : twice;
        EXPECT_EQ(r.status, as.status) << c.arg;
        EXPECT_EQ(r.out, as.out) << c.arg;
        EXPECT_EQ(r.err, as.err) << c.arg;
        break;
      }
      case kVersion:
        EXPECT_EQ(r.status, 0) << c.arg;
        // VANTREL_VERSION has to be a string literal: the compiler joins it with its neighbours
        // into one text.
        EXPECT_EQ(r.out, "vantrel " VANTREL_VERSION "\n") << c.arg;
        EXPECT_EQ(r.err, "") << c.arg;
        EXPECT_EQ(r.port_accesses, 0u) << c.arg;
        break;
      case kRefused:
        EXPECT_EQ(r.status, 1) << c.arg;
        expect_usage(r.out, "com1");
        EXPECT_TRUE(starts_with(r.err, "vantrel: ")) << c.arg << ": " << r.err;
        EXPECT_EQ(r.port_accesses, 0u) << c.arg;
        break;
    }
  }
}

// The usage text's Defaults line serves as the probe, so no port has to be opened to learn which
// name won. "-?" stands last, after the device switches have been read; of two -d switches the
// later one counts.
TEST(CommandLine, DeviceNameFromSwitchThenEnvironmentThenDefault) {
  struct {
    std::vector<std::string> args;
    const char* download;
    const char* shown;
  } cases[] = {
      {{"-?"}, nullptr, "com1"},
      {{"-?"}, "com2", "com2"},
      {{"-d", "com3", "-?"}, "com2", "com3"},
      {{"-dcom4", "-?"}, nullptr, "com4"},
      {{"-device=com2", "-?"}, nullptr, "com2"},
      {{"--device", "com3", "-?"}, nullptr, "com3"},
      {{"-de", "com4", "-?"}, nullptr, "com4"},
      {{"-d", "com3", "-d", "com2", "-?"}, nullptr, "com2"},
  };
  for (auto& c : cases) {
    RunSetup s = with_com1(c.args);
    if (c.download) s.env.push_back({"DOWNLOAD", c.download});
    RunResult r = run_main(s);
    EXPECT_EQ(r.status, 1);
    expect_usage(r.out, c.shown);
  }
}

// Both com2 and com3 are wired, so the losing name could have been opened as well; its empty speed
// list shows that it was left alone.
TEST(CommandLine, RunOpensTheNamedDeviceAtNineteenTwoHundred) {
  RunSetup s;
  s.lines[2] = LineSetup{};
  s.lines[3] = LineSetup{};
  s.env.push_back({"DOWNLOAD", "com3"});
  s.args = {"-d", "com2"};
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 1) << "nothing was loaded";
  EXPECT_TRUE(starts_with(r.out, "Comm. device name:  com2\n")) << r.out;
  EXPECT_EQ(r.lines[2].speeds, (std::vector<int32_t>{19200}));
  EXPECT_TRUE(r.lines[3].speeds.empty());
  EXPECT_TRUE(r.ports[2].present);
  // The divisor counts in units of 115200, the UART crystal's 1843200 Hz divided by 16: 115200 /
  // 19200 = 6.
  EXPECT_EQ(r.ports[2].divisor, 6) << "19200 on the host";
  EXPECT_EQ(r.ports[2].ier, 0) << "closed at the end";
  EXPECT_TRUE(r.ports[2].vector_is_bios);
  EXPECT_FALSE(r.ports[1].present) << "no line was wired to com1";

  // The same setup without -d: DOWNLOAD is still com3 and now decides.
  s.args = {};
  r = run_main(s);
  EXPECT_TRUE(starts_with(r.out, "Comm. device name:  com3\n")) << r.out;
  EXPECT_EQ(r.lines[3].speeds, (std::vector<int32_t>{19200}));
}

// One -v outweighs -q whichever comes first: "-vvv -q" shows the line just as "-q -v" does.
// Clusters and shortened names count like the full switches, so "-nq" is quiet.
TEST(CommandLine, QuietAndVerboseDecideTheDeviceLine) {
  struct {
    std::vector<std::string> args;
    bool shown;
  } cases[] = {
      {{}, true}, {{"-q"}, false}, {{"-quiet"}, false}, {{"-q", "-v"}, true}, {{"-qv"}, true},
      {{"-v"}, true}, {{"-vvv", "-q"}, true}, {{"-nq"}, false}, {{"-s", "-no", "-q"}, false},
  };
  for (auto& c : cases) {
    // with_com1 takes its arguments by value, so c.args is still whole for the failure message
    // below. That message checks for an empty list first, because the first case has no args[0].
    RunResult r = run_main(with_com1(c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(starts_with(r.out, "Comm. device name:  com1\n"), c.shown) << (c.args.empty() ? "" : c.args[0]);
    // Goes to standard error in the quiet cases too: -q hides the device line, not the failure.
    EXPECT_NE(r.err.find("No target found."), std::string::npos) << r.err;
  }
}

TEST(CommandLine, SwitchesAndFilesMixUnlessPosixlyCorrectOrDoubleDash) {
  // -q behind a file is still a switch; behind "--", or with
  // POSIXLY_CORRECT after the first file, it is a file argument.
  RunResult mixed = run_main(with_com1({"file.bin", "-q"}));
  // The device line tells how -q was read: missing when it was a switch, present when it was a
  // file name.
  EXPECT_FALSE(starts_with(mixed.out, "Comm. device name:")) << mixed.out;
  RunResult dashed = run_main(with_com1({"--", "-q"}));
  EXPECT_TRUE(starts_with(dashed.out, "Comm. device name:  com1\n"));
  RunSetup posix = with_com1({"file.bin", "-q"});
  posix.env.push_back({"POSIXLY_CORRECT", "1"});
  EXPECT_TRUE(starts_with(run_main(posix).out, "Comm. device name:  com1\n"));
}

// What counts is the first file argument, not the first word: in the second case "/?" follows -i
// and still gives the usage, and the terminal that -i asks for never touches the port.
TEST(CommandLine, SlashQuestionFirstShowsUsageAndOpensNothing) {
  for (auto args : {std::vector<std::string>{"/?"}, std::vector<std::string>{"-i", "/?", "file.bin"}}) {
    RunResult r = run_main(with_com1(args));
    EXPECT_EQ(r.status, 1);
    expect_usage(r.out, "com1");
    EXPECT_EQ(r.port_accesses, 0u);
  }
  RunResult later = run_main(with_com1({"file.bin", "/?"}));
  EXPECT_TRUE(starts_with(later.out, "Comm. device name:  com1\n")) << "only a first \"/?\" is the usage";
}

// A name that is neither a port nor a line says what is taken.
TEST(CommandLine, DeviceThatIsNoPort) {
  // com0 and com5 lie just outside the range, com12 begins like a valid name, and COM1 shows that
  // case matters. The device line is printed before the open is tried, so it repeats even a
  // refused name; the empty one leaves nothing after the colon.
  for (const std::string name : {"com5", "com0", "COM1", "com12", "lpt1", "ttyUSB9", ""}) {
    SCOPED_TRACE(name);
    RunResult r = run_main(with_com1({"-d", name, "file.bin"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Comm. device name:  " + name + "\n");
    EXPECT_EQ(r.err, "vantrel: " + (name.empty() ? "no device named" : name) +
                         ": use com1 to com4, or a device path or line address\nCannot open device: " + name + "\n");
  }
}

TEST(CommandLine, HostDeviceThatIsNotThereSaysWhy) {
  RunSetup s;
  // The variable ties com2 to a host path, so the name itself is valid and the failure comes from
  // opening the path.
  s.env.push_back({"VANTREL_COM2", "/dev/vantrel-no-such-port"});
  s.args = {"-d", "com2"};
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/dev/vantrel-no-such-port"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Cannot open device: com2\n"), std::string::npos);
  // The first "Cannot open device" is also the last "Cannot" of any kind, so the failure is
  // reported once and no other such message follows it.
  EXPECT_EQ(r.err.find("Cannot open device"), r.err.rfind("Cannot"));
  EXPECT_LT(r.end_us, 1000u) << "no waiting for a port that is not there";
}

TEST(Logs, MissingWithoutTheSwitch) {
  RunResult r = run_main(with_com1({}));
  EXPECT_FALSE(r.has_ilog);
  EXPECT_FALSE(r.has_olog);
}

TEST(Logs, CannotOpenGivesTheSystemsReason) {
  // "i.log" a directory: nothing can be opened in its place.
  const test::TempDir first("logs"), second("logs");
  RunSetup s = with_com1({"-l"});
  s.dir = first.path();
  mkdir((s.dir + "/i.log").c_str(), 0755);
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot open logfiles: Is a directory\n");
  // The logs are opened before the port, so a log that fails leaves the hardware as it was.
  EXPECT_EQ(r.port_accesses, 0u);

  // "o.log" fails: "i.log" stays behind, created and empty.
  s.dir = second.path();
  mkdir((s.dir + "/o.log").c_str(), 0755);
  r = run_main(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot open logfiles: Is a directory\n");
  EXPECT_TRUE(r.has_ilog);
  EXPECT_EQ(r.ilog, "");
}

// A folder, or a log in it, that the user may not write: the system's
// reason, then the folder -l writes into. Root writes anywhere: as root,
// the run is nobody's.
TEST(Logs, DirectoryNotWritable) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && !nobody) GTEST_SKIP() << "root writes anywhere, and there is no nobody to be";
  const struct {
    const char* what;
    mode_t folder;
    const char* read_only;  // a log already there that may not be written
    const char* failing;
  } cases[] = {
      {"a folder that may not be written", 0555, nullptr, "i.log"},
      {"i.log there, read-only", 0777, "i.log", "i.log"},
      {"o.log there, read-only", 0777, "o.log", "o.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir("logs");
    if (c.read_only) {
      dir.put(c.read_only, "");
      ASSERT_EQ(chmod((dir / c.read_only).c_str(), 0444), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder), 0);
    const std::string said = test::in_child([&]() -> std::string {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
        return "cannot become nobody";
      RunSetup s = with_com1({"-l"});
      s.dir = dir.path();
      RunResult r = run_main(s);
      return std::to_string(r.status) + "|" + r.err;
    });
    EXPECT_EQ(said, "1|Cannot open logfiles: Permission denied\n-l writes i.log and o.log into the current folder, " +
                        dir.path() + ": " + c.failing + " may not be written there; run from a folder you may write\n");
  }
}

TEST(Logs, HoldTheTrafficOfTheTerminal) {
  RunSetup s;
  // The length is given because the text starts with a NUL, at which a plain C string would end: 1
  // + 5 + 1 = 7 bytes. They also check that the log stays raw, with 0x00 and 0xFF kept.
  s.lines[1] = LineSetup{38400, true, {{0, std::string("\0hello\xff", 7)}}};
  s.args = {"-l", "-y", "-q", "/?"};  // "/?": the run ends before it opens the port
  s.keys = {key_at(200, "ab\r"), key_at(400, kAltX)};
  RunResult r = run_main(s);
  // ALT-X ends the terminal and is not sent, so it does not appear in the log.
  EXPECT_EQ(r.olog, "ab\r");
  EXPECT_EQ(r.ilog, std::string("\0hello\xff", 7) + "ab\r") << "what was received, echo included";
}

// Switches act in the order they stand: -y comes before -d and opens the default com1, and only
// then is com2 named for the run. Swapping them would put the terminal on com2.
TEST(Yakk, TerminalBeforeTheRunAtThePortsOwnSpeed) {
  RunSetup s;
  s.lines[1] = LineSetup{38400, true, {}};
  s.lines[2] = LineSetup{57600, false, {}};
  s.args = {"-y", "-d", "com2", "file.bin"};
  s.keys = {key_at(100, "hi"), key_at(300, kAltX)};
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(starts_with(r.err, "\nHit ALT-X to exit!\nhi")) << r.err;
  EXPECT_EQ(r.lines[1].sent, "hi") << "-y uses the device named before it";
  EXPECT_TRUE(r.lines[1].speeds.empty()) << "-y leaves the speed alone";
  EXPECT_TRUE(starts_with(r.lines[2].sent, "\n\n\n\n\n\ni")) << "com2 hears the run's wake text first";
  EXPECT_EQ(r.lines[2].speeds, (std::vector<int32_t>{19200})) << "the run opens com2 afresh";
  EXPECT_TRUE(r.ports[1].vector_is_bios);
}

// Here -d precedes -y, so the terminal itself meets the bad name. The empty standard output shows
// that the run, which would print the device line, never started.
TEST(Yakk, DeviceThatIsNoPortEndsBeforeAnyFile) {
  RunResult r = run_main(with_com1({"-d", "com7", "-y", "file.bin"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel: com7: use com1 to com4, or a device path or line address\nCannot open device: com7\n");
  EXPECT_EQ(r.out, "");
}

TEST(Yakk, CtrlBreakClosesThePortAndEndsWithOne) {
  RunSetup s = with_com1({"-y"});
  s.keys = {key_at(200, "x"), test::break_at(500)};
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 1);
  // The typed x is missing from the screen: the terminal shows what the line sends back, and this
  // line does not echo.
  EXPECT_EQ(r.err, "\nHit ALT-X to exit!\n\nUser abort!\n");
  EXPECT_EQ(r.ports[1].ier, 0);
  EXPECT_TRUE(r.ports[1].vector_is_bios);
  // Bit 0x10 is IRQ 4, the interrupt of COM1; set means masked again.
  EXPECT_EQ(r.pic_mask & 0x10, 0x10);
}

TEST(Interactive, TerminalAfterTheRun) {
  RunSetup s = with_com1({"-in"});
  s.lines[1].echo = true;
  // An echo is no description: the keys come after the whole identification.
  s.keys = {key_at(80000, "z"), key_at(80100, kAltX)};
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 1);
  const std::string terminal = "\nHit ALT-X to exit!\nz";
  // Keeps the unsigned subtraction below from wrapping when the text is too short.
  ASSERT_GE(r.err.size(), terminal.size());
  EXPECT_TRUE(starts_with(r.err, "No target found.")) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - terminal.size()), terminal);
  EXPECT_EQ(r.lines[1].speeds, (std::vector<int32_t>{19200})) << "the run set the speed first";
}

// Reading stops at this switch: the "-x" behind it would otherwise be refused with the usage text
// and status 1.
TEST(ConsoleTestSwitch, ShowsKeysEndsWithZeroAndTouchesNoPort) {
  for (const char* sw : {"-test-console", "-t", "--test", "-te"}) {
    RunSetup s = with_com1({sw, "file.bin", "-x"});
    s.keys = {key_at(10, "a\r"), key_at(20, "q")};
    RunResult r = run_main(s);
    EXPECT_EQ(r.status, 0) << sw;
    // A printable key shows as itself, the carriage return as its hex code and a space; the q that
    // ends the test is not shown.
    EXPECT_EQ(r.err, "\nPress ALT-X or q to exit.\na0x0d ");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.port_accesses, 0u);
  }
}

// A pipe on standard input can never type ALT-X: when it ends, the
// terminal mode goes on until the line has been quiet for a second, so
// that the answer to the last line typed still shows, then ends as after
// ALT-X; here the run after it finds com2 absent.
TEST(EndOfInput, EndsTheTerminalOnceTheLineIsQuiet) {
  // The second of quiet runs from the later of two moments, the end of input and the last byte
  // received. In the first case input ends at 0.2 s, after the answer at 0.15 s, giving 1.2; in
  // the second "late" arrives at 0.9 s and gives 1.9.
  struct {
    std::vector<std::pair<uint64_t, std::string>> target_sends;
    std::string shown;
    double ends_s;
  } cases[] = {
      {{{150000, "i\r"}}, "i\r", 1.2},
      {{{150000, "i\r"}, {900000, "late"}}, "i\rlate", 1.9},
  };
  for (auto& c : cases) {
    RunSetup s;
    s.lines[1] = LineSetup{38400, false, c.target_sends};
    // com2 has no line, so the run after the terminal fails at once and the end time measures the
    // terminal alone.
    s.args = {"-y", "-d", "com2"};
    s.keys = {key_at(100, "i\r"), test::input_ends_at(200)};
    RunResult r = run_main(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nHit ALT-X to exit!\n" + c.shown + "Cannot open device: com2\n");
    EXPECT_NEAR(r.end_us / 1e6, c.ends_s, 0.01);
    EXPECT_EQ(r.lines[1].sent, "i\r") << "nothing of the made-up ALT-X reaches the target";
  }
}

TEST(EndOfInput, EndsTheConsoleTestAtOnce) {
  RunSetup s = with_com1({"-t"});
  // The key and the end of input fall on the same millisecond; the key must still be shown before
  // the test ends.
  s.keys = {key_at(10, "a"), test::input_ends_at(10)};
  RunResult r = run_main(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\nPress ALT-X or q to exit.\na");
  // At most 10 ms after the input ended: there is no line to wait for, so the terminal's second of
  // quiet does not apply.
  EXPECT_LT(r.end_us, 20000u);
}

TEST(ConsoleTestSwitch, EndsByItselfAfterAMinute) {
  // No keys and no end of input are scripted, so only the console test's own time limit can end
  // this run.
  RunResult r = run_main(with_com1({"-t"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.end_us / 1e6, 60.0, 0.5);
}

}  // namespace
