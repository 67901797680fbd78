// kova-data: makes and inspects the game's data files.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "db/savefile.h"
#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/tables.h"
#include "platform/big.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/print.h"
#include "platform/kstring.h"
#include "tools/link_writer.h"
#include "tools/ludodata_writer.h"
#include "tools/movie_writer.h"
#include "tools/anim_cli.h"
#include "tools/camera_writer.h"
#include "tools/trm_writer.h"
#include "tools/sfxmod_compiler.h"
#include "tools/music_writer.h"
#include "tools/snd_writer.h"
#include "tools/kyp_writer.h"
#include "port/paths.h"
#include "tools/big_writer.h"
#include "tools/coll_cli.h"
#include "tools/setplay_writer.h"
#include "tools/data_builder.h"
#include "tools/fileutil.h"
#include "tools/fntf_cli.h"
#include "tools/fsh_cli.h"
#include "tools/lz_writer.h"
#include "tools/rm_cli.h"
#include "tools/scene_source.h"
#include "present/replay_highlights.h"

namespace {

constexpr int kFailed = 1;  // bad input: a missing file, not an archive, an unknown member
constexpr int kUsage = 2;   // bad arguments

// Printed by run for --help, followed by the help texts that the anim, coll, camera and trm tools
// keep in their own files. The text is not built from the dispatch in run, so a new or changed
// command has to be edited in both places.
const char kHelp[] =
    "Usage: kova-data COMMAND ...\n"
    "Makes and inspects the game's data files.\n"
    "\n"
    "  lz pack IN OUT             pack file IN into the LZ block OUT\n"
    "  lz unpack IN OUT           unpack the LZ block IN into OUT\n"
    "  big create [--kind KIND] OUT FILE...\n"
    "                             write the BIG archive OUT holding the FILEs, in order;\n"
    "                             a member is named after its file's name, or give\n"
    "                             NAME=FILE to choose the name. KIND is bigf (the\n"
    "                             default), c0fb, or big0 to big9\n"
    "  big list IN                list the members of archive IN: position, offset,\n"
    "                             size, name (and the unpacked size of LZ members)\n"
    "  big extract IN MEMBER OUT  write member MEMBER of archive IN to OUT, as stored\n"
    "  fat hash NAME              print the two index hash words of NAME as given\n"
    "                             (the index holds lower-case names)\n"
    "  fat list IN                list the archives and entries of the index IN\n"
    "  setplays write SRC INDEX ARCHIVE\n"
    "                             check the set-play source SRC against the clip\n"
    "                             library and write its index and archive\n"
    "  build SRC OUT              build the data set described by SRC/manifest.txt\n"
    "                             into the data folder OUT (its root files beside OUT)\n"
    "  db tables IN               list the tables of the database image IN, each with\n"
    "                             its number of records (name, tab, count)\n"
    "  db dump IN TABLE           print table TABLE of the database image IN: a line of\n"
    "                             column names, then one line per record, values\n"
    "                             separated by tabs\n"
    "  db ratings IN              print each team's id and strength: the mean overall\n"
    "                             rating of its best eleven players\n"
    "  save check FILE            check a save file as the game does (both checksums,\n"
    "                             the sizes, the payload; a roster is restored into\n"
    "                             scratch copies of the tables of the database beside\n"
    "                             kova-data, data/cmn/kova.db) and print its type,\n"
    "                             title, id and sizes; fails for a file the game refuses\n"
    "  replay info FILE           check a saved replay (type 4) as the game does before\n"
    "                             loading it and print its frames and match ticks\n"
    "  fsh make LIST OUT          write the shape archive described by the list LIST\n"
    "                             (see data-src/gfx/fail.txt) to OUT; an OUT ending\n"
    "                             in .cpp gets it as the built-in archive's C++ source\n"
    "  fsh list FILE              check the shape archive FILE and list its entries:\n"
    "                             types, sizes, levels and every block of the chain\n"
    "  fsh png FILE ENTRY OUT     draw level 0 of entry ENTRY of the shape archive\n"
    "                             FILE into the PNG file OUT\n"
    "  fntf make LIST FONT OUT    render font FONT of the font list LIST (see\n"
    "                             data-src/gfx/fonts.txt) into the FNTF font OUT\n"
    "  fntf make8x8 SRC OUT       write the built-in 8 x 8 font from SRC (see\n"
    "                             data-src/gfx/font8x8.txt); an OUT ending in .cpp\n"
    "                             gets it as the library's C++ source\n"
    "  fntf dump FILE             check the FNTF font FILE and list its header and\n"
    "                             glyph records\n"
    "  fntf sheet FILE OUT.png    draw the glyph sheet of the font FILE into OUT.png\n"
    "  movie make SRC OUT.big     compile a movie source into a movie archive\n"
    "  movie dump FILE.big        print its characters, frames, actions, constants\n"
    "  movie check FILE.big       attach, step 10 frames, unload, compare the image\n"
    "  movie run FILE [--frames N] [--input SCRIPT] [--reply ADDRESS=TEXT]...\n"
    "                             play FILE.big (or a .movie source) headless and\n"
    "                             print its traces, host commands, extern reads and\n"
    "                             writes and loadVariables requests (answered from\n"
    "                             --reply); input lines <frame>:move x y,\n"
    "                             <frame>:key code state controller\n"
    "  rm asm FILE OUT            assemble the render methods (and data) of the\n"
    "                             graphics-object source FILE into the object OUT\n"
    "  rm dis FILE                print the render methods of the object FILE as\n"
    "                             source (rm asm of it gives the same words)\n"
    "  model make SRC OUT         write the model object described by the source SRC\n"
    "                             (see data-src/gfx/demo.txt) to OUT\n"
    "  model dump FILE            print the symbols, render methods (programs and\n"
    "                             techniques), texture records, geoprims and models\n"
    "                             of the object FILE\n"
    "  scene make SRC OUT         compile the scene source SRC into a scene file\n"
    "                             (tools/scene_source.h); refuses names the binding\n"
    "                             table lacks, with the line\n"
    "  scene dump FILE            print a scene file back as its source\n"
    "  scene model SRC OUT        write the generated model a generator source names\n"
    "                             (pitch MATCH_INI, ball, figure, goal,\n"
    "                             missing_geometry)\n"
    "  scene builtin OUT          write the C++ source of the built-in model the scene\n"
    "                             loader draws for a missing model file\n"
    "  snd make [--pcm16] SRC OUT write a sound stream from SRC.wav (adaptive PCM,\n"
    "                             or 16-bit PCM) or a sample bank from a bank text\n"
    "                             (see tools/snd_writer.h)\n"
    "  asf import (in a folder of tunes: each WAV file to a stream file NAME.asf)\n"
    "  sfx make interface|hookups SRC OUT, sfx make module SRC OUT.abk [OUT.ast]\n"
    "                             compile effect-module sources (tools/sfxmod_compiler.h)\n"
    "  sfx dump FILE              print an interface bank, module bank or hook-up file\n"
    "  sfx run --interface F.csi [--hookups F.a1c] --module M.abk[=M.ast]... --wav OUT\n"
    "          [--ms N] [--post MS:EVENT[:P,...]] [--set MS:VARIABLE:V]\n"
    "                             play modules on the clocked output into a WAV\n"
    "  snd dump FILE              print a stream's chunks and header or a bank's\n"
    "                             sounds and patches\n"
    "  snd wav FILE OUT.wav [N]   decode a stream, or bank sound N (0), to a WAV\n"
    "  kyp make SRC OUT           write the movie described by SRC (see\n"
    "                             tools/kyp_writer.h) to OUT and its frames as the\n"
    "                             player must show them to OUT.yuv\n"
    "  kyp info FILE              print a movie's size, frame time and chunk counts\n"
    "  kyp frames FILE DIR        decode every frame of a movie to DIR/%04d.png\n"
    "  --help                     show this text\n"
    "\n"
    "Exit status: 0 on success, 1 when an input is missing or bad, 2 on bad arguments.\n";

// Returns the exit status as well as printing, so that a command can end with "return usage(...)".
// The text is only read during the call, which lets callers pass c_str() of a temporary string.
int usage(const char* what) {
  std::fprintf(stderr, "kova-data: %s\nTry 'kova-data --help'.\n", what);
  return kUsage;
}

// The counterpart of usage for bad input: same one-line form, but status 1 and no hint at --help.
// Commands choose between the two by whether the arguments or the files are at fault.
int failed(const std::string& what) {
  std::fprintf(stderr, "kova-data: %s\n", what.c_str());
  return kFailed;
}

// Only '/' separates folders. "gfx/a.fsh" gives "a.fsh", a path without a slash comes back whole,
// and "gfx/" gives an empty name, which bigCreate refuses.
std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Works wholly in memory and opens OUT last, so a missing input or a packing error leaves an
// existing OUT as it was. Errors of readFile and writeFile are passed on as they come; the
// packer's gets the input path put in front.
int lzPack(const std::string& in, const std::string& out) {
  std::vector<std::uint8_t> bytes, packed;
  std::string error;
  if (!tools::readFile(in, &bytes, &error)) return failed(error);
  if (!tools::packLz(bytes, &packed, &error)) return failed(in + ": " + error);
  if (!tools::writeFile(out, packed, &error)) return failed(error);
  return 0;
}

// The reverse of lzPack with the same order of steps: OUT is touched only once the whole block has
// been unpacked.
int lzUnpack(const std::string& in, const std::string& out) {
  std::vector<std::uint8_t> bytes, unpacked;
  std::string error;
  if (!tools::readFile(in, &bytes, &error)) return failed(error);
  if (!tools::unpackLz(bytes, &unpacked, &error)) return failed(in + ": " + error);
  if (!tools::writeFile(out, unpacked, &error)) return failed(error);
  return 0;
}

// Takes the arguments that follow "big create". A malformed command line ends in usage (status 2),
// while a file that cannot be read or an archive that cannot be built ends in failed (status 1).
int bigCreate(const std::vector<std::string>& args) {
  tools::BigOptions options;
  std::size_t i = 0;
  // The option is recognised only in first place; further on, "--kind" would be taken for OUT or
  // for a file.
  if (i < args.size() && args[i] == "--kind") {
    if (i + 1 >= args.size()) return usage("--kind needs a kind");
    if (!tools::parseBigKind(args[i + 1], &options)) return usage("unknown kind (bigf, c0fb, big0-big9)");
    i += 2;
  }
  // The subtraction cannot wrap below zero, because i is 2 only when at least two arguments were
  // there. For "--kind c0fb out.big a.bin" there are 4 arguments and i is 2, which leaves exactly
  // the two needed.
  if (args.size() - i < 2) return usage("big create needs OUT and at least one FILE");
  const std::string out = args[i++];
  std::vector<tools::BigMember> members;
  for (; i < args.size(); ++i) {
    std::string name, path = args[i];
    // The first '=' splits name from path, so "x=dir/a=b.bin" stores dir/a=b.bin as "x". A file
    // whose own path holds '=' must therefore be given with an explicit name. A name given this
    // way is used whole, slashes included.
    std::size_t eq = path.find('=');
    if (eq != std::string::npos) {
      name = path.substr(0, eq);
      path = path.substr(eq + 1);
    } else {
      name = baseName(path);
    }
    // Reached with "=file", where nothing stands before the sign, and with a path that ends in a
    // slash.
    if (name.empty()) return usage(("no member name for " + args[i]).c_str());
    tools::BigMember m{name, {}};
    std::string error;
    // Every member is held in memory until the archive is built, and the members keep the order of
    // the command line. The first unreadable file ends the command before anything is written.
    if (!tools::readFile(path, &m.bytes, &error)) return failed(error);
    members.push_back(std::move(m));
  }
  std::vector<std::uint8_t> image;
  std::string error;
  if (!tools::writeBig(options, members, &image, &error)) return failed(out + ": " + error);
  if (!tools::writeFile(out, image, &error)) return failed(error);
  return 0;
}

// Shared by bigList and bigExtract. The kind is tested before the directory so that a file of
// another format is reported as no archive rather than as a damaged one. On false the error
// already names the file, and callers print it unchanged.
bool loadArchive(const std::string& in, std::vector<std::uint8_t>* bytes, std::string* error) {
  if (!tools::readFile(in, bytes, error)) return false;
  if (BIG_kind(bytes->data(), bytes->size()) == 0) {
    *error = in + ": not a BIG archive";
    return false;
  }
  if (BIG_headerLength(bytes->data(), bytes->size()) == 0) {
    *error = in + ": damaged BIG archive (its directory does not fit in the file)";
    return false;
  }
  return true;
}

int bigList(const std::string& in) {
  std::vector<std::uint8_t> a;
  std::string error;
  if (!loadArchive(in, &a, &error)) return failed(error);
  const int kind = BIG_kind(a.data(), a.size());
  // The count printed here is what the header claims; the loop below finds out how many entries
  // can really be read.
  std::printf("%s: kind %d, %u entries, directory end %u\n", in.c_str(), kind, BIG_entryCount(a.data(), a.size()),
              BIG_headerLength(a.data(), a.size()));
  int listed = 0;
  // With a null name BIG_findEntry is asked by position, and the walk goes on until it finds no
  // entry. The header's count is deliberately not the bound, since it is compared with the result
  // afterwards.
  for (int i = 0;; ++i) {
    std::uint32_t offset, size;
    const char* name = BIG_findEntry(a.data(), a.size(), nullptr, i, &offset, &size);
    if (!name) break;
    std::printf("%6d %10u %10u  %s", i, offset, size, name);
    // Looks at the member's stored bytes, not its name, to tell whether it is packed. Zero means
    // there is no unpacked size to show, and the row then ends after the name.
    std::uint32_t unpacked = PACK_unpackedSize(a.data() + offset, size);
    if (unpacked) std::printf("  (LZ, %u bytes unpacked)", unpacked);
    std::printf("\n");
    ++listed;
  }
  int number;
  std::uint32_t value;
  // The trailer is optional: without one the line is left out, and that does not count as an
  // error.
  if (BIG_trailer(a.data(), a.size(), &number, &value)) std::printf("trailer %03d %u\n", number, value);
  // The rows are already printed when this check fails, so a damaged archive still shows what
  // could be read. With 5 entries in the header and a walk that stopped after 3, the command
  // prints three rows, then the message with 3 and 5, and exits with status 1.
  if (static_cast<std::uint32_t>(listed) != BIG_entryCount(a.data(), a.size()))
    return failed(in + ": the directory holds " + std::to_string(listed) + " readable entries, the header says " +
                  std::to_string(BIG_entryCount(a.data(), a.size())));
  return 0;
}

// Looks the member up by name instead of by position and copies its bytes untouched. An LZ member
// therefore comes out still packed and needs "lz unpack" afterwards.
int bigExtract(const std::string& in, const std::string& member, const std::string& out) {
  std::vector<std::uint8_t> a;
  std::string error;
  if (!loadArchive(in, &a, &error)) return failed(error);
  std::uint32_t offset, size;
  if (!BIG_findEntry(a.data(), a.size(), member.c_str(), 0, &offset, &size))
    return failed(in + ": no member \"" + member + "\"");
  std::vector<std::uint8_t> bytes(a.begin() + offset, a.begin() + offset + size);
  if (!tools::writeFile(out, bytes, &error)) return failed(error);
  return 0;
}

// Prints the archives first with their numbers, because the entry rows below refer to an archive
// only by number. Entries show hash words instead of names; "fat hash NAME" gives the pair to
// search for.
int fatList(const std::string& in) {
  std::vector<std::uint8_t> raw;
  std::string error;
  if (!tools::readFile(in, &raw, &error)) return failed(error);
  // The raw bytes are declared before the index and so outlive it, which keeps the pointers handed
  // out by archiveName and entryAt usable through the whole listing even if the index refers to
  // the file's bytes.
  System::FAT fat;
  if (!fat.load(raw.data(), raw.size())) return failed(in + ": not a valid archive index");
  std::printf("%s: %d archives, %d entries\n", in.c_str(), fat.archiveCount(), fat.entryCount());
  for (int i = 0; i < fat.archiveCount(); ++i) std::printf("archive %3d  %s\n", i, fat.archiveName(i));
  for (int i = 0; i < fat.entryCount(); ++i) {
    const FatEntry* e = fat.entryAt(i);
    std::printf("%6d  hash %10u %3u  archive %3u  offset %10u  size %10u%s\n", i, e->hash0, e->hash1, e->archive,
                e->offset, e->size, e->packed ? "  packed" : "");
  }
  return 0;
}

// The game's data paths ("data/...") below the folder that holds kova-data:
// the tool is installed beside the game.
bool resolveBesideTool(char* path, std::size_t capacity) {
  // Worked out on the first call and kept, as the folder of the running program does not change
  // while it runs.
  static const std::string folder = port::executableFolder();
  if (!*path) return true;  // no file named
  // Built in a separate string because path is both the input and the output buffer. With the tool
  // in /opt/kova, "data/cmn/kova.db" becomes "/opt/kova/data/cmn/kova.db".
  const std::string resolved = folder + "/" + path;
  // The test is >= because the closing zero needs a byte too: a buffer of 64 takes at most 63
  // characters. On refusal the caller's path is left unchanged. An unknown folder is refused as
  // well, since the result would otherwise start at the file system's root.
  if (folder.empty() || resolved.size() >= capacity) return false;
  std::memcpy(path, resolved.c_str(), resolved.size() + 1);
  return true;
}

// Restores a roster payload as the game loads one: into the preset tables of
// the game's database, opened here as the game opens them (scratch copies in
// this process; no file changes). Empty when the game would take it, else why not.
std::string rosterRefusal(const std::uint8_t* payload, std::uint32_t length) {
  // The file system comes up before any database is opened, and the path resolver is set before
  // the language and the front end's databases are loaded. That way the game's relative paths are
  // looked up beside the tool, whatever the current folder is.
  FILESYS_init(0, 0);
  DB::PELUX::setPathResolver(resolveBesideTool);
  // The front end's databases, with the English texts.
  DB::PELUX::setLanguage("data/cmn/fe/eng.db");
  DB::PELUX::loadFrontEndDatabase();
  std::string refusal;
  // Opening the first roster table serves as the test that the game's database was found. Without
  // it the payload is not judged at all, and the text says "cannot check" instead of "refused".
  if (!DB::PELUX::openTable(GUI::SAVE_ROSTER_TABLE_NAMES[0])) {
    refusal = std::string("cannot check the roster: no game database at ") + port::executableFolder() + "/" +
              DB::PELUX::DEFAULT_DB_NAME;
  } else {
    const GUI::RosterStatus status = GUI::SAVE_readRosterPayload(payload, length);
    if (status != GUI::RosterStatus::Ok) refusal = std::string("refused: ") + GUI::SAVE_rosterStatusText(status);
  }
  // Runs on both outcomes, so there is no early return above. The databases close while the file
  // system is still up, and the resolver is taken out again.
  DB::PELUX::shutdown();
  DB::PELUX::setPathResolver(nullptr);
  FILESYS_shutdown();
  // The file system has just been shut down by hand, so its shutdown must no longer be in the list
  // of exit handlers, where it would run a second time.
  EXIT_removeHandler(FILESYS_shutdown);
  return refusal;
}

// A save file read and unpacked as the game does: its payload (freed with
// MEM_free) and header, or null with the reason.
std::uint8_t* unpackSaveFile(const std::string& in, GUI::SaveHeader* h, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!tools::readFile(in, &bytes, error)) return nullptr;
  // Only read when no payload came back. The error then holds the path and the reason, ready for
  // failed.
  GUI::SaveImageStatus status;
  std::uint8_t* payload = GUI::SAVE_unpackImage(bytes.data(), bytes.size(), h, &status);
  if (!payload) *error = in + ": refused: " + GUI::SAVE_statusText(status);
  return payload;
}

