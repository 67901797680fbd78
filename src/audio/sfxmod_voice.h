// Effect-module voices: the voice node that a tick program drives with a
// gate and a selector (runtime function 27), its sample and stream kinds, and
// the pool of library streams set aside for stream sounds.
//
// Voice node (in an instance image): 0x00 the module's resident block, 0x04
// the sound list, 0x08 voice handle, 0x0C s8 gate state, 0x0D s8 previous
// state, 0x0E u8 slots, 0x0F u8 timing outputs, 0x10 s8 voice kind (-1
// none), 0x14 selector, 0x18 gate input, 0x1C 12-byte parameter slots {u8
// index, 3 bytes, applied, input}, then {remaining ms, elapsed ms} when
// flagged. Sound list: count, then 12-byte entries {u8 kind, u8 priority, 2
// bytes, first, second}: kind 0 a sample of bank 1, kind 1 a stream section
// once, kind 2 a section then a looped one (offsets from the stream base).
#pragma once

#include <cstdint>

std::int32_t SFXMOD_voiceStep(std::uint8_t* node);
// Calls the stop of the node's voice kind when it has a voice.
void SFXMOD_voiceStopNode(std::uint8_t* node);

// The stream-voice pool over a block below 4 GB: 96-byte records, then the
// streams' memory in equal shares. Bytes of audio memory per voice, or -10.
int SFXMOD_initStreamPool(void* block, std::uint32_t bytes, int voices);
int SFXMOD_shutdownStreamPool();
// A voice's handle, or -9 when every voice is busy at this priority or above.
int SFXMOD_allocStreamVoice(int priority);
// The library stream of a pool voice, for tests (-1 when out of range).
int SFXMOD_streamOfVoice(int index);
