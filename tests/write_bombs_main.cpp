// Writes the hostile-numbers files into a directory, for scripts/bombs.sh:
// one line per file, "<bomb file> <unpatched sample>".
//   tav_write_bombs DIR
#include <cstdio>
#include <fstream>

#include "support/bombs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tav_write_bombs DIR\n");
    return 2;
  }
  for (const tav::test::Bomb& bomb : tav::test::MakeBombs()) {
    const std::string path = std::string(argv[1]) + "/" + bomb.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bomb.bytes.data()),
              static_cast<std::streamsize>(bomb.bytes.size()));
    std::printf("%s %s\n", path.c_str(), bomb.sample.c_str());
  }
  return 0;
}
