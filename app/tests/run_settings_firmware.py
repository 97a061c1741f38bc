"""The "settings-firmware" scenario of run_client_pages.py: the firmware page of the
settings in the real client upgrades a fake ZV camera (zv_backend_device.py, inside
--netns) from the fake firmware server (fake_cloud.py, the same netns, which also
answers the cloud probe that enables the page's automatic button). The server names a
newer bundle; the page downloads it into the firmware cache, the camera receives its
image, and the end of the upgrade shows its message.
Prints one JSON line (through run_client_pages.py); "failed" names the step that did
not happen."""
import hashlib
import os
import time

import run_client_pages as pages
import run_wizard_setup as wizard
import run_settings_device as device_pages

MAINTENANCE_ENTRY = 4  # the menu entry of the firmware page
MAC = 'aa:00:00:00:00:63'


def settings(args):
    """The firmware server and the cloud start here, before the client reads where they
    are; the camera is put in the tree."""
    # A MAC above 0x1FFFFFFFFFF: the ZV upgrade sends such a device its image whole. The
    # cloud's probe of it names the firmware line the server is asked for.
    port = wizard.start_firmware_server(args, {'probes': {str(int(MAC.replace(':', ''), 16)): {
        'error_code': 0, 'device_type': '2', 'device_udid': 7, 'device_model': 'IPC-63', 'firmware_date': '2024-05-17',
        'firmware_board': 'B1', 'firmware_stamp': 'S3', 'cloud_protocol': 2, 'cloud_module_name': 'M2',
        'cloud_module_is_latest': True}}})
    args.fakes = {'firmware': args.firmware_server}
    args.cloud_env = {'SSL_CERT_FILE': args.firmware_ports['ca']}
    fake, media = pages.spawn_zv_fake(args, [
        '--host', '127.0.0.1', '--port', '9988', '--user', 'admin', '--password', pages.PASSWORD,
        '--mac', MAC, '--kind', '2', '--channels', '1', '--analog', '1',
        '--log', os.path.join(args.work, 'camera.log')], quiet=True)
    args.fakes['camera'] = fake
    pages.write_one_device(args, 'Camera', 7, 'IPC', media, 1)
    return ('[device]\nzvUpgradeStartPause_ms=0\nzvUpgradeFinishWait_ms=300\n'
            '[cloud]\napiServer=https://127.0.0.1:%d\n'
            'updateFirmWaresUrl=http://127.0.0.1:%d/api/firmwares/public/info/latest\n'
            % (args.firmware_ports['https'], port))


def settings_firmware(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('connect the camera')
    c.click('treeRow:/Camera')
    c.click('connectButton')
    pages.settings_after_connect(c)

    c.step('the firmware page')
    # The menu of a camera is taller than the window: the user drags it up until the
    # maintenance section's entries show.
    for _ in range(4):
        if c.item('settingsEntry:%d' % MAINTENANCE_ENTRY):
            break
        c.drag_by('settingsMenu', 0, -250)
        c.settle()
        closed = c.item('settingsSection:devices.settings.maintenance') or {}
        if closed.get('text', '').startswith('\u25b8'):
            c.click('settingsSection:devices.settings.maintenance')
            c.settle()
    device_pages.open_entry(c, MAINTENANCE_ENTRY)
    c.wait_item('autoUpgradeButton', timeout=20, enabled=True)
    c.settle()
    c.shot(os.path.join(shots, 'settings-firmware.png'))
    began = time.time() * 1000
    c.click('autoUpgradeButton')
    c.step('the upgrade')
    seen['message'] = device_pages.dismiss(c)
    ended = time.time() * 1000
    seen['stalls'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    c.wait_gone('waitText', timeout=15)
    c.settle()
    c.shot(os.path.join(shots, 'settings-firmware-done.png'))
    c.close()
    seen['firmware_server'] = wizard.firmware_requests(args)
    log = pages.fake_log(args, 'camera.log')
    seen['upgrades'] = [{'received': e['received'], 'sha1': e['data_sha']} for e in log
                        if e.get('task') == 'upgrade' and 'received' in e]
    seen['image_sha1'] = hashlib.sha1(wizard.FIRMWARE_IMAGE.encode('latin-1')).hexdigest()
    seen['image_size'] = len(wizard.FIRMWARE_IMAGE)
    seen['cached'] = [os.path.relpath(os.path.join(d, n), args.work) for d, _, names in os.walk(args.work)
                      for n in names if n == wizard.CACHED]
    seen['cached_md5'] = [hashlib.md5(open(os.path.join(args.work, p), 'rb').read()).hexdigest()
                          for p in seen['cached']]
    seen['bundle_md5'] = args.bundle_md5
