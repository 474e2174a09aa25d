#!/usr/bin/env python3
"""Runs the benchmarks against a release build and prints one table: each
figure is the median of the runs with their minimum and maximum, beside a
floor measured in the same run. Started by bench/run, which builds first.

    bench.py BUILD_DIR WORK_DIR [--runs N] [--only signin,chat,gui]
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SERVICE = os.path.join(SOURCE, "tools", "chirpa-service", "chirpa-service")
RECORD = os.path.join(HERE, "record.py")
SIZES = (150, 600, 3000)
SIGNIN_SIZES = (150, 600, 3000, 10000, 30000)
GUI_SIZES = (150, 600, 3000, 30000)


# -- the service ------------------------------------------------------------

class Service:
    """One local MSNP8 service on free ports, seeded with the bench account."""

    def __init__(self, data, *options):
        os.makedirs(data, exist_ok=True)
        self.data = data
        self.log = open(os.path.join(data, "stderr.log"), "w")
        self.process = subprocess.Popen(
            [sys.executable, SERVICE, "--data", data, "--dispatch-port", "0"] + list(options),
            stdout=subprocess.PIPE, stderr=self.log, text=True)

    def wait_ready(self):
        line = self.process.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError("the service in %s did not start (see its stderr.log)" % self.data)
        return self

    @property
    def conf(self):
        return os.path.join(self.data, "chirpa.conf")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


# -- figures ----------------------------------------------------------------

class Figure:
    def __init__(self, values):
        self.values = sorted(values)

    @property
    def median(self):
        return statistics.median(self.values)

    def text(self, digits=0):
        if not self.values:
            return "n/a"
        f = "%%.%df" % digits
        return "%s (%s–%s)" % (f % self.median, f % self.values[0], f % self.values[-1])


class Row:
    def __init__(self, measure, unit, ours, floor=None, target=None, met=None, note="",
                 ratio=None):
        self.measure, self.unit, self.ours, self.floor = measure, unit, ours, floor
        self.target, self.met, self.note, self.ratio = target, met, note, ratio


def digits_for(figure):
    return 0 if not figure.values or figure.median >= 100 else (1 if figure.median >= 10 else 2)


def print_table(rows, runs):
    head = ["Measure", "Chirpa", "Floor", "Ratio", "Target", "Met"]
    lines = []
    for r in rows:
        ours = r.ours.text(digits_for(r.ours)) if isinstance(r.ours, Figure) else str(r.ours)
        floor = "—"
        ratio = "—"
        if isinstance(r.floor, Figure):
            floor = r.floor.text(digits_for(r.floor))
            if r.ratio is not None:
                ratio = "%.2f× (%.2f–%.2f)" % (r.ratio.median, r.ratio.values[0],
                                               r.ratio.values[-1])
            elif r.floor.values and isinstance(r.ours, Figure) and r.ours.values \
                    and r.floor.median:
                ratio = "%.2f×" % (r.ours.median / r.floor.median)
        elif r.floor:
            floor = str(r.floor)
        met = "—" if r.met is None else ("yes" if r.met else "**no**")
        lines.append(["%s (%s)" % (r.measure, r.unit), ours, floor, ratio, r.target or "—", met])
    widths = [max(len(x[i]) for x in lines + [head]) for i in range(len(head))]

    def out(cells):
        print("| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |")

    print("Chirpa benchmarks, %s UTC; %s, %d cores, load average %.1f at the end; "
          "median (min–max) of %d runs"
          % (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), cpu_model(), os.cpu_count(),
             os.getloadavg()[0], runs))
    print()
    out(head)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for cells in lines:
        out(cells)
    notes = [r.note for r in rows if r.note]
    if notes:
        print()
        for n in notes:
            print("- " + n)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


# -- 1. sign-in at scale ----------------------------------------------------

class Replay:
    """The replay server serving one recorded sign-in (bench/replay.c)."""

    def __init__(self, tools, recording, service, folder, flood=()):
        os.makedirs(folder, exist_ok=True)
        self.conf = os.path.join(folder, "chirpa.conf")
        data = service.data
        self.process = subprocess.Popen(
            [tools["replay"], recording, os.path.join(data, "server.pem"),
             os.path.join(data, "server.key"), os.path.join(data, "ca.pem"), self.conf]
            + [str(x) for x in flood],
            stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the replay server did not start")

    def stop(self):
        stop(self.process)


def record(service, path):
    subprocess.run([sys.executable, RECORD, service.conf, "bench@example.com", "bench", path],
                   check=True)


def run_measured(command, stdin=b""):
    """Wall milliseconds from the start to the end of command, and the CPU
    milliseconds (user + system) of its process, from wait4."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    process.stdin.write(stdin)
    process.stdin.close()
    _, status, usage = os.wait4(process.pid, 0)
    wall = (time.perf_counter() - start) * 1000
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError("%s failed (status %d)" % (command[0], process.returncode))
    return wall, (usage.ru_utime + usage.ru_stime) * 1000


