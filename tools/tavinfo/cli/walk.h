// What the FILE arguments stand for: a file as it is, a folder as the files
// found in it.
#pragma once

#include <functional>
#include <string>

namespace tavinfo {

// One thing to describe.
struct Input {
  std::string path;     // as shown: the argument, or the folder and names below it
  std::u16string wide;  // the same path as the library takes it
  std::string error;    // not empty: it could not be read, and why
  bool walked = false;  // found in a folder (not named on the command line)
};

struct WalkOptions {
  bool recurse = true;  // descend into subfolders
  // Every regular file, the content deciding; false: only names whose
  // extension the library classifies (--only-known-extensions).
  bool all = true;
};

// Hands emit each input of one argument, in order, until emit returns false
// (then returns false too).  A folder gives its regular files and the
// symbolic links to regular files, sorted by name, subfolders in their place;
// links to folders are not followed.  Without WalkOptions::all only names
// whose extension the library classifies are taken.  Each found entry has
// Input::walked set.  A folder or link that
// cannot be read gives an input with its error, and the walk goes on.
bool Expand(const std::string& argument, const std::u16string& wide, const WalkOptions& options,
            const std::function<bool(Input)>& emit);

// True when the argument names a folder (following a symbolic link).
bool IsFolder(const std::u16string& wide, const std::string& argument);

}  // namespace tavinfo
