// Effect-module banks and their instances: the loader that checks a bank
// and links it into the library's module list, the module classes' factory
// (one instance per post of the class's event, a copy of the class's data
// image), the tick pass over every live instance, the end step, unloading,
// and the hook-up file that turns events into triggers.
//
// Module bank (".abk", little-endian): 0x0A u16 classes; 0x14 allocation
// flags; 0x18 resident size; 0x1C class table; 0x20/0x24 sample bank 1
// offset and reserve; 0x28/0x2C bank 2; 0x30 call-relocation table; 0x34
// address-relocation table; 0x38 import table; 0x3C module id, 0x40/0x44
// bank slots, 0x48 stream-file name, 0x4C stream base, 0x50/0x54 list links
// (written). Class records (60 + 4 x (voice nodes + child events) bytes):
// 0x04 event handle, 0x0C factory node, 0x1C u16 live, 0x1E u16 limit, 0x20
// u16 variable listeners, 0x22 u16 trigger listeners, 0x24 u8 voice nodes,
// 0x25 u8 end flag, 0x26 u8 parameter record, 0x27 u8 child events, 0x28
// tick program, 0x2C image template, 0x30 image size, 0x34 control offset,
// 0x38 live list, then the image offsets of the voice nodes and child-event
// records. The tick program replaces native code (see sfxmod_runtime.h).
//
// Hook-up file (".a1c"): 0x0A u16 records, 0x0C the table's address
// (written), 84-byte records from 0x10: four handles (event, start,
// parameter, end trigger), the factory node, three has-trigger flags, and
// four name keys {name offset, u16 bank id, u16 hash}.
#pragma once

#include <cstdint>

// The allocate callback: (file image, size, flags) -> a block below 4 GB or null.
using SfxModuleAllocate = void* (*)(void* file, std::uint32_t size, std::uint32_t flags);

// Loads a module bank of size bytes: its module id, -10 (library not
// running), -2 (the file does not hold together; SFXMOD_lastError says
// why), -6 (no block) or a bank registration's code. The caller keeps the
// file image until this returns and the resident block until the unload.
int SFXMOD_loadModule(void* file, std::uint32_t size, const char* streamName, std::int32_t streamBase,
                      SfxModuleAllocate allocate);
// Runtime function 4 on a control block: ends the instance when requested.
std::int32_t SFXMOD_endStep(std::uint8_t* control);
// The hook-up file stays in memory (below 4 GB) while loaded: 0 or -2.
int SFXMOD_loadHookups(void* file, std::uint32_t size);
int SFXMOD_unloadHookups();

// Library side (under the library lock).
void SND_moduleLink(std::uint8_t* resident, const std::uint8_t* file, const char* streamName, std::int32_t streamBase);
int SND_moduleUnload(int id);
void SND_moduleUnloadAll();
int SND_moduleNextId();
void SND_moduleTickAll();
// The stream-voice service holds the tick pass while it runs; ticks asked
// for meanwhile run when it lets go.
void SND_moduleHoldTicks(bool hold);

// For tests and tools: the resident block of a loaded module, its class
// records, and the instances alive in a class.
std::uint8_t* SFXMOD_moduleResident(int id);
std::uint8_t* SFXMOD_moduleClass(int id, int index);
int SFXMOD_classLive(const std::uint8_t* classRecord);
// The data area of the newest instance of a class, or null.
std::uint8_t* SFXMOD_classNewestData(const std::uint8_t* classRecord);
// Instances alive in every class of every module.
int SFXMOD_activeInstances();
