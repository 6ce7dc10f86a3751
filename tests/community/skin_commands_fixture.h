#pragma once
// The skin and cape commands through the real dispatch, against the Minecraft services fake, the
// session server and the texture host, with a data folder whose skins/ can be compared.

#include <filesystem>
#include <map>
#include <string>

#include "auth/account_commands_fixture.h"
#include "support/png_maker.h"
#include "support/skin_hosts.h"

namespace velmora::test {

// A picture answer, one that breaks off after `body` although it announced `declared` bytes, and
// a redirect.
inline FakeReply png_reply(std::string body) {
  FakeReply reply;
  reply.content_type = "image/png";
  reply.body = std::move(body);
  return reply;
}
inline FakeReply cut_reply(std::string body, std::size_t declared) {
  FakeReply reply = png_reply(std::move(body));
  reply.declared_length = declared;
  return reply;
}
inline FakeReply redirect_reply(std::string to) {
  FakeReply reply;
  reply.status = 302;
  reply.headers = {{"Location", std::move(to)}};
  return reply;
}

class SkinCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    hosts.attach(ms);
  }
  void sign_in_steve(const std::string& skin = "") {
    Credential c = credential("mc-token", in(3600));
    c.skin = skin;
    add(Account{"Steve_01", kUuidA, false}, c);
  }
  // Every file under skins/ with its bytes.
  std::map<std::string, std::string> skin_files() {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(data / "skins")) return out;
    for (const auto& entry : std::filesystem::directory_iterator(data / "skins"))
      out[entry.path().filename().string()] = read_file(entry.path());
    return out;
  }
  std::size_t requests_to(const HttpsFake& fake) { return fake.requests().size(); }
  std::size_t sent() { return ms.fake().requests().size() + hosts.fake().requests().size(); }

  SkinHosts hosts;
};

}  // namespace velmora::test
