#include "competitions/placeholder.h"

#include "platform/calllog.h"

namespace {
QelTrelis* g_trelis = nullptr;
}

QelTrelis* QelTrelis::Instance() {
  calllog::record("QelTrelis::Instance");
  static QelTrelis trelis;
  g_trelis = &trelis;
  return g_trelis;
}
QelTrelis* QelTrelis::getInstance() { return g_trelis; }
void QelTrelis::freeData() { calllog::record("QelTrelis::freeData"); }
void QelTrelis::importTestFile(const char*, const char*, bool) { calllog::record("QelTrelis::importTestFile"); }

namespace TM {

CompetitionControl* CompetitionControl::instance() {
  static CompetitionControl control;
  return &control;
}
void CompetitionControl::markStarted() { calllog::record("CompetitionControl::markStarted"); }
void CompetitionControl::afterMatch() { calllog::record("CompetitionControl::afterMatch"); }
void CompetitionControl::shutdown() { calllog::record("CompetitionControl::shutdown"); }
void CompetitionControl::currentDate(std::int32_t* day, std::int32_t* month, std::int32_t* yearOffset) const {
  if (day) *day = 0;
  if (month) *month = 0;
  if (yearOffset) *yearOffset = 0;
}

void resetSingleMatchOptions() { calllog::record("TM::resetSingleMatchOptions"); }

}  // namespace TM