// A saved replay: the save container, then the payload's state record and
// every delta record as the game checks them before loading.
int replayInfo(const std::string& in) {
  GUI::SaveHeader h{};
  std::string error;
  std::uint8_t* payload = unpackSaveFile(in, &h, &error);
  if (!payload) return failed(error);
  // The type is checked before the payload, since the replay checks below read it as replay
  // records and would report a misleading reason for, say, a roster.
  if (h.fileType != static_cast<std::uint32_t>(GUI::SAVE_REPLAY)) {
    MEM_free(payload);
    return failed(in + ": not a replay (save type " + std::to_string(h.fileType) + ")");
  }
  const char* reason = nullptr;
  // Filled in by the check along with its verdict, and printed only when that verdict is good.
  std::int32_t frames = 0, first = 0, last = 0;
  const bool ok =
      Pres::REP_checkPayload(payload, h.payloadSize, Pres::REP_FILE_RING_BYTES, &reason, &frames, &first, &last);
  // Freed once here for both outcomes. What is printed below comes from the counters and the
  // reason, no longer from the payload.
  MEM_free(payload);
  if (!ok) return failed(in + ": refused: " + reason);
  std::printf("%s: valid replay\n", in.c_str());
  std::printf("frames    %d\n", frames);
  std::printf("ticks     %d to %d\n", first, last);
  return 0;
}

