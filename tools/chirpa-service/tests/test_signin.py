import unittest

from tests.helpers import LineClient, ServiceTest, between, https_get, passport_ticket, sign_in


class SignInTest(ServiceTest):
    def test_sign_in_gives_nickname_lists_and_privacy_in_order(self):
        ns = sign_in(self.service, "alice@example.com", "alice", status=None)
        self.assertEqual(ns.nickname, "Alice")
        self.assertEqual(ns.sync[0][1:2], ["4"])  # the SYN's own trid
        self.assertEqual(ns.sync[0][3:], ["1", "2"])
        self.assertEqual(ns.sync[1:], [
            ["GTC", "A"], ["BLP", "AL"],
            ["LSG", "0", "Other%20Contacts", "0"], ["LSG", "1", "Friends", "0"],
            ["LST", "bob@example.com", "Bob", "11", "1"]])
        ns.close()

    def test_nickname_with_blank_is_encoded_in_usr_ok(self):
        ns = sign_in(self.service, "carol@example.com", "carol-secret", sync=False)
        self.assertEqual(ns.nickname, "Carol%20Smith")
        ns.close()

    def test_nexus_names_the_login_server_before_a_comma(self):
        reply = https_get(self.service.conf["ca_file"], self.service.conf["nexus_host"],
                          "rdr/pprdr.asp")
        self.assertTrue(reply.startswith("HTTP/1.1 200 "), reply)
        urls = between(reply, "PassportURLs: ", "\r\n")
        self.assertTrue(urls.startswith("DARealm="), urls)
        login = between(urls, "DALogin=", ",")
        host, _, path = login.partition("/")
        self.assertEqual(path, "login2.srf")
        self.assertTrue(host.startswith("127.0.0.1:"), host)

    def test_passport_refuses_wrong_credentials(self):
        for account, password in [("alice@example.com", "wrong"),
                                  ("nobody@example.com", "alice"),
                                  ("alice@example.com", "")]:
            with self.subTest(account=account, password=password):
                ticket, reply = passport_ticket(self.service, account, password)
                self.assertEqual(ticket, "")
                self.assertIn(" 401 ", reply.split("\r\n")[0] + " ")

    def _to_ticket_stage(self, account):
        ns = LineClient(self._ns_address())
        ns.cmd("VER MSNP8 CVR0")
        ns.expect("VER")
        ns.cmd("USR TWN I " + account)
        return ns, ns.expect("USR")

    def _ns_address(self):
        ds = LineClient(self.service.dispatch)
        ds.cmd("VER MSNP8 CVR0")
        ds.expect("VER")
        t = ds.cmd("USR TWN I alice@example.com")
        xfr = ds.expect("XFR")
        self.assertEqual(xfr[:3], ["XFR", str(t), "NS"])
        self.assertEqual(xfr[4], "0")
        ds.close()
        host, _, port = xfr[3].partition(":")
        return host, int(port)

    def test_ticket_is_for_one_account_and_one_use(self):
        ticket, _ = passport_ticket(self.service, "dave@example.com", "dave-secret")
        ns, _ = self._to_ticket_stage("erin@example.com")
        t = ns.cmd("USR TWN S " + ticket)
        self.assertEqual(ns.line(), "911 %d" % t)
        self.assertTrue(ns.closed())
        ticket, _ = passport_ticket(self.service, "dave@example.com", "dave-secret")
        for expected in ("OK", "911"):
            ns, _ = self._to_ticket_stage("dave@example.com")
            ns.cmd("USR TWN S " + ticket)
            self.assertEqual(ns.line().split(" ")[0 if expected == "911" else 2], expected)
            ns.close()

    def test_version_list_without_msnp8_is_refused(self):
        ds = LineClient(self.service.dispatch)
        t = ds.cmd("VER MSNP9 CVR0")
        self.assertEqual(ds.line(), "VER %d 0" % t)
        self.assertTrue(ds.closed())

    def test_second_sign_in_signs_out_the_first_connection(self):
        first = sign_in(self.service, "erin@example.com", "erin-secret")
        second = sign_in(self.service, "erin@example.com", "erin-secret")
        self.assertEqual(first.line(), "OUT OTH")
        self.assertTrue(first.closed())
        t = second.cmd("CHG AWY 0")
        self.assertEqual(second.expect("CHG"), ["CHG", str(t), "AWY", "0"])
        second.close()

    def test_log_masks_passwords_tickets_and_cookies(self):
        ns = sign_in(self.service, "dave@example.com", "dave-secret")
        ns.cmd("XFR SB")
        cookie = ns.expect("XFR", skip=("NLN", "ILN"))[5]
        ns.close()
        ticket, _ = passport_ticket(self.service, "dave@example.com", "dave-secret")
        text = self.service.log_text()
        self.assertIn("TWN S ****", text)
        self.assertNotIn("dave-secret", text)
        self.assertNotIn(ticket, text)
        self.assertNotIn(cookie, text)


if __name__ == "__main__":
    unittest.main()
