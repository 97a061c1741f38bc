"""Byte-level forms of the ZV media port, written from the protocol tables: the
16-byte message header, the bit-plane scramble codec, the OFB and GCM sealed forms,
the login block, the SRP-6a device side and the media packs and frames."""

import hashlib
import os
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HEAD = struct.Struct('<BBHHHII')  # flags, reserved, ack, main, sub, size, seq
MAX_SIZE = 0x1000000
SEALED_MAIN = 10003
SRP_MAIN = 10000
LOGIN_MAINS = {31, 617, 619, 622, 624, 627, 629, 637, 638}
MAKER_MARK = b'ZV'


def head_len(flags):
    return 16 + 4 * (flags >> 2)


def pack_head(flags=0, ack=0, main=0, sub=0, size=0, seq=0):
    return HEAD.pack(flags, 0, ack, main, sub, size, seq)


def unpack_head(b):
    flags, reserved, ack, main, sub, size, seq = HEAD.unpack_from(b, 0)
    return dict(flags=flags, reserved=reserved, ack=ack, main=main, sub=sub, size=size, seq=seq)


# --- scramble codec: bit j of byte b moves to bit position j*n + b of the range;
# position q is bit q % 8 of byte q // 8.
_PLANE = [bytes((ord('1') if (v >> j) & 1 else ord('0')) for v in range(256)) for j in range(8)]


def scramble_encode(data):
    n = len(data)
    if n == 0:
        return b''
    data = bytes(data)
    bits = ''.join(data.translate(_PLANE[j]).decode() for j in range(8))  # in q order
    return int(bits[::-1], 2).to_bytes(n, 'little')


def scramble_decode(data):
    n = len(data)
    if n == 0:
        return b''
    v = int.from_bytes(bytes(data), 'little')
    bits = format(v, '0%db' % (8 * n))[::-1]  # bits[q]
    planes = [bits[j * n:(j + 1) * n] for j in range(8)]
    return bytes(int(''.join(t), 2) for t in zip(*reversed(planes)))


# --- keys from the SRP premaster secret
def bn2hex(v):
    h = format(v, 'X')
    return '0' + h if len(h) % 2 else h


def hex_to_area(text):
    area = bytearray(1024)
    raw = bytes.fromhex(text)
    area[:len(raw)] = raw
    return bytes(area)


def session_keys(S):
    h = bn2hex(S)
    return hex_to_area(h), hex_to_area(h[::-1])


class Keys:
    def __init__(self, key_area, iv_area):
        self.key_area = key_area
        self.iv_area = iv_area


def ofb(keys, data):
    c = Cipher(algorithms.AES(keys.key_area[:16]), modes.OFB(keys.iv_area[:16])).encryptor()
    return c.update(bytes(data)) + c.finalize()


def sha1_hex(*parts):
    h = hashlib.sha1()
    for p in parts:
        h.update(p)
    return h.hexdigest().upper().encode()


def clear_low_flags(inner):
    inner = bytearray(inner)
    inner[0] &= 0xFC
    return bytes(inner)


def seal(mode, keys, counter, inner, flag=0):
    """flag: byte 28 of the GCM block (the talk reply's "frames are encrypted")."""
    inner = clear_low_flags(inner)
    if mode == 2:
        block = bytearray(400)
        struct.pack_into('<II', block, 0, 400, counter)
        text = sha1_hex(bytes(block[0:8]), bytes(block[144:400]), inner)
        block[8:8 + 40] = text
        body = ofb(keys, bytes(block) + inner)
        return pack_head(main=SEALED_MAIN, size=len(body), seq=counter) + body
    if mode == 4:
        block = gcm_block(counter, len(inner) + 28, 4, flag)
        outer = pack_head(main=SEALED_MAIN, size=272 + len(inner) + 28, seq=counter)
        iv = os.urandom(12)
        ct = AESGCM(keys.key_area[:32]).encrypt(iv, inner, outer + block)
        return outer + block + ct[:-16] + iv + ct[-16:]
    raise ValueError('mode %d cannot seal' % mode)


def gcm_block(counter, enc_len, mode, flag=0):
    block = bytearray(272)
    struct.pack_into('<IIII', block, 0, 272, counter, enc_len, 0)
    block[16:24] = b'TEDDV1  '
    struct.pack_into('<I', block, 24, mode)
    block[28] = flag
    return bytes(block)


