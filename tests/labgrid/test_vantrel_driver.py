"""The vantrel driver under Debian's labgrid: burns through ser2net (RFC
2217 and raw TCP) and on a local device, checked in the board's flash byte
for byte; a load without erasing; a refused load; the hand-over to terminal
mode; the README's test file as a user copies it."""
import logging
import os
import re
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


def test_burns_through_rfc2217_and_streams_the_output(target, boards, tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="Process")
    path, data = a_file(tmp_path, "rom image $HOME;.bin", 100 * 1024)
    vantrel = target.get_driver("VantrelDriver")
    vantrel.write_image(str(path), address=ADDRESS)
    assert boards["main"].flash(ADDRESS, len(data)) == data
    said = tool_lines(caplog)
    assert sum("Block transfer ready" in line for line in said) == 4, said


def test_burns_through_raw_tcp_at_19200(env, boards, tmp_path):
    path, data = a_file(tmp_path, "rom.bin", 6000)
    vantrel = env.get_target("raw").get_driver("VantrelDriver")
    vantrel.write_image(str(path), address=ADDRESS + BLOCK)
    assert boards["raw"].flash(ADDRESS + BLOCK, len(data)) == data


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


def test_a_refused_load_raises_with_the_tools_message(env, tmp_path):
    path, _ = a_file(tmp_path, "rom.bin", 1000)
    vantrel = env.get_target("refusing").get_driver("VantrelDriver")
    with pytest.raises(ExecutionError) as raised:
        vantrel.write_image(str(path), address=ADDRESS)
    assert raised.value.msg == (
        "vantrel exited with status 1: Error: Got error from target:  the flash is write-protected")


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
        # The reason before it is the host's own.
        assert any(said.startswith(line) for said in raised.value.stdout), raised.value.stdout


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


def readme_block(name):
    """The README's Python block that begins with the comment "# NAME"."""
    text = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    for block in re.findall(r"^```python\n(.*?)^```", text, re.S | re.M):
        if block.startswith(f"# {name}\n"):
            return block
    raise AssertionError(f"the README shows no {name}")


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
