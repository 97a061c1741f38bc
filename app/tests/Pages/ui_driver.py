"""Drives the real client inside an X server made by xvfb-run, as a user would: pointer
and key events through XTEST, the window closed through its window-manager protocol.
Where the named items of the pages are, and what they show, comes from the file the
client writes with VELMORAN_TEST_UI_DUMP (every 50 to 100 ms, and at once after input). Every
wait is bounded; a step that does not come true raises Failed with what was expected.
A step of input waits until the client shows it handled the events (its count of
presses and releases, the place of its last pointer event) instead of a pause."""
import atexit
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class Failed(Exception):
    pass


# A sanitizer build runs the client several times slower; its tests set this factor, and
# every wait for the client is that much longer (1 elsewhere: the waits as written).
TIME_FACTOR = max(1.0, float(os.environ.get('VELMORAN_TEST_TIME_FACTOR') or 1))


# Key names of the characters the scenarios type that are no letter or digit.
KEYSYM_NAMES = {'.': 'period', ':': 'colon', '/': 'slash', '-': 'minus', '_': 'underscore',
                ' ': 'space', '"': 'quotedbl', ',': 'comma', '@': 'at'}


class XEvent(ctypes.Structure):
    # XClientMessageEvent, padded to the size of the XEvent union.
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int),
                ('border_width', ctypes.c_int), ('depth', ctypes.c_int), ('visual', ctypes.c_void_p),
                ('root', ctypes.c_ulong), ('class_', ctypes.c_int), ('bit_gravity', ctypes.c_int),
                ('win_gravity', ctypes.c_int), ('backing_store', ctypes.c_int),
                ('backing_planes', ctypes.c_ulong), ('backing_pixel', ctypes.c_ulong),
                ('save_under', ctypes.c_int), ('colormap', ctypes.c_ulong), ('map_installed', ctypes.c_int),
                ('map_state', ctypes.c_int), ('all_event_masks', ctypes.c_long),
                ('your_event_mask', ctypes.c_long), ('do_not_propagate_mask', ctypes.c_long),
                ('override_redirect', ctypes.c_int), ('screen', ctypes.c_void_p)]


