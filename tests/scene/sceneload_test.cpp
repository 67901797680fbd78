// Compiled scenes: the two load phases, the render slots and per-frame
// drawing, the model files with their fallbacks, and images that are refused
// whole before anything of them is patched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/big.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/addr32.h"
#include "scene/core/rendermethods.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_scene.h"
#include "sgr_fixture.h"
#include "tools/scene_writer.h"

namespace scenetest {
namespace {

// The scene tests describe a scene in memory, compile it with the tool's writer, copy the image to
// the platform heap and load it in two phases. Names in the image are bound through resolve() to
// the globals and small methods here, so a test steers the scene by changing a global and reads
// back what ran from this list. Model and shape files come from a temporary folder of the process,
// which underRoot() puts in front of the paths the loader asks for. The lists and globals are
// shared between tests, so a test clears a list before it counts on its contents.
std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// The scene holds the addresses of these once they are resolved, so writing one changes what a
// later frame or update sees without loading again.
std::int32_t g_cond = 0, g_vis = 1, g_kit = 1, g_part = 1, g_swap = 0;
float g_near = 100, g_far = 2000, g_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Reads its argument as a C string, so a pass that names this method must also bind one. Passes B
// and C bind none and use methods that ignore it.
void initA(SgrRenderObject*, void* a) { events().push_back(std::string("initA ") + static_cast<const char*>(a)); }
void renderA(SgrRenderObject*, void* a) { events().push_back(std::string("renderA ") + static_cast<const char*>(a)); }
void purgeA(SgrRenderObject*, void*) { events().push_back("purgeA"); }
void initB(SgrRenderObject*, void*) { events().push_back("initB"); }
void initC(SgrRenderObject*, void*) { events().push_back("initC"); }
void callback() { events().push_back("callback"); }
char g_argumentText[] = "arg";

// Serves as the lookup for both variables and methods. An unlisted name gives null, as "nowhere"
// does in pass B, and the scene still has to load.
void* resolve(const char* name) {
  static const std::map<std::string, void*> kNames = {
      {"cond", &g_cond},
      {"vis", &g_vis},
      {"kit", &g_kit},
      {"part", &g_part},
      {"swap", &g_swap},
      {"near", &g_near},
      {"far", &g_far},
      {"matrix", g_matrix},
      {"argText", g_argumentText},
      {"initA", reinterpret_cast<void*>(initA)},
      {"renderA", reinterpret_cast<void*>(renderA)},
      {"purgeA", reinterpret_cast<void*>(purgeA)},
      {"initB", reinterpret_cast<void*>(initB)},
      {"initC", reinterpret_cast<void*>(initC)},
      {"callback", reinterpret_cast<void*>(callback)},
  };
  auto it = kNames.find(name);
  return it == kNames.end() ? nullptr : it->second;
}

std::filesystem::path& fileRoot() {
  static std::filesystem::path p;
  return p;
}

bool underRoot(char* out, const char* path, std::size_t capacity) {
  const std::string p = (fileRoot() / path).string();
  // The terminator needs a place too: a capacity of 8 takes a path of at most 7 characters.
  if (p.size() >= capacity) return false;
  std::memcpy(out, p.c_str(), p.size() + 1);
  // The path is written even when the file does not exist; the result alone tells the caller
  // whether it was found.
  return std::filesystem::exists(p);
}

// Three groups: pass A draws its models in group 2 and calls its render
// method in group 1; pass B has models in groups 0 and 2; pass C is made only
// when "cond" holds 3.
tools::SceneSource threePasses() {
  tools::SceneSource s;
  s.groups = 3;
  tools::ScenePassSource a;
  a.name = "PASA";
  a.init = "initA";
  a.render = "renderA";
  a.purge = "purgeA";
  a.argument = "argText";
  a.renderGroup = 1;
  a.visibility = "vis";
  tools::SceneModelSource ma;
  ma.group = 2;
  ma.file = "box.o";
  // "0" and "-1" are not names that resolve() knows. They stand for the constants 0.0 and -1.0,
  // which the load test reads back from the slot.
  ma.nearVar = "0";
  ma.farVar = "-1";
  ma.matrix = "matrix";
  ma.parts = {{"body", "part"}};
  a.models = {ma};
  tools::ScenePassSource b;
  b.name = "PASB";
  b.init = "initB";
  tools::SceneModelSource mb0;
  mb0.group = 0;
  mb0.file = "kit%d.o";
  // With g_kit at 1 this asks for "kit1.o"; a changed g_kit gives another name at the next full
  // update.
  mb0.args = {"kit"};
  mb0.nearVar = "near";
  mb0.farVar = "far";
  tools::SceneModelSource mb2;
  mb2.group = 2;
  // SetUp writes no such file, so this record exercises the fallback to the built-in model.
  mb2.file = "gone.o";
  mb2.nearVar = "nowhere";
  b.models = {mb0, mb2};
  tools::ScenePassSource c;
  c.name = "PASC";
  c.init = "initC";
  c.condition = "cond";
  c.conditionValue = 3;
  c.models = {ma};
  s.passes = {a, b, c};
  // The entry with -1 carries a callback instead of a pass. The others list the passes as 1, 0, 2,
  // unlike their order in the array, so a test can see which order the init methods follow.
  s.updates = {{-1, "callback"}, {1, ""}, {0, ""}, {2, ""}};
  return s;
}

// A scene image in the platform heap (below 4 GB).
class SceneImage {
 public:
  explicit SceneImage(const std::vector<std::uint8_t>& bytes) : size_(static_cast<std::uint32_t>(bytes.size())) {
    // The block is four bytes longer than the image, while size() gives the image's own length,
    // which is what the loader is told.
    data_ = static_cast<std::uint8_t*>(MEM_alloc("test scene", static_cast<std::int32_t>(size_ + 4), 0));
    std::memcpy(data_, bytes.data(), size_);
  }
  ~SceneImage() { MEM_free(data_); }
  std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return size_; }
  std::uint32_t word(std::uint32_t at) const {
    std::uint32_t v;
    // Copied rather than read through a cast, because an offset into the image need not be
    // aligned.
    std::memcpy(&v, data_ + at, 4);
    return v;
  }

