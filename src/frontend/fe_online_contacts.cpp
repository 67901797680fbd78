// The contact list with buddies and messages, the challenge screens and the
// lobby's two notification lights (see fe_online.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/fe_online.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "online/lobby/buddylist.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/keytable.h"
#include "platform/config.h"
#include "platform/print.h"
#include "platform/timer.h"

namespace {

// Keeps the names the player deals with in the lobby, their last messages and the one incoming
// challenge, and answers the menu pages' polls about them. Messages arrive through the buddy
// client's callback, and refresh() brings the list in line with the buddy service's records. The
// challenge handlers go through the list's held challenge and give it back when it is over. A
// status handler that adds no result to its reply is still waiting, and the page's next poll looks
// again. The crossed flag and both notification lights live in g_lights, outside the list, and so
// outlast it.
constexpr std::int32_t kBuddyTimeLimit = 3000;
std::unique_ptr<FeOnlineContactList> g_contacts;

// Reads at most n characters, so a fixed-size field that is full and has no terminator can be
// passed; null gives an empty string.
std::string cut(const char* text, std::size_t n) { return text ? std::string(text, strnlen(text, n)) : std::string(); }

CommLobby* lobby() { return CommLobby_get(); }

// The buddy service's view of one name: known, presence class, online, presence text.
struct Presence {
  bool known = false;
  std::int32_t kind = 0;
  bool online = false;
  std::string text;
};
// BUDDY_select makes the name's record the current one, and the calls after it read that record,
// so nothing may select another name in between. An unknown name or a missing buddy client gives
// known = false and kind 0. Elsewhere in this code kind 2 marks a temporary contact and kind 3 a
// blocked one.
Presence presenceOf(const char* name) {
  Presence p;
  if (!BUDDY_get() || !BUDDY_select(name)) return p;
  p.known = true;
  p.kind = BUDDY_presence();
  p.online = BUDDY_show() == 1;
  p.text = cut(BUDDY_productText(), 79);
  return p;
}

// Finds the list through g_contacts and not through the context pointer, which is registered as
// null. A message that comes while no list exists is dropped.
void onBuddyMessage(void*, const char* from, const char*, const char* body) {
  if (g_contacts) g_contacts->receiveMessage(from, body);
}

}  // namespace

FeOnlineContactList::FeOnlineContactList() {
  // add() is the one place that grows the list and it stops at this size, so the vector never
  // reallocates. Pointers from find(), entry() and add() therefore outlive later adds, but not
  // refresh(), which erases and sorts.
  entries_.reserve(FEONLINE_CONTACTS);
  listen();
}

void FeOnlineContactList::listen() { BUDDY_setMessageCallback(onBuddyMessage, nullptr); }

// A held challenge goes back to the lobby client here, so the list must be destroyed while that
// client still exists. Clearing the callback ends the delivery of messages.
FeOnlineContactList::~FeOnlineContactList() {
  releaseChallenge();
  BUDDY_setMessageCallback(nullptr, nullptr);
}

// The comparison is exact and case-sensitive, so a name has to be cut to the stored length before
// the search or a long one will not match.
FeOnlineContact* FeOnlineContactList::find(const char* name) {
  if (!name) return nullptr;
  for (FeOnlineContact& c : entries_)
    if (c.name == name) return &c;
  return nullptr;
}

// Does not look for duplicates: callers try find() first. Null comes back when the list is full
// or, for a temporary contact, when 50 of them exist; that limit keeps strangers from filling all
// 90 places.
FeOnlineContact* FeOnlineContactList::add(const char* name, bool temporary) {
  if (!name || count() >= FEONLINE_CONTACTS) return nullptr;
  if (temporary) {
    const auto temporaries = std::count_if(entries_.begin(), entries_.end(), [](const auto& c) { return c.temporary; });
    if (temporaries >= FEONLINE_TEMPORARY_CONTACTS) return nullptr;
    // A stranger stays off the buddy service: registering him there is a
    // private block, which would shut out his next lines and the accepted
    // challenge that made him a contact (and would overwrite the state of a
    // buddy request under way).
  }
  FeOnlineContact c;
  c.temporary = temporary;
  c.name = cut(name, FEONLINE_CONTACT_NAME);
  c.messageState = temporary ? 1 : 5;
  entries_.push_back(std::move(c));
  return &entries_.back();
}

