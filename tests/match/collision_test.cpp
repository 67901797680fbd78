// The stadium collision files: the writer and the match's parser agree, a
// damaged file is refused whole with its fault named, the sweep meets only
// faces the ball moves toward, and in a match the file of the stadium model
// arrives through the loader before the first tick (or counts as missing).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ball_fixture.h"
#include "match/collision.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "tools/collision_writer.h"

namespace matchtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

tools::CollisionObjectSource box(float x0, float y0, float z0, float x1, float y1, float z1) {
  const float min[3] = {x0, y0, z0}, max[3] = {x1, y1, z1};
  return tools::collisionBox(min, max);
}

void put16(Bytes* b, std::size_t at, std::uint16_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the arrays of the first object of a one-box file begin.
constexpr std::size_t kObject = COLLISION_FILE_HEADER;
constexpr std::size_t kNormals = kObject + COLLISION_OBJECT_HEADER + 8 * 12;
constexpr std::size_t kTriangles = kNormals + 6 * 12;

Bytes fileOf(const std::vector<tools::CollisionObjectSource>& objects) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeCollisionFile(objects, &out, &error)) << error;
  return out;
}

class CollisionFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(MEM_initDefault(), 0); }
  void TearDown() override {
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }

  // Parses; on success the objects are kept in objects_/count_ until freed.
  bool parse(const Bytes& image, std::string* error = nullptr) {
    char why[160] = "";
    const bool ok = FIELD_parseCollisionGeometry(image.data(), image.size(), &objects_, &count_, why, sizeof why);
    if (error) *error = why;
    return ok;
  }
  void release() {
    FIELD_freeCollisionObjects(objects_, count_);
    objects_ = nullptr;
    count_ = 0;
  }

  COLLISION_OBJECT_DEF* objects_ = nullptr;
  std::int32_t count_ = 0;
};

TEST_F(CollisionFileTest, TheWriterAndTheParserAgree) {
  ASSERT_TRUE(parse(fileOf({})));
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(objects_, nullptr);

  const Bytes two = fileOf({box(0, 0, 0, 10, 20, 30), box(-5, 0, 100, 5, 48, 108)});
  ASSERT_EQ(two.size(), COLLISION_FILE_HEADER + 2 * (COLLISION_OBJECT_HEADER + 8 * 12 + 6 * 12 + 12 * 8 + 12 * 4));
  ASSERT_TRUE(parse(two));
  ASSERT_EQ(count_, 2);
  const COLLISION_OBJECT_DEF& o = objects_[1];
  EXPECT_EQ(o.box[0], -5.0f);
  EXPECT_EQ(o.box[5], 108.0f);
  EXPECT_EQ(o.vertexCount, 8);
  EXPECT_EQ(o.normalCount, 6);
  EXPECT_EQ(o.triangleCount, 12);
  EXPECT_EQ(o.pairCount, 12);
  EXPECT_EQ(o.vertices[3 * 7 + 1], 48.0f) << "corner 7 is the box's maximum";
  for (int t = 0; t < o.triangleCount; ++t) {
    // Every corner of a face lies on its plane, whose normal points out of the box.
    const float* n = o.normals + 3 * o.triangles[4 * t];
    const float centre[3] = {0.0f, 24.0f, 104.0f};
    for (int k = 1; k < 4; ++k) {
      const float* v = o.vertices + 3 * o.triangles[4 * t + k];
      EXPECT_GT(n[0] * (v[0] - centre[0]) + n[1] * (v[1] - centre[1]) + n[2] * (v[2] - centre[2]), 0.0f);
    }
  }
  release();
}