// Checks in three stages, each run only if the one before passed: the container in unpackSaveFile,
// the payload by the rules of its type, and for a roster a trial restore. The description is
// printed only after all of them, so a refused file gives nothing but its error.
int saveCheck(const std::string& in) {
  GUI::SaveHeader h{};
  std::string error;
  std::uint8_t* payload = unpackSaveFile(in, &h, &error);
  if (!payload) return failed(error);
  const char* reason = nullptr;
  const bool payloadOk = GUI::SAVE_checkPayload(static_cast<std::int32_t>(h.fileType), payload, h.payloadSize, &reason);
  // The trial restore opens the game's database, so it is limited to rosters whose payload has
  // already passed. Other save types can be checked without the game's data beside the tool.
  const std::string rosterFault = payloadOk && h.fileType == static_cast<std::uint32_t>(GUI::SAVE_ROSTER)
                                      ? rosterRefusal(payload, h.payloadSize)
                                      : std::string();
  // The last use of the payload was the roster check; freeing here, ahead of the two refusals,
  // covers every way out.
  MEM_free(payload);
  if (!payloadOk) return failed(in + ": refused: " + reason);
  if (!rosterFault.empty()) return failed(in + ": " + rosterFault);
  System::KovaWString wide(h.title);
  // The type is also worked out from the file name without its folders, for comparison with the
  // type in the header. Only the header's type decided which checks ran above.
  const std::string base = baseName(in);
  std::int32_t number = 0;
  const std::int32_t nameType = GUI::SAVE_typeOfName(base.c_str(), &number, true);
  std::printf("%s: valid save\n", in.c_str());
  std::printf("type      %u (%s)\n", h.fileType, GUI::SAVE_typeEntry(static_cast<std::int32_t>(h.fileType))->name);
  std::printf("title     \"%s\"\n", wide.toUtf8().c_str());
  // The two 32-bit halves are printed as one number of 16 hex digits, zeros kept: high 0x12 and
  // low 0x34 give 0000001200000034.
  std::printf("id        %08x%08x\n", h.fileIdHigh, h.fileIdLow);
  std::printf("image     %u bytes\n", h.imageSize);
  // The packed size is not stored separately; it is what remains of the image after the fixed
  // header. The temporary string behind c_str() lives until printf has returned.
  std::printf("payload   %u bytes, %s\n", h.payloadSize,
              h.compressed ? ("packed in " + std::to_string(h.imageSize - GUI::SAVE_HEADER_SIZE) + " bytes").c_str()
                           : "stored raw");
  // The notes below are information only: a valid file under an odd name still ends with status 0.
  if (nameType < 0)
    std::printf("note      the name holds no save type, so the game does not list this file\n");
  else if (nameType != static_cast<std::int32_t>(h.fileType))
    std::printf("note      the name says %s, the header type %u\n", GUI::SAVE_typeEntry(nameType)->name, h.fileType);
  return 0;
}

