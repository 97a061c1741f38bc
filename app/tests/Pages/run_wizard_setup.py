"""The "wizard-recorder" and "wizard-cameras" scenarios of run_client_pages.py: the real
client's set-up wizard brings new devices through every stage against fake ZV devices
that still have the factory pair (zv_backend_device.py, --zv-fake, started inside
--netns on the loopback addresses --device-ip, the recorder, and --camera-ip, the
camera, port 9988; the LAN-search fake of the test announces both from the device's
namespace).

wizard-recorder: the mode recorder with cameras, both devices checked; the IP-channel
        dialog puts the camera on the recorder's first IP channel and names it.
wizard-cameras: the mode cameras only, the camera alone checked; the recorder's stages
        find no recorder and pass. The firmware server (fake_cloud.py, inside --netns)
        names a newer bundle: the wizard downloads it and the camera receives its image.
In wizard-recorder the firmware server is out of reach in the test network: that stage
fails with its message and the wizard goes on with Next. Every dialog is filled as a user would; what
each device was written is read from its fake's log. Prints one JSON line (through
run_client_pages.py); "failed" names the step that did not happen."""
import hashlib
import json
import os
import struct
import subprocess
import sys
import time

import run_client_pages as pages

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_BUNDLE = os.path.join(HERE, '..', '..', '..', 'vsdk', 'tests', 'make_bundle.py')
# The server's name of the bundle, and the one the client's firmware cache gives it (its
# last three dotted parts make way for ".vbi").
BUNDLE = 'IPC62.B1.S3.20240630V2.0.1.bin'
CACHED = 'IPC62.B1.S3.20240630V2.vbi'
FIRMWARE_IMAGE = 'camera firmware image, release 2.0.1 ' * 40
FIRMWARE_DATE = '2024-06-30'

NEW_PASSWORD = pages.NEW_PASSWORD
# The wizard's wait for a rebooting device and the ZV backend's own waits, shortened.
SETTINGS = ('[device]\nwizardRebootSleep_ms=300\nwizardRebootLimit_ms=30000\n'
            'zvRebootWait_ms=700\nzvResetWait_ms=200\n')
FIRST_FREE, LAST_FREE = '10.201.1.50', '10.201.1.51'  # in the lab's link, nobody answers them
DATE, CLOCK = '05.03.2024', '07:45'
CHANNEL_NAME = 'Gate cam'


def settings(args):
    """The client's settings file for the scenario; in wizard-cameras the firmware server
    starts here, before the client reads where it is."""
    if args.scenario != 'wizard-cameras':
        return SETTINGS
    port = start_firmware_server(args)
    return SETTINGS + ('zvUpgradeStartPause_ms=0\nzvUpgradeFinishWait_ms=300\n'
                       '[cloud]\nupdateFirmWaresUrl=http://127.0.0.1:%d/api/firmwares/public/info/latest\n' % port)


def start_firmware_server(args, control=None):
    """A bundle made by the format's own writer (one image, Upgrade.json naming it), named
    by the fake firmware server as the newest for any device and served by it; `control`
    adds to the fake's control file."""
    os.makedirs(args.work, exist_ok=True)
    bundle = os.path.join(args.work, BUNDLE)
    config = {'UDID': 7, 'DEVICE_TYPE': 2, 'DEVICE_MODEL': 'IPC-62', 'FIRMWARE_BOARD': 'B1',
              'FIRMWARE_STAMP': 'S3', 'FIRMWARE_DATE': FIRMWARE_DATE, 'FIRMWARE_MODULES': 'M2',
              'FIRMWARE_DESCRIPTION': 'test release', 'FIRMWARE_BOARD_ALIASES': [],
              'ORDERED_UPGRADE': [{'ORDER': 1, 'FILENAME': 'camera.img'}]}
    subprocess.run([sys.executable, MAKE_BUNDLE, bundle,
                    json.dumps([['camera.img', FIRMWARE_IMAGE], ['Upgrade.json', json.dumps(config)]])],
                   check=True, timeout=30)
    with open(bundle, 'rb') as f:
        args.bundle_md5 = hashlib.md5(f.read()).hexdigest()
    folder = args.firmware_dir = os.path.join(args.work, 'firmware-server')
    os.makedirs(folder, exist_ok=True)
    command = [sys.executable, pages.FAKE_CLOUD, folder]
    if args.netns:
        command = ['ip', 'netns', 'exec', args.netns] + command
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            stderr=subprocess.DEVNULL, preexec_fn=pages.die_with_parent)
    args.firmware_server = proc
    try:
        args.firmware_ports = json.loads(proc.stdout.readline())
        port = args.firmware_ports['http']
    except (ValueError, KeyError):
        proc.kill()
        raise pages.Failed('the fake firmware server did not start')
    url = 'http://127.0.0.1:%d/fw/%s' % (port, BUNDLE)
    with open(os.path.join(folder, 'control.json'), 'w') as f:
        json.dump(dict(control or {}, firmware=[{'id': 21, 'date': FIRMWARE_DATE, 'url': url,
                                                 'hash': args.bundle_md5}], bundles={BUNDLE: bundle}), f)
    return port


