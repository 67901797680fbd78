/*
 * Decodes binary competition scripts and carries out the slot and table work of the stages they
 * describe. A file is loaded into a buffer the Script owns, selectBlock copies one block out of
 * it, and readHeader, readStage and readMatch then move a shared cursor through that copy. They
 * must be called in that order, with each stage's matches read to the end before the next stage.
 * The first failure is kept and stops further stages and matches, so a 0 from a reader has to be
 * told apart with failed().
 */
#include "competitions/tm_script.h"

#include <cstdio>
#include <cstring>

#include "competitions/tm_random.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace TM {

namespace {
// An entry's place is its script index, so the order must not change. Index 0 has no file, and
// scriptFileName gives null for it as it does outside the range.
constexpr const char* kFiles[SCRIPT_COUNT] = {
    nullptr,
    "data\\cmn\\fe\\england.trm",
    "data\\cmn\\fe\\france.trm",
    "data\\cmn\\fe\\germany.trm",
    "data\\cmn\\fe\\spain.trm",
    "data\\cmn\\fe\\italy.trm",
    "data\\cmn\\fe\\austria.trm",
    "data\\cmn\\fe\\belgium.trm",
    "data\\cmn\\fe\\brazil.trm",
    "data\\cmn\\fe\\denmark.trm",
    "data\\cmn\\fe\\holland.trm",
    "data\\cmn\\fe\\norway.trm",
    "data\\cmn\\fe\\portugal.trm",
    "data\\cmn\\fe\\scotland.trm",
    "data\\cmn\\fe\\sweden.trm",
    "data\\cmn\\fe\\usa.trm",
    "data\\cmn\\fe\\korea.trm",
    "data\\cmn\\fe\\swiss.trm",
    "data\\cmn\\fe\\euro.trm",
};
}  // namespace

const char* scriptFileName(int index) { return index > 0 && index < SCRIPT_COUNT ? kFiles[index] : nullptr; }

// --- The reader ---------------------------------------------------------------------------------

bool Script::fail(const char* what) {
  // Keeps the first message, since later failures tend to follow from it. It returns false
  // throughout, so checks can be written as a condition or fail(...). A block_ of -1 means no
  // block has been chosen yet.
  if (!failed_) {
    failed_ = true;
    char text[256];
    if (block_ >= 0)
      std::snprintf(text, sizeof text, "%s, block %d: %s", name_, block_, what);
    else
      std::snprintf(text, sizeof text, "%s: %s", name_, what);
    error_ = text;
  }
  return false;
}

// Copies the bytes into a buffer of its own, so the caller may free them straight afterwards.
// Anything loaded before is released and its error cleared.
bool Script::loadBytes(const std::uint8_t* bytes, std::size_t size, const char* name) {
  release();
  failed_ = false;
  error_.clear();
  block_ = -1;
  std::snprintf(name_, sizeof name_, "%s", name ? name : "script");
  if (size > static_cast<std::size_t>(SCRIPT_MAX_FILE)) return fail("larger than 32768 bytes");
  if (size < 4) return fail("shorter than its header");
  file_ = static_cast<std::uint8_t*>(MEM_alloc("TM::script file", SCRIPT_MAX_FILE, 0));
  if (!file_) return fail("no memory for the file");
  std::memcpy(file_, bytes, size);
  fileSize_ = static_cast<std::int32_t>(size);
  blockCount_ = file_[0];
  // The first byte is the block count, and a table of two-byte offsets starts at byte 4. Three
  // blocks thus need at least 4 + 6 = 10 bytes.
  if (4 + 2 * blockCount_ > fileSize_) return fail("its block table runs past the end");
  return true;
}

bool Script::load(int index) {
  const char* path = scriptFileName(index);
  // The state is reset here as well as in loadBytes, so that a bad index or a missing file is
  // reported under its own name and not hidden by an older error.
  release();
  failed_ = false;
  error_.clear();
  block_ = -1;
  std::snprintf(name_, sizeof name_, "%s", path ? path : "script index");
  if (!path) {
    char what[48];
    std::snprintf(what, sizeof what, "no script file for index %d", index);
    return fail(what);
  }
  std::int32_t size = 0;
  FileLoader loader = fileLoader();
  void* block = loader ? loader(path, &size) : nullptr;
  if (!block) return fail("cannot be loaded");
  const bool ok = size >= 0 && loadBytes(static_cast<const std::uint8_t*>(block), static_cast<std::size_t>(size), path);
  // loadBytes has made its own copy or refused the data, so the loader's block is freed either
  // way.
  MEM_free(block);
  return ok;
}

