/* A program outside the tree: it finds TAV through its installed CMake
 * package or pkg-config file and prints a few fields of one file. */
#include <stdio.h>
#include <string.h>
#include <tav/tav.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  /* The path as UTF-16: the test passes ASCII names only. */
  TAV_Char path[260];
  size_t n = strlen(argv[1]);
  if (n >= 260) return 2;
  for (size_t i = 0; i <= n; ++i) path[i] = (TAV_Char)(unsigned char)argv[1][i];

  TAV_Handle h = TAV_OpenFile(path);
  if (h == NULL) {
    printf("refused\n");
    return 1;
  }
  TAV_FileInfo info;
  memset(&info, 0, sizeof info);
  TAV_GetFileInfo(h, &info);
  printf("tav %s format %u rate %u channels %u audio_ms %u\n", TAV_VERSION_STRING,
         (unsigned)info.format_code, (unsigned)info.audio_format.samples_per_sec,
         (unsigned)info.audio_format.channels, (unsigned)info.audio_duration_ms);
  TAV_Close(h);
  return 0;
}
