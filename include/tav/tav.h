/* TAV: media-file information library, public C/C++ interface.
 *
 * A host opens a file (by path or through a ByteSource of its own), receives
 * an opaque handle, reads the FileInfo record or single typed properties, and
 * closes the handle.  TAV_GetInfo fills an InfoRecord in one call.
 *
 * Text is UTF-16 throughout.  Results are 0 for success and TAV_E_FAIL
 * (0x80004005) for failure unless stated otherwise.
 *
 * Language: C99 or C++11 and later (stdint.h, // comments are not used).  A C
 * host writing UTF-16 literals as u"..." needs C11 (<uchar.h>, char16_t, whose
 * units are those of TAV_Char); on Windows L"..." serves in any C.
 *
 * Sources: a caller's TAV_ByteSource stays the caller's.  The library reads
 * it only during the TAV_OpenStream call that was given it (from the thread
 * that made the call), never keeps it after that call returns, and never calls
 * its Release: the caller may destroy or reuse it as soon as the call is back.
 * The handle keeps no reference to it, so later queries never read the source.
 *
 * Threads: every function may be called from any thread, at once.  Opens of
 * different files (or different sources) run in parallel; one source must not
 * be given to two opens at once.  TAV_GetFileInfo and TAV_GetProperty may run
 * concurrently on the same handle and on different ones.  TAV_Close may come
 * while another thread queries the same handle: the query finishes with what it
 * held, and data pointers from a handle stay valid until its TAV_Close returns;
 * after that they must not be used.  TAV_GetInfo loads the external analyser
 * once per process and may run on several threads.
 *
 * Paths: TAV_OpenFile takes at most 259 UTF-16 units and needs an extension in
 * the last component; for other files open a source of your own through
 * TAV_OpenStream.  tav/tav_util.h (header only) says why a path cannot be
 * opened and opens UTF-8 paths. */
#ifndef TAV_TAV_H
#define TAV_TAV_H

#include <stddef.h>
#include <stdint.h>

#include "tav/version.h"

#if defined(_WIN32)
#if defined(TAV_BUILDING_LIBRARY)
#define TAV_API __declspec(dllexport)
#else
#define TAV_API __declspec(dllimport)
#endif
#define TAV_CALL __cdecl
#else
#define TAV_API __attribute__((visibility("default")))
#define TAV_CALL
#endif

/* Calling convention of the ByteSource operations: member calls of the
 * platform's usual C++ compiler (thiscall on 32-bit x86 Windows). */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#if defined(_MSC_VER)
#define TAV_MEMBERCALL __thiscall
#else
#define TAV_MEMBERCALL __attribute__((thiscall))
#endif
#else
#define TAV_MEMBERCALL
#endif

/* UTF-16 text.  On Windows, wchar_t text is UTF-16 too: C hosts pass L"..."
 * as it is (the types agree), C++ hosts cast it to const TAV_Char*. */
#ifdef __cplusplus
typedef char16_t TAV_Char;
#else
typedef uint16_t TAV_Char;
#endif

/* Status codes. */
#define TAV_OK 0
#define TAV_E_FAIL ((int32_t)0x80004005)

/* Property value types. */
enum {
  TAV_TYPE_INT32 = 1,
  TAV_TYPE_INT16 = 2,
  TAV_TYPE_UINT32 = 3,
  TAV_TYPE_DOUBLE = 4,
  TAV_TYPE_INT64 = 5,
  TAV_TYPE_RAW16 = 6,
  TAV_TYPE_WIDE_STRING = 7,
  TAV_TYPE_BLOB = 8
};

