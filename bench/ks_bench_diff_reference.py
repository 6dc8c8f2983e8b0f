#!/usr/bin/env python3
"""The difference engine's comparison made with Python's standard difflib.

Lines are matched with difflib.SequenceMatcher; each replaced block is paired
by the fancy replace (cut-off 0.52, characters compared with the three ratio
tests), and every paired line is compared by words. The events are those of
the C++ engine, so the benchmark can check that both give the same stream.

usage: ks_bench_diff_reference.py INPUT REPEAT
INPUT holds "LEFT RIGHT" (line counts) on its first line, then the left
lines, then the right lines, UTF-8, one per line. Prints one line:
"cpu_ms wall_ms events changed digest" with the best CPU and wall times of
REPEAT runs and the SHA-1 of the event stream.
"""

import difflib
import hashlib
import sys
import time
import unicodedata


def split_words(line):
    words = []
    start = 0
    prev = None
    for k, ch in enumerate(line):
        cat = unicodedata.category(ch)
        if k > 0 and cat != prev and not (prev == "Lu" and cat == "Ll"):
            words.append(line[start:k])
            start = k
        prev = cat
    if line:
        words.append(line[start:])
    return words


def compare(a, b, emit):
    a = [line.rstrip("\r\n") for line in a]
    b = [line.rstrip("\r\n") for line in b]
    cruncher = difflib.SequenceMatcher(None)

    def changed(left, right):
        emit("<", "")
        wa = split_words(left)
        wb = split_words(right)
        for tag, a1, a2, b1, b2 in difflib.SequenceMatcher(None, wa, wb).get_opcodes():
            if tag == "replace":
                emit("r", "".join(wa[a1:a2]) + "\x01" + "".join(wb[b1:b2]))
            elif tag == "delete":
                emit("d", "".join(wa[a1:a2]))
            elif tag == "insert":
                emit("i", "".join(wb[b1:b2]))
            else:
                emit("=", "".join(wb[b1:b2]))
        emit(">", "")

    def plain(alo, ahi, blo, bhi):
        if bhi - blo < ahi - alo:
            for j in range(blo, bhi):
                emit("+", b[j])
            for i in range(alo, ahi):
                emit("-", a[i])
        else:
            for i in range(alo, ahi):
                emit("-", a[i])
            for j in range(blo, bhi):
                emit("+", b[j])

    # An explicit work list instead of the mutual recursion of the fancy
    # replace and its helper: blocks of thousands of paired lines.
    def fancy(alo, ahi, blo, bhi):
        todo = [("helper", alo, ahi, blo, bhi)]
        while todo:
            item = todo.pop()
            if item[0] == "normal":
                emit("n", a[item[1]])
                continue
            if item[0] == "changed":
                changed(a[item[1]], b[item[2]])
                continue
            _, alo, ahi, blo, bhi = item
            if alo >= ahi or blo >= bhi:
                for i in range(alo, ahi):
                    emit("-", a[i])
                for j in range(blo, bhi):
                    emit("+", b[j])
                continue
            best_ratio, cutoff = 0.51, 0.52
            eqi = eqj = None
            besti = bestj = None
            for j in range(blo, bhi):
                bj = b[j]
                cruncher.set_seq2(bj)
                for i in range(alo, ahi):
                    ai = a[i]
                    if ai == bj:
                        if eqi is None:
                            eqi, eqj = i, j
                        continue
                    cruncher.set_seq1(ai)
                    if (cruncher.real_quick_ratio() > best_ratio
                            and cruncher.quick_ratio() > best_ratio
                            and cruncher.ratio() > best_ratio):
                        best_ratio, besti, bestj = cruncher.ratio(), i, j
            if best_ratio < cutoff:
                if eqi is None:
                    plain(alo, ahi, blo, bhi)
                    continue
                besti, bestj, synch = eqi, eqj, ("normal", eqi)
            else:
                synch = ("changed", besti, bestj)
            todo.append(("helper", besti + 1, ahi, bestj + 1, bhi))
            todo.append(synch)
            todo.append(("helper", alo, besti, blo, bestj))

    for tag, a1, a2, b1, b2 in difflib.SequenceMatcher(None, a, b).get_opcodes():
        if tag == "equal":
            for i in range(a1, a2):
                emit("n", a[i])
        elif tag == "delete":
            for i in range(a1, a2):
                emit("-", a[i])
        elif tag == "insert":
            for j in range(b1, b2):
                emit("+", b[j])
        else:
            fancy(a1, a2, b1, b2)
    emit("$", "")


def main():
    path, repeat = sys.argv[1], int(sys.argv[2])
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    head, _, body = text.partition("\n")
    na, nb = (int(x) for x in head.split())
    lines = body.split("\n")
    left, right = lines[:na], lines[na:na + nb]

    counts = {"events": 0, "changed": 0}

    def count(tag, _text):
        counts["events"] += 1
        if tag == "<":
            counts["changed"] += 1

    best_cpu = best_wall = None
    for _ in range(max(1, repeat)):
        counts["events"] = counts["changed"] = 0
        cpu, wall = time.process_time(), time.perf_counter()
        compare(left, right, count)
        cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        best_wall = wall if best_wall is None else min(best_wall, wall)

    digest = hashlib.sha1()

    def record(tag, text):
        digest.update((tag + text + "\x00").encode("utf-8"))

    compare(left, right, record)
    print("%.3f %.3f %d %d %s" % (best_cpu * 1e3, best_wall * 1e3, counts["events"], counts["changed"],
                                  digest.hexdigest()))


if __name__ == "__main__":
    main()
