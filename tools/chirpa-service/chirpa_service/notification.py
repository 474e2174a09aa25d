"""The dispatch and notification servers."""

import asyncio
import hashlib
import random
import secrets
import time

from .accounts import LIST_BITS, STATUSES
from .wire import LineConnection, ProtocolError, mask_fields, normalise_account, \
    transaction_id, url_decode, url_encode

MAX_NICKNAME = 129  # bytes, after decoding
MAX_GROUP_NAME = 61  # bytes, encoded as on the wire
MAX_GROUPS = 30


class VersionedConnection(LineConnection):
    """VER and CVR, common to the dispatch and the notification server."""

    def __init__(self, *args):
        super().__init__(*args)
        self.versioned = False

    def handle_version(self, fields, trid):
        if fields[0] == "VER":
            if "MSNP8" in fields[2:]:
                self.versioned = True
                self.send_line("VER %s MSNP8 CVR0" % trid)
            else:
                self.send_line("VER %s 0" % trid)
                self.close()
            return True
        if not self.versioned:
            raise ProtocolError("%s before VER" % fields[0])
        if fields[0] == "CVR":
            self.send_line("CVR %s 5.0.0544 5.0.0544 5.0.0540 "
                           "http://messenger.example.com/download http://messenger.example.com"
                           % trid)
            return True
        if fields[0] == "PNG":
            if getattr(self, "account", None) not in self.service.silent:
                self.send_line("QNG")
            return True
        if fields[0] == "OUT":
            self.close()
            return True
        return False


class DispatchConnection(VersionedConnection):
    kind = "ds"

    async def handle(self, fields, payload):
        trid = "" if fields[0] in ("OUT", "PNG") else transaction_id(fields)
        if self.handle_version(fields, trid):
            return
        if fields[0] == "USR" and fields[2:4] == ["TWN", "I"] and len(fields) >= 5:
            svc = self.service
            if normalise_account(fields[4]) in svc.held:
                # As an unreachable server would: the sign-in ends without a word.
                self.close()
                return
            self.send_line("XFR %s NS %s 0 %s" % (trid, svc.address("ns"), svc.address("ds")))
            return
        raise ProtocolError("%s is not served by the dispatch server" % fields[0])


