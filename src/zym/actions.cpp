/*
 * Describes the action opcodes and converts action lists between stored offsets and live
 * addresses. One table gives each opcode its name and operand size; the walker uses it to step
 * from action to action and to find the words it must change. Attaching adds the image's base and
 * replaces constant indices by values, and detaching makes the same walk the other way. The caller
 * owns the counter, which rises by one per array element and carries the numbering from one list
 * to the next.
 */
#include "zym/actions.h"

#include "port/addr32.h"

#include "zym/bytes.h"
#include "zym/members.h"
#include "zym/value.h"

using zym::rd32;
using zym::wr32;

namespace {

struct OpInfo {
  std::uint8_t code;
  const char* name;
  int words;
};

const OpInfo kOps[] = {
    {0x00, "End", -1},           {0x04, "NextFrame", -1},     {0x05, "PrevFrame", -1},
    {0x06, "Play", -1},          {0x07, "Stop", -1},          {0x08, "ToggleQuality", -1},
    {0x09, "StopSounds", -1},    {0x0A, "Add", -1},           {0x0B, "Subtract", -1},
    {0x0C, "Multiply", -1},      {0x0D, "Divide", -1},        {0x0E, "Equals", -1},
    {0x0F, "Less", -1},          {0x10, "And", -1},           {0x11, "Or", -1},
    {0x12, "Not", -1},           {0x13, "StringEquals", -1},  {0x14, "StringLength", -1},
    {0x15, "StringExtract", -1}, {0x17, "Pop", -1},           {0x18, "ToInteger", -1},
    {0x1C, "GetVariable", -1},   {0x1D, "SetVariable", -1},   {0x20, "SetTarget2", -1},
    {0x21, "StringAdd", -1},     {0x22, "GetProperty", -1},   {0x23, "SetProperty", -1},
    {0x24, "Clone", -1},         {0x25, "RemoveSprite", -1},  {0x26, "Trace", -1},
    {0x27, "StartDrag", -1},     {0x28, "EndDrag", -1},       {0x29, "StringLess", -1},
    {0x30, "RandomNumber", -1},  {0x31, "MBStringLength", -1}, {0x32, "CharToAscii", -1},
    {0x33, "AsciiToChar", -1},   {0x34, "GetTime", -1},       {0x35, "MBStringExtract", -1},
    {0x36, "MBCharToAscii", -1}, {0x37, "MBAsciiToChar", -1}, {0x3A, "Delete", -1},
    {0x3B, "Delete2", -1},       {0x3C, "DefineLocal", -1},   {0x3D, "CallFunction", -1},
    {0x3E, "Return", -1},        {0x3F, "Modulo", -1},        {0x40, "NewObject", -1},
    {0x41, "DefineLocal2", -1},  {0x42, "InitArray", -1},     {0x43, "InitObject", -1},
    {0x44, "TypeOf", -1},        {0x45, "TargetPath", -1},    {0x46, "Enumerate", -1},
    {0x47, "Add2", -1},          {0x48, "Less2", -1},         {0x49, "Equals2", -1},
    {0x4A, "ToNumber", -1},      {0x4B, "ToString", -1},      {0x4C, "PushDuplicate", -1},
    {0x4D, "StackSwap", -1},     {0x4E, "GetMember", -1},     {0x4F, "SetMember", -1},
    {0x50, "Increment", -1},     {0x51, "Decrement", -1},     {0x52, "CallMethod", -1},
    {0x53, "NewMethod", -1},     {0x54, "InstanceOf", -1},    {0x55, "Enumerate2", -1},
    {0x60, "BitAnd", -1},        {0x61, "BitOr", -1},         {0x62, "BitXor", -1},
    {0x63, "BitLShift", -1},     {0x64, "BitRShift", -1},     {0x65, "BitURShift", -1},
    {0x66, "StrictEquals", -1},  {0x67, "Greater", -1},       {0x68, "StringGreater", -1},
    {0x69, "Extends", -1},       {0x81, "GotoFrame", 1},      {0x83, "GetURL", 2},
    {0x87, "StoreRegister", 1},  {0x88, "ConstantPool", 2},   {0x8A, "WaitForFrame", -1},
    {0x8B, "SetTarget", 1},      {0x8C, "GotoLabel", 1},      {0x8D, "WaitForFrame2", -1},
    {0x8E, "DefineFunction2", -1}, {0x8F, "Try", -1},         {0x94, "With", 1},
    {0x96, "Push", 2},           {0x99, "Jump", 1},           {0x9A, "GetURL2", -1},
    {0x9B, "DefineFunction", 6}, {0x9D, "If", 1},             {0x9E, "Call", -1},
    {0x9F, "GotoFrame2", 1},
};

const OpInfo* findOp(std::uint8_t code) {
  for (const OpInfo& op : kOps)
    if (op.code == code) return &op;
  return nullptr;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// 0 stands for no pointer and stays 0 both ways. With a base of 0x1000, offset 0x40 becomes 0x1040
// and goes back to 0x40.
std::uint32_t relocated(std::uint32_t word, std::uint32_t base, bool attach) {
  if (word == 0) return 0;
  return attach ? word + base : word - base;
}

void relocateWord(std::uint8_t* p, std::uint32_t base, bool attach) { wr32(p, relocated(rd32(p), base, attach)); }

// The array of a Push or ConstantPool operand: indices become values or back.
void relocateArray(std::uint8_t* array, std::uint32_t count, const std::uint8_t* constFile, std::uint32_t* counter) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* element = array + 4 * i;
    if (constFile) {
      ZymValue* v = zymConstantValue(constFile, rd32(element));
      wr32(element, v ? port::toAddr32(v) : 0);
    } else {
      // The value has to be released while the element still holds its address. What replaces it
      // is the running count, not the index first read: a counter at 5 leaves three elements as 5,
      // 6 and 7. The two agree only if the constants were numbered in walk order.
      ZYM_valueRelease(port::fromAddr32<ZymValue>(rd32(element)));
      wr32(element, *counter);
    }
    ++*counter;
  }
}

