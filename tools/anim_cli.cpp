/*
 * Runs the anim commands and turns their outcome into an exit status. The list command loads one
 * bank by itself, while check sets up the animation data and then tests three things against it:
 * the clip library, the keeper tables and the shot archives. Those tests share one Gaps counter
 * and go on after a gap, so that one run can show many; the final count decides the status. The
 * set-up has to come first, since the shot archives register beside what it loaded, and the
 * teardown follows whether it worked or not.
 */
#include "tools/anim_cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "actions/keeper_tables.h"
#include "anim/actor_tables.h"
#include "anim/clip_check.h"
#include "anim/seq_bank.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "platform/big.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "present/cutscene_engine.h"
#include "tools/anim_sheet.h"
#include "tools/clip_library.h"
#include "tools/fileutil.h"

namespace tools {

const char kAnimHelp[] =
    "  anim list FILE             list the entries of the sequence bank FILE (an\n"
    "                             animlist.bin): index, name, type, category, flag\n"
    "                             word, then each property with its values\n"
    "  anim check DIR             check the data set DIR (the folder holding cmn/)\n"
    "                             as a match start does: the clips, move groups and\n"
    "                             lists the match looks up, the searches it makes,\n"
    "                             the table limits, the keeper tables and the\n"
    "                             cut-scenes' shot banks (their body animations\n"
    "                             beside the global bank's, two shots at once);\n"
    "                             lists every gap and fails when there is one\n"
    "  anim sheet NAME OUT        draw a contact sheet of the clip NAME of the game's\n"
    "                             clip library into the PNG file OUT\n";

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int failed(const std::string& what) {
  std::fprintf(stderr, "kova-data: %s\n", what.c_str());
  return kFailed;
}

// The name is looked up by type number, so the order of kNames must follow the type values; type 0
// and types from 8 up print as a question mark.
const char* typeName(std::uint32_t type) {
  static const char* const kNames[] = {"?", "sequence", "ball-track", "blend-set", "ladder", "move-group", "list",
                                       "camera"};
  return type < 8 ? kNames[type] : "?";
}

// Prints a property's values by the layout of its id's kind.
void printProperty(const Animation::SequenceProperty* p) {
  const int kind = Animation::PropertyKind(p->id);
  std::printf(" %u@%d", p->id, p->time);
  auto f = [&](int at) { std::printf(" %.4g", static_cast<double>(p->F32At(at))); };
  auto u16 = [&](int at) { std::printf(" %u", p->U16At(at)); };
  // The halfword is read unsigned and cast to 16 signed bits, so a stored 65535 prints as -1.
  auto s16 = [&](int at) { std::printf(" %d", static_cast<std::int16_t>(p->U16At(at))); };
  auto u32 = [&](int at) { std::printf(" %u", p->U32At(at)); };
  std::printf("(");
  // A kind without a case prints empty parentheses, so the record still shows its id and time. A
  // kind 4 record at time 12 that holds 0.5 ends in @12( 0.5 ).
  switch (kind) {
    case 1:  // angle, distance, height, three words
      f(4), u16(8), u16(10);
      break;
    case 2:  // angle, distance, height
      f(4), u16(8), u16(10);
      break;
    case 3:
      u32(4);
      break;
    case 4:
      f(4);
      break;
    case 6:
      f(4), f(8), f(12);
      break;
    case 8:
      u16(4);
      break;
    case 9:  // end, offset x, y, z (1/1024)
    case 11:
      u16(4), s16(8), s16(10), s16(12);
      break;
    case 10:
      u16(4), u32(8), u32(12), u32(16), u32(20);
      break;
    case 13:  // flag, end tick, angle, distance, height
      std::printf(" %u", p->body()[0]);
      u32(8), f(12), u16(16), u16(18);
      break;
    case 17:  // angle, distance, height, normal, velocity, step, restitution, friction
      f(4), u16(8), u16(10);
      // Nine floats at offsets 12 to 44: three each for normal and velocity, then step,
      // restitution and friction. The normal's z is at 20.
      for (int i = 0; i < 9; ++i) f(12 + 4 * i);
      break;
    default:
      break;
  }
  std::printf(" )");
}

// Each entry is one line of tab-separated fields, and a sequence's properties follow in a last
// field. An unreadable file or a bank that Create refuses gives status 1 before anything goes to
// standard output.
int list(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readFile(path, &bytes, &error)) return failed(error);
  Animation::ResetBankList();
  Animation::SequenceBank* bank = Animation::SequenceBank::Create(bytes.data(), bytes.size(), nullptr);
  if (!bank) return failed(path + ": " + Animation::SequenceBank::LastError());
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    const Animation::SequenceBankEntry* e = bank->Entry(i);
    std::printf("%u\t%s\t%s\t%u\t0x%X", i, e->name, typeName(e->GetType()), e->category, e->flags);
    if (e->GetType() == Animation::kEntrySequence) {
      const auto* s = static_cast<const Animation::Sequence*>(e);
      std::printf("\t");
      for (int k = 0; k < s->propertyCount; ++k) printProperty(s->properties[k]);
    }
    std::printf("\n");
  }
  Animation::SequenceBank::Release(bank);
  Animation::ResetBankList();
  return 0;
}

