"""The fake device's per-name answers to configuration reads and writes, and the
record of what was written, for the settings and control tests.

Reads are named queries (1042, e.g. "NetWork.NetCommon", "NetWork.NetDNS",
"NetWork.NetDHCP"); writes are the sets 1040 (the same names) and 1450
("OPDefaultConfig", and "OPMachine" for the device controls: {"Action": "Reboot"}
reboots), and the bare password change 1488, filed under the name "1488".
An answer of Ret 603 makes the library report "reboot to apply" (-11401), Ret 108
"no answer in time" (-10005); silent leaves the request unanswered, so the library
waits its whole wait.

Commands (through the device's stdin):
  getanswer <name> <ret>|silent|-   how reads of that name are answered (- : as the
                                    device's answer mode says); a read answered with
                                    Ret 100 carries the value set with "value"
  setanswer <name> <ret>|silent|-   how writes of that name are answered
  written <name>                    -> OK <writes so far> <hex of the last written value
                                       (the member of that name; the whole text for a bare
                                       record) or "-">
"""
import json


class Settings:
    def __init__(self):
        self.get_answers = {}
        self.set_answers = {}
        self.writes = {}

    @staticmethod
    def parse_answer(word):
        if word == '-':
            return None
        return word if word == 'silent' else int(word)

    def note(self, name, text):
        """One write: the value under its name, or the whole record when it has no envelope."""
        try:
            doc = json.loads(text.decode('utf-8'))
        except (ValueError, UnicodeDecodeError):
            doc = None
        value = doc.get(name, doc) if isinstance(doc, dict) else doc
        count, _ = self.writes.get(name, (0, None))
        self.writes[name] = (count + 1, value)

    def run(self, cmd, arg):
        if cmd == 'getanswer':
            self.get_answers[arg[0]] = self.parse_answer(arg[1])
        elif cmd == 'setanswer':
            self.set_answers[arg[0]] = self.parse_answer(arg[1])
        elif cmd == 'written':
            count, value = self.writes.get(arg[0], (0, None))
            text = json.dumps(value).encode().hex() if count else '-'
            return 'OK %d %s' % (count, text)
        else:
            return None
        return 'OK'


COMMANDS = ('getanswer', 'setanswer', 'written')