/* Property identifiers.  Durations are milliseconds, bit rates bit/s. */
enum {
  TAV_PROP_FORMAT_CODE = 1,            /* UInt32 */
  TAV_PROP_SUBTYPE_CODE = 2,           /* UInt32 */
  TAV_PROP_WIDTH = 3,                  /* Int16 (UInt32 from FLV) */
  TAV_PROP_HEIGHT = 4,                 /* Int16 (UInt32 from FLV) */
  TAV_PROP_VIDEO_BIT_DEPTH = 5,        /* Int16 */
  TAV_PROP_FRAME_COUNT = 6,            /* UInt32 */
  TAV_PROP_VIDEO_DURATION = 7,         /* UInt32 or Int64 */
  TAV_PROP_AUDIO_DURATION = 8,         /* UInt32 or Int64 */
  TAV_PROP_FRAME_RATE = 9,             /* Double */
  TAV_PROP_AUDIO_FORMAT = 10,          /* Blob, TAV_AudioFormatRecord */
  TAV_PROP_HAS_AUDIO = 11,             /* Int32 */
  TAV_PROP_VIDEO_CODEC = 12,           /* WideString */
  TAV_PROP_AUDIO_CODEC = 13,           /* WideString */
  TAV_PROP_ASPECT_RATIO = 14,          /* Double, width / height */
  TAV_PROP_SCAN_TYPE = 15,             /* UInt32 */
  TAV_PROP_SEEKABLE = 16,              /* Int32 */
  TAV_PROP_VIDEO_BIT_RATE = 17,        /* UInt32 */
  TAV_PROP_AUDIO_BIT_RATE = 18,        /* UInt32 */
  TAV_PROP_HAS_VIDEO = 20,             /* Int32 */
  TAV_PROP_VIDEO_HANDLER = 21,         /* WideString */
  TAV_PROP_AUDIO_HANDLER = 22,         /* WideString */
  TAV_PROP_CASIO_MARK = 23,            /* Int32 */
  TAV_PROP_MULTI_RATE = 24,            /* Int32 */
  TAV_PROP_ANALYSER_VALUE_16 = 25,     /* Int16 */
  TAV_PROP_ANALYSER_VALUE_32 = 26,     /* Int16 */
  TAV_PROP_AMBARELLA_MARK = 27,        /* Int32 */
  TAV_PROP_VIDEO_3D = 28,              /* Int32 */
  TAV_PROP_ENCODER = 29,               /* WideString */
  TAV_PROP_SANYO_MARK = 30,            /* Int32 */
  TAV_PROP_DURATION = 100,             /* UInt32 */
  TAV_PROP_TITLE = 101,                /* WideString */
  TAV_PROP_AUTHOR = 102,               /* WideString */
  TAV_PROP_GENRE = 103,                /* WideString */
  TAV_PROP_ALBUM = 104,                /* WideString */
  TAV_PROP_MPEG4_VISUAL_PROFILE = 200, /* UInt32 */
  TAV_PROP_ASF_VIDEO_PROFILE = 201,    /* UInt32 */
  TAV_PROP_ASF_OBJECT_FLAG = 202,      /* Int32 */
  TAV_PROP_CUE_COUNT = 300,            /* UInt32, subtitle cues */
  TAV_PROP_LANGUAGE = 301,             /* WideString, as the file names it */
  TAV_PROP_VARIANT_COUNT = 302,        /* UInt32, playlist variants */
  TAV_PROP_VARIANT_BANDWIDTH = 303,    /* UInt32, bit/s of the largest variant */
  TAV_PROP_VARIANT_CODECS = 304,       /* WideString, its codecs as listed */

  /* File-level tags beside title, artist, genre and album.  Texts are cut to
   * 32,767 units. */
  TAV_PROP_DATE = 400,          /* WideString, the recording date or year as stored */
  TAV_PROP_CREATION_TIME = 401, /* WideString, ISO 8601 in UTC ("2026-05-01T10:20:30Z") */
  TAV_PROP_LOCATION = 402,      /* WideString, ISO 6709 ("+48.8577+002.2950/") */
  TAV_PROP_TRACK_NUMBER = 403,  /* UInt32 */
  TAV_PROP_TRACK_TOTAL = 404,   /* UInt32 */
  TAV_PROP_DISC_NUMBER = 405,   /* UInt32 */
  TAV_PROP_DISC_TOTAL = 406,    /* UInt32 */
  TAV_PROP_ALBUM_ARTIST = 407,  /* WideString */
  TAV_PROP_COMPOSER = 408,      /* WideString */
  TAV_PROP_COMMENT = 409,       /* WideString */
  TAV_PROP_PUBLISHER = 410,     /* WideString, publisher or label */
  TAV_PROP_ENCODED_BY = 411,    /* WideString */
  TAV_PROP_FILE_SIZE = 412,     /* Int64, bytes; absent when the source cannot tell */

