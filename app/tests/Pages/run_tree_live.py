"""Scenarios of run_client_pages.py for a day of real use of the tree and the grid:

views-live:   a view of four channels of the fake ZV recorder plays in the main grid
              while the recorder is opened, closed and opened again in the views tab:
              its channel rows come from the device, the client keeps running, the tiles
              keep playing and the GUI thread does not stall.
views-silent: a recorder that accepts the TCP connection and never answers, opened in the
              views tab: its row shows that it is loading at once, the window answers
              meanwhile (no stall), and the row ends without channels when the login
              gives up.
offline-tile: a view of three channels of one fake recorder and one of a second, whose
              stream first stalls and whose process is then killed and started again: the
              tile is marked offline within a few seconds each time while the others play
              on, and the mark goes once pictures come again.
dead-ends:    the saved cloud account is opened at start; a local view then connects and
              plays (no "Connecting..." left behind); a local device of the RTSP family is
              refused at Test login and at Connect with the message that RTSP streams come
              only from the cloud.
The fakes are this module's (setup), started before the client."""
import json
import os
import socket
import subprocess
import threading
import time

import run_client_pages as pages
import ui_driver
from ui_driver import Failed

SCENARIOS = ('views-live', 'views-silent', 'offline-tile', 'dead-ends')

OFFLINE = 'Offline, reconnecting...'
RTSP_REFUSAL = 'RTSP streams come only from the cloud: open this camera from its cloud account.'
# What the client waits for a stream that delivers nothing before it marks the tile
# (the setting's default); the fake's stall is well beyond it.
STREAM_LOST_MS = 3000
STALL_MS = 9000


# --- fakes -------------------------------------------------------------------------

class SilentDevice:
    """Accepts TCP connections on (address, port) and never answers; each connection is
    held until the driver ends. Its accept loop ends with the driver (a daemon thread)."""

    def __init__(self, address, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, port))
        self.sock.listen(16)
        self.held = []
        self.accepted = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            if len(self.held) < 64:  # bounded: later ones are closed at once
                self.held.append(conn)
            else:
                conn.close()

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def hosts(args, count):
    """--device-ip and the hosts after it."""
    net, first = args.device_ip.rsplit('.', 1)
    return ['%s.%d' % (net, int(first) + i) for i in range(count)]


def write_config(args, tree, extra=None):
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    config = {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False, 'deviceTree': tree}
    config.update(extra or {})
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump({'config': config}, f)


def view(name, tiles):
    """A view of (device, channel) tiles."""
    return {'View': {'name': name, 'viewType': 4 if len(tiles) > 1 else 1, 'children': [
        {'ViewChannel': {'name': '%s %d' % (name, i + 1), 'channelID': channel, 'position': i, 'device': device}}
        for i, (device, channel) in enumerate(tiles)]}}


def start_recorder(args, address, log, extra=()):
    """A fake ZV recorder of four channels playing the grid clip at 10 pictures a second."""
    proc, _ = pages.spawn_zv_fake(args, ['--host', address, '--port', '9988', '--user', 'admin',
                                         '--password', pages.PASSWORD, '--channels', '4', '--analog', '4',
                                         '--clip', args.clip, '--clip-all', '--frames', '100000', '--fps', '10',
                                         '--log', os.path.join(args.work, log)] + list(extra))
    return proc


def make_clip(args):
    os.makedirs(args.work, exist_ok=True)
    args.clip = os.path.join(args.work, 'grid.h264')
    pages.make_clip(args.clip, 'testsrc2', pages.GRID_CLIP_FRAMES, 25)


def setup(args):
    """The scenario's fakes and tree; the client's settings beyond the driver's own."""
    make_clip(args)
    yard_ip, other_ip = hosts(args, 2)
    yard = pages.grid_device('Yard', yard_ip)
    args.fakes = {'yard': start_recorder(args, yard_ip, 'yard.log')}
    live = view('Yard view', [(yard, i) for i in range(4)])
    settings = ''
    if args.scenario in ('views-live', 'views-silent'):
        mute = dict(pages.grid_device('Mute', other_ip), mediaPort=9988)
        args.silent = SilentDevice(other_ip, 9988)
        write_config(args, [{'Device': yard}, {'Device': mute}, live])
    elif args.scenario == 'offline-tile':
        drop = pages.grid_device('Drop', other_ip)
        args.fakes['drop'] = start_drop(args)
        write_config(args, [view('Mixed view', [(yard, 0), (yard, 1), (yard, 2), (drop, 0)])])
    elif args.scenario == 'dead-ends':
        args.fakes['cloud'] = pages.start_fake_cloud(args, {'accounts': {pages.CLOUD_EMAIL: pages.CLOUD_PASSWORD}})
        # The saved account chosen: the client opens it at start-up.
        write_config(args, [live], {'cloudAccounts': [{'email': pages.CLOUD_EMAIL, 'password': pages.CLOUD_PASSWORD}],
                                    'devicePickerNumber': 0})
        settings = args.cloud_settings
    return settings


