// The developer build pass with a double of the compiler: which sources carry the markers, the
// header words each compile sees, a failed compile leaving no module, the runtime rebuild's
// arguments and a built container that the loading pass takes.
#include "host/script_host/script_build.h"
#include "host/script_host/script_load.h"

#include "base/log.h"
#include "base/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Tests the build pass from marker detection to modules that load. The ScriptHostBuildPass fixture
// makes a temporary Scripts folder and installs FakeCompile and FakeRuntime, which record their
// calls in file-level lists; the tests run Script_RebuildAll and compare those lists, the notices
// and the files left on disk. The ScriptHostBuildRuntime tests install no double and put the
// shipped runtime through the real compiler. The compiler hooks, the log sink and the lists are
// shared by the whole process, so a test clears what it reads and puts back what it sets.
TEST(ScriptHostBuild, ModuleMarkers)
{
  struct Case
  {
    const char* text;
    bool marked;
  };
  // Each marker has to open its own line. White space and blank lines may come before a marker and
  // other text may follow it, but a second marker on the first one's line does not count, nor does
  // a marker preceded by code.
  const Case cases[] = {
      {"//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__\nint x;", true},
      {" \t\r\n//__ZORVANE_SCRIPT_MODULE__ anything\r\n  //__ZORVANE_META_OG__ more", true},
      {"//__ZORVANE_SCRIPT_MODULE__\n\n\t\n//__ZORVANE_META_OG__", true},
      {"//__ZORVANE_SCRIPT_MODULE__ //__ZORVANE_META_OG__\nint x;", false},
      {"//__ZORVANE_SCRIPT_MODULE__ //__ZORVANE_META_OG__", false},
      {"int x;\n//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__", false},
      {"//__ZORVANE_SCRIPT_MODULE__\nint x;\n//__ZORVANE_META_OG__", false},
      {"//__ZORVANE_SCRIPT_MODUL\n//__ZORVANE_META_OG__", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Script_HasModuleMarkers(c.text), c.marked) << c.text;
}

// The two header words are globals, so their values are stored at the moment of the call; reading
// them after the build would not show what a given compile saw.
struct SCompileCall
{
  std::u16string source, base, output;
  uint32_t word32;
  uint64_t word64;
};

// The doubles are free functions with no fixture to write to, so their records live here and SetUp
// empties them.
std::vector<SCompileCall> s_compiles;
std::vector<std::string> s_runtimeCalls;

/// Writes the plain image of a test module to the output; "fail" sources fail, "empty" ones
/// write nothing.
int FakeCompile(const char16_t* source, const char16_t* base, const char16_t* output, char**, int)
{
  s_compiles.push_back(SCompileCall{source, base, output, gScriptHeaderWord32, gScriptHeaderWord64});
  const std::string name = Utf_ToUtf8(source);
  // The search covers the whole path, so failmach.c fails as well as fail.c, and the temporary
  // folder's own path must contain neither "fail" nor "empty".
  if (name.find("fail") != std::string::npos)
  {
    // The partial output is deliberate: the pass has to remove what a failed compile leaves
    // behind.
    std::ofstream(Utf_ToUtf8(output)) << "half a module";
    return 1;
  }
  if (name.find("empty") != std::string::npos)
  {
    // Creates an empty file and still reports success, so the pass must look at the output and not
    // at the return value alone.
    std::ofstream(Utf_ToUtf8(output));
    return 0;
  }
  // A prebuilt image stands for the compiled result, which lets the loading pass take the built
  // file. Overwriting is allowed because an earlier build may have left an output.
  fs::copy_file(std::string(ZORV_SCRIPT_MODULE_DIR) + "/shmod_events.zorvmod", Utf_ToUtf8(output),
                fs::copy_options::overwrite_existing);
  return 0;
}

// Flattens the call into one string for comparison, with the argument list read up to its null
// entry: base|output|zorvcc|-nostdlib|KI=1.
int FakeRuntime(const char* base, const char* output, char** argv, void*, const SZorvCcDefine* defines, int count)
{
  std::string call = std::string(base) + "|" + output;
  for (char** a = argv; *a != nullptr; ++a)
    call += std::string("|") + *a;
  for (int i = 0; i < count; ++i)
    call += std::string("|") + defines[i].name + "=" + defines[i].value;
  s_runtimeCalls.push_back(call);
  return 0;
}

class ScriptHostBuildPass : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process number keeps test programs running at the same time apart; the removal that
    // follows clears what an earlier run with the same number left.
    base = fs::temp_directory_path() / ("zorv_vmbuild_" + std::to_string(getpid()));
    fs::remove_all(base);
    scripts = base / "Scripts";
    fs::create_directories(scripts / "sub");
    fs::create_directories(scripts / "include");
    Write("a.c", "//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__\n");
    Write("sub/b.c", "//__ZORVANE_SCRIPT_MODULE__\n\n//__ZORVANE_META_OG__\n");
    // This file, plain.c and notes.txt must not be built: the first has both markers on one line,
    // the second has none and the third is not a .c file.
    Write("sameline.c", "//__ZORVANE_SCRIPT_MODULE__ //__ZORVANE_META_OG__\n");
    Write("plain.c", "int x;\n");
    Write("fail.c", "//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__\n");
    // A module from an earlier build, there to show that a failed compile takes it away.
    Write("fail.zorvcvm", "an old module");
    Write("empty.c", "//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__\n");
    Write("notes.txt", "//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__\n");
    s_compiles.clear();
    s_runtimeCalls.clear();
    Script_SetCompiler(SScriptCompiler{FakeCompile, FakeRuntime});
    // The trailing slash matters, because full paths are formed by putting a relative name
    // straight after the folder.
    request.scriptsFolder = Utf_ToUtf16(scripts.string() + "/");
    request.notify = [this](std::u16string_view text) { notices.push_back(Utf_ToUtf8(text)); };
  }
  void TearDown() override
  {
    // Takes the doubles out again, so that tests over the real compiler do not meet them.
    Script_SetCompiler(SScriptCompiler{});
    VM_UnloadAll(&vm);
    fs::remove_all(base);
  }
  // The name is relative to Scripts and its folder must exist already, since the stream creates no
  // folders. The temporary stream closes at the end of the statement, so the file is complete on
  // return.
  void Write(const char* name, const char* text)
  {
    std::ofstream(scripts / name, std::ios::binary) << text;
  }

  fs::path base, scripts;
  SScriptBuildRequest request;
  std::vector<std::string> notices;
  CZorvaneVM vm;
};

