#!/usr/bin/env python3
"""Large inputs for the examples, each with the answer worked out here.

    large.py OUTDIR [SEED]

writes NAME-large.txt (or NAME-large-NN.txt, several files, for todo) and
NAME-large.out into OUTDIR for every example in examples/. The inputs are
made from a fixed seed, so they are the same on every run: at least 40,000
lines each, a tenth of them longer than 128 characters (and a few exactly
128 or 256, which end with an empty piece), with counts, sums and line
numbers past 32,767 and 65,535 where the example has numbers. The
expected output is worked out from the whole lines as the example's task
describes it, never by qorn, so a fault of qorn's and a fault of an
example both show. Standard library only.
"""

import itertools
import os
import random
import re
import sys

LINES = 41000

# ---------------------------------------------------------------------------
# Words and lines.

SYLLABLES = ["ba", "ri", "ver", "to", "mo", "ning", "sa", "el", "ka", "dor",
             "pen", "lu", "sta", "fi", "gro", "an", "ter", "wi", "ost", "ma",
             "ne", "cor", "de", "lin", "fa", "quo", "ze", "bro", "hal", "um"]


def make_vocabulary(rng, count):
    words = ["the", "and", "of", "to", "a", "in", "is", "it", "river", "that"]
    seen = set(words)
    while len(words) < count:
        w = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))
        if w not in seen:
            seen.add(w)
            words.append(w)
    return words


def zipf_chooser(rng, words):
    """Picks words as often as in prose: the n-th word 1/n as often as the first."""
    cumulative = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(words))))
    return lambda k=1: rng.choices(words, cum_weights=cumulative, k=k)


def line_length(rng, index, long_share=0.1):
    """How long line `index` is to be: a tenth over 128 (or long_share of
    them), a few exactly 128 or 256 (such a line ends with an empty
    record), the rest short."""
    if index % 997 == 500:
        return 128
    if index % 1999 == 1000:
        return 256
    if rng.random() < long_share:
        return rng.randint(129, 400)
    return rng.randint(10, 100)


def fit(text, length, filler="x"):
    """`text` cut or padded with `filler` to exactly `length` characters."""
    if len(text) >= length:
        return text[:length]
    return text + filler * (length - len(text))


def prose(rng, choose, length, punctuate=True):
    """Words separated by blanks, up to about `length` characters."""
    out = []
    size = 0
    while size < length:
        w = choose()[0]
        if punctuate:
            r = rng.random()
            if r < 0.05:
                w = w.capitalize()
            elif r < 0.07:
                w = w.upper()
            if rng.random() < 0.08:
                w += rng.choice([",", ".", ";", "!", "?"])
        out.append(w)
        size += len(w) + 1
    return " ".join(out)


def fields(line):
    """The fields of a line under the default separators, blank and tab."""
    return [f for f in re.split(r"[ \t]+", line) if f]


def write(outdir, name, text):
    data = text.encode("latin-1") if isinstance(text, str) else text
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)


def lines_text(lines):
    return "".join(line + "\n" for line in lines)


# ---------------------------------------------------------------------------
# The examples: each returns {file name: content} and the expected output.

def hello(rng):
    choose = zipf_chooser(rng, make_vocabulary(rng, 500))
    lines = []
    for i in range(LINES):
        n = line_length(rng, i)
        r = rng.random()
        if r < 0.02:
            line = ""
        elif r < 0.05:
            line = "   " + prose(rng, choose, n, False)
        else:
            line = prose(rng, choose, n, False)
        lines.append(fit(line, n) if line else line)
    out = ["Hello from qorn!"]
    for i, line in enumerate(lines, 1):
        f = fields(line)
        out.append("%d: hello, %s" % (i, f[0] if f else ""))
    out.append("%d lines" % len(lines))
    return {"hello-large.txt": lines_text(lines)}, lines_text(out)


