/*
 * Names the command from the wrapper's variable if set and not empty, else from argv0's last path
 * component.
 */
#include "CommandName.h"

CommandName CommandName::of (const char* argv0, const char* wrapperCommand)
{
    if (wrapperCommand != nullptr && *wrapperCommand != 0)
        return { wrapperCommand, true };
    std::string path (argv0 != nullptr && *argv0 != 0 ? argv0 : "peln_host");
    const auto slash = path.find_last_of ('/');
    return { slash == std::string::npos ? path : path.substr (slash + 1), false };
}
