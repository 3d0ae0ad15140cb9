// The event stream of VANTREL_EVENTS, read back with a real JSON parser
// from whole runs on the virtual clock: what a good burn tells, block by
// block, against the board's own trace; the cause each board fault and
// each other way to fail ends with; a stream that cannot be had. A run
// with the stream says, sends and takes the same as one without.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "report/sha256.h"
#include "tests/support/board_run.h"
#include "tests/support/knob_rows.h"
#include "tests/support/raw_board_server.h"
#include "tests/support/real_time_run.h"

namespace {

using nlohmann::json;
using test::BoardRun;
using test::RunResult;

constexpr uint32_t kFirst = 0x1008fe00;  // 512 bytes to its block's end
const std::string kRom = test::image_bytes(1000);

// Every line of the stream at `path`, each a JSON object with "event" and
// the schema's version, its last the only end; a failure names the line.
std::vector<json> events_of(const std::string& path) {
  bool exists = false;
  const std::string text = test::read_file(path, &exists);
  EXPECT_TRUE(exists) << path;
  std::vector<json> events;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without its end: " << text.substr(at);
      break;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    json e = json::parse(line, nullptr, false);
    if (e.is_discarded() || !e.is_object() || !e.contains("event") || !e["event"].is_string()) {
      ADD_FAILURE() << "no event: " << line;
      continue;
    }
    EXPECT_EQ(e.value("version", 0), 1) << line;
    events.push_back(std::move(e));
  }
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_NE(events[i]["event"], "end") << "an end before the last line";
  EXPECT_TRUE(!events.empty() && events.back()["event"] == "end") << text;
  return events;
}

std::vector<json> named(const std::vector<json>& events, const std::string& name) {
  std::vector<json> out;
  for (const json& e : events)
    if (e["event"] == name) out.push_back(e);
  return out;
}

