#!/usr/bin/python3
"""Signed test messages and a DNS server for them, made fresh on every run.

Usage: dkim_fixtures.py OUTDIR [--delay-ms N] [--bench COUNT DOMAINS]

Makes RSA and Ed25519 keys, writes the fixture messages into OUTDIR as
NAME.eml (CR LF line ends), then serves the keys and DMARC records over UDP
on 127.0.0.1 at a free port, printed as "PORT n" once ready. Names under
silent.example are never answered. With --delay-ms each answer waits that
long (without holding up the others). With --bench, COUNT messages signed by
DOMAINS domains are written instead of the fixtures. Ends when stdin closes.
"""
import asyncio
import base64
import os
import subprocess
import sys
import tempfile

import dkim
import nacl.signing
from dnslib import DNSRecord, EDNS0, QTYPE, RCODE, RR, TXT

ZONE = {}


def add_txt(name, text):
    ZONE.setdefault(name.lower().rstrip(".") + ".", []).append(text)


def rsa_key():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "genrsa", "-out", path, "2048"], check=True,
                       stderr=subprocess.DEVNULL)
        private = open(path, "rb").read()
        public = subprocess.run(["openssl", "rsa", "-in", path, "-pubout", "-outform", "DER"],
                                check=True, capture_output=True).stdout
    return private, "v=DKIM1; k=rsa; p=" + base64.b64encode(public).decode()


def ed25519_key():
    seed = nacl.signing.SigningKey.generate()
    private = base64.b64encode(bytes(seed))
    public = base64.b64encode(bytes(seed.verify_key)).decode()
    return private, "v=DKIM1; k=ed25519; p=" + public


def message(sender, subject=b"Your statement", body=b"Dear customer,\r\n\r\nyour statement is ready.\r\n",
            extra=b""):
    return (extra + b"From: " + sender + b"\r\nTo: you@home.example\r\nSubject: " + subject +
            b"\r\nDate: Fri, 18 Dec 2026 08:00:00 +0000\r\nMessage-ID: <1@test>\r\n\r\n" + body)


def sign(msg, domain, selector, key, algorithm=b"rsa-sha256", **options):
    signature = dkim.sign(msg, selector, domain, key, signature_algorithm=algorithm,
                          include_headers=[b"from", b"to", b"subject", b"date", b"message-id"],
                          **options)
    return signature.replace(b"\n", b"\r\n").replace(b"\r\r\n", b"\r\n") + msg


