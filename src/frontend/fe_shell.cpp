/*
 * Keeps one pointer to the installed service table, falling back to an empty one for null.
 */
#include "frontend/fe_shell.h"

namespace {
constexpr FeShellServices kNone{};
const FeShellServices* g_services = &kNone;
}  // namespace

void FE_setShellServices(const FeShellServices* services) { g_services = services ? services : &kNone; }

const FeShellServices& FE_shell() { return *g_services; }
