#!/usr/bin/env python3
"""A ZV-family device as the LAN search and the modify command see it.

Listens on UDP (default 0.0.0.0:9333). Every datagram is a 16-byte media message
header (flags u8, reserved u8, ack u16, main u16, sub u16, size u32, seq u32, all
little-endian) and its payload. A search request (size 744) is answered with one
452-byte device record per configured device; a modify request (main 13, 744 bytes;
main 12, 116 bytes) is logged and confirmed with the check text it carried.

Usage: search_fake_device.py CONFIG.json LOG.jsonl [--port N] [--lifetime S] [--ready FILE]
Prints "ready" (or creates FILE) once bound. Ends by itself after the lifetime (default 60 s).
"""
import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake"))
from zvproto import scramble_encode  # noqa: E402

HEAD = struct.Struct("<BBHHHII")
SEARCH_MAINS = {11, 618, 620, 623, 625, 628, 630, 631, 636, 639}


def text(buf, offset, width, value):
    raw = value.encode()[:width]
    buf[offset:offset + len(raw)] = raw


def device_record(dev):
    """The 452-byte answer record, laid out by its offset table."""
    rec = bytearray(452)
    text(rec, 0, 16, dev.get("ip", ""))
    text(rec, 16, 36, dev.get("host_name", ""))
    text(rec, 52, 16, dev.get("netmask", ""))
    text(rec, 68, 16, dev.get("gateway", ""))
    text(rec, 84, 16, dev.get("dns1", ""))
    text(rec, 100, 16, dev.get("dns2", ""))
    struct.pack_into("<iii", rec, 116, dev.get("media_port", 0), dev.get("web_port", 0), dev.get("net_mode", 0))
    text(rec, 128, 28, dev.get("dev_type_text", ""))
    struct.pack_into("<Q", rec, 156, dev.get("dev_type", 0))
    text(rec, 164, 36, dev.get("dev_version", ""))
    struct.pack_into("<i", rec, 200, dev.get("dev_id", 0))
    text(rec, 204, 36, dev.get("dev_name", ""))
    text(rec, 240, 36, dev.get("mac", ""))
    struct.pack_into("<i", rec, 276, dev.get("channel_num", 0))
    struct.pack_into("<Bb", rec, 280, dev.get("version", 0), dev.get("net_interface", 0))
    text(rec, 282, 38, dev.get("p2p_id", ""))
    text(rec, 320, 32, dev.get("manufacture", ""))
    struct.pack_into("<H", rec, 352, dev.get("rtsp_port", 0))
    struct.pack_into("<b", rec, 354, dev.get("analog_channel_num", 0))
    y, mo, d, h, mi, s = dev.get("sys_time", [0, 0, 0, 0, 0, 0])
    struct.pack_into("<HBBBBB", rec, 356, y, mo, d, h, mi, s)
    struct.pack_into("<bBBb", rec, 364, dev.get("is_first_login", 0), dev.get("input_pins", 0),
                     dev.get("output_pins", 0), dev.get("two_way_talk", 0))
    text(rec, 368, 16, dev.get("http_api_version", ""))
    struct.pack_into("<i", rec, 384, dev.get("https_port", 0))
    struct.pack_into("<b", rec, 388, dev.get("http_api_config_net", 0))
    struct.pack_into("<i", rec, 392, dev.get("sys_channel_num", 0))
    payload = bytes(rec)
    length = dev.get("payload_length")
    if length is not None:  # shorter or longer answers
        payload = (payload + b"\xAB" * max(0, length - 452))[:length]
    return payload


def cstr(raw):
    return raw.split(b"\0", 1)[0].decode(errors="replace")


def ip4(raw):
    return ".".join(str(b) for b in raw)


