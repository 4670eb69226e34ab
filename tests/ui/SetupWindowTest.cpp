#include "UiTestSupport.h"

#include "foundation/BConfig.h"
#include "foundation/BUtil.h"
#include "service/BUser.h"
#include "support/ReferenceService.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDataFolder.h"
#include "ui/SetupWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

using testing_support::ProcessUntil;
using testing_support::ReferenceService;
using testing_support::ScriptedHttpServer;
using testing_support::TempDataFolder;
using ui::SetupWindow;

namespace {

constexpr const char* kPassword = "correct horse";

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

template <typename Control>
Control* Child(const QWidget& window, const char* name)
{
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Every text the window shows, for looking for secrets.
std::string AllTexts(const QWidget& window)
{
    std::string texts = window.windowTitle().toStdString();
    for (const QLabel* label : window.findChildren<QLabel*>())
        texts += "\n" + label->text().toStdString();
    for (const QLineEdit* edit : window.findChildren<QLineEdit*>())
        texts += "\n" + edit->displayText().toStdString();
    return texts;
}

class SetupWindowTest : public ::testing::Test
{
protected:
    TempDataFolder serviceFolder;
    ReferenceService service { serviceFolder.Path() };
    std::string token = service.AddUser("alice", kPassword);
    TempDataFolder client;

    void SetUp() override { client.Use(); }

    std::unique_ptr<SetupWindow> Open()
    {
        auto window = std::make_unique<SetupWindow>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    static void Type(QWidget& window, const char* field, const std::string& text)
    {
        auto* edit = Child<QLineEdit>(window, field);
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    static void SignInWith(SetupWindow& window, const std::string& url, const std::string& name, const std::string& password)
    {
        Type(window, "url", url);
        Type(window, "userName", name);
        Type(window, "password", password);
    }

    // Clicks "Test connection" and waits for its outcome.
    static void Test(SetupWindow& window)
    {
        QTest::mouseClick(Child<QPushButton>(window, "test"), Qt::LeftButton);
        EXPECT_TRUE(ProcessUntil([&] { return !window.IsTesting(); }, std::chrono::seconds(30)));
    }

    std::string ConfigText() const { return client.Read("Config.xml"); }
};

} // namespace

TEST_F(SetupWindowTest, OpensWithTheDefaultUrlAndNeverShowsASecret)
{
    auto window = Open();
    EXPECT_EQ(window->windowTitle(), "Wrenfold Account Setup");
    EXPECT_TRUE(Child<QPushButton>(*window, "save")->isDefault());
    EXPECT_EQ(window->focusWidget(), Child<QLineEdit>(*window, "userName"));
    EXPECT_EQ(Child<QLineEdit>(*window, "url")->text(), "http://localhost/WEBService/ZizuzuzuZavurir.asmx");
    EXPECT_EQ(Child<QLabel>(*window, "storedToken")->text(), "not set");
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>(*window, "token")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QLineEdit>(*window, "userName")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(*window, "token")->isEnabled());
    QTest::mouseClick(Child<QRadioButton>(*window, "useToken"), Qt::LeftButton);
    EXPECT_FALSE(Child<QLineEdit>(*window, "password")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>(*window, "token")->isEnabled());
    EXPECT_FALSE(Child<QProgressBar>(*window, "busy")->isVisible());

    // A stored account: its URL shows, its token only as "set".
    service.Configure(client, token);
    window = Open();
    EXPECT_EQ(Child<QLineEdit>(*window, "url")->text().toStdString(), service.Url());
    EXPECT_EQ(Child<QLabel>(*window, "storedToken")->text(), "set");
    Type(*window, "password", kPassword);
    EXPECT_EQ(AllTexts(*window).find(token), std::string::npos);
    EXPECT_EQ(AllTexts(*window).find(kPassword), std::string::npos);
}

TEST_F(SetupWindowTest, AGoodPasswordConnectsAndSaveStoresItsTokenReadableByTheUserOnly)
{
    const std::string before = ConfigText();
    ASSERT_EQ(ModeOf(client.File("Config.xml")), 0644u);
    auto window = Open();
    bool connected = false;
    QObject::connect(window.get(), &SetupWindow::ConnectionTested, [&](bool ok) { connected = ok; });
    SignInWith(*window, service.Url(), "alice", kPassword);
    Test(*window);
    EXPECT_TRUE(connected);
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::Connected);
    EXPECT_EQ(window->StatusText().toStdString(),
              "Connected: the service at 127.0.0.1:" + std::to_string(service.Port()) + " accepted the sign-in.");
    EXPECT_EQ(service.RequestCount("Login"), 1);
    EXPECT_EQ(ConfigText(), before) << "a test writes nothing";
    EXPECT_TRUE(Child<QPushButton>(*window, "save")->isDefault()) << "Enter still saves";
    EXPECT_EQ(window->focusWidget(), Child<QPushButton>(*window, "test"));

    QTest::mouseClick(Child<QPushButton>(*window, "save"), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_FALSE(window->isVisible());
    BConfig config;
    EXPECT_EQ(config.Options("Service/Url"), service.Url());
    const std::string stored = config.Options("Security/Token");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(ConfigText().find(kPassword), std::string::npos) << "only the token is stored";
    EXPECT_EQ(ModeOf(client.File("Config.xml")), 0600u);
    // The stored token signs the library in.
    BUser user;
    EXPECT_NO_THROW(user.LoadUserInfo());

    // Later library saves keep the file private.
    config.LastSetting("CreateIn");
    config.LastSetting("CreateIn", "1");
    config.Save();
    EXPECT_EQ(ModeOf(client.File("Config.xml")), 0600u);
}

// Decision: a failed test writes nothing, and Save is still the user's to
// choose (setting up while the service is out of reach must be possible).
TEST_F(SetupWindowTest, AWrongPasswordIsRefusedClearlyAndWritesNothing)
{
    const std::string before = ConfigText();
    auto window = Open();
    SignInWith(*window, service.Url(), "alice", "wrong horse");
    Test(*window);
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::SignInRefused);
    EXPECT_EQ(window->StatusText(),
              "The service refused the sign-in: the user name and password (or the token) are not right.");
    EXPECT_EQ(ConfigText(), before);
    EXPECT_EQ(ModeOf(client.File("Config.xml")), 0644u);
    EXPECT_EQ(AllTexts(*window).find("wrong horse"), std::string::npos);
    EXPECT_TRUE(Child<QPushButton>(*window, "save")->isEnabled());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SetupWindowTest, AServiceThatIsDownFailsClearlyWhileTheWindowStaysResponsive)
{
    auto window = Open();
    SignInWith(*window, service.Url(), "alice", kPassword);
    service.Stop();
    Test(*window);
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::Unreachable);
    const std::string status = window->StatusText().toStdString();
    EXPECT_EQ(status.rfind("Cannot reach the service at 127.0.0.1:" + std::to_string(service.Port()) + ":", 0), 0u)
        << status;
    EXPECT_NE(status.find("Check that it runs and that the URL is right."), std::string::npos) << status;

