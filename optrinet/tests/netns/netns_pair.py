"""Runs a command in a network namespace joined by a veth pair to a second one.

  unshare -rn python3 netns_pair.py -- <command...>

Run under `unshare -rn` (a user and network namespace of its own, where we are
root): this namespace gets veth-a 10.213.0.1/24, a second namespace, held by a
sleeping child, gets veth-b 10.213.0.2/24. The command runs here with
OPTRINET_NETNS_PEER_PID naming the child, whose namespace peers join with setns.
Exits with the command's status; 77 (skipped) when the namespaces cannot be made.
"""

import os
import subprocess
import sys
import time


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def main():
    command = sys.argv[sys.argv.index('--') + 1:]
    holder = subprocess.Popen(['unshare', '-n', 'sleep', '300'])
    try:
        try:
            own = os.readlink('/proc/self/ns/net')
            for _ in range(200):  # until the child has its namespace
                if os.readlink('/proc/%d/ns/net' % holder.pid) != own:
                    break
                time.sleep(0.01)
            run('ip', 'link', 'set', 'lo', 'up')
            run('ip', 'link', 'add', 'veth-a', 'type', 'veth', 'peer', 'name', 'veth-b', 'netns', str(holder.pid))
            run('ip', 'addr', 'add', '10.213.0.1/24', 'dev', 'veth-a')
            run('ip', 'link', 'set', 'veth-a', 'up')
            run('ip', 'route', 'add', 'default', 'dev', 'veth-a')
            peer = ['nsenter', '-t', str(holder.pid), '-n']
            run(*peer, 'ip', 'link', 'set', 'lo', 'up')
            run(*peer, 'ip', 'addr', 'add', '10.213.0.2/24', 'dev', 'veth-b')
            run(*peer, 'ip', 'link', 'set', 'veth-b', 'up')
        except (subprocess.CalledProcessError, OSError) as e:
            print('netns_pair: cannot make the namespaces: %s' % e, file=sys.stderr)
            return 77
        env = dict(os.environ, OPTRINET_NETNS_PEER_PID=str(holder.pid))
        return subprocess.run(command, env=env, timeout=120).returncode
    finally:
        holder.kill()
        holder.wait()


if __name__ == '__main__':
    sys.exit(main())
