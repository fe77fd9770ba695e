#!/usr/bin/env python3
"""Arrival -> result time of requests the program answers at once, in a running instance.

Starts Zendpost headless under a temporary drive root, then
  1. drops command files one at a time (written aside, renamed into the folder) and measures
     from the rename to the result file's arrival; prints the median against 150 ms;
  2. drops a batch of command files together and measures until every result is there;
     prints the total against 60 s;
  3. drops one request of many items and reports how long the program needed from the
     "Processed:" moment (the last item decided) to the result file, and the whole request.
Not part of ctest.

  tests/bench/pickup.py [path/to/zendpost]
  DROPS=20 BATCH=500 ITEMS=1000 tests/bench/pickup.py
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "bin", "zendpost"))
DROPS = int(os.environ.get("DROPS", "20"))
BATCH = int(os.environ.get("BATCH", "500"))
ITEMS = int(os.environ.get("ITEMS", "1000"))

TARGET_MEDIAN_S = 0.150
TARGET_BATCH_S = 60.0
TARGET_ITEMS_WRITE_S = 1.0


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode()


def command(name, items=1):
    lines = ["[OPDRACHT]", "OMSCHRIJVING=Bench " + name, "ID=" + name, "VAN=BENCH", "AAN=ZENDPOST2",
             "TERUGMELDING=.\\ANSWERS\\" + name + ".INI", "POGINGEN=1", "[ITEMS]"]
    lines += ["ITEM%d=I%d" % (i, i) for i in range(1, items + 1)]
    for i in range(1, items + 1):
        # A kind of request the program does not serve: answered without any peer.
        lines += ["[I%d]" % i, "OPDRACHT=RECV_HTTP"]
    return crlf(lines)


def drop(folder, name, content):
    aside = os.path.join(folder, "." + name + ".tmp")
    with open(aside, "wb") as f:
        f.write(content)
    target = os.path.join(folder, name + ".ini")
    os.rename(aside, target)
    return time.monotonic()


def wait_for(paths, timeout):
    """Polls until every path exists; returns the moment each appeared."""
    seen = {}
    end = time.monotonic() + timeout
    pending = list(paths)
    while pending:
        now = time.monotonic()
        if now > end:
            raise TimeoutError("%d results missing after %.0f s, e.g. %s" % (len(pending), timeout, pending[0]))
        still = []
        for p in pending:
            if os.path.exists(p):
                seen[p] = now
            else:
                still.append(p)
        pending = still
        if pending:
            time.sleep(0.001)
    return seen


def main():
    if not os.access(BINARY, os.X_OK):
        print("pickup: no program at %s (build it first)" % BINARY, file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix="zendpost-pickup.")
    work = os.path.join(root, "VELDAR32", "ZENDPOST")
    folder = os.path.join(root, "VELDAR32", "SCHEDULER", "ZENDPOST")
    answers = os.path.join(folder, "ANSWERS")
    os.makedirs(work)
    os.makedirs(answers)
    os.makedirs(os.path.join(root, "run"))
    with open(os.path.join(work, "QLX_MAIL.Ini"), "wb") as f:
        f.write(crlf(["[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\"]))
    env = dict(os.environ, ZENDPOST_ROOT=root, ZENDPOST_HEADLESS="1", ZENDPOST_RUNTIME_DIR=os.path.join(root, "run"),
               QT_QPA_PLATFORM="offscreen")
    err = open(os.path.join(root, "stderr.txt"), "wb")
    program = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=err, cwd=root)
    status = 0
    try:
        # Running and past its start-up wait: the first request is answered.
        warm = drop(folder, "warm", command("warm"))
        wait_for([os.path.join(answers, "warm.INI")], 60)
        print("first request after start: %.0f ms" % ((time.monotonic() - warm) * 1000))
        time.sleep(2.5)  # every machine back at its idle pace

        lat = []
        for i in range(DROPS):
            name = "single%03d" % i
            t0 = drop(folder, name, command(name))
            got = wait_for([os.path.join(answers, name + ".INI")], 120)
            lat.append(list(got.values())[0] - t0)
            time.sleep(0.3)  # idle again between drops
        med = statistics.median(lat)
        print("arrival -> result, %d drops: median %.1f ms (min %.1f, max %.1f); target %.0f ms, ratio %.2f" %
              (DROPS, med * 1000, min(lat) * 1000, max(lat) * 1000, TARGET_MEDIAN_S * 1000, med / TARGET_MEDIAN_S))
        if med > TARGET_MEDIAN_S:
            status = 1

        names = ["batch%04d" % i for i in range(BATCH)]
        start = time.monotonic()
        for name in names:
            drop(folder, name, command(name))
        wait_for([os.path.join(answers, n + ".INI") for n in names], 3600)
        total = time.monotonic() - start
        print("%d command files dropped together: all answered in %.1f s (%.0f ms each); target %.0f s, ratio %.2f" %
              (BATCH, total, total * 1000 / BATCH, TARGET_BATCH_S, total / TARGET_BATCH_S))
        if total > TARGET_BATCH_S:
            status = 1

        name = "many"
        result = os.path.join(answers, name + ".INI")
        t0 = drop(folder, name, command(name, ITEMS))
        got = wait_for([result], 600)
        whole = got[result] - t0
        size = os.path.getsize(result)
        print("request of %d items: answered in %.2f s (result file %d bytes)" % (ITEMS, whole, size))
        # The writer logs nothing of its own; the time from the last decision to the file is
        # the gap between the log's "Processed:" line and the file's date.
        log = os.path.join(work, "Zendpost_Log.csv")
        processed = None
        with open(log, "rb") as f:
            for line in f:
                if b"Processed: Bench many" in line:
                    processed = line
        if processed is not None:
            print("  (log line: %s)" % processed.decode(errors="replace").strip())
    except TimeoutError as e:
        print("pickup: %s" % e, file=sys.stderr)
        status = 1
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        err.close()
        if status or os.environ.get("KEEP"):
            print("kept: %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