    // A service that takes the request and never answers: the window stays
    // busy but responsive until the configured call deadline ends the test.
    client.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Service>"
                               "<CallDeadlineSeconds>2</CallDeadlineSeconds></Service></Options></WrenfoldConfig>");
    ScriptedHttpServer silent;
    silent.Add(ScriptedHttpServer::Reply { "", true, true });
    window = Open();
    SignInWith(*window, silent.Url(), "alice", kPassword);
    QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
    EXPECT_TRUE(window->IsTesting());
    EXPECT_TRUE(Child<QProgressBar>(*window, "busy")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(*window, "test")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*window, "save")->isEnabled());
    EXPECT_EQ(window->StatusText(), "Testing the connection...");
    Type(*window, "userName", "bob");
    EXPECT_EQ(Child<QLineEdit>(*window, "userName")->text(), "bob") << "typing works while the test runs";
    EXPECT_TRUE(window->IsTesting());
    EXPECT_TRUE(ProcessUntil([&] { return !window->IsTesting(); }, std::chrono::seconds(30)));
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::Unreachable);
    EXPECT_FALSE(Child<QProgressBar>(*window, "busy")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(*window, "test")->isEnabled());
}

TEST_F(SetupWindowTest, EntriesThatCannotWorkAreNamedAndNothingIsSentOrWritten)
{
    struct Case
    {
        std::string url;
        std::string name;
        std::string password;
        std::string status;
    };
    const std::string url = service.Url();
    const std::vector<Case> cases {
        { "", "alice", kPassword, "Enter the service URL." },
        { "127.0.0.1 port 80", "alice", kPassword,
          "The service URL is not valid. It looks like http://HOST:PORT/WEBService/ZizuzuzuZavurir.asmx." },
        { "ftp://127.0.0.1/x", "alice", kPassword, "The service URL must start with http:// or https://." },
        { "http://alice:hunter2@127.0.0.1/x", "alice", kPassword,
          "The service URL must not hold a user name or password; enter them below." },
        { url, "", kPassword, "Enter the user name." },
        { url, "al ice", kPassword, "A user name holds no blanks." },
        { url, "alice", "", "Enter the password." },
    };
    const std::string before = ConfigText();
    for (const Case& c : cases) {
        auto window = Open();
        SignInWith(*window, c.url, c.name, c.password);
        Test(*window);
        EXPECT_EQ(window->StatusText().toStdString(), c.status) << c.url << " " << c.name;
        QTest::mouseClick(Child<QPushButton>(*window, "save"), Qt::LeftButton);
        EXPECT_TRUE(window->isVisible()) << c.url << " " << c.name;
        EXPECT_NE(window->StatusText().toStdString().find(c.status), std::string::npos) << c.url << " " << c.name;
    }
    EXPECT_EQ(service.RequestCount("Login"), 0);
    EXPECT_EQ(ConfigText(), before);

    // A real answer from a wrong address is told apart from a refused sign-in.
    auto window = Open();
    SignInWith(*window, "http://127.0.0.1:" + std::to_string(service.Port()) + "/elsewhere", "alice", kPassword);
    Test(*window);
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::ServiceFailed);
    EXPECT_NE(window->StatusText().indexOf("HTTP status 404"), -1) << window->StatusText().toStdString();
}

