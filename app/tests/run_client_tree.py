"""Drives the real client's device tree inside an X server made by xvfb-run: in the
first run it clicks "Add folder" and "Add device" (XTEST events), takes a screenshot,
and the test hook restarts the client; the second run must show both items again from
the saved configuration. Prints a JSON summary.

usage: run_client_tree.py VELMORAN WORKDIR SCREENSHOT1 SCREENSHOT2"""
import ctypes
import json
import os
import re
import subprocess
import sys
import threading
import time

velmoran, work, shot1, shot2 = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
env = dict(os.environ)
env.update(HOME=work, XDG_CONFIG_HOME=work + "/config", XDG_DATA_HOME=work + "/data",
           XDG_RUNTIME_DIR=work + "/run", VELMORAN_TEST_EXIT_CODES="-100,0",
           VELMORAN_TEST_EXIT_DELAY_MS="7000", LC_ALL="C")
env.pop("QT_QPA_PLATFORM", None)
if "ASAN_OPTIONS" in env:
    env["ASAN_OPTIONS"] += ":detect_leaks=0"
os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
os.makedirs(env["XDG_CONFIG_HOME"] + "/Velmoran", exist_ok=True)
with open(env["XDG_CONFIG_HOME"] + "/Velmoran/Velmoran.conf", "w") as f:
    # No update check: nothing outside loopback, and nothing at all here.
    f.write("[deployment]\nupdate64AppUrl=http://127.0.0.1:9/none.info\n")

logfile = os.path.join(work, "Velmoran.log")


def read_log():
    try:
        return open(logfile, errors="replace").read()
    except OSError:
        return ""


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)


def click(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    time.sleep(0.4)


proc = subprocess.Popen([velmoran, "-log"], cwd=work, env=env, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True, errors="replace")
output = []  # the client's own output, shown when it fails (sanitizer reports)
reader = threading.Thread(target=lambda: output.append(proc.stdout.read()), daemon=True)
reader.start()
shown_first = wait_for(lambda: "Main window shown" in read_log(), 30)
time.sleep(1.0)
buttons = dict((name, (int(x), int(y))) for name, x, y in
               re.findall(r"Button (\w+) at (-?\d+),(-?\d+)", read_log()))
if display and "addFolderButton" in buttons and "addDeviceButton" in buttons:
    click(*buttons["addFolderButton"])
    click(*buttons["addDeviceButton"])
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", shot1], timeout=20, check=False)
shown_second = wait_for(lambda: read_log().count("Main window shown") >= 2, 40)
time.sleep(1.0)
if shown_second:
    subprocess.run(["import", "-window", "root", shot2], timeout=20, check=False)
try:
    code = proc.wait(40)
except subprocess.TimeoutExpired:
    proc.kill()
    proc.wait(10)
    code = "timeout"
if display:
    x11.XCloseDisplay(display)
reader.join(5)
if code != 0:
    sys.stderr.write("".join(output)[-20000:])
log = read_log()
trees = re.findall(r"Device tree shown: (.*)", log)
print(json.dumps({
    "exit": code if code == "timeout" else (code - 256 if code > 127 else code),
    "shown_first": shown_first,
    "buttons": len(buttons),
    "folder_added": log.count("Folder added: Folder 1 true"),
    "device_added": log.count("Device added: Camera 2 true"),
    "trees": trees,
}))