// A database image opened through the game's engine: the whole file in one
// buffer, checked; damage is printed on the alert channel (standard error).
class DbImage {
 public:
  // A constructor cannot return a failure, so each step that fails leaves a text in error_ and
  // stops there. Callers must test error() before they use database(). Whatever was made up to
  // that point is released by the destructor.
  explicit DbImage(const std::string& path) {
    FILESYS_init(0, 0);
    stream_ = DB::PELUX::DiskStream::open(path.c_str());
    if (!stream_ || !stream_->isOpen()) {
      error_ = path + ": cannot open the file";
      return;
    }
    const std::int32_t size = stream_->size();
    // The page starts at 32 KB and is halved until it fits the file, so it stays a power of two. A
    // file of 10000 bytes goes 32768, 16384, 8192 and stops there. The test on size keeps the loop
    // from running for an empty file.
    std::int32_t page = 0x8000;
    while (size > 0 && page > size) page /= 2;
    // An empty file asks for no buffer, and the next test repeats size > 0 so that this null is
    // not mistaken for a failed allocation.
    buffer_ = size > 0 ? MEM_alloc("kova-data db image", size, 0) : nullptr;
    if (size > 0 && !buffer_) {
      error_ = path + ": no memory for the image";
      return;
    }
    // The buffer has the size of the file, so the whole image has room in it. Stream and buffer
    // stay in this object's hands and are released by it, not by the database.
    db_ = DB::PELUX::Database::create(stream_, DB::PELUX::defaultAllocator(), buffer_, size, page);
    if (!db_) {
      error_ = path + ": no memory for the database";
      return;
    }
    const bool directory = db_->checkImage();
    // readWord takes no database and reads from the current one, so this call has to come before
    // it.
    DB::PELUX::makeCurrent(db_);
    // The number of tables the image itself lists. It is read only when the directory passed its
    // check; otherwise the word could hold anything. Compared with the tables the engine accepted,
    // it gives the damage: 12 listed and 10 accepted report "2 of 12 tables are damaged".
    const std::uint32_t listed = directory ? DB::PELUX::readWord(8) : 0;
    if (!directory)
      error_ = path + ": not a database image (its directory is damaged)";
    else if (static_cast<std::uint32_t>(db_->tableCount()) != listed)
      damaged_ = path + ": " + std::to_string(listed - static_cast<std::uint32_t>(db_->tableCount())) + " of " +
                 std::to_string(listed) + " tables are damaged";
  }
  // Goes from user to used: the database first, as it works on the stream and the buffer, then
  // those two, and the file system last. The stream and buffer are tested because the constructor
  // may have stopped before it made them.
  ~DbImage() {
    DB::PELUX::Database::destroy(db_);
    if (stream_) stream_->destroy();
    if (buffer_) MEM_free(buffer_);
    DB::PELUX::ItemPool::destroy();
    FILESYS_shutdown();
    EXIT_removeHandler(FILESYS_shutdown);
  }
  // A copy would hold the same stream, buffer and database, and both destructors would release
  // them.
  DbImage(const DbImage&) = delete;
  DbImage& operator=(const DbImage&) = delete;

