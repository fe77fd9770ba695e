"""Modem simulator for the text-message tests: the alarm reporter modem, or (--personality at) a
GSM modem that speaks AT commands in PDU mode. Not started by run-tests.sh: each test starts its
own and ends it.

It opens a pseudo-terminal pair and keeps one side; the other side is a tty device that the
program under test opens as its serial port (19200 8N1; a pty accepts any line settings). It
answers the framed line dialogue as the reporter modem does.

    modem_sim.py --dir DIR [--mode T2|T8|failure|silent] [--ready-delay SECONDS]
                 [--bad-checksum] [--lifetime SECONDS]

Files in DIR (created if missing):
    device    the device path of the program's side, one line; written last, once the
              simulator listens, so its presence means "ready"
    port      a symbolic link to that device
    received  every byte received from the program, appended as it arrives
    sent      every byte sent to the program
    sim.log   one line per frame received or sent, with "checksum mismatch" where it applies

Frames, both directions: text, "[", three upper-case hex digits (the sum of the text's byte
values modulo 4096), "]", CR LF.

Modes (what a received frame's text gets as answer):
    T2       "MT RST" -> OK; "MT REP ..." -> OK, then "ZEL READY" after --ready-delay
             seconds (default 2); "OK" -> nothing; "MT REPSTAT" -> OK
    T8       "MT RST" -> OK; "MT REP ..." -> OK; "MT REPSTAT" -> OK
    failure  as T2, but "MT REPSTAT" -> FAILED
    silent   records everything and never answers
The program reads only the last complete line it has received and pauses half a second after
the "MT REP" frame: a "ZEL READY" sent before it has read the "OK" would hide that "OK". The
real reporter takes seconds to get ready, hence the default delay; a test that talks to the
simulator itself may shorten it.
Received frames with a wrong checksum are still answered (and logged as mismatched);
--bad-checksum sends every answer with the checksum "000".

The AT personality (--personality at) answers as a GSM modem: echo on until ATE0, numeric or
verbose errors after AT+CMEE=1/2 (plain "ERROR" before), text mode until AT+CMGF=0 (a message
sent in text mode gets +CMS ERROR: 305), and "> " to AT+CMGS=<length> in PDU mode; the PDU ends
with Ctrl-Z (sent) or escape (cancelled, "OK"). An escape in command mode is dropped.

    modem_sim.py --dir DIR --personality at [--mode silent] [--pin PIN] [--puk]
                 [--registration STAT] [--register-after SECONDS] [--cms-error CODE]
                 [--cms-error-part N] [--first-reference N]

    --pin PIN            the SIM asks for this PIN (AT+CPIN? says "SIM PIN" until it is given);
                         three wrong ones and it asks for its PUK
    --puk                the SIM asks for its PUK from the start
    --registration STAT  the <stat> of +CREG: 0,<stat> once registered (default 1, home)
    --register-after S   "+CREG: 0,2" (searching) for S seconds after the SIM is ready
    --cms-error CODE     answer the N-th message PDU (--cms-error-part, default 1) with
                         +CMS ERROR: CODE
    --first-reference N  the message reference of the first PDU sent (default 1), one up for
                         each next

The AT personality writes to DIR/pdus one JSON object per line for every PDU it receives: the
PDU and the length given to AT+CMGS, and what this simulator's own decoder reads from it (the
service centre, first octet, destination number and type, data coding, validity, the
concatenation header, the text, the count of septets or UTF-16 units, and whether a part ends
in a lone escape or half a surrogate pair). The decoder is written apart from the program's
encoder, so that a test compares the text sent with what a phone would read.

Ends on SIGTERM or SIGINT, or after --lifetime seconds (default 600).
"""
import argparse
import json
import os
import re
import select
import signal
import sys
import time
import tty

FRAME = re.compile(rb"^(.*)\[([0-9A-Fa-f]{3})\]$", re.S)


def checksum(text: bytes) -> str:
    return ("000" + "%X" % (sum(text) % 4096))[-3:]


