#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

// The application's central exception display. The main window installs one that shows
// the message in a message box; without one, messages go to stderr.
using TExceptionDisplay = std::function<void(const std::string& message)>;
void SetExceptionDisplay(TExceptionDisplay display);

// Shows the message of the exception and returns. Every event handler that Qt calls
// ends in this for whatever escapes it, since Qt does not carry exceptions.
void HandleException(std::exception_ptr exception);

// Runs action; an exception that escapes it goes to HandleException.
template <typename Action>
void RunGuarded(Action&& action)
{
    try {
        action();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

} // namespace platform
