// kova-data sfx make|dump|run.
#include "tools/sfxmod_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/sfxbind.h"
#include "audio/sfxmod_module.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxmod_runtime.h"
#include "audio/sfxmod_voice.h"
#include "audio/snd.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/fileutil.h"
#include "tools/sfxmod_compiler.h"

namespace tools {

namespace {

constexpr std::uint32_t kHeap = 0x40000;
constexpr std::uint32_t kPool = 0x40000;
// Rendered after the held instances are ended, so what still sounds then reaches the WAV file
// before the modules are unloaded.
constexpr std::uint32_t kTailMs = 300;

// Files the registry and the loader patch in place live in the platform heap
// (below 4 GB).
struct LowCopy {
  // Stays null when the allocation fails; the destructor frees only a non-null block.
  void* p = nullptr;
  std::uint32_t size = 0;
  LowCopy() = default;
  explicit LowCopy(const std::vector<std::uint8_t>& b) : size(static_cast<std::uint32_t>(b.size())) {
    // At least 4 bytes are asked for, so an empty file still gets a block of its own, while size
    // keeps the true length of 0.
    p = MEM_alloc("SFX::file", static_cast<std::int32_t>(std::max<std::size_t>(b.size(), 4)), 0);
    if (p && !b.empty()) std::memcpy(p, b.data(), b.size());
  }
  // The block is owned through a raw pointer, so a copied object would free it a second time.
  LowCopy(const LowCopy&) = delete;
  LowCopy& operator=(const LowCopy&) = delete;
  ~LowCopy() {
    if (p) MEM_free(p);
  }
};

// Passed to SFXMOD_loadModule as its source of resident memory, which thus comes from the platform
// heap too. The first and last arguments are ignored.
void* residentBlock(void*, std::uint32_t size, std::uint32_t) {
  return MEM_alloc("SFX::module", static_cast<std::int32_t>(size), 0);
}

// Little-endian read that gives 0 when the four bytes do not all lie in the buffer, so a truncated
// table in dumpSfx reads as zeros.
std::uint32_t rd32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is made unsigned before its shift, since a value such as 0x80 << 24 does not fit
  // in a signed int.
  return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24 : 0;
}
std::uint32_t rd16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0;
}
// Ends at a zero byte or at the end of the buffer; an offset past the end gives an empty string.
std::string cstr(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::string s;
  while (at < b.size() && b[at]) s += static_cast<char>(b[at++]);
  return s;
}

}  // namespace

// For example "100:boom:1,0x20" gives ms 100, name boom and the values 1 and 32. The result is
// filled in as parsing goes, so after false *out may be half written and must not be used.
bool parseSfxAction(const std::string& text, bool post, SfxRunAction* out) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  // The number has to stop exactly at the first colon, which refuses "12x:boom".
  if (end != text.c_str() + colon || ms < 0) return false;
  out->ms = static_cast<std::uint32_t>(ms);
  out->post = post;
  std::string rest = text.substr(colon + 1);
  const auto values = rest.find(':');
  out->name = rest.substr(0, values);
  out->values.clear();
  if (values != std::string::npos) {
    std::string list = rest.substr(values + 1);
    // The test is <= so that an empty item at the end is still seen: for "1," the second pass
    // starts at p = 2, the list's size, finds an empty string and refuses the text.
    for (std::size_t p = 0; p <= list.size();) {
      const std::size_t q = std::min(list.find(',', p), list.size());
      const std::string v = list.substr(p, q - p);
      // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0.
      const long x = std::strtol(v.c_str(), &end, 0);
      if (v.empty() || *end) return false;
      out->values.push_back(static_cast<std::int32_t>(x));
      p = q + 1;
    }
  }
  // Setting a variable needs exactly one value, on which runSfx relies when it reads values[0]; a
  // post takes any number, none included.
  return !out->name.empty() && (post || out->values.size() == 1);
}