TEST_F(ScriptHostBuildPass, MarkedSourcesBuildAndLoadFailuresLeaveNoModule)
{
  Script_RebuildAll(request);
  std::vector<std::string> compiled;
  for (const SCompileCall& c : s_compiles)
  {
    compiled.push_back(fs::path(Utf_ToUtf8(c.source)).lexically_relative(scripts).generic_string());
    EXPECT_EQ(c.base, request.scriptsFolder);
    EXPECT_EQ(c.word32, 1u);
    EXPECT_EQ(c.word64, 0u);
  }
  // The build follows a fixed order and lists only marked sources, with the file in the subfolder
  // last.
  EXPECT_EQ(compiled, (std::vector<std::string>{"a.c", "empty.c", "fail.c", "sub/b.c"}));
  // A failure notice follows its own building notice, and the pass goes on: sub/b.c is still built
  // after fail.c has failed.
  EXPECT_EQ(notices, (std::vector<std::string>{"Rebuilding script files.", "Building: a.c", "Building: empty.c",
                                               "Script build failed: empty.c", "Building: fail.c",
                                               "Script build failed: fail.c", "Building: sub/b.c"}));
  // SetUp put an old module here. If it stayed, the loading pass could load code that no longer
  // matches its source.
  EXPECT_FALSE(fs::exists(scripts / "fail.zorvcvm")) << "the old module of a failed source stays";
  EXPECT_FALSE(fs::exists(scripts / "empty.zorvcvm"));
  EXPECT_FALSE(fs::exists(scripts / "sameline.zorvcvm"));
  EXPECT_TRUE(s_runtimeCalls.empty()) << "the runtime builds only when asked";

  vm.scriptsFolder = request.scriptsFolder;
  // With no machine callback set, the two enabled names are all there is to load.
  SScriptLoadSources sources;
  sources.enabled = {u"a", u"sub/b"};
  Script_LoadModules(&vm, sources, nullptr);
  EXPECT_EQ(vm.loadedNames, (std::vector<std::u16string>{u"a", u"sub/b"}));
  EXPECT_TRUE(vm.failedNames.empty());
}

