// The save system: lists, saves, loads and deletes the save files and keeps the
// lists that the load and save menus show.
//
// GUIO runs one operation at a time against the save device and reacts to its
// events; the front end starts an operation and pumps once per frame (or waits
// for it). GuioStatus keeps three lists of at most 50 items:
//   list 0  game items: what can be saved (loaded profiles, the roster, the
//           current career or tournament)
//   list 1  files whose id matches no game item
//   list 2  files whose id matches a game item
// Views address them by a running index: view 0 = lists 0 and 1, view 1 =
// lists 1 and 2, view 2 = list 2.
//
// A save that fails (no room on the disk, a folder that cannot be written, an
// item that cannot be saved) ends with the result GUIO_RESULT_SAVE_FAILED and a
// message in the message buffer; the file that was there before stays intact.
// A load that loads nothing (a file that does not open, a damaged image, a
// payload of another type or one the item refuses) ends with the result
// GUIO_RESULT_LOAD_FAILED and a message; nothing in memory changes.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/memcard.h"
#include "db/savefile.h"
#include "platform/kstring.h"

namespace GUI {

class UrlParams;

// Operation states.
enum GuioState : std::int32_t {
  GUIO_IDLE = 0,
  GUIO_CARD_CHECK = 1,
  GUIO_SAVING = 2,
  GUIO_LOADING = 3,
  GUIO_DELETING = 4,
  GUIO_LISTING = 5,
  GUIO_FREE_SPACE = 7,
};

// Result codes, kept until taken.
enum GuioResult : std::int32_t {
  GUIO_RESULT_NONE = 0,
  GUIO_RESULT_CARD_CHECKED = 1,
  GUIO_RESULT_SAVED = 2,
  GUIO_RESULT_LOADED = 3,
  GUIO_RESULT_DELETED = 4,
  GUIO_RESULT_LISTED = 5,
  GUIO_RESULT_FREE_SPACE_FAILED = 7,
  GUIO_RESULT_SAVE_FAILED = 8,
  GUIO_RESULT_LOAD_FAILED = 9,
};

constexpr int GUIO_LIST_MAX = 50;
constexpr int GUIO_ITEM_NAME_BYTES = 50;
constexpr int GUIO_ITEM_TITLE_UNITS = 30;
constexpr int GUIO_FOLDER_BYTES = 258;
constexpr int GUIO_LISTING_MAX = 20;
constexpr int GUIO_LISTING_NAME_BYTES = 30;
constexpr int GUIO_FOLDER_PATH_BYTES = 256;
constexpr int GUIO_MESSAGE_UNITS = 1024;
constexpr int GUIO_DIALOG_LINES = 3;
constexpr int GUIO_DIALOG_UNITS = 60;
constexpr int GUIO_BOOT_PROFILE_LOADS = 10;
constexpr std::int32_t GUIO_NO_TYPE_TEXT = 11033;
// The title of the default roster item, and the note of the save menus.
constexpr std::int32_t GUIO_ROSTER_TITLE_TEXT = 9087;
constexpr std::int32_t GUIO_INFO_TEXT = 9101;

struct GuioStatusItem {
  char name[GUIO_ITEM_NAME_BYTES];
  char16_t title[GUIO_ITEM_TITLE_UNITS];
  char folder[GUIO_FOLDER_BYTES];
  std::uint32_t type;
  std::uint32_t size;
  std::uint32_t deviceSize;
  std::uint32_t idLow;
  std::uint32_t idHigh;
  std::uint8_t loaded;
  std::uint8_t saved;

  std::uint64_t id() const { return SAVE_id(idLow, idHigh); }
};

class GuioStatus {
 public:
  static GuioStatus* instance();
  // Empties the three lists.
  void reset();

  // Items of a view (-1 for an unknown view); null outside the view.
  std::int32_t count(std::int32_t view) const;
  GuioStatusItem* item(std::int32_t view, std::int32_t i);
  std::int32_t listCount(std::int32_t list) const;
  GuioStatusItem* listItem(std::int32_t list, std::int32_t i);