class X:
    def __init__(self):
        self.x11 = ctypes.CDLL('libX11.so.6')
        self.xtst = ctypes.CDLL('libXtst.so.6')
        x11, xtst = self.x11, self.xtst
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window can go between listing it and asking for its name (the client closes
        # one): Xlib's own handler would end the driver on that error; it is ignored.
        self.error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler(ctypes.cast(self.error_handler, ctypes.c_void_p))
        # The X server may refuse a connection for a moment while it ends the one a client
        # before this one closed (seen under a sanitizer's load): tried again, within a bound.
        deadline = time.monotonic() + 3 * TIME_FACTOR
        self.display = x11.XOpenDisplay(None)
        while not self.display and time.monotonic() < deadline:
            time.sleep(0.05)
            self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise Failed('no X display (%s)' % os.environ.get('DISPLAY'))

    def flush(self):
        self.x11.XFlush(self.display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.flush()

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.flush()

    def double_click(self):
        """Both clicks of a double click in one go, as a quick hand gives them: the client
        reads all four events before it runs anything it put off after the first click."""
        for down in (1, 0, 1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, 1, down, 0)
        self.flush()

    def wheel(self, down=True):
        """One notch of the mouse wheel (X buttons 5 and 4) where the pointer is; the client
        takes the press and release as one event."""
        for state in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, 5 if down else 4, state, 0)
        self.flush()
        return 1

    def keycode(self, name):
        sym = self.x11.XStringToKeysym(name.encode())
        code = self.x11.XKeysymToKeycode(self.display, sym) if sym else 0
        if not code:
            raise Failed('no key for %r' % name)
        shifted = self.x11.XkbKeycodeToKeysym(self.display, code, 0, 0) != sym
        return code, shifted

    def key(self, name, modifier=None):
        """Presses and releases the key (with the modifier and Shift it needs held); the
        number of keys released (what the client counts of keys: a shortcut takes a press
        before any window sees it)."""
        return len(self.key_codes(name, modifier))

    def key_codes(self, name, modifier=None):
        """key(), giving the key codes it pressed."""
        code, shifted = self.keycode(name)
        held = []
        if modifier:
            held.append(self.keycode(modifier)[0])
        if shifted:
            held.append(self.keycode('Shift_L')[0])
        for m in held:
            self.xtst.XTestFakeKeyEvent(self.display, m, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        for m in reversed(held):
            self.xtst.XTestFakeKeyEvent(self.display, m, 0, 0)
        self.flush()
        return [code] + held

    def type(self, text):
        """The keys of the text one after another; the number of keys released. A key
        released and pressed again at the same server time is taken for the key held
        down: a key pressed again (a doubled letter, Shift) comes a hand's pace later."""
        sent, last = 0, set()
        for ch in text:
            name = ch if ch.isalnum() else KEYSYM_NAMES[ch]
            code, shifted = self.keycode(name)
            if last & ({code, self.keycode('Shift_L')[0]} if shifted else {code}):
                time.sleep(0.01)
            codes = self.key_codes(name)
            sent, last = sent + len(codes), set(codes)
        return sent

    def close_window(self, title_part):
        """Asks the top-level window whose title holds title_part to close, as a window
        manager does (WM_DELETE_WINDOW). False when there is no such window."""
        root = self.x11.XDefaultRootWindow(self.display)
        r, p = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, root, ctypes.byref(r), ctypes.byref(p),
                                   ctypes.byref(children), ctypes.byref(count)):
            return False
        protocols = self.x11.XInternAtom(self.display, b'WM_PROTOCOLS', 0)
        delete = self.x11.XInternAtom(self.display, b'WM_DELETE_WINDOW', 0)
        sent = False
        for i in range(count.value):
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, children[i], ctypes.byref(name)) and name.value \
                    and title_part.encode() in name.value:
                event = XEvent(type=33, window=children[i], message_type=protocols, format=32)
                event.data[0] = delete
                self.x11.XSendEvent(self.display, children[i], 0, 0, ctypes.byref(event))
                sent = True
        self.flush()
        return sent

    def raise_window(self, title_part, covered=None):
        """Brings the top-level windows whose title holds title_part above the others
        (there is no window manager to do it). False when there is no such window. The
        titles of those that a shown window overlapped go into the list covered: only
        they have anything to draw again."""
        root = self.x11.XDefaultRootWindow(self.display)
        r, p = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, root, ctypes.byref(r), ctypes.byref(p),
                                   ctypes.byref(children), ctypes.byref(count)):
            return False
        self.x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        found = []
        for i in range(count.value):
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, children[i], ctypes.byref(name)) and name.value \
                    and title_part.encode() in name.value:
                found.append(children[i])
                box = self.shown_box(children[i])
                if covered is not None and box and any(
                        o and o[0] < box[2] and box[0] < o[2] and o[1] < box[3] and box[1] < o[3]
                        for o in (self.shown_box(children[j]) for j in range(i + 1, count.value))):
                    covered.append(name.value.decode(errors='replace'))
        for window in found:
            self.x11.XRaiseWindow(self.display, window)
        # Done by the server before the driver's next request, a screenshot's included.
        self.x11.XSync(self.display, 0)
        return bool(found)

    def shown_box(self, window):
        """(left, top, right, bottom) of a mapped window, None for one not shown."""
        a = XWindowAttributes()
        if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(a)) or a.map_state != 2:
            return None
        return a.x, a.y, a.x + a.width, a.y + a.height

    def move_resize(self, title_part, x, y, width, height):
        """Places and sizes the top-level windows whose title holds title_part, as a user
        would through a window manager (there is none: the server does it at once)."""
        root = self.x11.XDefaultRootWindow(self.display)
        r, p = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, root, ctypes.byref(r), ctypes.byref(p),
                                   ctypes.byref(children), ctypes.byref(count)):
            return False
        self.x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_uint, ctypes.c_uint]
        found = False
        for i in range(count.value):
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, children[i], ctypes.byref(name)) and name.value \
                    and title_part.encode() in name.value:
                self.x11.XMoveResizeWindow(self.display, children[i], x, y, width, height)
                found = True
        self.flush()
        return found

    def shutdown(self):
        self.x11.XCloseDisplay(self.display)