  DB::PELUX::Database* database() const { return db_; }
  const std::string& error() const { return error_; }
  // Set only when the directory is sound but some tables were not accepted. The rest can still be
  // read, which is why this is kept apart from error().
  const std::string& damaged() const { return damaged_; }

 private:
  // The null defaults matter: the destructor runs even when the constructor returned early, and it
  // uses them to see what was never made.
  DB::PELUX::DiskStream* stream_ = nullptr;
  void* buffer_ = nullptr;
  DB::PELUX::Database* db_ = nullptr;
  std::string error_, damaged_;
};

// A partly damaged image still has its sound tables listed. The damage is reported after them and
// turns the exit status into 1.
int dbTables(const std::string& in) {
  DbImage image(in);
  if (!image.error().empty()) return failed(image.error());
  DB::PELUX::Database* d = image.database();
  for (int i = 0; i < d->tableCount(); ++i) {
    // TableDef and RecordBlock below receive only a handle and no database, so they depend on this
    // one being current.
    DB::PELUX::makeCurrent(d);
    const DB::PELUX::ImageTable& t = d->tableAt(i);
    const DB::PELUX::String name = DB::PELUX::TableDef(t.definition).name();
    std::printf("%s\t%d\n", name.c_str(), DB::PELUX::RecordBlock(t.block).count());
  }
  return image.damaged().empty() ? 0 : failed(image.damaged());
}