// Once both files are read, a failure clears ok instead of returning, so the teardown at the end
// is reached on every later path.
bool runSfx(const SfxRunSpec& spec, std::string* error) {
  // Has to come before the first LowCopy, which takes its block from this heap.
  if (!HEAP_get(0)) MEM_initDefault();
  // Stream sections are read from their file by the platform's file layer.
  if (!FILESYS_initialised()) FILESYS_init(0, 0);
  std::vector<std::uint8_t> bytes;
  if (!readFile(spec.interfaceFile, &bytes, error)) return false;
  // Lives until the function returns, which is after the interface has been removed below, because
  // the registry works on these very bytes.
  LowCopy iface(bytes);
  std::vector<std::uint8_t> hookupBytes;
  const bool hasHookups = !spec.hookupFile.empty();
  if (hasHookups && !readFile(spec.hookupFile, &hookupBytes, error)) return false;
  LowCopy hookups(hookupBytes);
  // The output is chosen before the library is configured and started on it.
  port::audioOutSelect(port::AudioDevice::Clocked, spec.wav);
  SND_useAudioMutex();
  SFXMOD_createLock();
  // Static, because the runtime keeps being pointed at it and nothing here takes the pointer back
  // on return.
  static Audio::HeapModuleAllocator allocator;
  SFXMOD_setAllocator(&allocator);
  SND_CONFIG config;
  SND_configDefaults(&config);
  config.outputRate = static_cast<std::uint16_t>(spec.rate);
  config.outputChannels = static_cast<std::uint8_t>(spec.channels);
  SND_configApply(&config);
  void* heap = MEM_alloc("SND::heap", kHeap, 0);
  void* pool = MEM_alloc("Audio::SND-AEMS stream", kPool, 0);
  bool ok = SND_init(heap, kHeap, 0) == 0;
  if (!ok) *error = "the sound library did not start";
  // The interface is added and removed with the lock held here; the hook-up, module and Locked
  // calls are made without it.
  SFXMOD_lock();
  if (ok && SFXMOD_addInterface(iface.p, iface.size) < 0) {
    *error = SFXMOD_lastError();
    ok = false;
  }
  SFXMOD_unlock();
  if (ok && hasHookups && SFXMOD_loadHookups(hookups.p, hookups.size) < 0) {
    *error = SFXMOD_lastError();
    ok = false;
  }
  if (ok) SFXMOD_initStreamPool(pool, kPool, 2);
  std::vector<int> ids;
  for (const auto& [module, stream] : spec.modules) {
    if (!ok) break;
    // The buffer of the interface file is reused; iface already has its own copy.
    if (!readFile(module, &bytes, error)) {
      ok = false;
      break;
    }
    // Exists for this pass only and is freed once loadModule has returned.
    LowCopy file(bytes);
    const int id = SFXMOD_loadModule(file.p, file.size, stream.c_str(), 0, residentBlock);
    if (id < 0) {
      *error = module + ": refused (" + std::to_string(id) + ") " + SFXMOD_lastError();
      ok = false;
    }
    // A refused module's negative id is stored too; the unload loop skips it.
    ids.push_back(id);
  }
  std::vector<SfxRunAction> actions = spec.actions;
  // Stable, so actions with equal times keep the order of the command line: a variable set at 0 ms
  // before a post at 0 ms is still set first.
  std::stable_sort(actions.begin(), actions.end(), [](const SfxRunAction& a, const SfxRunAction& b) { return a.ms < b.ms; });
  std::size_t next = 0;
  std::vector<std::uint32_t> held;
  // Time moves in steps of 10 ms and an action runs at the first step not before its time: one at
  // 25 ms waits for 30. With spec.ms at 1000 the last step is 990, and later actions do not run.
  for (std::uint32_t ms = 0; ok && ms < spec.ms; ms += 10) {
    for (; next < actions.size() && actions[next].ms <= ms; ++next) {
      const SfxRunAction& a = actions[next];
      SfxHandle h;
      // The key points into the action's name, which stays put because the sorted list is not
      // changed during the loop.
      const SfxNameKey key{a.name.c_str(), SFXBIND_BANK_ID, SFXBIND_hash(a.name.c_str())};
      // An unknown name is only reported on stderr; the run goes on and can still succeed.
      if (a.post) {
        std::uint32_t instance = 0;
        if (SFXMOD_resolveEventLocked(&h, key) < 0 ||
            SFXMOD_postEventLocked(&h, a.values.data(), static_cast<int>(a.values.size()), &instance) < 0)
          std::fprintf(stderr, "kova-data sfx: no event \"%s\"\n", a.name.c_str());
        // The run holds every posted instance to its end, as the game holds a
        // loop until it releases it (a class that hears its end flag stops then).
        if (instance) held.push_back(instance);
      } else if (SFXMOD_resolveVariableLocked(&h, key) < 0 || SFXMOD_setVariableLocked(&h, &a.values[0]) < 0) {
        std::fprintf(stderr, "kova-data sfx: no variable \"%s\"\n", a.name.c_str());
      }
    }
    SND_clockedAdvance(10);
  }
  // After a failed start the timeline has not run and this list is empty.
  for (std::uint32_t instance : held) SFXMOD_endInstanceLocked(instance);
  if (ok) SND_clockedAdvance(kTailMs);
  // Teardown runs against the order of loading: modules, then hook-ups, then the interface, all
  // while the library is still up.
  for (int id : ids)
    if (id >= 0) SND_moduleUnload(id);
  if (hasHookups) SFXMOD_unloadHookups();
  SFXMOD_lock();
  SFXMOD_removeInterface(iface.p);
  SFXMOD_unlock();
  SND_shutdown();
  MEM_free(pool);
  MEM_free(heap);
  port::audioOutSelect(port::AudioDevice::Null);
  return ok;
}

