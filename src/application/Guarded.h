#pragma once

#include "platform/ExceptionHandler.h"

// A handler for Qt to call that hands what escapes it to the central exception display.
template <typename Handler>
auto Guarded(Handler handler)
{
    return [handler] { platform::RunGuarded(handler); };
}
