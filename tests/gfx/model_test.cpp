// Loaded models: the demo model of the data set loads, constructs and draws;
// the model's look-ups; objects with broken graphics records are refused
// before anything of them is built.
#include "gfx/display.h"
#include "gfx/effect.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "object_fixture.h"
#include "port/addr32.h"
#include "tools/elf_reader.h"
#include "tools/elf_writer.h"
#include "tools/fileutil.h"

namespace gfxtest {
namespace {

// Loads graphics objects on a display whose device calls are recorded, then checks the text of
// those calls, the reports and the records in memory. The demo object is read from the data set;
// the small ones are assembled from text that a case changes before assembly, or damages as bytes
// after it. Each test calls Ready before it loads, and empties the recorder with rec->take()
// between steps so that a list holds the calls of one step. The last test draws on both sides of a
// lost device and compares calls and buffer contents.
class ModelTest : public GfxObjects {
 protected:
  // A failed ASSERT returns from this helper alone and the calling test runs on, so a look-up in
  // the caller can still give null.
  void LoadDemo(LoadedObject* object) {
    std::vector<std::uint8_t> file;
    std::string error;
    ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/cmn/gfx/demo.o", &file, &error)) << error;
    ASSERT_TRUE(object->Load(file)) << reports();
  }
};

TEST_F(ModelTest, TheDemoModelLoadsConstructsAndDraws) {
  Ready();
  LoadedObject demo;
  LoadDemo(&demo);
  VEXL::Model* model = demo.Model("demo");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->lastDrawnFrame, VEXL::GetFrameCounter() - 5);
  for (const char* name : {"DemoGround", "DemoLit", "DemoSkinned"}) {
    VEXL::RenderMethod* m = demo.Method(name);
    ASSERT_NE(m, nullptr) << name;
    ASSERT_NE(m->Effect(), nullptr) << name;
    EXPECT_EQ(m->TechniqueSlots(), 1u) << name;
  }
  EXPECT_EQ(reports(), "");
  // Taken before the first draw, so the list holds what loading built and nothing that drawing
  // sends. An index of 0 or more means that the call was found.
  const std::vector<std::string> built = rec->take();
  EXPECT_GE(indexOf(built, "CreateTexture 64x64 7 0x0 23 1"), 0) << "the ground's 565 texture, managed";
  EXPECT_EQ(only(built, {"CreateVertexBuffer"}).size(), 3u) << "ground, box and the figure's skinned stream";
  EXPECT_EQ(only(built, {"CreateIndexBuffer"}).size(), 3u);

  // Fog on a device with w-fog: the display's range as it stands.
  display->SetFog(true, gfx::FOG_NONE, gfx::FOG_LINEAR, 10.0f, 200.0f, 1.0f);
  std::vector<std::string> ground, box, figure;
  // Each geoprim's calls are taken before the next one is drawn, so a call found in a list belongs
  // to that geoprim.
  VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim("ground"));
  ground = rec->take();
  VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim("box"));
  box = rec->take();
  VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim("figure"));
  figure = rec->take();

  // The 10 and 200 given to SetFog must reach states 36 and 37 unchanged. On a device without
  // w-fog the range is projected through the viewport instead.
  for (const std::string& call : {rs(28, 1), rs(140, gfx::FOG_LINEAR), "SetRenderState 36 " + std::to_string(VEXL::FloatState(10.0f)),
                                  "SetRenderState 37 " + std::to_string(VEXL::FloatState(200.0f))})
    EXPECT_GE(indexOf(ground, call), 0) << call;
  EXPECT_GE(indexOf(ground, "SetTexture 0 tex"), 0);
  EXPECT_GE(indexOf(ground, "SetVertexShader 0x142"), 0);
  EXPECT_GE(indexOf(ground, "DrawIndexedPrimitive 4 0 4 0 2"), 0);
  EXPECT_GE(indexOf(box, rs(137, 1)), 0) << "lit";
  EXPECT_GE(indexOf(box, "SetLight 0"), 0);
  // 24 vertices and 12 triangles: four and two for each of the box's six faces.
  EXPECT_GE(indexOf(box, "DrawIndexedPrimitive 4 0 24 0 12"), 0);
  EXPECT_GE(indexOf(figure, "Lock vb"), 0) << "the skinned stream's region";
  EXPECT_GE(indexOf(figure, "DrawIndexedPrimitive 4 0 16 0 24"), 0);
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// A small object of every kind of record; each case below breaks one thing.
const char* kBase = R"(shape kitt demo_kit.png 32
texture kit kitt
data vertices
  f32 0 0 0  1 0 0  0 1 0
