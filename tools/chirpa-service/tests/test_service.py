import json
import os
import shutil
import signal
import tempfile
import unittest

from tests.helpers import PEOPLE, ServiceProcess, ServiceTest, between, close_clients, \
    https_get, passport_ticket, sign_in


class PassportOptionsTest(ServiceTest):
    service_args = ("--demo", "--passport-redirects", "2", "--tls-record-size", "16")

    def test_redirections_come_before_the_ticket(self):
        ca = self.service.conf["ca_file"]
        nexus = https_get(ca, self.service.conf["nexus_host"], "rdr/pprdr.asp")
        target = between(nexus, "DALogin=", ",")
        auth = "Authorization: Passport1.4 OrgVerb=GET,sign-in=bob@example.com,pwd=bob,lc=1033"
        statuses = []
        for _ in range(5):
            server, _, path = target.partition("/")
            reply = https_get(ca, server, path, [auth])
            statuses.append(reply.split(" ")[1])
            if statuses[-1] != "302":
                break
            target = between(reply, "Location: https://", "\r\n")
            self.assertEqual(target.split("/")[0], server)
        self.assertEqual(statuses, ["302", "302", "200"])
        self.assertIn("da-status=success,", reply)
        self.assertNotEqual(between(reply, "from-PP='", "'"), "")

    def test_replies_arrive_in_small_records(self):
        first = https_get(self.service.conf["ca_file"], self.service.conf["nexus_host"],
                          "rdr/pprdr.asp", read_all=False)
        self.assertLessEqual(len(first), 16)
        self.assertTrue("HTTP/1.1 200 OK".startswith(first) or first.startswith("HTTP/1.1 200"))
        sign_in(self.service, "alice@example.com", "alice")


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="chirpa-service-test-")

    def tearDown(self):
        close_clients()
        shutil.rmtree(self.data, ignore_errors=True)

    def test_client_settings_and_certificate(self):
        service = ServiceProcess(data=self.data).start()
        try:
            self.assertEqual(set(service.conf), {"dispatch_host", "dispatch_port", "nexus_host",
                                                 "ca_file"})
            self.assertEqual(service.conf["dispatch_host"], "127.0.0.1")
            self.assertEqual(service.conf["ca_file"], os.path.join(self.data, "ca.pem"))
            port = service.conf["nexus_host"].split(":")[1]
            # the certificate is good for the name as well as the address
            reply = https_get(service.conf["ca_file"], "localhost:" + port, "rdr/pprdr.asp")
            self.assertTrue(reply.startswith("HTTP/1.1 200"))
        finally:
            self.assertEqual(service.stop(signal.SIGINT), 0)

    def test_changes_survive_a_restart(self):
        accounts = dict(PEOPLE)
        service = ServiceProcess(accounts=accounts, data=self.data).start()
        try:
            carol = sign_in(service, "carol@example.com", "carol-secret")
            carol.cmd("ADD FL dave@example.com dave@example.com 0")
            carol.cmd("REA carol@example.com Carol%20S.")
            carol.cmd("BLP BL")
            carol.expect("BLP", skip=("ADD", "REA"))
        finally:
            self.assertEqual(service.stop(), 0)
        with open(os.path.join(self.data, "accounts.json")) as f:
            text = f.read()
        self.assertNotIn("carol-secret", text)
        self.assertNotIn('"password"', text)
        self.assertEqual(os.stat(os.path.join(self.data, "accounts.json")).st_mode & 0o077, 0)

        service = ServiceProcess(data=self.data).start()
        try:
            carol = sign_in(service, "carol@example.com", "carol-secret", status=None)
            self.assertEqual(carol.nickname, "Carol%20S.")
            self.assertIn(["BLP", "BL"], carol.sync)
            self.assertIn(["LST", "dave@example.com", "Dave", "1", "0"], carol.sync)
            dave = sign_in(service, "dave@example.com", "dave-secret", status=None)
            self.assertIn(["LST", "carol@example.com", "Carol%20S.", "8"], dave.sync)
        finally:
            self.assertEqual(service.stop(), 0)

    def test_synthetic_account(self):
        service = ServiceProcess("--synthetic", "30", data=self.data).start()
        try:
            bench = sign_in(service, "bench@example.com", "bench")
            self.assertEqual(bench.sync[0][3:], ["30", "20"])
            lsg = [f for f in bench.sync if f[0] == "LSG"]
            self.assertEqual([f[1] for f in lsg], [str(i) for i in range(20)])
            lst = [f for f in bench.sync if f[0] == "LST"]
            self.assertEqual(lst[2], ["LST", "c3@example.com", "Contact%203", "11", "3"])
            self.assertEqual(sorted(f[3] for f in bench.iln),
                             sorted("c%d@example.com" % i for i in range(3, 31, 3)))
        finally:
            self.assertEqual(service.stop(), 0)
        # a second start adds what is missing
        service = ServiceProcess("--synthetic", "40", "--synthetic-online", "0.5",
                                 data=self.data).start()
        try:
            bench = sign_in(service, "bench@example.com", "bench")
            self.assertEqual(bench.sync[0][3:], ["40", "20"])
            self.assertEqual(sorted(f[3] for f in bench.iln),
                             sorted(["c%d@example.com" % i for i in range(3, 31, 3)] +
                                    ["c%d@example.com" % i for i in range(32, 41, 2)]))
        finally:
            service.stop()

    def test_unreadable_account_file_stops_the_start_and_stays_untouched(self):
        path = os.path.join(self.data, "accounts.json")
        for content in ('{"accounts": {"x": ', '{"accounts": {"a@example.com": {"blp": "XX"}}}',
                        json.dumps({"accounts": {"a@example.com": {"contacts": {"b": {}}}}})):
            with self.subTest(content=content):
                with open(path, "w") as f:
                    f.write(content)
                service = ServiceProcess(data=self.data)
                with self.assertRaisesRegex(RuntimeError, "accounts.json"):
                    service.start()
                with open(path) as f:
                    self.assertEqual(f.read(), content)


if __name__ == "__main__":
    unittest.main()
