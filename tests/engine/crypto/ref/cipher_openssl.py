#!/usr/bin/python3
"""Reference outputs of the openssl command for the standard modes the cipher library
shares with it: CBC over whole blocks and 8-bit CFB.

Run once (openssl 3 with its legacy provider for DES and Blowfish); it writes
cipher_openssl.txt next to itself, which the C++ tests read. Each line:
  class  mode  key  iv  plaintext  ciphertext
in hexadecimal, mode 1 being cmCBC and 2 cmCFB.
"""
import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))

# openssl cipher name, library class, key length, block size, library mode
CASES = [
    ("aes-128-cbc", "TCipher_Rijndael", 16, 16, 1),
    ("aes-192-cbc", "TCipher_Rijndael", 24, 16, 1),
    ("aes-256-cbc", "TCipher_Rijndael", 32, 16, 1),
    ("des-cbc", "TCipher_1DES", 8, 8, 1),
    ("des-ede-cbc", "TCipher_2DES", 16, 8, 1),
    ("des-ede3-cbc", "TCipher_3DES", 24, 8, 1),
    ("bf-cbc", "TCipher_Blowfish", 16, 8, 1),
    ("aes-128-cfb8", "TCipher_Rijndael", 16, 16, 2),
    ("aes-256-cfb8", "TCipher_Rijndael", 32, 16, 2),
    ("des-cfb8", "TCipher_1DES", 8, 8, 2),
    ("des-ede3-cfb8", "TCipher_3DES", 24, 8, 2),
]


def openssl(name, key, iv, data):
    cmd = ["openssl", "enc", "-e", "-" + name, "-nopad", "-K", key.hex(), "-iv", iv.hex(),
           "-provider", "legacy", "-provider", "default"]
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


def main():
    rng = random.Random(4096)
    lines = []
    for name, cls, keylen, block, mode in CASES:
        lengths = [block, 3 * block, 64] if mode == 1 else [1, block - 1, block + 3, 37]
        for n in lengths:
            key = bytes(rng.randrange(256) for _ in range(keylen))
            iv = bytes(rng.randrange(256) for _ in range(block))
            data = bytes(rng.randrange(256) for _ in range(n))
            out = openssl(name, key, iv, data)
            assert len(out) == n, (name, n, len(out))
            lines.append(" ".join([cls, str(mode), key.hex().upper(), iv.hex().upper(), data.hex().upper(),
                                   out.hex().upper()]))
    with open(os.path.join(HERE, "cipher_openssl.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