  GuioStatusItem* findGameItem(std::uint64_t id);
  // The first game item of type 1.
  GuioStatusItem* rosterItem();
  // The last game item of type 2 or 3.
  GuioStatusItem* currentCareer();
  // Adds a game item at the end of list 0 (a roster first drops the roster
  // items); null when the list is full.
  GuioStatusItem* addGameItem(const char* name, const char16_t* title, std::int32_t type, std::uint32_t size,
                              std::uint64_t id);
  GuioStatusItem* addGameItem(const char* title, std::int32_t type, std::uint32_t size, std::uint64_t id);
  GuioStatusItem* addGameItem(const char16_t* title, std::int32_t type, std::uint32_t size, std::uint64_t id);
  void removeType(std::int32_t type);
  bool setTitle(std::uint64_t id, const char16_t* title, bool saved);
  bool changeId(std::uint64_t oldId, std::uint64_t newId);
  // An id in list 1 or 2.
  bool fileKnown(std::uint64_t id) const;
  std::int32_t filesCount() const;
  // Gives the game item a new stamp; the old id is kept in the GUIO. The new
  // id, or 0 when no game item has the id.
  std::uint64_t newId(std::uint64_t id);
  void updateAfterLoad(const char* name, const char* folder, const char16_t* title, std::int32_t type,
                       std::uint32_t size, std::uint64_t id);
  void updateAfterSave(const char* name, const char* folder, const char16_t* title, std::int32_t type,
                       std::uint32_t size, std::uint64_t id);
  void updateRosterTitle();
  void updateProfileTitle(std::uint64_t id);
  void updateCurrentProfileTitle();
  void setSavedOfType(std::int32_t type, bool saved);

  // The lists of files (list 1 or 2).
  GuioStatusItem* addFile(std::int32_t list, const char* name, const char* folder, const char16_t* title,
                          std::int32_t type, std::uint32_t size, std::uint64_t id);
  void clearFiles();
  bool removeFile(const char* name, std::uint64_t id);

 private:
  GuioStatusItem* append(std::int32_t list);

  GuioStatusItem lists_[3][GUIO_LIST_MAX];
  std::int32_t counts_[3];
};

// What a save produces; every save object of this system clears mayCompress.
class GuioSave {
 public:
  GuioSave(const char* label, std::int32_t type) : label_(label), type_(type) {}
  virtual ~GuioSave() = default;
  // The payload (a heap block the caller frees) and its length; null when the
  // item cannot be saved, with a reason.
  virtual std::uint8_t* build(const char16_t* title, std::uint64_t id, bool* mayCompress, std::uint32_t* length,
                              const char** reason) = 0;
  const char* label() const { return label_; }
  std::int32_t type() const { return type_; }

 private:
  const char* label_;
  std::int32_t type_;
};

class GuioLoad {
 public:
  GuioLoad(const char* label, std::int32_t type) : label_(label), type_(type) {}
  virtual ~GuioLoad() = default;
  // Takes the unpacked payload over (copying what it keeps); false when the
  // payload was refused, nothing taken.
  virtual bool load(const std::uint8_t* payload, std::uint32_t size, std::uint64_t id) = 0;
  const char* label() const { return label_; }
  std::int32_t type() const { return type_; }
  // Why the last load refused its payload.
  const char* refusal() const { return refusal_; }

 protected:
  const char* refusal_ = "the data was refused";

