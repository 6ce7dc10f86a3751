// End-to-end check of the real launcher window, driven through WebKitWebDriver:
//   webdriver_e2e <launcher executable> <output folder>
// Run under xvfb-run. Starts the launcher with a fresh data folder, waits for the page to show
// the data folder it got from get_state, checks the window size and the bridge's error path,
// keeps a screenshot in the output folder and ends the session. The driver (and with it the
// launcher and its web processes) runs in its own process group, killed at the end and on a
// time-out, so no stuck web process outlives the test.

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Key under which the driver's element answers carry an element's id; run() needs that id to build
// its /element/<id>/... paths.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
// Bounds the run as a whole, whatever the separate limits add up to: 20 s for the driver, 40 s for
// the session and 30 s for the page already make 90.
constexpr unsigned kWholeRunSeconds = 100;

// Process group of the running driver, equal to the driver's pid; 0 means there is none. The value
// must be checked before use, because kill(-0, ...) would signal the test's own group.
pid_t g_driver_group = 0;

// Runs at the end of a passed run() and again in main() after any outcome; the reset to 0 turns
// the second call into a no-op.
void kill_driver_group() {
  if (g_driver_group > 0) {
    kill(-g_driver_group, SIGKILL);
    // Only the driver is a direct child, so it alone is reaped here.
    waitpid(g_driver_group, nullptr, 0);
    g_driver_group = 0;
  }
}

// Signal handler, so it keeps to kill, write and _exit, which are allowed there; stdio, exceptions
// and waitpid's bookkeeping are left out. _exit ends the process without running destructors.
void on_alarm(int) {
  if (g_driver_group > 0) kill(-g_driver_group, SIGKILL);
  const char text[] = "webdriver_e2e: timed out\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  _exit(1);
}

// The one exception type poll() swallows and retries. Others, such as a JSON type error, pass
// straight through to main().
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The port field is left at 0, so bind() lets the kernel choose a port and getsockname() reads it
// back. The socket is closed again because the driver has to bind that number itself.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw Failure("no free port");
  int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// libcurl may deliver one answer in several pieces, hence the append. Returning anything but the
// number of bytes received would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

class Driver {
 public:
  explicit Driver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {}

  // The "value" of a WebDriver answer; a WebDriver error or a transport failure throws.
  Json call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
            long timeout_seconds = 20) {
    CURL* curl = curl_easy_init();
    // payload has to live until curl_easy_perform returns: CURLOPT_POSTFIELDS keeps the pointer
    // and does not copy the text.
    std::string answer, payload = body ? body->dump() : "";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, (base_ + path).c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps a proxy set in the environment from catching these loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Both are freed before the first throw below, so a failed call leaks nothing.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) throw Failure(method + " " + path + ": " + curl_easy_strerror(code));
    // With exceptions off, bad JSON yields a discarded value, which becomes a Failure that poll()
    // can retry. An empty answer is read as {} and ends as a null value.
    Json parsed = Json::parse(answer.empty() ? "{}" : answer, nullptr, false);
    if (parsed.is_discarded()) throw Failure(method + " " + path + ": not JSON: " + answer);
    if (status != 200) throw Failure(method + " " + path + ": HTTP " + std::to_string(status) + " " + answer);
    return parsed.value("value", Json());
  }

 private:
  std::string base_;
};

// Calls check until it returns a value. The deadline is looked at after each attempt, so there is
// at least one, and a slow last attempt can overrun the limit. The latest Failure is kept for the
// final message, which would otherwise not say why waiting was in vain.
template <class Check>
Json poll(const char* what, std::chrono::seconds limit, Check check) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string last;
  for (;;) {
    try {
      if (auto value = check()) return *value;
    } catch (const Failure& failure) {
      last = failure.what();
    }
    if (std::chrono::steady_clock::now() > until) throw Failure(std::string("gave up waiting for ") + what + " " + last);
    std::this_thread::sleep_for(100ms);
  }
}

