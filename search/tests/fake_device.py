#!/usr/bin/python3
"""Plays one or more devices of the LAN search exchange.

Requests arrive on UDP port 1603 (or --port): a 12-byte little-endian header of
three signed 32-bit fields (command, sequence id, payload length) and a JSON
text. Answers go to port 1604 (or --reply-port) of the requester, with the
request's sequence id. Commands: 1 scan, 3 scan by MAC, 5 network config,
7 DHCP, 9 reboot, 11 firmware query.

Devices come from a JSON file (--devices): a list of objects, each with
  mac            the device's MAC text
  reply_text     the exact JSON text of its discovery answer (else one is built
                 from the fields below)
  fields         extra/overriding top-level keys for the built answer
  error_code     value of ERROR_CODE in command answers (any JSON value, default 0)
  command_text   exact text of command answers (overrides error_code)
  firmware_text  exact text of the firmware answer
  noise          datagrams sent before each real answer: "short" (5 bytes),
                 "wrong_seq", "oversize" (10050 bytes), "header_only",
                 "not_json" (right sequence id, text that is not JSON)
  silent         true: hears requests, never answers
  answers        discovery answers per scan request (default 1)
Every received datagram is appended to --record as one hex line.
"""
import argparse
import json
import os
import re
import select
import socket
import struct
import sys
import time

HEADER = struct.Struct('<iii')


def built_reply(index, dev):
    mac = dev['mac']
    reply = {
        'DEVICE_MAC_ADDR': mac,
        'DEVICE_IP_ADDR': dev.get('ip', '192.168.1.%d' % (10 + index % 200)),
        'DEVICE_IP_MASK': '255.255.255.0',
        'DEVICE_IP_GW': '192.168.1.1',
        'DEVICE_DNS1': '8.8.8.8',
        'DEVICE_DNS2': '8.8.4.4',
        'WIRED_IFACE': True,
        'UDID': 7,
        'SUPPORTED_SDK': [{'UDID': 7, 'DATA': {'PORT': 34567}}],
        'DEVICE_CONFIG': {
            'DEVICE_TYPE': 2,
            'DEVICE_MODEL': 'NVR-%03d' % index,
            'FIRMWARE_BOARD': 'B1',
            'FIRMWARE_MODULES': 'M2',
            'FIRMWARE_STAMP': 'S3',
            'FIRMWARE_DATE': '2024-05-17',
        },
    }
    reply.update(dev.get('fields', {}))
    # Devices print their answer with indentation; readers must not care.
    return json.dumps(reply, indent=1)


def request_json(text):
    # The network-config request carries a comma before its closing brace.
    try:
        return json.loads(re.sub(r',\s*}', '}', text))
    except ValueError:
        return None


class Device:
    def __init__(self, index, dev):
        self.dev = dev
        self.mac = dev['mac'].lower()
        self.discovery = dev.get('reply_text', built_reply(index, dev))
        self.discoveries = 0

    def delay(self, command):
        """Seconds the answer to this request waits: 'late_s' for every discovery after
        the first 'late_after' ones (a device that answers a later scan slowly)."""
        if command != 1 or 'late_s' not in self.dev:
            return 0.0
        self.discoveries += 1
        return float(self.dev['late_s']) if self.discoveries > int(self.dev.get('late_after', 0)) else 0.0

    def answers(self, command, body):
        if self.dev.get('silent'):
            return []
        if command == 1:
            return [self.discovery] * int(self.dev.get('answers', 1))
        obj = request_json(body)
        if not isinstance(obj, dict) or str(obj.get('DEVICE_MAC_ADDR', '')).lower() != self.mac:
            return []
        if command == 3:
            return [self.discovery]
        if command in (5, 7, 9):
            if 'command_text' in self.dev:
                return [self.dev['command_text']]
            return [json.dumps({'ERROR_CODE': self.dev.get('error_code', 0), 'DEVICE_MAC_ADDR': self.mac})]
        if command == 11:
            return [self.dev.get('firmware_text', '{"FIRMWARE": "none"}')]
        return []


def noise_datagrams(kind, command, seq):
    if kind == 'short':
        return [b'\x02\x00\x00\x00\x01']
    if kind == 'wrong_seq':
        text = b'{"ERROR_CODE": 3, "DEVICE_MAC_ADDR": "wrong"}'
        return [HEADER.pack(command + 1, (seq + 1) & 0x7fffffff, len(text)) + text]
    if kind == 'oversize':
        text = b'{"PAD": "' + b'x' * 10030 + b'"}'
        return [HEADER.pack(command + 1, seq, len(text)) + text]
    if kind == 'header_only':
        return [HEADER.pack(command + 1, seq, 0)]
    if kind == 'not_json':
        return [HEADER.pack(command + 1, seq, 7) + b'garbage']
    return []


def open_socket(bind, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind((bind, port))
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bind', default='0.0.0.0')
    ap.add_argument('--port', type=int, default=1603)
    ap.add_argument('--reply-port', type=int, default=1604)
    ap.add_argument('--reply-addr', help='send answers here instead of to the requester')
    ap.add_argument('--devices', required=True)
    ap.add_argument('--count', type=int, default=0, help='clone the first device this many times')
    ap.add_argument('--per-device-sockets', action='store_true')
    ap.add_argument('--record')
    ap.add_argument('--lifetime', type=float, default=60.0)
    args = ap.parse_args()

    with open(args.devices) as f:
        devs = json.load(f)
    if args.count:
        base = devs[0]
        devs = []
        for i in range(args.count):
            d = dict(base)
            d['mac'] = '02:00:00:00:%02x:%02x' % (i >> 8, i & 0xff)
            d['ip'] = '10.%d.%d.%d' % (i >> 16 & 0xff, i >> 8 & 0xff, i & 0xff)
            devs.append(d)
    devices = [Device(i, d) for i, d in enumerate(devs)]

    if args.per_device_sockets:
        groups = [(open_socket(args.bind, args.port), [d]) for d in devices]
    else:
        groups = [(open_socket(args.bind, args.port), devices)]
    record = open(args.record, 'a') if args.record else None
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)

    print('ready', flush=True)
    deadline = time.monotonic() + args.lifetime
    by_fd = {s.fileno(): (s, group) for s, group in groups}
    late = []  # (due, datagram, target) of answers that wait
    while time.monotonic() < deadline:
        now = time.monotonic()
        for item in [i for i in late if i[0] <= now]:
            late.remove(item)
            out.sendto(item[1], item[2])
        wait = min([0.2] + [max(0.0, i[0] - now) for i in late])
        readable, _, _ = select.select(list(by_fd), [], [], wait)
        for fd in readable:
            sock, group = by_fd[fd]
            data, (src, _) = sock.recvfrom(65535)
            if record and sock is groups[0][0]:
                record.write(data.hex() + '\n')
                record.flush()
            if len(data) < HEADER.size:
                continue
            command, seq, length = HEADER.unpack_from(data)
            if length != len(data) - HEADER.size:
                continue
            body = data[HEADER.size:].decode('utf-8', 'replace')
            target = (args.reply_addr or src, args.reply_port)
            for dev in group:
                delay = dev.delay(command)
                for text in dev.answers(command, body):
                    for kind in dev.dev.get('noise', []):
                        for junk in noise_datagrams(kind, command, seq):
                            out.sendto(junk, target)
                    raw = text.encode('utf-8')
                    datagram = HEADER.pack(command + 1, seq, len(raw)) + raw
                    if delay:
                        late.append((time.monotonic() + delay, datagram, target))
                    else:
                        out.sendto(datagram, target)
    return 0


if __name__ == '__main__':
    sys.exit(main())
