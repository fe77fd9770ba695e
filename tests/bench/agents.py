#!/usr/bin/env python3
"""Three agents against one on a shared command folder, with a mail server that takes 50 ms
to accept each mail.

Starts a private SMTP peer (tests/servers/smtp_server.py with --data-delay) on free ports,
drops REQUESTS one-mail command files into a fresh command folder, and times `zendpost AUTO`
from the start until every result file is there: once with one agent, once with three
(AgentName ws1..ws3, each its own drive root and runtime folder), alternating, RUNS times each.
Prints the medians and the ratio three/one against the target 0.5. Not part of ctest.

  tests/bench/agents.py [path/to/zendpost]
  REQUESTS=300 RUNS=3 DELAY=0.05 tests/bench/agents.py
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers")
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "bin", "zendpost"))
REQUESTS = int(os.environ.get("REQUESTS", "300"))
RUNS = int(os.environ.get("RUNS", "3"))
DELAY = float(os.environ.get("DELAY", "0.05"))
TARGET = 0.5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_smtp(top):
    tls = os.path.join(top, "tls")
    os.makedirs(tls)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-keyout", os.path.join(tls, "key.pem"), "-out", os.path.join(tls, "cert.pem")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port, tls_port = free_port(), free_port()
    python = os.environ.get("ZENDPOST_PYTHON", "/usr/bin/python3")  # Debian's, where aiosmtpd is
    proc = subprocess.Popen([python, os.path.join(SERVERS, "smtp_server.py"), "--root", os.path.join(top, "smtp"),
                             "--port", str(port), "--tls-port", str(tls_port), "--cert", os.path.join(tls, "cert.pem"),
                             "--key", os.path.join(tls, "key.pem"), "--user", "bench", "--password", "bench",
                             "--data-delay", str(DELAY)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return proc, port
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise SystemExit("the SMTP peer did not start")


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode()


def run(top, port, agents):
    """Seconds from the start until every result file is there."""
    base = tempfile.mkdtemp(dir=top)
    folder = os.path.join(base, "share")
    os.makedirs(os.path.join(folder, "ANSWERS"))
    names = agents if agents else [""]
    for name in names:
        work = os.path.join(base, name or "solo", "VELDAR32", "ZENDPOST")
        os.makedirs(work)
        os.makedirs(os.path.join(base, name or "solo", "run"))
        with open(os.path.join(work, "QLX_MAIL.Ini"), "wb") as f:
            f.write(crlf(["[instellingen]", "Locatie_Stuurfiles=" + folder + "/", "AgentName=" + name, "Lan=JA",
                          "SMTP_Host=127.0.0.1", "SMTP_ALT=JA", "SMTP_Port=%d" % port, "Email_Afzender=Bench",
                          "email_adres=bench@veldar.test"]))
    for n in range(1, REQUESTS + 1):
        aside = os.path.join(base, "r%d.tmp" % n)
        with open(aside, "wb") as f:
            f.write(crlf(["[OPDRACHT]", "OMSCHRIJVING=bench r%d" % n, "VAN=BENCH", "AAN=ZENDPOST2",
                          "TERUGMELDING=.\\ANSWERS\\R%d.INI" % n, "POGINGEN=1", "[ITEMS]", "ITEM1=M", "[M]",
                          "OPDRACHT=SEND_MAIL", "ADRES=to@example.test", "ONDERWERP=bench r%d" % n]))
        os.rename(aside, os.path.join(folder, "r%d.ini" % n))
    started = time.monotonic()
    procs = []
    for name in names:
        root = os.path.join(base, name or "solo")
        env = dict(os.environ, ZENDPOST_ROOT=root, ZENDPOST_HEADLESS="1", QT_QPA_PLATFORM="offscreen",
                   ZENDPOST_RUNTIME_DIR=os.path.join(root, "run"))
        procs.append(subprocess.Popen([BINARY, "AUTO"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    answers = os.path.join(folder, "ANSWERS")
    while len(os.listdir(answers)) < REQUESTS:
        if all(p.poll() is not None for p in procs):
            break
        time.sleep(0.02)
    elapsed = time.monotonic() - started
    answered = len([a for a in os.listdir(answers) if a.endswith(".INI")])
    for p in procs:
        p.wait()
    shutil.rmtree(base, ignore_errors=True)
    if answered < REQUESTS:
        raise SystemExit("only %d of %d requests answered" % (answered, REQUESTS))
    return elapsed


def main():
    top = tempfile.mkdtemp(prefix="zendpost-agents-")
    smtp, port = start_smtp(top)
    try:
        one, three = [], []
        for _ in range(RUNS):
            one.append(run(top, port, []))
            three.append(run(top, port, ["ws1", "ws2", "ws3"]))
            print("one agent %.2f s, three agents %.2f s" % (one[-1], three[-1]), flush=True)
        m1, m3 = statistics.median(one), statistics.median(three)
        print("%d requests, server %.0f ms per mail" % (REQUESTS, DELAY * 1000))
        print("median one agent: %.2f s, three agents: %.2f s, ratio %.2f (target <= %.1f)" % (m1, m3, m3 / m1, TARGET))
    finally:
        smtp.kill()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
