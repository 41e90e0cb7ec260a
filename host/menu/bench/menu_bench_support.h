// What the menu benchmarks share: the build folder and the built program's strings.
#pragma once

#include <filesystem>

class CZorvaneTextSystem;

/// The build folder: bench-bin/ holds the benchmark program, bin/ the program's files, tests-bin/
/// the fakes.
std::filesystem::path MenuBench_BuildFolder();
/// The built program's strings beside a font cache of the benchmarks' own (made once).
CZorvaneTextSystem* MenuBench_Strings();
