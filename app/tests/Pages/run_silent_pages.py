"""Scenarios of run_client_pages.py for the pages whose buttons ask a device or the cloud,
each against a peer that takes the question and never answers:

search-silent: the LAN search (in the test lab: the search fake and a recorder that
               accepts the TCP connection and never answers, both in the device's
               namespace, and a camera announced at an address nobody holds). Test
               connection of the camera, Test login of the recorder and the add of the
               recorder to the tree each show at once that the row waits, the window
               answers meanwhile, and the refusal or the added device shows once the
               client gives up; a new search and Stop while a login waits stall nothing,
               and the answer for the list that went lands nowhere.
dialog-silent: the device form's Test login of a recorder that never answers, the form
               left while it waits and opened again for a recorder that answers: the
               second form shows its own answer, never the first one's; the silent
               recorder's refusal shows in its form when it comes.
cloud-silent:  the cloud tree of the saved account; a camera group opened while the cloud
               takes the list request and never answers: the tree says it is loading and
               the rest of the window answers; when the client gives up the group shows
               the refusal; the top level opens again once the cloud answers.
cloud-open-silent: the saved account opened at the start while the cloud takes the login
               and never answers: no wait covers the window, the cloud tree and the
               account's row say it opens, the window answers; when the client gives up
               the tree shows the refusal, and the account opens once the cloud answers.
wizard-silent: the set-up wizard's search finds a recorder that takes the TCP connection
               and never answers (in the test lab, as for search-silent); a new search
               while its login waits says at once that it searches, the wizard takes
               input meanwhile, and the recorder is listed again.
The GUI thread's stalls are watched throughout; each is kept with the step it began in."""
import json
import os
import subprocess
import sys
import time

import run_client_pages as pages
import run_tree_live as live
from ui_driver import Failed

SCENARIOS = ('search-silent', 'dialog-silent', 'cloud-silent', 'cloud-open-silent', 'wizard-silent')

WAITING = 'Please wait...'
# Where the recorder and the camera of the search are announced (the lab's device side;
# nobody holds the camera's address).
SEARCH_PORT = 34567
CLOUD_WAIT_MS = 4000  # the client's wait for a cloud answer, shortened
STALLED_LIST = '/rest/DeviceList/getDeviceList'
STALLED_LOGIN = '/security/login'
SEARCHING = 'Searching...'
GOOD_TEST = 'The device accepted the login'


def silent_device_command(args, address, port):
    """The command of a silent device inside the device's namespace."""
    here = os.path.dirname(os.path.abspath(__file__))
    code = ('import sys, threading; sys.path.insert(0, %r); import run_tree_live as t; '
            't.SilentDevice(%r, %d); print("listening", flush=True); threading.Event().wait()'
            % (here, address, port))
    return ['ip', 'netns', 'exec', args.device_netns, sys.executable, '-c', code]


def start_silent_in_lab(args, address, port):
    proc = subprocess.Popen(silent_device_command(args, address, port), stdout=subprocess.PIPE, text=True,
                            preexec_fn=pages.die_with_parent)
    if proc.stdout.readline().strip() != 'listening':
        proc.kill()
        raise Failed('the silent device did not start')
    return proc


def write_config(args, extra=None):
    folder = os.path.join(args.work, 'data', 'Velmoran', 'Velmoran')
    os.makedirs(folder, exist_ok=True)
    config = {'configVersion': '0.0.4', 'language': 'en', 'showWizard': False, 'deviceTree': []}
    config.update(extra or {})
    with open(os.path.join(folder, 'config.dat'), 'w') as f:
        json.dump({'config': config}, f)


