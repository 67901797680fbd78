// A virtual X server for the tests that need a real display, and a small
// client of it that finds windows, presses keys, moves the focus and asks a
// window to close, as a user and a window manager would. The X library and
// its test extension are loaded at run time, so the test programs link
// neither.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace xtest {

using Clock = std::chrono::steady_clock;

// An Xvfb of our own on a display number it picks itself.
class Xvfb {
 public:
  static bool installed() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      if (access((dirs.substr(start, end - start) + "/Xvfb").c_str(), X_OK) == 0) return true;
      start = end + 1;
    }
    return false;
  }

  // The display name (":N"), or empty when the server did not come up.
  std::string start() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (fds[1] != 3) {
        dup2(fds[1], 3);
        close(fds[1]);
      }
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until && poll(&p, 1, 500) >= 0) {
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
  }

  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// A connection to the server through the X library and, for key presses, its
// test extension, both found at run time.
class Client {
 public:
  explicit Client(const std::string& display) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_) return;
    load(openDisplay_, "XOpenDisplay");
    load(closeDisplay_, "XCloseDisplay");
    load(rootWindow_, "XDefaultRootWindow");
    load(queryTree_, "XQueryTree");
    load(fetchName_, "XFetchName");
    load(free_, "XFree");
    load(internAtom_, "XInternAtom");
    load(sendEvent_, "XSendEvent");
    load(sync_, "XSync");
    load(setInputFocus_, "XSetInputFocus");
    load(createWindow_, "XCreateSimpleWindow");
    load(mapWindow_, "XMapRaised");
    load(destroyWindow_, "XDestroyWindow");
    load(keycode_, "XKeysymToKeycode");
    load(namedIndicator_, "XkbGetNamedIndicator");
    if (xtst_) fakeKey_ = reinterpret_cast<FakeKey>(dlsym(xtst_, "XTestFakeKeyEvent"));
    // The game makes and destroys windows of its own (the capability probe's
    // hidden one among them): a window listed a moment ago may be gone when
    // its name is asked. The library's default handler ends the process on
    // that error; such a window is simply not listed.
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    load(setErrorHandler, "XSetErrorHandler");
    if (setErrorHandler) setErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (openDisplay_) display_ = openDisplay_(display.c_str());
  }
  ~Client() {
    if (display_) closeDisplay_(display_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connected, with every call at hand (key presses need the test extension).
  bool ready() const {
    return display_ && closeDisplay_ && rootWindow_ && queryTree_ && fetchName_ && free_ && internAtom_ &&
           sendEvent_ && sync_ && setInputFocus_ && createWindow_ && mapWindow_ && destroyWindow_ && keycode_ &&
           namedIndicator_;
  }
  bool canPressKeys() const { return ready() && fakeKey_; }

  // The top-level windows and their names.
  std::vector<std::pair<::Window, std::string>> topLevelWindows() {
    std::vector<std::pair<::Window, std::string>> out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!queryTree_(display_, rootWindow_(display_), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (fetchName_(display_, children[i], &name) && name) {
        out.emplace_back(children[i], name);
        free_(name);
      }
    }
    if (children) free_(children);
    return out;
  }
  ::Window windowNamed(const std::string& name) {
    for (const auto& [window, title] : topLevelWindows())
      if (title == name) return window;
    return 0;
  }

  // A press and release of the key of a key symbol, to the window with the focus.
  bool pressKey(KeySym symbol) {
    const KeyCode code = keycode_(display_, symbol);
    if (!fakeKey_ || code == 0) return false;
    fakeKey_(display_, code, True, 0);
    fakeKey_(display_, code, False, 0);
    sync_(display_, False);
    return true;
  }
  void focus(::Window window) {
    setInputFocus_(display_, window, RevertToParent, CurrentTime);
    sync_(display_, False);
  }
  // Another program's window, mapped and raised.
  ::Window makeWindow() {
    const ::Window w = createWindow_(display_, rootWindow_(display_), 10, 10, 200, 100, 0, 0, 0);
    mapWindow_(display_, w);
    sync_(display_, False);
    return w;
  }
  void destroy(::Window window) {
    destroyWindow_(display_, window);
    sync_(display_, False);
  }
  // What a window manager sends when the user closes a window.
  void askToClose(::Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = internAtom_(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(internAtom_(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    sendEvent_(display_, window, False, NoEventMask, &e);
    sync_(display_, False);
  }
  // The state of a lock key's indicator ("Caps Lock", "Num Lock", "Scroll Lock").
  bool indicatorOn(const char* name) {
    int index = 0;
    Bool on = False;
    const Atom atom = internAtom_(display_, name, False);
    return namedIndicator_(display_, atom, &index, &on, nullptr, nullptr) && on;
  }

 private:
  template <class F>
  void load(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(x11_, name));
  }
  using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);

  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  Display* display_ = nullptr;
  decltype(&XOpenDisplay) openDisplay_ = nullptr;
  decltype(&XCloseDisplay) closeDisplay_ = nullptr;
  decltype(&XDefaultRootWindow) rootWindow_ = nullptr;
  decltype(&XQueryTree) queryTree_ = nullptr;
  decltype(&XFetchName) fetchName_ = nullptr;
  decltype(&XFree) free_ = nullptr;
  decltype(&XInternAtom) internAtom_ = nullptr;
  decltype(&XSendEvent) sendEvent_ = nullptr;
  decltype(&XSync) sync_ = nullptr;
  decltype(&XSetInputFocus) setInputFocus_ = nullptr;
  decltype(&XCreateSimpleWindow) createWindow_ = nullptr;
  decltype(&XMapRaised) mapWindow_ = nullptr;
  decltype(&XDestroyWindow) destroyWindow_ = nullptr;
  decltype(&XKeysymToKeycode) keycode_ = nullptr;
  decltype(&XkbGetNamedIndicator) namedIndicator_ = nullptr;
  FakeKey fakeKey_ = nullptr;
};

}  // namespace xtest
