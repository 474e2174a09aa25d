import signal
import socket
import unittest

from tests.helpers import PRODUCT_ID, TIMEOUT, LineClient, ServiceTest, address, \
    answer_challenge, https_get, sign_in, switchboard


class ChallengeTest(ServiceTest):
    def test_right_answer_is_acknowledged_and_wrong_ones_disconnect(self):
        # sign_in answers the CHL that follows the synchronisation and checks the QRY
        ns = sign_in(self.service, "alice@example.com", "alice")
        self.service.proc.send_signal(signal.SIGUSR1)
        challenge = ns.expect("CHL", skip=("NLN",))
        self.assertEqual(challenge[1], "0")
        self.assertTrue(challenge[2].isdigit())
        t = ns.next_trid()
        ns.send_raw(("QRY %d %s 32\r\n%s" % (t, PRODUCT_ID, answer_challenge(challenge[2]))).encode())
        self.assertEqual(ns.line(), "QRY %d" % t)
        cases = [
            ("wrong key", PRODUCT_ID, lambda c: answer_challenge(c, "WRONGKEY00000000")),
            ("upper case", PRODUCT_ID, lambda c: answer_challenge(c).upper()),
            ("short", PRODUCT_ID, lambda c: answer_challenge(c)[:31]),
            ("other product", "someone@example.com", answer_challenge),
        ]
        for name, product, answer in cases:
            with self.subTest(name):
                ns = sign_in(self.service, "bob@example.com", "bob", status=None)
                self.service.proc.send_signal(signal.SIGUSR1)
                digits = answer(ns.expect("CHL")[2])
                t = ns.next_trid()
                ns.send_raw(("QRY %d %s %d\r\n%s" % (t, product, len(digits), digits)).encode())
                self.assertEqual(ns.line(), "540 %d" % t)
                self.assertTrue(ns.closed())

    def test_answer_without_challenge_disconnects(self):
        ns = sign_in(self.service, "alice@example.com", "alice")
        t = ns.next_trid()
        ns.send_raw(("QRY %d %s 32\r\n%s" % (t, PRODUCT_ID, "0" * 32)).encode())
        self.assertEqual(ns.line(), "540 %d" % t)
        self.assertTrue(ns.closed())


class ControlTest(ServiceTest):
    """What tests of a failing network ask of the service."""

    def test_drop_closes_every_connection_of_the_account_only(self):
        alice = sign_in(self.service, "alice@example.com", "alice")
        bob = sign_in(self.service, "bob@example.com", "bob")
        sb, _ = switchboard(alice)
        self.assertEqual(sb.expect("USR")[2], "OK")
        self.service.control("drop alice@example.com")
        self.assertTrue(alice.closed())
        self.assertTrue(sb.closed())
        self.assertEqual(bob.expect("FLN", skip=("NLN", "ILN", "CHL"))[1], "alice@example.com")
        self.assertEqual(bob.pending(), [])

    def test_silent_leaves_png_unanswered_until_answer(self):
        alice = sign_in(self.service, "alice@example.com", "alice")
        self.service.control("silent alice@example.com")
        alice.send_raw(b"PNG\r\n")
        alice.sock.settimeout(1)
        with self.assertRaises(Exception):
            alice.line()
        alice.sock.settimeout(TIMEOUT)
        self.service.control("answer alice@example.com")
        self.assertEqual(alice.pending(), [])


    def test_hold_cuts_sign_ins_at_the_dispatch_server_until_release(self):
        self.service.control("hold alice@example.com")
        ds = LineClient(self.service.dispatch)
        ds.cmd("VER MSNP8 CVR0")
        ds.expect("VER")
        ds.cmd("USR TWN I alice@example.com")
        self.assertTrue(ds.closed())
        # Someone else signs in as ever; so does the account once released.
        sign_in(self.service, "bob@example.com", "bob").close()
        self.service.control("release alice@example.com")
        sign_in(self.service, "alice@example.com", "alice").close()