 private:
  std::uint8_t* data_;
  std::uint32_t size_;
};

// Files the loader read, by name.
std::vector<std::string>& readFiles() {
  static std::vector<std::string> files;
  return files;
}

class SceneLoadTest : public RendererTest {
 protected:
  // A loader that lists the files it reads (readFiles).
  void trackReads() {
    // The tracker is given to create(), so the loader SetUp made has to go first. The tracker is
    // static so that the pointer stays valid after this function returns.
    System::AsynchLoader::destroy();
    static const System::AsynchLoaderTracker kTracker = {
        nullptr,
        [](void*, const char* name) { readFiles().push_back(std::filesystem::path(name).filename().string()); },
        nullptr, nullptr};
    ASSERT_TRUE(System::AsynchLoader::create(&kTracker, 500));
    ASSERT_TRUE(System::AsynchLoader::loadIndex("no-index.fat", 300));
  }
  void SetUp() override {
    RendererTest::SetUp();
    // Another user may have the file system up already; TearDown shuts it down only if it was
    // started here.
    ownFiles_ = !FILESYS_initialised();
    if (ownFiles_) FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    // The process id keeps test runs that go on at the same time out of each other's files.
    fileRoot() = std::filesystem::temp_directory_path() / ("sceneload_" + std::to_string(::getpid()));
    std::filesystem::create_directories(fileRoot());
    System::AsynchLoader::setResolver(underRoot);
    ASSERT_TRUE(System::AsynchLoader::create(nullptr, 500));
    // No index of this name is written, yet the call has to succeed; files are then found one by
    // one through the resolver.
    ASSERT_TRUE(System::AsynchLoader::loadIndex("no-index.fat", 300));
    writeModel("box.o", "boxmodel");
    writeModel("kit1.o", "kitnumberone");
    // Tests tell the kit models apart by file size. This one must not be larger than kit1.o, or
    // the reload into the buffer kept for the record would be refused.
    writeModel("kit2.o", "kit2");
    start();
    events().clear();
    g_cond = 0;
    g_vis = 1;
    g_kit = 1;
    g_part = 1;
  }
  void TearDown() override {
    SGR_deleteObjects();
    // The scene is loaded in place, so it is purged before its image is freed. The pointer is null
    // when a test loaded nothing or purged the scene itself.
    SGSM_purgeScene(scene_);
    image_.reset();
    System::AsynchLoader::destroy();
    System::AsynchLoader::setResolver(nullptr);
    ASYNCFILE_shutdown();
    if (ownFiles_) FILESYS_shutdown();
    std::filesystem::remove_all(fileRoot());
    // The switches outlive a scene, so one that a test turned off would hide that group in the
    // next test.
    for (int g = 0; g < SGSM_GROUP_SWITCHES; ++g) SGSM_setGroupSwitch(g, true);
    RendererTest::TearDown();
  }
  void writeModel(const char* file, const std::string& model, const std::string& extra = "") {
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(tools::assembleGfxObject(boxObject(boxModel(model) + extra), "test", KOVA_DATA_SRC "/gfx", &out,
                                         &error))
        << error;
    std::ofstream(fileRoot() / file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                              static_cast<std::streamsize>(out.size()));
  }
  void load(const tools::SceneSource& source) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::writeCompiledScene(source, &bytes, &error)) << error;
    // Kept in the fixture, as the scene goes on using the image after this function returns.
    image_ = std::make_unique<SceneImage>(bytes);
    // The loader is open before the first phase, which asks for the files. loadAll reads them, and
    // the second phase runs only after that, on what was read.
    ASSERT_TRUE(System::AsynchLoader::open(100));
    scene_ = SGSM_loadSceneFirst(image_->data(), image_->size(), resolve, resolve, &error);
    ASSERT_NE(scene_, nullptr) << error;
    System::AsynchLoader::loadAll(nullptr);
    System::AsynchLoader::close();
    SGSM_loadSceneSecond(scene_);
  }
  static std::uint32_t fileSize(const char* file) {
    return static_cast<std::uint32_t>(std::filesystem::file_size(fileRoot() / file));
  }
  int drawsOf(const std::string& what) {
    int n = 0;
    // Counts exact matches: "renderA arg" includes the argument, so a method called with a wrong
    // one is not counted.
    for (const std::string& e : events()) n += e == what;
    return n;
  }
  void frame() {
    SGR_beginFrame(1);
    SGSM_renderScene(scene_);
    SGR_endFrame();
  }

  bool ownFiles_ = false;
  std::unique_ptr<SceneImage> image_;
  SGSM::Scene* scene_ = nullptr;
};