def setup(args):
    """The scenario's fakes; the client's settings beyond the driver's own."""
    os.makedirs(args.work, exist_ok=True)
    args.fakes = getattr(args, 'fakes', {})
    if args.scenario in ('search-silent', 'wizard-silent'):
        if not args.device_netns:
            raise Failed('no device namespace')
        args.fakes['silent'] = start_silent_in_lab(args, args.device_ip, SEARCH_PORT)
        write_config(args, {'searchTime_s': 2})
        return ''
    if args.scenario == 'dialog-silent':
        silent_ip, good_ip = live.hosts(args, 2)
        args.silent = live.SilentDevice(silent_ip, 9988)
        os.makedirs(args.work, exist_ok=True)
        args.clip = os.path.join(args.work, 'grid.h264')
        pages.make_clip(args.clip, 'testsrc2', 25, 25)
        args.fakes['good'] = live.start_recorder(args, good_ip, 'good.log')
        write_config(args)
        return ''
    control = {'accounts': {pages.CLOUD_EMAIL: pages.CLOUD_PASSWORD}}
    if args.scenario == 'cloud-open-silent':
        control['replies'] = {STALLED_LOGIN: {'mode': 'stall', 'seconds': 60}}
    args.fakes['cloud'] = pages.start_fake_cloud(args, control)
    write_config(args, {'cloudAccounts': [{'email': pages.CLOUD_EMAIL, 'password': pages.CLOUD_PASSWORD}],
                        'devicePickerNumber': 0})
    return args.cloud_settings + 'requestTimeout_ms=%d\n' % CLOUD_WAIT_MS


def env(args):
    return dict(args.cloud_env) if args.scenario.startswith('cloud-') else {}


def teardown(args):
    if getattr(args, 'silent', None):
        args.silent.close()


# --- what the pages show -------------------------------------------------------------

def shows(c, name, text, timeout):
    """Whether the item shows the text within the wait (False, not a failed step: the
    summary tells what was seen instead)."""
    try:
        c.wait_item(name, timeout=timeout, text=text)
        return True
    except Failed:
        return False


def goes(c, name, timeout):
    """Whether the item goes within the wait."""
    try:
        c.wait_gone(name, timeout=timeout)
        return True
    except Failed:
        return False


def text_of(c, name):
    return (c.item(name) or {}).get('text', '')


def settled_text(c, name, timeout):
    """The item's text once it is no longer the waiting text (what it shows at the end of
    the wait otherwise)."""
    try:
        return c.wait('%s answered' % name, lambda: c.item(name) and c.item(name)['text'] not in ('', WAITING) and
                      c.item(name)['text'], timeout)
    except Failed:
        return text_of(c, name)


def window_answers(c, tab, item, back):
    """A tab of the side opened and left again: the window took both clicks."""
    c.click(tab)
    try:
        c.wait_item(item, timeout=3)
        answered = True
    except Failed:
        answered = False
    c.click(back)
    return answered


# --- search-silent -----------------------------------------------------------------

def search(c):
    c.click('searchButton')
    c.wait('the search started', lambda: not c.item('searchButton')['enabled'], 5)
    c.wait_item('searchButton', timeout=30, enabled=True)


