#!/usr/bin/env python3
"""Writes the programs that the lint checks run, one actfile each.

  lint_programs.py docs NAME FORMAT FILE DIR
      the programs that a manual page (FORMAT roff: .EX to .EE) or a
      Markdown text (FORMAT md: fenced blocks) shows, as NAME-N.act: a block
      that holds a rule, or the quoted program of an "echo '...' | qorn -"
      line; a block of bare statements becomes one action; command lines,
      outputs (lint's own among them) and schematic forms are passed over.
  lint_programs.py actions DIR COUNT SEED
      COUNT small generated actions of each kind from SEED: plain-N.act,
      plain statements in BEGIN; flow-N.act, with if, while, blocks and
      patterns. Nothing writes through a computed address or divides, so a
      run can stop only at what the forms hold.
"""
import os
import random
import re
import sys


def unroff(text):
    for pattern, replacement in ((r"\\f[BIRP]", ""), (r"\\\(aq", "'"), (r"\\\(dq", '"'),
                                 (r"\\\(ti", "~"), (r"\\\(ha", "^"), (r"\\-", "-"),
                                 (r"\\&", ""), (r"\\e", "\\\\")):
        text = re.sub(pattern, replacement, text)
    return text


def program_of(block, form):
    """The program a documentation block shows, or None."""
    if form == "roff":
        if "\\fI" in block:
            return None
        block = unroff(block)
    if re.match(r"\$? ?echo '", block) and re.search(r"\|[ \n]*qorn - ", block):
        quoted = block[block.index("'") + 1:]
        return quoted[:quoted.index("'")] + "\n"
    if re.match(r"\$ ", block) or re.match(r"(cmake|cd|apt-get|qorn|echo) ", block) \
            or ": warning: " in block:
        return None
    if "{" in block:
        return block
    if ";" in block:
        return "{\n" + block + "}\n"
    return None


def blocks_of(path, form):
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    inside, text = False, ""
    for line in lines:
        if form == "roff" and line.startswith(".EX"):
            inside, text = True, ""
        elif form == "roff" and line.startswith(".EE"):
            inside = False
            yield text
        elif form == "md" and line.startswith("```"):
            if inside:
                yield text
            inside, text = not inside, ""
        elif inside:
            text += line + "\n"


def write_docs(name, form, path, directory):
    count = 0
    for block in blocks_of(path, form):
        program = program_of(block, form)
        if program is not None:
            count += 1
            with open(os.path.join(directory, f"{name}-{count}.act"), "w", encoding="utf-8") as out:
                out.write(program)


PLAIN = ("a b c 1 2 40 + - == < ( ( ) ) [ ] = = ; ; ; ++ -- ! $ NF NR strlen toupper "
         "printf(\"\") \"s\" 'x' , FS ~ int char").split(" ")
FLOW = ("a b 1 0 + == ( ) [ ] = ; ; ; { } ++ $ NF strlen getline \"s\" , "
        "if if while else int *").split(" ")


def write_actions(directory, count, seed):
    chance = random.Random(seed)
    for i in range(1, count + 1):
        body = " ".join(chance.choice(PLAIN) for _ in range(chance.randint(1, 12)))
        with open(os.path.join(directory, f"plain-{i}.act"), "w") as out:
            out.write("BEGIN { " + body + " }\n")
        body = " ".join(chance.choice(FLOW) for _ in range(chance.randint(1, 14)))
        with open(os.path.join(directory, f"flow-{i}.act"), "w") as out:
            if chance.random() < 0.5:
                out.write("{ " + body + " }\n")
            else:
                out.write(re.sub(r"[{}]", "", body) + " { a = 1; }\n")


def main(argv):
    if len(argv) == 6 and argv[1] == "docs":
        write_docs(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 5 and argv[1] == "actions":
        write_actions(argv[2], int(argv[3]), int(argv[4]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
