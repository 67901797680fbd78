// The director's step functions, the constant sequence table built from them
// and the choice of a cut-scene script for a situation.
#include <cmath>
#include <cstdlib>

#include "actions/tasks.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "match/match.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/crowd_rating.h"
#include "present/director.h"
#include "present/director_state.h"
#include "present/matchpresent.h"
#include "db/profiles.h"
#include "present/cutscene_engine.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "scene/effects/particles.h"
#include "scene/effects/transitions.h"
#include "teamai/setplay_manager.h"
#include "teamai/formation.h"
#include "teamai/team.h"

namespace {

using Clock = ChoreoClock;

std::int32_t gamePhase() { return g_matchState.phase; }

// Entering a phase through here also restarts its tick count, so limits such as the 120 ticks in
// stepPlayerCloseup measure time within that phase. Steps that assign c->phase directly keep the
// count running.
void setPhase(Clock* c, std::int32_t phase) {
  c->phase = phase;
  c->ticks = 0;
}

// --- The simple steps ---------------------------------------------------------------

std::int32_t stepWait(Clock* c, std::int32_t n, std::int32_t, std::int32_t skip) {
  // The comparison is strict: with n at 25 the step still holds at tick 25 and ends at tick 26. A
  // skip ends it whatever the count.
  return skip || c->ticks > n ? 1 : 0;
}

// The argument is the inverse of the flag: 0 hides the scene and any other value shows it again.
std::int32_t stepSetOverlayFlag(Clock*, std::int32_t v, std::int32_t, std::int32_t) {
  g_choreo.sceneHidden = v == 0;
  return 1;
}

// Ends once the ball has been launched since the stop, or the lowest ball flag is set. The
// 200-tick limit keeps the sequence from waiting for ever if neither happens. It pays no heed to a
// skip.
std::int32_t stepWaitForPlay(Clock* c, std::int32_t, std::int32_t, std::int32_t) {
  if (g_ball.launchCount != g_choreo.kickCountAtStop || (g_ball.flags & 1u) != 0 || c->ticks > 200) {
    g_choreo.restartCameraPending = false;
    return 1;
  }
  return 0;
}

// Touches the camera only in phase 9 and only when the situation is not already 0. Otherwise
// restartCameraPending stays as it was, and the step still counts as done.
std::int32_t stepResetCamera(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  if (gamePhase() == 9 && CAM_getSituation() != 0) {
    g_choreo.restartCameraPending = false;
    CAM_setSituation(0, 0);
  }
  return 1;
}

// Besides signalling the referee, this drops both waiting cues. A closeupCue left standing would
// let the next stepPlayerCloseup pass its waiting phase at once.
std::int32_t stepEndPresentation(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  REFEREE_signalReady(0);
  g_choreo.closeupCue = false;
  g_choreo.restartCameraPending = false;
  return 1;
}

// The two parameters go in before the situation is set. Parameter 1 is 50 here, while
// stepRestartCamera uses 10.
std::int32_t stepCameraSituation(Clock*, std::int32_t s, std::int32_t t, std::int32_t) {
  CAM_setParam(1, 50);
  CAM_setParam(2, 0);
  CAM_setSituation(s, t);
  return 1;
}

std::int32_t stepHideOverlay(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  CHOREO_nextPopup();
  return 1;
}

std::int32_t stepOverlayB(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  CHOREO_resetPopups();
  return 1;
}

std::int32_t stepShowOverlay(Clock*, std::int32_t kind, std::int32_t, std::int32_t) {
  CHOREO_showPopup(kind, nullptr);
  return 1;
}

// The payload is the step's own argument, so its address is good only until this call returns.
std::int32_t stepRaiseEvent136(Clock*, std::int32_t v, std::int32_t, std::int32_t) {
  MATCHEVENT_broadcast(136, &v, static_cast<int>(sizeof v));
  return 1;
}

// The step takes no arguments of its own. Whoever requests a highlight must fill highlightRequest
// before the sequence reaches this point, as the values are read when the step runs.
std::int32_t stepSaveHighlight(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  const HighlightRequest& r = g_choreo.highlightRequest;
  REP_saveHighlight(r.length, r.importance, r.kind, r.side, r.endWord);
  return 1;
}

std::int32_t stepPackHighlights(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  REP_packHighlights();
  return 1;
}

// Works only for p of 0; any other value ends the step with nothing moved. The phase is read once
// so that the team shape and both sides' targets are built for the same phase. Each pass covers
// both sides before the next begins: targets, then the walk to them, then the restart set-up, and
// last the defenders' line.
std::int32_t stepResetPositions(Clock*, std::int32_t p, std::int32_t, std::int32_t) {
  if (p != 0) return 1;
  const std::int32_t phase = gamePhase();
  FORMATION_updateTeamShape(phase, true);
  for (int s = 0; s < MATCH_SIDES; ++s) TEAM_setFormationTargets(s, phase, true);
  for (int s = 0; s < MATCH_SIDES; ++s) TEAM_startWalkToTargets(s);
  for (int s = 0; s < MATCH_SIDES; ++s) TEAM_setupRestart(s);
  TEAM_updateLastDefenders();
  return 1;
}

// Ends on its first call and changes nothing, so it only holds a place in a sequence.
std::int32_t stepNothing(Clock*, std::int32_t, std::int32_t, std::int32_t) { return 1; }

std::int32_t stepResetReplay(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  REP_reset();
  return 1;
}

std::int32_t stepPauseRecording(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  REP_setRecordingPaused(1);
  return 1;
}

std::int32_t stepFrontEndCall(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  CHOREO_enterReplayScreen();
  return 1;
}

// Leaves the cut-scene actors alone. The sequences with a highlight reel use it after the reel,
// having already restored the actors with stepStandPlayers before it.
std::int32_t stepStandPlayersOnly(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  CHOREO_standPlayers();
  return 1;
}

// The actors are handed back from the cut-scene first, and only then does every player in a team
// get the hold task.
std::int32_t stepStandPlayers(Clock*, std::int32_t, std::int32_t, std::int32_t) {
  NIS_restoreActors();
  CHOREO_standPlayers();
  return 1;
}

// --- Replays ------------------------------------------------------------------------

std::int32_t stepPlayReplay(Clock* c, std::int32_t, std::int32_t, std::int32_t skip) {
  // Checked on every call, not just the first, so a cut-scene still active is aborted before the
  // replay goes on.
  if (NIS_getState() != 0) NIS_abort();
  if (skip) {
    // Indicator 23 is added only for category 1, so both ways out of this step, the skip here and
    // the finished script below, remove it under the same test.
    if (REPLAYSCRIPT_currentCategory() == 1) INDICATOR_remove(nullptr, 23);
    REPLAYSCRIPT_stop();
    return 1;
  }
  // Phase 0 falls through into phase 1, so the reset and the start happen in one call. Phase 2
  // then runs the script from the next call on, with the tick count back at 0.
  if (c->phase == 0) {
    REPLAYSCRIPT_reset(0);
    c->phase = 1;
  }
  if (c->phase == 1) {
    REPLAYSCRIPT_start(0);
    g_choreo.replayCaptionSent = g_choreo.replayCueSent = false;
    setPhase(c, 2);
    return 0;
  }
  if (c->phase != 2) return 0;
  const std::int32_t r = REPLAYSCRIPT_run();
  const std::int32_t category = REPLAYSCRIPT_currentCategory();
  // Sends at most one caption event for each replay, and none on tick 0. Category 0 sends nothing
  // but still sets the flag, so a later change to category 1, 2 or 3 in the same replay stays
  // silent.
  if (c->ticks > 0 && !g_choreo.replayCaptionSent && category >= 0 && category <= 3) {
    g_choreo.replayCaptionSent = true;
    if (category == 1) {
      INDICATOR_add(nullptr, 23, 999999, g_matchState.restartControl);
      MATCHEVENT_broadcast(146);
    } else if (category == 2) {
      MATCHEVENT_broadcast(147);
    } else if (category == 3) {
      MATCHEVENT_broadcast(148);
    }
  }
  const std::int32_t restartSide = COMMENTARY_getRestartSide();
  // Has its own once-only flag, apart from the caption's, because category 5 lies outside the
  // caption's range. It also needs the commentary's restart side to be a real side, 0 or 1.
  if ((restartSide == 0 || restartSide == 1) && c->ticks > 0 && !g_choreo.replayCueSent && category == 5) {
    g_choreo.replayCueSent = true;
    MATCHEVENT_broadcast(145);
  }
  if (r == 1) {
    if (category == 1) INDICATOR_remove(nullptr, 23);
    REPLAYSCRIPT_stop();
    return 1;
  }
  // Any result other than 1 goes back to the caller unchanged.
  return r;
}

// --- Cut-scenes ---------------------------------------------------------------------

std::int32_t stepStartNis(Clock* c, std::int32_t kind, std::int32_t, std::int32_t) {
  // Cleared on every call, so that a finish mark left by an earlier scene cannot end the
  // stepWaitNis that follows.
  g_choreo.nisFinished = false;
  if (c->phase == 0) {
    // An earlier cut-scene must be over first. The step stays in phase 0 and tries again, and the
    // script is chosen only when the engine is free, against the match state of that moment.
    if (NIS_getState() != 0) return 0;
    const void* script = nullptr;
    // Having no script, or one that will not play, is no reason to stall: the engine is aborted
    // and the step counts as done. Event 134 goes out only when no script was found.
    if (!CHOREO_chooseNis(kind, &script)) {
      MATCHEVENT_broadcast(134);
      NIS_abort();
      return 1;
    }
    if (!NIS_play(script)) {
      NIS_abort();
      return 1;
    }
    setPhase(c, 1);
    return 0;
  }
  const std::int32_t state = NIS_getState();
  // The step ends when the engine waits (3), has nothing running (0) or holds the ball. The scene
  // may therefore still be alive when the next steps run; stepWaitNis or stepRestartSetup sees it
  // through to its end.
  return state == 3 || state == 0 || NIS_isBallLocked() ? 1 : 0;
}

std::int32_t stepWaitNis(Clock* c, std::int32_t mode, std::int32_t, std::int32_t skip) {
  // Repeated on every call, so recording stays paused for as long as the sequence waits on the
  // scene.
  REP_setRecordingPaused(1);
  if (skip) {
    // The phase makes the abort happen once. Later calls with skip only poll until the engine
    // reports 0, so the sequence does not move on while the scene is still shutting down.
    if (c->phase == 0) {
      MATCHEVENT_broadcast(134);
      CHOREO_nextPopup();
      NIS_abort();
      c->phase = 1;
    }
    g_choreo.nisFinished = false;
    return NIS_getState() == 0 ? 1 : 0;
  }
  std::int32_t result;
  // A waiting engine is told to go on, and the step holds for at least one more call. Any mode
  // other than 0 is passed on as 1.
  if (NIS_getState() == 3) {
    NIS_continue(mode != 0 ? 1 : 0);
    result = 0;
  } else {
    result = NIS_getState() == 0 ? 1 : 0;
  }
  // The finish mark ends the step even if the engine's state is not yet 0. It is used up here so
  // that it counts for one scene only.
  if (g_choreo.nisFinished) {
    g_choreo.nisFinished = false;
    result = 1;
  }
  return result;
}

// --- Camera and transitions ---------------------------------------------------------

std::int32_t stepRestartCamera(Clock*, std::int32_t t, std::int32_t, std::int32_t) {
  const std::int32_t phase = gamePhase();
  // A spot exactly on the middle line, with x at 0, counts as left.
  const bool right = g_ball.restartSpot[0] > 0.0f;
  const PlayerRecord* taker = g_matchState.restartTaker;
  const int team = choreo::restartTeam();
  std::int32_t situation = 0;
  switch (phase) {
    case 0:
      situation = 30;
      break;
    case 1:
      situation = right ? 2 : 3;
      break;
    case 2:
      situation = right ? 12 : 13;
      break;
    case 3: {
      // Gives four situations: 4 and 5 on the right, 6 and 7 on the left. A left spot with a taker
      // whose slot flag is 0 gives 4 + 2 + 1 = 7. Without a taker or his team the even number
      // stands.
      situation = 4 + (right ? 0 : 2);
      if (taker && taker->team && MATCHROSTER_getSlotFlagB(taker->team->side, taker->playerId) == 0) situation += 1;
      break;
    }
    case 4:
      situation = 23;
      break;
    case 5: {
      // The team's direction picks the first or second of a pair: 20 or 21 for a taker on task 51,
      // 18 or 19 for the rest. Task 54 gives 22 whatever the direction. The restart team must be a
      // valid index into g_teams here.
      const bool forward = g_teams[team].direction == 1;
      if (taker && taker->taskId == 51)
        situation = forward ? 20 : 21;
      else if (taker && taker->taskId == 54)
        situation = 22;
      else
        situation = forward ? 18 : 19;
      break;
    }
    case 6:
      situation = 24;
      break;
    default:
      situation = 0;
      break;
  }
  RMPARTICLES_setRestartFlag(phase >= 0 && phase <= 6 ? 1 : 0);
  CAM_setParam(1, 10);
  CAM_setParam(2, 0);
  // The situation is set only when it differs, so a camera already in place is not started again.
  // The two parameters above are written in either case.
  if (situation != CAM_getSituation()) CAM_setSituation(situation, t);
  return 1;
}

std::int32_t stepTransition(Clock* c, std::int32_t type, std::int32_t wait, std::int32_t) {
  if (c->phase == 0) {
    const int team = choreo::restartTeam();
    // Type 7 plays only in phase 13, and for the side that is not the restart team: with team 0 it
    // plays for side 1. In other phases nothing is played, yet the step still completes.
    if (type == 7) {
      if (gamePhase() == 13) TRANSITION_play(7, 1 - team, 1.0f);
    } else if (type == 13) {
      TRANSITION_play(13, team, 1.0f);
    } else {
      TRANSITION_playDefault(type, 0.0f);
    }
    // The hand-over point lies 5 frames before the transition's end, so a 30-frame transition
    // gives tick 25. The phase is set directly, which keeps the tick count running from before the
    // transition began.
    g_choreo.transitionHandoverTick = TRANSITION_getFrameCount() - 5;
    c->phase = 1;
  }
  // The sequences in this table pass no wait, so the transition plays on over the steps that
  // follow it.
  if (wait == 0) return 1;
  return c->ticks < g_choreo.transitionHandoverTick ? 0 : 1;
}

// --- Menus and online ---------------------------------------------------------------

std::int32_t stepOnlineSync(Clock* c, std::int32_t kind, std::int32_t, std::int32_t) {
  // Only kind 1 in an online game goes through the two-sided exchange below. All other cases send
  // event 162 once with the kind and finish.
  const bool online = CONFIG_getInt("IS_ONLINE_FLOW") != 0 || CONFIG_getInt("FORCE_ONLINE_BE_MODE") != 0;
  if (!online || kind != 1) {
    std::int32_t words[5] = {kind, 0, 0, 0, 0};
    MATCHEVENT_broadcast(162, words, static_cast<int>(sizeof words));
    return 1;
  }
  // The sides take turns, side 0 first. Each side starts with the machine of its own number, and
  // the input selection then replaces it; if two machines name the same side, the higher-numbered
  // one wins.
  if (c->phase == 0) {
    g_choreo.halftimeSyncPending = true;
    g_choreo.syncMachine[0] = 0;
    g_choreo.syncMachine[1] = 1;
    for (std::int32_t m = 0; m < 4; ++m) {
      const std::int32_t side = INPUTSEL_sideOfMachine(m);
      if (side == 0 || side == 1) g_choreo.syncMachine[side] = m;
    }
    g_choreo.syncResumeSeen = false;
    // The words are the kind, the pauses used, the total allowed, the side and 0. With 1 pause
    // used and 2 left, the second and third words are 1 and 3.
    std::int32_t words[5] = {1, g_choreo.pausesUsed[0], g_choreo.pausesUsed[0] + g_choreo.pausesLeft[0], 0, 0};
    MATCHEVENT_broadcast(162, words, static_cast<int>(sizeof words));
    INPUTSYS_control(11, nullptr, g_choreo.syncMachine[0]);
    // A machine number of -1 marks that side's turn as already given.
    g_choreo.syncMachine[0] = -1;
    setPhase(c, 1);
    return 0;
  }
  // Holds until syncResumeSeen is set from outside this step, which ends side 0's turn. A skip
  // does not shorten the wait.
  if (c->phase == 1) {
    if (!g_choreo.syncResumeSeen) return 0;
    setPhase(c, 2);
  }
  // Side 1's turn is opened once and the step ends in the same call, without waiting for its
  // resume. halftimeSyncPending is still set at that point.
  if (g_choreo.syncMachine[1] != -1) {
    g_choreo.syncResumeSeen = false;
    std::int32_t words[5] = {1, g_choreo.pausesUsed[1], g_choreo.pausesUsed[1] + g_choreo.pausesLeft[1], 1, 0};
    MATCHEVENT_broadcast(162, words, static_cast<int>(sizeof words));
    INPUTSYS_control(11, nullptr, g_choreo.syncMachine[1]);
    g_choreo.syncMachine[1] = -1;
  }
  return 1;
}

// --- The set-play choice ------------------------------------------------------------

std::int32_t stepRestartSetup(Clock* c, std::int32_t, std::int32_t, std::int32_t skip) {
  PlayerRecord* taker = g_matchState.restartTaker;
  if (!taker || !taker->team) return 1;  // nobody to choose: the set-up is over
  TeamRecord& team = *taker->team;
  // A team with a human player must have one steering the taker. This comes before the controller
  // is read below, so that the choice sees the one just switched in.
  if (team.humanCount > 0 && !taker->controller) CONTROLLER_switchToPlayer(0, taker);
  const ControllerRecord* controller = taker->controller;
  const bool idle = NIS_getState() == 0;
  // If the cut-scene ends while the choice is still open, in phase 2 or 3, the current choice is
  // taken as it stands. Phase 5 lies outside the range, so the choice is handed over only once.
  if (idle && c->phase >= 2 && c->phase < 4) setPhase(c, 4);
  ChoreoSetPlayChoice& choice = g_choreo.setPlay;
  if (c->phase == 0) {
    // With the engine waiting, let it go on; with no cut-scene at all the
    // choice is made just the same.
    if (NIS_getState() == 3) NIS_continue(0);
    if (NIS_getState() == 3 || idle) setPhase(c, 1);
  }
  if (c->phase == 1) {
    // With a controller the choice starts at 0 and is steered by hand, with options from the
    // current profile. Without one it is drawn at random from 0 to 3 and carries no profile.
    if (controller) {
      std::int32_t zone;
      if (choreo::stoppageKind() == 5)
        zone = SETPLAY_zoneForSpot(g_foulRecord.spot);
      else
        zone = g_ball.position[2] * g_ball.position[0] > 0.0f ? 0 : 7;
      choice.profile = GUI::ProfileManager::instance()->current();
      // All four options are read now for this one zone. For stoppage kind 5 the zone comes from
      // the foul's spot; otherwise it is 0 when the ball's x and z have the same sign and 7 when
      // they differ or either is 0. For example, x -40 and z -30 give 0, while x 40 and z -30 give
      // 7.
      for (int i = 0; i < 4; ++i) choice.options[i] = SETPLAY_profileOption(choice.profile, zone, i);
      choice.choice = 0;
      INDICATOR_add(taker, 36, 1000);
    } else {
      choice.profile = nullptr;
      choice.choice = static_cast<std::int32_t>(MATH_simRandom() & 3u);
    }
    setPhase(c, 2);
    // With no cut-scene to choose over, phase 2 is passed by and the choice is settled in this
    // same call.
    if (idle) setPhase(c, 4);
  }
  if (c->phase == 2) {
    g_choreo.nisFinished = false;
    float h = 0.0f;
    if (controller && CONTROLLER_getRawStickHeading(controller, &h)) {
      // Adding 3 and masking steps back by one with wrap-around, so 0 becomes 3; the other
      // direction steps forward and 3 becomes 0. The limits are exclusive, so a heading of exactly
      // 0.125 changes nothing.
      if (h > 0.125f && h < 0.375f) {
        choice.choice = (choice.choice + 3) & 3;
        setPhase(c, 3);
      } else if (h > -0.375f && h < -0.125f) {
        choice.choice = (choice.choice + 1) & 3;
        setPhase(c, 3);
      }
      // Shown again with the current number whenever the stick gives a heading, whether or not the
      // choice moved.
      INDICATOR_add(taker, 36, 1000, choice.choice);
    }
    // Confirming does not settle the choice here. It aborts the cut-scene, and once a later call
    // finds the engine idle, the test near the top moves on to phase 4.
    if ((controller && CONTROLLER_testButton(controller, 7)) || skip) {
      MATCHEVENT_broadcast(134);
      CHOREO_nextPopup();
      NIS_abort();
    }
    return 0;
  }
  if (c->phase == 3) {
    // After each move the stick is ignored for 10 ticks, so holding it steps through the options
    // at a readable pace instead of one on every call.
    if (c->ticks >= 10) setPhase(c, 2);
    return 0;
  }
  if (c->phase == 4) {
    g_choreo.nisFinished = false;
    if (controller) INDICATOR_remove(taker, 36);
    // The choice made reaches the set-piece manager for this restart.
    SETPLAY_setChoice(choice.choice, choice.profile);
    setPhase(c, 5);
  }
  // Phase 5 only waits for the engine to stop. Leaving earlier would let the following steps stand
  // the players while the scene still runs.
  return NIS_getState() == 0 ? 1 : 0;
}

// --- Close-ups and the reel ---------------------------------------------------------

std::int32_t g_holdCounter = 0;  // the user-action hold counter the close-up clears

std::int32_t stepPlayerCloseup(Clock* c, std::int32_t kind, std::int32_t minTicks, std::int32_t skip) {
  if (skip) return 1;  // a skip ends the close-up in any phase
  if (c->phase == 0) {
    // Waits at most 120 ticks for the cue and then gives up the close-up, so a cue that does not
    // come cannot block the sequence. The cue is used up when taken.
    if (c->ticks > 120) return 1;
    if (!g_choreo.closeupCue) return 0;
    g_choreo.closeupCue = false;
    setPhase(c, 1);
    return 0;
  }
  if (c->phase == 1) {
    // The close-up waits for recording to stop, again for at most 120 ticks, counted afresh since
    // the cue.
    if (REP_isRecording()) return c->ticks > 120 ? 1 : 0;
    // The parameter carries the address of the ball's position rather than a copy, so the array
    // must live as long as the camera may follow it. The ball record is global, so it does.
    if (kind == 0) CAM_setParam(10, reinterpret_cast<std::intptr_t>(g_ball.position));
    CAM_setParam(8, kind);
    CAM_setSituation(25, 1);
    // Situation 25 was asked for, but the camera can report 26 afterwards, and which events go out
    // depends on that answer. Kinds 10 and 2 have an event for either case; kinds 11 and 6 have
    // one only for 26.
    if (CAM_getSituation() == 26) {
      if (kind == 10) MATCHEVENT_broadcast(150);
      if (kind == 2) MATCHEVENT_broadcast(149);
      if (kind == 11) MATCHEVENT_broadcast(151);
      if (kind == 6) {
        int side = 0, slot = 0;
        RATING_getManOfTheMatch(&side, &slot);
        const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
        // Event 32 goes out when the chosen man's slot exists and its word is not 0. A missing
        // slot falls back to event 31.
        MATCHEVENT_broadcastTriple(s && s->word != 0 ? 32 : 31, nullptr, nullptr);
      }
    } else {
      if (kind == 10) MATCHEVENT_broadcast(155);
      if (kind == 2) MATCHEVENT_broadcast(154);
    }
    g_holdCounter = 0;
    setPhase(c, 2);
    return 0;
  }
  // While the hold counter is above 0 each call takes one off and the close-up stays, even past
  // minTicks.
  if (g_holdCounter > 0) {
    --g_holdCounter;
    return 0;
  }
  // Two things must hold: more than minTicks have passed, and the camera has either left situation
  // 25 or reports the close-up done. With minTicks 75 the earliest end is tick 76.
  return c->ticks > minTicks && (CAM_getSituation() != 25 || CAM_isCloseupDone()) ? 1 : 0;
}

std::int32_t stepHighlightReel(Clock* c, std::int32_t, std::int32_t, std::int32_t skip) {
  // This way out may come in any phase, even before the reel has started, so it switches
  // everything off without asking what was on. The SUPER_SOAK setting takes it on the first call.
  if (skip || CONFIG_getInt("SUPER_SOAK") != 0) {
    TRANSITION_playDefault(2, 0.0f);
    REPLAYSCRIPT_stop();
    g_choreo.reelPlaying = false;
    const std::int32_t off = 0;
    MATCHEVENT_broadcast(161, &off, static_cast<int>(sizeof off));
    CHOREO_menuOverlay(0);
    return 1;
  }
  if (c->phase == 0) {
    // With no highlight saved, event 33 goes out and the step ends before event 161 or the overlay
    // is switched on. When there is one, phase 1 is passed by, since the first highlight is
    // already selected.
    if (!REP_firstHighlight()) {
      MATCHEVENT_broadcastTriple(33, nullptr, nullptr);
      return 1;
    }
    g_choreo.reelCounter = 0;
    g_choreo.replayCueSent = g_choreo.replayCaptionSent = false;
    const std::int32_t on = 1;
    MATCHEVENT_broadcast(161, &on, static_cast<int>(sizeof on));
    CHOREO_menuOverlay(1);
    setPhase(c, 2);
  }
  // Reached after the last highlight of a pass. The reel goes back to its first highlight and runs
  // again until two full passes are counted: the counter is 1 here after the first pass, which
  // replays it, and 2 after the second, which ends it.
  if (c->phase == 1) {
    REP_firstHighlight();
    if (g_choreo.reelCounter == 2) {
      // The reel is over: whoever took the pause effect for it lets it go.
      const std::int32_t off = 0;
      MATCHEVENT_broadcast(161, &off, static_cast<int>(sizeof off));
      return 1;
    }
    setPhase(c, 2);
  }
  if (c->phase == 2) {
    g_choreo.reelPlaying = true;
    REPLAYSCRIPT_reset(1);
    REPLAYSCRIPT_start(1);
    setPhase(c, 3);
    return 0;
  }
  if (c->phase == 3) {
    // Sent once for the whole reel, because the flag is cleared only in phase 0. The tick count
    // restarts with each highlight, so one highlight has to run past 100 ticks by itself to
    // trigger it.
    if (c->ticks > 100 && !g_choreo.replayCaptionSent) {
      g_choreo.replayCaptionSent = true;
      MATCHEVENT_broadcastTriple(34, nullptr, nullptr);
    }
    if (REPLAYSCRIPT_run() == 1) {
      REPLAYSCRIPT_stop();
      if (REP_nextHighlight()) {
        setPhase(c, 2);
      } else {
        ++g_choreo.reelCounter;
        setPhase(c, 1);
      }
      // Played after every highlight, whether another follows or the pass has ended, so it covers
      // both cuts.
      TRANSITION_playDefault(14, 1.0f);
    }
  }
  return 0;
}

// --- The table ----------------------------------------------------------------------

#define S(fn) {fn, 0, 0, 0}
// The S and K forms differ only in the second field, 0 or 1. The last two fields are the step's
// arguments in order, so K2(stepPlayerCloseup, 2, 75) means kind 2 and a minimum of 75 ticks.
#define S1(fn, a) {fn, 0, a, 0}
#define K(fn) {fn, 1, 0, 0}
#define K1(fn, a) {fn, 1, a, 0}
#define K2(fn, a, b) {fn, 1, a, b}

// Each array's number is its place in ChoreoSequenceTable. Numbers left out belong to places that
// share another array: place 1 uses q0 and place 9 uses q8.
const ChoreoStep q0[] = {S1(stepWait, 25), S(stepNothing), S1(stepWait, 5), S(stepEndPresentation)};
const ChoreoStep q2[] = {S(stepNothing), S1(stepWait, 5), S1(stepTransition, 4), S(stepEndPresentation),
                         S(stepRestartCamera), S(stepResetPositions)};
const ChoreoStep q3[] = {S1(stepSetOverlayFlag, 0), S(stepEndPresentation)};
const ChoreoStep q4[] = {S1(stepSetOverlayFlag, 1), S1(stepTransition, 4), S1(stepWait, 5), S(stepEndPresentation),
                         S(stepRestartCamera), S(stepResetReplay)};
const ChoreoStep q5[] = {S1(stepWait, 75), S1(stepOnlineSync, 4)};
const ChoreoStep q6[] = {S1(stepWait, 50), S1(stepTransition, 4), S(stepEndPresentation)};
const ChoreoStep q7[] = {S1(stepWait, 37), S(stepPackHighlights)};
const ChoreoStep q8[] = {S1(stepTransition, 13), S(stepEndPresentation), S(stepRestartCamera)};
const ChoreoStep q10[] = {S1(stepWait, 37), S(stepPackHighlights), S1(stepTransition, 13), S(stepEndPresentation),
                          S(stepRestartCamera)};
// The cut-scene started here is still alive while the wait and the packing run. stepRestartSetup
// then carries it to its end and settles the set-play choice meanwhile, which is why
// stepStandPlayers comes only after it.
const ChoreoStep q11[] = {S(stepPauseRecording), S1(stepStartNis, 9), S1(stepWait, 37), S(stepPackHighlights),
                          S1(stepTransition, 13), S1(stepWait, 5), K(stepRestartSetup), S1(stepTransition, 4),
                          S(stepStandPlayers), S(stepEndPresentation)};
const ChoreoStep q12[] = {S(stepPauseRecording), S1(stepStartNis, 12), S1(stepTransition, 4), K(stepRestartSetup),
                          S1(stepTransition, 4), S(stepStandPlayers), S(stepEndPresentation), S(stepRestartCamera)};
const ChoreoStep q13[] = {S(stepPauseRecording), S1(stepTransition, 4), S1(stepCameraSituation, 30),
                          S(stepEndPresentation)};
const ChoreoStep q14[] = {S(stepPauseRecording), S1(stepWait, 75), S1(stepStartNis, 9), S1(stepTransition, 4),
                          K(stepRestartSetup), S1(stepTransition, 4), S(stepStandPlayers), S(stepEndPresentation)};
const ChoreoStep q15[] = {S(stepPauseRecording), S1(stepTransition, 4), S(stepEndPresentation), S(stepRestartCamera)};
const ChoreoStep q19[] = {S1(stepWait, 37), S(stepPauseRecording), S(stepSaveHighlight), K2(stepPlayerCloseup, 2, 75)};
const ChoreoStep q20[] = {S1(stepTransition, 3), K(stepPlayReplay)};
const ChoreoStep q21[] = {S1(stepTransition, 13), S(stepEndPresentation)};
const ChoreoStep q22[] = {S1(stepWait, 50), S(stepSaveHighlight), S1(stepTransition, 4), K(stepPlayReplay),
                          S1(stepTransition, 13), S(stepEndPresentation)};
const ChoreoStep q23[] = {S1(stepWait, 25), S(stepSaveHighlight)};
const ChoreoStep q24[] = {S1(stepWait, 150), S1(stepTransition, 13), S1(stepCameraSituation, 24),
                          S(stepEndPresentation)};
const ChoreoStep q25[] = {S1(stepWait, 75), S1(stepTransition, 13), S1(stepCameraSituation, 24),
                          S(stepEndPresentation)};
const ChoreoStep q26[] = {S1(stepWait, 37), S(stepRestartCamera)};
const ChoreoStep q27[] = {S1(stepWait, 50), S(stepRestartCamera)};
const ChoreoStep q28[] = {S1(stepWait, 12), S(stepRestartCamera)};
const ChoreoStep q29[] = {S1(stepWait, 37), S1(stepRestartCamera, 1)};
const ChoreoStep q30[] = {S1(stepWait, 37), S1(stepRestartCamera, 2)};
const ChoreoStep q31[] = {S(stepRestartCamera)};
const ChoreoStep q32[] = {S1(stepRestartCamera, 2)};
// The camera changes only after the ball is back in play: 37 ticks later here, 10 in the next
// sequence.
const ChoreoStep q33[] = {S(stepWaitForPlay), S1(stepWait, 37), S(stepRestartCamera)};
const ChoreoStep q34[] = {S(stepWaitForPlay), S1(stepWait, 10), S(stepRestartCamera)};
const ChoreoStep q35[] = {S1(stepWait, 125), S(stepResetCamera)};
const ChoreoStep q36[] = {S1(stepWait, 75), S1(stepTransition, 4), S1(stepCameraSituation, 30), S(stepEndPresentation)};
const ChoreoStep q37[] = {S1(stepWait, 50), K1(stepShowOverlay, 6)};
const ChoreoStep q38[] = {S1(stepWait, 45), S(stepSaveHighlight), S1(stepStartNis, 5), S1(stepWait, 5),
                          K(stepWaitNis), S(stepHideOverlay)};
const ChoreoStep q39[] = {S1(stepTransition, 7), S1(stepWait, 2), S(stepStandPlayers), K(stepPlayReplay),
                          S1(stepTransition, 4), S1(stepCameraSituation, 30), S(stepNothing), S(stepEndPresentation)};
const ChoreoStep q40[] = {S1(stepWait, 50), S(stepSaveHighlight), K2(stepPlayerCloseup, 10, 75), S(stepHideOverlay)};
const ChoreoStep q41[] = {S1(stepTransition, 7), K(stepPlayReplay), S1(stepTransition, 4), S1(stepCameraSituation, 30),
                          S(stepNothing), S(stepEndPresentation)};
const ChoreoStep q44[] = {S1(stepWait, 55), S(stepHideOverlay), S(stepSaveHighlight), S1(stepTransition, 7),
                          K(stepPlayReplay), S1(stepTransition, 4), S(stepRestartCamera), S(stepEndPresentation)};
const ChoreoStep q45[] = {S1(stepStartNis, 6), S1(stepWait, 50), S1(stepTransition, 4), K(stepWaitNis)};
const ChoreoStep q46[] = {S1(stepTransition, 4), S(stepStandPlayers), K(stepPlayReplay), S1(stepTransition, 13),
                          S(stepNothing), S(stepResetReplay)};
const ChoreoStep q48[] = {S1(stepTransition, 4), S(stepStandPlayers), K(stepPlayReplay), S1(stepTransition, 13),
                          S(stepNothing)};
const ChoreoStep q49[] = {K2(stepPlayerCloseup, 5, 75)};
const ChoreoStep q50[] = {S1(stepWait, 37), S1(stepTransition, 13), K(stepPlayReplay), S1(stepTransition, 4),
                          S(stepNothing)};
const ChoreoStep q51[] = {S1(stepWait, 50), S1(stepTransition, 13), S(stepPackHighlights), K(stepPlayReplay),
                          S1(stepTransition, 13), S(stepEndPresentation), S(stepRestartCamera), S1(stepWait, 37)};
// The scene is hidden before the cut-scene is set up and shown again only once stepStartNis is
// done, so the preparation is not seen. The players are restored after stepWaitNis has seen the
// scene out.
const ChoreoStep q52[] = {S1(stepSetOverlayFlag, 0), S(stepOverlayB), S1(stepRaiseEvent136, 0), S1(stepStartNis, 1),
                          S1(stepSetOverlayFlag, 1), S1(stepTransition, 1), K1(stepShowOverlay, 2), K(stepWaitNis),
                          S(stepOverlayB), S1(stepTransition, 11), S1(stepWait, 1), S(stepStandPlayers),
                          S1(stepCameraSituation, 30), S(stepEndPresentation)};
const ChoreoStep q53[] = {K1(stepWait, 250), S1(stepOnlineSync, 0)};
const ChoreoStep q54[] = {S1(stepSetOverlayFlag, 0), S(stepOverlayB), S1(stepRaiseEvent136, 0), S1(stepStartNis, 1),
                          S1(stepSetOverlayFlag, 1), S1(stepWaitNis, 1), S(stepStandPlayers)};
const ChoreoStep q55[] = {S1(stepWait, 50), S1(stepShowOverlay, 5)};
const ChoreoStep q56[] = {S1(stepRaiseEvent136, 0), S1(stepTransition, 4), S1(stepCameraSituation, 30),
                          S(stepEndPresentation)};
const ChoreoStep q57[] = {S1(stepTransition, 1), S1(stepWait, 2), S1(stepSetOverlayFlag, 0), S1(stepStartNis, 3),
                          S1(stepSetOverlayFlag, 1), S1(stepTransition, 1), K(stepWaitNis), S(stepStandPlayers),
                          S1(stepCameraSituation, 23), S(stepEndPresentation), S1(stepTransition, 1)};
const ChoreoStep q58[] = {S1(stepTransition, 1)};
const ChoreoStep q59[] = {S1(stepWait, 15), S1(stepCameraSituation, 0)};
// The one sequence that ends with sync kind 1, the kind that starts the two-sided exchange in an
// online game.
const ChoreoStep q60[] = {S1(stepStartNis, 2), S1(stepWait, 20), S1(stepTransition, 4), K(stepWaitNis),
                          S1(stepTransition, 4), S(stepStandPlayers), S1(stepCameraSituation, 29),
                          S1(stepOnlineSync, 1)};
// The order matters: the actors go back before the reel, the players are stood again after it, and
// only then does the camera change and the sync event go out.
const ChoreoStep q61[] = {S1(stepStartNis, 4), S1(stepWait, 25), S1(stepTransition, 4), K(stepWaitNis),
                          S1(stepTransition, 4), S(stepStandPlayers), K(stepHighlightReel), S(stepStandPlayersOnly),
                          S1(stepCameraSituation, 29), S1(stepOnlineSync, 3)};
const ChoreoStep q62[] = {S1(stepStartNis, 2), S1(stepWait, 25), S1(stepTransition, 4), K(stepWaitNis),
                          S1(stepTransition, 4), S(stepStandPlayers), K(stepHighlightReel), S(stepStandPlayersOnly),
                          S1(stepCameraSituation, 29), S1(stepOnlineSync, 3)};
const ChoreoStep q63[] = {S1(stepStartNis, 4), S1(stepShowOverlay, 16), K(stepWaitNis), S1(stepTransition, 4),
                          S(stepStandPlayers), K(stepHighlightReel), S(stepStandPlayersOnly),
                          S1(stepCameraSituation, 29), S1(stepOnlineSync, 3)};
const ChoreoStep q64[] = {S1(stepStartNis, 2), S1(stepWait, 25), S1(stepTransition, 4), K(stepWaitNis),
                          S1(stepTransition, 4), S(stepStandPlayers), K(stepHighlightReel), S(stepStandPlayersOnly),
                          S1(stepCameraSituation, 29), S1(stepOnlineSync, 2)};
const ChoreoStep q65[] = {S(stepEndPresentation)};
const ChoreoStep q66[] = {S1(stepWait, 75)};
const ChoreoStep q67[] = {S1(stepOnlineSync, 3)};
const ChoreoStep q68[] = {S(stepHideOverlay), S1(stepWait, 20), K(stepHighlightReel)};
const ChoreoStep q69[] = {S1(stepWait, 20), K(stepHighlightReel)};
const ChoreoStep q70[] = {S(stepFrontEndCall)};
const ChoreoStep q71[] = {K2(stepPlayerCloseup, 2, 75)};
const ChoreoStep q72[] = {K2(stepPlayerCloseup, 10, 75)};

#undef S
#undef S1
#undef K
#undef K1
#undef K2

// The step count comes from the array's own type, so adding or removing a step needs no second
// edit. It accepts only a true array, not a pointer.
template <std::size_t N>
constexpr ChoreoSequence seq(const ChoreoStep (&steps)[N]) {
  return {steps, static_cast<std::int32_t>(N)};
}

}  // namespace

