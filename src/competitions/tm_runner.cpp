/*
 * Drives competitions, careers and manager-mode matches without a screen and collects what
 * happened as text lines. The two parsers fill an options struct from the command line; the run
 * functions then set up a RunScope, open the data set and create the competition or match. Season
 * and career runs share startOrResume and writeBlock and work through the single
 * CompetitionControl. Its Season is replaced around user matches, so a Season pointer has to be
 * fetched again after such a step. A run that succeeds ends its report with a HASH line.
 */
#include "competitions/tm_runner.h"

#include <cinttypes>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "competitions/ldm_database.h"
#include "competitions/ldm_teammanager.h"
#include "competitions/ludo_data.h"
#include "competitions/ludo_report.h"
#include "competitions/ludo_simgame.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/image.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace TM {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the file in one go. False means it could not be opened; an empty file is a success with an
// empty vector.
bool readAll(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Set by openDataSet before the loader is installed, because the loader is called with just a path
// and a size pointer and has to find the folder here.
std::string g_dataDir;

// "data\cmn\fe\x.trm" from the data set's folder.
void* loadFromDataDir(const char* path, std::int32_t* size) {
  // A null path turns into an empty string, which the prefix test below refuses.
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  // rfind with start 0 is a prefix test. With the folder /d, the path data/cmn/fe/x.trm is opened
  // as /d/cmn/fe/x.trm, its first five characters being cut off.
  if (p.rfind("data/", 0) != 0) return nullptr;
  Bytes bytes;
  // The limit leaves room for the extra byte below, so that size + 1 still fits a signed 32-bit
  // argument.
  if (!readAll(g_dataDir + "/" + p.substr(5), &bytes) || bytes.size() > INT32_MAX - 1) return nullptr;
  // The spare byte keeps the request above zero for an empty file; it is neither set nor counted
  // in *size. The block belongs to the caller, and Script::load gives it back with MEM_free.
  void* block = MEM_alloc("TM::file", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (!block) return nullptr;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

void line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string* out, const char* format, ...) {
  // Caps a line at 255 characters: vsnprintf cuts longer text and still ends it with a zero.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *out += text;
  *out += '\n';
}

// position counts matches in playing order from 0, and scheduleMatch turns it into the index that
// match() takes.
void printResult(std::string* out, const Season& s, int position, std::int32_t seasonsPlayed) {
  const SeasonMatch& m = s.match(s.scheduleMatch(position));
  std::string tail;
  if (m.r.homePenalties || m.r.awayPenalties)
    tail += " pens " + std::to_string(m.r.homePenalties) + "-" + std::to_string(m.r.awayPenalties);
  if (m.r.extraTime) tail += " aet";
  // Month and day are stored from 0. With one season played, yearOffset 1, month 7 and day 14, the
  // date comes out as 2005-08-15.
  line(out, "RESULT %d %04d-%02d-%02d %d %d %d-%d%s", position + 1, 2003 + seasonsPlayed + m.yearOffset, m.month + 1,
       m.day + 1, m.homeTeam, m.awayTeam, m.r.homeGoals, m.r.awayGoals, tail.c_str());
}


}  // namespace

void printTable(std::string* out, Stage& st) {
  // Sorting fills order, which maps a place to a slot. The table rows and the slots are both
  // indexed by slot, so both are reached through it.
  st.sortTable();
  for (int p = 0; p < st.teamCount; ++p) {
    const TableRow& r = st.table[st.order[p]];
    line(out, "TABLE %d %d %d %d %d %d %d %d %d", p + 1, st.slots[st.order[p]], r.played, r.won, r.drawn, r.lost,
         r.goalsFor, r.goalsAgainst, r.points);
  }
}

namespace {

// Everything the run set up, undone in reverse order.
struct RunScope {
  RunScope() {
    CONFIG_create();
    FILESYS_init(0, 0);
  }
  ~RunScope() {
    // A run can fail before startOrResume asks for the manager, so its existence is checked first.
    if (CompetitionControl::exists()) CompetitionControl::instance()->shutdown();
    setFileLoader(nullptr);
    DB::PELUX::shutdown();
    FILESYS_shutdown();
    // The file system is already down at this point, so its exit handler is taken off to keep
    // process exit from shutting it down a second time.
    EXIT_removeHandler(FILESYS_shutdown);
    CONFIG_destroy();
  }
};

}  // namespace

std::uint64_t blockHash(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    // FNV-1a mixes the byte in before it multiplies; swapping the two steps gives other hashes.
    // The product wraps modulo 2^64, as unsigned arithmetic defines. Zero bytes return the
    // starting value.
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Takes the command from argv[1] and then flags with their values, writing each into *o as it
// goes. On false the options may be partly changed, so they must not be run. A value flag given
// twice keeps its last value.
bool parseRunOptions(int argc, const char* const* argv, RunOptions* o, std::string* error) {
  if (argc < 2 || (std::strcmp(argv[1], "season") != 0 && std::strcmp(argv[1], "career") != 0)) {
    *error = "usage: kova-comp season --data DIR --key K --team T --seed S [--mode season|tournament] "
             "[--save FILE] [--resume FILE] [--stop-after N]\n"
             "       kova-comp career --data DIR --key K --team T --seed S --seasons N [--save FILE] "
             "[--resume FILE] [--stop-after N] [--auto-transfers]";
    return false;
  }
  o->career = std::strcmp(argv[1], "career") == 0;
  if (o->career) o->mode = "career";
  // Accepts a whole decimal number within lo and hi. "12x" fails because end stops at the x, an
  // empty text because end never moves, and a number too big for long long through errno, which is
  // why errno is cleared first.
  auto number = [&](const char* text, long long lo, long long hi, long long* v) {
    char* end = nullptr;
    errno = 0;
    *v = std::strtoll(text, &end, 10);
    return errno == 0 && end && *end == '\0' && end != text && *v >= lo && *v <= hi;
  };
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    // This flag takes no value, so it is handled before the check that one follows.
    if (o->career && flag == "--auto-transfers") {
      o->autoTransfers = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "no value after " + flag;
      return false;
    }
    const char* value = argv[++i];
    long long v = 0;
    bool ok = true;
    // The numeric branches store the value before ok is looked at; a refused one is dropped with
    // the whole parse below. --seasons and --mode each belong to one command and count as unknown
    // options under the other.
    if (flag == "--data") o->dataDir = value;
    else if (flag == "--key") ok = number(value, 0, 1000, &v), o->key = static_cast<std::int32_t>(v);
    else if (flag == "--team") ok = number(value, 1, INT32_MAX, &v), o->team = static_cast<std::int32_t>(v);
    else if (flag == "--seed") ok = number(value, 0, UINT32_MAX, &v), o->seed = static_cast<std::uint32_t>(v);
    else if (flag == "--stop-after") ok = number(value, 0, 1000, &v), o->stopAfter = static_cast<std::int32_t>(v);
    else if (flag == "--seasons" && o->career) ok = number(value, 1, 100, &v), o->seasons = static_cast<std::int32_t>(v);
    else if (flag == "--mode" && !o->career) o->mode = value, ok = o->mode == "season" || o->mode == "tournament";
    else if (flag == "--save") o->saveFile = value;
    else if (flag == "--resume") o->resumeFile = value;
    else {
      *error = "unknown option " + flag;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + flag + ": " + value;
      return false;
    }
  }
  // The data folder has no default to fall back on, while key, team and seed keep the values
  // RunOptions gives them.
  if (o->dataDir.empty()) {
    *error = "--data DIR is required";
    return false;
  }
  return true;
}

namespace {

// The data set opened as the game opens it; false with the reason.
bool openDataSet(const std::string& dataDir, std::string* error) {
  g_dataDir = dataDir;
  // The database as the game loads it for the front end.
  const std::string mainPath = dataDir + "/cmn/kova.db";
  // The database name and the language file are set first, since selectMainDatabase takes no path
  // of its own.
  CONFIG_setString("DB_NAME", mainPath.c_str());
  DB::PELUX::setLanguage((dataDir + "/cmn/fe/eng.db").c_str());
  DB::PELUX::Database* main = DB::PELUX::selectMainDatabase();
  // A database without tables is refused like one that did not open.
  if (!main || main->tableCount() == 0) {
    *error = "cannot open " + mainPath;
    return false;
  }
  setFileLoader(loadFromDataDir);
  return true;
}

// The competition started, or resumed from the run's block; null with the reason.
CompetitionControl* startOrResume(const RunOptions& o, std::string* error) {
  CompetitionControl* control = CompetitionControl::instance();
  if (!control) {
    *error = "no memory for the competition manager";
    return nullptr;
  }
  // The mode is set ahead of both branches, so a fresh start already runs under it.
  control->setModeByName(o.mode.c_str());
  if (!o.resumeFile.empty()) {
    Bytes block;
    if (!readAll(o.resumeFile, &block)) {
      *error = "cannot read " + o.resumeFile;
      return nullptr;
    }
    if (!SeasonBlock::read(block.data(), static_cast<std::uint32_t>(block.size()))) {
      *error = o.resumeFile + ": " + SeasonBlock::lastError();
      return nullptr;
    }
  } else {
    // The pointer and the count 1 pass a list holding a single user team.
    control->start(o.key, &o.team, 1);
  }
  // Checked after both branches, so callers that get a control back can use its season without a
  // null test at first.
  if (!control->season()) {
    *error = "the competition of key " + std::to_string(o.key) + " could not be built";
    return nullptr;
  }
  return control;
}

// The running competition's block, into the save file when one is named.
bool writeBlock(const RunOptions& o, Bytes* block, std::string* error) {
  // The block is zeroed first so that bytes the writer leaves alone hash the same in every run. It
  // is filled even when no save file is named, because the callers hash it.
  block->assign(SeasonBlock::SIZE, 0);
  if (!SeasonBlock::write(block->data(), SeasonBlock::SIZE)) {
    *error = "the season block could not be written: " + SeasonBlock::lastError();
    return false;
  }
  if (!o.saveFile.empty()) {
    std::ofstream file(o.saveFile, std::ios::binary);
    file.write(reinterpret_cast<const char*>(block->data()), static_cast<std::streamsize>(block->size()));
    // A failed open also leaves the stream in its fail state, so this one test covers opening as
    // well as writing.
    if (!file) {
      *error = "cannot write " + o.saveFile;
      return false;
    }
  }
  return true;
}

}  // namespace

bool runSeason(const RunOptions& o, std::string* out, std::string* error) {
  // Declared first so that its destructor undoes the setup on every return below, the failing ones
  // included.
  RunScope scope;
  if (!openDataSet(o.dataDir, error)) return false;
  // Seeded before the competition is started, so that draws made while it is being built depend on
  // the seed too.
  MATH_seedRandom(o.seed);
  CompetitionControl* control = startOrResume(o, error);
  if (!control) return false;
  Season* season = control->season();
  const std::int32_t seasonsPlayed = control->seasonCount();
  // A resumed run leaves out the matches played before the save: resumed at position 40, its first
  // line is RESULT 41.
  int printed = o.resumeFile.empty() ? 0 : season->position();
  auto flush = [&] {
    // Asks the control for the season each time, because a rebuild deletes the old object. It
    // prints every match between the last one reported and the current position.
    for (Season* s = control->season(); s && printed < s->position(); ++printed) printResult(out, *s, printed, seasonsPlayed);
  };
  // Reports matches a fresh start has already passed; after a resume printed equals the position
  // and nothing comes out.
  flush();
  for (;;) {
    season = control->season();
    if (!season || season->currentMatch() < 0) break;
    if (o.stopAfter >= 0 && season->position() >= o.stopAfter) break;
    // Read before the match is simulated, since that step moves the season on to another current
    // match.
    const bool userMatch = season->match(season->currentMatch()).userMatch != 0;
    Fixture record;
    if (!control->simulateNext(&record, INT32_MAX)) break;
    flush();
    // Around a match the user plays the season is logged, deleted and built again.
    if (userMatch) {
      control->beforeMatch();
      control->rebuildSeason();
    }
  }
  // The last rebuild may have failed and left no season, which also ends the loop above, so the
  // two cases are told apart here.
  season = control->season();
  if (!season) {
    *error = "the season could not be rebuilt";
    return false;
  }
  // A run halted by stopAfter, or by a match that would not simulate, is not over, and its league
  // leader must not be reported as the winner.
  const bool over = season->position() >= season->matchCount();
  for (int i = 0; i < season->stageCount(); ++i) {
    Stage& st = season->stage(i);
    // Other kinds of stage get no table in the report.
    if (st.kind != STAGE_LEAGUE && st.kind != STAGE_GROUP) continue;
    if (season->stageCount() > 1) line(out, "STAGE %d", i);
    printTable(out, st);
  }
  for (int c = 0; c < control->competitionCount(); ++c) {
    // Competition 0 takes its winner from the league table when the first stage is a league, and
    // then only once all matches are played. The other cases ask competitionWinner.
    const bool league = season->stageCount() > 0 && season->stage(0).kind == STAGE_LEAGUE && c == 0;
    const std::int32_t winner = league ? (over ? season->leader() : Season::NO_WINNER) : season->competitionWinner(c);
    line(out, "WINNER %d %d", c, winner);
  }
  Bytes block;
  if (!writeBlock(o, &block, error)) return false;
  line(out, "HASH %016" PRIx64, blockHash(block.data(), block.size()));
  return true;
}

}  // namespace TM

