"""Device reports and smart reports of a ZV device, packed from the protocol's byte
tables (all little-endian). A test describes them in JSON; pack_device and
pack_smart turn each description into the bytes the device sends.

Device report records (type: main 890 with the report type as sub):
  616-byte alarm record: u32 channel mask 0-31 @0, u32 status @4, date @8 (u16 year,
    month, day, hour, minute, second), signed bytes record state, current record
    type, schedule, record enable @16, u32 protocol @20, u32 abilities @24, u32 x8
    channel masks of channels 32 and up @28, u32 x8 status bits of channels 32 and up
    @60, u32 IPC device type flag @92, byte valid flag @96, input and output counts
    @97, @98, byte box bits @99, u32 alarm type @100, one power byte per channel
    @104, byte channel mode @552, u32 extended abilities @560, byte wireless type @564.
  36-byte alarm record: u32 mask @0, i32 status @4, date @8, u32 protocol @16, u32
    abilities @20, u32 alarm type @24, byte IPC flag @28, byte valid flag @29, u32
    extended abilities @32.
  212 (32 bytes): u32 type @0, date @4, u32 channel @12, byte record status @16, u32
    all-channel record state @20.
  213 (44 bytes): byte disk status @0, serial text @4 (32 bytes), date @36.
  A description {"type": T, "layout": "616" | "36" | "212" | "213" | "hex", ...}
  names the fields it sets (the rest are 0), or gives "hex" bytes as they are.

Smart reports (the alarm subscription's 'I' frames; the frame head's bytes 32 and 33
are the report type and version):
  type 0, binary: u32 header length @0, u32 item count @4 (the background block
    counts as one), u16 version @8, byte has-background @10. Each item: a header
    (u32 its length @0, u32 channel @4, i32 image 1 length @8, i32 image 2 length
    @12, u32 snap id @16, u16 start year after 2000 @36, start month, day, hour,
    minute, second @38-42, u16 end year @44, end month .. second @46-50, byte kind
    @54, byte sub-kind @57, i32 feature length @64, i32 image 3 length @68), then
    image 1, image 2, the feature block (version 3 on), image 3 (version 4 on). The
    background block: u32 its length @0, i32 picture length @8, then the picture.
    A description may forge a report: "count", "tail" (hex after the items), "cut"
    (bytes kept), and per item "len", "len1", "len2", "len3".
  types 1 and 2: a JSON text; type 5: u32 first-record offset @0, u16 record count @4,
    records of u32 size, in, out, total in, total out.
"""

import json
import struct


def _date(d):
    d = list(d or [0, 0, 0, 0, 0, 0])
    return struct.pack('<HBBBBB', *d)


def _words(values, n=8):
    values = list(values or [])
    values += [0] * (n - len(values))
    return struct.pack('<%dI' % n, *values[:n])


def _picture(ref):
    """A picture given as a file path, or {"hex": ...}, or {"size": n} filler."""
    if ref is None:
        return b''
    if isinstance(ref, dict):
        if 'hex' in ref:
            return bytes.fromhex(ref['hex'])
        return bytes((i * 7 + 3) & 0xFF for i in range(ref.get('size', 0)))
    with open(ref, 'rb') as f:
        return f.read()


def alarm616(d):
    b = bytearray(616)
    struct.pack_into('<Ii', b, 0, d.get('channel', 0), d.get('status', 0))
    b[8:15] = _date(d.get('time'))
    struct.pack_into('<4b', b, 16, *(list(d.get('rec', [0, 0, 0, 0])) + [0, 0, 0, 0])[:4])
    struct.pack_into('<II', b, 20, d.get('protocol', 0), d.get('abilities', 0))
    b[28:60] = _words(d.get('channel_ex'))
    b[60:92] = _words(d.get('status_ex'))
    struct.pack_into('<I', b, 92, d.get('ipc_flag', 0))
    b[96] = d.get('valid_flag', 0)
    b[97] = d.get('inputs', 0)
    b[98] = d.get('outputs', 0)
    b[99] = d.get('box', 0)
    struct.pack_into('<I', b, 100, d.get('alarm_type', 0))
    for c, v in enumerate(d.get('power', [])[:448]):
        b[104 + c] = v
    b[552] = d.get('chn_mode', 0)
    struct.pack_into('<I', b, 560, d.get('abilities_ex', 0))
    b[564] = d.get('wireless', 0)
    return bytes(b)


