#!/usr/bin/env python3
"""Two chirpa-probe processes talk through the local MSNP8 service.

    probe_conversation.py PROBE SERVICE [SERVICE OPTION...]

Bob answers, Alice opens a conversation with him and sends two lines; both
must exit 0 and Bob must print Alice's texts. Then Alice writes to Bob once
he has signed out: the message cannot be delivered and she exits 4.
The options after SERVICE go to the service (--like-network: as the public
network behaves).
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LIMIT = 120  # seconds; a bound against hangs, not a measure of speed


class Probe:
    def __init__(self, probe, config, args, stdin_text):
        self.lines = queue.Queue()
        self.output = []
        self.proc = subprocess.Popen([probe, "--config", config] + args,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, encoding="utf-8", errors="replace")
        self.proc.stdin.write(stdin_text)
        self.proc.stdin.close()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, predicate):
        """Reads output until a line satisfies predicate; False at the end."""
        deadline = time.monotonic() + LIMIT
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                return False
            if line is None:
                self.lines.put(None)
                return False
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


def fail(message, *probes):
    sys.stderr.write("FAIL: %s\n" % message)
    for name, probe in probes:
        probe.dump(name)
    sys.exit(1)


def main():
    probe, service, options = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = tempfile.mkdtemp(prefix="chirpa-e2e.")
    server = subprocess.Popen([sys.executable, service, "--data", data, "--demo",
                               "--dispatch-port", "0"] + options, stdout=subprocess.PIPE,
                              text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            fail("the service did not start")
        config = os.path.join(data, "chirpa.conf")

        # Online once the server has echoed the initial status.
        online = lambda line: line.startswith("MsCh")
        bob = Probe(probe, config, ["--answer", "--stay", "8", "bob@example.com"], "bob\n")
        if not bob.wait_for(online):
            fail("Bob did not sign in", ("bob", bob))
        alice = Probe(probe, config, ["--chat", "bob@example.com", "--stay", "1",
                                      "alice@example.com"],
                      "alice\nHello Bob\nGrüße, zweite Zeile\n")
        alice_status = alice.finish()
        bob_status = bob.finish()
        both = (("alice", alice), ("bob", bob))
        if alice_status != 0 or bob_status != 0:
            fail("exit statuses %d (Alice) and %d (Bob)" % (alice_status, bob_status), *both)
        for text in ("Hello Bob", "Grüße, zweite Zeile"):
            wanted = "Minm account=alice@example.com nickname=Alice text=" + text
            if wanted not in bob.output:
                fail("Bob did not print %r" % wanted, *both)
        if "Mcjd account=bob@example.com nickname=Bob" not in alice.output:
            fail("Alice did not see Bob join", *both)
        if not any(line.startswith("MctL account=alice@example.com") for line in bob.output):
            fail("Bob did not see Alice leave", *both)
        # A switchboard may greet the one who answers with his own JOI: he is
        # no participant of his own.
        if any(line.startswith("Mcjd account=bob@example.com") for line in bob.output):
            fail("Bob saw himself join", *both)

        # Bob has gone: the switchboard refuses the invitation, the text waits
        # in vain and Alice reports it.
        alice = Probe(probe, config, ["--chat", "bob@example.com", "alice@example.com"],
                      "alice\nanyone?\n")
        status = alice.finish()
        if status != 4:
            fail("exit status %d for an undeliverable message, not 4" % status, ("alice", alice))
        if "Mund account=bob@example.com text=anyone?" not in alice.output:
            fail("Alice did not report the undeliverable text", ("alice", alice))
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(data, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