TEST_F(SceneLoadTest, LoadPhasesRunInUpdateOrderAndTheConditionLeavesAPassOut) {
  load(threePasses());
  // The callback runs in both phases, the init methods in update-list order
  // (B before A) with the bound argument; C's condition does not hold.
  EXPECT_EQ(events(), (std::vector<std::string>{"callback", "callback", "initB", "initA arg"}));
  EXPECT_TRUE(SGSM_isPassActive(scene_, 0));
  EXPECT_TRUE(SGSM_isPassActive(scene_, 1));
  EXPECT_FALSE(SGSM_isPassActive(scene_, 2));
  // A pass that is left out has no render object at all, so callers must expect null for it.
  EXPECT_EQ(SGSM_passObject(scene_, 2), nullptr);

  // The record with an argument loaded "kit1.o"; the missing file is drawn
  // as the built-in model, with a message, and the scene loads all the same.
  ASSERT_NE(SGSM_passModel(scene_, 1, 0), nullptr);
  ASSERT_NE(SGSM_passModel(scene_, 1, 1), nullptr);
  EXPECT_EQ(SGSM_passModel(scene_, 1, 1)->entry->size, SGSM_missingGeometrySize());
  SgrModelSlot* b0 = SGSM_passModel(scene_, 1, 0);
  EXPECT_EQ(b0->lodRange[0], 100.0f);
  EXPECT_EQ(b0->lodRange[1], 2000.0f);
  // "0" points a float slot at 0.0 and "-1" at -1.0.
  SgrModelSlot* a0 = SGSM_passModel(scene_, 0, 0);
  ASSERT_NE(a0, nullptr);
  EXPECT_EQ(a0->lodRange[0], 0.0f);
  EXPECT_EQ(a0->lodRange[1], -1.0f);
  // The mark is set in the image itself, not just in the scene built from it.
  EXPECT_EQ(image_->word(SGSM_HDR_LOADED), 1u);

  // C takes no call, ever, even once its condition holds.
  g_cond = 3;
  frame();
  SGSM_purgeScene(scene_);
  // Cleared so that TearDown does not purge the same scene a second time.
  scene_ = nullptr;
  EXPECT_EQ(drawsOf("initC"), 0);
  EXPECT_EQ(drawsOf("purgeA"), 1);
}

