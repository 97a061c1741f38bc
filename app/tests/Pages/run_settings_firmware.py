"""The "settings-firmware" scenario of run_client_pages.py: the firmware page of the
settings in the real client upgrades a fake ZV camera (zv_backend_device.py, inside
--netns) from the fake firmware server (fake_cloud.py, the same netns, which also
answers the cloud probe that enables the page's automatic button). The server names a
newer bundle; the page downloads it into the firmware cache, the camera receives its
image, and the end of the upgrade shows its message. In the "settings-firmware-silent"
scenario the firmware server takes the question and never answers: the wait covers the
page, the GUI thread goes on, and the client's shortened time-out ends in the message that
the service cannot be reached.
Prints one JSON line (through run_client_pages.py); "failed" names the step that did
not happen."""
import hashlib
import os
import time

import run_client_pages as pages
import run_wizard_setup as wizard
import run_settings_device as device_pages
import ui_driver

MAINTENANCE_ENTRY = 4  # the menu entry of the firmware page
MAC = 'aa:00:00:00:00:63'
LATEST = '/api/firmwares/public/info/latest'
# The client's time-out of a cloud request when the server is silent; the fake holds the
# question far longer.
SILENT_TIMEOUT_MS = int(3000 * ui_driver.TIME_FACTOR)


def settings(args, silent=False):
    """The firmware server and the cloud start here, before the client reads where they
    are; the camera is put in the tree. Silent: the server holds the newest-firmware
    question unanswered and the client's cloud time-out is shortened."""
    # A MAC above 0x1FFFFFFFFFF: the ZV upgrade sends such a device its image whole. The
    # cloud's probe of it names the firmware line the server is asked for.
    control = {'probes': {str(int(MAC.replace(':', ''), 16)): {
        'error_code': 0, 'device_type': '2', 'device_udid': 7, 'device_model': 'IPC-63', 'firmware_date': '2024-05-17',
        'firmware_board': 'B1', 'firmware_stamp': 'S3', 'cloud_protocol': 2, 'cloud_module_name': 'M2',
        'cloud_module_is_latest': True}}}
    if silent:
        control['replies'] = {LATEST: {'mode': 'stall', 'seconds': 20 * SILENT_TIMEOUT_MS // 1000}}
    port = wizard.start_firmware_server(args, control)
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
            'updateFirmWaresUrl=http://127.0.0.1:%d%s\n'
            % (args.firmware_ports['https'], port, LATEST)
            + ('requestTimeout_ms=%d\n' % SILENT_TIMEOUT_MS if silent else ''))


def open_maintenance(c):
    """The firmware page opened from the menu. The menu of a camera is taller than the
    window: the user drags it up until the maintenance section's entries show."""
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


def open_firmware_page(c):
    """The camera connected and its firmware page open, the automatic button enabled."""
    c.wait_run(0)
    c.step('connect the camera')
    c.click('treeRow:/Camera')
    c.click('connectButton')
    pages.settings_after_connect(c)

    c.step('the firmware page')
    open_maintenance(c)
    c.wait_item('autoUpgradeButton', timeout=20, enabled=True)
    c.settle()


def settings_firmware(c, args, seen):
    shots = args.shotdir
    open_firmware_page(c)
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


def settings_firmware_silent(c, args, seen):
    """The automatic upgrade while the firmware server keeps the question unanswered."""
    shots = args.shotdir
    open_firmware_page(c)
    began = time.time() * 1000
    c.click('autoUpgradeButton')
    c.step('the silent server')
    # The overlay is drawn while the question is out.
    c.wait('the question reached the server',
           lambda: wizard.firmware_requests(args)['queries'], 10)
    asked = time.monotonic()
    try:
        seen['waiting'] = c.wait_item('waitText', timeout=10)['text']
    except pages.Failed:
        seen['waiting'] = ''  # never drawn: the test says so, with the stalls
    c.shot(os.path.join(shots, 'settings-firmware-waiting.png'))
    seen['message'] = device_pages.dismiss(c)
    seen['answer_after_ms'] = int((time.monotonic() - asked) * 1000)
    seen['timeout_ms'] = SILENT_TIMEOUT_MS
    ended = time.time() * 1000
    seen['stalls'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    c.wait_gone('waitText', timeout=15)
    seen['button_after'] = (c.item('autoUpgradeButton') or {}).get('enabled')
    c.settle()
    c.shot(os.path.join(shots, 'settings-firmware-silent.png'))
    c.close()
    seen['firmware_server'] = wizard.firmware_requests(args)
    seen['upgrades'] = len([e for e in pages.fake_log(args, 'camera.log') if e.get('task') == 'upgrade'])
