/*
 * Writes the GLSL text of the fixed-function pipeline, a vertex and a fragment shader from one
 * ShaderKey, and hashes such keys. State that changes the shape of the code (lights, stages, fog
 * kind, alpha test) is settled while generating; matrices, colours and fog distances stay
 * uniforms. Both generators must be given the same key, because the outputs of the first are the
 * inputs of the second. Uniform names and attribute locations are the contract with the code that
 * compiles the text and feeds it.
 */
#include "port/gl_shaders.h"

#include <cstdarg>
#include <cstdio>

#include "port/gfxdevice.h"

namespace port::gfx::gl {

std::size_t ShaderKeyHash::operator()(const ShaderKey& key) const {
  // The key is plain bytes without padding between its members' bytes that
  // matter; hashing its object representation member by member keeps it exact.
  std::size_t h = 1469598103934665603ull;
  // The multiplication after each xor makes the result depend on byte order, so equal values in
  // different members do not cancel out.
  const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  const std::uint8_t head[] = {key.pretransformed, key.normal,   key.diffuse,   key.specular, key.texCount,
                               key.lighting,       key.lightCount, key.normalize, key.specularEnable,
                               key.fogKind,        key.fogMode,  key.flat,      key.alphaFunc, key.stageCount,
                               key.clipControl};
  for (std::uint8_t b : head) mix(b);
  // The arrays are hashed in full, including slots beyond texCount, lightCount and stageCount.
  // Unused slots therefore need a fixed value, or two keys describing the same shader hash
  // differently.
  for (std::uint8_t b : key.texSize) mix(b);
  for (std::uint8_t b : key.lightType) mix(b);
  for (const StageKey& s : key.stages)
    for (std::uint8_t b : {s.colorOp, s.colorArg0, s.colorArg1, s.colorArg2, s.alphaOp, s.alphaArg0, s.alphaArg1,
                           s.alphaArg2, s.resultTemp, s.coordIndex, s.coordGen, s.transformCount, s.projected})
      mix(b);
  return h;
}

namespace {

// The attribute lets the compiler check the arguments against the format string.
void add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* out, const char* format, ...) {
  // One call can append at most 511 characters and vsnprintf cuts off the rest, so the long fixed
  // blocks are appended with += instead.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *out += line;
}

const char* kCommonUniforms = R"(uniform vec4 uViewport;
uniform vec4 uFogParams;
)";

// The fog factor of a distance d under a fog mode (1 for none).
std::string fogFactor(int mode, const char* d) {
  // d is pasted in as text, twice for FOG_EXP2, so it has to stay a short expression for the
  // buffer to hold the result. The factor is the share of the pixel's own colour: 1 is unfogged, 0
  // is pure fog colour.
  char text[160];
  switch (mode) {
    case FOG_LINEAR:
      // With uFogParams.x = 10 and .y = 50, a distance of 20 gives (50 - 20) / 40 = 0.75. The max
      // keeps equal distances from dividing by zero.
      std::snprintf(text, sizeof text, "clamp((uFogParams.y - (%s)) / max(uFogParams.y - uFogParams.x, 1e-6), 0.0, 1.0)", d);
      break;
    case FOG_EXP: std::snprintf(text, sizeof text, "clamp(exp(-(%s) * uFogParams.z), 0.0, 1.0)", d); break;
    case FOG_EXP2:
      std::snprintf(text, sizeof text, "clamp(exp(-((%s) * uFogParams.z) * ((%s) * uFogParams.z)), 0.0, 1.0)", d, d);
      break;
    default: return "1.0";
  }
  return text;
}

// Used for the colour outputs and for the matching inputs, since the interpolation qualifiers of
// both shaders have to agree for the program to link.
const char* interp(const ShaderKey& key) { return key.flat ? "flat " : ""; }

}  // namespace