TEST_F(SceneLoadTest, RenderSlotsFollowGroupsAndSwitchesDecideWhatIsCalled) {
  load(threePasses());
  // Markers of groups 0-2; B's models in 0, A's method in 1, A's and B's models in 2.
  const std::vector<std::pair<int, int>> expected = {{2, 0}, {0, 1}, {2, 1}, {1, 0}, {2, 2}, {0, 0}, {0, 1}};
  ASSERT_EQ(SGSM_renderSlotCount(scene_), static_cast<int>(expected.size()));
  for (int i = 0; i < SGSM_renderSlotCount(scene_); ++i) {
    EXPECT_EQ(SGSM_renderSlot(scene_, i).kind, expected[static_cast<std::size_t>(i)].first) << i;
    EXPECT_EQ(SGSM_renderSlot(scene_, i).value, expected[static_cast<std::size_t>(i)].second) << i;
  }
  events().clear();
  frame();
  EXPECT_EQ(drawsOf("renderA arg"), 1);
  SGSM_setGroupSwitch(1, false);
  frame();
  // The count runs on from the clear above, so an unchanged 1 means that this frame made no call.
  EXPECT_EQ(drawsOf("renderA arg"), 1);
  SGSM_setGroupSwitch(1, true);
  g_vis = 0;  // the visibility variable hides the whole pass
  frame();
  EXPECT_EQ(drawsOf("renderA arg"), 1);
  g_vis = 1;
  frame();
  EXPECT_EQ(drawsOf("renderA arg"), 2);
}

TEST_F(SceneLoadTest, AFullUpdateReloadsAChangedArgumentButNeverALargerFile) {
  load(threePasses());
  SgrModelSlot* model = SGSM_passModel(scene_, 1, 0);
  ASSERT_NE(model, nullptr);
  g_kit = 2;
  SGSM_updateScene(scene_);  // a per-frame update requests nothing
  EXPECT_EQ(SGSM_passModel(scene_, 1, 0), model);
  // The same pointer alone would not rule out a reload in place, so the size is checked as well.
  EXPECT_EQ(model->entry->size, fileSize("kit1.o"));

  SGSM_updateSceneFirst(scene_);
  ASSERT_NE(SGSM_passModel(scene_, 1, 0), nullptr);
  EXPECT_EQ(SGSM_passModel(scene_, 1, 0)->entry->size, fileSize("kit2.o"));

  // A file larger than the buffer kept for the record is refused: the model
  // stays as it was.
  std::string many;
  // Forty further models push the file well past the sizes of kit1.o and kit2.o.
  for (int i = 0; i < 40; ++i) many += boxModel("more" + std::to_string(i));
  writeModel("kit3.o", "kit3", many);
  g_kit = 3;
  SGSM_updateSceneFirst(scene_);
  ASSERT_NE(SGSM_passModel(scene_, 1, 0), nullptr);
  EXPECT_EQ(SGSM_passModel(scene_, 1, 0)->entry->size, fileSize("kit2.o"));
  // The model kept after the refusal must still be fit to draw.
  frame();
}

