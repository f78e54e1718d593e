#pragma once

#include <functional>

// Polls condition every 5 ms until it holds, for work another thread does
// (the history thread drains every 50 ms). False when it still does not
// hold after 10 s: the limit only guards against a hang, never times anything.
bool eventually (const std::function<bool()>& condition);
