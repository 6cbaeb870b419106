// The event pump of a blocking run: while the target runs (or a command
// file works) the driver's yield and the interpreter's key poll give the
// window its events here. Clicks reach only the toolbars, the menus and
// the status window's Abort; the busy flag guards every other handler.
#pragma once
#include <QObject>

#include "ruk/core/host.h"

namespace zel::ruk {

class RunEventPump : public QObject, public EventPump {
  public:
    RunEventPump() = default;
    bool ClosePending() override { return false; }
    bool Peek(PendingEvent &event) override;
    void Dispatch() override;
    void Quit() override {}

    // One pass over the waiting events with the click filter, for the
    // interpreter's key poll (not re-entered).
    void Pass();
    // Inside a pass: a close or an end request must wait for RUK to be idle.
    bool Inside() const { return depth_ > 0; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool peeked_ = false;
    int depth_ = 0;
};

}  // namespace zel::ruk
