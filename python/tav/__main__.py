"""``python -m tav FILE...``: one JSON line per file, as ``tavinfo --json``."""

import sys

from . import NotMediaError, describe
from .scan import failure_json


def main(argv=None) -> int:
    status = 0
    for path in (sys.argv[1:] if argv is None else argv):
        try:
            print(describe(path).to_json())
        except NotMediaError as e:
            print(failure_json(path, e.reason))
            sys.stderr.write(f"tav: {path}: {e.reason}\n")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