class Modem:
    def __init__(self, args, master):
        self.args = args
        self.master = master
        self.buffer = b""
        self.scheduled = []  # (due time, text)
        d = args.dir
        self.received = open(os.path.join(d, "received"), "ab", buffering=0)
        self.sent = open(os.path.join(d, "sent"), "ab", buffering=0)
        self.log = open(os.path.join(d, "sim.log"), "a", buffering=1)

    def send(self, text: bytes):
        cs = "000" if self.args.bad_checksum else checksum(text)
        frame = text + b"[" + cs.encode() + b"]\r\n"
        os.write(self.master, frame)
        self.sent.write(frame)
        self.log.write("sent %s[%s]\n" % (text.decode("latin-1"), cs))

    def on_frame(self, line: bytes):
        m = FRAME.match(line)
        if m:
            text, cs = m.group(1), m.group(2).decode().upper()
            ok = cs == checksum(text)
        else:
            text, ok = line, False
        self.log.write("recv %s%s\n" % (line.decode("latin-1"), "" if ok else " checksum mismatch"))
        mode = self.args.mode
        if mode == "silent":
            return
        if text == b"MT RST":
            self.send(b"OK")
        elif text == b"MT REPSTAT":
            self.send(b"FAILED" if mode == "failure" else b"OK")
        elif text.startswith(b"MT REP "):
            self.send(b"OK")
            if mode in ("T2", "failure"):
                self.scheduled.append((time.monotonic() + self.args.ready_delay, b"ZEL READY"))
        elif text == b"OK":
            pass
        else:
            self.log.write("unknown command\n")

    def on_bytes(self, data: bytes):
        self.received.write(data)
        self.buffer += data
        while b"\r\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\r\n", 1)
            self.on_frame(line)

    def run(self, deadline):
        while time.monotonic() < deadline:
            now = time.monotonic()
            due = [s for s in self.scheduled if s[0] <= now]
            self.scheduled = [s for s in self.scheduled if s[0] > now]
            for _, text in due:
                self.send(text)
            wait = 0.5
            if self.scheduled:
                wait = max(0.0, min(wait, min(s[0] for s in self.scheduled) - now))
            r, _, _ = select.select([self.master], [], [], wait)
            if r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    # the program closed its side; the simulator keeps the slave open, so
                    # this is rare: wait for the next open
                    time.sleep(0.05)
                    continue
                if data:
                    self.on_bytes(data)


# The GSM 7-bit default alphabet by septet value (0x1B escapes to the extension table).
GSM_DEFAULT = ("@\u00a3$\u00a5\u00e8\u00e9\u00f9\u00ec\u00f2\u00c7\n\u00d8\u00f8\r\u00c5\u00e5"
               "\u0394_\u03a6\u0393\u039b\u03a9\u03a0\u03a8\u03a3\u0398\u039e\x1b\u00c6\u00e6\u00df\u00c9"
               " !\"#\u00a4%&'()*+,-./0123456789:;<=>?"
               "\u00a1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00c4\u00d6\u00d1\u00dc\u00a7"
               "\u00bfabcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00f1\u00fc\u00e0")
assert len(GSM_DEFAULT) == 128
GSM_EXTENSION = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\", 0x3C: "[", 0x3D: "~",
                 0x3E: "]", 0x40: "|", 0x65: "\u20ac"}


def bcd_number(type_octet, octets, digits):
    """A semi-octet phone number: low nibble first; F fills an odd last octet."""
    text = ""
    for octet in octets:
        for nibble in (octet & 0x0F, octet >> 4):
            if nibble != 0x0F:
                text += "0123456789*#abc"[nibble]
    if digits is not None:
        text = text[:digits]
    return ("+" if (type_octet & 0x70) == 0x10 else "") + text


