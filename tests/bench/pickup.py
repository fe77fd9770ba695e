#!/usr/bin/env python3
"""Everyday mail through a running instance, side by side with curl and Python's smtplib.

Starts the test SMTP peer on private ports, answering QUIT after 200 ms as many real servers
do (BENCH_QUIT_DELAY_MS), and Zendpost headless under a temporary drive root, watching its folder.
Then, the references measured in the same run, interleaved with the program:
  1. one 1 KB mail per command file, dropped (written aside, renamed in) ROUNDS times, each
     after the program's kept session has closed: drop -> result file, against `curl smtp://`
     sending the same mail, process start included (median of each; target <= 1.0);
  2. BATCH one-mail command files dropped at once -> the last result, against one smtplib
     connection sending as many mails (target <= 3);
  3. one command file of ITEMS mail items -> its result, against one smtplib connection
     sending as many (target <= 3);
and over the whole run: the program's peak RSS (target < 80 MB), its worst event-loop stall
(target <= 50 ms), and its CPU use over IDLE_SECONDS idle, started again beside the folder's
answered files without the stall probe (target < 0.1 % of a core).
Every mail is checked to have arrived once and every item to say "Message sent". Not part of
ctest.

  tests/bench/pickup.py [path/to/zendpost]
  ROUNDS=30 BATCH=500 ITEMS=1000 IDLE_SECONDS=30 BENCH_PORT=31025 tests/bench/pickup.py
"""

import os
import random
import shutil
import smtplib
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "bin", "zendpost"))
ROUNDS = int(os.environ.get("ROUNDS", "30"))
BATCH = int(os.environ.get("BATCH", "500"))
ITEMS = int(os.environ.get("ITEMS", "1000"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "30"))
QUIT_DELAY_MS = int(os.environ.get("BENCH_QUIT_DELAY_MS", "200"))
# Longer than the program keeps an unused session open (SMTP_KeepOpenMs, 2 s): every single
# drop pays for its connection as curl's does.
ROUND_GAP_S = float(os.environ.get("ROUND_GAP_S", "2.6"))

TARGET_SINGLE = 1.0
TARGET_BATCH = 3.0
TARGET_ITEMS = 3.0
TARGET_RSS_MB = 80
TARGET_STALL_MS = 50
TARGET_IDLE_PERCENT = 0.1

SENDER = "bench@veldar.test"
# 16 lines of 64 bytes: 1 KB.
BODY_TEXT = "".join("Line %02d of a one kilobyte mail of the everyday benchmark......\r\n" % i for i in range(16))
assert len(BODY_TEXT) == 1024


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode()


def free_port_pair():
    if os.environ.get("BENCH_PORT"):
        return int(os.environ["BENCH_PORT"])
    for _ in range(100):
        # The program's port setting holds a signed 16-bit value.
        port = random.randint(24000, 32000)
        ok = True
        for p in (port, port + 1):
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", p))
                except OSError:
                    ok = False
        if ok:
            return port
    raise RuntimeError("no free ports")


def mail_command(name, recipients):
    """A command file with one mail item per recipient; each mail's subject names it."""
    lines = ["[OPDRACHT]", "OMSCHRIJVING=Bench " + name, "ID=" + name, "VAN=BENCH", "AAN=ZENDPOST2",
             "TERUGMELDING=.\\ANSWERS\\" + name + ".INI", "POGINGEN=1", "[ITEMS]"]
    lines += ["ITEM%d=M%d" % (i, i) for i in range(1, len(recipients) + 1)]
    for i, (to, subject) in enumerate(recipients, 1):
        lines += ["[M%d]" % i, "OPDRACHT=SEND_MAIL", "ADRES=" + to, "ONDERWERP=" + subject, "BODY=.\\OUT\\body.txt"]
    return crlf(lines)


def raw_mail(to, subject):
    return ("From: <%s>\r\nTo: <%s>\r\nSubject: %s\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n\r\n%s" % (SENDER, to, subject, BODY_TEXT)).encode()


def drop(folder, name, content):
    aside = os.path.join(folder, "." + name + ".tmp")
    with open(aside, "wb") as f:
        f.write(content)
    os.rename(aside, os.path.join(folder, name + ".ini"))
    return time.monotonic()


def wait_for(paths, timeout):
    """Polls until every path exists; returns the moment the last appeared."""
    end = time.monotonic() + timeout
    pending = list(paths)
    last = None
    while pending:
        now = time.monotonic()
        if now > end:
            raise TimeoutError("%d results missing after %.0f s, e.g. %s" % (len(pending), timeout, pending[0]))
        pending = [p for p in pending if not os.path.exists(p)]
        last = now
        if pending:
            time.sleep(0.001)
    return last


def smtplib_send(port, mails):
    t0 = time.monotonic()
    with smtplib.SMTP("127.0.0.1", port) as s:
        for to, subject in mails:
            s.sendmail(SENDER, [to], raw_mail(to, subject))
    return time.monotonic() - t0


