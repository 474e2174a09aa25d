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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from probe_support import Probe, fail, local_service, signed_in  # noqa: E402


def main():
    probe, service, options = sys.argv[1], sys.argv[2], sys.argv[3:]
    with local_service(service, "chirpa-e2e.", options) as data:
        config = os.path.join(data, "chirpa.conf")
        bob = Probe(probe, config, ["--answer", "--stay", "8", "bob@example.com"], "bob\n")
        if not bob.wait_for(signed_in):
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
    print("ok")


if __name__ == "__main__":
    main()
