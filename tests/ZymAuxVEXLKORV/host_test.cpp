// The host layer's archives, files and render state: movie archives loaded
// asynchronously under the movie directory, their members checked, the
// loadVariables files, the transforms and the clipping masks.
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aux_fixture.h"
#include "common/scratch.h"
#include "gfx/model.h"
#include "gfx/object_fixture.h"
#include "port/addr32.h"
#include "tools/png_io.h"
#include "tools/big_writer.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/player.h"

namespace auxtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shapes take their character ids in the order they are declared: box is 1 and bar is 2. The shape
// lookups further down rely on this, so a new shape belongs at the end.
const char kMovie[] =
    "movie 200 100 33 background 0xFF000000\n"
    "shape box rect 0 0 50 50 0xFFFF0000\n"
    "shape bar rect 0 0 20 10 0xFF00FF00\n"
    "frame\n  place 1 box\n  place 2 bar at 10 10\nend\n";

// A returning function cannot use the ASSERT macros, so a failed parse or write is recorded with
// EXPECT and the caller still receives whatever was produced.
tools::MovieFiles compile(const char* text) {
  tools::MovieSource source;
  tools::MovieFiles files;
  std::string error;
  EXPECT_TRUE(tools::parseMovieSource(text, "test", &source, &error)) << error;
  EXPECT_TRUE(tools::writeMovie(source, &files, &error)) << error;
  return files;
}

Bytes archiveOf(const std::vector<tools::BigMember>& members) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeBig(tools::BigOptions{}, members, &out, &error)) << error;
  return out;
}

// Member names are built from the base alone: "front" gives front.zym, front.const, front.o and
// front_lut. The base must equal the last part of the movie's name, without its folder.
std::vector<tools::BigMember> membersOf(const std::string& base, const tools::MovieFiles& f) {
  return {{base + ".zym", f.image}, {base + ".const", f.constFile}, {base + ".o", f.geometry},
          {base + "_lut", f.soundTable}};
}

// The graphics library on the recording device (its constructors load the
// geometry objects), the file system and the layer's defaults.
class HostTest : public gfxtest::GfxObjects {
 protected:
  void SetUp() override {
    gfxtest::GfxObjects::SetUp();
    Ready();
    ASSERT_TRUE(CONFIG_create());
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    // The host table is emptied, then filled with the defaults, and only then gets the capturing
    // print; set earlier, the capture could be overwritten by the installation.
    g_zymHost = ZymHostCallbacks{};
    ZYMAUX_installDefaults();
    g_zymHost.print = capture;
    printed().clear();
    // The closing slash matters because writeFile joins file names to this text directly.
    dir_ = tmp_.path() + "/";
    ZYMAUX_setContext(nullptr, nullptr, dir_.c_str());
  }
  void TearDown() override {
    // Some tests leave the player running, so it is shut down here if needed. Player and layer
    // both stop before the host table is emptied, because their shutdown may still call through
    // it.
    if (g_zymInitialised) ZYM_shutdown();
    ZYMAUX_shutdown();
    g_zymHost = ZymHostCallbacks{};
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    CONFIG_destroy();
    // The file system was just shut down by hand, so its exit handler is taken off and cannot run
    // a second time when the process ends.
    EXIT_removeHandler(FILESYS_shutdown);
    gfxtest::GfxObjects::TearDown();
  }
  void writeFile(const std::string& name, const Bytes& bytes) {
    // A name such as menus/front.big needs its folder to exist before the file can be written.
    std::filesystem::create_directories(std::filesystem::path(dir_ + name).parent_path());
    tmp_.make(name, bytes);
  }
  // Opens an archive copy through the layer; the error or "".
  std::string open(const Bytes& archive, void** record) {
    // The bytes are copied to the heap because callers often pass a temporary archive, which is
    // gone while the opened record is still in use.
    void* data = MEM_alloc("test archive", static_cast<std::int32_t>(archive.size()), 0);
    std::memcpy(data, archive.data(), archive.size());
    void *image = nullptr, *constFile = nullptr;
    std::uint32_t imageSize = 0, constSize = 0;
    // Starts empty, so a successful open that leaves the buffer alone compares equal to "". The
    // archive is always opened under the name front, hence the member names used by the tests.
    char error[256] = "";
    *record = ZYMAUX_openArchive(data, static_cast<std::uint32_t>(archive.size()), "front", true, &image, &imageSize,
                                 &constFile, &constSize, error, sizeof error);
    return error;
  }

  scratch::TempFolder tmp_;
  std::string dir_;
  GUI::Font registry_{};
};