std::string sha256_of(const std::string& bytes) {
  return sha256_hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// When the board heard the first byte of `bytes`, searched from *from on;
// *from moves past them.
uint64_t heard_at(const board::BoardState& b, const std::string& bytes, size_t* from) {
  const size_t at = b.received.find(bytes, *from);
  EXPECT_NE(at, std::string::npos) << "the board never heard " << bytes;
  if (at == std::string::npos) return 0;
  *from = at + bytes.size();
  return b.received_at_us[at];
}

struct Block {
  uint32_t address;
  int32_t length;
};

// A file that begins 512 bytes before a block's end and ends in its fourth
// block: every block of it has its own erase, faithful and quick.
TEST(EventsRun, AGoodBurnTellsEveryBlockAndTheTimesAddUpOnTheBoardsTrace) {
  const std::string rom = test::image_bytes(70000, 3);
  const Block blocks[] = {{0x1008fe00, 512}, {0x10090000, 32768}, {0x10098000, 32768}, {0x100a0000, 3952}};
  const board::BoardProfile& tarvo = test::profile("tarvo11");
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "faithful");
    BoardRun board("tarvo11");
    board.put("rom.bin", rom);
    if (quick) board.set_env("VANTREL_QUICK", "1");
    board.set_env("VANTREL_EVENTS", board.path("events"));
    RunResult r = board.run({"-q", "rom.bin@0x1008fe00"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<json> events = events_of(board.path("events"));
    ASSERT_FALSE(events.empty());

    const json& start = events.front();
    EXPECT_EQ(start["event"], "start");
    EXPECT_EQ(start["tool"], "vantrel");
    EXPECT_EQ(start["tool_version"], VANTREL_VERSION);
    EXPECT_EQ(start["line"], "com1");
    EXPECT_EQ(start["mode"], quick ? "quick" : "faithful");

    const std::vector<json> target = named(events, "target");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0]["name"], tarvo.name);
    EXPECT_EQ(target[0]["manufacturer"], tarvo.manufacturer);
    EXPECT_EQ(target[0]["load_address"], tarvo.load_address);
    EXPECT_EQ(target[0]["command_baud"], tarvo.command_baud);
    EXPECT_EQ(target[0]["load_baud"], 115200);
    EXPECT_EQ(target[0]["flash_manufacturer"], tarvo.chip_maker);
    EXPECT_EQ(target[0]["chip_name"], tarvo.chip);
    EXPECT_EQ(target[0]["chip_size"], tarvo.chip_size);
    EXPECT_EQ(target[0]["memory_size"], tarvo.flash_size);
    EXPECT_EQ(target[0]["block_size"], tarvo.block_size);

    const std::vector<json> file = named(events, "file");
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["name"], "rom.bin");
    EXPECT_EQ(file[0]["address"], kFirst);
    EXPECT_EQ(file[0]["size"], rom.size());
    EXPECT_EQ(file[0]["sha256"], sha256_of(rom));

    const std::vector<json> switches = named(events, "switch");
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0]["rate"], 115200);
    EXPECT_EQ(switches[0]["accepted"], true);
    EXPECT_EQ(switches[1]["rate"], 19200);
    EXPECT_EQ(switches[1]["accepted"], true);

    const std::vector<json> told = named(events, "block");
    ASSERT_EQ(told.size(), std::size(blocks));
    const board::BoardState& b = r.boards.at(1);
    size_t from = 0;
    uint64_t erase_at = heard_at(b, test::erase_bytes(blocks[0].address), &from);
    size_t sent = 0;
    for (size_t i = 0; i < told.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i));
      const json& e = told[i];
      const Block& block = blocks[i];
      EXPECT_EQ(e["address"], block.address);
      EXPECT_EQ(e["length"], block.length);
      EXPECT_EQ(e["result"], "loaded");
      const uint32_t crc = test::zlib_crc(rom.substr(sent, static_cast<size_t>(block.length)));
      EXPECT_EQ(e["crc"], crc);
      EXPECT_EQ(e["target_crc"], crc);
      EXPECT_EQ(e["attempts"], 1);
      // The board's clock: its erase command to its load command, that to
      // the last byte of data, that to what the run sends next.
      const uint64_t load_at = heard_at(b, test::load_bytes(block.address, block.length), &from);
      const size_t last_data = from + static_cast<size_t>(block.length) - 1;
      ASSERT_LT(last_data, b.received.size());
      EXPECT_EQ(b.received.substr(from, static_cast<size_t>(block.length)), rom.substr(sent, block.length));
      const uint64_t data_end = b.received_at_us[last_data];
      from = last_data + 1;
      const uint64_t next_at = i + 1 < told.size() ? heard_at(b, test::erase_bytes(blocks[i + 1].address), &from)
                                                   : heard_at(b, "\ndev tty0 19200 8N1\n", &from);
      // Whole milliseconds, each rounded: within 2 ms. The load ends where
      // the tool is done with its last byte: handed on, which the board
      // hears up to 64 bytes later (88 µs each), or after the flow byte
      // that follows every 64th, waited for in the 10 ms steps of a wait.
      const auto within = [](int64_t ms, uint64_t us, int64_t slack_us) {
        const int64_t apart = ms * 1000 - static_cast<int64_t>(us);
        return apart >= -2000 - slack_us && apart <= 2000 + slack_us;
      };
      const int64_t erase_ms = e["erase_ms"], load_ms = e["load_ms"], wait_ms = e["wait_ms"];
      constexpr int64_t kLastBytesUs = 20000;
      EXPECT_TRUE(within(erase_ms, load_at - erase_at, 0)) << e << " against " << load_at - erase_at << " µs";
      EXPECT_TRUE(within(load_ms, data_end - load_at, kLastBytesUs)) << e << " against " << data_end - load_at;
      EXPECT_TRUE(within(load_ms + wait_ms, next_at - load_at, 0)) << e << " against " << next_at - load_at;
      // The line's own floor: ten bits a byte at 115200.
      EXPECT_GE(e["load_ms"].get<int64_t>() * 1000 + 1000, block.length * 10 * 1000000ll / 115200) << e;
      erase_at = next_at;
      sent += static_cast<size_t>(block.length);
    }
    EXPECT_EQ(events.back()["status"], 0);
    EXPECT_FALSE(events.back().contains("error")) << events.back();
    EXPECT_EQ(test::flash_mismatch(b, kFirst, rom), "");
  }
}

struct KnobRow {
  const char* knob;
  const char* error;  // the end's; null for status 0
};

