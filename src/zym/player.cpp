/*
 * Runs the movie player from start to stop around one shared ZymPlayerState, a linked table of
 * movies and a queue of load requests. ZYM_init must succeed first; until then the update, render,
 * input and load calls return at once. ZYM_update is the pulse: while level 0 holds no movie it
 * pumps the load queue, and after that ZYM_stepFrames turns elapsed time into whole frames of
 * intervals, timeline, actions, input and loads. Queue, pending, render and focus entries hold
 * references; the button and clip tables do not, so zymForgetObject has to clear them.
 */
#include "zym/player.h"

#include <cstdio>

#include "platform/calllog.h"
#include "port/addr32.h"
#include "zym/actions.h"
#include "zym/bytes.h"
#include "zym/input.h"
#include "zym/members.h"
#include "zym/objects.h"
#include "zym/props.h"

using zym::rd32;

ZymPlayerState* g_zymPlayer = nullptr;
// Neither ZYM_init nor ZYM_shutdown assigns it, so it runs on across a restart. It is unsigned and
// wraps after 2^32 ms, about 49.7 days: compare times by their difference.
std::uint32_t g_zymMovieClock = 0;

namespace {

// The table counts no reference to its movies. A node goes away through zymUnlinkMovie, which
// frees the node and leaves the movie itself alone.
struct MovieNode {
  ZymMovie* movie;
  MovieNode* next;
};

// A served request is marked done, not unlinked: it keeps its movie reference until another load
// on the same target, or the shutdown, drops it. The target is held without a reference.
struct LoadRequest {
  std::uint32_t count;
  ZymMovie* movie;  // retained
  ZymDisplayObject* target;
  bool done;
  LoadRequest* next;
};

struct LoadQueue {
  LoadRequest* requests;
  ZymVector ready;  // movies (retained) that became ready since the last pump
};

// The head sits in its own allocated cell, so a null g_movies means the player is not running,
// while a null *g_movies means an empty table.
MovieNode** g_movies = nullptr;  // head of the movie table
LoadQueue* g_loads = nullptr;

// The generator: MT19937 seeded the Cokus way.
struct Random {
  std::uint32_t state[624];
  // -1 means unseeded, 0 means the block of 624 is used up, and a positive value is how many
  // numbers can still be taken from next.
  std::int32_t left = -1;
  std::uint32_t* next = nullptr;
} g_random;

// Stands in when the host gives no freeSized of its own: the size is ignored and the block goes to
// the plain free slot.
void freeSized(void* block, std::uint32_t) {
  if (g_zymHost.free) g_zymHost.free(block);
}

template <class T>
T* allocZeroed() {
  return static_cast<T*>(zymAllocRecord(sizeof(T)));
}

void releaseEntry(ZymActionEntry& e) {
  ZYM_valueRelease(e.target);
  ZYM_valueRelease(e.function);
  e = {};
}

// Leaves a hole and shifts nothing, so the count tells how many slots are taken, not where the
// last one is. That is why the walk covers the full capacity.
void removeFromTable(ZymDisplayObject** slots, int capacity, std::int32_t* count, ZymDisplayObject* o) {
  for (int i = 0; i < capacity; ++i)
    if (slots[i] == o) {
      slots[i] = nullptr;
      --*count;
    }
}

// Enters o in the first free slot from the one after the slot used last,
// wrapping round: slot order stays the order of entry until the table wraps.
void addToTable(ZymDisplayObject** slots, int capacity, std::int32_t* count, std::int32_t* next, ZymDisplayObject* o,
                int which, const char* what) {
  // The scan goes on past the first free slot because o may sit further along, and an object
  // already entered must not take a second slot. With capacity 512 and *next at 510 the order is
  // 510, 511, 0, 1 and so on; if 510 is free, o goes there and the next search starts at 511.
  int freeSlot = -1;
  for (int k = 0; k < capacity; ++k) {
    const int i = (*next + k) % capacity;
    if (slots[i] == o) return;
    if (!slots[i] && freeSlot < 0) freeSlot = i;
  }
  if (freeSlot < 0) {
    zymReportOverflow(which, what);
    return;
  }
  slots[freeSlot] = o;
  *next = (freeSlot + 1) % capacity;
  ++*count;
}

// Returns the movie without a reference for the caller, who must retain it to keep it. Null means
// the player is stopped, the table is full or memory ran out; if just one of the two blocks was
// allocated, it is given back.
ZymMovie* newMovie(const char* name) {
  if (!g_movies) return nullptr;
  if (zymMovieCount() >= ZYM_MOVIES) {
    zymReportOverflow(6, "more than 64 movies");
    return nullptr;
  }
  auto* m = allocZeroed<ZymMovie>();
  auto* node = allocZeroed<MovieNode>();
  if (!m || !node) {
    zym::hostFree(m, sizeof(ZymMovie));
    zym::hostFree(node, sizeof(MovieNode));
    return nullptr;
  }
  ZymString_init(&m->name);
  ZymString_assign(&m->name, name);
  m->state = ZYM_MOVIE_CREATED;
  node->movie = m;
  node->next = *g_movies;
  *g_movies = node;
  return m;
}

void freeRequest(LoadRequest* r) {
  zymReleaseMovieRef(r->movie);
  zym::hostFree(r, sizeof(LoadRequest));
}

// Drops the requests on a target (all of them when target is null).
void dropRequests(ZymDisplayObject* target) {
  if (!g_loads) return;
  // Walks by the address of the link, so that the head and a middle request are unlinked the same
  // way. After a removal the link stays put, as it already leads to the following request.
  LoadRequest** link = &g_loads->requests;
  while (LoadRequest* r = *link) {
    if (!target || r->target == target) {
      *link = r->next;
      freeRequest(r);
    } else {
      link = &r->next;
    }
  }
}

void clearReady() {
  for (std::int32_t i = 0; i < g_loads->ready.count; ++i)
    zymReleaseMovieRef(static_cast<ZymMovie*>(g_loads->ready.items[i]));
  ZymVector_clear(&g_loads->ready);
}

// The ready list owns one reference per entry, which clearReady gives back. When the push fails
// there is no entry to own it, so it is released here.
void addReady(ZymMovie* m) {
  ZYM_retain(m);
  if (!ZymVector_push(&g_loads->ready, m)) zymReleaseMovieRef(m);
}

// A level or load target becomes an empty placeholder.
void resetTarget(ZymDisplayObject* target) {
  zymTakeOffStage(target);
  // The upper 16 bits of the header are kept; the type in the lower half is replaced.
  target->header = (target->header & 0xFFFF0000u) | ZymValueType_Level | ZYM_LIVE;
}

// The target shows the movie: a movie instance, first frame run.
void placeMovie(ZymDisplayObject* target, ZymMovie* movie) {
  resetTarget(target);
  auto* data = allocZeroed<ZymMovieData>();
  ZymDisplayList* children = data ? ZYM_newDisplayList() : nullptr;
  // If a part cannot be allocated, the target stays the empty placeholder that resetTarget made,
  // and no reference to the movie has been taken yet.
  if (!data || !children || !ZYM_membersCreate(&data->sprite.head.members, 4)) {
    ZYM_freeDisplayList(children);
    zym::hostFree(data, sizeof(ZymMovieData));
    return;
  }
  data->sprite.head.clipDepth = -1;
  data->sprite.head.parentFrame = -1;
  data->sprite.head.character = movie->root;
  // -1 means that no frame has run yet, the same mark zymProcessPending tests; zymRunFirstFrame
  // below starts from it.
  data->sprite.currentFrame = -1;
  data->sprite.flags = ZYM_SPRITE_PLAYING;
  data->sprite.children = children;
  // The instance points at the movie's root, so it needs its own reference: those of the ready
  // list and of the request can be dropped while it is still on stage.
  ZYM_retain(movie);
  data->movie = movie;
  target->data = data;
  target->header = (target->header & 0xFFFF0000u) | ZymValueType_Movie | ZYM_LIVE;
  zymRunFirstFrame(target);
}

void pumpMovies() {
  for (bool changed = true; changed;) {
    changed = false;
    // A host call may change the table: the walk starts again after one.
    for (MovieNode* n = *g_movies; n; n = n->next) {
      ZymMovie* m = n->movie;
      if (m->state == ZYM_MOVIE_CREATED) {
        // Set before the host is called, so that the new walk does not request the movie again,
        // and so that a state set during the call is not overwritten afterwards.
        m->state = ZYM_MOVIE_REQUESTED;
        ZYM_retain(m);  // the host's reference, consumed by ZYM_attachMovie
        if (g_zymHost.requestMovie)
          g_zymHost.requestMovie(m->name.text, m);
        else
          zymReleaseMovieRef(m);
        changed = true;
        break;
      }
      // When this succeeds the movie must also have left the attached state, or the restarted walk
      // would find it again and never end. A movie whose imports are not resolved yet stays
      // attached and is tried again at the next pump.
      if (m->state == ZYM_MOVIE_ATTACHED && zymResolveImports(m)) {
        addReady(m);
        changed = true;
        break;
      }
    }
  }
}

void pumpLoadQueue() {
  pumpMovies();
  bool placed = false;
  // Matches ready movies with waiting requests; one movie can serve several targets. If nothing
  // was placed, the ready list keeps its entries and references for a later pump.
  for (std::int32_t i = 0; i < g_loads->ready.count; ++i) {
    auto* m = static_cast<ZymMovie*>(g_loads->ready.items[i]);
    for (LoadRequest* r = g_loads->requests; r; r = r->next)
      if (r->movie == m && !r->done) {
        r->done = true;
        placeMovie(r->target, m);
        placed = true;
      }
  }
  if (placed) {
    // The list is emptied before the queue runs: a movie that addReady enters while actions run
    // must survive for the next pump, and clearing afterwards would lose it.
    clearReady();
    zymRunActionQueue();
  }
}

ZymDisplayObject* rootInstance() {
  ZymDisplayObject* level0 = zymLevel(0, false);
  // Level 0 may exist as an empty placeholder; that counts as no root, and ZYM_update then keeps
  // pumping loads instead of stepping frames.
  return zymIs(reinterpret_cast<ZymValue*>(level0), ZymValueType_Movie) ? level0 : nullptr;
}

// The level number of a target path "_levelN"; -1 for any other path.
std::int32_t levelOfPath(const char* path) {
  if (!path) return -1;
  if (!*path || std::strcmp(path, "/") == 0) return 0;
  if (std::strncmp(path, "_level", 6) != 0) return -1;
  const char* p = path + 6;
  if (!*p) return -1;
  std::int32_t n = 0;
  for (; *p; ++p) {
    // The limit is tested before the multiplication, so n reaches at most 100000 * 10 + 9 =
    // 1000009 and cannot overflow. "_level12" gives 12, "_level" and "_level1a" give -1; the empty
    // path and "/" were taken as level 0 above.
    if (*p < '0' || *p > '9' || n > 100000) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

void releaseTextTextures(ZymDisplayList* list) {
  for (ZymDisplayObject* o = zymFirstChild(list); o; o = o->next) {
    const std::uint32_t tag = zymTag(reinterpret_cast<ZymValue*>(o));
    if (tag == ZymValueType_EditText) zymDropTextTexture(o);
    if (tag == ZymValueType_Sprite || tag == ZymValueType_Movie) releaseTextTextures(zymChildren(o));
  }
}

}  // namespace

namespace {

void reportOnce(int which, const char* what, const char* tail) {
  if (!g_zymPlayer) return;
  // One bit per report number, so which must lie in 0 to 31, and zymReportOnce and
  // zymReportOverflow must not use the same number for different things: they share this word.
  // Number 6 uses bit 0x40.
  const std::uint32_t bit = 1u << which;
  if (g_zymPlayer->reported & bit) return;
  g_zymPlayer->reported |= bit;
  zym::hostPrint("movie player: %s%s\n", what, tail);
}

}  // namespace

void zymReportOnce(int which, const char* what) { reportOnce(which, what, ""); }
void zymReportOverflow(int which, const char* what) { reportOnce(which, what, "; the rest is dropped"); }

// ---- start and stop ------------------------------------------------------------

bool ZYM_init() {
  // A second call while running succeeds and changes nothing. The host table must be filled in
  // before the first call, as alloc is required here.
  if (g_zymInitialised) return true;
  if (!g_zymHost.freeSized) g_zymHost.freeSized = freeSized;
  if (!g_zymHost.alloc || !zymMakeSingletons() || !zymRegisterConstructors()) {
    zymFreeSingletons();
    return false;
  }
  g_movies = allocZeroed<MovieNode*>();
  g_loads = allocZeroed<LoadQueue>();
  g_zymPlayer = allocZeroed<ZymPlayerState>();
  // The levels list is made last, so a failure here leaves at most the three blocks to free. The
  // globals go back to null because the other functions test them to see whether the player runs.
  if (!g_movies || !g_loads || !g_zymPlayer || !(g_zymPlayer->levels = ZYM_newDisplayList())) {
    zym::hostFree(g_zymPlayer, sizeof(ZymPlayerState));
    zym::hostFree(g_loads, sizeof(LoadQueue));
    zym::hostFree(g_movies, sizeof(MovieNode*));
    g_zymPlayer = nullptr;
    g_loads = nullptr;
    g_movies = nullptr;
    zymFreeSingletons();
    return false;
  }
  ZymVector_init(&g_loads->ready);
  g_zymPlayer->pointerX = g_zymPlayer->pointerY = -1;
  g_random.left = -1;  // every start draws the same numbers
  g_zymInitialised = 1;
  return true;
}

void ZYM_shutdown() {
  // The order matters: first whatever holds values or instances (queue, script, pending, render
  // list, focus), then the levels, then the loads, and the movies last, since instances point into
  // movie data.
  if (!g_zymInitialised) return;
  ZymPlayerState* p = g_zymPlayer;
  for (int i = 0; i < p->queueCount; ++i) releaseEntry(p->queue[(p->queueHead + i) % ZYM_ACTION_QUEUE]);
  p->queueCount = 0;
  zymCancelIntervals(nullptr);
  ZYM_scriptRelease(&p->script);
  zymReleaseMethodCache();
  for (int i = 0; i < p->pendingCount; ++i) ZYM_valueRelease(reinterpret_cast<ZymValue*>(p->pending[i]));
  p->pendingCount = 0;
  for (int i = 0; i < p->renderCount; ++i) ZYM_valueRelease(reinterpret_cast<ZymValue*>(p->render[i].object));
  p->renderCount = 0;
  ZYM_valueRelease(reinterpret_cast<ZymValue*>(p->focus));
  p->focus = nullptr;
  ZYM_freeDisplayList(p->levels);
  p->levels = nullptr;
  dropRequests(nullptr);
  clearReady();
  ZymVector_destroy(&g_loads->ready);
  // Movies still held by the host die with the player: first every image
  // goes back to the host while all movies are held (imports release their
  // exporters), then the movies are freed.
  for (MovieNode* n = *g_movies; n; n = n->next) ZYM_retain(n->movie);
  for (MovieNode* n = *g_movies; n; n = n->next) {
    ZymMovie* m = n->movie;
    // Read before the unload, which may clear the image. The host gets its movie back just when an
    // image had been attached.
    const bool loaded = m->image != nullptr;
    zymUnloadMovie(m);
    if (loaded && m->hostMovie && g_zymHost.releaseMovie) g_zymHost.releaseMovie(m->hostMovie);
    m->hostMovie = nullptr;
  }
  while (MovieNode* n = *g_movies) {
    ZymMovie* m = n->movie;
    // Forces the release below to be the last one, whatever count is left. The loop ends because
    // that release takes the node out of the table.
    m->count = 1;
    zymReleaseMovieRef(m);  // unlinks the node
  }
  zym::hostFree(g_movies, sizeof(MovieNode*));
  zym::hostFree(g_loads, sizeof(LoadQueue));
  zym::hostFree(p, sizeof(ZymPlayerState));
  g_movies = nullptr;
  g_loads = nullptr;
  g_zymPlayer = nullptr;
  // The cache refills on demand through zymDisplayGet, so this second pass drops any method object
  // made during the teardown above.
  zymReleaseMethodCache();
  zymReleaseBuiltinCaches();
  // What the singletons hold goes first; then objects that only hold each other.
  for (ZymObjectValue* o : {g_zym.global, g_zym.key, g_zym.math})
    if (o) ZYM_membersDestroy(&o->members);
  zymFreeObjectCycles();
  zymFreeSingletons();
  g_zymInitialised = 0;
}

// ---- movies --------------------------------------------------------------------

std::int32_t zymMovieCount() {
  std::int32_t n = 0;
  for (MovieNode* node = g_movies ? *g_movies : nullptr; node; node = node->next) ++n;
  return n;
}

// Compares names exactly, case included. The movie comes back without an added reference.
ZymMovie* zymFindMovie(const char* name) {
  if (!g_movies || !name) return nullptr;
  for (MovieNode* n = *g_movies; n; n = n->next)
    if (std::strcmp(n->movie->name.text, name) == 0) return n->movie;
  return nullptr;
}

ZymMovie* zymFindOrCreateMovie(const char* name) {
  ZymMovie* m = zymFindMovie(name);
  return m ? m : newMovie(name);
}

void zymUnlinkMovie(ZymMovie* movie) {
  if (!g_movies) return;
  for (MovieNode** link = g_movies; *link; link = &(*link)->next)
    if ((*link)->movie == movie) {
      MovieNode* n = *link;
      *link = n->next;
      zym::hostFree(n, sizeof(MovieNode));
      return;
    }
}

void ZYM_registerMovie(ZymMovie** out, const char* name) {
  calllog::record("ZYM_registerMovie");
  if (!out) return;
  *out = g_zymInitialised && name ? zymFindOrCreateMovie(name) : nullptr;
  // This reference belongs to the caller, who gives it back with ZYM_releaseMovie.
  if (*out) ZYM_retain(*out);
}

bool ZYM_releaseMovie(ZymMovie* movie) {
  if (!movie) return false;
  // Read first: the release may free the movie.
  const bool ready = movie->state == ZYM_MOVIE_READY;
  zymReleaseMovieRef(movie);
  return ready;
}

bool ZYM_isLoaded(const ZymMovie* movie) { return movie && movie->state == ZYM_MOVIE_READY; }

bool ZYM_loadRefused(const ZymMovie* movie) { return movie && movie->state == ZYM_MOVIE_REFUSED; }

void ZYM_loadMovie(const char* name, const char* target) {
  calllog::recordf("ZYM_loadMovie %s", name && *name ? name : "\"\"");
  if (!g_zymInitialised) return;
  const std::int32_t level = levelOfPath(target);
  if (level < 0) return;
  ZymDisplayObject* t = zymLevel(level, true);
  if (!t) return;
  ZymMovie* movie = nullptr;
  if (name && *name) {
    movie = zymFindMovie(name);
    // pumpMovies lists a movie when its imports resolve, not later, so one that is ready already
    // must be entered here or the new request would wait for it in vain.
    if (movie && movie->state == ZYM_MOVIE_READY)
      addReady(movie);
    else if (!movie)
      movie = newMovie(name);
  }
  if (movie) ZYM_retain(movie);  // a request dropped below may hold its only reference
  resetTarget(t);
  // A target has at most one request, so a newer load replaces an older one, served or not. With
  // an empty name, or when no movie could be made, the work ends here with the target emptied.
  dropRequests(t);
  if (!movie) return;
  auto* r = allocZeroed<LoadRequest>();
  if (!r) {
    zymReleaseMovieRef(movie);
    return;
  }
  r->count = 1;
  r->movie = movie;  // takes the reference held above
  r->target = t;
  r->next = g_loads->requests;
  g_loads->requests = r;
}

ZymDisplayObject* zymLevel(std::int32_t n, bool create) {
  if (!g_zymPlayer) return nullptr;
  ZymDisplayObject* found = ZYM_findDepth(g_zymPlayer->levels, n, nullptr, nullptr);
  if (found || !create) return found;
  ZymDisplayObject* level = zymNewDisplayObject(ZymValueType_Level);
  if (level) ZYM_insertAt(g_zymPlayer->levels, n, level);
  return level;
}

// ---- frames ----------------------------------------------------------------------

void ZYM_update(std::int32_t elapsedMs) {
  if (!g_zymInitialised) return;
  // Holds the movies for the whole update, so that a script or host call cannot free one in
  // mid-frame. newMovie caps the table at the same ZYM_MOVIES, so the array has room for them.
  ZymMovie* held[ZYM_MOVIES];
  int n = 0;
  for (MovieNode* node = *g_movies; node && n < ZYM_MOVIES; node = node->next) {
    held[n++] = node->movie;
    ZYM_retain(node->movie);
  }
  if (rootInstance()) {
    ZYM_stepFrames(elapsedMs);
  } else {
    // Without a root there is no frame period and nobody to take input: loading must still go on,
    // and queued input is thrown away so that it does not reach the first movie late.
    pumpLoadQueue();
    g_zymPlayer->inputCount = 0;
  }
  while (n > 0) zymReleaseMovieRef(held[--n]);
}

bool ZYM_stepFrames(std::int32_t elapsedMs) {
  ZymDisplayObject* root = rootInstance();
  if (!root) return false;
  auto* data = static_cast<ZymMovieData*>(root->data);
  const std::int64_t period = zymFramePeriod(data->movie->root);
  if (period <= 0) return false;
  // Time short of a frame is carried over. With a period of 33, updates of 16 ms give 16, 32, then
  // 48: the third runs one frame and carries 15. The sum is 64 bits wide so that a large elapsedMs
  // cannot overflow it.
  std::int64_t elapsed = static_cast<std::int64_t>(elapsedMs) + data->carriedMs;
  bool ran = false;
  int frames = 0;
  while (elapsed >= period) {
    if (frames == ZYM_MAX_FRAMES_PER_UPDATE) {
      zymReportOverflow(9, "more than 30 movie frames in one update");
      // Whole frames beyond the limit are dropped and the fraction stays. With a period of 33 and
      // 1100 ms, 30 frames use 990; of the 110 left, 110 % 33 = 11 is carried.
      elapsed %= period;
      break;
    }
    ++frames;
    ran = true;
    zymAdvanceIntervals(static_cast<std::int32_t>(period));
    zymAdvanceList(g_zymPlayer->levels);
    zymRunActionQueue();
    zymProcessInput();
    pumpLoadQueue();
    g_zymMovieClock += static_cast<std::uint32_t>(period);
    // Scripts and loads in this step may have replaced or emptied level 0, so root and data are
    // fetched again; the old data pointer may be dead.
    root = rootInstance();
    if (!root) return true;
    data = static_cast<ZymMovieData*>(root->data);
    elapsed -= period;
  }
  data->carriedMs = static_cast<std::int32_t>(elapsed);
  return ran;
}

void ZYM_render() {
  if (!g_zymInitialised) return;
  // The entries of the previous draw keep their objects referenced until this point, unless
  // zymForgetObject takes them out earlier.
  for (int i = 0; i < g_zymPlayer->renderCount; ++i)
    ZYM_valueRelease(reinterpret_cast<ZymValue*>(g_zymPlayer->render[i].object));
  g_zymPlayer->renderCount = 0;
  zymRenderStateReset(&g_zymPlayer->drawState, true);
  zymRenderList(&g_zymPlayer->drawState, g_zymPlayer->levels, 0);
}

void zymRenderListAdd(ZymDisplayObject* o, const float* matrix) {
  if (!g_zymPlayer) return;
  if (g_zymPlayer->renderCount >= ZYM_RENDER_LIST) {
    zymReportOverflow(3, "more than 256 buttons drawn");
    return;
  }
  ZymRenderEntry& e = g_zymPlayer->render[g_zymPlayer->renderCount++];
  e.object = o;
  ZYM_valueRetain(reinterpret_cast<ZymValue*>(o));
  std::memcpy(e.matrix, matrix, sizeof e.matrix);
}

void ZYM_mouseMove(std::int32_t x, std::int32_t y) {
  if (!g_zymInitialised) return;
  // Packs x into bits 17 to 31 and y into bits 2 to 16, 15 bits each. Bit 0 stays clear, which
  // tells a move from a button event. For (100, 50) the word is 100 * 131072 + 200 = 13107400.
  const std::uint32_t word = static_cast<std::uint32_t>(x) << 17 | (static_cast<std::uint32_t>(y) * 4 & 0x1FFFF);
  if (g_zymPlayer->inputCount >= ZYM_INPUT_QUEUE) return zymReportOverflow(5, "more than 64 input events in a frame");
  g_zymPlayer->input[g_zymPlayer->inputCount++] = word;
}

void ZYM_buttonEvent(std::int32_t key, std::int32_t state, std::int32_t controller) {
  if (!g_zymInitialised) return;
  // The key goes in bits 17 to 31, the state in 10 to 16, the controller in 2 to 9, and bit 0 is
  // set to mark a button event. Key 13, state 1, controller 0 give 1703936 + 1024 + 1 = 1704961.
  const std::uint32_t word = static_cast<std::uint32_t>(key) << 17 | (static_cast<std::uint32_t>(state) << 10 & 0x1FFFF) |
                             (static_cast<std::uint32_t>(controller) * 4 & 0x3FF) | 1u;
  if (g_zymPlayer->inputCount >= ZYM_INPUT_QUEUE) return zymReportOverflow(5, "more than 64 input events in a frame");
  g_zymPlayer->input[g_zymPlayer->inputCount++] = word;
}

void ZYM_releaseTextTextures() {
  if (g_zymPlayer) releaseTextTextures(g_zymPlayer->levels);
}

// ---- tables ----------------------------------------------------------------------

void zymPendingAdd(ZymDisplayObject* o) {
  if (!g_zymPlayer) return;
  if (g_zymPlayer->pendingCount >= ZYM_PENDING) return zymReportOverflow(1, "more than 256 new instances in a frame");
  ZYM_valueRetain(reinterpret_cast<ZymValue*>(o));
  g_zymPlayer->pending[g_zymPlayer->pendingCount++] = o;
}

void zymPendingRemove(ZymDisplayObject* o) {
  if (!g_zymPlayer) return;
  ZymPlayerState* p = g_zymPlayer;
  int kept = 0;
  for (int i = 0; i < p->pendingCount; ++i) {
    if (p->pending[i] == o) {
      ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
      continue;
    }
    p->pending[kept++] = p->pending[i];
  }
  p->pendingCount = kept;
}

void zymButtonAdd(ZymDisplayObject* o) {
  if (g_zymPlayer)
    addToTable(g_zymPlayer->buttons, ZYM_BUTTONS, &g_zymPlayer->buttonCount, &g_zymPlayer->buttonNext, o, 2,
               "more than 512 buttons");
}

void zymClipEventAdd(ZymDisplayObject* o) {
  if (g_zymPlayer)
    addToTable(g_zymPlayer->clips, ZYM_CLIP_EVENTS, &g_zymPlayer->clipCount, &g_zymPlayer->clipNext, o, 4,
               "more than 512 clips with events");
}

void zymForgetObject(ZymDisplayObject* o) {
  ZymPlayerState* p = g_zymPlayer;
  if (!p) return;
  removeFromTable(p->buttons, ZYM_BUTTONS, &p->buttonCount, o);
  removeFromTable(p->clips, ZYM_CLIP_EVENTS, &p->clipCount, o);
  zymPendingRemove(o);
  int kept = 0;
  for (int i = 0; i < p->renderCount; ++i) {
    if (p->render[i].object == o) {
      ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
      continue;
    }
    p->render[kept++] = p->render[i];
  }
  p->renderCount = kept;
  for (int i = 0; i < p->queueCount; ++i) {
    ZymActionEntry& e = p->queue[(p->queueHead + i) % ZYM_ACTION_QUEUE];
    // The entry stays in the ring, as taking it out would mean shifting the others;
    // zymRunActionQueue still releases its target when its turn comes.
    if (e.kind == 0 && e.target == reinterpret_cast<ZymValue*>(o)) e.code = nullptr;  // runs nothing
  }
  if (p->focus == o) {
    // Cleared before the release, so that code run by the release does not find the old focus.
    p->focus = nullptr;
    ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
  }
}

namespace {

// A free entry of the queue (at the head or the tail), or null when full.
ZymActionEntry* queueEntry(bool atHead) {
  ZymPlayerState* p = g_zymPlayer;
  if (p->queueCount >= ZYM_ACTION_QUEUE) {
    zymReportOverflow(0, "more than 256 queued actions");
    return nullptr;
  }
  int at;
  if (atHead) {
    // Steps back round the ring: from head 0 the new head is (0 + 255) % 256 = 255. At the tail,
    // head 250 with 10 entries gives 260 % 256 = 4.
    p->queueHead = (p->queueHead + ZYM_ACTION_QUEUE - 1) % ZYM_ACTION_QUEUE;
    at = p->queueHead;
  } else {
    at = (p->queueHead + p->queueCount) % ZYM_ACTION_QUEUE;
  }
  ++p->queueCount;
  ZymActionEntry& e = p->queue[at];
  e = {};
  return &e;
}

}  // namespace

void zymQueueActions(const std::uint8_t* code, ZymDisplayObject* target, std::uint32_t event, bool atHead) {
  if (!g_zymPlayer || !code) return;
  ZymActionEntry* e = queueEntry(atHead);
  if (!e) return;
  e->kind = 0;
  e->event = event;
  e->code = code;
  e->target = reinterpret_cast<ZymValue*>(target);
  ZYM_valueRetain(e->target);
}

void zymQueueCall(ZymValue* self, ZymValue* function, std::uint32_t event) {
  if (!g_zymPlayer) return;
  // Calls go in at the head, so of several queued in a row the last one runs first, ahead of
  // action lists already waiting.
  ZymActionEntry* e = queueEntry(true);
  if (!e) return;
  e->kind = 1;
  e->event = event;
  e->target = self;
  e->function = function;
  ZYM_valueRetain(self);
  ZYM_valueRetain(function);
}

void zymRunActionQueue() {
  ZymPlayerState* p = g_zymPlayer;
  if (!p) return;
  ZYM_beginStep(&p->script);
  while (p->queueCount > 0) {
    ZymActionEntry e = p->queue[p->queueHead];
    // The entry is copied out and its slot freed before it runs, because the actions may queue
    // more at either end. The copy now owns the references, which releaseEntry gives back below.
    p->queue[p->queueHead] = {};
    p->queueHead = (p->queueHead + 1) % ZYM_ACTION_QUEUE;
    --p->queueCount;
    const std::int32_t depth = p->script.valueCount;
    // An entry whose code was cleared, or whose target has become a placeholder level since it was
    // queued, runs nothing but is still released.
    if (e.kind == 0 && e.code && zymIsDisplayObject(e.target) && zymTag(e.target) != ZymValueType_Level) {
      p->script.eventWord = e.event;
      ZYM_runActions(&p->script, e.code, e.target);
      zymProcessPending();
    } else if (e.kind == 1) {
      p->script.eventWord = e.event;
      ZYM_runCall(&p->script, e.target, e.function, 0);
      zymProcessPending();
    }
    // What a list left on the stack is dropped: the next entry starts clean.
    while (p->script.valueCount > depth) ZYM_valueRelease(p->script.values[--p->script.valueCount]);
    releaseEntry(e);
  }
  zymProcessPending();
}

void zymProcessPending() {
  ZymPlayerState* p = g_zymPlayer;
  // Running a first frame may place more instances: take the list as it grows.
  for (int i = 0; i < p->pendingCount; ++i) {
    ZymDisplayObject* o = p->pending[i];
    // Instances that died while waiting are skipped here; their reference is still given back in
    // the loop below.
    if (!zymLive(reinterpret_cast<ZymValue*>(o))) continue;
    if (ZymSpriteData* s = zymSpriteData(o)) {
      if (s->currentFrame == -1) zymRunFirstFrame(o);
    } else if (zymTag(reinterpret_cast<ZymValue*>(o)) == ZymValueType_Button) {
      auto* b = static_cast<ZymButtonData*>(o->data);
      if (b && b->state == 0) zymSetButtonState(o, 1);
    }
  }
  for (int i = 0; i < p->pendingCount; ++i) ZYM_valueRelease(reinterpret_cast<ZymValue*>(p->pending[i]));
  p->pendingCount = 0;
}

// ---- random ------------------------------------------------------------------------

void ZYM_randomSeed(std::uint32_t seed) {
  // The state must start odd, so bit 0 is forced: seeds 4 and 5 give the same sequence. Seed 4357
  // fills state[0] with 4357 and state[1] with 4357 * 69069 = 300933633. Setting left to 0 makes
  // the next draw mix the block first.
  std::uint32_t x = seed | 1u;
  for (int i = 0; i < 624; ++i) {
    g_random.state[i] = x;
    x *= 69069u;
  }
  g_random.left = 0;
}

std::uint32_t ZYM_randomNext() {
  if (g_random.left < 0) ZYM_randomSeed(4357);
  if (g_random.left == 0) {
    std::uint32_t* s = g_random.state;
    auto mix = [](std::uint32_t u, std::uint32_t v) {
      return ((u & 0x80000000u) | (v & 0x7FFFFFFFu)) >> 1 ^ ((v & 1u) ? 0x9908B0DFu : 0u);
    };
    // Works in place and in rising order: from i = 227 on, (i + 397) % 624 wraps to 0 and picks up
    // words already renewed in this pass, which the algorithm requires.
    for (int i = 0; i < 624; ++i) s[i] = s[(i + 397) % 624] ^ mix(s[i], s[(i + 1) % 624]);
    g_random.left = 624;
    g_random.next = s;
  }
  --g_random.left;
  std::uint32_t y = *g_random.next++;
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  return y ^ (y >> 18);
}