def callgrind_instructions(command, stdin, work):
    out = os.path.join(work, "callgrind.%d.out" % time.monotonic_ns())
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
        input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("%s under callgrind failed: %s"
                           % (command[0], result.stderr.decode(errors="replace")[-500:]))
    match = re.search(rb"Collected : (\d+)", result.stderr)
    os.unlink(out)
    return int(match.group(1))


def bench_signin(build, tools, work, runs, services, quiet_services):
    probe = os.path.join(build, "src", "probe", "chirpa-probe")

    # Without the protocol log, as Chirpa signs in while its log window is
    # closed: the floor client logs nothing either.
    def ours(conf):
        return [probe, "--no-log", "--config", conf, "bench@example.com"], b"bench\n"

    def floor(conf):
        return [tools["floor-client"], "signin", conf, "bench@example.com", "bench"], b""

    rows = []
    replays = {}
    try:
        for n in SIGNIN_SIZES:
            recording = os.path.join(work, "signin-%d.rec" % n)
            record(services[n], recording)
            replays[n] = Replay(tools, recording, services[n], os.path.join(work, "replay-%d" % n))
        for n in SIGNIN_SIZES:
            conf = replays[n].conf
            count = runs if n < 30000 else max(1, min(runs, 3))
            run_measured(*ours(conf))  # warm the page cache
            run_measured(*floor(conf))
            figures = {"ours": [], "floor": []}
            ratios = {"wall": [], "cpu": []}
            for i in range(count):
                # the order rotates, so neither side always runs second
                steps = [("ours", ours), ("floor", floor)]
                if i % 2:
                    steps.reverse()
                measured = {}
                for name, command in steps:
                    measured[name] = run_measured(*command(conf))
                    figures[name].append(measured[name])
                ratios["wall"].append(measured["ours"][0] / measured["floor"][0])
                ratios["cpu"].append(measured["ours"][1] / measured["floor"][1])
            wall = Figure([f[0] for f in figures["ours"]])
            floor_wall = Figure([f[0] for f in figures["floor"]])
            cpu = Figure([f[1] for f in figures["ours"]])
            floor_cpu = Figure([f[1] for f in figures["floor"]])
            wall_ratio, cpu_ratio = Figure(ratios["wall"]), Figure(ratios["cpu"])
            rows.append(Row("sign-in, %d contacts, wall" % n, "ms", wall, floor_wall,
                            "≤ 1.3× floor", wall_ratio.median <= 1.3,
                            ratio=wall_ratio))
            rows.append(Row("sign-in, %d contacts, client CPU" % n, "ms", cpu, floor_cpu,
                            "≤ 2× floor", cpu_ratio.median <= 2, ratio=cpu_ratio))
    finally:
        for r in replays.values():
            r.stop()
    rows[-1].note = ("Sign-in runs against bench/replay.c, which writes a sign-in recorded "
                     "from the local service (one write per answer, nothing checked or "
                     "logged); the probe runs with --no-log (no protocol log watched, as in "
                     "Chirpa with its log window closed) and prints its events. Wall time is "
                     "the client process from its start to its end, "
                     "CPU its user + system time from wait4; the floor is "
                     "bench/floor-client.c, which holds the list in a C hash table. "
                     "Ratios are medians of the per-run ratios "
                     "(program and floor measured one after the other, the order "
                     "alternating).")

    # The difference between two list sizes is the cost of the list lines
    # alone; these recordings have nobody online, so no presence lines mix in.
    small, large = SIGNIN_SIZES[1], SIGNIN_SIZES[2]
    counts = {}
    quiet = {}
    try:
        for n in (small, large):
            recording = os.path.join(work, "quiet-%d.rec" % n)
            record(quiet_services[n], recording)
            quiet[n] = Replay(tools, recording, quiet_services[n],
                              os.path.join(work, "quiet-replay-%d" % n))
            counts[n] = (callgrind_instructions(*ours(quiet[n].conf), work),
                         callgrind_instructions(*floor(quiet[n].conf), work))
    finally:
        for r in quiet.values():
            r.stop()
    per_line = [(counts[large][i] - counts[small][i]) / (large - small) for i in (0, 1)]
    rows.append(Row("client instructions per list line", "Ir", "%.0f" % per_line[0],
                    "%.0f" % per_line[1],
                    note="Instructions per list line: whole client runs under callgrind, "
                         "(I(%d) − I(%d)) / %d lines." % (large, small, large - small)))
    return rows