class MalformedInputTest(ServiceTest):
    """Bad input ends at most its own connection; the service goes on."""

    def assert_still_serves(self):
        self.assertIsNone(self.service.proc.poll())
        sign_in(self.service, "carol@example.com", "carol-secret").close()

    def test_bad_lines_on_every_plain_server(self):
        ns = sign_in(self.service, "alice@example.com", "alice")
        ns.cmd("XFR SB")
        sb_address = address(ns.expect("XFR")[3])
        ns_address = ns.sock.getpeername()
        cases = [
            ("dispatch", self.service.dispatch, b"USR 0 TWN I alice@example.com\r\n"),  # before VER
            ("dispatch", self.service.dispatch, b"VER\r\n"),
            ("dispatch", self.service.dispatch, b"VER 0 MSNP8\r\nSYN 1 0\r\n"),
            ("dispatch", self.service.dispatch, b"\xff\xfe\x00\x01 binary\r\n"),
            ("dispatch", self.service.dispatch, b"VER " + b"9" * 5000 + b"\r\n"),
            ("notification", ns_address, b"VER 0 MSNP8\r\nSYN 1 0\r\n"),  # before sign-in
            ("notification", ns_address, b"VER 0 MSNP8\r\nUSR 1 TWN S forged\r\n"),
            ("notification", ns_address, b"VER 0 MSNP8\r\nUSR 1 TWN I not-an-account\r\n"),
            ("notification", ns_address, b"VER 0 MSNP8\r\nQRY 1 x 99999999\r\n"),
            ("switchboard", sb_address, b"MSG 0 U 5\r\nhello"),  # before USR
            ("switchboard", sb_address, b"USR x\r\n"),
            ("switchboard", sb_address, b"\r\n\r\n" + b"x" * 8000),
        ]
        for name, where, data in cases:
            with self.subTest(server=name, data=data[:40]):
                client = LineClient(where)
                client.send_raw(data)
                self.assertTrue(client.closed())
        self.assert_still_serves()

    def test_bad_lines_after_sign_in(self):
        cases = [
            b"QRY 9 %s 40\r\n" % PRODUCT_ID.encode() + b"0" * 40,  # 540, then closed
            b"CHG\r\n",
            b"X" * 4097 + b"\r\n",
            b"MSG 9 U 100000\r\n",
        ]
        for data in cases:
            with self.subTest(data=data[:40]):
                ns = sign_in(self.service, "dave@example.com", "dave-secret")
                ns.send_raw(data)
                self.assertTrue(ns.closed())
        ns = sign_in(self.service, "dave@example.com", "dave-secret")
        for line in (b"ADD 9\r\n", b"REM 9 FL\r\n", b"CHG 9\r\n", b"REA 9\r\n", b"ADD 9 FL %zz x\r\n"):
            with self.subTest(line=line):
                ns.send_raw(line)
                self.assertIn(ns.line().split(" ")[0], ("201", "208"))
        self.assert_still_serves()

    def test_bad_https_requests(self):
        host, port = address(self.service.conf["nexus_host"])
        with socket.create_connection((host, port), timeout=TIMEOUT) as raw:
            raw.sendall(b"GET / HTTP/1.0\r\n\r\n")  # plain text to the TLS port
            try:
                raw.recv(100)
            except ConnectionResetError:
                pass
        ca = self.service.conf["ca_file"]
        nexus = self.service.conf["nexus_host"]
        reply = https_get(ca, nexus, "elsewhere")
        self.assertTrue(reply.startswith("HTTP/1.1 404"), reply)
        reply = https_get(ca, nexus, "rdr/pprdr.asp", ["X-Long: " + "a" * 9000])
        self.assertTrue(reply.startswith("HTTP/1.1 400"), reply)
        login = reply_login = https_get(ca, nexus, "rdr/pprdr.asp")
        login = login.split("DALogin=", 1)[1].split("/", 1)[0]
        for header in ("Authorization: Basic abc", "Authorization: Passport1.4 sign-in=",
                       "Authorization: Passport1.4 ,pwd=,sign-in=%ff@%zz"):
            with self.subTest(header=header):
                reply = https_get(ca, login, "login2.srf", [header])
                self.assertTrue(reply.startswith("HTTP/1.1 401"), reply)
        self.assertIn("DALogin", reply_login)
        self.assert_still_serves()


if __name__ == "__main__":
    unittest.main()