// Tells the three kinds of file apart by their first four bytes and appends the listing to *text
// without clearing it.
bool dumpSfx(const std::vector<std::uint8_t>& f, std::string* text, std::string* error) {
  char line[200];
  std::string& t = *text;
  if (f.size() < 0x10) {
    *error = "too short";
    return false;
  }
  if (std::memcmp(f.data(), "SFXI", 4) == 0) {
    std::snprintf(line, sizeof line, "interface bank 0x%04X: %u triggers, %u events, %u variables\n", rd16(f, 0x10),
                  rd16(f, 0x0A), rd16(f, 0x0C), rd16(f, 0x0E));
    t += line;
    // Triggers and events take 12 bytes each and variables 16, with name and hash 4 bytes further
    // in. Two triggers and one event put the first variable at 0x28 + 3 * 12 = 0x4C.
    std::size_t at = 0x28;
    const char* kinds[3] = {"trigger", "event", "variable"};
    for (int k = 0; k < 3; ++k)
      for (std::uint32_t i = 0; i < rd16(f, 0x0A + 2 * k); ++i) {
        const std::size_t name = rd32(f, at + (k == 2 ? 8 : 4));
        std::snprintf(line, sizeof line, "  %s %s hash 0x%04X\n", kinds[k], cstr(f, name).c_str(),
                      rd16(f, at + (k == 2 ? 12 : 8)));
        t += line;
        at += k == 2 ? 16 : 12;
      }
    return true;
  }
  if (std::memcmp(f.data(), "SFXH", 4) == 0) {
    std::snprintf(line, sizeof line, "hook-ups: %u records\n", rd16(f, 0x0A));
    t += line;
    for (std::uint32_t i = 0; i < rd16(f, 0x0A); ++i) {
      const std::size_t r = 0x10 + 84 * i;
      t += "  " + cstr(f, rd32(f, r + 0x34));
      const char* roles[3] = {" start=", " param=", " end="};
      // Each role has a flag byte from 0x30 on and a name offset at 0x34 + 8 * k, so the start
      // role is flagged at 0x30 and named at 0x3C.
      for (int k = 1; k < 4; ++k)
        if (r + 0x30 + k - 1 < f.size() && f[r + 0x30 + k - 1]) t += roles[k - 1] + cstr(f, rd32(f, r + 0x34 + 8 * k));
      t += "\n";
    }
    return true;
  }
  if (std::memcmp(f.data(), "SFXM", 4) == 0) {
    std::snprintf(line, sizeof line, "module bank: %u classes, resident %u bytes, sample bank at %u\n", rd16(f, 0x0A),
                  rd32(f, 0x18), rd32(f, 0x20));
    t += line;
    std::size_t c = rd32(f, 0x1C);
    // The size test covers the whole fixed part of a class, which the direct f[] reads below need.
    for (std::uint32_t i = 0; i < rd16(f, 0x0A) && c + 60 <= f.size(); ++i) {
      std::snprintf(line, sizeof line, "  class %u: limit %u, %u voices, %u children, image %u bytes\n", i,
                    rd16(f, c + 0x1E), f[c + 0x24], f[c + 0x27], rd32(f, c + 0x30));
      t += line;
      // Operations are 8 bytes each; the list stops at SFXOP_END or where no full operation is
      // left in the file.
      for (std::size_t s = rd32(f, c + 0x28); s + 8 <= f.size() && f[s] != SFXOP_END; s += 8) {
        static const char* ops[5] = {"end", "call", "store", "move", "set"};
        std::snprintf(line, sizeof line, "    %s %s %u %d\n", f[s] <= 4 ? ops[f[s]] : "?",
                      f[s] == SFXOP_CALL && f[s + 1] < SFXRT_FUNCTIONS ? SFXRT_names[f[s + 1]] : "", rd16(f, s + 2),
                      static_cast<std::int32_t>(rd32(f, s + 4)));
        t += line;
      }
      // A class is followed by 4 bytes for each voice and child: 2 voices and 1 child make 60 + 12
      // = 72 bytes.
      c += 60 + 4 * (f[c + 0x24] + f[c + 0x27]);
    }
    return true;
  }
  *error = "not an interface bank, module bank or hook-up file";
  return false;
}

