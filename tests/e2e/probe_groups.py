#!/usr/bin/env python3
"""chirpa-probe shapes Alice's groups on the local MSNP8 service.

    probe_groups.py PROBE SERVICE

Each group option exits 0 once the server has answered, printing the answer
as an event, or 1 with the error's alert line; the service keeps the result
for the next sign-in.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import probe_support  # noqa: E402


def run(probe, config, args):
    done = probe_support.run(probe, ["--config", config] + args + ["alice@example.com"],
                             "alice\n")
    return done.returncode, done.stdout.splitlines()


def fail(message, lines):
    probe_support.fail("%s\n%s" % (message, "\n".join(lines)))


def groups_of(lines):
    """The groups the server listed at sign-in, number to name."""
    found = {}
    for line in lines:
        m = re.match(r"logC LSG (\d+) (\S+) ", line)
        if m:
            found[int(m.group(1))] = m.group(2)
    return found


def listed(lines, account):
    for line in lines:
        fields = line.split(" ")
        if fields[:2] == ["logC", "LST"] and fields[2] == account:
            return fields[5] if len(fields) > 5 else ""
    return None


def main():
    probe, service = sys.argv[1], sys.argv[2]
    with probe_support.local_service(service, "chirpa-e2e.") as data:
        config = os.path.join(data, "chirpa.conf")

        status, lines = run(probe, config, ["--add-group", "Work mates"])
        answer = [l for l in lines if l.startswith("Mgcd text=ADG ")]
        if status != 0 or not answer or " Work%20mates " not in answer[0]:
            fail("--add-group: status %d" % status, lines)
        work = int(answer[0].split(" ")[5])
        friends = [n for n, name in groups_of(lines).items() if name == "Friends"]
        if not friends or listed(lines, "bob@example.com") != str(friends[0]):
            fail("the demo's Bob is not in Friends", lines)
        friends = friends[0]

        status, lines = run(probe, config, ["--rename-group", str(work), "Colleagues"])
        if status != 0 or not any(l.startswith("Mgcd text=REG ") for l in lines):
            fail("--rename-group: status %d" % status, lines)

        status, lines = run(probe, config, ["--move", "bob@example.com", str(friends), str(work)])
        if status != 0 or not any(l.startswith("Mgcd text=REM ") for l in lines):
            fail("--move: status %d" % status, lines)

        refusals = [
            (["--add-group", "Colleagues"], "alert 228: A group with that name exists already."),
            (["--remove-group", "0"], "alert 230: This group cannot be removed."),
            (["--rename-group", "77", "Nobody"], "alert 224: There is no such group."),
        ]
        for args, alert in refusals:
            status, lines = run(probe, config, args)
            if status != 1 or alert not in lines:
                fail("%s: status %d, wanted 1 and %r" % (" ".join(args), status, alert), lines)

        # Removing the group with Bob in it moves him to group 0 first.
        status, lines = run(probe, config, ["--remove-group", str(work)])
        if status != 0 or not any(l.startswith("Mgcd text=RMG ") for l in lines):
            fail("--remove-group: status %d" % status, lines)
        if listed(lines, "bob@example.com") != "%d,%d" % (friends, work) \
                and listed(lines, "bob@example.com") != str(work):
            fail("Bob was not in the group before it went", lines)

        status, lines = run(probe, config, [])
        if status != 0 or work in groups_of(lines) or "Colleagues" in groups_of(lines).values():
            fail("the removed group is still listed", lines)
        if listed(lines, "bob@example.com") != "0":
            fail("Bob is not in group 0 after the removal", lines)
    print("ok")


if __name__ == "__main__":
    main()
