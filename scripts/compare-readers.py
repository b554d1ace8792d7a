#!/usr/bin/env python3
"""Reads other projects' test messages with glp and with Python's email
package and lists where the readings differ.

The messages: CPython's email test data (Debian libpython3.11-testsuite) and
the Go MIME library's test messages (golang-github-jhillyerd-enmime-dev).
Each is served with CRLF line ends by glp-pop3d and read with
`glp --json show N`; Python reads the same bytes with policy.default.
Compared: subject, the first sender's name and address, the date (UTC), and
for each leaf part its kind (text or attachment), its file name and its
decoded bytes (text parts line by line, as glp shows them).

    scripts/compare-readers.py [--build build] [--glp G] [--pop3d P] [--check] [FILE...]
    scripts/compare-readers.py --readable DIR [--pattern GLOB] [--every N] [--show N] [--build build]

With --readable, every file under DIR matching GLOB (default: every file)
is read for its readable body only: the "readable" text of
`glp --json show N` against Python's choice (`get_body` preferring HTML,
its text through html.parser, script, style and title left out). Each
message counts as read the same (blank runs as one blank), as the same
words (the same sequence of words, punctuation and layout aside), as
different, or as empty in glp where Python finds text (the first N of
each kind are listed with --show); the figures end the report.

The report goes to standard output. Exit status 0; with --check (the test
run) 1 when a message outside KNOWN_DIFFERENCES reads differently, and 77
(skipped) when the test messages are not installed, unless CI=true. The
differences that remain and why are listed in docs/architecture.md
("Reading mail as other readers do").
"""

import argparse
import email
import email.policy
import glob
import hashlib
import html.parser
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from datetime import timezone

CPYTHON_DATA = "/usr/lib/python3.11/test/test_email/data"
ENMIME_DATA = "/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata"
PASSWORD = "demo"

# The messages read differently, each for a reason docs/architecture.md
# gives ("Reading mail as other readers do").
KNOWN_DIFFERENCES = {
    "cpython/msg_02.txt", "cpython/msg_05.txt", "cpython/msg_06.txt", "cpython/msg_11.txt",
    "cpython/msg_15.txt", "cpython/msg_16.txt", "cpython/msg_28.txt", "cpython/msg_30.txt",
    "cpython/msg_34.txt", "cpython/msg_36.txt", "cpython/msg_38.txt", "cpython/msg_39.txt",
    "cpython/msg_42.txt", "cpython/msg_43.txt", "cpython/msg_46.txt",
    "enmime/low-quality/bad-header-wrap.raw",
    "enmime/mail/malformed-multiple-address-header-values.raw",
    "enmime/mail/mime-bad-content-transfer-encoding.raw",
    "enmime/mail/qp-utf8-header-recursed.raw",
    "enmime/parts/barren-content-type.raw", "enmime/parts/header-only.raw",
    "enmime/parts/unquoted-ctype-param-special.raw",
}
# Messages served at a time by --readable.
READABLE_BATCH = 50
# The exit status that makes ctest report a skipped test.
SKIPPED = 77

CP1252_HIGH = [
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178]


def display(data):
    """glp's display rule: valid UTF-8 as UTF-8, any other byte as
    Windows-1252."""
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        length = 1 if b < 0x80 else 2 if 0xC2 <= b <= 0xDF else \
            3 if 0xE0 <= b <= 0xEF else 4 if 0xF0 <= b <= 0xF4 else 0
        if length > 1:
            try:
                out.append(data[i:i + length].decode("utf-8"))
                i += length
                continue
            except UnicodeDecodeError:
                pass
        out.append(chr(b) if b < 0x80 or b > 0x9F else chr(CP1252_HIGH[b - 0x80]))
        i += 1
    return "".join(out)


def text_lines(data):
    """Lines cut at CR LF, CR or LF; a line end at the very end adds none."""
    lines = re.split(rb"\r\n|\r|\n", data)
    if lines and lines[-1] == b"":
        lines.pop()
    return [display(line) for line in lines]


def blanks(text):
    return re.sub(r"\s+", " ", text or "").strip()


def short_name(path):
    return path.replace(CPYTHON_DATA, "cpython").replace(ENMIME_DATA, "enmime")


def messages(files):
    if files:
        return files
    found = sorted(glob.glob(os.path.join(CPYTHON_DATA, "msg_*.txt")))
    found += sorted(glob.glob(os.path.join(ENMIME_DATA, "**", "*.raw"), recursive=True))
    return found