TEST_F(HostTest, AMovieBelowAFolderLoadsItsArchiveAndOpensMembersByItsOwnName) {
  registry_ = GUI::Font{};
  ASSERT_TRUE(ZYMAUX_startRender(registry_, nullptr, 0));
  // The folder is part of the archive's path but not of its members' names: menus/front.big holds
  // front.zym, not menus/front.zym.
  writeFile("menus/front.big", archiveOf(membersOf("front", compile(kMovie))));
  ASSERT_TRUE(ZYM_init());
  ZymMovie* movie = nullptr;
  ZYM_registerMovie(&movie, "menus/front");
  ASSERT_NE(movie, nullptr);
  // The update starts the request and the pump moves it along, so both run in every round. With a
  // sleep of one millisecond per round, the loop gives up after 5000 rounds, at least five
  // seconds.
  for (int i = 0; i < 5000 && !ZYM_isLoaded(movie); ++i) {
    ZYM_update(0);
    ZYMAUX_pumpLoads();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ZYM_isLoaded(movie)) << (printed().empty() ? "" : printed().back());
  // The load slot is free again as soon as loading ends, while the file record stays taken as long
  // as the movie is open.
  EXPECT_EQ(ZYMAUX_busyLoadSlots(), 0);
  EXPECT_EQ(ZYMAUX_busyFileRecords(), 1);
  ZYM_releaseMovie(movie);
  ZYM_shutdown();
  EXPECT_EQ(ZYMAUX_busyFileRecords(), 0);
}

