#include "tests/support/run_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/main.h"
#include "platform/pc.h"
#include "platform/sim.h"

namespace test {
namespace {

std::map<int, std::shared_ptr<WireRecord>> child_records;
std::string io_dir;  // where the child leaves what the parent reads

std::string io(const std::string& name) { return io_dir + "/" + name; }

// Runs in the child at exit, after the program's own way out.
void dump_child_state() {
  std::ofstream f(io("machine.state"));
  const auto& st = pc::sim::stats();
  f << "accesses " << st.port_accesses << "\n";
  f << "time " << pc::sim::now_us() << "\n";
  f << "picmask " << int(pc::sim::pic_mask()) << "\n";
  for (int unit = 1; unit <= 4; ++unit) {
    auto u = pc::sim::uart(unit);
    int vec = (unit == 1 || unit == 3) ? 0x0C : 0x0B;
    f << "port " << unit << " " << u.present << " " << int(u.ier) << " " << int(u.mcr) << " "
      << int(u.lcr) << " " << (pc::getvect(vec) == pc::sim::original_vector(vec)) << "\n";
  }
  for (auto& [unit, rec] : child_records) {
    std::ofstream s(io("com" + std::to_string(unit) + ".sent"), std::ios::binary);
    s << rec->sent;
    std::ofstream m(io("com" + std::to_string(unit) + ".line"));
    m << "speed " << rec->speed << "\nspeeds";
    for (auto v : rec->speeds) m << " " << v;
    m << "\ndtr";
    for (bool v : rec->dtr_changes) m << " " << v;
    m << "\n";
  }
}

[[noreturn]] void child(const RunSpec& setup, const std::string& dir, const std::string& io_at) {
  io_dir = io_at;
  if (chdir(dir.c_str()) != 0) _exit(120);
  int out = open(io("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(io("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (const char* v : {"DOWNLOAD", "POSIXLY_CORRECT", "VANTREL_COM1", "VANTREL_COM2", "VANTREL_COM3",
                        "VANTREL_COM4"})
    unsetenv(v);
  for (auto& [k, v] : setup.env) setenv(k.c_str(), v.c_str(), 1);

  pc::sim::use_virtual_clock(setup.limit_us);
  pc::sim::set_keyboard(pc::make_scripted_keyboard(setup.keys));
  for (int unit = 1; unit <= 4; ++unit) {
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
  std::atexit(dump_child_state);

  std::vector<std::string> args = setup.args;
  args.insert(args.begin(), "vantrel");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pc::exit_program(vantrel::main(static_cast<int>(args.size()), argv.data()));
}

}  // namespace

std::string read_file(const std::string& path, bool* exists) {
  std::ifstream f(path, std::ios::binary);
  if (exists) *exists = bool(f);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult run_main(const RunSpec& setup) {
  RunResult r;
  r.dir = setup.dir;
  const bool own_dir = r.dir.empty();
  if (own_dir) {
    char tmpl[] = "/tmp/vantrel-run-XXXXXX";
    r.dir = mkdtemp(tmpl);
  }
  char io_tmpl[] = "/tmp/vantrel-io-XXXXXX";
  const std::string io_at = mkdtemp(io_tmpl);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) child(setup, r.dir, io_at);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);

  r.out = read_file(io_at + "/stdout");
  r.err = read_file(io_at + "/stderr");
  r.ilog = read_file(r.dir + "/i.log", &r.has_ilog);
  r.olog = read_file(r.dir + "/o.log", &r.has_olog);
  std::istringstream st(read_file(io_at + "/machine.state"));
  std::string word;
  while (st >> word) {
    if (word == "accesses") st >> r.port_accesses;
    else if (word == "time") st >> r.end_us;
    else if (word == "picmask") { int m; st >> m; r.pic_mask = static_cast<uint8_t>(m); }
    else if (word == "port") {
      int unit;
      EndState e;
      st >> unit >> e.present >> e.ier >> e.mcr >> e.lcr >> e.vector_is_bios;
      r.ports[unit] = e;
    }
  }
  for (const auto& entry : setup.lines) {
    const int unit = entry.first;
    WireRecord rec;
    std::string base = io_at + "/com" + std::to_string(unit);
    rec.sent = read_file(base + ".sent");
    std::istringstream m(read_file(base + ".line"));
    std::string line;
    while (std::getline(m, line)) {
      std::istringstream ls(line);
      ls >> word;
      if (word == "speed") ls >> rec.speed;
      if (word == "speeds") for (int32_t v; ls >> v;) rec.speeds.push_back(v);
      if (word == "dtr") for (int v; ls >> v;) rec.dtr_changes.push_back(v != 0);
    }
    r.lines[unit] = rec;
  }
  std::filesystem::remove_all(io_at);
  if (own_dir) std::filesystem::remove_all(r.dir);
  return r;
}

pc::KeyEvent key_at(uint64_t at_ms, std::string bytes) { return {at_ms * 1000, std::move(bytes), false}; }
pc::KeyEvent break_at(uint64_t at_ms) { return {at_ms * 1000, "", true}; }

}  // namespace test
