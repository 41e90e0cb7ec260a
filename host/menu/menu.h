// The on-screen menu: a tree of nodes parsed once from the embedded JSON definition (with the
// machine's own settings spliced into the system settings), the name-to-value vocabularies that
// bind rows to behaviour, navigation, the worker thread and the per-frame layout and drawing.
// Everything but the worker's jobs runs on the main thread.
#pragma once

#include "base/lock_rank.h"
#include "host/config/prefs.h"
#include "platform/event.h"
#include "plugin_api/records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;
class CZorvaneMenuHandlerBase;
struct SZorvanePluginRecord;
struct SMenuDrawItem;
struct SMenuContentInfo;

/// Item types of the definition ("ItemType").
inline constexpr int32_t kMenuItem_Directory = 1;
inline constexpr int32_t kMenuItem_Spacer = 2;
inline constexpr int32_t kMenuItem_Trigger = 3;
inline constexpr int32_t kMenuItem_FileBrowser = 4;
inline constexpr int32_t kMenuItem_TextEntry = 5;
inline constexpr int32_t kMenuItem_UserPref = 6;
inline constexpr int32_t kMenuItem_BindsMenu = 7;
inline constexpr int32_t kMenuItem_TouchLayout = 8;
inline constexpr int32_t kMenuItem_DynamicDirectory = 9;

/// Conditions of "EnabledFlags".
enum EMenuFlag : uint32_t
{
  kMenuFlag_GameLoaded = 0x1,
  kMenuFlag_RecentFilesExist = 0x2,
  kMenuFlag_JoyEnabled = 0x4,
  kMenuFlag_Recording = 0x8,
  kMenuFlag_NotRecording = 0x10,
  kMenuFlag_ScreenFXOpts = 0x20,
  kMenuFlag_DevMode = 0x40,
  kMenuFlag_FeelingBold = 0x80,
  kMenuFlag_ScriptSettings = 0x100,
  kMenuFlag_InputTypeRotary = 0x200,
  kMenuFlag_InputTypeTracker = 0x400,
  kMenuFlag_ValidNetDevice = 0x800,
  kMenuFlag_NoNetContext = 0x1000,
  kMenuFlag_NetContext = 0x2000,
  kMenuFlag_NetIsServer = 0x4000,
  kMenuFlag_NetStateSync = 0x8000,
  kMenuFlag_TouchBasedUI = 0x10000,
  kMenuFlag_IsMobile = 0x20000,
  kMenuFlag_NotMobile = 0x40000,
  kMenuFlag_InQuickMenu = 0x80000,
  kMenuFlag_OnlyInTouch = 0x100000,
  kMenuFlag_NotInTouch = 0x200000,
  kMenuFlag_CanUndo = 0x400000,
  kMenuFlag_SteamEnabled = 0x800000,
  kMenuFlag_SteamDisabled = 0x1000000,
  kMenuFlag_IsMobileOrSteam = 0x2000000,
  kMenuFlag_TouchOverlay = 0x4000000,
  kMenuFlag_PerPlatform = 0x8000000,
  kMenuFlag_InUserScriptMenu = 0x10000000,
};

/// The placeholder the machine's fragment replaces.
inline constexpr const char* kMenuMachinePlaceholder = "$$DYNAMIC_MACHINE_SYSMENU$$";
/// pathByDepth and the column table hold this many levels (depth 0..15).
inline constexpr uint32_t kMenuMaxDepth = 16;
/// No definition (with its reservations) may make more nodes than this: a common child list
/// referenced from many places would otherwise multiply without bound.
inline constexpr size_t kMenuMaxNodes = 16384;
/// Reservation of a dynamic directory ("MaxChildren"): default and limits.
inline constexpr int32_t kMenuDefaultMaxChildren = 256;
inline constexpr int32_t kMenuMinMaxChildren = 2;
inline constexpr int32_t kMenuMaxMaxChildren = 4096;

/// A trigger row's action.
using MenuTriggerFn = void (*)(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);

