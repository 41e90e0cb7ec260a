// The binding, touch and effect-option side of the configuration fuzz target: a small in-memory
// input plug-in whose every binding is held, hooks that route the file's bindings, touch layouts
// and effect options through their readers, and a pass over the loaded tables.
#pragma once

/// Installs the hooks and builds every table from defaults. Call before each load.
void FuzzBindings_Prepare();
/// Evaluates every device, names every row and stores the effect options.
void FuzzBindings_Exercise();
