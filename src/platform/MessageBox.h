#pragma once

#include <functional>
#include <string>

namespace platform {

enum class MessageIcon { None, Error, Warning, Information };

// Shows `text` to the user and waits until it was acknowledged. Without a
// handler (a host without a screen) the text goes to standard error.
void ShowMessageBox(const std::string& text, MessageIcon icon);

using MessageBoxHandler = std::function<void(const std::string& text, MessageIcon icon)>;

// Installs the handler that shows message boxes (the ui library installs one);
// an empty handler restores standard error. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace platform