/// One node of the tree, kept by value in parse order (a node precedes its subtree).
struct SMenuNode
{
  int32_t index = -1;
  const char16_t* text = nullptr;        ///< owned by the text system; null: no label
  const char16_t* description = nullptr; ///< as text
  int32_t itemType = 0;
  uint32_t depth = 0;
  uint32_t enabledFlags = 0;
  float offsetX = 0, offsetY = 0;
  float additionalHeight = 0;
  float valueSpacing = 300.0f;
  float positionX = 0, positionY = 0;
  float extentW = 0, extentH = 0;
  double lastDrawnTime = -1.0;
  double lastVisitedTime = -1.0;
  float visibility = 0.4f;
  uint8_t onPath = 0;
  std::vector<uint32_t> children;
  std::map<int32_t, int32_t> childPositions; ///< child index -> position in children
  int32_t defaultChild = -1;    ///< position in children
  int32_t rememberedChild = -1; ///< node index
  int32_t parent = -1;
  int32_t contextIndex = -1;
  int32_t inheritedContextIndex = -1;
  int32_t rowFlags = 0;
  int32_t touchSubIndex = -1;
  uint64_t touchFrameId = 0;
  uint64_t touchPointId = 0;
  std::shared_ptr<CZorvaneMenuHandlerBase> handler;
};

/// One job of the worker: a function and its argument.
struct SMenuJob
{
  void (*function)(uint64_t argument) = nullptr;
  uint64_t argument = 0;
};

/// One laid-out text or image of a frame.
struct SMenuDrawItem
{
  float x = 0, y = 0;
  float width = 0, height = 0;
  float textX = 0, textY = 0;
  float scale = 1.0f;
  float alpha = 1.0f;
  float wrapWidth = 0;
  int32_t layer = 2;
  uint32_t depth = 0;
  int32_t nodeIndex = -1;
  int32_t rowValue = 0;
  int32_t touchRegion = -1;
  uint8_t secondary = 0;
  uint8_t highlighted = 0;
  uint8_t dimmed = 0;
  uint8_t screenFixed = 0;
  void* user = nullptr;
  std::u16string text;
  void (*customDraw)(CZorvaneFrontEnd& frontEnd, const SMenuDrawItem& item, float cameraX, float cameraY,
                     const SZorvanePluginRecord* video) = nullptr;
  float image[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint64_t texture = 0;
};

/// This frame's draw items. Clearing keeps the items and their text buffers, so a frame that
/// lays out what the last one did allocates nothing.
class CMenuDrawList
{
public:
  void clear() { m_count = 0; }
  /// A default item at the end (its text buffer reused).
  SMenuDrawItem& emplace_back();
  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  SMenuDrawItem& operator[](size_t i) { return m_items[i]; }
  const SMenuDrawItem& operator[](size_t i) const { return m_items[i]; }
  SMenuDrawItem* begin() { return m_items.data(); }
  SMenuDrawItem* end() { return m_items.data() + m_count; }
  const SMenuDrawItem* begin() const { return m_items.data(); }
  const SMenuDrawItem* end() const { return m_items.data() + m_count; }

private:
  std::vector<SMenuDrawItem> m_items;
  size_t m_count = 0;
};

/// What the frame hands every handler's draw slots.
struct SMenuDrawContext
{
  uint8_t focusRequest = 0;
  float focusX = 0, focusY = 0;
  CZorvaneTextSystem* textSystem = nullptr;
  CZorvaneFrontEnd* frontEnd = nullptr;
  SMenuNode* node = nullptr;
  double frameDelta = 0;
  float pathScale = 1.75f;
  float currentScale = 2.0f;
  float gap4 = 4, gap16 = 16;
  float uiWidth = 0, uiHeight = 0;
  float uiScale = 1.0f;
  float itemScale = 1.0f;
  float itemRate = 0.75f;
  float descriptionScale = 0;
  float descriptionX = 0, descriptionY = 0;
  std::u16string description;
  int32_t currentNode = -1;
  float scrollVelocity = 0;
  uint8_t handlerActive = 0;
  uint8_t portrait = 0;
  uint32_t heldBits = 0; ///< the UI bits held this frame (the value arrows follow them)
  std::u16string infoPath;
};

struct SMachineApi;

/// Where a menu's definition and machine come from: by default the embedded definition and the
/// loaded machine plug-in; tests and the fuzz target give their own.
struct SMenuSource
{
  const std::string* definition = nullptr; ///< null: the embedded definition
  bool useHostMachine = true;              ///< false: `machine` (may be null: no machine)
  const SMachineApi* machine = nullptr;
};

class CZorvaneMenu
{
public:
  /// Builds the vocabularies, the descriptors, the tree and starts the worker. Never fails as a
  /// whole: definition errors are logged and leave the tree empty or partial.
  explicit CZorvaneMenu(CZorvaneTextSystem* textSystem, const SMenuSource& source = {});
  /// Stops the worker (a running job finishes first), then releases everything.
  ~CZorvaneMenu();
  CZorvaneMenu(const CZorvaneMenu&) = delete;
  CZorvaneMenu& operator=(const CZorvaneMenu&) = delete;

