#pragma once

// What the end-to-end tests share, made once per test process on first use:
// the mail host in its namespace, the scripts on PHP (http and https), and
// the quillex-gateway in front of them.

#include "gateway/quillex_client.h"
#include "platform/registry_hive.h"
#include "settings/registry_settings.h"
#include "support/mail_host.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/script_web_front.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillex::e2e {

// "$" proves the escaping of the placeholder; quote and backslash too.
inline const std::string kScriptPassword = "Qx$ecret\"9\\z";

class GatewayProcess {
public:
    GatewayProcess(const std::string& scriptFolder, const std::string& scriptPassword)
    {
        {
            RegistryHive hive(RegistryHive::defaultPath());
            RegistrySettings settings(hive);
            settings.readProgramSettings();
            ProgramSettings program = settings.programSettings();
            program.scriptURL = scriptFolder;
            program.scriptPassword = scriptPassword;
            program.pop3ServerPort = pop3Port;
            program.smtpServerPort = smtpPort;
            program.smtpServerUseSMTP = true;
            program.firstStart = false;
            settings.setProgramSettings(program);
            settings.writeProgramSettings();
        }
        test::ProcessOptions options;
        options.logFile = m_home.path() / "gateway.out";
        m_process = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{QUILLEX_GATEWAY_EXE, "--pop3s-port", std::to_string(pop3sPort),
                                     "--submission-port", std::to_string(submissionPort), "--smtps-port",
                                     std::to_string(smtpsPort)},
            options);
        if (!test::waitFor([&] { return output().find("; log in ") != std::string::npos; }))
            throw std::runtime_error("quillex-gateway did not start: " + output());
    }

    std::string output() const { return test::readFile(m_home.path() / "gateway.out"); }
    std::string log() const { return test::readFile(m_home.path() / ".local/share/Quillex/quillex.log"); }

private:
    test::IsolatedHome m_home; // first: the settings above go into it

public:
    const int pop3Port = test::freePort();
    const int pop3sPort = test::freePort();
    const int smtpPort = test::freePort();
    const int submissionPort = test::freePort();
    const int smtpsPort = test::freePort();

private:
    std::unique_ptr<test::ChildProcess> m_process;
};

class World {
public:
    World() : web(kScriptPassword) {}

    test::MailHost mail;
    test::ScriptWebFront web;

    GatewayProcess& gateway()
    {
        if (!m_gateway)
            m_gateway = std::make_unique<GatewayProcess>(web.httpsFolder(), kScriptPassword);
        return *m_gateway;
    }

    // A POP3 client of the script for the mail host's account.
    std::unique_ptr<Pop3ClientClass> pop3(const std::string& folder, std::int32_t port = 110,
                                          bool ssl = false,
                                          const std::string& password = test::MailHost::password) const
    {
        auto client = std::make_unique<Pop3ClientClass>();
        client->setScriptURL(folder);
        client->setScriptPassword(kScriptPassword);
        client->targetAccountSettings = {AccountType::Pop3,    port,     mail.address(),
                                         test::MailHost::user, password, ssl};
        return client;
    }

private:
    std::unique_ptr<GatewayProcess> m_gateway;
};

// The world, made on first use; the failure to make it is kept and
// reported by every test instead of being retried.
inline std::unique_ptr<World>& worldSlot()
{
    static std::unique_ptr<World> world;
    return world;
}

inline std::string& worldError()
{
    static std::string error;
    return error;
}

inline World* world()
{
    if (!worldSlot() && worldError().empty()) {
        try {
            worldSlot() = std::make_unique<World>();
        } catch (const std::exception& e) {
            worldError() = e.what();
        }
    }
    return worldSlot().get();
}

// Takes the world down before the process ends, namespace included.
class WorldCleanup : public testing::Environment {
public:
    void TearDown() override { worldSlot().reset(); }
};
inline testing::Environment* const worldCleanup = testing::AddGlobalTestEnvironment(new WorldCleanup);

class E2eTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = test::NetNamespace::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        w = world();
        ASSERT_NE(w, nullptr) << worldError();
    }

    World* w = nullptr;
};

} // namespace quillex::e2e