// Every fault of a file from disk refuses the whole file, allocates nothing
// that stays, and names the fault.
TEST_F(CollisionFileTest, DamagedFilesAreRefusedWithTheirFaultNamed) {
  const Bytes good = fileOf({box(0, 0, 0, 10, 20, 30)});
  // Cut short anywhere: never a read outside the bytes.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::string error;
    EXPECT_FALSE(parse(Bytes(good.begin(), good.begin() + static_cast<long>(n)), &error)) << n;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(objects_, nullptr);
    EXPECT_EQ(count_, 0);
  }
  struct Case {
    const char* name;
    void (*damage)(Bytes*);
    const char* says;
  };
  const Case cases[] = {
      {"more objects than the bytes hold", [](Bytes* b) { put32(b, 8, 2); }, "object 1: its header"},
      {"a count beyond the file", [](Bytes* b) { put32(b, 8, 1000); }, "counts 1000 objects"},
      {"a negative count", [](Bytes* b) { put32(b, 8, 0xFFFFFFFF); }, "counts -1 objects"},
      {"a huge vertex count", [](Bytes* b) { put16(b, kObject + 24, 60000); }, "arrays need"},
      {"a triangle naming a missing normal", [](Bytes* b) { put16(b, kTriangles, 6); }, "names normal 6"},
      {"a triangle naming a missing vertex", [](Bytes* b) { put16(b, kTriangles + 8 * 3 + 6, 8); }, "names vertex 8"},
      {"a normal that is not a unit vector", [](Bytes* b) { put32(b, kNormals, 0x40000000); }, "not a unit vector"},
      {"a box upside down", [](Bytes* b) { put32(b, kObject, 0x42c80000); }, "not a box"},
      {"a vertex that is not a number", [](Bytes* b) { put32(b, kObject + 32, 0x7fc00000); }, "vertex 0"},
      {"bytes beyond the last object", [](Bytes* b) { b->push_back(0); }, "the file has"},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.damage(&bad);
    std::string error;
    EXPECT_FALSE(parse(bad, &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(objects_, nullptr) << c.name;
  }
}

// A board between x = 100 and 110, 48 high, along z from -50 to 50, and a
// thick block behind it from x = 105.
class CollisionSweepTest : public CollisionFileTest {
 protected:
  void SetUp() override {
    CollisionFileTest::SetUp();
    ASSERT_TRUE(parse(fileOf({box(100, 0, -50, 110, 48, 50), box(105, 0, -50, 200, 48, 50)})));
    g_pitch.collisionObjects = objects_;
    g_pitch.collisionObjectCount = count_;
  }
  void TearDown() override {
    g_pitch.collisionObjects = nullptr;
    g_pitch.collisionObjectCount = 0;
    release();
    CollisionFileTest::TearDown();
  }
};

TEST_F(CollisionSweepTest, ABallMeetsOnlyTheFacesItMovesToward) {
  struct Case {
    const char* name;
    float from[3], to[3];
    float t;  // -1: no hit
    float normalX;
  };
  const float r = BALL_RADIUS;
  const Case cases[] = {
      {"toward the face", {80, 10, 0}, {100, 10, 0}, (100 - r - 80) / 20.0f, -1.0f},
      {"beside the board", {80, 10, 60}, {100, 10, 60}, -1.0f, 0.0f},
      {"over the board", {80, 60, 0}, {100, 60, 0}, -1.0f, 0.0f},
      {"inside the box, moving away from its faces", {105, 10, 0}, {90, 10, 0}, -1.0f, 0.0f},
      {"inside the box, leaving through the far face", {105, 10, 0}, {130, 10, 0}, -1.0f, 0.0f},
      {"onto the top", {105, 70, 0}, {105, 40, 0}, (70.0f - 48.0f - r) / 30.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float n[3] = {0, 0, 0};
    const float t = FIELD_sweepObjects(c.from, c.to, r, n);
    if (c.t < 0.0f) {
      EXPECT_EQ(t, -1.0f) << c.name;
      continue;
    }
    EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
    EXPECT_EQ(n[0], c.normalX) << c.name;
  }
  // Objects are tried in file order: the first one met ends the search, even
  // when a later one would be met earlier along the path.
  std::swap(objects_[0], objects_[1]);
  const float from[3] = {80, 10, 0}, to[3] = {120, 10, 0};
  float n[3];
  EXPECT_NEAR(FIELD_sweepObjects(from, to, r, n), (105 - r - 80) / 40.0f, 1e-5f);
}

class StadiumObjectsTest : public BallTest {};

// The file number follows "ADBOARD_FILE_NUM", else the stadium model; the
// file arrives through the loader's batch before the first tick.
TEST_F(StadiumObjectsTest, TheStadiumModelNamesTheFileAndItArrivesBeforePlay) {
  struct Case {
    const char* adboard;  // null: the shipped 0
    const char* model;
    const char* stadium;
    const char* file;
    int objects;  // -1: missing
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "coll0.bin", 5},   // no stadium chosen: model 0
      {nullptr, nullptr, "3", "coll3.bin", 5},       // the stadium's model
      {nullptr, "40", "3", "coll40.bin", 4},         // a forced model: a practice pitch without a tunnel
      {"12", "40", "3", "coll12.bin", 5},            // the key wins
      {"99", nullptr, nullptr, "coll99.bin", -1},    // no such file: no objects
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.adboard) CONFIG_setInt("ADBOARD_FILE_NUM", std::atoi(c.adboard));
    if (c.model) CONFIG_setInt("STADIUM_MODEL", std::atoi(c.model));
    if (c.stadium) CONFIG_setInt("STADIUM", std::atoi(c.stadium));
    startBallMatch();
    EXPECT_STREQ(FIELD_collisionFileName(), c.file);
    if (c.objects < 0) {
      EXPECT_EQ(FIELD_collisionLoadState(), CollisionLoad::kMissing);
      EXPECT_EQ(g_pitch.collisionObjectCount, 0);
    } else {
      EXPECT_EQ(FIELD_collisionLoadState(), CollisionLoad::kLoaded);
      ASSERT_EQ(g_pitch.collisionObjectCount, c.objects);
      // The boards stand off the pitch, all round it.
      for (int i = 0; i < c.objects; ++i) {
        const float* b = g_pitch.collisionObjects[i].box;
        EXPECT_TRUE(b[0] > g_pitch.halfWidth || b[3] < -g_pitch.halfWidth || b[2] > g_pitch.halfLength + 136.0f ||
                    b[5] < -g_pitch.halfLength - 136.0f)
            << i;
      }
    }
    MATCH_shutdown();
    matchUp_ = false;
    MEM_free(archive_);
    archive_ = nullptr;
    EXPECT_EQ(g_pitch.collisionObjectCount, 0);
    for (const char* key : {"ADBOARD_FILE_NUM", "STADIUM_MODEL", "STADIUM"}) CONFIG_setInt(key, 0);
  }
}

