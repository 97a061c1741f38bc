"""The web API of a ZV device as the firmware upload over HTTP meets it, written from
the road's tables: web login (HTTP Digest, MD5, qop=auth, unless --no-auth when a
front server checks it), heartbeat, key parameters, upgrade token and upload. Listens
on loopback only and prints "PORT <n>" once it is ready.

  fake_web_device.py --firmware FILE [--user U] [--password P] [--no-auth]
                     [--login-status 500,200] [--fail STEP:STATUS ...]
                     [--transkey-result TEXT] [--empty-keys] [--salt B64] [--iter N]
                     [--seq N] [--upload-delay S] [--log FILE]

--login-status: the status of each authenticated login in turn (the last repeats).
--fail STEP:STATUS: that step (heartbeat, transkey, token, upgrade) answers STATUS.
--log: one JSON line per request: path, answered status and the checks made.
Every step after the login needs the cookie (the whole Set-Cookie value) and the
CSRF token of the login; the token request is checked against the firmware file
("file_size", the 1024-byte "upgrade_head") and against the cipher computed here
with hashlib.pbkdf2_hmac from the password, the salt and the iteration count.
"""

import argparse
import base64
import hashlib
import json
import os
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REALM = 'dev'
STATE = {'logins': 0, 'cookie': None, 'csrf': None, 'token': None}
LOCK = threading.Lock()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse_digest(value):
    if not value.startswith('Digest '):
        return None
    out = {}
    rest = value[7:]
    while rest:
        rest = rest.lstrip(' ,')
        if '=' not in rest:
            break
        name, rest = rest.split('=', 1)
        if rest.startswith('"'):
            end = rest.index('"', 1)
            out[name.strip()] = rest[1:end]
            rest = rest[end + 1:]
        else:
            part, _, rest = rest.partition(',')
            out[name.strip()] = part.strip()
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def record(self, status, checks):
        cfg = self.server.cfg
        if not cfg.log:
            return
        entry = {'path': self.path, 'status': status, 'checks': checks,
                 'content_type': self.headers.get('Content-Type', ''),
                 'length': int(self.headers.get('Content-Length', '0') or 0)}
        with LOCK, open(cfg.log, 'a') as f:
            f.write(json.dumps(entry) + '\n')

    def answer(self, status, body=b'', headers=(), checks=None):
        self.record(status, checks or {})
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get('Content-Length', '0') or 0)
        return self.rfile.read(n) if n else b''

    def digest_ok(self):
        cfg = self.server.cfg
        d = parse_digest(self.headers.get('Authorization', ''))
        if not d or d.get('username') != cfg.user or d.get('realm') != REALM:
            return False
        ha1 = md5('%s:%s:%s' % (cfg.user, REALM, cfg.password))
        ha2 = md5('POST:%s' % d.get('uri', ''))
        want = md5(':'.join([ha1, d.get('nonce', ''), d.get('nc', ''), d.get('cnonce', ''), 'auth', ha2]))
        return d.get('qop') == 'auth' and d.get('response') == want and d.get('uri') == self.path

    def session_ok(self):
        return (self.headers.get('Cookie') == STATE['cookie'] and STATE['cookie'] is not None and
                self.headers.get('X-csrftoken') == STATE['csrf'])

    def failing(self, step):
        for spec in self.server.cfg.fail:
            name, _, status = spec.partition(':')
            if name == step:
                return int(status)
        return 0

    def do_POST(self):
        cfg = self.server.cfg
        raw = self.body()
        path = self.path
        if path == '/API/Web/Login':
            if not cfg.no_auth and not self.digest_ok():
                challenge = 'Digest realm="%s", qop="auth", algorithm=MD5, nonce="%s"' % (
                    REALM, secrets.token_hex(16))
                return self.answer(401, headers=[('WWW-Authenticate', challenge)], checks={'challenge': True})
            with LOCK:
                STATE['logins'] += 1
                n = STATE['logins']
            statuses = [int(s) for s in cfg.login_status.split(',')]
            status = statuses[min(n, len(statuses)) - 1]
            checks = {'login': n, 'body_null': raw.strip() == b'null',
                      'json_type': self.headers.get('Content-Type') == 'application/json'}
            if status != 200:
                return self.answer(status, checks=checks)
            STATE['cookie'] = 'session=%s; path=/' % secrets.token_hex(8)
            STATE['csrf'] = secrets.token_hex(8)
            # Logged so a test can look for them in the client's output.
            checks['secrets'] = [STATE['cookie'], STATE['csrf']]
            return self.answer(200, b'{"result":"success"}',
                               [('Set-Cookie', STATE['cookie']), ('X-csrftoken', STATE['csrf'])], checks)
        if not self.session_ok():
            return self.answer(401, checks={'session': False})
        if path == '/API/Login/Heartbeat':
            status = self.failing('heartbeat') or 200
            return self.answer(status, checks={'session': True, 'empty': raw == b''})
        if path == '/API/Maintenance/TransKey/Get':
            status = self.failing('transkey')
            if status:
                return self.answer(status)
            req = json.loads(raw)
            ok = req == {'version': '1.0', 'data': {'type': ['base_salt']}}
            keys = [] if cfg.empty_keys else [{'key': cfg.salt, 'iter': cfg.iter, 'seq': cfg.seq}]
            answer = {'result': cfg.transkey_result, 'data': {'Key_lists': keys}}
            return self.answer(200, json.dumps(answer).encode(), checks={'session': True, 'body_ok': ok})
        if path == '/API/Maintenance/SystemUpgrade/Token':
            status = self.failing('token')
            if status:
                return self.answer(status)
            req = json.loads(raw)
            data = req.get('data', {})
            firmware = open(cfg.firmware, 'rb').read()
            head = list(firmware[:1024]) + [0] * (1024 - min(len(firmware), 1024))
            want_cipher = base64.b64encode(hashlib.pbkdf2_hmac(
                'sha256', cfg.password.encode(), base64.b64decode(cfg.salt), cfg.iter, 32)).decode()
            auth = data.get('base_secondary_authentication', {})
            checks = {'version': req.get('version') == '1.0',
                      'file_name': data.get('file_name'),
                      'file_size': data.get('file_size'),
                      'head_ok': data.get('upgrade_head') == head,
                      'seq_ok': auth.get('seq') == cfg.seq,
                      'cipher_ok': auth.get('cipher') == want_cipher}
            if not checks['cipher_ok']:
                return self.answer(200, b'{"result":"fail","data":{}}', checks=checks)
            STATE['token'] = secrets.token_hex(12)
            checks['secrets'] = [STATE['token'], want_cipher]
            answer = {'result': 'success', 'data': {'upgrade_token': STATE['token'], 'left': 3}}
            return self.answer(200, json.dumps(answer).encode(), checks=checks)
        if path == '/API/Maintenance/SystemUpgrade/Upgrade':
            firmware = open(cfg.firmware, 'rb').read()
            checks = {'token_ok': self.headers.get('X-Upgrade-Token') == STATE['token'],
                      'body_ok': raw == firmware,
                      'octets': self.headers.get('Content-Type') == 'application/octet-stream'}
            if cfg.upload_delay:
                time.sleep(cfg.upload_delay)
            status = self.failing('upgrade') or (200 if checks['token_ok'] and checks['body_ok'] else 400)
            return self.answer(status, b'{"result":"success"}', checks=checks)
        return self.answer(404)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--firmware', required=True)
    ap.add_argument('--user', default='admin')
    ap.add_argument('--password', default='secret')
    ap.add_argument('--no-auth', action='store_true')
    ap.add_argument('--login-status', default='200')
    ap.add_argument('--fail', action='append', default=[])
    ap.add_argument('--transkey-result', default='success')
    ap.add_argument('--empty-keys', action='store_true')
    ap.add_argument('--salt', default=base64.b64encode(b'device-salt-0123').decode())
    ap.add_argument('--iter', type=int, default=1000)
    ap.add_argument('--seq', type=int, default=7)
    ap.add_argument('--upload-delay', type=float, default=0)
    ap.add_argument('--log', default='')
    cfg = ap.parse_args()
    if not (cfg.host.startswith('127.') or cfg.host == '::1'):
        sys.exit('loopback only')
    server = ThreadingHTTPServer((cfg.host, 0), Handler)
    server.daemon_threads = True
    server.cfg = cfg
    print('PORT %d' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