def start_drop(args, first_run=True):
    """The second recorder; on its first run its stream stalls once, after 40 pictures."""
    extra = ['--scenario', 'stall', '--after', '40', '--times', '1', '--stall-ms', str(STALL_MS)] if first_run else []
    return start_recorder(args, hosts(args, 2)[1], 'drop.log', extra)


def env(args):
    return dict(args.cloud_env) if args.scenario == 'dead-ends' else {}


def teardown(args):
    if getattr(args, 'silent', None):
        args.silent.close()


# --- what the pages show -------------------------------------------------------------

def channel_rows(c, device):
    return [r for r in c.rows('viewsRow:') if r.startswith('/%s/' % device)]


def tile_state(c, i):
    return (c.item('mainTileState:%d' % i) or {}).get('text', '')


def videos_playing(c, count):
    """The grid shows `count` pictures and no tile waits (before a set-up the grid keeps
    four empty tiles without a state)."""
    items = c.items()
    return (len([n for n in items if n.startswith('mainTileVideo:')]) == count and
            not [n for n in items if n.startswith('mainTileState:')])


def others_playing(c, tiles):
    return all(c.item('mainTile:%d' % i) and not c.item('mainTileState:%d' % i) for i in tiles)


# --- scenarios ---------------------------------------------------------------------

def views_live(c, args, seen):
    c.wait_run(0)
    began = time.time() * 1000
    pages.timed_step(c, 'the view plays')
    pages.open_view(c, 'treeRow:/Yard view', lambda: videos_playing(c, 4), 'four tiles playing')
    pages.timed_step(c, 'the recorder opened in the views tab while the tiles play')
    c.click('treeTabViews')
    c.wait_item('viewsRow:/Yard')
    rounds = []
    for _ in range(3):
        c.click('viewsExpand:/Yard')
        c.wait('the channel rows', lambda: len(channel_rows(c, 'Yard')) == 4, 20)
        # A few rebuilds of the rows while they are open (each reads every device row).
        for _ in range(3):
            c.click('viewsRow:/Yard')
            c.settle()
        rounds.append(channel_rows(c, 'Yard'))
        c.click('viewsExpand:/Yard')
        c.wait('the rows closed', lambda: not channel_rows(c, 'Yard'), 10)
    seen['rounds'] = rounds
    seen['alive'] = c.proc.poll() is None
    seen['tiles_playing'] = c.wait('the tiles still playing', lambda: videos_playing(c, 4), 10)
    seen['stalls'] = pages.stalls_since(c, began)
    c.shot(os.path.join(args.shotdir, 'views-live.png'))
    c.close()


def views_silent(c, args, seen):
    c.wait_run(0)
    c.click('treeTabViews')
    c.wait_item('viewsRow:/Mute')
    began = time.time() * 1000
    pages.timed_step(c, 'the silent recorder opened')
    clicked = time.monotonic()
    c.click('viewsExpand:/Mute')
    seen['loading_text'] = c.wait_item('viewsLoading:/Mute', timeout=3)['text']
    seen['loading_after_s'] = round(time.monotonic() - clicked, 2)
    c.shot(os.path.join(args.shotdir, 'views-silent-loading.png'))
    pages.timed_step(c, 'the window answers meanwhile')
    c.click('treeTabDevices')
    c.wait_item('treeRow:/Yard', timeout=3)
    c.click('treeTabViews')
    seen['still_loading'] = c.wait_item('viewsLoading:/Mute', timeout=3) is not None
    seen['accepted'] = args.silent.accepted
    pages.timed_step(c, 'the login gives up')
    c.wait_gone('viewsLoading:/Mute', timeout=60)
    seen['loading_s'] = round(time.monotonic() - clicked, 1)
    seen['mute_rows'] = channel_rows(c, 'Mute')
    seen['stalls'] = pages.stalls_since(c, began)
    pages.timed_step(c, 'a recorder that answers opens')
    c.click('viewsExpand:/Yard')
    c.wait('the channel rows', lambda: len(channel_rows(c, 'Yard')) == 4, 20)
    seen['yard_rows'] = channel_rows(c, 'Yard')
    c.close()


def drop_log(args):
    return pages.fake_log(args, 'drop.log')


