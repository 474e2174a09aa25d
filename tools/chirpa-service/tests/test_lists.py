import json
import unittest

from tests.helpers import ServiceTest, sign_in


def words(lines, first):
    return [f for f in lines if f[0] == first]


class PresenceTest(ServiceTest):
    def test_presence_between_two_accounts(self):
        alice = sign_in(self.service, "alice@example.com", "alice")
        self.assertEqual(alice.iln, [])  # bob is not signed in yet
        bob = sign_in(self.service, "bob@example.com", "bob", status="BSY")
        self.assertEqual(bob.iln, [["ILN", str(bob.chg_trid), "NLN", "alice@example.com", "Alice"]])
        self.assertEqual(alice.pending(), [["NLN", "BSY", "bob@example.com", "Bob"]])

        steps = [
            ("CHG AWY 0", [["NLN", "AWY", "bob@example.com", "Bob"]]),
            ("REA bob@example.com Bobby%20B", [["NLN", "AWY", "bob@example.com", "Bobby%20B"]]),
            ("CHG HDN 0", [["FLN", "bob@example.com"]]),
            ("CHG NLN 0", [["NLN", "NLN", "bob@example.com", "Bobby%20B"]]),
            # the allow list still lets alice see him
            ("BLP BL", []),
            ("REM AL alice@example.com", [["FLN", "bob@example.com"]]),
            ("ADD AL alice@example.com alice@example.com", [["NLN", "NLN", "bob@example.com", "Bobby%20B"]]),
            ("BLP AL", []),
            ("REM AL alice@example.com", []),
            ("ADD BL alice@example.com alice@example.com", [["FLN", "bob@example.com"]]),
            ("REM BL alice@example.com", [["NLN", "NLN", "bob@example.com", "Bobby%20B"]]),
        ]
        for command, seen in steps:
            with self.subTest(command=command):
                t = bob.cmd(command)
                echo = bob.expect(command.split(" ")[0])
                self.assertEqual(echo[1], str(t), echo)
                self.assertEqual(alice.pending(), seen)
        bob.send_raw(b"OUT\r\n")
        self.assertTrue(bob.closed())
        self.assertEqual(alice.pending(), [["FLN", "bob@example.com"]])

    def test_echoes_carry_list_version_and_fields_the_client_reads(self):
        erin = sign_in(self.service, "erin@example.com", "erin-secret")
        version = int(erin.sync[0][2])
        t = erin.cmd("REA erin@example.com Erin%20%")
        self.assertEqual(erin.expect("REA"),
                         ["REA", str(t), str(version + 1), "erin@example.com", "Erin%20%25"])
        t = erin.cmd("GTC N")
        self.assertEqual(erin.expect("GTC"), ["GTC", str(t), str(version + 2), "N"])
        t = erin.cmd("REA erin@example.com " + "x" * 130)
        self.assertEqual(erin.line(), "209 %d" % t)


