// The front end: everything the host draws over the emulated picture besides the screen effect
// (the menu and its animated background, confirmation dialogs, notifications, the status banner,
// input hints and the cursor). `CZorvaneFrontEnd` holds all of its state; the host makes one after
// the text system, keeps it in `g_FrontEnd`, and makes it again whenever the plug-ins restart.
//
// Threads: everything here runs on the main thread except `FrontEnd_Notify` (any thread, under
// `m_notifyLock`) and the held-input records (`m_heldLock`).
#pragma once

#include "base/lock_rank.h"
#include "host/frontend/ui_batch.h"
#include "plugin_api/plugin_record.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CZorvaneTextSystem;
class CZorvaneFrontEnd;
struct SSettingDesc;

inline constexpr uint32_t kUIFlag_MenuShown = 0x1;          ///< shown (also while closing)
inline constexpr uint32_t kUIFlag_MenuJustOpened = 0x2;     ///< next gather treats held bits as old
inline constexpr uint32_t kUIFlag_VersionShown = 0x8;       ///< the version notice was posted
inline constexpr uint32_t kUIFlag_BackdropCaptured = 0x20;  ///< picture captured for this opening
inline constexpr uint32_t kUIFlag_BackdropSettled = 0x40;   ///< backdrop cross-fade finished
inline constexpr uint32_t kUIFlag_MenuClosing = 0x80;       ///< closing (300 ms)
inline constexpr uint32_t kUIFlag_DialogOpen = 0x100;       ///< a confirmation dialog is open
inline constexpr uint32_t kUIFlag_DialogClosing = 0x200;    ///< the open dialog fades out

/// UI input bits.
inline constexpr uint32_t kUIInput_Up = 0x1;
inline constexpr uint32_t kUIInput_Down = 0x2;
inline constexpr uint32_t kUIInput_Left = 0x4;
inline constexpr uint32_t kUIInput_Right = 0x8;
inline constexpr uint32_t kUIInput_Accept = 0x10;
inline constexpr uint32_t kUIInput_Back = 0x20;
inline constexpr uint32_t kUIInput_Escape = 0x40;
inline constexpr uint32_t kUIInput_FastStep = 0x80;
inline constexpr uint32_t kUIInput_Help = 0x100;
inline constexpr uint32_t kUIInput_C = 0x200;
inline constexpr uint32_t kUIInput_Ctrl = 0x400;
inline constexpr uint32_t kUIInput_V = 0x800;

inline constexpr double kFrontEndMaxFrameDelta = 50.0; ///< ms
inline constexpr double kMenuFadeMs = 300.0;
inline constexpr double kDialogFadeMs = 100.0;
inline constexpr double kNotifyFadeMs = 200.0;
inline constexpr double kNotifyBaseDuration = 3000.0;
inline constexpr size_t kNotifyShownMax = 4;
inline constexpr size_t kNotifyHistoryMax = 6;
/// Buffers of dialog and banner texts, in UTF-16 units with the terminator.
inline constexpr size_t kFrontEndTextUnits = 4096;

/// Dialog modes: the buttons it offers.
inline constexpr uint32_t kDialogMode_Accept = 1;
inline constexpr uint32_t kDialogMode_AcceptCancel = 2;
inline constexpr uint32_t kDialogMode_Cancel = 3;
inline constexpr uint32_t kDialogMode_AcceptWeb = 4;