// Every 4 characters become 3 bytes, and EVP_DecodeBlock counts padding as zero bytes: "TWE="
// gives 'M', 'a' and a 0. The result can therefore end in up to two extra zeros.
std::string base64_decode(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw Failure("screenshot is not base64");
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns without knowing whether the driver came up; a failed exec shows only when polling
// /status runs out of time.
void start_driver(int port, const std::filesystem::path& log) {
  pid_t pid = fork();
  if (pid < 0) throw Failure("fork failed");
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(0, 0);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    // GTK and WebKit keep allocations until exit by design; leak reports of the launcher
    // would only bury real failures.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // Appended last because a later option overrides an earlier one: "a=1" becomes
    // "a=1:detect_leaks=0".
    setenv("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":").append("detect_leaks=0").c_str(), 1);
    setenv("VELMORA_NO_TRAY", "1", 1);
    std::string port_arg = "--port=" + std::to_string(port);
    execlp("WebKitWebDriver", "WebKitWebDriver", port_arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  g_driver_group = pid;
}

// Returns 0 or throws; each check depends on the session and page state the steps before it
// reached.
int run(const std::filesystem::path& launcher, const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw Failure("mkdtemp failed");
  std::filesystem::path data_dir = pattern;
  // Removes the data folder on a throw as well. The error_code overload is used because a
  // destructor must not throw while another exception is under way.
  struct RemoveAtEnd {
    std::filesystem::path path;
    ~RemoveAtEnd() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } remove_data_dir{data_dir};

  int port = free_port();
  start_driver(port, out / "webdriver.log");
  Driver driver(port);
  poll("the driver", 20s, [&]() -> std::optional<Json> {
    Json status = driver.call("GET", "/status", std::nullopt, 2);
    return status.value("ready", false) ? std::optional<Json>(status) : std::nullopt;
  });

  Json capabilities = {{"capabilities",
                        {{"alwaysMatch",
                          {{"webkitgtk:browserOptions",
                            {{"binary", launcher.string()},
                             {"args", {"--automation", "--data-dir", data_dir.string()}}}}}}}}};
  Json session = driver.call("POST", "/session", capabilities, 40);
  std::string s = "/session/" + session.at("sessionId").get<std::string>();

  // The page fills #data-path from get_state, or #error when the call failed.
  Json text = poll("#data-path", 30s, [&]() -> std::optional<Json> {
    // The plural /elements answers an empty array when nothing matches, so a page that is still
    // loading is no error.
    Json found = driver.call("POST", s + "/elements", Json{{"using", "css selector"}, {"value", "#data-path, #error"}});
    if (found.empty()) return std::nullopt;
    std::string id = found[0].at(kElementKey).get<std::string>();
    Json element_id = driver.call("GET", s + "/element/" + id + "/attribute/id");
    Json value = driver.call("GET", s + "/element/" + id + "/text");
    // Thrown inside poll(), so it does not end the test at once: the page is asked again until the
    // 30 s are up, and this text then ends the message.
    if (element_id != "data-path") throw Failure("page shows an error: " + value.dump());
    return value;
  });
  if (text != data_dir.string()) throw Failure("#data-path shows " + text.dump() + ", expected " + data_dir.string());

  Json page = driver.call("POST", s + "/execute/sync",
                          Json{{"script", "return [innerWidth, innerHeight, location.href, document.title]"},
                               {"args", Json::array()}});
  Json expected_page = Json::array({1340, 760, "velmora://app/index.html", "Velmora Launcher"});
  if (page != expected_page) throw Failure("page is " + page.dump() + ", expected " + expected_page.dump());

  // An unknown command rejects with the core's sentence, unchanged.
  Json rejected = driver.call(
      "POST", s + "/execute/async",
      Json{{"script",
            "const done = arguments[0];"
            "import('/assets/bridge.js').then(b => b.invoke('no_such_command'))"
            ".then(v => done('answered ' + JSON.stringify(v)), e => done(String(e)));"},
           {"args", Json::array()}});
  // A resolved call would read "answered ...", and an Error object would turn into "Error: ...",
  // so equality also proves that the bridge rejects with the bare sentence.
  if (rejected != "Command no_such_command not found")
    throw Failure("unknown command answered " + rejected.dump());

  // The page's security policy refuses pictures from hosts it does not list (the .invalid
  // host never resolves, so nothing leaves the machine either way).
  Json blocked = driver.call(
      "POST", s + "/execute/async",
      Json{{"script",
            "const done = arguments[0];"
            "document.addEventListener('securitypolicyviolation', e => done(e.violatedDirective), {once: true});"
            "const img = new Image(); img.src = 'https://pictures.example.invalid/x.png';"
            "setTimeout(() => done('not blocked'), 5000);"},
           {"args", Json::array()}});
  // The script answers with the directive of the first violation event, or "not blocked" after 5
  // s, well within the 20 s of the call.
  if (blocked != "img-src") throw Failure("outside picture: " + blocked.dump());

  // Let the page paint what it shows before the picture is taken.
  driver.call("POST", s + "/execute/async",
              Json{{"script", "const done = arguments[0];"
                              "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));"},
                   {"args", Json::array()}});
  std::string png = base64_decode(driver.call("GET", s + "/screenshot").get<std::string>());
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw Failure("screenshot is not a PNG");
  std::ofstream(out / "webdriver-e2e.png", std::ios::binary) << png;

  // Ending the session first lets the driver close the launcher; the kill then takes whatever is
  // left of the group.
  driver.call("DELETE", s);
  kill_driver_group();
  std::printf("webdriver_e2e: passed; screenshot %s\n", (out / "webdriver-e2e.png").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: webdriver_e2e <launcher> <output folder>\n");
    return 2;
  }
  signal(SIGALRM, on_alarm);
  alarm(kWholeRunSeconds);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Stays 1 when run() throws; wrong arguments give 2, so the two can be told apart.
  int code = 1;
  try {
    code = run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "webdriver_e2e: %s (driver log: %s/webdriver.log)\n", error.what(), argv[2]);
  }
  kill_driver_group();
  curl_global_cleanup();
  return code;
}
