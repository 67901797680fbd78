/*
 * Runs the movie player without a game around it: the constructor fills the player's callback
 * block with functions that answer from memory and write calls to a log as lines of text. The
 * callbacks carry no context of their own, so they reach the host through g_host, which the
 * constructor sets and the destructor clears; two hosts must therefore not live at the same time.
 * A movie has to be registered with addMovie or addArchive before the player asks for it.
 * requestMovie then copies its bytes into player memory and attaches it before returning, and
 * releaseMovie and releaseConst give the copies back. Memory goes through hostAlloc and hostFree,
 * which remember each live block's size for the counts in liveBlocks and liveBytes.
 */
#include "tools/movie_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/big.h"
#include "platform/memory.h"
#include "port/addr32.h"
#include "zym/draw.h"
#include "zym/movie.h"
#include "zym/player.h"

namespace tools {

namespace {

// Null outside a host's life, so the callbacks test it before they use it.
MovieHost* g_host = nullptr;

// Declared apart from the definition because GCC does not take the attribute on a definition; it
// lets the compiler check the arguments against the format string.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  // vsnprintf cuts a line at 511 characters instead of writing past the array.
  char text[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

// A handle the player stores in 32-bit fields: a small number.
void* handle(std::uint32_t n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }
std::uint32_t number(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Copies of a served movie, freed through releaseMovie.
struct Loaded {
  // Only the image is noted here: the constant file comes back through releaseConst as the pointer
  // itself, so it needs no record.
  std::uint8_t* image;
  std::uint32_t imageSize;
};
std::map<std::uint32_t, Loaded> g_loaded;
std::uint32_t g_nextHandle = 1;  // shapes, sounds and images, from 1 for each host
// Unlike g_nextHandle this is not set back by a new host, so movie numbers keep rising from one
// host to the next.
std::uint32_t g_nextMovie = 1;

std::map<void*, std::uint32_t> g_sizes;  // live blocks and their sizes

void* hostAlloc(std::uint32_t size) {
  // A request for 0 bytes still takes a block of 1, but it is counted and remembered as 0, so a
  // sized free of 0 matches it.
  void* p = MEM_alloc("Zym", static_cast<std::int32_t>(size ? size : 1), 0);
  if (p && g_host) {
    ++g_host->liveBlocks;
    g_host->liveBytes += size;
    g_sizes[p] = size;
  }
  return p;
}

void hostFree(void* p) {
  if (!p) return;
  auto it = g_sizes.find(p);
  // A block that is not in g_sizes is still freed below; it just leaves the counts alone. The
  // remembered size is subtracted, not one given by the caller.
  if (g_host && it != g_sizes.end()) {
    --g_host->liveBlocks;
    g_host->liveBytes -= it->second;
    g_sizes.erase(it);
  }
  MEM_free(p);
}

// A sized free with a size other than the block's is a fault of the player.
void hostFreeSized(void* p, std::uint32_t size) {
  if (!p) return;
  auto it = g_sizes.find(p);
  // A mismatch is only logged: freeing 12 bytes of a block of 16 records both numbers, and the
  // block is then freed as usual.
  if (g_host && it != g_sizes.end() && it->second != size)
    g_host->record(format("freeSized %u for a block of %u", size, it->second));
  hostFree(p);
}

void hostPrint(const char* f, ...) {
  char text[1024];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  if (g_host) g_host->record(std::string("print ") + text);
}

std::uint8_t* copyLow(const std::vector<std::uint8_t>& bytes) {
  auto* p = static_cast<std::uint8_t*>(hostAlloc(static_cast<std::uint32_t>(bytes.size())));
  if (p && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Answers at once, inside the player's call. A name that was not registered is answered by
// attaching null data with size 0.
void requestMovie(const char* name, ZymMovie* movie) {
  if (!g_host) return;
  g_host->record(format("requestMovie %s", name));
  const auto* served = g_host->find(name);
  if (!served) {
    ZYM_attachMovie(movie, nullptr, 0, nullptr, 0, nullptr);
    return;
  }
  std::uint8_t* image = copyLow(served->image);
  std::uint8_t* constFile = copyLow(served->constFile);
  const std::uint32_t h = g_nextMovie++;
  // Noted before the attach, so that releaseMovie finds the handle even when it is called from
  // within ZYM_attachMovie.
  g_loaded[h] = {image, static_cast<std::uint32_t>(served->image.size())};
  if (ZYM_attachMovie(movie, image, static_cast<std::uint32_t>(served->image.size()), constFile,
                      static_cast<std::uint32_t>(served->constFile.size()), handle(h))) {
    g_host->lastImage = image;
    g_host->lastImageSize = static_cast<std::uint32_t>(served->image.size());
  }
}

void releaseMovie(void* h) {
  auto it = g_loaded.find(number(h));
  if (g_host) g_host->record(format("releaseMovie %u", number(h)));
  if (it == g_loaded.end()) return;
  // Cleared only when it points at this movie's image; releasing an older movie leaves the latest
  // one readable.
  if (g_host && g_host->lastImage == it->second.image) g_host->lastImage = nullptr;
  hostFreeSized(it->second.image, it->second.imageSize);
  g_loaded.erase(it);
}

void releaseConst(void* data) { hostFree(data); }

void* shapeFor(void*, std::int32_t id) {
  // Shapes, sounds and images draw from one counter, so a shape, a sound and an image asked for in
  // that order get 1, 2 and 3.
  const std::uint32_t h = g_nextHandle++;
  if (g_host) g_host->record(format("shapeForCharacter %d -> %u", id, h));
  return handle(h);
}
void* soundFor(void*, std::int32_t id) {
  const std::uint32_t h = g_nextHandle++;
  if (g_host) g_host->record(format("soundForCharacter %d -> %u", id, h));
  return handle(h);
}
void* imageFor(void*, std::int32_t id) {
  const std::uint32_t h = g_nextHandle++;
  if (g_host) g_host->record(format("imageForCharacter %d -> %u", id, h));
  return handle(h);
}
void releaseShape(void* g) {
  if (g_host) g_host->record(format("releaseShape %u", number(g)));
}
void releaseSound(void* s) {
  if (g_host) g_host->record(format("releaseSound %u", number(s)));
}
void releaseImage(void* i) {
  if (g_host) g_host->record(format("releaseImage %u", number(i)));
}
void bindImage(void*, std::int32_t id, void* image) {
  if (g_host) g_host->record(format("bindImage %d %u", id, number(image)));
}
void playSound(void* s) {
  if (g_host) g_host->record(format("playSound %u", number(s)));
}
void setBackground(std::uint32_t colour) {
  // Colours are kept in order of arrival in their own list and do not appear in calls.
  if (g_host) g_host->background.push_back(colour);
}
void setTransform(const float* m) {
  if (g_host && g_host->logDrawing)
    g_host->record(format("setTransform %g %g %g %g %g %g", m[0], m[1], m[2], m[3], m[4], m[5]));
}
void setColorTransform(const float* c) {
  if (g_host && g_host->logDrawing)
    g_host->record(format("setColorTransform %g %g %g %g %g %g %g %g", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]));
}
void drawShape(void* g, std::int32_t mode) {
  if (g_host && g_host->logDrawing) g_host->record(format("drawShape %u %d", number(g), mode));
}
// Text textures are numbered from 1000, apart from the other handles.
std::uint32_t g_nextTexture = 1000;

void* makeTextTexture(const void* request, std::int32_t* lines) {
  const auto* r = static_cast<const ZymTextRequest*>(request);
  const std::uint32_t h = g_nextTexture++;
  if (lines && g_host) *lines = g_host->textLines;
  if (g_host)
    g_host->record(format("makeTextTexture %s %g %06x %d '%s' -> %u", r->fontName, static_cast<double>(r->fontSize),
                          r->colour, r->firstLine, r->text, h));
  return handle(h);
}
void releaseTextTexture(void* t) {
  if (g_host) g_host->record(format("releaseTextTexture %u", number(t)));
}
void drawTextTexture(void* t) {
  if (g_host && g_host->logDrawing) g_host->record(format("drawTextTexture %u", number(t)));
}
void customControl(const char* type, const char* path, void* geometry) {
  if (g_host && g_host->logDrawing) g_host->record(format("customControl '%s' %s %u", type, path, number(geometry)));
}

void fatal(const char* message, const char* source, int line) {
  // Control returns to the player after the fault is logged; nothing here stops the run.
  if (g_host) g_host->record(format("fatal %s %s %d", message, source, line));
}

void fscommand(const char* command, const char* argument) {
  if (g_host) g_host->record(format("fscommand %s %s", command, argument));
}

// A copy of text in player memory (freed through the free slot).
char* playerText(const std::string& text) {
  // One byte more than the text, for the closing NUL that the copy below includes.
  auto* p = static_cast<char*>(hostAlloc(static_cast<std::uint32_t>(text.size() + 1)));
  if (p) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

char* loadVariables(const char* address) {
  if (!g_host) return nullptr;
  g_host->record(std::string("loadVariables ") + address);
  // An address without a reply yields an empty text, not null.
  auto it = g_host->replies.find(address);
  return playerText(it == g_host->replies.end() ? std::string() : it->second);
}

void setExtern(const char* member, const char* value) {
  if (!g_host) return;
  g_host->record(std::string("setExtern ") + member + " " + value);
  g_host->externs[member] = value;
}

char* getExtern(const char* member) {
  if (!g_host) return nullptr;
  g_host->record(std::string("getExtern ") + member);
  auto it = g_host->externs.find(member);
  return playerText(it == g_host->externs.end() ? std::string() : it->second);
}

}  // namespace

MovieHost::MovieHost() {
  // No free memory in heap 0 is taken to mean that no heap runs. ownsHeap_ is set only when this
  // host started the heap, so the destructor leaves a heap started by others in place.
  if (MEM_largestFree(0) <= 0) ownsHeap_ = MEM_initDefault() > 0;
  g_host = this;
  g_nextHandle = 1;
  g_nextTexture = 1000;
  // Empties the block first, so that a slot not filled below holds nothing from an earlier host.
  g_zymHost = {};
  g_zymHost.alloc = hostAlloc;
  g_zymHost.free = hostFree;
  g_zymHost.freeSized = hostFreeSized;
  g_zymHost.fatal = fatal;
  g_zymHost.setBackgroundColor = setBackground;
  g_zymHost.print = hostPrint;
  g_zymHost.requestMovie = requestMovie;
  g_zymHost.releaseMovie = releaseMovie;
  g_zymHost.releaseConst = releaseConst;
  g_zymHost.soundForCharacter = soundFor;
  g_zymHost.releaseSound = releaseSound;
  g_zymHost.playSound = playSound;
  g_zymHost.imageForCharacter = imageFor;
  g_zymHost.releaseImage = releaseImage;
  g_zymHost.bindImage = bindImage;
  g_zymHost.shapeForCharacter = shapeFor;
  g_zymHost.releaseShape = releaseShape;
  g_zymHost.setTransform = setTransform;
  g_zymHost.setColorTransform = setColorTransform;
  g_zymHost.drawShape = drawShape;
  g_zymHost.makeTextTexture = makeTextTexture;
  g_zymHost.releaseTextTexture = releaseTextTexture;
  g_zymHost.drawTextTexture = drawTextTexture;
  g_zymHost.customControl = customControl;
  g_zymHost.fscommand = fscommand;
  g_zymHost.loadVariables = loadVariables;
  g_zymHost.setExtern = setExtern;
  g_zymHost.getExtern = getExtern;
}

MovieHost::~MovieHost() {
  // The player goes down first, while the callbacks and g_host are still in place, because it
  // gives back its memory and handles through them. The heap goes last, after the blocks in it
  // have been freed.
  ZYM_shutdown();
  for (auto& [h, loaded] : g_loaded) hostFree(loaded.image);
  g_loaded.clear();
  g_sizes.clear();
  g_zymHost = {};
  g_host = nullptr;
  if (ownsHeap_) MEM_teardown();
}

MovieHost* MovieHost::current() { return g_host; }

void MovieHost::record(const std::string& call) { calls.push_back(call); }

void MovieHost::addMovie(const std::string& name, const std::vector<std::uint8_t>& image,
                         const std::vector<std::uint8_t>& constFile) {
  // Registering a name again replaces the earlier movie; the bytes are copied.
  movies_[name] = {image, constFile};
}

const MovieHost::Served* MovieHost::find(const std::string& name) const {
  auto it = movies_.find(name);
  return it == movies_.end() ? nullptr : &it->second;
}

bool MovieHost::addArchive(const std::string& name, const std::vector<std::uint8_t>& archive, std::string* error) {
  const std::string base = movieBaseName(name);
  std::vector<std::uint8_t> parts[2];
  const char* suffixes[2] = {".zym", ".const"};
  for (int i = 0; i < 2; ++i) {
    const std::string member = base + suffixes[i];
    std::uint32_t offset = 0, size = 0;
    const char* entry = BIG_findEntry(archive.data(), archive.size(), member.c_str(), 0, &offset, &size);
    // The sum is taken in 64 bits: an offset of 0xFFFFFFF0 and a size of 0x20 would wrap to 0x10
    // in 32 bits and pass the test.
    if (!entry || static_cast<std::uint64_t>(offset) + size > archive.size()) {
      if (error) *error = "the archive has no member " + member;
      return false;
    }
    const std::uint8_t* data = archive.data() + offset;
    parts[i].assign(data, data + size);
  }
  // Reached only when both members were found, so a failed call registers nothing. The movie is
  // served under the full name, though its members go by the base name.
  addMovie(name, parts[0], parts[1]);
  return true;
}

std::string movieBaseName(const std::string& path) {
  std::string base = path;
  const auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  // The ending must match in case and have something before it: ".big" alone stays as it is.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".big") == 0) base.resize(base.size() - 4);
  return base;
}

}  // namespace tools
