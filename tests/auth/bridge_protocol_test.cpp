/*
 * Follows an account request through the bridge: bytes come from a file descriptor, are decoded to
 * a JSON value, interpreted as an action with a uuid, run against callbacks and rendered as one
 * compact document. Each stage has its own failures and error texts, so the tests check the stages
 * separately and then chained together by `answer`. Real pipes serve the reading and writing
 * tests, while RecordingActions replaces the account store and logs the order of its calls.
 */
#include "auth/bridge_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Both letter cases are used on purpose: the tests expect this exact spelling back from the
// interpreter and in the callbacks, so the bridge must accept either case and must not normalise
// it.
const std::string kUuid = "0123456789abcdef0123456789ABCDEF";

// Success maps to an empty string, which lets a table row use "" for "decoded" and compare both
// outcomes with one EXPECT_EQ.
std::string error_of(const Result<json::Json>& r) { return r ? "" : r.error().message; }

// Writes `bytes` into a pipe from another thread and reads the request back the bridge's way.
Result<std::string> read_through_pipe(const std::string& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return error_from_message("pipe");
  // The writer needs its own thread because a pipe holds a limited number of bytes: a large write
  // made before the reader starts could block for good.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;  // the reader stopped early
      done += static_cast<std::size_t>(n);
    }
    // Closing the write end is what gives the reader end of file. Without it, a request shorter
    // than the limit would leave the read waiting for more.
    close(fds[1]);
  });
  auto read = read_account_bridge_input(fds[0]);
  // This close comes before the join because a writer blocked on a full pipe cannot return while
  // the read end stays open and unread.
  close(fds[0]);
  writer.join();
  return read;
}

TEST(AccountBridgeInput, ReadsAtMost8192Bytes) {
  // Exactly 8192 bytes: a list request padded with blanks, read whole and valid.
  std::string request = R"({"action":"list"})";
  // The request text is 17 bytes, so 8175 blanks bring it to exactly 8192. Trailing blanks are
  // legal JSON white space, so the padded request still decodes.
  request.append(8192 - request.size(), ' ');
  auto whole = read_through_pipe(request);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, request);
  EXPECT_TRUE(decode_account_bridge_request(*whole).ok());

  // One byte more is cut after byte 8192, which leaves a truncated document.
  std::string longer = R"({"action":"list","pad":")" + std::string(8200, 'x') + R"("})";
  // This text has 24 + 8200 + 2 = 8226 bytes, so the cut falls inside the pad string after 8168 of
  // its x characters. The read still succeeds; the unfinished document is only reported by the
  // decoder.
  auto cut = read_through_pipe(longer);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->size(), 8192u);
  EXPECT_EQ(error_of(decode_account_bridge_request(*cut)), "Invalid account request");

  // End of file without any bytes is a successful read of an empty request, which the decoder
  // refuses later. A descriptor that cannot be read fails here already, with a different text.
  EXPECT_EQ(*read_through_pipe(""), "");
  auto bad_fd = read_account_bridge_input(-1);
  ASSERT_FALSE(bad_fd.ok());
  EXPECT_EQ(bad_fd.error().message, "Account request failed");
}