// The position in this list is the sequence's number, so an entry must not be inserted or removed
// without moving the numbers that refer to it. Places that behave alike point to the same steps.
const ChoreoSequence ChoreoSequenceTable[CHOREO_SEQUENCES] = {
    seq(q0),  seq(q0),  seq(q2),  seq(q3),  seq(q4),  seq(q5),  seq(q6),  seq(q7),  seq(q8),  seq(q8),
    seq(q10), seq(q11), seq(q12), seq(q13), seq(q14), seq(q15), seq(q12), seq(q15), seq(q15), seq(q19),
    seq(q20), seq(q21), seq(q22), seq(q23), seq(q24), seq(q25), seq(q26), seq(q27), seq(q28), seq(q29),
    seq(q30), seq(q31), seq(q32), seq(q33), seq(q34), seq(q35), seq(q36), seq(q37), seq(q38), seq(q39),
    seq(q40), seq(q41), seq(q40), seq(q41), seq(q44), seq(q45), seq(q46), seq(q45), seq(q48), seq(q49),
    seq(q50), seq(q51), seq(q52), seq(q53), seq(q54), seq(q55), seq(q56), seq(q57), seq(q58), seq(q59),
    seq(q60), seq(q61), seq(q62), seq(q63), seq(q64), seq(q65), seq(q66), seq(q67), seq(q68), seq(q69),
    seq(q70), seq(q71), seq(q72),
};

