"""Drives the real client inside an X server made by xvfb-run: starts Velmoran with
its own home folders, lets the test hook end three runs (-100, -100, 0), takes a
screenshot of the screen once the main window is shown, and prints a JSON summary.

usage: run_client.py VELMORAN WORKDIR SCREENSHOT"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import time

velmoran, work, shot = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
env = dict(os.environ)
env.update(HOME=work, XDG_CONFIG_HOME=work + "/config", XDG_DATA_HOME=work + "/data",
           XDG_RUNTIME_DIR=work + "/run", VELMORAN_TEST_EXIT_CODES="-100,-100,0",
           VELMORAN_TEST_EXIT_DELAY_MS="2500", LC_ALL="C")
env.pop("QT_QPA_PLATFORM", None)  # the real X display of xvfb-run
# Under AddressSanitizer: the GL driver is unloaded before the leak check, so its
# allocations cannot be told apart; the unit tests check our own code for leaks.
if "ASAN_OPTIONS" in env:
    env["ASAN_OPTIONS"] += ":detect_leaks=0"
os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)

# The update check asks a server on loopback only.
files = os.path.join(work, "www")
os.makedirs(files, exist_ok=True)
with open(os.path.join(files, "Velmoran_x64.info"), "w") as f:
    f.write("24.10.10\r\nhttp://127.0.0.1/Velmoran.exe\r\n")
handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=files, **k)
http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
os.makedirs(env["XDG_CONFIG_HOME"] + "/Velmoran", exist_ok=True)
with open(env["XDG_CONFIG_HOME"] + "/Velmoran/Velmoran.conf", "w") as f:
    f.write("[deployment]\nupdate64AppUrl=http://127.0.0.1:%d/Velmoran_x64.info\n" % server.server_address[1])

proc = subprocess.Popen([velmoran, "-log"], cwd=work, env=env, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True, errors="replace")
logfile = os.path.join(work, "Velmoran.log")  # with -log the messages go there


def read_log():
    try:
        return open(logfile, errors="replace").read()
    except OSError:
        return ""


output = []  # the client's own output, shown when it fails (sanitizer reports)
reader = threading.Thread(target=lambda: output.append(proc.stdout.read()), daemon=True)
reader.start()
colors = 0
deadline = time.monotonic() + 30
while time.monotonic() < deadline and "Main window shown" not in read_log():
    time.sleep(0.1)
if "Main window shown" in read_log():
    time.sleep(0.8)
    subprocess.run(["import", "-window", "root", shot], timeout=20, check=False)
    if os.path.exists(shot):
        out = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True, timeout=20)
        colors = int(out.stdout.strip() or 0)
try:
    code = proc.wait(60)
except subprocess.TimeoutExpired:
    proc.kill()
    code = "timeout"
reader.join(5)
server.shutdown()
log = read_log()
if code != 0:
    sys.stderr.write("".join(output)[-20000:])
config = os.path.join(env["XDG_DATA_HOME"], "Velmoran", "Velmoran", "config.dat")
print(json.dumps({
    "exit": code if code == "timeout" else (code - 256 if code > 127 else code),
    "shown": log.count("Main window shown"),
    "colors": colors,
    "log_started": log.count("Application started"),
    "log_terminated": log.count("Application terminated. Return code:"),
    "log_res0": log.count("res  0"),
    "log_sample": log.splitlines()[1] if log.count("\n") > 1 else "",
    "config_saved": os.path.exists(config),
}))
