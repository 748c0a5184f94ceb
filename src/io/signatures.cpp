#include "io/signatures.h"

#include <cstring>

#include "io/fourcc.h"

namespace tav {

int32_t IsWindowsExecutable(Reader& source) {
  const int64_t saved = source.Tell();
  bool is_exe = false;
  uint8_t dos_header[64];
  if (source.Seek(0, kSeekSet) && source.Read(dos_header, sizeof(dos_header)) == 64 &&
      LoadU16LE(dos_header) == 0x5A4D /* "MZ" */) {
    const auto pe_offset = static_cast<int32_t>(LoadU32LE(dos_header + 60));
    is_exe = source.Seek(pe_offset, kSeekSet) && source.U32LE() == 0x00004550 /* "PE\0\0" */;
  }
  source.Seek(saved, kSeekSet);
  return is_exe ? 1 : 0;
}

bool HasUnixExecutableSignature(const uint8_t* b, size_t size) {
  if (b == nullptr || size < 4) return false;
  switch (LoadU32BE(b)) {
    case 0x7F454C46:  // 7F "ELF"
    case 0xFEEDFACE:  // Mach-O 32-bit, big-endian
    case 0xCEFAEDFE:  // Mach-O 32-bit, little-endian
    case 0xFEEDFACF:  // Mach-O 64-bit, big-endian
    case 0xCFFAEDFE:  // Mach-O 64-bit, little-endian
    case 0xCAFEBABE:  // fat binary (the same magic opens a Java class file)
    case 0xCAFEBABF:  // fat binary with 64-bit offsets
      return true;
    default:
      return false;
  }
}

bool IsExecutable(Reader& source) {
  if (IsWindowsExecutable(source) == 1) return true;
  const int64_t saved = source.Tell();
  uint8_t head[4] = {};
  const bool unix_exe = source.Seek(0, kSeekSet) && source.Read(head, sizeof(head)) == 4 &&
                        HasUnixExecutableSignature(head, sizeof(head));
  source.Seek(saved, kSeekSet);
  return unix_exe;
}

bool HasOggSignature(const uint8_t* head, size_t size) {
  return size >= 3 && std::memcmp(head, "Ogg", 3) == 0;
}

bool HasNonMediaSignature(const uint8_t* b, size_t size) {
  uint8_t head[10] = {};
  std::memcpy(head, b, size < sizeof(head) ? size : sizeof(head));
  const uint32_t at6 = LoadU32BE(head + 6);
  return HasUnixExecutableSignature(head, sizeof(head))     // ELF, Mach-O
         || LoadU16BE(head) == 0x424D                       // "BM": bitmap
         || at6 == Fourcc("JFIF") || at6 == Fourcc("Exif")  // JPEG
         || LoadU16BE(head) == 0x504B                       // "PK": ZIP
         || LoadU32BE(head) == Fourcc("MSCF")               // cabinet
         || std::memcmp(head, "Rar", 3) == 0                // RAR
         || HasOggSignature(head, sizeof(head));            // Ogg
}

}  // namespace tav