# -- 2, 3, 4. the program on screen ----------------------------------------

TRIGGER = "c100@example.com"  # first row under "Other Contacts", so on screen
ROW_HEIGHT = 19


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s for process %d" % (field, pid))


def peak_rss_kib(pid):
    return status_kib(pid, "VmHWM")


class Mapped:
    """Watches the X server for the mapping of a window titled title."""

    def __init__(self, mapwait, title):
        self.process = subprocess.Popen([mapwait, title], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("mapwait could not watch the display")

    def wait(self, timeout=30):
        try:
            out, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("no window was mapped within %d s" % timeout)
        return float(out.strip())


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_up(command, title, tools, env=None):
    """Seconds from the start of the process to its window mapped; the process."""
    mapped = Mapped(tools["mapwait"], title)
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    return mapped.wait() - start, process


class Trace:
    """The program's CHIRPA_BENCH_TRACE lines, read as they come."""

    def __init__(self, stream):
        self.lines = []  # (what, value, seconds)
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for raw in stream:
            parts = raw.decode(errors="replace").split()
            if len(parts) == 4 and parts[0] == "chirpa-trace":
                with self.changed:
                    self.lines.append((parts[1], int(parts[2]), int(parts[3]) / 1e6))
                    self.changed.notify_all()

    def wait_for(self, test, after=0, timeout=60):
        """The index of the first line from after on that passes test."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for i in range(after, len(self.lines)):
                    if test(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("the program never traced what the benchmark waits for")
                self.changed.wait(left)

    def settle(self, quiet=0.5, timeout=60):
        """Waits until no line has come for quiet seconds."""
        deadline = time.monotonic() + timeout
        with self.changed:
            count = -1
            while count != len(self.lines) and time.monotonic() < deadline:
                count = len(self.lines)
                self.changed.wait(quiet)


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), check=True, capture_output=True,
                          text=True).stdout


def type_sign_in():
    """Signs the bench account in through the login window."""
    login = xdotool("search", "--sync", "--onlyvisible", "--name", "^Login$").split()[0]
    xdotool("windowfocus", "--sync", login)
    xdotool("key", "--window", login, "ctrl+a")
    xdotool("type", "--window", login, "--delay", "0", "bench@example.com")
    xdotool("key", "--window", login, "Tab")
    xdotool("type", "--window", login, "--delay", "0", "bench")
    xdotool("key", "--window", login, "Return")


def gui_run(build, tools, service, n, home):
    """One start of the program signed in to n contacts: its figures."""
    chirpa = os.path.join(build, "src", "app", "chirpa")
    settings = tempfile.mkdtemp(prefix="settings-", dir=home)
    env = dict(os.environ, CHIRPA_CONFIG=service.conf, CHIRPA_BENCH_TRACE="1",
               XDG_CONFIG_HOME=settings)
    startup, process = start_up([chirpa], "Login", tools, env)
    trace = Trace(process.stderr)
    figures = {"startup": startup * 1000}
    try:
        time.sleep(0.3)
        figures["rss-login"] = peak_rss_kib(process.pid) / 1024
        type_sign_in()
        rows = n + 20  # every contact and every group heading
        signed = trace.wait_for(lambda l: l[0] == "signed-in")
        listed = trace.wait_for(lambda l: l[0] == "list-complete", signed)
        drawn = trace.wait_for(lambda l: l[0] == "drawn-rows" and l[1] == rows, signed)
        t_signed, t_listed, t_drawn = (trace.lines[i][2] for i in (signed, listed, drawn))
        figures["after-sign-in"] = (t_drawn - t_signed) * 1000
        figures["after-last-line"] = max(0.0, t_drawn - t_listed) * 1000
        trace.settle()
        figures["rss"] = peak_rss_kib(process.pid) / 1024
        figures["rss-anon"] = status_kib(process.pid, "RssAnon") / 1024
        figures["rss-file"] = status_kib(process.pid, "RssFile") / 1024

        # one presence change: the trigger contact signs in
        mark = len(trace.lines)
        probe = subprocess.Popen([os.path.join(build, "src", "probe", "chirpa-probe"),
                                  "--config", service.conf, "--stay", "1", TRIGGER],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        probe.stdin.write(TRIGGER.split("@")[0].encode() + b"\n")
        probe.stdin.close()
        changed = trace.wait_for(lambda l: l[0] == "contact-changed", mark)
        # The event is stamped when the store posted it; the tracer may print
        # it after the window has drawn, so the draw is the first one ending
        # after that moment wherever its line stands.
        t_changed = trace.lines[changed][2]
        drawn_us = trace.wait_for(lambda l: l[0] == "drawn-us" and l[2] >= t_changed, mark)
        height = next(trace.lines[i] for i in range(drawn_us - 1, -1, -1)
                      if trace.lines[i][0] == "drawn-height")
        # from the store's event to the end of the draw: the window's refresh,
        # the hand-over to the drawing thread and the draw itself
        figures["presence-us"] = (trace.lines[drawn_us][2] - trace.lines[changed][2]) * 1e6
        figures["presence-draw-us"] = trace.lines[drawn_us][1]
        figures["presence-rows"] = height[1] / ROW_HEIGHT
        probe.wait(30)
    finally:
        stop(process)
    return figures


def floor_window(tools):
    startup, process = start_up([tools["floor-fltk"]], "Floor", tools)
    try:
        time.sleep(0.5)
        rss = peak_rss_kib(process.pid) / 1024
    finally:
        stop(process)
    return startup * 1000, rss


def bench_gui(build, tools, runs, services, work):
    home = os.path.join(work, "gui")
    os.makedirs(home, exist_ok=True)
    figures = {n: [] for n in GUI_SIZES}
    floors = []
    for i in range(runs):
        floors.append(floor_window(tools))
        for n in GUI_SIZES:
            figures[n].append(gui_run(build, tools, services[n], n, home))

    def column(n, key):
        return Figure([f[key] for f in figures[n]])

    floor_startup = Figure([f[0] for f in floors])
    floor_rss = Figure([f[1] for f in floors])
    startup = Figure([f["startup"] for n in GUI_SIZES for f in figures[n]])
    rss = column(600, "rss")
    drawn_targets = {3000: 100, 30000: 300}
    rows = []
    for n in GUI_SIZES:
        rows.append(Row("list drawn after the sign-in confirmation, %d contacts" % n, "ms",
                        column(n, "after-sign-in")))
        late = column(n, "after-last-line")
        target = drawn_targets.get(n)
        rows.append(Row("list drawn after the last list line, %d contacts" % n, "ms", late,
                        target="≤ %d ms" % target if target else None,
                        met=late.median <= target if target else None))
    small, large = GUI_SIZES[0], GUI_SIZES[-1]
    for n in GUI_SIZES:
        presence = column(n, "presence-us")
        last = n == large
        rows.append(Row("one presence change, %d contacts: event to row drawn" % n, "µs",
                        presence, column(small, "presence-us") if last else None,
                        "≤ 2× at %d" % small if last else None,
                        presence.median <= 2 * column(small, "presence-us").median
                        if last else None))
        rows.append(Row("one presence change, %d contacts: the draw alone" % n, "µs",
                        column(n, "presence-draw-us")))
        rows.append(Row("one presence change, %d contacts: rows redrawn" % n, "rows",
                        column(n, "presence-rows")))
    big = column(large, "rss")
    rows.append(Row("peak memory, signed in, %d contacts shown" % large, "MiB", big,
                    target="≤ 60 MiB", met=big.median <= 60))
    rows.append(Row("peak memory, signed in, 600 contacts shown", "MiB", rss, floor_rss,
                    "≤ 15 MiB", rss.median <= 15))
    rows.append(Row("peak memory, login window only", "MiB", column(600, "rss-login"),
                    floor_rss))
    rows.append(Row("resident after sign-in, 600 contacts: anonymous", "MiB",
                    column(600, "rss-anon")))
    rows.append(Row("resident after sign-in, 600 contacts: mapped files", "MiB",
                    column(600, "rss-file"),
                    note="Mapped files are the pages of the program (with FLTK and the C++ "
                         "library linked in) and its shared libraries (libc, X11, fonts, "
                         "OpenSSL; GLib and libsecret once the keyring or a "
                         "notification is used) that the process has "
                         "touched; they count in its resident memory though other processes "
                         "share them."))
    rows.append(Row("start-up to the login window mapped", "ms", startup, floor_startup,
                    "≤ 1.3× floor", startup.median <= 1.3 * floor_startup.median,
                    note="Start-up counts every start of the program in the list runs "
                         "(%d); the floor is bench/floor-fltk.cpp, one FLTK window with "
                         "one label, which is also the memory floor: it opens the display "
                         "with the same character type and input method and measures its "
                         "label before it shows the window, as the program must."
                         % len(startup.values)))
    return rows


# -- 6. a flood of presence changes -----------------------------------------

FLOOD_SIZE = 30000
FLOOD_RATE = 10000
FLOOD_SECONDS = 10
FLOOD_DELAY = 3


def flood_run(build, tools, recording, service, folder, quit_after=None):
    """One start of the program against a replay server that floods the
    signed-in list: with quit_after None, the seconds from the flood's end to
    the last refresh or redraw of the list, the resident memory signed in and
    the peak; otherwise the seconds from closing the list window quit_after
    seconds into the flood to the end of the program."""
    replay = Replay(tools, recording, service, folder,
                    flood=(FLOOD_RATE, FLOOD_SECONDS, FLOOD_DELAY))
    settings = tempfile.mkdtemp(prefix="settings-", dir=folder)
    env = dict(os.environ, CHIRPA_CONFIG=replay.conf, CHIRPA_BENCH_TRACE="1",
               XDG_CONFIG_HOME=settings)
    chirpa = os.path.join(build, "src", "app", "chirpa")
    _, process = start_up([chirpa], "Login", tools, env)
    trace = Trace(process.stderr)
    try:
        time.sleep(0.3)
        type_sign_in()
        signed = trace.wait_for(lambda l: l[0] == "signed-in")
        trace.wait_for(lambda l: l[0] == "drawn-rows" and l[1] == FLOOD_SIZE + 20, signed,
                       timeout=120)
        signed_in = status_kib(process.pid, "VmRSS") / 1024
        if quit_after is not None:
            time.sleep(quit_after)
            window = xdotool("search", "--onlyvisible", "--name", "\\(Online\\)$").split()[0]
            closed = float(subprocess.run([tools["closewin"], window], check=True,
                                          capture_output=True, text=True).stdout)
            try:
                process.wait(60)
            except subprocess.TimeoutExpired:
                return {"quit": float("inf")}
            return {"quit": time.monotonic() - closed}
        line = replay.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "flood-end":
            raise RuntimeError("the replay server did not flood")
        flood_end = float(line[1])
        trace.settle(quiet=2.0, timeout=300)
        last = max(t for what, _, t in trace.lines if what in ("contact-changed", "drawn-us"))
        return {"final": max(0.0, last - flood_end), "rss": signed_in,
                "peak": peak_rss_kib(process.pid) / 1024}
    finally:
        stop(process)
        replay.stop()


def bench_flood(build, tools, runs, service, work):
    recording = os.path.join(work, "flood-%d.rec" % FLOOD_SIZE)
    if not os.path.exists(recording):
        record(service, recording)
    finals, ratios, quits = [], [], []
    for i in range(runs):
        f = flood_run(build, tools, recording, service, os.path.join(work, "flood-%d" % i))
        finals.append(f["final"] * 1000)
        ratios.append(f["peak"] / f["rss"])
        quits.append(flood_run(build, tools, recording, service,
                               os.path.join(work, "flood-quit-%d" % i),
                               quit_after=FLOOD_DELAY + FLOOD_SECONDS / 2)["quit"] * 1000)
    final, ratio, quit = Figure(finals), Figure(ratios), Figure(quits)
    what = "%d contacts, %d changes/s for %d s" % (FLOOD_SIZE, FLOOD_RATE, FLOOD_SECONDS)
    return [Row("flood, %s: final state shown after its end" % what, "ms", final,
                target="≤ 1000 ms", met=final.median <= 1000),
            Row("flood: peak memory ÷ memory signed in", "×", ratio, target="≤ 2×",
                met=ratio.median <= 2),
            Row("flood: Quit (list window closed mid-flood) to the program's end", "ms", quit,
                target="≤ 1000 ms", met=quit.median <= 1000,
                note="Flood: bench/replay.c replays a %d-contact sign-in, then writes %d "
                     "presence lines a second for %d s (one write every 10 ms). The final "
                     "state is shown at the last refresh or redraw of the list after the "
                     "flood's last write." % (FLOOD_SIZE, FLOOD_RATE, FLOOD_SECONDS))]


# -- 5. chat throughput and latency --------------------------------------

CHAT_MESSAGES = 10000
LATENCY_TEXTS = 50


class Side:
    """One end of a conversation: the probe or the C floor client."""

    def __init__(self, kind, build, tools):
        self.kind = kind
        self.probe = os.path.join(build, "src", "probe", "chirpa-probe")
        self.floor = tools["floor-client"]

    def answer(self, conf, account, password):
        if self.kind == "probe":
            command = [self.probe, "--config", conf, "--answer", "--stay", "1", account]
            stdin = password + "\n"
        else:
            command = [self.floor, "answer", conf, account, password]
            stdin = ""
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(stdin.encode())
        process.stdin.close()
        # reachable once the server has confirmed the status
        changes = 0
        wanted = 2 if self.kind == "probe" else 1
        for line in process.stdout:
            if line.startswith(b"logC CHG"):
                changes += 1
                if changes == wanted:
                    break
        return process

    def chat(self, conf, contact, account, password):
        if self.kind == "probe":
            command = [self.probe, "--config", conf, "--chat", contact, "--stay", "1", account]
            first = password + "\n"
        else:
            command = [self.floor, "chat", conf, contact, account, password]
            first = ""
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(first.encode())
        process.stdin.flush()
        # its output is read to the end, so it never blocks on a full pipe
        process.joined = threading.Event()

        def drain():
            for line in process.stdout:
                if line.startswith(b"logC JOI"):
                    process.joined.set()

        process.drain = threading.Thread(target=drain, daemon=True)
        process.drain.start()
        return process


def finish(chat, answer, what):
    chat.stdin.close()
    statuses = (chat.wait(60), answer.wait(60))
    chat.drain.join()
    answer.stdout.close()
    if statuses != (0, 0):
        raise RuntimeError("%s failed (status %s)" % (what, statuses))


def chat_rate(side, conf, count):
    """Texts per second between the first and the last text the answering
    side prints, while the other sends count texts in one go."""
    answer = side.answer(conf, "bob@example.com", "bob")
    chat = side.chat(conf, "bob@example.com", "alice@example.com", "alice")
    chat.stdin.write("".join("message %d\n" % i for i in range(count)).encode())
    chat.stdin.flush()
    times = []
    for line in answer.stdout:
        if line.startswith(b"Minm "):
            times.append(time.perf_counter())
            if len(times) == count:
                break
    finish(chat, answer, "the %s conversation" % side.kind)
    if len(times) != count:
        raise RuntimeError("%d of %d texts arrived" % (len(times), count))
    return (count - 1) / (times[-1] - times[0])


def chat_latency(side, conf, count):
    """Median milliseconds from a text written to the sender to the answering
    side printing it, one text at a time."""
    answer = side.answer(conf, "bob@example.com", "bob")
    chat = side.chat(conf, "bob@example.com", "alice@example.com", "alice")
    if not chat.joined.wait(60):
        raise RuntimeError("the %s conversation never started" % side.kind)
    latencies = []
    for i in range(count):
        start = time.perf_counter()
        chat.stdin.write(b"ping %d\n" % i)
        chat.stdin.flush()
        for line in answer.stdout:
            if line.startswith(b"Minm "):
                break
        latencies.append((time.perf_counter() - start) * 1000)
    finish(chat, answer, "the %s conversation" % side.kind)
    return statistics.median(latencies)


def bench_chat(build, tools, runs, service):
    sides = [Side("probe", build, tools), Side("floor", build, tools)]
    rates = {s.kind: [] for s in sides}
    latencies = {s.kind: [] for s in sides}
    ratios = {"rate": [], "latency": []}
    for i in range(runs):
        order = sides if i % 2 == 0 else sides[::-1]
        rate, latency = {}, {}
        for side in order:
            rate[side.kind] = chat_rate(side, service.conf, CHAT_MESSAGES)
            latency[side.kind] = chat_latency(side, service.conf, LATENCY_TEXTS)
            rates[side.kind].append(rate[side.kind])
            latencies[side.kind].append(latency[side.kind])
        ratios["rate"].append(rate["probe"] / rate["floor"])
        ratios["latency"].append(latency["probe"] / latency["floor"])
    rate_ratio, latency_ratio = Figure(ratios["rate"]), Figure(ratios["latency"])
    return [Row("chat, %d texts through the switchboard" % CHAT_MESSAGES, "msgs/s",
                Figure(rates["probe"]), Figure(rates["floor"]), "≥ 0.9× floor",
                rate_ratio.median >= 0.9, ratio=rate_ratio),
            Row("chat, one text's latency (median of %d)" % LATENCY_TEXTS, "ms",
                Figure(latencies["probe"]), Figure(latencies["floor"]), "≤ 1.5× floor",
                latency_ratio.median <= 1.5, ratio=latency_ratio,
                note="Chat: two probes against two C floor clients (bench/floor-client.c) "
                     "over the local service's switchboard, driven the same way through "
                     "their standard input and output.")]


# -- main -------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="signin,gui,chat,flood")
    parser.add_argument("--tools", default=None,
                        help="folder of the floors, the replay server and mapwait "
                             "(built by bench/run)")
    args = parser.parse_args()
    parts = set(args.only.split(","))
    work = args.work
    os.makedirs(work, exist_ok=True)

    started = []

    def start(name, *options):
        s = Service(os.path.join(work, name), *options)
        started.append(s)
        return s

    rows = []
    try:
        services = {}
        sizes = sorted(set(SIZES) | (set(SIGNIN_SIZES) if "signin" in parts else set())
                       | (set(GUI_SIZES) if "gui" in parts else set())
                       | ({FLOOD_SIZE} if "flood" in parts else set()))
        for n in sizes:
            # the contact that changes its presence in the list benchmark can sign in
            data = os.path.join(work, "service-%d" % n)
            os.makedirs(data, exist_ok=True)
            accounts = os.path.join(data, "accounts.json")
            if not os.path.exists(accounts):
                with open(accounts, "w") as f:
                    f.write('{"accounts": {"%s": {"password": "%s", "nickname": "Contact 100"}}}'
                            % (TRIGGER, TRIGGER.split("@")[0]))
            services[n] = start("service-%d" % n, "--synthetic", str(n), "--demo")
        quiet = {}
        if "signin" in parts:
            quiet = {n: start("quiet-%d" % n, "--synthetic", str(n), "--synthetic-online", "0")
                     for n in SIGNIN_SIZES[1:3]}
        for s in started:
            s.wait_ready()
        tools = {name: os.path.join(args.tools, name)
                 for name in ("mapwait", "floor-fltk", "floor-client", "replay", "closewin")}
        steps = [("signin", lambda: bench_signin(args.build, tools, work, args.runs, services,
                                                 quiet)),
                 ("gui", lambda: bench_gui(args.build, tools, args.runs, services, work)),
                 ("chat", lambda: bench_chat(args.build, tools, args.runs, services[SIZES[0]])),
                 ("flood", lambda: bench_flood(args.build, tools, min(args.runs, 3),
                                               services[FLOOD_SIZE], work))]
        for name, step in steps:
            if name not in parts:
                continue
            # A part that fails is reported; the others still print.
            try:
                rows += step()
            except Exception as error:
                rows.append(Row("%s benchmark failed" % name, "—", str(error)[:200]))
    finally:
        for s in started:
            s.stop()
    print_table(rows, args.runs)


if __name__ == "__main__":
    main()
