"""Two scenarios of run_client_pages.py against a fake ZV recorder (--zv-fake, on
--device-ip port 9988) with four channels.

texts: every page of the real client at the window's default size in one language
(--language en or de, the configured one), each text read for being cut short (elided,
wider than its field, or running past an edge that clips it: the probe's "cut" list).
On the way: the device form's login test with a wrong password (the message), the
language list (its rows and the one marked current), the set-up wizard's window (where
it opens beside the main window), and a tile shown alone on the whole screen that
Escape brings back.

small-faults: one double click on a device just added connects it; a device never
connected, added to an open extra window, gives a tile for each of its channels, which
play at once; closing that window leaves the main window's settings; deleting a window
and removing a cloud account each ask first (Cancel keeps them).

Prints one JSON line with what was seen (run_client_pages.py)."""
import datetime
import json
import os

import run_client_pages as pages
import run_settings_device
import run_settings_pages
import ui_driver

# Two disks of a terabyte and of two, as a recorder holds them (sizes in KiB).
DISKS = [{'total': 976762584, 'free': 488381292, 'state': 1}, {'total': 1953514584, 'free': 1200000000, 'state': 1}]
WIZARD_TITLE = {'en': 'Set-up wizard', 'de': 'Einrichtungsassistent'}


def start_recorder(args):
    """The fake ZV recorder: four channels of one clip, a recording over all of yesterday."""
    os.makedirs(args.work, exist_ok=True)
    clip = os.path.join(args.work, 'texts.h264')
    pages.make_clip(clip, 'testsrc2', pages.GRID_CLIP_FRAMES, 25, size='640x360')
    y = datetime.date.today() - datetime.timedelta(days=1)
    # The pages with what a recorder shows on them: disks, network, time, log, records.
    param_pages = dict(run_settings_pages.PARAM_PAGES, net=run_settings_device.NET, time=run_settings_device.TIME,
                       disks=DISKS,
                       recordings=[{'day': [y.year, y.month, y.day], 'begin': [0, 0, 0], 'end': [23, 59, 59]}])
    proc, _ = pages.spawn_zv_fake(args, ['--host', args.device_ip, '--port', '9988', '--user', 'admin',
                                         '--password', pages.PASSWORD, '--kind', '1', '--channels', '4',
                                         '--analog', '4', '--clip', clip, '--clip-all', '--frames', '100000',
                                         '--fps', '10', '--param-pages', json.dumps(param_pages),
                                         '--log-records', json.dumps(run_settings_pages.LOG_RECORDS),
                                         '--log', os.path.join(args.work, 'fake.log')], quiet=True)
    return proc


