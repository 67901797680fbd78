#include "tools/scene_source.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "scene/core/sgsm_binding.h"
#include "tools/cpp_bytes.h"
#include "tools/fileutil.h"
#include "tools/scene_models.h"

namespace tools {
namespace {

enum class NameKind { Variable, Function };

// The binding table by name: true for a function.
const std::map<std::string, bool>& bindingNames() {
  static const std::map<std::string, bool> names = [] {
    std::map<std::string, bool> m;
    const SGSM::Binding* table = SGSM_bindingTable();
    for (int i = 0; i < SGSM_BINDINGS; ++i) m[table[i].name] = SGSM_isBindingFunction(i);
    return m;
  }();
  return names;
}

bool knownName(const std::string& name, NameKind kind, std::string* why) {
  if (kind == NameKind::Variable && (name == "0" || name == "-1")) return true;
  const auto& names = bindingNames();
  const auto it = names.find(name);
  if (it == names.end()) {
    *why = "'" + name + "' is not a name of the binding table";
    return false;
  }
  if (it->second != (kind == NameKind::Function)) {
    *why = "'" + name + "' is " + (it->second ? "a method" : "a variable") + ", not " +
           (kind == NameKind::Function ? "a method" : "a variable");
    return false;
  }
  return true;
}

bool number(const std::string& word, std::int32_t* out) {
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

bool real(const std::string& word, float* out) {
  char* end = nullptr;
  *out = std::strtof(word.c_str(), &end);
  return !word.empty() && !*end;
}

}  // namespace

bool parseSceneSource(const std::string& text, const std::string& where, SceneSource* out, std::string* error) {
  *out = SceneSource{};
  std::istringstream in(text);
  int line = 0;
  auto fail = [&](const std::string& why) {
    *error = where + ":" + std::to_string(line) + ": " + why;
    return false;
  };
  ScenePassSource* pass = nullptr;
  SceneModelSource* model = nullptr;
  SceneTextureSetSource* textures = nullptr;
  std::vector<std::pair<std::string, int>> updateNames;  // pass name (or callback) and its line
  std::vector<std::string> updateCallbacks;
  bool groupsSeen = false;
  for (std::string raw; std::getline(in, raw);) {
    ++line;
    std::istringstream words(raw.substr(0, raw.find('#')));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& k = w[0];
    std::string why;
    auto var = [&](std::size_t i) { return knownName(w[i], NameKind::Variable, &why); };
    auto fn = [&](std::size_t i) { return knownName(w[i], NameKind::Function, &why); };
    auto want = [&](std::size_t n, const char* form) {
      if (w.size() == n) return true;
      why = std::string("expected: ") + form;
      return false;
    };
    if (textures) {
      if (k == "end") {
        if (!want(1, "end")) return fail(why);
        textures = nullptr;
      } else if (k == "shape") {
        if (w.size() < 2 || w.size() > 7) return fail("expected: shape FILE [VAR...] (at most 5 arguments)");
        if (w[1].size() > 63) return fail("shape file names have at most 63 characters");
        SceneShapeItem item{w[1], {}};
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (!var(i)) return fail(why);
          item.args.push_back(w[i]);
        }
        textures->shapes.push_back(std::move(item));
      } else if (k == "swap") {
        if (!want(3, "swap TARGET VAR") || !var(2)) return fail(why);
        if (w[1].size() != 4) return fail("a texture target has four characters");
        textures->swaps.push_back({w[1], w[2]});
      } else {
        return fail("unknown texture statement '" + k + "'");
      }
      continue;
    }
    if (model) {
      std::int32_t v = 0;
      if (k == "end") {
        if (!want(1, "end")) return fail(why);
        model = nullptr;
      } else if (k == "group") {
        if (!want(2, "group N") ) return fail(why);
        if (!number(w[1], &v) || v < 0 || v >= 32) return fail("render group must be 0..31");
        model->group = v;
      } else if (k == "lod") {
        if (w.size() != 3 && w.size() != 4) return fail("expected: lod NEARVAR FARVAR [SET]");
        // "-1": no variable, the limit the loader takes for a missing one.
        if ((w[1] != "-1" && !var(1)) || (w[2] != "-1" && !var(2))) return fail(why);
        model->nearVar = w[1] == "-1" ? "" : w[1];
        model->farVar = w[2] == "-1" ? "" : w[2];
        if (w.size() == 4 && (!number(w[3], &v) || v < 0 || v > 9)) return fail("level-of-detail set must be 0..9");
        model->lodSet = w.size() == 4 ? v : 0;
      } else if (k == "arg") {
        if (!want(2, "arg VAR") || !var(1)) return fail(why);
        if (model->args.size() == 5) return fail("a model takes at most 5 arguments");
        model->args.push_back(w[1]);
      } else if (k == "part" || k == "export") {
        if (!want(3, k == "part" ? "part NAME VAR" : "export NAME VAR") || !var(2)) return fail(why);
        if (k == "part") model->parts.push_back({w[1], w[2]});
        else model->exports.push_back({w[1], w[2]});
      } else if (k == "matrix" || k == "enable" || k == "shadow") {
        if (!want(2, (k + " VAR").c_str()) || !var(1)) return fail(why);
        (k == "matrix" ? model->matrix : k == "enable" ? model->enable : model->shadowColour) = w[1];
      } else {
        return fail("unknown model statement '" + k + "'");
      }
      continue;
    }
    if (pass) {
      std::int32_t v = 0;
      if (k == "end") {
        if (!want(1, "end")) return fail(why);
        pass = nullptr;
      } else if (k == "condition") {
        if (!want(3, "condition VAR VALUE") || !var(1)) return fail(why);
        if (!number(w[2], &v)) return fail("the condition value must be a number");
        pass->condition = w[1];
        pass->conditionValue = v;
      } else if (k == "visibility" || k == "pose" || k == "matrix" || k == "argument") {
        if (!want(2, (k + " VAR").c_str()) || !var(1)) return fail(why);
        (k == "visibility" ? pass->visibility : k == "pose" ? pass->pose : k == "matrix" ? pass->matrix
                                                                                          : pass->argument) = w[1];
      } else if (k == "bounds") {
        if (!want(5, "bounds X Y Z R")) return fail(why);
        for (int i = 0; i < 3; ++i)
          if (!real(w[1 + static_cast<std::size_t>(i)], &pass->centre[static_cast<std::size_t>(i)]))
            return fail("bounds need four numbers");
        if (!real(w[4], &pass->radius)) return fail("bounds need four numbers");
        pass->cull = true;
      } else if (k == "init" || k == "purge") {
        if (!want(2, (k + " FN").c_str()) || !fn(1)) return fail(why);
        (k == "init" ? pass->init : pass->purge) = w[1];
      } else if (k == "render") {
        if (!want(3, "render FN GROUP") || !fn(1)) return fail(why);
        if (!number(w[2], &v) || v < 0 || v >= 32) return fail("render group must be 0..31");
        pass->render = w[1];
        pass->renderGroup = v;
      } else if (k == "textures") {
        if (!want(2, "textures NAME")) return fail(why);
        if (w[1].size() < 3) return fail("a texture set's name has at least three characters");
        pass->textureSets.push_back({w[1], {}, {}});
        textures = &pass->textureSets.back();
      } else if (k == "model") {
        if (!want(2, "model FILE")) return fail(why);
        if (w[1].size() > 31) return fail("model file names have at most 31 characters");
        if (pass->models.size() == 16) return fail("a pass holds at most 16 models");
        pass->models.emplace_back();
        model = &pass->models.back();
        model->file = w[1];
      } else {
        return fail("unknown pass statement '" + k + "'");
      }
      continue;
    }
    if (k == "groups") {
      std::int32_t v = 0;
      if (!want(2, "groups N")) return fail(why);
      if (!number(w[1], &v) || v < 1 || v > 32) return fail("groups must be 1..32");
      out->groups = v;
      groupsSeen = true;
    } else if (k == "pass") {
      if (!want(2, "pass NAME")) return fail(why);
      for (const ScenePassSource& p : out->passes)
        if (p.name == w[1]) return fail("pass '" + w[1] + "' is named twice");
      out->passes.emplace_back();
      pass = &out->passes.back();
      pass->name = w[1];
    } else if (k == "update") {
      if (!want(2, "update PASS")) return fail(why);
      updateNames.push_back({w[1], line});
      out->updates.push_back({-2, ""});
    } else if (k == "callback") {
      if (!want(2, "callback FN") || !fn(1)) return fail(why);
      out->updates.push_back({-1, w[1]});
    } else {
      return fail("unknown statement '" + k + "'");
    }
  }
  if (model || textures || pass)
    return fail(std::string("the ") + (model ? "model" : textures ? "texture set" : "pass") + " has no \"end\"");
  if (!groupsSeen) return fail("no \"groups\" line");
  std::size_t named = 0;
  for (SceneUpdateSource& u : out->updates) {
    if (u.pass != -2) continue;
    const auto& [name, at] = updateNames[named++];
    for (std::size_t i = 0; i < out->passes.size(); ++i)
      if (out->passes[i].name == name) u.pass = static_cast<std::int32_t>(i);
    line = at;
    if (u.pass == -2) return fail("update names no pass '" + name + "'");
    for (const SceneUpdateSource& o : out->updates)
      if (&o != &u && o.pass == u.pass) return fail("pass '" + name + "' is updated twice");
  }
  for (const ScenePassSource& p : out->passes) {
    if (p.renderGroup >= out->groups && !p.render.empty()) {
      *error = where + ": pass '" + p.name + "' renders in a group beyond the scene's " + std::to_string(out->groups);
      return false;
    }
    for (const SceneModelSource& m : p.models)
      if (m.group >= out->groups) {
        *error = where + ": a model of pass '" + p.name + "' lies in a group beyond the scene's " +
                 std::to_string(out->groups);
        return false;
      }
  }
  return true;
}

bool buildSceneFile(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return false;
  SceneSource source;
  if (!parseSceneSource(std::string(bytes.begin(), bytes.end()), path, &source, error)) return false;
  if (!writeCompiledScene(source, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

namespace {

// Bounds-checked reads of an image that is not patched.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& b) : b_(b) {}
  bool ok = true;
  std::string why;

  std::uint32_t word(std::uint32_t at) {
    if (std::uint64_t{at} + 4 > b_.size()) return bad("a word at " + std::to_string(at) + " lies outside the image");
    return static_cast<std::uint32_t>(b_[at]) | static_cast<std::uint32_t>(b_[at + 1]) << 8 |
           static_cast<std::uint32_t>(b_[at + 2]) << 16 | static_cast<std::uint32_t>(b_[at + 3]) << 24;
  }
  float real(std::uint32_t at) {
    const std::uint32_t v = word(at);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  std::string text(std::uint32_t at) {
    if (at == 0 || at >= b_.size()) return bad("a text at " + std::to_string(at) + " lies outside the image"), "";
    const void* nul = std::memchr(b_.data() + at, 0, b_.size() - at);
    if (!nul) return bad("a text at " + std::to_string(at) + " has no terminator"), "";
    return std::string(reinterpret_cast<const char*>(b_.data() + at));
  }
  std::uint32_t bad(const std::string& what) {
    if (ok) why = what;
    ok = false;
    return 0;
  }

 private:
  const std::vector<std::uint8_t>& b_;
};

std::string floatText(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(f));
  return b;
}

}  // namespace

bool dumpCompiledScene(const std::vector<std::uint8_t>& image, std::string* out, std::string* error) {
  Reader r(image);
  std::vector<std::string> names;
  const std::uint32_t nameCount = r.word(56);
  std::uint32_t p = r.word(60);
  for (std::uint32_t i = 0; i < nameCount && r.ok && names.size() < 2100; ++i) {
    names.push_back(r.text(p));
    p += static_cast<std::uint32_t>(names.back().size()) + 1;
    while (i + 1 < nameCount && p < image.size() && image[p] == 0) ++p;
  }
  if (nameCount > 2100) r.bad("more than 2100 names");
  auto slot = [&](std::uint32_t at) -> std::string {
    const std::uint32_t v = r.word(at);
    if (v == 0xFFFFFFFFu) return "";
    if (v >= names.size()) return r.bad("a slot names entry " + std::to_string(v)), "";
    return names[v];
  };
  std::ostringstream s;
  const std::uint32_t passCount = r.word(64), passes = r.word(68);
  if (passCount > image.size() / 104) r.bad("pass count " + std::to_string(passCount) + " is beyond the image");
  s << "groups " << r.word(72) << "\n";
  std::vector<std::string> passNames;
  for (std::uint32_t i = 0; i < passCount && r.ok; ++i) {
    const std::uint32_t q = passes + 104 * i;
    passNames.push_back(r.text(r.word(q + 96)));
    s << "\npass " << passNames.back() << "\n";
    auto line = [&](const char* key, const std::string& v) {
      if (!v.empty()) s << "  " << key << ' ' << v << "\n";
    };
    const std::string cond = slot(q);
    if (!cond.empty()) s << "  condition " << cond << ' ' << static_cast<std::int32_t>(r.word(q + 4)) << "\n";
    line("visibility", slot(q + 12));
    line("pose", slot(q + 20));
    line("matrix", slot(q + 24));
    if (r.word(q + 28) != 0)
      s << "  bounds " << floatText(r.real(q + 32)) << ' ' << floatText(r.real(q + 36)) << ' '
        << floatText(r.real(q + 40)) << ' ' << floatText(r.real(q + 44)) << "\n";
    line("init", slot(q + 72));
    const std::string render = slot(q + 76);
    if (!render.empty()) s << "  render " << render << ' ' << r.word(q + 80) << "\n";
    line("purge", slot(q + 84));
    line("argument", slot(q + 88));
    const std::uint32_t setCount = r.word(q + 56), sets = r.word(q + 60);
    if (setCount > 256) r.bad("pass " + std::to_string(i) + " has " + std::to_string(setCount) + " texture sets");
    for (std::uint32_t k = 0; k < setCount && r.ok; ++k) {
      const std::uint32_t t = sets + 24 * k;
      s << "  textures " << r.text(r.word(t + 16)) << "\n";
      const std::uint32_t shapes = r.word(t), shapeAt = r.word(t + 4);
      for (std::uint32_t j = 0; j < shapes && j < 256 && r.ok; ++j) {
        s << "    shape " << r.text(r.word(shapeAt + 12 * j));
        const std::uint32_t args = r.word(shapeAt + 12 * j + 4), argAt = r.word(shapeAt + 12 * j + 8);
        for (std::uint32_t a = 0; a < args && a < 5 && r.ok; ++a) s << ' ' << slot(argAt + 8 * a);
        s << "\n";
      }
      const std::uint32_t swaps = r.word(t + 8), swapAt = r.word(t + 12);
      for (std::uint32_t j = 0; j < swaps && j < 256 && r.ok; ++j) {
        const std::uint32_t id = r.word(swapAt + 20 * j);
        const char target[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                                static_cast<char>(id), 0};
        s << "    swap " << target << ' ' << slot(swapAt + 20 * j + 4) << "\n";
      }
      s << "  end\n";
    }
    const std::uint32_t modelCount = r.word(q + 64), models = r.word(q + 68);
    if (modelCount > 16) r.bad("pass " + std::to_string(i) + " has " + std::to_string(modelCount) + " models");
    for (std::uint32_t k = 0; k < modelCount && r.ok; ++k) {
      const std::uint32_t m = models + 80 * k;
      s << "  model " << r.text(r.word(m + 4)) << "\n";
      if (r.word(m) != 0) s << "    group " << r.word(m) << "\n";
      const std::string nearV = slot(m + 8), farV = slot(m + 16);
      if (!nearV.empty() || !farV.empty() || r.word(m + 24) != 0)
        s << "    lod " << (nearV.empty() ? "-1" : nearV) << ' ' << (farV.empty() ? "-1" : farV) << ' '
          << r.word(m + 24) << "\n";
      const std::uint32_t args = r.word(m + 32), argAt = r.word(m + 36);
      for (std::uint32_t a = 0; a < args && a < 5 && r.ok; ++a) s << "    arg " << slot(argAt + 8 * a) << "\n";
      const std::uint32_t parts = r.word(m + 40), partAt = r.word(m + 44);
      for (std::uint32_t a = 0; a < parts && a < 256 && r.ok; ++a)
        s << "    part " << r.text(r.word(partAt + 12 * a)) << ' ' << slot(partAt + 12 * a + 4) << "\n";
      const std::uint32_t exports = r.word(m + 48), exportAt = r.word(m + 52);
      for (std::uint32_t a = 0; a < exports && a < 256 && r.ok; ++a)
        s << "    export " << r.text(r.word(exportAt + 8 * a)) << ' ' << slot(exportAt + 8 * a + 4) << "\n";
      const std::string matrix = slot(m + 56), enable = slot(m + 60), shadow = slot(m + 68);
      if (!matrix.empty()) s << "    matrix " << matrix << "\n";
      if (!enable.empty()) s << "    enable " << enable << "\n";
      if (!shadow.empty()) s << "    shadow " << shadow << "\n";
      s << "  end\n";
    }
    s << "end\n";
  }
  const std::uint32_t updateCount = r.word(84), updates = r.word(88);
  if (updateCount > image.size() / 8) r.bad("update count " + std::to_string(updateCount) + " is beyond the image");
  if (updateCount > 0 && r.ok) s << "\n";
  for (std::uint32_t i = 0; i < updateCount && r.ok; ++i) {
    const std::uint32_t kind = r.word(updates + 8 * i), v = r.word(updates + 8 * i + 4);
    if (kind != 0) s << "callback " << slot(updates + 8 * i + 4) << "\n";
    else if (v < passNames.size()) s << "update " << passNames[v] << "\n";
    else r.bad("update entry " + std::to_string(i) + " names pass " + std::to_string(v));
  }
  if (!r.ok) {
    *error = r.why;
    return false;
  }
  *out = s.str();
  return true;
}

bool writeMissingGeometrySource(std::string* out, std::string* error) {
  std::vector<std::uint8_t> object;
  if (!assembleGeneratedModel("missing_geometry", PitchSize{}, &object, error)) return false;
  *out = cppByteArraySource(
      "// The built-in model the scene loader draws in place of a model file that cannot be\n"
      "// loaded, written by \"kova-data scene builtin\" (tools/scene_models.cpp).\n"
      "// Do not edit: the scene tests write it again and compare.\n",
      "scene/core/sgsm_scene.h", "SGSM_missingGeometry", "SGSM_missingGeometrySize", object);
  return true;
}

int sceneCommand(const std::vector<std::string>& a) {
  std::string error;
  if (a.size() == 3 && a[0] == "make") {
    std::vector<std::uint8_t> image;
    if (buildSceneFile(a[1], &image, &error) && writeFile(a[2], image, &error)) return 0;
  } else if (a.size() == 2 && a[0] == "dump") {
    std::vector<std::uint8_t> image;
    std::string text;
    if (readFile(a[1], &image, &error) && dumpCompiledScene(image, &text, &error)) {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    if (error.find(a[1]) != 0) error = a[1] + ": " + error;
  } else if (a.size() == 2 && a[0] == "builtin") {
    std::string source;
    if (writeMissingGeometrySource(&source, &error) &&
        writeFile(a[1], std::vector<std::uint8_t>(source.begin(), source.end()), &error))
      return 0;
  } else if (a.size() == 3 && a[0] == "model") {
    std::vector<std::uint8_t> object;
    if (buildGeneratedModel(a[1], &object, &error) && writeFile(a[2], object, &error)) return 0;
  } else {
    std::fprintf(stderr, "kova-data: expected: scene make SRC OUT, scene dump FILE, scene model SRC OUT, or scene "
                         "builtin OUT\n"
                         "Try 'kova-data --help'.\n");
    return 2;
  }
  std::fprintf(stderr, "kova-data: %s\n", error.c_str());
  return 1;
}

}  // namespace tools
