#!/usr/bin/env python3
"""Reply texts for the three readers, with what each must deliver.

Written from the reply envelope's table and its failure table, not from our code:
the record is the record-state message (members "Channel" and "RecordState", both
integers) read under the name "Status.RecordState"; the caller presets session id
43981, result code 55, opt 66 and the record 77:88.

One line per case: reader (reply, message or json), the text in hex, the session id
("keep" or a number), the result code ("-" for the readers without one), opt ("-"
when not asked for, else its value), the record ("keep", "missing" for every field
read as missing, or "channel:state") and "diag" or "quiet" (whether the value
model's asCString line is printed).
"""
import json
import sys

NAME = 'Status.RecordState'
BODY = {'Channel': 3, 'RecordState': 1}


def text(members):
    """The members in the order given, as a device writes them."""
    return '{' + ','.join(json.dumps(k) + ':' + (v if isinstance(v, Raw) else json.dumps(v, separators=(",", ":")))
                          for k, v in members) + '}'


class Raw(str):
    """A member value written as it stands."""


def reply(sid='0x1f', ret=100, body=BODY, extra=()):
    members = [('Name', NAME)]
    if sid is not None:
        members.append(('SessionID', sid))
    if ret is not None:
        members.append(('Ret', ret))
    if body is not None:
        members.append((NAME, body))
    return text(members + list(extra))


def cases():
    out = []

    def add(reader, t, sid, ret, record, diag, opt='-'):
        out.append((reader, t, str(sid), str(ret), str(opt), record, diag))

    # The whole reply.
    add('reply', reply(), 31, 100, '3:1', 'quiet')
    add('message', reply(), 31, '-', '3:1', 'quiet')  # its "Ret" is ignored

    # Nothing to read: the record is kept, the session id too, "Ret" reads 0.
    for t in ['', '   ', 'xyz', '[' + reply() + ']', '[]', '5', '"0x1f"']:
        add('reply', t, 'keep', 0, 'keep', 'diag')
        add('message', t, 'keep', '-', 'keep', 'diag')

    # "SessionID".
    for sid, want, diag in [(Raw('null'), 'keep', 'diag'), (31, 'keep', 'diag'), (True, 'keep', 'diag'),
                            (['0x1f'], 'keep', 'diag'), ('1f', 'keep', 'quiet'), ('0X1F', 'keep', 'quiet'),
                            ('', 'keep', 'quiet'), ('0x', 'keep', 'quiet'), ('0x-1', 'keep', 'quiet'),
                            ('0x 1f', 'keep', 'quiet'), ('0x1F', 31, 'quiet'), ('0x0000001F', 31, 'quiet'),
                            ('0x1fzz', 31, 'quiet'), ('0xffffffff', 4294967295, 'quiet'), ('0x0', 0, 'quiet')]:
        add('reply', reply(sid=sid), want, 100, '3:1', diag)
    add('reply', reply(sid=None), 'keep', 100, '3:1', 'diag')
    add('message', reply(sid=None), 'keep', '-', '3:1', 'diag')

    # "Ret".
    for ret, want in [(Raw('null'), 0), ('100', 0), (100.7, 100), (-100.7, -100), (True, 1), (False, 0),
                      ([100], 0), ({'a': 100}, 0), (-5, -5), (4294967289, -7)]:
        add('reply', reply(ret=ret), 31, want, '3:1', 'quiet')
    add('reply', reply(ret=None), 31, 0, '3:1', 'quiet')

    # The body member.
    for body, want in [(None, 'keep'), (Raw('null'), 'keep'), ({}, 'missing'), ([1, 2], 'missing'),
                       ([BODY], 'missing'), (5, 'keep'), ('off', 'keep'), (True, 'keep'),
                       ({'Channel': 4}, '4:0'), ({'Channel': '4', 'RecordState': 2.9}, '0:2')]:
        add('reply', reply(body=body), 31, 100, want, 'quiet')
        add('message', reply(body=body), 31, '-', want, 'quiet')

    # Only the member asked for counts, whatever "Name" says.
    renamed = text([('Name', 'Other'), ('Ret', 100), ('SessionID', '0x1f'), (NAME, BODY)])
    add('reply', renamed, 31, 100, '3:1', 'quiet')
    other = text([('Name', NAME), ('Other', BODY), ('Ret', 100), ('SessionID', '0x1f')])
    add('reply', other, 31, 100, 'keep', 'quiet')

    # "opt" when the caller asks for it.
    add('reply', reply(extra=[('opt', -1)]), 31, 100, '3:1', 'quiet', opt=-1)
    add('reply', reply(), 31, 100, '3:1', 'quiet', opt=0)
    add('message', reply(extra=[('opt', 7)]), 31, '-', '3:1', 'quiet', opt=7)

    # Texts cut short keep what was read before the cut.
    whole = text([('SessionID', '0x1f'), ('Ret', 100), (NAME, BODY)])
    for end, sid, ret, record, diag in [
            ('{"SessionID":"0x1', 'keep', 0, 'keep', 'diag'),
            ('"0x1f",', 31, 0, 'keep', 'quiet'),
            ('"Ret":100,', 31, 100, 'keep', 'quiet'),
            ('"Ret":100', 31, 100, 'keep', 'quiet'),
            ('"Status.RecordState":', 31, 100, 'keep', 'quiet'),
            ('"Status.RecordState":{', 31, 100, 'missing', 'quiet'),
            ('"Channel":3,', 31, 100, '3:0', 'quiet'),
            ('"RecordState":1}', 31, 100, '3:1', 'quiet')]:
        cut = whole[:whole.index(end) + len(end)]
        add('reply', cut, sid, ret, record, diag)
        add('message', cut, sid, '-', record, diag)
    add('reply', '{"SessionID":"0x1f",,"Ret":100}', 31, 0, 'keep', 'quiet')

    # A document that is the record itself.
    for t, want in [(json.dumps(BODY, separators=(",", ":")), '3:1'), ('', 'missing'), ('   ', 'missing'), ('null', 'missing'),
                    ('{}', 'missing'), ('[1,2]', 'missing'), ('[' + json.dumps(BODY, separators=(",", ":")) + ']', 'missing'),
                    ('5', 'keep'), ('"text"', 'keep'), ('true', 'keep'), ('{"Channel":3,', '3:0'),
                    ('{"Channel":"3","RecordState":1}', '0:1'), ('{"Channel":3} trailing', '3:0')]:
        add('json', t, 'keep', '-', want, 'quiet')
    return out


def main():
    for reader, t, sid, ret, opt, record, diag in cases():
        print(reader, t.encode('utf-8').hex() or '-', sid, ret, opt, record, diag)
    sys.stdout.flush()


if __name__ == '__main__':
    main()
