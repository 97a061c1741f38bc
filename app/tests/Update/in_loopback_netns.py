"""Runs a command in a network namespace of its own that has only loopback up, as a
CI container without a network interface has, and removes the namespace afterwards.
usage: in_loopback_netns.py COMMAND [ARG...]
Exits with the command's code, or 77 (the test's skip code) where no namespace can be made."""
import os
import subprocess
import sys

SKIP = 77


def ip(*args):
    return subprocess.run(['ip'] + list(args), capture_output=True, text=True, timeout=10)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    name = 'vm_lo_%d' % os.getpid()
    made = ip('netns', 'add', name)
    if made.returncode != 0:
        print('skipped: no network namespace (%s)' % made.stderr.strip(), file=sys.stderr)
        return SKIP
    try:
        if ip('-n', name, 'link', 'set', 'lo', 'up').returncode != 0:
            print('skipped: loopback of the namespace stays down', file=sys.stderr)
            return SKIP
        try:
            return subprocess.run(['ip', 'netns', 'exec', name] + sys.argv[1:], timeout=150).returncode
        except subprocess.TimeoutExpired:
            print('the command did not end within 150 s', file=sys.stderr)
            return 1
    finally:
        ip('netns', 'del', name)


if __name__ == '__main__':
    sys.exit(main())