def decode_submit(pdu_hex):
    """An SMS-SUBMIT PDU (service-centre field in front) as a dict."""
    data = bytes.fromhex(pdu_hex)
    out = {}
    smsc_len = data[0]
    out["smsc"] = bcd_number(data[1], data[2:1 + smsc_len], None) if smsc_len else ""
    out["smsc_type"] = data[1] if smsc_len else None
    pos = 1 + smsc_len
    out["tpdu_octets"] = len(data) - pos
    first = data[pos]
    out["first_octet"] = first
    out["mti"] = first & 0x03
    udhi = bool(first & 0x40)
    vpf = (first >> 3) & 0x03
    out["mr"] = data[pos + 1]
    da_digits = data[pos + 2]
    da_type = data[pos + 3]
    da_octets = (da_digits + 1) // 2
    out["da_type"] = da_type
    out["da"] = bcd_number(da_type, data[pos + 4:pos + 4 + da_octets], da_digits)
    pos += 4 + da_octets
    out["pid"] = data[pos]
    dcs = data[pos + 1]
    out["dcs"] = dcs
    pos += 2
    vp_len = {0: 0, 1: 7, 2: 1, 3: 7}[vpf]
    out["vp"] = data[pos:pos + vp_len].hex().upper()
    pos += vp_len
    udl = data[pos]
    ud = data[pos + 1:]
    out["udl"] = udl
    header_octets = 0
    out["udh"] = None
    if udhi:
        udhl = ud[0]
        header_octets = 1 + udhl
        elements = ud[1:header_octets]
        i = 0
        while i + 1 < len(elements):
            iei, length = elements[i], elements[i + 1]
            value = elements[i + 2:i + 2 + length]
            if iei == 0x00 and length == 3:
                out["udh"] = {"reference": value[0], "parts": value[1], "part": value[2]}
            elif iei == 0x08 and length == 4:
                out["udh"] = {"reference": value[0] << 8 | value[1], "parts": value[2], "part": value[3]}
            i += 2 + length
    out["dangling_escape"] = False
    out["split_pair"] = False
    if dcs & 0x0C == 0x00:
        out["alphabet"] = "gsm7"
        # Septets after the header and its fill to a septet boundary.
        first_septet = (header_octets * 8 + 6) // 7
        out["ud_octets_ok"] = len(ud) == (udl * 7 + 7) // 8
        bits = int.from_bytes(ud, "little")
        septets = [(bits >> (7 * k)) & 0x7F for k in range(first_septet, udl)]
        out["units"] = len(septets)
        text = ""
        k = 0
        while k < len(septets):
            if septets[k] == 0x1B:
                if k + 1 == len(septets):
                    out["dangling_escape"] = True
                    break
                text += GSM_EXTENSION.get(septets[k + 1], "\ufffd")
                k += 2
            else:
                text += GSM_DEFAULT[septets[k]]
                k += 1
        out["text"] = text
    elif dcs & 0x0C == 0x08:
        out["alphabet"] = "ucs2"
        body = ud[header_octets:udl]
        out["ud_octets_ok"] = len(ud) == udl and len(body) % 2 == 0
        out["units"] = len(body) // 2
        text = body.decode("utf-16-be", errors="surrogatepass")
        out["split_pair"] = any(0xD800 <= ord(c) <= 0xDFFF for c in text)
        out["text"] = text
    else:
        out["alphabet"] = "other"
        out["text"] = ""
    return out