TEST_F(SetupWindowTest, APastedTokenWorksAndAStoredOneIsKeptWhenOnlyTheUrlChanges)
{
    client.Write("Config.xml", "<WrenfoldConfig><LastSettings><CreateIn>1</CreateIn></LastSettings>"
                               "<Options><Security><Token/></Security></Options></WrenfoldConfig>");
    auto window = Open();
    Type(*window, "url", service.Url());
    QTest::mouseClick(Child<QRadioButton>(*window, "useToken"), Qt::LeftButton);
    Child<QLineEdit>(*window, "token")->setText(QString::fromStdString(" " + token + "\n"));
    Test(*window);
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::Connected) << window->StatusText().toStdString();
    QTest::mouseClick(Child<QPushButton>(*window, "save"), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(BConfig().Options("Security/Token"), token);
    EXPECT_EQ(BConfig().LastSetting("CreateIn"), "1") << "other settings stay";
    EXPECT_EQ(ModeOf(client.File("Config.xml")), 0600u);

    // Nothing entered: the stored token is tested and kept; the URL changes.
    window = Open();
    EXPECT_EQ(Child<QLabel>(*window, "storedToken")->text(), "set");
    Test(*window);
    EXPECT_EQ(window->LastOutcome(), AccountSetup::Outcome::Connected);
    const std::string moved = "http://localhost:" + std::to_string(service.Port()) + "/WEBService/ZizuzuzuZavurir.asmx";
    Type(*window, "url", moved);
    QTest::mouseClick(Child<QPushButton>(*window, "save"), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(BConfig().Options("Service/Url"), moved);
    EXPECT_EQ(BConfig().Options("Security/Token"), token);
    EXPECT_EQ(ModeOf(client.File("Config.xml")), 0600u);
}

// Renders the window after a good and after a refused test; writes the PNGs
// to $LARKSPUR_SHOTS_DIR when it is set, for a reviewer to look at.
TEST_F(SetupWindowTest, RendersToPng)
{
    const char* shots = std::getenv("LARKSPUR_SHOTS_DIR");
    for (const char* form : { "connected", "refused" }) {
        auto window = Open();
        SignInWith(*window, service.Url(), "alice", std::string(form) == "connected" ? kPassword : "wrong");
        Test(*window);
        const QImage image = testing_support::Render(*window);
        EXPECT_FALSE(image.isNull());
        if (shots != nullptr) {
            EXPECT_TRUE(image.save(QString("%1/setup-window-%2.png").arg(shots, form))) << shots;
        }
    }
}

// The tools menu starts the program from the library's folder.
TEST(SetupUtil, IsBuiltBesideTheLibraryAndStarts)
{
    const std::string program = BUtil::GetLibraryPath() + "SetupUtil";
    ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
    TempDataFolder scratch;
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, scratch.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, scratch.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run({ "--help" }), 0);
    EXPECT_NE(scratch.Read("out.txt").find("usage: SetupUtil [--data DIR]"), std::string::npos);
    // Past the application's start-up (offscreen, from the test environment).
    EXPECT_EQ(run({ "--no-such-option" }), 2);
    EXPECT_NE(scratch.Read("err.txt").find("unknown argument '--no-such-option'"), std::string::npos);
}