struct Gaps {
  int count = 0;
};

// Callback for CheckClipLibrary, with a Gaps as its context pointer. kKinds is indexed by the
// ClipGap value, so its order must match that enum.
void printGap(void* context, Animation::ClipGap kind, const char* message) {
  static const char* const kKinds[] = {"missing", "search", "limit"};
  std::printf("%s: %s\n", kKinds[static_cast<int>(kind)], message);
  ++static_cast<Gaps*>(context)->count;
}

// The keeper tables: they load, and every clip they name is a sequence of the bank.
void checkKeeperTables(const std::string& dir, const Animation::SequenceBank* bank, Gaps* gaps) {
  const std::string path = dir + "/cmn/be/keeper.bin";
  KeeperTables::Tables* t = KeeperTables::LoadFile(path.c_str());
  if (!t) {
    std::printf("missing: keeper tables: %s\n", KeeperTables::LastError());
    ++gaps->count;
    return;
  }
  // A null clip name is passed over without a gap. A name counts as missing both when the bank
  // lacks it and when it belongs to an entry that is no sequence.
  auto named = [&](const char* clip) {
    const Animation::SequenceBankEntry* e = clip ? bank->FindByName(clip) : nullptr;
    if (clip && (!e || e->GetType() != Animation::kEntrySequence)) {
      std::printf("missing: the keeper tables name the missing clip \"%s\"\n", clip);
      ++gaps->count;
    }
  };
  for (int i = 0; i < t->saveCount; ++i) {
    named(t->saves[i].clip);
    named(t->saves[i].stepClip);
  }
  // A deflecting save turns the ball with its clip's kick record (51): the
  // record's surface must face up the pitch (local +z, the way the keeper
  // faces), or every shot meets it from behind and goes on into the net.
  for (int i = 0; i < t->saveCount; ++i) {
    const KeeperTables::SaveMove& m = t->saves[i];
    if (m.kind != KeeperTables::kDeflect || !m.clip) continue;
    const Animation::SequenceBankEntry* e = bank->FindByName(m.clip);
    // The loop above has already counted this clip as missing, so it is skipped here to keep it
    // from counting twice.
    if (!e || e->GetType() != Animation::kEntrySequence) continue;
    // The test below reads the z of the surface normal at offset 20. Written as a negated
    // comparison, it also rejects zero and a value that is not a number.
    const Animation::SequenceProperty* p = static_cast<const Animation::Sequence*>(e)->FindProperty(51);
    if (!p) {
      std::printf("missing: the deflecting save \"%s\" carries no kick record (51)\n", m.clip);
      ++gaps->count;
    } else if (!(p->F32At(20) > 0.0f)) {
      std::printf("limit: the kick record (51) of the deflecting save \"%s\" faces its own goal\n", m.clip);
      ++gaps->count;
    }
  }
  for (int i = 0; i < t->noChanceCount; ++i) named(t->noChance[i].clip);
  for (int i = 0; i < t->freeSaveCount; ++i) named(t->freeSaves[i].clip);
  if (t->noChanceCount != 16) {
    std::printf("missing: the no-chance table has %d entries, not 16\n", t->noChanceCount);
    ++gaps->count;
  }
  if (t->freeSaveCount != 66) {
    std::printf("missing: the free-save table has %d rows, not 66\n", t->freeSaveCount);
    ++gaps->count;
  }
  // Slots are indexed by the ticks from a move's start to its contact with the ball, and both ends
  // of the range are tested. Each empty slot is a gap of its own.
  for (int k = KeeperTables::kMinContact; k <= 62; ++k)
    if (t->slots[k].count == 0) {
      std::printf("search: no save move meets the ball %d ticks after it starts\n", k);
      ++gaps->count;
    }
  KeeperTables::Release(t);
}

