"""JSON text exactly as tavinfo writes it: the same key order, number forms
and escapes, so that a line from Python equals tavinfo's line byte for byte."""

from __future__ import annotations

import math
from typing import Optional

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n",
                  "\r": "\\r", "\t": "\\t"}


def string(text: str) -> str:
    """A JSON string: control characters, DEL, U+2028/U+2029 and lone
    surrogates escaped as \\uXXXX (lower-case hex), the rest as UTF-8."""
    out = ['"']
    for ch in text:
        esc = _SHORT_ESCAPES.get(ch)
        if esc is not None:
            out.append(esc)
            continue
        c = ord(ch)
        if c < 0x20 or c == 0x7F or c == 0x2028 or c == 0x2029 or 0xD800 <= c <= 0xDFFF:
            out.append("\\u%04x" % c)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def number(value: float) -> str:
    """The shortest text that reads back as the same double, chosen between
    the plain and the exponent form as C++'s std::to_chars does (the shorter;
    the plain one on a tie); null for a value that is not finite."""
    if not math.isfinite(value):
        return "null"
    if value == 0:
        return "-0" if math.copysign(1.0, value) < 0 else "0"
    sign = "-" if value < 0 else ""
    r = repr(abs(value))
    # Digits and decimal exponent of the shortest round-trip form.
    mantissa, _, exp_text = r.partition("e")
    exp = int(exp_text) if exp_text else 0
    if "." in mantissa:
        whole, frac = mantissa.split(".")
    else:
        whole, frac = mantissa, ""
    if frac == "0":
        frac = ""
    digits = (whole + frac).lstrip("0")
    # value = 0.digits... scaled: position of the decimal point after the
    # first significant digit.
    point = len(whole) + exp  # decimal point position relative to whole+frac
    lead_zeros = len(whole + frac) - len((whole + frac).lstrip("0"))
    point -= lead_zeros
    digits = digits.rstrip("0") or "0"
    n = len(digits)
    # Plain form.
    if point <= 0:
        plain = "0." + "0" * (-point) + digits
    elif point >= n:
        # An integer: written with the exact digits of the double, which
        # need not end in the zeros of the shortest form.
        plain = str(int(abs(value)))
    else:
        plain = digits[:point] + "." + digits[point:]
    # Exponent form: d[.ddd]e±XX.
    e = point - 1
    sci = digits[0] + ("." + digits[1:] if n > 1 else "")
    sci += "e" + ("-" if e < 0 else "+") + "%02d" % abs(e)
    return sign + (plain if len(plain) <= len(sci) else sci)


def optional_string(text: Optional[str]) -> str:
    return "null" if text is None else string(text)
