// The effect-module compiler: interface banks (".csi"), module banks
// (".abk", with their sample bank and a stream file ".ast") and hook-up
// files (".a1c") from readable sources. '#' starts a comment.
//
// interface.txt:
//   bank <id>                        (0x151B when absent)
//   trigger|event|variable <name> [initial value]
// hookups.txt:
//   hookup <event> [start=<trigger>] [param=<trigger>] [end=<trigger>]
// A module source:
//   samples <bank text>              its sample bank (tools/snd_writer.h)
//   stream <name> <wav file> [pcm16] a section of its stream file
//   class <event> [limit=<n>]        then the class's records and program:
//     endflag <name>                 the end-flag record
//     param <name> <n>               the parameter record (n parameters)
//     listen <name> <variable>       a variable-listener record
//     hear <name> <trigger> <n>      a trigger-listener record
//     voice <name> sounds=<s>[,<s>...] [slots=<p>,...] [timing]
//         s: sample:<n>, once:<section>[@<priority>], loop:<section>+<section>[@<priority>]
//         p: pitch shift volume azimuth elevation send lowpass highpass chanvol
//     child <name> <event> <n> [ranges=<lo>:<hi>,...]
//     record <name> <kind> [<field>=<value> ...]
//     program, then one step a line up to "end":
//       <function> <record> [-> <record>.<field>]
//       move <record>.<field> <- <record>.<field>
//       set <record>.<field> = <integer>
// Record kinds and fields: counter (min max value step enable input),
// random (base range value enable), shuffle (enable=<ref> width base items=),
// weighted (weights= base value enable), window (onlo onhi offlo offhi input),
// timer (elapsed duration restart), first (flags=<ref> values= value),
// nary (inputs=), scaled (scale inputs=), capped (cap inputs=), envelope
// (gate=<ref> start segments=<ms>:<level>,... release), lookup (type lo hi
// scale elements= input), delay (input=<ref> ring), select (index values=),
// route (index outputs=<n>), pair (a b), floor/cap/scale (first a b), osc
// (shape phase period amplitude), slew (current time speed target), output
// (variable=<name> min max input), fire (trigger=<name> args=<n>
// ranges=... fire). A record's words are reached as <record>.<field>, array
// elements as <field><i> (in0, value2 ...). The compiler refuses unknown
// functions, records and fields, a look-up table shorter than its range, a
// shuffle of fewer than two items and a delay ring of length 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool compileSfxInterface(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);
bool compileSfxHookups(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);
// folder: where the source's files lie. streamOut: the stream file (empty
// when the module has no sections).
bool compileSfxModule(const std::string& text, const std::string& folder, std::vector<std::uint8_t>* module,
                      std::vector<std::uint8_t>* streamOut, std::string* error);
// Builds the output of a data-set statement by its extension: ".csi" an
// interface bank, ".a1c" hook-ups, ".abk" a module bank (its stream file in
// stream, empty without sections).
bool buildSfx(const std::string& source, const std::string& output, std::vector<std::uint8_t>* out,
              std::vector<std::uint8_t>* stream, std::string* error);
// A readable listing of a ".csi", ".abk" or ".a1c" file.
bool dumpSfx(const std::vector<std::uint8_t>& file, std::string* text, std::string* error);
// kova-data sfx make|dump|run ...
int sfxCommand(const std::vector<std::string>& args);

}  // namespace tools
