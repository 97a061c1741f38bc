"""The "settings-pages" scenario of run_client_pages.py: the real client's recording,
motion and log pages of the settings against the fake ZV recorder (--zv-fake
zv_backend_device.py, started inside --netns on loopback).

The recorder answers two channels of record configuration (519, with plans 520), two
channels of motion settings (516) and three log records. The driver opens each page from
the menu, takes a screenshot, edits what a user would and saves; what the device was
written is read from the fake's log. Prints one JSON line with what was seen; "failed"
names the step that did not happen (run_client_pages.py prints it)."""
import json
import os

import run_client_pages as pages

LOG_RECORDS = {'records': [
    {'time': [2026, 1, 5, 7, 8, 9], 'main': 1, 'sub': 0, 'detail': 'first'},
    {'time': [2026, 1, 6, 7, 8, 9], 'main': 1, 'sub': 0, 'detail': 'second'},
    {'time': [2026, 1, 7, 7, 8, 9], 'main': 1, 'sub': 0, 'detail': 'third'},
]}
PARAM_PAGES = {
    'record_head': {'head': [2, 0, 0, 0]},
    'record': [{'open': 1, 'prerec': 0}, {'open': 1, 'prerec': 0}],
    'motion': [{'sensitivity': 2, 'switch': 1, 'email': 0, 'rows': 18, 'cols': 22},
               {'sensitivity': 3, 'switch': 0, 'email': 0, 'rows': 18, 'cols': 22}],
}


def start_recorder(args):
    return pages.spawn_zv_fake(args, ['--user', 'installer', '--password', pages.PASSWORD,
                                      '--mac', '00:11:22:33:44:55', '--kind', '1', '--channels', '2',
                                      '--analog', '2', '--alarm-word', '1',
                                      '--param-pages', json.dumps(PARAM_PAGES),
                                      '--log-records', json.dumps(LOG_RECORDS),
                                      '--log', os.path.join(args.work, 'zv-device.log')],
                               quiet=True)


def writes(args, page):
    return [e for e in pages.zv_log(args) if e.get('task') == 'param' and e.get('op') == 'write'
            and e.get('page') == page]


def dismiss_message(c, seen, key):
    seen[key] = c.wait_item('messageText', timeout=15)['text']
    c.click('messageOkButton')
    c.wait_gone('messageText')


def settings_pages(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    fake, port = start_recorder(args)
    try:
        c.step('connect the recorder')
        pages.connect_recorder(c, port)
        seen['menu'] = pages.menu_rows(c)

        c.step('log page')
        c.click('settingsSection:devices.settings.maintenance')
        c.click('settingsEntry:23')
        c.wait_item('logInfo:2', timeout=15)
        c.wait_gone('waitText', timeout=15)
        seen['log_times'] = [c.item('logTime:%d' % i)['text'] for i in range(3)]
        seen['log_sources'] = [c.item('logSource:%d' % i)['text'] for i in range(3)]
        seen['log_save_enabled'] = c.item('logsSave').get('enabled', True)
        c.settle()
        c.shot(os.path.join(shots, 'settings-logs.png'))

        c.step('recording page')
        c.click('settingsSection:Storage')
        c.click('settingsEntry:18')
        c.wait_item('recordChannel:2', timeout=15)
        seen['record_channels'] = [c.item('recordChannel:%d' % i)['text'] for i in range(3)]
        c.settle()
        c.shot(os.path.join(shots, 'settings-recording.png'))
        c.click('recordSave')
        dismiss_message(c, seen, 'record_saved')
        seen['record_writes'] = len(writes(args, 519))

        c.step('motion page')
        c.click('settingsSection:Alarms')
        c.click('settingsEntry:20')
        c.wait_item('motionEmail', timeout=15)
        c.wait_gone('waitText', timeout=15)
        c.click('motionEmail')
        c.click('motionGridButton')
        c.wait_item('motionCell:2:5')
        c.click('motionCell:2:5')
        c.settle()
        c.shot(os.path.join(shots, 'settings-motion-grid.png'))
        c.click('motionGridOk')
        c.click('motionSave')
        dismiss_message(c, seen, 'motion_saved')
        c.wait_gone('waitText', timeout=15)
        # One write per channel: [sensitivity, switch, e-mail] of each.
        seen['motion_writes'] = [list(bytes.fromhex(e['elements'][0])[8:11]) for e in writes(args, 516)]
        c.settle()
        c.shot(os.path.join(shots, 'settings-motion.png'))
        c.close()
    finally:
        fake.kill()
        fake.wait(10)
