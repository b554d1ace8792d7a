#!/usr/bin/env python3
"""Writes the decoder fixture messages (mime/*.eml, uue/*.eml) and their
golden summaries (*.golden) from fixed pseudo-random attachment bytes.

Encodings come from Python's own base64, quopri and binascii, so the golden
files do not depend on the decoders they check. Golden lines:
  body <lines> <sha256 of each line + LF>
  text <lines> <sha256 of each line + LF>
  attachment "<name>" <bytes> <sha256>   (name bytes outside ASCII as \\xNN)
"""
import base64
import binascii
import hashlib
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
UUE_DIR = os.path.join(HERE, "..", "uue")
XXE_TABLE = b"+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def data(n, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(n))


def sha(b):
    return hashlib.sha256(b).hexdigest()


def lines_sha(lines):
    return sha(b"".join(l + b"\n" for l in lines))


def b64_lines(b):
    text = base64.b64encode(b)
    return b"\n".join(text[i:i + 76] for i in range(0, len(text), 76))


def uu_block(b, xx=False):
    out = []
    for i in range(0, len(b), 45):
        line = binascii.b2a_uu(b[i:i + 45], backtick=True).rstrip(b"\n")
        if xx:
            line = bytes(XXE_TABLE[0 if c == 0x60 else c - 32] for c in line)
        out.append(line)
    out.append(b"`" if not xx else b"+")
    return b"\n".join(out)


def write(directory, name, eml, golden):
    with open(os.path.join(directory, name + ".eml"), "wb") as f:
        f.write(eml)
    with open(os.path.join(directory, name + ".golden"), "w") as f:
        f.write("\n".join(golden) + "\n")


def body(lines):
    return "body %d %s" % (len(lines), lines_sha(lines))


def text(lines):
    return "text %d %s" % (len(lines), lines_sha(lines))


def printable(name):
    """Bytes outside printable ASCII as \\xNN, as the test prints them."""
    return "".join(chr(c) if 32 <= c < 127 else "\\x%02x" % c for c in name)


def attachment(name, b):
    if isinstance(name, str):
        name = name.encode()
    return 'attachment "%s" %d %s' % (printable(name), len(b), sha(b))


def mixed_nested():
    pdf, png = data(5000, 1), data(1234, 2)
    plain = ["Gr\u00fc\u00dfe aus K\u00f6ln,".encode(), b".eine Zeile mit Punkt",
             b"und eine sehr lange Zeile, die der Absender weich umbrochen hat, damit sie "
             b"durch jedes Gateway passt."]
    eml = b"""From: Anna <anna@example.org>
To: bernd@example.org
Subject: Bericht
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="=_outer_1"

This is a multi-part message in MIME format.

--=_outer_1
Content-Type: multipart/alternative;
 boundary="=_inner_2"

--=_inner_2
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Gr=C3=BC=C3=9Fe aus K=C3=B6ln,
.eine Zeile mit Punkt
und eine sehr lange Zeile, die der Absender weich umbrochen hat, damit sie =
durch jedes Gateway passt.
--=_inner_2
Content-Type: text/html; charset=utf-8

<p>Gr&uuml;&szlig;e</p>
--=_inner_2--

--=_outer_1
Content-Type: application/pdf; name="bericht.pdf"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="bericht.pdf"

""" + b64_lines(pdf) + b"""
--=_outer_1
Content-Type: image/png; name=logo.png
Content-Transfer-Encoding: base64

""" + b64_lines(png) + b"""

--=_outer_1--
Epilog.
"""
    golden = [
        body([b"This is a multi-part message in MIME format.", b"", b"", b"Epilog."]),
        # The nested multipart/alternative is no part of its own.
        text(plain),
        text([b"<p>Gr&uuml;&szlig;e</p>"]),
        attachment("bericht.pdf", pdf),
        attachment("logo.png", png),
    ]
    write(HERE, "mixed_nested", eml, golden)


def single_base64():
    zip_ = data(3000, 3)
    eml = b"""From: a@example.org
Subject: Archiv
MIME-Version: 1.0
Content-Type: application/zip; name="archiv.zip"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="archiv.zip"

""" + b64_lines(zip_) + b"\n"
    write(HERE, "single_base64", eml, [body([]), attachment("archiv.zip", zip_)])


def single_qp():
    eml = b"""From: a@example.org
Subject: Rechnung
MIME-Version: 1.0
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

Sehr geehrte Damen und Herren,

die Rechnung =FCber 100 =80 liegt bei.=20
Mit freundlichen Gr=FC=DFen
"""
    lines = [b"Sehr geehrte Damen und Herren,", b"",
             b"die Rechnung \xfcber 100 \x80 liegt bei. ", b"Mit freundlichen Gr\xfc\xdfen"]
    write(HERE, "single_qp", eml, [body([]), text(lines)])


def names():
    a, b, c = data(10, 4), data(20, 5), data(30, 6)
    eml = b"""From: a@example.org
Subject: Namen
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=XYZ

--XYZ
Content-Type: text/plain
Content-Transfer-Encoding: 7bit
Content-Disposition: attachment;
 filename*=UTF-8''B%C3%BCro%20Plan.txt

""" + b"".join(b"%02x" % x for x in a) + b"""
--XYZ
Content-Type: application/octet-stream
Content-Transfer-Encoding: base64
Content-Disposition: attachment;
 filename*0*=UTF-8''Gr%C3%BC;
 filename*1="sse.bin"

""" + base64.b64encode(b) + b"""
--XYZ
Content-Type: application/octet-stream; name="=?ISO-8859-1?Q?K=F6ln.bin?="
Content-Transfer-Encoding: base64

""" + base64.b64encode(c) + b"""
--XYZ--
"""
    # The line break before the delimiter belongs to the delimiter.
    hex_text = b"".join(b"%02x" % x for x in a)
    write(HERE, "names", eml, [
        body([]),
        attachment("B\u00fcro Plan.txt", hex_text),
        attachment("Gr\u00fcsse.bin", b),
        attachment(b"K\xf6ln.bin", c),
    ])


def uue_photo():
    photo = data(1000, 7)
    eml = b"""From: a@example.org
Subject: Foto

Hier das Foto:

begin 644 photo.jpg
""" + uu_block(photo) + b"""
end
.Gruss
"""
    write(UUE_DIR, "photo", eml, [
        body([b"Hier das Foto:", b"", b".Gruss"]), attachment("photo.jpg", photo)])


def xxe_and_short():
    big, ten, twentyfour = data(500, 8), data(10, 9), data(24, 10)
    eml = b"""From: a@example.org
Subject: Dateien

begin 600 big.bin
""" + uu_block(big, xx=True) + b"""
end
begin 644 ten.bin
""" + uu_block(ten) + b"""
end
begin 644 twentyfour.bin
""" + uu_block(twentyfour, xx=True) + b"""
end
Ende.
"""
    write(UUE_DIR, "xxe_and_short", eml, [
        body([b"Ende."]), attachment("big.bin", big), attachment("ten.bin", ten),
        attachment("twentyfour.bin", twentyfour)])


if __name__ == "__main__":
    mixed_nested()
    single_base64()
    single_qp()
    names()
    uue_photo()
    xxe_and_short()
