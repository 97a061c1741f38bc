"""A fake of the maker's cloud for the cloud client's tests, from the cloud API's
request and reply tables: an HTTPS web API on 127.0.0.1 (certificate signed by a CA
made here with `openssl req`) and a plain-HTTP firmware server.

    fake_cloud.py DIR

DIR receives ca.pem (the CA to trust), other-ca.pem (a CA that signed nothing),
journal.jsonl (one JSON line per request, written before the reply) and is read for
control.json on every request (written by the test):

    {"short_ttl_ms": 3600000, "long_ttl_ms": 86400000,  # validity given by a login
     "refresh_ttl_ms": 3600000,                          # validity given by getToken
     "replies": {"/path": {"status": 500, "body": "...", "content_type": "text/html",
                           "mode": "stall" | "drop"}},
     "delays": {"/path": 2000},                          # ms before a path's answer (a slow cloud)
     "files": {"name": {"size": 1000, "mode": "short" | "nolength" | "slow" | "missing",
                        "path": "/file/to/serve"}},       # path: its bytes instead of a pattern
     "fragments": [{...}],                               # data of getVideoPlaybackURL
     "archive": {"codes": [4102, 4102, 0],               # downloadVideoArchive's answers in turn
                 "filename": "/files/name"},             # (the last one repeats)
     "hls_dir": "/dir",                                  # /extPlayList/<short token>/<camera>/<date>/ALL/<file>
     "access": {"server_addr": "127.1.2.3", "server_port": 9988},  # accessDevice's relay for the gate device
     "timeline": [0, 1, 2, ...],                         # getTimeline's "v" per slice of any day
     "device_password": "...",                           # the gate device's password in the list
     "accounts": {"e-mail": "password"},                 # accounts that exist from the first request on
     "firmware": [...],                                  # the firmware server's answer
     "probes": {"<hwid>": {...}},                        # probeDevice's answer for other devices
     "firmware_by_code": {"<code>": [...]},              # the firmware answer for one code
     "bundles": {"<name>": "/file/to/serve"}}            # GET /fw/<name> on the firmware server

Prints one line {"https": port, "http": port, "ca": path} once both listen.
"""
import http.server
import json
import os
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

DIR = sys.argv[1]
JOURNAL = os.path.join(DIR, "journal.jsonl")
CONTROL = os.path.join(DIR, "control.json")
journal_lock = threading.Lock()
state_lock = threading.Lock()
stopping = threading.Event()

HWID = 73588229205  # 00:11:22:33:44:55

# Cloud state: one account, its current tokens, pending confirmation keys and the
# registrations waiting for theirs (their logins answer 5007 until confirmed).
accounts = {"user@example.com": "p&ss=w+rd%41 \u00f6"}
tokens = {}  # short token -> e-mail
long_tokens = {}  # long token -> e-mail
keys = {}  # e-mail -> security key
pending = {}  # e-mail -> password of a registration not yet confirmed
archive_calls = [0]  # downloadVideoArchive requests so far
seeded = set()  # e-mails of control's "accounts" already taken in (changes to them then stay)


def control():
    try:
        with open(CONTROL, encoding="utf-8") as f:
            value = json.load(f)
    except (OSError, ValueError):
        return {}
    return value if isinstance(value, dict) else {}


def now_ms():
    return int(time.time() * 1000)