  std::vector<SMenuNode> nodes;
  CMenuDrawList drawList;
  std::map<std::string, int32_t, std::less<>> itemTypes;
  std::map<std::string, uint32_t, std::less<>> enabledFlagBits;
  std::map<std::string, MenuTriggerFn, std::less<>> triggers;
  std::map<std::string, SSettingDesc, std::less<>> prefs;
  std::vector<SDrawChar> glyphBatch;
  int32_t rootNode = -1;
  int32_t resumeNode = -1;
  int32_t quickMenuDir = -1;
  int32_t quickMenuNode = -1;
  int32_t parsedNodeCount = -1;
  int32_t userScriptNode = -1;
  int32_t userNameNode = -1;
  std::vector<SMenuNode*> visibleNodes;
  std::array<SMenuNode*, kMenuMaxDepth> pathByDepth{};
  int32_t currentNode = -1;
  float scrollVelocity = 0;
  float dragDeltaY = 0, dragDeltaX = 0;
  float lastDragX = 0;
  int32_t tapNode = -1;
  int32_t tapValue = -1;
  int32_t marqueeNode = -1, marqueeRow = -1, marqueeRowId = -1;
  double marqueeTime = 0;
  float cameraX = 0, cameraY = 0, cameraZ = 0;
  uint8_t inUserScriptMenu = 0;

  // The worker (menu_worker.cpp).
  CPlatEvent jobEvent; ///< auto-reset: set after every finished job
  CRankedMutex lock{ELockRank::MenuJobs};
  std::vector<SMenuJob> jobs; ///< lock
  uint8_t workerBusy = 0;     ///< lock