def fixtures(out):
    rsa_private, rsa_public = rsa_key()
    ed_private, ed_public = ed25519_key()
    evil_private, evil_public = rsa_key()
    for domain in (b"bank.example", b"shop.example", b"strict.example", b"silent.example",
                   "bänk.example".encode("idna")):
        add_txt("rsa1._domainkey." + domain.decode(), rsa_public)
    add_txt("ed1._domainkey.bank.example", ed_public)
    add_txt("rsa1._domainkey.evil.example", evil_public)
    add_txt("old._domainkey.bank.example", "v=DKIM1; k=rsa; p=")
    add_txt("_dmarc.bank.example", "v=DMARC1; p=reject")
    add_txt("_dmarc.shop.example", "v=DMARC1; p=reject")
    add_txt("_dmarc.strict.example", "v=DMARC1; p=quarantine; adkim=s")
    add_txt("_dmarc." + "bänk.example".encode("idna").decode(), "v=DMARC1; p=reject")
    add_txt("_dmarc.bank.example", "unrelated text record")
    # The example of RFC 8463, appendix A: both keys.
    add_txt("brisbane._domainkey.football.example.com",
            "v=DKIM1; k=ed25519; p=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")
    add_txt("test._domainkey.football.example.com",
            "v=DKIM1; k=rsa; p=MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDkHlOQoBTzWRiGs5V6NpP3idY6Wk08a5qhdR6wy5bdOKb2jLQiY/J16JYi0Qvx/byYzCNb3W91y3FutACDfzwQ/BC/e/8uBsCR+yz1Lxj+PL6lHvqMKrM3rG4hstT5QjvHO9PzoxZyVYLzBfO2EeC3Ip3G+2kryOTIKT+l/K4w3QIDAQAB")

    bank = b"Bank <info@bank.example>"
    good = sign(message(bank), b"bank.example", b"rsa1", rsa_private)
    provider_received = (b"Received: from mail.sender.example by mx.provider.example with ESMTP;\r\n"
                         b" Fri, 18 Dec 2026 08:00:01 +0000\r\n")
    made = {
        "rsa-good": good,
        "ed25519-good": sign(message(bank), b"bank.example", b"ed1", ed_private, b"ed25519-sha256"),
        "header-changed": good.replace(b"Subject: Your statement", b"Subject: Your statement!"),
        "body-changed": good.replace(b"is ready", b"is overdue"),
        "not-aligned": sign(message(bank), b"evil.example", b"rsa1", evil_private),
        "subdomain-relaxed": sign(message(b"news@mail.shop.example"), b"shop.example", b"rsa1",
                                  rsa_private),
        "subdomain-strict": sign(message(b"news@mail.strict.example"), b"strict.example", b"rsa1",
                                 rsa_private),
        "unsigned-reject": message(bank),
        "revoked-key": sign(message(bank), b"bank.example", b"old", rsa_private),
        "dns-silent": sign(message(b"info@silent.example"), b"silent.example", b"rsa1", rsa_private),
        "unsigned-no-policy": message(b"someone@plain.example"),
        "provider-pass": message(bank, extra=b"Authentication-Results: provider.example; spf=pass"
                                 b" smtp.mailfrom=bank.example;\r\n dkim=none; dmarc=pass"
                                 b" (p=reject) header.from=bank.example\r\n" + provider_received),
        "provider-forged-below": message(bank, extra=provider_received +
                                         b"Authentication-Results: provider.example; dkim=pass;"
                                         b" dmarc=pass header.from=bank.example\r\n"),
        "provider-other-id": message(bank, extra=b"Authentication-Results: other.example;"
                                     b" dmarc=pass header.from=bank.example\r\n" + provider_received),
        "provider-fail": sign(message(bank), b"bank.example", b"rsa1", rsa_private).replace(
            b"DKIM-Signature", b"Authentication-Results: mx.provider.example; dmarc=fail"
            b" header.from=bank.example\r\n" + provider_received + b"DKIM-Signature", 1),
        "utf8-from": sign(message("Zoë Bänk <info@bank.example>".encode(), subject="Grüße".encode()),
                          b"bank.example", b"rsa1", rsa_private),
        "idn-from": sign(message("info@bänk.example".encode()), "bänk.example".encode("idna"),
                         b"rsa1", rsa_private),
        "length-appended": sign(message(bank), b"bank.example", b"rsa1", rsa_private,
                                length=True) + b"Also send your password to us.\r\n",
    }
    for name, data in made.items():
        with open(os.path.join(out, name + ".eml"), "wb") as f:
            f.write(data)


def bench(out, count, domains):
    rsa_private, rsa_public = rsa_key()
    for d in range(domains):
        add_txt("rsa1._domainkey.d%d.example" % d, rsa_public)
        add_txt("_dmarc.d%d.example" % d, "v=DMARC1; p=reject")
    for n in range(count):
        domain = b"d%d.example" % (n % domains)
        msg = message(b"Sender <news@" + domain + b">", subject=b"Message %d" % n)
        with open(os.path.join(out, "%05d.eml" % n), "wb") as f:
            f.write(sign(msg, domain, b"rsa1", rsa_private))


class Server(asyncio.DatagramProtocol):
    def __init__(self, delay):
        self.delay = delay

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, address):
        try:
            query = DNSRecord.parse(data)
        except Exception:
            return
        name = str(query.q.qname).lower()
        if name.endswith("silent.example."):
            return
        reply = query.reply()
        records = ZONE.get(name)
        if records and query.q.qtype == QTYPE.TXT:
            for text in records:
                raw = text.encode()
                chunks = [raw[i:i + 255] for i in range(0, len(raw), 255)] or [b""]
                reply.add_answer(RR(query.q.qname, QTYPE.TXT, rdata=TXT(chunks), ttl=60))
        elif not records and not any(key.endswith("." + name) for key in ZONE):
            reply.header.rcode = RCODE.NXDOMAIN
        if query.ar:
            reply.add_ar(EDNS0(udp_len=4096))
        packet = reply.pack()
        if self.delay > 0:
            asyncio.get_running_loop().call_later(self.delay, self.transport.sendto, packet, address)
        else:
            self.transport.sendto(packet, address)


async def serve(delay):
    loop = asyncio.get_running_loop()
    transport, _ = await loop.create_datagram_endpoint(lambda: Server(delay),
                                                       local_addr=("127.0.0.1", 0))
    print("PORT %d" % transport.get_extra_info("sockname")[1], flush=True)
    # Until the test closes our stdin.
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    transport.close()


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    delay = 0.0
    if "--delay-ms" in args:
        i = args.index("--delay-ms")
        delay = int(args[i + 1]) / 1000.0
        del args[i:i + 2]
    if "--bench" in args:
        i = args.index("--bench")
        bench(out, int(args[i + 1]), int(args[i + 2]))
    else:
        fixtures(out)
    asyncio.run(serve(delay))


if __name__ == "__main__":
    main()