def make_certificates():
    def req(*args):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", *args], check=True, capture_output=True)

    ca_ext = ["-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]
    req("-keyout", os.path.join(DIR, "ca.key"), "-out", os.path.join(DIR, "ca.pem"),
        "-subj", "/CN=Velmoran Test CA", *ca_ext)
    req("-keyout", os.path.join(DIR, "other-ca.key"), "-out", os.path.join(DIR, "other-ca.pem"),
        "-subj", "/CN=Unrelated Test CA", *ca_ext)
    req("-keyout", os.path.join(DIR, "server.key"), "-out", os.path.join(DIR, "server.pem"),
        "-subj", "/CN=127.0.0.1", "-CA", os.path.join(DIR, "ca.pem"), "-CAkey", os.path.join(DIR, "ca.key"),
        "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=CA:FALSE",
        "-addext", "extendedKeyUsage=serverAuth")


def file_bytes(size):
    return bytes(i % 251 for i in range(size))


def camera(cid, channel, name, full=True):
    c = {"camera_id": cid, "camera_channel": channel, "camera_name": name, "camera_is_active": True,
         "camera_is_armed": 0, "camera_has_cloud_recording": 1, "camera_has_cloud_streaming": False}
    if full:
        c["camera_has_cloud_snapshots"] = True
        c["camera_uses_hls_storage"] = 1
    return c


def group_device(hwid, name):
    return {"device_hwid": hwid, "device_name": name, "device_login": "admin", "device_password": "",
            "device_udid": 7, "device_type": 1, "device_channels": 1, "device_timezone": 0, "is_online": True,
            "is_credentials_valid": True, "device_cameras": [camera(hwid % 1000, 0, name)]}


def nested_group(gid, name, root, path, groups, devices):
    return {"error_code": 0, "cameras_group_id": gid, "cameras_group_name": name, "cameras_group_root_id": root,
            "cameras_group_full_path": path, "cameras_groups": groups, "user_devices": devices,
            "shared_access": [], "view_presets": []}


def device_list(group, ctl=None):
    # Nested groups below the root's "\u00c5rhus" (-5): Harbour (21), in it Pier (22).
    if group == "-5":
        return nested_group(-5, "\u00c5rhus", 1, "/\u00c5rhus", [{"id": 21, "name": "Harbour"}],
                            [group_device(2000000001, "Quay cam")])
    if group == "21":
        return nested_group(21, "Harbour", 1, "/\u00c5rhus/Harbour", [{"id": 22, "name": "Pier"}],
                            [group_device(2000000002, "Crane cam")])
    if group == "22":
        return nested_group(22, "Pier", 1, "/\u00c5rhus/Harbour/Pier", [], [group_device(2000000003, "Pier cam")])
    if group == "12":
        return {"error_code": 0, "cameras_group_id": 12, "cameras_group_name": "Office",
                "cameras_group_root_id": 1, "cameras_group_full_path": "/Office", "cameras_groups": [],
                "user_devices": [], "shared_access": [], "view_presets": []}
    gate = {"device_hwid": HWID, "device_name": "Gate NVR", "device_login": "admin",
            "device_password": (ctl or {}).get("device_password", "pa$$"),
            "device_udid": 7, "device_type": 1, "device_channels": 2, "device_timezone": -3600, "is_online": True,
            "is_credentials_valid": 1,
            "device_cameras": [camera(101, 0, "Gate"), camera("4000000000", 1, "Yard")]}
    cam = {"device_hwid": "1234567890123", "device_name": "Lobby cam", "device_login": "viewer",
           "device_password": "", "device_udid": 14, "device_type": 2.9, "device_channels": 1,
           "device_timezone": 7200, "is_online": False, "is_credentials_valid": False, "device_cameras": []}
    preset_device = {k: v for k, v in gate.items() if k != "device_timezone"}
    preset_device["device_cameras"] = [camera(101, 0, "Gate", full=False)]
    return {"error_code": 0, "cameras_group_id": 1, "cameras_group_name": "Root", "cameras_group_root_id": 1,
            "cameras_group_full_path": "/",
            "cameras_groups": [{"id": 12, "name": "Office"}, {"id": -5, "name": "\u00c5rhus"}],
            "user_devices": [gate, cam],
            "shared_access": [{"camera_id": 77, "camera_name": "Neighbour", "device_tzname": "Europe/Prague",
                               "is_online": True, "is_credentials_valid": True, "share_live": 1,
                               "share_archive": False}],
            "view_presets": [{"view_preset_id": 5, "view_preset_name": "Entrance",
                              "view_preset_devices": [{"camera_position": 2, "device": preset_device}]}]}


def form_of(text):
    return urllib.parse.parse_qs(text, keep_blank_values=True)


def one(form, name):
    values = form.get(name)
    return values[0] if values else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # every connection ends with its reply

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    # --- plumbing
    def record(self, body):
        url = urllib.parse.urlsplit(self.path)
        entry = {"server": self.server.kind, "method": self.command, "path": url.path, "raw_query": url.query,
                 "query": urllib.parse.parse_qs(url.query, keep_blank_values=True),
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace"), "form": form_of(body.decode("utf-8", "replace")),
                 # The machine's monotonic clock, which the drivers read too: when it came.
                 "mono": time.monotonic()}
        with journal_lock, open(JOURNAL, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
        return url, entry

    def reply(self, status, body, content_type="application/json", length=True):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def json(self, value, status=200):
        self.reply(status, json.dumps(value))

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url, entry = self.record(body)
        ctl = control()
        with state_lock:
            for email, password in ctl.get("accounts", {}).items():
                if email not in seeded:
                    seeded.add(email)
                    accounts[email] = password
        delay = ctl.get("delays", {}).get(url.path)
        if delay:
            stopping.wait(delay / 1000.0)
        override = ctl.get("replies", {}).get(url.path)
        if override:
            mode = override.get("mode")
            if mode == "drop":
                self.close_connection = True
                return
            if mode == "stall":
                stopping.wait(override.get("seconds", 30))
                return
            self.reply(override.get("status", 200), override.get("body", ""),
                       override.get("content_type", "application/json"))
            return
        if self.server.kind == "firmware":
            return self.firmware(entry, ctl)
        if url.path.startswith("/files/"):
            return self.file(url.path[len("/files/"):], ctl)
        if url.path.startswith("/extPlayList/"):
            return self.playlist(url.path, ctl)
        handler = ROUTES.get(url.path.lstrip("/"))
        if handler is None:
            return self.reply(404, "<html><body>Not found</body></html>", "text/html")
        if url.path.lstrip("/").startswith("rest/"):
            auth = self.headers.get("Authorization", "")
            with state_lock:
                known = auth.startswith("Bearer ") and auth[7:] in tokens
            if not known:
                return self.json({"error_code": 9000}, 401)
        handler(self, entry, ctl)

    # --- firmware server
    def firmware(self, entry, ctl):
        if entry["path"].startswith("/fw/"):
            # The bundle the answer names: a plain download.
            path = ctl.get("bundles", {}).get(entry["path"][len("/fw/"):])
            if path is None:
                return self.reply(404, "not found", "text/plain")
            with open(path, "rb") as f:
                return self.reply(200, f.read(), "application/octet-stream")
        if entry["path"] != "/api/firmwares/public/info/latest":
            return self.reply(404, "not found", "text/plain")
        answer = ctl.get("firmware")
        code = (entry["query"].get("code") or [""])[0]
        if code in ctl.get("firmware_by_code", {}):
            answer = ctl["firmware_by_code"][code]
        if answer is None:
            answer = [{"id": 15, "date": "2021-03-04",
                       "url": "http://127.0.0.1/fw/N1.A2.B3.20210304123456V1.2.3.bin", "hash": "9f86d081"}]
        self.json(answer)

    # --- downloads
    def file(self, name, ctl):
        entry = ctl.get("files", {}).get(name, {})
        mode = entry.get("mode")
        if "path" in entry:
            with open(entry["path"], "rb") as f:
                data = f.read()
        else:
            data = file_bytes(entry.get("size", 1000))
        if mode == "missing":
            return self.reply(404, "<html>no such file</html>", "text/html")
        if mode == "nolength":
            # The body ends with the connection: a TLS close_notify marks the end, or
            # the client could not tell it from a cut connection.
            self.reply(200, data, "application/octet-stream", length=False)
            self.wfile.flush()
            if isinstance(self.connection, ssl.SSLSocket):
                self.connection.unwrap()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if mode == "short":
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "slow":
            for i in range(0, len(data), 4096):
                if stopping.is_set():
                    return
                self.wfile.write(data[i:i + 4096])
                self.wfile.flush()
                time.sleep(0.05)
            return
        for i in range(0, len(data), 1 << 20):
            self.wfile.write(data[i:i + (1 << 20)])

    # --- HLS recordings: the playlist address carries the short token
    def playlist(self, path, ctl):
        parts = path.split("/")  # "", "extPlayList", token, camera, date, "ALL", file
        if len(parts) != 7 or parts[5] != "ALL":
            return self.reply(404, "not found", "text/plain")
        with state_lock:
            known = parts[2] in tokens
        if not known:
            return self.reply(403, "forbidden", "text/plain")
        name = os.path.basename(parts[6])
        try:
            with open(os.path.join(ctl.get("hls_dir", DIR), name), "rb") as f:
                data = f.read()
        except OSError:
            return self.reply(404, "not found", "text/plain")
        kind = "application/vnd.apple.mpegurl" if name.endswith(".m3u8") else "video/mp2t"
        self.reply(200, data, kind)

    # --- login and account
    def login(self, entry, ctl):
        form = entry["form"]
        email, password = one(form, "email"), one(form, "password")
        with state_lock:
            waiting = email in pending and email not in accounts
        if waiting:
            return self.json({"error_code": 5007})
        if email not in accounts or accounts[email] != password:
            return self.json({"error_code": 1002})
        short, long_ = secrets.token_hex(16), "L+" + secrets.token_urlsafe(12) + "/="
        with state_lock:
            tokens[short] = email
            long_tokens[long_] = email
        self.json({"error_code": 0, "short_token": short,
                   "short_token_valid_till": now_ms() + ctl.get("short_ttl_ms", 3600000),
                   "long_token": long_, "long_token_valid_till": now_ms() + ctl.get("long_ttl_ms", 86400000)})

    def get_token(self, entry, ctl):
        long_ = one(entry["form"], "token")
        with state_lock:
            email = long_tokens.get(long_)
            if email is None:
                short = None
            else:
                short = secrets.token_hex(16)
                tokens[short] = email
        if short is None:
            return self.json({"error_code": 2001})
        self.json({"error_code": 0, "short_token": short,
                   "short_token_valid_till": now_ms() + ctl.get("refresh_ttl_ms", 3600000)})

    def update_password(self, entry, ctl):
        form = entry["form"]
        with state_lock:
            email = tokens.get(self.headers["Authorization"][7:])
            if accounts.get(email) != one(form, "old_password"):
                return self.json({"error_code": 205})
            accounts[email] = one(form, "new_password")
        self.json({"error_code": 0})

    def registration_request(self, entry, ctl):
        form = entry["form"]
        email = one(form, "email")
        with state_lock:
            if email in accounts:
                return self.json({"error_code": 5000})
            keys[email] = "KEY-" + (one(form, "promo_code") or "none")
            pending[email] = one(form, "password")
        self.json({"error_code": 0})

    def registration_confirmation(self, entry, ctl):
        form = entry["form"]
        email = one(form, "email")
        with state_lock:
            ok = email in keys and keys.get(email) == one(form, "security_key")
            if ok and email in pending:
                accounts[email] = pending.pop(email)
        self.json({"error_code": 0 if ok else 5006})

    def recovery_request(self, entry, ctl):
        with state_lock:
            known = one(entry["form"], "email") in accounts
        self.json({"error_code": 0 if known else 5002})

    def recovery_confirmation(self, entry, ctl):
        form = entry["form"]
        if one(form, "security_key") != "RECOVER-1":
            return self.json({"error_code": 5006})
        with state_lock:
            accounts[one(form, "email")] = one(form, "password")
        self.json({"error_code": 0})

    # --- device access
    def access_device(self, entry, ctl):
        form = entry["form"]
        if one(form, "device_hwid") != str(HWID):
            return self.json({"error_code": 4000})
        relay = ctl.get("access")
        if relay:
            return self.json({"error_code": 0, "server_addr": relay["server_addr"],
                              "server_port": relay["server_port"]})
        self.json({"error_code": 0, "server_addr": "127.0.0.1",
                   "server_port": 40000 + int(one(form, "device_port") or 0) % 1000})

    def probe_device(self, entry, ctl):
        hwid = (entry["query"].get("device_hwid") or [""])[0]
        if hwid in ctl.get("probes", {}):
            return self.json(ctl["probes"][hwid])
        if hwid != str(HWID):
            return self.json({"error_code": 4000})
        self.json({"error_code": 0, "device_type": "7", "device_udid": 14, "device_model": "ZV-N8",
                   "firmware_date": "2021-03-04", "firmware_board": "B1", "firmware_stamp": "S1",
                   "cloud_protocol": 2, "cloud_module_name": "zvcloud", "cloud_module_is_latest": True})

    def cloud_configuration(self, entry, ctl):
        self.json({"error_code": 0, "web_access_available": 1})

    # --- device list, streams, timeline
    def device_list(self, entry, ctl):
        self.json(device_list((entry["query"].get("group_id") or [""])[0], ctl))

    def cloud_links(self, entry, ctl):
        q = entry["query"]
        self.json({"error_code": 0, "cloud_link_main_stream": [
            {"streaming_url_player": "rtmp://%s/live/%s" % (q["hostname"][0], q["camera_id"][0])}]})

    def private_stream(self, entry, ctl):
        self.json({"error_code": 0, "stream_url": "rtsp://127.0.0.1/private/" + entry["query"]["camera_id"][0]})

    def web_stream(self, entry, ctl):
        self.json({"error_code": 0, "stream_url": "https://127.0.0.1/web/" + entry["query"]["device_hwid"][0]})

    def timeline(self, entry, ctl):
        if "timeline" in ctl:
            return self.json({"error_code": 0, "data": [{"v": v} for v in ctl["timeline"]]})
        self.json({"error_code": 0, "data": [{"v": 0}, {"v": "1"}, {"v": 2}]})

    def playback_url(self, entry, ctl):
        if "fragments" in ctl:
            return self.json({"error_code": 0, "data": ctl["fragments"]})
        base = "https://127.0.0.1:%d/files/" % self.server.server_address[1]
        self.json({"error_code": 0, "data": [
            {"id": 9007199254740993, "duration": "60", "is_motion": 1, "video_date": "2021-03-04T05:00:00",
             "video_url": base + "frag1.mp4"},
            {"id": "42", "duration": 30, "is_motion": False, "video_date": "2021-03-04T05:01:00",
             "video_url": base + "frag2.mp4"}]})

    def download_archive(self, entry, ctl):
        archive = ctl.get("archive")
        if archive:
            with state_lock:
                turn = archive_calls[0]
                archive_calls[0] += 1
            codes = archive.get("codes", [0])
            code = codes[min(turn, len(codes) - 1)]
            if code != 0:
                return self.json({"error_code": code})
            return self.json({"error_code": 0, "filename": archive.get("filename", "/files/archive.mp4")})
        self.json({"error_code": 0, "filename": "/files/archive_%s.mp4" % entry["query"]["camera_id"][0]})


ROUTES = {
    "security/login": Handler.login,
    "security/getToken": Handler.get_token,
    "rest/User/updateUserPassword": Handler.update_password,
    "security/registrationRequest": Handler.registration_request,
    "security/registrationConfirmation": Handler.registration_confirmation,
    "security/recoveryRequest": Handler.recovery_request,
    "security/recoveryConfirmation": Handler.recovery_confirmation,
    "access/accessDevice": Handler.access_device,
    "access/extAccessDevice": Handler.access_device,
    "access/probeDevice": Handler.probe_device,
    "rest/Device/CloudConfiguration/getCloudConfiguration": Handler.cloud_configuration,
    "rest/DeviceList/getDeviceList": Handler.device_list,
    "rest/Camera/CloudLink/getCloudLinks": Handler.cloud_links,
    "rest/Video/getPrivateStream": Handler.private_stream,
    "rest/Video/getWebStream": Handler.web_stream,
    "rest/Video/getTimeline": Handler.timeline,
    "rest/Video/getVideoPlaybackURL": Handler.playback_url,
    "rest/Video/downloadVideoArchive": Handler.download_archive,
}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, kind, tls):
        super().__init__(("127.0.0.1", 0), Handler)
        self.kind = kind
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(DIR, "server.pem"), os.path.join(DIR, "server.key"))
            # The handshake runs in the request's thread, so a stalled client holds up nothing.
            self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # clients that give up (time-outs, cancellations, refused certificates) are expected


def main():
    make_certificates()
    cloud = Server("cloud", True)
    firmware = Server("firmware", False)
    for server in (cloud, firmware):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"https": cloud.server_address[1], "http": firmware.server_address[1],
                      "ca": os.path.join(DIR, "ca.pem")}), flush=True)
    try:
        sys.stdin.read()  # ends when the test closes the pipe or goes away
    finally:
        stopping.set()


if __name__ == "__main__":
    main()