  /* The stream and chapter lists.  The counts are the file's own; at most
   * TAV_MAX_STREAMS streams and TAV_MAX_CHAPTERS chapters are listed. */
  TAV_PROP_STREAM_COUNT = 420, /* UInt32, every stream the container declares */
  TAV_PROP_CHAPTER_COUNT = 421 /* UInt32 */
};

/* Bounds of the lists: beyond them the count is kept and the list cut. */
#define TAV_MAX_STREAMS 256
#define TAV_MAX_CHAPTERS 1024
#define TAV_MAX_ATTACHMENTS 64

/* The identifier of one field of stream index (0 <= index < 256) and of
 * chapter index (0 <= index < 1024); fields are TAV_STREAM_* and
 * TAV_CHAPTER_* below.  Both go through TAV_GetProperty. */
#define TAV_STREAM_PROP(index, field) (0x10000 + (index)*0x100 + (field))
#define TAV_CHAPTER_PROP(index, field) (0x100000 + (index)*0x10 + (field))

/* Stream fields.  Absent when the file does not say. */
enum {
  TAV_STREAM_KIND = 1,             /* UInt32, TAV_KIND_* */
  TAV_STREAM_CODEC_ID = 2,         /* WideString, short lower-case name ("h264", "aac", "subrip") */
  TAV_STREAM_CODEC_NAME = 3,       /* WideString, display name */
  TAV_STREAM_PROFILE = 4,          /* WideString ("High", "LC", "Main 10") */
  TAV_STREAM_TRACK_ID = 5,         /* UInt32, track number, PID or stream id */
  TAV_STREAM_LANGUAGE = 6,         /* WideString, as stored (ISO 639-2 or BCP 47) */
  TAV_STREAM_TITLE = 7,            /* WideString */
  TAV_STREAM_DEFAULT = 8,          /* Int32, 1 or 0 */
  TAV_STREAM_FORCED = 9,           /* Int32, 1 or 0 */
  TAV_STREAM_DURATION = 10,        /* Int64, ms */
  TAV_STREAM_BIT_RATE = 11,        /* UInt32, bit/s */
  TAV_STREAM_START_DELAY = 12,     /* Int64, ms from the file's start (priming or first time) */
  TAV_STREAM_WIDTH = 20,           /* UInt32; coded size of video, picture size of a cover */
  TAV_STREAM_HEIGHT = 21,          /* UInt32 */
  TAV_STREAM_DISPLAY_ASPECT = 22,  /* Double, width / height as displayed */
  TAV_STREAM_PIXEL_ASPECT = 23,    /* Double, pixel width / pixel height */
  TAV_STREAM_FRAME_RATE = 24,      /* Double, frames per second */
  TAV_STREAM_VARIABLE_RATE = 25,   /* Int32, 1 when the frame rate varies */
  TAV_STREAM_SCAN_TYPE = 26,       /* UInt32, TAV_SCAN_* */
  TAV_STREAM_FIELD_ORDER = 27,     /* UInt32, TAV_FIELD_* */
  TAV_STREAM_BIT_DEPTH = 28,       /* UInt32, bits per luma sample */
  TAV_STREAM_CHROMA = 29,          /* WideString, "4:2:0", "4:2:2", "4:4:4", "4:0:0" */
  TAV_STREAM_ROTATION = 30,        /* Int32, degrees clockwise to turn the picture upright */
  TAV_STREAM_COLOR_PRIMARIES = 31, /* UInt32, ISO/IEC 23091-2 ColourPrimaries */
  TAV_STREAM_COLOR_TRANSFER = 32,  /* UInt32, TransferCharacteristics (16 PQ, 18 HLG) */
  TAV_STREAM_COLOR_MATRIX = 33,    /* UInt32, MatrixCoefficients */
  TAV_STREAM_COLOR_RANGE = 34,     /* UInt32, 1 limited, 2 full */
  TAV_STREAM_MASTERING_DISPLAY = 35, /* WideString, "R(x,y) G(x,y) B(x,y) WP(x,y) L(max,min)" */
  TAV_STREAM_MAX_CLL = 36,           /* UInt32, cd/m2 */
  TAV_STREAM_MAX_FALL = 37,          /* UInt32, cd/m2 */
  TAV_STREAM_SAMPLE_RATE = 40,       /* UInt32, Hz */
  TAV_STREAM_CHANNELS = 41,          /* UInt32 */
  TAV_STREAM_CHANNEL_MASK = 42,      /* UInt32, speaker bits as in WAVE_FORMAT_EXTENSIBLE */
  TAV_STREAM_CHANNEL_LAYOUT = 43,    /* WideString, "mono", "stereo", "5.1(side)", "7.1" */
  TAV_STREAM_BITS_PER_SAMPLE = 44,   /* UInt32 */
  TAV_STREAM_SUBTITLE_FORMAT = 50,   /* UInt32, TAV_SUBTITLE_TEXT or TAV_SUBTITLE_BITMAP */
  TAV_STREAM_MIME_TYPE = 60,         /* WideString, of an attachment or cover */
  TAV_STREAM_DATA_SIZE = 61,         /* Int64, bytes of an attachment or cover */
  TAV_STREAM_PICTURE_TYPE = 62,      /* UInt32, ID3 picture type (3 cover front) */
  TAV_STREAM_FILE_NAME = 63          /* WideString, of an attachment */
};

