#!/usr/bin/env python3
"""Records one sign-in at the local service for the replay server: what the
dispatch server, the notification server, the Passport nexus and the login
server answer to each line or request of a client that signs in as
chirpa-probe does (the same lines, waiting for the same answers).

    record.py CONF ACCOUNT PASSWORD OUT

OUT holds one chunk per answer: a head "CHANNEL LENGTH\\n" (D dispatch,
N notification, X nexus, L login) and LENGTH bytes. Answer k of a channel is
everything the client read between its line k and its line k + 1. The
notification server's address in XFR and the login server's in the nexus
answer are written as @NS@ and @LOGIN@; the replay server puts its own in.
"""

import socket
import ssl
import sys

SITE = "http%3A%2F%2Fmessenger%2Emsn%2Ecom"


def read_conf(path):
    conf = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.partition("=")
            if sep and not line.startswith("#"):
                conf[key.strip()] = value.strip()
    return conf


class Connection:
    """A plain connection whose answers are cut at the client's lines."""

    def __init__(self, address, channel, chunks):
        host, _, port = address.partition(":")
        self.sock = socket.create_connection((host, int(port)))
        self.reader = self.sock.makefile("rb")
        self.channel = channel
        self.chunks = chunks
        self.answer = None
        self.trid = 0

    def send(self, command, rest=""):
        self._close_answer()
        self.answer = bytearray()
        self.sock.sendall(("%s %d%s\r\n" % (command, self.trid, rest)).encode("latin-1"))
        self.trid += 1

    def read(self):
        line = self.reader.readline()
        if not line:
            raise ConnectionError("the service closed the connection")
        self.answer += line
        if line.startswith(b"MSG "):
            self.answer += self.reader.read(int(line.split(b" ")[3]))
        return line

    def read_quiet(self, seconds=1.0):
        """Reads lines until none has come for seconds."""
        self.sock.settimeout(seconds)
        try:
            while True:
                self.read()
        except socket.timeout:
            pass
        self.sock.settimeout(None)

    def _close_answer(self):
        if self.answer is not None:
            self.chunks.append((self.channel, bytes(self.answer)))
            self.answer = None

    def close(self, last=None):
        if last:
            self.send(last)
        self._close_answer()
        self.reader.close()
        self.sock.close()


def https(context, address, request):
    host, _, port = address.partition(":")
    with socket.create_connection((host, int(port or 443))) as raw:
        with context.wrap_socket(raw, server_hostname=host) as tls:
            tls.sendall(request.encode("latin-1"))
            reply = b""
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    return reply
                reply += chunk


def between(text, start, end):
    i = text.index(start) + len(start)
    return text[i:text.index(end, i)]


def record(conf, account, password):
    chunks = []
    context = ssl.create_default_context()
    context.load_verify_locations(conf["ca_file"])
    address = "%s:%s" % (conf["dispatch_host"], conf.get("dispatch_port", "1863"))
    channel = "D"
    ns_address = None
    while True:
        c = Connection(address, channel, chunks)
        c.send("VER", " MSNP8 CVR0")
        c.read()
        c.send("CVR", " 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + account)
        c.read()
        c.send("USR", " TWN I " + account)
        fields = c.read().split(b" ")
        if fields[0] != b"XFR":
            break
        ns_address = fields[3].decode()
        c.answer = c.answer.replace(fields[3], b"@NS@")
        c.close()
        address, channel = ns_address, "N"
    if channel != "N":
        raise RuntimeError("the dispatch server did not refer the client on")
    challenge = fields[4].strip().decode("latin-1")

    nexus = https(context, conf["nexus_host"], "GET /rdr/pprdr.asp HTTP/1.0\r\n\r\n")
    login = between(nexus.decode("latin-1"), "DALogin=", ",")
    login_host, _, path = login.partition("/")
    chunks.append(("X", nexus.replace(login_host.encode(), b"@LOGIN@")))
    reply = https(context, login_host,
                  "GET /%s HTTP/1.1\r\nAuthorization: Passport1.4 OrgVerb=GET,OrgURL=%s,"
                  "sign-in=%s,pwd=%s,%s\r\nHost: %s\r\n\r\n"
                  % (path, SITE, account, password, challenge, login_host))
    chunks.append(("L", reply.replace(login_host.encode(), b"@LOGIN@")))
    ticket = between(reply.decode("latin-1"), "from-PP='", "'")

    c.send("USR", " TWN S " + ticket)
    while not c.read().startswith(b"USR "):
        pass
    c.send("SYN", " 0")
    while True:
        line = c.read()
        if line.startswith(b"SYN "):
            fields = line.split(b" ")
            expected = int(fields[3]) + int(fields[4])
            break
    # The client sends CHG as soon as it has the SYN line; the list that
    # follows is the SYN answer all the same.
    seen = 0
    while seen < expected:
        line = c.read()
        if line.startswith(b"LST ") or line.startswith(b"LSG "):
            seen += 1
    c.send("CHG", " NLN 0")
    c.read_quiet()
    c.close("OUT")
    return chunks


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 64
    chunks = record(read_conf(argv[1]), argv[2], argv[3])
    with open(argv[4], "wb") as out:
        for channel, data in chunks:
            out.write(b"%s %d\n" % (channel.encode(), len(data)))
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
