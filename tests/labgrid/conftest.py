"""The labgrid tests' lab: boards behind Debian's ser2net on 127.0.0.1, as a
lab host's exporter serves them, and labgrid's local environment naming
them. Debian 12's labgrid (0.4.1) needs a crossbar router as its
coordinator, which Debian does not package: the places are the targets of
the environment file here, and tests/farm/ runs labgrid 26's coordinator."""
import os
import socket
import subprocess
from pathlib import Path

import pytest
import yaml
from labgrid import Environment

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
DRIVER = SOURCE / "contrib" / "labgrid" / "vantrel_driver.py"
BUILD = Path(os.environ.get("VANTREL_BUILD_DIR") or SOURCE / "build")
FLASH_BASE = 0x10000000  # tarvo11's flash starts here

# Each test has a board of its own, named by its mark board(NAME), and a
# run starts the boards of the tests it runs alone: name -> (how it is
# reached, its faults).
BOARDS = {
    "main": ("rfc2217", []),
    "raw": ("raw", []),
    "local": ("pty", []),
    "console": ("rfc2217", []),
    "refusing": ("rfc2217", ["load-error"]),
    "flipping": ("rfc2217", ["flip-bit=5"]),
    "readme": ("rfc2217", []),
    "readme-line": ("rfc2217", []),
}


class Board:
    """A vantrel-board tarvo11 served by serve_board.bash, started by its
    pid and ended by it."""

    def __init__(self, access, image, faults):
        self.access = access
        self.image = image
        options = [o for fault in faults for o in ("--fault", fault)]
        self.process = subprocess.Popen(
            ["bash", str(HERE / "serve_board.bash"), access, str(image), *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env={**os.environ, "VANTREL_BUILD_DIR": str(BUILD)})
        self.address = None

    def ready(self):
        """The ser2net port, or the pty's path, once the board is served."""
        if self.address is None:
            self.address = self.process.stdout.readline().strip()
            if not self.address:
                self.stop()
                raise RuntimeError(f"serve_board.bash {self.access} ended with status "
                                   f"{self.process.returncode}: see its messages")
        return self.address

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                self.process.wait()

    def flash(self, address, length):
        """Ends the board, which writes its flash, and reads length bytes
        from address."""
        self.stop()
        with open(self.image, "rb") as image:
            image.seek(address - FLASH_BASE)
            return image.read(length)


def pytest_configure(config):
    config.addinivalue_line("markers", "board(name): the board of BOARDS that the test uses")


@pytest.fixture(scope="session")
def boards(request, tmp_path_factory):
    folder = tmp_path_factory.mktemp("boards")
    wanted = {mark.args[0] for item in request.session.items for mark in item.iter_markers("board")}
    started = {}
    try:
        for name, (access, faults) in BOARDS.items():
            if name in wanted:
                started[name] = Board(access, folder / f"{name}.img", faults)
        for board in started.values():
            board.ready()
        yield started
    finally:
        for board in started.values():
            board.stop()


def resources(board):
    if board.access == "pty":
        return {"RawSerialPort": {"port": board.ready(), "speed": 19200}}
    return {"NetworkSerialPort": {"host": "127.0.0.1", "port": int(board.ready()),
                                  "speed": 19200, "protocol": board.access}}


def unused_port():
    with socket.socket(socket.AF_INET6) as s:
        s.bind(("::1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="session")
def env(boards, tmp_path_factory):
    """labgrid's environment for the boards, in place of the one --lg-env
    names; the target fixture takes its main target."""
    folder = tmp_path_factory.mktemp("lab")
    targets = {}
    for name, board in boards.items():
        targets[name] = {"resources": resources(board), "drivers": {"VantrelDriver": {}}}
    if "local" in targets:
        targets["local"]["drivers"]["VantrelDriver"]["image"] = "rom"
    # An address as labgrid writes IPv6 ones, where nothing listens.
    targets["unserved"] = {
        "resources": {"NetworkSerialPort": {"host": "[::1]", "port": unused_port(),
                                            "protocol": "rfc2217"}},
        "drivers": {"VantrelDriver": {}},
    }
    config = {
        "targets": targets,
        "images": {"rom": str(folder / "rom.bin")},
        "tools": {"vantrel": str(BUILD / "vantrel")},
        "imports": [str(DRIVER)],
    }
    path = folder / "env.yaml"
    path.write_text(yaml.safe_dump(config, sort_keys=False))
    # A DOWNLOAD of the caller's must not move the driver off its line.
    saved = os.environ.get("DOWNLOAD")
    os.environ["DOWNLOAD"] = "com2"
    environment = Environment(str(path))
    try:
        yield environment
    finally:
        environment.cleanup()
        if saved is None:
            del os.environ["DOWNLOAD"]
        else:
            os.environ["DOWNLOAD"] = saved
