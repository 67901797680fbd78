// Skeletons and poses: the standard skeleton, bind poses, matrix passes, bone
// masks, and the small rotation and time helpers.
#include <climits>

#include "anim_fixture.h"

namespace animtest {
namespace {

using VexlAnim::Skeleton;

// The skeleton pointer and the extent both refer into the placed image, so they are good only
// while this struct keeps that image alive. Moving the struct is fine, since the image itself
// stays where it is on the heap.
struct PlacedSkeleton {
  std::unique_ptr<tools::PlacedImage> image;
  const Skeleton* skeleton = nullptr;
  VexlAnim::BankExtent extent;
};

// Writes the source as a relocatable image, places it in memory and takes its symbol as the
// skeleton. The extent spans the whole placed image, which is the range Validate checks against.
PlacedSkeleton place(const tools::SkeletonSource& source) {
  tools::RelocImage image;
  std::string error;
  EXPECT_TRUE(tools::writeSkeleton(source, &image, &error)) << error;
  PlacedSkeleton p;
  p.image = std::make_unique<tools::PlacedImage>(image);
  p.skeleton = static_cast<const Skeleton*>(p.image->symbol());
  p.extent.Add(p.image->base(), p.image->size());
  return p;
}

// A chain of three bones along +y (1 unit each) and a branch from the root.
tools::SkeletonSource smallSkeleton() {
  tools::SkeletonSource s;
  // Bone 0 keeps its defaults and serves as the root. In model space the bind positions come out
  // as bone 1 at (0, 1, 0), bone 2 at (0, 2, 0) and bone 3 at (2, 0, 0); later tests use these
  // numbers.
  s.bones.resize(4);
  s.bones[1].parent = 0;
  // Each bone is its own mirror partner here, so the indices stay within the four bones that
  // Validate accepts.
  s.bones[1].mirror = 1;
  s.bones[1].translation[1] = 1.0f;
  s.bones[2].parent = 1;
  s.bones[2].mirror = 2;
  s.bones[2].translation[1] = 1.0f;
  s.bones[3].parent = 0;
  s.bones[3].mirror = 3;
  s.bones[3].translation[0] = 2.0f;
  return s;
}

void expectMatrixNear(const Mat4& a, const Mat4& b, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

const Mat4 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TEST(Skeleton, StandardSkeletonHasTheBodyAndTheHandAndFaceBones) {
  PlacedSkeleton p = place(tools::standardSkeleton());
  // An assertion rather than an expectation: the passes below follow the parent indices, so the
  // test must stop if they are not valid.
  ASSERT_TRUE(Skeleton::Validate(p.skeleton, p.extent));
  ASSERT_EQ(Skeleton::BoneCount(p.skeleton), 51);
  // Bone 3 is where the chains starting at 4, 6 and 12 branch off; the chains starting at 18 and
  // 22 hang from the root. Each parent has a lower index than its child, which lets one forward
  // pass build the model matrices.
  const int parents[26] = {-1, 0, 1, 2, 3, 4, 3, 6, 7, 8, 9, 10, 3, 12, 13, 14, 15, 16, 0, 18, 19, 20, 0, 22, 23, 24};
  for (int b = 0; b < 26; ++b) EXPECT_EQ(Skeleton::Parent(p.skeleton, b), parents[b]) << b;
  // Mirroring twice must lead back to the same bone, for a bone that is its own partner as well as
  // for a pair such as 6 and 12.
  for (int b = 0; b < 51; ++b) {
    const int m = Skeleton::MirrorPartner(p.skeleton, b);
    EXPECT_EQ(Skeleton::MirrorPartner(p.skeleton, m), b) << b;
  }
  for (int b = 0; b <= 5; ++b) EXPECT_EQ(Skeleton::MirrorPartner(p.skeleton, b), b);
  for (int b = 6; b <= 11; ++b) EXPECT_EQ(Skeleton::MirrorPartner(p.skeleton, b), b + 6);
  for (int b = 18; b <= 21; ++b) EXPECT_EQ(Skeleton::MirrorPartner(p.skeleton, b), b + 4);
  for (int b = 41; b <= 45; ++b) EXPECT_EQ(Skeleton::MirrorPartner(p.skeleton, b), b + 5);
  // The face set (26-40 with descendants) and the hand set (41-45 with
  // descendants) are exactly those bones.
  BoneMask face, hand, one;
  face.Fill(false);
  hand.Fill(false);
  for (int b = 26; b <= 40; ++b) {
    // With the lowest bone set to the bone itself, the walk up adds no ancestors, leaving the bone
    // and its descendants. MakeMask overwrites its output, so the union is gathered separately
    // with Or.
    Skeleton::MakeMask(p.skeleton, b, true, &one, b);
    face.Or(one);
  }
  for (int b = 41; b <= 45; ++b) {
    Skeleton::MakeMask(p.skeleton, b, true, &one, b);
    hand.Or(one);
  }
  // Runs over all 256 bits of the mask, not just the 51 bones, so a stray bit past the skeleton
  // also fails.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(face.Has(b), b >= 26 && b <= 40) << b;
    EXPECT_EQ(hand.Has(b), b >= 41 && b <= 45) << b;
  }
  // Heights of the standing bind pose.
  std::vector<BoneTransform> pose(51);
  std::vector<Mat4> model(51);
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  Skeleton::ModelMatrices(p.skeleton, pose.data(), model.data(), nullptr);
  // Matrices are in row-vector form: row 3 holds the translation, so m[3][1] is a height and
  // m[3][0] a sideways position.
  EXPECT_NEAR(model[3].m[3][1], 72.0f, 1e-4);
  EXPECT_NEAR(model[5].m[3][1], 89.0f, 1e-4);
  EXPECT_LT(model[21].m[3][1], 4.0f);
  EXPECT_LT(model[11].m[3][0], 0.0f);  // the left hand on the left
  EXPECT_EQ(model[11].m[3][0], -model[17].m[3][0]);
}

TEST(Skeleton, SkinningTheBindPoseGivesIdentities) {
  tools::SkeletonSource s = tools::standardSkeleton();
  // With w at 0.8 below this is a unit quaternion (0.36 + 0.64 = 1), so it adds a rotation and no
  // scale.
  s.bones[7].rotation[1] = 0.6f;  // some bind rotations and scales too
  s.bones[7].rotation[3] = 0.8f;
  s.bones[20].scale[2] = 1.5f;
  for (bool scales : {false, true}) {
    // The second round keeps the changes to bones 7 and 20 and adds a parent scale table. The
    // stored inverse bind matrices must then account for these scales too, or the products would
    // not cancel to identity.
    if (scales) s.parentScales.assign(51, 0.9f);
    PlacedSkeleton p = place(s);
    std::vector<BoneTransform> pose(51);
    std::vector<Mat4> skin(51);
    Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
    Skeleton::SkinMatrices(p.skeleton, pose.data(), skin.data(), nullptr);
    for (int b = 0; b < 51; ++b) {
      SCOPED_TRACE(b);
      expectMatrixNear(skin[b], kIdentity, 2e-4f);
    }
  }
}

TEST(Skeleton, BindPoseFillsTheMaskedRecords) {
  tools::SkeletonSource s = smallSkeleton();
  s.bones[2].scale[0] = 2.0f;
  s.bones[2].rotation[2] = 1.0f;
  s.bones[2].rotation[3] = 0.0f;
  for (bool table : {false, true}) {
    if (table) s.parentScales = {0.5f, 0.25f, 0.125f, 1.0f};
    PlacedSkeleton p = place(s);
    // The records start out filled with the marker 77, so any record BindPose leaves alone can be
    // recognised afterwards.
    auto pose = markedPose(4);
    const BoneMask mask = maskOf({0, 2});
    Skeleton::BindPose(p.skeleton, pose.data(), &mask);
    // In field order: scale, parent scale, rotation, translation, weight. Without a table the
    // parent scale falls back to 1; with one, bone 2 takes entry 2, 0.125.
    const BoneTransform expect = {{2.0f, 1.0f, 1.0f}, table ? 0.125f : 1.0f, {0, 0, 1, 0}, {0, 1, 0}, 1.0f};
    EXPECT_EQ(std::memcmp(&pose[2], &expect, sizeof expect), 0);
    EXPECT_EQ(pose[0].parentScale, table ? 0.5f : 1.0f);
    EXPECT_EQ(pose[0].weight, 1.0f);
    EXPECT_EQ(pose[1].scale[0], 77.0f);  // outside the mask
    EXPECT_EQ(pose[3].weight, 77.0f);
  }
}

TEST(Skeleton, ParentScaleScalesTheFirstColumnOnly) {
  PlacedSkeleton p = place(smallSkeleton());
  std::vector<BoneTransform> pose(4);
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  // The root is used because it has no parent product, so its model matrix shows the local one
  // directly. The quaternion is of unit length to within rounding: 0.04 + 0.09 + 0.01 + 0.86 = 1.
  pose[0] = {{1, 1, 1}, 1.0f, {0.2f, 0.3f, 0.1f, 0.927362f}, {5, 6, 7}, 1.0f};
  std::vector<Mat4> plain(4), scaled(4);
  Skeleton::ModelMatrices(p.skeleton, pose.data(), plain.data(), nullptr);
  pose[0].parentScale = 3.0f;
  Skeleton::ModelMatrices(p.skeleton, pose.data(), scaled.data(), nullptr);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Row 3 is left out: the translation's x stays 5 and does not become 15.
      const float want = (c == 0 && r < 3) ? plain[0].m[r][c] * 3.0f : plain[0].m[r][c];
      EXPECT_EQ(scaled[0].m[r][c], want) << r << "," << c;
    }
}

TEST(Skeleton, ToMatrixFollowsTheRowVectorConvention) {
  // A quarter turn about z, scaled and moved: x goes to y.
  const float h = std::sqrt(0.5f);
  // A quarter turn has a half angle of 45 degrees, hence h for both z and w. Row 0 is the x axis
  // times 2, turned to (0, 2, 0); row 1 is the y axis times 3, turned to (-3, 0, 0).
  const BoneTransform r = {{2, 3, 4}, 1.0f, {0, 0, h, h}, {10, 20, 30}, 1.0f};
  const Mat4 m = r.ToMatrix();
  const Mat4 want = {{{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {10, 20, 30, 1}}};
  expectMatrixNear(m, want, 1e-6f);
  // The quaternion is used as it stands: twice its length scales by four.
  const BoneTransform big = {{1, 1, 1}, 1.0f, {0, 0, 0, 2}, {0, 0, 0}, 1.0f};
  EXPECT_EQ(big.ToMatrix().m[0][0], 1.0f);
  const BoneTransform skew = {{1, 1, 1}, 1.0f, {1, 0, 0, 1}, {0, 0, 0}, 1.0f};
  // The diagonal term is 1 - 2(x² + z²), here 1 - 2 = -1; a normalised quaternion would have given
  // 0.
  EXPECT_EQ(skew.ToMatrix().m[1][1], -1.0f);
}

TEST(Skeleton, SkinMatricesComputeEveryModelMatrixButWriteTheMaskedOnes) {
  PlacedSkeleton p = place(smallSkeleton());
  std::vector<BoneTransform> pose(4);
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  // Turn the root a quarter about z; bone 2 (outside nothing) follows it.
  const float h = std::sqrt(0.5f);
  pose[0].rotation[2] = h;
  pose[0].rotation[3] = h;
  std::vector<Mat4> skin(4);
  const BoneMask mask = maskOf({2});
  Skeleton::SkinMatrices(p.skeleton, pose.data(), skin.data(), &mask);
  // Outside the mask the buffer keeps the model matrix.
  std::vector<Mat4> model(4), again(4);
  Skeleton::ModelMatrices(p.skeleton, pose.data(), model.data(), nullptr);
  // Bone 1 is outside the mask, yet bone 2 needs its matrix, so the output buffer doubles as
  // working space for the model pass. Callers cannot expect unmasked entries to keep their old
  // contents.
  EXPECT_EQ(std::memcmp(&skin[1], &model[1], sizeof(Mat4)), 0);
  // Skin = inverse bind x model, transposed for column vectors: bone 2's
  // bind point (0, 2, 0) turns to (-2, 0, 0) about the root.
  const float v[4] = {0, 2, 0, 1};
  float out[4] = {};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += skin[2].m[r][c] * v[c];
  EXPECT_NEAR(out[0], -2.0f, 1e-6);
  EXPECT_NEAR(out[1], 0.0f, 1e-6);
  EXPECT_NEAR(out[3], 1.0f, 1e-6);
  // The minus sign sits in row 0, column 1 because of the transpose; times the point's y of 2 it
  // gives the -2 above.
  EXPECT_NEAR(skin[2].m[0][1], -1.0f, 1e-6);
  // The same from model matrices computed elsewhere.
  Skeleton::SkinFromModel(p.skeleton, model.data(), again.data(), &mask);
  EXPECT_EQ(std::memcmp(&again[2], &skin[2], sizeof(Mat4)), 0);
}

TEST(Skeleton, ModelMatricesOfAMaskedBoneUseItsParentsCurrentMatrix) {
  PlacedSkeleton p = place(smallSkeleton());
  std::vector<BoneTransform> pose(4);
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  std::vector<Mat4> model(4, kIdentity);
  model[1].m[3][0] = 50.0f;  // a stale parent matrix
  const BoneMask mask = maskOf({2});
  Skeleton::ModelMatrices(p.skeleton, pose.data(), model.data(), &mask);
  // Bone 2 adds its own (0, 1, 0) to the parent matrix found in the buffer, giving (50, 1, 0).
  // Bone 1 is not recomputed from the pose, so a caller using a mask must have the parents'
  // matrices up to date.
  EXPECT_EQ(model[2].m[3][0], 50.0f);
  EXPECT_EQ(model[2].m[3][1], 1.0f);
  EXPECT_EQ(model[0].m[3][0], 0.0f);  // not written
}

// A global, since the replaceable function is a plain function pointer and has no way to carry a
// counter.
int g_multiplies = 0;
void countingMultiply(const Mat4* a, const Mat4* b, Mat4* out) {
  ++g_multiplies;
  MATH_matMultiply(a, b, out);
}

TEST(Skeleton, MatrixProductsGoThroughTheReplaceableFunction) {
  PlacedSkeleton p = place(smallSkeleton());
  std::vector<BoneTransform> pose(4);
  std::vector<Mat4> m(4);
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  g_multiplies = 0;
  VexlAnim::SetMatrixMultiply(countingMultiply);
  Skeleton::SkinMatrices(p.skeleton, pose.data(), m.data(), nullptr);
  // The replacement belongs to no particular skeleton, so it is taken out again before the check
  // and does not reach later tests.
  VexlAnim::SetMatrixMultiply(nullptr);
  // The root needs no parent product, which leaves three for bones 1 to 3; each of the four bones
  // then takes one product with its inverse bind matrix.
  EXPECT_EQ(g_multiplies, 3 + 4);  // three parents, four skin products
}

TEST(Skeleton, MakeMaskWalksAncestorsAndDescendants) {
  PlacedSkeleton p = place(tools::standardSkeleton());
  struct Case {
    int bone;
    bool descendants;
    int lowest;
    std::vector<int> bones;
  };
  // The walk up from the bone stops before an index below the lowest: from 9 with lowest 3 it
  // takes 8, 7, 6 and 3 but not 2. Bones outside the skeleton, 51 and -1, give an empty mask.
  const Case cases[] = {
      {9, false, 9, {9}},
      {9, false, 0, {0, 1, 2, 3, 6, 7, 8, 9}},
      {9, false, 3, {3, 6, 7, 8, 9}},
      {9, true, 9, {9, 10, 11, 41, 42, 43, 44, 45}},
      {18, true, 18, {18, 19, 20, 21}},
      {5, true, 5, {5, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
      {26, true, 26, {26, 27}},
      {51, true, 0, {}},
      {-1, false, 0, {}},
  };
  for (const Case& c : cases) {
    BoneMask m;
    // Starts with every bit set, so the comparison also shows that MakeMask clears what was there
    // before.
    m.Fill(true);
    Skeleton::MakeMask(p.skeleton, c.bone, c.descendants, &m, c.lowest);
    BoneMask want;
    want.Fill(false);
    for (int b : c.bones) want.Set(b, true);
    EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0) << c.bone << " " << c.descendants << " " << c.lowest;
  }
}

TEST(Skeleton, MaskWordsHoldBoneIModThirtyTwoOfWordIOverThirtyTwo) {
  BoneMask m;
  m.Fill(false);
  m.Set(0, true);
  // 33 is 1 * 32 + 1, so bit 1 of word 1, value 2; 255 is 7 * 32 + 31, the top bit of word 7.
  m.Set(33, true);
  m.Set(255, true);
  m.Set(256, true);  // ignored
  m.Set(-1, true);
  EXPECT_EQ(m.words[0], 1u);
  EXPECT_EQ(m.words[1], 2u);
  EXPECT_EQ(m.words[7], 0x80000000u);
  m.Set(33, false);
  EXPECT_EQ(m.words[1], 0u);
  BoneMask other;
  other.Fill(false);
  other.Set(40, true);
  m.Or(other);
  EXPECT_TRUE(m.Has(40) && m.Has(0) && !m.Has(33));
  m.Fill(true);
  EXPECT_EQ(m.words[4], 0xFFFFFFFFu);
}

TEST(Skeleton, ValidateRefusesWhatTheMatrixPassesCannotWalk) {
  struct Case {
    const char* what;
    void (*spoil)(tools::RelocImage&);
  };
  // The offsets follow the image layout: a 16-byte header with the bone count at 8 and the scale
  // table's offset at 12, then 112-byte bone records with the parent at 12 and the mirror partner
  // at 44. Bone 1's parent is thus at 16 + 112 + 12 = 140. A change to that layout must be carried
  // over here.
  const Case cases[] = {
      {"parent after the child", [](tools::RelocImage& i) { poke32(i, 16 + 112 * 1 + 12, 2); }},
      {"parent of itself", [](tools::RelocImage& i) { poke32(i, 16 + 112 * 2 + 12, 2); }},
      {"parent below -1", [](tools::RelocImage& i) { poke32(i, 16 + 12, 0xFFFFFFFE); }},
      {"mirror past the bones", [](tools::RelocImage& i) { poke32(i, 16 + 112 * 3 + 44, 4); }},
      {"more bones than the image", [](tools::RelocImage& i) { poke32(i, 8, 5); }},
      {"more than 256 bones", [](tools::RelocImage& i) { poke32(i, 8, 257); }},
      {"negative count", [](tools::RelocImage& i) { poke32(i, 8, 0xFFFFFFFF); }},
      {"scales past the end", [](tools::RelocImage& i) { poke32(i, 12, 16 + 112 * 4 + 8); }},
  };
  tools::SkeletonSource s = smallSkeleton();
  s.parentScales = {1, 1, 1, 1};
  for (const Case& c : cases) {
    // A fresh image for each case, so that a refusal can come only from that case's own change. It
    // is spoiled before it is placed.
    tools::RelocImage image;
    std::string error;
    ASSERT_TRUE(tools::writeSkeleton(s, &image, &error));
    c.spoil(image);
    tools::PlacedImage placed(image);
    VexlAnim::BankExtent extent;
    extent.Add(placed.base(), placed.size());
    EXPECT_FALSE(Skeleton::Validate(static_cast<const Skeleton*>(placed.symbol()), extent)) << c.what;
  }
}

// --- Rotation and time helpers ------------------------------------------------------------

TEST(Rotations, QuatNlerpTakesTheShortPathAndNormalises) {
  const Quat a{0.0f, 0.6f, 0.0f, 0.8f};
  const Quat minusA{-0.0f, -0.6f, -0.0f, -0.8f};
  Quat r;
  // Both inputs are the same rotation with opposite signs. Blended as they stand they would cancel
  // to zero length halfway; flipping one because their dot product is negative gives a back.
  VexlAnim::QuatNlerp(0.5f, a, minusA, &r);
  EXPECT_NEAR(r.y, 0.6f, 1e-6);
  EXPECT_NEAR(r.w, 0.8f, 1e-6);
  const Quat twice{0.0f, 1.2f, 0.0f, 1.6f};
  // At t = 0 the result is the first input, still normalised: length 2 becomes length 1.
  VexlAnim::QuatNlerp(0.0f, twice, a, &r);
  EXPECT_NEAR(r.y, 0.6f, 1e-6);
  // d = 0 blends towards -b: from x to -y halfway.
  const Quat x{1, 0, 0, 0}, y{0, 1, 0, 0};
  VexlAnim::QuatNlerp(0.5f, x, y, &r);
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(r.x, h, 1e-6);
  EXPECT_NEAR(r.y, -h, 1e-6);
  // d > 0: towards b.
  VexlAnim::QuatNlerp(0.5f, x, {h, h, 0, 0}, &r);
  EXPECT_GT(r.y, 0.0f);
  EXPECT_NEAR(r.x * r.x + r.y * r.y, 1.0f, 1e-6);
}

Quat axisQuat(int axis, float angle) {
  Quat q{0, 0, 0, std::cos(angle * 0.5f)};
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle * 0.5f);
  return q;
}

// In this product the right-hand factor is the rotation applied first, so z * y * x below turns
// about x, then y, then z.
Quat hamilton(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

TEST(Rotations, EulerToQuatRotatesAboutXThenYThenZ) {
  const float angles[][3] = {{0.3f, 0, 0}, {0, -1.1f, 0}, {0, 0, 2.0f}, {0.4f, 0.5f, -0.6f}, {3.0f, -2.0f, 1.0f}};
  for (const auto& a : angles) {
    const Quat want = hamilton(hamilton(axisQuat(2, a[2]), axisQuat(1, a[1])), axisQuat(0, a[0]));
    const Quat q = VexlAnim::EulerToQuat(a[0], a[1], a[2]);
    // Compared component by component, so the sign counts too: the negated quaternion is the same
    // rotation but would fail.
    EXPECT_NEAR(q.x, want.x, 1e-6);
    EXPECT_NEAR(q.y, want.y, 1e-6);
    EXPECT_NEAR(q.z, want.z, 1e-6);
    EXPECT_NEAR(q.w, want.w, 1e-6);
  }
}

TEST(Rotations, TruncToIntTruncatesButSnapsToTheNextInteger) {
  struct Case {
    float v;
    int want;
  };
  // 2.9999995 is close enough to 3 to snap, 2.99 is not. Values outside the int range, NaN and
  // infinity all give INT_MIN, as the x86 truncating conversion does.
  const Case cases[] = {{2.9999995f, 3}, {2.99f, 2},       {-1.5f, -1},    {-2.9999995f, -3},  {0.0f, 0},
                        {-0.5f, 0},      {0.5f, 0},        {7.0f, 7},      {-7.0f, -7},        {1e9f, 1000000000},
                        {3e9f, INT_MIN}, {-3e9f, INT_MIN}, {NAN, INT_MIN}, {INFINITY, INT_MIN}};
  for (const Case& c : cases) EXPECT_EQ(VexlAnim::TruncToInt(c.v), c.want) << c.v;
}

// --- A small skeleton posed by an animation -------------------------------------------------

TEST_F(AnimTest, PoseOfASmallSkeletonFromAnAnimation) {
  PlacedSkeleton p = place(smallSkeleton());
  // Bone 1 turns a quarter about z over two frames; bone 3 moves up.
  tools::AnimBankWriter w;
  tools::SignatureSource s;
  s.bones = {{}, {tools::kSigEulerDegrees}, {}, {tools::kSigTranslation}};
  // Six values per frame: three Euler angles in degrees for bone 1, then bone 3's translation. The
  // x of 2 is repeated in each frame because the animated translation replaces the bind one
  // instead of adding to it.
  s.frames = {{0, 0, 0, 2, 0, 0}, {0, 0, 45, 2, 1, 0}, {0, 0, 90, 2, 2, 0}};
  Anim* a = instance(w, w.signature(s));
  std::vector<BoneTransform> pose(4);
  std::vector<Mat4> model(4);
  // Bones 0 and 2 have no channels in the animation, so their records must already hold the bind
  // pose before it is evaluated.
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  ASSERT_TRUE(a->EvaluatePose(2.0f, pose.data(), nullptr));
  Skeleton::ModelMatrices(p.skeleton, pose.data(), model.data(), nullptr);
  // The chain's tip: one unit up from bone 1, turned a quarter: (-1, 1, 0).
  EXPECT_NEAR(model[2].m[3][0], -1.0f, 1e-6);
  EXPECT_NEAR(model[2].m[3][1], 1.0f, 1e-6);
  EXPECT_NEAR(model[3].m[3][1], 2.0f, 1e-6);
  // Halfway: an eighth of a turn.
  Skeleton::BindPose(p.skeleton, pose.data(), nullptr);
  a->EvaluatePose(1.0f, pose.data(), nullptr);
  Skeleton::ModelMatrices(p.skeleton, pose.data(), model.data(), nullptr);
  // At frame 1 bone 1 is turned 45 degrees, so the tip lies at (-sin 45°, 1 + cos 45°), about
  // (-0.707, 1.707).
  EXPECT_NEAR(model[2].m[3][0], -std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(model[2].m[3][1], 1.0f + std::sqrt(0.5f), 1e-6);
  destroy(a);
}

}  // namespace
}  // namespace animtest
