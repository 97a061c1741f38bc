"""The "settings-wifi" scenario of run_client_pages.py: the Wi-Fi page of a Morvik IP camera
(morvik_fake_device.py, inside --netns) in the real client. The page shows what the
camera holds and the networks it sees; a search lists them again, a click on one
takes its name, and the save sends the typed values. What the recorder received (the
Wi-Fi record, command 66, and the DHCP record, command 37) is read from its log at the
records' offsets and compared with what was typed, field by field. Prints one JSON line
(through run_client_pages.py); "failed" names the step that did not happen."""
import os
import struct
import time

import run_client_pages as pages
import run_settings_device as device_pages

WIFI_PASSWORD = pages.WIFI_PASSWORD
TYPED = {'ip': '192.168.50.20', 'mask': '255.255.255.0', 'gateway': '192.168.50.1'}
NETWORKS = 'Office:4:6;Cafe:2:11;Depot:5:1'
SETCFG, WIFI, DHCP = 5, 66, 37
WIFI_ENTRY = 12  # the menu entry of the Wi-Fi page


def start_camera(args):
    """A Morvik IP camera (device type 2; a recorder has no Wi-Fi page) with Wi-Fi on
    (function record byte 56) and three networks in sight, in the tree."""
    os.makedirs(args.work, exist_ok=True)
    fake, port = pages.spawn_zv_fake(
        pages.argparse.Namespace(**dict(vars(args), zv_fake=pages.MORVIK_FAKE)),
        ['--account', 'admin:' + pages.PASSWORD, '--device-type', '2', '--analog', '1', '--digital', '0',
         '--wifi', '1', '--wifi-enable', '1', '--aps', NETWORKS, '--log', os.path.join(args.work, 'morvik.log')],
        quiet=True)
    args.fake = fake
    pages.write_one_device(args, 'Camera', 1, 'IPC', port, 1)
    return fake


def text(r, at, n):
    return r[at:at + n].split(b'\0')[0].decode('latin-1')


def ip(r, at):
    return '.'.join(str(b) for b in r[at:at + 4])


def written(args, cmd):
    """The records of command `cmd` the recorder was written, oldest first."""
    out = []
    for e in pages.fake_log(args, 'morvik.log'):
        if e.get('type') != SETCFG or 'body' not in e:
            continue
        body = bytes.fromhex(e['body'])
        if struct.unpack_from('<i', body, 0)[0] == cmd:
            out.append((struct.unpack_from('<i', body, 4)[0], body[8:]))
    return out


def wifi_fields(channel, r):
    """The Wi-Fi record at its offsets: Enable 0, SSID 1 (36), padding 37, Channel 40,
    NetType 44, EncrypType 76, Auth 108 (32 each), KeyType 140, Keys 144 (128), HostIP
    272, Submask 276, GateWay 280."""
    return {'channel_arg': channel, 'size': len(r), 'enable': r[0], 'ssid': text(r, 1, 36),
            'padding': list(r[37:40]), 'wifi_channel': struct.unpack_from('<i', r, 40)[0],
            'net_type': text(r, 44, 32), 'encryption': text(r, 76, 32), 'auth': text(r, 108, 32),
            'key_type': struct.unpack_from('<i', r, 140)[0],
            # Only whether the typed password went to the device: the log never holds it.
            'password_sent': text(r, 144, 128) == WIFI_PASSWORD,
            'ip': ip(r, 272), 'mask': ip(r, 276), 'gateway': ip(r, 280)}


def dhcp_fields(channel, r):
    """The DHCP record: five entries of 33 bytes, Enable then the interface's name."""
    return {'channel_arg': channel, 'size': len(r),
            'entries': [[r[33 * i], text(r, 33 * i + 1, 32)] for i in range(5)]}


def networks(c):
    rows = sorted((int(k.split(':')[1]), v.get('text', '')) for k, v in c.items().items()
                  if k.startswith('wifiNetwork:'))
    return [t for _, t in rows]


def settings_wifi(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('connect the camera')
    c.click('treeRow:/Camera')
    c.click('connectButton')
    pages.settings_after_connect(c)
    began = time.time() * 1000

    c.step('the Wi-Fi page')
    device_pages.open_entry(c, WIFI_ENTRY)
    c.wait_item('wifiNetworkName', text='home', timeout=15)
    c.wait_gone('waitText', timeout=15)
    c.wait('the networks', lambda: len(networks(c)) == 3, 15)
    c.settle()
    seen['shown'] = {k: c.item('wifi' + f).get('text') for k, f in
                     (('ip', 'Address'), ('mask', 'Mask'), ('gateway', 'Gateway'), ('name', 'NetworkName'))}
    seen['shown_on'] = [c.item('wifiEnabled').get('checked'), c.item('wifiDhcp').get('checked')]
    seen['networks'] = networks(c)
    c.shot(os.path.join(shots, 'settings-wifi.png'))

    c.step('search again')
    c.click('wifiSearch')
    c.wait('the networks again', lambda: len(networks(c)) == 3, 15)
    seen['networks_again'] = networks(c)
    seen['scans'] = len([e for e in pages.fake_log(args, 'morvik.log') if e.get('type') == 4 and
                         struct.unpack_from('<i', bytes.fromhex(e.get('body', '00000000')), 0)[0] == 67])

    c.step('a network chosen, the values typed')
    c.click('wifiNetwork:2')
    c.wait_item('wifiNetworkName', text='Depot')
    c.click('wifiDhcp')
    c.wait_item('wifiDhcp', checked=False)
    c.type_into('wifiPassword', WIFI_PASSWORD)
    for key, field in (('ip', 'Address'), ('mask', 'Mask'), ('gateway', 'Gateway')):
        c.type_into('wifi' + field, TYPED[key])
    c.settle()
    c.shot(os.path.join(shots, 'settings-wifi-typed.png'))
    c.click('wifiSave')
    seen['message'] = device_pages.dismiss(c)
    c.wait_gone('waitText', timeout=15)
    ended = time.time() * 1000
    seen['stalls'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    c.close()
    seen['wifi_writes'] = [wifi_fields(ch, r) for ch, r in written(args, WIFI)]
    seen['dhcp_writes'] = [dhcp_fields(ch, r) for ch, r in written(args, DHCP)]