/* Stream kinds. */
enum {
  TAV_KIND_VIDEO = 1,
  TAV_KIND_AUDIO = 2,
  TAV_KIND_SUBTITLE = 3,
  TAV_KIND_DATA = 4,
  TAV_KIND_ATTACHMENT = 5 /* attachments and cover pictures */
};

/* Scan types and field orders of a video stream. */
enum {
  TAV_SCAN_PROGRESSIVE = 1,
  TAV_SCAN_INTERLACED = 2,
  TAV_FIELD_TOP_FIRST = 1,
  TAV_FIELD_BOTTOM_FIRST = 2
};

/* Subtitle formats. */
enum { TAV_SUBTITLE_TEXT = 1, TAV_SUBTITLE_BITMAP = 2 };

/* Chapter fields. */
enum {
  TAV_CHAPTER_START = 1,   /* Int64, ms */
  TAV_CHAPTER_END = 2,     /* Int64, ms; absent when the file gives none */
  TAV_CHAPTER_TITLE = 3,   /* WideString */
  TAV_CHAPTER_LANGUAGE = 4 /* WideString */
};

/* Container format codes. */
enum {
  TAV_FORMAT_UNKNOWN = 0,
  TAV_FORMAT_WAV = 1,
  TAV_FORMAT_MPEG_AUDIO = 2,
  TAV_FORMAT_WMA = 3,
  TAV_FORMAT_RAW_AUDIO = 4,
  TAV_FORMAT_REALAUDIO = 5,
  TAV_FORMAT_AIFF_AU = 6,
  TAV_FORMAT_OGG = 8,
  TAV_FORMAT_AVI = 256,
  TAV_FORMAT_MPEG_STREAM = 257,
  TAV_FORMAT_ASF = 258,
  TAV_FORMAT_QUICKTIME = 259,
  TAV_FORMAT_GIF = 260,
  TAV_FORMAT_DVR_MS = 262,
  TAV_FORMAT_MP4 = 264,
  TAV_FORMAT_REALMEDIA = 265,
  TAV_FORMAT_SAMI = 266,
  TAV_FORMAT_H264 = 267,
  TAV_FORMAT_VC1 = 268,
  TAV_FORMAT_OGM = 269,
  TAV_FORMAT_MATROSKA = 270,
  TAV_FORMAT_FLAC = 271,
  TAV_FORMAT_TM = 272,
  TAV_FORMAT_PRESENTATION = 273,
  TAV_FORMAT_WTV = 274,
  TAV_FORMAT_SWF = 1024,
  TAV_FORMAT_FLV = 1025,
  TAV_FORMAT_DV = 1026,
  TAV_FORMAT_DTS = 1027,
  TAV_FORMAT_SUBRIP = 1100,
  TAV_FORMAT_WEBVTT = 1101,
  TAV_FORMAT_SSA = 1102, /* SSA and ASS */
  TAV_FORMAT_HLS = 1103,
  TAV_FORMAT_DASH = 1104,
  TAV_FORMAT_CAF = 1120,      /* Core Audio Format */
  TAV_FORMAT_WAVPACK = 1121,  /* WavPack */
  TAV_FORMAT_TTA = 1122,      /* True Audio */
  TAV_FORMAT_MUSEPACK = 1123, /* Musepack SV7 and SV8 */
  TAV_FORMAT_WAVE64 = 1124,   /* Sony Wave64 */
  TAV_FORMAT_MXF = 1140,
  TAV_FORMAT_HEVC = 1141, /* HEVC Annex B elementary stream */
  TAV_FORMAT_IVF = 1142,  /* VP8, VP9, AV1 in IVF frames */
  TAV_FORMAT_OBU = 1143,  /* AV1 low-overhead OBU stream */
  TAV_FORMAT_Y4M = 1144   /* YUV4MPEG2 */
};

