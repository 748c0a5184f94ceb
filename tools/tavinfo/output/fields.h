// The named fields of the CSV output and of --json with --fields: the values
// people sort a media library by, one per column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/describe.h"

namespace tavinfo {

// One file's row: a described file has d, a refused one its error.
struct Row {
  const std::u16string& path;
  const Description* d;
  const std::string& error;
};

// A field's value with its type, for writers that keep types (the catalogue).
struct FieldValue {
  // kName: a file name, whose CSV cell keeps names apart.
  enum class Kind { kNull, kBool, kInt, kReal, kText, kName };
  Kind kind = Kind::kNull;
  int64_t integer = 0;  // also a bool's 0 or 1
  double real = 0;
  std::u16string text;
};

// The field's index by name; false for an unknown name.
bool FindField(const std::string& name, size_t* index);
// The value of the field at index (from FindField) for the row.
FieldValue FieldOf(size_t index, const Row& row);
// Every field name, comma-separated, for a usage message.
std::string FieldNames();
// The columns of --csv without --fields.
const std::vector<size_t>& DefaultFields();

// How a CSV row writes the path: escaped so that no two names share a cell
// (CsvNameText), or as the name's own bytes (RawNameBytes).
enum class CsvNames { kEscaped, kRaw };

// The header line and one row (RFC 4180, CRLF line ends).
std::string CsvHeader(const std::vector<size_t>& fields);
std::string CsvRow(const std::vector<size_t>& fields, const Row& row,
                   CsvNames names = CsvNames::kEscaped);
// One JSON object with the fields as keys, in order; absent values null.
std::string JsonRow(const std::vector<size_t>& fields, const Row& row);

}  // namespace tavinfo
