// A stereo-view clone's record: a second machine that renders one eye. Each visible stereo
// frame the parent hands it a saved state; its worker thread loads the state, runs one frame
// with its eye set and signals the parent, which runs its own frame meanwhile and then takes
// the clone's picture.
#pragma once

#include "machine_ki/board/ki_machine.h"
#include "platform/event.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

class CKIStereoClone
{
public:
  static constexpr int kLeftEye = 0;
  static constexpr int kRightEye = 1;

  /// Starts the worker for `clone`, a machine holding the parent's content, which must outlive
  /// the record.
  explicit CKIStereoClone(CKIMachine* clone);
  /// Stops the worker and waits for it (a frame it is running finishes first).
  ~CKIStereoClone();
  CKIStereoClone(const CKIStereoClone&) = delete;
  CKIStereoClone& operator=(const CKIStereoClone&) = delete;

  /// Lets the worker load `state` and run one frame for `eye` with `inputs`. Both stay valid
  /// and unchanged until WaitFrame returns; one frame at a time.
  void StartFrame(std::span<const uint8_t> state, int eye, std::span<const SMachineInput> inputs);
  /// Waits for the started frame: the clone's picture, or null when the clone gave up without
  /// one or refused the state.
  const uint8_t* WaitFrame();
  CKIMachine& Machine() { return *m_clone; }
  int Eye() const { return m_eye; }

private:
  void Worker();
  void RunOneFrame();

  CKIMachine* m_clone;
  int m_eye = kLeftEye;
  CPlatEvent m_go;
  CPlatEvent m_done;
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_stop{false};
  // Written by the parent before the go event, read by the worker while busy.
  std::span<const uint8_t> m_state;
  std::span<const SMachineInput> m_inputs;
  bool m_refused = false;
  std::thread m_thread;
};
