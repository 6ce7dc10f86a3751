// Cosmetic preview benchmark program, driven by bench/cosmetic-bench.sh (run by hand, not by CI).
//
//   cosmetic_bench generate <dir>
//       an animated cape of 180 frames of 512 x 256 (about 24 MiB unpacked): <dir>/package.vmca
//       and its catalogue record <dir>/record.json
//   cosmetic_bench preview <dir>
//       serves both from a loopback HTTPS fake standing for api.velmora.eu and times one cold
//       cosmetic_preview through the command dispatch, its answer written as the page receives it
//       (the script that resolves the page's call); prints "preview_seconds=<s>"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>

#include "app/command_table.h"
#include "auth/auth.h"
#include "core/managed_states.h"
#include "platform/bridge_protocol.h"
#include "support/cosmetic_packages.h"
#include "support/https_fake.h"
#include "support/png_maker.h"
#include "support/velmora_cosmetics.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace {

using namespace velmora;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int generate(const std::filesystem::path& dir) {
  test::PackageSpec spec;
  spec.id = "cape:bench";
  spec.renderer = {{"fps", 20}, {"frames", 180}};
  // 180 frames whose sizes add up to just under the 24 MiB a cape animation may unpack to.
  const std::size_t frame_size = 25'165'824 / 180;
  for (int i = 0; i < 180; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/%03d.png", i);
    const std::string png = test::make_png({.width = 512, .height = 256, .seed = static_cast<std::uint8_t>(i)});
    spec.entries.push_back({name, test::padded_png(png, frame_size, true)});
  }
  const test::BuiltPackage package = test::build_package(spec);
  std::ofstream(dir / "package.vmca", std::ios::binary) << package.file;
  std::ofstream(dir / "record.json") << json::to_compact(package.record);
  std::cerr << "generated " << package.file.size() << " bytes, " << spec.entries.size() * frame_size
            << " bytes unpacked\n";
  return 0;
}

int preview(const std::filesystem::path& dir) {
  test::BuiltPackage package;
  package.file = read_all(dir / "package.vmca");
  package.record = json::parse_ordered_value(read_all(dir / "record.json")).value();
  test::HttpsFake service(test::HttpsFakeOptions{.hosts = {"api.velmora.eu"}}.kept_open(std::chrono::seconds(30)));
  test::CosmeticCatalogFake cosmetics(service);
  cosmetics.publish(package);
  const std::filesystem::path data = dir / "data";
  std::filesystem::create_directories(data);
  managed_states().put(open_account_store(data));

  const auto start = std::chrono::steady_clock::now();
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  dispatch_command(Invoke{"cosmetic_preview", json::Json{{"item", "cape:bench"}}, "main",
                          [&](CommandAnswer a) { answered.set_value(std::move(a)); }});
  CommandAnswer answer = future.get();
  if (!answer) {
    std::cerr << "preview failed: " << answer.error().message << "\n";
    return 1;
  }
  const PageScript script = resolve_script(1, true, *answer);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string text = json::to_compact(*answer);
  auto preview = json::parse_ordered_value(text);
  if (!preview || script.text().size() != text.size() + 51) {
    std::cerr << "the answer is not the preview's JSON\n";
    return 1;
  }
  std::cerr << "answer " << text.size() << " bytes, " << (*preview)["capeFrames"].size() << " frames\n";
  std::cout << "preview_seconds=" << seconds << std::endl;
  managed_states().clear();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) return generate(argv[2]);
  if (mode == "preview" && argc == 3) return preview(argv[2]);
  std::cerr << "usage: cosmetic_bench generate|preview <dir>\n";
  return 2;
}
