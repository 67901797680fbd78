#include "tools/animlist_names.h"

namespace tools {
namespace {

bool refers(const AlTransition& t) { return t.kind == 1 || t.kind == 5; }

bool fail(std::string* error, const std::string& why) {
  *error = "sequence bank: " + why;
  return false;
}

}  // namespace

NamedBank::NamedBank(const AlBank& bank) : categories_(bank.categories), data_(bank.data) {
  auto nameOf = [&](std::uint32_t i) {
    if (i < bank.entries.size()) return bank.entries[i].name;
    std::string raw(1, '#');
    raw.append(std::to_string(i));
    return raw;
  };
  for (const AlEntry& e : bank.entries) {
    NamedEntry& n = add(e);
    for (std::uint16_t m : e.members) n.members.push_back(nameOf(m));
    if (refers(e.transition)) n.transitionTarget = nameOf(e.transition.target);
    if (e.placement.next != 0xFFFF) n.placementNext = nameOf(e.placement.next);
    if (e.placement.group != 0xFFFF) n.placementGroup = nameOf(e.placement.group);
  }
  for (const AlTransition& t : bank.branches) branches_.push_back({t, refers(t) ? nameOf(t.target) : ""});
}

NamedEntry* NamedBank::find(const std::string& name) {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

const NamedEntry* NamedBank::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

NamedEntry& NamedBank::add(AlEntry e, std::vector<std::string> members) {
  NamedEntry n;
  n.entry = std::move(e);
  n.members = std::move(members);
  byName_.emplace(n.entry.name, entries_.size());
  entries_.push_back(std::move(n));
  return entries_.back();
}

std::uint16_t NamedBank::branch(const AlTransition& t, const std::string& target) {
  branches_.push_back({t, target});
  return static_cast<std::uint16_t>(branches_.size() - 1);
}

std::uint32_t NamedBank::data(const std::vector<std::uint8_t>& bytes) {
  const auto at = static_cast<std::uint32_t>(data_.size());
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  while (data_.size() % 4) data_.push_back(0);
  return at;
}

bool NamedBank::finish(AlBank* out, std::string* error) const {
  // Regroup by type, then category; equal keys keep their order.
  std::vector<const NamedEntry*> sorted;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<const NamedEntry*>> groups;
  for (const NamedEntry& e : entries_) {
    if (e.entry.type < 1 || e.entry.type > 7 || e.entry.category >= categories_)
      return fail(error, "\"" + e.entry.name + "\" has a type or category out of range");
    groups[{e.entry.type, e.entry.category}].push_back(&e);
  }
  for (const auto& g : groups) sorted.insert(sorted.end(), g.second.begin(), g.second.end());
  std::map<std::string, std::uint16_t> index;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (!index.emplace(sorted[i]->entry.name, static_cast<std::uint16_t>(i)).second)
      return fail(error, "the name \"" + sorted[i]->entry.name + "\" is used twice");
  }
  auto resolve = [&](const std::string& name, std::uint16_t* at) {
    if (!name.empty() && name[0] == '#') {
      *at = static_cast<std::uint16_t>(std::stoul(name.substr(1)));
      return true;
    }
    auto it = index.find(name);
    if (it == index.end()) return fail(error, "no entry \"" + name + "\"");
    *at = it->second;
    return true;
  };
  AlBank bank;
  bank.categories = categories_;
  bank.data = data_;
  for (const NamedEntry* n : sorted) {
    AlEntry e = n->entry;
    e.members.clear();
    for (const std::string& m : n->members) {
      std::uint16_t at;
      if (!resolve(m, &at)) return false;
      e.members.push_back(at);
    }
    if (!n->transitionTarget.empty() && !resolve(n->transitionTarget, &e.transition.target)) return false;
    e.placement.next = 0xFFFF;
    e.placement.group = 0xFFFF;
    if (!n->placementNext.empty() && !resolve(n->placementNext, &e.placement.next)) return false;
    if (!n->placementGroup.empty() && !resolve(n->placementGroup, &e.placement.group)) return false;
    bank.entries.push_back(e);
  }
  for (const NamedBranch& b : branches_) {
    AlTransition t = b.transition;
    if (!b.target.empty() && !resolve(b.target, &t.target)) return false;
    bank.branches.push_back(t);
  }
  *out = std::move(bank);
  return true;
}

}  // namespace tools