TEST_F(HostTest, AMissingArchiveFailsTheLoadWithAMessage) {
  registry_ = GUI::Font{};
  ASSERT_TRUE(ZYMAUX_startRender(registry_, nullptr, 0));
  ASSERT_TRUE(ZYM_init());
  ZymMovie* movie = nullptr;
  ZYM_registerMovie(&movie, "menus/absent");
  // A loading screen waits while the movie is neither ready nor refused.
  for (int i = 0; i < 5000 && !ZYM_isLoaded(movie) && !ZYM_loadRefused(movie); ++i) {
    ZYM_update(0);
    ZYMAUX_pumpLoads();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The message names the movie without its folder: absent, not menus/absent.
  EXPECT_EQ(countPrinted("couldn't load 'absent'!"), 1);
  EXPECT_FALSE(ZYM_isLoaded(movie));
  EXPECT_TRUE(ZYM_loadRefused(movie)) << "the waiter would wait for ever";
  ZYM_releaseMovie(movie);
}

TEST_F(HostTest, ARequestBeyondTheBusyLoadSlotsFailsAtOnce) {
  // Enough request blocks in the file system for every slot and more.
  ASYNCFILE_shutdown();
  // The file system gets twice as many requests as the layer has load slots, so that the layer's
  // own limit is the one reached.
  ASYNCFILE_init(2 * ZYMAUX_LOAD_SLOTS, 0);
  registry_ = GUI::Font{};
  ASSERT_TRUE(ZYMAUX_startRender(registry_, nullptr, 0));
  ASSERT_TRUE(ZYM_init());
  // The vector has its full size from the start: addresses of its elements are handed to
  // ZYM_registerMovie, and growing it would move them. Two more movies than slots means exactly
  // two refusals.
  std::vector<ZymMovie*> movies(ZYMAUX_LOAD_SLOTS + 2, nullptr);
  for (std::size_t i = 0; i < movies.size(); ++i)
    ZYM_registerMovie(&movies[i], ("menus/absent" + std::to_string(i)).c_str());
  ZYM_update(0);  // every request starts; none is pumped yet
  EXPECT_EQ(ZYMAUX_busyLoadSlots(), ZYMAUX_LOAD_SLOTS);
  int refused = 0;
  for (ZymMovie* m : movies) refused += ZYM_loadRefused(m) ? 1 : 0;
  EXPECT_EQ(refused, 2) << "the two requests without a slot";
  // Two requests found no slot, yet the message about busy slots appears once.
  EXPECT_EQ(countPrinted("load slots are busy"), 1);
  for (int i = 0; i < 5000 && ZYMAUX_busyLoadSlots() > 0; ++i) {
    ZYMAUX_pumpLoads();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ZYMAUX_busyLoadSlots(), 0);
  // The search text has no closing quote, so it matches absent0, absent1 and so on. Every movie
  // reports its failure, the two without a slot included.
  EXPECT_EQ(countPrinted("couldn't load 'absent"), static_cast<int>(movies.size()));
  for (ZymMovie* m : movies) ZYM_releaseMovie(m);
}

TEST_F(HostTest, ArchivesAndMembersThatDoNotServeAreRefused) {
  const tools::MovieFiles good = compile(kMovie);
  Bytes lutTooLong = good.soundTable;
  lutTooLong[0] = 9;  // nine entries claimed in a four-byte member
  Bytes badObject(64, 0x5A);
  // Each archive holds the members that earlier checks ask for, so the fault named is the one that
  // is met. Image and constants are required; the geometry and lookup cases each leave the other
  // member out and still reach their own error.
  const struct {
    const char* what;
    Bytes archive;
    const char* error;
  } cases[] = {
      {"not an archive", Bytes(100, 7), "not a movie archive"},
      {"no image", archiveOf({{"front.const", good.constFile}, {"front.o", good.geometry}}), "front.zym is missing"},
      {"no constants", archiveOf({{"front.zym", good.image}}), "front.const is missing"},
      {"lookup table count", archiveOf({{"front.zym", good.image}, {"front.const", good.constFile},
                                        {"front_lut", lutTooLong}}), "count does not fit"},
      {"short lookup table", archiveOf({{"front.zym", good.image}, {"front.const", good.constFile},
                                        {"front_lut", Bytes(2, 0)}}), "too short"},
      {"geometry refused", archiveOf({{"front.zym", good.image}, {"front.const", good.constFile},
                                      {"front.o", badObject}}), "front.o is refused"},
  };
  for (const auto& c : cases) {
    void* record = nullptr;
    const std::string error = open(c.archive, &record);
    EXPECT_EQ(record, nullptr) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    // Checked after every case, so a record kept by a refused archive is reported against the case
    // that caused it.
    EXPECT_EQ(ZYMAUX_busyFileRecords(), 0) << c.what;
  }
}

TEST_F(HostTest, ShapesAreTheGeometryModelsByDecimalId) {
  void* record = nullptr;
  ASSERT_EQ(open(archiveOf(membersOf("front", compile(kMovie))), &record), "");
  ASSERT_NE(record, nullptr);
  void* box = ZYMAUX_shapeForCharacter(record, 1);
  void* bar = ZYMAUX_shapeForCharacter(record, 2);
  EXPECT_NE(box, nullptr);
  EXPECT_NE(bar, nullptr);
  EXPECT_NE(box, bar);
  EXPECT_EQ(ZYMAUX_shapeForCharacter(record, 3), nullptr);
  // This archive carries no picture member, so an id that has a shape still has no image.
  EXPECT_EQ(ZYMAUX_imageForCharacter(record, 1), nullptr);
  EXPECT_EQ(ZYMAUX_soundForCharacter(record, 4), nullptr);
  EXPECT_EQ(countPrinted("Imported sound not found!"), 1);
  ZYMAUX_releaseMovie(record);
  EXPECT_EQ(ZYMAUX_busyFileRecords(), 0);
}

TEST_F(HostTest, PicturesAreShapeEntriesByIdAndBindingOneScalesItsTextureMatrix) {
  // A 20 x 12 picture: its entry is padded to 32 x 16.
  tools::RgbaImage picture;
  picture.width = 20;
  picture.height = 12;
  picture.pixels.assign(20 * 12 * 4, 255);
  std::string error;
  ASSERT_TRUE(tools::writePng(tmp_.path() + "/pic.png", picture, &error)) << error;
  tools::MovieSource source;
  // The folder is set before parsing because the source text names pic.png without a path.
  source.folder = tmp_.path();
  ASSERT_TRUE(tools::parseMovieSource("movie 100 100 33\nimage pic pic.png\nshape box bitmap 0 0 40 24 pic\n"
                                      "frame\n  place 1 box\nend\n",
                                      "test", &source, &error))
      << error;
  tools::MovieFiles files;
  ASSERT_TRUE(tools::writeMovie(source, &files, &error)) << error;
  void* record = nullptr;
  // The picture is declared first and has id 1; the shape that shows it has id 2. The picture's
  // entry travels in front.fsh.
  ASSERT_EQ(open(archiveOf({{"front.zym", files.image}, {"front.const", files.constFile}, {"front.o", files.geometry},
                            {"front.fsh", files.shapes}}),
                 &record),
            "");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(ZYMAUX_imageForCharacter(record, 2), nullptr) << "the shape has no entry";
  void* image = ZYMAUX_imageForCharacter(record, 1);
  ASSERT_NE(image, nullptr);
  const auto* header = static_cast<const std::uint8_t*>(image);
  // Width and height are 16-bit values with the low byte first, at offsets 4 and 6. They hold the
  // padded size, 32 x 16, not 20 x 12.
  EXPECT_EQ(header[4] | header[5] << 8, 32);
  EXPECT_EQ(header[6] | header[7] << 8, 16);
  auto* model = static_cast<VEXL::Model*>(ZYMAUX_shapeForCharacter(record, 2));
  ASSERT_NE(model, nullptr);
  VEXL::ModelSymbol* symbol = model->FindSymbol("Matrix::1::TextureMatrix");
  // A symbol that is not found comes back as the end position, not as null, so the result is
  // compared with FindLastSymbol.
  ASSERT_NE(symbol, model->FindLastSymbol("Matrix::1::TextureMatrix"));
  const float* matrix = port::fromAddr32<const float>(symbol->data);
  ASSERT_NE(matrix, nullptr);
  EXPECT_FLOAT_EQ(matrix[0], 1.0f);
  // Binding writes into the model's own matrix, so the pointer taken before shows the change. The
  // scale uses the padded size: 20 pixels across become 20/32 = 0.625 and 12 down become 12/16 =
  // 0.75, the part of the entry the picture fills.
  g_zymHost.bindImage(record, 1, image);
  EXPECT_FLOAT_EQ(matrix[0], 1.0f / 32);
  EXPECT_FLOAT_EQ(matrix[5], 1.0f / 16);
  EXPECT_FLOAT_EQ(matrix[10], 1.0f);
  EXPECT_FLOAT_EQ(matrix[15], 1.0f);
  ZYMAUX_releaseMovie(record);
  EXPECT_EQ(ZYMAUX_busyFileRecords(), 0);
}

TEST_F(HostTest, SixtyFourOpenMoviesFillTheFileRecords) {
  // Image and constants alone are enough to open a movie, which keeps the many copies small.
  const Bytes archive = archiveOf({{"front.zym", compile(kMovie).image}, {"front.const", compile(kMovie).constFile}});
  std::vector<void*> records;
  for (int i = 0; i < ZYMAUX_FILE_RECORDS; ++i) {
    void* r = nullptr;
    // The error text is dropped here; a record that stays null is what shows the failure.
    open(archive, &r);
    ASSERT_NE(r, nullptr) << i;
    records.push_back(r);
  }
  void* extra = nullptr;
  EXPECT_NE(open(archive, &extra).find("file records are busy"), std::string::npos);
  EXPECT_EQ(extra, nullptr);
  for (void* r : records) ZYMAUX_releaseMovie(r);
  EXPECT_EQ(ZYMAUX_busyFileRecords(), 0);
}

TEST_F(HostTest, LoadVariablesReadsFilesBelowTheMovieDirectoryOnly) {
  writeFile("vars/plain.txt", Bytes{'a', '=', '1'});
  writeFile("vars/utf8.txt", Bytes{0xEF, 0xBB, 0xBF, 'a', '=', '1'});
  // The bytes FF FE mark UTF-16 with the low byte first. The reply is UTF-8 without the mark, so
  // E9 00 becomes C3 A9 and AC 20 becomes E2 82 AC.
  writeFile("vars/utf16.txt", Bytes{0xFF, 0xFE, 'a', 0, '=', 0, '1', 0});
  writeFile("vars/wide.txt", Bytes{0xFF, 0xFE, 0xE9, 0x00, 0xAC, 0x20});  // é and the euro sign
  // Ends in the middle of a character: the lone last byte is dropped and the reply is "a".
  writeFile("vars/cut.txt", Bytes{0xFF, 0xFE, 'a', 0, '='});
  // This file really exists, so the empty reply for vars/../secret.txt comes from refusing the
  // path and not from a missing file.
  writeFile("secret.txt", Bytes{'s'});
  const struct {
    const char* address;
    const char* reply;
  } cases[] = {
      {"vars/plain.txt", "a=1"},
      {"vars/utf8.txt", "a=1"},
      {"vars/utf16.txt", "a=1"},
      {"vars/wide.txt", "\xC3\xA9\xE2\x82\xAC"},
      {"vars/cut.txt", "a"},
      {"vars/absent.txt", ""},
      {"vars/../secret.txt", ""},
      {"/etc/hostname", ""},
      {"c:/x.txt", ""},
  };
  for (const auto& c : cases) {
    char* reply = ZYMAUX_loadVariables(c.address);
    ASSERT_NE(reply, nullptr) << c.address;
    EXPECT_STREQ(reply, c.reply) << c.address;
    // A failed request also returns a block, never null, so every reply is given back through the
    // host's free.
    g_zymHost.free(reply);
  }
  // The four are the absent file, the path with "..", the absolute path and the one with a drive
  // letter.
  EXPECT_EQ(countPrinted("couldn't loadVariables"), 4);
}

TEST_F(HostTest, TransformsBecomeFourByFourMatricesAndColourTransformsAreReordered) {
  // Two rows of scale and skew, then the translation. In the 4 x 4 result the translation lands in
  // elements 12 and 13.
  const float m[6] = {2, 0.5f, -0.5f, 3, 10.4f, 20.6f};
  ZYMAUX_setTransform(m);
  const float* t = ZYMAUX_matrix();
  const float expected[16] = {2, 0.5f, 0, 0, -0.5f, 3, 0, 0, 0, 0, 1, 0, 10.4f, 20.6f, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(t[i], expected[i]) << i;
  // Snapping rounds the translation to the nearest whole number: 10.4 gives 10 and 20.6 gives 21,
  // where cutting off would give 20.
  EXPECT_FLOAT_EQ(ZYMAUX_snappedMatrix()[12], 10);
  EXPECT_FLOAT_EQ(ZYMAUX_snappedMatrix()[13], 21);
  // Alpha, red, green, blue in; red, green, blue, alpha out.
  const float c[8] = {0.5f, 0.1f, 0.2f, 0.3f, 0.05f, 0.6f, 0.7f, 0.8f};
  ZYMAUX_setColorTransform(c);
  // The first four values multiply and the last four are added. Alpha moves from first to last in
  // both groups: 0.5 from c[0] to mod[3], 0.05 from c[4] to add[3].
  const float mod[4] = {0.1f, 0.2f, 0.3f, 0.5f}, add[4] = {0.6f, 0.7f, 0.8f, 0.05f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(ZYMAUX_colourModulator()[i], mod[i]);
    EXPECT_FLOAT_EQ(ZYMAUX_colourTranslate()[i], add[i]);
  }
}

TEST_F(HostTest, EndingTheLastMaskClearsTheDepthBufferUnlessAMatchOwnsIt) {
  // Only the addresses serve, as three distinct shapes; the contents are never set. A second
  // argument of 1 begins a mask and -1 ends it.
  int models[3];
  // The counter is compared with its value at the start, so clears made earlier do not matter.
  const int before = ZYMAUX_depthClears();
  ZYMAUX_drawShape(&models[0], 1);
  ZYMAUX_drawShape(&models[1], 1);
  ZYMAUX_drawShape(&models[2], 1);
  EXPECT_EQ(ZYMAUX_maskCount(), 3);
  ZYMAUX_drawShape(&models[0], -1);  // the later entries move down
  EXPECT_EQ(ZYMAUX_maskCount(), 2);
  ZYMAUX_drawShape(&models[0], -1);  // not listed any more
  EXPECT_EQ(ZYMAUX_maskCount(), 2);
  ZYMAUX_drawShape(&models[2], -1);
  // One mask, models[1], is still active, so the depth buffer has not been cleared yet.
  EXPECT_EQ(ZYMAUX_depthClears(), before);
  ZYMAUX_drawShape(&models[1], -1);
  EXPECT_EQ(ZYMAUX_maskCount(), 0);
  EXPECT_EQ(ZYMAUX_depthClears(), before + 1);
  ZYMAUX_setMatchOwnsDepth(true);
  // The same begin and end as before, but with the match owning the depth buffer the count of
  // clears stays put.
  ZYMAUX_drawShape(&models[1], 1);
  ZYMAUX_drawShape(&models[1], -1);
  EXPECT_EQ(ZYMAUX_depthClears(), before + 1);
  ZYMAUX_setMatchOwnsDepth(false);
  // More masks than the list holds: the rest are left out, said once.
  for (int i = 0; i < ZYMAUX_MASKS + 2; ++i) ZYMAUX_drawShape(&models[0], 1);
  EXPECT_EQ(ZYMAUX_maskCount(), ZYMAUX_MASKS);
  EXPECT_EQ(countPrinted("masks"), 1);
  for (int i = 0; i < ZYMAUX_MASKS; ++i) ZYMAUX_drawShape(&models[0], -1);
  EXPECT_EQ(ZYMAUX_maskCount(), 0);
}

TEST_F(HostTest, TheDefaultExternAnswersInZymOnly) {
  for (const auto& c : {std::pair<const char*, const char*>{"in_zym", "1"}, {"other", ""}}) {
    char* value = g_zymHost.getExtern(c.first);
    // An unknown name also gets a block rather than null, and the caller frees it through the host
    // table.
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, c.second);
    g_zymHost.free(value);
  }
}

}  // namespace
}  // namespace auxtest