def with_crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def python_reading(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    reading = {"subject": None, "from": None, "date": None, "parts": []}
    try:
        reading["subject"] = blanks(str(msg["subject"] or ""))
    except Exception as e:  # the header classes raise on some damage
        reading["subject"] = "<python: %s>" % e
    try:
        addresses = msg["from"].addresses if msg["from"] is not None else ()
        if addresses:
            # Python writes an empty address as "<>".
            address = addresses[0].addr_spec
            reading["from"] = (blanks(addresses[0].display_name), "" if address == "<>" else address)
        else:
            reading["from"] = ("", "")
    except Exception as e:
        reading["from"] = ("<python: %s>" % e, "")
    try:
        value = msg["date"].datetime if msg["date"] is not None else None
        if value is not None:
            if value.tzinfo is not None:
                value = value.astimezone(timezone.utc)
            reading["date"] = value.strftime("%Y-%m-%dT%H:%M:%S")
    except Exception:
        pass
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        name = part.get_filename()
        maintype = part.get_content_maintype()
        # glp's rule: "attachment", a name in the type, or a type that is not
        # text; an inline part with a file name is shown as text.
        attachment = (part.get_content_disposition() == "attachment"
                      or part.get_param("name") is not None
                      or maintype not in ("text", "multipart", "message"))
        if attachment:
            reading["parts"].append(("attachment", name or "",
                                     hashlib.sha256(payload).hexdigest()))
        else:
            reading["parts"].append(("text", "", text_lines(payload)))
    return reading


def glp_reading(doc):
    reading = {
        "subject": blanks(doc["subject"]),
        "from": (blanks(doc["from"]["name"]), doc["from"]["address"]),
        "date": doc["date"],
        "parts": [],
    }
    parts = doc["parts"]
    if not parts:
        reading["parts"].append(("text", "", doc["body"]))
    for part in parts:
        if part["kind"] == "attachment":
            reading["parts"].append(("attachment", part["file_name"], part["sha256"]))
        else:
            reading["parts"].append(("text", "", part["lines"]))
    return reading


def same_part(ours, theirs):
    if ours[0] != theirs[0]:
        return False
    if ours[0] == "text":
        return ours[2] == theirs[2]
    # A name we made for an attachment that names none counts as no name.
    name_ok = ours[1] == theirs[1] or (theirs[1] == "" and re.fullmatch(r"part-\d+\.\w+", ours[1]))
    return bool(name_ok) and ours[2] == theirs[2]


def differences(ours, theirs):
    found = []
    for field in ("subject", "from", "date"):
        if ours[field] != theirs[field]:
            found.append((field, ours[field], theirs[field]))
    if len(ours["parts"]) != len(theirs["parts"]):
        found.append(("parts", [p[:2] for p in ours["parts"]], [p[:2] for p in theirs["parts"]]))
    else:
        for i, (a, b) in enumerate(zip(ours["parts"], theirs["parts"])):
            if not same_part(a, b):
                show = lambda p: p if p[0] == "attachment" else (p[0], p[1], p[2][:3])
                found.append(("part %d" % i, show(a), show(b)))
    return found


class VisibleText(html.parser.HTMLParser):
    """The text of an HTML document a browser shows, without layout."""
    HIDDEN = {"script", "style", "title"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
        self.hidden = 0

    def handle_starttag(self, tag, attrs):
        if tag in self.HIDDEN:
            self.hidden += 1
        self.out.append(" ")

    def handle_endtag(self, tag):
        if tag in self.HIDDEN and self.hidden:
            self.hidden -= 1
        self.out.append(" ")

    def handle_data(self, data):
        if not self.hidden:
            self.out.append(data)


def python_readable(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    try:
        body = msg.get_body(preferencelist=("html", "plain"))
    except Exception:
        body = None
    if body is None:
        return ""
    try:
        text = body.get_content()
    except Exception:  # an unknown charset, a broken part
        text = (body.get_payload(decode=True) or b"").decode("utf-8", "replace")
    if not isinstance(text, str):
        return ""
    if body.get_content_type() == "text/html":
        parser = VisibleText()
        try:
            parser.feed(text)
            parser.close()
        except Exception:
            pass
        text = "".join(parser.out)
    return text


def words(text):
    return re.findall(r"\w+", text)


def compare_readable(args, glp, pop3d):
    files = sorted(path for path in glob.glob(os.path.join(args.readable, "**", args.pattern),
                                              recursive=True) if os.path.isfile(path))
    files = files[::args.every]
    kinds = {"same": [], "same words": [], "different": [], "empty in glp": [], "glp failed": []}
    # A log-in costs the server a look at every message: small mailboxes.
    for start in range(0, len(files), READABLE_BATCH):
        with Mailbox(files[start:start + READABLE_BATCH], pop3d) as box:
            for n, path in enumerate(box.files, 1):
                data = box.message(n)
                run = box.glp(glp, ["--json", "show", str(n)])
                if run.returncode != 0:
                    kinds["glp failed"].append((path, run.stderr.decode(errors="replace").strip()))
                    continue
                ours = json.loads(run.stdout)["readable"]["text"]
                theirs = python_readable(data)
                if blanks(ours) == blanks(theirs):
                    kind = "same"
                elif not ours.strip() and theirs.strip():
                    kind = "empty in glp"
                elif words(ours) == words(theirs):
                    kind = "same words"
                else:
                    kind = "different"
                kinds[kind].append((path, "%r | %r" % (blanks(ours)[:100], blanks(theirs)[:100])))
    for kind, found in kinds.items():
        for path, detail in found[:args.show if kind != "empty in glp" else len(found)]:
            print("%s: %s\n  glp | python: %s" % (kind, path, detail))
    total = len(files)
    print("%d messages: " % total + ", ".join(
        "%s %d (%.1f%%)" % (kind, len(found), 100.0 * len(found) / max(total, 1))
        for kind, found in kinds.items()))
    return 1 if args.check and (kinds["empty in glp"] or kinds["glp failed"]) else 0


class Mailbox:
    """The files, with CRLF line ends, served by glp-pop3d on a free port."""

    def __init__(self, files, pop3d):
        self.files = files
        self.pop3d = pop3d

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="glp-compare-")
        for n, path in enumerate(self.files, 1):
            with open(path, "rb") as f, open(self.path(n), "wb") as out:
                out.write(with_crlf(f.read()))
        self.port = free_port()
        self.server = subprocess.Popen([self.pop3d, "--port", str(self.port), self.dir],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.dir)

    def path(self, n):
        return os.path.join(self.dir, "%05d.eml" % n)

    def message(self, n):
        with open(self.path(n), "rb") as f:
            return f.read()

    def glp(self, glp, args):
        env = dict(os.environ, GLP_PASSWORD=PASSWORD, TZ="UTC", LC_ALL="C")
        return subprocess.run([glp, "--port", str(self.port), "--user", "demo"] + args,
                              env=env, capture_output=True, timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--glp", help="the glp to run (default BUILD/cli/glp)")
    parser.add_argument("--pop3d", help="the glp-pop3d to run (default BUILD/tools/glp-pop3d)")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--readable", metavar="DIR",
                        help="compare only the readable body of every message under DIR")
    parser.add_argument("--pattern", default="*", help="file names to read under DIR")
    parser.add_argument("--every", type=int, default=1,
                        help="with --readable: only every N-th message (a quicker sample)")
    parser.add_argument("--show", type=int, default=0,
                        help="list this many messages of each kind (all that are empty in glp)")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    glp = args.glp or os.path.join(args.build, "cli", "glp")
    pop3d = args.pop3d or os.path.join(args.build, "tools", "glp-pop3d")
    if args.readable:
        return compare_readable(args, glp, pop3d)
    files = messages(args.files)
    if not files:
        print("no test messages found: install libpython3.11-testsuite and "
              "golang-github-jhillyerd-enmime-dev", file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else SKIPPED

    agree = 0
    report = []
    with Mailbox(files, pop3d) as box:
        for n, path in enumerate(files, 1):
            run = box.glp(glp, ["--json", "show", str(n)])
            theirs = python_reading(box.message(n))
            if run.returncode != 0:
                report.append((path, [("glp", run.stderr.decode(errors="replace").strip(), "")]))
                continue
            found = differences(glp_reading(json.loads(run.stdout)), theirs)
            if found:
                report.append((path, found))
            else:
                agree += 1

    unexpected = []
    for path, found in report:
        short = short_name(path)
        if short not in KNOWN_DIFFERENCES:
            unexpected.append(short)
        print(short)
        for field, ours, theirs in found:
            print("  %s:\n    glp:    %r\n    python: %r" % (field, ours, theirs))
    print("%d of %d messages read alike" % (agree, len(files)))
    if unexpected:
        print("read differently, not in KNOWN_DIFFERENCES: " + ", ".join(unexpected))
    return 1 if args.check and unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