class OpenError(Exception):
    pass


def open_sealed(mode, keys, head, body):
    """head: the outer header bytes (with extra words); body: the size bytes after it.
    Returns the inner message."""
    if mode == 2:
        plain = ofb(keys, body)
        L = struct.unpack_from('<I', plain, 0)[0]
        if L < 144 or L + 16 > len(plain):
            raise OpenError('bad block %d' % L)
        ih = unpack_head(plain[L:])
        end = L + head_len(plain[L]) + ih['size']
        if end > len(plain):
            raise OpenError('inner outside body')
        inner = plain[L:end]
        want = sha1_hex(plain[0:8], plain[144:L], inner)
        got = plain[8:8 + 136].split(b'\0', 1)[0]
        if got != want:
            raise OpenError('digest')
        return inner
    if mode == 4:
        F, _cnt, E = struct.unpack_from('<III', body, 0)
        if F < 272 or E <= 28 or F + E > len(body):
            raise OpenError('bad block')
        part = body[F:F + E]
        ct, iv, tag = part[:-28], part[-28:-16], part[-16:]
        try:
            inner = AESGCM(keys.key_area[:32]).decrypt(iv, ct + tag, bytes(head) + bytes(body[:272]))
        except Exception as e:  # wrong tag
            raise OpenError('decrypt') from e
        ih = unpack_head(inner)
        if head_len(inner[0]) + ih['size'] > len(inner):
            raise OpenError('inner outside')
        return inner[:head_len(inner[0]) + ih['size']]
    raise OpenError('mode %d' % mode)