def accounts(rng):
    vocabulary = make_vocabulary(rng, 300)
    shells = ["/bin/bash", "/bin/sh", "/bin/zsh", "/usr/sbin/nologin", "/sbin/nologin", "/bin/false"]
    lines = []
    for i in range(LINES):
        login = "".join(rng.choice(vocabulary[10:]) for _ in range(2))[:8] + str(i % 100)
        r = rng.random()
        if r < 0.05:
            uid = str(rng.randint(0, 999))
        elif r < 0.07:
            uid = "00" + str(rng.randint(0, 99999))
        else:
            uid = str(rng.randint(1000, 199999))
        name = " ".join(w.capitalize() for w in rng.sample(vocabulary, 2))
        if rng.random() < 0.12:  # a long comment after the name
            name += "," + ",".join(rng.sample(vocabulary, rng.randint(30, 60)))
        home = "/home/" + login
        shell = rng.choice(shells)
        line = ":".join([login, uid, name, home, shell])
        n = line_length(rng, i)
        if n in (128, 256) and len(line) < n:  # padded to end with an empty record
            line = ":".join([login, uid, name + "." * (n - len(line)), home, shell])
        lines.append(line)
    out = ["%-8s %5s  %-16s %s" % ("LOGIN", "UID", "NAME", "SHELL")]
    people = logins = 0
    for line in lines:
        f = (line.split(":", 4) + [""] * 5)[:5]
        digits = re.match(r"[0-9]*", f[1]).group(0).lstrip("0")
        if len(digits) >= 4:
            out.append("%-8s %5s  %-16s %s" % (f[0], digits, f[2], f[4]))
            people += 1
        if not f[4].endswith("nologin"):
            logins += 1
    out.append("%d people; %d of %d accounts may log in" % (people, logins, len(lines)))
    return {"accounts-large.txt": lines_text(lines)}, lines_text(out)


def codeblocks(rng):
    choose = zipf_chooser(rng, make_vocabulary(rng, 400))
    lines = []
    i = 0
    while len(lines) < LINES:
        for _ in range(rng.randint(1, 4)):  # a paragraph
            n = line_length(rng, i, 0.14)
            i += 1
            line = prose(rng, choose, n)
            if rng.random() < 0.01 and n > 140:  # a fence inside a long line
                line = fit(line, 128) + "```" + line[131:]
            lines.append(fit(line, n))
        lines.append("")
        lines.append(rng.choice(["```", "```sh", "```python"]))
        for _ in range(rng.randint(1, 12)):
            n = line_length(rng, i, 0.14)
            i += 1
            indent = " " * rng.choice([0, 0, 4, 8])
            line = indent + "run --" + prose(rng, choose, n, False).replace(" ", " --", 3)
            if rng.random() < 0.02 and n > 140:
                line = fit(line, 128) + "``` not a fence" + line[143:]
            lines.append(fit(line, n))
        lines.append("```")
        lines.append("")
    out = []
    inside = False
    blocks = 0
    number = 0
    for line in lines:
        if line.startswith("```"):
            if not inside:
                blocks += 1
                number = 0
                out.append("--- block %d" % blocks)
            inside = not inside
        elif inside:
            number += 1
            out.append("%3d  %s" % (number, line))
    out.append("%d blocks" % blocks)
    return {"codeblocks-large.txt": lines_text(lines)}, lines_text(out)


FIXED_WIDTHS = [12, 15, 12, 4, 6, 6]


def fixedwidth(rng):
    vocabulary = make_vocabulary(rng, 300)
    lines = ["Station     Country        Date        High   Low  Rain",
             "----------  -------------  ----------  ----  ----  ----"]
    for i in range(LINES):
        if i % 1500 == 7:
            lines.append("")
            continue
        station = rng.choice(vocabulary[10:]).capitalize()
        if rng.random() < 0.3:
            station += " " + rng.choice(vocabulary[10:]).capitalize()
        country = rng.choice(vocabulary[10:]).capitalize()
        date = "20%02d-%02d-%02d" % (rng.randint(0, 30), rng.randint(1, 12), rng.randint(1, 28))
        high = rng.randint(-20, 45)
        low = high - rng.randint(0, 20)
        rain = "%d.%d" % (rng.randint(0, 99), rng.randint(0, 9))
        line = "%-12s%-15s%-12s%4d  %4d  %4s" % (station[:11], country[:14], date, high, low, rain)
        n = line_length(rng, i)
        if n > 100:  # a remark after the table's columns
            line = fit(line + "  remark: " + " ".join(rng.sample(vocabulary, 60)), n)
        lines.append(line)
    out = []
    for line in lines:
        f = fields(line)
        if f and f[0].startswith("-"):
            continue
        cells = []
        pos = 0
        for width in FIXED_WIDTHS:
            cell = line[pos:pos + width]
            pos += len(cell)
            cells.append(cell.strip(" "))
        out.append(";".join(cells))
    return {"fixedwidth-large.txt": lines_text(lines)}, lines_text(out)