std::string vertexShaderSource(const ShaderKey& key) {
  std::string s = "#version 330 core\n";
  s += kCommonUniforms;
  // Locations are fixed: 0 to 3 for position, normal, diffuse and specular, and 4 + i for texture
  // set i. Leaving out an absent attribute does not move the others.
  s += "layout(location = 0) in vec4 aPosition;\n";
  if (key.normal) s += "layout(location = 1) in vec3 aNormal;\n";
  if (key.diffuse) s += "layout(location = 2) in vec4 aDiffuse;\n";
  if (key.specular) s += "layout(location = 3) in vec4 aSpecular;\n";
  for (int i = 0; i < key.texCount; ++i) add(&s, "layout(location = %d) in vec4 aTex%d;\n", 4 + i, i);
  s += R"(uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform mat4 uTexMatrix[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightPosition[8];
uniform vec4 uLightDirection[8];
uniform vec4 uLightAttenuation[8];
uniform vec4 uLightSpot[8];
uniform vec4 uMaterialDiffuse;
uniform vec4 uMaterialAmbient;
uniform vec4 uMaterialSpecular;
uniform vec4 uMaterialEmissive;
uniform float uMaterialPower;
uniform vec4 uAmbient;
uniform float uWFog;
)";
  add(&s, "%sout vec4 vDiffuse;\n%sout vec4 vSpecular;\nout float vFog;\n", interp(key), interp(key));
  for (int i = 0; i < key.stageCount; ++i) add(&s, "out vec4 vTex%d;\n", i);
  s += "void main() {\n";
  // Missing colours default to opaque white diffuse and zero specular. Lighting below may
  // overwrite both.
  s += key.diffuse ? "  vec4 diffuse = aDiffuse;\n" : "  vec4 diffuse = vec4(1.0);\n";
  s += key.specular ? "  vec4 specular = aSpecular;\n" : "  vec4 specular = vec4(0.0);\n";
  s += "  vec3 P = vec3(0.0);\n  vec3 N = vec3(0.0);\n  float depth = 0.0;\n";
  if (key.pretransformed) {
    // aPosition.w holds the reciprocal of w, and 0 counts as 1. The added 0.5 moves whole-number
    // coordinates to OpenGL's pixel centres: with a 640 wide viewport at 0, x = 319.5 gives 320 /
    // 640 * 2 - 1 = 0.
    s += R"(  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;
)";
    // Multiplying by w cancels the later perspective divide, so the position stays put while
    // texture coordinates are still interpolated with perspective. Without clip control, depth
    // 0..1 is stretched to -1..1.
    s += key.clipControl ? "  gl_Position = vec4(ndc * w, aPosition.z * w, w);\n"
                         : "  gl_Position = vec4(ndc * w, (aPosition.z * 2.0 - 1.0) * w, w);\n";
    s += "  depth = w;\n";
  } else {
    s += R"(  vec4 eye = uWorldView * vec4(aPosition.xyz, 1.0);
  vec4 clip = uProjection * eye;
  P = eye.xyz;
)";
    // Without a normal attribute N stays zero, so lights add no diffuse or specular part, only
    // ambient.
    if (key.normal) s += key.normalize ? "  N = normalize(uNormalMatrix * aNormal);\n" : "  N = uNormalMatrix * aNormal;\n";
    // Without clip control OpenGL clips z to -w..w, so the 0..w range is remapped: 0 becomes -w
    // and w stays w.
    s += key.clipControl ? "  float z = clip.z;\n" : "  float z = clip.z * 2.0 - clip.w;\n";
    // clip.w / uViewport.z becomes 1 / width after the divide, which is half a pixel, matching the
    // 0.5 of the pretransformed path. Negating y puts the top of the picture in the lowest
    // framebuffer row, as that path does too.
    s += "  gl_Position = vec4(clip.x + clip.w / uViewport.z, -clip.y + clip.w / uViewport.w, z, clip.w);\n";
    // Per-pixel fog measures by w or by projected depth, chosen at run time through uWFog;
    // per-vertex fog uses the eye-space distance along z.
    s += key.fogKind == 2 ? "  depth = uWFog != 0.0 ? clip.w : clip.z / clip.w;\n" : "  depth = abs(eye.z);\n";
    if (key.lighting) {
      // P is in eye space with the viewer at the origin, so -P points at the viewer. Light
      // positions and directions must be supplied in the same space.
      s += R"(  vec3 V = normalize(-P);
  vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);
)";
      for (int i = 0; i < key.lightCount; ++i) {
        const int type = key.lightType[i];
        s += "  {\n";
        if (type == LIGHT_DIRECTIONAL) {
          add(&s, "    vec3 L = -normalize(uLightDirection[%d].xyz);\n    float att = 1.0;\n", i);
        } else {
          // A holds the range in x and the constant, linear and quadratic factors in y, z and w.
          // With A = (100, 1, 0.1, 0), a distance of 10 gives 1 / (1 + 1) = 0.5, and beyond 100
          // the light adds nothing. A vertex exactly at the light gets a fixed L instead of a
          // division by zero.
          add(&s,
              "    vec3 toLight = uLightPosition[%d].xyz - P;\n    float d = length(toLight);\n"
              "    vec3 L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);\n"
              "    vec4 A = uLightAttenuation[%d];\n"
              "    float att = d > A.x ? 0.0 : 1.0 / max(A.y + A.z * d + A.w * d * d, 1e-6);\n",
              i, i);
          // rho is the cosine of the angle off the spot's axis, S.x and S.y are the cosines of the
          // inner and outer cone, and S.z is the falloff exponent. With S = (0.9, 0.7, 1), rho =
          // 0.8 halves the light.
          if (type == LIGHT_SPOT)
            add(&s,
                "    float rho = dot(normalize(uLightDirection[%d].xyz), -L);\n"
                "    vec4 S = uLightSpot[%d];\n"
                "    att *= rho > S.x ? 1.0 : rho <= S.y ? 0.0 : pow(clamp((rho - S.y) / max(S.x - S.y, 1e-6), 0.0, 1.0), S.z);\n",
                i, i);
        }
        add(&s,
            "    float nl = max(dot(N, L), 0.0);\n"
            "    ambientSum += uLightAmbient[%d].rgb * att;\n"
            "    diffuseSum += uLightDiffuse[%d].rgb * nl * att;\n",
            i, i);
        // Highlights use the half vector between viewer and light. The guards drop them on faces
        // turned away and avoid pow with a zero exponent, which would light the whole surface.
        if (key.specularEnable)
          add(&s,
              "    if (nl > 0.0 && uMaterialPower > 0.0) specularSum += uLightSpecular[%d].rgb * "
              "pow(max(dot(N, normalize(V + L)), 0.0), uMaterialPower) * att;\n",
              i);
        s += "  }\n";
      }
      // A vertex colour, when present, replaces the material's colour. The lit alpha comes from
      // this source alone; lights do not change it.
      s += key.diffuse ? "  vec4 md = aDiffuse;\n" : "  vec4 md = uMaterialDiffuse;\n";
      s += key.specular ? "  vec4 ms = aSpecular;\n" : "  vec4 ms = uMaterialSpecular;\n";
      // specular.a is carried through lighting because fog kind 3 reads it as the fog factor.
      s += R"(  diffuse = vec4(uMaterialEmissive.rgb + uMaterialAmbient.rgb * (uAmbient.rgb + ambientSum) + md.rgb * diffuseSum, md.a);
  diffuse = clamp(diffuse, 0.0, 1.0);
  specular = vec4(clamp(ms.rgb * specularSum, 0.0, 1.0), specular.a);
)";
    }
  }
  // Kinds 1 and 3 pass a finished factor, while kind 2 passes the raw depth and leaves the fog
  // formula to the fragment shader.
  switch (key.fogKind) {
    case 1: s += "  vFog = " + fogFactor(key.fogMode, "depth") + ";\n"; break;
    case 2: s += "  vFog = depth;\n"; break;
    case 3: s += "  vFog = specular.a;\n"; break;
    default: s += "  vFog = 1.0;\n"; break;
  }
  s += "  vDiffuse = diffuse;\n  vSpecular = specular;\n";
  for (int i = 0; i < key.stageCount; ++i) {
    const StageKey& st = key.stages[i];
    switch (st.coordGen) {
      // Generated coordinates are in eye space: 1 is the normal, 2 the position, 3 the view ray
      // reflected at the normal.
      case 1: add(&s, "  vec4 tc%d = vec4(N, 1.0);\n", i); break;
      case 2: add(&s, "  vec4 tc%d = vec4(P, 1.0);\n", i); break;
      case 3: add(&s, "  vec4 tc%d = vec4(reflect(normalize(P), N), 1.0);\n", i); break;
      default:
        if (st.coordIndex < key.texCount) {
          // Indexed by the set's component count, which must be 1 to 4 for a set in use. The
          // component after the last given one is padded with 1, so a texture matrix can
          // translate: two components become (x, y, 1, 0).
          static const char* pads[] = {"", "vec4(aTex%d.x, 1.0, 0.0, 0.0)", "vec4(aTex%d.xy, 1.0, 0.0)",
                                       "vec4(aTex%d.xyz, 1.0)", "aTex%d"};
          char text[64];
          std::snprintf(text, sizeof text, pads[key.texSize[st.coordIndex]], st.coordIndex);
          add(&s, "  vec4 tc%d = %s;\n", i, text);
        } else {
          add(&s, "  vec4 tc%d = vec4(0.0, 0.0, 1.0, 0.0);\n", i);
        }
    }
    // The matrix belongs to the stage, not to the coordinate set, so two stages can transform the
    // same set differently.
    if (st.transformCount) add(&s, "  tc%d = uTexMatrix[%d] * tc%d;\n", i, i, i);
    add(&s, "  vTex%d = tc%d;\n", i, i);
  }
  s += "}\n";
  return s;
}