class AtModem(Modem):
    """A GSM modem on the AT command set, PDU mode. The line and its files as the reporter's."""

    def __init__(self, args, master):
        super().__init__(args, master)
        self.echo = True
        self.cmee = 0
        self.cmgf = 1
        self.locked = args.pin is not None
        self.puk = args.puk
        self.tries = 3
        self.ready_since = time.monotonic()
        self.pdu_length = None  # waiting for a PDU of this length
        self.next_reference = args.first_reference
        self.pdus_received = 0
        self.pdus = open(os.path.join(args.dir, "pdus"), "a", buffering=1)

    def write(self, data: bytes):
        os.write(self.master, data)
        self.sent.write(data)

    def reply(self, *lines):
        for line in lines:
            self.write(b"\r\n" + line.encode("latin-1") + b"\r\n")
            self.log.write("sent %s\n" % line)

    def cme_error(self, code, text):
        if self.cmee == 0:
            self.reply("ERROR")
        elif self.cmee == 1:
            self.reply("+CME ERROR: %d" % code)
        else:
            self.reply("+CME ERROR: %s" % text)

    def on_bytes(self, data: bytes):
        self.received.write(data)
        self.buffer += data
        while self.buffer:
            if self.pdu_length is not None:
                ends = [i for i in (self.buffer.find(b"\x1a"), self.buffer.find(b"\x1b")) if i >= 0]
                if not ends:
                    return
                end = min(ends)
                pdu, mark, self.buffer = self.buffer[:end], self.buffer[end:end + 1], self.buffer[end + 1:]
                length, self.pdu_length = self.pdu_length, None
                if mark == b"\x1b":
                    self.log.write("message cancelled\n")
                    self.reply("OK")
                else:
                    self.on_pdu(pdu.decode("latin-1").strip(), length)
                continue
            end = self.buffer.find(b"\r")
            if end < 0:
                return
            line, self.buffer = self.buffer[:end], self.buffer[end + 1:]
            line = line.replace(b"\x1b", b"").replace(b"\n", b"").strip()
            if not line:
                continue
            if self.echo and self.args.mode != "silent":
                self.write(line + b"\r")
            self.on_command(line.decode("latin-1"))

    def registration(self):
        if self.locked or self.puk:
            return 0
        if time.monotonic() - self.ready_since < self.args.register_after:
            return 2
        return self.args.registration

    def on_command(self, command):
        self.log.write("recv %s\n" % command)
        if self.args.mode == "silent":
            return
        upper = command.upper()
        if not upper.startswith("AT"):
            self.reply("ERROR")
            return
        body = command[2:]
        key = body.upper()
        if key == "":
            self.reply("OK")
        elif key in ("E0", "E1"):
            self.echo = key == "E1"
            self.reply("OK")
        elif key.startswith("+CMEE="):
            self.cmee = int(body[6:] or "0")
            self.reply("OK")
        elif key == "+CPIN?":
            state = "SIM PUK" if self.puk else "SIM PIN" if self.locked else "READY"
            self.reply("+CPIN: " + state, "OK")
        elif key.startswith("+CPIN="):
            given = body[6:].strip().strip('"')
            if self.puk:
                self.cme_error(12, "SIM PUK required")
            elif not self.locked:
                self.cme_error(3, "operation not allowed")
            elif given == self.args.pin:
                self.locked = False
                self.ready_since = time.monotonic()
                self.reply("OK")
            else:
                self.tries -= 1
                if self.tries == 0:
                    self.puk = True
                self.cme_error(16, "incorrect password")
        elif key == "+CREG?":
            self.reply("+CREG: 0,%d" % self.registration(), "OK")
        elif key in ("+CMGF=0", "+CMGF=1"):
            self.cmgf = int(key[-1])
            self.reply("OK")
        elif key == "+CMGF?":
            self.reply("+CMGF: %d" % self.cmgf, "OK")
        elif key.startswith("+CMGS="):
            if self.locked or self.puk:
                self.reply("+CMS ERROR: 311")
            elif self.cmgf == 1:
                self.reply("+CMS ERROR: 305")
            else:
                self.pdu_length = int(body[6:])
                self.write(b"\r\n> ")
                self.log.write("sent > \n")
        else:
            self.reply("ERROR")

    def on_pdu(self, pdu_hex, length):
        self.log.write("recv PDU %s\n" % pdu_hex)
        record = {"pdu": pdu_hex, "cmgs_length": length}
        try:
            record["decoded"] = decode_submit(pdu_hex)
        except (ValueError, IndexError, KeyError) as e:
            record["error"] = repr(e)
        self.pdus.write(json.dumps(record) + "\n")
        self.pdus_received += 1
        decoded = record.get("decoded")
        if decoded is None or decoded["tpdu_octets"] != length:
            self.reply("+CMS ERROR: 304")
        elif self.args.cms_error is not None and self.pdus_received == self.args.cms_error_part:
            self.reply("+CMS ERROR: %d" % self.args.cms_error)
        else:
            reference = self.next_reference
            self.next_reference = (reference + 1) % 256
            self.reply("+CMGS: %d" % reference, "OK")


def main():
    ap = argparse.ArgumentParser(description="modem simulator")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--personality", choices=["reporter", "at"], default="reporter")
    ap.add_argument("--mode", choices=["T2", "T8", "failure", "silent"], default="T2")
    ap.add_argument("--ready-delay", type=float, default=2.0)
    ap.add_argument("--bad-checksum", action="store_true")
    ap.add_argument("--pin")
    ap.add_argument("--puk", action="store_true")
    ap.add_argument("--registration", type=int, default=1)
    ap.add_argument("--register-after", type=float, default=0.0)
    ap.add_argument("--cms-error", type=int)
    ap.add_argument("--cms-error-part", type=int, default=1)
    ap.add_argument("--first-reference", type=int, default=1)
    ap.add_argument("--lifetime", type=float, default=600.0)
    args = ap.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    master, slave = os.openpty()
    # Raw: no echo, no line editing, CR LF passes untouched.
    tty.setraw(slave)
    device = os.ttyname(slave)
    link = os.path.join(args.dir, "port")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(device, link)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(0))
    modem = AtModem(args, master) if args.personality == "at" else Modem(args, master)
    tmp = os.path.join(args.dir, "device.tmp")
    with open(tmp, "w") as f:
        f.write(device + "\n")
    os.rename(tmp, os.path.join(args.dir, "device"))
    # `slave` stays open for the simulator's whole life: without it the master reads EIO
    # whenever the program closes the port.
    modem.run(time.monotonic() + args.lifetime)


if __name__ == "__main__":
    main()