def write_config(args):
    """texts: the recorder in the tree, in the configured language; small-faults: an
    empty tree and a saved cloud account. No wizard at the start."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    config = {'configVersion': '0.0.4', 'language': args.language, 'showWizard': False, 'searchTime_s': 2}
    if args.scenario == 'texts':
        config['deviceTree'] = [{'Device': pages.grid_device('Recorder', args.device_ip)}]
    else:
        config['cloudAccounts'] = [{'email': pages.OWNER_EMAIL, 'password': pages.OWNER_PASSWORD}]
    config = {'config': config}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


class Cuts:
    """What the probe lists as cut, page by page: "page: text [owner] shown<needed"."""

    def __init__(self, c, shots):
        self.c = c
        self.shots = shots
        self.found = []

    def look(self, page):
        self.c.settle()
        new = False
        for e in self.c.cut_texts():
            entry = '%s: %s [%s] %d<%d' % (page, e.get('text', ''), e.get('owner', ''), e['w'], e['needs'])
            if entry not in self.found:
                self.found.append(entry)
                new = True
        if new:  # the page as it was, for whoever mends it
            self.c.shot(os.path.join(self.shots, 'cut-%d.png' % len(self.found)))


def main_pages(c, cuts):
    cuts.look('main window')
    for tab in ('searchTab', 'cloudTab', 'accountsTab', 'videoWindowsTab', 'liveTab'):
        pages.click_until(c, tab, lambda: c.item(tab)['checked'], tab)
        cuts.look(tab)
    pages.click_until(c, 'treeTabViews', lambda: c.item('treeTabViews')['checked'], 'the views tab')
    cuts.look('views tree')
    pages.click_until(c, 'treeTabDevices', lambda: c.item('treeTabDevices')['checked'], 'the devices tab')


def extra_window(c, cuts):
    c.step('an extra window')
    pages.click_until(c, 'videoWindowsTab', lambda: c.item('videoWindowsTab')['checked'], 'the windows tab')
    c.click('newWindowButton')
    c.wait_item('windowRow:1')
    c.wait('the window open', lambda: len(c.read().get('windows', [])) == 2, 10)
    cuts.look('windows tab and the new window')
    # It opens over the main window: closed as a window manager would.
    title = c.read()['windows'][-1]['title']
    c.x.close_window(title)
    c.wait('the window closed', lambda: len(c.read().get('windows', [])) == 1, 10)


def device_form(c, seen, cuts):
    """The form's texts, and its login test with a wrong password: the message."""
    c.step('the device form')
    c.click('addDeviceButton')
    c.wait_item('deviceName')
    cuts.look('device form')
    for field, text in (('deviceName', 'Wrong'), ('deviceAddress', c.args.device_ip), ('devicePort', '9988'),
                        ('deviceUser', 'admin'), ('devicePassword', pages.WRONG_PASSWORD)):
        c.type_into(field, text)
    c.click('deviceTestButton')
    # The button is off while the test runs.
    c.wait('the login test', lambda: c.item('deviceTestResult') and c.item('deviceTestButton')['enabled'], 30)
    seen['wrong_password'] = c.item('deviceTestResult')['text']
    cuts.look('device form, login refused')
    c.click('deviceCancelButton')
    c.wait_gone('deviceName')


def import_export(c, cuts):
    c.step('import and export')
    c.click('importExportButton')
    c.wait_item('exportTab')
    cuts.look('export')
    pages.click_until(c, 'importTab', lambda: c.item('importTab')['checked'], 'the import tab')
    cuts.look('import')
    c.click('importExportClose')
    c.wait_gone('exportTab')


def languages(c, seen, cuts):
    """The language list: its rows top to bottom, and the one marked as the current."""
    c.step('the language list')
    c.click('languageButton')
    c.wait_item('languageApply')
    cuts.look('language list')
    items = c.items()
    seen['languages'] = [name for _, name in sorted((v['y'], k) for k, v in items.items()
                                                     if k.startswith('language:'))]
    seen['language_marked'] = sorted(k for k, v in items.items() if k.startswith('languageMark:'))
    c.click('languageCancel')
    c.wait_gone('languageApply')


def grid_and_archive(c, cuts):
    c.step('the recorder connected')
    pages.open_view(c, 'treeRow:/Recorder', lambda: c.item('mainTile:3'), 'four tiles')
    for i in range(4):
        c.wait('tile %d playing' % i, lambda: c.item('mainTile:%d' % i) and not c.item('mainTileState:%d' % i), 20)
    cuts.look('live grid')
    c.step('the archive')
    pages.click_until(c, 'archiveButton', lambda: c.item('archiveTimeline'), 'the archive bar')
    cuts.look('archive')
    pages.click_until(c, 'liveButton', lambda: not c.item('archiveTimeline'), 'live again')


def full_screen(c, seen):
    """A tile alone on the whole screen by a double click; Escape brings the grid back."""
    c.step('a tile on the whole screen')
    c.click('mainTile:1', double=True)
    c.wait('the tile alone', lambda: 'mainTile:0' not in c.items() and 'liveButton' not in c.items(), 10)
    c.step('Escape')
    c.key('Escape')
    seen['escape_left_full_screen'] = True
    try:
        c.wait('the grid back', lambda: 'mainTile:0' in c.items() and 'liveButton' in c.items(), 5)
    except ui_driver.Failed:
        seen['escape_left_full_screen'] = False
        c.click('mainTile:1', double=True)
        c.wait('the grid back by a double click', lambda: 'mainTile:0' in c.items(), 10)


