"""``python -m tav [--csv] FILE-OR-FOLDER...``: one JSON line per file, as
``tavinfo --json`` writes them (or the catalogue columns as CSV).  Folders
stand for their files; entries that are not media are skipped and counted."""

import argparse
import sys

from . import __version__, library_path


def main(argv=None) -> int:
    from .scan import csv_header, describe_batch, walk_items

    p = argparse.ArgumentParser(
        prog="python -m tav",
        description="Describe media files without decoding them: one JSON line per file as "
                    "tavinfo --json writes it.")
    p.add_argument("paths", nargs="+", metavar="FILE", help="media files and folders")
    p.add_argument("--csv", action="store_true",
                   help="a header and one row of every catalogue field per file instead")
    p.add_argument("--no-recurse", action="store_true", help="only a folder's own files")
    p.add_argument("--only-known-extensions", action="store_true",
                   help="in folders, open only names with an extension the library classifies")
    p.add_argument("--version", action="version",
                   version=f"tav {__version__} ({library_path})")
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    form = "csv" if args.csv else "jsonl"
    status = 0
    if args.csv:
        sys.stdout.write(csv_header() + "\r\n")
    for path in args.paths:
        for entry in walk_items([path], recurse=not args.no_recurse,
                                all_files=not args.only_known_extensions):
            ((ok, line, reason),) = describe_batch([entry], form)
            if ok is None:
                continue
            sys.stdout.write(line + ("\r\n" if args.csv else "\n"))
            if not ok:
                sys.stdout.flush()
                sys.stderr.write(f"tav: {entry[0]}: {reason}\n")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
