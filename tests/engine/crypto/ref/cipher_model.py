#!/usr/bin/python3
"""Independent model of the cipher library's chaining modes, written on top of the block
primitives of pycryptodome (AES, DES, Blowfish), and of the engine's DES variants.

Run once with Debian's /usr/bin/python3 (python3-pycryptodome, imported as Cryptodome);
it writes cipher_model.txt next to itself, which the C++ tests read. Nothing runs it at
test time.

Each line of the output is one case, fields separated by blanks:
  enc|dec  class  mode  key  iv  data  split  result  mac
key, iv, data, result and mac are hexadecimal ("-" for none or empty). `split` is where the
data is cut into two coding calls on one object. For "enc" the result is what
EncodeBuffer gives (empty in the MAC modes); for "dec" it is what DecodeBuffer gives for the
data taken as ciphertext. `mac` is CalcMAC with the copy format after the calls ("-" in
cmOFB and cmECB). Lines starting with "kat" give each class's self-test known answer:
  kat  class  answer
"""
import os
import random

from Cryptodome.Cipher import AES, DES, Blowfish

HERE = os.path.dirname(os.path.abspath(__file__))

CTS, CBC, CFB, OFB, ECB, CTSMAC, CBCMAC, CFBMAC = range(8)

# The shared 32-byte test buffer of the protection base: the first fractional hex digits of pi.
TEST_BUFFER = bytes.fromhex("243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89")


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def pad(key, size):
    return key[:size] + bytes(max(0, size - len(key)))


# ---- block ciphers: (block size, largest key, make(key) -> (encrypt, decrypt))

def make_aes(key):
    key = key[:32]
    n = 16 if len(key) <= 16 else 24 if len(key) <= 24 else 32
    c = AES.new(pad(key, n), AES.MODE_ECB)
    return c.encrypt, c.decrypt


def make_blowfish(key):
    c = Blowfish.new(key[:56], Blowfish.MODE_ECB)
    return c.encrypt, c.decrypt


def des_stages(key, count):
    """Single-DES objects for K1, K2(, K3) of a zero-padded key."""
    key = pad(key, 8 * count)
    return [DES.new(key[8 * i:8 * i + 8], DES.MODE_ECB) for i in range(count)]


def make_1des(key):
    (k1,) = des_stages(key, 1)
    return k1.encrypt, k1.decrypt


def ede(stages):
    """Encrypt and decrypt step lists of the EDE construction over (K1, K2, K3)."""
    k1, k2, k3 = stages
    enc = [k1.encrypt, k2.decrypt, k3.encrypt]
    dec = [k3.decrypt, k2.encrypt, k1.decrypt]
    return enc, dec


