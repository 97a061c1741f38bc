"""Drives the real client inside an X server made by xvfb-run: starts Velmoran with
its own home folders, lets the test hook end three runs (-100, -100, 0), takes a
screenshot of the screen once the main window is shown, and prints a JSON summary.

usage: run_client.py VELMORAN WORKDIR SCREENSHOT"""
import http.server
import json
import os
import subprocess
import sys
import threading
import time

import ui_driver

velmoran, work, shot = sys.argv[1:4]

# The update check asks a server on loopback only.
files = os.path.join(work, "www")
os.makedirs(files, exist_ok=True)
with open(os.path.join(files, "Velmoran_x64.info"), "w") as f:
    f.write("24.10.10\r\nhttp://127.0.0.1/Velmoran.exe\r\n")
handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=files, **k)
http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()

client = ui_driver.Client(
    velmoran, work, drive=False,
    env=dict(VELMORAN_TEST_EXIT_CODES="-100,-100,0",
             VELMORAN_TEST_EXIT_DELAY_MS=str(int(2500 * ui_driver.TIME_FACTOR))),
    settings="[deployment]\nupdate64AppUrl=http://127.0.0.1:%d/Velmoran_x64.info\n" % server.server_address[1])

colors = 0
deadline = time.monotonic() + 30 * ui_driver.TIME_FACTOR
while time.monotonic() < deadline and "Main window shown" not in client.log():
    time.sleep(0.1)
if "Main window shown" in client.log():
    # The first frame may come a while after the window is shown on a slow build: shots
    # are taken until one shows a drawn window, while the first run lasts.
    shown = time.monotonic()
    while True:
        client.shot(shot)
        if os.path.exists(shot):
            out = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True, timeout=20)
            colors = int(out.stdout.strip() or 0)
        if colors > 8 or time.monotonic() - shown > 2.0 * ui_driver.TIME_FACTOR:
            break
        time.sleep(0.1)
code = client.finish(60)
server.shutdown()
log = client.log()
if code != 0:
    sys.stderr.write("".join(client.output)[-20000:])
config = os.path.join(work, "data", "Velmoran", "Velmoran", "config.dat")
print(json.dumps({
    "exit": code,
    "shown": log.count("Main window shown"),
    "colors": colors,
    "log_started": log.count("Application started"),
    "log_terminated": log.count("Application terminated. Return code:"),
    "log_res0": log.count("res  0"),
    "log_sample": log.splitlines()[1] if log.count("\n") > 1 else "",
    "config_saved": os.path.exists(config),
}))
