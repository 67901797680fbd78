// The general menus' handlers.
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"

namespace {

// The main menu's "Quit": the front end ends and the program with it.
void exitToWindows(const GUI::UrlParams&) {
  if (FE_shell().requestQuit) FE_shell().requestQuit();
}
FE_COMMAND("game_exit_to_windows", exitToWindows);

}  // namespace