# --- plain and scrambled messages
def build_msg(wire_mode, main, sub=0, ack=0, seq=0, payload=b'', extra=b''):
    """A whole message in mode 0 (plain) or 1 (scrambled)."""
    assert len(extra) % 4 == 0
    flags = (len(extra) // 4) << 2
    if wire_mode == 1:
        flags |= 2
    head = pack_head(flags, ack, main, sub, len(payload), seq) + extra
    if wire_mode == 1:
        head = head[:2] + scramble_encode(head[2:])
        payload = scramble_encode(payload)
    return head + bytes(payload)


# --- login block
def cstr(b):
    return bytes(b).split(b'\0', 1)[0].decode('latin-1')


def parse_login(payload):
    p = bytes(payload)
    user = cstr(p[0:36])
    password = cstr(p[36:72])
    value, flags = struct.unpack_from('<II', p, 72) if len(p) >= 80 else (0, 0)
    ext = p[80:80 + 272] if len(p) >= 352 else b''
    return dict(user=user, password=password, value=value, flags=flags, ext=ext)


# Each login the device accepts gets its own session word (the u32 at 160 of its
# reply); a task link's open must carry the word of a login whose link is still up.
# Until the first login nothing is checked (tests that log in by hand).
SESSIONS = {'next': 0x12345678, 'issued': False, 'live': {}}
STALE_ACK = 1  # the result a stale session word gets


def new_session(writer, word=None):
    if word is None:
        word = SESSIONS['next']
        SESSIONS['next'] += 1
    SESSIONS['issued'] = True
    SESSIONS['live'].setdefault(word, set()).add(writer)
    return word


def end_session(writer, word):
    links = SESSIONS['live'].get(word)
    if links is not None:
        links.discard(writer)
        if not links:
            del SESSIONS['live'][word]


def session_live(word):
    return not SESSIONS['issued'] or word in SESSIONS['live']


def drop_logins():
    """Closes the link of every live login (the device restarts its sessions)."""
    for links in list(SESSIONS['live'].values()):
        for w in list(links):
            w.close()


def device_info(word160=0x12345678, size=256):
    d = bytearray(size)
    d[0:4] = b'DEV1'
    d[6:8] = MAKER_MARK
    struct.pack_into('<I', d, 160, word160)
    return bytes(d)


# --- SRP-6a, device side, over python3-srp for the group arithmetic
def identity_of(user):
    return hashlib.sha256(user.encode()).hexdigest().upper()


def _pad(v, width):
    return v.to_bytes(width, 'big')


class SrpDevice:
    """One exchange: hello -> challenge text, proof -> device proof text or None."""

    def __init__(self, user, password):
        import srp._pysrp as ps
        ps.rfc5054_enable(True)
        self.ps = ps
        self.identity = identity_of(user)
        self.password = password
        self.S = None

    def challenge(self, a_text, identity):
        ps = self.ps
        if identity != self.identity:
            return None
        salt, v = ps.create_salted_verification_key(self.identity, self.password, ps.SHA1, ps.NG_1024)
        self.A = int(a_text, 16)
        self.ver = ps.Verifier(self.identity, salt, v, bytes.fromhex(bn2hex(self.A)), ps.SHA1, ps.NG_1024)
        s, B = self.ver.get_challenge()
        if s is None:
            return None
        self.s = int.from_bytes(s, 'big')
        self.B = int.from_bytes(B, 'big')
        return bn2hex(self.B), bn2hex(self.s)

    def proof(self, m1_text):
        ver = self.ver
        ver._derive_H_AMK()  # the library's own S = (A * v^u)^b mod N
        S = ver.S
        N, g = ver.N, ver.g
        width = (N.bit_length() + 7) // 8
        hn = hashlib.sha1(_pad(N, width)).digest()
        hg = hashlib.sha1(g.to_bytes((g.bit_length() + 7) // 8, 'big')).digest()
        x = bytes(a ^ b for a, b in zip(hn, hg))
        hi = hashlib.sha1(self.identity.encode()).digest()
        m1 = hashlib.sha1(x + hi + _pad(self.s, width) + _pad(self.A, width) + _pad(self.B, width) +
                          _pad(S, width)).digest()
        M1 = int.from_bytes(m1, 'big')
        if m1_text != bn2hex(M1):
            return None
        m2 = hashlib.sha1(_pad(self.A, width) + _pad(M1, width) + _pad(S, width)).digest()
        self.S = S
        return bn2hex(int.from_bytes(m2, 'big'))

    def keys(self):
        return Keys(*session_keys(self.S))


def srp_challenge_payload(b_text, salt_text):
    b = b_text.encode() + b'\0'
    s = salt_text.encode() + b'\0'
    return struct.pack('<II', 0, len(b)) + b + struct.pack('<I', len(s)) + s


def srp_proof_payload(m2_text):
    m = m2_text.encode() + b'\0'
    return struct.pack('<II', len(m) + 8, len(m)) + m


def parse_hello(p):
    p = bytes(p)
    la = struct.unpack_from('<I', p, 4)[0]
    a = cstr(p[8:8 + la])
    li = struct.unpack_from('<I', p, 8 + la)[0]
    i = cstr(p[12 + la:12 + la + li])
    return a, i


def parse_client_proof(p):
    p = bytes(p)
    lm = struct.unpack_from('<I', p, 4)[0]
    return cstr(p[8:8 + lm])


# --- frames and packs
def frame(kind, number, payload):
    head = bytearray(40)
    head[4] = ord(kind)
    struct.pack_into('<II', head, 8, number, len(payload))
    return bytes(head) + bytes(payload)


def packs(frm, number, slot=1400, big=False):
    """The packs of one frame: 12-byte pack header and data."""
    if big:
        slot = 8192
    total = (len(frm) + slot - 1) // slot
    out = []
    for i in range(total):
        part = frm[i * slot:(i + 1) * slot]
        out.append(struct.pack('<BBHIHH', 1 if big else 0, 0, total, number, i, len(part)) + part)
    return out


def sealed_frame(keys, counter, frm, encrypt, mode=4, flag=0, seq=1):
    inner = pack_head(size=len(frm), seq=seq) + frm
    if encrypt:
        block = gcm_block(counter, len(inner) + 28, mode, flag)
        outer = pack_head(main=SEALED_MAIN, size=272 + len(inner) + 28, seq=counter)
        iv = os.urandom(12)
        ct = AESGCM(keys.key_area[:32]).encrypt(iv, inner, outer + block)
        return outer + block + ct[:-16] + iv + ct[-16:]
    block = gcm_block(counter, 0, mode, flag)
    outer = pack_head(main=SEALED_MAIN, size=272 + len(inner), seq=counter)
    return outer + block + inner


if __name__ == '__main__':
    # A small codec tool for the tests: zvproto.py scramble-encode|scramble-decode < in > out
    import sys
    op = sys.argv[1]
    data = sys.stdin.buffer.read()
    if op == 'scramble-encode':
        sys.stdout.buffer.write(scramble_encode(data))
    elif op == 'scramble-decode':
        sys.stdout.buffer.write(scramble_decode(data))
    else:
        sys.exit(2)
