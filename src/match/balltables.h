// The ball tables: what the kick solvers cannot answer in closed form.
//
// Horizontal drag against distance (the speed table), the curve that side
// spin puts on a flight (the curve table) and lofted kicks by the frame at
// which they stop bouncing (the lob table) are computed once by flying test
// balls with the frame step of the ball itself. They depend on the weather's
// surface tuning, so there is one file for dry weather ("balltab.bin") and one
// for rain ("balltabr.bin"); the data builder writes both with the very
// function the game runs when "REBUILD_BALL_TABLES" is set, so the shipped
// tables always match the tuning.
//
// File and block (13,920 bytes, little-endian, no header):
//   0     u16[480]  speed table: 65535 x 100 / the distance a ball launched at
//                   100 covers in n frames under horizontal drag (0xFFFF at 0
//                   and below 100 units); speed for D in n = D x entry / 65536
//   960   i16[480]  curve table: the heading correction per unit of side spin
//                   over n frames, x 65536 (0 at 0)
//   1920  600 rows of 20 bytes, the lob table: i32 settling frame (-1 empty),
//                   f32 vertical launch speed, f32 distance along x without
//                   side spin, f32 distance with side spin, f32 the heading a
//                   positive side spin adds by the landing (turns); row i is a
//                   lob kicked at horizontal speed 12 that stops bouncing i
//                   frames after the launch
//
// The tables are in place before the first tick: loaded through the
// asynchronous loader with the match's other files, or rebuilt in memory when
// the file is missing, damaged or has not arrived when the solvers first need
// it. A file that arrives later is not used.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BALL_TABLE_FRAMES = 480;
constexpr int BALL_LOB_ROWS = 600;
constexpr std::size_t BALL_TABLE_BYTES = 13920;
constexpr std::size_t BALL_TABLE_CURVE_OFFSET = 960;
constexpr std::size_t BALL_TABLE_LOB_OFFSET = 1920;
// The side spin the lob table's spin columns are flown with (negated).
constexpr float BALL_LOB_TABLE_SPIN = 0.1373291f;

// The tuning the tables depend on: the weather's surface group, the air and
// gravity, and the bumpy ground.
struct BallTableTuning {
  float airResistanceXZ;
  float airResistanceY;
  float gravity;
  float rollingCoeff;
  float bounceCoeffXZ;
  float bounceDamping;
  float nlBounceDampingSpeed;
  float lBounceDamping;
  float bumpyMaxVelUp;
  float bumpyMinXZVel;
  std::int32_t bumpyTestsX;
  std::int32_t bumpyTestsZ;
};

struct BallLobRow {
  std::int32_t frame;  // -1 empty
  float vy;
  float distance;  // along x, without side spin
  float spinDistance;
  float spinHeading;  // turns a positive side spin adds by the landing
};

// Builds the tables for the tuning by simulation into the file image. The
// ball, the pitch and the tuning are left as they were.
void BALL_buildTables(const BallTableTuning& tuning, std::uint8_t out[BALL_TABLE_BYTES]);
// The tuning of the running match (the ball's fields and the bumpy ground).
BallTableTuning BALL_currentTableTuning();

// The file name of the weather's tables (1 rain).
const char* BALL_tableFileName(int weather);
// Takes a file image as the weather's tables; false (the block untouched) when
// it is not exactly 13,920 bytes.
bool BALL_takeTables(const void* bytes, std::size_t size, int weather);
// Rebuilds the block in memory from the current tuning for the weather.
void BALL_rebuildTables(int weather);
// Requests the weather's file unless the block holds it already (match start);
// with "REBUILD_BALL_TABLES" set, rebuilds instead.
void BALL_requestTables();
// The load callback of the asynchronous loader.
void BALL_onTablesLoaded(void* buffer, std::int32_t size, std::int32_t requestId, void* user);
// A request still outstanding when the solvers need the tables is given up
// and the tables rebuilt in memory, with a message.
void BALL_settleTables();
// -1 until tables are held; then the weather they were made for.
int BALL_tablesWeather();
// Forgets the block (the next request loads again): tests and shutdown.
void BALL_forgetTables();

// The block as the file holds it.
const std::uint8_t* BALL_tableBytes();
// Entries, with the index clamped to the table.
std::uint16_t BALL_speedEntry(int frames);
std::int16_t BALL_curveEntry(int frames);
BallLobRow BALL_lobRow(int row);
