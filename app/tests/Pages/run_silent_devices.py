"""Scenarios of run_client_pages.py for the pages that ask a connected device, each
against a device that answers the login and then goes silent to queries (the fakes'
--mute-file, created and removed by the driver):

settings-silent: a Morvik recorder (platform/morvik/tests/morvik_fake_device.py). Its
                 recording, operating mode, motion and camera names pages opened one
                 after another while it is silent: each says at once that it waits, the
                 window answers meanwhile, and a page left shows nothing of its answer;
                 once the recorder answers again, the page asked last fills in. A save
                 it does not answer waits on its button and ends in the write error.
camera-silent:   a ZV camera (--zv-fake zv_backend_device.py). The PTZ buttons pressed
                 while it is silent, the image parameter page and a firmware bundle
                 picked on the firmware page: nothing waits on the GUI thread, the page
                 says it waits, the upgrade's wait shows at once, and the PTZ commands
                 reach the camera in the order pressed, each stop after its start.
The GUI thread's stalls are watched throughout; each is kept with the step it began in."""
import argparse
import json
import os
import subprocess
import sys
import time

import run_client_pages as pages
import run_settings_device as device_pages
import run_settings_firmware as firmware_pages
import run_wizard_setup as wizard
from run_silent_pages import goes, shows, window_answers
from ui_driver import Failed

SCENARIOS = ('settings-silent', 'camera-silent')

WAITING = 'Please wait...'
RECORDER_PAGES = ((18, 'recording'), (19, 'operating mode'), (20, 'motion'), (15, 'camera names'))
PTZ_PRESSES = ('UP', 'DOWN', 'ZOOM_IN')
VIDEO_PARAM_ENTRY = 21


def mute(args, silent):
    if silent:
        open(args.mute, 'w').close()
    elif os.path.exists(args.mute):
        os.remove(args.mute)


def setup(args):
    """The scenario's device, started before the client and put in its tree."""
    os.makedirs(args.work, exist_ok=True)
    args.mute = os.path.join(args.work, 'mute')
    args.fakes = getattr(args, 'fakes', {})
    if args.scenario == 'settings-silent':
        morvik = argparse.Namespace(**dict(vars(args), zv_fake=pages.MORVIK_FAKE))
        fake, port = pages.spawn_zv_fake(morvik, ['--account', 'admin:' + pages.PASSWORD, '--mute-file', args.mute,
                                                  '--log', os.path.join(args.work, 'morvik.log')], quiet=True)
        args.fakes['recorder'] = fake
        pages.write_morvik_tree(args, port)
        return ''
    clip = os.path.join(args.work, 'camera.h264')
    pages.make_clip(clip, 'testsrc2', 25, 25, size='640x360')
    fake, port = pages.spawn_zv_fake(args, ['--host', '127.0.0.1', '--port', '9988', '--user', 'admin',
                                            '--password', pages.PASSWORD, '--kind', '4', '--channels', '1',
                                            '--analog', '1', '--clip', clip, '--frames', '100000', '--fps', '10',
                                            '--mute-file', args.mute, '--log', os.path.join(args.work, 'camera.log')],
                                     quiet=True)
    args.fakes['camera'] = fake
    pages.write_one_device(args, 'Camera', 7, 'IPC', port, 1)
    args.bundle = os.path.join(args.work, 'camera.vbi')
    config = {'UDID': 7, 'DEVICE_TYPE': 2, 'DEVICE_MODEL': 'IPC-62', 'FIRMWARE_BOARD': 'B1',
              'FIRMWARE_STAMP': 'S3', 'FIRMWARE_DATE': wizard.FIRMWARE_DATE, 'FIRMWARE_MODULES': 'M2',
              'FIRMWARE_DESCRIPTION': 'test release', 'FIRMWARE_BOARD_ALIASES': [],
              'ORDERED_UPGRADE': [{'ORDER': 1, 'FILENAME': 'camera.img'}]}
    subprocess.run([sys.executable, wizard.MAKE_BUNDLE, args.bundle,
                    json.dumps([['camera.img', wizard.FIRMWARE_IMAGE], ['Upgrade.json', json.dumps(config)]])],
                   check=True, timeout=30)
    return ''


# --- what the pages show -------------------------------------------------------------

def messages_since(c, count):
    return [line.split('Message shown: ', 1)[1] for line in c.log().splitlines()
            if 'Message shown: ' in line][count:]


def message_told(c, timeout):
    """The text of the message the window shows within the wait, closed; empty when none."""
    try:
        text = c.wait_item('messageText', timeout=timeout)['text']
        c.click('messageOkButton')
        c.wait_gone('messageText')
        return text
    except Failed:
        return ''


def message_count(c):
    return c.log().count('Message shown: ')


def muted(args):
    """The requests the recorder left unanswered so far."""
    return len([e for e in pages.fake_log(args, 'morvik.log') if e.get('muted')])


def connect(c, row):
    c.click(row)
    c.click('connectButton')
    pages.settings_after_connect(c)


# --- settings-silent ------------------------------------------------------------------

