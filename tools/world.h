// The default football world: the tables of the main database and of one
// language database per language, generated from the readable sources of a
// folder (data-src/db; world.txt lists the sources).
//
// Generation is deterministic: it draws only from its own generator seeded by
// world.txt, so the same sources always give the same tables, row for row.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/db_writer.h"

namespace tools {

struct World {
  // The tables of the main database, in the order of schema.txt.
  std::vector<DbTable> main;
  // Per language code, in the order of world.txt: the tables of its database.
  std::vector<std::pair<std::string, std::vector<DbTable>>> languages;

  // The tables of one language database, or null for a code the world lacks.
  const std::vector<DbTable>* languageTables(const std::string& code) const;
};

// Reads the sources and generates the world. False with a message in error
// that names the source file and line at fault (or the table and column the
// generator could not fill).
bool buildWorld(const std::string& sourceFolder, World* out, std::string* error);

}  // namespace tools