def mailhead(rng):
    choose = zipf_chooser(rng, make_vocabulary(rng, 800))
    header = [
        "Received: from relay.example.org (relay.example.org [192.0.2.10]) by mx.example.org"
        " with ESMTPS id 4711ABCDEF for <team@example.org>; Mon, 15 Jan 2024 09:12:44 +0100",
        "From: Alice Martin <alice@example.org>",
        "To: team@example.org",
        "Date: Mon, 15 Jan 2024 09:12:44 +0100",
        "Subject: " + prose(rng, choose, 180),
        "Message-ID: <20240115091244.4711@example.org>",
        "X-Note: " + fit("a header of exactly 128 characters ", 120),
        "",
    ]
    body = []
    for i in range(LINES):
        r = rng.random()
        if r < 0.03:
            body.append("")
        elif r < 0.04:
            body.append("   ")
        else:
            n = line_length(rng, i)
            body.append(fit(prose(rng, choose, n), n))
    out = []
    for line in header[:-1]:
        f = fields(line)
        if f[0] in ("From:", "Date:", "Subject:"):
            out.append("%-9s%s" % (f[0], line[len(f[0]) + 1:]))
    out.append("")
    words = 0
    for line in body:
        out.append("> " + line if fields(line) else ">")
        words += len(fields(line))
    out.append("")
    out.append("%d lines, %d words in the body" % (len(body), words))
    return {"mailhead-large.txt": lines_text(header + body)}, lines_text(out)


def maillog(rng):
    users = make_vocabulary(rng, 200)[10:]
    domains = ["example.org", "lists.example.net", "mail.example.com", "b.example"]

    def address():
        return "%s%s@%s" % (rng.choice(users), rng.choice(["", "", ".x", "_2", "9"]), rng.choice(domains))

    lines = []
    for i in range(LINES):
        stamp = "Jan %2d %02d:%02d:%02d relay:" % (rng.randint(1, 31), rng.randint(0, 23),
                                                    rng.randint(0, 59), rng.randint(0, 59))
        r = rng.random()
        if r < 0.08:
            lines.append("%s connect from unknown[203.0.113.%d]" % (stamp, rng.randint(1, 254)))
            continue
        many = rng.random() < 0.12
        count = rng.randint(4, 12) if many else rng.randint(1, 2)
        to = ",".join("<%s>" % address() for _ in range(count))
        status = rng.choice(["sent", "sent", "sent", "deferred", "bounced"])
        if r < 0.12:
            lines.append("%s from=<%s> to=%s queued" % (stamp, address(), to))
        else:
            lines.append("%s from=<%s> to=%s status=%s" % (stamp, address(), to, status))
    out = []
    total = deferred = 0
    for number, line in enumerate(lines, 1):
        if "status=" in line:
            n = len(re.findall(r"[a-z0-9._]+@[a-z0-9.]+", line))
            out.append("line %d: %d addresses" % (number, n))
            total += n
        if len(re.findall(r"[a-z0-9]@", line)) >= 3:
            out.append("line %d: several recipients" % number)
        if "status=deferred" in line:
            deferred += 1
    out.append("%d addresses in all; %d messages deferred" % (total, deferred))
    return {"maillog-large.txt": lines_text(lines)}, lines_text(out)