// The scan lists every folder below Scripts through the folder browser; links, to files or to
// folders, are never followed, and the ".." rows of the listings are no sources.
TEST_F(ScriptHostBuildPass, ScanFindsSourcesInEveryFolderButFollowsNoLink)
{
  // The linked folder lies outside Scripts; following the link would add linked/outside.c to the
  // result, and following the file link would add alias.c.
  fs::create_directories(base / "elsewhere");
  std::ofstream(base / "elsewhere" / "outside.c") << "int x;\n";
  fs::create_directory_symlink(base / "elsewhere", scripts / "linked");
  fs::create_symlink(scripts / "a.c", scripts / "alias.c");
  fs::create_directories(scripts / "sub" / "deeper");
  Write("sub/deeper/d.c", "int d;\n");
  Write("sub/deeper/d.h", "int d;\n");

  std::vector<SScriptSource> found;
  ASSERT_TRUE(Script_ScanSources(request.scriptsFolder, &found));
  std::vector<std::string> relative;
  for (const SScriptSource& source : found)
  {
    relative.push_back(Utf_ToUtf8(source.relative));
    EXPECT_EQ(source.path, request.scriptsFolder + source.relative);
  }
  // plain.c and sameline.c are listed too: the scan goes by extension and place, and the markers
  // are looked at in a later step.
  EXPECT_EQ(relative, (std::vector<std::string>{"a.c", "empty.c", "fail.c", "plain.c", "sameline.c", "sub/b.c",
                                                "sub/deeper/d.c"}));

  // The folder given without its trailing separator scans the same.
  std::u16string bare = request.scriptsFolder;
  bare.pop_back();
  std::vector<SScriptSource> again;
  ASSERT_TRUE(Script_ScanSources(bare, &again));
  ASSERT_EQ(again.size(), found.size());
  EXPECT_EQ(again.back().relative, u"sub/deeper/d.c");

  // The vector still holds the seven sources of the scan before, so the check after this one shows
  // that a failed scan empties it.
  EXPECT_FALSE(Script_ScanSources(Utf_ToUtf16((base / "missing").string() + "/"), &again));
  EXPECT_TRUE(again.empty());
}

TEST_F(ScriptHostBuildPass, RuntimeRebuildArgumentsAndAFolderThatIsMissing)
{
  request.buildRuntime = true;
  // Passed through to the runtime build, where it shows up as KI=1 at the end of the recorded
  // call.
  request.machineDefines.push_back(SZorvCcDefine{"KI", "1"});
  Script_RebuildAll(request);
  EXPECT_TRUE(s_runtimeCalls.empty()) << "no zorvcrt.c, no runtime build";
  Write("zorvcrt.c", "int _dllstart;");
  Script_RebuildAll(request);
  const std::string folder = scripts.string() + "/";
  // The list was not cleared between the two passes, so one entry also proves that the first pass
  // called nothing.
  EXPECT_EQ(s_runtimeCalls, (std::vector<std::string>{folder + "|" + folder + "include/zorvcrt.a|zorvcc|-nostdlib|KI=1"}));

  notices.clear();
  // A folder that is not there ends the pass after the scan, with the same notice that speaks of a
  // timeout.
  request.scriptsFolder = Utf_ToUtf16((base / "missing").string() + "/");
  Script_RebuildAll(request);
  EXPECT_EQ(notices, (std::vector<std::string>{"Rebuilding script files.", "Timed out scanning directory for script source."}));
}

