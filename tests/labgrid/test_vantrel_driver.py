"""The vantrel driver under Debian's labgrid: burns through ser2net (RFC
2217 and raw TCP) and on a local device, checked in the board's flash byte
for byte; a load without erasing; a refused load and a CRC that differs,
each raised with the cause the tool's event stream names; the hand-over to
terminal mode; the README's test file as a user copies it."""
import logging
import os
import re
import subprocess
from pathlib import Path

import pytest
from labgrid.driver.exception import ExecutionError

ADDRESS = 0x10020000  # tarvo11's load address
BLOCK = 0x8000


def tool_lines(caplog):
    """What the tool said, as labgrid's logging got it."""
    return [r.getMessage() for r in caplog.records if r.name == "Process"]


def a_file(folder, name, length):
    # A folder name with the tool's address separators, blanks and shell
    # characters: the driver hands names over as they are.
    folder = folder / "job@2, a $(touch farm) 'lab'"
    folder.mkdir(exist_ok=True)
    path = folder / name
    data = os.urandom(length)
    path.write_bytes(data)
    return path, data


@pytest.mark.board("main")
def test_burns_through_rfc2217_and_streams_the_output(target, boards, tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="Process")
    path, data = a_file(tmp_path, "rom image $HOME;.bin", 100 * 1024)
    vantrel = target.get_driver("VantrelDriver")
    vantrel.write_image(str(path), address=ADDRESS)
    assert boards["main"].flash(ADDRESS, len(data)) == data
    said = tool_lines(caplog)
    assert sum("Block transfer ready" in line for line in said) == 4, said


@pytest.mark.board("raw")
def test_burns_through_raw_tcp_at_19200(env, boards, tmp_path):
    path, data = a_file(tmp_path, "rom.bin", 6000)
    vantrel = env.get_target("raw").get_driver("VantrelDriver")
    vantrel.write_image(str(path), address=ADDRESS + BLOCK)
    assert boards["raw"].flash(ADDRESS + BLOCK, len(data)) == data


@pytest.mark.board("local")
def test_loads_the_image_on_a_local_device_and_again_unerased(env, boards, caplog):
    caplog.set_level(logging.INFO, logger="Process")
    target = env.get_target("local")
    image = env.config.get_image_path("rom")
    data = os.urandom(3000)
    with open(image, "wb") as f:
        f.write(data)
    target.get_driver("BootstrapProtocol").load()
    assert any("Erasing block" in line for line in tool_lines(caplog))

    # Flash only clears bits: the same bytes again load without an erase.
    caplog.clear()
    target.get_driver("VantrelDriver").write_image(image, no_erase=True)
    said = tool_lines(caplog)
    assert any("Block transfer ready" in line for line in said), said
    assert not any("Erasing block" in line for line in said), said
    assert boards["local"].flash(ADDRESS, len(data)) == data


@pytest.mark.board("refusing")
def test_a_refused_load_raises_with_the_tools_message(env, tmp_path):
    path, _ = a_file(tmp_path, "rom.bin", 1000)
    vantrel = env.get_target("refusing").get_driver("VantrelDriver")
    with pytest.raises(ExecutionError) as raised:
        vantrel.write_image(str(path), address=ADDRESS)
    assert raised.value.msg == (
        "vantrel exited with status 1: Error: Got error from target:  the flash is write-protected")
    # The cause, from the tool's end event rather than from its words.
    assert raised.value.error == "load_refused"
    assert raised.value.status == 1


@pytest.mark.board("flipping")
def test_a_block_whose_crc_differs_raises_with_its_cause(env, tmp_path):
    path, _ = a_file(tmp_path, "rom.bin", 1000)
    vantrel = env.get_target("flipping").get_driver("VantrelDriver")
    with pytest.raises(ExecutionError) as raised:
        vantrel.write_image(str(path), address=ADDRESS)
    assert raised.value.error == "crc_differs"
    assert raised.value.msg.startswith("vantrel exited with status 1: "), raised.value.msg


