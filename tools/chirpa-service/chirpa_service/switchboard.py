"""The switchboard server: conversations between signed-in users."""

import itertools
import secrets
import time

from .wire import LineConnection, ProtocolError, mask_fields, normalise_account, \
    transaction_id, url_encode

MAX_MESSAGE = 1664
COOKIE_LIFETIME = 300
MAX_COOKIES = 10000


class Conversation:
    def __init__(self, session_id):
        self.id = session_id
        self.members = {}  # account -> SwitchboardConnection, in order of arrival
        self.invited = {}  # account -> cookie of the RNG sent to him


class SwitchboardServer:
    """Cookies handed out by XFR SB and RNG, and the live conversations."""

    def __init__(self, service):
        self.service = service
        self.cookies = {}  # cookie -> (account, conversation or None, expiry)
        self.session_ids = itertools.count(int(time.time()) % 100000 * 1000 + 1)

    def _cookie(self, account, conversation):
        now = time.monotonic()
        if len(self.cookies) >= MAX_COOKIES:
            self.cookies = {c: v for c, v in self.cookies.items() if v[2] > now}
            while len(self.cookies) >= MAX_COOKIES:
                self.cookies.pop(next(iter(self.cookies)))
        cookie = "%d.%d.%d" % (time.time(), secrets.randbelow(10 ** 10), secrets.randbelow(10 ** 5))
        self.cookies[cookie] = (account, conversation, now + COOKIE_LIFETIME)
        return cookie

    def issue(self, account):
        return self._cookie(account, None)

    def take(self, cookie, account):
        entry = self.cookies.get(cookie)
        if entry is None or entry[0] != account or entry[2] <= time.monotonic():
            return False, None
        del self.cookies[cookie]
        return True, entry[1]

    def invite(self, conversation, account):
        cookie = self._cookie(account, conversation)
        conversation.invited[account] = cookie
        return cookie


class SwitchboardConnection(LineConnection):
    kind = "sb"
    payload_commands = {"MSG": MAX_MESSAGE}

    def __init__(self, *args):
        super().__init__(*args)
        self.account = None
        self.conversation = None

    def masked_in(self, line):
        if line.startswith("USR ") or line.startswith("ANS "):
            return mask_fields(line, [4])
        return line

    @property
    def server(self):
        return self.service.switchboard

    async def handle(self, fields, payload):
        cmd = fields[0]
        if cmd == "OUT":
            self.close()
            return
        trid = transaction_id(fields)
        if self.conversation is None:
            if cmd == "USR" and len(fields) >= 4:
                self.usr(fields, trid)
            elif cmd == "ANS" and len(fields) >= 5:
                self.ans(fields, trid)
            else:
                self.send_error(911, trid)
                self.close()
            return
        if cmd == "CAL":
            self.cal(fields, trid)
        elif cmd == "MSG":
            self.msg(fields, trid, payload)
        else:
            self.send_error(200, trid)

    def usr(self, fields, trid):
        account = normalise_account(fields[2])
        ok, _ = self.server.take(fields[3], account) if account else (False, None)
        if not ok:
            self.send_error(911, trid)
            self.close()
            return
        self.account = account
        self.conversation = Conversation(next(self.server.session_ids))
        self.conversation.members[account] = self
        self.send_line("USR %s OK %s %s" % (trid, account,
                                            url_encode(self.service.nickname(account))))

    def ans(self, fields, trid):
        account = normalise_account(fields[2])
        ok, conversation = self.server.take(fields[3], account) if account else (False, None)
        if not ok or conversation is None or str(conversation.id) != fields[4] \
                or not conversation.members or account in conversation.members:
            self.send_error(911, trid)
            self.close()
            return
        conversation.invited.pop(account, None)
        self.account = account
        self.conversation = conversation
        if self.service.options.like_network:
            # The network greets the answering client with its own JOI first.
            self.send_line("JOI %s %s" % (account, url_encode(self.service.nickname(account))))
        others = list(conversation.members.items())
        for i, (acc, _) in enumerate(others, 1):
            self.send_line("IRO %s %d %d %s %s" % (trid, i, len(others), acc,
                                                   url_encode(self.service.nickname(acc))))
        self.send_line("ANS %s OK" % trid)
        nick = url_encode(self.service.nickname(account))
        for _, peer in others:
            peer.send_line("JOI %s %s" % (account, nick))
        conversation.members[account] = self

    def cal(self, fields, trid):
        if len(fields) < 3:
            self.send_error(201, trid)
            return
        svc = self.service
        account = normalise_account(fields[2])
        if account is None:
            self.send_error(208, trid)
            return
        if account == self.account or account in self.conversation.members:
            self.send_error(215, trid)
            return
        if svc.store.get(account) is None:
            self.send_error(205, trid)
            return
        peer = svc.sessions.get(account)
        # the hidden, the blocking and the simulated contacts cannot be reached
        if peer is None or not peer.online or not svc.visible_to(account, self.account):
            self.send_error(217, trid)
            return
        conversation = self.conversation
        cookie = self.server.invite(conversation, account)
        self.send_line("CAL %s RINGING %d" % (trid, conversation.id))
        peer.send_line("RNG %d %s CKI %s %s %s" % (conversation.id, svc.redirect_address("sb"), cookie,
                                                   self.account,
                                                   url_encode(svc.nickname(self.account))))

    def msg(self, fields, trid, payload):
        ack = fields[2] if len(fields) > 2 else ""
        if ack not in ("U", "N", "A", "D"):
            raise ProtocolError("MSG with acknowledgement %r" % ack)
        line = "MSG %s %s %d" % (self.account, url_encode(self.service.nickname(self.account)),
                                 len(payload))
        delivered = False
        for acc, peer in list(self.conversation.members.items()):
            if peer is not self and not peer.closed:
                peer.send_line(line, payload)
                delivered = delivered or not peer.closed
        if ack in ("A", "D"):
            self.send_line("%s %s" % ("ACK" if delivered else "NAK", trid))
        elif ack == "N" and not delivered:
            self.send_line("NAK " + trid)

    def closed_hook(self):
        conversation = self.conversation
        if conversation is None or conversation.members.get(self.account) is not self:
            return
        del conversation.members[self.account]
        for peer in list(conversation.members.values()):
            peer.send_line("BYE " + self.account)
        if not conversation.members:
            for account, cookie in conversation.invited.items():
                self.server.cookies.pop(cookie, None)