def receipt(rng):
    vocabulary = make_vocabulary(rng, 300)
    lines = []
    for i in range(LINES):
        name = " ".join(rng.sample(vocabulary[10:], rng.randint(1, 2))).capitalize()
        if rng.random() < 0.1:  # a long description
            name += " (" + " ".join(rng.sample(vocabulary, rng.randint(25, 50))) + ")"
        qty = rng.randint(1, 999) if rng.random() < 0.02 else rng.choice([1, 1, 1, 2, 3, rng.randint(1, 50)])
        units = rng.randint(0, 9999) if rng.random() < 0.05 else rng.choice([rng.randint(0, 20), rng.randint(0, 999)])
        form = rng.random()
        if form < 0.1:
            price = "%d" % units
        elif form < 0.2:
            price = "%d.%d" % (units, rng.randint(0, 9))
        else:
            price = "%d.%02d" % (units, rng.randint(0, 99))
        line = "%s;%d;%s" % (name, qty, price)
        if i % 997 == 500:  # exactly 128 characters, which end with an empty record
            line = "%s;%d;%s" % (fit(name, 128 - len(line) + len(name), "."), qty, price)
        lines.append(line)
    out = ["%-14s %3s %8s %9s" % ("ITEM", "QTY", "PRICE", "AMOUNT")]
    total = 0
    for line in lines:
        name, qty, price = line.split(";")
        qty = int(qty)
        units, _, cents = price.partition(".")
        cents = int((cents + "0")[:2]) if cents else 0
        units = int(units)
        amount = qty * (units * 100 + cents)
        total += amount
        out.append("%-14s %3d %5d.%02d %6d.%02d" % (name, qty, units, cents, amount // 100, amount % 100))
    out.append("%-14s %19d.%02d" % ("TOTAL", total // 100, total % 100))
    return {"receipt-large.txt": lines_text(lines)}, lines_text(out)


def todo(rng):
    choose = zipf_chooser(rng, make_vocabulary(rng, 400))
    files = {}
    out = []
    found = 0
    # Two long files whose first TODO lies past line 32,767 and past line
    # 65,535; the others short, with a TODO anywhere in a line, over the
    # 128th character, across it, in lower case only, or not at all.
    sizes = [70000, 41000] + [rng.randint(1, 300) for _ in range(27)]
    for k, size in enumerate(sizes, 1):
        name = "todo-large-%02d.txt" % k
        lines = []
        for i in range(size):
            n = line_length(rng, i)
            lines.append(fit(prose(rng, choose, n, False), n))
        where = {1: 69000, 2: 40000}.get(k, rng.randint(0, size - 1))
        kind = k % 6
        line = lines[where]
        if kind == 0:
            line = line + " todo: lower case does not count"
        elif kind == 1:
            line = "TODO: " + line
        elif kind == 2:
            line = fit(line, 140) + " TODO: after the 128th character"
        elif kind == 3:
            line = fit(line, 126) + "TODO: across the 128th character"
        elif kind == 4:
            line = line + " see the TODO list"
        lines[where] = line
        files[name] = lines_text(lines)
        first = next((i for i, l in enumerate(lines, 1) if "TODO" in l), None)
        if first is not None:
            out.append("%s:%d: %s" % (name, first, lines[first - 1]))
            found += 1
    out.append("%d of %d files have something to do" % (found, len(sizes)))
    return files, lines_text(out)


def ascii_upper(text):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in text)


def upcase(rng):
    vocabulary = make_vocabulary(rng, 400)[10:]
    departments = ["engineering", "sales", "finance", "support", "research"]
    lines = []
    for i in range(LINES):
        parts = [str(1000 + i), rng.choice(vocabulary), rng.choice(vocabulary), rng.choice(departments)]
        line = ""
        for part in parts:
            line += part + rng.choice([" ", "   ", "\t", "  \t "]) * rng.randint(1, 3)
        line = line.rstrip(" \t")
        n = line_length(rng, i)
        if n > 100:  # notes after the columns
            line = fit(line + "   notes: " + " ".join(rng.sample(vocabulary, 60)), n)
        lines.append(line)
    out = []
    for line in lines:
        pieces = re.split(r"([ \t]+)", line)
        runs = [k for k, p in enumerate(pieces) if p and p[0] not in " \t"]
        if len(runs) >= 2:
            pieces[runs[1]] = ascii_upper(pieces[runs[1]])
        if len(runs) >= 3:
            pieces[runs[2]] = ascii_upper(pieces[runs[2]][0]) + pieces[runs[2]][1:]
        out.append("".join(pieces))
    return {"upcase-large.txt": lines_text(lines)}, lines_text(out)


def visible(rng):
    # Any byte but NUL, a line end, a carriage return and Ctrl-Z, which end
    # a record's text, a line or a file.
    printable = [c for c in range(32, 127)]
    others = [c for c in range(1, 256) if c not in (10, 13, 26) and not 32 <= c < 127]
    lines = []
    for i in range(LINES):
        n = line_length(rng, i)
        line = bytearray()
        for _ in range(n):
            line.append(rng.choice(printable) if rng.random() < 0.85 else rng.choice(others))
        if rng.random() < 0.1:
            line += b"   "
        lines.append(bytes(line))
    out = bytearray()
    for line in lines:
        for c in line:
            if c >= 128:
                out += b"<%02X>" % c
            elif c < 32 or c == 127:
                out += b"^" + bytes([c ^ 64])
            else:
                out.append(c)
        out += b"$\n"
    return {"visible-large.txt": b"".join(line + b"\n" for line in lines)}, bytes(out)


def wordfreq(rng):
    choose = zipf_chooser(rng, make_vocabulary(rng, 1500))
    lines = []
    for i in range(LINES):
        n = line_length(rng, i)
        line = fit(prose(rng, choose, n), n)
        if rng.random() < 0.01:
            line += " Internationalisationisation"  # longer than 19 letters
        lines.append(line)
    counts = {}
    order = []
    total = missed = 0
    for line in lines:
        for w in re.findall(r"[a-z]+", line.lower()):
            w = w[:19]
            total += 1
            if w in counts:
                counts[w] += 1
            elif len(order) < 800:
                counts[w] = 1
                order.append(w)
            else:
                missed += 1
    first_use = {w: k for k, w in enumerate(order)}
    ranked = sorted((w for w in order if counts[w] > 1), key=lambda w: (-counts[w], first_use[w]))
    out = ["%3d %s" % (counts[w], w) for w in ranked]
    out.append("%d words, %d different" % (total, len(order)))
    if missed:
        out.append("table full: %d words after the first 800 different ones not counted" % missed)
    return {"wordfreq-large.txt": lines_text(lines)}, lines_text(out)


def wrap(rng):
    choose = zipf_chooser(rng, make_vocabulary(rng, 600))
    lines = []
    i = 0
    while len(lines) < LINES:
        for _ in range(rng.randint(1, 8)):
            n = line_length(rng, i, 0.13)
            i += 1
            line = prose(rng, choose, n)
            if rng.random() < 0.02:
                line += " https://example.org/a/long/path/that/is/longer/than/forty"
            if rng.random() < 0.05:
                line = "\t" + line + "  "
            lines.append(fit(line, n))
        lines.extend([""] * rng.choice([1, 1, 2]))
    out = []
    col = 0
    for line in lines:
        words = fields(line)
        for w in words:
            if col > 0 and col + 1 + len(w) > 40:
                out.append("\n")
                col = 0
            if col > 0:
                out.append(" ")
                col += 1
            out.append(w)
            col += len(w)
        if not words:
            if col > 0:
                out.append("\n\n")
            col = 0
    if col > 0:
        out.append("\n")
    return {"wrap-large.txt": lines_text(lines)}, "".join(out)


EXAMPLES = [accounts, codeblocks, fixedwidth, hello, mailhead, maillog,
            receipt, todo, upcase, visible, wordfreq, wrap]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: large.py OUTDIR [SEED]")
    outdir = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) == 3 else 2027
    os.makedirs(outdir, exist_ok=True)
    for example in EXAMPLES:
        # One generator per example, so that each input stays the same
        # when another example's generator changes.
        rng = random.Random("%d %s" % (seed, example.__name__))
        inputs, expected = example(rng)
        for name, content in inputs.items():
            write(outdir, name, content)
        write(outdir, example.__name__ + "-large.out", expected)


if __name__ == "__main__":
    main()