/* Subtype codes given by the file-name extension or written by parsers. */
enum {
  TAV_SUBTYPE_MP4 = 200,
  TAV_SUBTYPE_3GPP2 = 201,
  TAV_SUBTYPE_H264 = 203,
  TAV_SUBTYPE_AAC = 300,
  TAV_SUBTYPE_AMR = 301,
  TAV_SUBTYPE_QCELP = 302,
  TAV_SUBTYPE_AC3 = 303,
  TAV_SUBTYPE_EAC3 = 304,
  TAV_SUBTYPE_TRUEHD = 305, /* TrueHD and MLP */
  TAV_SUBTYPE_AIFF = 600,
  TAV_SUBTYPE_AU = 601,
  TAV_SUBTYPE_SSA = 1110,          /* SubStation Alpha v4 */
  TAV_SUBTYPE_ASS = 1111,          /* Advanced SubStation Alpha (v4+) */
  TAV_SUBTYPE_HLS_MEDIA = 1120,    /* a media playlist: segments */
  TAV_SUBTYPE_HLS_MASTER = 1121,   /* a master playlist: variants */
  TAV_SUBTYPE_DASH_STATIC = 1130,  /* on demand */
  TAV_SUBTYPE_DASH_DYNAMIC = 1131, /* live */
  TAV_SUBTYPE_MXF_OP1A = 1140,     /* MXF single item, single package */
  TAV_SUBTYPE_MXF_OPATOM = 1141    /* MXF OP-Atom: one essence per file */
};

/* The audio format record (WAVEFORMATEX layout), 18 bytes, little-endian. */
#pragma pack(push, 2)
typedef struct TAV_AudioFormatRecord {
  uint16_t format_tag;
  uint16_t channels;
  uint32_t samples_per_sec;
  uint32_t avg_bytes_per_sec;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;
} TAV_AudioFormatRecord;
#pragma pack(pop)

/* The record filled by TAV_GetFileInfo, 608 bytes.  Fields whose property is
 * absent are left as the caller set them, so clear the record first. */