// --- Cut-scene choice ---------------------------------------------------------------

bool CHOREO_rosterFlag(int index) {
  // The range test comes first, so an index outside 0 to 2 gives false without reading the roster
  // table.
  return index >= 0 && index < 3 && MATCHROSTER_getTable()->matchTypeBytes[index] != 0;
}

namespace {

// Accepts any side value, including one that means no winner, and answers false for it without
// indexing g_teams.
bool sideHasHumans(int side) { return side >= 0 && side < 2 && g_teams[side].humanCount > 0; }

std::int32_t fullTimeValue() {
  const std::int32_t w = g_matchState.resultSide;
  const bool first = CHOREO_rosterFlag(0);
  // Period kind 4 is decided first and only for a result side with human players. Otherwise the
  // ordinary rules below apply.
  if (g_clock.periodKind == 4 && sideHasHumans(w)) return g_choreo.shootoutGoal ? 8 : 9;
  // Without a winning side, a human side whose first side word is set (0 or more) gives 2. Failing
  // that, the first-presentation flag chooses between 0 and 5.
  if (w != 0 && w != 1) {
    for (int s = 0; s < 2; ++s)
      if (MATCHROSTER_getSideWord(s, 0) >= 0 && sideHasHumans(s)) return 2;
    return first ? 0 : 5;
  }
  const bool humans = sideHasHumans(w);
  bool late = false, early = false;
  // A negative side word is an empty place. Places 3 to 5 count as late and 0 to 2 as early, and
  // late outranks early: with places 1 and 4 both set, a human side gets 7, not 2.
  for (int i = 0; i < 6; ++i) {
    if (MATCHROSTER_getSideWord(w, i) >= 0) (i >= 3 ? late : early) = true;
  }
  if (late) return humans ? 7 : 3;
  if (early) return humans ? 2 : 4;
  if (humans) return first ? 0 : 5;
  return first ? 3 : 6;
}

// The star players: a fixed list of database ids from the world builder, the
// first 13 of them the inner list.
bool isStar(std::int32_t id, bool* inner) {
  // The result in inner is written only when a star is found, so the caller must set it
  // beforehand.
  const std::int32_t* stars = CHOREO_starPlayers();
  for (int i = 0; i < CHOREO_STAR_PLAYERS; ++i) {
    // Empty places hold 0 and are passed over, so an id of 0 can match none of them.
    if (stars[i] != 0 && stars[i] == id) {
      *inner = i < CHOREO_INNER_STARS;
      return true;
    }
  }
  return false;
}

std::int32_t celebrationValue() {
  const PlayerRecord* scorer = g_matchState.scorer;
  bool inner = false;
  if (scorer && scorer->team && isStar(scorer->playerId, &inner)) {
    const int side = scorer->team->side;
    const PlayerStatistics* s = STATS_getEntry(side, MATCHROSTER_findSlotIndex(side, scorer->playerId));
    // An inner star always gets the special scene. Others get it only when goals and own goals
    // differ by exactly one: 2 goals and 1 own goal qualify, 2 goals and none do not.
    if (inner || (s && std::abs(static_cast<int>(s->goals) - static_cast<int>(s->ownGoals)) == 1)) return 2;
  }
  if (CHOREO_rosterFlag(0)) return 0;
  // A random draw is taken only when neither the star test nor the roster flag has settled the
  // key.
  return (MATH_simRandom() & 1u) == 0 ? 1 : 0;
}

}  // namespace

