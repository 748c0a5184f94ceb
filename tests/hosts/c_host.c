/* A C host: builds the byte-source table by hand (each operation takes the
 * object first) and describes an in-memory FLAC file through TAV_OpenStream.
 * Exit status 0 on success. */
#include <stdio.h>
#include <string.h>

#include "flac_bytes.h"
#include "tav/tav.h"

/* The library gets only a pointer to base. Since base sits at offset 0, each operation can cast
   that pointer back to MemSource and reach the fields after it. */
typedef struct {
  TAV_ByteSource base; /* first member: the table pointer */
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
} MemSource;

static uint64_t TAV_MEMBERCALL MemGetSize(TAV_ByteSource* self) {
  return ((MemSource*)self)->size;
}

static int32_t TAV_MEMBERCALL MemRead(TAV_ByteSource* self, void* dst, uint32_t length,
                                      uint32_t* got) {
  MemSource* s = (MemSource*)self;
  uint64_t left;
  uint32_t n;
  /* Must come before the subtraction: MemSeek accepts positions past the end, and the unsigned
     difference would then wrap to a huge count. *got is left untouched here. */
  if (s->position >= s->size) return 0;
  left = s->size - s->position;
  n = left < length ? (uint32_t)left : length;
  memcpy(dst, s->data + s->position, n);
  s->position += n;
  *got = n;
  return n > 0;
}

static int32_t TAV_MEMBERCALL MemSeek(TAV_ByteSource* self, int64_t offset, int32_t origin) {
  MemSource* s = (MemSource*)self;
  /* Origin 0 counts from the start, 1 from the current position, and other values from the end. */
  int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)s->position : (int64_t)s->size;
  if (base + offset < 0) return 0;
  s->position = (uint64_t)(base + offset);
  return 1;
}

static const TAV_Char* TAV_MEMBERCALL MemGetName(TAV_ByteSource* self) {
  (void)self;
  return NULL;
}

static void TAV_MEMBERCALL MemRelease(TAV_ByteSource* self, uint32_t flags) {
  (void)self;
  (void)flags;
}

static const TAV_ByteSourceVtbl kMemTable = {MemGetSize, MemRead, MemSeek, MemGetName,
                                             MemRelease};

int main(void) {
  static uint8_t file[TAV_TEST_FLAC_SIZE];
  MemSource source;
  TAV_Handle handle;
  TAV_FileInfo info;
  tav_test_make_flac(file);
  /* The struct starts with indeterminate values, so the table and all three fields are set before
     the library can call back. */
  source.base.vtbl = &kMemTable;
  source.data = file;
  source.size = sizeof(file);
  source.position = 0;
  handle = TAV_OpenStream(&source.base, TAV_FORMAT_FLAC);
  if (handle == NULL) {
    puts("c_host: TAV_OpenStream refused the FLAC source");
    return 1;
  }
  /* The query's status is not looked at, so the struct is zeroed first: a query that writes
     nothing leaves a duration of 0 and fails the test below. */
  memset(&info, 0, sizeof(info));
  TAV_GetFileInfo(handle, &info);
  TAV_Close(handle);
  if (info.format_code != TAV_FORMAT_FLAC || info.audio_duration_ms != 10000) {
    printf("c_host: unexpected description (code %u, %u ms)\n", info.format_code,
           info.audio_duration_ms);
    return 1;
  }
  puts("c_host: ok");
  return 0;
}