// Each fault of the board, one file of two blocks: the cause the end
// names. Where a block went wrong, its event ends so too.
const KnobRow kKnobRows[] = {
    {"", nullptr},
    {"silent", "no_target"},
    {"wake-on-dtr", nullptr},
    {"wake-after=6", nullptr},
    {"crlf", nullptr},
    {"refuse-rate=115200", "switch_refused"},
    {"stay-slow", "switch_refused"},
    {"erase-error", "erase_failed"},
    // The load goes to a board still erasing, which hears its command as
    // data: no CRC comes.
    {"erase-ms=7000", "no_crc"},
    {"load-error", "load_refused"},
    {"no-flow", nullptr},
    {"late-flow=5", nullptr},
    {"flip-bit=5", "crc_differs"},
    {"flaky=1", "crc_differs"},
    {"drop-byte=5", "no_crc"},
    {"die-after=700", "no_crc"},
    {"unplug-after=700", "line_gone"},
    {"no-crc", "no_crc"},
    {"flood=100", nullptr},
    // The chatter buries the answer to the switch.
    {"flood=5000", "switch_refused"},
    {"nul-in-reply", nullptr},
    {"long-values", nullptr},
    {"control-bytes", nullptr},
    // The tool cannot cut the file into blocks of 3 K.
    {"block-size=3", "file_refused"},
    {"block-size=64", nullptr},
    {"load-address=0xFFFFF000", nullptr},
    {"left-at=115200", "no_target"},
    {"left-in-load=1500", "no_target"},
    // Without the echo of its "i" the switch is never confirmed.
    {"no-echo", "switch_refused"},
    {"no-prompt", nullptr},
};

bool block_cause(const std::string& error) {
  return error == "erase_failed" || error == "load_refused" || error == "crc_differs" || error == "no_crc";
}

TEST(EventsRun, EachKnobEndsWithItsCauseAndTheRunIsTheSameWithoutTheStream) {
  for (const KnobRow& row : kKnobRows) {
    const std::string name = *row.knob ? row.knob : "no knob";
    SCOPED_TRACE(name);
    BoardRun board(std::string("tarvo11") + (*row.knob ? "?" : "") + row.knob);
    board.put("a.bin", kRom);
    const std::vector<std::string> args = {"-q", "a.bin@0x1008fe00"};
    const RunResult plain = board.run(args);
    board.set_env("VANTREL_EVENTS", board.path("events"));
    const RunResult r = board.run(args);

    EXPECT_EQ(r.status, row.error ? 1 : 0);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
    EXPECT_EQ(r.end_us, plain.end_us);
    const board::BoardState& with = r.boards.at(1);
    const board::BoardState& without = plain.boards.at(1);
    EXPECT_EQ(with.received, without.received) << "the bytes on the line";
    EXPECT_EQ(with.received_at_us, without.received_at_us) << "their times";
    EXPECT_EQ(with.sent, without.sent);
    EXPECT_EQ(with.sent_at_us, without.sent_at_us);

    const std::vector<json> events = events_of(board.path("events"));
    if (events.empty()) continue;
    const json& end = events.back();
    EXPECT_EQ(end["status"], r.status);
    const std::vector<json> blocks = named(events, "block");
    if (!row.error) {
      EXPECT_FALSE(end.contains("error")) << end;
      ASSERT_EQ(blocks.size(), 2u);
      for (const json& block : blocks) EXPECT_EQ(block["result"], "loaded") << block;
      continue;
    }
    EXPECT_EQ(end.value("error", ""), row.error) << end;
    if (block_cause(row.error)) {
      ASSERT_FALSE(blocks.empty());
      EXPECT_EQ(blocks.back()["result"], row.error) << blocks.back();
      for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i]["result"], "loaded") << blocks[i];
    }
  }
}

// A block tried again: a retry with its cause, the block's event counting
// both attempts and their times, and the receipt's retries in the end.
TEST(EventsRun, ABlockTriedAgainIsToldWithItsAttempts) {
  BoardRun board("tarvo11?flaky=1");
  board.put("a.bin", kRom);
  board.set_env("VANTREL_RETRY", "1");
  board.set_env("VANTREL_RECEIPT", "1");
  board.set_env("VANTREL_EVENTS", board.path("events"));
  const RunResult r = board.run({"-q", "a.bin@0x1008fe00"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<json> events = events_of(board.path("events"));
  const std::vector<json> retries = named(events, "retry");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0]["address"], kFirst);
  EXPECT_EQ(retries[0]["length"], 512);
  EXPECT_EQ(retries[0]["cause"], "crc_differs");
  EXPECT_EQ(retries[0]["attempt"], 2);
  EXPECT_EQ(retries[0]["attempts"], 2);
  const std::vector<json> blocks = named(events, "block");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]["attempts"], 2);
  EXPECT_EQ(blocks[0]["result"], "loaded");
  EXPECT_EQ(blocks[1]["attempts"], 1);
  // The block's times are both attempts': twice a clean run's.
  BoardRun clean("tarvo11");
  clean.put("a.bin", kRom);
  clean.set_env("VANTREL_EVENTS", clean.path("events"));
  ASSERT_EQ(clean.run({"-q", "a.bin@0x1008fe00"}).status, 0);
  const json once = named(events_of(clean.path("events")), "block")[0];
  for (const char* k : {"load_ms", "wait_ms"})
    EXPECT_NEAR(blocks[0][k].get<double>(), 2 * once[k].get<double>(), 2.0) << k << blocks[0] << once;
  const json& end = events.back();
  EXPECT_EQ(end["status"], 0);
  ASSERT_TRUE(end.contains("receipt")) << end;
  EXPECT_GT(end["receipt"]["retry_us"].get<uint64_t>(), 0u) << end;
  uint64_t parts = 0;
  for (const char* k : {"data_line_us", "flow_wait_us", "erase_us", "quiet_wait_us", "pacing_us", "retry_us", "rest_us"})
    parts += end["receipt"][k].get<uint64_t>();
  EXPECT_EQ(parts, end["receipt"]["total_us"].get<uint64_t>()) << end;
  EXPECT_NEAR(end["receipt"]["total_us"].get<double>(), static_cast<double>(r.end_us), r.end_us * 0.02) << end;
}

