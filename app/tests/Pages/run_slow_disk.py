"""The "slow-disk" scenario of run_client_pages.py: the client on a disk whose every flush
takes FSYNC_DELAY_MS (slow_fsync_preload.c, preloaded from --slow-fsync). A device and a
folder are added, the device renamed and moved into the folder (each edit saves the
configuration) while the GUI thread's stalls are watched; the language is switched (a
restart), and the restarted client shows the tree as it was left."""
import os
import time

import run_client_pages as pages

# A flush of the configuration is two (the file, then its folder).
FSYNC_DELAY_MS = 300


def env(args):
    extra = {'LD_PRELOAD': args.slow_fsync, 'VELMORAN_TEST_FSYNC_DELAY_MS': str(FSYNC_DELAY_MS)}
    if 'ASAN_OPTIONS' in os.environ:
        # The sanitizer's run time is not the first library when another is preloaded.
        extra['ASAN_OPTIONS'] = os.environ['ASAN_OPTIONS'] + ':verify_asan_link_order=0'
    return extra


def slow_disk(c, args, seen):
    c.wait_run(0)
    began = time.time() * 1000

    c.step('add device')
    pages.add_device(c, 'Gate', '127.0.0.1', '34567')
    c.wait_gone('deviceName')
    c.wait_item('treeRow:/Gate')

    c.step('add folder')
    c.click('addFolderButton')
    c.type_into('nameField', 'Office')
    c.key('Return')
    c.wait_item('treeRow:/Office')

    c.step('rename')
    c.click('treeRow:/Gate')
    c.click('renameButton')
    c.type_into('nameField', 'Yard')
    c.click('nameOkButton')
    c.wait_item('treeRow:/Yard')

    c.step('move')
    c.drag('treeRow:/Yard', 'treeRow:/Office')
    c.wait_item('treeRow:/Office/Yard')
    seen['stalls'] = [ms for ms, _ in pages.stalls_since(c, began)]

    c.step('language')
    c.click('languageButton')
    c.click('language:de')
    c.click('languageApply')
    c.wait_item('choiceText')
    c.click('choice:Yes')

    c.step('second run')
    c.wait_run(1, timeout=30)
    c.wait_item('treeRow:/Office')
    c.click('treeExpand:/Office')
    c.wait_item('treeRow:/Office/Yard')
    seen['second_tree'] = c.rows()
    c.close()