end
data indices
  u16 0 1 2 0
end
method Good
  streams
  effect 1
    technique 0
      texture 0 0
      pass
        vertex-format 0x2
        pixel-shader none
        stage-block
        end
        %PASS
      end
    end
  end
  program
    header 1 0
    slot
    stage-texture-b 0 48
    static-stream 0 12 2 0 0 @vertices 3 1 0 0
    static-indices 2 0 0 @indices 3
    slot
    %PROGRAM
    draw-indexed-counted 3
  end
end
geoprim g Good
  header 3 3 1 0
  slot 0 @kit
  slot 0 0
  slot 0 0
  slot 0 @VEXL::ViewPort::gpModelMatrix
  slot 0 0
  slot 0 0
end
model m
  texture-slot skin kit
  geoprim g
  %MODEL
end
%TAIL
)";

// Makes a case's source from kBase. Each mark must occur in the text: find would otherwise give
// npos and replace would throw. A mark can be a placeholder such as %PROGRAM or any piece of the
// base, such as "@vertices 3 1".
std::string variant(std::initializer_list<std::pair<const char*, const char*>> changes) {
  std::string s = kBase;
  // The changes are applied in turn, each to the first match in the text as the earlier ones left
  // it, so a mark must be long enough to hit the intended line first.
  for (const auto& [mark, text] : changes) s.replace(s.find(mark), std::strlen(mark), text);
  // Placeholders that no change filled are cut out, which leaves a blank line; with no changes at
  // all the result is the sound base object.
  for (const char* mark : {"%PASS", "%PROGRAM", "%MODEL", "%TAIL"}) {
    const std::size_t at = s.find(mark);
    if (at != std::string::npos) s.replace(at, std::strlen(mark), "");
  }
  return s;
}

