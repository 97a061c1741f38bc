"""Drives the real client inside an X server made by xvfb-run through what its start tells
the user. Two scenarios, each in one home folder:

"config", five runs:
  first       a fresh start: the key and a sealed config.dat are made
  key-open    the key file made readable by others (0644): the client says so, names
              the key and its mode, copies nothing and leaves config.dat as it was
  key-mended  the key back at 0600: no message, the file reads again
  unreadable  config.dat replaced by text that is no configuration: the client says
              where it kept the file; the copy holds the same bytes, mode 0600
  again       the next start is quiet, and the copy is still there, unchanged

"update", two runs against an update server on loopback:
  foreign     a newer version whose address is on another host: no question, and no
              update button
  offer       a newer version on the update server's own host: the question names the
              address; answered No, the update button stays

Screenshots of the messages and the question go to SHOTDIR. Prints one JSON line;
"failed" names the step that did not happen.

usage: run_start_notices.py config|update VELMORAN WORKDIR SHOTDIR"""
import http.server
import json
import os
import stat
import sys
import threading

import ui_driver

scenario, velmoran, work, shots = sys.argv[1:5]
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
    """True when the item lies within the frame (a text that runs out of its popup)."""
    return bool(item and frame) and frame['x'] <= item['x'] and frame['y'] <= item['y'] and \
        item['x'] + item['w'] <= frame['x'] + frame['w'] and item['y'] + item['h'] <= frame['y'] + frame['h']


def run(name, seen, popup=None, settings=ui_driver.Client.NO_UPDATES, answered=None):
    """One start of the client to its close. popup "message" or "choice": wait for it at
    the start, shoot it, read it and close it (a choice answered No); None: check that
    no message comes. answered: an event set once the update server has answered, after
    which the client's log must say that it refused the address it was offered."""
    log_path = os.path.join(work, 'Velmoran.log')
    before = len(read(log_path).decode(errors='replace')) if os.path.exists(log_path) else 0
    c = ui_driver.Client(velmoran, work, settings=settings)
    result = {}
    try:
        c.step(name + ': main window')
        c.wait('main window shown', lambda: 'Main window shown' in c.log()[before:], 30)
        if popup:
            c.step(name + ': the ' + popup)
            text, button = (('messageText', 'messageOkButton') if popup == 'message' else
                            ('choiceText', 'choice:No'))
            result['text'] = c.wait_item(text, timeout=15)['text']
            c.settle()
            # A loaded machine may still be laying the popup out after the pages went quiet.
            try:
                c.wait('the popup laid out', lambda: all(inside(c.item(n), c.item(popup + 'Frame'))
                                                         for n in (text, button)), 5)
            except ui_driver.Failed:
                pass
            frame = c.item(popup + 'Frame')
            result['framed'] = [inside(c.item(n), frame) for n in (text, button)]
            c.shot(os.path.join(shots, name + '.png'))
            c.click(button)
            c.wait_gone(text)
        else:
            c.wait_run(0)
            if answered:
                c.wait('the update server answered', answered.is_set, 15)
                c.wait('the offered address refused', lambda: 'Update address refused' in c.log()[before:], 15)
            c.settle(quiet=0.5)
            result['choice_shown'] = 'choiceText' in c.items()
        result['update_button'] = 'updateButton' in c.items()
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


def config_notices(seen):
    run('first', seen)
    seen['first']['key_mode'] = mode(key)
    seen['first']['config_mode'] = mode(config)
    sealed = read(config)

    os.chmod(key, 0o644)
    run('key-open', seen, popup='message')
    seen['key-open']['config_unchanged'] = read(config) == sealed
    seen['key-open']['beside'] = others()
    seen['key-open']['key_mode'] = mode(key)

    os.chmod(key, 0o600)
    run('key-mended', seen)
    seen['key-mended']['beside'] = others()

    # Written as an editor would, readable by all: the kept copy is private all the same.
    with open(config, 'wb') as f:
        f.write(NOT_A_CONFIGURATION)
    os.chmod(config, 0o644)
    run('unreadable', seen, popup='message')
    kept = others()
    seen['unreadable']['beside'] = kept
    if len(kept) == 1:
        path = os.path.join(data, kept[0])
        seen['unreadable']['kept_path'] = path
        seen['unreadable']['kept_same'] = read(path) == NOT_A_CONFIGURATION
        seen['unreadable']['kept_mode'] = mode(path)
    seen['unreadable']['config_mode'] = mode(config)
    seen['unreadable']['config_replaced'] = read(config) != NOT_A_CONFIGURATION

    run('again', seen)
    seen['again']['beside'] = others()
    if len(kept) == 1:
        seen['again']['kept_same'] = read(os.path.join(data, kept[0])) == NOT_A_CONFIGURATION
    seen['key'] = key


class UpdateFiles(http.server.SimpleHTTPRequestHandler):
    served = threading.Event()

    def log_message(self, *args):
        pass

    def do_GET(self):
        super().do_GET()
        self.wfile.flush()
        UpdateFiles.served.set()


def update_question(seen):
    files = os.path.join(work, 'www')
    os.makedirs(files, exist_ok=True)
    handler = lambda *a, **k: UpdateFiles(*a, directory=files, **k)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    settings = '[deployment]\nupdate64AppUrl=http://127.0.0.1:%d/Velmoran_x64.info\n' % server.server_address[1]
    info = os.path.join(files, 'Velmoran_x64.info')
    try:
        # First, in a home that has seen no offer: nothing stored brings the button.
        with open(info, 'w') as f:
            f.write('99.1.2\nhttp://127.0.0.1.evil.example/Velmoran-99.1.2-setup.exe\n')
        run('foreign', seen, settings=settings, answered=UpdateFiles.served)
        seen['offered'] = 'http://127.0.0.1/downloads/Velmoran-99.1.1-setup.exe?channel=stable'
        with open(info, 'w') as f:
            f.write('99.1.1\n%s\n' % seen['offered'])
        run('offer', seen, popup='choice', settings=settings)
    finally:
        server.shutdown()


def main():
    os.makedirs(shots, exist_ok=True)
    seen = {}
    try:
        {'config': config_notices, 'update': update_question}[scenario](seen)
    except ui_driver.Failed as e:
        # A failure before a run's own steps (its client or X connection not made) is
        # named too, or the summary would only lack the runs after it.
        seen.setdefault('failed', str(e))
    print(json.dumps(seen))


main()
