// Relocatable-object loader and symbol pools.
//
// Models, skeletons, animation banks, scene data and render-method tables are
// 32-bit little-endian ELF relocatable objects (ET_REL) that hold data, not
// code. A DynamicLoader takes such an image from memory, indexes its symbols,
// resolves its undefined symbols (against the other loaded objects, its
// address callback, the global symbol pool and the runtime allocators),
// applies its relocations in place and constructs the typed records that its
// symbols describe through the constructors registered by qualifier.
//
// A symbol named "__" + qualifier + ":::" + name is known by its short name and
// its qualifier; the qualifier names the type of the record the symbol
// describes ("RenderMethod", "Model", ...).
//
// Relocations write 32-bit addresses, so the image must lie below 4 GB (the
// platform heaps do), and so must every address that objects resolve to.
//
// Object files come from disk: a section outside the image, a relocation
// outside its section, a relocation naming a symbol past the table, a symbol
// outside its section, a relocation that cannot be applied or a symbol that
// cannot be resolved fails the load. The failure is reported, nothing of the
// object is constructed, its runtime allocations are released and the loader's
// blocks for it are freed; the image itself stays the caller's.
//
// Main thread only: the list of loaded objects and the pools have no lock.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicLoader;
// The symbol index of a loaded object (opaque).
struct DynamicRecord;

namespace VEXL {

// The allocation pair that the loader and the pools take their own blocks
// through (indexes, chains, lists, tables, entries). By default blocks come
// from the platform heaps (MEM_alloc with the default flags), so the tags reach
// the heap hooks. Passing null restores the default.
using AllocFunction = void* (*)(std::size_t size, const char* tag);
using FreeFunction = void (*)(void* block, std::size_t size);
void SetAllocFunction(AllocFunction function);
void SetFreeFunction(FreeFunction function);
void* Alloc(std::size_t size, const char* tag);
void Free(void* block, std::size_t size);

// Messages. A report is printed when its level is at most the verbosity (2 by
// default; level 0 always), through the installed function or else to the
// standard output. Passing null restores the standard output.
using ReportFunction = void (*)(const char* text);
void SetReportFunction(ReportFunction function);
void SetReportLevel(int verbosity);
int GetReportLevel();
void Report(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Called for each constructed symbol as (symbol address, loader, short name),
// render methods first; the destructor is called with the address on unload.
using ObjectConstructor = void (*)(void* address, DynamicLoader* loader, const char* name);
using ObjectDestructor = void (*)(void* address);
// Called for an undefined "RUNTIME_ALLOC::" symbol with (the name after the
// prefix, the loader, out size, out ok, the short name); a non-null result
// with ok set is the symbol's address. The release function gets the pointer
// and the size when the object is unloaded.
using RuntimeAllocator = void* (*)(const char* name, DynamicLoader* loader, std::uint32_t* size, bool* ok,
                                   const char* fullName);
using RuntimeRelease = void (*)(void* pointer, std::uint32_t size);

class SymbolPoolPair;

// Called once for each object that has records to construct, after it is
// resolved and before the first of them is constructed; false refuses the
// object (nothing of it is constructed, it is unloaded; the check reports
// why). Null, the default, checks nothing. The graphics library installs the
// check of its records while it is initialised.
using ObjectCheck = bool (*)(const DynamicLoader* loader);
void SetObjectCheck(ObjectCheck check);

// An entry of a symbol pool: the address and then the name, allocated as one
// block of the address's size + name length + 1 bytes (tag "VEXL::SymbolEntry").
struct SymbolEntry {
  std::uintptr_t address;
  char* name() { return reinterpret_cast<char*>(this + 1); }
  const char* name() const { return reinterpret_cast<const char*>(this + 1); }
};

// A name-to-address table with open hashing and linear probing. The same name
// may be stored twice; look-ups find the first.
class SymbolPool {
 public:
  static constexpr std::uint32_t kDefaultCapacity = 256;

  SymbolPool();
  ~SymbolPool();
  SymbolPool(const SymbolPool&) = delete;
  SymbolPool& operator=(const SymbolPool&) = delete;

  // Stores a new entry and returns its stored name; null when no memory.
  const char* AddEntry(const char* name, void* address);
  // The address of the first entry with that name (exact, case-sensitive);
  // found (when given) tells whether there is one. Null when there is none.
  void* Find(const char* name, bool* found) const;
  // Frees the first entry with that name; false when there is none.
  bool Remove(const char* name);
  // Frees every entry; the table stays.
  void Clear();
  // Frees every entry and the table; the pool can be used again.
  void Destroy();

  std::uint32_t Count() const { return count_; }
  std::uint32_t Capacity() const { return capacity_; }
  // h = 0; for each byte c, sign-extended: h ^= c ^ (h << 5).
  static std::uint32_t Hash(const char* name);

  // The global symbol pool: names that loaded objects resolve.
  static const char* AddGlobal(const char* name, void* address);
  static void RemoveGlobal(const char* name);
  static void* FindGlobal(const char* name, bool* found);

  // A pair's entries for a type name: a constructor and its destructor (the
  // constructor pair), or a runtime allocator and its release function (the
  // runtime allocator pair). False when they cannot be stored.
  static bool AddConstructor(SymbolPoolPair& pair, const char* type, ObjectConstructor constructor,
                             ObjectDestructor destructor);
  static bool AddConstructor(SymbolPoolPair& pair, const char* type, RuntimeAllocator allocator,
                             RuntimeRelease release);
  static void RemoveConstructor(SymbolPoolPair& pair, const char* type);

 private:
  bool insert(SymbolEntry* entry);
  void place(SymbolEntry* entry);
  bool grow();
  std::int64_t slotOf(const char* name) const;

  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = kDefaultCapacity;
  SymbolEntry** table_ = nullptr;  // allocated on first insertion
};

// Two pools that share a key: constructors and destructors by qualifier (the
// type pair), runtime allocators and their release functions (the allocator
// pair).
class SymbolPoolPair {
 public:
  // False (and nothing stored) when either entry cannot be stored.
  bool Add(const char* name, void* first, void* second);
  void Remove(const char* name);
  void* FindFirst(const char* name, bool* found) const { return first_.Find(name, found); }
  void* FindSecond(const char* name, bool* found) const { return second_.Find(name, found); }
  void Destroy();

  SymbolPool& first() { return first_; }
  SymbolPool& second() { return second_; }

 private:
  SymbolPool first_;
  SymbolPool second_;
};

// The loader's three pools.
SymbolPool& GlobalSymbolPool();
SymbolPoolPair& ConstructorPair();       // qualifier -> constructor, destructor
SymbolPoolPair& RuntimeAllocatorPair();  // qualifier -> allocator, release

}  // namespace VEXL

// Asked for a name the object does not define; sets found and returns the
// address when it knows one.
using AddressCallback = void* (*)(const char* name, const char* qualifier, bool* found);

// One symbol of a loaded object. owned is false for undefined symbols and for
// those resolved from outside the object.
struct DynamicSymbol {
  const char* name = nullptr;
  const char* qualifier = nullptr;
  void* address = nullptr;
  bool owned = false;
};

class DynamicLoader {
 public:
  DynamicLoader() = default;
  ~DynamicLoader();  // unloads
  DynamicLoader(const DynamicLoader&) = delete;
  DynamicLoader& operator=(const DynamicLoader&) = delete;