std::int32_t FeOnlineContactList::totalMessages() const {
  std::int32_t n = 0;
  for (const FeOnlineContact& c : entries_) n += static_cast<std::int32_t>(c.messages.size());
  return n;
}

// Reading clears the flag, so one arrival is reported to one caller; the message light in
// notifications() remembers it from there.
bool FeOnlineContactList::takeNewMessageFlag() {
  const bool f = newMessage_;
  newMessage_ = false;
  return f;
}

// Takes the challenge from the lobby client once and then returns the same one until
// releaseChallenge(). This makes it more than a getter: the first call can add the challenger as a
// temporary contact and can turn the challenge down.
CommLobbyChallenge* FeOnlineContactList::currentChallenge() {
  if (challenge_) return challenge_;
  challenge_ = lobby()->HeldChallenge();
  if (!challenge_) return nullptr;
  const std::string challenger = cut(challenge_->challenger(), 31);
  if (!find(challenger.c_str())) add(challenger.c_str(), true);
  // A challenge from a blocked user is blocked and given back at once. releaseChallenge() clears
  // challenge_, so the caller gets null and never sees it.
  if (presenceOf(challenger.c_str()).kind == 3) {
    challenge_->Block();
    releaseChallenge();
  }
  return challenge_;
}

// The pointer is cleared together with the hand-back, so a second call does nothing. Pointers from
// currentChallenge() must not be used after this.
void FeOnlineContactList::releaseChallenge() {
  if (!challenge_) return;
  lobby()->ReleaseChallenge(challenge_);
  challenge_ = nullptr;
}

// Returns 0 when no challenge is held. Seeing state 1 also leaves a flag for
// takeChallengeAcceptedFlag(), so the light is raised even if the state has moved on by the next
// notification poll.
std::int32_t FeOnlineContactList::challengeAcceptState() {
  CommLobbyChallenge* c = currentChallenge();
  if (!c) return 0;
  const std::int32_t s = c->AcceptState();
  if (s == 1) challengeAccepted_ = true;
  return s;
}

bool FeOnlineContactList::takeChallengeAcceptedFlag() {
  if (!challengeAccepted_ && currentChallenge() && challenge_->AcceptState() == 1) challengeAccepted_ = true;
  const bool f = challengeAccepted_;
  challengeAccepted_ = false;
  return f;
}

std::int32_t FeOnlineContactList::challengeState() { return lobby()->GetChallengeState(); }

void FeOnlineContactList::refresh() {
  if (!BUDDY_get()) return;
  // Goes backwards because erase() moves the later entries down; a forward loop would skip the one
  // behind each erased entry. Temporary contacts are kept although the buddy service does not know
  // them, as add() never registers them there.
  for (std::int32_t i = count() - 1; i >= 0; --i)
    if (!entries_[i].temporary && !presenceOf(entries_[i].name.c_str()).known) entries_.erase(entries_.begin() + i);
  for (std::int32_t r = 0; r < BUDDY_count(); ++r) {
    // Selecting by index also sets the record that BUDDY_presence() reads, so the two calls belong
    // together.
    const BuddyRecord* record = BUDDY_selectIndex(r);
    if (!record) continue;
    const std::string name = cut(record->name, sizeof record->name);
    const std::int32_t kind = BUDDY_presence();
    FeOnlineContact* c = find(name.c_str());
    if (!c) c = add(name.c_str(), kind == 2);
    if (!c) continue;
    // The service's record decides whether a contact is temporary. One that becomes temporary
    // keeps just its newest message: with five queued, the four oldest go.
    if (c->temporary && kind != 2) {
      c->temporary = false;
      c->messageState = 5;
    } else if (!c->temporary && kind == 2) {
      c->temporary = true;
      c->messageState = 1;
      while (c->messages.size() > 1) c->messages.pop_front();
    }
  }
  // Contacts known to be offline go last, and each group is sorted by name. A name the service
  // does not know counts as not away: online Zed, offline Amy and unknown Bob come out as Bob,
  // Zed, Amy.
  std::sort(entries_.begin(), entries_.end(), [](const FeOnlineContact& a, const FeOnlineContact& b) {
    const Presence pa = presenceOf(a.name.c_str()), pb = presenceOf(b.name.c_str());
    const bool awayA = pa.known && !pa.online, awayB = pb.known && !pb.online;
    return awayA != awayB ? !awayA : a.name < b.name;
  });
}