std::int32_t CHOREO_bookingSceneKey(const FoulRecord& foul) {
  if (foul.card == 0) return 0;
  // A sending off plays a sending-off scene, chosen from how the card came:
  // the referee's straight red (a dangerous foul) or a second yellow.
  if (foul.card == 2) return foul.straightRed != 0 && foul.secondYellow == 0 ? 1 : 0;
  std::int32_t seconds = 0, stoppage = 0;
  MATCH_getClock(&seconds, &stoppage);
  // Drawn before the score and clock are weighed, so each booking that gets this far takes exactly
  // one draw, whatever the match state.
  const bool coin = (MATH_simRandom() & 1u) != 0;
  const std::int32_t difference = std::abs(static_cast<int>(g_statistics.scores[0]) - static_cast<int>(g_statistics.scores[1]));
  // When the coin fails, key 2 still needs a margin of at most one goal and more than 2700 seconds
  // on the clock. At 2701 seconds a 2-1 score gives 2 and a 3-1 score gives 3.
  return coin || (difference <= 1 && seconds > 45 * 60) ? 2 : 3;
}

bool CHOREO_testNisCondition(std::int32_t kind, std::int32_t* value) {
  *value = 0;
  switch (kind) {
    case 0:
    case 3:
    case 8:
    case 12:
    case 14:
      // These kinds have no variants to choose by. Their value stays 0, and CHOREO_pickScript does
      // not compare it.
      return true;
    case 1:
      // The tests go by rank: a drill comes before a derby, and a derby before a first
      // presentation. A derby that is also a first presentation therefore gives 2.
      if (choreo::drill() != 0)
        *value = 3;
      else if (CHOREO_rosterFlag(1))
        *value = 2;
      else
        *value = CHOREO_rosterFlag(0) ? 0 : 1;
      return true;
    case 2: {
      const std::int32_t stadium = CONFIG_getInt("STADIUM");
      *value = stadium == 1 || stadium == 18 || stadium == 5 ? 1 : 0;
      return true;
    }
    case 4:
      *value = fullTimeValue();
      return true;
    case 5:
      *value = celebrationValue();
      return true;
    case 6:
      *value = CHOREO_bookingSceneKey(g_foulRecord);
      return true;
    case 7:
      *value = g_choreo.substitutionKind == 2 ? 1 : 0;
      return true;
    case 9:
      *value = g_ball.restartSpot[0] >= 0.0f ? 1 : 0;
      return true;
    default:
      // An unknown kind has no scene. CHOREO_chooseNis passes the refusal on, and stepStartNis
      // then lets the sequence continue without one.
      return false;
  }
}