def search_silent(c, args, seen):
    recorder, camera = args.device_ip, args.camera_ip
    c.wait_run(0)
    c.click('searchTab')
    c.type_into('searchLogin', 'admin')
    c.type_into('searchPassword', pages.PASSWORD)
    search(c)
    c.wait_item('searchRow:' + recorder, timeout=10)
    c.wait_item('searchRow:' + camera, timeout=10)
    seen['found'] = [text_of(c, 'searchText:' + a) for a in (recorder, camera)]
    began = time.time() * 1000

    pages.timed_step(c, 'Test login of the recorder that never answers')
    asked = time.monotonic()
    c.click('searchLoginTest:' + recorder)
    seen['login_waiting'] = shows(c, 'searchState:' + recorder, WAITING, 2)
    seen['login_waiting_after_s'] = round(time.monotonic() - asked, 2)
    c.shot(os.path.join(args.shotdir, 'search-silent-login.png'))

    pages.timed_step(c, 'Test connection of the camera nobody answers for, meanwhile')
    pinged = time.monotonic()
    c.click('searchPing:' + camera)
    seen['ping_waiting'] = shows(c, 'searchState:' + camera, WAITING, 2)
    seen['ping_state'] = settled_text(c, 'searchState:' + camera, 10)
    seen['ping_s'] = round(time.monotonic() - pinged, 1)
    seen['login_still_waiting'] = text_of(c, 'searchState:' + recorder) == WAITING

    pages.timed_step(c, 'the login gives up')
    seen['login_state'] = settled_text(c, 'searchState:' + recorder, 60)
    seen['login_s'] = round(time.monotonic() - asked, 1)

    pages.timed_step(c, 'the recorder added to the tree')
    c.click('searchCheck:' + recorder)
    c.wait_item('searchCheck:' + recorder, checked=True)
    added = time.monotonic()
    c.click('addToTreeButton')
    seen['add_waiting'] = shows(c, 'searchState:' + recorder, WAITING, 2)
    seen['add_window_answers'] = window_answers(c, 'cloudTab', 'cloudFilter', 'searchTab')
    try:
        c.wait_item('treeRow:/' + recorder, timeout=60)
        c.wait_gone('searchRow:' + recorder, timeout=5)
        seen['added'] = True
    except Failed:
        seen['added'] = False
    seen['add_s'] = round(time.monotonic() - added, 1)
    seen['tree_rows'] = c.rows()

    pages.timed_step(c, 'a new search and Stop while a login waits')
    search(c)
    c.wait_item('searchRow:' + recorder, timeout=10)
    c.click('searchLoginTest:' + recorder)
    shows(c, 'searchState:' + recorder, WAITING, 2)
    c.click('searchButton')
    try:
        seen['stop_enabled'] = bool(c.wait('a search under way', lambda: c.item('stopSearchButton')['enabled'], 5))
    except Failed:
        seen['stop_enabled'] = False  # the window did not take the click
    seen['stop_missed'] = False
    if seen['stop_enabled']:
        try:
            c.click('stopSearchButton')
        except Failed:
            # The scan (a second) ended by itself before a slowed build's click came.
            seen['stop_missed'] = True
    try:
        c.wait_item('searchButton', timeout=60, enabled=True)
        seen['search_ended'] = True
    except Failed:
        seen['search_ended'] = False
    # What the dropped answer would have shown: nothing lands on the new list.
    c.settle()
    time.sleep(1)
    seen['states_after'] = sorted(text_of(c, n) for n in c.items() if n.startswith('searchState:'))
    seen['stalls'] = pages.stalls_since(c, began)
    c.close()


# --- dialog-silent -----------------------------------------------------------------

def test_in_form(c, name, address, answer=None):
    """A new device's form filled in and its Test login clicked: whether the form shows at
    once that it waits (or, for a device that answers, its answer: a quick device's login
    may end before a look at the form sees it wait)."""
    c.click('addDeviceButton')
    c.wait_item('deviceName')
    for field, text in (('deviceName', name), ('deviceAddress', address), ('devicePort', '9988'),
                        ('deviceUser', 'admin'), ('devicePassword', pages.PASSWORD)):
        c.type_into(field, text)
    live.choose_family(c, 'ZV')
    c.click('deviceTestButton')
    if answer is None:
        return shows(c, 'deviceTestResult', WAITING, 2)
    try:
        c.wait('the test waits or answers', lambda: text_of(c, 'deviceTestResult') in (WAITING, answer), 2)
        return True
    except Failed:
        return False


def leave_form(c):
    c.click('deviceCancelButton')
    c.wait_gone('deviceName', timeout=5)


