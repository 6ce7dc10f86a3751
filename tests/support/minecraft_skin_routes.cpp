// The skin and cape routes of the Minecraft services fake: the name lookup, the multipart skin
// upload (its part order, file name and type checked as the real service needs them) and the
// active cape, which PUT and DELETE change.

#include <nlohmann/json.hpp>

#include <utility>

#include "support/microsoft_fakes.h"

namespace velmora::test {
namespace {

// One part as raw bytes: the headers without the blank line after them, the body without the line
// break that belongs to the next boundary.
struct FormPart {
  std::string headers;
  std::string body;
};

// The parts of a multipart/form-data body, or a reason it is malformed.
std::string split_form(const FakeRequest& request, std::vector<FormPart>& parts) {
  const std::string type = request.header("Content-Type").value_or("");
  const std::string marker = "multipart/form-data; boundary=";
  if (!type.starts_with(marker)) return "not a multipart form";
  // Everything after "boundary=" counts as the boundary, quotes and further parameters included.
  // In the body it has two more dashes in front: abc becomes --abc.
  const std::string boundary = "--" + type.substr(marker.size());
  const std::string& body = request.body;
  if (!body.starts_with(boundary + "\r\n")) return "form does not start with its boundary";
  // Skips the first boundary line; with --abc that is 5 + 2 = 7.
  std::size_t at = boundary.size() + 2;
  while (true) {
    // The line break before a boundary belongs to the delimiter, so searching for both together
    // keeps it out of the part's body.
    const std::size_t end = body.find("\r\n" + boundary, at);
    if (end == std::string::npos) return "part without an end";
    const std::size_t blank = body.find("\r\n\r\n", at);
    // A blank line beyond the end belongs to a later part and must not count for this one.
    if (blank == std::string::npos || blank > end) return "part without headers";
    parts.push_back({body.substr(at, blank - at), body.substr(blank + 4, end - blank - 4)});
    at = end + 2 + boundary.size();
    // Only the closing boundary, two dashes and a line break, ends the form successfully; what
    // follows it is not examined.
    if (body.compare(at, 4, "--\r\n") == 0) return "";
    if (body.compare(at, 2, "\r\n") != 0) return "bad boundary line";
    at += 2;
  }
}

FakeReply refused(const std::string& reason) {
  return FakeReply::json(nlohmann::json{{"error", "Bad Request"}, {"errorMessage", reason}}.dump(), 400);
}

}  // namespace

nlohmann::json MicrosoftFakes::capes_json() const {
  nlohmann::json capes = nlohmann::json::array();
  for (const auto& cape : capes_)
    capes.push_back({{"id", cape.id}, {"state", cape.active ? "ACTIVE" : "INACTIVE"}, {"url", cape.url}, {"alias", cape.alias}});
  return capes;
}

// Call it after the capes were changed: the success answer lists their new state, and the 500
// replaces only the answer, not the change.
FakeReply MicrosoftFakes::cape_change_answer() const {
  if (fail_cape_changes_) return FakeReply::json(R"({"error":"Internal Server Error"})", 500);
  return FakeReply::json(nlohmann::json{{"id", profile_id_}, {"capes", capes_json()}}.dump());
}

void MicrosoftFakes::add_skin_routes() {
  fake_.on("POST", kMinecraftHost, "/minecraft/profile/skins", [this](const FakeRequest& request) {
    std::vector<FormPart> parts;
    // The checks all come before any member is written, so a refused upload leaves the profile's
    // skin as it was.
    if (auto problem = split_form(request, parts); !problem.empty()) return refused(problem);
    if (parts.size() != 2) return refused("the form needs exactly two parts");
    // The header block is compared as a whole, so an extra header, another order or different
    // letter case is refused too.
    if (parts[0].headers != "Content-Disposition: form-data; name=\"variant\"") return refused("variant must come first");
    if (parts[0].body != "classic" && parts[0].body != "slim") return refused("unknown variant");
    if (parts[1].headers != "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
                            "Content-Type: image/png")
      return refused("file must be skin.png of type image/png");
    // The callback is copied under the lock and called without it. It may call skin() or
    // profile_id(), which take the same non-recursive mutex and would otherwise deadlock.
    std::function<std::string(const std::string&, const std::string&)> publish;
    {
      std::lock_guard lock(mutex_);
      publish = publish_skin_;
    }
    std::string address = publish ? publish(parts[1].body, parts[0].body) : "http://textures.minecraft.net/texture/uploaded";
    std::lock_guard lock(mutex_);
    skin_ = address;
    slim_ = parts[0].body == "slim";
    // The inactive skin is listed first, so a client has to choose by state and not by position.
    nlohmann::json old_skin = {{"id", "s0"}, {"state", "INACTIVE"}, {"url", "http://textures.minecraft.net/texture/old"}};
    nlohmann::json skin = {{"id", "s1"}, {"state", "ACTIVE"}, {"url", skin_}, {"variant", slim_ ? "SLIM" : "CLASSIC"}};
    nlohmann::json body = {{"id", profile_id_}, {"name", profile_name_}, {"skins", {old_skin, skin}}, {"capes", capes_json()}};
    return FakeReply::json(body.dump());
  });
  fake_.on("PUT", kMinecraftHost, "/minecraft/profile/capes/active", [this](const FakeRequest& request) {
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object and
    // ends in the 400 below.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("capeId") || !body["capeId"].is_string()) return refused("capeId missing");
    if (request.header("Content-Type").value_or("") != "application/json") return refused("not JSON");
    std::lock_guard lock(mutex_);
    // Ownership is settled before the capes are touched, so an unknown id leaves the active one in
    // place.
    bool owned = false;
    for (const auto& cape : capes_) owned = owned || cape.id == body["capeId"];
    if (!owned) return refused("cape not owned");
    // Setting each flag also clears the old one: with a active and b not, a PUT of b leaves only b
    // active.
    for (auto& cape : capes_) cape.active = cape.id == body["capeId"];
    return cape_change_answer();
  });
  // Succeeds as well when no cape is active, unless fail_cape_changes is set.
  fake_.on("DELETE", kMinecraftHost, "/minecraft/profile/capes/active", [this](const FakeRequest&) {
    std::lock_guard lock(mutex_);
    for (auto& cape : capes_) cape.active = false;
    return cape_change_answer();
  });
}

// Adds only a lookup answer; the profile that the fake signs in as stays unchanged.
void MicrosoftFakes::add_player(const std::string& name, const std::string& id) {
  fake_.on("GET", kMinecraftHost, "/minecraft/profile/lookup/name/" + name,
           FakeReply::json(nlohmann::json{{"id", id}, {"name", name}}.dump()));
}

// Replaces the whole list and takes the active flags as given, without checking that at most one
// is set.
void MicrosoftFakes::set_capes(std::vector<FakeCape> capes) {
  std::lock_guard lock(mutex_);
  capes_ = std::move(capes);
}

void MicrosoftFakes::fail_cape_changes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_cape_changes_ = fail;
}

// Returns a copy, so the caller can read it while requests go on changing the capes.
std::vector<FakeCape> MicrosoftFakes::capes() const {
  std::lock_guard lock(mutex_);
  return capes_;
}

// An empty function brings back the fixed address for uploaded skins.
void MicrosoftFakes::on_skin_upload(std::function<std::string(const std::string&, const std::string&)> publish) {
  std::lock_guard lock(mutex_);
  publish_skin_ = std::move(publish);
}

std::string MicrosoftFakes::profile_id() const {
  std::lock_guard lock(mutex_);
  return profile_id_;
}

std::string MicrosoftFakes::skin() const {
  std::lock_guard lock(mutex_);
  return skin_;
}

}  // namespace velmora::test