def firmware_requests(args):
    """What the firmware server was asked: the newest-firmware queries' codes and the
    bundles fetched."""
    try:
        with open(os.path.join(args.firmware_dir, 'journal.jsonl')) as f:
            journal = [json.loads(line) for line in f if line.strip()]
    except (AttributeError, OSError, ValueError):
        return {'queries': [], 'downloads': []}
    return {'queries': [(e['query'].get('code') or [''])[0] for e in journal
                        if e['path'] == '/api/firmwares/public/info/latest'],
            'downloads': [e['path'] for e in journal if e['path'].startswith('/fw/')]}


def recorder_pages():
    return {'net': {'ip': [127, 0, 0, 61], 'mask': [255, 0, 0, 0], 'gateway': [127, 0, 0, 1], 'mode': 0},
            'names': ['Analog %d' % (n + 1) for n in range(4)] + ['IP %d' % (n + 1) for n in range(4)],
            'ipc': [{'enable': 0} for _ in range(4)],
            'disks': [{'total': 1000, 'free': 500}, {'total': 2000, 'free': 900}],
            'record': [{'open': 1} for _ in range(8)],
            'motion': [{'sensitivity': 4, 'switch': 0, 'rows': 18, 'cols': 22} for _ in range(8)]}


def camera_pages():
    return {'net': {'ip': [127, 0, 0, 62], 'mask': [255, 0, 0, 0], 'gateway': [127, 0, 0, 1], 'mode': 0},
            'names': ['Camera'], 'disks': [{'total': 64, 'free': 60}], 'record': [{'open': 1}],
            'motion': [{'sensitivity': 4, 'switch': 0, 'rows': 18, 'cols': 22}]}


def start_devices(args):
    """The recorder (4 analog and 4 IP channels, two disks) and the camera, each with the
    factory pair; their logs name what they were written."""
    os.makedirs(args.work, exist_ok=True)
    server = getattr(args, 'firmware_server', None)
    common = ['--port', '9988', '--user', 'admin', '--password', 'qorvu', '--apply-user-writes']
    args.fakes = {}
    args.fakes['recorder'], _ = pages.spawn_zv_fake(args, common + [
        '--host', args.device_ip, '--kind', '1', '--channels', '8', '--analog', '4',
        '--mac', 'aa:00:00:00:00:61', '--param-pages', json.dumps(recorder_pages()),
        '--log', os.path.join(args.work, 'recorder.log')], quiet=True)
    args.fakes['camera'], _ = pages.spawn_zv_fake(args, common + [
        '--host', args.camera_ip, '--kind', '2', '--channels', '1', '--analog', '1',
        '--mac', 'aa:00:00:00:00:62', '--param-pages', json.dumps(camera_pages()),
        '--log', os.path.join(args.work, 'camera.log')], quiet=True)
    if server:
        args.fakes['firmware'] = server


def ip(raw):
    return '.'.join(str(b) for b in raw)