namespace {

// A combiner argument as a vec4 expression.
std::string argument(std::uint8_t arg, int stage) {
  std::string base;
  switch (arg & 0x0F) {
    case TA_DIFFUSE: base = "diffuse"; break;
    case TA_CURRENT: base = "current"; break;
    case TA_TEXTURE: base = "tex" + std::to_string(stage); break;
    case TA_TFACTOR: base = "uTextureFactor"; break;
    case TA_SPECULAR: base = "specular"; break;
    case TA_TEMP: base = "temp"; break;
    default: base = "vec4(0.0)"; break;
  }
  // The low four bits pick the source, 0x20 spreads its alpha over all components and 0x10
  // complements. Alpha comes first: both bits on the texture of stage 0 give (vec4(1.0) -
  // vec4(tex0.a)). The parentheses keep the expression whole inside a product.
  if (arg & 0x20) base = "vec4(" + base + ".a)";
  if (arg & 0x10) base = "(vec4(1.0) - " + base + ")";
  return base;
}

bool usesTexture(std::uint8_t op, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2) {
  if (op == TOP_DISABLE) return false;
  if (op == 13 || op == 15) return true;  // blends by the texture's alpha
  // Arguments the operation ignores count as well, which at worst costs an unneeded sample.
  const auto tex = [](std::uint8_t a) { return (a & 0x0F) == TA_TEXTURE; };
  return tex(a0) || tex(a1) || tex(a2);
}

// The result of a texture operation on vec4 arguments x (1), y (2), z (0).
std::string operation(std::uint8_t op, int stage, const std::string& x, const std::string& y,
                      const std::string& z) {
  const std::string t = "tex" + std::to_string(stage);
  // Results may leave 0..1, such as 2.0 * 0.8 * 0.8 = 1.28; fragmentShaderSource clamps them after
  // each stage. In the mix forms a weight of 1 selects x and 0 selects y.
  switch (op) {
    case TOP_SELECTARG1: return x;
    case TOP_SELECTARG2: return y;
    case TOP_MODULATE: return x + " * " + y;
    case TOP_MODULATE2X: return "2.0 * " + x + " * " + y;
    case 6: return "4.0 * " + x + " * " + y;
    case 7: return x + " + " + y;
    case 8: return x + " + " + y + " - vec4(0.5)";
    case TOP_ADDSIGNED2X: return "2.0 * (" + x + " + " + y + " - vec4(0.5))";
    case TOP_SUBTRACT: return x + " - " + y;
    case 11: return x + " + " + y + " - " + x + " * " + y;
    case 12: return "mix(" + y + ", " + x + ", diffuse.a)";
    case 13: return "mix(" + y + ", " + x + ", " + t + ".a)";
    case 14: return "mix(" + y + ", " + x + ", uTextureFactor.a)";
    case 15: return x + " + " + y + " * (1.0 - " + t + ".a)";
    case 16: return "mix(" + y + ", " + x + ", current.a)";
    case 18: return "vec4(" + x + ".rgb + " + x + ".a * " + y + ".rgb, " + x + ".a)";
    case 19: return "vec4(" + x + ".rgb * " + y + ".rgb + vec3(" + x + ".a), " + x + ".a)";
    case 20: return "vec4((1.0 - " + x + ".a) * " + y + ".rgb + " + x + ".rgb, " + x + ".a)";
    case 21: return "vec4((vec3(1.0) - " + x + ".rgb) * " + y + ".rgb + vec3(" + x + ".a), " + x + ".a)";
    // Both arguments are unpacked from 0..1 to -1..1 before the dot product, and the clamped
    // result fills all four components.
    case 24: return "vec4(clamp(dot((" + x + ".rgb - 0.5) * 2.0, (" + y + ".rgb - 0.5) * 2.0), 0.0, 1.0))";
    case TOP_MULTIPLYADD: return z + " + " + x + " * " + y;
    case TOP_LERP: return "mix(" + y + ", " + x + ", " + z + ")";
    default: return x;  // premodulate and the bump-mapping operations pass their first argument
  }
}

// The expressions use a and ref, which the alpha test block has to declare under these names.
const char* compare(std::uint8_t func) {
  switch (func) {
    case CMP_NEVER: return "false";
    case CMP_LESS: return "a < ref";
    case CMP_EQUAL: return "a == ref";
    case CMP_LESSEQUAL: return "a <= ref";
    case CMP_GREATER: return "a > ref";
    case CMP_NOTEQUAL: return "a != ref";
    case CMP_GREATEREQUAL: return "a >= ref";
    default: return "true";
  }
}

}  // namespace

