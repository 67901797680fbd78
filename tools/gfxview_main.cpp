// kova-gfxview: the graphics viewer (see tools/gfx_viewer.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/gfx_viewer.h"

// Turns the command line into options, starts the viewer and runs its loop. The exit code is 2 for
// a bad option, 1 for a failed start, and otherwise whatever Run returns.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tools::ViewerOptions options;
  std::string error;
  if (!tools::parseViewerOptions(args, &options, &error)) {
    std::fprintf(stderr, "kova-gfxview: %s\n", error.c_str());
    return 2;
  }
  tools::GfxViewer viewer;
  if (!viewer.Init(options, &error)) {
    std::fprintf(stderr, "kova-gfxview: %s\n", error.c_str());
    return 1;
  }
  const int code = viewer.Run(&error);
  if (code != 0) std::fprintf(stderr, "kova-gfxview: %s\n", error.c_str());
  return code;
}
