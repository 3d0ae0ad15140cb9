#!/usr/bin/env bash
# The event stream of a real run, read as a program reads it: vantrel burns
# about 70 KB into vantrel-board on a pseudo-terminal with VANTREL_EVENTS
# on a pipe (fd:3), and python3's json reads each line as it comes. Each
# event arrives while the run goes on; the blocks' CRCs are zlib's and the
# file's SHA-256 hashlib's; the end says status 0. A board that refuses
# the load ends the stream with load_refused.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

require_built "$BOARD"
E2E_DEADLINE=120
cd "$E2E_TMP"

head -c 70000 /dev/urandom >rom.bin

# reader FIFO: each line as JSON, as it comes; "block" once the first
# block event is in, and the events as a JSON list at the end.
cat >reader.py <<'PY'
import json, sys
events = []
with open(sys.argv[1], "rb") as stream:
    for line in stream:
        assert line.endswith(b"\n"), line
        events.append(json.loads(line))
        if events[-1]["event"] == "block":
            open("block", "a").close()
with open("events.json", "w") as out:
    json.dump(events, out)
PY

# check EVENTS ROM ADDRESS: the events of a good burn of ROM at ADDRESS.
cat >check.py <<'PY'
import hashlib, json, sys, zlib
events = json.load(open(sys.argv[1]))
rom = open(sys.argv[2], "rb").read()
address = int(sys.argv[3], 0)
names = [e["event"] for e in events]
assert names[0] == "start" and names[-1] == "end" and names.count("end") == 1, names
assert all(e["version"] == 1 for e in events), events
start = events[0]
assert start["tool"] == "vantrel" and start["line"] == "com1" and start["mode"] == "faithful", start
files = [e for e in events if e["event"] == "file"]
assert len(files) == 1 and files[0]["sha256"] == hashlib.sha256(rom).hexdigest(), files
assert files[0]["address"] == address and files[0]["size"] == len(rom), files
blocks = [e for e in events if e["event"] == "block"]
at = 0
for block in blocks:
    assert block["address"] == address + at, block
    chunk = rom[at:at + block["length"]]
    assert block["result"] == "loaded" and block["attempts"] == 1, block
    assert block["crc"] == zlib.crc32(chunk) == block["target_crc"], block
    # The block's data at 115200, ten bits a byte, is the least its load takes.
    assert block["load_ms"] >= len(chunk) * 10 * 1000 // 115200, block
    assert block["erase_ms"] > 0, block
    at += block["length"]
assert at == len(rom) and len(blocks) == 3, blocks
end = events[-1]
assert end["status"] == 0 and "error" not in end, end
PY

start_board() {
  "$BOARD" --image "$1.img" "${@:2}" tarvo11 >"$1.board.out" 2>"$1.board.err" &
  board=$!
  wait_until "the board's pseudo-terminal" test -s "$1.board.out"
  pty=$(head -1 "$1.board.out")
}

start_board good
mkfifo events.fifo
python3 reader.py events.fifo &
reader=$!
env VANTREL_COM1="$pty" VANTREL_EVENTS=fd:3 "$VANTREL" -q rom.bin \
  3>events.fifo </dev/null >burn.out 2>burn.err &
tool=$!
wait_until "the first block event" test -e block
alive "$tool" || fail "the first block's event came only once the run had ended"
status=0
wait "$tool" || status=$?
[ "$status" = 0 ] || fail "the burn ended with status $status: $(cat burn.out burn.err)"
wait "$reader" || fail "python3 could not read the stream"
python3 check.py events.json rom.bin 0x10020000 || fail "the events: $(cat events.json)"
kill -TERM "$board"
wait "$board" || fail "the board ended badly: $(cat good.board.err)"
cmp <(tail -c +$((0x20000 + 1)) good.img | head -c 70000) rom.bin || fail "the board's flash differs from the file"

start_board refusing --fault load-error
run_tool refused env VANTREL_COM1="$pty" VANTREL_EVENTS=refused.jsonl "$VANTREL" -q rom.bin
expect_run_status 1
python3 - refused.jsonl <<'PY' || fail "the refused run's events: $(cat refused.jsonl)"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], "rb")]
end = events[-1]
assert end["event"] == "end" and end["status"] == 1 and end["error"] == "load_refused", end
assert [e["result"] for e in events if e["event"] == "block"] == ["load_refused"], events
PY
note "ok"