std::string fragmentShaderSource(const ShaderKey& key) {
  std::string s = "#version 330 core\n";
  s += kCommonUniforms;
  s += "uniform vec4 uTextureFactor;\nuniform vec4 uFogColour;\nuniform float uAlphaRef;\n";
  add(&s, "%sin vec4 vDiffuse;\n%sin vec4 vSpecular;\nin float vFog;\n", interp(key), interp(key));
  for (int i = 0; i < key.stageCount; ++i) add(&s, "in vec4 vTex%d;\nuniform sampler2D uTexture%d;\n", i, i);
  s += "out vec4 oColour;\nvoid main() {\n";
  // current starts as the diffuse colour, so the first stage sees it there and a key without
  // stages outputs it directly.
  s += "  vec4 diffuse = vDiffuse;\n  vec4 specular = vSpecular;\n  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  for (int i = 0; i < key.stageCount; ++i) {
    const StageKey& st = key.stages[i];
    // Each stage gets its own braces so that rgb and a can be declared again in the next one.
    add(&s, "  {\n");
    const bool tex = usesTexture(st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2) ||
                     usesTexture(st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2);
    if (tex) {
      // The divisor is the last transformed component: a count of 3 divides xy by vTex[2], a count
      // of 4 by vTex[3].
      if (st.projected && st.transformCount >= 2)
        add(&s, "    vec4 tex%d = texture(uTexture%d, vTex%d.xy / vTex%d[%d]);\n", i, i, i, i, st.transformCount - 1);
      else
        add(&s, "    vec4 tex%d = texture(uTexture%d, vTex%d.xy);\n", i, i, i);
    } else {
      add(&s, "    vec4 tex%d = vec4(1.0);\n", i);
    }
    const std::string colour = operation(st.colorOp, i, argument(st.colorArg1, i), argument(st.colorArg2, i),
                                         argument(st.colorArg0, i));
    // A disabled alpha operation keeps the alpha of current, even when the stage writes to temp.
    const std::string alpha = st.alphaOp == TOP_DISABLE
                                  ? std::string("current")
                                  : operation(st.alphaOp, i, argument(st.alphaArg1, i), argument(st.alphaArg2, i),
                                              argument(st.alphaArg0, i));
    add(&s, "    vec3 rgb = clamp((%s).rgb, 0.0, 1.0);\n", colour.c_str());
    add(&s, "    float a = clamp((%s).a, 0.0, 1.0);\n", alpha.c_str());
    // Written only after both rgb and a are computed, so the alpha expression still reads the
    // previous stage's value.
    add(&s, "    %s = vec4(rgb, a);\n  }\n", st.resultTemp ? "temp" : "current");
  }
  if (key.specularEnable) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (key.alphaFunc && key.alphaFunc != CMP_ALWAYS) {
    // Alpha is rounded to a whole number of 0..255, so uAlphaRef must be on that scale and
    // equality tests are exact: 0.5 becomes 128. The test comes after the stages but before fog,
    // which leaves alpha alone.
    add(&s, "  {\n    float a = floor(current.a * 255.0 + 0.5);\n    float ref = uAlphaRef;\n    if (!(%s)) discard;\n  }\n",
        compare(key.alphaFunc));
  }
  if (key.fogKind == 2) {
    // Fog is mixed in after the specular add, so highlights fade with distance as well. Here the
    // factor is worked out for each pixel from the interpolated depth.
    s += "  float f = " + fogFactor(key.fogMode, "vFog") + ";\n";
    s += "  current.rgb = mix(uFogColour.rgb, current.rgb, f);\n";
  } else if (key.fogKind != 0) {
    s += "  current.rgb = mix(uFogColour.rgb, current.rgb, clamp(vFog, 0.0, 1.0));\n";
  }
  s += "  oColour = current;\n}\n";
  return s;
}

}  // namespace port::gfx::gl
