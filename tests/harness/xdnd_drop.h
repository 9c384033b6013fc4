// Dropping files on a window the way a file manager does, over the XDND
// protocol: the harness becomes the drag source, offers "text/uri-list", moves
// over the target, drops, hands over the list when the target asks for it
// and waits for the target to say it has finished.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "tests/harness/xvfb_session.h"

// Drops `paths` (absolute) on `target` at the root position (x, y). True once
// the target has taken the list and answered XdndFinished; false, with why in
// `error`, when it refused the drop or did not answer within timeoutSeconds.
bool dropFilesOnWindow(XvfbSession& session, Window target, int x, int y, const std::vector<std::string>& paths,
                       double timeoutSeconds, std::string& error);

// "file:///a%20b" for "/a b": each byte outside the unreserved set and '/'
// written as %XX.
std::string fileUriForDrop(const std::string& path);