  CZorvaneTextSystem* textSystem = nullptr;
  /// Set when the node cap was reached while parsing (logged once).
  bool nodeCapReached = false;
  /// Nodes held back for dynamic directories (not part of the definition's own count).
  int32_t reservedNodeCount = 0;
  /// The machine the menu was built for (short name, settings), or null.
  const SMachineApi* machine = nullptr;
  /// The information panel's block for the highlighted content file (made on first use; the
  /// worker's job writes it).
  std::shared_ptr<SMenuContentInfo> contentInfo;

private:
  friend void Menu_StartWorker(CZorvaneMenu& menu);
  friend void Menu_StopWorker(CZorvaneMenu& menu);
  friend bool Menu_QueueJob(CZorvaneMenu& menu, void (*function)(uint64_t), uint64_t argument);
  std::thread m_worker;
  std::atomic<bool> m_stopRequested{false};
  CPlatEvent m_wake; ///< a job was queued or the worker is asked to stop
};

// --- Construction (menu_build.cpp) ---

/// Replaces the first placeholder in `text` by `fragment` (copied by its length; null or 0 is an
/// empty fragment). Nothing changes without a placeholder.
void Menu_SpliceMachineMenu(std::string& text, const char* fragment, size_t fragmentLength);
/// The embedded definition, inflated; empty when the asset is damaged.
std::string Host_GetEmbeddedMenu();
int32_t Menu_GetNodeCount(const CZorvaneMenu& menu);
/// The localised text of a UTF-8 key without falling back to the key; null when absent, empty,
/// or not valid UTF-8.
const char16_t* Menu_LookupNodeText(CZorvaneTextSystem* textSystem, const char* key);
/// The trigger slot of `name`, made empty when new.
MenuTriggerFn& Menu_TriggerSlot(CZorvaneMenu& menu, const std::string& name);

// --- Navigation (menu_navigation.cpp) ---

bool Menu_IsItemEnabled(CZorvaneMenu& menu, const SMenuNode& node);
bool Menu_IsItemSelectable(CZorvaneMenu& menu, const SMenuNode& node);
bool Menu_InQuickMenuRange(const CZorvaneMenu& menu, int32_t index);
int32_t Menu_GetInitialChild(CZorvaneMenu& menu, int32_t index);
int32_t Menu_FindSiblingWrapped(CZorvaneMenu& menu, const SMenuNode& node, int32_t step);
int32_t Menu_FindSibling(CZorvaneMenu& menu, const SMenuNode& node, int32_t step);
/// One input step; false when a back input reached the top level unused.
bool Menu_HandleInput(CZorvaneMenu& menu, CZorvaneFrontEnd* frontEnd, uint32_t held, uint32_t fired);
/// Moves the selection off a node that stopped being selectable.
void Menu_Reselect(CZorvaneMenu& menu);
/// Applies a pending tap; `held` may gain the accept bit.
void Menu_ApplyTap(CZorvaneMenu& menu, CZorvaneFrontEnd& frontEnd, uint32_t& held);
/// Collects this frame's visible nodes and the open path for frame time `t`.
void Menu_RefreshVisibleNodes(CZorvaneMenu& menu, double t);
void Menu_CollectVisibleChildren(CZorvaneMenu& menu, int32_t index, double t);
/// The first opening's walk: the root's initial child, then its initial child, else the first
/// enabled child.
void Menu_SelectInitialRow(CZorvaneMenu& menu);
/// Every node unseen (-1) at visibility 0.4, before an opening.
void Menu_ResetNodeTimes(CZorvaneMenu& menu);
/// Selects `index` (scroll stopped) and remembers it in its parent.
void Menu_Select(CZorvaneMenu& menu, int32_t index);

// --- Worker (menu_worker.cpp) ---

/// Queues one job when the worker is idle and nothing is pending; false otherwise.
bool Menu_QueueJob(CZorvaneMenu& menu, void (*function)(uint64_t), uint64_t argument);
bool Menu_IsWorkerIdle(CZorvaneMenu& menu);
/// Waits until no job is pending or running.
void Menu_WaitForIdle(CZorvaneMenu& menu);

// --- Drawing (menu_draw.cpp) ---

bool Menu_CompareDrawOrder(const SMenuNode* a, const SMenuNode* b);
bool Menu_CompareDrawItems(const SMenuDrawItem& a, const SMenuDrawItem& b);
void Menu_UpdateDraw(CZorvaneMenu& menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                     CZorvaneFrontEnd& frontEnd, uint32_t flags, float originX, float originY, float uiScale,
                     double frameTime, double frameDelta, float fade);
/// Makes a text item; its index, or -1 (no text, no font, nothing laid out).
int32_t Menu_AddTextItem(CZorvaneFrontEnd* frontEnd, CMenuDrawList& rows, CZorvaneTextSystem* textSystem,
                         const char16_t* text, SMenuNode* node, uint32_t touchFlags, int32_t rowValue, bool storeSize,
                         float x, float y, float scale, float fade, float wrapWidth, bool alignTopLeft);
/// Places a value text after its label; the value item's index or -1.
int32_t Menu_DrawValueText(int32_t labelRow, CMenuDrawList& rows, SMenuDrawContext& ctx,
                           const char16_t* text, float valueSpacing);
void Menu_DrawOutlinedRect(const SZorvanePluginRecord* video, const float* fill, const float* line, float x, float y,
                           float width, float height, float lineWidth);
/// The content information step of a frame whose ctx.infoPath is set: asks the worker for a new
/// path (when idle; the old picture is released at once), makes the preview texture once the block
/// is ready, and draws the text box at the top right with the picture's box under it.
void Menu_DrawContentInfo(CZorvaneMenu& menu, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                          const SMenuDrawContext& ctx);
void Menu_AppendTextGlyphs(std::vector<SDrawChar>& glyphs, CZorvaneTextSystem* textSystem, const char16_t* text,
                           const float* colour, float x, float y, float scale, float advanceFactor, float extraAdvance,
                           float wrapWidth, int32_t layoutFlags = 0);
/// Touch lists: one row of the pending scroll distance (the menu's scroll velocity) is used up when
/// the next row's position crosses it; true when that step is taken. Lists that scroll by rows
/// (browser, binding editor) call it.
bool Menu_StepTouchScroll(CZorvaneMenu& menu, float currentPosition, float nextPosition);
/// Alpha of an item at fade `v`: 1 at 1 or more, else clamp((v - 0.5) * 2, 0, 1).
float Menu_FadeAlpha(float v);

// --- Front-end seam (menu_frontend.cpp) ---

/// Installs the menu's entry points into the front end.
void Menu_InstallFrontEndOps();
