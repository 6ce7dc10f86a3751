#include "runtime/asset_index.h"

#include <vector>

#include "util/json_parse.h"

namespace velmora {
namespace {

using json::Json;

// Follows the parse with a stack of what each open container is, keeping only the members of the
// object list's entries.
class ObjectListReader final : public json::Events {
 public:
  bool scalar(Json value) override {
    if (open_.empty()) return true;  // a document that is no object
    Open& parent = open_.back();
    switch (parent.role) {
      case Role::root:
        if (key_ == "objects") objects_.reset();
        break;
      case Role::objects: objects_->insert_or_assign(std::move(key_), AssetObject{}); break;
      case Role::entry: take_member(parent.entry, std::move(value)); break;
      case Role::ignored: break;
    }
    return true;
  }

  bool key(std::string& key) override {
    key_ = std::move(key);
    return true;
  }

  bool open(bool object) override {
    if (open_.empty()) {
      open_.push_back({object ? Role::root : Role::ignored, {}, {}});
      return true;
    }
    Open& parent = open_.back();
    Open child{Role::ignored, {}, {}};
    switch (parent.role) {
      case Role::root:
        if (key_ != "objects") break;
        if (object) {
          objects_.emplace();
          child.role = Role::objects;
        } else {
          objects_.reset();
        }
        break;
      case Role::objects:
        if (object) {
          child.role = Role::entry;
          child.name = std::move(key_);
        } else {
          objects_->insert_or_assign(std::move(key_), AssetObject{});
        }
        break;
      case Role::entry: take_member(parent.entry, Json(nullptr)); break;
      case Role::ignored: break;
    }
    open_.push_back(std::move(child));
    return true;
  }

  bool close() override {
    Open closed = std::move(open_.back());
    open_.pop_back();
    if (closed.role == Role::entry && objects_) objects_->insert_or_assign(std::move(closed.name), std::move(closed.entry));
    return true;
  }

  std::optional<std::map<std::string, AssetObject>>& objects() { return objects_; }

 private:
  enum class Role { root, objects, entry, ignored };
  struct Open {
    Role role;
    std::string name;   // entries: the object's name
    AssetObject entry;  // entries: the members read so far
  };

  // A member of an entry: "hash" and "size" keep their value when it is of the right kind, and
  // are unset by one that is not (a container counts as one that is not).
  void take_member(AssetObject& entry, Json value) {
    if (key_ == "hash") {
      if (value.is_string()) entry.hash = std::move(value.get_ref<std::string&>());
      else entry.hash.reset();
    } else if (key_ == "size") {
      if (value.is_number_unsigned()) entry.size = value.get<std::uint64_t>();
      else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) entry.size = value.get<std::uint64_t>();
      else entry.size.reset();
    }
  }

  std::vector<Open> open_;
  std::string key_;
  std::optional<std::map<std::string, AssetObject>> objects_;
};

}  // namespace

Result<std::optional<std::map<std::string, AssetObject>>> read_asset_objects(std::string_view text) {
  ObjectListReader reader;
  if (auto parsed = json::parse_events(text, reader); !parsed) return parsed.error();
  return std::move(reader.objects());
}

}  // namespace velmora
