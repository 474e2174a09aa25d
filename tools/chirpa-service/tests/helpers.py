"""A plain socket and TLS client for the service, and a way to run the
service itself in a temporary data folder."""

import hashlib
import json
import os
import selectors
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), "chirpa-service")
TIMEOUT = 10
PRODUCT_ID = "msmsgs@msnmsgr.com"
KEY = "Q1P7W2E4J9R8U3S5"


# Written as people write the account file by hand: plain passwords, which the
# service replaces by hashes when it writes the file back.
PEOPLE = {
    "carol@example.com": {"password": "carol-secret", "nickname": "Carol Smith"},
    "dave@example.com": {"password": "dave-secret", "nickname": "Dave"},
    "erin@example.com": {"password": "erin-secret", "nickname": "Erin"},
}


class ServiceProcess:
    """The service started as a program, in a data folder of its own."""

    def __init__(self, *args, accounts=None, data=None):
        self.own_data = data is None
        self.data = data or tempfile.mkdtemp(prefix="chirpa-service-test-")
        self.args = list(args)
        if accounts is not None:
            with open(os.path.join(self.data, "accounts.json"), "w") as f:
                json.dump({"accounts": accounts}, f)
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(
            [sys.executable, SCRIPT, "--data", self.data, "--dispatch-port", "0"] + self.args,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = _read_line_before(self.proc.stdout, time.monotonic() + 60)
        if line != b"ready\n":
            self.kill()
            err = self.proc.stderr.read()
            self.proc.stdout.close()
            self.proc.stderr.close()
            self.proc = None
            raise RuntimeError("service did not start: %r %r" % (line, err))
        self.conf = {}
        with open(os.path.join(self.data, "chirpa.conf")) as f:
            for entry in f:
                if "=" in entry and not entry.startswith("#"):
                    key, value = entry.split("=", 1)
                    self.conf[key.strip()] = value.strip()
        return self

    @property
    def dispatch(self):
        return self.conf["dispatch_host"], int(self.conf["dispatch_port"])

    def control(self, *commands):
        """Runs control commands ("drop ACCOUNT", "silent ACCOUNT", …) and
        returns once the service has taken them."""
        path = os.path.join(self.data, "control")
        with open(path, "w") as f:
            f.write("".join(c + "\n" for c in commands))
        self.proc.send_signal(signal.SIGUSR2)
        deadline = time.monotonic() + TIMEOUT
        while os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError("the service did not take its control commands")
            time.sleep(0.01)

    def stop(self, sig=signal.SIGTERM):
        """Ends the service with the signal and returns its exit status."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.kill()
            code = None
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.proc = None
        return code

    def kill(self):
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait(10)

    def cleanup(self):
        self.stop()
        if self.own_data:
            shutil.rmtree(self.data, ignore_errors=True)

    def log_text(self):
        with open(os.path.join(self.data, "chirpa-service.log"), encoding="utf-8",
                  errors="replace") as f:
            return f.read()


def _read_line_before(stream, deadline):
    sel = selectors.DefaultSelector()
    sel.register(stream, selectors.EVENT_READ)
    data = b""
    try:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not sel.select(left):
                break
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                break
            data += chunk
    finally:
        sel.close()
    return data


class Closed(Exception):
    pass


_open_clients = []


class LineClient:
    """One protocol connection: numbered commands out, lines in."""

    def __init__(self, address, trid=0):
        self.sock = socket.create_connection(address, timeout=TIMEOUT)
        _open_clients.append(self)
        self.buf = b""
        self.trid = trid

    def next_trid(self):
        t = self.trid
        self.trid += 1
        return t

    def cmd(self, text):
        """Sends "<word> <trid> <rest>" and returns the trid used."""
        word, _, rest = text.partition(" ")
        t = self.next_trid()
        self.send_raw(("%s %d%s\r\n" % (word, t, " " + rest if rest else "")).encode("latin-1"))
        return t

    def send_raw(self, data):
        self.sock.sendall(data)

    def _fill(self):
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            raise Closed("timeout")
        except ConnectionResetError as e:
            raise Closed(str(e))
        if not chunk:
            raise Closed("end of stream")
        self.buf += chunk

    def line(self):
        while b"\n" not in self.buf:
            self._fill()
        raw, self.buf = self.buf.split(b"\n", 1)
        assert raw.endswith(b"\r"), raw
        return raw[:-1].decode("latin-1")

    def payload(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def message(self):
        """The next line split in fields, with its payload for MSG."""
        fields = self.line().split(" ")
        if fields[0] == "MSG":
            return fields, self.payload(int(fields[3]))
        return fields, None

    def expect(self, word, skip=()):
        """Reads up to the next line whose first field is word; lines whose
        first field is in skip are passed over, anything else fails."""
        for _ in range(10000):
            fields, payload = self.message()
            if fields[0] == word:
                return fields
            if fields[0] not in skip:
                raise AssertionError("expected %s, got %r" % (word, fields))
        raise AssertionError("no %s" % word)

    def closed(self):
        """True when the server ends the connection (within the timeout)."""
        try:
            for _ in range(10000):
                self.line()
        except Closed as e:
            return str(e) != "timeout"
        return False

    def pending(self):
        """Everything the server sent before it answers a PNG sent now: the
        server handles one connection's lines in order."""
        self.send_raw(b"PNG\r\n")
        got = []
        for _ in range(100000):
            fields, payload = self.message()
            if fields[0] == "QNG":
                return got
            got.append(fields)
        raise AssertionError("no QNG")

    def close(self):
        self.sock.close()


def close_clients():
    while _open_clients:
        _open_clients.pop().close()


class ServiceTest(unittest.TestCase):
    """Tests that share one service, started with service_args."""

    service_args = ("--demo",)
    accounts = PEOPLE

    @classmethod
    def setUpClass(cls):
        cls.service = ServiceProcess(*cls.service_args, accounts=cls.accounts).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.cleanup()

    def tearDown(self):
        close_clients()


def between(text, start, end):
    p = text.find(start)
    if p < 0:
        return ""
    p += len(start)
    q = text.find(end, p)
    return "" if q < 0 else text[p:q]


def https_get(ca_file, hostport, path, headers=(), read_all=True):
    """One HTTPS request with certificate and host-name checks."""
    host, _, port = hostport.rpartition(":")
    ctx = ssl.create_default_context(cafile=ca_file)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    with socket.create_connection((host, int(port)), timeout=TIMEOUT) as raw:
        with ctx.wrap_socket(raw, server_hostname=host) as s:
            request = "GET /%s HTTP/1.1\r\n" % path
            request += "".join(h + "\r\n" for h in headers) + "Host: %s\r\n\r\n" % host
            s.sendall(request.encode("latin-1"))
            chunks = []
            while True:
                try:
                    chunk = s.recv(4096)
                except (ssl.SSLError, ConnectionResetError):
                    break
                if not chunk:
                    break
                chunks.append(chunk)
                if not read_all:
                    break
            return b"".join(chunks).decode("latin-1")


def passport_ticket(service, account, password, challenge="lc=1033,id=507"):
    """Nexus, then the login server with its redirections, as the client
    does it; returns the ticket (empty when refused) and the last reply."""
    ca = service.conf["ca_file"]
    reply = https_get(ca, service.conf["nexus_host"], "rdr/pprdr.asp")
    urls = between(reply, "PassportURLs: ", "\r\n") + ","
    data = between(urls, "DALogin=", ",")
    if data.startswith("https://"):
        data = data[len("https://"):]
    for _ in range(20):
        server, _, path = data.partition("/")
        auth = ("Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Eexample"
                "%2Ecom,sign-in=" + account + ",pwd=" + password + "," + challenge)
        reply = https_get(ca, server, path, [auth])
        if reply.split(" ")[1] != "302":
            break
        data = between(reply, "Location: https://", "\r\n")
    return between(reply, "from-PP='", "'"), reply


def answer_challenge(challenge, key=KEY):
    return hashlib.md5((challenge + key).encode()).hexdigest()


def sign_in(service, account, password, sync=True, status="NLN"):
    """Dispatch, notification server and Passport as the client goes through
    them. Returns the notification connection and, with sync, the lines of
    the synchronisation (and the CHL is answered). With a status it sends
    the first CHG and collects the ILN lines too."""
    ds = LineClient(service.dispatch)
    ds.cmd("VER MSNP8 CVR0")
    assert ds.expect("VER")[2] == "MSNP8"
    ds.cmd("CVR 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + account)
    ds.expect("CVR")
    ds.cmd("USR TWN I " + account)
    fields, _ = ds.message()
    if fields[0] == "USR":
        # No dispatch step (--like-network): the first server signs in.
        ns, usr = ds, fields
    else:
        assert fields[:3] == ["XFR", fields[1], "NS"], fields
        ds.close()
        ns = LineClient(address(fields[3]))
        ns.cmd("VER MSNP8 CVR0")
        ns.expect("VER")
        ns.cmd("CVR 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + account)
        ns.expect("CVR")
        ns.cmd("USR TWN I " + account)
        usr = ns.expect("USR")
    assert usr[2:4] == ["TWN", "S"], usr
    ticket, _ = passport_ticket(service, account, password, usr[4])
    assert ticket, "no ticket"
    ns.cmd("USR TWN S " + ticket)
    ok = ns.expect("USR")
    assert ok[2] == "OK", ok
    ns.nickname = ok[4]
    ns.account = account
    ns.sync = []
    ns.iln = []
    if not sync:
        return ns
    ns.cmd("SYN 0")
    syn = ns.expect("SYN", skip=("MSG",))
    ns.sync.append(syn)
    total = 2 + int(syn[3]) + int(syn[4])
    for _ in range(total):
        ns.sync.append(ns.line().split(" "))
    chl = ns.expect("CHL")
    t = ns.next_trid()
    ns.send_raw(("QRY %d %s 32\r\n%s" % (t, PRODUCT_ID, answer_challenge(chl[2]))).encode())
    assert ns.expect("QRY") == ["QRY", str(t)]
    if status:
        t = ns.chg_trid = ns.cmd("CHG %s 0" % status)
        assert ns.expect("CHG", skip=("NLN", "FLN")) == ["CHG", str(t), status, "0"]
        ns.iln = ns.pending()
    return ns


def address(text):
    host, _, port = text.partition(":")
    return host, int(port)


def switchboard(ns):
    """Asks for a switchboard and logs in to it."""
    ns.cmd("XFR SB")
    xfr = ns.expect("XFR", skip=("NLN", "ILN", "FLN", "ADD", "REM"))
    sb = LineClient(address(xfr[3]))
    sb.cmd("USR %s %s" % (ns.account, xfr[5]))
    return sb, xfr


def text_message(text):
    return ("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
            + text).encode("utf-8")


TYPING = b"MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: x\r\n\r\n\r\n"

