/*
 * Turns a contact record into a foul report, clearing the report first so that a missing contact
 * still leaves both players and the intent set.
 */
#include "match/foulreport.h"

void RULES_makeFoulReport(PlayerRecord* victim, PlayerRecord* offender, const TackleContact* contact,
                          std::int32_t intent, FoulReport* out) {
  if (!out) return;
  *out = FoulReport{};
  out->offender = offender;
  out->victim = victim;
  out->intent = intent;
  if (!contact) return;
  out->victimHeading = contact->tackledFacing;
  out->offenderHeading = contact->tacklerFacing;
  out->forgive = contact->flags[0];
  out->headOn = contact->flags[1];
}
