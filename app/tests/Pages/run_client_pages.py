"""The pages of the real client, driven under xvfb-run as a user would (see ui_driver).

usage: run_client_pages.py flow|errors VELMORAN WORKDIR SHOTDIR [--netns NS] [--device-ip IP]

flow:   adds a device with the address of the LAN-search fake device, finds that device
        by search and adds it, renames, moves, checks, exports, removes everything,
        imports into the empty tree, switches the language (restart), and reads the tree
        and the language of the second run.
errors: wrong name, address and port refused in the device form; a refused login in the
        form's test and on connect; an unwritable export path; an unreadable and a
        broken import file; nothing changes.
wizard: the set-up wizard's start page, its search lists the fake device with the
        outcome of its logins, the checked device goes through every stage (each
        dialog confirmed) into the tree with one QR code, and the wizard closes.
wizard-preview: the wizard finds a fake ZV recorder (--zv-fake, started inside --netns on
        the loopback --device-ip, port 9988, the address the test's LAN-search fake
        announces from the device's namespace), logs in
        with the typed pair and previews it: four views each show the clip; closing the
        preview window ends the device's four previews.
windows: four extra video windows (a fifth refused), a tree device put into two of
        them, one shown as a map with a picture and an open preview of the fake ZV
        device (--zv-fake, on --device-ip port 9988, the family's default), a tile moved, a window deleted;
        the restarted client shows the windows as they were left.
grid:   the main grid: a view of four channels of the fake ZV device (--zv-fake, on
        --device-ip port 9988) double-clicked in the tree plays live in four tiles, each
        compared with ffmpeg's decode of the clip the device sends; a view of a device
        that does not answer, dropped on the grid, shows its tile without connection.
archive: the same view; the second tile made current plays yesterday from the day
        picker (the days of the month asked for records), is paused, played, made
        faster and slower, moved by a click on the timeline, and plays live again.
export: the same view; the second tile's archive of yesterday, a range of two minutes
        exported as AVI: the wait overlay's progress, the finished dialog, the device's
        download by time and the file ffprobe reads in the export folder; a second export
        cancelled from the overlay ends with no dialog and no file.
window-grids: the same view put into two open extra video windows: each window's grid
        plays its four tiles at once through its own camera manager; closing one leaves
        the other playing.
tools:  the same view; the PTZ buttons of the current tile, a snapshot, the sound,
        full screen on a double click and back.
faults: a view of the device (--device-ip) with a wrong password shows no connection
        after one login; the device killed and started again, and a preview of a
        second device (--gone-ip) that stalls for five seconds: the tile plays again.
crowd:  sixteen fake ZV devices (--device-ip and the fifteen addresses after it), one
        channel each: the view of all sixteen opens and closes again while the GUI
        thread's stalls are watched; the client's threads are counted with one tile,
        with sixteen, and with one tile again.
users:  connects a fake ZV recorder (--device-ip) with two accounts and opens its
        user-management page: each account's group, its user and its rights.
ipchannels: connects a fake Morvik recorder (platform/morvik/tests, inside --netns on
        loopback) with two IP channels, lists them, refuses an address above 255 in the
        editor and writes a good one, which the re-read table shows.
settings: connects a fake ZV recorder (--zv-fake, started inside --netns on loopback),
        reads its settings menu, the cloud information page and its QR code (zbarimg),
        checks the password page, reboots the device from the service page, connects
        again and restores its factory defaults (a reboot follows).
settings-pages: the recording, motion and log pages of the same recorder (run_settings_pages.py):
        the log newest first, a recording save, a motion save with an edited grid and
        e-mail notice, each checked against what the recorder was written.
settings-firmware: the firmware page upgrades a fake ZV camera from the fake firmware
        server (run_settings_firmware.py).
settings-firmware-silent: the same page when the firmware server takes the question and
        never answers: the GUI thread goes on, the user is told once the client gives up.
settings-wifi: the Wi-Fi page of a Morvik IP camera, its save compared with what the
        camera received (run_settings_wifi.py).
wizard-recorder, wizard-cameras: the wizard's every stage against a fake ZV recorder and
        camera that log in with the factory pair (run_wizard_setup.py), in either mode.
settings-device: the network, time, storage and log pages of a fake ZV recorder
        (run_settings_device.py): each save compared with what the recorder received.
map-preview: a map window of the fake ZV device (--zv-fake, on --device-ip), which answers a
        preview's open late: a tile's preview closed, and the map closed, before the
        answer; the GUI thread's stalls and the decoders started afterwards; a preview
        that waits for the answer plays.
persons: a face terminal (the Optrinet fake, --optrinet-fake, on --device-ip port 36123, and its person
        service, --terminal-fake, on port 8011) with 45 persons: its person database page, three page
        buttons, the last page of five, a person opened in the form.
slow-disk: tree edits on a disk whose flushes are slow, and a restart (run_slow_disk.py).
Prints one JSON line with what was seen; "failed" names the step that did not happen."""
import argparse
import ctypes
import datetime
import json
import os
import signal
import struct
import subprocess
import sys
import time

import ui_driver
from ui_driver import Failed

PASSWORD = 'Pw-never-logged-7731'
NEW_PASSWORD = 'Next-pw-never-logged-9'
# The client's and the ZV backend's waits after a reboot and a factory reset, shortened.
# Stretched in slowed builds: an overlay shown for less than the client takes to draw
# a picture of it (a busy GUI thread) would never be seen.
SHORT_DEVICE_WAITS = ('[device]\nrebootWait_ms={r}\nresetWait_ms={s}\n'
                      'zvRebootWait_ms={r}\nzvResetWait_ms={s}\n').format(
                          r=int(700 * ui_driver.TIME_FACTOR), s=int(200 * ui_driver.TIME_FACTOR))
# A ZV device added by hand is tried with the other families first: their login waits,
# shortened (a loopback peer answers at once or never).
SHORT_LOGIN_PROBE = 'loginTimeout_ms=500\n'


def add_device(c, name, address, port, user='admin', password=PASSWORD, save=True):
    c.click('addDeviceButton')
    c.wait_item('deviceName')
    for field, text in (('deviceName', name), ('deviceAddress', address), ('devicePort', port),
                        ('deviceUser', user), ('devicePassword', password)):
        c.type_into(field, text)
    if save:
        c.click('deviceSaveButton')


def change_device_password(c, current, new):
    """The password page filled in and sent; the message it answers with, closed."""
    c.type_into('currentPassword', current)
    c.type_into('newPassword', new)
    c.type_into('confirmPassword', new)
    c.click('changePasswordButton')
    text = c.wait_item('messageText', timeout=15)['text']
    c.click('messageOkButton')
    c.wait_gone('messageText')
    return text


def connect_recorder(c, port, name='Recorder', user='installer'):
    """A recorder on loopback added by hand and connected; its settings opened."""
    add_device(c, name, '127.0.0.1', port, user=user)
    c.wait_item('treeRow:/' + name)
    c.click('treeRow:/' + name)
    c.click('connectButton')
    settings_after_connect(c)


def settings_after_connect(c, entry='settingsEntry:3', timeout=30):
    """A connect brings the live grid to the front; once it is there (and the wait is
    gone), the device's settings are one tab away."""
    c.wait_item('liveTab', timeout=timeout, checked=True)
    c.wait_gone('waitText', timeout=15)
    click_until(c, 'settingsTab', lambda: c.item('settingsTab')['checked'], 'the settings tab')
    c.wait_item(entry, timeout=15)
    # The menu is built from answers read on the pool: its entries may still be moving.
    c.settle()
    return c.item(entry)


def remove(c, path):
    c.click('treeRow:' + path)
    c.click('removeButton')
    # A click that lands while the question is still being laid out is lost.
    click_until(c, 'choice:Delete', lambda: 'choice:Delete' not in c.items(), 'the removal confirmed')
    c.wait_gone('treeRow:' + path)


def flow(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    seen['first_tree'] = c.rows()

    c.step('add device')
    add_device(c, 'Gate', args.device_ip, '34567')
    c.wait_gone('deviceName')
    c.wait_item('treeRow:/Gate')
    seen['gate_detail'] = c.wait_item('treeDetail:/Gate')['text']

    c.step('add folder')
    c.click('addFolderButton')
    c.type_into('nameField', 'Office')
    c.key('Return')
    c.wait_item('treeRow:/Office')

    c.step('search')
    c.type_into('searchLogin', 'admin')
    c.type_into('searchPassword', PASSWORD)
    c.click('searchButton')
    found = 'searchRow:' + args.device_ip
    c.wait_item(found, timeout=15)
    c.wait_item('searchButton', timeout=15, enabled=True)
    seen['search_text'] = c.item('searchText:' + args.device_ip)['text']
    seen['search_mac'] = c.item('searchMac:' + args.device_ip)['text']
    seen['search_state'] = c.item('searchStateLabel')['text']
    c.click('testConnectionAllButton')
    c.wait('ping result', lambda: c.item('searchState:' + args.device_ip)['text'] != '', 10)
    c.click('testLoginAllButton')
    c.wait('login result', lambda: ',' in c.item('searchState:' + args.device_ip)['text'], 10)
    seen['search_tests'] = c.item('searchState:' + args.device_ip)['text']
    c.shot(os.path.join(shots, 'flow-search.png'))
    if args.docs_shot:
        c.shot(args.docs_shot, window_only=True)

    c.step('add found device')
    c.click('searchCheck:' + args.device_ip)
    c.wait_item('searchCheck:' + args.device_ip, checked=True)
    c.click('addToTreeButton')
    c.wait_item('treeRow:/' + args.device_ip)
    c.wait_gone(found)

    c.step('rename')
    c.click('treeRow:/' + args.device_ip)
    c.click('renameButton')
    c.type_into('nameField', 'Yard')
    c.click('nameOkButton')
    c.wait_item('treeRow:/Yard')

    c.step('move')
    c.drag('treeRow:/Yard', 'treeRow:/Office')
    c.wait_item('treeRow:/Office/Yard')
    seen['moved_tree'] = c.rows()

    c.step('filter')
    c.type_into('treeFilter', 'yar')
    c.wait('filtered rows', lambda: c.rows() == ['/Office', '/Office/Yard'])
    seen['filtered_tree'] = c.rows()
    c.type_into('treeFilter', '')
    c.wait('all rows back', lambda: c.rows() == ['/Office', '/Office/Yard', '/Gate'])

    c.step('check')
    c.click('treeCheck:/Gate')
    c.wait_item('treeCheck:/Gate', checkState=2)
    seen['folder_state_gate_checked'] = c.item('treeCheck:/Office')['checkState']
    c.click('checkAllBox')
    c.wait_item('treeCheck:/Office/Yard', checkState=2)
    c.wait_item('treeCheck:/Office', checkState=2)
    c.click('checkAllBox')
    c.wait_item('treeCheck:/Gate', checkState=0)
    c.wait_item('treeCheck:/Office', checkState=0)
    c.click('treeCheck:/Office/Yard')
    c.wait_item('treeCheck:/Office/Yard', checkState=2)
    seen['folder_state_child_checked'] = c.wait_item('treeCheck:/Office')['checkState']
    c.shot(os.path.join(shots, 'flow-tree.png'))

    c.step('export')
    c.click('importExportButton')
    c.click('exportTab')
    # The export page starts from nothing ticked.
    c.wait_item('exportCheck:/Office/Yard', checkState=0)
    c.click('exportCheck:/Office')
    c.wait_item('exportCheck:/Office/Yard', checkState=2)
    seen['export_gate_state'] = c.item('exportCheck:/Gate')['checkState']
    export_file = os.path.join(args.work, 'devices.vdt')
    choose_file(c, 'exportBrowse', export_file, 'export')
    c.wait_item('exportPath', text=export_file)
    c.click('exportButton')
    c.wait_item('openFolderButton')
    seen['export_result'] = c.item('exportResult')['text']
    seen['export_file'] = open(export_file).read() if os.path.exists(export_file) else None
    c.click('importExportClose')
    c.wait_gone('exportPath')

    c.step('remove')
    remove(c, '/Gate')
    remove(c, '/Office')
    c.wait('empty tree', lambda: c.rows() == [])
    seen['emptied_tree'] = c.rows()

    c.step('import')
    c.click('importExportButton')
    c.click('importTab')
    c.type_into('importPath', export_file)
    c.click('importButton')
    c.wait_gone('importPath')
    c.wait_item('treeRow:/Office')
    c.click('treeExpand:/Office')
    c.wait_item('treeRow:/Office/Yard')
    seen['imported_tree'] = c.rows()
    seen['imported_detail'] = c.item('treeDetail:/Office/Yard')['text']

    c.step('language')
    seen['button_text_before'] = c.item('addFolderButton')['text']
    c.click('languageButton')
    c.click('language:de')
    c.click('languageApply')
    seen['restart_question'] = c.wait_item('choiceText')['text']
    c.shot(os.path.join(shots, 'flow-restart-question.png'))
    c.click('choice:Yes')

    c.step('second run')
    c.wait_run(1)
    c.wait_item('treeRow:/Office')
    seen['second_tree'] = c.rows()
    seen['button_text_after'] = c.item('addFolderButton')['text']
    c.click('treeExpand:/Office')
    c.wait_item('treeRow:/Office/Yard')
    seen['second_tree_open'] = c.rows()
    c.shot(os.path.join(shots, 'flow-second-run.png'))
    c.close()


def errors(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)

    c.step('refused form')
    c.click('addDeviceButton')
    c.wait_item('deviceName')
    messages = {}
    c.click('deviceSaveButton')
    messages['empty name'] = c.wait_item('deviceFormError')['text']
    c.type_into('deviceName', 'Gate')
    c.type_into('deviceAddress', '10.201.1.300')
    c.click('deviceSaveButton')
    c.wait('address message', lambda: c.item('deviceFormError')['text'] != messages['empty name'])
    messages['wrong address'] = c.item('deviceFormError')['text']
    c.type_into('deviceAddress', '127.0.0.1')
    c.type_into('devicePort', '70000')
    c.click('deviceSaveButton')
    c.wait('port message', lambda: c.item('deviceFormError')['text'] != messages['wrong address'])
    messages['wrong port'] = c.item('deviceFormError')['text']
    seen['form_messages'] = messages
    seen['form_still_open'] = c.item('deviceName') is not None
    c.shot(os.path.join(shots, 'errors-form.png'))

    c.step('refused login test')
    c.type_into('devicePort', '9')
    c.type_into('devicePassword', PASSWORD)
    c.click('deviceTestButton')
    # The test's own answer: the button is enabled, and the label empty, before the click
    # reaches the pages as well.
    seen['login_test'] = c.wait('login test', lambda: c.item('deviceTestButton')['enabled'] and
                                c.item('deviceTestResult')['text'] not in ('', 'Please wait...') and
                                c.item('deviceTestResult')['text'], 15)
    c.click('deviceCancelButton')
    c.wait_gone('deviceName')
    seen['tree_after_form'] = c.rows()

    c.step('refused connect')
    add_device(c, 'Gate', '127.0.0.1', '9')
    c.wait_item('treeRow:/Gate')
    c.click('treeRow:/Gate')
    c.click('connectButton')
    seen['connect_message'] = c.wait_item('messageText', timeout=15)['text']
    c.wait_gone('waitText')
    c.shot(os.path.join(shots, 'errors-connect.png'))
    c.click('messageOkButton')
    c.wait_gone('messageText')
    seen['tree_after_connect'] = c.rows()
    seen['detail_after_connect'] = c.item('treeDetail:/Gate')['text']

    c.step('channels of a device that refuses the login')
    c.click('treeTabViews')
    c.click('viewsExpand:/Gate')
    c.wait_item('viewsRow:/Gate')
    seen['views_rows'] = c.rows('viewsRow:')
    c.click('treeTabDevices')
    c.wait_item('treeRow:/Gate')

    c.step('unwritable export')
    c.click('importExportButton')
    c.click('exportTab')
    c.click('exportCheck:/Gate')
    c.wait_item('exportCheck:/Gate', checkState=2)
    results = []
    for path in (os.path.join(args.work, 'no-such-folder', 'devices.vdt'), args.work):
        c.type_into('exportPath', path)
        c.click('exportButton')
        c.wait('export answer', lambda: c.item('exportResult') and c.item('exportResult')['text'].endswith(path))
        results.append(c.item('exportResult')['text'])
        seen['open_folder_offered'] = c.item('openFolderButton') is not None
    seen['export_results'] = results
    seen['export_left_nothing'] = not os.path.exists(os.path.join(args.work, 'no-such-folder'))

    c.step('unreadable import')
    broken = os.path.join(args.work, 'broken.vdt')
    with open(broken, 'w') as f:
        f.write('this is no device file')
    c.click('importTab')
    results = []
    for path in (os.path.join(args.work, 'missing.vdt'), broken):
        c.type_into('importPath', path)
        c.click('importButton')
        c.wait('import answer', lambda: c.item('importResult') and c.item('importResult')['text'].endswith(path))
        results.append(c.item('importResult')['text'])
    seen['import_results'] = results
    c.shot(os.path.join(shots, 'errors-import.png'))
    c.click('importExportClose')
    c.wait_gone('importPath')
    seen['tree_after_import'] = c.rows()
    c.close()


def wizard_stages(c, args, seen):
    """Next through every stage of the device page; each dialog a stage opens is shot
    and confirmed. The device cannot be logged in to, so every stage ends failed and
    waits for Next, but for the recorder's stages, which find no recorder and pass."""
    shots = args.shotdir
    dialogs = {'wizardStaticIpDialog': ('wizardStaticIpApply', 'wizard-static-ip.png'),
               'wizardPasswordDialog': ('wizardPasswordApply', 'wizard-password.png'),
               'wizardTimeDialog': ('wizardTimeApply', 'wizard-time.png'),
               'wizardWriteModeDialog': ('wizardWriteModeApply', 'wizard-write-mode.png')}
    seen['stage_dialogs'] = []
    ended = lambda k: any(w in (c.item('wizardStageText:%d' % k) or {}).get('text', '') for w in (' - done', ' - failed'))
    for _ in range(40):
        if c.item('wizardFinalQrCount'):
            break
        shown = [d for d in dialogs if c.item(d)]
        if shown:
            name = shown[0]
            seen['stage_dialogs'].append(c.wait('the stage name', lambda: c.item('wizardStageName')['text']))
            if name == 'wizardPasswordDialog':
                c.type_into('wizardNewPassword', NEW_PASSWORD)
                c.type_into('wizardRepeatPassword', NEW_PASSWORD)
            c.shot(os.path.join(shots, dialogs[name][1]))
            c.click(dialogs[name][0])
            c.wait_gone(name)
            continue
        # Read through waits: between stages an item may be out of the picture for a moment.
        stage = c.wait('the stage name', lambda: c.item('wizardStageName')['text'])
        k = STAGES.index(stage)
        if k > 0 and not ended(k):
            c.wait('stage %s' % stage, lambda: ended(k) or any(c.item(d) for d in dialogs) or
                   c.item('wizardFinalQrCount') or c.item('wizardStageName')['text'] != stage, 40)
            continue
        c.click('wizardNextButton')
        c.wait('stage after %s' % stage, lambda: c.item('wizardStageName')['text'] != stage or
               c.item('wizardFinalQrCount'), 10)
    seen['stage_results'] = [c.item('wizardResult:%d' % k)['text'] for k in range(1, 12)
                             if c.item('wizardResult:%d' % k)]
    seen['final_qr'] = c.wait_item('wizardFinalQrCount')['text']
    c.shot(os.path.join(shots, 'wizard-final.png'))


STAGES = ['SEARCH', 'FIRMWARE UPGRADE', 'RESET SETTINGS', 'OPERATING MODE', 'STATIC IP', 'CHANGE PASSWORD',
          'SET TIME', 'FORMAT STORAGE', 'GET DIGITAL SETTINGS', 'WRITE MODE', 'MOTION SET', 'ADD DEVICE']


def wizard(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    seen['tree_before'] = c.rows()
    status = 'wizardStatus:' + args.device_ip
    final = ('Connection error', 'Wrong user name, e-mail or password', 'Ready')

    c.step('open the wizard')
    c.click('wizardButton')
    c.wait_item('wizardModeCameras')
    c.shot(os.path.join(shots, 'wizard-start.png'))
    click_until(c, 'wizardModeCameras', lambda: 'wizardModeCameras' not in c.items(), 'the mode chosen')
    c.wait_item('wizardSearchButton')
    c.wait_item('wizardRow:' + args.device_ip, timeout=15)
    c.wait('first search', lambda: c.item(status)['text'] in final and
           c.item('wizardSearchButton')['enabled'] and c.item('wizardSelectAll')['enabled'], 30)
    seen['first_status'] = c.item(status)['text']

    c.step('search with a typed pair')
    c.type_into('wizardLogin', 'installer')
    c.type_into('wizardPassword', PASSWORD)
    c.click('wizardSearchButton')
    c.wait('second search', lambda: c.item(status) and c.item(status)['text'] in final and
           c.item('wizardSearchButton')['enabled'] and c.item('wizardSelectAll')['enabled'], 30)
    seen['status'] = c.item(status)['text']
    seen['mac'] = c.item('wizardMac:' + args.device_ip)['text']
    seen['state'] = c.item('wizardState')['text']
    seen['rows'] = c.rows('wizardRow:')
    c.shot(os.path.join(shots, 'wizard-devices.png'))

    c.step('run the stages')
    c.click('wizardCheck:' + args.device_ip)
    c.wait_item('wizardCheck:' + args.device_ip, checked=True)
    wizard_stages(c, args, seen)
    seen['qr'] = c.wait_item('wizardQrCount')['text']
    c.wait('tree row', lambda: len(c.rows()) == len(seen['tree_before']) + 1)
    c.shot(os.path.join(shots, 'wizard-added.png'))

    c.step('close the wizard')
    c.x.close_window('Set-up wizard')
    c.wait_gone('wizardSearchButton')
    c.wait_gone('waitText', timeout=10)
    seen['tree_after'] = c.rows()
    seen['tree_detail'] = c.item('treeDetail:' + seen['tree_after'][-1])['text'] \
        if c.item('treeDetail:' + seen['tree_after'][-1]) else ''
    c.close()


def start_wizard_fake(args):
    """The fake ZV recorder the wizard finds: four channels of one clip, on the loopback
    of the client's namespace at --device-ip, the address the LAN-search fake announces."""
    os.makedirs(args.work, exist_ok=True)
    clip = args.clip = os.path.join(args.work, 'preview.h264')
    make_clip(clip, 'testsrc2', GRID_CLIP_FRAMES, 25)
    proc, _ = spawn_zv_fake(args, ['--host', args.device_ip, '--port', '9988', '--user', 'admin',
                                   '--password', PASSWORD, '--kind', '1', '--channels', '4', '--analog', '4',
                                   '--clip', clip, '--clip-all', '--frames', '100000', '--fps', '10',
                                   '--log', os.path.join(args.work, 'fake.log')])
    return proc


def wizard_preview(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    status = 'wizardStatus:' + args.device_ip
    final = ('Connection error', 'Wrong user name, e-mail or password', 'Ready')

    c.step('find the recorder with the typed pair')
    c.click('wizardButton')
    c.wait_item('wizardModeRecorder')
    click_until(c, 'wizardModeRecorder', lambda: 'wizardModeRecorder' not in c.items(), 'the mode chosen')
    c.wait_item('wizardSearchButton')
    c.wait('first search', lambda: c.item(status) and c.item(status)['text'] in final and
           c.item('wizardSearchButton')['enabled'], 30)
    c.type_into('wizardLogin', 'admin')
    c.type_into('wizardPassword', PASSWORD)
    c.click('wizardSearchButton')
    c.wait('logged in', lambda: c.item(status) and c.item(status)['text'] == 'Ready', 30)
    seen['status'] = c.item(status)['text']

    c.step('preview the recorder')
    c.click('wizardPreview:' + args.device_ip)
    c.wait_item('wizardPreviewView:3', timeout=10)
    seen['views'] = len([n for n in c.items() if n.startswith('wizardPreviewView:')])
    c.wait('four previews', lambda: len(preview_opens(args)) >= 4, 20)
    c.wait('play button back', lambda: c.item('wizardPreviewPlay')['enabled'], 20)
    c.pictures(['wizardPreviewView:%d' % i for i in range(4)], 5)  # for the screenshot
    reference = clip_samples(args.clip)
    shot = os.path.join(shots, 'wizard-preview.png')
    c.shot(shot)
    diffs, contrast = [], []
    for i in range(4):
        got = tile_sample(shot, c.item('wizardPreviewView:%d' % i))
        diffs.append(round(min(mean_difference(got, ref) for ref in reference), 2))
        mean = sum(got) / float(len(got))
        contrast.append(round(sum(abs(x - mean) for x in got) / float(len(got)), 2))
    seen['view_diffs'] = diffs
    seen['view_contrast'] = contrast
    # Channel and stream type of each preview the device was asked for.
    seen['preview_requests'] = sorted(list(struct.unpack_from('<iB', bytes.fromhex(e['payload']), 0))
                                      for e in preview_opens(args))

    c.step('close the preview')
    c.x.close_window('Preview')
    c.wait_gone('wizardPreviewView:0')
    time.sleep(1)
    seen['preview_opens'] = len(preview_opens(args))  # none started again

    c.step('close the wizard')
    c.x.close_window('Set-up wizard')
    c.wait_gone('wizardSearchButton')
    c.wait_gone('waitText', timeout=10)
    c.close()


def make_clip(path, source, frames, gop, size='1920x1080'):
    """An H.264 clip (1920x1080 unless told) that ffmpeg makes from a lavfi source, cut at access unit delimiters."""
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', source + '=size=%s:rate=25' % size,
                    '-frames:v', str(frames), '-g', str(gop), '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
                    '-preset', 'ultrafast', '-bf', '0', '-x264-params', 'aud=1', '-f', 'h264', path],
                   check=True, timeout=60)


def die_with_parent():
    """In the child: ends with this driver, so a driver killed by a time-out leaves no
    fake device holding its address."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def spawn_zv_fake(args, options, quiet=False):
    """The fake ZV device with these options (inside --netns when one is given); its
    process and the port it announces."""
    command = [sys.executable, args.zv_fake] + options
    if args.netns:
        command = ['ip', 'netns', 'exec', args.netns] + command
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True,
                            stderr=subprocess.DEVNULL if quiet else None, preexec_fn=die_with_parent)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if line.startswith('PORT '):
            return proc, line.split()[1]
        if not line and proc.poll() is not None:
            break
    proc.kill()
    raise Failed('the fake ZV device did not start')


def start_zv_fake(args, extra=()):
    """The fake ZV device on its loopback address at the default media port, streaming
    an H.264 clip that ffmpeg makes; its two channels have names."""
    os.makedirs(args.work, exist_ok=True)
    clip = os.path.join(args.work, 'clip.h264')
    make_clip(clip, 'testsrc', 25, 10)
    proc, _ = spawn_zv_fake(args, ['--host', args.device_ip, '--port', '9988',
                                   '--user', 'admin', '--password', PASSWORD, '--channels', '2', '--analog', '2',
                                   '--clip', clip, '--frames', '100000', '--fps', '10', '--dev-flags', '4',
                                   '--reports', os.path.join(args.work, 'reports.json'),
                                   '--param-pages', json.dumps({'names': ['Gate camera', 'Yard camera']}),
                                   '--log', os.path.join(args.work, 'fake.log')] + list(extra))
    return proc


def write_tree(args):
    """The device in the tree, written as the older plain form of the configuration."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    device = {'name': 'Yard', 'udid': 7, 'deviceType': 'Unknown', 'connectionType': 'IP',
              'address': args.device_ip, 'velmoranID': '', 'mediaPort': 9988, 'login': 'admin',
              'password': PASSWORD, 'channelCount': 2}
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False,
                         'deviceTree': [{'Device': device}]}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


