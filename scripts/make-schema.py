#!/usr/bin/python3
"""Writes docs/tavinfo.schema.json, the JSON Schema of tavinfo's --json lines,
from the tables the output is made of, so that the schema cannot drift from
them:

- the property keys from tavinfo's names table (tools/tavinfo/output/names.cpp,
  the TAV_PROP_* constants in lower case) with each value's type from the
  header's comment on the constant (include/tav/tav.h);
- the format names from the package's copy of the format list
  (python/tav/_names.py, checked against the library's by the registry test);
- the --fields objects from the one field table (python/tav/fields.py, checked
  against tavinfo's own by the Python vocabulary test), a column's pandas type
  giving its JSON type.

    scripts/make-schema.py           # rewrite docs/tavinfo.schema.json
    scripts/make-schema.py --check   # exit 1, with a diff, when it differs

The record fields (file_info, the audio format record) and the refused line
are fixed by the C interface and written here.
"""

import difflib
import importlib.util
import json
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(SOURCE, "docs", "tavinfo.schema.json")


def _module(name, path):
    """A module of the Python package by its file, without importing the
    package (which loads the library)."""
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def _read(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
        return f.read()


def property_types():
    """Each TAV_PROP_ constant's type as the header's comment names it."""
    header = _read("include", "tav", "tav.h")
    types = {}
    for name, comment in re.findall(r"TAV_PROP_(\w+) = \d+,?\s*/\* ([^*]*)\*/", header):
        kind = re.match(r"\w+", comment).group(0)
        # "UInt32 or Int64": either, so no bound below.
        types[name] = "Int64" if re.match(r"\w+ or ", comment) else kind
    return types


def property_keys():
    """(constant, key) of tavinfo's names table, in its order."""
    names = _read("tools", "tavinfo", "output", "names.cpp")
    table = names[names.index("kProperties[] = {"):]
    table = table[:table.index("\n};")]
    return re.findall(r'\{TAV_PROP_(\w+), "([^"]+)"\}', table)


def list_field_types(prefix):
    """Each TAV_STREAM_ or TAV_CHAPTER_ field's type as the header's comment
    names it."""
    header = _read("include", "tav", "tav.h")
    return {name: re.match(r"\w+", comment).group(0) for name, comment in
            re.findall(prefix + r"(\w+) = \d+,?\s*/\* (.*?)\*/", header)}


def list_field_keys(table_name, prefix):
    """(constant, key) of a list's fields in tavinfo's names table."""
    names = _read("tools", "tavinfo", "output", "names.cpp")
    table = names[names.index(table_name + "[] = {"):]
    table = table[:table.index("\n};")]
    return re.findall(r'\{' + prefix + r'(\w+), "([^"]+)"\}', table)


def list_entry(table_name, prefix):
    """The schema of one stream's or chapter's object."""
    types = list_field_types(prefix)
    fields = {}
    for constant, key in list_field_keys(table_name, prefix):
        kind = types.get(constant)
        if kind not in _VALUE_SCHEMAS or kind == "Blob":
            raise SystemExit(f"make-schema: {prefix}{constant} has no type the schema knows "
                             f"in tav.h's comment ({kind!r})")
        fields[key] = dict(_VALUE_SCHEMAS[kind])
    return fields


# The JSON of a property value by the header's type.
_VALUE_SCHEMAS = {
    "Int16": {"type": "integer"},
    "Int32": {"type": "integer"},
    "Int64": {"type": "integer"},
    "UInt32": {"type": "integer", "minimum": 0},
    "Double": {"$ref": "#/$defs/real"},
    "WideString": {"type": "string"},
    "Blob": {"oneOf": [{"$ref": "#/$defs/audio_format"}, {"$ref": "#/$defs/hex"}]},
}

# The JSON of a field (--fields) by its column's type; null where no value.
_FIELD_SCHEMAS = {
    "string": {"type": ["string", "null"]},
    "bool": {"type": "boolean"},
    "Int64": {"type": ["integer", "null"]},
    "Float64": {"$ref": "#/$defs/real"},
    "datetime64[ns, UTC]": {
        "description": "ISO 8601 in UTC to the nanosecond",
        "type": ["string", "null"],
        "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}Z$"},
}

_AUDIO_FIELDS = ("format_tag", "channels", "samples_per_sec", "avg_bytes_per_sec",
                 "block_align", "bits_per_sample", "extra_size")
_FILE_INFO_INTEGERS = ("record_size", "format_code", "subtype_code", "width", "height",
                       "video_bit_depth", "frame_count", "video_duration_ms", "audio_duration_ms",
                       "audio_only", "aspect_numerator", "aspect_denominator", "not_seekable",
                       "video_bit_rate_k", "audio_bit_rate_k")


def schema():
    names = _module("tav_names", os.path.join(SOURCE, "python", "tav", "_names.py"))
    fields = _module("tav_fields", os.path.join(SOURCE, "python", "tav", "fields.py"))
    types = property_types()
    properties = {}
    for constant, key in property_keys():
        kind = types.get(constant)
        if kind not in _VALUE_SCHEMAS:
            raise SystemExit(f"make-schema: TAV_PROP_{constant} has no type the schema knows "
                             f"in tav.h's comment ({kind!r})")
        properties[key] = dict(_VALUE_SCHEMAS[kind])
    row = {}
    for name, dtype in fields.FIELDS:
        if dtype not in _FIELD_SCHEMAS:
            raise SystemExit(f"make-schema: the field {name} has a type the schema does not "
                             f"know ({dtype})")
        row[name] = dict(_FIELD_SCHEMAS[dtype])
    row["ok"] = {"type": "boolean"}
    integer = {"type": "integer", "minimum": 0}
    stream = list_entry("kStreamFields", "TAV_STREAM_")
    stream["kind"] = {"description": "what the stream carries; its number for a kind without "
                                     "a name",
                      "oneOf": [{"enum": list(names.KIND_NAMES.values())},
                                {"type": "integer", "minimum": 0}]}
    chapter = list_entry("kChapterFields", "TAV_CHAPTER_")
    file_info = {name: dict(integer) for name in _FILE_INFO_INTEGERS}
    file_info.update({"frame_rate": {"$ref": "#/$defs/real"},
                      "audio_format": {"$ref": "#/$defs/audio_format"},
                      "video_codec": {"type": "string"}, "audio_codec": {"type": "string"}})
    return {
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "title": "tavinfo --json",
        "description": "One line of `tavinfo --json`: one media file, described or refused, or "
                       "with --fields an object of the chosen fields. Property keys are the "
                       "lower-case names of the TAV_PROP_* constants (docs/tavinfo-output.md). "
                       "Made by scripts/make-schema.py from the tables the output is written "
                       "from; do not edit by hand.",
        "oneOf": [{"$ref": "#/$defs/described"}, {"$ref": "#/$defs/refused"},
                  {"$ref": "#/$defs/fields"}],
        "$defs": {
            "real": {"description": "an IEEE double; null when not finite",
                     "type": ["number", "null"]},
            "audio_format": {
                "description": "the 18-byte audio format record (WAVEFORMATEX layout)",
                "type": "object",
                "properties": {name: dict(integer) for name in _AUDIO_FIELDS},
                "required": list(_AUDIO_FIELDS),
                "additionalProperties": False},
            "hex": {"description": "a block property other than the audio format record, as "
                                   "lower-case hex",
                    "type": "string", "pattern": "^([0-9a-f]{2})*$"},
            "properties": {
                "type": "object",
                "properties": properties,
                "patternProperties": {"^[0-9]+$": {
                    "description": "a property without a name, by identifier",
                    "type": ["integer", "number", "string", "object"]}},
                "additionalProperties": False},
            "file_info": {
                "description": "every field of the 608-byte TAV_FileInfo record",
                "type": "object",
                "properties": file_info,
                "required": list(file_info),
                "additionalProperties": False},
            "described": {
                "type": "object",
                "properties": {
                    "path": {"type": "string"},
                    "ok": {"const": True},
                    "format": {
                        "description": "short name of the container format; null for a code "
                                       "without one",
                        "oneOf": [{"enum": list(names.FORMAT_NAMES.values())},
                                  {"type": "null"}]},
                    "properties": {"$ref": "#/$defs/properties"},
                    "file_info": {"$ref": "#/$defs/file_info"},
                    "streams": {"description": "every listed stream, in order",
                                "type": "array", "items": {"$ref": "#/$defs/stream"},
                                "maxItems": names.MAX_STREAMS},
                    "chapters": {"description": "every listed chapter, in order",
                                 "type": "array", "items": {"$ref": "#/$defs/chapter"},
                                 "maxItems": names.MAX_CHAPTERS}},
                "required": ["path", "ok", "format", "properties", "file_info", "streams",
                             "chapters"],
                "additionalProperties": False},
            "stream": {
                "description": "one listed stream: the fields the file gives, keyed by the "
                               "TAV_STREAM_* constants in lower case",
                "type": "object",
                "properties": stream,
                "required": ["kind"],
                "additionalProperties": False},
            "chapter": {
                "description": "one listed chapter: start and end in ms, title, language",
                "type": "object",
                "properties": chapter,
                "additionalProperties": False},
            "refused": {
                "type": "object",
                "properties": {
                    "path": {"type": "string"},
                    "ok": {"const": False},
                    "format": {"type": "null"},
                    "properties": {"type": "object", "maxProperties": 0},
                    "file_info": {"type": "null"},
                    "error": {"description": "why, in a few words", "type": "string",
                              "minLength": 1}},
                "required": ["path", "ok", "format", "properties", "file_info", "error"],
                "additionalProperties": False},
            "fields": {
                "description": "a line of --json --fields: the chosen fields of the catalogue "
                               "table, in the order asked for",
                "type": "object",
                "properties": row,
                "minProperties": 1,
                "additionalProperties": False},
        },
    }


def text():
    return json.dumps(schema(), indent=2, ensure_ascii=False) + "\n"


def main(argv):
    want = text()
    if "--check" in argv:
        with open(SCHEMA, encoding="utf-8") as f:
            have = f.read()
        if have != want:
            sys.stdout.writelines(difflib.unified_diff(
                have.splitlines(True), want.splitlines(True), "docs/tavinfo.schema.json",
                "scripts/make-schema.py"))
            print("docs/tavinfo.schema.json is not the one the tables make: run "
                  "scripts/make-schema.py", file=sys.stderr)
            return 1
        return 0
    with open(SCHEMA, "w", encoding="utf-8") as f:
        f.write(want)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