typedef struct TAV_FileInfo {
  uint32_t record_size;     /* always 608 after the call */
  uint32_t format_code;     /* property 1 */
  uint32_t subtype_code;    /* property 2 */
  uint16_t width;           /* property 3 */
  uint16_t height;          /* property 4 */
  uint16_t video_bit_depth; /* property 5 */
  uint16_t reserved_18;
  uint32_t frame_count;               /* property 6 */
  uint32_t video_duration_ms;         /* property 7 */
  uint32_t audio_duration_ms;         /* property 8 */
  double frame_rate;                  /* property 9 */
  TAV_AudioFormatRecord audio_format; /* property 10 */
  uint16_t reserved_58;
  uint32_t audio_only;        /* 1 when property 20 is 0 */
  TAV_Char video_codec[128];  /* property 12 */
  TAV_Char audio_codec[128];  /* property 13 */
  int32_t aspect_numerator;   /* property 14 */
  int32_t aspect_denominator; /* property 14 */
  uint32_t reserved_584;
  uint32_t not_seekable;     /* 1 when property 16 is 0 */
  uint32_t video_bit_rate_k; /* property 17 >> 10 */
  uint32_t audio_bit_rate_k; /* property 18 >> 10 */
  uint8_t reserved_600[8];
} TAV_FileInfo;

/* The record copied by TAV_GetInfo, 320 bytes. */
typedef struct TAV_InfoRecord {
  uint32_t record_size; /* byte count to copy; 320 after a successful call */
  int32_t format_code;
  uint16_t width;
  uint16_t height;
  uint32_t reserved_12;
  double frame_rate;
  int32_t aspect_numerator;
  int32_t aspect_denominator;
  uint32_t scan_type;
  TAV_Char encoder[128];
  int32_t video_3d;
  uint32_t video_bit_rate;
  uint32_t audio_bit_rate;
  int64_t video_duration_ms;
  int64_t audio_duration_ms;
} TAV_InfoRecord;

#ifdef __cplusplus
namespace tav {

/* A random-access byte source with a 64-bit size and position.  A caller of
 * TAV_OpenStream implements it; the five operations and their order form the
 * object's table.  There is deliberately no virtual destructor. */
class ByteSource {
 public:
  /* Total size in bytes; 0 when unknown. */
  virtual uint64_t TAV_MEMBERCALL GetSize() = 0;
  /* Copies up to length bytes; short only at the end; nonzero when any byte
   * was read.  Callers set *got to 0 first. */
  virtual int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) = 0;
  /* origin 0 start, 1 current, 2 end; nonzero on success. */
  virtual int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) = 0;
  /* UTF-16 path of the source, or null. */
  virtual const char16_t* TAV_MEMBERCALL GetName() = 0;
  /* Destroys the object; bit 0 of flags frees its memory. */
  virtual void TAV_MEMBERCALL Release(uint32_t flags) = 0;

 protected:
  ~ByteSource() = default;
};

}  // namespace tav
typedef tav::ByteSource TAV_ByteSource;
#else
struct TAV_ByteSource;
/* The table of a ByteSource for C callers: each operation takes the object
 * first. */
typedef struct TAV_ByteSourceVtbl {
  uint64_t(TAV_MEMBERCALL* GetSize)(struct TAV_ByteSource* self);
  int32_t(TAV_MEMBERCALL* Read)(struct TAV_ByteSource* self, void* dst, uint32_t length,
                                uint32_t* got);
  int32_t(TAV_MEMBERCALL* Seek)(struct TAV_ByteSource* self, int64_t offset, int32_t origin);
  const TAV_Char*(TAV_MEMBERCALL* GetName)(struct TAV_ByteSource* self);
  void(TAV_MEMBERCALL* Release)(struct TAV_ByteSource* self, uint32_t flags);
} TAV_ByteSourceVtbl;
typedef struct TAV_ByteSource {
  const TAV_ByteSourceVtbl* vtbl;
} TAV_ByteSource;
#endif