// The two error texts separate two faults: bytes that are not valid UTF-8 give "Account request
// failed", while valid text that is not exactly one JSON document gives "Invalid account request".
// The row with a complete document followed by \xC3 shows that the encoding fault wins over the
// trailing content. Arrays and plain strings decode, since the shape of a request is judged by the
// interpreter.
TEST(AccountBridgeInput, DecodingTable) {
  struct Case {
    std::string bytes;
    std::string error;  // empty: decoded
  };
  const Case cases[] = {
      {R"({"action":"list"})", ""},
      {"{\"action\":\"list\"}\n", ""},
      {" \t\r\n{\"action\":\"list\"} \t\r\n", ""},
      {"[1,2]", ""},
      {"\"text\"", ""},
      {R"({"action":"list"}{"action":"list"})", "Invalid account request"},
      {"{\"action\":\"list\"}\n{\"action\":\"list\"}", "Invalid account request"},
      {R"({"action":"list"} x)", "Invalid account request"},
      {"{\"action\":\"list\"}\f", "Invalid account request"},
      {"", "Invalid account request"},
      {"   ", "Invalid account request"},
      {R"({"action":"li)", "Invalid account request"},
      {"\xEF\xBB\xBF{}", "Invalid account request"},  // a byte order mark is not white space
      {"{\"action\":\"l\xFFst\"}", "Account request failed"},
      {"{\"action\":\"list\"}\xC3", "Account request failed"},
      {"\xED\xA0\x80", "Account request failed"},  // an encoded surrogate
      {"{\"action\":\"list\",\"name\":\"Gr\xC3\xBC\xC3\x9F" "e\"}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(decode_account_bridge_request(c.bytes)), c.error) << c.bytes;
}

// One "client_" prefix is dropped and the rest must match an action name exactly, including case.
// A list request ignores its uuid; anything else has its uuid checked before its action name. So
// "SELECT" without a uuid gives "Invalid account", but "List" with a valid one gives "Unknown
// account action".
TEST(AccountBridgeRequest, ActionsPrefixesAndUuids) {
  using A = AccountBridgeAction;
  struct Case {
    std::string request;
    std::string error;  // empty: the action below
    // The default lets error rows leave the action out; it is not compared for them.
    A action = A::list;
  };
  const std::string u = "\"uuid\":\"" + kUuid + "\"";
  const Case cases[] = {
      {R"({"action":"list"})", "", A::list},
      {R"({"action":"client_list","uuid":"nope"})", "", A::list},
      {R"({"action":"list","uuid":5})", "", A::list},
      {R"({"action":"select",)" + u + "}", "", A::select},
      {R"({"action":"client_select",)" + u + "}", "", A::select},
      {R"({"action":"refresh",)" + u + "}", "", A::refresh},
      {R"({"action":"client_refresh",)" + u + "}", "", A::refresh},
      {R"({"action":"remove",)" + u + "}", "", A::remove},
      {R"({"action":"client_remove",)" + u + "}", "", A::remove},
      {R"({"action":"client_client_list",)" + u + "}", "Unknown account action"},
      {R"({"action":"client_client_list"})", "Invalid account"},
      {R"({"action":"client_",)" + u + "}", "Unknown account action"},
      {R"({"action":"client_"})", "Invalid account"},
      {R"({"action":"List",)" + u + "}", "Unknown account action"},
      {R"({"action":"Client_list",)" + u + "}", "Unknown account action"},
      {R"({"action":" list",)" + u + "}", "Unknown account action"},
      {R"({"action":"SELECT"})", "Invalid account"},
      {R"({"action":7,)" + u + "}", "Unknown account action"},
      {"{" + u + "}", "Unknown account action"},
      {R"({"uuid":"x"})", "Invalid account"},
      {"[\"list\"]", "Invalid account"},
      {"null", "Invalid account"},
      {R"({"action":"select"})", "Invalid account"},
      {R"({"action":"select","uuid":"01234567-89ab-cdef-0123-456789abcdef"})", "Invalid account"},
      {R"({"action":"refresh","uuid":"01234567-89ab-cdef-0123-456789abcdef"})", "Invalid account"},
      {R"({"action":"remove","uuid":"01234567-89ab-cdef-0123-456789abcdef"})", "Invalid account"},
      {R"({"action":"select","uuid":"0123456789abcdef0123456789abcdeg"})", "Invalid account"},
      {R"({"action":"select","uuid":"0123456789abcdef0123456789abcde"})", "Invalid account"},
      {R"({"action":"select","uuid":" 0123456789abcdef0123456789abcde"})", "Invalid account"},
      {R"({"action":"select","uuid":null})", "Invalid account"},
  };
  for (const Case& c : cases) {
    auto value = decode_account_bridge_request(c.request);
    // Each row is valid JSON, so a failure at this point would mean the decoder took over a
    // decision that belongs to the interpreter.
    ASSERT_TRUE(value.ok()) << c.request;
    auto command = interpret_account_bridge_request(*value);
    if (c.error.empty()) {
      ASSERT_TRUE(command.ok()) << c.request << ": " << command.error().message;
      EXPECT_EQ(command->action, c.action) << c.request;
      // A list command must carry an empty uuid even when the request supplied one, as the
      // "client_list" row with "nope" does.
      EXPECT_EQ(command->uuid, c.action == A::list ? "" : kUuid) << c.request;
    } else {
      ASSERT_FALSE(command.ok()) << c.request;
      EXPECT_EQ(command.error().message, c.error) << c.request;
    }
  }
}

// Actions that record what they were asked and answer fixed values.
struct RecordingActions {
  std::vector<std::string> calls;
  // The callbacks capture `this`, so the recorder has to outlive the returned actions. Each one
  // logs its call before answering, which keeps failed calls in the log too.
  AccountBridgeActions actions() {
    AccountBridgeActions a;
    a.reload = [this] { calls.push_back("reload"); };
    a.list = [this]() -> Result<std::vector<AccountBridgeEntry>> {
      calls.push_back("list");
      // The second name holds a quote and a two-byte UTF-8 character: the document must escape the
      // quote and pass the character through unescaped.
      return std::vector<AccountBridgeEntry>{{1700000000, "Steve", false, true, false, kUuid},
                                             {0, "Alex\"\xC3\xA9", true, false, true, std::string(32, 'f')}};
    };
    a.remove = [this](const std::string& uuid) -> Result<std::vector<AccountBridgeEntry>> {
      calls.push_back("remove " + uuid);
      return error_from_message("Account not found");
    };
    a.session = [this](const std::string& uuid, bool force) -> Result<AccountBridgeSession> {
      // Select and refresh share this callback, and only `force` tells them apart, so the log
      // entry is named after the flag.
      calls.push_back(std::string(force ? "refresh " : "select ") + uuid);
      return AccountBridgeSession{1700003600, "Steve", "tok.en", uuid};
    };
    return a;
  }
};

// Runs the whole chain as one request. A decoding failure becomes a document at once, before the
// actions are touched, so the recorder's log stays empty.
std::string answer(const std::string& request, RecordingActions& recording) {
  auto value = decode_account_bridge_request(request);
  if (!value) return account_bridge_document(value.error());
  return account_bridge_document(account_bridge_action(*value, recording.actions()));
}

TEST(AccountBridgeAnswer, DocumentsAreCompactWithSortedKeys) {
  RecordingActions r;
  EXPECT_EQ(answer(R"({"action":"client_list"})", r),
            R"({"accounts":[{"expiresAt":1700000000,"name":"Steve","needsLogin":false,"sessionValid":true,)"
            R"("slim":false,"uuid":")" + kUuid + R"("},{"expiresAt":0,"name":"Alex\")" "\xC3\xA9" R"(",)"
            R"("needsLogin":true,"sessionValid":false,"slim":true,"uuid":")" + std::string(32, 'f') +
                R"("}],"protocol":2})");
  EXPECT_EQ(answer(R"({"action":"select","uuid":")" + kUuid + "\"}", r),
            R"({"expiresAt":1700003600,"name":"Steve","protocol":2,"token":"tok.en","uuid":")" + kUuid + "\"}");
  EXPECT_EQ(answer(R"({"action":"client_refresh","uuid":")" + kUuid + "\"}", r),
            R"({"expiresAt":1700003600,"name":"Steve","protocol":2,"token":"tok.en","uuid":")" + kUuid + "\"}");
  EXPECT_EQ(answer(R"({"action":"remove","uuid":")" + kUuid + "\"}", r), R"({"error":"Account not found"})");
  // One recorder served four requests, and each added "reload" followed by its own callback, so
  // the account data is reloaded before it is used. The failed removal is logged like the others.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"reload", "list", "reload", "select " + kUuid, "reload",
                                               "refresh " + kUuid, "reload", "remove " + kUuid}));

  // Failures before the store: no action runs, not even the reload.
  RecordingActions none;
  EXPECT_EQ(answer("{\"action\":\"list\"}\n{}", none), R"({"error":"Invalid account request"})");
  EXPECT_EQ(answer("\xFF", none), R"({"error":"Account request failed"})");
  EXPECT_TRUE(none.calls.empty());
  EXPECT_EQ(answer(R"({"action":"select"})", none), R"({"error":"Invalid account"})");
  EXPECT_EQ(answer(R"({"action":"use","uuid":")" + kUuid + "\"}", none), R"({"error":"Unknown account action"})");
  // These two requests decode but fail interpretation, and each still logged one "reload": the
  // reload happens between decoding and interpreting.
  EXPECT_EQ(none.calls, (std::vector<std::string>{"reload", "reload"}));
}

TEST(AccountBridgeAnswer, WriteSendsTheWholeDocumentWithoutALineBreak) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string document = account_bridge_document(error_from_message("Accounts busy"));
  write_account_bridge_document(fds[1], document);
  close(fds[1]);
  char buffer[256];
  // The write end is already closed, so this read cannot hang. The document is 25 bytes and the
  // buffer 256, so an added line break would show up in the comparison.
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), R"({"error":"Accounts busy"})");
  write_account_bridge_document(-1, document);  // ignored
}

}  // namespace
}  // namespace velmora