def curl_send(port, to, subject, folder):
    path = os.path.join(folder, "curl.eml")
    with open(path, "wb") as f:
        f.write(raw_mail(to, subject))
    t0 = time.monotonic()
    subprocess.run(["curl", "-sS", "--url", "smtp://127.0.0.1:%d" % port, "--mail-from", SENDER, "--mail-rcpt", to,
                    "--upload-file", path], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - t0


def subjects_received(maildir, prefix):
    """How often each subject that starts with `prefix` arrived."""
    counts = {}
    for name in os.listdir(maildir):
        with open(os.path.join(maildir, name), "rb") as f:
            for line in f:
                if line in (b"\r\n", b"\n"):
                    break
                if line.startswith(b"Subject: "):
                    subject = line[9:].decode(errors="replace").strip()
                    if subject.startswith(prefix):
                        counts[subject] = counts.get(subject, 0) + 1
                    break
    return counts


def check_arrived(maildir, subjects, prefix):
    counts = subjects_received(maildir, prefix)
    missing = [s for s in subjects if counts.get(s, 0) == 0]
    twice = [s for s, n in counts.items() if n > 1]
    if missing or twice:
        raise RuntimeError("%s: %d mails missing (e.g. %s), %d twice" % (prefix, len(missing), missing[:1], len(twice)))


def check_sent(path, items):
    with open(path, "rb") as f:
        text = f.read().decode(errors="replace")
    sent = text.count("MELDING=Message sent: ")
    if sent != items:
        raise RuntimeError("%s: %d of %d items sent" % (os.path.basename(path), sent, items))


def cpu_seconds(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def worst_stall_ms(probe):
    worst = 0.0
    if os.path.exists(probe):
        with open(probe) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0] == "worst":
                    worst = max(worst, float(parts[1]))
    return worst


def verdict(ok):
    return "ok" if ok else "OVER"


def report_against_smtplib(what, seconds, mails, references, target):
    """Prints the program's time against the mean of the smtplib runs; true when over target."""
    lib = statistics.mean(references)
    ratio = seconds / lib
    print("%s: %.2f s (%.1f ms each); smtplib, one connection: %.2f s (%s); ratio %.2f [%s, target <= %.0f]" %
          (what, seconds, seconds * 1000 / mails, lib, " / ".join("%.2f" % r for r in references), ratio,
           verdict(ratio <= target), target))
    return ratio > target


def main():
    if not os.access(BINARY, os.X_OK):
        print("pickup: no program at %s (build it first)" % BINARY, file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix="zendpost-pickup.")
    peers = os.path.join(root, "peers")
    os.makedirs(peers)
    port = free_port_pair()
    env_peers = dict(os.environ, ZENDPOST_TEST_PEERS=peers, ZENDPOST_SMTP_PORT=str(port),
                     ZENDPOST_SMTPS_PORT=str(port + 1), ZENDPOST_SMTP_QUIT_DELAY_MS=str(QUIT_DELAY_MS))
    # The other peers are never started; their ports are moved off the defaults all the same.
    for offset, key in enumerate(["POP3", "POP3S", "IMAP", "IMAPS", "OAUTH", "FTP", "FTPS", "SFTP"], 2):
        env_peers["ZENDPOST_%s_PORT" % key] = str(port + offset)
    servers = os.path.join(SOURCE, "tests", "servers")
    subprocess.run([os.path.join(servers, "start-00-tls.sh")], env=env_peers, check=True)
    subprocess.run([os.path.join(servers, "start-smtp.sh")], env=env_peers, check=True)
    maildir = os.path.join(peers, "smtp", "maildir", "new")

    work = os.path.join(root, "VELDAR32", "ZENDPOST")
    folder = os.path.join(root, "VELDAR32", "SCHEDULER", "ZENDPOST")
    answers = os.path.join(folder, "ANSWERS")
    os.makedirs(work)
    os.makedirs(answers)
    os.makedirs(os.path.join(folder, "OUT"))
    os.makedirs(os.path.join(root, "run"))
    with open(os.path.join(folder, "OUT", "body.txt"), "wb") as f:
        f.write(BODY_TEXT.encode())
    with open(os.path.join(work, "QLX_MAIL.Ini"), "wb") as f:
        f.write(crlf(["[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\", "Lan=JA",
                      "SMTP_Host=127.0.0.1", "SMTP_ALT=JA", "SMTP_Port=%d" % port, "email_adres=" + SENDER,
                      "Email_Afzender=Bench"]))
    probe = os.path.join(root, "stall.txt")
    env = dict(os.environ, ZENDPOST_ROOT=root, ZENDPOST_HEADLESS="1", ZENDPOST_RUNTIME_DIR=os.path.join(root, "run"),
               QT_QPA_PLATFORM="offscreen", ZENDPOST_STALL_PROBE=probe)
    err = open(os.path.join(root, "stderr.txt"), "wb")
    program = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=err, cwd=root)
    status = 0
    try:
        # Past its start-up wait: the first request is answered.
        warm = drop(folder, "warm", mail_command("warm", [("warm@example.test", "Bench warm")]))
        wait_for([os.path.join(answers, "warm.INI")], 60)
        print("first request after start: %.0f ms" % ((time.monotonic() - warm) * 1000))
        time.sleep(ROUND_GAP_S)

        # 1. One mail per drop, interleaved with curl, each one in the order turned round.
        program_s, curl_s = [], []
        for i in range(ROUNDS):
            name = "single%03d" % i
            subject = "Bench single %03d" % i
            curl_subject = "Bench curl %03d" % i

            def by_program():
                t0 = drop(folder, name, mail_command(name, [("single@example.test", subject)]))
                program_s.append(wait_for([os.path.join(answers, name + ".INI")], 120) - t0)

            def by_curl():
                curl_s.append(curl_send(port, "single@example.test", curl_subject, root))

            for step in ((by_program, by_curl) if i % 2 == 0 else (by_curl, by_program)):
                step()
            time.sleep(ROUND_GAP_S)
        for i in range(ROUNDS):
            check_sent(os.path.join(answers, "single%03d.INI" % i), 1)
        check_arrived(maildir, ["Bench single %03d" % i for i in range(ROUNDS)], "Bench single ")
        med_p, med_c = statistics.median(program_s), statistics.median(curl_s)
        ratio = med_p / med_c
        print("one 1 KB mail, drop -> result, median of %d: %.1f ms (min %.1f, max %.1f); curl one-shot %.1f ms; "
              "ratio %.2f [%s, target <= %.1f]" % (ROUNDS, med_p * 1000, min(program_s) * 1000,
                                                    max(program_s) * 1000, med_c * 1000, ratio,
                                                    verdict(ratio <= TARGET_SINGLE), TARGET_SINGLE))
        status |= ratio > TARGET_SINGLE

        # 2. Many one-mail files at once, between two smtplib runs.
        ref = [smtplib_send(port, [("batch@example.test", "Bench lib A %04d" % i) for i in range(BATCH)])]
        names = ["batch%04d" % i for i in range(BATCH)]
        contents = [mail_command(n, [("batch@example.test", "Bench batch %04d" % i)]) for i, n in enumerate(names)]
        start = time.monotonic()
        for name, content in zip(names, contents):
            drop(folder, name, content)
        total = wait_for([os.path.join(answers, n + ".INI") for n in names], 3600) - start
        ref.append(smtplib_send(port, [("batch@example.test", "Bench lib B %04d" % i) for i in range(BATCH)]))
        for n in names:
            check_sent(os.path.join(answers, n + ".INI"), 1)
        check_arrived(maildir, ["Bench batch %04d" % i for i in range(BATCH)], "Bench batch ")
        status |= report_against_smtplib("%d one-mail command files dropped at once -> last result" % BATCH, total,
                                         BATCH, ref, TARGET_BATCH)
        time.sleep(ROUND_GAP_S)

        # 3. One file of many items, between two smtplib runs.
        ref = [smtplib_send(port, [("items@example.test", "Bench lib C %04d" % i) for i in range(ITEMS)])]
        subjects = ["Bench items %04d" % i for i in range(ITEMS)]
        result = os.path.join(answers, "many.INI")
        t0 = drop(folder, "many", mail_command("many", [("items@example.test", s) for s in subjects]))
        whole = wait_for([result], 3600) - t0
        ref.append(smtplib_send(port, [("items@example.test", "Bench lib D %04d" % i) for i in range(ITEMS)]))
        check_sent(result, ITEMS)
        check_arrived(maildir, subjects, "Bench items ")
        status |= report_against_smtplib("one command file of %d mail items -> result" % ITEMS, whole, ITEMS, ref,
                                         TARGET_ITEMS)

        rss = peak_rss_mb(program.pid)
        stall = worst_stall_ms(probe)
        # Idle, beside the folder's answered files: started again without the stall probe,
        # whose 10 ms timer alone would cost more than the target.
        program.terminate()
        program.wait(30)
        env.pop("ZENDPOST_STALL_PROBE")
        program = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=err, cwd=root)
        time.sleep(max(ROUND_GAP_S, 3.0))
        c0, w0 = cpu_seconds(program.pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        idle = (cpu_seconds(program.pid) - c0) / (time.monotonic() - w0) * 100
        print("peak RSS %.1f MB [%s, target < %d]; worst event-loop stall %.0f ms [%s, target <= %d]; "
              "idle CPU %.3f %% of a core over %.0f s [%s, target < %.1f]" %
              (rss, verdict(rss < TARGET_RSS_MB), TARGET_RSS_MB, stall, verdict(stall <= TARGET_STALL_MS),
               TARGET_STALL_MS, idle, IDLE_SECONDS, verdict(idle < TARGET_IDLE_PERCENT), TARGET_IDLE_PERCENT))
        status |= rss >= TARGET_RSS_MB or stall > TARGET_STALL_MS or idle >= TARGET_IDLE_PERCENT
    except (TimeoutError, RuntimeError, subprocess.CalledProcessError) as e:
        print("pickup: %s" % e, file=sys.stderr)
        status = 1
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        err.close()
        subprocess.run([os.path.join(servers, "stop-smtp.sh")], env=env_peers)
        if status or os.environ.get("KEEP"):
            print("kept: %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if status else 0


if __name__ == "__main__":
    sys.exit(main())
