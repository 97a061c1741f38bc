"""The "settings-device" scenario of run_client_pages.py: the network, time, storage and
log pages of the real client's settings against the fake ZV recorder (--zv-fake
zv_backend_device.py, started inside --netns on loopback).

Each page is opened from the menu and shot; a save is compared with what the recorder
was written, byte by byte: the fields the page edits hold what was typed, every other
byte is what the recorder served (the fake fills unnamed bytes with a pattern). The log
is saved through the save dialog and the file read back. Prints one JSON line
(through run_client_pages.py); "failed" names the step that did not happen."""
import json
import os
import struct
import time

import run_client_pages as pages
import run_settings_pages

SETTINGS = '[device]\nformatSettleWait_ms=200\n'
NET = {'ip': [127, 0, 0, 1], 'mask': [255, 0, 0, 0], 'gateway': [127, 0, 0, 254], 'dns1': [127, 0, 0, 53],
       'dns2': [127, 0, 0, 54], 'mode': 0}
TIME = {'year': 25, 'month': 12, 'day': 31, 'hour': 23, 'minute': 58, 'second': 30, 'dst': 0, 'use_ntp': 0,
        'zone': 15}
DISKS = [{'total': 1 << 40, 'free': 1 << 39, 'state': 1}, {'total': 1 << 39, 'free': 1 << 38, 'state': 1}]
TYPED_NET = {'ip': '10.20.30.40', 'mask': '255.255.252.0', 'gateway': '10.20.28.1', 'dns1': '9.9.9.9',
             'dns2': '1.0.0.1'}
# Where page 511 holds them: address 4, mask 8, gateway 12, DNS 28 and 32; the network
# mode at 24 (0 DHCP, 2 static).
NET_AT = {'ip': 4, 'mask': 8, 'gateway': 12, 'dns1': 28, 'dns2': 32}


def start_recorder(args):
    param_pages = {'net': NET, 'time': TIME, 'disks': DISKS}
    return pages.spawn_zv_fake(args, ['--user', 'installer', '--password', pages.PASSWORD,
                                      '--mac', '00:11:22:33:44:55', '--kind', '1', '--channels', '2',
                                      '--analog', '2', '--param-pages', json.dumps(param_pages),
                                      '--log-records', json.dumps(run_settings_pages.LOG_RECORDS),
                                      '--log', os.path.join(args.work, 'zv-device.log')],
                               quiet=True)


def param_log(args, op, page):
    return [e for e in pages.zv_log(args) if e.get('task') == 'param' and e.get('op') == op and
            e.get('page') == page]


def differences(served, written, named):
    """Offsets at which the write differs from what was served, the named fields' bytes
    left out; and the named fields as written."""
    a, b = bytes.fromhex(served), bytes.fromhex(written)
    skip = set()
    for at, width in named.values():
        skip.update(range(at, at + width))
    changed = [i for i in range(min(len(a), len(b))) if a[i] != b[i] and i not in skip]
    return changed, len(a) == len(b), {k: list(b[at:at + width]) for k, (at, width) in named.items()}


def open_entry(c, entry):
    """The menu entry, its section opened first when it is closed."""
    name = 'settingsEntry:%d' % entry
    # A slowed client builds its menu a while after the connection: its sections first.
    c.wait('the settings menu', lambda: any(k.startswith('settingsSection:') for k in c.items()), 20)
    for _ in range(8):
        if c.item(name):
            break
        closed = [k for k, v in c.items().items() if k.startswith('settingsSection:') and
                  v.get('text', '').startswith('\u25b8')]
        if closed:
            c.click(closed[0])
        c.settle()
    c.click(name)


def dismiss(c):
    text = c.wait_item('messageText', timeout=20)['text']
    c.click('messageOkButton')
    c.wait_gone('messageText')
    return text


