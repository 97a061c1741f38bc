"""Drives the real client inside an X server made by xvfb-run through what its start tells
the user about config.dat: one home folder, five runs.

  first       a fresh start: the key and a sealed config.dat are made
  key-open    the key file made readable by others (0644): the client says so, names
              the key and its mode, copies nothing and leaves config.dat as it was
  key-mended  the key back at 0600: no message, the file reads again
  unreadable  config.dat replaced by text that is no configuration: the client says
              where it kept the file; the copy holds the same bytes, mode 0600
  again       the next start is quiet, and the copy is still there, unchanged

Screenshots of the two messages go to SHOTDIR. Prints one JSON line; "failed" names
the step that did not happen.

usage: run_config_notices.py VELMORAN WORKDIR SHOTDIR"""
import json
import os
import stat
import sys
import time

import ui_driver

velmoran, work, shots = sys.argv[1:4]
data = os.path.join(work, 'data', 'Velmoran', 'Velmoran')
config = os.path.join(data, 'config.dat')
key = os.path.join(work, 'config', 'Velmoran', 'user-data.key')
NOT_A_CONFIGURATION = b'{"devices": [ this is no configuration\n'


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def others():
    """The files beside config.dat (copies kept aside, left-over temporaries)."""
    return sorted(n for n in os.listdir(data) if n != 'config.dat') if os.path.isdir(data) else []


def inside(item, frame):
    """True when the item lies within the frame (a message that runs out of its popup)."""
    return bool(item and frame) and frame['x'] <= item['x'] and frame['y'] <= item['y'] and \
        item['x'] + item['w'] <= frame['x'] + frame['w'] and item['y'] + item['h'] <= frame['y'] + frame['h']


def run(name, seen, message):
    """One start of the client to its close. message: wait for the message shown at the
    start, shoot it, read it and close it; else check that none comes."""
    before = len(open(os.path.join(work, 'Velmoran.log'), errors='replace').read()) \
        if os.path.exists(os.path.join(work, 'Velmoran.log')) else 0
    c = ui_driver.Client(velmoran, work)
    result = {}
    try:
        c.step(name + ': main window')
        c.wait('main window shown', lambda: 'Main window shown' in c.log()[before:], 30)
        if message:
            c.step(name + ': the message')
            result['text'] = c.wait_item('messageText', timeout=15)['text']
            c.settle()
            frame = c.item('messageFrame')
            result['framed'] = [inside(c.item(n), frame) for n in ('messageText', 'messageOkButton')]
            c.settle()
            c.shot(os.path.join(shots, name + '.png'))
            c.click('messageOkButton')
            c.wait_gone('messageText')
        else:
            c.wait_run(0)
            c.settle(quiet=0.5)
        result['messages'] = [line.split('Message shown: ', 1)[1] for line in c.log()[before:].splitlines()
                              if 'Message shown: ' in line]
        c.step(name + ': close')
        c.close()
        result['exit'] = c.finish(30)
    except ui_driver.Failed as e:
        seen['failed'] = '%s (%s)' % (e, ' / '.join(c.steps[-2:]))
        c.abort()
        sys.stderr.write(''.join(c.output)[-20000:])
        raise
    if result['exit'] != 0:
        sys.stderr.write(''.join(c.output)[-20000:])
    seen[name] = result
    return result


def main():
    os.makedirs(shots, exist_ok=True)
    seen = {}
    try:
        run('first', seen, message=False)
        seen['first']['key_mode'] = mode(key)
        seen['first']['config_mode'] = mode(config)
        sealed = read(config)

        os.chmod(key, 0o644)
        run('key-open', seen, message=True)
        seen['key-open']['config_unchanged'] = read(config) == sealed
        seen['key-open']['beside'] = others()
        seen['key-open']['key_mode'] = mode(key)

        os.chmod(key, 0o600)
        run('key-mended', seen, message=False)
        seen['key-mended']['beside'] = others()

        # Written as an editor would, readable by all: the kept copy is private all the same.
        with open(config, 'wb') as f:
            f.write(NOT_A_CONFIGURATION)
        os.chmod(config, 0o644)
        run('unreadable', seen, message=True)
        kept = others()
        seen['unreadable']['beside'] = kept
        if len(kept) == 1:
            path = os.path.join(data, kept[0])
            seen['unreadable']['kept_path'] = path
            seen['unreadable']['kept_same'] = read(path) == NOT_A_CONFIGURATION
            seen['unreadable']['kept_mode'] = mode(path)
        seen['unreadable']['config_mode'] = mode(config)
        seen['unreadable']['config_replaced'] = read(config) != NOT_A_CONFIGURATION

        run('again', seen, message=False)
        seen['again']['beside'] = others()
        if len(kept) == 1:
            seen['again']['kept_same'] = read(os.path.join(data, kept[0])) == NOT_A_CONFIGURATION
    except ui_driver.Failed:
        pass
    seen['key'] = key
    seen['config'] = config
    print(json.dumps(seen))


main()