def dialog_silent(c, args, seen):
    silent_ip, good_ip = live.hosts(args, 2)
    c.wait_run(0)
    began = time.time() * 1000

    pages.timed_step(c, 'Test login of the recorder that never answers')
    asked = time.monotonic()
    seen['silent_waiting'] = test_in_form(c, 'Mute', silent_ip)
    pages.timed_step(c, 'the form left while it waits')
    c.click('deviceCancelButton')
    seen['left'] = goes(c, 'deviceName', 3)

    pages.timed_step(c, 'the form again, for a recorder that answers')
    seen['good_waiting'] = test_in_form(c, 'Yard', good_ip, GOOD_TEST)
    seen['second_after_s'] = round(time.monotonic() - asked, 1)
    seen['good_result'] = settled_text(c, 'deviceTestResult', 60)
    seen['good_answer_s'] = round(time.monotonic() - asked, 1)
    seen['silent_ended_s'] = round(time.monotonic() - asked, 1)
    c.shot(os.path.join(args.shotdir, 'dialog-silent-good.png'))
    leave_form(c)

    pages.timed_step(c, 'Test login of the silent recorder to its end')
    asked = time.monotonic()
    test_in_form(c, 'Mute', silent_ip)
    seen['silent_result'] = settled_text(c, 'deviceTestResult', 60)
    seen['silent_s'] = round(time.monotonic() - asked, 1)
    seen['accepted'] = args.silent.accepted
    c.shot(os.path.join(args.shotdir, 'dialog-silent-refused.png'))
    leave_form(c)
    seen['stalls'] = pages.stalls_since(c, began)
    c.close()


# --- cloud-silent ------------------------------------------------------------------

def cloud_control(args, control):
    with open(os.path.join(args.cloud_dir, 'control.json'), 'w') as f:
        json.dump(control, f)


def cloud_silent(c, args, seen):
    base = {'accounts': {pages.CLOUD_EMAIL: pages.CLOUD_PASSWORD}}
    c.wait_run(0)
    c.wait('the account opened', lambda: pages.cloud_requests(args, STALLED_LIST), 15)
    c.wait_gone('waitOverlay', 15)
    c.click('cloudTab')
    c.wait_item('cloudRow:/Office', timeout=15)
    seen['top_rows'] = c.rows('cloudRow:')
    began = time.time() * 1000

    pages.timed_step(c, 'a camera group opened while the cloud never answers')
    cloud_control(args, dict(base, replies={STALLED_LIST: {'mode': 'stall', 'seconds': 60}}))
    lists = len(pages.cloud_requests(args, STALLED_LIST))
    asked = time.monotonic()
    c.click('cloudRow:/Office', double=True)
    seen['loading'] = shows(c, 'cloudLoading', WAITING, 2)
    seen['asked'] = bool(c.wait('the group asked', lambda: len(pages.cloud_requests(args, STALLED_LIST)) > lists, 5))
    seen['overlay'] = c.item('waitOverlay') is not None
    seen['path'] = sorted(n for n in c.items() if n.startswith('cloudPath:'))
    c.shot(os.path.join(args.shotdir, 'cloud-silent-loading.png'))

    pages.timed_step(c, 'the window answers meanwhile')
    seen['window_answers'] = window_answers(c, 'accountsTab', 'accountRow:' + pages.CLOUD_EMAIL, 'cloudTab')
    seen['still_loading'] = c.item('cloudLoading') is not None

    gives_up(c, args, seen, asked, 'cloud-silent-refused.png')
    seen['rows_after'] = c.rows('cloudRow:')

    pages.timed_step(c, 'the top level once the cloud answers')
    cloud_control(args, base)
    c.click('cloudHomeButton')
    seen['home_rows'] = answered_rows(c, args, seen, began)


def gives_up(c, args, seen, asked, shot):
    """The tree waits until the client gives up; the refusal it shows then."""
    pages.timed_step(c, 'the client gives up')
    try:
        c.wait_gone('cloudLoading', timeout=30)
    except Failed:
        pass
    seen['refusal'] = text_of(c, 'cloudRefusal')
    seen['gave_up_s'] = round(time.monotonic() - asked, 1)
    c.shot(os.path.join(args.shotdir, shot))


def answered_rows(c, args, seen, began):
    """The tree's top level once the cloud answers again; the run ends with it."""
    try:
        c.wait_item('cloudRow:/Office', timeout=15)
    except Failed:
        pass
    rows = c.rows('cloudRow:')
    seen['refusal_after'] = text_of(c, 'cloudRefusal')
    seen['stalls'] = pages.stalls_since(c, began)
    c.close()
    return rows


