// The six exported functions.  Each checks its arguments, asks the registry,
// calls the parser and maps the outcome to the documented result; nothing
// thrown inside ever leaves them.
#include <memory>

#include "api/handle_registry.h"
#include "api/info_record.h"
#include "detect/cascade.h"
#include "detect/extension.h"
#include "detect/parser_slots.h"
#include "io/reader.h"
#include "tav/tav.h"

namespace tav {
namespace {

constexpr size_t kMaxPathChars = kMaxPathUnits - 1;  // the terminator takes the last unit

// Length of a zero-terminated path, stopping once it is known to be too long.
bool PathTooLong(const char16_t* path) {
  size_t n = 0;
  while (path[n] != 0)
    if (++n > kMaxPathChars) return true;
  return false;
}

HandleRegistry::Token TokenOf(TAV_Handle handle) {
  return reinterpret_cast<HandleRegistry::Token>(handle);
}

// The live parser of the handle, held until the query returns: a close on
// another thread cannot free it under the query.
HandleRegistry::Parser Live(TAV_Handle handle) {
  if (handle == nullptr) return nullptr;
  return HandleRegistry::Instance().Acquire(TokenOf(handle));
}

// Registers the accepted parser and hands out its token as the handle.  A
// parser that cannot be registered is destroyed: no later call could accept
// or free it.
TAV_Handle Register(std::unique_ptr<MediaParser> parser) {
  if (!parser) return nullptr;
  return reinterpret_cast<TAV_Handle>(HandleRegistry::Instance().Add(std::move(parser)));
}

}  // namespace
}  // namespace tav

using tav::MediaParser;

extern "C" {

TAV_API TAV_Handle TAV_CALL TAV_OpenFile(const TAV_Char* path) {
  try {
    if (path == nullptr || tav::PathTooLong(path)) return nullptr;
    char16_t extension[tav::kExtensionUnits];
    if (tav::GetExtension(path, extension) == 0) return nullptr;
    auto file = std::make_unique<tav::FileSource>();
    if (file->Open(path) == 0) return nullptr;
    uint32_t subtype = 0;
    const int32_t format_code = tav::ClassifyExtension(extension, &subtype);
    std::unique_ptr<MediaParser> parser;
    {
      tav::Reader reader(file.get(), true);
      parser = tav::OpenParser(&reader, format_code, subtype, path);
    }
    file->Close();
    return tav::Register(std::move(parser));
  } catch (...) {
    return nullptr;
  }
}

TAV_API TAV_Handle TAV_CALL TAV_OpenStream(TAV_ByteSource* source, int32_t format_code) {
  try {
    if (source == nullptr) return nullptr;
    std::unique_ptr<MediaParser> parser;
    {
      tav::Reader reader(source);
      parser = tav::OpenParser(&reader, format_code, 0, nullptr);
    }
    return tav::Register(std::move(parser));
  } catch (...) {
    return nullptr;
  }
}

TAV_API int32_t TAV_CALL TAV_GetFileInfo(TAV_Handle handle, TAV_FileInfo* info) {
  try {
    const auto parser = tav::Live(handle);
    if (!parser) return TAV_E_FAIL;
    return parser->GetFileInfo(info);
  } catch (...) {
    return TAV_E_FAIL;
  }
}

TAV_API int32_t TAV_CALL TAV_GetProperty(TAV_Handle handle, int32_t id, int32_t* type,
                                         const void** data, int32_t* size) {
  try {
    const auto parser = tav::Live(handle);
    if (!parser) return TAV_E_FAIL;
    return parser->GetProperty(id, type, data, size);
  } catch (...) {
    return TAV_E_FAIL;
  }
}

TAV_API void TAV_CALL TAV_Close(TAV_Handle handle) {
  try {
    if (handle != nullptr) tav::HandleRegistry::Instance().Take(tav::TokenOf(handle));
  } catch (...) {
  }
}

TAV_API int32_t TAV_CALL TAV_GetInfo(const TAV_Char* path, TAV_InfoRecord* record) {
  try {
    if (path == nullptr || tav::PathTooLong(path)) return 0;
    tav::FileSource file;
    if (file.Open(path) == 0) return 0;
    tav::Reader reader(&file, true);
    TAV_InfoRecord info{};
    info.record_size = sizeof(TAV_InfoRecord);
    if (!tav::DescribeWithMediaInfo(&reader, &info)) return 0;
    tav::CopyInfoRecord(info, record);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
