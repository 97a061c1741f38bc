"""The fake device's accounts and operations, written from the protocol's tables.

Account lists (named queries with an empty "Name", JSON bodies as every query):
  1470 -> 1471  {"Name", "Ret", "SessionID", "AuthorityList": [right names]}
  1474 -> 1475  {..., "Groups": [{"AuthorityList", "Memo", "Name"}]}
  1472 -> 1473  {..., "Users": [{"AuthorityList", "Group", "Memo", "Name", "Password",
                                  "Reserved", "Sharable"}]}
Changes and operations, answered {"Name", "Ret", "SessionID"} under the id plus one:
  1476 envelope "Group" {AuthorityList, Memo, Name}    1478 bare {GroupName, Group}
  1480 bare {Name, SessionID "0x%08X"}                 1482 envelope "User" {...user...}
  1484 bare {Name, User}                               1486 bare {Name, SessionID}
  1488 bare {EncryptType "MD5", NewPassWord, PassWord, SessionID, UserName}
  1506 "OPNetAlarm", 1550 "OPNetKeyboard", 1642 "OPNetFileContral": envelopes
  1636 "OPMailTest": envelope of the mail settings {Enable, MailServer, Recievers,
                                 Schedule, SendAddr, Title, UseSSL}
Envelopes carry "SessionID" as "0x%x", bare records as "0x%08X".

Commands (through the device's stdin):
  accounts <rights> <groups> <users> [<rights per account> [<name length>]]
      the lists the device answers; names are "right<i>", "group<i>", "user<i>"
      padded with "x" to the name length; every third user's memo is non-ASCII
  accountret <n>|-          the Ret inside the list replies (- : 100)
  accountset                -> OK <count> <problems or "-"> <id> <hex of the JSON text>
"""
import json

ENVELOPES = {1476: 'Group', 1482: 'User', 1506: 'OPNetAlarm', 1550: 'OPNetKeyboard',
             1642: 'OPNetFileContral', 1636: 'OPMailTest'}
BARE = {1478: ['Group', 'GroupName'], 1480: ['Name', 'SessionID'], 1484: ['Name', 'User'],
        1486: ['Name', 'SessionID'],
        1488: ['EncryptType', 'NewPassWord', 'PassWord', 'SessionID', 'UserName']}
LISTS = {1470: 'AuthorityList', 1472: 'Users', 1474: 'Groups'}
SETS = tuple(ENVELOPES) + tuple(BARE)
USER_KEYS = ['AuthorityList', 'Group', 'Memo', 'Name', 'Password', 'Reserved', 'Sharable']
GROUP_KEYS = ['AuthorityList', 'Memo', 'Name']
MAIL_KEYS = ['Enable', 'MailServer', 'Recievers', 'Schedule', 'SendAddr', 'Title', 'UseSSL']
SERVER_KEYS = ['Address', 'Anonymity', 'Name', 'Password', 'Port', 'UserName']


def padded(stem, i, length):
    name = '%s%d' % (stem, i)
    return name + 'x' * max(0, length - len(name))


class Accounts:
    def __init__(self, session_id):
        self.session_id = session_id
        self.rights, self.groups, self.users = [], [], []
        self.ret = 100
        self.count = 0
        self.problems = []
        self.last = (0, b'')

    def fill(self, arg):
        nr, ng, nu = (int(x) for x in arg[:3])
        per = int(arg[3]) if len(arg) > 3 else 2
        length = int(arg[4]) if len(arg) > 4 else 0
        self.rights = [padded('right', i, length) for i in range(nr)]
        own = [padded('right', i, length) for i in range(per)]
        self.groups = [{'AuthorityList': own, 'Memo': 'memo %d' % i, 'Name': padded('group', i, length)}
                       for i in range(ng)]
        self.users = [{'AuthorityList': own, 'Group': 'group0', 'Name': padded('user', i, length),
                       'Memo': 'Kamera Süd %d' % i if i % 3 == 0 else 'memo %d' % i,
                       'Password': 'pw%d' % i, 'Reserved': i == 0, 'Sharable': i % 2 == 1}
                      for i in range(nu)]

    def list_reply(self, msg_id, name):
        doc = {'Name': name or '', 'Ret': self.ret, 'SessionID': '0x%08X' % self.session_id}
        doc[LISTS[msg_id]] = {1470: self.rights, 1472: self.users, 1474: self.groups}[msg_id]
        return json.dumps(doc, ensure_ascii=False).encode()

    def check(self, head, text):
        """The set's own bytes judged by its table; its "Name" for the answer."""
        msg_id = head[8]
        problems = []
        name = None
        try:
            doc = json.loads(text.decode('utf-8'))
        except (ValueError, UnicodeDecodeError):
            doc = None
            problems.append('json')
        if isinstance(doc, dict):
            if msg_id in ENVELOPES:
                name = doc.get('Name')
                want = ENVELOPES[msg_id]
                keys = sorted(['Name', 'SessionID', want])
                if name != want or doc.get('SessionID') != '0x%x' % self.session_id or sorted(doc) != keys:
                    problems.append('envelope')
                body = doc.get(want)
                if msg_id == 1482 and (not isinstance(body, dict) or sorted(body) != USER_KEYS):
                    problems.append('members')
                if msg_id == 1476 and (not isinstance(body, dict) or sorted(body) != GROUP_KEYS):
                    problems.append('members')
                if msg_id == 1636 and (not isinstance(body, dict) or sorted(body) != MAIL_KEYS or
                                       sorted(body.get('MailServer') or {}) != SERVER_KEYS or
                                       len(body.get('Recievers') or []) != 5 or len(body.get('Schedule') or []) != 2):
                    problems.append('members')
            else:
                if sorted(doc) != BARE[msg_id]:
                    problems.append('members')
                if 'SessionID' in doc and doc['SessionID'] != '0x%08X' % self.session_id:
                    problems.append('session')
                if msg_id == 1484 and sorted(doc.get('User', {})) != USER_KEYS:
                    problems.append('user-members')
                if msg_id == 1478 and sorted(doc.get('Group', {})) != GROUP_KEYS:
                    problems.append('group-members')
                if msg_id == 1488 and doc.get('EncryptType') != 'MD5':
                    problems.append('encrypt-type')
        self.count += 1
        self.problems = problems
        self.last = (msg_id, text)
        return name

    def run(self, cmd, arg):
        if cmd == 'accounts':
            self.fill(arg)
        elif cmd == 'accountret':
            self.ret = 100 if arg[0] == '-' else int(arg[0])
        elif cmd == 'accountset':
            return 'OK %d %s %d %s' % (self.count, ','.join(self.problems) or '-', self.last[0],
                                       self.last[1].hex() or '-')
        else:
            return None
        return 'OK'