def write_short_search(args):
    """A configuration of nothing but a short LAN search (a second of scanning): the fake
    answers the loopback namespace at once."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump({'config': {'configVersion': '0.0.4', 'searchTime_s': 2}}, f)


def window_rows(c):
    return [name for name in sorted(c.items()) if name.startswith('windowRow:')]


def windows(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    main_window = 'Velmoran'

    def front(title=main_window):
        c.raise_window(title)

    c.step('open the windows page')
    c.click('videoWindowsTab')
    c.wait_item('newWindowButton')
    seen['count_before'] = c.item('windowsCount')['text']

    c.step('four windows')
    for n in range(1, 5):
        c.click('newWindowButton')
        c.wait_item('windowRow:%d' % n)
        front()
        # Only the first two stay open: the grids of the others would log in too.
        if n > 2:
            c.click('windowOpen:%d' % n)
            c.wait_item('windowOpen:%d' % n, text='Open')
    seen['rows'] = window_rows(c)
    seen['fifth_refused'] = not c.wait_item('newWindowButton')['enabled']
    seen['count_full'] = c.item('windowsCount')['text']
    c.click('windowOpen:2')
    c.wait_item('windowOpen:2', text='Open')

    c.step('fill two windows')
    # Filled while closed: an open grid would play (and log in to) its new tiles at once.
    c.click('windowOpen:1')
    c.wait_item('windowOpen:1', text='Open')
    c.click('treeRow:/Yard')
    c.click('windowAdd:1')
    c.wait_item('windowInfo:1', text='grid, 2 tiles')
    c.click('windowAdd:2')
    c.wait_item('windowInfo:2', text='grid, 2 tiles')

    c.step('map window')
    picture = os.path.join(args.work, 'site-plan.jpg')
    subprocess.run(['convert', '-size', '800x500', 'gradient:#35513a-#8aa27a', '-fill', '#5a4a3a',
                    '-draw', 'rectangle 120,90 380,260', '-draw', 'rectangle 480,300 700,440', picture],
                   check=True, timeout=30)
    c.click('windowType:1')
    c.wait_item('windowInfo:1', text='map, 2 tiles')
    c.click('windowOpen:1')
    c.wait_item('windowOpen:1', text='Close')
    front('Video window 1')
    c.type_into('mapPicturePath', 'file://' + picture)
    c.click('mapPictureButton')
    c.wait('map logins', lambda: c.item('mapStatus') and c.item('mapStatus')['text'] == 'Cameras connected: 2', 20)
    seen['map_status'] = c.item('mapStatus')['text']
    c.click('mapMarker:0')
    c.wait_item('mapPreview:0')
    c.wait_item('mapPreviewName:0', text='Gate camera')
    c.wait('the preview plays', lambda: len(preview_opens(args)) >= 1, 10)
    seen['preview_name'] = c.item('mapPreviewName:0')['text']

    c.step('alarm')
    # Motion on the device's first channel: the first tile's camera; its preview opens.
    c.click('mapMarker:0')
    c.wait('preview closed', lambda: not c.item('mapPreview:0'), 5)
    with open(os.path.join(args.work, 'reports.json'), 'w') as f:
        json.dump({'device': [{'type': 191, 'layout': '616', 'channel': 1, 'status': 1}]}, f)
    args.fake.send_signal(signal.SIGUSR1)
    seen['alarm_entry'] = c.wait_item('alarmEntry:0', timeout=15)['text']
    c.wait_item('mapPreview:0')
    c.wait('the preview plays again', lambda: len(preview_opens(args)) >= 2, 10)
    # A few pictures of the clip for the screenshot: the map's preview is a painted view,
    # which counts none.
    time.sleep(0.5)
    c.shot(os.path.join(shots, 'windows-map.png'))

    c.step('move and delete')
    front()
    c.click('windowMove:2')
    c.wait_item('windowInfo:2', text='grid, 1 tiles')
    c.wait_item('windowInfo:3', text='grid, 1 tiles')
    c.click('windowDelete:4')
    # The deletion is asked first.
    click_until(c, 'choice:Delete', lambda: 'choice:Delete' not in c.items(), 'the deletion confirmed')
    c.wait_gone('windowRow:4')
    seen['new_enabled_after_delete'] = c.wait_item('newWindowButton')['enabled']
    # Waited for: a slowed client's list is laid out again after the deletion, and a
    # picture taken meanwhile may hold no row.
    seen['infos'] = [c.wait_item('windowInfo:%d' % n)['text'] for n in (1, 2, 3)]
    c.shot(os.path.join(shots, 'windows-page.png'))

    c.step('close the map')
    c.click('windowOpen:1')
    c.wait_item('windowOpen:1', text='Open')
    c.wait_gone('mapStatus')
    c.close()


# The device answers a preview's open this late: long beside the GUI's 200 ms (stretched
# in slowed builds), and always under the library's 15 s wait for an answer, past which
# the client gives the link up.
MAP_REPLY_MS = min(int(2500 * ui_driver.TIME_FACTOR), 12000)


def open_map(c, args, front):
    """One extra window of the device's two tiles, shown as a map with a picture, its
    tiles logged in."""
    c.click('videoWindowsTab')
    c.wait_item('newWindowButton')
    c.click('newWindowButton')
    c.wait_item('windowRow:1')
    front()
    c.click('treeRow:/Yard')
    c.click('windowAdd:1')
    c.wait_item('windowInfo:1', text='grid, 2 tiles')
    picture = os.path.join(args.work, 'site-plan.jpg')
    subprocess.run(['convert', '-size', '800x500', 'gradient:#35513a-#8aa27a', '-fill', '#5a4a3a',
                    '-draw', 'rectangle 120,90 380,260', picture], check=True, timeout=30)
    c.click('windowType:1')
    c.wait_item('windowInfo:1', text='map, 2 tiles')
    front('Video window 1')
    c.type_into('mapPicturePath', 'file://' + picture)
    c.click('mapPictureButton')
    c.wait('map logins', lambda: c.item('mapStatus') and c.item('mapStatus')['text'] == 'Cameras connected: 2', 20)


def map_preview(c, args, seen):
    """Previews of a map tile closed, and the map closed, while the device has not yet
    answered the preview's open: the GUI thread is not held up, and the late answer's
    frames reach no decoder (the client logs the codec of every decoder it starts)."""
    shots = args.shotdir
    c.wait_run(0)

    def front(title='Velmoran'):
        c.raise_window(title)

    def link_end(link):
        """What became of a preview link: 'replied' or 'closed_unanswered'."""
        for e in fake_log(args):
            if e.get('task') == 'preview' and e.get('link') == link:
                for key in ('replied', 'closed_unanswered'):
                    if key in e:
                        return key
        return None

    def open_pending():
        before = len(preview_opens(args))
        c.click('mapMarker:0')
        c.wait_item('mapPreview:0')
        c.wait('the open reached the device', lambda: len(preview_opens(args)) > before, 10)
        return preview_opens(args)[-1]['link']

    def stop_pending(name, stop, gone):
        """Opens tile 0's preview, stops it (stop) while its open waits for the answer,
        and sees through the answer's time."""
        link = open_pending()
        log_at = len(c.log())
        began = time.time() * 1000
        stop()
        c.wait(name + ' done', gone, 5)
        ended = time.time() * 1000
        seen[name + '_pending'] = link_end(link) != 'replied'
        c.wait('the device gave its answer up', lambda: link_end(link) is not None, MAP_REPLY_MS / 1000.0 + 10)
        time.sleep(1.5)  # the late answer's frames, had the link been answered
        seen[name + '_link'] = link_end(link)
        seen[name + '_stalls'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
        seen[name + '_decoders'] = c.log()[log_at:].count('Codec ID')

    c.step('the map')
    open_map(c, args, front)
    seen['map_status'] = c.item('mapStatus')['text']

    c.step('a preview closed before the answer')
    stop_pending('stop', lambda: c.click('mapMarker:0'), lambda: not c.item('mapPreview:0'))

    c.step('a preview that waits for the answer')
    link = open_pending()
    log_at = len(c.log())
    c.wait('the answer', lambda: link_end(link) == 'replied', MAP_REPLY_MS / 1000.0 + 10)
    c.wait('the preview decodes', lambda: 'Codec ID' in c.log()[log_at:], 10)
    # A few pictures of the clip for the screenshot: the map's preview is a painted view,
    # which counts none.
    time.sleep(1)
    c.shot(os.path.join(shots, 'map-preview.png'))
    seen['late_decoders'] = c.log()[log_at:].count('Codec ID')
    c.click('mapMarker:0')
    c.wait('preview closed', lambda: not c.item('mapPreview:0'), 5)

    c.step('the map closed before the answer')

    def close_map():
        front()
        c.click('windowOpen:1')

    stop_pending('close', close_map, lambda: not c.item('mapStatus'))
    seen['closed_open'] = c.item('windowOpen:1')['text']
    c.close()


def windows_restarted(c, seen):
    c.wait_run(0)
    c.click('videoWindowsTab')
    c.wait_item('windowRow:3')
    seen['second_rows'] = window_rows(c)
    seen['second_infos'] = [c.item('windowInfo:%d' % n)['text'] for n in (1, 2, 3)]
    seen['second_open'] = [c.item('windowOpen:%d' % n)['text'] for n in (1, 2, 3)]
    c.shot(os.path.join(c.work, 'restarted.png'))
    c.close()


GRID_CLIP_FRAMES = 25
SAMPLE_W, SAMPLE_H = 64, 36


def start_grid_fake(args):
    """The fake ZV device with four channels, each playing one clip that ffmpeg makes
    (testsrc2, 1080p25, one key frame, the stream starting at it)."""
    os.makedirs(args.work, exist_ok=True)
    clip = args.clip = os.path.join(args.work, 'grid.h264')
    make_clip(clip, 'testsrc2', GRID_CLIP_FRAMES, 25)
    proc, _ = spawn_zv_fake(args, ['--host', args.device_ip, '--port', '9988',
                                   '--user', 'admin', '--password', PASSWORD, '--channels', '4', '--analog', '4',
                                   '--clip', clip, '--clip-all', '--frames', '100000', '--fps', '10',
                                   '--log', os.path.join(args.work, 'fake.log')] + archive_records(args)
                            + export_records(args))
    return proc


# Seconds of recording an export sends, at their own pace: the cancel step must find the
# export still running in a slowed build too.
EXPORT_SECONDS = int(4 * ui_driver.TIME_FACTOR)


def export_records(args):
    """For the export scenario: a download by time sends a few seconds of the day's
    recording, at a pace the progress can be watched at."""
    if args.scenario != 'export':
        return []
    return ['--dl-max-seconds', str(EXPORT_SECONDS), '--dl-tail', '0', '--dl-fps', '25']


def archive_records(args):
    """For the archive scenario: one recording over the whole of yesterday, the answer to
    every record search."""
    if args.scenario not in ('archive', 'export'):
        return []
    y = datetime.date.today() - datetime.timedelta(days=1)
    return ['--param-pages', json.dumps({'recordings': [{'day': [y.year, y.month, y.day],
                                                         'begin': [0, 0, 0], 'end': [23, 59, 59]}]})]


def grid_device(name, address, password=PASSWORD):
    return {'name': name, 'udid': 7, 'deviceType': 'DVR', 'connectionType': 'IP', 'address': address,
            'velmoranID': '', 'mediaPort': 9988, 'login': 'admin', 'password': password, 'channelCount': 4}


def write_grid_tree(args):
    """Two views: four channels of the fake device, and one channel of a device on an
    address where nothing listens."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    yard = grid_device('Yard', args.device_ip)
    gone = grid_device('Gone', args.gone_ip)
    live = {'View': {'name': 'Yard view', 'viewType': 4, 'children': [
        {'ViewChannel': {'name': 'Yard %d' % (i + 1), 'channelID': i, 'position': i, 'device': yard}}
        for i in range(4)]}}
    lost = {'View': {'name': 'Gone view', 'viewType': 1, 'children': [
        {'ViewChannel': {'name': 'Gone 1', 'channelID': 0, 'position': 0, 'device': gone}}]}}
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False,
                         'deviceTree': [live, lost]}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


def samples(raw):
    size = SAMPLE_W * SAMPLE_H * 3
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / float(len(a))


def clip_samples(clip):
    """Every frame of the clip as ffmpeg decodes it, scaled to the sample size."""
    out = subprocess.run(['ffmpeg', '-loglevel', 'error', '-i', clip, '-vf',
                          'scale=%d:%d:flags=area' % (SAMPLE_W, SAMPLE_H), '-f', 'rawvideo', '-pix_fmt', 'rgb24',
                          '-'], check=True, timeout=60, stdout=subprocess.PIPE).stdout
    return samples(out)


def tile_sample(shot, item):
    """The picture of a tile on the screenshot: the 16:9 box the view draws it in."""
    w, h = item['w'], item['h']
    scale = min(w / 1920.0, h / 1080.0)
    bw, bh = int(round(1920 * scale)), int(round(1080 * scale))
    bx, by = item['x'] + (w - bw) // 2, item['y'] + (h - bh) // 2
    out = subprocess.run(['convert', shot, '-crop', '%dx%d+%d+%d' % (bw, bh, bx, by), '+repage', '-resize',
                          '%dx%d!' % (SAMPLE_W, SAMPLE_H), '-depth', '8', 'rgb:-'],
                         check=True, timeout=30, stdout=subprocess.PIPE).stdout
    return out


def grid(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('open the view of four channels')
    open_view(c, 'treeRow:/Yard view', lambda: c.item('mainTile:3'), 'four tiles')
    # A tile's state label goes away with the camera's OK, as its first picture comes.
    for i in range(4):
        c.wait('tile %d playing' % i, lambda: c.item('mainTile:%d' % i) and not c.item('mainTileState:%d' % i), 20)
    seen['tiles'] = len([n for n in c.items() if n.startswith('mainTile:')])
    c.pictures(['mainTileVideo:%d' % i for i in range(4)], 5)
    c.step('compare the tiles with ffmpeg')
    reference = clip_samples(args.clip)
    seen['clip_frames'] = len(reference)
    shot = os.path.join(shots, 'grid-live.png')
    c.shot(shot)
    if args.docs_shot:
        c.shot(args.docs_shot, window_only=True)
    diffs, others = [], []
    for i in range(4):
        item = c.item('mainTileVideo:%d' % i) or c.item('mainTile:%d' % i)
        got = tile_sample(shot, item)
        scores = [mean_difference(got, ref) for ref in reference]
        diffs.append(round(min(scores), 2))
        # How far the picture is from a plain grey field of its own mean: a black or
        # empty tile scores low here and fails the other measure.
        mean = sum(got) / float(len(got))
        others.append(round(sum(abs(x - mean) for x in got) / float(len(got)), 2))
    seen['tile_diffs'] = diffs
    seen['tile_contrast'] = others
    c.step('open the view of a device that does not answer')
    c.drag('treeRow:/Gone view', 'videoGrid')
    c.wait_item('mainTileState:0', timeout=30, text='No connection')
    seen['gone_state'] = c.item('mainTileState:0')['text']
    seen['gone_tiles'] = len([n for n in c.items() if n.startswith('mainTile:')])
    c.shot(os.path.join(shots, 'grid-gone.png'))
    c.close()


CROWD = 16


def crowd_addresses(args):
    first = args.device_ip.rsplit('.', 1)
    return ['%s.%d' % (first[0], int(first[1]) + i) for i in range(CROWD)]


def start_crowd_fakes(args):
    """One fake ZV device on each address, one channel playing a small clip."""
    os.makedirs(args.work, exist_ok=True)
    clip = os.path.join(args.work, 'crowd.h264')
    make_clip(clip, 'testsrc2', 25, 25, size='640x360')
    args.fakes = {}
    for n, address in enumerate(crowd_addresses(args)):
        args.fakes[address], _ = spawn_zv_fake(args, ['--host', address, '--port', '9988', '--user', 'admin',
                                                      '--password', PASSWORD, '--channels', '1', '--analog', '1',
                                                      '--clip', clip, '--frames', '100000', '--fps', '10'],
                                               quiet=True)


def write_crowd_tree(args):
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    devices = [dict(grid_device('Crowd %d' % (n + 1), a), channelCount=1)
               for n, a in enumerate(crowd_addresses(args))]
    crowd = {'View': {'name': 'Crowd view', 'viewType': CROWD, 'children': [
        {'ViewChannel': {'name': 'Crowd %d' % (n + 1), 'channelID': 0, 'position': n, 'device': d}}
        for n, d in enumerate(devices)]}}
    one = {'View': {'name': 'One view', 'viewType': 1, 'children': [
        {'ViewChannel': {'name': 'Crowd 1', 'channelID': 0, 'position': 0, 'device': devices[0]}}]}}
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False,
                         'deviceTree': [crowd, one]}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


def client_threads(c):
    try:
        return len(os.listdir('/proc/%d/task' % c.proc.pid))
    except OSError:
        return -1


def steady_threads(c, limit=50):
    """The client's thread count once two of the probe's pictures in a row found it the same."""
    count = client_threads(c)
    for _ in range(limit):
        c.ticks(1)
        now, count = count, client_threads(c)
        if now == count:
            break
    return count


def playing(c, tiles):
    """The grid has this many tiles (it keeps four for a single channel), none waiting."""
    items = c.items()
    return (len([n for n in items if n.startswith('mainTile:')]) == tiles and
            not [n for n in items if n.startswith('mainTileState:')])


def open_view(c, row, done, what):
    """Double-clicks a view until done() holds (a loaded machine can take the two
    clicks for two single ones)."""
    for attempt in range(2):
        c.click(row, double=True)
        try:
            return c.wait(what, done, 30)
        except Failed:
            if attempt:
                raise


STOP_SECONDS = 0.4 * ui_driver.TIME_FACTOR


def crowd(c, args, seen):
    c.wait_run(0)
    seen['threads_idle'] = steady_threads(c)
    c.step('the stall watch sees a stopped client')
    stopped = time.time() * 1000
    os.kill(c.proc.pid, signal.SIGSTOP)
    # Longer in a slowed build: on a loaded machine the watch's deduction of run-queue
    # waits (its own and the render threads') left a 400 ms stop under its report bound.
    time.sleep(STOP_SECONDS)
    os.kill(c.proc.pid, signal.SIGCONT)
    c.wait('the stop reported', lambda: [ms for at, ms in c.read().get('stalls', []) if at >= stopped], 5)
    seen['stop_stall'] = max(ms for at, ms in c.read().get('stalls', []) if at >= stopped)
    seen['stop_ms'] = int(STOP_SECONDS * 1000)
    c.step('one tile')
    open_view(c, 'treeRow:/One view', lambda: c.item('mainTileVideo:0') and playing(c, 4), 'one tile playing')
    c.pictures(['mainTileVideo:0'], 10)  # its decoding under way, every thread of it started
    seen['threads_one'] = steady_threads(c)
    c.step('the sixteen devices connect')
    began = time.time() * 1000
    open_view(c, 'treeRow:/Crowd view', lambda: playing(c, CROWD), 'sixteen tiles playing')
    ended = time.time() * 1000
    seen['connect_seconds'] = round((ended - began) / 1000.0, 2)
    c.ticks(2)  # a stall shows in the file at the probe's next write
    seen['stalls'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    seen['threads_sixteen'] = client_threads(c)
    c.shot(os.path.join(args.shotdir, 'crowd.png'))
    c.step('back to one tile')
    # The grid keeps its sixteen tiles, the closed ones showing their last picture: the
    # threads tell that they closed.
    videos = lambda: sorted(n for n in c.items() if n.startswith('mainTileVideo:'))
    began = time.time() * 1000
    open_view(c, 'treeRow:/One view', lambda: client_threads(c) <= seen['threads_one'] and len(videos()) == 1,
              'the closed tiles\' threads and pictures gone')
    ended = time.time() * 1000
    c.ticks(2)  # a stall shows in the file at the probe's next write
    # Sixteen logouts and camera stops: none of them on the GUI thread.
    seen['stalls_back'] = [ms for at, ms in c.read().get('stalls', []) if began <= at <= ended + 200]
    seen['threads_one_again'] = client_threads(c)
    seen['videos_one_again'] = videos()
    c.close()


def fake_log(args, name='fake.log'):
    """The JSON lines of the fake device's log so far."""
    try:
        with open(os.path.join(args.work, name)) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def play_opens(args):
    """Each record play the device was asked for: link, channel and the start and end
    time it names."""
    out = []
    for e in fake_log(args):
        if e.get('task') == 'playback' and e.get('main') == 121:
            p = bytes.fromhex(e['payload'])
            _, channel, _ = struct.unpack_from('<IiI', p, 0)
            out.append({'link': e['link'], 'channel': channel,
                        'begin': '%04d-%02d-%02d %02d:%02d:%02d' % struct.unpack_from('<HBBBBB', p, 12),
                        'end': '%04d-%02d-%02d %02d:%02d:%02d' % struct.unpack_from('<HBBBBB', p, 20)})
    return out


def play_requests(args, link):
    """The (main, sub) of what the client sent on a record play link after opening it."""
    return [(e['main'], e['sub']) for e in fake_log(args)
            if e.get('task') == 'playback' and e.get('link') == link and e.get('main') != 121]


def preview_opens(args):
    return [e for e in fake_log(args) if e.get('task') == 'preview' and e.get('main') == 71]


def open_yard_view(c, args):
    """The view of four channels double-clicked in the tree, every tile playing. The grid
    keeps four tiles and shows no state before its set-up even starts: the set-up has
    ended once it made the first tile current and the device saw each tile's preview, so
    a later click on a tile is not undone by it."""
    c.step('open the view of four channels')
    open_view(c, 'treeRow:/Yard view', lambda: c.item('mainTile:3'), 'four tiles')
    c.wait('the set-up made the first tile current', lambda: c.item('mainTile:0')['checked'], 20)
    c.wait('a preview for each tile', lambda: len(preview_opens(args)) >= 4, 20)
    for i in range(4):
        c.wait('tile %d playing' % i, lambda: c.item('mainTile:%d' % i) and not c.item('mainTileState:%d' % i), 20)


def open_yesterday(c, seen):
    """The current tile's archive, the day before the client's today picked in the day
    picker: (today, yesterday). Today is the day the picker opens on, the client's own, so
    that a midnight between the driver's clock and the client's changes nothing; the
    summary names it for the test."""
    c.click('archiveButton')
    c.wait_item('archiveTimeline')
    shown = c.wait('the day the picker opens on', lambda: [k for k, v in c.items().items()
                                                           if k.startswith('archiveDay:') and v.get('checked')])
    # The picker takes room from the tiles: until both are laid out, a click meant for a
    # day can land on a tile and make it current.
    c.wait('the picker laid out below the tiles', lambda: c.item(shown[0])['y'] >=
           c.item('mainTile:2')['y'] + c.item('mainTile:2')['h'])
    c.settle()
    today = datetime.date.fromisoformat(shown[0].split(':', 1)[1])
    seen['today'] = today.isoformat()
    yesterday = today - datetime.timedelta(days=1)
    day = 'archiveDay:' + yesterday.isoformat()
    if yesterday.month != today.month:
        click_until(c, 'archivePrevMonth', lambda: c.item(day), 'the month before')
    click_until(c, day, lambda: c.item(day)['checked'], 'yesterday chosen')
    return today, yesterday


def make_current(c, tile):
    """A click on the tile, and the tile is the grid's current one."""
    click_until(c, 'mainTile:%d' % tile, lambda: c.item('mainTile:%d' % tile)['checked'], 'tile %d current' % tile)


def click_until(c, name, done, what):
    """Clicks the item until done() holds, twice at most: a loaded client can miss a click
    that lands while its pages are still being laid out."""
    for attempt in range(2):
        c.click(name)
        try:
            return c.wait(what, done)
        except Failed:
            if attempt:
                raise


def tile_picture(c, shot, i, reference):
    """Mean difference of a tile from the nearest frame of the clip, and its contrast."""
    item = c.item('mainTileVideo:%d' % i) or c.item('mainTile:%d' % i)
    got = tile_sample(shot, item)
    diff = min(mean_difference(got, ref) for ref in reference)
    mean = sum(got) / float(len(got))
    return round(diff, 2), round(sum(abs(x - mean) for x in got) / float(len(got)), 2)


def archive(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    open_yard_view(c, args)
    live_links = len(preview_opens(args))
    c.step('the second tile is current')
    make_current(c, 1)
    c.step('archive')
    today, yesterday = open_yesterday(c, seen)
    # Archive mode opened today's play first; the chosen day's comes after it.
    seen['first_play'] = c.wait('record play asked for', lambda: play_opens(args) and
                                play_opens(args)[-1]['begin'].startswith(yesterday.isoformat()) and
                                play_opens(args)[-1], 15)
    c.wait('tile 1 shows the record', lambda: c.item('mainTileState:1') is None or
           c.item('mainTileState:1')['text'] != 'Connecting...', 15)
    c.pictures(['mainTileVideo:1'], 10)  # of the record, past the live ones still on their way
    reference = clip_samples(args.clip)
    shot = os.path.join(shots, 'archive-play.png')
    c.shot(shot)
    seen['archive_picture'] = tile_picture(c, shot, 1, reference)
    seen['archive_state'] = (c.item('mainTileState:1') or {}).get('text', '')
    seen['other_tiles_live'] = [c.item('mainTileState:%d' % i) is None for i in (0, 2, 3)]
    link = seen['first_play']['link']

    c.step('play controls')
    for button in ('archivePause', 'archivePlay'):
        before = len(play_requests(args, link))
        c.click(button)
        c.wait(button + ' reaches the device', lambda: len(play_requests(args, link)) > before, 8)
    # The speed is the player's own pacing: nothing goes to the device.
    opened = len(play_opens(args))
    c.click('archiveFaster')
    c.click('archiveSlower')
    time.sleep(1)  # a window: a change of speed opens no new play
    seen['control_requests'] = play_requests(args, link)
    seen['speed_new_plays'] = len(play_opens(args)) - opened
    seen['control_errors'] = c.log().count('VSDK_archiveVideoPlayControl() error:')

    c.step('seek by click')
    opened = len(play_opens(args))
    c.click_at('archiveTimeline', 720.5 / 1440)
    seen['seek_play'] = c.wait('a play from the clicked minute', lambda: len(play_opens(args)) > opened and
                               play_opens(args)[-1], 15)
    hour, minute = seen['seek_play']['begin'][11:16].split(':')
    seen['seek_minute'] = int(hour) * 60 + int(minute)
    # The grid's clock shows the new minute once the pages have caught up with the play.
    clicked = ' %s:%s' % (hour, minute)
    try:
        seen['seek_time'] = c.wait('the clock at the clicked minute', lambda: c.item('archiveTime')['text']
                                   if c.item('archiveTime')['text'].endswith(clicked) else None)
    except Failed:
        seen['seek_time'] = (c.item('archiveTime') or {}).get('text')  # the test names what it shows
    c.shot(os.path.join(shots, 'archive-seek.png'))
    seen['day_checks'] = c.log().count('checkArchiveDateAsync date:')
    # The shown month's days up to today, and the month before when it was opened.
    seen['days_asked'] = today.day + (yesterday.day if yesterday.month != today.month else 0)
    seen['marks'] = sorted(k for k in c.items() if k.startswith('archiveMark:'))

    c.step('back to live')
    c.click('liveButton')
    c.wait_gone('archiveTimeline')
    c.wait('the tile plays live again', lambda: len(preview_opens(args)) > live_links, 15)
    seen['live_again_channel'] = struct.unpack_from('<i', bytes.fromhex(preview_opens(args)[-1]['payload']), 0)[0]
    c.close()


def downloads(args):
    """Each record download the device was asked for: channel and the items' times."""
    out = []
    for e in fake_log(args):
        if e.get('task') == 'download' and 'items' in e:
            item = bytes.fromhex(e['items'][0])
            out.append({'channel': e.get('channel'), 'by_time': e.get('reserved'),
                        'begin': '%04d-%02d-%02d %02d:%02d:%02d' % struct.unpack_from('<HBBBBB', item, 4),
                        'end': '%04d-%02d-%02d %02d:%02d:%02d' % struct.unpack_from('<HBBBBB', item, 12)})
    return out


def export(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    open_yard_view(c, args)
    make_current(c, 1)
    c.step('archive of yesterday')
    _, yesterday = open_yesterday(c, seen)
    c.wait('record play asked for', lambda: play_opens(args) and
           play_opens(args)[-1]['begin'].startswith(yesterday.isoformat()), 15)

    c.step('a range that is no time')
    # The button as the pages show it once they show the typed text (it follows the text
    # in the same picture), not as it was before the keys arrived.
    c.type_into('archiveExportFrom', '25:00')
    c.wait_item('archiveExportFrom', text='25:00')
    seen['bad_range_enabled'] = c.wait_item('archiveExportButton')['enabled']
    c.type_into('archiveExportFrom', '10:15')
    c.type_into('archiveExportTo', '10:14')
    c.wait('the range typed', lambda: c.item('archiveExportFrom')['text'] == '10:15' and
           c.item('archiveExportTo')['text'] == '10:14')
    seen['reversed_range_enabled'] = c.wait_item('archiveExportButton')['enabled']

    c.step('export two minutes')
    c.type_into('archiveExportTo', '10:16')
    c.wait_item('archiveExportButton', enabled=True)
    folder = os.path.join(args.work, 'Pictures', 'Velmoran_Snapshots')
    c.click('archiveExportButton')
    texts = []
    deadline = time.monotonic() + 60 * ui_driver.TIME_FACTOR
    while time.monotonic() < deadline and not c.item('downloadingFinishedText'):
        w = c.item('waitText')
        if w and c.item('waitOverlay') and (not texts or texts[-1] != w['text']):
            texts.append(w['text'])
        time.sleep(0.05)
    seen['wait_texts'] = texts
    seen['finished_text'] = c.wait_item('downloadingFinishedText', timeout=5)['text']
    c.shot(os.path.join(shots, 'export-finished.png'))
    # The overlay closes right after the dialog opens.
    try:
        c.wait_gone('waitOverlay', timeout=5)
    except Failed:
        pass
    seen['overlay_after'] = c.item('waitOverlay') is not None
    c.click('downloadingFinishedOk')
    c.wait_gone('downloadingFinishedText')
    seen['downloads'] = downloads(args)
    seen['export_seconds'] = EXPORT_SECONDS
    seen['folder'] = folder
    seen['files'] = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    probes = {}
    for name in seen['files']:
        probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                                'format=format_name,duration:stream=codec_type,codec_name,width,height',
                                '-of', 'json', os.path.join(folder, name)],
                               capture_output=True, text=True, timeout=30)
        try:
            probes[name] = json.loads(probe.stdout)
        except ValueError:
            probes[name] = {'error': probe.stderr[-400:]}
    seen['probes'] = probes
    seen['progress_lines'] = c.log().count('archive progress ')

    c.step('a cancelled export')
    c.type_into('archiveExportFrom', '11:00')
    c.type_into('archiveExportTo', '11:01')
    c.click('archiveExportButton')
    c.wait('the second download', lambda: len(downloads(args)) >= 2, 10)
    c.click('waitCancelButton')
    c.wait_gone('waitOverlay')
    time.sleep(EXPORT_SECONDS + 1)  # longer than the download would have taken
    seen['cancel_dialog'] = c.item('downloadingFinishedText') is not None
    seen['cancel_overlay'] = c.item('waitOverlay') is not None
    seen['cancel_files'] = sorted(n for n in os.listdir(folder) if n.endswith('.avi'))
    seen['cancel_stop_errors'] = c.log().count('Error while export stop')
    c.close()


def window_grids(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('two windows')
    c.click('videoWindowsTab')
    c.wait_item('newWindowButton')
    for n in (1, 2):
        c.click('newWindowButton')
        c.wait_item('windowRow:%d' % n)
        c.raise_window('Velmoran')
    c.step('the view in both: the open grids connect')
    opened = len(preview_opens(args))
    seen['before_add'] = len([n for n in c.items() if n.startswith('gridTileVideo:')])
    c.click('treeRow:/Yard view')
    for n in (1, 2):
        c.click('windowAdd:%d' % n)
        c.wait_item('windowInfo:%d' % n, text='grid, 4 tiles')
        c.raise_window('Velmoran')
    c.wait('eight previews', lambda: len(preview_opens(args)) - opened >= 8, 30)
    # The second window's tiles may reach the picture of the pages after its previews.
    c.wait('eight tiles', lambda: len([n for n in c.items() if n.startswith('gridTileVideo:')]) >= 8, 20)
    c.wait('every tile playing', lambda: not [n for n in c.items() if n.startswith('gridTileState:')], 20)
    seen['videos'] = sorted(n for n in c.items() if n.startswith('gridTileVideo:'))
    seen['previews'] = len(preview_opens(args)) - opened
    seen['preview_channels'] = sorted(struct.unpack_from('<i', bytes.fromhex(e['payload']), 0)[0]
                                      for e in preview_opens(args)[opened:])
    c.pictures(seen['videos'], 5)
    c.raise_window('Video window 2')
    c.shot(os.path.join(shots, 'window-grids.png'))
    c.raise_window('Velmoran')
    c.step('close the first window')
    c.click('windowOpen:1')
    c.wait_item('windowOpen:1', text='Open')
    # The first window's tiles gone, and the second's still drawing pictures.
    rest = seen['videos'][4:]
    c.wait('the first window\'s tiles gone',
           lambda: sorted(n for n in c.items() if n.startswith('gridTileVideo:')) == rest, 10)
    c.pictures(rest, 5)
    seen['after_close_states'] = sorted(n for n in c.items() if n.startswith('gridTileState:'))
    seen['after_close_videos'] = sorted(n for n in c.items() if n.startswith('gridTileVideo:'))
    c.close()


def tools(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    open_yard_view(c, args)
    make_current(c, 2)

    c.step('PTZ')
    c.click('ptzButton')
    c.wait_item('ptz:UP')
    for name in ('UP', 'LEFT_DOWN', 'ZOOM_IN', 'FOCUS_FAR'):
        c.click('ptz:' + name)
    c.shot(os.path.join(shots, 'tools-ptz.png'))
    c.click('ptzButton')
    c.wait_gone('ptz:UP')
    seen['ptz_device'] = [e['command'] for e in fake_log(args) if e.get('task') == 'ptz']
    seen['ptz_lines'] = [line.split('] ', 1)[-1].strip() for line in c.log().splitlines()
                         if 'StartCommand() ' in line or 'StopCommand() ' in line]

    c.step('snapshot')
    c.click('snapshotButton')
    seen['snapshot_message'] = c.wait_item('messageText', timeout=10)['text']
    # A click that lands while the message is still being laid out is lost.
    click_until(c, 'messageOkButton', lambda: 'messageText' not in c.items(), 'the snapshot message closed')
    path = seen['snapshot_message'].split('\n')[-1]
    seen['snapshot_in_folder'] = os.path.dirname(path) == os.path.join(args.work, 'Pictures', 'Velmoran_Snapshots')
    probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_name,width,height',
                            '-of', 'csv=p=0', path], capture_output=True, text=True, timeout=20)
    seen['snapshot_probe'] = probe.stdout.strip()

    c.step('sound')
    c.click('soundButton')
    seen['sound_on_current'] = c.wait_value('soundButton', 'checked', True)
    make_current(c, 0)
    seen['sound_on_other'] = c.wait_value('soundButton', 'checked', False)
    make_current(c, 2)
    seen['sound_back'] = c.wait_value('soundButton', 'checked', True)

    c.step('full screen')
    c.click('mainTile:2', double=True)
    c.wait_gone('mainTile:0')
    c.wait_gone('deviceTreePage')
    c.settle()
    seen['full_tile'] = c.item('mainTile:2')
    seen['full_window'] = c.item('ApplicationWindow')
    c.shot(os.path.join(shots, 'tools-full-screen.png'))
    c.click('mainTile:2', double=True)
    c.wait_item('mainTile:0')
    c.wait_item('deviceTreePage')
    c.settle()
    seen['grid_back'] = len([n for n in c.items() if n.startswith('mainTile:')])
    c.close()


WRONG_PASSWORD = 'Wrong-pw-never-logged-5'


def start_fault_fake(args, address, log, extra=()):
    """A fake ZV device of four channels playing the grid clip, logging its logins."""
    proc, _ = spawn_zv_fake(args, ['--host', address, '--port', '9988', '--user', 'admin', '--password', PASSWORD,
                                   '--channels', '4', '--analog', '4', '--clip', args.clip, '--clip-all',
                                   '--frames', '100000', '--fps', '10', '--apply-user-writes',
                                   '--log', os.path.join(args.work, log)] + list(extra))
    return proc


def start_fault_fakes(args):
    """The device of --device-ip as it is, and the one of --gone-ip whose first preview
    stalls for five seconds."""
    os.makedirs(args.work, exist_ok=True)
    args.clip = os.path.join(args.work, 'grid.h264')
    make_clip(args.clip, 'testsrc2', GRID_CLIP_FRAMES, 25)
    args.fakes = {'yard': start_fault_fake(args, args.device_ip, 'yard.log'),
                  'stall': start_fault_fake(args, args.gone_ip, 'stall.log',
                                            ['--scenario', 'stall', '--after', '40', '--times', '1',
                                             '--stall-ms', '5000'])}


def write_fault_tree(args):
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)

    def view(name, device, count):
        return {'View': {'name': name, 'viewType': 4 if count > 1 else 1, 'children': [
            {'ViewChannel': {'name': '%s %d' % (name, i + 1), 'channelID': i, 'position': i, 'device': device}}
            for i in range(count)]}}
    tree = [view('Locked view', grid_device('Locked', args.device_ip, WRONG_PASSWORD), 4),
            view('Yard view', grid_device('Yard', args.device_ip), 1),
            view('Stall view', grid_device('Stall', args.gone_ip), 1)]
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False, 'deviceTree': tree}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


