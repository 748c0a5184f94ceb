// The library's load/unload notification: nothing is set up at load and
// nothing torn down at unload, for every reason.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
