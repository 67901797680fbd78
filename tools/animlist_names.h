// A sequence bank's source whose references are entry names: entries are
// added in any order, then regrouped by type and category (as the bank file
// needs) and every name becomes an entry index.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tools/animlist_writer.h"

namespace tools {

// An entry whose references are names.
struct NamedEntry {
  AlEntry entry;
  std::vector<std::string> members;
  std::string transitionTarget;  // empty: the transition's own index stays
  std::string placementNext, placementGroup;
};

class NamedBank {
 public:
  explicit NamedBank(std::uint32_t categories = 32) : categories_(categories) {}
  // Starts from a bank of indices (an index that names no entry stays as it is).
  explicit NamedBank(const AlBank& bank);

  // The entry of a name, or null.
  NamedEntry* find(const std::string& name);
  const NamedEntry* find(const std::string& name) const;
  // Adds an entry; the reference stays valid while the bank lives.
  NamedEntry& add(AlEntry e, std::vector<std::string> members = {});
  // A branch record to a named target (empty: none); returns its index.
  std::uint16_t branch(const AlTransition& t, const std::string& target);
  // Appends bytes to the data block; returns their offset.
  std::uint32_t data(const std::vector<std::uint8_t>& bytes);
  std::size_t size() const { return entries_.size(); }
  const std::deque<NamedEntry>& entries() const { return entries_; }

  // Regroups and resolves every name. False with a message when a name is
  // missing or repeated, or a type or category is out of range.
  bool finish(AlBank* out, std::string* error) const;

 private:
  struct NamedBranch {
    AlTransition transition;
    std::string target;
  };

  std::uint32_t categories_;
  std::vector<std::uint8_t> data_;
  std::deque<NamedEntry> entries_;
  std::map<std::string, std::size_t> byName_;
  std::vector<NamedBranch> branches_;
};

}  // namespace tools
