#include "port/lockkeys.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "port/cpu.h"

namespace port {
namespace {

// The few entry points of the X library and its test extension, found at run
// time: the video driver has the X library loaded already, and the test
// extension's library is optional.
struct Server {
  using Open = void* (*)(const char*);
  using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
  using InternAtom = unsigned long (*)(void*, const char*, int);
  using NamedIndicator = int (*)(void*, unsigned long, int*, int*, void*, int*);
  using Sync = int (*)(void*, int);
  using QueryTest = int (*)(void*, int*, int*, int*, int*);
  using FakeKey = int (*)(void*, unsigned int, int, unsigned long);

  bool ready = false;
  void* display = nullptr;
  KeysymToKeycode keycode = nullptr;
  InternAtom atom = nullptr;
  NamedIndicator indicator = nullptr;
  Sync sync = nullptr;
  FakeKey fakeKey = nullptr;
};

std::mutex g_mutex;
Server g_server;

// Caps Lock, Num Lock, Scroll Lock: their key symbols and indicator names.
constexpr unsigned long kKeysyms[LOCK_KEYS] = {0xFFE5, 0xFF7F, 0xFF14};
constexpr const char* kIndicators[LOCK_KEYS] = {"Caps Lock", "Num Lock", "Scroll Lock"};

template <class F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

bool connect(Server* s) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11 || !xtst) return false;
  auto open = symbol<Server::Open>(x11, "XOpenDisplay");
  auto query = symbol<Server::QueryTest>(xtst, "XTestQueryExtension");
  s->keycode = symbol<Server::KeysymToKeycode>(x11, "XKeysymToKeycode");
  s->atom = symbol<Server::InternAtom>(x11, "XInternAtom");
  s->indicator = symbol<Server::NamedIndicator>(x11, "XkbGetNamedIndicator");
  s->sync = symbol<Server::Sync>(x11, "XSync");
  s->fakeKey = symbol<Server::FakeKey>(xtst, "XTestFakeKeyEvent");
  if (!open || !query || !s->keycode || !s->atom || !s->indicator || !s->sync || !s->fakeKey) return false;
  // A connection of its own to the server that video uses ($DISPLAY).
  s->display = open(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  return s->display && query(s->display, &event, &error, &major, &minor);
}

// Callers hold the lock.
void readStates(Server& s) {
  for (int key = 0; key < LOCK_KEYS; ++key) {
    int index = 0, on = 0, real = 0;
    const unsigned long name = s.atom(s.display, kIndicators[key], 0);
    if (name && s.indicator(s.display, name, &index, &on, nullptr, &real)) setLockKeyOn(key, on != 0);
  }
}

void pressOnServer(int key, bool) {
  if (key < 0 || key >= LOCK_KEYS) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  Server& s = g_server;
  const unsigned char code = s.keycode(s.display, kKeysyms[key]);
  if (code == 0) {
    setLockKeyOn(key, !lockKeyOn(key));  // a keyboard without the key
    return;
  }
  s.fakeKey(s.display, code, 1, 0);
  s.fakeKey(s.display, code, 0, 0);
  s.sync(s.display, 0);
  readStates(s);
}

}  // namespace

bool lockKeysFollowDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_server.ready) g_server.ready = connect(&g_server);
    if (!g_server.ready) return false;
    readStates(g_server);
  }
  setLockKeyHook(pressOnServer);
  return true;
}

bool syncLockKeys() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_server.ready) return false;
  readStates(g_server);
  return true;
}

}  // namespace port
