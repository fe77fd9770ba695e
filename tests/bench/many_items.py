#!/usr/bin/env python3
"""A request of very many items, each answered at once: time and memory against its size.

Runs `zendpost AUTO` headless under a temporary drive root on one command file of N items of
a kind the program does not serve (each fails at once, no peer needed), for every size in
SIZES, and prints per size the time from start to the result file, the peak RSS, and the
time and memory per item. The reader and the result writer must stay linear: the 100,000-item
request against 10 s, and memory per item about the same at every size. Not part of ctest.

  tests/bench/many_items.py [path/to/zendpost]
  SIZES=10000,100000 tests/bench/many_items.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "bin", "zendpost"))
SIZES = [int(s) for s in os.environ.get("SIZES", "10000,100000").split(",")]
TARGET_S = 10.0


def command(items):
    lines = ["[OPDRACHT]", "OMSCHRIJVING=Bench many items", "ID=MANY", "VAN=BENCH", "AAN=ZENDPOST2",
             "TERUGMELDING=.\\ANSWERS\\MANY.INI", "POGINGEN=1", "[ITEMS]"]
    lines += ["ITEM%d=I%d" % (i, i) for i in range(1, items + 1)]
    for i in range(1, items + 1):
        lines += ["[I%d]" % i, "OPDRACHT=RECV_HTTP", "OMSCHRIJVING=item %d" % i]
    return ("\r\n".join(lines) + "\r\n").encode()


def high_water_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(items):
    root = tempfile.mkdtemp(prefix="zendpost-many-")
    try:
        work = os.path.join(root, "VELDAR32", "ZENDPOST")
        folder = os.path.join(root, "VELDAR32", "SCHEDULER", "ZENDPOST")
        os.makedirs(work)
        os.makedirs(os.path.join(folder, "ANSWERS"))
        os.makedirs(os.path.join(root, "run"))
        with open(os.path.join(work, "QLX_MAIL.Ini"), "wb") as f:
            f.write(b"[instellingen]\r\nLocatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\\r\n")
        path = os.path.join(folder, "many.ini")
        with open(path, "wb") as f:
            f.write(command(items))
        old = time.time() - 60
        os.utime(path, (old, old))
        env = dict(os.environ, ZENDPOST_ROOT=root, ZENDPOST_HEADLESS="1", QT_QPA_PLATFORM="offscreen",
                   ZENDPOST_RUNTIME_DIR=os.path.join(root, "run"))
        started = time.monotonic()
        proc = subprocess.Popen([BINARY, "AUTO"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        answer = os.path.join(folder, "ANSWERS", "MANY.INI")
        answered = None
        peak_kb = 0
        while proc.poll() is None:
            if answered is None and os.path.exists(answer):
                answered = time.monotonic() - started
            peak_kb = max(peak_kb, high_water_kb(proc.pid))
            time.sleep(0.05)
        if answered is None and os.path.exists(answer):
            answered = time.monotonic() - started
        status = proc.returncode
        results = 0
        if os.path.exists(answer):
            with open(answer, "rb") as f:
                results = f.read().count(b"\r\nRESULTAAT=")
        return answered, peak_kb, results, status
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    print("binary:", BINARY)
    for items in SIZES:
        answered, peak_kb, results, status = run(items)
        if answered is None:
            print("%7d items: no result file (exit %s)" % (items, status))
            continue
        print("%7d items: result after %.2f s (%.1f us/item), %d items answered, peak RSS %.1f MB (%.2f KB/item)"
              % (items, answered, answered * 1e6 / items, results, peak_kb / 1024.0, peak_kb / items))
    print("target: 100,000 items < %.0f s, memory linear" % TARGET_S)


if __name__ == "__main__":
    main()
