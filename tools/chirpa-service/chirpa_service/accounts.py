"""Accounts, their groups, lists and privacy settings, kept in one JSON file
that is rewritten atomically after every change."""

import hashlib
import hmac
import json
import os
import secrets
import tempfile

from .wire import normalise_account

LIST_BITS = {"FL": 1, "AL": 2, "BL": 4, "RL": 8}
STATUSES = ("NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN")
DEFAULT_GROUP = "Other Contacts"
PBKDF2_ROUNDS = 100_000


class AccountFileError(Exception):
    pass


def hash_password(password, rounds=PBKDF2_ROUNDS):
    salt = secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, rounds)
    return "pbkdf2_sha256$%d$%s$%s" % (rounds, salt.hex(), digest.hex())


def check_password(stored, password):
    try:
        scheme, rounds, salt, digest = stored.split("$")
        if scheme != "pbkdf2_sha256":
            return False
        got = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8", "replace"),
                                  bytes.fromhex(salt), int(rounds))
        return hmac.compare_digest(got.hex(), digest)
    except (ValueError, TypeError):
        return False


class Contact:
    __slots__ = ("lists", "groups")

    def __init__(self, lists=0, groups=None):
        self.lists = lists
        self.groups = list(groups or [])


class Account:
    def __init__(self, name, nickname=None):
        self.name = name
        self.password_hash = None  # None: the account cannot sign in
        self.nickname = nickname or name
        self.gtc = "A"
        self.blp = "AL"
        self.list_version = 1
        self.groups = {0: DEFAULT_GROUP}
        self.contacts = {}  # account -> Contact, in the order they were added
        self.simulated_status = None  # shown online without a connection

    def set_password(self, password):
        self.password_hash = hash_password(password)

    def lists_of(self, other):
        c = self.contacts.get(other)
        return c.lists if c else 0

    def on_list(self, other, code):
        return bool(self.lists_of(other) & LIST_BITS[code])

    def members(self, code):
        bit = LIST_BITS[code]
        return [a for a, c in self.contacts.items() if c.lists & bit]

    def add_to_list(self, other, code, group=None):
        c = self.contacts.setdefault(other, Contact())
        c.lists |= LIST_BITS[code]
        if code == "FL" and group is not None and group not in c.groups:
            c.groups.append(group)
        self.list_version += 1

    def remove_from_list(self, other, code, group=None):
        c = self.contacts.get(other)
        if c is None:
            return
        if code == "FL" and group is not None and len(c.groups) > 1:
            c.groups.remove(group)
        else:
            c.lists &= ~LIST_BITS[code]
            if code == "FL":
                c.groups = []
        if c.lists == 0:
            del self.contacts[other]
        self.list_version += 1

    # -- file form -----------------------------------------------------

    def to_json(self):
        entry = {}
        if self.password_hash:
            entry["password_hash"] = self.password_hash
        entry["nickname"] = self.nickname
        entry["gtc"] = self.gtc
        entry["blp"] = self.blp
        entry["list_version"] = self.list_version
        entry["groups"] = {str(i): n for i, n in sorted(self.groups.items())}
        contacts = {}
        for acc, c in self.contacts.items():
            item = {"lists": [code for code, bit in LIST_BITS.items() if c.lists & bit]}
            if c.groups:
                item["groups"] = c.groups
            contacts[acc] = item
        entry["contacts"] = contacts
        if self.simulated_status:
            entry["simulated_status"] = self.simulated_status
        return entry

    @classmethod
    def from_json(cls, name, entry):
        where = "account %r" % name
        if not isinstance(entry, dict):
            raise AccountFileError("%s: not an object" % where)
        account = cls(name, _text(entry.get("nickname", name), where + " nickname"))
        if "password" in entry:
            account.set_password(_text(entry["password"], where + " password"))
        elif "password_hash" in entry:
            account.password_hash = _text(entry["password_hash"], where + " password_hash")
        account.gtc = _choice(entry.get("gtc", "A"), ("A", "N"), where + " gtc")
        account.blp = _choice(entry.get("blp", "AL"), ("AL", "BL"), where + " blp")
        version = entry.get("list_version", 1)
        if not isinstance(version, int) or version < 1:
            raise AccountFileError("%s: list_version must be a positive number" % where)
        account.list_version = version
        groups = entry.get("groups", {})
        if not isinstance(groups, dict):
            raise AccountFileError("%s: groups must be an object" % where)
        for index, gname in groups.items():
            if not str(index).isdigit():
                raise AccountFileError("%s: group index %r is not a number" % (where, index))
            account.groups[int(index)] = _text(gname, where + " group name")
        contacts = entry.get("contacts", {})
        if not isinstance(contacts, dict):
            raise AccountFileError("%s: contacts must be an object" % where)
        for other, item in contacts.items():
            acc = normalise_account(other)
            if acc is None or not isinstance(item, dict):
                raise AccountFileError("%s: bad contact %r" % (where, other))
            lists = item.get("lists", [])
            if not isinstance(lists, list) or any(code not in LIST_BITS for code in lists):
                raise AccountFileError("%s: contact %r has bad lists" % (where, other))
            glist = item.get("groups", [])
            if not isinstance(glist, list) or any(
                    not isinstance(g, int) or g not in account.groups for g in glist):
                raise AccountFileError("%s: contact %r names an unknown group" % (where, other))
            bits = 0
            for code in lists:
                bits |= LIST_BITS[code]
            if bits:
                if bits & LIST_BITS["FL"] and not glist:
                    glist = [0]
                account.contacts[acc] = Contact(bits, glist if bits & LIST_BITS["FL"] else [])
        status = entry.get("simulated_status")
        if status is not None:
            account.simulated_status = _choice(status, STATUSES, where + " simulated_status")
        return account


