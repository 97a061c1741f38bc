#!/usr/bin/env python3
"""Python's json module as the oracle of our JSON reader and writer.

Reads one hex-encoded text per line from standard input and prints, per line, the
canonical form of what json.loads makes of it, or "ERR". The C++ side prints the
same form of its own tree.

  json_oracle.py read     members in byte order of their names (as our tree keeps them);
                          bytes that are not UTF-8 read as U+FFFD, as Python replaces them
  json_oracle.py written  members in the order of the text; "UNSORTED" when that
                          order is not the byte order of the names (or a name repeats)
"""
import json
import math
import sys


class Members(list):
    """An object's (name, value) pairs in the order of the text."""


def number(x):
    f = float(x)
    if math.isfinite(f) and f == int(f) and abs(f) < 2 ** 53:
        return '%d' % int(f)
    return '%.17g' % f


def canon(v, sort):
    if v is None:
        return 'n'
    if v is True:
        return 't'
    if v is False:
        return 'f'
    if isinstance(v, Members):
        pairs = list(v)
        if sort:
            pairs = sorted(dict(pairs).items(), key=lambda kv: kv[0].encode('utf-8'))
        return '{' + ','.join(k.encode('utf-8').hex() + ':' + canon(e, sort) for k, e in pairs) + '}'
    if isinstance(v, (int, float)):
        return '#' + number(v)
    if isinstance(v, str):
        return 's' + v.encode('utf-8').hex()
    return '[' + ','.join(canon(e, sort) for e in v) + ']'


class Unsorted(Exception):
    pass


def ordered_pairs(pairs):
    names = [k.encode('utf-8') for k, _ in pairs]
    if any(a >= b for a, b in zip(names, names[1:])):
        raise Unsorted()
    return Members(pairs)


def main():
    mode = sys.argv[1]
    sys.setrecursionlimit(20000)  # canon recurses twice per level of deep documents
    for line in sys.stdin:
        text = bytes.fromhex(line.strip()).decode('utf-8', 'replace' if mode == 'read' else 'strict')
        try:
            if mode == 'read':
                print(canon(json.loads(text, object_pairs_hook=Members), True))
            else:
                print(canon(json.loads(text, object_pairs_hook=ordered_pairs), False))
        except Unsorted:
            print('UNSORTED')
        except (ValueError, OverflowError, RecursionError):
            print('ERR')
    sys.stdout.flush()


if __name__ == '__main__':
    main()