 private:
  const char* label_;
  std::int32_t type_;
};

// The factories (save types 0 to 7; load types 0 to 6); null
// for other types. Objects come from the heap under their object names and
// are given back with GUIO_destroy.
GuioSave* GUIO_makeSave(std::int32_t type);
GuioLoad* GUIO_makeLoad(std::int32_t type);
void GUIO_destroy(GuioSave* object);
void GUIO_destroy(GuioLoad* object);

// What the save system needs of the rest of the program; the program
// installs it. Every member may be null: the saves and loads that need it then
// fail visibly, and data files are read with the file interface as given.
struct GuioServices {
  // The competition manager fills a zeroed career block and restores one.
  bool (*careerWrite)(std::uint8_t* block, std::uint32_t size);
  bool (*careerRead)(const std::uint8_t* payload, std::uint32_t size);
  // The replay screen takes an unpacked replay.
  bool (*replayLoad)(const std::uint8_t* payload, std::uint32_t size);
  // The link feature's results export (text and its length in bytes), its
  // release, and its import of an exchange file with the rules text.
  bool (*linkExport)(const std::uint8_t** text, std::uint32_t* length);
  void (*linkRelease)();
  bool (*linkImport)(const char16_t* text, const char16_t* rules, bool isMatch);
  // A data file found over the data roots, as a heap block, and its size.
  void* (*loadDataFile)(const char* path, std::int32_t* size);
  // The user's documents folder (the exchange folder lies below it).
  const char* (*documentsFolder)();
  // The replay recorder's file payload: its size (0 when nothing can be saved)
  // and its writer into a zeroed block of that size.
  std::uint32_t (*replaySize)();
  bool (*replayWrite)(std::uint8_t* block, std::uint32_t size);
};
void GUIO_setServices(const GuioServices* services);

// The clock of the pump: milliseconds since the previous step, and the pause
// after a step. Null restores the timer's ticks and a 10 ms sleep.
using GuioElapsedFunction = std::int32_t (*)();
using GuioSleepFunction = void (*)(std::int32_t milliseconds);
void GUIO_setClock(GuioElapsedFunction elapsed, GuioSleepFunction sleep);

class GUIO {
 public:
  static GUIO* instance();
  // Frees the card texts and any block of an unfinished operation; the object
  // starts afresh on its next use.
  void destroy();
  // Front-end entry: the device, the card texts, the two folders.
  void setUp();
  void reloadCardTexts();

  void pump();
  bool isBusy() const { return state_ != GUIO_IDLE; }
  std::int32_t operationState() const { return state_; }
  std::int32_t takeResult();
  std::int32_t saveType() const { return saveType_; }
  std::int32_t takeDeviceResult(bool* ready);
  std::uint32_t freeSpace(bool* flag) const;

  void refreshCard(bool start);
  // Starts a save (waiting for it when wait is set); false when it could not
  // start (the result is then GUIO_RESULT_SAVE_FAILED already). The object is
  // destroyed either way.
  bool save(GuioSave* object, const char* fileName, const char16_t* title, std::uint64_t id, bool wait);
  // Starts a load (waiting for it when wait is set). It ends with
  // GUIO_RESULT_LOADED, or GUIO_RESULT_LOAD_FAILED and a message; a load that
  // cannot start ends so at once. The object is destroyed either way.
  void load(GuioLoad* object, const char* fileName, const char* folder, std::uint32_t size, std::int32_t index,
            bool wait);
  void remove(const char* fileName, const char* folder, std::int32_t type, bool wait, std::uint64_t id);
  void checkCard(bool wait);
  // Lists the user folder (and the exchange folder for kind 2); kind 2 also
  // reads every listed header into lists 1 and 2.
  void startListing(std::int32_t kind, bool wait);
  bool bootCheck();
  std::int32_t saveAll(std::int32_t kind, std::int32_t value, std::int32_t step, bool* outFlag);

  const char16_t* messageBuffer() const { return message_; }
  std::int32_t messageLength() const { return messageLength_; }
  const char16_t* messageLine(std::int32_t i) const;
  std::int32_t messageLines() const { return lineCount_; }
  void resetMessages(std::int32_t code = 0);
  void setFileId(std::uint64_t id) { keptId_ = id; }
  std::uint64_t fileId() const { return keptId_; }
  // Set by the main flow when a match other than a practice or online match
  // has ended; read and cleared by the front end.
  void setComingFromBackEnd(std::int32_t value);
  std::int32_t comingFromBackEnd() const { return fromBackEnd_; }
  bool cardChecked() const { return cardChecked_; }

  static std::int32_t typeNameTextId(std::int32_t type);
  static std::int32_t labelTextId(std::int32_t index);
  static std::uint32_t nominalSize(std::int32_t type) { return SAVE_nominalSize(type); }
  // Whether a listed name contains the type's name.
  bool listingHasType(std::int32_t type) const;
  // The text of language text 9101 for the front end.
  System::KovaString infoText() const;

  const char* userFolder() const { return folders_[0]; }
  const char* exchangeFolder() const { return folders_[1]; }
  std::int32_t listingCount() const { return entryCount_; }
  const char* listingName(std::int32_t i) const;