def _text(value, where):
    if not isinstance(value, str):
        raise AccountFileError("%s must be text" % where)
    return value


def _choice(value, allowed, where):
    if value not in allowed:
        raise AccountFileError("%s must be one of %s" % (where, ", ".join(allowed)))
    return value


class AccountStore:
    """All accounts of the service. Changes are written with save()."""

    def __init__(self, path):
        self.path = path
        self.accounts = {}

    def get(self, name):
        return self.accounts.get(name)

    def load(self):
        try:
            with open(self.path, "rb") as f:
                data = json.loads(f.read().decode("utf-8"))
        except FileNotFoundError:
            return
        except (OSError, ValueError) as e:
            raise AccountFileError("%s: %s" % (self.path, e))
        if not isinstance(data, dict) or not isinstance(data.get("accounts"), dict):
            raise AccountFileError("%s: expected an object with \"accounts\"" % self.path)
        for name, entry in data["accounts"].items():
            acc = normalise_account(name)
            if acc is None:
                raise AccountFileError("%s: %r is not an account" % (self.path, name))
            try:
                self.accounts[acc] = Account.from_json(acc, entry)
            except AccountFileError as e:
                raise AccountFileError("%s: %s" % (self.path, e))

    def save(self):
        # one account a line: readable, and quick to write for large lists
        entries = ",\n".join(" %s: %s" % (json.dumps(n), json.dumps(a.to_json(), ensure_ascii=False))
                             for n, a in self.accounts.items())
        text = '{"version": 1, "accounts": {\n%s\n}}\n' % entries
        directory = os.path.dirname(os.path.abspath(self.path))
        fd, tmp = tempfile.mkstemp(prefix=".accounts.", dir=directory)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(text.encode("utf-8"))
                f.flush()
                os.fsync(f.fileno())
            os.chmod(tmp, 0o600)
            os.replace(tmp, self.path)
        except BaseException:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise
        dfd = os.open(directory, os.O_RDONLY)
        try:
            os.fsync(dfd)
        finally:
            os.close(dfd)

    def ensure(self, name, password=None, nickname=None):
        """Returns the account, creating it when missing."""
        account = self.accounts.get(name)
        if account is None:
            account = Account(name, nickname)
            if password is not None:
                account.set_password(password)
            self.accounts[name] = account
        return account

    @staticmethod
    def link(a, b, group=0):
        """Puts a and b on each other's forward, allow and reverse lists."""
        for owner, other in ((a, b), (b, a)):
            for code in ("FL", "AL", "RL"):
                if not owner.on_list(other.name, code):
                    owner.add_to_list(other.name, code, group if owner is a else 0)

    def seed_demo(self):
        alice = self.ensure("alice@example.com", "alice", "Alice")
        bob = self.ensure("bob@example.com", "bob", "Bob")
        friends = next((i for i, n in alice.groups.items() if n == "Friends"), None)
        if friends is None:
            friends = max(alice.groups) + 1
            alice.groups[friends] = "Friends"
        self.link(alice, bob, friends)

    def seed_synthetic(self, count, group_count=20, online_share=1 / 3):
        """bench@example.com with count contacts spread over group_count
        groups; the given share of them (evenly spread) shows as online."""
        bench = self.ensure("bench@example.com", "bench", "Bench")
        for g in range(1, group_count):
            bench.groups.setdefault(g, "Group %d" % g)
        statuses = ("NLN", "AWY", "BSY", "IDL", "BRB", "PHN", "LUN")
        online = 0
        for i in range(1, count + 1):
            name = "c%d@example.com" % i
            contact = self.accounts.get(name)
            # the small epsilon makes a share of 1/3 pick exactly every third
            now_online = int(i * online_share + 1e-9) > online
            online = int(i * online_share + 1e-9)
            if contact is None:
                # no password: these accounts are simulated, not signed in to
                contact = self.ensure(name, None, "Contact %d" % i)
                if now_online:
                    contact.simulated_status = statuses[online % len(statuses)]
            self.link(bench, contact, i % group_count)