// The machine's module source include/<machine>.c builds into a plain image for the machine
// plug-in, also written to the embedding folder when that exists; its output file does not stay.
TEST_F(ScriptHostBuildPass, MachineModuleGoesToThePlugInAndTheEmbeddingFolder)
{
  struct Case
  {
    const char* name;
    const char* machine;   // "" for no machine step
    bool source;           // include/<machine>.c exists
    bool embeddingFolder;  // the embedding folder exists
    bool handedOver;
    bool failureShown;
  };
  // The machine's name also steers the double: failmach and emptymach contain the words that
  // FakeCompile looks for.
  static constexpr Case kCases[] = {
      {"no machine step", "", true, true, false, false},
      {"no source", "kimach", false, true, false, false},
      {"built, embedding folder", "kimach", true, true, true, false},
      {"built, no embedding folder", "kimach", true, false, true, false},
      {"compile fails", "failmach", true, true, false, true},
      {"compile writes nothing", "emptymach", true, true, false, true},
  };
  // The expected image is the very file that FakeCompile copies, so the handed-over bytes can be
  // compared whole.
  const std::vector<uint8_t> image = [] {
    std::ifstream in(std::string(ZORV_SCRIPT_MODULE_DIR) + "/shmod_events.zorvmod", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  const fs::path embed = base / "PluginEmbedded";
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(embed);
    if (c.embeddingFolder)
      fs::create_directories(embed);
    // Removes the sources written by earlier rows, so that a row without a source really has none.
    for (const char* m : {"kimach", "failmach", "emptymach"})
      fs::remove(scripts / "include" / (std::string(m) + ".c"));
    const std::string machine = c.machine;
    if (c.source && !machine.empty())
      Write(("include/" + machine + ".c").c_str(), "int machine;\n");
    std::vector<std::vector<uint8_t>> handed;
    request.machineName = Utf_ToUtf16(machine);
    // The bytes are copied during the call. The callback refers to this row's own list, which is
    // why it is set again for each row.
    request.setMachineModule = [&](const uint8_t* bytes, uint32_t size) { handed.emplace_back(bytes, bytes + size); };
    request.embeddingFolder = Utf_ToUtf16(embed.string() + "/");
    s_compiles.clear();
    notices.clear();
    Script_RebuildAll(request);
    std::vector<std::u16string> machineCompiles;
    // The marked scripts of the fixture are compiled in the same pass; the include folder in the
    // path picks out the machine's source.
    for (const SCompileCall& call : s_compiles)
      if (Utf_ToUtf8(call.source).find("/include/") != std::string::npos)
      {
        machineCompiles.push_back(call.output);
        EXPECT_EQ(call.base, request.scriptsFolder);
        EXPECT_EQ(call.word32, 1u);
        EXPECT_EQ(call.word64, 0u);
      }
    const fs::path output = scripts / "include" / (machine + ".zorvcvm");
    if (c.source && !machine.empty())
      EXPECT_EQ(machineCompiles, std::vector<std::u16string>{Utf_ToUtf16(output.string())});
    else
      EXPECT_TRUE(machineCompiles.empty());
    EXPECT_FALSE(fs::exists(output)) << "the machine's module is handed over, not left beside its source";
    ASSERT_EQ(handed.size(), c.handedOver ? 1u : 0u);
    if (c.handedOver)
      EXPECT_EQ(handed[0], image);
    const fs::path copy = embed / (machine + ".zorvcvm");
    // The copy needs both a successful build and an existing folder; the pass must not create the
    // embedding folder itself.
    EXPECT_EQ(fs::exists(copy), c.handedOver && c.embeddingFolder);
    if (c.handedOver && c.embeddingFolder)
    {
      std::ifstream in(copy, std::ios::binary);
      EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), image);
    }
    // The full relative name keeps the notices for the fixture's own fail.c and empty.c out of the
    // count.
    const std::string failure = "Script build failed: include/" + machine + ".c";
    EXPECT_EQ(std::count(notices.begin(), notices.end(), failure), c.failureShown ? 1 : 0);
  }
}

} // namespace

