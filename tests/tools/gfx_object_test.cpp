// The graphics-object source: assembling render methods, geoprims and
// models, reading them back (rm dis gives text that assembles to the same
// words), its errors, and the rm and model commands of kova-data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/elf_reader.h"
#include "tools/gfx_dis.h"
#include "tools/gfx_source.h"
#include "tools_fixture.h"

namespace {

using tooltest::Bytes;

// Every kind of word the text has: nested bodies, raw words, references
// with offsets and to undefined symbols, stage-block changes, unread words
// and splits of the effect, shader tokens, aligned data.
const char* kMethods = R"(data small
  u16 1 2 3
end
data table align 16
  u32 @small @small+4 @VEXL::ViewPort::gpModelMatrix 7
  f32 0.5 -2
end
method Both
  parameters A B
  technique-parameter 1
  shared-streams 2
  streams
  effect 2 unread 9
    declaration stream:0 reg:0:float3 reg:1:color decl-end
    technique 0 unread 3
      texture 0 1
      state 52 5
      pass unread 1 2 split 1 1
        vertex-shader vs1.1 1 2 shader-end
        pixel-shader ps1.4 7 shader-end
        stage-block last 1
          set 1 colorop 25
          set 0 resultarg 5
        end
        state 16 4
        state 56 2
      end
    end
    technique 1
      pass
        vertex-format 0x142 1
        pixel-shader none -2
        stage-block
        end
      end
    end
  end
  program
    header 0 0
    slot
    vs-constants 0 8
    static-stream 0 12 2 0 0 @table 2 -3 0 0
    op 20 4 16
    nested 67
      slot-stream 0 12 2 0 0 0 0 0 0 1
      world 1
      segment-end
      lights 1 0
      segment-end
    end
  end
  program
    words 0x450003 1 0 0x100001 0x10002 2
  end
end
method Second
  effect 1
    technique 0
      pass
        vertex-format 0x2
        pixel-shader none
        stage-block
        end
      end
    end
  end
  program
    header 1 0
    draw 2
  end
end
)";

// EXPECT is used because ASSERT needs a function that returns void; after a failure the caller
// goes on with whatever bytes were written.
Bytes assemble(const std::string& source) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::assembleGfxObject(source, "test", ".", &out, &error)) << error;
  return out;
}

// The way back from assemble: object bytes to source text that assemble takes again.
std::string dis(const Bytes& object) {
  std::string text, error;
  EXPECT_TRUE(tools::disassembleRenderMethods(object, &text, &error)) << error;
  return text;
}

class GfxObject : public tooltest::ScratchTest {};

// The first object is the reference: its text, assembled again, must give equal bytes, so a word
// the disassembly leaves out or changes shows up even where its meaning is not known. The searches
// then make sure that the unusual parts appear in the text in their own form.
TEST_F(GfxObject, AssemblingADisassemblyGivesTheSameBytes) {
  const Bytes first = assemble(kMethods);
  const std::string text = dis(first);
  EXPECT_EQ(assemble(text), first) << text;
  EXPECT_NE(text.find("nested 67"), std::string::npos);
  EXPECT_NE(text.find("@VEXL::ViewPort::gpModelMatrix"), std::string::npos);
  EXPECT_NE(text.find("pass unread 1 2 split 1 1"), std::string::npos);
}

// Here text is compared with text, not bytes with bytes: the demo object also holds a texture, a
// geoprim and a model, which the dump below lists.
TEST_F(GfxObject, TheDemoModelsMethodsReadBackToTheSameWords) {
  const Bytes demo = tooltest::readAll(KOVA_GAME_DATA "/cmn/gfx/demo.o");
  const std::string text = dis(demo);
  for (const char* m : {"method DemoGround", "method DemoLit", "method DemoSkinned", "skinned-stream", "palette-blend"})
    EXPECT_NE(text.find(m), std::string::npos) << m;
  EXPECT_EQ(dis(assemble(text)), text);
  // The dump names every kind of record.
  std::string dump, error;
  // The leading spaces in the expected parts are significant: they pin lines to their place inside
  // a geoprim or model.
  ASSERT_TRUE(tools::dumpGfxObject(demo, &dump, &error)) << error;
  for (const char* part : {"texture ground_texture grnd wrap-u 1 wrap-v 1", "geoprim figure DemoSkinned",
                           "  header 72 16 24 0", "model demo", "  group figure", "  child 2 marker",
                           "  symbol bone_torso 1 @figure_bones+64", "#   SHAPE shape_kitt"})
    EXPECT_NE(dump.find(part), std::string::npos) << part;
}

