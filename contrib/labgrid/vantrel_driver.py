"""A labgrid driver that burns files into a board's flash with vantrel.

vantrel runs on the client, wherever the test runs, and reaches the board
through the serial port the target's resource names: a NetworkSerialPort
served by an exporter's ser2net, or a local RawSerialPort or USBSerialPort.
The environment file loads it with ``imports:`` and names the tool under
``tools: vantrel:`` (``vantrel`` on PATH otherwise)::

    targets:
      main:
        resources:
          NetworkSerialPort: {host: farm1, port: 3003, protocol: rfc2217}
        drivers:
          VantrelDriver: {}
    tools:
      vantrel: /usr/local/bin/vantrel
    imports:
      - /usr/local/share/vantrel/labgrid/vantrel_driver.py
"""
import errno
import json
import logging
import os
import pty
import subprocess
import tempfile

import attr

from labgrid.driver.common import Driver, check_file
from labgrid.driver.exception import ExecutionError
from labgrid.factory import target_factory
from labgrid.protocol import BootstrapProtocol
from labgrid.resource import NetworkSerialPort
from labgrid.step import step
from labgrid.util.helper import ProcessWrapper, processwrapper
from labgrid.util.proxy import proxymanager


@target_factory.reg_driver
@attr.s(eq=False)
class VantrelDriver(Driver, BootstrapProtocol):
    """Burns files into the flash of the board on the bound serial port.

    The port becomes vantrel's com1: ``rfc2217://HOST:PORT`` (every speed
    the tool programs reaches the far port), ``socket://HOST:PORT`` with
    ``-s`` (raw TCP carries no speed: the whole load at 19200), or the
    device path. The resource's speed is not used: the tool sets the line's
    speeds itself. A SerialDriver on the same port must be deactivated
    first: a ser2net that serves one connection at a time (its default)
    refuses the second, and the tool opens a device exclusively.

    Args:
        image (str): optional, key in the environment's images for load()
    """
    bindings = {"port": {"SerialPort", "NetworkSerialPort"}}

    image = attr.ib(default=None, validator=attr.validators.optional(attr.validators.instance_of(str)))

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        self.logger = logging.getLogger(f"{self}:{self.target}")
        tool = self.target.env.config.get_tool("vantrel") if self.target.env else None
        self.tool = tool or "vantrel"
        self.line = None
        self.switches = []

    def on_activate(self):
        if isinstance(self.port, NetworkSerialPort):
            # Through a proxy when the exporter's network asks for one.
            host, port = proxymanager.get_host_and_port(self.port)
            if ":" in host:
                host = f"[{host}]"
            if self.port.protocol == "rfc2217":
                self.line, self.switches = f"rfc2217://{host}:{port}", []
            elif self.port.protocol == "raw":
                self.line, self.switches = f"socket://{host}:{port}", ["-s"]
            else:
                raise ExecutionError(
                    f"unknown protocol {self.port.protocol!r} of {self.port}: rfc2217 or raw")
        else:
            if not self.port.port:
                raise ExecutionError(f"{self.port} names no device")
            self.line, self.switches = self.port.port, []
        self.logger.debug("Line %s", self.line)

    def on_deactivate(self):
        self.line = None

    def _command(self, *args, directory=None, events_fd=None):
        # The line goes to the tool as its com1, in the child's environment
        # alone; -d makes sure a DOWNLOAD of the caller's names no other port.
        command = ["env"]
        if directory is not None:
            command += ["-C", directory]
        if events_fd is not None:
            command += [f"VANTREL_EVENTS=fd:{events_fd}"]
        return command + [f"VANTREL_COM1={self.line}", self.tool, "-d", "com1",
                          *self.switches, *args]

    @Driver.check_active
    @step(args=["filename", "address", "no_erase"])
    def write_image(self, filename, address=None, no_erase=False):
        """Burns the file, at address (the board's load address if None),
        erasing each block first unless no_erase.

        Raises:
            ExecutionError: the tool failed; its last message is the
                error's msg, its exit status the error's status, and the
                cause its event stream ends with the error's error
                ("crc_differs", "line_gone", ... as the README lists them;
                None for a tool that was killed and wrote no end)
        """
        filename = os.path.abspath(filename)
        check_file(filename)
        # The tool reads '@' and ',' in its argument as the start of an
        # address: the file goes by its own name, in its own folder, whose
        # path may hold either.
        argument = "./" + os.path.basename(filename)
        if address is not None:
            argument += f"@{address:#x}"
        args = ["-n", argument] if no_erase else [argument]
        # The events go to a file of the driver's own, open before the tool
        # starts and read once it has ended: no reader to keep up with.
        with tempfile.TemporaryFile() as events:
            fd = events.fileno()
            command = self._command(*args, directory=os.path.dirname(filename), events_fd=fd)
            status, output = run_streamed(command, pass_fds=(fd,))
            events.seek(0)
            end = end_event(events.read())
        if status != 0:
            lines = [line.strip().decode("utf-8", errors="replace")
                     for line in output.replace(b"\r", b"\n").split(b"\n")]
            lines = [line for line in lines if line]
            said = lines[-1] if lines else "no message"
            failure = ExecutionError(f"vantrel exited with status {status}: {said}", stdout=lines)
            # labgrid's own class, so that whoever catches or prints it
            # meets what it always was; the cause rides along.
            failure.status = status
            failure.error = end.get("error")
            raise failure

    @Driver.check_active
    def load(self, filename=None):
        """Burns the file (the image the driver names if None) at the
        board's load address."""
        if filename is None and self.image is not None:
            filename = self.target.env.config.get_image_path(self.image)
        if filename is None:
            raise ExecutionError("load needs a file, or an image for the driver to name")
        self.write_image(filename)

    @Driver.check_active
    @step()
    def terminal(self):
        """Hands the console over to the tool's terminal mode on the same
        line until ALT-X. The tool then identifies the board, as vantrel -y
        does, and ends with status 1 (no file loaded): nothing is raised."""
        subprocess.call(self._command("-y"))