/* An opaque, pointer-sized handle; null means none.  A closed handle is never
 * handed out again while the process lives, so a stale one is refused.  Any
 * thread may query a handle; data pointers a query hands out stay valid until
 * the handle is closed. */
typedef void* TAV_Handle;

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a file by path (at most 259 characters, with an extension). */
TAV_API TAV_Handle TAV_CALL TAV_OpenFile(const TAV_Char* path);
/* Describes a caller's source; format_code is a hint (0: examine content). */
TAV_API TAV_Handle TAV_CALL TAV_OpenStream(TAV_ByteSource* source, int32_t format_code);
/* Fills the 608-byte record; a null record is accepted. */
TAV_API int32_t TAV_CALL TAV_GetFileInfo(TAV_Handle handle, TAV_FileInfo* info);
/* Hands out one property; *data points into the handle's store. */
TAV_API int32_t TAV_CALL TAV_GetProperty(TAV_Handle handle, int32_t id, int32_t* type,
                                         const void** data, int32_t* size);
/* Destroys the handle; unknown handles are ignored. */
TAV_API void TAV_CALL TAV_Close(TAV_Handle handle);
/* One-shot description through the external analyser: 1 success, 0 failure. */
TAV_API int32_t TAV_CALL TAV_GetInfo(const TAV_Char* path, TAV_InfoRecord* record);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(TAV_AudioFormatRecord) == 18, "audio format record is 18 bytes");
static_assert(sizeof(TAV_FileInfo) == 608, "FileInfo is 608 bytes");
static_assert(offsetof(TAV_FileInfo, format_code) == 4, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, subtype_code) == 8, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, width) == 12, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, height) == 14, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, video_bit_depth) == 16, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, frame_count) == 20, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, video_duration_ms) == 24, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, audio_duration_ms) == 28, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, frame_rate) == 32, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, audio_format) == 40, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, audio_only) == 60, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, video_codec) == 64, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, audio_codec) == 320, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, aspect_numerator) == 576, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, aspect_denominator) == 580, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, not_seekable) == 588, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, video_bit_rate_k) == 592, "FileInfo layout");
static_assert(offsetof(TAV_FileInfo, audio_bit_rate_k) == 596, "FileInfo layout");
static_assert(sizeof(TAV_InfoRecord) == 320, "InfoRecord is 320 bytes");
static_assert(offsetof(TAV_AudioFormatRecord, samples_per_sec) == 4, "audio format layout");
static_assert(offsetof(TAV_AudioFormatRecord, avg_bytes_per_sec) == 8, "audio format layout");
static_assert(offsetof(TAV_AudioFormatRecord, block_align) == 12, "audio format layout");
static_assert(offsetof(TAV_AudioFormatRecord, bits_per_sample) == 14, "audio format layout");
static_assert(offsetof(TAV_AudioFormatRecord, extra_size) == 16, "audio format layout");
static_assert(offsetof(TAV_InfoRecord, format_code) == 4, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, width) == 8, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, height) == 10, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, frame_rate) == 16, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, aspect_numerator) == 24, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, aspect_denominator) == 28, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, scan_type) == 32, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, encoder) == 36, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, video_3d) == 292, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, video_bit_rate) == 296, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, audio_bit_rate) == 300, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, video_duration_ms) == 304, "InfoRecord layout");
static_assert(offsetof(TAV_InfoRecord, audio_duration_ms) == 312, "InfoRecord layout");
#endif
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(TAV_FileInfo) == 608, "FileInfo is 608 bytes");
_Static_assert(sizeof(TAV_InfoRecord) == 320, "InfoRecord is 320 bytes");
_Static_assert(offsetof(TAV_FileInfo, audio_codec) == 320, "FileInfo layout");
_Static_assert(offsetof(TAV_InfoRecord, video_duration_ms) == 304, "InfoRecord layout");
#endif

#endif /* TAV_TAV_H */
