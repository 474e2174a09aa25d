#!/usr/bin/env python3
"""Files between two chirpa-probe processes through the local MSNP8 service.

    probe_file_transfer.py PROBE SERVICE

Bob answers and accepts every file into a folder; Alice offers one file per
run. Each file must arrive identical (SHA-256), under a safe name, with no
part file left; a declined offer ends Alice's run with status 6; a sender
that goes away mid-file leaves Bob without a partial file and reporting why.
"""

import hashlib
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from probe_support import Probe, fail, local_service, signed_in  # noqa: E402


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def write_pattern(path, size):
    # Bytes that change from block to block, so a lost or doubled block shows.
    with open(path, "wb") as f:
        block = 0
        while size > 0:
            chunk = hashlib.sha256(str(block).encode()).digest() * 2048
            f.write(chunk[:size])
            size -= min(size, len(chunk))
            block += 1


def field(line, name):
    for word in line.split(" "):
        if word.startswith(name + "="):
            return word[len(name) + 1:]
    return None


def main():
    probe, service = sys.argv[1], sys.argv[2]
    with local_service(service, "chirpa-e2e-files.") as data:
        config = os.path.join(data, "chirpa.conf")
        outgoing = os.path.join(data, "outgoing")
        incoming = os.path.join(data, "incoming")
        os.mkdir(outgoing)
        os.mkdir(incoming)

        bob = Probe(probe, config, ["--answer", "--accept-files", incoming, "--stay", "20",
                                    "bob@example.com"], "bob\n")
        if not bob.wait_for(signed_in):
            fail("Bob did not sign in", ("bob", bob))

        cases = [("empty", 0), ("one", 1), ("block", 2045), ("block-and-one", 2046),
                 ("large.bin", 50 * 1024 * 1024), (".bashrc", 10), ("evil\nname.txt", 10)]
        saved = {".bashrc": "bashrc", "evil\nname.txt": "evilname.txt"}
        for name, size in cases:
            path = os.path.join(outgoing, name)
            write_pattern(path, size)
            alice = Probe(probe, config, ["--chat", "bob@example.com", "--send-file", path,
                                          "alice@example.com"], "alice\n")
            status = alice.finish()
            both = (("alice", alice), ("bob", bob))
            if status != 0:
                fail("exit status %d sending %r" % (status, name), *both)
            if not bob.wait_for(lambda line: line.startswith("Mftc ")):
                fail("Bob did not report %r" % name, *both)
            done = bob.output[-1]
            final = saved.get(name, name)
            if field(done, "name") != final or field(done, "size") != str(size):
                fail("Bob reported %r for %r" % (done, name), *both)
            received = os.path.join(incoming, final)
            if sha256(received) != sha256(path):
                fail("%r arrived changed" % name, *both)
            if any(entry.endswith(".part") for entry in os.listdir(incoming)):
                fail("a part file was left", *both)
            if not any(line.startswith("Mftc ") and "outgoing=1" in line for line in alice.output):
                fail("Alice did not see the confirmation for %r" % name, *both)
        bob.finish()

        # Carol-less decline: Bob without --accept-files says no.
        bob = Probe(probe, config, ["--answer", "--stay", "8", "bob@example.com"], "bob\n")
        if not bob.wait_for(signed_in):
            fail("Bob did not sign in again", ("bob", bob))
        alice = Probe(probe, config, ["--chat", "bob@example.com", "--send-file",
                                      os.path.join(outgoing, "one"), "alice@example.com"],
                      "alice\n")
        status = alice.finish()
        if status != 6:
            fail("exit status %d for a declined file, not 6" % status, ("alice", alice), ("bob", bob))
        if not any(line.startswith("Mftf ") and "declined the file" in line for line in alice.output):
            fail("Alice did not report the decline", ("alice", alice), ("bob", bob))
        if not any("Cancel-Code: REJECT" in line.replace("\\r\\n", "\n") for line in alice.output
                   if line.startswith("Minv")):
            fail("the decline did not carry REJECT", ("alice", alice), ("bob", bob))
        bob.finish()

        # The sender goes away mid-file.
        shutil.rmtree(incoming)
        os.mkdir(incoming)
        big = os.path.join(outgoing, "huge.bin")
        write_pattern(big, 400 * 1024 * 1024)
        bob = Probe(probe, config, ["--answer", "--accept-files", incoming, "--stay", "8",
                                    "bob@example.com"], "bob\n")
        if not bob.wait_for(signed_in):
            fail("Bob did not sign in a third time", ("bob", bob))
        alice = Probe(probe, config, ["--chat", "bob@example.com", "--send-file", big,
                                      "alice@example.com"], "alice\n")
        started = bob.wait_for(lambda line: line.startswith("Mftp ")
                               and field(line, "bytes") not in (None, "0"))
        alice.proc.send_signal(signal.SIGKILL)
        alice.finish()
        if not started:
            fail("the large transfer did not start", ("alice", alice), ("bob", bob))
        if not bob.wait_for(lambda line: line.startswith("Mftf ") or line.startswith("Mftc ")):
            fail("Bob did not report the end", ("alice", alice), ("bob", bob))
        if not bob.output[-1].startswith("Mftf "):
            fail("the file arrived although its sender was killed", ("bob", bob))
        bob_status = bob.finish()
        if os.listdir(incoming):
            fail("files left behind: %r" % os.listdir(incoming), ("bob", bob))
        if bob_status != 6:
            fail("Bob's exit status %d after a failed transfer, not 6" % bob_status, ("bob", bob))
    print("ok")


if __name__ == "__main__":
    main()
