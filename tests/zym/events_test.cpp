// Clip events and frame execution: how sprites of one and of three frames
// play, load before enter frame, the head and tail of the action queue,
// key-press clip actions, and handler functions set and deleted by scripts.
#include "recording_host.h"

using namespace zymtest;

namespace {

const char* kTimelines = R"(
movie 100 100 40
shape box rect 0 0 10 10 0xFF0000FF
sprite one
  frame
    place 1 box
    action
      Push "one frame 1"
      Trace
    end
  end
end
sprite three
  frame
    action
      Push "three 1"
      Trace
    end
  end
  frame
    action
      Push "three 2"
      Trace
    end
  end
  frame
    action
      Push "three 3"
      Trace
    end
  end
end
frame
  place 1 one name one
  onclip 0x2
    Push "one enter"
    Trace
  end
  onclip 0x1
    Push "one load"
    Trace
  end
  place 2 three name three
  onclip 0x2
    Push "three enter"
    Trace
  end
end
)";

// A movie with a sprite "s" holding a box.
const std::string kWithSprite = R"(
movie 100 100 40
shape box rect 0 0 10 10 0xFF0000FF
sprite s
  frame
    place 1 box
  end
end
)";

const std::string kPair = kWithSprite + R"(frame
  place 1 s name pair
  onclip 0x2
    Push "enter A"
    Trace
  end
  onclip 0x2
    Push "enter B"
    Trace
  end
  onclip 0x10
    Push "down A"
    Trace
  end
  onclip 0x10
    Push "down B"
    Trace
  end
  onclip 0x20000 key 13
    Push "key 13"
    Trace
  end
end
)";

// The traces since the last call.
struct Tail {
  Player& p;
  std::size_t seen = 0;
  std::vector<std::string> next() {
    const auto all = p.traces();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return out;
  }
};

}  // namespace

TEST(ZymClipEvents, OneAndThreeFrameSpritesLoadThenEnterEveryFrame) {
  Player p;
  p.add("m", kTimelines);
  ZymDisplayObject* root = p.load("m");
  Tail t{p};
  ZYM_update(40);
  EXPECT_EQ(t.next(), (std::vector<std::string>{"one frame 1", "three 1", "one load", "three 2"}));
  ZYM_update(40);
  EXPECT_EQ(t.next(), (std::vector<std::string>{"three enter", "one enter", "three 3"}));
  // Three frames wrap: frame 1 is rebuilt, its actions queued again, no enter frame this step.
  ZYM_update(40);
  EXPECT_EQ(t.next(), (std::vector<std::string>{"one enter", "three 1"}));
  EXPECT_EQ(zymSpriteData(childAt(root, 2))->currentFrame, 0);
  ZYM_update(40);
  EXPECT_EQ(t.next(), (std::vector<std::string>{"three enter", "one enter", "three 2"}));
  EXPECT_EQ(zymSpriteData(childAt(root, 1))->currentFrame, 0);  // one frame: never runs again
}

TEST(ZymClipEvents, EnterFrameGoesAtTheHeadMouseDownAtTheTailAndKeyPressMatchesItsCode) {
  Player p;
  p.add("m", kPair);
  ZymDisplayObject* root = p.load("m");
  ZymDisplayObject* pair = childAt(root, 1);
  ASSERT_NE(pair, nullptr);
  Tail t{p};
  ZYM_update(40);  // load
  t.next();
  ZYM_update(40);
  EXPECT_EQ(t.next(), (std::vector<std::string>{"enter B", "enter A"}));
  EXPECT_TRUE(zymFireClipEvent(pair, 0x10, 0));
  EXPECT_TRUE(zymFireClipEvent(pair, 0x20000, 14u << 17));
  EXPECT_TRUE(zymFireClipEvent(pair, 0x20000, 13u << 17 | 1u));
  zymRunActionQueue();
  EXPECT_EQ(t.next(), (std::vector<std::string>{"key 13", "down A", "down B"}));
  // A sprite without clip actions or handlers does not take events.
  EXPECT_FALSE(zymFireClipEvent(childAt(pair, 1), 0x10, 0));
}

TEST(ZymClipEvents, AnEnterFrameHandlerRunsUntilItIsDeleted) {
  Player p;
  p.add("m", kWithSprite + R"(frame
  place 1 s name s
end
frame
  action
    Push "s"
    GetVariable
    Push "onEnterFrame"
    function -
      Push "handler "
      Push "this"
      GetVariable
      StringAdd
      Trace
    end
    SetMember
    Push "s.onRollOver"
    function -
      Push "rolled"
      Trace
    end
    SetVariable
  end
end
frame
end
frame
  action
    Push "s"
    GetVariable
    Push "onEnterFrame"
    Delete
    Pop
    Push "deleted"
    Trace
    Stop
  end
end
)");
  ZymDisplayObject* root = p.load("m");
  for (int i = 0; i < 6; ++i) ZYM_update(40);
  EXPECT_EQ(p.traces(), (std::vector<std::string>{"handler _level0.s", "handler _level0.s", "deleted"}));
  ZymSpriteData* s = zymSpriteData(childAt(root, 1));
  EXPECT_EQ(s->flags & 0x2, 0u);
  EXPECT_NE(s->flags & 0x2000, 0u);  // onRollOver keeps its flag but no frame event calls it
  bool registered = false;
  for (ZymDisplayObject* o : g_zymPlayer->clips) registered |= o == childAt(root, 1);
  EXPECT_TRUE(registered);
}