def swap_words(block, a, b):
    w = [block[4 * i:4 * i + 4] for i in range(len(block) // 4)]
    w[a], w[b] = w[b], w[a]
    return b"".join(w)


def wide(steps, parts):
    """Runs each step on every 8-byte part; blocks of two or three parts exchange their
    words 1 and 2 between the steps."""
    def run(block):
        for i, step in enumerate(steps):
            if i and parts > 1:
                block = swap_words(block, 1, 2)
            block = b"".join(step(block[8 * p:8 * p + 8]) for p in range(parts))
        return block
    return run


def make_ede(key, keys, parts):
    st = des_stages(key, keys)
    if keys == 2:
        st = [st[0], st[1], st[0]]
    enc, dec = ede(st)
    return wide(enc, parts), wide(dec, parts)


CLASSES = {
    "TCipher_Rijndael": (16, 32, make_aes),
    "TCipher_Blowfish": (8, 56, make_blowfish),
    "TCipher_1DES": (8, 8, make_1des),
    "TCipher_2DES": (8, 16, lambda k: make_ede(k, 2, 1)),
    "TCipher_3DES": (8, 24, lambda k: make_ede(k, 3, 1)),
    "TCipher_2DDES": (16, 16, lambda k: make_ede(k, 2, 2)),
    "TCipher_3DDES": (16, 24, lambda k: make_ede(k, 3, 2)),
    "TCipher_3TDES": (24, 24, lambda k: make_ede(k, 3, 3)),
}


class Chain:
    """The chaining engine: feedback F, vector V and work block W, per the mode table."""

    def __init__(self, cls, key, iv):
        self.B, maxkey, make = CLASSES[cls]
        self.E, self.D = make(key[:maxkey])
        self.V = iv if iv is not None else self.E(b"\xff" * self.B)
        self.F = self.V
        self.W = bytes(self.B)

    def encode(self, data, mode):
        B, out = self.B, bytearray()
        full = len(data) - len(data) % B
        if mode in (CFB, OFB, CFBMAC):
            for x in data:
                self.W = self.E(self.F)
                y = x ^ self.W[0]
                out.append(y)
                last = {CFB: y, OFB: self.W[0], CFBMAC: y}[mode]
                self.F = self.F[1:] + bytes([last])
            return b"" if mode == CFBMAC else bytes(out)
        if mode == ECB:
            assert len(data) % B == 0
            return b"".join(self.E(data[i:i + B]) for i in range(0, len(data), B))
        for i in range(0, full, B):
            p = data[i:i + B]
            if mode in (CTS, CBC):
                c = self.E(xor(p, self.F))
                out += c
                self.F = xor(c, self.F) if mode == CTS else c
            else:
                self.W = self.E(xor(p, self.F))
                self.F = xor(self.W, self.F) if mode == CTSMAC else self.W
        if full < len(data):
            self.W = self.E(self.F)
            out += xor(data[full:], self.W)
            self.F = xor(self.W, self.F)
        return b"" if mode in (CTSMAC, CBCMAC) else bytes(out)

    def decode(self, data, mode):
        if mode in (CTSMAC, CBCMAC, CFBMAC):
            return self.encode(data, mode)
        B, out = self.B, bytearray()
        full = len(data) - len(data) % B
        if mode == CFB:
            for c in data:
                self.W = self.E(self.F)
                out.append(c ^ self.W[0])
                self.F = self.F[1:] + bytes([c])
            return bytes(out)
        if mode == OFB:
            return self.encode(data, mode)
        if mode == ECB:
            assert len(data) % B == 0
            return b"".join(self.D(data[i:i + B]) for i in range(0, len(data), B))
        for i in range(0, full, B):
            c = data[i:i + B]
            out += xor(self.D(c), self.F)
            self.F = xor(c, self.F) if mode == CTS else c
        if full < len(data):
            self.W = self.E(self.F)
            out += xor(data[full:], self.W)
            self.F = xor(self.W, self.F)
        return bytes(out)

    def done(self):
        if self.F != self.V:
            self.W = self.F
            self.F = self.V

    def calc_mac(self, mode):
        self.done()
        self.encode(self.W, mode)
        mac = self.F
        self.done()
        return mac


def hexs(b):
    return b.hex().upper() if b else "-"


def main():
    rng = random.Random(20261216)
    lines = []
    for cls in CLASSES:
        name = cls.encode()
        chain = Chain(cls, name, None)
        lines.append("kat %s %s" % (cls, hexs(chain.encode(TEST_BUFFER, CTS))))
    for cls, (B, maxkey, _) in CLASSES.items():
        keylens = sorted({4, 8, maxkey, min(maxkey, 20), maxkey + 5} | ({3} if "DES" in cls else set()))
        for mode in range(8):
            lengths = [0, 1, B - 1, B, B + 1, 2 * B, 3 * B + 5, 100]
            if mode == ECB:
                lengths = [0, B, 3 * B, 6 * B]
            for n in lengths:
                for direction in ("enc", "dec"):
                    key = bytes(rng.randrange(256) for _ in range(rng.choice(keylens)))
                    iv = bytes(rng.randrange(256) for _ in range(B)) if rng.random() < 0.6 else None
                    data = bytes(rng.randrange(256) for _ in range(n))
                    split = rng.randrange(n + 1)
                    if mode == ECB:
                        split -= split % B
                    chain = Chain(cls, key, iv)
                    code = chain.encode if direction == "enc" else chain.decode
                    result = code(data[:split], mode) + code(data[split:], mode)
                    mac = hexs(chain.calc_mac(mode)) if mode not in (OFB, ECB) else "-"
                    lines.append(" ".join([direction, cls, str(mode), hexs(key), hexs(iv) if iv else "-",
                                           hexs(data), str(split), hexs(result), mac]))
    with open(os.path.join(HERE, "cipher_model.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
