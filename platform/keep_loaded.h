// Keeps the shared objects that one step of the platform loads in the process for good. Internal
// to the platform library.
#pragma once

#include <functional>

/// Runs `load`; every shared object that was not in the process before it and is after it is
/// marked never to be unloaded (a later dlclose of it leaves it mapped). Main thread.
void Dl_KeepWhatLoads(const std::function<void()>& load);
