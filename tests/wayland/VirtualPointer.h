#pragma once

#include <string>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace kt57::test {

// A pointer of the test's own on a wlroots compositor (wlr-virtual-pointer-unstable-v1): a user's
// mouse for a session that has no input devices. Its first motion gives the seat a pointer.
class VirtualPointer {
  public:
    VirtualPointer() = default;
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Connects to the compositor at the socket's path; false with the reason when it offers no
    // virtual pointers.
    bool Open(const std::string& socket, std::string& why);
    // Moves to (x, y) of the output layout, of layoutWidth × layoutHeight pixels.
    bool MoveTo(int x, int y, int layoutWidth, int layoutHeight);
    // A press and release of the left button where the pointer is.
    bool Click();

  private:
    bool Flush();

    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace kt57::test