// Can be called repeatedly, because the pointer is cleared after the free. The error text is left
// in place and stays readable.
void Script::release() {
  if (file_) MEM_free(file_);
  file_ = nullptr;
  fileSize_ = 0;
  blockCount_ = 0;
  copySize_ = 0;
  cursor_ = 0;
  stagesLeft_ = 0;
}

// Starts reading the given block from its first byte. An earlier failure is not cleared here; that
// takes a new load.
bool Script::selectBlock(int i) {
  block_ = i;
  copySize_ = 0;
  cursor_ = 0;
  stagesLeft_ = 0;
  if (!file_) return fail("no file loaded");
  if (i < 0 || i >= blockCount_) return fail("no such block");
  // The offset is stored high byte first: the bytes 0x01 0x2C give 300. It must point behind the
  // offset table and inside the file.
  const std::int32_t offset = file_[4 + 2 * i] << 8 | file_[5 + 2 * i];
  if (offset < 4 + 2 * blockCount_ || offset >= fileSize_) return fail("its offset lies outside the file");
  std::int32_t end = offset;
  while (end < fileSize_ && file_[end] != 0xFF) ++end;
  if (end >= fileSize_) return fail("no end byte 0xFF");
  if (end - offset + 1 > SCRIPT_MAX_BLOCK) return fail("longer than 5003 bytes");
  // The closing 0xFF is counted and copied too, which is why the readers compare the cursor with
  // copySize_ - 1.
  copySize_ = end - offset + 1;
  std::memcpy(copy_, file_ + offset, static_cast<std::size_t>(copySize_));
  return true;
}

bool Script::byte(std::uint8_t* out) {
  // The block's final 0xFF is never an operand: reading it runs off the block.
  if (cursor_ >= copySize_ - 1) return fail("an operation runs past the end of the block");
  *out = copy_[cursor_++];
  return true;
}

bool Script::readHeader(CompetitionHeader* header) {
  std::memset(header, 0, sizeof *header);
  stagesLeft_ = 0;
  for (;;) {
    std::uint8_t op = 0, v = 0;
    if (!byte(&op)) return false;
    // Operation 0 ends the header. Here it has no operand, whereas inside a stage it carries the
    // group id. Operations not handled below are skipped as single bytes.
    if (op == 0) return true;
    if (op == 1) {
      if (!byte(&header->op1)) return false;
    } else if (op == 32) {
      if (!byte(&v)) return false;
      if (v > SCRIPT_MAX_STAGES) return fail("more than 100 stages");
      // Kept one too high because readStage stops below 2. With 3 stages it starts at 4, the reads
      // happen at 4, 3 and 2, and the fourth call returns 0.
      stagesLeft_ = v + 1;
    } else if (op == 43) {
      if (!byte(&v)) return false;
      if (v > 12) return fail("more than 12 outcome triples");
      header->outcomeCount = v;
      for (int k = 0; k < v; ++k) {
        CompetitionHeader::Outcome& o = header->outcomes[k];
        if (!byte(&o.position) || !byte(&o.code) || !byte(&o.type)) return false;
      }
    }
  }
}