void relocate(std::uint8_t* code, std::uint8_t* imageBase, const std::uint8_t* constFile, std::uint32_t* counter) {
  const bool attach = constFile != nullptr;
  const std::uint32_t base = port::toAddr32(imageBase);
  std::uint32_t pos = 0;
  for (;;) {
    const std::uint8_t op = code[pos];
    if (op == 0) return;
    const int words = zymOperandWords(op);
    if (words < 0) {
      // Without an operand block there is no padding either, so the next opcode is the very next
      // byte.
      ++pos;
      continue;
    }
    std::uint8_t* w = zymOperands(code + pos);
    switch (op) {
      case 0x83:
        relocateWord(w, base, attach);
        relocateWord(w + 4, base, attach);
        break;
      case 0x88:
      case 0x96: {
        const std::uint32_t count = rd32(w);
        // The array can be reached only while w + 4 holds an address, so detaching handles the
        // elements before the pointer becomes an offset, and attaching handles them after it has
        // become an address.
        if (!attach) relocateArray(port::fromAddr32<std::uint8_t>(rd32(w + 4)), count, nullptr, counter);
        relocateWord(w + 4, base, attach);
        if (attach) relocateArray(port::fromAddr32<std::uint8_t>(rd32(w + 4)), count, constFile, counter);
        break;
      }
      case 0x8B:
      case 0x8C:
      case 0x94: relocateWord(w, base, attach); break;
      case 0x9B: {
        relocateWord(w, base, attach);
        const std::uint32_t params = rd32(w + 4);
        // The same order holds for the name array: its pointer is relocated before the names when
        // attaching and after them when detaching. Each name is itself a pointer and is relocated
        // too.
        if (attach) relocateWord(w + 8, base, true);
        std::uint8_t* names = port::fromAddr32<std::uint8_t>(rd32(w + 8));
        for (std::uint32_t i = 0; names && i < params; ++i) relocateWord(names + 4 * i, base, attach);
        if (!attach) {
          relocateWord(w + 8, base, false);
          // Detaching sets these two words to their fixed values whatever they hold by then;
          // attaching leaves them alone.
          wr32(w + 16, ZYM_FUNCTION_WORD1);
          wr32(w + 20, ZYM_FUNCTION_WORD2);
        }
        break;
      }
      // Jump, If and the other opcodes that end up here keep their operand words unchanged; only
      // their size matters to the walk.
      default: break;
    }
    // Continues after the operand block. In a list that starts on a 4-byte boundary, a Push at 5
    // has its operands at (5 + 4) & ~3 = 8 and the next opcode at 8 + 4 x 2 = 16.
    pos = static_cast<std::uint32_t>(w - code) + 4u * static_cast<std::uint32_t>(words);
  }
}

}  // namespace

int zymOperandWords(std::uint8_t opcode) {
  // Codes below 0x80 are settled without a search. An unknown code above that also gives -1, so
  // the walk steps over it as a single byte.
  if (opcode < 0x80) return -1;
  const OpInfo* op = findOp(opcode);
  return op ? op->words : -1;
}

const char* zymOpcodeName(std::uint8_t opcode) {
  const OpInfo* op = findOp(opcode);
  return op ? op->name : nullptr;
}

int zymOpcodeFromName(const char* name) {
  for (const OpInfo& op : kOps) {
    const char* a = op.name;
    const char* b = name;
    while (*a && *b && lower(*a) == lower(*b)) ++a, ++b;
    // Both texts must end together, so "add" finds Add (0x0A) and not Add2.
    if (!*a && !*b) return op.code;
  }
  return -1;
}

ZymValue* zymConstantValue(const std::uint8_t* constFile, std::uint32_t index) {
  const std::uint8_t* table = constFile + rd32(constFile + 28);
  // The table's offset stands at byte 28 of the file, and an entry is two words, kind and value:
  // index 3 starts 24 bytes into the table. The caller must keep the index inside the table.
  const std::uint8_t* entry = table + 8u * index;
  const std::uint32_t kind = rd32(entry);
  const std::uint32_t value = rd32(entry + 4);
  ZymValue* v = nullptr;
  switch (kind) {
    case 1: {
      ZymStringValue* s = ZYM_newString(reinterpret_cast<const char*>(constFile + value));
      v = s ? zymV(s) : nullptr;
      break;
    }
    case 3: v = g_zym.undefinedValue; break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
      ZymScalarValue* s = ZYM_newScalar(kind, value);
      v = s ? zymV(s) : nullptr;
      break;
    }
    default: break;
  }
  // The shared undefined value is retained like a new one, so that detaching can release the
  // elements all alike.
  ZYM_valueRetain(v);
  return v;
}

void ZYM_relocateActions(std::uint8_t* code, std::uint8_t* imageBase, const std::uint8_t* constFile,
                         std::uint32_t* counter) {
  if (!code) return;
  relocate(code, imageBase, constFile, counter);
}

// constFile must not be null, since null is what selects detaching in ZYM_relocateActions.
void ZYM_attachActions(std::uint8_t* code, std::uint8_t* imageBase, const std::uint8_t* constFile,
                       std::uint32_t* counter) {
  ZYM_relocateActions(code, imageBase, constFile, counter);
}

void ZYM_detachActions(std::uint8_t* code, std::uint8_t* imageBase, std::uint32_t* counter) {
  ZYM_relocateActions(code, imageBase, nullptr, counter);
}