// Returns 0 on success, 1 after printing an error, and -1 when the arguments do not fit any form.
int sfxCommand(const std::vector<std::string>& a) {
  std::string error, text;
  std::vector<std::uint8_t> in, out, stream;
  const std::size_t n = a.size();
  if (n >= 4 && a[0] == "make") {
    if (!readFile(a[2], &in, &error)) {
      std::fprintf(stderr, "kova-data sfx: %s\n", error.c_str());
      return 1;
    }
    const std::string src(in.begin(), in.end());
    // Only the module compiler takes the source's folder; a bare file name gives ".".
    const std::string folder = a[2].find('/') == std::string::npos ? "." : a[2].substr(0, a[2].rfind('/'));
    bool ok;
    if (a[1] == "interface" && n == 4) ok = compileSfxInterface(src, &out, &error);
    else if (a[1] == "hookups" && n == 4) ok = compileSfxHookups(src, &out, &error);
    else if (a[1] == "module" && (n == 4 || n == 5)) ok = compileSfxModule(src, folder, &out, &stream, &error);
    else return -1;
    if (ok) ok = writeFile(a[3], out, &error) && (n < 5 || writeFile(a[4], stream, &error));
    if (!ok) std::fprintf(stderr, "kova-data sfx: %s\n", error.c_str());
    return ok ? 0 : 1;
  }
  if (n == 2 && a[0] == "dump") {
    if (readFile(a[1], &in, &error) && dumpSfx(in, &text, &error)) {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "kova-data sfx: %s\n", error.c_str());
    return 1;
  }
  if (n >= 1 && a[0] == "run") {
    SfxRunSpec spec;
    for (std::size_t i = 1; i < n; ++i) {
      const bool more = i + 1 < n;
      SfxRunAction act;
      if (a[i] == "--interface" && more) spec.interfaceFile = a[++i];
      else if (a[i] == "--hookups" && more) spec.hookupFile = a[++i];
      else if (a[i] == "--wav" && more) spec.wav = a[++i];
      else if (a[i] == "--ms" && more) spec.ms = static_cast<std::uint32_t>(std::strtoul(a[++i].c_str(), nullptr, 10));
      else if (a[i] == "--module" && more) {
        const std::string m = a[++i];
        // Without '=' the position is npos, so the first substr takes the whole text as the module
        // and the stream name stays empty.
        const auto eq = m.find('=');
        spec.modules.push_back({m.substr(0, eq), eq == std::string::npos ? "" : m.substr(eq + 1)});
      } else if ((a[i] == "--post" || a[i] == "--set") && more && parseSfxAction(a[i + 1], a[i] == "--post", &act)) {
        spec.actions.push_back(act);
        ++i;
      } else {
        return -1;
      }
    }
    // Hook-ups and modules are optional, the bank and the WAV file are not; a run is limited to
    // ten minutes.
    if (spec.interfaceFile.empty() || spec.wav.empty() || spec.ms > 600000) return -1;
    if (!runSfx(spec, &error)) {
      std::fprintf(stderr, "kova-data sfx: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return -1;
}

}  // namespace tools