namespace
{

// The sink's functions capture nothing, so the lines they receive are collected in a file-level
// list.
std::vector<std::string> s_buildLog;
const SLogSink kBuildLogSink{[] { return true; }, [] { return true; },
                             [](int32_t, const char* text) { s_buildLog.emplace_back(text); }};

// The real compiler over the shipped runtime: the runtime object is written, and a script that
// logs and takes heap memory loads and runs.
/// A fresh Scripts folder holding the shipped runtime's sources, as the build copies them.
fs::path ShippedRuntimeFolder(const char* tag)
{
  // The returned folder lies one level below the one that was made, so callers clean up by
  // removing its parent.
  const fs::path scripts = fs::temp_directory_path() / (tag + std::to_string(getpid())) / "Scripts";
  fs::remove_all(scripts.parent_path());
  fs::create_directories(scripts / "include");
  const fs::path runtime = ZORV_SCRIPT_RUNTIME_DIR;
  fs::copy_file(runtime / "zorvcrt.c", scripts / "zorvcrt.c");
  for (const char* header : {"zorvcrt.h", "zorv_shared.h"})
    fs::copy_file(runtime / "include" / header, scripts / "include" / header);
  // The compiler's runtime source is copied under a fixed name, whatever the configured path calls
  // it.
  fs::copy_file(ZORV_CC_RUNTIME_SOURCE, scripts / "include" / "cc_runtime.c");
  return scripts;
}

TEST(ScriptHostBuildRuntime, ShippedRuntimeBuildsAndAScriptLogs)
{
  const fs::path scripts = ShippedRuntimeFolder("zorv_vmcrt_");
  // The script is silent about what works: it logs "record sizes" or "wrappers" when a check
  // fails, so the exact comparison of the log further down catches both. The work is done for
  // reason 1 only.
  std::ofstream(scripts / "hello.c") << "//__ZORVANE_SCRIPT_MODULE__\n//__ZORVANE_META_OG__\n"
                                        "#include \"zorvcrt.h\"\n"
                                        "int dllmain(unsigned base, unsigned reason, void *reserved)\n"
                                        "{\n"
                                        "  char *text = vm_alloc(32);\n"
                                        "  if (reason != 1 || text == 0)\n    return 2;\n"
                                        "  text[0] = 'h'; text[1] = 'i'; text[2] = '\\n'; text[3] = 0;\n"
                                        "  zorv_log(text);\n"
                                        "  vm_free(text);\n"
                                        "  zorv_log(__DATE__);\n"
                                        // The drawing and touch records as the services read them.
                                        "  if (sizeof(zorv_text_args) != 28 || sizeof(zorv_measure_args) != 16 ||\n"
                                        "      sizeof(zorv_quad_args) != 32 || sizeof(zorv_framed_args) != 32 ||\n"
                                        "      sizeof(zorv_polyline_args) != 32 || sizeof(zorv_polygon_args) != 36 ||\n"
                                        "      sizeof(zorv_touch_point) != 48 || sizeof(zorv_sound_params) != 48 ||\n"
                                        "      sizeof(zorv_net_send) != 8)\n"
                                        "    zorv_log(\"record sizes\");\n"
                                        // JSON and array services through their wrappers.
                                        "  {\n"
                                        "    zorv_u64 doc = zorv_json_parse(base, \"{\\\"a\\\": [5, 7]}\");\n"
                                        "    zorv_u64 a = zorv_json_member(zorv_json_root(doc), \"a\");\n"
                                        "    zorv_u64 out = zorv_json_create(base);\n"
                                        "    char text[64];\n"
                                        "    float x[3] = {1, 4, 2};\n"
                                        "    zorv_scale_array(x, 3, 2.5f);\n"
                                        "    zorv_json_set_int(out, zorv_json_int(zorv_json_element(a, 1)) + (int)zorv_array_max(x, 3));\n"
                                        "    zorv_json_add_scratch(out, zorv_json_root(out), \"n\");\n"
                                        "    if (zorv_json_array_size(a) == 2 && zorv_json_write(out, text, sizeof text) < (int)sizeof text)\n"
                                        "      zorv_log(text);\n"
                                        "    zorv_release_resource(base, &doc);\n"
                                        "  }\n"
                                        // Wrappers over the maths, string and path services.
                                        "  {\n"
                                        "    char *end = 0;\n"
                                        "    char name[16];\n"
                                        "    zorv_path_file_name(name, \"a/b.txt\");\n"
                                        "    if (zorv_sqrt(16.0) != 4.0 || zorv_pow(2.0, 10.0) != 1024.0 || zorv_fmod(7.0, 4.0) != 3.0 ||\n"
                                        "        zorv_atof(\"2.5\") != 2.5 || zorv_strtol(\"12x\", &end, 10) != 12 || *end != 'x' ||\n"
                                        "        zorv_strcmp(\"a\", \"b\") != -1 || zorv_strlen(\"abc\") != 3 || zorv_toupper('q') != 'Q' ||\n"
                                        "        zorv_memcmp(\"ab\", \"ab\", 2) != 0 || zorv_return_one() != 1 || zorv_content_id() != 0 ||\n"
                                        "        zorv_strcmp(name, \"b.txt\") != 0)\n"
                                        "      zorv_log(\"wrappers\");\n"
                                        "  }\n"
                                        "  return 2;\n"
                                        "}\n";
  SScriptBuildRequest request;
  request.scriptsFolder = Utf_ToUtf16(scripts.string() + "/");
  request.buildRuntime = true;
  std::vector<std::string> notices;
  request.notify = [&](std::u16string_view text) { notices.push_back(Utf_ToUtf8(text)); };
  s_buildLog.clear();
  // The sink covers the build and the loading. The list is emptied in between, so the first part
  // explains a failed build and the second holds what the script logged.
  Log_SetSink(&kBuildLogSink);
  Script_RebuildAll(request);
  std::string buildLog;
  for (const std::string& line : s_buildLog)
    buildLog += line;
  EXPECT_TRUE(fs::exists(scripts / "include" / "zorvcrt.a")) << buildLog;
  // Neither the runtime source nor cc_runtime.c appears, so the runtime rebuild gives no notice of
  // its own and these files are not taken for scripts.
  EXPECT_EQ(notices, (std::vector<std::string>{"Rebuilding script files.", "Building: hello.c"})) << buildLog;
  CZorvaneVM vm;
  vm.scriptsFolder = request.scriptsFolder;
  SScriptLoadSources sources;
  sources.enabled = {u"hello"};
  s_buildLog.clear();
  Script_LoadModules(&vm, sources, nullptr);
  Log_SetSink(nullptr);
  EXPECT_EQ(vm.loadedNames, std::vector<std::u16string>{u"hello"});
  // __DATE__ comes from the local time the build pass hands the compiler.
  char today[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The %e pads a day below 10 with a blank, as __DATE__ does, so the fifth is written with two
  // blanks after the month.
  std::strftime(today, sizeof(today), "%b %e %Y", &local);
  // The 17 is traced through the services: element 1 of the parsed array is 7, and the largest of
  // 1, 4 and 2 scaled by 2.5 is 10.
  EXPECT_EQ(s_buildLog, (std::vector<std::string>{"hi\n", today, "{\n    \"n\": 17\n}"}));
  VM_UnloadAll(&vm);
  fs::remove_all(scripts.parent_path());
}

} // namespace

namespace
{

// The level is kept with the text because a copy is logged at 1 and a failed copy at 2.
std::vector<std::pair<int32_t, std::string>> s_syncLog;
const SLogSink kSyncLogSink{[] { return true; }, [] { return true; },
                            [](int32_t level, const char* text) { s_syncLog.emplace_back(level, text); }};

// A file that cannot be opened gives an empty string, so a file absent both before and after
// compares as equal.
std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The development tree's runtime files against the Scripts folder's copies: which differences
// copy the headers and the source, that the object is never copied, that the runtime is rebuilt
// after a copy, and that each copy and each failure is logged.
std::vector<uint8_t> s_machineImage;

// The KI machine's shipped module source builds through the developer build with the machine's
// defines (it refuses to build without them), and the image it hands over runs as the machine's
// module.
TEST(ScriptHostBuildRuntime, ShippedMachineSourceBuildsWithTheMachinesDefines)
{
  // Both rows use the same folder, so the second one starts with the runtime that the first has
  // built.
  const fs::path scripts = ShippedRuntimeFolder("zorv_vmki_");
  fs::copy_file(ZORV_KI_SCRIPT_SOURCE, scripts / "include" / "machine_ki.c");
  struct Case
  {
    const char* name;
    bool defines;
  };
  static constexpr Case kCases[] = {{"with the machine's defines", true}, {"without them", false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SScriptBuildRequest request;
    request.scriptsFolder = Utf_ToUtf16(scripts.string() + "/");
    request.buildRuntime = true;
    if (c.defines)
      request.machineDefines.push_back(SZorvCcDefine{"_ZORV_MACH_KI_", "1"});
    request.machineName = u"machine_ki";
    // Emptied for each row; otherwise the image from the first row would still be there when the
    // second one must produce none.
    s_machineImage.clear();
    request.setMachineModule = [](const uint8_t* bytes, uint32_t size) { s_machineImage.assign(bytes, bytes + size); };
    std::vector<std::string> notices;
    request.notify = [&](std::u16string_view text) { notices.push_back(Utf_ToUtf8(text)); };
    s_buildLog.clear();
    Log_SetSink(&kBuildLogSink);
    Script_RebuildAll(request);
    Log_SetSink(nullptr);
    if (!c.defines)
    {
      EXPECT_TRUE(s_machineImage.empty());
      EXPECT_EQ(std::count(notices.begin(), notices.end(), "Script build failed: include/machine_ki.c"), 1);
      continue;
    }
    ASSERT_FALSE(s_machineImage.empty()) << ::testing::PrintToString(s_buildLog);
    CZorvaneVM vm;
    vm.scriptsFolder = request.scriptsFolder;
    SScriptLoadSources sources;
    // The loading pass loads nothing, not even the machine's module, without an enabled name or an
    // extra path. A name with no file behind it is enough to start it.
    sources.enabled = {u"none"};
    // The member is a plain function pointer, so the lambda cannot capture the image and takes it
    // from the file-level variable.
    sources.getMachineModule = [](std::vector<uint8_t>& image, std::u16string& name)
    {
      image = s_machineImage;
      name = u"machine_ki";
      return true;
    };
    Script_LoadModules(&vm, sources, nullptr);
    const auto marked = vm.namedValues.find("machine_ki");
    // The VM is new for this row, so the entry shows that the machine's module ran during this
    // load.
    ASSERT_NE(marked, vm.namedValues.end());
    EXPECT_EQ(marked->second, 1);
    VM_UnloadAll(&vm);
  }
  fs::remove_all(scripts.parent_path());
}

TEST_F(ScriptHostBuildPass, RuntimeCopiesFollowTheDevelopmentTree)
{
  enum Change
  {
    kNoTree,
    kNone,
    kHeader,
    kObject,
    kNoScripts,
    kTreeSourceMissing,
    kRelativeTreeAndNoScripts
  };
  struct Case
  {
    const char* name;
    Change change;
    bool copies;  ///< the three files are copied (or tried)
    bool rebuilt; ///< the runtime build is called
  };
  // A different object is reason enough to copy and rebuild although the object itself is not
  // copied. Two rows remove the Scripts folder, which the sync then has to create.
  const Case cases[] = {
      {"no development tree", kNoTree, false, false},
      {"all four equal", kNone, false, false},
      {"a header differs", kHeader, true, true},
      {"only the object differs", kObject, true, true},
      {"no Scripts folder", kNoScripts, true, true},
      {"the tree's source is missing", kTreeSourceMissing, true, true},
      {"the tree named through the missing Scripts folder", kRelativeTreeAndNoScripts, true, true},
  };
  const char* const files[] = {"include/zorv_shared.h", "include/zorvcrt.h", "include/zorvcrt.a", "zorvcrt.c"};
  Log_SetSink(&kSyncLogSink);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The tree sits beside Scripts under the same base, which is what lets the last row reach it
    // through "../Bin/Scripts/".
    const fs::path dev = base / "Bin" / "Scripts";
    fs::remove_all(dev);
    fs::remove_all(scripts);
    fs::create_directories(dev / "include");
    fs::create_directories(scripts / "include");
    for (const char* f : files)
    {
      // Both sides get the same text for a given file, so a row starts with equal folders and its
      // change is the only difference.
      std::ofstream(dev / f, std::ios::binary) << "tree " << f;
      std::ofstream(scripts / f, std::ios::binary) << "tree " << f;
    }
    std::ofstream(scripts / "include/zorvcrt.a", std::ios::binary) << "built here";
    std::ofstream(dev / "include/zorvcrt.a", std::ios::binary) << "built here";
    request.developmentFolder = Utf_ToUtf16(dev.string() + "/");
    request.scriptsFolder = Utf_ToUtf16(scripts.string() + "/");
    switch (c.change)
    {
    case kNoTree:
      fs::remove_all(dev);
      // Text found nowhere else, to show afterwards that the file was left alone.
      std::ofstream(scripts / "zorvcrt.c") << "own";
      break;
    case kNone: break;
    case kHeader: std::ofstream(scripts / "include/zorvcrt.h") << "stale"; break;
    case kObject: std::ofstream(dev / "include/zorvcrt.a") << "built there"; break;
    case kNoScripts: fs::remove_all(scripts); break;
    case kTreeSourceMissing:
      // The comparison cannot read the tree's file and counts that as a difference, so the headers
      // are copied, the source fails and the folder keeps its own.
      fs::remove(dev / "zorvcrt.c");
      std::ofstream(scripts / "zorvcrt.c") << "own";
      break;
    case kRelativeTreeAndNoScripts:
      fs::remove_all(scripts);
      // The path leads through a folder that was just removed. It works because the dots are
      // resolved by name: Scripts/../Bin/Scripts/ becomes Bin/Scripts/.
      request.developmentFolder = request.scriptsFolder + u"../Bin/Scripts/";
      break;
    }
    // Read after the row's change, so it is empty where the Scripts folder is gone. FakeRuntime
    // writes no object, and a later difference could therefore come only from a copy.
    const std::string objectBefore = ReadText(scripts / "include/zorvcrt.a");
    s_runtimeCalls.clear();
    s_syncLog.clear();
    Script_RebuildAll(request);
    request.developmentFolder.clear();

    // The request does not ask for a runtime build here; the copying alone brings it about.
    EXPECT_EQ(s_runtimeCalls.size(), c.rebuilt ? 1u : 0u);
    EXPECT_EQ(ReadText(scripts / "include/zorvcrt.a"), objectBefore) << "the object is never copied";
    int copied = 0, failed = 0;
    for (const auto& [level, text] : s_syncLog)
    {
      // The failure text contains "copied from the development tree" as well, so the level is what
      // separates the two counts.
      copied += text.find("copied from the development tree") != std::string::npos && level == 1;
      failed += text.find("not copied from the development tree") != std::string::npos && level == 2;
    }
    if (!c.copies)
    {
      EXPECT_EQ(copied + failed, 0);
      if (c.change == kNoTree)
      {
        EXPECT_EQ(ReadText(scripts / "zorvcrt.c"), "own");
      }
      continue;
    }
    const bool sourceMissing = c.change == kTreeSourceMissing;
    // Without the tree's source the two headers still go over and one failure is logged, so a
    // single failed copy does not stop the rest.
    EXPECT_EQ(copied, sourceMissing ? 2 : 3);
    EXPECT_EQ(failed, sourceMissing ? 1 : 0);
    for (const char* f : {"include/zorv_shared.h", "include/zorvcrt.h"})
      EXPECT_EQ(ReadText(scripts / f), std::string("tree ") + f) << f;
    EXPECT_EQ(ReadText(scripts / "zorvcrt.c"), sourceMissing ? "own" : "tree zorvcrt.c");
  }
  // Detaches the sink after the last row, so that later tests do not go on filling the list.
  Log_SetSink(nullptr);
}

} // namespace