TEST_F(SceneLoadTest, AnOrdFileComesWithItsRelocationDataAndAReloadAsksForBothAgain) {
  trackReads();
  writeModel("kit1.ord", "ordone");
  writeModel("kit2.ord", "ordtwo");
  std::ofstream(fileRoot() / "kit1.orp") << "relocation";
  std::ofstream(fileRoot() / "kit2.orp") << "relocation";
  tools::SceneSource s;
  s.groups = 1;
  tools::ScenePassSource p;
  p.name = "ORD";
  tools::SceneModelSource m;
  m.file = "kit%d.ord";
  m.args = {"kit"};
  p.models = {m};
  s.passes = {p};
  // The list is static and may hold reads from an earlier test.
  readFiles().clear();
  load(s);
  // The record names the .ord file alone; the loader adds the .orp of the same name right after
  // it.
  EXPECT_EQ(readFiles(), (std::vector<std::string>{"kit1.ord", "kit1.orp"}));
  ASSERT_NE(SGSM_passModel(scene_, 0, 0), nullptr);
  EXPECT_EQ(SGSM_passModel(scene_, 0, 0)->entry->size, fileSize("kit1.ord"));
  g_kit = 2;
  readFiles().clear();
  SGSM_updateScene(scene_);
  EXPECT_TRUE(readFiles().empty());  // a per-frame update never reloads
  SGSM_updateSceneFirst(scene_);
  EXPECT_EQ(readFiles(), (std::vector<std::string>{"kit2.ord", "kit2.orp"}));
  ASSERT_NE(SGSM_passModel(scene_, 0, 0), nullptr);
  EXPECT_EQ(SGSM_passModel(scene_, 0, 0)->entry->size, fileSize("kit2.ord"));
  frame();
}

