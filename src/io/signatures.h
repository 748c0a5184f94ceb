// Signatures of files that are certainly not media (executables, images,
// archives), read by the non-media filter and by the parsers that must not
// take such a file for their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/reader.h"

namespace tav {

// 1 when the source holds a Windows executable ("MZ" header whose offset at
// 60 points at "PE\0\0"); the position is restored.
int32_t IsWindowsExecutable(Reader& source);

// The magic number of a Unix executable or shared library at the start of a
// file: ELF, or Mach-O (32- and 64-bit, either byte order, and fat binaries
// that hold several).
bool HasUnixExecutableSignature(const uint8_t* head, size_t size);

// Any executable: a Windows one (read through the source, whose position is
// restored) or a Unix one.
bool IsExecutable(Reader& source);

// The signature checks of the filter over the first bytes of a file.  An Ogg
// signature is among them; the filter asks the Ogg parser before it refuses
// such a file.
bool HasNonMediaSignature(const uint8_t* head, size_t size);

// The first three bytes of an Ogg page's capture pattern, "Ogg" (the fourth
// byte is not examined).
bool HasOggSignature(const uint8_t* head, size_t size);

}  // namespace tav
