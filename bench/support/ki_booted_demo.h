// The KI machine on a demo image, booted the way the state and ring benchmarks want it.
#pragma once

#include "machine_ki/board/ki_machine.h"

#include <memory>

/// A machine with the MIPS core on `imagePath`, reset and run for 45 frames with its sound
/// discarded; the end-to-end demo has then written its start counter to the disk, so its states
/// carry a disk delta, as a game's do. Null when the image does not load.
std::unique_ptr<CKIMachine> Bench_BootKIDemo(const char* imagePath, CKISettings* settings, const SKIMachineHooks& hooks);