namespace TM {

namespace {

// The league a team plays in now: the competition of the team selection's
// division list holding it (0 when none does).
std::int32_t leagueNow(std::int32_t team) {
  // The lists are searched in division order and the first hit wins. Without a control state the
  // division count is 0, so the answer is 0 as well.
  TeamSelect* select = TeamSelect::instance();
  CompetitionControl* control = CompetitionControl::instance();
  const int divisions = control->state() ? control->state()->divisionCount : 0;
  for (int d = 0; d < divisions && d < TeamSelect::LISTS; ++d) {
    const TeamSelect::TeamList& list = select->list(d);
    for (int k = 0; k < list.count; ++k)
      if (list.teams[k] == team) return select->competitionIdOfBlock(d);
  }
  return 0;
}

// Every offer above the player's value accepted.
void acceptOffers(CompetitionControl* control, std::string* out) {
  CareerTransferImpl& transfers = control->transfers();
  struct Sale {
    std::int32_t player, club, amount;
  };
  // Sales are gathered first and carried out afterwards, so that a completed sale cannot disturb
  // the offers while they are being walked by index.
  std::vector<Sale> sales;
  for (int k = 0; k < transfers.offerCount(); ++k) {
    Sale s{};
    if (!transfers.offer(k, &s.player, &s.club, &s.amount)) continue;
    const SquadEntry* e = transfers.find(s.player);
    // An offer equal to the value is not enough, and a player no longer found in the squad is
    // passed over.
    if (e && s.amount > e->value) sales.push_back(s);
  }
  for (const Sale& s : sales) {
    control->loadSquadState(s.player, transfers.team(), s.club, s.amount);
    line(out, "TRANSFER SELL %d %d %d", s.player, s.club, s.amount);
  }
}

// The squad's lowest-rated player transfer-listed.
void listWorst(CompetitionControl* control, std::string* out) {
  CareerTransferImpl& transfers = control->transfers();
  const SquadList& list = transfers.list();
  const SquadEntry* worst = nullptr;
  for (int i = 0; i < list.count && i < SquadList::ENTRIES; ++i)
    if (!worst || list.entries[i].overall < worst->overall) worst = &list.entries[i];
  // Ends without a line if the squad is empty or its lowest player is already listed; the next
  // lowest is not tried. On equal ratings the earlier entry is kept.
  if (!worst || worst->contractStatus == CareerTransferImpl::LISTED) return;
  // The id is copied because worst points into the squad list that setStatus works on.
  const std::int32_t player = worst->playerId;
  transfers.setStatus(player, CareerTransferImpl::LISTED);
  line(out, "TRANSFER LIST %d", player);
}

// The platform random source reseeded for a week of the career from the run's
// seed, the season, the matches played and the career date: every week draws
// the same whether the career ran straight through or was saved and resumed.
void seedWeek(CompetitionControl* control, const RunOptions& o) {
  // With seed 7, season count 0, position 3 and date 10 the seed is 7 + 23757 + 1047290 = 1071054.
  // The sum is unsigned and may wrap; a missing season counts as position 0.
  const Season* season = control->season();
  const auto position = static_cast<std::uint32_t>(season ? season->position() : 0);
  const auto date = static_cast<std::uint32_t>(control->careerDate());
  MATH_seedRandom(o.seed + 1000003u * static_cast<std::uint32_t>(control->seasonCount()) + 7919u * position +
                  104729u * date);
}

// One career season week by week: the training centre's advance, the weekly
// step, and each user match between the match start and the screen after it.
// With stopAfter at 0 or above it stops before the week that would follow
// that many matches of the season; *stopped says so.
bool playCareerSeason(CompetitionControl* control, const RunOptions& o, std::int32_t stopAfter, bool* stopped,
                      std::string* out, std::string* error) {
  *stopped = false;
  // The worst player is listed as a season starts (a resumed one was already).
  if (o.autoTransfers && control->season() && control->season()->position() == 0) listWorst(control, out);
  // The limit turns a season that never runs out of matches into an error instead of an endless
  // loop.
  for (int guard = 0; guard < 5000; ++guard) {
    Season* season = control->season();
    if (!season) {
      *error = "the season could not be rebuilt";
      return false;
    }
    if (season->currentMatch() < 0) return true;
    if (stopAfter >= 0 && season->position() >= stopAfter) {
      *stopped = true;
      return true;
    }
    // Reseeding has to come before the advance and the weekly step, so that whatever they draw
    // depends on the week alone and not on earlier draws.
    seedWeek(control, o);
    const std::int32_t weeks = control->advanceWeek(true);
    // When two or more weeks were advanced, no match is played in this pass and the loop goes
    // round to seed and advance again.
    const bool walk = weeks < 2;
    control->weeklyStep(walk);
    if (o.autoTransfers) acceptOffers(control, out);
    if (!walk) continue;
    // Fetched again because the weekly step can move the season on, perhaps past its last match.
    season = control->season();
    if (season->currentMatch() < 0) return true;
    // The order matters: the season is logged and rebuilt before the match, simulated, then
    // rebuilt once more before the screen after the match is handled.
    control->beforeMatch();
    control->rebuildSeason();
    Fixture record;
    control->simulateNext(&record, INT32_MAX);
    control->rebuildSeason();
    control->afterMatchScreen();
  }
  *error = "the career season does not end";
  return false;
}

// Called after seasonEnd and before rollover, while the control still describes the season just
// played; that is why the count gets 1 added. The position is stored from 0 as well.
void printSeasonEnd(CompetitionControl* control, std::string* out) {
  CareerManagerImpl& career = control->career();
  const CareerRecord& r = career.record();
  line(out, "SEASON %d league %d team %d position %d of %d", control->seasonCount() + 1, career.leagueId(),
       career.userTeam(), r.summary.position + 1, r.summary.teamCount);
  static const char* const kStates[] = {"pending", "failed", "met"};
  for (int i = 0; i < r.objectiveCount && i < CareerRecord::OBJECTIVES; ++i) {
    const CareerObjective& ob = r.objectives[i];
    // The status indexes kStates; a value above 2 is printed as pending rather than read past the
    // array.
    line(out, "OBJECTIVE %d %d %s", ob.kind, ob.target, kStates[ob.status < 3 ? ob.status : 0]);
  }
  line(out, "PRESTIGE %d level %d", career.prestigePoints(), career.prestigeLevel());
  line(out, "BUDGET %d", career.weeklyBudget());
}

}  // namespace

bool runCareer(const RunOptions& o, std::string* out, std::string* error) {
  RunScope scope;
  if (!openDataSet(o.dataDir, error)) return false;
  MATH_seedRandom(o.seed);
  CompetitionControl* control = startOrResume(o, error);
  if (!control) return false;
  // A resumed block can bring its own mode, so the mode is checked after the start and not taken
  // from the command.
  if (control->mode() != CompetitionControl::MODE_CAREER) {
    *error = "not a career";
    return false;
  }
  // A club outside the key's league would manage a season it has no fixtures in.
  if (o.resumeFile.empty() && leagueNow(o.team) != control->career().leagueId()) {
    *error = "team " + std::to_string(o.team) + " does not play in the competition of key " + std::to_string(o.key);
    return false;
  }
  Bytes block;
  for (int s = 0; s < o.seasons; ++s) {
    bool stopped = false;
    // stopAfter reaches the last season alone. With 3 seasons and a stop after 10 matches, the
    // first two calls get -1 and the third gets 10.
    if (!playCareerSeason(control, o, s + 1 == o.seasons ? o.stopAfter : -1, &stopped, out, error)) return false;
    // A stopped season skips the season end and the rollover, so the saved block stays in
    // mid-season and can be resumed there.
    if (stopped) break;
    // Seeded once more so that the season end and rollover draw the same after a resume.
    seedWeek(control, o);
    control->seasonEnd();
    printSeasonEnd(control, out);
    // Both lists are copied by value before the rollover, which prepares the next season.
    // leagueNow is asked afterwards, so the lines show the league each club has moved to.
    const TmControlImpl::OutcomeList promoted = control->state()->promoted;
    const TmControlImpl::OutcomeList relegated = control->state()->relegated;
    control->rollover();
    const CareerManagerImpl& career = control->career();
    line(out, "MONEY %d team-prestige %d level %d league %d", control->transferMoney(), career.teamPrestige(),
          career.prestigeLevel(), career.leagueId());
    for (int k = 0; k < promoted.count && k < 8; ++k)
      line(out, "PROMOTED %d league %d", promoted.teams[k], leagueNow(promoted.teams[k]));
    for (int k = 0; k < relegated.count && k < 8; ++k)
      line(out, "RELEGATED %d league %d", relegated.teams[k], leagueNow(relegated.teams[k]));
  }
  if (!writeBlock(o, &block, error)) return false;
  line(out, "HASH %016" PRIx64, blockHash(block.data(), block.size()));
  return true;
}

bool parseManagerOptions(int argc, const char* const* argv, ManagerRunOptions* o, std::string* error) {
  const char* usage = "usage: kova-comp manager --data DIR (--home H --away A | --many N)";
  if (argc < 2 || std::strcmp(argv[1], "manager") != 0) {
    *error = usage;
    return false;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      *error = "no value after " + flag;
      return false;
    }
    const char* value = argv[++i];
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value, &end, 10);
    // Worked out for every flag, though --data ignores it. The lower limit of 1 leaves 0 free to
    // mean that a number was not given, which the last check relies on.
    const bool number = errno == 0 && end && *end == '\0' && end != value && v >= 1 && v <= 200000;
    if (flag == "--data") {
      o->dataDir = value;
      continue;
    }
    if (flag != "--home" && flag != "--away" && flag != "--many") {
      *error = "unknown option " + flag;
      return false;
    }
    if (!number) {
      *error = "bad value for " + flag + ": " + value;
      return false;
    }
    (flag == "--home" ? o->home : flag == "--away" ? o->away : o->many) = static_cast<std::int32_t>(v);
  }
  // Either --many or both clubs must be given. If all three are, runManager goes by --many.
  if (o->dataDir.empty() || (o->many == 0 && (o->home == 0 || o->away == 0))) {
    *error = usage;
    return false;
  }
  return true;
}