def by_place(c, prefix):
    return [k for _, k in sorted((v['y'], k) for k, v in c.items().items() if k.startswith(prefix))]


def set_folded(c, section, open_):
    mark = '\u25be' if open_ else '\u25b8'
    if not c.item(section)['text'].startswith(mark):
        pages.click_until(c, section, lambda: c.item(section)['text'].startswith(mark), section)
        c.settle()


def settings_menu(c, cuts):
    """Every entry of the recorder's settings menu, opened one after the other, one
    section unfolded at a time (all of them at once need more room than the column)."""
    c.step('the settings')
    pages.click_until(c, 'settingsTab', lambda: c.item('settingsTab')['checked'], 'the settings tab')
    c.wait_item('settingsMenu', timeout=15)
    c.wait_gone('waitText', timeout=15)
    c.settle()
    sections = by_place(c, 'settingsSection:')
    for section in sections:
        set_folded(c, section, False)
    cuts.look('settings menu')
    for section in sections:
        set_folded(c, section, True)
        for entry in by_place(c, 'settingsEntry:'):
            c.step('settings ' + entry)
            c.click(entry)
            c.wait_gone('waitText', timeout=20)
            c.settle()
            cuts.look('settings ' + (c.item(entry) or {}).get('text', entry).strip())
            # A page that brought the live grid to the front: back to the settings.
            if not c.item('settingsMenu'):
                pages.click_until(c, 'settingsTab', lambda: c.item('settingsMenu'), 'the settings again')
        set_folded(c, section, False)


def wizard(c, args, seen, cuts):
    c.step('the wizard')
    c.click('wizardButton')
    c.wait_item('wizardModeRecorder')
    cuts.look('wizard start')
    places = {w['name']: w for w in c.read().get('windows', [])}
    seen['wizard_window'] = places.get('smartWizardWindow')
    seen['main_window'] = [w for w in c.read().get('windows', []) if w['name'] != 'smartWizardWindow'][0]
    pages.click_until(c, 'wizardModeRecorder', lambda: 'wizardModeRecorder' not in c.items(), 'the mode chosen')
    c.wait_item('wizardSearchButton')
    c.wait('the search over', lambda: c.item('wizardSearchButton')['enabled'], 30)
    cuts.look('wizard devices')
    c.x.close_window(WIZARD_TITLE[args.language])
    c.wait_gone('wizardSearchButton')


def texts(c, args, seen):
    c.args = args
    cuts = Cuts(c, args.shotdir)
    c.wait_run(0)
    main_pages(c, cuts)
    extra_window(c, cuts)
    device_form(c, seen, cuts)
    import_export(c, cuts)
    languages(c, seen, cuts)
    grid_and_archive(c, cuts)
    full_screen(c, seen)
    settings_menu(c, cuts)
    wizard(c, args, seen, cuts)
    seen['cut'] = cuts.found
    c.shot(os.path.join(args.shotdir, 'texts-%s.png' % args.language))
    c.close()


MAIN_TITLE = 'Velmoran'


def front(c, title=MAIN_TITLE):
    """The window above the others (there is no window manager to raise it)."""
    c.x.raise_window(title)
    c.settle()


def first_double_click(c, seen):
    """A device added by hand, double-clicked once, quickly (both clicks reach the client
    before it has redrawn the rows for the first): the grid plays its four channels."""
    c.step('a device added and double-clicked once')
    pages.add_device(c, 'Recorder', c.args.device_ip, '9988')
    c.wait_gone('deviceName')
    c.wait_item('treeRow:/Recorder')
    c.click('treeRow:/Recorder', double='quick')
    try:
        c.wait('the grid', lambda: c.item('mainTile:3') and c.item('liveTab')['checked'], 30)
        seen['first_double_click_connects'] = True
    except ui_driver.Failed:
        seen['first_double_click_connects'] = False
        pages.open_view(c, 'treeRow:/Recorder', lambda: c.item('mainTile:3'), 'four tiles')
    for i in range(4):
        c.wait('tile %d playing' % i, lambda: not c.item('mainTileState:%d' % i), 30)
    c.wait_gone('waitText', timeout=15)
    # The connected device's settings are a tab away.
    c.wait_item('settingsTab', timeout=30)


