/* A C99 host of tav_util.h: the reason for each kind of path that TAV_OpenFile
 * cannot take, the UTF-8 open, and the UTF-16 form of UTF-8 and of bytes
 * that are not UTF-8. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "flac_bytes.h"
#include "tav/tav_util.h"

/* The count of failed expectations; main returns 1 when it is not zero, so the calling script or
   test runner sees the result. */
static int failures = 0;

/* Counts a failure and carries on, so one run reports all the cases that fail instead of stopping
   at the first. */
static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

/* A file that cannot be made ends the program with status 1, because the later cases would be
   meaningless without it. */
static void write_file(const char* path, const void* bytes, size_t size) {
  FILE* f = fopen(path, "wb");
  if (f == NULL || fwrite(bytes, 1, size, f) != size) {
    perror(path);
    exit(1);
  }
  fclose(f);
}

int main(void) {
  char dir[] = "/tmp/tav-util-XXXXXX";
  static uint8_t flac[TAV_TEST_FLAC_SIZE];
  char paths[9][1200];
  char deep[1024];
  size_t i;
  if (mkdtemp(dir) == NULL) return 1;
  tav_test_make_flac(flac);

  /* The UTF-16 form: ASCII, a two-unit pair, and a byte that is not UTF-8. */
  {
    /* C3 A9 becomes 0xE9, and F0 9F 8E B5 is U+1F3B5, the pair D83C DFB5. The stray FF is kept as
       0xDC00 + 0xFF = 0xDCFF. The caller frees the result. */
    TAV_Char* w = TAV_Utf8ToUtf16("a\xc3\xa9\xf0\x9f\x8e\xb5\xff");
    static const TAV_Char want[] = {'a', 0xE9, 0xD83C, 0xDFB5, 0xDCFF, 0};
    expect(w != NULL && memcmp(w, want, sizeof(want)) == 0, "UTF-8 to UTF-16");
    free(w);
  }

  /* Each of the two folder names is 150 digits long. With the 20 characters of dir and two
     slashes, deep has 322 characters, and "/song.flac" brings paths[5] to 332. */
  snprintf(deep, sizeof(deep), "%s/%0150d/%0150d", dir, 0, 1);
  snprintf(paths[0], sizeof(paths[0]), "%s/song.flac", dir);
  snprintf(paths[1], sizeof(paths[1]), "%s/missing.flac", dir);
  snprintf(paths[2], sizeof(paths[2]), "%s", dir);
  snprintf(paths[3], sizeof(paths[3]), "%s/pipe.flac", dir);
  snprintf(paths[4], sizeof(paths[4]), "%s/locked.flac", dir);
  snprintf(paths[5], sizeof(paths[5]), "%s/song.flac", deep);
  snprintf(paths[6], sizeof(paths[6]), "%s/song", dir);
  snprintf(paths[7], sizeof(paths[7]), "%s/notes.flac", dir);
  snprintf(paths[8], sizeof(paths[8]), "%s/caf\xc3\xa9 \xe6\x97\xa5.flac", dir);
  /* mkdir makes one level at a time, so deep first names the outer folder and is then built again
     for the inner one. */
  snprintf(deep, sizeof(deep), "%s/%0150d", dir, 0);
  mkdir(deep, 0755);
  snprintf(deep, sizeof(deep), "%s/%0150d/%0150d", dir, 0, 1);
  mkdir(deep, 0755);
  write_file(paths[0], flac, sizeof(flac));
  /* A plain blocking open of a pipe for reading waits for a writer, so an implementation that did
     this would hang here. */
  mkfifo(paths[3], 0644);
  write_file(paths[4], flac, sizeof(flac));
  chmod(paths[4], 0);
  write_file(paths[5], flac, sizeof(flac));
  write_file(paths[6], flac, sizeof(flac));
  /* The extension is acceptable and the contents are not, so this is the one case where the check
     and the open give different answers. */
  write_file(paths[7], "plain text, not media", 21);
  write_file(paths[8], flac, sizeof(flac));

  {
    const struct {
      const char* path;
      TAV_PathProblem check, open;
    } cases[] = {
        {paths[0], TAV_PATH_OK, TAV_PATH_OK},
        {paths[1], TAV_PATH_MISSING, TAV_PATH_MISSING},
        {paths[2], TAV_PATH_FOLDER, TAV_PATH_FOLDER},
        {paths[3], TAV_PATH_NOT_REGULAR, TAV_PATH_NOT_REGULAR},
        {paths[4], TAV_PATH_UNREADABLE, TAV_PATH_UNREADABLE},
        {paths[5], TAV_PATH_TOO_LONG, TAV_PATH_TOO_LONG},
        {paths[6], TAV_PATH_NO_EXTENSION, TAV_PATH_NO_EXTENSION},
        {paths[7], TAV_PATH_OK, TAV_PATH_NOT_MEDIA},
        {paths[8], TAV_PATH_OK, TAV_PATH_OK},
    };
    /* As root a file without read permission still opens. */
    const int as_root = geteuid() == 0;
    for (i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
      /* Starts as a problem, so the cases expecting TAV_PATH_OK pass only if the open call writes
         its result. */
      TAV_PathProblem why = TAV_PATH_MISSING;
      TAV_Handle h;
      char what[1200];
      TAV_PathProblem check = cases[i].check, open = cases[i].open;
      if (as_root && check == TAV_PATH_UNREADABLE) check = open = TAV_PATH_OK;
      snprintf(what, sizeof(what), "case %u: %s", (unsigned)i, cases[i].path);
      expect(TAV_CheckPathUtf8(cases[i].path) == check, what);
      h = TAV_OpenFileUtf8(cases[i].path, &why);
      expect(why == open, what);
      expect((h != NULL) == (open == TAV_PATH_OK), what);
      expect(strlen(TAV_PathProblemText(why)) > 0, what);
      if (h != NULL) TAV_Close(h);
      printf("%-20s %s\n", TAV_PathProblemText(why), cases[i].path + strlen(dir));
    }
  }
  chmod(paths[4], 0644);
  for (i = 0; i < 9; ++i) unlink(paths[i]);
  /* rmdir takes only empty folders, so the inner one goes first. Index strlen(dir) + 151 is the
     slash after the outer name (one slash and 150 digits); cutting there leaves the outer folder's
     path. */
  rmdir(deep);
  deep[strlen(dir) + 151] = 0;
  rmdir(deep);
  rmdir(dir);
  if (failures == 0) printf("util host: all cases passed\n");
  return failures == 0 ? 0 : 1;
}