# --- cloud-open-silent -------------------------------------------------------------

def cloud_open_silent(c, args, seen):
    base = {'accounts': {pages.CLOUD_EMAIL: pages.CLOUD_PASSWORD}}
    c.wait_run(0)
    began = time.time() * 1000
    pages.timed_step(c, 'the account opened at the start while the cloud never answers')
    asked = time.monotonic()
    seen['asked'] = bool(c.wait('the login asked', lambda: pages.cloud_requests(args, STALLED_LOGIN), 15))
    # The client asks as it starts, which a slowed build may do well before the driver's
    # first look: the wait is timed from the request's arrival at the cloud.
    logins = pages.cloud_requests(args, STALLED_LOGIN)
    if logins and 'mono' in logins[0]:
        asked = min(asked, logins[0]['mono'])
    seen['overlay'] = c.item('waitOverlay') is not None
    c.click('cloudTab')
    seen['loading'] = shows(c, 'cloudLoading', WAITING, 2)
    c.shot(os.path.join(args.shotdir, 'cloud-open-silent-loading.png'))
    c.click('accountsTab')
    seen['row_waiting'] = shows(c, 'accountState:' + pages.CLOUD_EMAIL, WAITING, 2)
    seen['window_answers'] = window_answers(c, 'searchTab', 'searchButton', 'cloudTab')
    seen['still_loading'] = c.item('cloudLoading') is not None
    seen['still_loading_at_s'] = round(time.monotonic() - asked, 2)

    gives_up(c, args, seen, asked, 'cloud-open-silent-refused.png')

    pages.timed_step(c, 'the account opened again once the cloud answers')
    cloud_control(args, base)
    c.click('accountsTab')
    c.click('accountRow:' + pages.CLOUD_EMAIL)
    c.click('accountOpenButton')
    c.click('cloudTab')
    seen['rows_after'] = answered_rows(c, args, seen, began)


# --- wizard-silent -------------------------------------------------------------------

def wizard_silent(c, args, seen):
    recorder = args.device_ip
    row, status = 'wizardRow:' + recorder, 'wizardStatus:' + recorder
    c.wait_run(0)
    c.step('open the wizard')
    c.click('wizardButton')
    c.wait_item('wizardModeCameras')
    pages.click_until(c, 'wizardModeCameras', lambda: 'wizardModeCameras' not in c.items(), 'the mode chosen')
    c.wait_item(row, timeout=15)
    # The scan ends; the login of the silent recorder goes on.
    c.wait_item('wizardSearchButton', timeout=30, enabled=True)
    seen['status_while_login'] = text_of(c, status)
    began = time.time() * 1000

    pages.timed_step(c, 'a new search while the login waits for the silent recorder')
    asked = time.monotonic()
    c.click('wizardSearchButton')
    seen['searching'] = shows(c, 'wizardState', SEARCHING, 2)
    seen['searching_after_s'] = round(time.monotonic() - asked, 2)
    seen['list_cleared'] = goes(c, row, 2)
    c.shot(os.path.join(args.shotdir, 'wizard-silent-searching.png'))
    pages.timed_step(c, 'the wizard takes input meanwhile')
    c.type_into('wizardLogin', 'installer')
    seen['typed'] = text_of(c, 'wizardLogin')

    pages.timed_step(c, 'the recorder listed again')
    try:
        c.wait_item(row, timeout=60)
        seen['found_again'] = True
    except Failed:
        seen['found_again'] = False
    seen['found_again_s'] = round(time.monotonic() - asked, 1)
    seen['stalls'] = pages.stalls_since(c, began)
    c.close()


def run(c, args, seen):
    try:
        {'search-silent': search_silent, 'dialog-silent': dialog_silent,
         'cloud-silent': cloud_silent, 'cloud-open-silent': cloud_open_silent,
         'wizard-silent': wizard_silent}[args.scenario](c, args, seen)
    finally:
        teardown(args)