def moving(c, tile, shots):
    """Whether the tile's picture changes between two screenshots (the clip plays)."""
    a, b = os.path.join(shots, 'moving-a.png'), os.path.join(shots, 'moving-b.png')
    c.shot(a)
    # Three pictures drawn; a stalled tile draws none, and 0.4 s is the window in which
    # they may come.
    name = 'mainTileVideo:%d' % tile
    first = (c.item(name) or {}).get('drawn', 0)
    try:
        c.wait('pictures of tile %d' % tile, lambda: (c.item(name) or {}).get('drawn', 0) >= first + 3,
               0.4 / ui_driver.TIME_FACTOR)
    except Failed:
        pass
    c.shot(b)
    item = c.item('mainTileVideo:%d' % tile) or c.item('mainTile:%d' % tile)
    if not item:
        return False
    first, second = tile_sample(a, item), tile_sample(b, item)
    mean = sum(second) / float(len(second))
    contrast = sum(abs(x - mean) for x in second) / float(len(second))
    return contrast > 20 and mean_difference(first, second) > 0.5


def logins(args, log):
    return [e['ok'] for e in fake_log(args, log) if e.get('task') == 'login']


def faults(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('a wrong password')
    open_view(c, 'treeRow:/Locked view', lambda: all(c.item('mainTileState:%d' % i) for i in range(4)),
              'locked view open')
    for i in range(4):
        c.wait_item('mainTileState:%d' % i, timeout=20, text='No connection')
    time.sleep(2)  # no second try comes
    seen['locked_states'] = [c.item('mainTileState:%d' % i)['text'] for i in range(4)]
    seen['locked_logins'] = logins(args, 'yard.log')
    seen['locked_errors'] = [line.split('VSDK_login() error:', 1)[1].strip() for line in c.log().splitlines()
                             if 'VSDK_login() error:' in line]
    c.shot(os.path.join(shots, 'faults-wrong-password.png'))

    c.step('the device goes away and comes back')
    open_view(c, 'treeRow:/Yard view', lambda: c.item('mainTile:0') and not c.item('mainTileState:0') and
              moving(c, 0, shots), 'yard playing')
    args.fakes['yard'].kill()
    args.fakes['yard'].wait(10)
    # Away longer than the first reconnect's pause: the device comes back after a refused attempt.
    time.sleep(6)
    seen['away_still'] = not moving(c, 0, shots)
    opened = len(preview_opens_in(args, 'yard.log'))
    args.fakes['yard'] = start_fault_fake(args, args.device_ip, 'yard.log')
    back = time.monotonic()
    c.wait('yard plays again', lambda: len(preview_opens_in(args, 'yard.log')) > opened and moving(c, 0, shots), 30)
    seen['back_seconds'] = round(time.monotonic() - back, 1)
    c.shot(os.path.join(shots, 'faults-back.png'))

    c.step('the stream stalls')
    open_view(c, 'treeRow:/Stall view', lambda: c.item('mainTile:0') and not c.item('mainTileState:0') and
              moving(c, 0, shots), 'stall view playing')
    c.wait('the stall', lambda: any('stalled' in e for e in fake_log(args, 'stall.log')), 30)
    time.sleep(1)  # a window: the pictures already sent drain, and no more may come
    seen['stalled_still'] = not moving(c, 0, shots)
    c.wait('the device resumes', lambda: any('resumed' in e for e in fake_log(args, 'stall.log')), 15)
    resumed = time.monotonic()
    c.wait('stall view plays again', lambda: moving(c, 0, shots), 30)
    seen['resume_seconds'] = round(time.monotonic() - resumed, 1)
    seen['stall_links'] = len(preview_opens_in(args, 'stall.log'))
    c.close()


def preview_opens_in(args, log):
    return [e for e in fake_log(args, log) if e.get('task') == 'preview' and e.get('main') == 71]


GUARD_PASSWORD = 'Guard-pw-never-logged-5'


def users(c, args, seen):
    """The user-management page of the fake ZV recorder with two accounts."""
    shots = args.shotdir
    c.wait_run(0)
    # Only the ZV superuser (admin) is offered the page.
    fake, port = spawn_zv_fake(args, ['--host', args.device_ip, '--user', 'admin', '--password', PASSWORD,
                                      '--kind', '1', '--channels', '4', '--analog', '4', '--apply-user-writes',
                                      '--users', json.dumps([['admin', 3, PASSWORD],
                                                             ['guard', 1, GUARD_PASSWORD]]),
                                      '--log', os.path.join(args.work, 'zv-device.log')], quiet=True)
    try:
        c.step('connect the recorder')
        add_device(c, 'Recorder', args.device_ip, port, user='admin')
        c.wait_item('treeRow:/Recorder')
        c.click('treeRow:/Recorder')
        c.click('connectButton')
        settings_after_connect(c)
        c.step('the users page')
        c.click('settingsSection:devices.settings.users')
        c.click('settingsEntry:8')
        c.wait_item('userGroupRow:GUARD', timeout=15)
        c.wait_gone('waitText', timeout=15)
        seen['groups'] = sorted(n.split(':', 1)[1] for n in c.items() if n.startswith('userGroupRow:'))
        c.step('the guard group')
        c.click('userGroupRow:GUARD')
        c.wait_item('userRow:guard')
        seen['users'] = sorted(n.split(':', 1)[1] for n in c.items() if n.startswith('userRow:'))
        seen['ticked'] = sorted(n.split(':', 1)[1] for n, v in c.items().items()
                                if n.startswith('userRightRow:') and v.get('checked'))
        c.step('the guard user')
        c.click('userRow:guard')
        c.wait_item('userNameField', text='guard')
        # The user's form is in the lower half of the page, which scrolls.
        seen['user_group'] = scroll_to(c, 'userGroupChoice', 'pageUserManagement').get('displayText')
        c.settle()
        c.shot(os.path.join(shots, 'users.png'))
        c.step('the guard disabled')
        # The user's form is in the lower half of the page, which scrolls.
        scroll_to(c, 'editUserButton', 'pageUserManagement')
        c.click('userEnabled')
        c.click('editUserButton')
        written = c.wait('the user written', lambda: [e for e in zv_log(args) if e.get('task') == 'param' and
                                                      e.get('op') == 'write' and e.get('page') == 505], 15)
        c.wait_gone('waitText', timeout=15)
        # Each account's entry: the enabled byte at 35, its name at 112.
        entries = [bytes.fromhex(e) for e in written[-1].get('elements', [])]
        seen['written_enabled'] = {e[112:144].split(b'\0')[0].decode(): e[35] for e in entries if len(e) >= 144}
        seen['messages_after_edit'] = [line.split('Message shown: ', 1)[1] for line in c.log().splitlines()
                                       if 'Message shown: ' in line]
        c.close()
    finally:
        fake.kill()
        fake.wait(10)


def persons(c, args, seen):
    """The person database page of a face terminal with 45 persons on its white list."""
    shots = args.shotdir
    c.wait_run(0)
    face = os.path.join(args.work, 'face.jpg')
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120',
                    '-frames:v', '1', face], check=True, timeout=30)
    log = os.path.join(args.work, 'terminal.log')
    fake = subprocess.Popen([sys.executable, args.terminal_fake, log, '--host', args.device_ip, '--port', '8011',
                             '--lifetime', '120', '--persons', json.dumps({'2': 45}), '--photo', face],
                            stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
    # The terminal's own device service: the Optrinet fake on the family's port.
    device = subprocess.Popen([sys.executable, args.optrinet_fake, '--host', args.device_ip, '--port', '36123'],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)

    def tell(line):
        device.stdin.write(line + '\n')
        device.stdin.flush()
        return device.stdout.readline().strip()

    try:
        if not fake.stdout.readline().startswith('PORT '):
            raise Failed('the fake terminal did not start')
        if not device.stdout.readline().startswith('PORT '):
            raise Failed('the Optrinet fake did not start')
        reply = json.dumps({'Ret': 100, 'SessionID': '0x00000012', 'ChannelNum': 1, 'DeviceType': 'IPC',
                            'AliveInterval': 20})
        # A face terminal is a camera of one channel.
        info = json.dumps({'VideoInChannel': 1, 'DigChannel': 0, 'SoftWareVersion': 'V2.4.1.6.30.0',
                           'SerialNo': 'FT0001'})
        for line in ('key ' + args.optrinet_key, 'password ' + PASSWORD.encode().hex(),
                     'reply ' + reply.encode().hex(), 'value SystemInfo ' + info.encode().hex()):
            if not tell(line).startswith('OK'):
                raise Failed('the Optrinet fake refused: ' + line.split()[0])
        c.step('connect the terminal')
        add_device(c, 'Terminal', args.device_ip, '36123', user='admin')
        c.wait_item('treeRow:/Terminal')
        c.click('treeRow:/Terminal')
        c.click('connectButton')
        settings_after_connect(c, 'settingsSection:devices.settings.users')
        c.step('the person database page')
        c.click('settingsSection:devices.settings.users')
        c.click('settingsEntry:9')
        c.wait_item('personCell:0:1', timeout=20)
        c.wait_gone('waitText', timeout=15)
        seen['pages'] = sorted(n for n in c.items() if n.startswith('personPageButton:'))
        seen['first_ids'] = [c.item('personCell:%d:1' % r)['text'] for r in range(3)]
        c.settle()
        c.shot(os.path.join(shots, 'persons.png'))
        c.step('the last page')
        c.click('personPageButton:3')
        c.wait_item('personCell:0:1', timeout=15, text='w41')
        c.wait_gone('waitText', timeout=15)
        c.wait_gone('personCell:5:1', timeout=10)  # the first page's rows gone from the table
        c.settle()
        seen['last_ids'] = sorted(c.item(n)['text'] for n in c.items() if n.startswith('personCell:') and
                                  n.endswith(':1'))
        c.step('a person opened')
        c.click('personCell:1:4')
        c.click('personEditButton')
        c.wait_item('personNameField', text='Person 2-42')
        c.settle()
        c.shot(os.path.join(shots, 'persons-form.png'))
        with open(log) as f:
            seen['terminal_actions'] = [json.loads(json.loads(line)['body'])['Data'].get('Action') for line in f]
        c.close()
    finally:
        fake.kill()
        fake.wait(10)
        device.kill()
        device.wait(10)


def start_zv_recorder(args):
    """The fake ZV recorder on the namespace's loopback; its process and port."""
    return spawn_zv_fake(args, ['--user', 'installer', '--password', PASSWORD,
                                '--mac', '00:11:22:33:44:55', '--kind', '1', '--channels', '8', '--analog', '4',
                                '--apply-user-writes', '--log', os.path.join(args.work, 'zv-device.log')],
                         quiet=True)


def zv_log(args):
    """The JSON lines the fake device logged."""
    try:
        with open(os.path.join(args.work, 'zv-device.log')) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def zv_logins(args):
    """Whether each login the fake device saw gave its current password."""
    return [line['ok'] for line in zv_log(args) if line.get('task') == 'login']


def zv_reboots(args):
    return len([line for line in zv_log(args) if line.get('task') == 'test' and line.get('code') == 303])


REBOOTING = 'Rebooting the device...'


def watch_waits(c, args, reboots, timeout=30):
    """The texts of the wait overlay until the device took `reboots` reboot commands in
    all and the reboot's overlay has come and gone. The overlay is asked for before the
    command goes out, but a slowed client can write a picture still without it after the
    device counted the command: an empty picture then is not yet the end."""
    texts = []

    def done():
        text = (c.item('waitText') or {}).get('text')
        if text and text not in texts:
            texts.append(text)
        return zv_reboots(args) >= reboots and text is None and texts[-1:] == [REBOOTING]

    c.wait('the overlay of the service', done, timeout)
    return texts


def menu_rows(c):
    # The menu comes from the device's answers, read on the pool: a slowed client may still
    # be laying it out when its first entry shows.
    c.settle()
    items = c.items()
    found = [(v['y'], v['text']) for k, v in items.items()
             if k.startswith('settingsSection:') or k.startswith('settingsEntry:')]
    return [text for _, text in sorted(found)]


def read_qr(c, path, name='cloudQrCode'):
    """The text of the QR code item `name` in the screenshot at path, read as a phone would."""
    qr = c.wait_item(name)
    crop = path + '.crop.png'
    subprocess.run(['convert', path, '-crop', '%dx%d+%d+%d' % (qr['w'], qr['h'], qr['x'], qr['y']),
                    '-bordercolor', 'white', '-border', '20', crop], timeout=20, check=False)
    out = subprocess.run(['zbarimg', '--quiet', '--raw', crop], capture_output=True, text=True, timeout=20)
    return out.stdout.strip()


def settings(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    fake, port = start_zv_recorder(args)
    try:
        c.step('connect the recorder')
        add_device(c, 'Recorder', '127.0.0.1', port, user='installer')
        c.wait_item('treeRow:/Recorder')
        c.click('treeRow:/Recorder')
        c.click('connectButton')
        settings_after_connect(c)
        seen['menu'] = menu_rows(c)
        c.shot(os.path.join(shots, 'settings-menu.png'))

        c.step('cloud information')
        c.click('settingsEntry:3')
        c.wait_item('cloudMac')
        c.wait('MAC shown', lambda: c.item('cloudMac')['text'] != '', 5)
        seen['cloud_mac'] = c.item('cloudMac')['text']
        # An empty label has no size and is not listed.
        seen['cloud_model'] = (c.item('cloudModel') or {}).get('text', '')
        seen['cloud_firmware'] = (c.item('cloudFirmware') or {}).get('text', '')
        seen['web_access_offered'] = c.item('webAccessButton') is not None
        c.settle()
        shot = os.path.join(shots, 'settings-cloud-information.png')
        c.shot(shot)
        seen['qr'] = read_qr(c, shot)

        c.step('password page')
        c.click('settingsSection:devices.settings.users')
        c.click('settingsEntry:7')
        c.wait_item('currentPassword')
        seen['password_login'] = c.item('passwordLogin')['text']
        c.type_into('currentPassword', 'wrong-one')
        c.type_into('newPassword', 'Next-pw-1')
        c.type_into('confirmPassword', 'Next-pw-1')
        c.click('changePasswordButton')
        seen['password_wrong_current'] = c.wait('error', lambda: c.item('passwordError')['text'], 5)
        c.type_into('currentPassword', PASSWORD)
        c.type_into('confirmPassword', 'Next-pw-2')
        c.click('changePasswordButton')
        c.wait('mismatch', lambda: c.item('passwordError')['text'] != seen['password_wrong_current'], 5)
        seen['password_mismatch'] = c.item('passwordError')['text']
        seen['password_changed'] = change_device_password(c, PASSWORD, NEW_PASSWORD)
        # The page's own check knows the new password now.
        c.type_into('currentPassword', NEW_PASSWORD)
        c.type_into('newPassword', 'a')
        c.type_into('confirmPassword', 'b')
        c.click('changePasswordButton')
        seen['password_check_after'] = c.wait_item('passwordError')['text']

        c.step('connect again with the new password')
        c.click('treeRow:/Recorder')
        c.click('connectButton')
        c.wait('second login', lambda: len(zv_logins(args)) >= 2, 20)
        settings_after_connect(c, timeout=20)
        # The new menu opens its first page in place of the password page.
        c.wait_gone('currentPassword', timeout=20)
        seen['device_logins'] = zv_logins(args)

        c.step('service: reboot')
        c.click('settingsSection:devices.settings.maintenance')
        c.click('settingsEntry:6')
        c.click('rebootButton')
        seen['reboot_waits'] = watch_waits(c, args, 1)
        seen['reboot_messages'] = (c.item('messageText') or {}).get('text', '')
        c.shot(os.path.join(shots, 'settings-rebooted.png'))

        c.step('connect after the reboot')
        logins = len(zv_logins(args))
        c.click('treeRow:/Recorder')
        c.click('connectButton')
        c.wait('login after the reboot', lambda: len(zv_logins(args)) > logins, 20)
        settings_after_connect(c, timeout=20)

        c.step('service: factory reset')
        c.click('settingsSection:devices.settings.maintenance')
        c.click('settingsEntry:6')
        c.click('resetButton')
        # The reset that succeeds chains one reboot.
        seen['reset_waits'] = watch_waits(c, args, 2)
        seen['reset_message'] = (c.item('messageText') or {}).get('text', '')
        seen['device_logins_after'] = zv_logins(args)
        seen['defaults_writes'] = [e['head'] for e in zv_log(args)
                                   if e.get('task') == 'param' and e.get('op') == 'write' and e.get('page') == 521]
        c.close()
    finally:
        fake.kill()
        fake.wait(10)


def settings_pages(c, args, seen):
    # The recording, motion and log pages; a module of its own that uses the helpers here.
    import run_settings_pages
    run_settings_pages.settings_pages(c, args, seen)


def texts(c, args, seen):
    # Every page's texts in one language; a module of its own that uses the helpers here.
    import run_client_details
    run_client_details.texts(c, args, seen)


def small_faults(c, args, seen):
    # Tree clicks, extra windows and removals; in the module of the texts scenario.
    import run_client_details
    run_client_details.small_faults(c, args, seen)


def wizard_setup(c, args, seen):
    # The wizard's stages against fake devices with the factory pair (run_wizard_setup.py).
    import run_wizard_setup
    run_wizard_setup.wizard_setup(c, args, seen)


def wizard_setup_settings(args):
    import run_wizard_setup
    return run_wizard_setup.settings(args)


def settings_device(c, args, seen):
    # The network, time, storage and log pages, each save checked byte by byte (run_settings_device.py).
    import run_settings_device
    run_settings_device.settings_device(c, args, seen)


def settings_wifi(c, args, seen):
    # The Wi-Fi page of a Morvik IP camera, its save checked byte by byte (run_settings_wifi.py).
    import run_settings_wifi
    run_settings_wifi.settings_wifi(c, args, seen)


def settings_firmware(c, args, seen):
    # The firmware page's automatic upgrade against the fake firmware server (run_settings_firmware.py).
    import run_settings_firmware
    run_settings_firmware.settings_firmware(c, args, seen)


def settings_firmware_silent(c, args, seen):
    # The same page against a firmware server that never answers (run_settings_firmware.py).
    import run_settings_firmware
    run_settings_firmware.settings_firmware_silent(c, args, seen)


def settings_device_settings():
    import run_settings_device
    return run_settings_device.SETTINGS


# --- IP channels of a recorder -----------------------------------------------------------

MORVIK_FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'platform', 'morvik', 'tests',
                           'morvik_fake_device.py')


def write_one_device(args, name, udid, device_type, port, channels):
    """A tree of one device on loopback, logged in to with the admin's password."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    device = {'name': name, 'udid': udid, 'deviceType': device_type, 'connectionType': 'IP',
              'address': '127.0.0.1', 'velmoranID': '', 'mediaPort': int(port), 'login': 'admin',
              'password': PASSWORD, 'channelCount': channels}
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False,
                         'deviceTree': [{'Device': device}]}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


def write_morvik_tree(args, port):
    """The Morvik recorder (family 1) in the tree."""
    write_one_device(args, 'Recorder', 1, 'DVR', port, 6)


def ip_channel_cells(c):
    """Channel number -> [status, protocol, address, port] as the table shows them."""
    items = c.items()
    rows = {}
    for name, v in items.items():
        if name.startswith('ipChannelRow:'):
            n = name.split(':', 1)[1]
            rows[n] = [(items.get('ipChannel%s:%s' % (cell, n)) or {}).get('text', '')
                       for cell in ('Status', 'Protocol', 'Address', 'Port')]
    return rows


MORVIK_SETCFG, MORVIK_REMOTE, MORVIK_REMOTE_SIZE, MORVIK_DECODER = 5, 79, 19356, 604


def remote_writes(args):
    """Every write of an IP channel's remote record (command 79, 19356 bytes) the Morvik
    recorder received, read at the record's offsets: Enable 0, ConnType 4, TourIntv 8,
    SingleConnId 12, EnCheckTime 16, 32 decoder entries of 604 bytes from 20 (Enable 0,
    UserName 1, PassWord 65, IPAddress 129, Port 260, Protocol 264, Channel 268,
    Interval 272, ConfName 276, StreamType 340, the RTSP texts 348 and 476), the entry
    count at 19348 and a byte at 19352. DevType (344) is left out: the layer's channel
    record carries no device type to write back."""
    def text(r, at, n):
        return r[at:at + n].split(b'\0')[0].decode('latin-1')

    def word(r, at):
        return struct.unpack_from('<i', r, at)[0]
    out = []
    for e in fake_log(args, 'morvik.log'):
        if e.get('type') != MORVIK_SETCFG or 'body' not in e:
            continue
        body = bytes.fromhex(e['body'])
        cmd, channel = struct.unpack_from('<ii', body, 0)
        if cmd != MORVIK_REMOTE:
            continue
        r = body[8:]
        if not any(r):
            out.append({'channel': channel, 'size': len(r), 'zero': True})
            continue
        d = 20
        out.append({'channel': channel, 'size': len(r), 'enable': r[0], 'conn_type': word(r, 4),
                    'tour': word(r, 8), 'conn_id': word(r, 12), 'check_time': r[16],
                    'count': word(r, 19348), 'last': r[19352],
                    'entry': {'enable': r[d], 'user': text(r, d + 1, 64), 'password': text(r, d + 65, 64),
                              'ip': text(r, d + 129, 128), 'port': word(r, d + 260),
                              'protocol': word(r, d + 264), 'channel': word(r, d + 268),
                              'interval': word(r, d + 272), 'name': text(r, d + 276, 64),
                              'stream': word(r, d + 340),
                              'rtsp': text(r, d + 348, 128) + text(r, d + 476, 128)},
                    'other_entries_zero': not any(r[d + MORVIK_DECODER:19348])})
    return out


def ipchannels(c, args, seen):
    shots = args.shotdir
    fake = args.fake
    c.wait_run(0)
    c.step('connect the recorder')
    c.click('treeRow:/Recorder')
    c.click('connectButton')
    settings_after_connect(c)
    c.click('settingsSection:Video settings')
    c.click('settingsEntry:16')
    c.step('the channel table')
    c.wait('rows', lambda: len(ip_channel_cells(c)) == 2, 15)
    c.wait_gone('waitText', timeout=15)
    seen['table'] = ip_channel_cells(c)
    c.shot(os.path.join(shots, 'ipchannels-table.png'))
    c.step('edit channel 5')
    c.click('ipChannelRow:5')
    c.click('ipChannelsEdit')
    c.wait_item('ipChannelAddress', timeout=10)
    seen['editor_address'] = c.item('ipChannelAddress').get('text')
    c.type_into('ipChannelAddress', '10.0.0.300')
    c.click('ipChannelApply')
    seen['refused'] = c.wait_item('ipChannelError').get('text')
    c.type_into('ipChannelAddress', '10.0.0.8')
    c.shot(os.path.join(shots, 'ipchannels-editor.png'))
    c.click('ipChannelApply')
    c.step('the table after the write')
    c.wait('table again', lambda: ip_channel_cells(c).get('5', [''] * 3)[2] == '10.0.0.8', 20)
    c.wait_gone('waitText', timeout=15)
    seen['table_after'] = ip_channel_cells(c)
    c.shot(os.path.join(shots, 'ipchannels-written.png'))
    c.close()
    seen['fake_alive'] = fake.poll() is None
    seen['remote_writes'] = remote_writes(args)


# --- the PTZ pad right after a connect, the sound, the window's layout ------------------

def write_corner_tree(args):
    """The view of four channels, a view of one tile (channel 2) and the device itself."""
    write_grid_tree(args)
    path = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran', 'config.dat')
    with open(path) as f:
        config = json.load(f)
    yard = grid_device('Yard', args.device_ip)
    config['config']['deviceTree'] = [
        config['config']['deviceTree'][0],
        {'View': {'name': 'Corner view', 'viewType': 1, 'children': [
            {'ViewChannel': {'name': 'Corner', 'channelID': 2, 'position': 0, 'device': yard}}]}},
        {'Device': yard}]
    with open(path, 'w') as f:
        json.dump(config, f)


def ptz_channels(args):
    """The channel of each PTZ request the device got (the first word of its block)."""
    return [struct.unpack_from('<I', bytes.fromhex(e['record']), 0)[0]
            for e in fake_log(args) if e.get('task') == 'ptz']


def ptz_press(c, args, name):
    """The pad opened on the grid as a connect left it, one button pressed and let go,
    the pad closed: the channels the device was told."""
    before = len(ptz_channels(args))
    c.click('ptzButton')
    c.wait_item('ptz:' + name)
    c.click('ptz:' + name)
    c.wait('the device moved', lambda: len(ptz_channels(args)) >= before + 2, 10)
    return ptz_channels(args)[before:]


def ptz_connect(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('a view of four channels, no tile clicked')
    open_yard_view(c, args)
    seen['grid_current'] = [i for i in range(4) if c.item('mainTile:%d' % i)['checked']]
    seen['grid_ptz'] = ptz_press(c, args, 'UP')
    c.settle()
    c.shot(os.path.join(shots, 'ptz-pad.png'))
    if args.docs_shot:
        c.shot(args.docs_shot, window_only=True)
    c.click('ptzButton')
    c.wait_gone('ptz:UP')

    c.step('a view of one tile')
    opened = len(preview_opens(args))
    # The grid keeps its four tiles for one camera; the new set-up shows in the device's
    # preview of channel 2 and in the other tiles going black.
    open_view(c, 'treeRow:/Corner view', lambda: [e for e in preview_opens(args)[opened:]
                                                   if struct.unpack_from('<i', bytes.fromhex(e['payload']), 0)[0] == 2]
              and c.item('mainTileVideo:0') and not c.item('mainTileVideo:1'), 'one tile playing channel 2')
    c.wait('the tile playing and current', lambda: not c.item('mainTileState:0') and
           c.item('mainTile:0')['checked'], 20)
    seen['one_ptz'] = ptz_press(c, args, 'ZOOM_IN')
    c.click('ptzButton')
    c.wait_gone('ptz:ZOOM_IN')
    c.shot(os.path.join(shots, 'ptz-one-tile.png'))
    c.close()


SOUND_PATTERN = [(0.3, True), (0.2, False), (0.6, True), (0.4, False), (0.15, True), (0.35, False),
                 (1.0, True), (1.0, False)]  # four seconds, no two stretches alike
# The device sends the sound in frames of 400 A-law bytes after their 4-byte voice head;
# the client plays all 400.
SOUND_FRAME = 400
SOUND_WINDOW = SOUND_FRAME  # samples of an energy window: what one frame plays


def make_sound(args):
    """The A-law the device sends, made by ffmpeg from a pattern of tone bursts, and
    ffmpeg's decode of it (s16le samples): (alaw path, samples)."""
    import math
    pcm = bytearray()
    n = 0
    for seconds, on in SOUND_PATTERN:
        for _ in range(int(seconds * 8000)):
            v = int(12000 * math.sin(2 * math.pi * 440 * n / 8000.0)) if on else 0
            pcm += struct.pack('<h', v)
            n += 1
    raw, alaw = os.path.join(args.work, 'sound.raw'), os.path.join(args.work, 'sound.alaw')
    with open(raw, 'wb') as f:
        f.write(pcm)
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 's16le', '-ar', '8000', '-ac', '1', '-i', raw,
                    '-c:a', 'pcm_alaw', '-f', 'alaw', alaw], check=True, timeout=60)
    decoded = subprocess.run(['ffmpeg', '-loglevel', 'error', '-f', 'alaw', '-ar', '8000', '-ac', '1', '-i', alaw,
                              '-f', 's16le', '-'], check=True, timeout=60, stdout=subprocess.PIPE).stdout
    samples = struct.unpack('<%dh' % (len(decoded) // 2), decoded[:len(decoded) // 2 * 2])
    return alaw, list(samples)


def envelope(samples):
    out = []
    for at in range(0, len(samples) - SOUND_WINDOW + 1, SOUND_WINDOW):
        w = samples[at:at + SOUND_WINDOW]
        out.append((sum(v * v for v in w) / float(len(w))) ** 0.5)
    return out


def best_correlation(recorded, reference):
    """The highest Pearson correlation of the recorded envelope with the looped
    reference's over every start offset, and that offset in windows."""
    period = len(reference)
    best = (-1.0, 0)
    n = len(recorded)
    if n < 2 or period == 0:
        return best
    mr = sum(recorded) / n
    dr = sum((x - mr) ** 2 for x in recorded) ** 0.5
    for lag in range(period):
        ref = [reference[(i + lag) % period] for i in range(n)]
        mf = sum(ref) / n
        df = sum((x - mf) ** 2 for x in ref) ** 0.5
        if dr == 0 or df == 0:
            continue
        r = sum((a - mr) * (b - mf) for a, b in zip(recorded, ref)) / (dr * df)
        best = max(best, (r, lag))
    return best


def start_sound_fake(args):
    """The grid's device, whose previews also send the sound."""
    os.makedirs(args.work, exist_ok=True)
    clip = args.clip = os.path.join(args.work, 'grid.h264')
    make_clip(clip, 'testsrc2', GRID_CLIP_FRAMES, 25)
    args.alaw, args.reference = make_sound(args)
    proc, _ = spawn_zv_fake(args, ['--host', args.device_ip, '--port', '9988',
                                   '--user', 'admin', '--password', PASSWORD, '--channels', '4', '--analog', '4',
                                   '--clip', clip, '--clip-all', '--frames', '100000', '--fps', '10',
                                   '--preview-audio', args.alaw, '--preview-audio-frame', str(SOUND_FRAME), '--log', os.path.join(args.work, 'fake.log')])
    return proc


def sound(c, args, seen):
    c.wait_run(0)
    open_yard_view(c, args)
    c.step('record the sink')
    recording = os.path.join(args.work, 'recorded.raw')
    env = dict(os.environ, **args.pulse.client_env())
    parec = subprocess.Popen(['parec', '--device=velmoran_null.monitor', '--format=s16le', '--rate=8000',
                              '--channels=1', '--raw', '--latency-msec=20', recording], env=env,
                             stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
    try:
        c.wait('parec records', lambda: os.path.exists(recording) and os.path.getsize(recording) > 0, 10)
        c.step('sound on')
        c.click('soundButton')
        seen['sound_on'] = c.wait_value('soundButton', 'checked', True)
        on_at = os.path.getsize(recording)
        time.sleep(7)
        c.click('soundButton')
        seen['sound_off'] = not c.wait_value('soundButton', 'checked', False)
        time.sleep(0.5)
    finally:
        parec.terminate()
        parec.wait(10)
    with open(recording, 'rb') as f:
        raw = f.read()
    samples = struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])
    # From a second after the click: the output's start and the first packets aside.
    played = samples[on_at // 2 + 8000:on_at // 2 + 8000 + 5 * 8000]
    got, ref = envelope(played), envelope(args.reference)
    seen['recorded_seconds'] = round(len(played) / 8000.0, 2)
    seen['recorded_peak'] = max((abs(v) for v in played), default=0)
    seen['correlation'], seen['lag_windows'] = [round(v, 3) if isinstance(v, float) else v
                                                for v in best_correlation(got, ref)]
    log = c.log() + ''.join(c.output)
    seen['timer_warnings'] = [line for line in log.splitlines() if 'Timers can' in line or 'Timers cannot' in line]
    c.shot(os.path.join(args.shotdir, 'sound.png'))
    c.close()


def window_box(c):
    """The main window as the screen shows it: its header bar's top to its content's bottom."""
    bar, content = c.item('ToolBar'), c.item('ApplicationWindow')
    return {'x': bar['x'], 'y': bar['y'], 'w': content['w'], 'h': content['y'] + content['h'] - bar['y']}


TABS = ('searchTab', 'cloudTab', 'accountsTab', 'videoWindowsTab', 'settingsTab', 'liveTab')


def tab_widths(c):
    """The shown tabs' widths and the widths their titles need."""
    return {name: [c.item(name)['w'], c.item(name)['iw']] for name in TABS if c.item(name)}


def layout(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.settle()
    seen['screen'] = c.item('ApplicationWindow') and window_box(c)
    seen['tabs'] = tab_widths(c)
    seen['tree_width'] = c.item('deviceTreePage')['w']
    c.shot(os.path.join(shots, 'layout-first.png'))

    c.step('connect the device')
    c.click('treeRow:/Yard')
    c.click('connectButton')
    seen['live_in_front'] = c.wait_item('liveTab', timeout=30, checked=True)['checked']
    c.wait('the grid playing', lambda: c.item('mainTileVideo:0') and not c.item('mainTileState:0'), 30)
    # The settings tab joins the row once the connection's facts are in (late in a slow build).
    c.wait_item('settingsTab', timeout=30)
    c.settle()

    c.step('drag the split')
    c.drag_by('mainSplitHandle', 240, 0)
    # A slowed client can look settled while its GUI thread still works through the
    # motion: the window must not move before the drag has landed.
    target = seen['tree_width'] + 240
    try:
        c.wait('the split at its new place', lambda: abs(c.item('deviceTreePage')['w'] - target) <= 8, 10)
    except Failed:
        pass
    c.settle()
    seen['tree_dragged'] = c.item('deviceTreePage')['w']
    # The tab row lays itself out again for the new width: read once it has.
    try:
        c.wait('the tabs laid out', lambda: len(tab_widths(c)) == 6 and
               all(w >= need for w, need in tab_widths(c).values()), 10)
    except Failed:
        pass
    seen['tabs_dragged'] = tab_widths(c)

    c.step('move and size the window')
    c.x.move_resize('Velmoran', 120, 80, 1500, 860)
    c.wait('the window moved', lambda: window_box(c)['w'] == 1500, 10)
    c.settle()
    seen['window_set'] = window_box(c)
    c.shot(os.path.join(shots, 'layout-dragged.png'))
    c.close()


def layout_restarted(c, seen):
    c.wait_run(0)
    c.settle()
    seen['second_window'] = window_box(c)
    seen['second_tree'] = c.item('deviceTreePage')['w']
    seen['second_tabs'] = tab_widths(c)
    c.shot(os.path.join(c.work, 'layout-restarted.png'))
    c.close()



# --- the current tile's picture, the grid's alarms --------------------------------------

def start_alarm_grid_fake(args):
    """The grid's fake device (four channels of one clip) that also sends the device
    reports of reports.json on SIGUSR1."""
    os.makedirs(args.work, exist_ok=True)
    clip = args.clip = os.path.join(args.work, 'grid.h264')
    make_clip(clip, 'testsrc2', GRID_CLIP_FRAMES, 25)
    proc, _ = spawn_zv_fake(args, ['--host', args.device_ip, '--port', '9988',
                                   '--user', 'admin', '--password', PASSWORD, '--channels', '4', '--analog', '4',
                                   '--clip', clip, '--clip-all', '--frames', '100000', '--fps', '10',
                                   '--dev-flags', '4', '--reports', os.path.join(args.work, 'reports.json'),
                                   '--log', os.path.join(args.work, 'fake.log')])
    return proc


def picture_stats(shot, item):
    """Mean and mean absolute deviation of the luma of a tile's picture (0..255): the
    camera changes the luma only, so the colours of the bars stay."""
    got = tile_sample(shot, item)
    luma = [0.299 * got[i] + 0.587 * got[i + 1] + 0.114 * got[i + 2] for i in range(0, len(got) - 2, 3)]
    mean = sum(luma) / float(len(luma))
    return round(mean, 2), round(sum(abs(x - mean) for x in luma) / float(len(luma)), 2)


def slide(c, name, fraction, label):
    """A click on the slider at that fraction: the value it took and what the label reads
    back once the pages show it."""
    before = (c.item(label) or {}).get('text')
    c.click_at(name, fraction)
    value = c.wait('%s moved' % name, lambda: c.item(name).get('value') != 50 and [c.item(name)['value']])[0]
    shown = c.wait('%s read back' % label, lambda: c.item(label)['text'] != before and c.item(label)['text'])
    return value, int(shown)


def picture(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    open_yard_view(c, args)
    make_current(c, 1)
    seen['read_at_start'] = [c.item('brightnessValue')['text'], c.item('contrastValue')['text']]
    tiles = lambda: [c.item('mainTileVideo:%d' % i) for i in range(4)]

    def shoot(name):
        # Past the clip's next key frame, which takes the new values (a key frame every 25
        # pictures, and those decoded before the change still on their way).
        c.pictures(['mainTileVideo:%d' % i for i in range(4)], 35)
        shot = os.path.join(shots, name)
        c.shot(shot)
        return [picture_stats(shot, item) for item in tiles()]

    c.step('the picture as it comes')
    seen['plain'] = shoot('picture-plain.png')
    # Contrast first: a brighter picture clips at white and is flatter by itself.
    c.step('contrast down')
    seen['contrast_set'], seen['contrast_read'] = slide(c, 'contrastSlider', 0.35, 'contrastValue')
    seen['flat'] = shoot('picture-flat.png')
    c.step('brightness up')
    seen['brightness_set'], seen['brightness_read'] = slide(c, 'brightnessSlider', 0.65, 'brightnessValue')
    seen['bright'] = shoot('picture-bright.png')
    c.step('another tile keeps its own values')
    make_current(c, 2)
    seen['read_other'] = [c.wait_item('brightnessValue', text='50')['text'], c.item('contrastValue')['text']]
    make_current(c, 1)
    seen['read_back_again'] = [c.wait('the first tile\'s values', lambda: c.item('brightnessValue')['text'] != '50'
                                      and c.item('brightnessValue')['text']), c.item('contrastValue')['text']]
    c.close()


def grid_alarm(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    open_yard_view(c, args)
    seen['alarms_before'] = sorted(n for n in c.items() if n.startswith('mainTileAlarm:'))
    c.step('motion on the third and fourth channels')
    # The record's channel word is a mask: bits 2 and 3.
    with open(os.path.join(args.work, 'reports.json'), 'w') as f:
        json.dump({'device': [{'type': 191, 'layout': '616', 'channel': 0b1100, 'status': 1}]}, f)
    args.fake.send_signal(signal.SIGUSR1)
    c.wait('two tiles alarmed', lambda: len([n for n in c.items() if n.startswith('mainTileAlarm:')]) == 2, 15)
    c.settle()
    seen['alarmed'] = sorted(n for n in c.items() if n.startswith('mainTileAlarm:'))
    seen['alarm_text'] = c.item('mainTileAlarmText:2')['text']
    seen['current_while_alarmed'] = [c.item('mainTile:%d' % i)['checked'] for i in range(4)]
    c.shot(os.path.join(shots, 'alarm-raised.png'))
    time.sleep(1)  # a window: the alarms stay while nobody looks at their tiles
    seen['alarmed_later'] = sorted(n for n in c.items() if n.startswith('mainTileAlarm:'))
    c.step('the user looks at the third tile')
    make_current(c, 2)
    c.wait_gone('mainTileAlarm:2')
    c.settle()
    seen['alarmed_after_look'] = sorted(n for n in c.items() if n.startswith('mainTileAlarm:'))
    c.shot(os.path.join(shots, 'alarm-looked-at.png'))
    c.step('the fourth tile clicked')
    make_current(c, 3)
    c.wait_gone('mainTileAlarm:3')
    seen['alarmed_at_end'] = sorted(n for n in c.items() if n.startswith('mainTileAlarm:'))
    c.close()


# --- the cloud: a cloud camera's archive, the accounts page -------------------------------

CLOUD_EMAIL = 'user@example.com'
CLOUD_PASSWORD = 'Cloud-pw-never-logged-3'
CLOUD_NEW_PASSWORD = 'Cloud-next-never-logged-4'
CLOUD_RECOVERED = 'Cloud-again-never-logged-5'
CLOUD_DEVICE_PASSWORD = 'Relay-pw-never-logged-6'
CLOUD_SECRETS = (CLOUD_PASSWORD, CLOUD_NEW_PASSWORD, CLOUD_RECOVERED, CLOUD_DEVICE_PASSWORD)
WIFI_PASSWORD = 'Wifi-pw-never-logged-8'  # typed on the Wi-Fi page (run_settings_wifi.py)
FAKE_CLOUD = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'fake_cloud.py')
# The cloud timeline in slices of 30 s: recorded from 10:00 to 12:00.
CLOUD_TIMELINE = [0] * 1200 + [1] * 240 + [0] * 1440


def start_fake_cloud(args, control):
    """fake_cloud.py in a folder of the run's own, with its control file; the client's
    settings and environment to reach it (its CA trusted through SSL_CERT_FILE)."""
    folder = args.cloud_dir = os.path.join(args.work, 'cloud')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'control.json'), 'w') as f:
        json.dump(control, f)
    proc = subprocess.Popen([sys.executable, FAKE_CLOUD, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, preexec_fn=die_with_parent)
    line = proc.stdout.readline()
    try:
        ports = json.loads(line)
    except ValueError:
        proc.kill()
        raise Failed('the fake cloud did not start')
    args.cloud_settings = '[cloud]\napiServer=https://127.0.0.1:%d\n' % ports['https']
    args.cloud_env = {'SSL_CERT_FILE': ports['ca']}
    return proc


def cloud_journal(args):
    try:
        with open(os.path.join(args.cloud_dir, 'journal.jsonl')) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def cloud_requests(args, path):
    return [e for e in cloud_journal(args) if e['path'] == path]


def write_cloud_config(args, password=CLOUD_PASSWORD):
    """The saved cloud account, chosen: the client opens it at start-up."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False, 'deviceTree': [],
                         'cloudAccounts': [{'email': CLOUD_EMAIL, 'password': password}],
                         'devicePickerNumber': 0}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


# --- readable settings pages, the live video page, the column at a disconnection -----

NIGHT_PASSWORD = 'Night-pw-never-logged-3'


def stalls_since(c, began):
    """The GUI thread's stalls the probe saw that began after `began` (ms since the epoch),
    each as [ms, the step it began in], so a failure names the step. The probe stamps a
    stall at its end: one that ends in a watched step may have begun in an earlier one."""
    c.ticks(2)  # a stall shows in the file at the probe's next write
    return [[ms, step_at(c, at - ms)] for at, ms in c.read().get('stalls', []) if at - ms >= began]


def step_at(c, at):
    """The driver's step under way at `at` (ms since the epoch)."""
    name = 'start'
    for when, step in getattr(c, 'step_times', []):
        if when <= at:
            name = step
    return name


def scroll_to(c, name, area, notches=40):
    """Turns the wheel over `area` until `name` is shown whole (at least 20 pixels high)."""
    for _ in range(notches):
        entry = c.item(name)
        if entry and entry['h'] >= 20:
            return entry
        x, y = c.center(area)
        c.wheel_at(x, y)
        c.settle()
    raise Failed('%s not scrolled into view' % name)


def timed_step(c, text):
    if not hasattr(c, 'step_times'):
        c.step_times = []
    c.step_times.append((time.time() * 1000, text))
    c.step(text)


# The step of a file named in the toolkit's file chooser. The widget dialog builds its
# widgets, and takes the typed name, on the GUI thread (some 150 ms here, more on a loaded
# machine): no wait on a device, so the tests hold its stalls to a bound of their own.
CHOOSER = "the toolkit's file chooser"


def choose_file(c, button, path, after):
    """The file path named in the chooser the button opens (the pages lose the focus while
    it is open); the step `after` begins once the pages are quiet again after its close
    (a stall of the close shows in the probe's next picture)."""
    timed_step(c, CHOOSER)
    c.click(button)
    # The chooser has the keyboard: a window that is none of the pages'.
    c.wait('file chooser', lambda: 'focus' not in c.read() and c.state.get('focusWindow') not in
           [w['title'] for w in c.state.get('windows', [])] + [None], 5)
    c.type_keys(path)
    c.key('Return')
    c.settle(quiet=0.5)
    timed_step(c, after)


def unlabelled_fields(c, names):
    """The fields among names that show neither text nor a placeholder."""
    return [n for n in names if c.item(n) is not None and not c.item(n).get('placeholderText')]


def settings_readable(c, args, seen):
    """Two fake ZV recorders: one logged in as an installer (the page a connection opens,
    its live video; the cloud information and password pages without a wait on the GUI
    thread; the settings column hidden at the disconnection a reboot makes and back at
    the next connection), one as admin with two accounts (the user-management page with
    its labelled fields and the rights of a new user)."""
    shots = args.shotdir
    c.wait_run(0)
    installer, installer_port = spawn_zv_fake(args, ['--host', args.device_ip, '--user', 'installer',
                                                     '--password', PASSWORD, '--mac', '00:11:22:33:44:66',
                                                     '--kind', '1', '--channels', '4', '--analog', '4',
                                                     '--log', os.path.join(args.work, 'zv-installer.log')],
                                              quiet=True)
    fake, port = spawn_zv_fake(args, ['--host', args.device_ip, '--user', 'admin', '--password', PASSWORD,
                                      '--kind', '1', '--channels', '4', '--analog', '4', '--apply-user-writes',
                                      '--users', json.dumps([['admin', 3, PASSWORD],
                                                             ['guard', 1, GUARD_PASSWORD]]),
                                      '--log', os.path.join(args.work, 'zv-device.log')], quiet=True)
    try:
        seen['tab_before'] = c.item('settingsTab') is not None
        timed_step(c, 'connect the installer\'s recorder')
        add_device(c, 'Installer', args.device_ip, installer_port, user='installer')
        c.wait_item('treeRow:/Installer')
        add_device(c, 'Recorder', args.device_ip, port, user='admin')
        c.wait_item('treeRow:/Recorder')
        began = time.time() * 1000
        c.click('treeRow:/Installer')
        c.click('connectButton')
        # The live grid comes first; the settings tab then shows the page its menu highlights.
        settings_after_connect(c)
        timed_step(c, 'the page the connection opened')
        c.wait_item('videoDeviceName', timeout=10)
        seen['highlighted_page'] = sorted(n for n in c.items() if n.startswith('page'))
        seen['video_device'] = [c.item(n)['text'] for n in ('videoDeviceName', 'videoDeviceAddress',
                                                            'videoDeviceChannels')]
        seen['menu'] = menu_rows(c)
        c.settle()
        c.shot(os.path.join(shots, 'settings-video.png'))
        if args.docs_menu:
            c.shot(args.docs_menu, window_only=True)
        c.click('videoShowGrid')
        c.wait('the live grid in front', lambda: c.item('videoGrid') is not None, 5)
        seen['grid_in_front'] = c.item('settingsMenu') is None
        c.click('settingsTab')
        c.wait_item('settingsMenu')

        timed_step(c, 'cloud information')
        c.click('settingsEntry:3')
        c.wait('MAC shown', lambda: (c.item('cloudMac') or {}).get('text', '') != '', 10)
        c.wait_gone('waitText', timeout=15)
        seen['cloud_mac'] = c.item('cloudMac')['text']

        timed_step(c, 'password page')
        c.click('settingsSection:devices.settings.users')
        c.click('settingsEntry:7')
        seen['password_changed'] = change_device_password(c, PASSWORD, NEW_PASSWORD)
        seen['connect_stalls'] = stalls_since(c, began)

        timed_step(c, 'the column at a disconnection')
        c.click('settingsSection:devices.settings.maintenance')
        c.click('settingsEntry:6')
        c.click('rebootButton')
        c.wait_gone('settingsMenu', timeout=20)
        seen['tab_after_disconnect'] = c.item('settingsTab') is not None
        c.wait_gone('waitText', timeout=30)
        c.shot(os.path.join(shots, 'settings-disconnected.png'))

        timed_step(c, 'the users page of the admin\'s recorder')
        c.click('treeRow:/Recorder')
        c.click('connectButton')
        settings_after_connect(c, 'settingsMenu')
        seen['tab_after_connect'] = c.item('settingsTab') is not None
        began = time.time() * 1000
        c.click('settingsSection:devices.settings.users')
        c.click('settingsEntry:8')
        c.wait_item('userGroupRow:GUARD', timeout=15)
        c.wait_gone('waitText', timeout=15)
        fields = ['groupsFilter', 'usersFilter', 'groupNameField', 'userNameField', 'userPasswordField',
                  'newUserField', 'newGroupField']
        shown = {n for n in fields if c.item(n) is not None}
        unlabelled = set(unlabelled_fields(c, fields))
        c.settle()
        c.shot(os.path.join(shots, 'settings-users.png'))
        if args.docs_users:
            c.shot(args.docs_users, window_only=True)
        # The lower half of the page, scrolled to: the new user's fields and rights.
        scroll_to(c, 'addUserButton', 'pageUserManagement')
        shown |= {n for n in fields if c.item(n) is not None}
        unlabelled |= set(unlabelled_fields(c, fields))
        seen['fields_shown'] = sorted(shown)
        seen['unlabelled'] = sorted(unlabelled)
        seen['new_rights'] = sorted(n.split(':', 1)[1] for n in c.items() if n.startswith('newRightRow:'))
        seen['new_rights_ticked'] = sorted(n.split(':', 1)[1] for n, v in c.items().items()
                                           if n.startswith('newRightRow:') and v.get('checked'))
        c.settle()
        c.shot(os.path.join(shots, 'settings-users-new.png'))

        timed_step(c, 'a new user with one right less')
        for attempt in range(3):
            if (c.item('newUserGroup') or {}).get('displayText') == 'GUARD':
                break
            c.click('newUserGroup')
            try:
                c.click(c.wait('the group list', lambda: next((n for n in c.items()
                                                               if n.startswith('newUserGroupItem:GUARD')), None), 5))
            except Failed:
                c.key('Escape')  # a popup that opened late
        c.wait('GUARD chosen', lambda: (c.item('newUserGroup') or {}).get('displayText') == 'GUARD', 5)
        c.wait('the group\'s rights', lambda: len([n for n in c.items() if n.startswith('newRightRow:')]) <
               len(seen['new_rights']), 5)
        offered = sorted(n.split(':', 1)[1] for n in c.items() if n.startswith('newRightRow:'))
        seen['guard_rights_offered'] = offered
        # Unticked for the new user (or group) alone: the group keeps its rights.
        dropped = offered[0] if offered else ''
        seen['dropped_right'] = dropped
        if dropped:
            scroll_to(c, 'newRightRow:' + dropped, 'pageUserManagement')
            c.click('newRightRow:' + dropped)
            c.wait_item('newRightRow:' + dropped, checked=False)
        seen['new_rights_after'] = sorted(n.split(':', 1)[1] for n, v in c.items().items()
                                          if n.startswith('newRightRow:') and v.get('checked'))
        # A new group offers every right again, all ticked.
        c.type_into('newGroupField', 'NIGHT')
        c.wait('every right offered', lambda: len([n for n in c.items() if n.startswith('newRightRow:')]) ==
               len(seen['new_rights']), 5)
        seen['new_group_rights'] = sorted(n.split(':', 1)[1] for n, v in c.items().items()
                                          if n.startswith('newRightRow:') and v.get('checked'))
        seen['group_choice_with_new_group'] = (c.item('newUserGroup') or {}).get('enabled')
        seen['add_offered'] = scroll_to(c, 'addUserButton', 'pageUserManagement')['enabled']
        c.settle()
        c.shot(os.path.join(shots, 'settings-users-new-group.png'))
        seen['users_stalls'] = stalls_since(c, began)
        c.close()
    finally:
        for proc in (installer, fake):
            proc.kill()
            proc.wait(10)


OWNER_EMAIL = 'owner@example.com'
OWNER_PASSWORD = 'Cloud-pw-never-logged-4'


def write_cloud_account(args):
    """A saved cloud account, not opened (no chosen account)."""
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    config = {'config': {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False,
                         'cloudAccounts': [{'email': OWNER_EMAIL, 'password': OWNER_PASSWORD}]}}
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump(config, f)


def make_hls(folder, seconds):
    """A cloud recording as the cloud serves it: HLS of one-second segments (testsrc, 640x360)."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25',
                    '-t', str(seconds), '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0',
                    '-g', '25', '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod',
                    '-hls_segment_filename', os.path.join(folder, 'seg%d.ts'), os.path.join(folder, 'playlist.m3u8')],
                   check=True, timeout=120)


def start_cloud_archive(args):
    """The cloud of the account (its gate NVR relayed to the fake ZV device on
    --device-ip, port 9988) with an HLS recording and an archive file for export."""
    os.makedirs(args.work, exist_ok=True)
    hls = args.hls_dir = os.path.join(args.work, 'hls')
    make_hls(hls, 40)
    exported = os.path.join(args.work, 'cloud-export.mp4')
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25',
                    '-t', '3', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', exported],
                   check=True, timeout=60)
    args.clip = os.path.join(args.work, 'grid.h264')
    make_clip(args.clip, 'testsrc2', GRID_CLIP_FRAMES, 25)
    args.fakes = {'cloud': start_fake_cloud(args, {
        'accounts': {CLOUD_EMAIL: CLOUD_PASSWORD}, 'device_password': CLOUD_DEVICE_PASSWORD,
        'access': {'server_addr': args.device_ip, 'server_port': 9988}, 'hls_dir': hls,
        'timeline': CLOUD_TIMELINE, 'files': {'archive_101.mp4': {'path': exported}}})}
    args.fakes['device'], _ = spawn_zv_fake(args, [
        '--host', args.device_ip, '--port', '9988', '--user', 'admin', '--password', CLOUD_DEVICE_PASSWORD,
        '--channels', '2', '--analog', '2', '--clip', args.clip, '--clip-all', '--frames', '100000', '--fps', '10',
        '--log', os.path.join(args.work, 'fake.log')])
    write_cloud_config(args)


def playlists(args):
    """The start time of each playlist the cloud was asked for."""
    return [e['path'].split('/')[4] for e in cloud_journal(args)
            if e['path'].startswith('/extPlayList/') and e['path'].endswith('.m3u8')]


def cloud_archive(c, args, seen):
    shots = args.shotdir
    c.wait_run(0)
    c.step('the cloud tree of the saved account')
    c.click('cloudTab')
    c.wait_item('cloudRow:/Gate NVR', timeout=15)
    c.click('cloudRow:/Gate NVR')
    c.click('cloudConnectButton')
    c.wait('the device connected', lambda: 'DeviceWorker::connectCloudDevice() channel  1' in c.log(), 30)
    c.click('liveTab')
    c.wait_item('mainTile:1', timeout=30)
    c.wait('the set-up made the first tile current', lambda: c.item('mainTile:0')['checked'], 30)
    c.wait('both tiles live', lambda: len(preview_opens(args)) >= 2, 30)
    seen['relay_asked'] = len(cloud_requests(args, '/access/accessDevice'))
    c.wait('tile 0 playing', lambda: not c.item('mainTileState:0'), 20)

    c.step('archive: the cloud recording')
    # The grid's archive position follows the current tile's live minute once a report
    # came in; the archive opens there, or at the day's start before any report.
    live_since = time.localtime()
    seen['live_minutes'] = [live_since.tm_hour * 60 + live_since.tm_min]
    c.click('archiveButton')
    c.wait_item('archiveTimeline')
    seen['source'] = c.wait_item('archiveSource')['text']
    c.wait('the playlist asked for', lambda: playlists(args), 15)
    opened = time.localtime()
    seen['live_minutes'].append(opened.tm_hour * 60 + opened.tm_min)
    shown = c.wait('the day the picker opens on', lambda: [k for k, v in c.items().items()
                                                           if k.startswith('archiveDay:') and v.get('checked')])
    today = shown[0].split(':', 1)[1]
    seen['today'] = today
    c.wait('the day marked', lambda: c.item('archiveMark:' + today), 15)
    seen['marks'] = sorted(k for k in c.items() if k.startswith('archiveMark:'))
    spans = lambda: sorted((v['x'], v['w']) for k, v in c.items().items() if k.startswith('archiveSpan:'))
    c.wait('the recorded spans', lambda: len(spans()) == 240, 10)
    line = c.item('archiveTimeline')
    seen['span_minutes'] = [round((spans()[0][0] - line['x']) * 1440.0 / line['w']),
                            round((spans()[-1][0] + spans()[-1][1] - line['x']) * 1440.0 / line['w'])]
    seen['timeline_asked'] = [e['query'] for e in cloud_requests(args, '/rest/Video/getTimeline')]
    c.pictures(['mainTileVideo:0'], 5)  # a few pictures of the recording
    reference = clip_samples(os.path.join(args.hls_dir, 'playlist.m3u8'))
    live = clip_samples(args.clip)
    shot = os.path.join(shots, 'cloud-archive.png')
    c.shot(shot)
    if args.docs_shot:
        c.shot(args.docs_shot, window_only=True)
    seen['archive_picture'] = list(tile_picture(c, shot, 0, reference))
    seen['live_difference'] = tile_picture(c, shot, 0, live)[0]
    seen['other_tile_live'] = tile_picture(c, shot, 1, live)[0]

    c.step('pause and play')
    c.click('archivePause')
    time.sleep(1)  # a window: no picture comes while paused
    seen['paused_moving'] = moving(c, 0, shots)
    c.click('archivePlay')
    seen['played_moving'] = c.wait('the recording moves again', lambda: moving(c, 0, shots), 10)
    c.click('archiveFaster')
    c.click('archiveSlower')

    c.step('seek by click')
    asked = len(playlists(args))
    c.click_at('archiveTimeline', 720.5 / 1440)
    c.wait('a playlist from the clicked minute', lambda: len(playlists(args)) > asked, 15)
    seen['playlists'] = playlists(args)

    c.step('export from the cloud')
    c.type_into('archiveExportFrom', '10:15')
    c.type_into('archiveExportTo', '10:16')
    c.wait_item('archiveExportButton', enabled=True)
    c.click('archiveExportButton')
    seen['finished_text'] = c.wait_item('downloadingFinishedText', timeout=30)['text']
    c.shot(os.path.join(shots, 'cloud-export-finished.png'))
    c.click('downloadingFinishedOk')
    c.wait_gone('downloadingFinishedText')
    seen['export_asked'] = [e['query'] for e in cloud_requests(args, '/rest/Video/downloadVideoArchive')]
    folder = os.path.join(args.work, 'Pictures', 'Velmoran_Snapshots')
    seen['files'] = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    probes = {}
    for name in seen['files']:
        probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                                'format=format_name,duration:stream=codec_type,codec_name,width,height',
                                '-of', 'json', os.path.join(folder, name)], capture_output=True, text=True, timeout=30)
        try:
            probes[name] = json.loads(probe.stdout)
        except ValueError:
            probes[name] = {'error': probe.stderr[-400:]}
    seen['probes'] = probes

    c.step('back to live')
    c.click('liveButton')
    c.wait_gone('archiveTimeline')
    c.wait('tile 0 live again', lambda: len(preview_opens(args)) >= 3, 15)
    c.close()


def start_cloud_accounts(args):
    os.makedirs(args.work, exist_ok=True)
    args.fakes = {'cloud': start_fake_cloud(args, {'accounts': {CLOUD_EMAIL: CLOUD_PASSWORD}})}
    write_cloud_config(args)


def message_and_ok(c, timeout=15):
    text = c.wait_item('messageText', timeout=timeout)['text']
    c.click('messageOkButton')
    c.wait_gone('messageText')
    return text


def logins_of(args):
    """The password each login to the cloud carried, as one of the run's names for it."""
    names = {CLOUD_PASSWORD: 'first', CLOUD_NEW_PASSWORD: 'changed', CLOUD_RECOVERED: 'recovered'}
    return [names.get((e['form'].get('password') or [''])[0], 'other') for e in cloud_requests(args, '/security/login')]


def reopen(c, args):
    """Opens the saved account again; the password its login carried."""
    before = len(cloud_requests(args, '/security/login'))
    c.click('accountRow:' + CLOUD_EMAIL)
    c.click('accountOpenButton')
    c.wait('a new login', lambda: len(cloud_requests(args, '/security/login')) > before, 10)
    c.wait_gone('waitOverlay', 15)  # the account's list is in
    c.settle()
    return logins_of(args)[-1]


def change_cloud_password(c, current, new):
    """The highlighted account's password page, filled in and sent."""
    c.click('accountRow:' + CLOUD_EMAIL)
    c.click('accountPasswordButton')
    c.wait_item('cloudCurrentPassword')
    c.type_into('cloudCurrentPassword', current)
    c.type_into('cloudNewPassword', new)
    c.type_into('cloudConfirmPassword', new)
    c.click('cloudChangePasswordButton')


def cloud_accounts(c, args, seen):
    """Every step asks the cloud off the GUI thread: the stalls of all of them are kept,
    each with its step. At the end the cloud answers a code request 2 s late: the window
    shows its wait meanwhile and the answer still lands."""
    shots = args.shotdir
    c.wait_run(0)
    c.click('accountsTab')
    c.wait_item('accountRow:' + CLOUD_EMAIL, timeout=10)
    began = time.time() * 1000

    timed_step(c, 'a change with a wrong current password')
    change_cloud_password(c, 'Wrong-current-1', CLOUD_NEW_PASSWORD)
    seen['wrong_current'] = message_and_ok(c)
    c.click('cloudPasswordCancel')
    c.wait_gone('cloudCurrentPassword')

    timed_step(c, 'the password changed')
    change_cloud_password(c, CLOUD_PASSWORD, CLOUD_NEW_PASSWORD)
    c.wait_item('messageText', timeout=15)
    c.shot(os.path.join(shots, 'cloud-password-changed.png'))
    seen['changed'] = message_and_ok(c)
    seen['change_requests'] = len(cloud_requests(args, '/rest/User/updateUserPassword'))
    timed_step(c, 'the account opened with the new password')
    seen['reopened_with'] = reopen(c, args)
    seen['rows_after_change'] = sorted(n for n in c.items() if n.startswith('accountRow:'))

    timed_step(c, 'a code for an unknown e-mail')
    c.type_into('accountEmail', 'nobody@example.com')
    c.click('reactivateButton')
    seen['unknown_code'] = message_and_ok(c)
    seen['status_after_unknown'] = (c.item('accountStatus') or {}).get('text', '')

    timed_step(c, 'a code for the account')
    c.type_into('accountEmail', ' User@Example.com ')
    c.click('reactivateButton')
    seen['code_sent'] = c.wait('the code sent', lambda: c.item('accountStatus')['text'], 10)
    seen['recovery_requests'] = [(e['form'].get('email') or [''])[0]
                                 for e in cloud_requests(args, '/security/recoveryRequest')]

    timed_step(c, 'the recovery with a wrong code')
    c.type_into('activationCode', 'WRONG-1')
    c.type_into('recoveryPassword', CLOUD_RECOVERED)
    c.click('recoveryButton')
    seen['wrong_code'] = c.wait('the error', lambda: c.item('accountError')['text'], 10)

    timed_step(c, 'the recovery confirmed')
    c.type_into('activationCode', 'RECOVER-1')
    c.click('recoveryButton')
    seen['recovered'] = c.wait('recovered', lambda: c.item('accountStatus')['text'], 10)
    seen['error_after_recovery'] = (c.item('accountError') or {}).get('text', '')
    c.shot(os.path.join(shots, 'cloud-recovered.png'))
    timed_step(c, 'the account opened with the recovered password')
    seen['reopened_after_recovery'] = reopen(c, args)
    seen['rows_at_end'] = sorted(n for n in c.items() if n.startswith('accountRow:'))
    seen['messages_at_end'] = c.item('messageText') is not None

    timed_step(c, 'a late answer')
    with open(os.path.join(args.cloud_dir, 'control.json'), 'w') as f:
        json.dump({'accounts': {CLOUD_EMAIL: CLOUD_PASSWORD}, 'delays': {'/security/recoveryRequest': 2000}}, f)
    asked = len(cloud_requests(args, '/security/recoveryRequest'))
    c.type_into('accountEmail', CLOUD_EMAIL)
    sent = time.monotonic()
    c.click('reactivateButton')
    c.wait('the late request', lambda: len(cloud_requests(args, '/security/recoveryRequest')) > asked, 10)
    seen['late_wait_shown'] = bool(c.wait_item('waitOverlay', 5))
    seen['late_status'] = c.wait('the late answer', lambda: c.item('accountStatus')['text'] == seen['code_sent'] and
                                 c.item('accountStatus')['text'], 20)
    seen['late_after_ms'] = int((time.monotonic() - sent) * 1000)
    c.wait_gone('waitOverlay', 5)
    seen['stalls'] = stalls_since(c, began)
    c.close()

def cloud_password(c, args, seen):
    """The cloud account's password page from the accounts panel: its labelled fields,
    the page's own check, and the cloud's refusal (no cloud is reachable) shown without
    a wait on the GUI thread."""
    shots = args.shotdir
    c.wait_run(0)
    timed_step(c, 'the accounts panel')
    c.click('accountsTab')
    c.wait_item('accountRow:' + OWNER_EMAIL)
    c.click('accountRow:' + OWNER_EMAIL)
    c.click('accountPasswordButton')
    c.wait_item('cloudCurrentPassword')
    fields = ['cloudCurrentPassword', 'cloudNewPassword', 'cloudConfirmPassword']
    seen['unlabelled'] = unlabelled_fields(c, fields)
    seen['account'] = c.item('cloudPasswordAccount')['text']
    timed_step(c, 'the page\'s own check')
    c.type_into('cloudCurrentPassword', OWNER_PASSWORD)
    c.type_into('cloudNewPassword', 'Next-1')
    c.type_into('cloudConfirmPassword', 'Next-2')
    c.click('cloudChangePasswordButton')
    seen['mismatch'] = c.wait('the mismatch', lambda: c.item('cloudPasswordError')['text'], 5)
    c.settle()
    c.shot(os.path.join(shots, 'cloud-password.png'))
    timed_step(c, 'the cloud refuses')
    began = time.time() * 1000
    c.type_into('cloudCurrentPassword', OWNER_PASSWORD)
    c.type_into('cloudNewPassword', NEW_PASSWORD)
    c.type_into('cloudConfirmPassword', NEW_PASSWORD)
    c.click('cloudChangePasswordButton')
    seen['refusal'] = c.wait('the refusal', lambda: (c.item('messageText') or {}).get('text') or
                             ((c.item('cloudPasswordError') or {}).get('text') != seen['mismatch'] and
                              (c.item('cloudPasswordError') or {}).get('text')), 20)
    seen['stalls'] = stalls_since(c, began)
    c.shot(os.path.join(shots, 'cloud-password-refused.png'))
    c.close()


# --- the wizard's device pop-up and its QR codes -----------------------------------

def read_qr_item(c, name, path):
    """The text of the QR code item `name`, read off a screenshot as a phone would."""
    c.wait_item(name)
    c.settle()
    c.shot(path)
    return read_qr(c, path, name)


def wizard_device(c, args, seen):
    """The wizard's pop-up of the found device: its network settings as found, new DNS
    servers sent through the LAN search with the typed pair, the row checked again; the
    device through the stages into the tree, and its QR code shown on request and read
    with zbarimg, gone once the wizard is closed."""
    shots = args.shotdir
    c.wait_run(0)
    row = args.device_ip
    status = 'wizardStatus:' + row
    final = ('Connection error', 'Wrong user name, e-mail or password', 'Ready')
    timed_step(c, 'open the wizard')
    c.click('wizardButton')
    click_until(c, 'wizardModeCameras', lambda: 'wizardModeCameras' not in c.items(), 'the mode chosen')
    c.wait_item('wizardRow:' + row, timeout=15)
    c.wait('the search', lambda: c.item(status)['text'] in final and c.item('wizardSelectAll')['enabled'], 30)
    # Watched from here: the first showing of a second window (its scene graph made on
    # Xvfb's software renderer) is no device call.
    timed_step(c, 'the device pop-up')
    began = time.time() * 1000
    c.click('wizardSettings:' + row)
    c.wait_item('wizardNetIp')
    names = ['wizardNetIp', 'wizardNetMask', 'wizardNetGateway', 'wizardNetDns1', 'wizardNetDns2',
             'wizardNetLogin']
    seen['popup'] = [c.item(n).get('text', '') for n in names]
    seen['unlabelled'] = unlabelled_fields(c, names + ['wizardNetPassword'])
    c.type_into('wizardNetDns1', '10.9.9.1')
    c.type_into('wizardNetDns2', '10.9.9.2')
    c.type_into('wizardNetLogin', 'installer')
    c.type_into('wizardNetPassword', PASSWORD)
    c.settle()
    c.shot(os.path.join(shots, 'wizard-device-popup.png'))
    c.click('wizardNetSave')
    c.wait_gone('wizardNetIp')
    c.wait('the check after the settings', lambda: c.item(status) and c.item(status)['text'] in final and
           c.item('wizardSelectAll')['enabled'], 30)
    seen['status_after'] = c.item(status)['text']
    seen['stalls'] = stalls_since(c, began)
    timed_step(c, 'the stages')
    c.click('wizardCheck:' + row)
    c.wait_item('wizardCheck:' + row, checked=True)
    wizard_stages(c, args, seen)
    # The stages are another page's: their stalls are kept apart, with their times.
    seen['stage_stalls'] = [[ms, at] for at, ms in c.read().get('stalls', []) if at >= c.step_times[-1][0]]
    timed_step(c, 'the QR code')
    began = time.time() * 1000
    seen['qr_hidden_first'] = c.item('wizardQr:0') is None
    seen['qr_device'] = c.wait_item('wizardQrDevice:0')['text']
    c.click('wizardQrShow:0')
    seen['qr'] = read_qr_item(c, 'wizardQr:0', os.path.join(shots, 'wizard-qr.png'))
    c.click('wizardQrShow:0')
    c.wait_gone('wizardQr:0')
    c.click('wizardQrShow:0')
    c.wait_item('wizardQr:0')
    timed_step(c, 'closed and opened again')
    c.x.close_window('Set-up wizard')
    c.wait_gone('wizardSearchButton')
    c.wait_gone('waitText', timeout=10)
    seen['stalls'] += stalls_since(c, began)
    c.click('wizardButton')
    click_until(c, 'wizardModeCameras', lambda: 'wizardModeCameras' not in c.items(), 'the mode chosen')
    # The reopened wizard searches again: the client ends once that search has.
    c.wait('the search', lambda: c.item('wizardSelectAll') and c.item('wizardSelectAll')['enabled'], 30)
    seen['qr_after_reopen'] = any(n.startswith('wizardQr') for n in c.items())
    c.x.close_window('Set-up wizard')
    c.wait_gone('wizardSearchButton')
    c.close()


def main():
    import run_tree_live  # the tree and grid scenarios of a day of real use
    import run_silent_pages  # the buttons that ask a peer that never answers
    import run_silent_devices  # the pages of a device that goes silent after its login
    import run_slow_disk
    ap = argparse.ArgumentParser()
    ap.add_argument('scenario', choices=['flow', 'errors', 'wizard', 'wizard-preview', 'windows', 'settings', 'grid', 'archive',
                                         'export', 'window-grids', 'tools', 'faults', 'crowd', 'users',
                                         'settings-pages', 'ipchannels', 'persons', 'ptz-connect', 'sound',
                                         'layout', 'wizard-recorder', 'wizard-cameras', 'settings-device',
                                         'picture', 'grid-alarm', 'cloud-archive', 'cloud-accounts',
                                         'map-preview', 'settings-readable', 'cloud-password', 'wizard-device',
                                         'settings-wifi', 'settings-firmware', 'settings-firmware-silent',
                                         'texts', 'small-faults', 'slow-disk']
                    + list(run_tree_live.SCENARIOS) + list(run_silent_pages.SCENARIOS)
                    + list(run_silent_devices.SCENARIOS))
    ap.add_argument('velmoran')
    ap.add_argument('work')
    ap.add_argument('shotdir')
    ap.add_argument('--netns')
    ap.add_argument('--device-netns')  # the test lab's device side, beside --netns
    ap.add_argument('--device-ip', default='10.201.1.2')
    ap.add_argument('--docs-shot')
    ap.add_argument('--zv-fake')
    ap.add_argument('--gone-ip', default='127.0.0.135')
    ap.add_argument('--terminal-fake')
    ap.add_argument('--optrinet-fake')
    ap.add_argument('--optrinet-key')
    ap.add_argument('--camera-ip')
    ap.add_argument('--docs-menu')
    ap.add_argument('--docs-users')
    ap.add_argument('--language', choices=['en', 'de'], default='en')
    ap.add_argument('--slow-fsync')
    args = ap.parse_args()
    os.makedirs(args.shotdir, exist_ok=True)
    seen = {}
    started = time.monotonic()
    fake = None
    if args.scenario == 'windows':
        fake = args.fake = start_zv_fake(args)
        write_tree(args)
    elif args.scenario == 'map-preview':
        fake = args.fake = start_zv_fake(args, ['--preview-reply-ms', str(MAP_REPLY_MS)])
        write_tree(args)
    elif args.scenario in ('grid', 'archive', 'export', 'window-grids', 'tools'):
        fake = args.fake = start_grid_fake(args)
        write_grid_tree(args)
    elif args.scenario == 'crowd':
        start_crowd_fakes(args)
        write_crowd_tree(args)
    elif args.scenario == 'wizard-preview':
        fake = args.fake = start_wizard_fake(args)
    elif args.scenario == 'ipchannels':
        os.makedirs(args.work, exist_ok=True)
        fake, port = spawn_zv_fake(argparse.Namespace(**dict(vars(args), zv_fake=MORVIK_FAKE)),
                                   ['--account', 'admin:' + PASSWORD, '--log', os.path.join(args.work, 'morvik.log')],
                                   quiet=True)
        args.fake = fake
        write_morvik_tree(args, port)
    elif args.scenario == 'settings-wifi':
        import run_settings_wifi
        fake = run_settings_wifi.start_camera(args)
    elif args.scenario == 'faults':
        start_fault_fakes(args)
        write_fault_tree(args)
    elif args.scenario == 'flow':
        write_short_search(args)
    elif args.scenario in ('ptz-connect', 'layout'):
        fake = args.fake = start_grid_fake(args)
        write_corner_tree(args)
    elif args.scenario == 'sound':
        fake = args.fake = start_sound_fake(args)
        write_grid_tree(args)
    elif args.scenario == 'picture':
        fake = args.fake = start_grid_fake(args)
        write_grid_tree(args)
    elif args.scenario == 'grid-alarm':
        fake = args.fake = start_alarm_grid_fake(args)
        write_grid_tree(args)
    elif args.scenario == 'cloud-archive':
        start_cloud_archive(args)
    elif args.scenario == 'cloud-accounts':
        start_cloud_accounts(args)
    elif args.scenario == 'cloud-password':
        write_cloud_account(args)
    elif args.scenario in ('texts', 'small-faults'):
        import run_client_details
        fake = args.fake = run_client_details.start_recorder(args)
        run_client_details.write_config(args)
    elif args.scenario == 'slow-disk':
        args.extra_env = run_slow_disk.env(args)
    elif args.scenario in run_tree_live.SCENARIOS:
        args.extra_settings = run_tree_live.setup(args)
        args.extra_env = run_tree_live.env(args)
    elif args.scenario in run_silent_pages.SCENARIOS:
        try:
            args.extra_settings = run_silent_pages.setup(args)
        except Failed as e:
            print(json.dumps({'failed': 'start: %s' % e}))
            return  # the fakes end with the driver
        args.extra_env = run_silent_pages.env(args)
    elif args.scenario in run_silent_devices.SCENARIOS:
        try:
            args.extra_settings = run_silent_devices.setup(args)
        except (Failed, subprocess.SubprocessError) as e:
            print(json.dumps({'failed': 'start: %s' % e}))
            return  # the fakes end with the driver
    settings_file = ui_driver.Client.NO_UPDATES + getattr(args, 'extra_settings', '')
    if args.scenario == 'settings':
        settings_file += SHORT_DEVICE_WAITS + SHORT_LOGIN_PROBE
    elif args.scenario in ('users', 'settings-pages'):
        settings_file += '[device]\n' + SHORT_LOGIN_PROBE
    elif args.scenario in ('wizard-recorder', 'wizard-cameras'):
        settings_file += wizard_setup_settings(args)
    elif args.scenario == 'settings-device':
        settings_file += settings_device_settings() + SHORT_LOGIN_PROBE
    elif args.scenario == 'settings-readable':
        settings_file += SHORT_DEVICE_WAITS + SHORT_LOGIN_PROBE
    elif args.scenario in ('texts', 'small-faults'):
        settings_file += '[device]\n' + SHORT_LOGIN_PROBE
    elif args.scenario in ('settings-firmware', 'settings-firmware-silent'):
        import run_settings_firmware
        settings_file += run_settings_firmware.settings(args, silent=args.scenario == 'settings-firmware-silent')
    env = dict(getattr(args, 'extra_env', {}))
    if args.scenario in ('settings-firmware', 'settings-firmware-silent'):
        env.update(args.cloud_env)  # the fake cloud's CA
    if args.scenario in ('cloud-archive', 'cloud-accounts'):
        settings_file += args.cloud_settings
        env.update(args.cloud_env)
    if args.scenario in ('tools', 'sound'):
        # The sound is switched on: an output of the run's own, up before the client asks.
        try:
            pulse = args.pulse = ui_driver.PulseServer(os.path.join(args.work, 'pulse'))
        except Failed as e:
            print(json.dumps({'failed': 'start: %s' % e}))
            return  # the fakes end with the driver
        env.update(pulse.client_env())
    c = ui_driver.Client(args.velmoran, args.work, args.netns, env=env, settings=settings_file)
    try:
        dict({'flow': flow, 'errors': errors, 'wizard': wizard, 'wizard-preview': wizard_preview, 'windows': windows,
         'settings': settings, 'grid': grid, 'archive': archive, 'export': export,
         'window-grids': window_grids, 'tools': tools, 'faults': faults, 'crowd': crowd, 'users': users,
         'settings-pages': settings_pages, 'ipchannels': ipchannels, 'persons': persons,
         'ptz-connect': ptz_connect, 'sound': sound, 'layout': layout,
         'wizard-recorder': wizard_setup, 'wizard-cameras': wizard_setup,
         'settings-device': settings_device,
         'picture': picture, 'grid-alarm': grid_alarm, 'cloud-archive': cloud_archive,
         'texts': texts, 'small-faults': small_faults,
         'cloud-accounts': cloud_accounts, 'map-preview': map_preview,
         'settings-readable': settings_readable, 'cloud-password': cloud_password,
         'wizard-device': wizard_device, 'settings-wifi': settings_wifi,
         'settings-firmware': settings_firmware,
         'settings-firmware-silent': settings_firmware_silent,
         'slow-disk': run_slow_disk.slow_disk},
             **dict.fromkeys(run_tree_live.SCENARIOS, run_tree_live.run),
             **dict.fromkeys(run_silent_pages.SCENARIOS, run_silent_pages.run),
             **dict.fromkeys(run_silent_devices.SCENARIOS, run_silent_devices.run))[args.scenario](c, args, seen)
        code = c.finish()
        if args.scenario == 'window-grids':
            seen['logins'] = (''.join(c.output) + c.log()).count('ZvsdkInterface::login() host: ' + args.device_ip)
        if args.scenario == 'layout' and code == 0:
            c = ui_driver.Client(args.velmoran, args.work, args.netns)
            layout_restarted(c, seen)
            code = c.finish()
        if args.scenario == 'windows' and code == 0:
            first = ''.join(c.output) + c.log()
            seen['map_logins'] = first.count('ZvsdkInterface::login() host: ' + args.device_ip)
            c = ui_driver.Client(args.velmoran, args.work, args.netns)
            windows_restarted(c, seen)
            code = c.finish()
    except Exception as e:  # a failed step, or a fault of the driver: the client goes all the same
        seen['failed'] = '%s: %s' % (c.steps[-1] if c.steps else 'start', e if isinstance(e, Failed) else repr(e))
        seen['items'] = sorted(c.items().keys())
        try:  # what the GUI thread went through up to the failure, for whoever reads the run
            seen['stalls_before_failure'] = [ms for _, ms in c.read().get('stalls', [])]
        except Exception:  # a client already gone
            pass
        c.shot(os.path.join(args.shotdir, '%s-failed.png' % args.scenario))
        code = c.abort()
    log = c.log()
    # Kept beside the screenshots: what the client did, for a run that has to be read later.
    with open(os.path.join(args.shotdir, 'Velmoran.log'), 'w') as f:
        f.write(log)
    if code != 0 or 'failed' in seen:
        sys.stderr.write(''.join(c.output)[-20000:])
        sys.stderr.write(log[-8000:])
    seen['exit'] = code
    seen['seconds'] = round(time.monotonic() - started, 1)
    seen['password_in_log'] = any(p in log or p in ''.join(c.output) for p in (PASSWORD, NEW_PASSWORD, WRONG_PASSWORD, GUARD_PASSWORD,
                                                                            NIGHT_PASSWORD, OWNER_PASSWORD)
                                  + CLOUD_SECRETS + (WIFI_PASSWORD,))
    # The page probe's picture of the pages: no secret in it either (QR texts included).
    try:
        with open(c.dump_path) as f:
            dump = f.read()
        seen['password_in_dump'] = any(p in dump for p in (PASSWORD, NEW_PASSWORD, OWNER_PASSWORD) + CLOUD_SECRETS)
    except OSError:
        seen['password_in_dump'] = False
    seen['log_started'] = log.count('Application started')
    seen['messages_logged'] = [line.split('Message shown: ', 1)[1] for line in log.splitlines()
                               if 'Message shown: ' in line]
    for proc in [fake] + list(getattr(args, 'fakes', {}).values()):
        if not proc:
            continue
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)
    if getattr(args, 'pulse', None):
        args.pulse.stop()
    with open(os.path.join(args.work, 'client-output.txt'), 'w') as f:
        f.write(''.join(c.output))
    print(json.dumps(seen))


if __name__ == '__main__':
    main()
