// A frame loop as the scene layer runs it: pump, draw, present, on the
// recording device in an own window under SDL's offscreen driver.
#include "gfx/geoprimstate.h"
#include "gfx/statecache.h"
#include "gfx_fixture.h"
#include "platform/window_module.h"

namespace gfxtest {
namespace {

class FrameLoop : public Gfx {};

TEST_F(FrameLoop, FramesDrawOnTheRecordingDeviceAndTheWindowsMessagesReachTheWindowModule) {
  VEXL::Display* d = makeDisplay(1);
  ASSERT_EQ(d->InitDevice(), 1);
  port::Window* window = VEXL::GetDisplayWindow();
  ASSERT_NE(window, nullptr);
  drainMessages();
  while (WINDOW_popKey()) {
  }
  rec->take();

  VEXL::GeoPrimState state;
  state.SetPrimitiveType(gfx::PT_TRIANGLESTRIP);
  const float quad[4 * 4] = {};
  for (int frame = 0; frame < 10; ++frame) {
    if (frame == 3) {
      port::postMessage(window, port::MSG_KEYDOWN, 'A', 1 | 0x1Eu << 16);
      port::postMessage(window, port::MSG_CHAR, 'a', 1 | 0x1Eu << 16);
      port::postMessage(window, port::MSG_MOUSEMOVE, 0, 900 | 10u << 16);
    }
    d->PumpMessages();
    EXPECT_EQ(VEXL_statDrawCalls(), 0u) << "the pump starts the frame's statistics";
    VEXL::GeoPrimState::Apply(&state);
    STATE_setVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(STATE_drawPrimitiveUP(4, quad, 16), gfx::OK);
    EXPECT_EQ(VEXL_statDrawCalls(), 3u);
    EXPECT_EQ(VEXL_statPrimitives(), 6u);
    d->Present();
  }
  EXPECT_EQ(VEXL::GetFrameCounter(), 10u);
  EXPECT_EQ(rec->state().draws, 30u);
  EXPECT_EQ(only(rec->log(), {"SetVertexShader"}).size(), 1u);
  EXPECT_EQ(only(rec->log(), {"Present"}).size(), 10u);

  EXPECT_TRUE(WINDOW_keyDown(0x1E));
  EXPECT_EQ(WINDOW_popKey() & 0xFFFF, static_cast<std::uint32_t>('a'));
  std::uint32_t buttons = 0;
  std::int32_t x = 0, y = 0;
  WINDOW_mouseState(&buttons, &x, &y);
  EXPECT_EQ(x, 639) << "the mouse stays inside the target";
  EXPECT_EQ(y, 10);

  // A close reaches the module, whose quit stays queued for the program's loop.
  port::postMessage(window, port::MSG_CLOSE, 0, 0);
  d->PumpMessages();
  port::Message m{};
  ASSERT_TRUE(port::peekMessage(&m));
  EXPECT_EQ(m.id, port::MSG_QUIT);
}

}  // namespace
}  // namespace gfxtest