// The table is looked up before anything is printed, so an unknown name gives only an error and no
// header line.
int dbDump(const std::string& in, const std::string& table) {
  DbImage image(in);
  if (!image.error().empty()) return failed(image.error());
  DB::PELUX::Database* d = image.database();
  DB::PELUX::makeCurrent(d);
  const DB::PELUX::Handle definition = d->tableDefinition(table.c_str());
  if (definition == DB::PELUX::NO_RECORD) return failed(in + ": no table \"" + table + "\"");
  const DB::PELUX::TableDef def(definition);
  const int columns = def.columnCount();
  // The tab goes before each column except the first, so no line ends in one. The rows below use
  // the same scheme and the same column order.
  for (int c = 0; c < columns; ++c) std::printf("%s%s", c ? "\t" : "", def.columnName(c).c_str());
  std::printf("\n");
  // The condition that is true for every record: the query has no filter and returns the whole
  // table.
  DB::PELUX::RecordList records = d->findTable(d->whereTrue(), table.c_str()).selectAll();
  for (int r = 0; r < records.size(); ++r) {
    for (int c = 0; c < columns; ++c) {
      const DB::PELUX::String value = DB::PELUX::columnToDbString(records.at(r), def.columnDescriptor(c));
      std::printf("%s", c ? "\t" : "");
      // Written by length instead of through a format, so the value's bytes go out exactly as they
      // are, even with a zero byte among them.
      std::fwrite(value.data(), 1, static_cast<std::size_t>(value.length()), stdout);
    }
    std::printf("\n");
  }
  return 0;
}