/// Writes a dialog or banner text into `out` (kFrontEndTextUnits units).
using FrontEndTextFn = void (*)(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
/// Receives the UI input while a dialog is open; true when it consumed it.
using FrontEndDialogExecFn = bool (*)(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);

/// Receives the accepted text of the prompt (NUL-terminated) with the prompt's user value.
using FrontEndPromptDoneFn = void (*)(const char16_t* text, CZorvaneFrontEnd& frontEnd, uint64_t user);
/// The prompt's text buffer in UTF-16 units with the terminator; texts hold at most 255 units.
inline constexpr size_t kPromptTextUnits = 256;

/// One on-screen menu button of the touch UI (touch_controls.h).
struct STouchMenuButton
{
  float position[3] = {};
  float size[3] = {};
  float shown = 0.0f; ///< fade, 0..1
  float labelScale = 0.0f;
  float swipe = 0.0f; ///< swipe progress, 0..1
  uint64_t touchInside = 0;  ///< touch pressing it while inside
  uint64_t touchSeen = 0;    ///< touch that chose it this frame
  uint64_t pressedFrame = 0; ///< front-end frame of the last press
  uint64_t shownFrame = 0;   ///< front-end frame it was last laid out
  double pressTime = 0.0;    ///< UI clock at the press or the last repeat
  bool repeating = false;
  std::u16string label;
};
inline constexpr size_t kTouchMenuButtonCount = 12;

/// The touches the touch-layout editor's free transform reads, followed once per frame
/// (FrontEnd_TrackTransformGestures). A touch that goes down while another is already down (the
/// second finger of a pinch or a turn) is marked as a transform gesture until it is lifted.
struct SEditorGestures
{
  static constexpr size_t kMaxMarked = 10;
  std::array<uint64_t, kMaxMarked> marked{}; ///< ids of the marked touches still down
  uint32_t markedCount = 0;
  std::array<uint64_t, kMaxMarked> known{}; ///< ids of every touch down at the last frame
  uint32_t knownCount = 0;
  bool gesture = false;           ///< a marked touch is down
  float gestureDx = 0.0f;         ///< the first marked touch's movement from where it went down
  float gestureDy = 0.0f;
  uint32_t pointCount = 0;        ///< touches down this frame
  float moveDx = 0.0f;            ///< with one touch down this frame and the last: its motion since
  float moveDy = 0.0f;
  bool haveLast = false;          ///< exactly one touch was down at the last frame:
  uint64_t lastId = 0;            ///< its id and place
  float lastX = 0.0f, lastY = 0.0f;
};

struct STouchRegion;
/// Called when a touch region is tapped.
using FrontEndTouchRegionFn = void (*)(CZorvaneFrontEnd& frontEnd, const STouchRegion& region);
/// One touchable menu row of this frame.
struct STouchRegion
{
  void* node = nullptr; ///< the menu's row
  FrontEndTouchRegionFn handler = nullptr;
  float position[3] = {};
  float size[3] = {};
  int32_t flags = 0;
  int32_t value = -1;
};

/// The setting whose touch value control and description popup the menu offers this frame.
struct SFrontEndDescriptionItem
{
  const SSettingDesc* desc = nullptr;     ///< this frame's setting (cleared every frame)
  const SSettingDesc* shownDesc = nullptr; ///< the setting the popup was started for
  int32_t kind = 0;
  uint64_t id = 0;
  float x = 0.0f, y = 0.0f;
  double startTime = 0.0; ///< UI clock when the popup started
};

/// One line of the About show's page: its box laid out at the show's text scale, the number of
/// line feeds before it and its text.
struct SAboutShowLine
{
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  uint32_t lineNumber = 0;
  std::u16string text;
};

struct SNotification
{
  std::u16string text;
  double time = 0.0; ///< host clock when posted, ms
};

/// What the front end needs of the layers above it (the run loop, content and machine). Start-up
/// fills it before the first front end is made; every member may stay null.
struct SFrontEndHostHooks
{
  /// The open video plug-in's record, or null when no video device is open.
  const SZorvanePluginRecord* (*getVideo)() = nullptr;
  /// Keeps the machine's hold-off buttons out of player 1's input until they are released.
  void (*setHoldOff)() = nullptr;
  /// Tells the running machine that the menu has finished (under the machine lock).
  void (*notifyMachineResume)() = nullptr;
  /// Drops touch points, scroll inertia and queued text and pointer input.
  void (*resetTouchInput)() = nullptr;
  /// The host clock in ms (Host_GetTimeMS when null; tests give a fake clock).
  double (*now)() = nullptr;
  /// The folder of "cursor.png", "bg_common.png" and "pad_wheel.png" (the program folder when null).
  const char16_t* (*programFolder)() = nullptr;
  /// True when a machine exists and has content loaded (false, or null: the backdrop is black).
  bool (*contentLoaded)() = nullptr;
  /// The netplay session's status text while the requested and active modes agree and a session
  /// runs; false (or null) when there is nothing to show.
  bool (*netplayStatusText)(std::u16string& out) = nullptr;
};

/// Installs the host hooks (a copy is kept). Main thread, before the first front end.
void FrontEnd_SetHostHooks(const SFrontEndHostHooks& hooks);
const SFrontEndHostHooks& FrontEnd_GetHostHooks();

class CZorvaneFrontEnd
{
public:
  /// Builds the front end over `textSystem` (not owned, may be null), takes "-nomenubg" from the
  /// command line, and creates its textures and the menu through the installed menu entry points.
  explicit CZorvaneFrontEnd(CZorvaneTextSystem* textSystem);
  /// Releases textures (the video plug-in must still exist), the menu and the lists.
  ~CZorvaneFrontEnd();
  CZorvaneFrontEnd(const CZorvaneFrontEnd&) = delete;
  CZorvaneFrontEnd& operator=(const CZorvaneFrontEnd&) = delete;

  uint32_t m_frameEvents = 0; ///< bit 0: the menu was closing when this input step began
  uint32_t m_flags = 0;       ///< kUIFlag_*
  uint32_t m_inputHeld = 0;
  uint32_t m_inputPrev = 0;
  uint32_t m_inputInjected = 0;
  double m_menuTime = 0.0;
  double m_closeTime = 0.0;
  /// The "now" of the last frame or opening; read by FrontEnd_Notify on any thread.
  std::atomic<double> m_uiClock{0.0};
  double m_frameDelta = 0.0;
  float m_touchScroll = 0.0f;
  double m_repeat[3][4] = {}; ///< accumulators, held times and intervals of up, down, left, right
  bool m_portrait = false;
  float m_uiWidth = 0.0f, m_uiHeight = 0.0f, m_uiAspect = 0.0f;
  float m_touchMotion[4] = {};

  SGfxTextureHandle* m_commonBgTexture = nullptr;
  SGfxTextureHandle* m_padWheelTexture = nullptr;
  SGfxTextureHandle* m_contentBgTexture = nullptr;
  SGfxTextureHandle* m_contentPadTexture = nullptr;
  SGfxTextureHandle* m_menuBgTexture[2] = {};
  bool m_menuBgCreated = false;
  SGfxTextureHandle* m_infoImageTexture = nullptr;
  int32_t m_infoImageWidth = 0, m_infoImageHeight = 0; ///< the picture's size (valid while the texture is set)
  SGfxTextureHandle* m_cursorTexture = nullptr;
  int32_t m_cursorWidth = 0, m_cursorHeight = 0, m_cursorHotX = 0, m_cursorHotY = 0;
  std::u16string m_contentBgPath, m_contentPadPath;

  bool m_menuBgDisabled = false; ///< "-nomenubg"
  uint8_t m_scriptsChanged = 0;  ///< a script was turned on or off: the scripts list reloads and lists again
  uint64_t m_frameCount = 0;
  CZorvaneTextSystem* m_textSystem = nullptr;
  void* m_menu = nullptr; ///< owned through the menu entry points

  // Notifications (m_notifyLock).
  std::vector<SNotification> m_notifyShown;
  std::vector<SNotification> m_notifyHistory;
  double m_notifyTime = -1.0e12;
  double m_notifyDuration = kNotifyBaseDuration;
  // The menu's input-help footer as drawn this frame (main thread): the top of its box and its
  // fade, 0 when it was not drawn. The notice panel keeps above it.
  float m_inputHelpTop = 0.0f;
  float m_inputHelpShown = 0.0f;

  // Text prompt (frontend_prompt.h).
  FrontEndPromptDoneFn m_promptDone = nullptr;
  uint64_t m_promptUser = 0;
  uint32_t m_promptMaxLen = 0;
  uint32_t m_promptCaret = 0;
  std::array<char16_t, kPromptTextUnits> m_promptText{}; ///< always NUL-terminated
  std::set<char16_t> m_promptCharset;
  std::u16string m_promptTitle;
  /// 0 shift, 1 delete, 2 cancel, 3 accept, then one entry per character.
  std::vector<std::u16string> m_promptWheel;
  uint32_t m_promptWheelSel = 0;
  double m_promptWheelTime = 0.0;
  bool m_promptWheelRight = false;
  bool m_promptShift = false;
  bool m_promptCancelled = false;
  bool m_promptWheelMode = false; ///< input steps the character wheel, not the text
  bool m_promptOpen = false;
  bool m_promptIsChat = false;

  // Status banner.
  FrontEndTextFn m_bannerText = nullptr;
  uint64_t m_bannerUser = 0;
  uint32_t m_bannerAlign = 2;
  float m_bannerScale = 1.0f;
  float m_bannerMarginX = 0.0f, m_bannerMarginY = 0.0f;
  double m_bannerStart = 0.0;
  double m_bannerEnd = 0.0;

  // Confirmation dialog.
  FrontEndTextFn m_dialogText = nullptr;
  FrontEndDialogExecFn m_dialogExec = nullptr;
  uint64_t m_dialogUser = 0;
  uint32_t m_dialogMode = 0;
  double m_dialogTime = 0.0;
  uint32_t m_dialogButtons[3] = {}; ///< flags (0x400, 0x800), first and second input bit

  const SZorvanePluginRecord* m_videoRecord = nullptr;

  // Script menu (frontend_script.h): written when a script opens its menu, read when it closes.
  uint32_t m_scriptMenuCallback = 0; ///< VM function address; 0 for none
  uint32_t m_scriptMenuUser = 0;
  uint64_t m_scriptMenuGeneration = 0; ///< the VM generation the callback belongs to
  int32_t m_scriptMenuReturnRow = -1;
  uint8_t m_shownBeforeScriptMenu = 0;
  CRankedMutex m_notifyLock{ELockRank::FrontEndNotify};
  CRankedMutex m_heldLock{ELockRank::FrontEndHeld};

  uint64_t m_overlayHidden = 0;
  // Touch overlay textures and shadow (touch_overlay.h).
  std::array<SGfxTextureHandle*, 11> m_overlayTextures{};
  bool m_overlayBuilt = false;
  int32_t m_overlayShadowPasses = 0, m_overlayShadowBorder = 0; ///< the built shadow's settings
  float m_overlayShadowRect[3][4] = {}; ///< d-pad, face buttons, number buttons
  float m_overlayShadowScale[3][2] = {};
  // Touch overlay (touch_overlay.h): the tap on its menu element and the touches seen last step.
  uint64_t m_overlayTapId = 0;
  bool m_overlayTapInside = false;
  std::vector<uint64_t> m_overlayKnownTouches;
  // Touch overlay drawing (touch_overlay.h): one batch per texture slot, the laid-out labels with
  // one 2 x 2 basis per character, the idle fade and the editor's drag state.
  std::array<SUIBatch, 11> m_overlayBatches;
  std::vector<SDrawChar> m_overlayLabelChars;
  std::vector<std::array<float, 4>> m_overlayLabelBases;
  double m_overlayIdleMark = 0.0;
  float m_overlayFade = 1.0f;
  int32_t m_overlayDragging = 0; ///< 1 while the layout editor drags an element
  // The touch-layout editor's touch (frontend_controls.h): what it waits for (kEditorTouch_*),
  // what finished when the tracked touch went, and that touch's id, position and radius.
  int32_t m_editorPending = 0;
  int32_t m_editorFinished = 0;
  uint64_t m_editorTouchId = 0;
  bool m_editorTracking = false;
  float m_editorTouch[3] = {};
  SEditorGestures m_gestures; ///< the free-transform gestures, followed every frame in touch UI
  // The input diagram (frontend_controls.h): its textures, made on first use, and its labels.
  SGfxTextureHandle* m_diagramPicture = nullptr;
  SGfxTextureHandle* m_diagramFrame = nullptr;
  std::vector<SDrawChar> m_diagramLabels;
  std::array<std::vector<std::array<float, 3>>, 21> m_diagramPoints; ///< each leader line, reused
  std::u16string m_diagramNames;
  // Touch gestures outside the overlay (touch_controls.h).
  float m_swipeSum[2] = {};
  uint64_t m_swipeId = 0;
  float m_touchDragOffset = 0.0f; ///< x motion of the current touch; the swipe gestures read it
  std::vector<uint64_t> m_touchReleased[2]; ///< [0] filled this frame, [1] the previous frame's
  std::vector<STouchRegion> m_touchRegions; ///< emptied at the start of every frame
  std::array<STouchMenuButton, kTouchMenuButtonCount> m_touchMenuButtons;
  uint32_t m_touchButtonOverride = 0; ///< replaces the button mask for one frame when not 0
  uint32_t m_touchButtonCustom[2] = {}; ///< input bits of buttons 10 and 11
  int32_t m_touchedSettingElement = -1;
  float m_sliderKnob[4] = {}; ///< left, top, width, height of the last drawn knob
  uint64_t m_touchFrameCounter = 0; ///< advanced by the menu's touch tracking; never 0 after
  bool m_touchLabelsCached = false;
  bool m_swipeLatched = false;
  float m_heldBits[16] = {};
  std::atomic<uint64_t> m_heldMask{0}; ///< stored under m_heldLock; read anywhere
  uint64_t m_heldSeen = 0;              ///< m_heldLock
  SFrontEndDescriptionItem m_description;
  uint32_t m_touchButtonMask = 0;
  uint32_t m_touchButtonFrame[2] = {};
  uint32_t m_touchButtonFramePrev[2] = {};
  bool m_showControllerDiagram = false; ///< toggled by the host's diagram hot key
  /// The text prompt takes raw keyboard input: the host keeps its hot keys and the machine's
  /// input from it meanwhile.
  bool m_takesRawInput = false;

  // The About show (frontend_controls.h): 0 none, 1 the scrolling page, 2 the colour flashes; its
  // start on the UI clock, its tune's audio handle (0 none) and the page's lines as laid out.
  int32_t m_aboutShowType = 0;
  double m_aboutShowStart = 0.0;
  uint64_t m_aboutMusic = 0;
  float m_aboutTextScale = 1.5f;
  std::vector<SAboutShowLine> m_aboutLines;

  // Menu backdrop (main thread): the captured frame, its grey version (animated in place once
  // settled) and the blend output; all three width x height x 4 bytes.
  std::vector<uint8_t> m_backdropColour, m_backdropGrey, m_backdropWork;
  uint32_t m_backdropWidth = 0, m_backdropHeight = 0;
  uint8_t m_backdropAspect = 0;

  /// Scratch text buffer of the frame (dialog, banner); main thread.
  std::unique_ptr<char16_t[]> m_textBuffer;
};

/// The host's front end; null before start-up made it and after shut-down. Main thread.
extern std::unique_ptr<CZorvaneFrontEnd> g_FrontEnd;

/// Opens the menu: fades in from now, resets touch and key repeat, picks the initial row, and
/// posts the version notice the first time for this object.
void FrontEnd_OpenMenu(CZorvaneFrontEnd& frontEnd);
/// Starts closing the menu (300 ms); the frame step finishes it. Nothing when not shown.
void FrontEnd_BeginCloseMenu(CZorvaneFrontEnd& frontEnd);
/// Closes the menu without its animation: the next front-end frame finishes the close.
void FrontEnd_CloseMenuAtOnce(CZorvaneFrontEnd& frontEnd);
/// True while the menu is shown (also while it closes).
bool FrontEnd_IsMenuShown(const CZorvaneFrontEnd& frontEnd);
/// Draws one frame of the front end with `video` at host time `nowMs`. Main thread, UI pass.
void FrontEnd_Frame(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, CZorvaneTextSystem* textSystem,
                    double nowMs);

class CZorvaneMachineBase;
/// Turns the keyboard (256 key-state bytes, or null when not valid this step) and device 0 (when
/// `input` is given; `menuWord` receives its system-button word) into UI input bits, repeats the
/// directions, and hands held and pressed bits to the prompt, an open dialog or the menu. Returns
/// this step's events (bit 0: the menu was closing). Main thread, under the runner's machine lock.
uint32_t FrontEnd_GatherMenuInput(CZorvaneFrontEnd& frontEnd, const uint8_t* keyboard, const SZorvanePluginRecord* input,
                                  CZorvaneMachineBase* machine, uint64_t* menuWord);
/// The devices holding their "hold" input (bit i = device i). Main thread, every step.
void FrontEnd_SetHeldInputMask(CZorvaneFrontEnd& frontEnd, uint64_t mask);
/// Fades the hint of the devices holding their "hold" input and draws it at the top left.
void FrontEnd_DrawHeldInputHint(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
/// Offers `desc` (kind, id) at (x, y) for the touch value control; a setting that cannot be stepped,
/// or one that rescales the UI under the popup, counts as none. Menu handlers, while drawing rows.
void FrontEnd_SetDescriptionItem(CZorvaneFrontEnd& frontEnd, const SSettingDesc* desc, int32_t kind, uint64_t id,
                                 float x, float y);
/// The menu-input help text, short or expanded (the held help input); empty when emulated input 3
/// of device 0 has no binding.
std::u16string FrontEnd_FormatInputHelp(CZorvaneFrontEnd& frontEnd, bool expanded);
/// Draws the input-help panel at the bottom right of a `width` x `height` UI and the netplay status
/// above it, at menu visibility `v`.
void FrontEnd_DrawInputHelp(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float width, float height,
                            float v);
/// Device 0's bindings of emulated input `input` (at most two), or "<invalid>". The text lives in
/// one of 16 buffers taken in turn, so it stays valid for 15 further calls. Main thread.
const char16_t* UI_GetMenuInputBindingText(int32_t input);

/// Posts a notification: printf-style wide format (see base/format.h). Any thread.
void FrontEnd_Notify(CZorvaneFrontEnd& frontEnd, const char16_t* format, ...);
/// Posts `text` as it is (markup neutralised): for text from outside. Any thread.
void FrontEnd_NotifyPlain(CZorvaneFrontEnd& frontEnd, const char16_t* text);
/// Draws the recent-notification panel (FrontEnd_Frame calls it every frame).
void FrontEnd_DrawNotifications(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
/// The notice panels' bottom edge in UI units this frame: above the menu's input-help footer
/// while it shows.
float FrontEnd_NoticePanelBottom(const CZorvaneFrontEnd& frontEnd);
/// Draws the chat-history panel while the chat prompt is open.
void FrontEnd_DrawChatHistory(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);

/// Opens a dialog of `mode` (kDialogMode_*) with its text function, executor and user value.
void FrontEnd_OpenDialog(CZorvaneFrontEnd& frontEnd, FrontEndTextFn text, FrontEndDialogExecFn exec, uint64_t user,
                         uint32_t mode);
/// Starts the open dialog's fade-out; nothing when none is open or it already closes.
void FrontEnd_CloseDialog(CZorvaneFrontEnd& frontEnd);
/// Refreshes the status banner for this frame (the host calls it every frame the state lasts).
void FrontEnd_ShowBanner(CZorvaneFrontEnd& frontEnd, FrontEndTextFn text, uint64_t user, uint32_t align, float scale,
                         float marginX, float marginY);
void FrontEnd_DrawStatusBanner(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);

/// The standard dialog pair: the text function copies the user value as a NUL-terminated UTF-16
/// text (cut at 4,095 units); the executor closes the dialog on accept, back or escape.
void Dialog_CopyText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
bool Dialog_CloseOnAnyKey(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);

/// Textures of the video plug-in: made after it starts, released before it stops.
void FrontEnd_CreateTextures(CZorvaneFrontEnd& frontEnd);
void FrontEnd_ReleaseTextures(CZorvaneFrontEnd& frontEnd);
/// The cursor texture (made on first request: "cursor.png" beside the program, else the built-in
/// one); writes whichever outputs are not null. Null when none could be made.
SGfxTextureHandle* FrontEnd_GetCursorTexture(CZorvaneFrontEnd& frontEnd, int32_t* hotX, int32_t* hotY,
                                             int32_t* width, int32_t* height);
/// A PNG file (at most 32 MiB, within the host's PNG limits) as an RGBA8 texture of the open video
/// device; writes its size when asked. Null when it does not read, decode or upload.
SGfxTextureHandle* UI_LoadPngTexture(const char16_t* path, uint32_t* width, uint32_t* height);
/// A built-in image packed with zlib: returns it and writes its unpacked and packed sizes.
using FrontEndPackedImageFn = const uint8_t* (*)(uint64_t* unpacked, uint64_t* packed);
/// Touch-overlay image `index` (0 d-pad, 1 its mask, 2 face buttons, 3 mask, 4 number buttons,
/// 5 mask) as a ZorvTex image in `out`: the program folder's PNG file of that name as one RGBA8
/// level, else the built-in one `fallback` gives. True when `out` holds a complete image.
bool UI_LoadZorvTex(CZorvaneFrontEnd& frontEnd, int32_t index, std::vector<uint8_t>& out,
                    FrontEndPackedImageFn fallback);
/// Loads "<content without extension>_bg.png" and "_padol.png" (releasing the previous ones).
void FrontEnd_LoadContentImages(CZorvaneFrontEnd& frontEnd, const char16_t* contentPath);
void FrontEnd_ReleaseInfoImage(CZorvaneFrontEnd& frontEnd);
/// A frame the host took from its frame queue: RGBA8 rows, its size and the machine's format byte.
struct SFrontEndFrameImage
{
  const uint8_t* picture = nullptr;
  uint32_t width = 0, height = 0;
  uint8_t aspectValue = 0;
};
/// Keeps a grey copy of `frame` (null when none came this step) once per opening of the menu.
/// Every main-loop step, after the frame queue was read.
void FrontEnd_CaptureMenuBackdrop(CZorvaneFrontEnd& frontEnd, const SFrontEndFrameImage* frame);
/// True while the menu shows a captured backdrop in place of the machine's frames.
bool FrontEnd_HasMenuBackdrop(const CZorvaneFrontEnd& frontEnd);
/// Uploads the backdrop as the frame picture: colour fading to grey as the menu opens, red embers
/// rising once settled, back to colour as it closes; black without content. Before the frame begins.
void FrontEnd_DrawMenuBackdrop(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, double nowMs);
/// Draws the background image (the content's, else the common one) over the whole UI, darkened to
/// half while the menu is open and fading with it. Between the start of a frame and its picture.
void FrontEnd_DimGameImage(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video);