TEST(EventsRun, EveryKnobHasItsRow) {
  std::vector<std::string> rows;
  for (const KnobRow& row : kKnobRows) rows.push_back(row.knob);
  EXPECT_EQ(test::knobs_without_row(rows), std::vector<std::string>{}) << "knobs without a row";
}

struct CauseRow {
  const char* what;
  std::vector<std::string> args;
  int status;
  const char* error;  // null for none
  bool started;       // whether a start event comes before the end
};

// The ways to fail that are no board's fault, each with its cause.
TEST(EventsRun, EveryOtherWayOutNamesItsCause) {
  const CauseRow rows[] = {
      {"no such file", {"-q", "none.bin"}, 1, "file_unreadable", true},
      {"no address", {"-q", "a.bin@0xZZ"}, 1, "file_refused", true},
      {"past 4 G", {"-q", "a.bin@0xFFFFFF00"}, 1, "file_refused", true},
      {"an overlap", {"-q", "a.bin@0x1008fe00", "b.bin@0x1008ff00"}, 1, "file_refused", true},
      {"no file", {"-q"}, 1, "no_file", true},
      {"the usage text", {"-?"}, 1, "usage", false},
      {"an unknown switch", {"-x", "a.bin"}, 1, "usage", false},
      {"/? as the file", {"/?"}, 1, "usage", true},
      {"a port with no line", {"-q", "-d", "com2", "a.bin"}, 1, "no_line", true},
      {"--version", {"--version"}, 0, nullptr, false},
  };
  for (const CauseRow& row : rows) {
    SCOPED_TRACE(row.what);
    BoardRun board("tarvo11");
    board.put("a.bin", kRom);
    board.put("b.bin", kRom);
    board.set_env("VANTREL_EVENTS", board.path("events"));
    const RunResult r = board.run(row.args);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    const std::vector<json> events = events_of(board.path("events"));
    if (events.empty()) continue;
    EXPECT_EQ(events.back()["status"], row.status);
    EXPECT_EQ(events.back().value("error", ""), row.error ? row.error : "") << events.back();
    EXPECT_EQ(events.front()["event"] == "start", row.started) << events.front();
  }
}