// The file offset of the word a relocation of a symbol's field points at.
std::uint32_t fieldTarget(const std::vector<std::uint8_t>& file, const char* qualifier, const char* name,
                          std::uint32_t field) {
  tools::ElfFile f;
  std::string error;
  EXPECT_TRUE(f.Parse(file, &error)) << error;
  for (const tools::ElfSymbol& y : f.symbols()) {
    if (y.qualifier != qualifier || y.name != name) continue;
    // The symbol's value is an offset in its section, so value + field is the place of the pointer
    // word. That word holds the addend, which Target needs along with the relocation to find the
    // section and offset pointed at.
    const tools::ElfRelocation* r = f.RelocationAt(y.section, y.value + field);
    std::uint32_t s = 0, o = 0;
    if (r && f.Target(*r, f.Word(y.section, y.value + field), &s, &o)) return f.sections()[s].offset + o;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with offset
  // 0.
  ADD_FAILURE() << "no field " << field << " of " << name;
  return 0;
}

// The file offset of a render method's record.
std::uint32_t symbolField(const std::vector<std::uint8_t>& file, const char* name) {
  tools::ElfFile f;
  std::string error;
  EXPECT_TRUE(f.Parse(file, &error)) << error;
  // The qualifier is compared as well as the name, since a symbol of another kind may carry the
  // same name. The section's file offset plus the symbol's value gives the place in the file.
  for (const tools::ElfSymbol& y : f.symbols())
    if (y.qualifier == "RenderMethod" && y.name == name) return f.sections()[y.section].offset + y.value;
  ADD_FAILURE() << "no method " << name;
  return 0;
}

// Writes the low byte first, whatever the byte order of the host: 100000 is 0x186A0 and becomes A0
// 86 01 00. All four bytes from at onwards must lie inside the file, as nothing here checks them.
void put32(std::vector<std::uint8_t>* file, std::uint32_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST_F(ModelTest, BrokenGraphicsRecordsRefuseTheWholeObject) {
  Ready();
  {
    // The unchanged base has to load, or a refusal below could come from the base and not from the
    // case's one defect. The inner scope unloads it again, so its buffers and texture do not count
    // in the live totals checked for each case.
    LoadedObject good;
    ASSERT_TRUE(good.Load(assemble(variant({})))) << reports();
  }
  ASSERT_EQ(reports(), "");
  // Drops the calls that built the good object; the first case would otherwise find their Create
  // calls in its own log.
  rec->take();
  // A defect that the source text can express is put in source; one that needs a wrong word in the
  // finished file is made by damage. The message is only a part of the expected report.
  struct Case {
    const char* what;
    std::string source;
    void (*damage)(std::vector<std::uint8_t>*);
    const char* message;
  };
  const auto none = [](std::vector<std::uint8_t>*) {};
  // An op word holds the op's number in its upper half and its length in words in the lower:
  // 0x4e0001 is op 78 of length 1, 0x10000 is op 1 of length 0. The header counts as slot 0, so
  // g's six slot lines make the 7 that "world 9" exceeds. A matrix takes four registers, so one at
  // 94 ends at 98, beyond 96. The vertex data is three vertices of 12 bytes, 36 in all, where the
  // case of 3000 would need 36000.
  const Case cases[] = {
      {"an op outside the table", variant({{"%PROGRAM", "words 0x4e0001"}}), none, "op 78 is not in the table"},
      {"an op of length 0", variant({{"%PROGRAM", "words 0x10000"}}), none, "length 0"},
      {"an op past the object", variant({{"%PROGRAM", "words 0x457fff 1"}}), none, "runs past its block"},
      {"a texture stage of 9", variant({{"stage-texture-b 0 48", "stage-texture-b 9 48"}}), none, "texture stage 9"},
      {"a slot past the program's", variant({{"%PROGRAM", "world 9"}}), none, "names slot 9 of 7"},
      {"a vertex constant register past 96", variant({{"%PROGRAM", "vs-matrix 94"}}), none,
       "writes vertex constants 94 to 98"},
      {"a stream of 16", variant({{"static-stream 0 12", "static-stream 16 12"}}), none, "names stream 16"},
      {"a buffer operand filled in the file", variant({{"@indices 3", "@indices 3\n    static-indices 2 0 7 @indices 3"}}),
       none, "operand 3 is filled at construction"},
      {"vertices past the object", variant({{"@vertices 3 1", "@vertices 3000 1"}}), none,
       "3000 vertices of 12 bytes do not lie"},
      {"a geometry-state offset that is no field", variant({{"%PASS", "state 70 1"}}), none,
       "offset 70 is not a field"},
      {"an effect whose technique count overruns it", variant({}),
       [](std::vector<std::uint8_t>* f) { put32(f, fieldTarget(*f, "RenderMethod", "Good", 8) + 12, 100000); },
       "techniques do not fit"},
      {"a texture-slot table past the object", variant({}),
       [](std::vector<std::uint8_t>* f) { put32(f, fieldTarget(*f, "Model", "m", 188) + 4, 0x10000000); },
       "texture-slot table leaves the object"},
      {"a patch outside the object", variant({{"%MODEL", "patch @VEXL::ViewPort::gpModelMatrix 1"}}), none,
       "patch 0 writes outside the object"},
      {"a patch list past the object", variant({{"%MODEL", "patch @vertices 1"}}),
       [](std::vector<std::uint8_t>* f) { put32(f, fieldTarget(*f, "Model", "m", 208), 0x1000000); },
       "patch list leaves the object"},
      {"a child chain that loops",
       variant({{"%MODEL", "child 0 n"}, {"%TAIL", "model n\n  child 1 o\nend\nmodel o\n  child 2 n2\nend\n"
                                                          "model n2\n  child 0 m\nend\n"}}),
       none, "child chains loop"},
      {"a geoprim that names no method", variant({{"geoprim g Good", "geoprim g vertices"}}), none,
       "names no render method"},
      {"two methods over one PCode block", variant({{"%TAIL", "method Other\n  effect 1\n    technique 0\n      pass\n"
                                                               "        vertex-format 2\n        pixel-shader none\n"
                                                               "        stage-block\n        end\n      end\n    end\n"
                                                               "  end\n  program\n    header 1 0\n    draw 2\n  end\nend\n"}}),
       [](std::vector<std::uint8_t>* f) {
         // Other's programs word is made to hold Good's (the addends in place).
         const std::uint32_t good = symbolField(*f, "Good"), other = symbolField(*f, "Other");
         // The four stored bytes are copied as they are, so their order does not matter, and the
         // relocation entries are left alone.
         for (int i = 0; i < 4; ++i) (*f)[other + i] = (*f)[good + i];
       },
       "shares bytes with"},
      {"two symbols of one record", variant({}),
       [](std::vector<std::uint8_t>* f) {
         // The model's symbol is moved onto the texture record's place.
         tools::ElfFile elf;
         std::string error;
         // In a lambda a failed ASSERT leaves only the lambda; the file then goes to the loader
         // undamaged.
         ASSERT_TRUE(elf.Parse(*f, &error)) << error;
         // The two are different things: kit is the texture symbol's value, the offset to be
         // written, while model is an index into the symbol table, which says where to write it.
         std::uint32_t kit = 0, model = 0;
         for (std::uint32_t i = 0; i < elf.symbols().size(); ++i) {
           if (elf.symbols()[i].name == "kit") kit = elf.symbols()[i].value;
           if (elf.symbols()[i].name == "m") model = i;
         }
         // An ELF32 symbol entry is 16 bytes with its value at byte 4, so the model's value lies
         // at 16 * model + 4 in the table. For index 3 that is byte 52. The symbol's name and
         // section index stay as they were.
         for (const tools::ElfSection& table : elf.sections())
           if (table.type == tools::kElfSymtab) put32(f, table.offset + 16 * model + 4, kit);
       },
       "another record lies at its place"},
      {"a technique parameter past the slots", variant({{"  streams\n", "  streams\n  technique-parameter 12\n"}}), none,
       "technique parameter 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reports gather over the whole test. Without this a case could pass on the message of an
    // earlier one.
    reports().clear();
    std::vector<std::uint8_t> file = assemble(c.source);
    // An empty file means that the assembler failed; the damage functions index into the bytes, so
    // the test ends here instead.
    ASSERT_FALSE(file.empty());
    c.damage(&file);
    // Made anew for each case and unloaded at the end of the turn, so nothing of one case is left
    // for the next.
    LoadedObject object;
    EXPECT_FALSE(object.Load(file));
    EXPECT_NE(reports().find("a graphics object is refused"), std::string::npos) << reports();
    EXPECT_NE(reports().find(c.message), std::string::npos) << reports();
    const std::vector<std::string> log = rec->take();
    // "Create" also matches CreateTexture, CreateVertexBuffer and CreateIndexBuffer, so an empty
    // list shows that the checks ran before the first resource was made. The two live counts below
    // confirm it from the owners' side.
    EXPECT_EQ(only(log, {"Create"}), std::vector<std::string>{}) << "nothing of it is built";
    EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 0u);
    EXPECT_EQ(VEXL::TAR_liveMetalBinParts(), 0u);
    EXPECT_FALSE(object.loader.Loaded());
  }
}

TEST_F(ModelTest, GroupsSymbolsAndTextureSlotsAreFoundByName) {
  Ready();
  LoadedObject demo;
  LoadDemo(&demo);
  VEXL::Model* model = demo.Model("demo");
  ASSERT_NE(model, nullptr);
  std::uint32_t* box = model->FindGroup("box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box, port::fromAddr32<std::uint32_t>(model->groups) + 2) << "group 1's record, at index 2";
  EXPECT_TRUE(model->GroupEnabled(1));
  model->EnableGroup(1, false);
  // The upper half of a group's first word is its enabled flag; EnableGroup has to clear it in the
  // record that FindGroup returned.
  EXPECT_EQ(*box >> 16, 0u);
  // Groups match by whole name: "bo" does not find "box". Symbols, below, are found by prefix.
  EXPECT_EQ(model->FindGroup("bo"), nullptr);
  // The bones are the entries between the two look-ups of their prefix.
  VEXL::ModelSymbol* first = model->FindSymbol("bone_");
  VEXL::ModelSymbol* end = model->FindLastSymbol("bone_");
  // FindLastSymbol gives the place after the last match, so the difference is the count of bones
  // and the pair can bound a loop.
  ASSERT_EQ(end - first, 3);
  EXPECT_STREQ(port::fromAddr32<const char>(first->name), "bone_hips");
  // Two entries on is 128 bytes on, 64 for each bone: a matrix of 16 floats.
  EXPECT_EQ(first[2].data, first->data + 128);
  VEXL::ModelSymbol* table = port::fromAddr32<VEXL::ModelSymbol>(model->symbols);
  // A failed symbol look-up gives the end of the table, not null as FindGroup does. Both ends
  // agree, so the range of an unknown prefix is empty.
  EXPECT_EQ(model->FindSymbol("nothing"), table + model->symbolCount);
  EXPECT_EQ(model->FindLastSymbol("nothing"), table + model->symbolCount);
  // The child chain: the marker, drawn with its own matrix times the demo's.
  auto* marker = demo.Model("marker");
  EXPECT_EQ(model->children[2], port::toAddr32(marker));
  EXPECT_EQ(marker->localMatrix[13], 3.0f);
}

TEST_F(ModelTest, AGeoprimDrawsTheSameBeforeAndAfterAReset) {
  Ready();
  LoadedObject demo;
  LoadDemo(&demo);
  // Object names change when the device objects are made again.
  const auto calls = [&](const char* geoprim) {
    VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim(geoprim));
    std::vector<std::string> log = rec->take();
    for (std::string& s : log)
      for (const char* kind : {"vb", "ib", "tex"})
        for (std::size_t at = s.find(kind); at != std::string::npos; at = s.find(kind, at + 1)) {
          std::size_t end = at + std::strlen(kind);
          while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
          // Cuts the number after the kind, so "tex12" becomes "tex". Only text behind at is
          // removed, so the search can go on from at + 1.
          s.erase(at + std::strlen(kind), end - at - std::strlen(kind));
        }
    return log;
  };
  // Copies the bytes out while the buffer is locked, since the pointer is good only until Unlock.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  const auto contents = [](gfx::VertexBuffer* b, std::uint32_t bytes) {
    void* p = nullptr;
    EXPECT_EQ(b->Lock(0, bytes, &p, gfx::LOCK_READONLY), gfx::OK);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + bytes);
    b->Unlock();
    return out;
  };
  // Steps over the ops ahead of the box's stream op, which are 3, 1, 1 and 3 words long. Its word
  // 4 is the address of a table whose entry 1 is the vertex buffer. An op added to DemoLit's
  // program before this one would shift the sum.
  const std::uint32_t* op = demo.Method("DemoLit")->Program(0) + 3 + 1 + 1 + 3;
  const auto* table = port::fromAddr32<const std::uint32_t>(op[4]);
  auto* buffer = port::fromAddr32<VEXL::VertexBuffer>(table[1]);
  // The same three draws come before both logs of the box, so each log starts from the state that
  // the figure left behind. A box drawn first would not be comparable with one drawn later.
  for (const char* g : {"ground", "box", "figure"}) calls(g);
  const std::vector<std::string> before = calls("box");
  // The box's 24 vertices of 32 bytes, 768 in all.
  const std::vector<std::uint8_t> bytes = contents(buffer->buffer, 24 * 32);
  rec->loseDevice(0);
  // The loss is met in Present, where the device is reset and its objects are made again; the take
  // that follows drops those calls.
  display->Present();
  rec->take();
  for (const char* g : {"ground", "box", "figure"}) calls(g);
  EXPECT_EQ(calls("box"), before);
  // The buffer is read again through the same VEXL record, whose device buffer may be a new one by
  // now.
  EXPECT_EQ(contents(buffer->buffer, 24 * 32), bytes);
}

}  // namespace
}  // namespace gfxtest