// A team's strength for drawing matches: the mean overall rating of its best
// eleven linked players (of all of them when it has fewer).
int dbRatings(const std::string& in) {
  DbImage image(in);
  if (!image.error().empty()) return failed(image.error());
  DB::PELUX::Database* d = image.database();
  DB::PELUX::makeCurrent(d);
  for (const char* table : {"players", "teamplayerlinks"})
    if (d->tableDefinition(table) == DB::PELUX::NO_RECORD) return failed(in + ": no table \"" + table + "\"");
  // Overall rating by player id, filled before the links are read so that each link can be
  // resolved with one lookup. If an id occurs twice, the later record wins.
  std::map<std::int32_t, std::int32_t> overall;
  DB::PELUX::RecordList players = d->findTable(d->whereTrue(), "players").selectAll();
  for (int r = 0; r < players.size(); ++r) {
    const DB::PELUX::Record row = players[r];
    overall[row.getInt("playerid")] = row.getInt("_overall");
  }
  std::map<std::int32_t, std::vector<std::int32_t>> squads;
  DB::PELUX::RecordList links = d->findTable(d->whereTrue(), "teamplayerlinks").selectAll();
  for (int r = 0; r < links.size(); ++r) {
    const DB::PELUX::Record row = links[r];
    const auto found = overall.find(row.getInt("playerid"));
    // A link to a player without a record is skipped. A team whose links all fail this way never
    // enters the map and gets no line at all, rather than a rating of 0.
    if (found != overall.end()) squads[row.getInt("teamid")].push_back(found->second);
  }
  std::printf("teamid\trating\n");
  // The map is ordered by key, so teams come out by ascending id whatever the order of the links.
  for (auto& [team, ratings] : squads) {
    // Highest first, so the best eleven are simply the first n. A squad of 23 is averaged over 11
    // players, a squad of 9 over all 9. Ratings of 80, 77 and 75 alone give 232 / 3, printed as
    // 77.3.
    std::sort(ratings.begin(), ratings.end(), std::greater<>());
    const std::size_t n = std::min<std::size_t>(ratings.size(), 11);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += ratings[i];
    std::printf("%d\t%.1f\n", team, n ? sum / static_cast<double>(n) : 0.0);
  }
  return 0;
}