// A file still on its way when play begins counts as missing for the whole
// match, so play never depends on when it arrives; the late arrival is ignored.
TEST_F(StadiumObjectsTest, AFileNotArrivedByTheFirstTickIsMissingForTheMatch) {
  ASSERT_TRUE(System::AsynchLoader::open(100));
  startMatch();
  EXPECT_EQ(FIELD_collisionLoadState(), CollisionLoad::kPending);
  MATCH_step(1 << 16);
  EXPECT_EQ(FIELD_collisionLoadState(), CollisionLoad::kMissing);
  System::AsynchLoader::loadAll(nullptr);
  System::AsynchLoader::close();
  EXPECT_EQ(FIELD_collisionLoadState(), CollisionLoad::kMissing);
  EXPECT_EQ(g_pitch.collisionObjectCount, 0);
  EXPECT_EQ(System::AsynchLoader::statusEntries(), 0) << "the late buffer went back to the loader";
}

// A ball played out over the touch line meets the board behind it and comes
// back at 0.6 of its speed; a flight that met a board never scores.
TEST_F(StadiumObjectsTest, ABallOffThePitchBouncesOffTheBoard) {
  startBallMatch();
  ASSERT_EQ(g_pitch.collisionObjectCount, 5);
  // Slow enough where the bumpy ground could lift it (x = 1995) to roll on.
  const float from[3] = {1750.0f, 0.0f, 10.0f};
  launchFrom(from, 11.0f, 0.0f, 0.5f, 0.0f, 0.0f, 480);
  const int hit = firstWith(SAMPLE_OBJECT);
  ASSERT_GE(hit, 0);
  EXPECT_EQ(g_ball.objectHitFrame, hit);
  EXPECT_EQ(g_ball.firstEventFrame, hit);
  EXPECT_NE(sample(hit).flags & SAMPLE_OUT_OF_PITCH, 0u);
  const float boardFace = g_pitch.collisionObjects[2].box[0];
  EXPECT_NEAR(sample(hit).point[0], boardFace - BALL_RADIUS, 0.01f) << "the ball stops at the face";
  // The speed of the hit's frame, reflected at 0.6, then rolled once.
  const float before = (sample(hit - 1).point[0] - sample(hit - 2).point[0]) * g_ball.rollingCoeff;
  const float after = sample(hit + 1).point[0] - sample(hit).point[0];
  EXPECT_NEAR(after, -0.6f * before * g_ball.rollingCoeff, 1e-3f);
  EXPECT_EQ(g_ball.goalFrame, -1);
}

}  // namespace
}  // namespace matchtest