class ListChangeTest(ServiceTest):
    service_args = ("--demo", "--list-limit", "2")

    def test_add_reaches_the_other_account_as_reverse_list(self):
        carol = sign_in(self.service, "carol@example.com", "carol-secret")
        dave = sign_in(self.service, "dave@example.com", "dave-secret", status="PHN")
        t = carol.cmd("ADD FL dave@example.com dave@example.com 0")
        self.assertEqual(carol.line().split(" "),
                         ["ADD", str(t), "FL", "2", "dave@example.com", "Dave", "0"])
        # dave is online and lets everyone see him
        self.assertEqual(carol.pending(), [["ILN", str(t), "PHN", "dave@example.com", "Dave"]])
        self.assertEqual(dave.pending(), [["ADD", "0", "RL", "2", "carol@example.com", "Carol%20Smith"]])

        t = carol.cmd("REM FL dave@example.com")
        self.assertEqual(carol.line(), "REM %d FL 3 dave@example.com" % t)
        self.assertEqual(dave.pending(), [["REM", "0", "RL", "3", "carol@example.com"]])

        # an account that is not signed in finds the change at its next sign-in
        carol.cmd("ADD FL erin@example.com erin@example.com 0")
        carol.expect("ADD")
        erin = sign_in(self.service, "erin@example.com", "erin-secret")
        self.assertIn(["LST", "carol@example.com", "Carol%20Smith", "8"], erin.sync)
        carol.cmd("REM FL erin@example.com")
        carol.expect("REM", skip=("NLN",))

    def test_refused_list_changes(self):
        carol = sign_in(self.service, "carol@example.com", "carol-secret")
        carol.cmd("ADD BL erin@example.com erin@example.com")
        carol.expect("ADD")
        carol.cmd("ADD FL dave@example.com dave@example.com 0")
        carol.expect("ADD")
        carol.cmd("ADD FL erin@example.com erin@example.com 0")
        carol.expect("ADD")
        cases = [
            ("ADD FL nobody@example.com nobody@example.com 0", 205),
            ("ADD FL not-an-account x 0", 208),
            ("ADD FL dave@example.com dave@example.com 0", 215),
            ("ADD BL erin@example.com erin@example.com", 215),
            ("ADD AL erin@example.com erin@example.com", 219),
            ("ADD FL alice@example.com alice@example.com 0", 210),  # the limit is 2
            ("ADD FL dave@example.com dave@example.com 7", 224),
            ("ADD RL dave@example.com dave@example.com", 201),
            ("ADD FL dave@example.com", 201),
            ("REM FL bob@example.com", 216),
            ("REM AL dave@example.com", 216),
            ("REM XL dave@example.com", 201),
            ("CHG FLN 0", 201),
            ("BLP XX", 201),
            ("SYN x", 201),
            ("XFR NS", 201),
            ("REA dave@example.com Dave", 201),
            ("ZZZ 1 2", 200),
        ]
        for command, code in cases:
            with self.subTest(command=command):
                t = carol.cmd(command)
                self.assertEqual(carol.line(), "%d %d" % (code, t))
        carol.cmd("REM FL dave@example.com")
        carol.cmd("REM FL erin@example.com")
        carol.cmd("REM BL erin@example.com")
        self.assertEqual([carol.expect("REM")[2] for _ in range(3)], ["FL", "FL", "BL"])


if __name__ == "__main__":
    unittest.main()


class GroupTest(ServiceTest):
    def test_groups_are_added_renamed_and_removed_and_kept_in_the_account_file(self):
        erin = sign_in(self.service, "erin@example.com", "erin-secret")
        version = int(erin.sync[0][2])
        t = erin.cmd("ADG Work%20mates 0")
        self.assertEqual(erin.line(), "ADG %d %d Work%%20mates 1 0" % (t, version + 1))
        t = erin.cmd("REG 1 Colleagues 0")
        self.assertEqual(erin.line(), "REG %d %d 1 Colleagues 0" % (t, version + 2))

        # A contact in two groups is listed with both; out of its last one it
        # leaves the forward list, and the answer names no group.
        erin.cmd("ADD FL dave@example.com dave@example.com 0")
        erin.expect("ADD", skip=("ILN",))
        t = erin.cmd("ADD FL dave@example.com Dave 1")
        self.assertEqual(erin.expect("ADD")[-1], "1")
        t = erin.cmd("REM FL dave@example.com 0")
        self.assertEqual(erin.line(), "REM %d FL %d dave@example.com 0" % (t, version + 5))

        t = erin.cmd("RMG 1")
        self.assertEqual(erin.line(), "RMG %d %d 1" % (t, version + 6))
        erin.pending()  # the file is written once the line is handled
        with open(self.service.data + "/accounts.json") as f:
            saved = json.load(f)["accounts"]["erin@example.com"]
        self.assertEqual(saved["groups"], {"0": "Other Contacts"})
        self.assertEqual([c["groups"] for c in saved["contacts"].values() if "groups" in c], [[0]])

        t = erin.cmd("REM FL dave@example.com 0")
        self.assertEqual(erin.line(), "REM %d FL %d dave@example.com" % (t, version + 7))

    def test_refused_group_changes(self):
        carol = sign_in(self.service, "carol@example.com", "carol-secret")
        carol.cmd("ADG Family 0")
        family = carol.expect("ADG")[4]
        cases = [
            ("ADG Family 0", 228),
            ("ADG " + "x" * 62 + " 0", 229),
            ("ADG " + "%C3%A9" * 11 + " 0", 229),  # 11 bytes of text, 66 encoded
            ("ADG  0", 201),
            ("REG 0 Family 0", 228),
            ("REG 9 Other 0", 224),
            ("REG x Other 0", 201),
            ("RMG 0", 230),
            ("RMG 9", 224),
            ("RMG", 201),
        ]
        for command, code in cases:
            with self.subTest(command=command):
                t = carol.cmd(command)
                self.assertEqual(carol.line(), "%d %d" % (code, t))
        # Its own name is no clash.
        t = carol.cmd("REG %s Family 0" % family)
        self.assertEqual(carol.expect("REG")[3:], [family, "Family", "0"])
