/* TAV: helpers for hosts, in this header only (static inline, nothing
 * exported): why a path cannot be opened, and opening a UTF-8 path.
 *
 *   TAV_PathProblem why = TAV_PATH_OK;
 *   TAV_Handle h = TAV_OpenFileUtf8("/media/clip.mp4", &why);
 *   if (h == NULL) fprintf(stderr, "clip.mp4: %s\n", TAV_PathProblemText(why));
 *
 * C99 or C++11 and later. */
#ifndef TAV_TAV_UTIL_H
#define TAV_TAV_UTIL_H

#include <stdlib.h>
#include <string.h>

#include "tav/tav.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <wchar.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What stands between a path and TAV_OpenFile, in the order it is checked. */
typedef enum TAV_PathProblem {
  TAV_PATH_OK = 0,           /* nothing: the content decides */
  TAV_PATH_MISSING = 1,      /* no such file (or a folder on the way is missing) */
  TAV_PATH_FOLDER = 2,       /* a folder */
  TAV_PATH_NOT_REGULAR = 3,  /* a device, pipe or socket */
  TAV_PATH_UNREADABLE = 4,   /* the system refuses to open it for reading */
  TAV_PATH_TOO_LONG = 5,     /* more than 259 UTF-16 units: TAV_OpenStream takes it */
  TAV_PATH_NO_EXTENSION = 6, /* no '.' in the last component: TAV_OpenStream takes it */
  TAV_PATH_NOT_MEDIA = 7     /* opened, and the content is not media the library knows */
} TAV_PathProblem;

/* The reason in words, as tavinfo writes it. */
static inline const char* TAV_PathProblemText(TAV_PathProblem problem) {
  switch (problem) {
    case TAV_PATH_OK:
      return "no problem";
    case TAV_PATH_MISSING:
      return "no such file";
    case TAV_PATH_FOLDER:
      return "a folder, not a file";
    case TAV_PATH_NOT_REGULAR:
      return "not a regular file";
    case TAV_PATH_UNREADABLE:
      return "cannot be opened for reading";
    case TAV_PATH_TOO_LONG:
      return "path longer than 259 characters";
    case TAV_PATH_NO_EXTENSION:
      return "no extension in the file name";
    case TAV_PATH_NOT_MEDIA:
      return "not recognised as a media file";
  }
  return "unknown problem";
}

/* The UTF-16 form of a UTF-8 path, NUL-terminated, in memory from malloc
 * (the caller frees it); NULL when memory runs out.  A byte that is not part
 * of well-formed UTF-8 becomes the lone surrogate U+DC80-U+DCFF (the byte
 * plus 0xDC00), which the library hands back to the system as that byte. */
static inline TAV_Char* TAV_Utf8ToUtf16(const char* utf8) {
  const unsigned char* s = (const unsigned char*)utf8;
  size_t n = strlen(utf8), i = 0, out = 0;
  /* At most one unit per byte. */
  TAV_Char* wide = (TAV_Char*)malloc((n + 1) * sizeof(TAV_Char));
  if (wide == NULL) return NULL;
  while (i < n) {
    const unsigned char b = s[i];
    unsigned long cp = 0;
    size_t len = 0, k;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F, len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F, len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07, len = 4;
    }
    for (k = 1; len > 0 && k < len; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
        len = 0;
        break;
      }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    /* Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8. */
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) len = 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) len = 0;
    if (len == 0) {
      wide[out++] = (TAV_Char)(0xDC00 + b);
      i += 1;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      wide[out++] = (TAV_Char)(0xD800 + (cp >> 10));
      wide[out++] = (TAV_Char)(0xDC00 + (cp & 0x3FF));
      i += len;
    } else {
      wide[out++] = (TAV_Char)cp;
      i += len;
    }
  }
  wide[out] = 0;
  return wide;
}

/* Why TAV_OpenFile cannot take the UTF-8 path (TAV_PATH_OK when nothing
 * stands in its way).  Never opens anything but a regular file. */
static inline TAV_PathProblem TAV_CheckPathUtf8(const char* path) {
  size_t units = 0;
  const char* last = path;
  const char* p;
  int fd;
#if defined(_WIN32)
  struct _stat64 st;
  TAV_Char* wide = TAV_Utf8ToUtf16(path);
  if (wide == NULL) return TAV_PATH_UNREADABLE;
  if (_wstat64((const wchar_t*)wide, &st) != 0) {
    free(wide);
    return TAV_PATH_MISSING;
  }
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) {
    free(wide);
    return TAV_PATH_FOLDER;
  }
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    free(wide);
    return TAV_PATH_NOT_REGULAR;
  }
  fd = _wopen((const wchar_t*)wide, _O_RDONLY | _O_BINARY);
  free(wide);
  if (fd < 0) return TAV_PATH_UNREADABLE;
  _close(fd);
#else
  struct stat st;
  if (stat(path, &st) != 0) return TAV_PATH_MISSING;
  if (S_ISDIR(st.st_mode)) return TAV_PATH_FOLDER;
  if (!S_ISREG(st.st_mode)) return TAV_PATH_NOT_REGULAR;
  /* Without waiting, should the file be swapped for a FIFO meanwhile. */
  fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return TAV_PATH_UNREADABLE;
  close(fd);
#endif
  for (p = path; *p != 0; ++p) {
    const unsigned char b = (unsigned char)*p;
    if (b == '/' || b == '\\') last = p + 1;
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1; /* a pair beyond U+FFFF */
  }
  if (units > 259) return TAV_PATH_TOO_LONG;
  if (strchr(last, '.') == NULL) return TAV_PATH_NO_EXTENSION;
  return TAV_PATH_OK;
}

/* TAV_OpenFile of a UTF-8 path.  When it gives no handle and why is not
 * NULL, *why says what stood in the way (TAV_PATH_NOT_MEDIA when the path was
 * fine and the content is not media).  A path that is too long or has no
 * extension is the library's own rule of the path open: such a file is read
 * through TAV_OpenStream with a source of the host's. */
static inline TAV_Handle TAV_OpenFileUtf8(const char* path, TAV_PathProblem* why) {
  TAV_Char* wide = TAV_Utf8ToUtf16(path);
  const int converted = wide != NULL;
  TAV_Handle handle = NULL;
  TAV_PathProblem problem = TAV_PATH_OK;
  if (converted) {
    handle = TAV_OpenFile(wide);
    free(wide);
  }
  if (handle == NULL) {
    problem = TAV_CheckPathUtf8(path);
    if (problem == TAV_PATH_OK) problem = converted ? TAV_PATH_NOT_MEDIA : TAV_PATH_UNREADABLE;
  }
  if (why != NULL) *why = problem;
  return handle;
}

#ifdef __cplusplus
}
#endif

#endif
