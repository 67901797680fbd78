#include "present/placeholder.h"

#include "platform/calllog.h"

void AiAUDIO_init() { calllog::record("AiAUDIO_init"); }

Animation::ScriptEngine* Animation::ScriptEngine::Instance() {
  calllog::record("ScriptEngine::Instance");
  static ScriptEngine engine;
  return &engine;
}

bool CHOREO_interruptsAllowed() { return true; }

bool NIS_isRunning() { return false; }
void NIS_shutdown() { calllog::record("NIS_shutdown"); }
void NIS_update() {}

