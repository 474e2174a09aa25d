"""Text helpers shared by the protocol servers: URL coding, masking of
credentials for the log, and the line-oriented connection base."""

import asyncio
import itertools
import logging
import re
import urllib.parse

MAX_LINE = 4096
# A client that stops reading must not make us buffer without end.
MAX_WRITE_BUFFER = 4 * 1024 * 1024

log = logging.getLogger("chirpa-service")

_ACCOUNT = re.compile(r"^[a-z0-9._%+\-]+@[a-z0-9\-]+(\.[a-z0-9\-]+)+$")
_connection_ids = itertools.count(1)


def url_encode(text):
    """Percent-encodes everything but letters, digits and a few marks, as the
    service writes nicknames and group names on the wire."""
    return urllib.parse.quote(text.encode("utf-8"), safe="@._-~*")


def url_decode(text):
    """Decodes %XX escapes; a percent sign not followed by two hexadecimal
    digits stays as it is (clients only encode blanks)."""
    raw = text.encode("latin-1", "replace")
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == 0x25 and _is_hex(raw[i + 1:i + 3]):
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(c)
            i += 1
    return out.decode("utf-8", "replace")


def _is_hex(pair):
    return len(pair) == 2 and all(chr(b) in "0123456789abcdefABCDEF" for b in pair)


def normalise_account(text):
    """Returns the account in lower case, or None when it is not an address."""
    account = text.strip().lower()
    if len(account) > 129 or not _ACCOUNT.match(account):
        return None
    return account


def transaction_id(fields):
    if len(fields) < 2 or not fields[1].isdigit() or len(fields[1]) > 10:
        raise ProtocolError("%s without a transaction id" % fields[0])
    return fields[1]


def mask_fields(line, positions):
    """Replaces the given 1-based blank-separated fields with asterisks."""
    fields = line.split(" ")
    for p in positions:
        if 0 < p <= len(fields) and fields[p - 1]:
            fields[p - 1] = "****"
    return " ".join(fields)


def printable(data, limit=240):
    """A log-safe rendering of payload bytes."""
    text = data[:limit].decode("utf-8", "replace")
    text = text.replace("\r", "\\r").replace("\n", "\\n")
    return text + ("…" if len(data) > limit else "")


class ProtocolError(Exception):
    """Input that ends the connection: it is logged and the socket closed."""


class LineConnection:
    """One client connection speaking numbered command lines.

    Subclasses implement handle(fields, payload) and may name commands that
    carry a payload whose length is their fourth field."""

    kind = "conn"
    payload_commands = {}  # command -> largest accepted payload

    def __init__(self, service, reader, writer):
        self.service = service
        self.reader = reader
        self.writer = writer
        self.id = next(_connection_ids)
        self.closed = False
        peer = writer.get_extra_info("peername")
        self.peer = "%s:%s" % peer[:2] if peer else "?"

    # -- logging -------------------------------------------------------

    def masked_in(self, line):
        return line

    def masked_out(self, line):
        return line

    def _log(self, arrow, text):
        log.info("%s#%d %s %s", self.kind, self.id, arrow, text)

    # -- sending -------------------------------------------------------

    def send_line(self, line, payload=None):
        if self.closed:
            return
        self._log(">>", self.masked_out(line) +
                  ("" if payload is None else "  [%s]" % printable(payload)))
        data = line.encode("latin-1", "replace") + b"\r\n"
        if payload is not None:
            data += payload
        self.writer.write(data)
        if self.writer.transport.get_write_buffer_size() > MAX_WRITE_BUFFER:
            log.warning("%s#%d does not read its replies; closing", self.kind, self.id)
            self.close()

    def send_error(self, code, trid):
        self.send_line("%d %s" % (code, trid))

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            self.writer.close()
        except Exception:  # the transport may already be gone
            pass

    # -- receiving -----------------------------------------------------

    async def run(self):
        self._log("==", "connected from %s" % self.peer)
        try:
            while not self.closed:
                try:
                    raw = await self.reader.readuntil(b"\n")
                except asyncio.IncompleteReadError:
                    break
                except asyncio.LimitOverrunError:
                    raise ProtocolError("line longer than %d bytes" % MAX_LINE)
                line = raw.decode("latin-1").rstrip("\r\n").lstrip(" ")
                if not line:
                    continue
                fields = line.split(" ")
                payload = None
                cap = self.payload_commands.get(fields[0])
                if cap is not None:
                    payload = await self._read_payload(fields, cap)
                self._log("<<", self.masked_in(line) +
                          ("" if payload is None else "  [%s]" % printable(payload)))
                await self.handle(fields, payload)
        except ProtocolError as e:
            log.warning("%s#%d closed: %s", self.kind, self.id, e)
        except (ConnectionError, OSError) as e:
            log.info("%s#%d connection error: %s", self.kind, self.id, e)
        except asyncio.CancelledError:
            raise
        except Exception:
            log.exception("%s#%d failed; closing it", self.kind, self.id)
        finally:
            self.close()
            try:
                self.closed_hook()
            except Exception:
                log.exception("%s#%d cleanup failed", self.kind, self.id)
            self._log("==", "closed")

    async def _read_payload(self, fields, cap):
        if len(fields) < 4 or not fields[3].isdigit():
            raise ProtocolError("%s without a payload length" % fields[0])
        length = int(fields[3])
        if length > cap:
            raise ProtocolError("%s payload of %d bytes (at most %d)" % (fields[0], length, cap))
        try:
            return await self.reader.readexactly(length)
        except asyncio.IncompleteReadError:
            raise ProtocolError("connection ended inside a payload")

    async def handle(self, fields, payload):
        raise NotImplementedError

    def closed_hook(self):
        pass
