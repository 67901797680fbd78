// The script language of movie sources: what a menu author writes in the
// action blocks of a movie ("action { ... }", "event NAME { ... }",
// "when TRANSITION { ... }", "initaction SPRITE { ... }"), compiled into the
// action bytecode the player runs.
//
// Statements: var, assignment (= += -= *= /= %= &= |= ^= <<= >>=), if/else,
// while, do ... while, for (;;), for (k in o) and for (var k in o), break,
// continue, function NAME(a, b) { }, return, with (o) { } and
// target "path" { } (names inside are read and set on that object or target
// first), blocks and expression statements. A statement ends with ';', or at
// the end of its line or before '}'.
// Expressions: numbers (whole ones are integers, others 32-bit numbers; 0x
// hex), 'texts' and "texts", true, false, undefined and null (both the
// undefined value), this, names, [a, b], {k: v}, new Class(args), o.name and
// o[expr], calls and method calls, function (a) { } values, + - * / %, the
// comparisons < > <= >=, == != (with conversion), === !== (type and value),
// && || (short-circuit, giving an operand), !, the bit operators & | ^ ~ << >>,
// ++ and -- before or after a name or member, delete name and delete o.name.
// Built-in functions: trace(v), getURL(url[, target]), loadMovie(url, target),
// loadVariables(url, target), fscommand(command[, argument]),
// gotoAndPlay(frame), gotoAndStop(frame) (frames count from 1; a text is a
// label), play(), stop(), nextFrame(), prevFrame(), random(n), getTimer(),
// int(v), String(v), Number(v), chr(code), substring(text, from, count) (from
// counts from 1), duplicateMovieClip(clip, name, depth), removeMovieClip(clip),
// call(frame) (runs a frame's actions; a constant number counts from 1, a
// computed value is a label or a frame index from 0), targetPath(clip),
// get(path) (the variable a path names).
//
// How it runs, where it differs from the usual reading of such code:
// - call arguments and array elements are evaluated from the last to the
//   first; in a > b and a <= b the right side is evaluated before the left;
// - a compound assignment or ++/-- on a member evaluates its object and key
//   twice, so they must be names, constants or member paths;
// - the value of an assignment used inside an expression passes through
//   register 0, which the compiled code uses for such short hand-overs only;
// - a function is defined when its statement runs (a call before it finds
//   nothing);
// - a call of a built-in's name is always the built-in;
// - the frame built-ins (play, stop, gotoAndPlay, gotoAndStop, nextFrame,
//   prevFrame, call) act on the clip running the script, inside with and
//   target blocks too: a target's timeline moves by its methods
//   (clip.gotoAndStop(3));
// - gotoAndPlay and gotoAndStop with a frame that is neither a constant
//   number nor a text call the target's methods of those names;
// - getURL and fscommand with constant texts are one action; with computed
//   ones they share the action of loadMovie and loadVariables, so that a
//   computed getURL address that names neither a movie nor a command loads
//   variables from it;
// - >>>, typeof, instanceof, ?: and switch are refused (the player runs no
//   action for them).
#pragma once

#include <string>
#include <vector>

#include "tools/movie_source.h"

namespace tools {

// Compiles a script into actions (appended to out). The text's first line is
// line firstLine of the file named by where; false with "where:line: why".
bool compileMovieScript(const std::string& text, const std::string& where, int firstLine, std::vector<MovieOp>* out,
                        std::string* error);

}  // namespace tools