def test_an_ipv6_server_goes_in_brackets_and_the_last_lines_are_kept(env, tmp_path):
    path, _ = a_file(tmp_path, "rom.bin", 1000)
    target = env.get_target("unserved")
    vantrel = target.get_driver("VantrelDriver")
    line = f"vantrel: com1: rfc2217://[::1]:{target.get_resource('NetworkSerialPort').port}: "
    # The tool says why and ends at once: its last lines race its end.
    for _ in range(50):
        with pytest.raises(ExecutionError) as raised:
            vantrel.write_image(str(path))
        assert raised.value.msg == "vantrel exited with status 1: Cannot open device: com1"
        assert raised.value.error == "no_line"
        # The reason before it is the host's own.
        assert any(said.startswith(line) for said in raised.value.stdout), raised.value.stdout


@pytest.mark.board("console")
def test_terminal_hands_the_keys_to_the_board(env, capfd):
    vantrel = env.get_target("console").get_driver("VantrelDriver")
    keys, typed = os.pipe()
    os.write(typed, b"i\n")
    os.close(typed)
    keyboard = os.dup(0)
    os.dup2(keys, 0)
    os.close(keys)
    try:
        vantrel.terminal()
    finally:
        os.dup2(keyboard, 0)
        os.close(keyboard)
    # The monitor's own description, typed for in terminal mode (the
    # tool's identification afterwards says "Target name:").
    assert "Target: tarvo11" in capfd.readouterr().err


README = Path(__file__).resolve().parents[2] / "README.md"


def readme_block(name, kind="python"):
    """The README's block of that kind whose first line is the comment
    "# NAME", alone or followed by a blank."""
    for block in re.findall(rf"^```{kind}\n(.*?)^```", README.read_text(), re.S | re.M):
        first = block.split("\n", 1)[0]
        if first == f"# {name}" or first.startswith(f"# {name} "):
            return block
    raise AssertionError(f"the README shows no {name}")


def readme_commands(mark):
    """The commands of the README's ```sh block right under the line mark."""
    text = README.read_text()
    found = re.search(rf"^{re.escape(mark)}\n```sh\n(.*?)^```", text, re.S | re.M)
    assert found, f"the README has no sh block under {mark}"
    return [line for line in found.group(1).splitlines()
            if line.strip() and not line.lstrip().startswith("#")]


@pytest.mark.board("readme")
def test_the_readmes_test_file_burns(env, boards, tmp_path, monkeypatch):
    lines = {}
    exec(compile(readme_block("test_flash.py"), "README.md: test_flash.py", "exec"), lines)
    data = os.urandom(3000)
    (tmp_path / "rom.bin").write_bytes(data)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("VANTREL_QUICK", "1")  # the same bytes, sooner
    lines["test_flash"](env.get_target("readme"))
    assert boards["readme"].flash(0x1008FE00, len(data)) == data
    assert boards["readme"].flash(ADDRESS, len(data)) == data


@pytest.mark.board("readme-line")
def test_the_readmes_pytest_line_burns_with_its_env_yaml(boards, tmp_path):
    """The README's env.yaml, test_flash.py and pytest line, as a user
    copies them, under Debian's labgrid: farm1:3003 put in by the board's
    ser2net, the installed tool and driver by this build's."""
    from conftest import BUILD, DRIVER
    board = boards["readme-line"]
    env = readme_block("env.yaml", "yaml")
    for installed, here in [("host: farm1, port: 3003", f"host: 127.0.0.1, port: {board.ready()}"),
                            ("/usr/local/bin/vantrel", str(BUILD / "vantrel")),
                            ("/usr/local/share/vantrel/labgrid/vantrel_driver.py", str(DRIVER))]:
        assert installed in env, f"the README's env.yaml names no {installed}"
        env = env.replace(installed, here)
    (tmp_path / "env.yaml").write_text(env)
    (tmp_path / "test_flash.py").write_text(readme_block("test_flash.py"))
    data = os.urandom(2000)
    (tmp_path / "rom.bin").write_bytes(data)
    commands = readme_commands(
        "<!-- not run: tests/labgrid/ runs it under labgrid 0.4.1, the farm's names put in -->")
    for command in commands:
        ran = subprocess.run(["bash", "-c", command], cwd=tmp_path, capture_output=True, text=True,
                             env={**os.environ, "VANTREL_QUICK": "1"}, timeout=240)
        assert ran.returncode == 0, f"{command}: status {ran.returncode}\n{ran.stdout}\n{ran.stderr}"
    assert board.flash(0x1008FE00, len(data)) == data
    assert board.flash(ADDRESS, len(data)) == data