def alarm36(d):
    b = bytearray(36)
    struct.pack_into('<Ii', b, 0, d.get('channel', 0), d.get('status', 0))
    b[8:15] = _date(d.get('time'))
    struct.pack_into('<III', b, 16, d.get('protocol', 0), d.get('abilities', 0), d.get('alarm_type', 0))
    b[28] = d.get('ipc_flag', 0)
    b[29] = d.get('valid_flag', 0)
    struct.pack_into('<I', b, 32, d.get('abilities_ex', 0))
    return bytes(b)


def record212(d):
    b = bytearray(32)
    struct.pack_into('<I', b, 0, d.get('kind', 0))
    b[4:11] = _date(d.get('time'))
    struct.pack_into('<I', b, 12, d.get('channel', 0))
    b[16] = d.get('record_status', 0)
    struct.pack_into('<I', b, 20, d.get('all', 0))
    return bytes(b)


def hdd213(d):
    b = bytearray(44)
    b[0] = d.get('hdd', 0)
    sn = d.get('sn', '').encode()[:32]
    b[4:4 + len(sn)] = sn
    b[36:43] = _date(d.get('time'))
    return bytes(b)


PACKERS = {'616': alarm616, '36': alarm36, '212': record212, '213': hdd213,
           'hex': lambda d: bytes.fromhex(d['hex'])}


def pack_device(d):
    """(report type, record bytes) of one description."""
    data = PACKERS[d.get('layout', '616')](d)
    if 'cut' in d:
        data = data[:d['cut']]
    return d['type'], data


def smart_item(it, version):
    images = [_picture(it.get('image1')), _picture(it.get('image2'))]
    feature = bytes(it.get('feature', 0))
    image3 = _picture(it.get('image3'))
    hlen = it.get('len', 112)
    h = bytearray(max(hlen, 72))
    struct.pack_into('<IIiiI', h, 0, hlen, it.get('chn', 0) & 0xFFFFFFFF, it.get('len1', len(images[0])),
                     it.get('len2', len(images[1])), it.get('snap', 0))
    s = list(it.get('start', [0, 0, 0, 0, 0, 0]))
    e = list(it.get('end', [0, 0, 0, 0, 0, 0]))
    struct.pack_into('<HBBBBB', h, 36, *s)
    struct.pack_into('<HBBBBB', h, 44, *e)
    h[54] = it.get('kind', 0)
    h[57] = it.get('sub', 0)
    struct.pack_into('<ii', h, 64, len(feature), it.get('len3', len(image3)))
    body = bytes(h[:hlen]) + images[0] + images[1]
    if version >= 3:
        body += feature
    if version >= 4:
        body += image3
    return body


def pack_smart(d):
    """(report type, version, report bytes) of one description."""
    kind = d['type']
    version = d.get('version', 1)
    if 'hex' in d:
        data = bytes.fromhex(d['hex'])
    elif kind == 0:
        items = d.get('items', [])
        bg = d.get('background')
        hlen = d.get('header', 16)
        count = d.get('count', len(items) + (1 if bg is not None else 0)) & 0xFFFFFFFF
        head = bytearray(hlen)
        struct.pack_into('<IIHB', head, 0, hlen, count, version, 1 if bg is not None else 0)
        data = bytes(head) + b''.join(smart_item(it, version) for it in items)
        data += bytes.fromhex(d.get('tail', ''))
        if bg is not None:
            pic = _picture(bg)
            block = bytearray(16)
            struct.pack_into('<IIi', block, 0, 16, 0, len(pic))
            data += bytes(block) + pic
        data = data[:d['cut']] if 'cut' in d else data
    elif kind in (1, 2):
        data = d['text'].encode() if 'text' in d else json.dumps(d['json']).encode()
    else:
        records = d.get('records', [])
        first = d.get('first', 8)
        head = bytearray(first)
        struct.pack_into('<IH', head, 0, first, d.get('count', len(records)))
        data = bytes(head) + b''.join(struct.pack('<5I', *r) for r in records)
    return kind, version, data