def decode_modify(mcode, p):
    """The fields of a modify payload by its table: 744 bytes (main 13) or 116 (main 12)."""
    if mcode == 13 and len(p) == 744:
        return {"check": cstr(p[0:16]), "user": cstr(p[16:80]), "password": cstr(p[80:144]),
                "original_ip": ip4(p[144:148]), "change_ip": ip4(p[148:152]), "netmask": ip4(p[152:156]),
                "gateway": ip4(p[156:160]), "dns1": ip4(p[160:164]), "dns2": ip4(p[164:168]),
                "mac": cstr(p[168:200]), "extra": struct.unpack_from("<i", p, 200)[0],
                "dev_type": struct.unpack_from("<Q", p, 208)[0],
                "media_port": struct.unpack_from("<i", p, 216)[0], "web_port": struct.unpack_from("<i", p, 220)[0],
                "net_mode": p[224], "option1": p[225], "option2": p[226], "point_to_point": p[227],
                "tail_zero": not any(p[228:])}
    if mcode == 12 and len(p) == 116:
        return {"check": cstr(p[0:16]), "user": cstr(p[16:26]), "password": cstr(p[26:40]),
                "user_terminated": 0 in p[16:26], "password_terminated": 0 in p[26:40],
                "original_ip": ip4(p[40:44]), "change_ip": ip4(p[44:48]), "netmask": ip4(p[48:52]),
                "gateway": ip4(p[52:56]), "dns1": ip4(p[56:60]), "dns2": ip4(p[60:64]),
                "media_port": struct.unpack_from("<H", p, 64)[0], "web_port": struct.unpack_from("<H", p, 66)[0],
                "net_mode": p[68], "option1": p[69], "option2": p[70],
                "dev_type": struct.unpack_from("<Q", p, 72)[0], "mac": cstr(p[80:112]),
                "extra": struct.unpack_from("<i", p, 112)[0]}
    return {"malformed": True}


def reply(sock, addr, main, seq, payload, ack=0, sub=0, claimed_size=None):
    size = len(payload) if claimed_size is None else claimed_size
    sock.sendto(HEAD.pack(0, 0, ack, main, sub, size, seq) + payload, addr)


def scrambled_reply(sock, addr, main, seq, payload, claimed_size=None):
    """flags bits 0-1 = 2: header bytes 2-15 and the payload each scrambled on their own."""
    size = len(payload) if claimed_size is None else claimed_size
    head = HEAD.pack(2, 0, 0, main, 0, size, seq)
    sock.sendto(head[:2] + scramble_encode(head[2:]) + scramble_encode(payload), addr)


def main():
    config = json.load(open(sys.argv[1]))
    log = open(sys.argv[2], "a", buffering=1)
    port = 9333
    lifetime = 60.0
    ready = None
    args = sys.argv[3:]
    while args:
        if args[0] == "--port":
            port = int(args[1])
        elif args[0] == "--lifetime":
            lifetime = float(args[1])
        elif args[0] == "--ready":
            ready = args[1]
        args = args[2:]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind(("0.0.0.0", port))
    sock.settimeout(0.2)
    if ready:
        open(ready, "w").close()
    else:
        print("ready", flush=True)
    end = time.monotonic() + lifetime
    while time.monotonic() < end:
        try:
            data, addr = sock.recvfrom(65536)
        except socket.timeout:
            continue
        if len(data) < 16:
            continue
        flags, _, ack, mcode, sub, size, seq = HEAD.unpack_from(data)
        payload = data[16:]
        entry = {"from": addr[0], "main": mcode, "sub": sub, "size": size, "seq": seq,
                 "flags": flags, "ack": ack, "length": len(data), "payload": payload.hex()}
        if mcode in (12, 13):
            entry["modify"] = decode_modify(mcode, payload)
        elif len(payload) == 744:
            tz, year, mon, day, hour, minute, sec = struct.unpack_from("<iHBBBBB", payload, 228)
            rest = payload[:228] + payload[239:]
            entry["search"] = {"tz": tz, "year": year, "month": mon, "day": day, "hour": hour,
                               "minute": minute, "second": sec, "rest_zero": not any(rest)}
        log.write(json.dumps(entry) + "\n")
        if mcode in (12, 13):
            check = payload[:16].split(b"\0", 1)[0]
            answer = check + b"\0" * (16 - len(check)) + b"OK"
            if config.get("modify_noise"):
                reply(sock, addr, mcode, seq + 1, answer)       # another request's answer
                reply(sock, addr, mcode, seq, b"WRONG" + answer)  # another device's answer
            if mcode in config.get("modify_mains", [12, 13]):
                reply(sock, addr, mcode, seq, answer, ack=config.get("modify_ack", 0))
            continue
        if mcode not in SEARCH_MAINS or size != 744 or len(payload) != 744:
            continue
        if config.get("noise"):
            reply(sock, addr, mcode + 1, seq, device_record({"mac": "noise-main"}))
            reply(sock, addr, mcode, seq, device_record({"mac": "noise-sub"}), sub=1)
            sock.sendto(b"\x00" * 9, addr)  # shorter than a header
        for dev in config.get("devices", []):
            for _ in range(dev.get("repeat", 1)):
                if dev.get("scrambled"):
                    scrambled_reply(sock, addr, mcode, seq, device_record(dev), dev.get("claimed_size"))
                else:
                    reply(sock, addr, mcode, seq, device_record(dev), claimed_size=dev.get("claimed_size"))


if __name__ == "__main__":
    main()
