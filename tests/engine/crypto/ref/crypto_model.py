#!/usr/bin/python3
"""Independent model of how the engine encrypts a page with a database's crypto parameters:
the key is the password's RIPEMD-256 (or RIPEMD-128) digest, or the raw key cut to the
cipher's largest key; the chaining starts from sixteen 0xFF bytes unless a vector is given.
The AES primitive is pycryptodome's; the chaining modes come from cipher_model.py beside
this script; RIPEMD-128 and RIPEMD-256, which neither hashlib nor pycryptodome offer, are
written out here from the published algorithm and checked against its published vectors.

Run once with Debian's /usr/bin/python3; it writes crypto_model.txt next to itself, which
the C++ tests read. Nothing runs it at test time.

Each line of the output is one case, fields separated by blanks:
  algorithm  mode  password  key  keysize  iv  plain  cipher
password, key, iv, plain and cipher are hexadecimal ("-" for none); algorithm and mode are
the engine's numbers.
"""
import os
import random
import struct

import cipher_model

HERE = os.path.dirname(os.path.abspath(__file__))

MASK = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


F = [
    lambda x, y, z: x ^ y ^ z,
    lambda x, y, z: (x & y) | (~x & z),
    lambda x, y, z: (x | (~y & MASK)) ^ z,
    lambda x, y, z: (x & z) | (y & ~z),
]
K_LEFT = [0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC]
K_RIGHT = [0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000]
R_LEFT = [
    list(range(16)),
    [7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8],
    [3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12],
    [1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2],
]
R_RIGHT = [
    [5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12],
    [6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2],
    [15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13],
    [8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14],
]
S_LEFT = [
    [11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8],
    [7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12],
    [11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5],
    [11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12],
]
S_RIGHT = [
    [8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6],
    [9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11],
    [9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5],
    [15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8],
]


def md_blocks(data):
    """The message padded as MD4 pads it, as lists of sixteen little-endian words."""
    padded = data + b"\x80" + bytes((55 - len(data)) % 64) + struct.pack("<Q", 8 * len(data))
    for i in range(0, len(padded), 64):
        yield struct.unpack("<16L", padded[i:i + 64])


def ripemd_round(state, x, rnd, right):
    a, b, c, d = state
    f = F[3 - rnd] if right else F[rnd]
    k = K_RIGHT[rnd] if right else K_LEFT[rnd]
    r = R_RIGHT[rnd] if right else R_LEFT[rnd]
    s = S_RIGHT[rnd] if right else S_LEFT[rnd]
    for j in range(16):
        t = rol((a + (f(b, c, d) & MASK) + x[r[j]] + k) & MASK, s[j])
        a, d, c, b = d, c, b, t
    return [a, b, c, d]


def ripemd128(data):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for x in md_blocks(data):
        left, right = list(h), list(h)
        for rnd in range(4):
            left = ripemd_round(left, x, rnd, False)
            right = ripemd_round(right, x, rnd, True)
        h = [(h[1] + left[2] + right[3]) & MASK, (h[2] + left[3] + right[0]) & MASK,
             (h[3] + left[0] + right[1]) & MASK, (h[0] + left[1] + right[2]) & MASK]
    return struct.pack("<4L", *h)


def ripemd256(data):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
         0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567]
    for x in md_blocks(data):
        left, right = h[:4], h[4:]
        for rnd in range(4):
            left = ripemd_round(left, x, rnd, False)
            right = ripemd_round(right, x, rnd, True)
            # after each round one word is exchanged between the lines: A, then B, C, D
            left[rnd], right[rnd] = right[rnd], left[rnd]
        h = [(v + w) & MASK for v, w in zip(h, left + right)]
    return struct.pack("<8L", *h)


# Published vectors of both digests (the RIPEMD authors' test suite).
assert ripemd128(b"").hex() == "cdf26213a150dc3ecb610f18f6b38b46"
assert ripemd128(b"abc").hex() == "c14a12199c66e4ba84636b0f69144c77"
assert ripemd128(b"message digest").hex() == "9e327b3d6e523062afc1132d7df9d1b8"
assert ripemd256(b"").hex() == "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"
assert ripemd256(b"abc").hex() == "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"
assert ripemd256(b"a" * 1000000).hex() == "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"

RIJNDAEL_128, RIJNDAEL_256 = 1, 2
CTS, CBC = 0, 1


def encrypt(algorithm, mode, password, key, key_size, iv, plain):
    """What VODEncryptBuffer gives for AES under the parameters."""
    if password:
        digest = ripemd128(password) if algorithm == RIJNDAEL_128 else ripemd256(password)
        key = digest[:32]
    else:
        key = key[:min(key_size, 32)]
    chain = cipher_model.Chain("TCipher_Rijndael", key, iv[:16] if iv else b"\xff" * 16)
    return chain.encode(plain, mode)


def hexs(b):
    return b.hex().upper() if b else "-"


def main():
    rng = random.Random(4096)

    def data(n):
        return bytes(rng.randrange(256) for _ in range(n))

    raw_key, vector = data(56), data(32)
    cases = [
        (RIJNDAEL_256, CTS, b"Cumulonimbus over the ridge", None, 0, None, data(4096)),
        (RIJNDAEL_256, CTS, b"Cumulonimbus over the ridge", None, 0, None, data(4001)),
        (RIJNDAEL_128, CTS, b"Cumulonimbus over the ridge", None, 0, None, data(4001)),
        (RIJNDAEL_256, CBC, None, raw_key, 56, vector, data(4001)),
        (RIJNDAEL_128, CTS, None, raw_key, 56, None, data(100)),
    ]
    lines = []
    for algorithm, mode, password, key, key_size, iv, plain in cases:
        cipher = encrypt(algorithm, mode, password, key, key_size, iv, plain)
        lines.append(" ".join([str(algorithm), str(mode), hexs(password), hexs(key), str(key_size),
                               hexs(iv), hexs(plain), hexs(cipher)]))
    with open(os.path.join(HERE, "crypto_model.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