def received(args, name):
    """What the device was written, field by field, from its fake's log."""
    log = pages.fake_log(args, name + '.log')
    writes = [e for e in log if e.get('task') == 'param' and e.get('op') == 'write']

    def of(page):
        return [e for e in writes if e.get('page') == page]
    out = {'pages_written': sorted({e['page'] for e in writes}),
           'logins': [e['ok'] for e in log if e.get('task') == 'login'],
           'reboots': len([e for e in log if e.get('task') == 'test' and e.get('code') == 303]),
           'formats': [struct.unpack_from('<I', bytes.fromhex(e['request']), 0)[0]
                       for e in log if e.get('task') == 'test' and e.get('code') == 309],
           'defaults': len(of(521))}
    out['net'] = []
    for e in of(511):
        p = bytes.fromhex(e['head'])
        out['net'].append({'ip': ip(p[4:8]), 'mask': ip(p[8:12]), 'gateway': ip(p[12:16]), 'dns1': ip(p[28:32]),
                           'dns2': ip(p[32:36]), 'mode': p[24]})
    out['time'] = []
    for e in of(524):
        p = bytes.fromhex(e['head'])
        out['time'].append({'year': struct.unpack_from('<H', p, 8)[0], 'month': p[10], 'day': p[11],
                            'hour': p[12], 'minute': p[13], 'second': p[14], 'dst': p[18], 'use_ntp': p[56],
                            'zone': p[57]})
    out['passwords'] = {}
    for e in of(505):
        for el in (bytes.fromhex(x) for x in e['elements']):
            if len(el) >= 144:
                name = el[112:144].split(b'\0')[0].decode()
                # Only whether the new password went to the device: the log never holds it.
                out['passwords'][name] = el[80:112].split(b'\0')[0].decode() == NEW_PASSWORD
    out['ip_channels'] = []
    for e in of(530):
        for el in (bytes.fromhex(x) for x in e['elements']):
            out['ip_channels'].append({'enable': el[90], 'protocol': el[89],
                                       'port': struct.unpack_from('<I', el, 12)[0],
                                       'user': el[16:52].split(b'\0')[0].decode(),
                                       'new_password': el[52:88].split(b'\0')[0].decode() == NEW_PASSWORD,
                                       'ip': el[328:].split(b'\0')[0].decode()})
    # A firmware image sent whole (the raw road): its size and digest as received.
    out['upgrades'] = [{'received': e['received'], 'sha1': e['data_sha']} for e in log
                       if e.get('task') == 'upgrade' and 'received' in e]
    out['names'] = [[bytes.fromhex(x)[16:56].split(b'\0')[0].decode() for x in e['elements']] for e in of(573)]
    out['motion'] = [[list(bytes.fromhex(x)[8:11]) for x in e['elements']] for e in of(516)]
    out['record_modes'] = [bytes.fromhex(e['head'])[4] for e in of(519) if e['head']]
    # The schedule of each channel: the distinct slot masks of its seven days.
    out['plans'] = [sorted({m for m in bytes.fromhex(x)[348:348 + 336]}) for e in of(520) for x in e['elements']]
    return out


STAGES = pages.STAGES
DIALOGS = ('wizardStaticIpDialog', 'wizardPasswordDialog', 'wizardTimeDialog', 'wizardWriteModeDialog',
           'channelsApply')


def statuses(c):
    return {k.split(':', 1)[1]: v['text'] for k, v in c.items().items() if k.startswith('wizardStatus:')}


def stage_state(c, k):
    label = c.item('wizardStageText:%d' % k)
    if label is None:
        # A stage the list leaves out in this mode: over once Next can be pressed (the
        # page goes on by itself from a stage that passed).
        return 'failed' if (c.item('wizardNextButton') or {}).get('enabled') else ''
    text = label.get('text', '')
    for state in ('done', 'failed'):
        if text.endswith(' - ' + state):
            return state
    return ''


