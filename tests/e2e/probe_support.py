"""What the chirpa-probe scripts share: the local service, probes and failing.

local_service() starts the MSNP8 service on a fresh data folder and removes
both at the end; Probe runs one chirpa-probe and reads its output as it
comes; run() runs one to its end; fail() reports and exits 1.
"""

import contextlib
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LIMIT = 120  # seconds; a bound against hangs, not a measure of speed


def fail(message, *probes):
    """Exits 1 after the message and the output of each (name, Probe)."""
    sys.stderr.write("FAIL: %s\n" % message)
    for name, probe in probes:
        probe.dump(name)
    sys.exit(1)


def signed_in(line):
    """Online once the server has echoed the initial status."""
    return line.startswith("MsCh")


@contextlib.contextmanager
def local_service(service, prefix, options=()):
    """Yields the data folder of a started service; its config is chirpa.conf in it."""
    data = tempfile.mkdtemp(prefix=prefix)
    server = subprocess.Popen([sys.executable, service, "--data", data, "--demo",
                               "--dispatch-port", "0"] + list(options),
                              stdout=subprocess.PIPE, text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            fail("the service did not start")
        yield data
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(data, ignore_errors=True)


def _environment(data):
    # A data folder of its own keeps each probe's history apart.
    return dict(os.environ, XDG_DATA_HOME=data) if data else None


def run(probe, args, input_text=None, data=None):
    """Runs chirpa-probe to its end: the completed process, output as text."""
    return subprocess.run([probe] + args, input=input_text, env=_environment(data),
                          capture_output=True, text=True, encoding="utf-8",
                          errors="replace", timeout=LIMIT)


class Probe:
    """A running chirpa-probe. Its input is closed after stdin_text unless
    keep_input, for send(); output holds the lines read so far and arrivals
    the moments they were read."""

    def __init__(self, probe, config, args, stdin_text, data=None, keep_input=False):
        self.lines = queue.Queue()
        self.output = []
        self.arrivals = []
        self.proc = subprocess.Popen([probe, "--config", config] + args,
                                     env=_environment(data), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, encoding="utf-8",
                                     errors="replace")
        self.proc.stdin.write(stdin_text)
        if keep_input:
            self.proc.stdin.flush()
        else:
            self.proc.stdin.close()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))
        self.lines.put(None)

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def wait_for(self, predicate):
        """Reads output until a line satisfies predicate; False at the end."""
        deadline = time.monotonic() + LIMIT
        while True:
            try:
                item = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                return False
            if item is None:
                self.lines.put(None)
                return False
            at, line = item
            self.arrivals.append(at)
            self.output.append(line)
            if predicate(line):
                return True

    def finish(self):
        try:
            status = self.proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self.wait_for(lambda line: False)
        return status

    def dump(self, name):
        sys.stderr.write("--- %s\n%s\n" % (name, "\n".join(self.output)))