// A shot archive of "script.big", copied out so that its bytes stay put
// while its body animations are registered.
struct ShotArchive {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The shot's bank, made against the registered bodies: every segment of
// every clip must find its body animation.
void checkShotBank(const ShotArchive& a, Gaps* gaps) {
  bool hasBank = false;
  for (std::uint32_t i = 0; i < BIG_entryCount(a.bytes.data(), a.bytes.size()); ++i) {
    std::uint32_t offset = 0, size = 0;
    const char* member = BIG_findEntry(a.bytes.data(), a.bytes.size(), nullptr, static_cast<int>(i), &offset, &size);
    const std::size_t n = member ? std::strlen(member) : 0;
    // The length test comes first, since member + n - 4 would point before the start of a shorter
    // name. A null member has length 0 and is skipped the same way.
    if (n < 4 || std::strcmp(member + n - 4, ".bnk") != 0) continue;
    // Set before the bank is made, so that a refused bank is not reported again as an absent one.
    hasBank = true;
    // The playback interface is passed here, unlike in list, because the loop below depends on
    // each segment's animation having been looked up.
    Animation::SequenceBank* bank =
        Animation::SequenceBank::Create(a.bytes.data() + offset, size, Animation::PlaybackInterface());
    if (!bank) {
      std::printf("missing: the bank of the shot archive \"%s\" is refused: %s\n", a.name.c_str(),
                  Animation::SequenceBank::LastError());
      ++gaps->count;
      continue;
    }
    for (std::uint32_t k = 0; k < bank->count; ++k) {
      const Animation::SequenceBankEntry* e = bank->Entry(k);
      if (!e || e->GetType() != Animation::kEntrySequence) continue;
      const auto* seq = static_cast<const Animation::Sequence*>(e);
      for (int g = 0; g < seq->segmentCount; ++g)
        if (!seq->segments[g].animation) {
          std::printf("missing: the clip \"%s\" of the shot archive \"%s\" names a body animation it does not carry\n",
                      e->name, a.name.c_str());
          ++gaps->count;
        }
    }
    Animation::SequenceBank::Release(bank);
  }
  if (!hasBank) {
    std::printf("missing: the shot archive \"%s\" has no bank\n", a.name.c_str());
    ++gaps->count;
  }
}

// The cut-scenes' shot archives ("script.big"): each fits half the stream
// buffer, its body animations register beside the global bank's and its bank
// finds them; any two shots (the one playing and the next) register together
// within the pose engine's records. Returns the number of shots.
int checkShotArchives(const std::string& dir, Gaps* gaps) {
  std::vector<std::uint8_t> big;
  std::string error;
  if (!readFile(dir + "/cmn/be/script.big", &big, &error)) {
    std::printf("missing: the shot archives: %s\n", error.c_str());
    ++gaps->count;
    return 0;
  }
  // The list is filled before the first registration and left alone afterwards, so the addresses
  // handed to the pose engine stay valid and the same pointer and size can be given when
  // unregistering.
  std::vector<ShotArchive> shots;
  for (std::uint32_t i = 0; i < BIG_entryCount(big.data(), big.size()); ++i) {
    std::uint32_t offset = 0, size = 0;
    const char* member = BIG_findEntry(big.data(), big.size(), nullptr, static_cast<int>(i), &offset, &size);
    if (!member) break;
    shots.push_back({member, std::vector<std::uint8_t>(big.begin() + offset, big.begin() + offset + size)});
  }
  Animation::MOPoseEngine* pose = Animation::PoseEngine();
  for (const ShotArchive& a : shots) {
    if (a.bytes.size() > NIS_HALF_BYTES) {
      std::printf("limit: the shot archive \"%s\" of %zu bytes is larger than half the stream buffer (%u)\n",
                  a.name.c_str(), a.bytes.size(), NIS_HALF_BYTES);
      ++gaps->count;
    }
    if (!pose->RegisterArchive(a.bytes.data(), a.bytes.size())) {
      std::printf("missing: the body animations of \"%s\" are refused: %s\n", a.name.c_str(),
                  Animation::MOPoseEngine::LastError());
      ++gaps->count;
      // Nothing was registered, so both the bank check, which needs the bodies in place, and the
      // unregistering are skipped.
      continue;
    }
    checkShotBank(a, gaps);
    pose->UnregisterArchive(a.bytes.data(), a.bytes.size());
  }
  // Each pair is tried once: three shots give 0 with 1, 0 with 2 and 1 with 2. Both archives are
  // taken out at the end of a pass, so that pairs do not pile up in the pose engine's records.
  for (std::size_t i = 0; i < shots.size(); ++i)
    for (std::size_t k = i + 1; k < shots.size(); ++k) {
      const ShotArchive& a = shots[i];
      const ShotArchive& b = shots[k];
      if (!pose->RegisterArchive(a.bytes.data(), a.bytes.size())) continue;  // reported above
      if (!pose->RegisterArchive(b.bytes.data(), b.bytes.size())) {
        std::printf("limit: the shot archives \"%s\" and \"%s\" do not register together: %s\n", a.name.c_str(),
                    b.name.c_str(), Animation::MOPoseEngine::LastError());
        ++gaps->count;
      } else {
        pose->UnregisterArchive(b.bytes.data(), b.bytes.size());
      }
      pose->UnregisterArchive(a.bytes.data(), a.bytes.size());
    }
  return static_cast<int>(shots.size());
}

// The early returns come before FILESYS_init and the animation set-up, so they have nothing to
// undo. From there on every path runs through the teardown at the end.
int check(const std::string& dir) {
  std::vector<std::uint8_t> moai;
  std::string error;
  if (!readFile(dir + "/cmn/be/moai.viv", &moai, &error)) return failed(error);
  void* archive = MEM_alloc("kova-data moai.viv", static_cast<std::int32_t>(moai.size()), 0);
  if (!archive) return failed("no memory for moai.viv");
  std::memcpy(archive, moai.data(), moai.size());
  FILESYS_init(0, 0);
  const std::string animlist = dir + "/cmn/be/animlist.bin";
  int status = 0;
  if (!Animation::InitAnimationData(archive, moai.size(), 0, animlist.c_str())) {
    status = failed(std::string("the animation set-up fails: ") + Animation::AnimationSetupError());
  } else {
    Gaps gaps;
    const Animation::ClipCheckResult r =
        Animation::CheckClipLibrary(Animation::GlobalSequenceBank(), printGap, &gaps);
    checkKeeperTables(dir, Animation::GlobalSequenceBank(), &gaps);
    const int shots = checkShotArchives(dir, &gaps);
    int touches = 0, traps = 0, turns = 0;
    Animation::TouchTable(&touches);
    Animation::TrapTable(&traps);
    Animation::StartTurnTable(&turns);
    std::printf("%u entries; tables: %d touches (of %d), %d library clips (of %d), %d starts and turns (of %d); "
                "%d shot archives\n",
                Animation::GlobalSequenceBank()->count, touches, Animation::kTouchTableCapacity, traps,
                Animation::kTrapTableCapacity, turns, Animation::kStartTurnTableCapacity, shots);
    // The last figure is what the clip check's three counts leave over: 10 gaps with 4 required, 2
    // in searches and 1 over a limit leave 3. This relies on r counting exactly the gaps that were
    // passed to printGap.
    if (gaps.count > 0) {
      std::printf("%d gaps (%d required, %d in searches, %d over a limit, %d in the keeper tables and shot banks)\n",
                  gaps.count, r.required, r.search, r.limit, gaps.count - r.required - r.search - r.limit);
      status = kFailed;
    } else {
      std::printf("the clip library is whole\n");
    }
  }
  // This also runs after a failed set-up. The archive block is freed last, because the animation
  // data was set up from it.
  Animation::ShutdownAnimationData();
  Animation::DestroyAnimationSet();
  FILESYS_shutdown();
  // The shutdown has just been done, so its exit handler is removed to keep it from running again
  // when the program ends.
  EXIT_removeHandler(FILESYS_shutdown);
  MEM_free(archive);
  return status;
}

int sheet(const std::string& name, const std::string& out) {
  clips::Library lib;
  std::string error;
  if (!clips::buildClipLibrary(&lib, &error)) return failed(error);
  RgbaImage image;
  if (!drawContactSheet(lib, name, &image, &error)) return failed(error);
  if (!writePng(out, image, &error)) return failed(error);
  return 0;
}

}  // namespace

// The number of words must match as well as the command, so a list without FILE or with an extra
// word gets the usage message and status 2.
int animCommand(const std::vector<std::string>& a) {
  const std::size_t n = a.size();
  if (n == 2 && a[0] == "list") return list(a[1]);
  if (n == 2 && a[0] == "check") return check(a[1]);
  if (n == 3 && a[0] == "sheet") return sheet(a[1], a[2]);
  std::fprintf(stderr, "kova-data: expected: anim list FILE | anim check DIR | anim sheet NAME OUT\n"
                       "Try 'kova-data --help'.\n");
  return kUsage;
}

}  // namespace tools
