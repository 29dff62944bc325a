#!/usr/bin/python3
"""Writes decutil_refs.txt: seeded pseudo-random binary inputs with their text forms from
Python's own codecs, for the text-format table tests. Run once with Debian's
/usr/bin/python3 from this folder; the output is committed and the tests only read it.

  hex     binascii.hexlify, upper case
  mime64  base64.b64encode (standard alphabet, "=" padding, no line breaks)
  uu      binascii.b2a_uu with backtick=True over each line of at most 45 bytes, the line
          feeds removed (the library writes the lines back to back)

Line formats ("-" stands for an empty value):
  input <data hex>
  <format> <text>        the text of the last input
"""
import base64
import binascii
import random


def uu(data):
    return "".join(binascii.b2a_uu(data[i:i + 45], backtick=True).decode().rstrip("\n")
                   for i in range(0, len(data), 45))


def main():
    rng = random.Random(4196)
    lengths = list(range(0, 8)) + [44, 45, 46, 47, 89, 90, 91, 135, 136] + [rng.randrange(1, 400) for _ in range(12)]
    lines = []
    for n in lengths:
        data = bytes(rng.randrange(256) for _ in range(n))
        lines.append("input %s" % (data.hex() or "-"))
        lines.append("hex %s" % (binascii.hexlify(data).decode().upper() or "-"))
        lines.append("mime64 %s" % (base64.b64encode(data).decode() or "-"))
        lines.append("uu %s" % (uu(data) or "-"))
    with open("decutil_refs.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
