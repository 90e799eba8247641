#include "HostileFixture.h"

namespace VarnelBase {

namespace {

namespace fs = std::filesystem;

/// Every secret holds S3CRET, except the verifiers, which are random.
class Secrets : public HostileFixture {
protected:
    /// Does what must fail, and keeps what anybody could see of it.
    void Fail(const std::function<void()>& action) {
        bool hasFailed = false;
        seen += CaptureOutput([&] {
            try {
                action();
            } catch (const std::exception& error) {
                hasFailed = true;
                seen += error.what();
            }
        });
        EXPECT_TRUE(hasFailed) << seen;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            const fs::path path = entry.path();
            const bool isStored = path.parent_path() == directory && path.extension() == ".json";
            const bool isOurs = isStored || path == browser;
            if (entry.is_regular_file() && !isOurs) { seen += entry.path().string() + Read(entry); }
        }
    }

    /// Answers with a document in which one member is other than it must be.
    std::string Spoil(const char* member, const json& value) const {
        json document = MakeProviderDocument("S3CRET-access", "S3CRET-refresh");
        document[member] = value;
        return MakeAnswer(200, document.dump());
    }

    std::string seen;
};

} // namespace

TEST_F(Secrets, AreNowhereWhateverFails) {
    ScriptedServer other;
    UseBrowser();
    Set("VARNEL_AUTH_HOST", issuer);
    Set("VARNEL_CLIENT_SECRET", "S3CRET-client");
    const std::string good = Spoil("x", "S3CRET");
    const std::string wrongType = Spoil("token_type", "S3CRET");
    const std::string refusal =
        R"({"error":"S3CRET","error_description":"S3CRET-refresh S3CRET-password S3CRET-code"})";
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    std::vector<std::pair<bool, std::string>> answers{
        // whether discovery goes well before
        {false, wrongType.substr(0, wrongType.size() - 1) +
                    R"(,"authorization_response_iss_parameter_supported":)" + deep + "}"},
        {false, Spoil("issuer", "https://S3CRET.example")},
        {false, Spoil("token_endpoint", "http://u:S3CRET@127.0.0.1/")},
        {false, Spoil("authorization_endpoint", "S3CRET")},
        {true, wrongType},
        {true, Spoil("access_token", "S3CRET\n")},
        {true, Spoil("refresh_token", "S3CRET\n")},
    };
    for (const std::string& bad :
         {MakeAnswer(200, "S3CRET"), MakeAnswer(400, refusal), MakeAnswer(401, refusal),
          MakeAnswer(400, R"({"error":"invalid_grant","error_description":"S3CRET-client"})"),
          MakeAnswer(500, "S3CRET"), MakeAnswer(200, std::string(1 << 21, ' ') + "S3CRET"),
          std::string("HTTP/1.1 S3CRET"),
          "HTTP/1.1 307 S3CRET\r\nLocation: http://localhost:" + std::to_string(other.port) +
              "/S3CRET\r\n\r\n"}) {
        answers.insert(answers.end(), {{false, bad}, {true, bad}});
    }
    const std::vector<std::function<void()>> grants{
        [] {
            TokenStore().Store({ExpiredToken, "S3CRET-refresh"});
            AuthHandler().GetApiKey();
        },
        [] {
            Set("VARNEL_USERNAME", "user");
            Set("VARNEL_PASSWORD", "S3CRET-password");
            AuthHandler().GetApiKey();
        },
        [] { AuthHandler().Relogin(); }};
    Log verifiers;
    for (const auto& [isDiscovered, answer] : answers) {
        for (const auto& grant : grants) {
            fs::remove_all(home / ".local");
            Set("VARNEL_USERNAME", "");
            const std::size_t discoveries = &grant == &grants.back() ? 2 : 1;
            server.Answer(answer, ScriptedServer::Manner::Whole,
                          isDiscovered ? Log(discoveries, good) : Log());
            Fail(grant);
            for (const std::string& request : server.TakeRequests()) {
                const std::size_t place = request.find("code_verifier=");
                if (place != std::string::npos) {
                    verifiers.push_back(request.substr(place + 14, 43));
                }
            }
        }
    }
    EXPECT_GT(verifiers.size(), 10U);
    verifiers.push_back("S3CRET");
    for (const std::string& secret : verifiers) { EXPECT_PRED2(Lacks, seen, secret); }
    EXPECT_PRED2(Has, seen, "http://127.0.0.1:");
    EXPECT_PRED2(Lacks, seen, "code_challenge"); // Other users see arguments.
    EXPECT_EQ(other.TakeRequests(), Log());
}

TEST_F(Secrets, AreInNoMessageAboutWhatIsGiven) {
    Set("VARNEL_AUTH_HOST", "https://u:S3CRET@id.example");
    Fail([] { AuthHandler().Login(); });
    Set("VARNEL_TOKEN", "S3CRET\n");
    Fail([] { AuthHandler().GetApiKey(); });
    const std::string groupIsS3cret =
        "e30.eyJncm91cHMiOlsiUzNDUkVUIGdyb3VwIl19.UzNDUkVU"; // and a word
    Fail([&] { AuthHandler().GetFirstGroup(groupIsS3cret); });
    Fail([] { TokenStore().Store({"S3CRET\n", ""}); });
    EXPECT_PRED2(Lacks, seen, "S3CRET");
}

} // namespace VarnelBase