class PulseServer:
    """A PulseAudio daemon of the run's own with a null sink, in `folder`: the client's
    sound has an output on a machine that has none, and no run meets another's daemon.
    Up (it answers pactl) once made; ends with stop() or with the driver."""

    def __init__(self, folder, timeout=10.0):
        run = os.path.join(folder, 'run')
        os.makedirs(run, mode=0o700, exist_ok=True)
        self.socket = os.path.join(folder, 'native')
        self.client_conf = os.path.join(folder, 'client.conf')
        with open(self.client_conf, 'w') as f:
            f.write('autospawn = no\n')
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=run,
                   XDG_CONFIG_HOME=os.path.join(folder, 'config'), PULSE_CLIENTCONFIG=self.client_conf)
        self.log_path = os.path.join(folder, 'pulseaudio.log')
        with open(self.log_path, 'w') as log:
            self.proc = subprocess.Popen(
                ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
                 '--log-target=stderr', '-L', 'module-null-sink sink_name=velmoran_null', '-L',
                 'module-native-protocol-unix auth-anonymous=1 socket=' + self.socket],
                env=env, stdout=log, stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
        deadline = time.monotonic() + timeout * TIME_FACTOR
        while time.monotonic() < deadline and self.proc.poll() is None:
            if os.path.exists(self.socket) and subprocess.run(
                    ['pactl', 'info'], env=dict(os.environ, **self.client_env()), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, timeout=10).returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        with open(self.log_path, errors='replace') as f:
            raise Failed('pulseaudio did not come up: ' + f.read()[-2000:])

    def client_env(self):
        return {'PULSE_SERVER': 'unix:' + self.socket, 'PULSE_CLIENTCONFIG': self.client_conf}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


def end_with_parent():
    """In a child: ends with the driver (PR_SET_PDEATHSIG), so a driver killed by a
    time-out leaves nothing running."""
    ctypes.CDLL(None, use_errno=True).prctl(1, 15)