bool runManager(const ManagerRunOptions& o, std::string* out, std::string* error) {
  RunScope scope;
  if (!openDataSet(o.dataDir, error)) return false;
  // Declared after scope and so destroyed before it: the tuning tables are reset while the
  // database and file system are still up.
  struct TablesGone {
    ~TablesGone() { LUDO::LudoData::reset(); }
  } tablesGone;
  if (!LUDO::LudoData::ready()) {
    const LUDO::LudoData* d = LUDO::LudoData::instance();
    *error = std::string("the manager mode's tuning tables (") + LUDO::LUDO_FILE_NAME + ") are absent" +
             (d ? ": " + d->lastError() : std::string()) + "; no match is played";
    return false;
  }
  // Built apart from out so that the hash covers the match report alone, and a failing run adds
  // nothing to out.
  std::string report;
  if (o.many == 0) {
    LUDO::SimGameMatch* m = LUDO::SimGameMatch::create(o.home, o.away);
    if (!m || !m->usable()) {
      LUDO::SimGameMatch::destroy(m);
      *error = "the match " + std::to_string(o.home) + " against " + std::to_string(o.away) + " cannot be made";
      return false;
    }
    // A club without a line-up would play with nobody: refused.
    for (const LUDO::LudoSimGameDetail* side : {m->home(), m->away()})
      if (side->manager->entryCount() == 0) {
        // Worked out before the match is destroyed, because the comparison still needs m.
        const std::int32_t team = side == m->home() ? o.home : o.away;
        LUDO::SimGameMatch::destroy(m);
        *error = "team " + std::to_string(team) + " has no line-up; no match is played";
        return false;
      }
    line(&report, "MATCH %d %d", o.home, o.away);
    report += LUDO::matchRecord(*m);
    LUDO::SimGameMatch::destroy(m);
  } else {
    const std::int32_t user = LDM::LdmDatabase::instance()->firstInt("juserteam", "teamid");
    const std::int32_t league = LDM::LdmDatabase::instance()->getInt2("leagueteamlinks", "leagueid", -1, user);
    std::int32_t teams[24];
    const int n = DebugDB::instance()->leagueTeams(league, teams, 24);
    // Two teams are the least the pairing can take: with one, the remainder by n - 1 below would
    // divide by zero.
    if (n < 2) {
      *error = "the user team's league " + std::to_string(league) + " has fewer than two teams";
      return false;
    }
    LUDO::MatchTotals totals;
    for (std::int32_t k = 0; k < o.many; ++k) {
      const int h = k % n;
      // The offset from h runs from 1 to n - 1, so a team never meets itself. With 4 teams, k = 0
      // pairs 0 with 1, k = 4 pairs 0 with 2 and k = 8 pairs 0 with 3. After 12 matches each
      // ordered pair has come up once and k = 12 starts over.
      const int a = (h + 1 + (k / n) % (n - 1)) % n;
      LUDO::SimGameMatch* m = LUDO::SimGameMatch::create(teams[h], teams[a]);
      // A match that could not be created is left out of the totals, so the averages divide by the
      // matches added and not by the number asked for.
      if (m) totals.add(*m);
      LUDO::SimGameMatch::destroy(m);
    }
    // With no match counted the divisor is 1, which prints zeros instead of dividing by zero.
    const double games = totals.matches ? static_cast<double>(totals.matches) : 1.0;
    line(&report, "MATCHES %" PRId64 " league %d", totals.matches, league);
    line(&report, "AVERAGE goals %.3f yellow %.3f red %.3f penalties %.3f", static_cast<double>(totals.goals) / games,
         static_cast<double>(totals.yellows) / games, static_cast<double>(totals.reds) / games,
         static_cast<double>(totals.penalties) / games);
    line(&report,
         "CHECK scorerless %" PRId64 " offpitch %" PRId64 " unconverted %" PRId64 " overlong %" PRId64
         " crowded %" PRId64,
         totals.goalsWithoutScorer, totals.scorersOffPitch, totals.unconverted, totals.overlongPlayers,
         totals.crowdedMinutes);
  }
  *out += report;
  line(out, "HASH %016" PRIx64,
       blockHash(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
  return true;
}

}  // namespace TM
