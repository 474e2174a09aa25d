"""Wiring of the servers, the account store and the data folder."""

import argparse
import asyncio
import ipaddress
import logging
import os
import signal
import ssl
import sys

from .accounts import AccountFileError, AccountStore
from .certs import ensure_certificates
from .notification import DispatchConnection, NotificationConnection
from .passport import PassportServer, TicketBook
from .switchboard import SwitchboardConnection, SwitchboardServer
from .wire import MAX_LINE, log, normalise_account, url_encode

DEFAULT_PRODUCT_ID = "msmsgs@msnmsgr.com"
DEFAULT_KEY = "Q1P7W2E4J9R8U3S5"


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="chirpa-service",
        description="A local MSNP8 service: dispatch, notification, switchboard and "
                    "Passport (HTTPS) servers.")
    p.add_argument("--data", required=True, metavar="DIR",
                   help="folder for accounts.json, the test CA, the log and chirpa.conf")
    p.add_argument("--listen", default="127.0.0.1", metavar="ADDR",
                   help="address every server listens on (default 127.0.0.1)")
    p.add_argument("--advertise", metavar="HOST",
                   help="host named in redirections and chirpa.conf (default: the listen "
                        "address; 127.0.0.1 for a wildcard address)")
    p.add_argument("--passport-host", metavar="NAME",
                   help="host name given for the Passport servers (default: as --advertise)")
    p.add_argument("--dispatch-port", type=int, default=1863, metavar="N",
                   help="dispatch port (default 1863; 0 picks a free one)")
    for name in ("ns", "sb", "nexus", "login"):
        p.add_argument("--%s-port" % name, type=int, default=0, metavar="N",
                       help="%s port (default: a free one)" % name)
    p.add_argument("--demo", action="store_true",
                   help="make sure alice@example.com and bob@example.com exist")
    p.add_argument("--synthetic", type=int, default=0, metavar="N",
                   help="make sure bench@example.com exists with N contacts")
    p.add_argument("--synthetic-groups", type=int, default=20, metavar="G",
                   help="groups of the synthetic contacts (default 20)")
    p.add_argument("--synthetic-online", type=float, default=1 / 3, metavar="SHARE",
                   help="share of the synthetic contacts shown online, 0 to 1 (default 1/3)")
    p.add_argument("--no-challenge", dest="challenge", action="store_false",
                   help="do not send CHL after the list synchronisation")
    p.add_argument("--challenge-product-id", default=DEFAULT_PRODUCT_ID,
                   help="product id expected in QRY (default %s)" % DEFAULT_PRODUCT_ID)
    p.add_argument("--challenge-key", default=DEFAULT_KEY,
                   help="key mixed into the challenge answer (default %s)" % DEFAULT_KEY)
    p.add_argument("--passport-redirects", type=int, default=0, metavar="N",
                   help="answer each login with N redirections (302) first")
    p.add_argument("--tls-record-size", type=int, default=0, metavar="BYTES",
                   help="send every Passport reply in TLS records of at most BYTES")
    p.add_argument("--tls-record-delay", type=int, default=0, metavar="MS",
                   help="pause between those records")
    p.add_argument("--list-limit", type=int, default=1000, metavar="N",
                   help="most entries an account may add to one list (default 1000)")
    p.add_argument("--like-network", action="store_true",
                   help="behave as the public network does where it differs: the first "
                        "server signs in (no dispatch step), host names in XFR and RNG, "
                        "DALogin=https://... last, ADD RL without serial, the answering "
                        "client's own JOI, presence sent in batches up to 0.2 s apart")
    p.add_argument("--verbose", action="store_true", help="also log to standard error")
    args = p.parse_args(argv)
    for name in ("dispatch_port", "ns_port", "sb_port", "nexus_port", "login_port"):
        if not 0 <= getattr(args, name) <= 65535:
            p.error("--%s must be a port number" % name.replace("_", "-"))
    for name in ("synthetic", "passport_redirects", "tls_record_size", "tls_record_delay"):
        if getattr(args, name) < 0:
            p.error("--%s must not be negative" % name.replace("_", "-"))
    if not 1 <= args.synthetic_groups <= 1000:
        p.error("--synthetic-groups must be 1 to 1000")
    if not 0 <= args.synthetic_online <= 1:
        p.error("--synthetic-online must be 0 to 1")
    try:
        ipaddress.IPv4Address(args.listen)
    except ValueError:
        p.error("--listen takes an IPv4 address")
    if args.passport_redirects > 100:
        p.error("--passport-redirects is at most 100")
    return args


