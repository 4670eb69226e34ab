// SetupUtil: the account setup a user goes through before the first sync.
// Exits with 0 once the settings were saved, 1 when closed without saving,
// 2 for a usage error.
#include "foundation/BUtil.h"
#include "ui/SetupWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: SetupUtil [--data DIR]\n"
    "  Sets up the account of the bookmark service: its URL and the sign-in\n"
    "  (user name and password, or a token), tested and saved to Config.xml.\n"
    "  --data DIR   the data folder, when the host keeps its files away from\n"
    "               the library's folder\n";

} // namespace

int main(int argc, char** argv)
{
    // Before the application, which needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Takes its own arguments (-platform ...) out of argv.
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Wrenfold Setup"));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            BUtil::SetWrenfoldPath(argv[++i]);
        } else if (std::strncmp(argv[i], "--data=", 7) == 0 && argv[i][7] != '\0') {
            BUtil::SetWrenfoldPath(argv[i] + 7);
        } else {
            std::fprintf(stderr, "SetupUtil: unknown argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    ui::SetupWindow window;
    return window.exec() == QDialog::Accepted ? 0 : 1;
}
