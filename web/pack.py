#!/usr/bin/env python3
"""Lays out the playground page in one folder.

Copies the page's own files, and writes two scripts that the page loads
with <script> tags, so that it works opened from its file as well as from
a server (a file:// page may neither fetch nor start a worker from a file):

  engine.js    the worker's whole source (qorn.js, its WebAssembly inlined)
               as one string, from which the page starts each run's worker
  examples.js  every example of the examples folder: NAME.act with its
               inputs, NAME.txt or else every NAME-*.txt in name order, the
               files the example runs over (as the examples' tests run them)
"""
import argparse
import json
import os
import pathlib
import shutil


def example_inputs(folder, name):
    single = folder / f"{name}.txt"
    if single.exists():
        return [single]
    return sorted(folder.glob(f"{name}-*.txt"))


def text_of(path):
    try:
        return path.read_bytes().decode("utf-8")
    except UnicodeDecodeError as error:
        raise SystemExit(f"{path}: the page carries examples as UTF-8 text ({error})")


def examples_of(folder):
    examples = []
    for program in sorted(folder.glob("*.act")):
        name = program.stem
        if not (folder / f"{name}.out").exists():
            continue
        examples.append({
            "name": name,
            "actfile": program.name,
            "program": text_of(program),
            "files": [[path.name, text_of(path)] for path in example_inputs(folder, name)],
        })
    return examples


def write_script(path, variable, value):
    path.write_text(f"var {variable} = {json.dumps(value, ensure_ascii=True)};\n", encoding="utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, type=pathlib.Path)
    parser.add_argument("--examples", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("sources", nargs="+", type=pathlib.Path)
    args = parser.parse_args()

    args.out.mkdir(parents=True, exist_ok=True)
    for source in args.sources:
        if source.name == "index.html":
            page = source.read_text(encoding="utf-8").replace("@QORN_VERSION@", args.version)
            (args.out / source.name).write_text(page, encoding="utf-8")
        else:
            shutil.copyfile(source, args.out / source.name)
    write_script(args.out / "engine.js", "QORN_ENGINE", args.engine.read_text(encoding="utf-8"))
    write_script(args.out / "examples.js", "QORN_EXAMPLES", examples_of(args.examples))
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        for written in args.out.iterdir():
            os.utime(written, (int(epoch), int(epoch)))


if __name__ == "__main__":
    main()