def settings_silent(c, args, seen):
    c.wait_run(0)
    c.step('connect the recorder')
    connect(c, 'treeRow:/Recorder')
    seen['menu'] = pages.menu_rows(c)
    began = time.time() * 1000
    shown = message_count(c)
    mute(args, True)
    seen['waiting'], seen['window_answers'] = {}, {}
    for entry, name in RECORDER_PAGES:
        pages.timed_step(c, 'the %s page of the silent recorder' % name)
        device_pages.open_entry(c, entry)
        asked = time.monotonic()
        seen['waiting'][name] = shows(c, 'settingsWaiting', WAITING, 2)
        seen.setdefault('waiting_after_s', {})[name] = round(time.monotonic() - asked, 2)
        c.shot(os.path.join(args.shotdir, 'settings-silent-%s.png' % name.replace(' ', '-')))
        seen['window_answers'][name] = window_answers(c, 'searchTab', 'searchButton', 'settingsTab')

    pages.timed_step(c, 'the recorder answers again')
    told = message_count(c)
    mute(args, False)
    silent_until = time.monotonic()
    # The page asked last waits behind the questions of the pages left, which give up first.
    try:
        c.wait('the page asked last answered or refused',
               lambda: c.item('channelName:1') or message_count(c) > told, 90)
    except Failed:
        pass
    # A slowed build may take longer over the four pages than the questions of the pages
    # left take to give up: the last page's own question then went out while the recorder
    # was still silent, and its refusal is the page's own. The page is asked again.
    seen['asked_while_silent'] = not c.item('channelName:1') and message_count(c) > told
    if seen['asked_while_silent']:
        message_told(c, 10)
        device_pages.open_entry(c, RECORDER_PAGES[-1][0])
    try:
        c.wait_item('channelName:1', timeout=90)
        seen['names'] = [c.item('channelName:%d' % i).get('text', '') for i in range(2)]
    except Failed:
        seen['names'] = []
    seen['filled_after_s'] = round(time.monotonic() - silent_until, 1)
    seen['waiting_after'] = c.item('settingsWaiting') is not None
    # The pages left gave up meanwhile: none of their refusals is shown.
    messages = messages_since(c, shown)
    if seen['asked_while_silent'] and 'The device settings could not be read' in messages:
        messages.remove('The device settings could not be read')
    seen['messages_of_pages_left'] = messages

    pages.timed_step(c, 'a save the silent recorder does not answer')
    shown = message_count(c)
    seen['muted_reads'] = muted(args)
    mute(args, True)
    c.type_into('channelName:1', 'Back yard')
    c.click('channelNamesSave')
    seen['save_waiting'] = shows(c, 'channelNamesSave', WAITING, 2)
    seen['save_window_answers'] = window_answers(c, 'searchTab', 'searchButton', 'settingsTab')
    seen['save_message'] = message_told(c, 60)
    seen['save_button_after'] = (c.item('channelNamesSave') or {}).get('text', '')
    seen['muted_save'] = muted(args) - seen['muted_reads']
    mute(args, False)
    seen['stalls'] = pages.stalls_since(c, began)
    c.close()


# --- camera-silent -------------------------------------------------------------------

def ptz_requests(args):
    """(command, stop) of every PTZ request the camera read, answered or not, in order."""
    out = []
    for e in pages.fake_log(args, 'camera.log'):
        if e.get('task') == 'ptz' or (e.get('task') == 'muted' and e.get('main') == 101):
            block = bytes.fromhex(e['record'])
            stop = int.from_bytes(block[4:8], 'little') if len(block) >= 8 else -1
            out.append([e.get('command', e.get('sub')), stop])
    return out


def camera_silent(c, args, seen):
    c.wait_run(0)
    c.step('connect the camera')
    connect(c, 'treeRow:/Camera')
    seen['menu'] = pages.menu_rows(c)
    c.click('liveTab')
    c.wait('the tile playing', lambda: c.item('mainTileVideo:0') and not c.item('mainTileState:0'), 30)
    began = time.time() * 1000
    mute(args, True)

    pages.timed_step(c, 'the PTZ buttons of the silent camera')
    c.click('ptzButton')
    c.wait_item('ptz:UP')
    pressed = time.monotonic()
    for name in PTZ_PRESSES:
        c.click('ptz:' + name)
    seen['ptz_pressed_s'] = round(time.monotonic() - pressed, 2)
    c.click('ptzButton')
    seen['ptz_pad_closed'] = goes(c, 'ptz:UP', 3)

    pages.timed_step(c, 'the image parameter page of the silent camera')
    c.click('settingsTab')
    device_pages.open_entry(c, VIDEO_PARAM_ENTRY)
    seen['params_waiting'] = shows(c, 'settingsWaiting', WAITING, 2)
    c.shot(os.path.join(args.shotdir, 'camera-silent-params.png'))
    seen['params_window_answers'] = window_answers(c, 'searchTab', 'searchButton', 'settingsTab')

    pages.timed_step(c, 'a firmware bundle picked for the silent camera')
    firmware_pages.open_maintenance(c)
    c.wait_item('manualUpgradeButton', timeout=20, enabled=True)
    pages.choose_file(c, 'manualUpgradeButton', args.bundle, 'the upgrade of the silent camera starts')
    chosen = time.monotonic()
    try:
        seen['upgrade_wait'] = c.wait_item('waitText', timeout=3)['text']
    except Failed:
        seen['upgrade_wait'] = ''
    seen['upgrade_wait_after_s'] = round(time.monotonic() - chosen, 2)
    c.shot(os.path.join(args.shotdir, 'camera-silent-upgrade.png'))

    pages.timed_step(c, 'the camera answers again')
    mute(args, False)
    try:
        c.wait('every PTZ request read', lambda: len(ptz_requests(args)) >= 2 * len(PTZ_PRESSES), 90)
    except Failed:
        pass
    seen['ptz_requests'] = ptz_requests(args)
    # The upgrade goes on against the camera that answers again; its end is told.
    seen['upgrade_message'] = message_told(c, 90)
    seen['stalls'] = pages.stalls_since(c, began)
    c.close()


def run(c, args, seen):
    {'settings-silent': settings_silent, 'camera-silent': camera_silent}[args.scenario](c, args, seen)
