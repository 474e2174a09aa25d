#!/usr/bin/env python3
"""History between two chirpa-probe processes, each with its own data folder.

    probe_history.py PROBE SERVICE

Alice sends lines to Bob: both histories hold them once each, in order, and
--history --search finds a word with the lines around it. Then Bob is killed
(SIGKILL) while the lines keep coming: his history still opens, passes
SQLite's integrity check, holds a gapless run of the lines from the first,
and lacks only lines that arrived in the last moments before the kill.
"""

import os
import signal
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from probe_support import Probe, fail, local_service, run, signed_in  # noqa: E402

# What a kill may take: the writer's last batch (50 ms) and its commit, with
# room for a machine shared by many tests.
LOSS_BOUND = 1.0


def history(probe, data, account, *words):
    result = run(probe, ["--history", account] + (["--search", " ".join(words)] if words else []),
                 data=data)
    if result.returncode != 0:
        fail("--history exited %d: %s" % (result.returncode, result.stderr))
    return [line.split("\t") for line in result.stdout.splitlines()]


def talk(probe, config, alice_data, bob_data):
    bob = Probe(probe, config, ["--answer", "--stay", "5", "bob@example.com"], "bob\n",
                data=bob_data, keep_input=True)
    if not bob.wait_for(signed_in):
        fail("Bob did not sign in")
    alice = Probe(probe, config, ["--chat", "bob@example.com", "alice@example.com"], "alice\n",
                  data=alice_data, keep_input=True)
    texts = ["first line", "Grüße, zweite Zeile", "a zebra in the third", "fourth and last"]
    for text in texts:
        alice.send(text)
    alice.close_input()
    if alice.finish() != 0 or bob.finish() != 0:
        fail("the conversation did not end well")

    for data, account, kind, sender in ((alice_data, "alice@example.com", "sent",
                                         "alice@example.com"),
                                        (bob_data, "bob@example.com", "received",
                                         "alice@example.com")):
        rows = history(probe, data, account)
        if [row[5] for row in rows] != texts:
            fail("%s's history holds %r" % (account, [row[5] for row in rows]))
        if any(row[2] != kind or row[3] != sender for row in rows):
            fail("%s's history has the wrong kinds or senders: %r" % (account, rows))
        if len({row[1] for row in rows}) != 1:
            fail("%s's lines are not one conversation" % account)
        mode = os.stat(os.path.join(data, "chirpa", "history.sqlite")).st_mode & 0o777
        if mode != 0o600:
            fail("%s's history file has mode %o" % (account, mode))
    hits = history(probe, bob_data, "bob@example.com", "zebra")
    if len(hits) != 1 or hits[0][5] != texts[2] or hits[0][6:] != [texts[1], texts[3]]:
        fail("the search for zebra found %r" % hits)
    if history(probe, bob_data, "bob@example.com", "nothing-like-it"):
        fail("a search for a missing word found something")


def kill_during_conversation(probe, config, alice_data, bob_data):
    bob = Probe(probe, config, ["--answer", "--stay", "30", "bob@example.com"], "bob\n",
                data=bob_data, keep_input=True)
    if not bob.wait_for(signed_in):
        fail("Bob did not sign in (second time)")
    alice = Probe(probe, config, ["--chat", "bob@example.com", "--no-history",
                                  "alice@example.com"], "alice\n",
                  data=alice_data, keep_input=True)
    stop = threading.Event()

    def keep_sending():
        number = 0
        while not stop.is_set():
            try:
                alice.send("kill test %d" % number)
            except (BrokenPipeError, ValueError):
                return
            number += 1
            time.sleep(0.005)

    sender = threading.Thread(target=keep_sending, daemon=True)
    sender.start()
    if not bob.wait_for(lambda line: "text=kill test 300" in line):
        fail("Bob did not receive the lines")
    bob.proc.send_signal(signal.SIGKILL)
    killed = time.monotonic()
    bob.finish()
    stop.set()
    alice.proc.kill()
    alice.finish()

    received = [(at, line.split("text=", 1)[1]) for at, line in zip(bob.arrivals, bob.output)
                if line.startswith("Minm ") and "text=kill test" in line]
    path = os.path.join(bob_data, "chirpa", "history.sqlite")
    database = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    check = database.execute("PRAGMA integrity_check").fetchone()[0]
    database.close()
    if check != "ok":
        fail("integrity check after the kill: %s" % check)
    stored = [row[5] for row in history(probe, bob_data, "bob@example.com")
              if row[5].startswith("kill test")]
    if stored != ["kill test %d" % n for n in range(len(stored))]:
        fail("the stored lines are not a gapless run from the first")
    if len(history(probe, bob_data, "bob@example.com", "kill", "test")) != min(len(stored), 1000):
        fail("the search after the kill does not find the stored lines")
    lost = received[len(stored):]
    window = killed - lost[0][0] if lost else 0.0
    print("kill: %d lines received, %d stored, the lost ones arrived within %.0f ms before it"
          % (len(received), len(stored), window * 1000))
    if window > LOSS_BOUND:
        fail("lines that arrived %.0f ms before the kill were lost" % (window * 1000))


def main():
    probe, service = sys.argv[1], sys.argv[2]
    with local_service(service, "chirpa-e2e-history.") as data:
        config = os.path.join(data, "chirpa.conf")
        alice_data = os.path.join(data, "alice-data")
        bob_data = os.path.join(data, "bob-data")
        talk(probe, config, alice_data, bob_data)
        kill_during_conversation(probe, config, alice_data, os.path.join(data, "bob-kill"))
    print("ok")


if __name__ == "__main__":
    main()