bool CHOREO_pickScript(std::int32_t kind, std::int32_t value, const void** script) {
  if (CONFIG_getInt("DISABLE_NIS") != 0) return false;
  constexpr int kMaxTies = 40;
  const void* ties[kMaxTies];
  int tieCount = 0;
  std::int32_t best = 9999999;
  // These are the kinds for which CHOREO_testNisCondition works out a value, so the two lists must
  // change together. For other kinds, any script of the kind will do.
  const bool keyed = kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6 || kind == 7 || kind == 9;
  for (std::int32_t i = 0; i < NIS_scriptCount(); ++i) {
    const NisScriptInfo info = NIS_scriptInfo(i);
    if (info.kind != kind || (keyed && info.key != value)) continue;
    if (kind == 8 && info.key == 1 && CONFIG_getInt("NO_STREAKER") != 0) continue;
    // Scripts played least often are preferred. With counts 2, 1, 1 the first is taken up, the
    // second empties the list and starts it again, and the third joins it, leaving two to draw
    // from.
    if (info.playCount < best) {
      best = info.playCount;
      tieCount = 0;
    }
    // Ties beyond the 40 places are left out of the draw rather than written past the array.
    if (info.playCount == best && tieCount < kMaxTies) ties[tieCount++] = info.script;
  }
  // Leaves before the remainder is taken, which would otherwise divide by zero. The caller's
  // script pointer is not touched in this case.
  if (tieCount == 0) return false;
  *script = ties[MATH_simRandom() % static_cast<std::uint32_t>(tieCount)];
  return true;
}

// Fails either because the kind is unknown or because no script fits its value; the caller cannot
// tell which.
bool CHOREO_chooseNis(std::int32_t kind, const void** script) {
  std::int32_t value = 0;
  if (!CHOREO_testNisCondition(kind, &value)) return false;
  return CHOREO_pickScript(kind, value, script);
}

void CHOREO_standPlayers() {
  for (PlayerRecord& p : g_players) {
    // Records without a team are not on the pitch for either side and keep whatever they hold. For
    // the others the running task is ended before the hold task is set.
    if (!p.team) continue;
    PLAYER_endTask(&p);
    PLAYER_setTask(&p, TASK_HOLD, true, false, 10, 0);
  }
}