class NotificationConnection(VersionedConnection):
    kind = "ns"
    payload_commands = {"QRY": 1664, "MSG": 1664}

    def __init__(self, *args):
        super().__init__(*args)
        self.pending_account = None
        self.account = None  # set once signed in
        self.status = "FLN"
        self.online = False  # has sent its first CHG
        self.challenge = None
        self.client_id = "0"
        self.presence_batch = []  # NLN and FLN lines waiting to go out together

    def send_presence_later(self, line):
        """Presence as the network sends it: gathered, and sent together up
        to 0.2 s after the first of a batch."""
        if not self.presence_batch:
            asyncio.get_running_loop().call_later(random.uniform(0.05, 0.2),
                                                  self._send_presence)
        self.presence_batch.append(line)

    def _send_presence(self):
        batch, self.presence_batch = self.presence_batch, []
        for line in batch:
            self.send_line(line)

    def masked_in(self, line):
        if line.startswith("USR ") and " TWN S " in line:
            return mask_fields(line, [5])
        return line

    def masked_out(self, line):
        if line.startswith("XFR ") and " SB " in line:
            return mask_fields(line, [6])
        if line.startswith("RNG "):
            return mask_fields(line, [5])
        return line

    @property
    def me(self):
        return self.service.store.get(self.account)

    async def handle(self, fields, payload):
        cmd = fields[0]
        trid = "" if cmd in ("OUT", "PNG") else transaction_id(fields)
        if self.handle_version(fields, trid):
            return
        if cmd == "USR":
            self.usr(fields, trid)
            return
        if self.account is None:
            raise ProtocolError("%s before sign-in" % cmd)
        handler = {
            "SYN": self.syn, "CHG": self.chg, "REA": self.rea, "ADD": self.add,
            "REM": self.rem, "GTC": self.gtc, "BLP": self.blp, "XFR": self.xfr,
            "ADG": self.adg, "RMG": self.rmg, "REG": self.reg,
        }.get(cmd)
        if cmd == "QRY":
            self.qry(fields, trid, payload)
        elif handler is None:
            self.send_error(200, trid)
        else:
            handler(fields, trid)

    # -- sign-in ---------------------------------------------------------

    def usr(self, fields, trid):
        if self.account is not None:
            self.send_error(207, trid)
            return
        stage = fields[2:4]
        if stage == ["TWN", "I"] and len(fields) >= 5:
            account = normalise_account(fields[4])
            if account is None:
                self.send_error(911, trid)
                self.close()
                return
            self.pending_account = account
            self.send_line("USR %s TWN S lc=1033,id=507,tw=40,fs=1,"
                           "ru=http%%3A%%2F%%2Fmessenger%%2Eexample%%2Ecom,ct=%d,kpp=1,kv=5,"
                           "ver=2.1.0173.1,tpf=%s" % (trid, time.time(), secrets.token_hex(16)))
            return
        if stage == ["TWN", "S"] and len(fields) >= 5 and self.pending_account:
            account = self.pending_account
            if self.service.tickets.take(fields[4], account) and self.service.store.get(account):
                self.sign_in(account, trid)
                return
        self.send_error(911, trid)
        self.close()

    def sign_in(self, account, trid):
        svc = self.service
        before = svc.presence_snapshot(account)
        old = svc.sessions.get(account)
        self.account = account
        svc.sessions[account] = self
        if old is not None:
            old.send_line("OUT OTH")
            old.close()
        svc.notify_presence(account, before)
        self.send_line("USR %s OK %s %s 1 0" % (trid, account, url_encode(self.me.nickname)))
        ip, port = (self.writer.get_extra_info("peername") or ("0.0.0.0", 0))[:2]
        profile = ("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\n"
                   "LoginTime: %d\r\nEmailEnabled: 0\r\nMemberIdHigh: 0\r\nMemberIdLow: 0\r\n"
                   "lang_preference: 1033\r\nClientIP: %s\r\nClientPort: %d\r\n\r\n"
                   % (time.time(), ip, port)).encode("latin-1")
        self.send_line("MSG Hotmail Hotmail %d" % len(profile), profile)

    def closed_hook(self):
        svc = self.service
        if self.account is None or svc.sessions.get(self.account) is not self:
            return
        before = svc.presence_snapshot(self.account)
        del svc.sessions[self.account]
        svc.notify_presence(self.account, before)

    # -- lists -----------------------------------------------------------

    def syn(self, fields, trid):
        if len(fields) < 3 or not fields[2].isdigit():
            self.send_error(201, trid)
            return
        me = self.me
        svc = self.service
        self.send_line("SYN %s %d %d %d" % (trid, me.list_version, len(me.contacts), len(me.groups)))
        self.send_line("GTC " + me.gtc)
        self.send_line("BLP " + me.blp)
        for index, name in sorted(me.groups.items()):
            self.send_line("LSG %d %s 0" % (index, url_encode(name)))
        for acc, c in me.contacts.items():
            line = "LST %s %s %d" % (acc, url_encode(svc.nickname(acc)), c.lists)
            if c.lists & LIST_BITS["FL"]:
                line += " " + ",".join(str(g) for g in c.groups)
            self.send_line(line)
        if svc.options.challenge:
            self.send_challenge()

    def chg(self, fields, trid):
        if len(fields) < 3 or fields[2] not in STATUSES:
            self.send_error(201, trid)
            return
        if len(fields) > 3 and fields[3].isdigit():
            self.client_id = fields[3]
        svc = self.service
        before = svc.presence_snapshot(self.account)
        first = not self.online
        self.status = fields[2]
        self.online = True
        self.send_line("CHG %s %s %s" % (trid, self.status, self.client_id))
        svc.notify_presence(self.account, before)
        if first:
            for acc in self.me.members("FL"):
                if svc.visible_to(acc, self.account):
                    self.send_line("ILN %s %s %s %s" % (trid, svc.effective_status(acc), acc,
                                                       url_encode(svc.nickname(acc))))

    def rea(self, fields, trid):
        if len(fields) < 4 or normalise_account(fields[2]) != self.account:
            self.send_error(201, trid)
            return
        nickname = url_decode(fields[3])
        if not nickname or len(nickname.encode("utf-8")) > MAX_NICKNAME or \
                any(ord(ch) < 32 for ch in nickname):
            self.send_error(209, trid)
            return
        svc = self.service
        before = svc.presence_snapshot(self.account)
        me = self.me
        me.nickname = nickname
        me.list_version += 1
        svc.changed()
        self.send_line("REA %s %d %s %s" % (trid, me.list_version, self.account, url_encode(nickname)))
        svc.notify_presence(self.account, before)

    def _list_target(self, fields, trid, need):
        """Common checks of ADD and REM: returns (list, account) or None."""
        if len(fields) < need or fields[2] not in ("FL", "AL", "BL"):
            self.send_error(201, trid)
            return None
        account = normalise_account(url_decode(fields[3]))
        if account is None:
            self.send_error(208, trid)
            return None
        return fields[2], account

    def _group_field(self, fields, index, trid):
        if len(fields) <= index or fields[index] == "":
            return None, True
        if not fields[index].isdigit() or len(fields[index]) > 9:
            self.send_error(201, trid)
            return None, False
        group = int(fields[index])
        if group not in self.me.groups:
            self.send_error(224, trid)
            return None, False
        return group, True

    def add(self, fields, trid):
        target = self._list_target(fields, trid, 5)
        if target is None:
            return
        code, account = target
        svc = self.service
        me = self.me
        other = svc.store.get(account)
        if other is None:
            self.send_error(205, trid)
            return
        group = None
        if code == "FL":
            group, ok = self._group_field(fields, 5, trid)
            if not ok:
                return
            group = 0 if group is None else group
            contact = me.contacts.get(account)
            if contact and contact.lists & LIST_BITS["FL"] and group in contact.groups:
                self.send_error(215, trid)
                return
        elif me.on_list(account, code):
            self.send_error(215, trid)
            return
        elif me.on_list(account, "BL" if code == "AL" else "AL"):
            self.send_error(219, trid)
            return
        was_on_fl = me.on_list(account, "FL")
        if not me.on_list(account, code) and len(me.members(code)) >= svc.options.list_limit:
            self.send_error(210, trid)
            return
        nick = url_encode(svc.nickname(account))
        if code == "FL":
            me.add_to_list(account, code, group)
            self.send_line("ADD %s FL %d %s %s %d" % (trid, me.list_version, account, nick, group))
            if not other.on_list(self.account, "RL"):
                other.add_to_list(self.account, "RL")
                peer = svc.sessions.get(account)
                if peer is not None:
                    # The network leaves out the list's serial number here.
                    serial = "" if svc.options.like_network else "%d " % other.list_version
                    peer.send_line("ADD 0 RL %s%s %s" % (serial, self.account,
                                                        url_encode(me.nickname)))
            if not was_on_fl and self.online and svc.visible_to(account, self.account):
                self.send_line("ILN %s %s %s %s" % (trid, svc.effective_status(account), account, nick))
        else:
            before = svc.presence_snapshot(self.account)
            me.add_to_list(account, code)
            self.send_line("ADD %s %s %d %s %s" % (trid, code, me.list_version, account, nick))
            svc.notify_presence(self.account, before)
        svc.changed()

    def rem(self, fields, trid):
        target = self._list_target(fields, trid, 4)
        if target is None:
            return
        code, account = target
        svc = self.service
        me = self.me
        if not me.on_list(account, code):
            self.send_error(216, trid)
            return
        if code == "FL":
            group, ok = self._group_field(fields, 4, trid)
            if not ok:
                return
            if group is not None and group not in me.contacts[account].groups:
                self.send_error(216, trid)
                return
            # Out of its last group, the contact leaves the forward list, and
            # the answer says so by naming no group.
            if group is not None and me.contacts[account].groups == [group]:
                group = None
            me.remove_from_list(account, code, group)
            self.send_line("REM %s FL %d %s%s" % (trid, me.list_version, account,
                                                 "" if group is None else " %d" % group))
            other = svc.store.get(account)
            if not me.on_list(account, "FL") and other and other.on_list(self.account, "RL"):
                other.remove_from_list(self.account, "RL")
                peer = svc.sessions.get(account)
                if peer is not None:
                    peer.send_line("REM 0 RL %d %s" % (other.list_version, self.account))
        else:
            before = svc.presence_snapshot(self.account)
            me.remove_from_list(account, code)
            self.send_line("REM %s %s %d %s" % (trid, code, me.list_version, account))
            svc.notify_presence(self.account, before)
        svc.changed()

    # -- groups ----------------------------------------------------------

    def _group_name(self, field, trid, keep=None):
        """The decoded name of a new or renamed group, or None after an error;
        keep is the group being renamed (its own name is no clash)."""
        name = url_decode(field)
        if name == "" or any(ord(c) < 32 for c in name):
            self.send_error(201, trid)
            return None
        if len(url_encode(name)) > MAX_GROUP_NAME:
            self.send_error(229, trid)
            return None
        if any(n == name and i != keep for i, n in self.me.groups.items()):
            self.send_error(228, trid)
            return None
        return name

    def _group_number(self, fields, index, trid):
        group, ok = self._group_field(fields, index, trid)
        if ok and group is None:
            self.send_error(201, trid)
        return group if ok else None

    def adg(self, fields, trid):
        if len(fields) < 3:
            self.send_error(201, trid)
            return
        me = self.me
        if len(me.groups) >= MAX_GROUPS:
            self.send_error(223, trid)
            return
        name = self._group_name(fields[2], trid)
        if name is None:
            return
        group = next(i for i in range(1, MAX_GROUPS + 1) if i not in me.groups)
        me.groups[group] = name
        me.list_version += 1
        self.service.changed()
        self.send_line("ADG %s %d %s %d 0" % (trid, me.list_version, url_encode(name), group))

    def rmg(self, fields, trid):
        group = self._group_number(fields, 2, trid)
        if group is None:
            return
        if group == 0:
            self.send_error(230, trid)
            return
        me = self.me
        del me.groups[group]
        # Members left without a group go to group 0.
        for contact in me.contacts.values():
            if group in contact.groups:
                contact.groups.remove(group)
                if not contact.groups and contact.lists & LIST_BITS["FL"]:
                    contact.groups.append(0)
        me.list_version += 1
        self.service.changed()
        self.send_line("RMG %s %d %d" % (trid, me.list_version, group))

    def reg(self, fields, trid):
        group = self._group_number(fields, 2, trid)
        if group is None:
            return
        if len(fields) < 4:
            self.send_error(201, trid)
            return
        name = self._group_name(fields[3], trid, keep=group)
        if name is None:
            return
        me = self.me
        me.groups[group] = name
        me.list_version += 1
        self.service.changed()
        self.send_line("REG %s %d %d %s 0" % (trid, me.list_version, group, url_encode(name)))

    def gtc(self, fields, trid):
        if len(fields) < 3 or fields[2] not in ("A", "N"):
            self.send_error(201, trid)
            return
        me = self.me
        me.gtc = fields[2]
        me.list_version += 1
        self.service.changed()
        self.send_line("GTC %s %d %s" % (trid, me.list_version, me.gtc))

    def blp(self, fields, trid):
        if len(fields) < 3 or fields[2] not in ("AL", "BL"):
            self.send_error(201, trid)
            return
        svc = self.service
        me = self.me
        before = svc.presence_snapshot(self.account)
        me.blp = fields[2]
        me.list_version += 1
        svc.changed()
        self.send_line("BLP %s %d %s" % (trid, me.list_version, me.blp))
        svc.notify_presence(self.account, before)

    # -- switchboards and challenges -------------------------------------

    def xfr(self, fields, trid):
        if len(fields) < 3 or fields[2] != "SB":
            self.send_error(201, trid)
            return
        if self.status == "HDN":
            self.send_error(913, trid)
            return
        svc = self.service
        cookie = svc.switchboard.issue(self.account)
        self.send_line("XFR %s SB %s CKI %s" % (trid, svc.redirect_address("sb"), cookie))

    def send_challenge(self):
        self.challenge = "".join(secrets.choice("0123456789") for _ in range(20))
        self.send_line("CHL 0 " + self.challenge)

    def qry(self, fields, trid, payload):
        opts = self.service.options
        expected = None
        if self.challenge is not None:
            expected = hashlib.md5((self.challenge + opts.challenge_key).encode("latin-1")).hexdigest()
        if (expected is not None and len(fields) == 4 and fields[2] == opts.challenge_product_id
                and fields[3] == "32" and payload == expected.encode("ascii")):
            self.challenge = None
            self.send_line("QRY " + trid)
            return
        self.send_error(540, trid)
        self.close()
