#include "CommandFixture.h"
#include "ScriptedServer.h"
#include "SilentPeer.h"

namespace VarnelBase {
namespace {

// Unsigned tokens with the claims {"groups":["127"]}, {"groups":["nope"]} and {"groups":["a b"]}.
constexpr const char* GroupToken = "eyJhbGciOiJub25lIn0.eyJncm91cHMiOlsiMTI3Il19.";
constexpr const char* UnknownGroup = "eyJhbGciOiJub25lIn0.eyJncm91cHMiOlsibm9wZSJdfQ.";
constexpr const char* UnusableGroup = "eyJhbGciOiJub25lIn0.eyJncm91cHMiOlsiYSBiIl19.";

class DoctorTest : public CommandFixture {
protected:
    ScriptedServer server;
    SilentPeer silent;
};

struct World {
    std::string variables;
    std::string answer; ///< of whoever is asked in place of the emulator; empty: the emulator is
    int status;
    const char* check; ///< the first that is not ok
    const char* found; ///< part of what it says
};

TEST_F(DoctorTest, NamesTheOneThingThatIsBroken) {
    const auto answer = [](const std::string& status, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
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
             {"", answer("401 No", error), 4, "service", "not for you"},
             {"", answer("403 No", error), 1, "service", "not for you"},
             {"", answer("200 OK", "<html>"), 1, "service", "JSON"},
             {"", answer("200 OK\r\nDate: Mon, 06 Jan 2025 09:00:00 GMT", "[1]"), 0, "clock",
              "ahead"},
         }) {
        server.Answer(given.answer);
        const unsigned int port =
            given.answer.empty() ? static_cast<unsigned int>(emulator.GetPort()) : server.port;
        WriteConfigForPort(R"("username": "ada", "clientSecret": "secret1", )", port);
        const Outcome outcome =
            Run(given.variables + (given.variables.empty() ? "" : " ") +
                "varnel doctor -o json >all; status=$?; jq -r '(map(select(.result == \"fail\")) + "
                "map(select(.result == \"warn\")))[0] | .check, .found' all; exit $status");
        SCOPED_TRACE(given.variables + given.answer + outcome.out + outcome.err);
        EXPECT_EQ(outcome.status, given.status);
        EXPECT_EQ(outcome.out.rfind(*given.check == '\0' ? "null\n" : given.check, 0), 0);
        EXPECT_NE(outcome.out.find(given.found), std::string::npos);
        EXPECT_EQ(Read("all").find("secret1"), std::string::npos);
    }
    WriteConfigForPort("", silent.port);
    const Outcome outcome = Run("varnel doctor -o table");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.out.find("says nothing"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("clock"), std::string::npos) << outcome.out;
}

} // namespace
} // namespace VarnelBase
