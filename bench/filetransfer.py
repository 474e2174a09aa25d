#!/usr/bin/env python3
"""Throughput of one file sent between two chirpa-probe processes on loopback,
beside two floors: a C sender and receiver speaking the same MSNFTP framing
with large buffered reads and writes (floor-msnftp.c), and `cat FILE | nc`
into a file.

    filetransfer.py BUILD WORK FLOOR [--size MIB] [--runs N]

The probes sign in to a local service; the time runs from the receiver's
first progress report (the direct connection is made and the sender has been
told to start) to its last, after the received file has been flushed and
renamed. The floor writes the same bytes through nc into a file and flushes
it (sync FILE). The C floor's receiver is timed like the probe, from TFR sent
to the file flushed and renamed. Client CPU is the user and system time of
both probes in that span, the C floor's that of its two processes in the
same span; the nc floor's is that of cat and the two nc processes.
"""

import argparse
import os
import queue
import socket
import statistics
import subprocess
import sys
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Probe:
    def __init__(self, probe, config, args, stdin_text):
        self.lines = queue.Queue()
        self.proc = subprocess.Popen([probe, "--config", config] + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, errors="replace")
        self.proc.stdin.write(stdin_text)
        self.proc.stdin.close()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))
        self.lines.put((time.monotonic(), None))

    def wait_for(self, predicate, limit=300):
        deadline = time.monotonic() + limit
        while True:
            stamp, line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            if line is None:
                raise RuntimeError("probe ended before the awaited line")
            if predicate(line):
                return stamp, line


def client_run(probe, config, path, incoming):
    for name in os.listdir(incoming):
        os.unlink(os.path.join(incoming, name))
    bob = Probe(probe, config, ["--answer", "--accept-files", incoming, "--stay", "3",
                                "bob@example.com"], "bob\n")
    bob.wait_for(lambda line: line.startswith("MsCh"))
    alice = Probe(probe, config, ["--chat", "bob@example.com", "--send-file", path,
                                  "alice@example.com"], "alice\n")
    start, _ = bob.wait_for(lambda line: line.startswith("Mftp ") and " bytes=0 " in line)
    cpu_start = cpu_seconds(bob.proc.pid) + cpu_seconds(alice.proc.pid)
    end, line = bob.wait_for(lambda line: line.startswith("Mftc ") or line.startswith("Mftf "))
    cpu_end = cpu_seconds(bob.proc.pid) + cpu_seconds(alice.proc.pid)
    if not line.startswith("Mftc "):
        raise RuntimeError("transfer failed: " + line)
    alice.proc.wait(timeout=60)
    bob.proc.wait(timeout=60)
    return end - start, cpu_end - cpu_start


def c_floor_run(floor, path, incoming):
    out = os.path.join(incoming, "c-floor.bin")
    sender = subprocess.Popen([floor, "send", path], stdout=subprocess.PIPE, text=True)
    port = sender.stdout.readline().split()[1]
    receiver = subprocess.Popen([floor, "receive", port, out], stdout=subprocess.PIPE, text=True)
    if receiver.stdout.readline().strip() != "start":
        raise RuntimeError("the C floor did not start")
    start = time.monotonic()
    cpu_start = cpu_seconds(sender.pid) + cpu_seconds(receiver.pid)
    if receiver.stdout.readline().strip() != "done":
        raise RuntimeError("the C floor failed")
    end = time.monotonic()
    cpu_end = cpu_seconds(sender.pid) + cpu_seconds(receiver.pid)
    if receiver.wait(timeout=60) != 0 or sender.wait(timeout=60) != 0:
        raise RuntimeError("the C floor failed")
    if os.path.getsize(out) != os.path.getsize(path):
        raise RuntimeError("the C floor lost bytes")
    os.unlink(out)
    return end - start, cpu_end - cpu_start


def children_cpu():
    usage = os.times()
    return usage.children_user + usage.children_system


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def floor_run(path, incoming):
    port = free_port()
    out = os.path.join(incoming, "floor.bin")
    cpu_before = children_cpu()
    with open(out, "wb") as sink:
        listener = subprocess.Popen(["nc", "-l", "127.0.0.1", str(port)], stdout=sink)
        time.sleep(0.2)  # the listener is up before the clock starts
        start = time.monotonic()
        sender = subprocess.Popen("cat %s | nc -N 127.0.0.1 %d" % (path, port), shell=True)
        sender.wait()
        listener.wait()
    subprocess.run(["sync", out], check=True)
    elapsed = time.monotonic() - start
    os.unlink(out)
    return elapsed, children_cpu() - cpu_before


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("floor")
    parser.add_argument("--size", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    probe = os.path.join(options.build, "src/probe/chirpa-probe")
    service = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                           "chirpa-service", "chirpa-service")
    data = os.path.join(options.work, "service")
    server = subprocess.Popen([sys.executable, service, "--data", data, "--demo",
                               "--dispatch-port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            raise RuntimeError("the service did not start")
        config = os.path.join(data, "chirpa.conf")
        path = os.path.join(options.work, "payload.bin")
        size = options.size * 1024 * 1024
        with open(path, "wb") as f:
            for _ in range(options.size):
                f.write(os.urandom(1024 * 1024))
        incoming = os.path.join(options.work, "incoming")
        os.makedirs(incoming, exist_ok=True)
        clients, c_floors, floors = [], [], []
        for run in range(options.runs):
            # The order alternates, so neither side always runs on a warm cache.
            if run % 2 == 0:
                clients.append(client_run(probe, config, path, incoming))
                c_floors.append(c_floor_run(options.floor, path, incoming))
            else:
                c_floors.append(c_floor_run(options.floor, path, incoming))
                clients.append(client_run(probe, config, path, incoming))
            floors.append(floor_run(path, incoming))
    finally:
        server.terminate()
        server.wait(timeout=10)

    def row(name, samples):
        walls = [wall for wall, _ in samples]
        cpus = [cpu for _, cpu in samples]
        wall = statistics.median(walls)
        return (name, size / wall / (1024 * 1024), min(walls), max(walls), wall,
                statistics.median(cpus))

    client = row("chirpa-probe to chirpa-probe (MSNFTP)", clients)
    c_floor = row("C floor, same framing, buffered (floor-msnftp)", c_floors)
    floor = row("cat FILE | nc into a file", floors)
    print("| %d MiB on loopback, median of %d | MiB/s | wall s (min–max) | CPU s |"
          % (options.size, options.runs))
    print("|---|---|---|---|")
    for name, rate, low, high, wall, cpu in (client, c_floor, floor):
        print("| %s | %.0f | %.2f (%.2f–%.2f) | %.2f |" % (name, rate, wall, low, high, cpu))
    print("Load average: %.1f" % os.getloadavg()[0])
    print("Throughput ratio (client / C floor): %.2f× (target ≥ 0.8×)" % (client[1] / c_floor[1]))
    print("Throughput ratio (client / nc floor): %.2f×" % (client[1] / floor[1]))
    print("CPU ratio (client / C floor): %.2f×" % (client[5] / c_floor[5] if c_floor[5] > 0
                                                     else float("inf")))


if __name__ == "__main__":
    main()