def settings_device(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    fake, port = start_recorder(args)
    try:
        pages.timed_step(c, 'connect the recorder')
        pages.connect_recorder(c, port)
        began = None

        pages.timed_step(c, 'network page')
        open_entry(c, 5)
        c.wait_item('networkAddress', text='127.0.0.1', timeout=15)
        seen['net_shown'] = {k: c.item('network' + f)['text'] for k, f in
                             (('ip', 'Address'), ('mask', 'Mask'), ('gateway', 'Gateway'), ('dns1', 'Dns1'),
                              ('dns2', 'Dns2'))}
        seen['net_dhcp_shown'] = c.item('networkDhcp').get('checked')
        c.click('networkDhcp')
        c.wait_item('networkDhcp', checked=False)
        began = time.time() * 1000
        for key, field in (('ip', 'Address'), ('mask', 'Mask'), ('gateway', 'Gateway'), ('dns1', 'Dns1'),
                           ('dns2', 'Dns2')):
            c.type_into('network' + field, TYPED_NET[key])
        c.settle()
        c.shot(os.path.join(shots, 'settings-network.png'))
        pages.timed_step(c, 'network saved')
        c.click('networkSave')
        seen['net_message'] = dismiss(c)
        c.wait_gone('waitText', timeout=15)
        served = param_log(args, 'serve', 511)
        written = param_log(args, 'write', 511)
        seen['net_writes'] = len(written)
        if served and written:
            named = dict((k, (at, 4)) for k, at in NET_AT.items())
            named['mode'] = (24, 1)
            changed, same_size, fields = differences(served[0]['head'], written[-1]['head'], named)
            seen['net_other_bytes_changed'] = changed
            seen['net_same_size'] = same_size
            seen['net_written'] = {k: ('.'.join(str(x) for x in v) if k != 'mode' else v[0])
                                   for k, v in fields.items()}

        pages.timed_step(c, 'time page')
        open_entry(c, 13)
        c.wait_item('timeDate', text='31.12.2025', timeout=15)
        seen['time_shown'] = [c.item('timeDate')['text'], c.item('timeTime')['text'],
                              c.item('timeZone').get('displayText')]
        c.type_into('timeDate', '05.03.2024')
        c.type_into('timeTime', '07:08')
        c.click('timeDst')
        c.wait_item('timeDst', checked=True)
        c.settle()
        c.shot(os.path.join(shots, 'settings-time.png'))
        pages.timed_step(c, 'time saved')
        c.click('timeSave')
        seen['time_message'] = dismiss(c)
        c.wait_gone('waitText', timeout=15)
        served = param_log(args, 'serve', 524)
        written = param_log(args, 'write', 524)
        seen['time_writes'] = len(written)
        if served and written:
            named = {'year': (8, 2), 'month': (10, 1), 'day': (11, 1), 'hour': (12, 1), 'minute': (13, 1),
                     'second': (14, 1), 'dst': (18, 1), 'use_ntp': (56, 1), 'zone': (57, 1)}
            changed, same_size, fields = differences(served[0]['head'], written[-1]['head'], named)
            seen['time_other_bytes_changed'] = changed
            seen['time_same_size'] = same_size
            fields['year'] = [struct.unpack('<H', bytes(fields['year']))[0]]
            seen['time_written'] = {k: v[0] for k, v in fields.items()}

        pages.timed_step(c, 'storage page')
        open_entry(c, 14)
        c.wait_item('storageTick:1', timeout=15)
        c.wait_gone('waitText', timeout=15)
        seen['disks_shown'] = len([k for k in c.items() if k.startswith('storageRow:')])
        c.click('storageTick:1')
        c.wait_item('storageFormat', enabled=True)
        c.settle()
        c.shot(os.path.join(shots, 'settings-storage.png'))
        pages.timed_step(c, 'disk formatted')
        c.click('storageFormat')
        c.wait('the format', lambda: [e for e in pages.zv_log(args) if e.get('task') == 'test' and
                                      e.get('code') == 309], 20)
        c.wait_gone('waitText', timeout=20)
        c.wait_item('storageTick:1', timeout=15)
        seen['format_masks'] = [struct.unpack_from('<I', bytes.fromhex(e['request']), 0)[0]
                                for e in pages.zv_log(args) if e.get('task') == 'test' and e.get('code') == 309]
        seen['storage_messages'] = [line.split('Message shown: ', 1)[1] for line in c.log().splitlines()
                                    if 'Message shown: ' in line]

        pages.timed_step(c, 'log page saved')
        open_entry(c, 23)
        c.wait_item('logInfo:2', timeout=15)
        c.wait_gone('waitText', timeout=15)
        c.wait_item('logsSave', enabled=True)
        path = os.path.join(args.work, 'device-log.csv')
        pages.choose_file(c, 'logsSave', path, 'log file written')
        c.wait('the log file', lambda: os.path.exists(path) and open(path).read().count('\n') >= 3, 10)
        ended = time.time() * 1000
        with open(path, newline='') as f:
            seen['log_file'] = f.read().split('\n')
        c.settle()
        c.shot(os.path.join(shots, 'settings-logs-saved.png'))
        c.ticks(2)  # a stall shows in the picture at the probe's next write
        seen['stalls'] = [[ms, pages.step_at(c, at - ms)] for at, ms in c.read().get('stalls', [])
                          if began <= at <= ended + 200]
        seen['param_log'] = [e for e in pages.zv_log(args) if e.get('task') in ('param', 'test')]
        with open(os.path.join(shots, 'received.json'), 'w') as f:  # for a run read later
            json.dump(seen, f, indent=1)
        seen.pop('param_log')
        c.close()
    finally:
        fake.kill()
        fake.wait(10)