class Client:
    """One client process with its own home folders; `netns` runs it inside that network
    namespace (the X server stays reachable through its socket file)."""

    # The update check asks nothing outside loopback, and here nothing at all.
    NO_UPDATES = '[deployment]\nupdate64AppUrl=http://127.0.0.1:9/none.info\n'

    def __init__(self, velmoran, work, netns=None, env=None, settings=NO_UPDATES, drive=True):
        """env: further environment; settings: the per-user settings file; drive: open the
        X display for pointer and key events."""
        self.work = work
        os.makedirs(work, exist_ok=True)
        # The client rewrites its picture ten times a second: in memory where the machine
        # has a tmpfs, so a busy disk never holds up the GUI thread under test.
        self.dump_folder = None
        if os.access('/dev/shm', os.W_OK):
            self.dump_folder = tempfile.mkdtemp(prefix='velmoran-ui-', dir='/dev/shm')
            # Kept to the driver's end: a scenario reads the last picture after the client.
            atexit.register(shutil.rmtree, self.dump_folder, True)
        self.dump_path = os.path.join(self.dump_folder or work, 'ui.json')
        if os.path.exists(self.dump_path):
            os.remove(self.dump_path)  # an earlier client's picture in the same folder
        self.log_path = os.path.join(work, 'Velmoran.log')  # with -log the messages go there
        extra_env = env or {}
        env = dict(os.environ)
        env.update(HOME=work, XDG_CONFIG_HOME=work + '/config', XDG_DATA_HOME=work + '/data',
                   XDG_RUNTIME_DIR=work + '/run', VELMORAN_TEST_UI_DUMP=self.dump_path, LC_ALL='C')
        env.update(extra_env)
        env.pop('QT_QPA_PLATFORM', None)  # the real X display of xvfb-run
        # Under AddressSanitizer: the GL driver is unloaded before the leak check, so its
        # allocations cannot be told apart; the unit tests check our own code for leaks.
        if 'ASAN_OPTIONS' in env:
            env['ASAN_OPTIONS'] += ':detect_leaks=0'
        # Under ThreadSanitizer: the GL driver's rasteriser threads destroy mutexes they
        # hold (a report suppressed for that module), and the lock-order detector, which
        # still counts such a mutex as held when a new one takes its place, stopped the
        # client with a failed check of its own inside the driver; the client's lock
        # order stays checked in the tests that run its code in process.
        if 'TSAN_OPTIONS' in env:
            env['TSAN_OPTIONS'] += ':detect_deadlocks=0'
        os.makedirs(env['XDG_RUNTIME_DIR'], mode=0o700, exist_ok=True)
        os.makedirs(env['XDG_CONFIG_HOME'] + '/Velmoran', exist_ok=True)
        with open(env['XDG_CONFIG_HOME'] + '/Velmoran/Velmoran.conf', 'w') as f:
            f.write(settings)
        command = [os.path.abspath(velmoran), '-log']
        if netns:
            command = ['ip', 'netns', 'exec', netns] + command
        self.proc = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors='replace')
        self.output = []  # the client's own output, shown when it fails (sanitizer reports)
        self.reader = threading.Thread(target=lambda: self.output.append(self.proc.stdout.read()), daemon=True)
        self.reader.start()
        self.x = X() if drive else None
        self.steps = []
        self.last_click = (None, 0.0)
        self.state = {'run': -1, 'seq': 0, 'items': {}}
        self.read_key = None
        self.unhandled = []  # input steps the client never showed handled (see handled())

    # --- what the pages show ---------------------------------------------------------

    def read(self):
        try:
            # Parsed again only when the bytes differ: the waits read it every few ms.
            with open(self.dump_path, 'rb') as f:
                data = f.read()
            if data != self.read_key:
                state = json.loads(data)
                # The counts the client writes beside the pages, in the entries they count.
                items = state.get('items', {})
                for name, drawn in state.get('drawn', {}).items():
                    if name in items:
                        items[name]['drawn'] = drawn
                for window, frames in zip(state.get('windows', []), state.get('frames', [])):
                    window['frames'] = frames
                self.state = state
                self.read_key = data
        except (OSError, ValueError):
            pass  # not written yet, or being replaced
        return self.state

    def items(self):
        return self.read().get('items', {})

    def item(self, name):
        return self.items().get(name)

    def cut_texts(self):
        """The texts the pages show cut short (elided, wider than their field, or running
        past an edge that clips them): [{owner, text, w, needs}]."""
        return self.read().get('cut', [])

    def log(self):
        try:
            with open(self.log_path, errors='replace') as f:
                return f.read()
        except OSError:
            return ''

    def wait(self, what, predicate, timeout=8.0):
        """Waits until predicate() is true and returns its value. A predicate that reads an
        item the picture does not hold (yet, or for a moment) is taken as not true yet."""
        timeout *= TIME_FACTOR
        deadline = time.monotonic() + timeout
        missing = None
        while time.monotonic() < deadline:
            if self.proc.poll() is not None and not what.startswith('exit'):
                raise Failed('%s: the client ended (%s)' % (what, self.proc.returncode))
            try:
                value = predicate()
            except (TypeError, KeyError) as e:
                value, missing = None, e
            if value:
                return value
            time.sleep(0.01)
        raise Failed('%s: not within %.0f s%s' % (what, timeout, ' (%r)' % missing if missing else ''))

    def wait_value(self, name, key, expected, timeout=8.0):
        """The item's key once it shows the expected value, or what it shows at the end of
        the wait: a click takes a moment to reach the pages, so reading at once tells
        what was there before it."""
        try:
            return self.wait_item(name, timeout, **{key: expected})[key]
        except Failed:
            return (self.item(name) or {}).get(key)

    def wait_item(self, name, timeout=8.0, **expected):
        def matches():
            entry = self.item(name)
            if not entry:
                return None
            for key, value in expected.items():
                if entry.get(key) != value:
                    return None
            return entry
        return self.wait('item %s %s' % (name, expected or ''), matches, timeout)

    def wait_gone(self, name, timeout=8.0):
        self.wait('%s gone' % name, lambda: name not in self.items(), timeout)

    def wait_run(self, run, timeout=20.0):
        self.wait('run %d' % run, lambda: self.read().get('run') == run and self.state.get('items'), timeout)

    def settle(self, quiet=0.1, timeout=3.0):
        """Waits until the pages stop changing, so that a click does not land where an item
        was a moment ago: until a picture of the client's timer, written after this call,
        says its ticks found the pages as they are for `quiet` seconds. The time is the
        client's own, so a slowed build's come later by themselves; the bound scales."""
        deadline = time.monotonic() + timeout * TIME_FACTOR
        first = self.read().get('tick', 0)
        while time.monotonic() < deadline:
            time.sleep(0.005)
            state = self.read()
            if state.get('tick', 0) > first and state.get('stillMs', 0) >= quiet * 1000:
                return

    def handled(self, what, before, count=0, at=None, timeout=2.0):
        """Waits until the client shows `count` more presses and releases (of buttons and
        keys) than `before` (input_count() taken before sending them) and, with `at`, its
        last pointer event there. Input that no window of the client takes (a key while
        none has the focus) never shows: after the bound the step goes on, noted in
        `unhandled`; what the step was for is checked by the scenario's own waits."""
        deadline = time.monotonic() + timeout * TIME_FACTOR
        while time.monotonic() < deadline:
            state = self.read()
            if state.get('input', 0) >= before + count and (at is None or state.get('pointer') == list(at)):
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.005)
        self.unhandled.append(what)
        sys.stderr.write('not shown handled within %.1f s: %s\n' % (timeout * TIME_FACTOR, what))
        return False

    def input_count(self):
        return self.read().get('input', 0)

    def pictures(self, names, count, timeout=10):
        """Waits until each of the named video tiles has drawn `count` pictures more than
        it had: what a screenshot of them needs, or a change that shows from a later
        picture on."""
        drawn = lambda name: (self.item(name) or {}).get('drawn')
        first = {name: drawn(name) for name in names}
        missing = [name for name, n in first.items() if n is None]
        if missing:
            raise Failed('no pictures counted of %s' % ', '.join(missing))
        self.wait('%d pictures of %s' % (count, ', '.join(names)),
                  lambda: all((drawn(name) or 0) >= first[name] + count for name in names), timeout)

    def raise_window(self, title_part, timeout=5):
        """The client's windows whose title holds title_part above the others, once the
        client has handled the raise: a window that had anything covered has shown a frame
        after it, or two of the probe's pictures passed without one (the client had
        nothing to draw again: the server kept what was under)."""
        covered = []
        if not self.x.raise_window(title_part, covered) or not covered:
            return
        frames = lambda: [w.get('frames', 0) for w in self.read().get('windows', []) if w.get('title') in covered]
        # A picture written after the raise: the client has taken its exposure, and a
        # frame counted past this one was shown after it.
        self.ticks(1)
        after, tick = frames(), self.read().get('tick', 0)
        self.wait('%s drawn after the raise' % ', '.join(covered),
                  lambda: self.read().get('tick', 0) >= tick + 2 or
                  (len(frames()) == len(after) and all(n > a for n, a in zip(frames(), after))), timeout)

    def ticks(self, count=1):
        """Waits for `count` of the pictures of the client's timer after this call: what it
        notes on its own timer (a stall at its end) shows by then."""
        first = self.read().get('tick', 0)
        self.wait('%d pictures' % count, lambda: self.read().get('tick', 0) >= first + count, 3)

    def wheel_at(self, x, y, down=True):
        """One notch of the wheel at (x, y), once the client took it."""
        self.point(x, y, 'wheel')
        before = self.input_count()
        self.handled('wheel at %d,%d' % (x, y), before, self.x.wheel(down))

    def point(self, x, y, what='move'):
        """Moves the pointer and waits until the client took the move (its hover as well)."""
        self.x.move(x, y)
        self.handled('%s to %d,%d' % (what, x, y), 0, at=(x, y))

    def press(self, down, what='button'):
        before = self.input_count()
        self.x.button(down)
        self.handled(what, before, 1)

    def rows(self, prefix='treeRow:'):
        """The rows of a tree from top to bottom, by their paths."""
        items = self.items()
        found = [(v['y'], k[len(prefix):]) for k, v in items.items() if k.startswith(prefix)]
        return [path for _, path in sorted(found)]

    # --- what the user does ----------------------------------------------------------

    def step(self, text):
        self.steps.append(text)

    def center(self, name, fy=0.5):
        entry = self.wait_item(name)
        return entry['x'] + entry['w'] // 2, entry['y'] + int(entry['h'] * fy)

    def click(self, name, enabled=True, double=False):
        """double: True for a double click at a hand's pace, 'quick' for both clicks in one go."""
        self.settle()
        entry = self.wait_item(name, enabled=True) if enabled else self.wait_item(name)
        x, y = entry['x'] + entry['w'] // 2, entry['y'] + entry['h'] // 2
        # Two single clicks on one spot must not make a double click.
        if not double:
            self.apart_from_last_click(x, y)
        self.point(x, y, 'click on %s' % name)
        before = self.input_count()
        if double == 'quick':
            self.x.double_click()
        else:
            # The button held and the clicks apart at a hand's pace, not at the pace of the
            # client's pictures: a slowed build would take a long press, or two clicks.
            for i in range(2 if double else 1):
                if i:
                    time.sleep(0.05)
                self.x.button(True)
                time.sleep(0.03)
                self.x.button(False)
        self.handled('click on %s' % name, before, 4 if double else 2)
        self.last_click = ((x, y), time.monotonic())
        self.settle()

    def apart_from_last_click(self, x, y):
        """Two single clicks must not make a double click: one near the spot of the last
        (the toolkit's own distance is a few pixels; a button whose label changed moved
        its centre by less) waits until 0.6 s after it, past the toolkit's interval."""
        (lx, ly), when = self.last_click if self.last_click[0] else ((None, None), 0.0)
        if lx is not None and abs(lx - x) <= 10 and abs(ly - y) <= 10:
            time.sleep(max(0.0, 0.6 - (time.monotonic() - when)))

    def click_at(self, name, fx, fy=0.5):
        """A click at a fraction of the item's width and height (a timeline, a slider)."""
        self.settle()
        entry = self.wait_item(name, enabled=True)
        x, y = entry['x'] + int(entry['w'] * fx), entry['y'] + int(entry['h'] * fy)
        self.apart_from_last_click(x, y)
        self.point(x, y, 'click on %s' % name)
        before = self.input_count()
        self.x.button(True)
        time.sleep(0.03)
        self.x.button(False)
        self.handled('click on %s' % name, before, 2)
        self.last_click = ((x, y), time.monotonic())
        self.settle()

    def type_into(self, name, text):
        self.click(name)
        self.wait('focus on %s' % name, lambda: self.read().get('focus') == name, 4)
        self.type_keys(text, clear=True)

    def type_keys(self, text, clear=False):
        """Types the text where the focus is (clear: the field's text selected and deleted
        first) and waits until the client took every key."""
        before = self.input_count()
        sent = 0
        if clear:
            sent += self.x.key('a', modifier='Control_L')
            sent += self.x.key('BackSpace')
        sent += self.x.type(text)
        self.handled('typing %r' % text, before, sent, timeout=2.0 + 0.05 * len(text))
        self.settle()

    def key(self, name):
        before = self.input_count()
        sent = self.x.key(name)
        self.handled('key %s' % name, before, sent)
        self.settle()

    def drag(self, source, target, fy=0.5):
        self.settle()
        sx, sy = self.center(source)
        tx, ty = self.center(target, fy)
        self.drag_path(sx, sy, tx, ty, 'drag of %s' % source)

    def drag_by(self, name, dx, dy):
        """Presses on the item's centre and moves by (dx, dy) in steps (a split handle)."""
        self.settle()
        sx, sy = self.center(name)
        self.drag_path(sx, sy, sx + dx, sy + dy, 'drag of %s' % name)

    def drag_path(self, sx, sy, tx, ty, what):
        # At the pace the client follows: every move taken before the next, so a slowed one
        # never takes the release before the last moves and drops where the pointer was a
        # moment ago.
        self.apart_from_last_click(sx, sy)
        self.point(sx, sy, what)
        self.press(True, what)
        steps = 12
        for i in range(1, steps + 1):
            self.point(sx + (tx - sx) * i // steps, sy + (ty - sy) * i // steps, what)
        self.press(False, what)
        # A press after moving away is no second click of this one.
        self.last_click = (None, 0.0)
        self.settle()

    def shot(self, path, window_only=False):
        # From the X server's framebuffer file where the test gave Xvfb one: `import`
        # holds the server while it reads the screen, and on a busy machine every X call
        # of the client under test waited behind it (GUI stalls of the screenshot's own).
        framebuffer = os.environ.get('VELMORAN_XVFB_FBDIR')
        screen = os.path.join(framebuffer, 'Xvfb_screen0') if framebuffer else None
        if screen and os.path.exists(screen):
            command = ['convert', 'xwd:' + screen]
        else:
            command = ['import', '-window', 'root']
        bar, content = self.item('ToolBar'), self.item('ApplicationWindow')
        if window_only and bar and content:
            # The header bar above the content: the window as the user sees it.
            command += ['-crop', '%dx%d+%d+%d' % (content['w'], content['y'] + content['h'] - bar['y'],
                                                  bar['x'], bar['y'])]
        subprocess.run(command + [path], timeout=20, check=False)
        return os.path.exists(path)

    def close(self):
        """Closes the main window as a window manager does; the client ends with 0."""
        self.wait('main window to close', lambda: self.x.close_window('Velmoran'), 5)

    def finish(self, timeout=20.0):
        try:
            code = self.proc.wait(timeout * TIME_FACTOR)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
            code = 'timeout'
        self.reader.join(5)
        if self.x:
            self.x.shutdown()
        return code if code == 'timeout' else (code - 256 if code > 127 else code)

    def abort(self):
        if self.proc.poll() is None:
            # A client that stopped answering: its threads' stacks say where it waits.
            self.output.append(self.stacks())
            self.proc.kill()
        return self.finish(10)

    def stacks(self):
        try:
            return subprocess.run(['gdb', '-p', str(self.proc.pid), '-batch', '-nx', '-ex', 'thread apply all bt 30'],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors='replace',
                                  timeout=60 * TIME_FACTOR).stdout
        except (OSError, subprocess.TimeoutExpired) as e:
            return 'no stacks: %r\n' % e