 private:
  struct Entry {
    char name[GUIO_LISTING_NAME_BYTES];
    char folder[GUIO_FOLDER_BYTES];
    std::int32_t type;
    std::int32_t number;
    std::uint32_t size;
  };

  GUIO() = default;
  void fillFolders();
  Memcard* device();
  void aim(const char* folder, const char* name, std::uint32_t size);
  void waitIdle();
  void listFolder(std::int32_t index);
  void readHeader(std::int32_t index);
  void finishListing();
  void failSave(const char* what, int error);
  void showLoadFailure(const char* fileName, const char* what);
  // The current load fails: the message, and the failed result at its end.
  void failLoad(const char* what);
  // A load that cannot start: the message and the failed result at once (the
  // operation that runs, if any, is left alone).
  void refuseLoad(const char* fileName, const char* what);
  void clearImage();
  void endLoad();

  bool onCardCheck(const MemcardEvent& e);
  bool onMessage(const MemcardEvent& e);
  bool onSave(const MemcardEvent& e);
  bool onLoad(const MemcardEvent& e);
  bool onHeaderRead(const MemcardEvent& e);
  bool onListing(const MemcardEvent& e);
  bool onDelete(const MemcardEvent& e);
  bool onFreeSpace(const MemcardEvent& e);
  void saveProfileItem(std::int32_t profileIndex, bool wait);
  void saveItem(GuioStatusItem* item, bool wait);

  Memcard* device_ = nullptr;
  void* cardTexts_ = nullptr;
  std::int32_t cardTextsSize_ = 0;
  char16_t message_[GUIO_MESSAGE_UNITS] = {};
  std::int32_t messageLength_ = 0;
  char16_t lines_[GUIO_DIALOG_LINES][GUIO_DIALOG_UNITS] = {};
  std::int32_t lineCount_ = 0;
  char folders_[2][GUIO_FOLDER_PATH_BYTES] = {};
  std::int32_t folderCount_ = 2;
  std::int32_t folderIndex_ = 0;
  Entry entries_[GUIO_LISTING_MAX] = {};
  std::int32_t entryCount_ = 0;
  std::int32_t headerIndex_ = 0;
  // Numbers in use per type over every listed file, also past the 20 entries.
  std::uint32_t takenNumbers_[SAVE_TYPE_COUNT] = {};
  std::int32_t listingKind_ = 0;
  std::int32_t listFolders_ = 1;
  bool readHeaders_ = false;
  bool listingStarted_ = false;
  char fileName_[MEMCARD_NAME_MAX] = {};
  char requestFolder_[GUIO_FOLDER_BYTES] = {};
  std::int32_t state_ = GUIO_IDLE;
  std::int32_t result_ = GUIO_RESULT_NONE;
  std::int32_t saveType_ = -1;
  GuioLoad* loadObject_ = nullptr;
  std::int32_t loadIndex_ = 0;
  std::uint64_t keptId_ = 0;
  std::uint8_t* image_ = nullptr;
  std::uint32_t imageSize_ = 0;
  std::uint8_t* header_ = nullptr;
  std::int32_t readStep_ = 0;
  bool badImage_ = false;
  bool loadFailed_ = false;
  std::uint64_t imageId_ = 0;
  char16_t imageTitle_[SAVE_TITLE_UNITS] = {};
  std::int32_t deviceResult_ = 0;
  bool deviceReady_ = false;
  std::uint32_t freeSpace_ = 0;
  bool freeSpaceFlag_ = false;
  std::int32_t fromBackEnd_ = 0;
  bool cardChecked_ = false;
  std::int32_t bootStage_ = 0;
  std::int32_t bootNext_ = 0;
  std::int32_t bootProfileLoads_ = 0;
};

// The front end's load/save handlers by their registered names.
namespace LoadSave {
// Takes the last result, waits until the system is idle and starts a refresh;
// the result taken.
std::int32_t enter();
void load(std::int32_t index);
void save(std::int32_t index);
void remove(std::int32_t index);
void bootupCheck();
// One pump and one boot-check step; true when the check is done.
bool bootupCheckRun();
}  // namespace LoadSave

}  // namespace GUI