// The shipped test pages ("test" and "strp"), as a loose file.
void copyTestPages(const std::filesystem::path& to) {
  std::ifstream in(std::filesystem::path(KOVA_GAME_DATA) / "cmn/scene/scene.big", std::ios::binary);
  const std::vector<std::uint8_t> big((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint32_t offset = 0, size = 0;
  ASSERT_TRUE(BIG_findEntry(big.data(), big.size(), "testpages.fsh", 0, &offset, &size)) << "build the data set";
  // The offset counts from the start of the archive, so the entry is copied out as it lies there.
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(big.data() + offset), size);
}

// A scene of one pass "TEX" that draws the box and loads the texture sets.
tools::SceneSource texturePass(const std::vector<tools::SceneTextureSetSource>& sets) {
  tools::SceneSource s;
  s.groups = 1;
  tools::ScenePassSource p;
  p.name = "TEX";
  tools::SceneModelSource m;
  m.file = "box.o";
  p.models = {m};
  p.textureSets = sets;
  s.passes = {p};
  return s;
}

TEST_F(SceneLoadTest, TextureSetsLoadTheirShapesAndSwapTexturesWhenTheirVariablesChange) {
  trackReads();
  copyTestPages(fileRoot() / "page1.fsh");
  copyTestPages(fileRoot() / "page2.fsh");
  // The set has one shape file, whose number follows g_kit, and one swap, which puts the texture
  // whose id g_swap holds in the place of "test".
  const tools::SceneSource s = texturePass({{"Tst", {{"page%d.fsh", {"kit"}}}, {{"test", "swap"}}}});
  readFiles().clear();
  load(s);
  // A pass's shape files are requested ahead of its models.
  EXPECT_EQ(readFiles(), (std::vector<std::string>{"page1.fsh", "box.o"}));
  SgrRenderObject* object = SGSM_passObject(scene_, 0);
  ASSERT_NE(object, nullptr);
  SgrPageSet* set = SGR_getObjectPageSet(object, 0);
  ASSERT_NE(set, nullptr);
  SgrPage* stripes = SGRTEX_getTexture(set, SGRTEX_packId("strp"));
  ASSERT_NE(stripes, nullptr);

  // A swap: the model's "test" slot shows the stripes, once, then again
  // through the cached target after the next change.
  EXPECT_EQ(object->overrideCount, 0);
  // The variable holds the packed four-character id of the wanted texture, not an index. A
  // per-frame update is enough for a swap, as nothing has to be read.
  g_swap = static_cast<std::int32_t>(SGRTEX_packId("strp"));
  SGSM_updateScene(scene_);
  ASSERT_EQ(object->overrideCount, 1);
  EXPECT_EQ(object->overrides[0].id, SGRTEX_packId("test"));
  EXPECT_EQ(object->overrides[0].texture, stripes->shape);

  // A changed argument reloads the shape file in the next full update only.
  g_kit = 2;
  readFiles().clear();
  SGSM_updateScene(scene_);
  EXPECT_TRUE(readFiles().empty());
  SGSM_updateSceneFirst(scene_);
  EXPECT_EQ(readFiles(), (std::vector<std::string>{"page2.fsh"}));
  // The reload fills the same page set, so pointers to the set stay good across it.
  EXPECT_EQ(SGR_getObjectPageSet(object, 0), set);
  frame();
}

// A scene names its shape files with their folders, as the match scene does,
// while the files are found only by their bare names (an archive's index
// lists its members so): the pages are built all the same; a name found
// neither way builds none.
TEST_F(SceneLoadTest, AShapeFileNamedWithItsFoldersIsFoundByItsBareName) {
  trackReads();
  copyTestPages(fileRoot() / "pages.fsh");
  load(texturePass({{"Fld", {{"data/cmn/scene/pages.fsh", {}}}, {}},
                    {"Bck", {{"data\\cmn\\scene\\pages.fsh", {}}}, {}},
                    {"Non", {{"data/cmn/scene/absent.fsh", {}}}, {}}}));
  SgrRenderObject* object = SGSM_passObject(scene_, 0);
  ASSERT_NE(object, nullptr);
  // Sets 0 and 1 name the same file, one with slashes and one with backslashes, so both separators
  // have to be stripped to reach the bare name.
  for (int set = 0; set < 2; ++set) {
    SgrPageSet* pages = SGR_getObjectPageSet(object, set);
    ASSERT_NE(pages, nullptr) << set;
    EXPECT_GT(pages->count, 0) << set;
    EXPECT_NE(SGRTEX_getTexture(pages, SGRTEX_packId("strp")), nullptr) << set;
  }
  SgrPageSet* none = SGR_getObjectPageSet(object, 2);
  // Either outcome is accepted for the missing file: no set at all, or a set without pages.
  EXPECT_TRUE(none == nullptr || none->count == 0);
  frame();
}

// Bytes of the image patched one way or another, and what the loader must say.
struct BadCase {
  const char* what;
  std::uint32_t at;  // -1: the pass record's field at +field
  std::uint32_t field;
  std::uint32_t value;
  const char* message;
};

TEST_F(SceneLoadTest, BadImagesAreRefusedWholeWithTheFieldNamed) {
  std::vector<std::uint8_t> good;
  std::string error;
  ASSERT_TRUE(tools::writeCompiledScene(threePasses(), &good, &error)) << error;
  auto word = [&](std::uint32_t at) {
    std::uint32_t v;
    std::memcpy(&v, good.data() + at, 4);
    return v;
  };
  const std::uint32_t passes = word(SGSM_HDR_PASSES);
  const std::uint32_t modelsA = word(passes + 68);
  // Pass records are 104 bytes long with the model list's offset at +68, so B's, in the second
  // record, lies at 104 + 68 = 172 from the array's start.
  const std::uint32_t modelsB = word(passes + 104 + 68);
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  // Each case overwrites one 32-bit word of a good image. Update entries are 8 bytes with the pass
  // in the second word: entry 1 is patched to 3 where the passes are 0 to 2, and entry 2 to the 1
  // that entry 1 already names. B's file name has one conversion, so 2 arguments fail on the
  // format and 6 on the count.
  const BadCase kCases[] = {
      {"name count", SGSM_HDR_NAME_COUNT, 0, 2101, "name count 2101"},
      {"names past the end", SGSM_HDR_NAMES, 0, size - 2, "name block"},
      {"pass array past the end", SGSM_HDR_PASSES, 0, size - 50, "pass array"},
      {"pass count", SGSM_HDR_PASS_COUNT, 0, 40, "pass count 40"},
      {"pass slot", passes + 72, 0, 500, "pass 0 method slot +72"},
      {"pass name", passes + 96, 0, size + 10, "pass 0 name"},
      {"model list", passes + 68, 0, size - 8, "pass 0 models"},
      {"model file name", modelsA + 4, 0, 0, "pass 0 model 0 file name"},
      {"level-of-detail set", modelsA + 24, 0, 10, "level-of-detail set"},
      {"render group", modelsA, 0, 31, "render group"},
      {"argument count", modelsB + 32, 0, 6, "argument count"},
      {"argument format", modelsB + 32, 0, 2, "format"},
      {"shared model list", passes + 104 + 68, 0, modelsA, "overlaps"},
      {"update entry", word(SGSM_HDR_UPDATES) + 8 + 4, 0, 3, "update entry 1 names pass 3"},
      {"pass listed twice", word(SGSM_HDR_UPDATES) + 16 + 4, 0, 1, "update entry 2 names pass 1 twice"},
      {"render group count", SGSM_HDR_GROUPS, 0, 32, "render group count"},
  };
  for (const BadCase& c : kCases) {
    // Starts from the good image again, so that a case holds its own fault and no other.
    std::vector<std::uint8_t> bad = good;
    std::memcpy(bad.data() + c.at, &c.value, 4);
    SceneImage image(bad);
    ASSERT_TRUE(System::AsynchLoader::open(100));
    error.clear();
    EXPECT_EQ(SGSM_loadSceneFirst(image.data(), image.size(), resolve, resolve, &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // Checks must be complete before the loader writes to the image; a single changed byte shows
    // that patching began too early.
    EXPECT_EQ(std::memcmp(image.data(), bad.data(), bad.size()), 0) << c.what << ": the image was patched";
    System::AsynchLoader::close();
  }
  // A name block without its terminator, and an image shorter than its header.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + word(SGSM_HDR_NAMES) + 3);
  for (const auto& bytes : {cut, std::vector<std::uint8_t>(good.begin(), good.begin() + 40)}) {
    SceneImage image(bytes);
    EXPECT_EQ(SGSM_loadSceneFirst(image.data(), image.size(), resolve, resolve, &error), nullptr);
  }
  // None of the refused images got as far as running a callback or an init method.
  EXPECT_EQ(events().size(), 0u);
}

TEST(SceneNames, FormatTakesOnlyIntegerConversions) {
  // The number of conversions must match the count given: "kit%d%d.o" with one value is refused,
  // and so is "kit%d.o" with two. "%%" takes no value.
  const std::int32_t v[2] = {7, 42};
  const struct {
    const char* format;
    int count;
    const char* expect;  // null: refused
  } kCases[] = {
      {"kit%d.o", 1, "kit7.o"},        {"p%02d_%i.o", 2, "p07_42.o"}, {"100%%_%d", 1, "100%_7"},
      {"plain.o", 0, "plain.o"},       {"kit%s.o", 1, nullptr},       {"kit%d%d.o", 1, nullptr},
      {"kit%d.o", 2, nullptr},         {"kit%n", 1, nullptr},         {"kit%", 0, nullptr},
      {"kit%099999d", 1, nullptr},
  };
  for (const auto& c : kCases) {
    char out[16];
    const bool ok = SGSM_formatName(out, sizeof out, c.format, v, c.count);
    EXPECT_EQ(ok, c.expect != nullptr) << c.format;
    if (ok && c.expect) {
      EXPECT_STREQ(out, c.expect) << c.format;
    }
  }
  // "kit7.o" needs 7 bytes with its terminator. A name that does not fit is refused rather than
  // cut, since a cut name could match another file.
  char tiny[4];
  EXPECT_FALSE(SGSM_formatName(tiny, sizeof tiny, "kit%d.o", v, 1));
}

}  // namespace
}  // namespace scenetest
