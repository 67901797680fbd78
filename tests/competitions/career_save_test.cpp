// A career through the save system: the season block written into a save
// file, listed by the load screen, loaded back and saved again byte for byte.
#include <cstring>

#include "common/scratch.h"
#include "control_fixture.h"
#include "db/memcard.h"
#include "db/profiles.h"
#include "db/savesys.h"

namespace {

using namespace tmtest;
using namespace GUI;

// Connects the save system to a temporary folder and to the season block's own write and read
// functions, so a career passes through a real file.
class CareerSaveTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    folder() = tmp_.path();
    // The lambda captures nothing, so it cannot reach tmp_; the path goes through the static
    // folder() instead.
    MEMCARD_setSaveFolderSource([] { return folder().c_str(); });
    // Handed over by address, so the table is static and outlives each test that uses it.
    static const GuioServices kServices = [] {
      GuioServices s{};
      s.careerWrite = &TM::SeasonBlock::write;
      s.careerRead = &TM::SeasonBlock::read;
      return s;
    }();
    GUIO_setServices(&kServices);
    // The clock stands at 250 and the second function returns at once, so no step depends on real
    // time.
    GUIO_setClock([] { return 250; }, [](std::int32_t) {});
    GuioStatus::instance()->reset();
    ProfileManager::instance()->reset();
    GUIO::instance()->setUp();
  }
  // Takes down what SetUp installed, with the base fixture last because it was set up first. The
  // null pointers keep later tests from calling into this fixture's services and folder.
  void TearDown() override {
    GUIO::instance()->destroy();
    GuioStatus::instance()->reset();
    ProfileManager::instance()->reset();
    GUIO_setServices(nullptr);
    GUIO_setClock(nullptr, nullptr);
    Memcard::destroy();
    MEMCARD_setSaveFolderSource(nullptr);
    ControlTest::TearDown();
  }
  static std::string& folder() {
    static std::string path;
    return path;
  }
  // Pumps until the work is done. The limit of 10000 rounds turns a request that never finishes
  // into a failure instead of a hang.
  void idle() {
    for (int i = 0; i < 10000 && GUIO::instance()->isBusy(); ++i) GUIO::instance()->pump();
    ASSERT_FALSE(GUIO::instance()->isBusy());
  }
  scratch::TempFolder tmp_;
};

TEST_F(CareerSaveTest, ACareerSavedListedAndLoadedSavesAgainByteForByte) {
  startShipped(13, "career", 1, 31);
  control()->setManagerName("A. Manager");
  playTo(150);
  const std::vector<std::string> played = results();
  GuioStatus* status = GuioStatus::instance();
  ASSERT_NE(status->addGameItem(u"Career", SAVE_CAREER, SAVE_CAREER_SIZE, 200), nullptr);
  ASSERT_TRUE(GUIO::instance()->save(GUIO_makeSave(SAVE_CAREER), "", u"Career", 200, true));
  ASSERT_EQ(GUIO::instance()->takeResult(), GUIO_RESULT_SAVED) << alerts();
  const Bytes file = scratch::readFile(tmp_.path() + "/user/career0");
  SaveHeader header;
  // The header is verified before the payload behind it is cut out and kept as the reference for
  // the last comparison.
  ASSERT_EQ(SAVE_verifyImage(file.data(), file.size(), &header), SaveImageStatus::Ok);
  ASSERT_EQ(file.size(), SAVE_HEADER_SIZE + SAVE_CAREER_SIZE);
  const Bytes saved(file.begin() + SAVE_HEADER_SIZE, file.end());
  // Eleven bytes are the ten characters of the name and its terminating zero.
  EXPECT_EQ(std::memcmp(saved.data() + 9504, "A. Manager", 11), 0);

  // The career goes on, then the load screen lists the file and loads it.
  playTo(220);
  // The results must have moved on, or the load below could do nothing and still pass.
  ASSERT_NE(results(), played);
  LoadSave::enter();
  idle();
  GUIO::instance()->refreshCard(false);
  idle();
  ASSERT_EQ(GUIO::instance()->takeResult(), GUIO_RESULT_LISTED);
  std::int32_t at = -1;
  // The position in the list is searched by name, as load() takes an index and not a file name.
  for (std::int32_t i = 0; i < status->count(1); ++i)
    if (std::string(status->item(1, i)->name) == "career0") at = i;
  ASSERT_GE(at, 0) << "the load screen does not list the career";
  LoadSave::load(at);
  idle();
  ASSERT_EQ(GUIO::instance()->takeResult(), GUIO_RESULT_LOADED) << alerts();
  EXPECT_EQ(control()->mode(), TM::CompetitionControl::MODE_CAREER);
  EXPECT_EQ(results(), played);
  // Saving the loaded career must give the payload of the first file again, which also covers
  // state that the results do not show.
  EXPECT_EQ(saveBlock(), saved);
}

}  // namespace
