/*
 * Creates one QelTrelis on the first Instance call and keeps its address for getInstance; the
 * remaining methods only record that they were called.
 */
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