int Script::readStage(Stage* s) {
  if (failed_ || stagesLeft_ < 2) return 0;
  --stagesLeft_;
  std::memset(s, 0, sizeof *s);
  ++stagesRead_;
  // Reads a count and then that many triples, spreading each over three parallel arrays. The count
  // is checked against the room first, so nothing is written past the arrays.
  auto triples = [&](int room, std::uint8_t* count, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c,
                     const char* tooMany) {
    std::uint8_t n = 0;
    if (!byte(&n)) return false;
    if (n > room) return fail(tooMany);
    *count = n;
    for (int k = 0; k < n; ++k)
      if (!byte(&a[k]) || !byte(&b[k]) || !byte(&c[k])) return false;
    return true;
  };
  for (;;) {
    std::uint8_t op = 0;
    if (!byte(&op)) return 0;
    // Operation 8 ends the stage's description and leaves the cursor on its first match entry.
    if (op == 8) break;
    std::uint8_t v = 0, ignored = 0;
    bool ok = true;
    switch (op) {
      case 0: ok = byte(&s->groupId); break;
      case 5: ok = byte(&s->kind); break;
      // The operand is not used but has to be consumed, or it would be taken for the next
      // operation.
      case 6: ok = byte(&ignored); break;
      case 7: ok = byte(&s->stageNumber) && (s->stageNumber < 16 || fail("a stage number above 15")); break;
      case 9: ok = byte(&s->takeTeams); break;
      case 11: ok = byte(&s->reserved11[0]) && byte(&s->reserved11[1]) && byte(&s->reserved11[2]); break;
      case 12: ok = byte(&s->teamCount) && (s->teamCount <= STAGE_MAX_SLOTS || fail("more than 64 slots")); break;
      case 13:
        ok = triples(STAGE_MAX_QUALIFIERS, &s->qualifierCount, s->qualifierPositions, s->qualifierGroups,
                     s->qualifierSlots, "more than 32 qualifiers");
        // Slots and positions later serve as array indexes, so each must lie below 64.
        for (int k = 0; ok && k < s->qualifierCount; ++k)
          if (s->qualifierSlots[k] >= STAGE_MAX_SLOTS || s->qualifierPositions[k] >= STAGE_MAX_SLOTS)
            ok = fail("a qualifier names a slot or position beyond 64");
        break;
      case 14: ok = byte(&s->tieMode); break;
      case 15:
        ok = byte(&v) && (v <= STAGE_MAX_TIEBREAKS || fail("more than 10 tie-break rules"));
        s->tieBreakCount = v;
        for (int k = 0; ok && k < v; ++k) ok = byte(&s->tieBreaks[k]);
        break;
      case 17: ok = byte(&s->roundNumber); break;
      case 19: ok = byte(&s->reserved19); break;
      case 20: ok = byte(&s->meetings); break;
      case 26: ok = byte(&s->poolTarget); break;
      case 37: ok = byte(&s->shuffle); break;
      case 41: {
        ok = triples(STAGE_MAX_SOURCES, &s->sourceCount, s->sourceLists, s->sourceTypes, s->sourceCounts,
                     "more than 10 sources");
        // Every count is a byte, so ten sources could name far more teams than there are slots;
        // the sum is checked as well as each list number.
        int total = 0;
        for (int k = 0; ok && k < s->sourceCount; ++k) {
          total += s->sourceCounts[k];
          if (s->sourceLists[k] >= 8) ok = fail("a source names a list beyond 7");
        }
        if (ok && total > STAGE_MAX_SLOTS) ok = fail("sources name more than 64 teams");
        break;
      }
      case 42: ok = byte(&s->poolFlag); break;
      default: break;  // an operation without operand (the previous stage's 0xFE among them)
    }
    if (!ok) return 0;
  }
  return 1;
}

int Script::readMatch(ScriptMatch* e) {
  if (failed_) return 0;
  if (cursor_ >= copySize_ - 1) {
    fail("match entries run past the end of the block");
    return 0;
  }
  // 0xFE closes the stage's matches. The cursor stays on it, and the next readStage steps over it
  // as an operation without operand.
  if (copy_[cursor_] == 0xFE) return 0;
  // An entry is 8 bytes and must fit before the closing 0xFF.
  if (copySize_ - 1 - cursor_ < 8) {
    fail("a match entry runs past the end of the block");
    return 0;
  }
  const std::uint8_t* p = copy_ + cursor_;
  if (p[4] > 6 || p[5] < 1 || p[5] > 31 || p[6] > 11 || p[7] > 1) {
    fail("a match entry with a bad date");
    return 0;
  }
  // Slots are signed, so bytes from 128 upwards turn negative; checkScript refuses those.
  e->homeSlot = static_cast<std::int8_t>(p[0]);
  e->awaySlot = static_cast<std::int8_t>(p[1]);
  e->reserved[0] = p[2];
  e->reserved[1] = p[3];
  e->weekday = p[4];
  // The file counts days from 1 and memory from 0, while months are counted from 0 in both.
  e->day = static_cast<std::uint8_t>(p[5] - 1);
  e->month = p[6];
  e->yearOffset = p[7];
  cursor_ += 8;
  ++matchesRead_;
  return 1;
}

// Walks each block the way a real reader has to, and adds two checks the readers do not make:
// every match must name slots inside its own stage, and a block may hold 1000 matches at most.
bool checkScript(const std::uint8_t* bytes, std::size_t size, const char* name, std::string* error) {
  Script s;
  bool ok = s.loadBytes(bytes, size, name);
  Stage stage;
  for (int b = 0; ok && b < s.blockCount(); ++b) {
    CompetitionHeader h;
    ok = s.selectBlock(b) && s.readHeader(&h);
    int stages = 0, matches = 0;
    while (ok && s.readStage(&stage)) {
      ++stages;
      ScriptMatch m;
      while (s.readMatch(&m)) {
        ++matches;
        if (m.homeSlot < 0 || m.awaySlot < 0 || m.homeSlot >= stage.teamCount || m.awaySlot >= stage.teamCount) {
          ok = false;
          if (error) *error = std::string(name) + ", block " + std::to_string(b) + ": a match names a slot outside its stage";
          return false;
        }
      }
      // readMatch returns 0 at the end of the entries and on an error alike, so the error flag
      // decides.
      ok = !s.failed();
    }
    ok = ok && !s.failed();
    if (ok && matches > SCRIPT_MAX_MATCHES) {
      if (error) *error = std::string(name) + ", block " + std::to_string(b) + ": more than 1000 matches";
      return false;
    }
  }
  if (!ok && error) *error = s.error();
  return ok;
}