def end_event(stream):
    """The end event of the tool's event stream, or {} where it has none."""
    for line in reversed(stream.splitlines()):
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if isinstance(event, dict) and event.get("event") == "end":
            return event
    return {}


def run_streamed(command, pass_fds=()):
    """Runs command on a pty as labgrid's processwrapper.check_output does,
    handing each piece of its output to processwrapper's callbacks (the
    logging that labgrid's pytest plugin turns on, or print when logging
    would not show it), and returns its status and all it said.

    processwrapper itself (labgrid 0.4.1) stops reading once the process has
    ended and may lose its last lines, which name what went wrong: this
    reads to the end of the output."""
    logger = logging.getLogger("Process")
    callbacks = list(processwrapper.callbacks)
    if (ProcessWrapper.print_callback not in callbacks
            and logger.getEffectiveLevel() > ProcessWrapper.loglevel):
        callbacks.append(ProcessWrapper.print_callback)
    main, secondary = pty.openpty()
    try:
        process = subprocess.Popen(command, stdout=secondary, stderr=secondary, pass_fds=pass_fds)
    except BaseException:
        os.close(main)
        raise
    finally:
        os.close(secondary)
    logger.log(ProcessWrapper.loglevel, "[%d] command: %s", process.pid, " ".join(command))
    output = b""
    pending = b""
    try:
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError as e:
                if e.errno == errno.EIO:  # every holder of the pty has closed it
                    break
                raise
            if not chunk:
                break
            output += chunk
            # In pieces as processwrapper gives them: the pty ends lines in CR LF.
            *pieces, pending = (pending + chunk).split(b"\r")
            for piece in pieces:
                for callback in callbacks:
                    callback(piece, process)
    finally:
        os.close(main)
        process.wait()
    if pending:
        if not pending.endswith(b"\n"):
            pending += b"\n"
        for callback in callbacks:
            callback(pending, process)
    return process.returncode, output