// A sender who is not listed becomes a temporary contact. If add() refuses because the list is
// full, the message is dropped and the flag stays unset. A contact keeps 16 messages, so the 17th
// pushes out the oldest.
void FeOnlineContactList::receiveMessage(const char* from, const char* text) {
  if (!from || !text) return;
  const std::string name = cut(from, FEONLINE_CONTACT_NAME);
  FeOnlineContact* c = find(name.c_str());
  if (!c) c = add(name.c_str(), true);
  if (!c) return;
  c->messages.push_back(cut(text, FEONLINE_MESSAGE_TEXT));
  while (c->messages.size() > FEONLINE_MESSAGES_PER_CONTACT) c->messages.pop_front();
  newMessage_ = true;
}

FeOnlineContactList* FEONLINE_contacts() { return g_contacts.get(); }
FeOnlineContactList* FEONLINE_createContactList() {
  if (!g_contacts) g_contacts = std::make_unique<FeOnlineContactList>();
  return g_contacts.get();
}
void FEONLINE_destroyContactList() { g_contacts.reset(); }

namespace {

// --- Buddies --------------------------------------------------------------------------

template <std::int32_t (*Request)(const char*, std::int32_t), std::int32_t Kind>
void buddyRequest(const GUI::UrlParams& params) {
  const char* name = params.getString("user_name");
  if (name && FEONLINE_buddyLoggedIn() && BUDDY_get()) Request(cut(name, 31).c_str(), Kind);
}
FE_COMMAND("game_ol_add_buddy", (buddyRequest<BUDDY_addOrBlock, 1>));
FE_COMMAND("game_ol_remove_buddy", (buddyRequest<BUDDY_remove, 1>));
FE_COMMAND("game_ol_block_buddy", (buddyRequest<BUDDY_addOrBlock, 3>));
FE_COMMAND("game_ol_unblock_buddy", (buddyRequest<BUDDY_remove, 3>));

// States 1 and above 4 add nothing, so the page keeps polling. State 2 replies success and the
// others, 0, 3 and 4, reply 0, both with "done". A missing buddy client counts as state 0, which
// ends the wait with a failure.
template <std::int32_t (*State)()>
void buddyState(System::KovaString& reply, const char* key) {
  const std::int32_t s = BUDDY_get() ? State() : 0;
  if (s == 1 || s > 4) return;
  GUI_replyAddNamedInt(reply, key, s == 2 ? 1 : 0);
  GUI_replyAddNamedInt(reply, "done", 1);
}
void addBuddyStatus(System::KovaString& r, const GUI::UrlParams&) { buddyState<BUDDY_addState>(r, "status_add_buddy"); }
// Blocking and adding go through the same buddy request, so both status handlers read the same
// state and differ only in the key they answer with.
void blockBuddyStatus(System::KovaString& r, const GUI::UrlParams&) {
  buddyState<BUDDY_addState>(r, "status_block_buddy");
}
void removeBuddyStatus(System::KovaString& r, const GUI::UrlParams&) {
  buddyState<BUDDY_removeState>(r, "status_remove_buddy");
}
void unblockBuddyStatus(System::KovaString& r, const GUI::UrlParams&) {
  buddyState<BUDDY_removeState>(r, "status_unblock_buddy");
}
FE_DATA("data_ol_add_buddy", addBuddyStatus);
FE_DATA("data_ol_block_buddy", blockBuddyStatus);
FE_DATA("data_ol_remove_buddy", removeBuddyStatus);
FE_DATA("data_ol_unblock_buddy", unblockBuddyStatus);

void buddyStatus(System::KovaString& reply, const GUI::UrlParams& params) {
  if (params.getInt("all") != 1) return;
  const char* name = params.getString("userName");
  FeOnlineContactList* contacts = FEONLINE_contacts();
  CommLobbyChallenge* challenge = contacts ? contacts->currentChallenge() : nullptr;
  // The challenger is compared without regard to case, whereas the contact lookup below needs the
  // exact spelling.
  const bool challenged = challenge && name && TEXT_compareNoCase(challenge->challenger(), name) == 0;
  const FeOnlineContact* contact = contacts ? contacts->find(name) : nullptr;
  const Presence p = presenceOf(name);
  GUI_replyAddNamedInt(reply, "isChallenged", challenged ? 1 : 0);
  GUI_replyAddNamedInt(reply, "hasMessage", contact && !contact->messages.empty() ? 1 : 0);
  // A blocked user has kind 3 and so counts as being on the list too: both this value and
  // isBlocked are 1 for him.
  GUI_replyAddNamedInt(reply, "onBuddyList", p.known && p.kind != 2 ? 1 : 0);
  GUI_replyAddNamedInt(reply, "isBlocked", p.known && p.kind == 3 ? 1 : 0);
}
FE_DATA("get_buddy_status", buddyStatus);

// Blocked names are counted in both figures. Records of kinds 1, 2 and 3 give buddy_num 2 and
// block_num 1, while messenger() counts a blocked name only as blocked.
void buddyNum(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t buddies = 0, blocked = 0;
  for (std::int32_t i = 0; BUDDY_get() && i < BUDDY_count(); ++i) {
    if (!BUDDY_selectIndex(i)) continue;
    const std::int32_t kind = BUDDY_presence();
    buddies += kind != 2 ? 1 : 0;
    blocked += kind == 3 ? 1 : 0;
  }
  GUI_replyAddNamedInt(reply, "buddy_num", buddies);
  GUI_replyAddNamedInt(reply, "block_num", blocked);
}
FE_DATA("data_get_buddy_num", buddyNum);

void sendMessage(const GUI::UrlParams& params) {
  const char* name = params.getString("user_name");
  const char* text = params.getString("message_text");
  if (!name || !text || !FEONLINE_buddyLoggedIn() || !BUDDY_get()) return;
  BUDDY_sendMessage(cut(name, 31).c_str(), "", cut(text, FEONLINE_MESSAGE_TEXT).c_str());
}
FE_COMMAND("game_ol_send_message", sendMessage);

// Messages are numbered from 1, oldest first. Reading does not remove them, so messagesWaiting()
// goes on reporting them afterwards.
void readMessages(System::KovaString& reply, const GUI::UrlParams& params) {
  FeOnlineContactList* contacts = FEONLINE_contacts();
  if (!contacts || !FEONLINE_buddyLoggedIn()) return;
  const FeOnlineContact* c = contacts->find(params.getString("user_name"));
  if (!c) return;
  std::int32_t i = 0;
  for (const std::string& m : c->messages) GUI_replyAddIndexed(reply, ++i, "message_text", m.c_str());
  GUI_replyAddNamedInt(reply, "message_num", i);
}
FE_DATA("data_ol_messages", readMessages);

void messagesWaiting(System::KovaString& reply, const GUI::UrlParams&) {
  FeOnlineContactList* contacts = FEONLINE_contacts();
  GUI_replyAddNamedInt(reply, "isWaiting", contacts && contacts->totalMessages() > 0 ? 1 : 0);
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_messages_waiting", messagesWaiting);

void messenger(System::KovaString& reply, const GUI::UrlParams&) {
  FeOnlineContactList* contacts = FEONLINE_contacts();
  if (!contacts || !FEONLINE_buddyLoggedIn()) return;
  // Must come before the loop: it drops and reorders entries, which would invalidate the reference
  // held on each contact.
  contacts->refresh();
  // Each of the three lists has its own numbering from 1. A temporary contact shows up only as a
  // message sender, and a blocked one is left out of the buddies.
  std::int32_t blocks = 0, buddies = 0, senders = 0;
  for (std::int32_t i = 0; i < contacts->count(); ++i) {
    const FeOnlineContact& c = *contacts->entry(i);
    const Presence p = presenceOf(c.name.c_str());
    if (p.kind == 3) {
      GUI_replyAddIndexed(reply, ++blocks, "block_name", c.name.c_str());
    } else if (!c.temporary) {
      ++buddies;
      GUI_replyAddIndexed(reply, buddies, "buddy_name", c.name.c_str());
      GUI_replyAddIndexedInt(reply, buddies, "buddy_online", p.online ? 1 : 0);
      PRINT_print(PRINT_CONNECTION, "buddyPresense: '%s'\n", p.text.c_str());
      const System::KovaString name(c.name.c_str());
      System::KovaString status(p.text.c_str());
      if (p.text.empty()) status = GUI_languageText1(10182, name);
      else if (p.text == "KOVA:1") status = GUI_languageText1(10583, name);
      else if (p.text == "KOVA:0") status = GUI_languageText1(10180, name);
      GUI_replyAddIndexedStr(reply, buddies, "buddy_status", status);
    }
    // Stands outside the branches above, so a buddy or a blocked user with messages is named in
    // two lists.
    if (!c.messages.empty()) GUI_replyAddIndexed(reply, ++senders, "message_name", c.name.c_str());
  }
  if (CommLobbyChallenge* challenge = contacts->currentChallenge()) {
    GUI_replyAddNamed(reply, "challenge_name1", cut(challenge->challenger(), 31).c_str());
    GUI_replyAddNamedInt(reply, "challenge_num", 1);
  } else {
    GUI_replyAddNamedInt(reply, "challenge_num", 0);
  }
  GUI_replyAddNamedInt(reply, "buddy_num", buddies);
  GUI_replyAddNamedInt(reply, "block_num", blocks);
  GUI_replyAddNamedInt(reply, "message_num", senders);
}
FE_DATA("data_ol_halvomessenger", messenger);

// --- Challenges -----------------------------------------------------------------------

struct Lights {
  bool crossed = false;
  bool message = false;
  bool challenge = false;
};
Lights g_lights;

}  // namespace

void FEONLINE_resetChallengeLights() { g_lights = Lights{}; }

namespace {

CommLobbyChallenge* held() {
  FeOnlineContactList* contacts = FEONLINE_contacts();
  return contacts ? contacts->currentChallenge() : nullptr;
}
std::int32_t acceptState() {
  FeOnlineContactList* contacts = FEONLINE_contacts();
  return contacts ? contacts->challengeAcceptState() : 0;
}
void release() {
  if (FeOnlineContactList* contacts = FEONLINE_contacts()) contacts->releaseChallenge();
}

void challengeUser(const GUI::UrlParams& params) {
  // A new outgoing challenge starts afresh; a crossed flag left from the last one would send
  // challengeAccepted() down the wrong branch.
  g_lights.crossed = false;
  const char* user = params.getString("challengedUser");
  if (user) lobby()->Challenge(cut(user, 31).c_str());
}
FE_COMMAND("game_ol_challenge_user", challengeUser);

void challengeRevoke(const GUI::UrlParams&) { CommLobby_revokeChallenge(); }
FE_COMMAND("game_ol_challenge_revoke", challengeRevoke);

void challengeAccept(const GUI::UrlParams&) {
  if (CommLobbyChallenge* c = held()) c->Accept();
}
FE_COMMAND("game_ol_challenge_accept", challengeAccept);

void challengeDecline(const GUI::UrlParams&) {
  if (CommLobbyChallenge* c = held()) {
    // The answer has to go out before release(), which hands the object back.
    c->Decline();
    release();
  }
}
FE_COMMAND("game_ol_challenge_decline", challengeDecline);

// When two users challenge each other, one side must accept and the other must wait. The side with
// the larger rank number accepts: with own rank 12 against 5 this machine accepts, while the other
// sees 5 against 12 and does nothing. Equal ranks are settled by name, the later one accepting, so
// Zoe accepts Adam's challenge. Both users must be in the user list, or the decision is left to a
// later poll.
void resolveCrossedChallenge() {
  if (g_lights.crossed) return;
  CommLobbyChallenge* c = held();
  if (!c || TEXT_compareNoCase(c->challenger(), lobby()->ChallengedUser()) != 0) return;
  CommLobbyList* users = lobby()->userList();
  LOBBYLIST_isValid(users);
  std::int32_t own = -1;
  for (std::int32_t i = 0; i < LOBBYLIST_count(users); ++i)
    if (LOBBYLIST_isOwn(users, i)) own = i;
  const std::int32_t other = LOBBYLIST_findByName(users, c->challenger());
  if (own < 0 || other < 0) return;
  const std::int32_t mine = LOBBYLIST_userRank(users, own), theirs = LOBBYLIST_userRank(users, other);
  if (theirs < mine ||
      (theirs == mine && TEXT_compareNoCase(LOBBYLIST_userName(users, own), LOBBYLIST_userName(users, other)) > 0)) {
    g_lights.crossed = true;
    c->Accept();
  }
}

void accepted(System::KovaString& reply) {
  GUI_replyAddNamedInt(reply, "hasAccepted", 1);
  GUI_replyAddNamedInt(reply, "done", 1);
}

void challengeAccepted(System::KovaString& reply, const GUI::UrlParams&) {
  resolveCrossedChallenge();
  if (g_lights.crossed) {
    if (!held()) {
      release();
      g_lights.crossed = false;
      return;
    }
    // States 1, 2 and 4 are still under way. State 5 completes the match, so the own outgoing
    // challenge is revoked as no longer needed. State 9 clears the flag but keeps the challenge
    // held, which lets the next poll decide and accept again.
    switch (acceptState()) {
      case 1:
      case 2:
      case 4: return;
      case 5:
        release();
        CommLobby_revokeChallenge();
        accepted(reply);
        return;
      case 9: g_lights.crossed = false; return;
      default:
        release();
        g_lights.crossed = false;
        return;
    }
  }
  std::int32_t state;
  CommLobbyList* users = lobby()->userList();
  LOBBYLIST_isValid(users);
  // A challenged user who has left the user list can no longer answer. The challenge is revoked
  // and treated as state 2, so the page gets hasAccepted 0 and does not wait on.
  if (LOBBYLIST_findByName(users, lobby()->ChallengedUser()) < 0) {
    CommLobby_revokeChallenge();
    state = 2;
  } else {
    state = lobby()->GetChallengeState();
  }
  if (state == 5) {
    release();
    accepted(reply);
  } else if (state == 2 || state == 3 || state == 6) {
    GUI_replyAddNamedInt(reply, "hasAccepted", 0);
    GUI_replyAddNamedInt(reply, "done", 1);
  }
}
FE_DATA("data_ol_challenge_accepted", challengeAccepted);

// Replies only once a held challenge has left states 1, 2, 4 and 5. State 9 is reported as revoked
// as well, but that challenge stays held.
void challengeRevoked(System::KovaString& reply, const GUI::UrlParams&) {
  if (!held()) return;
  const std::int32_t s = acceptState();
  if (s == 1 || s == 2 || s == 4 || s == 5) return;
  if (s != 9) release();
  GUI_replyAddNamedInt(reply, "hasRevoked", 1);
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_challenge_revoked", challengeRevoked);

void acceptComplete(System::KovaString& reply, const GUI::UrlParams&) {
  if (!held()) {
    release();
    GUI_replyAddNamed(reply, "errorCode", "Error_ChallengeRevoked");
    return;
  }
  // Every final state gives the challenge back except 9, where it stays held and can be accepted
  // again after the error. States 1, 2 and 4 leave the reply empty so that the page keeps polling.
  switch (acceptState()) {
    case 1:
    case 2:
    case 4: return;
    case 3:
      release();
      GUI_replyAddNamed(reply, "errorCode", "Error_ChallengeRevoked");
      return;
    case 5:
      release();
      GUI_replyAddNamedInt(reply, "done", 1);
      return;
    case 8:
      release();
      FEONLINE_replyNetworkError(reply);
      return;
    case 9: GUI_replyAddNamed(reply, "errorCode", "Error_ErrorConnectingToServer"); return;
    default:
      release();
      GUI_replyAddNamed(reply, "errorCode", "Error_ErrorConnectingToServer");
  }
}
FE_DATA("game_ol_challenge_acceptcomplete", acceptComplete);

// Maps an option value to its text number and returns -1 outside the list, since a challenger's
// options come from another machine. For the difficulty list, value 2 gives 5772 and value 4 gives
// -1.
std::int32_t pick(std::int32_t value, std::initializer_list<std::int32_t> ids) {
  if (value < 0 || value >= static_cast<std::int32_t>(ids.size())) return -1;
  return *(ids.begin() + value);
}

void gameSettings(System::KovaString& reply, const GUI::UrlParams& params) {
  // The order must match the challenge's option indexes, because the same index reads either
  // source, and kOptionCount must not exceed the number of keys.
  static const char* const kKeys[] = {"OPTIONS/RANKED",   "OPTIONS/HALF_LENGTH", "OPTIONS/DIFFICULTY_LEVEL",
                                      "OPTIONS/GAME_SPEED", "OPTIONS/INJURIES",  "OPTIONS/BOOKINGS",
                                      "OPTIONS/FATIGUE",  "OPTIONS/OFFSIDE"};
  std::int32_t o[CommLobbyChallenge::kOptionCount] = {};
  // Only the presence of the parameter counts, not the name in it. With it the options come from
  // the held challenge, or are 0 if there is none; without it they are the player's own settings.
  const bool incoming = params.has("challengingUser");
  CommLobbyChallenge* c = incoming ? held() : nullptr;
  for (int i = 0; i < CommLobbyChallenge::kOptionCount; ++i)
    o[i] = incoming ? (c ? c->option(i) : 0) : CONFIG_getInt(kKeys[i]);
  using C = CommLobbyChallenge;
  GUI_replyAddNamedStr(reply, "ranked", GUI_languageString(o[C::kRanked] ? 6446 : 6447, 0));
  GUI_replyAddNamedStr(reply, "halflength", GUI_languageString(10049, o[C::kHalfLength]));
  GUI_replyAddNamedStr(reply, "difficulty", GUI_languageString(pick(o[C::kDifficulty], {8251, 5770, 5772, 5774}), 0));
  GUI_replyAddNamedStr(reply, "gamespeed", GUI_languageString(pick(o[C::kGameSpeed], {6625, 5782, 5776, 5780}), 0));
  // Relies on these four options having consecutive indexes from kInjuries, in this order.
  static const char* const kSwitches[] = {"injuries", "bookings", "fatigue", "offside"};
  for (int i = 0; i < 4; ++i)
    GUI_replyAddNamedStr(reply, kSwitches[i], GUI_languageString(o[C::kInjuries + i] ? 5741 : 5739, 0));
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_challenge_game_settings", gameSettings);

void notifications(System::KovaString& reply, const GUI::UrlParams& params) {
  const char* action = params.getString("action");
  FeOnlineContactList* contacts = FEONLINE_contacts();
  if (action && TEXT_compareNoCase(action, "get") == 0) {
    if (contacts) {
      if (contacts->takeNewMessageFlag()) g_lights.message = true;
      if (contacts->takeChallengeAcceptedFlag()) g_lights.challenge = true;
      // Comes after the new-message flag on purpose: if the contact was dropped together with its
      // messages, the light goes out although the flag had just been raised.
      if (contacts->totalMessages() == 0) g_lights.message = false;
    }
    CommLobbyChallenge* c = held();
    if (!c) {
      g_lights.challenge = false;
    } else {
      CommLobbyList* users = lobby()->userList();
      LOBBYLIST_isValid(users);
      // A challenge whose sender has left the user list is given back, so it cannot keep the light
      // on.
      if (LOBBYLIST_findByName(users, c->challenger()) < 0) {
        release();
        g_lights.challenge = false;
      } else {
        const std::int32_t s = acceptState();
        if (s == 9) {
          // State 9 turns the light off without giving the challenge back. States 1, 2, 4 and 5
          // leave the light as it is, and any other state ends the challenge.
          g_lights.challenge = false;
        } else if (s != 1 && s != 2 && s != 4 && s != 5) {
          release();
          g_lights.challenge = false;
        }
      }
    }
    GUI_replyAddNamedInt(reply, "messageNotify", g_lights.message ? 1 : 0);
    GUI_replyAddNamedInt(reply, "challengeNotify", g_lights.challenge ? 1 : 0);
  } else if (action && TEXT_compareNoCase(action, "clearMessage") == 0) {
    g_lights.message = false;
  } else if (action && TEXT_compareNoCase(action, "clearChallenge") == 0) {
    g_lights.challenge = false;
  }
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_lobby_notifications", notifications);

}  // namespace
