// Camera presets: the named camera set-ups of "camera.dat" and "replay.dat"
// that the shot layer evaluates at the focus point, and their file format.
//
// File: u32 header length H, H header bytes (bytes 4..7: the record count),
// then the records: 64-byte NUL-terminated name, u32 type (0 offset, 1 framed,
// 2 grid), u32 data size S, i32 K value, u32 data reference (0 in the file),
// S data bytes. Little-endian; the grid keys are big-endian 16-bit values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "present/camera_core.h"

constexpr int CAM_PRESET_MAX = 200;
constexpr int CAM_PRESET_NAME_BYTES = 64;
constexpr int CAM_PRESET_RECORD_HEAD = 80;
constexpr int CAM_PRESET_TYPE0_BYTES = 48;
constexpr int CAM_PRESET_TYPE1_BYTES = 60;
constexpr int CAM_PRESET_GRID_HEAD = 36;
constexpr int CAM_PRESET_GRID_KEY_BYTES = 20;

struct CamPreset {
  std::string name;
  std::uint32_t hash = 0;
  std::int32_t type = 0;
  std::int32_t kValue = 0;
  // Types 0 and 1.
  bool eyeAbsolute = false;
  bool targetAbsolute = false;
  float eye[3] = {};
  float target[3] = {};
  float roll = 0, fov = 0, nearPlane = 0, farPlane = 0;
  // Type 1.
  std::int32_t verticalCode = 0, horizontalCode = 0;
  bool framing = false;
  float framingWidth = 0;
  // Type 2: nx x breakpoints, nz z breakpoints, nx * nz keys of ten values.
  bool absolute = false;
  std::vector<float> xs, zs;
  std::vector<std::int16_t> keys;
};

// Reads the records of one file into out (appending, at most up to the
// table limit). A record that does not fit its file or is malformed is
// skipped with a message through report; the walk stops when a record's
// extent cannot be trusted. Returns the number of records appended.
int CAMPRESET_parse(const std::uint8_t* bytes, std::size_t size, const char* fileName, std::vector<CamPreset>* out,
                    std::size_t limit, void (*report)(const char* message));

void CAM_loadPresets();
// Completion of a preset file's load: the record count so far.
int CAM_onPresetFileLoaded(const void* buffer, std::int32_t size, const char* fileName);
void CAM_releasePresets();
int CAM_presetCount();
const CamPreset* CAM_presetAt(int index);
std::int32_t CAM_findPreset(const char* name);
std::int32_t CAM_getPresetKValue(std::int32_t index);
CameraView* CAM_evaluatePreset(std::int32_t index, const float focus[3]);
// Lookups of names that no loaded file holds since the presets were loaded
// (each name reported once on the file channel).
int CAM_unknownPresetNames();