// Takes the arguments without the program's name and returns the exit status. Commands handled in
// this file check their argument count here and fall through to a usage line naming the expected
// forms; the others are handed to their own tool.
int run(const std::vector<std::string>& a) {
  if (a.empty()) return usage("no command");
  if (a[0] == "--help" || a[0] == "-h" || a[0] == "help") {
    std::fputs(kHelp, stdout);
    std::fputs(tools::kAnimHelp, stdout);
    std::fputs(tools::kCollHelp, stdout);
    std::fputs(tools::kCameraHelp, stdout);
    std::fputs(tools::kTrmHelp, stdout);
    return 0;
  }
  const std::size_t n = a.size();
  if (a[0] == "lz") {
    // The count is tested first in these conditions, which also keeps a[1] from being read when
    // the command stands alone.
    if (n == 4 && a[1] == "pack") return lzPack(a[2], a[3]);
    if (n == 4 && a[1] == "unpack") return lzUnpack(a[2], a[3]);
    return usage("expected: lz pack IN OUT | lz unpack IN OUT");
  }
  if (a[0] == "big") {
    // The one command here with an open number of arguments, so only the subcommand is required
    // and bigCreate counts the rest itself.
    if (n >= 2 && a[1] == "create") return bigCreate(std::vector<std::string>(a.begin() + 2, a.end()));
    if (n == 3 && a[1] == "list") return bigList(a[2]);
    if (n == 5 && a[1] == "extract") return bigExtract(a[2], a[3], a[4]);
    return usage("expected: big create [--kind KIND] OUT FILE... | big list IN | big extract IN MEMBER OUT");
  }
  if (a[0] == "fat") {
    if (n == 3 && a[1] == "hash") {
      // The name is hashed as typed, without lowering its case, so an upper-case name gives words
      // that the index will not hold.
      FatHash h = FAT_hash(a[2].c_str(), FAT_SEED);
      std::printf("%u %u\n", h.first, h.second);
      return 0;
    }
    if (n == 3 && a[1] == "list") return fatList(a[2]);
    return usage("expected: fat hash NAME | fat list IN");
  }
  if (a[0] == "save") {
    if (n == 3 && a[1] == "check") return saveCheck(a[2]);
    return usage("expected: save check FILE");
  }
  if (a[0] == "replay") {
    if (n == 3 && a[1] == "info") return replayInfo(a[2]);
    return usage("expected: replay info FILE");
  }
  if (a[0] == "db") {
    if (n == 3 && a[1] == "tables") return dbTables(a[2]);
    if (n == 4 && a[1] == "dump") return dbDump(a[2], a[3]);
    if (n == 3 && a[1] == "ratings") return dbRatings(a[2]);
    return usage("expected: db tables IN | db dump IN TABLE | db ratings IN");
  }
  // From here on the command word is dropped and the tool sees its subcommand as the first
  // argument. Its return value becomes the exit status unchanged, so these functions have to
  // follow the same 0, 1, 2 scheme.
  if (a[0] == "fsh") return tools::fshCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "fntf") return tools::fntfCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "trm") return tools::trmCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "link") return tools::linkCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "ludodata") return tools::ludoDataCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "anim") return tools::animCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "camera") return tools::cameraCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "setplays") return tools::setPlayCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "coll") return tools::collCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "movie") return tools::movieCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "asf") return tools::asfCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "snd") return tools::sndCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "sfx") return tools::sfxCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "kyp") return tools::kypCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "rm") return tools::rmCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "model") return tools::modelCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "scene") return tools::sceneCommand(std::vector<std::string>(a.begin() + 1, a.end()));
  if (a[0] == "build") {
    if (n != 3) return usage("expected: build SRC OUT");
    std::string error;
    // The manifest decides what is made; only the two folders come from the command line.
    if (!tools::buildData(a[1], a[2], &error)) return failed(error);
    return 0;
  }
  return usage(("unknown command '" + a[0] + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Damage found by the readers is printed on the file channel; send it to the
  // standard error stream beside the tool's own messages.
  PRINT_init();
  PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
  PRINT_setDevice(PRINT_DEVICE_DEBUGGER, true);
  PRINT_setChannel(PRINT_FILE, true);
  // The heap has to exist before run, because database images are allocated from it and save
  // payloads are returned to it with MEM_free.
  if (MEM_initDefault() == 0) {
    std::fprintf(stderr, "kova-data: no memory for the platform heap\n");
    return kFailed;
  }
  // Skips the program's name. Called without arguments this gives an empty list, which run answers
  // with "no command".
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = run(args);
  // Comes after run has returned, when each DbImage has been destroyed and each payload freed.
  // Commands should therefore return their status instead of calling exit, which would skip this
  // step.
  MEM_teardown();
  return status;
}
