#!/usr/bin/python3
"""Writes hash_refs.txt: digests of seeded pseudo-random inputs from references outside
this project, for the hash library's table tests. Run once with Debian's /usr/bin/python3
from this folder; the output is committed and the tests only read it.

References:
  md4        the openssl command with its legacy provider
  md5, sha1  Python's hashlib
  ripemd160  pycryptodome (Cryptodome.Hash.RIPEMD160)
  ripemd128, ripemd256, ripemd320
             Crypto++ through hash_cryptopp_ref.cpp (build it first:
             g++ -O2 -o /tmp/hash_cryptopp_ref hash_cryptopp_ref.cpp -lcryptopp)
  sha0       a small model below (SHA-1 without the rotation of the message expansion),
             checked here against the FIPS 180 examples before use
  square     the hash chain model below over Crypto++'s Square block cipher: every
             16-byte block is encrypted with the chaining value as key, and byte j of the
             block buffer as it stands is XORed into byte 4j of the result; the split
             column says how the input is handed over in pieces
  hmac-*     Python's hmac module (RFC 2104)

Line formats (hex, "-" for empty):
  input <data>                      an input for the lines after it
  <algo> <digest>                   the digest of the last input
  square <data> <piece sizes, comma-separated> <digest>
  hmac-<algo> <key> <data> <digest>
"""
import hashlib
import hmac
import random
import struct
import subprocess
import tempfile

from Cryptodome.Hash import RIPEMD160

REF_PROGRAM = "/tmp/hash_cryptopp_ref"


def hx(b):
    return b.hex() if b else "-"


class CryptoPP:
    def __init__(self):
        self.p = subprocess.Popen([REF_PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return bytes.fromhex(self.p.stdout.readline().strip())


def md4(data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        out = subprocess.run(["openssl", "dgst", "-provider", "legacy", "-provider", "default", "-md4", "-r", f.name],
                             capture_output=True, text=True, check=True).stdout
    return bytes.fromhex(out.split()[0])


def rol(x, s):
    return ((x << s) | (x >> (32 - s))) & 0xFFFFFFFF


def sha0(data):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    msg = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack(">Q", 8 * len(data))
    for off in range(0, len(msg), 64):
        w = list(struct.unpack(">16I", msg[off:off + 64]))
        for t in range(16, 80):
            w.append(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16])
        a, b, c, d, e = h
        for t in range(80):
            if t < 20:
                f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60:
                f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + f + e + k + w[t]) & 0xFFFFFFFF, a, rol(b, 30), c, d
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, [a, b, c, d, e])]
    return struct.pack(">5I", *h)


assert sha0(b"abc").hex() == "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"
assert sha0(b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").hex() == \
    "d2516ee1acfa5baf33dfc1c471e438449ef134c8"


def square_hash(cpp, data, pieces):
    """The Square hash chain, fed in the given pieces, as the library's buffer rules say."""
    cv = struct.pack("<4I", 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)
    buf = bytearray(16)
    count = 0

    def transform(block):
        nonlocal cv
        c = bytearray(cpp.ask("square %s %s" % (cv.hex(), bytes(block).hex())))
        for j in range(4):
            c[4 * j] ^= buf[j]
        cv = bytes(c)

    at = 0
    for n in pieces:
        piece = data[at:at + n]
        at += n
        index = count % 16
        count += n
        p = 0
        if index:
            take = min(16 - index, n)
            buf[index:index + take] = piece[:take]
            p = take
            if index + take < 16:
                continue
            transform(buf)
        while n - p >= 16:
            transform(piece[p:p + 16])
            p += 16
        if n - p:
            buf[0:n - p] = piece[p:]
    index = count % 16
    buf[index] = 0x80
    index += 1
    if index > 8:
        buf[index:] = bytes(16 - index)
        transform(buf)
        index = 0
    buf[index:8] = bytes(8 - index)
    buf[8:16] = struct.pack("<Q", 8 * count)
    transform(buf)
    return cv


def main():
    rng = random.Random(20261216)
    cpp = CryptoPP()
    lengths = [0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 200,
               1000, 4097] + [rng.randrange(1, 3000) for _ in range(6)]
    # First the library's shared 32-byte test buffer (the first 32 bytes of the fraction of
    # pi), whose digests the self-tests expect.
    test_buffer = bytes.fromhex("243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89")
    inputs = [test_buffer] + [bytes(rng.randrange(256) for _ in range(n)) for n in lengths]
    lines = []
    for data in inputs:
        d = hx(data)
        lines.append("input %s" % d)
        lines.append("md4 %s" % md4(data).hex())
        lines.append("md5 %s" % hashlib.md5(data).hexdigest())
        lines.append("sha1 %s" % hashlib.sha1(data).hexdigest())
        lines.append("sha0 %s" % sha0(data).hex())
        lines.append("ripemd160 %s" % RIPEMD160.new(data).hexdigest())
        for name in ("ripemd128", "ripemd256", "ripemd320"):
            lines.append("%s %s" % (name, cpp.ask("%s %s" % (name, d)).hex()))
    # The Square hash, whole and in pieces that cross block boundaries in different ways.
    square_cases = [(b"abc", [3]), (bytes(range(16)), [16]), (bytes(range(16)), [5, 11]),
                    (bytes(range(40)), [40]), (bytes(range(40)), [3, 16, 21]), (bytes(range(40)), [20, 20])]
    for n in (0, 1, 8, 9, 15, 17, 32, 33, 100, 1000):
        data = bytes(rng.randrange(256) for _ in range(n))
        square_cases.append((data, [n]))
        if n > 2:
            cut = rng.randrange(1, n)
            square_cases.append((data, [cut, n - cut]))
    for data, pieces in square_cases:
        lines.append("square %s %s %s" % (hx(data), ",".join(map(str, pieces)), square_hash(cpp, data, pieces).hex()))
    # HMAC with keys below, at and above the 64-byte pad block. (An empty key is left out:
    # the library then gives the plain digest, which its tests check on their own.)
    for key_len in (1, 20, 64, 65, 100):
        key = bytes(rng.randrange(256) for _ in range(key_len))
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 200)))
        for name, algo in (("md5", "md5"), ("sha1", "sha1")):
            mac = hmac.new(key, data, algo).hexdigest()
            lines.append("hmac-%s %s %s %s" % (name, hx(key), hx(data), mac))
        mac = hmac.new(key, data, RIPEMD160).hexdigest()
        lines.append("hmac-ripemd160 %s %s %s" % (hx(key), hx(data), mac))
    with open("hash_refs.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
