/*
 * Answers that interrupts are allowed, whatever the match's state is.
 */
#include "present/placeholder.h"

#include "platform/calllog.h"


bool CHOREO_interruptsAllowed() { return true; }