// Ctrl-C in the middle of the load ends the run through the break
// handler, and still with one end.
TEST(EventsRun, AUserAbortAndLogsThatCannotBeOpenedEndTheStream) {
  {
    BoardRun board("tarvo11");
    board.put("a.bin", test::image_bytes(70000));
    board.set_env("VANTREL_EVENTS", board.path("events"));
    const RunResult r = board.run({"-q", "a.bin"}, {test::break_at(12000)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("User abort!"), std::string::npos) << r.err;
    const std::vector<json> events = events_of(board.path("events"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["status"], 1);
    EXPECT_EQ(events.back().value("error", ""), "user_abort");
  }
  {
    // -l writes i.log: a folder of that name cannot be opened as a file.
    BoardRun board("tarvo11");
    board.put("a.bin", kRom);
    std::filesystem::create_directory(board.path("i.log"));
    board.set_env("VANTREL_EVENTS", board.path("events"));
    const RunResult r = board.run({"-l", "a.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open logfiles"), std::string::npos) << r.err;
    const std::vector<json> events = events_of(board.path("events"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("error", ""), "log_incomplete");
  }
}

struct StreamRow {
  const char* what;
  std::string value;   // of VANTREL_EVENTS; "DIR/" is the run's folder
  std::string said;    // on standard error, before the run's own words
};

// A stream that cannot be opened or written is said; the burn goes on
// and lands, and the run ends with status 1, as with a log cut short.
TEST(EventsRun, AStreamThatCannotBeHadIsSaidAndTheStatusIsOne) {
  const StreamRow rows[] = {
      {"a missing folder", "DIR/none/events",
       "Cannot open event stream DIR/none/events: No such file or directory\n"},
      {"a full disk", "/dev/full",
       "Cannot write event stream /dev/full: No space left on device; the download goes on without it\n"},
      {"no number", "fd:x", "Cannot use event stream fd:x: fd: takes a descriptor's number\n"},
      {"a sign", "fd:-1", "Cannot use event stream fd:-1: fd: takes a descriptor's number\n"},
      {"a descriptor not open", "fd:987", "Cannot use event stream fd:987: no such descriptor is open\n"},
      {"standard input", "fd:0", "Cannot use event stream fd:0: the descriptor is not open for writing\n"},
  };
  BoardRun plain_board("tarvo11");
  plain_board.put("a.bin", kRom);
  const RunResult plain = plain_board.run({"-q", "a.bin@0x1008fe00"});
  ASSERT_EQ(plain.status, 0);
  for (const StreamRow& row : rows) {
    SCOPED_TRACE(row.what);
    BoardRun board("tarvo11");
    board.put("a.bin", kRom);
    const std::string dir = board.path("");
    auto in_dir = [&dir](std::string text) {
      for (size_t at; (at = text.find("DIR/")) != std::string::npos;) text.replace(at, 4, dir);
      return text;
    };
    const std::string value = in_dir(row.value);
    board.set_env("VANTREL_EVENTS", value);
    const RunResult r = board.run({"-q", "a.bin@0x1008fe00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, in_dir(row.said) + plain.err + "Error: The event stream " + value + " is incomplete\n");
    EXPECT_EQ(r.boards.at(1).received, plain.boards.at(1).received);
    EXPECT_EQ(test::flash_mismatch(r.boards.at(1), kFirst, kRom), "") << "the burn went on";
  }
}

// fd:N: a descriptor the caller opened, written to and left open.
TEST(EventsRun, AGivenDescriptorTakesTheStream) {
  BoardRun board("tarvo11");
  board.put("a.bin", kRom);
  const std::string path = board.path("events");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 3);
  board.set_env("VANTREL_EVENTS", "fd:" + std::to_string(fd));
  const RunResult r = board.run({"-q", "a.bin@0x1008fe00"});
  close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<json> events = events_of(path);
  EXPECT_EQ(named(events, "block").size(), 2u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], 0);
}

// A path given is created as any file the user names: 0644 within the
// umask, and an old stream there is emptied first.
TEST(EventsRun, APathIsCreatedAsTheUsersFile) {
  BoardRun board("tarvo11");
  board.put("a.bin", kRom);
  board.put("events", std::string(100000, 'x'));
  chmod(board.path("events").c_str(), 0600);
  const std::string fresh = board.path("fresh");
  board.set_env("VANTREL_EVENTS", fresh);
  board.run({"-q", "a.bin@0x1008fe00"});
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  board.set_env("VANTREL_EVENTS", board.path("events"));
  board.run({"-q", "a.bin@0x1008fe00"});
  const std::string text = test::read_file(board.path("events"));
  EXPECT_EQ(text.find('x'), std::string::npos) << "the old stream is emptied";
  EXPECT_EQ(events_of(board.path("events")).back()["status"], 0);
}

// Raw TCP keeps its server's speed: without -s the load speed is never
// asked for, and the end says so.
TEST(EventsRun, RawTcpWithoutSlowlyEndsWithTheSwitchRefused) {
  test::RawBoardServer server("tarvo11");
  ASSERT_FALSE(server.url().empty());
  test::TempDir dir("events-raw-tcp");
  dir.put("a.bin", kRom);
  const test::RealTimeResult r = test::run_in_real_time(
      {{"-q", "a.bin"}, {{"VANTREL_COM1", server.url()}, {"VANTREL_EVENTS", dir / "events"}}, dir.path()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<json> events = events_of(dir / "events");
  const std::vector<json> switches = named(events, "switch");
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0]["rate"], 115200);
  EXPECT_EQ(switches[0]["accepted"], false);
  EXPECT_TRUE(named(events, "block").empty());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("error", ""), "switch_refused") << events.back();
}

}  // namespace
