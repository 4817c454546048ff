/*
 * Turns an exception into its message and gives it to the installed display, or to stderr when
 * none is set.
 */
#include "platform/ExceptionHandler.h"

#include <iostream>

namespace platform {

namespace {

TExceptionDisplay& Display()
{
    // Built on first use, so it is ready even for calls made during static initialization.
    static TExceptionDisplay display;
    return display;
}

std::string MessageOf(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

void SetExceptionDisplay(TExceptionDisplay display)
{
    Display() = std::move(display);
}

void HandleException(std::exception_ptr exception)
{
    const std::string message = MessageOf(exception);
    if (Display())
        Display()(message);
    else
        std::cerr << message << '\n';
}

} // namespace platform