def window_tiles(c, number):
    return sorted(k for k in c.items() if k.startswith('gridTileVideo:%d:' % number))


def device_into_window(c, seen):
    """A device never connected put into an open window: all its channels, playing."""
    c.step('a second device, never connected')
    pages.add_device(c, 'Fresh', c.args.device_ip, '9988')
    c.wait_gone('deviceName')
    c.wait_item('treeRow:/Fresh')
    c.step('an extra window')
    pages.click_until(c, 'videoWindowsTab', lambda: c.item('videoWindowsTab')['checked'], 'the windows tab')
    c.click('newWindowButton')
    c.wait_item('windowRow:1')
    c.wait('the window open', lambda: len(c.read().get('windows', [])) == 2, 10)
    front(c)
    c.step('the device into the open window')
    c.click('treeRow:/Fresh')
    c.click('windowAdd:1')
    info = 'grid, 4 tiles'
    seen['fresh_device_info'] = c.wait_value('windowInfo:1', 'text', info, timeout=20)
    try:
        c.wait('the window\'s tiles playing', lambda: len(window_tiles(c, 1)) == 4 and
               not any(k.startswith('gridTileState:1:') for k in c.items()), 20)
        # The device saw a preview for each of them (the main grid's four first).
        c.wait('the previews', lambda: len(pages.preview_opens(c.args)) >= 8, 20)
        seen['added_tiles_play'] = True
    except ui_driver.Failed:
        seen['added_tiles_play'] = False
    seen['previews'] = len(pages.preview_opens(c.args))
    seen['window_tiles'] = window_tiles(c, 1)
    c.shot(os.path.join(c.args.shotdir, 'small-faults-window.png'))
    c.step('the window closed')
    c.x.close_window(c.read()['windows'][-1]['title'])
    c.wait('the window closed', lambda: len(c.read().get('windows', [])) == 1, 10)
    c.wait_item('windowOpen:1')
    c.settle()
    seen['settings_after_window_closed'] = c.item('settingsTab') is not None


def asked_before(c, button, row, seen, key):
    """A removal is asked first: Cancel keeps the row, Delete removes it."""
    c.click(button)
    try:
        c.wait_item('choice:Cancel', timeout=5)
    except ui_driver.Failed:
        seen[key] = {'asked': False, 'kept_by_cancel': False, 'removed': c.item(row) is None}
        return
    question = c.item('confirmText')['text'] if c.item('confirmText') else ''
    pages.click_until(c, 'choice:Cancel', lambda: 'choice:Cancel' not in c.items(), 'cancelled')
    kept = c.item(row) is not None
    c.click(button)
    pages.click_until(c, 'choice:Delete', lambda: 'choice:Delete' not in c.items(), 'confirmed')
    c.wait_gone(row)
    seen[key] = {'asked': True, 'question': question, 'kept_by_cancel': kept, 'removed': True}


def small_faults(c, args, seen):
    c.args = args
    c.wait_run(0)
    first_double_click(c, seen)
    device_into_window(c, seen)
    c.step('the window deleted')
    asked_before(c, 'windowDelete:1', 'windowRow:1', seen, 'window_delete')
    c.step('the account removed')
    pages.click_until(c, 'accountsTab', lambda: c.item('accountsTab')['checked'], 'the accounts tab')
    account = 'accountRow:' + pages.OWNER_EMAIL
    c.click(account)
    asked_before(c, 'accountRemoveButton', account, seen, 'account_remove')
    c.close()
