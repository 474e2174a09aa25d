"""The Passport nexus and login servers (HTTPS). The nexus names the login
server; the login server checks account and password and issues a ticket
that the notification server accepts once."""

import asyncio
import re
import secrets
import time

from .accounts import check_password
from .wire import log, normalise_account, url_decode

MAX_REQUEST = 8192
REQUEST_TIMEOUT = 30
TICKET_LIFETIME = 600
MAX_TICKETS = 10000
LOGIN_PATH = "/login2.srf"


class TicketBook:
    """Tickets the login server issued and the notification server has not
    yet taken."""

    def __init__(self):
        self.tickets = {}

    def issue(self, account):
        now = time.monotonic()
        if len(self.tickets) >= MAX_TICKETS:
            self.tickets = {t: v for t, v in self.tickets.items() if v[1] > now}
            while len(self.tickets) >= MAX_TICKETS:
                self.tickets.pop(next(iter(self.tickets)))
        ticket = "t=%s&p=%s" % (secrets.token_urlsafe(24), secrets.token_urlsafe(12))
        self.tickets[ticket] = (account, now + TICKET_LIFETIME)
        return ticket

    def take(self, ticket, account):
        entry = self.tickets.pop(ticket, None)
        return entry is not None and entry[0] == account and entry[1] > time.monotonic()


def mask_http(text):
    text = re.sub(r"(pwd=)[^\r\n]*", r"\1****", text)
    return re.sub(r"(from-PP=')[^']*", r"\1****", text)


class PassportServer:
    """One HTTPS listener; role is "nexus" or "login"."""

    def __init__(self, service, role):
        self.service = service
        self.role = role
        self.ids = 0

    async def handle(self, reader, writer):
        self.ids += 1
        tag = "%s#%d" % (self.role, self.ids)
        try:
            head = await asyncio.wait_for(self._read_head(reader), REQUEST_TIMEOUT)
            if head is None:
                log.warning("%s: request head missing or too long", tag)
                reply = _response("400 Bad Request")
            else:
                log.info("%s << %s", tag, mask_http(head).replace("\r\n", " | "))
                reply = self._answer(head)
            log.info("%s >> %s", tag, mask_http(reply).replace("\r\n", " | "))
            await self._write(writer, reply.encode("latin-1", "replace"))
        except (asyncio.TimeoutError, ConnectionError, OSError) as e:
            log.info("%s: %s", tag, e or type(e).__name__)
        except Exception:
            log.exception("%s failed", tag)
        finally:
            writer.close()
            try:
                await asyncio.wait_for(writer.wait_closed(), 5)
            except Exception:  # a client that leaves before the TLS close
                pass

    async def _read_head(self, reader):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = await reader.read(2048)
            if not chunk:
                return None
            data += chunk
            if len(data) > MAX_REQUEST:
                return None
        return data.split(b"\r\n\r\n", 1)[0].decode("latin-1") + "\r\n"

    async def _write(self, writer, data):
        size = self.service.options.tls_record_size
        delay = self.service.options.tls_record_delay / 1000.0
        if not size:
            writer.write(data)
            await writer.drain()
            return
        # every write becomes a TLS record of its own
        for i in range(0, len(data), size):
            writer.write(data[i:i + size])
            await writer.drain()
            if delay and i + size < len(data):
                await asyncio.sleep(delay)

    def _answer(self, head):
        request_line = head.split("\r\n", 1)[0]
        parts = request_line.split(" ")
        if len(parts) != 3 or parts[0] != "GET":
            return _response("400 Bad Request")
        path, _, query = parts[1].partition("?")
        if self.role == "nexus":
            if path != "/rdr/pprdr.asp":
                return _response("404 Not Found")
            return self._nexus()
        if path != LOGIN_PATH:
            return _response("404 Not Found")
        return self._login(head, query)

    def _nexus(self):
        login = self.service.passport_address("login")
        if self.service.options.like_network:
            # The network's form: a scheme, and DALogin last with no comma behind.
            urls = ("DARealm=Passport.Net,DAReg=http://%s/reg,Properties=https://%s/properties,"
                    "Privacy=http://%s/privacy,GeneralRedir=http://%s/redir,"
                    "Help=http://%s/help,ConfigVersion=11,DALogin=https://%s%s"
                    % ((login,) * 6 + (LOGIN_PATH,)))
        else:
            urls = ("DARealm=Passport.Net,DALogin=%s%s,DAReg=http://%s/reg,"
                    "Properties=https://%s/properties,Privacy=http://%s/privacy,"
                    "GeneralRedir=http://%s/redir,Help=http://%s/help,ConfigVersion=11"
                    % ((login, LOGIN_PATH) + (login,) * 5))
        return _response("200 OK", ["PassportURLs: " + urls])

    def _login(self, head, query):
        hop = 0
        match = re.fullmatch(r"hop=(\d{1,3})", query)
        if match:
            hop = int(match.group(1))
        if hop < self.service.options.passport_redirects:
            target = "https://%s%s?hop=%d" % (self.service.passport_address("login"),
                                             LOGIN_PATH, hop + 1)
            return _response("302 Found", [
                "Location: " + target,
                "Authentication-Info: Passport1.4 da-status=redir"])
        account, password = _credentials(head)
        entry = self.service.store.get(account) if account else None
        if entry is None or not entry.password_hash or not _password_ok(entry.password_hash, password):
            return _response("401 Unauthorized", [
                "WWW-Authenticate: Passport1.4 da-status=failed,srealm=Passport.NET,"
                "ts=-3,prompt"])
        ticket = self.service.tickets.issue(account)
        return _response("200 OK", [
            "Authentication-Info: Passport1.4 da-status=success,tname=MSPAuth,"
            "tname=MSPProf,tname=MSPSec,from-PP='%s',ru=http://messenger.example.com" % ticket])


def _password_ok(stored, password):
    if password is None:
        return False
    if check_password(stored, password):
        return True
    decoded = url_decode(password)
    return decoded != password and check_password(stored, decoded)


def _credentials(head):
    """Account and password of the Authorization header. The password runs up
    to the challenge (which begins with lc=) or the next comma."""
    for line in head.split("\r\n"):
        name, _, value = line.partition(":")
        if name.strip().lower() != "authorization":
            continue
        value = value.strip()
        if not value.startswith("Passport1.4 "):
            return None, None
        m = re.search(r"(?:^|[ ,])sign-in=([^,]*)", value)
        p = value.find(",pwd=")
        if not m or p < 0:
            return None, None
        rest = value[p + 5:]
        end = rest.rfind(",lc=")
        if end < 0:
            end = rest.find(",")
        password = rest if end < 0 else rest[:end]
        account = normalise_account(url_decode(m.group(1)))
        return account, password
    return None, None


def _response(status, headers=()):
    lines = ["HTTP/1.1 " + status, "Server: chirpa-service", "Connection: close"]
    lines += list(headers)
    lines.append("Content-Length: 0")
    return "\r\n".join(lines) + "\r\n\r\n"
