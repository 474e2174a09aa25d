import unittest

from tests.helpers import LineClient, ServiceTest, address, between, https_get, sign_in, \
    switchboard


class LikeNetworkTest(ServiceTest):
    """--like-network: where the public network differs from the rest of
    the service."""

    service_args = ("--demo", "--like-network")

    def test_signs_in_on_the_first_server_and_names_hosts(self):
        reply = https_get(self.service.conf["ca_file"], self.service.conf["nexus_host"],
                          "rdr/pprdr.asp")
        urls = between(reply, "PassportURLs: ", "\r\n")
        self.assertRegex(urls, r",DALogin=https://127\.0\.0\.1:\d+/login2\.srf$")

        alice = sign_in(self.service, "alice@example.com", "alice")
        self.assertEqual(alice.sock.getpeername()[1], self.service.dispatch[1])
        sb, xfr = switchboard(alice)
        self.assertRegex(xfr[3], r"^localhost:\d+$")
        self.assertEqual(sb.line(), "USR 0 OK alice@example.com Alice")

    def test_the_answering_client_hears_its_own_join_first(self):
        alice = sign_in(self.service, "alice@example.com", "alice")
        bob = sign_in(self.service, "bob@example.com", "bob")
        sb, _ = switchboard(alice)
        sb.line()
        sb.cmd("CAL bob@example.com")
        sb.expect("CAL")
        rng = bob.expect("RNG", skip=("NLN", "ILN", "FLN"))
        self.assertRegex(rng[2], r"^localhost:\d+$")
        joined = LineClient(address(rng[2]))
        t = joined.cmd("ANS bob@example.com %s %s" % (rng[4], rng[1]))
        self.assertEqual(joined.line(), "JOI bob@example.com Bob")
        self.assertEqual(joined.line(), "IRO %d 1 1 alice@example.com Alice" % t)
        self.assertEqual(joined.line(), "ANS %d OK" % t)
        self.assertEqual(sb.line(), "JOI bob@example.com Bob")

    def test_add_to_the_reverse_list_has_no_serial_and_presence_comes_in_batches(self):
        carol = sign_in(self.service, "carol@example.com", "carol-secret")
        dave = sign_in(self.service, "dave@example.com", "dave-secret")
        carol.cmd("ADD FL dave@example.com dave@example.com 0")
        carol.expect("ADD")
        carol.pending()  # the ILN for Dave
        self.assertEqual(dave.expect("ADD", skip=("NLN", "FLN")),
                         ["ADD", "0", "RL", "carol@example.com", "Carol%20Smith"])

        # Dave's changes reach Carol later, gathered, in order.
        for status in ("AWY", "BSY", "NLN"):
            t = dave.cmd("CHG %s 0" % status)
            self.assertEqual(dave.expect("CHG"), ["CHG", str(t), status, "0"])
        seen = [carol.expect("NLN") for _ in range(3)]
        self.assertEqual([f[1] for f in seen], ["AWY", "BSY", "NLN"])


if __name__ == "__main__":
    unittest.main()
