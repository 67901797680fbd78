// Link files from readable sources: a UTF-8 text whose lines are the link
// file's lines (fields separated by TAB) becomes the UTF-16 little-endian
// text the game reads, with CR LF line ends and, when asked, a leading
// U+FEFF mark. Source lines beginning with '#' are notes of the source and
// are not written. Used for the conversion rules and the sample team and
// match files, and to dump any link file (a results file included) as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// False, with why, for a source that is not UTF-8 or names a character
// beyond the 16-bit range.
bool writeLinkFile(const std::string& source, bool mark, std::vector<std::uint8_t>* out, std::string* why);
// The file as UTF-8 text with LF line ends, after a first line giving its
// units, lines and sections ("link: <units> units, <lines> lines, <sections>
// sections[, mark]"). False, with why, for an odd byte count.
bool dumpLinkFile(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* why);
// kova-data link make IN OUT [--mark] | dump IN
int linkCommand(const std::vector<std::string>& args);

}  // namespace tools
