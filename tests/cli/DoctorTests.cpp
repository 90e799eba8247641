#include "CommandFixture.h"
#include "ScriptedServer.h"
#include "SilentPeer.h"

namespace VarnelBase {
namespace {

// An unsigned token with the claims {"groups":["nope"]}.
constexpr const char* UnknownGroup = "eyJhbGciOiJub25lIn0.eyJncm91cHMiOlsibm9wZSJdfQ.";

class DoctorTest : public CommandFixture {};

struct World {
    std::string variables;
    std::string answer; ///< of whoever is asked in place of the emulator; empty: the emulator is
    int status;
    const char* check; ///< the first that is not ok
    const char* found; ///< part of what it says
};

TEST_F(DoctorTest, NamesTheOneThingThatIsBroken) {
    ScriptedServer server;
    const std::string staging =
        "VARNEL_ENVIRONMENT=staging VARNEL_API_HOST=0.0.1 VARNEL_API_PORT=" +
        std::to_string(emulator.GetPort()) + " VARNEL_TOKEN=";
    const std::string named = "VARNEL_ENVIRONMENT=staging VARNEL_API_HOST=localhost VARNEL_TOKEN=";
    const std::string error = R"({"error":{"message":"not for you"}})";
    for (const World& given : {
             World{"", "", 0, "", ""},
             {staging + GroupToken, "", 0, "token expires", "unknown"},
             {"VARNEL_API_PORT=0", "", 2, "settings", "VARNEL_API_PORT"},
             {"VARNEL_CONFIG=missing", "", 2, "settings", "missing"},
             {"VARNEL_CONFIG= XDG_CONFIG_HOME=/missing VARNEL_API_PORT=" +
                  std::to_string(emulator.GetPort()),
              "", 0, "configuration file", "does not exist"},
             {"http_proxy=http://me:secret1@proxy.example.com", "", 0, "http_proxy",
              "(redacted)@pro"},
             {"VARNEL_ENVIRONMENT=staging", "", 4, "token", "VARNEL_AUTH_HOST"},
             {"VARNEL_TOKEN='a b'", "", 4, "token", "VARNEL_TOKEN"},
             {named + UnknownGroup, "", 3, "name", "without the group it does"},
             {staging + UnusableGroup, "", 4, "token's group (claim groups)", "cannot be"},
             {"VARNEL_API_HOST=a..b", "", 3, "name", "a..b"},
             {"VARNEL_API_PORT=1", "", 3, "port", "refused"},
             {"", "SSH-2.0-OpenSSH_9.2\r\n", 3, "protocol", "SSH-2.0-OpenSSH_9.2"},
             {"", "\x15\x03\x01", 3, "protocol", "TLS"},
             {"", MakeAnswer(401, error), 4, "service", "not for you"},
             {"", MakeAnswer(403, error), 1, "service", "not for you"},
             {"", MakeAnswer(200, "<html>"), 1, "service", "JSON"},
             {"", MakeAnswer(200, "[1]", "Date: Mon, 06 Jan 2025 09:00:00 GMT\r\n"), 0, "clock",
              "ahead"},
         }) {
        server.Answer(given.answer);
        WriteConfig(R"("username": "ada", "clientSecret": "secret1", )",
                    given.answer.empty() ? 0 : server.port);
        const Outcome outcome =
            Run(given.variables + (given.variables.empty() ? "" : " ") +
                "varnel doctor -o json >all; status=$?; jq -r '(map(select(.result == \"fail\")) + "
                "map(select(.result == \"warn\")))[0] | .check, .found' all; exit $status");
        SCOPED_TRACE(given.variables + given.answer + outcome.out + outcome.err);
        EXPECT_EQ(outcome.status, given.status);
        EXPECT_PRED2(BeginsWith, outcome.out, *given.check == '\0' ? "null\n" : given.check);
        EXPECT_PRED2(Has, outcome.out, given.found);
        EXPECT_PRED2(Lacks, Read("all"), "secret1");
        EXPECT_EQ(Run("jq 'map(select(.result == \"fail\")) | length < 2' all").out, "true\n");
    }
    // It asks without a token first, and then as every command does.
    const std::string answer = MakeAnswer(200, "[1]");
    for (const auto& [options, status] :
         std::vector<std::pair<std::string, int>>{{"", 0}, {" --retries 0", 1}}) {
        server.Answer(answer, ScriptedServer::Manner::Whole, {answer, MakeAnswer(503, error)});
        WriteConfig("", server.port);
        EXPECT_EQ(Run("varnel doctor" + options).status, status) << options;
    }
    const SilentPeer silent;
    WriteConfig("", silent.port);
    const Outcome outcome = Run("timeout 9 varnel doctor --timeout 0.5 -o table");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_PRED2(Has, outcome.out, "says nothing");
    EXPECT_PRED2(Lacks, outcome.out, "clock");
}

} // namespace
} // namespace VarnelBase
