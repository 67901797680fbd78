/*
 * Runs several game links in one process over in-memory device pairs and a manually driven clock.
 * Links are created by add, wired by join and moved on by step, which services them in the order
 * they were added. A link that waits steps the whole net through envWait, so its peers keep
 * running meanwhile.
 */
#include "online/gamelink/localnet.h"

#include <thread>

#include "online/netlib/memdevice.h"
#include "port/clock.h"

namespace Comm {

LocalNet::LocalNet() {
  wasManual_ = port::clockIsManual();
  port::clockSetManual(true);
  env_ = {envTicks, envMs, envFrequency, envWait, envOpen, envTake, envRelease, nullptr, this};
  discovery_ = LANDISC_createOffline(16);
}

LocalNet::~LocalNet() {
  // Links go before the devices: a link does not free a device handed to it, so the devices must
  // outlive the links and are destroyed here.
  for (auto& l : links_) l->control(1, 0, 0);
  links_.clear();
  for (PacketDevice* d : devices_) d->ops->destroy(d);
  if (discovery_) LANDISC_release(discovery_);
  port::clockSetManual(wasManual_);
}

GameLink& LocalNet::add(int type, int creator) {
  std::lock_guard<std::recursive_mutex> guard(stepLock_);
  links_.push_back(std::make_unique<GameLink>(&env_));
  // Keeps silent_ parallel to links_; step uses one index for both.
  silent_.push_back(false);
  GameLink& l = *links_.back();
  l.control(0, 0, 0);
  l.control(3, 0, type);
  l.control(4, 0, creator);
  l.control(8, 0, 0);
  return l;
}

void LocalNet::join(GameLink& a, int slotA, GameLink& b, int slotB) {
  PacketDevice *x = nullptr, *y = nullptr;
  if (!MEMDEVICE_pair(&x, &y, 254, 256)) return;
  devices_.push_back(x);
  devices_.push_back(y);
  a.attachDevice(slotA, x);
  b.attachDevice(slotB, y);
}

void LocalNet::star(int machines, int type) {
  GameLink& host = add(type, 1);
  for (int i = 1; i < machines; ++i) {
    GameLink& client = add(type, 0);
    join(host, i - 1, client, 0);
    // Command 2 makes the packet link for the device just attached, so it follows join. With four
    // machines the host fills slots 0 to 2.
    host.control(2, 0, 0);
    client.control(2, 0, 0);
  }
  steps(5);
}

void LocalNet::step() {
  std::lock_guard<std::recursive_mutex> guard(stepLock_);
  ++ticks_;
  // 10 ms per tick matches envFrequency's 100 a second.
  port::clockAdvance(10);
  for (std::size_t i = 0; i < links_.size(); ++i)
    if (!silent_[i]) links_[i]->service();
}

void LocalNet::setSilent(GameLink& link, bool silent) {
  std::lock_guard<std::recursive_mutex> guard(stepLock_);
  for (std::size_t i = 0; i < links_.size(); ++i)
    if (links_[i].get() == &link) silent_[i] = silent;
}

// Moves milliseconds only: ticks_ stands still and no link is serviced until the next step.
void LocalNet::jumpMs(std::uint32_t ms) { port::clockAdvance(ms); }

std::uint32_t LocalNet::envTicks(void* user) { return static_cast<LocalNet*>(user)->ticks_; }
std::uint32_t LocalNet::envMs(void*) { return port::tickCount(); }
std::int32_t LocalNet::envFrequency(void*) { return 100; }
void LocalNet::envWait(void* user, std::int32_t ticks) {
  auto* net = static_cast<LocalNet*>(user);
  for (std::int32_t i = 0; i < ticks; ++i) {
    net->step();
    std::this_thread::yield();
  }
}
int LocalNet::envOpen(void* user, GameLink*, int slot, int mode, const char* address) {
  auto* net = static_cast<LocalNet*>(user);
  std::lock_guard<std::recursive_mutex> guard(net->stepLock_);
  // Only records the request, such as "0 258 " plus the address, and reports it opened.
  net->opened_.push_back(std::to_string(slot) + " " + std::to_string(mode) + " " + address);
  return 1;
}
LanDiscovery* LocalNet::envTake(void* user) {
  auto* net = static_cast<LocalNet*>(user);
  // Each take adds a reference for envRelease to drop.
  ++net->discovery_->references;
  return net->discovery_;
}
void LocalNet::envRelease(void*, LanDiscovery* discovery) { LANDISC_release(discovery); }

}  // namespace Comm
