import unittest

from tests.helpers import TYPING, LineClient, ServiceTest, address, sign_in, switchboard, \
    text_message


class SwitchboardTest(ServiceTest):
    def setUp(self):
        self.alice = sign_in(self.service, "alice@example.com", "alice")
        self.bob = sign_in(self.service, "bob@example.com", "bob")

    def invite(self, sb, ns):
        """Invites ns's account from sb and answers on its behalf."""
        t = sb.cmd("CAL " + ns.account)
        ringing = sb.expect("CAL")
        self.assertEqual(ringing[:3], ["CAL", str(t), "RINGING"])
        rng = ns.expect("RNG", skip=("NLN", "ILN", "FLN"))
        self.assertEqual(rng[1], ringing[3])
        self.assertEqual(rng[3], "CKI")
        joined = LineClient(address(rng[2]))
        t = joined.cmd("ANS %s %s %s" % (ns.account, rng[4], rng[1]))
        iro = []
        while True:
            fields = joined.line().split(" ")
            if fields[0] != "IRO":
                break
            iro.append(fields)
        self.assertEqual(fields, ["ANS", str(t), "OK"])
        return joined, rng, iro

    def test_conversation_of_two(self):
        sb, _ = switchboard(self.alice)
        self.assertEqual(sb.line(), "USR 0 OK alice@example.com Alice")
        bob_sb, rng, iro = self.invite(sb, self.bob)
        self.assertEqual(rng[5:], ["alice@example.com", "Alice"])
        self.assertEqual(iro, [["IRO", "0", "1", "1", "alice@example.com", "Alice"]])
        self.assertEqual(sb.line(), "JOI bob@example.com Bob")

        text = text_message("h\u00e9llo\r\nsecond line")
        t = sb.cmd("MSG A %d" % len(text))
        sb.send_raw(text)
        fields, payload = bob_sb.message()
        self.assertEqual(fields, ["MSG", "alice@example.com", "Alice", str(len(text))])
        self.assertEqual(payload, text)
        self.assertEqual(sb.line(), "ACK %d" % t)

        # typing ("U") and "N" are not acknowledged when delivered
        for ack, body in (("U", TYPING), ("N", text_message("x"))):
            bob_sb.cmd("MSG %s %d" % (ack, len(body)))
            bob_sb.send_raw(body)
            self.assertEqual(sb.message(), (["MSG", "bob@example.com", "Bob", str(len(body))], body))
        t = bob_sb.cmd("MSG A 0")
        self.assertEqual(bob_sb.line(), "ACK %d" % t)
        self.assertEqual(sb.message(), (["MSG", "bob@example.com", "Bob", "0"], b""))

        bob_sb.send_raw(b"OUT\r\n")
        self.assertEqual(sb.line(), "BYE bob@example.com")
        # alone now: nothing can be delivered
        for ack, reply in (("A", "NAK"), ("N", "NAK"), ("U", None)):
            t = sb.cmd("MSG %s 1" % ack)
            sb.send_raw(b"x")
            if reply:
                self.assertEqual(sb.line(), "%s %d" % (reply, t))
        t = sb.cmd("MSG D 1")
        sb.send_raw(b"x")
        self.assertEqual(sb.line(), "NAK %d" % t)  # so no reply came for "U"

    def test_conversation_of_three(self):
        carol = sign_in(self.service, "carol@example.com", "carol-secret")
        sb, _ = switchboard(self.alice)
        sb.line()
        bob_sb, _, _ = self.invite(sb, self.bob)
        sb.line()  # JOI bob
        # carol has nobody on her lists; alice's invitation reaches her anyway
        carol_sb, _, iro = self.invite(sb, carol)
        self.assertEqual([f[2:] for f in iro], [["1", "2", "alice@example.com", "Alice"],
                                                ["2", "2", "bob@example.com", "Bob"]])
        for peer in (sb, bob_sb):
            self.assertEqual(peer.line(), "JOI carol@example.com Carol%20Smith")
        body = text_message("to both")
        carol_sb.cmd("MSG N %d" % len(body))
        carol_sb.send_raw(body)
        for peer in (sb, bob_sb):
            self.assertEqual(peer.message()[1], body)
        carol_sb.close()  # dropped, not signed out
        for peer in (sb, bob_sb):
            self.assertEqual(peer.line(), "BYE carol@example.com")

    def test_refused_invitations_and_switchboards(self):
        sb, _ = switchboard(self.alice)
        sb.line()
        cases = [("CAL alice@example.com", 215), ("CAL dave@example.com", 217),
                 ("CAL nobody@example.com", 205), ("CAL nonsense", 208)]
        for command, code in cases:
            with self.subTest(command=command):
                t = sb.cmd(command)
                self.assertEqual(sb.line(), "%d %d" % (code, t))
        # bob blocks alice: to her he is offline
        self.bob.cmd("REM AL alice@example.com")
        self.bob.cmd("ADD BL alice@example.com alice@example.com")
        self.bob.expect("ADD", skip=("REM",))
        t = sb.cmd("CAL bob@example.com")
        self.assertEqual(sb.line(), "217 %d" % t)
        self.bob.cmd("REM BL alice@example.com")
        self.bob.cmd("ADD AL alice@example.com alice@example.com")
        self.bob.pending()

        self.alice.cmd("CHG HDN 0")
        self.alice.expect("CHG", skip=("FLN", "NLN"))
        t = self.alice.cmd("XFR SB")
        self.assertEqual(self.alice.line(), "913 %d" % t)
        t = self.bob.cmd("XFR SB")
        xfr = self.bob.expect("XFR", skip=("FLN",))
        sb2 = LineClient(address(xfr[3]))
        t = sb2.cmd("CAL alice@example.com")  # before USR
        self.assertEqual(sb2.line(), "911 %d" % t)
        self.assertTrue(sb2.closed())
        sb3, _ = switchboard(self.bob)
        sb3.line()
        t = sb3.cmd("CAL alice@example.com")  # hidden
        self.assertEqual(sb3.line(), "217 %d" % t)

    def test_wrong_cookies_are_refused(self):
        sb, xfr = switchboard(self.alice)
        self.assertEqual(sb.line(), "USR 0 OK alice@example.com Alice")
        for command in ("USR 0 alice@example.com " + xfr[5],  # used already
                        "USR 0 bob@example.com 1.2.3",
                        "ANS 0 bob@example.com 1.2.3 99"):
            with self.subTest(command=command):
                other = LineClient(address(xfr[3]))
                other.send_raw(command.encode() + b"\r\n")
                self.assertEqual(other.line(), "911 0")
                self.assertTrue(other.closed())

    def test_payload_limit(self):
        sb, _ = switchboard(self.alice)
        sb.line()
        bob_sb, _, _ = self.invite(sb, self.bob)
        sb.line()
        biggest = b"m" * 1664
        t = sb.cmd("MSG A 1664")
        sb.send_raw(biggest)
        self.assertEqual(bob_sb.message()[1], biggest)
        self.assertEqual(sb.line(), "ACK %d" % t)
        sb.cmd("MSG A 1665")
        sb.send_raw(b"m" * 1665)
        self.assertTrue(sb.closed())
        self.assertEqual(bob_sb.line(), "BYE alice@example.com")


if __name__ == "__main__":
    unittest.main()