def fill_dialog(c, args, name, seen):
    shots = args.shotdir
    seen['dialogs'].append(name)
    if name == 'wizardStaticIpDialog':
        for field, text in (('wizardIpFirst', FIRST_FREE), ('wizardIpLast', LAST_FREE),
                            ('wizardIpGateway', '10.201.1.2'), ('wizardIpMask', '255.255.255.0'),
                            ('wizardIpDns1', '10.201.1.2'), ('wizardIpDns2', '10.201.1.3')):
            c.type_into(field, text)
        c.shot(os.path.join(shots, 'wizard-static-ip.png'))
        c.click('wizardStaticIpApply')
    elif name == 'wizardPasswordDialog':
        c.type_into('wizardNewPassword', NEW_PASSWORD)
        c.type_into('wizardRepeatPassword', NEW_PASSWORD)
        c.click('wizardPasswordApply')
    elif name == 'wizardTimeDialog':
        c.type_into('wizardTimeDate', DATE)
        c.type_into('wizardTimeClock', CLOCK)
        seen['time_zone_shown'] = c.item('wizardTimeZone').get('displayText')
        c.shot(os.path.join(shots, 'wizard-time.png'))
        c.click('wizardTimeApply')
    elif name == 'wizardWriteModeDialog':
        c.click('wizardWriteMotion')
        c.wait_item('wizardWriteMotion', checked=True)
        c.click('wizardWriteModeApply')
    elif name == 'channelsApply':  # the IP-channel dialog, a window of its own
        c.wait_item('channelCamera:4', timeout=10)
        seen['channel_rows'] = sorted(int(k.split(':')[1]) for k in c.items() if k.startswith('channelRow:'))
        seen['channel_numbers'] = [c.item('channelNumber:%d' % r)['text'] for r in seen['channel_rows']]
        # The camera on the first IP channel (the list proposes it; the choice is the user's).
        c.click('channelCamera:4')  # the list open once the pages are still
        c.key('Return')
        c.type_into('channelName:4', CHANNEL_NAME)
        c.settle()
        seen['channel_camera'] = c.item('channelCamera:4').get('displayText')
        c.shot(os.path.join(shots, 'wizard-ip-channels.png'))
        c.click('channelsApply')
    c.wait_gone(name, timeout=10)


def run_stages(c, args, seen):
    """Every stage from the device page to the final page: dialogs filled and confirmed,
    a stage that ends failed shown with its rows' messages before Next goes on."""
    seen['dialogs'], seen['failed_messages'] = [], {}
    # Bounded by time, not by turns: a loaded machine takes longer between two stages, and
    # a turn that finds the page between them comes back at once.
    deadline = time.monotonic() + 240 * pages.ui_driver.TIME_FACTOR
    moved = lambda stage: (any(c.item(d) for d in DIALOGS) or c.item('wizardFinalQrCount') or
                           c.item('wizardStageName')['text'] != stage)
    while time.monotonic() < deadline:
        if c.item('wizardFinalQrCount'):
            break
        shown = [d for d in DIALOGS if c.item(d)]
        if shown:
            fill_dialog(c, args, shown[0], seen)
            continue
        stage = c.wait('the stage name', lambda: c.item('wizardStageName')['text'])
        k = STAGES.index(stage)
        if k > 0:
            state = c.wait('stage %s' % stage, lambda: stage_state(c, k) or moved(stage), 60)
            if state == 'done':
                # Passed: the page goes on by itself, to a dialog or to the next stage.
                c.wait('the page after %s' % stage, lambda: moved(stage), 60)
                continue
            if state != 'failed':
                continue  # a dialog, or the page went on by itself
            # The page waits for Next once no row is in progress: each row shows why.
            c.wait_item('wizardNextButton', timeout=30, enabled=True)
            c.settle()
            if c.item('wizardStageName')['text'] != stage:
                continue  # it had passed after all, and the page went on
            seen['failed_messages'][stage] = statuses(c)
            c.shot(os.path.join(args.shotdir, 'wizard-failed-%d.png' % k))
        c.click('wizardNextButton')
        c.wait('stage after %s' % stage, lambda: c.item('wizardStageName')['text'] != stage or
               c.item('wizardFinalQrCount'), 10)
    seen['stage_results'] = [c.item('wizardResult:%d' % k)['text'] for k in range(1, 12)
                             if c.item('wizardResult:%d' % k)]
    seen['final_qr'] = c.wait_item('wizardFinalQrCount')['text']


