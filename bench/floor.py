#!/usr/bin/env python3
"""The floor clients of the benchmarks: the least a client must do to follow
the protocol, over plain sockets and TLS, with buffered reads and no parsing
beyond the fields it needs to go on.

    floor.py signin CONF ACCOUNT PASSWORD
        signs in, synchronises the list and prints the milliseconds from the
        first connect to the last list line
    floor.py chat CONF COUNT [--byte-reads]
        signs alice and bob in, opens a switchboard between them, sends COUNT
        messages from alice to bob and prints messages per second, from the
        first message read to the last one; --byte-reads makes bob read his
        switchboard one byte per call, as the program does

CONF is the service's chirpa.conf.
"""

import socket
import ssl
import sys
import threading
import time

SITE = "http%3A%2F%2Fmessenger%2Emsn%2Ecom"
TEXT_HEADER = b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"


def read_conf(path):
    conf = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.partition("=")
            if sep and not line.startswith("#"):
                conf[key.strip()] = value.strip()
    return conf


def host_port(text, default_port=443):
    host, _, port = text.partition(":")
    return host, int(port) if port else default_port


class Line:
    """One server connection: numbered command lines out, lines in."""

    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.reader = self.sock.makefile("rb")
        self.trid = 0

    def send(self, command, rest=""):
        text = "%s %d%s\r\n" % (command, self.trid, rest)
        self.trid += 1
        self.sock.sendall(text.encode("latin-1"))

    def read(self):
        line = self.reader.readline()
        if not line:
            raise ConnectionError("the server closed the connection")
        if line.startswith(b"MSG "):
            self.reader.read(int(line.split(b" ")[3]))
        return line

    def close(self):
        self.reader.close()
        self.sock.close()


class ByteLine(Line):
    """A connection read one byte per call, with no read-ahead."""

    def read(self):
        line = bytearray()
        while not line.endswith(b"\n"):
            byte = self.sock.recv(1)
            if not byte:
                raise ConnectionError("the server closed the connection")
            line += byte
        if line.startswith(b"MSG "):
            for _ in range(int(line.split(b" ")[3])):
                self.sock.recv(1)
        return bytes(line)


def https_get(context, address, request):
    host, port = host_port(address)
    with socket.create_connection((host, port)) as raw:
        with context.wrap_socket(raw, server_hostname=host) as tls:
            tls.sendall(request.encode("latin-1"))
            reply = b""
            while True:
                chunk = tls.recv(4096)
                if not chunk:
                    break
                reply += chunk
                if b"\r\n\r\n" in reply:
                    break
            return reply.decode("latin-1")


def between(text, start, end):
    i = text.index(start) + len(start)
    return text[i:text.index(end, i)]


def sign_in(conf, account, password):
    """Dispatch, redirection, Passport; returns the notification connection
    just after USR OK."""
    # the client's trust: the system's roots and the service's CA, read once
    context = ssl.create_default_context()
    context.load_verify_locations(conf["ca_file"])
    host = conf["dispatch_host"]
    port = int(conf.get("dispatch_port", 1863))
    while True:
        ns = Line(host, port)
        ns.send("VER", " MSNP8 CVR0")
        ns.read()
        ns.send("CVR", " 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + account)
        ns.read()
        ns.send("USR", " TWN I " + account)
        reply = ns.read().split(b" ")
        if reply[0] == b"XFR":
            ns.close()
            host, port = host_port(reply[3].decode(), 1863)
            continue
        challenge = reply[4].strip().decode("latin-1")
        break
    nexus = https_get(context, conf["nexus_host"], "GET /rdr/pprdr.asp HTTP/1.0\r\n\r\n")
    login = between(nexus, "DALogin=", ",")
    login_host, _, path = login.partition("/")
    reply = https_get(context, login_host,
                      "GET /%s HTTP/1.1\r\nAuthorization: Passport1.4 OrgVerb=GET,OrgURL=%s,"
                      "sign-in=%s,pwd=%s,%s\r\nHost: %s\r\n\r\n"
                      % (path, SITE, account, password, challenge, login_host))
    ns.send("USR", " TWN S " + between(reply, "from-PP='", "'"))
    while not ns.read().startswith(b"USR "):
        pass
    return ns


def synchronise(ns, status="NLN"):
    """SYN, the initial status, and every group and contact line."""
    ns.send("SYN", " 0")
    while True:
        line = ns.read()
        if line.startswith(b"SYN "):
            fields = line.split(b" ")
            expected = int(fields[3]) + int(fields[4])
            break
    ns.send("CHG", " %s 0" % status)
    seen = 0
    while seen < expected:
        line = ns.read()
        if line.startswith(b"LST ") or line.startswith(b"LSG "):
            seen += 1


def signin_main(conf_path, account, password):
    conf = read_conf(conf_path)
    start = time.perf_counter()
    ns = sign_in(conf, account, password)
    synchronise(ns)
    elapsed = time.perf_counter() - start
    ns.sock.sendall(b"OUT\r\n")
    ns.close()
    print("%.3f" % (elapsed * 1000))


def chat_main(conf_path, count, byte_reads=False):
    conf = read_conf(conf_path)
    alice = sign_in(conf, "alice@example.com", "alice")
    synchronise(alice)
    bob = sign_in(conf, "bob@example.com", "bob")
    synchronise(bob)

    alice.send("XFR", " SB")
    while True:
        fields = alice.read().split(b" ")
        if fields[0] == b"XFR":
            break
    sb_host, sb_port = host_port(fields[3].decode())
    a = Line(sb_host, sb_port)
    a.send("USR", " alice@example.com " + fields[5].strip().decode())
    a.read()
    a.send("CAL", " bob@example.com")
    while True:
        fields = bob.read().strip().split(b" ")
        if fields[0] == b"RNG":
            break
    b = (ByteLine if byte_reads else Line)(sb_host, sb_port)
    b.send("ANS", " bob@example.com %s %s" % (fields[4].decode(), fields[1].decode()))
    while not b.read().startswith(b"ANS "):
        pass
    while not a.read().startswith(b"JOI "):
        pass

    times = []

    def receive():
        while len(times) < count:
            if b.read().startswith(b"MSG "):
                times.append(time.perf_counter())

    reader = threading.Thread(target=receive)
    reader.start()
    for i in range(count):
        body = TEXT_HEADER + (b"message %d" % i)
        a.sock.sendall(b"MSG %d U %d\r\n" % (a.trid, len(body)) + body)
        a.trid += 1
    reader.join()
    rate = (count - 1) / (times[-1] - times[0])
    for line in (a, b, alice, bob):
        line.sock.sendall(b"OUT\r\n")
        line.close()
    print("%.1f" % rate)


def main(argv):
    if len(argv) == 5 and argv[1] == "signin":
        signin_main(argv[2], argv[3], argv[4])
    elif len(argv) in (4, 5) and argv[1] == "chat" and argv[4:] in ([], ["--byte-reads"]):
        chat_main(argv[2], int(argv[3]), len(argv) == 5)
    else:
        sys.stderr.write(__doc__)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
