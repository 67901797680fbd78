/*
 * Plays a movie for a number of frames on a MovieHost and reduces the host's log to a few kinds of
 * line. movieRunCommand reads the options and the input script and hands them to runMovie, which
 * starts the player, loads the movie into level 0 and then repeats input, update, focus check and
 * render for each frame. The lines are printed after the whole run has succeeded, so a failed run
 * prints only its error.
 */
#include "tools/movie_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tools/fileutil.h"
#include "tools/movie_host.h"
#include "tools/movie_writer.h"
#include "zym/names.h"
#include "zym/player.h"

namespace tools {

bool parseMovieRunInput(const std::string& text, std::vector<MovieRunInput>* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    MovieRunInput in;
    char kind[8] = {};
    // Four fields are enough, so the last number may be left out and stays 0. The width in %7s
    // leaves room for the NUL in kind.
    if (std::sscanf(line.c_str(), "%d:%7s %d %d %d", &in.frame, kind, &in.a, &in.b, &in.c) >= 4 && in.frame >= 0) {
      in.move = std::string(kind) == "move";
      if (in.move || std::string(kind) == "key") {
        out->push_back(in);
        continue;
      }
    }
    *error = "input line " + std::to_string(number) + ": expected <frame>:move x y or <frame>:key code state controller";
    return false;
  }
  return true;
}

bool runMovie(const std::string& path, std::int32_t frames, const std::vector<MovieRunInput>& input,
              std::vector<std::string>* out, std::string* error, const std::map<std::string, std::string>& replies) {
  std::vector<std::uint8_t> archive;
  // The name must have something before ".movie". A source is compiled in memory and served as
  // "run.big", so its members are "run.zym" and "run.const".
  const bool source = path.size() > 6 && path.compare(path.size() - 6, 6, ".movie") == 0;
  // The movie goes by the archive's path (members are named by its base name).
  const std::string name = source ? "run.big" : path;
  if (source ? !buildMovieArchive(path, movieBaseName(name), &archive, error) : !readFile(path, &archive, error))
    return false;
  MovieHost host;
  host.logDrawing = false;
  host.replies = replies;
  if (!host.addArchive(name, archive, error)) return false;
  if (!ZYM_init()) return *error = "the player did not start", false;
  ZymMovie* movie = nullptr;
  ZYM_registerMovie(&movie, name.c_str());
  ZYM_loadMovie(name.c_str(), "_level0");
  // An update by no time comes between the load and the test for a movie in level 0; what scripts
  // say during it is collected before frame 1.
  ZYM_update(0);
  std::size_t shown = 0;
  auto collect = [&] {
    for (; shown < host.calls.size(); ++shown) {
      const std::string& c = host.calls[shown];
      // From here to the end of the loop body this name hides the counter outside, which the loop
      // header still advances, so each call is looked at once.
      static const char* const shown[] = {"print ", "fscommand ", "loadVariables ", "getExtern ", "setExtern ",
                                          "makeTextTexture "};
      if (std::any_of(std::begin(shown), std::end(shown), [&](const char* p) { return c.rfind(p, 0) == 0; })) {
        std::string line = c;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        out->push_back(line);
      }
    }
  };
  collect();
  // Both tests must pass before movie->root is read below.
  if (!movie || !zymIs(zymV(zymLevel(0, false)), ZymValueType_Movie)) {
    ZYM_releaseMovie(movie);
    ZYM_shutdown();
    return *error = "the movie was not placed", false;
  }
  const std::int32_t period = static_cast<std::int32_t>(zymFramePeriod(movie->root));
  // Focus moves are shown by the target path of the new focus.
  std::string focus;
  auto showFocus = [&] {
    ZymString path;
    ZymString_init(&path);
    // Without a player or a focus the path stays empty and is shown as "none". A line is added
    // only when the path differs from the one last shown.
    if (g_zymPlayer && g_zymPlayer->focus) ZYM_dotTarget(g_zymPlayer->focus, &path);
    if (focus != path.text) {
      focus = path.text;
      out->push_back("focus " + (focus.empty() ? std::string("none") : focus));
    }
    ZymString_destroy(&path);
  };
  for (std::int32_t f = 1; f <= frames; ++f) {
    // Inputs of one frame are fed in the order of the script, before the update that plays that
    // frame.
    for (const MovieRunInput& in : input)
      if (in.frame == f) {
        if (in.move)
          ZYM_mouseMove(in.a, in.b);
        else
          ZYM_buttonEvent(in.a, in.b, in.c);
      }
    ZYM_update(period);
    collect();
    showFocus();
    // Drawing can log lines too, such as makeTextTexture, hence the second collect after it.
    ZYM_render();
    collect();
  }
  ZYM_releaseMovie(movie);
  // Shut down while the host still lives, so that what the player logs on its way out is read by
  // the last collect.
  ZYM_shutdown();
  collect();
  return true;
}

int movieRunCommand(const std::vector<std::string>& a) {
  if (a.size() < 2) {
    std::fprintf(stderr, "expected: movie run FILE [--frames N] [--input SCRIPT] [--reply ADDRESS=TEXT]...\n");
    return 2;
  }
  std::int32_t frames = 10;
  std::vector<MovieRunInput> input;
  std::map<std::string, std::string> replies;
  std::string error;
  for (std::size_t i = 2; i < a.size(); ++i) {
    if (a[i] == "--frames" && i + 1 < a.size()) {
      frames = std::atoi(a[++i].c_str());
    } else if (a[i] == "--input" && i + 1 < a.size()) {
      std::vector<std::uint8_t> text;
      if (!readFile(a[++i], &text, &error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
      if (!parseMovieRunInput(std::string(text.begin(), text.end()), &input, &error))
        return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    } else if (a[i] == "--reply" && i + 1 < a.size() && a[i + 1].find('=') != std::string::npos) {
      const std::string& r = a[++i];
      // Split at the first '=': "a=b=c" answers the address "a" with "b=c". A later option for the
      // same address wins.
      replies[r.substr(0, r.find('='))] = r.substr(r.find('=') + 1);
    } else {
      std::fprintf(stderr, "unknown option %s\n", a[i].c_str());
      return 2;
    }
  }
  std::vector<std::string> out;
  if (!runMovie(a[1], frames, input, &out, &error, replies)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  for (const std::string& line : out) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace tools