def docs_shot(c, path):
    """The wizard's window alone (760 x 520, its list 10 pixels inside), for the user
    documentation."""
    whole = path + '.screen.png'
    c.shot(whole)
    corner = c.item('wizardLogin')
    subprocess.run(['convert', whole, '-crop', '760x520+%d+%d' % (corner['x'] - 10, corner['y'] - 10), '+repage',
                    path], timeout=20, check=False)
    os.remove(whole)


def wizard_setup(c, args, seen):
    shots = args.shotdir
    recorder_mode = args.scenario == 'wizard-recorder'
    c.wait_run(0)
    start_devices(args)
    seen['tree_before'] = c.rows()
    ready = lambda a: (c.item('wizardStatus:' + a) or {}).get('text') == 'Ready'

    c.step('open the wizard')
    c.click('wizardButton')
    mode = 'wizardModeRecorder' if recorder_mode else 'wizardModeCameras'
    c.wait_item(mode)
    pages.click_until(c, mode, lambda: mode not in c.items(), 'the mode chosen')
    c.wait_item('wizardSearchButton')

    c.step('the devices log in with the factory pair')
    shown = [args.device_ip, args.camera_ip] if recorder_mode else [args.camera_ip]
    c.wait('logged in', lambda: all(ready(a) for a in shown) and c.item('wizardSelectAll')['enabled'], 40)
    seen['rows'] = c.rows('wizardRow:')
    seen['first_statuses'] = statuses(c)
    for a in shown:
        c.click('wizardCheck:' + a)
        c.wait_item('wizardCheck:' + a, checked=True)
    c.wait_item('wizardNextButton', enabled=True)
    c.settle()
    c.shot(os.path.join(shots, 'wizard-devices.png'))
    if args.docs_shot:
        docs_shot(c, args.docs_shot)

    c.step('the stages')
    began = time.time() * 1000
    run_stages(c, args, seen)
    ended = time.time() * 1000
    c.settle()
    c.shot(os.path.join(shots, 'wizard-final.png'))
    c.ticks(2)  # a stall shows in the picture at the probe's next write
    seen['stalls'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    # When each began (wall clock, ms), to be read beside the client's log.
    seen['stall_times'] = [[time.strftime('%H:%M:%S', time.localtime(at / 1000.0)) + '.%03d' % (at % 1000), ms]
                           for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    seen['stage_seconds'] = round((ended - began) / 1000.0, 1)

    c.step('close the wizard')
    c.x.close_window('Set-up wizard')
    c.wait_gone('wizardSearchButton', timeout=20)
    c.wait_gone('waitText', timeout=20)
    seen['tree_after'] = c.rows()
    seen['tree_details'] = [(c.item('treeDetail:' + p) or {}).get('text', '') for p in seen['tree_after']]
    c.close()
    seen['recorder'] = received(args, 'recorder')
    seen['camera'] = received(args, 'camera')
    seen['firmware_server'] = firmware_requests(args)
    seen['image_sha1'] = hashlib.sha1(FIRMWARE_IMAGE.encode('latin-1')).hexdigest()
    seen['image_size'] = len(FIRMWARE_IMAGE)
    # The firmware cache under the client's data folder: where each copy lies, and its MD5.
    seen['cached'] = [os.path.relpath(os.path.join(d, n), args.work) for d, _, names in os.walk(args.work)
                      for n in names if n == CACHED]
    seen['cached_md5'] = [hashlib.md5(open(os.path.join(args.work, p), 'rb').read()).hexdigest()
                          for p in seen['cached']]
    seen['bundle_md5'] = getattr(args, 'bundle_md5', '')
    with open(os.path.join(shots, 'received.json'), 'w') as f:  # for a run read later
        json.dump(seen, f, indent=1)