// --- Stages -------------------------------------------------------------------------------------

void Stage::sortTable() {
  const int n = teamCount;
  for (int i = 0; i < n; ++i) order[i] = static_cast<std::uint8_t>(i);
  auto points = [&](int i) { return table[order[i]].points; };
  auto diff = [&](int i) {
    const TableRow& r = table[order[i]];
    // The goal difference is cut to a signed 16-bit value before it is compared.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(r.goalsFor - r.goalsAgainst));
  };
  auto swap = [&](int i) {
    const std::uint8_t t = order[i];
    order[i] = order[i + 1];
    order[i + 1] = t;
  };
  // Bubble passes from the end towards the front, swapping only on strictly
  // lower points, so equal points keep their slot order.
  for (int pass = 0; pass < n; ++pass)
    for (int i = n - 2; i >= 0; --i)
      if (points(i) < points(i + 1)) swap(i);
  // The rules run in their listed order and only among neighbours equal on points; other rule
  // numbers do nothing. Rule 6 puts the better goal difference first, and rule 1 puts more goals
  // scored first where the difference is equal too. Two teams on 10 points with +3 and +5 change
  // places under rule 6.
  for (int k = 0; k < tieBreakCount; ++k) {
    const std::uint8_t rule = tieBreaks[k];
    if (rule != 6 && rule != 1) continue;
    for (int pass = 0; pass < n; ++pass)
      for (int i = 0; i + 1 < n; ++i) {
        if (points(i) != points(i + 1)) continue;
        if (rule == 6 && diff(i + 1) > diff(i)) swap(i);
        if (rule == 1 && diff(i + 1) == diff(i) && table[order[i + 1]].goalsFor > table[order[i]].goalsFor) swap(i);
      }
  }
}

std::int32_t Stage::teamAt(int position) const {
  // In these modes the position is ignored and the winner of the first pair is returned; a value
  // other than 1 picks the second slot. In the others order is read as it stands, so sortTable has
  // to run first.
  if (tieMode == 2 || tieMode == 3) return winners[0] == 1 ? slots[0] : slots[1];
  if (position < 0 || position >= teamCount) return 0;
  return slots[order[position]];
}

// s is the first slot of a pair, and its partner s + 1 must still lie inside the array. The result
// is 0 otherwise.
std::int32_t Stage::pairWinner(int s) const {
  if (s < 0 || s + 1 >= STAGE_MAX_SLOTS) return 0;
  return winners[s] == 1 ? slots[s] : slots[s + 1];
}

bool Stage::isFilled() {
  int filled = 0;
  for (int i = 0; i < teamCount; ++i)
    if (slots[i] != 0) ++filled;
  if (filled == teamCount) return true;
  // More than a test: if the pool holds exactly as many teams as there are empty slots, they are
  // moved in, in slot order. With 8 slots, 5 filled and 3 pooled teams this succeeds; with 2
  // pooled nothing changes.
  if (poolSize + filled != teamCount) return false;
  int p = 0;
  for (int i = 0; i < teamCount && p < poolSize; ++i)
    if (slots[i] == 0) slots[i] = pool[p++];
  taken = teamCount;
  return true;
}

void Stage::shuffleSlots() {
  std::int32_t result[STAGE_MAX_SLOTS] = {};
  const int n = teamCount;
  for (int i = 0; i < n; ++i) {
    // Draws a rank from 1 to n - i among the teams not yet taken. One draw is made per place, so
    // changing their number would alter later results for the same seed.
    const int k0 = Random::instance()->next(1) % (n - i) + 1;
    int k = k0;
    for (int j = 0; j < n; ++j) {
      if (slots[j] <= 0) continue;
      if (--k == 0) {
        result[i] = slots[j];
        // The minus sign marks a team as taken. From 10, 20, 30 a rank of 2 takes 20; a second
        // rank of 2 then counts 10, skips -20 and takes 30.
        slots[j] = -slots[j];
        break;
      }
    }
  }
  for (int i = 0; i < n; ++i) slots[i] = result[i];
}

void Stage::open() {
  // The ids are copied from the slots at this moment, so the slots must be filled and shuffled
  // beforehand.
  for (int i = 0; i < teamCount; ++i) table[i].teamId = slots[i];
  state = STAGE_OPEN;
}

// Empty slots hold 0, so asking for team 0 tells whether one is left.
bool Stage::contains(std::int32_t team) const {
  for (int i = 0; i < teamCount; ++i)
    if (slots[i] == team) return true;
  return false;
}

}  // namespace TM
