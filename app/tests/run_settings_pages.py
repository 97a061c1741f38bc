#!/usr/bin/env python3
"""Drives the real client's recording, motion and log pages of the settings against the
fake ZV recorder (zv_backend_device.py, started inside --netns on loopback).

  run_settings_pages.py VELMORAN WORK SHOTDIR --netns NS --zv-fake PATH

The recorder answers two channels of record configuration (519, with plans 520), two
channels of motion settings (516) and three log records. The driver opens each page from
the menu, takes a screenshot, edits what a user would and saves; what the device was
written is read from the fake's log. Prints one JSON line with what was seen; "failed"
names the step that did not happen."""
import argparse
import json
import os
import subprocess
import sys
import time

import run_client_pages as pages
import ui_driver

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


def run(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    fake, port = start_recorder(args)
    try:
        c.step('connect the recorder')
        pages.add_device(c, 'Recorder', '127.0.0.1', port, user='installer')
        c.wait_item('treeRow:/Recorder')
        c.click('treeRow:/Recorder')
        c.click('connectButton')
        c.wait_item('settingsEntry:3', timeout=30)
        c.wait_gone('waitText', timeout=15)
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('velmoran')
    ap.add_argument('work')
    ap.add_argument('shotdir')
    ap.add_argument('--netns')
    ap.add_argument('--zv-fake')
    args = ap.parse_args()
    os.makedirs(args.shotdir, exist_ok=True)
    seen = {}
    started = time.monotonic()
    c = ui_driver.Client(args.velmoran, args.work, args.netns)
    try:
        run(c, args, seen)
        code = c.finish()
    except Exception as e:  # a failed step, or a fault of the driver: the client goes all the same
        seen['failed'] = '%s: %s' % (c.steps[-1] if c.steps else 'start', e)
        seen['items'] = sorted(c.items().keys())
        c.shot(os.path.join(args.shotdir, 'settings-pages-failed.png'))
        code = c.abort()
    log = c.log()
    if code != 0 or 'failed' in seen:
        sys.stderr.write(''.join(c.output)[-20000:])
        sys.stderr.write(log[-8000:])
    seen['exit'] = code
    seen['seconds'] = round(time.monotonic() - started, 1)
    seen['password_in_log'] = pages.PASSWORD in log or pages.PASSWORD in ''.join(c.output)
    print(json.dumps(seen))


if __name__ == '__main__':
    main()