// Checks the fixed offsets of texture, model and method records in the assembled object. A pointer
// field is followed through its relocation to the record it names, as the stored word alone does
// not say which section is meant.
TEST_F(GfxObject, RecordsLieWhereTheGameReadsThem) {
  const Bytes object = assemble(std::string(kMethods) +
                                "texture skin abcd wrap-u 0 wrap-v 1 anisotropy 4\n"
                                "geoprim g Second\n  header 3 3 1 0\n  slot 0 @skin\nend\n"
                                "model m\n  instance 2\n  group a\n    geoprim g\n  group b off\n  texture-slot s skin\nend\n");
  tools::ElfFile f;
  std::string error;
  ASSERT_TRUE(f.Parse(object, &error)) << error;
  // Finds a symbol by qualifier and name. A miss is recorded as a failure and gives an empty
  // symbol, since a lambda with a result cannot use ASSERT.
  const auto symbol = [&](const char* qualifier, const char* name) {
    for (const tools::ElfSymbol& y : f.symbols())
      if (y.qualifier == qualifier && y.name == name) return y;
    ADD_FAILURE() << name;
    return tools::ElfSymbol{};
  };
  const tools::ElfSymbol skin = symbol("VEXL::TAR", "skin");
  // The code takes four bytes at offset 4, and only those four are compared.
  EXPECT_EQ(f.Text(skin.section, skin.value + 4).substr(0, 4), "abcd");
  EXPECT_EQ(f.Word(skin.section, skin.value + 20), 4u);
  EXPECT_EQ(f.Word(skin.section, skin.value + 28), 0u);
  EXPECT_EQ(f.Word(skin.section, skin.value + 32), 1u);
  const tools::ElfSymbol m = symbol("Model", "m");
  EXPECT_EQ(f.Word(m.section, m.value + 156), 2u) << "groups";
  EXPECT_EQ(f.Word(m.section, m.value + 192), 2u) << "instance";
  EXPECT_EQ(f.Word(m.section, m.value + 200), 1u) << "geoprims";
  std::uint32_t s = 0, o = 0;
  // Target combines the relocation with the word stored at its place and yields a section and an
  // offset. The word at 196 leads to the groups, the one at 204 to the header word.
  ASSERT_TRUE(f.Target(*f.RelocationAt(m.section, m.value + 196), f.Word(m.section, m.value + 196), &s, &o));
  // The upper half of a group's word is its on flag: group a is on by default, group b was written
  // with off.
  EXPECT_EQ(f.Word(s, o + 4) >> 16, 1u) << "group a on";
  EXPECT_EQ(f.Word(s, o + 8) >> 16, 0u) << "group b off";
  ASSERT_TRUE(f.Target(*f.RelocationAt(m.section, m.value + 204), f.Word(m.section, m.value + 204), &s, &o));
  EXPECT_EQ(f.Word(s, o), 1u) << "the header word: the model patch does not run";
  const tools::ElfSymbol method = symbol("RenderMethod", "Second");
  EXPECT_EQ(f.Word(method.section, method.value + 40), 0xFFFFFFFFu) << "technique parameter -1";
  // Without streams the field has no relocation, so it stays a plain word and points at nothing.
  EXPECT_EQ(f.RelocationAt(method.section, method.value + 36), nullptr) << "no streams";
}