  // Indexes the image and resolves it. False (with a report) when the object
  // cannot be loaded, or the loader already holds one.
  bool Load(void* image, std::uint32_t imageSize, AddressCallback callback = nullptr);
  // An image in two blocks: file offsets below splitSize lie in image, the
  // rest in second (secondSize bytes). With defer set the object is only
  // indexed, and the caller calls Resolve.
  bool LoadSplit(void* image, std::uint32_t splitSize, void* second, std::uint32_t secondSize, bool defer,
                 AddressCallback callback = nullptr);
  // Resolves, relocates and constructs; runs once per object. False when it
  // fails (the object is then unloaded) or nothing is loaded.
  bool Resolve();
  // Destroys what was constructed, releases the runtime allocations and
  // forgets the object.
  void Unload();

  // The address of the defined symbol with that name and qualifier, else what
  // the address callback answers. address is written only when found.
  bool GetAddr(const char* name, const char* qualifier, void** address) const;
  std::uint32_t SymbolCount() const;
  bool SymbolAt(std::uint32_t index, DynamicSymbol* symbol) const;
  // From *index on, the next symbol whose qualifier is exactly the given text;
  // *index moves past it, so repeated calls enumerate.
  bool FindSymbol(const char* qualifier, std::uint32_t* index, DynamicSymbol* symbol) const;
  void* FindSymbolAddr(const char* qualifier, std::uint32_t* index) const;

  // Remembers an address for the object (64 entries at first, doubled when full).
  bool AddPatchAddress(void* address);
  std::uint32_t PatchAddressCount() const { return patchCount_; }
  void* PatchAddressAt(std::uint32_t i) const { return i < patchCount_ ? patches_[i] : nullptr; }

  // The bytes from address to the end of the object's section that holds it
  // (sections with bytes in the image); 0 when no section holds it. Readers of
  // the records of an object check their tables and counts with it.
  std::uint32_t BytesFrom(const void* address) const;
  // Whether the address lies in the object's image or in one of its sections
  // (those without bytes in the image included): an address the object's
  // own symbols can reach, as opposed to one resolved from outside it.
  bool Holds(const void* address) const;
  // Whether the bytes share any with the object's symbol or string tables,
  // which the loader reads again after the object is resolved.
  bool OverlapsSymbols(const void* address, std::uint32_t bytes) const;
  // The size its allocator gave a runtime allocation of this object (what
  // the size means is the allocator's); false for any other pointer.
  bool RuntimeSize(const void* pointer, std::uint32_t* size) const;

  DynamicRecord* Record() const { return record_; }
  bool Loaded() const { return record_ != nullptr; }

 private:
  struct Destruction {
    VEXL::ObjectDestructor destructor;
    void* address;
  };
  struct RuntimeBlock {
    VEXL::RuntimeRelease release;
    void* pointer;
    std::uint32_t size;
  };
  friend struct ObjectResolver;

  bool construct();
  bool addRuntimeBlock(VEXL::RuntimeRelease release, void* pointer, std::uint32_t size);

  DynamicRecord* record_ = nullptr;
  Destruction* destructors_ = nullptr;
  std::uint32_t destructorCount_ = 0;
  std::uint32_t destructorCapacity_ = 0;
  RuntimeBlock* runtime_ = nullptr;
  std::uint32_t runtimeCount_ = 0;
  std::uint32_t runtimeCapacity_ = 0;
  std::uint8_t* header_ = nullptr;
  std::uint32_t splitSize_ = 0;
  std::uint8_t* second_ = nullptr;
  std::uint32_t secondSize_ = 0;
  AddressCallback callback_ = nullptr;
  void** patches_ = nullptr;
  std::uint32_t patchCount_ = 0;
  std::uint32_t patchCapacity_ = 0;
};

// The address of a defined symbol of a loaded object by its short name, or null.
void* dlsym(DynamicRecord* record, const char* name);
