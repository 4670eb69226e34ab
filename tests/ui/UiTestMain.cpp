// The main of the user interface tests: one QApplication for the whole
// program, on the offscreen platform unless the environment names another.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

namespace {

// The offscreen platform says on every popup that it cannot grab the keyboard
// or raise a window; that is expected here and only buries real messages.
QtMessageHandler standard = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    if (standard != nullptr)
        standard(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    standard = qInstallMessageHandler(QuietHandler);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Larkspur"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