class Service:
    def __init__(self, options):
        self.options = options
        self.data = os.path.abspath(options.data)
        self.store = AccountStore(os.path.join(self.data, "accounts.json"))
        self.tickets = TicketBook()
        self.switchboard = SwitchboardServer(self)
        self.sessions = {}  # account -> its signed-in NotificationConnection
        self.silent = set()  # accounts whose PNG goes unanswered (tests)
        self.held = set()  # accounts whose sign-ins the dispatch server cuts (tests)
        self.servers = {}
        self.ports = {}
        self.connections = set()
        self.stopping = None
        self._save_pending = False
        wildcard = ipaddress.IPv4Address(options.listen).is_unspecified
        self.host = options.advertise or ("127.0.0.1" if wildcard else options.listen)
        self.passport_host = options.passport_host or self.host

    # -- shared state ----------------------------------------------------

    def address(self, role):
        return "%s:%d" % (self.host, self.ports[role])

    def redirect_address(self, role):
        """The address named in XFR and RNG: the network names its servers
        by host name."""
        host = self.host
        if self.options.like_network and host == "127.0.0.1":
            host = "localhost"
        return "%s:%d" % (host, self.ports[role])

    def passport_address(self, role):
        return "%s:%d" % (self.passport_host, self.ports[role])

    def nickname(self, account):
        entry = self.store.get(account)
        return entry.nickname if entry else account

    def effective_status(self, account):
        conn = self.sessions.get(account)
        if conn is not None:
            return conn.status
        entry = self.store.get(account)
        return (entry and entry.simulated_status) or "FLN"

    def visible_to(self, owner, watcher):
        """Whether owner appears online to watcher: online, not hidden, and
        allowed by owner's block and allow lists and privacy setting."""
        if self.effective_status(owner) in ("FLN", "HDN"):
            return False
        entry = self.store.get(owner)
        if entry.on_list(watcher, "BL"):
            return False
        return entry.on_list(watcher, "AL") or entry.blp == "AL"

    def watchers(self, owner):
        for account, conn in self.sessions.items():
            if account != owner and conn.online and self.store.get(account).on_list(owner, "FL"):
                yield conn

    def presence_snapshot(self, owner):
        return {conn: ((self.effective_status(owner), self.nickname(owner))
                       if self.visible_to(owner, conn.account) else None)
                for conn in self.watchers(owner)}

    def notify_presence(self, owner, before):
        after = self.presence_snapshot(owner)
        for conn in list(before) + [c for c in after if c not in before]:
            old, new = before.get(conn), after.get(conn)
            if old == new or conn.closed:
                continue
            if new is None:
                line = "FLN " + owner
            else:
                line = "NLN %s %s %s" % (new[0], owner, url_encode(new[1]))
            if self.options.like_network:
                conn.send_presence_later(line)
            else:
                conn.send_line(line)

    def changed(self):
        """Writes the account file soon; changes within one turn of the loop
        are written together."""
        if not self._save_pending:
            self._save_pending = True
            asyncio.get_running_loop().call_soon(self._save)

    def _save(self):
        self._save_pending = False
        try:
            self.store.save()
        except OSError as e:
            log.error("cannot write %s: %s", self.store.path, e)

    def challenge_all(self):
        for conn in list(self.sessions.values()):
            conn.send_challenge()

    # -- start and stop --------------------------------------------------

    def control(self):
        """SIGUSR2: runs the commands in DATA/control, one a line, then
        removes the file. For tests of what the client does when the network
        fails: "drop ACCOUNT" closes every connection of the account without a
        word; "silent ACCOUNT" stops answering its PNG, "answer ACCOUNT"
        answers it again; "hold ACCOUNT" cuts its sign-ins at the dispatch
        server until "release ACCOUNT"."""
        path = os.path.join(self.data, "control")
        try:
            with open(path) as f:
                lines = f.read().splitlines()
            os.remove(path)
        except OSError as e:
            log.warning("control: %s", e)
            return
        for line in lines:
            words = line.split()
            if len(words) != 2 or words[0] not in ("drop", "silent", "answer", "hold",
                                                   "release"):
                if words:
                    log.warning("control: unknown command %r", line)
                continue
            command, account = words[0], normalise_account(words[1]) or words[1]
            log.info("control: %s %s", command, account)
            if command == "drop":
                for conn in list(self.connections):
                    if getattr(conn, "account", None) == account \
                            or getattr(conn, "pending_account", None) == account:
                        conn.close()
            elif command == "silent":
                self.silent.add(account)
            elif command == "answer":
                self.silent.discard(account)
            elif command == "hold":
                self.held.add(account)
            else:
                self.held.discard(account)

    def _connection_handler(self, cls):
        async def handler(reader, writer):
            conn = cls(self, reader, writer)
            self.connections.add(conn)
            try:
                await conn.run()
            finally:
                self.connections.discard(conn)
        return handler

    async def start(self):
        os.makedirs(self.data, exist_ok=True)
        self.store.load()
        if self.options.demo:
            self.store.seed_demo()
        if self.options.synthetic:
            self.store.seed_synthetic(self.options.synthetic, self.options.synthetic_groups,
                                      self.options.synthetic_online)
        self.store.save()
        names = [self.host, self.passport_host, "localhost", "127.0.0.1"]
        names = list(dict.fromkeys(names))
        ca_file, cert, key = ensure_certificates(self.data, names)
        self.ca_file = ca_file
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.minimum_version = ssl.TLSVersion.TLSv1_2
        tls.load_cert_chain(cert, key)
        host = self.options.listen
        opts = self.options
        # Without a dispatch step the first server signs in itself.
        first = NotificationConnection if opts.like_network else DispatchConnection
        plain = [("ds", opts.dispatch_port, first),
                 ("ns", opts.ns_port, NotificationConnection),
                 ("sb", opts.sb_port, SwitchboardConnection)]
        for role, port, cls in plain:
            server = await asyncio.start_server(self._connection_handler(cls), host, port,
                                                limit=MAX_LINE)
            self.servers[role] = server
            self.ports[role] = server.sockets[0].getsockname()[1]
        for role, port in (("nexus", opts.nexus_port), ("login", opts.login_port)):
            server = await asyncio.start_server(PassportServer(self, role).handle, host, port,
                                                ssl=tls, ssl_handshake_timeout=30)
            self.servers[role] = server
            self.ports[role] = server.sockets[0].getsockname()[1]
        self.write_client_settings()
        log.info("listening: %s", ", ".join("%s %s" % (r, self.address(r)) for r in self.ports))

    def write_client_settings(self):
        lines = ["# Written by chirpa-service: points Chirpa at this service.",
                 "dispatch_host = %s" % self.host,
                 "dispatch_port = %d" % self.ports["ds"],
                 "nexus_host = %s" % self.passport_address("nexus"),
                 "ca_file = %s" % self.ca_file]
        if self.options.challenge_product_id != DEFAULT_PRODUCT_ID:
            lines.append("challenge_product_id = %s" % self.options.challenge_product_id)
        if self.options.challenge_key != DEFAULT_KEY:
            lines.append("challenge_key = %s" % self.options.challenge_key)
        path = os.path.join(self.data, "chirpa.conf")
        tmp = path + ".tmp"
        with open(tmp, "w") as f:
            f.write("\n".join(lines) + "\n")
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)

    async def stop(self):
        for server in self.servers.values():
            server.close()
        for conn in list(self.connections):
            conn.close()
        for server in self.servers.values():
            try:
                await asyncio.wait_for(server.wait_closed(), 2)
            except asyncio.TimeoutError:
                pass
        self.store.save()
        log.info("stopped; accounts written")


