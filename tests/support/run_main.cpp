#include "tests/support/run_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <type_traits>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main.h"
#include "board/board_config.h"
#include "board/board_line.h"
#include "platform/pc.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace test {
namespace {

std::map<int, std::shared_ptr<WireRecord>> child_records;
std::map<int, std::shared_ptr<const board::BoardState>> child_boards;
std::string io_dir;  // where the child leaves what the parent reads
pid_t input_writer = -1;  // the child's own process that fills its standard input

std::string io(const std::string& name) { return io_dir + "/" + name; }

// What the child leaves for the parent, in one list of fields that both
// sides walk: the writer and the reader cannot disagree on what is where.
template <class Archive>
void end_fields(Archive& a, RunResult& r, std::map<int, WireRecord>& lines,
                std::map<int, board::BoardState>& boards) {
  a(r.port_accesses);
  a(r.end_us);
  a(r.waits);
  a(r.pic_mask);
  for (int unit = 1; unit <= 4; ++unit) {
    EndState& e = r.ports[unit];
    a(e.present);
    a(e.ier);
    a(e.mcr);
    a(e.lcr);
    a(e.divisor);
    a(e.vector_is_bios);
  }
  for (auto& [unit, rec] : lines) {
    a(rec.sent);
    a(rec.speeds);
    a(rec.dtr_changes);
    a(rec.speed);
    a(rec.dtr);
  }
  for (auto& [unit, b] : boards) {
    a(b.board);
    a(b.flash_base);
    a(b.flash);
    a(b.speed);
    a(b.speeds);
    a(b.dtr_changes);
    a(b.received);
    a(b.received_at_us);
    a(b.sent);
    a(b.sent_at_us);
  }
}

struct Writer {
  std::ofstream& out;
  template <class T>
  void operator()(const T& v) {
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void operator()(const std::string& v) {
    (*this)(v.size());
    out.write(v.data(), static_cast<std::streamsize>(v.size()));
  }
  template <class T>
  void operator()(const std::vector<T>& v) {
    (*this)(v.size());
    if constexpr (std::is_same_v<T, bool>) {
      for (bool x : v) (*this)(x);
    } else {
      out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    }
  }
};

struct Reader {
  std::istream& in;
  template <class T>
  void operator()(T& v) {
    in.read(reinterpret_cast<char*>(&v), sizeof v);
  }
  void operator()(std::string& v) {
    size_t n = 0;
    (*this)(n);
    v.assign(in && n < (1u << 30) ? n : 0, '\0');
    in.read(v.data(), static_cast<std::streamsize>(v.size()));
  }
  template <class T>
  void operator()(std::vector<T>& v) {
    size_t n = 0;
    (*this)(n);
    v.assign(in && n < (1u << 28) ? n : 0, T{});
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
  }
  void operator()(std::vector<bool>& v) {
    std::vector<uint8_t> bytes;
    (*this)(bytes);
    v.assign(bytes.begin(), bytes.end());
  }
};

// Runs in the child as the program ends, after its streams are flushed and
// before its lines are let go: the ports are seen as the program left them.
void dump_child_state() {
  RunResult r;
  const auto& st = pc::sim::stats();
  r.port_accesses = st.port_accesses;
  r.end_us = pc::sim::now_us();
  r.waits = pc::sim::waits();
  r.pic_mask = pc::sim::pic_mask();
  for (int unit = 1; unit <= 4; ++unit) {
    auto u = pc::sim::uart(unit);
    int vec = pc::sim::com_vector(unit);
    r.ports[unit] = {u.present, u.ier, u.mcr, u.lcr, u.divisor, pc::getvect(vec) == pc::sim::original_vector(vec)};
  }
  std::map<int, WireRecord> lines;
  for (auto& [unit, rec] : child_records) lines[unit] = *rec;
  std::map<int, board::BoardState> boards;
  for (auto& [unit, b] : child_boards) boards[unit] = *b;
  std::ofstream f(io("end.state"), std::ios::binary);
  Writer w{f};
  end_fields(w, r, lines, boards);
  // A writer still holding the pipe open has nobody left to write to.
  if (input_writer > 0) kill(input_writer, SIGKILL);
}

// The read end of a pipe that a process of its own fills with `bytes`
// and closes `open_ms` later, as a shell's pipe does.
int piped(const std::string& bytes, unsigned open_ms) {
  int p[2];
  if (pipe(p) != 0) return -1;
  input_writer = fork_child();  // it goes with the run, killed or not
  if (input_writer == 0) {
    // Nothing else of the test's stays open in it: whoever waits for the
    // test's output need not wait for the writer.
    for (int fd = 0; fd < 1024; ++fd)
      if (fd != p[1]) close(fd);
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(p[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    usleep(open_ms * 1000);
    _exit(0);
  }
  close(p[1]);
  return p[0];
}

[[noreturn]] void child(const RunSetup& setup, const std::string& dir, const std::string& io_at) {
  io_dir = io_at;
  if (chdir(dir.c_str()) != 0) _exit(120);
  int out = open(io("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(io("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = setup.input ? piped(*setup.input, setup.input_open_ms) : open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (const char* v : {"DOWNLOAD", "POSIXLY_CORRECT", "VANTREL_COM1", "VANTREL_COM2", "VANTREL_COM3",
                        "VANTREL_COM4", "VANTREL_RETRY"})
    unsetenv(v);
  // Notes a run keeps about its lines stay with it, unless a test names
  // the folder that several runs share.
  setenv("XDG_RUNTIME_DIR", io_dir.c_str(), 1);
  for (auto& [k, v] : setup.env) setenv(k.c_str(), v.c_str(), 1);

  pc::sim::use_virtual_clock(setup.limit_us);
  if (setup.wait_as_host) pc::sim::wait_as_host();
  pc::sim::set_keyboard(pc::make_scripted_keyboard(setup.keys));
  for (auto& [unit, address] : setup.boards) {
    board::BoardConfig config;
    std::string err;
    if (!board::parse_sim_url("sim://" + address, &config, &err)) {
      std::fprintf(stderr, "run_main: %s\n", err.c_str());
      _exit(122);
    }
    config.keep_traffic = true;  // what the run sent and heard is part of its result
    std::shared_ptr<const board::BoardState> state;
    std::unique_ptr<board::BoardLine> line = board::make_board_line(config, &state, &err);
    if (!line) {
      std::fprintf(stderr, "run_main: %s\n", err.c_str());
      _exit(122);
    }
    pc::sim::attach_line(unit, std::move(line));
    child_boards[unit] = state;
  }
  for (int unit = 1; unit <= 4; ++unit) {
    if (setup.boards.count(unit)) continue;
    auto it = setup.lines.find(unit);
    if (it == setup.lines.end()) {
      // Unless the environment names a line, a port without one is absent.
      if (!std::getenv(("VANTREL_COM" + std::to_string(unit)).c_str())) pc::sim::detach_line(unit);
      continue;
    }
    std::shared_ptr<WireRecord> rec;
    auto wire = make_wire(&rec, it->second.speed, it->second.echo);
    for (auto& [at, bytes] : it->second.far_sends) wire->far_sends(at, bytes);
    child_records[unit] = rec;
    pc::sim::attach_line(unit, std::move(wire));
  }
  pc::sim::clear_stats();
  pc::sim::set_exit_hook(dump_child_state);

  main_then_exit(setup.args);
}

}  // namespace

void main_then_exit(std::vector<std::string> args) {
  args.insert(args.begin(), "vantrel");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pc::exit_program(vantrel::main(static_cast<int>(args.size()), argv.data()));
}

std::string read_file(const std::string& path, bool* exists) {
  std::ifstream f(path, std::ios::binary);
  if (exists) *exists = bool(f);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult run_main(const RunSetup& setup) {
  RunResult r;
  std::optional<TempDir> own_dir;
  if (setup.dir.empty()) own_dir.emplace("run");
  r.dir = own_dir ? own_dir->path() : setup.dir;
  const TempDir io_dir_here("io");
  const std::string& io_at = io_dir_here.path();
  std::fflush(nullptr);
  pid_t pid = fork_child();
  if (pid == 0) child(setup, r.dir, io_at);
  bool in_time = true;
  const int ws = wait_child(pid, kRunDeadlineMs, &in_time);
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);

  r.out = read_file(io_at + "/stdout");
  r.err = read_file(io_at + "/stderr");
  if (!in_time) r.err += "[the run was killed: still going after " + std::to_string(kRunDeadlineMs) + " ms]";
  // Only files: a log that a test pointed at a device (/dev/full) would
  // read for ever.
  auto log = [&](const std::string& name, bool* has) {
    const std::string path = r.dir + "/" + name;
    return std::filesystem::is_regular_file(path) ? read_file(path, has) : std::string();
  };
  r.ilog = log("i.log", &r.has_ilog);
  r.olog = log("o.log", &r.has_olog);
  std::map<int, WireRecord> lines;
  for (const auto& entry : setup.lines) lines[entry.first] = {};
  std::map<int, board::BoardState> boards;
  for (const auto& entry : setup.boards) boards[entry.first] = {};
  std::istringstream st(read_file(io_at + "/end.state"));
  Reader rd{st};
  end_fields(rd, r, lines, boards);
  if (!st) r.ports.clear();  // the child never reached its end
  r.lines = lines;
  r.boards = boards;
  return r;
}

pc::KeyEvent key_at(uint64_t at_ms, std::string bytes) { return {at_ms * 1000, std::move(bytes), false}; }
pc::KeyEvent break_at(uint64_t at_ms) { return {at_ms * 1000, "", true}; }
pc::KeyEvent input_ends_at(uint64_t at_ms) { return {at_ms * 1000, "", false, true}; }

}  // namespace test