// The name test, passed along with the source, is what a message puts before the line number. The
// expected texts are fragments, some with the line and some without.
TEST_F(GfxObject, MistakesAreReportedWithTheirLine) {
  // A complete method, so that the geoprim added to it in the table is the part at fault: the two
  // disagree on the number of slots.
  const std::string method = "method M\n  effect 1\n    technique 0\n      pass\n        vertex-format 2\n"
                             "        pixel-shader none\n        stage-block\n        end\n      end\n    end\n  end\n"
                             "  program\n    header 1 0\n    slot\n    draw 2\n  end\nend\n";
  // Among the cases, 70000 is more than the 65535 that a u16 holds, and 12x starts as a number but
  // must be one to its end.
  struct Case {
    std::string source;
    const char* message;
  } cases[] = {
      {"bogus 1\n", "test:1: unknown statement bogus"},
      {"data d\n  u32 1\n", "test:2: data d has no end"},
      {"data d\nend\ndata d\nend\n", "test:3: the name d is used twice"},
      {"data d\n  u32 12x\nend\n", "test:2: not a number: 12x"},
      {"data d\n  u16 70000\nend\n", "out of range: 70000"},
      {method + "geoprim g M\n  header 0 3 1 0\nend\n", "geoprim g has 1 slots, its method's programs take 2"},
      {"method M\n  effect 1\n    technique 0\n      pass\n        pixel-shader none\n      end\n    end\n  end\nend\n",
       "a pass has at least 3 assignments"},
      {"method M\n  program\n    frobnicate 1\n  end\nend\n", "test:3: unknown op frobnicate"},
      {"method M\n  program\n    op 78\n  end\nend\n", "op 78 is not in the table"},
      {"model a\n  child 0 b\nend\n", "child b is not a model of the source"},
      {"shape abc x.png 32\n", "a shape code has 4 characters"},
      {"shape abcd ../x.png 32\n", "must be relative"},
      {"texture t abcd wrap-w 1\n", "unknown texture setting wrap-w"},
      {"data d\n  u32 @\nend\n", "bad reference @"},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(tools::assembleGfxObject(c.source, "test", ".", &out, &error)) << c.source;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.source << "\n" << error;
  }
}

// Runs the program on files and compares with the library calls used above. Exit status 1 stands
// for input that cannot be used, 2 for a command line that cannot.
TEST_F(GfxObject, TheRmAndModelCommands) {
  tooltest::writeAll(dir_ / "m.txt", tooltest::text(kMethods));
  const std::string source = (dir_ / "m.txt").string(), object = (dir_ / "m.o").string();
  EXPECT_EQ(tooltest::runKovaData(dir_, {"rm", "asm", source, object}).status, 0);
  const tooltest::Result dis = tooltest::runKovaData(dir_, {"rm", "dis", object});
  EXPECT_EQ(dis.status, 0);
  EXPECT_EQ(assemble(dis.out), tooltest::readAll(object));
  const tooltest::Result dump = tooltest::runKovaData(dir_, {"model", "dump", KOVA_GAME_DATA "/cmn/gfx/demo.o"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("model demo"), std::string::npos);
  EXPECT_EQ(tooltest::runKovaData(dir_, {"model", "make", KOVA_DATA_SRC "/gfx/demo.txt", (dir_ / "d.o").string()}).status,
            0);
  // The demo source must give the shipped object byte for byte, so the output may hold nothing
  // that varies from run to run, and the built data has to match the source tree.
  EXPECT_EQ(tooltest::readAll(dir_ / "d.o"), tooltest::readAll(KOVA_GAME_DATA "/cmn/gfx/demo.o"));
  // Bad input and bad arguments.
  tooltest::writeAll(dir_ / "bad.txt", tooltest::text("method\n"));
  const tooltest::Result bad = tooltest::runKovaData(dir_, {"rm", "asm", (dir_ / "bad.txt").string(), object});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.txt:1: expected: method NAME"), std::string::npos) << bad.err;
  EXPECT_EQ(tooltest::runKovaData(dir_, {"rm", "dis", source}).status, 1) << "not an object";
  EXPECT_EQ(tooltest::runKovaData(dir_, {"rm", "frob"}).status, 2);
  EXPECT_EQ(tooltest::runKovaData(dir_, {"model"}).status, 2);
  const tooltest::Result help = tooltest::runKovaData(dir_, {"--help"});
  for (const char* c : {"rm asm", "rm dis", "model make", "model dump"})
    EXPECT_NE(help.out.find(c), std::string::npos) << c;
}

}  // namespace