def _setup_logging(data, verbose):
    os.makedirs(data, exist_ok=True)
    log.setLevel(logging.INFO)
    handler = logging.FileHandler(os.path.join(data, "chirpa-service.log"))
    handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s %(message)s"))
    log.addHandler(handler)
    if verbose:
        log.addHandler(logging.StreamHandler(sys.stderr))
    log.propagate = False


async def _serve(options):
    service = Service(options)
    try:
        await service.start()
    except (AccountFileError, RuntimeError, OSError) as e:
        print("chirpa-service: %s" % e, file=sys.stderr)
        log.error("start failed: %s", e)
        for server in service.servers.values():
            server.close()
        return 1
    loop = asyncio.get_running_loop()
    # failed TLS handshakes and the like belong in the log, not on the terminal
    loop.set_exception_handler(lambda _, context: log.warning(
        "%s: %s", context.get("message"), context.get("exception")))
    done = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, done.set)
    loop.add_signal_handler(signal.SIGUSR1, service.challenge_all)
    loop.add_signal_handler(signal.SIGUSR2, service.control)
    try:
        print("ready", flush=True)
    except OSError:  # nobody reads our output; the service runs on
        pass
    await done.wait()
    await service.stop()
    return 0


def main(argv=None):
    options = parse_args(sys.argv[1:] if argv is None else argv)
    _setup_logging(options.data, options.verbose)
    return asyncio.run(_serve(options))
