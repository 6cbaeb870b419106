// A termination request (SIGTERM, SIGHUP) ends a window program as the
// window system's close would, but never waits on a question: the modal
// dialogs and boxes open are rejected, and so is any shown while they
// unwind; once every one has returned and the program is back in its own
// event loop, the program's end runs.  Ending inside a dialog's loop would
// free what the dialog's caller still uses when the dialog returns.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

namespace zel::gui {

class Termination : public QObject {
  public:
    // Installs the handlers of SIGTERM and SIGHUP; one per program.
    explicit Termination(std::function<void()> end);
    ~Termination() override;

    // From now on the end runs in the main event loop; before (start-up,
    // outside any loop of the program's own) only the boxes are ended and
    // the program asks requested() when start-up has returned.
    void Arm() { armed_ = true; }
    bool requested() const { return requested_; }
    // As the signal does.
    void Request();

  private:
    void Sweep();
    std::function<void()> end_;
    bool armed_ = false, requested_ = false, ended_ = false;
    QTimer sweep_;
};

// Rejects every modal dialog and box shown and closes an open popup menu;
// true when there was one.
bool EndModalDialogs();

}  // namespace zel::gui