def offline_tile(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('the mixed view plays')
    pages.open_view(c, 'treeRow:/Mixed view', lambda: videos_playing(c, 4), 'four tiles playing')
    seen['states_playing'] = [tile_state(c, i) for i in range(4)]

    c.step('the stream of the fourth tile stalls')
    c.wait('the stall', lambda: any('stalled' in e for e in drop_log(args)), 30)
    stalled = time.monotonic()
    c.wait_item('mainTileState:3', timeout=(STREAM_LOST_MS + 4000) / 1000.0, text=OFFLINE)
    seen['stall_marked_after_s'] = round(time.monotonic() - stalled, 1)
    seen['stall_others'] = [tile_state(c, i) for i in range(3)]
    c.wait('the device resumes', lambda: any('resumed' in e for e in drop_log(args)), STALL_MS / 1000.0 + 10)
    resumed = time.monotonic()
    c.wait('the mark gone', lambda: not c.item('mainTileState:3'), 15)
    seen['stall_unmarked_after_s'] = round(time.monotonic() - resumed, 1)

    c.step('the second recorder goes away')
    args.fakes['drop'].kill()
    args.fakes['drop'].wait(10)
    gone = time.monotonic()
    c.wait_item('mainTileState:3', timeout=(STREAM_LOST_MS + 4000) / 1000.0, text=OFFLINE)
    seen['gone_marked_after_s'] = round(time.monotonic() - gone, 1)
    c.wait('the other tiles playing', lambda: others_playing(c, range(3)) and pages.moving(c, 0, shots), 10)
    seen['gone_others'] = [tile_state(c, i) for i in range(3)]
    c.settle()
    c.shot(os.path.join(shots, 'offline-tile.png'))
    if args.docs_shot:
        c.shot(args.docs_shot, window_only=True)
    # Still marked a while later: the mark stays as long as nothing comes.
    time.sleep(2)
    seen['gone_still'] = tile_state(c, 3)

    c.step('the second recorder comes back')
    args.fakes['drop'] = start_drop(args, first_run=False)
    back = time.monotonic()
    c.wait('the mark gone', lambda: not c.item('mainTileState:3'), 40)
    seen['back_unmarked_after_s'] = round(time.monotonic() - back, 1)
    seen['back_moving'] = c.wait('the tile plays again', lambda: pages.moving(c, 3, shots), 15)
    seen['states_back'] = [tile_state(c, i) for i in range(4)]
    c.close()


def choose_family(c, label):
    """The device form's family box set to `label` with the keyboard, as a user would."""
    c.click('deviceFamily')  # the list open once the pages are still
    c.key('Escape')  # the list closed again, the box keeps the focus
    for _ in range(8):
        if c.item('deviceFamily').get('displayText') == label:
            return
        c.key('Down')
        c.settle()
    raise Failed('the family %s not chosen (%s)' % (label, c.item('deviceFamily').get('displayText')))


def dead_ends(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('the saved cloud account opens at start')
    c.wait('the account opened', lambda: pages.cloud_requests(args, '/security/login'), 15)
    c.wait_gone('waitOverlay', 15)
    c.settle()
    seen['cloud_tree_current'] = c.wait('the cloud tree current', lambda: 'setRootType CloudRoot' in c.log(), 10)

    c.step('a local view connects while the cloud account is open')
    began = time.monotonic()
    pages.open_view(c, 'treeRow:/Yard view', lambda: videos_playing(c, 4), 'four tiles playing')
    c.wait_gone('waitText', timeout=10)
    seen['local_seconds'] = round(time.monotonic() - began, 1)
    seen['local_tiles'] = len([n for n in c.items() if n.startswith('mainTileVideo:')])
    seen['wait_after'] = c.item('waitText') is not None

    c.step('a local RTSP device at Test login')
    rtsp_ip = hosts(args, 3)[2]
    c.click('addDeviceButton')
    c.wait_item('deviceName')
    for field, text in (('deviceName', 'Street'), ('deviceAddress', rtsp_ip), ('devicePort', '554'),
                        ('deviceUser', 'admin'), ('devicePassword', pages.PASSWORD)):
        c.type_into(field, text)
    choose_family(c, 'RTSP')
    c.click('deviceTestButton')
    seen['rtsp_test'] = c.wait('the test', lambda: c.item('deviceTestButton')['enabled'] and
                               c.item('deviceTestResult')['text'] not in ('', 'Please wait...') and
                               c.item('deviceTestResult')['text'], 15)
    c.shot(os.path.join(shots, 'dead-ends-rtsp-test.png'))
    c.click('deviceSaveButton')
    c.wait_gone('deviceName')

    c.step('the RTSP device at Connect')
    c.click('treeRow:/Street')
    c.click('connectButton')
    seen['rtsp_connect'] = c.wait_item('messageText', timeout=15)['text']
    c.wait_gone('waitText', timeout=10)
    c.click('messageOkButton')
    c.wait_gone('messageText')
    # The failed connect sets the grid up again: its tiles play on.
    seen['tiles_after_rtsp'] = bool(c.wait('the tiles playing', lambda: videos_playing(c, 4), 20))
    c.close()


def run(c, args, seen):
    try:
        {'views-live': views_live, 'views-silent': views_silent, 'offline-tile': offline_tile,
         'dead-ends': dead_ends}[args.scenario](c, args, seen)
    finally:
        teardown(args)
