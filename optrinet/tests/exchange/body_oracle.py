#!/usr/bin/env python3
"""Python's json module as the judge of the bodies our request builders write.

Reads lines "<hex of our text> <hex of the expected JSON>" from standard input and
prints one line per input: "OK", or what is wrong. A text passes when it is exactly
one line ending in one line feed, holds no NUL, lists every object's members in
byte order of their names, and loads to the expected value, types compared
strictly (true is not 1, 1 is not 1.0).
"""
import json
import sys


class Unsorted(Exception):
    pass


def sorted_pairs(pairs):
    names = [k.encode('utf-8') for k, _ in pairs]
    if any(a >= b for a, b in zip(names, names[1:])):
        raise Unsorted(','.join(k for k, _ in pairs))
    return dict(pairs)


def same(a, b, path='$'):
    if type(a) is not type(b):
        return '%s: %r against %r' % (path, a, b)
    if isinstance(a, dict):
        if set(a) != set(b):
            return '%s: members %s against %s' % (path, sorted(a), sorted(b))
        for k in a:
            why = same(a[k], b[k], path + '.' + k)
            if why:
                return why
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return '%s: %d elements against %d' % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            why = same(x, y, '%s[%d]' % (path, i))
            if why:
                return why
        return None
    return None if a == b else '%s: %r against %r' % (path, a, b)


def judge(text, expected):
    if not text.endswith('\n') or '\n' in text[:-1]:
        return 'not one line ending in a line feed'
    if '\0' in text:
        return 'holds a NUL'
    try:
        ours = json.loads(text, object_pairs_hook=sorted_pairs)
    except Unsorted as e:
        return 'members out of byte order: ' + str(e)
    except ValueError as e:
        return 'not JSON: ' + str(e)
    return same(ours, json.loads(expected)) or 'OK'


def main():
    for line in sys.stdin:
        ours, expected = line.split()
        print(judge(bytes.fromhex(ours).decode('utf-8'), bytes.fromhex(expected).decode('utf-8')))
    sys.stdout.flush()


if __name__ == '__main__':
    main()
