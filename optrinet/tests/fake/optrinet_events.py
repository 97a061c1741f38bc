"""The fake device's alarm messages and temperature face-monitor records.

An alarm is the device's message 1504 on the main connection: the scrambled text
{"AlarmInfo": {"Channel", "Event", "Status", "StartTime"}, "Name": "AlarmInfo",
"SessionID": "0x%08X"} with its zero byte.

A face-monitor record (message 2142, raw, on claim 2138's connection; first piece
param1 0xF1, the others 0xFD), laid out as the device writes it:
  0    256 bytes  header; u32 at 168 the face-attribute part's size (0 = absent,
                  3072 when present), u32 at 172 the comparison part's size (0 = absent)
  256  the face-attribute part: one byte each byAge 32, byGender 33, byMask 35,
       byBeard 39, byEmotion 40, byUpperbodyColor 46, byUpperbodyStyle 47; float32
       fTempSet 2740, fTempBody 2744, fTempEnvir 2748
  256 + attribute size  the comparison part: stIndexInfo.name, at most 64 bytes at 140
Fields that do not fit a part of the given size are left out.

Commands (through the device's stdin):
  alarm <channel> <event name> <status>
                            one alarm message; -> OK
  tempface <channel> <set> <body> <ambient> <mask> <name hex|-> <attribute size>
           <comparison size> <piece> [<header 168> <header 172>]
                            one record with those parts (the name zero-padded to 64
                            bytes unless it fills them; the rest of the comparison part
                            is "X"); the optional header values replace the sizes
                            written at 168 and 172 (a record that lies about its
                            parts); -> OK <record length>
"""
import json
import struct

COMMANDS = ('alarm', 'tempface')
# Age, gender, beard, emotion, upper-body colour and style of every record.
FIXED_ATTRIBUTES = {32: 30, 33: 1, 39: 0, 40: 2, 46: 3, 47: 4}


def attribute_part(size, temp_set, temp_body, temp_envir, mask):
    part = bytearray(size)
    for at, value in list(FIXED_ATTRIBUTES.items()) + [(35, mask)]:
        if at < size:
            part[at] = value
    for at, value in ((2740, temp_set), (2744, temp_body), (2748, temp_envir)):
        if at + 4 <= size:
            struct.pack_into('<f', part, at, value)
    return bytes(part)


def comparison_part(size, name):
    part = bytearray(b'X' * size)
    field = name[:64].ljust(64, b'\0')
    end = min(size, 140 + 64)
    if end > 140:
        part[140:end] = field[:end - 140]
    return bytes(part)


def record(temp_set, temp_body, temp_envir, mask, name, attribute, comparison, head168=None, head172=None):
    head = bytearray(256)
    struct.pack_into('<II', head, 168, attribute if head168 is None else head168,
                     comparison if head172 is None else head172)
    return bytes(head) + attribute_part(attribute, temp_set, temp_body, temp_envir, mask) + \
        comparison_part(comparison, name)


async def run(device, cmd, arg, scramble, session_id):
    if cmd == 'alarm':
        if device.main_writer is None:
            return 'ERR no connection'
        text = json.dumps({'AlarmInfo': {'Channel': int(arg[0]), 'Event': arg[1], 'Status': arg[2],
                                         'StartTime': '2026-01-02 03:04:05'},
                           'Name': 'AlarmInfo', 'SessionID': '0x%08X' % session_id})
        body = scramble(text.encode(), device.key) + b'\0'
        device.send_raw(device.main_writer, 1504, 0, body)
        await device.main_writer.drain()
        return 'OK'
    writer = device.claimed.get(2138)
    if writer is None:
        return 'ERR no connection'
    channel = int(arg[0])
    name = b'' if arg[5] == '-' else bytes.fromhex(arg[5])
    heads = [int(x) for x in arg[9:11]] if len(arg) > 10 else [None, None]
    data = record(float(arg[1]), float(arg[2]), float(arg[3]), int(arg[4]), name, int(arg[6]), int(arg[7]),
                  *heads)
    piece = int(arg[8])
    for i in range(0, len(data), piece):
        device.send_raw(writer, 2142, channel, data[i:i + piece], 0xF1 if i == 0 else 0xFD)
    await writer.drain()
    return 'OK %d' % len(data)
